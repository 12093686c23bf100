// Exposures on the desktop: the X clip list knows only X windows, so what native windows and
// other frames uncover arrives as WM_PAINT and becomes Expose events here.
#include "client.h"
#include "events.h"
#include "xio.h"

#include <vector>

namespace {

// Turns areas uncovered on the native desktop into X exposures. A paint request is read as a
// native update region, converted to a region in X screen coordinates and walked over a window and
// its viewable descendants, so that each paints and reports its own visible part. The conversion
// works in shared static buffers, so it must not be entered again while it runs. A separate sender
// tells one client which parts of a copy request could not be filled.
constexpr int ExposeEvent = 12, GraphicsExposeEvent = 13, NoExposeEvent = 14;
// Regions of more boxes are reported as their extents: a little more repainting, far fewer
// events.
constexpr int MaxExposeBoxes = 25;
// At most 200 rectangles are converted one by one; hvToXRegion takes a buffer filled to 201 as
// overflow.
constexpr int MaxRegionRects = 201;

// Static, so that no allocation can leave them missing.
RECTL hvRects[MaxRegionRects];
RectangleRec xRects[MaxRegionRects];

} // namespace

// Native rectangles are relative to the client window and count y upwards, so each is moved to
// screen coordinates and flipped. With a screen 768 high and PS.y 100, AY is 667, and a rectangle
// whose yTop is 50 starts at X row 667 - 50 + 1 = 618. After a failed query the region is built
// from no rectangles.
RegionPtr hvToXRegion(WindowPtr window, HPS hps, ScreenPtr screen, HRGN region) {
    const hvWindowInfo *info = hvWindowInfoPtr(window);
    RGNRECT ctl{1, MaxRegionRects, 0, RECTDIR_LFRT_TOPBOT};
    RECTL bound{};
    int n = 0;
    if (!GpiQueryRegionRects(hps, region, nullptr, &ctl, hvRects)) {
        hvReportRoutineError("hvToXRegion", "GpiQueryRegionRects");
    } else {
        n = int(ctl.crcReturned);
        // A full buffer may mean more rectangles: use the bounding box alone.
        if (n >= MaxRegionRects) {
            GpiQueryRegionBox(hps, region, &bound);
            hvRects[0] = bound;
            n = 1;
        }
    }
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const RECTL &r = hvRects[i];
        if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) continue;
        xRects[m++] = RectangleRec{int16_t(info->PS.x + r.xLeft), int16_t(info->AY - r.yTop + 1),
                                   CARD16(r.xRight - r.xLeft), CARD16(r.yTop - r.yBottom)};
    }
    return screen->RectsToRegionProc(m, xRects, CT_UNSORTED);
}

// Must run before the update region is validated, since WinQueryUpdateRegion reports only what is
// still invalid. out stays null unless the type is RGN_RECT or RGN_COMPLEX; the region put there
// belongs to the caller.
int hvPrepareExpose(WindowPtr window, HWND client, HPS hps, HRGN region, RegionPtr *out) {
    *out = nullptr;
    if (!hps || !region) return RGN_NULL;
    const LONG type = WinQueryUpdateRegion(client, region);
    if (type == RGN_ERROR) {
        if (traceEnabled) ErrorF("hvPrepareExpose saw WinQueryUpdateRegion\n");
        return RGN_NULL;
    }
    if (type == RGN_RECT || type == RGN_COMPLEX)
        *out = hvToXRegion(window, hps, window->drawable.screen, region);
    return int(type);
}

namespace {

// 1 when the window's children are to be visited, 3 for a window that is not viewable.
int hvExposeWindow(WindowPtr window, RegionPtr region) {
    if (!window->viewable) return 3;
    ScreenPtr s = window->drawable.screen;
    RegionRec local;
    s->RegionInitProc(&local, nullptr, 1);
    // clipList leaves out what children and higher siblings cover, so the walk has to visit the
    // children for their share.
    s->RegionIntersectProc(&local, &window->clipList, region);
    s->WindowExposuresProc(window, &local, nullptr);
    if (window->bordWdt) {
        // The border lies outside winSize and so outside clipList, and needs a region of its own.
        s->RegionSubtractProc(&local, &window->borderClip, &window->winSize);
        s->RegionIntersectProc(&local, &local, region);
        if (REGION_NUM_RECTS(&local)) s->PaintWindowBorderProc(window, &local, 1);
    }
    s->RegionUninitProc(&local);
    return 1;
}

} // namespace

// Takes region over and destroys it at the end, even when type is RGN_NULL and nothing is walked.
// The walk goes down to the first child, else climbs until there is a next sibling, and stops at
// the starting window so that its own siblings are not visited.
void hvExposeSubtree(RegionPtr region, int type, WindowPtr window) {
    if (!region || !window) return;
    if (type != RGN_NULL) {
        WindowPtr w = window;
        while (w) {
            if (hvExposeWindow(w, region) == 1 && w->firstChild) {
                w = w->firstChild;
                continue;
            }
            while (w != window && !w->nextSib) w = w->parent;
            if (w == window) break;
            w = w->nextSib;
        }
    }
    window->drawable.screen->RegionDestroyProc(region);
}

// Copies the update region, validates it, and only then paints from the copy, so that an area
// invalidated during the painting is not validated away unseen.
void hvPaintUpdateRegion(HWND client, WindowPtr window, HPS hps) {
    HRGN h = hps ? GpiCreateRegion(hps, 0, nullptr) : 0;
    if (hps && !h) hvReportRoutineError("hvPaintUpdateRegion", "GpiCreateRegion");
    RegionPtr exposed = nullptr;
    const int type = window ? hvPrepareExpose(window, client, hps, h, &exposed) : RGN_NULL;
    // Validate whatever happened, or the desktop asks again for ever.
    HPS paint = WinBeginPaint(client, 0, nullptr);
    WinEndPaint(paint);
    if (h) GpiDestroyRegion(hps, h);
    if (exposed) hvExposeSubtree(exposed, type, window);
}

// region is the part to repaint and is left empty on return. other, when given, is further area to
// report; it takes in region as well, so the caller finds it changed.
void hvWindowExposures(WindowPtr window, RegionPtr region, RegionPtr other) {
    ScreenPtr s = window->drawable.screen;
    if ((!region || !REGION_NUM_RECTS(region)) && !other) return;
    RegionPtr exposed = region;
    RegionRec local;
    bool localUsed = false;
    if (other) {
        if (region) s->RegionUnionProc(other, region, other);
        exposed = other;
    }
    if (exposed && REGION_NUM_RECTS(exposed) > MaxExposeBoxes) {
        // Copied by value, because RegionResetProc overwrites the region that the extents belong
        // to.
        Box16Rec box = *s->RegionExtentsProc(exposed);
        if (exposed == region) {
            // The events report the whole box from local, while region itself is cut back to
            // clipList below, so that the background is not painted over other windows.
            s->RegionInitProc(&local, &box, 1);
            localUsed = true;
            exposed = &local;
            s->RegionResetProc(region, &box);
        } else {
            s->RegionResetProc(exposed, &box);
            if (region) s->RegionUnionProc(region, region, exposed);
        }
        if (region) s->RegionIntersectProc(region, region, &window->clipList);
    }
    if (region && REGION_NUM_RECTS(region) && window->bckgrndSta != BackgroundNone)
        s->PaintWindowBackgroundProc(window, region, 0);
    const int n = exposed ? REGION_NUM_RECTS(exposed) : 0;
    // With hvAllowExposures off the background has still been painted; only the events are held
    // back.
    if (n && hvAllowExposures) {
        const Box16Rec *b = REGION_RECTS(exposed);
        const int ox = window->drawable.x, oy = window->drawable.y;
        std::vector<EventRec> events(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            EventRec &e = events[size_t(i)];
            e.bytes[0] = ExposeEvent;
            PutCard32(e.bytes, 4, window->drawable.id);
            PutCard16(e.bytes, 8, CARD16(b[i].x1 - ox));
            PutCard16(e.bytes, 10, CARD16(b[i].y1 - oy));
            PutCard16(e.bytes, 12, CARD16(b[i].x2 - b[i].x1));
            PutCard16(e.bytes, 14, CARD16(b[i].y2 - b[i].y1));
            // The number of events still to follow: three boxes carry 2, 1 and 0, so a client can
            // wait for 0 and repaint once.
            PutCard16(e.bytes, 16, CARD16(n - 1 - i));
        }
        DeliverWindowEvent(window, events.data(), n, nullptr);
    }
    if (localUsed) s->RegionUninitProc(&local);
    if (region) s->RegionEmptyProc(region);
}

// A null or empty region gives a single NoExpose, so a client waiting for the outcome of its copy
// gets an answer either way. Box coordinates are sent unchanged and must already be relative to
// the drawable.
void hvSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major,
                          int minor) {
    const int n = region ? REGION_NUM_RECTS(region) : 0;
    if (n == 0) {
        EventRec e{};
        e.bytes[0] = NoExposeEvent;
        PutCard32(e.bytes, 4, drawable);
        PutCard16(e.bytes, 8, CARD16(minor));
        e.bytes[10] = CARD8(major);
        TryDeliverToClient(client, &e, 1, 0, 0, nullptr);
        return;
    }
    const Box16Rec *b = REGION_RECTS(region);
    std::vector<EventRec> events(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EventRec &e = events[size_t(i)];
        e.bytes[0] = GraphicsExposeEvent;
        PutCard32(e.bytes, 4, drawable);
        PutCard16(e.bytes, 8, CARD16(b[i].x1));
        PutCard16(e.bytes, 10, CARD16(b[i].y1));
        PutCard16(e.bytes, 12, CARD16(b[i].x2 - b[i].x1));
        PutCard16(e.bytes, 14, CARD16(b[i].y2 - b[i].y1));
        PutCard16(e.bytes, 16, CARD16(minor));
        PutCard16(e.bytes, 18, CARD16(n - 1 - i));
        e.bytes[20] = CARD8(major);
    }
    TryDeliverToClient(client, events.data(), n, 0, 0, nullptr);
}
