// CopyPlane for sources of any depth: the plane is read as a bitmap and painted as an
// opaque stipple, only where the source could be read.

#include "ddxhooks.h"
#include "mi.h"
#include "os.h"

namespace {

constexpr int kIncludeInferiors = 1;

int16_t regionCoord(int64_t v) {
    return static_cast<int16_t>(v < miRegionCoordMin ? miRegionCoordMin
                                                      : (v > miRegionCoordMax ? miRegionCoordMax : v));
}

} // namespace

RegionPtr miCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                      int height, int dstx, int dsty, CARD32 bitPlane) {
    ScreenPtr screen = dst->screen;
    // The source box, cut to the source drawable; a box cut away entirely is empty where it
    // starts.
    int64_t x1 = int64_t(srcx) + src->x, y1 = int64_t(srcy) + src->y;
    int64_t x2 = x1 + width, y2 = y1 + height;
    const int64_t left = src->x, top = src->y;
    const int64_t right = left + src->width, bottom = top + src->height;
    if (x1 < left) x1 = left;
    if (y1 < top) y1 = top;
    if (x2 > right) x2 = right;
    if (y2 > bottom) y2 = bottom;
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    Box16Rec box{regionCoord(x1), regionCoord(y1), regionCoord(x2), regionCoord(y2)};
    RegionPtr work = box.x1 < box.x2 && box.y1 < box.y2 ? screen->RegionCreateProc(&box, 1)
                                                        : screen->RegionCreateProc(nullptr, 1);
    if (src->type == DRAWABLE_WINDOW) {
        auto *window = reinterpret_cast<WindowPtr>(src);
        if (gc->subwindowMode == kIncludeInferiors) {
            RegionPtr visible = RegionNotClippedByChildren(window);
            if (visible) {
                screen->RegionIntersectProc(work, work, visible);
                screen->RegionDestroyProc(visible);
            } else {
                screen->RegionEmptyProc(work);
            }
        } else {
            screen->RegionIntersectProc(work, work, &window->clipList);
        }
    }

    // Only the readable part is read: its extents, with the region relative to them.
    const Box16Rec ext = *screen->RegionExtentsProc(work);
    screen->RegionTranslateProc(work, -ext.x1, -ext.y1);
    const int plane = __builtin_ffs(static_cast<int>(bitPlane)) - 1;
    if (ext.x1 < ext.x2 && ext.y1 < ext.y2 && plane >= 0) {
        const int bx = ext.x1 - src->x, by = ext.y1 - src->y;
        const int bw = ext.x2 - ext.x1, bh = ext.y2 - ext.y1;
        if (char *bits = miReadPlane(src, plane, bx, by, bw, bh, nullptr)) {
            miOpaqueStippleBits(dst, gc, work, bits, 0, bw, bh, dstx + bx - srcx,
                                dsty + by - srcy);
            xrelease(bits);
        }
    }
    RegionPtr exposed = hvHandleCopyExposures(src, dst, gc, srcx, srcy, width, height, dstx,
                                              dsty, bitPlane);
    screen->RegionDestroyProc(work);
    return exposed;
}
