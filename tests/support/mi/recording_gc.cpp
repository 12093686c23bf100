// Recording operations of the test GC.

#include "mi/recording_gc.h"

namespace mitest {
namespace {

// Packs y into the upper half and x into the lower. The unsigned cast keeps the sign of a negative
// x out of the y half: key(-1, 2) is 0x00000002ffffffff.
inline int64_t key(int x, int y) {
    return (static_cast<int64_t>(y) << 32) ^ static_cast<uint32_t>(x);
}

// Relies on the TestTarget constructor having put its recorder in slot 0.
Recorder *recorderOf(GCPtr gc) {
    return static_cast<Recorder *>(gc->privates[0]);
}

// A span covers x up to but not including x + width: x 3 with width 2 hits pixels 3 and 4. A span
// of width 0 is recorded but hits nothing.
void recFillSpans(DrawablePtr, GCPtr gc, int n, SpanPoint *points, int *widths, int sorted) {
    Recorder *r = recorderOf(gc);
    FillSpansCall call;
    call.sorted = sorted;
    call.fillStyle = gc->fillStyle;
    for (int i = 0; i < n; i++) {
        call.spans.push_back({points[i].x, points[i].y, widths[i]});
        if (r->countHits)
            for (int x = points[i].x; x < points[i].x + widths[i]; x++)
                r->hits[key(x, points[i].y)]++;
    }
    r->fillSpans.push_back(std::move(call));
}

void recPolyFillRect(DrawablePtr, GCPtr gc, int n, RectangleRec *rects) {
    Recorder *r = recorderOf(gc);
    std::vector<RectangleRec> v(rects, rects + n);
    for (const RectangleRec &rc : v)
        if (r->countHits)
            for (int y = rc.y; y < rc.y + rc.height; y++)
                for (int x = rc.x; x < rc.x + rc.width; x++) r->hits[key(x, y)]++;
    r->fillRects.push_back(std::move(v));
}

// Keeps the points as given, whatever the mode, and counts no hits.
void recPolylines(DrawablePtr, GCPtr gc, int mode, int n, SpanPoint *points) {
    recorderOf(gc)->polylines.push_back({mode, std::vector<SpanPoint>(points, points + n)});
}

} // namespace

void Recorder::clear() {
    fillSpans.clear();
    fillRects.clear();
    polylines.clear();
    hits.clear();
}

// Looks the pixel up with find, since indexing would add it with a zero count and pixels() would
// then report it as painted.
int Recorder::hitCount(int x, int y) const {
    auto it = hits.find(key(x, y));
    return it == hits.end() ? 0 : it->second;
}

bool Recorder::anyHitTwice() const {
    for (const auto &h : hits)
        if (h.second > 1) return true;
    return false;
}

std::set<std::pair<int, int>> Recorder::pixels() const {
    std::set<std::pair<int, int>> s;
    // Undoes key(): the low half goes back through a signed 32-bit type so that a negative x
    // returns, and the shift yields y.
    for (const auto &h : hits)
        s.insert({static_cast<int32_t>(static_cast<uint32_t>(h.first & 0xffffffff)),
                  static_cast<int>(h.first >> 32)});
    return s;
}

std::vector<Span> Recorder::allSpans() const {
    std::vector<Span> v;
    for (const auto &c : fillSpans) v.insert(v.end(), c.spans.begin(), c.spans.end());
    return v;
}

// The GC points at tables, privates and a screen inside this same object, so the object must stay
// where it was built. Operations other than the three set here stay null.
TestTarget::TestTarget(bool isWindow, int x, int y, int width, int height) {
    ops.FillSpans = recFillSpans;
    ops.PolyFillRect = recPolyFillRect;
    ops.Polylines = recPolylines;
    privates[0] = &rec;
    gc.screen = &screen;
    gc.depth = 8;
    gc.function = 3;
    gc.planeMask = 0xff;
    gc.fgPixel = 1;
    gc.capStyle = 1;
    gc.ops = &ops;
    gc.funcs = &funcs;
    gc.privates = privates;
    screen.width = 4096;
    screen.height = 4096;
    DrawableRec *d;
    if (isWindow) {
        d = &window.drawable;
        d->type = DRAWABLE_WINDOW;
        d->class_ = 1;
        d->x = static_cast<int16_t>(x);
        d->y = static_cast<int16_t>(y);
    } else {
        d = &pixmap.drawable;
        d->type = DRAWABLE_PIXMAP;
        pixmap.refcnt = 1;
    }
    d->depth = 8;
    d->bppixel = 8;
    d->width = static_cast<uint16_t>(width);
    d->height = static_cast<uint16_t>(height);
    d->screen = &screen;
    d->serial = 1;
    // Equal serials are what ValidateGCForDrawable leaves behind, so the pair starts out looking
    // validated.
    gc.serial = 1;
    drawable = d;
}

} // namespace mitest
