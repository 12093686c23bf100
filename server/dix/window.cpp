// Window records: serial numbers, private areas, the roots, creation of children, the
// optional part and destruction of whole subtrees.

#include <cstring>

#include "client.h"
#include "cursor.h"
#include "ddxhooks.h"
#include "events.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Builds, links and tears down window records, from a screen's root down to whole subtrees. A
// child record starts zeroed, gets its defaults, is linked under its parent and only then goes to
// the screen's hooks; destruction takes children down before their parents. Part of the state sits
// in an optional record, and a window without one reads its visual and colormap from the nearest
// ancestor that has one, so a root must keep its own. A root is set up in two steps:
// CreateRootWindow attaches the optional record that FinishRootWindow then writes to.
CARD32 nextSerialNumber = 0;
CARD32 pixelMask = 0xFF;
int windowPrivateCount = 0;
SaverScreenRec saverScreens[MAXSCREENS];
// Tested against 0, and 0 is the value that makes ScreenSaverChild look for a saver window. The
// starting value 1, which CreateRootWindow also restores, turns that lookup off for all screens at
// once.
int screenSaverOn = 1;

// Counts up before returning, so the first number is 1, and after SerialNumberLimit it starts
// again at 1. Zero is thus never handed out, but numbers do repeat after a wrap.
CARD32 NewSerialNumber() {
    if (++nextSerialNumber > SerialNumberLimit) nextSerialNumber = 1;
    return nextSerialNumber;
}

void ResetWindowPrivateCount() {
    windowPrivateCount = 0;
}

// Indices run 0, 1, 2 and so on until ResetWindowPrivateCount starts them over; an index from
// before a reset may then be given out a second time.
int NewWindowPrivateIndex() {
    return windowPrivateCount++;
}

int BitsPerPixelOfDepth(int depth) {
    for (int i = 0; i < screenInfo.numPixmapFormats && i < MAXFORMATS; i++)
        if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
    // With no matching pixmap format the depth is rounded up to a usual pixel size: 4 gives 8, 15
    // gives 16, 24 gives 32.
    return depth == 1 ? 1 : depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
}

// Rounds up to a multiple of the pointer size, which must be a power of two for the mask to work.
// With 8-byte pointers 5 becomes (5 + 7) & ~7 = 8, while 0 and 8 stay as they are.
static size_t RoundToPointer(size_t n) {
    return (n + sizeof(pointer) - 1) & ~(sizeof(pointer) - 1);
}

// One allocation: the record, the private pointers, then the areas in index order.
WindowPtr NewWindowRecord(ScreenPtr screen) {
    int count = screen->windowPrivateSizeCount > 0 ? screen->windowPrivateSizeCount : 0;
    size_t need = sizeof(WindowRec) + count * sizeof(pointer);
    // This sum has to use the same rounding as the loop that hands out the areas below, or the
    // last areas would run past the allocation.
    for (int i = 0; i < count; i++) need += RoundToPointer(screen->windowPrivateSizes[i]);
    // The screen's own figure can only enlarge the block; a smaller one is ignored.
    if (screen->windowAllocSize > need) need = screen->windowAllocSize;
    auto *window = static_cast<WindowPtr>(xalloc(need));
    if (!window) return nullptr;
    memset(window, 0, need);
    // The pointer array starts right behind the record and the areas right behind the array, so
    // one xrelease of the window frees them all. Private areas must not be freed on their own.
    window->devPriv = reinterpret_cast<pointer *>(window + 1);
    auto *area = reinterpret_cast<char *>(window->devPriv + count);
    for (int i = 0; i < count; i++) {
        unsigned size = screen->windowPrivateSizes[i];
        // An area of size 0 gets a null pointer, since its address would otherwise be that of the
        // next area or the end of the block.
        window->devPriv[i] = size ? area : nullptr;
        area += RoundToPointer(size);
    }
    return window;
}

// Overwrites the links and windOpt without freeing anything, so it belongs on a fresh record,
// before an optional part is attached or the window is linked. It leaves parent and drawable
// alone; the creators set those themselves.
void SetWindowDefaults(WindowPtr w) {
    w->prevSib = w->nextSib = w->firstChild = w->lastChild = nullptr;
    w->valdata = nullptr;
    w->windOpt = nullptr;
    w->cursorIsNone = 1;
    w->backingStore = 0;
    w->saveUnder = 0;
    w->DIXsaveUnder = 0;
    w->backingData = nullptr;
    w->mapped = w->realized = w->viewable = 0;
    w->overrideRedirect = 0;
    w->visibility = VisibilityNotViewable;
    w->bitGravity = ForgetGravity;
    w->winGravity = NorthWestGravity;
    w->eventMask = 0;
    w->deliverblEvt = 0;
    w->dontPropagate = 0;
}

// Gives a result only for a root, while screenSaverOn is 0 and the screen has a saver window
// recorded. It then returns the root's first child, relying on the saver being kept on top.
WindowPtr ScreenSaverChild(WindowPtr window) {
    if (window->parent || screenSaverOn != 0) return nullptr;
    int index = window->drawable.screen->screenIndex;
    if (index < 0 || index >= MAXSCREENS || !saverScreens[index].saverWindow) return nullptr;
    return window->firstChild;
}

// Puts w first in the sibling list, or second when a saver window holds the top. With children S,
// A the list becomes S, w, A if S is the saver, otherwise w, S, A. The parent's firstChild and
// lastChild are corrected when w ends up at either end.
void LinkAsTopChild(WindowPtr w, WindowPtr parent) {
    w->parent = parent;
    WindowPtr saver = ScreenSaverChild(parent);
    WindowPtr above = saver;
    WindowPtr below = above ? above->nextSib : parent->firstChild;
    w->prevSib = above;
    w->nextSib = below;
    if (above)
        above->nextSib = w;
    else
        parent->firstChild = w;
    if (below)
        below->prevSib = w;
    else
        parent->lastChild = w;
}

// Closes the gap in the sibling list and does nothing for a root. w->parent stays set, so callers
// can still tell a former child from a root afterwards.
void UnlinkWindow(WindowPtr w) {
    WindowPtr parent = w->parent;
    if (!parent) return;
    if (w->prevSib)
        w->prevSib->nextSib = w->nextSib;
    else
        parent->firstChild = w->nextSib;
    if (w->nextSib)
        w->nextSib->prevSib = w->prevSib;
    else
        parent->lastChild = w->prevSib;
    w->prevSib = w->nextSib = nullptr;
}

// Visits parents before children without recursion, so a deep tree costs no stack. func steers the
// walk: WT_STOPWALKING ends it, WT_WALKCHILDREN goes down, and another result skips that window's
// children. The links of w are read after func returns, so func must not free the window it is
// given.
int WalkWindowTree(WindowPtr window, VisitWindowProcPtr func, pointer data) {
    if (!window) return WT_NOMATCH;
    WindowPtr top = window;
    WindowPtr w = window;
    for (;;) {
        int result = func(w, data);
        if (result == WT_STOPWALKING) return WT_STOPWALKING;
        if (result == WT_WALKCHILDREN && w->firstChild) {
            w = w->firstChild;
            continue;
        }
        while (w != top && !w->nextSib) w = w->parent;
        // Climbing back to the starting window ends the walk before its own siblings are looked
        // at.
        if (w == top) return WT_NOMATCH;
        w = w->nextSib;
    }
}

int WalkScreenWindows(ScreenPtr screen, VisitWindowProcPtr func, pointer data) {
    if (!WindowTable) return WT_NOMATCH;
    return WalkWindowTree(WindowTable[screen->screenIndex], func, data);
}

// ---------------------------------------------------------------------------------------------
// The optional part.

WindowPtr FindAncestorWithOptional(WindowPtr window) {
    // The search starts at the parent, so an optional part of the window itself is not considered.
    // The result is null for a root.
    WindowPtr w = window->parent;
    while (w && !w->windOpt) w = w->parent;
    return w;
}

static WindowOptionalRec *InheritedOptional(WindowPtr w) {
    if (w->windOpt) return w->windOpt;
    WindowPtr a = FindAncestorWithOptional(w);
    return a ? a->windOpt : nullptr;
}

CARD32 WindowVisual(WindowPtr w) {
    WindowOptionalRec *o = InheritedOptional(w);
    return o ? o->visual : 0;
}

XID WindowColormap(WindowPtr w) {
    WindowOptionalRec *o = InheritedOptional(w);
    return o ? o->colormap : 0;
}

// A window's own optional part decides even when its cursor is null. Without one, cursorIsNone
// separates "no cursor" from "use the ancestor's cursor", which is why it is tested before the
// inherited record.
CursorPtr WindowCursor(WindowPtr w) {
    if (w->windOpt) return w->windOpt->cursor;
    if (w->cursorIsNone) return nullptr;
    WindowOptionalRec *o = InheritedOptional(w);
    return o ? o->cursor : nullptr;
}

// Fills the new record with what the window inherited so far, so adding it does not change what
// WindowVisual, WindowColormap and WindowCursor answer. On failure the window is unchanged.
Bool AddWindowOptional(WindowPtr w) {
    if (w->windOpt) return TRUE;
    auto *o = static_cast<WindowOptionalRec *>(xalloc(sizeof(WindowOptionalRec)));
    if (!o) return FALSE;
    memset(o, 0, sizeof *o);
    o->noPropagateMask = DontPropagateSlots[w->dontPropagate].mask;
    o->backingPlanes = ~0u;
    o->backingPixel = 0;
    WindowOptionalRec *from = InheritedOptional(w);
    if (from) {
        o->visual = from->visual;
        o->colormap = from->colormap;
        if (!w->cursorIsNone && from->cursor) {
            o->cursor = from->cursor;
            // The record holds its own reference to the cursor, which DisposeOptional gives back
            // through FreeCursor.
            o->cursor->refcnt++;
        }
    }
    // Attached last: while windOpt is null, InheritedOptional above looks at the ancestors instead
    // of finding this half-filled record.
    w->windOpt = o;
    return TRUE;
}

// Frees the record and its cursor reference only; regions, properties and client lists must be
// gone already. cursorIsNone is set from the record so that WindowCursor can still tell an
// inherited cursor from none.
static void DisposeOptional(WindowPtr w) {
    WindowOptionalRec *o = w->windOpt;
    if (!o) return;
    if (o->cursor) {
        FreeCursor(o->cursor, 0);
        w->cursorIsNone = 0;
    } else {
        w->cursorIsNone = 1;
    }
    xrelease(o);
    w->windOpt = nullptr;
}

// Gives the record up only if nothing in it differs from the defaults or from what the window
// would inherit without it. Roots return early because they end the ancestor search; that is also
// why the ancestor found below is used without a null test.
void DropUnneededOptional(WindowPtr w) {
    WindowOptionalRec *o = w->windOpt;
    if (!o || !w->parent) return;
    if (o->noPropagateMask != DontPropagateSlots[w->dontPropagate].mask) return;
    if (o->otherMasks || o->otherClientList || o->passiveGrabList || o->propertyList) return;
    if (o->backingPlanes != ~0u || o->backingPixel != 0) return;
    if (o->boundingRegion || o->clipRegion) return;
    WindowPtr a = FindAncestorWithOptional(w);
    WindowOptionalRec *p = a->windOpt;
    if (o->visual != p->visual) return;
    // An equal cursor is not enough when the parent has cursorIsNone set; the window then keeps
    // its own record. A null cursor passes, since DisposeOptional records it in cursorIsNone.
    if (o->cursor && (o->cursor != p->cursor || w->parent->cursorIsNone)) return;
    if (o->colormap != p->colormap) return;
    DisposeOptional(w);
}

// ---------------------------------------------------------------------------------------------
// Roots.

static void InitFullScreenRegions(WindowPtr w) {
    Box16Rec box{0, 0, static_cast<int16_t>(w->drawable.width),
                 static_cast<int16_t>(w->drawable.height)};
    RInit(w, &w->clipList, &box);
    RInit(w, &w->winSize, &box);
    RInit(w, &w->borderSize, &box);
    RInit(w, &w->borderClip, &box);
}

// Makes the record, its optional part, its regions and its resource entry, but calls no window
// hook of the screen and maps nothing; FinishRootWindow does that later. WindowTable must exist
// already.
Bool CreateRootWindow(ScreenPtr screen) {
    int index = screen->screenIndex;
    if (!WindowTable || index < 0 || index >= MAXSCREENS) return FALSE;
    WindowPtr w = NewWindowRecord(screen);
    if (!w) return FALSE;
    saverScreens[index].saverWindow = nullptr;
    saverScreens[index].saverWindowId = FakeClientID(0);
    saverScreens[index].saverKind = SaverKindNone;
    screenSaverOn = 1;
    WindowTable[index] = w;
    if (traceEnabled)
        ErrorF("CreateRootWindow WindowTable entry=%p screen_num %d\n", static_cast<void *>(w),
               index);

    w->drawable.screen = screen;
    w->drawable.type = DRAWABLE_WINDOW;
    w->drawable.depth = screen->rootDepth;
    w->drawable.bppixel = static_cast<uint8_t>(BitsPerPixelOfDepth(screen->rootDepth));
    w->drawable.serial = NewSerialNumber();
    w->parent = nullptr;
    SetWindowDefaults(w);

    auto *o = static_cast<WindowOptionalRec *>(xalloc(sizeof(WindowOptionalRec)));
    if (!o) {
        // The table entry was set above, so it is cleared before the record is freed. A plain
        // xrelease is enough here, as no regions or resource entry exist yet.
        WindowTable[index] = nullptr;
        xrelease(w);
        return FALSE;
    }
    memset(o, 0, sizeof *o);
    o->backingPlanes = ~0u;
    o->visual = screen->rootVisual;
    o->colormap = screen->defColormap;
    w->windOpt = o;

    w->drawable.id = FakeClientID(0);
    w->origin = SpanPoint{0, 0};
    w->drawable.width = screen->width;
    w->drawable.height = screen->height;
    w->drawable.x = w->drawable.y = 0;
    InitFullScreenRegions(w);

    w->drawable.class_ = InputOutputClass;
    w->bckgrndSta = BackgroundPixel;
    w->backgnd.pixel = screen->whitePixel;
    w->borderIsPixel = 1;
    w->border.pixel = screen->blackPixel;
    w->bordWdt = 0;

    // A failed AddResource has already destroyed the window through its delete procedure.
    if (!AddResource(w->drawable.id, RT_WINDOW, w)) return FALSE;
    if (noSaveUnders) screen->saveUnderSupport = 0;
    return TRUE;
}

// Gives the root a 4 by 4 pixmap as background. Failing to get the pixmap or the scratch GC ends
// in FatalError, so there is no error for the caller to handle.
void CreateRootTile(WindowPtr root) {
    ScreenPtr screen = root->drawable.screen;
    int depth = screen->rootDepth;
    PixmapPtr tile = screen->CreatePixmapProc(screen, 4, 4, depth);
    GCPtr gc = tile ? TakeScratchGC(depth, screen) : nullptr;
    if (!tile || !gc) FatalError("cound not create root tile");
    tile->drawable.id = FakeClientID(0);
    tile->drawable.serial = NewSerialNumber();
    ChangeGCVal values[2];
    values[0].val = screen->whitePixel;
    values[1].val = screen->blackPixel;
    ChangeGCValues(gc, 0x4 | 0x8, values, FALSE);
    ValidateGCForDrawable(&tile->drawable, gc);

    static const unsigned char lsbFirst[4] = {0x88, 0x22, 0x44, 0x11};
    static const unsigned char msbFirst[4] = {0x11, 0x44, 0x22, 0x88};
    const unsigned char *pattern = screenInfo.bitmapBitOrder == 0 ? lsbFirst : msbFirst;
    // Bytes per bitmap row: a scanline pad of 32 bits gives 4, and an unset pad also gives 4. The
    // cap of 8 below keeps four rows within the 32 bytes of bits.
    int pad = screenInfo.bitmapScanlinePad > 0 ? screenInfo.bitmapScanlinePad / 8 : 4;
    unsigned char bits[4 * 8];
    if (pad > 8) pad = 8;
    for (int row = 0; row < 4; row++)
        for (int i = 0; i < pad; i++) bits[row * pad + i] = pattern[row];
    gc->ops->PutImage(&tile->drawable, gc, 1, 0, 0, 4, 4, 0, 0 /* XYBitmap */,
                      reinterpret_cast<char *>(bits));
    ReturnScratchGC(gc);
    // The root now owns the tile. ReleaseWindowState destroys it only while bckgrndSta is
    // BackgroundPixmap, so the pointer and the state have to change together.
    root->backgnd.pixmap = tile;
    root->bckgrndSta = BackgroundPixmap;
}

// Needs a root from CreateRootWindow, because windOpt is used without a test. If the screen's
// create hook fails, the root stays without cursor and tile and is not mapped.
void FinishRootWindow(WindowPtr root) {
    ScreenPtr screen = root->drawable.screen;
    if (!screen->CreateWindowProc(root)) return;
    screen->PositionWindowProc(root, 0, 0);
    root->cursorIsNone = 0;
    root->windOpt->cursor = defaultCursor;
    // The root's record counts as one more user of the default cursor, balancing the FreeCursor
    // when the record is disposed of.
    if (defaultCursor) defaultCursor->refcnt++;
    CreateRootTile(root);
    root->backingStore = static_cast<unsigned>(initialBackingStore);
    // The cursor, tile and backing store are stored first, so the hook finds the new values in the
    // root when it is told of the change.
    screen->ChangeWindowAttributesProc(root, 0x4049);
    MapWindow(root, clientTable[0]);
}

// ---------------------------------------------------------------------------------------------
// Children.

// Some allowed depth of the screen (the given one, or any for 0) lists the visual.
static bool VisualAllowed(ScreenPtr screen, int depth, CARD32 visual) {
    for (int i = 0; i < screen->numDepths; i++) {
        const DepthRec &d = screen->allowedDepths[i];
        if (depth != 0 && d.depth != depth) continue;
        for (int v = 0; v < d.numVids; v++)
            if (d.vids[v] == visual) return true;
    }
    return false;
}

static void DestroyWindowRecord(WindowPtr w, bool notify);

// Checks the whole request before allocating, so those errors leave nothing to undo. Once the
// window is linked, a failure goes through DestroyWindowRecord instead. Returns null with the
// reason in *error, or the linked but unmapped window with Success.
WindowPtr CreateWindow(XID id, WindowPtr parent, int x, int y, unsigned width, unsigned height,
                       unsigned bw, unsigned windowClass, Mask mask, XID *values, int depth,
                       ClientRec *client, CARD32 visual, int *error) {
    ScreenPtr screen = parent->drawable.screen;
    if (windowClass == CopyFromParentClass) windowClass = parent->drawable.class_;
    if (windowClass != InputOutputClass && windowClass != InputOnlyClass) {
        if (client) client->badValue = windowClass;
        *error = BadValue;
        return nullptr;
    }
    if (windowClass == InputOutputClass && parent->drawable.class_ == InputOnlyClass) {
        *error = BadMatch;
        return nullptr;
    }
    if (windowClass == InputOnlyClass && (bw != 0 || depth != 0)) {
        *error = BadMatch;
        return nullptr;
    }
    // Only an InputOutput window takes over the parent's depth; an InputOnly window keeps depth 0.
    if (windowClass == InputOutputClass && depth == 0) depth = parent->drawable.depth;
    CARD32 inherited = WindowVisual(parent);
    if (visual == 0) visual = inherited;
    // An InputOnly child of a parent with depth 24 gets here with depth 0, which differs from 24,
    // and VisualAllowed then accepts the visual at any depth of the screen.
    if ((visual != inherited || depth != parent->drawable.depth) &&
        !VisualAllowed(screen, depth, visual)) {
        *error = BadMatch;
        return nullptr;
    }
    if (windowClass == InputOutputClass) {
        if (!(mask & (0x4 | 0x8)) && depth != parent->drawable.depth) {
            *error = BadMatch;
            return nullptr;
        }
        // Without attribute 0x2000 the child depends on the parent's colormap, which serves only
        // if the visual is the same and the parent has a colormap at all.
        if (!(mask & 0x2000) && (visual != inherited || WindowColormap(parent) == 0)) {
            *error = BadMatch;
            return nullptr;
        }
    }

    WindowPtr w = NewWindowRecord(screen);
    if (!w) {
        *error = BadAlloc;
        return nullptr;
    }
    // Copies the screen, the pixel size and the rest from the parent; the fields that differ are
    // replaced below. The pixel size is worked out again only for a different depth.
    w->drawable = parent->drawable;
    w->drawable.depth = static_cast<uint8_t>(depth);
    if (depth != parent->drawable.depth)
        w->drawable.bppixel = static_cast<uint8_t>(BitsPerPixelOfDepth(depth));
    w->drawable.type = windowClass == InputOnlyClass ? UNDRAWABLE_WINDOW : DRAWABLE_WINDOW;
    w->drawable.serial = NewSerialNumber();
    w->drawable.id = id;
    w->drawable.class_ = static_cast<uint8_t>(windowClass);
    // Must be set before AddWindowOptional, which searches upwards from here, and
    // SetWindowDefaults must also come first because it clears windOpt.
    w->parent = parent;
    SetWindowDefaults(w);
    // A visual other than the inherited one needs a record of its own, or WindowVisual would
    // answer with the ancestor's. Its colormap is reset to 0 because the copied one belongs to the
    // other visual.
    if (visual != inherited) {
        if (!AddWindowOptional(w)) {
            xrelease(w);
            *error = BadAlloc;
            return nullptr;
        }
        w->windOpt->visual = visual;
        w->windOpt->colormap = 0;
    }

    w->bordWdt = static_cast<uint16_t>(bw);
    w->bckgrndSta = BackgroundNone;
    w->borderIsPixel = parent->borderIsPixel;
    w->border = parent->border;
    // The border pixmap is shared with the parent, so it gains a reference that ReleaseWindowState
    // later gives up. The background copied next needs none, since BackgroundNone keeps it from
    // being released.
    if (!w->borderIsPixel && w->border.pixmap) w->border.pixmap->refcnt++;
    w->backgnd = parent->backgnd;
    // Outer corner + border: computed in int and kept inside the 16-bit coordinate range.
    w->origin.x = Clamp16(x + static_cast<int>(bw));
    w->origin.y = Clamp16(y + static_cast<int>(bw));
    w->drawable.width = static_cast<uint16_t>(width);
    w->drawable.height = static_cast<uint16_t>(height);
    // Position on the screen: with the parent at 100, x = 20 and a border of 2, origin.x is 22 and
    // drawable.x is 122.
    w->drawable.x = Clamp16(parent->drawable.x + w->origin.x);
    w->drawable.y = Clamp16(parent->drawable.y + w->origin.y);
    RInit(w, &w->clipList);
    REmpty(w, &w->clipList);
    RInit(w, &w->borderClip);
    REmpty(w, &w->borderClip);
    RInit(w, &w->winSize);
    REmpty(w, &w->winSize);
    RInit(w, &w->borderSize);
    REmpty(w, &w->borderSize);

    LinkAsTopChild(w, parent);
    ComputeWinSize(w);
    ComputeBorderSize(w);

    if (!screen->CreateWindowProc(w)) {
        // The window is now linked and has regions and perhaps a shared border pixmap, so freeing
        // the record alone would leave the parent pointing at freed memory.
        DestroyWindowRecord(w, false);
        *error = BadAlloc;
        return nullptr;
    }
    screen->PositionWindowProc(w, w->drawable.x, w->drawable.y);
    if (!(mask & 0x800)) RecomputeDeliverableMasks(w);

    int result = Success;
    // Attributes are changed in the name of the client whose number is in the id, which need not
    // be the caller. If that slot is out of range or empty, the caller is used.
    ClientPtr owner = CLIENT_ID(id) < MAXCLIENTS ? clientTable[CLIENT_ID(id)] : nullptr;
    if (mask) result = ChangeWindowAttributes(w, mask, values, owner ? owner : client);
    if (result != Success) {
        SelectWindowEvents(w, client, 0);
        DestroyWindowRecord(w, false);
        *error = result;
        return nullptr;
    }
    // The server's default applies only if the request did not set backing store itself. The
    // result is not looked at, so a failure here does not undo the window.
    if (!(mask & 0x40) && initialBackingStore) {
        XID value = static_cast<XID>(initialBackingStore);
        ChangeWindowAttributes(w, 0x40, &value, owner ? owner : client);
    }
    hvTransforms(w);

    if (Selects(parent, SubstructureNotifyMask)) {
        EventRec ev = NewEvent(CreateNotify);
        Put32(ev, 4, parent->drawable.id);
        Put32(ev, 8, id);
        // The event reports x and y as requested, not the stored origin: with x = 10 and a border
        // of 3 it says 10, while origin.x is 13.
        Put16(ev, 12, x);
        Put16(ev, 14, y);
        Put16(ev, 16, static_cast<int>(width));
        Put16(ev, 18, static_cast<int>(height));
        Put16(ev, 20, static_cast<int>(bw));
        ev.bytes[22] = static_cast<CARD8>(w->overrideRedirect);
        DeliverWindowEvent(parent, &ev, 1, nullptr);
    }
    *error = Success;
    return w;
}

// ---------------------------------------------------------------------------------------------
// Destruction.

void ReleaseWindowPixmap(WindowPtr w, PixmapPtr pixmap) {
    if (pixmap) w->drawable.screen->DestroyPixmapProc(pixmap);
}

// Gives up what the window holds but neither unlinks nor frees the record. The optional part goes
// last because the steps before it still use what it holds, such as the regions and the property
// list.
static void ReleaseWindowState(WindowPtr w) {
    ScreenPtr screen = w->drawable.screen;
    RemoveWindowFromSaveSets(w);
    ClearWindowSelections(w);
    ForgetWindowEvents(w, TRUE);
    RUninit(w, &w->clipList);
    RUninit(w, &w->winSize);
    RUninit(w, &w->borderClip);
    RUninit(w, &w->borderSize);
    if (w->windOpt) {
        if (w->windOpt->boundingRegion) RDestroy(w, w->windOpt->boundingRegion);
        if (w->windOpt->clipRegion) RDestroy(w, w->windOpt->clipRegion);
        w->windOpt->boundingRegion = w->windOpt->clipRegion = nullptr;
    }
    if (!w->borderIsPixel) ReleaseWindowPixmap(w, w->border.pixmap);
    if (w->bckgrndSta == BackgroundPixmap) ReleaseWindowPixmap(w, w->backgnd.pixmap);
    RemoveAllWindowProperties(w);
    screen->DestroyWindowProc(w);
    DisposeOptional(w);
}

// Has to run before ReleaseWindowState, which drops the window's event selections and with them
// those who should hear of it.
static void SendDestroyNotify(WindowPtr w) {
    if (!WantsStructure(w)) return;
    EventRec ev = NewEvent(DestroyNotify);
    Put32(ev, 4, w->drawable.id);
    Put32(ev, 8, w->drawable.id);
    DeliverWindowEvent(w, &ev, 1, nullptr);
}

// Every descendant after all of its own children, siblings from the top down; iterative,
// since clients choose the depth of the tree.
static void DestroySubtree(WindowPtr top) {
    WindowPtr w = top->firstChild;
    if (!w) return;
    for (;;) {
        while (w->firstChild) w = w->firstChild;
        // Both links are read now because w is freed before they are needed.
        WindowPtr next = w->nextSib;
        WindowPtr parent = w->parent;
        SendDestroyNotify(w);
        // Removes the resource entry while the record must stay alive, as the lines below still
        // use it and free it themselves.
        FreeResourceById(w->drawable.id, RT_WINDOW);
        w->viewable = 0;
        if (w->realized) {
            w->realized = 0;
            w->drawable.screen->UnrealizeWindowProc(w);
        }
        ReleaseWindowState(w);
        xrelease(w);
        if (next) {
            w = next;
            continue;
        }
        // Reached after the last sibling, when the parent's whole list is freed. Clearing it makes
        // the parent a leaf, so the descent above stops there and the parent goes next. For
        // children A (with A1, A2) and B the order is A1, A2, A, B.
        parent->firstChild = parent->lastChild = nullptr;
        if (parent == top) return;
        w = parent;
    }
}

// `notify` is false for a window that failed creation: nobody has heard of it.
static void DestroyWindowRecord(WindowPtr w, bool notify) {
    // Unmapping comes first, while the subtree is still whole. Descendants then go before w, so
    // their DestroyNotify events precede its own.
    UnmapWindow(w, FALSE);
    DestroySubtree(w);
    if (notify && w->parent) SendDestroyNotify(w);
    ReleaseWindowState(w);
    // Done before the record is freed, so that the parent and siblings keep no pointer to it; for
    // a root it does nothing.
    UnlinkWindow(w);
    // A saver window destroyed by a client's request no longer covers the screen.
    int index = w->drawable.screen->screenIndex;
    if (index >= 0 && index < MAXSCREENS && saverScreens[index].saverWindow == w)
        saverScreens[index].saverWindow = nullptr;
    // A root is in no sibling list; its table entry is cleared instead, and WalkScreenWindows then
    // finds no windows on that screen.
    if (!w->parent && WindowTable) {
        if (index >= 0 && index < MAXSCREENS && WindowTable[index] == w)
            WindowTable[index] = nullptr;
    }
    xrelease(w);
}

int FreeWindowResource(pointer value, XID) {
    DestroyWindowRecord(static_cast<WindowPtr>(value), true);
    return Success;
}

// Takes the bottom child each time and reads lastChild afresh, as each pass removes that child
// from the list. The direct DestroyWindowRecord call also guarantees progress: a child left in
// place would make the loop endless.
void DestroySubwindows(WindowPtr w, ClientRec *) {
    UnmapSubwindows(w);
    while (WindowPtr child = w->lastChild) {
        FreeResourceById(child->drawable.id, RT_NONE);
        // A child without a resource entry still goes.
        if (w->lastChild == child) DestroyWindowRecord(child, true);
    }
}
