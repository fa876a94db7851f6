// The Gemini engine against a loopback server answering with Gemini's own replies,
// with a clock the tests move.
#include "GeminiApiEngine.h"
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "Clock.h"
#include "Coro.h"
#include "HttpTestServer.h"
#include "TranslationText.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace aitest;

namespace {

// Drives the engine over real HTTP on the local machine: a test sets the server's replies, calls
// translate(), then compares the models asked, the engine's records of limits and parked models,
// and the reason left in lastAIError. Quota windows follow a manual clock that moves only when a
// test moves it, so their edges can be hit exactly, while network time-outs run in real time.
// Table tests mostly build a new engine per case to drop what the last one learned; the server,
// clock and lastAIError live on, so they are cleared or set where that matters.
const QString M0 = GeminiApiEngine::pool.at(0);
const QString M1 = GeminiApiEngine::pool.at(1);
const QString M2 = GeminiApiEngine::pool.at(2);

// asked() takes this path apart again, so the two have to change together.
QString pathOf(const QString& model)
{
    return QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent");
}

// Expected times are written in UTC. Los Angeles is 8 hours behind in winter and 7 in summer, so
// its midnight is 08:00 or 07:00 here.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

class GeminiApiEngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine = makeEngine(fakeScript(&scriptLog)); }

    void TearDown() override
    {
        // Whatever happened, the key went out only in its own header and never came back
        // in a reason shown to the user.
        for (const HttpRequest& r : server.requests()) {
            EXPECT_FALSE(keyOutsideHeader(r, geminiKey, "x-goog-api-key")) << r.target.constData();
        }
        EXPECT_FALSE(lastAIError.contains(geminiKey));
    }

    // The short time-outs keep tests with a silent server quick; the engine's own defaults are
    // used only where their length is what is tested.
    std::unique_ptr<GeminiApiEngine> makeEngine(ScriptCall script, GeminiApiEngine::Timeouts t = {1500, 1500})
    {
        AIEngineDeps deps;
        deps.nam = &nam;
        deps.clock = &clock;
        // The callbacks read the fixture's members when the engine calls them, so a test can
        // change key or context after the engine was built.
        deps.key = [this] { return key; };
        deps.context = [this] { return context; };
        deps.content = [] { return QStringLiteral("game"); };
        deps.call = std::move(script);
        deps.host = [this] { return server.baseUrl(); };
        deps.lastAIError = &lastAIError;
        return std::make_unique<GeminiApiEngine>(std::move(deps), t);
    }

    GemResult translate(const QString& line = QStringLiteral("Get outta my way!"))
    {
        // A call that does not finish becomes an Ok with a text no reply contains, so it differs
        // from unavailable, from garbage and from the answers the tests expect.
        return runCoro(engine->gemini(line), 20000).value_or(GemResult{GemResult::Ok, QStringLiteral("timed out")});
    }

    // The models asked, in order.
    QStringList asked() const
    {
        QStringList models;
        for (const HttpRequest& r : server.requests()) {
            // Cuts the model out of the path: what follows the prefix, up to the colon before
            // generateContent.
            const QString p = r.path.mid(QStringLiteral("/v1beta/models/").size());
            models.append(p.left(p.indexOf(QLatin1Char(':'))));
        }
        return models;
    }

    void answerAll(const QString& text = QStringLiteral("หลบไป"))
    {
        // The path ends before the model name, so one route serves the whole pool. The text is
        // captured by value because the handler runs after this method has returned.
        server.route(QStringLiteral("/v1beta/models/"),
            [text](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(text)); });
    }

    double busySecs(const QString& model) const
    {
        // A model without an entry yields an invalid date, reported as -1. Counting in
        // milliseconds keeps fractions: 45500 ms is 45.5 seconds.
        const QDateTime until = engine->busyUntil().value(model);
        return until.isValid() ? static_cast<double>(clock.now().msecsTo(until)) / 1000.0 : -1;
    }

    HttpTestServer server;
    QNetworkAccessManager nam;
    // Noon in Los Angeles, well away from the midnight at which daily quotas turn.
    ManualClock clock{utc(2026, 1, 15, 20, 0)};
    QString lastAIError;
    std::optional<QString> key = geminiKey;
    QStringList context;
    QStringList scriptLog;
    // Declared last and so destroyed first, while the network manager, clock and reason string it
    // points to still exist.
    std::unique_ptr<GeminiApiEngine> engine;
};

TEST_F(GeminiApiEngineTest, SendsTheSpecifiedRequestWithTheScriptsPromptsOrTheBuiltInOnes)
{
    struct Case {
        const char* name;
        bool withScript;
        QString system;
        QString user;
    };
    const QString line = QStringLiteral("We hit the bank at midnight.");
    const Case cases[] = {
        {"script", true, QStringLiteral("SYS[game]"),
            QStringLiteral("USER[We hit the bank at midnight.][[\"Cops are everywhere.\",\"Drive!\"]][game]")},
        {"no script", false,
            QStringLiteral(
                "Translate the English subtitle into short, natural spoken Thai. Reply with the Thai line only."),
            QStringLiteral("Translate this line:\nWe hit the bank at midnight.")},
    };
    // Given in both cases: the script's prompt carries these lines as a JSON array, the built-in
    // prompt leaves them out.
    context = {QStringLiteral("Cops are everywhere."), QStringLiteral("Drive!")};
    answerAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        engine = makeEngine(c.withScript ? fakeScript() : ScriptCall());
        translate(line);
        // What becomes of the answer does not matter here, so further requests are allowed and
        // only the first is inspected.
        ASSERT_GE(server.requests().size(), 1);
        const HttpRequest r = server.requests().at(0);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, pathOf(M0));
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("x-goog-api-key"), geminiKey.toUtf8());
        const QJsonObject expected{
            {QStringLiteral("systemInstruction"),
                QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), c.system}}}}}},
            {QStringLiteral("contents"),
                QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), c.user}}}}}}},
            {QStringLiteral("generationConfig"),
                QJsonObject{{QStringLiteral("temperature"), 0.2}, {QStringLiteral("maxOutputTokens"), 256}}},
        };
        // Comparing the whole object also catches a field too many, and the order of the keys
        // plays no part.
        EXPECT_EQ(bodyOf(r), expected);
    }
}

TEST_F(GeminiApiEngineTest, AcceptsTheCheckedTextAndDropsThoughtParts)
{
    server.route(pathOf(M0), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiThoughtAndText); });
    // Planted so that the check below proves a success clears an older reason.
    lastAIError = QStringLiteral("old reason");
    EXPECT_EQ(translate(QStringLiteral("Yo! Crackheads! Get outta my way!")),
        GemResult::ok(QStringLiteral("หลบไป ไอ้พวกติดยา!")));
    // The script judged the trimmed text of the answer part alone.
    EXPECT_TRUE(scriptLog.contains(QStringLiteral("checkGemini(หลบไป ไอ้พวกติดยา!|Yo! Crackheads! Get outta my way!)")));
    EXPECT_EQ(lastAIError, QString());
    EXPECT_EQ(engine->sent().value(M0).size(), 1);
}

TEST_F(GeminiApiEngineTest, GarbageVerdictEndsAtOnce)
{
    server.route(
        pathOf(M0), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText("NOT_A_SENTENCE")); });
    EXPECT_EQ(translate(QStringLiteral("HP 100/100 MP")), GemResult::garbage());
    // Garbage is a verdict on the line and not a failed attempt, so no second request is made, yet
    // the reason still names the model that gave it.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(lastAIError, M0 + QStringLiteral(" ตอบว่าไม่ใช่ประโยค"));
}

TEST_F(GeminiApiEngineTest, RotatesModelsAtTwelveRequestsPerRollingMinute)
{
    answerAll();
    // The requests go out at 0, 4, 8 and so on up to 44 seconds, which leaves the clock at 48 with
    // twelve on record.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(translate().kind, GemResult::Ok);
        clock.advance(4);
    }
    // 12 requests within 48 s: the 13th goes to the next model.
    translate();
    // Once the first request is a minute old, the first model has room again.
    clock.advance(13);
    // The clock stands at 61 seconds. The request from second 0 has left the window, eleven
    // remain, and this one makes twelve again.
    translate();
    QStringList expected(12, M0);
    expected << M1 << M0;
    EXPECT_EQ(asked(), expected);
    EXPECT_EQ(engine->sent().value(M0).size(), 12); // the oldest was pruned
}

TEST_F(GeminiApiEngineTest, PerMinuteRefusalTeachesTheLimitAndParksTheModel)
{
    struct Case {
        const char* name;
        int earlier; // successful requests to the first model within the minute
        QString retryDelay;
        // One less than the requests on record, the refused one included, but not below 3: four
        // successes and a refusal are 5 and teach 4, while one success and a refusal are 2 and
        // teach 3.
        int learned;
        // The server's delay, but at least 20 seconds: 7 becomes 20, 45.5 stays, and a delay that
        // cannot be read counts as none.
        double busy;
    };
    const Case cases[] = {
        {"five on record, short delay", 4, QStringLiteral("7s"), 4, 20.0},
        {"five on record, long delay", 4, QStringLiteral("45.5s"), 4, 45.5},
        {"two on record", 1, QStringLiteral("7s"), 3, 20.0},
        {"delay that does not parse", 4, QStringLiteral("soon"), 4, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = makeEngine(fakeScript());
        int n = 0;
        server.route(pathOf(M0), [&n, &c](const HttpRequest&) {
            // The counter starts afresh per case, so with earlier at 4 requests one to four
            // succeed and the fifth is refused.
            return ++n <= c.earlier ? HttpReply::json(200, wire::geminiText(QStringLiteral("ไปเลย")))
                                    : HttpReply::json(429, wire::geminiQuota(wire::perMinute, c.retryDelay));
        });
        server.route(pathOf(M1), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText("ไปกันเถอะ")); });
        for (int i = 0; i < c.earlier; ++i)
            translate();
        server.clearRequests();
        EXPECT_EQ(translate(), GemResult::ok(QStringLiteral("ไปกันเถอะ")));
        // The refusal costs the user nothing: the same translate() call moves on to the next
        // model.
        EXPECT_EQ(asked(), (QStringList{M0, M1}));
        EXPECT_EQ(engine->learnedRPM().value(M0), c.learned);
        EXPECT_DOUBLE_EQ(busySecs(M0), c.busy);
        EXPECT_TRUE(engine->dailyOut().isEmpty());

        // Once the model is free again it takes requests only below the learned limit:
        // first while its refused minute lasts, then in a fresh minute.
        clock.advance(c.busy);
        server.route(pathOf(M0), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText("ไป")); });
        server.clearRequests();
        for (int i = 0; i < 3; ++i)
            translate();
        // The refused minute is still running, so its requests count. With 4 learned and 5 on
        // record nothing is left; with 3 learned and 2 on record there is room for one.
        EXPECT_EQ(asked().count(M0), std::max(0, c.learned - (c.earlier + 1)));
        clock.advance(61);
        server.clearRequests();
        for (int i = 0; i < 5; ++i)
            translate();
        // After 61 seconds the window is empty. Five calls with a limit of 4 go four times to the
        // first model and once to the second; with a limit of 3 they split three and two.
        QStringList expected(c.learned, M0);
        expected += QStringList(5 - c.learned, M1);
        EXPECT_EQ(asked(), expected);
        clock.advance(120);
        // Learned limits belong to the engine's state and go with reset().
        engine->reset();
        EXPECT_TRUE(engine->learnedRPM().isEmpty());
    }
}

// Delays are bounded before they become a date: 1e20 seconds is 1e23 milliseconds, far beyond a
// 64-bit integer, and infinity has no integer value at all. The cap is 86400 seconds, so 86401
// loses one.
TEST_F(GeminiApiEngineTest, RetryDelaysOutOfRangeParkForADayAtMost)
{
    const struct {
        const char* retryDelay;
        double busy;
    } cases[] = {
        {"1e308s", 86400},
        {"1e20s", 86400},
        {"inf", 86400},
        {"86401s", 86400},
        // Not a usable number: as if the server gave none.
        {"nan", 20},
        {"-5s", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryDelay);
        engine = makeEngine(fakeScript());
        server.clearRequests();
        server.route(pathOf(M0), [&c](const HttpRequest&) {
            return HttpReply::json(429, wire::geminiQuota(wire::perMinute, QString::fromLatin1(c.retryDelay)));
        });
        server.route(pathOf(M1), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText("หลบไป")); });
        EXPECT_EQ(translate(), GemResult::ok(QStringLiteral("หลบไป")));
        EXPECT_DOUBLE_EQ(busySecs(M0), c.busy);
        // Parked, not asked again at once.
        translate();
        // The first call asks both models, the second goes straight to the other one. A delay that
        // overflowed into the past would put the first model here again.
        EXPECT_EQ(asked(), (QStringList{M0, M1, M1}));
    }
}

// The result lies strictly after the given time, so exactly midnight yields the next day's. The
// offset must be that of the coming midnight and not of now: 09:30 UTC on 8 March is 01:30 in
// winter time, but the next midnight falls in summer time, at 07:00 UTC, 21.5 hours later.
TEST_F(GeminiApiEngineTest, NextPacificMidnightFollowsLosAngelesDaylightSavingRules)
{
    struct Case {
        const char* name;
        QDateTime now;
        QDateTime reset;
    };
    const Case cases[] = {
        {"winter noon", utc(2026, 1, 15, 20, 0), utc(2026, 1, 16, 8, 0)},
        {"summer evening", utc(2026, 7, 1, 6, 59, 59), utc(2026, 7, 1, 7, 0)},
        {"exactly midnight", utc(2026, 7, 1, 7, 0), utc(2026, 7, 2, 7, 0)},
        {"day before clocks spring forward", utc(2026, 3, 7, 12, 0), utc(2026, 3, 8, 8, 0)},
        {"across the spring change (23 h day)", utc(2026, 3, 8, 9, 30), utc(2026, 3, 9, 7, 0)},
        {"across the autumn change (25 h day)", utc(2026, 11, 1, 7, 30), utc(2026, 11, 2, 8, 0)},
        {"new year's eve", utc(2026, 12, 31, 23, 0), utc(2027, 1, 1, 8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GeminiApiEngine::nextPacificMidnight(c.now), c.reset);
    }
}

TEST_F(GeminiApiEngineTest, DailyRefusalParksTheModelUntilLosAngelesMidnight)
{
    struct Case {
        const char* name;
        QDateTime now;
        QDateTime reset;
    };
    const Case cases[] = {
        {"winter", utc(2026, 1, 15, 20, 0), utc(2026, 1, 16, 8, 0)},
        {"across the spring change", utc(2026, 3, 8, 9, 30), utc(2026, 3, 9, 7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(c.now);
        engine = makeEngine(fakeScript());
        server.route(QStringLiteral("/v1beta/models/"), [](const HttpRequest&) {
            return HttpReply::json(429, wire::geminiQuota(wire::perDay, QStringLiteral("47s")));
        });
        server.clearRequests();
        EXPECT_EQ(translate(), GemResult::unavailable());
        // One translation makes two attempts at most, so the third model stays unasked although it
        // is free.
        EXPECT_EQ(asked(), (QStringList{M0, M1}));
        // The 47 seconds the server suggests are ignored when the daily quota is used up.
        EXPECT_EQ(engine->busyUntil().value(M0), c.reset);
        EXPECT_EQ(engine->busyUntil().value(M1), c.reset);
        EXPECT_EQ(engine->dailyOut(), (QSet<QString>{M0, M1}));
        // A daily refusal says nothing about the rate per minute, so no limit is learned from it.
        EXPECT_TRUE(engine->learnedRPM().isEmpty());
        // The message is taken from the canned reply itself, so the expected reason follows if
        // that reply changes. Reasons keep its first 120 characters.
        const QString quotaMessage = QJsonDocument::fromJson(wire::geminiQuota(wire::perDay, QStringLiteral("47s")))
                                         .object()[QStringLiteral("error")][QStringLiteral("message")]
                                         .toString();
        EXPECT_EQ(lastAIError, M1 + QStringLiteral(" HTTP 429 (โควตาวันหมด) ") + quotaMessage.left(120));

        // Back in use once the day turns in Los Angeles.
        clock.set(c.reset.addSecs(-1));
        // One second early, both refused models are still parked and the third is picked. At the
        // reset time itself the first is free, so the end of parking is inclusive.
        EXPECT_EQ(engine->pickModel(), std::optional<QString>(M2));
        clock.set(c.reset);
        EXPECT_EQ(engine->pickModel(), std::optional<QString>(M0));
    }
}

TEST_F(GeminiApiEngineTest, FailedCallsAreHandledByStatus)
{
    struct Case {
        const char* name;
        HttpReply first;
        // Status 400 alone does not decide this: the reply about an invalid key stops the engine,
        // another 400 only parks the model for ten minutes.
        bool stops; // the key was refused: no second attempt
        double busy; // seconds the first model is parked, -1 for not at all
        // Left empty where the second model answers. The 403 text ends in mid-word because the
        // server's message is cut at 120 characters.
        QString reason; // lastAIError after the first call (the second one succeeds)
    };
    HttpReply hang = HttpReply::json(200, wire::geminiText(QStringLiteral("สาย")));
    hang.hang = true;
    const Case cases[] = {
        {"400 invalid key", HttpReply::json(400, wire::geminiKeyInvalid), true, -1,
            M0 + QStringLiteral(" HTTP 400 API key not valid. Please pass a valid API key.")},
        {"400 other", HttpReply::json(400, wire::geminiBadRequest), false, 600, {}},
        {"401",
            HttpReply::json(401,
                R"({"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})"),
            true, -1, M0 + QStringLiteral(" HTTP 401 Request had invalid authentication credentials.")},
        {"403 permission denied", HttpReply::json(403, wire::geminiPermissionDenied), true, -1,
            M0
                + QStringLiteral(
                    " HTTP 403 Generative Language API has not been used in project 480173262046 before or "
                    "it is disabled. Enable it by visiting the co")},
        {"404 not found", HttpReply::json(404, wire::geminiNotFound), false, 3600, {}},
        {"500", HttpReply::json(500, wire::geminiInternal), false, 15, {}},
        {"503 html", HttpReply::text(503, "<html><body>Service Unavailable</body></html>"), false, 15, {}},
        {"200 blocked, no candidates", HttpReply::json(200, wire::geminiBlocked), false, 15, {}},
        {"no answer in time", hang, false, 15, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = makeEngine(fakeScript());
        lastAIError.clear();
        server.clearRequests();
        // Queued for a single request, so the first model fails once and a second attempt on it
        // would not meet this reply.
        server.enqueue(pathOf(M0), c.first);
        server.route(pathOf(M1), [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText("ไปเลย")); });
        const GemResult result = translate();
        EXPECT_EQ(engine->keyRejected(), c.stops);
        EXPECT_DOUBLE_EQ(busySecs(M0), c.busy);
        if (c.stops) {
            EXPECT_EQ(result, GemResult::unavailable());
            EXPECT_EQ(asked(), QStringList{M0});
            EXPECT_EQ(lastAIError, c.reason);
        } else {
            EXPECT_EQ(result, GemResult::ok(QStringLiteral("ไปเลย")));
            EXPECT_EQ(asked(), (QStringList{M0, M1}));
            // The second model's success wipes the reason the first one left.
            EXPECT_EQ(lastAIError, QString());
        }
    }
}

TEST_F(GeminiApiEngineTest, TwoFailuresLeaveTheLastReason)
{
    struct Case {
        const char* name;
        HttpReply reply;
        QStringList asked;
        QString reason;
    };
    // No reply at all is reported as status 504 with a fixed text. That text names 4.5 seconds
    // even though this fixture's engine gives up after 1500 ms.
    HttpReply hang;
    hang.hang = true;
    // Longer than 80 characters, the length to which a rejected answer is cut in the reason.
    const QString longEnglish = QStringLiteral(
        "I'm sorry, but I can only translate complete sentences. The provided text appears to be a fragment.");
    const Case cases[] = {
        // A rejected answer does not park the model, so the second try asks it again.
        {"answers the script rejects", HttpReply::json(200, wire::geminiText(longEnglish)), {M0, M0},
            M0 + QStringLiteral(" แปลเพี้ยน ถูกตีกลับ: ") + longEnglish.left(80)},
        {"blocked prompt", HttpReply::json(200, wire::geminiBlocked), {M0, M1},
            M1 + QStringLiteral(" HTTP 200 ตอบว่างเปล่า PROHIBITED_CONTENT")},
        {"transport failure", hang, {M0, M1}, M1 + QStringLiteral(" HTTP 504 ไม่ตอบใน 4.5 วิ หรือเน็ตหลุด")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = makeEngine(fakeScript());
        server.clearRequests();
        server.route(QStringLiteral("/v1beta/models/"), [&c](const HttpRequest&) { return c.reply; });
        EXPECT_EQ(translate(), GemResult::unavailable());
        EXPECT_EQ(asked(), c.asked);
        EXPECT_EQ(lastAIError, c.reason);
    }
}

TEST_F(GeminiApiEngineTest, ReasonsAreCutByUserPerceivedCharacters)
{
    // Thai with a vowel and a tone mark on one consonant: one character, three UTF-16
    // units. 103 characters in all.
    QString answer = QStringLiteral("Xx ");
    // Each round adds two characters in four units. Cutting at 80 units would leave 77 after the
    // prefix, nineteen rounds and a bare consonant stripped of its marks.
    for (int i = 0; i < 50; ++i)
        answer += QStringLiteral("ที่x");
    // An empty th without the garbage flag means rejected, which puts the answer itself into the
    // reason.
    ScriptCall rejectAll = [](const QString& fn, const QStringList&) -> std::optional<QString> {
        if (fn == QLatin1String("checkGemini"))
            return QStringLiteral(R"({"garbage":false,"th":""})");
        return std::nullopt;
    };
    engine = makeEngine(rejectAll);
    server.route(QStringLiteral("/v1beta/models/"),
        [&](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(answer)); });
    EXPECT_EQ(translate(), GemResult::unavailable());
    const QString prefix = M0 + QStringLiteral(" แปลเพี้ยน ถูกตีกลับ: ");
    ASSERT_TRUE(lastAIError.startsWith(prefix));
    const QString cut = lastAIError.mid(prefix.size());
    EXPECT_EQ(cut, TranslationText::firstCharacters(answer, 80));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("ที่"))); // 3 + 77 graphemes: ends on a whole cluster
    // The 77 characters after the opening three are 38 full rounds of four units and one more
    // cluster of three, 158 units in all.
    EXPECT_EQ(cut.size(), 3 + 38 * 4 + 3);
}

TEST_F(GeminiApiEngineTest, NothingIsSentWhenEveryModelIsBusy)
{
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const QString httpReason = M2 + QStringLiteral(" HTTP 404 not found");
    const Case cases[] = {
        {"no reason on record", QString(), QStringLiteral("ทุกรุ่นเต็มโควตาต่อนาที/วัน")},
        {"a script rejection on record", M0 + QStringLiteral(" แปลเพี้ยน ถูกตีกลับ: x"),
            QStringLiteral("ทุกรุ่นเต็มโควตาต่อนาที/วัน")},
        {"an HTTP failure on record", httpReason, httpReason},
    };
    answerAll();
    // Three models at twelve requests each. The clock stands still, so they stay within one minute
    // and the pool is full.
    for (int i = 0; i < 36; ++i)
        translate();
    ASSERT_EQ(server.requests().size(), 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lastAIError = c.before;
        EXPECT_EQ(translate(), GemResult::unavailable());
        EXPECT_EQ(server.requests().size(), 36);
        // The quota message replaces an empty reason or a script rejection, but an HTTP failure is
        // kept.
        EXPECT_EQ(lastAIError, c.after);
    }
    const GeminiEngine::Quota quota = engine->quota(clock.now());
    EXPECT_EQ(quota.freeModels, 0);
    // The models are full for the minute only; none has used up its day.
    EXPECT_EQ(quota.dailyOut, 0);
}

TEST_F(GeminiApiEngineTest, VerifyKeyReloadsAndReportsTheStatus)
{
    struct Case {
        const char* name;
        std::optional<HttpReply> reply; // none: nothing listens
        std::optional<QString> key;
        // The HTTP status, or 0 when no request was made or no reply came.
        int result;
        bool rejected;
    };
    const Case cases[] = {
        {"good key", HttpReply::json(200, wire::geminiModelList), geminiKey, 200, false},
        {"invalid key", HttpReply::json(400, wire::geminiKeyInvalid), geminiKey, 400, true},
        {"permission denied", HttpReply::json(403, wire::geminiPermissionDenied), geminiKey, 403, true},
        {"quota", HttpReply::json(429, wire::geminiQuota(wire::perMinute, "3s")), geminiKey, 429, false},
        {"no key", HttpReply::json(200, wire::geminiModelList), std::nullopt, 0, false},
        {"empty key", HttpReply::json(200, wire::geminiModelList), QString(), 0, false},
        {"offline", std::nullopt, geminiKey, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case, so its request count belongs to this case alone.
        HttpTestServer local;
        QString host = local.baseUrl();
        if (c.reply)
            local.enqueue(QStringLiteral("/v1beta/models"), *c.reply);
        else
            host = QStringLiteral("http://127.0.0.1:9"); // discard port: nothing answers
        int reloads = 0;
        AIEngineDeps deps;
        deps.nam = &nam;
        deps.clock = &clock;
        deps.key = [&] { return c.key; };
        deps.host = [host] { return host; };
        deps.lastAIError = &lastAIError;
        // The callback needs the engine, but the engine takes the callback in its constructor. The
        // pointer is filled in right after construction, before verifyKey() can call it.
        GeminiApiEngine* self = nullptr;
        deps.reloadKey = [&] {
            ++reloads;
            // The reset happens while verifyKey() is running, and the rejection checked below must
            // still be on record afterwards.
            self->reset();
        };
        GeminiApiEngine e(std::move(deps), {1500, 1500});
        self = &e;
        EXPECT_EQ(runCoro(e.verifyKey()), std::optional<int>(c.result));
        // The key is reloaded once even when there turns out to be none.
        EXPECT_EQ(reloads, 1);
        EXPECT_EQ(e.keyRejected(), c.rejected);
        // Checking the key uses up no model: even a 429 here parks nothing.
        EXPECT_EQ(e.quota(clock.now()).freeModels, 3);
        if (c.reply && c.key && !c.key->isEmpty()) {
            ASSERT_EQ(local.requests().size(), 1);
            const HttpRequest r = local.requests().at(0);
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.target, "/v1beta/models?pageSize=1");
            EXPECT_EQ(r.header("x-goog-api-key"), c.key->toUtf8());
            EXPECT_FALSE(keyOutsideHeader(r, *c.key, "x-goog-api-key"));
        } else {
            EXPECT_EQ(local.requests().size(), 0);
        }
    }
}

TEST_F(GeminiApiEngineTest, AKeyEchoedByTheServerIsNotRepeatedInTheReason)
{
    const QByteArray echo = R"({"error":{"code":400,"message":"Invalid value for header x-goog-api-key: )"
        + geminiKey.toUtf8() + R"(","status":"INVALID_ARGUMENT"}})";
    server.route(QStringLiteral("/v1beta/models/"), [echo](const HttpRequest&) { return HttpReply::json(400, echo); });
    translate();
    EXPECT_FALSE(lastAIError.contains(geminiKey));
    // The key is masked and not dropped with the whole message: an ellipsis and its last
    // characters remain, so the reason stays readable.
    EXPECT_TRUE(lastAIError.contains(QStringLiteral("…WXYZ"))) << lastAIError.toStdString();
}

TEST_F(GeminiApiEngineTest, WithoutAKeyNothingIsAskedAndTheReasonStays)
{
    answerAll();
    for (const std::optional<QString>& k : {std::optional<QString>(), std::optional<QString>(QString())}) {
        key = k;
        lastAIError = QStringLiteral("earlier");
        EXPECT_EQ(translate(), GemResult::unavailable());
        // Having no key is not treated as a failed attempt, so an earlier reason is neither
        // cleared nor replaced.
        EXPECT_EQ(lastAIError, QStringLiteral("earlier"));
    }
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(GeminiApiEngineTest, ASilentServerCostsAtMostTwoTimeOutsOfFourAndAHalfSeconds)
{
    engine = makeEngine(fakeScript(), GeminiApiEngine::Timeouts{});
    HttpReply late = HttpReply::json(200, wire::geminiText(QStringLiteral("ช้าไป")));
    // Longer than one time-out of 4.5 seconds, so both attempts give up before their reply
    // arrives.
    late.delayMs = 6000;
    server.route(QStringLiteral("/v1beta/models/"), [late](const HttpRequest&) { return late; });
    // Measures real time, since the manual clock does not move while the network waits.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(translate(), GemResult::unavailable());
    const qint64 ms = timer.elapsed();
    // Two time-outs make 9000 ms. The 100 ms below that allow for timers that fire slightly early,
    // and the upper bound leaves no room for a third attempt.
    EXPECT_GE(ms, 9000 - 100);
    EXPECT_LT(ms, 10500);
    EXPECT_EQ(asked(), (QStringList{M0, M1}));
    EXPECT_EQ(lastAIError, M1 + QStringLiteral(" HTTP 504 ไม่ตอบใน 4.5 วิ หรือเน็ตหลุด"));
}

} // namespace
