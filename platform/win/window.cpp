// Window classes, the window tree, window words, positions, frames, activation and focus.
#include "win_internal.h"

#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halo::win {

static thread_local ERRORID tError = 0;
static thread_local std::string tErrorText;

void setError(ULONG code, const char *text) {
    tError = ((ERRORID)SEVERITY_ERROR << 16) | code;
    tErrorText = text ? text : "";
}

static void errorSink(ULONG errorId, const char *text) {
    // Graphics errors arrive as plain ids; keep them with the error severity.
    tError = errorId > 0xFFFF ? errorId : (((ERRORID)SEVERITY_ERROR << 16) | errorId);
    tErrorText = text ? text : "";
}

ERRORID takeError(std::string *text) {
    ERRORID id = tError;
    if (text) *text = tErrorText;
    tError = 0;
    tErrorText.clear();
    return id;
}

Wnd *wnd(HWND h) {
    auto &m = G().wnds;
    auto it = m.find(h);
    if (it == m.end() || it->second->dead) return nullptr;
    return it->second.get();
}

Wnd *wndErr(HWND h) {
    Wnd *w = wnd(h);
    if (!w) setError(PMERR_INVALID_HWND, "The window handle is not valid.");
    return w;
}

POINTL screenOrigin(const Wnd *w) {
    POINTL p{0, 0};
    for (const Wnd *x = w; x && x->kind != WK_DESKTOP && x->h != HWND_OBJECT; x = x->parent) {
        p.x += x->x;
        p.y += x->y;
    }
    return p;
}

RECTL screenRect(const Wnd *w) {
    POINTL p = screenOrigin(w);
    return makeRect(p.x, p.y, w->cx, w->cy);
}

bool isAncestor(const Wnd *a, const Wnd *w) {
    for (; w; w = w->parent)
        if (w == a) return true;
    return false;
}

Wnd *topLevelOf(Wnd *w) {
    while (w && w->parent && w->parent->kind != WK_DESKTOP) w = w->parent;
    if (!w || !w->parent) return nullptr;
    return w;
}

bool isVisible(const Wnd *w) {
    for (const Wnd *x = w; x; x = x->parent) {
        if (!(x->style & WS_VISIBLE)) return false;
        if (x->h == HWND_OBJECT) return false;
        // The client area of a minimised frame is not shown.
        if (x != w && x->frame && x->frame->state == FS_MINIMIZED) return false;
    }
    return true;
}

Region visibleRegion(const Wnd *w) {
    Region r;
    if (!isVisible(w)) return r;
    RECTL rc = screenRect(w);
    for (const Wnd *x = w->parent; x; x = x->parent) rc = rectIntersect(rc, screenRect(x));
    if (rectEmpty(rc)) return r;
    r.add(rc);
    // Everything above it: its own and its ancestors' higher siblings, and its children.
    for (const Wnd *x = w; x->parent; x = x->parent) {
        for (const Wnd *s : x->parent->kids) {
            if (s == x) break;
            if (s->style & WS_VISIBLE) r.subtract(screenRect(s));
        }
    }
    for (const Wnd *k : w->kids)
        if (k->style & WS_VISIBLE && !(w->frame && w->frame->state == FS_MINIMIZED))
            r.subtract(screenRect(k));
    r.normalize();
    return r;
}

static WndClass gFrameClass{"#1", frameProc, CS_FRAME, 0};
static WndClass gDesktopClass{"#32766", WinDefWindowProc, 0, 0};
static WndClass gBoxClass{"#32767", boxProc, CS_SAVEBITS, 0};
static WndClass gNativeClass{"HaloNative", nativeProc, CS_SIZEREDRAW, 8};

static WndClass *findClass(const char *name) {
    if (!name) return nullptr;
    if (!strcmp(name, "#1")) return &gFrameClass;
    if (!strcmp(name, gBoxClass.name.c_str())) return &gBoxClass;
    if (!strcmp(name, gNativeClass.name.c_str())) return &gNativeClass;
    auto it = G().classes.find(name);
    return it == G().classes.end() ? nullptr : &it->second;
}

static void insertChild(Wnd *parent, Wnd *w, HWND behind) {
    auto &k = parent->kids;
    k.erase(std::remove(k.begin(), k.end(), w), k.end());
    if (behind == HWND_BOTTOM) {
        k.push_back(w);
        return;
    }
    if (behind != HWND_TOP) {
        auto it = std::find_if(k.begin(), k.end(), [behind](Wnd *s) { return s->h == behind; });
        if (it != k.end()) {
            k.insert(it + 1, w);
            return;
        }
    }
    k.insert(k.begin(), w);
}

// Publishes every window's place and visible region to the display, so that presentation
// spaces clip right.
void publishSurfaces() {
    for (auto &[h, w] : G().wnds) {
        if (w->dead || w->kind == WK_DESKTOP) continue;
        Region v = visibleRegion(w.get());
        POINTL o = screenOrigin(w.get());
        std::vector<gfx::Rect> rs;
        for (const RECTL &r : v.rects())
            rs.push_back(gfx::Rect{r.xLeft - o.x, r.yBottom - o.y, r.xRight - o.x, r.yTop - o.y});
        gfx::SetWindowSurface(h, o.x, o.y, w->cx, w->cy, gfx::Region::FromRects(rs));
    }
    Region d = visibleRegion(G().desktop);
    std::vector<gfx::Rect> rs;
    for (const RECTL &r : d.rects()) rs.push_back(gfx::Rect{r.xLeft, r.yBottom, r.xRight, r.yTop});
    gfx::SetWindowSurface(HWND_DESKTOP, 0, 0, G().screenCx, G().screenCy,
                          gfx::Region::FromRects(rs));
}

const Extension *gExtensions[4];

void registerExtension(const Extension *e) {
    for (const Extension *&slot : gExtensions)
        if (!slot || slot == e) {
            slot = e;
            return;
        }
}

void ensureInit() {
    Globals &g = G();
    if (g.initialized) return;
    g.initialized = true;
    gfx::SetErrorSink(errorSink);
    initSysValues();
    auto d = std::make_unique<Wnd>();
    d->h = HWND_DESKTOP;
    d->kind = WK_DESKTOP;
    d->cls = &gDesktopClass;
    d->proc = WinDefWindowProc;
    d->style = WS_VISIBLE;
    d->cx = g.screenCx;
    d->cy = g.screenCy;
    g.desktop = d.get();
    g.wnds[HWND_DESKTOP] = std::move(d);
    auto o = std::make_unique<Wnd>();
    o->h = HWND_OBJECT;
    o->kind = WK_PLAIN;
    o->cls = &gDesktopClass;
    o->proc = WinDefWindowProc;
    g.wnds[HWND_OBJECT] = std::move(o);
    g.ptr = POINTL{g.screenCx / 2, g.screenCy / 2};
    gfx::SetPointerPos(g.ptr.x, g.ptr.y);
    publishSurfaces();
    invalidateWnd(g.desktop, Region(makeRect(0, 0, g.screenCx, g.screenCy)), false);
    startControl();
    for (const Extension *e : gExtensions)
        if (e && e->desktopStarted) e->desktopStarted();
}

Wnd *createWindow(Wnd *parent, const char *clsName, const char *name, ULONG style, LONG x, LONG y,
                  LONG cx, LONG cy, Wnd *owner, HWND behind, ULONG id, void *ctl) {
    WndClass *cls = findClass(clsName);
    if (!cls) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The window class is not registered.");
        return nullptr;
    }
    Queue *q = currentQueue();
    if (!q) {
        setError(PMERR_NO_MSG_QUEUE, "The thread has no message queue.");
        return nullptr;
    }
    auto up = std::make_unique<Wnd>();
    Wnd *w = up.get();
    w->h = newHandle();
    w->cls = cls;
    w->proc = cls->proc;
    w->kind = cls == &gFrameClass    ? WK_FRAME
              : cls == &gBoxClass    ? WK_BOX
              : cls == &gNativeClass ? WK_NATIVE
                                     : WK_PLAIN;
    w->parent = parent;
    w->owner = owner;
    w->id = id;
    w->style = style | (cls->style & (CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_PARENTCLIP |
                                      CS_SAVEBITS | CS_SYNCPAINT));
    w->x = x;
    w->y = y;
    w->cx = std::max<LONG>(cx, 0);
    w->cy = std::max<LONG>(cy, 0);
    w->words.assign((cls->cbWords + 3) / 4, 0);
    if (name) w->text = name;
    w->q = q;
    w->hab = q->hab;
    if (w->kind == WK_FRAME) w->frame = std::make_unique<FrameInfo>();
    G().wnds[w->h] = std::move(up);
    {
        std::lock_guard<std::mutex> gq(gQMutex);
        gWndQueue[w->h] = q;
    }
    bool show = style & WS_VISIBLE;
    w->style &= ~WS_VISIBLE;
    insertChild(parent, w, behind ? behind : HWND_TOP);
    HWND h = w->h;
    if (send(w, WM_CREATE, MPFROMP(ctl), 0)) {
        WinDestroyWindow(h);
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The window procedure refused WM_CREATE.");
        return nullptr;
    }
    if (!wnd(h)) return nullptr;
    if (w->cx || w->cy) send(w, WM_SIZE, 0, MPFROM2SHORT(w->cx, w->cy));
    if (!wnd(h)) return nullptr;
    if (show)
        setWindowPos(w, 0, 0, 0, 0, 0, SWP_SHOW, false);
    else
        publishSurfaces();
    return wnd(h);
}

void frameMetrics(ULONG fcf, LONG &side, LONG &bottom, LONG &top) {
    const LONG *sv = G().sysValues;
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
    if (ocx != ncx || ocy != ncy) send(c, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
}

// The rectangle of the n-th minimised frame along the bottom of the screen.
static RECTL iconRect(Wnd *f) {
    const LONG *sv = G().sysValues;
    LONG cy = sv[SV_CYTITLEBAR] + 2 * sv[SV_CYSIZEBORDER], cx = 160;
    int slot = 0;
    for (;;) {
        RECTL r = makeRect(8 + slot * (cx + 8), 8, cx, cy);
        bool used = false;
        for (Wnd *k : G().desktop->kids)
            if (k != f && k->frame && k->frame->state == FS_MINIMIZED && k->x == r.xLeft &&
                k->y == r.yBottom)
                used = true;
        if (!used) return r;
        ++slot;
    }
}

static Wnd *nextTop(Wnd *from) {
    auto &k = G().desktop->kids;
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

static Wnd *focusTargetOf(Wnd *top) {
    if (!top) return nullptr;
    if (top->frame) {
        if (Wnd *lf = wnd(top->frame->lastFocus); lf && isAncestor(top, lf)) return lf;
        if (Wnd *c = wnd(top->frame->client)) return c;
    }
    return top;
}

void setActive(Wnd *top, bool raise) {
    Globals &g = G();
    Wnd *old = wnd(g.active);
    if (top == old) return;
    if (top && raise) setWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER, false);
    Wnd *oldFocus = wnd(g.focus);
    Wnd *newFocus = focusTargetOf(top);
    HWND oldH = old ? old->h : 0, newH = top ? top->h : 0;
    HWND oldFH = oldFocus ? oldFocus->h : 0, newFH = newFocus ? newFocus->h : 0;
    // The old window is told first, then the new one.
    if (oldFocus) {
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
        if ((newFocus = wnd(newFH)) && g.active == newH) {
            g.focus = newFH;
            send(newFocus, WM_SETFOCUS, MPFROMLONG(oldFH), MPFROMLONG(TRUE));
        }
    }
}

void setFocus(Wnd *w) {
    Globals &g = G();
    Wnd *top = w ? topLevelOf(w) : nullptr;
    if (top && top->h != g.active) {
        if (top->frame) top->frame->lastFocus = w->h;
        setActive(top, false);
        return;
    }
    Wnd *old = wnd(g.focus);
    if (old == w) return;
    HWND oldH = old ? old->h : 0, newH = w ? w->h : 0;
    g.focus = 0;
    if (old) send(old, WM_SETFOCUS, MPFROMLONG(newH), MPFROMLONG(FALSE));
    if (w && wnd(newH)) {
        g.focus = newH;
        if (top && top->frame) top->frame->lastFocus = newH;
        send(w, WM_SETFOCUS, MPFROMLONG(oldH), MPFROMLONG(TRUE));
    }
}

static void collect(Wnd *w, std::vector<Wnd *> &out) {
    out.push_back(w);
    for (Wnd *k : w->kids) collect(k, out);
}

bool setWindowPos(Wnd *w, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool) {
    Globals &g = G();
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
    fl = swp.fl;
    SWP old{};
    old.fl = 0;
    old.x = w->x;
    old.y = w->y;
    old.cx = w->cx;
    old.cy = w->cy;
    old.hwnd = h;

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
        size_t n = (size_t)gfx::FramebufferStride() * (size_t)G().screenCy;
        saved.assign(gfx::FramebufferBase(), gfx::FramebufferBase() + n);
    }
    if (fi && newState >= 0) {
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
    SWP pair[2] = {swp, old};
    pair[0].x = w->x;
    pair[0].y = w->y;
    pair[0].cx = w->cx;
    pair[0].cy = w->cy;
    send(w, WM_WINDOWPOSCHANGED, MPFROMP(pair), 0);
    if (!wnd(h)) return false;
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

static void destroyTree(Wnd *w) {
    Globals &g = G();
    HWND h = w->h;
    send(w, WM_DESTROY, 0, 0);
    // Children go after their parent has heard of its end, deepest first. By handle: a child
    // may take a sibling with it, and that one's record may be freed meanwhile.
    std::vector<HWND> kids;
    for (Wnd *k : w->kids) kids.push_back(k->h);
    for (HWND kh : kids)
        if (Wnd *k = wnd(kh)) {
            k->destroying = true;
            destroyTree(k);
        }
    dropTimers(h);
    if (g.capture == h) g.capture = 0;
    if (g.focus == h) g.focus = 0;
    if (g.active == h) g.active = 0;
    clipboardWindowGone(h);
    if (w->frame) removeSwitchFor(w);
    if (w->parent) {
        auto &k = w->parent->kids;
        k.erase(std::remove(k.begin(), k.end(), w), k.end());
    }
    gfx::RemoveWindowSurface(h);
    w->dead = true;
    // Windows it owned outlive it without an owner.
    for (auto &[oh, o] : g.wnds)
        if (o->owner == w) o->owner = nullptr;
    {
        std::lock_guard<std::mutex> gq(gQMutex);
        gWndQueue.erase(h);
    }
}

void freeDead() {
    auto &m = G().wnds;
    for (auto it = m.begin(); it != m.end();)
        it = (it->second->dead && it->second->calls == 0) ? m.erase(it) : std::next(it);
}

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
        cx = std::clamp(cx, ti.ptlMinTrackSize.x,
                        std::max(ti.ptlMinTrackSize.x, ti.ptlMaxTrackSize.x));
        cy = std::clamp(cy, ti.ptlMinTrackSize.y,
                        std::max(ti.ptlMinTrackSize.y, ti.ptlMaxTrackSize.y));
    }
    ULONG fl = tf == TF_MOVE ? SWP_MOVE : SWP_MOVE | SWP_SIZE;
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

// --- classes and creation -----------------------------------------------------------------------

BOOL APIENTRY WinRegisterClass(HAB, PCSZ name, PFNWP proc, ULONG style, ULONG cbWindowData) {
    Lock lk;
    ensureInit();
    if (!name || !*name) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The class name is missing.");
        return FALSE;
    }
    WndClass &c = G().classes[name];
    c.name = name;
    c.proc = proc ? proc : WinDefWindowProc;
    c.style = style;
    c.cbWords = cbWindowData;
    return TRUE;
}

HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ cls, PCSZ name, ULONG style, LONG x, LONG y,
                              LONG cx, LONG cy, HWND hwndOwner, HWND behind, ULONG id, PVOID ctl,
                              PVOID) {
    Lock lk;
    ensureInit();
    Wnd *parent = wndErr(hwndParent ? hwndParent : HWND_DESKTOP);
    if (!parent) return 0;
    Wnd *owner = hwndOwner ? wnd(hwndOwner) : nullptr;
    Wnd *w = createWindow(parent, cls, name, style, x, y, cx, cy, owner, behind, id, ctl);
    return w ? w->h : 0;
}

HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ clientClass, PCSZ title, ULONG styleClient, HMODULE hmod,
                                 ULONG idResources, PHWND phwndClient) {
    Lock lk;
    ensureInit();
    Wnd *parent = wndErr(hwndParent ? hwndParent : HWND_DESKTOP);
    if (!parent) return 0;
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    Globals &g = G();
    LONG x = 0, y = 0, cx = 0, cy = 0;
    if (fcf & FCF_SHELLPOSITION) {
        // The shell's default place: a quarter of the screen, cascading (chosen).
        static int n = 0;
        cx = g.screenCx / 2;
        cy = g.screenCy / 2;
        x = 32 + 24 * (n % 8);
        y = g.screenCy - cy - 32 - 24 * (n % 8);
        ++n;
    }
    // Frames start hidden; the caller shows them when they are placed.
    Wnd *f = createWindow(parent, "#1", title, flStyle & ~WS_VISIBLE, x, y, cx, cy, nullptr,
                          HWND_TOP, idResources, nullptr);
    if (!f) return 0;
    HWND fh = f->h;
    f->frame->fcf = fcf;
    if (clientClass && *clientClass) {
        Wnd *c = createWindow(f, clientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0, f,
                              HWND_BOTTOM, FID_CLIENT, nullptr);
        if (!c) {
            WinDestroyWindow(fh);
            return 0;
        }
        if (!wnd(fh)) return 0;
        f->frame->client = c->h;
        if (phwndClient) *phwndClient = c->h;
    } else if (phwndClient) {
        *phwndClient = 0;
    }
    for (const Extension *e : gExtensions)
        if (e && e->frameCreated && wnd(fh)) e->frameCreated(f, hmod, idResources);
    if (!wnd(fh)) return 0;
    layoutFrame(f);
    if (!wnd(fh)) return 0; // the client's first WM_SIZE may have ended it
    if (fcf & FCF_TASKLIST) f->frame->hsw = addSwitchFor(f, title ? title : "");
    if (flStyle & WS_VISIBLE) setWindowPos(f, 0, 0, 0, 0, 0, SWP_SHOW, false);
    publishSurfaces();
    return fh;
}

BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || w->kind == WK_DESKTOP || hwnd == HWND_OBJECT) return FALSE;
    if (w->destroying) return TRUE;
    w->destroying = true;
    Globals &g = G();
    std::unordered_map<HWND, Region> before;
    snapshotVisible(before);
    bool wasActive = false;
    if (Wnd *a = wnd(g.active)) wasActive = isAncestor(w, a);
    Wnd *next = wasActive ? nextTop(topLevelOf(w)) : nullptr;
    HWND nextH = next ? next->h : 0;
    if (Wnd *f = wnd(g.focus); f && isAncestor(w, f) && !wasActive) setFocus(nullptr);
    destroyTree(w);
    publishSurfaces();
    exposeChanges(before, nullptr);
    if (wasActive && wnd(nextH)) setActive(wnd(nextH), false);
    freeDead();
    return TRUE;
}

PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || !pfnwp) return nullptr;
    PFNWP old = w->proc;
    w->proc = pfnwp;
    return old;
}

BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    return setWindowPos(w, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE, false);
}

BOOL APIENTRY WinIsWindow(HAB, HWND hwnd) {
    Lock lk;
    return wnd(hwnd) != nullptr;
}

BOOL APIENTRY WinIsWindowVisible(HWND hwnd) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    return w && isVisible(w);
}

BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    bool was = !(w->style & WS_DISABLED);
    if (fEnable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (was != (fEnable != 0)) send(w, WM_ENABLE, MPFROMLONG(fEnable), 0);
    return TRUE;
}

BOOL APIENTRY WinIsWindowEnabled(HWND hwnd) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    return w && !(w->style & WS_DISABLED);
}

HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id) {
    Lock lk;
    Wnd *p = wndErr(hwndParent);
    if (!p) return 0;
    for (Wnd *k : p->kids)
        if (k->id == id) return k->h;
    setError(PMERR_PARAMETER_OUT_OF_RANGE, "No child window has this id.");
    return 0;
}

static Wnd *childAt(Wnd *w, LONG sx, LONG sy, bool deep) {
    for (Wnd *k : w->kids) {
        if (!(k->style & WS_VISIBLE)) continue;
        RECTL r = screenRect(k);
        if (sx >= r.xLeft && sx < r.xRight && sy >= r.yBottom && sy < r.yTop) {
            if (!deep || (k->frame && k->frame->state == FS_MINIMIZED)) return k;
            Wnd *d = childAt(k, sx, sy, true);
            return d ? d : k;
        }
    }
    return nullptr;
}

namespace halo::win {
Wnd *windowAt(LONG sx, LONG sy) {
    Wnd *w = childAt(G().desktop, sx, sy, true);
    return w ? w : G().desktop;
}
} // namespace halo::win

HWND APIENTRY WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
    Lock lk;
    Wnd *w = wndErr(hwnd ? hwnd : HWND_DESKTOP);
    if (!w || !pptl) return 0;
    POINTL o = screenOrigin(w);
    Wnd *c = childAt(w, o.x + pptl->x, o.y + pptl->y, fChildren);
    if (c) return c->h;
    RECTL r = screenRect(w);
    LONG sx = o.x + pptl->x, sy = o.y + pptl->y;
    if (sx >= r.xLeft && sx < r.xRight && sy >= r.yBottom && sy < r.yTop) return w->h;
    return 0;
}

HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return 0;
    auto sib = [&](int dir) -> HWND {
        if (!w->parent) return 0;
        auto &k = w->parent->kids;
        auto it = std::find(k.begin(), k.end(), w);
        TIV_ASSERT(it != k.end());
        if (dir < 0) return it == k.begin() ? 0 : (*(it - 1))->h;
        return it + 1 == k.end() ? 0 : (*(it + 1))->h;
    };
    switch (cmd) {
        case QW_NEXT:
            return sib(1);
        case QW_PREV:
            return sib(-1);
        case QW_TOP:
            return w->kids.empty() ? 0 : w->kids.front()->h;
        case QW_BOTTOM:
            return w->kids.empty() ? 0 : w->kids.back()->h;
        case QW_OWNER:
            return w->owner && !w->owner->dead ? w->owner->h : 0;
        case QW_PARENT:
            return w->parent ? w->parent->h : 0;
        case QW_FRAMEOWNER:
            return w->owner && !w->owner->dead ? w->owner->h : 0;
        case QW_NEXTTOP:
        case QW_PREVTOP: {
            Wnd *t = topLevelOf(w);
            if (!t) return 0;
            auto &k = G().desktop->kids;
            auto it = std::find(k.begin(), k.end(), t);
            TIV_ASSERT(it != k.end());
            size_t n = k.size(), at = (size_t)(it - k.begin());
            for (size_t i = 1; i < n; ++i) {
                Wnd *c = k[cmd == QW_NEXTTOP ? (at + i) % n : (at + n - i) % n];
                if (c->style & WS_VISIBLE) return c->h;
            }
            return 0;
        }
    }
    setError(PMERR_PARAMETER_OUT_OF_RANGE, "The query code is not valid.");
    return 0;
}

HWND APIENTRY WinQueryDesktopWindow(HAB, HDC) {
    return HWND_DESKTOP;
}

HWND APIENTRY WinQueryActiveWindow(HWND) {
    Lock lk;
    return wnd(G().active) ? G().active : 0;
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
    return wnd(G().focus) ? G().focus : 0;
}

BOOL APIENTRY WinSetFocus(HWND, HWND hwndFocus) {
    Lock lk;
    if (!hwndFocus || hwndFocus == HWND_DESKTOP) {
        setFocus(nullptr);
        return TRUE;
    }
    Wnd *w = wndErr(hwndFocus);
    if (!w) return FALSE;
    setFocus(w);
    return TRUE;
}

BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ text) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    w->text = text ? text : "";
    if (w->frame || w->kind == WK_BOX) invalidateWnd(w, visibleRegion(w), false);
    HWND h = w->h;
    for (const Extension *e : gExtensions)
        if (e && e->textChanged && wnd(h)) e->textChanged(wnd(h));
    return TRUE;
}

LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cch, PCHAR buf) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || !buf || cch <= 0) return 0;
    LONG n = std::min<LONG>(cch - 1, (LONG)w->text.size());
    memcpy(buf, w->text.data(), n);
    buf[n] = 0;
    return n;
}

LONG APIENTRY WinQueryClassName(HWND hwnd, LONG cch, PCHAR buf) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w || !buf || cch <= 0) return 0;
    LONG n = std::min<LONG>(cch - 1, (LONG)w->cls->name.size());
    memcpy(buf, w->cls->name.data(), n);
    buf[n] = 0;
    return n;
}

HDC APIENTRY WinOpenWindowDC(HWND hwnd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return 0;
    if (!w->hdc) w->hdc = gfx::OpenWindowDC(hwnd);
    return w->hdc;
}

HWND APIENTRY WinWindowFromDC(HDC hdc) {
    Lock lk;
    return gfx::WindowOfDC(hdc);
}

// --- window words -------------------------------------------------------------------------------

static uintptr_t *wordSlot(Wnd *w, LONG index) {
    if (index < 0 || index % 4 || (size_t)(index / 4) >= w->words.size()) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The window word index is out of range.");
        return nullptr;
    }
    return &w->words[index / 4];
}

PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return nullptr;
    uintptr_t *s = wordSlot(w, index);
    return s ? (PVOID)*s : nullptr;
}

BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    uintptr_t *s = wordSlot(w, index);
    if (!s) return FALSE;
    *s = (uintptr_t)p;
    return TRUE;
}

ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return 0;
    if (index == QWL_STYLE) return w->style;
    if (index == QWS_ID) return w->id;
    uintptr_t *s = wordSlot(w, index);
    return s ? (ULONG)*s : 0;
}

BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (index == QWL_STYLE) {
        w->style = ul;
        return TRUE;
    }
    if (index == QWS_ID) {
        w->id = ul;
        return TRUE;
    }
    uintptr_t *s = wordSlot(w, index);
    if (!s) return FALSE;
    *s = ul;
    return TRUE;
}

BOOL APIENTRY WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (index == QWL_STYLE) {
        w->style = (w->style & ~flMask) | (flData & flMask);
        return TRUE;
    }
    uintptr_t *s = wordSlot(w, index);
    if (!s) return FALSE;
    *s = (ULONG)((((ULONG)*s) & ~flMask) | (flData & flMask));
    return TRUE;
}

// --- positions ----------------------------------------------------------------------------------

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

// --- default processing -------------------------------------------------------------------------

MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_PAINT: {
            HPS hps = WinBeginPaint(hwnd, 0, nullptr);
            WinEndPaint(hps);
            return 0;
        }
        case WM_CLOSE:
            WinPostMsg(hwnd, WM_QUIT, 0, 0);
            return 0;
        case WM_BUTTON1DOWN:
        case WM_BUTTON2DOWN:
        case WM_BUTTON3DOWN:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON2DBLCLK:
        case WM_BUTTON3DBLCLK: {
            // A click activates and raises the frame it falls in.
            Wnd *top = topLevelOf(w);
            if (top && (G().active != top->h || G().desktop->kids.front() != top))
                setWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER, true);
            return MRFROMLONG(TRUE);
        }
        case WM_MOUSEMOVE:
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
            return MRFROMLONG(TRUE);
        case WM_CHAR:
            if (w->owner && !w->owner->dead) return send(w->owner, msg, mp1, mp2);
            return 0;
        case WM_SYSCOMMAND:
            if (Wnd *top = topLevelOf(w); top && top != w) return send(top, msg, mp1, mp2);
            return 0;
        default:
            return 0;
    }
}
