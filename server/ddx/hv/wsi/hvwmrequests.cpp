// A client's map or configure of a top-level window is carried out after its request: the
// frame is placed first, and the X window then gets the geometry the frame really got.
#include <cstring>

#include "atom.h"
#include "client.h"
#include "events.h"
#include "window.h"
#include "xio.h"

// Client requests on top-level windows and the user's changes to their frames meet here, running
// in opposite directions. The redirect functions store a map or configure request in one slot and
// raise a counter; hvDoRememberedEvent later carries it out, placing the frame first and then
// giving the X window the frame's geometry. FrameWindowProc takes the frame's messages and turns a
// user's move, size or stacking change into a ConfigureWindow call. Both directions act as
// clientTable[0], whose requests the redirect functions refuse to store, and suppressAdjustEvent
// keeps a frame change made during such a call from being handled as another one.
CARD16 hvRememberWindowEvent = 0;

// Wakes the socket thread out of its wait (the connection layer's).
void CancelSocketSelect();

namespace {

// Each value is one bit of the X configure mask. The bit's number is also the slot in
// RememberedRec::values, so CWHeight, bit 3, belongs to values[3].
constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8, CWBorderWidth = 0x10;
constexpr Mask CWStackMode = 0x40, CWGeometry = 0x1F;
constexpr int ConfigureNotifyEvent = 22;

// The window is kept both as pointer and as id, because it may be destroyed before the request is
// carried out; the handlers look the id up again and compare.
struct RememberedRec {
    int kind;
    WindowPtr window;
    XID id;
    ClientPtr client;
    Mask mask;
    // Slots are indexed by mask bit, not packed as in the request; a slot whose bit is not in the
    // mask stays 0.
    XID values[7]; // x, y, width, height, border width, sibling, stack mode, as given
};
// There is room for one request. It is valid only while hvRememberWindowEvent is not 0, and the
// redirect functions store nothing new during that time.
RememberedRec remembered;

struct Geometry {
    int x, y, width, height, border;
    bool operator==(const Geometry &) const = default;
};

// The origin lies inside the border while X positions name the outer corner, so the border is
// taken off: origin 12 with border 2 gives x 10. Width and height leave the border out.
Geometry GeometryOf(WindowPtr w) {
    return {w->origin.x - w->bordWdt, w->origin.y - w->bordWdt, w->drawable.width,
            w->drawable.height, w->bordWdt};
}

// The root has no parent, so it fails the first test itself; a deeper window fails the second
// because its parent has a parent.
bool ChildOfRoot(WindowPtr w) {
    return w->parent && !w->parent->parent;
}

// No client at all counts as the server too.
bool ServerClient(ClientPtr client) {
    return !client || client == clientTable[0];
}

void Remember() {
    // The count goes up before the wait is cancelled, so the woken thread finds the request
    // pending.
    ++hvRememberWindowEvent;
    // The socket thread must not sleep in its wait while a request is pending.
    CancelSocketSelect();
}

// Tells the client the geometry its window really got, as a window manager does.
void SendSyntheticConfigure(WindowPtr w) {
    const Geometry g = GeometryOf(w);
    EventRec e{};
    // The send-event bit lets the client tell this event from one the server produces for a real
    // configure.
    e.bytes[0] = ConfigureNotifyEvent | SEND_EVENT_BIT;
    PutCard32(e.bytes, 4, w->drawable.id);
    PutCard32(e.bytes, 8, w->drawable.id);
    // The sibling directly below goes here, or 0 when the window is at the bottom of the stack.
    PutCard32(e.bytes, 12, w->nextSib ? w->nextSib->drawable.id : 0);
    // Negative positions keep their two's complement form in 16 bits: -5 is sent as 0xFFFB.
    PutCard16(e.bytes, 16, CARD16(g.x));
    PutCard16(e.bytes, 18, CARD16(g.y));
    PutCard16(e.bytes, 20, CARD16(g.width));
    PutCard16(e.bytes, 22, CARD16(g.height));
    PutCard16(e.bytes, 24, CARD16(g.border));
    e.bytes[26] = w->overrideRedirect ? 1 : 0;
    DeliverWindowEvent(w, &e, 1, nullptr);
}

} // namespace

// Returns 1 when the map was put off and 0 when it is left to the caller: for a window not
// directly under the root, for the server's own requests, and while another request is pending.
int hvRedirectMapWindow(WindowPtr window, XID id, ClientPtr client) {
    if (!ChildOfRoot(window) || ServerClient(client) || hvRememberWindowEvent) return 0;
    if (traceEnabled)
        ErrorF("hvRedirectMapWindow pWin %p id %lx client %p\n", static_cast<void *>(window),
               static_cast<unsigned long>(id), static_cast<void *>(client));
    remembered = {};
    remembered.kind = XE_MAPWINDOW;
    remembered.window = window;
    remembered.id = id;
    remembered.client = client;
    Remember();
    return 1;
}

// Unlike a map, a configure is put off only for a mapped window and only if it asks for some
// geometry; a request for stacking alone returns 0.
int hvRedirectConfigureWindow(WindowPtr window, Mask mask, XID *values, ClientPtr client) {
    if (!ChildOfRoot(window) || ServerClient(client) || !window->mapped || hvRememberWindowEvent ||
        !(mask & CWGeometry))
        return 0;
    remembered = {};
    remembered.kind = XE_CONFIGUREWINDOW;
    remembered.window = window;
    remembered.id = window->drawable.id;
    remembered.client = client;
    remembered.mask = mask;
    int n = 0;
    // The request packs its values in bit order without gaps; here they are spread to their slots.
    // With mask 0x44, values[0] goes to slot 2 (width) and values[1] to slot 6 (stack mode).
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (Mask(1) << bit)) remembered.values[bit] = values[n++];
    Remember();
    return 1;
}

// Returning 1 here remembers nothing, so no later step maps the child.
int hvRedirectMapSubwindows(WindowPtr child, XID, ClientPtr client) {
    if (!ChildOfRoot(child) || ServerClient(client)) return 0;
    if (traceEnabled)
        ErrorF("hvRedirectMapSubwindows pWin %p remapping is suppressed\n"
               " because some client is doing MapSubwindows on the root!\n",
               static_cast<void *>(child));
    return 1;
}

void wmgrMapWindow() {
    auto *w = static_cast<WindowPtr>(LookupResourceByType(remembered.id, RT_WINDOW));
    // A destroyed window is no longer found, and an id that now names another window fails the
    // comparison; either way the request is dropped.
    if (!w || w != remembered.window) return;
    // Taken before the frame is created, so any change made from here on shows in the comparison
    // below.
    const Geometry old = GeometryOf(w);
    int b = 0;
    hvMaybeCreateHVWindow(w, &b);
    hvWindowInfo *info = hvWindowInfoPtr(w);
    if (!info->hwnd) {
        // No frame (an input-only window, say): the map still happens.
        MapWindow(w, clientTable[0]);
        return;
    }
    const int H = int(hvDisplayInfo.height);
    // The frame's rectangle counts y upwards from the bottom of the screen, X counts it downwards
    // from the top. With H 768, PS.y 100, PS.height 200 and b 0, the X window's y is 468.
    XID v[5] = {XID(info->PS.x + b), XID(H - info->PS.y - info->PS.height + b),
                XID(info->PS.width - 2 * b), XID(info->PS.height - 2 * b), XID(b)};
    ConfigureWindow(w, CWGeometry, v, clientTable[0]);
    if (!(GeometryOf(w) == old)) SendSyntheticConfigure(w);
    if (!info->topLevelHV) {
        MapWindow(w, clientTable[0]);
        return;
    }
    // Read before the frame is shown, so the choices below rest on the state the window had until
    // then.
    const ULONG status = WinQueryWindowULong(info->hwnd, hvWordStatus);
    if (info->hints && info->hints->startIconic) {
        hvRealizeClientWindow(info->hwnd, info, SWP_MINIMIZE);
        // WMGR_MAX is carried over beside the iconic state, so the window's being maximised is not
        // forgotten. This path returns without calling MapWindow itself.
        hvSetStatusBits(info->hwnd, WMGR_STATE, WMGR_ICONIC | (status & WMGR_MAX));
        return;
    }
    hvRealizeClientWindow(info->hwnd, info, (status & WMGR_MAX) ? SWP_MAXIMIZE : SWP_RESTORE);
    MapWindow(w, clientTable[0]);
    if (status & HV_STATUS_TRANSIENTFOR) {
        hvHighlightWindow(info->hwnd, FALSE);
        hvFocusChange(w, info->hwnd, TRUE);
    }
    hvSetStatusBits(info->hwnd, WMGR_STATE, WMGR_NORMAL | (status & WMGR_MAX));
}

void wmgrConfigureWindow() {
    auto *w = static_cast<WindowPtr>(LookupResourceByType(remembered.id, RT_WINDOW));
    if (!w || w != remembered.window) return;
    const Mask mask = remembered.mask;
    XID *val = remembered.values;
    const Geometry old = GeometryOf(w);
    // The drawable and origin are about to be overwritten with the requested values; these copies
    // bring the real ones back before ConfigureWindow runs.
    const DrawableRec saved = w->drawable;
    const auto savedOrigin = w->origin;
    if (traceEnabled)
        ErrorF(" old X %d Y %d Width %d Height %d BW %d\n", old.x, old.y, old.width, old.height,
               old.border);
    // The requested geometry, for a moment, so the frame can be placed from it.
    const int bw = w->bordWdt;
    if (mask & CWX) {
        // The inner cast brings back the sign of a 16-bit position, and the border leads from the
        // outer corner to the origin: 0xFFF6 is -10, which with border 2 gives -8.
        w->origin.x = int16_t(int16_t(val[0]) + bw);
        w->drawable.x = int16_t(w->parent->drawable.x + w->origin.x);
    }
    if (mask & CWY) {
        w->origin.y = int16_t(int16_t(val[1]) + bw);
        w->drawable.y = int16_t(w->parent->drawable.y + w->origin.y);
    }
    if (mask & CWWidth) w->drawable.width = CARD16(val[2]);
    if (mask & CWHeight) w->drawable.height = CARD16(val[3]);
    // Framed windows have no X border.
    if (mask & CWBorderWidth) val[4] = 0;
    // The frame's stacking follows this request, not whatever configure ran last.
    lastConfigureMask = mask;
    lastStackMode = (mask & CWStackMode) ? int(val[6]) : 0;
    hvAdjustTopLevelWindow(w);
    // Cleared at once, so a later frame adjustment does not take over this request's stacking.
    lastConfigureMask = 0;
    lastStackMode = 0;
    hvWindowInfo *info = hvWindowInfoPtr(w);
    const int H = int(hvDisplayInfo.height);
    // Only values the client asked for are replaced by what the frame got; the others are not
    // passed on. The y value is turned round as in wmgrMapWindow.
    if (mask & CWX) val[0] = XID(info->PS.x);
    if (mask & CWY) val[1] = XID(H - (info->PS.y + info->PS.height));
    if (mask & CWWidth) val[2] = XID(info->PS.width);
    if (mask & CWHeight) val[3] = XID(info->PS.height);
    // ConfigureWindow must find the old geometry. If the trial values stayed, it would compare the
    // request with itself and could see nothing to change.
    w->drawable = saved;
    w->origin = savedOrigin;
    XID list[7];
    int n = 0;
    // Packs the slots again, the reverse of hvRedirectConfigureWindow: mask 0x0C gives list[0] the
    // width and list[1] the height.
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (Mask(1) << bit)) list[n++] = val[bit];
    ConfigureWindow(w, mask, list, clientTable[0]);
    const Geometry now = GeometryOf(w);
    if (traceEnabled)
        ErrorF(" new from ConfigureWindow X %d Y %d Width %d Height %d BW %d\n", now.x, now.y,
               now.width, now.height, now.border);
    if (!(now == old)) SendSyntheticConfigure(w);
}

// Without a pending request this does nothing, so it may be called at any time.
void hvDoRememberedEvent() {
    if (traceEnabled) ErrorF("hvDoRememberedEvent hvRememberWindowEvent %u\n", hvRememberWindowEvent);
    if (!hvRememberWindowEvent) return;
    if (remembered.kind == XE_MAPWINDOW)
        wmgrMapWindow();
    else if (remembered.kind == XE_CONFIGUREWINDOW)
        wmgrConfigureWindow();
    remembered = {};
    // Lowered last: until then the redirect functions refuse new requests, so nothing can
    // overwrite the slot while a handler reads it or before it is emptied.
    --hvRememberWindowEvent;
}

namespace {

// The X protocol's numbers for the stack mode.
constexpr int Above = 0, Below = 1;

// A WM_DELETE_WINDOW client is asked to close its window; any other loses its connection.
void CloseClient(WindowPtr window, HWND client) {
    // The lengths count the characters without the closing null.
    const Atom protocols = FindOrMakeAtom("WM_PROTOCOLS", 12, FALSE);
    const Atom deleteWindow = FindOrMakeAtom("WM_DELETE_WINDOW", 16, FALSE);
    if (!hvWindowListsProtocol(window, protocols, deleteWindow)) {
        if (traceEnabled) ErrorF("XE_CLOSECLIENT calling hvClientClose\n");
        hvClientClose(client);
        return;
    }
    if (traceEnabled) ErrorF("XE_CLOSECLIENT sending event to client instead of close\n");
    hvSendProtocolMessage(window, protocols, deleteWindow);
}

// The table follows the X error codes from 0 to 17, so its order must not change: 8 gives
// BadMatch. Numbers outside it give "unknown".
const char *ErrorName(int status) {
    static const char *const names[] = {
        "Success",  "BadRequest", "BadValue",  "BadWindow", "BadPixmap",         "BadAtom",
        "BadCursor", "BadFont",   "BadMatch",  "BadDrawable", "BadAccess",       "BadAlloc",
        "BadColor", "BadGC",      "BadIDChoice", "BadName",  "BadLength", "BadImplementation"};
    return status >= 0 && status < int(sizeof names / sizeof names[0]) ? names[status]
                                                                       : "unknown";
}

void RaiseOrLower(WindowPtr window, bool raise) {
    const char *how = raise ? "raise" : "lower";
    if (traceEnabled) ErrorF("XE_RAISEORLOWER pWin %p %s\n", static_cast<void *>(window), how);
    // With no sibling in the mask, the mode applies against the whole stack of siblings, and it is
    // the only value ConfigureWindow reads.
    XID mode = raise ? Above : Below;
    const int rc = ConfigureWindow(window, CWStackMode, &mode, clientTable[0]);
    if (traceEnabled) ErrorF("XE_RAISEORLOWER %s result=%s\n", how, ErrorName(rc));
}

// A frame change made by the user becomes the X window's configuration.
void wmgrAdjustMsg(XioEventRec *r) {
    WindowPtr window = r->window;
    // Read before hvMinMaxRes below can change the state. A window that was iconic until now
    // therefore passes on neither size nor position, even when this very change restores it.
    const ULONG before = r->hwnd ? WinQueryWindowULong(r->hwnd, hvWordStatus) : 0;
    const bool iconic = before & WMGR_ICONIC;
    if (!window || notValid(window, r->hwnd, "XE_ADJUST")) return;
    SWP &swp = r->swp;
    hvWindowInfo *info = hvWindowInfoPtr(window);
    if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE))
        hvMinMaxRes(r, window, info, r->hwnd, info->frame);
    const int b = window->bordWdt;
    const int H = int(hvDisplayInfo.height);
    // A frame position names the lower left corner, so adding the size gives the right and top
    // edges. hvWinCalcFrameRect then turns this frame rectangle into that of the client area, in
    // place.
    RECTL rect{swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
    if ((swp.fl & (SWP_SIZE | SWP_MOVE)) && !iconic &&
        !hvWinCalcFrameRect(info->frame, &rect, TRUE)) {
        if (traceEnabled) ErrorF("wmgrAdjustMsg zero window(?) ignored\n");
        // Only size and move are dropped; stacking and activation in the same change still take
        // effect below.
        swp.fl &= ~ULONG(SWP_SIZE | SWP_MOVE);
    }
    Mask mask = 0;
    XID values[7];
    int n = 0;
    if ((swp.fl & (SWP_SIZE | SWP_MOVE)) && !iconic) {
        // Kept in the desktop's coordinates, with y the bottom edge, as the map and configure
        // handlers read it.
        info->PS = hvRectRec{int16_t(rect.xLeft), int16_t(rect.yBottom),
                             uint16_t(rect.xRight - rect.xLeft), uint16_t(rect.yTop - rect.yBottom)};
        // A change of size alone sends the position too, since X measures from the top: with H 768
        // and the bottom edge at 100, growing from height 200 to 250 moves y from 468 to 418.
        // Values must be added in the order of their mask bits.
        mask |= CWX | CWY;
        values[n++] = XID(rect.xLeft);
        values[n++] = XID(H - rect.yTop);
        if (swp.fl & SWP_SIZE) {
            // X sizes leave out the border on both sides: 300 across with border 1 gives 298.
            const int width = int(rect.xRight - rect.xLeft) - 2 * b;
            const int height = int(rect.yTop - rect.yBottom) - 2 * b;
            mask |= CWWidth | CWHeight;
            values[n++] = XID(width);
            values[n++] = XID(height);
            // The state as a minimise, maximise or restore above left it.
            const ULONG status = WinQueryWindowULong(r->hwnd, hvWordStatus);
            // A sizing that ends at the X window's present width and height keeps WMGR_MAX.
            if ((width != window->drawable.width || height != window->drawable.height) &&
                (status & WMGR_MAX))
                WinSetWindowULong(r->hwnd, hvWordStatus, status & ~WMGR_MAX);
        }
    }
    if (swp.fl & SWP_ZORDER) {
        // The stack mode has the highest bit used here, so its value has to come after any
        // geometry.
        mask |= CWStackMode;
        values[n++] = swp.hwndInsertBehind == HWND_TOP ? Above : Below;
    } else if ((swp.fl & SWP_ACTIVATE && swp.fl & SWP_RESTORE) || swp.fl == SWP_FOCUSACTIVATE) {
        // Reached without a stacking change: activation raises the window if it comes with a
        // restore, or if SWP_FOCUSACTIVATE is the only flag set.
        mask |= CWStackMode;
        values[n++] = Above;
    }
    if (mask) {
        if (traceEnabled) ErrorF("wmgrAdjustMsg calling ConfigureWindow\n");
        ConfigureWindow(window, mask, values, clientTable[0]);
    }
}

// Messages go to the procedure the frame had before, if one is recorded, so its normal behaviour
// stays.
MRESULT PassOn(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return hvPreviousFrameProc ? hvPreviousFrameProc(frame, msg, mp1, mp2)
                               : WinDefWindowProc(frame, msg, mp1, mp2);
}

MRESULT AdjustWindowPos(HWND frame, MPARAM mp1, MPARAM mp2) {
    const SWP *swp = static_cast<const SWP *>(mp1);
    // Not 0 while a frame change is already being carried through; handling the message again
    // would send it back to the X window as if the user had made it.
    if (suppressAdjustEvent) {
        if (traceEnabled) ErrorF(" WM_ADJUSTWINDOWPOS suppressAdjustEvent %u\n", suppressAdjustEvent);
        return PassOn(frame, WM_ADJUSTWINDOWPOS, mp1, mp2);
    }
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    const ULONG status = client ? WinQueryWindowULong(client, hvWordStatus) : 0;
    if (swp && traceEnabled) hvDumpSWPFlags(swp->fl);
    // Changes to an icon do not concern the X window unless they restack, maximise or restore it.
    const bool iconicOnly = swp && (status & WMGR_ICONIC) &&
                            !(swp->fl & (SWP_ZORDER | SWP_MAXIMIZE | SWP_RESTORE));
    if (iconicOnly || deferAdjustWindowPos) {
        if (traceEnabled)
            ErrorF(" WM_ADJUSTWINDOWPOS immediateIconStuff set or ! deferAdjustWindowPos\n");
        return PassOn(frame, WM_ADJUSTWINDOWPOS, mp1, mp2);
    }
    // A message with none of these flags, such as one with SWP_ACTIVATE alone, goes on without
    // touching the X window.
    constexpr ULONG Changes = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_HIDE |
                              SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE | SWP_FOCUSACTIVATE;
    if (client && swp && (swp->fl & Changes)) {
        XioEventRec r{};
        r.kind = XE_ADJUST;
        r.window = hvXWindowOf(client);
        r.hwnd = client;
        r.direction = 2;
        // A copy, because wmgrAdjustMsg may clear flags in it; the frame still gets its own
        // message unchanged.
        r.swp = *swp;
        // ConfigureWindow may move the frame in turn, which would bring this message again before
        // the first one is finished.
        ++suppressAdjustEvent;
        wmgrAdjustMsg(&r);
        --suppressAdjustEvent;
    }
    return PassOn(frame, WM_ADJUSTWINDOWPOS, mp1, mp2);
}

// The X window's size hints become the frame's tracking limits.
MRESULT QueryTrackInfo(HWND frame, MPARAM mp1, MPARAM mp2) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    WindowPtr window = hvXWindowOf(client);
    auto *ti = static_cast<TRACKINFO *>(mp2);
    if (!window || !ti || notValid(window, client, "WM_QUERYTRACKINFO"))
        return PassOn(frame, WM_QUERYTRACKINFO, mp1, mp2);
    // The frame's procedure fills in the structure first; the hints then replace single limits,
    // and whatever they do not name stays as it was filled in.
    PassOn(frame, WM_QUERYTRACKINFO, mp1, mp2);
    auto trace = [ti](const char *when) {
        if (traceEnabled)
            ErrorF(" %s min: x %ld y %ld  max: x %ld y %ld  char: w %u h %u\n", when,
                   long(ti->ptlMinTrackSize.x), long(ti->ptlMinTrackSize.y),
                   long(ti->ptlMaxTrackSize.x), long(ti->ptlMaxTrackSize.y),
                   unsigned(ti->cxGrid), unsigned(ti->cyGrid));
    };
    trace("before");
    const hvHintsRec *hints = hvWindowInfoPtr(window)->hints;
    // Without hints no flag is set and both limits stay.
    const CARD32 flags = hints ? hints->sizeHints[hvSizeFlags] : 0;
    const LONG b2 = 2 * window->bordWdt;
    // Hints measure the client's area, tracking the whole frame. A minimum of 100 by 50 with X
    // border 0, sizing borders of 4 and a title bar of 20 becomes 108 by 78.
    const LONG sideX = 2 * hvDisplayInfo.sizeBorderWidth;
    const LONG sideY = hvDisplayInfo.titleBarHeight + 2 * hvDisplayInfo.sizeBorderHeight;
    if (flags & hvHintMinSize)
        ti->ptlMinTrackSize = POINTL{hvHintMinWidth(hints) + b2 + sideX,
                                     hvHintMinHeight(hints) + b2 + sideY};
    if (flags & hvHintMaxSize)
        ti->ptlMaxTrackSize = POINTL{hvHintMaxWidth(hints) + b2 + sideX,
                                     hvHintMaxHeight(hints) + b2 + sideY};
    trace("after");
    // TRUE lets the sizing or moving go on, whatever the frame's procedure returned.
    return MRESULT(TRUE);
}

bool IsVirtualKeyChar(MPARAM mp1) {
    return ULONG(uintptr_t(mp1)) & KC_VIRTUALKEY;
}

// Alt, AltGr, F1 and F10 go to the X client, not to the frame's menu or help.
MRESULT TranslateAccel(HWND frame, MPARAM mp1, MPARAM mp2) {
    const QMSG *q = static_cast<const QMSG *>(mp1);
    if (q && q->msg == WM_CHAR && IsVirtualKeyChar(q->mp1)) {
        // The virtual key is the upper half of the second parameter: 0x00200041 gives 0x20.
        const USHORT vk = USHORT(uintptr_t(q->mp2) >> 16);
        if (vk == VK_ALT || vk == VK_ALTGRAF || vk == VK_F1 || vk == VK_F10) {
            if (traceEnabled) ErrorF("***Returns (False) bypass the accelerator table\n");
            // FALSE says that no accelerator was found, so the key stays an ordinary WM_CHAR.
            // Escape is only traced and still goes through the accelerator table.
            return MRESULT(FALSE);
        }
        if (vk == VK_ESC && traceEnabled) ErrorF("***Escape key \n");
    }
    return PassOn(frame, WM_TRANSLATEACCEL, mp1, mp2);
}

} // namespace

void hvDumpSWPFlags(ULONG flags) {
    // The position in the table is the flag's bit number, so the order must stay: flags 0x3 print
    // " SIZE MOVE". All names together take 136 characters and fit the buffer below.
    static const char *const names[] = {
        " SIZE",       " MOVE",           " ZORDER",   " SHOW",     " HIDE",
        " NOREDRAW",   " NOADJUST",       " ACTIVATE", " DEACTIVATE", " EXTSTATECHANGE",
        " MINIMIZE",   " MAXIMIZE",       " RESTORE",  " FOCUSACTIVATE", " FOCUSDEACTIVATE"};
    char text[200] = "";
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (flags & (1u << i)) strncat(text, names[i], sizeof text - strlen(text) - 1);
    ErrorF(" swp flags: x%x%s\n", unsigned(flags), text);
}

// Events from the queue are checked with notValid before their window is used, as it may be gone
// by now. XE_ADJUST has no case here: AdjustWindowPos calls wmgrAdjustMsg directly.
void wmgrHandleEvent(XioEventRec *r) {
    switch (r->kind) {
        case XE_CLOSECLIENT:
            if (r->window && !notValid(r->window, r->hwnd, "XE_CLOSECLIENT"))
                CloseClient(r->window, r->hwnd);
            break;
        case XE_REFRESH:
            // A missing or stale window does not cancel the refresh; hvRefresh then gets null
            // instead.
            hvRefresh(r->window && r->hwnd && !notValid(r->window, r->hwnd, "XE_REFRESH")
                          ? r->window
                          : nullptr);
            break;
        case XE_RAISEORLOWER:
            if (r->window && !notValid(r->window, r->hwnd, "XE_RAISEORLOWER"))
                RaiseOrLower(r->window, r->direction != 0);
            break;
        case XE_HOOKCREATE:
            if (traceEnabled) ErrorF("XE_HOOKCREATE: \n");
            break;
        case XE_HOOKDESTROY:
            if (traceEnabled)
                ErrorF("XE_HOOKDESTROY hwnd %p \n", reinterpret_cast<void *>(r->hwnd));
            break;
        case XE_HOOKCHANGED:
            if (traceEnabled)
                ErrorF("XE_HOOKCHANGED %s hwnd %p options %x w %d h %d x %d y %d behind %p\n",
                       "window", reinterpret_cast<void *>(r->hwnd), unsigned(r->swp.fl),
                       r->w, r->h, r->x, r->y, reinterpret_cast<void *>(r->swp.hwndInsertBehind));
            break;
        default: break;
    }
}

// Three messages have handlers of their own, which decide themselves whether to pass them on. The
// others end at PassOn, except virtual keys.
MRESULT EXPENTRY FrameWindowProc(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_ADJUSTWINDOWPOS: return AdjustWindowPos(frame, mp1, mp2);
        case WM_QUERYTRACKINFO: return QueryTrackInfo(frame, mp1, mp2);
        case WM_TRANSLATEACCEL: return TranslateAccel(frame, mp1, mp2);
        case WM_CHAR:
            // FALSE reports the key as not processed and keeps it from the frame's own procedure;
            // other characters go on to it.
            if (IsVirtualKeyChar(mp1)) return MRESULT(FALSE);
            break;
        case WM_ACTIVATE:
            if (traceEnabled)
                ErrorF("<frame> WM_ACTIVATE hwndFrame %p; hwnd %p being %s\n",
                       reinterpret_cast<void *>(frame), static_cast<void *>(mp2),
                       (ULONG(uintptr_t(mp1)) & 0xFFFF) ? "activated" : "deactivated");
            break;
        case WM_SETFOCUS:
            if (traceEnabled)
                ErrorF("<frame> WM_SETFOCUS hwndFrame %p; hwnd %p %s focus\n",
                       reinterpret_cast<void *>(frame), static_cast<void *>(mp1),
                       (ULONG(uintptr_t(mp2)) & 0xFFFF) ? "getting" : "losing");
            break;
        case WM_WINDOWPOSCHANGED:
            if (traceEnabled)
                ErrorF("<frame> WM_WINDOWPOSCHANGED hwndFrame %p\n",
                       reinterpret_cast<void *>(frame));
            break;
        default: break;
    }
    return PassOn(frame, msg, mp1, mp2);
}
