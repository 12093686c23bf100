// Internals of the polygon fillers, shared by the convex and general fillers and the
// FillPolygon dispatch.
#pragma once

#include "mi.h"

// A vertex in 32-bit coordinates: absolute positions may lie beyond the 16-bit range.
struct miIntPoint {
    int x;
    int y;
};

// Spans are produced only for rows y1 <= y < y2 and cut to x1 <= x < x2.
struct miSpanClip {
    int x1, y1, x2, y2;
};

// The clip of coordinates that a span point can hold.
constexpr miSpanClip miSpanClip16 = {-32768, -32768, 32768, 32768};

// The index of the first topmost of `count` (at least one) vertices; the least and the
// greatest y go to lo and hi.
template <class P, class Y> int miYExtent(const P *pts, int count, Y *lo, Y *hi) {
    int imin = 0;
    Y top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; i++) {
        if (pts[i].y < top) {
            top = pts[i].y;
            imin = i;
        }
        if (pts[i].y > bottom) bottom = pts[i].y;
    }
    *lo = top;
    *hi = bottom;
    return imin;
}

template <class P>
int miConvexFill(DrawablePtr drawable, GCPtr gc, int count, const P *pts, const miSpanClip &clip);
template <class P>
int miGeneralFill(DrawablePtr drawable, GCPtr gc, int count, const P *pts, const miSpanClip &clip);

// One non-horizontal edge of the general filler.
struct miPolyEdge {
    int ymax; // last row the edge covers
    miPolyEdgeStep step;
    miPolyEdge *next;
    miPolyEdge *back;
    miPolyEdge *nextWinding;
    int clockwise;
};

// The edges that start on one row.
struct miScanlineList {
    int row;
    miPolyEdge *edges;
    miScanlineList *next;
};

constexpr int miScanlineBlockSize = 25;
struct miScanlineBlock {
    miScanlineList lists[miScanlineBlockSize];
    miScanlineBlock *next;
};

struct miEdgeTable {
    int ymax;
    int ymin;
    miScanlineList head; // only its next link is used
};

template <class P>
int miEdgeTableBuild(int count, const P *pts, miEdgeTable *et, miPolyEdge *aet, miPolyEdge *edges,
                     miScanlineBlock *firstBlock);
int miEdgeTableInsert(miEdgeTable *et, miPolyEdge *edge, int row, miScanlineBlock **block,
                      int *fillIndex);
void miActiveEdgesLoad(miPolyEdge *aet, miPolyEdge *edges);
void miActiveEdgesWinding(miPolyEdge *aet);
int miActiveEdgesResort(miPolyEdge *aet);
void miScanlineBlocksFree(miScanlineBlock *first);
