// A pixel world for the rendering fallbacks: an 8-bit screen whose windows show a frame
// buffer, pixmaps of depth 1 and 8 with real pixels, a span reader and writer, fills with
// every fill style, PutImage, PushPixels and CopyArea honouring function, plane mask and
// clip; scratch GCs and pixmaps that are counted, a font made from a table of glyphs, and
// journals of what the routines hand to the back end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "font.h"
#include "gc.h"
#include "mi/mi_doubles.h"
#include "pixmap.h"
#include "region.h"
#include "screen.h"
#include "window.h"

namespace fbtest {

// Every attribute a drawing routine may change, for before/after comparisons.
struct GCState {
    unsigned function, fillStyle, fillRule, lineStyle, lineWidth, subwindowMode, clipKind;
    CARD32 planeMask, fg, bg;
    PixmapPtr stipple;
    int stippleRefs;
    SpanPoint origin;
    FontPtr font;
    pointer clipObject;
    bool operator==(const GCState &o) const;
};
GCState stateOf(GCPtr gc);
// True when every journalled change of a pixmap or font attribute passed the pointer itself.
bool pointerFormOnly();
std::string describe(const GCState &s);

struct PushCall {
    int w, h, x, y;
};
struct PutImageCall {
    int depth, x, y, w, h, leftPad, format;
};
struct RegionCall {
    WindowPtr window;
    std::vector<Box16Rec> boxes;
    RegionPtr other;
    int what;
};
struct CopyExposureCall {
    DrawablePtr src, dst;
    int srcx, srcy, width, height, dstx, dsty;
    CARD32 plane;
};

struct Glyph {
    int lsb, rsb, width, ascent, descent;
    std::vector<std::string> rows; // '#' set, anything else clear; rsb - lsb columns
};

// A font whose glyphs are given as pictures; missing codes are left out of the lookup.
struct TestFont {
    FontRec font{};
    std::map<unsigned, CharInfoRec> infos;
    std::vector<std::vector<uint8_t>> storage;
    int lastEncoding = -1;
    // Bounds are taken from the glyphs unless set afterwards.
    TestFont(const std::map<unsigned, Glyph> &glyphs, int ascent, int descent,
             unsigned lastRow = 0);
};

class World {
public:
    World(int width = 64, int height = 48);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    ScreenRec screen{};
    std::vector<uint32_t> frame; // the screen's pixels, row by row

    // Drawables and GCs; all are freed with the world.
    PixmapPtr pixmap(int width, int height, int depth);
    WindowPtr window(int x, int y, int width, int height);
    GCPtr gc(int depth); // defaults as a new GC, a window GC translates
    PixmapPtr stipple(const std::vector<std::string> &rows);

    uint32_t get(DrawablePtr d, int x, int y) const; // drawable-relative
    void set(DrawablePtr d, int x, int y, uint32_t v);
    void fill(DrawablePtr d, uint32_t v);
    // Rows of a drawable as text, one character per pixel (hex digit of the low 4 bits).
    std::vector<std::string> picture(DrawablePtr d, int x, int y, int w, int h) const;

    // Counts and journals.
    int scratchGCsOut = 0;
    int scratchReturnedWithClip = 0;
    int livePixmaps = 0;
    int failPixmaps = 0; // the next n CreatePixmap calls fail
    bool failScratchGC = false;
    std::vector<PixmapPtr> createdPixmaps; // sizes of scratch pixmaps are checked
    std::vector<std::pair<int, int>> pixmapSizes;
    std::vector<PushCall> pushes;
    std::vector<PutImageCall> putImages;
    std::vector<RegionCall> exposures, paints;
    std::vector<CopyExposureCall> copyExposures;
    RegionPtr copyExposureResult = nullptr; // what hvHandleCopyExposures answers
    RegionPtr notClippedByChildren = nullptr;
    std::vector<std::pair<int, int>> fontPreps; // (count, kind)
    int spanReads = 0;
    int fillRects = 0;

    static World *current;

private:
    std::vector<PixmapPtr> pixmaps;
    std::vector<WindowPtr> windows;
    std::vector<GCPtr> gcs;
};

} // namespace fbtest
