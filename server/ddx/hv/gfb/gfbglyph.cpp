// Glyph blits: one blit per glyph from the font's glyph bitmap, the glyph's bits masking the
// GC's fill; fonts without one draw solid glyphs as images, everything else the generic way.
#include <algorithm>

#include "font.h"
#include "mi.h"
#include "xio.h"

namespace {

constexpr int kFillSolid = 0, kFillStippled = 2;
// Bits 0 to 22, one for each of the 23 GC components of the X protocol.
constexpr Mask kAllState = 0x7FFFFF;

// The routes below do no clipping of their own. The unclipped space is therefore used only for a
// pixmap whose GC has no client clip; a window or a clipped pixmap draws through the GC's clip.
HPS GlyphPS(DrawablePtr drawable, GCPtr gc) {
    if (drawable->type == DRAWABLE_PIXMAP && gc->clipKind == CT_NONE)
        return hvGetUnclippedPS(drawable);
    return hvConnectGC(drawable, gc);
}

void Trace(const char *routine, DrawablePtr drawable, GCPtr gc, unsigned n) {
    if (traceEnabled)
        ErrorF("%s pDrawable %p pGC %p nglyph %u (pad is %d != 1)\n", routine,
               static_cast<void *>(drawable), static_cast<void *>(gc), n, 1);
}

// Attributes named in defaults are reset to their default values, while the colour comes from the
// bundle. Passing 0 changes the colour alone and leaves the pattern as it was.
void SetAreaColor(HPS hps, LONG colour, ULONG defaults) {
    AREABUNDLE area{};
    area.lColor = colour;
    GpiSetAttrs(hps, PRIM_AREA, ABB_COLOR | defaults, defaults, &area);
}

// One blit per glyph from the font's glyph bitmap at the pen.
void BlitGlyphs(HPS hps, DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                CharInfoPtr *glyphs, LONG rop, ULONG options) {
    hvFontPriv *priv = hvFontPrivPtr(gc->font);
    hvGlyphBitmapRec *rec = priv->glyphs;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    LONG penX = x + info->TX, baseY = info->TY - y;
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(rec->pixmap)->hbm);
    for (unsigned i = 0; i < n; i++) {
        const CharMetricsRec &m = glyphs[i]->metrics;
        int c = priv->chars[i];
        // A glyph without ink, such as a space, has no box to blit but still moves the pen below.
        if (m.rightSideBearing > m.leftSideBearing && m.ascent + m.descent > 0) {
            // The upper right corner is exclusive, and the baseline row counts as the first row of
            // the descent. With baseY 100, ascent 10 and descent 2, the box runs from 99 to 111,
            // which is 12 rows.
            POINTL pts[3] = {{penX + m.leftSideBearing, baseY - m.descent + 1},
                             {penX + m.rightSideBearing, baseY + m.ascent + 1},
                             {rec->glyphX[c], rec->glyphY[c]}};
            GpiBitBlt(hps, gfbMonoScratchPS, 3, pts, rop, options);
        }
        penX += m.characterWidth;
    }
    // Deselecting frees the glyph bitmap for use in another space and leaves the work space empty
    // for its next user.
    GpiSetBitmap(gfbMonoScratchPS, 0);
}

// The drawable's colours and mix back as the GC has them.
void RestoreGCState(DrawablePtr drawable, GCPtr gc) {
    PSRec *ps = hvDrawableInfoPtr(drawable)->pPS;
    if (ps) hvSetGCStateInPS(gc, ps, kAllState);
    hvMarkPSDirty(drawable);
}

// Solid glyphs by the glyph bitmap when the font has one, as images when not; partial plane
// masks and other fills the generic way.
void SolidOrGeneric(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                    CharInfoPtr *glyphs, pointer base) {
    if (gc->fillStyle == kFillSolid && hvFullPlaneMask(gc))
        hvPolyGlyphBltSolid(drawable, gc, x, y, n, glyphs, base);
    else
        miPolyGlyphBlt(drawable, gc, x, y, n, glyphs, base);
}

void GlyphRouteSolid(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                     CharInfoPtr *glyphs, ULONG options) {
    HPS hps = GlyphPS(drawable, gc);
    if (!hps) return;
    // Resetting set, symbol and reference point gives the default solid pattern; a tile or stipple
    // pattern left in the space would otherwise show through the glyphs.
    SetAreaColor(hps, LONG(gc->fgPixel), ABB_SET | ABB_SYMBOL | ABB_REF_POINT);
    // Glyph bits of 1 turn into the plane mask and bits of 0 into 0 as the 1-bit source is
    // expanded, which is what lets the source act as a mask in the ROP.
    gfbSetImageColors(hps, LONG(gc->planeMask & hvDepthMask(gc->depth)), 0);
    BlitGlyphs(hps, drawable, gc, x, y, n, glyphs, hvPatRopUnderSource[gc->function & 15],
               options);
    RestoreGCState(drawable, gc);
}

// A pattern fill (tile or opaque stipple) already made an 8 x 8 pattern: loaded into the space,
// the glyphs mask it as they mask a solid colour.
void GlyphRoutePattern(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                       CharInfoPtr *glyphs) {
    HPS hps = GlyphPS(drawable, gc);
    if (!hps) return;
    // This sets the pattern that GlyphRouteSolid replaces by a plain colour, so SetAreaColor must
    // not be called on this route. The state is freed again after the blits and before the GC's
    // attributes are restored.
    gfbSetGCStateInPS(gc, hps, drawable, 0);
    gfbSetImageColors(hps, LONG(gc->planeMask & hvDepthMask(gc->depth)), 0);
    BlitGlyphs(hps, drawable, gc, x, y, n, glyphs, hvPatRopUnderSource[gc->function & 15], 0);
    gfbFreeGCStateInPS(gc, hps);
    RestoreGCState(drawable, gc);
}

// Stippled glyphs: per glyph, the stipple at its phase is laid into the 1-bit transfer
// bitmap, ANDed with the glyph, and the result masks the foreground into the target.
void GlyphRouteStippled(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                        CharInfoPtr *glyphs) {
    PixmapPtr stipple = gc->stipple;
    HPS hps = GlyphPS(drawable, gc);
    if (!hps || !stipple) return;
    SetAreaColor(hps, LONG(gc->fgPixel), ABB_SET | ABB_SYMBOL | ABB_REF_POINT);
    gfbSetImageColors(hps, LONG(gc->planeMask & hvDepthMask(gc->depth)), 0);
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    const LONG sw = stipple->drawable.width, sh = stipple->drawable.height;
    // Left column and bottom row of the stipple in the target's coordinates. Its origin names the
    // top row, so with height 8 the bottom row lies 7 lower.
    const LONG sx = gc->tileStippleOrigin.x + info->TX;
    const LONG sy = info->TY - (gc->tileStippleOrigin.y + sh - 1);
    // The stipple's bitmap is selected below: it may not stay in a space of its own.
    hvFreeDrawablePS(&stipple->drawable);
    hvFontPriv *priv = hvFontPrivPtr(gc->font);
    hvGlyphBitmapRec *rec = priv->glyphs;
    const HBITMAP stippleBits = hvPixmapInfoPtr(stipple)->hbm;
    const HBITMAP glyphBits = hvPixmapInfoPtr(rec->pixmap)->hbm;
    const LONG rop = hvPatRopUnderSource[gc->function & 15];
    LONG penX = x + info->TX;
    const LONG baseY = info->TY - y;
    for (unsigned i = 0; i < n; i++) {
        const CharMetricsRec &m = glyphs[i]->metrics;
        const int c = priv->chars[i];
        const LONG gw = m.rightSideBearing - m.leftSideBearing, gh = m.ascent + m.descent;
        if (gw > 0 && gh > 0) {
            const LONG left = penX + m.leftSideBearing, bottom = baseY - m.descent + 1;
            // The one work space serves both bitmaps in turn: the stipple is laid down first, then
            // the glyph is selected in its place. Both selections are therefore repeated for each
            // glyph.
            GpiSetBitmap(gfbMonoScratchPS, stippleBits);
            // Point 0, 0 of the transfer bitmap stands for left, bottom in the target, so the
            // phase is taken relative to that corner. With sx 10, left 25 and width 8, the phase
            // is -15 and the first column is stipple column 7, just as (25 - 10) mod 8 gives.
            // Neighbouring glyphs thus show one continuous stipple.
            gfbTileFillByDoubling(0, 0, gw, gh, gfbMonoXferPS, sx - left, sy - bottom, sw, sh,
                                  gfbMonoScratchPS);
            GpiSetBitmap(gfbMonoScratchPS, glyphBits);
            POINTL and3[3] = {{0, 0}, {gw, gh}, {rec->glyphX[c], rec->glyphY[c]}};
            // ROP 0x88 is source AND destination: a stipple bit survives only where the glyph has
            // ink.
            GpiBitBlt(gfbMonoXferPS, gfbMonoScratchPS, 3, and3, 0x88, 0);
            POINTL out[3] = {{left, bottom}, {left + gw, bottom + gh}, {0, 0}};
            GpiBitBlt(hps, gfbMonoXferPS, 3, out, rop, 0);
        }
        penX += m.characterWidth;
    }
    // Whichever bitmap was selected last is let go here, so neither the stipple nor the glyph
    // bitmap stays tied to the work space.
    GpiSetBitmap(gfbMonoScratchPS, 0);
    RestoreGCState(drawable, gc);
}

// Image text through the glyph bitmap: the background box (or, for a terminal font, every
// glyph's whole cell) in the background, the glyphs' ink in the foreground.
void ImageGlyphs(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n, CharInfoPtr *glyphs) {
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    FontPtr font = gc->font;
    LONG rop;
    if (font->info.terminalFont) {
        if (gc->depth == 1) {
            // 1-bit into 1-bit copies values: the colours come from the function instead.
            rop = hvSrcRop[hvReduceTable(3, int(gc->fgPixel & 1), int(gc->bgPixel & 1))[3]];
        } else {
            // Ink and background are both painted by the glyph blit itself, so a terminal font
            // needs no separate background box.
            gfbSetImageColors(hps, LONG(gc->fgPixel), LONG(gc->bgPixel));
            rop = ROP_SRCCOPY;
        }
    } else {
        ExtentInfoRec extents{};
        QueryGlyphExtents(font, glyphs, n, &extents);
        const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
        LONG penX = x + info->TX, baseY = info->TY - y;
        LONG end = penX + extents.overallWidth;
        // Right-to-left text can have a negative overall width, so the ends are put in order: a
        // pen at 100 and a width of -30 give a box from 70 to 100.
        POINTL box[2] = {{std::min(penX, end), baseY - font->info.fontDescent + 1},
                         {std::max(penX, end), baseY + font->info.fontAscent + 1}};
        SetAreaColor(hps, LONG(gc->bgPixel), ABB_SET | ABB_SYMBOL);
        GpiBitBlt(hps, 0, 2, box, ROP_PATCOPY, BBO_IGNORE);
        // The pattern is already solid from the call above, so only the colour changes. This has
        // to follow the background blit, which paints with the same area attributes.
        SetAreaColor(hps, LONG(gc->fgPixel), 0);
        gfbSetImageColors(hps, LONG(gc->planeMask & hvDepthMask(gc->depth)), 0);
        // ROP 0xE2 takes the pattern where the source is 1 and keeps the destination where it is
        // 0, so the ink gets the foreground and the box just painted stays visible around it.
        rop = 0xE2;
    }
    BlitGlyphs(hps, drawable, gc, x, y, n, glyphs, rop, BBO_IGNORE);
    RestoreGCState(drawable, gc);
}

} // namespace

void gfbVexaPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                         CharInfoPtr *glyphs, pointer base) {
    Trace("gfbVexaPolyGlyphBlt", drawable, gc, n);
    if (hvCantPaint(drawable)) return;
    // This test comes first because every glyph route reads the font's glyph bitmap. Fonts that
    // fail it may still be drawn from the glyphs' own bits.
    if (!hvCheckFontPixmapGlyphs(gc->font, n, glyphs)) {
        SolidOrGeneric(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    // Every road here colours by the plane mask; a partial one goes the generic way.
    if (!hvFullPlaneMask(gc)) {
        miPolyGlyphBlt(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    // Solid fills take the glyph road too (one blit a glyph, where the generic road costs an
    // image transfer and a span read a glyph).
    if (gc->fillStyle == kFillSolid) {
        GlyphRouteSolid(drawable, gc, x, y, n, glyphs, 0);
        return;
    }
    if (gc->fillStyle == kFillStippled) {
        const FontInfoRec &fi = gc->font->info;
        // The widest ink any glyph could need, from the font's extremes: a least left bearing of
        // -2 and a greatest right bearing of 14 give 16. GlyphRouteStippled builds each glyph in
        // the 1-bit transfer bitmap, so a font that might not fit is refused as a whole.
        int boxWidth = fi.maxbounds.rightSideBearing - fi.minbounds.leftSideBearing;
        int boxHeight = fi.maxbounds.ascent + fi.maxbounds.descent;
        if (boxWidth > gfbXfer1Width || boxHeight > gfbXfer1Height)
            miPolyGlyphBlt(drawable, gc, x, y, n, glyphs, base);
        else
            GlyphRouteStippled(drawable, gc, x, y, n, glyphs);
        return;
    }
    // Tiles and opaque stipples: by their 8 x 8 pattern with -7302 (faster shaded text).
    const gfbValidatedState &state = hvGCPrivPtr(gc)->validState;
    if (hvFastShadedText && (state.stateFlags & gfbPixmapFill) &&
        (state.attrFlags & gfbPatternAvailable))
        GlyphRoutePattern(drawable, gc, x, y, n, glyphs);
    else
        miPolyGlyphBlt(drawable, gc, x, y, n, glyphs, base);
}

void gfbPolyGlyphBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                          CharInfoPtr *glyphs, pointer base) {
    Trace("gfbPolyGlyphBltTEST8", drawable, gc, n);
    if (hvCantPaint(drawable)) return;
    if (!hvCheckFontPixmapGlyphs(gc->font, n, glyphs) || gc->fillStyle != kFillSolid ||
        !hvFullPlaneMask(gc)) {
        // SolidOrGeneric repeats the fill and mask tests, so a solid fill that merely lacks a
        // glyph bitmap still avoids the generic way.
        SolidOrGeneric(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    GlyphRouteSolid(drawable, gc, x, y, n, glyphs, BBO_IGNORE);
}

void gfbWinPolyTEImageBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                               CharInfoPtr *glyphs, pointer base) {
    Trace("gfbWinPolyTEImageBltTEST8", drawable, gc, n);
    if (hvCantPaint(drawable)) return;
    if (!hvCheckFontPixmapGlyphs(gc->font, n, glyphs) || !hvFullPlaneMask(gc)) {
        miImageGlyphBlt(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    if (hvCantPaint(drawable)) return;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    static const char kRoutine[] = "gfbWinPolyTEImageBltTEST8";
    FontPtr font = gc->font;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    LONG penX = x + info->TX;
    const LONG baseY = info->TY - y;
    IMAGEBUNDLE image{};
    image.lColor = LONG(gc->fgPixel);
    image.usMixMode = FM_OVERPAINT;
    if (font->info.terminalFont) {
        // Every glyph covers its cell: its 0 pels are the background.
        image.lBackColor = LONG(gc->bgPixel);
        image.usBackMixMode = BM_OVERPAINT;
        if (!GpiSetAttrs(hps, PRIM_IMAGE,
                         IBB_COLOR | IBB_BACK_COLOR | IBB_MIX_MODE | IBB_BACK_MIX_MODE, 0, &image))
            hvReportRoutineError(kRoutine, "GpiSetAttrs 1");
    } else {
        ExtentInfoRec extents{};
        QueryGlyphExtents(font, glyphs, n, &extents);
        const LONG end = penX + extents.overallWidth;
        // RECTL order is left, bottom, right, top, with right and top exclusive. As in
        // ImageGlyphs, the ends are sorted for text with a negative width.
        RECTL box = {std::min(penX, end), baseY - font->info.fontDescent + 1, std::max(penX, end),
                     baseY + font->info.fontAscent + 1};
        if (!WinFillRect(hps, &box, LONG(gc->bgPixel)))
            hvReportRoutineError(kRoutine, "WinFillRect");
        // The background is already in place, so 0 bits must leave the target alone; otherwise a
        // glyph reaching into its neighbour's cell would erase ink there.
        image.usBackMixMode = BM_LEAVEALONE;
        if (!GpiSetAttrs(hps, PRIM_IMAGE, IBB_COLOR | IBB_MIX_MODE | IBB_BACK_MIX_MODE, 0, &image))
            hvReportRoutineError(kRoutine, "GpiSetAttrs 2");
    }
    hvFontPriv *priv = hvFontPrivPtr(font);
    const hvGlyphBitmapRec *rec = priv->glyphs;
    const HBITMAP glyphBits = hvPixmapInfoPtr(rec->pixmap)->hbm;
    for (unsigned i = 0; i < n; i++) {
        const CharMetricsRec &m = glyphs[i]->metrics;
        const int c = priv->chars[i];
        const LONG gw = m.rightSideBearing - m.leftSideBearing, gh = m.ascent + m.descent;
        if (gw > 0 && gh > 0) {
            RECTL src = {rec->glyphX[c], rec->glyphY[c], rec->glyphX[c] + gw, rec->glyphY[c] + gh};
            POINTL at = {penX + m.leftSideBearing, baseY - m.descent + 1};
            // DBM_IMAGEATTRS takes the colours and mixes from the image attributes set above, so
            // the two colour arguments of 0 are ignored.
            if (!WinDrawBitmap(hps, glyphBits, &src, &at, 0, 0, DBM_IMAGEATTRS))
                hvReportRoutineError(kRoutine, "WinDrawBitmap");
        }
        penX += m.characterWidth;
    }
    RestoreGCState(drawable, gc);
}

// Only pixmaps reach ImageGlyphs; windows go to the WinDrawBitmap variant, which makes its own
// checks and falls back to the same generic routine.
void gfbPolyTEImageBltTEST8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                            CharInfoPtr *glyphs, pointer base) {
    Trace("gfbPolyTEImageBltTEST8", drawable, gc, n);
    if (drawable->type != DRAWABLE_PIXMAP) {
        gfbWinPolyTEImageBltTEST8(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    if (hvCheckFontPixmapGlyphs(gc->font, n, glyphs) && hvFullPlaneMask(gc))
        ImageGlyphs(drawable, gc, x, y, n, glyphs);
    else
        miImageGlyphBlt(drawable, gc, x, y, n, glyphs, base);
}

void hvPolyGlyphBltSolid(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                         CharInfoPtr *glyphs, pointer base) {
    if (traceEnabled) {
        ErrorF("hvPolyGlyphBltSolid pDrawable %p pGC %p nglyph %u (pad=1)\n",
               static_cast<void *>(drawable), static_cast<void *>(gc), n);
        ErrorF("x %d y %d #glyphs %d charinfoPtr %p glyphs %p\n", x, y, int(n),
               static_cast<void *>(glyphs), base);
    }
    // Depth 1 leaves before any space is fetched, since the other routine connects the GC and
    // tests the drawable itself.
    if (gc->depth == 1) {
        hvPolyGlyphBltSolidDrawBits(drawable, gc, x, y, n, glyphs, base);
        return;
    }
    if (hvCantPaint(drawable)) return;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    // The old back mix is kept for the end of the routine. A result of -1 means that the query
    // failed, and then nothing is put back.
    LONG backMix = GpiQueryBackMix(hps);
    if (backMix == -1) hvReportRoutineError("hvPolyGlyphBltSolid", "GpiQueryBackMix");
    if (!GpiSetBackMix(hps, BM_LEAVEALONE))
        hvReportRoutineError("hvPolyGlyphBltSolid", "GpiSetBackMix");
    for (unsigned i = 0; i < n; i++) {
        const CharMetricsRec &m = glyphs[i]->metrics;
        int w = m.rightSideBearing - m.leftSideBearing, h = m.ascent + m.descent;
        if (w > 0 && h > 0 && glyphs[i]->bits) {
            // GpiImage draws downwards from the current position, so the move goes to the glyph's
            // top row: with the baseline at row 100 and ascent 10 that is row 110.
            POINTL at = {x + m.leftSideBearing + info->TX, info->TY - y + m.ascent};
            if (!GpiMove(hps, &at)) hvReportRoutineError("hvPolyGlyphBlt", "GpiMove");
            SIZEL size = {w, h};
            // Glyph rows are padded to whole bytes: 10 x 12 pels take 2 bytes a row and 24 in all.
            if (GpiImage(hps, IMAGE_FORMAT_DEFAULT, &size, LONG((w + 7) / 8) * h,
                         reinterpret_cast<PBYTE>(glyphs[i]->bits)) == GPI_ERROR)
                hvReportRoutineError("hvPolyGlyphBltSolid", "GpiImage");
        }
        x += m.characterWidth;
    }
    if (backMix != -1) GpiSetBackMix(hps, backMix);
}

void hvPolyGlyphBltSolidDrawBits(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned n,
                                 CharInfoPtr *glyphs, pointer) {
    if (hvCantPaint(drawable)) return;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    // Between two 1-bit bitmaps there is no colour conversion, so the foreground bit is folded
    // into the function by picking one of two tables.
    const uint8_t *reduce = (gc->fgPixel & 1) ? hvReduceStippleFg1 : hvReduceStippleFg0;
    LONG rop = hvSrcRop[reduce[gc->function & 15]];
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    BITMAPINFO2 *header = gfbXferInfo1;
    // The transfer header is shared, and its size is changed for each glyph, so the original
    // values are saved here and put back after the loop.
    ULONG cx = header->cx, cy = header->cy;
    for (unsigned i = 0; i < n; i++) {
        const CharMetricsRec &m = glyphs[i]->metrics;
        int w = m.rightSideBearing - m.leftSideBearing, h = m.ascent + m.descent;
        if (w > 0 && h > 0 && glyphs[i]->bits) {
            // Glyph rows are padded to bytes but bitmap rows to 4 bytes: a width of 10 gives a
            // stride of 2 and an out of 4.
            int stride = (w + 7) / 8, out = (stride + 3) & ~3;
            // A huge glyph goes in row chunks that fit the scratch buffer.
            int chunk = gfbXferBufferSize / out;
            LONG left = x + m.leftSideBearing + info->TX, top = info->TY - y + m.ascent;
            const uint8_t *bits = reinterpret_cast<const uint8_t *>(glyphs[i]->bits);
            header->cx = ULONG(out * 8);
            for (int row = 0; row < h; row += chunk) {
                int rows = std::min(chunk, h - row);
                // The glyph's first row is its top one, while a bitmap starts with its bottom row,
                // so each chunk is turned over as it is copied and padded.
                gfbCopyRowsBottomUp(bits + size_t(row) * size_t(stride), stride, rows,
                                    gfbXferBuffer);
                header->cy = ULONG(rows);
                // Target corners are inclusive here, source corners exclusive. With top 110 and 12
                // rows in chunks of 8, the first chunk covers rows 103 to 110 and the second 99 to
                // 102. The source width w leaves out the padding that header->cx includes.
                POINTL pts[4] = {{left, top - row - rows + 1},
                                 {left + w - 1, top - row},
                                 {0, 0},
                                 {w, rows}};
                if (GpiDrawBits(hps, gfbXferBuffer, header, 4, pts, rop, 0) == GPI_ERROR)
                    hvReportRoutineError("hvPolyGlyphBltSolidDrawBits", "GpiDrawBits");
            }
        }
        x += m.characterWidth;
    }
    header->cx = cx;
    header->cy = cy;
    RestoreGCState(drawable, gc);
}
