// The live loop reads a handful of settings on every tick; they must stay cheap.
#include "Settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_ReadLiveSettings(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(Settings::lang());
        benchmark::DoNotOptimize(Settings::band());
        benchmark::DoNotOptimize(Settings::source());
        benchmark::DoNotOptimize(Settings::quickPreview());
        benchmark::DoNotOptimize(Settings::engine());
    }
}
BENCHMARK(BM_ReadLiveSettings);

int main(int argc, char** argv)
{
    // Never touch the user's settings file.
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    Settings::setBand(QRectF(0, 0, 1920, 345.6));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
