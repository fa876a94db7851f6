/*
 * Tests the window that shows the current translation, the line before it and the source text.
 * Each test opens a screen on a virtual 1920 × 1080 display and acts on it through keys, mouse
 * events or direct calls. Results are read from the view's texts, the window's state and the
 * stored settings, which keys and methods share. Idle time comes from a manual clock, while
 * timers, fades and full-screen changes run in real time and are waited for. The screen must be
 * open before input is sent to its native window.
 */
#include "SubtitleScreen.h"
#include "Clock.h"
#include "GlassBox.h"
#include "PillButton.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TestScreenSource.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "WaitUntil.h"

namespace {

class SubtitleScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
        screen = std::make_unique<SubtitleScreen>(screens, clock);
        // Both callbacks are set before open(), which already calls them.
        screen->fadeOverlay = [this] { ++overlayFades; };
        screen->onStateChange = [this] { ++stateChanges; };
    }
    void TearDown() override
    {
        // Destroyed before the settings are reset, so that nothing it stores on its way out is
        // left for the next test.
        screen.reset();
        TestEnv::resetSettings();
    }

    // Sends a key to the native window. When a key is given the text is not used; without one, the
    // text's first character serves as the key code, so it must not be empty.
    void key(const QString& text, Qt::Key k = Qt::Key_unknown)
    {
        QTest::keyClick(screen->windowHandle(), k == Qt::Key_unknown ? Qt::Key(text.at(0).unicode()) : k, {}, 0);
    }

    // The display and the clock are declared before the screen built from them, so they are
    // destroyed after it.
    TestScreenSource screens;
    ManualClock clock;
    std::unique_ptr<SubtitleScreen> screen;
    int overlayFades = 0;
    int stateChanges = 0;
};

} // namespace

TEST_F(SubtitleScreenTest, OpensWithThePlaceholderCentredOnTheScreen)
{
    EXPECT_FALSE(screen->isOpen());
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("จอซับ · Sabrevane"));
    EXPECT_EQ(screen->size(), QSize(960, 260));
    EXPECT_EQ(screen->minimumSize(), QSize(360, 140));
    screen->open();
    EXPECT_TRUE(screen->isOpen());
    EXPECT_EQ(screen->view()->cur, QStringLiteral("ซับไทยจะขึ้นที่นี่"));
    EXPECT_EQ(screen->view()->en, QStringLiteral("ลากย้าย ย่อขยาย หรือกดเต็มจอได้ · ย้ายไปจออื่นได้"));
    EXPECT_EQ(overlayFades, 1);
    EXPECT_EQ(stateChanges, 1);
    // The window with its frame sits in the middle of the screen.
    EXPECT_NEAR(screen->frameGeometry().center().x(), 960, 2);
    EXPECT_NEAR(screen->frameGeometry().center().y(), 540, 2);
    EXPECT_TRUE(screen->keptOnTop()); // on top unless the user said otherwise
    EXPECT_EQ(screen->buttons().size(), 6);
    EXPECT_TRUE(screen->pinBtn()->isOn());
    EXPECT_FALSE(screen->enBtn()->isOn());
    EXPECT_EQ(screen->buttons()[1]->toolTip(), QStringLiteral("ตัวใหญ่ขึ้น (+)"));

    // Closing reports the change once the close has gone through.
    screen->closeIt();
    EXPECT_FALSE(screen->isOpen());
    ASSERT_TRUE(waitUntil([&] { return stateChanges == 2; }));
}

TEST_F(SubtitleScreenTest, PlusAndMinusStepTheScaleWithinBounds)
{
    screen->open();
    // Six steps of 0.1 from the default 1.0 come to 1.6.
    for (int i = 0; i < 6; ++i)
        key(QStringLiteral("+"), Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(Settings::subScale(), 1.6);

    TestEnv::resetSettings();
    // The reset came while the window was open, so 0.9 shows that a step starts from the stored
    // value and not from a copy in the screen.
    key(QStringLiteral("-"), Qt::Key_Minus);
    EXPECT_NEAR(Settings::subScale(), 0.9, 1e-9);
    // Ten more steps from 0.9 would pass below zero; the scale stops at 0.4.
    for (int i = 0; i < 10; ++i)
        key(QStringLiteral("-"), Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(Settings::subScale(), 0.4);
    // "=" is "+" without Shift; the buttons do the same as the keys.
    key(QStringLiteral("="), Qt::Key_Equal);
    EXPECT_NEAR(Settings::subScale(), 0.5, 1e-9);
    screen->smaller();
    EXPECT_NEAR(Settings::subScale(), 0.4, 1e-9);
}

// The last argument of show() tells whether the text replaces the current line. With false the old
// line moves up to prev; with true cur is swapped and prev stays, so the quick version leaves no
// trace.
TEST_F(SubtitleScreenTest, ReplaceKeepsThePreviousLine)
{
    screen->open();
    screen->show(QStringLiteral("หนึ่ง"), QStringLiteral("one"), false);
    // The placeholder never becomes the previous line.
    EXPECT_TRUE(screen->view()->prev.isEmpty());
    screen->show(QStringLiteral("สอง (ด่วน)"), QStringLiteral("two"), false);
    EXPECT_EQ(screen->view()->prev, QStringLiteral("หนึ่ง"));
    screen->show(QStringLiteral("สอง"), QStringLiteral("two"), true);
    EXPECT_EQ(screen->view()->prev, QStringLiteral("หนึ่ง"));
    EXPECT_EQ(screen->view()->cur, QStringLiteral("สอง"));
    // The same line again does not push itself up.
    screen->show(QStringLiteral("สอง"), QStringLiteral("two"), false);
    EXPECT_EQ(screen->view()->prev, QStringLiteral("หนึ่ง"));
}

TEST_F(SubtitleScreenTest, ClearSoonRestartsItsWait)
{
    screen->open();
    screen->show(QStringLiteral("หนึ่ง"), QStringLiteral("one"), false);
    screen->clearSoon();
    EXPECT_TRUE(screen->clearTimer()->isActive());
    // Lets part of the wait pass, so that a remaining time above 3900 ms proves a restart.
    ASSERT_TRUE(waitUntil([this] { return screen->clearTimer()->remainingTime() < 3700; }, 3000));
    screen->clearSoon();
    EXPECT_GT(screen->clearTimer()->remainingTime(), 3900);
    // A translation shown meanwhile cancels the clearing.
    screen->show(QStringLiteral("สอง"), QStringLiteral("two"), false);
    EXPECT_FALSE(screen->clearTimer()->isActive());
    screen->clearSoon();
    // The limit is about twice the timer's 4 s, which leaves room for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return screen->view()->cur.isEmpty(); }, 8000));
    EXPECT_TRUE(screen->view()->prev.isEmpty());
    EXPECT_TRUE(screen->view()->en.isEmpty());
}

TEST_F(SubtitleScreenTest, DoubleClickTogglesFullScreenAndEscapeLeavesIt)
{
    screen->open();
    QWindow* w = screen->windowHandle();
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(100, 100));
    // The window system may carry out the change after the event returns, so each switch is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return screen->isFullScreen(); }));
    // Full screen needs no keep-on-top.
    EXPECT_FALSE(screen->keptOnTop());
    key(QString(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !screen->isFullScreen(); }));
    EXPECT_TRUE(screen->keptOnTop());
    // Outside full screen Escape only shows the controls.
    key(QString(), Qt::Key_Escape);
    EXPECT_FALSE(screen->isFullScreen());
    key(QStringLiteral("f"), Qt::Key_F);
    ASSERT_TRUE(waitUntil([&] { return screen->isFullScreen(); }));
    key(QStringLiteral("f"), Qt::Key_F);
    ASSERT_TRUE(waitUntil([&] { return !screen->isFullScreen(); }));
}

TEST_F(SubtitleScreenTest, TogglesFollowTheSettings)
{
    screen->open();
    key(QStringLiteral("e"), Qt::Key_E);
    EXPECT_TRUE(Settings::subShowEN());
    EXPECT_TRUE(screen->enBtn()->isOn());
    key(QStringLiteral("p"), Qt::Key_P);
    EXPECT_FALSE(Settings::subOnTop());
    EXPECT_FALSE(screen->pinBtn()->isOn());
    EXPECT_FALSE(screen->keptOnTop());
    EXPECT_TRUE(screen->isVisible()); // changing the level never hides the window
    // The method undoes what the key did, as both work on the same setting.
    screen->togglePin();
    EXPECT_TRUE(screen->keptOnTop());
}

// At 2.0 s without activity the controls stay, at 2.3 s the fade starts. The test calls idle()
// itself after moving the clock, so the threshold is checked without real waiting.
TEST_F(SubtitleScreenTest, ControlsFadeWhenIdleAndComeBackOnActivity)
{
    screen->open();
    // The controls must be fully shown first, or a fade-in still running could upset the exact
    // comparison below.
    ASSERT_TRUE(waitUntil([&] { return screen->controlsAlpha() == 1.0; }));
    clock.advance(2.0);
    screen->idle();
    EXPECT_EQ(screen->controlsAlpha(), 1.0);
    clock.advance(0.3);
    screen->idle();
    ASSERT_TRUE(waitUntil([&] { return screen->controlsAlpha() == 0.0; }));
    QTest::mouseMove(screen->windowHandle(), QPoint(50, 50));
    ASSERT_TRUE(waitUntil([&] { return screen->controlsAlpha() == 1.0; }));
}

TEST_F(SubtitleScreenTest, FontFitFillsTheWindowAndStopsAtTheFloor)
{
    screen->open();
    screen->view()->cur = QStringLiteral("เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด");
    screen->view()->prev = QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง");
    // The caps are 0.42 of the height, 109.2, and 0.055 of the width, 52.8, so the width's cap is
    // the tighter one here. The text block may fill 0.9 of the height, 234.
    const double s = screen->view()->fitSize(960, 260);
    EXPECT_GT(s, 14);
    EXPECT_LE(s, 0.42 * 260);
    EXPECT_LE(screen->view()->blockHeight(s, 960), 0.9 * 260);
    // Just above the fit the block no longer fits (unless the size hit its cap).
    if (s < 0.055 * 960 - 0.5) {
        EXPECT_GT(screen->view()->blockHeight(s + 1.5, 960), 0.9 * 260);
    }

    QString huge;
    for (int i = 0; i < 40; ++i)
        huge += QStringLiteral("เที่ยงคืนเราบุกธนาคาร ");
    screen->view()->cur = huge;
    // Forty copies do not fit the smallest window even at 14, so the floor is returned although
    // the text is too tall.
    EXPECT_DOUBLE_EQ(screen->view()->fitSize(360, 140), 14);
}

TEST_F(SubtitleScreenTest, RemembersItsFrame)
{
    screen->open();
    screen->setGeometry(100, 120, 800, 300);
    // The frame is stored some time after the change, so the test waits for it before closing.
    ASSERT_TRUE(waitUntil([&] { return Settings::value(QStringLiteral("SubScreenFrame")).isValid(); }));
    screen->closeIt();
    // This second screen is not opened: its constructor already restores the stored frame.
    SubtitleScreen again(screens, clock);
    EXPECT_EQ(again.geometry(), QRect(100, 120, 800, 300));
}
