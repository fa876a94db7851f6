#pragma once

#include <QCoro/QCoroTask>
#include <QCoroTimer>

#include <QObject>
#include <QTimer>

#include <chrono>

// Waits on the current thread's event loop until `sender` emits `signal` or `limit` has
// passed; true when the signal came. The wait owns its timer and its connection, so a
// signal and a timeout that arrive together cannot wake a wait that is already over
// (the timeout form of qCoro keeps its queued wake-up on the sender, where it can run
// after the waiting coroutine is gone).
template <typename Sender, typename Signal>
QCoro::Task<bool> signalWithin(Sender* sender, Signal signal, std::chrono::milliseconds limit)
{
    bool came = false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(sender, signal, &wake, [&came, &wake] {
        came = true;
        wake.start(0);
    });
    wake.start(limit);
    co_await wake;
    co_return came;
}
