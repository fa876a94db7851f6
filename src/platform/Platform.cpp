#include "Platform.h"

#include "QtScreenSource.h"
#include "QtWindowSystem.h"

#include <QGuiApplication>

#ifdef SABREVANE_WITH_X11
#include "X11HotKeys.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"

#include <xcb/xcb.h>
#endif

PlatformServices loadPlatform()
{
#ifdef SABREVANE_WITH_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return {
            std::make_unique<X11ScreenSource>(), std::make_unique<X11WindowSystem>(), std::make_unique<X11HotKeys>()};
#endif
    return {std::make_unique<QtScreenSource>(), std::make_unique<QtWindowSystem>(), std::make_unique<NoHotKeys>()};
}

QString x11DisplayProblem()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
#ifdef SABREVANE_WITH_X11
    // One short connection of our own: Qt's xcb plugin aborts the process when it fails.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0)
        return QStringLiteral("cannot connect to X11 display %1").arg(QString::fromLocal8Bit(display));
    return {};
#else
    return QStringLiteral("this build has no X11 support");
#endif
}
