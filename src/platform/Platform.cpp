#include "Platform.h"

#include "QtScreenSource.h"
#include "QtWindowSystem.h"

#include <QGuiApplication>

#ifdef SABREVANE_WITH_X11
#include "X11HotKeys.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"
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
