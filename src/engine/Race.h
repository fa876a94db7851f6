#pragma once

#include "Async.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoroTimer>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Small coroutine tools for racing translations against time limits on the main thread.
// QCoro tasks cannot be cancelled, so a race never waits on a participant it might have
// to give up: the work runs as a Background task, and every wait on it ends at its own
// deadline, taking its timer and its connection with it. What is left running after a
// race is decided is the background work itself, which finishes on its own terms.
namespace race {

using Duration = std::chrono::milliseconds;

class Signal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

// Sleeps on the current thread's event loop.
inline QCoro::Task<> sleepFor(Duration duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// A task that runs in the background from the moment it is created and whose result
// can be awaited any number of times, by several awaiters, with or without a limit.
template <typename T> class Background {
public:
    explicit Background(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        run(std::move(task), m_state);
    }

    bool finished() const { return m_state->finished; }

    // The result, however long it takes. Rethrows what the task threw.
    QCoro::Task<T> result() const
    {
        auto state = m_state;
        if (!state->finished)
            co_await qCoro(&state->signal, &Signal::done);
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy on purpose: QCoro moves from a non-const lvalue given to co_return, which
        // would leave the next awaiter an empty value.
        co_return T(*state->value);
    }

    // The result when it arrives within `limit`, none when the limit passes first.
    QCoro::Task<std::optional<T>> within(Duration limit) const
    {
        auto state = m_state;
        if (!state->finished)
            co_await signalWithin(&state->signal, &Signal::done, limit);
        if (!state->finished)
            co_return std::nullopt;
        if (state->error)
            std::rethrow_exception(state->error);
        co_return std::optional<T>(*state->value);
    }

private:
    struct State {
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;
        Signal signal;
    };

    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        Q_EMIT state->signal.done();
    }

    std::shared_ptr<State> m_state;
};

// How long the "is it done" probe gives a background task before answering no.
inline constexpr Duration probeWait{5};

// Whether a background task has finished, allowing it a few milliseconds more: a result
// that is just arriving counts as done.
template <typename T> QCoro::Task<bool> isDone(Background<T> task)
{
    QCoro::Task<std::optional<T>> wait = task.within(probeWait);
    const std::optional<T> r = co_await std::move(wait);
    co_return r.has_value();
}

} // namespace race
