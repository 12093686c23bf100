// Top-level frames: making and destroying a frame with its client window, cascading new
// frames, keeping them on the screen, showing and hiding them, and the control menu's raise,
// lower, refresh and close.
#include <cstring>

#include "client.h"
#include "halo/hvshapi.h"
#include "xio.h"
// After xio.h: the platform's resource-type macros would spoil the server's names.
#include "hvframe.h"

// Ties top-level X windows to native frames and keeps the two geometries in step. Creation either
// gives a window a frame and client of its own or lets it share its parent's, then stores the
// links in the client's window words, through which the later calls find the X window and frame
// again. Positions pass through a private record holding the client rectangle and the frame
// rectangle, both measured from the bottom left of the screen. Moves go through one wrapper that
// marks them as the server's own, and the platform's final placement is read back. Raise, lower
// and refresh commands are passed on as event records.
hvCascadeStateRec hvCascadeState = {72, 72, 48};
// A depth rather than a flag: nonzero while at least one hvWinSetWindowPos call is running.
int deferAdjustWindowPos;
PFNWP hvPreviousFrameProc;

namespace {

// Gives a frame without title bar or border, which is why hvRealizeClientWindow can use the client
// rectangle as the frame rectangle for such windows.
constexpr ULONG kOverrideFrameFlags = FCF_NOBYTEALIGN;
constexpr ULONG kNormalFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX |
                                    FCF_TASKLIST | FCF_ICON | FCF_DBE_APPSTAT;
constexpr ULONG kFrameIcon = 367;

// The right and top edges are exclusive: a position of 100, 50 with size 200 by 100 becomes xRight
// 300 and yTop 150, and PSFromRect turns that back into the same values.
void RectFromPS(const hvRectRec &ps, RECTL *r) {
    r->xLeft = ps.x;
    r->yBottom = ps.y;
    r->xRight = ps.x + ps.width;
    r->yTop = ps.y + ps.height;
}

void PSFromRect(const RECTL &r, hvRectRec *ps) {
    ps->x = int16_t(r.xLeft);
    ps->y = int16_t(r.yBottom);
    ps->width = uint16_t(r.xRight - r.xLeft);
    ps->height = uint16_t(r.yTop - r.yBottom);
}

// Undoes a half-made frame: nothing of it stays in the private.
int FailFrame(hvWindowInfo *info, const char *function) {
    hvReportRoutineError("hvCreateClientWindow", function);
    // Destroying the frame also destroys the client, its child, so both handles have to be
    // cleared.
    if (info->frame) WinDestroyWindow(info->frame);
    info->frame = info->hwnd = 0;
    info->hdc = 0;
    return TIV_ERROR;
}

// The record lives on this stack frame, so wmgrHandleEvent must be finished with it when it
// returns.
void SendRecord(XioEventKind kind, HWND client, WindowPtr window, int direction) {
    XioEventRec r{};
    r.kind = kind;
    r.hwnd = client;
    r.window = window;
    r.direction = uint8_t(direction);
    wmgrHandleEvent(&r);
}

} // namespace

// Converts rect in place, from client to frame when toClient is FALSE and from frame to client
// when it is TRUE. Callers here count FALSE as a failure only if WinGetLastError also reports an
// error.
BOOL hvWinCalcFrameRect(HWND frame, RECTL *rect, BOOL toClient) {
    if (traceEnabled)
        ErrorF("hvWinCalcFrameRect hwnd %p prcRect %p fFrame %d xLeft %d xRight %d yBottom %d "
               "yTop %d\n",
               reinterpret_cast<void *>(frame), static_cast<void *>(rect), int(toClient),
               int(rect->xLeft), int(rect->xRight), int(rect->yBottom), int(rect->yTop));
    BOOL ok = WinCalcFrameRect(frame, rect, toClient);
    if (traceEnabled)
        ErrorF("hvWinCalcFrameRect returning bool %d xLeft %d xRight %d yBottom %d yTop %d\n",
               int(ok), int(rect->xLeft), int(rect->xRight), int(rect->yBottom), int(rect->yTop));
    return ok;
}

BOOL hvWinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
    if (traceEnabled) {
        ErrorF("hvWinSetWindowPos hwnd %p hwndBehind %p sx %d sy %d scx %d scy %d\n",
               reinterpret_cast<void *>(hwnd), reinterpret_cast<void *>(behind), int(x), int(y),
               int(cx), int(cy));
        hvDumpSWPFlags(flags);
    }
    // The frame procedure ignores the moves the server makes itself; nested calls each count.
    deferAdjustWindowPos++;
    // The platform sends the frame its adjust and move messages before this call returns, so the
    // count has to be raised around the whole call.
    BOOL ok = WinSetWindowPos(hwnd, behind, x, y, cx, cy, flags);
    deferAdjustWindowPos--;
    if (traceEnabled) ErrorF("hvWinSetWindowPos returning %d\n", int(ok));
    return ok;
}

// Changes only info->PS, and only for windows that may be cascaded: transients, override-redirect
// windows and those with a user-given position keep what they asked for.
void wmgrPickPosition(WindowPtr window, hvWindowInfo *info) {
    const ULONG status = info->hwnd ? WinQueryWindowULong(info->hwnd, hvWordStatus) : 0;
    const CARD32 sizeFlags = info->hints ? info->hints->sizeHints[hvSizeFlags] : 0;
    const int H = window->drawable.screen->height, W = window->drawable.screen->width;
    if (WinCascade && !(status & HV_STATUS_TRANSIENTFOR) && !(sizeFlags & hvHintUSPosition) &&
        !window->overrideRedirect) {
        const int b = 0; // managed windows have no X border
        hvCascadeStateRec &c = hvCascadeState;
        info->PS.x = int16_t(c.x - b);
        // c.y is the distance from the top of the screen to the top of the client, while PS.y is
        // measured from the bottom. With H 768, c.y 72 and height 300, PS.y becomes 396.
        info->PS.y = int16_t(H - b - c.y - info->PS.height);
        if (traceEnabled) ErrorF("wmgrPickPosition cascade x %d y %d\n", c.x, c.y);
        c.x = int16_t(c.x + 24);
        c.y = int16_t(c.y + 24);
        // Past half the screen height a new column starts 24 further right, at 48 from the top;
        // once x is past half the width too, the cascade starts over at 72, 48. With H 768, a y of
        // 384 is still used and 408 is not.
        if (c.y > (H >> 1)) {
            if (c.x > (W >> 1)) {
                c.y = 48;
                c.columnX = 72;
                c.x = 72;
            } else {
                c.columnX = int16_t(c.columnX + 24);
                c.x = c.columnX;
                c.y = 48;
            }
        }
    } else if (traceEnabled) {
        ErrorF("wmgrPickPosition default x %d y %d\n", window->drawable.x, window->drawable.y);
    }
}

// The order of the tests decides which edge wins when the frame is larger than the screen: the
// left edge, and the top edge with its title bar. A frame 800 high on a screen of 768 gets y -32,
// which puts its top exactly at 768.
void wmgrAdjustHVPosition(WindowPtr window, hvWindowInfo *info) {
    const int H = window->drawable.screen->height, W = window->drawable.screen->width;
    hvRectRec &f = info->PSframe;
    if (f.x + f.width > W) f.x = int16_t(W - f.width);
    if (f.x < 0) f.x = 0;
    if (f.y < 0) f.y = 0;
    if (f.y + f.height > H) f.y = int16_t(H - f.height);
    if (traceEnabled)
        ErrorF("wmgrAdjustHVPosition frame x %d y %d width %d height %d\n", f.x, f.y, f.width,
               f.height);
}

// Without createFrame the window draws through its parent's client window, and only the offsets
// are its own. With it, a native frame is made, linked and placed, and the result may be TIV_MOVED
// or TIV_SIZED bits instead of TIV_OK, so callers must not take every other value as an error.
int hvCreateClientWindow(WindowPtr window, int createFrame, hvWindowInfo *info, Bool) {
    if (!createFrame) {
        // The window's own rectangle is saved here, before PS is replaced by the rectangle of the
        // client it shares.
        info->oldPS = info->PSframe = info->PS;
        WindowPtr parent = window->parent;
        if (parent && !hvFakeWindowFlag && window->drawable.class_ != InputOnlyClass) {
            hvWindowInfo *pi = hvWindowInfoPtr(parent);
            info->hwnd = pi->hwnd;
            info->hdc = pi->hdc;
            info->PS = pi->PS;
            // Children of the back end's own windows cannot be painted either.
            info->xCantPaint = pi->xCantPaint && parent->parent ? 1 : 0;
        } else {
            info->PS = hvClientRectFromX(window, window->bordWdt);
            info->hwnd = 0;
            info->hdc = 0;
            info->xCantPaint = 1;
        }
        const int H = window->drawable.screen->height;
        // These depend on the PS just chosen. TX and TY place the window's top left pixel in the
        // client, with y upwards: for H 768, PS.y 100 and drawable.y 200, TY is 467. AY turns any
        // screen row into a client row by subtraction: 667 - 200 is again 467.
        info->TX = window->drawable.x - info->PS.x;
        info->TY = H - info->PS.y - window->drawable.y - 1;
        info->AY = H - info->PS.y - 1;
        info->frame = 0;
        info->pPS = nullptr;
        info->topLevelHV = 0;
        return TIV_OK;
    }
    info->PSframe = info->oldPS = info->PS;
    const bool override = window->overrideRedirect;
    ULONG createFlags, style = 0;
    if (override) {
        createFlags = kOverrideFrameFlags;
        // Saving the bits below is limited to small areas: 300 by 200 is 60000 and qualifies, 300
        // by 300 is 90000 and does not unless saveUnder asks for it.
        if (long(info->PS.width) * info->PS.height < 65520) style |= WS_SAVEBITS;
    } else {
        createFlags = kNormalFrameFlags;
    }
    if (window->saveUnder) style |= WS_SAVEBITS;
    hvHintsRec *hints = info->hints;
    const bool iconic = hints && (hints->wmHints[0] & hvHintState) &&
                        hints->wmHints[2] == hvIconicState;
    if (iconic) style |= WS_MINIMIZED;
    // The default hints are shared between windows, so one window's state must not be written into
    // them.
    if (hints && hints != hvDefaultHints) hints->startIconic = iconic ? 1 : 0;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, style, &createFlags, "hvClientWindow",
                                    "X Client", 0, hvResourceModule, kFrameIcon, &client);
    if (!frame) {
        hvReportRoutineError("hvCreateClientWindow", "WinCreateStdWindow");
        info->frame = info->hwnd = 0;
        return TIV_ERROR;
    }
    // Stored before the remaining steps, because FailFrame finds the frame to destroy through
    // info.
    info->frame = frame;
    info->hwnd = client;
    if (hvDBCSEnabled && !override && !hvShowAppStatus) {
        for (ULONG id : {0x8011u, 0x8010u, 0x8012u})
            if (HWND area = WinWindowFromID(frame, id)) WinShowWindow(area, FALSE);
        // The frame lays out its controls again only when told to, so this has to follow the
        // hiding.
        WinSendMsg(frame, WM_UPDATEFRAME, nullptr, nullptr);
    }
    // The links must be in place before hvPositionClientWindow runs, since it looks the X window
    // up from the client and skips the cascade when there is none.
    WinSetWindowPtr(client, hvWordXWindow, window);
    WinSetWindowPtr(client, hvWordFrame, reinterpret_cast<PVOID>(frame));
    info->hdc = WinOpenWindowDC(client);
    if (!info->hdc) return FailFrame(info, "WinOpenWindowDC");
    PFNWP previous = WinSubclassWindow(frame, FrameWindowProc);
    if (!previous) return FailFrame(info, "WinSubclassWindow");
    // Every frame has the same class procedure; it is kept once, not per client.
    if (!hvPreviousFrameProc) hvPreviousFrameProc = previous;
    WinSetWindowPtr(client, hvWordOldProc, reinterpret_cast<PVOID>(previous));
    WinSetWindowPtr(client, hvWordHDC, reinterpret_cast<PVOID>(info->hdc));
    WinSetWindowULong(client, hvWordHPS, 0);
    WinSetWindowPtr(client, hvWordPSRec, nullptr);
    WinSetWindowULong(client, hvWordHRGN, 0);
    WinSetWindowULong(client, hvWordStatus, 0);
    WinSetWindowPtr(client, hvWordXID, reinterpret_cast<PVOID>(uintptr_t(window->drawable.id)));
    info->pPS = nullptr;
    info->xCantPaint = 0;
    info->topLevelHV = 1;
    propagateInPrivate(window, info);
    // Override-redirect windows are placed as requested, with SWP_NOADJUST keeping the frame from
    // altering the position; the others go through the cascade and are kept on the screen.
    int rc = override ? hvPositionClientWindow(client, info, SWP_NOADJUST | SWP_MOVE | SWP_SIZE,
                                               HWND_TOP, FALSE)
                      : hvPositionClientWindow(client, info, SWP_MOVE | SWP_SIZE, HWND_TOP, TRUE);
    return rc;
}

void hvDestroyClientWindow(HWND client) {
    if (!client) return;
    maybeUngrabHwnd(client);
    HWND frame = hvFrameOf(client);
    HWND next = 0;
    // The successor is looked up while the frame still exists, as its place in the window order is
    // gone after the destruction. Activation moves on only if this frame was the active one.
    if (frame && WinQueryActiveWindow(HWND_DESKTOP) == frame) next = WinQueryWindow(frame, QW_NEXTTOP);
    hvRemoveSwitchEntry(frame);
    WinDestroyWindow(frame);
    if (next) {
        BOOL ok = WinSetActiveWindow(HWND_DESKTOP, next);
        if (traceEnabled)
            ErrorF(" change to frame hNext %p returned %u\n", reinterpret_cast<void *>(next),
                   unsigned(ok));
    }
}

// Works out the frame around info->PS, moves it, then reads back where it really landed and
// derives PS from that, because the platform may have adjusted the request. The returned bits
// compare the result with PS as it was on entry, so a cascaded position counts as TIV_MOVED. After
// an error PS and PSframe may already have been changed.
int hvPositionClientWindow(HWND client, hvWindowInfo *info, ULONG flags, HWND behind,
                           Bool cascade) {
    if (hvFakeWindowFlag) return TIV_OK;
    WindowPtr window = hvXWindowOf(client);
    info->oldPS = info->PS;
    if (cascade && window) wmgrPickPosition(window, info);
    RECTL r;
    RectFromPS(info->PS, &r);
    if (!hvWinCalcFrameRect(info->frame, &r, FALSE) && WinGetLastError(hvAnchorBlock)) {
        hvReportRoutineError("hvPositionClientWindow", "WinCalcFrameRect 1");
        return TIV_ERROR;
    }
    PSFromRect(r, &info->PSframe);
    if (cascade && window) wmgrAdjustHVPosition(window, info);
    const hvRectRec &f = info->PSframe;
    if (!hvWinSetWindowPos(info->frame, behind, f.x, f.y, f.width, f.height, flags)) {
        hvReportRoutineError("hvPositionClientWindow", "WinSetWindowPos");
        return TIV_ERROR;
    }
    SWP swp{};
    if (!WinQueryWindowPos(info->frame, &swp)) {
        hvReportRoutineError("hvPositionClientWindow", "WinQueryWindowPos");
        return TIV_ERROR;
    }
    info->PSframe = hvRectRec{int16_t(swp.x), int16_t(swp.y), uint16_t(swp.cx), uint16_t(swp.cy)};
    RECTL c{swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
    if (!hvWinCalcFrameRect(info->frame, &c, TRUE) && WinGetLastError(hvAnchorBlock)) {
        hvReportRoutineError("hvPositionClientWindow", "WinCalcFrameRect 2");
        return TIV_ERROR;
    }
    PSFromRect(c, &info->PS);
    int rc = 0;
    if (info->PS.x != info->oldPS.x || info->PS.y != info->oldPS.y) rc |= TIV_MOVED;
    if (info->PS.width != info->oldPS.width || info->PS.height != info->oldPS.height)
        rc |= TIV_SIZED;
    return rc ? rc : TIV_OK;
}

// Titles are set even when the showing is skipped, for fake windows or while suppressAdjustEvent
// is set.
Bool hvRealizeClientWindow(HWND client, hvWindowInfo *info, ULONG flags) {
    WindowPtr window = hvXWindowOf(client);
    if (!window) return FALSE;
    if (!window->overrideRedirect) hvSetTitles(window, (flags & SWP_MINIMIZE) != 0);
    if (hvFakeWindowFlag || suppressAdjustEvent) return TRUE;
    HWND behind = HWND_TOP;
    // Siblings run from top to bottom, so this finds the nearest higher window with a frame of its
    // own to be placed behind; windows without one are passed over. If there is none, the frame
    // goes to the top.
    for (WindowPtr w = window->prevSib; w; w = w->prevSib) {
        hvWindowInfo *wi = hvWindowInfoPtr(w);
        if (wi->topLevelHV && wi->hwnd && wi->frame) {
            behind = wi->frame;
            break;
        }
    }
    const ULONG status = WinQueryWindowULong(client, hvWordStatus);
    // The maximised or restored state is set while the frame is hidden, so the change is not seen.
    // The zero coordinates are ignored because neither SWP_MOVE nor SWP_SIZE is given, and a
    // failure is only reported.
    if (!hvWinSetWindowPos(info->frame, 0, 0, 0, 0, 0,
                           ((status & WMGR_MAX) ? SWP_MAXIMIZE : SWP_RESTORE) | SWP_HIDE))
        hvReportRoutineError("hvRealizeClientWindow", "WinSetWindowPos hide");
    RECTL r;
    RectFromPS(info->PS, &r);
    if (!window->overrideRedirect) {
        if (!hvWinCalcFrameRect(info->frame, &r, FALSE) && WinGetLastError(hvAnchorBlock)) {
            hvReportRoutineError("hvRealizeClientWindow", "WinCalcFrameRect");
            return FALSE;
        }
        PSFromRect(r, &info->PSframe);
    }
    if (!hvWinSetWindowPos(info->frame, behind, r.xLeft, r.yBottom, r.xRight - r.xLeft,
                           r.yTop - r.yBottom,
                           flags | SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW)) {
        hvReportRoutineError("hvRealizeClientWindow", "WinSetWindowPos");
        return FALSE;
    }
    return TRUE;
}

// An iconified client is minimised instead of hidden and keeps its switch list entry, so the user
// can still get it back. WMGR_ICONIC must therefore be in the status word before this is called.
Bool hvUnrealizeClientWindow(HWND client) {
    if (hvFakeWindowFlag || !client) return TRUE;
    maybeUngrabHwnd(client);
    HWND frame = hvFrameOf(client);
    const bool minimised = WinQueryWindowULong(client, hvWordStatus) & WMGR_ICONIC;
    if (!minimised) hvHideSwitchEntry(frame);
    if (!hvWinSetWindowPos(frame, 0, 0, 0, 0, 0, minimised ? SWP_MINIMIZE : SWP_HIDE)) {
        hvReportRoutineError("hvUnrealizeClientWindow", "WinSetWindowPos");
        return FALSE;
    }
    return TRUE;
}

void hvRemoveSwitchEntry(HWND frame) {
    if (HSWITCH sw = WinQuerySwitchHandle(frame, 0)) WinRemoveSwitchEntry(sw);
}

// The entry is read, changed and written back, so its title and other fields survive; unlike
// hvRemoveSwitchEntry this leaves it there to be shown again.
void hvHideSwitchEntry(HWND frame) {
    HSWITCH sw = WinQuerySwitchHandle(frame, 0);
    if (!sw) return;
    SWCNTRL entry{};
    if (WinQuerySwitchEntry(sw, &entry) != 0) return;
    entry.uchVisibility = SWL_INVISIBLE;
    entry.fbJump = SWL_NOTJUMPABLE;
    WinChangeSwitchEntry(sw, &entry);
}

// A client of 0 asks for circulation among the root's viewable children: with A, B and C from top
// to bottom, raising picks C and lowering picks A. A single viewable window can still be raised,
// but lowering it does nothing.
void hvRaiseOrLower(HWND client, Bool raise) {
    WindowPtr window = nullptr;
    if (client) {
        window = hvXWindowOf(client);
    } else {
        WindowPtr top = nullptr, bottom = nullptr;
        for (WindowPtr w = hvRootWindow ? hvRootWindow->firstChild : nullptr; w; w = w->nextSib)
            if (w->viewable) {
                if (!top) top = w;
                bottom = w;
            }
        if (!top) {
            if (traceEnabled) ErrorF("hvRaiseOrLower hwnd %p end 2, not done!\n", nullptr);
            return;
        }
        if (top == bottom && !raise) {
            if (traceEnabled) ErrorF("hvRaiseOrLower hwnd %p end 1, not done!\n", nullptr);
            return;
        }
        window = raise ? bottom : top;
        client = hvWindowInfoPtr(window)->hwnd;
    }
    if (!window) return;
    SendRecord(XE_RAISEORLOWER, client, window, raise ? 1 : 0);
}

void hvRefreshMsg(HWND client) {
    SendRecord(XE_REFRESH, client, hvXWindowOf(client), 2);
}

// Repaints by covering the window with a temporary one and removing it again, which exposes
// everything beneath. A null window has the whole desktop redrawn instead.
void hvRefresh(WindowPtr window) {
    if (!window) {
        WinInvalidateRect(HWND_DESKTOP, nullptr, TRUE);
        return;
    }
    if (hvCantPaint(&window->drawable)) {
        ErrorF("hvRefresh pWin %p of unpaintable drawable!\n", static_cast<void *>(window));
        return;
    }
    // The fake window's unmapping exposes the window while fake-window mode is still on.
    const int saved = hvFakeWindowFlag;
    hvFakeWindowFlag = 1;
    const int b = window->bordWdt;
    // The cover includes the border: for a 100 by 50 window at 10, 10 with border 2 it is 104 by
    // 54 at 8, 8.
    WindowPtr fake = hvCreateFakeWindow(window->drawable.screen, window, window->drawable.x - b,
                                        window->drawable.y - b, window->drawable.width + 2 * b,
                                        window->drawable.height + 2 * b, TRUE, 0);
    if (fake)
        hvDestroyFakeWindow(fake);
    else
        InformationBox("hvRefresh pWin %p could not make fake window!\n",
                       static_cast<void *>(window));
    // The earlier value is restored, not zero, so that a refresh made in fake-window mode does not
    // end that mode.
    hvFakeWindowFlag = saved;
}

// Ends the whole client that owns the window, with its other windows too. The focus is moved to
// the root first, while the window still exists, and window must not be used after
// CloseDownClient, which may have freed it.
void hvClientClose(HWND client) {
    if (traceEnabled) ErrorF("hvClientClose: hwnd %p\n", reinterpret_cast<void *>(client));
    WindowPtr window = hvXWindowOf(client);
    if (!window) return;
    DeviceIntPtr kbd = hvKeyboardDevice;
    if (kbd && kbd->focusClass && kbd->focusClass->window == window) hvFocusChangeToRoot();
    const int index = CLIENT_ID(window->drawable.id);
    // A client whose connection is gone but whose resources are retained still has its
    // record; the server's own windows and empty slots are left alone.
    ClientPtr owner = index > 0 && index < MAXCLIENTS ? clientTable[index] : nullptr;
    if (owner) CloseDownClient(owner);
    if (traceEnabled) ErrorF("hvClientClose returning\n");
}

// Entry i of the table names bit i of the status word, so the order has to follow the flag values.
// A status of 0x201 has bits 0 and 9 set and prints WM_HINTS_INPUT and NORMAL.
void hvDumpFrameStatus(HWND client) {
    static const char *const names[] = {
        "WM_HINTS_INPUT", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_COLORMAP_WINDOWS",
        "UNUSED_10",      "UNUSED_20",     "UNUSED_40",        "UNUSED_80",
        "UNUSED_100",     "NORMAL",        "TRANSIENTFOR",     "OVERRIDEREDIRECT",
        "SAVEUNDER",      "WMGR_WITHDRAWN", "WMGR_NORMAL",     "WMGR_ICONIC",
        "WMGR_MAX"};
    const ULONG status = WinQueryWindowULong(client, hvWordStatus);
    char text[512] = "";
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++)
        if (status & (1u << i)) {
            // The bound is the space left less one, since strncat adds its zero beyond the count.
            strncat(text, " ", sizeof text - strlen(text) - 1);
            strncat(text, names[i], sizeof text - strlen(text) - 1);
        }
    ErrorF(" HV_STATUS hwnd %p x%lx%s\n", reinterpret_cast<void *>(client),
           static_cast<unsigned long>(status), text);
}
