#pragma once

#include <QDeadlineTimer>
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
