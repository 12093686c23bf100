// Anchor blocks, message queues, posting, sending, getting and peeking, timers and hooks.
//
// A thread that creates a message queue takes the platform lock and keeps it until it
// destroys the queue, giving it away only while it waits for a message; so window procedures
// run under the lock and a critical section on another thread excludes them. Posting takes
// only gQMutex, so any thread can post at any time.
#include "win_internal.h"
#include "spin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace halo::win {

// These are allocated once and never deleted, so no destructor runs at process exit while a thread
// may still use them. gQMutex also guards the posted, input and actions lists of the queues.
std::mutex &gQMutex = *new std::mutex;
std::unordered_map<HWND, Queue *> &gWndQueue = *new std::unordered_map<HWND, Queue *>;
std::deque<RawInput> &gRaw = *new std::deque<RawInput>;
std::vector<Queue *> &gQueues = *new std::vector<Queue *>;

static thread_local Queue *tq = nullptr;
static thread_local HAB thab = 0;

Globals &globals() {
    static Globals *g = new Globals;
    return *g;
}

ULONG newHandle() {
    static std::atomic<ULONG> next{0x10000};
    return next++;
}

Queue *currentQueue() {
    return tq;
}

// --- time -------------------------------------------------------------------------------------

static std::atomic<bool> gVirtual{false};
static std::atomic<uint64_t> gVNow{0};

static uint64_t realMs() {
    static const auto t0 = std::chrono::steady_clock::now();
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - t0)
        .count();
}

uint64_t timerNow() {
    return gVirtual ? gVNow.load() : realMs();
}

} // namespace halo::win

using namespace halo::win;

// The virtual clock is set to real time before it is switched on, so time goes on from the same
// point. The queues are woken because a waiting thread worked out its timeout from the other
// clock.
void HaloWinSetVirtualTime(BOOL fOn) {
    Lock lk;
    gVNow = realMs();
    gVirtual = fOn != 0;
    wakeAll();
}

void HaloWinAdvanceTime(ULONG ms) {
    Lock lk;
    gVNow += ms;
    wakeAll();
}

ULONG HaloWinTimerNow(void) {
    return (ULONG)timerNow();
}

namespace halo::win {

// Takes gQMutex, which is not recursive; code that already holds it calls Wake itself.
void wakeQueue(Queue *q) {
    if (!q) return;
    std::lock_guard<std::mutex> g(gQMutex);
    q->Wake();
}

void wakeAll() {
    std::lock_guard<std::mutex> g(gQMutex);
    for (Queue *q : gQueues) {
        q->Wake();
    }
}

// --- sending and posting ------------------------------------------------------------------------

MRESULT send(Wnd *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!w || w->dead || !w->proc) return 0;
    // The count covers nested calls. A window destroyed inside its own procedure must stay in
    // memory until the outermost call has returned, as w is read again afterwards; only then does
    // this function call freeDead.
    w->calls++;
    MRESULT r = w->proc(w->h, msg, mp1, mp2);
    w->calls--;
    if (w->dead && w->calls == 0) freeDead();
    return r;
}

static bool postTo(Queue *q, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // Called with gQMutex held.
    if (!q || q->dead) {
        setError(PMERR_INVALID_HWND, "The window handle is not valid.");
        return false;
    }
    // Only posted messages count towards the limit, not input or actions. A full queue refuses the
    // message at once instead of making the poster wait.
    if (q->posted.size() >= q->cap) {
        setError(PMERR_QUEUE_FULL, "The message queue is full.");
        return false;
    }
    QMSG m{};
    m.hwnd = h;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = (ULONG)timerNow();
    m.ptl = globals().ptr;
    q->posted.push_back(m);
    q->Wake();
    return true;
}

bool post(Wnd *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> g(gQMutex);
    auto it = gWndQueue.find(w->h);
    return postTo(it == gWndQueue.end() ? nullptr : it->second, w->h, msg, mp1, mp2);
}

// Appends directly, because postTo could refuse the message at the limit; only a null or dead
// queue drops it.
void repostQuit(Queue *q, const QMSG &m) {
    std::lock_guard<std::mutex> g(gQMutex);
    if (!q || q->dead) return;
    // Never lost: not to a window that has gone meanwhile, nor to a queue that filled up.
    QMSG r = m;
    r.time = (ULONG)timerNow();
    r.ptl = globals().ptr;
    q->posted.push_back(r);
    q->Wake();
}

// Runs fn at once when the window belongs to this thread or has no queue. Otherwise the owner runs
// it in getOne at a later removing call and the caller does not wait, so what fn captures must
// still be valid then. The caller must not hold gQMutex.
void runOnOwner(Wnd *w, std::function<void()> fn) {
    Queue *q = w ? w->q : nullptr;
    if (!q || q == tq) {
        fn();
        return;
    }
    std::lock_guard<std::mutex> g(gQMutex);
    if (q->dead) return;
    q->actions.push_back(std::move(fn));
    q->Wake();
}

void dropTimers(HWND h) {
    auto &t = globals().timers;
    t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer &x) { return x.hwnd == h; }),
            t.end());
}

// --- retrieving ---------------------------------------------------------------------------------

static bool inFilter(HWND filter, HWND h) {
    if (!filter) return true;
    if (filter == h) return true;
    Wnd *f = wnd(filter), *w = wnd(h);
    return f && w && isAncestor(f, w);
}

// Two zeros accept every message. With first 10 and last 5 the range is reversed: 5 and below and
// 10 and above pass, 6 to 9 do not.
static bool inRange(ULONG first, ULONG last, ULONG msg) {
    if (first == 0 && last == 0) return true;
    if (first <= last) return msg >= first && msg <= last;
    // A reversed range excludes the messages between them.
    return msg <= last || msg >= first;
}

// WM_CHAR passes the queue's input hooks and then the focus window's frame, which may turn it
// into something else (accelerators). false = the message was swallowed.
static bool preprocessChar(Queue *q, QMSG *m) {
    // The newest hook runs first, as WinSetHook inserts at the front. PM_REMOVE fits because
    // getOne comes here only when it takes the message off the queue.
    for (PFNINPUTHOOK hook : q->hooks)
        if (hook(q->hab, m, PM_REMOVE)) return false;
    Wnd *w = wnd(m->hwnd);
    Wnd *top = w ? topLevelOf(w) : nullptr;
    if (top && top->kind == WK_FRAME) {
        // The frame works on a copy, so its changes count only when it returns non-zero.
        QMSG copy = *m;
        if (send(top, WM_TRANSLATEACCEL, MPFROMP(&copy), 0)) *m = copy;
    }
    return true;
}

// Picks the timer that has been due longest, so a fast timer cannot keep a slower overdue one
// waiting. The pointer leads into the timers vector and holds only until that changes.
static const Timer *dueTimer(Queue *q, HWND filter, ULONG first, ULONG last) {
    if (!inRange(first, last, WM_TIMER)) return nullptr;
    uint64_t now = timerNow();
    const Timer *best = nullptr;
    for (const Timer &t : globals().timers)
        if (t.q == q && t.due <= now && inFilter(filter, t.hwnd) && (!best || t.due < best->due))
            best = &t;
    return best;
}

// One message for the queue, or false. Called with the platform lock held.
static bool getOne(Queue *q, QMSG *out, HWND filter, ULONG first, ULONG last, bool remove) {
    // The order of the steps is the priority: desktop actions, posted messages, input, painting,
    // timers. A call that only peeks runs no actions and takes nothing off the queue.
    for (;;) {
        {
            std::unique_lock<std::mutex> ql(gQMutex);
            if (remove && !q->actions.empty()) {
                // The action leaves the list and gQMutex is released before it runs, since it may
                // post and so take the mutex itself. The search then starts over, as the action
                // may have changed what is waiting.
                auto fn = std::move(q->actions.front());
                q->actions.pop_front();
                ql.unlock();
                fn();
                continue;
            }
            for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
                if (!inRange(first, last, it->msg) || !inFilter(filter, it->hwnd)) continue;
                *out = *it;
                if (remove) q->posted.erase(it);
                return true;
            }
        }
        // Input: route raw desktop input until some arrives for this queue.
        for (;;) {
            {
                std::unique_lock<std::mutex> ql(gQMutex);
                auto it = q->input.begin();
                for (; it != q->input.end(); ++it)
                    if (inRange(first, last, it->msg) && inFilter(filter, it->hwnd)) break;
                if (it != q->input.end()) {
                    QMSG m = *it;
                    // A peek returns WM_CHAR unprocessed; hooks and accelerators run only on
                    // removal, so repeated peeking does not run them again and again.
                    if (!remove) {
                        *out = m;
                        return true;
                    }
                    q->input.erase(it);
                    // Hooks and window procedures may post, so gQMutex is released first. After a
                    // swallowed character the loop goes on to the next input.
                    ql.unlock();
                    if (m.msg == WM_CHAR && !preprocessChar(q, &m)) continue;
                    *out = m;
                    return true;
                }
            }
            if (!routeRaw(q)) break;
        }
        // Paint messages are not stored: one is made up whenever findPaint reports a window, so it
        // comes back on later calls until that window is no longer reported.
        if (inRange(first, last, WM_PAINT)) {
            if (Wnd *w = findPaint(q, filter)) {
                *out = QMSG{};
                out->hwnd = w->h;
                out->msg = WM_PAINT;
                out->time = (ULONG)timerNow();
                out->ptl = globals().ptr;
                return true;
            }
        }
        if (const Timer *t = dueTimer(q, filter, first, last)) {
            *out = QMSG{};
            out->hwnd = t->hwnd;
            out->msg = WM_TIMER;
            out->mp1 = MPFROMLONG(t->id);
            out->time = (ULONG)timerNow();
            out->ptl = globals().ptr;
            if (remove) {
                Timer *mt = const_cast<Timer *>(t);
                // The next time counts from now, not from the missed one, so several missed
                // periods give a single message: period 100, due at 1000 and fetched at 1350 leads
                // to 1450. The minimum of 1 keeps a timer with period 0 from being due again in
                // the same millisecond.
                mt->due = timerNow() + std::max<ULONG>(mt->period, 1);
            }
            return true;
        }
        return false;
    }
}

// Waits until something may have arrived for the queue; gives the platform lock away meanwhile.
static void waitFor(Queue *q) {
    uint64_t due = UINT64_MAX;
    for (const Timer &t : globals().timers)
        if (t.q == q) due = std::min(due, t.due);
    std::unique_lock<std::mutex> ql(gQMutex);
    // A post takes only gQMutex and so may have come in after getOne looked. Returning here makes
    // the caller look again instead of sleeping past it.
    if (q->dirty || !q->posted.empty() || !q->actions.empty() || !q->input.empty() ||
        !gRaw.empty()) {
        q->dirty = false;
        return;
    }
    // With a timer due at 5000 and the virtual clock at 1200, the clock is set to 5000 and the
    // caller finds the timer on its next look. The platform lock is kept on this path.
    if (due != UINT64_MAX && gVirtual) {
        // Virtual time: the thread would only wait for its timer, so time jumps there.
        if (gVNow < due) gVNow = due;
        return;
    }
    // Set under gQMutex before the platform lock is given up, so that queueIdle can tell a waiting
    // thread from a running one. The whole lock depth is released, because a nested hold would
    // still keep other threads out.
    q->waiting = true;
    ULONG depth = HaloUnlockAll();
    uint64_t now = timerNow();
    auto left = std::chrono::milliseconds(due == UINT64_MAX ? 0 : due > now ? due - now : 0);
    // The thread that answered a hand-over hears from the other one again within microseconds:
    // a look first, and a sleep only when nothing came.
    ql.unlock();
    bool came = spinUntil([q] { return q->dirty.load(); },
                          due == UINT64_MAX ? halo::kSpinLimit
                                            : std::min<std::chrono::microseconds>(
                                                  halo::kSpinLimit, left));
    ql.lock();
    // The predicate is tested before sleeping, so a wake that came between the spin and the lock
    // is not missed.
    if (!came) {
        q->sleeping = true;
        if (due == UINT64_MAX)
            q->cv.wait(ql, [q] { return q->dirty.load(); });
        else
            q->cv.wait_for(ql, left, [q] { return q->dirty.load(); });
        q->sleeping = false;
    }
    q->dirty = false;
    q->waiting = false;
    // gQMutex has to be free before the platform lock is taken again: other functions take the
    // platform lock first and gQMutex second, and the opposite order could deadlock.
    ql.unlock();
    HaloRelock(depth);
}

// A queue that was woken but has not run yet still has dirty set and so is not idle. Timers are
// left out: a thread waiting only for a timer counts as idle.
bool queueIdle(Queue *q) {
    // Called with the platform lock and gQMutex held.
    return q->waiting && !q->dirty && q->posted.empty() && q->input.empty() && q->actions.empty() &&
           !needsPaint(q);
}

} // namespace halo::win

// --- the interface ------------------------------------------------------------------------------

HAB APIENTRY WinInitialize(ULONG) {
    Lock lk;
    ensureInit();
    if (!thab) thab = newHandle();
    return thab;
}

BOOL APIENTRY WinTerminate(HAB hab) {
    if (!hab || hab != thab) {
        setError(PMERR_INVALID_HMQ, "The anchor block is not valid.");
        return FALSE;
    }
    thab = 0;
    return TRUE;
}

HAB APIENTRY WinQueryAnchorBlock(HWND hwnd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    return w ? w->hab : 0;
}

HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg) {
    if (!hab) {
        setError(PMERR_NOT_IN_A_PM_SESSION, "WinInitialize was not called.");
        return 0;
    }
    if (tq) {
        setError(PMERR_INVALID_HMQ, "The thread already has a message queue.");
        return 0;
    }
    HaloLock(); // kept until WinDestroyMsgQueue
    auto *q = new Queue;
    q->h = newHandle();
    q->hab = hab;
    q->tid = HaloQueryThreadId();
    q->cap = cmsg > 0 ? (size_t)cmsg : 50; // default size: chosen
    {
        // The queue is filled in before it enters gQueues, because another thread can find it
        // there and post at once.
        std::lock_guard<std::mutex> g(gQMutex);
        gQueues.push_back(q);
    }
    tq = q;
    return q->h;
}

BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
    Queue *q = tq;
    if (!q || q->h != hmq) {
        setError(PMERR_INVALID_HMQ, "The message queue handle is not valid.");
        return FALSE;
    }
    {
        Lock lk;
        // The queue's windows go with it, top-level ones first.
        std::vector<HWND> mine;
        // Handles are collected first, since destroying a window can change the table being
        // walked. Children whose parent is on the same queue are left to go with the parent.
        for (auto &[h, w] : globals().wnds)
            if (!w->dead && w->q == q && (!w->parent || w->parent->q != q)) mine.push_back(h);
        for (HWND h : mine) WinDestroyWindow(h);
        auto &t = globals().timers;
        t.erase(std::remove_if(t.begin(), t.end(), [q](const Timer &x) { return x.q == q; }),
                t.end());
        std::lock_guard<std::mutex> g(gQMutex);
        // Once both tables have dropped the queue, a posting thread can no longer find it;
        // deleting it earlier would leave them a dangling pointer.
        q->dead = true;
        gQueues.erase(std::find(gQueues.begin(), gQueues.end(), q));
        for (auto it = gWndQueue.begin(); it != gWndQueue.end();)
            it = it->second == q ? gWndQueue.erase(it) : std::next(it);
    }
    tq = nullptr;
    delete q;
    HaloUnlock();
    return TRUE;
}

HMQ APIENTRY WinQueryWindowMsgQueue(HWND hwnd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    return w && w->q ? w->q->h : 0;
}

BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> g(gQMutex);
    if (!hwnd) return postTo(tq, 0, msg, mp1, mp2);
    auto it = gWndQueue.find(hwnd);
    return postTo(it == gWndQueue.end() ? nullptr : it->second, hwnd, msg, mp1, mp2);
}

BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> g(gQMutex);
    for (Queue *q : gQueues)
        if (q->h == hmq) return postTo(q, 0, msg, mp1, mp2);
    setError(PMERR_INVALID_HMQ, "The message queue handle is not valid.");
    return FALSE;
}

// Runs the procedure on the calling thread, whichever thread owns the window, so the call first
// waits until the platform lock is free.
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return 0;
    return send(w, msg, mp1, mp2);
}

MRESULT APIENTRY WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg) return 0;
    Lock lk;
    // The window may have gone since the message was fetched; that gives 0 and no error from here.
    Wnd *w = wnd(pqmsg->hwnd);
    if (!w) return 0;
    return send(w, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// Returns FALSE for WM_QUIT, which ends the usual message loop, and also when the thread has no
// queue or pqmsg is null.
BOOL APIENTRY WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
    Queue *q = tq;
    if (!q || !pqmsg) {
        setError(PMERR_NO_MSG_QUEUE, "The thread has no message queue.");
        return FALSE;
    }
    Lock lk;
    while (!getOne(q, pqmsg, hwndFilter, first, last, true)) waitFor(q);
    return pqmsg->msg != WM_QUIT;
}

BOOL APIENTRY WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
    Queue *q = tq;
    if (!q) {
        setError(PMERR_NO_MSG_QUEUE, "The thread has no message queue.");
        return FALSE;
    }
    Lock lk;
    // Collected in a local, so a null pqmsg can ask just whether something is there, and the
    // caller's record is left alone when nothing is.
    QMSG m{};
    bool got = getOne(q, &m, hwndFilter, first, last, (fl & PM_REMOVE) != 0);
    if (!got && !(fl & PM_REMOVE)) {
        // Pending desktop actions count as something waiting: the caller should return to
        // its message loop.
        std::lock_guard<std::mutex> g(gQMutex);
        if (!q->actions.empty()) {
            m = QMSG{};
            m.msg = WM_NULL;
            got = true;
        }
    }
    if (got && pqmsg) *pqmsg = m;
    return got;
}

ULONG APIENTRY WinQueryQueueStatus(HWND) {
    Queue *q = tq;
    if (!q) return 0;
    QMSG m;
    return WinPeekMsg(q->hab, &m, 0, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

BOOL APIENTRY WinSetHook(HAB, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE) {
    Lock lk;
    Queue *q = nullptr;
    {
        std::lock_guard<std::mutex> g(gQMutex);
        if (hmq == 0 || hmq == HMQ_CURRENT)
            q = tq;
        else
            for (Queue *x : gQueues)
                if (x->h == hmq) q = x;
    }
    if (!q || iHook != HK_INPUT || !pfnHook) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The hook cannot be installed.");
        return FALSE;
    }
    q->hooks.insert(q->hooks.begin(),
                    reinterpret_cast<PFNINPUTHOOK>(reinterpret_cast<void *>(pfnHook)));
    return TRUE;
}

BOOL APIENTRY WinReleaseHook(HAB, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE) {
    Lock lk;
    std::lock_guard<std::mutex> g(gQMutex);
    for (Queue *q : gQueues) {
        if (hmq && hmq != HMQ_CURRENT && q->h != hmq) continue;
        if ((hmq == 0 || hmq == HMQ_CURRENT) && q != tq) continue;
        auto it = std::find(q->hooks.begin(), q->hooks.end(),
                            reinterpret_cast<PFNINPUTHOOK>(reinterpret_cast<void *>(pfnHook)));
        if (iHook == HK_INPUT && it != q->hooks.end()) {
            q->hooks.erase(it);
            return TRUE;
        }
    }
    setError(PMERR_PARAMETER_OUT_OF_RANGE, "The hook is not installed.");
    return FALSE;
}

// --- timers -------------------------------------------------------------------------------------

ULONG APIENTRY WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    Lock lk;
    Queue *q = tq;
    // A window's timer belongs to the window's queue, even when another thread starts it.
    if (hwnd) {
        Wnd *w = wndErr(hwnd);
        if (!w) return 0;
        q = w->q;
    }
    if (!q) {
        setError(PMERR_NO_MSG_QUEUE, "The timer has no message queue.");
        return 0;
    }
    auto &timers = globals().timers;
    if (idTimer == 0 || !hwnd) {
        // A fresh id: never one that is running for the window.
        static ULONG nextId = 0x4000;
        // Ids run from 0x4000 to 0x7FFF and then start over. Without a window the caller's id is
        // ignored, and such timers share the zero handle, so their ids differ across threads too.
        for (;;) {
            idTimer = nextId++;
            if (nextId > 0x7FFF) nextId = 0x4000;
            bool used = false;
            for (const Timer &t : timers)
                if (t.hwnd == hwnd && t.id == idTimer) used = true;
            if (!used) break;
        }
    }
    idTimer &= 0xFFFF;
    // Starting a running timer again changes its period and due time instead of adding a second
    // one.
    for (Timer &t : timers)
        if (t.hwnd == hwnd && t.id == idTimer && t.q == q) {
            t.period = dtTimeout;
            t.due = timerNow() + dtTimeout;
            wakeQueue(q);
            return idTimer;
        }
    timers.push_back(Timer{hwnd, idTimer, dtTimeout, timerNow() + dtTimeout, q});
    // The owner may be waiting with a timeout worked out before this timer existed; the wake makes
    // it work that out again.
    wakeQueue(q);
    return idTimer;
}

// Without a window only a timer of the calling thread's queue matches. A waiting owner needs no
// wake: it finds nothing at the old time and waits again.
BOOL APIENTRY WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
    Lock lk;
    auto &timers = globals().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->hwnd == hwnd && it->id == (idTimer & 0xFFFF) && (hwnd || it->q == tq)) {
            timers.erase(it);
            return TRUE;
        }
    setError(PMERR_PARAMETER_OUT_OF_RANGE, "No such timer.");
    return FALSE;
}

// --- idle ---------------------------------------------------------------------------------------

BOOL HaloWinWaitIdle(ULONG msTimeout) {
    // The other threads need the platform lock to finish their work, so the caller's whole hold is
    // released here and taken back at the end.
    ULONG depth = HaloUnlockAll();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
    BOOL ok = FALSE;
    int calm = 0;
    for (;;) {
        bool idle = true;
        {
            Lock lk;
            std::lock_guard<std::mutex> g(gQMutex);
            if (!gRaw.empty()) idle = false;
            for (Queue *q : gQueues)
                if (q != tq && !queueIdle(q)) idle = false;
        }
        // Twice in a row, so that a thread just woken has had its chance to run.
        calm = idle ? calm + 1 : 0;
        if (calm >= 2) {
            ok = TRUE;
            break;
        }
        // The limit is checked after each look, so even a timeout of 0 looks once.
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HaloRelock(depth);
    return ok;
}
