#pragma once

#include "ScreenSource.h"

// Screens as Qt reports them (QGuiApplication::screens()), converted to flipped
// coordinates around the primary screen.
class QtScreenSource : public ScreenSource {
public:
    QList<Screen> screens() const override;
};
