// A line whose translation failed is asked again while it stays on screen, and what is
// wrong with translating is told in the status until a line is translated again.
#include "EngineFixture.h"

#include "HttpTestServer.h"
#include "Translator.h"
#include "WebWireBodies.h"

#include <QSignalSpy>

namespace {

const QString kLine = QStringLiteral("Where did you hide the money");

class EngineHealTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->subtitleOn = true; // live mode without its timer: each test ticks by hand
    }

    qint64 now() const { return clock.now().toMSecsSinceEpoch(); }
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    }
    // Reads the line twice, which sends it, and lets its translation finish.
    void sendLine()
    {
        showFrame({kLine});
        tick();
        tick();
        ASSERT_EQ(translator.calls.size(), 1);
        settle();
    }

    // The real translator and its loopback server, when a test uses them; they outlive the
    // engine, which goes in TearDown.
    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<Translator> real;
};

TEST_F(EngineHealTest, AFailedLineOnScreenIsAskedAgainAfterWaitsThatDoubleUpToThirtySeconds)
{
    bool online = false;
    translator.autoAnswer = [&online](const FakeTranslator::Call&) -> std::optional<FakeTranslator::Answer> {
        return FakeTranslator::Answer{
            {}, online ? std::optional<QString>(QStringLiteral("เอาเงินไปซ่อนไว้ที่ไหน")) : std::nullopt};
    };
    sendLine();
    EXPECT_FALSE(overlayVisible());
    ASSERT_EQ(engine->nextRetryAt(), now() + 2000);

    for (const qint64 wait : {2000, 4000, 8000, 16000, 30000, 30000}) {
        SCOPED_TRACE(wait);
        const qsizetype asked = translator.calls.size();
        clock.advance(double(wait - 100) / 1000.0);
        tick();
        EXPECT_EQ(translator.calls.size(), asked); // not yet
        clock.advance(0.1);
        tick();
        ASSERT_EQ(translator.calls.size(), asked + 1);
        EXPECT_EQ(translator.calls.last()->text, kLine);
        settle();
        EXPECT_EQ(engine->nextRetryAt(), now() + std::min<qint64>(2 * wait, 30000));
    }
    // Only the first failure is in the log.
    ASSERT_EQ(logRecords().size(), 1);
    EXPECT_EQ(logRecords().at(0).at(2), QStringLiteral("FAIL"));

    online = true;
    clock.advance(30);
    tick();
    settle();
    EXPECT_EQ(engine->currentText(), QStringLiteral("เอาเงินไปซ่อนไว้ที่ไหน"));
    const QList<QStringList> log = logRecords();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(1).at(2), QStringLiteral("ok"));
    EXPECT_EQ(log.at(1).at(4), kLine);
    EXPECT_EQ(engine->healingText(), std::nullopt);
    // Translated, the line is not asked again.
    clock.advance(60);
    tick();
    EXPECT_EQ(translator.calls.size(), 8);
}

TEST_F(EngineHealTest, NoRetryForALineThatIsNotASentenceOrIsGoneOrWhileLiveModeIsOff)
{
    // Not a sentence: nothing is wrong and nothing is asked again.
    translator.autoAnswer = [](const FakeTranslator::Call&) -> std::optional<FakeTranslator::Answer> {
        FakeTranslator::Answer a;
        a.notASentence = true;
        return a;
    };
    sendLine();
    EXPECT_EQ(engine->healingText(), std::nullopt);
    EXPECT_EQ(engine->failureText(), QString());
    clock.advance(60);
    tick();
    EXPECT_EQ(translator.calls.size(), 1);

    // A failed line that leaves the screen is not asked again, nor one after live mode stops.
    translator.autoAnswer
        = [](const FakeTranslator::Call&) -> std::optional<FakeTranslator::Answer> { return FakeTranslator::Answer{}; };
    engine->resetReads();
    translator.calls.clear();
    sendLine();
    ASSERT_EQ(engine->healingText(), kLine);
    showFrame({});
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(engine->healingText(), std::nullopt);
    showFrame({kLine});
    clock.advance(0.5);
    tick();
    tick();
    settle();
    ASSERT_EQ(translator.calls.size(), 2); // read again, sent again as a new line
    engine->stopSubtitle();
    EXPECT_EQ(engine->healingText(), std::nullopt);
}

TEST_F(EngineHealTest, TheStatusSaysWhatIsWrongUntilALineIsTranslated)
{
    Settings::setQuickPreview(false);
    const QString reason = QStringLiteral("gemini-2.5-flash HTTP 503 The model is overloaded.");
    const QString keyRefused = QStringLiteral("✕ key นี้ใช้ไม่ได้ (Google ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี");
    struct Case {
        const char* name;
        const char* engineSetting;
        std::optional<QString> th;
        const char* answeredBy;
        QString status; // what the translator's status() says
        QString expected;
    };
    const QList<Case> cases = {
        {"free engine fails", "free", std::nullopt, "ฟรี · Google + คลังสแลง", QString(), Engine::noTranslationText},
        {"translated again", "free", QStringLiteral("สวัสดี"), "ฟรี · Google + คลังสแลง", QString(), QString()},
        {"AI and free engine fail", "gemini", std::nullopt, "ฟรี · Google + คลังสแลง", QString(), reason},
        {"key refused, free engine answers", "gemini", QStringLiteral("สวัสดี"), "ฟรี · Google + คลังสแลง", keyRefused,
            keyRefused},
        {"quota, free engine answers", "gemini", QStringLiteral("สวัสดี"), "ฟรี · Google + คลังสแลง",
            QStringLiteral("● โควตาต่อนาทีเต็ม ใช้ตัวแปลฟรีชั่วคราว"), QString()},
        {"free engine fails again", "free", std::nullopt, "ฟรี · Google + คลังสแลง", QString(),
            Engine::noTranslationText},
        {"AI answers", "gemini", QStringLiteral("สวัสดี"), "Gemini", keyRefused, QString()},
    };
    QSignalSpy changes(engine.get(), &Engine::stateChanged);
    QString before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        translator.calls.clear();
        changes.clear();
        Settings::setEngine(QString::fromLatin1(c.engineSetting));
        translator.statusText = c.status;
        engine->requestTranslation(QStringLiteral("Hello there"));
        translator.release(0, c.th, QString::fromUtf8(c.answeredBy), reason);
        settle();
        EXPECT_EQ(engine->failureText(), c.expected);
        // Told through the state callback, once, when it changes.
        EXPECT_EQ(changes.size(), c.expected == before ? 0 : 1);
        before = c.expected;
    }
}

// The real translator against a loopback server that is down for a while.
TEST_F(EngineHealTest, ALineFailedWhileOfflineIsShownOnceTheServerIsBack)
{
    server = std::make_unique<HttpTestServer>();
    bool down = true;
    const auto answer = [&down](const HttpRequest& r) {
        if (down)
            return HttpReply::text(503, "Service Unavailable", "text/plain");
        const QString th = QStringLiteral("แปลแล้ว ") + r.query.queryItemValue("q", QUrl::FullyDecoded);
        return HttpReply::json(
            200, r.path.endsWith(QLatin1String("single")) ? Wire::mainReply({th}) : Wire::backupReply(th));
    };
    server->route(QStringLiteral("/translate_a/single"), answer);
    server->route(QStringLiteral("/translate_a/t"), answer);
    Settings::setHostMain(server->baseUrl());
    Settings::setHostBackup(server->baseUrl());
    Translator::Options options;
    options.clock = &clock;
    options.scriptCandidates = {TestEnv::binDir() + QStringLiteral("/translate-core.js")};
    options.timeoutMs = 2000;
    real = std::make_unique<Translator>(options);
    service = real.get();
    makeEngine(nullptr);
    engine->subtitleOn = true;

    showFrame({kLine});
    tick();
    tick();
    settle();
    EXPECT_EQ(engine->currentText(), QString());
    EXPECT_EQ(engine->failureText(), Engine::noTranslationText);
    // Still down at the first retry.
    clock.advance(2);
    tick();
    settle();
    EXPECT_EQ(engine->failureText(), Engine::noTranslationText);
    EXPECT_EQ(engine->nextRetryAt(), now() + 4000);

    down = false;
    clock.advance(4);
    tick();
    settle();
    EXPECT_TRUE(engine->currentText().startsWith(QStringLiteral("แปลแล้ว"))) << engine->currentText().toStdString();
    EXPECT_TRUE(overlayVisible());
    EXPECT_EQ(engine->failureText(), QString());
    const QList<QStringList> log = logRecords();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0).at(2), QStringLiteral("FAIL"));
    EXPECT_EQ(log.at(1).at(2), QStringLiteral("ok"));
    EXPECT_EQ(log.at(1).at(3), QStringLiteral("ฟรี · Google + คลังสแลง"));
}

} // namespace
