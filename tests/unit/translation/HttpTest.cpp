// The engines' one HTTP exchange against loopback servers that misbehave on purpose:
// the deadline, the size cap, the redirect rule and the reasons kept for the log.
#include "Http.h"
#include "Coro.h"
#include "HttpTestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Sent with every exchange, so the redirect test can check that it is still there on the request
// that lands.
const QByteArray kKeyHeader = "x-goog-api-key";
const QByteArray kKey = "AIzaSyDq3Lx9-test-KEY-7fQm2pWXYZ";

class HttpTest : public ::testing::Test {
protected:
    // Runs one send to its end and hands back the reply as a plain value, so the tests need no
    // coroutine of their own. The defaults suit a simple GET; the deadline is passed on to send
    // unchanged.
    http::Reply exchange(const QString& address, std::chrono::milliseconds deadline = 10s,
        http::Method method = http::Method::Get, const QByteArray& body = {})
    {
        QNetworkRequest request{QUrl(address)};
        request.setRawHeader(kKeyHeader, kKey);
        request.setRawHeader("content-type", "application/json");
        // The runner gets 5000 ms more than send does, for example 6500 ms for a 1500 ms deadline,
        // so that send's own deadline is what ends the exchange. Without a result, the caller sees
        // a default Reply and its checks on the kind decide.
        const std::optional<http::Reply> reply
            = runCoro(http::send(nam, request, method, body, deadline), static_cast<int>(deadline.count()) + 5000);
        return reply.value_or(http::Reply{});
    }

    HttpTestServer server;
    QNetworkAccessManager nam;
};

TEST_F(HttpTest, TheDeadlineCoversTheWholeReplyNotOnlyItsSilences)
{
    // 120 spaces and the two brackets make 122 bytes, about two minutes at one byte a second. Each
    // gap is shorter than the 1500 ms deadline, so a timeout that started again with every byte
    // would not fire.
    HttpReply drip = HttpReply::json(200, QByteArray(120, ' ') + "[]");
    drip.dripMs = 1000;
    HttpReply silent;
    silent.hang = true;
    struct Case {
        const char* name;
        HttpReply reply;
        http::Reply::Kind want;
    };
    const Case cases[] = {
        {"one byte a second", drip, http::Reply::Kind::TimedOut},
        {"no answer at all", silent, http::Reply::Kind::TimedOut},
        {"a prompt answer", HttpReply::json(200, "[]"), http::Reply::Kind::Answered},
    };
    constexpr auto deadline = 1500ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(QStringLiteral("/t"), c.reply);
        // The limit below is 1500 + 1500 = 3000 ms, well before the runner would give up at 6500
        // ms, so an exchange ended by the runner fails here as well.
        QElapsedTimer timer;
        timer.start();
        const http::Reply reply = exchange(server.baseUrl() + QStringLiteral("/t"), deadline);
        // Generous: a loaded machine may be late to fire the timer, never minutes late.
        EXPECT_LT(timer.elapsed(), deadline.count() + 1500);
        EXPECT_EQ(reply.kind, c.want) << reply.reason().toStdString();
        if (c.want == http::Reply::Kind::TimedOut) {
            // The text is compared whole, so the reason has to quote the deadline that was passed
            // in.
            EXPECT_EQ(reply.reason(), QStringLiteral("no whole reply within 1500 ms"));
        } else {
            EXPECT_EQ(reply.body, QByteArray("[]"));
        }
    }
}

TEST_F(HttpTest, AReplyOverTheCapIsCutOffAsSoonAsItShows)
{
    // Neither oversized reply ever ends by itself, so waiting for its end could only time out.
    HttpReply announced = HttpReply::json(200, "[");
    // Only one byte of body stands behind this length, so the verdict has to come from the header
    // alone.
    announced.claimedLength = 64 * 1024 * 1024;
    // One byte over the cap and, with no length announced, only counting what arrives can show it.
    HttpReply streamed = HttpReply::json(200, QByteArray(http::maxReplyBytes + 1, 'a'));
    streamed.sendLength = false;
    struct Case {
        const char* name;
        HttpReply reply;
        http::Reply::Kind want;
    };
    // The last case pins the boundary: a body of exactly maxReplyBytes is still accepted whole.
    const Case cases[] = {
        {"announced", announced, http::Reply::Kind::TooLarge},
        {"streamed without a length", streamed, http::Reply::Kind::TooLarge},
        {"exactly the cap", HttpReply::json(200, QByteArray(http::maxReplyBytes, 'a')), http::Reply::Kind::Answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(QStringLiteral("/big"), c.reply);
        const http::Reply reply = exchange(server.baseUrl() + QStringLiteral("/big"));
        EXPECT_EQ(reply.kind, c.want) << reply.reason().toStdString();
        // A reply that is cut off hands over no partial body.
        EXPECT_EQ(reply.body.size(), c.want == http::Reply::Kind::Answered ? http::maxReplyBytes : 0);
    }
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyWithinTheOrigin)
{
    HttpTestServer elsewhere;
    // Both servers answer at the target path, so a redirect followed to the wrong one would show
    // up as a recorded request.
    const auto landing = [](const HttpRequest& r) { return HttpReply::json(200, "\"landed " + r.method + "\""); };
    server.route(QStringLiteral("/b"), landing);
    elsewhere.route(QStringLiteral("/b"), landing);
    const QByteArray here = server.baseUrl().toUtf8();
    // With the same port, the last two cases differ from the server's origin in the host name
    // alone or the scheme alone.
    const QByteArray port = QByteArray::number(server.port());
    struct Case {
        const char* name;
        HttpReply redirect;
        http::Method method;
        bool followed;
    };
    const Case cases[] = {
        {"a path on the same server", HttpReply::redirect(307, "/b"), http::Method::Post, true},
        {"the same origin spelled out", HttpReply::redirect(302, here + "/b"), http::Method::Get, true},
        {"another port", HttpReply::redirect(307, elsewhere.baseUrl().toUtf8() + "/b"), http::Method::Post, false},
        {"another host name", HttpReply::redirect(307, "http://localhost:" + port + "/b"), http::Method::Get, false},
        {"another scheme", HttpReply::redirect(308, "https://127.0.0.1:" + port + "/b"), http::Method::Get, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of landings is per case; without this the second followed redirect would find
        // two.
        server.clearRequests();
        server.enqueue(QStringLiteral("/a"), c.redirect);
        const http::Reply reply = exchange(server.baseUrl() + QStringLiteral("/a"), 10s, c.method, "{\"q\":1}");
        EXPECT_EQ(elsewhere.requests().size(), 0);
        if (c.followed) {
            EXPECT_EQ(reply.kind, http::Reply::Kind::Answered) << reply.reason().toStdString();
            EXPECT_EQ(reply.status, 200);
            // Stops the test here if nothing landed, since taking the last request needs a list
            // that is not empty.
            ASSERT_EQ(server.count(QStringLiteral("/b")), 1);
            const HttpRequest landed = server.requests().constLast();
            EXPECT_EQ(landed.header(kKeyHeader), kKey);
            // A 307 repeats the request as it was; a 302 turns it into a plain GET.
            if (c.method == http::Method::Post) {
                EXPECT_EQ(landed.body, QByteArray("{\"q\":1}"));
            }
        } else {
            EXPECT_EQ(reply.kind, http::Reply::Kind::RedirectRefused) << reply.reason().toStdString();
            // A refused redirect keeps the status that was received, 307 or 308 here, so hasStatus
            // holds although the target was not fetched.
            EXPECT_EQ(reply.status, c.redirect.status);
            EXPECT_TRUE(reply.hasStatus());
            EXPECT_EQ(server.count(QStringLiteral("/b")), 0);
            // The reason goes to the log, so it must not quote the target.
            EXPECT_FALSE(reply.reason().contains(QLatin1String("/b"))) << reply.reason().toStdString();
        }
    }
}

TEST_F(HttpTest, FailuresKeepTheirReasonWithoutTheQuery)
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Port 0 lets the system pick a free port, whose number is read before the probe closes.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    const http::Reply refused = exchange(closed + QStringLiteral("/translate?q=private%20line"));
    EXPECT_EQ(refused.kind, http::Reply::Kind::Unreachable);
    // No HTTP response came back, so there is a detail to explain the failure but no status.
    EXPECT_FALSE(refused.hasStatus());
    EXPECT_FALSE(refused.detail.isEmpty());
    EXPECT_FALSE(refused.reason().contains(QLatin1String("private"))) << refused.reason().toStdString();

    // A 503 still counts as Answered: the kind tells that a whole reply arrived, and the caller
    // judges the status.
    HttpReply busy = HttpReply::json(503, R"({"error":"busy"})");
    // The value comes back as the raw bytes of the header, not as a number.
    busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("7")));
    server.enqueue(QStringLiteral("/busy"), busy);
    const http::Reply answered = exchange(server.baseUrl() + QStringLiteral("/busy?q=private%20line"));
    EXPECT_EQ(answered.kind, http::Reply::Kind::Answered);
    EXPECT_EQ(answered.status, 503);
    EXPECT_EQ(answered.body, QByteArray(R"({"error":"busy"})"));
    EXPECT_EQ(answered.retryAfter, QByteArray("7"));
    // The exact match also shows that neither the query nor the error body gets into the reason.
    EXPECT_EQ(answered.reason(), QStringLiteral("HTTP 503"));
}

} // namespace
