// Fills of every function, plane mask, fill style and tile shape, by rectangles and by spans,
// into pixmaps of depth 1 and 8 and into a window, pel for pel against the X rule
// (f(src, dst) & pm) | (dst & ~pm) with the pattern phase taken from the pattern origin.
#include <functional>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// Small enough that the whole surface can be repainted and read back for each of the 1536 draws
// one case makes.
constexpr int W = 40, H = 30;
// Nonzero and unequal, so a fill that ignores the pattern origin or swaps its axes puts the
// pattern in the wrong phase.
constexpr int kOriginX = 5, kOriginY = 7;

using PelFn = std::function<int(int x, int y)>;

void Paint(DrawablePtr d, int depth, int width, int height, const PelFn &value) {
    hvtest::PaintPels(d, depth, width, height, value);
}

// Works out an X function bit by bit, with f as its own truth table: bit 3 answers s=0 d=0, bit 2
// s=0 d=1, bit 1 s=1 d=0 and bit 0 s=1 d=1. For copy, f=3 (binary 0011), the result is 1 exactly
// where s is 1; for xor, f=6 (0110), where s and d differ. Eight bits are computed at either
// depth, so the caller masks the result.
int Apply(int f, int s, int d) {
    int r = 0;
    for (int bit = 0; bit < 8; bit++) {
        int sb = (s >> bit) & 1, db = (d >> bit) & 1;
        r |= ((f >> (3 - (sb * 2 + db))) & 1) << bit;
    }
    return r;
}

struct TileShape {
    int width, height, period; // content repeats every `period` pels (0: never)
};
// The shapes include a 16x16 tile whose content repeats every 8 pels, sides that are not powers of
// two, a very small tile, and one of 300 pels that is wider than the 40 pel drawable.
const TileShape kTiles[] = {{8, 8, 0}, {16, 16, 8}, {12, 12, 0}, {3, 3, 0}, {300, 10, 0}};

// A pure function of the position, so the check recomputes a tile pel instead of reading the tile
// back. With period 0 and mask 0xFF, (1, 2) gives 7 + 26 + 2 + 1 = 36. At mask 1 the value is 1
// only where x and y are both even.
int TileValue(int x, int y, int period, int mask) {
    if (period) x %= period, y %= period;
    return (x * 7 + y * 13 + x * y + 1) & mask;
}
// Roughly three of seven residues set the bit: (0, 0) gives 0 and is set, (1, 0) gives 3 + 1 = 4
// and is clear.
int StippleBit(int x, int y, int period) {
    if (period) x %= period, y %= period;
    return ((x * 3 + y * 5 + (x ^ y)) % 7) < 3;
}

// What the drawable holds before each fill. It varies from pel to pel, so functions that read the
// destination and planes that must be kept can both be checked; at mask 1 it is a checkerboard.
int Dst(int x, int y, int mask) {
    return (x * 29 + y * 71 + 3) & mask;
}

// Gives one byte per pel, indexed as y * W + x by the caller. A window is read from the screen at
// its own position; the cast for a pixmap relies on its drawable being at the start of the record.
std::vector<uint8_t> Read(DrawablePtr d) {
    if (d->type == DRAWABLE_WINDOW) return hvtest::ScreenPels(d->x, d->y, W, H);
    return hvtest::PixmapPels(reinterpret_cast<PixmapPtr>(d));
}

struct Case {
    int depth;
    bool window;
};

// Every function, plane mask, fill style and tile shape, by rectangles and by spans.
void FillTable(Case c) {
    Backend::Get();
    // One rectangle lies inside, one hangs over the top left corner (leaving x 0 to 5, y 0 to 2)
    // and one over the bottom right. They must not overlap: an overlapped pel would be drawn
    // twice, while the check applies the function once, and xor would then undo itself.
    const RectangleRec rects[] = {{2, 3, 30, 20}, {-4, -4, 10, 7}, {33, 25, 20, 20}};
    int failures = 0;
    {
        const int mask = c.depth == 1 ? 1 : 0xFF;
        std::unique_ptr<TestWindow> win;
        PixmapPtr pixmap = nullptr;
        DrawablePtr d;
        if (c.window) {
            win = std::make_unique<TestWindow>(300, 200, W, H);
            d = win->drawable();
        } else {
            pixmap = hvCreatePixmap(Backend::Get().screen, W, H, c.depth);
            d = &pixmap->drawable;
        }
        for (const TileShape &t : kTiles) {
            PixmapPtr tile = hvCreatePixmap(Backend::Get().screen, t.width, t.height, c.depth);
            PixmapPtr stipple = hvCreatePixmap(Backend::Get().screen, t.width, t.height, 1);
            Paint(&tile->drawable, c.depth, t.width, t.height,
                  [&](int x, int y) { return TileValue(x, y, t.period, mask); });
            Paint(&stipple->drawable, 1, t.width, t.height,
                  [&](int x, int y) { return StippleBit(x, y, t.period); });
            // The first tile runs all four styles and the other four run three each, 16
            // combinations; with 3 plane masks, 16 functions and 2 ways of drawing that makes 1536
            // fills.
            for (int style = 0; style < 4; style++) {
                // Solid fills do not depend on the tile: once is enough.
                if (style == miFillSolid && &t != &kTiles[0]) continue;
                // All planes, the low four, and none, where the drawable must stay as it was. At
                // depth 1 the first two both come down to the single plane.
                for (CARD32 pm : {0xFFu, 0x0Fu, 0x00u}) {
                    for (int f = 0; f < 16; f++) {
                        for (int byRects = 0; byRects < 2; byRects++) {
                            // The previous fill changed the drawable, so the known background goes
                            // back before each draw; the check computes from Dst and would
                            // otherwise start from the wrong pels.
                            Paint(d, c.depth, W, H, [&](int x, int y) { return Dst(x, y, mask); });
                            TestGC gc(c.depth);
                            gc->function = uint8_t(f);
                            gc->planeMask = pm;
                            // Cut to depth 1 these become 1 and 0, so foreground and background
                            // still differ there.
                            gc->fgPixel = 0xA5u & CARD32(mask);
                            gc->bgPixel = 0x3Cu & CARD32(mask);
                            gc->fillStyle = unsigned(style);
                            gc->pixelTile = 0;
                            gc->tile.pixmap = tile;
                            gc->stipple = stipple;
                            gc->tileStippleOrigin = SpanPoint{kOriginX, kOriginY};
                            // Comes after the last field is set and before gc->ops is used, so the
                            // operations are chosen for this state and this drawable.
                            gc.Validate(d);
                            std::vector<bool> covered(W * H);
                            if (byRects) {
                                // The operation gets its own copy, so whatever it does to the
                                // array, the coverage loop below still sees the original
                                // rectangles.
                                RectangleRec copy[3];
                                std::copy(std::begin(rects), std::end(rects), copy);
                                gc->ops->PolyFillRect(d, gc.get(), 3, copy);
                                for (const RectangleRec &r : rects)
                                    for (int y = std::max(0, int(r.y));
                                         y < std::min(H, r.y + r.height); y++)
                                        for (int x = std::max(0, int(r.x));
                                             x < std::min(W, r.x + r.width); x++)
                                            covered[size_t(y * W + x)] = true;
                            } else {
                                std::vector<SpanPoint> pts;
                                std::vector<int> ws;
                                // Rows of the first rectangle, a run broken by a narrower
                                // span, and spans reaching past the drawable.
                                for (int y = 3; y < 23; y++) {
                                    // Row 10 covers x 4 to 23, the other rows 2 to 31, so the rows
                                    // cannot all be taken as one rectangle.
                                    int x = y == 10 ? 4 : 2, w = y == 10 ? 20 : 30;
                                    // Spans are passed with the drawable's own position added,
                                    // unlike the rectangles above, which are relative to the
                                    // drawable. The coverage map stays relative in both cases.
                                    pts.push_back(SpanPoint{int16_t(x + d->x), int16_t(y + d->y)});
                                    ws.push_back(w);
                                    for (int i = x; i < x + w; i++)
                                        covered[size_t(y * W + i)] = true;
                                }
                                // Runs from x -5 to 54, so after clipping it covers row 27 from
                                // edge to edge.
                                pts.push_back(SpanPoint{int16_t(-5 + d->x), int16_t(27 + d->y)});
                                ws.push_back(60);
                                for (int i = 0; i < W; i++) covered[size_t(27 * W + i)] = true;
                                gc->ops->FillSpans(d, gc.get(), int(pts.size()), pts.data(),
                                                   ws.data(), 0);
                            }
                            std::vector<uint8_t> got = Read(d);
                            for (int y = 0; y < H; y++) {
                                for (int x = 0; x < W; x++) {
                                    int dst = Dst(x, y, mask), want = dst;
                                    if (covered[size_t(y * W + x)]) {
                                        // The remainder of a negative number is negative in C++,
                                        // hence the second step. With width 8, x 0 gives -5, then
                                        // 3, so column 0 shows tile column 3.
                                        int tx = ((x - kOriginX) % t.width + t.width) % t.width;
                                        int ty = ((y - kOriginY) % t.height + t.height) % t.height;
                                        int src = int(gc->fgPixel);
                                        // A clear bit in a stippled fill leaves the pel alone
                                        // whatever the function; an opaque stipple draws the
                                        // background pixel there instead.
                                        bool draw = true;
                                        if (style == miFillTiled)
                                            src = TileValue(tx, ty, t.period, mask);
                                        if (style == miFillStippled)
                                            draw = StippleBit(tx, ty, t.period);
                                        if (style == miFillOpaqueStippled)
                                            src = StippleBit(tx, ty, t.period) ? int(gc->fgPixel)
                                                                               : int(gc->bgPixel);
                                        // Planes outside the mask keep the old value. For copy
                                        // with pm 0x0F, source 0xA5 and old pel 0x20, the result
                                        // is 0x05 | 0x20 = 0x25.
                                        int planes = int(pm) & mask;
                                        if (draw)
                                            want =
                                                ((Apply(f, src, dst) & planes) | (dst & ~planes)) &
                                                mask;
                                    }
                                    // The counter advances only on a mismatch, so it counts them
                                    // all while just the first 20 are printed.
                                    if (got[size_t(y * W + x)] != want && failures++ < 20)
                                        ADD_FAILURE()
                                            << (c.window ? "window" : "pixmap") << " depth "
                                            << c.depth << " tile " << t.width << "x" << t.height
                                            << " style " << style << " pm " << pm << " f " << f
                                            << (byRects ? " rects" : " spans") << " at (" << x
                                            << "," << y << "): " << int(got[size_t(y * W + x)])
                                            << " want " << want << " dst " << dst;
                                }
                            }
                        }
                    }
                }
            }
            // Each GC that pointed at the tile and stipple went out of scope in the inner loop, so
            // nothing refers to them here.
            hvDestroyPixmap(tile);
            hvDestroyPixmap(stipple);
        }
        if (pixmap) hvDestroyPixmap(pixmap);
    }
    EXPECT_EQ(failures, 0);
}

TEST(FillReference, PixmapDepth8) {
    FillTable(Case{8, false});
}
TEST(FillReference, PixmapDepth1) {
    FillTable(Case{1, false});
}
TEST(FillReference, Window) {
    FillTable(Case{8, true});
}

// Boxes far larger than the work bitmap: the work area grows to its limit and the box is
// covered by its large blits, each pel in the tile's phase.
TEST(FillReference, BoxesLargerThanTheWorkBitmap) {
    Backend::Get();
    constexpr int BW = 600, BH = 300;
    PixmapPtr target = hvCreatePixmap(Backend::Get().screen, BW, BH, 8);
    PixmapPtr tile = hvCreatePixmap(Backend::Get().screen, 12, 12, 8);
    PixmapPtr stipple = hvCreatePixmap(Backend::Get().screen, 12, 12, 1);
    Paint(&tile->drawable, 8, 12, 12, [](int x, int y) { return TileValue(x, y, 0, 0xFF); });
    Paint(&stipple->drawable, 1, 12, 12, [](int x, int y) { return StippleBit(x, y, 0); });
    int failures = 0;
    // Function and plane mask are left as TestGC sets them; the values wanted below take that to
    // be a plain copy to all planes.
    for (int style : {miFillTiled, miFillStippled, miFillOpaqueStippled}) {
        Paint(&target->drawable, 8, BW, BH, [](int x, int y) { return Dst(x, y, 0xFF); });
        TestGC gc(8);
        gc->fgPixel = 0xA5;
        gc->bgPixel = 0x3C;
        gc->fillStyle = unsigned(style);
        gc->pixelTile = 0;
        gc->tile.pixmap = tile;
        gc->stipple = stipple;
        gc->tileStippleOrigin = SpanPoint{kOriginX, kOriginY};
        gc.Validate(&target->drawable);
        // Covers x 3 to 595 and y 2 to 296, leaving an untouched margin on each side that shows
        // any write beyond the box.
        RectangleRec box{3, 2, BW - 7, BH - 5};
        gc->ops->PolyFillRect(&target->drawable, gc.get(), 1, &box);
        std::vector<uint8_t> got = hvtest::PixmapPels(target);
        for (int y = 0; y < BH; y++)
            for (int x = 0; x < BW; x++) {
                int want = Dst(x, y, 0xFF);
                if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
                    // The box's first pel (3, 2) takes pattern pel (10, 7): 3 - 5 = -2 wraps to 10
                    // and 2 - 7 = -5 wraps to 7.
                    int tx = ((x - kOriginX) % 12 + 12) % 12, ty = ((y - kOriginY) % 12 + 12) % 12;
                    // For a plain stipple with a clear bit none of the branches applies, and want
                    // stays at the old pel.
                    if (style == miFillTiled)
                        want = TileValue(tx, ty, 0, 0xFF);
                    else if (StippleBit(tx, ty, 0))
                        want = 0xA5;
                    else if (style == miFillOpaqueStippled)
                        want = 0x3C;
                }
                if (got[size_t(y * BW + x)] != want && failures++ < 10)
                    ADD_FAILURE() << "style " << style << " at (" << x << "," << y
                                  << "): " << int(got[size_t(y * BW + x)]) << " want " << want;
            }
    }
    EXPECT_EQ(failures, 0);
    hvDestroyPixmap(stipple);
    hvDestroyPixmap(tile);
    hvDestroyPixmap(target);
}

} // namespace
