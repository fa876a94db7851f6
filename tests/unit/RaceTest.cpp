// The race tools the translation requests are built from: one background answer is
// awaited by the head-start wait, the final wait and the "is it done" probe alike, so
// every awaiter must get the same answer, not the first one alone, and a wait that gives
// up must leave nothing behind.
#include "Race.h"
#include "Coro.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

// Qt's table of hooks for debugging tools: slots 3 and 4 are called with every QObject as
// it is constructed and destroyed.
extern quintptr Q_CORE_EXPORT qtHookData[];

using namespace std::chrono_literals;

namespace {

using Answer = std::optional<QString>;

QCoro::Task<Answer> answerAfter(race::Duration delay, QString text)
{
    co_await race::sleepFor(delay);
    co_return text;
}

QCoro::Task<Answer> awaitResult(race::Background<Answer> task) { co_return co_await task.result(); }

QCoro::Task<QStringList> twoAwaiters(race::Background<Answer> task)
{
    // Both wait before the answer exists, as the head start and the final wait do.
    QCoro::Task<Answer> first = awaitResult(task);
    QCoro::Task<Answer> second = awaitResult(task);
    const Answer a = co_await std::move(first);
    const Answer b = co_await std::move(second);
    co_return QStringList{a.value_or(QStringLiteral("none")), b.value_or(QStringLiteral("none"))};
}

QCoro::Task<std::optional<Answer>> waitWithin(race::Background<Answer> task, race::Duration limit)
{
    co_return co_await task.within(limit);
}

// The QObjects made while it lives that are still alive: what a finished wait left behind
// (a timer still armed, a waiter still connected).
class LeftBehind {
public:
    LeftBehind()
    {
        current() = this;
        m_add = qtHookData[3];
        m_remove = qtHookData[4];
        qtHookData[3] = reinterpret_cast<quintptr>(&added);
        qtHookData[4] = reinterpret_cast<quintptr>(&removed);
    }
    ~LeftBehind()
    {
        qtHookData[3] = m_add;
        qtHookData[4] = m_remove;
        current() = nullptr;
    }
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;

    qsizetype count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_alive.size();
    }

private:
    using Hook = void (*)(QObject*);
    static LeftBehind*& current()
    {
        static LeftBehind* self = nullptr;
        return self;
    }
    static void added(QObject* o)
    {
        LeftBehind* self = current();
        QMutexLocker lock(&self->m_mutex);
        self->m_alive.insert(o);
        if (self->m_add)
            reinterpret_cast<Hook>(self->m_add)(o);
    }
    static void removed(QObject* o)
    {
        LeftBehind* self = current();
        QMutexLocker lock(&self->m_mutex);
        self->m_alive.remove(o);
        if (self->m_remove)
            reinterpret_cast<Hook>(self->m_remove)(o);
    }

    quintptr m_add = 0;
    quintptr m_remove = 0;
    mutable QMutex m_mutex;
    QSet<QObject*> m_alive;
};

} // namespace

TEST(Race, EveryAwaiterOfABackgroundAnswerGetsIt)
{
    const QString thai = QStringLiteral("ไปที่ประภาคาร");
    race::Background<Answer> task(answerAfter(20ms, thai));
    EXPECT_EQ(runCoro(twoAwaiters(task), 5000), (QStringList{thai, thai}));
    ASSERT_TRUE(task.finished());
    // Once finished, later awaiters, bounded waits and the probe see it too.
    EXPECT_EQ(runCoro(awaitResult(task), 5000), Answer(thai));
    EXPECT_EQ(runCoro(waitWithin(task, 0ms), 5000), std::optional<Answer>(thai));
    EXPECT_EQ(runCoro(race::isDone(task), 5000), true);
    EXPECT_EQ(runCoro(awaitResult(task), 5000), Answer(thai));
}

TEST(Race, ABoundedWaitGivesTheAnswerInTimeOrNoneAtItsLimit)
{
    race::Background<Answer> slow(answerAfter(400ms, QStringLiteral("slow")));
    race::Background<Answer> fast(answerAfter(10ms, QStringLiteral("fast")));

    EXPECT_EQ(runCoro(waitWithin(fast, 2000ms), 5000), std::optional<Answer>(QStringLiteral("fast")));
    EXPECT_EQ(runCoro(race::isDone(slow), 5000), false);

    // The given-up wait ends at its limit without the answer.
    const auto gaveUp = runCoro(waitWithin(slow, 50ms), 5000);
    ASSERT_TRUE(gaveUp.has_value());
    EXPECT_FALSE(gaveUp->has_value());
    EXPECT_FALSE(slow.finished());

    // The background work still finishes, and a later wait gets its answer.
    EXPECT_EQ(runCoro(awaitResult(slow), 5000), Answer(QStringLiteral("slow")));
}

TEST(Race, AWaitThatGaveUpIsNotResumedWhenTheAnswerArrivesLater)
{
    // The wait's state lives in its own frame: after it has given up, the arriving
    // answer must not resume it a second time (which would crash or double-count).
    race::Background<Answer> slow(answerAfter(150ms, QStringLiteral("late")));
    int resumed = 0;
    auto counting = [](race::Background<Answer> task, int* count) -> QCoro::Task<> {
        co_await task.within(20ms);
        ++*count;
    };
    QCoro::Task<> wait = counting(slow, &resumed);
    EXPECT_TRUE(runCoroVoid(std::move(wait), 5000));
    EXPECT_EQ(runCoro(awaitResult(slow), 5000), Answer(QStringLiteral("late")));
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);
}

TEST(Race, AThrowingTaskReachesItsAwaiters)
{
    auto failing = []() -> QCoro::Task<Answer> {
        co_await race::sleepFor(5ms);
        throw std::runtime_error("no network");
    };
    race::Background<Answer> task(failing());
    EXPECT_THROW(runCoro(awaitResult(task), 5000), std::runtime_error);
    EXPECT_TRUE(task.finished());
}

TEST(Race, ADecidedWaitLeavesNoTimerOrWaiterBehind)
{
    race::Background<Answer> fast(answerAfter(10ms, QStringLiteral("fast")));
    race::Background<Answer> slow(answerAfter(3000ms, QStringLiteral("slow")));
    std::optional<std::optional<Answer>> won;
    std::optional<std::optional<Answer>> lost;
    std::optional<bool> probed;
    {
        LeftBehind left;
        // Decided by the answer long before its limit, and by the limit while the work
        // goes on: either way the wait's timer and its connection end with it.
        won = runCoro(waitWithin(fast, 9000ms), 5000);
        lost = runCoro(waitWithin(slow, 20ms), 5000);
        probed = runCoro(race::isDone(slow), 5000);
        EXPECT_EQ(left.count(), 0);
    }
    EXPECT_EQ(won, std::optional<Answer>(QStringLiteral("fast")));
    ASSERT_TRUE(lost.has_value());
    EXPECT_FALSE(lost->has_value());
    EXPECT_EQ(probed, false);
    // The background work itself still finishes on its own terms.
    EXPECT_EQ(runCoro(awaitResult(slow), 5000), Answer(QStringLiteral("slow")));
}
