#pragma once

#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QTimer>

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
    WId activeWindow() const override;
    bool ownsWindow(WId window) const override;
    void activateWindow(WId window) override;
    // An active grab of the keyboard on the root window: a focused full-screen game keeps
    // its focus (some minimise when they lose it) while the keys come to us. A grab that
    // another program holds is tried again until the keyboard is released.
    bool takeKeyboard(QWidget* target) override;
    void releaseKeyboard() override;
    // Unmaps the windows (override-redirect ones come back exactly where they were) and
    // waits until the server has done it.
    Withdrawal withdrawOwn(const QRect& rect) override;
    QList<QRect> ownWindowsOver(const QRect& rect) const override;

protected:
    void watchStacking() override;

private:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    xcb_atom_t atom(const char* name) const;
    void installFilter();
    bool grabRootKeyboard();

    // Key events of the root grab come with the root as their window, which Qt drops:
    // they are handed on as events of the window that took the keyboard.
    void redirectKey(xcb_generic_event_t* ev) const;

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_NONE;
    mutable xcb_atom_t m_compositorSelection = XCB_NONE;
    mutable xcb_atom_t m_blurAtom = XCB_NONE;
    bool m_filtering = false;
    bool m_restackQueued = false;
    bool m_keyboardGrabbed = false;
    QTimer m_grabRetry;
    int m_grabTries = 0;
};
