// Font privates and glyph bitmaps: a small 8-bit font keeps its glyphs in one depth-1 pixmap
// of 16 x 16 cells, rendered as strings first use them, so that a glyph costs one blit.
#include <algorithm>
#include <cstring>

#include "font.h"
#include "xio.h"

int hvFontPrivateIndex = -1;

namespace {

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
        if (kind == 8 && font->info.lastRow == 0 && uint16_t(bh) <= 64 && uint16_t(bw) <= 32) {
            auto *rec = static_cast<hvGlyphBitmapRec *>(xalloc(sizeof(hvGlyphBitmapRec)));
            if (!rec)
                ServerFatalError(
                    "hvFontPrep pGC %p pFont %p could not get private font info area.\n",
                    static_cast<void *>(gc), static_cast<void *>(font));
            std::memset(rec, 0, sizeof *rec);
            priv->glyphs = rec;
            hvAllocFontBitmap(font, rec, bw, bh);
            for (int c = 0; c < 256; c++) rec->glyphX[c] = rec->glyphY[c] = -1;
            rec->ready = 1;
        }
    }
    priv->kind = uint8_t(kind);
    priv->chars = static_cast<const uint8_t *>(chars);
    priv->count = count;
    if (traceEnabled)
        ErrorF("hvFontPrep pGC %p pFont %p pFontPriv %p count %d chars %p\n",
               static_cast<void *>(gc), static_cast<void *>(font), static_cast<void *>(priv),
               count, chars);
}

void gfbGlyphToFontPixmap(PixmapPtr glyphs, FontPtr, hvFontPriv *, hvGlyphBitmapRec *rec,
                          int c, CharInfoPtr glyph) {
    int x = rec->cellWidth * (c / 16), y = rec->cellHeight * (c % 16);
    rec->glyphX[c] = int16_t(x);
    rec->glyphY[c] = int16_t(y);
    int w = glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing;
    int h = glyph->metrics.ascent + glyph->metrics.descent;
    if (w <= 0 || h <= 0 || !glyph->bits) return;
    w = std::min<int>(w, rec->cellWidth);
    h = std::min<int>(h, rec->cellHeight);
    int stride = (glyph->metrics.rightSideBearing - glyph->metrics.leftSideBearing + 7) / 8;
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(glyphs)->hbm);
    const uint8_t *bits = reinterpret_cast<const uint8_t *>(glyph->bits);
    LONG total = LONG(stride) * h;
    LONG got = gfbLoadXferBitmap1(bits, total);
    gfbBlitPoints[0] = {x, y + h - 1};
    gfbBlitPoints[2] = {0, 0};
    gfbBlitRectFromBitmap1(gfbMonoScratchPS, bits + got, total - got, w, h, stride * 8 - w,
                           ROP_SRCCOPY);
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
        if (rec->glyphY[c] < 0)
            gfbGlyphToFontPixmap(rec->pixmap, font, priv, rec, c, glyphs[i]);
    }
    return 1;
}
