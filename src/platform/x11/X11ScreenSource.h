#pragma once

#include "QtScreenSource.h"
#include "X11Capture.h"

#include <QObject>

#include <memory>

// The application's screens (from Qt) with capture through X11Capture. While it exists it
// watches every window of this program being shown or hidden (menus and tooltips
// included) and keeps the capture's list of our windows current, so no window of ours
// needs to know about capture.
class X11ScreenSource : public QObject, public QtScreenSource {
    Q_OBJECT
public:
    // displayName empty: the display the application runs on.
    explicit X11ScreenSource(const QByteArray& displayName = {});
    ~X11ScreenSource() override;

    QFuture<ShareableContent> content() override;
    QFuture<QImage> grab(const QRect& rect, const QSize& outputSize) override;
    bool canCaptureScreen() override;

    X11Capture& capture() { return m_capture; }

    // Hands the ids of all our windows to the capture. Done on every show and hide; call
    // it directly after creating a window by other means than Qt.
    void refreshOwnWindows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    X11Capture m_capture;
    bool m_refreshQueued = false;
};
