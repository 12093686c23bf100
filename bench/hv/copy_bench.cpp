// CopyArea window to window and pixmap to window, and PutImage and GetImage of a ZPixmap,
// 500 x 500, each against memcpy of the same bytes in the same run (counter "ratio"); ImageText of 80
// characters through the glyph bitmap into a window (time per string).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "font.h"
#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// Side of every copied square, in pixels; at 8 bits a pixel one image is 500 x 500 = 250,000
// bytes. The copy and image benchmarks prepare drawables, GC and buffers first, then hand Against
// only the call to be timed, so set-up stays out of the ratio.
constexpr int N = 500;

// Mean time of one copy. Changing a source byte each round and clobbering memory after it keeps
// the compiler from merging or dropping the copies.
double MemcpySeconds(size_t bytes, int rounds) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        a[0] = uint8_t(i);
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

// Times the whole loop with its own clock and divides by its own count, since the ratio needs a
// per-call time inside the function. The memcpy baseline runs after the loop; max(n, 1) avoids
// dividing by zero if no iteration ran.
template <typename Op> void Against(benchmark::State &state, Op op) {
    int64_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        op();
        n++;
    }
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                 double(std::max<int64_t>(n, 1));
    state.counters["ratio"] = per / MemcpySeconds(size_t(N) * N, 200);
    state.SetBytesProcessed(n * N * N);
}

void BM_CopyAreaWindowToWindow(benchmark::State &state) {
    Backend::Get();
    // The second window starts at x = 520, past the first one's last column 499, so source and
    // target never overlap.
    TestWindow a(0, 0, N, N), b(520, 0, N, N);
    b.win.realized = 1;
    TestGC gc(8);
    gc.Validate(b.drawable());
    Against(state, [&] { hvCopyArea(a.drawable(), b.drawable(), gc.get(), 0, 0, N, N, 0, 0); });
}

void BM_CopyAreaPixmapToWindow(benchmark::State &state) {
    Backend::Get();
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, N, N, 8);
    TestWindow b(0, 0, N, N);
    b.win.realized = 1;
    TestGC gc(8);
    gc.Validate(b.drawable());
    Against(state, [&] { hvCopyArea(&p->drawable, b.drawable(), gc.get(), 0, 0, N, N, 0, 0); });
    hvDestroyPixmap(p);
}

void BM_PutImageZPixmap(benchmark::State &state) {
    Backend::Get();
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, N, N, 8);
    std::vector<char> bits(size_t(N) * N, 3);
    TestGC gc(8);
    gc.Validate(&p->drawable);
    // Argument 0 picks gfbPutImage, 1 gfbPutImage32. Rows of 500 bytes are already a multiple of
    // 4, so N * N bytes hold the image without row padding.
    auto put = state.range(0) ? gfbPutImage32 : gfbPutImage;
    Against(state, [&] { put(&p->drawable, gc.get(), 8, 0, 0, N, N, 0, 2, bits.data()); });
    hvDestroyPixmap(p);
}

// GetImage in the strips the request uses (8192 bytes: 16 rows of 500).
void BM_GetImageZPixmap(benchmark::State &state) {
    Backend::Get();
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, N, N, 8);
    TestWindow win(0, 0, N, N);
    DrawablePtr d = state.range(0) ? win.drawable() : &p->drawable;
    std::vector<char> bits(size_t(N) * N);
    const int lines = 8192 / N;
    Against(state, [&] {
        // 8192 / 500 gives 16 rows a strip: 31 full strips reach row 496, and min cuts the last to
        // 4 rows so that it stays inside the drawable and the buffer.
        for (int y = 0; y < N; y += lines)
            d->screen->GetImageProc(d, 0, y, N, std::min(lines, N - y), 2, 0xFF,
                                    bits.data() + size_t(y) * N);
    });
    hvDestroyPixmap(p);
}

void BM_ImageText80(benchmark::State &state) {
    Backend::Get();
    std::vector<CharInfoRec> glyphs(256);
    // One byte per row for 11 + 2 = 13 rows; all 256 glyphs point at this one image, so it must
    // outlive them.
    std::vector<uint8_t> image(13, 0x5A);
    for (auto &g : glyphs) {
        g.metrics = {0, 7, 7, 11, 2, 0};
        g.bits = reinterpret_cast<char *>(image.data());
    }
    FontRec font{};
    font.info.lastCol = 255;
    font.info.maxbounds = font.info.minbounds = glyphs[0].metrics;
    font.info.fontAscent = 11;
    font.info.fontDescent = 2;
    font.maxPrivate = -1;
    hvRealizeFont(Backend::Get().screen, &font);
    TestWindow win(0, 0, 600, 20);
    TestGC gc(8);
    gc->font = &font;
    gc.Validate(win.drawable());
    std::string s(80, 'x');
    // Codes 32 to 111, 80 different characters; at 7 pixels each the string is 560 wide and fits
    // the 600-pixel window.
    for (int i = 0; i < 80; i++) s[size_t(i)] = char(' ' + i);
    std::vector<CharInfoPtr> list;
    for (unsigned char c : s) list.push_back(&glyphs[c]);
    for (auto _ : state) {
        // The font preparation is inside the loop, so its cost counts in the time per string.
        hvFontPrep(gc.get(), 80, s.data(), 8);
        gc->ops->ImageGlyphBlt(win.drawable(), gc.get(), 0, 14, 80, list.data(), nullptr);
    }
    hvUnrealizeFont(Backend::Get().screen, &font);
    free(font.devPrivates);
}

BENCHMARK(BM_CopyAreaWindowToWindow);
BENCHMARK(BM_CopyAreaPixmapToWindow);
BENCHMARK(BM_PutImageZPixmap)->Arg(0)->Arg(1);
BENCHMARK(BM_GetImageZPixmap)->Arg(0)->Arg(1);
BENCHMARK(BM_ImageText80);

} // namespace
