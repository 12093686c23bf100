// Window classes, the window tree and its queries, window words, texts and default processing.
#include "win_internal.h"

#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halo::win {

// Keeps the window tree and serves the calls that create, destroy, find and query windows, hold
// their texts and words, and handle messages by default. A global map owns the records by handle,
// while parents list their children as plain pointers, topmost first. Sending a message can run
// code that destroys windows, so functions keep the handle and look it up again afterwards.
// Destroyed records are first marked dead and freed later by freeDead. After the tree changes,
// publishSurfaces passes positions and visible regions to the graphics layer. The last error is
// kept per thread.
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

// Reading clears: a second call on the same thread returns 0 and an empty text until something
// fails again.
ERRORID takeError(std::string *text) {
    ERRORID id = tError;
    if (text) *text = tErrorText;
    tError = 0;
    tErrorText.clear();
    return id;
}

// A record can outlive its window, so a dead one counts as not found even while it is still in the
// map.
Wnd *wnd(HWND h) {
    auto &m = globals().wnds;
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
    // Each position is relative to the parent, so they add up: a child at 10,20 in a top window at
    // 100,50 lies at 110,70 on the screen. The desktop and the object window end the walk.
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
    // One hidden ancestor hides the whole branch, and nothing under the object window is ever
    // shown.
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
    // Everything above it: its own and its ancestors' higher siblings, and its children.
    std::vector<gfx::Rect> above;
    for (const Wnd *x = w; x->parent; x = x->parent) {
        // Children are kept topmost first, so stopping at x collects just the siblings above it.
        // Doing this at each level also takes in whatever covers an ancestor.
        for (const Wnd *s : x->parent->kids) {
            if (s == x) break;
            if (s->style & WS_VISIBLE) above.push_back(toRect(screenRect(s)));
        }
    }
    for (const Wnd *k : w->kids)
        if (k->style & WS_VISIBLE && !(w->frame && w->frame->state == FS_MINIMIZED))
            above.push_back(toRect(screenRect(k)));
    return regionOf(rc).Subtract(Region::FromRects(above));
}

static WndClass gFrameClass{"#1", frameProc, CS_FRAME, 0};
static WndClass gDesktopClass{"#32766", WinDefWindowProc, 0, 0};
static WndClass gBoxClass{"#32767", boxProc, CS_SAVEBITS, 0};
static WndClass gNativeClass{"HaloNative", nativeProc, CS_SIZEREDRAW, 8};

// Built-in names are compared first, so a registered class with one of these names is never found.
static WndClass *findClass(const char *name) {
    if (!name) return nullptr;
    if (!strcmp(name, "#1")) return &gFrameClass;
    if (!strcmp(name, gBoxClass.name.c_str())) return &gBoxClass;
    if (!strcmp(name, gNativeClass.name.c_str())) return &gNativeClass;
    auto it = globals().classes.find(name);
    return it == globals().classes.end() ? nullptr : &it->second;
}

void insertChild(Wnd *parent, Wnd *w, HWND behind) {
    auto &k = parent->kids;
    // Removing w first lets the same call move a window that is already a child; without it the
    // list would hold w twice.
    k.erase(std::remove(k.begin(), k.end(), w), k.end());
    if (behind == HWND_BOTTOM) {
        k.push_back(w);
        return;
    }
    if (behind != HWND_TOP) {
        // Inserting behind a sibling puts w one place below it: W behind B turns A, B, C into A,
        // B, W, C. An unknown sibling falls through to the top place.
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
    for (auto &[h, w] : globals().wnds) {
        if (w->dead || w->kind == WK_DESKTOP) continue;
        Region v = visibleRegion(w.get());
        POINTL o = screenOrigin(w.get());
        v.Offset(-o.x, -o.y);
        gfx::setWindowSurface(h, o.x, o.y, w->cx, w->cy, v);
    }
    gfx::setWindowSurface(HWND_DESKTOP, 0, 0, globals().screenCx, globals().screenCy,
                          visibleRegion(globals().desktop));
}

const Extension *gExtensions[4];

void registerExtension(const Extension *e) {
    // A pointer already present takes its own slot again, so registering twice has no effect.
    // Slots fill from the front, and with all four taken a further extension is not stored.
    for (const Extension *&slot : gExtensions)
        if (!slot || slot == e) {
            slot = e;
            return;
        }
}

void ensureInit() {
    Globals &g = globals();
    if (g.initialized) return;
    // Set before the work starts, so a call that comes back here from one of the steps below
    // returns at once.
    g.initialized = true;
    gfx::setErrorSink(errorSink);
    initSysValues();
    auto d = std::make_unique<Wnd>();
    d->h = HWND_DESKTOP;
    d->kind = WK_DESKTOP;
    d->cls = &gDesktopClass;
    d->proc = WinDefWindowProc;
    // isVisible climbs up to the desktop, so without this style no window would ever count as
    // visible.
    d->style = WS_VISIBLE;
    d->cx = g.screenCx;
    d->cy = g.screenCy;
    g.desktop = d.get();
    g.wnds[HWND_DESKTOP] = std::move(d);
    // The object window has no parent and is not made visible, which keeps its children off the
    // screen and out of the desktop's list.
    auto o = std::make_unique<Wnd>();
    o->h = HWND_OBJECT;
    o->kind = WK_PLAIN;
    o->cls = &gDesktopClass;
    o->proc = WinDefWindowProc;
    g.wnds[HWND_OBJECT] = std::move(o);
    g.ptr = POINTL{g.screenCx / 2, g.screenCy / 2};
    gfx::setPointerPos(g.ptr.x, g.ptr.y);
    publishSurfaces();
    invalidateWnd(g.desktop, regionOf(makeRect(0, 0, g.screenCx, g.screenCy)), false);
    startControl();
    for (const Extension *e : gExtensions)
        if (e && e->desktopStarted) e->desktopStarted();
}

// Makes the record, links it into the map, the queue table and the parent's list, then lets the
// window procedure accept it. Null comes back for an unknown class, a thread without a queue, a
// refused WM_CREATE, or a window that was destroyed on the way.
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
    // Sizes are in bytes and a slot stands for four of them, rounded up: 8 bytes give two slots, 9
    // give three.
    w->words.assign((cls->cbWords + 3) / 4, 0);
    if (name) w->text = name;
    w->q = q;
    w->hab = q->hab;
    if (w->kind == WK_FRAME) w->frame = std::make_unique<FrameInfo>();
    globals().wnds[w->h] = std::move(up);
    {
        std::lock_guard<std::mutex> gq(gQMutex);
        gWndQueue[w->h] = q;
    }
    // The window starts hidden whatever the caller asked, so that it is created and sized before
    // setWindowPos shows it.
    bool show = style & WS_VISIBLE;
    w->style &= ~WS_VISIBLE;
    insertChild(parent, w, behind ? behind : HWND_TOP);
    // Each send can run code that destroys the window and frees its record, so the handle is
    // looked up again before w is used.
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

static void destroyTree(Wnd *w) {
    Globals &g = globals();
    HWND h = w->h;
    // The procedure hears of the end while its window, children and handle are all still in place.
    send(w, WM_DESTROY, 0, 0);
    // Children go after their parent has heard of its end, deepest first. By handle: a child
    // may take a sibling with it, and that one's record may be freed meanwhile.
    std::vector<HWND> kids;
    for (Wnd *k : w->kids) kids.push_back(k->h);
    for (HWND kh : kids)
        if (Wnd *k = wnd(kh)) {
            // Marked so that a WinDestroyWindow for this child from inside a handler returns at
            // once instead of tearing it down twice.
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
    gfx::removeWindowSurface(h);
    // Only marked: procedures further up the stack may still be using the record, so freeing is
    // left to freeDead.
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
    auto &m = globals().wnds;
    // A record whose calls count is not zero stays for a later pass.
    for (auto it = m.begin(); it != m.end();)
        it = (it->second->dead && it->second->calls == 0) ? m.erase(it) : std::next(it);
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
    // Registering a name again overwrites its record. Windows already made keep the procedure they
    // copied at creation.
    WndClass &c = globals().classes[name];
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

// Builds the frame, client, extension parts, layout and task list entry in that order, and shows
// the frame last. Steps in between can run application code, so the frame is looked up by handle
// again after them.
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ clientClass, PCSZ title, ULONG styleClient, HMODULE hmod,
                                 ULONG idResources, PHWND phwndClient) {
    Lock lk;
    ensureInit();
    Wnd *parent = wndErr(hwndParent ? hwndParent : HWND_DESKTOP);
    if (!parent) return 0;
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    Globals &g = globals();
    LONG x = 0, y = 0, cx = 0, cy = 0;
    if (fcf & FCF_SHELLPOSITION) {
        // The shell's default place: a quarter of the screen, cascading (chosen).
        static int n = 0;
        cx = g.screenCx / 2;
        cy = g.screenCy / 2;
        // y counts from the bottom, so the cascade steps right and down. On a 1024 by 768 screen
        // the first frame is 512 by 384 at 32,352, the second is at 56,328, and the ninth is back
        // at the first place.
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
        // The client starts without a size, so createWindow sends it no WM_SIZE; that comes when
        // layoutFrame places it. Being owned by the frame, it also passes unhandled WM_CHAR
        // messages on to it through WinDefWindowProc.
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
    // A handler of WM_DESTROY may call this again for the same window; the first call finishes the
    // work.
    if (w->destroying) return TRUE;
    w->destroying = true;
    Globals &g = globals();
    std::unordered_map<HWND, Region> before;
    // Taken while the window is still in place; exposeChanges gets it afterwards as the state
    // before the change.
    snapshotVisible(before);
    bool wasActive = false;
    if (Wnd *a = wnd(g.active)) wasActive = isAncestor(w, a);
    // Chosen before the destruction, while w still has its place in the order, and kept as a
    // handle because that window may go too.
    Wnd *next = wasActive ? nextTop(topLevelOf(w)) : nullptr;
    HWND nextH = next ? next->h : 0;
    // When w holds the active window the focus is left alone here, since destroyTree clears it and
    // setActive follows.
    if (Wnd *f = wnd(g.focus); f && isAncestor(w, f) && !wasActive) setFocus(nullptr);
    destroyTree(w);
    publishSurfaces();
    exposeChanges(before, nullptr);
    if (wasActive && wnd(nextH)) setActive(wnd(nextH), false);
    // Comes last, because until here pointers to dead records may still be in use.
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
    // Sent only on a real change and after the style is updated, so a handler that asks sees the
    // new state.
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
    // The first visible child that holds the point is the topmost one. A deep search goes on
    // inside it but stops at a minimised frame, whose children are not shown.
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
    Wnd *w = childAt(globals().desktop, sx, sy, true);
    // A point that no child holds belongs to the desktop, even one outside the screen, so after
    // ensureInit the result is never null.
    return w ? w : globals().desktop;
}
} // namespace halo::win

HWND APIENTRY WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
    Lock lk;
    Wnd *w = wndErr(hwnd ? hwnd : HWND_DESKTOP);
    if (!w || !pptl) return 0;
    POINTL o = screenOrigin(w);
    // The point comes relative to w and is searched in screen coordinates. With fChildren false
    // only direct children are tried.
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
    // Children are listed topmost first, so +1 is the next window below and -1 the one above; 0
    // comes back at either end.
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
            auto &k = globals().desktop->kids;
            auto it = std::find(k.begin(), k.end(), t);
            TIV_ASSERT(it != k.end());
            size_t n = k.size(), at = (size_t)(it - k.begin());
            for (size_t i = 1; i < n; ++i) {
                // Walks the top windows as a ring and skips hidden ones. With four of them and t
                // at 3, QW_NEXTTOP tries 0, 1, 2 and QW_PREVTOP 2, 1, 0; t itself is never
                // returned.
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
    // One byte is kept for the terminator and not counted in the result: cch 4 and the text
    // "abcdef" store "abc" and return 3.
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
    if (!w->hdc) w->hdc = gfx::openWindowDC(hwnd);
    return w->hdc;
}

HWND APIENTRY WinWindowFromDC(HDC hdc) {
    Lock lk;
    return gfx::windowOfDC(hdc);
}

// --- window words -------------------------------------------------------------------------------

static uintptr_t *wordSlot(Wnd *w, LONG index) {
    // The index is a byte offset in steps of four: with 8 bytes of words, 0 and 4 are valid while
    // 2 and 8 are refused. Each slot is as wide as a pointer, so a pointer fits even where it
    // takes 8 bytes.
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
        // Bits outside the mask keep their value: 0x0F with data 0x30 and mask 0x33 becomes 0x3C.
        w->style = (w->style & ~flMask) | (flData & flMask);
        return TRUE;
    }
    uintptr_t *s = wordSlot(w, index);
    if (!s) return FALSE;
    *s = (ULONG)((((ULONG)*s) & ~flMask) | (flData & flMask));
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
            // The window itself is not destroyed here; the quit message goes through the queue and
            // leaves that to the program.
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
            // Skipped when the frame is already both active and topmost, so repeated clicks change
            // nothing.
            if (top && (globals().active != top->h || globals().desktop->kids.front() != top))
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
            // The top != w test keeps a top window from sending the command to itself without end.
            if (Wnd *top = topLevelOf(w); top && top != w) return send(top, msg, mp1, mp2);
            return 0;
        default:
            return 0;
    }
}
