#pragma once

#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

// Floating panels on X11, through Qt's own xcb connection: override-redirect windows
// (unmanaged, so no window manager can put a focused full-screen window over them),
// raised again whenever another client maps or restacks a window, the compositor found
// by its _NET_WM_CM_S0 selection, and KWin's blur-behind property.
class X11WindowSystem : public WindowSystem, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Needs the xcb platform plugin; on any other the panels behave as with QtWindowSystem.
    X11WindowSystem();
    ~X11WindowSystem() override;

    bool compositorRunning() const override;
    Qt::WindowFlags floatingFlags(bool clickThrough, bool acceptsKeys) const override;
    void requestBlurBehind(QWidget* window, const QRect& area) override;

protected:
    void watchStacking() override;

private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    xcb_atom_t atom(const char* name) const;

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    mutable xcb_atom_t m_compositorSelection = XCB_NONE;
    mutable xcb_atom_t m_blurAtom = XCB_NONE;
    bool m_filtering = false;
    bool m_restackQueued = false;
};
