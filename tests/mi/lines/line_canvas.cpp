/*
 * Turns the spans and rectangles that the line routines emit into paint counts a test can compare.
 * draw puts its canvas in current, the two fill callbacks pick it up there and hand each pixel to
 * Canvas::paint, and the query methods read the counts afterwards. The constructor and clear set
 * current too, so with several canvases alive a line routine must be called through draw, or its
 * pixels land on whichever canvas was named last.
 */
#include "line_canvas.h"

#include <algorithm>

namespace linetest {

namespace {

Canvas *current = nullptr;

// A width below 1 is only counted as bad: the pixel loop then runs zero times and nothing is
// painted for that span.
void canvasFillSpans(DrawablePtr, GCPtr gc, int n, SpanPoint *points, int *widths, int) {
    Canvas *c = current;
    c->fillSpansCalls++;
    std::vector<mitest::Span> spans;
    for (int i = 0; i < n; i++) {
        spans.push_back({points[i].x, points[i].y, widths[i]});
        if (widths[i] < 1) c->badSpans++;
        for (int x = points[i].x; x < points[i].x + widths[i]; x++)
            c->paint(x, points[i].y, gc->fgPixel);
    }
    c->calls.push_back(spans);
}

void canvasFillRects(DrawablePtr, GCPtr gc, int n, RectangleRec *rects) {
    Canvas *c = current;
    for (int i = 0; i < n; i++)
        for (int y = rects[i].y; y < rects[i].y + rects[i].height; y++)
            for (int x = rects[i].x; x < rects[i].x + rects[i].width; x++)
                c->paint(x, y, gc->fgPixel);
}

// The GC gets a bare pointer to its dashes, so the bytes live here. The slots are used in turn,
// and a fifth setDashes call overwrites the first list; no more than four dashed GCs can be in use
// together.
std::vector<unsigned char> dashStore[4];
int dashSlot = 0;

} // namespace

Canvas::Canvas(int w, int h, bool isWindow, int x, int y)
    : target(isWindow, x, y, w, h), x0(isWindow ? x : 0), y0(isWindow ? y : 0), width(w), height(h),
      hits(size_t(w) * h), byPixel(4, std::vector<int>(size_t(w) * h)) {
    target.ops.FillSpans = canvasFillSpans;
    target.ops.PolyFillRect = canvasFillRects;
    target.gc.fgPixel = 1;
    target.gc.bgPixel = 2;
    current = this;
}

void Canvas::clear() {
    std::fill(hits.begin(), hits.end(), 0);
    for (auto &v : byPixel) std::fill(v.begin(), v.end(), 0);
    outside = 0;
    fillSpansCalls = 0;
    badSpans = 0;
    calls.clear();
    current = this;
}

void Canvas::paint(int x, int y, CARD32 pixel) {
    int rx = x - x0, ry = y - y0;
    if (rx < 0 || ry < 0 || rx >= width || ry >= height) {
        outside++;
        return;
    }
    hits[size_t(ry) * width + rx]++;
    // The mask keeps the index within the four planes: the GC's pixels 1 and 2 stay apart, while a
    // 5 would be counted as a 1.
    byPixel[pixel & 3][size_t(ry) * width + rx]++;
}

int Canvas::hit(int x, int y) const {
    int rx = x - x0, ry = y - y0;
    if (rx < 0 || ry < 0 || rx >= width || ry >= height) return 0;
    return hits[size_t(ry) * width + rx];
}

int Canvas::hitIn(int x, int y, CARD32 pixel) const {
    int rx = x - x0, ry = y - y0;
    if (rx < 0 || ry < 0 || rx >= width || ry >= height) return 0;
    return byPixel[pixel & 3][size_t(ry) * width + rx];
}

PixelSet Canvas::pixels() const {
    PixelSet s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (hits[size_t(y) * width + x]) s.insert({x + x0, y + y0});
    return s;
}

PixelSet Canvas::pixels(CARD32 pixel) const {
    PixelSet s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (byPixel[pixel & 3][size_t(y) * width + x]) s.insert({x + x0, y + y0});
    return s;
}

int Canvas::maxHits() const {
    return hits.empty() ? 0 : *std::max_element(hits.begin(), hits.end());
}

void draw(Canvas &c, LinesFn fn, std::vector<SpanPoint> pts, int mode) {
    // pts is this function's own copy, so a line routine may rewrite the points in place without
    // changing the caller's list.
    current = &c;
    fn(c.drawable(), &c.gc(), mode, int(pts.size()), pts.data());
}

void setDashes(GCRec &gc, std::vector<unsigned char> dashes) {
    auto &store = dashStore[dashSlot++ & 3];
    store = std::move(dashes);
    gc.dashes = store.data();
    gc.dashCount = uint16_t(store.size());
}

} // namespace linetest
