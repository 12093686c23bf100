// The platform's font catalogue: a few families at a few sizes over the DejaVu faces
// (FreeType), listed by GpiQueryFonts and used for the platform's own text.
#include "gpi_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <strings.h>
#include <unordered_map>

namespace halo::gpi {

namespace {

// Lists a fixed catalogue of fonts, measures them with FreeType and draws text as horizontal
// spans. faceOf opens a font file on first use and remembers the outcome, and metrics and textFace
// then set a pel size on that shared face. A size stays set until the next caller changes it, so
// it has to be chosen again before glyphs are loaded for another text. The faces, the library
// handle and the extent cache are plain globals, so the public calls that reach them hold the
// Lock; GpiCharStringAt holds it while drawText takes it again.
struct FaceFile {
    const char *file;
    FT_Face face = nullptr;
    bool tried = false;
};

// File index: 0 sans, 1 mono, 2 serif, 3 sans bold.
FaceFile g_files[] = {
    {"DejaVuSans.ttf"}, {"DejaVuSansMono.ttf"}, {"DejaVuSerif.ttf"}, {"DejaVuSans-Bold.ttf"}};
// Created by the first faceOf call and kept from then on.
FT_Library g_ft;

// Glyphs are measured exactly as DrawText renders them, monochrome hinting and all: with other
// hinting the advances round differently and text sized from the measure is drawn wider.
const FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO;

// Returns the face for an index into g_files, or null. A failure is remembered through tried, so a
// missing font is not searched for on each call.
FT_Face faceOf(int file) {
    FaceFile &f = g_files[file];
    if (f.tried) return f.face;
    f.tried = true;
    if (!g_ft && FT_Init_FreeType(&g_ft)) return nullptr;
    static const char *dirs[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/",
                                 "/usr/share/fonts/TTF/"};
    for (const char *d : dirs) {
        std::string path = std::string(d) + f.file;
        // FreeType returns 0 for success, so the first directory that has the file wins.
        if (!FT_New_Face(g_ft, path.c_str(), 0, &f.face)) return f.face;
        // Clears whatever the failed attempt left, since later calls return this field unchecked.
        f.face = nullptr;
    }
    return nullptr;
}

struct CatalogueEntry {
    const char *family, *face;
    // Index into g_files. metrics also reads the bold weight from it, for index 3.
    int file;
    bool outline;
    int points; // bitmap fonts: nominal size in points
};

// Bitmap faces are the outline faces rendered at fixed sizes for 96 dpi.
const CatalogueEntry kCatalogue[] = {
    {"System Proportional", "System Proportional", 0, false, 10},
    {"System Monospaced", "System Monospaced", 1, false, 10},
    {"Helv", "Helv", 0, false, 8},
    {"Helv", "Helv", 0, false, 10},
    {"Helv", "Helv", 0, false, 12},
    {"Helv", "Helv", 0, false, 14},
    {"Helv", "Helv", 0, false, 18},
    {"Courier", "Courier", 1, false, 8},
    {"Courier", "Courier", 1, false, 10},
    {"Courier", "Courier", 1, false, 12},
    {"Tms Rmn", "Tms Rmn", 2, false, 8},
    {"Tms Rmn", "Tms Rmn", 2, false, 10},
    {"Tms Rmn", "Tms Rmn", 2, false, 12},
    {"Tms Rmn", "Tms Rmn", 2, false, 14},
    {"Helvetica", "Helvetica", 0, true, 0},
    {"Helvetica", "Helvetica Bold", 3, true, 0},
    {"Courier", "Courier", 1, true, 0},
    {"Times New Roman", "Times New Roman", 2, true, 0},
};
// Taken from the table, so a new row needs no other change. Rows are best added at the end,
// because lMatch is the row number plus one.
constexpr int kCount = int(sizeof kCatalogue / sizeof kCatalogue[0]);

// Metrics at a pel size (outline fonts: at an em of 1000 units).
bool metrics(const CatalogueEntry &c, int index, FONTMETRICS *fm) {
    FT_Face face = faceOf(c.file);
    if (!face) return false;
    int dpi = gfx::displayProfile().dpi;
    // Adding 36, half of 72, rounds to the nearest pel: 10 points at 96 dpi give 996 / 72 = 13,
    // and 8 points give 804 / 72 = 11.
    int px = c.outline ? 1000 : (c.points * dpi + 36) / 72;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px))) return false;
    std::memset(fm, 0, sizeof *fm);
    // Copying at most FACESIZE - 1 bytes into the zeroed record keeps the name terminated.
    std::strncpy(fm->szFamilyname, c.family, FACESIZE - 1);
    std::strncpy(fm->szFacename, c.face, FACESIZE - 1);
    fm->usCodePage = 850;
    const FT_Size_Metrics &m = face->size->metrics;
    // FreeType sizes are in 1/64 pel, hence the shift. Its descender is negative below the
    // baseline, so the sign is turned: -256 becomes 4.
    LONG asc = LONG(m.ascender >> 6), desc = LONG(-(m.descender >> 6));
    fm->lEmHeight = px;
    fm->lMaxAscender = asc;
    fm->lMaxDescender = desc;
    fm->lLowerCaseAscent = asc;
    fm->lLowerCaseDescent = desc;
    // The part of the line height beyond the em: ascent 13, descent 4 and an em of 13 leave 4.
    fm->lInternalLeading = std::max<LONG>(0, asc + desc - px);
    fm->lMaxBaselineExt = asc + desc;
    fm->lMaxCharInc = LONG(m.max_advance >> 6);
    fm->lEmInc = px;
    // Half the em stands in when the font has no loadable x.
    LONG xh = px / 2;
    if (!FT_Load_Char(face, 'x', kLoadFlags)) xh = LONG(face->glyph->metrics.height >> 6);
    fm->lXHeight = xh;
    // Average width over the lower-case letters and the blank, weighted plainly.
    LONG sum = 0, n = 0;
    for (char ch = 'a'; ch <= 'z'; ch++)
        if (!FT_Load_Char(face, FT_ULong(ch), kLoadFlags))
            sum += LONG(face->glyph->advance.x >> 6), n++;
    // Adding half of n rounds to nearest: a sum of 200 over 26 letters gives 213 / 26 = 8.
    fm->lAveCharWidth = n ? (sum + n / 2) / n : px / 2;
    bool fixed = FT_IS_FIXED_WIDTH(face);
    fm->fsType = fixed ? FM_TYPE_FIXED : 0;
    fm->fsDefn = c.outline ? FM_DEFN_OUTLINE : 0;
    fm->usWeightClass = c.file == 3 ? 7 : 5;
    fm->usWidthClass = 5;
    fm->sXDeviceRes = SHORT(c.outline ? 1000 : dpi);
    fm->sYDeviceRes = SHORT(c.outline ? 1000 : dpi);
    fm->sFirstChar = 32;
    fm->sLastChar = 255;
    // Counted from sFirstChar, so the full stop, code 46, is stored as 14 and the blank as 0.
    fm->sDefaultChar = '.' - 32;
    fm->sBreakChar = 0;
    // Sizes are in tenths of a point: a 10-point bitmap font reports 100 in all three fields,
    // while outline fonts range from 1 to 144 points.
    fm->sNominalPointSize = SHORT(c.outline ? 120 : c.points * 10);
    fm->sMinimumPointSize = SHORT(c.outline ? 10 : c.points * 10);
    fm->sMaximumPointSize = SHORT(c.outline ? 1440 : c.points * 10);
    // Small fonts would round down to no line at all: 13 / 14 is 0, so 1 is used.
    fm->lUnderscoreSize = std::max<LONG>(1, px / 14);
    fm->lUnderscorePosition = std::max<LONG>(1, px / 10);
    fm->lStrikeoutSize = fm->lUnderscoreSize;
    fm->lStrikeoutPosition = xh / 2;
    fm->lMatch = index + 1;
    return true;
}

} // namespace

int fontCount() {
    return kCount;
}

} // namespace halo::gpi

using namespace halo::gpi;
using halo::gfx::Lock;

extern "C" {

// Called with a count of 0 it returns how many fonts match. Otherwise it fills up to that many
// records, writes back the number given and returns the number left over.
LONG APIENTRY GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts,
                            LONG lMetricsLength, PFONTMETRICS afmMetrics) {
    Lock lock;
    if (!checkPS(hps)) return GPI_ALTERROR;
    if (!plReqFonts || *plReqFonts < 0)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid font count", GPI_ALTERROR);
    if (*plReqFonts > 0 && (lMetricsLength < 0 || !afmMetrics))
        return fail<LONG>(PMERR_INV_FONT_METRICS_LENGTH, "invalid metrics buffer", GPI_ALTERROR);
    std::vector<FONTMETRICS> found;
    // The catalogue counts as public, so without QF_PUBLIC nothing is found.
    if (flOptions & QF_PUBLIC) {
        for (int i = 0; i < kCount; i++) {
            const CatalogueEntry &c = kCatalogue[i];
            // Compares the face name without regard to case, and a null or empty name matches all
            // rows. "Helvetica" therefore leaves out "Helvetica Bold", although they share a
            // family.
            if (pszFacename && *pszFacename && strcasecmp(pszFacename, c.face) != 0) continue;
            FONTMETRICS fm;
            if (metrics(c, i, &fm)) found.push_back(fm);
        }
    }
    LONG total = LONG(found.size());
    LONG want = *plReqFonts;
    if (want == 0 || !afmMetrics) return total;
    LONG given = std::min(want, total);
    // Records are spaced by the caller's length but no more than the real structure is copied. A
    // shorter record gets the leading fields, and the tail of a longer one is left as it was.
    size_t len = size_t(std::min<LONG>(lMetricsLength, LONG(sizeof(FONTMETRICS))));
    BYTE *out = reinterpret_cast<BYTE *>(afmMetrics);
    for (LONG i = 0; i < given; i++)
        std::memcpy(out + size_t(i) * size_t(lMetricsLength), &found[size_t(i)], len);
    *plReqFonts = given;
    // With 18 matches and room for 5, the result is 13.
    return total - given;
}

BOOL APIENTRY GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    Lock lock;
    if (!checkPS(hps)) return FALSE;
    if (lMetricsLength < 0 || !pfmMetrics)
        return fail<BOOL>(PMERR_INV_FONT_METRICS_LENGTH, "invalid metrics buffer", FALSE);
    FONTMETRICS fm;
    // Reports the first catalogue row, the same one GpiCharStringAt draws with, so measures and
    // drawing agree.
    if (!metrics(kCatalogue[0], 0, &fm)) return fail<BOOL>(PMERR_INV_PARAMETER, "no fonts", FALSE);
    std::memcpy(pfmMetrics, &fm, size_t(std::min<LONG>(lMetricsLength, LONG(sizeof fm))));
    return TRUE;
}

LONG APIENTRY GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, const CHAR *pchString) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (!pptlPoint || lCount < 0 || (lCount > 0 && !pchString))
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid string", GPI_ERROR);
    // Moves the current position first; if that fails, nothing is drawn.
    if (!GpiMove(hps, pptlPoint)) return GPI_ERROR;
    // The caller's bytes need no terminator, but drawText does, so they are copied. A zero byte
    // inside the string ends the drawing there.
    std::string text(pchString ? pchString : "", size_t(lCount));
    const CatalogueEntry &font = kCatalogue[0];
    return halo::gfx::drawText(hps, pptlPoint->x, pptlPoint->y, text.c_str(), font.file,
                               font.points, ps->chr.color)
               ? GPI_OK
               : GPI_ERROR;
}

} // extern "C"

namespace halo::gfx {

namespace {
// Picks a face and sets its size, with the rounding metrics uses. Families other than 1, 2 and 3
// fall back to 0. file and px report the choice, because extentOf needs both for its key.
FT_Face textFace(int family, int pointSize, int *file = nullptr, int *px = nullptr) {
    int f = family == 1 ? 1 : family == 2 ? 2 : family == 3 ? 3 : 0;
    FT_Face face = faceOf(f);
    if (!face) return nullptr;
    // FreeType needs a size of at least one pel, even for a point size of 0.
    int pels = std::max((pointSize * displayProfile().dpi + 36) / 72, 1);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pels))) return nullptr;
    if (file) *file = f;
    if (px) *px = pels;
    return face;
}

// The next code point of UTF-8 text (malformed bytes stand for themselves).
uint32_t nextCode(const unsigned char *&p) {
    // p must not stand on the terminator; both callers test *p first.
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (!extra) return c;
    // Keeps the value bits of the lead byte. For C3 A9, extra is 1, v starts at 3, and the loop
    // gives 3 * 64 + 41 = E9.
    uint32_t v = c & (0x3F >> extra);
    for (int i = 0; i < extra; i++) {
        // The terminator fails this test as well, so a sequence cut off at the end of the text
        // does not read past it.
        if ((*p & 0xC0) != 0x80) return c;
        v = v << 6 | (*p++ & 0x3F);
    }
    return v;
}

// How far a drawn glyph moves the pen, and how far right of the pen its ink reaches.
struct GlyphExtent {
    int32_t advance = 0, inkRight = 0;
    // Stays false when the glyph cannot be loaded, which is cached like any other result.
    bool present = false;
};

// Rendering is what it takes to know the ink, so the extents are kept (the catalogue is small).
GlyphExtent extentOf(FT_Face face, int file, int px, uint32_t code) {
    static std::unordered_map<uint64_t, GlyphExtent> cache;
    // File, pel size and code point occupy separate bits, so different glyphs cannot share a key
    // while px stays below 2^24.
    uint64_t key = uint64_t(file) << 56 | uint64_t(px) << 32 | code;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    GlyphExtent e;
    if (!FT_Load_Char(face, code, FT_LOAD_RENDER | kLoadFlags)) {
        FT_GlyphSlot g = face->glyph;
        e.present = true;
        e.advance = int32_t(g->advance.x >> 6);
        // A blank has an empty bitmap and so no ink, but still an advance.
        e.inkRight = g->bitmap.width ? g->bitmap_left + int32_t(g->bitmap.width) : 0;
    }
    return cache[key] = e;
}
} // namespace

int32_t textWidth(const char *utf8, int family, int pointSize) {
    Lock lock;
    int file = 0, px = 0;
    FT_Face f = textFace(family, pointSize, &file, &px);
    if (!f || !utf8) return 0;
    // Up to the last lit pel, where a glyph reaches past its own advance.
    int32_t pen = 0, right = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
        GlyphExtent e = extentOf(f, file, px, nextCode(p));
        // drawText skips such glyphs too, without moving the pen, so both place the rest of the
        // text alike.
        if (!e.present) continue;
        // With the pen at 20, ink reaching 8 and an advance of 7, right becomes 28 and the pen 27;
        // the text is then 28 wide.
        right = std::max(right, pen + e.inkRight);
        pen += e.advance;
    }
    return std::max(pen, right);
}

// Returns ascent plus descent in pels, or 0 with both outputs untouched if there is no face.
int32_t textHeight(int family, int pointSize, int32_t *ascent, int32_t *descent) {
    Lock lock;
    FT_Face f = textFace(family, pointSize);
    if (!f) return 0;
    int32_t a = int32_t(f->size->metrics.ascender >> 6),
            d = int32_t(-(f->size->metrics.descender >> 6));
    if (ascent) *ascent = a;
    if (descent) *descent = d;
    return a + d;
}

BOOL drawText(HPS hps, int32_t x, int32_t y, const char *utf8, int family, int pointSize,
              LONG color) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    FT_Face f = textFace(family, pointSize);
    if (!f || !utf8) return FALSE;
    SpanPainter sp;
    sp.ps = ps;
    // A window without a drawing target counts as success, since there is nothing to draw; other
    // devices report failure.
    if (!getTarget(ps, &sp.t)) return ps->dc && ps->dc->kind == DCKind::Window;
    // Needs the target's mask, so getTarget has to run first.
    sp.pat.value = colorIndex(ps, color, sp.t.mask);
    sp.rop = ROP_PATCOPY;
    sp.ok = true;
    int32_t pen = x;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
        if (FT_Load_Char(f, nextCode(p), FT_LOAD_RENDER | kLoadFlags)) continue;
        FT_GlyphSlot g = f->glyph;
        const FT_Bitmap &bm = g->bitmap;
        for (unsigned r = 0; r < bm.rows; r++) {
            const unsigned char *row = bm.buffer + ptrdiff_t(r) * bm.pitch;
            // y is the baseline and grows upwards, while bitmap rows run downwards. With y at 100
            // and bitmap_top at 9, row 0 lands on 108 and row 8 on 100.
            int32_t py = y + g->bitmap_top - 1 - int32_t(r);
            int32_t run = -1;
            // Runs one column past the bitmap, where on stays false, so a run touching the right
            // edge is closed too.
            for (unsigned c = 0; c <= bm.width; c++) {
                bool on = false;
                // Monochrome bitmaps pack eight pels to a byte, high bit first: column 10 is bit 5
                // of byte 1. Other modes are read as one byte per pel and cut at 128.
                if (c < bm.width)
                    on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c >> 3] >> (7 - (c & 7))) & 1
                                                             : row[c] >= 128;
                if (on && run < 0) run = int32_t(c);
                if (!on && run >= 0) {
                    // A whole run becomes one span: columns 2 to 4 are closed at column 5 with
                    // width 3.
                    sp.Span(pen + g->bitmap_left + run, py, int32_t(c) - run);
                    run = -1;
                }
            }
        }
        pen += int32_t(g->advance.x >> 6);
    }
    return TRUE;
}

} // namespace halo::gfx
