/*
 * Exercises the settings store through its public getters and setters, and through files written
 * by hand at Settings::filePath(). Tests of the fixture start from a reset store, change it, and
 * read it back, sometimes after a sync() to disk. They pin the defaults, the text form of
 * rectangles, the choice of the target screen by stored display ID, and what a reader sees when
 * the path holds something other than an ordinary settings file.
 */
#include "Settings.h"
#include "Constants.h"
#include "MessageCapture.h"
#include "SpecialFiles.h"
#include "TestEnv.h"
#include "TestScreenSource.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Resets the store before and after each test, so no value leaks into a later test that shares the
// process. TearDown also runs after a failed ASSERT, which is why the environment variables are
// removed here and not at the end of the test that sets them.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { TestEnv::resetSettings(); }
    void TearDown() override
    {
        qunsetenv("QMR_ENGINE");
        qunsetenv("QMR_CONTENT");
        TestEnv::resetSettings();
    }
};

} // namespace

// Other tests here overwrite, replace and delete whatever lies at this path, so it has to stay
// inside the folder that TestEnv provides.
TEST_F(SettingsTest, LivesInThePrivateConfigFolder)
{
    EXPECT_EQ(Settings::filePath(), TestEnv::configHome() + QStringLiteral("/sabrevane/sabrevane.conf"));
}

// The literals repeat the defaults on purpose: changing one in Settings has to fail here. An unset
// band or camera is reported as no value, which callers can tell from an empty rectangle or
// string.
TEST_F(SettingsTest, FreshStoreGivesTheDefaults)
{
    EXPECT_EQ(Settings::lang(), QStringLiteral("auto"));
    EXPECT_EQ(Settings::content(), QStringLiteral("game"));
    EXPECT_EQ(Settings::engine(), QStringLiteral("free"));
    EXPECT_EQ(Settings::source(), QStringLiteral("screen"));
    EXPECT_EQ(Settings::sizeIndex(), 2);
    EXPECT_EQ(Settings::fontSize(), 28.0);
    EXPECT_EQ(Settings::opacity(), 0.7);
    EXPECT_EQ(Settings::subScale(), 1.0);
    EXPECT_TRUE(Settings::subOnTop());
    EXPECT_TRUE(Settings::quickPreview());
    EXPECT_FALSE(Settings::subShowEN());
    EXPECT_FALSE(Settings::speak());
    EXPECT_FALSE(Settings::band().has_value());
    EXPECT_FALSE(Settings::cameraID().has_value());
    EXPECT_EQ(Settings::camBox(), Settings::defaultCamBox());
    EXPECT_EQ(Settings::camBox(), QRectF(0.05, 0.04, 0.9, 0.3));
    EXPECT_EQ(Settings::screenID(), 0u);
    EXPECT_EQ(Settings::hostMain(), QStringLiteral("https://translate.googleapis.com"));
    EXPECT_EQ(Settings::hostBackup(), QStringLiteral("https://clients5.google.com"));
    EXPECT_EQ(Settings::hostGemini(), QStringLiteral("https://generativelanguage.googleapis.com"));
    EXPECT_EQ(Settings::baseOpenAI(), QStringLiteral("https://api.openai.com/v1"));
}

// A stored zero or false must be told apart from a missing key. Most defaults here are non-zero or
// true (index 2, opacity 0.7, scale 1.0), so a getter that took zero for "not set" would return
// those instead.
TEST_F(SettingsTest, ExplicitZeroAndFalseAreHonoured)
{
    Settings::setSizeIndex(0);
    Settings::setOpacity(0);
    Settings::setSubScale(0);
    Settings::setSubOnTop(false);
    Settings::setQuickPreview(false);
    Settings::setSubShowEN(false);
    EXPECT_EQ(Settings::sizeIndex(), 0);
    EXPECT_EQ(Settings::fontSize(), 18.0);
    EXPECT_EQ(Settings::opacity(), 0.0);
    EXPECT_EQ(Settings::subScale(), 0.0);
    EXPECT_FALSE(Settings::subOnTop());
    EXPECT_FALSE(Settings::quickPreview());
    EXPECT_FALSE(Settings::subShowEN());
}

// The index is stored and returned unchanged; the clamp to 0..4 happens when the size is looked
// up. So -3 gives the first size, 18, and both 5 and 9 give the last, 42.
TEST_F(SettingsTest, FontSizeClampsTheStoredIndex)
{
    const struct {
        int stored;
        double size;
    } cases[] = {{-3, 18}, {0, 18}, {1, 22}, {2, 28}, {3, 34}, {4, 42}, {5, 42}, {9, 42}};
    for (const auto& c : cases) {
        Settings::setSizeIndex(c.stored);
        EXPECT_EQ(Settings::sizeIndex(), c.stored);
        EXPECT_EQ(Settings::fontSize(), c.size) << c.stored;
    }
}

// The limit is exclusive: a width of 0.02 falls back to the default box, 0.021 is kept. Unreadable
// text parses to a rectangle of zero width, so it ends in the same fallback.
TEST_F(SettingsTest, CamBoxNeedsMoreThanTwoPercentWidth)
{
    Settings::setCamBox(QRectF(0.1, 0.1, 0.02, 0.3));
    EXPECT_EQ(Settings::camBox(), Settings::defaultCamBox());
    Settings::setCamBox(QRectF(0.1, 0.1, 0.021, 0.3));
    EXPECT_EQ(Settings::camBox(), QRectF(0.1, 0.1, 0.021, 0.3));
    Settings::setValue(QStringLiteral("camBox"), QStringLiteral("garbage"));
    EXPECT_EQ(Settings::camBox(), Settings::defaultCamBox());
}

TEST_F(SettingsTest, BandAndCameraCanBeRemoved)
{
    Settings::setBand(QRectF(10, 20, 300, 40));
    Settings::setCameraID(QStringLiteral("/dev/video0"));
    EXPECT_EQ(Settings::band(), QRectF(10, 20, 300, 40));
    EXPECT_EQ(Settings::cameraID(), QStringLiteral("/dev/video0"));
    // Passing nullopt has to leave no value behind, so that the getters report absence again.
    Settings::setBand(std::nullopt);
    Settings::setCameraID(std::nullopt);
    EXPECT_FALSE(Settings::band().has_value());
    EXPECT_FALSE(Settings::cameraID().has_value());
    // Text that does not parse is a zero rectangle, not "no band".
    Settings::setValue(QStringLiteral("band"), QStringLiteral("not a rectangle"));
    EXPECT_EQ(Settings::band(), QRectF());
}

TEST_F(SettingsTest, RectangleTextRoundTripsExactly)
{
    // Values whose decimal text is easily cut short: 0.1 + 0.2 is not the same double as 0.3, and
    // 1.0 / 3.0 needs about 16 digits. Very small, very large and negative numbers cover the
    // exponent and the sign.
    const QRectF rects[] = {
        {0, 0, 1920, 345.6},
        {-1280.5, -0.125, 0.1, 1.0 / 3.0},
        {0.1 + 0.2, 1e-9, 123456789.123, 2.5e10},
        {-0.0, 7, 8, 9},
    };
    for (const QRectF& r : rects) {
        const QString text = Settings::rectToString(r);
        const QRectF back = Settings::rectFromString(text);
        // Compared number by number because operator== of QRectF allows a small tolerance, which
        // would hide a lost last digit.
        EXPECT_EQ(back.x(), r.x()) << text.toStdString();
        EXPECT_EQ(back.y(), r.y()) << text.toStdString();
        EXPECT_EQ(back.width(), r.width()) << text.toStdString();
        EXPECT_EQ(back.height(), r.height()) << text.toStdString();
        Settings::setBand(r);
        Settings::sync();
        EXPECT_EQ(Settings::band(), r);
    }
    // Pins the written form too: whole numbers have no decimals, and 345.6 is not spelled out as
    // its nearest binary fraction.
    EXPECT_EQ(Settings::rectToString(QRectF(0, 0, 1920, 345.6)), QStringLiteral("{{0, 0}, {1920, 345.6}}"));
}

// Numbers are matched by position, so an unreadable one becomes 0 without shifting those after it:
// "{{1, x}, {3, 4}}" gives 1, 0, 3, 4. Missing numbers at the end are 0 as well, and so are nan
// and inf, which keeps non-finite values out of later geometry.
TEST_F(SettingsTest, RectangleParsingCountsUnreadableNumbersAsZero)
{
    const struct {
        const char* text;
        QRectF rect;
    } cases[] = {
        {"{{1, 2}, {3, 4}}", {1, 2, 3, 4}},
        {"{{1,2},{3,4}}", {1, 2, 3, 4}},
        {"{{1, x}, {3, 4}}", {1, 0, 3, 4}},
        {"{{1, 2}}", {1, 2, 0, 0}},
        {"", {}},
        {"{{nan, inf}, {3, 4}}", {0, 0, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Settings::rectFromString(QString::fromUtf8(c.text)), c.rect) << c.text;
}

TEST_F(SettingsTest, TheEnvironmentNeverStandsInForTheStore)
{
    // Only the translation test run reads these, and hands them to its own translator.
    Settings::setEngine(QStringLiteral("gemini"));
    // Both stored values differ from what the environment holds below, so a getter that consulted
    // a variable would show it.
    Settings::setContent(QStringLiteral("anime"));
    qputenv("QMR_ENGINE", "openai");
    qputenv("QMR_CONTENT", "");
    EXPECT_EQ(Settings::engine(), QStringLiteral("gemini"));
    EXPECT_EQ(Settings::content(), QStringLiteral("anime"));
}

TEST_F(SettingsTest, HandEditedFileWithWrongTypes)
{
    // A number that cannot be read counts as 0, not as the default: "size=big" gives index 0 and
    // font size 18, where a missing key would give 2 and 28. A negative screen becomes 0, which
    // means none chosen. The rectangles stand without quotes although QSettings' INI format splits
    // an unquoted value at its commas, and they must still come back whole.
    TestEnv::writeSettingsFile(QStringLiteral("[General]\n"
                                              "size=big\n"
                                              "opacity=half\n"
                                              "band={{10, 20}, {300.5, 40}}\n"
                                              "camBox={{0.1, 0.2}, {0.5, 0.25}}\n"
                                              "subOnTop=0\n"
                                              "quickPreview=false\n"
                                              "screen=-5\n"
                                              "lang=ja\n"));
    EXPECT_EQ(Settings::sizeIndex(), 0);
    EXPECT_EQ(Settings::fontSize(), 18.0);
    EXPECT_EQ(Settings::opacity(), 0.0);
    EXPECT_EQ(Settings::band(), QRectF(10, 20, 300.5, 40));
    EXPECT_EQ(Settings::camBox(), QRectF(0.1, 0.2, 0.5, 0.25));
    EXPECT_FALSE(Settings::subOnTop());
    EXPECT_FALSE(Settings::quickPreview());
    EXPECT_EQ(Settings::screenID(), 0u);
    EXPECT_EQ(Settings::lang(), QStringLiteral("ja"));

    // What the program writes is readable by the same reader after a restart.
    Settings::setBand(QRectF(-5.5, 0.25, 100, 50));
    Settings::sync();
    QFile f(Settings::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Looks at the raw bytes: the written rectangle is in quotes, which keeps its commas from
    // being taken as list separators.
    EXPECT_TRUE(f.readAll().contains("band=\"{{-5.5, 0.25}, {100, 50}}\""));
}

TEST_F(SettingsTest, TargetScreenFallsBackToThePrimaryScreen)
{
    TestScreenSource screens;
    EXPECT_FALSE(screens.targetScreen().has_value());

    screens.add(QStringLiteral("DP-1"), QRectF(-1920, 0, 1920, 1080));
    screens.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 2560, 1440), 2.0, true);
    // Copies, so they keep their values when the entry in the source's own list is changed further
    // down.
    const Screen left = screens.all().at(0);
    const Screen main = screens.all().at(1);

    EXPECT_EQ(screens.targetScreen(), main); // nothing chosen
    // A stored ID wins over the primary screen as long as a connected screen has it. The ID of an
    // unplugged screen matches none, and the primary one is used again.
    Settings::setScreenID(Settings::displayID(left));
    EXPECT_EQ(screens.targetScreen(), left);
    Settings::setScreenID(displayIDForName(QStringLiteral("unplugged")));
    EXPECT_EQ(screens.targetScreen(), main);

    // No primary screen: the first one.
    screens.all()[1].primary = false;
    EXPECT_EQ(screens.targetScreen(), screens.all().at(0));
}

// The ID is kept in the settings and compared with the screens found later, so it may depend on
// nothing but the name, and 0 stays reserved for "none chosen".
TEST(DisplayID, IsStableAndNeverZero)
{
    EXPECT_EQ(displayIDForName(QStringLiteral("HDMI-1")), displayIDForName(QStringLiteral("HDMI-1")));
    EXPECT_NE(displayIDForName(QStringLiteral("HDMI-1")), displayIDForName(QStringLiteral("HDMI-2")));
    // CRC-32 of the empty string is 0, which would read as "no screen chosen".
    EXPECT_NE(displayIDForName(QString()), 0u);
    EXPECT_EQ(displayIDForName(QStringLiteral("123456789")), 0xCBF43926u); // the CRC-32 check value
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadSafelyCountsAsAbsent)
{
    TestEnv::writeSettingsFile(QStringLiteral("lang=ja\n"));
    const QString path = Settings::filePath();
    QTemporaryDir elsewhere;
    const QString real = elsewhere.filePath(QStringLiteral("settings.conf"));
    // make puts something at the settings path. A lang of "auto" means the file was ignored and
    // the default applies; "ko" means it was read.
    struct Case {
        const char* name;
        std::function<void()> make;
        QString lang; // what a fresh reader sees
    };
    const Case cases[] = {
        {"a FIFO", [&] { ::mkfifo(QFile::encodeName(path).constData(), 0600); }, QStringLiteral("auto")},
        {"a folder", [&] { QDir().mkpath(path); }, QStringLiteral("auto")},
        {"a file larger than any settings",
            [&] {
                // The valid line comes first and the padding brings the file to 2097160 bytes.
                // Seeing "auto" therefore shows that the whole file is refused, not just its tail.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("lang=ko\n");
                f.write(QByteArray(2 * 1024 * 1024, '#'));
            },
            QStringLiteral("auto")},
        // A link to a settings file kept elsewhere, as dotfile managers make, is read.
        {"a link to a regular file",
            [&] {
                QFile f(real);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("lang=ko\n");
                f.close();
                QFile::link(real, path);
            },
            QStringLiteral("ko")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        c.make();
        // Each thread has its own reader, made at its first use: a fresh thread reads the
        // file as a fresh start of the program would.
        MessageCapture warnings(QStringLiteral("sabrevane.settings"));
        QString before;
        QString after;
        // Opening a FIFO can wait for its other end without limit, so the calls run under a time
        // limit, and the last function releases a stuck one. The strings are captured by reference
        // and read once this has returned.
        EXPECT_TRUE(finishesWithin(
            std::chrono::seconds(5),
            [&] {
                before = Settings::lang();
                Settings::setLang(QStringLiteral("zh"));
                Settings::sync();
                after = Settings::lang();
            },
            [&] { Fifo::unblockAt(path); }));
        EXPECT_EQ(before, c.lang);
        // What the program writes meanwhile lasts for the run.
        EXPECT_EQ(after, QStringLiteral("zh"));
        // A refused file is reported once, although the thread reads, writes and syncs; the link
        // gives no warning.
        EXPECT_EQ(warnings.lines().size(), c.lang == QLatin1String("auto") ? 1 : 0);
        QFile::remove(path);
        // QFile::remove does not delete a folder, so the folder case needs this before the next
        // case can use the path.
        QDir().rmdir(path);
    }

    // A reader made while the file was fine is not held up when a FIFO takes its place.
    TestEnv::writeSettingsFile(QStringLiteral("lang=ja\n"));
    QString seen;
    QString later;
    EXPECT_TRUE(finishesWithin(
        std::chrono::seconds(5),
        [&] {
            seen = Settings::lang();
            QFile::remove(path);
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
            // Has to return although the path now leads to a FIFO, and must not drop the value
            // already read.
            Settings::sync();
            later = Settings::lang();
        },
        [&] { Fifo::unblockAt(path); }));
    EXPECT_EQ(seen, QStringLiteral("ja"));
    EXPECT_EQ(later, QStringLiteral("ja"));
    QFile::remove(path);
    TestEnv::resetSettings();
}
