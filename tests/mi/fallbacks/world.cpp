// The pixel world's screen procedures, GC operations and the back-end and font-layer
// doubles the fallbacks call.

#include "world.h"

#include <cstring>
#include <sstream>

#include "ddxhooks.h"
#include "mi.h"

namespace fbtest {

// The screen procedures and back-end doubles carry no world argument, so they reach their state
// through this pointer. The constructor sets it and the destructor clears it, so only one world
// may exist at a time.
World *World::current = nullptr;

namespace {

// Holds one 32-bit word per pixel at every depth, row by row without padding, and hangs on the
// pixmap's devPrivate. The row index is therefore y * width, not devKind.
struct PixStore {
    std::vector<uint32_t> px;
};

World &W() {
    return *World::current;
}

bool isWindow(DrawablePtr d) {
    return d->type == DRAWABLE_WINDOW;
}

// Depth 8 gives 0xff. Depth 32 is handled apart because shifting a 32-bit value by 32 is
// undefined.
CARD32 depthMask(int depth) {
    return depth >= 32 ? 0xffffffffu : (CARD32(1) << depth) - 1;
}

// The inverting cases set bits above the drawable's depth, so the result must still be masked, as
// paint does.
CARD32 rop(unsigned f, CARD32 s, CARD32 d) {
    switch (f & 15) {
        case 0: return 0;
        case 1: return s & d;
        case 2: return s & ~d;
        case 3: return s;
        case 4: return ~s & d;
        case 5: return d;
        case 6: return s ^ d;
        case 7: return s | d;
        case 8: return ~(s | d);
        case 9: return ~(s ^ d);
        case 10: return ~d;
        case 11: return s | ~d;
        case 12: return ~s;
        case 13: return ~s | d;
        case 14: return ~(s & d);
        default: return ~0u;
    }
}

// Pixels addressed as the span operations address them: screen positions for windows.
uint32_t *cell(DrawablePtr d, int ax, int ay) {
    // A null result means the position can't be written. For a window it must lie both inside the
    // window's rectangle and inside clipList, which is kept in screen coordinates too.
    if (isWindow(d)) {
        auto *w = reinterpret_cast<WindowPtr>(d);
        if (ax < d->x || ay < d->y || ax >= d->x + d->width || ay >= d->y + d->height) return nullptr;
        Box16Rec box;
        if (!miRegionContainsPoint(&w->clipList, ax, ay, &box)) return nullptr;
        return &W().frame[size_t(ay) * W().screen.width + ax];
    }
    if (ax < 0 || ay < 0 || ax >= d->width || ay >= d->height) return nullptr;
    auto *store = static_cast<PixStore *>(reinterpret_cast<PixmapPtr>(d)->devPrivate);
    return &store->px[size_t(ay) * d->width + ax];
}

// Takes the same absolute positions as cell. A window read is bounded by the screen rather than by
// the window, and anything out of bounds reads as 0.
uint32_t readAbs(DrawablePtr d, int ax, int ay) {
    if (isWindow(d)) {
        // Reading ignores the clip: a covered part reads what covers it.
        if (ax < 0 || ay < 0 || ax >= W().screen.width || ay >= W().screen.height) return 0;
        return W().frame[size_t(ay) * W().screen.width + ax];
    }
    uint32_t *p = cell(d, ax, ay);
    return p ? *p : 0;
}

// The client clip region is stored relative to the drawable and shifted by clipOrigin, so both
// offsets come off first. With a window at x 10 and a clip origin of 3, screen x 20 tests region x
// 7.
bool inClientClip(DrawablePtr d, GCPtr gc, int ax, int ay) {
    if (gc->clipKind != CT_REGION) return true;
    int rx = ax - (isWindow(d) ? d->x : 0) - gc->clipOrigin.x;
    int ry = ay - (isWindow(d) ? d->y : 0) - gc->clipOrigin.y;
    Box16Rec box;
    return miRegionContainsPoint(static_cast<RegionPtr>(gc->clipObject), rx, ry, &box);
}

// The drawing operations here all write through this function, which applies both clips, the
// raster function and the plane mask. With depth 8, plane mask 0x0f and function 3, source 0xab
// over 0x12 leaves 0x1b: low nibble from the source, high nibble kept.
void paint(DrawablePtr d, GCPtr gc, int ax, int ay, CARD32 src) {
    uint32_t *p = cell(d, ax, ay);
    if (!p || !inClientClip(d, gc, ax, ay)) return;
    const CARD32 mask = gc->planeMask & depthMask(d->depth);
    *p = ((rop(gc->function, src, *p) & mask) | (*p & ~mask)) & depthMask(d->depth);
}

// The GC's fill at a position (drawable-relative rx, ry); false where nothing is painted.
bool fillPixel(GCPtr gc, int rx, int ry, CARD32 *out) {
    // The second modulo keeps positions left of or above the origin in range, since % may give a
    // negative result. For rx 2, origin 5 and width 8, -3 becomes column 5.
    auto stippleBit = [&](PixmapPtr s) {
        int sw = s->drawable.width, sh = s->drawable.height;
        int sx = ((rx - gc->tileStippleOrigin.x) % sw + sw) % sw;
        int sy = ((ry - gc->tileStippleOrigin.y) % sh + sh) % sh;
        return static_cast<PixStore *>(s->devPrivate)->px[size_t(sy) * sw + sx] & 1;
    };
    switch (gc->fillStyle) {
        case miFillSolid: *out = gc->fgPixel; return true;
        case miFillTiled:
            // A tile that is a plain pixel value, or a missing tile pixmap, acts as a solid
            // colour, so the pixmap branch can rely on a non-null pointer.
            if (gc->pixelTile || !gc->tile.pixmap) {
                *out = gc->pixelTile ? gc->tile.pixel : gc->fgPixel;
                return true;
            } else {
                PixmapPtr t = gc->tile.pixmap;
                int tw = t->drawable.width, th = t->drawable.height;
                int tx = ((rx - gc->tileStippleOrigin.x) % tw + tw) % tw;
                int ty = ((ry - gc->tileStippleOrigin.y) % th + th) % th;
                *out = static_cast<PixStore *>(t->devPrivate)->px[size_t(ty) * tw + tx];
                return true;
            }
        case miFillStippled:
            // Clear stipple bits, or no stipple at all, leave the destination untouched. The
            // default case below paints bgPixel there instead.
            if (!gc->stipple || !stippleBit(gc->stipple)) return false;
            *out = gc->fgPixel;
            return true;
        default:
            *out = gc->stipple && stippleBit(gc->stipple) ? gc->fgPixel : gc->bgPixel;
            return true;
    }
}

// The fill pattern is looked up in drawable-relative coordinates while paint takes absolute ones.
// This keeps tiles and stipples anchored to the window wherever it sits on the screen.
void paintFill(DrawablePtr d, GCPtr gc, int ax, int ay) {
    const int rx = ax - (isWindow(d) ? d->x : 0), ry = ay - (isWindow(d) ? d->y : 0);
    CARD32 v;
    if (fillPixel(gc, rx, ry, &v)) paint(d, gc, ax, ay, v);
}

// Rounds a span up to whole 32-bit words. Five pixels at 8 bits need 40 bits, which gives 8 bytes;
// 33 pixels at 1 bit also give 8.
size_t spanBytes(int w, int bpp) {
    return ((size_t(w) * bpp + 31) >> 5) << 2;
}

// Span data has just two layouts, one bit a pixel for depth 1 and one byte for any other depth.
int bppOf(DrawablePtr d) {
    return d->depth == 1 ? 1 : 8;
}

// Spans are packed one after another, each padded to spanBytes, so dst must have room for the sum
// of the padded sizes. The points are absolute positions.
void getSpans(DrawablePtr d, int, SpanPoint *points, int *widths, int n, char *dst) {
    W().spanReads++;
    const int bpp = bppOf(d);
    for (int i = 0; i < n; i++) {
        const size_t bytes = spanBytes(widths[i], bpp);
        memset(dst, 0, bytes);
        for (int k = 0; k < widths[i]; k++) {
            uint32_t v = readAbs(d, points[i].x + k, points[i].y);
            if (bpp == 1) {
                // The leftmost pixel goes into the top bit of each byte. The memset above has
                // already cleared the padding and the unset pixels.
                if (v & 1) dst[k >> 3] = char(uint8_t(dst[k >> 3]) | (0x80 >> (k & 7)));
            } else {
                dst[k] = char(v);
            }
        }
        dst += bytes;
    }
}

// Reads the same packed layout that getSpans writes, so data can go from one to the other.
// Clipping skips pixels but never shifts the source, because src moves by the full padded width.
void setSpans(DrawablePtr d, GCPtr gc, char *src, SpanPoint *points, int *widths, int n, int) {
    const int bpp = bppOf(d);
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < widths[i]; k++) {
            CARD32 v = bpp == 1 ? (uint8_t(src[k >> 3]) >> (7 - (k & 7))) & 1 : uint8_t(src[k]);
            paint(d, gc, points[i].x + k, points[i].y, v);
        }
        src += spanBytes(widths[i], bpp);
    }
}

// Points are used as they come, already absolute for windows, whereas polyFillRect adds the window
// origin itself.
void fillSpans(DrawablePtr d, GCPtr gc, int n, SpanPoint *points, int *widths, int) {
    for (int i = 0; i < n; i++)
        for (int k = 0; k < widths[i]; k++) paintFill(d, gc, points[i].x + k, points[i].y);
}

void polyFillRect(DrawablePtr d, GCPtr gc, int n, RectangleRec *rects) {
    // Counts calls, not rectangles.
    W().fillRects++;
    const int ox = isWindow(d) ? d->x : 0, oy = isWindow(d) ? d->y : 0;
    for (int i = 0; i < n; i++)
        for (int y = 0; y < rects[i].height; y++)
            for (int x = 0; x < rects[i].width; x++)
                paintFill(d, gc, ox + rects[i].x + x, oy + rects[i].y + y);
}

void putImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad,
              int format, char *bits) {
    // The call is recorded before anything is drawn, so even an empty or fully clipped image shows
    // up in the journal. The format is only recorded; the data is read as one bit a pixel whatever
    // it says.
    W().putImages.push_back({depth, x, y, w, h, leftPad, format});
    const int ox = isWindow(d) ? d->x : 0, oy = isWindow(d) ? d->y : 0;
    const size_t stride = size_t(PixmapBytePad(w + leftPad, 1));
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // leftPad skips bits at the start of each row, and the stride includes it. With
            // leftPad 3, column 6 is bit 9 of the row: byte 1, second bit from the top.
            int k = c + leftPad;
            bool on = (uint8_t(bits[r * stride + (k >> 3)]) >> (7 - (k & 7))) & 1;
            paint(d, gc, ox + x + c, oy + y + r, on ? gc->fgPixel : gc->bgPixel);
        }
}

// Positions are absolute where the GC translates.
void pushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr d, int w, int h, int x, int y) {
    W().pushes.push_back({w, h, x, y});
    // When the GC translates, x and y already include the window's origin, and adding it again
    // would shift the result.
    const int ox = isWindow(d) && !gc->translate ? d->x : 0;
    const int oy = isWindow(d) && !gc->translate ? d->y : 0;
    auto *store = static_cast<PixStore *>(bitmap->devPrivate);
    // The loops stop at the bitmap's own size, so a larger w or h reads nothing beyond it. Set
    // bits take the GC's fill and clear bits leave the destination alone.
    for (int r = 0; r < h && r < bitmap->drawable.height; r++)
        for (int c = 0; c < w && c < bitmap->drawable.width; c++)
            if (store->px[size_t(r) * bitmap->drawable.width + c] & 1) paintFill(d, gc, ox + x + c, oy + y + r);
}

RegionPtr copyArea(DrawablePtr src, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h,
                   int dx, int dy) {
    // The whole source is read before the first write, so overlapping copies within one drawable
    // don't pick up pixels already changed.
    std::vector<uint32_t> buf(size_t(w) * h);
    const int sox = isWindow(src) ? src->x : 0, soy = isWindow(src) ? src->y : 0;
    const int dox = isWindow(dst) ? dst->x : 0, doy = isWindow(dst) ? dst->y : 0;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) buf[size_t(r) * w + c] = readAbs(src, sox + sx + c, soy + sy + r);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) paint(dst, gc, dox + dx + c, doy + dy + r, buf[size_t(r) * w + c]);
    // No exposure region is worked out here, and callers get null.
    return nullptr;
}

void validateGC(GCPtr, Mask, DrawablePtr) {}

int changeClip(GCPtr gc, int kind, pointer value, int) {
    // The GC owns its clip region, so the old one is freed before the new one is stored. The value
    // passed in must not be the region already held, or the GC would keep a freed pointer.
    if (gc->clipKind == CT_REGION) miDestroyRegion(static_cast<RegionPtr>(gc->clipObject));
    // Any kind other than CT_REGION is recorded as no clip, so CT_REGION and CT_NONE are the two
    // values this function leaves behind.
    gc->clipKind = kind == CT_REGION ? CT_REGION : CT_NONE;
    gc->clipObject = kind == CT_REGION ? value : nullptr;
    return 0;
}

// Going through changeClip also resets the kind, so a second call finds nothing left to free.
void destroyClip(GCPtr gc) {
    changeClip(gc, CT_NONE, nullptr, 0);
}

// The entries are positional and must follow the member order of GCFuncTable. This table and
// worldOps are shared by every GC that initGC sets up, so a change to either affects them all.
GCFuncTable worldFuncs = {validateGC, nullptr, nullptr, nullptr, changeClip, destroyClip, nullptr};
GCOpsTable worldOps = [] {
    // Value initialisation leaves each operation not assigned below as null.
    GCOpsTable t{};
    t.FillSpans = fillSpans;
    t.SetSpans = setSpans;
    t.PutImage = putImage;
    t.CopyArea = copyArea;
    t.PolyFillRect = polyFillRect;
    t.PolyGlyphBlt = miPolyGlyphBlt;
    t.ImageGlyphBlt = miImageGlyphBlt;
    t.PushPixels = pushPixels;
    return t;
}();

PixmapPtr newPixmap(ScreenPtr screen, int w, int h, int depth) {
    auto *p = new PixmapRec{};
    p->drawable.type = DRAWABLE_PIXMAP;
    p->drawable.depth = uint8_t(depth);
    p->drawable.bppixel = uint8_t(depth == 1 ? 1 : 8);
    p->drawable.width = uint16_t(w);
    p->drawable.height = uint16_t(h);
    p->drawable.screen = screen;
    p->drawable.serial = NewSerialNumber();
    p->refcnt = 1;
    // devKind holds the padded row size in bytes that a packed bitmap would have; the pixels
    // themselves are in the PixStore.
    p->devKind = PixmapBytePad(w, depth);
    // Undefined contents, as a new pixmap's are.
    p->devPrivate = new PixStore{std::vector<uint32_t>(size_t(w) * h, depthMask(depth) & 0x5a5a5a5a)};
    // Counted here and taken back in destroyPixmap when the last reference goes, so a nonzero
    // balance shows a scratch pixmap not yet released.
    W().livePixmaps++;
    return p;
}

PixmapPtr createPixmap(ScreenPtr screen, int w, int h, int depth) {
    // The size is recorded before the failure check, so refused requests appear in the journal as
    // well.
    W().pixmapSizes.push_back({w, h});
    if (W().failPixmaps > 0) {
        W().failPixmaps--;
        return nullptr;
    }
    return newPixmap(screen, w, h, depth);
}

Bool destroyPixmap(PixmapPtr p) {
    // Only the release that brings the count to zero frees the storage; earlier ones just drop a
    // reference.
    if (--p->refcnt > 0) return TRUE;
    delete static_cast<PixStore *>(p->devPrivate);
    delete p;
    W().livePixmaps--;
    return TRUE;
}

// Copies the boxes out at the time of the call, so the record stays valid if the caller frees or
// reuses the region. The other region is kept only as a pointer and may be stale later.
void recordRegion(std::vector<RegionCall> &to, WindowPtr w, RegionPtr r, RegionPtr other, int what) {
    RegionCall call{w, {}, other, what};
    // With data present, the boxes follow directly after its header and num may be 0. Without data
    // the region is the single box in extents, and empty extents record no box.
    if (r->data) {
        auto *boxes = reinterpret_cast<Box16Rec *>(r->data + 1);
        call.boxes.assign(boxes, boxes + r->data->num);
    } else if (r->extents.x1 < r->extents.x2) {
        call.boxes.push_back(r->extents);
    }
    to.push_back(std::move(call));
}

void windowExposures(WindowPtr w, RegionPtr r, RegionPtr other) {
    recordRegion(W().exposures, w, r, other, 0);
}

void paintBackground(WindowPtr w, RegionPtr r, int what) {
    recordRegion(W().paints, w, r, nullptr, what);
}

// Shared by World::gc and TakeScratchGC. It sets only some fields, so the record must arrive
// freshly value-initialised. Function 3 makes rop return the source unchanged.
void initGC(GCPtr gc, ScreenPtr screen, int depth) {
    gc->screen = screen;
    gc->depth = uint8_t(depth);
    gc->function = 3;
    gc->planeMask = ~0u;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->capStyle = 1;
    gc->arcMode = 1;
    gc->pixelTile = 1;
    gc->graphicsExposures = 1;
    gc->dashes = nullptr;
    gc->dashCount = 2;
    gc->funcs = &worldFuncs;
    gc->ops = &worldOps;
    gc->serial = GCSerialChanged;
}

std::vector<uint8_t> packRows(const std::vector<std::string> &rows, int w) {
    const size_t stride = (size_t(w) + 7) >> 3;
    // Rows are padded to whole bytes, top bit leftmost: with w 10 the stride is 2 and column 9 is
    // bit 0x40 of byte 1. The four spare bytes keep a 32-bit read that starts in the last row
    // inside the buffer.
    std::vector<uint8_t> bits(stride * rows.size() + 4, 0);
    for (size_t r = 0; r < rows.size(); r++)
        for (int c = 0; c < w && c < int(rows[r].size()); c++)
            if (rows[r][c] == '#') bits[r * stride + (c >> 3)] |= uint8_t(0x80 >> (c & 7));
    return bits;
}

int getGlyphs(FontPtr font, unsigned long count, unsigned char *chars, FontEncoding encoding,
              unsigned long *glyphCount, CharInfoPtr *glyphs) {
    // This cast depends on font being the first member of TestFont, so that member must stay
    // first.
    auto *tf = reinterpret_cast<TestFont *>(font);
    tf->lastEncoding = encoding;
    unsigned long n = 0;
    for (unsigned long i = 0; i < count; i++) {
        // Every encoding but Linear8Bit takes two bytes per character, high byte first, so 0x01
        // 0x41 looks up code 0x141.
        unsigned code = encoding == Linear8Bit ? chars[i] : (unsigned(chars[2 * i]) << 8) | chars[2 * i + 1];
        auto it = tf->infos.find(code);
        // Missing codes are skipped and later glyphs close up, so the returned count can be lower
        // than the one asked for. The pointers stay valid because map entries don't move.
        if (it != tf->infos.end()) glyphs[n++] = &it->second;
    }
    *glyphCount = n;
    return Successful;
}

} // namespace

// Pointers are compared by identity. Including the stipple's reference count means a reference
// leaked or dropped by a routine shows as a difference even when the same stipple is back in
// place.
bool GCState::operator==(const GCState &o) const {
    return function == o.function && fillStyle == o.fillStyle && fillRule == o.fillRule &&
           lineStyle == o.lineStyle && lineWidth == o.lineWidth &&
           subwindowMode == o.subwindowMode && clipKind == o.clipKind &&
           planeMask == o.planeMask && fg == o.fg && bg == o.bg && stipple == o.stipple &&
           stippleRefs == o.stippleRefs && origin.x == o.origin.x && origin.y == o.origin.y &&
           font == o.font && clipObject == o.clipObject;
}

// The values are positional and must follow the member order of GCState. A stipple still set on
// the GC must be alive, since its reference count is read.
GCState stateOf(GCPtr gc) {
    return {gc->function, gc->fillStyle, gc->fillRule, gc->lineStyle, gc->lineWidth,
            gc->subwindowMode, gc->clipKind, gc->planeMask, gc->fgPixel, gc->bgPixel,
            gc->stipple, gc->stipple ? gc->stipple->refcnt : 0, gc->tileStippleOrigin,
            gc->font, gc->clipObject};
}

// An empty journal also gives true, so this alone doesn't show that any attribute was changed.
bool pointerFormOnly() {
    for (const auto &c : mitest::gcJournal())
        if ((c.mask & (GCTile | GCStipple | GCFont)) && !c.pointers) return false;
    return true;
}

// Prints a subset of what operator== compares. States that differ only in fill rule, line style,
// line width, subwindow mode or clip object give the same text.
std::string describe(const GCState &s) {
    std::ostringstream o;
    o << "fn " << s.function << " fill " << s.fillStyle << " pm " << s.planeMask << " fg "
      << s.fg << " bg " << s.bg << " stipple " << s.stipple << "/" << s.stippleRefs
      << " origin " << s.origin.x << "," << s.origin.y << " font " << s.font << " clip "
      << s.clipKind;
    return o.str();
}

TestFont::TestFont(const std::map<unsigned, Glyph> &glyphs, int ascent, int descent,
                   unsigned lastRow) {
    FontInfoRec &info = font.info;
    info.fontAscent = int16_t(ascent);
    info.fontDescent = int16_t(descent);
    info.lastRow = uint16_t(lastRow);
    info.lastCol = 255;
    bool first = true;
    for (const auto &[code, g] : glyphs) {
        CharInfoRec ci{};
        ci.metrics = {int16_t(g.lsb), int16_t(g.rsb), int16_t(g.width), int16_t(g.ascent),
                      int16_t(g.descent), 0};
        // Each glyph's bits point into its own inner vector. Growing storage moves the inner
        // vectors but not their buffers, so earlier pointers hold; a copied TestFont would still
        // point into the original's storage.
        storage.push_back(packRows(g.rows, g.rsb - g.lsb));
        // Odd addresses, so the copy path is taken unless a test says otherwise.
        ci.bits = reinterpret_cast<char *>(storage.back().data());
        infos[code] = ci;
        CharMetricsRec &mx = info.maxbounds, &mn = info.minbounds;
        // The first glyph seeds both bounds. Starting from zero would be wrong when, say, every
        // left bearing is 2, as the minimum would come out as 0. Metrics not updated below keep
        // the values of the lowest code.
        if (first) {
            mx = mn = ci.metrics;
            first = false;
        }
        mx.rightSideBearing = std::max(mx.rightSideBearing, ci.metrics.rightSideBearing);
        mx.ascent = std::max(mx.ascent, ci.metrics.ascent);
        mx.descent = std::max(mx.descent, ci.metrics.descent);
        mx.characterWidth = std::max(mx.characterWidth, ci.metrics.characterWidth);
        mn.leftSideBearing = std::min(mn.leftSideBearing, ci.metrics.leftSideBearing);
    }
    font.refcnt = 1;
    font.get_glyphs = getGlyphs;
}

World::World(int width, int height) {
    // Set before any drawable is made, because newPixmap and the other callbacks go through it.
    current = this;
    screen.width = uint16_t(width);
    screen.height = uint16_t(height);
    screen.rootDepth = 8;
    screen.GetSpansProc = getSpans;
    screen.CreatePixmapProc = createPixmap;
    screen.DestroyPixmapProc = destroyPixmap;
    screen.WindowExposuresProc = windowExposures;
    screen.PaintWindowBackgroundProc = paintBackground;
    // The region entries are the real mi routines, so clip arithmetic here is not simulated.
    screen.RegionCreateProc = miCreateRegion;
    screen.RegionInitProc = miInitRegion;
    screen.RegionCopyProc = miCopyRegion;
    screen.RegionDestroyProc = miDestroyRegion;
    screen.RegionUninitProc = miUninitRegion;
    screen.RegionIntersectProc = miIntersectRegion;
    screen.RegionUnionProc = miUnionRegion;
    screen.RegionSubtractProc = miSubtractRegion;
    screen.RegionInverseProc = miInvertRegion;
    screen.RegionResetProc = miResetRegion;
    screen.RegionTranslateProc = miOffsetRegion;
    screen.RegionRectInProc = miRectInRegion;
    screen.RegionPointInProc = miRegionContainsPoint;
    screen.RegionNotEmptyProc = miRegionHasBoxes;
    screen.RegionEmptyProc = miEmptyRegion;
    screen.RegionExtentsProc = miRegionBounds;
    frame.assign(size_t(width) * height, 0);
    // Rows padded to 32 bits: depth 1 one bit a pixel, depths up to 8 a byte, then words.
    for (int d = 1; d <= 32; d++)
        pixmapPadding[d] = d == 1 ? PaddingInfo{31, 5, 2}
                                  : (d <= 8 ? PaddingInfo{3, 2, 2} : PaddingInfo{0, 0, 2});
}

World::~World() {
    // GCs give up their clip region but not their stipple, which they don't own here.
    for (GCPtr g : gcs) {
        if (g->clipKind == CT_REGION) miDestroyRegion(static_cast<RegionPtr>(g->clipObject));
        delete g;
    }
    for (WindowPtr w : windows) {
        miUninitRegion(&w->clipList);
        delete w;
    }
    // Deleted directly rather than through destroyPixmap, since these pixmaps carry a huge
    // reference count and were taken out of livePixmaps at creation.
    for (PixmapPtr p : pixmaps) {
        delete static_cast<PixStore *>(p->devPrivate);
        delete p;
    }
    // Whatever a test left in these two is owned by the world. A copy exposure result already
    // handed out has been set to null and is not freed twice.
    if (copyExposureResult) miDestroyRegion(copyExposureResult);
    if (notClippedByChildren) miDestroyRegion(notClippedByChildren);
    current = nullptr;
}

PixmapPtr World::pixmap(int width, int height, int depth) {
    PixmapPtr p = newPixmap(&screen, width, height, depth);
    livePixmaps--; // the world's own, not counted as scratch
    // The large count keeps releases by the code under test from freeing a pixmap that the world
    // deletes itself.
    p->refcnt = 1 << 20;
    std::fill(static_cast<PixStore *>(p->devPrivate)->px.begin(),
              static_cast<PixStore *>(p->devPrivate)->px.end(), 0);
    pixmaps.push_back(p);
    return p;
}

PixmapPtr World::stipple(const std::vector<std::string> &rows) {
    // The width comes from the first row, so at least one row is required. Longer rows are cut off
    // by the bounds check in cell, and shorter ones leave clear pixels.
    PixmapPtr p = pixmap(int(rows[0].size()), int(rows.size()), 1);
    for (size_t r = 0; r < rows.size(); r++)
        for (size_t c = 0; c < rows[r].size(); c++) set(&p->drawable, int(c), int(r), rows[r][c] == '#');
    return p;
}

WindowPtr World::window(int x, int y, int width, int height) {
    auto *w = new WindowRec{};
    w->drawable.type = DRAWABLE_WINDOW;
    w->drawable.class_ = 1;
    w->drawable.depth = 8;
    w->drawable.bppixel = 8;
    w->drawable.x = int16_t(x);
    w->drawable.y = int16_t(y);
    w->drawable.width = uint16_t(width);
    w->drawable.height = uint16_t(height);
    w->drawable.screen = &screen;
    w->drawable.serial = NewSerialNumber();
    w->bckgrndSta = BackgroundPixel;
    Box16Rec box{int16_t(x), int16_t(y), int16_t(x + width), int16_t(y + height)};
    // The clip starts as the whole window in screen coordinates. Narrowing clipList afterwards
    // makes part of the window behave as covered.
    miInitRegion(&w->clipList, &box, 1);
    windows.push_back(w);
    return w;
}

GCPtr World::gc(int depth) {
    auto *g = new GCRec{};
    initGC(g, &screen, depth);
    gcs.push_back(g);
    return g;
}

// Window reads come from the frame, so a covered part returns whatever is shown on top of it.
uint32_t World::get(DrawablePtr d, int x, int y) const {
    return readAbs(d, x + (isWindow(d) ? d->x : 0), y + (isWindow(d) ? d->y : 0));
}

void World::set(DrawablePtr d, int x, int y, uint32_t v) {
    if (isWindow(d)) {
        // Writes straight to the frame, past clipList, function and plane mask, so tests can set
        // up hidden pixels. The position must be on the screen, as it isn't checked; for pixmaps
        // an outside position is ignored.
        frame[size_t(y + d->y) * screen.width + x + d->x] = v;
        return;
    }
    if (uint32_t *p = cell(d, x, y)) *p = v;
}

void World::fill(DrawablePtr d, uint32_t v) {
    for (int y = 0; y < d->height; y++)
        for (int x = 0; x < d->width; x++) set(d, x, y, v);
}

std::vector<std::string> World::picture(DrawablePtr d, int x, int y, int w, int h) const {
    std::vector<std::string> rows;
    for (int r = 0; r < h; r++) {
        std::string s;
        // Only the low 4 bits show, so 0x1a and 0x5a both print as a.
        for (int c = 0; c < w; c++) s += "0123456789abcdef"[get(d, x + c, y + r) & 15];
        rows.push_back(s);
    }
    return rows;
}

} // namespace fbtest

// ---- Doubles of the GC layer's scratch GCs, the window layer, the font layer and the back
// end.

using fbtest::World;

GCPtr TakeScratchGC(unsigned depth, ScreenPtr screen) {
    // A forced failure returns null before the count goes up, so it needs no matching
    // ReturnScratchGC.
    if (World::current->failScratchGC) return nullptr;
    auto *g = new GCRec{};
    fbtest::initGC(g, screen, int(depth));
    World::current->scratchGCsOut++;
    return g;
}

void ReturnScratchGC(GCPtr gc) {
    if (gc->clipKind != CT_NONE) {
        // Noted before the region is freed, so a test can tell that a routine handed the GC back
        // with its clip still set.
        World::current->scratchReturnedWithClip++;
        miDestroyRegion(static_cast<RegionPtr>(gc->clipObject));
    }
    // Drops one reference, so whoever put the stipple on the scratch GC must have left one for it
    // to give up.
    if (gc->stipple) gc->screen->DestroyPixmapProc(gc->stipple);
    World::current->scratchGCsOut--;
    delete gc;
}

// Clears through World::set, so the GC supplies only its background pixel and its clip and plane
// mask have no effect.
void hvClearDrawable(DrawablePtr d, GCPtr gc) {
    for (int y = 0; y < d->height; y++)
        for (int x = 0; x < d->width; x++) World::current->set(d, x, y, gc->bgPixel);
}

RegionPtr hvHandleCopyExposures(DrawablePtr src, DrawablePtr dst, GCPtr, int srcx, int srcy,
                                int width, int height, int dstx, int dsty, CARD32 plane) {
    World::current->copyExposures.push_back({src, dst, srcx, srcy, width, height, dstx, dsty, plane});
    // The prepared answer is given once. Ownership passes to the caller, and later calls return
    // null until a test sets a new one.
    RegionPtr r = World::current->copyExposureResult;
    World::current->copyExposureResult = nullptr;
    return r;
}

RegionPtr RegionNotClippedByChildren(WindowPtr) {
    // The caller always gets a fresh region to destroy, empty if nothing was prepared; the world
    // keeps its own copy.
    RegionPtr r = miCreateRegion(nullptr, 1);
    if (World::current->notClippedByChildren) miCopyRegion(r, World::current->notClippedByChildren);
    return r;
}

void hvFontPrep(GCPtr, int count, const void *, int kind) {
    World::current->fontPreps.push_back({count, kind});
}

void QueryGlyphExtents(FontPtr font, CharInfoPtr *glyphs, unsigned long count, ExtentInfoRec *info) {
    *info = {};
    // Only the font ascent and descent and the summed widths are filled in; the other extents stay
    // zero.
    info->fontAscent = font->info.fontAscent;
    info->fontDescent = font->info.fontDescent;
    for (unsigned long i = 0; i < count; i++) info->overallWidth += glyphs[i]->metrics.characterWidth;
}

CARD32 nextSerialNumber = 1;
CARD32 NewSerialNumber() {
    // Increments first, so the first number handed out is 2.
    return ++nextSerialNumber;
}
// Indexed directly by depth, hence 33 entries for depths up to 32. All are zero until a World is
// constructed, so row sizes can't be computed before that.
PaddingInfo pixmapPadding[33];
