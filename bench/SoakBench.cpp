// A long live-mode run, on a private display (run it under tests/x11/with-x11):
//   bench_soak [minutes, default 30]
// The stand-in game shows a new subtitle every 4 s while the loopback
// translation server fails now and then (an error status, a garbled body, a reply that
// never comes). Every 30 s the program's resident memory and open descriptors are sampled
// from /proc; at the end every subtitle the game showed must have its record in the
// subtitle log. Prints the samples and a summary; exits non-zero when a
// subtitle went unlogged.
#include "LiveRig.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

struct Sample {
    double minutes;
    qint64 rssKb;
    qsizetype fds;
};

std::optional<Sample> sample(qint64 pid, double minutes)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    qint64 rss = -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    const qsizetype fds = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                              .size();
    return Sample{minutes, rss, fds};
}

const QStringList kLines = {
    QStringLiteral("The ferry leaves at first light."),
    QStringLiteral("Bring the lantern and keep it low."),
    QStringLiteral("Who told you about the tunnel?"),
    QStringLiteral("The guards change shift at midnight."),
    QStringLiteral("Do not open that door again!"),
    QStringLiteral("We lost the signal near the quarry."),
    QStringLiteral("Can you read the map in this rain?"),
    QStringLiteral("Her ship was last seen off the coast."),
    QStringLiteral("Keep the engine running until I return."),
    QStringLiteral("Something is moving under the ice."),
    QStringLiteral("Why did the bells stop ringing?"),
    QStringLiteral("Count the crates before the truck leaves."),
    QStringLiteral("The old tower has a hidden stair."),
    QStringLiteral("Tell the others we found water."),
    QStringLiteral("Nobody crosses the border after dark."),
    QStringLiteral("I heard a voice behind the wall."),
};

int soak(double minutes)
{
    LiveRig rig(100);
    // Now and then the service fails: an error page, a body that is not the wire format,
    // or no reply at all until the program gives up on it.
    int requests = 0;
    rig.setFault([&requests](const HttpRequest&) -> std::optional<HttpReply> {
        ++requests;
        if (requests % 11 == 0)
            return HttpReply::text(503, "<html><body>Service Unavailable</body></html>");
        if (requests % 17 == 0)
            return HttpReply::json(200, "{\"sentences\": [");
        if (requests % 29 == 0) {
            HttpReply silent;
            silent.hang = true;
            return silent;
        }
        return std::nullopt;
    });
    QString why;
    if (!rig.startProgram(&why) || !rig.call(QStringLiteral("ToggleSubtitle"), &why)) {
        say(QStringLiteral("cannot start: ") + why);
        return 1;
    }
    if (!LiveRig::waitUntil([&] { return rig.subtitleOn() == true; }, 10000)) {
        say(QStringLiteral("live mode did not start"));
        return 1;
    }
    // Every subtitle is new to the program (a repeated one would come from its cache and
    // never reach the failing server).
    QStringList lines;
    for (int i = 0; i < static_cast<int>(minutes * 15) + 30; ++i)
        lines << QStringLiteral("Mission %1: %2").arg(i + 1).arg(kLines.at(i % kLines.size()));
    QStringList script;
    for (const QString& line : std::as_const(lines))
        script << QStringLiteral("4000|") + line;
    if (!rig.startGame(script, {}, &why)) {
        say(why);
        return 1;
    }

    const qint64 pid = rig.programPid();
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    const qint64 endMs = static_cast<qint64>(minutes * 60000.0);
    while (clock.elapsed() < endMs) {
        if (const std::optional<Sample> s = sample(pid, static_cast<double>(clock.elapsed()) / 60000.0)) {
            samples.append(*s);
            say(QStringLiteral("%1 min  RSS %2 MB  fds %3  shown %4  requests %5")
                    .arg(s->minutes, 5, 'f', 1)
                    .arg(static_cast<double>(s->rssKb) / 1024.0, 0, 'f', 1)
                    .arg(s->fds)
                    .arg(rig.shown().size())
                    .arg(requests));
        } else {
            say(QStringLiteral("the program is gone: ") + rig.programOutput());
            return 1;
        }
        LiveRig::waitUntil([] { return false; }, static_cast<int>(std::min<qint64>(30000, endMs - clock.elapsed())));
    }
    // Lines the game showed up to 15 s before now have had time to be read, translated
    // (or given up on) and logged.
    const qint64 cutoff = QDateTime::currentMSecsSinceEpoch() - 15000;
    LiveRig::waitUntil([] { return false; }, 2000);
    const QList<LiveRig::Record> records = rig.logRecords();
    // Records are written as requests finish, so a slow one comes after later lines.
    int displayed = 0;
    int missing = 0;
    QList<bool> used(records.size(), false);
    for (const LiveRig::Frame& f : rig.frames()) {
        if (f.atMs > cutoff || f.index < 0 || f.index >= lines.size())
            continue;
        ++displayed;
        const QString& line = lines.at(f.index);
        qsizetype found = 0;
        while (found < records.size() && (used.at(found) || !sameLine(records.at(found).source, line)))
            ++found;
        if (found == records.size()) {
            ++missing;
            say(QStringLiteral("  not logged: ") + line);
            continue;
        }
        used[found] = true;
    }
    int failed = 0;
    for (const LiveRig::Record& r : records)
        failed += r.status == QLatin1String("FAIL") ? 1 : 0;

    const auto byRss = [](const Sample& a, const Sample& b) { return a.rssKb < b.rssKb; };
    const auto byFds = [](const Sample& a, const Sample& b) { return a.fds < b.fds; };
    // The first minutes fill caches and load the recognition models: the trend is read
    // from the first sample after two minutes.
    const auto settled = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.minutes >= 2; });
    const Sample first = settled != samples.end() ? *settled : samples.first();
    const Sample last = samples.last();
    say(QStringLiteral("soak %1 min: RSS first %2 MB (at %3 min), last %4 MB, max %5 MB; descriptors first %6, "
                       "last %7, max %8")
            .arg(minutes)
            .arg(static_cast<double>(first.rssKb) / 1024.0, 0, 'f', 1)
            .arg(first.minutes, 0, 'f', 1)
            .arg(static_cast<double>(last.rssKb) / 1024.0, 0, 'f', 1)
            .arg(
                static_cast<double>(std::max_element(samples.begin(), samples.end(), byRss)->rssKb) / 1024.0, 0, 'f', 1)
            .arg(first.fds)
            .arg(last.fds)
            .arg(std::max_element(samples.begin(), samples.end(), byFds)->fds));
    say(QStringLiteral("soak: %1 subtitles shown by the game, %2 not logged; %3 records (%4 FAIL), %5 translations "
                       "shown, %6 requests to the server")
            .arg(displayed)
            .arg(missing)
            .arg(records.size())
            .arg(failed)
            .arg(rig.shown().size())
            .arg(requests));
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnv::setUp();
    int rc = 0;
    {
        QApplication app(argc, argv);
        const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 30.0;
        rc = soak(minutes > 0 ? minutes : 30.0);
    }
    TestEnv::tearDown();
    return rc;
}
