// A drawable whose FillSpans and PolyFillRect count, per pixel and per pixel value, how
// often each pixel is painted: a pixel painted twice, or in two colours, shows at once.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "mi/recording_gc.h"

namespace linetest {

using PixelSet = std::set<std::pair<int, int>>;

struct Canvas {
    mitest::TestTarget target;
    int x0, y0, width, height;
    std::vector<int> hits;                 // every paint
    std::vector<std::vector<int>> byPixel; // per pixel value 0..3
    long outside = 0;                      // pixels of spans outside the drawable
    long fillSpansCalls = 0;
    long badSpans = 0;                            // width < 1
    std::vector<std::vector<mitest::Span>> calls; // spans of each FillSpans call

    Canvas(int w, int h, bool isWindow = false, int x = 0, int y = 0);
    GCRec &gc() { return target.gc; }
    DrawablePtr drawable() { return target.drawable; }
    void clear();
    void paint(int x, int y, CARD32 pixel);
    int hit(int x, int y) const; // absolute coordinates
    int hitIn(int x, int y, CARD32 pixel) const;
    PixelSet pixels() const;
    PixelSet pixels(CARD32 pixel) const;
    int maxHits() const;
};

// Draws through the GC's Polylines-equivalent entry point given.
using LinesFn = void (*)(DrawablePtr, GCPtr, int, int, SpanPoint *);
void draw(Canvas &c, LinesFn fn, std::vector<SpanPoint> pts, int mode = 0);

void setDashes(GCRec &gc, std::vector<unsigned char> dashes);

} // namespace linetest
