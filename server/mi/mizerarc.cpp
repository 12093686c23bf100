// Thin arcs: one pixel per step of an incremental ellipse algorithm in integers, solid,
// on-off dashed or double dashed. Arcs it does not take go to the wide arc code.
#include <cmath>
#include <cstdlib>

#include "miarc.h"
#include "miline.h"
#include "os.h"

namespace {

// A mark the walk does not meet: both coordinates lie past the half-width and half-height it steps
// to, so no equality test matches. Being large, it also sorts behind real marks in the less-than
// comparisons that order two marks.
constexpr miZeroArcMark kOutOfRange = {65536, 65536, 0};

// Angles count 11520 to the half circle, 64 to the degree. The axis angles are answered exactly
// because the products are truncated to int, where a tiny rounding error could move a mark by a
// pixel.
double dcos(int a) {
    switch (a) {
        case 0:
            return 1.0;
        case miArcQuadrant:
            return 0.0;
        case miArcHalfCircle:
            return -1.0;
        case miArcHalfCircle + miArcQuadrant:
            return 0.0;
        default:
            return std::cos(a * M_PI / 11520.0);
    }
}

double dsin(int a) {
    switch (a) {
        case 0:
            return 0.0;
        case miArcQuadrant:
            return 1.0;
        case miArcHalfCircle:
            return 0.0;
        case miArcHalfCircle + miArcQuadrant:
            return -1.0;
        default:
            return std::sin(a * M_PI / 11520.0);
    }
}

// Brings an angle into 0 up to but not including a full circle. -5760 becomes 23040 - 5760 =
// 17280. A negative whole turn comes out of the first test as exactly a full circle, and the
// second test then makes it 0.
int normalise(int v) {
    if (v < 0) v = miArcFullCircle - ((-v) % miArcFullCircle);
    if (v >= miArcFullCircle) v %= miArcFullCircle;
    return v;
}

bool sameMark(const miZeroArcMark &s, const miZeroArcMark &e) {
    return s.x == e.x && s.y == e.y;
}

// Turns an angle into the step of the walk where it falls. The octants beside the top and bottom
// are marked by x, the others by y, the axis that moves on every step there. The unused coordinate
// is -1 for x and 65536 for y marks, so any x mark compares smaller than any y mark, which is the
// order the walk meets them. In a 100 by 100 arc angle 0 gives y = 50 and 5760 gives x = 0.
void markFromAngle(const ArcRec *arc, const miZeroArcState *info, int angle, miZeroArcMark *m) {
    int seg = angle / miArcOctant;
    if (arc->height == 0 || (((seg + 1) & 2) && arc->width != 0)) {
        m->x = std::abs(int(dcos(angle) * (arc->width + 1) / 2.0));
        m->y = -1;
    } else {
        m->y = int(info->h) - std::abs(int(dsin(angle) * arc->height / 2.0));
        m->x = 65536;
    }
}

// The 64-bit terms give the results of the 32-bit stepping wherever that did not overflow.
inline void octantShift(miZeroArcState *s) {
    // A negative a means the curve has become steeper than one to one, so the straight step must
    // change from x to y and the error terms are converted to match. It has to run before each
    // step; once converted, a is no longer negative for a normal ellipse and the terms stay as
    // they are.
    if (s->a < 0) {
        // Already on the middle row with columns still to go, as in very flat arcs: d stays at -1
        // and all increments are zero, so the remaining steps are purely horizontal until x
        // reaches w.
        if (s->y == s->h) {
            s->d = -1;
            s->a = s->b = s->k1 = 0;
        } else {
            int64_t dx = (s->k1 << 1) - s->k3;
            s->k1 = dx - s->k1;
            s->k3 = -s->k3;
            s->b = s->b + s->a - (s->k1 >> 1);
            s->d = s->b + ((-s->a) >> 1) - s->d + (s->k3 >> 3);
            if (dx < 0)
                s->a = -((-dx) >> 1) - s->a;
            else
                s->a = (dx >> 1) - s->a;
            s->dx = 0;
            s->dy = 1;
        }
    }
}

// The sign of d picks the step: negative moves straight along (dx, dy), otherwise diagonally. b
// must be updated first, since the straight branch adds the new b to d.
inline void ellipseStep(miZeroArcState *s) {
    s->b -= s->k1;
    if (s->d < 0) {
        s->x += s->dx;
        s->y += s->dy;
        s->a += s->k1;
        s->d += s->b;
    } else {
        s->x++;
        s->y++;
        s->a += s->k3;
        s->d -= s->a;
    }
}

// The same recurrence with the straight step fixed to x. It holds only before the octant change,
// so its caller stops as soon as a is negative and gets the other octant by reflection.
inline void circleStep(miZeroArcState *s) {
    s->b -= s->k1;
    s->x++;
    if (s->d < 0) {
        s->a += s->k1;
        s->d += s->b;
    } else {
        s->y++;
        s->a += s->k3;
        s->d -= s->a;
    }
}

// Mirrors the one computed quadrant into the four of the arc. q runs counter-clockwise from the
// upper right and matches bit q of the masks, so 0 and 1 are the top half and 2 and 3 the bottom
// half.
inline miZeroArcPt quadrantPoint(const miZeroArcState &s, int q) {
    switch (q) {
        case 0:
            return {int(s.centreX + s.x), int(s.topY + s.y)};
        case 1:
            return {int(s.centreX2 - s.x), int(s.topY + s.y)};
        case 2:
            return {int(s.centreX2 - s.x), int(s.bottomY - s.y)};
        default:
            return {int(s.centreX + s.x), int(s.bottomY - s.y)};
    }
}

} // namespace

// Prepares the walk from the top and bottom of the arc towards its sides, all four quadrants at
// once. firstMask says which quadrants draw at the beginning; each mark holds the mask that takes
// over when its x or y is reached. Returns TRUE only for a full ellipse with allowFull, which
// needs no marks.
Bool miZeroArcInit(const ArcRec *arc, miZeroArcState *info, Bool allowFull) {
    const int64_t width = arc->width, height = arc->height;
    const int l = width & 1;
    if (width == height) {
        // A circle needs no squared sizes: the common factor is divided out of the terms, leaving
        // small constants. They are already advanced to x = 1, where the walk starts.
        info->alpha = info->beta = 4;
        info->k1 = -8;
        info->k3 = -16;
        info->b = 12;
        info->a = (width << 2) - 12;
        info->d = 17 - (width << 1);
        if (l) {
            info->b = 8;
            info->a = (width << 2) - 8;
            info->d = 10 - (width << 1);
        }
    } else if (!width || !height) {
        // A flat arc is a line. With zero height the terms keep the walk going along x; with zero
        // width a is negative, so the first octantShift turns the walk to y.
        info->alpha = info->beta = info->k1 = info->k3 = 0;
        info->a = -height;
        info->b = 0;
        info->d = -1;
    } else {
        info->alpha = (width * width) << 2;
        info->beta = (height * height) << 2;
        info->k1 = info->beta << 1;
        info->k3 = info->k1 + (info->alpha << 1);
        info->b = l ? 0 : -info->beta;
        info->a = info->alpha * height;
        info->d = info->b - (info->a >> 1) - (info->alpha >> 2);
        if (l) info->d -= info->beta >> 2;
        info->a -= info->b;
        // The first step, then the change to the second octant's terms.
        info->b -= info->k1;
        info->a += info->k1;
        info->d += info->b;
        info->k1 = -info->k1;
        info->k3 = -info->k3;
        info->b = -info->b;
        info->d = info->b - info->a - info->d;
        info->a = info->a - (info->b << 1);
    }
    info->dx = 1;
    info->dy = 0;
    // w rounds up and h rounds down. Width 5 gives w = 3, centreX = x + 2 and centreX2 = x + 3, so
    // the step at x = 1 makes the two middle pixels and x = 3 makes x + 5 and x. With width 4 both
    // centres are x + 2.
    info->w = (width + 1) >> 1;
    info->h = height >> 1;
    info->centreX = arc->x + (width >> 1);
    info->topY = arc->y;
    info->centreX2 = info->centreX + (width & 1);
    info->bottomY = arc->y + height;
    info->startMark2 = info->endMark2 = kOutOfRange;
    info->markX = info->markY = 65536;
    // An arc of no size gets an empty mask and unreachable marks, so the generators produce no
    // point for it.
    if (!width && !height) {
        info->x = info->y = 0;
        info->firstMask = 0;
        info->angleFrom = info->angleTo = 0;
        info->startMark = info->endMark = kOutOfRange;
        return FALSE;
    }
    // The walk starts one step off the axis, since startPoints supplies the axis pixels of even
    // widths. With no width that step has to be downwards.
    if (!width) {
        info->x = 0;
        info->y = 1;
    } else {
        info->x = 1;
        info->y = 0;
    }
    int angle1 = arc->angle1, angle2 = arc->angle2;
    int startAngle, endAngle;
    if (angle1 == 0 && angle2 >= miArcFullCircle) {
        startAngle = endAngle = 0;
    } else {
        // A negative extent is turned round so that the arc runs counter-clockwise from startAngle
        // to endAngle from here on. The dash generator restores the requested direction itself,
        // from the sign of the arc's own angle2.
        angle2 = miArcLimitExtent(angle2);
        if (angle2 < 0) {
            startAngle = angle1 + angle2;
            endAngle = angle1;
        } else {
            startAngle = angle1;
            endAngle = angle1 + angle2;
        }
        startAngle = normalise(startAngle);
        endAngle = normalise(endAngle);
    }
    info->angleFrom = startAngle;
    info->angleTo = endAngle;
    // Equal ends with a nonzero extent are a whole turn. Dashing asks for no shortcut because it
    // needs the start mark to know where the pattern begins.
    if (allowFull && startAngle == endAngle && angle2 != 0 && width && height) {
        info->firstMask = 0xf;
        info->startMark = info->endMark = kOutOfRange;
        return TRUE;
    }
    miZeroArcMark start, end;
    markFromAngle(arc, info, startAngle, &start);
    markFromAngle(arc, info, endAngle, &end);
    info->markX = start.x;
    info->markY = start.y;
    // The arc passes through angle 0, or is a whole turn, when its end is not beyond its start. A
    // quadrant is then touched if it lies on either side of the gap instead of having to satisfy
    // both conditions.
    bool overlap = angle2 != 0 && endAngle <= startAngle;
    int mask = 0;
    // From 2880 to 8640 quadrants 0 and 1 qualify and the mask is 3. From 17280 through zero to
    // 2880 it is quadrants 3 and 0, mask 9.
    for (int i = 0; i < 4; i++) {
        bool in = overlap ? (i * miArcQuadrant <= endAngle || (i + 1) * miArcQuadrant > startAngle)
                          : (i * miArcQuadrant <= endAngle && (i + 1) * miArcQuadrant > startAngle);
        if (in) mask |= 1 << i;
    }
    info->firstMask = mask;
    start.mask = end.mask = mask;
    const int startseg = startAngle / miArcOctant / 2;
    const int endseg = endAngle / miArcOctant / 2;
    // From here overlap means something narrower: both ends share a quadrant and the arc covers it
    // except for a gap between them. That quadrant is drawn at both ends of the walk, so it must
    // stay in firstMask.
    overlap = overlap && startseg == endseg;
    if (!(sameMark(start, end) && overlap)) {
        // In odd quadrants the walk follows rising angles, so the start angle switches drawing on;
        // in even ones it runs against them, so the start angle switches drawing off. A mask
        // belongs to the whole moment of its mark, hence the comparisons: the mark met first must
        // also carry the correct state of the other end's quadrant.
        if (startseg & 1) {
            if (!overlap) info->firstMask &= ~(1 << startseg);
            if (start.x > end.x || start.y > end.y) end.mask &= ~(1 << startseg);
        } else {
            start.mask &= ~(1 << startseg);
            if (!overlap &&
                (start.x < end.x || start.y < end.y || (sameMark(start, end) && (endseg & 1))))
                end.mask &= ~(1 << startseg);
        }
        // The mirror case: the end angle switches an odd quadrant off and an even one on. Equal
        // marks in different quadrants are settled by the order of the walk, which applies start
        // marks before a point and end marks after it.
        if (endseg & 1) {
            end.mask &= ~(1 << endseg);
            if (!overlap &&
                (start.x > end.x || start.y > end.y || (sameMark(start, end) && !(startseg & 1))))
                start.mask &= ~(1 << endseg);
        } else {
            if (!overlap) info->firstMask &= ~(1 << endseg);
            if (start.x < end.x || start.y < end.y) start.mask &= ~(1 << endseg);
        }
    }
    // Near 45 degrees the two marks may name the same step through different axes.
    if (startAngle && ((start.y < 0) != (end.y < 0))) {
        // Within one degree, 64 units, of an octant boundary on both ends. If the mark given by x
        // lies on the very row named by the other, the two are one step, and sharing one mask
        // keeps the second from undoing the first.
        int sr = (startAngle + miArcOctant) % miArcOctant;
        int er = (endAngle + miArcOctant) % miArcOctant;
        if ((sr < 64 || sr > 2816) && (er < 64 || er > 2816)) {
            if (start.y < 0) {
                int i = std::abs(int(dsin(startAngle) * arc->height / 2.0));
                if (info->h - i == end.y) start.mask = end.mask;
            } else {
                int i = std::abs(int(dsin(endAngle) * arc->height / 2.0));
                if (info->h - i == start.y) end.mask = start.mask;
            }
        }
    }
    // Switch-on marks go into the startMark slots and switch-off marks into the endMark slots,
    // whichever end of the arc they come from. This matters because the walk applies the former
    // before drawing the point and the latter after it, so both end pixels are included.
    if (startseg & 1) {
        info->startMark = start;
        info->endMark = kOutOfRange;
    } else {
        info->endMark = start;
        info->startMark = kOutOfRange;
    }
    if (endseg & 1) {
        info->endMark2 = end;
        info->startMark2 = kOutOfRange;
        // The first slot must hold the mark met first, since the walk tests only that slot and
        // moves the second one up when it fires.
        if (info->endMark2.x < info->endMark.x || info->endMark2.y < info->endMark.y) {
            miZeroArcMark t = info->endMark2;
            info->endMark2 = info->endMark;
            info->endMark = t;
        }
    } else {
        info->startMark2 = end;
        info->endMark2 = kOutOfRange;
        if (info->startMark2.x < info->startMark.x || info->startMark2.y < info->startMark.y) {
            miZeroArcMark t = info->startMark2;
            info->startMark2 = info->startMark;
            info->startMark = t;
        }
    }
    // A switch-on mark on the axis lies at the beginning of the walk, where x = 0 would no longer
    // be matched, so its mask becomes the first mask straight away.
    if (!info->startMark.x || !info->startMark.y) {
        info->firstMask = info->startMark.mask;
        info->startMark = info->startMark2;
    }
    // Two pixels, one above the other, both of which come from startPoints. That function looks
    // only at quadrants 1 and 3, so the shift copies bits 0 and 2 there, and the end mark at x = 0
    // with an empty mask switches the walk off afterwards.
    if (!width && height == 1) {
        info->firstMask |= info->endMark.mask;
        info->firstMask |= info->firstMask << 1;
        info->endMark.x = 0;
        info->endMark.mask = 0;
    }
    return FALSE;
}

namespace {

// Where the generated points go: one list, or one run per quadrant.
struct PointSink {
    miZeroArcPt *runs[4];
    miZeroArcPt *limit[4];
    bool perQuadrant;
    // A point beyond the run's limit is dropped, so a run can be cut short but not overflow into
    // its neighbour.
    void put(int q, miZeroArcPt p) {
        int r = perQuadrant ? q : 0;
        if (runs[r] < limit[r]) *runs[r]++ = p;
    }
};

inline void emit(PointSink &sink, const miZeroArcState &s, int mask, int q) {
    if (mask & (1 << q)) sink.put(q, quadrantPoint(s, q));
}

// The axis points of an even-width arc go first; an end mark on an axis gives its mask to
// the walk and the second mark takes its place. Returns the mask to walk with.
int startPoints(const ArcRec *arc, miZeroArcState &info, int mask, PointSink &sink) {
    // An even width has one middle column, whose top and bottom pixels are counted to quadrants 1
    // and 3 so that each appears once. An odd width has two, and the walk makes them at x = 1.
    if (!(arc->width & 1)) {
        if (mask & 2) sink.put(1, {int(info.centreX2), int(info.topY)});
        if (mask & 8) sink.put(3, {int(info.centreX2), int(info.bottomY)});
    }
    // A quarter from 0 to 5760 on a 100 by 100 arc starts with mask 3, which draws the top pixel.
    // Its end mark at x = 0 then leaves mask 1, and the mark at y = 50 with mask 0 moves up to
    // close quadrant 0 at the side.
    if (!info.endMark.x || !info.endMark.y) {
        mask = info.endMark.mask;
        info.endMark = info.endMark2;
    }
    return mask;
}

// The partial-arc walk shared by both generators; startPos (when given) receives the
// position in run startseg where the start mark is met.
void generatePartial(miZeroArcState &info, int mask, PointSink &sink, int startseg,
                     miZeroArcPt **startPos) {
    bool seen = false;
    // Has to run before the points of the step are stored, so that startPos names the slot the
    // start pixel will take. Only the first match counts, as x or y can keep its value for several
    // steps.
    auto testStart = [&]() {
        if (startPos && !seen && (info.x == info.markX || info.y == info.markY)) {
            *startPos = sink.runs[startseg];
            seen = true;
        }
    };
    while (info.y < info.h || info.x < info.w) {
        octantShift(&info);
        testStart();
        if (info.x == info.startMark.x || info.y == info.startMark.y) {
            mask = info.startMark.mask;
            info.startMark = info.startMark2;
        }
        for (int q = 0; q < 4; q++) emit(sink, info, mask, q);
        if (info.x == info.endMark.x || info.y == info.endMark.y) {
            mask = info.endMark.mask;
            info.endMark = info.endMark2;
        }
        ellipseStep(&info);
    }
    testStart();
    // The loop ends before drawing the point at (w, h), so it is made here. With an even height
    // the upper and lower halves meet on one row and quadrants 0 and 2 cover both sides; an odd
    // height has two middle rows and needs all four.
    if (info.x == info.startMark.x || info.y == info.startMark.y) mask = info.startMark.mask;
    emit(sink, info, mask, 0);
    emit(sink, info, mask, 2);
    if ((info.bottomY - info.topY) & 1) {
        emit(sink, info, mask, 1);
        emit(sink, info, mask, 3);
    }
}

// Points one arc can make: both axes stepped once each, the extremes and the centre pixels.
inline int64_t pointsOf(const ArcRec &a) {
    int64_t big = a.width > a.height ? a.width : a.height;
    int64_t small = a.width > a.height ? a.height : a.width;
    return big + small / 2;
}

} // namespace

// Fills pts for a solid arc and returns the position after the last point. The points of the
// quadrants are interleaved, so the list does not follow the curve and cannot be used for dashing.
miZeroArcPt *miZeroArcPoints(const ArcRec *arc, miZeroArcPt *pts) {
    miZeroArcState info;
    Bool full = miZeroArcInit(arc, &info, TRUE);
    int mask = info.firstMask;
    // Four points for each of at most maxPts steps: the caller's array holds that many.
    int64_t room = 4 * pointsOf(*arc);
    PointSink sink{};
    sink.perQuadrant = false;
    sink.runs[0] = pts;
    sink.limit[0] = pts + room;
    mask = startPoints(arc, info, mask, sink);
    if (full) {
        // Reflection about the diagonal needs a centre on a whole pixel in both axes, so it serves
        // even-sized circles; each computed point then yields eight. Other full arcs are walked
        // through both octants.
        if (arc->width == arc->height && !(arc->width & 1)) {
            const int64_t cMid = info.topY + info.h, cRight = info.centreX + info.h,
                          cLeft = info.centreX - info.h;
            miZeroArcPt *begin = sink.runs[0];
            for (;;) {
                sink.put(0, {int(info.centreX + info.x), int(info.topY + info.y)});
                sink.put(0, {int(info.centreX - info.x), int(info.topY + info.y)});
                sink.put(0, {int(info.centreX - info.x), int(info.bottomY - info.y)});
                sink.put(0, {int(info.centreX + info.x), int(info.bottomY - info.y)});
                // The eighth turn is complete. The four points just stored may still be the
                // reflections of the previous step, which the test after the loop finds.
                if (info.a < 0) break;
                sink.put(0, {int(cRight - info.y), int(cMid - info.x)});
                sink.put(0, {int(cLeft + info.y), int(cMid - info.x)});
                sink.put(0, {int(cLeft + info.y), int(cMid + info.x)});
                sink.put(0, {int(cRight - info.y), int(cMid + info.x)});
                circleStep(&info);
            }
            miZeroArcPt *end = sink.runs[0];
            // With width 4 the steps are (1, 0) and (2, 1). The reflection of the first is already
            // (centreX + 2, topY + 3), the last point of the second, so the final four are taken
            // back.
            if (info.x > 1 && end - begin >= 5 && end[-1] == end[-5]) sink.runs[0] -= 4;
            // Places the walk at the side extremes, which the shared lines below then draw as for
            // an ellipse.
            info.x = info.w;
            info.y = info.h;
        } else {
            while (info.y < info.h || info.x < info.w) {
                octantShift(&info);
                for (int q = 0; q < 4; q++) emit(sink, info, 0xf, q);
                ellipseStep(&info);
            }
        }
        if (info.x == info.startMark.x || info.y == info.startMark.y) mask = info.startMark.mask;
        emit(sink, info, mask, 0);
        emit(sink, info, mask, 2);
        if (arc->height & 1) {
            emit(sink, info, mask, 1);
            emit(sink, info, mask, 3);
        }
        return sink.runs[0];
    }
    generatePartial(info, mask, sink, 0, nullptr);
    return sink.runs[0];
}

namespace {

// A half-open stretch of a run, read in steps of dir. Backwards, end is the position before the
// first element.
struct Walk {
    miZeroArcPt *start, *end;
    int dir;
    bool empty() const { return start == end; }
};

} // namespace

// Splits an arc's points into even and odd dashes. Dashes need the pixels in order along the
// curve, so each quadrant is generated into its own run of maxPts points and the runs are then
// read one after another from the start angle. Even points are written upwards from evenPts, odd
// ones downwards from oddPts, and dinfo carries the pattern to the next arc.
void miZeroArcDashPoints(GCPtr gc, const ArcRec *arc, miZeroArcDashState *dinfo,
                         miZeroArcPt *points, int maxPts, miZeroArcPt **evenPts,
                         miZeroArcPt **oddPts) {
    miZeroArcState info;
    miZeroArcInit(arc, &info, FALSE);
    int mask = info.firstMask;
    PointSink sink{};
    sink.perQuadrant = true;
    miZeroArcPt *base[4];
    for (int q = 0; q < 4; q++) {
        base[q] = points + int64_t(q) * maxPts;
        sink.runs[q] = base[q];
        sink.limit[q] = base[q] + maxPts;
    }
    const int startseg = info.angleFrom / miArcQuadrant;
    miZeroArcPt *startPos = base[startseg];
    mask = startPoints(arc, info, mask, sink);
    generatePartial(info, mask, sink, startseg, &startPos);

    // Five stretches for four quadrants: the start quadrant is cut at the start mark, its part
    // from there on comes first, and the rest comes last, after the arc has gone round.
    Walk walks[5];
    for (int k = 0; k < 4; k++) {
        int q = (startseg + k) & 3;
        // Runs are stored from the top or bottom towards the side, which is rising angle in odd
        // quadrants and falling angle in even ones, so the even runs are read backwards.
        if (q & 1)
            walks[k] = {base[q], sink.runs[q], 1};
        else
            walks[k] = {sink.runs[q] - 1, base[q] - 1, -1};
    }
    walks[4] = {walks[0].start, startPos, walks[0].dir};
    walks[0].start = startPos;
    if (startseg & 1) {
        if (!walks[4].empty()) walks[4].end--;
    } else {
        // If the start mark was met after the run's last point, startPos is one past it. Both
        // stretches are pulled back to the last stored point, so the first begins there and the
        // fifth is empty.
        if (walks[0].start > walks[4].start) walks[0].start--;
        if (walks[4].end > walks[4].start) walks[4].end--;
    }
    // A negative extent is drawn clockwise: the order of the stretches is reversed and each is
    // turned round. Elements 0 to 3 read forwards, start 0 and end 4, become start 3 and end -1;
    // an empty stretch stays empty.
    if (arc->angle2 < 0) {
        Walk t = walks[0];
        walks[0] = walks[4];
        walks[4] = t;
        t = walks[1];
        walks[1] = walks[3];
        walks[3] = t;
        for (Walk &w : walks) {
            Walk r = {w.end - w.dir, w.start - w.dir, -w.dir};
            w = r;
        }
    }
    int first = -1, last = -1;
    for (int k = 0; k < 5; k++)
        if (!walks[k].empty()) {
            if (first < 0) first = k;
            last = k;
        }
    if (first < 0) return;
    miZeroArcPt *pt = walks[first].start;
    miZeroArcPt *lastPt = walks[last].end - walks[last].dir;
    miZeroArcPt lastValue = *lastPt;
    bool skipFirst = false;
    // An arc beginning on the pixel where the last open arc ended continues its dashes, and the
    // shared pixel is not drawn twice. Any other arc restarts the pattern at the GC's offset.
    if (dinfo->lastSeen && *pt == dinfo->lastPoint) {
        skipFirst = true;
    } else {
        dinfo->dashNo = dinfo->dashNoStart;
        dinfo->dashUsed = dinfo->dashUsedStart;
    }
    // The last arc may close a chain by ending on the first arc's first pixel, which is then left
    // out. A single-point arc keeps its pixel, since there the last point is also its first.
    bool dropLast = false;
    if (!dinfo->notFirstArc && info.angleFrom != info.angleTo) {
        dinfo->firstPoint = *pt;
        dinfo->firstSeen = 1;
    } else if (!dinfo->arcsAfter && dinfo->firstSeen && lastValue == dinfo->firstPoint &&
               lastPt != walks[first].start) {
        dropLast = true;
    }
    // Whole turns leave the joining point alone, as they have no open end for another arc to
    // continue from.
    if (info.angleFrom != info.angleTo) {
        dinfo->lastSeen = 1;
        dinfo->lastPoint = lastValue;
    }
    const unsigned char *dash = gc->dashes;
    const int ndash = gc->dashCount;
    // The sum matters because advance() below stops only at an entry greater than zero; a list of
    // zeros would keep it looping.
    int dashTotal = 0;
    for (int i = 0; i < ndash; i++) dashTotal += dash[i];
    if (ndash <= 0 || dashTotal == 0) {
        // No pattern to follow: every point is a dash point.
        for (int k = 0; k < 5; k++)
            for (miZeroArcPt *p = walks[k].start; p != walks[k].end; p += walks[k].dir) {
                if ((skipFirst && p == pt) || (dropLast && p == lastPt)) continue;
                *(*evenPts)++ = *p;
            }
        return;
    }
    int dashNo = dinfo->dashNo % ndash;
    int remaining = dash[dashNo] - dinfo->dashUsed;
    auto advance = [&]() {
        // Zero-length entries are passed over without drawing a pixel, which is why this repeats
        // until something remains.
        do {
            if (++dashNo == ndash) dashNo = 0;
            remaining = dash[dashNo];
        } while (remaining <= 0);
    };
    if (remaining <= 0) advance();
    for (int k = 0; k < 5; k++)
        for (miZeroArcPt *p = walks[k].start; p != walks[k].end; p += walks[k].dir) {
            if ((skipFirst && p == pt) || (dropLast && p == lastPt)) continue;
            if (dashNo & 1)
                *(*oddPts)-- = *p;
            else
                *(*evenPts)++ = *p;
            if (--remaining <= 0) advance();
        }
    dinfo->dashNo = dashNo;
    // With an entry of 4 and 1 pixel remaining, 3 is stored, and a joining arc resumes with that 1
    // pixel.
    dinfo->dashUsed = dash[dashNo] - remaining;
}

// ---- The driver -------------------------------------------------------------------------------

namespace {

// Draws n points as PolyPoint or as one-pixel spans, leaving out what lies outside the
// drawable (and so everything a span point could not hold).
void drawPoints(DrawablePtr drawable, GCPtr gc, bool dospans, const miZeroArcPt *pts, int n,
                SpanPoint *out, int *widths) {
    const miArcClip clip = miArcClipFor(drawable, gc, dospans);
    int ox = 0, oy = 0;
    if (dospans && gc->translate) {
        ox = drawable->x;
        oy = drawable->y;
    }
    int m = 0;
    for (int i = 0; i < n; i++) {
        int64_t x = int64_t(pts[i].x) + ox, y = int64_t(pts[i].y) + oy;
        if (x < clip.x1 || x >= clip.x2 || y < clip.y1 || y >= clip.y2) continue;
        out[m].x = int16_t(x);
        out[m].y = int16_t(y);
        m++;
    }
    if (m == 0) return;
    if (dospans)
        gc->ops->FillSpans(drawable, gc, m, out, widths, 0);
    else
        gc->ops->PolyPoint(drawable, gc, miCoordModeOrigin, m, out);
}

} // namespace

// Sends large non-circular arcs to the wide arc code and draws the others arc by arc from one
// shared buffer. The buffer is sized for the largest thin arc before any of them is generated.
void miZeroWidthPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *parcs) {
    int64_t maxPts = 0;
    for (int i = 0; i < narcs; i++) {
        const ArcRec &a = parcs[i];
        if (a.width == a.height || (a.width <= 800 && a.height <= 800)) {
            int64_t n = pointsOf(a);
            if (n > maxPts) maxPts = n;
        } else {
            // A copy is passed on, so the caller's array is unchanged when the second loop reads
            // it. These arcs are painted ahead of all thin ones, whatever their place in the list.
            ArcRec one = a;
            miPolyArc(drawable, gc, 1, &one);
        }
    }
    if (maxPts == 0) return;
    // A little room beyond the steps for the extremes and the centre pixels.
    maxPts += 4;
    int64_t numPts = maxPts << 2;
    const bool dashed = gc->lineStyle != miLineSolid;
    const bool dospans = dashed || gc->fillStyle != miFillSolid;
    int *widths = nullptr;
    if (dospans) {
        widths = static_cast<int *>(xalloc(size_t(numPts) * sizeof(int)));
        if (!widths) return;
        for (int64_t i = 0; i < numPts; i++) widths[i] = 1;
    }
    miZeroArcDashState dinfo{};
    if (dashed) {
        // The first half collects finished dashes, even from the front and odd from the back; the
        // second half holds the four quadrant runs. A 100 by 60 arc gives maxPts 134, so the runs
        // start at point 536 of 1072. Each generated point is copied at most once, so the two ends
        // of the first half cannot cross.
        numPts <<= 1;
        int index = 0, offset = 0;
        if (gc->dashCount > 0)
            miAdvanceDash(gc->dashOffset, &index, gc->dashes, gc->dashCount, &offset);
        dinfo.dashNoStart = index;
        dinfo.dashUsedStart = offset;
    }
    auto *points = static_cast<miZeroArcPt *>(xalloc(size_t(numPts) * sizeof(miZeroArcPt)));
    auto *out = static_cast<SpanPoint *>(xalloc(size_t(maxPts << 2) * sizeof(SpanPoint)));
    // Without memory the thin arcs are left undrawn and no error is reported.
    if (!points || !out) {
        xrelease(points);
        xrelease(out);
        xrelease(widths);
        return;
    }
    // Kept from before the loop, because double dashes change the foreground and must put this
    // value back after each arc.
    const CARD32 fg = gc->fgPixel;
    for (int i = narcs, j = 0; --i >= 0; j++) {
        ArcRec *arc = &parcs[j];
        // Must be the same test as in the first loop: an arc skipped there did not count towards
        // maxPts and may not fit the buffer.
        if (!(arc->width == arc->height || (arc->width <= 800 && arc->height <= 800))) continue;
        miZeroArcPt *pts = points;
        miZeroArcPt *oddPts = nullptr;
        if (!dashed) {
            pts = miZeroArcPoints(arc, points);
        } else {
            oddPts = &points[(numPts >> 1) - 1];
            dinfo.arcsAfter = i;
            miZeroArcDashPoints(gc, arc, &dinfo, points + (numPts >> 1), int(maxPts), &pts,
                                &oddPts);
            dinfo.notFirstArc = 1;
        }
        int n = int(pts - points);
        if (n) drawPoints(drawable, gc, dospans, points, n, out, widths);
        if (gc->lineStyle != miLineDoubleDash) continue;
        // oddPts names the next free slot below the stored points, so the distance to the last
        // slot is their number and they begin at oddPts + 1.
        n = int(&points[(numPts >> 1) - 1] - oddPts);
        if (!n) continue;
        // Solid and stippled fills paint with the foreground, so the odd dashes need the
        // background colour put there. Tiles and opaque stipples do not take their colour this way
        // and are drawn unchanged.
        bool recolour = gc->fillStyle == miFillSolid || gc->fillStyle == miFillStippled;
        if (recolour) {
            ChangeGCVal v;
            v.val = gc->bgPixel;
            ChangeGCValues(gc, miGCForeground, &v, FALSE);
            // A changed GC has to be validated before the next drawing call, here and again after
            // the foreground is restored.
            ValidateGCForDrawable(drawable, gc);
        }
        drawPoints(drawable, gc, dospans, oddPts + 1, n, out, widths);
        if (recolour) {
            ChangeGCVal v;
            v.val = fg;
            ChangeGCValues(gc, miGCForeground, &v, FALSE);
            ValidateGCForDrawable(drawable, gc);
        }
    }
    xrelease(points);
    xrelease(out);
    xrelease(widths);
}
