// The server's road: the rendering layer's thin lines, polygons and arcs into a GC whose
// span and point operations count hits per pel.
#include "roads.h"

#include "mi.h"
#include "mi/recording_gc.h"
#include "miarc.h"
#include "miline.h"
#include "resource.h"

// The wide-arc road (never reached by the arcs compared here) needs the resource and
// scratch-GC services; these stand in for them.
RESTYPE RegisterResourceType(DeleteType) {
    return 1;
}
XID FakeClientID(int) {
    return 1;
}
Bool AddResource(XID, RESTYPE, pointer) {
    return 0;
}
GCPtr TakeScratchGC(unsigned, ScreenPtr) {
    return nullptr;
}
void ReturnScratchGC(GCPtr) {}
void hvClearDrawable(DrawablePtr, GCPtr) {}

namespace roads {

namespace {

// Counting operations take no argument for the result map, so they write through this pointer. It
// is set by the latest Road and is good just while that Road lives, so use one Road at a time.
Hits *g_hits;

// A span covers x up to but not including x + width: start 3 with width 4 counts pels 3 to 6. Pels
// covered twice count twice, which the XOR comparison needs.
void CountSpans(DrawablePtr, GCPtr, int n, SpanPoint *points, int *widths, int) {
    for (int i = 0; i < n; i++)
        for (int x = points[i].x; x < points[i].x + widths[i]; x++) (*g_hits)[{x, points[i].y}]++;
}

void CountPoints(DrawablePtr, GCPtr, int, int n, SpanPoint *points) {
    for (int i = 0; i < n; i++) (*g_hits)[{points[i].x, points[i].y}]++;
}

struct Road {
    mitest::TestTarget t{false, 0, 0, 400, 400};
    Hits hits;
    // The operations are replaced before any drawing, so that outlines sent through the GC's
    // polyline operation take the thin-line code as well.
    Road() {
        g_hits = &hits;
        t.ops.FillSpans = CountSpans;
        t.ops.PolyPoint = CountPoints;
        t.ops.Polylines = miZeroPolylines;
        t.gc.capStyle = 1; // butt
    }
};

std::vector<SpanPoint> Points(const std::vector<Pt> &pts) {
    std::vector<SpanPoint> v;
    for (const Pt &p : pts) v.push_back(SpanPoint{int16_t(p.x), int16_t(p.y)});
    return v;
}

} // namespace

Hits MiPolyline(const std::vector<Pt> &pts) {
    Road r;
    auto v = Points(pts);
    // Mode 0 means absolute coordinates, not offsets from the previous point.
    miZeroPolylines(r.t.drawable, &r.t.gc, 0, int(v.size()), v.data());
    return r.hits;
}

Hits MiRectangle(int x, int y, int w, int h) {
    Road r;
    RectangleRec rect{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    miPolyRectangle(r.t.drawable, &r.t.gc, 1, &rect);
    return r.hits;
}

Hits MiFillPoly(const std::vector<Pt> &pts, bool winding) {
    Road r;
    // In the X protocol 1 is the winding rule and 0 is even-odd.
    r.t.gc.fillRule = winding ? 1 : 0;
    auto v = Points(pts);
    miGeneralPolyFill(r.t.drawable, &r.t.gc, int(v.size()), v.data());
    return r.hits;
}

Hits MiZeroArc(int x, int y, int w, int h, int a1, int a2) {
    Road r;
    // Angles are in 64ths of a degree, so a full circle is 360 * 64 = 23040, which still fits
    // int16_t.
    ArcRec arc{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), int16_t(a1), int16_t(a2)};
    miZeroWidthPolyArc(r.t.drawable, &r.t.gc, 1, &arc);
    return r.hits;
}

Hits MiFillArc(int x, int y, int w, int h, int a1, int a2, bool pie) {
    Road r;
    // 1 closes the arc through its centre as a pie slice, 0 closes it with a chord.
    r.t.gc.arcMode = pie ? 1 : 0;
    ArcRec arc{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), int16_t(a1), int16_t(a2)};
    miPolyFillArc(r.t.drawable, &r.t.gc, 1, &arc);
    return r.hits;
}

} // namespace roads
