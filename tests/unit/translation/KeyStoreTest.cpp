// Key files in the private test home: modes, trimming, the move out of the old folder,
// and stores whose key is given instead of read.
#include "KeyStore.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
