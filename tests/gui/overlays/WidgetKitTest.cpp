/*
 * Exercises the small widgets and helpers that the overlay windows are built from: panels and
 * their fades, symbols, buttons, cards, activity bars, the glass box and Thai line wrapping. Each
 * test builds its widgets directly, sends them synthetic input or state changes, and reads the
 * result back through their accessors. Fades and animations run on the event loop, so tests wait
 * with waitUntil for a state and not for a fixed time. Panels are held in unique_ptr where
 * makePanel creates them.
 */
#include "ActivityBars.h"
#include "GlassBox.h"
#include "GlowBorder.h"
#include "IslandRoot.h"
#include "Kit.h"
#include "ModeCard.h"
#include "Panel.h"
#include "PillButton.h"
#include "QtWindowSystem.h"
#include "QuickButton.h"

#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <QPropertyAnimation>

namespace {

class WidgetKit : public ::testing::Test {
protected:
    QtWindowSystem windows;
};

// Reads the fade animation stored as a dynamic property on the panel. A missing property yields a
// null pointer, which counts as Stopped. The name must therefore match the one the fades store
// under, or each wait for Stopped would end at once.
QAbstractAnimation::State fadeState(QWidget* panel)
{
    auto* anim = panel->property("sabrevaneFade").value<QPropertyAnimation*>();
    return anim ? anim->state() : QAbstractAnimation::Stopped;
}

} // namespace

TEST_F(WidgetKit, FadeOutThenFadeInWithinTheFadeKeepsThePanelVisible)
{
    std::unique_ptr<Panel> panel(makePanel(windows, QRect(100, 100, 200, 80), true));
    fadeIn(panel.get());
    ASSERT_TRUE(waitUntil([&] { return panel->windowOpacity() > 0.99; }, 2000));

    fadeOut(panel.get());
    // Waits until the fade-out is clearly under way. The check after it makes sure it is not yet
    // complete, so the next fadeIn really interrupts it.
    ASSERT_TRUE(waitUntil([&] { return panel->windowOpacity() < 0.9; }, 2000));
    ASSERT_GT(panel->windowOpacity(), 0.01);
    fadeIn(panel.get());
    // Once the fades are over: still on screen at full alpha.
    ASSERT_TRUE(waitUntil([&] { return fadeState(panel.get()) == QAbstractAnimation::Stopped; }, 2000));
    // Delivers events still queued after the animation stopped, so that a late hide from the
    // interrupted fade-out would show up in the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NEAR(panel->windowOpacity(), 1.0, 0.001);

    // A full fade-out orders the panel out.
    fadeOut(panel.get());
    // Hiding comes at the end of the fade, so the opacity read afterwards has to be practically 0.
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 2000));
    EXPECT_LT(panel->windowOpacity(), 0.01);
}

TEST_F(WidgetKit, FadeInOnAFullyVisiblePanelDoesNotReplay)
{
    std::unique_ptr<Panel> panel(makePanel(windows, QRect(0, 0, 50, 50), true));
    fadeIn(panel.get());
    ASSERT_TRUE(waitUntil([&] { return fadeState(panel.get()) == QAbstractAnimation::Stopped; }, 2000));
    ASSERT_NEAR(panel->windowOpacity(), 1.0, 0.001);
    fadeIn(panel.get());
    // A replay would be running right after the call, so the state is checked at once, without
    // going through the event loop.
    EXPECT_NE(fadeState(panel.get()), QAbstractAnimation::Running);
    EXPECT_NEAR(panel->windowOpacity(), 1.0, 0.001);
    // fadeOut on a hidden panel does nothing.
    std::unique_ptr<Panel> hidden(makePanel(windows, QRect(0, 0, 50, 50), true));
    fadeOut(hidden.get());
    EXPECT_FALSE(hidden->isVisible());
}

TEST_F(WidgetKit, PanelsComeInTheRequestedKinds)
{
    std::unique_ptr<Panel> plain(makePanel(windows, QRect(10, 20, 30, 40), false));
    // The fourth argument asks for a panel that can take keyboard focus. It comes back as a
    // KeyPanel without the flag that refuses focus.
    std::unique_ptr<Panel> key(makePanel(windows, QRect(10, 20, 30, 40), false, true));
    EXPECT_EQ(plain->geometry(), QRect(10, 20, 30, 40));
    EXPECT_FALSE(plain->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(plain->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(qobject_cast<KeyPanel*>(key.get()), nullptr);
    EXPECT_FALSE(key->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    EscPanel esc(windows);
    esc.resize(50, 50);
    esc.show();
    // Escape alone has to hide the panel; no handler is attached here.
    QTest::keyClick(&esc, Qt::Key_Escape);
    EXPECT_FALSE(esc.isVisible());
}

TEST_F(WidgetKit, EverySymbolTheWindowsUseExists)
{
    const char* names[] = {"captions.bubble.fill", "viewfinder", "pin", "pin.fill", "text.bubble.fill", "video.fill",
        "rectangle.inset.filled", "speaker.wave.2.fill", "textformat.size", "textformat.size.smaller",
        "textformat.size.larger", "display", "slider.horizontal.3", "xmark", "globe", "checkmark", "trash",
        "doc.on.clipboard", "checkmark.shield", "arrow.up.right", "play.fill", "minus", "arrow.clockwise",
        "arrow.uturn.backward", "arrow.up.left.and.arrow.down.right"};
    for (const char* name : names) {
        // The image is sized in device pixels: 14 × 1.2 = 16.8, rounded to 17, times the scale of
        // 2 makes 34.
        const QImage img = symbol(QString::fromLatin1(name), 14, QFont::DemiBold, 2.0);
        ASSERT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.width(), 34) << name; // 14 × 1.2 rounded, at scale 2
        // Something is drawn, and not everywhere.
        int inked = 0;
        // Counts pixels that are more than half opaque. Above 20 rules out an empty image; below
        // three quarters, 867 of 1156 pixels for a square one, rules out a filled block.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << name;
        EXPECT_LT(inked, img.width() * img.height() * 3 / 4) << name;
    }
    // An unknown name yields a null image and not a placeholder, which is how a missing symbol is
    // noticed.
    EXPECT_TRUE(symbol(QStringLiteral("no.such.symbol")).isNull());
    // A heavier weight draws more ink.
    auto ink = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y));
        return n;
    };
    EXPECT_GT(
        ink(symbol(QStringLiteral("xmark"), 14, QFont::Bold)), ink(symbol(QStringLiteral("xmark"), 14, QFont::Normal)));
}

TEST_F(WidgetKit, PillButtonShapesAndLabels)
{
    PillButton round(QString(), QStringLiteral("pin"), QStringLiteral("ลอยอยู่บนสุดเสมอ (P)"), true);
    EXPECT_EQ(round.sizeHint(), QSize(34, 34));
    // A button without a title takes its tooltip as the accessible name; one with a title, like
    // the pill below, uses the title.
    EXPECT_EQ(round.accessibleName(), QStringLiteral("ลอยอยู่บนสุดเสมอ (P)"));
    EXPECT_TRUE(round.hasImage());

    PillButton pill(QStringLiteral("EN"), QString(), QStringLiteral("tip"), false);
    EXPECT_EQ(pill.sizeHint().height(), 32);
    EXPECT_GT(pill.sizeHint().width(), 22);
    EXPECT_EQ(pill.accessibleName(), QStringLiteral("EN"));

    PillButton unknown(QString(), QStringLiteral("no.such.symbol"), QStringLiteral("tip"), true);
    // An unknown symbol still gives a usable button, just without an image.
    EXPECT_FALSE(unknown.hasImage());

    pill.setOn(true);
    EXPECT_TRUE(pill.isOn());
}

TEST_F(WidgetKit, ModeCardOutlineFollowsItsState)
{
    ModeCard card(QStringLiteral("ซับสด"), QStringLiteral("แปลทุกบทพูดอัตโนมัติ"), QStringLiteral("captions.bubble.fill"),
        QStringLiteral("F1"));
    // Shown first because isVisible() is false for any child of a hidden widget, whatever the
    // child's own state.
    card.show();
    EXPECT_EQ(card.size(), QSize(146, 96));
    EXPECT_FALSE(card.glow()->isVisible());
    card.setOn(true);
    EXPECT_TRUE(card.glow()->isVisible());
    EXPECT_EQ(card.glow()->geometry(), card.rect());
    // The outline turns.
    const double a0 = card.glow()->angle();
    // Only a change of angle is awaited, so the test does not depend on the speed or direction of
    // the turn.
    EXPECT_TRUE(waitUntil([&] { return card.glow()->angle() != a0; }, 2000));
    card.setOn(false);
    EXPECT_FALSE(card.glow()->isVisible());

    int clicks = 0;
    card.onClick = [&] { ++clicks; };
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(70, 40));
    EXPECT_EQ(clicks, 1);
    // Released outside the card: no click.
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(70, 40));
    // x 300 lies beyond the card's 146, so the press counts as cancelled and the counter stays at
    // 1.
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(300, 40));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetKit, QuickButtonPassesItselfToItsAction)
{
    QuickButton b(QStringLiteral("กล้อง"), QStringLiteral("video.fill"), QStringLiteral("tip"));
    b.show();
    EXPECT_EQ(b.size(), QSize(74, 66));
    QuickButton* got = nullptr;
    // The handler receives the button that was clicked, so the pointer must be that very object.
    b.onClick = [&](QuickButton* q) { got = q; };
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(37, 30));
    EXPECT_EQ(got, &b);
}

TEST_F(WidgetKit, ActivityBarsRestartOnlyOnChange)
{
    ActivityBars bars(QRect(0, 0, 22, 16));
    bars.show();
    EXPECT_DOUBLE_EQ(bars.scale(0), 0.25);
    bars.setActive(true);
    // Repeating the current state must not restart the animation, so the start count stays at 1.
    bars.setActive(true);
    EXPECT_EQ(bars.starts(), 1);
    // Out of phase: the bars move to different heights, all within the bounce.
    const auto heights = [&] {
        QSet<int> h;
        for (int i = 0; i < 4; ++i)
            h.insert(static_cast<int>(bars.scale(i) * 1000));
        return h;
    };
    ASSERT_TRUE(waitUntil([&] { return heights().size() > 1; }, 2000));
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(bars.scale(i), 0.25);
        EXPECT_LE(bars.scale(i), 1.0);
    }
    bars.setActive(false);
    // Switching off returns a bar to its resting 0.25 at once, with no wait in between.
    EXPECT_DOUBLE_EQ(bars.scale(2), 0.25);
}

TEST_F(WidgetKit, IslandRootReportsSingleClicksOnly)
{
    IslandRoot root(QRect(0, 0, 100, 40));
    root.show();
    int clicks = 0;
    root.onClick = [&] { ++clicks; };
    QTest::mouseClick(&root, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    QTest::mouseDClick(&root, Qt::LeftButton, {}, QPoint(10, 10));
    // The release that ends a double click must not be reported as another single click.
    QTest::mouseRelease(&root, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetKit, GlassBoxKeepsItsContentWhenTheGlassIsHidden)
{
    GlassBox box(20, QColor(0, 0, 0, 100));
    box.resize(200, 60);
    QLabel* text = label(QStringLiteral("ข้อความ"), 14, Qt::white);
    // Parented before show(), so the label becomes visible with the box, and the content widget
    // then owns and deletes it.
    text->setParent(box.content());
    box.show();
    box.setGlassVisible(false);
    // isVisible() needs all ancestors visible, so this fails if hiding the glass also hides the
    // content.
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(box.content()->geometry(), box.rect());
    box.setGlassVisible(true);
    EXPECT_TRUE(box.glassVisible());
    EXPECT_TRUE(box.tint().has_value());
}

TEST_F(WidgetKit, ThaiLinesWrapBetweenWords)
{
    // Thai has no spaces between words: every wrap must still fall between two words.
    const QStringList words{QStringLiteral("คืน"), QStringLiteral("เรา"), QStringLiteral("บุก"), QStringLiteral("ธนาคาร"),
        QStringLiteral("รอบ"), QStringLiteral("นี้"), QStringLiteral("ห้าม"), QStringLiteral("พลาด"),
        QStringLiteral("ตำรวจ"), QStringLiteral("เต็ม"), QStringLiteral("เมือง"), QStringLiteral("หน้า"),
        QStringLiteral("ขับ"), QStringLiteral("บ้าน")};
    QString text;
    // Holds each position where a word may start, as an index into the text. The first three words
    // have 3 UTF-16 units each, so the set begins 0, 3, 6, 9.
    QSet<int> boundaries{0};
    for (int i = 0; i < 4; ++i)
        for (const QString& w : words) {
            text += w;
            boundaries.insert(static_cast<int>(text.size()));
        }
    // Several widths move the wrap points to different places, so a single lucky break cannot pass
    // the test.
    for (double width : {180.0, 260.0, 333.0, 500.0}) {
        QTextLayout layout(text, systemFont(28, QFont::Bold));
        layoutWrapped(layout, width);
        ASSERT_GT(layout.lineCount(), 1) << width;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Checking the starts is enough, since a line begins where the previous one ended.
            EXPECT_TRUE(boundaries.contains(line.textStart()))
                << "line " << i << " at width " << width
                << " starts inside a word: " << text.mid(line.textStart(), 6).toStdString();
            // Half a pixel is allowed for fractional glyph advances.
            EXPECT_LE(line.naturalTextWidth(), width + 0.5);
        }
    }
    // The Thai glyphs come from a real Thai font.
    const QFontInfo info(systemFont(28, QFont::Bold));
    EXPECT_TRUE(info.family().startsWith(QStringLiteral("Noto Sans"))) << info.family().toStdString();
    // The matched family alone does not prove which font draws Thai, because Qt may fall back to
    // another for missing glyphs. Laying out a Thai word and asking its glyph run names the font
    // really used. The line must be created first, or there are no runs.
    QTextLayout thai(QStringLiteral("ธนาคาร"), systemFont(28, QFont::Bold));
    thai.beginLayout();
    thai.createLine();
    thai.endLayout();
    const QList<QGlyphRun> runs = thai.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().rawFont().familyName(), QStringLiteral("Noto Sans Thai"));
}
