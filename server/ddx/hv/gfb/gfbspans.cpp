// Reading pixels back through the transfer surfaces: GetSpans packs spans into a transfer
// bitmap as one continuous run of pixels, each span padded as the server's pixmap rows are,
// and reads the used rows at once (GetImage hands it whole strips of rows); SetSpans data
// goes the other way.
#include <algorithm>
#include <cstring>
#include <vector>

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
    alignas(BITMAPINFO2) uint8_t room[sizeof(BITMAPINFOHEADER2) + 256 * 4];
    std::memcpy(room, k.header, sizeof(BITMAPINFOHEADER2));
    BITMAPINFO2 *header = reinterpret_cast<BITMAPINFO2 *>(room);
    header->cx = ULONG(k.rowPixels);
    header->cy = ULONG(k.rows);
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

void GetSpansOf(DrawablePtr d, SpanPoint *points, int *widths, int n, char *dst, bool mono) {
    if (n <= 0) return;
    HPS hps = 0;
    bool desktop = false;
    if (d->type == UNDRAWABLE_WINDOW ||
        (d->type == DRAWABLE_WINDOW && hvDrawableInfoPtr(d)->xCantPaint)) {
        if (mono) return;
        WindowPtr w = reinterpret_cast<WindowPtr>(d);
        if (w->parent) {
            ErrorF("gfbGetSpans8 from non-drawable (probably root) window!!!\n");
            return;
        }
        // The root shows the desktop.
        hps = WinGetPS(HWND_DESKTOP);
        desktop = true;
    } else {
        hps = hvGetUnclippedPS(d);
    }
    if (!hps) return;
    GetSpansThrough(mono ? Kind1() : Kind8(), d, hps, points, widths, n, dst,
                    mono ? "gfbGetSpans1" : "gfbGetSpans8");
    if (desktop) WinReleasePS(hps);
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
    // Whole pels of rows padded as the spans are: all rows at once, strip by strip. The rest
    // (a plane, a partial mask) is the machine-independent routine's.
    if (format != kZPixmap || (planeMask & all) != all || width <= 0 || height <= 0 ||
        size_t(PixmapBytePad(width, d->depth)) != row) {
        miGetImage(d, x, y, width, height, format, planeMask, dst);
        return;
    }
    const int chunk = std::min(height, std::max(1, k.rowPixels * k.rows / Padded(width, k.pad)));
    std::vector<SpanPoint> points(size_t(chunk), SpanPoint{});
    std::vector<int> widths(size_t(chunk), 0);
    for (int done = 0; done < height; done += chunk) {
        const int n = std::min(chunk, height - done);
        for (int i = 0; i < n; i++) {
            points[size_t(i)] = {int16_t(d->x + x), int16_t(d->y + y + done + i)};
            widths[size_t(i)] = width;
        }
        GetSpansOf(d, points.data(), widths.data(), n, dst + row * size_t(done), d->depth == 1);
    }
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
    alignas(BITMAPINFO2) uint8_t room[sizeof(BITMAPINFOHEADER2) + 256 * 4];
    const BITMAPINFO2 *xfer = pixmap->drawable.depth == 1 ? gfbXferInfo1 : gfbXferInfo8;
    BITMAPINFO2 *header = reinterpret_cast<BITMAPINFO2 *>(room);
    std::memcpy(room, xfer, sizeof(BITMAPINFOHEADER2));
    header->cx = pixmap->drawable.width;
    header->cy = pixmap->drawable.height;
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
