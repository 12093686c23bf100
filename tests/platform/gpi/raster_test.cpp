// Blits: every ROP3 against a per-pel reference, corners, depth rules, patterns, overlap.
#include "gpi_fixture.h"

#include <algorithm>
#include <random>

using gpitest::Header;
using gpitest::Mem;

namespace {

// Checks blits by setting up small bitmaps with known pels, calling GpiBitBlt or GpiDrawBits, and
// comparing what Pels reads back with values worked out one pel at a time. Ref is the shared model
// of a raster operation; PatternSet lends a target a pattern bitmap for the length of a scope and
// so must be declared after that target. In the point arrays the two target corners come first,
// then the source corner, or two source corners for a stretch. Random data comes from fixed seeds,
// so a failure repeats.
uint8_t Ref(uint8_t rop, uint8_t p, uint8_t s, uint8_t d) {
    uint8_t out = 0;
    for (int b = 0; b < 8; b++) {
        // The pattern, source and target bits form a number from 0 to 7 that picks one bit of the
        // ROP code. P = 0, S = 1, D = 0 gives 2, and bit 2 of 0xCC is 1, so a source copy yields
        // the source bit.
        int idx = ((p >> b) & 1) << 2 | ((s >> b) & 1) << 1 | ((d >> b) & 1);
        out |= uint8_t(((rop >> idx) & 1) << b);
    }
    return out;
}

// A pattern bitmap selected as area set 1 of `ps`, reference point (rx, ry).
struct PatternSet {
    Mem pat;
    // Borrowed from the caller, never destroyed here; it must still exist when the destructor
    // runs.
    HPS ps;
    PatternSet(HPS target, const std::vector<uint8_t> &pels, int32_t w, int32_t h, int bits,
               LONG rx, LONG ry)
        : pat(w, h, bits), ps(target) {
        // The pels go in while the bitmap is still selected, since SetPels writes through the
        // presentation space.
        pat.SetPels(pels);
        GpiSetBitmap(pat.ps, 0); // a pattern set need not be selected anywhere
        EXPECT_TRUE(GpiSetBitmapId(ps, pat.bm, 1));
        AREABUNDLE ab{};
        ab.usSet = 1;
        ab.ptlRefPoint = {rx, ry};
        // The two flags limit the change to the set and the reference point, so the other zeroed
        // fields of ab do not disturb colours the test has already chosen.
        EXPECT_TRUE(GpiSetAttrs(ps, PRIM_AREA, ABB_SET | ABB_REF_POINT, 0, &ab));
    }
    ~PatternSet() {
        // The area attributes return to their defaults first, so the set is no longer current when
        // its id is deleted. The pattern bitmap itself lives until pat is destroyed after this
        // body.
        GpiSetAttrs(ps, PRIM_AREA, 0, ABB_SET | ABB_SYMBOL | ABB_REF_POINT, nullptr);
        GpiDeleteSetId(ps, 1);
        GpiSetBitmap(pat.ps, pat.bm);
    }
};

} // namespace

// With P = 0xF0, S = 0xCC and D = 0xAA as pel values every bit position meets one of the
// eight (P, S, D) combinations, so the result pel must be the ROP code itself.
TEST(Rop3, EveryRopOverAllCombinations) {
    // Widths around one 8-pel group, plus a single pel and a long odd run. The target starts at
    // column 3, so its left edge is off any 4- or 8-pel boundary.
    const int widths[] = {1, 7, 8, 9, 31};
    for (int w : widths) {
        Mem dst(40, 2), src(40, 2);
        src.Fill(0xCC);
        GpiSetColor(dst.ps, 0xF0); // the solid area pattern
        for (int rop = 0; rop < 256; rop++) {
            dst.Fill(0xAA);
            // One row high. The source is a single value throughout, so its corner matters just in
            // that 5 + 31 still fits in 40 columns.
            POINTL pts[3] = {{3, 0}, {3 + w, 1}, {5, 1}};
            ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, rop, BBO_IGNORE), GPI_OK);
            auto p = dst.Pels();
            for (int x = 0; x < 40; x++) {
                // For example 0x5A is P XOR D, and 0xF0 XOR 0xAA is 0x5A. Columns outside the
                // target must keep 0xAA.
                uint8_t want = x >= 3 && x < 3 + w ? uint8_t(rop) : 0xAA;
                ASSERT_EQ(p[x], want) << "rop " << rop << " width " << w << " x " << x;
                ASSERT_EQ(p[40 + x], 0xAA) << "row 1 is outside the target";
            }
        }
    }
}

TEST(Rop3, RandomPelsAndPatternsMatchReference) {
    std::mt19937 rng(7);
    // At 37 pels a row takes 40 bytes, so a mix-up of width and stride shows. Neither 6 nor 5
    // divides the target's size, so the pattern is cut off at the edges.
    const int W = 37, H = 5;
    std::vector<uint8_t> sp(W * H), dp(W * H), pp(6 * 5);
    for (auto &v : sp) v = uint8_t(rng());
    for (auto &v : dp) v = uint8_t(rng());
    for (auto &v : pp) v = uint8_t(rng());
    Mem src(W, H), dst(W, H);
    src.SetPels(sp);
    // Declared after dst, so the pattern is released while dst.ps still exists.
    PatternSet ps(dst.ps, pp, 6, 5, 8, 2, 1);
    for (int rop : {0x00, 0x11, 0x1B, 0x5A, 0x66, 0x6A, 0x8A, 0x96, 0xB8, 0xCA, 0xE2, 0xFE}) {
        dst.SetPels(dp);
        // Covers columns 1 to 34 and rows 1 to 3, leaving a border that must not change. The
        // source starts at (0,0), so each target pel reads one column left and one row down.
        POINTL pts[3] = {{1, 1}, {W - 2, H - 1}, {0, 0}};
        ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, rop, 0), GPI_OK);
        auto got = dst.Pels();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint8_t want = dp[y * W + x];
                if (x >= 1 && x < W - 2 && y >= 1 && y < H - 1) {
                    // The remainder of a negative number is negative in C++, so the size is added
                    // before a second remainder: x = 1 gives -1, then 5, the pattern's last
                    // column.
                    int px = ((x - 2) % 6 + 6) % 6, py = ((y - 1) % 5 + 5) % 5;
                    want = Ref(uint8_t(rop), pp[py * 6 + px], sp[(y - 1) * W + (x - 1)], want);
                }
                ASSERT_EQ(got[y * W + x], want) << "rop " << rop << " at " << x << "," << y;
            }
    }
}

TEST(Rop3, OneBitTargetsCombineEveryCombination) {
    // Eight pels hold the eight (S, D) x P combinations for each ROP.
    for (int rop = 0; rop < 256; rop++) {
        for (int p = 0; p < 2; p++) {
            Mem src(4, 1, 1), dst(4, 1, 1);
            // With the next line, pel i has source bit i & 1 and target bit i >> 1, so four pels
            // meet the four source and target pairs.
            src.SetPels({0, 1, 0, 1});
            dst.SetPels({0, 0, 1, 1});
            // The colour index serves as the solid pattern's bit on a 1-bit target.
            GpiSetColor(dst.ps, p);
            POINTL pts[3] = {{0, 0}, {4, 1}, {0, 0}};
            ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, rop, 0), GPI_OK);
            auto got = dst.Pels();
            for (int i = 0; i < 4; i++) {
                int s = i & 1, d = i >> 1;
                // The same index as in Ref: p = 1, s = 0, d = 1 reads bit 5 of the ROP code.
                ASSERT_EQ(got[i], (rop >> (4 * p + 2 * s + d)) & 1) << "rop " << rop;
            }
        }
    }
}

TEST(Blit, CornersAreLowerLeftInclusiveUpperRightExclusive) {
    Mem m(10, 10);
    GpiSetColor(m.ps, 9);
    POINTL pts[2] = {{2, 3}, {5, 7}};
    ASSERT_EQ(GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
    // Columns 2 to 4 and rows 3 to 6. The checks below probe two opposite corner pels and one pel
    // just past each excluded edge.
    EXPECT_EQ(m.Count(9), 3 * 4);
    EXPECT_EQ(m.At(2, 3), 9);
    EXPECT_EQ(m.At(4, 6), 9);
    EXPECT_EQ(m.At(5, 6), 0);
    EXPECT_EQ(m.At(4, 7), 0);
    // Corners given the other way round mean the same rectangle.
    Mem n(10, 10);
    GpiSetColor(n.ps, 9);
    POINTL rev[2] = {{5, 7}, {2, 3}};
    GpiBitBlt(n.ps, 0, 2, rev, ROP_PATCOPY, 0);
    EXPECT_EQ(n.Pels(), m.Pels());
}

TEST(Blit, SameDepthCopiesRawValuesWhateverTheColourTables) {
    Mem src(4, 1), dst(4, 1);
    src.SetPels({0, 17, 200, 255});
    LONG table[1] = {0x123456};
    // Gives index 17 a colour in the target's table alone. If the copy matched colours between the
    // two tables, 17 could come out as another index.
    GpiCreateLogColorTable(dst.ps, 0, LCOLF_CONSECRGB, 17, 1, table);
    POINTL pts[3] = {{0, 0}, {4, 1}, {0, 0}};
    GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCCOPY, 0);
    EXPECT_EQ(dst.Pels(), (std::vector<uint8_t>{0, 17, 200, 255}));
}

TEST(Blit, MonoIntoColourUsesImageColoursMonoIntoMonoIsRaw) {
    Mem mono(8, 1, 1);
    mono.SetPels({1, 0, 1, 1, 0, 0, 1, 0});
    Mem deep(8, 1);
    IMAGEBUNDLE ib{};
    // A set source bit becomes lColor and a clear one lBackColor, so 1, 0 arrives as 0x21, 0x42.
    ib.lColor = 0x21;
    ib.lBackColor = 0x42;
    ASSERT_TRUE(GpiSetAttrs(deep.ps, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &ib));
    POINTL pts[3] = {{0, 0}, {8, 1}, {0, 0}};
    GpiBitBlt(deep.ps, mono.ps, 3, pts, ROP_SRCCOPY, 0);
    EXPECT_EQ(deep.Pels(), (std::vector<uint8_t>{0x21, 0x42, 0x21, 0x21, 0x42, 0x42, 0x21, 0x42}));
    Mem mono2(8, 1, 1);
    // The same bundle on a 1-bit target must have no effect: the bits arrive as they were.
    ASSERT_TRUE(GpiSetAttrs(mono2.ps, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &ib));
    GpiBitBlt(mono2.ps, mono.ps, 3, pts, ROP_SRCCOPY, 0);
    EXPECT_EQ(mono2.Pels(), mono.Pels());
}

TEST(Blit, ColourIntoMonoIsRefused) {
    Mem deep(4, 4), mono(4, 4, 1);
    POINTL pts[3] = {{0, 0}, {4, 4}, {0, 0}};
    // The copy has to fail as a whole rather than reduce colours, and the error code must name the
    // bitmap as the cause.
    EXPECT_EQ(GpiBitBlt(mono.ps, deep.ps, 3, pts, ROP_SRCCOPY, 0), GPI_ERROR);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INCOMPATIBLE_BITMAP));
}

TEST(Blit, SourcePartlyOutsideDrawsOnlyWhatExists) {
    Mem src(4, 4), dst(8, 8);
    src.Fill(5);
    dst.Fill(1);
    // The target asks for 8 x 8 pels, but from (2,2) the source has just 2 x 2 left. Those land in
    // the target's lower left corner, and the rest keeps its 1.
    POINTL pts[3] = {{0, 0}, {8, 8}, {2, 2}};
    GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCCOPY, 0);
    EXPECT_EQ(dst.Count(5), 4);
    EXPECT_EQ(dst.At(1, 1), 5);
    EXPECT_EQ(dst.At(2, 2), 1);
}

// Overlapping copies inside one bitmap give what a copy through a separate buffer gives.
TEST(Blit, OverlappingCopiesInAllFourDirections) {
    const int W = 20, H = 16;
    std::vector<uint8_t> pels(W * H);
    // Neighbours differ by 7 and rows by 140, so a pel taken from the wrong place nearby shows up.
    for (int i = 0; i < W * H; i++) pels[i] = uint8_t(i * 7 + 3);
    struct Case {
        int dx, dy;
        int rop;
    } cases[] = {{3, 2, 0xCC},  {-3, 2, 0xCC}, {3, -2, 0xCC}, {-3, -2, 0xCC}, {4, 0, 0x66},
                 {-4, 0, 0x66}, {0, 3, 0x66},  {0, -3, 0x88}, {5, 5, 0xCC},   {-1, -1, 0x66}};
    for (const Case &c : cases) {
        Mem m(W, H);
        m.SetPels(pels);
        // Also through several clip rectangles, which change the order of the pieces.
        for (int clipped = 0; clipped < 2; clipped++) {
            // The previous pass has changed the bitmap, and want is worked out from the untouched
            // pels.
            m.SetPels(pels);
            HRGN rgn = 0;
            if (clipped) {
                // Rows 7 and 8 belong to neither rectangle and must stay as they are, even where
                // the copy crosses them.
                RECTL rs[2] = {{0, 0, W, 7}, {0, 9, W, H}};
                rgn = GpiCreateRegion(m.ps, 2, rs);
                GpiSetClipRegion(m.ps, rgn, nullptr);
            }
            // A block of 10 x 8 pels from (5,4), moved by (dx, dy). The short moves make source
            // and target overlap, so a copy in the wrong order would read pels it had already
            // written.
            POINTL pts[3] = {{5 + c.dx, 4 + c.dy}, {15 + c.dx, 12 + c.dy}, {5, 4}};
            GpiBitBlt(m.ps, m.ps, 3, pts, c.rop, 0);
            if (rgn) {
                // The region is deselected first because a selected clip region cannot be
                // destroyed.
                GpiSetClipRegion(m.ps, 0, nullptr);
                GpiDestroyRegion(m.ps, rgn);
            }
            std::vector<uint8_t> want = pels;
            for (int y = 4 + c.dy; y < 12 + c.dy; y++)
                for (int x = 5 + c.dx; x < 15 + c.dx; x++) {
                    if (clipped && y >= 7 && y < 9) continue;
                    if (x < 0 || y < 0 || x >= W || y >= H) continue; // outside the bitmap
                    // Taken from the original pels, not from want, which is what makes this equal
                    // to a copy through a separate buffer.
                    uint8_t s = pels[(y - c.dy) * W + (x - c.dx)];
                    want[y * W + x] = Ref(uint8_t(c.rop), 0, s, pels[y * W + x]);
                }
            ASSERT_EQ(m.Pels(), want)
                << c.dx << "," << c.dy << " rop " << c.rop << " clipped " << clipped;
        }
    }
}

TEST(Blit, StretchEnlargesIncludingWithinOneBitmap) {
    Mem m(12, 6);
    m.SetPels(std::vector<uint8_t>(72, 0));
    std::vector<uint8_t> p(72, 0);
    p[0] = 1, p[1] = 2, p[12] = 3, p[13] = 4; // 2 x 2 at the origin
    m.SetPels(p);
    // Source and target overlap at the origin, so the expected values come from p as it was before
    // the call. Target pel (4,3) reads source pel (1,1), which is 4.
    POINTL pts[4] = {{0, 0}, {6, 4}, {0, 0}, {2, 2}}; // 3x in width, 2x in height
    ASSERT_EQ(GpiBitBlt(m.ps, m.ps, 4, pts, ROP_SRCCOPY, BBO_AND), GPI_OK);
    auto got = m.Pels();
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(got[y * 12 + x], p[(y / 2) * 12 + x / 3]) << x << "," << y;
    // A ratio that is not whole still covers the target from the source.
    Mem s(3, 1), d(7, 1);
    s.SetPels({1, 2, 3});
    // Column x reads source column x * 3 / 7, rounded down: columns 0 to 2 give 0, 3 and 4 give 1,
    // 5 and 6 give 2.
    POINTL q[4] = {{0, 0}, {7, 1}, {0, 0}, {3, 1}};
    GpiBitBlt(d.ps, s.ps, 4, q, ROP_SRCCOPY, 0);
    EXPECT_EQ(d.Pels(), (std::vector<uint8_t>{1, 1, 1, 2, 2, 3, 3}));
}

// Patterns of 5 to 8 pels repeat at their own size with pel (0,0) at the reference point.
TEST(Pattern, SizesFiveToEightPhasedFromReferencePoint) {
    for (int size = 5; size <= 8; size++) {
        for (int bits : {8, 1}) {
            // The 8-bit pattern has a distinct value per pel, 10 to 73 at the largest size, so a
            // wrong phase cannot match by chance. The 1-bit one is an irregular mix of set and
            // clear.
            std::vector<uint8_t> pp(size * size);
            for (int i = 0; i < size * size; i++)
                pp[i] = bits == 1 ? uint8_t((i * 5 + i / size) % 3 == 0) : uint8_t(10 + i);
            Mem dst(23, 19);
            // Used by the 1-bit pattern: set bits take the colour, clear bits the background
            // colour. An 8-bit pattern supplies its own values.
            GpiSetColor(dst.ps, 0x77);
            GpiSetBackColor(dst.ps, 0x33);
            PatternSet set(dst.ps, pp, size, size, bits, 4, 3);
            POINTL pts[2] = {{1, 2}, {22, 18}};
            ASSERT_EQ(GpiBitBlt(dst.ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
            auto got = dst.Pels();
            for (int y = 2; y < 18; y++)
                for (int x = 1; x < 22; x++) {
                    // With size 5 and reference column 4, x = 1 is -3 and wraps to pattern column
                    // 2.
                    int px = ((x - 4) % size + size) % size, py = ((y - 3) % size + size) % size;
                    uint8_t v = pp[py * size + px];
                    uint8_t want = bits == 8 ? v : v ? 0x77 : 0x33;
                    ASSERT_EQ(got[y * 23 + x], want) << "size " << size << " bits " << bits;
                }
        }
    }
}

TEST(Blit, ClippedToTheClipRegionAndBounds) {
    Mem m(10, 10);
    // The second rectangle reaches past the 10 x 10 bitmap, so of it just 4 x 4 pels can be drawn,
    // next to the 3 x 3 of the first.
    RECTL rs[2] = {{0, 0, 3, 3}, {6, 6, 20, 20}};
    HRGN r = GpiCreateRegion(m.ps, 2, rs);
    ASSERT_EQ(GpiSetClipRegion(m.ps, r, nullptr), RGN_COMPLEX);
    GpiSetColor(m.ps, 4);
    POINTL pts[2] = {{-5, -5}, {50, 50}};
    EXPECT_EQ(GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(4), 9 + 16);
    // Destroying the region must fail while it is selected. Once deselected, which also returns
    // its handle in old, the same call succeeds.
    EXPECT_FALSE(GpiDestroyRegion(m.ps, r));
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_REGION_IS_CLIP_REGION));
    HRGN old = 0;
    GpiSetClipRegion(m.ps, 0, &old);
    EXPECT_EQ(old, r);
    EXPECT_TRUE(GpiDestroyRegion(m.ps, r));
}

TEST(Blit, BadArgumentsFailAndSayWhy) {
    Mem m(4, 4);
    POINTL pts[3] = {{0, 0}, {4, 4}, {0, 0}};
    EXPECT_EQ(GpiBitBlt(m.ps, 0, 2, pts, ROP_SRCCOPY, 0), GPI_ERROR); // needs a source
    // The point count must be one the call knows and the ROP code must fit in 8 bits, so 5 points
    // and code 256 are both refused.
    EXPECT_EQ(GpiBitBlt(m.ps, m.ps, 5, pts, ROP_SRCCOPY, 0), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(m.ps, m.ps, 3, pts, 256, 0), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(0xDEAD, m.ps, 3, pts, ROP_SRCCOPY, 0), GPI_ERROR);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_HPS));
    HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    // A valid presentation space with no bitmap selected. The pattern fill needs no source, so the
    // lack of a bitmap is what makes it fail.
    HPS empty = GpiCreatePS(0, dc, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    EXPECT_EQ(GpiBitBlt(empty, 0, 2, pts, ROP_PATCOPY, 0), GPI_ERROR); // no bitmap
    GpiDestroyPS(empty);
    DevCloseDC(dc);
}

TEST(Blit, MonoExpansionAtEveryOffsetAndWidth) {
    std::mt19937 rng(11);
    const int W = 70;
    std::vector<uint8_t> bits(W * 2);
    for (auto &b : bits) b = uint8_t(rng() & 1);
    Mem mono(W, 2, 1);
    mono.SetPels(bits);
    // Starts at each bit position of a byte and at the next byte's first bit, with widths around
    // multiples of 8.
    for (int sx = 0; sx < 9; sx++)
        for (int w : {1, 7, 8, 9, 16, 17, 31, 32, 33, 40, 60, 64}) {
            // Keeps the source inside the bitmap: offset 8 with width 64 would need 72 columns of
            // the 70.
            if (sx + w > W) continue;
            Mem deep(W, 2);
            IMAGEBUNDLE ib{};
            ib.lColor = 0xE1;
            ib.lBackColor = 0x1E;
            GpiSetAttrs(deep.ps, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &ib);
            // Copy, XOR and AND: the last two also depend on the target. A set bit under 0x66
            // gives 0xE1 XOR 0x5C = 0xBD.
            for (int rop : {0xCC, 0x66, 0x88}) {
                deep.Fill(0x5C);
                POINTL pts[3] = {{3, 0}, {3 + w, 2}, {sx, 0}};
                GpiBitBlt(deep.ps, mono.ps, 3, pts, rop, 0);
                auto got = deep.Pels();
                for (int y = 0; y < 2; y++)
                    for (int x = 0; x < W; x++) {
                        uint8_t want = 0x5C;
                        // The target starts at column 3, so column x takes source bit sx + x - 3;
                        // columns outside keep the fill value.
                        if (x >= 3 && x < 3 + w)
                            want =
                                Ref(uint8_t(rop), 0, bits[y * W + sx + x - 3] ? 0xE1 : 0x1E, 0x5C);
                        ASSERT_EQ(got[y * W + x], want) << sx << " " << w << " rop " << rop;
                    }
            }
        }
}

TEST(Blit, FourBitPelsKeepTheirLowBits) {
    Mem m(8, 1, 4);
    m.Fill(0x05);
    POINTL pts[2] = {{0, 0}, {8, 1}};
    GpiBitBlt(m.ps, 0, 2, pts, ROP_DSTINVERT, 0);
    std::vector<uint8_t> hs;
    // Asks for the 4-bit bitmap as 8-bit rows. Inverting 5 within four bits gives 10, and the
    // upper half of each byte must read as zero.
    BITMAPINFO2 *bi = Header(hs, 8, 1, 8);
    uint8_t row[8];
    GpiQueryBitmapBits(m.ps, 0, 1, row, bi);
    for (uint8_t v : row) EXPECT_EQ(v, 0x0A);
}

// A clip region changed while selected clips the next call in its new place.
TEST(Blit, ChangedClipRegionTakesEffectAtOnce) {
    Mem m(10, 2);
    RECTL c{0, 0, 2, 2};
    HRGN r = GpiCreateRegion(m.ps, 1, &c);
    GpiSetClipRegion(m.ps, r, nullptr);
    GpiSetColor(m.ps, 1);
    POINTL pts[2] = {{0, 0}, {10, 2}};
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(m.Count(1), 4);
    POINTL off{5, 0};
    // The region moves to columns 5 and 6 without being selected again, so a clip list kept from
    // the first fill would draw in the old place.
    GpiOffsetRegion(m.ps, r, &off);
    GpiSetColor(m.ps, 2);
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(m.Count(2), 4);
    EXPECT_EQ(m.At(5, 0), 2);
    RECTL wide{0, 0, 10, 1};
    // Replaces the shape of the selected region: one row of ten pels, where the fill before it
    // drew four.
    GpiSetRegion(m.ps, r, 1, &wide);
    GpiSetColor(m.ps, 3);
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(m.Count(3), 10);
    // Changed while not selected, it clips in its new shape once selected again; a change of
    // another region changes nothing.
    GpiSetClipRegion(m.ps, 0, nullptr);
    RECTL corner{9, 1, 10, 2};
    // Reshaped while deselected to the single pel (9,1), which must be what clips after it is
    // selected again.
    GpiSetRegion(m.ps, r, 1, &corner);
    GpiSetClipRegion(m.ps, r, nullptr);
    HRGN other = GpiCreateRegion(m.ps, 1, &c);
    // Had this change to an unselected region reached the clipping, the fill below would draw ten
    // pels instead of one.
    GpiSetRegion(m.ps, other, 1, &wide);
    GpiSetColor(m.ps, 4);
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(m.Count(4), 1);
    EXPECT_EQ(m.At(9, 1), 4);
    GpiSetClipRegion(m.ps, 0, nullptr);
    GpiDestroyRegion(m.ps, r);
    GpiDestroyRegion(m.ps, other);
}

// A clip region of thousands of separate rectangles clips fills and copies of every size
// exactly as a per-pel test of the region does.
TEST(Blit, ManyClipRectanglesClipEveryPel) {
    const int W = 96, H = 64;
    std::mt19937 rng(5);
    std::vector<RECTL> cells;
    // Cells stand on a grid 3 wide and 2 high and are 1 or 2 pels wide and 1 high, so no two touch
    // and they cannot be merged into larger rectangles. About a quarter are left out at random.
    for (int y = 0; y + 2 <= H; y += 2)
        for (int x = 0; x + 2 <= W; x += 3)
            if (rng() % 4) cells.push_back({x, y, x + 1 + int(rng() % 2), y + 1});
    // The same region as a map of pels, used as the reference for clipping.
    std::vector<uint8_t> inside(W * H, 0);
    for (const RECTL &r : cells)
        for (int y = r.yBottom; y < r.yTop; y++)
            for (int x = r.xLeft; x < r.xRight; x++) inside[y * W + x] = 1;
    std::vector<uint8_t> pels(W * H);
    for (auto &v : pels) v = uint8_t(rng());
    Mem m(W, H), src(W, H);
    src.SetPels(pels);
    HRGN rgn = GpiCreateRegion(m.ps, LONG(cells.size()), cells.data());
    ASSERT_EQ(GpiSetClipRegion(m.ps, rgn, nullptr), RGN_COMPLEX);
    for (int round = 0; round < 40; round++) {
        // Corners may lie up to 4 pels outside the lower and left edges, and the far corners may
        // pass the upper and right ones, so clipping to the bitmap is tested together with the
        // region.
        const int x0 = int(rng() % W) - 4, y0 = int(rng() % H) - 4;
        const int x1 = x0 + 1 + int(rng() % 40), y1 = y0 + 1 + int(rng() % 20);
        const bool copy = round % 2;
        m.Fill(0);
        GpiSetColor(m.ps, 9);
        // The source corner is 2 columns right of and 1 row above the target's, so target pel (x,
        // y) reads source pel (x + 2, y + 1).
        POINTL pts[3] = {{x0, y0}, {x1, y1}, {x0 + 2, y0 + 1}};
        if (copy)
            GpiBitBlt(m.ps, src.ps, 3, pts, ROP_SRCCOPY, 0);
        else
            GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
        std::vector<uint8_t> want(W * H, 0);
        // Pels outside the region stay 0, as do those of a copy whose source pel would lie past
        // the bitmap's edge.
        for (int y = std::max(y0, 0); y < std::min(y1, H); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, W); x++) {
                if (!inside[y * W + x]) continue;
                if (!copy) {
                    want[y * W + x] = 9;
                } else if (x + 2 < W && y + 1 < H) {
                    want[y * W + x] = pels[(y + 1) * W + x + 2];
                }
            }
        ASSERT_EQ(m.Pels(), want) << "round " << round;
    }
    GpiSetClipRegion(m.ps, 0, nullptr);
    GpiDestroyRegion(m.ps, rgn);
}

// Rows longer than the copy's pieces, between bitmaps and within one, overlapping or not, at
// offsets that are and are not multiples of the page size apart.
TEST(Blit, LongRowsCopyExactly) {
    const int W = 8192, H = 4;
    std::vector<uint8_t> pels(size_t(W) * H);
    // i * 13 alone repeats every 256 pels; the slowly growing i / 251 breaks that, so a piece
    // copied from 256 or 4096 pels away is noticed.
    for (size_t i = 0; i < pels.size(); i++) pels[i] = uint8_t(i * 13 + i / 251);
    struct Case {
        // Each case copies one row of w pels. In the second and third, source and target overlap
        // in the same row, shifted 16 pels right and then left.
        int sx, sy, dx, dy, w;
        bool same;
    } cases[] = {{0, 2, 16, 0, 3904, true},  {0, 0, 16, 0, 5000, true},  {16, 0, 0, 0, 5000, true},
                 {3, 1, 1, 1, 4099, true},   {0, 2, 16, 0, 3904, false}, {5, 0, 4100, 3, 2049, false}};
    for (const Case &c : cases) {
        Mem dst(W, H), other(W, H);
        dst.SetPels(pels);
        other.SetPels(pels);
        Mem &from = c.same ? dst : other;
        POINTL pts[3] = {{c.dx, c.dy}, {c.dx + c.w, c.dy + 1}, {c.sx, c.sy}};
        GpiBitBlt(dst.ps, from.ps, 3, pts, ROP_SRCCOPY, 0);
        std::vector<uint8_t> want = pels;
        // Reads from the untouched pels, so the expected row is right even where the blit's source
        // and target overlap.
        std::memmove(&want[size_t(c.dy) * W + c.dx], &pels[size_t(c.sy) * W + c.sx], size_t(c.w));
        ASSERT_TRUE(dst.Pels() == want) << c.sx << " -> " << c.dx << " w " << c.w;
    }
}

TEST(Blit, ExtremeCoordinatesClipWithoutOverflow) {
    Mem m(4, 4), s(4, 4);
    s.Fill(3);
    GpiSetColor(m.ps, 2);
    // The width between these corners is 4294967294, more than a signed 32-bit value can hold. The
    // fill must still cover exactly the 16 pels of the bitmap.
    POINTL big[2] = {{-0x7FFFFFFF, -0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    EXPECT_EQ(GpiBitBlt(m.ps, 0, 2, big, ROP_PATCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(2), 16);
    // The source corner lies far outside its bitmap. The call succeeds and draws nothing, so the
    // earlier 2s remain.
    POINTL three[3] = {{0, 0}, {4, 4}, {0x7FFFFFFF, 0x7FFFFFFF}};
    EXPECT_EQ(GpiBitBlt(m.ps, s.ps, 3, three, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(2), 16); // no source there
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 1, 1, 8);
    uint8_t px[4] = {9, 0, 0, 0};
    // GpiDrawBits includes its upper right target corner, so this is one pel wide at the largest
    // coordinate, and an exclusive edge one further would not fit in a LONG.
    POINTL db[4] = {{0x7FFFFFFF, 0}, {0x7FFFFFFF, 0}, {0, 0}, {1, 1}};
    EXPECT_EQ(GpiDrawBits(m.ps, px, bi, 4, db, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(9), 0);
}

TEST(Blit, OneBitCopiesAtEveryAlignment) {
    std::mt19937 rng(13);
    const int W = 80;
    std::vector<uint8_t> sp(W * 3), dp(W * 3);
    for (auto &v : sp) v = uint8_t(rng() & 1);
    for (auto &v : dp) v = uint8_t(rng() & 1);
    Mem src(W, 3, 1);
    src.SetPels(sp);
    // Source and target offsets are sometimes whole bytes and sometimes not, so both direct byte
    // copies and shifted ones come up. The largest source end, 24 + 40, stays within 80.
    for (int tx : {0, 3, 8, 16})
        for (int sx : {0, 5, 8, 24})
            for (int w : {1, 7, 8, 9, 23, 40}) {
                Mem dst(W, 3, 1);
                dst.SetPels(dp);
                POINTL pts[3] = {{tx, 0}, {tx + w, 3}, {sx, 0}};
                GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCCOPY, 0);
                auto got = dst.Pels();
                for (int y = 0; y < 3; y++)
                    for (int x = 0; x < W; x++) {
                        uint8_t want =
                            x >= tx && x < tx + w ? sp[y * W + sx + x - tx] : dp[y * W + x];
                        ASSERT_EQ(got[y * W + x], want) << tx << " " << sx << " " << w;
                    }
            }
    // Within one bitmap, shifted both ways by whole bytes and by pels, overlapping or not
    // (the tiler doubles its work area by the tile's width).
    for (int d : {8, -8, 3, -3, 12, -12, 30, -30, 37}) {
        Mem m(W, 1, 1);
        std::vector<uint8_t> row(sp.begin(), sp.begin() + W);
        m.SetPels(row);
        // Moves columns 20 to 49 by d. At -30 and 37 part of the target falls outside the row and
        // is cut off.
        POINTL pts[3] = {{20 + d, 0}, {20 + d + 30, 1}, {20, 0}};
        GpiBitBlt(m.ps, m.ps, 3, pts, ROP_SRCCOPY, 0);
        auto got = m.Pels();
        for (int x = 0; x < W; x++) {
            // x - d lies between 20 and 49 inside the target, and row still holds the values from
            // before the copy.
            uint8_t want = x >= 20 + d && x < 20 + d + 30 ? row[x - d] : row[x];
            ASSERT_EQ(got[x], want) << d << " " << x;
        }
    }
}

// A 1-bit source under a solid pattern leaves one of two results per pel: every ROP, at
// offsets and widths that take the word and vector steps and their ragged ends, into 8-bit
// and 4-bit targets.
TEST(Blit, MonoSourceUnderEveryRopMatchesTheReference) {
    std::mt19937 rng(17);
    const int W = 150;
    std::vector<uint8_t> bits(W * 2), dp(W * 2);
    for (auto &b : bits) b = uint8_t(rng() & 1);
    Mem mono(W, 2, 1);
    mono.SetPels(bits);
    struct Case {
        int tx, sx, w;
    } cases[] = {{3, 0, 1}, {0, 5, 7}, {2, 3, 40}, {5, 9, 100}, {1, 8, 130}, {0, 0, 150}};
    for (int depth : {8, 4}) {
        // A 4-bit target holds just the low half of each value, so colours, pels and results are
        // cut alike: 0x93 becomes 3, 0xE1 becomes 1 and 0x1E becomes 14.
        const uint8_t mask = depth == 8 ? 0xFF : 0x0F;
        for (auto &v : dp) v = uint8_t(rng() & mask);
        Mem deep(W, 2, depth);
        GpiSetColor(deep.ps, 0x93 & mask); // every primitive's colour: the image's is set next
        IMAGEBUNDLE ib{};
        ib.lColor = 0xE1 & mask;
        ib.lBackColor = 0x1E & mask;
        GpiSetAttrs(deep.ps, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &ib);
        for (int rop = 0; rop < 256; rop++)
            for (const Case &c : cases) {
                // Restored for each case because the previous one has altered the target, and many
                // ROPs depend on its old pels.
                deep.SetPels(dp);
                POINTL pts[3] = {{c.tx, 0}, {c.tx + c.w, 2}, {c.sx, 0}};
                ASSERT_EQ(GpiBitBlt(deep.ps, mono.ps, 3, pts, rop, 0), GPI_OK);
                auto got = deep.Pels();
                for (int y = 0; y < 2; y++)
                    for (int x = 0; x < W; x++) {
                        uint8_t want = dp[y * W + x];
                        if (x >= c.tx && x < c.tx + c.w && c.sx + x - c.tx < W) {
                            uint8_t s = bits[y * W + c.sx + x - c.tx] ? ib.lColor : ib.lBackColor;
                            // Ref works on eight bits, so its result is cut to the depth as well:
                            // ROP 0xFF gives 0xFF, which a 4-bit pel holds as 0x0F.
                            want = Ref(uint8_t(rop), 0x93 & mask, s, want) & mask;
                        }
                        ASSERT_EQ(got[y * W + x], want) << "depth " << depth << " rop " << rop
                                                        << " case " << c.tx << "," << c.sx << ","
                                                        << c.w << " at " << x << "," << y;
                    }
            }
    }
}

// A 1-bit pattern picks one of two results per pel: every ROP without a source, rows more
// than a pattern period high, widths past the vector steps.
TEST(Pattern, MonoPatternUnderEveryRopMatchesTheReference) {
    std::mt19937 rng(19);
    const int W = 90, H = 14, PW = 6, PH = 5;
    std::vector<uint8_t> pp(PW * PH), dp(W * H);
    for (auto &v : pp) v = uint8_t(rng() & 1);
    for (auto &v : dp) v = uint8_t(rng());
    Mem dst(W, H);
    GpiSetColor(dst.ps, 0x6C);
    GpiSetBackColor(dst.ps, 0xB5);
    // Colours are set beforehand and survive, since PatternSet changes just the set and reference
    // point.
    PatternSet set(dst.ps, pp, PW, PH, 1, 4, 3);
    for (int rop = 0; rop < 256; rop++) {
        // Shifting by 2 lines up the ROP bits for S = 1 with those for S = 0; if they are equal,
        // the source does not matter. 0xF0 gives 0x30 on both sides and is kept, 0xCC gives 0x33
        // against 0 and is skipped. Sixteen codes remain.
        if (((rop >> 2) & 0x33) != (rop & 0x33)) continue; // uses a source
        dst.SetPels(dp);
        POINTL pts[2] = {{1, 1}, {W - 2, H - 1}};
        ASSERT_EQ(GpiBitBlt(dst.ps, 0, 2, pts, rop, 0), GPI_OK);
        auto got = dst.Pels();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint8_t want = dp[y * W + x];
                if (x >= 1 && x < W - 2 && y >= 1 && y < H - 1) {
                    int px = ((x - 4) % PW + PW) % PW, py = ((y - 3) % PH + PH) % PH;
                    // The source argument is 0, but for the ROPs kept here any value would give
                    // the same result.
                    want = Ref(uint8_t(rop), pp[py * PW + px] ? 0x6C : 0xB5, 0, want);
                }
                ASSERT_EQ(got[y * W + x], want) << "rop " << rop << " at " << x << "," << y;
            }
    }
}

TEST(Blit, StretchOfAHugeTargetWorksOnlyOnWhatIsDrawn) {
    // The source-column table covers the pels drawn, not the whole far-reaching target.
    Mem m(4, 4), s(2, 2);
    s.SetPels({1, 2, 3, 4});
    // Each source column is stretched over 0x8000000 target columns, so the four visible ones all
    // read source column 0. Rows 0 and 1 read source row 0, which makes 4 x 2 pels of value 1.
    POINTL p[4] = {{0, 0}, {0x10000000, 4}, {0, 0}, {2, 2}};
    for (int i = 0; i < 3; i++) EXPECT_EQ(GpiBitBlt(m.ps, s.ps, 4, p, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(1), 8); // the target's first half row is the first source pel
    POINTL d[4] = {{-0x10000000, 0}, {0x10000000, 3}, {0, 0}, {2, 2}};
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 2, 2, 8);
    // Rows of two 8-bit pels are padded to four bytes. With both corners included, the target
    // covers rows 0 to 3, and the whole bitmap becomes 7.
    uint8_t px[8] = {7, 7, 0, 0, 7, 7, 0, 0};
    EXPECT_EQ(GpiDrawBits(m.ps, px, bi, 4, d, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(m.Count(7), 16);
}

TEST(Attributes, RangesNearTheLimitsDoNotOverflow) {
    Mem m(4, 4);
    // Filled with -1 so that the zeros checked below prove the call wrote both entries.
    LONG caps[2] = {-1, -1};
    EXPECT_TRUE(DevQueryCaps(m.dc, 0x7FFFFFFF, 2, caps));
    EXPECT_EQ(caps[0], 0);
    EXPECT_EQ(caps[1], 0);
    LONG table[2] = {0x123456, 0x654321};
    // The second entry's index would pass the largest LONG. The call must neither fail nor wrap
    // round to low entries, so entry 0 still has its default colour.
    EXPECT_TRUE(GpiCreateLogColorTable(m.ps, 0, LCOLF_CONSECRGB, 0x7FFFFFFF, 2, table));
    LONG got[1];
    EXPECT_EQ(GpiQueryLogColorTable(m.ps, 0, 0, 1, got), 1);
    EXPECT_EQ(got[0], LONG(halo::gfx::defaultPalette()[0]));
}

TEST(Pattern, ReferencePointsAtTheCoordinateLimitsKeepTheirPhase) {
    // -2^31 and 2^31 - 8 + 3 are 0 and 3 modulo 8.
    std::vector<uint8_t> pp(64);
    for (int i = 0; i < 64; i++) pp[size_t(i)] = uint8_t(10 + i);
    // The lower limit is written as -0x7FFFFFFF - 1 because 0x80000000 does not fit a signed int.
    // With it, a plain x - rx in 32 bits would overflow even for x = 0.
    for (LONG rx : {LONG(-0x7FFFFFFF - 1), LONG(0x7FFFFFFB)}) {
        SCOPED_TRACE(rx);
        Mem dst(9, 9);
        PatternSet set(dst.ps, pp, 8, 8, 8, rx, rx);
        POINTL pts[2] = {{0, 0}, {9, 9}};
        ASSERT_EQ(GpiBitBlt(dst.ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
        int phase = rx < 0 ? 0 : 3;
        auto got = dst.Pels();
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 9; x++) {
                // Works with the small equivalent phase instead of the extreme reference point:
                // with phase 3, x = 0 is -3 and wraps to pattern column 5.
                int px = ((x - phase) % 8 + 8) % 8, py = ((y - phase) % 8 + 8) % 8;
                ASSERT_EQ(got[size_t(y * 9 + x)], pp[size_t(py * 8 + px)]) << x << "," << y;
            }
    }
}
