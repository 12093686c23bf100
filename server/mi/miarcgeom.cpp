// Wide arc geometry and the quadrant sweep: where each scan line enters and leaves the
// thick curve bounded by the ellipse's offset curves and the end faces, mirrored from one
// quadrant into the others and handed to the span accumulator.
#include <cmath>

#include "miarc.h"
#include "os.h"

namespace {

// Set when a square root was asked of a clearly negative or undefined value, or a value
// came out unusable: the scan line being computed is then skipped.
bool geometryFault = false;

// A double, so that i / kGrid divides without truncating; sample i of an edge cache stands for the
// height i / 512 of the semi-axis h.
constexpr double kGrid = miArcCacheSamples;
// Applies separately to the bisection and the secant loop of miSolveEllipseY. Running out in the
// first means no answer, in the second the estimate reached so far is used.
constexpr int kMaxIterations = 64;

inline bool signPositive(double v) {
    return v > 0;
}

} // namespace

// Values down to -1e-7 count as rounding noise and give a plain zero. NaN fails both comparisons
// and so takes the fault branch. The flag stays set until arcScanLine clears it for its next row.
double miGuardedSqrt(double x) {
    if (x >= 0) return std::sqrt(x);
    if (x > -1e-7) return 0;
    // A negative argument comes from rounding at the very ends of tiny arcs; it is no
    // reason to stop the server. The scan line that asked is left out.
    geometryFault = true;
    return 0;
}

double miCubeRoot(double x) {
    return std::pow(x, 1.0 / 3.0);
}

namespace {

// Length of the ellipse's normal vector (x * h2, y * w2) at the point (x, y). The four functions
// below divide by it to move a point half a line width along the unit normal.
inline double offsetS(double x, double y, const ArcAccelRec *acc) {
    double s = miGuardedSqrt(x * x * acc->h4 + y * y * acc->w4);
    // Written as a negation so that NaN is caught along with zero. The 1 only keeps the callers'
    // division defined; the fault flag makes the row being scanned drop out.
    if (!(s > 0)) {
        geometryFault = true;
        return 1;
    }
    return s;
}

// The x of the ellipse at height y, in the right half only. A height beyond h makes the root's
// argument negative, which raises the geometry fault.
inline double ellipseX(double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return def->w * miGuardedSqrt((acc->h2 - y * y) / acc->h2);
}

} // namespace

// Steps l / 2 outward along the normal. For w = h = 10, l = 4 and the point (10, 0), the normal's
// length is 1000, so x becomes 10 + 10 * 100 * 4 / 2000 = 12.
double miOuterXFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return x + (x * acc->h2 * def->l) / (2 * offsetS(x, y, acc));
}
double miOuterYFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return y + (y * acc->w2 * def->l) / (2 * offsetS(x, y, acc));
}
// The same step taken inward. The result turns negative once h2 * l exceeds twice the normal's
// length, so a thick line's inner edge can cross over to the other side of the axis.
double miInnerXFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return x - (x * acc->h2 * def->l) / (2 * offsetS(x, y, acc));
}
double miInnerYFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return y - (y * acc->w2 * def->l) / (2 * offsetS(x, y, acc));
}
double miOuterXFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return miOuterXFromPoint(ellipseX(y, def, acc), y, def, acc);
}
double miInnerXFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return miInnerXFromPoint(ellipseX(y, def, acc), y, def, acc);
}
double miOuterYFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return miOuterYFromPoint(ellipseX(y, def, acc), y, def, acc);
}
double miInnerYFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc) {
    return miInnerYFromPoint(ellipseX(y, def, acc), y, def, acc);
}

// Stores the face as x = m * y + b, since the sweep asks for x by row. A horizontal face has no
// such form and is marked invalid, leaving m and b unset, so test valid before calling
// miFaceLineX.
void miFaceLineSet(double x1, double y1, double x2, double y2, FaceLineRec *line) {
    if (y1 != y2) {
        line->m = (x1 - x2) / (y1 - y2);
        line->b = x1 - y1 * line->m;
        line->valid = std::isfinite(line->m) && std::isfinite(line->b);
    } else {
        line->valid = 0;
    }
}

// Finds the ellipse height at which the inner edge's own height stops growing and turns back, by
// setting its derivative to zero. Beyond that point one row can meet the inner edge twice. With w
// = 20, h = 10, l = 20 the result is about 4.42; zero is left when there is no such turn.
void miArcTailY(const ArcDefRec *def, ArcAccelRec *acc) {
    acc->tail_y = 0;
    const double w = def->w, h = def->h;
    // A circle has no single turning height, and h2mw2, the divisor below, would be zero.
    if (w == h) return;
    double t = def->l * w;
    if (w > h) {
        if (t < 2 * acc->h2) return;
    } else {
        if (t > 2 * acc->h2) return;
    }
    // The constants are the cube roots of 4 and 2, left over from solving for the turning height.
    // A negative t means the turn lies outside the curve.
    t = h * t;
    t = (1.5874010519681994 * acc->h2 - miCubeRoot(t * t)) / acc->h2mw2;
    if (t > 0) acc->tail_y = h / 1.2599210498948732 * std::sqrt(t);
    if (!std::isfinite(acc->tail_y)) acc->tail_y = 0;
}

// Runs once per piece, before its sweeps. The cached edge heights depend on w, h and l but not on
// the angles, so all sweeps of the piece share them. The powers must be set before miArcTailY
// reads them.
void miArcAccelSetup(const ArcDefRec *def, ArcAccelRec *acc) {
    acc->h2 = def->h * def->h;
    acc->w2 = def->w * def->w;
    acc->h4 = acc->h2 * acc->h2;
    acc->w4 = acc->w2 * acc->w2;
    acc->h2mw2 = acc->h2 - acc->w2;
    miArcTailY(def, acc);
    for (int i = 0; i <= miArcCacheSamples; i++) acc->innerFilled[i] = acc->outerFilled[i] = 0;
    acc->left.valid = acc->right.valid = 0;
}

namespace {

// Exact at 0 and 90 degrees: the library cosine of a rounded right angle is a tiny non-zero
// number, which would push end points off the axes.
void sinCosDeg(double a, double *s, double *c) {
    if (a == 0) {
        *s = 0;
        *c = 1;
    } else if (a == 90) {
        *s = 1;
        *c = 0;
    } else {
        *s = std::sin(a * M_PI / 180.0);
        *c = std::cos(a * M_PI / 180.0);
    }
}

} // namespace

// Derives the heights spanned by one sweep's ellipse, edges and end faces, with y growing upward
// from the centre. The right face is the one at a0 and the left face the one at a1; their corners
// are stored in quadrant-local form and mirrored later by miSweepWideArc.
void miArcBoundsSetup(const ArcDefRec *def, ArcBoundRec *bound, ArcAccelRec *acc, ArcFaceRec *right,
                      ArcFaceRec *left) {
    double s0, c0, s1, c1;
    sinCosDeg(def->a0, &s0, &c0);
    sinCosDeg(def->a1, &s1, &c1);
    bound->ellipse.min = s0 * def->h;
    bound->ellipse.max = s1 * def->h;
    // On a circle at 45 degrees x equals y, so y is reused; separate sine and cosine calls could
    // differ in their last bit.
    double ex0 = (def->a0 == 45 && def->w == def->h) ? bound->ellipse.min : c0 * def->w;
    double ex1 = (def->a1 == 45 && def->w == def->h) ? bound->ellipse.max : c1 * def->w;
    bound->outer.min = miOuterYFromPoint(ex0, bound->ellipse.min, def, acc);
    bound->outer.max = miOuterYFromPoint(ex1, bound->ellipse.max, def, acc);
    bound->inner.min = miInnerYFromPoint(ex0, bound->ellipse.min, def, acc);
    bound->inner.max = miInnerYFromPoint(ex1, bound->ellipse.max, def, acc);
    double ox0 = miOuterXFromPoint(ex0, bound->ellipse.min, def, acc);
    double ox1 = miOuterXFromPoint(ex1, bound->ellipse.max, def, acc);
    double ix0 = miInnerXFromPoint(ex0, bound->ellipse.min, def, acc);
    double ix1 = miInnerXFromPoint(ex1, bound->ellipse.max, def, acc);
    if (right) {
        right->clock = {ix0, bound->inner.min};
        right->center = {ex0, bound->ellipse.min};
        right->counter = {ox0, bound->outer.min};
    }
    if (left) {
        left->clock = {ox1, bound->outer.max};
        left->center = {ex1, bound->ellipse.max};
        left->counter = {ix1, bound->inner.max};
    }
    // The face ranges and lines need the inner ends still paired with their angles, so they are
    // taken before the swap below.
    bound->left = {bound->inner.max, bound->outer.max};
    bound->right = {bound->inner.min, bound->outer.min};
    miFaceLineSet(ix0, bound->inner.min, ox0, bound->outer.min, &acc->right);
    miFaceLineSet(ix1, bound->inner.max, ox1, bound->outer.max, &acc->left);
    // A line thicker than the curve allows makes the inner edge descend as the angle grows. For w
    // = h = 5, l = 20 over 0 to 90 degrees the inner ends are 0 and -5, and are swapped to -5 and
    // 0.
    if (bound->inner.min > bound->inner.max) {
        double t = bound->inner.min;
        bound->inner.min = bound->inner.max;
        bound->inner.max = t;
    }
    // The inner edge may reach its extreme between the two ends. The turning height, cut to this
    // sweep's part of the ellipse, widens the inner range to include it; otherwise rows near the
    // turn would be treated as lying outside the edge.
    double t = acc->tail_y;
    if (t < bound->ellipse.min) t = bound->ellipse.min;
    if (t > bound->ellipse.max) t = bound->ellipse.max;
    double it = miInnerYFromEllipseY(t, def, acc);
    if (it < bound->inner.min) bound->inner.min = it;
    if (it > bound->inner.max) bound->inner.max = it;
}

namespace {

// One edge of the line as a function from ellipse height to edge height, the function
// miSolveEllipseY inverts.
struct Edge {
    const ArcDefRec *def;
    ArcAccelRec *acc;
    bool outer;
    double f(double y) const {
        return outer ? miOuterYFromEllipseY(y, def, acc) : miInnerYFromEllipseY(y, def, acc);
    }
    // Evaluates a grid height at most once per piece; inner and outer values have separate caches.
    // The index is clamped to the array.
    double sample(int i) const {
        if (i < 0) i = 0;
        if (i > miArcCacheSamples) i = miArcCacheSamples;
        double *cache = outer ? acc->outerCache : acc->innerCache;
        unsigned char *filled = outer ? acc->outerFilled : acc->innerFilled;
        if (!filled[i]) {
            cache[i] = f(i / kGrid * def->h);
            filled[i] = 1;
        }
        return cache[i];
    }
};

// Truncates to the grid point at or below y, clamped to the ends. The negated test sends NaN to
// index 0 before the conversion to int.
inline int gridIndex(double y, double h) {
    double v = y / h * kGrid;
    if (!(v >= 0)) return 0;
    if (v > kGrid) return miArcCacheSamples;
    return int(v);
}

} // namespace

// Finds the ellipse height between y0 and y1 whose edge point lies at height target. It first
// brackets a change of sign using cached samples, then bisects, then finishes with secant steps.
// It returns -1 when no crossing is bracketed; sweeps ask for heights of zero or more, so that
// value cannot be mistaken for an answer.
double miSolveEllipseY(double target, const ArcDefRec *def, ArcAccelRec *acc, Bool outer, double y0,
                       double y1) {
    if (!std::isfinite(target) || !std::isfinite(y0) || !std::isfinite(y1) || !(def->h > 0))
        return -1;
    Edge e{def, acc, outer != 0};
    if (y0 > y1) {
        double t = y0;
        y0 = y1;
        y1 = t;
    }
    const double h = def->h;
    int i0 = gridIndex(y0, h), i1 = gridIndex(y1, h);
    double ya, yb, va, vb;
    int ia, ib;
    // Both ends share a grid cell, so the samples cannot narrow the search and the ends themselves
    // must bracket the crossing.
    if (i0 == i1) {
        double d0 = e.f(y0) - target;
        if (d0 == 0) return y0;
        double d1 = e.f(y1) - target;
        if (d1 == 0) return y1;
        if (signPositive(d0) == signPositive(d1)) return -1;
        ya = y0;
        va = d0;
        yb = y1;
        vb = d1;
        ia = ib = i0;
    } else {
        // Rounds the lower index up so that the samples lie inside the range. With h = 512 and a
        // range of 10.4 to 20.6, the stretches tried are 11 to 20, then 10.4 to 11, then 20 to
        // 20.6.
        i0++;
        double g0 = e.sample(i0) - target;
        if (g0 == 0) return i0 / kGrid * h;
        double g1 = e.sample(i1) - target;
        if (g1 == 0) return i1 / kGrid * h;
        if (signPositive(g0) != signPositive(g1)) {
            ya = i0 / kGrid * h;
            va = g0;
            yb = i1 / kGrid * h;
            vb = g1;
            ia = i0;
            ib = i1;
        } else {
            if (y0 == y1) return -1;
            double d0 = e.f(y0) - target;
            if (signPositive(d0) != signPositive(g0)) {
                ya = y0;
                va = d0;
                yb = i0 / kGrid * h;
                vb = g0;
                ia = ib = i0;
            } else {
                double d1 = e.f(y1) - target;
                if (signPositive(g1) == signPositive(d1)) return -1;
                ya = i1 / kGrid * h;
                va = g1;
                yb = y1;
                vb = d1;
                ia = ib = i1;
            }
        }
    }
    if (!std::isfinite(va) || !std::isfinite(vb)) return -1;
    // Bisection stops once vb is within a 25th of the starting spread, but no tighter than 0.1.
    // Residuals of -3 and 7 give a limit of 0.4.
    double limit = std::fabs(vb - va) / 25.0;
    if (limit < 0.1) limit = 0.1;
    // Bisection down to a bracket the secant steps can finish; both loops are capped.
    for (int it = 0; std::fabs(vb) > limit; it++) {
        if (ya == yb || va == vb || it >= kMaxIterations) return -1;
        double ym, vm;
        int im;
        // While grid points remain between the ends, the midpoint is one of them and its value can
        // come from the cache. After that real midpoints are evaluated, and setting im to ia keeps
        // the search from returning to the grid.
        if (ib - ia > 1) {
            im = (ia + ib) / 2;
            ym = im / kGrid * h;
            vm = e.sample(im) - target;
        } else {
            im = ia;
            ym = (ya + yb) / 2;
            vm = e.f(ym) - target;
        }
        if (!std::isfinite(vm)) return -1;
        // The midpoint replaces the end whose sign it shares, so the crossing stays between ya and
        // yb.
        if (signPositive(vm) != signPositive(va)) {
            yb = ym;
            vb = vm;
            ib = im;
        } else {
            ya = ym;
            va = vm;
            ia = im;
        }
    }
    for (int it = 0; std::fabs(vb) > 1e-7 && it < kMaxIterations; it++) {
        if (vb == va) break;
        double y = yb - vb * (yb - ya) / (vb - va);
        if (!std::isfinite(y)) break;
        // A secant step may overshoot when the two residuals are close; clamping keeps the
        // estimate on the arc.
        if (y < y0) y = y0;
        if (y > y1) y = y1;
        double v = e.f(y) - target;
        if (v == 0) return y;
        if (!std::isfinite(v)) break;
        // Keeps whichever point has the smaller residual and overwrites the other, so the next
        // line is drawn through the better estimates.
        if (std::fabs(vb) < std::fabs(va)) {
            ya = y;
            va = v;
        } else {
            yb = y;
            vb = v;
        }
    }
    return yb;
}

namespace {

// A search that brackets no crossing gives the end of the range whose edge point comes
// nearest the scan line, instead of a height outside the arc.
double solveOrNearest(double target, const ArcDefRec *def, ArcAccelRec *acc, Bool outer, double y0,
                      double y1) {
    double y = miSolveEllipseY(target, def, acc, outer, y0, y1);
    if (y != -1) return y;
    Edge e{def, acc, outer != 0};
    double d0 = std::fabs(e.f(y0) - target), d1 = std::fabs(e.f(y1) - target);
    return d0 <= d1 ? y0 : y1;
}

} // namespace

// On a circle the outer edge is itself a circle of radius w + l / 2, so no search is needed.
// Otherwise the row is turned into an ellipse height first and the x is read from there.
double miOuterXAtScan(double y, const ArcDefRec *def, const ArcBoundRec *bound, ArcAccelRec *acc) {
    if (def->w == def->h) {
        double r = def->w + def->l / 2;
        return miGuardedSqrt(r * r - y * y);
    }
    double ey = y == bound->outer.max
                    ? bound->ellipse.max
                    : solveOrNearest(y, def, acc, TRUE, bound->ellipse.min, bound->ellipse.max);
    return miOuterXFromEllipseY(ey, def, acc);
}

// Gives the two places where the row can meet the inner edge; x1 and x2 are equal when there is
// just one.
void miInnerXAtScan(double y, const ArcDefRec *def, const ArcBoundRec *bound, ArcAccelRec *acc,
                    double *x1, double *x2) {
    if (def->w == def->h) {
        double t = def->w - def->l / 2;
        double x = miGuardedSqrt(t * t - y * y);
        // The half width exceeds the radius here, so the inner edge has passed through the centre
        // and its x is negative.
        if (t < 0) x = -x;
        *x1 = *x2 = x;
        return;
    }
    double ey1, ey2;
    // The turning height splits the inner edge into two stretches that each run one way, so each
    // is searched for one crossing. The order of p and q decides which stretch supplies x1, and it
    // depends on whether the ellipse is wide or tall.
    if (acc->tail_y >= bound->ellipse.min && acc->tail_y <= bound->ellipse.max) {
        double p = bound->ellipse.min, q = bound->ellipse.max;
        if (!(def->w < def->h)) {
            p = bound->ellipse.max;
            q = bound->ellipse.min;
        }
        ey1 = miSolveEllipseY(y, def, acc, FALSE, p, acc->tail_y);
        ey2 = miSolveEllipseY(y, def, acc, FALSE, acc->tail_y, q);
        // A stretch without a crossing borrows the other's. If both fail, the end nearest to the
        // row is used, so the row is still drawn.
        if (ey1 == -1) ey1 = ey2;
        if (ey2 == -1) ey2 = ey1;
        if (ey1 == -1) ey1 = ey2 = solveOrNearest(y, def, acc, FALSE, p, q);
    } else {
        ey1 = ey2 = solveOrNearest(y, def, acc, FALSE, bound->ellipse.min, bound->ellipse.max);
    }
    *x1 = miInnerXFromEllipseY(ey1, def, acc);
    *x2 = ey2 == ey1 ? *x1 : miInnerXFromEllipseY(ey2, def, acc);
    const FaceLineRec *lines[2] = {&acc->left, &acc->right};
    const ArcBoundPair *ranges[2] = {&bound->left, &bound->right};
    // An end face to the left of the inner edge is where the filled part begins on this row, so x1
    // moves back to it. x2 is touched only when x1 moved too.
    for (int i = 0; i < 2; i++) {
        if (lines[i]->valid && y >= ranges[i]->min && y <= ranges[i]->max) {
            double x = miFaceLineX(y, lines[i]);
            if (*x1 > x) {
                if (*x2 > x) *x2 = x;
                *x1 = x;
            }
        }
    }
}

// Height of the ellipse point whose centre of curvature lies at height y, the solution of ey^3 *
// (h2 - w2) = h4 * y. For a circle that divisor is zero and an end of the range is returned
// instead.
double miEndEllipseY(double y, const ArcBoundRec *bound, const ArcAccelRec *acc, Bool left) {
    if (acc->h2mw2 == 0) {
        if ((y > 0 && !left) || (y < 0 && left)) return bound->ellipse.min;
        return bound->ellipse.max;
    }
    double r = acc->h4 * y / acc->h2mw2;
    // The power function gives NaN for a negative base with a fractional exponent, so the sign is
    // handled outside the cube root.
    return r >= 0 ? miCubeRoot(r) : -miCubeRoot(-r);
}

// Bounds a row that an edge curve does not reach. On an ellipse the faces of neighbouring angles
// fold over along the curve of its centres of curvature, which is tried first; then come the end
// face lines, and last the inner edge's x on the axis.
double miEndFaceX(double y, const ArcDefRec *def, const ArcBoundRec *bound, const ArcAccelRec *acc,
                  Bool left) {
    if (def->w != def->h) {
        double ey = miEndEllipseY(y, bound, acc, left);
        if (ey >= bound->ellipse.min && ey <= bound->ellipse.max && ey != 0) {
            const double h2 = acc->h2;
            // With the ey found above, this reduces to 3 * h2 * y * (h2 - ey * ey), so it has the
            // sign of y: the left side uses the folded curve above the centre, the right side
            // below it.
            double e = ey * ey * ey * acc->h2mw2 - (3 * ey * ey - 2 * h2) * (y * h2);
            if ((left && e > 0) || (!left && e < 0))
                return (y * h2 - ey * acc->h2mw2) * miGuardedSqrt(h2 - ey * ey) /
                       (ey * def->h * def->w);
        }
    }
    // The face on the requested side is used only for rows it spans, while the opposite face line
    // is extended to other rows as a fallback.
    if (left) {
        if (acc->left.valid && y >= bound->left.min && y <= bound->left.max)
            return miFaceLineX(y, &acc->left);
        if (acc->right.valid) return miFaceLineX(y, &acc->right);
    } else {
        if (acc->right.valid && y >= bound->right.min && y <= bound->right.max)
            return miFaceLineX(y, &acc->right);
        if (acc->left.valid) return miFaceLineX(y, &acc->left);
    }
    return def->w - def->l / 2;
}

// ---- The sweep ------------------------------------------------------------------------------

namespace {

// The piece being swept: the top left corner of its box and its half sizes. miSweepWideArc sets it
// before any sweep, and quadrantSpan and visibleRange read it, so two pieces cannot be swept at
// once.
struct CurrentArc {
    int x, y;
    double w, h;
} arcNow;

// The row being scanned, as a height above the centre, and the quadrants it is drawn in, bit q
// standing for quadrant q.
struct ScanNow {
    double y;
    int mask;
} scanNow;

// Clip and origin outlast a single arc: they hold for all later sweeps until the setters below
// change them.
bool sweepClipped = false;
int64_t originX = 0, originY = 0;
miArcClip sweepClip{};

// Spans beyond this are far outside any drawable; keeping them there keeps every value
// inside an int.
constexpr double kFar = 1048576.0;

inline bool usable(double v) {
    return std::isfinite(v) && std::fabs(v) < kFar;
}

// Mirrors one quadrant-local span into each quadrant of the mask and adds it to the accumulator or
// removes it. In the left quadrants the ends are negated and change places: with w = 10 and the
// box at 0, the span 3 to 5 covers columns 13 to 15 on the right and 5 to 7 on the left, the last
// column excluded.
void quadrantSpan(double x1, double x2, bool add) {
    if (!usable(x1) || !usable(x2)) return;
    for (int q = 0; q < 4; q++) {
        if (!(scanNow.mask & (1 << q))) continue;
        double yy, xa, xb;
        switch (q) {
            case 0:
                yy = scanNow.y, xa = x1, xb = x2;
                break;
            case 1:
                yy = scanNow.y, xa = -x2, xb = -x1;
                break;
            case 2:
                yy = -scanNow.y, xa = -x2, xb = -x1;
                break;
            default:
                yy = -scanNow.y, xa = x1, xb = x2;
                break;
        }
        // Both ends are rounded up, which makes the span half-open, so two spans meeting at the
        // same x share no pixel. The sums are in 64 bits because the origin and the box position
        // are combined before any clipping.
        int64_t xmin = arcNow.x + miArcCeil(xa + arcNow.w) - originX;
        int64_t xmax = arcNow.x + miArcCeil(xb + arcNow.w) - originX;
        int64_t row = arcNow.y + miArcCeil(arcNow.h - yy) - originY;
        // Clipping comes before the conversions to int. Without a clip, positions beyond half the
        // int range are skipped for the same reason.
        if (sweepClipped) {
            if (row < sweepClip.y1 || row >= sweepClip.y2) continue;
            if (xmin < sweepClip.x1) xmin = sweepClip.x1;
            if (xmax > sweepClip.x2) xmax = sweepClip.x2;
        } else if (row < INT32_MIN / 2 || row > INT32_MAX / 2 || xmin < INT32_MIN / 2 ||
                   xmax > INT32_MAX / 2) {
            continue;
        }
        if (xmin < xmax) {
            if (add)
                miArcSpanAdd(int(row), int(xmin), int(xmax));
            else
                miArcSpanRemove(int(row), int(xmin), int(xmax));
        }
    }
}

// Finds the inner and outer x of one row, taking each from its edge curve when the row is within
// that curve's range and from the end faces otherwise, then emits one or two spans.
void arcScanLine(const ArcDefRec *def, const ArcBoundRec *bound, ArcAccelRec *acc) {
    const double y = scanNow.y;
    geometryFault = false;
    double ix1, ix2, ox1, ox2;
    if (y >= bound->inner.min && y <= bound->inner.max) {
        miInnerXAtScan(y, def, bound, acc, &ix1, &ix2);
    } else {
        ix1 = ix2 = miEndFaceX(y, def, bound, acc, TRUE);
        // The right face can also cross a row beyond the inner edge; the span then starts at the
        // smaller of the two x values.
        if (acc->right.valid && y >= bound->right.min && y <= bound->right.max) {
            ix2 = miFaceLineX(y, &acc->right);
            if (ix2 < ix1) ix1 = ix2;
        }
    }
    if (y >= bound->outer.min && y <= bound->outer.max) {
        ox1 = ox2 = miOuterXAtScan(y, def, bound, acc);
    } else {
        ox1 = ox2 = miEndFaceX(y, def, bound, acc, FALSE);
        if (acc->left.valid && y >= bound->left.min && y <= bound->left.max) {
            ox2 = miFaceLineX(y, &acc->left);
            if (ox2 < ox1) ox2 = ox1;
        }
    }
    if (geometryFault) return;
    // Two separate parts of the line cross this row, with a gap between ox1 and ix2 that must stay
    // unpainted. In any other order they overlap or touch, and one span covers them.
    if (ix1 <= ox1 && ox1 < ix2 && ix2 <= ox2) {
        quadrantSpan(ix1, ox1, true);
        quadrantSpan(ix2, ox2, true);
    } else {
        quadrantSpan(ix1, ox2, true);
    }
}

// The quadrant-local heights whose rows, for the quadrants of mask, can be inside the clip.
void visibleRange(int mask, double *lo, double *hi) {
    *lo = -1e300;
    *hi = 1e300;
    if (!sweepClipped) return;
    double l = 1e300, h = -1e300;
    const double ay = double(arcNow.y - originY), hh = arcNow.h;
    // Inverts the row formula of quadrantSpan, with one row to spare for rounding. For a box at 0
    // with h = 50 and clip rows 0 to 20, only heights 29 to 51 are scanned.
    if (mask & 3) { // row = y0 + ceil(h - y)
        double a = hh + ay - sweepClip.y2 - 1, b = hh + ay - sweepClip.y1 + 1;
        if (a < l) l = a;
        if (b > h) h = b;
    }
    if (mask & 12) { // row = y0 + ceil(h + y)
        double a = sweepClip.y1 - ay - hh - 1, b = sweepClip.y2 - ay - hh + 1;
        if (a < l) l = a;
        if (b > h) h = b;
    }
    *lo = l;
    *hi = h;
}

// Scans one range of angles for all quadrants in the mask. The range is in 1/64 degree inside a
// single quadrant, and the faces are filled in before any row is drawn.
void sweepQuadrants(ArcDefRec *def, ArcAccelRec *acc, int a0, int a1, int mask, ArcFaceRec *right,
                    ArcFaceRec *left) {
    def->a0 = a0 / 64.0;
    def->a1 = a1 / 64.0;
    // Rows must sit a whole number of pixels from the top of the box. With h = 7.5 the heights are
    // 0.5, 1.5 and so on; with a whole h they are integers.
    const double frac = arcNow.h - std::floor(arcNow.h);
    ArcBoundRec bound;
    miArcBoundsSetup(def, &bound, acc, right, left);
    double ymin = bound.inner.min < bound.outer.min ? bound.inner.min : bound.outer.min;
    double ymax = bound.inner.max > bound.outer.max ? bound.inner.max : bound.outer.max;
    if (!usable(ymin) || !usable(ymax)) return;
    double first = double(miArcCeil(ymin - frac)) + frac;
    bool onEdge = first == ymin;
    double last = std::floor(ymax - frac) + frac;
    // Each half (upper quadrants, lower quadrants) is scanned over the rows it can show.
    for (int part = 0; part < 2; part++) {
        int pmask = mask & (part == 0 ? 3 : 12);
        if (!pmask) continue;
        double lo, hi;
        visibleRange(pmask, &lo, &hi);
        double from = first;
        // Skips ahead by whole rows so that the heights keep their fraction.
        if (lo > from) from = first + std::ceil(lo - first);
        double to = last < hi ? last : hi;
        if (to < from) continue;
        for (double y = from; y <= to; y += 1.0) {
            // A row exactly at the lower limit is left to the lower quadrants. At height 0 both
            // halves map to the same row of the drawable.
            if (y == first && onEdge && part == 0) continue;
            scanNow.y = y;
            scanNow.mask = pmask;
            arcScanLine(def, &bound, acc);
        }
    }
    // At 90 degrees with whole sizes, the edges meet the axis exactly on a pixel boundary, where
    // the span rule gives the wrong pixel. The one at the outer top is added and the one at the
    // inner top removed: for h = 10 and l = 4 these are at heights 12 and 8, in the column right
    // of the axis.
    if (a1 == miArcQuadrant && (mask & 1) && arcNow.w == std::floor(arcNow.w) &&
        def->l / 2 == std::floor(def->l / 2)) {
        scanNow.mask = 1;
        scanNow.y = arcNow.h + def->l / 2;
        quadrantSpan(0, 1, true);
        scanNow.y = arcNow.h - def->l / 2;
        quadrantSpan(0, 1, false);
    }
}

} // namespace

void miArcSetSweepClip(const miArcClip &clip) {
    sweepClip = clip;
    sweepClipped = true;
}

void miArcClearSweepClip() {
    sweepClipped = false;
}

void miArcSetOrigin(int64_t x, int64_t y) {
    originX = x;
    originY = y;
}
int64_t miArcOriginX() {
    return originX;
}
int64_t miArcOriginY() {
    return originY;
}

// Takes a quadrant-local point to its real quadrant, then negates y because drawables count rows
// downward. The point (3, 4) becomes (3, -4) in quadrant 0 and (-3, 4) in quadrant 2.
void miMirrorFacePoint(int quadrant, SubpixelPointRec *p) {
    switch (quadrant) {
        case 1:
            p->x = -p->x;
            break;
        case 2:
            p->x = -p->x;
            p->y = -p->y;
            break;
        case 3:
            p->y = -p->y;
            break;
        default:
            break;
    }
    p->y = -p->y;
}

// Angles in quadrants 1 and 3 are measured back from the half and full circle, so that every band
// counts up from the horizontal axis. A piece from 1280 to 8000 gives 1280 to 5760 in quadrant 0
// and 3520 to 5760 in quadrant 1, with its end face at the latter's 3520.
int miArcBands(int start, int end, miArcBand *bands, int *rightQuadrant, int *rightAngle,
               int *leftQuadrant, int *leftAngle) {
    *rightQuadrant = *rightAngle = *leftQuadrant = *leftAngle = -1;
    if (end < start) end += miArcFullCircle;
    const int startq = start / miArcQuadrant;
    // Subtracting one assigns an end on a quadrant boundary to the quadrant it closes: 5760 still
    // belongs to quadrant 0.
    int endq = start == end ? startq : (end - 1) / miArcQuadrant;
    int n = 0;
    bool firstBand = true;
    for (int q = startq;;) {
        int q0, q1;
        bool startFace = false, endFace = false;
        int ra = 0, la = 0;
        switch (q) {
            case 0:
                q0 = start > miArcQuadrant ? 0 : start;
                q1 = end >= miArcFullCircle ? miArcQuadrant
                                            : (end < miArcQuadrant ? end : miArcQuadrant);
                startFace = start == q0, ra = q0;
                endFace = end == q1, la = q1;
                break;
            case 1:
                q0 = end >= miArcQuadrant
                         ? miArcHalfCircle - (end < miArcHalfCircle ? end : miArcHalfCircle)
                         : 0;
                q1 = start <= miArcHalfCircle
                         ? miArcHalfCircle - (start > miArcQuadrant ? start : miArcQuadrant)
                         : miArcQuadrant;
                startFace = start + q1 == miArcHalfCircle, ra = q1;
                endFace = end + q0 == miArcHalfCircle, la = q0;
                break;
            case 2:
                q0 = start <= 17280
                         ? (start > miArcHalfCircle ? start : miArcHalfCircle) - miArcHalfCircle
                         : 0;
                q1 = end >= miArcHalfCircle ? (end < 17280 ? end : 17280) - miArcHalfCircle
                                            : miArcQuadrant;
                startFace = start == q0 + miArcHalfCircle, ra = q0;
                endFace = end == q1 + miArcHalfCircle, la = q1;
                break;
            default:
                q0 = end >= 17280
                         ? miArcFullCircle - (end < miArcFullCircle ? end : miArcFullCircle)
                         : 0;
                q1 = miArcFullCircle - (start > 17280 ? start : 17280);
                startFace = start + q1 == miArcFullCircle, ra = q1;
                endFace = end + q0 == miArcFullCircle, la = q0;
                break;
        }
        // The start face belongs to the piece's true start: a band that wrapped round into
        // the start quadrant again does not move it to angle 0.
        if (firstBand && startFace) {
            *rightQuadrant = q;
            *rightAngle = ra;
        }
        if (q == endq && endFace) {
            *leftQuadrant = q;
            *leftAngle = la;
        }
        // Five are enough for a piece of at most one circle: starting inside a quadrant, it can
        // come round to that quadrant again.
        if (n < 5) bands[n++] = {q0, q1, 1 << q};
        firstBand = false;
        if (q == endq) break;
        // Past the last quadrant the angles are turned back by one circle, so the cases above can
        // go on comparing with fixed boundaries.
        if (++q == 4) {
            q = 0;
            start = 0;
            end -= miArcFullCircle;
            endq -= 4;
        }
    }
    return n;
}

// Repeatedly takes the lowest remaining start, joins the quadrants that share it, and stops at the
// nearest end or next start, so mirrored rows are computed once. Bands 1280 to 5760 and 3520 to
// 5760 become 1280 to 3520 for the first quadrant alone and 3520 to 5760 for both. The bands are
// used up in the process.
int miArcSweeps(miArcBand *bands, int nbands, miArcBand *sweeps) {
    int n = 0;
    for (int guard = 0; guard < 20; guard++) {
        int q0 = miArcQuadrant, q1 = 0, mask = 0;
        for (int i = 0; i < nbands; i++)
            if (bands[i].a0 <= q0) {
                q0 = bands[i].a0;
                q1 = bands[i].a1;
                mask = bands[i].mask;
            }
        if (!mask) break;
        int joined = mask;
        for (int i = 0; i < nbands; i++) {
            if (bands[i].mask & mask) continue;
            if (bands[i].a0 == q0) {
                joined |= bands[i].mask;
                if (bands[i].a1 < q1) q1 = bands[i].a1;
            }
        }
        for (int i = 0; i < nbands; i++) {
            if (bands[i].mask & joined) continue;
            if (bands[i].a0 < q1) q1 = bands[i].a0;
        }
        mask = joined;
        sweeps[n++] = {q0, q1, mask};
        for (int i = 0; i < nbands; i++)
            if (bands[i].a0 == q0) {
                bands[i].a0 = q1;
                // A finished band is parked just above a quadrant, where the search for the lowest
                // start passes over it.
                if (bands[i].a0 == bands[i].a1) bands[i].a0 = bands[i].a1 = miArcQuadrant + 1;
            }
    }
    return n;
}

// Draws one piece into the accumulator and returns its end faces relative to the centre, y
// downward. It expects the angles already brought into range, as miDrawOneWideArc does; a line
// width of 0 is drawn as 1.
void miSweepWideArc(int x, int y, int width, int height, int lw, int start, int end,
                    ArcFaceRec *right, ArcFaceRec *left) {
    arcNow = {x, y, width / 2.0, height / 2.0};
    ArcDefRec def;
    def.w = width / 2.0;
    def.h = height / 2.0;
    def.l = lw ? lw : 1.0;
    def.a0 = def.a1 = 0;
    miArcBand bands[5], sweeps[20];
    int rq, ra, lq, la;
    int nbands = miArcBands(start, end, bands, &rq, &ra, &lq, &la);
    int nsweeps = miArcSweeps(bands, nbands, sweeps);
    // The sample caches are large; they live on the heap for the one piece.
    auto *acc = static_cast<ArcAccelRec *>(xalloc(sizeof(ArcAccelRec)));
    // Without memory the piece is not drawn and the caller's faces keep their former contents.
    if (!acc) return;
    miArcAccelSetup(&def, acc);
    bool rightFlip = false, leftFlip = false, copyEnd = false;
    for (int i = 0; i < nsweeps; i++) {
        ArcFaceRec *passRight = nullptr, *passLeft = nullptr;
        const miArcBand &s = sweeps[i];
        // The start face normally lies at the low angle of its sweep. In quadrants 1 and 3, which
        // count backwards, it lies at the high one, so it is computed in the left slot and its
        // corners must be exchanged afterwards.
        if (rq >= 0 && (s.mask & (1 << rq))) {
            if (s.a0 == ra) {
                passRight = right;
            } else if (s.a1 == ra) {
                passLeft = right;
                rightFlip = true;
            }
        }
        if (lq >= 0 && (s.mask & (1 << lq))) {
            if (s.a1 == la) {
                // Both faces fall on the same local angle, as with an arc from 30 to 150 degrees,
                // and one slot can fill just one record. The end face takes it and is copied to
                // the start face later.
                if (passLeft) copyEnd = true;
                passLeft = left;
            } else if (s.a0 == la) {
                if (passRight) copyEnd = true;
                passRight = left;
                leftFlip = true;
            }
        }
        sweepQuadrants(&def, acc, s.a0, s.a1, s.mask, passRight, passLeft);
    }
    xrelease(acc);
    // Must come before the mirroring, while the record is still quadrant-local, because each face
    // is mirrored into its own quadrant.
    if (copyEnd && right && left) *right = *left;
    if (right && rq >= 0) {
        miMirrorFacePoint(rq, &right->clock);
        miMirrorFacePoint(rq, &right->center);
        miMirrorFacePoint(rq, &right->counter);
        // A mirrored sweep direction turns clockwise into counter-clockwise, so the two corners
        // trade places for the caps and joins that use them.
        if (rightFlip) {
            SubpixelPointRec t = right->clock;
            right->clock = right->counter;
            right->counter = t;
        }
    }
    if (left && lq >= 0) {
        miMirrorFacePoint(lq, &left->clock);
        miMirrorFacePoint(lq, &left->center);
        miMirrorFacePoint(lq, &left->counter);
        if (leftFlip) {
            SubpixelPointRec t = left->clock;
            left->clock = left->counter;
            left->counter = t;
        }
    }
}
