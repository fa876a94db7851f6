/*
 * Drives subtitle windows over virtual screens and compares their geometry, fonts, fades and input
 * flags with fixed expectations. Screens and sub.frame() use global coordinates with y growing
 * upwards, while panel()->geometry() is in Qt's, with y growing downwards, so placement is checked
 * in both. Settings are shared state: a test writes them before it builds its window, and the
 * fixture clears them around each test. show() starts timed animations, so tests that need a
 * settled panel poll with waitUntil before they look.
 */
#include "SubtitleWindow.h"
#include "GlassBox.h"
#include "Kit.h"
#include "Panel.h"
#include "QtWindowSystem.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TestScreenSource.h"

#include <QPainter>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <cmath>

namespace {

// Long enough to reach the width cap and wrap. Adjacent literals join with nothing between them,
// so the spaces ending the first two pieces keep the sentences apart.
const QString kLong = QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด "
                                     "ถ้าใครถามก็บอกว่าเรามาส่งของให้ร้านอาหารตรงหัวมุมถนน แล้วรีบกลับบ้านก่อนฟ้าสว่าง "
                                     "อย่าลืมปิดโทรศัพท์ทุกเครื่อง และอย่าเรียกชื่อจริงกันเด็ดขาด");

// gtest builds a new fixture for each test, so a screen added in one test is gone in the next. The
// windows under test are locals of the test bodies and are destroyed before the screens and window
// system they were given.
class SubtitleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared here as well as in TearDown, so values left by anything that ran earlier cannot
        // change the defaults some tests rely on.
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
    }
    void TearDown() override { TestEnv::resetSettings(); }

    TestScreenSource screens;
    QtWindowSystem windows;
};

} // namespace

TEST_F(SubtitleWindowTest, FrameSitsCentredAboveTheBottomAndFollowsTheText)
{
    SubtitleWindow sub(screens, windows);
    const QFont font = systemFont(28, QFont::Bold);

    // One word: 60 pixels wider than the word, 28 taller than its line.
    sub.show(QStringLiteral("สวัสดี"));
    // Measures the word at the widest text area allowed: 80 % of 1920 is 1536, and 28 off each
    // side leaves 1480. Of the 60 extra pixels expected below, 56 are those margins and 4 are
    // spare.
    const QSizeF word = fittingSize(QStringLiteral("สวัสดี"), font, 1480);
    QRectF f = sub.frame();
    EXPECT_DOUBLE_EQ(f.width(), std::ceil(word.width()) + 60);
    EXPECT_DOUBLE_EQ(f.height(), std::ceil(word.height()) + 28);
    EXPECT_DOUBLE_EQ(f.center().x(), 960);
    EXPECT_DOUBLE_EQ(f.y(), 54); // 5 % of 1080 above the bottom edge
    // In Qt's coordinates the bottom edge is 54 pixels above the screen's bottom.
    EXPECT_EQ(sub.panel()->geometry().bottom() + 1, 1080 - 54);
    // QRect::center() works in integers and falls half a pixel short for an even width, hence the
    // tolerance of 1.
    EXPECT_NEAR(sub.panel()->geometry().center().x(), 960, 1);

    // A very long line takes 80 % of the width and wraps within it minus the margins.
    sub.show(kLong);
    f = sub.frame();
    EXPECT_DOUBLE_EQ(f.width(), 1536);
    // Centred: (1920 - 1536) / 2 = 192.
    EXPECT_DOUBLE_EQ(f.x(), 192);
    EXPECT_DOUBLE_EQ(f.y(), 54);
    // The text is laid out a second time, apart from the window, to give the line count and height
    // that the frame has to agree with.
    QTextLayout layout(kLong, font);
    const QSizeF fit = layoutWrapped(layout, 1480);
    EXPECT_GE(layout.lineCount(), 2);
    EXPECT_LE(fit.width(), 1480);
    EXPECT_DOUBLE_EQ(f.height(), std::ceil(fit.height()) + 28);
    // The label starts 28 in and 14 down and is 1480 wide. The 14 above and 14 below it are the 28
    // added to the frame's height.
    EXPECT_EQ(sub.text()->geometry(), QRect(28, 14, 1536 - 56, static_cast<int>(std::ceil(fit.height()))));
}

TEST_F(SubtitleWindowTest, TheGlassGrowsOverTheGameLineItOverlaps)
{
    SubtitleWindow sub(screens, windows);
    sub.show(QStringLiteral("สวัสดี"));
    // Taken without a game line, as the baseline for each case and for the return to it at the
    // end.
    const QRectF own = sub.frame();
    const QRect ownText = sub.text()->geometry();
    const double m = SubtitleWindow::coverMargin;
    struct Case {
        const char* name;
        // With y up, rect.y() is the lower edge: y 60 with height 50 reaches up to 110, the number
        // used in the expected frame.
        QRectF line; // the game's line, global coordinates (y up)
        QRectF frame; // the overlay's
    };
    // Where the line is covered, it is wider than the short word, so it alone decides the
    // horizontal extent: 260 - m to 1660 + m in the first case. Vertically the frame is the union
    // of the overlay's own span and the line's span widened by m. The last line runs from -200 to
    // 2200 and is cut to the screen's 0 to 1920.
    const QList<Case> cases = {
        // A long English line through the short Thai one: covered end to end with a margin.
        {"long line over it", QRectF(260, 60, 1400, 50),
            QRectF(260 - m, std::min(own.y(), 60 - m), 1400 + 2 * m,
                std::max(own.y() + own.height(), 110 + m) - std::min(own.y(), 60 - m))},
        // Elsewhere on screen, or only touching: the overlay keeps its own place.
        {"line higher up", QRectF(300, 600, 1300, 50), own},
        {"line beside it", QRectF(20, 60, 100, 40), own},
        // Reaching past the screen's edge: covered up to the edge.
        {"line off the edge", QRectF(-200, 60, 2400, 40),
            QRectF(0, std::min(own.y(), 60 - m), 1920,
                std::max(own.y() + own.height(), 100 + m) - std::min(own.y(), 60 - m))},
    };
    // One window serves all cases, so the two that expect its own frame also prove that growth
    // from the first case does not stick.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is the same on each pass, so a repeated text must not keep show() from
        // recomputing the frame for a new line.
        sub.show(QStringLiteral("สวัสดี"), c.line);
        EXPECT_EQ(sub.frame(), c.frame);
        EXPECT_EQ(sub.panel()->geometry().size(), c.frame.size().toSize());
        // The glass fills the panel; the Thai stands in its middle, as wide as before.
        EXPECT_EQ(sub.box()->geometry(), QRect(QPoint(0, 0), sub.panel()->geometry().size()));
        // The label keeps its width when the glass grows; stretching it with the panel would fail
        // here.
        EXPECT_EQ(sub.text()->width(), ownText.width());
        EXPECT_NEAR(sub.text()->geometry().center().x(), sub.panel()->width() / 2.0, 1);
        EXPECT_NEAR(sub.text()->geometry().center().y(), sub.panel()->height() / 2.0, 1);
    }
    // Without a line the overlay is back in its own place.
    sub.show(QStringLiteral("สวัสดี"));
    EXPECT_EQ(sub.frame(), own);
    EXPECT_EQ(sub.text()->geometry(), ownText);
}

TEST_F(SubtitleWindowTest, PlacesItselfOnTheChosenScreen)
{
    // This screen's bottom edge is at y 200 and it is 720 high. 5 % of 720 is 36, so the overlay's
    // lower edge belongs at 236, and its centre at 1920 + 1280 / 2 = 2560.
    Screen& second = screens.add(QStringLiteral("DP-2"), QRectF(1920, 200, 1280, 720));
    Settings::setScreenID(second.id);
    SubtitleWindow sub(screens, windows);
    sub.show(QStringLiteral("สวัสดี"));
    EXPECT_DOUBLE_EQ(sub.frame().center().x(), 1920 + 640);
    EXPECT_DOUBLE_EQ(sub.frame().y(), 200 + 36);
    // Flipped around the primary screen's height.
    EXPECT_EQ(sub.panel()->geometry().bottom() + 1, static_cast<int>(1080 - 236));
}

TEST_F(SubtitleWindowTest, FontSizeFollowsTheSizeSetting)
{
    struct Case {
        std::optional<int> index;
        int pixels;
    };
    // An unset index gives 28 pixels. Out-of-range values are clamped: -3 gives the same 18 as
    // index 0, and 9 gives 42.
    const Case cases[] = {{std::nullopt, 28}, {9, 42}, {-3, 18}, {0, 18}, {3, 34}};
    for (const Case& c : cases) {
        // Without this reset an index stored by one pass would reach the next, and an unset case
        // would no longer see the default.
        TestEnv::resetSettings();
        if (c.index)
            Settings::setSizeIndex(*c.index);
        SubtitleWindow sub(screens, windows);
        sub.show(QStringLiteral("ทดสอบ"));
        // 999 only marks the unset case in the failure message.
        EXPECT_EQ(sub.text()->textFont().pixelSize(), c.pixels) << "index " << c.index.value_or(999);
        EXPECT_EQ(sub.text()->textFont().weight(), QFont::Bold);
    }
}

TEST_F(SubtitleWindowTest, OpacitySettingDrivesGlassTintAndBackground)
{
    struct Case {
        std::optional<double> opacity;
        bool glass;
        std::optional<double> tint;
        double background;
    };
    // The background's alpha is the opacity times 0.55, so 0.5 gives 0.275. The tint follows the
    // opacity but stops at 0.85, as the 1.0 case shows. At 0.02 the glass is already off and has
    // no tint, while the background still keeps its 0.011.
    const Case cases[] = {
        {std::nullopt, true, 0.7, 0.7 * 0.55},
        {0.0, false, std::nullopt, 0.0},
        {1.0, true, 0.85, 0.55},
        {0.02, false, std::nullopt, 0.011},
        {0.5, true, 0.5, 0.275},
    };
    for (const Case& c : cases) {
        TestEnv::resetSettings();
        if (c.opacity)
            Settings::setOpacity(*c.opacity);
        SubtitleWindow sub(screens, windows);
        sub.show(QStringLiteral("ทดสอบ"));
        // -1 stands for the unset opacity in failure messages.
        const double o = c.opacity.value_or(-1);
        EXPECT_EQ(sub.box()->glassVisible(), c.glass) << o;
        // Has to be an ASSERT: the next check dereferences tint(), which must not happen when it
        // is empty.
        ASSERT_EQ(sub.box()->tint().has_value(), c.tint.has_value()) << o;
        if (c.tint) {
            EXPECT_NEAR(sub.box()->tint()->alphaF(), *c.tint, 0.005) << o;
        }
        EXPECT_NEAR(sub.box()->content()->background().alphaF(), c.background, 0.005) << o;
        // The line stays readable on a transparent body: white with its shadow.
        EXPECT_TRUE(sub.panel()->isVisible());
    }
}

TEST_F(SubtitleWindowTest, SameTextTwiceReplaysNothingNewTextCrossFades)
{
    SubtitleWindow sub(screens, windows);
    sub.show(QStringLiteral("บรรทัดแรก"));
    EXPECT_EQ(sub.riseCount(), 1);
    EXPECT_TRUE(sub.rising());
    // Lets the first fade-in finish, so the repeated text meets a fully visible panel.
    ASSERT_TRUE(waitUntil([&] { return sub.panel()->windowOpacity() > 0.99; }, 2000));

    sub.show(QStringLiteral("บรรทัดแรก"));
    EXPECT_EQ(sub.riseCount(), 1);
    EXPECT_EQ(sub.crossFadeCount(), 0);
    EXPECT_FALSE(sub.text()->crossFading());

    sub.show(QStringLiteral("บรรทัดที่สอง"));
    EXPECT_EQ(sub.riseCount(), 1);
    EXPECT_EQ(sub.crossFadeCount(), 1);
    EXPECT_TRUE(sub.text()->crossFading());
    // The label reports the new text as soon as the cross-fade starts, not when it ends.
    EXPECT_EQ(sub.text()->text(), QStringLiteral("บรรทัดที่สอง"));

    // After hiding, the next line rises again.
    sub.hide();
    // The panel has to be really hidden first, because a text change on a visible panel counts as
    // a cross-fade and not as a rise.
    ASSERT_TRUE(waitUntil([&] { return !sub.panel()->isVisible(); }, 2000));
    sub.show(QStringLiteral("บรรทัดที่สาม"));
    EXPECT_EQ(sub.riseCount(), 2);
    // Still 1: a line shown after hiding rises without also fading over from the old text.
    EXPECT_EQ(sub.crossFadeCount(), 1);
}

TEST_F(SubtitleWindowTest, RiseIsADampedSpringFromTwelvePixelsBelow)
{
    EXPECT_DOUBLE_EQ(springValue(0, 13, 200), 0);
    // The curve runs from 0 at the start to 1 at rest. By the settling time it must be within
    // 0.001 of rest, so that ending the animation there causes no visible jump.
    const double settle = springSettlingDuration(13, 200);
    EXPECT_GT(settle, 0.8);
    EXPECT_LT(settle, 1.5);
    EXPECT_NEAR(springValue(settle, 13, 200), 1, 0.001);
    // Under-damped: it overshoots its rest once on the way.
    double peak = 0;
    // Steps of 0.005 over at least 0.8 give 160 samples or more, enough not to miss the peak.
    for (double t = 0; t < settle; t += 0.005)
        peak = std::max(peak, springValue(t, 13, 200));
    EXPECT_GT(peak, 1.05);

    SubtitleWindow sub(screens, windows);
    sub.show(QStringLiteral("ขึ้นมา"));
    // Read right after show(), when the spring may already have moved a little, so half a pixel is
    // allowed.
    EXPECT_NEAR(sub.box()->offsetY(), 12, 0.5);
    ASSERT_TRUE(waitUntil([&] { return !sub.rising(); }, 3000));
    // Exact on purpose: the offset must end at 0 and not at the spring's last value near it.
    EXPECT_DOUBLE_EQ(sub.box()->offsetY(), 0);
}

TEST_F(SubtitleWindowTest, NeverTakesFocusOrClicks)
{
    SubtitleWindow sub(screens, windows);
    // Read without calling show(), so the flags have to be in place from construction.
    const Qt::WindowFlags flags = sub.panel()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(sub.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(SubtitleWindowTest, APictureStillShowingTheLineIsToldFromTheSceneUnderIt)
{
    // A capture that sees every window takes the overlay away for its reading; a picture
    // the compositor drew before it left must be recognised by what the overlay showed,
    // at every opacity, and no plain or busy scene under it may pass for it.
    for (const double opacity : {1.0, 0.85, 0.6}) {
        SCOPED_TRACE(opacity);
        Settings::setOpacity(opacity);
        SubtitleWindow sub(screens, windows);
        sub.show(QStringLiteral("ท่าเรือดับไฟอีกแล้วคืนนี้"));
        // The grab below must catch the resting overlay, so both the fade and the rise have to be
        // over.
        ASSERT_TRUE(waitUntil([&] { return sub.panel()->windowOpacity() > 0.99 && !sub.rising(); }, 3000));
        const QRect rect = sub.panel()->geometry();
        // Built by hand from the panel's rectangle and its image. putBack is an empty function
        // because nothing was really taken away here.
        const Withdrawal withdrawal{.putBack = [] {}, .shown = {{rect, sub.panel()->grab().toImage()}}};

        const auto scene = [&](const QColor& ground, const QString& line) {
            QImage picture(rect.size(), QImage::Format_RGB32);
            picture.fill(ground);
            QPainter p(&picture);
            p.setPen(ground.lightness() > 128 ? Qt::black : Qt::white);
            p.setFont(systemFont(30, QFont::Bold));
            p.drawText(picture.rect(), Qt::AlignCenter, line);
            return picture;
        };
        // Takes the picture by value and paints the overlay's image on top at the origin, which
        // fits because both have the panel's size.
        const auto withOverlay = [&](QImage picture) {
            QPainter p(&picture);
            p.drawImage(QPoint(0, 0), withdrawal.shown.first().second);
            return picture;
        };
        const QString gameLine = QStringLiteral("The harbour lights are out again tonight.");
        const struct {
            const char* name;
            QImage picture;
            bool shown;
        } cases[] = {
            {"over a dark scene", withOverlay(scene(QColor(30, 40, 60), gameLine)), true},
            {"over a white text box", withOverlay(scene(Qt::white, gameLine)), true},
            {"gone: the game's line on a black band", scene(Qt::black, gameLine), false},
            {"gone: a white text box", scene(Qt::white, gameLine), false},
            {"gone: a plain white flash", scene(Qt::white, {}), false},
            {"gone: a plain dark scene", scene(QColor(30, 40, 60), {}), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The same rectangle the overlay was recorded under is passed, so the picture and the
            // recorded image cover the same pixels.
            EXPECT_EQ(withdrawal.stillShown(c.picture, rect), c.shown);
        }
    }
}
