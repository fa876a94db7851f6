/*
 * Gives a test process a throwaway home: setUp makes a folder under /tmp, creates the home and XDG
 * folders in it and exports their paths, and tearDown deletes the tree. The path getters derive
 * from g_root, so they mean something only after setUp. The settings helpers rewrite the file that
 * Settings names and sync around the write.
 */
#include "TestEnv.h"

#include "Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {
QString g_root;

void makeAndExport(const char* var, const QString& path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv(var, QFile::encodeName(path).constData(), 1);
}
} // namespace

namespace TestEnv {

void setUp()
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char templ[] = "/tmp/sabrevane-test-XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (!made)
        std::abort();
    g_root = QString::fromLocal8Bit(made);
    makeAndExport("HOME", g_root + QStringLiteral("/home"));
    makeAndExport("XDG_CONFIG_HOME", g_root + QStringLiteral("/home/.config"));
    makeAndExport("XDG_DATA_HOME", g_root + QStringLiteral("/home/.local/share"));
    makeAndExport("XDG_STATE_HOME", g_root + QStringLiteral("/home/.local/state"));
    makeAndExport("XDG_CACHE_HOME", g_root + QStringLiteral("/home/.cache"));
    // A runtime directory the session already has is kept and may lie outside the root.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        makeAndExport("XDG_RUNTIME_DIR", g_root + QStringLiteral("/run"));
}

void tearDown()
{
    // An empty path makes QDir mean the current directory, so without the first check a missing
    // setUp would delete that.
    if (!g_root.isEmpty() && qEnvironmentVariableIsEmpty("SABREVANE_KEEP_TEST_HOME"))
        QDir(g_root).removeRecursively();
}

QString root() { return g_root; }
QString home() { return g_root + QStringLiteral("/home"); }
QString configHome() { return home() + QStringLiteral("/.config"); }
QString dataHome() { return home() + QStringLiteral("/.local/share"); }
QString stateHome() { return home() + QStringLiteral("/.local/state"); }

void resetSettings() { writeSettingsFile(QString()); }

void writeSettingsFile(const QString& iniText)
{
    Settings::sync();
    QFile f(Settings::filePath());
    QDir().mkpath(QFileInfo(f).absolutePath());
    // Read before truncation changes it; invalid when there is no file yet.
    const QDateTime before = QFileInfo(f).lastModified();
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(iniText.toUtf8());
    // Text still buffered would be written on close and replace the time set below.
    f.flush();
    // QSettings reads the file again only when its size or time changed; two texts of one
    // length written within the file system's clock step would look unchanged.
    if (before.isValid() && QFileInfo(f).lastModified() <= before)
        f.setFileTime(before.addMSecs(10), QFileDevice::FileModificationTime);
    f.close();
    Settings::sync();
}

QString binDir() { return QStringLiteral(SABREVANE_BIN_DIR); }

} // namespace TestEnv
