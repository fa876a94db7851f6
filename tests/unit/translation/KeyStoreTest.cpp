// Key files in the private test home: modes, trimming, the move out of the old folder,
// and stores whose key is given instead of read.
#include "KeyStore.h"
#include "MessageCapture.h"
#include "SpecialFiles.h"
#include "TestEnv.h"
#include "TranslationFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

void writeFile(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class KeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        // A link in place of the folder goes, not what it points to.
        if (QFileInfo(KeyStore::dir()).isSymLink())
            QFile::remove(KeyStore::dir());
        QDir(KeyStore::dir()).removeRecursively();
        QDir(KeyStore::legacyDir()).removeRecursively();
    }
    const KeyStore& gem = KeyStore::gemini();
    const KeyStore& oa = KeyStore::openai();
};

} // namespace

TEST_F(KeyStoreTest, LivesInThePrivateDataFolder)
{
    EXPECT_EQ(KeyStore::dir(), TestEnv::dataHome() + QStringLiteral("/sabrevane"));
    EXPECT_EQ(KeyStore::legacyDir(), TestEnv::dataHome() + QStringLiteral("/quillmere"));
    EXPECT_EQ(gem.url(), KeyStore::dir() + QStringLiteral("/gemini.key"));
    EXPECT_EQ(oa.legacyURL(), KeyStore::legacyDir() + QStringLiteral("/openai.key"));
    EXPECT_EQ(gem.testEnv(), QStringLiteral("QMR_TEST_KEY"));
    EXPECT_EQ(oa.service(), QStringLiteral("Quillmere.openai"));
}

TEST_F(KeyStoreTest, SaveWritesAPrivateFileThatReadsBack)
{
    EXPECT_FALSE(gem.exists());
    EXPECT_EQ(gem.read(), std::nullopt);

    ASSERT_TRUE(gem.save(QStringLiteral("AIza-first-key")));
    EXPECT_EQ(modeOf(KeyStore::dir()), 0700);
    EXPECT_EQ(modeOf(gem.url()), 0600);
    EXPECT_EQ(contentOf(gem.url()), QByteArray("AIza-first-key"));
    EXPECT_TRUE(gem.exists());
    EXPECT_FALSE(oa.exists());
    EXPECT_EQ(gem.read(), QStringLiteral("AIza-first-key"));

    // Over a longer file with wide modes in a wide folder: replaced as a whole, narrowed.
    writeFile(gem.url(), "a much longer key that was here before", 0666);
    ::chmod(QFile::encodeName(KeyStore::dir()).constData(), 0755);
    ASSERT_TRUE(gem.save(QStringLiteral("short")));
    EXPECT_EQ(contentOf(gem.url()), QByteArray("short"));
    EXPECT_EQ(modeOf(gem.url()), 0600);
    EXPECT_EQ(modeOf(KeyStore::dir()), 0700);
    // Nothing but the key file is left behind in the folder.
    EXPECT_EQ(QDir(KeyStore::dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"gemini.key"});

    gem.remove();
    EXPECT_FALSE(gem.exists());
}

TEST_F(KeyStoreTest, ReadTrimsAndTellsUnreadableFromMissing)
{
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> key;
    } cases[] = {
        {"trailing newline", "sk-abc123\n", QStringLiteral("sk-abc123")},
        {"spaces and CRLF", "  sk-abc123 \r\n", QStringLiteral("sk-abc123")},
        {"whitespace only", " \n\t \n", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", "sk-\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(oa.url(), c.bytes);
        EXPECT_EQ(oa.read(), c.key);
        EXPECT_TRUE(oa.exists());
    }

    // A key path that cannot be read as a file at all.
    QFile::remove(oa.url());
    QDir().mkpath(oa.url());
    EXPECT_EQ(oa.read(), std::nullopt);
    EXPECT_TRUE(oa.exists());
}

TEST_F(KeyStoreTest, LegacyKeyMovesOnceItIsSaved)
{
    writeFile(gem.legacyURL(), "AIza-legacy\n");
    writeFile(oa.legacyURL(), "sk-legacy");
    // A blank key file does not hide the old key.
    writeFile(gem.url(), " \n");
    EXPECT_TRUE(gem.exists());

    EXPECT_EQ(gem.read(), QStringLiteral("AIza-legacy"));
    EXPECT_EQ(contentOf(gem.url()), QByteArray("AIza-legacy"));
    EXPECT_EQ(modeOf(gem.url()), 0600);
    EXPECT_FALSE(QFile::exists(gem.legacyURL()));
    // The old folder still holds the other key, so it stays.
    EXPECT_TRUE(QFile::exists(oa.legacyURL()));
    EXPECT_TRUE(gem.exists());

    EXPECT_EQ(oa.read(), QStringLiteral("sk-legacy"));
    EXPECT_FALSE(QDir(KeyStore::legacyDir()).exists());
    EXPECT_EQ(oa.read(), QStringLiteral("sk-legacy"));
}

TEST_F(KeyStoreTest, FailedMoveKeepsTheLegacyKey)
{
    writeFile(gem.legacyURL(), "AIza-legacy");
    // A file where the folder should be: the save fails.
    QDir().mkpath(TestEnv::dataHome());
    writeFile(KeyStore::dir(), "in the way");
    EXPECT_FALSE(gem.save(QStringLiteral("x")));

    EXPECT_EQ(gem.read(), QStringLiteral("AIza-legacy"));
    EXPECT_TRUE(QFile::exists(gem.legacyURL()));

    QFile::remove(KeyStore::dir());
    EXPECT_EQ(gem.read(), QStringLiteral("AIza-legacy"));
    EXPECT_FALSE(QFile::exists(gem.legacyURL()));
    EXPECT_EQ(contentOf(gem.url()), QByteArray("AIza-legacy"));
}

TEST_F(KeyStoreTest, AGivenKeyStandsInForTheFiles)
{
    ASSERT_TRUE(gem.save(QStringLiteral("from-file")));
    struct Case {
        const char* name;
        std::optional<QString> given;
        bool exists;
    };
    const Case cases[] = {
        {"a key", QStringLiteral(" from-env "), true},
        {"the empty text", QString(), true},
        {"none", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyStore given = gem.withGivenKey(c.given);
        EXPECT_EQ(given.read(), c.given); // as given: the translator trims
        EXPECT_EQ(given.exists(), c.exists);
        EXPECT_EQ(given.url(), gem.url());
    }
    // The stores of the program are untouched, and removing still removes the file.
    EXPECT_EQ(gem.read(), QStringLiteral("from-file"));
    gem.withGivenKey(QStringLiteral("from-env")).remove();
    EXPECT_FALSE(gem.exists());
}

TEST_F(KeyStoreTest, AKeyOthersCouldHavePutThereIsNeitherSavedNorRead)
{
    // The key folder as a link to a shared folder, as /tmp is: nothing is chmod-ed
    // through the link and no key goes there or comes from there.
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    QDir().mkpath(TestEnv::dataHome());
    ASSERT_TRUE(QFile::link(shared.path(), KeyStore::dir()));
    MessageCapture warnings(QStringLiteral("sabrevane.translation"));
    EXPECT_FALSE(gem.save(QStringLiteral("AIza-secret")));
    EXPECT_EQ(modeOf(shared.path()), 01777);
    EXPECT_FALSE(QFile::exists(shared.filePath(QStringLiteral("gemini.key"))));
    writeFile(shared.filePath(QStringLiteral("gemini.key")), "AIza-planted", 0600);
    EXPECT_EQ(gem.read(), std::nullopt);
    EXPECT_FALSE(gem.exists());
    // Both refusals say why, without the key.
    const QStringList said = warnings.lines();
    ASSERT_EQ(said.size(), 2) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.at(0).contains(QStringLiteral("others can write"))) << said.at(0).toStdString();
    EXPECT_FALSE(said.join(QString()).contains(QStringLiteral("AIza-")));

    // The translator then reports no key at all.
    {
        TranslationFixture f;
        Settings::setEngine(QStringLiteral("gemini"));
        EXPECT_EQ(f.translator->status(), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));
    }

    // A link to a private folder of the user's own keeps working, its mode left as it is.
    QFile::remove(KeyStore::dir());
    QTemporaryDir own;
    ::chmod(QFile::encodeName(own.path()).constData(), 0750);
    ASSERT_TRUE(QFile::link(own.path(), KeyStore::dir()));
    ASSERT_TRUE(gem.save(QStringLiteral("AIza-mine")));
    EXPECT_EQ(modeOf(own.path()), 0750);
    EXPECT_EQ(modeOf(own.filePath(QStringLiteral("gemini.key"))), 0600);
    EXPECT_EQ(gem.read(), QStringLiteral("AIza-mine"));
    EXPECT_TRUE(gem.exists());
}

TEST_F(KeyStoreTest, OnlyARegularFileOfTheUsersOwnIsRead)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("real.key"));
    writeFile(outside, "sk-outside", 0600);
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        std::optional<QString> key;
        bool exists;
    };
    const Case cases[] = {
        {"a file others can write", [](const QString& p) { writeFile(p, "sk-abc", 0666); }, std::nullopt, false},
        {"a folder others can write",
            [](const QString& p) {
                writeFile(p, "sk-abc", 0600);
                ::chmod(QFile::encodeName(KeyStore::dir()).constData(), 0777);
            },
            std::nullopt, false},
        {"a link to /dev/zero", [](const QString& p) { QFile::link(QStringLiteral("/dev/zero"), p); }, std::nullopt,
            false},
        // Something of the user's own that cannot be read as a key file.
        {"a FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, std::nullopt, true},
        {"a file far larger than a key", [](const QString& p) { writeFile(p, QByteArray(65 * 1024, 'k'), 0600); },
            std::nullopt, true},
        // A link to a private file of the user's own elsewhere is read where it lives.
        {"a link to a private file", [&](const QString& p) { QFile::link(outside, p); }, QStringLiteral("sk-outside"),
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        QDir().mkpath(KeyStore::dir());
        ::chmod(QFile::encodeName(KeyStore::dir()).constData(), 0700);
        c.make(oa.url());
        std::optional<QString> key = QStringLiteral("<not read>");
        bool exists = false;
        EXPECT_TRUE(finishesWithin(
            std::chrono::seconds(5),
            [&] {
                key = oa.read();
                exists = oa.exists();
            },
            [&] { Fifo::unblockAt(oa.url()); }));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(exists, c.exists);
    }

    // A file that belongs to another user (only a test run by root can make one).
    clear();
    writeFile(oa.url(), "sk-theirs", 0600);
    if (::chown(QFile::encodeName(oa.url()).constData(), 65534, 65534) == 0) {
        EXPECT_EQ(oa.read(), std::nullopt);
        EXPECT_FALSE(oa.exists());
    }
}
