// FillPolygon: makes the points absolute and hands the polygon to the convex or the
// general filler.

#include "mi.h"
#include "mipoly.h"
#include "os.h"

namespace {

// Absolute vertices further out than this are pulled in: no drawable reaches them, and
// the fillers' row walk stays bounded.
constexpr int64_t kVertexLimit = 131072;

inline int64_t limit(int64_t v) {
    return v < -kVertexLimit ? -kVertexLimit : (v > kVertexLimit ? kVertexLimit : v);
}

} // namespace

void miFillPoly(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, SpanPoint *points) {
    if (count <= 0) return;
    const int64_t ox = gc->translate ? drawable->x : 0;
    const int64_t oy = gc->translate ? drawable->y : 0;

    // Sums in 64 bits; when every vertex fits 16 bits the points are rewritten in place
    // and filled as they are, otherwise the fill runs on 32-bit vertices.
    auto *abs = static_cast<miIntPoint *>(xalloc(sizeof(miIntPoint) * static_cast<size_t>(count)));
    if (!abs) return;
    bool fits = true;
    int64_t px = 0, py = 0;
    for (int i = 0; i < count; i++) {
        int64_t x, y;
        if (mode == miCoordModePrevious && i > 0) {
            x = px + points[i].x;
            y = py + points[i].y;
        } else {
            x = points[i].x + ox;
            y = points[i].y + oy;
        }
        // The running sum stays exact; only the vertex handed on is pulled in, so that
        // later vertices still land where their deltas put them.
        px = x;
        py = y;
        x = limit(x);
        y = limit(y);
        abs[i].x = static_cast<int>(x);
        abs[i].y = static_cast<int>(y);
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767) fits = false;
    }
    for (int i = 0; i < count; i++) {
        points[i].x = static_cast<int16_t>(
            abs[i].x < -32768 ? -32768 : (abs[i].x > 32767 ? 32767 : abs[i].x));
        points[i].y = static_cast<int16_t>(
            abs[i].y < -32768 ? -32768 : (abs[i].y > 32767 ? 32767 : abs[i].y));
    }
    if (fits) {
        xrelease(abs);
        if (shape == miShapeConvex)
            miConvexPolyFill(drawable, gc, count, points);
        else
            miGeneralPolyFill(drawable, gc, count, points);
        return;
    }
    if (shape == miShapeConvex)
        miConvexFill(drawable, gc, count, abs, miSpanClip16);
    else
        miGeneralFill(drawable, gc, count, abs, miSpanClip16);
    xrelease(abs);
}
