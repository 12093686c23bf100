// PolySegment: each segment as a two-point polyline.

#include "mi.h"

void miPolySegment(DrawablePtr drawable, GCPtr gc, int nseg, SegmentRec *segs) {
    for (int i = 0; i < nseg; i++) {
        SpanPoint pt[2] = {{segs[i].x1, segs[i].y1}, {segs[i].x2, segs[i].y2}};
        gc->ops->Polylines(drawable, gc, miCoordModeOrigin, 2, pt);
    }
}
