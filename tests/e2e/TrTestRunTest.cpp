// "sabrevane --trtest" as a user runs it, with both translation hosts pointed at a
// loopback server that answers like Google's endpoints.
#include "HttpTestServer.h"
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

struct Output {
    bool finished = false;
    int exitCode = -1;
    QStringList lines;
};

// Runs the program while this thread's event loop keeps serving the loopback server.
Output runProgram(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 60000)
{
    QTemporaryDir cwd; // no translation script lying in the working directory
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), args);
    loop.exec();
    Output r;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "sabrevane " << args.join(QLatin1Char(' ')).toStdString() << " did not finish";
        return r;
    }
    r.finished = true;
    r.exitCode = p.exitCode();
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (!r.lines.isEmpty() && r.lines.last().isEmpty())
        r.lines.removeLast();
    return r;
}

class TrTestRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto answer = [this](const HttpRequest& r) {
            const QString q = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
            const QString th = QStringLiteral("ไทย:") + q;
            if (r.path.endsWith(QLatin1String("/single"))) {
                if (failMain)
                    return HttpReply::text(429, "<html><body>Our systems have detected unusual traffic</body></html>");
                const QJsonArray segment{th, q, QJsonValue(), QJsonValue(), 10};
                return HttpReply::json(
                    200, QJsonDocument(QJsonArray{QJsonArray{segment}, QJsonValue(), QStringLiteral("en")}).toJson());
            }
            return HttpReply::json(200, QJsonDocument(QJsonArray{th}).toJson());
        };
        server.route(QStringLiteral("/translate_a/"), answer);
        TestEnv::resetSettings();
        Settings::setHostMain(server.baseUrl());
        Settings::setHostBackup(server.baseUrl());
        Settings::sync();
        env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"QMR_ENGINE", "QMR_CONTENT", "QMR_TEST_KEY", "QMR_OPENAI_KEY", "QMR_OPENAI_BASE"})
            env.remove(QString::fromLatin1(var));
    }

    HttpTestServer server;
    bool failMain = false;
    QProcessEnvironment env;
};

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
    const Output r = runProgram({QStringLiteral("--trtest")}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 14) << r.lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.lines.at(2 * i), defaults.at(i));
        const QRegularExpressionMatch m = kVerdict.match(r.lines.at(2 * i + 1));
        ASSERT_TRUE(m.hasMatch()) << r.lines.at(2 * i + 1).toStdString();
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
    const Output r
        = runProgram({QStringLiteral("--trtest"), QStringLiteral("Hello there"), QStringLiteral("--verify")}, env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 5) << r.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.lines.at(0), QStringLiteral("Hello there"));
    EXPECT_TRUE(kVerdict.match(r.lines.at(1)).hasMatch()) << r.lines.at(1).toStdString();
    EXPECT_TRUE(kThai.match(r.lines.at(1)).hasMatch()) << r.lines.at(1).toStdString();
    EXPECT_TRUE(r.lines.at(2).startsWith(QStringLiteral("verify: "))) << r.lines.at(2).toStdString();
    EXPECT_EQ(r.lines.at(3), QStringLiteral("ใช้ตัวแปลฟรี (Google + คลังสแลง)"));
    // The main endpoint was asked once and then left alone for the rest of the run.
    EXPECT_EQ(server.count(QStringLiteral("/translate_a/single")), 1);
    EXPECT_GE(server.count(QStringLiteral("/translate_a/t")), 1);
}

TEST_F(TrTestRun, EnvironmentChoosesTheEngineAndKeysOnlyForThisRun)
{
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("gemini"));
    const Output none = runProgram({QStringLiteral("--trtest"), QStringLiteral("Go")}, env);
    ASSERT_TRUE(none.finished);
    ASSERT_EQ(none.lines.size(), 4) << none.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(none.lines.at(2), QStringLiteral("○ ยังไม่มี key จะใช้ตัวแปลฟรีไปก่อน"));

    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("openai"));
    env.insert(QStringLiteral("QMR_OPENAI_KEY"), QStringLiteral("sk-test"));
    const Output oa = runProgram({QStringLiteral("--trtest"), QStringLiteral("Go")}, env);
    ASSERT_TRUE(oa.finished);
    ASSERT_EQ(oa.lines.size(), 5) << oa.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(oa.lines.at(2).startsWith(QStringLiteral("verify openai: "))) << oa.lines.at(2).toStdString();
    EXPECT_TRUE(oa.lines.at(3).startsWith(QStringLiteral("● OpenAI พร้อม"))) << oa.lines.at(3).toStdString();
}
