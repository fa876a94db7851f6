// The free engine runs the core script twice per line (before and after the web requests)
// and once more per AI answer; it must stay small next to a network round trip.
#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>

#include <benchmark/benchmark.h>

namespace {

// Times loading the script, then calls to prepare, finish and checkGemini in an engine that is
// already set up. The engine is built on first use with the script evaluated in it, and call()
// reuses it from then on, so loading is paid once and not per call. BM_LoadScript bypasses it with
// engines of its own.
QJSEngine* engine()
{
    static QJSEngine* e = [] {
        auto* js = new QJSEngine;
        QFile f(QStringLiteral(SABREVANE_SCRIPT));
        if (f.open(QIODevice::ReadOnly))
            js->evaluate(QString::fromUtf8(f.readAll()), QStringLiteral("translate-core.js"));
        return js;
    }();
    return e;
}

QString call(const char* fn, const QJSValueList& args)
{
    // The function is looked up by name on each call, so the timings include that lookup and
    // turning the result into a QString.
    return engine()->globalObject().property(QString::fromLatin1(fn)).call(args).toString();
}

} // namespace

static void BM_LoadScript(benchmark::State& state)
{
    QFile f(QStringLiteral(SABREVANE_SCRIPT));
    f.open(QIODevice::ReadOnly);
    const QString source = QString::fromUtf8(f.readAll());
    for (auto _ : state) {
        // A new engine per pass starts without state from earlier evaluations; its setup and
        // teardown are timed, the file read above is not.
        QJSEngine js;
        benchmark::DoNotOptimize(js.evaluate(source));
    }
}
BENCHMARK(BM_LoadScript)->Unit(benchmark::kMillisecond);

static void BM_PrepareAndFinishTypicalLine(benchmark::State& state)
{
    const QString line = QStringLiteral("Geralt, those crackheads in Novigrad stole my sword, damn it!");
    for (auto _ : state) {
        benchmark::DoNotOptimize(call("prepare", {line, QStringLiteral("game")}));
        // These arguments are fixed, not taken from prepare's result: the calls are timed as a
        // pair but not chained.
        benchmark::DoNotOptimize(call("finish",
            {QStringLiteral("ขโมยดาบของฉันใน {0}"),
                QStringLiteral("{\"lead\":\"Geralt พวกติดยาพวกนั้น\",\"slots\":[\"Novigrad\"],\"tail\":\" ให้ตายสิ! \"}"),
                QStringLiteral("game")}));
    }
}
BENCHMARK(BM_PrepareAndFinishTypicalLine)->Unit(benchmark::kMicrosecond);

static void BM_PrepareLongLine(benchmark::State& state)
{
    // 60 characters times 25 is exactly 1500, so left(1500) below drops nothing.
    const QString line = QStringLiteral("Captain Price told Ciri that those noobs were camping, lol. ").repeated(25);
    for (auto _ : state)
        benchmark::DoNotOptimize(call("prepare", {line.left(1500), QStringLiteral("game")}));
}
BENCHMARK(BM_PrepareLongLine)->Unit(benchmark::kMicrosecond);

static void BM_CheckGemini(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(call("checkGemini",
            {QStringLiteral("Thai: \"คิดว่าจะไปไหนกัน?\"\n\nหมายเหตุ: ภาษาพูด"),
                QStringLiteral("Where do you think you're going?")}));
}
BENCHMARK(BM_CheckGemini)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since a QJSEngine needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
