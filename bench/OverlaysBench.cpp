// Every translated line goes through SubtitleWindow::show (font, tint and layout are
// recomputed each time) or, with the subtitle screen open, through its font fit and
// paint. Both run on the main thread next to the live loop, so they must stay far below
// the loop's 0.38 s tick.
#include "Clock.h"
#include "QtWindowSystem.h"
#include "SubtitleScreen.h"
#include "SubtitleWindow.h"
#include "TestScreenSource.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString kLines[] = {
    QStringLiteral("ก้มหน้าไว้แล้วขับไป คืนนี้ตำรวจเต็มเมือง"),
    QStringLiteral("เที่ยงคืนเราบุกธนาคาร รอบนี้ห้ามพลาด ถ้าใครถามก็บอกว่าเรามาส่งของให้ร้านอาหารตรงหัวมุมถนน "
                   "แล้วรีบกลับบ้านก่อนฟ้าสว่าง"),
};

TestScreenSource oneScreen()
{
    TestScreenSource s;
    s.add(QStringLiteral("HDMI-1"), QRectF(0, 0, 1920, 1080));
    return s;
}

} // namespace

// A new line on the overlay: layout, resize and the paint of the text with its shadow.
static void BM_SubtitleWindowShowNewLine(benchmark::State& state)
{
    TestScreenSource screens = oneScreen();
    QtWindowSystem windows;
    SubtitleWindow sub(screens, windows);
    QImage target(1600, 200, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        sub.show(kLines[i % 2] + QString::number(i));
        QPainter p(&target);
        sub.text()->render(&p);
        ++i;
    }
}
BENCHMARK(BM_SubtitleWindowShowNewLine)->Unit(benchmark::kMillisecond);

// A new line on a full-screen subtitle screen: bisection font fit and the paint.
static void BM_SubtitleScreenNewLine(benchmark::State& state)
{
    TestScreenSource screens = oneScreen();
    SubtitleScreen screen(screens, Clock::system());
    screen.resize(1920, 1080);
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        screen.show(kLines[i % 2] + QString::number(i), QStringLiteral("We hit the bank at midnight."), false);
        QPainter p(&target);
        screen.view()->render(&p);
        ++i;
    }
}
BENCHMARK(BM_SubtitleScreenNewLine)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
