// Pixels back out of the back end: GetImage of what PutImage drew (both roads, every format,
// pixmaps and windows), SetSpans through the transfer bitmaps, and the region of a bitmap.
#include <random>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

constexpr int kXYPixmap = 1, kZPixmap = 2;

using PutImageFn = void (*)(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char *);
// The tests loop over both entry points through this table. They share one signature, so each
// picture is drawn once through either routine and judged by the same read-back code.
struct Road {
    const char *name;
    PutImageFn put;
};
const Road kRoads[] = {{"strip", gfbPutImage}, {"direct", gfbPutImage32}};

// Bytes in one ZPixmap row, padded to 32 bits. Depth 1 packs eight pels to a byte, so 33 pels take
// (33 + 31) / 32 * 4 = 8 bytes; any other depth counts one byte per pel, so 5 pels also take 8.
int ZStride(int w, int depth) {
    return depth == 1 ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
}
// Row size of a single bit plane. An XYPixmap row has this size whatever the depth of the drawable
// it was read from.
int BitStride(int w) {
    return (w + 31) / 32 * 4;
}
// The leftmost pel is the high bit of its byte: x = 10 picks byte 1 and shifts it right by 5.
int Bit(const uint8_t *row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// A ZPixmap of random pels, rows padded with random bytes too.
std::vector<uint8_t> RandomZ(int w, int h, int depth, unsigned seed) {
    // A fixed seed gives the same picture on every run, so a failing pel can be reproduced.
    std::mt19937 rng(seed);
    std::vector<uint8_t> z(size_t(ZStride(w, depth)) * size_t(h));
    for (auto &b : z) b = uint8_t(rng());
    return z;
}
// The row stride is worked out again from `w`, so `w` must be the width the buffer was made for,
// not the width of some part of it.
int ZPel(const std::vector<uint8_t> &z, int w, int depth, int x, int y) {
    const uint8_t *row = z.data() + size_t(y) * size_t(ZStride(w, depth));
    return depth == 1 ? Bit(row, x) : row[x];
}

// GetImage of the whole w x h rectangle at (x, y) in strips of `lines`, as the request does.
std::vector<uint8_t> GetImage(DrawablePtr d, int x, int y, int w, int h, int format,
                              CARD32 planeMask, int lines) {
    // The buffer has room for one plane only in XYPixmap format, so such a call must name a single
    // plane bit.
    const size_t row = size_t(format == kZPixmap ? ZStride(w, d->depth) : BitStride(w));
    // The last eight bytes lie behind the image and act as a guard. The same filler inside the
    // image makes rows that were never written differ from an expected zero.
    std::vector<uint8_t> out(row * size_t(h) + 8, 0xA7);
    // Each strip starts where the one before ended, both in the drawable and in the buffer. With h
    // = 40 and lines = 3 there are thirteen strips of 3 rows and a last one of a single row.
    for (int done = 0; done < h; done += lines) {
        int n = std::min(lines, h - done);
        d->screen->GetImageProc(d, x, y + done, w, n, format, planeMask,
                                reinterpret_cast<char *>(out.data() + row * size_t(done)));
    }
    // The guard is checked before the resize cuts it off, because callers get the image bytes
    // alone.
    for (size_t i = row * size_t(h); i < out.size(); i++)
        if (out[i] != 0xA7) ADD_FAILURE() << "GetImage wrote past the image";
    out.resize(row * size_t(h));
    return out;
}

// Compares read-back ZPixmap (through planeMask) or one XYPixmap plane with the pels put.
void Expect(const std::vector<uint8_t> &got, const std::vector<uint8_t> &put, int w, int h,
            int depth, int format, CARD32 planeMask) {
    // Both loops stop at the fifth mismatch, so a wholly wrong picture doesn't flood the log.
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; y++)
        for (int x = 0; x < w && wrong < 5; x++) {
            int pel = ZPel(put, w, depth, x, y);
            int want, have;
            if (format == kZPixmap) {
                // A ZPixmap keeps the chosen planes at their own bit positions: pel 0xA5 through
                // mask 0x0F must read 0x05.
                want = int(CARD32(pel) & planeMask);
                have = ZPel(got, w, depth, x, y);
            } else {
                // An XYPixmap plane holds one bit per pel, wherever the plane lies in the pel: pel
                // 0x90 with plane 0x10 must read 1, with plane 0x20 it must read 0.
                want = (CARD32(pel) & planeMask) ? 1 : 0;
                have = Bit(got.data() + size_t(y) * size_t(BitStride(w)), x);
            }
            if (want != have) {
                ADD_FAILURE() << "pel (" << x << ", " << y << ") reads " << have << ", want "
                              << want;
                wrong++;
            }
        }
}

// The pels are taken by value because the put routines want a writable pointer. Whatever they do
// to the buffer, the caller's copy stays as the reference for the comparison.
void PutZ(const Road &road, DrawablePtr d, int x, int y, int w, int h, std::vector<uint8_t> z) {
    TestGC gc(d->depth);
    // The GC has to be validated against this very drawable before it is drawn with.
    gc.Validate(d);
    road.put(d, gc.get(), d->depth, x, y, w, h, 0, kZPixmap, reinterpret_cast<char *>(z.data()));
}

TEST(GetImage, ReadsBackWhatPutImageDrewInEveryFormat) {
    // The widths sit on both sides of 512 and go far past it, so rows just below, at and above
    // that size are all read back. From width 1000 on the height drops from 40 to 5 to keep the
    // pictures small.
    const int widths[] = {1, 5, 511, 512, 513, 1000, 9000};
    unsigned seed = 1;
    for (const Road &road : kRoads)
        for (int depth : {1, 8})
            for (int w : widths) {
                int h = w >= 1000 ? 5 : 40;
                SCOPED_TRACE(std::string(road.name) + " depth " + std::to_string(depth) +
                             " width " + std::to_string(w));
                // The pixmap is larger than the image, which goes to (2, 1). That leaves two
                // columns free on the left and one on the right, and a row above and below, so a
                // mistaken origin shows up as shifted pels.
                PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, w + 3, h + 2, depth);
                ASSERT_NE(pixmap, nullptr);
                // The seed moves on for each combination, so pels left over from an earlier
                // picture can't pass for the new ones.
                std::vector<uint8_t> z = RandomZ(w, h, depth, seed++);
                PutZ(road, &pixmap->drawable, 2, 1, w, h, z);
                DrawablePtr d = &pixmap->drawable;
                const CARD32 all = depth == 1 ? 1 : 0xFF;
                Expect(GetImage(d, 2, 1, w, h, kZPixmap, all, 3), z, w, h, depth, kZPixmap, all);
                // Depth 8 walks the planes from 0x80 down to 1, depth 1 has a single pass;
                // shifting 1 right gives 0 and ends the loop. The strips of 7 rows differ from the
                // 3 used above, so the split falls on other rows.
                for (CARD32 bit = all == 1 ? 1 : 0x80; bit; bit >>= 1)
                    Expect(GetImage(d, 2, 1, w, h, kXYPixmap, bit, 7), z, w, h, depth,
                           kXYPixmap, bit);
                hvDestroyPixmap(pixmap);
            }
}

TEST(GetImage, PartialPlaneMaskReadsZeroInTheOtherPlanes) {
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 700, 6, 8);
    std::vector<uint8_t> z = RandomZ(700, 6, 8, 99);
    PutZ(kRoads[0], &pixmap->drawable, 0, 0, 700, 6, z);
    // Mask 0 belongs to the list too: every pel must then read zero instead of being left as the
    // buffer was.
    for (CARD32 mask : {0x0Fu, 0xA5u, 0x80u, 0u}) {
        SCOPED_TRACE(mask);
        Expect(GetImage(&pixmap->drawable, 0, 0, 700, 6, kZPixmap, mask, 2), z, 700, 6, 8,
               kZPixmap, mask);
    }
    // An XYPixmap plane outside the depth reads as zeros.
    std::vector<uint8_t> none = GetImage(&pixmap->drawable, 0, 0, 700, 6, kXYPixmap, 0x100, 6);
    // GetImage fills its buffer with 0xA7 beforehand, so zeros here prove that the rows were
    // written and not merely skipped.
    for (uint8_t b : none) EXPECT_EQ(b, 0);
    hvDestroyPixmap(pixmap);
}

TEST(GetImage, WindowsReadTheirOwnCoordinates) {
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        TestWindow win(250, 150, 600, 30);
        std::vector<uint8_t> z = RandomZ(530, 20, 8, 5);
        // The position is relative to the window, while the window itself lies away from the
        // screen's corner. Mixing up the two kinds of coordinates would read other pels than were
        // put.
        PutZ(road, win.drawable(), 7, 4, 530, 20, z);
        Expect(GetImage(win.drawable(), 7, 4, 530, 20, kZPixmap, 0xFF, 4), z, 530, 20, 8,
               kZPixmap, 0xFF);
        Expect(GetImage(win.drawable(), 7, 4, 530, 20, kXYPixmap, 0x10, 20), z, 530, 20, 8,
               kXYPixmap, 0x10);
        // A child shares its parent's space; its origin is its own.
        TestWindow child(win, 100, 10, 200, 15);
        // The child starts at (100, 10) in its parent and the image at (7, 4), so child pel (x, y)
        // is image pel (x + 93, y + 6). The 200 x 10 pels read stay inside the 530 x 20 image. The
        // child is read without being drawn to, so it must show what the parent holds there.
        Expect(GetImage(child.drawable(), 0, 0, 200, 10, kZPixmap, 0xFF, 10),
               [&] {
                   // The expected part gets the row stride of its own width, 200, since Expect
                   // reads both buffers with the same width.
                   std::vector<uint8_t> sub(size_t(ZStride(200, 8)) * 10);
                   for (int y = 0; y < 10; y++)
                       for (int x = 0; x < 200; x++)
                           sub[size_t(y * ZStride(200, 8) + x)] =
                               uint8_t(ZPel(z, 530, 8, x + 93, y + 6));
                   return sub;
               }(),
               200, 10, 8, kZPixmap, 0xFF);
    }
}

// SetSpans: spans one after the other, each padded as a ZPixmap row of its width.
struct Spans {
    // Entry i of `points`, `widths` and `offsets` describes the same span. Points and widths are
    // separate arrays because SetSpans takes them that way.
    std::vector<SpanPoint> points;
    std::vector<int> widths;
    std::vector<uint8_t> data;
    // Byte offset in `data` at which each span's row starts. SetSpans isn't given it; only the
    // checks use it.
    std::vector<size_t> offsets;
};

// The offset is noted before the bytes are added. A span of width 0 adds none, so at depth 8
// widths 5, 0, 9 get the offsets 0, 8, 8.
Spans MakeSpans(const std::vector<std::tuple<int, int, int>> &list, int depth, unsigned seed) {
    Spans s;
    std::mt19937 rng(seed);
    for (auto [x, y, w] : list) {
        s.points.push_back(SpanPoint{int16_t(x), int16_t(y)});
        s.widths.push_back(w);
        s.offsets.push_back(s.data.size());
        for (int i = 0; i < ZStride(w, depth); i++) s.data.push_back(uint8_t(rng()));
    }
    return s;
}

// Pel k of span i.
int SpanPel(const Spans &s, size_t i, int k, int depth) {
    const uint8_t *row = s.data.data() + s.offsets[i];
    return depth == 1 ? Bit(row, k) : row[k];
}

void ExpectSpans(PixmapPtr pixmap, const Spans &s, int depth, int background, CARD32 mask) {
    const int W = pixmap->drawable.width;
    std::vector<uint8_t> pels = hvtest::PixmapPels(pixmap);
    // The expected picture starts as plain background and the spans are laid over it in list
    // order, so where two overlap the later one wins.
    std::vector<int> want(pels.size(), background);
    for (size_t i = 0; i < s.points.size(); i++)
        for (int k = 0; k < s.widths[i]; k++) {
            int x = s.points[i].x + k, y = s.points[i].y;
            // Pels off the pixmap are left out, but `k` still counts them. A span starting at x =
            // -5 therefore shows its sixth pel in column 0.
            if (x < 0 || x >= W || y < 0 || y >= pixmap->drawable.height) continue;
            // Planes outside the mask keep the background. Span pel 0xC7 over background 0x5A with
            // mask 0x0F gives 0x07 | 0x50 = 0x57.
            want[size_t(y * W + x)] = int((CARD32(SpanPel(s, i, k, depth)) & mask) |
                                          (CARD32(background) & ~mask));
        }
    int wrong = 0;
    for (size_t i = 0; i < pels.size() && wrong < 5; i++)
        if (pels[i] != want[i]) {
            ADD_FAILURE() << "pel (" << i % size_t(W) << ", " << i / size_t(W) << ") is "
                          << int(pels[i]) << ", want " << want[i];
            wrong++;
        }
}

TEST(SetSpans, SpansAcrossSeveralLoadsAreDrawnWholeAndTheArraysKept) {
    for (int depth : {8, 1}) {
        SCOPED_TRACE(depth);
        const int W = 3000, H = 60;
        PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, depth);
        const int background = depth == 1 ? 0 : 0x33;
        // A known background is needed because the pels between and beside the spans are compared
        // as well.
        hvtest::FillPixmap(pixmap, uint8_t(background));
        // 8 bits: 32 768 bytes a load, so the 2999-pel rows split every eleventh row or so;
        // 1 bit: 16 384 bytes a load. Odd widths and starts, and spans sticking out.
        std::vector<std::tuple<int, int, int>> list;
        for (int y = 0; y < H; y++) list.emplace_back(y % 3, y, 2997 - y % 5);
        // Three special spans follow the full rows: one that leaves 10 of its 40 pels on the
        // pixmap at the right edge, one that loses its first 5 at the left, and one of width 0
        // that must draw nothing.
        list.emplace_back(2990, 0, 40);
        list.emplace_back(-5, 1, 9);
        list.emplace_back(10, 2, 0);
        Spans s = MakeSpans(list, depth, unsigned(depth));
        if (depth == 1) {
            // Many more rows for the smaller 1-bit load: 190 rows of 2997 bits.
            list.clear();
            // The spans of a row start at 0, 1000 and 2000 and are 993 to 999 pels wide, so at
            // least one background pel stays between neighbours. Each takes 128 bytes, and the 60
            // x 3 of them make 23 040 bytes, more than one load.
            for (int y = 0; y < H; y++)
                for (int r = 0; r < 3; r++) list.emplace_back(r * 1000, y, 999 - (y + r) % 7);
            s = MakeSpans(list, depth, 17);
        }
        // The call gets writable arrays. This copy shows afterwards whether points or widths were
        // changed, and it also supplies the expected pels, so a change to the data can't hide a
        // drawing error.
        Spans copy = s;
        TestGC gc(depth);
        gc.Validate(&pixmap->drawable);
        gc->ops->SetSpans(&pixmap->drawable, gc.get(), reinterpret_cast<char *>(s.data.data()),
                          s.points.data(), s.widths.data(), int(s.points.size()), TRUE);
        for (size_t i = 0; i < s.points.size(); i++)
            EXPECT_TRUE(s.points[i].x == copy.points[i].x && s.points[i].y == copy.points[i].y &&
                        s.widths[i] == copy.widths[i])
                << "span " << i << " changed";
        ExpectSpans(pixmap, copy, depth, background, depth == 1 ? 1 : 0xFF);
        hvDestroyPixmap(pixmap);
    }
}

TEST(SetSpans, PlaneMasksAndUnpaintableWindows) {
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 100, 4, 8);
    hvtest::FillPixmap(pixmap, 0x5A);
    Spans s = MakeSpans({{0, 0, 100}, {3, 2, 50}}, 8, 3);
    TestGC gc(8);
    // The mask must be set before Validate, which is when the GC is made ready for the drawable.
    gc->planeMask = 0x0F;
    gc.Validate(&pixmap->drawable);
    gc->ops->SetSpans(&pixmap->drawable, gc.get(), reinterpret_cast<char *>(s.data.data()),
                      s.points.data(), s.widths.data(), 2, TRUE);
    // The high four bits of every pel must still be those of 0x5A, under the spans as well as
    // beside them.
    ExpectSpans(pixmap, s, 8, 0x5A, 0x0F);
    hvDestroyPixmap(pixmap);

    // Depth 1 without its plane: nothing.
    PixmapPtr bitmap = hvCreatePixmap(Backend::Get().screen, 64, 2, 1);
    hvtest::FillPixmap(bitmap, 0);
    Spans b = MakeSpans({{0, 0, 64}}, 1, 4);
    TestGC gc1(1);
    gc1->planeMask = 0;
    gc1.Validate(&bitmap->drawable);
    gc1->ops->SetSpans(&bitmap->drawable, gc1.get(), reinterpret_cast<char *>(b.data.data()),
                       b.points.data(), b.widths.data(), 1, TRUE);
    for (uint8_t v : hvtest::PixmapPels(bitmap)) EXPECT_EQ(v, 0);
    hvDestroyPixmap(bitmap);

    // Windows take screen points; one that cannot be painted takes nothing.
    TestWindow win(400, 300, 50, 10);
    TestGC wgc(8);
    wgc.Validate(win.drawable());
    // The window's pels are kept from before the call, so that no assumption about its first
    // contents is needed.
    std::vector<uint8_t> before = hvtest::ScreenPels(400, 300, 50, 10);
    Spans ws = MakeSpans({{402, 303, 20}}, 8, 6);
    // The flag is set after the GC was validated and the GC isn't validated again, so SetSpans has
    // to heed it at the time of the call.
    win.info->xCantPaint = 1;
    wgc->ops->SetSpans(win.drawable(), wgc.get(), reinterpret_cast<char *>(ws.data.data()),
                       ws.points.data(), ws.widths.data(), 1, TRUE);
    EXPECT_EQ(hvtest::ScreenPels(400, 300, 50, 10), before);
    // The same spans are sent once more with the flag cleared. This shows that the flag alone held
    // back the first call, and not a bad point or GC.
    win.info->xCantPaint = 0;
    wgc->ops->SetSpans(win.drawable(), wgc.get(), reinterpret_cast<char *>(ws.data.data()),
                       ws.points.data(), ws.widths.data(), 1, TRUE);
    std::vector<uint8_t> row = hvtest::ScreenPels(402, 303, 20, 1);
    for (int k = 0; k < 20; k++) EXPECT_EQ(row[size_t(k)], SpanPel(ws, 0, k, 8)) << k;
}

// A depth-1 pixmap holding `rows` (strings of '0'/'1', top row first).
PixmapPtr Bitmap(const std::vector<std::string> &rows) {
    // The first string sets the width for all rows, so the list mustn't be empty and no row may be
    // shorter than the first.
    int w = int(rows[0].size()), h = int(rows.size());
    PixmapPtr bitmap = hvCreatePixmap(Backend::Get().screen, w, h, 1);
    std::vector<uint8_t> z(size_t(BitStride(w)) * size_t(h), 0);
    // Only set bits are written into the zeroed buffer, high bit first: column 10 becomes bit 0x20
    // of byte 1.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (rows[size_t(y)][size_t(x)] == '1')
                z[size_t(y * BitStride(w) + x / 8)] |= uint8_t(0x80 >> (x % 8));
    // The bitmap is drawn with the strip road, so the region tests also depend on PutImage at
    // depth 1.
    PutZ(kRoads[0], &bitmap->drawable, 0, 0, w, h, z);
    return bitmap;
}

// Copies the boxes out, so the result stays valid after the region is destroyed. An empty region
// gives an empty vector.
std::vector<Box16Rec> Boxes(RegionPtr r) {
    if (REGION_NIL(r)) return {};
    return std::vector<Box16Rec>(REGION_RECTS(r), REGION_RECTS(r) + REGION_NUM_RECTS(r));
}

TEST(BitmapToRegion, RunsOfSetBitsBecomeBandedBoxes) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<Box16Rec> boxes;
    };
    // Right and bottom edges are exclusive. In the third case row 0, "0110", gives the box from x
    // = 1 to 3; the two equal rows "1001" fold into one band from y = 1 to 3 with a box for each
    // run, left before right. In the fourth, the blank row keeps two equal runs from joining.
    const Case cases[] = {
        {{"110", "110"}, {{0, 0, 2, 2}}},
        {{"000", "000"}, {}},
        {{"0110", "1001", "1001"}, {{1, 0, 3, 1}, {0, 1, 1, 3}, {3, 1, 4, 3}}},
        {{"1", "0", "1"}, {{0, 0, 1, 1}, {0, 2, 1, 3}}},
        // Runs to the last column, across byte and word boundaries.
        {{std::string(7, '0') + std::string(33, '1')}, {{7, 0, 40, 1}}},
        {{std::string(31, '0') + "1" + std::string(31, '0') + "1"}, {{31, 0, 32, 1}, {63, 0, 64, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows[0]);
        PixmapPtr bitmap = Bitmap(c.rows);
        RegionPtr r = Backend::Get().screen->BitmapToRegionProc(bitmap);
        ASSERT_NE(r, nullptr);
        std::vector<Box16Rec> got = Boxes(r);
        // This must stop the case when the counts differ, because the loop below indexes both
        // lists by the same number.
        ASSERT_EQ(got.size(), c.boxes.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_TRUE(got[i].x1 == c.boxes[i].x1 && got[i].y1 == c.boxes[i].y1 &&
                        got[i].x2 == c.boxes[i].x2 && got[i].y2 == c.boxes[i].y2)
                << "box " << i << ": " << got[i].x1 << "," << got[i].y1 << " " << got[i].x2
                << "," << got[i].y2;
        // An empty region must have its extents at zero. Otherwise the last box lies in the lowest
        // band, so its bottom edge is also that of the extents.
        if (c.boxes.empty())
            EXPECT_TRUE(r->extents.x1 == 0 && r->extents.x2 == 0);
        else
            EXPECT_EQ(r->extents.y2, c.boxes.back().y2);
        Backend::Get().screen->RegionDestroyProc(r);
        hvDestroyPixmap(bitmap);
    }
}

TEST(BitmapToRegion, LargeRandomBitmapHoldsExactlyItsSetPels) {
    std::mt19937 rng(42);
    const int W = 301, H = 700; // more rows than one read takes
    std::vector<std::string> rows(H, std::string(W, '0'));
    // Blocks of 13 columns by 9 rows alternate like a chessboard. In one kind about three pels in
    // four are set, in the other about one in four, which mixes long runs with scattered pels.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            // Blocks of repeated rows, so rows fold into taller boxes.
            if ((rng() % 4 == 0) != ((x / 13 + y / 9) % 2 == 0)) rows[size_t(y)][size_t(x)] = '1';
    // Each row that isn't a multiple of 4 copies the one above. Going downwards carries row 4 into
    // rows 5, 6 and 7, so the bitmap consists of groups of four equal rows.
    for (int y = 1; y < H; y++)
        if (y % 4) rows[size_t(y)] = rows[size_t(y - 1)];
    PixmapPtr bitmap = Bitmap(rows);
    ScreenPtr screen = Backend::Get().screen;
    RegionPtr r = screen->BitmapToRegionProc(bitmap);
    ASSERT_NE(r, nullptr);
    // Every set pel in exactly one box, no other pel in any.
    std::vector<int> covered(size_t(W) * size_t(H), 0);
    // Pels are counted, not just marked: a pel in two overlapping boxes counts 2 and fails the
    // comparison below, just as a missed one does.
    for (const Box16Rec &b : Boxes(r))
        for (int y = b.y1; y < b.y2; y++)
            for (int x = b.x1; x < b.x2; x++) covered[size_t(y) * size_t(W) + size_t(x)]++;
    int wrong = 0;
    for (int y = 0; y < H && wrong < 5; y++)
        for (int x = 0; x < W && wrong < 5; x++)
            if (covered[size_t(y) * size_t(W) + size_t(x)] != (rows[size_t(y)][size_t(x)] == '1')) {
                ADD_FAILURE() << "pel (" << x << ", " << y << ")";
                wrong++;
            }
    // Repeated rows were folded.
    EXPECT_LT(REGION_NUM_RECTS(r), H / 4 * W / 4);
    // The result is a valid band region: operations on it agree with it.
    RegionPtr copy = screen->RegionCreateProc(nullptr, 1);
    // The union of a region with itself covers the same pels, so it must come out with the same
    // number of boxes.
    screen->RegionUnionProc(copy, r, r);
    EXPECT_EQ(REGION_NUM_RECTS(copy), REGION_NUM_RECTS(r));
    screen->RegionDestroyProc(copy);
    screen->RegionDestroyProc(r);
    hvDestroyPixmap(bitmap);
}

} // namespace
