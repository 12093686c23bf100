// Pel rules of thin lines, thin arcs, filled arcs and polygons. They are the server's own
// rules for the same shapes, so that drawing through the graphics interface and drawing
// through spans give the same pels. The rules are stated for y growing downwards, so every
// routine here works on y' = -y and turns its spans back.
#include "gpi_internal.h"

#include <algorithm>
#include <cmath>

namespace halo::gpi {

namespace {

// Breaks lines, arcs and polygons into horizontal spans, stepping from row to row or pel to pel
// with error terms instead of computing each position anew. The public routines return at once
// unless sp.ok is set, negate y on entry and work downwards; emit() turns y back and hands the
// span to the painter. Thin arcs walk one quadrant and mirror it under a quadrant mask, while
// filled arcs walk from the outer rows to the centre and cut each row with slice edges. Arc angles
// are in 1/64 degree, so 5760 is a quarter turn and 23040 a full one.
inline int sign(int64_t v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Emits a span in the y-down frame.
inline void emit(SpanPainter &sp, int64_t x, int64_t v, int64_t w) {
    // Empty spans are dropped here, so callers may pass a width of zero.
    if (w > 0) sp.Span(int32_t(x), int32_t(-v), int32_t(w));
}

// One segment of a thin line in the y-down frame, without its end point.
void segmentSpans(SpanPainter &sp, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int sx = sign(dx), sy = sign(dy);
    // du is the longer extent and sets the number of steps; the sign of e tells when the shorter
    // axis moves too. From (0,0) to (4,2), e starts at 0 and the pels are (0,0), (1,1), (2,1) and
    // (3,2).
    int64_t du = std::max(adx, ady), dv = std::min(adx, ady);
    int64_t e1 = 2 * dv, e2 = 2 * dv - 2 * du, e = 2 * dv - du;
    int64_t x = x1, y = y1;
    // A tie at e == 0 moves rightward lines over and holds the others back. The line from (4,2) to
    // (0,0) thus meets the same pels as the one drawn the other way.
    auto stay = [&] { return (sx > 0 && e < 0) || (sx <= 0 && e <= 0); };
    if (adx > ady) {
        int64_t spanX = x, spanY = y, width = 0;
        auto close = [&] {
            // A leftward run begins at its right end, so its start is moved back: spanX 4 and
            // width 2 start at 3.
            int64_t start = sx < 0 ? spanX - (width - 1) : spanX;
            emit(sp, start, spanY, width);
        };
        for (int64_t i = 0; i < du; i++) {
            width++;
            if (stay()) {
                e += e1;
                x += sx;
            } else {
                close();
                x += sx;
                y += sy;
                e += e2;
                spanX = x, spanY = y, width = 0;
            }
        }
        // The last run has no step after it to close it.
        close();
    } else {
        // Steep and diagonal lines have one pel to a row. Equal end points give du = 0 and paint
        // nothing.
        for (int64_t i = 0; i < du; i++) {
            emit(sp, x, y, 1);
            if (stay()) {
                e += e1;
            } else {
                x += sx;
                e += e2;
            }
            y += sy;
        }
    }
}

} // namespace

// The end point is left out, so a caller joining lines does not paint the joint twice. y is
// widened before it is negated, because the smallest 32-bit value has no positive counterpart.
void zeroLine(SpanPainter &sp, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!sp.ok) return;
    segmentSpans(sp, x0, -int64_t(y0), x1, -int64_t(y1));
}

void zeroPolyline(SpanPainter &sp, const std::vector<POINTL> &pts, bool) {
    if (!sp.ok || pts.empty()) return;
    for (size_t i = 0; i + 1 < pts.size(); i++)
        segmentSpans(sp, pts[i].x, -int64_t(pts[i].y), pts[i + 1].x, -int64_t(pts[i + 1].y));
    const POINTL &a = pts.front(), &b = pts.back();
    // The segments omit their end points, so the last point is added here, unless the path returns
    // to its start, which is already painted. A two-point line keeps it in any case, so a line
    // from a point to itself gives one pel.
    if (pts.size() == 2 || a.x != b.x || a.y != b.y) emit(sp, b.x, -int64_t(b.y), 1);
}

// ------------------------------------------------------------------------------------------
// Thin arcs
// ------------------------------------------------------------------------------------------
namespace {

// A mark left at this position does not fire until the walk gets that far, so arcs have to stay
// below 65536 in half extent.
constexpr int64_t kOut = 65536;
// A place on the quadrant walk where the set of drawn quadrants changes. When x or y is reached,
// mask replaces the current one.
struct Mark {
    int64_t x = kOut, y = kOut;
    // Bits 0 to 3 stand for the upper right, upper left, lower left and lower right quadrants, the
    // order in which angles grow.
    int mask = 0;
};

// State of the walk over one quadrant. x and y are measured from the top centre outwards and down,
// d picks the next step, and a, b, k1 and k3 update d. dx and dy give the straight step, along x
// at first and along y after octantShift.
struct ArcState {
    int64_t x = 0, y = 0, k1 = 0, k3 = 0, a = 0, b = 0, d = 0, dx = 0, dy = 0, alpha = 0, beta = 0;
    int64_t centreX = 0, topY = 0, centreX2 = 0, bottomY = 0, w = 0, h = 0;
    int firstMask = 0;
    Mark startMark, startMark2, endMark, endMark2;
    int64_t markX = 0, markY = 0;
    int64_t angleFrom = 0, angleTo = 0;
};

// The quarter angles are spelled out because std::cos leaves a tiny remainder where the result
// should be exactly 0.
double dcos(int64_t a) {
    switch (a) {
        case 0:
            return 1;
        case 5760:
            return 0;
        case 11520:
            return -1;
        case 17280:
            return 0;
        default:
            return std::cos(double(a) * M_PI / 11520.0);
    }
}
double dsin(int64_t a) {
    switch (a) {
        case 0:
            return 0;
        case 5760:
            return 1;
        case 11520:
            return 0;
        case 17280:
            return -1;
        default:
            return std::sin(double(a) * M_PI / 11520.0);
    }
}

// Folds an angle into 0 to 23039: -5760 becomes 17280. The second test must follow the first,
// since -23040 is turned into 23040 and only then into 0.
int64_t norm(int64_t v) {
    if (v < 0) v = 23040 - ((-v) % 23040);
    if (v >= 23040) v %= 23040;
    return v;
}

int64_t absTrunc(double v) {
    int64_t t = int64_t(v); // toward zero
    return t < 0 ? -t : t;
}

// Prepares the walk for an ellipse, and for a partial arc also the first mask and the marks.
// Returns true for a full ellipse, which needs no marks.
bool arcInit(int64_t ax, int64_t ay, int64_t width, int64_t height, int64_t angle1, int64_t angle2,
             ArcState &s, bool allowFull) {
    // With an odd width the axis falls between two columns: a width of 5 at ax = 0 covers columns
    // 0 to 5, with centres 2 and 3.
    int64_t l = width & 1;
    if (width == height) {
        // For a circle the general terms below share the factor width squared, and this is what
        // remains after dividing by it. A width of 10 starts with a = 28, b = 12 and d = -3.
        s.alpha = s.beta = 4;
        s.k1 = -8;
        s.k3 = -16;
        s.b = 12;
        s.a = 4 * width - 12;
        s.d = 17 - 2 * width;
        if (l) {
            s.b = 8;
            s.a = 4 * width - 8;
            s.d = 10 - 2 * width;
        }
    } else if (width == 0 || height == 0) {
        // A flat arc is a straight line. The negative d with zero increments holds the walk to the
        // straight step.
        s.alpha = s.beta = s.k1 = s.k3 = 0;
        s.a = -height;
        s.b = 0;
        s.d = -1;
    } else {
        s.alpha = 4 * width * width;
        s.beta = 4 * height * height;
        s.k1 = 2 * s.beta;
        s.k3 = s.k1 + 2 * s.alpha;
        s.b = l ? 0 : -s.beta;
        s.a = s.alpha * height;
        s.d = s.b - (s.a >> 1) - (s.alpha >> 2);
        if (l) s.d -= s.beta >> 2;
        s.a -= s.b;
        s.b -= s.k1;
        s.a += s.k1;
        s.d += s.b;
        s.k1 = -s.k1;
        s.k3 = -s.k3;
        s.b = -s.b;
        s.d = s.b - s.a - s.d;
        s.a = s.a - 2 * s.b;
    }
    s.dx = 1;
    s.dy = 0;
    s.w = (width + 1) / 2;
    s.h = height / 2;
    s.centreX = ax + width / 2;
    s.topY = ay;
    s.centreX2 = s.centreX + l;
    s.bottomY = ay + height;
    // An arc of no size gets an empty mask, so arcPoints produces nothing.
    if (width == 0 && height == 0) {
        s.x = s.y = 0;
        s.firstMask = 0;
        s.angleFrom = s.angleTo = 0;
        s.startMark = s.endMark = Mark{};
        return false;
    }
    // The centre points at offset zero are produced separately by arcPoints, so the walk starts
    // one step on.
    if (width == 0) {
        s.x = 0;
        s.y = 1;
    } else {
        s.x = 1;
        s.y = 0;
    }
    int64_t start, end;
    if (angle1 == 0 && angle2 >= 23040) {
        start = end = 0;
    } else {
        // Limits the sweep to one turn. A negative sweep swaps the ends, so the arc runs from
        // start to end with rising angle: 5760 with sweep -5760 becomes 0 to 5760.
        int64_t a2 = std::clamp<int64_t>(angle2, -23040, 23040);
        if (a2 < 0)
            start = angle1 + a2, end = angle1;
        else
            start = angle1, end = angle1 + a2;
        start = norm(start);
        end = norm(end);
    }
    s.angleFrom = start;
    s.angleTo = end;
    if (allowFull && start == end && angle2 != 0 && width && height) {
        s.firstMask = 15;
        s.startMark = s.endMark = Mark{};
        return true;
    }
    auto markOf = [&](int64_t angle) {
        Mark m;
        // The octant decides which coordinate marks the angle: x within 45 degrees of the top and
        // bottom, y near the sides. That is the coordinate that advances at each step there, so
        // the mark is not jumped over.
        int64_t seg = angle / 2880;
        if (height == 0 || (((seg + 1) & 2) && width != 0)) {
            m.x = absTrunc(dcos(angle) * double(width + 1) / 2.0);
            m.y = -1;
        } else {
            m.y = s.h - absTrunc(dsin(angle) * double(height) / 2.0);
            m.x = kOut;
        }
        return m;
    };
    Mark S = markOf(start), E = markOf(end);
    s.markX = S.x;
    s.markY = S.y;
    // The arc passes through angle 0, as from 17280 to 5760, so the quadrant test below needs
    // either condition, not both.
    bool overlap = angle2 != 0 && end <= start;
    int fm = 0;
    for (int i = 0; i < 4; i++) {
        // Collects the quadrants the arc touches, even in a single end point; the masks below
        // narrow this down.
        bool in = overlap ? (i * 5760 <= end || (i + 1) * 5760 > start)
                          : (i * 5760 <= end && (i + 1) * 5760 > start);
        if (in) fm |= 1 << i;
    }
    s.firstMask = fm;
    S.mask = E.mask = fm;
    int64_t startseg = start / 5760, endseg = end / 5760;
    bool ov = overlap && startseg == endseg;
    bool marksEqual = S.x == E.x && S.y == E.y;
    if (!(marksEqual && ov)) {
        // The walk goes from the top and bottom centres to the sides, so angles rise along it in
        // odd quadrants and fall in even ones. A start angle in an odd quadrant therefore means
        // off until the mark is met, and in an even quadrant on until the mark.
        if (startseg & 1) {
            if (!ov) s.firstMask &= ~(1 << startseg);
            if (S.x > E.x || S.y > E.y) E.mask &= ~(1 << startseg);
        } else {
            S.mask &= ~(1 << startseg);
            if (!ov && (S.x < E.x || S.y < E.y || (marksEqual && (endseg & 1))))
                E.mask &= ~(1 << startseg);
        }
        // The end angle mirrors this: an odd quadrant is on until the mark, an even one off until
        // it.
        if (endseg & 1) {
            E.mask &= ~(1 << endseg);
            if (!ov && (S.x > E.x || S.y > E.y || (marksEqual && !(startseg & 1))))
                S.mask &= ~(1 << endseg);
        } else {
            if (!ov) s.firstMask &= ~(1 << endseg);
            if (S.x < E.x || S.y < E.y) S.mask &= ~(1 << endseg);
        }
    }
    // One end is marked by x and the other by y. Within a degree of an octant boundary both can
    // fall on the same step, and equal masks then make the order in which they fire irrelevant.
    if (start != 0 && ((S.y < 0) != (E.y < 0))) {
        int64_t ms = start % 2880, me = end % 2880;
        if ((ms < 64 || ms > 2816) && (me < 64 || me > 2816)) {
            if (S.y < 0) {
                int64_t i = absTrunc(dsin(start) * double(height) / 2.0);
                if (s.h - i == E.y) S.mask = E.mask;
            } else {
                int64_t i = absTrunc(dsin(end) * double(height) / 2.0);
                if (s.h - i == S.y) E.mask = S.mask;
            }
        }
    }
    // Marks that switch a quadrant on are kept as start marks and those that switch it off as end
    // marks, because arcPoints tests them at different moments.
    if (startseg & 1) {
        s.startMark = S;
        s.endMark = Mark{};
    } else {
        s.endMark = S;
        s.startMark = Mark{};
    }
    if (endseg & 1) {
        s.endMark2 = E;
        s.startMark2 = Mark{};
        // Two marks of one kind are put in the order the walk meets them, since arcPoints moves to
        // the second after the first has fired.
        if (s.endMark2.x < s.endMark.x || s.endMark2.y < s.endMark.y)
            std::swap(s.endMark2, s.endMark);
    } else {
        s.startMark2 = E;
        s.endMark2 = Mark{};
        if (s.startMark2.x < s.startMark.x || s.startMark2.y < s.startMark.y)
            std::swap(s.startMark2, s.startMark);
    }
    // The walk starts past position zero and would miss this mark, so its mask takes effect at
    // once.
    if (s.startMark.x == 0 || s.startMark.y == 0) {
        s.firstMask = s.startMark.mask;
        s.startMark = s.startMark2;
    }
    // Here there are no steps. arcPoints produces the two pels under bits 1 and 3, so bits 0 and 2
    // are copied onto them, and the end mark at x = 0 then empties the mask before the closing
    // points.
    if (width == 0 && height == 1) {
        s.firstMask |= s.endMark.mask;
        s.firstMask |= s.firstMask << 1;
        s.endMark.x = 0;
        s.endMark.mask = 0;
    }
    return false;
}

void octantShift(ArcState &s) {
    // A negative a tells that the curve has passed 45 degrees. Until then there is nothing to
    // change.
    if (s.a >= 0) return;
    // The last row was reached before the slope passed 45 degrees, so the rest is flat: d stays at
    // -1 and the walk runs along the row to the side.
    if (s.y == s.h) {
        s.d = -1;
        s.a = s.b = s.k1 = 0;
        return;
    }
    // Re-expresses the error terms for steps along y from the current point, so ellipseStep goes
    // on unchanged with dx and dy exchanged.
    int64_t dxp = 2 * s.k1 - s.k3;
    s.k1 = dxp - s.k1;
    s.k3 = -s.k3;
    s.b = s.b + s.a - (s.k1 >> 1);
    s.d = s.b + ((-s.a) >> 1) - s.d + (s.k3 >> 3);
    s.a = (dxp >= 0 ? dxp / 2 : -((-dxp) / 2)) - s.a;
    s.dx = 0;
    s.dy = 1;
}

// Moves straight along dx and dy while d is negative and diagonally otherwise, then updates d from
// the terms so far without multiplying.
void ellipseStep(ArcState &s) {
    s.b -= s.k1;
    if (s.d < 0) {
        s.x += s.dx;
        s.y += s.dy;
        s.a += s.k1;
        s.d += s.b;
    } else {
        s.x += 1;
        s.y += 1;
        s.a += s.k3;
        s.d -= s.a;
    }
}

// The same step for the first octant of a circle, where x advances each time. A width of 10 visits
// (1,0), (2,0), (3,1) and (4,2), where a has fallen to -12.
void circleStep(ArcState &s) {
    s.b -= s.k1;
    s.x += 1;
    if (s.d < 0) {
        s.a += s.k1;
        s.d += s.b;
    } else {
        s.y += 1;
        s.a += s.k3;
        s.d -= s.a;
    }
}

struct Pt {
    int64_t x, y;
    bool operator==(const Pt &o) const = default;
};

// Appends the pels of the arc, y still growing downwards. Full circles of even width walk one
// octant, other full ellipses one quadrant, and partial arcs one quadrant with marks switching the
// mask.
void arcPoints(int64_t ax, int64_t ay, int64_t width, int64_t height, int64_t angle1,
               int64_t angle2, std::vector<Pt> &out) {
    ArcState s;
    bool full = arcInit(ax, ay, width, height, angle1, angle2, s, true);
    int mask = s.firstMask;
    auto point = [&](int bit) -> Pt {
        switch (bit) {
            case 0:
                return {s.centreX + s.x, s.topY + s.y};
            case 1:
                return {s.centreX2 - s.x, s.topY + s.y};
            case 2:
                return {s.centreX2 - s.x, s.bottomY - s.y};
            default:
                return {s.centreX + s.x, s.bottomY - s.y};
        }
    };
    auto emit = [&](int bit, Pt p) {
        if (mask & (1 << bit)) out.push_back(p);
    };
    // An even width has a single centre column, so its top and bottom pels are added once here.
    // With an odd width the first step of the walk covers both centre columns.
    if (!(width & 1)) {
        emit(1, {s.centreX2, s.topY});
        emit(3, {s.centreX2, s.bottomY});
    }
    if (s.endMark.x == 0 || s.endMark.y == 0) {
        mask = s.endMark.mask;
        s.endMark = s.endMark2;
    }
    if (full && width == height && !(width & 1)) {
        int64_t cMid = s.topY + s.h, cRight = s.centreX + s.h, cLeft = s.centreX - s.h;
        for (;;) {
            out.push_back({s.centreX + s.x, s.topY + s.y});
            out.push_back({s.centreX - s.x, s.topY + s.y});
            out.push_back({s.centreX - s.x, s.bottomY - s.y});
            out.push_back({s.centreX + s.x, s.bottomY - s.y});
            // The other octant is this one with x and y exchanged, so the walk can stop at 45
            // degrees.
            if (s.a < 0) break;
            out.push_back({cRight - s.y, cMid - s.x});
            out.push_back({cLeft + s.y, cMid - s.x});
            out.push_back({cLeft + s.y, cMid + s.x});
            out.push_back({cRight - s.y, cMid + s.x});
            circleStep(s);
        }
        // At the diagonal the last four points can repeat those mirrored one step before, and they
        // are dropped to paint each pel once. For width 10, (4,2) is also the mirror image of
        // (3,1).
        if (s.x > 1 && out.size() >= 5 && out[out.size() - 1] == out[out.size() - 5])
            out.resize(out.size() - 4);
        // Puts the walk at its end, so the closing lines below add the side points.
        s.x = s.w;
        s.y = s.h;
    } else if (full) {
        while (s.y < s.h || s.x < s.w) {
            octantShift(s);
            for (int bit = 0; bit < 4; bit++) out.push_back(point(bit));
            ellipseStep(s);
        }
    } else {
        while (s.y < s.h || s.x < s.w) {
            octantShift(s);
            // Start marks act before the points of the step and end marks after them, so the pels
            // at both ends of the arc are drawn.
            if (s.x == s.startMark.x || s.y == s.startMark.y) {
                mask = s.startMark.mask;
                s.startMark = s.startMark2;
            }
            for (int bit = 0; bit < 4; bit++) emit(bit, point(bit));
            if (s.x == s.endMark.x || s.y == s.endMark.y) {
                mask = s.endMark.mask;
                s.endMark = s.endMark2;
            }
            ellipseStep(s);
        }
    }
    if (s.x == s.startMark.x || s.y == s.startMark.y) mask = s.startMark.mask;
    // The loops stop short of the side points. With an even height the upper and lower quadrants
    // share that row, so one point on each side is enough; an odd height has two such rows.
    emit(0, point(0));
    emit(2, point(2));
    if (height & 1) {
        emit(1, point(1));
        emit(3, point(3));
    }
}

} // namespace

// Paints the arc pel by pel. The outline reaches x + w and h rows down, so the box is w + 1 by h +
// 1 pels.
void zeroArcPoints(SpanPainter &sp, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a1,
                   int32_t a2, bool) {
    if (!sp.ok) return;
    std::vector<Pt> pts;
    // (x, y) is the top-left corner in device coordinates; the arc works top-down.
    arcPoints(x, -int64_t(y), w, h, a1, a2, pts);
    for (const Pt &p : pts) emit(sp, p.x, p.y, 1);
}

// ------------------------------------------------------------------------------------------
// Filled arcs
// ------------------------------------------------------------------------------------------
namespace {

// State of a filled ellipse: x is the half width reached so far, y the rows still left to the
// centre, and e the error that decides when x grows. N is an integer, or double where the products
// would become too large.
template <class N> struct FillState {
    int64_t centreX = 0, centreY = 0, y = 0, dx = 0, dy = 0;
    N e = 0, rowInc = 0, rowTerm = 0, colInc = 0, colTerm = 0;
    int64_t x = 0;
};

// Sets the terms so that one fillStep call yields the outermost row. An even width begins one row
// further out than an odd one.
template <class N>
void fillStart(int64_t ax, int64_t ay, int64_t width, int64_t height, FillState<N> &s) {
    s.y = height / 2;
    s.dy = height & 1;
    s.centreY = s.y + ay;
    s.dx = 1 - (width & 1);
    s.centreX = ax + width / 2 + (width & 1);
    s.x = 0;
    // For a circle the general terms are divided by width squared, which keeps them small at any
    // size.
    if (width == height && std::is_integral_v<N>) {
        s.rowInc = 8;
        s.colInc = 8;
        s.rowTerm = N(8 * s.y);
        if (!(width & 1)) {
            int64_t oldY = s.y;
            s.y = s.y + 1;
            s.rowTerm = N(8 * oldY + 4);
            s.colTerm = -4;
            s.e = N(-8 * s.y);
        } else {
            s.colTerm = 0;
            s.e = -1;
        }
    } else {
        s.rowInc = N(8) * N(width) * N(width);
        s.colInc = N(8) * N(height) * N(height);
        s.rowTerm = N(s.y) * s.rowInc;
        if (!(height & 1)) s.rowTerm -= std::is_integral_v<N> ? s.rowInc / 2 : s.rowInc / N(2.0);
        if (!(width & 1)) {
            s.y += 1;
            s.rowTerm += s.rowInc;
            s.colTerm = std::is_integral_v<N> ? -(s.colInc / 2) : -s.colInc / N(2.0);
            s.e = s.colTerm - s.rowTerm;
        } else {
            s.colTerm = 0;
            s.e = std::is_integral_v<N> ? -(s.colInc / 8) : -s.colInc / N(8.0);
        }
    }
}

// Moves one row towards the centre, widens x until the error is negative again and returns the
// width of the row in pels.
template <class N> int64_t fillStep(FillState<N> &s) {
    s.e += s.rowTerm;
    while (s.e >= 0) {
        s.x += 1;
        s.colTerm -= s.colInc;
        s.e += s.colTerm;
    }
    s.y -= 1;
    s.rowTerm -= s.rowInc;
    int64_t slw = 2 * s.x + s.dx;
    // The outline passes exactly through the last column, and of the two edges the right one gives
    // up its pel.
    if (s.e == s.colTerm && slw > 1) slw -= 1;
    return slw;
}

// One side of a slice, followed row by row. x is the limiting column, stepX the whole columns per
// row, and e counts down by dx to tell when extraX is due.
struct SliceEdge {
    int64_t x = 0, stepX = 0, extraX = 0, e = 0, dy = 0, dx = 0;
};

// The two edges and the rows they leave. The ranges count rows from the centre separately for the
// upper and lower half, and the flags tell which half an edge cuts. A split half is painted on
// both sides of a gap.
struct Slice {
    SliceEdge edge1, edge2;
    int64_t upperFrom = 0, upperTo = 0, lowerFrom = 0, lowerTo = 0;
    bool edge1Upper = false, edge2Upper = false, upperSplit = false, lowerSplit = false;
};

// Gives the direction of an angle on the ellipse, with the larger part scaled to 32768. For the
// quarter angles edgeFromAngle only asks which part is zero, so their signs do not matter.
void angleToDelta(int64_t angle, int64_t width, int64_t height, int64_t *dx, int64_t *dy) {
    switch (angle) {
        case 0:
            *dx = -1, *dy = 0;
            return;
        case 5760:
            *dx = 0, *dy = 1;
            return;
        case 11520:
            *dx = 1, *dy = 0;
            return;
        case 17280:
            *dx = 0, *dy = -1;
            return;
        default:
            break;
    }
    double ddx = std::cos(double(angle) * M_PI / 11520.0) * double(width);
    double ddy = std::sin(double(angle) * M_PI / 11520.0) * double(height);
    double ax = std::fabs(ddx), ay = std::fabs(ddy);
    double scale = ax >= ay ? ax : ay;
    int64_t ix = int64_t(std::floor(ax * 32768.0 / scale + 0.5));
    int64_t iy = int64_t(std::floor(ay * 32768.0 / scale + 0.5));
    *dx = ddx < 0 ? -ix : ix;
    *dy = ddy < 0 ? -iy : iy;
}

void edgeFromLine(int64_t ax, int64_t width, int64_t height, SliceEdge &edge, int64_t k, bool top,
                  bool left) {
    // The same starting row as in fillStart, so that edgeStep and fillStep stay on the same row.
    int64_t y = height / 2 + ((width & 1) ? 0 : 1);
    if (!top) {
        y = -y;
        if (height & 1) y -= 1;
    }
    int64_t dx = edge.dx, dy = edge.dy;
    int64_t xady = k + y * dx;
    // The largest whole x strictly left of the line, for either sign: 6 / 3 gives 1, 0 gives -1
    // and -3 / 3 gives -2. The rest e then lies in 1 to dy, as edgeStep expects.
    int64_t x = xady > 0 ? (xady - 1) / dy : -((-xady) / dy + 1);
    int64_t e = xady - x * dy;
    if ((top && dx < 0) || (!top && dx > 0)) e = dy - e + 1;
    // A left limit takes the next column. A pel exactly on the line thus belongs to the right-hand
    // piece, and neighbouring slices neither overlap nor leave a gap.
    if (left) x += 1;
    x = x + ax + width / 2;
    edge.x = x;
    edge.e = e;
    // Splits the slope into whole columns and a remainder: dx 7 and dy 3 give 2 columns per row
    // and a remainder of 1.
    if (dx > 0) {
        edge.extraX = 1;
        edge.stepX = dx / dy;
        edge.dx = dx % dy;
    } else {
        edge.extraX = -1;
        edge.stepX = -((-dx) / dy);
        edge.dx = (-dx) % dy;
    }
    // Rows of the lower half are also walked towards the centre, which is upwards, so the edge
    // moves the other way.
    if (!top) {
        edge.extraX = -edge.extraX;
        edge.stepX = -edge.stepX;
    }
}

void edgeFromAngle(int64_t ax, int64_t width, int64_t height, int64_t angle, SliceEdge &edge,
                   bool top, bool left) {
    int64_t dx, dy;
    angleToDelta(angle, width, height, &dx, &dy);
    edge = SliceEdge{};
    // A horizontal edge limits rows and not columns, so it is put far outside the arc.
    if (dy == 0) {
        edge.x = left ? -65536 : 65536;
        // With stepX at 0 and dx at -1, e grows on each edgeStep and x stays where it is.
        edge.dx = -1;
        return;
    }
    if (dx == 0) {
        edge.x = ax + width / 2;
        if (left && (width & 1)) edge.x += 1;
        if (!left && !(width & 1)) edge.x -= 1;
        edge.dx = -1;
        return;
    }
    // The same line with both signs turned; edgeFromLine divides by dy and needs it positive.
    if (dy < 0) dx = -dx, dy = -dy;
    // Odd extents put the centre half a pel off. Doubling dx and dy keeps that half in whole
    // numbers.
    int64_t k = ((height & 1) ? dx : 0) + ((width & 1) ? dy : 0);
    edge.dx = dx * 2;
    edge.dy = dy * 2;
    edgeFromLine(ax, width, height, edge, k, top, left);
}

void sliceInit(int64_t ax, int64_t width, int64_t height, int64_t angle1, int64_t angle2, bool pie,
               Slice &sl) {
    int64_t a1, a2;
    if (angle2 < 0)
        a1 = angle1 + angle2, a2 = angle1;
    else
        a1 = angle1, a2 = angle1 + angle2;
    while (a1 < 0) a1 += 23040;
    while (a1 >= 23040) a1 -= 23040;
    while (a2 < 0) a2 += 23040;
    while (a2 >= 23040) a2 -= 23040;
    // Distances from the centre row, which the upper half owns when the height is even. A height
    // of 4 gives 0 to 2 above and 1 to 1 below.
    sl.upperFrom = 0;
    sl.upperTo = height / 2;
    sl.lowerFrom = 1 - (height & 1);
    sl.lowerTo = sl.upperTo - 1;
    sl.upperSplit = sl.lowerSplit = false;
    if (pie) {
        sl.edge1Upper = a1 < 11520;
        sl.edge2Upper = a2 <= 11520;
        // Storing height as the first row switches a half off, because y does not get beyond
        // height / 2.
        if (a2 == 0 || a1 == 11520) {
            sl.upperFrom = (a2 != 0 ? sl.edge2Upper : sl.edge1Upper) ? sl.lowerFrom : height;
            sl.lowerFrom = 0;
        } else if (a1 == 0 || a2 == 11520) {
            sl.upperFrom = sl.lowerFrom;
            sl.lowerFrom = (a1 != 0 ? sl.edge1Upper : sl.edge2Upper) ? height : 0;
        } else if (sl.edge1Upper == sl.edge2Upper) {
            // Both edges lie in one half and the slice goes round the long way, as from 5760 to
            // 5120. That half is painted on both sides of the notch and the other one whole.
            if (a2 < a1) {
                sl.upperSplit = sl.edge1Upper;
                sl.lowerSplit = !sl.edge1Upper;
            } else if (sl.edge1Upper) {
                sl.upperFrom = 1;
                sl.lowerFrom = height;
            } else {
                sl.lowerFrom = 0;
                sl.upperFrom = height;
            }
        }
        // Angles grow leftwards in the upper half and rightwards in the lower, so the start edge
        // is a right limit above and a left limit below. The end edge is the reverse.
        edgeFromAngle(ax, width, height, a1, sl.edge1, sl.edge1Upper, !sl.edge1Upper);
        edgeFromAngle(ax, width, height, a2, sl.edge2, sl.edge2Upper, sl.edge2Upper);
        return;
    }
    double w2 = double(width) / 2.0, h2 = double(height) / 2.0;
    auto endPoint = [&](int64_t a, double *x, double *y) {
        switch (a) {
            case 0:
                *x = w2, *y = 0;
                return;
            case 11520:
                *x = -w2, *y = 0;
                return;
            case 5760:
                *x = 0, *y = h2;
                return;
            case 17280:
                *x = 0, *y = -h2;
                return;
            default:
                *x = std::cos(double(a) * M_PI / 11520.0) * w2;
                *y = std::sin(double(a) * M_PI / 11520.0) * h2;
        }
    };
    double x1, y1, x2, y2;
    endPoint(a1, &x1, &y1);
    endPoint(a2, &x2, &y2);
    double ddx = x2 - x1, ddy = y2 - y1;
    // Moves the end points by half a pel, since the centre of an odd extent lies between pels.
    if (height & 1) y1 -= 0.5, y2 -= 0.5;
    if (width & 1) x1 += 0.5, x2 += 0.5;
    bool negX = ddx < 0, negY = ddy < 0;
    ddx = std::fabs(ddx);
    ddy = std::fabs(ddy);
    double scale = ddx > ddy ? ddx : ddy;
    sl.edge1 = SliceEdge{};
    sl.edge1.dx = int64_t(std::floor(ddx * 32768.0 / scale + 0.5));
    sl.edge1.dy = int64_t(std::floor(ddy * 32768.0 / scale + 0.5));
    // A horizontal chord cuts whole rows. A chord running left has its arc above it, and one
    // running right has it below.
    if (sl.edge1.dy == 0) {
        if (negX) {
            // For a half turn from angle 0 with an even height, y1 is 0 and y becomes 1, so the
            // centre row is left out.
            int64_t y = int64_t(std::floor(y1 + 1.0));
            if (y >= 0) {
                sl.upperFrom = y;
                sl.lowerFrom = height;
            } else {
                sl.lowerTo = -y - (height & 1);
            }
        } else {
            int64_t y = int64_t(std::floor(y1));
            if (y >= 0) {
                sl.upperTo = y;
            } else {
                sl.upperFrom = height;
                sl.lowerFrom = -y - (height & 1);
            }
        }
        sl.edge1Upper = true;
        // Both edges act as right limits far outside the arc, and the dx of -1 keeps them there.
        sl.edge1 = SliceEdge{65536, 0, 0, 0, 0, -1};
        sl.edge2 = sl.edge1;
        sl.edge2Upper = false;
    } else if (sl.edge1.dx == 0) {
        // A chord running down keeps the part to its left, so x becomes a right limit and the
        // column of the chord itself is excluded.
        if (negY) x1 -= 1.0;
        sl.edge1.x = int64_t(std::ceil(x1)) + ax + width / 2;
        sl.edge1Upper = negY;
        sl.edge1.stepX = 0;
        sl.edge1.e = 0;
        sl.edge1.dx = -1;
        sl.edge2 = sl.edge1;
        sl.edge2Upper = !sl.edge1Upper;
    } else {
        if (negX) sl.edge1.dx = -sl.edge1.dx;
        if (negY) sl.edge1.dx = -sl.edge1.dx;
        // The constant of the line is averaged over both end points, so the rounding of the
        // direction favours neither.
        int64_t k = int64_t(
            std::ceil((double(sl.edge1.dy) * (x1 + x2) - double(sl.edge1.dx) * (y1 + y2)) / 2.0));
        sl.edge2.dx = sl.edge1.dx;
        sl.edge2.dy = sl.edge1.dy;
        sl.edge1Upper = negY;
        sl.edge2Upper = !sl.edge1Upper;
        // The chord is one line, followed once in the upper half and once in the lower.
        edgeFromLine(ax, width, height, sl.edge1, k, sl.edge1Upper, !sl.edge1Upper);
        edgeFromLine(ax, width, height, sl.edge2, k, sl.edge2Upper, sl.edge2Upper);
    }
}

// Moves an edge one row towards the centre. When e is used up it takes one more column and refills
// e, which keeps e in 1 to dy.
inline void edgeStep(SliceEdge &e) {
    e.x -= e.stepX;
    e.e -= e.dx;
    if (e.e <= 0) {
        e.x -= e.extraX;
        e.e += e.dy;
    }
}

// Paints two rows per step, one above the centre and its mirror below, until the centre is
// reached. fillStep and both edgeStep calls must run on every row, even on rows that are not
// painted, or the outline and the edges drift apart.
template <class N>
void fillArcT(SpanPainter &sp, int64_t ax, int64_t ay, int64_t width, int64_t height, int64_t a1,
              int64_t a2, bool whole, bool pie) {
    FillState<N> s;
    fillStart(ax, ay, width, height, s);
    auto span = [&](int64_t l, int64_t r, int64_t row) {
        if (r >= l) emit(sp, l, row, r - l + 1);
    };
    if (whole) {
        while (s.y > 0) {
            int64_t slw = fillStep(s);
            emit(sp, s.centreX - s.x, s.centreY - s.y, slw);
            // The lower row is skipped where it is the centre row just painted, or the single pel
            // of the tip. A 4 by 4 circle gets rows of 1, 3, 4 and 3 pels.
            if (!(s.y + s.dy == 0 || (slw <= 1 && s.e == s.colTerm)))
                emit(sp, s.centreX - s.x, s.centreY + s.y + s.dy, slw);
        }
        return;
    }
    Slice sl;
    sliceInit(ax, width, height, a1, a2, pie, sl);
    while (s.y > 0) {
        int64_t slw = fillStep(s);
        edgeStep(sl.edge1);
        edgeStep(sl.edge2);
        int64_t y = s.y;
        if (sl.upperFrom <= y && y <= sl.upperTo) {
            int64_t row = s.centreY - y;
            int64_t xl = s.centreX - s.x, xr = xl + slw - 1;
            if (sl.edge1Upper && sl.edge1.x < xr) xr = sl.edge1.x;
            if (sl.edge2Upper && sl.edge2.x > xl) xl = sl.edge2.x;
            // With a split, the edges bound the gap: an outline of columns 0 to 9 with edges at 3
            // and 7 gives 0 to 3 and 7 to 9.
            if (!sl.upperSplit) {
                span(xl, xr, row);
            } else {
                span(s.centreX - s.x, xr, row);
                span(xl, s.centreX - s.x + slw - 1, row);
            }
        }
        if (sl.lowerFrom <= y && y <= sl.lowerTo) {
            int64_t row = s.centreY + y + s.dy;
            int64_t xl = s.centreX - s.x, xr = xl + slw - 1;
            if (!sl.edge1Upper && sl.edge1.x > xl) xl = sl.edge1.x;
            if (!sl.edge2Upper && sl.edge2.x < xr) xr = sl.edge2.x;
            if (!sl.lowerSplit) {
                span(xl, xr, row);
            } else {
                span(s.centreX - s.x, xr, row);
                span(xl, s.centreX - s.x + slw - 1, row);
            }
        }
    }
}

} // namespace

void fillArc(SpanPainter &sp, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a1, int32_t a2,
             bool pieSlice) {
    if (!sp.ok) return;
    if (a2 == 0 || w <= 0 || h <= 0 || (w == 1 && (h & 1))) return;
    // A sweep of a full turn or more, in either direction, needs no edges.
    bool whole = a2 >= 23040 || a2 <= -23040;
    int64_t ay = -int64_t(y);
    // The terms of unequal extents grow with their products, so large ones switch to double.
    // Circles stay with integers at any size.
    if (w == h || (w <= 800 && h <= 800))
        fillArcT<int64_t>(sp, x, ay, w, h, a1, a2, whole, pieSlice);
    else
        fillArcT<double>(sp, x, ay, w, h, a1, a2, whole, pieSlice);
}

// ------------------------------------------------------------------------------------------
// Polygons
// ------------------------------------------------------------------------------------------
namespace {

struct Edge {
    int64_t ytop, ymax; // rows ytop..ymax (y-down)
    int64_t x, d, m, m1, incr1, incr2;
    // 1 for a side that runs down the screen and -1 for one that runs up; only the winding rule
    // uses it.
    int dir;
    // Moves to the next row, keeping x at the exact crossing rounded up. A side going 1 right over
    // 4 rows has x at 0, 1, 1, 1; one going 1 left has 0, 0, 0, 0.
    void Step() {
        if (m1 > 0) {
            if (d > 0)
                x += m1, d += incr1;
            else
                x += m, d += incr2;
        } else {
            if (d >= 0)
                x += m1, d += incr1;
            else
                x += m, d += incr2;
        }
    }
};

} // namespace

// Fills all contours together, so one contour can cut a hole in another, by winding number or by
// alternating in and out.
void fillPolygons(SpanPainter &sp, const std::vector<std::vector<POINTL>> &contours, bool winding) {
    if (!sp.ok) return;
    std::vector<Edge> edges;
    int64_t ymin = INT64_MAX, ymax = INT64_MIN;
    for (const auto &c : contours) {
        if (c.size() < 3) continue;
        for (size_t i = 0; i < c.size(); i++) {
            // The first point follows the last, so an open contour is closed by itself.
            const POINTL &prev = c[i == 0 ? c.size() - 1 : i - 1], &curr = c[i];
            int64_t py = -int64_t(prev.y), cy = -int64_t(curr.y);
            // A horizontal side crosses no row; the sides next to it bound the area.
            if (py == cy) continue;
            int64_t ux, uy, lx, ly;
            int dir;
            if (py > cy)
                lx = prev.x, ly = py, ux = curr.x, uy = cy, dir = -1;
            else
                lx = curr.x, ly = cy, ux = prev.x, uy = py, dir = 1;
            Edge e{};
            e.ytop = uy;
            // The bottom row is left out, so two sides meeting at a point are not both counted on
            // its row.
            e.ymax = ly - 1;
            e.dir = dir;
            int64_t dy = ly - uy, dx = lx - ux;
            e.x = ux;
            e.m = dx / dy;
            // Division truncates towards zero, so the alternative step m1 lies one further from
            // zero, below m for leftward sides and above it for the others.
            if (dx < 0) {
                e.m1 = e.m - 1;
                e.incr1 = 2 * dy * e.m1 - 2 * dx;
                e.incr2 = 2 * dy * e.m - 2 * dx;
                e.d = 2 * e.m * dy - 2 * dx - 2 * dy;
            } else {
                e.m1 = e.m + 1;
                e.incr1 = 2 * dx - 2 * dy * e.m1;
                e.incr2 = 2 * dx - 2 * dy * e.m;
                e.d = 2 * dx - 2 * e.m * dy;
            }
            edges.push_back(e);
            ymin = std::min(ymin, uy);
            ymax = std::max(ymax, ly);
        }
    }
    if (edges.empty()) return;
    // With the sides sorted by top row, next only moves forward as the rows go down.
    std::sort(edges.begin(), edges.end(),
              [](const Edge &a, const Edge &b) { return a.ytop < b.ytop; });
    std::vector<Edge> active;
    std::vector<std::pair<int64_t, int>> xs;
    size_t next = 0;
    for (int64_t y = ymin; y < ymax; y++) {
        while (next < edges.size() && edges[next].ytop == y) active.push_back(edges[next++]);
        xs.clear();
        for (const Edge &e : active) xs.push_back({e.x, e.dir});
        // Sorted again on each row, because sides may cross.
        std::stable_sort(xs.begin(), xs.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // Crossings pair up as entry and exit. The exit column is not painted, so areas that share
        // a side do not overlap.
        if (!winding) {
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                emit(sp, xs[i].first, y, xs[i + 1].first - xs[i].first);
        } else {
            int count = 0;
            int64_t start = 0;
            for (const auto &p : xs) {
                int before = count;
                count += p.second;
                // A span starts where the count leaves zero and ends where it returns. Two nested
                // contours of one direction count 1, 2, 1, 0 and fill as one span, without a hole.
                if (before == 0 && count != 0) start = p.first;
                if (before != 0 && count == 0) emit(sp, start, y, p.first - start);
            }
        }
        size_t k = 0;
        for (Edge &e : active) {
            // Sides that end on this row are dropped and the rest move on. k does not pass the
            // element being read, so the list is compacted in place.
            if (e.ymax == y) continue;
            e.Step();
            active[k++] = e;
        }
        active.resize(k);
    }
}

} // namespace halo::gpi
