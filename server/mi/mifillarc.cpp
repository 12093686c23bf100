// Filled arcs: whole ellipses and pie or chord slices as spans, stepped in integers for
// circles and small ellipses, in doubles for the rest.
#include <cmath>

#include "miarc.h"
#include "os.h"

// Fills whole ellipses, pie slices and chord slices as horizontal spans. A scan state walks from
// the top row of an ellipse to its middle, and its run serves a row above the centre and the
// mirrored row below. Slices add two straight edges stepped in the same loop, so edges and scan
// must start on matching rows. The runs are clipped into a span buffer, which is flushed once per
// arc and then freed. The integer and double versions share their code through templates, and the
// choice between them is made per arc at the end.
miArcClip miArcClipFor(DrawablePtr drawable, GCPtr gc, bool absolute) {
    int ox = 0, oy = 0;
    if (absolute && gc->translate) {
        ox = drawable->x;
        oy = drawable->y;
    }
    int64_t x1 = ox, y1 = oy, x2 = int64_t(ox) + drawable->width,
            y2 = int64_t(oy) + drawable->height;
    // Span points are stored as int16_t, so the box is held to that range; 32768 is possible
    // because the far sides are exclusive.
    if (x1 < -32768) x1 = -32768;
    if (y1 < -32768) y1 = -32768;
    if (x2 > 32768) x2 = 32768;
    if (y2 > 32768) y2 = 32768;
    return miArcClip{int(x1), int(y1), int(x2), int(y2)};
}

// The fields get empty values before the first return, so miArcSpanBufFree also works after a
// failed set-up. Sizes below 1 become 1, and sizes above 2^24 are refused.
Bool miArcSpanBufInit(miArcSpanBuf *buf, int64_t size, const miArcClip &clip) {
    buf->count = 0;
    buf->clip = clip;
    buf->points = nullptr;
    buf->widths = nullptr;
    buf->size = 0;
    if (size < 1) size = 1;
    if (size > (int64_t(1) << 24)) return FALSE;
    buf->points = static_cast<SpanPoint *>(xalloc(size_t(size) * sizeof(SpanPoint)));
    buf->widths = static_cast<int *>(xalloc(size_t(size) * sizeof(int)));
    if (!buf->points || !buf->widths) {
        // One of the two allocations may have succeeded and is given back here.
        miArcSpanBufFree(buf);
        return FALSE;
    }
    buf->size = int(size);
    return TRUE;
}

void miArcSpanBufFree(miArcSpanBuf *buf) {
    xrelease(buf->points);
    xrelease(buf->widths);
    buf->points = nullptr;
    buf->widths = nullptr;
    buf->size = buf->count = 0;
}

// Clips the run to the box and silently drops it when nothing is left or the buffer is full, so
// the size given at set-up must cover the runs to come. With x1 0, a run at -5 of width 20 is
// stored as 0 and 15.
void miArcSpanBufAdd(miArcSpanBuf *buf, int64_t x, int64_t y, int64_t width) {
    const miArcClip &c = buf->clip;
    if (width <= 0 || y < c.y1 || y >= c.y2 || buf->count >= buf->size) return;
    int64_t x2 = x + width;
    if (x < c.x1) x = c.x1;
    if (x2 > c.x2) x2 = c.x2;
    if (x >= x2) return;
    buf->points[buf->count].x = int16_t(x);
    buf->points[buf->count].y = int16_t(y);
    buf->widths[buf->count] = int(x2 - x);
    buf->count++;
}

// The count goes back to 0, so a second flush does not send the same spans again.
void miArcSpanBufFlush(miArcSpanBuf *buf, DrawablePtr drawable, GCPtr gc) {
    if (buf->count > 0) gc->ops->FillSpans(drawable, gc, buf->count, buf->points, buf->widths, 0);
    buf->count = 0;
}

// ---- Scan set-up and stepping ------------------------------------------------------------

namespace {

// The integer and the double scans differ only in the type of their error terms.
template <class State> void scanStart(const ArcRec *arc, State *s) {
    const int64_t width = arc->width, height = arc->height;
    s->x = 0;
    s->y = height / 2;
    // An odd height puts the centre between two rows: centreY is the upper one, and dy moves the
    // mirrored half down by one.
    s->dy = height % 2;
    s->centreY = s->y + arc->y;
    s->dx = 1 - width % 2;
    // Rounded up for odd widths because runs start at centreX - x: width 5 gives arc->x + 3 with
    // dx 0.
    s->centreX = arc->x + width / 2 + width % 2;
}

// Moves down one row, widens x while the error allows it, and returns the width of the run there.
// On a flat ellipse one row can take many columns.
template <class State> int64_t scanStep(State *s) {
    s->e += s->rowTerm;
    while (s->e >= 0) {
        s->x++;
        s->colTerm -= s->colInc;
        s->e += s->colTerm;
    }
    s->y--;
    s->rowTerm -= s->rowInc;
    int64_t slw = 2 * s->x + s->dx;
    // The edge runs exactly through a pixel centre here, and the right-hand pixel is left out so
    // that shapes sharing an edge do not both draw it.
    if (s->e == s->colTerm && slw > 1) slw--;
    return slw;
}

} // namespace

// Sets the terms so that the first scanStep lands on the highest row that can hold a pixel. A 4 by
// 2 ellipse starts at y 2, e -208, rowTerm 192, colTerm -16 and yields runs of 1 and 4.
void miFillArcStartI(const ArcRec *arc, miFillArcState *s) {
    scanStart(arc, s);
    const int64_t width = arc->width, height = arc->height;
    // For a circle the squared size is a common factor and cancels, leaving steps of 8 at any
    // diameter.
    if (width == height) {
        s->rowInc = 8;
        s->colInc = 8;
        s->rowTerm = 8 * s->y;
        // An even width has a pixel column on the axis, so the topmost point can be a pixel and
        // the scan starts one row higher.
        if (!(width & 1)) {
            int64_t oldY = s->y;
            s->y = s->y + 1;
            s->rowTerm = 8 * oldY + 4;
            s->colTerm = -4;
            s->e = -8 * s->y;
        } else {
            s->colTerm = 0;
            s->e = -1;
        }
    } else {
        s->rowInc = 8 * width * width;
        s->colInc = 8 * height * height;
        s->rowTerm = s->y * s->rowInc;
        if (!(height & 1)) s->rowTerm -= s->rowInc / 2;
        if (!(width & 1)) {
            s->y = s->y + 1;
            s->rowTerm += s->rowInc;
            s->colTerm = -(s->colInc / 2);
            s->e = s->colTerm - s->rowTerm;
        } else {
            s->colTerm = 0;
            s->e = -(s->colInc / 8);
        }
    }
}

// Same set-up as the ellipse branch of miFillArcStartI. At 65535 by 65535 the terms reach about
// 1.1e15, below 2^53, so the doubles stay exact and scanStep can still compare them for equality.
void miFillArcStartD(const ArcRec *arc, miFillArcStateD *s) {
    scanStart(arc, s);
    const int64_t width = arc->width, height = arc->height;
    const double w = double(width), h = double(height);
    s->rowInc = 8.0 * w * w;
    s->colInc = 8.0 * h * h;
    s->rowTerm = double(s->y) * s->rowInc;
    if (!(height & 1)) s->rowTerm -= s->rowInc / 2.0;
    if (!(width & 1)) {
        s->y = s->y + 1;
        s->rowTerm += s->rowInc;
        s->colTerm = -s->colInc / 2.0;
        s->e = s->colTerm - s->rowTerm;
    } else {
        s->colTerm = 0;
        s->e = -s->colInc / 8.0;
    }
}

int64_t miFillArcStepI(miFillArcState *s) {
    return scanStep(s);
}

int64_t miFillArcStepD(miFillArcStateD *s) {
    return scanStep(s);
}

// ---- Whole ellipses -------------------------------------------------------------------------

namespace {

// Draws two mirrored rows per step, from the outside to the centre.
template <class State, void (*Start)(const ArcRec *, State *), int64_t (*Step)(State *)>
void fillWhole(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    State s;
    Start(arc, &s);
    miArcSpanBuf buf;
    // There are at most height / 2 + 1 steps of two runs, so height + 2 is enough.
    if (!miArcSpanBufInit(&buf, int64_t(arc->height) + 2, miArcClipFor(drawable, gc, true))) return;
    int64_t ox = 0, oy = 0;
    if (gc->translate) {
        ox = drawable->x;
        oy = drawable->y;
    }
    while (s.y > 0) {
        int64_t slw = Step(&s);
        int64_t xl = s.centreX - s.x + ox;
        miArcSpanBufAdd(&buf, xl, s.centreY - s.y + oy, slw);
        // No mirror for the centre row of an even height, nor for a single pixel exactly on the
        // edge, which at the bottom lies on the excluded boundary. The 4 by 2 ellipse thus fills
        // rows 0 and 1, not row 2.
        if (s.y + s.dy != 0 && !(slw <= 1 && s.e == s.colTerm))
            miArcSpanBufAdd(&buf, xl, s.centreY + s.y + s.dy + oy, slw);
    }
    miArcSpanBufFlush(&buf, drawable, gc);
    miArcSpanBufFree(&buf);
}

} // namespace

void miFillWholeArcI(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    fillWhole<miFillArcState, miFillArcStartI, miFillArcStepI>(drawable, gc, arc);
}

void miFillWholeArcD(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    fillWhole<miFillArcStateD, miFillArcStartD, miFillArcStepD>(drawable, gc, arc);
}

// ---- Slice edges ---------------------------------------------------------------------------

void miArcAngleToDelta(int angle, int width, int height, int64_t *dx, int64_t *dy, double *ddx,
                       double *ddy) {
    // The axis angles are set by hand because cos and sin do not give exact zeros there, and
    // miSliceEdgeFromAngle tests dx and dy against 0.
    switch (angle) {
        case 0:
            *dx = -1;
            *dy = 0;
            if (ddx) *ddx = width / 2.0;
            if (ddy) *ddy = 0;
            return;
        case miArcQuadrant:
            *dx = 0;
            *dy = 1;
            if (ddx) *ddx = 0;
            if (ddy) *ddy = -height / 2.0;
            return;
        case miArcHalfCircle:
            *dx = 1;
            *dy = 0;
            if (ddx) *ddx = -width / 2.0;
            if (ddy) *ddy = 0;
            return;
        case miArcHalfCircle + miArcQuadrant:
            *dx = 0;
            *dy = -1;
            if (ddx) *ddx = 0;
            if (ddy) *ddy = height / 2.0;
            return;
        default:
            break;
    }
    double a = angle * M_PI / 11520.0;
    // 11520 units make a half turn, and the direction is stretched with the box. The real offsets
    // ddx and ddy are half of it, with y pointing down.
    double vx = std::cos(a) * width;
    double vy = std::sin(a) * height;
    if (ddx) *ddx = vx / 2.0;
    if (ddy) *ddy = -vy / 2.0;
    double ax = std::fabs(vx), ay = std::fabs(vy);
    double scale = ax >= ay ? ax : ay;
    if (!(scale > 0)) {
        *dx = 0;
        *dy = 0;
        return;
    }
    // Scales the larger part to 32768: an eighth of a turn in a 200 by 100 box gives dx 32768 and
    // dy 16384.
    int64_t ix = int64_t(std::floor(ax * 32768 / scale + 0.5));
    int64_t iy = int64_t(std::floor(ay * 32768 / scale + 0.5));
    *dx = vx < 0 ? -ix : ix;
    *dy = vy < 0 ? -iy : iy;
}

// Expects the slope in edge->dx and edge->dy with dy above 0, and replaces it with stepping terms
// for stepEdge. On return edge->dx is the remainder, not the slope.
void miSliceEdgeFromLine(const ArcRec *arc, miSliceEdgeState *edge, int64_t k, Bool top,
                         Bool left) {
    // The same starting row as the scan, one beyond the first row drawn, since stepEdge runs
    // before the edge is used.
    int64_t y = arc->height / 2;
    if (!(arc->width & 1)) y++;
    if (!top) {
        y = -y;
        if (arc->height & 1) y--;
    }
    // 64 bits: y times dx passes 2^31 for circles 65534 wide and more.
    int64_t xady = k + y * edge->dx;
    int64_t x;
    // Takes the last column strictly before the line, also for negative values: with dy 4, xady 8
    // gives x 1 and xady -8 gives x -3. The remainder e then lies in 1..dy.
    if (xady > 0)
        x = (xady - 1) / edge->dy;
    else
        x = -((-xady) / edge->dy + 1);
    edge->e = xady - x * edge->dy;
    // When x grows from row to row, the distance to the next column is measured from the other
    // side.
    if ((top && edge->dx < 0) || (!top && edge->dx > 0)) edge->e = edge->dy - edge->e + 1;
    // A left edge takes the first column on or past the line, so two slices sharing a line neither
    // overlap nor leave a gap.
    if (left) x++;
    x += arc->x + arc->width / 2;
    edge->x = x;
    // Splits the slope into whole columns and a remainder: dx 10 over dy 4 is 2 columns a row,
    // with one extra every second row.
    if (edge->dx > 0) {
        edge->extraX = 1;
        edge->stepX = edge->dx / edge->dy;
        edge->dx = edge->dx % edge->dy;
    } else {
        edge->extraX = -1;
        edge->stepX = -((-edge->dx) / edge->dy);
        edge->dx = (-edge->dx) % edge->dy;
    }
    // Below the centre the scan moves upward, so the edge moves the other way.
    if (!top) {
        edge->extraX = -edge->extraX;
        edge->stepX = -edge->stepX;
    }
}

void miSliceEdgeFromAngle(const ArcRec *arc, int angle, miSliceEdgeState *edge, Bool top,
                          Bool left) {
    int64_t dx, dy;
    miArcAngleToDelta(angle, arc->width, arc->height, &dx, &dy, nullptr, nullptr);
    // A horizontal edge limits no row by column; the row ranges in miArcSliceInit do that. It is
    // parked far outside on its own side.
    if (dy == 0) {
        edge->x = left ? -65536 : 65536;
        edge->stepX = 0;
        edge->e = 0;
        // With these values stepEdge raises e above 0 and leaves x alone.
        edge->dx = -1;
        edge->dy = 0;
        edge->extraX = 0;
        return;
    }
    // A vertical edge stays at the centre column, under the same rule as sloped ones: width 5
    // gives offset 3 for a left edge and 2 for a right one, width 4 gives 2 and 1.
    if (dx == 0) {
        int64_t x = arc->x + arc->width / 2;
        if (left && (arc->width & 1))
            x++;
        else if (!left && !(arc->width & 1))
            x--;
        edge->x = x;
        edge->stepX = 0;
        edge->e = 0;
        edge->dx = -1;
        edge->dy = 0;
        edge->extraX = 0;
        return;
    }
    // miSliceEdgeFromLine divides by dy and needs it positive; turning both signs keeps the line.
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    // Odd sizes put the centre on a half pixel. Doubling dx and dy turns those halves into whole
    // numbers in k.
    int64_t k = ((arc->height & 1) ? dx : 0) + ((arc->width & 1) ? dy : 0);
    edge->dx = dx * 2;
    edge->dy = dy * 2;
    miSliceEdgeFromLine(arc, edge, k, top, left);
}

namespace {

// Brings the angle into 0 up to but not including a full circle, so an end at the full circle
// becomes 0, as the tests in miArcSliceInit expect.
int normAngle(int a) {
    while (a < 0) a += miArcFullCircle;
    while (a >= miArcFullCircle) a -= miArcFullCircle;
    return a;
}

// Offset of the arc point from the centre, with y pointing up. Exact values on the axes keep
// chords between them exactly level or upright.
void chordPoint(int a, double w2, double h2, double *x, double *y) {
    switch (a) {
        case 0:
            *x = w2;
            *y = 0;
            return;
        case miArcHalfCircle:
            *x = -w2;
            *y = 0;
            return;
        case miArcQuadrant:
            *x = 0;
            *y = h2;
            return;
        case miArcHalfCircle + miArcQuadrant:
            *x = 0;
            *y = -h2;
            return;
        default:
            break;
    }
    double r = a * M_PI / 11520.0;
    *x = std::cos(r) * w2;
    *y = std::sin(r) * h2;
}

// Fixes an edge at column x; stepEdge then leaves x unchanged.
void outOfTheWay(miSliceEdgeState *e, int64_t x) {
    e->x = x;
    e->stepX = 0;
    e->e = 0;
    e->dx = -1;
    e->dy = 0;
    e->extraX = 0;
}

} // namespace

// Works out which rows of each half belong to the slice and which edges cut them. The slice runs
// counterclockwise from a1 to a2, so above the centre edge1 limits the right and edge2 the left,
// and below it is the reverse. FALSE means there is nothing to draw.
Bool miArcSliceInit(const ArcRec *arc, miArcSliceState *slice, GCPtr gc) {
    int a1, a2;
    if (arc->angle2 < 0) {
        a1 = arc->angle1 + arc->angle2;
        a2 = arc->angle1;
    } else {
        a1 = arc->angle1;
        a2 = arc->angle1 + arc->angle2;
    }
    a1 = normAngle(a1);
    a2 = normAngle(a2);
    const int64_t height = arc->height;
    slice->upperFrom = 0;
    slice->upperTo = height / 2;
    // An even height has one centre row, which the upper half draws by default, so the lower half
    // starts at 1.
    slice->lowerFrom = 1 - height % 2;
    slice->lowerTo = slice->upperTo - 1;
    slice->upperSplit = slice->lowerSplit = FALSE;
    if (gc->arcMode == 1) { // PieSlice
        slice->edge1Upper = a1 < miArcHalfCircle;
        slice->edge2Upper = a2 <= miArcHalfCircle;
        // One edge lies on the axis and the slice takes in lower rows down from it, so the lower
        // half also gets the centre row. A start of height lies past the last row and leaves a
        // half empty.
        if (a2 == 0 || a1 == miArcHalfCircle) {
            slice->upperFrom =
                (a2 != 0 ? slice->edge2Upper : slice->edge1Upper) ? slice->lowerFrom : height;
            slice->lowerFrom = 0;
        } else if (a1 == 0 || a2 == miArcHalfCircle) {
            // The mirrored case: the upper half starts above the centre row of an even height,
            // which lies on the slice's lower boundary.
            slice->upperFrom = slice->lowerFrom;
            slice->lowerFrom = (a1 != 0 ? slice->edge1Upper : slice->edge2Upper) ? height : 0;
        } else if (slice->edge1Upper == slice->edge2Upper) {
            // Both edges are in one half. If a2 is below a1 the slice goes round the long way and
            // that half keeps its two outer ends; otherwise the other half is empty.
            if (a2 < a1) {
                slice->upperSplit = slice->edge1Upper;
                slice->lowerSplit = !slice->edge1Upper;
            } else if (slice->edge1Upper) {
                slice->upperFrom = 1;
                slice->lowerFrom = height;
            } else {
                slice->lowerFrom = 0;
                slice->upperFrom = height;
            }
        }
        miSliceEdgeFromAngle(arc, a1, &slice->edge1, slice->edge1Upper, !slice->edge1Upper);
        miSliceEdgeFromAngle(arc, a2, &slice->edge2, slice->edge2Upper, slice->edge2Upper);
        return TRUE;
    }
    // Chord.
    double w2 = arc->width / 2.0, h2 = arc->height / 2.0;
    double x1, y1, x2, y2;
    chordPoint(a1, w2, h2, &x1, &y1);
    chordPoint(a2, w2, h2, &x2, &y2);
    double ddx = x2 - x1, ddy = y2 - y1;
    // Shifts the points from the true centre to the whole row and column the scan counts from.
    if (arc->height & 1) {
        y1 -= 0.5;
        y2 -= 0.5;
    }
    if (arc->width & 1) {
        x1 += 0.5;
        x2 += 0.5;
    }
    bool negX = ddx < 0, negY = ddy < 0;
    double ax = std::fabs(ddx), ay = std::fabs(ddy);
    double scale = ax > ay ? ax : ay;
    if (!(scale > 0)) return FALSE;
    int64_t edx = int64_t(std::floor(ax * 32768 / scale + 0.5));
    int64_t edy = int64_t(std::floor(ay * 32768 / scale + 0.5));
    if (edy == 0) {
        // Running leftward, the chord has its slice above it, otherwise below. A row exactly on
        // the chord goes to the lower piece: at y1 2 the upper piece starts at row 3 and the lower
        // one ends at row 2.
        if (negX) {
            int64_t y = int64_t(std::floor(y1 + 1.0));
            if (y >= 0) {
                slice->upperFrom = y;
                slice->lowerFrom = height;
            } else {
                slice->lowerTo = -y - height % 2;
            }
        } else {
            int64_t y = int64_t(std::floor(y1));
            if (y >= 0) {
                slice->upperTo = y;
            } else {
                slice->upperFrom = height;
                slice->lowerFrom = -y - height % 2;
            }
        }
        // These flags make both edges right limits, and 65536 is beyond any clipped column.
        slice->edge1Upper = TRUE;
        outOfTheWay(&slice->edge1, 65536);
        slice->edge2 = slice->edge1;
        slice->edge2Upper = FALSE;
        return TRUE;
    }
    if (edx == 0) {
        // The slice is left of a chord running down, so its last column is strictly before the
        // chord; otherwise the first is on or after it.
        if (negY) x1 -= 1.0;
        outOfTheWay(&slice->edge1, int64_t(std::ceil(x1)) + arc->x + arc->width / 2);
        slice->edge1Upper = negY;
        slice->edge2 = slice->edge1;
        slice->edge2Upper = !slice->edge1Upper;
        return TRUE;
    }
    // edy is kept positive, so the sign of the slope goes into edx alone.
    if (negX) edx = -edx;
    if (negY) edx = -edx;
    // Puts the line through the midpoint of the two points, which shares the rounding of the slope
    // between both ends.
    int64_t k = int64_t(std::ceil((double(edy) * (x1 + x2) - double(edx) * (y1 + y2)) / 2.0));
    slice->edge1.dx = edx;
    slice->edge1.dy = edy;
    slice->edge2.dx = edx;
    slice->edge2.dy = edy;
    slice->edge1Upper = negY;
    slice->edge2Upper = !slice->edge1Upper;
    miSliceEdgeFromLine(arc, &slice->edge1, k, slice->edge1Upper, !slice->edge1Upper);
    miSliceEdgeFromLine(arc, &slice->edge2, k, slice->edge2Upper, slice->edge2Upper);
    return TRUE;
}

// ---- Slices ---------------------------------------------------------------------------------

namespace {

// With stepX 2, dx 2, dy 4, extraX 1 and e 4, two calls move x by 2 and then 3, which is 10 / 4 a
// row.
inline void stepEdge(miSliceEdgeState *e) {
    e->x -= e->stepX;
    e->e -= e->dx;
    if (e->e <= 0) {
        e->x -= e->extraX;
        e->e += e->dy;
    }
}

// Both ends are inclusive, and r below l means an empty range.
inline void addRange(miArcSpanBuf *buf, int64_t l, int64_t r, int64_t row) {
    if (r >= l) miArcSpanBufAdd(buf, l, row, r - l + 1);
}

template <class State, void (*Start)(const ArcRec *, State *), int64_t (*Step)(State *)>
void fillPart(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    State s;
    Start(arc, &s);
    miArcSliceState slice;
    if (!miArcSliceInit(arc, &slice, gc)) return;
    int64_t n = arc->height;
    // A split row takes two runs instead of one, and at most one half is split.
    if (slice.upperSplit || slice.lowerSplit) n += arc->height / 2 + 1;
    miArcSpanBuf buf;
    if (!miArcSpanBufInit(&buf, n + 2, miArcClipFor(drawable, gc, true))) return;
    if (gc->translate) {
        s.centreX += drawable->x;
        s.centreY += drawable->y;
        // The edges need the x offset too; their row is implied by the number of steps.
        slice.edge1.x += drawable->x;
        slice.edge2.x += drawable->x;
    }
    while (s.y > 0) {
        int64_t slw = Step(&s);
        // Stepped on rows outside the ranges as well, or the edges would fall out of line with the
        // scan.
        stepEdge(&slice.edge1);
        stepEdge(&slice.edge2);
        // The row between the edges; a split row keeps the two ends outside them instead.
        auto addRow = [&](int64_t row, int64_t xl, int64_t xr, Bool split) {
            // The gap lies between edge1 on its left and edge2 on its right, so the runs go from
            // the left end to xr and from xl to the right end.
            if (split) {
                addRange(&buf, s.centreX - s.x, xr, row);
                addRange(&buf, xl, s.centreX - s.x + slw - 1, row);
            } else {
                addRange(&buf, xl, xr, row);
            }
        };
        if (s.y >= slice.upperFrom && s.y <= slice.upperTo) {
            int64_t row = s.centreY - s.y;
            int64_t xl = s.centreX - s.x, xr = xl + slw - 1;
            if (slice.edge1Upper && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2Upper && slice.edge2.x > xl) xl = slice.edge2.x;
            addRow(row, xl, xr, slice.upperSplit);
        }
        if (s.y >= slice.lowerFrom && s.y <= slice.lowerTo) {
            int64_t row = s.centreY + s.y + s.dy;
            int64_t xl = s.centreX - s.x, xr = xl + slw - 1;
            if (!slice.edge1Upper && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2Upper && slice.edge2.x < xr) xr = slice.edge2.x;
            addRow(row, xl, xr, slice.lowerSplit);
        }
    }
    miArcSpanBufFlush(&buf, drawable, gc);
    miArcSpanBufFree(&buf);
}

} // namespace

void miFillPartArcI(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    fillPart<miFillArcState, miFillArcStartI, miFillArcStepI>(drawable, gc, arc);
}

void miFillPartArcD(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    fillPart<miFillArcStateD, miFillArcStartD, miFillArcStepD>(drawable, gc, arc);
}

void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs) {
    for (int i = 0; i < narcs; i++) {
        const ArcRec *arc = &arcs[i];
        // A width of 1 has its edge half a pixel from the centre, which touches pixels only on a
        // row through the centre, and an odd height has no such row.
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1)))
            continue;
        // At 800 the largest terms are about 8 * 800 * 800 * 400, or 2.05e9, still below 2^31.
        // Circles use steps of 8, so their size does not matter.
        bool integer = arc->width == arc->height || (arc->width <= 800 && arc->height <= 800);
        // A full turn or more ignores the start angle and the arc mode.
        if (arc->angle2 >= miArcFullCircle || arc->angle2 <= -miArcFullCircle) {
            if (integer)
                miFillWholeArcI(drawable, gc, arc);
            else
                miFillWholeArcD(drawable, gc, arc);
        } else {
            if (integer)
                miFillPartArcI(drawable, gc, arc);
            else
                miFillPartArcD(drawable, gc, arc);
        }
    }
}
