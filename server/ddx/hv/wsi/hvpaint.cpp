// Window backgrounds and borders (solid colours filled directly, tiles through a GC), the
// temporary windows the back end maps to force repaints, and activating a frame in place.
#include <vector>

#include "client.h"
#include "xio.h"

// Painting starts from a region in screen coordinates and a flag that picks background or border.
// Solid colours are converted to the bottom-up client space and filled there, while tiles are
// drawn by a GC whose state is brought up to date first. That GC is kept per screen when the
// window has the root's format, and is a scratch one otherwise. The temporary windows rely on
// hvFakeWindowFlag being set during their creation, and hvHighlighting stops an activation from
// starting another.
int hvHighlighting;

namespace {

// One GC for each screen, made at first use. The resource database owns them; a slot is only a
// shortcut and is cleared when its GC is freed.
GCPtr paintGC[MAXSCREENS];
RESTYPE paintGCType;
int paintGCCount;

// Called when the resource is freed. It clears the slot before the GC goes, so that PaintGCFor
// cannot return a dead one. With the last GC gone the type is forgotten too, and the next use
// registers a new one.
int hvDeletePaintGC(pointer value, XID) {
    GCPtr gc = static_cast<GCPtr>(value);
    for (GCPtr &slot : paintGC)
        if (slot == gc) slot = nullptr;
    FreeGC(gc, 0);
    if (--paintGCCount == 0) paintGCType = 0;
    return Success;
}

// Climbs until the parent is the root. The root itself is returned unchanged.
WindowPtr TopLevelAncestor(WindowPtr window) {
    while (window->parent && window->parent->parent) window = window->parent;
    return window;
}

GCPtr PaintGCFor(WindowPtr window) {
    const int index = window->drawable.screen->screenIndex;
    if (paintGC[index]) return paintGC[index];
    if (!paintGCType && !(paintGCType = RegisterResourceType(hvDeletePaintGC))) return nullptr;
    int status = 0;
    GCPtr gc = CreateGC(&window->drawable, 0, nullptr, &status);
    if (!gc) return nullptr;
    // Counted before AddResource, because a failing AddResource calls hvDeletePaintGC, which
    // lowers the count again.
    paintGCCount++;
    if (!AddResource(FakeClientID(0), paintGCType, gc)) return nullptr; // freed by AddResource
    paintGC[index] = gc;
    return gc;
}

} // namespace

void hvPaintWindowBackground(WindowPtr window, RegionPtr region, int what) {
    if (hvCantPaint(&window->drawable) || !hvAllowExposures) return;
    hvPaintWindow(window, region, what);
}

void hvPaintWindowBorder(WindowPtr window, RegionPtr region, int what) {
    hvPaintWindowBackground(window, region, what);
}

void hvPaintWindowSolid(WindowPtr window, RegionPtr region, int what) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (hvCantPaint(&window->drawable)) return;
    HPS hps = hvGetUnclippedPS(&window->drawable);
    if (!hps) return;
    const LONG pixel = LONG(what == 0 ? window->backgnd.pixel : window->border.pixel);
    const int n = REGION_NUM_RECTS(region);
    const Box16Rec *b = REGION_RECTS(region);
    for (int i = 0; i < n; i++) {
        RECTL r;
        // AY is the screen height less PS.y less 1, so this turns top-down rows into bottom-up
        // ones. With a height of 768, PS.x 50 and PS.y 100, AY is 667; a box from (80,200) to
        // (120,250) becomes x 30 to 70 and y 418 to 468.
        r.xLeft = b[i].x1 - info->PS.x;
        r.yBottom = info->AY - b[i].y2 + 1;
        r.xRight = r.xLeft + (b[i].x2 - b[i].x1);
        r.yTop = r.yBottom + (b[i].y2 - b[i].y1);
        // A failed fill is reported and the remaining boxes are still painted.
        if (!WinFillRect(hps, &r, pixel)) hvReportRoutineError("hvPaintWindowSolid", "WinFillRect");
    }
}

void hvPaintWindow(WindowPtr window, RegionPtr region, int what) {
    if (traceEnabled)
        ErrorF("hvPaintWindow pWin %p prgn %p what %s\n", static_cast<void *>(window),
               static_cast<void *>(region), what ? "border" : "background");
    PixmapPtr tile;
    if (what == 1) {
        if (window->borderIsPixel) {
            hvPaintWindowSolid(window, region, what);
            return;
        }
        tile = window->border.pixmap;
    } else {
        switch (window->bckgrndSta) {
            case BackgroundNone: return;
            // The parent paints the same region with its own background. The region is in screen
            // coordinates, so it needs no translation.
            case BackgroundParentRelative:
                if (window->parent)
                    window->parent->drawable.screen->PaintWindowBackgroundProc(window->parent,
                                                                              region, what);
                return;
            case BackgroundPixel: hvPaintWindowSolid(window, region, what); return;
            default: tile = window->backgnd.pixmap; break;
        }
    }
    if (!tile) return;
    const int n = REGION_NUM_RECTS(region);
    std::vector<RectangleRec> rects(size_t(n > 0 ? n : 1));
    WindowPtr root = hvRootWindow ? hvRootWindow : window;
    // A GC can only draw on drawables of its own depth, so the cached one serves just the windows
    // that match the root.
    const bool sameFormat = window->drawable.depth == root->drawable.depth &&
                            window->drawable.bppixel == root->drawable.bppixel;
    GCPtr gc;
    WindowPtr target;
    SpanPoint origin{0, 0};
    bool scratch = false;
    RegionRec savedClip;
    SpanPoint savedOrigin{};
    int16_t savedX = 0, savedY = 0;
    if (sameFormat) {
        gc = PaintGCFor(window);
        if (!gc) return;
        // Drawing goes through the top-level ancestor with subwindows included, so a border
        // outside the window's own clip list can be reached.
        target = window->parent ? TopLevelAncestor(window) : window;
        // The tile must start at the window's corner. For a window at x 130 in a top-level at x
        // 100, the origin is 30 if the GC translates to the drawable and 130 if it takes screen
        // coordinates.
        if (gc->translate) {
            origin.x = int16_t(window->drawable.x - target->drawable.x);
            origin.y = int16_t(window->drawable.y - target->drawable.y);
        } else {
            origin.x = window->drawable.x;
            origin.y = window->drawable.y;
        }
    } else {
        gc = TakeScratchGC(window->drawable.depth, window->drawable.screen);
        if (!gc) return;
        scratch = true;
        target = window;
        if (what == 1) {
            // The border lies outside the window's clip list: paint it with the whole
            // screen as the clip and the origin at the screen's corner, then put both back.
            savedClip = window->clipList;
            savedOrigin = window->origin;
            savedX = window->drawable.x;
            savedY = window->drawable.y;
            Box16Rec all{0, 0, int16_t(window->drawable.screen->width),
                         int16_t(window->drawable.screen->height)};
            // This overwrites the clip list without freeing it: savedClip now holds the only
            // reference to its rectangles until they are put back.
            window->drawable.screen->RegionInitProc(&window->clipList, &all, 1);
            window->drawable.x = window->drawable.y = 0;
            window->origin = SpanPoint{0, 0};
            // A new serial number makes the GC validate against the temporary clip and origin.
            window->drawable.serial = NewSerialNumber();
        }
    }
    // The values go in the order of their mask bits, lowest first, as ChangeGCValues reads them.
    ChangeGCVal values[7];
    Mask mask = 0;
    int k = 0;
    // Only values that differ are sent, which spares a validation when the same tile is painted
    // again. The wanted state is a plain copy with a tiled fill and no client clip.
    if (gc->function != 3) mask |= GCFunction, values[k++].val = 3;
    if (gc->fillStyle != 1) mask |= GCFillStyle, values[k++].val = 1;
    // The tile field holds either a pixel or a pixmap, so the pointers are compared only when
    // pixelTile is clear.
    if (gc->pixelTile || gc->tile.pixmap != tile) mask |= GCTile, values[k++].ptr = tile;
    if (gc->tileStippleOrigin.x != origin.x) mask |= GCTileStipXOrigin, values[k++].val = CARD32(origin.x);
    if (gc->tileStippleOrigin.y != origin.y) mask |= GCTileStipYOrigin, values[k++].val = CARD32(origin.y);
    if (!scratch && gc->subwindowMode != 1) mask |= GCSubwindowMode, values[k++].val = 1;
    if (gc->clipKind != 0) mask |= GCClipMask, values[k++].ptr = nullptr;
    if (mask) ChangeGCValues(gc, mask, values, TRUE);
    // The GC is out of date if it was last validated for another drawable state or has been
    // changed since.
    if ((gc->serial & ~GCSerialChanged) != target->drawable.serial || (gc->serial & GCSerialChanged))
        ValidateGCForDrawable(&target->drawable, gc);
    const Box16Rec *b = REGION_RECTS(region);
    for (int i = 0; i < n; i++)
        rects[size_t(i)] = RectangleRec{int16_t(b[i].x1 - target->drawable.x),
                                        int16_t(b[i].y1 - target->drawable.y),
                                        uint16_t(b[i].x2 - b[i].x1), uint16_t(b[i].y2 - b[i].y1)};
    if (n > 0) gc->ops->PolyFillRect(&target->drawable, gc, n, rects.data());
    if (scratch) {
        if (what == 1) {
            // The full-screen clip is released before the saved one is copied back; in the other
            // order the window's real clip list would be freed. The new serial then keeps a GC
            // from relying on the temporary state.
            window->drawable.screen->RegionUninitProc(&window->clipList);
            window->clipList = savedClip;
            window->origin = savedOrigin;
            window->drawable.x = savedX;
            window->drawable.y = savedY;
            window->drawable.serial = NewSerialNumber();
        }
        ReturnScratchGC(gc);
    }
}

WindowPtr hvCreateFakeWindow(ScreenPtr screen, WindowPtr sibling, int x, int y, int width,
                             int height, Bool map, int stackMode) {
    // The old value is put back on both ways out, so a call made while the flag is already set
    // does not clear it.
    const int saved = hvFakeWindowFlag;
    hvFakeWindowFlag = 1;
    WindowPtr root = WindowTable[screen->screenIndex];
    XID saveUnder = 0; // False
    int error = 0;
    const XID id = FakeClientID(0);
    WindowPtr window = CreateWindow(id, root, x, y, unsigned(width), unsigned(height), 0,
                                    InputOutputClass, 0x400 /* CWSaveUnder */, &saveUnder,
                                    root->drawable.depth, clientTable[0], WindowVisual(root),
                                    &error);
    if (!window || !AddResource(id, RT_WINDOW, window)) {
        // AddResource frees what it could not enter.
        hvFakeWindowFlag = saved;
        return nullptr;
    }
    // Set before the window is configured or mapped, since the root selects substructure
    // redirection and would otherwise have those requests redirected.
    window->overrideRedirect = 1;
    if (sibling) {
        // The values follow the mask order: sibling first, then stack mode.
        XID values[2] = {sibling->drawable.id, XID(stackMode)};
        ConfigureWindow(window, 0x60, values, clientTable[0]);
    }
    if (map) MapWindow(window, clientTable[0]);
    hvFakeWindowFlag = saved;
    if (traceEnabled)
        ErrorF("hvCreateFakeWindow pSibling %p x %d y %d returns pWin %p\n",
               static_cast<void *>(sibling), x, y, static_cast<void *>(window));
    return window;
}

void hvDestroyFakeWindow(WindowPtr window) {
    // Freed through its resource id, which destroys the window and removes the entry together.
    FreeResourceById(window->drawable.id, 0);
}

void hvHighlightWindow(HWND client, Bool suppressFocus) {
    // Activating a frame can send messages that lead back here; the nested call returns at once.
    if (hvHighlighting) return;
    if (traceEnabled)
        ErrorF("hvHighlightWindow %s\n", suppressFocus ? "supress WM_SETFOCUS" : "allow WM_SETFOCUS");
    HWND frame = hvFrameOf(client);
    // The frame is placed behind the window already above it, so it is activated without moving in
    // the stack. A frame that is already topmost has nothing above it and uses HWND_TOP.
    HWND behind = WinQueryWindow(HWND_DESKTOP, QW_TOP) == frame ? HWND_TOP
                                                                : WinQueryWindow(frame, QW_PREV);
    hvHighlighting = 1;
    if (!hvWinSetWindowPos(frame, behind, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER)) {
        hvHighlighting = 0;
        hvReportRoutineError("hvHighlightWindow", "WinSetWindowPos");
    }
    hvHighlighting = 0;
}
