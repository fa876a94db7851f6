// "sabrevane --trtest" as a user runs it, with both translation hosts pointed at a
// loopback server that answers like Google's endpoints.
#include "HttpTestServer.h"
#include "ProgramRun.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs the program with --trtest against a loopback server and reads its answers from the printed
// lines: each source text is followed by a verdict line, and status lines close the output. The
// fixture's server plays both the main and the backup endpoint, and its flags decide which of them
// fails or stalls. Tests set those flags and adjust the environment before starting the program,
// then compare the output with the requests the server counted.
class TrTestRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Captures the fixture, not copies of the flags, so a test can change them after SetUp and
        // the next request sees the new value.
        const auto answer = [this](const HttpRequest& r) {
            const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            const QString th = QStringLiteral("ไทย:") + q;
            // One byte a second: a reply that would take two minutes to arrive.
            HttpReply drip = HttpReply::json(200, QByteArray(120, ' ') + QJsonDocument(QJsonArray{th}).toJson());
            // JSON allows leading blanks, so the padded body would still parse if a client waited
            // for all of it: 120 bytes at 1000 ms each.
            drip.dripMs = 1000;
            // Each path looks at its own flag. Dripping is decided first, so it wins over
            // failMain.
            if (r.path.endsWith(QLatin1String("/single")) ? dripMain : dripBackup)
                return drip;
            if (r.path.endsWith(QLatin1String("/single"))) {
                // A refusal with an HTML body, so neither the status nor the content can pass for
                // a translation.
                if (failMain)
                    return HttpReply::text(429, "<html><body>Our systems have detected unusual traffic</body></html>");
                const QJsonArray segment{th, q, QJsonValue(), QJsonValue(), 10};
                return HttpReply::json(
                    200, QJsonDocument(QJsonArray{QJsonArray{segment}, QJsonValue(), QStringLiteral("en")}).toJson());
            }
            // The backup endpoint's shape: a flat array with no source text beside the
            // translation.
            return HttpReply::json(200, QJsonDocument(QJsonArray{th}).toJson());
        };
        server.route(QStringLiteral("/translate_a/"), answer);
        pointFreeHostsAt(server.baseUrl());
        env = environmentWithoutOverrides();
    }

    // A new fixture is built for each test, so request counts start from zero.
    HttpTestServer server;
    bool failMain = false;
    bool dripMain = false;
    bool dripBackup = false;
    // Passed to the started program only; changes made by a test do not touch this process's own
    // environment.
    QProcessEnvironment env;
};

// Group 1 is the text between the arrow and the three spaces before the bracket, as "ไทย:Go" in "
// → ไทย:Go   [ฟรี · Google + คลังสแลง, 0.3s]". A match proves the layout, not that anything was
// translated.
const QRegularExpression kVerdict(QStringLiteral("^  → (.+)   \\[ฟรี · Google \\+ คลังสแลง, \\d+\\.\\ds\\]$"));

// The translation core script, when the build has one beside the program, may render
// slang itself; either way every line comes back in Thai.
const QRegularExpression kThai(QStringLiteral("[\\x{0E01}-\\x{0E5B}]"));

} // namespace

TEST_F(TrTestRun, TranslatesTheSixDefaultLinesWithTheFreeEngine)
{
    const QStringList defaults = {
        QStringLiteral("Yo! Crackheads! Get outta my way!"),
        QStringLiteral("We hit the bank at midnight. No mistakes this time."),
        QStringLiteral("You gonna snitch on me, homie? Ain't happening."),
        QStringLiteral("Keep your head down and drive. Cops are everywhere tonight."),
        QStringLiteral("Don't get cocky. One wrong move and we're toast."),
        QStringLiteral("Thank you, officer. Have a nice day."),
    };
    const ProgramOutput r = runProgram({QStringLiteral("--trtest")}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    // Six pairs of source and verdict make 12 lines, and two closing lines make 14.
    ASSERT_EQ(r.lines.size(), 14) << r.lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.lines.at(2 * i), defaults.at(i));
        const QRegularExpressionMatch m = kVerdict.match(r.lines.at(2 * i + 1));
        ASSERT_TRUE(m.hasMatch()) << r.lines.at(2 * i + 1).toStdString();
        // Looks at group 1 alone because the label in the bracket contains Thai letters itself.
        EXPECT_TRUE(kThai.match(m.captured(1)).hasMatch()) << m.captured(1).toStdString();
    }
    EXPECT_EQ(r.lines.at(12), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
    EXPECT_EQ(r.lines.at(13), QStringLiteral("openai rank: gpt-5.4-mini,gpt-6-nano,gpt-4o-mini"));
    EXPECT_GE(server.count(QStringLiteral("/translate_a/single")), 1);
    for (const HttpRequest& req : server.requests())
        EXPECT_TRUE(req.header("User-Agent").startsWith("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"));
}

TEST_F(TrTestRun, GivenLinesFallBackToTheBackupAndVerifyIsNotALine)
{
    failMain = true;
    const ProgramOutput r
        = runProgram({QStringLiteral("--trtest"), QStringLiteral("Hello there"), QStringLiteral("--verify")}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    // One pair, the verify line and two closing lines. Had --verify been taken as text, it would
    // have brought a pair of its own.
    ASSERT_EQ(r.lines.size(), 5) << r.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.lines.at(0), QStringLiteral("Hello there"));
    EXPECT_TRUE(kVerdict.match(r.lines.at(1)).hasMatch()) << r.lines.at(1).toStdString();
    EXPECT_TRUE(kThai.match(r.lines.at(1)).hasMatch()) << r.lines.at(1).toStdString();
    EXPECT_TRUE(r.lines.at(2).startsWith(QStringLiteral("verify: "))) << r.lines.at(2).toStdString();
    EXPECT_EQ(r.lines.at(3), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
    // The main endpoint was asked once and then left alone for the rest of the run.
    EXPECT_EQ(server.count(QStringLiteral("/translate_a/single")), 1);
    // With the main endpoint refusing, the translation has to come from here.
    EXPECT_GE(server.count(QStringLiteral("/translate_a/t")), 1);
}

TEST_F(TrTestRun, HelpAfterTheFlagIsALineToTranslate)
{
    const ProgramOutput r = runProgram({QStringLiteral("--trtest"), QStringLiteral("--help")}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(r.lines.size(), 2) << r.out.toStdString();
    EXPECT_EQ(r.lines.at(0), QStringLiteral("--help"));
    EXPECT_TRUE(kVerdict.match(r.lines.at(1)).hasMatch()) << r.lines.at(1).toStdString();
    // The flag must not trigger the usage text when it stands where a line to translate is
    // expected.
    EXPECT_FALSE(r.out.contains(QStringLiteral("Usage")));
}

TEST_F(TrTestRun, AServerThatDripsItsReplyHoldsALineOnlyForTheTimeOutOfEachEndpoint)
{
    struct Case {
        const char* name;
        bool dripBackup;
        double boundSeconds; // 4.5 s for each endpoint that drips, and slack for a busy machine
        bool translated;
    };
    // The limits come to 6.0 s with one endpoint dripping and 10.5 s with both, far below the two
    // minutes a full reply would take.
    const Case cases[] = {
        {"main endpoint", false, 4.5 + 1.5, true},
        {"both endpoints", true, 2 * 4.5 + 1.5, false},
    };
    dripMain = true;
    // Takes the time from the end of a verdict line, so "4.6s]" gives 4.6. The verdict match is
    // asserted before this is used, since a failed match would read as 0 and pass any limit.
    const QRegularExpression seconds(QStringLiteral(", (\\d+\\.\\d)s\\]$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dripBackup = c.dripBackup;
        // Both cases share one server; without this the first case's requests would satisfy the
        // counts checked for the second.
        server.clearRequests();
        const ProgramOutput r = runProgram({QStringLiteral("--trtest"), QStringLiteral("Hello there")}, env);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.lines.size(), 4) << r.lines.join(QLatin1Char('\n')).toStdString();
        const QRegularExpressionMatch verdict = kVerdict.match(r.lines.at(1));
        ASSERT_TRUE(verdict.hasMatch()) << r.lines.at(1).toStdString();
        // When both endpoints drip, the verdict line is still printed, but its text holds no Thai.
        EXPECT_EQ(kThai.match(verdict.captured(1)).hasMatch(), c.translated) << r.lines.at(1).toStdString();
        EXPECT_LT(seconds.match(r.lines.at(1)).captured(1).toDouble(), c.boundSeconds) << r.lines.at(1).toStdString();
        // The control: the dripping endpoints were really asked.
        EXPECT_GE(server.count(QStringLiteral("/translate_a/single")), 1);
        EXPECT_GE(server.count(QStringLiteral("/translate_a/t")), 1);
    }
}

TEST_F(TrTestRun, EnvironmentChoosesTheEngineAndKeysOnlyForThisRun)
{
    // An engine that needs a key, with none given: the closing status must say so and name the
    // free translator as the stand-by.
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("gemini"));
    const ProgramOutput none = runProgram({QStringLiteral("--trtest"), QStringLiteral("Go")}, env);
    ASSERT_TRUE(none.finished);
    ASSERT_EQ(none.lines.size(), 4) << none.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(none.lines.at(2), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));

    // Replaces the engine set above, as insert overwrites an existing name.
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("openai"));
    env.insert(QStringLiteral("QMR_OPENAI_KEY"), QStringLiteral("sk-test"));
    const ProgramOutput oa = runProgram({QStringLiteral("--trtest"), QStringLiteral("Go")}, env);
    ASSERT_TRUE(oa.finished);
    // One line more than the run without a key: the result of checking this one. Only its start is
    // compared.
    ASSERT_EQ(oa.lines.size(), 5) << oa.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(oa.lines.at(2).startsWith(QStringLiteral("verify openai: "))) << oa.lines.at(2).toStdString();
    EXPECT_TRUE(oa.lines.at(3).startsWith(QStringLiteral("● OpenAI พร้อม"))) << oa.lines.at(3).toStdString();
}
