// Glyph blits, image text and the text operations, in the pixel world with table fonts.

#include <gtest/gtest.h>

#include <functional>

#include "mi.h"
#include "world.h"

namespace fbtest {
namespace {

// Draws text with small table fonts into an in-memory pixel world and compares the result with
// pictures written as digits. The fixture gives each test a target, a GC with foreground 9 and
// this default font; tests swap the font or GC fields, call a text routine, and check the returned
// x, the picture and the pushes the world recorded. The last test runs several drawing routines
// over four fill styles and compares the GC state before and after. Teardown checks that scratch
// objects were given back.
const std::map<unsigned, Glyph> kGlyphs = {
    {'A', {0, 3, 4, 3, 0, {"###", "#.#", "###"}}},
    {'g', {1, 3, 3, 2, 2, {"##", ".#", "##", "#."}}},
    {' ', {0, 0, 2, 0, 0, {}}},
    {'-', {-1, 2, 2, 1, 0, {"###"}}},
};

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        mitest::journalGCChanges = true;
        mitest::gcJournal().clear();
        target = world.pixmap(16, 8, 8);
        gc = world.gc(8);
        gc->fgPixel = 9;
        gc->font = &font.font;
    }
    void TearDown() override {
        EXPECT_EQ(world.scratchGCsOut, 0);
        EXPECT_EQ(world.livePixmaps, 0);
        // Reads the journal, so it comes before the clearing.
        EXPECT_TRUE(pointerFormOnly());
        mitest::journalGCChanges = false;
        mitest::gcJournal().clear();
    }
    std::vector<std::string> pic(int w = 14, int h = 7) {
        return world.picture(&target->drawable, 0, 0, w, h);
    }
    World world;
    // Each table entry gives left and right bearing, advance, ascent and descent, then the rows of
    // ink. 'g' has ink from 1 to 3, advances 3, and reaches 2 up and 2 down. The 4 and 2 here are
    // the font's own ascent and descent, which set the height of the image text box.
    TestFont font{kGlyphs, 4, 2};
    PixmapPtr target;
    GCPtr gc;
};

TEST_F(Text, PolyText8DrawsGlyphsAtTheirBearingsAndReturnsTheAdvance) {
    char s[] = "A g-";
    // From x 1 the advances 4, 2, 3 and 2 end at 12. The dash has its origin at 10 but a left
    // bearing of -1, so its ink starts at 9 and meets the 'g'.
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 1, 4, 4, s), 12);
    EXPECT_EQ(pic(), (std::vector<std::string>{
                         "00000000000000",
                         "09990000000000",
                         "09090000990000",
                         "09990000099900",
                         "00000000990000",
                         "00000000900000",
                         "00000000000000",
                     }));
    // The space only advances; one scratch pixmap, sized by the font's bounds, serves all.
    EXPECT_EQ(world.pushes.size(), 3u);
    ASSERT_EQ(world.pixmapSizes.size(), 1u);
    // The ink of the whole font spans -1 to 3, so 4 wide, and 3 up plus 2 down, so 5 high.
    EXPECT_EQ(world.pixmapSizes[0], (std::pair<int, int>{4, 5}));
    for (const PutImageCall &p : world.putImages) {
        EXPECT_EQ(p.format, 0);
        EXPECT_EQ(p.depth, 1);
    }
    ASSERT_EQ(world.fontPreps.size(), 1u);
    // One preparation covers the whole string: four characters of 8 bits.
    EXPECT_EQ(world.fontPreps[0], (std::pair<int, int>{4, 8}));
    EXPECT_EQ(font.lastEncoding, Linear8Bit);
}

TEST_F(Text, MissingCharactersAreSkipped) {
    char s[] = "AzA";
    // 'z' is not in the table and does not advance either, so the second 'A' starts at 4 and the
    // result is 4 + 4.
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 0, 3, 3, s), 8);
    EXPECT_EQ(world.pushes.size(), 2u);
    EXPECT_EQ(world.pushes[1].x, 4);
    char none[] = "zz";
    world.pushes.clear();
    // With nothing to draw, the starting x comes back unchanged, and so it does for a count of 0.
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 7, 3, 2, none), 7);
    EXPECT_TRUE(world.pushes.empty());
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 7, 3, 0, none), 7);
}

TEST_F(Text, SixteenBitTextByRowsWhenTheFontHasThem) {
    std::map<unsigned, Glyph> glyphs = {{0x41, kGlyphs.at('A')}, {0x0102, kGlyphs.at('-')}};
    // The last argument is the font's last row: 0 leads to linear encoding, 1 to encoding by row
    // and column.
    TestFont linear(glyphs, 4, 2, 0), matrix(glyphs, 4, 2, 1);
    // Characters are byte pairs with the high byte first, whatever the byte order of the host,
    // hence the byte array and the cast.
    unsigned char a[] = {0x00, 0x41};
    gc->font = &linear.font;
    EXPECT_EQ(miPolyText16(&target->drawable, gc, 1, 4, 1, reinterpret_cast<unsigned short *>(a)), 5);
    EXPECT_EQ(linear.lastEncoding, Linear16Bit);
    unsigned char dash[] = {0x01, 0x02, 0x00, 0x41};
    gc->font = &matrix.font;
    // The dash advances 2 from x 6 and the 'A' 4 more, giving 12. The dash covers 5..7 and the 'A'
    // starts at 8, so they join on the baseline row.
    EXPECT_EQ(miPolyText16(&target->drawable, gc, 6, 4, 2, reinterpret_cast<unsigned short *>(dash)), 12);
    EXPECT_EQ(matrix.lastEncoding, TwoD16Bit);
    EXPECT_EQ(pic(13, 4), (std::vector<std::string>{
                              "0000000000000",
                              "0999000099900",
                              "0909000090900",
                              "0999099999900",
                          }));
    EXPECT_EQ(world.fontPreps.back(), (std::pair<int, int>{2, 16}));
}

TEST_F(Text, FontChangesBetweenItemsTakeEffect) {
    // This 'A' is 4 wide and 2 high with an advance of 5, so the font used shows both in the
    // picture and in the advance.
    std::map<unsigned, Glyph> bold = {{'A', {0, 4, 5, 2, 0, {"####", "####"}}}};
    TestFont other(bold, 4, 2);
    char s[] = "A";
    int x = miPolyText8(&target->drawable, gc, 1, 4, 1, s);
    ChangeGCVal v;
    v.ptr = &other.font;
    ChangeGCValues(gc, GCFont, &v, TRUE);
    // Starts at the x returned by the first call, 5, and ends at 10 with the new font's advance.
    x = miPolyText8(&target->drawable, gc, x, 4, 1, s);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(pic(10, 4), (std::vector<std::string>{
                              "0000000000",
                              "0999000000",
                              "0909099990",
                              "0999099990",
                          }));
    // The GC holds one of these references; drawing must not leave another behind.
    EXPECT_EQ(other.font.refcnt, 2);
}

TEST_F(Text, TerminalFontCellsAndBitsUsedInPlace) {
    // 32-pixel cells: the glyph rows are exactly a bitmap row, so no copy is made.
    std::string full(32, '#'), edge = "#" + std::string(30, '.') + "#";
    // Advance and ink are both 32, so neighbouring cells touch without overlapping.
    std::map<unsigned, Glyph> cells = {{'x', {0, 32, 32, 2, 1, {full, edge, full}}}};
    TestFont term(cells, 2, 1);
    term.font.info.terminalFont = 1;
    PixmapPtr wide = world.pixmap(70, 4, 8);
    gc->font = &term.font;
    char s[] = "xx";
    EXPECT_EQ(miPolyText8(&wide->drawable, gc, 2, 2, 2, s), 66);
    auto rows = world.picture(&wide->drawable, 0, 0, 70, 4);
    EXPECT_EQ(rows[0], "00" + std::string(64, '9') + "0000");
    // The right edge of the first cell and the left edge of the second lie side by side, which
    // gives the pair of 9s.
    EXPECT_EQ(rows[1], "009" + std::string(30, '0') + "99" + std::string(30, '0') + "90000");
    // Ascent 2 and descent 1 around baseline 2 cover rows 0 to 2, so row 3 stays untouched.
    EXPECT_EQ(rows[3], std::string(70, '0'));
}

TEST_F(Text, GlyphLargerThanTheFontBoundsIsCut) {
    std::map<unsigned, Glyph> liar = {{'w', {0, 20, 3, 9, 0, std::vector<std::string>(9, std::string(20, '#'))}}};
    TestFont bad(liar, 2, 0);
    // The bounds are overwritten after the font is built, so the glyph is 20 by 9 while the font
    // claims 3 by 2. The scratch pixmap is sized by the bounds, and the glyph must be cut to fit
    // it.
    bad.font.info.maxbounds.rightSideBearing = 3;
    bad.font.info.maxbounds.ascent = 2;
    gc->font = &bad.font;
    char s[] = "w";
    miPolyText8(&target->drawable, gc, 0, 8, 1, s);
    ASSERT_EQ(world.pushes.size(), 1u);
    EXPECT_LE(world.pushes[0].w, 3);
    EXPECT_LE(world.pushes[0].h, 2);
}

TEST_F(Text, GlyphsFarOutsideAreSteppedOver) {
    char s[] = "AA";
    // 32764 + 8 is beyond the 16-bit range: the returned x must not wrap, even though nothing is
    // pushed.
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 32764, 4, 2, s), 32772);
    EXPECT_EQ(miPolyText8(&target->drawable, gc, -40000, 4, 2, s), -39992);
    EXPECT_EQ(miPolyText8(&target->drawable, gc, 2, 40000, 2, s), 10);
    EXPECT_TRUE(world.pushes.empty());
    // A window GC makes positions absolute.
    WindowPtr win = world.window(20, 10, 10, 10);
    GCPtr wgc = world.gc(8);
    wgc->translate = 1;
    wgc->font = &font.font;
    miPolyText8(&win->drawable, wgc, 1, 4, 1, s);
    ASSERT_EQ(world.pushes.size(), 1u);
    // The window's origin is added: 20 + 1 across, and 10 + 4 less the ascent of 3 down.
    EXPECT_EQ(world.pushes[0].x, 21);
    EXPECT_EQ(world.pushes[0].y, 11);
    EXPECT_EQ(world.get(&win->drawable, 1, 1), 0u);
    EXPECT_EQ(world.frame[size_t(11) * 64 + 21], 0u); // fg 0 of a new GC
}

TEST_F(Text, ImageTextFillsTheBackgroundBoxAndRestoresTheGC) {
    world.fill(&target->drawable, 1);
    gc->bgPixel = 4;
    // Xor and a tiled fill would spoil the box, as 1 ^ 4 is 5. The 4s in the picture show that the
    // box is painted plainly, and the state check that both settings come back.
    gc->function = 6;
    gc->fillStyle = miFillTiled;
    const GCState before = stateOf(gc);
    char s[] = "A";
    miImageText8(&target->drawable, gc, 1, 4, 1, s);
    // The box runs over the advance, x 1..4, and from 4 above the baseline to 2 below it, rows
    // 0..5, with the glyph on top.
    EXPECT_EQ(pic(6, 7), (std::vector<std::string>{
                             "144441",
                             "199941",
                             "194941",
                             "199941",
                             "144441",
                             "144441",
                             "111111",
                         }));
    EXPECT_EQ(stateOf(gc), before) << describe(stateOf(gc));
    // Negative overall width: the box lies to the left of x.
    std::map<unsigned, Glyph> back = {{'<', {0, 0, -3, 0, 0, {}}}};
    TestFont leftward(back, 4, 2);
    gc->font = &leftward.font;
    world.fill(&target->drawable, 1);
    unsigned char lt[] = {0x00, '<'};
    // An advance of -3 from x 6 gives a box over x 3..5.
    miImageText16(&target->drawable, gc, 6, 4, 1, reinterpret_cast<unsigned short *>(lt));
    EXPECT_EQ(pic(8, 1), (std::vector<std::string>{"11144411"}));
    EXPECT_EQ(stateOf(gc).function, 6u);
}

TEST_F(Text, MissingScratchObjectsDrawNothing) {
    char s[] = "A";
    world.failPixmaps = 1;
    miPolyText8(&target->drawable, gc, 1, 4, 1, s);
    world.failScratchGC = true;
    miPolyText8(&target->drawable, gc, 1, 4, 1, s);
    world.failScratchGC = false;
    // After the failed pixmap and the failed scratch GC, this makes the first memory request fail.
    mitest::failAllocationAfter(0);
    miPolyText8(&target->drawable, gc, 1, 4, 1, s);
    mitest::failAllocationAfter(-1);
    EXPECT_TRUE(world.pushes.empty());
    EXPECT_EQ(pic(), std::vector<std::string>(7, std::string(14, '0')));
}

// Each routine that borrows a client GC gives back every attribute it changed, and passes
// pixmaps and fonts in the pointer form.
TEST_F(Text, EveryBorrowedGCIsGivenBack) {
    WindowPtr src = world.window(0, 20, 8, 4);
    PixmapPtr stip = world.stipple({"#.", ".#"});
    struct Case {
        const char *name;
        std::function<void()> run;
    };
    // Each entry builds its own text or points, since the routines take non-const pointers, and
    // captures the fixture by reference, so it runs on the current GC.
    std::vector<Case> cases = {
        {"PolyText8", [&] { char s[] = "Ag"; miPolyText8(&target->drawable, gc, 0, 4, 2, s); }},
        {"ImageText8", [&] { char s[] = "Ag"; miImageText8(&target->drawable, gc, 0, 4, 2, s); }},
        {"ImageText16",
         [&] {
             unsigned char s[] = {0, 'A'};
             miImageText16(&target->drawable, gc, 0, 4, 1, reinterpret_cast<unsigned short *>(s));
         }},
        {"CopyPlane", [&] { miCopyPlane(&src->drawable, &target->drawable, gc, 0, 0, 8, 4, 0, 0, 1); }},
        {"PolyPoint",
         [&] {
             SpanPoint p[] = {{1, 1}, {2, 2}};
             miPolyPoint(&target->drawable, gc, 0, 2, p);
         }},
    };
    for (int fill : {miFillSolid, miFillTiled, miFillStippled, miFillOpaqueStippled}) {
        // Filled in the order of the mask bits, lowest first. Foreground, background, function and
        // origin are set to values a routine is likely to have to replace, so a forgotten restore
        // shows.
        ChangeGCVal v[6];
        v[0].val = 7;
        v[1].val = 3;
        v[2].val = 5;
        v[3].val = unsigned(fill);
        v[4].ptr = stip;
        v[5].val = 1;
        ChangeGCValues(gc, GCFunction | GCForeground | GCBackground | GCFillStyle | GCStipple |
                               GCTileStipXOrigin, v, TRUE);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " fill " + std::to_string(fill));
            // Taken anew for each routine, so a failure is charged to the one that caused it and
            // not to those that follow.
            const GCState before = stateOf(gc);
            // Limits the pointer form check below to the changes made by this routine, without
            // those of the setup above.
            mitest::gcJournal().clear();
            c.run();
            EXPECT_EQ(stateOf(gc), before) << describe(stateOf(gc)) << " vs " << describe(before);
            EXPECT_TRUE(pointerFormOnly());
        }
    }
}

} // namespace
} // namespace fbtest
