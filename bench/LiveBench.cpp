// Live subtitles as the player feels them, on a private display (run it under
// tests/x11/with-x11):
//   latency  the time from a subtitle being painted in the stand-in game to its Thai line
//            on the session bus, with the translation server answering in 100 ms;
//   still    the program's CPU use over 30 s of a still scene with a subtitle on screen;
//   moving   the same with the scene moving behind a still subtitle;
//   changing the latency run over a moving scene (a new line every 2.6 s), with the
//            program's CPU use over the whole run: no line may be missed or delayed
//            by reading the band only when its text changes.
//
//   bench_live [latency] [still] [moving] [changing]     (all four without arguments)
#include "LiveRig.h"
#include "TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The raw line of /proc/loadavg, or "?" when it can't be opened. It is printed before and after
// each measurement, so figures taken on a busy machine can be told apart.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().trimmed());
}

void say(const QString& text)
{
    // Flushed after every line, so progress shows at once even when stdout is a pipe or a file and
    // would otherwise be block-buffered.
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Interpolates linearly between the two nearest ranks of a sorted copy. With 18 values and p =
// 0.9, the position is 0.9 * 17 = 15.3, so the result lies 0.3 of the way from values[15] to
// values[16]. The list must not be empty and p must stay within 0 to 1, or the indexes leave the
// list.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<qsizetype>(std::floor(at));
    const auto hi = static_cast<qsizetype>(std::ceil(at));
    return values.at(lo) + (values.at(hi) - values.at(lo)) * (at - static_cast<double>(lo));
}

void summarize(const QString& what, const QList<double>& seconds)
{
    // An empty list would make percentile() index from -1.
    if (seconds.isEmpty()) {
        say(what + QStringLiteral(": no lines"));
        return;
    }
    say(QStringLiteral("%1: n=%2 median %3 s, p25 %4, p75 %5, p90 %6, min %7, max %8")
            .arg(what)
            .arg(seconds.size())
            .arg(percentile(seconds, 0.5), 0, 'f', 3)
            .arg(percentile(seconds, 0.25), 0, 'f', 3)
            .arg(percentile(seconds, 0.75), 0, 'f', 3)
            .arg(percentile(seconds, 0.9), 0, 'f', 3)
            .arg(percentile(seconds, 0.0), 0, 'f', 3)
            .arg(percentile(seconds, 1.0), 0, 'f', 3));
}

// Brings the program up and switches live subtitles on, then waits up to 10 s for it to report
// them as on. The callers start the game only after this, so the first line can't appear before
// the loop is running.
bool startLive(LiveRig& rig)
{
    QString why;
    if (!rig.startProgram(&why) || !rig.call(QStringLiteral("ToggleSubtitle"), &why)) {
        say(QStringLiteral("cannot start: ") + why);
        return false;
    }
    return LiveRig::waitUntil([&] { return rig.subtitleOn() == true; }, 10000);
}

// Lines as games write them: most end a sentence (sent on the first reading), some do
// not (sent once two readings agree).
const QStringList kEnded = {
    QStringLiteral("Meet me at the old lighthouse tonight."),
    QStringLiteral("Nobody remembers anything anymore."),
    QStringLiteral("Keep your head down and follow the river north."),
    QStringLiteral("Where did you hide the keys to the truck?"),
    QStringLiteral("The bridge collapsed before dawn!"),
    QStringLiteral("We should have listened to the captain."),
    QStringLiteral("Is anyone still out there?"),
    QStringLiteral("Grab your gear, we move in five minutes."),
    QStringLiteral("That storm is getting closer every hour."),
    QStringLiteral("Stay behind me and do not make a sound."),
    QStringLiteral("Why would she lie about something like that?"),
    QStringLiteral("The generator needs fuel before nightfall."),
};
const QStringList kOpen = {
    QStringLiteral("Listen carefully to what I am about to say"),
    QStringLiteral("Somewhere beyond the mountains there is a town"),
    QStringLiteral("Your brother left this letter for you"),
    QStringLiteral("Follow the lanterns through the market"),
    QStringLiteral("I never wanted any of this to happen"),
    QStringLiteral("Tomorrow we sail for the southern islands"),
};

// Plays a script of lines in the game, then pairs each line's paint time with the time its
// translation was shown. Returns 1 if the setup fails or any line is missed; slow lines alone
// don't fail the run.
int latency(bool moving)
{
    const QString name = moving ? QStringLiteral("changing") : QStringLiteral("latency");
    say(QStringLiteral("%1: load before %2").arg(name, loadAverage()));
    LiveRig rig(100);
    if (!startLive(rig))
        return 1;
    QStringList lines;
    // Puts one open line after every second ended one: 12 ended and 6 open lines give 18, in the
    // order E E O E E O.
    for (qsizetype i = 0; i < kEnded.size(); ++i) {
        lines.append(kEnded.at(i));
        if (i % 2 == 1 && i / 2 < kOpen.size())
            lines.append(kOpen.at(i / 2));
    }
    // Each entry is a duration in milliseconds, a bar and the text. The empty entry at the start
    // takes frame index 0, so line i of the list is frame i + 1.
    QStringList script = {QStringLiteral("2500|")};
    for (const QString& line : std::as_const(lines))
        script.append(QStringLiteral("2600|") + line);
    script.append(QStringLiteral("3000|"));
    QString why;
    // Read before the game starts, so the CPU figure covers the whole script, blank entries
    // included.
    const std::optional<qint64> cpuBefore = rig.programCpuTicks();
    QElapsedTimer wall;
    wall.start();
    if (!rig.startGame(script, moving ? QStringList{QStringLiteral("--moving")} : QStringList{}, &why)) {
        say(why);
        return 1;
    }
    // The index of the closing blank entry: 18 lines give 19. Once that frame is painted, every
    // line has had its full time on screen.
    const int last = static_cast<int>(lines.size()) + 1;
    LiveRig::waitUntil(
        [&] {
            return std::any_of(
                rig.frames().begin(), rig.frames().end(), [&](const LiveRig::Frame& f) { return f.index == last; });
        },
        static_cast<int>(lines.size()) * 2600 + 60000);
    // The condition is never true, so this is a plain 1.5 s wait, which leaves time for a
    // translation still on its way.
    LiveRig::waitUntil([] { return false; }, 1500);
    const std::optional<qint64> cpuAfter = rig.programCpuTicks();
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;

    QList<double> all, ended, open;
    int missed = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        // Both searches take the first match, so a line translated more than once is timed to its
        // first showing.
        const auto frame = std::find_if(
            rig.frames().begin(), rig.frames().end(), [&](const LiveRig::Frame& f) { return f.index == index; });
        const auto shown = std::find_if(rig.shown().begin(), rig.shown().end(),
            [&](const LiveRig::Shown& s) { return sameLine(s.en, lines.at(i)); });
        // A line counts as missed if either half of the pair is absent, and it stays out of the
        // timings.
        if (frame == rig.frames().end() || shown == rig.shown().end()) {
            ++missed;
            say(QStringLiteral("  not shown: ") + lines.at(i));
            continue;
        }
        const double s = static_cast<double>(shown->atMs - frame->atMs) / 1000.0;
        say(QStringLiteral("  %1 s  %2").arg(s, 0, 'f', 3).arg(lines.at(i)));
        all.append(s);
        (kEnded.contains(lines.at(i)) ? ended : open).append(s);
    }
    summarize(name + QStringLiteral(", all lines"), all);
    summarize(name + QStringLiteral(", lines ending a sentence"), ended);
    summarize(name + QStringLiteral(", lines without an ending"), open);
    if (cpuBefore && cpuAfter) {
        // CPU ticks become seconds through the system's tick rate: at 100 ticks per second, 150
        // ticks are 1.5 s.
        const double used = static_cast<double>(*cpuAfter - *cpuBefore) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        say(QStringLiteral("%1: CPU %2 s over %3 s = %4 % of one core")
                .arg(name)
                .arg(used, 0, 'f', 2)
                .arg(seconds, 0, 'f', 1)
                .arg(100.0 * used / seconds, 0, 'f', 2));
    }
    say(QStringLiteral("%1: %2 lines missed, %3 translations shown in all, load after %4")
            .arg(name)
            .arg(missed)
            .arg(rig.shown().size())
            .arg(loadAverage()));
    return missed == 0 ? 0 : 1;
}

// Measures CPU use while one subtitle stays on screen. The result is only printed: the return
// value is 1 when the measurement can't be made, not when the use is high.
int cpu(bool moving)
{
    const QString name = moving ? QStringLiteral("moving") : QStringLiteral("still");
    say(QStringLiteral("%1: load before %2").arg(name, loadAverage()));
    LiveRig rig(100);
    if (!startLive(rig))
        return 1;
    const QString line = QStringLiteral("Hold the gate until the convoy arrives.");
    QString why;
    // The line stays for 600 s, well past the longest wait below (60 + 3 + 30 s), so the subtitle
    // can't change during the measurement.
    if (!rig.startGame({QStringLiteral("1500|"), QStringLiteral("600000|") + line},
            moving ? QStringList{QStringLiteral("--moving")} : QStringList{}, &why)) {
        say(why);
        return 1;
    }
    // Recognition and translation of the new line must be over first, or their one-time cost would
    // count as steady use.
    if (!LiveRig::waitUntil([&] { return !rig.shown().isEmpty(); }, 60000)) {
        say(QStringLiteral("%1: the line was never shown").arg(name));
        return 1;
    }
    // Let the overlay's rise finish and the loop settle on the line.
    LiveRig::waitUntil([] { return false; }, 3000);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<qint64> before = rig.programCpuTicks();
    QElapsedTimer wall;
    wall.start();
    LiveRig::waitUntil([] { return false; }, 30000);
    const std::optional<qint64> after = rig.programCpuTicks();
    // The share is worked out from the time that really passed, since the wait may overrun its 30
    // s.
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    // Here the CPU time is the whole result, so a failed reading ends the part, whereas latency()
    // just leaves out that line.
    if (!before || !after) {
        say(QStringLiteral("%1: cannot read the program's CPU time").arg(name));
        return 1;
    }
    const double used = static_cast<double>(*after - *before) / static_cast<double>(ticksPerSecond);
    // More than one translation means the unchanged line was sent again, so the CPU figure
    // includes that extra work.
    say(QStringLiteral("%1: CPU %2 s over %3 s = %4 % of one core; %5 translations shown (1 expected), "
                       "CurrentText %6; load after %7")
            .arg(name)
            .arg(used, 0, 'f', 2)
            .arg(seconds, 0, 'f', 1)
            .arg(100.0 * used / seconds, 0, 'f', 2)
            .arg(rig.shown().size())
            .arg(rig.property(QStringLiteral("CurrentText")).value_or(QVariant()).toString().isEmpty()
                    ? QStringLiteral("empty")
                    : QStringLiteral("set"))
            .arg(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnv::setUp();
    // Declared outside the block below, which destroys the QApplication before tearDown() runs
    // while keeping the result for the return.
    int rc = 0;
    {
        QApplication app(argc, argv);
        QStringList parts = app.arguments().mid(1);
        if (parts.isEmpty())
            parts = {QStringLiteral("latency"), QStringLiteral("still"), QStringLiteral("moving"),
                QStringLiteral("changing")};
        // Parts run in the order given, each with its own rig. Results are OR-ed, so a failed part
        // doesn't stop the later ones but still makes the exit code 1. An unknown name matches no
        // branch and is skipped.
        for (const QString& part : std::as_const(parts)) {
            if (part == QLatin1String("latency"))
                rc |= latency(false);
            else if (part == QLatin1String("changing"))
                rc |= latency(true);
            else if (part == QLatin1String("still"))
                rc |= cpu(false);
            else if (part == QLatin1String("moving"))
                rc |= cpu(true);
        }
    }
    TestEnv::tearDown();
    return rc;
}
