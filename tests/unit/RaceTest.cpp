// The race tools the translation requests are built from: one background answer is
// awaited by the head-start race, the final wait and the "is it done" probe alike, so
// every awaiter must get the same answer, not the first one alone.
#include "Race.h"
#include "Coro.h"

#include <gtest/gtest.h>

namespace {

using Answer = std::optional<QString>;

QCoro::Task<Answer> answerAfter(double seconds, QString text)
{
    co_await sleepFor(seconds);
    co_return text;
}

QCoro::Task<Answer> awaitResult(Background<Answer> task) { co_return co_await task.result(); }

QCoro::Task<QStringList> twoAwaiters(Background<Answer> task)
{
    // Both wait before the answer exists, as the head start and the final wait do.
    QCoro::Task<Answer> first = awaitResult(task);
    QCoro::Task<Answer> second = awaitResult(task);
    const Answer a = co_await std::move(first);
    const Answer b = co_await std::move(second);
    co_return QStringList{a.value_or(QStringLiteral("none")), b.value_or(QStringLiteral("none"))};
}

} // namespace

TEST(Race, EveryAwaiterOfABackgroundAnswerGetsIt)
{
    const QString thai = QStringLiteral("ไปที่ประภาคาร");
    Background<Answer> task(answerAfter(0.02, thai));
    EXPECT_EQ(runCoro(twoAwaiters(task), 5000), (QStringList{thai, thai}));
    ASSERT_TRUE(task.finished());
    // Once finished, later awaiters and the probe see it too.
    EXPECT_EQ(runCoro(awaitResult(task), 5000), Answer(thai));
    EXPECT_EQ(runCoro(isDone(task), 5000), true);
    EXPECT_EQ(runCoro(awaitResult(task), 5000), Answer(thai));
}

TEST(Race, FirstOfGivesTheFasterOperationOrNoneAtTheTimeOut)
{
    std::function<QCoro::Task<Answer>()> fast = [] { return answerAfter(0.01, QStringLiteral("fast")); };
    std::function<QCoro::Task<Answer>()> slow = [] { return answerAfter(0.5, QStringLiteral("slow")); };
    const auto won = runCoro(firstOf<Answer>(2.0, fast, slow), 5000);
    ASSERT_TRUE(won && *won);
    EXPECT_EQ(**won, Answer(QStringLiteral("fast")));
    const auto late = runCoro(firstOf<Answer>(0.05, slow, slow), 5000);
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->has_value());
}
