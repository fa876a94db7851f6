// Live subtitles on a Wayland desktop (run inside tests/wayland/with-sway): a native
// Wayland stand-in game full screen, the program as a user starts it, the screen read
// through the desktop portal's screen cast and PipeWire, each game line shown in Thai over
// the game and never our own overlay read back.
#include "LiveRig.h"
#include "TestEnv.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString kHarbour = QStringLiteral("The harbour lights are out again tonight.");
const QString kBridge = QStringLiteral("Wait for me by the stone bridge.");

const QStringList kScript = {
    QStringLiteral("2500|"),
    QStringLiteral("5000|") + kHarbour,
    QStringLiteral("2500|"),
    QStringLiteral("8000|") + kBridge,
};
constexpr int kLastFrame = 3;

} // namespace

TEST(WaylandSession, ANativeWaylandGamesSubtitlesAreReadThroughThePortalAndShownInThai)
{
    ASSERT_FALSE(qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty()) << "run inside tests/wayland/with-sway";
    // The game is a native Wayland client, which no X11 capture could see.
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");

    LiveRig rig(100);
    QString why;
    ASSERT_TRUE(rig.startProgram(&why)) << why.toStdString();
    ASSERT_TRUE(rig.call(QStringLiteral("ToggleSubtitle"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil([&] { return rig.subtitleOn() == true; }, 20000))
        << rig.programOutput().toStdString();
    ASSERT_TRUE(rig.startGame(kScript, {}, &why)) << why.toStdString();

    const auto bothShown = [&] {
        return LiveRig::shownIndex(rig.shown(), kBridge) >= 0
            && std::any_of(rig.frames().begin(), rig.frames().end(),
                [](const LiveRig::Frame& f) { return f.index == kLastFrame; });
    };
    ASSERT_TRUE(LiveRig::waitUntil(bothShown, 120000))
        << "frames painted: " << rig.frames().size() << ", lines shown: " << rig.shown().size() << "\n"
        << rig.programOutput().toStdString();

    // Each line once, in order, in the server's Thai for exactly what was read: our own
    // overlay over the game's line was never read back.
    QString shownLines;
    for (const LiveRig::Shown& s : rig.shown())
        shownLines += s.en + QLatin1Char('\n');
    ASSERT_EQ(rig.shown().size(), 2) << shownLines.toStdString() << rig.programOutput().toStdString();
    const QStringList lines = {kHarbour, kBridge};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).toStdString());
        const LiveRig::Shown& s = rig.shown().at(i);
        EXPECT_TRUE(sameLine(s.en, lines.at(i))) << s.en.toStdString();
        EXPECT_EQ(lettersOf(s.th), lettersOf(thaiOf(s.en))) << s.th.toStdString();
    }

    // The compositor's picture with the overlay over the full-screen game, and without it.
    // While live mode runs the overlay leaves the screen for each reading, so a few
    // pictures are taken and the one that shows it is kept.
    const qint64 shownAt = rig.shown().last().atMs;
    LiveRig::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - shownAt > 800; }, 2000);
    const QString onPath = LiveRig::shotsDir() + QStringLiteral("/wayland-live.png");
    QList<QImage> onShots;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(LiveRig::screenshot(onPath));
        onShots.append(QImage(onPath));
    }
    ASSERT_TRUE(rig.call(QStringLiteral("ToggleSubtitle"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil([&] { return rig.subtitleOn() == false; }, 10000));
    const QImage after = LiveRig::settledScreenshot(LiveRig::shotsDir() + QStringLiteral("/wayland-live-off.png"));
    ASSERT_FALSE(after.isNull());
    QImage shot;
    int most = -1;
    int withOverlay = 0;
    for (const QImage& candidate : onShots) {
        const int pixels = LiveRig::difference(candidate, after).pixels;
        withOverlay += pixels > 2000 ? 1 : 0;
        if (pixels > most) {
            most = pixels;
            shot = candidate;
        }
    }
    shot.save(onPath);
    // The overlay leaves the screen only for the moment of a reading.
    std::cout << "overlay seen in " << withOverlay << " of " << onShots.size() << " screenshots\n";
    EXPECT_GE(withOverlay, 1);
    const LiveRig::Difference overlay = LiveRig::difference(shot, after);
    EXPECT_GT(overlay.pixels, 2000);
    EXPECT_NEAR(overlay.bounds.center().x(), shot.width() / 2, 60);
    EXPECT_GT(overlay.bounds.top(), shot.height() * 3 / 4);
}
