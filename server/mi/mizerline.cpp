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

namespace {

// The dash position along a thin line: dashes are measured in pixels of the line's major
// axis, from its first point. An odd list is walked twice, so that its dashes alternate on
// and off.
struct ThinDash {
    const uint8_t *list;
    int n;     // entries of the list
    int count; // entries walked: n, or 2n for an odd list
    int64_t total;
    int index = 0, used = 0;

    ThinDash(const uint8_t *dashes, int entries, int offset)
        : list(dashes), n(entries), count(entries & 1 ? 2 * entries : entries) {
        total = 0;
        for (int i = 0; i < count; i++) total += len(i);
        advance(offset);
    }
    int len(int i) const { return list[i % n]; }
    bool on() const { return !(index & 1); }
    void step() {
        if (++used < len(index)) return;
        used = 0;
        if (++index == count) index = 0;
    }
    void advance(int64_t d) {
        if (total <= 0 || d <= 0) return;
        d += used;
        used = 0;
        d %= total;
        while (d >= len(index)) {
            d -= len(index);
            if (++index == count) index = 0;
        }
        used = int(d);
    }
};

// Spans of one colour, merged along rows and handed to FillSpans when the room is full.
struct DashSpans {
    static constexpr int kRoom = 256;
    SpanPoint points[kRoom];
    int widths[kRoom];
    int n = 0;
};

class ThinDashPainter {
public:
    ThinDashPainter(DrawablePtr drawable, GCPtr gc) : drawable_(drawable), gc_(gc) {
        cx1_ = drawable->x;
        cy1_ = drawable->y;
        cx2_ = std::min<int64_t>(cx1_ + drawable->width, 32768);
        cy2_ = std::min<int64_t>(cy1_ + drawable->height, 32768);
        // Tiles and opaque stipples fill both kinds of dash alike.
        sameFill_ = gc->fillStyle == miFillTiled || gc->fillStyle == miFillOpaqueStippled;
    }
    ~ThinDashPainter() {
        flush(&fg_, false);
        flush(&bg_, true);
    }
    ThinDashPainter(const ThinDashPainter &) = delete;
    ThinDashPainter &operator=(const ThinDashPainter &) = delete;

    bool outside(int64_t xa, int64_t ya, int64_t xb, int64_t yb) const {
        return std::max(xa, xb) < cx1_ || std::min(xa, xb) >= cx2_ || std::max(ya, yb) < cy1_ ||
               std::min(ya, yb) >= cy2_;
    }
    void pixel(int64_t x, int64_t y, bool background) {
        if (x < cx1_ || x >= cx2_ || y < cy1_ || y >= cy2_) return;
        DashSpans *s = background && !sameFill_ ? &bg_ : &fg_;
        if (s->n > 0) {
            SpanPoint &p = s->points[s->n - 1];
            int &w = s->widths[s->n - 1];
            if (p.y == y && x == p.x + w) {
                w++;
                return;
            }
            if (p.y == y && x == p.x - 1) {
                p.x = int16_t(x);
                w++;
                return;
            }
        }
        if (s->n == DashSpans::kRoom) flush(s, s == &bg_);
        s->points[s->n] = {int16_t(x), int16_t(y)};
        s->widths[s->n++] = 1;
    }

private:
    void flush(DashSpans *s, bool background) {
        if (s->n == 0) return;
        if (!background) {
            gc_->ops->FillSpans(drawable_, gc_, s->n, s->points, s->widths, FALSE);
        } else {
            // The background spans go with the background as the foreground.
            CARD32 old = gc_->fgPixel;
            ChangeGCVal v;
            v.val = gc_->bgPixel;
            ChangeGCValues(gc_, miGCForeground, &v, FALSE);
            ValidateGCForDrawable(drawable_, gc_);
            gc_->ops->FillSpans(drawable_, gc_, s->n, s->points, s->widths, FALSE);
            v.val = old;
            ChangeGCValues(gc_, miGCForeground, &v, FALSE);
            ValidateGCForDrawable(drawable_, gc_);
        }
        s->n = 0;
    }

    DrawablePtr drawable_;
    GCPtr gc_;
    int64_t cx1_, cy1_, cx2_, cy2_;
    bool sameFill_;
    DashSpans fg_, bg_;
};

// The pixels of the solid thin segment but its end point, each taking the dash it falls in.
void dashedZeroSegment(ThinDashPainter *paint, ThinDash *dash, bool doubleDash, int64_t x1,
                       int64_t y1, int64_t x2, int64_t y2) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    int64_t du = std::max(adx, ady), dv = std::min(adx, ady);
    if (paint->outside(x1, y1, x2, y2)) {
        dash->advance(du);
        return;
    }
    int64_t e1 = 2 * dv, e2 = 2 * dv - 2 * du, e = 2 * dv - du;
    // The ties of the solid thin line, so that a dashed line covers its very pixels.
    auto stay = [sx](int64_t err) { return sx > 0 ? err < 0 : err <= 0; };
    int64_t x = x1, y = y1;
    const bool xMajor = adx > ady;
    for (int64_t i = 0; i < du; i++) {
        if (dash->on() || doubleDash) paint->pixel(x, y, !dash->on());
        dash->step();
        if (stay(e)) {
            e += e1;
            if (xMajor) x += sx;
        } else {
            e += e2;
            x += sx;
            if (xMajor) y += sy;
        }
        if (!xMajor) y += sy;
    }
}

} // namespace

void miZeroDashedPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (npt <= 0 || gc->dashCount == 0 || !gc->dashes) return;
    miLinePoint *p = miLineAbsolutePoints(drawable, gc, mode, npt, points);
    if (!p) return;
    const bool doubleDash = gc->lineStyle == miLineDoubleDash;
    ThinDash dash(gc->dashes, gc->dashCount, gc->dashOffset);
    {
        ThinDashPainter paint(drawable, gc);
        for (int k = 0; k + 1 < npt; k++)
            dashedZeroSegment(&paint, &dash, doubleDash, p[k].x, p[k].y, p[k + 1].x, p[k + 1].y);
        const miLinePoint &last = p[npt - 1], &first = p[0];
        if (gc->capStyle != miCapNotLast && (dash.on() || doubleDash) &&
            (last.x != first.x || last.y != first.y || npt == 2))
            paint.pixel(last.x, last.y, !dash.on());
    }
    xrelease(p);
}
