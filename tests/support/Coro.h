#pragma once

#include <QCoro/QCoroTask>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

// Runs a coroutine to completion on the current thread's event loop, failing the test
// when it takes longer than timeoutMs. (QCoro::waitFor never returns when the task
// throws, so tests use this instead.) A task that outlives its time-out keeps running
// but can no longer touch anything of the caller's.
namespace coro_detail {

template <typename T> struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <> struct State<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

template <typename T> std::shared_ptr<State<T>> run(QCoro::Task<T>&& task, int timeoutMs)
{
    auto state = std::make_shared<State<T>>();
    QEventLoop loop;
    state->loop = &loop;
    auto driver = drive<T>(std::move(task), state);
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done)
        ADD_FAILURE() << "coroutine did not finish within " << timeoutMs << " ms";
    if (state->error)
        std::rethrow_exception(state->error);
    return state;
}

} // namespace coro_detail

template <typename T> std::optional<T> runCoro(QCoro::Task<T>&& task, int timeoutMs = 10000)
{
    return std::move(coro_detail::run<T>(std::move(task), timeoutMs)->value);
}

// For tasks without a result: true when the task finished in time.
inline bool runCoroVoid(QCoro::Task<>&& task, int timeoutMs = 10000)
{
    return coro_detail::run<void>(std::move(task), timeoutMs)->done;
}
