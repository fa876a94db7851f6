#include "SubLog.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cmath>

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

    const QFileInfo info(file);
    if (info.exists() && info.size() > kMaxBytes)
        QFile::remove(file);

    const QByteArray bytes = (record(timeStamp(), en, th, engine, ms, note) + QLatin1Char('\n')).toUtf8();
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush();
}
