// Joins and caps of wide arc pieces as small subpixel polygons, the degree trigonometry the
// arc code shares, and elliptical arcs as polylines for round joins and caps.
#include <cmath>

#include "miarc.h"
#include "os.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The quadrant of a whole multiple of 90 degrees, or -1.
int quadrantOf(double a) {
    // The test is written negated so that NaN fails it too, and the bound keeps the quotient
    // within int range for the cast below.
    if (!(std::fabs(a) < 1e9)) return -1;
    double r = a / 90.0;
    int n = int(r);
    if (double(n) != r) return -1;
    // C++ remainders follow the sign of the dividend, so negative multiples are counted back from
    // 4: -90 gives n = -1 and 4 - 1 = 3, the quadrant of 270.
    return n >= 0 ? n % 4 : 4 - ((-n) % 4);
}

} // namespace

// Quarter turns are answered from the table because the rounded kPi would leave a tiny residue
// instead of zero at 90 degrees, and axis-aligned edges would drift off their coordinates.
double miCosDeg(double a) {
    switch (quadrantOf(a)) {
        case 0:
            return 1.0;
        case 1:
            return 0.0;
        case 2:
            return -1.0;
        case 3:
            return 0.0;
        default:
            return std::cos(a * kPi / 180.0);
    }
}

double miSinDeg(double a) {
    switch (quadrantOf(a)) {
        case 0:
            return 0.0;
        case 1:
            return 1.0;
        case 2:
            return 0.0;
        case 3:
            return -1.0;
        default:
            return std::sin(a * kPi / 180.0);
    }
}

// Arguments beyond -1 and 1 give NaN, so miArcPolyline raises its radius to at least 1 before
// passing the reciprocal.
double miAsinDeg(double v) {
    if (v == 0) return 0;
    if (v == 1) return 90;
    if (v == -1) return -90;
    return std::asin(v) * (180.0 / kPi);
}

// Results do not share one range: exact diagonals below the axis give 225 or 315, while other
// negative dy give negative angles. Callers that subtract two results have to fold the difference.
// A zero vector gives 0.
double miAtan2Deg(double dy, double dx) {
    if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * (180.0 / kPi);
}

// Signed turn about c from p1 to p2, counterclockwise positive on screen; y is negated because it
// grows downwards. With c at (0, 0), p1 at (1, 0) and p2 at (0, -1) the angles are 0 and 90, so
// the turn is 90.
double miTurnAngle(SubpixelPointRec c, SubpixelPointRec p1, SubpixelPointRec p2) {
    double a1 = miAtan2Deg(-(p1.y - c.y), p1.x - c.x);
    double a2 = miAtan2Deg(-(p2.y - c.y), p2.x - c.x);
    double a = a2 - a1;
    // An exact half turn comes out as +180, not -180, which miWideArcJoin relies on when it tests
    // for 0 to 180.
    if (a <= -180.0)
        a += 360.0;
    else if (a > 180.0)
        a -= 360.0;
    return a;
}

// Rewrites the face for an origin moved by (dx + fdx, dy + fdy): the coordinates drop by what the
// origin gains, so the face stays in place on the drawable.
void miShiftFace(ArcFaceRec *face, int dx, int dy, double fdx, double fdy) {
    double sx = dx + fdx, sy = dy + fdy;
    face->clock.x -= sx;
    face->clock.y -= sy;
    face->center.x -= sx;
    face->center.y -= sy;
    face->counter.x -= sx;
    face->counter.y -= sy;
}

// Appends the arc's points to *points from index base on and returns how many, or 0 when nothing
// was added. The array may move, and the caller releases it in either case.
int miArcPolyline(const miSubpixelArc *arc, int base, SubpixelPointRec **points) {
    double st = -arc->angle1, et = -arc->angle2;
    if (!std::isfinite(st) || !std::isfinite(et)) return 0;
    double dt = (arc->width > arc->height ? arc->width : arc->height) / 2.0;
    if (!(dt > 0)) return 0;
    // A radius below 1 would put 1 / dt above 1, where the arcsine is NaN.
    if (dt < 1) dt = 1;
    // The step is the angle whose sine spans one pixel at the larger radius. For radius 10 it is
    // about 5.74 degrees, so a 180 degree sweep takes 31 + 1 = 32 steps, later evened out to 5.625
    // degrees each.
    dt = miAsinDeg(1 / dt);
    double steps = std::fabs(std::trunc(et / dt)) + 1;
    // Very wide lines would make a point per pixel of a huge circle; a few thousand points
    // already keep the polygon within a hundredth of a pixel of it.
    if (!(steps < miArcPolylineMax - 1)) steps = miArcPolylineMax - 1;
    int count = int(steps);
    dt = et / count;
    // One more point than steps, hence at least two, so p[0] and p[1] below always exist.
    count++;
    // Factor of the recurrence cos(t + 2d) = 2 cos(d) cos(t + d) - cos(t), which holds for sines
    // as well. Each further point then needs no trigonometry, and scaling by rx and ry leaves it
    // valid for ellipses.
    double cdt = 2 * miCosDeg(dt);
    auto *grown = static_cast<SubpixelPointRec *>(
        xrealloc(*points, size_t(base + count) * sizeof(SubpixelPointRec)));
    if (!grown) return 0;
    *points = grown;
    SubpixelPointRec *p = grown + base;
    double rx = arc->width / 2, ry = arc->height / 2;
    double x0 = rx * miCosDeg(st), y0 = ry * miSinDeg(st);
    double x1 = rx * miCosDeg(st + dt), y1 = ry * miSinDeg(st + dt);
    double cx = arc->x + rx, cy = arc->y + ry;
    p[0] = {cx + x0, cy + y0};
    p[1] = {cx + x1, cy + y1};
    for (int i = 2; i < count; i++) {
        double x2 = cdt * x1 - x0, y2 = cdt * y1 - y0;
        p[i] = {cx + x2, cy + y2};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    // The last point is computed directly, so the rounding error gathered by the recurrence cannot
    // open a gap where the arc meets its neighbour.
    p[count - 1] = {cx + rx * miCosDeg(st + et), cy + ry * miSinDeg(st + et)};
    return count;
}

namespace {

// The polygon fill hands its spans straight to FillSpans; they are cut to the drawable on
// the way, through a copy of the GC's operations for the one call.
GCOpsTable *clipOpsOf = nullptr;
// This table, clipOpsOf and polyClip describe a single fill at a time; fillPolygon sets all three
// before it starts the polygon fill.
GCOpsTable clipOps;
miArcClip polyClip;

// Compacts the surviving spans in place, so the caller's arrays are changed. m never passes i, so
// no unread span is overwritten, and the order is kept, which leaves sorted true. With a clip from
// 0 to 100, a span at -5 of width 20 becomes one at 0 of width 15.
void clippedFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        int64_t x1 = points[i].x, x2 = x1 + widths[i], y = points[i].y;
        if (y < polyClip.y1 || y >= polyClip.y2) continue;
        if (x1 < polyClip.x1) x1 = polyClip.x1;
        if (x2 > polyClip.x2) x2 = polyClip.x2;
        if (x1 >= x2) continue;
        points[m].x = int16_t(x1);
        points[m].y = int16_t(y);
        widths[m] = int(x2 - x1);
        m++;
    }
    // Goes through the saved table, since gc->ops points at the copy during the fill and would
    // lead back here.
    if (m) clipOpsOf->FillSpans(drawable, gc, m, points, widths, sorted);
}

// Fills a join or cap polygon unless it lies wholly outside the drawable.
void fillPolygon(DrawablePtr drawable, GCPtr gc, int n, SubpixelPointRec *pts, int xo, int yo,
                 double fx, double fy) {
    if (n < 3) return;
    double xmin = pts[0].x, xmax = pts[0].x, ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return;
        if (pts[i].x < xmin) xmin = pts[i].x;
        if (pts[i].x > xmax) xmax = pts[i].x;
        if (pts[i].y < ymin) ymin = pts[i].y;
        if (pts[i].y > ymax) ymax = pts[i].y;
    }
    // On the bitmap road the polygon moves into the scratch pixmap.
    const int64_t xi = xo - miArcOriginX(), yi = yo - miArcOriginY();
    // The origin is bounded in 64 bits before it is narrowed to int.
    if (xi < -(int64_t(1) << 20) || xi > (int64_t(1) << 20) || yi < -(int64_t(1) << 20) ||
        yi > (int64_t(1) << 20))
        return;
    xo = int(xi);
    yo = int(yi);
    // ox and oy serve the visibility test only; the fill gets xo and yo without the drawable's
    // position.
    double ox = xo + fx, oy = yo + fy;
    if (gc->translate) {
        ox += drawable->x;
        oy += drawable->y;
    }
    const miArcClip clip = miArcClipFor(drawable, gc, true);
    // One pixel of slack on each side keeps polygons that only touch the edge after rounding.
    if (xmax + ox < clip.x1 - 1 || xmin + ox > clip.x2 + 1 || ymax + oy < clip.y1 - 1 ||
        ymin + oy > clip.y2 + 1)
        return;
    GCOpsTable *ops = gc->ops;
    clipOpsOf = ops;
    clipOps = *ops;
    clipOps.FillSpans = clippedFillSpans;
    polyClip = clip;
    gc->ops = &clipOps;
    miFillSubpixelPoly(drawable, gc, n, pts, xo, yo, fx, fy);
    // The GC must get its own table back before returning, or later drawing would keep using this
    // clip.
    gc->ops = ops;
}

// Whether a disc of radius r around (cx, cy), placed like a polygon at (xo, yo) + (fx, fy),
// can reach the drawable: round joins and caps far outside it are not worth their points.
bool discVisible(DrawablePtr drawable, GCPtr gc, double cx, double cy, double r, int64_t xo,
                 int64_t yo, double fx, double fy) {
    double ox = double(xo - miArcOriginX()) + fx, oy = double(yo - miArcOriginY()) + fy;
    if (gc->translate) {
        ox += drawable->x;
        oy += drawable->y;
    }
    cx += ox;
    cy += oy;
    if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
    const miArcClip clip = miArcClipFor(drawable, gc, true);
    // Compares the disc's bounding square, so a disc just off a corner may still pass; its spans
    // are cut later anyway.
    return cx + r >= clip.x1 - 1 && cx - r <= clip.x2 + 1 && cy + r >= clip.y1 - 1 &&
           cy - r <= clip.y2 + 1;
}

} // namespace

// Fills the wedge between two arc ends. The faces come with different origins, so both are first
// moved to a common one halfway between.
void miWideArcJoin(DrawablePtr drawable, GCPtr gc, ArcFaceRec *face0, ArcFaceRec *face1, int x0,
                   int y0, double fx0, double fy0, int x1, int y1, double fx1, double fy1) {
    // Integer halving may round, but the shifts below use the same x and y, so nothing moves: with
    // x0 = 3 and x1 = 4, x is 3 and R's coordinates grow by 1.
    int x = (x0 + x1) / 2, y = (y0 + y1) / 2;
    double fx = (fx0 + fx1) / 2, fy = (fy0 + fy1) / 2;
    ArcFaceRec R = *face1, L = *face0;
    miShiftFace(&R, x - x1, y - y1, fx - fx1, fy - fy1);
    miShiftFace(&L, x - x0, y - y0, fx - fx0, fy - fy0);
    // The facing corners already coincide, so there is no wedge to fill.
    if (R.clock.x == L.counter.x && R.clock.y == L.counter.y) return;
    SubpixelPointRec middle = R.center, corner, other;
    // The open side is the one whose corners turn counterclockwise by 0 to 180 degrees about the
    // middle; otherwise the opposite pair is taken and the turn measured again.
    double a = miTurnAngle(middle, R.clock, L.counter);
    if (a >= 0 && a <= 180) {
        corner = R.clock;
        other = L.counter;
    } else {
        a = miTurnAngle(middle, L.clock, R.counter);
        corner = L.clock;
        other = R.counter;
    }
    if (!std::isfinite(a)) return;
    switch (gc->joinStyle) {
        case miJoinRound: {
            double w = gc->lineWidth ? gc->lineWidth : 1;
            if (!discVisible(drawable, gc, middle.x, middle.y, w / 2 + 1, x, y, fx, fy)) return;
            // The rim starts at corner and sweeps by a to other. With middle (0, 0), corner (2,
            // 0), other (0, -2) and w = 4, angle1 is 0 and a is 90, ending at (0, -2).
            miSubpixelArc arc = {middle.x - w / 2,
                                 middle.y - w / 2,
                                 w,
                                 w,
                                 -miAtan2Deg(corner.y - middle.y, corner.x - middle.x),
                                 a};
            auto *pts = static_cast<SubpixelPointRec *>(xalloc(3 * sizeof(SubpixelPointRec)));
            if (!pts) return;
            pts[0] = other;
            pts[1] = middle;
            pts[2] = corner;
            int n = miArcPolyline(&arc, 3, &pts);
            // The sector: the three points and the rim from the corner round to the other.
            if (n) fillPolygon(drawable, gc, 3 + n, pts, x, y, fx, fy);
            xrelease(pts);
            return;
        }
        case miJoinMiter: {
            // |a|: a turn measured the other way round near -180 degrees is just as sharp.
            if (std::fabs(a) < 169.0) {
                // The tip lies on the line from middle through e, the midpoint of corner and
                // other. ae is the distance from middle to e, and similar right triangles give de
                // = ec2 / ae beyond it. For middle (0, 0), corner (2, 0), other (0, -2): ec2 = 2,
                // ae = de = 1.414, and the tip is (2, -2).
                double dx = corner.x - other.x, dy = corner.y - other.y;
                double bc2 = dx * dx + dy * dy;
                double ec2 = bc2 / 4;
                dx = corner.x - middle.x;
                dy = corner.y - middle.y;
                double ac2 = dx * dx + dy * dy;
                // Rounding can push the difference below zero on nearly opposite corners; ae is
                // then 0 and the division is skipped.
                double ae = ac2 - ec2 > 0 ? std::sqrt(ac2 - ec2) : 0;
                if (ae > 0) {
                    double de = ec2 / ae;
                    SubpixelPointRec e = {(corner.x + other.x) / 2, (corner.y + other.y) / 2};
                    SubpixelPointRec tip = {e.x + de * (e.x - middle.x) / ae,
                                            e.y + de * (e.y - middle.y) / ae};
                    if (std::isfinite(tip.x) && std::isfinite(tip.y)) {
                        SubpixelPointRec poly[5] = {corner, middle, other, tip, corner};
                        fillPolygon(drawable, gc, 5, poly, x, y, fx, fy);
                        return;
                    }
                }
            }
            // Turns too sharp for a miter, and tips that cannot be computed, end as a bevel.
            [[fallthrough]];
        }
        default: {
            SubpixelPointRec poly[4] = {corner, middle, other, corner};
            fillPolygon(drawable, gc, 4, poly, x, y, fx, fy);
            return;
        }
    }
}

void miRoundArcCap(DrawablePtr drawable, GCPtr gc, SubpixelPointRec m, SubpixelPointRec end,
                   SubpixelPointRec corner, SubpixelPointRec other, Bool, int nx, int ny, double fx,
                   double fy) {
    double w = gc->lineWidth ? gc->lineWidth : 1;
    // nx and ny are the negated origin, so they are negated again here and for the fill.
    if (!discVisible(drawable, gc, m.x, m.y, w / 2 + 1, -int64_t(nx), -int64_t(ny), fx, fy)) return;
    miSubpixelArc arc;
    arc.x = m.x - w / 2;
    arc.y = m.y - w / 2;
    arc.width = arc.height = w;
    arc.angle1 = -miAtan2Deg(corner.y - m.y, corner.x - m.x);
    // An end at the centre gives no direction, so a fixed clockwise half turn from corner is used.
    // Otherwise the sweep runs to other: corner (0, -2) and other (0, 2) around (0, 0) give 90 and
    // -180, which becomes 180.
    if (std::fabs(m.x - end.x) <= 1e-6 && std::fabs(m.y - end.y) <= 1e-6) {
        arc.angle2 = -180.0;
    } else {
        arc.angle2 = -miAtan2Deg(other.y - m.y, other.x - m.x) - arc.angle1;
        if (arc.angle2 < 0) arc.angle2 += 360.0;
    }
    SubpixelPointRec *pts = nullptr;
    int n = miArcPolyline(&arc, 0, &pts);
    // The rim alone is the polygon; the straight line between its two ends is the flat side of the
    // cap.
    if (n) fillPolygon(drawable, gc, n, pts, -nx, -ny, fx, fy);
    xrelease(pts);
}

void miWideArcCap(DrawablePtr drawable, GCPtr gc, ArcFaceRec *face, int, int x, int y, double fx,
                  double fy) {
    const SubpixelPointRec m = face->center, c = face->clock, o = face->counter;
    switch (gc->capStyle) {
        case miCapProjecting: {
            // Each corner is pushed out by its offset from the centre turned a quarter, which is
            // half the line width. With m (0, 0), c (0, -2) and o (0, 2), p2 is (-2, -2) and p3 is
            // (-2, 2).
            SubpixelPointRec p2 = {c.x - (m.y - c.y), c.y + (m.x - c.x)};
            SubpixelPointRec p3 = {o.x - (o.y - m.y), o.y + (o.x - m.x)};
            SubpixelPointRec poly[5] = {o, c, p2, p3, o};
            fillPolygon(drawable, gc, 5, poly, x, y, fx, fy);
            return;
        }
        case miCapRound:
            // The end point is placed well away from m so that miRoundArcCap measures the sweep
            // from c to o instead of assuming a half turn.
            miRoundArcCap(drawable, gc, m, {m.x + 100.0, m.y}, c, o, FALSE, -x, -y, fx, fy);
            return;
        // Other cap styles add nothing beyond the face.
        default:
            return;
    }
}
