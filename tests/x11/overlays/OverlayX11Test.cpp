#include "Kit.h"
#include "Panel.h"
#include "QtScreenSource.h"
#include "Settings.h"
#include "SubtitleWindow.h"
#include "TestEnv.h"
#include "X11WindowSystem.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "WaitUntil.h"

#include <csignal>
#include <xcb/xcb.h>

namespace {

const QString kTwoLines = QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด "
                                         "ถ้าใครถามก็บอกว่าเรามาส่งของให้ร้านอาหารตรงหัวมุมถนน แล้วรีบกลับบ้านก่อนฟ้าสว่าง");

// A stand-in for a game: a full-screen window with a painted scene that counts clicks.
class GameWindow : public QWidget {
public:
    explicit GameWindow(QColor top = QColor(90, 140, 200), QColor bottom = QColor(230, 200, 150))
        : m_top(top)
        , m_bottom(bottom)
    {
        setWindowTitle(QStringLiteral("game"));
    }
    int presses = 0;
    QPoint lastPress;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p.fillRect(rect(), g);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        lastPress = e->globalPosition().toPoint();
    }

private:
    QColor m_top, m_bottom;
};

xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root; }

// Position of a window among the root's children, bottom first; a managed window counts
// as its window manager frame.
int stackIndex(xcb_window_t w)
{
    xcb_connection_t* c = connection();
    const xcb_window_t r = root();
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return -1;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == r || parent == XCB_NONE)
            break;
        w = parent;
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, r), nullptr);
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    int index = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (kids[i] == w)
            index = i;
    free(tree);
    return index;
}

xcb_window_t activeWindow()
{
    xcb_connection_t* c = connection();
    const QByteArray name("_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    xcb_get_property_reply_t* prop
        = xcb_get_property_reply(c, xcb_get_property(c, 0, root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    free(atom);
    xcb_window_t w = XCB_NONE;
    if (prop && xcb_get_property_value_length(prop) >= 4)
        w = *static_cast<xcb_window_t*>(xcb_get_property_value(prop));
    free(prop);
    return w;
}

bool runTool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

QImage grabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// Share of nearly black pixels in a rectangle of the screen picture.
double blackShare(const QImage& img, const QRect& r)
{
    int black = 0;
    int all = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            ++all;
            black += luminance(img.pixel(x, y)) < 12;
        }
    return all ? double(black) / all : 0;
}

class OverlayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        game.showFullScreen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&game));
        game.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == static_cast<xcb_window_t>(game.winId()); }, 3000));
    }
    void TearDown() override { TestEnv::resetSettings(); }

    void showAndSettle(SubtitleWindow& sub, const QString& text)
    {
        sub.show(text);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub.panel()));
        ASSERT_TRUE(waitUntil([&] { return !sub.rising() && sub.panel()->windowOpacity() > 0.99; }, 3000));
        // Let the compositor paint the last frame.
        ASSERT_TRUE(waitForStillScreen());
    }

    QtScreenSource screens;
    X11WindowSystem windows;
    GameWindow game;
};

} // namespace

TEST_F(OverlayX11Test, ClicksPassThroughAndTheOverlayIsNeverActive)
{
    SubtitleWindow sub(screens, windows);
    // Override-redirect: no window manager decides where it goes or whether it gets focus.
    EXPECT_TRUE(sub.panel()->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    showAndSettle(sub, QStringLiteral("คลิกทะลุได้"));
    const QPoint centre = sub.panel()->geometry().center();
    ASSERT_TRUE(runTool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
        QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitUntil([&] { return game.presses == 1; }, 3000));
    EXPECT_LE((game.lastPress - centre).manhattanLength(), 2);

    // The game keeps the focus through the click and through a new line.
    const auto gameActive = [&] { return activeWindow() == static_cast<xcb_window_t>(game.winId()); };
    EXPECT_TRUE(waitUntil(gameActive, 3000));
    EXPECT_NE(QGuiApplication::focusWindow(), sub.panel()->windowHandle());
    sub.show(QStringLiteral("บรรทัดใหม่"));
    ASSERT_TRUE(waitForStillScreen());
    EXPECT_TRUE(gameActive());
    EXPECT_NE(QGuiApplication::focusWindow(), sub.panel()->windowHandle());
    EXPECT_NE(activeWindow(), static_cast<xcb_window_t>(sub.panel()->winId()));
}

TEST_F(OverlayX11Test, StaysAboveAFullScreenWindow)
{
    SubtitleWindow sub(screens, windows);
    showAndSettle(sub, QStringLiteral("อยู่บนสุด"));
    const auto panel = static_cast<xcb_window_t>(sub.panel()->winId());
    const auto gameId = static_cast<xcb_window_t>(game.winId());
    EXPECT_GT(stackIndex(panel), stackIndex(gameId));

    // The game raises and focuses itself again.
    game.raise();
    game.activateWindow();
    ASSERT_TRUE(runTool({QStringLiteral("windowraise"), QString::number(gameId)}));
    ASSERT_TRUE(waitUntil([&] { return stackIndex(panel) > stackIndex(gameId); }, 2000));

    // Another program puts an unmanaged full-screen window on top of everything (as
    // games and other overlays do): the overlay goes back above it.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t cover = xcb_generate_id(other);
    const uint32_t values[] = {scr->black_pixel, 1};
    xcb_create_window(other, XCB_COPY_FROM_PARENT, cover, scr->root, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        scr->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(other, cover);
    xcb_flush(other);
    ASSERT_TRUE(waitUntil([&] { return stackIndex(cover) >= 0; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return stackIndex(panel) > stackIndex(cover); }, 2000));
    // And again when it raises itself.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(other, cover, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A round trip makes sure the server has restacked before we look.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    ASSERT_TRUE(waitUntil([&] { return stackIndex(panel) > stackIndex(cover); }, 2000));
    xcb_disconnect(other);
}

TEST_F(OverlayX11Test, TwoLineThaiSubtitleIsCentredWithoutBlackBoxes)
{
    SubtitleWindow sub(screens, windows);
    showAndSettle(sub, kTwoLines);
    const QRect g = sub.panel()->geometry();
    const QImage shot = grabScreen();
    if (qEnvironmentVariableIsSet("SABREVANE_SHOT_DIR"))
        shot.save(qEnvironmentVariable("SABREVANE_SHOT_DIR") + QStringLiteral("/overlay-thai.png"));

    // Placement: 80 % of the width, bottom edge 5 % above the screen's bottom.
    EXPECT_EQ(g.width(), 1536);
    EXPECT_EQ(g.left(), 192);
    EXPECT_EQ(g.bottom() + 1, 1080 - 54);

    // The white text forms two centred rows.
    int left = g.right(), right = g.left();
    QList<bool> rowHasText;
    for (int y = g.top(); y <= g.bottom(); ++y) {
        bool any = false;
        for (int x = g.left(); x <= g.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235) {
                any = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        rowHasText.append(any);
    }
    int bands = 0;
    for (int i = 0; i < rowHasText.size(); ++i)
        if (rowHasText[i] && (i == 0 || !rowHasText[i - 1]))
            ++bands;
    // Thai marks above and below a line may form thin bands of their own; two lines give
    // at least two and never more than a handful.
    EXPECT_GE(bands, 2);
    EXPECT_LE(bands, 6);
    EXPECT_NEAR((left + right) / 2.0, 960, 4);
    EXPECT_GE(left, g.left() + 28 - 1);
    EXPECT_LE(right, g.right() - 28 + 1);

    // The glass is a translucent darkening of the scene, not a black box.
    EXPECT_LT(blackShare(shot, g), 0.05);
    // Outside the rounded corner the scene shows unchanged.
    EXPECT_EQ(shot.pixel(g.left(), g.top()), grabScreen().pixel(g.left(), g.top()));
}

TEST_F(OverlayX11Test, WithoutACompositorTheOverlayIsShapedNotBlack)
{
    const QByteArray pid = qgetenv("SABREVANE_PICOM_PID");
    ASSERT_FALSE(pid.isEmpty()) << "the X11 runner starts a compositor";
    ASSERT_TRUE(windows.compositorRunning());
    ::kill(static_cast<pid_t>(pid.toLongLong()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return !windows.compositorRunning(); }, 5000));

    struct Case {
        std::optional<double> opacity;
        double maxBlack;
    };
    // With the glass the rounded body is dark by design but the corners show the scene;
    // at opacity 0 only the text and its shadow are drawn.
    const Case cases[] = {{std::nullopt, 0.98}, {0.0, 0.2}};
    for (const Case& c : cases) {
        TestEnv::resetSettings();
        if (c.opacity)
            Settings::setOpacity(*c.opacity);
        // The game alone, to compare the pixels around and beside the overlay with.
        ASSERT_TRUE(waitForStillScreen());
        const QImage scene = grabScreen();
        SubtitleWindow sub(screens, windows);
        sub.show(QStringLiteral("ไม่มีกล่องดำ"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub.panel()));
        // No compositor, no fade: fully shown at once.
        EXPECT_DOUBLE_EQ(sub.panel()->windowOpacity(), 1.0);
        ASSERT_TRUE(waitUntil([&] { return !sub.rising(); }, 3000));
        ASSERT_TRUE(waitForStillScreen());
        EXPECT_FALSE(sub.panel()->mask().isEmpty());
        const QRect g = sub.panel()->geometry();
        const QImage shot = grabScreen();
        if (qEnvironmentVariableIsSet("SABREVANE_SHOT_DIR"))
            shot.copy(g.adjusted(-20, -20, 20, 20))
                .save(qEnvironmentVariable("SABREVANE_SHOT_DIR")
                    + QStringLiteral("/no-compositor-%1.png")
                          .arg(c.opacity ? QStringLiteral("0") : QStringLiteral("unset")));
        const double share = blackShare(shot, g);
        EXPECT_LE(share, c.maxBlack) << c.opacity.value_or(-1);
        // The corner pixel outside the rounded body is the scene's.
        EXPECT_EQ(shot.pixel(g.topLeft()), scene.pixel(g.topLeft())) << c.opacity.value_or(-1);
        if (c.opacity) {
            // Beside the text the scene shows through; the inner margin is empty.
            const QPoint margin(g.left() + 6, g.center().y());
            EXPECT_EQ(shot.pixel(margin), scene.pixel(margin));
        }
        sub.hide();
        EXPECT_FALSE(sub.panel()->isVisible()); // instant without a compositor
    }
}

TEST(SubtitleScreenDemo, OpensTheSubtitleScreenFullScreen)
{
    TestEnv::resetSettings();
    QProcess app;
    app.setProgram(TestEnv::binDir() + QStringLiteral("/sabrevane"));
    app.setArguments({QStringLiteral("--subdemo"), QStringLiteral("--full")});
    app.start();
    ASSERT_TRUE(app.waitForStarted());
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        QProcess search;
        search.start(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("จอซับ")});
        search.waitForFinished(3000);
        window = QString::fromUtf8(search.readAllStandardOutput()).trimmed();
        QTest::qWait(100);
    }
    ASSERT_FALSE(window.isEmpty());
    // Half a second later it goes full screen.
    QString geometry;
    for (int i = 0; i < 50; ++i) {
        QProcess q;
        q.start(
            QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window.split(QLatin1Char('\n')).first()});
        q.waitForFinished(3000);
        geometry = QString::fromUtf8(q.readAllStandardOutput());
        if (geometry.contains(QStringLiteral("1920x1080")))
            break;
        QTest::qWait(100);
    }
    EXPECT_TRUE(geometry.contains(QStringLiteral("1920x1080"))) << geometry.toStdString();
    app.terminate();
    app.waitForFinished(5000);
}
