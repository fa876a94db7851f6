// The camera path: a frame handed over by the capture thread, and the subtitle box cut
// out of the newest frame on every live tick, from a still picture and from device
// frames in the pixel formats V4L2 webcams and capture cards deliver (converted only
// here, when a snapshot is asked for).
#include "CameraSource.h"
#include "Settings.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

namespace {

// A 1920 × 1080 device frame in `format`, mid grey.
QVideoFrame deviceFrame(QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(1920, 1080), format));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < frame.planeCount(); ++plane)
            std::memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
        frame.unmap();
    }
    return frame;
}

// One device that opens at once; frames go in through onFrame as the capture thread's do.
class OneDevice : public CameraDevices {
public:
    QList<CameraDevice> devices() const override { return {{QStringLiteral("v"), QStringLiteral("video")}}; }
    QCoro::Task<std::optional<QSize>> open(CameraDevice) override { co_return QSize(1920, 1080); }
    void close() override { }
};

// Every tick meets a new frame (a converted frame keeps its converted pixels).
void snapshotOf(benchmark::State& state, const std::function<CameraFrame()>& nextFrame)
{
    OneDevice devices;
    CameraSource source(&devices);
    source.start();
    for (auto _ : state) {
        state.PauseTiming();
        devices.onFrame(nextFrame());
        state.ResumeTiming();
        benchmark::DoNotOptimize(source.snapshot(Settings::defaultCamBox()));
    }
}

} // namespace

static void BM_SnapshotStill(benchmark::State& state)
{
    QImage still(1920, 1080, QImage::Format_RGB32);
    still.fill(Qt::darkGray);
    snapshotOf(state, [&] { return CameraFrame(still); });
}
BENCHMARK(BM_SnapshotStill)->Unit(benchmark::kMillisecond);

static void BM_SnapshotYUYV(benchmark::State& state)
{
    snapshotOf(state, [] { return CameraFrame(deviceFrame(QVideoFrameFormat::Format_YUYV)); });
}
BENCHMARK(BM_SnapshotYUYV)->Unit(benchmark::kMillisecond);

static void BM_SnapshotI420(benchmark::State& state)
{
    snapshotOf(state, [] { return CameraFrame(deviceFrame(QVideoFrameFormat::Format_YUV420P)); });
}
BENCHMARK(BM_SnapshotI420)->Unit(benchmark::kMillisecond);

// What the capture thread pays per frame: the newest frame swapped in under the lock.
static void BM_DeliverFrame(benchmark::State& state)
{
    OneDevice devices;
    CameraSource source(&devices);
    source.start();
    const CameraFrame frame(deviceFrame(QVideoFrameFormat::Format_YUYV));
    for (auto _ : state)
        devices.onFrame(frame);
}
BENCHMARK(BM_DeliverFrame);

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
