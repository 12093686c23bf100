// Cursors from client bitmaps and from font glyphs, realized on every screen; images of glyph
// cursors whose source and mask come from one font are shared through a small cache.
#include <cstring>

#include "cursor.h"
#include "gc.h"
#include "os.h"
#include "resource.h"
#include "screen.h"

// Builds reference-counted cursors and tears them down again. A cursor's image comes either from
// ready-made bit planes or from glyphs drawn into a one-bit pixmap and read back; both routes end
// by filling in the record and realizing it on the screens. The sign of the image's refcnt tells
// the two kinds of storage apart: negative for an image inside the cursor's own block, positive
// for one shared through glyphBitsCache. Release follows the same split, so the allocation layout
// and the starting refcnt must be changed together.
CursorPtr defaultCursor = nullptr;

namespace {

// An entry is found by font and both characters. It exists only for cursors whose source and mask
// font are the same record, so one font pointer is enough.
struct GlyphShareRec {
    FontPtr font; // one reference held
    uint16_t sourceChar;
    uint16_t maskChar;
    // Not counted in bits->refcnt: the entry lives only as long as some cursor uses the image, and
    // ReleaseCursorBits removes it with the last one.
    CursorBitsPtr bits;
    GlyphShareRec *next;
};
GlyphShareRec *glyphBitsCache = nullptr;

// Realizes the cursor on every screen; on a refusal the screens before are undone.
bool RealizeOnEveryScreen(CursorPtr cursor) {
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        // On a refusal i still names the refusing screen, so the countdown starts one before it. A
        // refusal by screen 2 unrealizes screens 1 and 0 and leaves 2 alone.
        if (screen->RealizeCursorProc(screen, cursor)) continue;
        while (--i >= 0) screenInfo.screens[i]->UnrealizeCursorProc(screenInfo.screens[i], cursor);
        return false;
    }
    return true;
}

// Colours are cut to their low 16 bits. The single reference set here belongs to whoever asked for
// the cursor, and FreeCursor gives it up.
void InitCursor(CursorPtr cursor, CursorBitsPtr bits, unsigned fr, unsigned fg, unsigned fb,
                unsigned br, unsigned bg, unsigned bb) {
    cursor->bits = bits;
    cursor->foreRed = static_cast<uint16_t>(fr);
    cursor->foreGreen = static_cast<uint16_t>(fg);
    cursor->foreBlue = static_cast<uint16_t>(fb);
    cursor->backRed = static_cast<uint16_t>(br);
    cursor->backGreen = static_cast<uint16_t>(bg);
    cursor->backBlue = static_cast<uint16_t>(bb);
    cursor->refcnt = 1;
}

// Takes over the two plane pointers without copying them. Pass refcnt -1 for an image that lies in
// the cursor's block and 1 for a separately allocated, shared one.
void InitBits(CursorBitsPtr bits, unsigned char *source, unsigned char *mask, const CursorMetricRec &m,
              int32_t refcnt) {
    bits->source = source;
    bits->mask = mask;
    bits->width = m.width;
    bits->height = m.height;
    bits->xhot = m.xhot;
    bits->yhot = m.yhot;
    bits->refcnt = refcnt;
}

} // namespace

// Bytes for one plane, with rows padded to 32 bits. A width of 33 needs (33 + 31) / 32 = 2 words,
// so 8 bytes a row and 80 bytes for 10 rows.
size_t CursorImageBytes(unsigned width, unsigned height) {
    return static_cast<size_t>(height) * (4 * ((static_cast<size_t>(width) + 31) / 32));
}

// On success the cursor owns source and mask, and they are released along with it. On a null
// return neither has been released, so they still belong to the caller.
CursorPtr MakeCursorFromBits(unsigned char *source, unsigned char *mask,
                             const CursorMetricRec *metrics,
                             unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                             unsigned backRed, unsigned backGreen, unsigned backBlue) {
    // Cursor and image share one block, with the image right behind the cursor record. Releasing
    // the cursor therefore releases the image record too, and bits must not be released
    // separately.
    auto *cursor = static_cast<CursorPtr>(xalloc(sizeof(CursorRec) + sizeof(CursorBitsRec)));
    if (!cursor) return nullptr;
    std::memset(cursor, 0, sizeof(CursorRec) + sizeof(CursorBitsRec));
    auto *bits = reinterpret_cast<CursorBitsPtr>(cursor + 1);
    InitBits(bits, source, mask, *metrics, -1);
    InitCursor(cursor, bits, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeOnEveryScreen(cursor)) {
        xrelease(cursor);
        return nullptr;
    }
    return cursor;
}

void ReleaseCursorBits(CursorBitsPtr bits) {
    // A shared image going from 2 to 1 stays. One going from 1 to 0 is released in full, while an
    // image that started at -1 drops to -2 and loses its planes but not its record.
    if (--bits->refcnt >= 1) return;
    xrelease(bits->source);
    xrelease(bits->mask);
    bits->source = bits->mask = nullptr;
    if (bits->refcnt != 0) return; // a cursor's own image goes with the cursor's block
    // The entry has to leave the cache before the image record is released, or a later lookup
    // would hand out a dangling pointer.
    for (GlyphShareRec **link = &glyphBitsCache; *link; link = &(*link)->next) {
        GlyphShareRec *node = *link;
        if (node->bits != bits) continue;
        *link = node->next;
        // Gives back the font reference taken when the entry was made.
        CloseFont(node->font, 0);
        xrelease(node);
        break;
    }
    xrelease(bits);
}

// Drops one reference and tears the cursor down only when none is left, so a cursor still in use
// elsewhere outlives its resource ID.
int FreeCursor(pointer value, XID) {
    auto *cursor = static_cast<CursorPtr>(value);
    if (--cursor->refcnt > 0) return Success;
    // The screens let go first, while the cursor and its planes are still intact.
    for (int i = 0; i < screenInfo.screenCount; i++)
        screenInfo.screens[i]->UnrealizeCursorProc(screenInfo.screens[i], cursor);
    ReleaseCursorBits(cursor->bits);
    xrelease(cursor);
    return Success;
}

// Computes a box that holds both the glyph's ink and its origin, with the hot spot at the origin.
// Returns FALSE, leaving metrics untouched, when the font has no such character.
Bool GlyphCursorMetrics(FontPtr font, unsigned ch, CursorMetricRec *metrics) {
    const FontInfoRec &info = font->info;
    unsigned row = ch >> 8, col = ch & 0xff;
    // A font with a nonzero lastRow is addressed by row and column: 0x0141 means row 1, column
    // 0x41, each checked on its own. Otherwise the whole number is one linear index compared with
    // firstCol and lastCol.
    if (info.lastRow != 0) {
        if (row < info.firstRow || row > info.lastRow || col < info.firstCol || col > info.lastCol)
            return FALSE;
    } else if (ch < info.firstCol || ch > info.lastCol) {
        return FALSE;
    }
    unsigned char code[2] = {static_cast<unsigned char>(row), static_cast<unsigned char>(col)};
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    font->get_glyphs(font, 1, code, info.lastRow ? TwoD16Bit : Linear16Bit, &count, &glyph);
    if (count != 1 || !glyph) return FALSE;
    const int l = glyph->metrics.leftSideBearing, r = glyph->metrics.rightSideBearing;
    const int a = glyph->metrics.ascent, d = glyph->metrics.descent;
    int width = r - l, height = a + d, xhot, yhot;
    // With l = -3 and r = 10 the box is 13 wide and the hot spot lies at 3. With l = 2 it is
    // widened leftwards to the origin: width 10, hot spot 0. Ink wholly left of the origin, r
    // below 0, gives a width of -l.
    if (l <= 0) {
        xhot = -l;
        if (r < 0) width = -l;
    } else {
        width = r;
        xhot = 0;
    }
    // The same vertically: a = 12 and d = 3 give height 15 and hot spot 12. A negative ascent puts
    // all the ink below the baseline, so the box starts at the baseline and is d high.
    if (a < 0) {
        height = d;
        yhot = 0;
    } else {
        yhot = a;
        if (d < 0) height = a;
    }
    // A blank glyph still makes a cursor of one pixel; no pixmap is 0 wide.
    metrics->width = static_cast<uint16_t>(width > 0 ? width : 1);
    metrics->height = static_cast<uint16_t>(height > 0 ? height : 1);
    metrics->xhot = static_cast<int16_t>(xhot);
    metrics->yhot = static_cast<int16_t>(yhot);
    return TRUE;
}

// Draws one glyph into a depth-1 pixmap of the first screen and reads it back. The plane stored in
// out belongs to the caller; on an error out is not written.
int RenderGlyphBits(FontPtr font, unsigned ch, const CursorMetricRec *m, unsigned char **out) {
    if (m->width > MaxCursorGlyphSize || m->height > MaxCursorGlyphSize) return BadAlloc;
    if (screenInfo.screenCount == 0) return BadAlloc; // nothing to draw the glyph with
    size_t bytes = CursorImageBytes(m->width, m->height);
    auto *bits = static_cast<uint8_t *>(xalloc(bytes));
    if (!bits) return BadAlloc;
    std::memset(bits, 0, bytes);
    ScreenPtr screen = screenInfo.screens[0];
    PixmapPtr pixmap = screen->CreatePixmapProc(screen, m->width, m->height, 1);
    GCPtr gc = TakeScratchGC(1, screen);
    // Either allocation may have failed alone, so each is given back only if it was obtained.
    if (!pixmap || !gc) {
        if (pixmap) screen->DestroyPixmapProc(pixmap);
        if (gc) ReturnScratchGC(gc);
        xrelease(bits);
        return BadAlloc;
    }
    // Values are matched to mask bits from the lowest bit up, so their order must be function,
    // foreground, font.
    ChangeGCVal v[3];
    v[0].val = 3; // Copy
    v[1].val = 0;
    v[2].ptr = font;
    ChangeGCValues(gc, GCFunction | GCForeground | GCFont, v, TRUE);
    // Needed again after each GC change, before the next drawing call, so that gc->ops suits the
    // new state.
    ValidateGCForDrawable(&pixmap->drawable, gc);
    RectangleRec rect = {0, 0, m->width, m->height};
    // A new pixmap's contents are undefined, so it is cleared to 0 before the glyph is drawn in
    // 1s.
    gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &rect);
    v[0].val = 1;
    ChangeGCValues(gc, GCForeground, v, TRUE);
    ValidateGCForDrawable(&pixmap->drawable, gc);
    // The character as one 16-bit text character, high byte first as on the wire.
    unsigned short text;
    auto *textBytes = reinterpret_cast<unsigned char *>(&text);
    textBytes[0] = static_cast<unsigned char>(ch >> 8);
    textBytes[1] = static_cast<unsigned char>(ch);
    // Text is placed by its origin, so drawing at the hot spot puts the ink inside the box that
    // GlyphCursorMetrics measured.
    gc->ops->PolyText16(&pixmap->drawable, gc, m->xhot, m->yhot, 1, &text);
    screen->GetImageProc(&pixmap->drawable, 0, 0, m->width, m->height, 2, 1,
                         reinterpret_cast<char *>(bits));
    ReturnScratchGC(gc);
    screen->DestroyPixmapProc(pixmap);
    *out = bits;
    return Success;
}

// Looks for a shared image first and draws the glyphs only if there is none. On success result
// receives a cursor with one reference; on failure it is not written, and badValue names the
// offending font ID or character where one is at fault.
int CreateCursorFromGlyphs(XID sourceFontId, unsigned sourceChar, XID maskFontId,
                           unsigned maskChar, unsigned foreRed, unsigned foreGreen,
                           unsigned foreBlue, unsigned backRed, unsigned backGreen,
                           unsigned backBlue, CursorPtr *result, ClientPtr client) {
    auto *sourceFont = static_cast<FontPtr>(LookupResourceByType(sourceFontId, RT_FONT));
    if (!sourceFont) {
        client->badValue = sourceFontId;
        return BadFont;
    }
    FontPtr maskFont = nullptr;
    if (maskFontId) {
        maskFont = static_cast<FontPtr>(LookupResourceByType(maskFontId, RT_FONT));
        if (!maskFont) {
            client->badValue = maskFontId;
            return BadFont;
        }
    }
    CursorPtr cursor = nullptr;
    CursorBitsPtr bits = nullptr;
    // False when no mask font was given, since sourceFont is known not to be null here.
    const bool shared = maskFont == sourceFont;
    if (shared) {
        for (GlyphShareRec *node = glyphBitsCache; node; node = node->next) {
            if (node->font == sourceFont && node->sourceChar == sourceChar &&
                node->maskChar == maskChar) {
                bits = node->bits;
                break;
            }
        }
    }
    if (bits) {
        cursor = static_cast<CursorPtr>(xalloc(sizeof(CursorRec)));
        if (!cursor) return BadAlloc;
        std::memset(cursor, 0, sizeof(CursorRec));
        // Counted before realizing, so the failure path below can undo it with a plain
        // ReleaseCursorBits.
        bits->refcnt++;
    } else {
        CursorMetricRec metrics;
        if (!GlyphCursorMetrics(sourceFont, sourceChar, &metrics)) {
            client->badValue = sourceChar;
            return BadValue;
        }
        uint8_t *mask = nullptr;
        if (maskFont) {
            // Overwrites the source glyph's metrics: with a mask font, the mask glyph sets size
            // and hot spot, and the source is drawn into that same box so the two planes line up.
            if (!GlyphCursorMetrics(maskFont, maskChar, &metrics)) {
                client->badValue = maskChar;
                return BadValue;
            }
            if (int rc = RenderGlyphBits(maskFont, maskChar, &metrics, &mask)) return rc;
        } else {
            if (metrics.width > MaxCursorGlyphSize || metrics.height > MaxCursorGlyphSize)
                return BadAlloc;
            size_t bytes = CursorImageBytes(metrics.width, metrics.height);
            mask = static_cast<uint8_t *>(xalloc(bytes));
            if (!mask) return BadAlloc;
            // Without a mask font every pixel of the box is opaque, so source bits that are 0 show
            // the background colour.
            std::memset(mask, 0xff, bytes);
        }
        uint8_t *source = nullptr;
        if (int rc = RenderGlyphBits(sourceFont, sourceChar, &metrics, &source)) {
            xrelease(mask);
            return rc;
        }
        if (shared) {
            // All three blocks are obtained before the font is counted or the cache touched, so
            // running short of memory leaves both as they were.
            cursor = static_cast<CursorPtr>(xalloc(sizeof(CursorRec)));
            bits = static_cast<CursorBitsPtr>(xalloc(sizeof(CursorBitsRec)));
            auto *node = static_cast<GlyphShareRec *>(xalloc(sizeof(GlyphShareRec)));
            if (!cursor || !bits || !node) {
                xrelease(cursor);
                xrelease(bits);
                xrelease(node);
                xrelease(source);
                xrelease(mask);
                return BadAlloc;
            }
            std::memset(cursor, 0, sizeof(CursorRec));
            std::memset(bits, 0, sizeof(CursorBitsRec));
            InitBits(bits, source, mask, metrics, 1);
            // Keeps the font record alive while the entry refers to it, even if the client closes
            // the font; otherwise the address could be reused and match a different font.
            sourceFont->refcnt++;
            *node = {sourceFont, static_cast<uint16_t>(sourceChar), static_cast<uint16_t>(maskChar),
                     bits, glyphBitsCache};
            glyphBitsCache = node;
        } else {
            cursor = static_cast<CursorPtr>(xalloc(sizeof(CursorRec) + sizeof(CursorBitsRec)));
            if (!cursor) {
                xrelease(source);
                xrelease(mask);
                return BadAlloc;
            }
            std::memset(cursor, 0, sizeof(CursorRec) + sizeof(CursorBitsRec));
            bits = reinterpret_cast<CursorBitsPtr>(cursor + 1);
            InitBits(bits, source, mask, metrics, -1);
        }
    }
    InitCursor(cursor, bits, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    // Releasing the bits covers both kinds: a shared image loses this cursor's reference and stays
    // if others use it, while an own image loses its planes before the block goes.
    if (!RealizeOnEveryScreen(cursor)) {
        ReleaseCursorBits(bits);
        xrelease(cursor);
        return BadAlloc;
    }
    *result = cursor;
    return Success;
}

// Relies on the cursor font's layout, where each shape is followed by its mask, hence glyph and
// glyph + 1. Foreground is black and background white. The font and cursor are entered under
// server-made IDs, and any failure gives null.
CursorPtr OpenRootCursor(const char *fontName, unsigned glyph) {
    XID fontId = FakeClientID(0);
    if (OpenFont(clientTable[0], fontId, FontLoadAll | FontOpenSync,
                 static_cast<unsigned>(std::strlen(fontName)), fontName) != Success)
        return nullptr;
    if (!LookupResourceByType(fontId, RT_FONT)) return nullptr;
    CursorPtr cursor = nullptr;
    if (CreateCursorFromGlyphs(fontId, glyph, fontId, glyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff,
                               &cursor, clientTable[0]) != Success)
        return nullptr;
    if (!AddResource(FakeClientID(0), RT_CURSOR, cursor)) return nullptr;
    return cursor;
}
