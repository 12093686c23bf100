// Bitmaps: creation and selection rules, bits in and out, GpiDrawBits, GpiImage, colour.
#include <functional>
#include <memory>

#include "gpi_fixture.h"

using gpitest::Header;
using gpitest::Mem;
using gpitest::Stride;

// Writes row 0 and finds it again by blitting a strip one pel high from the bottom of the bitmap,
// so bit rows count upwards as the coordinates do. Row 2, the top one, must still hold 0.
TEST(BitmapBits, RowZeroIsTheBottomRow) {
    Mem m(4, 3);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 4, 1, 8);
    uint8_t row[4] = {7, 7, 7, 7};
    ASSERT_EQ(GpiSetBitmapBits(m.ps, 0, 1, row, bi), 1);
    // A blit of the bottom pel row only sees row 0.
    Mem probe(4, 1);
    // The first two points are target corners with the upper one left out, so {0, 0} to {4, 1} is
    // four pels by one. The third is the source's lower corner, and the source takes the target's
    // size.
    POINTL pts[3] = {{0, 0}, {4, 1}, {0, 0}};
    GpiBitBlt(probe.ps, m.ps, 3, pts, ROP_SRCCOPY, 0);
    EXPECT_EQ(probe.Pels(), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(m.At(0, 2), 0);
}

struct StrideCase {
    int bits;
    int32_t bitmapWidth, headerWidth;
    int32_t wantStride; // bytes per row the caller's buffer uses
};

class SetBitsStride : public ::testing::TestWithParam<StrideCase> {};

// Rows of the buffer are as long as the header's width at its bit count says, padded to 4.
TEST_P(SetBitsStride, StrideComesFromTheHeaderWidth) {
    const StrideCase &c = GetParam();
    Mem m(c.bitmapWidth, 3, c.bits);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, c.headerWidth, 3, c.bits);
    // The buffer starts at zero so that a 1 in the bitmap can come from a mark alone. The leftmost
    // pel lies in the highest bits of its byte, hence 0x80 at 1 bit and 0x10 at 4 bits.
    std::vector<uint8_t> buf(size_t(c.wantStride) * 3, 0);
    // Mark the first pel of every row: a wrong stride puts the marks elsewhere.
    for (int r = 0; r < 3; r++)
        buf[size_t(r) * c.wantStride] = c.bits == 1 ? 0x80 : c.bits == 4 ? 0x10 : 1;
    ASSERT_EQ(GpiSetBitmapBits(m.ps, 0, 3, buf.data(), bi), 3);
    for (int r = 0; r < 3; r++) EXPECT_EQ(m.At(0, r), 1) << "row " << r;
    // With one mark for each of the three rows, a fourth 1 would mean that a mark was read at a
    // second place.
    EXPECT_EQ(m.Count(1), 3);
}

// The stride is (width * bits + 31) / 32 words of 4 bytes. A 4-bit header 17 wide needs 68 bits,
// so 3 words or 12 bytes. Several cases give the bitmap another width on purpose: in {8, 10, 5, 8}
// the header's 5 gives 8 bytes where the bitmap's 10 would give 12.
INSTANTIATE_TEST_SUITE_P(Table, SetBitsStride,
                         ::testing::Values(StrideCase{8, 5, 5, 8}, StrideCase{8, 10, 5, 8},
                                           StrideCase{8, 3, 9, 12}, StrideCase{1, 33, 33, 8},
                                           StrideCase{1, 10, 40, 8}, StrideCase{1, 40, 31, 4},
                                           StrideCase{4, 9, 9, 8}, StrideCase{4, 3, 17, 12}));

TEST(BitmapBits, RowsBeyondTheBitmapAreIgnored) {
    Mem m(4, 2);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 4, 5, 8);
    std::vector<uint8_t> buf(4 * 5, 9);
    // Rows 1 to 5 are offered but the bitmap ends at row 1, so one row is stored and the result
    // counts that row, not the five asked for.
    EXPECT_EQ(GpiSetBitmapBits(m.ps, 1, 5, buf.data(), bi), 1);
    EXPECT_EQ(m.Count(9), 4);
    // Row 2 is the first one past the top. Starting there is no error: it stores nothing and
    // returns 0.
    EXPECT_EQ(GpiSetBitmapBits(m.ps, 2, 1, buf.data(), bi), 0);
}

TEST(BitmapBits, QueryStrideFromBitmapWidthAndHeaderRewritten) {
    Mem m(5, 3);
    std::vector<uint8_t> pels(15);
    for (int i = 0; i < 15; i++) pels[i] = uint8_t(i + 1);
    m.SetPels(pels);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 1, 1, 8); // wrong size on purpose
    // Five pels of 8 bits are padded to 8 bytes, so three rows need 24. The stride must come from
    // the bitmap here, since the header passed in claims a width of 1.
    std::vector<uint8_t> buf(8 * 3, 0xEE);
    ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, 3, buf.data(), bi), 3);
    EXPECT_EQ(bi->cx, 5u);
    EXPECT_EQ(bi->cy, 3u);
    for (int r = 0; r < 3; r++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(buf[r * 8 + x], pels[r * 5 + x]);
    // The colour table follows the space's colours: index 0 black, the top index white.
    const uint32_t *table = reinterpret_cast<const uint32_t *>(hs.data() + 64);
    EXPECT_EQ(table[0], 0x000000u);
    EXPECT_EQ(table[255], 0xFFFFFFu);
    // 1-bit: rows of (width + 31) / 32 words and the two-entry table.
    Mem mono(33, 2, 1);
    mono.SetPels(std::vector<uint8_t>(66, 1));
    BITMAPINFO2 *b1 = Header(hs, 0, 0, 1);
    // A row of 33 bits takes two words, so the two rows fill 16 bytes. Pel 32 is the top bit of
    // the fifth byte, which puts it at index 4 for the first row and 8 + 4 = 12 for the second.
    // The value 0x80 also shows that the padding bits after it are 0.
    std::vector<uint8_t> mbuf(16, 0);
    ASSERT_EQ(GpiQueryBitmapBits(mono.ps, 0, 2, mbuf.data(), b1), 2);
    EXPECT_EQ(mbuf[4], 0x80);
    EXPECT_EQ(mbuf[12], 0x80);
    EXPECT_EQ(table[0], 0x000000u);
    EXPECT_EQ(table[1], 0xFFFFFFu);
    EXPECT_EQ(b1->cx, 33u);
}

// The colour table a read returns follows every change of the space's colours, however
// many reads came before.
TEST(BitmapBits, QueriedColourTableFollowsEachColourChange) {
    Mem m(4, 2);
    const uint32_t *defaults = halo::gfx::defaultPalette();
    std::vector<ULONG> grey(256);
    // Entry i is the grey with i in all three colour bytes, so entry 5 is 0x050505, the value
    // expected once the palette is selected.
    for (ULONG i = 0; i < 256; i++) grey[i] = i * 0x010101;
    HPAL pal = GpiCreatePalette(0, 0, LCOLF_CONSECRGB, 256, grey.data());
    ASSERT_NE(pal, 0u);
    LONG one = 0x123456;
    ULONG entry = 0xABCDEF, animated = 0x0F0F0F;
    // The steps share one space and must run in this order, because a step builds on the state the
    // ones before it left. Setting and animating entries show up in the space's table because the
    // palette is still selected then, and the logical table is tried after the palette is gone.
    struct Step {
        const char *name;
        std::function<void()> change;
        uint32_t want; // entry 5 of the table read after the change
    } steps[] = {
        {"at start", [] {}, defaults[5]},
        {"palette selected", [&] { GpiSelectPalette(m.ps, pal); }, 0x050505},
        {"palette entry set", [&] { GpiSetPaletteEntries(pal, LCOLF_CONSECRGB, 5, 1, &entry); },
         0xABCDEF},
        {"palette animated", [&] { GpiAnimatePalette(pal, LCOLF_CONSECRGB, 5, 1, &animated); },
         0x0F0F0F},
        {"palette deselected", [&] { GpiSelectPalette(m.ps, 0); }, defaults[5]},
        {"logical table", [&] { GpiCreateLogColorTable(m.ps, 0, LCOLF_CONSECRGB, 5, 1, &one); },
         0x123456},
        {"table reset", [&] { GpiCreateLogColorTable(m.ps, LCOL_RESET, LCOLF_CONSECRGB, 0, 0, nullptr); },
         defaults[5]},
    };
    // Two rows of four 8-bit pels take 8 bytes, which is also more than the single 4-byte row of
    // the 1-bit read needs.
    std::vector<uint8_t> hs, buf(8);
    // A 1-bit bitmap in the space reads black and white; its 8-bit one then reads its own.
    BITMAPINFO2 *b1 = Header(hs, 8, 1, 1);
    HBITMAP mono = GpiCreateBitmap(m.ps, reinterpret_cast<PBITMAPINFOHEADER2>(b1), 0, nullptr, nullptr);
    ASSERT_NE(GpiSetBitmap(m.ps, mono), HBM_ERROR);
    b1 = Header(hs, 8, 1, 1);
    ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, 1, buf.data(), b1), 1);
    const uint32_t *table = reinterpret_cast<const uint32_t *>(hs.data() + 64);
    EXPECT_EQ(table[0], 0x000000u);
    EXPECT_EQ(table[1], 0xFFFFFFu);
    // The space's own bitmap goes back in first, because a bitmap that is still selected cannot be
    // deleted.
    GpiSetBitmap(m.ps, m.bm);
    GpiDeleteBitmap(mono);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The second read has no change before it, so it checks that repeating a read gives the
        // same table, while the first one checks that the change was noticed.
        for (int read = 0; read < 2; read++) {
            BITMAPINFO2 *bi = Header(hs, 4, 2, 8);
            ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, 2, buf.data(), bi), 2);
            EXPECT_EQ(reinterpret_cast<const uint32_t *>(hs.data() + 64)[5], step.want);
        }
    }
    // The delete succeeds because the fifth step took the palette out of the space; a selected
    // palette is refused.
    EXPECT_TRUE(GpiDeletePalette(pal));
}

TEST(Bitmap, CreationSelectionAndDeletionRules) {
    Mem a(4, 4), b(4, 4);
    // A bitmap is selected in one space at most.
    EXPECT_EQ(GpiSetBitmap(b.ps, a.bm), HBM_ERROR);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_BITMAP_IS_SELECTED));
    EXPECT_FALSE(GpiDeleteBitmap(a.bm));
    // Each select returns the handle that was there before, which lets the four calls be followed:
    // a gives up its bitmap, b takes it and returns its own, b takes its own back and returns a's,
    // and a, empty by now, returns 0. Both spaces end as they began, so the rest of the test can
    // go on using them.
    EXPECT_EQ(GpiSetBitmap(a.ps, 0), a.bm);
    EXPECT_EQ(GpiSetBitmap(b.ps, a.bm), b.bm); // the previous one comes back
    EXPECT_EQ(GpiSetBitmap(b.ps, b.bm), a.bm);
    EXPECT_EQ(GpiSetBitmap(a.ps, a.bm), HBITMAP(0));
    BITMAPINFOHEADER p{};
    ASSERT_TRUE(GpiQueryBitmapParameters(a.bm, &p));
    EXPECT_EQ(p.cx, 4);
    EXPECT_EQ(p.cBitCount, 8);
    std::vector<uint8_t> hs;
    // At one byte per pel this is 1,600,000,000 bytes. That still fits in a signed 32-bit number,
    // so the refusal does not depend on the size overflowing.
    BITMAPINFO2 *bi = Header(hs, 40000, 40000, 8);
    EXPECT_EQ(GpiCreateBitmap(a.ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INSUFFICIENT_MEMORY));
    // A bit count of 24 is refused even for a bitmap as small as 4 x 4.
    bi = Header(hs, 4, 4, 24);
    EXPECT_EQ(GpiCreateBitmap(a.ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), 0, nullptr, nullptr),
              0u);
    // Handles run out at the configured limit, with the id the server reports specially.
    int live = halo::gfx::liveBitmapCount();
    // The limit counts bitmaps that exist already, so live + 1 leaves room for exactly one more:
    // the first create below succeeds and the second fails.
    halo::gfx::setBitmapLimit(live + 1);
    bi = Header(hs, 2, 2, 1);
    HBITMAP one =
        GpiCreateBitmap(a.ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), 0, nullptr, nullptr);
    EXPECT_NE(one, 0u);
    EXPECT_EQ(GpiCreateBitmap(a.ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_BITMAP_HANDLES_EXHAUSTED));
    // The limit outlives this test, so leaving it in place would make later tests run out of
    // bitmaps.
    halo::gfx::setBitmapLimit(0);
    EXPECT_TRUE(GpiDeleteBitmap(one));
    EXPECT_FALSE(GpiDeleteBitmap(one));
}

TEST(Bitmap, InitialBitsAndFourBitConversions) {
    Mem scratch(1, 1);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 3, 1, 4);
    // Three 4-bit pels, 1, 2 and 3, are packed high half first into 0x12 and 0x30. The last two
    // bytes pad the row to 4.
    uint8_t bits4[4] = {0x12, 0x30, 0, 0};
    HBITMAP hb =
        GpiCreateBitmap(scratch.ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), CBM_INIT, bits4, bi);
    ASSERT_NE(hb, 0u);
    halo::gfx::BitmapCopy c;
    ASSERT_TRUE(halo::gfx::readBitmap(hb, &c));
    // The new bitmap keeps the 4 bits of its header although the space it was created through
    // holds an 8-bit one, and its packed bytes come back unchanged.
    EXPECT_EQ(c.bits, 4);
    EXPECT_EQ(c.rows[0], 0x12);
    EXPECT_EQ(c.rows[1], 0x30);
    GpiDeleteBitmap(hb);
}

TEST(Bitmap, DifferentBitCountsMatchByColour) {
    Mem deep(2, 1);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 2, 1, 1);
    // The colour table follows the 64-byte header in the same buffer, so writing here changes what
    // the bits mean to the call below.
    uint32_t *table = reinterpret_cast<uint32_t *>(hs.data() + 64);
    table[0] = 0xFFFFFF; // 0 bits white, 1 bits black
    table[1] = 0x000000;
    uint8_t row[4] = {0x80, 0, 0, 0};
    ASSERT_EQ(GpiSetBitmapBits(deep.ps, 0, 1, row, bi), 1);
    auto got = deep.Pels();
    // The indices are looked up in the palette and compared as colours, so the test does not
    // depend on which index the match picks. The first bit is 1 and table[1] is black; the second
    // is 0 and table[0] is white. Copying the bit values as indices would give the reverse.
    EXPECT_EQ(halo::gfx::defaultPalette()[got[0]], 0x000000u);
    EXPECT_EQ(halo::gfx::defaultPalette()[got[1]], 0xFFFFFFu);
}

TEST(DrawBits, TargetInclusiveSourceHalfOpen) {
    Mem m(10, 10);
    std::vector<uint8_t> hs;
    BITMAPINFO2 *bi = Header(hs, 4, 3, 8);
    std::vector<uint8_t> data(4 * 3);
    for (int i = 0; i < 12; i++) data[i] = uint8_t(i + 1);
    // The target runs from 2 to 5 and from 2 to 4 with both ends counted, which is 4 x 3. The
    // source runs from 0 up to but not including 4 and 3, again 4 x 3, so nothing is stretched.
    // Reading both the same way would give sizes that differ by one.
    POINTL pts[4] = {{2, 2}, {5, 4}, {0, 0}, {4, 3}}; // 4 x 3 target, inclusive
    ASSERT_EQ(GpiDrawBits(m.ps, data.data(), bi, 4, pts, ROP_SRCCOPY, 0), GPI_OK);
    // The data holds 1 to 12 and no 0, so each pel that was drawn drops out of the count of zeros.
    EXPECT_EQ(m.Count(0), 100 - 12);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(m.At(2 + x, 2 + y), data[y * 4 + x]);
    // Options 0 and 4 give the same result; a 1-bit source takes the image colours.
    Mem n(8, 1);
    GpiSetColor(n.ps, 3);
    GpiSetBackColor(n.ps, 4);
    BITMAPINFO2 *b1 = Header(hs, 8, 1, 1);
    // 0xA5 is 10100101. A 1 bit takes the foreground 3 and a 0 bit the background 4, which gives 3
    // 4 3 4 4 3 4 3.
    uint8_t bits[4] = {0xA5, 0, 0, 0};
    POINTL q[4] = {{0, 0}, {7, 0}, {0, 0}, {8, 1}};
    ASSERT_EQ(GpiDrawBits(n.ps, bits, b1, 4, q, ROP_SRCCOPY, BBO_PAL_COLORS), GPI_OK);
    EXPECT_EQ(n.Pels(), (std::vector<uint8_t>{3, 4, 3, 4, 4, 3, 4, 3}));
}

TEST(Image, TopDownRowsFromTheCurrentPositionAsTopLeft) {
    Mem m(6, 6);
    GpiSetColor(m.ps, 5);
    POINTL at{1, 4};
    GpiMove(m.ps, &at);
    SIZEL sz{3, 2};
    // Image rows are padded to whole bytes, not to 4 as bitmap rows are: three pels take one byte
    // per row, so two bytes are the whole image.
    uint8_t rows[2] = {0xA0, 0x40}; // top row "#.#", second row ".#."
    ASSERT_EQ(GpiImage(m.ps, 0, &sz, 2, rows), GPI_OK);
    EXPECT_EQ(m.Picture(), "......\n"
                           ".#.#..\n"
                           "..#...\n"
                           "......\n"
                           "......\n"
                           "......\n");
    // The background mix decides what 0 bits do.
    GpiSetBackColor(m.ps, 6);
    GpiSetBackMix(m.ps, BM_OVERPAINT);
    // The same call lands on the same pels, so drawing an image leaves the current position where
    // it was.
    GpiImage(m.ps, 0, &sz, 2, rows);
    EXPECT_EQ(m.At(2, 4), 6);
    EXPECT_EQ(m.At(1, 4), 5);
    EXPECT_EQ(GpiImage(m.ps, 0, &sz, 1, rows), GPI_ERROR); // data too short
}

TEST(Attributes, SetAttrsMasksDefaultsAndQueries) {
    Mem m(4, 4);
    EXPECT_TRUE(GpiSetColor(m.ps, 12));
    EXPECT_EQ(GpiQueryColor(m.ps), 12);
    EXPECT_TRUE(GpiSetMix(m.ps, FM_XOR));
    EXPECT_FALSE(GpiSetMix(m.ps, 99));
    EXPECT_TRUE(GpiSetBackMix(m.ps, BM_OVERPAINT));
    EXPECT_EQ(GpiQueryBackMix(m.ps), BM_OVERPAINT);
    EXPECT_EQ(GpiQueryBackMix(0xBAD), -1);
    AREABUNDLE ab{};
    ab.lColor = 40;
    // The first mask names the attributes read from the bundle, here the colour; the second names
    // those put back to their defaults. Nothing but lColor therefore has to be filled in.
    ASSERT_TRUE(GpiSetAttrs(m.ps, PRIM_AREA, ABB_COLOR, ABB_SET | ABB_SYMBOL | ABB_REF_POINT, &ab));
    POINTL pts[2] = {{0, 0}, {1, 1}};
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    // The fill shows the area colour 40 and not the 12 set by GpiSetColor before it, so the later
    // setting for areas wins.
    EXPECT_EQ(m.At(0, 0), 40);
    EXPECT_FALSE(GpiSetAttrs(m.ps, 9, 1, 0, &ab));
    // Colours are pel values masked to the depth.
    Mem mono(2, 1, 1);
    // One bit per pel leaves 0xFF & 1 = 1.
    GpiSetColor(mono.ps, 0xFF);
    GpiBitBlt(mono.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(mono.At(0, 0), 1);
    // GpiResetPS keeps the colour table and the bitmap.
    LONG t[1] = {0x010203};
    GpiCreateLogColorTable(m.ps, 0, LCOLF_CONSECRGB, 3, 1, t);
    ASSERT_TRUE(GpiResetPS(m.ps, GRES_ATTRS));
    EXPECT_EQ(GpiQueryColor(m.ps), 0);
    LONG got[1];
    EXPECT_EQ(GpiQueryLogColorTable(m.ps, 0, 3, 1, got), 1);
    EXPECT_EQ(got[0], 0x010203);
    // Selecting the bitmap again returns its own handle, which shows that the reset left it in the
    // space.
    EXPECT_EQ(GpiSetBitmap(m.ps, m.bm), m.bm);
}

TEST(Colour, LogicalTablesAndRgbMode) {
    Mem m(2, 2);
    LONG t[2] = {0x112233, 0x445566};
    ASSERT_TRUE(GpiCreateLogColorTable(m.ps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 10, 2, t));
    LONG q[4];
    // With LCOLOPT_INDEX the array holds pairs of index and colour, and both the count passed and
    // the result are in array elements. Four elements are therefore two entries, 10 and 11, with
    // the colours at q[1] and q[3].
    ASSERT_EQ(GpiQueryLogColorTable(m.ps, LCOLOPT_INDEX, 10, 4, q), 4);
    EXPECT_EQ(q[0], 10);
    EXPECT_EQ(q[1], 0x112233);
    EXPECT_EQ(q[3], 0x445566);
    ASSERT_TRUE(GpiCreateLogColorTable(m.ps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
    // In RGB mode there is no table to copy from, so the call returns a marker instead of a count.
    EXPECT_EQ(GpiQueryLogColorTable(m.ps, 0, 0, 1, q), QLCT_RGB);
    // In RGB mode a colour is matched to the nearest of the device's colours.
    GpiSetColor(m.ps, 0xFFFFFF);
    POINTL pts[2] = {{0, 0}, {1, 1}};
    GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    EXPECT_EQ(halo::gfx::defaultPalette()[m.At(0, 0)], 0xFFFFFFu);
    ASSERT_TRUE(GpiCreateLogColorTable(m.ps, LCOL_RESET, LCOLF_CONSECRGB, 0, 0, nullptr));
    EXPECT_EQ(GpiQueryLogColorTable(m.ps, 0, 0, 1, q), 1);
    LONG real[2];
    EXPECT_EQ(GpiQueryRealColors(m.ps, 0, 0, 2, real), 2);
    EXPECT_EQ(real[0], 0);
}

TEST(Bitmap, SpaceMovedToAnotherDeviceLeavesNoStaleLink) {
    // The first device must forget a space that moved on and was then destroyed.
    Mem m(4, 4);
    HDC first = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    HPS ps = GpiCreatePS(0, first, nullptr, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    HDC second = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    // The space is moved straight to the second device without being released from the first, so
    // the move itself has to undo the old link.
    ASSERT_TRUE(GpiAssociate(ps, second));
    ASSERT_TRUE(GpiDestroyPS(ps));
    RECTL rects[4];
    // The fields ask for rectangles from number 1 on, with room for 4; the third receives the
    // number returned.
    RGNRECT ctl{1, 4, 0, RECTDIR_LFRT_BOTTOP};
    GREGETCLIPRECTS args{nullptr, &ctl, rects};
    EXPECT_EQ(GreEntry(first, NGreGetClipRects, &args), GRE_OK);
    EXPECT_EQ(ctl.crcReturned, 0u);
    DevCloseDC(first);
    DevCloseDC(second);
}

TEST(BitmapBits, HeadersThatCannotDescribeTheirBitsFail) {
    Mem m(8, 2);
    m.Fill(5);
    std::vector<uint8_t> hs;
    std::vector<uint8_t> data(256, 1);
    POINTL pts[4] = {{0, 0}, {1, 1}, {0, 0}, {2, 2}};
    struct Case {
        const char *title;
        ULONG cbFix, cx, cy;
    } cases[] = {
        {"width past 31 bits", 64, 0x80000000u, 2},
        {"row stride past 31 bits", 64, 0x7FFFFFF0u, 2},
        {"height past 31 bits", 64, 2, 0x80000000u},
        {"header longer than a header", 0x10000000u, 8, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        BITMAPINFO2 *bi = Header(hs, 8, 2, 8);
        bi->cbFix = c.cbFix;
        bi->cx = c.cx;
        bi->cy = c.cy;
        EXPECT_EQ(GpiSetBitmapBits(m.ps, 0, 2, data.data(), bi), GPI_ALTERROR);
        EXPECT_NE(halo::gfx::lastError(), 0u);
        EXPECT_EQ(GpiDrawBits(m.ps, data.data(), bi, 4, pts, ROP_SRCCOPY, 0), GPI_ERROR);
        // A query writes the size fields itself from the bitmap, so bad sizes on the way in are no
        // error there. The header length is still relied on, so that case must fail for queries
        // too.
        if (c.cbFix > 64) {
            EXPECT_EQ(GpiQueryBitmapBits(m.ps, 0, 2, data.data(), bi), GPI_ALTERROR);
        }
    }
    // All 16 pels still hold 5, so none of the refused calls drew part of its data before failing.
    EXPECT_EQ(m.Count(5), 16);
}

TEST(Image, SizesPastTheCoordinateRangeFail) {
    Mem m(4, 4);
    POINTL at{1, 3};
    GpiMove(m.ps, &at);
    uint8_t rows[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    SIZEL wide{0x7FFFFFFC, 1};
    // The length passed is far larger than the real 4 bytes so that the call is not refused for
    // too little data: this width needs 0x10000000 bytes. The size itself has to be refused, and
    // before the rows are read.
    EXPECT_EQ(GpiImage(m.ps, 0, &wide, 0x7FFFFFFF, rows), GPI_ERROR);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_PARAMETER));
    // One pel wide means one byte per row, so this height needs exactly the 0x7FFFFFFF bytes
    // claimed. Starting at y = 3, the image would reach far below the lowest coordinate of the
    // bitmap.
    SIZEL tall{1, 0x7FFFFFFF};
    EXPECT_EQ(GpiImage(m.ps, 0, &tall, 0x7FFFFFFF, rows), GPI_ERROR);
    EXPECT_EQ(m.Count(0), 16);
}

TEST(Blit, DestroyedSpaceIsRefusedRightAfterItsBlits) {
    // Blits between two spaces over and over, then one is destroyed: its handle must be
    // refused at once, as either end of a blit, and the other space must still draw.
    Mem target(4, 1);
    // Held by pointer so that it can be destroyed in the middle of the test, while target lives
    // on.
    auto source = std::make_unique<Mem>(4, 1);
    source->Fill(5);
    HPS gone = source->ps;
    POINTL pts[3] = {{0, 0}, {4, 1}, {0, 0}};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(GpiBitBlt(target.ps, gone, 3, pts, ROP_SRCCOPY, 0), GPI_OK);
        // Copying back leaves the source at 5, since the target was filled from it just before.
        // Each space thus serves as source and as target.
        ASSERT_EQ(GpiBitBlt(gone, target.ps, 3, pts, ROP_SRCCOPY, 0), GPI_OK);
    }
    EXPECT_EQ(target.Count(5), 4);
    source.reset();
    EXPECT_EQ(GpiBitBlt(target.ps, gone, 3, pts, ROP_SRCCOPY, 0), GPI_ERROR);
    EXPECT_EQ(GpiBitBlt(gone, target.ps, 3, pts, ROP_SRCCOPY, 0), GPI_ERROR);
    // Created after the two refusals, so a new space that happened to get the old handle's value
    // could not make those calls succeed.
    Mem other(4, 1);
    other.Fill(7);
    EXPECT_EQ(GpiBitBlt(target.ps, other.ps, 3, pts, ROP_SRCCOPY, 0), GPI_OK);
    EXPECT_EQ(target.Count(7), 4);
}
