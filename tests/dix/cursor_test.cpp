// Cursors from bitmaps and from font glyphs: realization on every screen, the shared glyph
// images, and the metrics a glyph gives its cursor.
#include <cstring>

#include "atom.h"
#include "cursor.h"
#include "font.h"
#include "gcfont_fixture.h"
#include "os.h"
#include "os_double.h"

namespace {

using gcfonttest::Stage;

// Opens the cursor font under ClientId(1) for every test, so the font path set here must exist on
// the machine. The scratch GCs have to be there before the first cursor is made, because glyphs
// are drawn through them.
class CursorTest : public Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        InitAtomTable();
        StartFontLayer();
        ASSERT_TRUE(CreateScratchGCs(0));
        ASSERT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
        ASSERT_EQ(OpenFont(client, ClientId(1), 0, 6, "cursor"), Success);
        cursorFont = static_cast<FontPtr>(LookupResourceByType(ClientId(1), RT_FONT));
        ASSERT_NE(cursorFont, nullptr);
    }
    void TearDown() override {
        dixtest::ResetDix();
        FreeScratchGCs(0);
        StopFontLayer();
        Stage::TearDown();
    }
    // Borrowed from the resource table; the tests read its reference count but never close it
    // directly.
    FontPtr cursorFont = nullptr;
};

TEST_F(CursorTest, GlyphCursorsOfOneFontShareTheirImage) {
    int fontRefs = cursorFont->refcnt;
    CursorPtr a = nullptr, b = nullptr;
    // In the cursor font a shape's mask is the character after it, so 68 is drawn with 69 as its
    // mask.
    ASSERT_EQ(CreateCursorFromGlyphs(ClientId(1), 68, ClientId(1), 69, 0, 0, 0, 0xffff, 0xffff,
                                     0xffff, &a, client),
              Success);
    ASSERT_EQ(CreateCursorFromGlyphs(ClientId(1), 68, ClientId(1), 69, 1, 2, 3, 4, 5, 6, &b, client),
              Success);
    EXPECT_NE(a, b);
    // The colours differ but the image is the same, so colours belong to the cursor and only the
    // bits are shared.
    EXPECT_EQ(a->bits, b->bits);
    EXPECT_EQ(a->bits->refcnt, 2);
    EXPECT_EQ(b->foreGreen, 2);
    EXPECT_EQ(cursorFont->refcnt, fontRefs + 1); // the cache node's
    EXPECT_GT(a->bits->width, 1);
    EXPECT_GT(a->bits->height, 1);
    // Sharing the bits does not spare the screen any work: each cursor is realized by itself.
    EXPECT_EQ(fake->Count("RealizeCursor"), 2);
    // The glyphs were drawn through a depth-1 scratch GC into a bitmap of the cursor's size.
    auto pixmaps = fake->Calls("CreatePixmap");
    ASSERT_GE(pixmaps.size(), 2u);
    EXPECT_EQ(pixmaps.back().args, (std::vector<long>{a->bits->width, a->bits->height, 1}));
    // One text call draws the source glyph and one the mask.
    EXPECT_GE(fake->Count("PolyText16"), 2);

    FreeCursor(a, 0);
    EXPECT_EQ(b->bits->refcnt, 1);
    FreeCursor(b, 0);
    EXPECT_EQ(cursorFont->refcnt, fontRefs);
    EXPECT_EQ(fake->Count("UnrealizeCursor"), 2);
    // A new cursor of the same glyphs renders again: the cache entry went with the image.
    int texts = fake->Count("PolyText16");
    CursorPtr c = nullptr;
    ASSERT_EQ(CreateCursorFromGlyphs(ClientId(1), 68, ClientId(1), 69, 0, 0, 0, 0, 0, 0, &c, client),
              Success);
    EXPECT_EQ(fake->Count("PolyText16"), texts + 2);
    FreeCursor(c, 0);
}

TEST_F(CursorTest, ACursorLivesWhileItHasHolders) {
    CursorPtr cursor = nullptr;
    ASSERT_EQ(CreateCursorFromGlyphs(ClientId(1), 68, ClientId(1), 69, 0, 0, 0, 0, 0, 0, &cursor,
                                     client),
              Success);
    // The resource takes over the reference that creation returned, so the count is still 1 here
    // and becomes 2 with the window's.
    ASSERT_TRUE(AddResource(ClientId(5), RT_CURSOR, cursor));
    cursor->refcnt++; // a window takes it
    FreeResourceById(ClientId(5), RT_NONE);
    EXPECT_EQ(cursor->refcnt, 1);
    EXPECT_EQ(fake->Count("UnrealizeCursor"), 0);
    // The font may go while the cursor's image keeps it.
    int refs = cursorFont->refcnt;
    // This drops only the resource's reference. The font record stays readable through cursorFont
    // because the cached image holds another until FreeCursor below.
    FreeResourceById(ClientId(1), RT_NONE);
    EXPECT_EQ(cursorFont->refcnt, refs - 1);
    FreeCursor(cursor, 0);
    EXPECT_EQ(fake->Count("UnrealizeCursor"), 1);
}

TEST_F(CursorTest, WithoutAMaskFontEveryMaskBitIsSet) {
    CursorPtr cursor = nullptr;
    ASSERT_EQ(CreateCursorFromGlyphs(ClientId(1), 2, 0, 0, 0, 0, 0, 0, 0, 0, &cursor, client),
              Success);
    CursorBitsPtr bits = cursor->bits;
    // The value -1 marks bits that are not shared through the glyph cache, unlike the counted
    // image of two glyphs.
    EXPECT_EQ(bits->refcnt, -1);
    // The size covers whole padded rows, so the padding bits of the mask have to be set as well.
    size_t bytes = CursorImageBytes(bits->width, bits->height);
    for (size_t i = 0; i < bytes; i++) ASSERT_EQ(bits->mask[i], 0xff) << i;
    FreeCursor(cursor, 0);
}

TEST_F(CursorTest, BadFontsAndCharactersOutsideTheFont) {
    CursorPtr cursor = nullptr;
    EXPECT_EQ(CreateCursorFromGlyphs(ClientId(7), 0, 0, 0, 0, 0, 0, 0, 0, 0, &cursor, client),
              BadFont);
    EXPECT_EQ(client->badValue, ClientId(7));
    EXPECT_EQ(CreateCursorFromGlyphs(ClientId(1), 0, ClientId(8), 1, 0, 0, 0, 0, 0, 0, &cursor,
                                     client),
              BadFont);
    EXPECT_EQ(client->badValue, ClientId(8));
    // The cursor font has one row whose columns end at 153.
    EXPECT_EQ(CreateCursorFromGlyphs(ClientId(1), 321, 0, 0, 0, 0, 0, 0, 0, 0, &cursor, client),
              BadValue);
    // Characters are two-byte codes: 321 is 0x141, row 1 column 65, and 400 is 0x190, row 1 column
    // 144. Both columns would fit, so it is the row that puts them outside the font.
    EXPECT_EQ(client->badValue, 321u);
    EXPECT_EQ(CreateCursorFromGlyphs(ClientId(1), 0, ClientId(1), 400, 0, 0, 0, 0, 0, 0, &cursor,
                                     client),
              BadValue);
    EXPECT_EQ(client->badValue, 400u);
    // Each refusal came before any screen was asked to realize a cursor.
    EXPECT_EQ(fake->Count("RealizeCursor"), 0);
}

TEST_F(CursorTest, TheRootCursorComesFromTheCursorFont) {
    CursorPtr cursor = OpenRootCursor("cursor", 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->backRed, 0xffff);
    EXPECT_EQ(cursor->foreRed, 0);
    EXPECT_EQ(OpenRootCursor("no-such-cursor-font", 0), nullptr);
}

// Realization is all or nothing: when a later screen refuses, the screens that had accepted are
// undone. The fake of screen 0 therefore counts one unrealize for each failed attempt, by raw bits
// and by glyphs.
TEST_F(CursorTest, ACursorRefusedByTheSecondScreenExistsOnNone) {
    screentest::FakeScreen second(1);
    second.realizeCursorResult = FALSE;
    screenInfo.screens[1] = second.ptr();
    screenInfo.screenCount = 2;
    CursorMetricRec metrics = {16, 16, 0, 0};
    long blocks = ostest::liveBlocks();
    // These buffers are on the stack, so the failing call must not try to free them. 64 bytes hold
    // 16 rows of up to 4 bytes.
    uint8_t source[64] = {}, mask[64] = {};
    EXPECT_EQ(MakeCursorFromBits(source, mask, &metrics, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(fake->Count("RealizeCursor"), 1);
    EXPECT_EQ(fake->Count("UnrealizeCursor"), 1);
    EXPECT_EQ(ostest::liveBlocks(), blocks);
    CursorPtr cursor = nullptr;
    EXPECT_EQ(CreateCursorFromGlyphs(ClientId(1), 68, ClientId(1), 69, 0, 0, 0, 0, 0, 0, &cursor,
                                     client),
              BadAlloc);
    EXPECT_EQ(fake->Count("UnrealizeCursor"), 2);
    // The second screen is a local object, so it has to leave screenInfo before the fixture's
    // TearDown walks the screens.
    screenInfo.screenCount = 1;
    screenInfo.screens[1] = nullptr;
}

// A font of one glyph whose metrics each case sets.
CharInfoRec theGlyph;
// Answers every character with the same glyph, so a case controls the metrics by setting theGlyph
// alone.
int OneGlyph(FontPtr, unsigned long, unsigned char *, FontEncoding, unsigned long *count,
             CharInfoPtr *glyphs) {
    *count = 1;
    glyphs[0] = &theGlyph;
    return Successful;
}

TEST(GlyphCursorMetrics, TheImageHoldsTheGlyphAndItsOrigin) {
    FontRec font{};
    // The rows stay at zero, so the font covers codes 0 to 255: 'x' is inside and 321 is not.
    font.info.lastCol = 255;
    font.get_glyphs = OneGlyph;
    // The image spans the glyph's box extended to the origin. Width is max(r, 0) - min(l, 0), so
    // bearings 2 to 8 give 8 and -3 to -1 give 3. Height is max(a, 0) + max(d, 0), so ascent -2
    // with descent 6 gives 6. The hot spot is the origin inside that box, here max(-l, 0) and
    // max(a, 0).
    struct Case {
        int16_t l, r, a, d;
        uint16_t width, height;
        int16_t xhot, yhot;
    } cases[] = {
        {2, 8, 5, 1, 8, 6, 0, 5},    // the glyph right of the origin
        {-3, -1, 5, 1, 3, 6, 3, 5},  // left of it
        {-2, 4, 5, 2, 6, 7, 2, 5},   // across it
        {0, 4, -2, 6, 4, 6, 0, 0},   // below the baseline
        {0, 4, 6, -2, 4, 6, 0, 6},   // above it
        {0, 0, 0, 0, 1, 1, 0, 0},    // blank: one pixel, not none
    };
    for (const Case &c : cases) {
        theGlyph.metrics = {c.l, c.r, 0, c.a, c.d, 0};
        CursorMetricRec m{};
        ASSERT_TRUE(GlyphCursorMetrics(&font, 'x', &m));
        EXPECT_EQ(m.width, c.width) << c.l << "," << c.r;
        EXPECT_EQ(m.height, c.height) << c.a << "," << c.d;
        EXPECT_EQ(m.xhot, c.xhot);
        EXPECT_EQ(m.yhot, c.yhot);
    }
    // The null result pointer shows that a character outside the font is refused before any
    // metrics are written.
    EXPECT_FALSE(GlyphCursorMetrics(&font, 321, nullptr));
}

TEST_F(CursorTest, AGlyphOfHugeBearingsIsRefusedWithoutAHugeAllocation) {
    FontRec font{};
    font.info.lastCol = 255;
    font.get_glyphs = OneGlyph;
    // The width becomes 32767 + 32768 = 65535 and the height 65534. At one bit a pixel that is
    // about 512 MiB for one image, so rendering must refuse it before asking for memory.
    theGlyph.metrics = {-32768, 32767, 0, 32767, 32767, 0};
    CursorMetricRec m{};
    ASSERT_TRUE(GlyphCursorMetrics(&font, 'x', &m));
    ostest::resetAllocationStats();
    uint8_t *bits = nullptr;
    EXPECT_EQ(RenderGlyphBits(&font, 'x', &m, &bits), BadAlloc);
    EXPECT_LT(ostest::largestRequest(), 1u << 20);
}

} // namespace
