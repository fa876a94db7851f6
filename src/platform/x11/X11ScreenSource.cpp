#include "X11ScreenSource.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

X11ScreenSource::X11ScreenSource(const QByteArray& displayName)
    : m_capture(displayName)
{
    // Every window Qt's own connection creates carries that connection's resource-id
    // base: such windows are ours even before any show event reached us.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* qtConnection = x11->connection()) {
            const xcb_setup_t* setup = xcb_get_setup(qtConnection);
            m_capture.setOwnClient(setup->resource_id_base, setup->resource_id_mask);
        }
    }
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    refreshOwnWindows();
}

X11ScreenSource::~X11ScreenSource()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

void X11ScreenSource::refreshOwnWindows()
{
    // Every window with a native handle, shown or not: a hidden one costs nothing in the
    // capture, and listing it means it is covered the moment it appears.
    QList<quint32> ids;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle())
            ids.append(static_cast<quint32>(window->winId()));
    }
    m_capture.setOwnWindows(ids);
}

bool X11ScreenSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WinIdChange:
    case QEvent::PlatformSurface:
        if (watched->isWindowType()) {
            refreshOwnWindows();
            // Some windows get their final native window only after the event that
            // announced them (tool tips are replaced while being shown): look once more
            // when the event has been handled.
            if (!m_refreshQueued) {
                m_refreshQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_refreshQueued = false;
                        refreshOwnWindows();
                    },
                    Qt::QueuedConnection);
            }
        }
        break;
    default:
        break;
    }
    return false;
}

QFuture<ShareableContent> X11ScreenSource::content()
{
    if (!m_capture.isConnected())
        return failedFuture<ShareableContent>(QStringLiteral("no connection to the X display"));
    // The displays are Qt's screens (read here, on the main thread); the programs come
    // from the window manager's list on the capture thread.
    ShareableContent displays = basicContent();
    return m_capture.applications().then([displays](const QList<ShareableApplication>& apps) {
        ShareableContent content = displays;
        content.applications = apps;
        return content;
    });
}

QFuture<QImage> X11ScreenSource::grab(const QRect& rect, const QSize& outputSize)
{
    return m_capture.grab(rect, outputSize);
}

bool X11ScreenSource::canCaptureScreen() { return m_capture.canSeeScreen(); }
