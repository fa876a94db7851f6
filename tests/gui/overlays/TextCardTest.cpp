// Where the text card goes and how big it gets, over virtual screens.
#include "TextCard.h"

#include "Geometry.h"
#include "GlassBox.h"
#include "Kit.h"
#include "Panel.h"
#include "PillButton.h"
#include "QtWindowSystem.h"
#include "Settings.h"
#include "TestEnv.h"
#include "TestScreenSource.h"
#include "WrapLabel.h"

#include <QCursor>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <cmath>
#include <optional>

namespace {

// Wraps onto several lines at the card's widest, and is also used to make an open card grow.
const QString kLongThai = QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด "
                                         "ถ้าใครถามก็บอกว่าเรามาส่งของให้ร้านอาหารตรงหัวมุมถนน แล้วรีบกลับบ้านก่อนฟ้าสว่าง");

// Two screens that share their bottom edge at y 0 but not their top: 1080 on the primary, 1024 on
// the other. Negative x values lie on the second screen.
class TextCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears stored settings so that the card's font comes from the default size index, which
        // the font check depends on.
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
        // A second screen left of the primary one, a little lower.
        screens.add(QStringLiteral("DP-1"), QRectF(-1280, 0, 1280, 1024));
    }
    void TearDown() override { TestEnv::resetSettings(); }

    TestScreenSource screens;
    QtWindowSystem windows;
};

} // namespace

TEST_F(TextCardTest, SizeAndPlaceFollowTheRegionAndStayInsideTheScreen)
{
    struct Case {
        const char* name;
        QString th;
        QString original;
        QRectF near;
        // The width is fixed in advance, but the height depends on font metrics, so the position
        // is a function of the height the card really got.
        double width; // expected card width
        // Expected position, given the card's height h.
        std::function<QPointF(double h)> at;
    };
    // 128 characters without a space: text that offers no word break must not push the card past
    // its widest.
    const QString longSource = QStringLiteral("https://") + QString(120, QLatin1Char('x'));
    // Coordinates have y up, so a card below its region starts at region.y - 10 - h, and its upper
    // edge is 10 under the region. At the bottom of the screen there is no room for that, so the
    // card goes above: 20 + 60 + 10 = 90. At the right edge x becomes 1920 - 256 - 10 = 1654, and
    // at the second screen's left edge -1280 + 10 = -1270.
    const QList<Case> cases{
        {"narrow region: the smallest card, below the region", QStringLiteral("สวัสดี"), QStringLiteral("Hello"),
            QRectF(800, 600, 100, 40), 256, [](double h) { return QPointF(800, 600 - h - 10); }},
        {"a 1000-wide region still gives at most 640", kLongThai, longSource, QRectF(400, 500, 1000, 200), 640,
            [](double h) { return QPointF(400, 500 - h - 10); }},
        {"bottom of the screen: above the region", QStringLiteral("สวัสดี"), QStringLiteral("Hello"),
            QRectF(600, 20, 300, 60), 256, [](double) { return QPointF(600, 90); }},
        {"right edge: shifted left to end 10 before the edge", QStringLiteral("สวัสดี"), QStringLiteral("Hello"),
            QRectF(1800, 500, 100, 40), 256, [](double h) { return QPointF(1920 - 256 - 10, 500 - h - 10); }},
        {"second screen left of the primary", QStringLiteral("สวัสดี"), QStringLiteral("Hello"),
            QRectF(-1000, 400, 200, 50), 256, [](double h) { return QPointF(-1000, 400 - h - 10); }},
        {"left edge of the second screen: 10 inside it", QStringLiteral("สวัสดี"), QStringLiteral("Hello"),
            QRectF(-1280, 400, 100, 40), 256, [](double h) { return QPointF(-1270, 400 - h - 10); }},
        {"top of a screen that is lower than the primary: below the region", QStringLiteral("สวัสดี"), QString(),
            QRectF(-900, 980, 200, 40), 256, [](double h) { return QPointF(-900, 980 - h - 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextCard card(screens, windows);
        card.update(c.th, c.original, c.near);
        const QRectF f = card.frame();
        EXPECT_DOUBLE_EQ(f.width(), c.width);
        // QRectF::topLeft() is simply (x, y). With y up that is the card's lower left corner on
        // screen.
        EXPECT_EQ(f.topLeft(), c.at(f.height()));
        EXPECT_TRUE(card.panel()->isVisible());
        // The window system gets the same frame, in its own coordinates.
        EXPECT_EQ(QRectF(card.panel()->geometry()), flippedToQt(f, 1080));
    }
}

TEST_F(TextCardTest, TheTextWrapsInsideAndTheSourceSitsUnderTheTranslation)
{
    TextCard card(screens, windows);
    card.update(kLongThai, QStringLiteral("Keep your head down and drive"), QRectF(400, 500, 1000, 200));
    const QRectF f = card.frame();
    const QRect th = card.th()->geometry();
    const QRect orig = card.orig()->geometry();
    // Both labels 18 in from each side; the translation wraps onto several lines there.
    EXPECT_EQ(th.x(), 18);
    // 18 on each side makes 36; a 640-wide card would leave 604 for the text.
    EXPECT_EQ(th.width(), f.width() - 36);
    // At a width of 10000 the text stays on one line, which gives the height of a single line.
    // More than 1.5 times that can only be a wrapped text.
    const double oneLine = card.th()->fittingSize(10000).height();
    EXPECT_GT(th.height(), 1.5 * oneLine);
    EXPECT_LE(card.th()->fittingSize(th.width()).width(), th.width());
    // From the top: header, translation, source, 18 from the bottom.
    EXPECT_LT(card.head()->geometry().bottom(), th.top());
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the edge, and the
    // gap between the labels is 6.
    EXPECT_EQ(orig.top(), th.bottom() + 1 + 6);
    EXPECT_EQ(orig.bottom() + 1, f.height() - 18);
    // Font: 0.85 of the subtitle size (28 at the default index).
    EXPECT_EQ(card.th()->textFont().pixelSize(), 24);
    // The close button sits in the top-right corner.
    EXPECT_EQ(card.closeButton()->geometry(), QRect(static_cast<int>(f.width()) - 36, 10, 26, 26));

    // Without a source text there is no gap for it: 54 taller than the translation.
    card.update(QStringLiteral("สวัสดี"), QString(), QRectF(800, 600, 100, 40));
    EXPECT_EQ(card.frame().height(), card.th()->geometry().height() + 54);
}

TEST_F(TextCardTest, WithoutARegionItStaysPutOrOpensAtThePointer)
{
    TextCard card(screens, windows);
    // Hidden: next to the pointer, on the screen under it (the second one here).
    QCursor::setPos(QPoint(-700, qRound(1080 - 300.0)));
    // Some platforms ignore setPos. Stopping here keeps that from looking like a placement error.
    // The Qt position 780 is y 300 in the card's coordinates.
    ASSERT_EQ(QCursor::pos(), QPoint(-700, 780));
    card.update(QStringLiteral("สวัสดี"), QString(), std::nullopt);
    QRectF f = card.frame();
    EXPECT_EQ(f.topLeft(), QPointF(-700, 300 - f.height() - 10));

    // Shown and dragged away: a longer text keeps the top-left corner where it is now.
    card.panel()->move(card.panel()->pos() + QPoint(40, -30));
    // frame() has to follow the panel's present position, since the move went straight to the
    // panel. Qt's y grows downwards, so -30 moves the card up.
    const QRectF moved = card.frame();
    card.update(kLongThai, QStringLiteral("Keep your head down"), std::nullopt);
    f = card.frame();
    EXPECT_GT(f.height(), moved.height());
    EXPECT_EQ(f.x(), moved.x());
    // With y up the upper edge is y + height. Keeping it in place means that y drops by as much as
    // the card grows.
    EXPECT_EQ(f.y() + f.height(), moved.y() + moved.height());
}

TEST_F(TextCardTest, TheCloseButtonHidesTheCardAndTellsItsOwner)
{
    TextCard card(screens, windows);
    int closed = 0;
    card.onClose = [&] { ++closed; };
    card.update(QStringLiteral("สวัสดี"), QStringLiteral("Hello"), QRectF(800, 600, 100, 40));
    // The window must be on screen before mouse events are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.panel()));
    QTest::mouseClick(card.closeButton(), Qt::LeftButton);
    // The owner is told within the click itself, while the panel's disappearance is polled for
    // afterwards.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(waitUntil([&] { return !card.panel()->isVisible(); }));
    EXPECT_EQ(card.closeButton()->toolTip(), QStringLiteral("ปิด"));
}

TEST_F(TextCardTest, DraggingTheBackgroundMovesTheCardAndAClickDoesNot)
{
    TextCard card(screens, windows);
    card.update(QStringLiteral("สวัสดี"), QStringLiteral("Hello"), QRectF(800, 600, 100, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.panel()));
    const QPoint start = card.panel()->pos();
    // A point left of the close button, which starts at 220 on a 256-wide card. childAt returns
    // the child there, and mouse events need the point in that child's coordinates.
    QWidget* background = card.box()->childAt(QPoint(120, 20));
    ASSERT_NE(background, nullptr);
    const QPoint at = background->mapFrom(card.box(), QPoint(120, 20));
    QTest::mouseClick(background, Qt::LeftButton, {}, at);
    // A press and release on one spot must leave the card exactly where it was.
    EXPECT_EQ(card.panel()->pos(), start);

    QTest::mousePress(background, Qt::LeftButton, {}, at);
    QTest::mouseMove(background, at + QPoint(60, 25));
    QTest::mouseRelease(background, Qt::LeftButton, {}, at + QPoint(60, 25));
    // The card ends exactly one drag distance from its start, so the release must not add a second
    // step.
    EXPECT_EQ(card.panel()->pos(), start + QPoint(60, 25));
}
