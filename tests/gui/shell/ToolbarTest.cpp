// The toolbar over the test engine: where it appears, how hover grows and shrinks it,
// what every control calls, what the menus hold and what refresh() shows.
#include "ShellFixture.h"

#include "ActivityBars.h"
#include "Constants.h"
#include "IslandRoot.h"
#include "ModeCard.h"
#include "Panel.h"
#include "QuickButton.h"
#include "RegionSelector.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using ToolbarTest = ShellFixture;

// Sends real mouse events to the middle of the widget, so a disabled button does not react. The
// widget needs its final size for the point to land on it.
void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// The menu a quick button popped up, closed again.
QStringList poppedMenu()
{
    // Without an open popup the result is empty, so the function can be polled before and after
    // the click that opens the menu.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return {};
    QStringList out;
    for (QAction* a : menu->actions())
        out.append(a->text());
    // The titles are copied before closing, as the menu may not outlive it. An open popup would
    // also catch the click meant for the next button.
    menu->close();
    return out;
}

} // namespace

// Checks the resting state first, then the entrance animation. The frame from targetFrame() counts
// y from the bottom of the screen, while panel geometry counts from the top as Qt does.
TEST_F(ToolbarTest, AFreshStartSitsAtTheTopCentreAndIsIdle)
{
    makeToolbar();
    // Centred, 10 points below the usable area (the panel takes the top 28 pixels).
    EXPECT_EQ(toolbar->targetFrame(), QRectF(810, 1052 - 44 - 10, 300, 44));
    // The same place seen from the top: 1080 - 998 - 44 = 38, which is the 28 pixel desktop panel
    // plus the gap of 10.
    EXPECT_EQ(toolbar->panel()->geometry(), QRect(810, 38, 300, 44));
    EXPECT_TRUE(toolbar->panel()->isVisible());
    EXPECT_EQ(toolbar->panel()->level(), 26);
    EXPECT_EQ(toolbar->statusText(), QStringLiteral("พร้อมใช้"));
    EXPECT_EQ(toolbar->engineText(), QStringLiteral("ฟรี"));
    EXPECT_EQ(toolbar->engineDotColor(), QColor::fromRgbF(1, 1, 1, 0.6f));
    EXPECT_FALSE(toolbar->bars()->active());
    EXPECT_FALSE(toolbar->isExpanded());
    EXPECT_FALSE(toolbar->expandedView()->isVisible());
    // The entrance: it fades in while it drops 14 pixels into place.
    EXPECT_LT(toolbar->panel()->windowOpacity(), 1.0);
    // The content starts above its place inside the panel. The panel itself already had its final
    // geometry above, so the drop does not move the window.
    EXPECT_LT(toolbar->root()->y(), 0);
    // Compared with 0.999 rather than 1, since a window opacity may come back slightly rounded.
    EXPECT_TRUE(waitUntil(
        [&] { return toolbar->panel()->windowOpacity() > 0.999 && toolbar->root()->pos() == QPoint(0, 0); }, 3000));
    // It never takes the keyboard from the game.
    EXPECT_TRUE(toolbar->panel()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(toolbar->panel()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// The stored value is the middle of the toolbar's top edge, with y counted from the bottom. {500,
// 700} therefore gives x = 500 - 150 = 350 and y = 700 - 44 = 656 for the 300 by 44 pill.
TEST_F(ToolbarTest, ReturnsWhereItWasPutWhileThatPlaceIsOnAScreen)
{
    struct Case {
        const char* name;
        QString stored; // INI text after "islandTopCenter="
        QRectF frame;
    };
    // The value written by hand has no quotes, so QSettings splits it at the comma into a list,
    // and it must still be read. A point at x = 2500 lies outside the 1920 pixel screen and falls
    // back to the default place, as unreadable text does.
    const QList<Case> cases{
        {"stored by the program", QStringLiteral("\"{500, 700}\""), QRectF(350, 656, 300, 44)},
        {"written by hand", QStringLiteral("{1200.5, 300}"), QRectF(1050.5, 256, 300, 44)},
        {"on an unplugged screen", QStringLiteral("\"{2500, 700}\""), QRectF(810, 998, 300, 44)},
        {"unreadable", QStringLiteral("somewhere"), QRectF(810, 998, 300, 44)},
    };
    for (const Case& c : cases) {
        toolbar.reset(); // it writes where it stands when it goes
        TestEnv::writeSettingsFile(QStringLiteral("[General]\nislandTopCenter=") + c.stored + QStringLiteral("\n"));
        // Builds a new toolbar, which picks up the position from the file just written.
        makeToolbar();
        EXPECT_EQ(toolbar->targetFrame(), c.frame) << c.name;
    }

    // Moving it (a drag moves the panel) stores the new top centre.
    toolbar->panel()->move(100, 200);
    // The panel's left edge at 100 puts the centre at 100 + 150 = 250, and its top at 200 becomes
    // 1080 - 200 = 880 from the bottom. The position is not expected to be stored the moment the
    // panel moves, hence the wait.
    EXPECT_TRUE(waitUntil(
        [] { return Settings::value(QStringLiteral("islandTopCenter")).toString() == QStringLiteral("{250, 880}"); },
        3000))
        << Settings::value(QStringLiteral("islandTopCenter")).toString().toStdString();
    // The target follows the move as well: 880 - 44 = 836.
    EXPECT_EQ(toolbar->targetFrame(), QRectF(100, 836, 300, 44));
}

// Walks through both delays in order: expansion cancelled, expansion completed, collapse
// cancelled, then the collapse check with the pointer inside and outside. Each step starts from
// the state the previous one left.
TEST_F(ToolbarTest, HoverExpandsAfterADelayThatLeavingCancels)
{
    makeToolbar();
    // Passing over it: the expansion waits 0.18 s, and leaving before then cancels it.
    toolbar->hoverIn();
    ASSERT_TRUE(toolbar->expandPending());
    toolbar->hoverOut();
    EXPECT_FALSE(toolbar->expandPending());
    EXPECT_FALSE(toolbar->isExpanded());

    // Resting on it: expanded once the delay is over (the real timer, once).
    toolbar->hoverIn();
    ASSERT_TRUE(waitUntil([&] { return toolbar->isExpanded(); }, 3000));
    EXPECT_TRUE(toolbar->expandedView()->isVisible());

    // Leaving for less than 0.7 s and coming back keeps it expanded.
    toolbar->hoverOut();
    ASSERT_TRUE(toolbar->collapsePending());
    toolbar->hoverIn();
    EXPECT_FALSE(toolbar->collapsePending());
    // Coming back to an expanded toolbar cancels the collapse without scheduling another
    // expansion.
    EXPECT_FALSE(toolbar->expandPending());
    EXPECT_TRUE(toolbar->isExpanded());

    // The delayed check collapses only when the pointer is outside the panel.
    toolbar->hoverOut();
    // The toolbar asks for the pointer through the fixture's callback, so changing pointerAt is
    // enough to place it, in coordinates counted from the top.
    pointerAt = toolbar->panel()->geometry().center();
    // Runs the delayed check directly instead of waiting out the 0.7 s.
    toolbar->collapseWorkDue();
    EXPECT_TRUE(toolbar->isExpanded());
    toolbar->hoverOut();
    pointerAt = QPoint(5, 1075);
    toolbar->collapseWorkDue();
    EXPECT_FALSE(toolbar->isExpanded());
    // The expanded view stays visible while the toolbar shrinks, so it is hidden later than
    // isExpanded() changes.
    EXPECT_TRUE(waitUntil([&] { return !toolbar->expandedView()->isVisible(); }, 3000));

    // A click on the pill expands it at once.
    toolbar->root()->onClick();
    EXPECT_TRUE(toolbar->isExpanded());
}

// Expanding keeps the top edge and centres the wide panel on the pill, then shifts it to stay on
// the screen. Collapsing uses the centre of the shifted panel, so near an edge the pill does not
// return to where it began.
TEST_F(ToolbarTest, ExpandingNearAnEdgeKeepsEightPointsAndCollapsingReturnsToTheExpandedTopCentre)
{
    struct Case {
        const char* name;
        QString topCentre;
        double expandedX;
    };
    // Half the expanded width is 338. From 1900 the panel would start at 1562 and run off the
    // right, so it stops at 1920 - 676 - 8 = 1236. From 30 it would start at -308, so it stops at
    // 8. From 960 it fits at 622.
    const QList<Case> cases{
        {"right edge", QStringLiteral("{1900, 1040}"), 1920 - 676 - 8},
        {"left edge", QStringLiteral("{30, 1040}"), 8},
        {"middle", QStringLiteral("{960, 1040}"), 960 - 338},
    };
    for (const Case& c : cases) {
        // The old toolbar stores its position when it is destroyed, so it must go before the file
        // is written or it would overwrite the new value.
        toolbar.reset();
        TestEnv::writeSettingsFile(
            QStringLiteral("[General]\nislandTopCenter=\"") + c.topCentre + QStringLiteral("\"\n"));
        makeToolbar();
        toolbar->expand();
        // The target is known at once, while the panel's real geometry reaches it only when the
        // animation ends; that is why settled() comes before the geometry check.
        EXPECT_EQ(toolbar->targetFrame(), QRectF(c.expandedX, 1040 - 262, 676, 262)) << c.name;
        ASSERT_TRUE(settled()) << c.name;
        EXPECT_EQ(toolbar->panel()->geometry(), QRect(static_cast<int>(c.expandedX), 40, 676, 262)) << c.name;
        toolbar->collapse();
        // For the right edge this is 1236 + 338 - 150 = 1424, not the 1750 the pill started from.
        // The top edge stays at 1040, so y = 1040 - 44 = 996.
        EXPECT_EQ(toolbar->targetFrame(), QRectF(c.expandedX + 338 - 150, 996, 300, 44)) << c.name;
        ASSERT_TRUE(settled()) << c.name;
    }
}

// Clicks every control through real mouse events and polls for the effect of each. A check must be
// false before its click, so an effect left by an earlier control cannot pass for this one's.
TEST_F(ToolbarTest, EveryCardAndQuickButtonCallsItsAction)
{
    // The subtitle screen comes first because the engine and the toolbar are both handed it, and
    // the engine comes before the toolbar, which holds a reference to it.
    subScreen = std::make_unique<SubtitleScreen>(screens, clock);
    SubtitleScreen* screen = subScreen.get();
    makeEngine(screen);
    int cameraOpened = 0;
    int translatorOpened = 0;
    makeToolbar(true, screen);
    // As the composition root wires it: opening and closing the screen is a change of state.
    screen->onStateChange = [this] { toolbar->refresh(); };
    toolbar->openCamera = [&] { ++cameraOpened; };
    toolbar->translatorSettings = [&] { ++translatorOpened; };
    // The camera and translator callbacks were set after the toolbar was built; a refresh is what
    // enables their controls, and a disabled control would ignore its click.
    toolbar->refresh();
    toolbar->expand();
    // The clicks need the controls at their final size and place.
    ASSERT_TRUE(settled());

    // Besides reporting an open selection this cancels it, so the next card starts with none open.
    const auto selecting = [this] { return this->selecting(); };
    struct Case {
        QString id;
        std::function<bool()> called;
    };
    const QList<Case> cards{
        {QStringLiteral("sub"), [&] { return engine->subtitleOn; }},
        {QStringLiteral("once"), selecting},
        {QStringLiteral("pin"), selecting},
        {QStringLiteral("comic"), selecting},
    };
    for (const Case& c : cards) {
        ASSERT_FALSE(c.called()) << c.id.toStdString();
        click(toolbar->cards().value(c.id));
        EXPECT_TRUE(waitUntil(c.called, 2000)) << c.id.toStdString();
    }
    // The first card left live mode on; it is stopped before the quick buttons are tried.
    engine->stopSubtitle();

    // The size check asks whether any value is stored, since none is before the first click. The
    // two menu checks close the popup they read, so it does not stay open over the next button.
    const QList<Case> quick{
        {QStringLiteral("cam"), [&] { return cameraOpened == 1; }},
        {QStringLiteral("subscreen"), [&] { return screen->isOpen(); }},
        {QStringLiteral("speak"), [] { return Settings::speak(); }},
        {QStringLiteral("size"), [] { return Settings::value(QStringLiteral("size")).isValid(); }},
        {QStringLiteral("screen"), [] { return poppedMenu() == QStringList{QStringLiteral("จอ 1 · HDMI-1")}; }},
        {QStringLiteral("settings"),
            [] { return poppedMenu().value(0) == QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"); }},
    };
    for (const Case& c : quick) {
        ASSERT_FALSE(c.called()) << c.id.toStdString();
        click(toolbar->quick().value(c.id));
        EXPECT_TRUE(waitUntil(c.called, 2000)) << c.id.toStdString();
    }
    // The subtitle screen button closes the screen it opened; the toolbar shows both.
    EXPECT_TRUE(toolbar->quick().value(QStringLiteral("subscreen"))->isOn());
    click(toolbar->quick().value(QStringLiteral("subscreen")));
    // The screen is closed as soon as the click returns, but the button's light is given time to
    // follow.
    EXPECT_FALSE(screen->isOpen());
    EXPECT_TRUE(waitUntil([&] { return !toolbar->quick().value(QStringLiteral("subscreen"))->isOn(); }, 2000));

    click(toolbar->engineChip());
    EXPECT_EQ(translatorOpened, 1);
    click(toolbar->closeButton());
    EXPECT_EQ(quits, 1);
}

// A control is enabled only if something is connected behind it: a callback for the camera and the
// translator settings, a subtitle screen for its button.
TEST_F(ToolbarTest, ControlsWhoseWindowIsNotConnectedStayDisabled)
{
    // Called without arguments this passes no subtitle screen, and the fixture does not set
    // openCamera or translatorSettings.
    makeToolbar();
    toolbar->expand();
    QuickButton* cam = toolbar->quick().value(QStringLiteral("cam"));
    EXPECT_FALSE(cam->isEnabled());
    EXPECT_FALSE(toolbar->engineChip()->isEnabled());
    EXPECT_FALSE(toolbar->quick().value(QStringLiteral("subscreen"))->isEnabled());
    // settingsMenu() hands over a newly built menu that the caller must delete, hence the
    // unique_ptr here and in the tests below.
    std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
    EXPECT_FALSE(find(menu.get(), QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"))->isEnabled());

    int opened = 0;
    toolbar->openCamera = [&] { ++opened; };
    // The enabled state is worked out again on refresh, so a callback connected later needs one.
    toolbar->refresh();
    EXPECT_TRUE(cam->isEnabled());
    click(cam);
    EXPECT_EQ(opened, 1);
}

// The check marks are fixed when a menu is built, so every change of a setting is followed by a
// new menu before the marks are read.
TEST_F(ToolbarTest, TheSettingsMenuHoldsItsItemsWithTheirChecks)
{
    makeToolbar();
    std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
    EXPECT_EQ(titles(menu.get()),
        (QStringList{QStringLiteral("ตั้งค่าการแปล (ฟรี / Gemini / OpenAI)…"), QStringLiteral("—"),
            QStringLiteral("กำหนดพื้นที่อ่านซับเอง…"), QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)"), QStringLiteral("—"),
            QStringLiteral("ความทึบพื้นหลังซับ"), QStringLiteral("—"), QStringLiteral("เปิดสิทธิ์บันทึกหน้าจอ…"),
            QStringLiteral("คีย์ลัด: F1–F7 (ถ้าไม่ติดให้กด fn+F1) หรือ Ctrl+Alt+1–7")}));
    // With no band stored, the default area is the checked item.
    EXPECT_EQ(checked(menu.get()), QStringList{QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)")});

    struct Case {
        std::optional<double> stored;
        QStringList checked;
    };
    // The stored value is matched as a rounded percentage: 0.295 checks 30%, while 0.6 is 60%,
    // which is not offered, so nothing is checked. A stored 0 counts as a choice and must not be
    // confused with a missing value, which means 70%.
    const QList<Case> opacities{
        {std::nullopt, {QStringLiteral("70%")}},
        {0.85, {QStringLiteral("85%")}},
        {0.6, {}},
        {0.0, {QStringLiteral("0%")}},
        {0.295, {QStringLiteral("30%")}},
        {1.0, {QStringLiteral("100%")}},
    };
    for (const Case& c : opacities) {
        if (c.stored)
            Settings::setOpacity(*c.stored);
        else
            Settings::remove(QStringLiteral("opacity"));
        std::unique_ptr<QMenu> m(toolbar->settingsMenu());
        // The submenu belongs to the menu in m and is valid only as long as m is.
        QMenu* sub = find(m.get(), QStringLiteral("ความทึบพื้นหลังซับ"))->menu();
        ASSERT_TRUE(sub);
        EXPECT_EQ(titles(sub),
            (QStringList{QStringLiteral("0%"), QStringLiteral("30%"), QStringLiteral("50%"), QStringLiteral("70%"),
                QStringLiteral("85%"), QStringLiteral("100%")}));
        EXPECT_EQ(checked(sub), c.checked) << c.stored.value_or(-1);
    }
    // Picking a number stores it.
    std::unique_ptr<QMenu> m(toolbar->settingsMenu());
    find(find(m.get(), QStringLiteral("ความทึบพื้นหลังซับ"))->menu(), QStringLiteral("50%"))->trigger();
    EXPECT_DOUBLE_EQ(Settings::opacity(), 0.5);

    // A chosen band unchecks the default; the default item clears it again.
    Settings::setBand(QRectF(10, 10, 300, 80));
    m.reset(toolbar->settingsMenu());
    EXPECT_FALSE(find(m.get(), QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)"))->isChecked());
    find(m.get(), QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)"))->trigger();
    EXPECT_FALSE(Settings::band().has_value());
    m.reset(toolbar->settingsMenu());
    find(m.get(), QStringLiteral("กำหนดพื้นที่อ่านซับเอง…"))->trigger();
    // This both proves that the item opened a selection and cancels it, so none is left open at
    // teardown.
    EXPECT_TRUE(selecting());
}

// A band belongs to the screen it was drawn on, so choosing another screen has to drop it. The
// test stores one beforehand to see it go.
TEST_F(ToolbarTest, TheScreenMenuPicksAScreenAndClearsTheBand)
{
    // Added before the toolbar is built, to the right of the first screen.
    screens.add(QStringLiteral("DP-1"), QRectF(1920, 0, 2560, 1440));
    makeToolbar();
    std::unique_ptr<QMenu> menu(toolbar->screenMenu());
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("จอ 1 · HDMI-1"), QStringLiteral("จอ 2 · DP-1")}));
    EXPECT_EQ(checked(menu.get()), QStringList{QStringLiteral("จอ 1 · HDMI-1")});

    Settings::setBand(QRectF(10, 10, 300, 80));
    find(menu.get(), QStringLiteral("จอ 2 · DP-1"))->trigger();
    // The setting holds an id derived from the output's name, not the position in the menu.
    EXPECT_EQ(Settings::screenID(), displayIDForName(QStringLiteral("DP-1")));
    EXPECT_FALSE(Settings::band().has_value());
    menu.reset(toolbar->screenMenu());
    EXPECT_EQ(checked(menu.get()), QStringList{QStringLiteral("จอ 2 · DP-1")});
    // With the band cleared, the settings menu shows the default area as chosen again.
    menu.reset(toolbar->settingsMenu());
    EXPECT_TRUE(find(menu.get(), QStringLiteral("ใช้พื้นที่ซับเริ่มต้น (ล่างจอ)"))->isChecked());
}

// The item is used twice while the screen cannot be read and once when it can. The second refusal
// must alert like the first, so an alert shown once must not silence later ones.
TEST_F(ToolbarTest, ThePermissionItemChecksTheScreenEveryTime)
{
    makeToolbar();
    QSignalSpy alerts(engine.get(), &Engine::permissionAlert);
    // Collects the texts of the visible message boxes and closes them, so that each call sees just
    // the boxes opened since the last one. Closed boxes can remain among the top level widgets,
    // which is why visibility is checked. This works because the menu item returns while its box
    // is still open.
    const auto closeBoxes = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                texts.append(box->text());
                box->close();
            }
        }
        return texts;
    };
    screens.setCanCapture(false);
    for (int i = 1; i <= 2; ++i) {
        std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
        find(menu.get(), QStringLiteral("เปิดสิทธิ์บันทึกหน้าจอ…"))->trigger();
        EXPECT_EQ(alerts.count(), i);
        EXPECT_EQ(closeBoxes(), QStringList{Engine::permissionTexts().at(0)});
    }
    screens.setCanCapture(true);
    std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
    find(menu.get(), QStringLiteral("เปิดสิทธิ์บันทึกหน้าจอ…"))->trigger();
    // The count stays at 2: the good news is shown in a box of its own, without the permission
    // signal.
    EXPECT_EQ(alerts.count(), 2);
    EXPECT_EQ(closeBoxes(), QStringList{QStringLiteral("อ่านหน้าจอได้แล้ว")});
}

// Follows a refusal from the status line to the message box and back. The short text goes to the
// status, the long one to the tooltip and the box.
TEST_F(ToolbarTest, WhereTheDesktopRefusedTheScreenTheStatusSaysSoAndThePermissionItemAsksAgain)
{
    makeToolbar();
    const AccessProblem refused{QStringLiteral("ไม่ได้รับสิทธิ์แชร์จอ"), QStringLiteral("ไม่ได้รับอนุญาตให้แชร์หน้าจอ …")};
    screens.setCanCapture(false);
    screens.setAccessProblem(refused);
    toolbar->refresh();
    EXPECT_EQ(toolbar->statusText(), refused.status);
    EXPECT_TRUE(toolbar->headStatus().startsWith(refused.status));
    EXPECT_TRUE(toolbar->root()->toolTip().contains(refused.message)) << toolbar->root()->toolTip().toStdString();
    // A running mode is the state that matters most.
    engine->startSubtitle();
    // With live mode on, its own text wins over the refusal, although the refusal is still in
    // force.
    toolbar->refresh();
    EXPECT_EQ(toolbar->statusText(), QStringLiteral("กำลังแปล · หน้าจอ"));
    engine->stopSubtitle();

    // The permission item explains the desktop's answer and offers to ask again.
    std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
    find(menu.get(), QStringLiteral("เปิดสิทธิ์บันทึกหน้าจอ…"))->trigger();
    QMessageBox* box = nullptr;
    // The box is looked up among the visible top level widgets because the menu item gives no
    // handle to it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(), refused.message);
    QAbstractButton* ask = nullptr;
    // The button is found by its label, so a change of that text has to be made here too.
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("ขอสิทธิ์แชร์หน้าจอใหม่"))
            ask = b;
    }
    ASSERT_NE(ask, nullptr);
    ask->click();
    EXPECT_EQ(screens.askedAgain(), 1);

    // Once the screen can be read, the toolbar is back to its usual state.
    screens.setAccessProblem({});
    // Both the refusal and the capture state were set by hand, so both have to be undone before
    // the refresh.
    screens.setCanCapture(true);
    toolbar->refresh();
    EXPECT_EQ(toolbar->statusText(), QStringLiteral("พร้อมใช้"));
    EXPECT_FALSE(toolbar->root()->toolTip().contains(refused.message));
}

// Each case sets the engine's fields and the settings directly, without starting a mode, and then
// compares everything refresh() derives from them.
TEST_F(ToolbarTest, RefreshShowsTheModesTheSourceAndTheEngine)
{
    makeToolbar();
    // `lit` holds the ids of the lit cards and quick buttons together, in alphabetical order.
    struct Case {
        const char* name;
        std::function<void()> set;
        QString status, head, engine, chip;
        QStringList lit;
        bool busy;
    };
    const QString idleHead = QStringLiteral("เลื่อนเมาส์ออกเพื่อพับแผงนี้");
    // The camera button lights only when live mode reads from the camera: the last case has the
    // camera chosen with live mode off, and nothing is lit and the status is idle.
    const QList<Case> cases{
        {"idle", [] {}, QStringLiteral("พร้อมใช้"), idleHead, QStringLiteral("ฟรี"), QStringLiteral("●  ตัวแปลฟรี"), {},
            false},
        {"live from the camera",
            [&] {
                Settings::setSource(QStringLiteral("camera"));
                engine->subtitleOn = true;
            },
            QStringLiteral("กำลังแปล · กล้อง"), QStringLiteral("กำลังแปล · กล้อง · F1 หยุด"), QStringLiteral("ฟรี"),
            QStringLiteral("●  ตัวแปลฟรี"), {QStringLiteral("cam"), QStringLiteral("sub")}, true},
        {"live from the screen, speaking",
            [&] {
                Settings::setSpeak(true);
                engine->subtitleOn = true;
            },
            QStringLiteral("กำลังแปล · หน้าจอ"), QStringLiteral("กำลังแปล · หน้าจอ · F1 หยุด"), QStringLiteral("ฟรี"),
            QStringLiteral("●  ตัวแปลฟรี"), {QStringLiteral("speak"), QStringLiteral("sub")}, true},
        {"pin alone", [&] { engine->pinRect = QRectF(1, 1, 100, 50); }, QStringLiteral("เฝ้าจุดอยู่"),
            QStringLiteral("เฝ้าจุดอยู่ · F1 หยุด"), QStringLiteral("ฟรี"), QStringLiteral("●  ตัวแปลฟรี"),
            {QStringLiteral("pin")}, true},
        {"comic with OpenAI",
            [&] {
                engine->comicRect = QRectF(1, 1, 100, 50);
                Settings::setEngine(QStringLiteral("openai"));
            },
            QStringLiteral("แปลทับภาพอยู่"), QStringLiteral("แปลทับภาพอยู่ · F1 หยุด"), QStringLiteral("OpenAI"),
            QStringLiteral("●  OpenAI"), {QStringLiteral("comic")}, true},
        {"Gemini, camera chosen but live mode off",
            [] {
                Settings::setEngine(QStringLiteral("gemini"));
                Settings::setSource(QStringLiteral("camera"));
            },
            QStringLiteral("พร้อมใช้"), idleHead, QStringLiteral("Gemini"), QStringLiteral("●  Gemini"), {}, false},
    };
    for (const Case& c : cases) {
        // Settings and modes are cleared for each case, so that, for example, the camera source of
        // the second case does not reach the third.
        TestEnv::resetSettings();
        engine->subtitleOn = false;
        engine->pinRect.reset();
        engine->comicRect.reset();
        c.set();
        toolbar->refresh();
        EXPECT_EQ(toolbar->statusText(), c.status) << c.name;
        EXPECT_EQ(toolbar->headStatus(), c.head) << c.name;
        EXPECT_EQ(toolbar->engineText(), c.engine) << c.name;
        EXPECT_EQ(toolbar->engineChipText(), c.chip) << c.name;
        // Any engine other than the free one counts as AI and gets the accent colour for its dot.
        const bool ai = c.engine != QStringLiteral("ฟรี");
        EXPECT_EQ(toolbar->engineDotColor(), ai ? accent2 : QColor::fromRgbF(1, 1, 1, 0.6f)) << c.name;
        QStringList lit;
        for (auto it = toolbar->cards().begin(); it != toolbar->cards().end(); ++it) {
            if (it.value()->isOn())
                lit.append(it.key());
        }
        for (auto it = toolbar->quick().begin(); it != toolbar->quick().end(); ++it) {
            if (it.value()->isOn())
                lit.append(it.key());
        }
        // The ids were gathered cards first, then quick buttons; sorting makes them comparable, as
        // with "speak" and "sub".
        lit.sort();
        EXPECT_EQ(lit, c.lit) << c.name;
        EXPECT_EQ(toolbar->bars()->active(), c.busy) << c.name;
    }
    // The modes and settings are cleared again so that the lights below can come only from the
    // forced ids.
    engine->subtitleOn = false;
    engine->pinRect.reset();
    engine->comicRect.reset();
    TestEnv::resetSettings();

    // Ids forced on light up although no mode runs.
    toolbar->forceOn = {QStringLiteral("sub"), QStringLiteral("pin")};
    toolbar->refresh();
    EXPECT_TRUE(toolbar->cards().value(QStringLiteral("sub"))->isOn());
    EXPECT_TRUE(toolbar->cards().value(QStringLiteral("pin"))->isOn());
    // The forced live card also changes the status text, not just the light.
    EXPECT_EQ(toolbar->statusText(), QStringLiteral("กำลังแปล · หน้าจอ"));
}

TEST_F(ToolbarTest, TheLanguagePullDownShowsAndSetsLanguageAndContent)
{
    makeToolbar();
    struct Case {
        QString lang, content, title;
        QStringList checked;
    };
    // An unknown code falls back in the title but checks nothing in the menu: "xx" is titled as
    // automatic and "news" as game, each without a mark. The title also uses a shorter name than
    // the menu for "general".
    const QList<Case> cases{
        {QStringLiteral("en"), QStringLiteral("anime"), QStringLiteral("อังกฤษ · อนิเมะ"),
            {QStringLiteral("อังกฤษ"), QStringLiteral("อนิเมะ")}},
        {QStringLiteral("auto"), QStringLiteral("general"), QStringLiteral("อัตโนมัติ · ยูทูบ"),
            {QStringLiteral("อัตโนมัติ"), QStringLiteral("YouTube / ทั่วไป")}},
        {QStringLiteral("xx"), QStringLiteral("game"), QStringLiteral("อัตโนมัติ · เกม"), {QStringLiteral("เกม")}},
        {QStringLiteral("ko"), QStringLiteral("news"), QStringLiteral("เกาหลี · เกม"), {QStringLiteral("เกาหลี")}},
    };
    for (const Case& c : cases) {
        Settings::setLang(c.lang);
        Settings::setContent(c.content);
        toolbar->refresh();
        EXPECT_EQ(toolbar->langPopup()->text(), c.title);
        // This menu belongs to the toolbar and is not deleted here, unlike those from
        // settingsMenu() and screenMenu().
        EXPECT_EQ(checked(toolbar->langMenu()), c.checked) << c.title.toStdString();
    }
    // The expected list is built from the same tables the program offers, so a new language or
    // content type needs no change here. The two headings are ordinary items and count as titles.
    QStringList expected{QStringLiteral("ภาษาของซับ (F7 สลับ)")};
    for (const CodeName& l : languages)
        expected.append(l.name);
    expected += QStringList{QStringLiteral("—"), QStringLiteral("ประเภท (สำนวนคำแปล)")};
    for (const CodeName& t : contentTypes)
        expected.append(t.name);
    EXPECT_EQ(titles(toolbar->langMenu()), expected);

    // No refresh is called after these two picks; the title below has to change by itself.
    find(toolbar->langMenu(), QStringLiteral("ญี่ปุ่น"))->trigger();
    EXPECT_EQ(Settings::lang(), QStringLiteral("ja"));
    find(toolbar->langMenu(), QStringLiteral("อนิเมะ"))->trigger();
    EXPECT_EQ(Settings::content(), QStringLiteral("anime"));
    // The engine reported both changes and the toolbar followed.
    EXPECT_EQ(toolbar->langPopup()->text(), QStringLiteral("ญี่ปุ่น · อนิเมะ"));
}

TEST_F(ToolbarTest, LabelsNameTheKeysInForce)
{
    // Gathers every label that names a key, in this order: the four cards, the speak and size
    // tooltips, the heading of the language menu and the last line of the settings menu.
    const auto labels = [&] {
        QStringList out;
        for (ModeCard* c : toolbar->cardOrder())
            out.append(c->key());
        out.append(toolbar->quick().value(QStringLiteral("speak"))->toolTip());
        out.append(toolbar->quick().value(QStringLiteral("size"))->toolTip());
        out.append(toolbar->langMenu()->actions().value(0)->text());
        std::unique_ptr<QMenu> menu(toolbar->settingsMenu());
        out.append(menu->actions().last()->text());
        return out;
    };
    makeToolbar();
    EXPECT_EQ(labels(),
        (QStringList{QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F5"), QStringLiteral("F6"),
            QStringLiteral("อ่านคำแปลเป็นเสียงไทย (F3)"), QStringLiteral("ขนาดตัวอักษร (F4)"),
            QStringLiteral("ภาษาของซับ (F7 สลับ)"), QStringLiteral("คีย์ลัด: F1–F7 (ถ้าไม่ติดให้กด fn+F1) หรือ Ctrl+Alt+1–7")}));
    // With no key problem and no notice the tooltip is empty.
    EXPECT_EQ(toolbar->root()->toolTip(), QString());

    // Rebinds the live key and the language key, empties the speak key and the second live key,
    // and gives the comic key one that another action already has.
    TestEnv::writeSettingsFile(QStringLiteral("[hotKeys]\ntoggleSubtitle=Ctrl+Shift+S\ntoggleSpeak=\ncycleLang=F9\n"
                                              "toggleComic=F2\ntoggleSubtitle2=\n"));
    // The bindings are read when the keys are built, so the changed file needs new keys and a new
    // toolbar.
    makeToolbar();
    // A card or tooltip names just the first key of its action: comic and speak show none,
    // although Ctrl+Alt+6 and Ctrl+Alt+3 still work. The short "F1–F7" form holds only for the
    // default keys; after a change the working keys are listed one by one, here without F3, F6 and
    // Ctrl+Alt+1.
    EXPECT_EQ(labels(),
        (QStringList{QStringLiteral("Ctrl+Shift+S"), QStringLiteral("F2"), QStringLiteral("F5"), QString(),
            QStringLiteral("อ่านคำแปลเป็นเสียงไทย"), QStringLiteral("ขนาดตัวอักษร (F4)"),
            QStringLiteral("ภาษาของซับ (F9 สลับ)"),
            QStringLiteral("คีย์ลัด: Ctrl+Shift+S, F2, F4, F5, F9 หรือ Ctrl+Alt+2, Ctrl+Alt+3, Ctrl+Alt+4, "
                           "Ctrl+Alt+5, Ctrl+Alt+6, Ctrl+Alt+7")}));
    // The comic key repeats the one-shot key: it binds nothing and the tooltip says so.
    EXPECT_EQ(toolbar->root()->toolTip(), QStringLiteral("ปุ่มลัด F2 ไม่ถูกต้อง"));
    engine->subtitleOn = true;
    toolbar->refresh();
    // The hint for stopping names the rebound key instead of F1.
    EXPECT_EQ(toolbar->headStatus(), QStringLiteral("กำลังแปล · หน้าจอ · Ctrl+Shift+S หยุด"));
    engine->subtitleOn = false;

    // A notice from elsewhere joins the tooltip.
    toolbar->setNotice(QStringLiteral("แปลไม่สำเร็จ"));
    // The notice goes on a line after the key problem, and setNotice() updates the tooltip without
    // a separate refresh.
    EXPECT_EQ(toolbar->root()->toolTip(), QStringLiteral("ปุ่มลัด F2 ไม่ถูกต้อง\nแปลไม่สำเร็จ"));
}
