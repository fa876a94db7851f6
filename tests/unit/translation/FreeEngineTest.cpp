// The free engine against a loopback server that answers like Google's two public
// translation endpoints.
#include "FreeEngine.h"
#include "Coro.h"
#include "MessageCapture.h"
#include "TranslationFixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The strings are taken by value so the coroutine frame owns them while a request is in flight.
// The translator is only referenced, so the fixture holding it has to outlive the task.
QCoro::Task<std::optional<QString>> google(Translator& t, QString text, QString sl = QStringLiteral("en"))
{
    co_return co_await t.freeEngine().google(std::move(text), std::move(sl));
}

// Takes the parser as a plain function pointer so one table can drive both of them.
// QJsonDocument::fromJson turns text that is not JSON into a null document, so a parser sees that
// instead of an error.
std::optional<QString> parsed(std::optional<QString> (*parser)(const QJsonDocument&), const char* json)
{
    return parser(QJsonDocument::fromJson(QByteArray(json)));
}

} // namespace

TEST(FreeEngine, AsksTheMainEndpointWithTheExactQueryAndUserAgent)
{
    TranslationFixture f;
    // Two segments are queued so the check below also proves that they are joined with nothing
    // between them.
    f.server.enqueue(QStringLiteral("/translate_a/single"),
        HttpReply::json(200, Wire::mainReply({QStringLiteral("สวัสดี"), QStringLiteral("ครับ")})));

    // The text holds characters that mean something in a query: a bare & would end the item, #
    // would start a fragment, and + may be read back as a space.
    const QString text = QStringLiteral("Fish & chips? #1 + 2 = 3 ไทย");
    EXPECT_EQ(runCoro(google(*f.translator, text)).value(), QStringLiteral("สวัสดีครับ"));

    ASSERT_EQ(f.mainRequests().size(), 1);
    EXPECT_TRUE(f.backupRequests().isEmpty());
    const HttpRequest r = f.mainRequests().first();
    EXPECT_EQ(r.method, QByteArray("GET"));
    QStringList keys;
    for (const auto& item : r.query.queryItems())
        keys << item.first;
    // Comparing the lists fixes the order as well as the names. With q last, the slice taken
    // further down runs to the end of the target and holds nothing but the text.
    EXPECT_EQ(keys, (QStringList{"client", "sl", "tl", "dt", "q"}));
    EXPECT_EQ(r.query.queryItemValue("client"), QStringLiteral("gtx"));
    EXPECT_EQ(r.query.queryItemValue("sl"), QStringLiteral("en"));
    EXPECT_EQ(r.query.queryItemValue("tl"), QStringLiteral("th"));
    EXPECT_EQ(r.query.queryItemValue("dt"), QStringLiteral("t"));
    // FullyDecoded matters here: the default form leaves some escapes, such as %26, as they are,
    // and the comparison would fail.
    EXPECT_EQ(r.query.queryItemValue("q", QUrl::FullyDecoded), text);
    // Every delimiter and space travels escaped, Thai as UTF-8 escapes.
    const QByteArray q = r.target.mid(r.target.indexOf("&q=") + 3);
    // The raw target is checked because a decoded value no longer shows how it was escaped. The
    // three Thai letters take three UTF-8 bytes each, hence nine escapes at the end.
    EXPECT_EQ(q, QByteArray("Fish%20%26%20chips%3F%20%231%20%2B%202%20%3D%203%20%E0%B9%84%E0%B8%97%E0%B8%A2"));
    EXPECT_EQ(r.header("User-Agent"), FreeEngine::userAgent);
}

TEST(FreeEngine, FailingMainEndpointFallsThroughAndIsSkippedForFiveMinutes)
{
    HttpReply hang;
    hang.hang = true;
    // The body has the shape that parseMain accepts, so its size and not its form has to make the
    // endpoint fail.
    HttpReply huge = HttpReply::json(200, "[[[\"" + QByteArray(5 * 1024 * 1024, 'a') + "\"]]]");
    HttpReply drip = HttpReply::json(200, Wire::mainReply({QStringLiteral("ช้า")}));
    // This reply is valid too, but at one byte a second it can't be whole within the 500 ms given
    // to the fixture below.
    drip.dripMs = 1000;
    const QList<std::pair<const char*, HttpReply>> failures = {
        {"503", HttpReply::text(503, "Service Unavailable", "text/plain")},
        {"429 with an HTML page", Wire::rateLimited()},
        {"time-out", hang},
        {"empty array", HttpReply::json(200, "[]")},
        {"empty segment texts", HttpReply::json(200, Wire::mainReply({QString(), QString()}))},
        {"not JSON", HttpReply::text(200, "<html>ok</html>")},
        {"JSON of another shape", HttpReply::json(200, "{\"sentences\":[{\"trans\":\"x\"}]}")},
        {"huge reply", huge},
        {"one byte a second", drip},
    };
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        // Each failure gets a fresh fixture, since a main endpoint still marked down by the
        // previous case would not be asked at all.
        TranslationFixture f(QString(), 500);
        f.server.enqueue(QStringLiteral("/translate_a/single"), reply);
        // Only one reply is queued for each path. Later requests get the fixture's own echo
        // answer, which is what the checks for "Again" and "Later" expect.
        f.server.enqueue(QStringLiteral("/translate_a/t"), HttpReply::json(200, Wire::backupReply("สำรอง")));

        EXPECT_EQ(runCoro(google(*f.translator, QStringLiteral("Hello"))).value(), QStringLiteral("สำรอง"));
        EXPECT_EQ(f.mainRequests().size(), 1);
        ASSERT_EQ(f.backupRequests().size(), 1);
        const HttpRequest b = f.backupRequests().first();
        QStringList keys;
        for (const auto& item : b.query.queryItems())
            keys << item.first;
        EXPECT_EQ(keys, (QStringList{"client", "sl", "tl", "q"}));
        EXPECT_EQ(b.query.queryItemValue("client"), QStringLiteral("dict-chrome-ex"));
        EXPECT_EQ(b.header("User-Agent"), FreeEngine::userAgent);
        // The mark is the time of failure plus 300 s. It can be compared exactly because the test
        // moves the clock by hand.
        EXPECT_EQ(f.translator->freeEngine().mainDownUntil(), f.clock.now().addSecs(300));

        // Within the five minutes only the backup is asked.
        f.clock.advance(299);
        EXPECT_EQ(runCoro(google(*f.translator, QStringLiteral("Again"))).value(), TranslationFixture::echo("Again"));
        EXPECT_EQ(f.mainRequests().size(), 1);
        EXPECT_EQ(f.backupRequests().size(), 2);

        // Then the main endpoint is asked again, by time alone.
        f.clock.advance(1);
        // 299 + 1 = 300 s lands right on the mark, so the mark itself already counts as up again.
        // The backup count stays at 2 because the main endpoint answers this time.
        EXPECT_EQ(runCoro(google(*f.translator, QStringLiteral("Later"))).value(), TranslationFixture::echo("Later"));
        EXPECT_EQ(f.mainRequests().size(), 2);
        EXPECT_EQ(f.backupRequests().size(), 2);
    }
}

TEST(FreeEngine, AFailingEndpointLeavesOneWarningWithItsReason)
{
    MessageCapture warnings(QStringLiteral("sabrevane.translation"));
    TranslationFixture f(QString(), 500);
    // A route answers every request, unlike a queued reply, so the second round further down fails
    // in the same way as the first.
    f.server.route(QStringLiteral("/translate_a/single"), [](const HttpRequest&) { return Wire::rateLimited(); });
    HttpReply hang;
    hang.hang = true;
    f.server.route(QStringLiteral("/translate_a/t"), [hang](const HttpRequest&) { return hang; });

    const QString line = QStringLiteral("Meet me behind the mill");
    // value() unwraps what runCoro returns; the optional left over is the engine's own answer,
    // empty because both endpoints failed.
    EXPECT_EQ(runCoro(google(*f.translator, line)).value(), std::nullopt);
    const QStringList first = warnings.lines();
    // Has to be an assertion that stops the test, since at(0) and at(1) need both lines to exist.
    ASSERT_EQ(first.size(), 2) << first.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(first.at(0),
        QStringLiteral("free engine: main endpoint failed (HTTP 429); only the backup is asked for 300 s"));
    EXPECT_EQ(first.at(1), QStringLiteral("free engine: backup endpoint failed (no whole reply within 500 ms)"));

    // The same failures on every line after it stay out of the log for a while.
    f.clock.advance(301);
    EXPECT_EQ(runCoro(google(*f.translator, line)).value(), std::nullopt);
    // The second main request proves that the endpoint was asked and failed again, so the
    // unchanged log comes from holding the warning back and not from a skipped request.
    EXPECT_EQ(f.mainRequests().size(), 2);
    EXPECT_EQ(warnings.lines(), first);
}

TEST(FreeEngine, BothEndpointsFailingGivesNothing)
{
    TranslationFixture f(QString(), 500);
    f.server.enqueue(QStringLiteral("/translate_a/single"), Wire::rateLimited());
    f.server.enqueue(QStringLiteral("/translate_a/t"), HttpReply::text(500, "oops", "text/plain"));
    EXPECT_EQ(runCoro(google(*f.translator, QStringLiteral("Hello"))).value(), std::nullopt);

    // A host that makes no URL, and a closed port, end the same way.
    Settings::setHostMain(QStringLiteral("http://[::1"));
    Settings::setHostBackup(QStringLiteral("http://127.0.0.1:1"));
    // Moves past the 300 s mark set by the 429 above; otherwise the main endpoint would be skipped
    // and its malformed host never tried.
    f.clock.advance(301);
    EXPECT_EQ(runCoro(google(*f.translator, QStringLiteral("Hello"))).value(), std::nullopt);
}

TEST(FreeEngine, ReplyParsers)
{
    using P = std::optional<QString> (*)(const QJsonDocument&);
    const P main = &FreeEngine::parseMain;
    const P backup = &FreeEngine::parseBackup;
    // A main reply keeps its segments in the first element and each text at the front of its
    // segment; entries of another form are passed over, so "ก", 7, [], [null], "ข" gives "กข". A
    // backup reply starts with the text or with an array that starts with it. An empty text is a
    // failure for the main parser but a present, empty value for the backup one.
    const struct {
        P parser;
        const char* json;
        std::optional<QString> want;
    } cases[] = {
        {main, R"([[["สวัสดี","Hello",null,null,10],["ครับ","sir",null,null,10]],null,"en"])", QStringLiteral("สวัสดีครับ")},
        {main, R"([[["ก"],7,[],[null],["ข",1]]])", QStringLiteral("กข")},
        {main, R"([[["",""],["",""]]])", std::nullopt},
        {main, R"([])", std::nullopt},
        {main, R"([null,[["x"]]])", std::nullopt},
        {main, R"({"0":[["x"]]})", std::nullopt},
        {backup, R"(["สวัสดี"])", QStringLiteral("สวัสดี")},
        {backup, R"([["สวัสดี","en"]])", QStringLiteral("สวัสดี")},
        {backup, R"([""])", QString()},
        {backup, R"([])", std::nullopt},
        {backup, R"([{"t":"x"}])", std::nullopt},
        {backup, R"([[]])", std::nullopt},
        {backup, R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(parsed(c.parser, c.json), c.want);
    }
}

TEST(FreeEngine, PercentEncodingKeepsOnlyAsciiLettersAndDigits)
{
    EXPECT_EQ(FreeEngine::percentEncode(QStringLiteral("aZ09")).value(), QByteArray("aZ09"));
    // These four marks may stand bare in a URL and QUrl::toPercentEncoding leaves them so, but
    // here they are escaped as well.
    EXPECT_EQ(FreeEngine::percentEncode(QStringLiteral("a-b_c.d~e")).value(), QByteArray("a%2Db%5Fc%2Ed%7Ee"));
    EXPECT_EQ(FreeEngine::percentEncode(QStringLiteral("é")).value(), QByteArray("%C3%A9"));
    // Half a surrogate pair has no UTF-8 form, so the result is empty instead of carrying a
    // replacement character.
    EXPECT_EQ(FreeEngine::percentEncode(QString(QChar(0xD800))), std::nullopt);
}
