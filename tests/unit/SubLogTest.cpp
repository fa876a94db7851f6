/*
 * Checks the subtitle log by writing records and reading the file back as raw bytes. record()
 * builds the line on its own, and write() stores one and returns whether that worked. The tests
 * cover the fields, the file's permissions, the fresh start once the file is too large, and the
 * refusal to write when the path holds a folder, a link or a FIFO.
 */
#include "SubLog.h"
#include "SpecialFiles.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, so a missing log shows up in the caller's checks on
// the content.
QByteArray readLog()
{
    QFile f(SubLog::path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Removing the path deletes a link itself and leaves its target alone. It does not delete a
// folder, so a test that makes one there has to clear it.
class SubLogTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(SubLog::path()); }
    void TearDown() override { QFile::remove(SubLog::path()); }
};

} // namespace

TEST_F(SubLogTest, FirstWriteCreatesFolderAndFile)
{
    EXPECT_EQ(SubLog::path(), TestEnv::stateHome() + QStringLiteral("/sabrevane/subtitle.log"));
    SubLog::write(QStringLiteral("Get down!"), QStringLiteral("หมอบลง!"), QStringLiteral("Gemini"), 812.97, QString());
    // What the user watched is nobody else's business.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(SubLog::path()).constData(), &st), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
    // file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const QString text = QString::fromUtf8(readLog());
    // The time has tenths of a second, and 812.97 ms is cut down to 812, not rounded to 813.
    static const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\t812ms\\tok\\tGemini\\t"
                                                         "Get down!\\t→ หมอบลง!\\n$"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST_F(SubLogTest, RecordFields)
{
    // Whether a translation is present decides between ok and FAIL; the note does not. Without one
    // the arrow stays with nothing after it, and a note adds one more tab-separated field.
    // Milliseconds are cut: 99.99 gives 99 and 0.4 gives 0.
    const struct {
        std::optional<QString> th;
        double ms;
        const char* note;
        const char* expected;
    } cases[] = {
        {QStringLiteral("สวัสดี"), 99.99, "", "T\t99ms\tok\tE\tHello\t→ สวัสดี"},
        {std::nullopt, 4500.0, "", "T\t4500ms\tFAIL\tE\tHello\t→ "},
        {std::nullopt, 0.4, "quota", "T\t0ms\tFAIL\tE\tHello\t→ \t[AI ไม่ได้แปล: quota]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubLog::record(QStringLiteral("T"), QStringLiteral("Hello"), c.th, QStringLiteral("E"), c.ms,
                      QString::fromUtf8(c.note)),
            QString::fromUtf8(c.expected));
    }
    // Tabs and line breaks inside the texts are written as they are.
    EXPECT_EQ(SubLog::record(QStringLiteral("T"), QStringLiteral("a\tb\nc"), QStringLiteral("x"), QStringLiteral("E"),
                  1, QString()),
        QStringLiteral("T\t1ms\tok\tE\ta\tb\nc\t→ x"));
}

TEST_F(SubLogTest, StartsAgainPastThreeHundredThousandBytes)
{
    // The two sizes on either side of the limit: 300000 bytes still grows, while 300001 is
    // replaced by a file that holds just the new record.
    for (const qint64 size : {qint64(300000), qint64(300001)}) {
        QFile::remove(SubLog::path());
        SubLog::write(QStringLiteral("x"), std::nullopt, QStringLiteral("E"), 1, QString());
        QFile f(SubLog::path());
        // Stretches the file to the exact size, which spares writing thousands of records.
        ASSERT_TRUE(f.resize(size));
        SubLog::write(QStringLiteral("new line"), QStringLiteral("ใหม่"), QStringLiteral("E"), 1, QString());
        const QByteArray all = readLog();
        if (size == 300000) {
            EXPECT_GT(all.size(), 300000) << "a file of exactly 300000 bytes is appended to";
        } else {
            EXPECT_LT(all.size(), 200);
            EXPECT_TRUE(all.contains("new line"));
            EXPECT_EQ(all.count('\n'), 1);
        }
    }
}

TEST_F(SubLogTest, UnwritableLocationIsSwallowed)
{
    // A folder where the file should be: neither mkpath nor open can succeed.
    QFile::remove(SubLog::path());
    QDir().mkpath(SubLog::path());
    // The record is lost, the caller is told, and nothing else is disturbed.
    EXPECT_FALSE(SubLog::write(QStringLiteral("x"), std::nullopt, QStringLiteral("E"), 1, QString()));
    EXPECT_TRUE(QFileInfo(SubLog::path()).isDir());
    // Needs the QDir call, as the QFile::remove in the fixture would leave the folder in place for
    // later tests.
    QDir(SubLog::path()).removeRecursively();
    // Once the path is free again, records are written as before.
    EXPECT_TRUE(SubLog::write(QStringLiteral("y"), QStringLiteral("ย"), QStringLiteral("E"), 1, QString()));
    EXPECT_TRUE(QFileInfo(SubLog::path()).isFile());
}

TEST_F(SubLogTest, NeitherALinkNorAFifoAtThePathIsWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target.txt"));
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("someone else's file\n");
    t.close();
    // Nothing exists at this name. Opening a link to it for writing would normally create the
    // file, so a dangling link is tried as well as one to an existing file.
    const QString absent = elsewhere.filePath(QStringLiteral("created.txt"));

    // The link can only be made if its folder exists, and no write has succeeded in this test to
    // create it.
    QDir().mkpath(QFileInfo(SubLog::path()).absolutePath());
    for (const QString& pointsTo : {target, absent}) {
        SCOPED_TRACE(pointsTo.toStdString());
        QFile::remove(SubLog::path());
        ASSERT_TRUE(QFile::link(pointsTo, SubLog::path()));
        EXPECT_FALSE(SubLog::write(QStringLiteral("x"), QStringLiteral("ก"), QStringLiteral("E"), 1, QString()));
    }
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("someone else's file\n"));
    EXPECT_FALSE(QFile::exists(absent));

    // A FIFO nobody reads would hold the live loop until someone did.
    QFile::remove(SubLog::path());
    Fifo fifo(SubLog::path());
    ASSERT_TRUE(fifo.made());
    // Starts as true so that the last check fails if the call never gets as far as returning
    // false.
    bool written = true;
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(5),
        [&] { written = SubLog::write(QStringLiteral("x"), QStringLiteral("ก"), QStringLiteral("E"), 1, QString()); },
        [&] { fifo.unblock(); }));
    EXPECT_FALSE(written);
}
