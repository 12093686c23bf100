// Text glyphs through a 1-bit scratch pixmap pushed with the GC's fill, and image text as a
// background box under them.

#include <cstdint>
#include <cstring>

#include "font.h"
#include "mi.h"
#include "os.h"

namespace {

constexpr int kGXcopy = 3;
constexpr int kXYBitmap = 0;

} // namespace

// One scratch bitmap serves the whole string: each glyph is written into its top left corner, then
// pushed to the drawable at the glyph's place. x and y give the pen on the baseline, not a corner
// of the text.
void miPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                    CharInfoPtr *glyphs, pointer) {
    FontPtr font = gc->font;
    if (!font || !nglyph) return;
    // Positions in 64 bits; a glyph wholly outside the drawable is only stepped over, so no
    // position handed on can wrap round.
    int64_t px = x, py = y;
    int64_t ox = 0, oy = 0;
    if (gc->translate) {
        ox = drawable->x;
        oy = drawable->y;
        px += ox;
        py += oy;
    }
    // Half-open limits in the same space as px and py, so both carry the drawable's origin or
    // neither does.
    const int64_t limX1 = ox, limY1 = oy;
    const int64_t limX2 = ox + drawable->width, limY2 = oy + drawable->height;

    const FontInfoRec &info = font->info;
    // From the lowest left bearing to the highest right one: -2 and 9 give 11 columns, enough for
    // any glyph that keeps to the font's bounds.
    const int pw = info.maxbounds.rightSideBearing - info.minbounds.leftSideBearing;
    const int ph = info.maxbounds.ascent + info.maxbounds.descent;
    if (pw <= 0 || ph <= 0) return;
    ScreenPtr screen = drawable->screen;
    PixmapPtr bitmap = screen->CreatePixmapProc(screen, pw, ph, 1);
    if (!bitmap) return;
    GCPtr sgc = TakeScratchGC(1, screen);
    if (!sgc) {
        screen->DestroyPixmapProc(bitmap);
        return;
    }
    ChangeGCVal v[3];
    // Copying with foreground 1 and background 0 writes the clear bits too, so a glyph replaces
    // what the last one left in its gw by gh corner and the bitmap needs no clearing between
    // glyphs.
    v[0].val = kGXcopy;
    v[1].val = 1;
    v[2].val = 0;
    ChangeGCValues(sgc, GCFunction | GCForeground | GCBackground, v, FALSE);
    const size_t rowBytes = (static_cast<size_t>(PixmapBytePad(pw, 1)) + 3) & ~size_t(3);
    auto *buffer = static_cast<uint8_t *>(xalloc(rowBytes * static_cast<size_t>(ph)));
    if (!buffer) {
        ReturnScratchGC(sgc);
        screen->DestroyPixmapProc(bitmap);
        return;
    }

    for (unsigned i = 0; i < nglyph; i++) {
        const CharInfoRec *ci = glyphs[i];
        const CharMetricsRec &m = ci->metrics;
        const int lsb = m.leftSideBearing;
        const int fullW = m.rightSideBearing - m.leftSideBearing;
        const int fullH = m.ascent + m.descent;
        // A glyph larger than the font's bounds claim is cut to the scratch pixmap.
        const int gw = fullW < pw ? fullW : pw;
        const int gh = fullH < ph ? fullH : ph;
        // Pen to top left corner: a pen at 100,50 with left bearing -2 and ascent 12 gives 98,38.
        const int64_t gx = px + lsb, gy = py - m.ascent;
        if (gw > 0 && gh > 0 && ci->bits && gx < limX2 && gx + gw > limX1 && gy < limY2 &&
            gy + gh > limY1 && gx >= INT16_MIN && gy >= INT16_MIN && gx <= INT16_MAX &&
            gy <= INT16_MAX) {
            // Source rows are packed to whole bytes, 9 pixels taking 2. The stride comes from the
            // uncut width, so a cut glyph still steps over full source rows.
            const size_t srcStride = (static_cast<size_t>(fullW) + 7) >> 3;
            char *bits = ci->bits;
            // The font's own bits are passed on only if uncut, with the stride PutImage is given
            // elsewhere for that width, and on a 4-byte boundary; otherwise the rows are repacked
            // into buffer.
            if (gw != fullW || gh != fullH ||
                srcStride != static_cast<size_t>(PixmapBytePad(gw, 1)) ||
                reinterpret_cast<uintptr_t>(bits) % 4 != 0) {
                const size_t dstStride = static_cast<size_t>(PixmapBytePad(gw, 1));
                // The shorter stride bounds the copy: a cut glyph may have longer source rows, a
                // padded one longer destination rows.
                const size_t n = srcStride < dstStride ? srcStride : dstStride;
                for (int r = 0; r < gh; r++) {
                    uint8_t *row = buffer + static_cast<size_t>(r) * dstStride;
                    memcpy(row, ci->bits + static_cast<size_t>(r) * srcStride, n);
                    if (n < dstStride) memset(row + n, 0, dstStride - n);
                }
                bits = reinterpret_cast<char *>(buffer);
            }
            // Equal serials mean sgc is already validated for this bitmap, so later glyphs can
            // skip the work.
            if (sgc->serial != bitmap->drawable.serial)
                ValidateGCForDrawable(&bitmap->drawable, sgc);
            sgc->ops->PutImage(&bitmap->drawable, sgc, 1, 0, 0, gw, gh, 0, kXYBitmap, bits);
            if (gc->serial != drawable->serial) ValidateGCForDrawable(drawable, gc);
            gc->ops->PushPixels(gc, bitmap, drawable, gw, gh, static_cast<int>(gx),
                                static_cast<int>(gy));
        }
        // Outside the test above, so blank, empty and off-drawable glyphs still move the pen.
        px += m.characterWidth;
    }
    xrelease(buffer);
    screen->DestroyPixmapProc(bitmap);
    ReturnScratchGC(sgc);
}

// Borrows the caller's GC for two steps, the box in the background pixel and then the glyphs in
// the foreground, and puts its function, foreground and fill style back at the end.
void miImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                     CharInfoPtr *glyphs, pointer glyphBase) {
    FontPtr font = gc->font;
    if (!font) return;
    ExtentInfoRec extents{};
    QueryGlyphExtents(font, glyphs, nglyph, &extents);
    int64_t bx = x, bw = extents.overallWidth;
    // Text running leftwards has a negative width: x 100 and width -30 become a box from 70 to
    // 100.
    if (bw < 0) {
        bx += bw;
        bw = -bw;
    }
    int64_t by = int64_t(y) - font->info.fontAscent;
    int64_t bh = int64_t(font->info.fontAscent) + font->info.fontDescent;
    // The box cut to what a rectangle can carry and the drawable can show.
    int64_t bx2 = bx + bw, by2 = by + bh;
    // The far edges were fixed first, so this shortens the box instead of shifting it: -5 with
    // width 20 ends at 15 and keeps 15 columns. The limits start at 0 because the drawable's
    // origin has not been added.
    if (bx < 0) bx = 0;
    if (by < 0) by = 0;
    if (bx2 > drawable->width) bx2 = drawable->width;
    if (by2 > drawable->height) by2 = drawable->height;

    const CARD32 oldFg = gc->fgPixel;
    const unsigned oldFunction = gc->function, oldFill = gc->fillStyle;
    ChangeGCVal v[3];
    // Values follow the order of the mask bits: function, foreground, fill style.
    v[0].val = kGXcopy;
    v[1].val = gc->bgPixel;
    v[2].val = miFillSolid;
    ChangeGCValues(gc, GCFunction | GCForeground | GCFillStyle, v, FALSE);
    ValidateGCForDrawable(drawable, gc);
    if (bx < bx2 && by < by2 && bx <= INT16_MAX && by <= INT16_MAX) {
        RectangleRec box{static_cast<int16_t>(bx), static_cast<int16_t>(by),
                         static_cast<uint16_t>(bx2 - bx), static_cast<uint16_t>(by2 - by)};
        gc->ops->PolyFillRect(drawable, gc, 1, &box);
    }
    // Only the foreground returns here; copy and solid fill stay set so that the glyphs are drawn
    // with them as well. This runs even when the box was empty.
    v[0].val = oldFg;
    ChangeGCValues(gc, GCForeground, v, FALSE);
    ValidateGCForDrawable(drawable, gc);
    gc->ops->PolyGlyphBlt(drawable, gc, x, y, nglyph, glyphs, glyphBase);
    v[0].val = oldFunction;
    v[1].val = oldFg;
    v[2].val = oldFill;
    ChangeGCValues(gc, GCFunction | GCForeground | GCFillStyle, v, FALSE);
}
