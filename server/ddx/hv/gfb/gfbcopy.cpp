// CopyArea and CopyPlane: one blit per box of the part of the source that can be read and
// the destination may be drawn, ordered so that an overlapping copy inside one presentation
// space reads every source pel before it is overwritten; the unreadable rest is reported
// for GraphicsExpose.
#include <algorithm>
#include <vector>

#include "mi.h"
#include "xio.h"

namespace {

constexpr int kIncludeInferiors = 1;

// The source pels of the rectangle (screen coordinates) that can be read: inside the source
// drawable and, for a window, inside its clip list (or border clip with inferiors). Sets
// `intact` when that is the whole rectangle.
RegionPtr ReadableSource(DrawablePtr src, GCPtr gc, int srcx, int srcy, int width, int height,
                         bool &intact) {
    ScreenPtr screen = gc->screen;
    auto clamp = [](int v) { return int16_t(std::clamp(v, -32767, 32767)); };
    Box16Rec want{clamp(src->x + srcx), clamp(src->y + srcy), clamp(src->x + srcx + width),
                  clamp(src->y + srcy + height)};
    Box16Rec inside{clamp(std::max<int>(want.x1, src->x)), clamp(std::max<int>(want.y1, src->y)),
                    clamp(std::min<int>(want.x2, src->x + src->width)),
                    clamp(std::min<int>(want.y2, src->y + src->height))};
    if (inside.x2 < inside.x1) inside.x2 = inside.x1;
    if (inside.y2 < inside.y1) inside.y2 = inside.y1;
    RegionPtr region = screen->RegionCreateProc(&inside, 1);
    if (src->type == DRAWABLE_WINDOW) {
        WindowPtr w = reinterpret_cast<WindowPtr>(src);
        screen->RegionIntersectProc(
            region, region, gc->subwindowMode == kIncludeInferiors ? &w->borderClip : &w->clipList);
    }
    intact = REGION_NUM_RECTS(region) == 1 && region->extents.x1 == want.x1 &&
             region->extents.y1 == want.y1 && region->extents.x2 == want.x2 &&
             region->extents.y2 == want.y2;
    // Other windows of the desktop may hide any part of a window source, X knows not which.
    const bool root = src->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(src)->parent;
    if (src->type == DRAWABLE_WINDOW && !(root && gc->subwindowMode == kIncludeInferiors))
        intact = false;
    return region;
}

// Source pel (x + dx, y + dy) to destination pel (x, y) for every box, in an order that is
// safe when both lie in one space.
void BlitBoxes(HPS srcPS, const hvDrawableInfo *s, HPS dstPS, const hvDrawableInfo *d, int dx,
               int dy, RegionPtr region, LONG rop) {
    const int n = REGION_NUM_RECTS(region);
    const Box16Rec *boxes = REGION_RECTS(region);
    const bool noSource = rop == 0x00 || rop == 0x55 || rop == 0xFF;
    auto blit = [&](const Box16Rec &b) {
        POINTL pts[3] = {{b.x1 - d->PS.x, d->AY + 1 - b.y2},
                         {b.x2 - d->PS.x, d->AY + 1 - b.y1},
                         {b.x1 + dx - s->PS.x, s->AY + 1 - (b.y2 + dy)}};
        GpiBitBlt(dstPS, noSource ? 0 : srcPS, noSource ? 2 : 3, pts, rop, 0);
    };
    if (n == 1 || srcPS != dstPS || (dy >= 0 && dx >= 0)) {
        for (int i = 0; i < n; i++) blit(boxes[i]);
        return;
    }
    if (dy < 0 && dx < 0) {
        for (int i = n - 1; i >= 0; i--) blit(boxes[i]);
        return;
    }
    // Bands (runs of one y2): their order by dy, the boxes inside one by dx.
    std::vector<std::pair<int, int>> bands;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && boxes[j].y2 == boxes[i].y2) j++;
        bands.emplace_back(i, j);
        i = j;
    }
    if (dy < 0) std::reverse(bands.begin(), bands.end());
    for (auto [from, to] : bands) {
        if (dx < 0)
            for (int i = to - 1; i >= from; i--) blit(boxes[i]);
        else
            for (int i = from; i < to; i++) blit(boxes[i]);
    }
}

LONG PlaneRop(HPS hps, DrawablePtr dst, GCPtr gc, int fn, const char *routine) {
    CARD32 mask = hvDepthMask(gc->depth);
    if ((gc->planeMask & mask) == mask) return hvSrcRop[fn];
    AREABUNDLE area{};
    area.lColor = LONG(gc->planeMask & mask);
    if (!GpiSetAttrs(hps, PRIM_AREA, ABB_COLOR | ABB_SET | ABB_SYMBOL, ABB_SET | ABB_SYMBOL,
                     &area))
        hvReportRoutineError(routine, "GpiSetAttrs");
    hvMarkPSDirty(dst);
    return hvSrcRopUnderPattern[fn];
}

// The copy's region in destination screen coordinates and the source offset; null when
// nothing is to be drawn.
RegionPtr CopyRegion(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                     int height, int dstx, int dsty, int &dx, int &dy, bool &intact) {
    if (width <= 0 || height <= 0) return nullptr;
    if (dst->type == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(dst)->realized)
        return nullptr;
    RegionPtr region = ReadableSource(src, gc, srcx, srcy, width, height, intact);
    dx = (src->x + srcx) - (dst->x + dstx);
    dy = (src->y + srcy) - (dst->y + dsty);
    ScreenPtr screen = gc->screen;
    screen->RegionTranslateProc(region, -dx, -dy);
    RegionPtr clip = hvGCPrivPtr(gc)->pCompositeClip;
    if (clip) screen->RegionIntersectProc(region, region, clip);
    return region;
}

// False for a side that cannot be painted (an InputOnly one logged).
bool Paintable(DrawablePtr d, const char *routine, const char *side) {
    if (!hvCantPaint(d)) return true;
    if (d->type == UNDRAWABLE_WINDOW)
        ErrorF("%s for UNDRAWABLE_WINDOW %s=%p\n", routine, side, static_cast<void *>(d));
    return false;
}

// The source and destination spaces; false when a side cannot be painted or has no space.
bool CopySpaces(DrawablePtr src, DrawablePtr dst, const char *routine, HPS &srcPS, HPS &dstPS) {
    if (!Paintable(src, routine, "Src") || !Paintable(dst, routine, "Dst")) return false;
    srcPS = hvGetUnclippedPS(src);
    if (!srcPS) return false;
    if (src == dst) {
        dstPS = srcPS;
        return true;
    }
    dstPS = hvGetUnclippedPS(dst);
    return dstPS != 0;
}

} // namespace

namespace {

constexpr int kRectIn = 1;
// Exposures of more boxes are reported as their extents.
constexpr int kMaxExposeBoxes = 25;

// What of a drawable can be read or written by a copy, in its own coordinates: a pixmap's
// area, or a window's clip (with inferiors: all of it its children do not clip) cut down to
// what the display shows of the box (screen coordinates).
RegionPtr CopyClip(DrawablePtr d, GCPtr gc, const Box16Rec &screenBox, bool source) {
    ScreenPtr screen = gc->screen;
    if (d->type == DRAWABLE_PIXMAP) {
        Box16Rec all{0, 0, int16_t(d->width), int16_t(d->height)};
        return screen->RegionCreateProc(&all, 1);
    }
    WindowPtr w = reinterpret_cast<WindowPtr>(d);
    RegionPtr clip;
    if (gc->subwindowMode == kIncludeInferiors) {
        clip = RegionNotClippedByChildren(w);
    } else {
        clip = screen->RegionCreateProc(nullptr, 1);
        screen->RegionCopyProc(clip, &w->clipList);
    }
    RegionPtr visible = nullptr;
    hvGetVisibleRegion(w, &visible, &screenBox, source ? 1 : 0, source ? 1 : 0);
    if (visible) screen->RegionIntersectProc(clip, clip, visible);
    screen->RegionTranslateProc(clip, -d->x, -d->y);
    return clip;
}

Box16Rec ClampedBox(int x, int y, int width, int height) {
    auto clamp = [](int v) { return int16_t(std::clamp(v, -32767, 32767)); };
    return Box16Rec{clamp(x), clamp(y), clamp(x + width), clamp(y + height)};
}

// A SHAPE clip of the source window that does not hold the whole source box.
bool ShapeCutsSource(DrawablePtr src, GCPtr gc, const Box16Rec &box) {
    if (src->type != DRAWABLE_WINDOW) return false;
    WindowPtr w = reinterpret_cast<WindowPtr>(src);
    if (!w->windOpt) return false;
    RegionPtr shape = w->windOpt->clipRegion ? w->windOpt->clipRegion : w->windOpt->boundingRegion;
    Box16Rec b = box;
    return shape && gc->screen->RegionRectInProc(shape, &b) != kRectIn;
}

} // namespace

// The part of the destination that a copy could not fill from its source, in destination
// coordinates: what lies outside the source drawable, is clipped there, or is hidden on the
// display by other windows. A window destination gets its background painted there; the
// region is returned for GraphicsExpose when the GC asks for them.
RegionPtr hvHandleCopyExposures(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy,
                                int width, int height, int dstx, int dsty, CARD32) {
    if (!gc->graphicsExposures && dst->type == DRAWABLE_PIXMAP) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    ScreenPtr screen = gc->screen;
    Box16Rec box = ClampedBox(srcx, srcy, width, height);
    if (src->type == DRAWABLE_PIXMAP && box.x1 >= 0 && box.y1 >= 0 && box.x2 <= src->width &&
        box.y2 <= src->height)
        return nullptr;
    RegionPtr srcClip = CopyClip(src, gc, ClampedBox(src->x + srcx, src->y + srcy, width, height),
                                 true);
    RegionPtr dstClip = CopyClip(dst, gc, ClampedBox(dst->x + dstx, dst->y + dsty, width, height),
                                 false);
    RegionPtr exposed = screen->RegionCreateProc(&box, 1);
    screen->RegionSubtractProc(exposed, exposed, srcClip);
    screen->RegionTranslateProc(exposed, dstx - srcx, dsty - srcy);
    screen->RegionIntersectProc(exposed, exposed, dstClip);
    bool extents = false;
    if (gc->graphicsExposures && dst->type == DRAWABLE_WINDOW &&
        REGION_NUM_RECTS(exposed) > kMaxExposeBoxes && !ShapeCutsSource(src, gc, box)) {
        Box16Rec all = *screen->RegionExtentsProc(exposed);
        screen->RegionResetProc(exposed, &all);
        extents = true;
    }
    if (dst->type == DRAWABLE_WINDOW && screen->RegionNotEmptyProc(exposed)) {
        WindowPtr w = reinterpret_cast<WindowPtr>(dst);
        if (w->bckgrndSta != BackgroundNone) {
            RegionPtr paint = screen->RegionCreateProc(nullptr, 1);
            screen->RegionCopyProc(paint, exposed);
            screen->RegionTranslateProc(paint, dst->x, dst->y);
            if (extents) screen->RegionIntersectProc(paint, paint, &w->clipList);
            screen->PaintWindowBackgroundProc(w, paint, 0);
            screen->RegionDestroyProc(paint);
        }
    }
    screen->RegionDestroyProc(srcClip);
    screen->RegionDestroyProc(dstClip);
    if (!gc->graphicsExposures || !screen->RegionNotEmptyProc(exposed)) {
        screen->RegionDestroyProc(exposed);
        return nullptr;
    }
    return exposed;
}

namespace {

// The blits of a copy's region: both spaces held for its length, the ROP (and any colours)
// from `rop` on the destination space. False when a space could not be had.
template <typename RopFn>
bool BlitCopy(DrawablePtr src, DrawablePtr dst, GCPtr gc, RegionPtr region, int dx, int dy,
              const char *routine, bool paletteStep, RopFn rop) {
    HPS srcPS, dstPS;
    if (src != dst) hvBeginDrawOp();
    bool ok = CopySpaces(src, dst, routine, srcPS, dstPS);
    // CopyArea only: under -bitmapdebug a pixmap source's palette and first rows are read back.
    const bool readBack = paletteStep && hvBitmapDebug && hvUsingPaletteManager &&
                          src->type == DRAWABLE_PIXMAP;
    if (ok && readBack) gfbReadBackPixmapBits(srcPS, src, true, {hvColormapPalette}, 128, routine);
    if (ok) {
        LONG r = rop(dstPS);
        // Palette-manager mode: a pixmap's pels go to a window through the window's palette.
        HPAL dstPal = 0, oldPal = 0;
        bool selected = false;
        if (paletteStep && hvUsingPaletteManager && gc->depth != 1 &&
            src->type == DRAWABLE_PIXMAP &&
            dst->type == DRAWABLE_WINDOW) {
            dstPal = GpiQueryPalette(dstPS);
            if (dstPal == PAL_ERROR) hvReportRoutineError(routine, "GpiQueryPalette.1");
            if (dstPal && dstPal != PAL_ERROR) {
                oldPal = GpiSelectPalette(srcPS, dstPal);
                if (oldPal == PAL_ERROR)
                    hvReportRoutineError(routine, "GpiSelectPalette.1");
                else
                    selected = true;
                if (readBack) gfbReadBackPixmapBits(srcPS, src, false, {dstPal}, 128, routine);
            }
        }
        BlitBoxes(srcPS, hvDrawableInfoPtr(src), dstPS, hvDrawableInfoPtr(dst), dx, dy, region,
                  r);
        if (selected && GpiSelectPalette(srcPS, oldPal) == PAL_ERROR)
            hvReportRoutineError(routine, "GpiSelectPalette.2");
    }
    if (src != dst) hvEndDrawOp();
    return ok;
}

// A copy from the region on: the blits, then the exposures of what could not be read.
template <typename RopFn>
RegionPtr FinishCopy(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                     int height, int dstx, int dsty, CARD32 plane, RegionPtr region, int dx,
                     int dy, bool intact, const char *routine, RopFn rop) {
    ScreenPtr screen = gc->screen;
    // Plane 0: CopyArea, whose pixmap pels take the window's palette.
    bool ok = !screen->RegionNotEmptyProc(region) ||
              BlitCopy(src, dst, gc, region, dx, dy, routine, plane == 0, rop);
    screen->RegionDestroyProc(region);
    if (!ok || intact) return nullptr;
    return hvHandleCopyExposures(src, dst, gc, srcx, srcy, width, height, dstx, dsty, plane);
}

} // namespace

RegionPtr hvCopyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                     int height, int dstx, int dsty) {
    hvResetVisibleRegionCache(nullptr);
    int dx, dy;
    bool intact;
    RegionPtr region =
        CopyRegion(src, dst, gc, srcx, srcy, width, height, dstx, dsty, dx, dy, intact);
    if (!region) return nullptr;
    return FinishCopy(src, dst, gc, srcx, srcy, width, height, dstx, dsty, 0, region, dx, dy,
                      intact, "hvCopyArea", [&](HPS dstPS) {
                          return PlaneRop(dstPS, dst, gc, gc->function & 15, "hvCopyArea");
                      });
}

RegionPtr hvCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                      int height, int dstx, int dsty, CARD32 bitPlane) {
    if (!(bitPlane & hvDepthMask(gc->depth))) return nullptr;
    // The machine-independent copy asks for the same visibility.
    hvResetVisibleRegionCache(nullptr);
    if (src->depth != 1)
        return miCopyPlane(src, dst, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
    int dx, dy;
    bool intact;
    RegionPtr region =
        CopyRegion(src, dst, gc, srcx, srcy, width, height, dstx, dsty, dx, dy, intact);
    if (!region) return nullptr;
    return FinishCopy(src, dst, gc, srcx, srcy, width, height, dstx, dsty, bitPlane, region, dx,
                      dy, intact, "hvCopyPlane", [&](HPS dstPS) {
                          int fn = gc->function & 15;
                          if (dst->depth == 1) {
                              fn = hvReduceTable(3, int(gc->fgPixel & 1),
                                                 int(gc->bgPixel & 1))[fn];
                          } else {
                              if (!gfbSetImageColors(dstPS, LONG(gc->fgPixel),
                                                     LONG(gc->bgPixel)))
                                  hvReportRoutineError("hvCopyPlane.Image", "GpiSetAttrs");
                              hvMarkPSDirty(dst);
                          }
                          return PlaneRop(dstPS, dst, gc, fn, "hvCopyPlane.Area");
                      });
}

RegionPtr hvBitmapToRegion(PixmapPtr bitmap) {
    ScreenPtr screen = bitmap->drawable.screen;
    const int W = bitmap->drawable.width, H = bitmap->drawable.height;
    RegionPtr region = screen->RegionCreateProc(nullptr, 1);
    if (!region) return nullptr;
    if (W <= 0 || H <= 0) return region;
    const size_t stride = size_t((W + 31) / 32) * 4;
    // Rows are read many at a time: one span per row, each padded to 32 bits.
    const int chunk = int(std::max<size_t>(1, (size_t(1) << 16) / stride));
    std::vector<uint8_t> rows(stride * size_t(std::min(chunk, H)));
    std::vector<SpanPoint> points(size_t(std::min(chunk, H)));
    std::vector<int> widths(points.size(), W);
    std::vector<Box16Rec> boxes;
    size_t prevStart = 0, prevCount = 0; // the last row kept
    for (int y0 = 0; y0 < H; y0 += chunk) {
        const int n = std::min(chunk, H - y0);
        for (int i = 0; i < n; i++) points[size_t(i)] = {0, int16_t(y0 + i)};
        std::fill(widths.begin(), widths.end(), W);
        screen->GetSpansProc(&bitmap->drawable, W, points.data(), widths.data(), n,
                             reinterpret_cast<char *>(rows.data()));
        for (int i = 0; i < n; i++) {
            const int16_t y = int16_t(y0 + i);
            const uint8_t *row = rows.data() + size_t(i) * stride;
            const size_t start = boxes.size();
            for (int x = 0; x < W;) {
                // Whole clear or set bytes are stepped over at once.
                uint8_t byte = row[x >> 3];
                if ((x & 7) == 0 && byte == 0) {
                    x += 8;
                    continue;
                }
                if (!(byte & (0x80 >> (x & 7)))) {
                    x++;
                    continue;
                }
                int x2 = x + 1;
                while (x2 < W) {
                    uint8_t b = row[x2 >> 3];
                    if ((x2 & 7) == 0 && b == 0xFF) {
                        x2 += 8;
                        continue;
                    }
                    if (!(b & (0x80 >> (x2 & 7)))) break;
                    x2++;
                }
                x2 = std::min(x2, W);
                boxes.push_back(Box16Rec{int16_t(x), y, int16_t(x2), int16_t(y + 1)});
                x = x2;
            }
            const size_t count = boxes.size() - start;
            // A row with the same runs as the row kept above it only lengthens those boxes.
            bool same = count > 0 && count == prevCount && boxes[prevStart].y2 == y;
            for (size_t k = 0; same && k < count; k++)
                same = boxes[prevStart + k].x1 == boxes[start + k].x1 &&
                       boxes[prevStart + k].x2 == boxes[start + k].x2;
            if (same) {
                for (size_t k = 0; k < count; k++) boxes[prevStart + k].y2++;
                boxes.resize(start);
            } else if (count > 0) {
                prevStart = start;
                prevCount = count;
            }
        }
    }
    if (boxes.empty()) return region;
    if (boxes.size() == 1) {
        screen->RegionResetProc(region, &boxes[0]);
        return region;
    }
    const int count = int(boxes.size());
    if (REGION_SIZE(region) < count) miGrowRegionRects(region, count - region->data->num);
    std::copy(boxes.begin(), boxes.end(), REGION_BOXPTR(region->data));
    region->data->num = count;
    Box16Rec ext{boxes[0].x1, boxes[0].y1, boxes[0].x2, boxes.back().y2};
    for (const Box16Rec &b : boxes) {
        ext.x1 = std::min(ext.x1, b.x1);
        ext.x2 = std::max(ext.x2, b.x2);
    }
    region->extents = ext;
    return region;
}
