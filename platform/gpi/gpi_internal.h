// Private state of the graphics interface: handles, device contexts, presentation spaces,
// bitmaps, regions and palettes, and the raster engine that every drawing call ends in.
#pragma once

#include "display_internal.h"
#include "halo/hvgpi.h"
#include "halo/hvgre.h"
#include "tiv/assert.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halo::gpi {

using gfx::Rect;
using gfx::Region;

// ------------------------------------------------------------------------------------------
// Raster engine (raster.cpp)
// ------------------------------------------------------------------------------------------

// A pel array: row 0 at the bottom; 8 bits per pel (one index per byte) or 1 bit per pel
// (most significant bit first).
struct Surface {
    uint8_t *base = nullptr;
    int32_t stride = 0;
    int32_t width = 0, height = 0;
    int bits = 8;        // 1 or 8
    uint8_t mask = 0xFF; // 8-bit pels of a 4-bit device keep only their low bits
};

// What the pattern of a blit or fill is at each pel.
struct Pattern {
    enum Kind { Solid, Mono, Deep } kind = Solid;
    uint8_t value = 0;             // Solid
    uint8_t fg = 0, bg = 0;        // Mono into a deep target: 1 bits, 0 bits
    const Surface *bits = nullptr; // Mono or Deep pattern bitmap
    int32_t refX = 0, refY = 0;    // target pel showing pattern pel (0,0)
};

// The source of a blit after conversion to the target's depth.
struct Source {
    const Surface *surf = nullptr;
    int32_t dx = 0, dy = 0; // source pel = target pel + (dx, dy) (no stretch)
    // Stretch: the source rectangle [sx0,sx1)x[sy0,sy1) is spread over the target rectangle.
    bool stretch = false;
    Rect srcRect, dstRect;
    bool mono = false; // 1-bit source into an 8-bit target: expand with fg/bg
    uint8_t fg = 0, bg = 0;
    bool solid = false; // every source pel is `value` (surf unused)
    uint8_t value = 0;
};

// A target's clip: disjoint rectangles in bands from the bottom up, left to right in a band,
// with where each band begins, so that a blit looks only at the bands its rows meet and, in
// each, at the rectangles its columns meet.
struct ClipList {
    std::vector<Rect> rects;
    std::vector<uint32_t> bands; // first rectangle of each band, then rects.size()
    void Index();                // bands from rects
};

// The ROP3 that leaves the target as it is (the platform names the others ROP_*).
constexpr uint8_t kRopDestination = 0xAA;

// One blit of a rectangle (surface coordinates) with a ROP3, clipped to a target's clip.
void rasterBlit(const Surface &dst, const Rect &target, const ClipList &clip, const Source *src,
                const Pattern *pat, uint8_t rop);
// The ROP3 that applies a mix (FM_*) with the pattern as the mix's source colour; -1 if the
// mix is unknown.
int mixToRop(LONG mix);
// One ROP3 bit by bit on one byte (the reference for tests and the slow paths).
static inline uint8_t rop3Byte(uint8_t rop, uint8_t p, uint8_t s, uint8_t d) {
    uint8_t out = 0;
    for (int b = 0; b < 8; b++) {
        int idx = ((p >> b) & 1) << 2 | ((s >> b) & 1) << 1 | ((d >> b) & 1);
        out |= uint8_t(((rop >> idx) & 1) << b);
    }
    return out;
}

// ------------------------------------------------------------------------------------------
// Objects
// ------------------------------------------------------------------------------------------
struct PS;

struct Bitmap {
    HBITMAP handle = 0;
    int32_t width = 0, height = 0;
    int bits = 8; // as created: 1, 4 or 8 (4 is kept one index per byte)
    Surface surf; // 1 bit or 8 bits per pel
    std::vector<uint8_t> data;
    PS *selectedIn = nullptr;
    int setIdRefs = 0; // pattern sets using it
};

struct RegionObj {
    HRGN handle = 0;
    Region region;
    uint32_t stamp = 0; // new whenever the region changes (see TouchRegion)
    PS *clipOf = nullptr; // the space it is the clip region of
};

struct Palette {
    HPAL handle = 0;
    std::vector<uint32_t> entries; // 0xFFRRGGBB: flags in the top byte
    ULONG options = 0;
    std::vector<PS *> selectedIn;
    bool realized = false; // its colours are on the display
};

enum class DCKind { Memory, Window, Screen };

struct DC {
    HDC handle = 0;
    DCKind kind = DCKind::Memory;
    HWND hwnd = 0;
    PS *ps = nullptr; // associated space
};

struct Bundle {
    LONG color = 0, backColor = 0;
    LONG mix = FM_OVERPAINT, backMix = BM_LEAVEALONE;
};

struct Point2 { // device coordinates in half pels
    int64_t x = 0, y = 0;
    bool operator==(const Point2 &o) const = default;
};

// One element of a figure inside an area bracket.
struct ArcElem {
    Point2 centre;                  // half pels
    int64_t w = 0, h = 0;           // full width and height in pels
    int32_t angle1 = 0, angle2 = 0; // 1/64 degree, as the server's own arcs take them
    bool full = false;
};
struct Figure {
    std::vector<Point2> pts; // polyline vertices (half pels), from the figure's start
    std::vector<ArcElem> arcs;
    Point2 start;       // where the figure began
    Point2 beforeArc;   // the current position before the first arc
    bool lines = false; // holds lines of its own besides arcs
};

struct PS {
    HPS handle = 0;
    DC *dc = nullptr;
    bool micro = true;
    Bitmap *bitmap = nullptr; // memory devices
    bool cached = false;      // from GetWindowPS / GetScreenPS
    HWND hwnd = 0;            // cached window spaces

    Bundle line, chr, area, image, marker;
    std::array<Bundle *, 5> Bundles() { // every bundle, for attributes set on all at once
        return {&line, &chr, &area, &image, &marker};
    }
    LONG lineType = LINETYPE_DEFAULT;
    LONG areaSet = LCID_DEFAULT, areaSymbol = PATSYM_DEFAULT;
    POINTL areaRef = {0, 0};
    std::map<LONG, Bitmap *> setIds;

    Point2 pos;
    ARCPARAMS arc = {1, 1, 0, 0};
    double m[6] = {1, 0, 0, 1, 0, 0}; // x' = m0 x + m2 y + m4; y' = m1 x + m3 y + m5

    bool inArea = false;
    ULONG areaOptions = 0;
    std::vector<Figure> figures;

    RegionObj *clip = nullptr;

    // Logical colour table.
    bool rgbMode = false;
    bool realizable = false, realized = false;
    std::vector<uint32_t> colorTable; // empty: the default table
    Palette *palette = nullptr;
    // IndexToRGB of every index, made again once a colour table or palette has changed.
    struct RGBTable {
        uint32_t colours = 0, display = 0;
        int bits = 0;
        uint32_t rgb[256];
    } rgbTable;

    // The target computed last, valid while its key holds.
    struct TargetCache;
    std::shared_ptr<TargetCache> cache;
};

// Handle tables and the one object lock (the platform lock); see objects.cpp.
struct Tables {
    ULONG next = 0x1000;
    std::map<ULONG, std::unique_ptr<DC>> dcs;
    std::map<ULONG, std::unique_ptr<PS>> spaces;
    std::map<ULONG, std::unique_ptr<Bitmap>> bitmaps;
    std::map<ULONG, std::unique_ptr<RegionObj>> regions;
    std::map<ULONG, std::unique_ptr<Palette>> palettes;
    int32_t bitmapLimit = 0;
    // The last two spaces looked up: a blit names a target and a source, and strips of blits
    // name the same two again and again.
    std::pair<ULONG, PS *> recentSpaces[2] = {};
};
Tables &tables();
template <class M> auto findIn(M &m, ULONG h) -> decltype(m.begin()->second.get()) {
    auto it = m.find(h);
    return it == m.end() ? nullptr : it->second.get();
}
DC *newDC(DCKind kind, HWND hwnd);
PS *newPS(DC *dc, ULONG options);
void defaultAttrs(PS *ps);      // the attributes of a new or reset space
bool validMix(LONG m);          // an FM_ value the platform knows
extern const uint32_t kMono[2]; // the colours of a 1-bit device: black, white
Bitmap *findBitmap(HBITMAP h);
PS *findPS(HPS h);
DC *findDC(HDC h);
RegionObj *findRegion(HRGN h);
Palette *findPalette(HPAL h);
ULONG newHandle();

// Errors: report and give the failure value.
template <class T> T fail(ULONG id, const char *text, T value) {
    gfx::reportError(id, text);
    return value;
}
PS *checkPS(HPS h); // reports PMERR_INV_HPS when it is not a space

// The drawing target of a space: the surface, the device-to-surface offset, the pels a
// drawing call may touch (surface coordinates) and the depth mask of its colours.
struct Target {
    Surface surf;
    int32_t ox = 0, oy = 0; // surface = device + (ox, oy)
    std::shared_ptr<const ClipList> clip; // never null in a computed target
    Rect bounds; // device coordinates of the drawable area (bitmap or window rectangle)
    uint8_t mask = 0xFF;
    bool screen = false; // draws into the framebuffer (damage is reported)
    bool ok = false;
};
// The target a space keeps until its window's surface, its bitmap or its clip region changes;
// null when there is nothing to draw into.
const Target *getTarget(PS *ps);
bool getTarget(PS *ps, Target *t); // a copy (the clip list is shared)
// Gives a region a new stamp: every change of a region handle calls it, so that the spaces
// clipped to it compute their targets again, and only those.
void touchRegion(RegionObj *r);
// The drawable area in device coordinates intersected with the clip region.
Region visibleDeviceRegion(PS *ps);
void damage(const Target &t, const Rect &surfRect);

// Colours of a space: attribute value -> pixel index, and pixel index -> RGB.
uint8_t colorIndex(PS *ps, LONG color, uint8_t mask);
uint32_t indexToRGB(PS *ps, uint32_t index, int bits);
// IndexToRGB of indices 0-255, kept in the space from one call to the next.
const uint32_t *rgbTableOf(PS *ps, int bits);
// Every change of a colour table, a palette's entries or a space's palette calls it.
void coloursChanged();
int deviceBits(PS *ps); // bit count of the space's pels: 1, 4 or 8

// Spans with a colour and a mix (primitives end here); y in device coordinates.
struct SpanPainter {
    PS *ps = nullptr;
    Target t;
    Pattern pat; // Solid for lines
    int rop = ROP_PATCOPY;
    bool ok = false;
    // A 1-bit pattern: its 1 pels take the colour under the mix, its 0 pels the background
    // colour under the background mix (two passes with the pattern as a mask).
    bool twoPass = false;
    uint8_t fgValue = 0, bgValue = 0;
    int ropFg = kRopDestination, ropBg = kRopDestination;
    std::vector<std::array<int32_t, 3>> *collect = nullptr; // gather (x, y, w) instead
    void Span(int32_t x, int32_t y, int32_t w);             // device coordinates
    void Box(int32_t x, int32_t y, int32_t w, int32_t h);   // h spans at once
};
SpanPainter linePainter(PS *ps);
int maskedMixRop(LONG mix, bool back);
LONG setBitsInto(PS *ps, Bitmap *bm, LONG start, LONG scans, const BYTE *buf,
                 const BITMAPINFO2 *info);
uint8_t nearestIndex(PS *ps, uint32_t rgb, int bits);
DC *createDCObject(DCKind kind, HWND hwnd);
PS *createPSObject(DC *dc);
void destroyPSObject(PS *ps);
RegionObj *createRegionObject(const Region &r);
void deleteRegionObject(RegionObj *r);
int32_t bitmapCount();
void setBitmapLimitValue(int32_t n);
Bitmap *createBitmapObject(int32_t w, int32_t h, int bits);
SpanPainter areaPainter(PS *ps);
// The area pattern of a space for blits and fills.
bool areaPattern(PS *ps, const Target &t, Pattern *pat, Surface *tmpStore);

// Primitives (prims.cpp)
void zeroLine(SpanPainter &sp, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void zeroPolyline(SpanPainter &sp, const std::vector<POINTL> &pts, bool closedRule);
void zeroArcPoints(SpanPainter &sp, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a1,
                   int32_t a2, bool allowFull);
void fillArc(SpanPainter &sp, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a1, int32_t a2,
             bool pieSlice);
void fillPolygons(SpanPainter &sp, const std::vector<std::vector<POINTL>> &contours, bool winding);

// Fonts (fonts.cpp)
struct FontFace;
int fontCount();

} // namespace halo::gpi
