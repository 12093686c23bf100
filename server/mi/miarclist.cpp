// Arc lists: the pieces of a wide arc request with the caps of free ends and the joins of
// meeting ends, and the cutting of arcs into dash pieces measured along the ellipse.
#include <cmath>
#include <cstring>

#include "miarc.h"
#include "miline.h"
#include "os.h"

namespace {

// Turns the arcs of a request into one list of pieces, or two when double dashed, and notes which
// piece ends need caps or joins. miBuildArcLists works out where each arc starts and ends on
// screen, looks for a gap to begin at, and then walks the arcs once as a ring. When dashes are
// cut, each arc gets its own length table, and miArcDashEnd uses it to turn a dash length into an
// end angle. The dash state runs on across arcs that meet and restarts after a break. Angles are
// in 64ths of a degree. The caller owns the lists until miArcListsFree.
constexpr int kGrow = 20;

// Arrays grow by half again (at least 20 records), so long dash chains are not copied over
// and over.
template <class T> bool grow(T **array, int *capacity, int count) {
    if (count < *capacity) return true;
    // From empty, the capacity goes 20, 40, 60 and then 90, the first step where half the capacity
    // is more than 20.
    int more = *capacity / 2 > kGrow ? *capacity / 2 : kGrow;
    auto *p = static_cast<T *>(xrealloc(*array, size_t(*capacity + more) * sizeof(T)));
    // Pointer and capacity are left unchanged on failure, so the list still refers to its old
    // records.
    if (!p) return false;
    *array = p;
    *capacity += more;
    return true;
}

// Brings an angle that has run off the circle back onto it: 370 degrees becomes 10 and -10 becomes
// 350.
int normalise(int a) {
    if (a < 0) return miArcFullCircle - ((-a) % miArcFullCircle);
    if (a >= miArcFullCircle) return a % miArcFullCircle;
    return a;
}

} // namespace

// End 0 is where a piece starts and 1 where it finishes. The piece named by arcIndex may be added
// only after its cap, so the index is not checked here. If the array cannot grow, the cap is
// dropped without notice.
void miArcListAddCap(ArcListRec *list, int end, int arcIndex) {
    if (!grow(&list->caps, &list->capSize, list->ncaps)) return;
    list->caps[list->ncaps].arcIndex = arcIndex;
    list->caps[list->ncaps].end = end;
    list->ncaps++;
}

// Each index counts within the list of its own phase, so one join can tie together pieces from two
// lists. Like a cap, it is dropped when memory runs out.
void miArcListAddJoin(ArcListRec *list, int end0, int index0, int phase0, int end1, int index1,
                      int phase1) {
    if (!grow(&list->joins, &list->joinSize, list->njoins)) return;
    ArcJoinRec &j = list->joins[list->njoins++];
    j.end0 = end0;
    j.arcIndex0 = index0;
    j.phase0 = phase0;
    j.end1 = end1;
    j.arcIndex1 = index1;
    j.phase1 = phase1;
}

// Null means either that the piece limit is reached or that memory ran out; the builder tells them
// apart by comparing narcs with miArcMaxPieces. The pointer is good only until the next piece is
// added to the same list, because growing may move the array.
ArcPieceRec *miArcListAddArc(ArcListRec *list, const ArcRec *arc) {
    if (list->narcs >= miArcMaxPieces) return nullptr;
    if (!grow(&list->arcs, &list->arcSize, list->narcs)) return nullptr;
    ArcPieceRec *p = &list->arcs[list->narcs++];
    memset(p, 0, sizeof *p);
    p->arc = *arc;
    return p;
}

// The number of lists is taken from the line style, so gc must have the style it had during the
// build. Otherwise the second list would be missed, or the loop would run past the only one.
void miArcListsFree(ArcListRec *lists, GCPtr gc) {
    if (!lists) return;
    int n = gc->lineStyle == miLineDoubleDash ? 2 : 1;
    for (int i = 0; i < n; i++) {
        xrelease(lists[i].arcs);
        xrelease(lists[i].caps);
        xrelease(lists[i].joins);
    }
    xrelease(lists);
}

// Adds up straight chords along a quarter of the ellipse, so the last entry is the length of a
// quadrant. The other quadrants are mirror images and need no entries. The lookups index by whole
// degrees, so they rely on entries one degree apart from 0 to 90.
void miArcLengthTableFill(const ArcRec *arc, ArcLengthTableRec *table) {
    double px = 0, py = 0;
    for (int i = 0; i < miArcLengthTableSize; i++) {
        double angle = i * 90.0 / (miArcLengthTableSize - 1);
        double x = arc->width / 2.0 * miCosDeg(angle), y = arc->height / 2.0 * miSinDeg(angle);
        if (i == 0)
            table->len[0] = 0;
        else
            table->len[i] = table->len[i - 1] + std::hypot(x - px, y - py);
        px = x;
        py = y;
    }
}

// Each whole quadrant counts T and the rest comes from the table. Odd quadrants run through the
// table the other way, so their part is T minus the mirrored entry: 135 degrees gives T + (T -
// length at 45), and -45 degrees gives -T + (T - length at 45).
double miArcAngleToLength(int a, const ArcLengthTableRec *table) {
    const double T = table->len[miArcLengthTableSize - 1];
    double length = 0;
    bool odd = false;
    while (a < 0) {
        a += miArcQuadrant;
        length -= T;
        odd = !odd;
    }
    while (a >= miArcQuadrant) {
        a -= miArcQuadrant;
        length += T;
        odd = !odd;
    }
    if (odd) a = miArcQuadrant - a;
    int d = a * 90 / miArcQuadrant;
    int excess = a - d * miArcQuadrant / 90;
    double side = table->len[d];
    // A full quadrant gives d = 90 with no excess, so this test also keeps d + 1 inside the table.
    if (excess > 0) side += (table->len[d + 1] - table->len[d]) * excess / (miArcQuadrant / 90.0);
    return odd ? length + (T - side) : length + side;
}

// The inverse of miArcAngleToLength, in whole angle units: quadrants are taken off T by T, then
// the remaining length is searched for in the table.
int miArcLengthToAngle(double len, const ArcLengthTableRec *table) {
    const double T = table->len[miArcLengthTableSize - 1];
    int angle = 0;
    bool odd = false;
    if (!std::isfinite(len)) return len < 0 ? -2 * miArcFullCircle : 2 * miArcFullCircle;
    if (len >= 0) {
        // A point has no length to use up, so the answer lies beyond the end of its arc.
        if (T == 0) return 2 * miArcFullCircle;
        while (len >= T) {
            angle += miArcQuadrant;
            len -= T;
            odd = !odd;
            // A long dash on a tiny arc could go round a great many times. Past four circles the
            // exact angle no longer matters, as miArcDashEnd stops at the arc's end.
            if (angle > 4 * miArcFullCircle) return angle;
        }
    } else {
        if (T == 0) return -2 * miArcFullCircle;
        while (len < 0) {
            angle -= miArcQuadrant;
            len += T;
            odd = !odd;
            if (angle < -4 * miArcFullCircle) return angle;
        }
    }
    if (odd) len = T - len;
    int lo = 0, hi = 90;
    // The search ends with lo at 89 or less, so lo + 1 is a valid entry below.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (table->len[mid] < len)
            lo = mid;
        else
            hi = mid;
    }
    double step = table->len[lo + 1] - table->len[lo];
    int e =
        step > 0
            ? int((len - table->len[lo]) / step * (miArcQuadrant / 90.0) + lo * miArcQuadrant / 90)
            : lo * miArcQuadrant / 90;
    return odd ? angle + miArcQuadrant - e : angle + e;
}

// Finds where a dash with *len pixels left ends between a0 and a1, and leaves in *len what is
// still to be drawn on the next arc. With 10 pixels left and 4.3 of arc, it returns a1 and sets
// *len to 5; a dash that ends within the arc sets it to 0.
int miArcDashEnd(int a0, int a1, const ArcLengthTableRec *table, int *len, Bool backwards) {
    // Mirrored about the horizontal axis, a clockwise walk becomes a counterclockwise one of the
    // same length, so the rest handles rising angles only.
    if (backwards) {
        a0 = miArcFullCircle - a0;
        a1 = miArcFullCircle - a1;
    }
    if (a1 < a0) a1 += miArcFullCircle;
    double l0 = miArcAngleToLength(a0, table);
    int a = miArcLengthToAngle(l0 + *len, table);
    if (a > a1) {
        a = a1;
        *len = int(*len - (miArcAngleToLength(a1, table) - l0));
    } else {
        *len = 0;
    }
    if (backwards) a = miArcFullCircle - a;
    return a;
}

namespace {

// Start (x0, y0) and finish (x1, y1) of an arc in drawable coordinates, where y grows downwards.
// selfJoin marks a full circle, which is not joined to its neighbours.
struct ArcEnds {
    double x0, y0, x1, y1;
    int selfJoin;
};

// remaining is the unused length of dash index. Phase 0 goes to the first list; phase 1 goes to
// the second when double dashed and is a gap otherwise.
struct DashState {
    int index, remaining, phase;
};

// The two ends are computed from different angles and boxes, so points meant to coincide can
// differ in the last digits.
inline bool meets(const ArcEnds &a, const ArcEnds &b) {
    return std::fabs(a.x1 - b.x0) <= 1e-6 && std::fabs(a.y1 - b.y0) <= 1e-6;
}

} // namespace

// Counts the arcs from first onwards that each begin where the one before ended. A full circle on
// either side ends the chain, the result is at least 1, and the last arc is not compared with the
// first.
int miArcChainLength(const ArcRec *arcs, int narcs, int first) {
    int n = 1;
    for (int i = first; i + 1 < narcs; i++) {
        const ArcRec &a = arcs[i], &b = arcs[i + 1];
        int a1 = miArcLimitExtent(a.angle2), b1 = miArcLimitExtent(b.angle2);
        if (a1 == miArcFullCircle || a1 == -miArcFullCircle || b1 == miArcFullCircle ||
            b1 == -miArcFullCircle)
            break;
        double ea = (a.angle1 + a1) / 64.0, sb = b.angle1 / 64.0;
        double x1 = a.x + (miCosDeg(ea) + 1) * a.width / 2,
               y1 = a.y + (1 - miSinDeg(ea)) * a.height / 2;
        double x0 = b.x + (miCosDeg(sb) + 1) * b.width / 2,
               y0 = b.y + (1 - miSinDeg(sb)) * b.height / 2;
        if (std::fabs(x1 - x0) > 1e-6 || std::fabs(y1 - y0) > 1e-6) break;
        n++;
    }
    return n;
}

ArcListRec *miBuildArcLists(ArcRec *arcs, int n, GCPtr gc) {
    if (n <= 0) return nullptr;
    const bool dashed = gc->lineStyle != miLineSolid;
    const bool isDouble = gc->lineStyle == miLineDoubleDash;
    const int ndash = gc->dashCount;
    const unsigned char *dash = gc->dashes;
    int dashTotal = 0;
    for (int i = 0; i < ndash; i++) dashTotal += dash[i];
    // A dash list with nothing to measure draws as a solid line.
    const bool cut = dashed && ndash > 0 && dashTotal > 0;

    auto *ends = static_cast<ArcEnds *>(xalloc(size_t(n) * sizeof(ArcEnds)));
    if (!ends) return nullptr;
    for (int i = 0; i < n; i++) {
        const ArcRec &a = arcs[i];
        int a0 = a.angle1, a1 = miArcLimitExtent(a.angle2);
        ends[i].selfJoin = a1 == miArcFullCircle || a1 == -miArcFullCircle;
        ends[i].x0 = a.x + (miCosDeg(a0 / 64.0) + 1) * a.width / 2;
        ends[i].y0 = a.y + (1 - miSinDeg(a0 / 64.0)) * a.height / 2;
        ends[i].x1 = a.x + (miCosDeg((a0 + a1) / 64.0) + 1) * a.width / 2;
        ends[i].y1 = a.y + (1 - miSinDeg((a0 + a1) / 64.0)) * a.height / 2;
    }
    const int nlists = isDouble ? 2 : 1;
    auto *lists = static_cast<ArcListRec *>(xalloc(nlists * sizeof(ArcListRec)));
    if (!lists) {
        xrelease(ends);
        return nullptr;
    }
    memset(lists, 0, nlists * sizeof(ArcListRec));

    DashState ds{0, 0, 0};
    if (cut) {
        // The offset through the shared stepper; the phase toggles with every dash passed,
        // which for an odd list is not the index's parity.
        int offset = gc->dashOffset, index = 0, used = 0;
        // With dashes 4, 4, 4 and offset 13, one cycle of 12 has passed three dashes and 1 pixel
        // of dash 0 is used. That leaves 3 remaining and phase (3 + 0) & 1 = 1.
        int64_t cycles = offset / dashTotal;
        miAdvanceDash(offset, &index, dash, ndash, &used);
        ds.index = index;
        ds.remaining = dash[index] - used;
        ds.phase = int((cycles * ndash + index) & 1);
    }
    const DashState startState = ds;
    auto inList = [&](int phase) { return phase == 0 || isDouble; };
    auto failed = [&]() {
        miArcListsFree(lists, gc);
        xrelease(ends);
        return nullptr;
    };

    int start;
    // Looks backwards for an arc that does not meet its successor, so that a chain running over
    // the end of the array stays whole. If only arcs 1 and 2 of three fail to meet, the walk goes
    // 2, 0, 1. The cap belongs to the start of piece 0. A closed ring has no such arc and begins
    // at arc 0 without a cap.
    for (start = n - 1; start >= 0; start--) {
        int j = start + 1 == n ? 0 : start + 1;
        if (ends[start].selfJoin || j == start || !meets(ends[start], ends[j])) {
            if (inList(ds.phase)) miArcListAddCap(&lists[ds.phase], 0, 0);
            break;
        }
    }
    start++;
    if (start >= n) start = 0;

    int i = start;
    bool full = false;
    // Arc i whole as the next piece of the list of `phase`; null when the list takes no more.
    auto addWhole = [&](int phase) {
        ArcListRec *list = &lists[phase];
        ArcPieceRec *p = miArcListAddArc(list, &arcs[i]);
        if (p) {
            // The list's counts at this moment; they are raised below if the piece gets a cap or
            // join of its own.
            p->join = list->njoins;
            p->cap = list->ncaps;
            p->selfJoin = ends[i].selfJoin;
        }
        return p;
    };
    do {
        const int next = i + 1 == n ? 0 : i + 1;
        int prevPhase = ds.phase;
        ArcPieceRec *piece = nullptr;
        if (cut) {
            ArcLengthTableRec table;
            miArcLengthTableFill(&arcs[i], &table);
            const int s = normalise(arcs[i].angle1);
            const int extent = miArcLimitExtent(arcs[i].angle2);
            // Left unnormalised so that prev moves in one direction only: 350 degrees with an
            // extent of 20 runs to 370.
            const int e = s + extent;
            const bool backwards = extent < 0;
            const int selfJoin = ends[i].selfJoin && inList(ds.phase);
            int prev = s;
            while (prev != e) {
                int d = miArcDashEnd(prev, e, &table, &ds.remaining, backwards);
                // On a large ellipse a short dash can round to no angle at all. The step of one
                // unit moves the loop on and cannot pass e, since prev differs from it.
                if (d == prev) d = backwards ? d - 1 : d + 1;
                if (inList(ds.phase)) {
                    ArcRec a = arcs[i];
                    // prev can be nearly two circles, too much for 16 bits, so it is normalised
                    // before narrowing.
                    a.angle1 = int16_t(normalise(prev));
                    int a2 = d - prev;
                    if (backwards && prev < d) a2 -= miArcFullCircle;
                    if (!backwards && d < prev) a2 += miArcFullCircle;
                    a.angle2 = int16_t(miArcLimitExtent(a2));
                    ArcListRec *list = &lists[ds.phase];
                    ArcPieceRec *p = miArcListAddArc(list, &a);
                    if (!p) {
                        // Running out of memory abandons the whole build, while a full list keeps
                        // its pieces and ends the walk.
                        if (list->narcs < miArcMaxPieces) return failed();
                        full = true;
                        break;
                    }
                    piece = p;
                    // Cuts inside the arc are capped here; its own ends at s and e wait for the
                    // join test below. Double dashes touch each other, so their cuts need no caps.
                    if (!isDouble) {
                        if (prev != s) miArcListAddCap(list, 0, list->narcs - 1);
                        if (d != e) miArcListAddCap(list, 1, list->narcs - 1);
                    }
                    piece->cap = list->ncaps;
                    piece->join = list->njoins;
                    piece->render = 0;
                    piece->selfJoin = d == e ? selfJoin : 0;
                }
                // Keeps the phase of the dash that reached d. If that dash finishes exactly at the
                // arc's end, ds already describes the next one.
                prevPhase = ds.phase;
                if (ds.remaining <= 0) {
                    // Empty dashes are skipped but still flip the phase: after the 4 of 4, 0, 2, 3
                    // comes the 2, in the same phase. The loop ends because cut requires a
                    // positive total.
                    do {
                        if (++ds.index == ndash) ds.index = 0;
                        ds.phase ^= 1;
                        ds.remaining = dash[ds.index];
                    } while (ds.remaining <= 0);
                }
                prev = d;
            }
            if (full) break;
            // An arc of no extent never enters the dash loop. It is added whole, to the first list
            // even if an OnOff line is in a gap.
            if (e == s) {
                prevPhase = ds.phase;
                if (prevPhase == 1 && !isDouble) prevPhase = 0;
                piece = addWhole(prevPhase);
                if (!piece) {
                    if (lists[prevPhase].narcs < miArcMaxPieces) return failed();
                    full = true;
                    break;
                }
            }
        } else {
            piece = addWhole(ds.phase);
            if (!piece) {
                if (lists[ds.phase].narcs < miArcMaxPieces) return failed();
                full = true;
                break;
            }
            prevPhase = ds.phase;
        }
        int k = inList(prevPhase) ? lists[prevPhase].narcs - 1 : -1;
        int nextk = inList(ds.phase) ? lists[ds.phase].narcs : -1;
        // The arc after the last one is already listed: its first piece has index 0 and used the
        // initial dash state.
        if (next == start) {
            nextk = 0;
            if (cut) ds = startState;
        }
        const bool arcsJoin = n > 1 && next != i && meets(ends[i], ends[next]) &&
                              !ends[i].selfJoin && !ends[next].selfJoin;
        if (piece) piece->render = !arcsJoin;
        // A gap on either side of the meeting point leaves nothing to join, so the painted side is
        // capped as at a real break.
        if (!arcsJoin || (prevPhase == 1 && !isDouble) || (ds.phase == 1 && !isDouble)) {
            if (inList(prevPhase) && piece && !piece->selfJoin && k >= 0) {
                miArcListAddCap(&lists[prevPhase], 1, k);
                piece->cap = lists[prevPhase].ncaps;
            }
            // The pattern restarts after a break, which can change the phase, so nextk is worked
            // out again.
            if (cut && !arcsJoin) ds = startState;
            nextk = lists[ds.phase < nlists ? ds.phase : 0].narcs;
            if (next == start) {
                nextk = 0;
                if (cut) ds = startState;
            }
            // Piece 0 normally got its start cap before the walk. Only a dashed closed ring with a
            // gap at the meeting point still needs it here.
            if (inList(ds.phase) && (next != start || (arcsJoin && dashed)))
                miArcListAddCap(&lists[ds.phase], 0, nextk);
        } else {
            int jp = ds.phase;
            // Dashes of the same phase are joined in their own list, those of different phases in
            // the first.
            if (isDouble) {
                if (next == start) jp = startState.phase;
                if (prevPhase != jp) jp = 0;
            }
            if (inList(jp) && piece) {
                miArcListAddJoin(&lists[jp], 1, k, prevPhase, 0, nextk, ds.phase);
                piece->join = lists[prevPhase].njoins;
            }
        }
        i = next;
    } while (i != start);

    // A walk that ended in a gap or at the piece limit can leave caps or joins that no piece's
    // counts cover yet, so each list's last piece takes the totals.
    for (int l = 0; l < nlists; l++) {
        ArcListRec &list = lists[l];
        if (list.narcs > 0) {
            ArcPieceRec &last = list.arcs[list.narcs - 1];
            last.render = 1;
            last.join = list.njoins;
            last.cap = list.ncaps;
        }
    }
    xrelease(ends);
    return lists;
}
