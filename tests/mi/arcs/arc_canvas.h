// A drawable whose drawing operations count, per pixel and per pixel value, how often each
// pixel is painted, with the doubles the arc code needs around it: 1-bit scratch pixmaps
// pushed through PushPixels, scratch GCs and resources; the allocator and the GC layer are
// support_mi's.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "gc.h"
#include "mi/mi_doubles.h"
#include "pixmap.h"
#include "screen.h"

namespace arctest {

using PixelSet = std::set<std::pair<int, int>>;

struct Canvas {
    ScreenRec screen{};
    PixmapRec pixmap{};
    GCRec gc{};
    GCOpsTable ops{};
    GCFuncTable funcs{};
    int width, height;
    std::vector<int> hits;
    std::vector<std::vector<int>> byPixel; // per pixel value 0..3
    long outside = 0;                      // pixels handed over outside the drawable
    long badSpans = 0;                     // widths below 1
    long spanCalls = 0;                    // FillSpans calls
    long pointCalls = 0;                   // PolyPoint calls
    long pushes = 0;                       // PushPixels calls
    std::vector<SpanPoint> points;         // every PolyPoint point, in order
    bool countPixels = true;
    // A window at (originX, originY) whose GC translates: FillSpans and PushPixels take
    // screen coordinates, PolyPoint and PolyFillRect window ones.
    int originX = 0, originY = 0;
    void makeWindow(int x, int y);

    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    DrawablePtr drawable() { return &pixmap.drawable; }
    void clear();
    void paint(int64_t x, int64_t y, CARD32 pixel);
    int hit(int x, int y) const;
    PixelSet pixels() const;
    PixelSet pixels(CARD32 pixel) const;
    int maxHits() const;
    int maxHits(CARD32 pixel) const;
};

void setDashes(GCRec &gc, std::vector<unsigned char> dashes);

// Allocation accounting of the xalloc double.
using mitest::failAllocationAfter;
using mitest::liveBlocks;
using mitest::liveBytes;
using mitest::peakBytes;
inline void resetAllocations() {
    mitest::resetPeakBytes();
}
// Scratch GCs and pixmaps handed out and not yet returned.
long scratchGCsOut();
long pixmapsOut();
// Frees every resource added so far through its type's delete procedure.
void freeAllResources();
long resourcesAdded();
// Pixels drawn outside a scratch pixmap.
long bitmapOutside();

} // namespace arctest
