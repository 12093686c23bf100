// Native windows: plain framed windows of the desktop itself, made through the control
// channel, so that tests can cover other windows, take the activation and hold the capture.
// They live on a thread of their own with its own message queue.
#include "win_internal.h"

#include <chrono>
#include <future>
#include <thread>

namespace halo::win {

namespace {
std::mutex gNativeMutex;
Queue *gNativeQueue = nullptr;
HWND gNativeSeed = 0;                  // an object window that carries work to the native thread
std::shared_future<HWND> gNativeReady; // the seed, once the thread has started (one thread only)

MRESULT EXPENTRY seedProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(h, msg, mp1, mp2);
}

void nativeThread(std::promise<HWND> ready) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 200);
    WinRegisterClass(hab, "HaloNativeSeed", seedProc, 0, 0);
    HWND seed = WinCreateWindow(HWND_OBJECT, "HaloNativeSeed", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                                nullptr, nullptr);
    {
        std::lock_guard<std::mutex> g(gNativeMutex);
        gNativeQueue = currentQueue();
        gNativeSeed = seed;
    }
    ready.set_value(seed);
    QMSG m;
    while (WinGetMsg(hab, &m, 0, 0, 0)) WinDispatchMsg(hab, &m);
    WinDestroyMsgQueue(hmq);
}

HWND seedWindow() {
    std::shared_future<HWND> f;
    {
        std::lock_guard<std::mutex> g(gNativeMutex);
        if (gNativeSeed) return gNativeSeed;
        if (!gNativeReady.valid()) {
            std::promise<HWND> ready;
            gNativeReady = ready.get_future().share();
            std::thread(nativeThread, std::move(ready)).detach();
        }
        f = gNativeReady;
    }
    ULONG depth = HaloUnlockAll();
    HWND h = f.get();
    HaloRelock(depth);
    return h;
}
} // namespace

// Window words of the native client: 0 colour (0xRRGGBB), 4 1 while a click holds the capture.
MRESULT EXPENTRY nativeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_PAINT: {
            Region clip = visibleRegion(w).Intersect(w->upd);
            w->upd = Region();
            fillScreen(clip, screenRect(w), colorIndex((uint32_t)w->words[0]));
            return 0;
        }
        case WM_BUTTON1DOWN:
        case WM_BUTTON2DOWN:
        case WM_BUTTON3DOWN:
            WinDefWindowProc(hwnd, msg, mp1, mp2);
            if (globals().capture != hwnd) {
                globals().capture = hwnd;
                w->words[1] = 1;
            }
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP:
        case WM_BUTTON2UP:
        case WM_BUTTON3UP:
            if (w->words[1] && !(globals().buttons & 7)) {
                w->words[1] = 0;
                if (globals().capture == hwnd) globals().capture = 0;
            }
            return MRFROMLONG(TRUE);
        case WM_CLOSE:
            if (Wnd *top = topLevelOf(w)) WinDestroyWindow(top->h);
            return 0;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Runs fn on the native thread and returns its result (0 after a time-out).
// Called on any thread, with or without the platform lock.
static HWND onNative(std::function<HWND()> fn) {
    HWND seed = seedWindow();
    auto p = std::make_shared<std::promise<HWND>>();
    auto f = p->get_future();
    {
        Lock lk;
        Wnd *s = wnd(seed);
        if (!s) return 0;
        if (s->q == currentQueue()) return fn();
        runOnOwner(s, [p, fn] { p->set_value(fn()); });
    }
    ULONG depth = HaloUnlockAll();
    HWND h = f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : 0;
    HaloRelock(depth);
    return h;
}

HWND createNative(LONG x, LONG y, LONG cx, LONG cy, LONG color, const char *title) {
    std::string t = title ? title : "Native";
    return onNative([=]() -> HWND {
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_TASKLIST;
        HWND client = 0;
        HWND f =
            WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, WC_HALONATIVE, t.c_str(), 0, 0, 0, &client);
        if (!f) return 0;
        Lock lk;
        if (Wnd *c = wnd(client)) {
            c->words[0] = (uint32_t)color;
            invalidateWnd(c, visibleRegion(c), false);
        }
        WinSetWindowPos(f, HWND_TOP, x, y, cx, cy,
                        SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
        return f;
    });
}

bool nativeCapture(HWND h, bool on) {
    return onNative([=]() -> HWND {
               Lock lk;
               Wnd *w = wnd(h);
               if (!w || w->kind != WK_NATIVE) {
                   Wnd *f = w && w->frame ? wnd(w->frame->client) : nullptr;
                   w = f && f->kind == WK_NATIVE ? f : nullptr;
               }
               if (!w) return 0;
               if (on) return WinSetCapture(HWND_DESKTOP, w->h) ? w->h : 0;
               if (globals().capture == w->h) globals().capture = 0;
               return w->h;
           }) != 0;
}

bool nativeDestroy(HWND h) {
    return onNative([=]() -> HWND {
               Lock lk;
               Wnd *w = wnd(h);
               Wnd *top = w ? topLevelOf(w) : nullptr;
               if (!top || top->q != currentQueue()) return 0;
               return WinDestroyWindow(top->h) ? h : 0;
           }) != 0;
}

} // namespace halo::win
