// One capture of the subtitle band per live tick: the composed read that leaves our
// windows out, beside the plain root-window read it replaces. Needs an X display (run it
// through tests/x11/with-x11).
#include "X11Capture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>

namespace {

// The 1613×346 band of a 1920×1080 screen, as the live loop reads it.
const QRect band(153, 700, 1613, 346);
// 346 pixels are enlarged towards 360.
const QSize enlarged(static_cast<int>(1613 * 360.0 / 346), 360);

std::unique_ptr<X11Capture> g_capture;

// Another client's windows: a desktop-sized one under everything and `count` small
// overlapping ones, some over the band.
struct Clutter {
    xcb_connection_t* conn = nullptr;
    explicit Clutter(int count)
    {
        conn = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        auto make = [&](int x, int y, int w, int h, uint32_t pixel) {
            const xcb_window_t win = xcb_generate_id(conn);
            const uint32_t values[] = {pixel, 1};
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<int16_t>(x),
                static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                values);
            xcb_map_window(conn, win);
        };
        make(0, 0, 1920, 1080, 0x203040);
        for (int i = 0; i < count; ++i)
            make((i * 97) % 1700, (i * 53) % 1000, 120 + (i % 5) * 40, 60 + (i % 3) * 30, 0x10101u * (i % 200));
        xcb_flush(conn);
        xcb_aux_sync();
    }
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
    ~Clutter() { xcb_disconnect(conn); }
};

void BM_ComposedCapture(benchmark::State& state)
{
    Clutter clutter(static_cast<int>(state.range(1)));
    const QSize out = state.range(0) ? enlarged : band.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_capture->grab(band, out).result());
    state.SetLabel(state.range(0) ? "1613x346 -> 1678x360" : "1613x346 native");
}
BENCHMARK(BM_ComposedCapture)
    ->ArgsProduct({{0, 1}, {10, 300}})
    ->ArgNames({"enlarged", "windows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PlainRootRead(benchmark::State& state)
{
    Clutter clutter(10);
    const QSize out = state.range(0) ? enlarged : band.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_capture->grabRoot(band, out).result());
    state.SetLabel(state.range(0) ? "1613x346 -> 1678x360 (scaled here)" : "1613x346 native");
}
BENCHMARK(BM_PlainRootRead)->Arg(0)->Arg(1)->ArgName("enlarged")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_capture = std::make_unique<X11Capture>();
    if (!g_capture->isConnected()) {
        std::fprintf(stderr, "bench_capture: no X display (run it through tests/x11/with-x11)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_capture.reset();
    return 0;
}
