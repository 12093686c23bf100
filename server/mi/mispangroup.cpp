// Span groups: spans collected from several overlapping pieces of one drawing request,
// filled at the end so that every pixel is painted exactly once.

#include <climits>

#include "mi.h"
#include "mispan.h"
#include "os.h"

namespace {

// An empty group holds inverted bounds, so the first list appended pulls both ymin and ymax to its
// own rows without a special case.
constexpr int kEmptyYMin = 32767;
constexpr int kEmptyYMax = -32767;

// (capacity + 8) * 2, the growth of both the lists array and a row's arrays.
inline int64_t grown(int capacity) {
    // Widened to 64 bits so that callers can compare the result with INT_MAX before narrowing it.
    // Starting from 0 the capacities run 16, 48, 112.
    return (static_cast<int64_t>(capacity) + 8) * 2;
}

// Allocation of count elements of a given size, refusing sizes that overflow.
void *allocArray(int64_t count, size_t elem) {
    // Dividing the limit by elem, rather than multiplying count by it, keeps the test itself from
    // overflowing.
    if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / 2 / elem) return nullptr;
    return xalloc(static_cast<size_t>(count) * elem);
}

// On nullptr the old block still belongs to the caller, who must keep or release it.
void *reallocArray(void *p, int64_t count, size_t elem) {
    if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / 2 / elem) return nullptr;
    return xrealloc(p, static_cast<size_t>(count) * elem);
}

// Rows that never received a span hold null pointers, so this can run however far the filling got.
void freeRows(miSpanList *rows, int n) {
    for (int i = 0; i < n; i++) {
        xrelease(rows[i].points);
        xrelease(rows[i].widths);
    }
}

} // namespace

void miSpanGroupInit(miSpanGroup *g) {
    g->capacity = 0;
    g->count = 0;
    g->lists = nullptr;
    g->ymin = kEmptyYMin;
    g->ymax = kEmptyYMax;
}

// Takes over the points and widths arrays of the list whatever the result: they are stored in the
// group, or released when the list is empty or the array cannot grow. The caller must not release
// them afterwards.
Bool miSpanGroupAppend(miSpanGroup *g, miSpanList *list) {
    if (list->count < 1) {
        xrelease(list->points);
        xrelease(list->widths);
        return TRUE;
    }
    if (g->count == g->capacity) {
        int64_t cap = grown(g->capacity);
        void *p = cap > INT_MAX ? nullptr : reallocArray(g->lists, cap, sizeof(miSpanList));
        if (!p) {
            // The group keeps what it has; this list is given up.
            xrelease(list->points);
            xrelease(list->widths);
            return FALSE;
        }
        g->lists = static_cast<miSpanList *>(p);
        g->capacity = static_cast<int>(cap);
    }
    g->lists[g->count++] = *list;
    // Only the two end spans are looked at, so the list must be ordered by ascending y for the
    // bounds to cover it.
    int first = list->points[0].y;
    int last = list->points[list->count - 1].y;
    if (first < g->ymin) g->ymin = first;
    if (last > g->ymax) g->ymax = last;
    return TRUE;
}

// Releases just the array of lists. The span arrays they point to must be gone by then, through
// miSpanGroupFillMerged or miSpanGroupDiscard.
void miSpanGroupFree(miSpanGroup *g) {
    xrelease(g->lists);
    g->lists = nullptr;
    g->capacity = 0;
}

void miSpanGroupDiscard(miSpanGroup *g) {
    for (int i = 0; i < g->count; i++) {
        xrelease(g->lists[i].points);
        xrelease(g->lists[i].widths);
        g->lists[i].points = nullptr;
        g->lists[i].widths = nullptr;
    }
}

// Sorts one row by x, moving each width with its point. Quicksort partitions down to 8 spans or
// fewer, then the insertion sort below finishes the piece that is left.
void miSpanRowSortX(SpanPoint *p, int *w, int n) {
    while (n > 8) {
        int m = n / 2;
        if (p[m].x > p[0].x) miSwapSpans(p, w, m, 0);
        if (p[m].x > p[n - 1].x) miSwapSpans(p, w, m, n - 1);
        if (p[m].x > p[0].x) miSwapSpans(p, w, m, 0);
        // The pivot stays at index 0 during partitioning, which also stops the downward scan of j;
        // the upward scan needs its own check against n.
        const int v = p[0].x;
        int i = 0, j = n;
        do {
            do i++;
            while (i < n && p[i].x < v);
            do j--;
            while (v < p[j].x);
            if (i < j) miSwapSpans(p, w, i, j);
        } while (i < j);
        // j is now the last position whose x is not above the pivot, so this swap puts the pivot
        // in its final place between the two parts.
        miSwapSpans(p, w, 0, j);
        // Recurse into the smaller part, loop on the larger.
        int above = n - j - 1;
        // Recursing only into the smaller part at least halves n at each level, which bounds the
        // stack depth by log2 of n even for badly split rows.
        if (above < j) {
            if (above >= 2) miSpanRowSortX(p + j + 1, w + j + 1, above);
            n = j;
        } else {
            if (j >= 2) miSpanRowSortX(p, w, j);
            p += j + 1;
            w += j + 1;
            n = above;
        }
    }
    for (int i = 1; i < n; i++) {
        if (p[i].x >= p[i - 1].x) continue;
        SpanPoint tp = p[i];
        int tw = w[i];
        // This scan needs no bound: p[i - 1].x is greater than tp.x, so k stops at i - 1 at the
        // latest.
        int k = 0;
        while (p[k].x <= tp.x) k++;
        for (int m = i; m > k; m--) {
            p[m] = p[m - 1];
            w[m] = w[m - 1];
        }
        p[k] = tp;
        w[k] = tw;
    }
}

// Joins the spans of a row already sorted by x and returns how many it wrote, never more than
// row->count. Spans at x 0, 5 and 20 with widths 10, 10 and 5 become 0 to 15 and 20 to 25.
int miSpanRowMerge(miSpanList *row, SpanPoint *outP, int *outW) {
    if (row->count < 1) return 0;
    const int y = row->points[0].y;
    int64_t start = row->points[0].x;
    int64_t end = start + row->widths[0];
    int written = 0;
    auto emit = [&]() {
        // Runs of no width are dropped here.
        if (end > start) {
            outP[written].x = static_cast<int16_t>(start);
            outP[written].y = static_cast<int16_t>(y);
            int64_t w = end - start;
            outW[written] = w > INT_MAX ? INT_MAX : static_cast<int>(w);
            written++;
        }
    };
    for (int i = 1; i < row->count; i++) {
        int64_t x = row->points[i].x;
        int64_t e = x + row->widths[i];
        // A span starting exactly at end extends the run, so touching spans are joined as well as
        // overlapping ones.
        if (x > end) {
            emit();
            start = x;
            end = e;
        } else if (e > end) {
            end = e;
        }
    }
    emit();
    return written;
}

void miSpanGroupFillMerged(DrawablePtr drawable, GCPtr gc, miSpanGroup *g) {
    if (g->count == 0) return;
    if (g->count == 1) {
        miSpanList &l = g->lists[0];
        // A single list goes out as it stands, with no sorting or merging, so its order is what
        // the TRUE flag vouches for.
        gc->ops->FillSpans(drawable, gc, l.count, l.points, l.widths, TRUE);
        xrelease(l.points);
        xrelease(l.widths);
        l.points = nullptr;
        l.widths = nullptr;
    } else {
        const int ymin = g->ymin;
        // One bucket per scanline, both ends included: ymin 10 and ymax 12 give 3 rows.
        const int64_t n = static_cast<int64_t>(g->ymax) - ymin + 1;
        auto *rows = static_cast<miSpanList *>(allocArray(n, sizeof(miSpanList)));
        auto *caps = static_cast<int *>(allocArray(n, sizeof(int)));
        if (!rows || !caps) {
            xrelease(rows);
            xrelease(caps);
            miSpanGroupDiscard(g);
            return;
        }
        for (int64_t r = 0; r < n; r++) {
            rows[r].count = 0;
            rows[r].points = nullptr;
            rows[r].widths = nullptr;
            caps[r] = 0;
        }

        int64_t total = 0;
        for (int li = 0; li < g->count; li++) {
            miSpanList &l = g->lists[li];
            for (int s = 0; s < l.count; s++) {
                int64_t r = static_cast<int64_t>(l.points[s].y) - ymin;
                // The bounds come from the end spans of each list, so a y outside them has no row
                // to go to.
                if (r < 0 || r >= n) continue;
                miSpanList &row = rows[r];
                if (row.count == caps[r]) {
                    int64_t cap = grown(caps[r]);
                    void *np =
                        cap > INT_MAX ? nullptr : reallocArray(row.points, cap, sizeof(SpanPoint));
                    // Stored at once because the old block may have moved. If growing the widths
                    // then fails, freeRows still releases the right pointers, and caps[r] changes
                    // only when both arrays have grown.
                    if (np) row.points = static_cast<SpanPoint *>(np);
                    void *nw = np ? reallocArray(row.widths, cap, sizeof(int)) : nullptr;
                    if (nw) row.widths = static_cast<int *>(nw);
                    if (!np || !nw) {
                        freeRows(rows, static_cast<int>(n));
                        xrelease(rows);
                        xrelease(caps);
                        miSpanGroupDiscard(g);
                        return;
                    }
                    caps[r] = static_cast<int>(cap);
                }
                row.points[row.count] = l.points[s];
                row.widths[row.count] = l.widths[s];
                row.count++;
            }
            // Merging never adds spans, so this sum is enough room for the output of all rows.
            total += l.count;
            xrelease(l.points);
            xrelease(l.widths);
            l.points = nullptr;
            l.widths = nullptr;
        }

        auto *outP = static_cast<SpanPoint *>(
            total > INT_MAX ? nullptr : allocArray(total, sizeof(SpanPoint)));
        auto *outW = static_cast<int *>(outP ? allocArray(total, sizeof(int)) : nullptr);
        if (!outP || !outW) {
            freeRows(rows, static_cast<int>(n));
            xrelease(outP);
            xrelease(outW);
            xrelease(rows);
            xrelease(caps);
            return;
        }
        int out = 0;
        // Walking the rows upwards from ymin, each sorted by x, yields output ordered by y and
        // then x, as the TRUE passed to FillSpans states.
        for (int64_t r = 0; r < n; r++) {
            miSpanList &row = rows[r];
            if (row.count == 1) {
                outP[out] = row.points[0];
                outW[out] = row.widths[0];
                out++;
            } else if (row.count > 1) {
                miSpanRowSortX(row.points, row.widths, row.count);
                out += miSpanRowMerge(&row, outP + out, outW + out);
            }
            xrelease(row.points);
            xrelease(row.widths);
        }
        gc->ops->FillSpans(drawable, gc, out, outP, outW, TRUE);
        xrelease(outP);
        xrelease(outW);
        xrelease(rows);
        xrelease(caps);
    }
    // The lists array and its capacity are kept, so the group can collect again without a new
    // allocation.
    g->count = 0;
    g->ymin = kEmptyYMin;
    g->ymax = kEmptyYMax;
}
