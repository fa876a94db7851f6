// "sabrevane --trtest" as a user runs it with an AI engine: the keys come from the
// environment, Gemini's host from the settings and OpenAI's base from QMR_OPENAI_BASE,
// all pointed at a loopback server that answers like the real services.
#include "AITestSupport.h"
#include "AIWireBodies.h"
#include "HttpTestServer.h"
#include "Settings.h"
#include "TestEnv.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace aitest;

namespace {

const QString kLine = QStringLiteral("We hit the bank at midnight. No mistakes this time.");
const QString kThai = QStringLiteral("เราจะปล้นธนาคารตอนเที่ยงคืน ครั้งนี้ห้ามพลาด");
// Closes the output of both the Gemini and the OpenAI run. It names gpt-6-nano, which the model
// list served in the OpenAI test does not hold, so the ranking is not read back from the server's
// list.
const QString kRank = QStringLiteral("openai rank: gpt-5.4-mini,gpt-6-nano,gpt-4o-mini");

// A run that is cut off at the time limit returns this with its defaults: finished is false and
// there are no lines, so the ASSERT_TRUE in the test stops before any line is indexed.
struct Output {
    // True only for exit code 0; ending by itself is not enough.
    bool finished = false;
    QStringList lines;
    QString all; // standard output and error together
};

// Runs the program while this thread's event loop keeps serving the loopback server.
Output runProgram(const QStringList& args, const QProcessEnvironment& env)
{
    // Declared before the process, so it is destroyed after it: the working directory still exists
    // while the program runs and is removed on return.
    QTemporaryDir cwd;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    // The loopback server answers from this thread. A blocking waitForFinished() here would leave
    // the program waiting for replies that nobody sends, so the wait has to be an event loop.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(TestEnv::binDir() + QStringLiteral("/sabrevane"), args);
    loop.exec();
    Output r;
    // The loop ends on the finished signal or on the 60-second timer, and only the process state
    // tells which. After kill() the second wait lets the process end before its QProcess is
    // destroyed.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "sabrevane did not finish";
        return r;
    }
    r.finished = p.exitCode() == 0;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Joined so that the key checks at the end of each test cover both streams, while the line
    // checks see standard output alone.
    r.all = out + QString::fromUtf8(p.readAllStandardError());
    r.lines = out.split(QLatin1Char('\n'));
    // Output ending in a newline splits into one empty string too many: "a\nb\n" gives "a", "b"
    // and "". Only that one is dropped, so an extra blank line would still upset the expected
    // count of five.
    if (!r.lines.isEmpty() && r.lines.last().isEmpty())
        r.lines.removeLast();
    return r;
}

// Each test gets a new fixture, and so its own server with no requests recorded yet. SetUp
// prepares settings and environment; a test then adds its routes and variables, and only after
// that starts the program.
class AITrTestRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The free endpoints answer too, so a fallback would show as "ฟรี".
        server.route(
            QStringLiteral("/translate_a/"), [](const HttpRequest&) { return HttpReply::json(200, R"(["ฟรี"])"); });
        // Comes first, since a reset after the setters would undo the loopback hosts.
        TestEnv::resetSettings();
        Settings::setHostMain(server.baseUrl());
        Settings::setHostBackup(server.baseUrl());
        Settings::setHostGemini(server.baseUrl());
        // Only the test variable may lead the OpenAI engine in this run.
        Settings::setBaseOpenAI(QStringLiteral("http://127.0.0.1:9/v1"));
        // The program is a separate process, so the values must have left this one before it
        // starts.
        Settings::sync();
        env = QProcessEnvironment::systemEnvironment();
        // Variables exported in the developer's own shell would otherwise choose the engine or
        // supply a real key. Each test puts back just the ones it needs.
        for (const char* var : {"QMR_ENGINE", "QMR_CONTENT", "QMR_TEST_KEY", "QMR_OPENAI_KEY", "QMR_OPENAI_BASE"})
            env.remove(QString::fromLatin1(var));
    }

    // The hosts saved above name a server that goes away with this fixture, so they must not reach
    // the next test.
    void TearDown() override { TestEnv::resetSettings(); }

    HttpTestServer server;
    QProcessEnvironment env;
};

TEST_F(AITrTestRun, GeminiTranslatesAndVerifiesTheTestKey)
{
    // The more specific route last: it is tried first.
    server.route(QStringLiteral("/v1beta/models"),
        [](const HttpRequest&) { return HttpReply::json(200, wire::geminiModelList); });
    server.route(QStringLiteral("/v1beta/models/"),
        [](const HttpRequest&) { return HttpReply::json(200, wire::geminiText(kThai)); });
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("gemini"));
    env.insert(QStringLiteral("QMR_TEST_KEY"), geminiKey);
    const Output r = runProgram({QStringLiteral("--trtest"), kLine, QStringLiteral("--verify")}, env);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.lines.size(), 5) << r.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.lines.at(0), kLine);
    // The time varies and is matched by shape, one digit after the point, as in "[Gemini, 0.4s]".
    // kThai can go into the pattern unescaped because it holds only Thai letters and a space.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^  → ") + kThai + QStringLiteral("   \\[Gemini, \\d+\\.\\ds\\]$"))
                    .match(r.lines.at(1))
                    .hasMatch())
        << r.lines.at(1).toStdString();
    EXPECT_EQ(r.lines.at(2), QStringLiteral("verify: 200"));
    EXPECT_EQ(r.lines.at(3), QStringLiteral("● Gemini พร้อม (3/3 รุ่นว่าง) · แปลล่าสุดด้วย Gemini"));
    EXPECT_EQ(r.lines.at(4), kRank);

    // Being fatal, this also keeps the loop below from passing merely because no request arrived.
    ASSERT_EQ(server.count(QStringLiteral("/v1beta/models")), 2);
    for (const HttpRequest& req : server.requests()) {
        if (!req.path.startsWith(QLatin1String("/v1beta/")))
            continue;
        EXPECT_EQ(req.header("x-goog-api-key"), geminiKey.toUtf8());
        EXPECT_FALSE(keyOutsideHeader(req, geminiKey, "x-goog-api-key"));
    }
    EXPECT_FALSE(r.all.contains(geminiKey));
}

TEST_F(AITrTestRun, OpenAITranslatesAndVerifiesTheKeyAtTheTestBase)
{
    // Of these four models the run must settle on gpt-5.4-mini, the first name in kRank, though
    // gpt-5.4 is listed before it.
    server.route(QStringLiteral("/v1/models"), [](const HttpRequest&) {
        return HttpReply::json(200, wire::openaiModels({"gpt-5.4", "gpt-5.4-mini", "gpt-5.4-nano", "gpt-4o-mini"}));
    });
    server.route(QStringLiteral("/v1/chat/completions"), [](const HttpRequest& req) {
        // The reply repeats the model that was asked for, so the name in the output agrees with
        // the one in the request. A body with "Translate: hello" gets a one-word answer; other
        // requests get the line expected in the output.
        const QString model = bodyOf(req)[QStringLiteral("model")].toString();
        const bool hello = req.body.contains("Translate: hello");
        return HttpReply::json(200, wire::openaiChat(model, hello ? QStringLiteral("สวัสดี") : kThai));
    });
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("openai"));
    env.insert(QStringLiteral("QMR_OPENAI_KEY"), openaiKey);
    // Ends in "/v1" so that requests land on the routes above. The saved base points at port 9
    // instead, so a good translation shows that the variable wins.
    env.insert(QStringLiteral("QMR_OPENAI_BASE"), server.baseUrl() + QStringLiteral("/v1"));
    // No "--verify": the OpenAI check is printed whenever its key variable is set.
    const Output r = runProgram({QStringLiteral("--trtest"), kLine}, env);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.lines.size(), 5) << r.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.lines.at(0), kLine);
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^  → ") + kThai + QStringLiteral("   \\[OpenAI · gpt-5.4-mini, \\d+\\.\\ds\\]$"))
                    .match(r.lines.at(1))
                    .hasMatch())
        << r.lines.at(1).toStdString();
    EXPECT_EQ(r.lines.at(2), QStringLiteral("verify openai: ok"));
    EXPECT_EQ(r.lines.at(3), QStringLiteral("● OpenAI พร้อม · รุ่น gpt-5.4-mini · แปลล่าสุดด้วย OpenAI · gpt-5.4-mini"));
    EXPECT_EQ(r.lines.at(4), kRank);

    for (const HttpRequest& req : server.requests()) {
        if (!req.path.startsWith(QLatin1String("/v1/")))
            continue;
        EXPECT_EQ(req.header("authorization"), "Bearer " + openaiKey.toUtf8());
        EXPECT_FALSE(keyOutsideHeader(req, openaiKey, "authorization"));
    }
    EXPECT_GE(server.count(QStringLiteral("/v1/chat/completions")), 2);
    EXPECT_FALSE(r.all.contains(openaiKey));
}

TEST_F(AITrTestRun, RefusedKeysAreReportedAndTheFreeEngineAnswers)
{
    // Routes match by prefix, so this one refuses the model list and the requests below
    // "/v1beta/models/" alike.
    server.route(QStringLiteral("/v1beta/models"),
        [](const HttpRequest&) { return HttpReply::json(400, wire::geminiKeyInvalid); });
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("gemini"));
    env.insert(QStringLiteral("QMR_TEST_KEY"), geminiKey);
    const Output gem = runProgram({QStringLiteral("--trtest"), kLine, QStringLiteral("--verify")}, env);
    ASSERT_TRUE(gem.finished);
    ASSERT_EQ(gem.lines.size(), 5) << gem.lines.join(QLatin1Char('\n')).toStdString();
    // The first "ฟรี" is the free endpoint's reply, the second belongs to the engine's label. The
    // elapsed time follows, hence a comparison of the beginning only.
    EXPECT_TRUE(gem.lines.at(1).startsWith(QStringLiteral("  → ฟรี   [ฟรี · Google + คลังสแลง, ")))
        << gem.lines.at(1).toStdString();
    EXPECT_EQ(gem.lines.at(2), QStringLiteral("verify: 400"));
    EXPECT_EQ(gem.lines.at(3), QStringLiteral("✕ key นี้ใช้ไม่ได้ (Google ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี"));

    // Does not catch Gemini's paths: "/v1beta/" does not begin with "/v1/".
    server.route(
        QStringLiteral("/v1/"), [](const HttpRequest&) { return HttpReply::json(401, wire::openaiInvalidKey); });
    // insert() replaces the earlier "gemini". QMR_TEST_KEY stays set for this second run, and the
    // check line is still expected to be OpenAI's.
    env.insert(QStringLiteral("QMR_ENGINE"), QStringLiteral("openai"));
    env.insert(QStringLiteral("QMR_OPENAI_KEY"), openaiKey);
    env.insert(QStringLiteral("QMR_OPENAI_BASE"), server.baseUrl() + QStringLiteral("/v1"));
    const Output oa = runProgram({QStringLiteral("--trtest"), kLine}, env);
    ASSERT_TRUE(oa.finished);
    ASSERT_EQ(oa.lines.size(), 5) << oa.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(oa.lines.at(1).startsWith(QStringLiteral("  → ฟรี   [ฟรี · Google + คลังสแลง, ")))
        << oa.lines.at(1).toStdString();
    EXPECT_EQ(oa.lines.at(2), QStringLiteral("verify openai: bad"));
    EXPECT_EQ(oa.lines.at(3), QStringLiteral("✕ key นี้ใช้ไม่ได้ (OpenAI ปฏิเสธ) ตรวจ key แล้วบันทึกใหม่ ระหว่างนี้ใช้ตัวแปลฟรี"));
    EXPECT_FALSE(gem.all.contains(geminiKey) || oa.all.contains(openaiKey));
}

} // namespace
