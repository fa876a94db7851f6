// The translator front with its real AI engines, the real translation core script and
// a loopback server that plays Google's web endpoints, the Gemini API and the OpenAI
// API at once: engine choice, fallbacks, reasons and status lines as the user sees them.
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "CapturingLogSink.h"
#include "Coro.h"
#include "KeyStore.h"
#include "MessageCapture.h"
#include "Settings.h"
#include "translation/TranslationFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <algorithm>

#include <gtest/gtest.h>

using namespace aitest;

namespace {

// The name lastEngine() gives the free engine. Status lines end with it after a fallback, so
// several expectations append it to a fixed beginning.
const QString kFree = QStringLiteral("ฟรี · Google + คลังสแลง");
const QString kLine = QStringLiteral("We hit the bank at midnight. No mistakes this time.");
const QString kThai = QStringLiteral("เราจะปล้นธนาคารตอนเที่ยงคืน ครั้งนี้ห้ามพลาด");

// Gives an empty string when the script cannot be opened; the first test asserts against that, so
// a bad path shows up there as such.
QString realScript()
{
    QFile f(QStringLiteral(SABREVANE_CORE_SCRIPT));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each test gets its own server, fake clock, log and translator through fx. A test picks an engine
// with useGemini or useOpenAI, sets the server's replies, translates, and then compares the text,
// the engine name, the status line and the number of requests.
class AIFront : public ::testing::Test {
protected:
    void SetUp() override
    {
        fx.serveAIToo();
        // The cache keys and prompts expected below are built for "game", so the content is fixed
        // here rather than left to a default.
        Settings::setContent(QStringLiteral("game"));
    }

    void TearDown() override
    {
        // Runs after every test, so refusals, redirects and time-outs are all checked for a key
        // leaking into text the user can see, and the loop below does the same for the logs.
        for (const QString& shown : {t().status(), t().lastAIError(), t().lastEngine()}) {
            EXPECT_FALSE(shown.contains(geminiKey) || shown.contains(openaiKey)) << shown.toStdString();
        }
        for (const QString& line : fx.log.lines() + warnings.lines()) {
            EXPECT_FALSE(line.contains(geminiKey) || line.contains(openaiKey)) << line.toStdString();
        }
        // Saved keys live outside the fixture, so they are removed to keep the next test from
        // starting with one.
        KeyStore::gemini().remove();
        KeyStore::openai().remove();
    }

    Translator& t() { return *fx.translator; }

    std::optional<QString> translate(const QString& line = kLine, int timeoutMs = 20000)
    {
        // The result is an optional inside an optional: the outer one is empty when the coroutine
        // gave no result, the inner one when there was no translation. Both become nullopt here,
        // so either fails a comparison with an expected text.
        return runCoro(t().translate(line, QStringLiteral("en"), true), timeoutMs).value_or(std::nullopt);
    }

    void useGemini()
    {
        ASSERT_TRUE(KeyStore::gemini().save(geminiKey));
        Settings::setEngine(QStringLiteral("gemini"));
        // The translator was built before the key was saved, so it has to be told to read the
        // store again.
        t().reloadKey();
    }

    void useOpenAI()
    {
        ASSERT_TRUE(KeyStore::openai().save(openaiKey));
        Settings::setEngine(QStringLiteral("openai"));
        t().reloadOpenAIKey();
        // Choosing an OpenAI model needs the account's model list. With these three on offer the
        // tests expect gpt-5.4-mini to be picked.
        fx.server.route(QStringLiteral("/v1/models"), [](const HttpRequest&) {
            return HttpReply::json(200, wire::openaiModels({"gpt-5.4-mini", "gpt-5.4-nano", "gpt-4o-mini"}));
        });
    }

    // The trailing slash leaves out the model list at /v1beta/models, which verifyKey asks for, so
    // only translation requests count.
    int geminiRequests() const { return fx.server.count(QStringLiteral("/v1beta/models/")); }
    int chatRequests() const { return fx.server.count(QStringLiteral("/v1/chat/completions")); }
    // The text the free engine is expected to give for a line. It differs from kThai, so comparing
    // with one or the other tells which engine answered.
    QString freeThai(const QString& line = kLine) const { return TranslationFixture::echo(line); }

    TranslationFixture fx{realScript()};
    MessageCapture warnings{QStringLiteral("sabrevane.translation")};
};

bool anyContains(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(text); });
}

TEST_F(AIFront, GeminiTranslatesWithTheScriptsPromptsAndTheRecentLines)
{
    ASSERT_FALSE(realScript().isEmpty());
    useGemini();
    fx.server.route(QStringLiteral("/v1beta/models/"),
        [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(kThai)); });
    // Translated first so that it becomes the recent line which the request for kLine must carry
    // as context.
    EXPECT_EQ(translate(QStringLiteral("Get in the car.")), std::optional<QString>(kThai));
    EXPECT_EQ(translate(), std::optional<QString>(kThai));
    EXPECT_EQ(t().lastEngine(), QStringLiteral("Gemini"));
    EXPECT_EQ(t().lastAIError(), QString());
    EXPECT_EQ(t().status(), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง) · แปลล่าสุดด้วย Gemini"));

    // An assertion, because the code below takes the last request apart and needs one to exist.
    ASSERT_EQ(geminiRequests(), 2);
    const QJsonObject body = bodyOf(fx.server.requests().constLast());
    const QString system
        = body[QStringLiteral("systemInstruction")][QStringLiteral("parts")][0][QStringLiteral("text")].toString();
    const QString user
        = body[QStringLiteral("contents")][0][QStringLiteral("parts")][0][QStringLiteral("text")].toString();
    // The expected prompt comes from the script itself, so rewording it there does not break this
    // test, while sending a different prompt does.
    EXPECT_EQ(system, t().call(QStringLiteral("sysPrompt"), {QStringLiteral("game")}).value_or(QString()));
    EXPECT_TRUE(user.contains(kLine)) << user.toStdString();
    EXPECT_TRUE(user.contains(QStringLiteral("Get in the car."))) << user.toStdString();

    // A cached line asks nobody.
    EXPECT_EQ(translate(), std::optional<QString>(kThai));
    EXPECT_EQ(geminiRequests(), 2);
}

TEST_F(AIFront, RefusedGeminiKeyFallsBackAndIsReportedUntilChecked)
{
    useGemini();
    // One queued reply is enough: a refused key is refused for every model, so the request count
    // below must stay at 1 instead of growing as other models are tried.
    fx.server.enqueue(QStringLiteral("/v1beta/models/"), HttpReply::json(400, wire::geminiKeyInvalid));
    EXPECT_EQ(translate(), std::optional<QString>(freeThai()));
    EXPECT_EQ(t().lastEngine(), kFree);
    EXPECT_EQ(t().lastAIError(),
        QStringLiteral("gemini-3.5-flash-lite HTTP 400 API key not valid. Please pass a valid API key."));
    EXPECT_EQ(t().status(), QStringLiteral("✕ key นี้ใช้ไม่ได้ (Google ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี"));
    EXPECT_EQ(geminiRequests(), 1);
    EXPECT_TRUE(anyContains(warnings.lines(), QStringLiteral("Gemini refused the key (HTTP 400")))
        << warnings.lines().join(QLatin1Char('\n')).toStdString();

    // The free stand-in was not cached, and Gemini is not asked while the key is refused.
    EXPECT_FALSE(t().isCached(Translator::cacheKey(QStringLiteral("game"), QStringLiteral("g|"), kLine)));
    EXPECT_EQ(translate(), std::optional<QString>(freeThai()));
    EXPECT_EQ(geminiRequests(), 1);
    // The reason changes from the service's own message to a fixed one, because this time no
    // request was made.
    EXPECT_EQ(t().lastAIError(), QStringLiteral("Google ปฏิเสธ key นี้"));

    // Checking the key reads it again and starts over.
    fx.server.enqueue(QStringLiteral("/v1beta/models"), HttpReply::json(200, wire::geminiModelList));
    // verifyKey gives the HTTP status of the model list request, here 200, and that success lifts
    // the refusal.
    EXPECT_EQ(runCoro(t().verifyKey()), std::optional<int>(200));
    EXPECT_EQ(t().status(), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง) · แปลล่าสุดด้วย ") + kFree);
    fx.server.route(QStringLiteral("/v1beta/models/"),
        [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(kThai)); });
    // The same line as in both fallbacks now gives the AI text, which a cached free translation
    // would have prevented.
    EXPECT_EQ(translate(), std::optional<QString>(kThai));
}

TEST_F(AIFront, StatusLineFollowsTheQuotaOfThePool)
{
    useGemini();
    // Twelve requests to each model in one minute fill the pool.
    fx.server.route(QStringLiteral("/v1beta/models/"),
        [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(kThai)); });
    // Three models at twelve requests each make 36. The number added to the line keeps each one
    // out of the cache, so each costs a request.
    for (int i = 0; i < 36; ++i)
        translate(kLine + QString::number(i));
    EXPECT_EQ(geminiRequests(), 36);
    // The pool reads as full right after the 36th success, before any request has been turned
    // away, so the status follows the translator's own count.
    EXPECT_EQ(t().status(), QStringLiteral("● โควตาต่อนาทีเต็ม ใช้ตัวแปลฟรีชั่วคราว"));
    EXPECT_EQ(translate(), std::optional<QString>(freeThai()));
    EXPECT_EQ(t().lastAIError(), QStringLiteral("ทุกรุ่นเต็มโควตาต่อนาที/วัน"));
    // Moves the fake clock only; after 60 seconds all three models are free again.
    fx.clock.advance(60);
    EXPECT_EQ(t().status(), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง) · แปลล่าสุดด้วย ") + kFree);

    // Every model out for the day: back at Los Angeles midnight, 15:00 in Bangkok.
    fx.clock.set(QDateTime(QDate(2026, 1, 15), QTime(20, 0), Qt::UTC));
    const QByteArray oldTz = qgetenv("TZ");
    // The status shows the return time in local time, so the zone is fixed. 20:00 UTC is noon in
    // Los Angeles in January; the next midnight there is 08:00 UTC on the 16th, which is 15:00 in
    // Bangkok.
    qputenv("TZ", "Asia/Bangkok");
    fx.server.route(QStringLiteral("/v1beta/models/"), [](const HttpRequest&) {
        // The reply names 47s, but a daily refusal must keep the model out until the daily reset,
        // as the status below shows.
        return HttpReply::json(429, wire::geminiQuota(wire::perDay, QStringLiteral("47s")));
    });
    // One line does not use up the pool: the first meets two of the three models and the second
    // meets the last, which is why the error below names gemini-3.1-flash-lite-preview.
    translate(QStringLiteral("First daily refusal line."));
    translate(QStringLiteral("Second daily refusal line."));
    EXPECT_EQ(t().status(), QStringLiteral("● โควตาวันนี้หมด กลับมา 15:00 น. ระหว่างนี้ใช้ตัวแปลฟรี"));
    EXPECT_TRUE(t().lastAIError().startsWith(QStringLiteral("gemini-3.1-flash-lite-preview HTTP 429 (โควตาวันหมด) ")))
        << t().lastAIError().toStdString();
    // A null value means TZ was not set at all. Writing it back as an empty string would not be
    // the same, as an empty TZ is itself a setting.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
}

TEST_F(AIFront, OpenAIWithoutCreditIsLeftAloneForTenMinutes)
{
    useOpenAI();
    // The queued reply serves the first chat request and the route serves later ones, so a second
    // request during the pause would succeed and be noticed.
    fx.server.enqueue(QStringLiteral("/v1/chat/completions"), HttpReply::json(429, wire::openaiInsufficientQuota));
    fx.server.route(QStringLiteral("/v1/chat/completions"), [](const HttpRequest& r) {
        return HttpReply::json(200, wire::openaiChat(bodyOf(r)[QStringLiteral("model")].toString(), kThai));
    });
    EXPECT_EQ(t().status(), QStringLiteral("● OpenAI พร้อม"));
    EXPECT_EQ(translate(), std::optional<QString>(freeThai()));
    // Missing credit concerns the account and not one model, so no other model is tried.
    EXPECT_EQ(chatRequests(), 1);
    EXPECT_EQ(t().status(), QStringLiteral("● บัญชี OpenAI ไม่มีเครดิต (ต้องเติมเงิน API) ระหว่างนี้ใช้ตัวแปลฟรี"));

    // For the next 600 s OpenAI is not asked and nothing is cached under its tag.
    fx.clock.advance(599);
    EXPECT_EQ(translate(), std::optional<QString>(freeThai()));
    EXPECT_EQ(chatRequests(), 1);
    EXPECT_EQ(t().lastAIError(), QStringLiteral("OpenAI ใช้ไม่ได้ (key ถูกปฏิเสธ หรือเครดิตหมด)"));
    EXPECT_FALSE(t().isCached(Translator::cacheKey(QStringLiteral("game"), QStringLiteral("o|"), kLine)));

    // 599 + 1 = 600 seconds: the pause still holds at 599 and is over at exactly 600.
    fx.clock.advance(1);
    EXPECT_EQ(translate(), std::optional<QString>(kThai));
    EXPECT_EQ(chatRequests(), 2);
    EXPECT_EQ(t().lastEngine(), QStringLiteral("OpenAI · gpt-5.4-mini"));
    EXPECT_EQ(t().oaLastModel(), QStringLiteral("gpt-5.4-mini"));
    EXPECT_EQ(t().status(), QStringLiteral("● OpenAI พร้อม · รุ่น gpt-5.4-mini · แปลล่าสุดด้วย OpenAI · gpt-5.4-mini"));
    EXPECT_TRUE(t().isCached(Translator::cacheKey(QStringLiteral("game"), QStringLiteral("o|"), kLine)));

    // A refused key: no more requests until it is saved or checked again.
    fx.server.enqueue(QStringLiteral("/v1/chat/completions"), HttpReply::json(401, wire::openaiInvalidKey));
    // A new line is needed, since kLine is now cached under the OpenAI tag and would be answered
    // without reaching the server.
    EXPECT_EQ(translate(QStringLiteral("Thank you, officer.")),
        std::optional<QString>(freeThai(QStringLiteral("Thank you, officer."))));
    EXPECT_EQ(t().status(), QStringLiteral("✕ key นี้ใช้ไม่ได้ (OpenAI ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี"));
    EXPECT_EQ(runCoro(t().verifyOpenAIKey()), std::optional<QString>(QStringLiteral("ok")));
    // The model name stays from the earlier success, while the last engine is the free one that
    // stood in after the refusal.
    EXPECT_EQ(t().status(), QStringLiteral("● OpenAI พร้อม · รุ่น gpt-5.4-mini · แปลล่าสุดด้วย ") + kFree);
}

TEST_F(AIFront, ARedirectToAnotherOriginIsNotFollowedAndTheFreeEngineAnswers)
{
    // The other origin answers like the service would, so following the redirect would
    // show as an AI translation.
    HttpTestServer elsewhere;
    elsewhere.route(QStringLiteral("/"), [](const HttpRequest& r) {
        if (r.path.startsWith(QLatin1String("/v1beta/")))
            return HttpReply::json(200, wire::geminiText(kThai));
        if (r.path.startsWith(QLatin1String("/v1/models")))
            return HttpReply::json(200, wire::openaiModels({"gpt-5.4-mini"}));
        return HttpReply::json(200, wire::openaiChat(QStringLiteral("gpt-5.4-mini"), kThai));
    });
    // Status 307 keeps the method and body, and the target is passed on unchanged, so a client
    // that followed it would repeat the full request and get a usable answer from the other
    // server.
    const auto away = [&elsewhere](const HttpRequest& r) {
        return HttpReply::redirect(307, elsewhere.baseUrl().toUtf8() + r.target);
    };
    struct Case {
        const char* name;
        bool gemini;
        QString path;
    };
    const Case cases[] = {
        {"Gemini", true, QStringLiteral("/v1beta/")},
        {"OpenAI", false, QStringLiteral("/v1/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gemini)
            useGemini();
        else
            useOpenAI();
        fx.server.route(c.path, away);
        // The engine's name makes the line different in each case, so nothing cached can answer
        // for the second one.
        const QString line = kLine + QLatin1Char(' ') + QString::fromLatin1(c.name);
        EXPECT_EQ(translate(line), std::optional<QString>(freeThai(line)));
        EXPECT_EQ(t().lastEngine(), kFree);
        EXPECT_GE(fx.server.count(c.path), 1); // the control: the service was asked
        // Checked on the receiving side: even a request whose answer was thrown away would have
        // carried the text, and perhaps the key, to the other origin.
        EXPECT_EQ(elsewhere.requests().size(), 0);
        if (c.gemini) {
            EXPECT_TRUE(t().lastAIError().endsWith(QStringLiteral(" HTTP 307"))) << t().lastAIError().toStdString();
        }
    }
    EXPECT_TRUE(anyContains(warnings.lines(), QStringLiteral("redirect to another origin")))
        << warnings.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AIFront, OptionsStandInForTheStoredEngineContentKeysAndBase)
{
    // The store says Gemini with a saved key, game content and an OpenAI base nobody
    // answers at; the options say OpenAI, anime, a given key and the loopback base.
    useGemini();
    Settings::setBaseOpenAI(QStringLiteral("http://127.0.0.1:9/v1"));
    useOpenAI();
    // useOpenAI also stores its engine choice, so Gemini is put back to make the store disagree
    // with the options.
    Settings::setEngine(QStringLiteral("gemini"));
    fx.server.route(QStringLiteral("/v1/chat/completions"), [](const HttpRequest& r) {
        return HttpReply::json(200, wire::openaiChat(bodyOf(r)[QStringLiteral("model")].toString(), kThai));
    });
    const QString givenKey = QStringLiteral("sk-given-TESTKEY-0123456789");
    // The options hold pointers to these two key stores, so both are declared before the
    // translators that use them and outlive them.
    const KeyStore noGemini = KeyStore::gemini().withGivenKey(std::nullopt);
    const KeyStore givenOpenAI = KeyStore::openai().withGivenKey(givenKey);
    Translator::Options options;
    options.clock = &fx.clock;
    options.scriptCandidates = {fx.scriptPath};
    options.scriptLog = &fx.log;
    options.geminiKeys = &noGemini;
    options.openaiKeys = &givenOpenAI;
    options.engine = QStringLiteral("openai");
    options.content = QStringLiteral("anime");
    options.openaiBase = fx.server.baseUrl() + QStringLiteral("/v1");
    Translator given(options);

    EXPECT_EQ(given.engine(), QStringLiteral("openai"));
    EXPECT_EQ(given.content(), QStringLiteral("anime"));
    EXPECT_EQ(runCoro(given.translate(kLine, QStringLiteral("en"), true)).value_or(std::nullopt),
        std::optional<QString>(kThai));
    EXPECT_EQ(given.lastEngine(), QStringLiteral("OpenAI · gpt-5.4-mini"));
    EXPECT_TRUE(given.isCached(Translator::cacheKey(QStringLiteral("anime"), QStringLiteral("o|"), kLine)));
    // Exactly one chat request, so the last request examined below is the one made by the
    // translator with options.
    ASSERT_EQ(chatRequests(), 1);
    const HttpRequest chat = fx.server.requests().constLast();
    // The given key must be the one sent, although the store holds a different OpenAI key.
    EXPECT_EQ(chat.header("authorization"), "Bearer " + givenKey.toUtf8());
    const QString system = bodyOf(chat)[QStringLiteral("messages")][0][QStringLiteral("content")].toString();
    EXPECT_EQ(system, given.call(QStringLiteral("sysPrompt"), {QStringLiteral("anime")}).value_or(QString()));
    // Shows that the two contents have different prompts; otherwise the check above would pass
    // even if the content option were ignored.
    EXPECT_NE(system, given.call(QStringLiteral("sysPrompt"), {QStringLiteral("game")}).value_or(QString()));

    // The control: the same store read without options is Gemini's.
    EXPECT_EQ(t().engine(), QStringLiteral("gemini"));
    EXPECT_EQ(t().content(), QStringLiteral("game"));
    EXPECT_TRUE(t().status().startsWith(QStringLiteral("● Gemini พร้อม"))) << t().status().toStdString();
    // A store given no key has none, whatever the files hold.
    options.engine = QStringLiteral("gemini");
    // The options still carry the store without a Gemini key, so only the engine differs from
    // before, and the key saved by useGemini must not be found.
    Translator keyless(options);
    EXPECT_EQ(keyless.status(), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));
}

TEST_F(AIFront, ASlowServiceStillGivesTheFreeTranslationWithinTheTimeOuts)
{
    struct Case {
        const char* name;
        bool gemini;
        qint64 boundMs; // two attempts of the engine's time-out, and some slack
        QString reason;
    };
    // The bounds come to 2 * 4500 + 1500 = 10500 ms for Gemini and 2 * 5000 + 1500 = 11500 ms for
    // OpenAI.
    const Case cases[] = {
        {"Gemini", true, 2 * 4500 + 1500, QStringLiteral("gemini-flash-lite-latest HTTP 504 ไม่ตอบใน 4.5 วิ หรือเน็ตหลุด")},
        {"OpenAI", false, 2 * 5000 + 1500, QStringLiteral("OpenAI ใช้ไม่ได้ (key ถูกปฏิเสธ หรือเครดิตหมด)")},
    };
    HttpReply late = HttpReply::json(200, wire::geminiText(kThai));
    // Longer than both time-outs, 4.5 and 5 seconds, so no attempt gets its reply in time. That is
    // also why one Gemini-shaped body can serve both routes.
    late.delayMs = 6000;
    fx.server.route(QStringLiteral("/v1beta/models/"), [late](const HttpRequest&) { return late; });
    fx.server.route(QStringLiteral("/v1/chat/completions"), [late](const HttpRequest&) { return late; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gemini)
            useGemini();
        else
            useOpenAI();
        const QString line = QStringLiteral("Keep your head down and drive ")
            + (c.gemini ? QStringLiteral("fast") : QStringLiteral("slow"));
        // Network time-outs run in real time, so the fixture's fake clock cannot measure them.
        QElapsedTimer timer;
        timer.start();
        // The 30 seconds allowed lie well above both bounds, so an engine that takes too long
        // fails on the measured time and not on a missing result.
        EXPECT_EQ(translate(line, 30000), std::optional<QString>(freeThai(line)));
        EXPECT_LT(timer.elapsed(), c.boundMs);
        EXPECT_EQ(t().lastEngine(), kFree);
        if (c.gemini) {
            EXPECT_EQ(t().lastAIError(), c.reason);
        }
    }
}

} // namespace
