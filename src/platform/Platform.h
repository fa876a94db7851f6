#pragma once

#include "HotKeyService.h"
#include "ScreenSource.h"
#include "WindowSystem.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The window-system services of the desktop start, chosen once for the session and the
// platform Qt runs on: on X11 (XWayland included) override-redirect panels and key grabs
// on the root window, anywhere else plain panels; the screen read through X11 (which
// leaves our windows out), or on a Wayland session through the desktop portal's screen
// cast unless the user keeps the X11 path; system-wide keys through the portal's global
// shortcuts where the desktop offers them.
struct PlatformServices {
    std::unique_ptr<ScreenSource> screens;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<HotKeyService> hotKeys;
};

struct PlatformOptions {
    // Where the screen cast's restore token is kept between starts.
    std::function<std::optional<QString>()> loadRestoreToken;
    std::function<void(const QString&)> saveRestoreToken;
};

// Call after the application object exists.
PlatformServices loadPlatform(const PlatformOptions& options = {});

// Whether this is a Wayland session (the program itself may still be an X11 client).
bool isWaylandSession();

// Why the desktop start would find no X11 display (no DISPLAY, or the server named there
// does not answer), in English for the message the user sees; empty when one answers.
// Needs no application object: it is asked before one exists.
QString x11DisplayProblem();

// The same for the Wayland display of the session (WAYLAND_DISPLAY under
// XDG_RUNTIME_DIR): empty when its compositor answers.
QString waylandDisplayProblem();
