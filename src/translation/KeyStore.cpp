#include "KeyStore.h"

#include "XdgPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dataHome() { return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")); }

// The trimmed key in a file, or none when the file is missing, unreadable, not UTF-8
// or blank.
std::optional<QString> readKeyFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A key is a few hundred bytes at most; anything far larger is not a key file.
    const QByteArray bytes = f.read(64 * 1024);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    const QString key = text.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

// Creates every missing folder of path with mode 0700.
bool makePrivateDir(const QString& path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i != native.size() && native.at(i) != '/')
            continue;
        const QByteArray part = native.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st { };
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes a new file beside the target, opened exclusively with mode 0600 so it is never
// readable by others, flushes it to disk and renames it over the target: readers see
// the old key or the new one, never a mix, whatever the old file's mode was.
bool replaceFile(const QString& dirPath, const QString& target, const QByteArray& bytes)
{
    const QByteArray finalName = QFile::encodeName(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray tmp = QFile::encodeName(dirPath) + "/.key-"
            + QByteArray::number(static_cast<qlonglong>(::getpid())) + "-" + QByteArray::number(attempt) + ".tmp";
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (ok && ::rename(tmp.constData(), finalName.constData()) == 0) {
            const int dfd = ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
            return true;
        }
        ::unlink(tmp.constData());
        return false;
    }
    return false;
}

} // namespace

KeyStore::KeyStore(QString service, QString file, QString testEnv)
    : m_service(std::move(service))
    , m_file(std::move(file))
    , m_testEnv(std::move(testEnv))
{
}

const KeyStore& KeyStore::gemini()
{
    static const KeyStore store(
        QStringLiteral("Quillmere.gemini"), QStringLiteral("gemini.key"), QStringLiteral("QMR_TEST_KEY"));
    return store;
}

const KeyStore& KeyStore::openai()
{
    static const KeyStore store(
        QStringLiteral("Quillmere.openai"), QStringLiteral("openai.key"), QStringLiteral("QMR_OPENAI_KEY"));
    return store;
}

QString KeyStore::dir() { return dataHome() + QStringLiteral("/sabrevane"); }
QString KeyStore::legacyDir() { return dataHome() + QStringLiteral("/quillmere"); }
QString KeyStore::url() const { return dir() + QLatin1Char('/') + m_file; }
QString KeyStore::legacyURL() const { return legacyDir() + QLatin1Char('/') + m_file; }

KeyStore KeyStore::withGivenKey(std::optional<QString> key) const
{
    KeyStore given = *this;
    given.m_keyGiven = true;
    given.m_givenKey = std::move(key);
    return given;
}

std::optional<QString> KeyStore::read() const
{
    if (m_keyGiven)
        return m_givenKey;
    if (auto key = readKeyFile(url()))
        return key;
    if (auto legacy = readKeyFile(legacyURL())) {
        // The legacy copy goes only once the new file holds the key, so a failed move is
        // simply tried again on the next read.
        if (save(*legacy)) {
            QFile::remove(legacyURL());
            // Removes the old folder only when nothing is left in it (rmdir refuses a folder
            // that still holds the other key).
            ::rmdir(QFile::encodeName(legacyDir()).constData());
        }
        return legacy;
    }
    // Earlier versions on this platform had no keychain copy to migrate.
    return std::nullopt;
}

bool KeyStore::save(const QString& key) const
{
    const QString folder = dir();
    if (!makePrivateDir(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return replaceFile(folder, url(), key.toUtf8());
}

bool KeyStore::exists() const
{
    if (m_keyGiven)
        return m_givenKey.has_value();
    return QFileInfo::exists(url()) || QFileInfo::exists(legacyURL());
}

void KeyStore::remove() const
{
    QFile::remove(url());
    QFile::remove(legacyURL());
}
