#pragma once

#include "WindowSystem.h"

// Floating panels with nothing but Qt: for platforms other than X11 and for the
// off-screen tests, where every window blends and nothing else stacks over ours.
class QtWindowSystem : public WindowSystem {
    Q_OBJECT
public:
    bool compositorRunning() const override { return true; }
};
