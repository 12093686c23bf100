// GetImage through plane masks, plane reading, opaque-stipple painting and CopyPlane from
// deep sources, in the pixel world.

#include <gtest/gtest.h>

#include <cstring>

#include "mi.h"
#include "os.h"
#include "world.h"

namespace fbtest {
namespace {

// Runs image reading and plane copying against an in-memory pixel world and checks the resulting
// bytes or pictures, along with the calls the world counted. One fixture serves two suites through
// aliases. Each test gets a new world, sets pixels in it, may switch on failures, and calls the
// routine. Changes to GCs go into a journal shared by the process, which is cleared before and
// after each test. At the end, scratch GCs must have been returned without a clip, no pixmap may
// be left live, and GC changes must have used the pointer form.
class Fallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        mitest::journalGCChanges = true;
        mitest::gcJournal().clear();
    }
    void TearDown() override {
        EXPECT_EQ(world.scratchGCsOut, 0);
        EXPECT_EQ(world.scratchReturnedWithClip, 0);
        EXPECT_EQ(world.livePixmaps, 0);
        // Judges the journal, so it has to run before the journal is cleared below.
        EXPECT_TRUE(pointerFormOnly());
        mitest::journalGCChanges = false;
        mitest::gcJournal().clear();
    }
    World world;
};

using GetImage = Fallbacks;

TEST_F(GetImage, ZPixmapThroughPlaneMasks) {
    WindowPtr win = world.window(5, 3, 12, 4);
    // The column is in the high digit and the row in the low one. The largest value is 0x37 + 176
    // + 3 = 234, so no pixel wraps in a byte and a shifted read shows up.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 12; x++) world.set(&win->drawable, x, y, uint32_t(0x37 + 16 * x + y));
    // The first two masks cover all eight bits of a pixel and read straight into the caller's
    // buffer. The others leave bits out, even 0x00, and go through a scratch pixmap.
    struct Case {
        CARD32 mask;
        int scratchPixmaps;
    } cases[] = {{0xff, 0}, {0xffffffff, 0}, {0x0f, 1}, {0xa5, 1}, {0x00, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        world.pixmapSizes.clear();
        // Nine pixels are padded to 12 bytes, so three rows take 36 of the 56 bytes, and the
        // filler from byte 36 on must survive.
        std::vector<char> out(4 * 12 + 8, char(0xee)); // rows of 12 bytes
        miGetImage(&win->drawable, 2, 1, 9, 3, 2, c.mask, out.data());
        // The first byte comes from pixel (2, 1), which is 0x37 + 32 + 1 = 0x58, and reads as 0x08
        // under mask 0x0f.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 9; x++)
                EXPECT_EQ(uint8_t(out[size_t(y) * 12 + x]),
                          uint8_t((0x37 + 16 * (x + 2) + y + 1) & c.mask))
                    << x << "," << y;
        EXPECT_EQ(int(world.pixmapSizes.size()), c.scratchPixmaps);
        // One row of scratch pixmap, never the whole rectangle.
        for (auto [w, h] : world.pixmapSizes) {
            EXPECT_EQ(w, 9);
            EXPECT_EQ(h, 1);
        }
        EXPECT_EQ(uint8_t(out[3 * 12]), 0xee) << "written past the last row";
    }
}

TEST_F(GetImage, RowsPaddedLessThanASpanStayInTheirBuffer) {
    PixmapPtr pm = world.pixmap(9, 3, 8);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 9; x++) world.set(&pm->drawable, x, y, uint32_t(16 * y + x));
    // The padding table is global, so the old entry is kept and put back at the end; the checks
    // before that do not return early.
    const PaddingInfo saved = pixmapPadding[8];
    pixmapPadding[8] = {0, 0, 0}; // byte rows: 9 bytes where a span takes 12
    // One mask takes the direct path and the other the scratch path, since each has to cope with
    // the short rows.
    for (CARD32 mask : {0xffu, 0x0fu}) {
        SCOPED_TRACE(mask);
        std::vector<uint8_t> out(27); // exactly three rows; the sanitizer sees any overrun
        miGetImage(&pm->drawable, 0, 0, 9, 3, 2, mask, reinterpret_cast<char *>(out.data()));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 9; x++) EXPECT_EQ(out[size_t(y) * 9 + x], (16 * y + x) & mask);
    }
    pixmapPadding[8] = saved;
}

TEST_F(GetImage, XYPixmapPlanesAtTheBitmapStride) {
    PixmapPtr pm = world.pixmap(20, 2, 8);
    // Plane 2 set in every third pixel of row 0, in every pixel of row 1.
    for (int x = 0; x < 20; x++) {
        // Plane 0 is set in every pixel of row 0, so a read of the wrong plane would give a solid
        // row instead of every third bit.
        world.set(&pm->drawable, x, 0, x % 3 == 0 ? 0x04 | 0x01 : 0x01);
        world.set(&pm->drawable, x, 1, 0xff);
    }
    // A whole byte, two whole bytes, and one bit into a second byte.
    for (int width : {8, 16, 9}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> out(8, 0xee);
        miGetImage(&pm->drawable, 0, 0, width, 2, 1, 0x04, reinterpret_cast<char *>(out.data()));
        // Rows 4 bytes apart, leftmost pixel in the top bit, padding bits 0.
        uint32_t row0 = 0, row1 = 0;
        // For width 9 the set pixels of row 0 are 0, 3 and 6, giving bytes 0x92, 0, 0, 0, and row
        // 1 gives 0xff, 0x80, 0, 0.
        for (int x = 0; x < width; x++) {
            if (x % 3 == 0) row0 |= 0x80000000u >> x;
            row1 |= 0x80000000u >> x;
        }
        // Shifts the words out from the top byte down, so the comparison does not depend on the
        // byte order of the host.
        for (int b = 0; b < 4; b++) {
            EXPECT_EQ(out[b], uint8_t(row0 >> (24 - 8 * b))) << b;
            EXPECT_EQ(out[4 + b], uint8_t(row1 >> (24 - 8 * b))) << b;
        }
    }
    // The lowest plane of a mask; a mask of no plane reads zeros.
    std::vector<uint8_t> out(8, 0xee);
    // Mask 0x05 names planes 0 and 2. Plane 0 is full in row 0 and gives 0xff, where plane 2 would
    // give 0x92.
    miGetImage(&pm->drawable, 0, 0, 8, 2, 1, 0x05, reinterpret_cast<char *>(out.data()));
    EXPECT_EQ(out[0], 0xff);
    // The buffer still holds 0xff from the last call, so the zeros below must have been written.
    miGetImage(&pm->drawable, 0, 0, 8, 2, 1, 0x100, reinterpret_cast<char *>(out.data()));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 0);
}

TEST_F(GetImage, BitmapSourceReadsRows) {
    PixmapPtr bm = world.pixmap(10, 2, 1);
    for (int x : {0, 3, 9}) world.set(&bm->drawable, x, 1, 1);
    std::vector<uint8_t> out(8, 0xee);
    world.spanReads = 0;
    miGetImage(&bm->drawable, 0, 0, 10, 2, 1, 1, reinterpret_cast<char *>(out.data()));
    // One read per row, not one per pixel.
    EXPECT_EQ(world.spanReads, 2);
    // Pixels 0 and 3 give 0x80 | 0x10. Pixel 9 is the second bit of the next byte, hence 0x40. Row
    // 1 starts at byte 4.
    EXPECT_EQ(out[4], 0x90);
    EXPECT_EQ(out[5], 0x40);
    EXPECT_EQ(out[0], 0);
}

TEST_F(GetImage, MissingScratchObjectsWriteNothing) {
    PixmapPtr pm = world.pixmap(4, 4, 8);
    world.fill(&pm->drawable, 0x33);
    std::vector<char> out(16, char(0xee));
    // The mask leaves out bits, because a full mask would need no scratch pixmap and would not
    // meet the failure.
    world.failPixmaps = 1;
    miGetImage(&pm->drawable, 0, 0, 4, 4, 2, 0x0f, out.data());
    EXPECT_EQ(out, std::vector<char>(16, char(0xee)));
    world.failScratchGC = true;
    miGetImage(&pm->drawable, 0, 0, 4, 4, 2, 0x0f, out.data());
    EXPECT_EQ(out, std::vector<char>(16, char(0xee)));
    world.failScratchGC = false;
}

TEST_F(GetImage, ReadPlaneAllocatesOrFails) {
    PixmapPtr pm = world.pixmap(3, 3, 8);
    world.set(&pm->drawable, 1, 2, 0x80);
    // With no buffer given, the routine allocates one, which the caller must release.
    char *bits = miReadPlane(&pm->drawable, 7, 0, 0, 3, 3, nullptr);
    ASSERT_NE(bits, nullptr);
    // Rows are 4 bytes apart, so row 2 starts at byte 8, and x 1 is the second bit from the top.
    EXPECT_EQ(uint8_t(bits[8]), 0x40);
    EXPECT_EQ(uint8_t(bits[0]), 0);
    xrelease(bits);
    mitest::failAllocationAfter(0);
    EXPECT_EQ(miReadPlane(&pm->drawable, 7, 0, 0, 3, 3, nullptr), nullptr);
    mitest::failAllocationAfter(-1);
}

using CopyPlane = Fallbacks;

// A source whose plane 2 is set where x + y is even; the destination starts as 7s.
struct CopyFixture {
    World &world;
    WindowPtr src;
    PixmapPtr dst;
    GCPtr gc;
    PixmapPtr clientStipple;
    explicit CopyFixture(World &w) : world(w) {
        src = world.window(4, 2, 8, 6);
        // Odd pixels have the two lower planes set instead of being 0, so testing for any set bit
        // would paint the same everywhere.
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++) world.set(&src->drawable, x, y, (x + y) % 2 ? 0x03 : 0x04);
        dst = world.pixmap(16, 12, 8);
        // 7 is neither the foreground 2 nor the background 5, so a picture tells untouched pixels
        // from painted ones.
        world.fill(&dst->drawable, 7);
        gc = world.gc(8);
        clientStipple = world.stipple({"#.", ".#"});
        // Values are read in the order of the mask bits, lowest first, so this order has to match.
        // The stipple is given as a pointer, which is why the call passes TRUE.
        ChangeGCVal v[5];
        v[0].val = 2;
        v[1].val = 5;
        v[2].val = miFillTiled;
        v[3].ptr = clientStipple;
        v[4].val = 3;
        ChangeGCValues(gc, GCForeground | GCBackground | GCFillStyle | GCStipple | GCTileStipXOrigin, v,
                       TRUE);
        // The setup's own changes must not count as changes made by the copy.
        mitest::gcJournal().clear();
    }
};

TEST_F(CopyPlane, PartlyCoveredWindowCopiesOnlyWhatShows) {
    CopyFixture f(world);
    // Another window covers the source's columns 5.. of rows 0..2 (screen 9..12, 2..5).
    Box16Rec cover{9, 2, 12, 5};
    RegionPtr coverRegion = miCreateRegion(&cover, 1);
    miSubtractRegion(&f.src->clipList, &f.src->clipList, coverRegion);
    miDestroyRegion(coverRegion);
    Box16Rec exposedBox{6, 1, 9, 4};
    // The world hands this region back from its exposure call; the copy must return the same
    // pointer, and the test then owns and destroys it.
    world.copyExposureResult = miCreateRegion(&exposedBox, 1);
    RegionPtr expected = world.copyExposureResult;
    const GCState before = stateOf(f.gc);

    RegionPtr result = miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 1, 1, 0x04);

    const auto pic = world.picture(&f.dst->drawable, 0, 0, 10, 8);
    // Source pixel (0, 0) has plane 2 set and lands on (1, 1) as 2, its neighbours as 5. In the
    // first three rows painting stops after destination column 5, since source columns 5 to 7 are
    // hidden.
    const std::vector<std::string> want = {
        "7777777777",
        "7252527777",
        "7525257777",
        "7252527777",
        "7525252527",
        "7252525257",
        "7525252527",
        "7777777777",
    };
    EXPECT_EQ(pic, want);
    EXPECT_EQ(result, expected);
    ASSERT_EQ(world.copyExposures.size(), 1u);
    const CopyExposureCall &c = world.copyExposures[0];
    EXPECT_EQ(c.src, &f.src->drawable);
    EXPECT_EQ(c.dst, &f.dst->drawable);
    EXPECT_EQ(std::vector<int>({c.srcx, c.srcy, c.width, c.height, c.dstx, c.dsty}),
              std::vector<int>({0, 0, 8, 6, 1, 1}));
    EXPECT_EQ(c.plane, 0x04u);
    miDestroyRegion(result);
    EXPECT_EQ(stateOf(f.gc), before) << describe(stateOf(f.gc)) << " vs " << describe(before);
    // Shows that the GC really was changed on the way, so the equal state above means it was
    // restored.
    EXPECT_FALSE(mitest::gcJournal().empty());
}

TEST_F(CopyPlane, OnlyTheVisibleExtentsAreRead) {
    CopyFixture f(world);
    // In window coordinates this is columns 2..4 of rows 1 and 2.
    Box16Rec visible{6, 3, 9, 5};
    miResetRegion(&f.src->clipList, &visible);
    world.spanReads = 0;
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 0, 0, 0x04);
    EXPECT_EQ(world.spanReads, 2); // two rows, one read each
    EXPECT_EQ(world.picture(&f.dst->drawable, 0, 0, 6, 4),
              (std::vector<std::string>{"777777", "775257", "772527", "777777"}));
}

TEST_F(CopyPlane, IncludeInferiorsReadsWhatChildrenCover) {
    CopyFixture f(world);
    // Nothing of the window is visible, so pixels can come only from the region set below, which
    // covers window pixels (0, 0) and (1, 0).
    miEmptyRegion(&f.src->clipList);
    Box16Rec all{4, 2, 6, 3};
    world.notClippedByChildren = miCreateRegion(&all, 1);
    ChangeGCVal v;
    v.val = 1;
    ChangeGCValues(f.gc, GCSubwindowMode, &v, FALSE);
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 0, 0, 0x04);
    EXPECT_EQ(world.picture(&f.dst->drawable, 0, 0, 3, 2),
              (std::vector<std::string>{"257", "777"}));
}

TEST_F(CopyPlane, SourceOutsideDrawsNothingButReportsExposures) {
    CopyFixture f(world);
    // Right, left, below and above the 8 by 6 source. Even with its width added, -30 ends at -22,
    // so nothing overlaps.
    for (auto [sx, sy] : {std::pair{20, 0}, std::pair{-30, 0}, std::pair{0, 9}, std::pair{0, -40}}) {
        miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, sx, sy, 8, 6, 0, 0, 0x04);
        EXPECT_EQ(world.picture(&f.dst->drawable, 0, 0, 16, 12),
                  std::vector<std::string>(12, std::string(16, '7')));
    }
    EXPECT_EQ(world.copyExposures.size(), 4u);
    EXPECT_EQ(world.fillRects, 0);
}

TEST_F(CopyPlane, GCWithoutStippleGetsNoneBack) {
    CopyFixture f(world);
    PixmapPtr keep = f.gc->stipple;
    f.gc->stipple = nullptr; // a GC that never had one
    // The pointer was cleared by hand, so the reference the GC held is dropped by hand too.
    keep->refcnt--;
    const GCState before = stateOf(f.gc);
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 2, 1, 0, 0, 0x04);
    EXPECT_EQ(world.picture(&f.dst->drawable, 0, 0, 3, 1), (std::vector<std::string>{"257"}));
    EXPECT_EQ(stateOf(f.gc), before) << describe(stateOf(f.gc));
}

TEST_F(CopyPlane, ScratchFailuresDrawNothing) {
    CopyFixture f(world);
    const GCState before = stateOf(f.gc);
    world.failPixmaps = 1;
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 0, 0, 0x04);
    world.failScratchGC = true;
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 0, 0, 0x04);
    world.failScratchGC = false;
    // The third kind of failure: memory, after the pixmap and the scratch GC. Exposures are still
    // reported each time, which makes the three calls expected below.
    mitest::failAllocationAfter(0);
    miCopyPlane(&f.src->drawable, &f.dst->drawable, f.gc, 0, 0, 8, 6, 0, 0, 0x04);
    mitest::failAllocationAfter(-1);
    EXPECT_EQ(world.picture(&f.dst->drawable, 0, 0, 16, 12),
              std::vector<std::string>(12, std::string(16, '7')));
    EXPECT_EQ(world.copyExposures.size(), 3u);
    EXPECT_EQ(stateOf(f.gc), before);
}

TEST_F(CopyPlane, OpaqueStippleHonoursTheRegionAndFunction) {
    PixmapPtr dst = world.pixmap(8, 2, 8);
    world.fill(&dst->drawable, 1);
    GCPtr gc = world.gc(8);
    gc->fgPixel = 0x0c;
    gc->bgPixel = 0x03;
    // Xor shows how often a pixel is painted: once gives 1 ^ 0x0c = d or 1 ^ 0x03 = 2, while
    // background and then foreground on the same pixel would give e.
    gc->function = 6; // xor
    // Bits "#.#.#.#." on both rows, drawn from column 2 on; the region leaves out column 1.
    uint8_t bits[8] = {0xaa, 0, 0, 0, 0xaa, 0, 0, 0};
    // The region is relative to the drawn area, which starts at x 1, so region column 2 lands on
    // destination column 3.
    Box16Rec a{0, 0, 1, 2}, b{2, 0, 6, 2};
    RegionPtr region = miCreateRegion(&a, 1);
    RegionPtr rb = miCreateRegion(&b, 1);
    miUnionRegion(region, region, rb);
    miDestroyRegion(rb);
    const GCState before = stateOf(gc);
    miOpaqueStippleBits(&dst->drawable, gc, region, reinterpret_cast<char *>(bits), 2, 6, 2, 1, 0);
    miDestroyRegion(region);
    // Columns 2.. of the bits are "#.#.#." at x = 1..6; column 1 of the region is left out.
    EXPECT_EQ(world.picture(&dst->drawable, 0, 0, 8, 2),
              (std::vector<std::string>{"1d1d2d21", "1d1d2d21"}));
    EXPECT_EQ(stateOf(gc), before);
}

} // namespace
} // namespace fbtest
