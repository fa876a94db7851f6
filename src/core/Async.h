#pragma once

#include <QCoro/QCoroTask>
#include <QCoroTimer>

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>

// Starts a task that nobody awaits (a timer tick, a request, a start-up check). QCoro
// tasks run eagerly and keep running once their Task object is gone, but an exception
// escaping an unawaited task would be lost without a trace: here it is logged instead.
// `what` names the work in the warning.
template <typename T> void spawn(QCoro::Task<T> task, const QLoggingCategory& category, const char* what)
{
    [](QCoro::Task<T> t, const QLoggingCategory& cat, const char* name) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qCWarning(cat) << name << "failed:" << e.what();
        } catch (...) {
            qCWarning(cat) << name << "failed with an unknown exception";
        }
    }(std::move(task), category, what);
}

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

// Counts a running piece of work for as long as it lives: the count goes back down on
// every way out of the scope, co_return and exceptions included.
class ScopedCount {
public:
    explicit ScopedCount(int& count)
        : m_count(count)
    {
        ++m_count;
    }
    ~ScopedCount() { --m_count; }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

private:
    int& m_count;
};

// Holds a busy flag for as long as it lives.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
};
