// One bit plane of a rectangle as a bitmap, and a bitmap painted as an opaque stipple.

#include <cstring>

#include "ddxhooks.h"
#include "mi.h"
#include "mispan.h"
#include "os.h"

namespace {

constexpr int kGXinvert = 10;

CARD32 pixelAt(const uint8_t *row, int i, int bpp) {
    switch (bpp) {
        case 8: return row[i];
        case 16: {
            uint16_t p;
            memcpy(&p, row + 2 * i, 2);
            return p;
        }
        case 32: {
            uint32_t p;
            memcpy(&p, row + 4 * i, 4);
            return p;
        }
        case 4: return (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 0xf;
        case 24: return row[3 * i] | (row[3 * i + 1] << 8) | (CARD32(row[3 * i + 2]) << 16);
        default: return 0;
    }
}

} // namespace

char *miReadPlane(DrawablePtr drawable, int plane, int x, int y, int width, int height,
                  char *dst) {
    if (width <= 0 || height <= 0) return dst;
    const size_t rowBytes = static_cast<size_t>(PixmapBytePad(width, 1));
    const size_t total = rowBytes * static_cast<size_t>(height);
    char *out = dst;
    if (!out) {
        out = static_cast<char *>(xalloc(total));
        if (!out) return nullptr;
    }
    memset(out, 0, total);
    const int bpp = drawable->bppixel ? drawable->bppixel : drawable->depth;
    // The span reader pads each span to 32 bits; rows go through a scratch row so that a
    // narrower row pad never lets it write past the bitmap.
    auto *scratch = static_cast<uint8_t *>(xalloc(miSpanBytes(width, bpp)));
    if (!scratch) {
        if (!dst) xrelease(out);
        return nullptr;
    }
    ScreenPtr screen = drawable->screen;
    const int ax = x + drawable->x, ay = y + drawable->y;
    const CARD32 bit = plane >= 0 && plane < 32 ? CARD32(1) << plane : 0;
    for (int r = 0; r < height; r++) {
        SpanPoint pt{static_cast<int16_t>(ax), static_cast<int16_t>(ay + r)};
        int w = width;
        screen->GetSpansProc(drawable, width, &pt, &w, 1, reinterpret_cast<char *>(scratch));
        auto *line = reinterpret_cast<uint8_t *>(out + r * rowBytes);
        if (bpp == 1) {
            memcpy(line, scratch, (static_cast<size_t>(width) + 7) >> 3);
            if (width & 7) line[width >> 3] &= static_cast<uint8_t>(0xff00 >> (width & 7));
            continue;
        }
        // One row per read; the plane's bit of every pixel, leftmost in the top bit.
        for (int i = 0; i < width; i++)
            if (pixelAt(scratch, i, bpp) & bit) line[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
    xrelease(scratch);
    return out;
}

void miOpaqueStippleBits(DrawablePtr drawable, GCPtr gc, RegionPtr region, char *bits, int sx,
                         int w, int h, int dx, int dy) {
    if (w <= 0 || h <= 0 || sx < 0) return;
    ScreenPtr screen = drawable->screen;
    const int pw = sx + w;
    PixmapPtr stipple = screen->CreatePixmapProc(screen, pw, h, 1);
    if (!stipple) return;
    GCPtr sgc = TakeScratchGC(1, screen);
    if (!sgc) {
        screen->DestroyPixmapProc(stipple);
        return;
    }
    auto *points = static_cast<SpanPoint *>(xalloc(sizeof(SpanPoint) * static_cast<size_t>(h)));
    auto *widths = static_cast<int *>(xalloc(sizeof(int) * static_cast<size_t>(h)));
    if (!points || !widths) {
        xrelease(points);
        xrelease(widths);
        ReturnScratchGC(sgc);
        screen->DestroyPixmapProc(stipple);
        return;
    }
    DrawablePtr sd = &stipple->drawable;

    // The stipple: 1 where the bits are 1 inside the region, 0 everywhere else.
    ChangeGCVal v[6] = {};
    v[0].val = 0;
    ChangeGCValues(sgc, GCBackground, v, FALSE);
    ValidateGCForDrawable(sd, sgc);
    hvClearDrawable(sd, sgc);
    RegionPtr clip = screen->RegionCreateProc(nullptr, 1);
    screen->RegionCopyProc(clip, region);
    screen->RegionTranslateProc(clip, sx, 0);
    sgc->funcs->ChangeClipProc(sgc, CT_REGION, clip, 0);
    ValidateGCForDrawable(sd, sgc);
    for (int i = 0; i < h; i++) {
        points[i] = {0, static_cast<int16_t>(i)};
        widths[i] = pw;
    }
    sgc->ops->SetSpans(sd, sgc, bits, points, widths, h, TRUE);

    const CARD32 fg = gc->fgPixel, bg = gc->bgPixel;
    const unsigned fillStyle = gc->fillStyle;
    PixmapPtr oldStipple = gc->stipple;
    const SpanPoint oldOrigin = gc->tileStippleOrigin;
    if (oldStipple) oldStipple->refcnt++; // kept alive while the GC holds ours

    // Foreground where the bits are 1.
    v[0].val = miFillStippled;
    v[1].ptr = stipple;
    v[2].val = static_cast<CARD32>(dx - sx);
    v[3].val = static_cast<CARD32>(dy);
    ChangeGCValues(gc, GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin, v, TRUE);
    ValidateGCForDrawable(drawable, gc);
    RectangleRec rect{static_cast<int16_t>(dx), static_cast<int16_t>(dy), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h)};
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);

    // Inverted inside the region, the stipple covers the 0 bits: the former background goes
    // there.
    v[0].val = kGXinvert;
    ChangeGCValues(sgc, GCFunction, v, FALSE);
    ValidateGCForDrawable(sd, sgc);
    if (RegionPtr exposed = sgc->ops->CopyArea(sd, sd, sgc, 0, 0, pw, h, 0, 0))
        screen->RegionDestroyProc(exposed);
    v[0].val = bg;
    v[1].val = fg;
    v[2].ptr = stipple;
    ChangeGCValues(gc, GCForeground | GCBackground | GCStipple, v, TRUE);
    ValidateGCForDrawable(drawable, gc);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);

    // Everything back as it was. A GC that had no stipple cannot be given "none" through a
    // change: it drops ours directly.
    Mask restore = GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin |
                   GCTileStipYOrigin;
    int n = 0;
    v[n++].val = fg;
    v[n++].val = bg;
    v[n++].val = fillStyle;
    if (oldStipple) {
        restore |= GCStipple;
        oldStipple->refcnt--;
        v[n++].ptr = oldStipple;
    }
    v[n++].val = static_cast<CARD32>(static_cast<uint16_t>(oldOrigin.x));
    v[n++].val = static_cast<CARD32>(static_cast<uint16_t>(oldOrigin.y));
    ChangeGCValues(gc, restore, v, TRUE);
    if (!oldStipple && gc->stipple == stipple) {
        gc->stipple = nullptr;
        screen->DestroyPixmapProc(stipple);
        gc->changedBits |= GCStipple;
        gc->serial |= GCSerialChanged;
    }
    ValidateGCForDrawable(drawable, gc);

    sgc->funcs->ChangeClipProc(sgc, CT_NONE, nullptr, 0);
    ReturnScratchGC(sgc);
    screen->DestroyPixmapProc(stipple);
    xrelease(points);
    xrelease(widths);
}
