#include "SubLog.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString stateHome() { return xdgHome("XDG_STATE_HOME", QStringLiteral(".local/state")); }

// 24-hour time with one digit of fractional seconds (tenths, truncated).
QString timeStamp()
{
    const QTime now = QTime::currentTime();
    return now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('.') + QString::number(now.msec() / 100);
}

constexpr qint64 kMaxBytes = 300000;

} // namespace

QString SubLog::path()
{
    static const QString p = stateHome() + QStringLiteral("/sabrevane/subtitle.log");
    return p;
}

QString SubLog::record(const QString& time, const QString& en, const std::optional<QString>& th, const QString& engine,
    double ms, const QString& note)
{
    const qint64 wholeMs = std::isfinite(ms) ? static_cast<qint64>(std::trunc(ms)) : 0;
    QString line = time + QLatin1Char('\t') + QString::number(wholeMs) + QStringLiteral("ms\t")
        + (th ? QStringLiteral("ok") : QStringLiteral("FAIL")) + QLatin1Char('\t') + engine + QLatin1Char('\t') + en
        + QLatin1Char('\t') + QStringLiteral("→ ") + th.value_or(QString());
    if (!note.isEmpty())
        line += QStringLiteral("\t[AI ไม่ได้แปล: ") + note + QLatin1Char(']');
    return line;
}

bool SubLog::write(
    const QString& en, const std::optional<QString>& th, const QString& engine, double ms, const QString& note)
{
    const QString file = path();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray native = QFile::encodeName(file);

    // Only our own regular file starts again; a link at the path is not followed.
    struct stat st { };
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxBytes)
        ::unlink(native.constData());

    // Subtitles are what the user watched: the file is private. A link at the path is
    // refused rather than followed, and anything but a regular file (a FIFO would block
    // the live loop until someone reads it) loses the record instead.
    const int fd
        = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const QByteArray bytes = (record(timeStamp(), en, th, engine, ms, note) + QLatin1Char('\n')).toUtf8();
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ::close(fd);
    return ok;
}
