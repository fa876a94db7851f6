#include "KeyStore.h"

#include "Log.h"
#include "XdgPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dataHome() { return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")); }

// A key is this user's only where nobody else could have put it: like ssh, a key in a
// file another user owns or others can write, or in a folder (links followed) that
// another user owns or others can write (they could swap the file), is not used.
QString untrustedBecause(const struct stat& st, const char* what, const QByteArray& path)
{
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the %1 %2 belongs to another user").arg(QLatin1String(what), QFile::decodeName(path));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("others can write to the %1 %2").arg(QLatin1String(what), QFile::decodeName(path));
    return {};
}

// A key is a few hundred bytes; a file far larger is not a key file.
constexpr off_t kMaxKeyBytes = 64 * 1024;

struct KeyFile {
    enum State { Missing, Untrusted, Present } state = Missing;
    int fd = -1; // Present and readable: the open file, owned by the caller
    QString why; // Untrusted: the reason, for the log
};

// Finds the key file at path where it really lives and, when it may be trusted, opens
// it. Present without a descriptor means something is there but cannot be read as a key
// file (a folder, a FIFO, a device, a file too large or unreadable).
KeyFile openKeyFile(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray real(resolved);
    ::free(resolved);
    const qsizetype slash = real.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? real.left(slash) : QByteArray("/");
    const QByteArray name = real.mid(slash + 1);

    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return {};
    struct stat st { };
    if (::fstat(dfd, &st) != 0) {
        ::close(dfd);
        return {};
    }
    if (QString why = untrustedBecause(st, "folder", folder); !why.isEmpty()) {
        ::close(dfd);
        return {KeyFile::Untrusted, -1, why};
    }
    // Relative to the folder just checked, not followed again, and never waiting on a
    // FIFO's writer.
    const int fd = ::openat(dfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(dfd);
    if (fd < 0)
        return {openError == ENOENT ? KeyFile::Missing : KeyFile::Present};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {KeyFile::Present};
    }
    if (QString why = untrustedBecause(st, "file", real); !why.isEmpty()) {
        ::close(fd);
        return {KeyFile::Untrusted, -1, why};
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxKeyBytes) {
        ::close(fd);
        return {KeyFile::Present};
    }
    return {KeyFile::Present, fd};
}

// The trimmed key in a file, or none when the file is missing, untrusted, unreadable,
// not UTF-8 or blank.
std::optional<QString> readKeyFile(const QString& path)
{
    const KeyFile file = openKeyFile(path);
    if (file.state == KeyFile::Untrusted)
        qCWarning(lcTranslation).noquote() << "the key in" << path << "is not used:" << file.why;
    if (file.fd < 0)
        return std::nullopt;
    QByteArray bytes(kMaxKeyBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(file.fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(file.fd);
    bytes.truncate(got);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    const QString key = text.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

bool keyFilePresent(const QString& path) { return openKeyFile(path).state == KeyFile::Present; }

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

// The key folder, opened: made with mode 0700 where missing and narrowed to 0700 when it
// is a real folder of the user's own. A link to a folder is used as it is and never
// chmod-ed through: it must already be the user's own and closed to others. -1 when the
// key must not go there.
int openKeyFolder(const QString& path)
{
    if (!makePrivateDir(path))
        return -1;
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    const bool throughLink = ::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    // A real folder is opened as one: if a link took its place meanwhile, nothing goes there.
    const int dfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
    if (dfd < 0)
        return -1;
    if (::fstat(dfd, &st) == 0 && st.st_uid == ::geteuid() && !throughLink)
        ::fchmod(dfd, 0700);
    QString why = ::fstat(dfd, &st) == 0 ? untrustedBecause(st, "folder", native) : QStringLiteral("it cannot be read");
    if (!why.isEmpty()) {
        qCWarning(lcTranslation).noquote() << "the key is not saved in" << path << "-" << why;
        ::close(dfd);
        return -1;
    }
    return dfd;
}

// Writes a new file in the folder, opened exclusively with mode 0600 so it is never
// readable by others, flushes it to disk and renames it over the key file: readers see
// the old key or the new one, never a mix, whatever the old file's mode was, and a link
// at the key file's name is replaced, not written through.
bool replaceFile(int dfd, const QString& fileName, const QByteArray& bytes)
{
    const QByteArray finalName = QFile::encodeName(fileName);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray tmp = ".key-" + QByteArray::number(static_cast<qlonglong>(::getpid())) + "-"
            + QByteArray::number(attempt) + ".tmp";
        const int fd = ::openat(dfd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (ok && ::renameat(dfd, tmp.constData(), dfd, finalName.constData()) == 0) {
            ::fsync(dfd);
            return true;
        }
        ::unlinkat(dfd, tmp.constData(), 0);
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
    const int dfd = openKeyFolder(dir());
    if (dfd < 0)
        return false;
    const bool saved = replaceFile(dfd, m_file, key.toUtf8());
    ::close(dfd);
    return saved;
}

bool KeyStore::exists() const
{
    if (m_keyGiven)
        return m_givenKey.has_value();
    return keyFilePresent(url()) || keyFilePresent(legacyURL());
}

void KeyStore::remove() const
{
    QFile::remove(url());
    QFile::remove(legacyURL());
}
