// Recognition speed on the bands the live loop reads, side by side with the tesseract
// command-line tool on the same crops; the three ways of detecting the script under
// "auto" (time and what they read); memory per model set; text assembly.
//
// Tesseract's OpenMP threads make every reading several times slower unless the limit
// is in the environment when the library loads, so the benchmark restarts itself with
// OMP_THREAD_LIMIT=1, as the program does. The command-line tool runs with the same
// limit.
#include "OCR.h"
#include "OcrEngine.h"
#include "SubtitlePictures.h"
#include "TextTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

struct Sample {
    const char* name;
    QString lang; // code for OCR
    QString fontLang; // script of the font
    QStringList rows;
    QString hud;
};

const std::vector<Sample>& samples()
{
    static const std::vector<Sample> all{
        {"en", QStringLiteral("en"), QStringLiteral("en"),
            {QStringLiteral("Keep your head down and drive. Cops are everywhere tonight.")}, QStringLiteral("HP 100")},
        {"ja", QStringLiteral("ja"), QStringLiteral("ja"), {QStringLiteral("村の北にある古い水車小屋へ行け")}, {}},
        {"zh", QStringLiteral("zh"), QStringLiteral("zh"), {QStringLiteral("前往北门与队长对话")}, {}},
        {"zh_hant", QStringLiteral("zh"), QStringLiteral("zh-Hant"), {QStringLiteral("前往北門與隊長對話")}, {}},
        {"ko", QStringLiteral("ko"), QStringLiteral("ko"), {QStringLiteral("북쪽 문으로 가세요")}, {}},
    };
    return all;
}

std::map<std::string, QImage>& bands()
{
    static std::map<std::string, QImage> images;
    return images;
}

QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString bandFile(const Sample& s) { return tempDir().filePath(QString::fromLatin1(s.name) + QStringLiteral(".png")); }

QString readText(const QList<Line>& lines) { return TextTools::join(TextTools::rows(TextTools::clean(lines))); }

const char* strategyName(OcrEngine::AutoStrategy s)
{
    switch (s) {
    case OcrEngine::AutoStrategy::Cascade:
        return "cascade";
    case OcrEngine::AutoStrategy::Combined:
        return "combined";
    case OcrEngine::AutoStrategy::EnglishThenCombined:
        return "english-then-combined";
    case OcrEngine::AutoStrategy::ScriptDetection:
        return "script-detection";
    }
    return "?";
}

void BM_Recognize(benchmark::State& state, const Sample* s, bool withCode)
{
    const QImage& img = bands()[s->name];
    const QString lang = withCode ? s->lang : QStringLiteral("auto");
    OCR::recognizeNow(img, lang); // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(OCR::recognizeNow(img, lang));
}

void BM_AutoStrategy(benchmark::State& state, const Sample* s, OcrEngine::AutoStrategy strategy)
{
    const QImage& img = bands()[s->name];
    OcrEngine::readAuto(OcrEngine::prepare(img), strategy); // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(OcrEngine::readAuto(OcrEngine::prepare(img), strategy));
}

// The same band read by the tesseract tool: its start-up and model loading are part of
// every reading, which is why the program keeps warm instances instead.
void BM_TesseractCli(benchmark::State& state, const Sample* s)
{
    const QString models = OcrEngine::modelSet(s->lang);
    // The page segmentation the program uses; the tool binarizes on its own.
    const QString psm = QStringLiteral("6");
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("tesseract"),
            {bandFile(*s), QStringLiteral("-"), QStringLiteral("-l"), models, QStringLiteral("--psm"), psm});
        p.waitForFinished(60000);
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

QList<Line> fiftyPieces()
{
    QList<Line> lines;
    for (int i = 0; i < 50; ++i) {
        const int row = i / 5;
        const int col = i % 5;
        lines.append(
            Line{QStringLiteral("word%1 text").arg(i), QRectF(0.05 + col * 0.18, 0.9 - row * 0.09, 0.15, 0.05), 0.9});
    }
    return lines;
}

void BM_AssembleFiftyPieces(benchmark::State& state)
{
    const QList<Line> lines = fiftyPieces();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TextTools::join(TextTools::subtitleRows(TextTools::rows(TextTools::clean(lines)), 4.66)));
}
BENCHMARK(BM_AssembleFiftyPieces);

void BM_SimilarSubtitle(benchmark::State& state)
{
    const QString a = QStringLiteral("We hit the bank at midnight. No mistakes this time, you hear me?");
    const QString b = QStringLiteral("We hit the bank at midniqht, No mistakes this tirne you hear me?");
    for (auto _ : state)
        benchmark::DoNotOptimize(TextTools::similar(a, b));
}
BENCHMARK(BM_SimilarSubtitle);

void BM_SimilarLongCapped(benchmark::State& state)
{
    const QString a = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(12);
    const QString b = QStringLiteral("the quick brown fax jumps over the lazy dog ").repeated(12);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextTools::similar(a, b));
}
BENCHMARK(BM_SimilarLongCapped);

long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Resident memory each model set adds when its instance is loaded, and its load time.
void reportMemory()
{
    std::printf("Memory per model set (one instance, resident):\n");
    for (const char* set : {"eng", "kor+eng", "jpn+eng", "chi_sim+chi_tra+eng", "osd", OcrEngine::combinedModelSet}) {
        OcrEngine::releaseThreadInstances();
        const long before = rssKiB();
        QElapsedTimer t;
        t.start();
        const bool ok = OcrEngine::warm(QString::fromLatin1(set));
        const qint64 ms = t.elapsed();
        // A first reading allocates the recognizer's working buffers too.
        if (ok && std::string(set) != "osd")
            OcrEngine::read(OcrEngine::prepare(bands()["en"]), QString::fromLatin1(set));
        std::printf("  %-28s %s %6.1f MB  load %lld ms\n", set, ok ? "  " : "!!", (rssKiB() - before) / 1024.0,
            static_cast<long long>(ms));
    }
    OcrEngine::releaseThreadInstances();
}

// What each way of reading returns, so the timings can be weighed against accuracy.
void reportReadings()
{
    std::printf("Readings (expected | read):\n");
    for (const Sample& s : samples()) {
        const QImage& img = bands()[s.name];
        const QString expected = s.rows.join(QLatin1Char(' '));
        auto show = [&](const char* how, const QList<Line>& lines) {
            const QString text = readText(lines);
            std::printf("  %-8s %-18s %s  %s\n", s.name, how, TextTools::similar(text, expected) ? "ok " : "BAD",
                qPrintable(text));
        };
        show("code", OCR::recognizeNow(img, s.lang));
        for (auto strategy : {OcrEngine::AutoStrategy::EnglishThenCombined, OcrEngine::AutoStrategy::Combined,
                 OcrEngine::AutoStrategy::Cascade, OcrEngine::AutoStrategy::ScriptDetection})
            show(strategyName(strategy), OcrEngine::readAuto(OcrEngine::prepare(img), strategy));
    }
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

    for (const Sample& s : samples()) {
        QImage img = SubtitlePictures::band(s.rows, s.fontLang, QSize(1613, 346), s.hud);
        img.save(bandFile(s));
        bands()[s.name] = img;
    }
    if (!qEnvironmentVariableIsSet("BENCH_NO_REPORT")) {
        reportMemory();
        reportReadings();
    }

    for (const Sample& s : samples()) {
        benchmark::RegisterBenchmark((std::string("Recognize/") + s.name).c_str(), BM_Recognize, &s, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Recognize/auto/") + s.name).c_str(), BM_Recognize, &s, false)
            ->Unit(benchmark::kMillisecond);
        for (auto strategy : {OcrEngine::AutoStrategy::EnglishThenCombined, OcrEngine::AutoStrategy::Combined,
                 OcrEngine::AutoStrategy::Cascade, OcrEngine::AutoStrategy::ScriptDetection})
            benchmark::RegisterBenchmark((std::string("AutoStrategy/") + strategyName(strategy) + "/" + s.name).c_str(),
                BM_AutoStrategy, &s, strategy)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("TesseractCli/") + s.name).c_str(), BM_TesseractCli, &s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
