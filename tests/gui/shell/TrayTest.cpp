// The tray item's start-with-the-session entry and its picture.
#include "Autostart.h"
#include "TestEnv.h"
#include "TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty text, so the expectations on its content fail
// instead of the helper.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Replaces the whole content. The file is closed when the helper returns, so the next read sees
// the new text.
void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

} // namespace

TEST(Autostart, WritesAValidEntryUnderTheConfigFolderAndRemovesIt)
{
    const QString path = TestEnv::configHome() + QStringLiteral("/autostart/sabrevane.desktop");
    EXPECT_EQ(Autostart::entryPath(), path);
    // Removes an entry left by an earlier run, which would make the first isEnabled true.
    QFile::remove(path);
    const Autostart autostart(QStringLiteral("/opt/My Games/sabrevane"));
    EXPECT_FALSE(autostart.isEnabled());

    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(autostart.isEnabled());
    const QString text = readAll(path);
    // The line breaks on both sides pin down the complete line. The space in the path is what
    // calls for the quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/My Games/sabrevane\"\n"))) << text.toStdString();
    // The validator is optional; without it on the machine the test relies on its own text checks.
    if (const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        !validator.isEmpty()) {
        QProcess check;
        check.start(validator, {path});
        ASSERT_TRUE(check.waitForFinished());
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }

    // A desktop's session settings switch an entry off inside the file.
    writeText(path, text + QStringLiteral("Hidden=true\n"));
    // The file still exists, so being enabled has to be judged from its content and not from its
    // presence.
    EXPECT_FALSE(autostart.isEnabled());
    writeText(path,
        QString(text).replace(
            QStringLiteral("X-GNOME-Autostart-enabled=true"), QStringLiteral("X-GNOME-Autostart-enabled=false")));
    EXPECT_FALSE(autostart.isEnabled());

    // Switching on must also repair an entry that was disabled inside the file, not stop at
    // finding one.
    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(autostart.isEnabled());
    ASSERT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(autostart.setEnabled(false)) << "removing an entry that is not there";
}

TEST(Autostart, AFolderThatCannotBeMadeIsReported)
{
    // A file where the autostart folder belongs.
    const QString dir = TestEnv::configHome() + QStringLiteral("/autostart");
    QFile::remove(dir + QStringLiteral("/sabrevane.desktop"));
    QDir(dir).removeRecursively();
    // With a plain file holding the name, the folder cannot be created and setEnabled has to
    // return false with a text in error.
    writeText(dir, QStringLiteral("not a folder"));
    QString error;
    EXPECT_FALSE(Autostart(QStringLiteral("/usr/bin/sabrevane")).setEnabled(true, &error));
    EXPECT_FALSE(error.isEmpty());
    // Frees the name again for tests that write a real entry.
    QFile::remove(dir);
}

TEST(Autostart, ExecLinesAreQuotedOnlyWhereNeeded)
{
    // A percent sign is doubled because Exec lines use it for field codes, and that alone needs no
    // quotes. Inside quotes, escaping happens twice, once for the argument and once for the value
    // in the file: a dollar sign gets two backslashes in front, and one backslash becomes four.
    const struct {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/sabrevane", "/usr/bin/sabrevane"},
        {"/opt/a b/sabrevane", "\"/opt/a b/sabrevane\""},
        {"/opt/100%/sabrevane", "/opt/100%%/sabrevane"},
        {"/opt/$HOME\"x`/s", "\"/opt/\\\\$HOME\\\\\"x\\\\`/s\""},
        {"/opt/back\\slash/s", "\"/opt/back\\\\\\\\slash/s\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Autostart::execLine(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec)) << c.program;
}

TEST(TrayIcon, ReadsOnLightAndDarkPanels)
{
    // On either panel colour, enough of the icon must differ clearly from the panel.
    for (int size : {16, 22, 32}) {
        const QImage icon = trayIconImage(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        for (const QColor panel : {QColor(Qt::white), QColor(238, 238, 238), QColor(Qt::black), QColor(40, 40, 48)}) {
            // The format has no alpha, so transparent parts of the icon show the panel colour and
            // count as no difference.
            QImage shown(size, size, QImage::Format_RGB32);
            shown.fill(panel);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter p(&shown);
                p.drawImage(0, 0, icon);
            }
            // Counts pixels more than 100 grey levels away from the panel. More than an eighth
            // must qualify: at 16 px that is over 32 of 256.
            int distinct = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    distinct += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 100;
            EXPECT_GT(distinct, size * size / 8) << size << " px on " << panel.name().toStdString();
        }
    }
}

TEST(TrayIcon, TooltipSaysWhetherLiveSubtitlesAreOn)
{
    EXPECT_NE(trayToolTip(true), trayToolTip(false));
    EXPECT_TRUE(trayToolTip(true).contains(QStringLiteral("ซับสดเปิดอยู่")));
    EXPECT_TRUE(trayToolTip(false).contains(QStringLiteral("ซับสดปิดอยู่")));
}
