// Span sorting by row and clipping of span lists to a region.

#include "mi.h"
#include "mispan.h"

namespace {

// Insertion sort by y for short runs.
void insertionSortByY(SpanPoint *p, int *w, int n) {
    // Entries before i are already in row order. The lifted span waits in tp and tw while larger
    // rows move up one slot, so a point and its width stay at the same index.
    for (int i = 1; i < n; i++) {
        SpanPoint tp = p[i];
        int tw = w[i];
        int j = i;
        // The strict comparison stops at an equal row, so spans of one row keep their relative
        // order here.
        while (j > 0 && p[j - 1].y > tp.y) {
            p[j] = p[j - 1];
            w[j] = w[j - 1];
            j--;
        }
        p[j] = tp;
        w[j] = tw;
    }
}

// Writes the piece of one span inside [bx1, bx2) when it is not empty.
inline void clipOne(int64_t x1, int64_t x2, int bx1, int bx2, int y, SpanPoint *&outP, int *&outW) {
    // The ends are 64-bit, so a start plus a large width cannot wrap before it is cut. A span [5,
    // 20) against [10, 15) becomes x 10, width 5.
    if (x1 < bx1) x1 = bx1;
    if (x2 > bx2) x2 = bx2;
    if (x1 < x2) {
        outP->x = static_cast<int16_t>(x1);
        outP->y = static_cast<int16_t>(y);
        *outW = static_cast<int>(x2 - x1);
        // Both cursors belong to the caller and advance together. An empty piece moves neither, so
        // the next piece takes the same slot.
        outP++;
        outW++;
    }
}

// Heap sort by y: the fallback when quicksort partitions turn out badly.
void heapSortByY(SpanPoint *p, int *w, int n) {
    // Moves a small row down until neither child is larger. The heap is entries 0 to end - 1, and
    // the children of root are 2 * root + 1 and 2 * root + 2.
    auto sift = [&](int root, int end) {
        while (2 * root + 1 < end) {
            int child = 2 * root + 1;
            if (child + 1 < end && p[child].y < p[child + 1].y) child++;
            if (p[root].y >= p[child].y) return;
            miSwapSpans(p, w, root, child);
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; i--) sift(i, n);
    // The largest row sits at index 0. It is swapped behind the shrinking heap, which is then
    // repaired from the root.
    for (int end = n - 1; end > 0; end--) {
        miSwapSpans(p, w, 0, end);
        sift(0, end);
    }
}

void sortByY(SpanPoint *p, int *w, int n, int depth) {
    // Quicksort with a median-of-three pivot; recursion into the smaller part keeps the
    // stack shallow, the depth budget keeps the time O(n log n), short runs are finished
    // by insertion.
    while (n > 8) {
        if (depth-- == 0) {
            heapSortByY(p, w, n);
            return;
        }
        int mid = n / 2;
        // These three steps leave the first, middle and last entries in row order, so the middle
        // one is their median.
        if (p[mid].y < p[0].y) miSwapSpans(p, w, 0, mid);
        if (p[n - 1].y < p[mid].y) miSwapSpans(p, w, mid, n - 1);
        if (p[mid].y < p[0].y) miSwapSpans(p, w, 0, mid);
        miSwapSpans(p, w, 0, mid); // the median goes first as the pivot
        const int pivot = p[0].y;
        int i = 0, j = n;
        for (;;) {
            // Both scans stop on rows equal to the pivot, which splits long runs of one row
            // evenly. The downward scan needs no bound because p[0] holds the pivot itself.
            do i++;
            while (i < n && p[i].y < pivot);
            do j--;
            while (p[j].y > pivot);
            if (i >= j) break;
            miSwapSpans(p, w, i, j);
        }
        // Once the scans have crossed, j is the last entry not above the pivot's row. The swap
        // puts the pivot in its final place, so neither part includes it.
        miSwapSpans(p, w, 0, j);
        int left = j, right = n - j - 1;
        if (left < right) {
            sortByY(p, w, left, depth);
            p += j + 1;
            w += j + 1;
            n = right;
        } else {
            sortByY(p + j + 1, w + j + 1, right, depth);
            n = left;
        }
    }
    insertionSortByY(p, w, n);
}

} // namespace

void miSortSpansByY(SpanPoint *p, int *w, int n) {
    // Allows two partition passes per halving of n. For n = 1000 the loop runs nine times and
    // gives a depth of 18.
    int depth = 0;
    for (int k = n; k > 1; k >>= 1) depth += 2;
    sortByY(p, w, n, depth);
}

// The result bounds how many pieces one span can be cut into, since a span lies in a single row
// and so in at most one band. A region without data is one rectangle, and an empty box list gives
// 0.
int miMaxRectsPerBand(RegionPtr region) {
    if (!region->data) return 1;
    int num = region->data->num;
    const Box16Rec *b = REGION_BOXPTR(region->data);
    int best = 0;
    for (int i = 0; i < num;) {
        int j = i;
        while (j < num && b[j].y1 == b[i].y1) j++;
        if (j - i > best) best = j - i;
        i = j;
    }
    return best;
}

int64_t miClipSpansRoom(RegionPtr region, int n) {
    return static_cast<int64_t>(n < 0 ? 0 : n) * miMaxRectsPerBand(region);
}

// Returns the number of pieces written. The output arrays need the room miClipSpansRoom reports,
// as nothing here checks it. With a box list and sorted false, the caller's points and widths are
// reordered in place.
int miClipSpansToRegion(RegionPtr region, SpanPoint *points, int *widths, int n,
                        SpanPoint *outPoints, int *outWidths, Bool sorted) {
    SpanPoint *outP = outPoints;
    int *outW = outWidths;

    if (!region->data) {
        const Box16Rec &e = region->extents;
        for (int i = 0; i < n; i++) {
            int y = points[i].y;
            if (y < e.y1 || y >= e.y2) continue;
            int64_t x1 = points[i].x;
            clipOne(x1, x1 + widths[i], e.x1, e.x2, y, outP, outW);
        }
        return static_cast<int>(outP - outPoints);
    }
    int num = region->data->num;
    if (num == 0 || n <= 0) return 0;
    if (!sorted && n > 1) miSortSpansByY(points, widths, n);

    const Box16Rec *box = REGION_BOXPTR(region->data);
    const Box16Rec *boxEnd = box + num;
    int i = 0;
    while (box != boxEnd && i < n) {
        const Box16Rec *bandEnd = box;
        while (bandEnd != boxEnd && bandEnd->y1 == box->y1) bandEnd++;
        // Spans above the band are outside the region.
        while (i < n && points[i].y < box->y1) i++;
        // The index i only moves forward from band to band, which is why the rows must ascend.
        // Boxes [0, 10) and [20, 30) turn a span [5, 25) into [5, 10) and [20, 25).
        while (i < n && points[i].y < box->y2) {
            int64_t x1 = points[i].x;
            int64_t x2 = x1 + widths[i];
            for (const Box16Rec *b = box; b != bandEnd; b++)
                clipOne(x1, x2, b->x1, b->x2, points[i].y, outP, outW);
            i++;
        }
        box = bandEnd;
    }
    return static_cast<int>(outP - outPoints);
}

void miClipSpansChunked(RegionPtr region, SpanPoint *points, int *widths, int n, Bool sorted,
                        SpanPoint *outPoints, int *outWidths, int room,
                        void (*emit)(void *ctx, int n, SpanPoint *points, int *widths), void *ctx) {
    int perSpan = miMaxRectsPerBand(region);
    if (perSpan == 0 || n <= 0 || room < perSpan) return;
    // One sort of the whole list lets each chunk below be passed on as already sorted.
    if (!sorted && n > 1 && region->data) miSortSpansByY(points, widths, n);
    // With room for 100 pieces and 3 boxes per band, a chunk is 33 spans and yields at most 99
    // pieces.
    int chunk = room / perSpan;
    for (int i = 0; i < n; i += chunk) {
        int k = n - i < chunk ? n - i : chunk;
        int m = miClipSpansToRegion(region, points + i, widths + i, k, outPoints, outWidths, TRUE);
        // The output arrays are filled again for the next chunk, so emit has to be done with them
        // when it returns.
        if (m > 0) emit(ctx, m, outPoints, outWidths);
    }
}
