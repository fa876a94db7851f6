// The setting actions with their previews, speech switching, and how a failed screen
// capture is explained to the user.
#include "Coro.h"
#include "EngineFixture.h"
#include "MessageCapture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

namespace {

// Calls the engine's setting actions directly and checks three results of each: the stored
// setting, the preview in the overlay and the number of state changes reported. The capture tests
// make the virtual screen fail and vary captureAllowed, which decides between a logged warning and
// an alert to the user. Ticks are run by hand to their end, so the counts can be read straight
// after.
class EngineActionsTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine->onStateChange = [this] { ++stateChanges; };
    }
    void TearDown() override
    {
        // An alert is a top-level widget that nothing here closes, so it would still be found by
        // the next test. topLevelWidgets() returns a list of its own, so deleting does not disturb
        // the loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        }
        EngineFixture::TearDown();
    }

    QString overlayText() const { return engine->subtitle().text()->text(); }

    int stateChanges = 0;
};

// With nothing stored, the first step lands on index 3, size 34. A stored 0 steps to 1, size 22,
// and a stored 4 is the last index, so it wraps to 0, size 18.
TEST_F(EngineActionsTest, StepSizeStartsAtThirtyFourAndWraps)
{
    struct Case {
        std::optional<int> stored;
        int expected;
        QString preview;
    };
    for (const Case& c : {Case{std::nullopt, 3, QStringLiteral("ขนาดตัวอักษร 34")},
             Case{0, 1, QStringLiteral("ขนาดตัวอักษร 22")}, Case{4, 0, QStringLiteral("ขนาดตัวอักษร 18")}}) {
        SCOPED_TRACE(c.expected);
        // Removing the key is not the same as storing 0: the two cases end at 3 and at 1.
        if (c.stored)
            Settings::setSizeIndex(*c.stored);
        else
            Settings::remove(QStringLiteral("size"));
        const int before = stateChanges;
        engine->stepSize();
        EXPECT_EQ(Settings::sizeIndex(), c.expected);
        EXPECT_EQ(overlayText(), c.preview);
        EXPECT_TRUE(overlayVisible());
        // Exactly one report for each step.
        EXPECT_EQ(stateChanges, before + 1);
    }
}

TEST_F(EngineActionsTest, StepSizeStepsFromASizeEditedByHandWhileRunning)
{
    Settings::setSizeIndex(1);
    Settings::setLang(QStringLiteral("en"));
    ASSERT_EQ(Settings::sizeIndex(), 1);
    // Writes out what is pending, so that the edit below replaces a finished file.
    Settings::sync();
    // Another program (an editor) rewrites the file; the store is not told.
    QFile file(Settings::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nlang=ja\nsize=3\n# edited by hand\n");
    file.close();

    // The file says 3 while the store last held 1, so a step from the edited value gives 4, and
    // one from the old value would give 2.
    engine->stepSize();
    EXPECT_EQ(Settings::sizeIndex(), 4);
    EXPECT_EQ(overlayText(), QStringLiteral("ขนาดตัวอักษร 42"));
    // What was stored went in beside the edit, not over it with the old values.
    Settings::setSpeak(true);
    // Forces the write before the file is read back: the edited lang, the stepped size and the new
    // speak value must all be in it.
    Settings::sync();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("lang=ja")) << text.toStdString();
    EXPECT_TRUE(text.contains("size=4")) << text.toStdString();
    EXPECT_TRUE(text.contains("speak=true")) << text.toStdString();
}

TEST_F(EngineActionsTest, APreviewFadesAfterItsTime)
{
    QElapsedTimer shownFor;
    // Started before the preview is shown, so the measured time can only be longer than the time
    // on screen, and the lower limit holds.
    shownFor.start();
    engine->stepSize();
    ASSERT_TRUE(overlayVisible());
    EXPECT_TRUE(waitUntil([this] { return !overlayVisible(); }, 4000));
    // 1.2 s on screen, then the fade: never gone early (a slow machine may take longer).
    EXPECT_GE(shownFor.elapsed(), 1200);
}

// "ko" is the end of the table and wraps to "auto". A code that is not in the table goes on to
// "en", just as "auto" does.
TEST_F(EngineActionsTest, CycleLangStepsThroughTheTableAndPreviews)
{
    struct Case {
        const char* from;
        const char* to;
        QString preview;
    };
    for (const Case& c : {Case{"ko", "auto", QStringLiteral("ภาษาในเกม: อัตโนมัติ")},
             Case{"auto", "en", QStringLiteral("ภาษาในเกม: อังกฤษ")},
             Case{"xx", "en", QStringLiteral("ภาษาในเกม: อังกฤษ")}}) {
        SCOPED_TRACE(c.from);
        Settings::setLang(QString::fromLatin1(c.from));
        engine->cycleLang();
        EXPECT_EQ(Settings::lang(), QString::fromLatin1(c.to));
        EXPECT_EQ(overlayText(), c.preview);
        EXPECT_TRUE(overlayVisible());
    }
}

TEST_F(EngineActionsTest, SetContentPreviewsOnlyWhileLiveModeIsOff)
{
    // In live mode the choice is stored and reported, but no preview takes the overlay.
    engine->subtitleOn = true;
    engine->setContent(QStringLiteral("anime"));
    EXPECT_EQ(Settings::content(), QStringLiteral("anime"));
    EXPECT_FALSE(overlayVisible());
    EXPECT_EQ(stateChanges, 1);

    engine->subtitleOn = false;
    engine->setContent(QStringLiteral("general"));
    EXPECT_EQ(overlayText(), QStringLiteral("ประเภท: YouTube / ทั่วไป"));
    EXPECT_TRUE(overlayVisible());
    // An id without a label of its own is previewed as it stands.
    engine->setContent(QStringLiteral("podcast"));
    EXPECT_EQ(overlayText(), QStringLiteral("ประเภท: podcast"));
}

TEST_F(EngineActionsTest, TurningSpeechOffSilencesItAtOnce)
{
    Settings::setSpeak(true);
    speaker->say(QStringLiteral("กำลังพูดอยู่"));
    // Taken after say(), so a stop made while starting to speak is not counted as the one from the
    // toggle.
    const int stopsBefore = synth->stops;
    engine->toggleSpeak();
    EXPECT_FALSE(Settings::speak());
    EXPECT_GT(synth->stops, stopsBefore);
    EXPECT_FALSE(synth->isSpeaking());
    EXPECT_EQ(stateChanges, 1);

    // Switching speech on must not stop the voice, so the count has to stay the same.
    const int stopsOff = synth->stops;
    engine->toggleSpeak();
    EXPECT_TRUE(Settings::speak());
    EXPECT_EQ(synth->stops, stopsOff);
    EXPECT_EQ(stateChanges, 2);
}

TEST_F(EngineActionsTest, ACaptureFailureWhileCaptureWorksShowsNoAlert)
{
    int alerts = 0;
    QObject::connect(engine.get(), &Engine::permissionAlert, [&] { ++alerts; });
    // Capture is allowed, so the failed grab counts as a passing fault: live mode stays on and the
    // tick is not counted as an empty read.
    engine->captureAllowed = [] { return true; };
    screens.setGrabFails(true);
    engine->subtitleOn = true;
    // Set up before the first tick, because only the first of the three failures leaves a warning.
    MessageCapture warnings(QStringLiteral("sabrevane.capture"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(runCoroVoid(engine->subtitleTick()));
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(engine->subtitleOn);
    EXPECT_FALSE(engine->warnedPermission());
    EXPECT_EQ(engine->emptyReads(), 0);
    // The failure leaves one trace with its reason, not one per tick.
    ASSERT_EQ(warnings.lines().size(), 1) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.lines().first().contains(QStringLiteral("could not capture")));
}

TEST_F(EngineActionsTest, WithoutCaptureTheAlertComesOnceAndEveryModeStops)
{
    int alerts = 0;
    QObject::connect(engine.get(), &Engine::permissionAlert, [&] { ++alerts; });
    // Capture is refused, so the first failed grab switches live mode off and raises the alert.
    engine->captureAllowed = [] { return false; };
    screens.setGrabFails(true);
    engine->startSubtitle();
    ASSERT_TRUE(runCoroVoid(engine->subtitleTick()));
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(engine->subtitleOn);
    EXPECT_TRUE(engine->warnedPermission());
    // The box is open without holding up the tick, so it is looked up among the top-level widgets;
    // TearDown() deletes it.
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w))
            box = b;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("ต้องอนุญาตให้อ่านหน้าจอก่อน"));

    // Later failures in the same run stay silent.
    engine->startSubtitle();
    ASSERT_TRUE(runCoroVoid(engine->subtitleTick()));
    engine->permissionProblem();
    EXPECT_EQ(alerts, 1);
    engine->stopSubtitle();
}

} // namespace
