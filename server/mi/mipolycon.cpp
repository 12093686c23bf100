// Convex polygon fill: one span per row between a left and a right boundary walked from
// the top vertex.

#include "mi.h"
#include "mipoly.h"
#include "os.h"

// Fills a convex polygon by walking two boundaries from the topmost vertex, one forward and one
// backward through the vertex array, until both reach the bottom row. Each row gives one span
// between the two current x values, cut to the clip and stored. The spans go out in a single
// FillSpans call at the end, so input found not to be convex draws nothing at all. The result is 0
// only when the span buffers can't be allocated.
template <class P>
int miConvexFill(DrawablePtr drawable, GCPtr gc, int count, const P *pts, const miSpanClip &clip) {
    if (count < 3) return 1;
    int ymin, ymax;
    const int imin = miYExtent(pts, count, &ymin, &ymax);
    // All vertices on one row: nothing to draw (the boundary walk would never leave it).
    if (ymax <= ymin) return 1;

    // Only rows inside the clip are kept, so the buffers never exceed its height.
    int64_t first = ymin > clip.y1 ? ymin : clip.y1;
    int64_t last = ymax < clip.y2 ? ymax : clip.y2;
    if (last <= first) return 1;
    const int64_t rows = last - first;
    auto *points = static_cast<SpanPoint *>(xalloc(static_cast<size_t>(rows) * sizeof(SpanPoint)));
    auto *widths = static_cast<int *>(xalloc(static_cast<size_t>(rows) * sizeof(int)));
    if (!points || !widths) {
        xrelease(points);
        xrelease(widths);
        return 0;
    }

    miPolyEdgeStep l{}, r{};
    int left = imin, right = imin, nextleft = imin, nextright = imin;
    int y = pts[imin].y;
    int n = 0;
    // Each boundary passes each vertex once; more steps mean the input is not convex.
    int leftSteps = 0, rightSteps = 0;
    do {
        // Moves past every vertex on this row, which skips horizontal edges. The step is set up
        // only for an edge that goes down, so its division by the height is never by zero.
        while (pts[nextleft].y == y) {
            if (++leftSteps > count) goto notConvex;
            left = nextleft;
            nextleft = nextleft + 1 == count ? 0 : nextleft + 1;
            if (pts[nextleft].y > pts[left].y)
                miPolyEdgeStepInit(&l, pts[left].x, pts[left].y, pts[nextleft].x, pts[nextleft].y);
        }
        while (pts[nextright].y == y) {
            if (++rightSteps > count) goto notConvex;
            right = nextright;
            nextright = nextright == 0 ? count - 1 : nextright - 1;
            if (pts[nextright].y > pts[right].y)
                miPolyEdgeStepInit(&r, pts[right].x, pts[right].y, pts[nextright].x,
                                   pts[nextright].y);
        }
        {
            // Both edges hold until the nearer of the two next vertices. Neither vertex can be on
            // row y after the loops above, so i is nonzero, and a negative i means a boundary
            // turned upwards.
            int lower = pts[nextleft].y < pts[nextright].y ? pts[nextleft].y : pts[nextright].y;
            int i = lower - y;
            if (i < 0) goto notConvex;
            for (; i > 0; i--) {
                if (y >= clip.y2) break;
                if (y >= clip.y1) {
                    // Vertices may run either way round, so the boundary called left can be the
                    // right one. For (0,0) (10,0) (10,5) (0,5), l.x is 10 and r.x is 0, and rows 0
                    // to 4 each get width 10.
                    int64_t x1 = l.x < r.x ? l.x : r.x;
                    int64_t x2 = l.x < r.x ? r.x : l.x;
                    if (x1 < clip.x1) x1 = clip.x1;
                    if (x2 > clip.x2) x2 = clip.x2;
                    if (x1 < x2 && n < rows) {
                        points[n].x = static_cast<int16_t>(x1);
                        points[n].y = static_cast<int16_t>(y);
                        widths[n] = static_cast<int>(x2 - x1);
                        n++;
                    }
                }
                y++;
                miPolyEdgeStepNext(&l);
                miPolyEdgeStepNext(&r);
            }
            if (y >= clip.y2) break;
        }
    } while (y != ymax);

    gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
    xrelease(points);
    xrelease(widths);
    return 1;

notConvex:
    xrelease(points);
    xrelease(widths);
    return 1;
}

template int miConvexFill<SpanPoint>(DrawablePtr, GCPtr, int, const SpanPoint *,
                                     const miSpanClip &);
template int miConvexFill<miIntPoint>(DrawablePtr, GCPtr, int, const miIntPoint *,
                                      const miSpanClip &);

int miConvexPolyFill(DrawablePtr drawable, GCPtr gc, int count, SpanPoint *points) {
    return miConvexFill(drawable, gc, count, points, miSpanClip16);
}
