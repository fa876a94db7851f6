#pragma once

#include "ScreenSource.h"

#include <QImage>

// Virtual screens for tests: any layout, scale and picture the test sets.
class TestScreenSource : public ScreenSource {
public:
    QList<Screen> screens() const override { return m_screens; }

    // Adds a screen; the first one added is primary unless another is marked.
    Screen& add(const QString& name, const QRectF& flippedFrame, double scale = 1.0, bool primary = false);
    void clear() { m_screens.clear(); }
    QList<Screen>& all() { return m_screens; }

private:
    QList<Screen> m_screens;
};
