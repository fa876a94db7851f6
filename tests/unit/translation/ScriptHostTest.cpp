// The script host and the free engine's script path, with small scripts written by each
// test: the real translation core script is tested on its own.
#include "ScriptHost.h"
#include "CapturingLogSink.h"
#include "Coro.h"
#include "SpecialFiles.h"
#include "TranslationFixture.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace {

QCoro::Task<std::optional<QString>> machine(Translator& t, QString text)
{
    co_return co_await t.freeEngine().machine(std::move(text), t.content());
}

// Splits at " / ", keeps a names object, and shows in its result what it was given.
const char* const kSplitter = R"JS(
function prepare(line, content) {
    if (line === "no parts") return JSON.stringify({ names: [] });
    if (line === "not json") return "parts: a, b";
    if (line === "numbers") return JSON.stringify({ parts: ["a", 2] });
    if (line === "string names") return JSON.stringify({ parts: ["a"], names: "Elias" });
    if (line === "empty") return JSON.stringify({ parts: [] });
    return JSON.stringify({ parts: line.split(" / "), names: { N1: "Elias", content: content } });
}
function finish(joined, names, content) {
    if (joined.indexOf("silent") >= 0) return undefined;
    return "<" + joined + ">" + names + "|" + content;
}
)JS";

} // namespace

TEST(ScriptHost, MachineSendsEveryPieceAndHandsTheMergeToFinish)
{
    TranslationFixture f(QString::fromUtf8(kSplitter));
    // A piece that neither endpoint translates (the backup answers an empty text) stays
    // as it was.
    const auto refuse = [](const HttpRequest& r) {
        const QString q = r.query.queryItemValue("q", QUrl::FullyDecoded);
        const bool main = r.path.endsWith(QLatin1String("single"));
        if (q == QLatin1String("Mr Vane") || q == QLatin1String("Nobody"))
            return main ? HttpReply::text(503, "busy", "text/plain")
                        : HttpReply::json(200, Wire::backupReply(QString()));
        return HttpReply::json(200,
            main ? Wire::mainReply({TranslationFixture::echo(q)}) : Wire::backupReply(TranslationFixture::echo(q)));
    };
    f.server.route(QStringLiteral("/translate_a/single"), refuse);
    f.server.route(QStringLiteral("/translate_a/t"), refuse);
    Settings::setContent(QStringLiteral("anime"));

    EXPECT_EQ(runCoro(machine(*f.translator, QStringLiteral("Run, now / Mr Vane"))).value(),
        QStringLiteral("<แปล(Run, now) Mr Vane>{\"N1\":\"Elias\",\"content\":\"anime\"}|anime"));

    const struct {
        const char* line;
        std::optional<QString> want;
    } cases[] = {
        // Without usable parts the whole line goes to the web once.
        {"no parts", TranslationFixture::echo("no parts")},
        {"not json", TranslationFixture::echo("not json")},
        {"numbers", TranslationFixture::echo("numbers")},
        // Names that are neither an array nor an object travel as an empty array.
        {"string names", QStringLiteral("<แปล(a)>[]|anime")},
        {"empty", QStringLiteral("<>[]|anime")},
        // Without a result from finish the merged pieces are the translation.
        {"silent / x", QStringLiteral("แปล(silent) แปล(x)")},
        // No piece translated at all is a failed translation, not the English line.
        {"Mr Vane / Nobody", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runCoro(machine(*f.translator, QString::fromUtf8(c.line))).value(), c.want);
    }
}

TEST(ScriptHost, PiecesOfALineAreInFlightTogether)
{
    TranslationFixture f(QString::fromUtf8(kSplitter), 4000);
    QElapsedTimer since;
    since.start();
    QList<qint64> arrivals;
    QObject::connect(&f.server, &HttpTestServer::requestReceived, &f.server,
        [&](const HttpRequest&) { arrivals << since.elapsed(); });
    f.server.route(QStringLiteral("/translate_a/single"), [](const HttpRequest& r) {
        HttpReply reply = HttpReply::json(200, Wire::mainReply({r.query.queryItemValue("q", QUrl::FullyDecoded)}));
        reply.delayMs = 700;
        return reply;
    });

    const auto th = runCoro(machine(*f.translator, QStringLiteral("a / b / c / d")));
    EXPECT_EQ(th.value(), QStringLiteral("<a b c d>{\"N1\":\"Elias\",\"content\":\"game\"}|game"));
    ASSERT_EQ(arrivals.size(), 4);
    // One after another they would arrive at least 700 ms apart.
    EXPECT_LT(arrivals.last() - arrivals.first(), 500);
}

TEST(ScriptHost, ALineIsNeverMoreThanEightRequests)
{
    TranslationFixture f(QString::fromUtf8(kSplitter));
    QStringList pieces;
    for (int i = 0; i < 300; ++i)
        pieces << QStringLiteral("p%1").arg(i);

    const auto th = runCoro(machine(*f.translator, pieces.join(QStringLiteral(" / "))));
    // The pieces past the eighth travel inside it, in order.
    QStringList expected = pieces.mid(0, 7);
    expected << pieces.mid(7).join(QLatin1Char(' '));
    QStringList merged;
    for (const QString& piece : std::as_const(expected))
        merged << TranslationFixture::echo(piece);
    QStringList sent;
    for (const HttpRequest& r : f.mainRequests())
        sent << r.query.queryItemValue("q", QUrl::FullyDecoded);
    sent.sort();
    expected.sort();
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(th.value(),
        QStringLiteral("<") + merged.join(QLatin1Char(' '))
            + QStringLiteral(">{\"N1\":\"Elias\",\"content\":\"game\"}|game"));

    // Eight pieces or fewer go as they are.
    f.server.clearRequests();
    runCoro(machine(*f.translator, pieces.mid(0, 8).join(QStringLiteral(" / "))));
    EXPECT_EQ(f.mainRequests().size(), 8);
}

TEST(ScriptHost, WithoutTheScriptTheFreeEngineStillTranslates)
{
    TranslationFixture f; // no script file
    EXPECT_EQ(f.translator->wordCount(QStringLiteral("two  words ")), 2);
    EXPECT_EQ(f.translator->wordCount(QStringLiteral("tab\tseparated")), 1);
    EXPECT_EQ(runCoro(machine(*f.translator, QStringLiteral("Hello there"))).value(),
        TranslationFixture::echo("Hello there"));
    EXPECT_EQ(f.server.requests().size(), 1);
    EXPECT_EQ(f.translator->call(QStringLiteral("sysPrompt"), {QStringLiteral("game")}), std::nullopt);
    EXPECT_TRUE(f.translator->script().tried());
}

TEST(ScriptHost, WordCountTakesOnlyAPlainIntegerFromTheScript)
{
    TranslationFixture f(QStringLiteral("function wordCount(l) { return l.split('|')[1]; }"));
    const struct {
        const char* line;
        int want;
    } cases[] = {
        {"one two three|12", 12}, {"one two three|+5", 5}, {"one two three|-4", -4}, {"one two three|12abc", 3},
        {"one two three| 12", 4}, // the fallback sees four pieces
        {"one two three|", 3}, {"one two three|99999999999999999999", 3}, {"one two", 2}, // undefined
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(f.translator->wordCount(QString::fromUtf8(c.line)), c.want);
    }
}

TEST(ScriptHost, ExceptionsAreLoggedAndGiveNothing)
{
    TranslationFixture f(QStringLiteral(R"JS(
function prepare(line) { throw new Error("boom " + line); }
function finish() { throw "plain text"; }
function wordCount() { throw undefined; }
function sysPrompt() { return null; }
function geminiUserPrompt() { return undefined; }
var checkGemini = 42;
)JS"));
    ScriptHost& js = f.translator->script();
    EXPECT_EQ(js.call(QStringLiteral("prepare"), {QStringLiteral("x")}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("finish"), {}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("wordCount"), {QStringLiteral("a b")}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("geminiUserPrompt"), {}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("missing"), {}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("checkGemini"), {}), std::nullopt);
    EXPECT_EQ(js.call(QStringLiteral("sysPrompt"), {}), QStringLiteral("null"));
    const QStringList lines = f.log.lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("translate-core.js: Error: boom x"));
    EXPECT_EQ(lines.at(1), QStringLiteral("translate-core.js: plain text"));
    EXPECT_EQ(lines.at(2), QStringLiteral("translate-core.js: ?"));
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("translate-core.js: TypeError"))) << lines.at(3).toStdString();

    // A line still translates: the web takes the whole line, words are counted by spaces.
    EXPECT_EQ(
        runCoro(machine(*f.translator, QStringLiteral("Hi there"))).value(), TranslationFixture::echo("Hi there"));
    EXPECT_EQ(f.translator->wordCount(QStringLiteral("a b c")), 3);

    // A throw while the file loads is logged once; what was defined before it stays.
    TranslationFixture g(QStringLiteral("function wordCount() { return '5'; }\nthrow 'bad start';\n"));
    EXPECT_EQ(g.translator->wordCount(QStringLiteral("a b")), 5);
    EXPECT_EQ(g.log.lines(), QStringList{QStringLiteral("translate-core.js: bad start")});
}

TEST(ScriptHost, ARunawayScriptIsInterruptedAndTheHostGoesOn)
{
    TranslationFixture f(QStringLiteral(R"JS(
function prepare(line) { while (true) { try { for (;;) {} } catch (e) {} } }
function wordCount(line) { return "7"; }
)JS"),
        800, 300);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(
        runCoro(machine(*f.translator, QStringLiteral("Hi there"))).value(), TranslationFixture::echo("Hi there"));
    EXPECT_LT(t.elapsed(), 5000);
    ASSERT_EQ(f.log.lines().size(), 1);
    EXPECT_TRUE(f.log.lines().first().startsWith(QStringLiteral("translate-core.js: ")))
        << f.log.lines().first().toStdString();
    // The engine is usable again after the interrupt.
    EXPECT_EQ(f.translator->wordCount(QStringLiteral("a b")), 7);

    // A script that never finishes loading is cut off too.
    TranslationFixture g(QStringLiteral("function wordCount() { return '9'; }\nfor (;;) {}\n"), 800, 300);
    EXPECT_EQ(g.translator->wordCount(QStringLiteral("a b")), 9);
    EXPECT_EQ(g.log.lines().size(), 1);
}

TEST(ScriptHost, EveryRunawayCallIsInterruptedHoweverManyCameBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("translate-core.js"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("function prepare(line) { for (;;) {} }\nfunction wordCount(line) { return '3'; }\n");
    file.close();

    // The host lives on a thread of its own, as on the translator's: a call the watchdog
    // misses would never return, and the test interrupts it itself to go on.
    CapturingLogSink log;
    std::atomic<QJSEngine*> engine{nullptr};
    QList<std::optional<QString>> prepared;
    std::optional<QString> counted;
    const bool inTime = finishesWithin(
        std::chrono::seconds(10),
        [&] {
            ScriptHost host({path}, 150, log);
            engine = host.js();
            for (int i = 0; i < 4; ++i)
                prepared.append(host.call(QStringLiteral("prepare"), {QStringLiteral("line %1").arg(i)}));
            counted = host.call(QStringLiteral("wordCount"), {QStringLiteral("a b c")});
            engine = nullptr;
        },
        [&] {
            if (QJSEngine* e = engine.load())
                e->setInterrupted(true);
        });
    EXPECT_TRUE(inTime) << "a runaway call after the first was not interrupted";
    EXPECT_EQ(prepared, (QList<std::optional<QString>>(4, std::nullopt)));
    EXPECT_EQ(counted, QStringLiteral("3"));
    EXPECT_EQ(log.lines(), QStringList(4, QStringLiteral("translate-core.js: prepare interrupted after 150 ms")));
}
