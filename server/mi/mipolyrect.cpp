// PolyRectangle: closed outlines, or fill rectangles for wide solid mitred outlines.

#include <climits>

#include "mi.h"
#include "os.h"

namespace {

// Appends the rectangle cut to what a protocol rectangle can hold; an empty one is left
// out. Cutting the origin also shortens the rectangle, so it never grows on the far side.
void addRect(RectangleRec *out, int *n, int64_t x, int64_t y, int64_t w, int64_t h) {
    int64_t xe = x + w, ye = y + h;
    if (x < SHRT_MIN) x = SHRT_MIN;
    if (y < SHRT_MIN) y = SHRT_MIN;
    // Width and height are stored in 16 unsigned bits, so 65535 is the longest side.
    if (xe > x + 65535) xe = x + 65535;
    if (ye > y + 65535) ye = y + 65535;
    if (x > SHRT_MAX || y > SHRT_MAX || xe <= x || ye <= y) return;
    RectangleRec &r = out[(*n)++];
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.width = static_cast<uint16_t>(xe - x);
    r.height = static_cast<uint16_t>(ye - y);
}

inline int16_t limit16(int64_t v) {
    return static_cast<int16_t>(v > SHRT_MAX ? SHRT_MAX : (v < SHRT_MIN ? SHRT_MIN : v));
}

} // namespace

// Solid mitred outlines of nonzero width are collected as rectangles and filled in one call;
// others go out as five-point polylines. Rectangles without size are drawn as they are met, ahead
// of the collected fills.
void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects) {
    if (nrects <= 0) return;
    const int lw = gc->lineWidth;
    if (gc->lineStyle == miLineSolid && gc->joinStyle == miJoinMiter && lw != 0) {
        // An odd width puts the extra pixel on the far side: lw 5 gives o1 2 and o3 3.
        const int o1 = lw / 2, o3 = lw - o1;
        auto *fill = static_cast<RectangleRec *>(
            xalloc(sizeof(RectangleRec) * 4 * static_cast<size_t>(nrects)));
        if (!fill) return;
        int n = 0;
        for (int i = 0; i < nrects; i++) {
            const int64_t x = rects[i].x, y = rects[i].y;
            const int64_t w = rects[i].width, h = rects[i].height;
            if (w == 0 && h == 0) {
                SpanPoint pt[2] = {{rects[i].x, rects[i].y}, {rects[i].x, rects[i].y}};
                gc->ops->Polylines(drawable, gc, miCoordModeOrigin, 2, pt);
            } else if (h < lw || w < lw) {
                // A thin outline is one rectangle; four would overlap.
                int64_t rx = x, rw = w, ry = y, rh = h;
                // A flat rectangle is widened only across its line: w 20, h 0 and lw 5 give a fill
                // 20 wide and 5 high, starting 2 above y.
                if (h != 0) {
                    rx = x - o1;
                    rw = w + lw;
                }
                if (w != 0) {
                    ry = y - o1;
                    rh = h + lw;
                }
                addRect(fill, &n, rx, ry, rw, rh);
            } else {
                // Top and bottom take the corners and the sides fit between them, so no pixel is
                // filled twice. With y 10, h 20 and lw 5 the top covers rows 8 to 12, the sides 13
                // to 27 and the bottom 28 to 32.
                addRect(fill, &n, x - o1, y - o1, w + lw, lw);
                addRect(fill, &n, x - o1, y + o3, lw, h - lw);
                addRect(fill, &n, x + w - o1, y + o3, lw, h - lw);
                addRect(fill, &n, x - o1, y + h - o1, w + lw, lw);
            }
        }
        if (n) gc->ops->PolyFillRect(drawable, gc, n, fill);
        xrelease(fill);
        return;
    }
    for (int i = 0; i < nrects; i++) {
        const int16_t x = rects[i].x, y = rects[i].y;
        // A far edge past 32767 is held there instead of wrapping: x 32000 with width 1000 gives
        // 32767, not 33000.
        const int16_t xe = limit16(static_cast<int64_t>(x) + rects[i].width);
        const int16_t ye = limit16(static_cast<int64_t>(y) + rects[i].height);
        SpanPoint pt[5] = {{x, y}, {xe, y}, {xe, ye}, {x, ye}, {x, y}};
        gc->ops->Polylines(drawable, gc, miCoordModeOrigin, 5, pt);
    }
}
