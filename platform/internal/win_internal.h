// Internal state of the window services, shared with the dialogs and the live view. Everything
// here is guarded by the platform lock (HaloLock) unless a comment says that gQMutex guards it.
#pragma once

#include "halo/doscalls.h"
#include "halo/hvshapi.h"
#include "halo/hvwin.h"
#include "halo/testing.h"
#include "tiv/assert.h"

#include "surface.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx = halo::gfx;

namespace halo::win {

// The window manager keeps its visible and update areas (screen coordinates) in the display's
// band regions, so they reach the display and HRGN handles as they are.
using Region = gfx::Region;

inline gfx::Rect toRect(const RECTL &r) { return gfx::Rect{r.xLeft, r.yBottom, r.xRight, r.yTop}; }
inline RECTL toRectl(const gfx::Rect &r) { return RECTL{r.x0, r.y0, r.x1, r.y1}; }
inline Region regionOf(const RECTL &r) { return Region(toRect(r)); }
inline RECTL regionBounds(const Region &r) { return toRectl(r.Bounds()); }
// RGN_NULL, RGN_RECT or RGN_COMPLEX (the WinQueryUpdateRegion codes).
inline LONG regionKind(const Region &r) {
    return r.Empty() ? RGN_NULL : r.Rects().size() == 1 ? RGN_RECT : RGN_COMPLEX;
}

inline bool rectEmpty(const RECTL &r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }
inline RECTL rectIntersect(const RECTL &a, const RECTL &b) {
    RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
            std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
    return rectEmpty(r) ? RECTL{0, 0, 0, 0} : r;
}
inline RECTL makeRect(LONG x, LONG y, LONG cx, LONG cy) { return RECTL{x, y, x + cx, y + cy}; }

struct Queue;

struct WndClass {
    std::string name;
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG cbWords = 0;
};

// Frame states.
enum { FS_NORMAL = 0, FS_MINIMIZED = 1, FS_MAXIMIZED = 2 };

struct FrameInfo {
    ULONG fcf = 0;
    HWND client = 0;
    int state = FS_NORMAL;
    bool haveRestore = false;
    LONG rx = 0, ry = 0, rcx = 0, rcy = 0; // rectangle kept for restore
    HSWITCH hsw = 0;
    HWND lastFocus = 0;
    // A user move or size under way (pointer drag).
    int track = 0; // TF_ flags, 0 = none
    POINTL trackStart{};
    LONG tx = 0, ty = 0, tcx = 0, tcy = 0;
    TRACKINFO ti{};
    int pressed = 0; // frame button pressed (hit code) while the pointer is down
};

// Window kinds the platform draws itself.
enum { WK_PLAIN = 0, WK_DESKTOP, WK_FRAME, WK_BOX, WK_NATIVE };

struct Wnd {
    HWND h = 0;
    int kind = WK_PLAIN;
    WndClass *cls = nullptr;
    PFNWP proc = nullptr;
    Wnd *parent = nullptr; // a live window is in its parent's kids, exactly once
    Wnd *owner = nullptr;
    std::vector<Wnd *> kids; // kids[0] is the topmost
    ULONG id = 0;
    ULONG style = 0;
    LONG x = 0, y = 0, cx = 0, cy = 0; // relative to the parent
    std::vector<uintptr_t> words;
    std::string text;
    Queue *q = nullptr;
    HAB hab = 0;
    HDC hdc = 0;
    Region upd; // update region, screen coordinates
    std::unique_ptr<FrameInfo> frame;
    void *extra = nullptr; // per-kind data (boxes, native windows)
    bool dead = false;
    bool destroying = false;
    int calls = 0; // calls into the window's procedure under way
};

struct Timer {
    HWND hwnd = 0;
    ULONG id = 0;
    ULONG period = 0;
    uint64_t due = 0;
    Queue *q = nullptr;
};

// Raw desktop input, routed when a queue thread takes it.
struct RawInput {
    enum Kind { MOVE, BUTTON, KEY } kind = MOVE;
    LONG x = 0, y = 0;
    ULONG button = 0;
    bool down = false;
    ULONG scan = 0;
    ULONG ch = 0; // KEY: a character to deliver without a scan-code table lookup
    uint64_t time = 0;
};

struct Queue {
    HMQ h = 0;
    HAB hab = 0;
    ULONG tid = 0;
    size_t cap = 0;
    // Guarded by gQMutex.
    std::deque<QMSG> posted;
    std::deque<QMSG> input;
    std::deque<std::function<void()>> actions;
    bool waiting = false;
    bool sleeping = false; // in cv's wait, not only looking at dirty
    std::atomic<bool> dirty{false}; // also read without gQMutex by the waiting thread's look
    bool dead = false;
    std::condition_variable cv;
    // Something may have arrived; called with gQMutex held. Only a sleeper needs the notify.
    void Wake() {
        dirty = true;
        if (sleeping) cv.notify_all();
    }
    // Guarded by the platform lock.
    std::vector<PFNINPUTHOOK> hooks;
    int modal = 0;
    ULONG lockDepth = 0; // platform-lock depth kept while the thread waits
};

struct Pointer {
    HPOINTER h = 0;
    bool system = false; // a system pointer itself (not a copy): never destroyed
    gfx::PointerImage img;
};

struct Globals {
    bool initialized = false;
    std::unordered_map<HWND, std::unique_ptr<Wnd>> wnds; // live and dying windows
    std::map<std::string, WndClass> classes;
    Wnd *desktop = nullptr;
    HWND active = 0;
    HWND focus = 0;
    HWND capture = 0;
    std::vector<Timer> timers;
    std::unordered_map<HPOINTER, Pointer> pointers;
    HPOINTER curPointer = 0;
    POINTL ptr{0, 0};
    ULONG buttons = 0; // bits 0..2: buttons 1..3 held
    HWND lastClickWnd = 0;
    ULONG lastClickButton = 0;
    uint64_t lastClickTime = 0;
    POINTL lastClickPos{};
    bool lastWasDbl = false;
    uint8_t keysDown[256] = {};
    LONG sysValues[SV_CSYSVALUES] = {};
    LONG screenCx = 1024, screenCy = 768;
};

Globals &globals();
// Guards queue contents, the hwnd -> queue map and raw input.
// These live for the whole process (never destroyed): the control and native threads may
// still use them while the process ends.
extern std::mutex &gQMutex;
extern std::unordered_map<HWND, Queue *> &gWndQueue; // guarded by gQMutex
extern std::deque<RawInput> &gRaw;                   // guarded by gQMutex
extern std::vector<Queue *> &gQueues;                // guarded by gQMutex

// Handles: never reused.
ULONG newHandle();

// The platform lock, held for the duration of a call.
struct Lock {
    Lock() { HaloLock(); }
    ~Lock() { HaloUnlock(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

void ensureInit();
Wnd *wnd(HWND h);    // live window or null (sets no error)
Wnd *wndErr(HWND h); // live window, or null with PMERR_INVALID_HWND
void setError(ULONG code, const char *text = nullptr);
Queue *currentQueue(); // the calling thread's queue or null

// Screen rectangle of a window.
RECTL screenRect(const Wnd *w);
POINTL screenOrigin(const Wnd *w);
bool isVisible(const Wnd *w);                // it and every ancestor are visible
bool isAncestor(const Wnd *a, const Wnd *w); // a is w or above it
Wnd *topLevelOf(Wnd *w);                     // the child of the desktop that holds w
Region visibleRegion(const Wnd *w);          // screen coordinates, children excluded

// Regions and painting (paint.cpp).
void snapshotVisible(std::unordered_map<HWND, Region> &out);
// After a change of the window tree: every window gets what became visible. `moved` (with its
// subtree) changed place or size; when it only moved by (dx, dy) and `saved` holds the screen
// from before, what it showed is carried along and only the rest is exposed.
void exposeChanges(const std::unordered_map<HWND, Region> &before, const Wnd *moved, LONG dx = 0,
                   LONG dy = 0, const std::vector<uint8_t> *saved = nullptr);
void invalidateScreen(const Region &r, Wnd *root = nullptr);
void invalidateWnd(Wnd *w, const Region &r, bool children);
bool needsPaint(const Queue *q);
Wnd *findPaint(Queue *q, HWND filter);
void paintDesktopNow();
void drawFrame(Wnd *w, HPS hps);
void drawBox(Wnd *w, HPS hps);
void drawNative(Wnd *w, HPS hps);

// Messages (queue.cpp).
MRESULT send(Wnd *w, ULONG msg, MPARAM mp1, MPARAM mp2);
bool post(Wnd *w, ULONG msg, MPARAM mp1, MPARAM mp2);
void wakeQueue(Queue *q);
void wakeAll();
void runOnOwner(Wnd *w, std::function<void()> fn); // on the thread of the window's queue
uint64_t timerNow();
void dropTimers(HWND h);

// Windows (window.cpp).
Wnd *createWindow(Wnd *parent, const char *cls, const char *name, ULONG style, LONG x, LONG y,
                  LONG cx, LONG cy, Wnd *owner, HWND behind, ULONG id, void *ctl);
bool setWindowPos(Wnd *w, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl, bool user);
void insertChild(Wnd *parent, Wnd *w, HWND behind); // HWND_TOP, HWND_BOTTOM or a sibling
// The next visible, unminimised top-level window after `from` in the stacking (wrapping round),
// boxes excluded; nullptr when there is none.
Wnd *nextTop(Wnd *from);
void setActive(Wnd *frame, bool raise);
void setFocus(Wnd *w);
void layoutFrame(Wnd *f);
void frameMetrics(ULONG fcf, LONG &side, LONG &bottom, LONG &top);
MRESULT EXPENTRY frameProc(HWND, ULONG, MPARAM, MPARAM);
void userTrack(Wnd *f, ULONG tf, LONG x, LONG y, LONG cx, LONG cy);
void freeDead();
void publishSurfaces();
Wnd *windowAt(LONG sx, LONG sy); // the deepest visible window under a screen point
bool queueIdle(Queue *q);
int frameHit(Wnd *f, LONG sx, LONG sy); // HT_ codes below
enum { HT_NONE = 0, HT_TITLE, HT_SYSMENU, HT_MIN, HT_MAX, HT_CLOSE, HT_BORDER = 0x10 };
// Text through the graphics services' fonts; nothing is drawn while they have none.
// Window coordinates; with `clip`, only the pels inside that rectangle are drawn.
void textDraw(HWND h, LONG x, LONG y, const char *utf8, uint32_t rgb, const RECTL *clip = nullptr);
LONG textWidth(const char *utf8);
LONG textHeight(LONG *descent);
uint8_t colorIndex(uint32_t rgb); // the nearest entry of the physical palette
void fillScreen(const Region &clip, const RECTL &r, uint8_t index);

// Input (input.cpp).
bool routeRaw(Queue *q);
void releaseCaptureOf(Wnd *w);
void initSysValues();

// Runs a nested message loop on the calling thread's queue until `done` holds. A WM_QUIT
// that arrives meanwhile ends the loop (result false) and is posted again for the loop outside.
bool modalLoop(Queue *q, const std::function<bool()> &done);
// Posts a WM_QUIT that a nested loop took back to the queue, its window kept as it was.
void repostQuit(Queue *q, const QMSG &m);

// Boxes (msgbox.cpp).
Wnd *topBox();
bool answerBox(Wnd *box, ULONG mbid);
std::string listBoxes();
MRESULT EXPENTRY boxProc(HWND, ULONG, MPARAM, MPARAM);

// Native windows (native.cpp).
MRESULT EXPENTRY nativeProc(HWND, ULONG, MPARAM, MPARAM);
HWND createNative(LONG x, LONG y, LONG cx, LONG cy, LONG color, const char *title);

// Control channel (control.cpp).
void startControl();
bool controlListening(); // a control channel serves this desktop
// The live view says when it serves the desktop (it lies in a library of its own).
void setLiveViewRunning(bool on);
bool liveViewRunning();
std::string controlCommand(const std::string &line);
// The text of a request after its first `words` words and the one blank that ends them, as
// written, so that blanks can be typed.
std::string controlText(const std::string &line, size_t words);

// Switch list (switchlist.cpp).
HSWITCH addSwitchFor(Wnd *frame, const char *title);
void removeSwitchFor(Wnd *frame);

// Clipboard (clipbrd.cpp).
void clipboardWindowGone(HWND h);

std::string quote(const std::string &s); // "..." with \" \\ \n escapes

// Services built on these (dialogs and menus, the live view) hook in here; each registers one
// table from a static constructor. Every entry may be null.
struct Extension {
    void (*desktopStarted)();                                 // end of the desktop's start
    void (*frameCreated)(Wnd *frame, HMODULE hmod, ULONG id); // WinCreateStdWindow, still hidden
    void (*frameLayout)(Wnd *frame);                          // layoutFrame
    // A control-channel request the window services do not know; true when it took it.
    bool (*control)(const std::vector<std::string> &args, const std::string &line,
                    std::string *reply);
    void (*textChanged)(Wnd *w); // WinSetWindowText changed a window's text
};
void registerExtension(const Extension *e);
extern const Extension *gExtensions[4];

} // namespace halo::win
