// Primitives: moves, polylines, boxes, areas, arcs and the model transform.
#include "gpi_internal.h"

#include <cmath>
#include <array>
#include <map>

namespace halo::gpi {

namespace {

// Turns the drawing calls into spans and arcs for a painter or, while an area is open, into
// figures that wait for its end. Points pass through the space's matrix at once and are kept in
// half pels, which pel halves when whole pels are needed. The calls share the current position,
// the matrix and the figures held by the space. GpiBeginArea makes later calls add to the figures
// instead of painting, and GpiEndArea takes those figures, closes the area and fills them.
Point2 toDevice(PS *ps, const POINTL &p) {
    double x = ps->m[0] * p.x + ps->m[2] * p.y + ps->m[4];
    double y = ps->m[1] * p.x + ps->m[3] * p.y + ps->m[5];
    return Point2{std::llround(2 * x), std::llround(2 * y)};
}

inline int32_t pel(int64_t half) {
    // The shift rounds down on both sides of zero, so 5 gives 2 and -1 gives -1. A division would
    // round -1 to 0 and make the pel at the origin wider than the others.
    return int32_t(half >> 1);
}
inline POINTL pelPoint(const Point2 &p) {
    return POINTL{pel(p.x), pel(p.y)};
}

// Device coordinates are kept within 2^24 pels either way, so that no primitive walks more
// pels than a few times the largest screen could show.
constexpr int64_t kLimit = int64_t(1) << 25; // in half pels
inline bool inRange(const Point2 &p) {
    return p.x > -kLimit && p.x < kLimit && p.y > -kLimit && p.y < kLimit;
}
const char kRange[] = "coordinate out of range";

// The arc of the current parameters around a centre, as the server's arcs are given:
// top-left corner, width and height in pels, angles in 1/64 degree.
struct ArcGeom {
    int32_t x, ytop, w, h;
    bool clockwise;
};
ArcGeom arcOf(PS *ps, const Point2 &c, FIXED mult) {
    double mx = std::hypot(ps->m[0], ps->m[1]), my = std::hypot(ps->m[2], ps->m[3]);
    double m = double(mult) / 65536.0;
    // A width in whole pels is the same number as the radius in half pels, so it can be subtracted
    // from the centre directly. With P 10, no scaling and a multiplier of 1, w is 20; a centre at
    // pel 100 is 200 half pels, and the left edge is (200 - 20) / 2 = 90. The top adds h because y
    // grows upwards.
    int64_t w = std::llround(2.0 * std::fabs(double(ps->arc.lP)) * mx * m);
    int64_t h = std::llround(2.0 * std::fabs(double(ps->arc.lQ)) * my * m);
    ArcGeom g;
    // Clamped rather than cut to 32 bits, so that a huge arc still fails the size checks of the
    // callers instead of wrapping to a small one.
    g.w = int32_t(std::min<int64_t>(w, INT32_MAX));
    g.h = int32_t(std::min<int64_t>(h, INT32_MAX));
    g.x = pel(c.x - w);
    g.ytop = pel(c.y + h);
    // The signs alone decide, so that a flat arc (P or Q of 0) keeps its direction.
    g.clockwise = (ps->arc.lP < 0) != (ps->arc.lQ < 0);
    return g;
}

// The point of the arc at an angle (1/64 degree, counter-clockwise on the screen).
Point2 arcPoint(const Point2 &c, const ArcGeom &g, double angle64) {
    // 11520 is 180 degrees in 1/64 degree. The full width serves as the radius because the centre
    // is in half pels: at 5760, or 90 degrees, the point is h half pels above the centre.
    double t = angle64 * M_PI / 11520.0;
    return Point2{c.x + std::llround(g.w * std::cos(t)), c.y + std::llround(g.h * std::sin(t))};
}

// Leaves the figure in the list, so a caller that wants a new one must push it. It does not set
// lines, so a closed arc can still count as an arc alone in GpiEndArea.
void closeFigure(PS *ps) {
    if (ps->figures.empty()) return;
    Figure &f = ps->figures.back();
    if (!f.pts.empty() && !(f.pts.back() == f.start)) f.pts.push_back(f.start);
}

// A first figure starts at ps->pos, so this has to run before the caller moves the position.
// Setting lines keeps GpiEndArea from treating the figure as an arc alone.
void addPoint(PS *ps, const Point2 &p) {
    if (ps->figures.empty()) {
        ps->figures.push_back(Figure{});
        ps->figures.back().start = ps->pos;
        ps->figures.back().pts.push_back(ps->pos);
    }
    ps->figures.back().pts.push_back(p);
    ps->figures.back().lines = true;
}

// Pels of spans gathered row by row, painted once each (inclusive areas add their outline).
struct RowSet {
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> rows;
    void Add(int32_t x, int32_t y, int32_t w) {
        // Empty spans are dropped before the row is created, so Paint can rely on a first element
        // in each row.
        if (w > 0) rows[y].push_back({x, x + w});
    }
    void Paint(SpanPainter &sp) {
        for (auto &kv : rows) {
            auto &v = kv.second;
            std::sort(v.begin(), v.end());
            int32_t s = v[0].first, e = v[0].second;
            for (size_t i = 1; i < v.size(); i++) {
                // Overlapping and touching spans are joined, since painting a pel twice would undo
                // a mix such as exclusive or. The ends are exclusive: 0-5, 3-8, 8-10 and 12-14
                // become one span of 10 pels at 0 and one of 2 at 12.
                if (v[i].first <= e) {
                    e = std::max(e, v[i].second);
                } else {
                    sp.Span(s, kv.first, e - s);
                    s = v[i].first, e = v[i].second;
                }
            }
            sp.Span(s, kv.first, e - s);
        }
    }
};

} // namespace

} // namespace halo::gpi

using namespace halo::gpi;
using halo::gfx::Lock;

extern "C" {

BOOL APIENTRY GpiMove(HPS hps, PPOINTL pptlPoint) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!pptlPoint) return fail<BOOL>(PMERR_INV_PARAMETER, "no point", FALSE);
    Point2 to = toDevice(ps, *pptlPoint);
    if (!inRange(to)) return fail<BOOL>(PMERR_INV_PARAMETER, kRange, FALSE);
    ps->pos = to;
    if (ps->inArea) {
        // The old figure is closed back to its own start, and the new one begins at the position
        // just set.
        closeFigure(ps);
        Figure f;
        f.start = ps->pos;
        f.pts.push_back(ps->pos);
        ps->figures.push_back(f);
    }
    return TRUE;
}

BOOL APIENTRY GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!pptlPoint) return fail<BOOL>(PMERR_INV_PARAMETER, "no point", FALSE);
    // Back through the transform (only scales and translations are used).
    double x = double(ps->pos.x) / 2 - ps->m[4], y = double(ps->pos.y) / 2 - ps->m[5];
    double det = ps->m[0] * ps->m[3] - ps->m[1] * ps->m[2];
    // A matrix without an inverse would divide by zero; with 1 the call still returns numbers,
    // though not the original point. Otherwise, with a scale of 2 and a shift of 10, world x 5
    // lies at pel 20 and comes back as (20 - 10) * 2 / 4 = 5.
    if (det == 0) det = 1;
    pptlPoint->x = LONG(std::llround((ps->m[3] * x - ps->m[2] * y) / det));
    pptlPoint->y = LONG(std::llround((-ps->m[1] * x + ps->m[0] * y) / det));
    return TRUE;
}

LONG APIENTRY GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (lCount < 0 || (lCount && !aptlPoints))
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid points", GPI_ERROR);
    if (lCount == 0) return GPI_OK;
    // The whole list is checked first, so that one bad point leaves the position, the figures and
    // the screen untouched.
    for (LONG i = 0; i < lCount; i++)
        if (!inRange(toDevice(ps, aptlPoints[i])))
            return fail<LONG>(PMERR_INV_PARAMETER, kRange, GPI_ERROR);
    std::vector<POINTL> pts;
    pts.reserve(size_t(lCount) + 1);
    pts.push_back(pelPoint(ps->pos));
    for (LONG i = 0; i < lCount; i++) {
        Point2 p = toDevice(ps, aptlPoints[i]);
        if (ps->inArea) addPoint(ps, p);
        pts.push_back(pelPoint(p));
        ps->pos = p;
    }
    if (!ps->inArea) {
        SpanPainter sp = linePainter(ps);
        zeroPolyline(sp, pts, false);
    }
    return GPI_OK;
}

LONG APIENTRY GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG, LONG) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (!pptlPoint || lControl < DRO_FILL || lControl > DRO_OUTLINEFILL)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid box", GPI_ERROR);
    Point2 c2 = toDevice(ps, *pptlPoint);
    if (!inRange(c2)) return fail<LONG>(PMERR_INV_PARAMETER, kRange, GPI_ERROR);
    POINTL a = pelPoint(ps->pos), c = pelPoint(c2);
    if (ps->inArea) {
        // The path runs round three corners and back to the current position, which a box leaves
        // where it was. Inside an area, lControl is checked but has no further effect.
        addPoint(ps, Point2{c2.x, ps->pos.y});
        addPoint(ps, c2);
        addPoint(ps, Point2{ps->pos.x, c2.y});
        addPoint(ps, ps->pos);
        return GPI_OK;
    }
    if (lControl & DRO_FILL) {
        SpanPainter sp = areaPainter(ps);
        // Both corners belong to the box, hence the extra 1: from x 10 to 14 each row is 5 pels
        // wide.
        int32_t x0 = std::min(a.x, c.x), x1 = std::max(a.x, c.x);
        for (int32_t y = std::min(a.y, c.y); y <= std::max(a.y, c.y); y++)
            sp.Span(x0, y, x1 - x0 + 1);
    }
    if (lControl & DRO_OUTLINE) {
        // The closed outline through the four corners, from the current position.
        std::vector<POINTL> pts{a, {c.x, a.y}, c, {a.x, c.y}, a};
        SpanPainter sp = linePainter(ps);
        zeroPolyline(sp, pts, true);
    }
    return GPI_OK;
}

BOOL APIENTRY GpiBeginArea(HPS hps, ULONG flOptions) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (ps->inArea) return fail<BOOL>(PMERR_AREA_INCOMPLETE, "area already open", FALSE);
    if (flOptions & ~ULONG(BA_BOUNDARY | BA_WINDING | BA_EXCL))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid area options", FALSE);
    ps->inArea = true;
    ps->areaOptions = flOptions;
    ps->figures.clear();
    return TRUE;
}

LONG APIENTRY GpiEndArea(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (!ps->inArea) return fail<LONG>(PMERR_NOT_IN_AREA, "no area open", GPI_ERROR);
    closeFigure(ps);
    // The area ends and gives up its figures before the painter is tested, so a space with nothing
    // to paint on can still begin a new area.
    ps->inArea = false;
    std::vector<Figure> figs;
    figs.swap(ps->figures);
    SpanPainter sp = areaPainter(ps);
    if (!sp.ok) return GPI_OK;
    // One arc alone: the server's own filled arcs (pie from the centre, chord from the start).
    if (figs.size() == 1 && figs[0].arcs.size() == 1) {
        const Figure &f = figs[0];
        const ArcElem &a = f.arcs[0];
        ArcGeom g{pel(a.centre.x - a.w), pel(a.centre.y + a.h), int32_t(a.w), int32_t(a.h), false};
        bool onlyArc = !f.lines;
        if (a.full && onlyArc) {
            fillArc(sp, g.x, g.ytop, g.w, g.h, 0, 23040, false);
            return GPI_OK;
        }
        // The position before the arc decides the shape: at the centre the arc becomes a pie, at
        // its own starting point a chord. In other cases the straight edge from that position is
        // part of the outline, so the figure goes on as a polygon.
        Point2 start = arcPoint(a.centre, g, a.angle1);
        if (onlyArc && (f.beforeArc == a.centre || f.beforeArc == start)) {
            fillArc(sp, g.x, g.ytop, g.w, g.h, a.angle1, a.angle2, f.beforeArc == a.centre);
            return GPI_OK;
        }
    }
    std::vector<std::vector<POINTL>> contours;
    for (const Figure &f : figs) {
        std::vector<POINTL> c;
        for (const Point2 &p : f.pts) {
            // Points that differ by half a pel can fall on the same pel, so repeats are dropped
            // after the rounding. The closing point goes as well, and the outlines below add it
            // again.
            POINTL q = pelPoint(p);
            if (c.empty() || c.back().x != q.x || c.back().y != q.y) c.push_back(q);
        }
        if (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();
        contours.push_back(c);
    }
    bool winding = ps->areaOptions & BA_WINDING;
    if (ps->areaOptions & BA_EXCL) {
        fillPolygons(sp, contours, winding);
    } else {
        // The boundary is part of the area: fill and outline pels, each painted once.
        std::vector<std::array<int32_t, 3>> spans;
        // This copy records spans instead of painting them, and the original painter then paints
        // the merged rows. Painting the fill and the outline separately would apply the mix twice
        // wherever they overlap.
        SpanPainter collect = sp;
        collect.collect = &spans;
        fillPolygons(collect, contours, winding);
        for (auto &c : contours) {
            std::vector<POINTL> closed = c;
            if (!closed.empty()) closed.push_back(closed.front());
            zeroPolyline(collect, closed, true);
        }
        RowSet set;
        for (auto &v : spans) set.Add(v[0], v[1], v[2]);
        set.Paint(sp);
    }
    if (ps->areaOptions & BA_BOUNDARY) {
        SpanPainter lp = linePainter(ps);
        for (auto &c : contours) {
            std::vector<POINTL> closed = c;
            if (!closed.empty()) closed.push_back(closed.front());
            zeroPolyline(lp, closed, true);
        }
    }
    return GPI_OK;
}

BOOL APIENTRY GpiSetArcParams(HPS hps, PARCPARAMS p) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!p) return fail<BOOL>(PMERR_INV_PARAMETER, "no arc parameters", FALSE);
    ps->arc = *p;
    return TRUE;
}

BOOL APIENTRY GpiQueryArcParams(HPS hps, PARCPARAMS p) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!p) return fail<BOOL>(PMERR_INV_PARAMETER, "no arc parameters", FALSE);
    *p = ps->arc;
    return TRUE;
}

LONG APIENTRY GpiFullArc(HPS hps, LONG lControl, FIXED fxMultiplier) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (lControl < DRO_FILL || lControl > DRO_OUTLINEFILL || fxMultiplier < 0)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid arc", GPI_ERROR);
    ArcGeom g = arcOf(ps, ps->pos, fxMultiplier);
    // Widths are in whole pels while kLimit is in half pels, hence the halving: 2^24 pels and more
    // are refused.
    if (g.w < 0 || g.h < 0 || g.w >= kLimit / 2 || g.h >= kLimit / 2)
        return fail<LONG>(PMERR_INV_PARAMETER, kRange, GPI_ERROR);
    if (ps->inArea) {
        closeFigure(ps);
        Figure f;
        f.start = f.beforeArc = ps->pos;
        f.pts.push_back(ps->pos);
        ArcElem a;
        a.centre = ps->pos;
        a.w = g.w;
        a.h = g.h;
        a.angle1 = 0;
        a.angle2 = 23040;
        a.full = true;
        f.arcs.push_back(a);
        // As a polygon the ellipse is its outline at every degree.
        for (int i = 0; i <= 360; i++) f.pts.push_back(arcPoint(ps->pos, g, i * 64.0));
        ps->figures.push_back(f);
        return GPI_OK;
    }
    if (lControl & DRO_FILL) {
        SpanPainter sp = areaPainter(ps);
        fillArc(sp, g.x, g.ytop, g.w, g.h, 0, 23040, false);
    }
    if (lControl & DRO_OUTLINE) {
        SpanPainter sp = linePainter(ps);
        zeroArcPoints(sp, g.x, g.ytop, g.w, g.h, 0, 23040, true);
    }
    return GPI_OK;
}

LONG APIENTRY GpiPartialArc(HPS hps, PPOINTL pptlCenter, FIXED fxMultiplier, FIXED fxStartAngle,
                            FIXED fxSweepAngle) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (!pptlCenter || fxMultiplier < 0)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid arc", GPI_ERROR);
    Point2 c = toDevice(ps, *pptlCenter);
    ArcGeom g = arcOf(ps, c, fxMultiplier);
    if (!inRange(c) || g.w < 0 || g.h < 0 || g.w >= kLimit / 2 || g.h >= kLimit / 2)
        return fail<LONG>(PMERR_INV_PARAMETER, kRange, GPI_ERROR);
    // 16.16 degrees to 1/64 degree; a clockwise arc runs the other way from the mirrored
    // start.
    int64_t s64 = std::llround(double(fxStartAngle) / 1024.0);
    int64_t w64 = std::llround(double(fxSweepAngle) / 1024.0);
    s64 %= 23040;
    if (s64 < 0) s64 += 23040;
    int64_t a1 = g.clockwise ? -s64 : s64, a2 = g.clockwise ? -w64 : w64;
    Point2 start = arcPoint(c, g, double(a1)), end = arcPoint(c, g, double(a1 + a2));
    if (ps->inArea) {
        // The figure is opened here and not through addPoint, which would set lines and rule out
        // the pie and chord shapes in GpiEndArea.
        if (ps->figures.empty()) {
            Figure f;
            f.start = ps->pos;
            f.pts.push_back(ps->pos);
            ps->figures.push_back(f);
        }
        Figure &f = ps->figures.back();
        if (f.arcs.empty()) f.beforeArc = ps->pos;
        ArcElem a;
        a.centre = c;
        a.w = g.w;
        a.h = g.h;
        a.angle1 = int32_t(a1);
        a.angle2 = int32_t(a2);
        a.full = a2 >= 23040 || a2 <= -23040;
        f.arcs.push_back(a);
        f.pts.push_back(start);
        // About one step per degree, with at least 1 and at most 360. A sweep of 10.5 degrees is
        // 672 units and gives 10 steps, spread evenly so that the last one lands on the end of the
        // arc.
        int steps = int(std::min<int64_t>(360, std::max<int64_t>(1, (a2 < 0 ? -a2 : a2) / 64)));
        for (int i = 1; i <= steps; i++)
            f.pts.push_back(arcPoint(c, g, double(a1) + double(a2) * i / steps));
        ps->pos = end;
        return GPI_OK;
    }
    SpanPainter sp = linePainter(ps);
    if (sp.ok) {
        POINTL p = pelPoint(ps->pos), q = pelPoint(start);
        // The arc is joined to the current position by a line, which is left out when both fall on
        // the same pel.
        if (p.x != q.x || p.y != q.y) zeroLine(sp, p.x, p.y, q.x, q.y);
        zeroArcPoints(sp, g.x, g.ytop, g.w, g.h, int32_t(a1), int32_t(a2), true);
    }
    // The position moves to the end of the arc even when the line type is invisible and nothing
    // was painted.
    ps->pos = end;
    return GPI_OK;
}

BOOL APIENTRY GpiSetModelTransformMatrix(HPS hps, LONG lCount, PMATRIXLF m, LONG lOptions) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (lCount < 0 || lCount > 9 || (lCount && !m) || lOptions < TRANSFORM_REPLACE ||
        lOptions > TRANSFORM_PREEMPT)
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid transform", FALSE);
    double e[6] = {1, 0, 0, 1, 0, 0};
    if (lCount) {
        const LONG *v = reinterpret_cast<const LONG *>(m);
        // Elements in order M11, M12, M13, M21, M22, M23, M31, M32, M33.
        if (lCount > 0) e[0] = v[0] / 65536.0;
        // Elements beyond lCount keep their identity values, so a count of 0 stands for the
        // identity. The third column is skipped. M31 and M32 are whole numbers, not 16.16
        // fractions like the scales.
        if (lCount > 1) e[1] = v[1] / 65536.0;
        if (lCount > 3) e[2] = v[3] / 65536.0;
        if (lCount > 4) e[3] = v[4] / 65536.0;
        if (lCount > 6) e[4] = v[6];
        if (lCount > 7) e[5] = v[7];
    }
    double r[6];
    const double *a = ps->m;
    if (lOptions == TRANSFORM_REPLACE) {
        std::copy(e, e + 6, r);
    } else {
        // ADD applies the new matrix after the old one, PREEMPT before it.
        const double *p = lOptions == TRANSFORM_ADD ? a : e, *q = lOptions == TRANSFORM_ADD ? e : a;
        // Points are multiplied from the left, so p acts first and q second, and p's translation
        // passes through q. With an old shift of 10 and a new scale of 2, ADD gives a shift of 20
        // and PREEMPT leaves it at 10.
        r[0] = p[0] * q[0] + p[1] * q[2];
        r[1] = p[0] * q[1] + p[1] * q[3];
        r[2] = p[2] * q[0] + p[3] * q[2];
        r[3] = p[2] * q[1] + p[3] * q[3];
        r[4] = p[4] * q[0] + p[5] * q[2] + q[4];
        r[5] = p[4] * q[1] + p[5] * q[3] + q[5];
    }
    // The product is built in r because one operand is ps->m itself, which must stay intact until
    // the last element is done. The current position stays at its place on the device.
    std::copy(r, r + 6, ps->m);
    return TRUE;
}

} // extern "C"
