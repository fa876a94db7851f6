#pragma once

#include <QCoro/QCoroTask>

#include <QLoggingCategory>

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
