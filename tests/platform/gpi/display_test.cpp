// The display device: profiles, capabilities, windows clipped to their visible regions, the
// physical palette, the engine entries, fonts and a screenshot of a scripted scene.
#include "gpi_fixture.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using gpitest::Mem;
using halo::gfx::DisplayProfile;
using halo::gfx::Rect;
using halo::gfx::Region;

namespace {

// A display small enough to scan pel by pel. The fields not set here keep the profile's defaults,
// among them 8 bits per pel.
DisplayProfile Small() {
    DisplayProfile p;
    p.width = 64;
    p.height = 48;
    return p;
}

// Reads one pel as its palette index, one byte per pel. Row 0 is the bottom of the screen, so y
// counts upwards as in window positions. There is no range check: x and y must lie on the display.
uint8_t Fb(int x, int y) {
    return halo::gfx::framebufferBase()[size_t(y) * halo::gfx::framebufferStride() + x];
}

// mkdtemp writes the final name into tmpl itself, so the name is copied into the returned string
// before tmpl goes away. If no directory can be made, the result is /tmp.
std::string TempDir() {
    char tmpl[] = "/tmp/gpitestXXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

} // namespace

TEST(Display, ADeeperDepthCanBeReportedWhileDrawingKeepsItsOwn) {
    DisplayProfile p;
    ASSERT_TRUE(halo::gfx::parseDisplayProfile("800x600x8:report16", &p));
    EXPECT_EQ(p.bits, 8);
    EXPECT_EQ(halo::gfx::reportedBits(p), 16);
    // The same p is parsed into again: without the option the reported depth is back at 8, so
    // nothing of the earlier text remains.
    ASSERT_TRUE(halo::gfx::parseDisplayProfile("800x600x8", &p));
    EXPECT_EQ(halo::gfx::reportedBits(p), 8);
    EXPECT_FALSE(halo::gfx::parseDisplayProfile("800x600x8:report12", &p));
}

TEST(Display, ProfilesParse) {
    // The flags list what should remain on, so an option such as nopal appears as a false. Options
    // after the colon are separated by commas and may be combined, as in nort,noptr.
    struct Case {
        const char *text;
        bool ok;
        int w, h, bits;
        bool tables, pal, ptr, gray;
    } cases[] = {
        {"1024x768x8", true, 1024, 768, 8, true, true, true, false},
        {"640x480x4", true, 640, 480, 4, true, true, true, false},
        {"800x600x8:gray", true, 800, 600, 8, true, true, true, true},
        {"800x600x8:nort,noptr", true, 800, 600, 8, false, true, false, false},
        {"800x600x8:nopal", true, 800, 600, 8, true, false, true, false},
        {"800x600x16", false, 0, 0, 0, false, false, false, false},
        {"800x600", false, 0, 0, 0, false, false, false, false},
        {"800x600x8:bogus", false, 0, 0, 0, false, false, false, false},
    };
    for (const Case &c : cases) {
        DisplayProfile p;
        ASSERT_EQ(halo::gfx::parseDisplayProfile(c.text, &p), c.ok) << c.text;
        // For refused texts the result alone counts; the fields of p are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.colorTables, c.tables) << c.text;
        EXPECT_EQ(p.paletteManager, c.pal) << c.text;
        EXPECT_EQ(p.colorPointers, c.ptr) << c.text;
        EXPECT_EQ(p.gray, c.gray) << c.text;
    }
}

TEST(Display, CapabilitiesFollowTheProfile) {
    struct Case {
        DisplayProfile p;
        LONG colors, bits, tableBit, addl;
    };
    DisplayProfile def;
    DisplayProfile four = def;
    four.bits = 4;
    DisplayProfile plain = def;
    plain.colorTables = false;
    plain.colorPointers = false;
    // The colour count is 2 to the power of the bits: 256 for 8 and 16 for 4. The plain profile,
    // without colour tables and colour pointers, must lose the 0x08 bit and keep just 0x100 of the
    // 0x180.
    Case cases[] = {
        {def, 256, 8, 0x08, 0x180}, {four, 16, 4, 0x08, 0x180}, {plain, 256, 8, 0, 0x100}};
    for (const Case &c : cases) {
        halo::gfx::resetDisplay(c.p);
        HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
        LONG caps[CAPS_COUNT];
        ASSERT_TRUE(DevQueryCaps(dc, 0, CAPS_COUNT, caps));
        EXPECT_EQ(caps[CAPS_WIDTH], 1024);
        EXPECT_EQ(caps[CAPS_HEIGHT], 768);
        // 96 / 0.0254 is 3779.5, rounded up.
        EXPECT_EQ(caps[CAPS_HORIZONTAL_RESOLUTION], 3780); // 96 dpi in pels per metre
        EXPECT_EQ(caps[CAPS_COLORS], c.colors);
        EXPECT_EQ(caps[CAPS_COLOR_BITCOUNT], c.bits);
        EXPECT_EQ(caps[CAPS_COLOR_TABLE_SUPPORT] & 0x08, c.tableBit);
        EXPECT_EQ(caps[CAPS_ADDITIONAL_GRAPHICS] & 0x180, c.addl);
        HPS ps = GpiCreatePS(0, dc, nullptr, 0x5008);
        // A format is a pair of planes and bits per pel, so two values hold one format, and the
        // first one listed must be the device's own.
        LONG fmt[2];
        ASSERT_TRUE(GpiQueryDeviceBitmapFormats(ps, 2, fmt));
        EXPECT_EQ(fmt[0], 1);
        EXPECT_EQ(fmt[1], c.bits);
        GpiDestroyPS(ps);
        DevCloseDC(dc);
    }
}

TEST(Display, DefaultPalettes) {
    for (int bits : {8, 4}) {
        for (bool gray : {false, true}) {
            DisplayProfile p = Small();
            p.bits = bits;
            p.gray = gray;
            halo::gfx::resetDisplay(p);
            const uint32_t *pal = halo::gfx::physicalPalette();
            EXPECT_EQ(pal[0], 0x000000u);
            // The last index depends on the depth: 255 for 8 bits and 15 for 4.
            EXPECT_EQ(pal[(1 << bits) - 1], 0xFFFFFFu);
            // Set as soon as one entry has a red or green byte that differs from its blue one. In
            // a gray palette all three are equal throughout, so it must stay false there.
            bool colour = false;
            for (int i = 0; i < (1 << bits); i++)
                colour |=
                    (pal[i] >> 16 & 255) != (pal[i] & 255) || (pal[i] >> 8 & 255) != (pal[i] & 255);
            EXPECT_EQ(colour, !gray);
        }
    }
}

TEST(Display, WindowSpacesDrawOnlyInTheVisibleRegion) {
    halo::gfx::resetDisplay(Small());
    // A 20 x 10 window at (10, 5) whose right part is covered.
    halo::gfx::setWindowSurface(7, 10, 5, 20, 10, Region(Rect{0, 0, 12, 10}));
    HPS ps = halo::gfx::getWindowPS(7);
    ASSERT_NE(ps, 0u);
    GpiSetColor(ps, 9);
    // The rectangle goes past the window on all four sides, so nothing but the clipping limits
    // what is drawn.
    POINTL pts[2] = {{-5, -5}, {100, 100}};
    EXPECT_EQ(GpiBitBlt(ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
    int n = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            if (Fb(x, y) == 9) {
                n++;
                EXPECT_TRUE(x >= 10 && x < 22 && y >= 5 && y < 15) << x << "," << y;
            }
    // The loop above shows that no pel lies outside the visible part; the count shows that none is
    // missing inside it.
    EXPECT_EQ(n, 12 * 10);
    // The engine's clip rectangles and the visibility test agree.
    HDC dc = GpiQueryDevice(ps);
    RGNRECT ctl{1, 8, 0, RECTDIR_LFRT_TOPBOT};
    RECTL rects[8];
    ASSERT_EQ(GreGetClipRects(dc, nullptr, &ctl, rects), GRE_OK);
    ASSERT_EQ(ctl.crcReturned, 1u);
    // Clip rectangles are relative to the window, so the right edge is 12 and not 10 + 12 = 22.
    EXPECT_EQ(rects[0].xRight, 12);
    // Columns 10 to 14 cross the edge at 12, so part of the probe is visible and part is not.
    RECTL probe{10, 0, 15, 3};
    EXPECT_EQ(GpiRectVisible(ps, &probe), RVIS_PARTIAL);
    // Created without rectangles, as a place for the engine to copy the clip region into.
    HRGN copy = GpiCreateRegion(ps, 0, nullptr);
    ASSERT_EQ(GreCopyClipRegion(dc, copy, nullptr), GRE_OK);
    Region got;
    halo::gfx::regionFromHandle(copy, &got);
    EXPECT_EQ(got, Region(Rect{0, 0, 12, 10}));
    GpiDestroyRegion(ps, copy);
    // Once the window is gone its spaces draw nothing.
    halo::gfx::removeWindowSurface(7);
    GpiSetColor(ps, 3);
    // Drawing to a space without its window still reports success. The proof that nothing was
    // drawn is the pel at (11, 6), which keeps the 9 from before instead of turning 3.
    EXPECT_EQ(GpiBitBlt(ps, 0, 2, pts, ROP_PATCOPY, 0), GPI_OK);
    EXPECT_EQ(Fb(11, 6), 9);
    EXPECT_TRUE(halo::gfx::releasePS(ps));
}

TEST(Display, ColourTablesAndPalettesChangeOnlyThePhysicalPalette) {
    halo::gfx::resetDisplay(Small());
    HPS screen = halo::gfx::getScreenPS();
    GpiSetColor(screen, 20);
    POINTL pts[2] = {{0, 0}, {4, 4}};
    GpiBitBlt(screen, 0, 2, pts, ROP_PATCOPY, 0);
    std::vector<LONG> table(256);
    for (int i = 0; i < 256; i++) table[i] = LONG(halo::gfx::defaultPalette()[i]);
    // Only entry 20 differs from the defaults, so a change seen at that index of the physical
    // palette comes from this table.
    table[20] = 0x102030;
    ASSERT_TRUE(GpiCreateLogColorTable(screen, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                       256, table.data()));
    ASSERT_TRUE(GpiRealizeColorTable(screen));
    EXPECT_EQ(halo::gfx::physicalPalette()[20], 0x102030u);
    EXPECT_EQ(Fb(1, 1), 20); // the pel keeps its index
    // Taking the table off the device again also brings the physical palette back to the defaults
    // that the palette part below starts from.
    ASSERT_TRUE(GpiUnrealizeColorTable(screen));
    EXPECT_EQ(halo::gfx::physicalPalette()[20], halo::gfx::defaultPalette()[20]);
    // Palettes: realised through the window services, animated at once.
    ULONG entries[256];
    for (int i = 0; i < 256; i++) entries[i] = halo::gfx::defaultPalette()[i];
    HPAL pal = GpiCreatePalette(0, LCOL_PURECOLOR, LCOLF_CONSECRGB, 256, entries);
    ASSERT_NE(pal, 0u);
    EXPECT_EQ(GpiSelectPalette(screen, pal), HPAL(0));
    EXPECT_EQ(GpiQueryPalette(screen), pal);
    // Starts at a value the call should not return, so that the 0 below must have been written by
    // it.
    ULONG changed = 99;
    // The palette was filled from the defaults, and the device is showing those by now, so no
    // entry has to change.
    EXPECT_EQ(halo::gfx::realizePalette(screen, &changed), 0);
    EXPECT_EQ(changed, 0u);
    ULONG one = 0x00FF00;
    // The new colour reaches the physical palette without another realizePalette call, because the
    // palette is selected and realised.
    EXPECT_EQ(GpiAnimatePalette(pal, LCOLF_CONSECRGB, 20, 1, &one), 1);
    EXPECT_EQ(halo::gfx::physicalPalette()[20], 0x00FF00u);
    ULONG back[2];
    // With 0 in place of a palette handle, the query takes the palette selected in the space. Two
    // entries are read from 20 on, so back[0] is the animated one.
    EXPECT_EQ(GpiQueryPaletteInfo(0, screen, 0, 20, 2, back), 2);
    EXPECT_EQ(back[0], 0x00FF00u);
    ULONG real[4];
    HDC dc = GpiQueryDevice(screen);
    ASSERT_EQ(GreQueryPaletteRealization(dc, 0, 4, real), GRE_OK);
    // The realization tells which physical entry a palette entry went to. Here entry 3 went to
    // physical entry 3.
    EXPECT_EQ(real[3], 3u);
    EXPECT_FALSE(GpiDeletePalette(pal)); // still selected
    // Deselecting comes first, as the refused delete just above requires.
    GpiSelectPalette(screen, 0);
    EXPECT_TRUE(GpiDeletePalette(pal));
    halo::gfx::releasePS(screen);
}

TEST(Display, PaletteEntryRangesThatWrapAroundAreRefused) {
    // start + count must not come back under 256 by wrapping past 32 bits.
    ULONG entries[4] = {1, 2, 3, 4};
    HPAL pal = GpiCreatePalette(0, LCOL_PURECOLOR, LCOLF_CONSECRGB, 4, entries);
    ASSERT_NE(pal, 0u);
    ULONG many[2] = {0x112233, 0x445566};
    // In 32 bits 255 + 0xFFFFFFFF comes to 254, which would pass a plain check of the sum against
    // 256. The animate call below wraps the same way: 2 + 0xFFFFFFFF comes to 1.
    EXPECT_FALSE(GpiSetPaletteEntries(pal, LCOLF_CONSECRGB, 255, 0xFFFFFFFFu, many));
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_PARAMETER));
    EXPECT_EQ(GpiAnimatePalette(pal, LCOLF_CONSECRGB, 2, 0xFFFFFFFFu, many), LONG(PAL_ERROR));
    // 254 + 2 is exactly 256, the highest end allowed. The palette was created with 4 entries, yet
    // entries beyond those can be set and read back.
    EXPECT_TRUE(GpiSetPaletteEntries(pal, LCOLF_CONSECRGB, 254, 2, many));
    ULONG back[2];
    EXPECT_EQ(GpiQueryPaletteInfo(pal, 0, 0, 254, 2, back), 2);
    EXPECT_EQ(back[1], 0x445566u);
    EXPECT_TRUE(GpiDeletePalette(pal));
}

TEST(Display, RealizableTablesRefusedWithoutDeviceSupport) {
    DisplayProfile p = Small();
    // Support is switched off in the profile, and the display must be reset with it before the
    // space is taken.
    p.colorTables = false;
    halo::gfx::resetDisplay(p);
    HPS screen = halo::gfx::getScreenPS();
    LONG t[1] = {0};
    GpiCreateLogColorTable(screen, LCOL_REALIZABLE, LCOLF_CONSECRGB, 0, 1, t);
    // The refusal is expected when the table is realised, not necessarily when it is created, so
    // the result of the create call is left unchecked.
    EXPECT_FALSE(GpiRealizeColorTable(screen));
    halo::gfx::releasePS(screen);
}

TEST(Fonts, CatalogueListsFamiliesWithMetrics) {
    Mem m(2, 2);
    LONG req = 0;
    // The result is the number of fonts that were not returned. Asking for none therefore gives
    // the size of the catalogue, which sizes the array for the second call.
    LONG total = GpiQueryFonts(m.ps, QF_PUBLIC, nullptr, &req, 0, nullptr);
    ASSERT_GT(total, 4);
    std::vector<FONTMETRICS> fm(static_cast<size_t>(total));
    req = total;
    // With room for the whole catalogue, no fonts are left over and the result is 0.
    EXPECT_EQ(GpiQueryFonts(m.ps, QF_PUBLIC, nullptr, &req, sizeof(FONTMETRICS), fm.data()), 0);
    EXPECT_EQ(req, total);
    bool outline = false, bitmap = false, fixed = false;
    for (const FONTMETRICS &f : fm) {
        EXPECT_GT(f.lMatch, 0);
        EXPECT_GT(f.lAveCharWidth, 0);
        outline |= (f.fsDefn & FM_DEFN_OUTLINE) != 0;
        // Outline fonts skip these checks: a resolution of 96 and a height in pels are expected of
        // bitmap fonts.
        if (!(f.fsDefn & FM_DEFN_OUTLINE)) {
            bitmap = true;
            EXPECT_EQ(f.sYDeviceRes, 96);
            EXPECT_GT(f.lMaxAscender + f.lMaxDescender, 0);
        }
        fixed |= (f.fsType & FM_TYPE_FIXED) != 0;
    }
    EXPECT_TRUE(outline && bitmap && fixed);
    req = 1;
    FONTMETRICS one;
    // Courier has four faces and one fits, so three are left over. The name is given in lower case
    // and still finds "Courier".
    EXPECT_EQ(GpiQueryFonts(m.ps, QF_PUBLIC, "courier", &req, sizeof one, &one), 4 - 1);
    EXPECT_STREQ(one.szFamilyname, "Courier");
    // The assignment resets the count to 0 and passes its address in one expression, so this call
    // counts fonts as the first one did. No private fonts are loaded.
    EXPECT_EQ(GpiQueryFonts(m.ps, QF_PRIVATE, nullptr, &(req = 0), 0, nullptr), 0);
    EXPECT_GT(halo::gfx::textWidth("Hello", 0, 10), 10);
}

// Boxes and entry fields are laid out from the measure: text drawn wider than measured loses
// its last character to the edge, and a caret placed after it lands on it.
TEST(Fonts, TextIsDrawnWithinItsMeasure) {
    const char *texts[] = {
        "(NOTE:  If you decide not to save the changes, the required changes will be saved for "
        "you in the file C:\\ETC\\TMP\\CONFIG.ADD)",
        "Attempting to type too many characters in this field.",
        "The quick brown fox jumps over the lazy dog",
        "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM",
        "iiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
        "fff",
        "W",
        "Hi",
        "j",
        "AVAWAT",
        "Gr\xC3\xBC\xC3\x9F Gott",
    };
    struct Size {
        int family, points;
    } sizes[] = {{0, 8}, {0, 9}, {0, 10}, {0, 12}, {1, 9}, {2, 10}, {3, 9}, {3, 14}};
    // A margin on both sides of the text. Pels drawn past the measure still land in the bitmap,
    // where the scan can find them, instead of being cut off at its edge.
    const int32_t x0 = 10;
    for (const Size &z : sizes)
        for (const char *t : texts) {
            SCOPED_TRACE(std::string(t) + " family " + std::to_string(z.family) + " at " +
                         std::to_string(z.points));
            int32_t w = halo::gfx::textWidth(t, z.family, z.points);
            ASSERT_GT(w, 0);
            Mem m(w + 2 * x0, 40);
            ASSERT_TRUE(halo::gfx::drawText(m.ps, x0, 12, t, z.family, z.points, 1));
            auto p = m.Pels();
            // Becomes the rightmost column with a lit pel. If nothing was drawn it stays -1 and
            // fails the check against x0.
            int32_t right = -1;
            for (int32_t y = 0; y < m.h; y++)
                for (int32_t x = 0; x < m.w; x++)
                    if (p[size_t(y) * m.w + x]) right = std::max(right, x);
            ASSERT_GE(right, x0);
            // The measured columns are x0 to x0 + w - 1. With w = 20 these are 10 to 29, so a lit
            // pel in column 30 is already too far.
            EXPECT_LT(right, x0 + w) << "a pel lit beyond the measure";
            // And the measure is no wider than the text's last glyph leaves room for.
            EXPECT_LE(x0 + w - 1 - right, 3);
        }
}

TEST(Display, ScreenshotOfAScriptedScene) {
    halo::gfx::resetDisplay(Small());
    HPS screen = halo::gfx::getScreenPS();
    RECTL all{0, 0, 64, 48};
    // The desktop has to be painted before the window, since both end up in the same framebuffer
    // and a later fill would cover the client.
    halo::gfx::fillRect(screen, &all, 7); // a light gray desktop
    halo::gfx::setWindowSurface(5, 8, 8, 30, 20, Region(Rect{0, 0, 30, 20}));
    HPS w = halo::gfx::getWindowPS(5);
    RECTL client{0, 0, 30, 20};
    halo::gfx::fillRect(w, &client, 15); // white client
    GpiSetColor(w, 4);                   // a red diagonal
    // Relative to the window at (8, 8), so the line runs from (8, 8) to (37, 27) on the screen.
    // Both ends are drawn, and both are checked in the picture below.
    POINTL a{0, 0}, b{29, 19};
    GpiMove(w, &a);
    GpiPolyLine(w, 1, &b);
    halo::gfx::drawText(w, 2, 4, "Hi", 0, 8, 1);
    halo::gfx::PointerImage ptr;
    ptr.width = ptr.height = 4;
    ptr.hotX = 0;
    // The hot spot also counts y upwards, so 3 is the top row of the 4 x 4 image. With the pointer
    // at (50, 40) the image covers x 50 to 53 and y 37 to 40.
    ptr.hotY = 3;
    ptr.andMask.assign(16, 0); // 4 rows of 4 bytes: every pel black
    ptr.xorMask.assign(16, 0);
    halo::gfx::setPointerShape(&ptr);
    halo::gfx::setPointerPos(50, 40);
    std::string dir = TempDir();
    std::string path = dir + "/shot.png";
    std::string err;
    ASSERT_TRUE(halo::gfx::writeScreenshot(path.c_str(), true, &err)) << err;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The file must be attached and its header read before libpng can tell the width and height.
    png_init_io(png, f);
    png_read_info(png, info);
    ASSERT_EQ(png_get_image_width(png, info), 64u);
    ASSERT_EQ(png_get_image_height(png, info), 48u);
    // Three bytes per pel: red, green and blue.
    std::vector<std::vector<uint8_t>> rows(48, std::vector<uint8_t>(64 * 3));
    // PNG rows come from top to bottom, which is why the lookup below turns y into 47 - y.
    for (auto &r : rows) png_read_row(png, r.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    auto px = [&](int x, int y) { // screen coordinates, y up
        const uint8_t *p = rows[size_t(47 - y)].data() + 3 * x;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(px(2, 2), 0xAAAAAAu);   // desktop
    EXPECT_EQ(px(30, 25), 0xFFFFFFu); // client
    EXPECT_EQ(px(8, 8), 0xAA0000u);   // the line's first pel
    EXPECT_EQ(px(37, 27), 0xAA0000u); // and its last
    EXPECT_EQ(px(51, 39), 0x000000u); // the pointer, hot spot at its top-left
    // Column 55 is just right of the pointer, whose last column is 53, so the desktop must be
    // unchanged there.
    EXPECT_EQ(px(55, 39), 0xAAAAAAu);
    // The text was drawn in colour 1 at (2, 4) in the window, which is (10, 12) on the screen.
    // Glyph shapes depend on the font, so one pel of that colour near there is enough.
    bool text = false;
    for (int y = 10; y < 24; y++)
        for (int x = 10; x < 20; x++) text |= px(x, y) == 0x0000AAu;
    EXPECT_TRUE(text);
    // A copy for a person to look at (rewritten with TIV_UPDATE_GOLDEN=1).
    if (const char *u = std::getenv("TIV_UPDATE_GOLDEN"); u && *u == '1') {
        ASSERT_TRUE(halo::gfx::writeScreenshot(GPI_GOLDEN_DIR "/scene.png", true, &err)) << err;
    }
    // Without the pointer the desktop shows through.
    ASSERT_TRUE(halo::gfx::writeScreenshot(path.c_str(), false, &err));
    // The file goes first, because rmdir removes a directory only when it is empty.
    std::remove(path.c_str());
    rmdir(dir.c_str());
    halo::gfx::releasePS(w);
    halo::gfx::releasePS(screen);
}
