// The span accumulator of wide arcs: spans per row, merged as they arrive so that a flush
// paints every pixel once, in one FillSpans call ordered by row.
#include <cstring>

#include "miarc.h"
#include "os.h"

namespace {

// Collects horizontal spans, max exclusive, in a table of rows that widens as new y values arrive.
// miArcSpanAdd and miArcSpanRemove edit the linked list of one row, and miArcSpansFlush paints
// what is left and then discards everything. The state is shared by the whole file, so only one
// set of spans can be gathered at a time. Records live in blocks that are freed together, not
// singly.
constexpr int kBlockRecords = 128;

// Records stay where they are for the life of the block, so rows and the free list can point
// straight at them. prev chains the blocks for miArcSpansDiscard.
struct ArcSpanBlock {
    ArcSpanRec recs[kBlockRecords];
    ArcSpanBlock *prev;
};

ArcSpanBlock *blocks = nullptr;
ArcSpanRec *freeList = nullptr;
ArcSpanRec **rows = nullptr;
// rows[0] is row miny and size equals maxy - miny + 1, so the starting values describe an empty
// table.
int miny = 0, maxy = -1, size = 0;
// Counts linked records, including those a removal has emptied, so the flush can use it as an
// upper bound.
long count = 0;
long nblocks = 0;

// Unlinked records go back to the free list, so that a row that keeps merging does not
// grow the blocks without bound.
inline void release(ArcSpanRec *r) {
    r->next = freeList;
    freeList = r;
}

} // namespace

// Record 0 goes straight to the caller, and the other 127 go to the front of the free list.
ArcSpanRec *miArcSpanBlockNew() {
    auto *b = static_cast<ArcSpanBlock *>(xalloc(sizeof(ArcSpanBlock)));
    if (!b) return nullptr;
    b->prev = blocks;
    blocks = b;
    nblocks++;
    for (int i = 1; i < kBlockRecords - 1; i++) b->recs[i].next = &b->recs[i + 1];
    b->recs[kBlockRecords - 1].next = freeList;
    freeList = &b->recs[1];
    b->recs[0].next = nullptr;
    return &b->recs[0];
}

void miArcSpansDiscard() {
    while (blocks) {
        ArcSpanBlock *p = blocks->prev;
        xrelease(blocks);
        blocks = p;
    }
    // The free records were inside the blocks just released.
    freeList = nullptr;
    xrelease(rows);
    rows = nullptr;
    miny = 0;
    maxy = -1;
    size = 0;
    count = 0;
    nblocks = 0;
}

// Finds the slot of row y, widening the table when y is outside it. Null leaves the old table in
// place. A slot pointer is good only until the table next grows.
ArcSpanRec **miArcSpanRow(int y) {
    if (y >= miny && y <= maxy) return &rows[y - miny];
    // An empty range placed just below y makes the first growth of 100 cover rows y - 98 to y + 1.
    if (size == 0) {
        maxy = y - 99;
        miny = y - 98;
    }
    int64_t change = y < miny ? int64_t(miny) - y : int64_t(y) - maxy;
    // Growth is on one side only and at least 100 rows. With rows -88 to 11, row 150 is 139 away,
    // so 239 rows are added and the table ends at 250.
    change = change > 100 ? change + 100 : 100;
    int64_t newSize = size + change;
    auto *table = static_cast<ArcSpanRec **>(xalloc(size_t(newSize) * sizeof(ArcSpanRec *)));
    if (!table) return nullptr;
    int64_t newMiny = y < miny ? miny - change : miny;
    int64_t newMaxy = y > maxy ? maxy + change : maxy;
    int64_t at = miny - newMiny;
    for (int64_t i = 0; i < at; i++) table[i] = nullptr;
    if (size) memcpy(table + at, rows, size_t(size) * sizeof(ArcSpanRec *));
    for (int64_t i = at + size; i < newSize; i++) table[i] = nullptr;
    xrelease(rows);
    rows = table;
    miny = int(newMiny);
    maxy = int(newMaxy);
    size = int(newSize);
    return &rows[y - miny];
}

// The first span that overlaps or touches is widened in place, and the row is searched again with
// the wider range until nothing more is absorbed. Adding 4-8 to a row with 0-4 and 8-12 leaves the
// single span 0-12 and frees one record.
void miArcSpanAdd(int y, int xmin, int xmax) {
    ArcSpanRec **slot = miArcSpanRow(y);
    if (!slot) return;
    ArcSpanRec *merged = nullptr;
    for (;;) {
        ArcSpanRec **link = slot;
        ArcSpanRec *s = *slot;
        bool found = false;
        while (s) {
            if (s != merged && s->min <= xmax && s->max >= xmin) {
                if (merged) {
                    if (s->min < merged->min) merged->min = s->min;
                    if (s->max > merged->max) merged->max = s->max;
                    *link = s->next;
                    release(s);
                    count--;
                } else {
                    if (xmin < s->min) s->min = xmin;
                    if (xmax > s->max) s->max = xmax;
                    merged = s;
                }
                xmin = merged->min;
                xmax = merged->max;
                found = true;
                break;
            }
            link = &s->next;
            s = s->next;
        }
        if (!found) break;
    }
    if (merged) return;
    ArcSpanRec *r = freeList;
    if (r)
        freeList = r->next;
    else if (!(r = miArcSpanBlockNew()))
        return;
    r->min = xmin;
    r->max = xmax;
    r->next = *slot;
    *slot = r;
    count++;
}

void miArcSpanRemove(int y, int xmin, int xmax) {
    ArcSpanRec **slot = miArcSpanRow(y);
    if (!slot) return;
    for (ArcSpanRec *s = *slot; s; s = s->next) {
        if (s->min <= xmin && xmax <= s->max) {
            if (s->min == xmin) {
                // When the whole span is removed, min equals max; the record stays linked and is
                // skipped by the readers.
                s->min = xmax;
            } else {
                int oldMax = s->max;
                s->max = xmin;
                // Taking 3-5 out of 0-10 shortens the span to 0-3 and adds 5-10 as a new one.
                if (xmax != oldMax) miArcSpanAdd(y, xmax, oldMax);
            }
            return;
        }
        if (xmax < s->min || s->max < xmin) continue;
        // The range sticks out on the left here; stopping at max keeps a fully covered span empty
        // instead of reversed.
        if (xmin < s->min)
            s->min = xmax < s->max ? xmax : s->max;
        else
            s->max = xmin;
    }
}

void miArcSpansFlush(DrawablePtr drawable, GCPtr gc) {
    if (count > 0) {
        auto *points = static_cast<SpanPoint *>(xalloc(size_t(count) * sizeof(SpanPoint)));
        auto *widths = static_cast<int *>(xalloc(size_t(count) * sizeof(int)));
        if (points && widths) {
            int n = 0;
            for (int y = miny; y <= maxy; y++)
                for (ArcSpanRec *s = rows[y - miny]; s; s = s->next) {
                    if (s->min >= s->max || n >= count) continue;
                    // Rows and columns beyond a span point's reach cannot be drawn.
                    if (y < -32768 || y > 32767) continue;
                    int lo = s->min < -32768 ? -32768 : s->min;
                    // max is exclusive, so the limit is one past the last column: 32760-40000
                    // becomes 8 pixels wide.
                    int hi = s->max > 32768 ? 32768 : s->max;
                    if (lo >= hi) continue;
                    points[n].x = int16_t(lo);
                    points[n].y = int16_t(y);
                    widths[n] = hi - lo;
                    n++;
                }
            if (n) gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
        }
        xrelease(points);
        xrelease(widths);
    }
    // Also runs when the arrays could not be allocated, so unpainted spans do not turn up in the
    // next flush.
    miArcSpansDiscard();
}

miArcSpanStats miArcSpanGetStats() {
    return miArcSpanStats{miny, maxy, size, count, nblocks};
}

// Returns the number of nonempty spans even beyond room, so a call with room 0 tells how large the
// arrays must be.
int miArcSpanCollect(int *ys, int *mins, int *maxs, int room) {
    int n = 0;
    for (int y = miny; y <= maxy && size; y++)
        for (ArcSpanRec *s = rows[y - miny]; s; s = s->next) {
            if (s->min >= s->max) continue;
            if (n < room) {
                ys[n] = y;
                mins[n] = s->min;
                maxs[n] = s->max;
            }
            n++;
        }
    return n;
}
