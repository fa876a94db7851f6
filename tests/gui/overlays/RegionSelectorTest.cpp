// Dragging a region: what counts as a selection, what cancels, and the coordinates it is
// reported in, over virtual screens.
#include "RegionSelector.h"
#include "RegionBorder.h"
#include "SelectView.h"

#include "Panel.h"
#include "QtWindowSystem.h"
#include "TestEnv.h"
#include "TestScreenSource.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <optional>

namespace {

// Feeds mouse and key events to the selection views and checks the answer given to each pick. A
// view's y grows downwards from its top, while the answer's y grows upwards, so the expected y is
// the screen's upper edge minus the lower edge of the drag.
class RegionSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
    }

    // One pick: records its answer and whether the selection windows were gone by then.
    struct Pick {
        bool called = false;
        int calls = 0;
        std::optional<QRectF> rect;
        bool windowsGone = false;
    };
    void pick(RegionSelector& selector, Pick& into)
    {
        // The callback holds references to both objects, so they must still exist when it runs.
        selector.pick([&selector, &into](std::optional<QRectF> r) {
            ++into.calls;
            into.called = true;
            into.rect = r;
            // Taken inside the callback, since a check after the wait would also pass if the
            // windows closed later than the answer.
            into.windowsGone = selector.windows().isEmpty() && !selector.active();
        });
    }

    static void drag(SelectView* view, QPoint from, QPoint to)
    {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }

    TestScreenSource screens;
    QtWindowSystem windows;
};

} // namespace

// Both sides must be over 8. For 9 × 9 the lower edge at 209 becomes y = 1080 - 209 = 871. The
// drag up and left is put in order: x from 280 to 600 is 320 wide, y from 352 to 400 is 48 high.
TEST_F(RegionSelectorTest, TinyDragsAndClicksCancelAndAnythingLargerIsTheRegion)
{
    struct Case {
        const char* name;
        QPoint from, to;
        std::optional<QRectF> expected; // flipped global coordinates
    };
    const QList<Case> cases{
        {"8 × 100 cancels", QPoint(100, 200), QPoint(108, 300), std::nullopt},
        {"100 × 8 cancels", QPoint(100, 200), QPoint(200, 208), std::nullopt},
        {"a click cancels", QPoint(100, 200), QPoint(100, 200), std::nullopt},
        {"9 × 9 is a region", QPoint(100, 200), QPoint(109, 209), QRectF(100, 1080 - 209, 9, 9)},
        {"dragged up and left", QPoint(600, 400), QPoint(280, 352), QRectF(280, 1080 - 400, 320, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegionSelector selector(screens, windows);
        Pick p;
        pick(selector, p);
        ASSERT_EQ(selector.views().size(), 1);
        drag(selector.views().first(), c.from, c.to);
        ASSERT_TRUE(waitUntil([&] { return p.called; }));
        EXPECT_EQ(p.rect, c.expected);
        EXPECT_TRUE(p.windowsGone);
    }
}

TEST_F(RegionSelectorTest, EscapeAndRightClickCancel)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "right click");
        RegionSelector selector(screens, windows);
        Pick p;
        pick(selector, p);
        SelectView* view = selector.views().first();
        // The drag reaches 300 × 200 before the cancel, large enough for a region, so the empty
        // answer comes from the cancel and not from the size.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(view, QPoint(400, 300));
        if (escape)
            QTest::keyClick(view, Qt::Key_Escape);
        else
            QTest::mouseClick(view, Qt::RightButton, {}, QPoint(400, 300));
        ASSERT_TRUE(waitUntil([&] { return p.called; }));
        EXPECT_EQ(p.rect, std::nullopt);
        // Whatever the cancel left queued changes nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(p.calls, 1);
    }
}

// The ignored caller gets no answer, not even a cancel, so it must not count on its callback.
TEST_F(RegionSelectorTest, ASecondPickWhileOneIsOpenIsIgnored)
{
    RegionSelector selector(screens, windows);
    Pick first;
    Pick second;
    pick(selector, first);
    const QList<Panel*> opened = selector.windows();
    pick(selector, second);
    // The same panels, compared by pointer: the second pick neither added nor replaced one.
    EXPECT_EQ(selector.windows(), opened);
    drag(selector.views().first(), QPoint(10, 10), QPoint(210, 110));
    ASSERT_TRUE(waitUntil([&] { return first.called; }));
    EXPECT_TRUE(first.rect.has_value());
    // Long after the first answer, the second caller still has heard nothing.
    Pick third;
    pick(selector, third);
    QTest::keyClick(selector.views().first(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return third.called; }));
    EXPECT_FALSE(second.called);
}

TEST_F(RegionSelectorTest, EveryScreenIsCoveredAndAScreenLeftOfThePrimaryGivesNegativeX)
{
    screens.add(QStringLiteral("DP-1"), QRectF(-1280, 0, 1280, 1024));
    RegionSelector selector(screens, windows);
    Pick p;
    pick(selector, p);
    const QList<Panel*> panels = selector.windows();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->geometry(), QRect(0, 0, 1920, 1080));
    // Both screens share their lower edge, so the shorter one starts 1080 - 1024 = 56 below the
    // primary's top in Qt's coordinates.
    EXPECT_EQ(panels[1]->geometry(), QRect(-1280, 1080 - 1024, 1280, 1024));
    for (Panel* panel : panels) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->level(), 1000);
    }
    // Index 1 is the left screen here as well. Its local x of 100 is -1280 + 100 = -1180 globally,
    // and the lower edge at 200 gives y = 1024 - 200 = 824.
    drag(selector.views()[1], QPoint(100, 100), QPoint(300, 200));
    ASSERT_TRUE(waitUntil([&] { return p.called; }));
    EXPECT_EQ(p.rect, QRectF(-1180, 1024 - 200, 200, 100));
}

TEST_F(RegionSelectorTest, TheBadgeReadsTheSizeWhileDragging)
{
    RegionSelector selector(screens, windows);
    Pick p;
    pick(selector, p);
    SelectView* view = selector.views().first();
    EXPECT_TRUE(view->badgeText().isEmpty());
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(330, 58));
    // The size is 330 - 10 by 58 - 10, read while the button is still down.
    EXPECT_EQ(view->badgeText(), QStringLiteral("320 × 48"));
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return p.called; }));
}

// With no view to click or press Escape in, the selector has to end the pick itself, or the caller
// would wait for an answer that no input can bring.
TEST_F(RegionSelectorTest, WithoutScreensThePickEndsAsCancelled)
{
    screens.clear();
    RegionSelector selector(screens, windows);
    Pick p;
    pick(selector, p);
    ASSERT_TRUE(waitUntil([&] { return p.called; }));
    EXPECT_EQ(p.rect, std::nullopt);
    EXPECT_FALSE(selector.active());
}

TEST_F(RegionSelectorTest, TheBorderRunsAroundTheRegion)
{
    RegionBorder border(screens, windows);
    border.show(QRectF(100, 100, 200, 50));
    // The frame stands 6 outside the region on each side: 100 - 6 = 94, 200 + 12 = 212 and 50 + 12
    // = 62. The panel's top is then 1080 - (94 + 62) = 924.
    EXPECT_EQ(border.frame(), QRectF(94, 94, 212, 62));
    EXPECT_EQ(border.panel()->geometry(), QRect(94, 1080 - 156, 212, 62));
    EXPECT_TRUE(border.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(border.panel()));
    // The dashes march while the outline shows.
    const double phase = border.view()->dashPhase();
    EXPECT_TRUE(waitUntil([&] { return border.view()->dashPhase() != phase; }));
    border.hide();
    // The panel may take a moment to go, so it is waited for; by then the dashes must have stopped
    // too.
    EXPECT_TRUE(waitUntil([&] { return !border.panel()->isVisible(); }));
    EXPECT_FALSE(border.view()->marching());
}
