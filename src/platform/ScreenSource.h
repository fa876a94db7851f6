#pragma once

#include "Screen.h"
#include "Settings.h"

#include <QList>

#include <optional>

// The displays of the window system, in its own order. Backends: the Qt/X11 one used by
// the application and a set of virtual screens for tests.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    virtual QList<Screen> screens() const = 0;

    // The screen the overlays and the default band belong to (see Settings::targetScreen).
    std::optional<Screen> targetScreen() const { return Settings::targetScreen(screens()); }

    // Logical height of the primary screen: the pivot of the flipped coordinates.
    double primaryHeight() const;

    // The instance the application installed; tests install their own.
    static ScreenSource* shared();
    static void setShared(ScreenSource* source);
};
