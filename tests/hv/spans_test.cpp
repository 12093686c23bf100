// GetSpans through the transfer bitmaps: padding per depth, spans wider than a transfer row,
// lists larger than one strip, windows.
#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// Pel values that differ along rows and columns.
void Paint(DrawablePtr d, int depth, int w, int h) {
    TestGC gc(depth);
    // FillSpans takes screen points for a window, so the window's origin is added to each; a
    // pixmap needs no offset.
    int ox = d->type == DRAWABLE_WINDOW ? d->x : 0, oy = d->type == DRAWABLE_WINDOW ? d->y : 0;
    gc->fgPixel = 0;
    gc.Validate(d);
    // Every pel is first set to 0, because the columns drawn below leave out every third one.
    for (int y = 0; y < h; y++) {
        SpanPoint row{int16_t(ox), int16_t(y + oy)};
        gc->ops->FillSpans(d, gc.get(), 1, &row, &w, 0);
    }
    // Each column has its own pel value, so the GC is changed and validated again before it is
    // drawn. Pels where x + y is a multiple of 3 stay 0, which makes neighbouring rows differ too.
    for (int x = 0; x < w; x++) {
        gc->fgPixel = CARD32((x * 37 + 11) & (depth == 1 ? 1 : 0xFF));
        gc.Validate(d);
        std::vector<SpanPoint> pts;
        std::vector<int> ws;
        for (int y = 0; y < h; y++)
            if ((x + y) % 3) pts.push_back(SpanPoint{int16_t(x + ox), int16_t(y + oy)}), ws.push_back(1);
        gc->ops->FillSpans(d, gc.get(), int(pts.size()), pts.data(), ws.data(), 0);
    }
}

// Repeats the formula of Paint, so the two must change together. At depth 8 pel (10, 0) is 381 &
// 0xFF = 125, while (1, 2) is 0 because 1 + 2 divides by 3.
int Expected(int x, int y, int depth) {
    return (x + y) % 3 ? (x * 37 + 11) & (depth == 1 ? 1 : 0xFF) : 0;
}

// The spans' data as GetSpans must lay it out: each span padded to 32 bits.
void Check(DrawablePtr d, int depth, const std::vector<SpanPoint> &pts, const std::vector<int> &ws) {
    size_t bytes = 0;
    for (int w : ws) bytes += depth == 1 ? size_t((w + 31) / 32 * 4) : size_t((w + 3) / 4 * 4);
    // The sixteen bytes beyond the data catch a write past the end.
    std::vector<char> out(bytes + 16, char(0x5A));
    // GetSpans takes writable arrays, so it gets copies, and the originals show afterwards whether
    // starts and widths were kept.
    std::vector<SpanPoint> p = pts;
    std::vector<int> w = ws;
    d->screen->GetSpansProc(d, 0, p.data(), w.data(), int(p.size()), out.data());
    EXPECT_EQ(p.size(), pts.size());
    for (size_t i = 0; i < pts.size(); i++) EXPECT_TRUE(p[i].x == pts[i].x && w[i] == ws[i]);
    int ox = d->type == DRAWABLE_WINDOW ? d->x : 0, oy = d->type == DRAWABLE_WINDOW ? d->y : 0;
    size_t at = 0;
    int bad = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        for (int k = 0; k < ws[i]; k++) {
            // Back from screen points to the coordinates Paint used.
            int x = pts[i].x - ox + k, y = pts[i].y - oy;
            int got = depth == 1 ? (uint8_t(out[at + size_t(k / 8)]) >> (7 - k % 8)) & 1
                                 : uint8_t(out[at + size_t(k)]);
            if (got != Expected(x, y, depth) && bad++ < 10)
                ADD_FAILURE() << "span " << i << " pel " << k << ": " << got << " want "
                              << Expected(x, y, depth);
        }
        // The next span starts after the padding: 33 pels take 8 bytes at depth 1 and 36 at depth
        // 8.
        at += depth == 1 ? size_t((ws[i] + 31) / 32 * 4) : size_t((ws[i] + 3) / 4 * 4);
    }
    EXPECT_EQ(out[bytes], char(0x5A)) << "written past the data";
}

TEST(GetSpans, PixmapsOfBothDepthsWithWideAndManySpans) {
    Backend::Get();
    for (int depth : {8, 1}) {
        SCOPED_TRACE(depth);
        const int W = 700, H = 200;
        PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, depth);
        Paint(&pixmap->drawable, depth, W, H);
        // A span wider than a transfer row, odd widths, and enough spans for several strips.
        std::vector<SpanPoint> pts = {{3, 5}, {0, 6}, {10, 7}};
        std::vector<int> ws = {5, 700, 33};
        // The starts go up to 49 and the widths up to 606, so each of these spans ends inside the
        // 700 columns.
        for (int y = 0; y < H; y++) pts.push_back(SpanPoint{int16_t(y % 50), int16_t(y)}), ws.push_back(600 + y % 7);
        Check(&pixmap->drawable, depth, pts, ws);
        hvDestroyPixmap(pixmap);
    }
}

TEST(GetSpans, Window) {
    Backend::Get();
    TestWindow win(200, 150, 120, 60);
    Paint(win.drawable(), 8, 120, 60);
    std::vector<SpanPoint> pts;
    std::vector<int> ws;
    // Each span starts further right and is shorter by the same amount, so all of them end at the
    // window's right edge, x = 320.
    for (int y = 0; y < 60; y += 7) pts.push_back(SpanPoint{int16_t(200 + y), int16_t(150 + y)}), ws.push_back(120 - y);
    Check(win.drawable(), 8, pts, ws);
}

} // namespace
