// Band regions: y-x banded box lists and their arithmetic.
//
// A valid region keeps its boxes sorted by y1 then x1, grouped in bands of equal y1/y2,
// with no two boxes of a band touching and no two adjacent bands alike. Every operation
// here takes valid regions and leaves a valid result, except miAppendRegion, whose result
// miValidateRegion makes valid.

#include <algorithm>
#include <climits>
#include <cstring>

#include "ddxhooks.h"
#include "mi.h"
#include "os.h"
#include "tiv/assert.h"

const Box16Rec EmptyRegionBox = {0, 0, 0, 0};
RegionDataRec EmptyRegionData = {0, 0};

namespace {

// Box lists grow by doubling up to this many boxes, then by a fixed step.
constexpr int kDoublingLimit = 500;
constexpr int kGrowthStep = 250;
// A list shrinks after an operation only when it is larger than this and less than
// half used.
constexpr int kShrinkThreshold = 50;
// Appending to an empty region reserves this many boxes: appends come in runs.
constexpr int kAppendReserve = 200;
// Largest box count a list may have; beyond it the byte size no longer fits a size_t
// comfortably and the request is treated as running out of memory.
constexpr int kMaxSizeHint = 1 << 20;
constexpr int64_t kMaxBoxes = (INT64_C(1) << 40) / sizeof(Box16Rec);

inline int numRects(const RegionRec *r) {
    return r->data ? r->data->num : 1;
}
inline Box16Rec *rects(RegionPtr r) {
    return r->data ? REGION_BOXPTR(r->data) : &r->extents;
}

// True for a region without pixels: an empty list, or a single box that is itself empty
// (a region reset to an empty box).
inline bool isEmpty(const RegionRec *r) {
    if (r->data) return r->data->num == 0;
    return r->extents.x1 >= r->extents.x2 || r->extents.y1 >= r->extents.y2;
}

inline bool extentsOverlap(const Box16Rec *a, const Box16Rec *b) {
    return a->x1 < b->x2 && b->x1 < a->x2 && a->y1 < b->y2 && b->y1 < a->y2;
}

inline bool boxContains(const Box16Rec *outer, const Box16Rec *inner) {
    return outer->x1 <= inner->x1 && outer->x2 >= inner->x2 && outer->y1 <= inner->y1 &&
           outer->y2 >= inner->y2;
}

inline size_t dataBytes(int64_t boxes) {
    return sizeof(RegionDataRec) + static_cast<size_t>(boxes) * sizeof(Box16Rec);
}

// Frees a list the region owns; the shared empty list is never freed.
inline void freeData(RegionPtr r) {
    if (r->data && r->data->size) xrelease(r->data);
}

[[noreturn]] void outOfMemory() {
    ServerFatalError("Out of memory");
}

RegionDataRec *fatalAlloc(int64_t boxes) {
    if (boxes < 0 || boxes > kMaxBoxes) outOfMemory();
    allocationFatal = 1;
    void *p = xalloc(dataBytes(boxes));
    allocationFatal = 0;
    if (!p) outOfMemory();
    return static_cast<RegionDataRec *>(p);
}

RegionDataRec *fatalRealloc(RegionDataRec *old, int64_t boxes) {
    if (boxes < 0 || boxes > kMaxBoxes) outOfMemory();
    allocationFatal = 1;
    void *p = xrealloc(old, dataBytes(boxes));
    allocationFatal = 0;
    if (!p) outOfMemory();
    return static_cast<RegionDataRec *>(p);
}

inline int16_t clamp16(int64_t v) {
    if (v < SHRT_MIN) return SHRT_MIN;
    if (v > SHRT_MAX) return SHRT_MAX;
    return static_cast<int16_t>(v);
}

// Adds one box to a region under construction, growing the list by the one-box rule.
inline void addBox(RegionPtr r, int x1, int y1, int x2, int y2) {
    if (r->data->num == r->data->size) miGrowRegionRects(r, 1);
    Box16Rec *b = REGION_BOXPTR(r->data) + r->data->num++;
    b->x1 = static_cast<int16_t>(x1);
    b->y1 = static_cast<int16_t>(y1);
    b->x2 = static_cast<int16_t>(x2);
    b->y2 = static_cast<int16_t>(y2);
}

// After a band was added at index cur: when it repeats the previous band's x ranges and
// touches it from below, it is folded into the previous band. Returns the start of the
// band that is now the previous one.
int joinBands(RegionPtr r, int prev, int cur) {
    int num = r->data->num;
    int curCount = num - cur;
    if (curCount == 0 || cur - prev != curCount) return cur;
    Box16Rec *b = REGION_BOXPTR(r->data);
    if (b[prev].y2 != b[cur].y1) return cur;
    for (int i = 0; i < curCount; i++) {
        if (b[prev + i].x1 != b[cur + i].x1 || b[prev + i].x2 != b[cur + i].x2) return cur;
    }
    int16_t y2 = b[cur].y2;
    for (int i = 0; i < curCount; i++) b[prev + i].y2 = y2;
    r->data->num -= curCount;
    return prev;
}

// Shrinks a list that is mostly unused; keeps the larger one when that fails.
void shrinkData(RegionPtr r) {
    RegionDataRec *d = r->data;
    if (!d || !d->size) return;
    if (d->num * 2 < d->size && d->size > kShrinkThreshold) {
        int keep = d->num > 0 ? d->num : 1;
        void *p = xrealloc(d, dataBytes(keep));
        if (p) {
            r->data = static_cast<RegionDataRec *>(p);
            r->data->size = keep;
        }
    }
}

// Drops a list that holds no box or only one.
void settleData(RegionPtr r) {
    if (!r->data || !r->data->size) return;
    if (r->data->num == 0) {
        freeData(r);
        r->data = &EmptyRegionData;
    } else if (r->data->num == 1) {
        r->extents = *REGION_BOXPTR(r->data);
        freeData(r);
        r->data = nullptr;
    } else {
        shrinkData(r);
    }
}

void makeEmpty(RegionPtr r) {
    freeData(r);
    r->extents.x2 = r->extents.x1;
    r->extents.y2 = r->extents.y1;
    r->data = &EmptyRegionData;
}

typedef void (*BandProc)(RegionPtr result, const Box16Rec *r1, const Box16Rec *r1End,
                         const Box16Rec *r2, const Box16Rec *r2End, int y1, int y2, Bool *overlap);

void intersectBand(RegionPtr result, const Box16Rec *r1, const Box16Rec *r1End, const Box16Rec *r2,
                   const Box16Rec *r2End, int y1, int y2, Bool *) {
    while (r1 != r1End && r2 != r2End) {
        int x1 = r1->x1 > r2->x1 ? r1->x1 : r2->x1;
        int x2 = r1->x2 < r2->x2 ? r1->x2 : r2->x2;
        if (x1 < x2) addBox(result, x1, y1, x2, y2);
        if (r1->x2 == x2) r1++;
        if (r2->x2 == x2) r2++;
    }
}

void unionBand(RegionPtr result, const Box16Rec *r1, const Box16Rec *r1End, const Box16Rec *r2,
               const Box16Rec *r2End, int y1, int y2, Bool *overlap) {
    // Boxes of both bands in order of x1; on equal x1 the second band's box first.
    auto next = [&]() -> const Box16Rec * {
        if (r2 != r2End && (r1 == r1End || r2->x1 <= r1->x1)) return r2++;
        return r1++;
    };
    const Box16Rec *b = next();
    int cx1 = b->x1, cx2 = b->x2;
    while (r1 != r1End || r2 != r2End) {
        b = next();
        if (b->x1 <= cx2) {
            if (b->x1 < cx2) *overlap = TRUE;
            if (b->x2 > cx2) cx2 = b->x2;
        } else {
            addBox(result, cx1, y1, cx2, y2);
            cx1 = b->x1;
            cx2 = b->x2;
        }
    }
    addBox(result, cx1, y1, cx2, y2);
}

void subtractBand(RegionPtr result, const Box16Rec *r1, const Box16Rec *r1End, const Box16Rec *r2,
                  const Box16Rec *r2End, int y1, int y2, Bool *) {
    int fence = r1->x1;
    auto nextMinuend = [&]() {
        r1++;
        if (r1 != r1End) fence = r1->x1;
    };
    while (r1 != r1End && r2 != r2End) {
        if (r2->x2 <= fence) {
            r2++; // wholly left of what is left of the minuend box
        } else if (r2->x1 <= fence) {
            fence = r2->x2;
            if (fence >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else if (r2->x1 < r1->x2) {
            addBox(result, fence, y1, r2->x1, y2);
            fence = r2->x2;
            if (fence >= r1->x2)
                nextMinuend();
            else
                r2++;
        } else {
            if (r1->x2 > fence) addBox(result, fence, y1, r1->x2, y2);
            nextMinuend();
        }
    }
    while (r1 != r1End) {
        if (r1->x2 > fence) addBox(result, fence, y1, r1->x2, y2);
        nextMinuend();
    }
}

// Appends the boxes [b, bEnd) of one band with the given top and bottom.
void appendBand(RegionPtr r, const Box16Rec *b, const Box16Rec *bEnd, int y1, int y2) {
    for (; b != bEnd; b++) addBox(r, b->x1, y1, b->x2, y2);
}

inline const Box16Rec *bandEnd(const Box16Rec *b, const Box16Rec *end) {
    const Box16Rec *e = b;
    while (e != end && e->y1 == b->y1) e++;
    return e;
}

bool isCanonical(const Box16Rec *b, int n);

// The one sweep behind intersection, union, subtraction, inversion and the merging step of
// validation. Leaves the result's extents to the caller.
void bandOperation(RegionPtr result, RegionPtr reg1, RegionPtr reg2, BandProc band, bool keep1,
                   bool keep2, Bool *overlap) {
    const int n1 = numRects(reg1);
    const int n2 = numRects(reg2);
    const Box16Rec *r1 = rects(reg1);
    const Box16Rec *r2 = rects(reg2);
    const Box16Rec *r1End = r1 + n1;
    const Box16Rec *r2End = r2 + n2;

    // The sweep still reads an operand's list while it writes the result: when the result
    // is an operand with a list of its own, that list is set aside and freed at the end.
    RegionDataRec *setAside = nullptr;
    if ((result == reg1 || result == reg2) && result->data && result->data->size) {
        setAside = result->data;
        result->data = &EmptyRegionData;
    } else if (!result->data) {
        result->data = &EmptyRegionData;
    } else if (result->data->size) {
        result->data->num = 0;
    }

    int64_t want = 2 * static_cast<int64_t>(n1 > n2 ? n1 : n2);
    if (result->data->size < want) {
        if (want > INT_MAX) outOfMemory();
        miGrowRegionRects(result, static_cast<int>(want));
    }

    int ybot = r1->y1 < r2->y1 ? r1->y1 : r2->y1;
    int ytop;
    int prevBand = 0;
    // Copies one operand's band [b, e) as rows top to bot, joined to the band before.
    auto appendJoined = [&](const Box16Rec *b, const Box16Rec *e, int top, int bot) {
        int cur = result->data->num;
        appendBand(result, b, e, top, bot);
        prevBand = joinBands(result, prevBand, cur);
    };
    // The rows of band [b, e) below ybot and above the other operand's first row `until`.
    auto keepAbove = [&](const Box16Rec *b, const Box16Rec *e, int until) {
        int top = b->y1 > ybot ? b->y1 : ybot;
        int bot = b->y2 < until ? b->y2 : until;
        if (top < bot) appendJoined(b, e, top, bot);
    };
    do {
        const Box16Rec *e1 = bandEnd(r1, r1End);
        const Box16Rec *e2 = bandEnd(r2, r2End);
        if (r1->y1 < r2->y1) {
            if (keep1) keepAbove(r1, e1, r2->y1);
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            if (keep2) keepAbove(r2, e2, r1->y1);
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }

        ybot = r1->y2 < r2->y2 ? r1->y2 : r2->y2;
        if (ybot > ytop) {
            int cur = result->data->num;
            band(result, r1, e1, r2, e2, ytop, ybot, overlap);
            prevBand = joinBands(result, prevBand, cur);
        }
        if (r1->y2 == ybot) r1 = e1;
        if (r2->y2 == ybot) r2 = e2;
    } while (r1 != r1End && r2 != r2End);

    // One operand has bands left: keep them when asked.
    const Box16Rec *rest = nullptr, *restEnd = nullptr;
    if (r1 != r1End && keep1) {
        rest = r1;
        restEnd = r1End;
    } else if (r2 != r2End && keep2) {
        rest = r2;
        restEnd = r2End;
    }
    if (rest) {
        const Box16Rec *e = bandEnd(rest, restEnd);
        appendJoined(rest, e, rest->y1 > ybot ? rest->y1 : ybot, rest->y2);
        for (const Box16Rec *b = e; b != restEnd; b++) addBox(result, b->x1, b->y1, b->x2, b->y2);
    }

    if (setAside) xrelease(setAside);
    TIV_ASSERT(isCanonical(REGION_BOXPTR(result->data), result->data->num));
    settleData(result);
}

// Sorts boxes by y1, then x1. Introsort: O(n log n) whatever the input order (appended
// sorted runs would make a plain quicksort quadratic) and a shallow stack.
inline bool boxLess(const Box16Rec &a, const Box16Rec &b) {
    return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
}

void sortBoxes(Box16Rec *b, int n) {
    // Appended lists are often one or two sorted runs: those need no sort, or one merge.
    int breaks = 0, at = 0;
    for (int i = 1; i < n && breaks < 2; i++)
        if (boxLess(b[i], b[i - 1])) {
            breaks++;
            at = i;
        }
    if (breaks == 0) return;
    if (breaks == 1)
        std::inplace_merge(b, b + at, b + n, boxLess);
    else
        std::sort(b, b + n, boxLess);
}

// Folds every pair of adjacent equal bands of a sorted, banded list, from the band that
// starts at index `from` on (after clipping, or where appended boxes met the old ones).
void joinAllBands(RegionPtr r, int from = 0) {
    if (!r->data || r->data->num - from < 2) return;
    Box16Rec *b = REGION_BOXPTR(r->data);
    int num = r->data->num;
    int out = from, prev = -1;
    int i = from;
    while (i < num) {
        int e = i;
        while (e < num && b[e].y1 == b[i].y1) e++;
        int cur = out;
        for (int k = i; k < e; k++) b[out++] = b[k];
        r->data->num = out;
        if (prev >= 0)
            prev = joinBands(r, prev, cur);
        else
            prev = cur;
        out = r->data->num;
        i = e;
    }
}

// True when the list is in the canonical form of a valid region.
bool isCanonical(const Box16Rec *b, int n) {
    int prevStart = -1, curStart = 0;
    // The band [curStart, end) continues the one before it with the same boxes, so the two
    // should have been one.
    auto unjoined = [&](int end) {
        if (prevStart < 0) return false;
        int pc = curStart - prevStart, cc = end - curStart;
        if (pc != cc || b[prevStart].y2 != b[curStart].y1) return false;
        for (int k = 0; k < pc; k++)
            if (b[prevStart + k].x1 != b[curStart + k].x1 ||
                b[prevStart + k].x2 != b[curStart + k].x2)
                return false;
        return true;
    };
    for (int i = 0; i < n; i++) {
        if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2) return false;
        if (i == 0) continue;
        const Box16Rec &p = b[i - 1];
        if (b[i].y1 == p.y1) {
            if (b[i].y2 != p.y2 || b[i].x1 <= p.x2) return false;
            continue;
        }
        if (b[i].y1 < p.y2) return false;
        // A new band starts at i: compare the band that just ended with the one before it.
        if (unjoined(i)) return false;
        prevStart = curStart;
        curStart = i;
    }
    return !unjoined(n);
}

} // namespace

Bool miGrowRegionRects(RegionPtr r, int n) {
    if (n < 1) n = 1;
    if (!r->data) {
        RegionDataRec *d = fatalAlloc(static_cast<int64_t>(n) + 1);
        d->size = n + 1;
        d->num = 1;
        *REGION_BOXPTR(d) = r->extents;
        r->data = d;
    } else if (!r->data->size) {
        RegionDataRec *d = fatalAlloc(n);
        d->size = n;
        d->num = 0;
        r->data = d;
    } else {
        int num = r->data->num;
        if (n == 1) {
            n = num > kDoublingLimit ? kGrowthStep : num;
            if (n < 1) n = 1;
        }
        int64_t size = static_cast<int64_t>(num) + n;
        if (size > INT_MAX) outOfMemory();
        RegionDataRec *d = fatalRealloc(r->data, size);
        d->size = static_cast<int>(size);
        r->data = d;
    }
    return TRUE;
}

void miInitRegion(RegionPtr r, BoxPtr box, int size) {
    if (box) {
        r->extents = *box;
        r->data = nullptr;
    } else {
        r->extents = EmptyRegionBox;
        r->data = &EmptyRegionData;
        // A hint is only a hint: an absurd one is treated like a failed allocation.
        if (size > 1 && size <= kMaxSizeHint) {
            auto *d = static_cast<RegionDataRec *>(xalloc(dataBytes(size)));
            if (d) {
                d->size = size;
                d->num = 0;
                r->data = d;
            }
        }
    }
    hvInitRegionHrgn(r);
}

RegionPtr miCreateRegion(BoxPtr box, int size) {
    allocationFatal = 1;
    auto *r = static_cast<RegionPtr>(xalloc(sizeof(RegionRec)));
    allocationFatal = 0;
    if (!r) outOfMemory();
    miInitRegion(r, box, size);
    return r;
}

void miDestroyRegion(RegionPtr r) {
    hvFreeRegionHrgn(r);
    freeData(r);
    xrelease(r);
}

void miUninitRegion(RegionPtr r) {
    hvFreeRegionHrgn(r);
    freeData(r);
    r->data = &EmptyRegionData;
}

Bool miCopyRegion(RegionPtr dst, RegionPtr src) {
    if (dst == src) return TRUE;
    hvFreeRegionHrgn(dst);
    dst->extents = src->extents;
    if (!src->data) {
        freeData(dst);
        dst->data = nullptr;
        return TRUE;
    }
    if (!src->data->num) {
        freeData(dst);
        dst->data = &EmptyRegionData;
        return TRUE;
    }
    if (!dst->data || dst->data->size < src->data->num) {
        freeData(dst);
        dst->data = fatalAlloc(src->data->num);
        dst->data->size = src->data->num;
    }
    dst->data->num = src->data->num;
    memmove(REGION_BOXPTR(dst->data), REGION_BOXPTR(src->data),
            static_cast<size_t>(src->data->num) * sizeof(Box16Rec));
    return TRUE;
}

void miRecomputeExtents(RegionPtr r) {
    if (!r->data) return;
    if (!r->data->size || !r->data->num) {
        r->extents.x2 = r->extents.x1;
        r->extents.y2 = r->extents.y1;
        return;
    }
    Box16Rec *b = REGION_BOXPTR(r->data);
    Box16Rec *last = b + r->data->num - 1;
    r->extents.y1 = b->y1;
    r->extents.y2 = last->y2;
    r->extents.x1 = b->x1;
    r->extents.x2 = b->x2;
    for (; b <= last; b++) {
        if (b->x1 < r->extents.x1) r->extents.x1 = b->x1;
        if (b->x2 > r->extents.x2) r->extents.x2 = b->x2;
    }
}

Bool miIntersectRegion(RegionPtr result, RegionPtr reg1, RegionPtr reg2) {
    hvFreeRegionHrgn(result);
    if (isEmpty(reg1) || isEmpty(reg2) || !extentsOverlap(&reg1->extents, &reg2->extents)) {
        makeEmpty(result);
    } else if (!reg1->data && !reg2->data) {
        Box16Rec b;
        b.x1 = reg1->extents.x1 > reg2->extents.x1 ? reg1->extents.x1 : reg2->extents.x1;
        b.y1 = reg1->extents.y1 > reg2->extents.y1 ? reg1->extents.y1 : reg2->extents.y1;
        b.x2 = reg1->extents.x2 < reg2->extents.x2 ? reg1->extents.x2 : reg2->extents.x2;
        b.y2 = reg1->extents.y2 < reg2->extents.y2 ? reg1->extents.y2 : reg2->extents.y2;
        freeData(result);
        result->extents = b;
        result->data = nullptr;
    } else if (!reg2->data && boxContains(&reg2->extents, &reg1->extents)) {
        return miCopyRegion(result, reg1);
    } else if ((!reg1->data && boxContains(&reg1->extents, &reg2->extents)) || reg1 == reg2) {
        return miCopyRegion(result, reg2);
    } else {
        Bool overlap = FALSE;
        bandOperation(result, reg1, reg2, intersectBand, false, false, &overlap);
        miRecomputeExtents(result);
    }
    return TRUE;
}

Bool miUnionRegion(RegionPtr result, RegionPtr reg1, RegionPtr reg2) {
    if (reg1 == reg2) return miCopyRegion(result, reg1);
    if (isEmpty(reg1)) return result == reg2 ? TRUE : miCopyRegion(result, reg2);
    if (isEmpty(reg2) || (!reg1->data && boxContains(&reg1->extents, &reg2->extents)))
        return result == reg1 ? TRUE : miCopyRegion(result, reg1);
    if (!reg2->data && boxContains(&reg2->extents, &reg1->extents))
        return result == reg2 ? TRUE : miCopyRegion(result, reg2);

    hvFreeRegionHrgn(result);
    Box16Rec ext;
    ext.x1 = reg1->extents.x1 < reg2->extents.x1 ? reg1->extents.x1 : reg2->extents.x1;
    ext.y1 = reg1->extents.y1 < reg2->extents.y1 ? reg1->extents.y1 : reg2->extents.y1;
    ext.x2 = reg1->extents.x2 > reg2->extents.x2 ? reg1->extents.x2 : reg2->extents.x2;
    ext.y2 = reg1->extents.y2 > reg2->extents.y2 ? reg1->extents.y2 : reg2->extents.y2;
    Bool overlap = FALSE;
    bandOperation(result, reg1, reg2, unionBand, true, true, &overlap);
    result->extents = ext;
    return TRUE;
}

Bool miSubtractRegion(RegionPtr result, RegionPtr minuend, RegionPtr subtrahend) {
    if (isEmpty(minuend) || isEmpty(subtrahend) ||
        !extentsOverlap(&minuend->extents, &subtrahend->extents))
        return miCopyRegion(result, minuend);
    hvFreeRegionHrgn(result);
    if (minuend == subtrahend) {
        makeEmpty(result);
        return TRUE;
    }
    Bool overlap = FALSE;
    bandOperation(result, minuend, subtrahend, subtractBand, true, false, &overlap);
    miRecomputeExtents(result);
    return TRUE;
}

Bool miInvertRegion(RegionPtr result, RegionPtr region, BoxPtr box) {
    // The box may be one of the regions' own extents: take a copy first.
    RegionRec inv;
    inv.extents = *box;
    inv.data = nullptr;
    hvFreeRegionHrgn(result);
    if (isEmpty(&inv)) {
        // An empty box has no part outside the region.
        makeEmpty(result);
        result->extents = inv.extents;
        result->extents.x2 = result->extents.x1;
        result->extents.y2 = result->extents.y1;
        return TRUE;
    }
    if (isEmpty(region) || !extentsOverlap(&inv.extents, &region->extents)) {
        freeData(result);
        result->extents = inv.extents;
        result->data = nullptr;
        return TRUE;
    }
    Bool overlap = FALSE;
    bandOperation(result, &inv, region, subtractBand, true, false, &overlap);
    miRecomputeExtents(result);
    return TRUE;
}

void miResetRegion(RegionPtr r, BoxPtr box) {
    Box16Rec b = *box;
    hvFreeRegionHrgn(r);
    freeData(r);
    r->extents = b;
    r->data = nullptr;
}

void miEmptyRegion(RegionPtr r) {
    hvFreeRegionHrgn(r);
    makeEmpty(r);
}

BoxPtr miRegionBounds(RegionPtr r) {
    return &r->extents;
}

Bool miRegionHasBoxes(RegionPtr r) {
    return !REGION_NIL(r);
}

void miOffsetRegion(RegionPtr r, int dx, int dy) {
    hvFreeRegionHrgn(r);
    int64_t x1 = r->extents.x1 + static_cast<int64_t>(dx);
    int64_t y1 = r->extents.y1 + static_cast<int64_t>(dy);
    int64_t x2 = r->extents.x2 + static_cast<int64_t>(dx);
    int64_t y2 = r->extents.y2 + static_cast<int64_t>(dy);
    const int lo = miRegionCoordMin, hi = miRegionCoordMax;

    if (x1 >= lo && y1 >= lo && x2 <= hi && y2 <= hi) {
        r->extents.x1 = static_cast<int16_t>(x1);
        r->extents.y1 = static_cast<int16_t>(y1);
        r->extents.x2 = static_cast<int16_t>(x2);
        r->extents.y2 = static_cast<int16_t>(y2);
        if (r->data) {
            Box16Rec *b = REGION_BOXPTR(r->data);
            for (int i = 0; i < r->data->num; i++, b++) {
                b->x1 = static_cast<int16_t>(b->x1 + dx);
                b->y1 = static_cast<int16_t>(b->y1 + dy);
                b->x2 = static_cast<int16_t>(b->x2 + dx);
                b->y2 = static_cast<int16_t>(b->y2 + dy);
            }
        }
        return;
    }
    // No pixel left inside the range: the region becomes empty.
    if (x2 <= lo || y2 <= lo || x1 >= hi || y1 >= hi) {
        makeEmpty(r);
        return;
    }
    r->extents.x1 = static_cast<int16_t>(x1 < lo ? lo : x1);
    r->extents.y1 = static_cast<int16_t>(y1 < lo ? lo : y1);
    r->extents.x2 = static_cast<int16_t>(x2 > hi ? hi : x2);
    r->extents.y2 = static_cast<int16_t>(y2 > hi ? hi : y2);
    if (!r->data) return;

    Box16Rec *b = REGION_BOXPTR(r->data);
    int num = r->data->num, kept = 0;
    for (int i = 0; i < num; i++) {
        int64_t bx1 = b[i].x1 + static_cast<int64_t>(dx);
        int64_t by1 = b[i].y1 + static_cast<int64_t>(dy);
        int64_t bx2 = b[i].x2 + static_cast<int64_t>(dx);
        int64_t by2 = b[i].y2 + static_cast<int64_t>(dy);
        if (bx2 <= lo || by2 <= lo || bx1 >= hi || by1 >= hi) continue;
        Box16Rec &o = b[kept++];
        o.x1 = static_cast<int16_t>(bx1 < lo ? lo : bx1);
        o.y1 = static_cast<int16_t>(by1 < lo ? lo : by1);
        o.x2 = static_cast<int16_t>(bx2 > hi ? hi : bx2);
        o.y2 = static_cast<int16_t>(by2 > hi ? hi : by2);
    }
    r->data->num = kept;
    // Clipping can make neighbouring bands alike; fold them so the list stays canonical.
    joinAllBands(r);
    TIV_ASSERT(isCanonical(REGION_BOXPTR(r->data), r->data->num));
    if (r->data->num == 0) {
        makeEmpty(r);
    } else if (r->data->num == 1) {
        r->extents = *REGION_BOXPTR(r->data);
        freeData(r);
        r->data = nullptr;
    } else {
        miRecomputeExtents(r);
    }
}

int miRectInRegion(RegionPtr r, BoxPtr box) {
    const Box16Rec rect = *box;
    if (isEmpty(r) || !extentsOverlap(&r->extents, &rect)) return 0;
    if (!r->data) return boxContains(&r->extents, &rect) ? 1 : 2;

    bool partIn = false, partOut = false;
    int x = rect.x1, y = rect.y1;
    const Box16Rec *b = REGION_BOXPTR(r->data);
    const Box16Rec *end = b + r->data->num;
    for (; b != end; b++) {
        if (b->y2 <= y) continue;
        if (b->y1 > y) {
            partOut = true;
            if (partIn || b->y1 >= rect.y2) break;
            y = b->y1;
        }
        if (b->x2 <= x) continue;
        if (b->x1 > x) {
            partOut = true;
            if (partIn) break;
        }
        if (b->x1 < rect.x2) {
            partIn = true;
            if (partOut) break;
        }
        if (b->x2 >= rect.x2) {
            y = b->y2;
            if (y >= rect.y2) break;
            x = rect.x1;
        } else {
            partOut = true;
            break;
        }
    }
    if (!partIn) return 0;
    return y < rect.y2 ? 2 : 1;
}

Bool miRegionContainsPoint(RegionPtr r, int x, int y, BoxPtr box) {
    if (isEmpty(r)) return FALSE;
    if (!(x >= r->extents.x1 && x < r->extents.x2 && y >= r->extents.y1 && y < r->extents.y2))
        return FALSE;
    if (!r->data) {
        *box = r->extents;
        return TRUE;
    }
    const Box16Rec *b = REGION_BOXPTR(r->data);
    const Box16Rec *end = b + r->data->num;
    for (; b != end; b++) {
        if (b->y2 <= y) continue;
        if (b->y1 > y || b->x1 > x) return FALSE;
        if (b->x2 <= x) continue;
        *box = *b;
        return TRUE;
    }
    return FALSE;
}

Bool miAppendRegion(RegionPtr dst, RegionPtr src) {
    if (!src->data && dst->data == &EmptyRegionData) {
        dst->extents = src->extents;
        dst->data = nullptr;
        return TRUE;
    }
    const int n = numRects(src);
    if (!n || isEmpty(src)) return TRUE;
    const int dn = numRects(dst);
    int room = n;
    if (!dn && room < kAppendReserve) room = kAppendReserve;
    if (!dst->data || dst->data->size - dst->data->num < room) miGrowRegionRects(dst, room);

    // Taken after growing: the source may be the destination itself.
    const Box16Rec *old = rects(src);
    Box16Rec *boxes = REGION_BOXPTR(dst->data);
    bool prepend = false, sameBand = false;
    if (!dn) {
        dst->extents = src->extents;
    } else if (dst->extents.x1 < dst->extents.x2 && src != dst) {
        const Box16Rec *first = old;
        const Box16Rec *last = boxes + dn - 1;
        if (first->y1 > last->y2 ||
            (first->y1 == last->y1 && first->y2 == last->y2 && first->x1 > last->x2)) {
            sameBand = first->y1 == last->y1;
            if (src->extents.x1 < dst->extents.x1) dst->extents.x1 = src->extents.x1;
            if (src->extents.x2 > dst->extents.x2) dst->extents.x2 = src->extents.x2;
            dst->extents.y2 = src->extents.y2;
        } else {
            first = boxes;
            last = old + n - 1;
            if (first->y1 > last->y2 ||
                (first->y1 == last->y1 && first->y2 == last->y2 && first->x1 > last->x2)) {
                prepend = true;
                sameBand = first->y1 == last->y1;
                if (src->extents.x1 < dst->extents.x1) dst->extents.x1 = src->extents.x1;
                if (src->extents.x2 > dst->extents.x2) dst->extents.x2 = src->extents.x2;
                dst->extents.y1 = src->extents.y1;
            } else {
                dst->extents.x2 = dst->extents.x1;
            }
        }
    } else {
        dst->extents.x2 = dst->extents.x1;
    }
    if (prepend) {
        memmove(boxes + n, boxes, static_cast<size_t>(dn) * sizeof(Box16Rec));
        memcpy(boxes, old, static_cast<size_t>(n) * sizeof(Box16Rec));
    } else {
        memmove(boxes + dn, old, static_cast<size_t>(n) * sizeof(Box16Rec));
    }
    dst->data->num += n;
    // Where the two lists met inside one band, that band may now repeat a neighbour:
    // join from the band before it so the list stays canonical.
    if (sameBand && dst->extents.x1 < dst->extents.x2) {
        int seam = prepend ? n - 1 : dn - 1;
        int start = seam;
        while (start > 0 && boxes[start - 1].y1 == boxes[seam].y1) start--;
        if (start > 0) {
            int prevStart = start - 1;
            while (prevStart > 0 && boxes[prevStart - 1].y1 == boxes[start - 1].y1) prevStart--;
            start = prevStart;
        }
        joinAllBands(dst, start);
    }
    // Extents with width promise a list that is valid as it stands; validation takes the
    // promise without looking.
    TIV_ASSERT(dst->extents.x1 >= dst->extents.x2 ||
               isCanonical(REGION_BOXPTR(dst->data), dst->data->num));
    return TRUE;
}

namespace {
struct PartialRegion {
    RegionRec reg;
    int prevBand;
    int curBand;
};
} // namespace

Bool miValidateRegion(RegionPtr region, Bool *overlap) {
    *overlap = FALSE;
    if (!region->data) return TRUE;
    const int numBoxes = region->data->num;
    if (!numBoxes) return TRUE;
    if (region->extents.x1 < region->extents.x2) {
        if (numBoxes == 1) {
            freeData(region);
            region->data = nullptr;
        } else {
            shrinkData(region);
        }
        return TRUE;
    }

    Box16Rec *boxes = REGION_BOXPTR(region->data);
    // Empty boxes carry no pixels; they would break the band invariants.
    int n = 0;
    for (int i = 0; i < numBoxes; i++)
        if (boxes[i].x1 < boxes[i].x2 && boxes[i].y1 < boxes[i].y2) boxes[n++] = boxes[i];
    region->data->num = n;
    if (n == 0) {
        makeEmpty(region);
        return TRUE;
    }
    sortBoxes(boxes, n);

    // Saved back-end fields: the record is rebuilt from the partial regions.
    PSRec *pPS = region->HVpPS;
    RegionPtr hvNext = region->HVnext, hvPrev = region->HVprev;
    uint32_t hrgn = region->HVhrgn;
    uint8_t valid = region->HVvalid, clipp = region->HVclipp;

    int sizeRI = 4, numRI = 1;
    allocationFatal = 1;
    auto *ri = static_cast<PartialRegion *>(xalloc(sizeof(PartialRegion) * sizeRI));
    allocationFatal = 0;
    if (!ri) outOfMemory();
    ri[0].prevBand = 0;
    ri[0].curBand = 0;
    ri[0].reg = *region;
    ri[0].reg.extents = boxes[0];
    ri[0].reg.data->num = 1;

    for (int i = 1; i < n; i++) {
        // Read before any partial region writes: region 0 writes into the same list, but
        // never beyond the box being read.
        const Box16Rec box = REGION_BOXPTR(region->data)[i];
        bool placed = false;
        for (int j = 0; j < numRI && !placed; j++) {
            PartialRegion *p = &ri[j];
            RegionPtr reg = &p->reg;
            Box16Rec *last = REGION_BOXPTR(reg->data) + reg->data->num - 1;
            if (box.y1 == last->y1 && box.y2 == last->y2) {
                if (box.x1 <= last->x2) {
                    if (box.x1 < last->x2) *overlap = TRUE;
                    if (box.x2 > last->x2) last->x2 = box.x2;
                } else {
                    addBox(reg, box.x1, box.y1, box.x2, box.y2);
                }
                placed = true;
            } else if (box.y1 >= last->y2) {
                if (reg->extents.x2 < last->x2) reg->extents.x2 = last->x2;
                if (reg->extents.x1 > box.x1) reg->extents.x1 = box.x1;
                p->prevBand = joinBands(reg, p->prevBand, p->curBand);
                p->curBand = reg->data->num;
                addBox(reg, box.x1, box.y1, box.x2, box.y2);
                placed = true;
            }
        }
        if (placed) continue;
        if (numRI == sizeRI) {
            sizeRI *= 2;
            allocationFatal = 1;
            void *p = xrealloc(ri, sizeof(PartialRegion) * sizeRI);
            allocationFatal = 0;
            if (!p) outOfMemory();
            ri = static_cast<PartialRegion *>(p);
        }
        PartialRegion *p = &ri[numRI];
        p->prevBand = 0;
        p->curBand = 0;
        p->reg.extents = box;
        p->reg.data = nullptr;
        int64_t want = (static_cast<int64_t>(n) - i + numRI) / (numRI + 1);
        miGrowRegionRects(&p->reg, static_cast<int>(want));
        numRI++;
    }

    for (int j = 0; j < numRI; j++) {
        RegionPtr reg = &ri[j].reg;
        Box16Rec *last = REGION_BOXPTR(reg->data) + reg->data->num - 1;
        reg->extents.y2 = last->y2;
        if (reg->extents.x2 < last->x2) reg->extents.x2 = last->x2;
        joinBands(reg, ri[j].prevBand, ri[j].curBand);
        if (reg->data->num == 1) {
            freeData(reg);
            reg->data = nullptr;
        }
    }

    while (numRI > 1) {
        int half = numRI / 2;
        for (int j = numRI & 1; j < half + (numRI & 1); j++) {
            RegionPtr reg = &ri[j].reg;
            RegionPtr hreg = &ri[j + half].reg;
            Box16Rec ext;
            ext.x1 = reg->extents.x1 < hreg->extents.x1 ? reg->extents.x1 : hreg->extents.x1;
            ext.y1 = reg->extents.y1 < hreg->extents.y1 ? reg->extents.y1 : hreg->extents.y1;
            ext.x2 = reg->extents.x2 > hreg->extents.x2 ? reg->extents.x2 : hreg->extents.x2;
            ext.y2 = reg->extents.y2 > hreg->extents.y2 ? reg->extents.y2 : hreg->extents.y2;
            bandOperation(reg, reg, hreg, unionBand, true, true, overlap);
            reg->extents = ext;
            freeData(hreg);
        }
        numRI -= half;
    }

    *region = ri[0].reg;
    region->HVpPS = pPS;
    region->HVnext = hvNext;
    region->HVprev = hvPrev;
    region->HVhrgn = hrgn;
    region->HVvalid = valid;
    region->HVclipp = clipp;
    xrelease(ri);
    TIV_ASSERT(!region->data || isCanonical(REGION_BOXPTR(region->data), region->data->num));
    return TRUE;
}

RegionPtr miRegionFromRects(int nrects, RectangleRec *prect, int ctype) {
    RegionPtr region = miCreateRegion(nullptr, 0);
    if (nrects <= 0) return region;

    auto toBox = [](const RectangleRec &r, Box16Rec *b) {
        int64_t x1 = r.x, y1 = r.y;
        int64_t x2 = x1 + r.width, y2 = y1 + r.height;
        // Regions hold nothing left of or above -32767.
        if (x1 < miRegionCoordMin) x1 = miRegionCoordMin;
        if (y1 < miRegionCoordMin) y1 = miRegionCoordMin;
        if (x2 > miRegionCoordMax) x2 = miRegionCoordMax;
        if (y2 > miRegionCoordMax) y2 = miRegionCoordMax;
        if (x1 >= x2 || y1 >= y2) return false;
        b->x1 = clamp16(x1);
        b->y1 = clamp16(y1);
        b->x2 = clamp16(x2);
        b->y2 = clamp16(y2);
        return true;
    };

    if (nrects == 1) {
        Box16Rec b;
        if (toBox(*prect, &b)) {
            region->extents = b;
            region->data = nullptr;
        }
        return region;
    }

    RegionDataRec *d = fatalAlloc(nrects);
    Box16Rec *boxes = REGION_BOXPTR(d);
    int kept = 0;
    for (int i = 0; i < nrects; i++)
        if (toBox(prect[i], &boxes[kept])) kept++;
    if (!kept) {
        xrelease(d);
        return region;
    }
    d->size = nrects;
    d->num = kept;
    region->data = d;
    // Rectangles declared YXBanded are taken as they come only when they really are in
    // the canonical banded form; any other list is sorted and merged.
    if (ctype == miClipYXBanded && isCanonical(boxes, kept)) {
        miRecomputeExtents(region);
        settleData(region);
    } else {
        region->extents.x1 = region->extents.x2 = 0;
        Bool overlap;
        miValidateRegion(region, &overlap);
    }
    return region;
}

int miPrintRegion(RegionPtr r) {
    if (!r) {
        if (traceEnabled) ErrorF("miPrintRegion region is NULL\n");
        return 0;
    }
    int num = numRects(r);
    if (traceEnabled) {
        ErrorF("miPrintRegion rgn %p num: %d size: %d extents: %d %d %d %d\n",
               static_cast<void *>(r), num, r->data ? r->data->size : 0, r->extents.x1,
               r->extents.y1, r->extents.x2, r->extents.y2);
        Box16Rec *b = rects(r);
        for (int i = 0; i < num; i++)
            ErrorF(" rects %p  %d %d %d %d\n", static_cast<void *>(&b[i]), b[i].x1, b[i].y1,
                   b[i].x2, b[i].y2);
    }
    return num;
}
