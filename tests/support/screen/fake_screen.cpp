// The recording screen: slot procedures find their recorder through the screen they are
// given (or the drawable's, GC's or window's screen).

#include "screen/fake_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mi.h"

namespace screentest {

namespace {

// A function-local static is built on first use, so it exists even when a FakeScreen is itself a
// static object, and it is destroyed after that object.
std::map<ScreenPtr, FakeScreen *> &Registry() {
    static std::map<ScreenPtr, FakeScreen *> registry;
    return registry;
}

FakeScreen *FakeOf(ScreenPtr screen) {
    return FakeScreen::Of(screen);
}

// Nearly every slot below reports through here. A null or unregistered screen drops the call
// silently, which lets callers pass on the null that ScreenOfWindow or GS may return. The region's
// boxes are copied during the call, so the caller may change the region afterwards.
void Rec(ScreenPtr screen, const char *proc, const void *target, std::vector<long> args = {},
         RegionPtr region = nullptr) {
    if (FakeScreen *fake = FakeOf(screen)) fake->Record(proc, target, std::move(args), region);
}

ScreenPtr ScreenOfWindow(WindowPtr window) {
    return window ? window->drawable.screen : nullptr;
}

// Screen procedures, in slot order.
Bool CloseScreen(int index, ScreenPtr screen) {
    // The recorded name follows the slot, ScreenCloseProc, and not this function. Tests have to
    // ask for "ScreenClose".
    Rec(screen, "ScreenClose", screen, {index});
    return TRUE;
}
// Width and height are recorded and left as they came, so the size asked for is also the answer.
void QueryBestSize(int cls, uint16_t *width, uint16_t *height, ScreenPtr screen) {
    Rec(screen, "QueryBestSize", screen, {cls, *width, *height});
}
// An unregistered screen gives FALSE here, whereas the window and cursor slots with a settable
// result fall back to TRUE.
Bool SaveScreen(ScreenPtr screen, int on) {
    Rec(screen, "SaveScreen", screen, {on});
    FakeScreen *fake = FakeOf(screen);
    return fake ? fake->saveScreenResult : FALSE;
}
// The destination buffer is not written, so the caller's bytes stay as they were.
void GetImage(DrawablePtr drawable, int x, int y, int w, int h, int format, CARD32 planeMask,
              char *) {
    Rec(drawable->screen, "GetImage", drawable, {x, y, w, h, format, static_cast<long>(planeMask)});
}
void GetSpans(DrawablePtr drawable, int maxWidth, SpanPoint *, int *, int n, char *) {
    Rec(drawable->screen, "GetSpans", drawable, {maxWidth, n});
}
// With no argument there is no screen to record on, so a call leaves no trace. The same goes for
// the empty backing procedures further down.
void PointerIgnoreBox() {}
void ValidateSource(DrawablePtr drawable, int x, int y, int w, int h) {
    Rec(drawable->screen, "ValidateSource", drawable, {x, y, w, h});
}
// The call is recorded before the result is chosen, so a creation that is made to fail still shows
// up in the list.
Bool CreateWindowP(WindowPtr window) {
    Rec(ScreenOfWindow(window), "CreateWindow", window);
    FakeScreen *fake = FakeOf(ScreenOfWindow(window));
    return fake ? fake->createWindowResult : TRUE;
}
Bool DestroyWindowP(WindowPtr window) {
    Rec(ScreenOfWindow(window), "DestroyWindow", window);
    return TRUE;
}
Bool PositionWindow(WindowPtr window, int x, int y) {
    Rec(ScreenOfWindow(window), "PositionWindow", window, {x, y});
    return TRUE;
}
Bool ChangeWindowAttributesP(WindowPtr window, Mask mask) {
    Rec(ScreenOfWindow(window), "ChangeWindowAttributes", window, {static_cast<long>(mask)});
    return TRUE;
}
Bool RealizeWindow(WindowPtr window) {
    Rec(ScreenOfWindow(window), "RealizeWindow", window);
    return TRUE;
}
Bool UnrealizeWindow(WindowPtr window) {
    Rec(ScreenOfWindow(window), "UnrealizeWindow", window);
    return TRUE;
}
// The child is recorded as its address, and a test compares it after the same cast. A validateTree
// hook decides the result; without one it is 1.
int ValidateTree(WindowPtr parent, WindowPtr child, int kind) {
    ScreenPtr screen = ScreenOfWindow(parent);
    Rec(screen, "ValidateTree", parent, {reinterpret_cast<long>(child), kind});
    FakeScreen *fake = FakeOf(screen);
    if (fake && fake->validateTree) return fake->validateTree(parent, child, kind);
    return 1;
}
void WindowExposures(WindowPtr window, RegionPtr region, RegionPtr other) {
    // Recorded before the hook runs, so the call keeps the boxes as they were passed even if the
    // hook alters the region.
    Rec(ScreenOfWindow(window), "WindowExposures", window, {reinterpret_cast<long>(other)},
        region);
    FakeScreen *fake = FakeOf(ScreenOfWindow(window));
    if (fake && fake->windowExposures) fake->windowExposures(window, region, other);
}
void PaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
    Rec(ScreenOfWindow(window), "PaintWindowBackground", window, {what}, region);
}
void PaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
    // The same order as in WindowExposures: the boxes are saved first, then the hook may work on
    // the region. The background slot has no such hook.
    Rec(ScreenOfWindow(window), "PaintWindowBorder", window, {what}, region);
    FakeScreen *fake = FakeOf(ScreenOfWindow(window));
    if (fake && fake->paintWindowBorder) fake->paintWindowBorder(window, region, what);
}
// As the back end does, the region is moved in place to where the contents went.
void CopyWindow(WindowPtr window, SpanPoint oldOrigin, RegionPtr oldRegion) {
    Rec(ScreenOfWindow(window), "CopyWindow", window, {oldOrigin.x, oldOrigin.y}, oldRegion);
    // Comes after the recording, so the call shows the old place while the caller gets the new
    // one. A window moved from (10, 10) to (15, 12) shifts the region by (5, 2).
    miOffsetRegion(oldRegion, window->drawable.x - oldOrigin.x, window->drawable.y - oldOrigin.y);
}
void ClearToBackground(WindowPtr window, int x, int y, int w, int h, Bool exposures) {
    Rec(ScreenOfWindow(window), "ClearToBackground", window, {x, y, w, h, exposures});
}
// Allocates only the zeroed record and no pixel storage. The caller owns one reference and gives
// it back through DestroyPixmap.
PixmapPtr CreatePixmap(ScreenPtr screen, int width, int height, int depth) {
    Rec(screen, "CreatePixmap", screen, {width, height, depth});
    FakeScreen *fake = FakeOf(screen);
    // A refused creation is already in the call list but does not change livePixmaps.
    if (fake && fake->createPixmapFails) return nullptr;
    auto *pixmap = static_cast<PixmapRec *>(calloc(1, sizeof(PixmapRec)));
    if (!pixmap) return nullptr;
    pixmap->drawable.type = DRAWABLE_PIXMAP;
    pixmap->drawable.depth = static_cast<uint8_t>(depth);
    // Any depth other than 1 is described as 8 bits per pixel, which the row size below relies on.
    pixmap->drawable.bppixel = static_cast<uint8_t>(depth == 1 ? 1 : 8);
    pixmap->drawable.width = static_cast<uint16_t>(width);
    pixmap->drawable.height = static_cast<uint16_t>(height);
    pixmap->drawable.screen = screen;
    pixmap->refcnt = 1;
    // Bytes per row, padded to 4. At width 33, depth 1 gives (64 / 32) * 4 = 8 and the other
    // depths give (36 / 4) * 4 = 36.
    pixmap->devKind = depth == 1 ? ((width + 31) / 32) * 4 : ((width + 3) / 4) * 4;
    if (fake) fake->livePixmaps++;
    return pixmap;
}
Bool DestroyPixmap(PixmapPtr pixmap) {
    uintptr_t v = reinterpret_cast<uintptr_t>(pixmap);
    // These values are not followed as pointers: they return before the record is touched, and
    // nothing is recorded or counted.
    if (v == 0 || v == 1 || v == 3) return TRUE;
    // The count is recorded before it drops, so the release that frees the pixmap shows 1 and an
    // earlier one shows 2 or more.
    Rec(pixmap->drawable.screen, "DestroyPixmap", pixmap, {pixmap->refcnt});
    if (--pixmap->refcnt > 0) return TRUE;
    // Has to come before free, since the screen is read from the pixmap itself.
    if (FakeScreen *fake = FakeOf(pixmap->drawable.screen)) fake->livePixmaps--;
    free(pixmap);
    return TRUE;
}
void BackingSaveAreas() {}
void BackingRestoreAreas() {}
void BackingExposeCopy() {}
void BackingTranslate() {}
// The null return means that there is no region for the caller to use or destroy.
RegionPtr BackingClear(WindowPtr window, int x, int y, int w, int h, Bool exposures) {
    Rec(ScreenOfWindow(window), "BackingClear", window, {x, y, w, h, exposures});
    return nullptr;
}
void BackingDrawGuarantee() {}
Bool RealizeFont(ScreenPtr screen, FontPtr font) {
    Rec(screen, "RealizeFont", font);
    return TRUE;
}
Bool UnrealizeFont(ScreenPtr screen, FontPtr font) {
    Rec(screen, "UnrealizeFont", font);
    return TRUE;
}
void ConstrainCursor(ScreenPtr screen, BoxPtr box) {
    Rec(screen, "ConstrainCursor", screen, {box->x1, box->y1, box->x2, box->y2});
}
void CursorLimits(ScreenPtr screen, CursorPtr cursor, BoxPtr hot, BoxPtr result) {
    Rec(screen, "CursorLimits", cursor, {hot->x1, hot->y1, hot->x2, hot->y2});
    *result = *hot;
    // Clamps the copy to the screen, while the recorded box stays as asked. On a 640 by 480
    // screen, (-5, 10, 700, 400) becomes (0, 10, 640, 400).
    if (result->x1 < 0) result->x1 = 0;
    if (result->y1 < 0) result->y1 = 0;
    if (result->x2 > screen->width) result->x2 = static_cast<int16_t>(screen->width);
    if (result->y2 > screen->height) result->y2 = static_cast<int16_t>(screen->height);
}
Bool DisplayCursor(ScreenPtr screen, CursorPtr cursor) {
    Rec(screen, "DisplayCursor", cursor);
    return TRUE;
}
// The result is settable per fake, so a test can make a cursor fail to realize. The call is
// recorded either way.
Bool RealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    Rec(screen, "RealizeCursor", cursor);
    FakeScreen *fake = FakeOf(screen);
    return fake ? fake->realizeCursorResult : TRUE;
}
Bool UnrealizeCursor(ScreenPtr screen, CursorPtr cursor) {
    Rec(screen, "UnrealizeCursor", cursor);
    return TRUE;
}
Bool RecolorCursor(ScreenPtr screen, CursorPtr cursor, Bool displayed) {
    Rec(screen, "RecolorCursor", cursor, {displayed});
    return TRUE;
}
Bool SetCursorPosition(ScreenPtr screen, int x, int y, Bool generateEvent) {
    Rec(screen, "SetCursorPosition", screen, {x, y, generateEvent});
    return TRUE;
}
Bool CreateGC(GCPtr gc) {
    Rec(gc->screen, "CreateGC", gc);
    FakeScreen *fake = FakeOf(gc->screen);
    // A refused GC keeps the funcs and ops it came with. A screen that is not registered counts as
    // success and still gets the recording tables.
    if (fake && !fake->createGCResult) return FALSE;
    // From here on, calls made through the GC's two tables land in the functions below, which
    // record on gc->screen.
    gc->funcs = &recordingGCFuncs;
    gc->ops = &recordingGCOps;
    return TRUE;
}
// Colormaps and colours: the colormap record is the colormap layer's; only its address
// is recorded, and the screen is the fake that was made last.
FakeScreen *lastFake = nullptr;
// With two fakes alive, a colormap call meant for the first is recorded on the second. With none
// alive this is null and Rec drops the call.
ScreenPtr LastScreen() {
    return lastFake ? lastFake->ptr() : nullptr;
}
Bool CreateColormap(ColormapPtr colormap) {
    Rec(LastScreen(), "CreateColormap", colormap);
    return lastFake ? lastFake->createColormapResult : TRUE;
}
void DestroyColormap(ColormapPtr colormap) {
    Rec(LastScreen(), "DestroyColormap", colormap);
}
int InstallColormap(ColormapPtr colormap) {
    Rec(LastScreen(), "InstallColormap", colormap);
    return 1;
}
void UninstallColormap(ColormapPtr colormap) {
    Rec(LastScreen(), "UninstallColormap", colormap);
}
// The id array is not written, which agrees with the count of 0.
int ListInstalledColormaps(ScreenPtr screen, XID *) {
    Rec(screen, "ListInstalledColormaps", screen);
    return 0;
}
void StoreColors(ColormapPtr colormap, int n, ColorItemRec *) {
    Rec(LastScreen(), "StoreColors", colormap, {n});
}
// The three colours are recorded as they came in and not rounded, so the caller keeps the exact
// values.
void ResolveColor(uint16_t *red, uint16_t *green, uint16_t *blue, VisualPtr visual) {
    Rec(LastScreen(), "ResolveColor", visual, {*red, *green, *blue});
}
// Returns a newly created region made without a box, whatever the bitmap holds, so the caller gets
// a region and not null.
RegionPtr BitmapToRegion(PixmapPtr bitmap) {
    Rec(bitmap->drawable.screen, "BitmapToRegion", bitmap);
    return miCreateRegion(nullptr, 0);
}
// The target is the client, so CallsOn finds the call by client; the drawable's id is the first
// argument. A null region can be told from an empty one by hadRegion.
void SendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major, int minor) {
    Rec(LastScreen(), "SendGraphicsExpose", client, {static_cast<long>(drawable), major, minor},
        region);
}
// The target is null here and in WakeupHandler, so look these up with Calls or Count and not by
// screen.
void BlockHandler(int index, pointer, pointer, pointer) {
    Rec(LastScreen(), "BlockHandler", nullptr, {index});
}
void WakeupHandler(int index, pointer, int result, pointer) {
    Rec(LastScreen(), "WakeupHandler", nullptr, {index, result});
}

// Region slots: the band-region routines, counted.
void Count(const char *name) {
    RegionCalls()[name]++;
}
// This and the slots after it pass their arguments and results through unchanged, so code under
// test works with real region arithmetic and only the counting is added.
RegionPtr RegionCreate(BoxPtr box, int size) {
    Count("RegionCreate");
    return miCreateRegion(box, size);
}
void RegionInit(RegionPtr r, BoxPtr box, int size) {
    Count("RegionInit");
    miInitRegion(r, box, size);
}
Bool RegionCopy(RegionPtr d, RegionPtr s) {
    Count("RegionCopy");
    return miCopyRegion(d, s);
}
void RegionDestroy(RegionPtr r) {
    Count("RegionDestroy");
    miDestroyRegion(r);
}
// Works on a region whose storage the caller holds, so its count is to be matched with
// "RegionInit", and that of "RegionDestroy" with the creating calls.
void RegionUninit(RegionPtr r) {
    Count("RegionUninit");
    miUninitRegion(r);
}
Bool RegionIntersect(RegionPtr d, RegionPtr a, RegionPtr b) {
    Count("RegionIntersect");
    return miIntersectRegion(d, a, b);
}
Bool RegionUnion(RegionPtr d, RegionPtr a, RegionPtr b) {
    Count("RegionUnion");
    return miUnionRegion(d, a, b);
}
Bool RegionSubtract(RegionPtr d, RegionPtr a, RegionPtr b) {
    Count("RegionSubtract");
    return miSubtractRegion(d, a, b);
}
Bool RegionInverse(RegionPtr d, RegionPtr r, BoxPtr box) {
    Count("RegionInverse");
    return miInvertRegion(d, r, box);
}
void RegionReset(RegionPtr r, BoxPtr box) {
    Count("RegionReset");
    miResetRegion(r, box);
}
void RegionTranslate(RegionPtr r, int dx, int dy) {
    Count("RegionTranslate");
    miOffsetRegion(r, dx, dy);
}
int RegionRectIn(RegionPtr r, BoxPtr box) {
    Count("RegionRectIn");
    return miRectInRegion(r, box);
}
Bool RegionPointIn(RegionPtr r, int x, int y, BoxPtr box) {
    Count("RegionPointIn");
    return miRegionContainsPoint(r, x, y, box);
}
Bool RegionNotEmpty(RegionPtr r) {
    Count("RegionNotEmpty");
    return miRegionHasBoxes(r);
}
void RegionEmpty(RegionPtr r) {
    Count("RegionEmpty");
    miEmptyRegion(r);
}
BoxPtr RegionExtents(RegionPtr r) {
    Count("RegionExtents");
    return miRegionBounds(r);
}
Bool RegionAppend(RegionPtr d, RegionPtr s) {
    Count("RegionAppend");
    return miAppendRegion(d, s);
}
Bool RegionValidate(RegionPtr r, Bool *overlap) {
    Count("RegionValidate");
    return miValidateRegion(r, overlap);
}
// Counted under its own name, so a balance against "RegionDestroy" has to add this count to
// "RegionCreate". BitmapToRegion also creates a region but appears in the screen's call list
// instead.
RegionPtr RectsToRegion(int n, RectangleRec *rects, int ordering) {
    Count("RectsToRegion");
    return miRegionFromRects(n, rects, ordering);
}

// GC functions and operations: recorded on the GC's screen.
ScreenPtr GS(GCPtr gc) {
    return gc ? gc->screen : nullptr;
}
// The GC is not changed. The change mask comes first in the arguments and the drawable's address
// second.
void GCValidate(GCPtr gc, Mask changes, DrawablePtr drawable) {
    Rec(GS(gc), "ValidateGC", gc, {static_cast<long>(changes), reinterpret_cast<long>(drawable)});
}
void GCChange(GCPtr gc, Mask mask) {
    Rec(GS(gc), "ChangeGC", gc, {static_cast<long>(mask)});
}
// Recorded on the destination's screen with the destination as target; the source appears only as
// an address in the last argument.
void GCCopy(GCPtr src, Mask mask, GCPtr dst) {
    Rec(GS(dst), "CopyGC", dst, {static_cast<long>(mask), reinterpret_cast<long>(src)});
}
void GCDestroy(GCPtr gc) {
    Rec(GS(gc), "DestroyGC", gc);
}
// The clip data is neither stored nor freed, and the GC's own clip stays as it was. Only the kind
// and the count are recorded.
int GCChangeClip(GCPtr gc, int kind, pointer, int n) {
    Rec(GS(gc), "ChangeClip", gc, {kind, n});
    return 0;
}
void GCDestroyClip(GCPtr gc) {
    Rec(GS(gc), "DestroyClip", gc);
}
// Takes the destination first, the reverse of GCCopy, but records in the same way: destination as
// target, source address as argument.
void GCCopyClip(GCPtr dst, GCPtr src) {
    Rec(GS(dst), "CopyClip", dst, {reinterpret_cast<long>(src)});
}

// In the drawing operations the target is the drawable, while the screen comes from the GC. Span
// positions and widths are not recorded, only how many there were and whether they were sorted.
void OpFillSpans(DrawablePtr d, GCPtr gc, int n, SpanPoint *, int *, int sorted) {
    Rec(GS(gc), "FillSpans", d, {n, sorted});
}
void OpSetSpans(DrawablePtr d, GCPtr gc, char *, SpanPoint *, int *, int n, int sorted) {
    Rec(GS(gc), "SetSpans", d, {n, sorted});
}
// The image bytes are not looked at, so a test can check the geometry and format but not the
// contents.
void OpPutImage(DrawablePtr d, GCPtr gc, int depth, int x, int y, int w, int h, int leftPad,
                int format, char *) {
    Rec(GS(gc), "PutImage", d, {depth, x, y, w, h, leftPad, format});
}
// The target is the destination and the source drawable is not recorded. The null result, here and
// in OpCopyPlane, means that there is no region to send or destroy.
RegionPtr OpCopyArea(DrawablePtr, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h, int dx,
                     int dy) {
    Rec(GS(gc), "CopyArea", dst, {sx, sy, w, h, dx, dy});
    return nullptr;
}
RegionPtr OpCopyPlane(DrawablePtr, DrawablePtr dst, GCPtr gc, int sx, int sy, int w, int h,
                      int dx, int dy, CARD32 plane) {
    Rec(GS(gc), "CopyPlane", dst, {sx, sy, w, h, dx, dy, static_cast<long>(plane)});
    return nullptr;
}
// Only the mode and the number of points are kept, as in the line, segment, outline and arc
// operations below.
void OpPolyPoint(DrawablePtr d, GCPtr gc, int mode, int n, SpanPoint *) {
    Rec(GS(gc), "PolyPoint", d, {mode, n});
}
void OpPolylines(DrawablePtr d, GCPtr gc, int mode, int n, SpanPoint *) {
    Rec(GS(gc), "Polylines", d, {mode, n});
}
void OpPolySegment(DrawablePtr d, GCPtr gc, int n, SegmentRec *) {
    Rec(GS(gc), "PolySegment", d, {n});
}
void OpPolyRectangle(DrawablePtr d, GCPtr gc, int n, RectangleRec *) {
    Rec(GS(gc), "PolyRectangle", d, {n});
}
void OpPolyArc(DrawablePtr d, GCPtr gc, int n, ArcRec *) {
    Rec(GS(gc), "PolyArc", d, {n});
}
// The points of a polygon are recorded after the shape, mode and count.
void OpFillPolygon(DrawablePtr d, GCPtr gc, int shape, int mode, int n, SpanPoint *pts) {
    // A triangle gives 3 + 3 * 2 = 9 arguments, with the first point's x at index 3.
    std::vector<long> args{shape, mode, n};
    for (int i = 0; i < n; i++) {
        args.push_back(pts[i].x);
        args.push_back(pts[i].y);
    }
    Rec(GS(gc), "FillPolygon", d, std::move(args));
}
// Each rectangle adds x, y, width, height after the count.
void OpPolyFillRect(DrawablePtr d, GCPtr gc, int n, RectangleRec *rects) {
    // Two rectangles give 1 + 2 * 4 = 9 arguments, and rectangle i starts at index 1 + 4 * i. With
    // n of 0 only the count is left.
    std::vector<long> args{n};
    for (int i = 0; i < n; i++) {
        args.insert(args.end(), {rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    }
    Rec(GS(gc), "PolyFillRect", d, std::move(args));
}
void OpPolyFillArc(DrawablePtr d, GCPtr gc, int n, ArcRec *) {
    Rec(GS(gc), "PolyFillArc", d, {n});
}
// Returns the x it was given, as if the text had no width, so a caller that chains text items
// keeps drawing at the same place. OpPolyText16 does the same.
int OpPolyText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char *) {
    Rec(GS(gc), "PolyText8", d, {x, y, n});
    return x;
}
int OpPolyText16(DrawablePtr d, GCPtr gc, int x, int y, int n, unsigned short *) {
    Rec(GS(gc), "PolyText16", d, {x, y, n});
    return x;
}
void OpImageText8(DrawablePtr d, GCPtr gc, int x, int y, int n, char *) {
    Rec(GS(gc), "ImageText8", d, {x, y, n});
}
void OpImageText16(DrawablePtr d, GCPtr gc, int x, int y, int n, unsigned short *) {
    Rec(GS(gc), "ImageText16", d, {x, y, n});
}
// The glyph pointers are not followed, so a test may pass any array along with its count.
void OpImageGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr *, pointer) {
    Rec(GS(gc), "ImageGlyphBlt", d, {x, y, static_cast<long>(n)});
}
void OpPolyGlyphBlt(DrawablePtr d, GCPtr gc, int x, int y, unsigned n, CharInfoPtr *, pointer) {
    Rec(GS(gc), "PolyGlyphBlt", d, {x, y, static_cast<long>(n)});
}
// The size comes before the position in the recorded arguments, unlike in the other operations
// that have both. The bitmap is not recorded.
void OpPushPixels(GCPtr gc, PixmapPtr, DrawablePtr d, int w, int h, int x, int y) {
    Rec(GS(gc), "PushPixels", d, {w, h, x, y});
}

} // namespace

// The entries are matched by position. GCDestroy and GCDestroyClip have the same signature, so the
// compiler would accept them swapped.
GCFuncTable recordingGCFuncs = {GCValidate,  GCChange,      GCCopy,    GCDestroy,
                                GCChangeClip, GCDestroyClip, GCCopyClip};

// Also matched by position, with several neighbours of equal signature, such as OpPolyPoint and
// OpPolylines or the two glyph operations. A swap would compile and record calls under the wrong
// name.
GCOpsTable recordingGCOps = {
    OpFillSpans,   OpSetSpans,     OpPutImage,     OpCopyArea,      OpCopyPlane,
    OpPolyPoint,   OpPolylines,    OpPolySegment,  OpPolyRectangle, OpPolyArc,
    OpFillPolygon, OpPolyFillRect, OpPolyFillArc,  OpPolyText8,     OpPolyText16,
    OpImageText8,  OpImageText16,  OpImageGlyphBlt, OpPolyGlyphBlt, OpPushPixels,
    {nullptr, nullptr}};

// Counts build up across screens until a caller clears the map, so a test should clear it or
// compare differences. Reading an unknown name with [] adds it with 0.
std::map<std::string, long> &RegionCalls() {
    static std::map<std::string, long> counts;
    return counts;
}

FakeScreen::FakeScreen(int index, int width, int height, int rootDepth) {
    ScreenRec &s = screen;
    s.screenIndex = index;
    s.width = static_cast<uint16_t>(width);
    s.height = static_cast<uint16_t>(height);
    // Millimetres at 96 dots per inch: 960 pixels give 254 mm, and 1024 give 270 after the
    // division drops the rest. Multiplying first keeps the precision.
    s.mmWidth = static_cast<uint16_t>(width * 254 / 960);
    s.mmHeight = static_cast<uint16_t>(height * 254 / 960);
    s.rootDepth = static_cast<uint8_t>(rootDepth);
    s.rootVisual = rootVisualId;
    s.defColormap = 0;
    s.minInstalledCmaps = 1;
    s.maxInstalledCmaps = 1;
    // All bits of the root depth set: 255 for depth 8. The depth must stay below 32 for the shift
    // to be defined.
    s.whitePixel = (1u << rootDepth) - 1;
    s.blackPixel = 0;

    // depths and depthVids run in parallel, so both get their entry for depth 1 here, without a
    // visual, before AddVisual searches them.
    depthVids.push_back({});
    depths.push_back(DepthRec{1, 0, nullptr});
    AddVisual(rootDepth, rootVisualId, 3);
    // With no privates, a window's allocation size is just that of WindowRec.
    SetWindowPrivates({});
    screenPrivateSlots.assign(16, nullptr);
    // Points into the vector, so resizing screenPrivateSlots later would leave this pointer stale.
    // Indexes 0 to 15 are usable.
    s.screenPrivates = screenPrivateSlots.data();

    // The functions wired here find this object through the registry, so a call made before the
    // registration at the end would not be recorded.
    s.ScreenCloseProc = CloseScreen;
    s.QueryBestSizeProc = QueryBestSize;
    s.SaveScreenProc = SaveScreen;
    s.GetImageProc = GetImage;
    s.GetSpansProc = GetSpans;
    s.PointerIgnoreBoxProc = PointerIgnoreBox;
    s.ValidateSourceProc = ValidateSource;
    s.CreateWindowProc = CreateWindowP;
    s.DestroyWindowProc = DestroyWindowP;
    s.PositionWindowProc = PositionWindow;
    s.ChangeWindowAttributesProc = ChangeWindowAttributesP;
    s.RealizeWindowProc = RealizeWindow;
    s.UnrealizeWindowProc = UnrealizeWindow;
    s.ValidateTreeProc = ValidateTree;
    s.AfterValidateTreeProc = nullptr; // empty in this server
    s.WindowExposuresProc = WindowExposures;
    s.PaintWindowBackgroundProc = PaintWindowBackground;
    s.PaintWindowBorderProc = PaintWindowBorder;
    s.CopyWindowProc = CopyWindow;
    s.ClearToBackgroundProc = ClearToBackground;
    s.ClipChangedProc = nullptr; // empty in this server
    s.CreatePixmapProc = CreatePixmap;
    s.DestroyPixmapProc = DestroyPixmap;
    s.BackingSaveAreasProc = BackingSaveAreas;
    s.BackingRestoreAreasProc = BackingRestoreAreas;
    s.BackingExposeCopyProc = BackingExposeCopy;
    s.BackingTranslateProc = BackingTranslate;
    s.BackingClearProc = BackingClear;
    s.BackingDrawGuaranteeProc = BackingDrawGuarantee;
    s.RealizeFontProc = RealizeFont;
    s.UnrealizeFontProc = UnrealizeFont;
    s.ConstrainCursorProc = ConstrainCursor;
    s.CursorLimitsProc = CursorLimits;
    s.DisplayCursorProc = DisplayCursor;
    s.RealizeCursorProc = RealizeCursor;
    s.UnrealizeCursorProc = UnrealizeCursor;
    s.RecolorCursorProc = RecolorCursor;
    s.SetCursorPositionProc = SetCursorPosition;
    s.CreateGCProc = CreateGC;
    s.CreateColormapProc = CreateColormap;
    s.DestroyColormapProc = DestroyColormap;
    s.InstallColormapProc = InstallColormap;
    s.UninstallColormapProc = UninstallColormap;
    s.ListInstalledColormapsProc = ListInstalledColormaps;
    s.StoreColorsProc = StoreColors;
    s.ResolveColorProc = ResolveColor;
    s.RegionCreateProc = RegionCreate;
    s.RegionInitProc = RegionInit;
    s.RegionCopyProc = RegionCopy;
    s.RegionDestroyProc = RegionDestroy;
    s.RegionUninitProc = RegionUninit;
    s.RegionIntersectProc = RegionIntersect;
    s.RegionUnionProc = RegionUnion;
    s.RegionSubtractProc = RegionSubtract;
    s.RegionInverseProc = RegionInverse;
    s.RegionResetProc = RegionReset;
    s.RegionTranslateProc = RegionTranslate;
    s.RegionRectInProc = RegionRectIn;
    s.RegionPointInProc = RegionPointIn;
    s.RegionNotEmptyProc = RegionNotEmpty;
    s.RegionEmptyProc = RegionEmpty;
    s.RegionExtentsProc = RegionExtents;
    s.RegionAppendProc = RegionAppend;
    s.RegionValidateProc = RegionValidate;
    s.BitmapToRegionProc = BitmapToRegion;
    s.RectsToRegionProc = RectsToRegion;
    s.SendGraphicsExposeProc = SendGraphicsExpose;
    s.BlockHandlerProc = BlockHandler;
    s.WakeupHandlerProc = WakeupHandler;

    // The key is the address of the record inside this object, so lookups work only while the
    // object stays where it was built.
    Registry()[&screen] = this;
    lastFake = this;
}

FakeScreen::~FakeScreen() {
    // Erased first, so that the choice of a new lastFake below cannot land on this object again.
    Registry().erase(&screen);
    // The replacement is the registered fake with the lowest address, not necessarily the one made
    // most recently.
    if (lastFake == this) lastFake = Registry().empty() ? nullptr : Registry().begin()->second;
}

FakeScreen *FakeScreen::Of(ScreenPtr screen) {
    auto &registry = Registry();
    // Uses find and not [], so asking about an unknown screen does not add an empty entry.
    auto it = registry.find(screen);
    return it == registry.end() ? nullptr : it->second;
}

void FakeScreen::AddVisual(int depth, CARD32 vid, int visualClass) {
    size_t i = 0;
    while (i < depths.size() && depths[i].depth != depth) i++;
    // An unknown depth gets an entry in both parallel vectors, and i then refers to the new one. A
    // known depth just gains another visual id.
    if (i == depths.size()) {
        depths.push_back(DepthRec{static_cast<uint8_t>(depth), 0, nullptr});
        depthVids.push_back({});
    }
    depthVids[i].push_back(vid);
    VisualRec v{};
    v.vid = vid;
    v.class_ = static_cast<int16_t>(visualClass);
    v.bitsPerRGBValue = 6;
    // Depth 4 gives 16 entries and depth 8 gives 256. From depth 15 on it is fixed at 256, as 1 <<
    // 15 would no longer fit into 16 signed bits.
    v.ColormapEntries = static_cast<int16_t>(depth >= 15 ? 256 : 1 << depth);
    v.nplanes = static_cast<int16_t>(depth);
    visuals.push_back(v);
    // Needed after each addition, because the pushes above may have moved the arrays the screen
    // points to.
    RelinkDepths();
}

// Rebuilds each count and pointer from the vectors that own the data. Pointers that a caller took
// from the screen before an AddVisual may be stale afterwards.
void FakeScreen::RelinkDepths() {
    for (size_t i = 0; i < depths.size(); i++) {
        depths[i].numVids = static_cast<int16_t>(depthVids[i].size());
        depths[i].vids = depthVids[i].empty() ? nullptr : depthVids[i].data();
    }
    screen.numDepths = static_cast<int16_t>(depths.size());
    screen.allowedDepths = depths.data();
    screen.numVisuals = static_cast<int16_t>(visuals.size());
    screen.visuals = visuals.data();
}

void FakeScreen::SetWindowPrivates(const std::vector<unsigned> &sizes) {
    // Copied into the member because the screen keeps a pointer to the sizes, which must outlive
    // the argument.
    privateSizes = sizes;
    screen.windowPrivateSizeCount = static_cast<int>(privateSizes.size());
    screen.windowPrivateSizes = privateSizes.empty() ? nullptr : privateSizes.data();
    size_t total = sizeof(WindowRec) + privateSizes.size() * sizeof(pointer);
    // Each private is rounded up to a whole number of pointers. With 8-byte pointers, sizes 4 and
    // 12 add 8 + 16 bytes to the 2 * 8 for the pointers, 40 beyond the WindowRec.
    for (unsigned s : privateSizes) total += (s + sizeof(pointer) - 1) & ~(sizeof(pointer) - 1);
    screen.windowAllocSize = static_cast<unsigned>(total);
}

void FakeScreen::Record(const char *proc, const void *target, std::vector<long> args,
                        RegionPtr region) {
    Call call;
    call.proc = proc;
    call.target = target;
    call.args = std::move(args);
    // Sets hadRegion even for an empty region, whose boxes stay empty, so a test can tell it from
    // a null one. The boxes are copied because the region may be changed or destroyed after the
    // call.
    if (region) {
        call.hadRegion = true;
        int n = REGION_NUM_RECTS(region);
        Box16Rec *boxes = REGION_RECTS(region);
        if (!REGION_NIL(region)) call.boxes.assign(boxes, boxes + n);
    }
    calls.push_back(std::move(call));
}

// Returns copies in the order of the calls, so the result stays valid while more are recorded. The
// name must match exactly as recorded, for example "ValidateGC" and not GCValidate.
std::vector<Call> FakeScreen::Calls(const std::string &proc) const {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.proc == proc) out.push_back(c);
    return out;
}

// Targets are compared by address only. An object allocated where an earlier one was freed also
// matches the earlier one's calls.
std::vector<Call> FakeScreen::CallsOn(const std::string &proc, const void *target) const {
    std::vector<Call> out;
    for (const Call &c : calls)
        if (c.proc == proc && c.target == target) out.push_back(c);
    return out;
}

int FakeScreen::Count(const std::string &proc) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const Call &c) { return c.proc == proc; }));
}

// Keeps the order across all the slots, so a test can check that one procedure ran before another.
std::vector<std::string> FakeScreen::Names() const {
    std::vector<std::string> out;
    for (const Call &c : calls) out.push_back(c.proc);
    return out;
}

} // namespace screentest
