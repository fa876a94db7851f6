#include "Autostart.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

Autostart::Autostart(QString program)
    : m_program(std::move(program))
{
}

QString Autostart::entryPath()
{
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/autostart/sabrevane.desktop");
}

bool Autostart::isEnabled() const
{
    const QString path = entryPath();
    if (!QFileInfo(path).isFile())
        return false;
    // The entry is read as the desktop reads it; QSettings' INI reader keeps the group and
    // key names of a desktop entry as they are.
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString hidden = entry.value(QStringLiteral("Hidden")).toString();
    const QString enabled = entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).toString();
    return hidden != QLatin1String("true") && enabled != QLatin1String("false");
}

bool Autostart::setEnabled(bool on, QString* error) const
{
    const QString path = entryPath();
    if (!on) {
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("ลบ %1 ไม่ได้").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("สร้างโฟลเดอร์ %1 ไม่ได้").arg(QFileInfo(path).absolutePath());
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Sabrevane\n"
                                        "Comment=Thai subtitles over games and videos\n"
                                        "Comment[th]=อ่านซับบนจอแล้วแปลเป็นภาษาไทยแบบสด\n"
                                        "Exec=%1\n"
                                        "Icon=sabrevane\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execLine(m_program));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("เขียน %1 ไม่ได้ (%2)").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString Autostart::execLine(const QString& program)
{
    // Inside the quotes of an Exec argument the desktop entry format reserves " ` $ and \;
    // the value as a whole escapes \ once more, and % starts a field code.
    static const QString reserved = QStringLiteral("\"`$\\");
    // Besides those and white space, what a shell would read: any of them needs the quotes.
    static const QString special = QStringLiteral("'><~|&;*?#()");
    QString quoted;
    bool plain = !program.isEmpty();
    for (const QChar c : program) {
        if (reserved.contains(c) || special.contains(c) || c.isSpace())
            plain = false;
        if (reserved.contains(c))
            quoted += QLatin1Char('\\');
        quoted += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    if (plain)
        return quoted;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
