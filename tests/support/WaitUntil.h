#pragma once

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTest>

// Processes events until `done()` holds or the time is up; returns whether it held. (Qt's
// QTRY_ macros report to Qt's test logger, which GoogleTest never sees.)
template <class Pred> bool waitUntil(Pred done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Waits until what the X server shows has stopped changing: mapping, the window
// manager's reparenting, fades and the compositor's last repaint are over once pictures
// of the whole screen (or of `area`, where something else keeps moving for ever, such as
// the toolbar's glowing rim) taken over a fifth of a second are all the same. Returns
// whether it got still.
inline bool waitForStillScreen(int timeoutMs = 5000, const QRect& area = {})
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const auto grab = [&] {
        return area.isValid() ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                              : screen->grabWindow(0).toImage();
    };
    QImage last = grab();
    int stillFor = 0;
    return waitUntil(
        [&] {
            QTest::qWait(50);
            QImage now = grab();
            stillFor = now == last ? stillFor + 1 : 0;
            last = std::move(now);
            return stillFor >= 4;
        },
        timeoutMs);
}
