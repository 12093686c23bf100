// X windows as HaloView windows: every top-level X window owns a frame and a client window,
// its descendants are rectangles drawn into the same client window. The window private holds
// the client rectangle and the transforms; the screen's window procedures and the window
// layer's hooks keep the frames in step with the X tree.
#include <algorithm>
#include <cstring>

#include "atom.h"
#include "client.h"
#include "xio.h"

// X coordinates run down from the top left and HaloView ones up from the bottom left, so each
// window's private record keeps a client rectangle and offsets for converting between them. A
// top-level window starts without a frame; hvMaybeCreateHVWindow makes it later. Descendants
// borrow the handles and rectangle of their top-level, which must be copied down whenever they
// change. A restack is noted in hvPendingZOrder by hvChangeZOrder, and hvAdjustTopLevelWindow
// joins it with moves and resizes in one positioning call.
WindowPtr hvRootWindow;
// While this is nonzero, X-side restacking, moving, resizing and unmapping leave the frames alone.
CARD16 suppressAdjustEvent;
// Holds one restack between hvChangeZOrder and hvAdjustTopLevelWindow, and is cleared at the end
// of the latter so that it is not applied twice.
hvPendingZOrderRec hvPendingZOrder;
// While set, new top-level windows are marked as having no frame and not being paintable.
int hvFakeWindowFlag;
// Shared by every window without a hints block of its own. It must not be freed or filled with one
// window's properties.
hvHintsRec *hvDefaultHints;

namespace {

hvHintsRec defaultHintsStorage;

constexpr Atom XA_WM_HINTS = 35, XA_WM_NORMAL_HINTS = 40, XA_WM_TRANSIENT_FOR = 68;
constexpr Mask CWSibling = 0x20, CWStackMode = 0x40;

int ScreenHeight(WindowPtr window) {
    return window->drawable.screen->height;
}

bool IsRoot(WindowPtr window) {
    // Null counts as not being the root, so callers may pass a missing parent.
    return window && !window->parent;
}
bool IsTopLevel(WindowPtr window) {
    return window->parent && !window->parent->parent;
}
bool IsInputOnly(WindowPtr window) {
    return window->drawable.class_ == InputOnlyClass;
}

int16_t Clamp16(long v) {
    // Limits the value instead of letting it wrap: 40000 becomes 32767, not a negative coordinate.
    return int16_t(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}
uint16_t ClampU16(long v) {
    return uint16_t(std::clamp<long>(v, 0, UINT16_MAX));
}

void TransformsFromPS(WindowPtr window, hvWindowInfo *info) {
    const int H = ScreenHeight(window);
    // TX and TY convert window coordinates, AY converts screen rows. With a screen height of 768,
    // PS.x 50, PS.y 100 and a window at (50,368), TX is 0, TY 299 and AY 667. Row 0 of the window
    // and screen row 368 both give 299, the top row of a client 300 high.
    info->TX = window->drawable.x - info->PS.x;
    info->TY = H - info->PS.y - window->drawable.y - 1;
    info->AY = H - info->PS.y - 1;
}

bool HasLiveClient(hvWindowInfo *info) {
    // The handle may outlive its window, so being nonzero is not enough.
    return info->hwnd && WinIsWindow(hvAnchorBlock, info->hwnd);
}

hvHintsRec *NewHintsBlock() {
    auto *hints = static_cast<hvHintsRec *>(xalloc(sizeof(hvHintsRec)));
    // A new block starts as a copy of the defaults, so properties that are absent or short leave
    // usable values. The result is null when memory runs out.
    if (hints) *hints = *hvDefaultHints;
    return hints;
}

void FreeHintsBlock(hvWindowInfo *info) {
    // The shared block is left alone, and the window is pointed back to it so that its hints stay
    // readable.
    if (info->hints && info->hints != hvDefaultHints) xrelease(info->hints);
    info->hints = hvDefaultHints;
}

// Copies at most `count` words of a 32-bit property; shorter ones leave the rest as it was.
void CopyWords(WindowPtr window, Atom name, CARD32 *words, size_t count) {
    PropertyRec *p = hvWindowProperty(window, name);
    if (!p || p->format != 32 || !p->data) return;
    // The size counts 32-bit items. A property of 15 words read with a count of 18 copies 60 bytes
    // and leaves the last three words unchanged.
    memcpy(words, p->data, std::min<size_t>(count, p->size) * 4);
}

// Each drawable holds its own link to a presentation space, so the whole subtree is walked before
// it moves to another client window.
void DetachSubtreePS(WindowPtr window) {
    hvDetachDrawablePS(&window->drawable);
    for (WindowPtr c = window->firstChild; c; c = c->nextSib) DetachSubtreePS(c);
}

} // namespace

PropertyRec *hvWindowProperty(WindowPtr window, Atom name) {
    if (!window->windOpt) return nullptr;
    for (PropertyRec *p = window->windOpt->propertyList; p; p = p->next)
        if (p->name == name) return p;
    return nullptr;
}

bool hvWindowListsProtocol(WindowPtr window, Atom protocols, Atom protocol) {
    // An atom that was never interned is zero, and then no window can list it.
    if (!protocols || !protocol) return false;
    PropertyRec *p = hvWindowProperty(window, protocols);
    if (!p || p->format != 32 || !p->data) return false;
    const CARD32 *atoms = reinterpret_cast<const CARD32 *>(p->data);
    for (CARD32 i = 0; i < p->size; i++)
        if (atoms[i] == protocol) return true;
    return false;
}

void hvSendProtocolMessage(WindowPtr window, Atom protocols, Atom protocol) {
    EventRec e{};
    e.bytes[0] = 33; // ClientMessage
    e.bytes[1] = 32;
    PutCard32(e.bytes, 4, window->drawable.id);
    // The body holds the window, the message type, the protocol atom and a timestamp, as the
    // window manager conventions lay out a protocol message.
    PutCard32(e.bytes, 8, protocols);
    PutCard32(e.bytes, 12, protocol);
    PutCard32(e.bytes, 16, ServerMilliseconds());
    DeliverWindowEvent(window, &e, 1, nullptr);
}

uint16_t hvLimitExtent(int value) {
    // The result lies between 1 and 16383: zero and negative sizes give 1, and 16384 or more gives
    // 16383.
    if (value <= 0) return 1;
    if (value >= 16384) return 16383;
    return uint16_t(value);
}

void hvReadWMHints(WindowPtr window, hvHintsRec *hints) {
    CopyWords(window, XA_WM_HINTS, hints->wmHints, 9);
}

void hvReadNormalHints(WindowPtr window, hvHintsRec *hints) {
    CARD32 *s = hints->sizeHints;
    // The block keeps its earlier words where the property is missing or short, including the
    // flags that the steps below test.
    CopyWords(window, XA_WM_NORMAL_HINTS, s, 18);
    auto limit = [&](int w, int h) {
        // The cast makes a huge unsigned word negative, so 0xFFFFFFFF is read as -1 and limited to
        // 1 instead of 16383.
        s[w] = hvLimitExtent(int32_t(s[w]));
        s[h] = hvLimitExtent(int32_t(s[h]));
    };
    // A reference, because the flags of sizes derived below must be stored in the block too.
    CARD32 &flags = s[hvSizeFlags];
    if (flags & hvHintMinSize) limit(hvSizeMinW, hvSizeMinH);
    if (flags & hvHintMaxSize) limit(hvSizeMaxW, hvSizeMaxH);
    if (flags & hvHintBaseSize) {
        limit(hvSizeBaseW, hvSizeBaseH);
        // Base and minimum size stand in for each other when only one is given. A base of 80 by 25
        // without a minimum gives a minimum of 80 by 25 with its flag set. This comes before the
        // maximum check, which then sees the derived minimum as well.
        if (!(flags & hvHintMinSize)) {
            s[hvSizeMinW] = s[hvSizeBaseW];
            s[hvSizeMinH] = s[hvSizeBaseH];
            flags |= hvHintMinSize;
        }
    } else if (flags & hvHintMinSize) {
        s[hvSizeBaseW] = s[hvSizeMinW];
        s[hvSizeBaseH] = s[hvSizeMinH];
        flags |= hvHintBaseSize;
    }
    // An increment of zero becomes 1, so a set flag goes with a usable step.
    if (flags & hvHintResizeInc) limit(hvSizeIncW, hvSizeIncH);
    // A maximum below the minimum cannot be met: the minimum wins.
    if ((flags & hvHintMinSize) && (flags & hvHintMaxSize)) {
        s[hvSizeMaxW] = std::max(s[hvSizeMaxW], s[hvSizeMinW]);
        s[hvSizeMaxH] = std::max(s[hvSizeMaxH], s[hvSizeMinH]);
    }
}

hvRectRec hvClientRectFromX(WindowPtr window, int b) {
    const DrawableRec &d = window->drawable;
    const long H = ScreenHeight(window);
    // The rectangle includes a border of b on each side, and its y is the bottom edge measured
    // from the bottom of the screen. With a screen height of 768, a window of 400 by 300 at
    // (50,368) and b of 2 gives x 48, y 98, width 404 and height 304.
    return hvRectRec{Clamp16(long(d.x) - b), Clamp16(H - b - d.y - long(d.height)),
                     ClampU16(long(d.width) + 2L * b), ClampU16(long(d.height) + 2L * b)};
}

void hvResetDefaultHints() {
    hvDefaultHints = &defaultHintsStorage;
    // A maximised window starts at the left edge and below the title bar. The other size words
    // need no clearing, since the zero flags mark them as not given.
    hvDefaultHints->maxX = 0;
    hvDefaultHints->maxY = int16_t(hvDisplayInfo.titleBarHeight);
    hvDefaultHints->sizeHints[hvSizeFlags] = 0;
    hvDefaultHints->wmHints[0] = 0;
}

void hvPropagateTransforms(WindowPtr window, hvWindowInfo *info) {
    // The offsets are computed from each window's own position, while the rectangle and handle are
    // copied unchanged. The parent's must therefore be right before its children are visited.
    TransformsFromPS(window, info);
    for (WindowPtr c = window->firstChild; c; c = c->nextSib) {
        hvWindowInfo *ci = hvWindowInfoPtr(c);
        ci->PS = info->PS;
        ci->hwnd = info->hwnd;
        hvPropagateTransforms(c, ci);
    }
}

void propagateInPrivate(WindowPtr window, hvWindowInfo *info) {
    for (WindowPtr c = window->firstChild; c; c = c->nextSib) {
        hvWindowInfo *ci = hvWindowInfoPtr(c);
        if (traceEnabled)
            ErrorF("propagateInPrivate pWin %p pPriv->hwnd %p->%p\n", static_cast<void *>(c),
                   reinterpret_cast<void *>(ci->hwnd), reinterpret_cast<void *>(info->hwnd));
        // Zero handles are passed down as well, which is how a subtree is cut off from a client
        // window that is being destroyed. The offsets are not recomputed here.
        ci->hwnd = info->hwnd;
        ci->frame = info->frame;
        // Input-only windows cannot be drawn to, so they get no device context.
        ci->hdc = IsInputOnly(c) ? 0 : info->hdc;
        ci->PS = info->PS;
        propagateInPrivate(c, ci);
    }
}

Bool hvCreateWindow(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    *info = hvWindowInfo{};
    // Covers a window created before any root has set the defaults.
    if (!hvDefaultHints) hvResetDefaultHints();
    info->hints = hvDefaultHints;
    if (IsRoot(window)) {
        hvResetDefaultHints();
        info->hints = hvDefaultHints;
        // Map and configure requests for the root's children are redirected, which lets the server
        // act as their window manager.
        window->eventMask |= SubstructureRedirectMask | ResizeRedirectMask;
        hvRootWindow = window;
        info->type = TIV_ROOT;
        info->PS = hvClientRectFromX(window, window->bordWdt);
        hvCreateClientWindow(window, 0, info, FALSE);
        return TRUE;
    }
    if (IsTopLevel(window)) {
        if (hvFakeWindowFlag || IsInputOnly(window)) {
            // Windows of the back end's own and input-only windows are never shown.
            info->topLevelHV = 0;
            info->xCantPaint = 1;
        } else {
            // A window with a frame needs its own block, as its properties and saved geometry are
            // written there. Without memory the creation fails.
            hvHintsRec *hints = NewHintsBlock();
            if (!hints) return FALSE;
            info->hints = hints;
            info->topLevelHV = 1;
            info->xCantPaint = 0;
        }
        window->eventMask |= ResizeRedirectMask;
        info->PS = hvClientRectFromX(window, window->bordWdt);
        // All three rectangles start equal. No client window is made yet: the style depends on
        // attributes and properties the client may still set before mapping.
        info->oldPS = info->PSframe = info->PS;
        TransformsFromPS(window, info);
        return TRUE;
    }
    hvCreateClientWindow(window, 0, info, FALSE);
    return TRUE;
}

Bool hvDestroyWindow(WindowPtr window) {
    if (traceEnabled) ErrorF("hvDestroyWindow: pWin %p \n", static_cast<void *>(window));
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (info->topLevelHV && IsTopLevel(window)) {
        // The presentation space is released while its client window still exists.
        if (info->hwnd) hvFreeDrawablePS(&window->drawable);
        hvDestroyClientWindow(info->hwnd);
    } else {
        // Other windows draw into a client window they do not own, so they only drop their link to
        // it.
        hvDetachDrawablePS(&window->drawable);
    }
    info->hwnd = 0;
    info->frame = 0;
    info->hdc = 0;
    FreeHintsBlock(info);
    if (traceEnabled) ErrorF("hvDestroyWindow returning (rc) %d\n", TRUE);
    return TRUE;
}

Bool hvPositionWindow(WindowPtr, int, int) {
    return TRUE;
}

Bool hvChangeWindowAttributes(WindowPtr window, Mask mask) {
    constexpr Mask colormapAttribute = 0x2000;
    // Other attributes need nothing from the frame.
    if (mask & colormapAttribute) tivCheckChangedWindowColormap(window);
    return TRUE;
}

ULONG hvWindowFrameStyle(WindowPtr window) {
    ULONG style;
    // Override-redirect is tested first, so such a window keeps that style even if it also names a
    // window it is transient for.
    if (window->overrideRedirect)
        style = HV_STATUS_OVERRIDEREDIRECT;
    else if (hvWindowProperty(window, XA_WM_TRANSIENT_FOR))
        style = HV_STATUS_TRANSIENTFOR;
    else
        style = HV_STATUS_NORMAL;
    if (window->saveUnder) style |= HV_STATUS_SAVEUNDER;
    return style;
}

ULONG hvQueryFrameStyle(HWND client) {
    // Gives only the style bits, so the result can be compared with hvWindowFrameStyle whatever
    // the window's minimised or maximised state.
    return WinQueryWindowULong(client, hvWordStatus) & HV_STATUS_STYLE;
}

Bool hvMaybeCreateHVWindow(WindowPtr window, int *borderWidthOut) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    const int savedBorder = window->bordWdt;
    int border = savedBorder;
    *borderWidthOut = border;
    const ULONG style = hvWindowFrameStyle(window);
    bool recreating = false;
    if (info->hwnd && info->topLevelHV) {
        // The existing frame is kept while the style is the same. If the client has set
        // WM_TRANSIENT_FOR since the last map, the styles differ and the frame is made again.
        if (hvQueryFrameStyle(info->hwnd) == style) {
            if (traceEnabled) ErrorF("hvMaybeCreateHVWindow end TRUE with no change\n");
            // The initial state is read again at every map.
            hvReadWMHints(window, info->hints);
            return TRUE;
        }
        hvFreeDrawablePS(&window->drawable);
        hvDestroyClientWindow(info->hwnd);
        info->hwnd = info->frame = 0;
        info->hdc = 0;
        // Clears the old handles in every descendant, so none draws into the destroyed window.
        propagateInPrivate(window, info);
        recreating = true;
    }
    const bool topLevel = IsTopLevel(window);
    Bool transient = FALSE;
    if (topLevel || IsRoot(window)) {
        if (topLevel && !window->overrideRedirect) {
            // Frames replace X borders.
            border = 0;
            *borderWidthOut = 0;
        }
        transient = (style & HV_STATUS_TRANSIENTFOR) != 0;
        // The shared defaults must not take up one window's properties.
        if (info->hints != hvDefaultHints) {
            hvReadWMHints(window, info->hints);
            // A recreated window keeps the size hints its block already holds.
            if (!recreating) hvReadNormalHints(window, info->hints);
        }
        // Uses the border chosen above: a managed top-level loses its X border, while an
        // override-redirect one keeps it in the rectangle.
        info->PS = hvClientRectFromX(window, border);
        if (topLevel) {
            // Sizes HaloView cannot show are limited in the frame only; the X window keeps
            // the size its client knows of.
            info->PS.width = hvLimitExtent(info->PS.width);
            info->PS.height = hvLimitExtent(info->PS.height);
        }
    } else {
        // A descendant uses its parent's rectangle, because both draw into the same client window.
        info->PS = hvWindowInfoPtr(window->parent)->PS;
    }
    const bool frame = !hvFakeWindowFlag && topLevel && info->topLevelHV && !IsInputOnly(window);
    int rc = hvCreateClientWindow(window, frame ? 1 : 0, info, transient);
    (void)savedBorder;
    if (rc == TIV_ERROR) return FALSE;
    if (frame && info->hwnd)
        WinSetWindowULong(info->hwnd, hvWordStatus,
                          WinQueryWindowULong(info->hwnd, hvWordStatus) | style);
    return TRUE;
}

Bool hvRealizeWindow(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    // Override-redirect windows are not redirected when mapped, so their frame is made and shown
    // here. The rectangle is computed first, then copied down to the children.
    if (window->overrideRedirect && info->topLevelHV && IsTopLevel(window)) {
        info->PS = hvClientRectFromX(window, window->bordWdt);
        hvPropagateTransforms(window, info);
        int border;
        hvMaybeCreateHVWindow(window, &border);
        if (info->hwnd) {
            hvRealizeClientWindow(info->hwnd, info, SWP_SIZE | SWP_MOVE | SWP_RESTORE);
            hvSetStatusBits(info->hwnd, WMGR_STATE, WMGR_NORMAL);
        }
    }
    // Takes over the parent's rectangle and handle before the offsets are computed from them.
    // Parents are realised before their children, so the parent's values are current.
    if (window->parent && !IsRoot(window->parent)) {
        hvWindowInfo *pi = hvWindowInfoPtr(window->parent);
        info->PS = pi->PS;
        info->hwnd = pi->hwnd;
    }
    TransformsFromPS(window, info);
    if (traceEnabled)
        ErrorF(" set transforms hvRealizewindow pWin %p TX %d TY %d AY %d\n",
               static_cast<void *>(window), int(info->TX), int(info->TY), int(info->AY));
    return TRUE;
}

Bool hvUnrealizeWindow(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    // A descendant has no frame to hide, and returns success without touching the shared client
    // window.
    if (info->topLevelHV && IsTopLevel(window) && suppressAdjustEvent == 0)
        return hvUnrealizeClientWindow(info->hwnd);
    return TRUE;
}

void hvCopyWindow(WindowPtr window, SpanPoint oldOrigin, RegionPtr oldRegion) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (hvCantPaint(&window->drawable)) return;
    if (info->topLevelHV && IsTopLevel(window)) {
        if (traceEnabled) ErrorF(" top level CopyWindow ignored\n");
        return;
    }
    HPS hps = hvGetUnclippedPS(&window->drawable);
    if (!hps) return;
    const int dx = oldOrigin.x - window->drawable.x, dy = oldOrigin.y - window->drawable.y;
    ScreenPtr s = window->drawable.screen;
    // Moves the caller's region to the new place. Intersecting it with borderClip leaves the
    // destination areas that are visible now and had contents before.
    s->RegionTranslateProc(oldRegion, -dx, -dy);
    RegionPtr dst = s->RegionCreateProc(nullptr, 1);
    s->RegionIntersectProc(dst, &window->borderClip, oldRegion);
    // Boxes in screen order, each copied from where it was; the source stays the same space.
    const int n = REGION_NUM_RECTS(dst);
    const Box16Rec *boxes = REGION_RECTS(dst);
    const bool forward = dy < 0 || (dy == 0 && dx < 0);
    for (int j = 0; j < n; j++) {
        const Box16Rec &b = boxes[forward ? j : n - 1 - j];
        // The points are the target's lower left and upper right corners and the source's lower
        // left, all bottom-up. With AY 667, a box with rows 200 to 250 and dy -10, the target runs
        // from 418 to 468 and the source starts at 428, ten rows higher on the screen.
        POINTL pts[3] = {{b.x1 - info->PS.x, info->AY - b.y2 + 1},
                         {b.x2 - info->PS.x, info->AY - b.y1 + 1},
                         {b.x1 + dx - info->PS.x, info->AY - (b.y2 + dy) + 1}};
        GpiBitBlt(hps, hps, 3, pts, 0xCC, BBO_IGNORE);
    }
    s->RegionDestroyProc(dst);
}

void hvTransforms(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    // Refreshes this window from its parent first, then passes the result on to the subtree.
    if (window->parent && !IsRoot(window->parent)) {
        hvWindowInfo *pi = hvWindowInfoPtr(window->parent);
        info->PS = pi->PS;
        info->hwnd = pi->hwnd;
    }
    hvPropagateTransforms(window, info);
}

void hvCheckHVZOrder(WindowPtr window, Mask mask, int stackMode) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (suppressAdjustEvent || !HasLiveClient(info) || !info->topLevelHV) return;
    // A minimised frame keeps its place in the stack.
    if (WinQueryWindowULong(info->hwnd, hvWordStatus) & WMGR_ICONIC) return;
    // Handles only a plain raise or lower. With a sibling given, the place depends on that window
    // and is not decided here.
    if (!(mask & CWStackMode) || (mask & CWSibling)) return;
    if (stackMode != 0 && stackMode != 1) return;
    const bool top = stackMode == 0;
    if (hvPositionClientWindow(info->hwnd, info, SWP_ZORDER, top ? HWND_TOP : HWND_BOTTOM,
                               FALSE) == TIV_ERROR)
        ErrorBox("hvCheckHVZOrder error putting pWin %p on %s.\n",
                      static_cast<void *>(window), top ? "top" : "bottom");
}

// The frame nearest above `window` in the X stacking order, or HWND_TOP when none is.
static HWND FrameAbove(WindowPtr window) {
    // prevSib leads towards the top of the stack. Windows without a frame, such as the back end's
    // own, are passed over.
    for (WindowPtr w = window->prevSib; w; w = w->prevSib) {
        hvWindowInfo *wi = hvWindowInfoPtr(w);
        if (wi->topLevelHV && wi->frame) return wi->frame;
    }
    return HWND_TOP;
}

void hvChangeZOrder(WindowPtr window, WindowPtr newNextSib, WindowPtr firstChanged, Bool moved) {
    // Cleared before the early returns, so an order left from another window cannot be applied to
    // this one.
    hvPendingZOrder = {};
    if (traceEnabled)
        ErrorF("hvChangeZOrder pWin %p pNextSib %p pFirstChange %p DIX change %d\n",
               static_cast<void *>(window), static_cast<void *>(newNextSib),
               static_cast<void *>(firstChanged), int(moved));
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (suppressAdjustEvent || !HasLiveClient(info)) return;
    if (moved) {
        hvPendingZOrder.flag = SWP_ZORDER;
        // The window's sibling links already show its new place. Without a next sibling it is
        // lowest and goes to the bottom; otherwise it goes behind the nearest frame above.
        hvPendingZOrder.insertBehind = window->nextSib ? FrameAbove(window) : HWND_BOTTOM;
    }
    if (traceEnabled)
        ErrorF("hvChangeZOrder pWin %p pPrevSib %p ending\n", static_cast<void *>(window),
               static_cast<void *>(window->prevSib));
}

void hvAdjustTopLevelWindow(WindowPtr window) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (!IsTopLevel(window) || !info->topLevelHV || suppressAdjustEvent) {
        // The order is dropped even when nothing is done, so the next window does not inherit it.
        hvPendingZOrder = {};
        return;
    }
    if (traceEnabled) {
        const DrawableRec &d = window->drawable;
        ErrorF("hvAdjustTopLevelWindow pWin %p x %d y %d h %d w %d\n",
               static_cast<void *>(window), d.x, d.y, d.height, d.width);
        ErrorF(" old PS x %d y %d width %d height %d\n", info->PS.x, info->PS.y, info->PS.width,
               info->PS.height);
    }
    hvRectRec r = hvClientRectFromX(window, window->bordWdt);
    ULONG flags = 0;
    // Position and size are compared separately, yet one X change can set both flags. If the
    // height grows from 300 to 320 with the top fixed at 368, no border and a screen height of
    // 768, PS.y falls from 100 to 80, so the frame is moved and resized.
    if (r.x != info->PS.x || r.y != info->PS.y) {
        info->PS.x = r.x;
        info->PS.y = r.y;
        flags |= SWP_MOVE;
    }
    if (r.width != info->PS.width || r.height != info->PS.height) {
        info->PS.width = r.width;
        info->PS.height = r.height;
        flags |= SWP_SIZE;
    }
    flags |= hvPendingZOrder.flag;
    HWND behind = hvPendingZOrder.insertBehind;
    // A stack mode given without a sibling overrides the pending order with the top or bottom of
    // the stack.
    if ((lastConfigureMask & CWStackMode) && !(lastConfigureMask & CWSibling)) {
        if (lastStackMode == 0) flags |= SWP_ZORDER, behind = HWND_TOP;
        if (lastStackMode == 1) flags |= SWP_ZORDER, behind = HWND_BOTTOM;
    }
    if (flags) {
        const ULONG status = info->hwnd ? WinQueryWindowULong(info->hwnd, hvWordStatus) : 0;
        if (HasLiveClient(info) && !(status & WMGR_ICONIC)) {
            // The flags repeat the state the frame is in, so a maximised one stays maximised
            // through the change.
            flags |= (status & WMGR_MAX) ? (SWP_MAXIMIZE | SWP_MOVE | SWP_SIZE) : SWP_RESTORE;
            if (hvPositionClientWindow(info->hwnd, info, flags, behind, FALSE) == TIV_ERROR)
                ErrorBox("hvAdjustTopLevelWindow(pWin %p Cx %u Cy %u) error from client pos\n",
                              static_cast<void *>(window), unsigned(window->drawable.x),
                              unsigned(window->drawable.y));
        } else {
            if (traceEnabled) ErrorF(" setting new loc/size\n");
            // With no live client, or a minimised one, only the rectangle is recorded.
            info->PS = r;
        }
    }
    if (traceEnabled) {
        ErrorF(" new PS x %d y %d width %d height %d\n", info->PS.x, info->PS.y, info->PS.width,
               info->PS.height);
        ErrorF("hvAdjustTopLevelWindow pWin %p end\n", static_cast<void *>(window));
    }
    hvPendingZOrder = {};
}

void hvReparentWindow(WindowPtr window, WindowPtr newParent, int, int, ClientPtr, Bool,
                      WindowPtr oldParent) {
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (newParent != oldParent) {
        const bool toRoot = IsRoot(newParent), fromRoot = IsRoot(oldParent);
        // Under the root the window stops sharing a client window. Its handles are cleared but
        // nothing is destroyed, since the old top-level still uses them.
        if (toRoot && !fromRoot) {
            // The window now needs a frame of its own, made at its next map; nothing of it
            // keeps drawing through the old top-level's space.
            DetachSubtreePS(window);
            info->hwnd = info->frame = 0;
            info->hdc = 0;
            if (info->hints == hvDefaultHints) {
                // If no memory is left, the window goes on with the shared defaults.
                if (hvHintsRec *hints = NewHintsBlock()) info->hints = hints;
            }
            info->topLevelHV = (hvFakeWindowFlag || IsInputOnly(window)) ? 0 : 1;
            info->xCantPaint = info->topLevelHV ? 0 : 1;
            // Passes the cleared handles on, so the descendants let go of the old client window
            // too.
            propagateInPrivate(window, info);
        } else if (!toRoot) {
            // Only a window that was a top-level with its own frame destroys its client window,
            // and it releases the presentation space first. One that was already a descendant just
            // drops its link.
            if (info->topLevelHV && fromRoot) {
                if (info->hwnd) hvFreeDrawablePS(&window->drawable);
                hvDestroyClientWindow(info->hwnd);
            } else {
                hvDetachDrawablePS(&window->drawable);
            }
            FreeHintsBlock(info);
            // The window and its subtree now draw into the new parent's client window.
            hvWindowInfo *pi = hvWindowInfoPtr(newParent);
            info->topLevelHV = 0;
            info->frame = pi->frame;
            info->hwnd = pi->hwnd;
            info->hdc = IsInputOnly(window) ? 0 : pi->hdc;
            // A window placed under a parent that cannot be painted cannot be painted either.
            info->xCantPaint = (IsInputOnly(window) || pi->xCantPaint) ? 1 : 0;
            info->PS = pi->PS;
            // The links are dropped before propagateInPrivate gives the subtree its new handles.
            for (WindowPtr c = window->firstChild; c; c = c->nextSib) DetachSubtreePS(c);
            propagateInPrivate(window, info);
        }
    }
    // A window that has just come under the root has no handle at this point, so this serves one
    // that was under the root before and still has its frame.
    if (IsRoot(newParent) && info->hwnd) {
        info->PS = hvClientRectFromX(window, window->bordWdt);
        if (hvPositionClientWindow(info->hwnd, info, SWP_ZORDER | SWP_MOVE | SWP_SIZE, HWND_TOP,
                                   FALSE) == TIV_ERROR)
            ErrorBox("hvRepositionReparentedWindow pWin %p x %d y %d\n",
                          static_cast<void *>(window), window->drawable.x, window->drawable.y);
    }
    // Runs in all cases, since the window's position may have changed even if its parent has not.
    hvTransforms(window);
}

void hvDoFocusEvents(WindowPtr from, WindowPtr to, WindowPtr effectiveTo, int mode) {
    // Only traces; the focus itself is handled by hvFocusChange.
    if (traceEnabled)
        ErrorF("hvDoFocusEvents fromWin %p toWin %p realToWin %p mode %d\n",
               static_cast<void *>(from), static_cast<void *>(to),
               static_cast<void *>(effectiveTo), mode);
}

int notValid(WindowPtr window, HWND client, const char *kind) {
    const void *w = window;
    const void *h = reinterpret_cast<void *>(client);
    // The handle is checked before its window words are read.
    if (!WinIsWindow(hvAnchorBlock, client)) {
        if (traceEnabled) ErrorF("notValid hwnd for pWin %p hwnd %p event %s\n", w, h, kind);
        return 1;
    }
    // The X id is taken from the client window and looked up, so a window the server has already
    // freed is noticed without following a pointer to it. The window argument serves only the
    // trace.
    XID id = XID(uintptr_t(WinQueryWindowPtr(client, hvWordXID)));
    if (!LookupResourceByType(id, RT_WINDOW)) {
        if (traceEnabled) ErrorF("notValid pWin for pWin %p hwnd %p event %s\n", w, h, kind);
        return 1;
    }
    if (traceEnabled) ErrorF("notValid says valid for pWin %p hwnd %p event %s\n", w, h, kind);
    return 0;
}

void hvFocusChange(WindowPtr window, HWND client, Bool) {
    if (!Focus && !window->overrideRedirect) hvHighlightWindow(client, TRUE);
    // FALSE looks the atoms up without creating them. If no client has named them the result is
    // zero, and hvWindowListsProtocol then answers false.
    const Atom protocols = FindOrMakeAtom("WM_PROTOCOLS", 12, FALSE);
    const Atom takeFocus = FindOrMakeAtom("WM_TAKE_FOCUS", 13, FALSE);
    const bool takesFocus = hvWindowListsProtocol(window, protocols, takeFocus);
    const hvHintsRec *hints = hvWindowInfoPtr(window)->hints;
    // The input word counts only if its flag is set. A window that gives no input hint is treated
    // as accepting focus.
    const bool noInput = hints && (hints->wmHints[0] & hvHintInput) && hints->wmHints[1] == 0;
    // A window that lists WM_TAKE_FOCUS and declines input sets the focus itself, so it gets only
    // the message. With WM_TAKE_FOCUS and input accepted, the focus is set first and the message
    // follows.
    if (!(takesFocus && noInput)) wmgrSetInputFocus(window, 2);
    if (takesFocus) hvSendProtocolMessage(window, protocols, takeFocus);
    if (hvPseudoColorInUse) hvInstallWindowColormap(window);
}

void hvFocusChangeToRoot() {
    if (hvRootWindow) wmgrSetInputFocus(hvRootWindow, 2);
    if (hvPseudoColorInUse) {
        ScreenPtr s = hvRootWindow ? hvRootWindow->drawable.screen : nullptr;
        if (s) {
            // The default colormap is looked up by its id, and nothing is installed if it no
            // longer exists.
            auto *map = static_cast<ColormapPtr>(LookupResourceByType(s->defColormap, RT_COLORMAP));
            if (map) hvInstallColormap(map);
        }
    }
}
