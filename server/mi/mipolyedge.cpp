// Edge stepping and the vertical extent shared by the polygon fillers.

#include "mi.h"
#include "mipoly.h"

// Tracks where an edge crosses each row with one division at the start and only additions after
// it. The set-up needs y2 greater than y1, and each step moves one row down.
void miPolyEdgeStepInit(miPolyEdgeStep *s, int x1, int y1, int x2, int y2) {
    int dy = y2 - y1;
    int dx = x2 - x1;
    s->x = x1;
    s->m = dx / dy;
    if (dx < 0) {
        s->m1 = s->m - 1;
        s->incr1 = 2 * dy * s->m1 - 2 * dx;
        s->incr2 = 2 * dy * s->m - 2 * dx;
        s->d = 2 * s->m * dy - 2 * dx - 2 * dy;
    } else {
        s->m1 = s->m + 1;
        s->incr1 = 2 * dx - 2 * dy * s->m1;
        s->incr2 = 2 * dx - 2 * dy * s->m;
        s->d = 2 * dx - 2 * s->m * dy;
    }
}

void miPolyEdgeStepNext(miPolyEdgeStep *s) {
    // x is the exact crossing rounded up: from 0 with dx 7 and dy 3 the rows give 0, 3, 5, 7, and
    // with dx -7 they give 0, -2, -4, -7.
    bool big = s->m1 > 0 ? s->d > 0 : s->d >= 0;
    if (big) {
        s->x += s->m1;
        s->d += s->incr1;
    } else {
        s->x += s->m;
        s->d += s->incr2;
    }
}

int miPolyYExtent(SpanPoint *pts, int count, int *ymin, int *ymax) {
    if (count <= 0) {
        *ymin = *ymax = 0;
        return 0;
    }
    return miYExtent(pts, count, ymin, ymax);
}
