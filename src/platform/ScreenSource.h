#pragma once

#include "Screen.h"
#include "Settings.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPromise>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// A failure of the window system's screen capture (no connection to the display, the
// picture could not be read, no capture on this platform). Callers decide what it means.
class ScreenCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One display that can be captured, named by its display number (Screen::id).
struct ShareableDisplay {
    quint32 displayID = 0;
    bool operator==(const ShareableDisplay&) const = default;
};

// One running program with a window on screen.
struct ShareableApplication {
    qint64 processID = 0;
    QString name;
    bool operator==(const ShareableApplication&) const = default;
};

// What the window system offers for capture: its displays and the programs on screen.
struct ShareableContent {
    QList<ShareableDisplay> displays;
    QList<ShareableApplication> applications;
};

// What keeps a screen source from seeing the screen, for the user, in Thai: a few words for
// the toolbar's status and the whole message with what to do about it.
struct AccessProblem {
    QString status;
    QString message;
    bool isEmpty() const { return message.isEmpty(); }
    bool operator==(const AccessProblem&) const = default;
};

// The displays of the window system, in its own order, and the capture of their pixels.
// Backends: X11, the desktop portal's screen cast on Wayland sessions, a Qt-only one
// without capture, and a set of virtual screens for tests.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    virtual QList<Screen> screens() const = 0;

    // The screen the overlays and the default band belong to (see Settings::targetScreen).
    std::optional<Screen> targetScreen() const { return Settings::targetScreen(screens()); }

    // Logical height of the primary screen: the pivot of the flipped coordinates.
    double primaryHeight() const;

    // The displays and on-screen programs. The future fails with ScreenCaptureError when
    // the window system cannot be asked. This default lists the screens and this process.
    virtual QFuture<ShareableContent> content();

    // A picture of rect (root window coordinates, physical pixels, origin top left),
    // scaled to outputSize, without any window of this process and without the pointer.
    // The future fails with ScreenCaptureError. This default has no capture at all.
    virtual QFuture<QImage> grab(const QRect& rect, const QSize& outputSize);

    // True when grab() can see the screen: the "screen-recording permission" of this
    // platform. Cheap enough to call at start-up and after a failed capture.
    virtual bool canCaptureScreen() { return false; }

    // Why the screen cannot be read where the platform asks the user for it (consent
    // refused, no portal, …); empty when nothing is wrong or nothing is known yet.
    virtual AccessProblem accessProblem() const { return {}; }
    // Asks the user again where the platform asks for consent; false when there is nobody
    // to ask.
    virtual bool askAgain() { return false; }
    // Called on the main thread whenever canCaptureScreen() or accessProblem() may have
    // changed.
    std::function<void()> onAccessChanged;

protected:
    // The content every backend can list without the window system: its screens and us.
    ShareableContent basicContent() const;
};

// Helpers for backends answering asynchronously.
template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

template <typename T> QFuture<T> failedFuture(const QString& message)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(ScreenCaptureError(message.toStdString())));
    promise.finish();
    return future;
}
