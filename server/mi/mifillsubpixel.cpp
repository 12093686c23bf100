// Convex polygons with double-precision vertices: a left and a right boundary walked from
// the top vertex with a per-row x increment, one span per row.

#include <cmath>

#include "mi.h"
#include "mipoly.h"
#include "os.h"

namespace {

constexpr double kNear = 0.000001;
// Vertices further out than this are refused: no drawable reaches them, and every
// rounded value stays well inside an int.
constexpr double kLimit = 1048576.0;

inline bool nearly(double a, double b) {
    return std::fabs(a - b) <= kNear;
}

// Smallest integer not less than v; v is finite and within kLimit.
inline int ceilOf(double v) {
    int t = static_cast<int>(v);
    return (v == t || v < 0) ? t : t + 1;
}

// Boundary x values are kept within reach of an int before they are rounded.
inline double bounded(double v) {
    if (!(v >= -4 * kLimit)) return -4 * kLimit;
    if (!(v <= 4 * kLimit)) return 4 * kLimit;
    return v;
}

inline bool usable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kLimit;
}

} // namespace

int miSubpixelPolyYExtent(SubpixelPointRec *pts, int count, double yFtrans, int *ymin, int *ymax) {
    double lo, hi;
    int imin = miYExtent(pts, count, &lo, &hi);
    *ymin = ceilOf(lo + yFtrans);
    *ymax = ceilOf(hi + yFtrans - 1.0);
    return imin;
}

void miFillSubpixelPoly(DrawablePtr drawable, GCPtr gc, int count, SubpixelPointRec *pts,
                        int xTrans, int yTrans, double xFtrans, double yFtrans) {
    if (count < 3 || !pts) return;
    int64_t xT = xTrans, yT = yTrans;
    if (gc->translate) {
        xT += drawable->x;
        yT += drawable->y;
    }
    // Refuse values that cannot be rounded to an int: NaN, infinities, huge offsets.
    if (!usable(xFtrans) || !usable(yFtrans)) return;
    for (int i = 0; i < count; i++)
        if (!usable(pts[i].x) || !usable(pts[i].y) || !usable(pts[i].x + xFtrans) ||
            !usable(pts[i].y + yFtrans))
            return;

    int ymin, ymax;
    const int imin = miSubpixelPolyYExtent(pts, count, yFtrans, &ymin, &ymax);
    int64_t h = static_cast<int64_t>(ymax) - ymin + 1;
    if (h <= 0) return;
    // Rows a span point can hold are at most 65536.
    if (h > 65536) h = 65536;

    auto *points = static_cast<SpanPoint *>(xalloc(static_cast<size_t>(h) * sizeof(SpanPoint)));
    auto *widths = static_cast<int *>(xalloc(static_cast<size_t>(h) * sizeof(int)));
    auto *used = static_cast<int *>(xalloc(static_cast<size_t>(count) * sizeof(int)));
    if (!points || !widths || !used) {
        xrelease(points);
        xrelease(widths);
        xrelease(used);
        return;
    }
    for (int i = 0; i < count; i++) used[i] = 0;

    int left = imin, right = imin, nextleft = imin, nextright = imin;
    used[imin] = -1; // the top vertex may start both boundaries
    double xl = 0, xr = 0, ml = 0, mr = 0;
    int y = ceilOf(pts[imin].y + yFtrans);
    int n = 0;
    // Rounds that draw nothing only move the boundaries on; far more of them than there
    // are vertices means the walk is going round in circles.
    int idle = 0;
    // Moves a boundary on to the edge that starts at vertex `next` and ends at the vertex
    // after it in the boundary's direction; a horizontal edge keeps the old slope and x.
    auto nextEdge = [&](int &cur, int &next, int after, double &m, double &x) {
        used[next]++;
        cur = next;
        next = after;
        double dy = pts[next].y - pts[cur].y;
        if (dy != 0.0) {
            m = (pts[next].x - pts[cur].x) / dy;
            double off = y - (pts[cur].y + yFtrans);
            x = pts[cur].x + xFtrans + m * (off > 0 ? off : 0);
        }
    };
    while (y <= ymax) {
        if ((y > pts[nextleft].y + yFtrans || nearly(y, pts[nextleft].y + yFtrans)) &&
            used[nextleft] != 1)
            nextEdge(left, nextleft, nextleft + 1 == count ? 0 : nextleft + 1, ml, xl);
        if (y > pts[nextright].y + yFtrans ||
            (nearly(y, pts[nextright].y + yFtrans) && used[nextright] != 1))
            nextEdge(right, nextright, nextright == 0 ? count - 1 : nextright - 1, mr, xr);
        double lower = pts[nextleft].y < pts[nextright].y ? pts[nextleft].y : pts[nextright].y;
        double i = lower + yFtrans - y;
        if (i < kNear) {
            if (used[nextleft] && used[nextright]) break;
            if (++idle > 4 * count + 4) break;
            continue;
        }
        idle = 0;
        int64_t j = static_cast<int64_t>(i);
        if (j < 1) j = 1;
        for (; j > 0 && y <= ymax; j--) {
            int cl = ceilOf(bounded(xl)), cr = ceilOf(bounded(xr));
            int64_t x = xl < xr ? cl : cr;
            int64_t w = xl < xr ? static_cast<int64_t>(cr) - cl : static_cast<int64_t>(cl) - cr;
            int64_t x1 = x + xT, x2 = x1 + w, yy = y + yT;
            // Only what a span point can hold is kept.
            if (x1 < -32768) x1 = -32768;
            if (x2 > 32768) x2 = 32768;
            if (yy >= -32768 && yy <= 32767 && x1 < x2 && n < h) {
                points[n].x = static_cast<int16_t>(x1);
                points[n].y = static_cast<int16_t>(yy);
                widths[n] = static_cast<int>(x2 - x1);
                n++;
            }
            y++;
            xl += ml;
            xr += mr;
        }
    }
    gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
    xrelease(points);
    xrelease(widths);
    xrelease(used);
}
