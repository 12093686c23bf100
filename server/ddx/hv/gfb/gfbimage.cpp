// PutImage and SetSpans: client pixels loaded into a transfer bitmap as one continuous stream
// and blitted from there, row by row, with a ROP from the GC's function and plane mask. The
// direct road (-newputimage) draws bottom-up copies of the rows with GpiDrawBits instead.
#include <algorithm>
#include <cstring>
#include <vector>

#include "xio.h"

namespace {

constexpr int kXYBitmap = 0, kXYPixmap = 1, kZPixmap = 2;
constexpr int kOpaqueStippled = 3; // fill style whose reduction maps (fg, bg) onto the source

// Windows, and pixmaps with a client clip, draw through the GC's clip.
HPS ImagePS(DrawablePtr drawable, GCPtr gc) {
    if (drawable->type == DRAWABLE_PIXMAP && gc->clipKind == CT_NONE)
        return hvGetUnclippedPS(drawable);
    return hvConnectGC(drawable, gc);
}

// The ROP of pixels into a deep drawable: the plane mask as a solid pattern when it is partial.
LONG DeepRop(HPS hps, DrawablePtr drawable, GCPtr gc) {
    int fn = gc->function & 15;
    if (hvFullPlaneMask(gc)) return hvSrcRop[fn];
    AREABUNDLE area{};
    area.lColor = LONG(gc->planeMask & hvDepthMask(gc->depth));
    GpiSetAttrs(hps, PRIM_AREA, ABB_COLOR | ABB_SET | ABB_SYMBOL | ABB_REF_POINT,
                ABB_SET | ABB_SYMBOL | ABB_REF_POINT, &area);
    hvMarkPSDirty(drawable);
    return hvSrcRopUnderPattern[fn];
}

// The ROP of an XYBitmap (or depth-1 ZPixmap) image; -1 when nothing is to be drawn.
LONG BitmapRop(HPS hps, DrawablePtr drawable, GCPtr gc, int format) {
    int fn = gc->function & 15;
    if (gc->depth == 1) {
        // A depth-1 drawable has one plane: a mask without it leaves everything alone.
        if (!(gc->planeMask & 1)) return -1;
        if (format == kXYBitmap)
            fn = hvReduceTable(kOpaqueStippled, int(gc->fgPixel & 1), int(gc->bgPixel & 1))[fn];
        return hvSrcRop[fn];
    }
    if (format == kXYBitmap) {
        gfbSetImageColors(hps, LONG(gc->fgPixel), LONG(gc->bgPixel));
        hvMarkPSDirty(drawable);
    }
    return DeepRop(hps, drawable, gc);
}

// The header 8-bit pixels are loaded with. In palette-manager mode pels are drawn in their
// colormap's colours (a window without one takes the transfer header).
BITMAPINFO2 *PixelHeader(DrawablePtr drawable) {
    if (hvUsingPaletteManager) {
        if (!hvDrawCmapFlag || (hvDrawPixPalFlag && drawable->type == DRAWABLE_PIXMAP))
            return gfbXferInfo8;
        BITMAPINFO2 *own = hvColormapHeaderOf(drawable);
        return own ? own : gfbXferInfo8;
    }
    if (hvUsingRealizableColorTables && (drawable->type == DRAWABLE_PIXMAP || hvPseudoFlag1))
        return gfbXferInfo8Startup;
    return gfbXferInfo8;
}

// Loads whole rows straight from the data and a last short row through the scratch buffer,
// so that nothing past the end of the data is read.
LONG LoadXfer(HPS xfer, const uint8_t *data, LONG length, LONG rowBytes, LONG limit,
              BITMAPINFO2 *header, const char *routine1, const char *routine2) {
    length = std::min(length, limit);
    if (length <= 0) return 0;
    LONG whole = length / rowBytes, rest = length - whole * rowBytes;
    if (whole > 0 &&
        GpiSetBitmapBits(xfer, 0, whole, const_cast<PBYTE>(data), header) == GPI_ALTERROR)
        hvReportRoutineError(routine1, "GpiSetBitmapBits");
    if (rest > 0) {
        std::memcpy(gfbXferBuffer, data + whole * rowBytes, size_t(rest));
        std::memset(gfbXferBuffer + rest, 0, size_t(rowBytes - rest));
        if (GpiSetBitmapBits(xfer, whole, 1, gfbXferBuffer, header) == GPI_ALTERROR)
            hvReportRoutineError(routine2, "GpiSetBitmapBits");
    }
    return length;
}

struct Stream {
    HPS xfer;
    int rows; // rows of the transfer bitmap
    BITMAPINFO2 *header;
    bool deep;
};

LONG Load(const Stream &s, const uint8_t *data, LONG length) {
    return s.deep ? gfbLoadXferBitmap8(data, length, s.header) : gfbLoadXferBitmap1(data, length);
}

// Draws w x h pixels of the stream from the read position in gfbBlitPoints[2] to the target
// point in gfbBlitPoints[0], one-row blits that never cross the end of a transfer row.
LONG BlitRect(const Stream &s, HPS target, const uint8_t *data, LONG remaining, int w, int h,
              LONG skip, LONG rop, ULONG options, const char *routine) {
    POINTL *pts = gfbBlitPoints;
    LONG left = pts[0].x, loaded = 0;
    pts[1].y = pts[0].y + 1;
    auto advance = [&](LONG n) {
        pts[2].x += n;
        while (pts[2].x >= gfbXfer1Width) {
            pts[2].x -= gfbXfer1Width;
            if (++pts[2].y >= s.rows) {
                if (remaining > 0) {
                    LONG got = Load(s, data, remaining);
                    loaded += got;
                    data += got;
                    remaining -= got;
                }
                pts[2].y = 0;
            }
        }
    };
    for (int row = 0; row < h; row++) {
        pts[0].x = pts[1].x = left;
        for (LONG todo = w; todo > 0;) {
            LONG n = std::min<LONG>(todo, gfbXfer1Width - pts[2].x);
            pts[1].x += n;
            if (GpiBitBlt(target, s.xfer, 3, pts, rop, options) == GPI_ERROR)
                hvReportRoutineError(routine, "GpiBitBlt");
            pts[0].x += n;
            todo -= n;
            advance(n);
        }
        advance(skip);
        pts[0].y--;
        pts[1].y--;
    }
    return loaded;
}

const hvDrawableInfo *Transform(DrawablePtr drawable) {
    return hvDrawableInfoPtr(drawable);
}

// The planes of an XYPixmap, most significant first, each as an XYBitmap through the GC's
// own image operation with foreground all ones and background 0.
void PutPlanes(DrawablePtr drawable, GCPtr gc, int x, int y, int w, int h, int leftPad,
               char *bits) {
    CARD32 planeMask = gc->planeMask, fg = gc->fgPixel, bg = gc->bgPixel;
    ChangeGCVal colours[2];
    colours[0].val = ~CARD32(0);
    colours[1].val = 0;
    ChangeGCValues(gc, GCForeground | GCBackground, colours, FALSE);
    size_t planeSize = size_t((w + leftPad + 31) / 32) * 4 * size_t(h);
    for (int d = gc->depth - 1; d >= 0; d--, bits += planeSize) {
        CARD32 bit = CARD32(1) << d;
        if (!(planeMask & bit)) continue;
        ChangeGCVal mask;
        mask.val = bit;
        ChangeGCValues(gc, GCPlaneMask, &mask, FALSE);
        ValidateGCForDrawable(drawable, gc);
        gc->ops->PutImage(drawable, gc, 1, x, y, w, h, leftPad, kXYBitmap, bits);
    }
    ChangeGCVal old[3];
    old[0].val = planeMask;
    old[1].val = fg;
    old[2].val = bg;
    ChangeGCValues(gc, GCPlaneMask | GCForeground | GCBackground, old, FALSE);
}

// Spans are loaded a transfer bitmap at a time, each padded as a ZPixmap row; a span that
// crosses the end of a load is drawn in two parts (the load holds a whole number of pads).
void SetSpansThrough(DrawablePtr drawable, GCPtr gc, const uint8_t *src, SpanPoint *points,
                     int *widths, int n, bool mono) {
    if (n <= 0 || hvCantPaint(drawable)) return;
    if (mono && !(gc->planeMask & 1)) return;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    LONG rop = mono ? hvSrcRop[gc->function & 15] : DeepRop(hps, drawable, gc);
    const hvDrawableInfo *info = Transform(drawable);
    const LONG rowBytes = mono ? gfbXfer1Width / 8 : gfbXfer8Width;
    const LONG capacity = rowBytes * (mono ? gfbXfer1Height : gfbXfer8Height);
    auto padded = [mono](int w) { return mono ? LONG(w + 31) / 32 * 4 : LONG(w + 3) / 4 * 4; };
    const char *routine = mono ? "gfbSetSpans1" : "gfbSetSpans8";
    // Spans split across loads are changed in place and put back at the end.
    struct Saved {
        int index;
        SpanPoint point;
        int width;
    };
    std::vector<Saved> saved;
    for (int first = 0; first < n;) {
        LONG taken = 0;
        int end = first;
        while (end < n && taken < capacity) taken += padded(std::max(widths[end++], 0));
        LONG over = std::max<LONG>(taken - capacity, 0);
        int drawnOfLast = 0, restOfLast = 0;
        if (over > 0) {
            int last = end - 1;
            if (saved.empty() || saved.back().index != last)
                saved.push_back(Saved{last, points[last], widths[last]});
            // Pels of the last span that fit: its bytes before the end of the load.
            LONG fit = padded(widths[last]) - over;
            drawnOfLast = int(mono ? fit * 8 : fit);
            restOfLast = widths[last] - drawnOfLast;
            widths[last] = drawnOfLast;
        }
        LONG bytes = taken - over;
        LoadXfer(mono ? gfbMonoXferPS : gfbColorXferPS, src, bytes, rowBytes, capacity,
                 mono ? gfbXferInfo1 : gfbXferInfo8, routine, routine);
        SetSpansFromXferBitmap(hps, points + first, widths + first, end - first, -info->PS.x,
                               info->AY, rop, mono ? 1 : 8);
        src += bytes;
        if (over > 0) {
            points[end - 1].x = int16_t(points[end - 1].x + drawnOfLast);
            widths[end - 1] = restOfLast;
            first = end - 1;
        } else {
            first = end;
        }
    }
    for (const Saved &s : saved) {
        points[s.index] = s.point;
        widths[s.index] = s.width;
    }
}

} // namespace

void gfbSetSpans(DrawablePtr drawable, GCPtr gc, char *src, SpanPoint *points, int *widths,
                 int n, Bool) {
    SetSpansThrough(drawable, gc, reinterpret_cast<const uint8_t *>(src), points, widths, n,
                    gc->depth == 1);
}

BOOL gfbSetImageColors(HPS hps, LONG fg, LONG bg) {
    IMAGEBUNDLE image{};
    image.lColor = fg;
    image.lBackColor = bg;
    return GpiSetAttrs(hps, PRIM_IMAGE, IBB_COLOR | IBB_BACK_COLOR, 0, &image);
}

void gfbReadBackPixmapBits(HPS hps, DrawablePtr pixmap, bool checkPalette,
                           std::initializer_list<HPAL> palettes, int rows, const char *routine) {
    if (checkPalette && GpiQueryPalette(hps) != hvColormapPalette)
        hvReportRoutineError(routine, "GpiQueryPalette");
    PULONG entries = reinterpret_cast<PULONG>(gfbXferBuffer);
    for (HPAL pal : palettes) {
        std::memset(gfbXferBuffer, 0, 256 * sizeof(ULONG));
        if (GpiQueryPaletteInfo(pal, hps, 0, 0, 256, entries) == LONG(PAL_ERROR))
            hvReportRoutineError(routine, "GpiQueryPaletteInfo");
    }
    // As many rows as the scratch buffer holds; the read fills in a header of its own.
    const size_t stride = size_t(pixmap->width + 3) & ~size_t(3);
    const int n = int(std::min<size_t>({size_t(rows), size_t(pixmap->height),
                                        stride ? sizeof gfbXferBuffer / stride : 0}));
    if (n <= 0) return;
    gfbHeaderCopy header(gfbXferInfo8Plain);
    std::memset(gfbXferBuffer, 0, size_t(n) * stride);
    if (GpiQueryBitmapBits(hps, 0, n, gfbXferBuffer, header.get()) == GPI_ALTERROR)
        hvReportRoutineError(routine, "GpiQueryBitmapBits");
}

void gfbCopyRowsBottomUp(const uint8_t *src, int stride, int rows, uint8_t *dst) {
    size_t out = size_t((stride + 3) & ~3);
    for (int r = rows - 1; r >= 0; r--, dst += out)
        std::memcpy(dst, src + size_t(r) * size_t(stride), size_t(stride));
}

LONG gfbLoadXferBitmap1(const uint8_t *data, LONG length) {
    return LoadXfer(gfbMonoXferPS, data, length, gfbXfer1Width / 8,
                    gfbXfer1Width / 8 * gfbXfer1Height, gfbXferInfo1, "gfbLoadXferBitmap1#1",
                    "gfbLoadXferBitmap1#5");
}

LONG gfbLoadXferBitmap8(const uint8_t *data, LONG length, BITMAPINFO2 *header) {
    return LoadXfer(gfbColorXferPS, data, length, gfbXfer8Width, gfbXfer8Width * gfbXfer8Height,
                    header, "gfbLoadXferBitmap8#1", "gfbLoadXferBitmap8#5");
}

LONG gfbBlitRectFromBitmap1(HPS target, const uint8_t *data, LONG remaining, int w, int h,
                            LONG skip, LONG rop) {
    Stream s{gfbMonoXferPS, gfbXfer1Height, gfbXferInfo1, false};
    return BlitRect(s, target, data, remaining, w, h, skip, rop, 0, "gfbBlitRectFromBitmap1");
}

LONG gfbBlitRectFromBitmap8(HPS target, const uint8_t *data, LONG remaining, int w, int h,
                            LONG skip, LONG rop, BITMAPINFO2 *header) {
    Stream s{gfbColorXferPS, gfbXfer8Height, header, true};
    return BlitRect(s, target, data, remaining, w, h, skip, rop, BBO_IGNORE,
                    "gfbBlitRectFromBitmap8");
}

void gfbPutImage(DrawablePtr drawable, GCPtr gc, int, int x, int y, int w, int h, int leftPad,
                 int format, char *bits) {
    if (w <= 0 || h <= 0 || hvCantPaint(drawable)) return;
    if (format == kXYPixmap) {
        PutPlanes(drawable, gc, x, y, w, h, leftPad, bits);
        return;
    }
    if (format != kXYBitmap && format != kZPixmap) return;
    HPS hps = ImagePS(drawable, gc);
    if (!hps) {
        if (traceEnabled) ErrorF("gfbPutImage could not get a PS for the drawable!\n");
        return;
    }
    const hvDrawableInfo *info = Transform(drawable);
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bits);
    gfbBlitPoints[0] = {x + info->TX, info->TY - y};
    if (format == kXYBitmap || gc->depth == 1) {
        LONG rop = BitmapRop(hps, drawable, gc, format);
        if (rop < 0) return;
        int pad = format == kXYBitmap ? leftPad : 0;
        LONG stride = (w + pad + 31) / 32 * 4, total = stride * h;
        LONG got = gfbLoadXferBitmap1(data, total);
        gfbBlitPoints[2] = {pad, 0};
        gfbBlitRectFromBitmap1(hps, data + got, total - got, w, h, stride * 8 - w, rop);
        return;
    }
    LONG rop = DeepRop(hps, drawable, gc);
    LONG stride = (w + 3) / 4 * 4, total = stride * h;
    BITMAPINFO2 *header = PixelHeader(drawable);
    ULONG cx = header->cx, cy = header->cy;
    header->cx = gfbXfer8Width;
    header->cy = gfbXfer8Height;
    LONG got = gfbLoadXferBitmap8(data, total, header);
    gfbBlitPoints[2] = {0, 0};
    gfbBlitRectFromBitmap8(hps, data + got, total - got, w, h, stride - w, rop, header);
    header->cx = cx;
    header->cy = cy;
}

void gfbPutImage32(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int w, int h,
                   int leftPad, int format, char *bits) {
    if (w <= 0 || h <= 0 || hvCantPaint(drawable)) return;
    if (format == kXYPixmap) {
        PutPlanes(drawable, gc, x, y, w, h, leftPad, bits);
        return;
    }
    if (format != kXYBitmap && format != kZPixmap) return;
    bool bitmap = format == kXYBitmap || gc->depth == 1;
    int pad = format == kXYBitmap ? leftPad : 0;
    LONG stride = bitmap ? (w + pad + 31) / 32 * 4 : (w + 3) / 4 * 4;
    LONG rowsPerChunk = gfbXferBufferSize / stride;
    // A row wider than the scratch buffer goes the strip road, which has no such limit.
    if (rowsPerChunk == 0) {
        gfbPutImage(drawable, gc, depth, x, y, w, h, leftPad, format, bits);
        return;
    }
    HPS hps = ImagePS(drawable, gc);
    if (!hps) {
        if (traceEnabled) ErrorF("gfbPutImage32 could not get a PS for the drawable!\n");
        return;
    }
    LONG rop = bitmap ? BitmapRop(hps, drawable, gc, format) : DeepRop(hps, drawable, gc);
    if (rop < 0) return;
    BITMAPINFO2 *header = bitmap ? gfbXferInfo1 : PixelHeader(drawable);
    ULONG cx = header->cx, cy = header->cy;
    header->cx = ULONG(bitmap ? ((stride + 3) & ~3) * 8 : (stride + 3) & ~3);
    const char *what = format == kXYBitmap ? "GpiDrawBits.1" : bitmap ? "GpiDrawBits.2"
                                                                       : "GpiDrawBits.3";
    // 8-bit pels by palette colours when asked (palette-manager mode).
    const ULONG options =
        !bitmap && hvUsingPaletteManager && hvDrawPalColors ? ULONG(BBO_PAL_COLORS) : 0;
    const hvDrawableInfo *info = Transform(drawable);
    POINTL pts[4];
    pts[0].x = x + info->TX;
    pts[1].x = pts[0].x + w - 1;
    pts[1].y = info->TY - y;
    pts[2] = {pad, 0};
    pts[3].x = pad + w;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bits);
    for (LONG rows = h; rows > 0;) {
        LONG n = std::min(rows, rowsPerChunk);
        header->cy = ULONG(n);
        gfbCopyRowsBottomUp(data, int(stride), int(n), gfbXferBuffer);
        pts[0].y = pts[1].y - n + 1;
        pts[3].y = n;
        if (GpiDrawBits(hps, gfbXferBuffer, header, 4, pts, rop, options) == GPI_ERROR)
            hvReportRoutineError("gfb32PutImage", what);
        pts[1].y -= n;
        data += n * stride;
        rows -= n;
    }
    header->cx = cx;
    header->cy = cy;
    if (hvBitmapDebug && !bitmap && hvUsingPaletteManager && drawable->type == DRAWABLE_PIXMAP)
        gfbReadBackPixmapBits(hps, drawable, true, {HPAL(0), hvColormapPalette}, 2,
                              "gfb32PutImage");
}
