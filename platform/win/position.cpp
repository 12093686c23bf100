// Positions: frame metrics and layout, moving, sizing, stacking, minimising and maximising,
// the pointer's move and size tracking, and the coordinate queries.
#include "win_internal.h"

#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halo::win {

// The first border flag that matches decides the width, which serves the sides and the bottom
// alike; title bar and menu add only to the top. With a sizing border of 4 and a title bar of 20,
// side and bottom are 4 and top is 24.
void frameMetrics(ULONG fcf, LONG &side, LONG &bottom, LONG &top) {
    const LONG *sv = globals().sysValues;
    LONG b = 0;
    if (fcf & FCF_SIZEBORDER)
        b = sv[SV_CXSIZEBORDER];
    else if (fcf & FCF_DLGBORDER)
        b = sv[SV_CXDLGFRAME];
    else if (fcf & FCF_BORDER)
        b = sv[SV_CXBORDER];
    side = bottom = b;
    top =
        b + ((fcf & FCF_TITLEBAR) ? sv[SV_CYTITLEBAR] : 0) + ((fcf & FCF_MENU) ? sv[SV_CYMENU] : 0);
}

// Writes the client's rectangle directly instead of calling setWindowPos, so from here the client
// gets WM_SIZE alone, and only when its size changes. With side 4, bottom 4 and top 24, a 200 by
// 100 frame puts its client at (4, 4), 192 by 72.
void layoutFrame(Wnd *f) {
    for (const Extension *e : gExtensions)
        if (e && e->frameLayout && f->frame) e->frameLayout(f);
    if (!f->frame || f->frame->state == FS_MINIMIZED) return;
    Wnd *c = wnd(f->frame->client);
    if (!c || c->parent != f) return;
    LONG side, bottom, top;
    frameMetrics(f->frame->fcf, side, bottom, top);
    LONG ncx = std::max<LONG>(0, f->cx - 2 * side), ncy = std::max<LONG>(0, f->cy - bottom - top);
    LONG ocx = c->cx, ocy = c->cy;
    c->x = side;
    c->y = bottom;
    c->cx = ncx;
    c->cy = ncy;
    // The rectangle is stored before the message goes out, so the procedure already sees it.
    // Nothing is touched after the send, because the handler may destroy windows.
    if (ocx != ncx || ocy != ncy) send(c, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
}

// The rectangle of the n-th minimised frame along the bottom of the screen.
static RECTL iconRect(Wnd *f) {
    // Slots are 168 apart: x is 8, then 176, then 344. A slot is taken only while a minimised
    // frame stands exactly on its corner, so one that was moved away frees it. The frame f is
    // skipped because setWindowPos has already marked it minimised while it still has its old
    // position.
    const LONG *sv = globals().sysValues;
    LONG cy = sv[SV_CYTITLEBAR] + 2 * sv[SV_CYSIZEBORDER], cx = 160;
    int slot = 0;
    for (;;) {
        RECTL r = makeRect(8 + slot * (cx + 8), 8, cx, cy);
        bool used = false;
        for (Wnd *k : globals().desktop->kids)
            if (k != f && k->frame && k->frame->state == FS_MINIMIZED && k->x == r.xLeft &&
                k->y == r.yBottom)
                used = true;
        if (!used) return r;
        ++slot;
    }
}

// Collects the request in swp, lets the window procedures change it, then commits it, repaints and
// notifies. A send may destroy the window, so the handle h is looked up again before w is used
// further. A change that the client refuses still returns true.
bool setWindowPos(Wnd *w, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool) {
    Globals &g = globals();
    if (!w || w->kind == WK_DESKTOP) {
        setError(PMERR_INVALID_HWND, "The window handle is not valid.");
        return false;
    }
    HWND h = w->h;
    FrameInfo *fi = w->frame.get();
    SWP swp{};
    swp.hwnd = h;
    swp.hwndInsertBehind = behind;
    if (!(fl & SWP_ZORDER) && w->parent) {
        // The record tells where the window stays in the stacking.
        auto &k = w->parent->kids;
        auto it = std::find(k.begin(), k.end(), w);
        TIV_ASSERT(it != k.end());
        swp.hwndInsertBehind = it == k.begin() || it == k.end() ? HWND_TOP : (*(it - 1))->h;
    }
    swp.x = (fl & SWP_MOVE) ? x : w->x;
    swp.y = (fl & SWP_MOVE) ? y : w->y;
    swp.cx = (fl & SWP_SIZE) ? cx : w->cx;
    swp.cy = (fl & SWP_SIZE) ? cy : w->cy;
    // Stays -1 when the frame is already in the requested state, and the later steps then see no
    // change of state.
    int newState = -1;
    if (fi && (fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE))) {
        LONG sb = g.sysValues[SV_CXSIZEBORDER], sby = g.sysValues[SV_CYSIZEBORDER];
        if (fl & SWP_MINIMIZE) {
            if (fi->state != FS_MINIMIZED) newState = FS_MINIMIZED;
            // A minimise carries no new size or position.
            fl &= ~(SWP_SIZE | SWP_MOVE);
            swp.x = w->x;
            swp.y = w->y;
            swp.cx = w->cx;
            swp.cy = w->cy;
        } else if (fl & SWP_MAXIMIZE) {
            if (fi->state != FS_MAXIMIZED) newState = FS_MAXIMIZED;
            // A maximised frame is larger than the screen so that its sizing border falls outside:
            // on 1024 by 768 with a border of 4 it sits at (-4, -4), 1032 by 776. A size or
            // position flag from the caller suppresses this rectangle.
            if (!(fl & (SWP_SIZE | SWP_MOVE))) {
                swp.x = -sb;
                swp.y = -sby;
                swp.cx = g.screenCx + 2 * sb;
                swp.cy = g.screenCy + 2 * sby;
                fl |= SWP_SIZE | SWP_MOVE;
            }
        } else {
            if (fi->state != FS_NORMAL) {
                newState = FS_NORMAL;
                if (!(fl & (SWP_SIZE | SWP_MOVE)) && fi->haveRestore) {
                    swp.x = fi->rx;
                    swp.y = fi->ry;
                    swp.cx = fi->rcx;
                    swp.cy = fi->rcy;
                    fl |= SWP_SIZE | SWP_MOVE;
                }
                if (!(fl & SWP_HIDE) && ((w->style & WS_VISIBLE) || (fl & SWP_SHOW)))
                    fl |= SWP_ACTIVATE;
            }
        }
    }
    swp.fl = fl;
    if (fi && newState >= 0) {
        if (Wnd *c = wnd(fi->client)) {
            // The client may rewrite the record; non-zero means it refused the change.
            if (send(c, WM_MINMAXFRAME, MPFROMP(&swp), 0)) return true;
            if (!wnd(h)) return false;
        }
    }
    if (!(swp.fl & SWP_NOADJUST)) {
        send(w, WM_ADJUSTWINDOWPOS, MPFROMP(&swp), 0);
        if (!wnd(h)) return false;
    }
    // The handlers may have edited the flags too, so those in the record count from here on;
    // newState stays as decided above.
    fl = swp.fl;
    SWP old{};
    old.fl = 0;
    old.x = w->x;
    old.y = w->y;
    old.cx = w->cx;
    old.cy = w->cy;
    old.hwnd = h;

    // These values must be taken before the window changes: exposeChanges needs the old visible
    // regions and the shift of the origin, and the notifications compare old with new.
    std::unordered_map<HWND, Region> before;
    snapshotVisible(before);
    bool wasVisible = isVisible(w);
    int oldState = fi ? fi->state : FS_NORMAL;
    POINTL oldOrigin = screenOrigin(w);
    // A plain move carries the window's pixels along.
    std::vector<uint8_t> saved;
    bool plainMove = (fl & SWP_MOVE) && wasVisible && newState < 0 &&
                     (!(fl & SWP_SIZE) || (swp.cx == w->cx && swp.cy == w->cy)) &&
                     (swp.x != w->x || swp.y != w->y);
    if (plainMove) {
        size_t n = (size_t)gfx::framebufferStride() * (size_t)globals().screenCy;
        saved.assign(gfx::framebufferBase(), gfx::framebufferBase() + n);
    }
    if (fi && newState >= 0) {
        // Saved only on leaving the normal state, so a frame that goes from normal to maximised to
        // minimised still restores to its normal rectangle, not to the screen-filling one.
        if (fi->state == FS_NORMAL && newState != FS_NORMAL) {
            fi->haveRestore = true;
            fi->rx = w->x;
            fi->ry = w->y;
            fi->rcx = w->cx;
            fi->rcy = w->cy;
        }
        if (newState == FS_NORMAL) fi->haveRestore = false;
        fi->state = newState;
        w->style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
        if (newState == FS_MINIMIZED) w->style |= WS_MINIMIZED;
        if (newState == FS_MAXIMIZED) w->style |= WS_MAXIMIZED;
        // SWP_MOVE and SWP_SIZE were cleared for a minimise, so the blocks below leave this icon
        // rectangle alone unless a handler set them again in the record.
        if (newState == FS_MINIMIZED) {
            RECTL ir = iconRect(w);
            w->x = ir.xLeft;
            w->y = ir.yBottom;
            w->cx = ir.xRight - ir.xLeft;
            w->cy = ir.yTop - ir.yBottom;
        }
    }
    if (fl & SWP_MOVE) {
        w->x = swp.x;
        w->y = swp.y;
    }
    if (fl & SWP_SIZE) {
        w->cx = std::max<LONG>(0, swp.cx);
        w->cy = std::max<LONG>(0, swp.cy);
    }
    if ((fl & SWP_ZORDER) && w->parent) {
        HWND b = swp.hwndInsertBehind;
        // A handle that is neither a special value nor another child of the same parent leaves the
        // stacking as it is, without an error.
        if (b == HWND_TOP || b == HWND_BOTTOM ||
            std::any_of(w->parent->kids.begin(), w->parent->kids.end(),
                        [b, w](Wnd *s) { return s->h == b && s != w; }))
            insertChild(w->parent, w, b);
    }
    if (fl & SWP_SHOW) w->style |= WS_VISIBLE;
    if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;
    bool moved = w->x != old.x || w->y != old.y || w->cx != old.cx || w->cy != old.cy ||
                 oldState != (fi ? fi->state : FS_NORMAL);
    if (fi && (moved || newState >= 0)) layoutFrame(w);
    if (!wnd(h)) return false;
    publishSurfaces();
    POINTL newOrigin = screenOrigin(w);
    // Tested again because a handler run by the layout may have resized or hidden the window, and
    // the saved pixels would no longer fit.
    bool keep = plainMove && w->cx == old.cx && w->cy == old.cy && isVisible(w);
    exposeChanges(before, moved ? w : nullptr, newOrigin.x - oldOrigin.x, newOrigin.y - oldOrigin.y,
                  keep ? &saved : nullptr);
    bool nowVisible = isVisible(w);

    // A window that is no longer shown (hidden, or inside a minimised frame) loses the capture.
    if (Wnd *c = wnd(g.capture); c && isAncestor(w, c) && !isVisible(c)) g.capture = 0;
    if (wasVisible && !nowVisible) {
        if (Wnd *a = wnd(g.active); a && isAncestor(w, a))
            setActive(nextTop(a), false);
        else if (Wnd *f = wnd(g.focus); f && isAncestor(w, f))
            setFocus(nullptr);
    }
    if (!wnd(h)) return false;
    if (w->cx != old.cx || w->cy != old.cy)
        send(w, WM_SIZE, MPFROM2SHORT(old.cx, old.cy), MPFROM2SHORT(w->cx, w->cy));
    if (!wnd(h)) return false;
    if ((w->x != old.x || w->y != old.y) && (w->cls->style & CS_MOVENOTIFY)) send(w, WM_MOVE, 0, 0);
    if (!wnd(h)) return false;
    if (wasVisible != nowVisible) send(w, WM_SHOW, MPFROMLONG(nowVisible), 0);
    if (!wnd(h)) return false;
    // The new state comes first, the old one second. Position and size are read again from the
    // window, because an icon slot, the clamp to zero or a handler can make them differ from the
    // request.
    SWP pair[2] = {swp, old};
    pair[0].x = w->x;
    pair[0].y = w->y;
    pair[0].cx = w->cx;
    pair[0].cy = w->cy;
    send(w, WM_WINDOWPOSCHANGED, MPFROMP(pair), 0);
    if (!wnd(h)) return false;
    // Only a top-level window changes the activation here. A frame that ends up minimised is not
    // activated, and minimising the active frame passes activation on.
    Wnd *top = topLevelOf(w);
    if (top == w) {
        if ((fl & (SWP_ACTIVATE | SWP_FOCUSACTIVATE)) && nowVisible &&
            !(fi && fi->state == FS_MINIMIZED))
            setActive(w, false);
        else if ((fl & (SWP_DEACTIVATE | SWP_FOCUSDEACTIVATE)) && g.active == h)
            setActive(nextTop(w), false);
        else if (fi && newState == FS_MINIMIZED && g.active == h)
            setActive(nextTop(w), false);
    }
    return wnd(h) != nullptr;
}

// For sizing, the window supplies its limits through WM_QUERYTRACKINFO, and the given x and y are
// ignored because the origin follows from the edges being moved. For a move the state of a
// maximised frame stays as it is.
void userTrack(Wnd *f, ULONG tf, LONG x, LONG y, LONG cx, LONG cy) {
    HWND h = f->h;
    if (f->frame && f->frame->state == FS_MINIMIZED) return;
    if (tf != TF_MOVE && f->frame && f->frame->state == FS_MAXIMIZED) {
        // A maximised frame that the user sizes is an ordinary frame from then on.
        f->frame->state = FS_NORMAL;
        f->frame->haveRestore = false;
        f->style &= ~WS_MAXIMIZED;
    }
    TRACKINFO ti{};
    send(f, WM_QUERYTRACKINFO, MPFROMLONG(tf), MPFROMP(&ti));
    if (!wnd(h)) return;
    if (tf != TF_MOVE) {
        // std::clamp needs a lower bound that is not above the upper one; if the limits cross, the
        // minimum wins.
        cx = std::clamp(cx, ti.ptlMinTrackSize.x,
                        std::max(ti.ptlMinTrackSize.x, ti.ptlMaxTrackSize.x));
        cy = std::clamp(cy, ti.ptlMinTrackSize.y,
                        std::max(ti.ptlMinTrackSize.y, ti.ptlMaxTrackSize.y));
    }
    ULONG fl = tf == TF_MOVE ? SWP_MOVE : SWP_MOVE | SWP_SIZE;
    // The right or top edge stays fixed while the opposite one moves: a frame at x 100 that
    // shrinks from 300 to 250 wide by its left edge gets x 150, so its right edge stays at 400.
    if (tf != TF_MOVE) {
        // Edges that do not move stay where they are.
        if (!(tf & TF_LEFT))
            x = f->x;
        else
            x = f->x + f->cx - cx;
        if (!(tf & TF_BOTTOM))
            y = f->y;
        else
            y = f->y + f->cy - cy;
        if (x == f->x && y == f->y) fl = SWP_SIZE;
    }
    setWindowPos(f, 0, x, y, cx, cy, fl, true);
}

} // namespace halo::win

using namespace halo::win;

BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    return setWindowPos(w, behind, x, y, cx, cy, fl, false);
}

BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || !pswp) return FALSE;
    *pswp = SWP{};
    pswp->hwnd = hwnd;
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    // Reports the window's own visible style, so a window inside a hidden parent can still give
    // SWP_SHOW.
    pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    if (w->frame && w->frame->state == FS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
    if (w->frame && w->frame->state == FS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
    HWND prev = 0;
    if (w->parent) {
        auto &k = w->parent->kids;
        auto it = std::find(k.begin(), k.end(), w);
        TIV_ASSERT(it != k.end());
        prev = it == k.begin() ? HWND_TOP : (*(it - 1))->h;
    }
    pswp->hwndInsertBehind = prev;
    return TRUE;
}

BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || !prcl) return FALSE;
    *prcl = RECTL{0, 0, w->cx, w->cy};
    return TRUE;
}

// Converts the rectangle in place, and the two directions undo each other. With side 4, bottom 4
// and top 24, the frame (0, 0)-(200, 100) gives the client (4, 4)-(196, 76). A window without
// frame data has metrics of 0 and leaves the rectangle unchanged.
BOOL APIENTRY WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient) {
    Lock lk;
    Wnd *f = wndErr(hwndFrame);
    if (!f || !prcl) return FALSE;
    LONG side, bottom, top;
    frameMetrics(f->frame ? f->frame->fcf : 0, side, bottom, top);
    if (fClient) { // frame -> client
        prcl->xLeft += side;
        prcl->xRight -= side;
        prcl->yBottom += bottom;
        prcl->yTop -= top;
    } else { // client -> frame
        prcl->xLeft -= side;
        prcl->xRight += side;
        prcl->yBottom -= bottom;
        prcl->yTop += top;
    }
    // An empty result is reported as FALSE, without an error.
    return prcl->xRight > prcl->xLeft && prcl->yTop > prcl->yBottom;
}

// A zero handle stands for the desktop on either side. Points are shifted in place by the
// difference of the two screen origins: from (100, 50) to (30, 20), the point (5, 5) becomes (75,
// 35).
BOOL APIENTRY WinMapWindowPoints(HWND from, HWND to, PPOINTL pts, LONG n) {
    Lock lk;
    Wnd *a = wndErr(from ? from : HWND_DESKTOP), *b = wndErr(to ? to : HWND_DESKTOP);
    if (!a || !b || !pts) return FALSE;
    POINTL oa = screenOrigin(a), ob = screenOrigin(b);
    for (LONG i = 0; i < n; ++i) {
        pts[i].x += oa.x - ob.x;
        pts[i].y += oa.y - ob.y;
    }
    return TRUE;
}
