// Regions: the pel-set algebra against a bitset, handles, rectangle queries, visibility.
#include "gpi_fixture.h"

#include <bitset>
#include <random>

using gpitest::Mem;
using halo::gfx::Rect;
using halo::gfx::Region;

namespace {

// Side of the square test grid. Only pels with both coordinates in 0..23 are compared, and pel (x,
// y) maps to bit y * N + x.
constexpr int N = 24;
using Bits = std::bitset<N * N>;

// Rasterises a region into the grid. Each rectangle is half-open, so x1 and y1 are left out, and
// parts outside the grid are cut off. Overlapping rectangles would set the same bits twice and go
// unnoticed, which is why Disjoint checks for overlap separately.
Bits ToBits(const Region &r) {
    Bits b;
    for (const Rect &q : r.Rects())
        for (int y = std::max(q.y0, 0); y < std::min(q.y1, N); y++)
            for (int x = std::max(q.x0, 0); x < std::min(q.x1, N); x++) b.set(size_t(y * N + x));
    return b;
}

// Builds a region from 0 to 5 rectangles that may overlap. Sides are 1 to 8 pels and starts lie in
// 0..23, so an edge can reach 31, beyond the grid. Zero rectangles gives the empty region, so that
// case is exercised too.
Region RandomRegion(std::mt19937 &rng) {
    std::vector<Rect> rs;
    int n = int(rng() % 6);
    for (int i = 0; i < n; i++) {
        int x0 = int(rng() % N), y0 = int(rng() % N);
        rs.push_back(Rect{x0, y0, x0 + 1 + int(rng() % 8), y0 + 1 + int(rng() % 8)});
    }
    return Region::FromRects(rs);
}

bool Disjoint(const Region &r) {
    const auto &v = r.Rects();
    for (size_t i = 0; i < v.size(); i++)
        for (size_t j = i + 1; j < v.size(); j++)
            if (!halo::gfx::intersect(v[i], v[j]).Empty()) return false;
    return true;
}

} // namespace

TEST(Region, AlgebraMatchesABitset) {
    // The fixed seed makes mt19937 give the same sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(3);
    for (int i = 0; i < 300; i++) {
        Region a = RandomRegion(rng), b = RandomRegion(rng);
        Bits ba = ToBits(a), bb = ToBits(b);
        ASSERT_EQ(ToBits(a.Union(b)), ba | bb);
        ASSERT_EQ(ToBits(a.Intersect(b)), ba & bb);
        ASSERT_EQ(ToBits(a.Subtract(b)), ba & ~bb);
        ASSERT_EQ(ToBits(a.Xor(b)), ba ^ bb);
        ASSERT_TRUE(Disjoint(a.Union(b)));
        // Equal pel sets have equal rectangles (the banded form is canonical).
        ASSERT_EQ(a.Union(b), b.Union(a));
        // The far corner is drawn independently of the near one, so q can be inverted, such as x0
        // = 20 with x1 = 5. It then covers no pels and the expected class below is 1.
        Rect q{int(rng() % N), int(rng() % N), int(rng() % N) + 4, int(rng() % N) + 4};
        int inter = int((ba & ToBits(Region(q))).count());
        int cls = a.Classify(q);
        // Expected classes: 1 when no pel of q is in the region, 3 when all are, 2 otherwise. The
        // zero test comes first, so an empty q counts as outside rather than as fully covered.
        ASSERT_EQ(cls, inter == 0 ? 1 : inter == int(ToBits(Region(q)).count()) ? 3 : 2);
    }
}

TEST(RegionHandles, CreateQueryOffsetAndDestroy) {
    Mem m(8, 8);
    EXPECT_NE(GpiCreateRegion(m.ps, 0, nullptr), 0u); // empty
    RECTL rs[3] = {{0, 0, 4, 2}, {6, 0, 8, 2}, {0, 5, 8, 7}};
    HRGN r = GpiCreateRegion(m.ps, 3, rs);
    RECTL box;
    EXPECT_EQ(GpiQueryRegionBox(m.ps, r, &box), RGN_COMPLEX);
    EXPECT_EQ(box.xLeft, 0);
    // y grows upwards here, so yTop is the larger edge: 7, from the third rectangle.
    EXPECT_EQ(box.yTop, 7);
    // With crc 0 and no output array the call only reports the count. The second call then asks
    // for that many, starting at rectangle 1.
    RGNRECT ctl{1, 0, 0, RECTDIR_LFRT_TOPBOT};
    ASSERT_TRUE(GpiQueryRegionRects(m.ps, r, nullptr, &ctl, nullptr));
    EXPECT_EQ(ctl.crcReturned, 3u);
    RECTL out[3];
    ctl.crc = 3;
    ASSERT_TRUE(GpiQueryRegionRects(m.ps, r, nullptr, &ctl, out));
    EXPECT_EQ(out[0].yBottom, 5); // top to bottom, left to right
    EXPECT_EQ(out[1].xLeft, 0);
    EXPECT_EQ(out[2].xLeft, 6);
    POINTL off{1, -1};
    ASSERT_TRUE(GpiOffsetRegion(m.ps, r, &off));
    GpiQueryRegionBox(m.ps, r, &box);
    EXPECT_EQ(box.xLeft, 1);
    EXPECT_EQ(box.yBottom, -1);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, r));
    EXPECT_FALSE(GpiDestroyRegion(m.ps, r));
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_HRGN));
}

TEST(RegionHandles, RectVisibleIsInclusiveAndFollowsTheClip) {
    Mem m(10, 10);
    // These rectangles include their far edges: edge is the single pel (9, 9), the last one of the
    // 10 by 10 space.
    RECTL in{2, 2, 5, 5}, edge{9, 9, 9, 9}, out{10, 10, 12, 12}, part{8, 8, 11, 11};
    EXPECT_EQ(GpiRectVisible(m.ps, &in), RVIS_VISIBLE);
    EXPECT_EQ(GpiRectVisible(m.ps, &edge), RVIS_VISIBLE);
    EXPECT_EQ(GpiRectVisible(m.ps, &out), RVIS_INVISIBLE);
    EXPECT_EQ(GpiRectVisible(m.ps, &part), RVIS_PARTIAL);
    // Region rectangles leave out their far edges, so this clip holds pels 0..2 each way. It
    // shares just pel (2, 2) with the inclusive rectangle in, hence partial.
    RECTL c{0, 0, 3, 3};
    HRGN r = GpiCreateRegion(m.ps, 1, &c);
    GpiSetClipRegion(m.ps, r, nullptr);
    EXPECT_EQ(GpiRectVisible(m.ps, &in), RVIS_PARTIAL);
    // A region is the clip of one space at a time.
    Mem n(4, 4);
    EXPECT_EQ(GpiSetClipRegion(n.ps, r, nullptr), RGN_ERROR);
    GpiSetClipRegion(m.ps, 0, nullptr);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, r));
}

TEST(RegionHandles, CombineAndTheSurfaceHelpers) {
    Mem m(4, 4);
    RECTL a{0, 0, 4, 4}, b{1, 1, 3, 3};
    HRGN ra = GpiCreateRegion(m.ps, 1, &a), rb = GpiCreateRegion(m.ps, 1, &b);
    HRGN d = GpiCreateRegion(m.ps, 0, nullptr);
    // 16 pels less the inner 4 leaves a ring of 12, which no single rectangle can describe.
    EXPECT_EQ(GpiCombineRegion(m.ps, d, ra, rb, CRGN_DIFF), RGN_COMPLEX);
    Region got;
    ASSERT_TRUE(halo::gfx::regionFromHandle(d, &got));
    EXPECT_EQ(ToBits(got).count(), 12u);
    ASSERT_TRUE(halo::gfx::setHandleRegion(d, Region(Rect{0, 0, 1, 1})));
    // The destination is also the source, so the copy must read d before replacing it.
    EXPECT_EQ(GpiCombineRegion(m.ps, d, d, 0, CRGN_COPY), RGN_RECT);
    HRGN h = halo::gfx::createRegionHandle(Region(Rect{0, 0, 2, 2}));
    EXPECT_TRUE(halo::gfx::destroyRegionHandle(h));
    EXPECT_FALSE(halo::gfx::destroyRegionHandle(h));
}

TEST(Region, ManyBandsAreCombinedInOnePass) {
    // A clip list of one rectangle per row, as a client may send it: building the region and
    // drawing through it must not look at every rectangle for every band.
    const int rows = 40000;
    std::vector<RECTL> rs;
    // The blank row after each rectangle keeps neighbouring bands apart, so none can merge and the
    // region must keep all 40000. Visiting every rectangle for every band would take 1.6 billion
    // steps; no time is asserted, so that would show only as a slow run.
    for (int i = 0; i < rows; i++) rs.push_back(RECTL{i % 7, 2 * i, i % 7 + 3, 2 * i + 1});
    Mem m(8, 8);
    HRGN h = GpiCreateRegion(m.ps, LONG(rs.size()), rs.data());
    ASSERT_NE(h, 0u);
    Region got;
    ASSERT_TRUE(halo::gfx::regionFromHandle(h, &got));
    ASSERT_EQ(got.Rects().size(), size_t(rows));
    for (int i = 0; i < rows; i++)
        ASSERT_EQ(got.Rects()[size_t(i)], (Rect{i % 7, 2 * i, i % 7 + 3, 2 * i + 1}));
    ASSERT_EQ(GpiSetClipRegion(m.ps, h, nullptr), RGN_COMPLEX);
    GpiSetColor(m.ps, 4);
    POINTL p[2] = {{0, 0}, {8, 8}};
    EXPECT_EQ(GpiBitBlt(m.ps, 0, 2, p, ROP_PATCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(4), 3 * 4); // rows 0, 2, 4 and 6
    // Tall rectangles across many bands still merge exactly.
    Region tall = Region::FromRects({Rect{0, 0, 2, rows}, Rect{1, 5, 4, 6}, Rect{3, 5, 5, 9}});
    EXPECT_EQ(tall.Rects(), (std::vector<Rect>{Rect{0, 0, 2, 5}, Rect{0, 5, 5, 6}, Rect{0, 6, 2, 9},
                                               Rect{3, 6, 5, 9}, Rect{0, 9, 2, rows}}));
    HRGN old = 0;
    GpiSetClipRegion(m.ps, 0, &old);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, old));
}

TEST(RegionHandles, ExtremeCoordinatesDoNotOverflow) {
    Mem m(10, 10);
    // The lowest value is written as a subtraction because 0x80000000 would be an unsigned
    // literal. The far edge is inclusive, so adding one to 0x7FFFFFFF to make it exclusive would
    // overflow.
    RECTL all{-0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF};
    EXPECT_EQ(GpiRectVisible(m.ps, &all), RVIS_PARTIAL);
    RECTL corner{9, 9, 0x7FFFFFFF, 0x7FFFFFFF};
    EXPECT_EQ(GpiRectVisible(m.ps, &corner), RVIS_PARTIAL);
    // An offset that would carry a rectangle past the coordinate range is refused.
    RECTL r{0, 0, 0x7FFFFFF0, 4};
    HRGN h = GpiCreateRegion(m.ps, 1, &r);
    POINTL far{0x100, 0};
    EXPECT_FALSE(GpiOffsetRegion(m.ps, h, &far));
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_PARAMETER));
    // The first move takes the bottom from 0 to -0x7FFFFFFF, which still fits; a second would
    // leave the range. The box read afterwards shows that neither refused offset changed the
    // region.
    POINTL down{0, -0x7FFFFFFF};
    EXPECT_TRUE(GpiOffsetRegion(m.ps, h, &down));
    EXPECT_FALSE(GpiOffsetRegion(m.ps, h, &down));
    RECTL box;
    EXPECT_EQ(GpiQueryRegionBox(m.ps, h, &box), RGN_RECT);
    EXPECT_EQ(box.yBottom, -0x7FFFFFFF);
    EXPECT_EQ(box.xRight, 0x7FFFFFF0);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, h));
}

TEST(RegionHandles, SpansThroughAFineClipLookOnlyAtTheirOwnBand) {
    // A checkerboard clip of 32768 rectangles: every pel of a vertical line is its own span,
    // and each must meet only the rectangles of its row.
    const int n = 256;
    Mem m(n, n);
    std::vector<RECTL> rs;
    // Starting at y & 1 keeps the pels where x + y is even, half of 65536.
    for (int y = 0; y < n; y++)
        for (int x = y & 1; x < n; x += 2) rs.push_back(RECTL{x, y, x + 1, y + 1});
    HRGN h = GpiCreateRegion(m.ps, LONG(rs.size()), rs.data());
    ASSERT_EQ(GpiSetClipRegion(m.ps, h, nullptr), RGN_COMPLEX);
    GpiSetColor(m.ps, 9);
    for (int x = 0; x < n; x += 4) {
        POINTL a{x, 0}, b{x, n - 1};
        GpiMove(m.ps, &a);
        ASSERT_EQ(GpiPolyLine(m.ps, 1, &b), GPI_OK);
    }
    auto pels = m.Pels();
    int drawn = 0;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            if (pels[size_t(y * n + x)] == 9) {
                drawn++;
                // Swapping the row order would fail here, since y and 255 - y differ in parity.
                EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
                EXPECT_EQ(x % 4, 0) << x << "," << y;
            }
    // 64 lines, each at an even x, meet the clip on the 128 even rows: 8192 pels. Row 255 is odd,
    // so the line's last pel is clipped anyway.
    EXPECT_EQ(drawn, (n / 4) * (n / 2));
    HRGN old = 0;
    GpiSetClipRegion(m.ps, 0, &old);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, old));
}
