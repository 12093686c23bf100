// Blit speed against the memory primitives that bound it. Each benchmark times the blit and
// its baseline in alternated pairs in the same run; "ratio" is the median of the per-pair
// ratios (a busy machine slows whole stretches of a run, which a ratio of sums would mix in),
// "op_ns" the median time of one blit. Aims: pattern fill <= 1.5 x memset, same-depth copy
// <= 2 x memcpy, ROP 0x66 <= 2 x memcpy, 1->8 expansion <= 2 x memset, an 8x8 fill under
// 49,152 clip rectangles <= 2 x the same fill under one.
#include "halo/hvgpi.h"
#include "surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Runs op and base in turns, each `reps` times over after a warm-up run, so that both are
// timed with their own data warm in the caches; the reported time is op's.
template <class Op, class Base>
void Compare(benchmark::State &state, Op op, Base base, size_t bytes, int reps = 4) {
    std::vector<double> ratios, ops;
    for (auto _ : state) {
        op();
        auto a = Clock::now();
        for (int i = 0; i < reps; i++) op();
        auto b = Clock::now();
        base();
        auto c = Clock::now();
        for (int i = 0; i < reps; i++) base();
        auto d = Clock::now();
        double x = std::chrono::duration<double>(b - a).count() / reps;
        double y = std::chrono::duration<double>(d - c).count() / reps;
        state.SetIterationTime(x);
        ops.push_back(x);
        if (y > 0) ratios.push_back(x / y);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["op_ns"] = Median(ops) * 1e9;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void PatternFillScreen(benchmark::State &state) {
    halo::gfx::DisplayProfile p; // 1024 x 768 x 8
    halo::gfx::resetDisplay(p);
    HPS screen = halo::gfx::getScreenPS();
    GpiSetColor(screen, 0x33);
    POINTL pts[2] = {{0, 0}, {1024, 768}};
    std::vector<uint8_t> buf(size_t(halo::gfx::framebufferStride()) * 768);
    Compare(
        state, [&] { GpiBitBlt(screen, 0, 2, pts, ROP_PATCOPY, 0); },
        [&] {
            std::memset(buf.data(), 0x33, buf.size());
            benchmark::ClobberMemory();
        },
        buf.size());
    halo::gfx::releasePS(screen);
}

// The baseline buffers sit at different offsets within their pages, so that memcpy runs at
// its best (same-offset buffers make some memcpy variants many times slower).
struct Baseline {
    std::vector<uint8_t> a, b;
    uint8_t *from, *to;
    size_t n;
    explicit Baseline(size_t bytes) : a(bytes + 4096, 1), b(bytes + 4096, 2), n(bytes) {
        from = a.data();
        to = b.data() + 2048 + 64;
    }
    void Copy() {
        std::memcpy(to, from, n);
        benchmark::ClobberMemory();
    }
    void Set() {
        std::memset(to, 0x5A, n);
        benchmark::ClobberMemory();
    }
};

void CopyRop(benchmark::State &state, int srcBits, LONG rop, bool againstMemset) {
    Mem src(512, 512, srcBits), dst(512, 512, 8);
    POINTL pts[3] = {{0, 0}, {512, 512}, {0, 0}};
    Baseline base(512 * 512);
    Compare(
        state, [&] { GpiBitBlt(dst.ps, src.ps, 3, pts, rop, 0); },
        [&] { againstMemset ? base.Set() : base.Copy(); }, base.n);
}

void SameDepthCopy512(benchmark::State &state) {
    CopyRop(state, 8, ROP_SRCCOPY, false);
}
void GeneralRop66Copy512(benchmark::State &state) {
    CopyRop(state, 8, ROP_SRCINVERT, false);
}
void MonoExpand512(benchmark::State &state) {
    CopyRop(state, 1, ROP_SRCCOPY, true);
}
void MonoExpandRop66_512(benchmark::State &state) {
    CopyRop(state, 1, ROP_SRCINVERT, false);
}

// Rows of 3904 bytes whose target lies 16 bytes past a multiple of 4096 from their source,
// where a plain library copy of a whole row runs into 4K aliasing.
void WideRowsAliased(benchmark::State &state) {
    Mem m(8192, 512, 8);
    POINTL pts[3] = {{16, 0}, {16 + 3904, 256}, {0, 256}};
    Baseline base(size_t(3904) * 256);
    Compare(state, [&] { GpiBitBlt(m.ps, m.ps, 3, pts, ROP_SRCCOPY, 0); }, [&] { base.Copy(); },
            base.n);
}

// Small copies against the row memsets they amount to: the per-call set-up is the cost.
void SmallBlit(benchmark::State &state) {
    const int side = int(state.range(0));
    Mem src(64, 64, 8), dst(64, 64, 8);
    POINTL pts[3] = {{8, 8}, {8 + side, 8 + side}, {16, 16}};
    std::vector<uint8_t> rows(size_t(64) * 64);
    Compare(
        state, [&] { GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCCOPY, 0); },
        [&] {
            for (int y = 0; y < side; y++) std::memset(rows.data() + y * 64 + 8, 0x21, size_t(side));
            benchmark::ClobberMemory();
        },
        size_t(side) * side, 64);
}

// A clip region of n rectangles over a 1024 x 768 bitmap: a grid of separate cells (n is 1,
// 64, 4096 or 49152).
std::vector<RECTL> ClipGrid(int n) {
    if (n <= 1) return {RECTL{0, 0, 1024, 768}};
    const int cols = n == 64 ? 8 : n == 4096 ? 64 : 256, rows = n / cols;
    const int pw = 1024 / cols, ph = 768 / rows;
    std::vector<RECTL> r;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++)
            r.push_back(RECTL{x * pw, y * ph, x * pw + (pw + 1) / 2, y * ph + (ph + 1) / 2});
    return r;
}

// An 8 x 8 fill in the middle of a bitmap clipped to n rectangles, against the same fill under
// one; with `unrelated`, every fill follows an edit of a region that is no space's clip.
void ClipFill(benchmark::State &state) {
    const int n = int(state.range(0));
    const bool unrelated = state.range(1) != 0;
    Mem many(1024, 768, 8), one(1024, 768, 8);
    std::vector<RECTL> grid = ClipGrid(n), whole = ClipGrid(1);
    HRGN clipMany = GpiCreateRegion(many.ps, LONG(grid.size()), grid.data());
    HRGN clipOne = GpiCreateRegion(one.ps, 1, whole.data());
    GpiSetClipRegion(many.ps, clipMany, nullptr);
    GpiSetClipRegion(one.ps, clipOne, nullptr);
    RECTL other[2] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
    HRGN spare = GpiCreateRegion(one.ps, 2, other);
    POINTL pts[2] = {{508, 380}, {516, 388}};
    GpiSetColor(many.ps, 7);
    GpiSetColor(one.ps, 7);
    auto fill = [&](HPS ps) {
        if (unrelated) GpiSetRegion(ps, spare, 2, other);
        GpiBitBlt(ps, 0, 2, pts, ROP_PATCOPY, 0);
    };
    Compare(state, [&] { fill(many.ps); }, [&] { fill(one.ps); }, 64, 16);
    state.counters["rects"] = double(grid.size());
    GpiSetClipRegion(many.ps, 0, nullptr);
    GpiSetClipRegion(one.ps, 0, nullptr);
    GpiDestroyRegion(many.ps, clipMany);
    GpiDestroyRegion(one.ps, clipOne);
    GpiDestroyRegion(one.ps, spare);
}

} // namespace

BENCHMARK(PatternFillScreen)->UseManualTime();
BENCHMARK(SameDepthCopy512)->UseManualTime();
BENCHMARK(GeneralRop66Copy512)->UseManualTime();
BENCHMARK(MonoExpand512)->UseManualTime();
BENCHMARK(MonoExpandRop66_512)->UseManualTime();
BENCHMARK(WideRowsAliased)->UseManualTime();
BENCHMARK(SmallBlit)->Arg(1)->Arg(8)->UseManualTime();
BENCHMARK(ClipFill)
    ->ArgsProduct({{1, 64, 4096, 49152}, {0, 1}})
    ->ArgNames({"rects", "unrelated"})
    ->UseManualTime();
BENCHMARK_MAIN();
