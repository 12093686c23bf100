// Reading pixels back through the transfer surfaces: GetSpans packs spans into a transfer
// bitmap as one continuous run of pixels, each span padded as the server's pixmap rows are,
// and reads the used rows at once (GetImage hands it whole strips of rows); SetSpans data
// goes the other way.
#include <algorithm>
#include <cstring>

#include "mi.h"
#include "xio.h"

namespace {

struct XferKind {
    HPS space;
    const BITMAPINFO2 *header;
    int bits;      // per pixel
    int pad;       // pixels a span is padded to
    int rowPixels; // 512
    int rows;
    const char *routine;
};

XferKind Kind8() {
    return XferKind{gfbColorXferPS, gfbXferInfo8, 8, 4, gfbXfer8Width, gfbXfer8Height,
                    "GetSpansToXferBitmap8"};
}
XferKind Kind1() {
    return XferKind{gfbMonoXferPS, gfbXferInfo1, 1, 32, gfbXfer1Width, gfbXfer1Height,
                    "GetSpansToXferBitmap1"};
}

int Padded(int w, int pad) {
    return (w + pad - 1) / pad * pad;
}

// Moves n pixels between (x, y) of `space` and the run at `pos`, one blit per transfer row.
void RunBlit(const XferKind &k, HPS space, bool toRun, LONG x, LONG y, int n, int pos, LONG rop,
             ULONG options) {
    while (n > 0) {
        int row = pos / k.rowPixels, col = pos % k.rowPixels;
        int m = std::min(n, k.rowPixels - col);
        if (toRun) {
            POINTL pts[3] = {{col, row}, {col + m, row + 1}, {x, y}};
            if (GpiBitBlt(k.space, space, 3, pts, rop, options) == GPI_ERROR) {
                hvReportRoutineError(k.routine, "GpiBitBlt");
                if (traceEnabled)
                    ErrorF(" HV win dst (%ld,%ld)(%ld,%ld) bmp src (%ld,%ld)\n", long(col),
                           long(row), long(col + m), long(row + 1), long(x), long(y));
            }
        } else {
            POINTL pts[3] = {{x, y}, {x + m, y + 1}, {col, row}};
            if (GpiBitBlt(space, k.space, 3, pts, rop, options) == GPI_ERROR)
                hvReportRoutineError(k.bits == 1 ? "SetSpansFromXferBitmap1"
                                                 : "SetSpansFromXferBitmap8",
                                     "GpiBitBlt");
        }
        x += m, pos += m, n -= m;
    }
}

// Reads `positions` pixels of the run into dst.
char *Flush(const XferKind &k, int positions, char *dst, const char *routine) {
    if (!positions) return dst;
    int rows = (positions + k.rowPixels - 1) / k.rowPixels;
    gfbHeaderCopy copy(k.header, ULONG(k.rowPixels), ULONG(k.rows));
    BITMAPINFO2 *header = copy.get();
    if (GpiQueryBitmapBits(k.space, 0, rows, gfbXferBuffer, header) == GPI_ALTERROR) {
        hvReportRoutineError(routine, "GpiQueryBitmapBits");
        if (traceEnabled)
            ErrorF(k.bits == 1 ? "get1bpp: xferScans=%d xferWords=%d\n"
                               : "get8bpp: xferScans=%d xferWords=%d\n",
                   rows, positions * k.bits / 16);
    }
    size_t bytes = size_t(positions) * size_t(k.bits) / 8;
    std::memcpy(dst, gfbXferBuffer, bytes);
    return dst + bytes;
}

// One strip at a time: as many padded spans as the transfer bitmap holds; a span that does
// not fit is split at the strip's end (always a whole number of pads) and goes on in the next.
void GetSpansThrough(const XferKind &k, DrawablePtr d, HPS hps, const SpanPoint *points,
                     const int *widths, int n, char *dst, const char *routine) {
    const hvDrawableInfo *info = hvDrawableInfoPtr(d);
    const int capacity = k.rowPixels * k.rows;
    int pos = 0;
    for (int i = 0; i < n; i++) {
        int w = std::max(widths[i], 0);
        LONG x = LONG(points[i].x) - info->PS.x, y = info->AY - points[i].y;
        int padded = Padded(w, k.pad);
        while (padded > 0) {
            if (pos == capacity) {
                dst = Flush(k, pos, dst, routine);
                pos = 0;
            }
            int room = capacity - pos;
            int take = std::min(padded, room);
            int pixels = std::min(w, take);
            if (pixels > 0)
                RunBlit(k, hps, true, x, y, pixels, pos,
                        ROP_SRCCOPY, (k.bits == 8 ? hvPaletteBlitOptions : 0) | BBO_IGNORE);
            x += pixels, w -= pixels, padded -= take, pos += take;
        }
    }
    Flush(k, pos, dst, routine);
}

// The space pels are read from: the drawable's own, or the desktop's for the root (whose
// window cannot be painted). 0 when there is none.
HPS ReadPS(DrawablePtr d, bool mono, bool &desktop) {
    desktop = false;
    if (hvCantPaint(d)) {
        if (mono) return 0;
        WindowPtr w = reinterpret_cast<WindowPtr>(d);
        if (w->parent) {
            ErrorF("gfbGetSpans8 from non-drawable (probably root) window!!!\n");
            return 0;
        }
        desktop = true;
        return WinGetPS(HWND_DESKTOP);
    }
    return hvGetUnclippedPS(d);
}

void GetSpansOf(DrawablePtr d, SpanPoint *points, int *widths, int n, char *dst, bool mono) {
    if (n <= 0) return;
    bool desktop;
    HPS hps = ReadPS(d, mono, desktop);
    if (!hps) return;
    GetSpansThrough(mono ? Kind1() : Kind8(), d, hps, points, widths, n, dst,
                    mono ? "gfbGetSpans1" : "gfbGetSpans8");
    if (desktop) WinReleasePS(hps);
}

// A rectangle of whole rows (screen-absolute for windows) into ZPixmap rows of `stride`
// bytes: up to a transfer bitmap of rows and 512 columns a blit, read back at once. The pad
// bits and bytes of each row are cleared.
void GetRectThrough(const XferKind &k, DrawablePtr d, HPS hps, int sx, int sy, int width,
                    int height, size_t stride, char *dst, const char *routine) {
    const hvDrawableInfo *info = hvDrawableInfoPtr(d);
    const ULONG options = (k.bits == 8 ? hvPaletteBlitOptions : 0) | BBO_IGNORE;
    gfbHeaderCopy copy(k.header, ULONG(k.rowPixels), ULONG(k.rows));
    BITMAPINFO2 *header = copy.get();
    const size_t xferRow = size_t(k.rowPixels) * size_t(k.bits) / 8;
    const size_t used = (size_t(width) * size_t(k.bits) + 7) / 8;
    for (int top = 0; top < height; top += k.rows) {
        const int n = std::min(k.rows, height - top);
        for (int col = 0; col < width; col += k.rowPixels) {
            const int m = std::min(k.rowPixels, width - col);
            // Image row i lands in transfer row n - 1 - i (transfer rows count upwards).
            POINTL pts[3] = {{0, 0},
                             {m, n},
                             {sx + col - info->PS.x, info->AY - (sy + top + n - 1)}};
            if (GpiBitBlt(k.space, hps, 3, pts, ROP_SRCCOPY, options) == GPI_ERROR)
                hvReportRoutineError(routine, "GpiBitBlt");
            if (GpiQueryBitmapBits(k.space, 0, n, gfbXferBuffer, header) == GPI_ALTERROR)
                hvReportRoutineError(routine, "GpiQueryBitmapBits");
            const size_t at = size_t(col) * size_t(k.bits) / 8;
            const size_t bytes = std::min(used - at, xferRow);
            for (int i = 0; i < n; i++)
                std::memcpy(dst + size_t(top + i) * stride + at,
                            gfbXferBuffer + size_t(n - 1 - i) * xferRow, bytes);
        }
    }
    const int tailBits = int(size_t(width) * size_t(k.bits) % 8);
    for (int i = 0; i < height; i++) {
        uint8_t *out = reinterpret_cast<uint8_t *>(dst) + size_t(i) * stride;
        if (tailBits) out[used - 1] &= uint8_t(0xFF00 >> tailBits);
        std::memset(out + used, 0, stride - used);
    }
}

// 8-bit pixmap rows straight from the pixmap's bitmap, as many as the scratch buffer holds
// a read; false when a row is too long for it.
bool ReadPixmapRows(DrawablePtr d, HPS hps, int x, int y, int width, int height, size_t stride,
                    char *dst) {
    const size_t full = size_t(d->width + 3) / 4 * 4;
    const int chunk = int(sizeof gfbXferBuffer / full);
    if (chunk == 0) return false;
    gfbHeaderCopy copy(gfbXferInfo8, d->width, d->height);
    BITMAPINFO2 *header = copy.get();
    for (int top = 0; top < height; top += chunk) {
        const int n = std::min(chunk, height - top);
        // Bitmap rows count from the bottom: image rows y + top ... y + top + n - 1.
        const LONG first = LONG(d->height) - (y + top + n);
        if (GpiQueryBitmapBits(hps, first, n, gfbXferBuffer, header) == GPI_ALTERROR)
            hvReportRoutineError("gfbGetImage8", "GpiQueryBitmapBits");
        for (int i = 0; i < n; i++) {
            char *out = dst + size_t(top + i) * stride;
            std::memcpy(out, gfbXferBuffer + size_t(n - 1 - i) * full + size_t(x), size_t(width));
            std::memset(out + width, 0, stride - size_t(width));
        }
    }
    return true;
}

} // namespace

void gfbGetSpans(DrawablePtr d, int, SpanPoint *points, int *widths, int n, char *dst) {
    GetSpansOf(d, points, widths, n, dst, d->depth == 1);
}

void gfbGetImage(DrawablePtr d, int x, int y, int width, int height, int format,
                 CARD32 planeMask, char *dst) {
    constexpr int kZPixmap = 2;
    const XferKind k = d->depth == 1 ? Kind1() : Kind8();
    const CARD32 all = d->depth >= 32 ? ~CARD32(0) : (CARD32(1) << d->depth) - 1;
    const size_t row = size_t(Padded(width, k.pad)) * size_t(k.bits) / 8;
    // Whole pels of rows padded as the server pads them: read as a rectangle. The rest (a
    // plane, a partial mask) is the machine-independent routine's.
    if (format != kZPixmap || (planeMask & all) != all || width <= 0 || height <= 0 ||
        size_t(PixmapBytePad(width, d->depth)) != row) {
        miGetImage(d, x, y, width, height, format, planeMask, dst);
        return;
    }
    bool desktop;
    HPS hps = ReadPS(d, d->depth == 1, desktop);
    if (!hps) return;
    if (d->type == DRAWABLE_PIXMAP && k.bits == 8 && ReadPixmapRows(d, hps, x, y, width, height, row, dst))
        return;
    GetRectThrough(k, d, hps, d->x + x, d->y + y, width, height, row, dst,
                   d->depth == 1 ? "gfbGetImage1" : "gfbGetImage8");
    if (desktop) WinReleasePS(hps);
}

int *SetSpansFromXferBitmap(HPS target, const SpanPoint *points, int *widths, int n,
                            LONG xOffset, LONG yBase, LONG rop, int depth) {
    XferKind k = depth == 1 ? Kind1() : Kind8();
    int pos = 0;
    for (int i = 0; i < n; i++) {
        int w = std::max(widths[i], 0);
        RunBlit(k, target, false, points[i].x + xOffset, yBase - points[i].y, w, pos, rop,
                (depth == 1 ? 0 : hvPaletteBlitOptions) | BBO_IGNORE);
        pos += Padded(w, k.pad);
    }
    return widths + n;
}

uint8_t *AccessDrawablePixels(PixmapPtr pixmap, uint8_t *buffer) {
    HPS hps = hvGetUnclippedPS(&pixmap->drawable);
    if (!hps) return buffer;
    // A copy of the transfer header: the read writes the space's colours into its table.
    gfbHeaderCopy copy(pixmap->drawable.depth == 1 ? gfbXferInfo1 : gfbXferInfo8,
                       pixmap->drawable.width, pixmap->drawable.height);
    BITMAPINFO2 *header = copy.get();
    if (GpiQueryBitmapBits(hps, 0, pixmap->drawable.height, buffer, header) == GPI_ALTERROR) {
        hvReportRoutineError("AccessDrawablePixels", "GpiQueryBitmapBits");
        if (traceEnabled)
            ErrorF("AccessDrawablePixels pDraw %p depth %d hps %p w %d h %d buf %p\n",
                   static_cast<void *>(pixmap), pixmap->drawable.depth,
                   reinterpret_cast<void *>(uintptr_t(hps)), pixmap->drawable.width,
                   pixmap->drawable.height, static_cast<void *>(buffer));
    }
    return buffer;
}
