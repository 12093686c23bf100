// Wide solid lines: segments as convex polygons, miter, bevel and round joins, butt, round
// and projecting caps, and the span collection that paints every pixel once for raster
// operations where painting twice would show.
#include "miwideline.h"

#include <algorithm>
#include <cmath>

#include "miline.h"
#include "os.h"

namespace {

// The drawable's area in the coordinates the spans are given in: nothing outside it can be
// painted, and clipping there keeps every coordinate inside 16 bits and every allocation
// bounded by the drawable's size.
struct Clip {
    int64_t x1, y1, x2, y2; // right and bottom exclusive
};

// Left and top come straight from the drawable. For x = 32000 and width 2000 the right end is held
// at 32768 and not 34000.
Clip clipOf(DrawablePtr drawable) {
    // A window may reach past 32767; a span point cannot.
    return {drawable->x, drawable->y,
            std::min<int64_t>(int64_t(drawable->x) + drawable->width, 32768),
            std::min<int64_t>(int64_t(drawable->y) + drawable->height, 32768)};
}

int64_t ceilToInt(double v) {
    return int64_t(std::ceil(v));
}

// Foreground changes around a piece painted in another pixel.
bool pushPixel(DrawablePtr drawable, GCPtr gc, CARD32 pixel, CARD32 *old) {
    // False means that nothing was changed and the old value was not stored, so popPixel may be
    // called only after true.
    if (pixel == gc->fgPixel) return false;
    *old = gc->fgPixel;
    ChangeGCVal v;
    v.val = pixel;
    ChangeGCValues(gc, miGCForeground, &v, FALSE);
    // The GC is validated after the change so that the next drawing call uses the new pixel.
    ValidateGCForDrawable(drawable, gc);
    return true;
}

void popPixel(DrawablePtr drawable, GCPtr gc, CARD32 old) {
    ChangeGCVal v;
    v.val = old;
    ChangeGCValues(gc, miGCForeground, &v, FALSE);
    ValidateGCForDrawable(drawable, gc);
}

struct Run {
    int y, x, w;
};

// Puts runs in row and x order. The rows a group covers are few next to its spans, so the
// runs are counted out into their rows and only each row is sorted by x: the time grows
// with the spans, where sorting them all would add a factor of their logarithm at every
// fold. Without memory for the rows, or for a few spans over very many rows, a plain sort.
// Returns where the sorted runs are: `runs` itself or a new block for the caller to release.
Run *sortRuns(Run *runs, int64_t n) {
    if (n < 2) return runs;
    int ylo = runs[0].y, yhi = runs[0].y;
    for (int64_t i = 1; i < n; i++) {
        ylo = std::min(ylo, runs[i].y);
        yhi = std::max(yhi, runs[i].y);
    }
    const int64_t rows = int64_t(yhi) - ylo + 1;
    auto byRowThenX = [](const Run &a, const Run &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
    // Counting pays only when the rows are not far more than the runs: 1000 runs may cover up to
    // 6096 rows.
    int64_t *starts = rows <= 2 * n + 4096
                          ? static_cast<int64_t *>(xalloc(size_t(rows + 1) * sizeof(int64_t)))
                          : nullptr;
    Run *out = starts ? static_cast<Run *>(xalloc(size_t(n) * sizeof(Run))) : nullptr;
    if (!out) {
        xrelease(starts);
        std::sort(runs, runs + n, byRowThenX);
        return runs;
    }
    for (int64_t r = 0; r <= rows; r++) starts[r] = 0;
    // Each count goes one slot past its row, so the running sum gives each row's first index. Rows
    // with 2, 0 and 3 runs give 0, 2, 0, 3 and then 0, 2, 2, 5.
    for (int64_t i = 0; i < n; i++) starts[runs[i].y - ylo + 1]++;
    for (int64_t r = 0; r < rows; r++) starts[r + 1] += starts[r];
    for (int64_t i = 0; i < n; i++) out[starts[runs[i].y - ylo]++] = runs[i];
    // Each row's start has moved to the next row's: rows now end at starts[r].
    int64_t begin = 0;
    auto byX = [](const Run &a, const Run &b) { return a.x < b.x; };
    for (int64_t r = 0; r < rows; r++) {
        const int64_t end = starts[r];
        if (end - begin > 1) std::sort(out + begin, out + end, byX);
        begin = end;
    }
    xrelease(starts);
    return out;
}

// Folds every list of a group into one list of disjoint spans in row and x order.
// Returns the number of spans the group then holds, or -1 when memory ran out (the
// group is then unchanged).
int64_t foldGroup(miSpanGroup *group) {
    // All three blocks are obtained before a list is touched, which is what keeps the group whole
    // when memory runs out. Merging never adds spans, so the total is room enough.
    int64_t total = 0;
    for (int i = 0; i < group->count; i++) total += group->lists[i].count;
    if (group->count == 0) return 0;
    Run *runs = static_cast<Run *>(xalloc(size_t(total) * sizeof(Run)));
    SpanPoint *points = static_cast<SpanPoint *>(xalloc(size_t(total) * sizeof(SpanPoint)));
    int *widths = static_cast<int *>(xalloc(size_t(total) * sizeof(int)));
    if (!runs || !points || !widths) {
        xrelease(runs);
        xrelease(points);
        xrelease(widths);
        return -1;
    }
    int64_t n = 0;
    for (int i = 0; i < group->count; i++) {
        miSpanList &l = group->lists[i];
        // Spans without width are dropped here. The lists' own blocks are released once their runs
        // are copied.
        for (int j = 0; j < l.count; j++)
            if (l.widths[j] > 0) runs[n++] = {l.points[j].y, l.points[j].x, l.widths[j]};
        xrelease(l.points);
        xrelease(l.widths);
        l.points = nullptr;
        l.widths = nullptr;
        l.count = 0;
    }
    Run *sorted = sortRuns(runs, n);
    if (sorted != runs) {
        xrelease(runs);
        runs = sorted;
    }
    int out = 0;
    for (int64_t i = 0; i < n;) {
        int y = runs[i].y;
        int64_t start = runs[i].x, end = start + runs[i].w;
        // Touching runs are merged as well as overlapping ones: x 0 width 10 and x 10 width 5 give
        // one span of 15. The maximum matters when a run lies wholly inside the one before it.
        for (i++; i < n && runs[i].y == y && runs[i].x <= end; i++)
            end = std::max<int64_t>(end, int64_t(runs[i].x) + runs[i].w);
        points[out] = {int16_t(start), int16_t(y)};
        widths[out] = int(end - start);
        out++;
    }
    xrelease(runs);
    group->count = 0;
    group->ymin = 32767;
    group->ymax = -32767;
    miSpanList list{out, points, widths};
    if (!miSpanGroupAppend(group, &list)) return 0;
    return out;
}

// The number of spans a group may gather before its first fold, and the lowest limit set after a
// fold.
constexpr int64_t kFoldLimit = 1 << 16;

// After folding both groups: removes from the background group every pixel the
// foreground group paints, so that no pixel gets both colours.
void subtractGroup(miSpanGroup *bg, miSpanGroup *fg) {
    // Both groups must hold exactly one list, sorted and disjoint as foldGroup leaves it.
    // Otherwise the background is left whole.
    if (bg->count != 1 || fg->count != 1) return;
    miSpanList &b = bg->lists[0];
    const miSpanList &f = fg->lists[0];
    // Each foreground span can split a background span once, so the two counts together bound the
    // result.
    int room = b.count + f.count;
    SpanPoint *points = static_cast<SpanPoint *>(xalloc(size_t(room) * sizeof(SpanPoint)));
    int *widths = static_cast<int *>(xalloc(size_t(room) * sizeof(int)));
    if (!points || !widths) {
        xrelease(points);
        xrelease(widths);
        return;
    }
    int out = 0, j = 0;
    for (int i = 0; i < b.count; i++) {
        int y = b.points[i].y;
        int64_t x = b.points[i].x, end = x + b.widths[i];
        // The index j only moves forward, past spans that end at or before x. A foreground span
        // may reach into the next background span, so the inner loop uses its own index m and
        // leaves j alone.
        while (j < f.count &&
               (f.points[j].y < y || (f.points[j].y == y && f.points[j].x + f.widths[j] <= x)))
            j++;
        for (int m = j; m < f.count && f.points[m].y == y && f.points[m].x < end && x < end; m++) {
            int64_t fx = f.points[m].x, fe = fx + f.widths[m];
            if (fe <= x) continue;
            // The part before the foreground span survives. Background [0, 10) and foreground [3,
            // 5) give [0, 3) here, then x moves to 5 and [5, 10) follows after the loop.
            if (fx > x) {
                points[out] = {int16_t(x), int16_t(y)};
                widths[out++] = int(fx - x);
            }
            x = std::max(x, fe);
        }
        if (x < end) {
            points[out] = {int16_t(x), int16_t(y)};
            widths[out++] = int(end - x);
        }
    }
    xrelease(b.points);
    xrelease(b.widths);
    bg->count = 0;
    bg->ymin = 32767;
    bg->ymax = -32767;
    miSpanList list{out, points, widths};
    miSpanGroupAppend(bg, &list);
}

// Hands a finished piece's spans (xalloc'd, now owned here) to the group of its pixel or
// straight to FillSpans.
void paintSpans(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                SpanPoint *points, int *widths, int n) {
    if (n <= 0) {
        xrelease(points);
        xrelease(widths);
        return;
    }
    if (spanData) {
        // A pixel other than the GC's current foreground goes to the background group, so during
        // collection only those two colours are told apart.
        int which = pixel != gc->fgPixel ? 1 : 0;
        miSpanGroup *group = which ? &spanData->bgGroup : &spanData->fgGroup;
        miSpanList list{n, points, widths};
        if (!miSpanGroupAppend(group, &list)) return;
        spanData->spans[which] += n;
        if (spanData->spans[which] > spanData->limit[which]) {
            int64_t held = foldGroup(group);
            if (held >= 0) {
                spanData->spans[which] = held;
                // Doubling the held count keeps folds rare when they merge little: 100000 spans
                // left give a limit of 200000, while 1000 left give 65536.
                spanData->limit[which] = std::max(kFoldLimit, 2 * held);
            } else {
                // Without memory for a fold the limit is doubled, so the attempt is not repeated
                // for each further piece.
                spanData->limit[which] *= 2;
            }
        }
        return;
    }
    CARD32 old = 0;
    bool changed = pushPixel(drawable, gc, pixel, &old);
    // The pieces are built from the top row down, which is why the call may say they are sorted.
    gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
    if (changed) popPixel(drawable, gc, old);
    xrelease(points);
    xrelease(widths);
}

// Collects the spans of one piece. The arrays change hands in paint, so each successful alloc has
// to be followed by paint, even if no span was added.
struct SpanBuf {
    SpanPoint *points = nullptr;
    int *widths = nullptr;
    int n = 0, room = 0;
    bool alloc(int64_t count) {
        if (count <= 0) return false;
        points = static_cast<SpanPoint *>(xalloc(size_t(count) * sizeof(SpanPoint)));
        widths = static_cast<int *>(xalloc(size_t(count) * sizeof(int)));
        if (!points || !widths) {
            xrelease(points);
            xrelease(widths);
            points = nullptr;
            widths = nullptr;
            return false;
        }
        room = int(count);
        return true;
    }
    // Adds [xl, xr] on row y, clipped.
    void add(const Clip &c, int64_t y, int64_t xl, int64_t xr) {
        if (y < c.y1 || y >= c.y2) return;
        xl = std::max(xl, c.x1);
        xr = std::min(xr, c.x2 - 1);
        // Both ends are inclusive after clipping, so xl == xr is one pixel. Spans beyond the
        // allocated room are dropped.
        if (xl > xr || n >= room) return;
        points[n] = {int16_t(xl), int16_t(y)};
        widths[n] = int(xr - xl + 1);
        n++;
    }
    void paint(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData) {
        paintSpans(drawable, gc, pixel, spanData, points, widths, n);
        points = nullptr;
        widths = nullptr;
    }
};

// Integer stepping of an edge by one row. Between steps err lies above -dy and not above 0, and dx
// is a remainder below dy, so one correction is enough. With xStep 2, dx 1, dy 3 and err -2, three
// rows move x by 2, 2 and 3.
void stepEdge(miLineEdge *e) {
    e->x += e->xStep;
    e->err += e->dx;
    if (e->err > 0) {
        e->x += e->xSign;
        e->err -= e->dy;
    }
}

// The same as n single steps.
void advanceEdge(miLineEdge *e, int64_t n) {
    int64_t x = e->x + n * e->xStep;
    int64_t err = e->err + n * int64_t(e->dx);
    if (err > 0) {
        // The number of corrections the n steps would have made, rounded up. With xStep 2, dx 1,
        // dy 3, err -2 and n = 3, err becomes 1, one correction follows, x moves by 7 and err
        // returns to -2.
        int64_t c = (err + e->dy - 1) / e->dy;
        x += c * e->xSign;
        err -= c * e->dy;
    }
    e->x = int(x);
    e->err = int(err);
}

// A half-plane that keeps a disc off a segment body: points q with (q - c) . (fx, fy) < 0;
// a point on the line is kept where the body's own edge leaves it out.
struct HalfPlane {
    int fx, fy;
};

bool keepsOnLine(const HalfPlane &h) {
    // Points exactly on the line go to just one side, so two opposite planes neither share them
    // nor both lose them.
    return !(h.fx > 0 || (h.fx == 0 && h.fy > 0));
}

// Narrows [*xl, *xr] on row y to the half-plane; false when the row is empty.
bool clipToPlane(const HalfPlane &h, double xc, double yc, bool exact, int64_t y, int64_t *xl,
                 int64_t *xr) {
    // A face without direction cuts nothing off.
    if (h.fx == 0 && h.fy == 0) return true;
    // With an integer centre the bound is worked out in integers, so a pixel exactly on the line
    // cannot be misplaced by rounding.
    if (exact) {
        int64_t cx = int64_t(xc), cy = int64_t(yc);
        int64_t t = (y - cy) * h.fy;
        if (h.fx == 0) return t < 0 || (t == 0 && keepsOnLine(h));
        // (x - cx) * fx < -t
        int64_t num = -t, den = h.fx;
        // Makes the divisor positive so that the floor formula below holds for both signs.
        if (den < 0) {
            num = -num;
            den = -den;
        }
        // bound b = cx + num / den (exact rational)
        int64_t fl = num >= 0 ? num / den : -((-num + den - 1) / den);
        bool whole = fl * den == num;
        // Rounded up, the bound serves both sides: x < b ends at ce - 1, and x >= b starts at ce.
        // With centre (10, 0), fx 2, fy 1 and row 1, b is 9.5, so ce is 0 and the row ends at 9.
        int64_t ce = whole ? fl : fl + 1;
        if (h.fx > 0)
            *xr = std::min(*xr, cx + ce - 1); // x < b
        else
            *xl = std::max(*xl, cx + ce); // x >= b
        return *xl <= *xr;
    }
    double t = (double(y) - yc) * h.fy;
    if (h.fx == 0) return t < 0 || (t == 0 && keepsOnLine(h));
    double b = xc - t / h.fx;
    if (h.fx > 0)
        *xr = std::min(*xr, ceilToInt(b) - 1);
    else
        *xl = std::max(*xl, ceilToInt(b));
    return *xl <= *xr;
}

// A disc of diameter lw around a real centre: the pixels whose centres lie strictly inside
// the circle, less what the half-planes cut off.
void circleSpansClipped(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                        double xc, double yc, int lw, const HalfPlane *planes, int nplanes) {
    Clip c = clipOf(drawable);
    double R = lw / 2.0, R2 = R * R;
    // Floor plus one and ceiling minus one leave out rows that only touch the circle. A centre at
    // 10 with lw 4 gives rows 9 to 11.
    int64_t top = int64_t(std::floor(yc - R)) + 1, bottom = ceilToInt(yc + R) - 1;
    int64_t left = int64_t(std::floor(xc - R)), right = ceilToInt(xc + R);
    if (right < c.x1 || left >= c.x2) return;
    top = std::max(top, c.y1);
    bottom = std::min(bottom, c.y2 - 1);
    if (top > bottom) return;
    bool exact = xc == std::floor(xc) && yc == std::floor(yc);
    SpanBuf buf;
    // At most lw + 1 rows can meet a disc with a real centre.
    if (!buf.alloc(std::min<int64_t>(bottom - top + 1, int64_t(lw) + 2))) return;
    for (int64_t y = top; y <= bottom; y++) {
        double dy = double(y) - yc, d2 = R2 - dy * dy;
        // A row that does not pass strictly inside the circle has no pixels.
        if (d2 <= 0) continue;
        double h = std::sqrt(d2);
        int64_t xl = int64_t(std::floor(xc - h)) + 1, xr = ceilToInt(xc + h) - 1;
        bool keep = xl <= xr;
        for (int i = 0; keep && i < nplanes; i++)
            keep = clipToPlane(planes[i], xc, yc, exact, y, &xl, &xr);
        if (keep) buf.add(c, y, xl, xr);
    }
    buf.paint(drawable, gc, pixel, spanData);
}

} // namespace

miLineSpanData *miStartLineSpans(GCPtr gc, miLineSpanData *spanData, int npt) {
    // Spans are collected only for the functions listed. For the others the null result makes each
    // piece go straight to the drawable.
    switch (gc->function) {
        case 2:
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 14:
            break;
        default:
            return nullptr;
    }
    // Three or more points bring joins, and round caps lie partly over the body. Without such
    // overlaps the pieces can be painted directly even for these functions.
    bool overlap = npt >= 3 || gc->capStyle == miCapRound;
    // Projecting dash ends reach half the width into the gaps: gaps narrower than the
    // line let neighbouring dashes overlap even on a single segment.
    if (!overlap && gc->lineStyle == miLineOnOffDash && gc->capStyle == miCapProjecting)
        for (int i = 0; i < gc->dashCount && !overlap; i++) overlap = gc->dashes[i] < gc->lineWidth;
    if (!overlap) return nullptr;
    miSpanGroupInit(&spanData->fgGroup);
    miSpanGroupInit(&spanData->bgGroup);
    spanData->spans[0] = spanData->spans[1] = 0;
    spanData->limit[0] = spanData->limit[1] = kFoldLimit;
    return spanData;
}

void miFinishLineSpans(DrawablePtr drawable, GCPtr gc, miLineSpanData *spanData) {
    if (!spanData) return;
    // Where both colours exist, each group is folded first, because the subtraction needs sorted,
    // disjoint lists. If a fold fails, the groups are painted without the subtraction.
    if (spanData->bgGroup.count > 0) {
        if (spanData->fgGroup.count > 0 && foldGroup(&spanData->bgGroup) >= 0 &&
            foldGroup(&spanData->fgGroup) >= 0)
            subtractGroup(&spanData->bgGroup, &spanData->fgGroup);
        CARD32 old = 0;
        bool changed = pushPixel(drawable, gc, gc->bgPixel, &old);
        miSpanGroupFillMerged(drawable, gc, &spanData->bgGroup);
        if (changed) popPixel(drawable, gc, old);
    }
    // The foreground is painted after the background, so its colour is drawn last. Both groups are
    // then emptied and released.
    miSpanGroupFillMerged(drawable, gc, &spanData->fgGroup);
    miSpanGroupDiscard(&spanData->bgGroup);
    miSpanGroupDiscard(&spanData->fgGroup);
    miSpanGroupFree(&spanData->bgGroup);
    miSpanGroupFree(&spanData->fgGroup);
}

// Sets up the integer stepping of one polygon side and returns its first row, the first integer at
// or below y0. The side must not be horizontal, as dy is a divisor. k is x * dy - y * dx for
// points on the side.
int miBuildLineEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    miLineEdge *edge) {
    (void)x0;
    // Edges are followed downwards. Negating all three values describes the same line.
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
        k = -k;
    }
    int64_t y = ceilToInt(y0);
    // This is the edge's x times dy on the first row. The division below finds the last integer
    // strictly left of the edge: with dy 3, a value of 7 gives x = 2 and e = 1, and 6 gives x = 1
    // and e = 3.
    int64_t xady = ceilToInt(k) + y * int64_t(dx);
    int64_t x;
    if (xady <= 0)
        x = -((-xady) / dy) - 1;
    else
        x = (xady - 1) / dy;
    int64_t e = xady - x * dy;
    if (dx >= 0) {
        edge->xSign = 1;
        edge->xStep = dx / dy;
        edge->dx = dx % dy;
    } else {
        edge->xSign = -1;
        edge->xStep = -((-dx) / dy);
        edge->dx = (-dx) % dy;
        // For an edge leaning left the error counts towards the other side, so the remainder is
        // mirrored within 1 to dy.
        e = dy - e + 1;
    }
    edge->dy = dy;
    // For a left edge, left is 1 and steps to the first pixel on or right of the edge. A right
    // edge keeps the last pixel strictly left of it, so two polygons sharing an edge do not share
    // pixels.
    edge->x = int(x + left + xi);
    edge->err = int(e - dy);
    return int(y + yi);
}

// Splits a convex polygon into left and right edge lists, each running from the top vertex to the
// bottom one, and returns the first row. Each list must have room for 8 edges. A flat polygon, or
// one with fewer than three corners, leaves height at 0.
int miBuildLinePoly(const miLineVertex *vertices, const miLineSlope *slopes, int count, int xi,
                    int yi, miLineEdge *left, miLineEdge *right, int *nleft, int *nright,
                    int *height) {
    *nleft = *nright = 0;
    *height = 0;
    if (count < 3) return 0;
    int top = 0, bottom = 0;
    double ymin = vertices[0].y, ymax = vertices[0].y, area = 0;
    for (int i = 0; i < count; i++) {
        if (vertices[i].y < ymin) {
            ymin = vertices[i].y;
            top = i;
        }
        if (vertices[i].y >= ymax) {
            ymax = vertices[i].y;
            bottom = i;
        }
        const miLineVertex &a = vertices[i], &b = vertices[(i + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return 0;
    // With y downwards a positive area runs clockwise on the screen: from the top vertex
    // the rising indices walk down the right-hand side.
    bool forwardIsRight = area > 0;
    // Rows start at the first integer at or below the top and stop before the ceiling of the
    // bottom. A polygon from y 0.5 to 3.2 covers rows 1 to 3.
    int topRow = int(ceilToInt(ymin) + yi), bottomRow = int(ceilToInt(ymax) + yi);
    int firstRows[2][8];
    for (int side = 0; side < 2; side++) {
        bool isRight = side == 0;
        bool forward = isRight == forwardIsRight;
        miLineEdge *edges = isRight ? right : left;
        int *n = isRight ? nright : nleft;
        for (int i = top; i != bottom;) {
            int next = forward ? (i + 1) % count : (i + count - 1) % count;
            // slopes[i] belongs to the side from vertex i to the next one, so a backward walk
            // needs the slope stored under the vertex it is heading for.
            const miLineSlope &s = slopes[forward ? i : next];
            // Horizontal sides cross no rows and are left out. The sides next to them set the
            // limits.
            if (s.dy != 0 && *n < 8) {
                firstRows[side][*n] = miBuildLineEdge(vertices[i].x, vertices[i].y, s.lineK, s.dx,
                                                      s.dy, xi, yi, isRight ? 0 : 1, &edges[*n]);
                (*n)++;
            }
            i = next;
        }
        // An edge lasts until the next one's first row, and the last edge until the bottom. The
        // heights of one side therefore add up without gaps or doubled rows.
        for (int j = 0; j < *n; j++)
            edges[j].height =
                (j + 1 < *n ? firstRows[side][j + 1] : bottomRow) - firstRows[side][j];
    }
    *height = bottomRow - topRow;
    return topRow;
}

void miFillLineEdges(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData, int y,
                     int height, miLineEdge *left, miLineEdge *right, int nleft, int nright) {
    Clip c = clipOf(drawable);
    int64_t vis0 = std::max<int64_t>(y, c.y1), vis1 = std::min<int64_t>(int64_t(y) + height, c.y2);
    if (vis0 >= vis1) return;
    SpanBuf buf;
    if (!buf.alloc(vis1 - vis0)) return;
    miLineEdge l{}, r{};
    int li = 0, ri = 0;
    int64_t lrows = 0, rrows = 0, yy = y;
    while (yy < vis1) {
        // Takes the next edge once the current one is used up. The loop also passes over edges of
        // height 0, which cover no row.
        while (lrows <= 0 && li < nleft) {
            l = left[li++];
            lrows = l.height;
        }
        while (rrows <= 0 && ri < nright) {
            r = right[ri++];
            rrows = r.height;
        }
        if (lrows <= 0 || rrows <= 0) break;
        // Within this block neither edge changes and the visible end is not passed.
        int64_t rows = std::min({lrows, rrows, vis1 - yy});
        // Rows above the clip are skipped in one jump, so a line starting far outside costs no
        // more than one near the drawable.
        if (yy < vis0) {
            rows = std::min(rows, vis0 - yy);
            advanceEdge(&l, rows);
            advanceEdge(&r, rows);
        } else {
            for (int64_t i = 0; i < rows; i++) {
                // Both ends are painted, so equal positions make one pixel. A right end below the
                // left one means that no pixel centre lies between the edges.
                if (r.x >= l.x) buf.add(c, yy + i, l.x, r.x);
                stepEdge(&l);
                stepEdge(&r);
            }
        }
        yy += rows;
        lrows -= rows;
        rrows -= rows;
    }
    buf.paint(drawable, gc, pixel, spanData);
}

void miFillLineRect(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    int64_t x, int64_t y, int64_t width, int64_t height) {
    Clip c = clipOf(drawable);
    int64_t x1 = std::max(x, c.x1), x2 = std::min(x + width, c.x2);
    int64_t y1 = std::max(y, c.y1), y2 = std::min(y + height, c.y2);
    if (x1 >= x2 || y1 >= y2) return;
    // While spans are being collected the rectangle is broken into rows, so that it can be merged
    // with the other pieces. Otherwise the GC's own rectangle operation draws it.
    if (spanData) {
        SpanBuf buf;
        if (!buf.alloc(y2 - y1)) return;
        for (int64_t row = y1; row < y2; row++) buf.add(c, row, x1, x2 - 1);
        buf.paint(drawable, gc, pixel, spanData);
        return;
    }
    RectangleRec rect{int16_t(x1), int16_t(y1), uint16_t(x2 - x1), uint16_t(y2 - y1)};
    CARD32 old = 0;
    bool changed = pushPixel(drawable, gc, pixel, &old);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
    if (changed) popPixel(drawable, gc, old);
}

void miFillLinePoly(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    const miLineVertex *vertices, const miLineSlope *slopes, int count, int xi,
                    int yi) {
    Clip c = clipOf(drawable);
    double xmin = vertices[0].x, xmax = xmin, ymin = vertices[0].y, ymax = ymin;
    for (int i = 1; i < count; i++) {
        xmin = std::min(xmin, vertices[i].x);
        xmax = std::max(xmax, vertices[i].x);
        ymin = std::min(ymin, vertices[i].y);
        ymax = std::max(ymax, vertices[i].y);
    }
    // Vertices are relative to xi and yi. The margin of one pixel on each side allows for
    // rounding, so that no piece reaching the edge of the clip is skipped.
    if (xmax + xi + 1 < c.x1 || xmin + xi - 1 >= c.x2 || ymax + yi + 1 < c.y1 ||
        ymin + yi - 1 >= c.y2)
        return;
    miLineEdge left[8], right[8];
    int nleft, nright, height;
    int y = miBuildLinePoly(vertices, slopes, count, xi, yi, left, right, &nleft, &nright, &height);
    if (height > 0)
        miFillLineEdges(drawable, gc, pixel, spanData, y, height, left, right, nleft, nright);
}

// Prepares the values shared by a segment's body and its caps. (rdx, rdy) is the direction scaled
// to half the line width. For dx 30, dy 40 and lw 10, L is 50, (rdx, rdy) is (3, 4), k is 250 and
// endK is 2500.
void miLineGeomInit(miLineGeom *g, int lw, int x1, int y1, int x2, int y2) {
    g->x1 = x1;
    g->y1 = y1;
    g->dx = x2 - x1;
    g->dy = y2 - y1;
    g->l = lw / 2.0;
    // Axis-parallel segments skip the square root, so their offsets are exactly half the width.
    if (g->dx == 0) {
        g->L = std::abs(g->dy);
        g->rdx = 0;
        g->rdy = g->dy > 0 ? g->l : -g->l;
    } else if (g->dy == 0) {
        g->L = std::abs(g->dx);
        g->rdx = g->dx > 0 ? g->l : -g->l;
        g->rdy = 0;
    } else {
        g->L = std::sqrt(double(g->dx) * g->dx + double(g->dy) * g->dy);
        double r = g->l / g->L;
        g->rdx = r * g->dx;
        g->rdy = r * g->dy;
    }
    g->k = g->l * g->L;
    g->endK = double(int64_t(g->dx) * g->dx + int64_t(g->dy) * g->dy);
}

void miLineFillStretch(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                       const miLineGeom *g, double sx, double sy, double startK, double ex,
                       double ey, double endK) {
    // The corners lie half a width to either side, at right angles to the direction. For dx 30, dy
    // 40 and lw 10, a plain segment has the corners (4, -3), (34, 37), (26, 43) and (-4, 3).
    miLineVertex v[4] = {{sx + g->rdy, sy - g->rdx},
                         {ex + g->rdy, ey - g->rdx},
                         {ex - g->rdy, ey + g->rdx},
                         {sx - g->rdy, sy + g->rdx}};
    // The order follows the corners above. Each constant is x * dy - y * dx of its side: the first
    // gives 4 * 40 + 3 * 30 = 250, which is k.
    miLineSlope s[4] = {{g->dx, g->dy, g->k},
                        {-g->dy, g->dx, endK},
                        {-g->dx, -g->dy, g->k},
                        {g->dy, -g->dx, startK}};
    miFillLinePoly(drawable, gc, pixel, spanData, v, s, 4, g->x1, g->y1);
}

void miWideLineSegment(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                       int x1, int y1, int x2, int y2, Bool projectLeft, Bool projectRight,
                       miLineFace *leftFace, miLineFace *rightFace) {
    int lw = gc->lineWidth;
    miLineGeom g;
    // Both faces are filled on every path below, since the caller uses them for joins and caps.
    // Each face's direction points from its end into the segment.
    miLineGeomInit(&g, lw, x1, y1, x2, y2);
    *leftFace = {g.rdy, -g.rdx, g.dx, g.dy, x1, y1, g.k};
    *rightFace = {-g.rdy, g.rdx, -g.dx, -g.dy, x2, y2, g.k};
    if (g.dy == 0) {
        bool forward = x1 <= x2;
        int64_t lo = std::min(x1, x2), hi = std::max(x1, x2);
        // The left and right flags follow the drawing direction, so they change places when the
        // segment runs backwards. From x 10 to 20 at width 5, projecting at both ends, the
        // rectangle runs from 8 to 23.
        if (forward ? projectLeft : projectRight) lo -= lw >> 1;
        if (forward ? projectRight : projectLeft) hi += (lw + 1) >> 1;
        miFillLineRect(drawable, gc, pixel, spanData, lo, int64_t(y1) - (lw >> 1), hi - lo, lw);
        return;
    }
    if (g.dx == 0) {
        bool forward = y1 <= y2;
        int64_t lo = std::min(y1, y2), hi = std::max(y1, y2);
        if (forward ? projectLeft : projectRight) lo -= lw >> 1;
        if (forward ? projectRight : projectLeft) hi += (lw + 1) >> 1;
        miFillLineRect(drawable, gc, pixel, spanData, int64_t(x1) - (lw >> 1), lo, lw, hi - lo);
        return;
    }
    double sx = 0, sy = 0, startK = 0, ex = g.dx, ey = g.dy, endK = g.endK;
    // A projecting end moves out by half a width along the segment, and the constant of its
    // closing side moves by k. In the 30 by 40 example at width 10, endK grows from 2500 to 2750.
    if (projectLeft) {
        sx = -g.rdx;
        sy = -g.rdy;
        startK = g.k;
    }
    if (projectRight) {
        ex += g.rdx;
        ey += g.rdy;
        endK += g.k;
    }
    miLineFillStretch(drawable, gc, pixel, spanData, &g, sx, sy, startK, ex, ey, endK);
}

// Fills the wedge between two segments that meet at pRight's point. The faces themselves are not
// changed, as the turning below works on copies.
void miJoinLineFaces(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                     miLineFace *pLeft, miLineFace *pRight) {
    if ((pLeft->dx == 0 && pLeft->dy == 0) || (pRight->dx == 0 && pRight->dy == 0)) return;
    if (gc->joinStyle == miJoinRound) {
        miRoundLineEnd(drawable, gc, pixel, spanData, pLeft, pRight, pRight->x, pRight->y, TRUE);
        return;
    }
    // The cross product of the two directions. Zero means the segments lie on one line, which
    // leaves no wedge to fill, and its sign tells which way the line turns.
    int64_t denom = -int64_t(pLeft->dx) * pRight->dy + int64_t(pRight->dx) * pLeft->dy;
    if (denom == 0) return;
    miLineFace lf = *pLeft, rf = *pRight;
    // Both corners must lie on the outside of the turn.
    miLineFace &turned = denom > 0 ? lf : rf;
    // lineK needs no change: corner and direction both change sign, so x * dy - y * dx stays the
    // same.
    turned.cornerX = -turned.cornerX;
    turned.cornerY = -turned.cornerY;
    turned.dx = -turned.dx;
    turned.dy = -turned.dy;

    miLineVertex v[4] = {{rf.cornerX, rf.cornerY}, {0, 0}, {lf.cornerX, lf.cornerY}, {0, 0}};
    // The sides along the faces are the very lines that end the two segment bodies.
    miLineSlope s[4] = {{-rf.dy, rf.dx, 0}, {lf.dy, -lf.dx, 0}, {0, 0, 0}, {0, 0, 0}};
    int count = 3;
    if (gc->joinStyle == miJoinMiter) {
        double a1 = lf.dy, b1 = -lf.dx, c1 = lf.lineK;
        double a2 = rf.dy, b2 = -rf.dx, c2 = rf.lineK;
        // The miter tip is where the two outer side lines cross. The determinant is the cross
        // product from above up to its sign, so it is not zero here.
        double det = a1 * b2 - a2 * b1;
        double mx = (c1 * b2 - c2 * b1) / det, my = (a1 * c2 - a2 * c1) / det;
        double lw = gc->lineWidth;
        // Compares squares to avoid a root. The tip may lie at most about 10.43 half widths from
        // the joint, and beyond that the join falls back to the bevel. At a right angle with width
        // 10 the left side is 200, far below the limit.
        if ((mx * mx + my * my) * 4 <= 108.856472512142 * lw * lw) {
            v[3] = {mx, my};
            s[2] = {lf.dx, lf.dy, lf.lineK};
            s[3] = {rf.dx, rf.dy, rf.lineK};
            count = 4;
        }
    }
    if (count == 3) {
        double ddx = rf.cornerX - lf.cornerX, ddy = rf.cornerY - lf.cornerY;
        double m = std::max(std::fabs(ddx), std::fabs(ddy));
        if (m == 0) return;
        // The corners are fractions while slopes are integers, so the longer component is scaled
        // to 65536 to keep the direction precise. Differences 3 and -6 become 32768 and -65536.
        int sdx = int(ddx * 65536 / m), sdy = int(ddy * 65536 / m);
        // The line is anchored midway between the corners, so the rounding of the slope is spread
        // over both ends.
        double midX = (rf.cornerX + lf.cornerX) / 2, midY = (rf.cornerY + lf.cornerY) / 2;
        s[2] = {sdx, sdy, midX * sdy - midY * sdx};
    }
    miFillLinePoly(drawable, gc, pixel, spanData, v, s, count, pRight->x, pRight->y);
}

namespace {

// The spans of an integer-centred disc of diameter lw, stepped from the top row, less
// what the half-planes cut off.
void discInt(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData, int cx, int cy,
             const HalfPlane *planes, int nplanes) {
    int lw = gc->lineWidth;
    Clip c = clipOf(drawable);
    int64_t reach = (lw >> 1) + 1;
    if (cx + reach < c.x1 || cx - reach >= c.x2 || cy + reach < c.y1 || cy - reach >= c.y2) return;
    SpanBuf buf;
    // A width of at most 1 is just the centre pixel. The half-planes are not applied to it.
    if (lw <= 1) {
        if (!buf.alloc(1)) return;
        buf.add(c, cy, cx, cx);
        buf.paint(drawable, gc, pixel, spanData);
        return;
    }
    // Rows above the centre fill the table from the front, their mirrors from the back,
    // so that it ends up in row order; offsets are relative to the centre.
    int room = lw + 2;
    int *offs = static_cast<int *>(xalloc(size_t(room) * 3 * sizeof(int)));
    if (!offs) return;
    if (!buf.alloc(room)) {
        xrelease(offs);
        return;
    }
    int *ox = offs, *oy = offs + room, *ow = offs + 2 * room;
    // Integer circle stepping: e carries the error, r falls by one per row, and x grows while the
    // error allows it. Width 3 gives three rows of 3 pixels.
    int64_t r = (lw >> 1) + 1, x = 0;
    int64_t e = (lw & 1) ? -(4 * r + 3) : -8 * r, ex = -4;
    int front = 0, back = room;
    while (r != 0) {
        e += 8 * r - 4;
        while (e >= 0) {
            x++;
            ex = -(8 * x + 4);
            e += ex;
        }
        r--;
        int w = int(2 * x + 1);
        // When the circle passes exactly through a pixel centre, the right-hand pixel is left out
        // and the left one kept. Width 4 gives rows of 1, 3, 4 and 3 pixels from -2 to 1.
        if (e == ex && x > 0) w = int(2 * x);
        if (front < back) {
            ox[front] = int(-x);
            oy[front] = int(-r);
            ow[front++] = w;
        }
        // The centre row has no mirror. A single pixel that only touches the circle at the top is
        // not repeated at the bottom, so an even width keeps its height.
        if (r != 0 && (w > 1 || e != ex) && front < back) {
            back--;
            ox[back] = int(-x);
            oy[back] = int(r);
            ow[back] = w;
        }
    }
    for (int i = 0; i < room; i++) {
        // Slots between the two filled ends were never written.
        if (i >= front && i < back) continue;
        int64_t y = int64_t(cy) + oy[i], xl = int64_t(cx) + ox[i], xr = xl + ow[i] - 1;
        bool keep = true;
        for (int j = 0; keep && j < nplanes; j++)
            keep = clipToPlane(planes[j], cx, cy, true, y, &xl, &xr);
        if (keep) buf.add(c, y, xl, xr);
    }
    xrelease(offs);
    buf.paint(drawable, gc, pixel, spanData);
}

} // namespace

void miLineDisc(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData, int cx,
                int cy) {
    discInt(drawable, gc, pixel, spanData, cx, cy, nullptr, 0);
}

void miRoundLineEnd(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    miLineFace *pLeft, miLineFace *pRight, double xorg, double yorg, Bool isInt) {
    int lw = gc->lineWidth;
    // The disc is cut only where a whole one would show a shape that was not asked for, such as a
    // round cap bulging out beside a bevel join. A solid line of width 2 or less keeps the whole
    // disc.
    bool clipEnds = (gc->lineStyle != miLineSolid || lw > 2) &&
                    ((gc->capStyle == miCapRound && gc->joinStyle != miJoinRound) ||
                     (gc->joinStyle == miJoinRound && gc->capStyle == miCapButt));
    HalfPlane planes[2];
    int n = 0;
    if (clipEnds) {
        // A cap passes one face and a join both. Each plane cuts off the half of the disc that
        // lies in its segment's body.
        if (pLeft) planes[n++] = {pLeft->dx, pLeft->dy};
        if (pRight) planes[n++] = {pRight->dx, pRight->dy};
    }
    // An integer centre keeps the disc of the solid line, clipped or not, so that dashed
    // and solid lines of the same shape cover the same pixels.
    if (isInt) {
        discInt(drawable, gc, pixel, spanData, int(xorg), int(yorg), planes, n);
        return;
    }
    circleSpansClipped(drawable, gc, pixel, spanData, xorg, yorg, lw, planes, n);
}

void miProjectLineEnd(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                      miLineFace *face, Bool isLeft, double xorg, double yorg, Bool isInt) {
    (void)isLeft;
    (void)isInt;
    if (face->dx == 0 && face->dy == 0) return;
    // The face's direction points into its segment; the cap is the stretch of half the
    // width behind the face.
    miLineGeom g;
    int x = int(xorg), y = int(yorg);
    miLineGeomInit(&g, gc->lineWidth, x, y, x + face->dx, y + face->dy);
    // The stretch runs from half a width behind the face up to the face itself, whose side passes
    // through the origin and so has the constant 0. For a 30 by 40 face at width 10 it starts at
    // (-3, -4).
    miLineFillStretch(drawable, gc, pixel, spanData, &g, -g.rdx, -g.rdy, g.k, 0, 0, 0);
}

// Returns a new array that the caller releases, or null for no points or no memory. Sums are
// 64-bit, so long runs of relative points do not wrap.
miLinePoint *miLineAbsolutePoints(DrawablePtr drawable, GCPtr gc, int mode, int npt,
                                  const SpanPoint *points) {
    if (npt < 1) return nullptr;
    miLinePoint *p = static_cast<miLinePoint *>(xalloc(size_t(npt) * sizeof(miLinePoint)));
    if (!p) return nullptr;
    int64_t ox = gc->translate ? drawable->x : 0, oy = gc->translate ? drawable->y : 0;
    for (int i = 0; i < npt; i++) {
        // Adding to the previous absolute point brings the origin in only once, through the first
        // point. With an origin of 100, steps 5 and 3 give 105 and 108.
        if (mode == miCoordModePrevious && i > 0)
            p[i] = {p[i - 1].x + points[i].x, p[i - 1].y + points[i].y};
        else
            p[i] = {points[i].x + ox, points[i].y + oy};
    }
    return p;
}

void miWidePolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (npt <= 0) return;
    if (gc->lineWidth == 0) {
        miZeroPolylines(drawable, gc, mode, npt, points);
        return;
    }
    miLinePoint *p = miLineAbsolutePoints(drawable, gc, mode, npt, points);
    if (!p) return;
    int lw = gc->lineWidth;
    miLineSpanData data;
    miLineSpanData *spanData = miStartLineSpans(gc, &data, npt);
    CARD32 pixel = gc->fgPixel;
    // A line that ends where it began gets a join there in place of two caps.
    bool selfJoin = npt >= 2 && miLineSamePoint(p[0], p[npt - 1]);
    int firstSeg, lastSeg;
    miLineDrawnSegments(p, npt, &firstSeg, &lastSeg);
    bool projecting = gc->capStyle == miCapProjecting && !selfJoin;
    miLineFace leftFace{}, rightFace{}, firstFace{}, prevRight{};
    bool prevValid = false, firstValid = false;
    for (int i = firstSeg; i >= 0 && i <= lastSeg; i++) {
        if (miLineSamePoint(p[i], p[i + 1])) continue;
        // Segments with a point that is too far out are not drawn, and neither are joins or caps
        // that would need their faces.
        bool valid = !miLineIsFar(p[i]) && !miLineIsFar(p[i + 1]);
        if (valid)
            miWideLineSegment(drawable, gc, pixel, spanData, int(p[i].x), int(p[i].y),
                              int(p[i + 1].x), int(p[i + 1].y), projecting && i == firstSeg,
                              projecting && i == lastSeg, &leftFace, &rightFace);
        if (i == firstSeg) {
            if (selfJoin) {
                // The first face is kept because the closing join can only be drawn once the last
                // segment is known.
                firstFace = leftFace;
                firstValid = valid;
            } else if (gc->capStyle == miCapRound && valid) {
                miRoundLineEnd(drawable, gc, pixel, spanData, &leftFace, nullptr, leftFace.x,
                               leftFace.y, TRUE);
            }
        } else if (valid && prevValid) {
            // Joins the start of this segment to the end of the previous drawn one, before
            // prevRight is replaced.
            miJoinLineFaces(drawable, gc, pixel, spanData, &leftFace, &prevRight);
        }
        prevRight = rightFace;
        prevValid = valid;
    }
    if (firstSeg >= 0) {
        if (selfJoin) {
            if (firstValid && prevValid)
                miJoinLineFaces(drawable, gc, pixel, spanData, &firstFace, &prevRight);
        } else if (gc->capStyle == miCapRound && prevValid) {
            miRoundLineEnd(drawable, gc, pixel, spanData, nullptr, &prevRight, prevRight.x,
                           prevRight.y, TRUE);
        }
    } else if (!miLineIsFar(p[npt - 1])) {
        // No segment has any length, so the line is a single dot. Projecting caps make a square,
        // which at width 5 around 10 covers 8 to 12, round caps make a disc, and other cap styles
        // draw nothing.
        int64_t x = p[npt - 1].x, y = p[npt - 1].y;
        if (gc->capStyle == miCapProjecting)
            miFillLineRect(drawable, gc, pixel, spanData, x - (lw >> 1), y - (lw >> 1), lw, lw);
        else if (gc->capStyle == miCapRound)
            miLineDisc(drawable, gc, pixel, spanData, int(x), int(y));
    }
    // Collected spans reach the drawable only here, after the last join and cap. Without a
    // collection the call returns at once.
    miFinishLineSpans(drawable, gc, spanData);
    xrelease(p);
}
