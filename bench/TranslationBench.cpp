// The per-line work of the free engine outside the network wait: building the query,
// reading the reply, cutting long lines and calling into the translation script.
#include "FreeEngine.h"
#include "ScriptHost.h"
#include "TranslationText.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures four steps on fixed input: percent-encoding, reply parsing, cutting and a script call.
// For the last one main writes a one-function script to a temporary directory and leaves its path
// in g_scriptPath, which must be set before BM_ScriptCall runs.
const QString kLine
    = QStringLiteral("Keep your head down and drive. Cops are everywhere tonight, & I mean everywhere!");

QString g_scriptPath;

} // namespace

static void BM_PercentEncodeLine(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FreeEngine::percentEncode(kLine));
}
BENCHMARK(BM_PercentEncodeLine);

static void BM_ParseMainReply(benchmark::State& state)
{
    const QByteArray body = QByteArrayLiteral(
        R"([[["ก้มหัวลงแล้วขับไป ","Keep your head down and drive. ",null,null,10],["ตำรวจอยู่ทุกที่คืนนี้","Cops are everywhere tonight.",null,null,10]],null,"en",null,null,null,1,[],[["en"],null,[1],["en"]]])");
    for (auto _ : state) {
        // Decoding the JSON inside the loop makes the figure cover raw bytes to result, not
        // parseMain alone.
        const QJsonDocument json = QJsonDocument::fromJson(body);
        benchmark::DoNotOptimize(FreeEngine::parseMain(json));
    }
}
BENCHMARK(BM_ParseMainReply);

static void BM_CutLongLine(benchmark::State& state)
{
    // At 2000 characters against a limit of 1500, the input is over the limit on each pass.
    const QString line = QString(2000, QLatin1Char('a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(TranslationText::firstCharacters(line, 1500));
}
BENCHMARK(BM_CutLongLine);

static void BM_ScriptCall(benchmark::State& state)
{
    // Built outside the loop, so its construction is not timed.
    ScriptHost host({g_scriptPath});
    for (auto _ : state)
        benchmark::DoNotOptimize(host.call(QStringLiteral("wordCount"), {kLine}));
}
BENCHMARK(BM_ScriptCall);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_scriptPath = dir.filePath(QStringLiteral("translate-core.js"));
    QFile f(g_scriptPath);
    // Splitting on white space and dropping empty pieces gives "14" for kLine, the lone & counting
    // as a word.
    if (f.open(QIODevice::WriteOnly))
        f.write(
            "function wordCount(l) { return String(l.split(/\\s+/).filter(function (w) { return w; }).length); }\n");
    // Closing flushes the buffered text, so a ScriptHost opening the path later finds the whole
    // function.
    f.close();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
