// Cached presentation spaces: one per client window, shared by the X windows inside it, and
// a pool of 16 memory spaces that the pixmaps take turns at.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xio.h"

// Finds or makes the presentation space a drawable draws through, ties it to a GC with the right
// clip and colours, and takes it back. hvConnectGC and hvGetUnclippedPS look for an existing space
// with FindPS, claim it with TakeOver, and otherwise build one through hvGetPSForDrawable. A
// window's space hangs on its client window's words, while a pixmap's comes from the pool and may
// be stolen for another pixmap later. The GC and the space point at one another, so both ends must
// be cleared together. Callers needing several pixmap spaces at once bracket the work with
// hvBeginDrawOp and hvEndDrawOp.
PSRec poolPS[hvPoolSize];
int hvPoolInUse;
// The stamp last given out. It counts down, so a smaller stamp means a more recent use: the first
// space stamped gets 0x7FFFFFFE, the next 0x7FFFFFFD.
int32_t hvPoolClock = 0x7FFFFFFF;

namespace {

// Head of the list of unowned pool spaces, linked through next.
PSRec *poolFree;
bool poolMade;
// The operation begun by hvBeginDrawOp (0 when none is open); its spaces are not stolen.
uint32_t openOp;
// Source of the serials put in openOp; 0 is skipped because it means no operation.
uint32_t opCounter;
int opDepth;

constexpr ULONG kPSOptions = PU_PELS | GPIT_MICRO | GPIA_ASSOC;

// Tells pool spaces, which are recycled, from window spaces, which come from xalloc and must be
// destroyed.
bool IsPoolPS(const PSRec *ps) {
    return ps >= poolPS && ps < poolPS + hvPoolSize;
}

[[noreturn]] void FatalNoPS() {
    if (osUpcalls.RemoveExceptionHandler) osUpcalls.RemoveExceptionHandler();
    exit(100);
}

// Stamps count down; before they would reach the unstamped value they are renumbered, most
// recently used last, so their order survives.
void RenumberPool() {
    // Unowned and unstamped spaces are left out, so their -1 stays as it is.
    PSRec *order[hvPoolSize];
    int n = 0;
    for (PSRec &ps : poolPS)
        if (ps.pOwner && ps.lruClock >= 0) order[n++] = &ps;
    std::stable_sort(order, order + n,
                     [](const PSRec *a, const PSRec *b) { return a->lruClock > b->lruClock; });
    for (int i = 0; i < n; i++) order[i]->lruClock = 0x7FFFFFFF - i;
    // Leaves the clock equal to the newest stamp, so Protected still recognises the latest space.
    // With three spaces the stamps become 0x7FFFFFFF, 0x7FFFFFFE and 0x7FFFFFFD, and the clock is
    // 0x7FFFFFFD too.
    hvPoolClock = 0x7FFFFFFF - n + 1;
}

void Stamp(PSRec *ps) {
    // Window spaces are not stolen, so they need no stamp.
    if (!IsPoolPS(ps)) return;
    // At 1 the next stamp would be 0, so the pool is renumbered first and stamps stay positive.
    if (hvPoolClock <= 1) RenumberPool();
    ps->lruClock = --hvPoolClock;
    // Outside an operation this stores 0, which Protected does not match.
    ps->opSerial = openOp;
}

bool Protected(const PSRec &ps) {
    // Holds even without an open operation, so that getting a second space does not take away the
    // one just handed out.
    if (ps.lruClock >= 0 && ps.lruClock == hvPoolClock) return true; // the latest space taken
    return openOp && ps.opSerial == openOp;
}

void InitPool() {
    for (PSRec &ps : poolPS) {
        // The system handles survive the reset; everything else in the record starts afresh.
        HPS hps = ps.hps;
        HDC hdc = ps.hdc;
        ps = PSRec{};
        ps.hps = hps;
        ps.hdc = hdc;
        ps.lruClock = -1;
    }
    poolFree = nullptr;
    // Pushing from the last index down puts poolPS[0] at the head, so it is handed out first.
    for (int i = hvPoolSize - 1; i >= 0; i--) {
        poolPS[i].next = poolFree;
        poolFree = &poolPS[i];
    }
    poolMade = true;
}

// Puts one owned space back on the free list, choosing in three passes: unprotected and of the
// wanted depth, then unprotected of any depth, then anything owned. A space of the same depth is
// preferred because its colorClock may already fit, as -1 does for depth 1. The last pass may take
// a space the current operation still uses, but without it the allocation would fail.
void StealPoolPS(int depth) {
    PSRec *best = nullptr;
    for (int pass = 0; pass < 3 && !best; pass++)
        for (PSRec &ps : poolPS) {
            if (!ps.pOwner) continue;
            if (pass < 2 && Protected(ps)) continue;
            if (pass == 0 && ps.pOwner->depth != depth) continue;
            // The greatest stamp is the oldest use. An unstamped space, at -1, loses to any
            // stamped one.
            if (!best || ps.lruClock > best->lruClock) best = &ps;
        }
    if (best) hvFreeDrawablePS(best->pOwner);
}

// Hands out an unowned space, stealing one if the list is empty, or null if that frees none. hps,
// hdc and colorClock are left from the previous use, and MakePixmapPS relies on them to see what
// is already set up.
PSRec *AllocPoolPS(int depth) {
    if (!poolMade) InitPool();
    if (!poolFree) StealPoolPS(depth);
    PSRec *ps = poolFree;
    if (!ps) return nullptr;
    poolFree = ps->next;
    ps->next = nullptr;
    ps->pGC = nullptr;
    ps->pDrawable = ps->pOwner = nullptr;
    ps->pClip = ps->regionRing = nullptr;
    ps->lruClock = -1;
    ps->stateDirty = 0;
    hvPoolInUse++;
    return ps;
}

void LoadColors(DrawablePtr drawable, PSRec *ps) {
    // Depth 1 keeps the black and white table set in MakePixmapPS, so a change of the installed
    // colours does not concern it.
    if (drawable->depth <= 1) return;
    if (hvUsingPaletteManager)
        ValidatePSpalette(drawable, ps);
    else if (hvUsingRealizableColorTables)
        ValidatePSlct(drawable, ps);
}

// Clears both ends of the link between space and GC. If one end stayed, hvConnectGC could follow a
// pointer to a space that now serves another drawable.
void UnloadGC(PSRec *ps) {
    if (!ps->pGC) return;
    hvGCPriv *priv = hvGCPrivPtr(ps->pGC);
    priv->pConnectedPS = nullptr;
    priv->pConnectedDrawable = nullptr;
    ps->pGC = nullptr;
}

HWND ClientWindowOf(DrawablePtr drawable) {
    if (drawable->type != DRAWABLE_WINDOW) return 0;
    return hvWindowInfoPtr(reinterpret_cast<WindowPtr>(drawable))->hwnd;
}

PSRec *WindowSpacePSRec(DrawablePtr drawable) {
    HWND hwnd = ClientWindowOf(drawable);
    return hwnd ? static_cast<PSRec *>(WinQueryWindowPtr(hwnd, hvWordPSRec)) : nullptr;
}

// The drawable's own space or, for a window, its client window's; null when it has none or
// its client window is gone (*gone is then set).
PSRec *FindPS(DrawablePtr drawable, bool *gone) {
    *gone = false;
    // A window whose client window has been destroyed must not use its old space, so this test
    // comes before pPS is looked at.
    hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    HWND hwnd = ClientWindowOf(drawable);
    if (hwnd && !WinIsWindow(hvAnchorBlock, hwnd)) {
        *gone = true;
        return nullptr;
    }
    if (info->pPS) return info->pPS;
    return WindowSpacePSRec(drawable);
}

// Makes the found space the drawable's, released of its clip and GC, or makes a new one;
// null when none can be had.
PSRec *TakeOver(DrawablePtr drawable, PSRec *ps) {
    if (!ps) return hvGetPSForDrawable(drawable);
    hvReleasePS(ps);
    // The space may have been serving another X window in the same client window. That window
    // loses its pointer here and finds the space again through the client window when it next
    // draws.
    if (ps->pDrawable && ps->pDrawable != drawable && ps->pDrawable->type == DRAWABLE_WINDOW)
        hvWindowInfoPtr(reinterpret_cast<WindowPtr>(ps->pDrawable))->pPS = nullptr;
    hvDrawableInfoPtr(drawable)->pPS = ps;
    ps->pDrawable = drawable;
    return ps;
}

// Makes the space for a whole client window, on behalf of the first X window in it that draws.
// Returns null if there is no device context or client window yet, or no memory; a failure of
// GpiCreatePS ends the server.
PSRec *MakeWindowPS(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (!info->hdc) return nullptr;
    if (!info->hwnd) {
        info->hdc = 0;
        return nullptr;
    }
    PSRec *ps = static_cast<PSRec *>(xalloc(sizeof(PSRec)));
    if (!ps) {
        ErrorF("hvGetPSForDrawable ERROR! could not xalloc(PSRec)\n");
        return nullptr;
    }
    *ps = PSRec{};
    ps->lruClock = -1;
    SIZEL size{0, 0};
    ps->hps = GpiCreatePS(hvAnchorBlock, info->hdc, &size, kPSOptions);
    if (!ps->hps) {
        hvReportRoutineError("hvGetPSForDrawable", "GpiCreatePS window");
        FatalNoPS();
    }
    HRGN spare = GpiCreateRegion(ps->hps, 0, nullptr);
    if (!spare) hvReportRoutineError("hvGetPSForDrawable", "GpiCreateRegion");
    ps->hdc = info->hdc;
    ps->pDrawable = &window->drawable;
    // The owner is the X window recorded in the client window's words, which may differ from the
    // window drawing now. pDrawable changes with each TakeOver, while pOwner stays.
    ps->pOwner = static_cast<DrawablePtr>(WinQueryWindowPtr(info->hwnd, hvWordXWindow));
    info->pPS = ps;
    WinSetWindowULong(info->hwnd, hvWordHPS, ps->hps);
    WinSetWindowULong(info->hwnd, hvWordHRGN, spare);
    // This word is how the other X windows in the client window find the space.
    WinSetWindowPtr(info->hwnd, hvWordPSRec, ps);
    if (hvUsingPaletteManager) {
        InitializeWindowPSpalette(window, ps, info);
    } else if (hvUsingRealizableColorTables && !hvUsingSVGA) {
        if (!GpiCreateLogColorTable(ps->hps, LCOL_REALIZABLE | LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                    hvColorCount, hvInstalledColorTable))
            hvReportRoutineError("hvGetPSForDrawable", "GpiCreateLogColorTable.1");
        if (hvDisplayRealizesTables() && !GpiRealizeColorTable(ps->hps))
            hvReportRoutineError("hvGetPSForDrawable", "GpiRealizeColorTable.1");
        // Records which state of the colour table this space was loaded with.
        ps->colorClock = hvColorTableClock;
    } else if (!GpiCreateLogColorTable(ps->hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, hvColorCount,
                                       hvRealColors)) {
        hvReportRoutineError("hvGetPSForDrawable", "GpiCreateLogColorTable.2");
    }
    return ps;
}

// Takes a pool space for the pixmap, creates its memory device context and presentation space on
// first use, loads colours for the depth and selects the bitmap. Returns null when the pool yields
// nothing.
PSRec *MakePixmapPS(PixmapPtr pixmap) {
    hvPixmapInfo *info = hvPixmapInfoPtr(pixmap);
    PSRec *ps = AllocPoolPS(pixmap->drawable.depth);
    if (!ps) return nullptr;
    if (ps->hps) {
        // A reused space still carries the attributes and palette of its last pixmap.
        if (!GpiResetPS(ps->hps, GRES_ATTRS)) hvReportRoutineError("hvGetPSForDrawable", "GpiResetPS");
        if (hvUsingPaletteManager && GpiSelectPalette(ps->hps, 0) == PAL_ERROR)
            hvReportRoutineError("hvGetPSForDrawable", "GpiSelectPalette");
    } else {
        ps->hdc = DevOpenDC(hvAnchorBlock, OD_MEMORY, "*", 0, nullptr, 0);
        if (!ps->hdc) hvReportRoutineError("hvGetPSForDrawable", "DevOpenDC");
        SIZEL size{0, 0};
        ps->hps = GpiCreatePS(hvAnchorBlock, ps->hdc, &size, kPSOptions);
        if (!ps->hps) {
            hvReportRoutineError("hvGetPSForDrawable", "GpiCreatePS bitmap");
            FatalNoPS();
        }
        // 0 means no colour table has been loaded yet.
        ps->colorClock = 0;
        if (traceEnabled)
            ErrorF("hvGetPSForDrawable poolPS initializing pPS %p hdc %p hps %p\n",
                   static_cast<void *>(ps), reinterpret_cast<void *>(uintptr_t(ps->hdc)),
                   reinterpret_cast<void *>(uintptr_t(ps->hps)));
    }
    ps->pDrawable = ps->pOwner = &pixmap->drawable;
    info->pPS = ps;
    if (pixmap->drawable.depth == 1) {
        // -1 marks a space that already has the two-entry table. A space coming from an 8-bit
        // pixmap with colorClock 7 gets the table and is set to -1; if its next pixmap is of depth
        // 1 too, this block is skipped.
        if (ps->colorClock != -1) {
            if (ps->colorClock != 0 && hvUsingPaletteManager) {
                if (traceEnabled)
                    ErrorF("hvGetPSForDrawable 1bpp deleting palette -> pPS %p hps %p oldHPAL %p "
                           "oldClk %d currClk %d\n",
                           static_cast<void *>(ps), reinterpret_cast<void *>(uintptr_t(ps->hps)),
                           reinterpret_cast<void *>(uintptr_t(GpiQueryPalette(ps->hps))),
                           ps->colorClock, hvColorTableClock);
                if (GpiSelectPalette(ps->hps, 0) == PAL_ERROR)
                    hvReportRoutineError("hvGetPSForDrawable", "GpiSelectPalette");
            }
            // Pixel 0 is black and pixel 1 white.
            LONG mono[2] = {0x000000, 0xFFFFFF};
            if (!GpiCreateLogColorTable(ps->hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, 2, mono))
                hvReportRoutineError("hvGetPSForDrawable", "GpiCreateLogColorTable.3");
            if (traceEnabled)
                ErrorF("hvGetPSForDrawable create 1bpp color table -> pPS %p hps %p oldClk %d "
                       "currClk -1\n",
                       static_cast<void *>(ps), reinterpret_cast<void *>(uintptr_t(ps->hps)),
                       ps->colorClock);
            ps->colorClock = -1;
        }
    } else {
        bool load = true;
        if (hvUsingPaletteManager) {
            InitializePixmapPSpalette(pixmap, ps, info);
            // Palettes are set up by the call above, so the colour clock is not touched here.
            load = false;
        } else if (hvUsingRealizableColorTables && !hvUsingSVGA) {
            if (ps->colorClock != hvColorTableClock &&
                !GpiCreateLogColorTable(ps->hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0, hvColorCount,
                                        hvInstalledColorTable))
                hvReportRoutineError("hvGetPSForDrawable", "GpiCreateLogColorTable.4");
        } else if (!GpiCreateLogColorTable(ps->hps, LCOL_PURECOLOR, LCOLF_CONSECRGB, 0,
                                           hvColorCount, hvRealColors)) {
            hvReportRoutineError("hvGetPSForDrawable", "GpiCreateLogColorTable.5");
        }
        if (load) {
            if (traceEnabled)
                ErrorF("hvGetPSForDrawable creating 8bpp color table -> pPS %p hps %p oldClk %d "
                       "currClk %d\n",
                       static_cast<void *>(ps), reinterpret_cast<void *>(uintptr_t(ps->hps)),
                       ps->colorClock, hvColorTableClock);
            ps->colorClock = hvColorTableClock;
        }
    }
    // The bitmap goes in last, once the space is ready. A bitmap can be selected into one device
    // context at a time, which is why hvFreeDrawablePS takes it out again.
    if (GpiSetBitmap(ps->hps, info->hbm) == HBM_ERROR)
        hvReportRoutineError("hvGetPSForDrawable", "GpiSetBitmap");
    return ps;
}

// The last steps of a connect: the GC's clip (0 when nothing may be drawn), the pool stamp
// and the colours.
HPS ClipAndStamp(DrawablePtr drawable, PSRec *ps, GCPtr gc) {
    // On 0 the GC stays connected, so the next hvConnectGC with the same pair can still take the
    // short path.
    if (!hvCheckClip(drawable, ps, gc)) return 0;
    Stamp(ps);
    LoadColors(drawable, ps);
    return ps->hps;
}

} // namespace

// Operations nest: the outermost begin opens a serial and the matching end closes it. Pool spaces
// stamped in between share that serial and are spared by the first two passes of StealPoolPS.
void hvBeginDrawOp() {
    if (opDepth++ == 0) {
        if (++opCounter == 0) opCounter = 1;
        openOp = opCounter;
    }
}

void hvEndDrawOp() {
    // An end without a begin is ignored, so the depth does not go below 0.
    if (opDepth > 0 && --opDepth == 0) openOp = 0;
}

void hvReleasePS(PSRec *ps) {
    if (ps->pClip) hvUnclip(ps->pClip);
    UnloadGC(ps);
}

// Makes a new space without looking for an existing one, so the caller must have found none.
// Otherwise the old space would lose its pointer.
PSRec *hvGetPSForDrawable(DrawablePtr drawable) {
    if (drawable->type == DRAWABLE_WINDOW)
        return MakeWindowPS(reinterpret_cast<WindowPtr>(drawable));
    if (drawable->type == DRAWABLE_PIXMAP)
        return MakePixmapPS(reinterpret_cast<PixmapPtr>(drawable));
    return nullptr;
}

// Readies the drawable's space for drawing with this GC and returns its handle, or 0 when nothing
// may be drawn. The handle holds until the space is taken over or stolen, so callers connect again
// for further drawing.
HPS hvConnectGC(DrawablePtr drawable, GCPtr gc) {
    if (drawable->type == UNDRAWABLE_WINDOW) {
        ErrorF("hvConnectGC for UNDRAWABLE_WINDOW %p\n", static_cast<void *>(drawable));
        return 0;
    }
    hvGCPriv *priv = hvGCPrivPtr(gc);
    bool gone;
    PSRec *ps = FindPS(drawable, &gone);
    if (gone) return 0;
    // Short path: drawable, GC and space all still agree, so the GC state is reloaded only if
    // hvMarkPSDirty or another user flagged it.
    if (ps && hvDrawableInfoPtr(drawable)->pPS == ps && priv->pConnectedPS == ps &&
        priv->pConnectedDrawable == drawable && ps->pGC == gc) {
        if (ps->stateDirty) {
            hvSetGCStateInPS(gc, ps, 0x0D);
            ps->stateDirty = 0;
        }
        return ClipAndStamp(drawable, ps, gc);
    }
    // A GC is connected to one space at a time, so it leaves its old one, clip included, before
    // taking the new.
    if (priv->pConnectedPS) hvReleasePS(priv->pConnectedPS);
    ps = TakeOver(drawable, ps);
    if (!ps) return 0;
    priv->pConnectedPS = ps;
    priv->pConnectedDrawable = drawable;
    ps->pGC = gc;
    hvSetGCStateInPS(gc, ps, 0x0D);
    ps->stateDirty = 0;
    return ClipAndStamp(drawable, ps, gc);
}

// For drawing without a GC. TakeOver removes the clip and any GC, so the next hvConnectGC goes the
// long way and loads its state anew.
HPS hvGetUnclippedPS(DrawablePtr drawable) {
    if (drawable->type == UNDRAWABLE_WINDOW) {
        ErrorF("hvGetUnclippedPS for UNDRAWABLE_WINDOW %p\n", static_cast<void *>(drawable));
        return 0;
    }
    bool gone;
    PSRec *ps = FindPS(drawable, &gone);
    if (gone) return 0;
    ps = TakeOver(drawable, ps);
    if (!ps) return 0;
    Stamp(ps);
    LoadColors(drawable, ps);
    return ps->hps;
}

// Gives up the drawable's space: a pixmap's returns to the pool with its handles, a window's is
// destroyed. For a window this is the space of the whole client window, whichever X window inside
// it is passed.
void hvFreeDrawablePS(DrawablePtr drawable) {
    if (drawable->type == UNDRAWABLE_WINDOW) return;
    PSRec *ps = drawable->type == DRAWABLE_PIXMAP ? hvDrawableInfoPtr(drawable)->pPS
                                                  : WindowSpacePSRec(drawable);
    if (!ps) return;
    UnloadGC(ps);
    if (ps->pClip) hvFreeRegionHrgn(ps->pClip);
    // Region handles belong to the space they were made on, so they go before it is destroyed or
    // reused. Each turn must take the head off the ring, or the loop would not end.
    while (RegionPtr r = ps->regionRing) {
        hvFreeRegionFromPS(r, ps);
        if (ps->regionRing == r) { // not on this space after all: drop it from the ring
            ps->regionRing = r->HVnext != r ? r->HVnext : nullptr;
            if (r->HVnext) r->HVnext->HVprev = r->HVprev, r->HVprev->HVnext = r->HVnext;
            r->HVnext = r->HVprev = nullptr;
        }
    }
    if (IsPoolPS(ps)) {
        if (GpiSetBitmap(ps->hps, 0) == HBM_ERROR)
            hvReportRoutineError("hvPixmapDisconnectAndFreePS", "GpiSetBitmap");
        hvDrawableInfoPtr(drawable)->pPS = nullptr;
        ps->next = poolFree;
        poolFree = ps;
        ps->pGC = nullptr;
        ps->pDrawable = ps->pOwner = nullptr;
        ps->lruClock = -1;
        hvPoolInUse--;
        return;
    }
    // The window drawing at the moment may not be the owner, so both lose their pointers.
    if (ps->pDrawable && ps->pDrawable->type == DRAWABLE_WINDOW)
        hvWindowInfoPtr(reinterpret_cast<WindowPtr>(ps->pDrawable))->pPS = nullptr;
    HWND hwnd = ClientWindowOf(drawable);
    if (ps->pOwner) {
        hvWindowInfoPtr(reinterpret_cast<WindowPtr>(ps->pOwner))->pPS = nullptr;
        HRGN spare = HRGN(WinQueryWindowULong(hwnd, hvWordHRGN));
        // The region has to be destroyed while its space still exists.
        if (spare) GpiDestroyRegion(ps->hps, spare);
        WinSetWindowULong(hwnd, hvWordHPS, 0);
        WinSetWindowULong(hwnd, hvWordHRGN, 0);
        WinSetWindowPtr(hwnd, hvWordPSRec, nullptr);
    } else {
        ErrorF("hvWindowDisconnectAndFreePS pPS %p had no owner!\n", static_cast<void *>(ps));
    }
    if (!GpiDestroyPS(ps->hps)) hvReportRoutineError("hvWindowDisconnectAndFreePS", "GpiDestroyPS");
    xrelease(ps);
}

// Parts the drawable from its space without freeing it. A window leaves the space to the others in
// its client window, hence the null pDrawable that TakeOver allows for; a pixmap keeps its pool
// space.
void hvDetachDrawablePS(DrawablePtr drawable) {
    if (drawable->type == UNDRAWABLE_WINDOW) return;
    hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    PSRec *ps = info->pPS;
    if (!ps) return;
    UnloadGC(ps);
    if (drawable->type == DRAWABLE_WINDOW) {
        info->pPS = nullptr;
        ps->pDrawable = nullptr;
    }
}

void hvDisconnectGC(GCPtr gc) {
    hvGCPriv *priv = hvGCPrivPtr(gc);
    // The space is touched only if it still holds this GC, since another may have taken its place.
    // The clip stays until the next TakeOver.
    if (priv->pConnectedPS && priv->pConnectedPS->pGC == gc) priv->pConnectedPS->pGC = nullptr;
    priv->pConnectedPS = nullptr;
    priv->pConnectedDrawable = nullptr;
}

void hvMarkPSDirty(DrawablePtr drawable) {
    if (drawable->type == UNDRAWABLE_WINDOW) return;
    // A window that has lost its pPS needs no mark: its next hvConnectGC takes the long path,
    // which loads the state anyway.
    if (PSRec *ps = hvDrawableInfoPtr(drawable)->pPS) ps->stateDirty = 1;
}
