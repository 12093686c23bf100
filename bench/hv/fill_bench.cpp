// PolyFillRect of solid rectangles through the GPI road into a window and a pixmap, each
// against memset of the same bytes in the same run: 500 x 500 (throughput) and 10 x 10
// (per-call overhead). The counter "ratio" is the time per rectangle over memset's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

double MemsetSeconds(int w, int h, int rounds) {
    std::vector<uint8_t> buf(size_t(w) * h);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        std::memset(buf.data(), i & 0xFF, buf.size());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void Fill(benchmark::State &state, bool window) {
    const int size = int(state.range(0));
    Backend::Get();
    std::unique_ptr<TestWindow> win;
    PixmapPtr pixmap = nullptr;
    DrawablePtr d;
    if (window) {
        win = std::make_unique<TestWindow>(0, 0, 500, 500);
        d = win->drawable();
    } else {
        pixmap = hvCreatePixmap(Backend::Get().screen, 500, 500, 8);
        d = &pixmap->drawable;
    }
    TestGC gc(8);
    gc.Validate(d);
    RectangleRec r{0, 0, uint16_t(size), uint16_t(size)};
    int64_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        gc->fgPixel = uint32_t(n++ & 0xFF);
        gc.Validate(d, 0x4);
        hvPolyFillRect(d, gc.get(), 1, &r);
    }
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                 double(std::max<int64_t>(n, 1));
    double base = MemsetSeconds(size, size, size >= 100 ? 200 : 200000);
    state.counters["ratio"] = per / base;
    state.SetBytesProcessed(n * size * size);
    if (pixmap) hvDestroyPixmap(pixmap);
}

void BM_FillRectWindow(benchmark::State &s) {
    Fill(s, true);
}
void BM_FillRectPixmap(benchmark::State &s) {
    Fill(s, false);
}
BENCHMARK(BM_FillRectWindow)->Arg(500)->Arg(10);
BENCHMARK(BM_FillRectPixmap)->Arg(500)->Arg(10);

} // namespace

BENCHMARK_MAIN();
