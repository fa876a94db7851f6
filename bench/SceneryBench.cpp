// Subtitles over busy scenery (tests/support/SceneryCorpus.h: every language, white and
// yellow fills, line art, foliage, sparkles, gradients and photos):
//   - how many lines the live loop's assembly gets right per language, without and with
//     the scenery filter, and how far off it is (character error rate);
//   - Chinese read by Tesseract (the way without the converted models) against the
//     Chinese network, and whether "auto" keeps each line in its own script;
//   - the time one reading takes: the Chinese network on a 1920 × 74 strip and on a
//     1613 × 346 band (and its detection step alone), Tesseract's Chinese on the same
//     band, the text mask and the scenery filter per band.
//
//   bench_scenery [--benchmark_filter=...]        (BENCH_NO_REPORT=1 skips the tables)
//
// One recognition thread, as the program runs it: Tesseract's OpenMP limit is set by
// restarting with OMP_THREAD_LIMIT=1, the Chinese network runs on one OpenCV thread.
#include "ChineseOcr.h"
#include "OCR.h"
#include "SceneryCorpus.h"
#include "SceneryFilter.h"
#include "SubtitlePictures.h"
#include "TestEnv.h"
#include "TextMask.h"
#include "TextTools.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

using SubtitlePictures::Scenery;

QString models() { return TestEnv::binDir() + QStringLiteral("/ocr"); }

QString assembled(const QList<Line>& lines, const QImage& picture, bool filtered)
{
    const QList<Line> kept = filtered ? SceneryFilter::apply(lines, picture) : lines;
    const double aspect = double(picture.width()) / picture.height();
    return TextTools::join(TextTools::subtitleRows(TextTools::rows(TextTools::clean(kept)), aspect));
}

// Edits per character of the truth, letters and numbers only, at most 1 per line.
double errorRate(const QString& read, const QString& truth)
{
    const TextTools::Chars t = TextTools::normalize(truth);
    return std::min(1.0, double(TextTools::distance(TextTools::normalize(read), t)) / double(t.size()));
}

struct Tally {
    int lines = 0;
    int rightBefore = 0; // read as the same line (TextTools::similar) without the filter
    int rightAfter = 0;
    int exactAfter = 0;
    double errorBefore = 0;
    double errorAfter = 0;
    void add(const QString& truth, const QString& before, const QString& after)
    {
        ++lines;
        rightBefore += TextTools::similar(before, truth);
        rightAfter += TextTools::similar(after, truth);
        exactAfter += after == truth;
        errorBefore += errorRate(before, truth);
        errorAfter += errorRate(after, truth);
    }
    void print(const QString& name) const
    {
        std::printf("  %-24s %4d   %3d → %3d (%3.0f %% → %3.0f %%)   %5.3f → %5.3f   %3d\n", qPrintable(name), lines,
            rightBefore, rightAfter, 100.0 * rightBefore / lines, 100.0 * rightAfter / lines, errorBefore / lines,
            errorAfter / lines, exactAfter);
    }
};

void reportCorpus()
{
    std::map<QString, Tally> byGroup;
    std::map<QString, Tally> tesseractChinese;
    std::map<QString, Tally> byScenery;
    // "auto" on Chinese: lines that came back in their own script.
    int autoLines = 0, autoKeptNetwork = 0, autoKeptTesseract = 0;
    for (const SceneryCorpus::Truth& t : SceneryCorpus::truths()) {
        const QString group = SceneryCorpus::group(t);
        const bool chinese = t.lang == QLatin1String("zh");
        for (Scenery scenery : SceneryCorpus::busySceneries()) {
            for (const QColor& fill : SceneryCorpus::fills()) {
                const QImage strip = SubtitlePictures::strip(t.text, t.font, scenery, fill);
                const QList<Line> lines = OCR::recognizeNow(strip, t.lang, models());
                const QString before = assembled(lines, strip, false);
                const QString after = assembled(lines, strip, true);
                byGroup[group].add(t.text, before, after);
                byScenery[QString::fromLatin1(SubtitlePictures::sceneryName(scenery))].add(t.text, before, after);
                if (!chinese)
                    continue;
                const QList<Line> tess = OCR::recognizeNow(strip, t.lang);
                tesseractChinese[group].add(t.text, assembled(tess, strip, false), assembled(tess, strip, true));
                const bool traditional = t.font == QLatin1String("zh-Hant");
                auto keeps = [&](const QList<Line>& read) {
                    const QString text = assembled(read, strip, true);
                    return !text.isEmpty() && ChineseOcr::isTraditional(text) == traditional;
                };
                ++autoLines;
                autoKeptNetwork += keeps(OCR::recognizeNow(strip, QStringLiteral("auto"), models()));
                autoKeptTesseract += keeps(OCR::recognizeNow(strip, QStringLiteral("auto")));
            }
        }
    }
    const char* header = "  %-24s lines  read right, without → with the filter   error rate   exact\n";
    std::printf("Busy-background corpus, strips 1920 x 74, read with the language's code:\n");
    std::printf(header, "language");
    for (const auto& [group, tally] : byGroup)
        tally.print(group);
    std::printf("By scenery (every language):\n");
    std::printf(header, "scenery");
    for (const auto& [name, tally] : byScenery)
        tally.print(name);
    std::printf("Chinese read by Tesseract (without the converted models):\n");
    std::printf(header, "script");
    for (const auto& [group, tally] : tesseractChinese)
        tally.print(group);
    std::printf("\"auto\" on the Chinese lines, in their own script: %d of %d with the Chinese network, %d of %d "
                "with Tesseract alone\n\n",
        autoKeptNetwork, autoLines, autoKeptTesseract, autoLines);
}

const QImage& chineseStrip()
{
    static const QImage img
        = SubtitlePictures::strip(QStringLiteral("你们接着善后，我去找队长"), QStringLiteral("zh"), Scenery::Foliage);
    return img;
}

const QImage& chineseBand()
{
    static const QImage img
        = SubtitlePictures::band({QStringLiteral("你们接着善后，我去找队长")}, QStringLiteral("zh"));
    return img;
}

void BM_ChineseNetwork(benchmark::State& state, const QImage* picture)
{
    ChineseOcr::read(*picture, models()); // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(ChineseOcr::read(*picture, models()));
}

void BM_ChineseDetection(benchmark::State& state, const QImage* picture)
{
    ChineseOcr::detectLines(*picture, models()); // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(ChineseOcr::detectLines(*picture, models()));
}

void BM_TesseractChinese(benchmark::State& state, const QImage* picture)
{
    OCR::recognizeNow(*picture, QStringLiteral("zh")); // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(OCR::recognizeNow(*picture, QStringLiteral("zh")));
}

void BM_TextMask(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextMask::of(chineseBand()));
}

void BM_SceneryFilter(benchmark::State& state)
{
    const QList<Line> lines = OCR::recognizeNow(chineseBand(), QStringLiteral("zh"), models());
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneryFilter::apply(lines, chineseBand()));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        ::execv("/proc/self/exe", argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!ChineseOcr::warm(models())) {
        std::fprintf(stderr, "bench_scenery: no converted Chinese models in %s (scripts/build makes them)\n",
            qPrintable(models()));
        return 1;
    }
    if (!qEnvironmentVariableIsSet("BENCH_NO_REPORT"))
        reportCorpus();

    benchmark::RegisterBenchmark("ChineseNetwork/strip_1920x74", BM_ChineseNetwork, &chineseStrip())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ChineseNetwork/band_1613x346", BM_ChineseNetwork, &chineseBand())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ChineseDetection/strip_1920x74", BM_ChineseDetection, &chineseStrip())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ChineseDetection/band_1613x346", BM_ChineseDetection, &chineseBand())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TesseractChinese/band_1613x346", BM_TesseractChinese, &chineseBand())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TextMask/band_1613x346", BM_TextMask)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SceneryFilter/band_1613x346", BM_SceneryFilter)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
