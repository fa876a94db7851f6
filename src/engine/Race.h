#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoroTimer>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Small coroutine tools for racing translations against time-outs on the main thread.
// QCoro tasks cannot be cancelled: a "cancelled" participant simply runs on and its
// result is ignored.

class RaceSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

// Sleeps for the given number of seconds on the current thread's event loop.
inline QCoro::Task<> sleepFor(double seconds)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(static_cast<int>(seconds * 1000.0));
    co_await timer;
}

// A task that runs in the background from the moment it is created and whose result
// can be awaited any number of times, by several awaiters, or polled.
template <typename T> class Background {
public:
    explicit Background(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        run(std::move(task), m_state);
    }

    bool finished() const { return m_state->finished; }

    QCoro::Task<T> result() const
    {
        auto state = m_state;
        if (!state->finished)
            co_await qCoro(&state->signal, &RaceSignal::done);
        // A copy on purpose: QCoro moves from a non-const lvalue given to co_return, which
        // would leave the next awaiter an empty value.
        co_return T(*state->value);
    }

private:
    struct State {
        bool finished = false;
        std::optional<T> value;
        RaceSignal signal;
    };

    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        state->value.emplace(co_await std::move(task));
        state->finished = true;
        Q_EMIT state->signal.done();
    }

    std::shared_ptr<State> m_state;
};

// Runs both operations and a timer of `timeout` seconds concurrently and gives the
// value of whichever operation finishes first, or none when the timer wins.
template <typename T>
QCoro::Task<std::optional<T>> firstOf(
    double timeout, std::function<QCoro::Task<T>()> a, std::function<QCoro::Task<T>()> b)
{
    struct State {
        std::optional<T> value;
        bool decided = false;
        RaceSignal signal;
        void settle(std::optional<T> v)
        {
            if (decided)
                return;
            decided = true;
            value = std::move(v);
            Q_EMIT signal.done();
        }
    };
    auto state = std::make_shared<State>();

    auto participant = [](std::function<QCoro::Task<T>()> op, std::shared_ptr<State> s) -> QCoro::Task<> {
        T v = co_await op();
        s->settle(std::move(v));
    };
    auto timer = [](double seconds, std::shared_ptr<State> s) -> QCoro::Task<> {
        co_await sleepFor(seconds);
        s->settle(std::nullopt);
    };
    participant(std::move(a), state);
    if (!state->decided)
        participant(std::move(b), state);
    if (!state->decided)
        timer(timeout, state);
    if (!state->decided)
        co_await qCoro(&state->signal, &RaceSignal::done);
    co_return std::optional<T>(state->value);
}

// Whether a background task has already finished, asked the way a race would: its
// result against a 0.005 s sleep, with 0.01 s as the limit.
template <typename T> QCoro::Task<bool> isDone(Background<T> task)
{
    // Started before it is awaited: GCC 12 destroys lambda captures inside a co_await
    // expression twice.
    QCoro::Task<std::optional<bool>> race = firstOf<bool>(
        0.01,
        [task]() -> QCoro::Task<bool> {
            co_await task.result();
            co_return true;
        },
        []() -> QCoro::Task<bool> {
            co_await sleepFor(0.005);
            co_return false;
        });
    const std::optional<bool> r = co_await std::move(race);
    co_return r.value_or(false);
}
