// Blit speed against the memory primitives that bound it. Each benchmark times the blit and
// its baseline alternately in the same run and reports their ratio ("ratio" counter): the
// aims are pattern fill <= 1.5 x memset, same-depth copy <= 2 x memcpy, ROP 0x66 <= 3 x memcpy.
#include "halo/hvgpi.h"
#include "surface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Mem {
    HDC dc;
    HPS ps;
    HBITMAP bm;
    Mem(int w, int h, int bits) {
        dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
        ps = GpiCreatePS(0, dc, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        BITMAPINFOHEADER2 h2{};
        h2.cbFix = 64;
        h2.cx = ULONG(w);
        h2.cy = ULONG(h);
        h2.cPlanes = 1;
        h2.cBitCount = USHORT(bits);
        bm = GpiCreateBitmap(ps, &h2, 0, nullptr, nullptr);
        GpiSetBitmap(ps, bm);
    }
    ~Mem() {
        GpiSetBitmap(ps, 0);
        GpiDeleteBitmap(bm);
        GpiDestroyPS(ps);
        DevCloseDC(dc);
    }
};

// Runs op and base in turns, each a few times over so that both are timed with their own data
// warm in the caches; the reported time is op's, the ratio op / base.
template <class Op, class Base>
void Compare(benchmark::State &state, Op op, Base base, size_t bytes) {
    const int kWarm = 1, kTimed = 4;
    double tOp = 0, tBase = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWarm; i++) op();
        auto a = Clock::now();
        for (int i = 0; i < kTimed; i++) op();
        auto b = Clock::now();
        for (int i = 0; i < kWarm; i++) base();
        auto c = Clock::now();
        for (int i = 0; i < kTimed; i++) base();
        auto d = Clock::now();
        double x = std::chrono::duration<double>(b - a).count() / kTimed;
        tOp += x;
        tBase += std::chrono::duration<double>(d - c).count() / kTimed;
        state.SetIterationTime(x);
    }
    state.counters["ratio"] = tBase > 0 ? tOp / tBase : 0;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void PatternFillScreen(benchmark::State &state) {
    halo::gfx::DisplayProfile p; // 1024 x 768 x 8
    halo::gfx::ResetDisplay(p);
    HPS screen = halo::gfx::GetScreenPS();
    GpiSetColor(screen, 0x33);
    POINTL pts[2] = {{0, 0}, {1024, 768}};
    std::vector<uint8_t> buf(size_t(halo::gfx::FramebufferStride()) * 768);
    Compare(
        state, [&] { GpiBitBlt(screen, 0, 2, pts, ROP_PATCOPY, 0); },
        [&] {
            std::memset(buf.data(), 0x33, buf.size());
            benchmark::ClobberMemory();
        },
        buf.size());
    halo::gfx::ReleasePS(screen);
}

void CopyRop(benchmark::State &state, int srcBits, LONG rop) {
    Mem src(512, 512, srcBits), dst(512, 512, 8);
    POINTL pts[3] = {{0, 0}, {512, 512}, {0, 0}};
    // The baseline buffers sit at different offsets within their pages, so that memcpy runs
    // at its best (same-offset buffers make some memcpy variants many times slower).
    const size_t n = 512 * 512;
    std::vector<uint8_t> a(n + 4096, 1), b(n + 4096, 2);
    uint8_t *from = a.data(), *to = b.data() + 2048 + 64;
    Compare(
        state, [&] { GpiBitBlt(dst.ps, src.ps, 3, pts, rop, 0); },
        [&] {
            std::memcpy(to, from, n);
            benchmark::ClobberMemory();
        },
        n);
}

void SameDepthCopy512(benchmark::State &state) {
    CopyRop(state, 8, ROP_SRCCOPY);
}
void GeneralRop66Copy512(benchmark::State &state) {
    CopyRop(state, 8, ROP_SRCINVERT);
}
void MonoExpand512(benchmark::State &state) {
    CopyRop(state, 1, ROP_SRCCOPY);
}

} // namespace

BENCHMARK(PatternFillScreen)->UseManualTime();
BENCHMARK(SameDepthCopy512)->UseManualTime();
BENCHMARK(GeneralRop66Copy512)->UseManualTime();
BENCHMARK(MonoExpand512)->UseManualTime();
BENCHMARK_MAIN();
