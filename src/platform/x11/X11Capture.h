#pragma once

#include "ScreenSource.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <memory>

// Screen capture over its own X connection and thread, so a capture never waits for the
// user interface and the interface never waits for a capture.
//
// The picture is composed the way a compositing manager would draw the screen, except
// that our own windows are left out: every top-level window is redirected off screen
// (Composite, automatic mode, so nothing changes on screen), and the requested rectangle
// is painted bottom to top from the other clients' window contents with XRender, over the
// root's background. A plain read of the root would contain our subtitle overlay, which
// sits over the very band being read. Window contents never include the pointer.
//
// Without the Composite extension the root window is read as it is, and that is logged
// once, since our windows may then show in the picture.
class X11Capture {
public:
    // displayName empty: $DISPLAY.
    explicit X11Capture(const QByteArray& displayName = {});
    ~X11Capture();
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    bool isConnected() const;
    // True when pictures are composed without our windows (the Composite extension is there).
    bool composes() const;

    // rect in root coordinates (physical pixels); the picture is scaled to outputSize.
    // Fails with ScreenCaptureError.
    QFuture<QImage> grab(const QRect& rect, const QSize& outputSize);
    // The plain root-window read, our windows included: the fallback, and the baseline the
    // benchmark compares against.
    QFuture<QImage> grabRoot(const QRect& rect, const QSize& outputSize);

    // Programs with a managed window on screen (process id, class name).
    QFuture<QList<ShareableApplication>> applications();

    // True when the display answers and its root can be read. Blocks for one round trip.
    bool canSeeScreen();

    // Windows of this process, any of them; each is left out through the root's child
    // that holds it (window managers reparent managed windows into frames). Thread-safe.
    void setOwnWindows(const QList<quint32>& windows);
    // Every window whose X resource id carries this client base is ours too (the ids our
    // toolkit's connection hands out).
    void setOwnClient(quint32 resourceBase, quint32 resourceMask);

    class Worker;

private:
    std::unique_ptr<Worker> m_worker;
};
