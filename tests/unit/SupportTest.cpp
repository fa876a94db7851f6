// The test machinery itself: later suites rely on the loopback server and the
// coroutine runner behaving exactly like this.
#include "Coro.h"
#include "HttpTestServer.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoroTimer>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

// Runs real HTTP requests against a local test server and drives each one to its end through the
// coroutine runner. get sends a GET for an empty body and a POST otherwise, waits for the reply
// and yields its status with its body; runCoro turns that task into a plain result the tests can
// check. The url and body are taken by value because the coroutine suspends and needs its own
// copies, while nam has to outlive the task.
QCoro::Task<QPair<int, QByteArray>> get(QNetworkAccessManager* nam, QString url, QByteArray body = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setTransferTimeout(2000);
    QNetworkReply* reply = body.isEmpty() ? nam->get(req) : nam->post(req, body);
    co_await reply;
    reply->deleteLater();
    // A reply that ended without an HTTP response has no status attribute, and toInt() then gives
    // 0.
    co_return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
}

} // namespace

TEST(HttpTestServer, AnswersFromQueuesAndRoutesAndRecordsRequests)
{
    HttpTestServer server;
    QNetworkAccessManager nam;
    server.route(QStringLiteral("/a"), [](const HttpRequest& r) {
        return HttpReply::json(200, "handler:" + r.query.queryItemValue(QStringLiteral("q")).toUtf8());
    });
    // The queued answer goes out once, ahead of the route: the first request gets 429 and the next
    // one reaches the handler.
    server.enqueue(QStringLiteral("/a"), HttpReply::text(429, "<html>slow down</html>"));

    auto first = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/a/x?q=%E0%B8%81")));
    auto second = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/a/x?q=two")));
    auto missing = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/b")));
    auto posted = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/a"), "{\"k\":1}"));

    ASSERT_TRUE(first && second && missing && posted);
    EXPECT_EQ(first->first, 429);
    EXPECT_EQ(second->first, 200);
    EXPECT_EQ(second->second, "handler:two");
    EXPECT_EQ(missing->first, 404);
    EXPECT_EQ(posted->second, "handler:");

    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].query.queryItemValue(QStringLiteral("q")), QStringLiteral("ก"));
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[3].method, "POST");
    EXPECT_EQ(seen[3].body, "{\"k\":1}");
    // /a/x counts under /a, so two GETs and one POST make 3; /b is left out.
    EXPECT_EQ(server.count(QStringLiteral("/a")), 3);
}

TEST(HttpTestServer, DelayedAndHangingReplies)
{
    HttpTestServer server;
    QNetworkAccessManager nam;
    HttpReply slow = HttpReply::json(200, "late");
    slow.delayMs = 200;
    server.enqueue(QStringLiteral("/slow"), slow);
    HttpReply never;
    never.hang = true;
    server.enqueue(QStringLiteral("/hang"), never);

    auto late = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/slow")));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->second, "late");

    // The client's transfer time-out (2 s) ends the hanging request with no status.
    auto hung = runCoro(get(&nam, server.baseUrl() + QStringLiteral("/hang")), 5000);
    ASSERT_TRUE(hung);
    EXPECT_EQ(hung->first, 0);
}

TEST(RunCoro, ReturnsValuesAndPassesExceptionsOn)
{
    auto value = runCoro([]() -> QCoro::Task<int> {
        QTimer t;
        t.start(10);
        co_await t;
        co_return 42;
    }());
    EXPECT_EQ(value, 42);

    // Nothing suspends here: QCoro tasks start at once, so this one has finished before runCoro
    // receives it.
    auto immediate = runCoro([]() -> QCoro::Task<QString> { co_return QStringLiteral("now"); }());
    EXPECT_EQ(immediate, QStringLiteral("now"));

    EXPECT_THROW(runCoro([]() -> QCoro::Task<int> {
        // Without the co_return below, the lambda would be a plain function and throw before
        // runCoro is even called.
        throw std::runtime_error("boom");
        co_return 0;
    }()),
        std::runtime_error);
}
