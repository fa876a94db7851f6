// Dragging a region on a real X server with a window manager, driven with xdotool as a
// user would, while another program's full-screen window (a game) has the focus.
#include "OtherWindow.h"
#include "Panel.h"
#include "RegionSelector.h"
#include "SelectView.h"
#include "Settings.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "X11ScreenSource.h"
#include "X11WindowSystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <optional>

namespace {

// True only when xdotool ran, ended within five seconds and returned 0. Several xdotool commands
// can be chained in one call; they then run in order, which is how the tests build a drag.
bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// A connection of our own, as any other client of the server.
class OtherClient {
public:
    // The window manager's properties and the keyboard grab are asked of the server directly, so
    // the answers do not depend on what Qt believes inside this process.
    OtherClient()
        : m_conn(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_conn); }

    // The process that owns the window the window manager calls active.
    qint64 activePid()
    {
        // Two lookups: the root window names the active window, and that window names its process.
        // A missing step gives 0, which no started program has as its pid, so a caller that waits
        // for a pid just keeps polling.
        const xcb_window_t active = windowProperty(m_root, "_NET_ACTIVE_WINDOW");
        if (active == XCB_NONE)
            return 0;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        auto* reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, active, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = 0;
        // One 32-bit item was asked for. An absent property comes back with length 0, so the
        // length is checked before the value is read.
        if (reply && xcb_get_property_value_length(reply) >= 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    // Holds the keyboard as a game that grabs it would.
    bool grabKeyboard()
    {
        // Asynchronous modes keep keyboard and pointer events flowing during the grab. Waiting for
        // the reply also means that the grab is in force, or refused, by the time this returns.
        auto* reply = xcb_grab_keyboard_reply(m_conn,
            xcb_grab_keyboard(m_conn, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return ok;
    }
    void ungrabKeyboard()
    {
        xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
        // An ungrab has no reply to wait for, so without the flush it could stay in the output
        // buffer and the keyboard would remain held.
        xcb_flush(m_conn);
    }

    // Whether some client holds the keyboard: our own grab attempt says so.
    bool keyboardHeld()
    {
        // The server lets one client at a time hold the keyboard, so a refusal means someone else
        // has it. A grab by this same connection would succeed and then be released below, so do
        // not call this between grabKeyboard and ungrabKeyboard.
        auto* reply = xcb_grab_keyboard_reply(m_conn,
            xcb_grab_keyboard(m_conn, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool held = !reply || reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!held) {
            // The probe gives the keyboard back at once; keeping it would lock out both the
            // selector and the game.
            xcb_ungrab_keyboard(m_conn, XCB_CURRENT_TIME);
            xcb_flush(m_conn);
        }
        return held;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }
    xcb_window_t windowProperty(xcb_window_t w, const char* name)
    {
        // Asking for the WINDOW type means that a property of another type yields no value, and
        // the result stays XCB_NONE just as for an absent one.
        auto* reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t out = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            out = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return out;
    }

    xcb_connection_t* m_conn;
    xcb_window_t m_root;
};

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

class RegionSelectorX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        ASSERT_TRUE(game.start(QRect(0, 0, 1920, 1080), QStringLiteral("GAME"), QStringLiteral("fullscreen")));
        // The tests compare against the game's pid and send keys to whatever has the focus, so
        // none may begin before the window manager has made the game active.
        ASSERT_TRUE(waitUntil([this] { return x.activePid() == game.pid(); }, 5000)) << "the game never got the focus";
    }

    // An empty rect means either no answer yet or a cancelled selection; only `called` tells the
    // two apart.
    struct Pick {
        bool called = false;
        int calls = 0;
        std::optional<QRectF> rect;
    };
    void pick(Pick& into)
    {
        // The callback writes through a reference, so the Pick must outlive the selection. The
        // tests wait for `called` before theirs goes out of scope.
        selector.pick([&into](std::optional<QRectF> r) {
            ++into.calls;
            into.called = true;
            into.rect = r;
        });
    }
    void waitOpen()
    {
        ASSERT_EQ(selector.windows().size(), 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(selector.windows().first()));
        ASSERT_TRUE(waitForStillScreen());
    }
    // After the selection: the game has the focus and the keyboard back.
    void expectGameHasItAll()
    {
        EXPECT_TRUE(waitUntil([this] { return x.activePid() == game.pid(); }, 3000));
        EXPECT_FALSE(x.keyboardHeld());
        // Keys from earlier steps stay in the list, so only growth proves that this press arrived.
        const qsizetype keys = game.keys().size();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        EXPECT_TRUE(waitUntil([&] { return game.keys().size() > keys; }, 3000)) << "the game got no key";
    }

    OtherClient x;
    OtherWindow game;
    X11ScreenSource screens;
    X11WindowSystem windows;
    // Built from screens and windows, so it must be declared after them; it is then also destroyed
    // before them.
    RegionSelector selector{screens, windows};
};

} // namespace

TEST_F(RegionSelectorX11Test, ADragIsTheRegionAndATinyOneCancels)
{
    struct Case {
        const char* name;
        QPoint from, to;
        std::optional<QRectF> expected;
    };
    // Expected rectangles measure y from the bottom of the 1080-pixel screen: a drag from (700,
    // 500) to (1020, 548) gives y = 1080 - 548 = 532. The first two cases pin the limit on width:
    // 8 pixels cancel even at a height of 100, while 9 are enough.
    const QList<Case> cases{
        {"8 × 100 cancels", QPoint(400, 300), QPoint(408, 400), std::nullopt},
        {"9 × 9 is a region", QPoint(400, 300), QPoint(409, 309), QRectF(400, 1080 - 309, 9, 9)},
        {"320 × 48", QPoint(700, 500), QPoint(1020, 548), QRectF(700, 1080 - 548, 320, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pick p;
        pick(p);
        waitOpen();
        // While the selection is open the game keeps the focus and we hold the keyboard.
        EXPECT_EQ(x.activePid(), game.pid());
        EXPECT_TRUE(x.keyboardHeld());
        // A stop halfway gives the selection a move during the drag and not just a jump to the end
        // point.
        const QPoint mid = (c.from + c.to) / 2;
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(c.from.x()), QString::number(c.from.y()),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(mid.x()),
            QString::number(mid.y()), QStringLiteral("mousemove"), QString::number(c.to.x()), QString::number(c.to.y()),
            QStringLiteral("mouseup"), QStringLiteral("1")}));
        ASSERT_TRUE(waitUntil([&] { return p.called; }, 5000));
        EXPECT_EQ(p.rect, c.expected);
        expectGameHasItAll();
    }
}

TEST_F(RegionSelectorX11Test, EscapeAndRightClickCancelOverAFocusedFullScreenGame)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "right click");
        Pick p;
        pick(p);
        waitOpen();
        // Counted afresh in each round, because expectGameHasItAll leaves an "a" in the list after
        // the first.
        const qsizetype gameKeys = game.keys().size();
        if (escape) {
            // As a user presses it: to whatever has the focus, which is the game.
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        } else {
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500"),
                QStringLiteral("click"), QStringLiteral("3")}));
        }
        ASSERT_TRUE(waitUntil([&] { return p.called; }, 5000));
        EXPECT_EQ(p.rect, std::nullopt);
        // The Escape was ours: the game never saw it.
        EXPECT_EQ(game.keys().size(), gameKeys);
        expectGameHasItAll();
    }
}

TEST_F(RegionSelectorX11Test, TheBadgeReadsTheSizeWhileDraggingAndASecondPickIsIgnored)
{
    Pick first;
    Pick second;
    pick(first);
    waitOpen();
    // Made while the first pick is still open: it must neither add a window nor ever run its
    // callback.
    pick(second);
    EXPECT_EQ(selector.windows().size(), 1);

    // The button stays down so that the badge can be read mid-drag. From (600, 400) to (920, 448)
    // is 320 by 48.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("400"),
        QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("760"),
        QStringLiteral("420"), QStringLiteral("mousemove"), QStringLiteral("920"), QStringLiteral("448")}));
    SelectView* view = selector.views().first();
    ASSERT_TRUE(waitUntil([&] { return view->badgeText() == QStringLiteral("320 × 48"); }, 3000))
        << view->badgeText().toStdString();
    ASSERT_TRUE(waitForStillScreen());
    // The picture is for people to look at; no check depends on it.
    QProcess::execute(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"), shotsDir() + QStringLiteral("/selection-badge.png")});
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return first.called; }, 5000));
    EXPECT_EQ(first.rect, QRectF(600, 1080 - 448, 320, 48));
    expectGameHasItAll();
    EXPECT_FALSE(second.called);
    EXPECT_EQ(first.calls, 1);
}

TEST_F(RegionSelectorX11Test, AnotherProgramsWindowCanBeMadeActiveAgain)
{
    // Remembered while the game has the focus, asked back after another window took it.
    const WId gameWindow = windows.activeWindow();
    ASSERT_NE(gameWindow, 0u);
    EXPECT_FALSE(windows.ownsWindow(gameWindow));
    OtherWindow other;
    ASSERT_TRUE(other.start(QRect(200, 200, 600, 300), QStringLiteral("OTHER")));
    // The other window must be seen active first, or the wait for the game below could pass before
    // activateWindow had done anything.
    ASSERT_TRUE(waitUntil([&] { return x.activePid() == other.pid(); }, 5000));
    windows.activateWindow(gameWindow);
    EXPECT_TRUE(waitUntil([&] { return x.activePid() == game.pid(); }, 3000));
    EXPECT_EQ(windows.activeWindow(), gameWindow);
}

TEST_F(RegionSelectorX11Test, WithoutACompositorTheScreenStaysVisibleUnderTheDimming)
{
    const qint64 picom = qEnvironmentVariable("SABREVANE_PICOM_PID").toLongLong();
    // An unset or unreadable variable converts to 0, and kill with pid 0 would signal the whole
    // process group of the test.
    ASSERT_GT(picom, 0);
    ::kill(static_cast<pid_t>(picom), SIGTERM);
    // SIGTERM takes effect in its own time, and the selection must open only once the compositor
    // is gone.
    ASSERT_TRUE(waitUntil([this] { return !windows.compositorRunning(); }, 5000));

    // Takes a fresh one-pixel picture on each call, so it can be polled. The weights add up to
    // 1000, giving 0 for black and 255 for white.
    const auto luminance = [](QPoint p) {
        const QRgb c = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
        return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
    };
    // The game is white there.
    const QPoint outside(200, 800);
    // The centre of the rectangle dragged below, (900, 600) to (1100, 800); the other point lies
    // well to its left.
    const QPoint inside(1000, 700);
    // The limits for the dimmed value below mean something only if the scene starts out nearly
    // white.
    ASSERT_GT(luminance(outside), 240);
    Pick p;
    pick(p);
    waitOpen();
    EXPECT_TRUE(selector.views().first()->hasBackdrop());
    // Dimmed, not blacked out.
    EXPECT_GT(luminance(outside), 120);
    EXPECT_LT(luminance(outside), 200);
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("600"), QStringLiteral("mousedown"),
            QStringLiteral("1"), QStringLiteral("mousemove"), QStringLiteral("1100"), QStringLiteral("800")}));
    ASSERT_TRUE(waitUntil([&] { return luminance(inside) > 240; }, 3000)) << "the selection is not cut out";
    QProcess::execute(QStringLiteral("/usr/bin/import"),
        {QStringLiteral("-window"), QStringLiteral("root"),
            shotsDir() + QStringLiteral("/selection-no-compositor.png")});
    // Escape comes while the button is still down, so even a 200 by 200 drag must end as
    // cancelled. The release follows so that no button stays pressed for the later checks.
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return p.called; }, 5000));
    EXPECT_EQ(p.rect, std::nullopt);
    expectGameHasItAll();
}

TEST_F(RegionSelectorX11Test, AKeyboardHeldByAnotherProgramIsTakenOnceItIsLetGo)
{
    // Taken before the pick, so the selection has to open without the keyboard.
    ASSERT_TRUE(x.grabKeyboard());
    Pick p;
    pick(p);
    waitOpen();
    x.ungrabKeyboard();
    // Our next try takes it.
    ASSERT_TRUE(waitUntil([this] { return x.keyboardHeld(); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([&] { return p.called; }, 5000));
    EXPECT_EQ(p.rect, std::nullopt);
    expectGameHasItAll();
}
