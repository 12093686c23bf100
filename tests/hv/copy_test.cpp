// CopyArea inside one pixmap in every direction through a clip of several boxes, against a
// copy through a separate buffer; exposures of sources that stick out; CopyPlane of bitmaps.
#include <random>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// 90 is no multiple of four, so a padded image row (92 bytes) differs from a row of pels (90). The
// checks index by y * W + x and so count on PixmapPels returning rows without padding.
constexpr int W = 90, H = 70;

// The seed fixes the contents, so a failing run can be repeated. The depth of 8 passed to
// gfbPutImage is fixed, so the pixmap must be 8 deep and at least W by H.
void FillRandom(PixmapPtr pixmap, unsigned seed) {
    std::mt19937 rng(seed);
    // ZPixmap rows are padded to four bytes: (90 + 3) & ~3 = 92, times 70 rows gives 6440 bytes. A
    // buffer of W * H would be read past its end.
    std::vector<uint8_t> bytes(size_t((W + 3) & ~3) * H);
    for (auto &b : bytes) b = uint8_t(rng());
    TestGC gc(pixmap->drawable.depth);
    gc.Validate(&pixmap->drawable);
    gfbPutImage(&pixmap->drawable, gc.get(), 8, 0, 0, W, H, 0, 2,
                reinterpret_cast<char *>(bytes.data()));
}

// A clip of boxes in several bands, so that the copy order matters inside one space.
void ClipToBoxes(TestGC &gc) {
    // The array comes from xalloc because the GC takes it over as its client clip, by the X
    // server's ChangeClip convention; a stack array would not do. Call this before Validate, which
    // works the clip into what the drawing operations use.
    auto *rects = static_cast<RectangleRec *>(xalloc(sizeof(RectangleRec) * 4));
    rects[0] = {5, 5, 30, 20};
    rects[1] = {45, 5, 30, 20};
    rects[2] = {5, 35, 30, 25};
    rects[3] = {45, 35, 40, 25};
    hvChangeClip(gc.get(), CT_UNSORTED, rects, 4);
}

// The same four boxes as in ClipToBoxes, as half-open ranges: {45, 35, 40, 25} becomes x 45 to 84
// and y 35 to 59. Change both together.
bool InClip(int x, int y) {
    return (y >= 5 && y < 25 && ((x >= 5 && x < 35) || (x >= 45 && x < 75))) ||
           (y >= 35 && y < 60 && ((x >= 5 && x < 35) || (x >= 45 && x < 85)));
}

// Source and destination overlap, so a copy in the wrong order would read pels it has already
// overwritten. The expected result therefore comes from a snapshot taken before the copy.
TEST(CopyArea, OverlapInOnePixmapInEveryDirection) {
    const int moves[][2] = {{10, 10}, {-10, 10}, {10, -10}, {-10, -10}, {0, 7}, {7, 0}};
    for (const auto &m : moves) {
        SCOPED_TRACE("by " + std::to_string(m[0]) + ", " + std::to_string(m[1]));
        PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, 8);
        // A negative sum wraps to a large unsigned value, which is still a valid seed, and each
        // move gets a different one.
        FillRandom(pixmap, unsigned(m[0] * 100 + m[1]));
        std::vector<uint8_t> before = hvtest::PixmapPels(pixmap);
        TestGC gc(8);
        ClipToBoxes(gc);
        gc.Validate(&pixmap->drawable);
        // The whole pixmap moved by (dx, dy): sources outside it are exposures.
        const int sx = std::max(0, -m[0]), sy = std::max(0, -m[1]);
        // For the move (-10, 10) this gives the source (10, 0), 80 by 60, landing at (0, 10):
        // source and destination both stay inside the pixmap.
        const int w = W - std::abs(m[0]), h = H - std::abs(m[1]);
        RegionPtr exposed = gc->ops->CopyArea(&pixmap->drawable, &pixmap->drawable, gc.get(), sx,
                                              sy, w, h, sx + m[0], sy + m[1]);
        // The source was cut to the pixmap, so there is nothing to expose.
        EXPECT_EQ(exposed, nullptr);
        std::vector<uint8_t> after = hvtest::PixmapPels(pixmap);
        int wrong = 0;
        // Stops after five wrong pels for each move, so that one bad copy does not flood the log.
        for (int y = 0; y < H && wrong < 5; y++)
            for (int x = 0; x < W && wrong < 5; x++) {
                int fx = x - m[0], fy = y - m[1];
                // The range test on fx and fy also guards the next line: before is indexed with
                // them only when they lie inside the source.
                bool copied = InClip(x, y) && fx >= sx && fx < sx + w && fy >= sy && fy < sy + h;
                uint8_t want = copied ? before[size_t(fy * W + fx)] : before[size_t(y * W + x)];
                if (after[size_t(y * W + x)] != want) {
                    ADD_FAILURE() << "pel (" << x << ", " << y << ")";
                    wrong++;
                }
            }
        hvDestroyPixmap(pixmap);
    }
}

TEST(CopyArea, BetweenPixmapsWithPlaneMask) {
    PixmapPtr a = hvCreatePixmap(Backend::Get().screen, W, H, 8);
    PixmapPtr b = hvCreatePixmap(Backend::Get().screen, W, H, 8);
    FillRandom(a, 1);
    hvtest::FillPixmap(b, 0xA5);
    TestGC gc(8);
    // Only the low four bits may change; the high ones keep the 0xA of the fill. A source pel of
    // 0x3C must give 0xAC.
    gc->planeMask = 0x0F;
    gc.Validate(&b->drawable);
    EXPECT_EQ(gc->ops->CopyArea(&a->drawable, &b->drawable, gc.get(), 0, 0, W, H, 0, 0), nullptr);
    std::vector<uint8_t> src = hvtest::PixmapPels(a), dst = hvtest::PixmapPels(b);
    for (size_t i = 0; i < src.size(); i++)
        ASSERT_EQ(dst[i], (src[i] & 0x0F) | 0xA0) << "pel " << i;
    hvDestroyPixmap(a);
    hvDestroyPixmap(b);
}

TEST(CopyArea, SourceOutsideThePixmapIsExposed) {
    PixmapPtr a = hvCreatePixmap(Backend::Get().screen, 20, 20, 8);
    PixmapPtr b = hvCreatePixmap(Backend::Get().screen, 50, 50, 8);
    TestGC gc(8);
    gc->graphicsExposures = 1;
    gc.Validate(&b->drawable);
    // Source (10, 10)-(30, 30): its right and lower parts lie outside the 20 x 20 pixmap.
    RegionPtr exposed = gc->ops->CopyArea(&a->drawable, &b->drawable, gc.get(), 10, 10, 20, 20, 5,
                                          5);
    ASSERT_NE(exposed, nullptr);
    ScreenPtr s = Backend::Get().screen;
    EXPECT_EQ(exposed->extents.x1, 5);
    EXPECT_EQ(exposed->extents.y1, 5);
    EXPECT_EQ(exposed->extents.x2, 25);
    EXPECT_EQ(exposed->extents.y2, 25);
    // The extents alone cannot show the hole: the exposed area is an L whose right and lower
    // strips span the full 20 by 20. Only source pels 10 to 19 exist each way, which land on 5 to
    // 14, so that square must be outside the region and the strip to its right inside.
    Box16Rec readable{5, 5, 15, 15}, outside{15, 5, 25, 25};
    EXPECT_EQ(s->RegionRectInProc(exposed, &readable), 0); // rgnOUT
    EXPECT_EQ(s->RegionRectInProc(exposed, &outside), 1);  // rgnIN
    // The returned region belongs to the caller.
    s->RegionDestroyProc(exposed);
    gc->graphicsExposures = 0;
    EXPECT_EQ(gc->ops->CopyArea(&a->drawable, &b->drawable, gc.get(), 10, 10, 20, 20, 5, 5),
              nullptr);
    // An empty copy, of width 0, also answers null.
    EXPECT_EQ(gc->ops->CopyArea(&a->drawable, &b->drawable, gc.get(), 0, 0, 0, 5, 0, 0), nullptr);
    hvDestroyPixmap(a);
    hvDestroyPixmap(b);
}

TEST(CopyPlane, BitmapIntoDeepAndShallowPixmaps) {
    PixmapPtr bits = hvCreatePixmap(Backend::Get().screen, 32, 4, 1);
    TestGC put(1);
    put.Validate(&bits->drawable);
    uint8_t image[16] = {0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80, 0xFF, 0x00,
                         0x3C, 0xC3, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78};
    gfbPutImage(&bits->drawable, put.get(), 1, 0, 0, 32, 4, 0, 2,
                reinterpret_cast<char *>(image));
    // Reads the bitmap with the leftmost pel in the high bit, four bytes to a row: x = 10 is byte
    // 1 of its row, shifted right by 5.
    auto bit = [&](int x, int y) { return (image[y * 4 + x / 8] >> (7 - x % 8)) & 1; };
    struct Case {
        int depth;
        CARD32 fg, bg, planeMask;
        int background;
    };
    // With mask 0x0F over 0x99, a set bit gives 0x9E and a clear one 0x91. The two cases of depth
    // 1 swap the colours, so the second must come out inverted.
    const Case cases[] = {{8, 0x7E, 0x21, ~0u, 0x99}, {8, 0x7E, 0x21, 0x0F, 0x99},
                          {1, 1, 0, 1, 0},           {1, 0, 1, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " mask " + std::to_string(c.planeMask));
        PixmapPtr dst = hvCreatePixmap(Backend::Get().screen, 40, 8, c.depth);
        hvtest::FillPixmap(dst, uint8_t(c.background));
        TestGC gc(c.depth);
        gc->fgPixel = c.fg;
        gc->bgPixel = c.bg;
        gc->planeMask = c.planeMask;
        gc.Validate(&dst->drawable);
        EXPECT_EQ(gc->ops->CopyPlane(&bits->drawable, &dst->drawable, gc.get(), 0, 0, 32, 4, 3, 2,
                                     1),
                  nullptr);
        std::vector<uint8_t> pels = hvtest::PixmapPels(dst);
        CARD32 mask = c.planeMask & (c.depth == 1 ? 1 : 0xFF);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 40; x++) {
                int want = c.background;
                // The destination starts at x = 3, so source and destination bits do not line up
                // within their bytes; the pels around the rectangle must keep the background.
                if (x >= 3 && x < 35 && y >= 2 && y < 6) {
                    CARD32 v = bit(x - 3, y - 2) ? c.fg : c.bg;
                    want = int((v & mask) | (CARD32(c.background) & ~mask));
                }
                ASSERT_EQ(pels[size_t(y * 40 + x)], want) << "pel (" << x << ", " << y << ")";
            }
        // A plane outside the GC's depth draws nothing.
        EXPECT_EQ(gc->ops->CopyPlane(&bits->drawable, &dst->drawable, gc.get(), 0, 0, 32, 4, 3, 2,
                                     c.depth == 1 ? 2u : 0x100u),
                  nullptr);
        EXPECT_EQ(hvtest::PixmapPels(dst), pels);
        hvDestroyPixmap(dst);
    }
    hvDestroyPixmap(bits);
}

// A window that cannot be painted is neither written nor read by a copy, as by every other
// drawing operation; once it may be painted, the same copy lands.
TEST(CopyArea, AWindowThatCannotPaintIsLeftAlone) {
    TestWindow win(300, 200, 40, 30);
    win.win.realized = 1;
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 40, 30, 8);
    // The fill must differ from what the screen shows there, or a wrong write or read would go
    // unnoticed.
    hvtest::FillPixmap(pixmap, 0x3C);
    TestGC gc(8);
    gc->graphicsExposures = 0;
    gc.Validate(win.drawable());
    const std::vector<uint8_t> before = hvtest::ScreenPels(300, 200, 40, 30);
    // The flag changes after Validate, and no Validate of this GC follows, so the copy has to heed
    // it at the time of drawing.
    win.info->xCantPaint = 1;
    EXPECT_EQ(gc->ops->CopyArea(&pixmap->drawable, win.drawable(), gc.get(), 0, 0, 40, 30, 0, 0),
              nullptr);
    EXPECT_EQ(hvtest::ScreenPels(300, 200, 40, 30), before);
    TestGC pgc(8);
    pgc->graphicsExposures = 0;
    pgc.Validate(&pixmap->drawable);
    // The other direction: the window is now the source, and the pixmap must keep its fill.
    gc->ops->CopyArea(win.drawable(), &pixmap->drawable, pgc.get(), 0, 0, 40, 30, 0, 0);
    for (uint8_t v : hvtest::PixmapPels(pixmap)) ASSERT_EQ(v, 0x3C);

    // Same GC and same arguments as the refused copy, so only the flag can have made the
    // difference.
    win.info->xCantPaint = 0;
    gc->ops->CopyArea(&pixmap->drawable, win.drawable(), gc.get(), 0, 0, 40, 30, 0, 0);
    for (uint8_t v : hvtest::ScreenPels(300, 200, 40, 30)) ASSERT_EQ(v, 0x3C);
    hvDestroyPixmap(pixmap);
}

} // namespace
