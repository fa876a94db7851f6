/*
 * Chooses the window, hot key and screen services for the session, and offers two probes that tell
 * beforehand whether a display server answers. loadPlatform() fills each slot at most once, from
 * the most specific backend to a plain Qt or do-nothing fallback, so the order of its blocks is
 * the order of preference and no slot is left empty. The probes return an empty string on success
 * and otherwise a reason to show.
 */
#include "Platform.h"

#include "QtScreenSource.h"
#include "QtWindowSystem.h"

#include "Settings.h"

#include <QFile>
#include <QGuiApplication>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <unistd.h>

#ifdef SABREVANE_WITH_WAYLAND
#include "PortalHotKeys.h"
#include "PortalScreenSource.h"
#endif

#ifdef SABREVANE_WITH_X11
#include "X11HotKeys.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"

#include <xcb/xcb.h>
#endif

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

PlatformServices loadPlatform(const PlatformOptions& options)
{
    PlatformServices services;
    // This tells which Qt plugin is running, not the session type: under XWayland both this and
    // isWaylandSession() are true, which is why the blocks below test them separately.
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
#ifdef SABREVANE_WITH_WAYLAND
    // Key grabs through XWayland see only keys meant for X11 windows: where the desktop
    // offers global shortcuts, they are the system-wide keys.
    if (isWaylandSession() && PortalHotKeys::offered())
        services.hotKeys = std::make_unique<PortalHotKeys>();
#endif
#ifdef SABREVANE_WITH_X11
    if (onX11) {
        services.windows = std::make_unique<X11WindowSystem>();
        // Keeps portal shortcuts chosen above; an XWayland program can thus pair X11 windows with
        // portal keys.
        if (!services.hotKeys)
            services.hotKeys = std::make_unique<X11HotKeys>();
    }
#endif
    if (!services.windows)
        services.windows = std::make_unique<QtWindowSystem>();
    if (!services.hotKeys)
        services.hotKeys = std::make_unique<NoHotKeys>();

#ifdef SABREVANE_WITH_WAYLAND
    // Through XWayland only X11 programs can be read; the compositor's own picture holds
    // the native Wayland ones too.
    if (isWaylandSession() && !(onX11 && Settings::screenCapture() == QLatin1String("x11"))) {
        // The window system has to exist by now, as the portal's callbacks call into it. The raw
        // pointer stays valid when services is returned, since moving a unique_ptr does not move
        // the object it owns.
        WindowSystem* windows = services.windows.get();
        auto portal = std::make_unique<PortalScreenSource>(PortalScreenSource::Options{
            .loadToken = options.loadRestoreToken,
            .saveToken = options.saveRestoreToken,
            .withdrawOwn = [windows](const QRect& rect) { return windows->withdrawOwn(rect); },
            .ownOver = [windows](const QRect& rect) { return windows->ownWindowsOver(rect); },
        });
        portal->start();
        services.screens = std::move(portal);
    }
#else
    Q_UNUSED(options);
#endif
#ifdef SABREVANE_WITH_X11
    // Reached under XWayland only when the user's setting kept the portal out, or when the build
    // has no Wayland support.
    if (!services.screens && onX11)
        services.screens = std::make_unique<X11ScreenSource>();
#endif
    if (!services.screens)
        services.screens = std::make_unique<QtScreenSource>();
    return services;
}

QString waylandDisplayProblem()
{
    QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("WAYLAND_DISPLAY is not set");
    // An absolute name is used as it stands; a relative one such as wayland-0 under /run/user/1000
    // becomes /run/user/1000/wayland-0.
    if (!name.startsWith(QLatin1Char('/'))) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("XDG_RUNTIME_DIR is not set");
        name = runtime + QLatin1Char('/') + name;
    }
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, leaving room for the terminating zero
    // that the zeroed structure supplies.
    if (static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return QStringLiteral("the Wayland socket path is too long");
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no socket");
    // Connecting is the whole test: nothing is sent, and the descriptor is closed on both
    // outcomes.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (!answered)
        return QStringLiteral("cannot connect to Wayland display %1").arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
    return {};
}

QString x11DisplayProblem()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set");
#ifdef SABREVANE_WITH_X11
    // One short connection of our own: Qt's xcb plugin aborts the process when it fails.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect() returns a connection object even on failure, so the error is read from it,
    // before xcb_disconnect() frees it. The disconnect is needed in the failed case too.
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0)
        return QStringLiteral("cannot connect to X11 display %1").arg(QString::fromLocal8Bit(display));
    return {};
#else
    // An unset DISPLAY is reported first, even in a build without X11.
    return QStringLiteral("this build has no X11 support");
#endif
}
