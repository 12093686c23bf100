// PolyFillRect of solid rectangles through the GPI road into a window and a pixmap, each
// against memset of the same bytes in the same run: 500 x 500 (throughput) and 10 x 10
// (per-call overhead). The counter "ratio" is the time per rectangle over memset's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "hv_fixture.h"
#include "mi.h"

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

// Tiled and stippled 500 x 500 fills into a pixmap through the general tables, against memset
// of the same bytes: a 16 x 16 tile that repeats every 8 (the pattern road), a 12 x 12 tile
// and stipple (the tiler with its work bitmap), a 300 x 10 tile (direct tiling).
void PatternFill(benchmark::State &state, int fillStyle, int tw, int th, bool periodic) {
    Backend::Get();
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 500, 500, 8);
    DrawablePtr d = &pixmap->drawable;
    int depth = fillStyle == miFillTiled ? 8 : 1;
    PixmapPtr tile = hvCreatePixmap(Backend::Get().screen, tw, th, depth);
    {
        // Columns of two values, so that a periodic tile repeats every 8 pels.
        TestGC paint(depth);
        for (int x = 0; x < tw; x++) {
            paint->fgPixel = uint32_t(((periodic ? x % 8 : x) * 37 + 1) & (depth == 1 ? 1 : 0xFF));
            paint.Validate(&tile->drawable);
            RectangleRec col{int16_t(x), 0, 1, uint16_t(th)};
            paint->ops->PolyFillRect(&tile->drawable, paint.get(), 1, &col);
        }
    }
    TestGC gc(8);
    gc->fillStyle = unsigned(fillStyle);
    gc->pixelTile = 0;
    gc->tile.pixmap = fillStyle == miFillTiled ? tile : nullptr;
    gc->stipple = fillStyle == miFillTiled ? nullptr : tile;
    gc->tileStippleOrigin = SpanPoint{3, 5};
    gc.Validate(d);
    RectangleRec r{0, 0, 500, 500};
    int64_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        n++;
        gc->ops->PolyFillRect(d, gc.get(), 1, &r);
    }
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                 double(std::max<int64_t>(n, 1));
    state.counters["ratio"] = per / MemsetSeconds(500, 500, 200);
    state.SetBytesProcessed(n * 500 * 500);
    hvDestroyPixmap(tile);
    hvDestroyPixmap(pixmap);
}

void BM_TiledPattern16(benchmark::State &s) {
    PatternFill(s, miFillTiled, 16, 16, true);
}
void BM_Tiled12(benchmark::State &s) {
    PatternFill(s, miFillTiled, 12, 12, false);
}
void BM_Tiled300x10(benchmark::State &s) {
    PatternFill(s, miFillTiled, 300, 10, false);
}
void BM_StippledPattern16(benchmark::State &s) {
    PatternFill(s, miFillStippled, 16, 16, true);
}
void BM_Stippled12(benchmark::State &s) {
    PatternFill(s, miFillStippled, 12, 12, false);
}
void BM_OpaqueStippled12(benchmark::State &s) {
    PatternFill(s, miFillOpaqueStippled, 12, 12, false);
}
BENCHMARK(BM_TiledPattern16);
BENCHMARK(BM_Tiled12);
BENCHMARK(BM_Tiled300x10);
BENCHMARK(BM_StippledPattern16);
BENCHMARK(BM_Stippled12);
BENCHMARK(BM_OpaqueStippled12);

} // namespace

BENCHMARK_MAIN();
