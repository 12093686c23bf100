// Thin solid lines: Bresenham steps turned into horizontal spans, one FillSpans call per
// segment.
#include <algorithm>

#include "miline.h"
#include "miwideline.h"
#include "os.h"

namespace {

struct ZeroSpans {
    SpanPoint *points;
    int *widths;
    int n, room;
    int64_t cx1, cy1, cx2, cy2; // the drawable's area, right and bottom exclusive

    // Pixels xl..xr of row y, clipped before they are narrowed to 16 bits.
    void add(int64_t y, int64_t xl, int64_t xr) {
        if (y < cy1 || y >= cy2) return;
        xl = std::max(xl, cx1);
        xr = std::min(xr, cx2 - 1);
        if (xl > xr || n >= room) return;
        points[n] = {int16_t(xl), int16_t(y)};
        widths[n++] = int(xr - xl + 1);
    }
};

// Every pixel of the segment but its end point.
void zeroSegment(ZeroSpans *s, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int64_t du = std::max(adx, ady), dv = std::min(adx, ady);
    int64_t e1 = 2 * dv, e2 = 2 * dv - 2 * du, e = 2 * dv - du;
    // True: stay on the minor position. The tie goes the other way for lines running
    // left, so that a segment and its reverse cover the same pixels.
    auto stay = [sx](int64_t err) { return sx > 0 ? err < 0 : err <= 0; };
    int64_t x = x1, y = y1;
    if (adx > ady) {
        int64_t start = x, width = 0;
        auto close = [&]() {
            if (width == 0) return;
            if (sx < 0)
                s->add(y, start - (width - 1), start);
            else
                s->add(y, start, start + width - 1);
        };
        for (int64_t i = 0; i < du; i++) {
            width++;
            if (stay(e)) {
                e += e1;
                x += sx;
            } else {
                close();
                x += sx;
                y += sy;
                e += e2;
                start = x;
                width = 0;
            }
        }
        close();
    } else {
        for (int64_t i = 0; i < du; i++) {
            s->add(y, x, x);
            if (stay(e)) {
                e += e1;
            } else {
                x += sx;
                e += e2;
            }
            y += sy;
        }
    }
}

} // namespace

void miZeroPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (npt <= 0) return;
    miLinePoint *p = miLineAbsolutePoints(drawable, gc, mode, npt, points);
    if (!p) return;
    ZeroSpans s{};
    s.cx1 = drawable->x;
    s.cy1 = drawable->y;
    // A window may reach past 32767; a span point cannot.
    s.cx2 = std::min<int64_t>(s.cx1 + drawable->width, 32768);
    s.cy2 = std::min<int64_t>(s.cy1 + drawable->height, 32768);
    // Spans are clipped to the drawable's rows, and each row of a segment holds one span,
    // so room for the drawable's height serves every segment.
    int room = std::max<int>(drawable->height, 1);
    s.points = static_cast<SpanPoint *>(xalloc(size_t(room) * sizeof(SpanPoint)));
    s.widths = static_cast<int *>(xalloc(size_t(room) * sizeof(int)));
    if (!s.points || !s.widths) {
        xrelease(s.points);
        xrelease(s.widths);
        xrelease(p);
        return;
    }
    s.room = room;
    for (int k = 0; k + 1 < npt; k++) {
        const miLinePoint &a = p[k], &b = p[k + 1];
        // A segment wholly outside the drawable paints nothing; skipping it also keeps
        // far-away coordinates from ever being stepped.
        if (std::max(a.x, b.x) < s.cx1 || std::min(a.x, b.x) >= s.cx2 ||
            std::max(a.y, b.y) < s.cy1 || std::min(a.y, b.y) >= s.cy2)
            continue;
        s.n = 0;
        zeroSegment(&s, a.x, a.y, b.x, b.y);
        if (s.n > 0) gc->ops->FillSpans(drawable, gc, s.n, s.points, s.widths, FALSE);
    }
    const miLinePoint &last = p[npt - 1], &first = p[0];
    if (gc->capStyle != miCapNotLast && (last.x != first.x || last.y != first.y || npt == 2)) {
        s.n = 0;
        s.add(last.y, last.x, last.x);
        if (s.n > 0) gc->ops->FillSpans(drawable, gc, s.n, s.points, s.widths, TRUE);
    }
    xrelease(s.points);
    xrelease(s.widths);
    xrelease(p);
}

void miZeroDashedPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    gc->lineWidth = 1;
    miWideDashedPolylines(drawable, gc, mode, npt, points);
    gc->lineWidth = 0;
}
