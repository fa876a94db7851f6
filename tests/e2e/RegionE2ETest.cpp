// The region modes as a user meets them: the program started as usual, a one-shot and
// pin mode asked for over the session bus (as a desktop shortcut would), the region
// dragged with the mouse over another program's English text.
#include "LiveRig.h"
#include "OtherWindow.h"
#include "TestEnv.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

QString shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

QRgb pixelAt(QPoint p)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
}

// Pink pixels of the marching outline along a row of the screen.
int pinkIn(const QRect& row)
{
    const QImage img = QGuiApplication::primaryScreen()
                           ->grabWindow(0, row.x(), row.y(), row.width(), row.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 170 && qBlue(c) > 120 ? 1 : 0;
        }
    return n;
}

bool drag(QPoint from, QPoint to)
{
    const QPoint mid = (from + to) / 2;
    return QProcess::execute(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                   QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                   QString::number(mid.x()), QString::number(mid.y()), QStringLiteral("mousemove"),
                   QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"), QStringLiteral("1")})
        == 0;
}

} // namespace

TEST(RegionModes, OneShotAndPinAskedForOverTheBus)
{
    LiveRig rig(50);
    QString why;
    ASSERT_TRUE(rig.startProgram(&why)) << why.toStdString();
    OtherWindow page;
    ASSERT_TRUE(page.start(QRect(300, 250, 1000, 200), QStringLiteral("Where did you hide the money")));
    const QPoint outside(1700, 950);
    const QPoint underCard(360, 480);
    const int plain = luminance(pixelAt(outside));
    const int belowRegion = luminance(pixelAt(underCard));
    const auto dimmed = [&] { return luminance(pixelAt(outside)) < plain - 30; };

    // One-shot: the selection dims every screen, the drag ends it, the card shows below.
    ASSERT_TRUE(rig.call(QStringLiteral("TranslateOnce"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil(dimmed, 10000)) << "no selection\n" << rig.programOutput().toStdString();
    ASSERT_TRUE(drag(QPoint(320, 270), QPoint(1280, 430)));
    ASSERT_TRUE(LiveRig::waitUntil([&] { return !dimmed(); }, 5000));
    ASSERT_TRUE(LiveRig::waitUntil([&] { return std::abs(luminance(pixelAt(underCard)) - belowRegion) > 30; }, 30000))
        << "no card below the region\n"
        << rig.programOutput().toStdString();
    LiveRig::screenshot(shotsDir() + QStringLiteral("/e2e-oneshot.png"));

    // Pin mode on the same region: its outline runs just outside it until pin mode is
    // asked for again.
    const QRect topEdge(330, 265, 900, 3);
    ASSERT_EQ(pinkIn(topEdge), 0);
    ASSERT_TRUE(rig.call(QStringLiteral("TogglePin"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil(dimmed, 10000)) << "no selection";
    ASSERT_TRUE(drag(QPoint(320, 270), QPoint(1280, 430)));
    ASSERT_TRUE(LiveRig::waitUntil([&] { return pinkIn(topEdge) > 100; }, 10000)) << "no outline";
    LiveRig::screenshot(shotsDir() + QStringLiteral("/e2e-pin.png"));
    ASSERT_TRUE(rig.call(QStringLiteral("TogglePin"), &why)) << why.toStdString();
    EXPECT_TRUE(LiveRig::waitUntil([&] { return pinkIn(topEdge) == 0; }, 5000));
    EXPECT_FALSE(dimmed());
}
