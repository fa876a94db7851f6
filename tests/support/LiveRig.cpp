#include "LiveRig.h"

#include "Settings.h"
#include "TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Used both to call the program and to subscribe to its signals, so they must match what the
// program registers.
const QString kService = QStringLiteral("org.sabrevane.Sabrevane");
const QString kPath = QStringLiteral("/org/sabrevane/Sabrevane");
const QString kInterface = QStringLiteral("org.sabrevane.Sabrevane");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Counts the fewest single-character insertions, deletions and replacements that turn one string
// into the other; "cat" and "cut" give 1. It keeps a single row of the usual table, so memory
// grows with b only.
int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    // Turning an empty string into the first j characters of b takes j insertions.
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // The old value is saved before it is overwritten, because the next column needs it as
            // its diagonal.
            const int above = row[static_cast<size_t>(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

// Maps a to z onto 26 Thai consonants by position and ignores case, so a test can work out the
// expected translation itself: "Go 2!" becomes "ชฒ 2!". Digits, spaces and punctuation stay, and
// letters outside a to z are dropped, so no Latin letter is left in the result.
QString thaiOf(const QString& english)
{
    static const QString consonants = QStringLiteral("กขคงจฉชซฌญฎฏฐฑฒณดตถทธนบปผฝ");
    QString out;
    for (const QChar c : english) {
        const char16_t l = c.toLower().unicode();
        if (l >= u'a' && l <= u'z')
            out += consonants.at(l - u'a');
        else if (!c.isLetter())
            out += c;
    }
    return out;
}

// Reduces a line to its lower-case letters. Spacing, punctuation and digits vanish, so "Wave 1"
// and "Wave 2" come out equal; scripts should not rely on a number alone to tell lines apart.
QString lettersOf(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetter())
            out += c.toLower();
    }
    return out;
}

// Allows for small misreadings: one wrong letter for lines under 40 letters, then one for every
// 20, so 60 letters may differ by 3. A reading without letters never matches. The allowance
// depends on the scripted line, so the order of the arguments matters.
bool sameLine(const QString& read, const QString& scripted)
{
    const QString a = lettersOf(read);
    const QString b = lettersOf(scripted);
    return !a.isEmpty() && editDistance(a, b) <= std::max<qsizetype>(1, b.size() / 20);
}

// A single Thai character is enough, even in the middle of other text.
bool hasThai(const QString& text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0E01 && c.unicode() <= 0x0E5B; });
}

LiveRig::LiveRig(int replyDelayMs, QObject* parent)
    : QObject(parent)
{
    // Google's two wire formats: the main endpoint's nested segments and the backup's
    // plain list.
    m_server.route(QStringLiteral("/translate_a/"), [this, replyDelayMs](const HttpRequest& r) {
        // The fault hook is looked up on each request, so a test can set or clear it while the
        // program runs. When it returns nothing, the normal answer follows. A reply from the hook
        // keeps its own delay and does not get replyDelayMs.
        if (m_fault) {
            if (std::optional<HttpReply> failed = m_fault(r))
                return *failed;
        }
        const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        const QString th = thaiOf(q);
        HttpReply reply;
        if (r.path.endsWith(QLatin1String("/single"))) {
            const QJsonArray segment{th, q, QJsonValue(), QJsonValue(), 10};
            reply = HttpReply::json(
                200, QJsonDocument(QJsonArray{QJsonArray{segment}, QJsonValue(), QStringLiteral("en")}).toJson());
        } else {
            reply = HttpReply::json(200, QJsonDocument(QJsonArray{th}).toJson());
        }
        // Set last, since each branch above replaces the whole reply.
        reply.delayMs = replyDelayMs;
        return reply;
    });
    // Standard output and error of the program end up in one buffer, in the order they are read,
    // for use in failure messages.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_program, &QProcess::readyRead, this, [this] { m_programErr += m_program.readAll(); });
    connect(&m_game, &QProcess::readyReadStandardOutput, this, &LiveRig::readGame);
}

// The program is first asked to quit and gets five seconds to do so before it is killed. The game
// is killed outright. Waiting afterwards makes sure that neither child outlives the rig.
LiveRig::~LiveRig()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(5000)) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }
    if (m_game.state() != QProcess::NotRunning) {
        m_game.kill();
        m_game.waitForFinished();
    }
}

// Writes the settings, subscribes to the signals, starts the program and returns once it owns its
// bus name. On failure the reason goes into why, which must not be null here.
bool LiveRig::startProgram(QString* why)
{
    TestEnv::resetSettings();
    // Every service at the loopback server: the program never reaches a real one.
    Settings::setHostMain(m_server.baseUrl());
    Settings::setHostBackup(m_server.baseUrl());
    Settings::setHostGemini(m_server.baseUrl());
    Settings::setBaseOpenAI(m_server.baseUrl() + QStringLiteral("/v1"));
    // The program is a separate process, so the settings must be stored before it starts.
    Settings::sync();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus");
        return false;
    }
    // Subscribed before the start, so signals sent while the program comes up are not missed. The
    // slots are looked up by their text at run time: renaming one or changing its parameters still
    // compiles, but the signal then no longer arrives.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("Shown"), this, SLOT(onShown(QString, QString)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Values set in the shell that runs the tests would otherwise be inherited by the program.
    for (const char* var : {"QMR_ENGINE", "QMR_CONTENT", "QMR_TEST_KEY", "QMR_OPENAI_KEY", "QMR_OPENAI_BASE"})
        env.remove(QString::fromLatin1(var));
    m_program.setProcessEnvironment(env);
    // No translation script lying in the working directory: the build's own is used.
    m_program.setWorkingDirectory(m_dir.path());
    m_program.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), {});
    // This only tells that the process exists; whether it can be called is known once its bus name
    // appears below.
    if (!m_program.waitForStarted()) {
        *why = QStringLiteral("the program did not start");
        return false;
    }
    // Also ends when the program exits, so an early crash is reported at once and not after 30
    // seconds.
    const bool owned = waitUntil(
        [&] {
            return m_program.state() == QProcess::NotRunning || bus.interface()->isServiceRegistered(kService).value();
        },
        30000);
    // The wait succeeds for an exit too, so the process state has to be checked again here.
    if (!owned || m_program.state() == QProcess::NotRunning) {
        *why = QStringLiteral("the program never took its bus name: ") + programOutput();
        return false;
    }
    return true;
}

// Zero while the program is not running.
qint64 LiveRig::programPid() const { return m_program.processId(); }

// Picks up what has arrived since the last readyRead, then returns everything gathered so far, not
// just the new part.
QString LiveRig::programOutput()
{
    m_programErr += m_program.readAll();
    return QString::fromUtf8(m_programErr);
}

// Blocks for up to ten seconds without running the event loop. On the rig's own thread the
// loopback server answers nothing meanwhile, and signals are recorded only afterwards. A null why
// is accepted.
bool LiveRig::call(const QString& method, QString* why)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, method), QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (why)
        *why = method + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

// Empty when the call fails, times out or returns no value.
std::optional<QVariant> LiveRig::property(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kInterface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // The standard Get call wraps its result in a D-Bus variant; unwrapping it here lets callers
    // convert the plain value directly.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Writes the script one line per subtitle and passes its path as the first argument, ahead of the
// flags. A later call overwrites the same file. As in startProgram, why must not be null.
bool LiveRig::startGame(const QStringList& script, const QStringList& flags, QString* why)
{
    const QString path = m_dir.filePath(QStringLiteral("subtitles.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("cannot write the script");
        return false;
    }
    f.write(script.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing flushes the file, so the game cannot read a script that is still partly in this
    // process's buffer.
    f.close();
    m_game.start(TestEnv::binDir() + QStringLiteral("/standin-game"), QStringList{path} + flags);
    if (!m_game.waitForStarted()) {
        *why = QStringLiteral("the stand-in game did not start");
        return false;
    }
    return true;
}

// Output arrives in chunks that may end in the middle of a line, so only complete lines are taken
// out and the rest waits for the next call. A line of exactly three words starting with "frame" is
// kept, so "frame 12 3400" is stored as 12 and 3400. Other lines are dropped.
void LiveRig::readGame()
{
    m_gameOut += m_game.readAllStandardOutput();
    qsizetype end;
    while ((end = m_gameOut.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = m_gameOut.left(end).split(' ');
        m_gameOut.remove(0, end + 1);
        if (words.size() == 3 && words.at(0) == "frame")
            m_frames.append({words.at(1).toInt(), words.at(2).toLongLong()});
    }
}

// Tests the condition about every 20 ms and runs the event loop in between, which is what lets
// requests, signals and process output come in. The condition is checked before the clock, so it
// is tried at least once and may still succeed just after the time-out. It is not interrupted, so
// a slow one can stretch the wait.
bool LiveRig::waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pred()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void LiveRig::onPropertiesChanged(
    const QString& interface, const QVariantMap& changed, const QStringList& /*invalidated*/)
{
    // The properties signal is shared by all interfaces at this path, so changes of the others are
    // skipped.
    if (interface != kInterface)
        return;
    // One reading of the wall clock, the same clock onShown uses, so text changes and shown lines
    // can be compared in time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (changed.contains(QStringLiteral("CurrentText")))
        m_textChanges.append({changed.value(QStringLiteral("CurrentText")).toString(), now});
    if (changed.contains(QStringLiteral("SubtitleOn")))
        m_subtitleOn = changed.value(QStringLiteral("SubtitleOn")).toBool();
}

void LiveRig::onShown(const QString& th, const QString& en)
{
    m_shown.append({th, en, QDateTime::currentMSecsSinceEpoch()});
}

// User and system time together, in the kernel's clock ticks and counted since the program
// started. Load over a period is the difference of two calls. Empty when the process is gone.
std::optional<qint64> LiveRig::programCpuTicks() const
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(m_program.processId()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.readAll();
    // The command name in parentheses may hold spaces: count fields after it.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The list starts at field 3 of the line, the process state. utime is field 14 and stime field
    // 15, hence the indexes 11 and 12 and the need for at least 13 entries.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime + stime
}

QString LiveRig::logPath() const { return TestEnv::stateHome() + QStringLiteral("/sabrevane/subtitle.log"); }

// Reads the whole log afresh on each call; a file that does not exist yet gives an empty list.
QList<LiveRig::Record> LiveRig::logRecords() const
{
    QFile f(logPath());
    QList<Record> records;
    if (!f.open(QIODevice::ReadOnly))
        return records;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        Record r;
        // The seventh field is optional and stays empty when absent. A line with any other number
        // of fields is kept whole in source, so unexpected output shows up in a test and does not
        // vanish.
        if (fields.size() == 6 || fields.size() == 7) {
            r = {fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4), fields.at(5),
                fields.size() == 7 ? fields.at(6) : QString()};
        } else {
            r.source = line;
        }
        records.append(r);
    }
    return records;
}

bool LiveRig::screenshot(const QString& path)
{
    // On a Wayland desktop the compositor's own picture: what the user sees, native
    // Wayland windows included.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return QProcess::execute(QStringLiteral("/usr/bin/grim"), {path}) == 0;
    // Without Wayland the root window is captured. As in the branch above, a tool that cannot be
    // started or that crashes gives a negative result, so only 0 counts as a picture taken.
    return QProcess::execute(
               QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), path})
        == 0;
}

// The environment variable overrides the default place. The directory is created on demand, and an
// existing one is left as it is.
QString LiveRig::shotsDir()
{
    const QString dir = qEnvironmentVariable("SABREVANE_SHOTS_DIR", TestEnv::root() + QStringLiteral("/shots"));
    QDir().mkpath(dir);
    return dir;
}

// Returns the first match by sameLine, or -1, so a line shown several times is found at its
// earliest showing.
qsizetype LiveRig::shownIndex(const QList<Shown>& shown, const QString& line)
{
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (sameLine(shown.at(i).en, line))
            return i;
    }
    return -1;
}

LiveRig::Difference LiveRig::difference(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size())
        return d;
    // With both images in one format each pixel is a QRgb, so the rows can be read directly and
    // stored formats don't matter.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Only the lower half counts: the toolbar sits at the top of the screen and its
    // activity bars keep moving while live subtitles are on.
    for (int row = x.height() / 2; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int delta = std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
            // The three channel differences are summed to ignore slight noise: 10 in each channel
            // makes 30 and is let through, 31 counts. The bounds grow to cover each counted pixel,
            // in coordinates of the full image.
            if (delta > 30) {
                ++d.pixels;
                d.bounds |= QRect(col, row, 1, 1);
            }
        }
    }
    return d;
}

// Takes pictures until two in a row show no counted difference, and returns the last. That needs
// at least two, since the first has nothing to compare with. Movement in the upper half does not
// delay it. Each picture overwrites the same file, and after 20 seconds without a match the result
// is a null image.
QImage LiveRig::settledScreenshot(const QString& path)
{
    QImage before;
    QImage now;
    const bool settled = waitUntil(
        [&] {
            before = now;
            // A failed capture only ends this round; the next one tries again.
            if (!screenshot(path))
                return false;
            now = QImage(path);
            return !before.isNull() && difference(before, now).pixels == 0;
        },
        20000);
    return settled ? now : QImage();
}
