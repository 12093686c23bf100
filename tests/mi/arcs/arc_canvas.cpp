/*
 * Supplies the resource, scratch GC and pixmap functions the arc code calls, and the canvas that
 * counts what reaches it. Scratch GCs draw into pixmaps made by the screen's create procedure, and
 * PushPixels then carries their set pixels over to the canvas. The canvas operations get no canvas
 * argument, so they paint on the one in `current`, which the constructor and clear() set. With
 * several canvases alive, call clear() on one before drawing on it. The totals for scratch GCs,
 * pixmaps and resources are shared by all canvases, and clear() leaves them alone.
 */
#include "arc_canvas.h"

#include <algorithm>
#include <cstdlib>

#include "miarc.h"
#include "resource.h"

// ---- Resources ---------------------------------------------------------------------------
namespace {
// Slot 0 is a null entry, so the first registered type is 1 and a resource of type 0 has no delete
// procedure to run.
std::vector<DeleteType> types(1, nullptr);
struct Res {
    XID id;
    RESTYPE type;
    pointer value;
};
std::vector<Res> resources;
XID nextFake = 0x100;
long added = 0;
} // namespace

RESTYPE RegisterResourceType(DeleteType deleteFunc) {
    types.push_back(deleteFunc);
    return RESTYPE(types.size() - 1);
}
XID FakeClientID(int) {
    return nextFake++;
}
Bool AddResource(XID id, RESTYPE type, pointer value) {
    resources.push_back({id, type, value});
    added++;
    return TRUE;
}

// ---- Scratch GCs and 1-bit pixmaps ------------------------------------------------------
namespace {

long gcsOut = 0, pixOut = 0, bitOutside = 0;

// One byte per pixel with a row stride of exactly the width, although the header says one bit.
// `pix` has to stay the first member, because the casts from drawable and pixmap back to this
// struct depend on it.
struct BitPixmap {
    PixmapRec pix{};
    std::vector<uint8_t> bits;
};

BitPixmap *bitsOf(DrawablePtr d) {
    return reinterpret_cast<BitPixmap *>(d); // pix is the first member
}

// Pixels off the pixmap are counted and not written, so a bad coordinate shows up in
// bitmapOutside() instead of damaging memory.
void setBit(DrawablePtr d, int64_t x, int64_t y, int v) {
    BitPixmap *b = bitsOf(d);
    if (x < 0 || y < 0 || x >= d->width || y >= d->height) {
        bitOutside++;
        return;
    }
    b->bits[size_t(y) * d->width + size_t(x)] = uint8_t(v);
}

// Stores the low bit of the foreground and ignores the GC's function. A scratch GC starts with
// foreground 0, so it clears pixels until the caller sets 1.
void bitFillSpans(DrawablePtr d, GCPtr gc, int n, SpanPoint *pts, int *widths, int) {
    for (int i = 0; i < n; i++)
        for (int x = pts[i].x; x < pts[i].x + widths[i]; x++)
            setBit(d, x, pts[i].y, gc->fgPixel & 1);
}

void bitFillRects(DrawablePtr d, GCPtr gc, int n, RectangleRec *r) {
    for (int i = 0; i < n; i++)
        for (int y = r[i].y; y < r[i].y + r[i].height; y++)
            for (int x = r[i].x; x < r[i].x + r[i].width; x++) setBit(d, x, y, gc->fgPixel & 1);
}

// The other operations stay null; scratch drawing can use only these two.
GCOpsTable bitOps = [] {
    GCOpsTable t{};
    t.FillSpans = bitFillSpans;
    t.PolyFillRect = bitFillRects;
    return t;
}();
GCFuncTable noFuncs{};

PixmapPtr createPixmap(ScreenPtr screen, int w, int h, int depth) {
    if (w <= 0 || h <= 0 || depth != 1) return nullptr;
    auto *b = new BitPixmap;
    b->bits.assign(size_t(w) * h, 0);
    b->pix.drawable.type = DRAWABLE_PIXMAP;
    b->pix.drawable.depth = 1;
    b->pix.drawable.bppixel = 1;
    b->pix.drawable.width = uint16_t(w);
    b->pix.drawable.height = uint16_t(h);
    b->pix.drawable.screen = screen;
    b->pix.drawable.serial = 77;
    b->pix.refcnt = 1;
    pixOut++;
    return &b->pix;
}

// Frees at once without looking at refcnt, so the caller must hold the last reference.
Bool destroyPixmap(PixmapPtr p) {
    delete reinterpret_cast<BitPixmap *>(p);
    pixOut--;
    return TRUE;
}

arctest::Canvas *current = nullptr;

// A width below 1 is counted as bad and paints nothing. Spans arrive in screen coordinates: with
// originX 3000, x 3005 lands in column 5.
void canvasFillSpans(DrawablePtr, GCPtr gc, int n, SpanPoint *pts, int *widths, int) {
    current->spanCalls++;
    for (int i = 0; i < n; i++) {
        if (widths[i] < 1) current->badSpans++;
        for (int x = pts[i].x; x < pts[i].x + widths[i]; x++)
            current->paint(x - current->originX, pts[i].y - current->originY, gc->fgPixel);
    }
}

void canvasFillRects(DrawablePtr, GCPtr gc, int n, RectangleRec *r) {
    for (int i = 0; i < n; i++)
        for (int y = r[i].y; y < r[i].y + r[i].height; y++)
            for (int x = r[i].x; x < r[i].x + r[i].width; x++) current->paint(x, y, gc->fgPixel);
}

void canvasPolyPoint(DrawablePtr, GCPtr gc, int, int n, SpanPoint *pts) {
    current->pointCalls++;
    for (int i = 0; i < n; i++) {
        current->points.push_back(pts[i]);
        current->paint(pts[i].x, pts[i].y, gc->fgPixel);
    }
}

// Rows are found by the bitmap's own width, not w, so a push may cover just part of it; w and h
// must stay within the bitmap. The sums are done in 64 bits so that positions near the int limits
// do not overflow.
void canvasPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr, int w, int h, int x, int y) {
    current->pushes++;
    BitPixmap *b = bitsOf(&bitmap->drawable);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (b->bits[size_t(j) * bitmap->drawable.width + i])
                current->paint(int64_t(x) + i - current->originX, int64_t(y) + j - current->originY,
                               gc->fgPixel);
}

} // namespace

GCPtr TakeScratchGC(unsigned depth, ScreenPtr screen) {
    auto *gc = new GCRec{};
    gc->screen = screen;
    gc->depth = uint8_t(depth);
    gc->function = 3;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->ops = &bitOps;
    gc->funcs = &noFuncs;
    gcsOut++;
    return gc;
}

void ReturnScratchGC(GCPtr gc) {
    delete gc;
    gcsOut--;
}

// Casts to BitPixmap, so it accepts only drawables that came from createPixmap, never the canvas's
// own.
void hvClearDrawable(DrawablePtr d, GCPtr) {
    BitPixmap *b = bitsOf(d);
    std::fill(b->bits.begin(), b->bits.end(), 0);
}

namespace arctest {

Canvas::Canvas(int w, int h)
    : width(w), height(h), hits(size_t(w) * h), byPixel(4, std::vector<int>(size_t(w) * h)) {
    ops.FillSpans = canvasFillSpans;
    ops.PolyFillRect = canvasFillRects;
    ops.PolyPoint = canvasPolyPoint;
    ops.PushPixels = canvasPushPixels;
    screen.width = uint16_t(w);
    screen.height = uint16_t(h);
    screen.CreatePixmapProc = createPixmap;
    screen.DestroyPixmapProc = destroyPixmap;
    DrawableRec &d = pixmap.drawable;
    d.type = DRAWABLE_PIXMAP;
    d.depth = 8;
    d.bppixel = 8;
    d.width = uint16_t(w);
    d.height = uint16_t(h);
    d.screen = &screen;
    d.serial = 1;
    pixmap.refcnt = 1;
    gc.screen = &screen;
    gc.depth = 8;
    gc.function = 3;
    gc.planeMask = 0xff;
    gc.fgPixel = 1;
    gc.bgPixel = 2;
    gc.capStyle = miCapButt;
    gc.ops = &ops;
    gc.funcs = &funcs;
    gc.serial = 1;
    current = this;
}

Canvas::~Canvas() {
    // A canvas built or cleared later may have taken over; it must stay the target.
    if (current == this) current = nullptr;
}

void Canvas::makeWindow(int x, int y) {
    originX = x;
    originY = y;
    pixmap.drawable.type = DRAWABLE_WINDOW;
    pixmap.drawable.x = int16_t(x);
    pixmap.drawable.y = int16_t(y);
    gc.translate = 1;
}

void Canvas::clear() {
    std::fill(hits.begin(), hits.end(), 0);
    for (auto &v : byPixel) std::fill(v.begin(), v.end(), 0);
    outside = badSpans = spanCalls = pointCalls = pushes = 0;
    points.clear();
    current = this;
}

// The bounds check comes before the countPixels test, so strays are counted even when a test turns
// per-pixel counting off for speed-heavy arcs.
void Canvas::paint(int64_t x, int64_t y, CARD32 pixel) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        outside++;
        return;
    }
    if (!countPixels) return;
    hits[size_t(y) * width + size_t(x)]++;
    // Only the two low bits choose the plane: pixel 5 is counted with pixel 1.
    byPixel[pixel & 3][size_t(y) * width + size_t(x)]++;
}

int Canvas::hit(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return hits[size_t(y) * width + x];
}

PixelSet Canvas::pixels() const {
    PixelSet s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (hits[size_t(y) * width + x]) s.insert({x, y});
    return s;
}

PixelSet Canvas::pixels(CARD32 pixel) const {
    PixelSet s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (byPixel[pixel & 3][size_t(y) * width + x]) s.insert({x, y});
    return s;
}

int Canvas::maxHits() const {
    return hits.empty() ? 0 : *std::max_element(hits.begin(), hits.end());
}

int Canvas::maxHits(CARD32 pixel) const {
    const auto &v = byPixel[pixel & 3];
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The GC keeps a bare pointer, so the bytes live in four static slots used in turn. The fifth call
// reuses the first slot, and a GC set up four calls earlier must not be drawn with any more.
void setDashes(GCRec &gc, std::vector<unsigned char> dashes) {
    static std::vector<unsigned char> store[4];
    static int slot = 0;
    auto &s = store[slot++ & 3];
    s = std::move(dashes);
    gc.dashes = s.data();
    gc.dashCount = uint16_t(s.size());
}

long scratchGCsOut() {
    return gcsOut;
}
long pixmapsOut() {
    return pixOut;
}
// The list is emptied before any delete procedure runs, so a procedure that adds a resource cannot
// disturb the loop; what it adds waits for the next call.
void freeAllResources() {
    std::vector<Res> all;
    all.swap(resources);
    for (const Res &r : all)
        if (r.type < types.size() && types[r.type]) types[r.type](r.value, r.id);
}
long bitmapOutside() {
    return bitOutside;
}
// A running total that freeing does not lower; compare two readings to see what one request added.
long resourcesAdded() {
    return added;
}

} // namespace arctest
