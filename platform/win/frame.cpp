// The frame window procedure: decorations, user moves and sizes, frame controls.
#include "win_internal.h"

#include <algorithm>

namespace halo::win {

// Works through WM_SYSCOMMAND, so a button on the frame takes the same path as a double click on
// the title. The maximize button restores from any state but normal.
static void frameCommand(Wnd *f, int hit) {
    switch (hit) {
        case HT_CLOSE:
            send(f, WM_SYSCOMMAND, MPFROMLONG(SC_CLOSE), 0);
            break;
        case HT_MIN:
            send(f, WM_SYSCOMMAND, MPFROMLONG(SC_MINIMIZE), 0);
            break;
        case HT_MAX:
            send(f, WM_SYSCOMMAND,
                 MPFROMLONG(f->frame->state == FS_NORMAL ? SC_MAXIMIZE : SC_RESTORE), 0);
            break;
    }
}

static void trackInfo(Wnd *f, ULONG tf, TRACKINFO *ti) {
    const LONG *sv = globals().sysValues;
    LONG side, bottom, top;
    frameMetrics(f->frame->fcf, side, bottom, top);
    *ti = TRACKINFO{};
    ti->cxBorder = sv[SV_CXSIZEBORDER];
    ti->cyBorder = sv[SV_CYSIZEBORDER];
    ti->cxGrid = ti->cyGrid = 1;
    ti->cxKeyboard = ti->cyKeyboard = 8;
    ti->rclTrack = makeRect(f->x, f->y, f->cx, f->cy);
    ti->rclBoundary = RECTL{-32768, -32768, 32767, 32767};
    // Room for the title bar's buttons; at most the screen with its borders.
    ti->ptlMinTrackSize = POINTL{2 * side + 4 * sv[SV_CYTITLEBAR], top + bottom};
    ti->ptlMaxTrackSize = POINTL{globals().screenCx + 2 * side, globals().screenCy + top + bottom};
    ti->fs = tf;
}

// After a call that can run other window procedures, the button-down branch looks up `hwnd` again
// before touching `f` or `fi`, since the window may be gone. Windows without frame data go
// straight to the default procedure.
MRESULT EXPENTRY frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *f = wnd(hwnd);
    if (!f || !f->frame) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    FrameInfo *fi = f->frame.get();
    Globals &g = globals();
    switch (msg) {
        case WM_PAINT: {
            HPS hps = WinBeginPaint(hwnd, 0, nullptr);
            drawFrame(f, hps);
            WinEndPaint(hps);
            return 0;
        }
        case WM_ACTIVATE:
            // The client hears of its frame's activation.
            if (Wnd *c = wnd(fi->client)) send(c, WM_ACTIVATE, mp1, mp2);
            return 0;
        case WM_SETFOCUS:
            // On gaining the focus the frame hands it to its client, unless it has moved on
            // already. setFocus then tells the frame of its loss with FALSE in mp2, which fails
            // this test, so the handover does not repeat.
            if (SHORT1FROMMP(mp2) && g.focus == hwnd)
                if (Wnd *c = wnd(fi->client)) setFocus(c);
            return 0;
        case WM_QUERYTRACKINFO:
            if (mp2) trackInfo(f, LONGFROMMP(mp1), (TRACKINFO *)mp2);
            return MRFROMLONG(TRUE);
        case WM_TRANSLATEACCEL:
        case WM_MINMAXFRAME:
        case WM_ADJUSTWINDOWPOS:
            return 0;
        case WM_UPDATEFRAME:
            layoutFrame(f);
            invalidateWnd(f, visibleRegion(f), false);
            return 0;
        case WM_CHAR:
            return 0;
        case WM_CLOSE:
            if (Wnd *c = wnd(fi->client)) return send(c, WM_CLOSE, mp1, mp2);
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        case WM_SYSCOMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case SC_CLOSE:
                    // Posted, so closing begins from the queue and not inside the mouse message
                    // that led here.
                    if (Wnd *c = wnd(fi->client))
                        post(c, WM_CLOSE, 0, 0);
                    else
                        post(f, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    setWindowPos(f, 0, 0, 0, 0, 0, SWP_MINIMIZE, true);
                    return 0;
                case SC_MAXIMIZE:
                    setWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE | SWP_ZORDER | SWP_ACTIVATE,
                                 true);
                    return 0;
                case SC_RESTORE:
                    setWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER, true);
                    return 0;
            }
            return 0;
        case WM_BUTTON1DOWN: {
            POINTL o = screenOrigin(f);
            // The packed coordinates are relative to the frame, and the SHORT casts keep the sign:
            // with an origin of 100, 0xFFFE is -2 and gives 98. A captured pointer can lie left of
            // or below the frame.
            LONG sx = o.x + (SHORT)SHORT1FROMMP(mp1), sy = o.y + (SHORT)SHORT2FROMMP(mp1);
            if (g.active != hwnd || g.desktop->kids.front() != f)
                setWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER, true);
            if (!wnd(hwnd)) return 0;
            int hit = frameHit(f, sx, sy);
            if (hit == HT_TITLE && fi->state == FS_NORMAL) {
                fi->track = TF_MOVE;
            } else if (hit & HT_BORDER) {
                // Keeps the edge bits, which the release tests one by one; a corner has two.
                fi->track = hit & TF_MOVE;
            } else if (hit == HT_MIN || hit == HT_MAX || hit == HT_CLOSE) {
                // The command waits for the release, and the capture brings that release here even
                // when the pointer has left the frame.
                fi->pressed = hit;
                g.capture = hwnd;
                return MRFROMLONG(TRUE);
            }
            if (fi->track) {
                // The desktop asks the frame for its limits when a user move or size starts.
                send(f, WM_QUERYTRACKINFO, MPFROMLONG(fi->track), MPFROMP(&fi->ti));
                if (!wnd(hwnd)) return 0;
                // Nothing is resized during the drag: the release works out the new rectangle from
                // this snapshot and the distance moved.
                fi->trackStart = POINTL{sx, sy};
                fi->tx = f->x;
                fi->ty = f->y;
                fi->tcx = f->cx;
                fi->tcy = f->cy;
                g.capture = hwnd;
            }
            return MRFROMLONG(TRUE);
        }
        case WM_BUTTON1UP: {
            POINTL o = screenOrigin(f);
            LONG sx = o.x + (SHORT)SHORT1FROMMP(mp1), sy = o.y + (SHORT)SHORT2FROMMP(mp1);
            if (fi->pressed) {
                int hit = fi->pressed;
                fi->pressed = 0;
                if (g.capture == hwnd) g.capture = 0;
                if (frameHit(f, sx, sy) == hit) frameCommand(f, hit);
                return MRFROMLONG(TRUE);
            }
            if (!fi->track) return MRFROMLONG(TRUE);
            ULONG tf = fi->track;
            // Cleared before setWindowPos, so code that runs from it finds no drag in progress.
            fi->track = 0;
            if (g.capture == hwnd) g.capture = 0;
            LONG dx = sx - fi->trackStart.x, dy = sy - fi->trackStart.y;
            LONG x = fi->tx, y = fi->ty, cx = fi->tcx, cy = fi->tcy;
            if (tf == TF_MOVE) {
                x += dx;
                y += dy;
                if (dx || dy) setWindowPos(f, 0, x, y, cx, cy, SWP_MOVE, true);
                return MRFROMLONG(TRUE);
            }
            // Screen y grows upwards, so pulling the top edge up adds dy to the height, while
            // pulling the bottom edge up takes it away.
            if (tf & TF_LEFT) cx -= dx;
            if (tf & TF_RIGHT) cx += dx;
            if (tf & TF_BOTTOM) cy -= dy;
            if (tf & TF_TOP) cy += dy;
            const TRACKINFO &ti = fi->ti;
            // std::clamp needs an upper bound no lower than the lower one, whatever limits the
            // WM_QUERYTRACKINFO answer holds; if they conflict, the minimum wins.
            cx = std::clamp(cx, ti.ptlMinTrackSize.x,
                            std::max(ti.ptlMinTrackSize.x, ti.ptlMaxTrackSize.x));
            cy = std::clamp(cy, ti.ptlMinTrackSize.y,
                            std::max(ti.ptlMinTrackSize.y, ti.ptlMaxTrackSize.y));
            // Worked out after clamping so the right edge stays put: from x 100 and width 200,
            // dragging the left edge by 150 asks for 50, a minimum of 88 applies, and x becomes
            // 300 - 88 = 212.
            if (tf & TF_LEFT) x = fi->tx + fi->tcx - cx;
            if (tf & TF_BOTTOM) y = fi->ty + fi->tcy - cy;
            ULONG fl = SWP_SIZE | ((x != f->x || y != f->y) ? SWP_MOVE : 0);
            if (cx != f->cx || cy != f->cy || (fl & SWP_MOVE))
                setWindowPos(f, 0, x, y, cx, cy, fl, true);
            return MRFROMLONG(TRUE);
        }
        case WM_BUTTON1DBLCLK: {
            POINTL o = screenOrigin(f);
            LONG sx = o.x + (SHORT)SHORT1FROMMP(mp1), sy = o.y + (SHORT)SHORT2FROMMP(mp1);
            int hit = frameHit(f, sx, sy);
            // A double click nearly anywhere on a minimized frame restores it. The maximize button
            // is left to the last branch, where it acts as a press and restores on release.
            if (fi->state == FS_MINIMIZED && hit != HT_NONE && hit != HT_MAX) {
                send(f, WM_SYSCOMMAND, MPFROMLONG(SC_RESTORE), 0);
            } else if (hit == HT_SYSMENU) {
                send(f, WM_SYSCOMMAND, MPFROMLONG(SC_CLOSE), 0);
            } else if (hit == HT_TITLE && (fi->fcf & FCF_MAXBUTTON)) {
                send(f, WM_SYSCOMMAND,
                     MPFROMLONG(fi->state == FS_MAXIMIZED ? SC_RESTORE : SC_MAXIMIZE), 0);
            } else {
                // routeRaw sends a double click in place of the second press, so it must count as
                // a press here, or quick clicks on a button or border would be lost.
                return WinSendMsg(hwnd, WM_BUTTON1DOWN, mp1, mp2);
            }
            return MRFROMLONG(TRUE);
        }
        case WM_MOUSEMOVE:
            WinSetPointer(
                HWND_DESKTOP,
                WinQuerySysPointer(HWND_DESKTOP, fi->track ? SPTR_MOVE : SPTR_ARROW, FALSE));
            return MRFROMLONG(TRUE);
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace halo::win
