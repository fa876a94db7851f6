// Live subtitles as a player meets them: a stand-in game shows a scripted run of
// subtitles at the bottom of the screen, the program (switched on over the session bus,
// as a streaming tool or a Wayland shortcut would) reads them off the screen, has them
// translated by a loopback server and shows each Thai line over the game.
#include "LiveRig.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kLighthouse = QStringLiteral("Meet me at the old lighthouse tonight.");
const QString kNobody = QStringLiteral("Nobody remembers anything anymore.");
const QString kRiver = QStringLiteral("Keep your head down and follow the river north.");

// The program built with the sanitizers reads and translates several times slower: there
// the game holds each line (and the gap) three times as long, so what is checked is the
// order and the once-each, not the speed of that build. The typewriter's steps stay short.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPace = 3;
#else
constexpr int kPace = 1;
#endif

QString hold(int ms, const QString& text) { return QString::number(ms * kPace) + QLatin1Char('|') + text; }

// One line, the same line painted again, a typewriter line growing word by word (each
// step adds enough to be a different reading), a gap long enough for the overlay to go,
// and a two-line subtitle that stays.
const QStringList kScript = {
    hold(2000, QString()),
    hold(2500, kLighthouse),
    hold(2500, kLighthouse),
    QStringLiteral("250|Nobody"),
    QStringLiteral("250|Nobody remembers"),
    QStringLiteral("250|Nobody remembers anything"),
    hold(3000, kNobody),
    hold(3500, QString()),
    hold(4000, QStringLiteral("Keep your head down\\nand follow the river north.")),
};
constexpr int kLastFrame = 8;

} // namespace

TEST(LiveSubtitles, EachGameLineIsReadTranslatedShownAndLoggedOnce)
{
    LiveRig rig(100);
    QString why;
    ASSERT_TRUE(rig.startProgram(&why)) << why.toStdString();
    EXPECT_EQ(rig.property(QStringLiteral("SubtitleOn")), QVariant(false));
    EXPECT_EQ(rig.property(QStringLiteral("CurrentText")), QVariant(QString()));

    // Live mode first, so the recognizer is warm before the game says anything.
    ASSERT_TRUE(rig.call(QStringLiteral("ToggleSubtitle"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil([&] { return rig.subtitleOn() == true; }, 10000)) << "no SubtitleOn change";
    EXPECT_EQ(rig.property(QStringLiteral("SubtitleOn")), QVariant(true));
    ASSERT_TRUE(rig.startGame(kScript, {}, &why)) << why.toStdString();

    const auto allShown = [&] {
        return LiveRig::shownIndex(rig.shown(), kRiver) >= 0
            && std::any_of(rig.frames().begin(), rig.frames().end(),
                [](const LiveRig::Frame& f) { return f.index == kLastFrame; });
    };
    ASSERT_TRUE(LiveRig::waitUntil(allShown, 90000))
        << "frames painted: " << rig.frames().size() << ", lines shown: " << rig.shown().size() << "\n"
        << rig.programOutput().toStdString();

    // Each line once, in order, in the server's Thai for exactly what was read.
    QString shownLines;
    for (const LiveRig::Shown& s : rig.shown())
        shownLines += s.en + QStringLiteral(" → ") + s.th + QLatin1Char('\n');
    ASSERT_EQ(rig.shown().size(), 3) << shownLines.toStdString() << rig.programOutput().toStdString();
    const QStringList lines = {kLighthouse, kNobody, kRiver};
    QStringList thai;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).toStdString());
        const LiveRig::Shown& s = rig.shown().at(i);
        EXPECT_TRUE(sameLine(s.en, lines.at(i))) << s.en.toStdString();
        EXPECT_TRUE(hasThai(s.th)) << s.th.toStdString();
        EXPECT_EQ(lettersOf(s.th), lettersOf(thaiOf(s.en))) << s.th.toStdString();
        thai.append(s.th);
    }

    // CurrentText followed the screen: each Thai line in turn, nothing during the gap.
    QStringList seen;
    for (const LiveRig::TextChange& c : rig.textChanges()) {
        if (seen.isEmpty() || seen.last() != c.text)
            seen.append(c.text);
    }
    QString timeline;
    const qint64 t0 = rig.frames().isEmpty() ? 0 : rig.frames().first().atMs;
    for (const LiveRig::Frame& f : rig.frames())
        timeline += QStringLiteral("frame %1 at %2 ms\n").arg(f.index).arg(f.atMs - t0);
    for (const LiveRig::TextChange& c : rig.textChanges())
        timeline += QStringLiteral("CurrentText %1 at %2 ms\n").arg(c.text.size()).arg(c.atMs - t0);
    EXPECT_EQ(seen, (QStringList{thai.at(0), thai.at(1), QString(), thai.at(2)})) << timeline.toStdString();
    EXPECT_EQ(rig.property(QStringLiteral("CurrentText")), QVariant(thai.at(2)));

    // The overlay is on screen: compare the screen with the same game frame once live
    // mode is off and the overlay has gone. The overlay rises and fades in and out over a
    // fraction of a second, so each picture is taken once two screenshots in a row agree.
    const QString withOverlay = LiveRig::shotsDir() + QStringLiteral("/live-e2e.png");
    const qint64 shownAt = rig.shown().last().atMs;
    LiveRig::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - shownAt > 800; }, 2000);
    const QImage shot = LiveRig::settledScreenshot(withOverlay);
    ASSERT_TRUE(rig.call(QStringLiteral("ToggleSubtitle"), &why)) << why.toStdString();
    ASSERT_TRUE(LiveRig::waitUntil([&] { return rig.subtitleOn() == false; }, 10000));
    EXPECT_EQ(rig.property(QStringLiteral("CurrentText")), QVariant(QString()));
    const QImage after = LiveRig::settledScreenshot(LiveRig::shotsDir() + QStringLiteral("/live-e2e-off.png"));
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    const LiveRig::Difference overlay = LiveRig::difference(shot, after);
    EXPECT_GT(overlay.pixels, 3000);
    // Centred near the bottom of the screen, over the game's own subtitle.
    EXPECT_NEAR(overlay.bounds.center().x(), 960, 60) << overlay.bounds.x() << "," << overlay.bounds.width();
    EXPECT_GT(overlay.bounds.top(), 1080 * 3 / 4);

    // One "ok" record per subtitle line, each for a line the game showed: nothing read
    // from our own overlay, no partial typewriter line, no second record for the line
    // that was painted twice.
    const QList<LiveRig::Record> records = rig.logRecords();
    ASSERT_EQ(records.size(), 3) << QFile(rig.logPath()).exists();
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d$"));
    static const QRegularExpression duration(QStringLiteral("^\\d+ms$"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const LiveRig::Record& r = records.at(i);
        SCOPED_TRACE(r.source.toStdString());
        EXPECT_TRUE(time.match(r.time).hasMatch()) << r.time.toStdString();
        EXPECT_TRUE(duration.match(r.duration).hasMatch()) << r.duration.toStdString();
        EXPECT_EQ(r.status, QStringLiteral("ok"));
        EXPECT_FALSE(r.engine.isEmpty());
        EXPECT_FALSE(hasThai(r.source));
        EXPECT_TRUE(sameLine(r.source, lines.at(i)));
        EXPECT_EQ(r.result, QStringLiteral("→ ") + thai.at(i));
        EXPECT_EQ(r.note, QString());
    }
}
