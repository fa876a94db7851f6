// The toolbar on a real X server, clicked with xdotool as a user clicks it while another
// program (a game) has the keyboard.
#include "../../gui/engine/EngineFixture.h"

#include "HotKeys.h"
#include "OtherWindow.h"
#include "Panel.h"
#include "QuickButton.h"
#include "TestHotKeys.h"
#include "Toolbar.h"
#include "X11WindowSystem.h"

#include <QProcess>
#include <QTest>

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

bool clickAt(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1")});
}

class ToolbarX11Test : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        hotKeys = std::make_unique<HotKeys>(keys, HotKeys::defaultEntries(*engine));
    }

    void TearDown() override
    {
        engine->onStateChange = nullptr;
        toolbar.reset();
        hotKeys.reset();
        EngineFixture::TearDown();
    }

    X11WindowSystem x11;
    TestHotKeys keys;
    std::unique_ptr<HotKeys> hotKeys; // the engine it drives is made in SetUp
    std::unique_ptr<Toolbar> toolbar;
};

} // namespace

TEST_F(ToolbarX11Test, ClickingTheToolbarLeavesTheKeyboardWithTheGame)
{
    OtherWindow game;
    ASSERT_TRUE(game.start(QRect(200, 300, 900, 400), QStringLiteral("Where did you hide the money")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(waitUntil([&] { return game.keys().contains(Qt::Key_A); }, 5000)) << "the game never had the keyboard";
    const WId gameWindow = x11.activeWindow();
    ASSERT_FALSE(x11.ownsWindow(gameWindow));

    toolbar = std::make_unique<Toolbar>(*engine, screens, x11, nullptr, *hotKeys);
    engine->onStateChange = [this] { toolbar->refresh(); };
    toolbar->start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar->panel()));

    // A click on the pill opens the panel; one on a quick button acts.
    ASSERT_TRUE(clickAt(toolbar->panel()->geometry().center()));
    ASSERT_TRUE(waitUntil([&] { return toolbar->isExpanded() && toolbar->panel()->geometry().width() == 676; }, 5000));
    QuickButton* speak = toolbar->quick().value(QStringLiteral("speak"));
    // The controls take the pointer once the panel has stopped growing.
    ASSERT_TRUE(
        waitUntil([&] { return !toolbar->expandedView()->testAttribute(Qt::WA_TransparentForMouseEvents); }, 5000));
    ASSERT_TRUE(clickAt(speak->mapToGlobal(speak->rect().center())));
    ASSERT_TRUE(waitUntil([] { return Settings::speak(); }, 5000));

    EXPECT_EQ(x11.activeWindow(), gameWindow);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    // Typing still goes to the game.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    EXPECT_TRUE(waitUntil([&] { return game.keys().contains(Qt::Key_B); }, 5000));
}
