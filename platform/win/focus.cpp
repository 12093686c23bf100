// Activation and focus: which frame is active, which window has the keys, and where they go
// when a window leaves.
#include "win_internal.h"

#include <algorithm>

namespace halo::win {

// Looks through the desktop's children in a circle, starting just after `from`: with children A,
// B, C and B leaving, it tries C, then A. A `from` that is no longer in the list starts the search
// at index 0.
Wnd *nextTop(Wnd *from) {
    auto &k = globals().desktop->kids;
    auto it = std::find(k.begin(), k.end(), from);
    size_t start = it == k.end() ? 0 : (size_t)(it - k.begin()) + 1;
    for (size_t i = 0; i < k.size(); ++i) {
        Wnd *c = k[(start + i) % k.size()];
        if (c != from && (c->style & WS_VISIBLE) &&
            !(c->frame && c->frame->state == FS_MINIMIZED) && c->kind != WK_BOX)
            return c;
    }
    return nullptr;
}

// The remembered focus counts only while its handle still resolves and the window still lies under
// `top`; failing that the client gets the keys, then the top window itself.
static Wnd *focusTargetOf(Wnd *top) {
    if (!top) return nullptr;
    if (top->frame) {
        if (Wnd *lf = wnd(top->frame->lastFocus); lf && isAncestor(top, lf)) return lf;
        if (Wnd *c = wnd(top->frame->client)) return c;
    }
    return top;
}

// A send can run code that destroys windows or changes the activation, so handles are saved first
// and looked up again before the windows are used further. A null `top` only deactivates the old
// window.
void setActive(Wnd *top, bool raise) {
    Globals &g = globals();
    Wnd *old = wnd(g.active);
    if (top == old) return;
    if (top && raise) setWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER, false);
    Wnd *oldFocus = wnd(g.focus);
    Wnd *newFocus = focusTargetOf(top);
    HWND oldH = old ? old->h : 0, newH = top ? top->h : 0;
    HWND oldFH = oldFocus ? oldFocus->h : 0, newFH = newFocus ? newFocus->h : 0;
    // The old window is told first, then the new one.
    if (oldFocus) {
        // Stored so that focusTargetOf finds it when this frame is next activated.
        if (Wnd *t = topLevelOf(oldFocus); t && t->frame) t->frame->lastFocus = oldFH;
        g.focus = 0;
        send(oldFocus, WM_SETFOCUS, MPFROMLONG(newFH), MPFROMLONG(FALSE));
    }
    // The old window may have gone meanwhile, and its end may already have activated another.
    old = wnd(oldH);
    if (old) {
        g.active = 0;
        send(old, WM_ACTIVATE, MPFROMLONG(FALSE), MPFROMLONG(oldH));
        if (wnd(oldH)) invalidateWnd(old, visibleRegion(old), false);
    }
    if (top && wnd(newH) && g.active != newH) {
        g.active = newH;
        send(top, WM_ACTIVATE, MPFROMLONG(TRUE), MPFROMLONG(newH));
        if (wnd(newH)) invalidateWnd(top, visibleRegion(top), false);
        // The activation handler may have destroyed the target or activated another window; the
        // keys move only if neither happened.
        if ((newFocus = wnd(newFH)) && g.active == newH) {
            g.focus = newFH;
            send(newFocus, WM_SETFOCUS, MPFROMLONG(oldFH), MPFROMLONG(TRUE));
        }
    }
}

void setFocus(Wnd *w) {
    Globals &g = globals();
    Wnd *top = w ? topLevelOf(w) : nullptr;
    if (top && top->h != g.active) {
        // Leaves the wish in lastFocus, where setActive picks it up through focusTargetOf and
        // sends the focus messages itself.
        if (top->frame) top->frame->lastFocus = w->h;
        setActive(top, false);
        return;
    }
    Wnd *old = wnd(g.focus);
    if (old == w) return;
    HWND oldH = old ? old->h : 0, newH = w ? w->h : 0;
    // While the old window handles its loss, WinQueryFocus reports no focus.
    g.focus = 0;
    if (old) send(old, WM_SETFOCUS, MPFROMLONG(newH), MPFROMLONG(FALSE));
    if (w && wnd(newH)) {
        g.focus = newH;
        if (top && top->frame) top->frame->lastFocus = newH;
        send(w, WM_SETFOCUS, MPFROMLONG(oldH), MPFROMLONG(TRUE));
    }
}

} // namespace halo::win

using namespace halo::win;

HWND APIENTRY WinQueryActiveWindow(HWND) {
    Lock lk;
    return wnd(globals().active) ? globals().active : 0;
}

BOOL APIENTRY WinSetActiveWindow(HWND, HWND hwnd) {
    Lock lk;
    if (!hwnd) return TRUE; // nothing to do
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    Wnd *top = topLevelOf(w);
    if (!top) return FALSE;
    setActive(top, false);
    return TRUE;
}

HWND APIENTRY WinQueryFocus(HWND) {
    Lock lk;
    return wnd(globals().focus) ? globals().focus : 0;
}

BOOL APIENTRY WinSetFocus(HWND, HWND hwndFocus) {
    Lock lk;
    // Takes the keys from whichever window has them; the active window stays as it is.
    if (!hwndFocus || hwndFocus == HWND_DESKTOP) {
        setFocus(nullptr);
        return TRUE;
    }
    Wnd *w = wndErr(hwndFocus);
    if (!w) return FALSE;
    setFocus(w);
    return TRUE;
}
