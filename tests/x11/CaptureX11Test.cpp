// Real X11 capture on the private display: another program's window with English text,
// our own stays-on-top panel and a managed window of ours over the same band. The
// captured band must equal what the other program alone shows, pixel for pixel.
#include "Capturer.h"
#include "Coro.h"
#include "Geometry.h"
#include "MessageCapture.h"
#include "OCR.h"
#include "TestEnv.h"
#include "WaitUntil.h"
#include "X11ScreenSource.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>

namespace {

// Colours that no part of the other program's black-on-white window can have.
const QColor ourPanel(255, 0, 255);
const QColor ourText(0, 0, 0);
const QColor ourWindow(0, 255, 255);

bool looksLikeOurs(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    const bool magenta = r > 180 && b > 180 && g < 160;
    const bool green = g > 180 && r < 120 && b < 120;
    const bool cyan = g > 180 && b > 180 && r < 120;
    return magenta || green || cyan;
}

int countOurs(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x)
            n += looksLikeOurs(img.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

// Everything the recognizer reads in a picture, upper case, lines joined by spaces.
QString readText(const QImage& picture)
{
    const QList<Line> lines = OCR::recognizeNow(picture, QStringLiteral("en"));
    QStringList texts;
    for (const Line& l : lines)
        texts.append(l.text);
    return texts.join(QLatin1Char(' ')).toUpper();
}

// Where two pictures of the same size differ (empty when they are identical). Inside
// the rectangles of our own windows (their frames included) the capture may also show
// black: what lies under a window of ours is only known where another window covers it.
QRect differences(const QImage& a, const QImage& b, const QList<QRect>& ours = {})
{
    if (a.size() != b.size())
        return QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            const bool underOurs
                = std::any_of(ours.begin(), ours.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (!underOurs || a.pixel(x, y) != qRgb(0, 0, 0))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

#define EXPECT_SAME_PICTURE(a, b, ...)                                                                                 \
    do {                                                                                                               \
        const QRect d = differences(a, b __VA_OPT__(, ) __VA_ARGS__);                                                  \
        EXPECT_TRUE(d.isEmpty()) << "pictures differ in " << d.x() << "," << d.y() << " " << d.width() << "x"          \
                                 << d.height();                                                                        \
    } while (false)

// A window of ours painted in one of the colours above.
class OwnWindow : public QWidget {
public:
    OwnWindow(QColor fill, QString text, bool translucent)
        : m_fill(fill)
        , m_text(std::move(text))
    {
        if (translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
            m_fill.setAlpha(170);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), m_fill);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(48);
        p.setFont(f);
        p.setPen(ourText);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QColor m_fill;
    QString m_text;
};

// The overlay form: unmanaged, above everything, click-through.
void makeOverlay(QWidget* w)
{
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
        | Qt::WindowTransparentForInput);
}

bool compositorRunning()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
        if (a) {
            xcb_get_selection_owner_reply_t* o
                = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
            owned = o && o->owner != XCB_NONE;
            free(o);
            free(a);
        }
    }
    xcb_disconnect(c);
    return owned;
}

// A plain desktop colour instead of the bare server's woven pattern, as a desktop's
// wallpaper would give: the band around the other window then reads as background.
void setPlainDesktop()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const uint32_t pixel = 0xd0d4d8;
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

void stopCompositor()
{
    const qint64 pid = qEnvironmentVariable("SABREVANE_PICOM_PID").toLongLong();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    waitUntil([] { return !compositorRunning(); }, 5000);
}

struct Scene {
    bool translucent;
    bool compositor;
};

class CaptureX11Test : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override
    {
        TestEnv::resetSettings();
        setPlainDesktop();
        source = std::make_unique<X11ScreenSource>();
        capturer = std::make_unique<Capturer>(*source, Clock::system());
        ASSERT_TRUE(source->capture().composes());
    }
    void TearDown() override
    {
        capturer.reset();
        source.reset();
        if (helper.state() != QProcess::NotRunning) {
            helper.closeWriteChannel();
            if (!helper.waitForFinished(3000))
                helper.kill();
            helper.waitForFinished(3000);
        }
    }

    // Starts the other program's window at qtRect and waits until it is on screen.
    // kind: empty (opaque), "translucent" or "shaped".
    void startOther(const QRect& qtRect, const QString& text, const QString& kind = {}, QProcess* process = nullptr)
    {
        QProcess& p = process ? *process : helper;
        p.start(TestEnv::binDir() + QStringLiteral("/capture_helper_window"),
            {QString::number(qtRect.x()), QString::number(qtRect.y()), QString::number(qtRect.width()),
                QString::number(qtRect.height()), text, kind});
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray said;
        ASSERT_TRUE(waitUntil(
            [&] {
                said += p.readAllStandardOutput();
                return said.contains("ready");
            },
            10000))
            << "the other program's window never appeared";
    }

    QRectF toFlipped(const QRect& qtRect) const { return qtToFlipped(QRectF(qtRect), source->primaryHeight()); }

    QImage capture(const QRect& qtBand) { return runCoro(capturer->capture(toFlipped(qtBand))).value_or(QImage()); }

    QImage plainRead(const QRect& qtBand) { return source->capture().grabRoot(qtBand, qtBand.size()).result(); }

    static void settle() { ASSERT_TRUE(waitForStillScreen()); }

    std::unique_ptr<X11ScreenSource> source;
    std::unique_ptr<Capturer> capturer;
    QProcess helper;
};

TEST_P(CaptureX11Test, BandShowsTheOtherProgramAndNoneOfOurWindows)
{
    const Scene scene = GetParam();
    if (!scene.compositor)
        stopCompositor();
    ASSERT_EQ(compositorRunning(), scene.compositor);

    const QRect other(200, 300, 1000, 300);
    const QRect band(100, 250, 1500, 400); // 400 px high: read at native size, no enlargement
    startOther(other, QStringLiteral("THE QUICK BROWN FOX"));
    const QImage reference = capture(band);
    ASSERT_EQ(reference.size(), band.size());
    ASSERT_EQ(countOurs(reference), 0);
    // The text is there: plenty of dark pixels inside the other window.
    int dark = 0;
    for (int y = 50; y < 350; ++y) {
        for (int x = 100; x < 1100; ++x)
            dark += qGray(reference.pixel(x, y)) < 64 ? 1 : 0;
    }
    EXPECT_GT(dark, 2000);

    OwnWindow panel(ourPanel, QStringLiteral("OVERLAY MARKER"), scene.translucent);
    makeOverlay(&panel);
    panel.setGeometry(350, 380, 700, 140);
    panel.show();
    OwnWindow second(ourWindow, QStringLiteral("OURS"), false);
    second.setWindowTitle(QStringLiteral("second own window"));
    second.setGeometry(1300, 320, 250, 250);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    settle();

    // The screen itself does show our windows (so the test means something)...
    const QImage onScreen = plainRead(band);
    EXPECT_GT(countOurs(onScreen), 10000);

    // ...the capture never does, and the other program's pixels come through exactly.
    const QImage captured = capture(band);
    ASSERT_EQ(captured.size(), band.size());
    EXPECT_EQ(countOurs(captured), 0);
    const QRect otherInBand = other.translated(-band.topLeft());
    EXPECT_SAME_PICTURE(captured.copy(otherInBand), reference.copy(otherInBand));
    const QList<QRect> ourAreas{
        panel.frameGeometry().translated(-band.topLeft()), second.frameGeometry().translated(-band.topLeft())};
    EXPECT_SAME_PICTURE(captured, reference, ourAreas);

    // Read as the live loop reads it: the other program's line, hidden on screen under
    // our panel, and no word of ours.
    const QString read = readText(captured);
    EXPECT_TRUE(read.contains(QStringLiteral("QUICK BROWN FOX"))) << read.toStdString();
    for (const char* word : {"OVERLAY", "MARKER", "OURS"})
        EXPECT_FALSE(read.contains(QLatin1String(word))) << read.toStdString();
    if (!scene.translucent || scene.compositor) {
        // The same recognizer does read our panel on the screen itself (without a
        // compositor a translucent panel is a black rectangle there).
        const QString seen = readText(onScreen);
        EXPECT_TRUE(seen.contains(QStringLiteral("OVERLAY")) || seen.contains(QStringLiteral("MARKER")))
            << seen.toStdString();
    }

    // A low band is enlarged in the server and stays free of our windows too.
    const QRect low(250, 400, 800, 60);
    const QImage enlarged = capture(low);
    EXPECT_EQ(enlarged.size(), QSize(2000, 150));
    EXPECT_EQ(countOurs(enlarged), 0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, CaptureX11Test,
    ::testing::Values(Scene{false, true}, Scene{true, true}, Scene{false, false}, Scene{true, false}),
    [](const ::testing::TestParamInfo<Scene>& p) {
        return std::string(p.param.translucent ? "Translucent" : "Opaque")
            + (p.param.compositor ? "WithCompositor" : "WithoutCompositor");
    });

TEST_F(CaptureX11Test, PointerInsideTheBandChangesNothing)
{
    const QRect other(200, 300, 1000, 300);
    const QRect band(150, 280, 1100, 360);
    startOther(other, QStringLiteral("POINTER TEST"));
    QCursor::setPos(1700, 900);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1700, 900); }, 3000));
    ASSERT_TRUE(waitForStillScreen());
    const QImage away = capture(band);
    for (const QPoint p : {QPoint(400, 420), QPoint(700, 450), QPoint(180, 300)}) {
        QCursor::setPos(p);
        ASSERT_TRUE(waitUntil([p] { return QCursor::pos() == p; }, 3000));
        ASSERT_TRUE(waitForStillScreen());
        EXPECT_SAME_PICTURE(capture(band), away);
    }
}

TEST_F(CaptureX11Test, LaterWindowsMenusAndToolTipsOfOursAreLeftOutToo)
{
    const QRect other(100, 100, 1200, 500);
    const QRect band(100, 100, 1200, 500);
    startOther(other, QStringLiteral("MENU TEST"));
    const QImage reference = capture(band);

    // A managed window created after the capture started, shown, hidden, shown again
    // and moved over the text.
    OwnWindow late(ourWindow, QStringLiteral("LATE"), false);
    late.setGeometry(300, 200, 400, 300);
    late.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    settle();
    EXPECT_GT(countOurs(plainRead(band)), 10000);
    EXPECT_SAME_PICTURE(capture(band), reference);

    late.hide();
    settle();
    late.show();
    late.move(600, 250);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    settle();
    EXPECT_SAME_PICTURE(capture(band), reference);

    // Pop-up menus and tool tips are windows of their own.
    const QString magenta = QStringLiteral("background: #ff00ff; color: #00ff00; font-size: 40px;");
    QMenu menu;
    menu.setStyleSheet(QStringLiteral("QMenu { %1 } QMenu::item { padding: 20px 80px; }").arg(magenta));
    menu.addAction(QStringLiteral("เมนูของเรา"));
    menu.addAction(QStringLiteral("อีกข้อ"));
    menu.popup(QPoint(800, 150));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QToolTip::showText(QPoint(200, 450), QStringLiteral("<div style='%1'>คำแนะนำ</div>").arg(magenta));
    settle();
    EXPECT_GT(countOurs(plainRead(band)), 10000);
    EXPECT_SAME_PICTURE(capture(band), reference);
    QToolTip::hideText();
    menu.hide();
}

TEST_F(CaptureX11Test, OtherProgramsTranslucentAndShapedWindowsLookAsOnScreen)
{
    // An opaque window, a translucent one over it and a round one partly over both and
    // partly over the desktop: with none of ours about, the composed picture must be what
    // the compositor shows. (Under a translucent window over the bare desktop the
    // picture is black: the desktop's pixels there cannot be told from the window's.)
    ASSERT_TRUE(compositorRunning());
    const QRect band(100, 200, 1400, 500);
    startOther(QRect(150, 250, 900, 300), QStringLiteral("UNDER GLASS"));
    QProcess glass;
    QProcess round;
    startOther(QRect(600, 280, 400, 240), QStringLiteral("GLASS"), QStringLiteral("translucent"), &glass);
    startOther(QRect(900, 350, 400, 300), QStringLiteral("ROUND"), QStringLiteral("shaped"), &round);
    settle();
    const QImage captured = capture(band);
    const QImage onScreen = plainRead(band);
    ASSERT_EQ(captured.size(), onScreen.size());
    int off = 0;
    for (int y = 0; y < captured.height(); ++y) {
        for (int x = 0; x < captured.width(); ++x) {
            const QRgb a = captured.pixel(x, y), b = onScreen.pixel(x, y);
            const int d = std::max(
                {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            off += d > 3 ? 1 : 0;
        }
    }
    EXPECT_EQ(off, 0);
    // The translucent window really is translucent over the text beneath.
    EXPECT_NE(captured.pixel(650 - 100, 300 - 200), captured.pixel(1020 - 100, 300 - 200));
    for (QProcess* p : {&glass, &round}) {
        p->closeWriteChannel();
        if (!p->waitForFinished(3000))
            p->kill();
    }
}

TEST_F(CaptureX11Test, ContentListsTheScreenAndTheProgramsOnIt)
{
    startOther(QRect(100, 100, 400, 200), QStringLiteral("LIST"));
    const auto content = runCoro(capturer->content());
    ASSERT_TRUE(content.has_value());
    ASSERT_EQ(content->displays.size(), source->screens().size());
    EXPECT_EQ(content->displays[0].displayID, source->screens()[0].id);
    QList<qint64> pids;
    for (const ShareableApplication& a : content->applications)
        pids.append(a.processID);
    EXPECT_TRUE(pids.contains(QCoreApplication::applicationPid()));
    EXPECT_TRUE(pids.contains(helper.processId()));
    EXPECT_TRUE(capturer->hasScreenRecordingPermission());
}

TEST(CaptureX11Failures, WithoutADisplayNothingIsPermittedAndEveryCaptureFails)
{
    X11Capture nowhere(QByteArrayLiteral(":4999"));
    EXPECT_FALSE(nowhere.isConnected());
    EXPECT_FALSE(nowhere.canSeeScreen());
    EXPECT_THROW(nowhere.grab(QRect(0, 0, 100, 100), QSize(100, 100)).result(), ScreenCaptureError);
    EXPECT_THROW(nowhere.applications().result(), ScreenCaptureError);
}

TEST(CaptureX11Failures, WithoutCompositeTheRootIsReadAndThatIsLogged)
{
    // A second server, this one without the Composite extension.
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-extension"), QStringLiteral("Composite")});
    ASSERT_TRUE(server.waitForStarted(5000));
    QByteArray number;
    QElapsedTimer t;
    t.start();
    while (!number.contains('\n') && t.elapsed() < 10000) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n'));
    {
        MessageCapture log(QStringLiteral("sabrevane.capture"));
        X11Capture capture(":" + number.trimmed());
        ASSERT_TRUE(capture.isConnected());
        EXPECT_FALSE(capture.composes());
        EXPECT_TRUE(capture.canSeeScreen());
        const QImage a = capture.grab(QRect(10, 20, 300, 100), QSize(300, 100)).result();
        const QImage b = capture.grab(QRect(10, 20, 300, 100), QSize(750, 250)).result();
        EXPECT_EQ(a.size(), QSize(300, 100));
        EXPECT_EQ(b.size(), QSize(750, 250));
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("Composite")));
        EXPECT_THROW(capture.grab(QRect(600, 400, 100, 100), QSize(100, 100)).result(), ScreenCaptureError);
    }
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace
