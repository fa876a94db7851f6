// Which translation reaches the screen when several lines are in flight, the quick
// preview raced against the AI, and what the subtitle log records.
#include "EngineFixture.h"
#include "SubtitleScreen.h"

#include <QTest>

namespace {

// Drives the engine's request handling with answers handed out by the test. translator.calls lists
// the started calls in order, so release(i, ...) answers the i-th one, and releasing out of order
// makes a result late. The tests wait for the effect of a release instead of expecting it at once.
class EngineRequestsTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->subtitleOn = true; // live mode without its timer: the tests feed the lines
    }
    // Shows a first line so that there is something on screen to keep or hide.
    void showFirstLine()
    {
        engine->requestTranslation(QStringLiteral("First line"));
        // The last call is the one just started, because a request makes a single call under the
        // engine setting these tests leave alone.
        translator.release(translator.calls.size() - 1, QStringLiteral("บรรทัดแรก"));
        ASSERT_TRUE(waitUntil([this] { return shown.size() == 1; }));
        ASSERT_TRUE(overlayVisible());
    }
};

// At most two requests run at once and one more line waits. "one" and "two" take the slots,
// "three" is parked and "four" overwrites it.
TEST_F(EngineRequestsTest, ParkedLineIsReplacedByTheNewestAndStartsWhenASlotFrees)
{
    engine->requestTranslation(QStringLiteral("one"));
    engine->requestTranslation(QStringLiteral("two"));
    engine->requestTranslation(QStringLiteral("three"));
    engine->requestTranslation(QStringLiteral("four"));
    ASSERT_EQ(translator.calls.size(), 2);
    EXPECT_EQ(engine->inFlight(), 2);
    // A sequence number is given when a request starts, not when it is asked for: four lines were
    // requested but two started.
    EXPECT_EQ(engine->reqSeq(), 2);
    EXPECT_EQ(engine->pendingText(), QStringLiteral("four"));

    translator.release(0, QStringLiteral("หนึ่ง"));
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 3; }));
    EXPECT_EQ(translator.calls.at(2)->text, QStringLiteral("four"));
    EXPECT_EQ(engine->pendingText(), std::nullopt);
    // Still two: "one" left its slot and "four" took it, with sequence number 3.
    EXPECT_EQ(engine->inFlight(), 2);
    EXPECT_EQ(engine->reqSeq(), 3);
    for (const auto& c : translator.calls)
        EXPECT_NE(c->text, QStringLiteral("three"));
}

TEST_F(EngineRequestsTest, AnOlderResultArrivingLateIsLoggedButNotShown)
{
    engine->requestTranslation(QStringLiteral("one"));
    engine->requestTranslation(QStringLiteral("two"));
    translator.release(1, QStringLiteral("สอง"));
    ASSERT_TRUE(waitUntil([this] { return shown.size() == 1; }));
    translator.release(0, QStringLiteral("หนึ่ง"));
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    ASSERT_EQ(logRecords().size(), 2);
    EXPECT_EQ(shown, QStringList{QStringLiteral("สอง")});
    EXPECT_EQ(engine->currentText(), QStringLiteral("สอง"));
    EXPECT_EQ(engine->shownSeq(), 2);
    // Records stand in order of completion, so the late line is at index 1 although it was
    // requested first. Field 2 is the status, 4 the source text and 5 the translation after an
    // arrow.
    const QList<QStringList> log = logRecords();
    EXPECT_EQ(log.at(1).at(4), QStringLiteral("one"));
    EXPECT_EQ(log.at(1).at(5), QStringLiteral("→ หนึ่ง"));
    EXPECT_EQ(log.at(1).at(2), QStringLiteral("ok"));
}

// With an AI engine one request makes two calls, the AI's at index 0 and the quick one at index 1.
// The AI's text then overwrites the quick one, so that one subtitle does not fill both the current
// and the previous line.
TEST_F(EngineRequestsTest, QuickPreviewIsShownThenReplacedInPlaceOnTheSubtitleScreen)
{
    Settings::setEngine(QStringLiteral("gemini"));
    Settings::setSpeak(true);
    subScreen = std::make_unique<SubtitleScreen>(screens, clock);
    SubtitleScreen& screen = *subScreen;
    screen.open();
    makeEngine(&screen);
    // Set again because SetUp switched on the engine that was there before makeEngine.
    engine->subtitleOn = true;
    // Gives the screen a real line for the quick preview to push up to prev; the placeholder would
    // not move there.
    screen.show(QStringLiteral("ก่อนหน้านี้"), QStringLiteral("Before"), false);

    engine->requestTranslation(QStringLiteral("Hold the door"));
    ASSERT_EQ(translator.calls.size(), 2);
    ASSERT_TRUE(translator.calls.at(0)->ai);
    ASSERT_FALSE(translator.calls.at(1)->ai);
    translator.release(1, QStringLiteral("จับประตูไว้"));
    // Shown once the AI's 0.45 s head start has run out.
    ASSERT_TRUE(waitUntil([this] { return shown.size() == 1; }));
    EXPECT_EQ(screen.view()->cur, QStringLiteral("จับประตูไว้"));
    EXPECT_EQ(screen.view()->prev, QStringLiteral("ก่อนหน้านี้"));

    translator.release(0, QStringLiteral("กั้นประตูไว้นะ"));
    ASSERT_TRUE(waitUntil([this] { return shown.size() == 2; }));
    EXPECT_EQ(screen.view()->cur, QStringLiteral("กั้นประตูไว้นะ"));
    // Replaced in place: the quick line never becomes the previous line.
    EXPECT_EQ(screen.view()->prev, QStringLiteral("ก่อนหน้านี้"));
    EXPECT_EQ(screen.view()->en, QStringLiteral("Hold the door"));
    // With the subtitle screen open, the text goes there and the overlay stays hidden.
    EXPECT_FALSE(overlayVisible());
    // Only the final translation is spoken and logged.
    EXPECT_EQ(synth->spoken, QStringList{QStringLiteral("กั้นประตูไว้นะ")});
    const QList<QStringList> log = logRecords();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).at(5), QStringLiteral("→ กั้นประตูไว้นะ"));

    // The line stays the current text until the screen clears itself after silence.
    EXPECT_EQ(engine->currentText(), QStringLiteral("กั้นประตูไว้นะ"));
    screen.clearSoon();
    // The clearing timer runs for about 4 s, so this wait gets a longer limit.
    ASSERT_TRUE(waitUntil([this] { return engine->currentText().isEmpty(); }, 6000));
    EXPECT_TRUE(screen.view()->cur.isEmpty());
}

// The quick answer is ready at once but held back for the head start. The AI answers after 100 ms,
// inside the 450 ms, so the quick text is dropped and shown has one entry.
TEST_F(EngineRequestsTest, AnAIAnswerWithinTheHeadStartIsShownWithoutTheQuickOne)
{
    Settings::setEngine(QStringLiteral("gemini"));
    // Gives the delay and the text of the answer for a call; an empty {} delay is zero.
    translator.autoAnswer = [](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
        if (c.ai)
            return FakeTranslator::Answer{std::chrono::milliseconds(100), QStringLiteral("ตอบไว")};
        return FakeTranslator::Answer{{}, QStringLiteral("เร็วกว่า")};
    };
    engine->requestTranslation(QStringLiteral("Quick answer"));
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    ASSERT_EQ(logRecords().size(), 1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("ตอบไว")}) << logRecords().at(0).join(QLatin1Char('|')).toStdString();
}

// The engine and quick preview settings take effect at the next request: the loop changes both
// without building a new engine.
TEST_F(EngineRequestsTest, OnlyAnAIEngineWithQuickPreviewOnStartsAQuickTask)
{
    struct Case {
        const char* engine;
        bool quickPreview;
        qsizetype quickCalls;
    };
    for (const Case& c :
        {Case{"free", true, 0}, Case{"gemini", false, 0}, Case{"gemini", true, 1}, Case{"openai", true, 1}}) {
        SCOPED_TRACE(std::string(c.engine) + (c.quickPreview ? " quick" : " no quick"));
        Settings::setEngine(QString::fromLatin1(c.engine));
        Settings::setQuickPreview(c.quickPreview);
        translator.calls.clear();
        engine->requestTranslation(QStringLiteral("Some line"));
        // Even "free" makes one such call, so the ai flag marks the main request and not who
        // answers it.
        EXPECT_EQ(translator.count(true), 1);
        EXPECT_EQ(translator.count(false), c.quickCalls);
        // Every call is answered, so that no request of this case still holds a slot in the next.
        for (qsizetype i = 0; i < translator.calls.size(); ++i)
            translator.release(i, QStringLiteral("บางบรรทัด"));
        ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    }
}

// A quick result needs at least two letters. "12:30" has none and "ก 5" has one, so both are
// passed over and the AI's text is the first one shown.
TEST_F(EngineRequestsTest, AQuickResultWithoutTwoLettersIsNotShown)
{
    Settings::setEngine(QStringLiteral("gemini"));
    engine->timeouts.headStart = std::chrono::milliseconds(50);
    for (const QString& quick : {QStringLiteral("12:30"), QStringLiteral("ก 5")}) {
        SCOPED_TRACE(quick.toStdString());
        shown.clear();
        translator.calls.clear();
        // The quick one at once; the AI one well after the 50 ms head start, so the
        // quick result is judged first and must not be shown.
        translator.autoAnswer = [quick](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
            if (!c.ai)
                return FakeTranslator::Answer{{}, quick};
            return FakeTranslator::Answer{std::chrono::milliseconds(400), QStringLiteral("นาฬิกา")};
        };
        engine->requestTranslation(QStringLiteral("Timer"));
        ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
        EXPECT_EQ(shown, QStringList{QStringLiteral("นาฬิกา")});
    }
}

// The quick text may go up after 50 ms, and the wait for the AI ends at 400 ms. The request is
// then logged as failed, yet the text on screen stays.
TEST_F(EngineRequestsTest, AnAITimeOutAfterAQuickTranslationKeepsTheQuickOneAndLogsAFailure)
{
    Settings::setEngine(QStringLiteral("openai"));
    engine->timeouts.headStart = std::chrono::milliseconds(50);
    engine->timeouts.aiWait = std::chrono::milliseconds(400);
    translator.autoAnswer = [](const FakeTranslator::Call& c) -> std::optional<FakeTranslator::Answer> {
        if (!c.ai)
            return FakeTranslator::Answer{{}, QStringLiteral("แปลเร็ว")};
        // No answer is scheduled, so the call stays open until it is released by hand below.
        return std::nullopt;
    };
    engine->requestTranslation(QStringLiteral("Slow AI"));
    ASSERT_TRUE(waitUntil([] { return logRecords().size() == 1; }));
    const QStringList record = logRecords().at(0);
    // Six fields mean that no note was added; it would be at index 6.
    ASSERT_EQ(record.size(), 6) << record.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(record.at(2), QStringLiteral("FAIL"));
    // The record holds the AI's missing result, not the quick text that was shown, so nothing
    // follows the arrow.
    EXPECT_EQ(record.at(5), QStringLiteral("→ "));
    EXPECT_EQ(engine->currentText(), QStringLiteral("แปลเร็ว"));
    EXPECT_TRUE(overlayVisible());
    EXPECT_EQ(engine->inFlight(), 0);

    // The AI's late answer is ignored.
    translator.release(0, QStringLiteral("แปลช้า"));
    // Lets a queued result be delivered, so that the checks below would catch a second text or
    // record.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList{QStringLiteral("แปลเร็ว")});
    EXPECT_EQ(logRecords().size(), 1);
}

// "..." has no letters and counts as no translation. It belongs to the newest line and nothing is
// parked, so no later result is due to replace the old text: the overlay goes and the current text
// is cleared.
TEST_F(EngineRequestsTest, AnUnusableResultForTheNewestLineHidesTheOverlay)
{
    showFirstLine();
    engine->requestTranslation(QStringLiteral("Second line"));
    translator.release(1, QStringLiteral("..."));
    ASSERT_TRUE(waitUntil([this] { return !overlayVisible(); }));
    EXPECT_EQ(engine->currentText(), QString());
    EXPECT_EQ(logRecords().size(), 2);
}

// Call 1 is the second line, and the third is still running when it fails. The text must stay,
// because the newer line may yet replace it.
TEST_F(EngineRequestsTest, AnUnusableResultForAnOlderLineLeavesTheOverlay)
{
    showFirstLine();
    engine->requestTranslation(QStringLiteral("Second line"));
    engine->requestTranslation(QStringLiteral("Third line"));
    translator.release(1, std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 1; }));
    EXPECT_TRUE(overlayVisible());
    // An overlay on its way out can still be visible, so the fade is checked as well.
    EXPECT_FALSE(overlayFadingOut());
    EXPECT_EQ(engine->currentText(), QStringLiteral("บรรทัดแรก"));
}

// The failing line is the newest one started, but a newer one is parked. The freed slot goes to
// "Fourth line", and the old text stays up while that one is translated.
TEST_F(EngineRequestsTest, AnUnusableResultWithALineParkedLeavesTheOverlay)
{
    showFirstLine();
    engine->requestTranslation(QStringLiteral("Second line"));
    engine->requestTranslation(QStringLiteral("Third line"));
    engine->requestTranslation(QStringLiteral("Fourth line"));
    ASSERT_EQ(engine->pendingText(), QStringLiteral("Fourth line"));
    translator.release(2, QStringLiteral("7")); // the newest started line
    // The fourth call proves that the failed result has been handled, so the checks below do not
    // run too early.
    ASSERT_TRUE(waitUntil([this] { return translator.calls.size() == 4; }));
    EXPECT_TRUE(overlayVisible());
    EXPECT_FALSE(overlayFadingOut());
    EXPECT_EQ(engine->currentText(), QStringLiteral("บรรทัดแรก"));
}

// Stopping does not cancel the two running calls: they finish, free their slots and are logged.
// Their texts are not shown, and the parked line is neither started nor dropped.
TEST_F(EngineRequestsTest, RequestsFinishingWhileLiveModeIsOffStartNothingAndShowNothing)
{
    engine->requestTranslation(QStringLiteral("one"));
    engine->requestTranslation(QStringLiteral("two"));
    engine->requestTranslation(QStringLiteral("three"));
    engine->stopSubtitle();
    translator.release(0, QStringLiteral("หนึ่ง"));
    translator.release(1, QStringLiteral("สอง"));
    ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    EXPECT_EQ(translator.calls.size(), 2);
    EXPECT_EQ(engine->pendingText(), QStringLiteral("three"));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(overlayVisible());
    EXPECT_EQ(logRecords().size(), 2); // logged all the same
}

// The note appears when the setting names an AI but another service answered. Every case passes
// the same reason, so the pairing decides: "gemini" answered by Google gets the note, "free"
// answered by Google does not.
TEST_F(EngineRequestsTest, TheLogNotesWhyTheChosenAIDidNotAnswer)
{
    struct Case {
        const char* engineSetting;
        const char* answeredBy;
        std::optional<QString> th;
        QString expectedTail; // the note field, empty for none
    };
    const QString reason = QStringLiteral("โควตาวันนี้หมดแล้ว");
    const QList<Case> cases{
        {"gemini", "Google", QStringLiteral("สวัสดี"), QStringLiteral("[AI ไม่ได้แปล: ") + reason + QLatin1Char(']')},
        {"openai", "Google", std::nullopt, QStringLiteral("[AI ไม่ได้แปล: ") + reason + QLatin1Char(']')},
        {"gemini", "Gemini 2.5 Flash", QStringLiteral("สวัสดี"), QString()},
        {"openai", "OpenAI gpt-4.1-mini", QStringLiteral("สวัสดี"), QString()},
        {"free", "Google", QStringLiteral("สวัสดี"), QString()},
    };
    // Without the quick call, index 0 is the one call of each request.
    Settings::setQuickPreview(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engineSetting) + " answered by " + c.answeredBy);
        // Empties the log, so that a count of one means this case's record.
        QFile::remove(SubLog::path());
        translator.calls.clear();
        Settings::setEngine(QString::fromLatin1(c.engineSetting));
        engine->requestTranslation(QStringLiteral("Hello"));
        translator.release(0, c.th, QString::fromLatin1(c.answeredBy), reason);
        ASSERT_TRUE(waitUntil([] { return logRecords().size() == 1; }));
        const QStringList r = logRecords().at(0);
        EXPECT_EQ(r.at(2), c.th ? QStringLiteral("ok") : QStringLiteral("FAIL"));
        EXPECT_EQ(r.at(3), QString::fromLatin1(c.answeredBy));
        // A record without a note is shorter, so a missing field is compared as an empty one.
        EXPECT_EQ(r.size() > 6 ? r.at(6) : QString(), c.expectedTail) << r.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(waitUntil([this] { return engine->inFlight() == 0; }));
    }
}

} // namespace
