// General polygon fill: an edge table by starting row and an active edge table walked row
// by row, under the even-odd or the winding rule.

#include <climits>

#include "mi.h"
#include "mipoly.h"
#include "os.h"

namespace {

// Fills polygons of any shape, including self-crossing ones. Edges are first filed by starting
// row; then, row by row, the starting edges are merged into an active list kept in x order, spans
// are taken between its edges, and each edge is retired or stepped and the list sorted again. Both
// tables link the same edge nodes, so the edge array must outlive the whole walk. Spans pass
// through a clipping buffer that is sent on when full and once more at the end.
constexpr int kSpanBuffer = 200;

// Spans produced row by row, passed on in batches.
struct SpanSink {
    DrawablePtr drawable;
    GCPtr gc;
    const miSpanClip &clip;
    SpanPoint points[kSpanBuffer];
    int widths[kSpanBuffer];
    int n = 0;

    SpanSink(DrawablePtr d, GCPtr g, const miSpanClip &c) : drawable(d), gc(g), clip(c) {}

    void add(int x, int y, int64_t width) {
        if (y < clip.y1 || y >= clip.y2) return;
        int64_t x1 = x, x2 = x + width;
        if (x1 < clip.x1) x1 = clip.x1;
        if (x2 > clip.x2) x2 = clip.x2;
        if (x1 >= x2) return;
        points[n].x = static_cast<int16_t>(x1);
        points[n].y = static_cast<int16_t>(y);
        widths[n] = static_cast<int>(x2 - x1);
        if (++n == kSpanBuffer) flush();
    }
    void flush() {
        gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
        n = 0;
    }
};

} // namespace

// Files the edge under its starting row, adding a list entry in row order when the row has none,
// and keeps the row's edges by ascending x. Returns 0 only when a new block can't be allocated.
int miEdgeTableInsert(miEdgeTable *et, miPolyEdge *edge, int row, miScanlineBlock **block,
                      int *fillIndex) {
    miScanlineList *prev = &et->head;
    miScanlineList *list = et->head.next;
    while (list && list->row < row) {
        prev = list;
        list = list->next;
    }
    if (!list || list->row > row) {
        // The first block belongs to the caller; further ones come from the heap and are chained
        // so that miScanlineBlocksFree can release them.
        if (*fillIndex >= miScanlineBlockSize) {
            auto *b = static_cast<miScanlineBlock *>(xalloc(sizeof(miScanlineBlock)));
            if (!b) return 0;
            b->next = nullptr;
            (*block)->next = b;
            *block = b;
            *fillIndex = 0;
        }
        miScanlineList *nl = &(*block)->lists[(*fillIndex)++];
        nl->next = list;
        nl->edges = nullptr;
        prev->next = nl;
        list = nl;
    }
    list->row = row;

    miPolyEdge *before = nullptr;
    miPolyEdge *e = list->edges;
    while (e && e->step.x < edge->step.x) {
        before = e;
        e = e->next;
    }
    edge->next = e;
    if (before)
        before->next = edge;
    else
        list->edges = edge;
    return 1;
}

template <class P>
int miEdgeTableBuild(int count, const P *pts, miEdgeTable *et, miPolyEdge *aet, miPolyEdge *edges,
                     miScanlineBlock *firstBlock) {
    aet->next = nullptr;
    aet->back = nullptr;
    aet->nextWinding = nullptr;
    // The list head doubles as a sentinel: with so low an x, the backward search in
    // miActiveEdgesResort stops here without a null test.
    aet->step.x = -2147483647;
    et->ymax = -2147483647;
    et->ymin = 2147483647;
    et->head.next = nullptr;
    firstBlock->next = nullptr;
    if (count < 2) return 1;

    miScanlineBlock *block = firstBlock;
    int fillIndex = 0;
    P prev = pts[count - 1];
    for (int i = 0; i < count; i++) {
        const P curr = pts[i];
        const P *lower, *upper;
        if (prev.y > curr.y) {
            lower = &prev;
            upper = &curr;
            edges->clockwise = 0;
        } else {
            lower = &curr;
            upper = &prev;
            edges->clockwise = 1;
        }
        if (lower->y != upper->y) {
            // The lower vertex's row is left out, so a row where one edge ends and the next begins
            // is counted once. An edge from y 2 to y 5 covers rows 2 to 4.
            edges->ymax = lower->y - 1;
            miPolyEdgeStepInit(&edges->step, upper->x, upper->y, lower->x, lower->y);
            if (!miEdgeTableInsert(et, edges, upper->y, &block, &fillIndex)) {
                miScanlineBlocksFree(firstBlock->next);
                firstBlock->next = nullptr;
                return 0;
            }
            // Checking prev alone is enough: the outline is closed, so some non-horizontal edge
            // leaves the top row and another leaves the bottom row.
            if (prev.y > et->ymax) et->ymax = prev.y;
            if (prev.y < et->ymin) et->ymin = prev.y;
            edges++;
        }
        prev = curr;
    }
    return 1;
}

// Merges two lists sorted by x in one pass. The search position is kept between edges because the
// next new edge can't belong further left.
void miActiveEdgesLoad(miPolyEdge *aet, miPolyEdge *etes) {
    miPolyEdge *prev = aet;
    miPolyEdge *a = aet->next;
    while (etes) {
        while (a && a->step.x < etes->step.x) {
            prev = a;
            a = a->next;
        }
        miPolyEdge *next = etes->next;
        etes->next = a;
        if (a) a->back = etes;
        etes->back = prev;
        prev->next = etes;
        prev = etes;
        etes = next;
    }
}

// Chains the edges where the winding sum leaves zero or returns to it, alternately entry and exit.
// With directions +1, +1, -1, -1 at x 2, 5, 8, 12 the sums are 1, 2, 1, 0, so only the edges at 2
// and 12 are chained.
void miActiveEdgesWinding(miPolyEdge *aet) {
    miPolyEdge *chain = aet;
    aet->nextWinding = nullptr;
    bool lookingForEntry = true;
    int winding = 0;
    for (miPolyEdge *e = aet->next; e; e = e->next) {
        winding += e->clockwise ? 1 : -1;
        if ((lookingForEntry && winding != 0) || (!lookingForEntry && winding == 0)) {
            chain->nextWinding = e;
            chain = e;
            lookingForEntry = !lookingForEntry;
        }
    }
    chain->nextWinding = nullptr;
}

// An insertion sort that restores x order after edges cross. A nonzero result tells the winding
// fill that its chain is out of date.
int miActiveEdgesResort(miPolyEdge *aet) {
    int changed = 0;
    miPolyEdge *e = aet->next;
    while (e) {
        miPolyEdge *insert = e;
        miPolyEdge *chase = e;
        while (chase->back->step.x > e->step.x) chase = chase->back;
        e = e->next;
        if (chase != insert) {
            miPolyEdge *chaseBack = chase->back;
            insert->back->next = e;
            if (e) e->back = insert->back;
            insert->next = chase;
            chase->back->next = insert;
            chase->back = insert;
            insert->back = chaseBack;
            changed = 1;
        }
    }
    return changed;
}

void miScanlineBlocksFree(miScanlineBlock *b) {
    while (b) {
        miScanlineBlock *next = b->next;
        xrelease(b);
        b = next;
    }
}

template <class P>
int miGeneralFill(DrawablePtr drawable, GCPtr gc, int count, const P *pts, const miSpanClip &clip) {
    if (count < 3) return 1;
    auto *edges =
        static_cast<miPolyEdge *>(xalloc(sizeof(miPolyEdge) * static_cast<size_t>(count)));
    if (!edges) return 0;
    miEdgeTable et;
    miPolyEdge aet;
    miScanlineBlock firstBlock;
    if (!miEdgeTableBuild(count, pts, &et, &aet, edges, &firstBlock)) {
        xrelease(edges);
        return 0;
    }

    SpanSink sink(drawable, gc, clip);
    const bool winding = gc->fillRule == miWindingRule;
    miScanlineList *next = et.head.next;
    bool fixWinding = false;

    // Retires an edge that ends on row y, else steps it to the next row.
    auto evaluate = [&](miPolyEdge *&e, miPolyEdge *&prev, int y) {
        // A retired edge is only unlinked; its memory stays until the fill ends, so the winding
        // walk can still read its links.
        if (e->ymax == y) {
            prev->next = e->next;
            e = prev->next;
            fixWinding = true;
            if (e) e->back = prev;
        } else {
            miPolyEdgeStepNext(&e->step);
            prev = e;
            e = e->next;
        }
    };

    for (int y = et.ymin; y < et.ymax; y++) {
        // Rows above the clip are still walked, because edges must be stepped from their starting
        // row; below it nothing more can show.
        if (y >= clip.y2) break;
        if (next && next->row == y) {
            miActiveEdgesLoad(&aet, next->edges);
            if (winding) miActiveEdgesWinding(&aet);
            next = next->next;
        }
        miPolyEdge *prev = &aet;
        miPolyEdge *e = aet.next;
        if (!winding) {
            while (e && e->next) {
                // Under even-odd the active edges pair up in order: x 2, 5, 8, 12 give spans from
                // 2 to 5 and from 8 to 12.
                sink.add(e->step.x, y, static_cast<int64_t>(e->next->step.x) - e->step.x);
                evaluate(e, prev, y);
                evaluate(e, prev, y);
            }
            while (e) evaluate(e, prev, y);
            miActiveEdgesResort(&aet);
        } else {
            miPolyEdge *member = e;
            while (e) {
                if (e == member && e->nextWinding) {
                    miPolyEdge *leaving = e->nextWinding;
                    sink.add(e->step.x, y, static_cast<int64_t>(leaving->step.x) - e->step.x);
                    while (e && e != leaving) evaluate(e, prev, y);
                    // The leaving edge itself is handled by the evaluate below; the next span
                    // begins at the chain's next entry edge.
                    member = leaving->nextWinding;
                    if (!e) break;
                }
                evaluate(e, prev, y);
            }
            // Crossings and retired edges change the sums, so the chain is rebuilt before the next
            // row. The resort stands first in the test so that it runs whatever fixWinding holds.
            if (miActiveEdgesResort(&aet) || fixWinding) {
                miActiveEdgesWinding(&aet);
                fixWinding = false;
            }
        }
    }
    sink.flush();
    miScanlineBlocksFree(firstBlock.next);
    xrelease(edges);
    return 1;
}

template int miGeneralFill<SpanPoint>(DrawablePtr, GCPtr, int, const SpanPoint *,
                                      const miSpanClip &);
template int miGeneralFill<miIntPoint>(DrawablePtr, GCPtr, int, const miIntPoint *,
                                       const miSpanClip &);

int miGeneralPolyFill(DrawablePtr drawable, GCPtr gc, int count, SpanPoint *points) {
    return miGeneralFill(drawable, gc, count, points, miSpanClip16);
}
