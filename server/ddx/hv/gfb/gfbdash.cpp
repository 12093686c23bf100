// Thin dashed lines with a solid fill and the full plane mask, walked pixel by pixel with a
// Bresenham stepper that follows the dash list; each pixel of a drawn dash is one pattern blit,
// clipped by the presentation space.
#include <cstdlib>
#include <vector>

#include "mi.h"
#include "miline.h"
#include "xio.h"

namespace {

constexpr int kLineDoubleDash = 2;
constexpr int kCapNotLast = 0;

struct gfbLineDashState {
    int index;
    int used;
};

struct DashContext {
    HPS hps;
    LONG rop;
    LONG fg, bg;
    const uint8_t *dashes;
    int count;
    bool doubleDash;
};

int Sign(int v) {
    return (v > 0) - (v < 0);
}

bool Drawn(const DashContext &c, int index) {
    return c.doubleDash || !(index & 1);
}

void SetDashColor(const DashContext &c, int index) {
    GpiSetColor(c.hps, (c.doubleDash && (index & 1)) ? c.bg : c.fg);
}

void PaintPixel(const DashContext &c, LONG x, LONG y) {
    POINTL box[2] = {{x, y}, {x + 1, y + 1}};
    GpiBitBlt(c.hps, 0, 2, box, c.rop, BBO_OR);
}

void gfbDashedPixelRun(const DashContext &c, gfbLineDashState *pos, int xSign, int ySign,
                       bool yMajor, LONG x, LONG y, LONG error, LONG inc, LONG dec, int count) {
    int remaining = c.dashes[pos->index] - pos->used;
    SetDashColor(c, pos->index);
    bool draw = Drawn(c, pos->index);
    // The ties of the solid thin line (they go the other way for lines running left), so
    // that a dashed line covers the very pixels of the solid one.
    const LONG tie = xSign > 0 ? 0 : 1;
    for (int i = 0; i < count; i++) {
        if (draw) PaintPixel(c, x, y);
        if (!yMajor) {
            if (error >= tie) {
                y -= ySign;
                error += dec;
            } else {
                error += inc;
            }
            x += xSign;
        } else {
            if (error >= tie) {
                x += xSign;
                error += dec;
            } else {
                error += inc;
            }
            y -= ySign;
        }
        if (--remaining <= 0) {
            if (++pos->index == c.count) pos->index = 0;
            remaining = c.dashes[pos->index];
            SetDashColor(c, pos->index);
            draw = Drawn(c, pos->index);
        }
    }
    pos->used = c.dashes[pos->index] - remaining;
}

// Draws the line (x0, y0)-(x1, y1), drawable-relative, walking `count(major)` pixels.
void Line(const DashContext &c, const hvDrawableInfo *info, gfbLineDashState *pos, int x0, int y0,
          int x1, int y1, bool withLast) {
    int dx = x1 - x0, dy = y1 - y0;
    int a = std::abs(dx), b = std::abs(dy);
    bool yMajor = !(a > b);
    int major = yMajor ? b : a, minor = yMajor ? a : b;
    int count = withLast ? major + 1 : major;
    gfbDashedPixelRun(c, pos, Sign(dx), Sign(dy), yMajor, x0 + info->TX, info->TY - y0,
                      2 * minor - major, 2 * minor, 2 * minor - 2 * major, count);
}

bool SetUp(DrawablePtr d, GCPtr gc, const char *routine, DashContext *c, gfbLineDashState *start,
           std::vector<uint8_t> *list) {
    if (hvCantPaint(d)) return false;
    if (gc->dashCount == 0 || !gc->dashes) return false;
    HPS hps = hvConnectGC(d, gc);
    if (!hps) {
        if (traceEnabled) ErrorF("%s could not get a PS for the drawable!\n", routine);
        return false;
    }
    // An odd list is taken twice, so that its dashes go on alternating on and off.
    int count = gc->dashCount;
    list->assign(gc->dashes, gc->dashes + count);
    if (count & 1) list->insert(list->end(), gc->dashes, gc->dashes + count);
    *c = DashContext{hps,
                     hvPatRop[gc->function & 15],
                     LONG(gc->fgPixel),
                     LONG(gc->bgPixel),
                     list->data(),
                     int(list->size()),
                     gc->lineStyle == kLineDoubleDash};
    int index = 0, used = 0;
    miAdvanceDash(gc->dashOffset, &index, c->dashes, c->count, &used);
    *start = gfbLineDashState{index, used};
    return true;
}

} // namespace

void gfbSegmentSDbitblt(DrawablePtr d, GCPtr gc, int n, SegmentRec *segs) {
    DashContext c;
    gfbLineDashState start;
    std::vector<uint8_t> list;
    if (!SetUp(d, gc, "gfbSegmentSDbitblt", &c, &start, &list)) return;
    LONG color = GpiQueryColor(c.hps);
    const hvDrawableInfo *info = hvDrawableInfoPtr(d);
    bool last = gc->capStyle != kCapNotLast;
    for (int i = 0; i < n; i++) {
        gfbLineDashState pos = start;
        Line(c, info, &pos, segs[i].x1, segs[i].y1, segs[i].x2, segs[i].y2, last);
    }
    GpiSetColor(c.hps, color);
}

void gfbLineSDbitblt(DrawablePtr d, GCPtr gc, int mode, int n, SpanPoint *points) {
    if (n < 2) return;
    DashContext c;
    gfbLineDashState pos;
    std::vector<uint8_t> list;
    if (!SetUp(d, gc, "gfbLineSDbitblt", &c, &pos, &list)) return;
    LONG color = GpiQueryColor(c.hps);
    const hvDrawableInfo *info = hvDrawableInfoPtr(d);
    // Absolute points in 32 bits: relative offsets may add up beyond 16 bits.
    int x = points[0].x, y = points[0].y;
    for (int i = 1; i < n; i++) {
        int nx = points[i].x, ny = points[i].y;
        if (mode == miCoordModePrevious) nx += x, ny += y;
        Line(c, info, &pos, x, y, nx, ny, false);
        x = nx, y = ny;
    }
    bool closed = x == points[0].x && y == points[0].y;
    if (gc->capStyle != kCapNotLast && Drawn(c, pos.index) && (!closed || n == 2)) {
        SetDashColor(c, pos.index);
        PaintPixel(c, x + info->TX, info->TY - y);
    }
    GpiSetColor(c.hps, color);
}
