// Drawing with a solid fill and a full plane mask straight through GPI primitives: points,
// thin lines and segments, rectangle outlines, polygons, filled rectangles, thin and filled
// arcs. One GPI call per element.
#include <algorithm>
#include <cstdlib>

#include "mi.h"
#include "miline.h"
#include "xio.h"

namespace {

constexpr int kScratchPoints = 5; // polylines and polygons of up to 5 points need no allocation
POINTL scratchPoints[kScratchPoints];

constexpr FIXED kOne = 0x10000;
constexpr int kFullCircle = 23040;

// A drawable that may be drawn in, with its space connected to the GC; 0 otherwise.
HPS Connect(DrawablePtr drawable, GCPtr gc, const char *noPS) {
    if (hvCantPaint(drawable)) return 0;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps && traceEnabled) ErrorF("%s could not get a PS for the drawable!\n", noPS);
    return hps;
}

// Steps through a request's points in the space's coordinates. Relative points add up in
// 64 bits and are held inside the range where no sum of two can wrap.
struct PointWalk {
    const hvDrawableInfo *info;
    int mode;
    int64_t x, y;
    PointWalk(DrawablePtr drawable, int mode_)
        : info(hvDrawableInfoPtr(drawable)), mode(mode_), x(info->TX), y(info->TY) {}
    POINTL Next(const SpanPoint &p) {
        constexpr int64_t kLimit = int64_t(1) << 30;
        if (mode == miCoordModePrevious) {
            x = std::clamp<int64_t>(x + p.x, -kLimit, kLimit);
            y = std::clamp<int64_t>(y - p.y, -kLimit, kLimit);
        } else {
            x = p.x + info->TX;
            y = info->TY - p.y;
        }
        return POINTL{LONG(x), LONG(y)};
    }
};

// The request's points in the space's coordinates, 32 bits wide (null when memory runs out);
// release with FreePoints.
POINTL *ConvertPoints(DrawablePtr drawable, int mode, int n, const SpanPoint *points) {
    POINTL *out = n <= kScratchPoints ? scratchPoints
                                      : static_cast<POINTL *>(xalloc(size_t(n) * sizeof(POINTL)));
    if (!out) return nullptr;
    PointWalk walk(drawable, mode);
    for (int i = 0; i < n; i++) out[i] = walk.Next(points[i]);
    return out;
}

void FreePoints(POINTL *points) {
    if (points != scratchPoints) xrelease(points);
}

MATRIXLF HalvingTransform() {
    MATRIXLF m{};
    m.fxM11 = 0x8000;
    m.fxM22 = 0x8000;
    return m;
}

// Where a partial arc starts, in 1/64 degree, for arc parameters that run the arc's way.
int16_t ArcStart(int16_t angle1, int16_t angle2) {
    if ((angle1 < 0) != (angle2 < 0))
        return int16_t(angle1 < 0 ? angle1 + kFullCircle : kFullCircle - angle1);
    return int16_t(std::abs(int(angle1)));
}

POINTL SetUpArc(HPS hps, const hvDrawableInfo *info, const ArcRec &a) {
    ARCPARAMS p{LONG(a.width), a.angle2 < 0 ? -LONG(a.height) : LONG(a.height), 0, 0};
    GpiSetArcParams(hps, &p);
    return POINTL{2 * (a.x + info->TX) + LONG(a.width), 2 * (info->TY - a.y) - LONG(a.height)};
}

bool IsFullArc(const ArcRec &a) {
    return a.angle2 >= kFullCircle || a.angle2 <= -kFullCircle;
}

} // namespace

void hvPolyPoints(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (traceEnabled)
        ErrorF("hvPolyPoints dst=%p pgc=%p mode=%d n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), mode, npt);
    HPS hps = Connect(drawable, gc, "hvPolyPoint");
    if (!hps) return;
    LONG rop = hvPatRop[gc->function & 15];
    PointWalk walk(drawable, mode);
    for (int i = 0; i < npt; i++) {
        POINTL p = walk.Next(points[i]);
        POINTL box[2] = {p, {p.x + 1, p.y + 1}};
        GpiBitBlt(hps, 0, 2, box, rop, BBO_OR);
    }
}

void hvPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (traceEnabled)
        ErrorF("hvPolylines dst=%p pgc=%p mode=%d n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), mode, npt);
    if (drawable->type == UNDRAWABLE_WINDOW || npt <= 0) return;
    POINTL *pts = ConvertPoints(drawable, mode, npt, points);
    if (!pts) return;
    // GPI draws a polyline's last point unless the figure is closed; without the last point
    // the lines go through the span road.
    bool closed = npt > 2 && pts[0].x == pts[npt - 1].x && pts[0].y == pts[npt - 1].y;
    if (gc->capStyle == miCapNotLast && !closed) {
        FreePoints(pts);
        miZeroPolylines(drawable, gc, mode, npt, points);
        return;
    }
    HPS hps = Connect(drawable, gc, "hvPolylines");
    if (hps) {
        GpiMove(hps, &pts[0]);
        GpiPolyLine(hps, npt - 1, pts + 1);
    }
    FreePoints(pts);
}

void hvPolySegment(DrawablePtr drawable, GCPtr gc, int nseg, SegmentRec *segs) {
    if (traceEnabled)
        ErrorF("hvPolySegment dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), nseg);
    if (gc->capStyle == miCapNotLast) {
        miPolySegment(drawable, gc, nseg, segs);
        return;
    }
    HPS hps = Connect(drawable, gc, "hvPolySegment");
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    for (int i = 0; i < nseg; i++) {
        POINTL a{segs[i].x1 + info->TX, info->TY - segs[i].y1};
        POINTL b{segs[i].x2 + info->TX, info->TY - segs[i].y2};
        GpiMove(hps, &a);
        GpiPolyLine(hps, 1, &b);
    }
}

void hvPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects) {
    if (traceEnabled)
        ErrorF("hvPolyRectangle dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), nrects);
    HPS hps = Connect(drawable, gc, "hvPolyRectangle");
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    for (int i = 0; i < nrects; i++) {
        const RectangleRec &r = rects[i];
        POINTL a{r.x + info->TX, info->TY - r.y};
        POINTL c{a.x + LONG(r.width), a.y - LONG(r.height)};
        GpiMove(hps, &a);
        GpiBox(hps, DRO_OUTLINE, &c, 0, 0);
    }
}

void hvFillPoly(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count,
                SpanPoint *points) {
    if (traceEnabled)
        ErrorF("hvFillPoly dst=%p pgc=%p shape=%d mode=%d n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), shape, mode, count);
    if (drawable->type == UNDRAWABLE_WINDOW || count <= 0) return;
    HPS hps = Connect(drawable, gc, "hvFillPoly");
    if (!hps) return;
    POINTL *pts = ConvertPoints(drawable, mode, count, points);
    if (!pts) return;
    GpiBeginArea(hps, BA_EXCL | (gc->fillRule == miWindingRule ? BA_WINDING : BA_ALTERNATE));
    GpiMove(hps, &pts[0]);
    GpiPolyLine(hps, count - 1, pts + 1);
    GpiEndArea(hps);
    FreePoints(pts);
}

void hvPolyFillRect(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects) {
    if (traceEnabled)
        ErrorF("hvPolyFillRect dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), nrects);
    HPS hps = Connect(drawable, gc, "hvPolyFillRect");
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    LONG rop = hvPatRop[gc->function & 15];
    for (int i = 0; i < nrects; i++) {
        const RectangleRec &r = rects[i];
        if (!r.width || !r.height) continue;
        POINTL box[2] = {{r.x + info->TX, info->TY - r.y + 1 - LONG(r.height)},
                         {r.x + info->TX + LONG(r.width), info->TY - r.y + 1}};
        GpiBitBlt(hps, 0, 2, box, rop, BBO_OR);
    }
}

namespace {

// Draws each arc with `one` (space, centre, arc, start in GPI degrees, sweep) under the
// halving transform; full ellipses go to GpiFullArc with `fullControl`. `lineType` is the
// space's line type on entry, which `one` may need to restore.
template <typename One>
void DrawArcs(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs, const char *noPS,
              bool invisibleLines, LONG fullControl, One one) {
    if (traceEnabled)
        ErrorF("hvZeroSolidPolyArc dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), narcs);
    HPS hps = Connect(drawable, gc, noPS);
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    LONG lineType = GpiQueryLineType(hps);
    if (invisibleLines) GpiSetLineType(hps, LINETYPE_INVISIBLE);
    MATRIXLF half = HalvingTransform();
    GpiSetModelTransformMatrix(hps, 5, &half, TRANSFORM_REPLACE);
    for (int i = 0; i < narcs; i++) {
        const ArcRec &a = arcs[i];
        POINTL centre = SetUpArc(hps, info, a);
        if (IsFullArc(a)) {
            GpiMove(hps, &centre);
            GpiFullArc(hps, fullControl, kOne);
            continue;
        }
        one(hps, &centre, FIXED(ArcStart(a.angle1, a.angle2)) * 1024,
            FIXED(std::abs(int(a.angle2))) * 1024, lineType);
    }
    GpiSetModelTransformMatrix(hps, 0, nullptr, TRANSFORM_REPLACE);
    if (invisibleLines) GpiSetLineType(hps, lineType);
}

} // namespace

void hvZeroSolidPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs) {
    DrawArcs(drawable, gc, narcs, arcs, "hvZeroSolidPolyArc", false, DRO_OUTLINE,
             [](HPS hps, POINTL *centre, FIXED start, FIXED sweep, LONG lineType) {
                 // To the arc's start without a visible line, then the arc.
                 GpiSetLineType(hps, LINETYPE_INVISIBLE);
                 GpiPartialArc(hps, centre, kOne, start, 0);
                 GpiSetLineType(hps, lineType);
                 GpiPartialArc(hps, centre, kOne, start, sweep);
             });
}

void hvPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs) {
    const bool pie = gc->arcMode == 1;
    DrawArcs(drawable, gc, narcs, arcs, "hvPolyFillArc", true, DRO_FILL,
             [pie](HPS hps, POINTL *centre, FIXED start, FIXED sweep, LONG) {
                 // A slice begins at the centre, a chord at the arc's start.
                 if (pie)
                     GpiMove(hps, centre);
                 else
                     GpiPartialArc(hps, centre, kOne, start, 0);
                 GpiBeginArea(hps, 0);
                 GpiPartialArc(hps, centre, kOne, start, sweep);
                 GpiEndArea(hps);
             });
}

void hvClearDrawable(DrawablePtr drawable, GCPtr gc) {
    ChangeGCVal fg;
    fg.val = gc->bgPixel;
    CARD32 old = gc->fgPixel;
    ChangeGCValues(gc, miGCForeground, &fg, FALSE);
    ValidateGCForDrawable(drawable, gc);
    RectangleRec whole{0, 0, drawable->width, drawable->height};
    gc->ops->PolyFillRect(drawable, gc, 1, &whole);
    fg.val = old;
    ChangeGCValues(gc, miGCForeground, &fg, FALSE);
    ValidateGCForDrawable(drawable, gc);
}
