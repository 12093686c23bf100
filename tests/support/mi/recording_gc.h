// A drawable and a GC whose drawing operations record what the rendering layer hands
// them, with per-pixel hit counts that show a pixel painted twice.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gc.h"
#include "pixmap.h"
#include "screen.h"
#include "window.h"

namespace mitest {

struct Span {
    int x, y, w;
    bool operator==(const Span &o) const { return x == o.x && y == o.y && w == o.w; }
};

struct FillSpansCall {
    std::vector<Span> spans;
    int sorted;
    int fillStyle; // the GC's fill style at the call
};

struct PolylinesCall {
    int mode;
    std::vector<SpanPoint> points;
};

struct Recorder {
    std::vector<FillSpansCall> fillSpans;
    std::vector<std::vector<RectangleRec>> fillRects;
    std::vector<PolylinesCall> polylines;
    std::unordered_map<int64_t, int> hits; // pixel -> times painted
    bool countHits = true;                 // off for huge fills

    void clear();
    int hitCount(int x, int y) const;
    // True when some pixel was painted more than once.
    bool anyHitTwice() const;
    std::set<std::pair<int, int>> pixels() const; // (x, y) of every painted pixel
    std::vector<Span> allSpans() const;           // every FillSpans span, in call order
};

// The target of a test: a pixmap or window drawable on a fake screen and a GC whose
// operations table records into `rec`. The GC starts solid, even-odd, width 0, copy,
// without the translate flag.
struct TestTarget {
    ScreenRec screen{};
    PixmapRec pixmap{};
    WindowRec window{};
    GCRec gc{};
    GCOpsTable ops{};
    GCFuncTable funcs{};
    pointer privates[1] = {nullptr};
    Recorder rec;
    DrawablePtr drawable = nullptr;

    // A drawable at (x, y) (a window's screen position; pixmaps are always at 0, 0).
    explicit TestTarget(bool isWindow = false, int x = 0, int y = 0, int width = 4096,
                        int height = 4096);
    TestTarget(const TestTarget &) = delete;
    TestTarget &operator=(const TestTarget &) = delete;
};

} // namespace mitest
