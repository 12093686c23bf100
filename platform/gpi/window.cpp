// What the window services draw with: window and screen spaces, rectangle fills, bitmap
// drawing, palette realisation and bitmap copies.
#include "gpi_internal.h"

#include <cstring>

using namespace halo::gpi;

namespace halo::gfx {

// Gives the window services their drawing spaces and the fills, bitmap drawing and palette changes
// made through them. Spaces handed out here are marked cached and come with a device context of
// their own; releasePS accepts only such spaces and disposes of both. Drawing looks up the space's
// target, shifts coordinates by its origin, draws through its clip and turns colours into indexes
// with its mask. Bitmaps leave and enter as BitmapCopy rows padded to 4 bytes, with readBitmap and
// createBitmapFrom as each other's inverse.
HDC openWindowDC(HWND hwnd) {
    Lock lock;
    if (!hwnd) return 0;
    return createDCObject(DCKind::Window, hwnd)->handle;
}

HPS getWindowPS(HWND hwnd) {
    Lock lock;
    bool known = queryWindowSurface(hwnd, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Handles 0 and 1 fall through to a screen context when they have no window surface; any other
    // handle without one is an error.
    if (!known && hwnd > 1) {
        reportError(PMERR_INV_HDC, "window cannot be drawn in");
        return 0;
    }
    DC *dc = createDCObject(known ? DCKind::Window : DCKind::Screen, known ? hwnd : 0);
    PS *ps = createPSObject(dc);
    ps->cached = true;
    // Keeps the handle as asked, even when the context is a screen one created with window 0.
    ps->hwnd = hwnd;
    return ps->handle;
}

HPS getScreenPS() {
    Lock lock;
    PS *ps = createPSObject(createDCObject(DCKind::Screen, 0));
    ps->cached = true;
    return ps->handle;
}

BOOL releasePS(HPS hps) {
    Lock lock;
    PS *ps = findPS(hps);
    if (!ps || !ps->cached) {
        reportError(PMERR_INV_HPS, "not a cached presentation space");
        return FALSE;
    }
    // The context is read out first because the space is gone after destroyPSObject.
    DC *dc = ps->dc;
    destroyPSObject(ps);
    if (dc) DevCloseDC(dc->handle);
    return TRUE;
}

HWND windowOfDC(HDC hdc) {
    Lock lock;
    DC *dc = findDC(hdc);
    // Screen and memory contexts, like unknown handles, give 0, and no error is reported.
    return dc && dc->kind == DCKind::Window ? dc->hwnd : 0;
}

LONG realizePalette(HPS hps, ULONG *changed) {
    Lock lock;
    PS *ps = findPS(hps);
    if (changed) *changed = 0;
    if (!ps) {
        reportError(PMERR_INV_HPS, "invalid presentation-space handle");
        return -1;
    }
    // A space without a palette is a success with nothing changed.
    if (!ps->palette) return 0;
    Palette *p = ps->palette;
    const uint32_t *phys = physicalPalette();
    ULONG n = 0;
    for (size_t i = 0; i < p->entries.size() && i < 256; i++) {
        uint32_t e = p->entries[i];
        // Explicit entries refer to a physical slot instead of supplying a colour, so they must
        // not overwrite one.
        if ((e >> 24) & PC_EXPLICIT) continue;
        // Compares the colour without the flag byte, and does so before the slot is written. Slots
        // that already match are written too but not counted.
        if ((phys[i] & 0xFFFFFF) != (e & 0xFFFFFF)) n++;
        uint32_t rgb = e & 0xFFFFFF;
        setPhysicalPalette(uint32_t(i), 1, &rgb);
    }
    p->realized = true;
    if (changed) *changed = n;
    return 0;
}

BOOL fillRect(HPS hps, const RECTL *rect, LONG color) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!rect) {
        reportError(PMERR_INV_PARAMETER, "no rectangle");
        return FALSE;
    }
    const Target *tp = getTarget(ps);
    // A window that currently has no target counts as drawn; for other contexts the missing target
    // is a failure.
    if (!tp) return ps->dc && ps->dc->kind == DCKind::Window;
    const Target &t = *tp;
    Pattern pat;
    pat.value = colorIndex(ps, color, t.mask);
    // Coordinates are limited to 268435456 either way before the origin is added, which keeps the
    // sum within 32 bits: xRight 2147483647 with an origin of 100 becomes 268435556.
    const int64_t lim = int64_t(1) << 28;
    auto c = [&](int64_t v, int32_t o) { return int32_t(std::clamp<int64_t>(v, -lim, lim) + o); };
    Rect r{c(rect->xLeft, t.ox), c(rect->yBottom, t.oy), c(rect->xRight, t.ox),
           c(rect->yTop, t.oy)};
    rasterBlit(t.surf, r, *t.clip, nullptr, &pat, ROP_PATCOPY);
    damage(t, r);
    return TRUE;
}

BOOL drawBitmap(HPS hps, HBITMAP hbm, const RECTL *srcRect, const POINTL *dst, LONG fg, LONG bg,
                bool useImageAttrs) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    Bitmap *b = findBitmap(hbm);
    if (!b || !dst) {
        reportError(b ? PMERR_INV_PARAMETER : PMERR_INV_HBITMAP, "invalid bitmap drawing");
        return FALSE;
    }
    Rect s = srcRect ? Rect{srcRect->xLeft, srcRect->yBottom, srcRect->xRight, srcRect->yTop}
                     : Rect{0, 0, b->width, b->height};
    // The source is cut to the bitmap so that no pel outside it is read; if nothing remains, the
    // call succeeds without drawing.
    s = intersect(s, Rect{0, 0, b->width, b->height});
    if (s.Empty()) return TRUE;
    SpanPainter sp;
    sp.ps = ps;
    if (!getTarget(ps, &sp.t)) return ps->dc && ps->dc->kind == DCKind::Window;
    const LONG lim = LONG(1) << 28;
    POINTL at{std::clamp(dst->x, -lim, lim), std::clamp(dst->y, -lim, lim)};
    dst = &at;
    Rect r{dst->x + sp.t.ox, dst->y + sp.t.oy, dst->x + (s.x1 - s.x0) + sp.t.ox,
           dst->y + (s.y1 - s.y0) + sp.t.oy};
    // Surfaces of equal depth are copied pel for pel. An 8-bit source cannot go into a 1-bit
    // target, and a 1-bit source on a deeper target takes the mask path below.
    if (b->surf.bits == 8 || sp.t.surf.bits == 1) {
        if (b->surf.bits == 8 && sp.t.surf.bits == 1) {
            reportError(PMERR_INCOMPATIBLE_BITMAP, "colour bitmap into a 1-bit target");
            return FALSE;
        }
        Source src;
        src.surf = &b->surf;
        // Added to a target position, dx gives the source position: with s.x0 10 and r.x0 110 it
        // is -100, so target pel 115 reads source pel 15.
        src.dx = s.x0 - r.x0;
        src.dy = s.y0 - r.y0;
        rasterBlit(sp.t.surf, r, *sp.t.clip, &src, nullptr, ROP_SRCCOPY);
        damage(sp.t, r);
        return TRUE;
    }
    // A 1-bit bitmap through a mask: its 1 pels in the colour, 0 pels in the background.
    sp.pat.kind = Pattern::Mono;
    sp.pat.bits = &b->surf;
    // The pattern supplies only a mask of 0xFF and 0x00; the colours and their raster operations
    // are set separately for the 1 pels and the 0 pels.
    sp.pat.fg = 0xFF;
    sp.pat.bg = 0x00;
    // The opposite sign to dx above: this is where the bitmap's pel 0 would fall on the target.
    sp.pat.refX = r.x0 - s.x0;
    sp.pat.refY = r.y0 - s.y0;
    sp.twoPass = true;
    // With the image attributes, fg and bg are ignored and the space's own colours and mixes
    // apply; otherwise both kinds of pel overpaint.
    if (useImageAttrs) {
        sp.fgValue = colorIndex(ps, ps->image.color, sp.t.mask);
        sp.bgValue = colorIndex(ps, ps->image.backColor, sp.t.mask);
        sp.ropFg = maskedMixRop(ps->image.mix, false);
        sp.ropBg = maskedMixRop(ps->image.backMix, true);
    } else {
        sp.fgValue = colorIndex(ps, fg, sp.t.mask);
        sp.bgValue = colorIndex(ps, bg, sp.t.mask);
        sp.ropFg = maskedMixRop(FM_OVERPAINT, false);
        sp.ropBg = maskedMixRop(BM_OVERPAINT, true);
    }
    sp.ok = true;
    // The origin added to r is taken off again for Box, while refX and refY above keep it.
    sp.Box(r.x0 - sp.t.ox, r.y0 - sp.t.oy, r.x1 - r.x0, r.y1 - r.y0);
    return TRUE;
}

bool readBitmap(HBITMAP hbm, BitmapCopy *out) {
    Lock lock;
    Bitmap *b = findBitmap(hbm);
    if (!b || !out) return false;
    out->width = b->width;
    out->height = b->height;
    out->bits = b->bits;
    // Rounds a row up to whole 32-bit units: 9 pels of 4 bits are 36 bits, which take 8 bytes.
    out->stride = int32_t(((int64_t(b->width) * b->bits + 31) / 32) * 4);
    // The rows must start at zero because the 4-bit loop ORs its half bytes in.
    out->rows.assign(size_t(out->stride) * b->height, 0);
    for (int32_t y = 0; y < b->height; y++) {
        const uint8_t *src = b->surf.base + size_t(y) * b->surf.stride;
        uint8_t *dst = out->rows.data() + size_t(y) * out->stride;
        // A 4-bit bitmap keeps one byte per pel in its surface and is packed here with the even
        // pel in the high half: pels 0xA and 0x3 become 0xA3.
        if (b->bits == 4) {
            for (int32_t x = 0; x < b->width; x++)
                dst[x >> 1] |= uint8_t((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
        } else {
            // The shorter stride limits the copy, so neither row is overrun.
            std::memcpy(dst, src, size_t(std::min(out->stride, b->surf.stride)));
        }
    }
    return true;
}

HBITMAP createBitmapFrom(const BitmapCopy &bits) {
    Lock lock;
    Bitmap *b = createBitmapObject(bits.width, bits.height, bits.bits);
    if (!b) return 0;
    int32_t stride = int32_t(((int64_t(bits.width) * bits.bits + 31) / 32) * 4);
    // Stops at the first row that rows does not hold completely: with a stride of 8 and 20 bytes,
    // only rows 0 and 1 are copied.
    for (int32_t y = 0; y < bits.height && size_t(y + 1) * stride <= bits.rows.size(); y++) {
        const uint8_t *src = bits.rows.data() + size_t(y) * stride;
        uint8_t *dst = b->surf.base + size_t(y) * b->surf.stride;
        // Unpacks two pels from each byte, high half first, so 0xA3 becomes 0xA and 0x3.
        if (bits.bits == 4) {
            for (int32_t x = 0; x < bits.width; x++)
                dst[x] = (x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4;
        } else {
            std::memcpy(dst, src, size_t(std::min(stride, b->surf.stride)));
        }
    }
    return b->handle;
}

int32_t liveBitmapCount() {
    Lock lock;
    return bitmapCount();
}

void setBitmapLimit(int32_t limit) {
    Lock lock;
    setBitmapLimitValue(limit);
}

} // namespace halo::gfx
