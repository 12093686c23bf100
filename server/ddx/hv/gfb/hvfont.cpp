// Font privates and glyph bitmaps: a small 8-bit font keeps its glyphs in one depth-1 pixmap
// of 16 x 16 cells, rendered as strings first use them, so that a glyph costs one blit.
#include <algorithm>
#include <cstring>

#include "font.h"
#include "xio.h"

// Gives each font a private record and, for small one-byte fonts, a pixmap holding a 16 by 16 grid
// of glyph cells. Realizing a font reserves the private index once and empties the font's slot;
// hvFontPrep builds the record at first use and notes the string about to be drawn.
// hvCheckFontPixmapGlyphs then renders the codes of that string which have no cell yet, and its
// result tells the caller whether the pixmap can be used. Both glyph renderers borrow the shared
// mono scratch space and deselect the pixmap when done.
int hvFontPrivateIndex = -1;

namespace {

// maxPrivate is the highest index the font's array holds, so an index equal to it is still valid.
// Null also covers a font whose array was never made.
pointer FontPrivate(FontPtr font) {
    if (hvFontPrivateIndex < 0 || font->maxPrivate < hvFontPrivateIndex || !font->devPrivates)
        return nullptr;
    return font->devPrivates[hvFontPrivateIndex];
}

void SetFontPrivate(FontPtr font, pointer value) {
    if (font->devPrivates && font->maxPrivate >= hvFontPrivateIndex) {
        font->devPrivates[hvFontPrivateIndex] = value;
        return;
    }
    if (!FontSetPrivate(font, hvFontPrivateIndex, value))
        ServerFatalError("Could not allocate private pointer for font %p\n",
                         static_cast<void *>(font));
}

// The widest extent over the whole font: a largest right bearing of 7 and a smallest left bearing
// of -1 give a width of 8.
void GlyphBox(FontPtr font, int &width, int &height) {
    width = font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing;
    height = font->info.maxbounds.ascent + font->info.maxbounds.descent;
}

} // namespace

hvFontPriv *hvFontPrivPtr(FontPtr font) {
    return static_cast<hvFontPriv *>(FontPrivate(font));
}

Bool hvRealizeFont(ScreenPtr, FontPtr font) {
    if (hvFontPrivateIndex < 0) hvFontPrivateIndex = AllocateFontPrivateIndex();
    // A null slot is what makes hvFontPrep build the record.
    SetFontPrivate(font, nullptr);
    return TRUE;
}

Bool hvUnrealizeFont(ScreenPtr, FontPtr font) {
    hvFontPriv *priv = hvFontPrivPtr(font);
    if (!priv) return TRUE;
    if (priv->glyphs) {
        hvDestroyPixmap(priv->glyphs->pixmap);
        xrelease(priv->glyphs);
    }
    xrelease(priv);
    SetFontPrivate(font, nullptr);
    return TRUE;
}

// Rounds each cell side up to a multiple of 8: a 7 by 13 box gives cells of 8 by 16 and a pixmap
// of 128 by 256. The pixmap is cleared because glyphs are added one by one later.
void hvAllocFontBitmap(FontPtr, hvGlyphBitmapRec *rec, int boxWidth, int boxHeight) {
    // An empty glyph box still gets one pel per cell.
    int cw = std::max((boxWidth + 7) & ~7, 8), ch = std::max((boxHeight + 7) & ~7, 8);
    PixmapPtr pixmap = hvCreatePixmap(screenInfo.screens[0], 16 * cw, 16 * ch, 1);
    if (!pixmap) ServerFatalError("hvAllocFontBitmap could not create bitmap\n");
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(pixmap)->hbm);
    POINTL box[2] = {{0, 0}, {16 * cw, 16 * ch}};
    GpiBitBlt(gfbMonoScratchPS, 0, 2, box, ROP_ZERO, BBO_IGNORE);
    GpiSetBitmap(gfbMonoScratchPS, 0);
    rec->cellWidth = uint16_t(cw);
    rec->cellHeight = uint16_t(ch);
    rec->bitmapWidth = uint16_t(16 * cw);
    rec->bitmapHeight = uint16_t(16 * ch);
    rec->pixmap = pixmap;
}

void hvFontPrep(GCPtr gc, int count, const void *chars, int kind) {
    FontPtr font = gc->font;
    if (!font) return;
    hvFontPriv *priv = hvFontPrivPtr(font);
    if (!priv) {
        priv = static_cast<hvFontPriv *>(xalloc(sizeof(hvFontPriv)));
        if (!priv)
            ServerFatalError("hvFontPrep pGC %p pFont %p could not get private font area.\n",
                             static_cast<void *>(gc), static_cast<void *>(font));
        std::memset(priv, 0, sizeof *priv);
        SetFontPrivate(font, priv);
        int bw, bh;
        GlyphBox(font, bw, bh);
        // Decided once, when the record is made. Only fonts with a single row of codes and a box
        // of at most 32 by 64 get a pixmap. The casts turn a negative size into a large one, so -1
        // becomes 65535 and is refused.
        if (kind == 8 && font->info.lastRow == 0 && uint16_t(bh) <= 64 && uint16_t(bw) <= 32) {
            auto *rec = static_cast<hvGlyphBitmapRec *>(xalloc(sizeof(hvGlyphBitmapRec)));
            if (!rec)
                ServerFatalError(
                    "hvFontPrep pGC %p pFont %p could not get private font info area.\n",
                    static_cast<void *>(gc), static_cast<void *>(font));
            std::memset(rec, 0, sizeof *rec);
            priv->glyphs = rec;
            hvAllocFontBitmap(font, rec, bw, bh);
            // -1 means not rendered yet; hvCheckFontPixmapGlyphs tests glyphY for it.
            for (int c = 0; c < 256; c++) rec->glyphX[c] = rec->glyphY[c] = -1;
            rec->ready = 1;
        }
    }
    priv->kind = uint8_t(kind);
    // Only the address is kept, so the string must stay in place until hvCheckFontPixmapGlyphs has
    // read it.
    priv->chars = static_cast<const uint8_t *>(chars);
    priv->count = count;
    if (traceEnabled)
        ErrorF("hvFontPrep pGC %p pFont %p pFontPriv %p count %d chars %p\n",
               static_cast<void *>(gc), static_cast<void *>(font), static_cast<void *>(priv),
               count, chars);
}

namespace {

// The cell of code c, recorded as rendered; false when the glyph has no pels to draw (its
// size cut to the cell).
bool GlyphCell(hvGlyphBitmapRec *rec, int c, CharInfoPtr glyph, int &x, int &y, int &w, int &h,
               int &stride) {
    // The high four bits of the code choose the column and the low four the row: code 0x41 goes to
    // column 4, row 1. The position is recorded before the test for pels, so a blank glyph is not
    // tried again.
    x = rec->cellWidth * (c / 16);
    y = rec->cellHeight * (c % 16);
    rec->glyphX[c] = int16_t(x);
    rec->glyphY[c] = int16_t(y);
    w = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    h = glyph->metrics.ascent + glyph->metrics.descent;
    if (w <= 0 || h <= 0 || !glyph->bits) return false;
    // Taken from the uncut width, because the source rows keep their full length when the cell
    // cuts the glyph.
    stride = (w + 7) / 8;
    w = std::min<int>(w, rec->cellWidth);
    h = std::min<int>(h, rec->cellHeight);
    return true;
}

} // namespace

// Reads the transfer bitmap as one run of bits that wraps at rowPixels, and draws it row by row
// downwards from topY. If rowPixels were 64, startRow 5 with width 10 and skip 6 would start at
// bit 80, which is sx 16, sy 1.
void SetRectFromXferBitmap1(HPS target, LONG x, LONG topY, LONG extraSkip, LONG startRow,
                            LONG width, LONG height, LONG skip, LONG rop) {
    const LONG rowPixels = gfbXfer1Width;
    LONG offset = startRow * (width + skip + extraSkip);
    LONG sx = offset % rowPixels, sy = offset / rowPixels;
    LONG ty = topY;
    for (LONG row = 0; row < height; row++, ty--) {
        LONG tx = x;
        for (LONG todo = width; todo > 0;) {
            // A glyph row that crosses the end of a transfer row is drawn in pieces.
            LONG n = std::min(todo, rowPixels - sx);
            POINTL pts[3] = {{tx, ty}, {tx + n, ty + 1}, {sx, sy}};
            if (GpiBitBlt(target, gfbMonoXferPS, 3, pts, rop, 0) == GPI_ERROR) {
                hvReportRoutineError("SetRectFromXferBitmap1", "GpiBitBlt");
                if (traceEnabled)
                    ErrorF(" HV win dst (%ld,%ld)(%ld,%ld) bmp src (%ld,%ld)\n", long(tx),
                           long(ty), long(tx + n), long(ty + 1), long(sx), long(sy));
            }
            tx += n, sx += n, todo -= n;
            if (sx >= rowPixels) sx -= rowPixels, sy++;
        }
        sx += extraSkip + skip;
        sy += sx / rowPixels;
        sx %= rowPixels;
    }
}

void gfbGlyphToFontPixmap(PixmapPtr glyphs, FontPtr, hvFontPriv *, hvGlyphBitmapRec *rec,
                          int c, CharInfoPtr glyph) {
    int x, y, w, h, stride;
    if (!GlyphCell(rec, c, glyph, x, y, w, h, stride)) return;
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(glyphs)->hbm);
    // A glyph fits the transfer bitmap: at most 32 x 64 pels.
    gfbLoadXferBitmap1(reinterpret_cast<const uint8_t *>(glyph->bits), LONG(stride) * h);
    // The skip is the padding at the end of each glyph row: a width of 10 takes 2 bytes, leaving 6
    // bits to pass over.
    SetRectFromXferBitmap1(gfbMonoScratchPS, x, y + h - 1, 0, 0, w, h, stride * 8 - w,
                           ROP_SRCCOPY);
    GpiSetBitmap(gfbMonoScratchPS, 0);
}

void hvGlyphToFontPixmap(PixmapPtr glyphs, FontPtr, hvFontPriv *, hvGlyphBitmapRec *rec,
                         int c, CharInfoPtr glyph) {
    int x, y, w, h, stride;
    if (!GlyphCell(rec, c, glyph, x, y, w, h, stride)) return;
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(glyphs)->hbm);
    // The glyph's bottom rows, when the cell cuts it, are the ones left out.
    gfbCopyRowsBottomUp(reinterpret_cast<const uint8_t *>(glyph->bits), stride, h,
                        gfbXferBuffer);
    BITMAPINFO2 *header = gfbXferInfo1;
    ULONG cx = header->cx, cy = header->cy;
    header->cx = ULONG(((stride + 3) & ~3) * 8);
    header->cy = ULONG(h);
    // GpiDrawBits takes an inclusive upper corner for the target but an exclusive one for the
    // source, hence the -1 in the first pair only.
    POINTL pts[4] = {{x, y}, {x + w - 1, y + h - 1}, {0, 0}, {w, h}};
    if (GpiDrawBits(gfbMonoScratchPS, gfbXferBuffer, header, 4, pts, ROP_SRCCOPY, 0) ==
        GPI_ERROR)
        hvReportRoutineError("hvGlyphToFontPixmap", "GpiDrawBits");
    header->cx = cx;
    header->cy = cy;
    GpiSetBitmap(gfbMonoScratchPS, 0);
}

void hvShowFontBitmap(PixmapPtr glyphs) {
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(glyphs)->hbm);
    HPS screen = WinGetScreenPS(HWND_DESKTOP);
    POINTL pts[3] = {{0, 0}, {glyphs->drawable.width, glyphs->drawable.height}, {0, 0}};
    GpiBitBlt(screen, gfbMonoScratchPS, 3, pts, ROP_SRCCOPY, 0);
    WinReleasePS(screen);
    GpiSetBitmap(gfbMonoScratchPS, 0);
}

int hvCheckFontPixmapGlyphs(FontPtr font, unsigned count, CharInfoPtr *glyphs) {
    hvFontPriv *priv = hvFontPrivPtr(font);
    if (!priv)
        ServerFatalError("hvCheckFontPixmapGlyphs: pFont %p not realized!\n",
                         static_cast<void *>(font));
    // Missing characters leave the records out of step with the recorded codes.
    if (!priv->glyphs || priv->kind != 8 || !priv->chars || unsigned(priv->count) != count)
        return 0;
    hvGlyphBitmapRec *rec = priv->glyphs;
    for (unsigned i = 0; i < count; i++) {
        int c = priv->chars[i];
        // Also passes over a code repeated within the string, since its first rendering has
        // recorded the cell.
        if (rec->glyphY[c] >= 0) continue;
        if (hvNewGlyphPixmap)
            hvGlyphToFontPixmap(rec->pixmap, font, priv, rec, c, glyphs[i]);
        else
            gfbGlyphToFontPixmap(rec->pixmap, font, priv, rec, c, glyphs[i]);
    }
    if (hvShowMeGlyphs) hvShowFontBitmap(rec->pixmap);
    return 1;
}
