#pragma once

#include "HotKeyService.h"
#include "ScreenSource.h"
#include "WindowSystem.h"

#include <QString>

#include <memory>

// The window-system services of the desktop start, chosen once for the platform Qt runs
// on: on X11 (XWayland included) screens with a capture that leaves our windows out and
// override-redirect panels and key grabs on the root window; anywhere else Qt's screens
// without capture, plain panels and no system-wide keys.
struct PlatformServices {
    std::unique_ptr<ScreenSource> screens;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<HotKeyService> hotKeys;
};

// Call after the application object exists.
PlatformServices loadPlatform();

// Why the desktop start would find no X11 display (no DISPLAY, or the server named there
// does not answer), in English for the message the user sees; empty when one answers.
// Needs no application object: it is asked before one exists.
QString x11DisplayProblem();
