// Threads, thread identity, process information, exit lists and the end of the process.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace halo {

// Runs Dos threads on detached pthreads and keeps its own map of records, since a detached thread
// cannot be joined. DosCreateThread enters a record, the trampoline waits on it while the thread
// is suspended, and a guard object marks it done at the end so that DosWaitThread can collect it.
// A thread's information block is built when first needed and freed when the thread ends. DosExit
// runs the exit list and then the end hooks; atexit handlers cover an ordinary return from main,
// and a flag for each list keeps it from running twice.
ULONG newHandle() {
    // Start above the standard file handles and the fixed find handle.
    static std::atomic<ULONG> next{16};
    return next.fetch_add(1);
}

namespace {

constexpr size_t kMinStack = 1024 * 1024;

// Number 1 is kept for the process's main thread, so all others count from 2.
std::atomic<TID> nextTid{2};

// Exists only for threads made by DosCreateThread, from before the host thread starts until a wait
// collects it. threadsMutex guards the fields.
struct ThreadRecord {
    pthread_t thread{};
    bool started = false;
    bool suspended = false;
    bool done = false;
    PFNTHREAD fn = nullptr;
    ULONG_PTR param = 0;
};

// Never destroyed: a thread may still be finishing, or waiting for another, while the process
// runs its static destructors.
std::mutex threadsMutex;
std::condition_variable &threadsChanged = *new std::condition_variable;
std::map<TID, ThreadRecord> &threads = *new std::map<TID, ThreadRecord>;

// The class sits above bit 8 and the level in the low byte. New thread blocks start from this
// value.
ULONG processPriority = PRTYC_REGULAR << 8;

bool isMainHostThread() {
    // On Linux the initial thread's kernel id equals the process id.
    return syscall(SYS_gettid) == getpid();
}

void fillStackBounds(TIB &tib) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            tib.tib_pstack = addr;
            // The host reports the lowest address and the size, so the upper bound is their sum.
            tib.tib_pstacklimit = static_cast<char *>(addr) + size;
        }
        pthread_attr_destroy(&attr);
    }
}

thread_local ThreadBlock *currentBlock = nullptr;
thread_local TID assignedTid = 0; // set by the trampoline before the block exists

ThreadBlock *makeBlock() {
    auto *b = new ThreadBlock(); // lives as long as the thread; freed by the holder below
    TID tid = assignedTid;
    // A zero means the thread was not started by DosCreateThread. It then gets 1 or the next
    // number from the shared counter, so the two kinds of thread cannot collide.
    if (tid == 0) tid = isMainHostThread() ? 1 : nextTid.fetch_add(1);
    b->tib2.tib2_ultid = tid;
    b->tib2.tib2_ulpri = processPriority;
    b->tib2.tib2_version = 20;
    b->tib.tib_ptib2 = &b->tib2;
    b->tib.tib_ordinal = tid;
    b->tib.tib_version = 20;
    fillStackBounds(b->tib);
    return b;
}

// Its destructor runs at thread exit. Clearing the pointer keeps later teardown code in the same
// thread from reaching the freed block.
struct BlockHolder {
    ~BlockHolder() {
        delete currentBlock;
        currentBlock = nullptr;
    }
};
thread_local BlockHolder blockHolder;

struct Start {
    TID tid;
};

void *trampoline(void *arg) {
    TID tid = static_cast<Start *>(arg)->tid;
    // The new thread owns the heap argument and frees it once the number is copied out.
    delete static_cast<Start *>(arg);
    assignedTid = tid;
    // The number must be assigned before this call: makeBlock would otherwise draw a fresh one,
    // and HaloQueryThreadId would no longer match the thread's record.
    currentThreadBlock();
    PFNTHREAD fn;
    ULONG_PTR param;
    {
        std::unique_lock<std::mutex> lock(threadsMutex);
        // The predicate is tested before sleeping, so a resume that came earlier is not missed,
        // and spurious wake-ups go back to waiting.
        threadsChanged.wait(lock, [&] { return !threads[tid].suspended; });
        fn = threads[tid].fn;
        param = threads[tid].param;
    }
    // A destructor does the marking because pthread_exit unwinds the stack in glibc: a DosExit
    // deep inside fn still reports the end. It runs before the thread_local destructors, so a
    // waiter can continue while the block is still being freed.
    struct Done {
        TID tid;
        ~Done() {
            std::lock_guard<std::mutex> lock(threadsMutex);
            threads[tid].done = true;
            threadsChanged.notify_all();
        }
    } done{tid};
    fn(param);
    return nullptr;
}

// Exit list.
struct ExitEntry {
    ULONG order;
    PFNEXITLIST fn;
};
std::mutex exitMutex;
std::vector<ExitEntry> &exitList = *new std::vector<ExitEntry>; // never destroyed, as above
std::atomic<bool> exitListRan{false};
std::once_flag atexitOnce;

void runExitList(ULONG code) {
    // exchange returns the old value, so exactly one caller gets past this line; a second one
    // returns at once, even if the list is still running.
    if (exitListRan.exchange(true)) return;
    std::vector<ExitEntry> list;
    {
        std::lock_guard<std::mutex> lock(exitMutex);
        // The handlers run from a copy without the lock, so one of them may call DosExitList
        // without deadlocking. Changes made then do not affect this run.
        list = exitList;
    }
    // Lower order codes run first, and the stable sort keeps equal codes in the order they were
    // added.
    std::stable_sort(list.begin(), list.end(),
                     [](const ExitEntry &a, const ExitEntry &b) { return a.order < b.order; });
    for (auto &e : list) e.fn(code);
}

void atExit() {
    runExitList(TC_EXIT);
}

// The platform's own clean-up at the end (HaloAtProcessEnd).
std::vector<void (*)()> &endHooks = *new std::vector<void (*)()>; // never destroyed, as above
std::atomic<bool> endHooksRan{false};
std::once_flag endHooksOnce;

void runEndHooks() {
    if (endHooksRan.exchange(true)) return;
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> lock(exitMutex);
        hooks = endHooks;
    }
    for (auto fn : hooks) fn();
}

} // namespace

ThreadBlock *currentThreadBlockIfAny() {
    return currentBlock;
}

ThreadBlock &currentThreadBlock() {
    if (!currentBlock) {
        currentBlock = makeBlock();
        (void)&blockHolder; // make sure the holder is constructed for this thread
    }
    return *currentBlock;
}

} // namespace halo

using namespace halo;

extern "C" {

TID HaloQueryThreadId(void) {
    return currentThreadBlock().tib2.tib2_ultid;
}

BOOL HaloIsFirstThread(void) {
    return HaloQueryThreadId() == 1;
}

APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG_PTR param, ULONG flag,
                                ULONG cbStack) {
    if (!ptid || !pfn) return ERROR_INVALID_PARAMETER;
    size_t stack = std::max<size_t>(cbStack, kMinStack);
    // Rounds up to a multiple of 64 KiB: 1100000 + 65535 = 1165535, which the mask cuts to 17 *
    // 65536 = 1114112.
    stack = (stack + 65535) & ~size_t(65535);
    TID tid = nextTid.fetch_add(1);
    {
        // The record must exist before pthread_create, because the trampoline may look it up
        // immediately.
        std::lock_guard<std::mutex> lock(threadsMutex);
        ThreadRecord &r = threads[tid];
        r.fn = pfn;
        r.param = param;
        r.suspended = (flag & CREATE_SUSPENDED) != 0;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t th;
    int rc = pthread_create(&th, &attr, trampoline, new Start{tid});
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(threadsMutex);
        // A record left behind would never become done, and a wait for any thread could block on
        // it forever.
        threads.erase(tid);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    {
        // It may have ended and been collected by a wait for any thread already.
        std::lock_guard<std::mutex> lock(threadsMutex);
        auto it = threads.find(tid);
        if (it != threads.end()) {
            it->second.thread = th;
            it->second.started = true;
        }
    }
    *ptid = tid;
    return NO_ERROR;
}

APIRET APIENTRY DosResumeThread(TID tid) {
    std::lock_guard<std::mutex> lock(threadsMutex);
    auto it = threads.find(tid);
    if (it == threads.end()) return ERROR_INVALID_THREADID;
    // Suspension is a flag, not a count: a second resume reports ERROR_NOT_FROZEN.
    if (!it->second.suspended) return ERROR_NOT_FROZEN;
    it->second.suspended = false;
    threadsChanged.notify_all();
    return NO_ERROR;
}

// A *ptid of 0 waits for any other recorded thread and receives its number. Collecting erases the
// record, so each thread can be waited for successfully only once.
APIRET APIENTRY DosWaitThread(PTID ptid, ULONG option) {
    if (!ptid) return ERROR_INVALID_PARAMETER;
    std::unique_lock<std::mutex> lock(threadsMutex);
    TID want = *ptid;
    TID self = HaloQueryThreadId();
    if (want == self) return ERROR_INVALID_THREADID;
    for (;;) {
        if (want != 0) {
            auto it = threads.find(want);
            if (it == threads.end()) return ERROR_INVALID_THREADID;
            if (it->second.done) {
                threads.erase(it);
                return NO_ERROR;
            }
        } else {
            bool any = false;
            for (auto it = threads.begin(); it != threads.end(); ++it) {
                // The caller's own record cannot become done while it waits here, so it does not
                // count as a candidate.
                if (it->first == self) continue;
                any = true;
                if (it->second.done) {
                    *ptid = it->first;
                    threads.erase(it);
                    return NO_ERROR;
                }
            }
            if (!any) return ERROR_INVALID_THREADID;
        }
        if (option == DCWW_NOWAIT) return ERROR_THREAD_NOT_TERMINATED;
        // The wait releases the mutex so that an ending thread can mark itself. Everything is
        // looked up again afterwards, since another waiter may have erased the record meanwhile.
        threadsChanged.wait(lock);
    }
}

APIRET APIENTRY DosSleep(ULONG msec) {
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    timespec ts{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    // nanosleep stores the remaining time back into ts, so signals do not lengthen the sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

void APIENTRY DosExit(ULONG action, ULONG result) {
    // pthread_exit does not return. The first thread falls through instead, so its exit ends the
    // whole process.
    if (action == EXIT_THREAD && !HaloIsFirstThread()) pthread_exit(nullptr);
    runExitList(TC_EXIT);
    runEndHooks();
    // _exit skips the stdio flush, so buffered output has to be written here.
    fflush(nullptr);
    _exit(static_cast<int>(result));
}

APIRET APIENTRY DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid) {
    (void)PorTid;
    if (scope > PRTYS_THREAD || ulClass > PRTYC_FOREGROUNDSERVER || delta < -31 || delta > 31)
        return ERROR_INVALID_PARAMETER;
    ThreadBlock &b = currentThreadBlock();
    ULONG cls = ulClass == PRTYC_NOCHANGE ? (b.tib2.tib2_ulpri >> 8) : ulClass;
    LONG level = static_cast<LONG>(b.tib2.tib2_ulpri & 0xff) + delta;
    // Class 2, level 20 and delta 15 give 35, clamped to 31 and stored as 2 * 256 + 31 = 543.
    level = std::clamp<LONG>(level, 0, 31);
    ULONG pri = (cls << 8) | static_cast<ULONG>(level);
    b.tib2.tib2_ulpri = pri;
    if (scope != PRTYS_THREAD) processPriority = pri;
    return NO_ERROR;
}

APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib) {
    static PIB pib;
    static std::once_flag pibOnce;
    // The process block is built once and shared, so it shows the arguments and environment as
    // they were at the first call.
    std::call_once(pibOnce, [] {
        pib.pib_ulpid = static_cast<ULONG>(getpid());
        pib.pib_ulppid = static_cast<ULONG>(getppid());
        pib.pib_hmte = NULLHANDLE;
        // Program name, NUL, the arguments joined by blanks, NUL, NUL.
        std::string cmd;
        int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) cmd.append(buf, static_cast<size_t>(n));
            close(fd);
        }
        std::vector<std::string> args;
        size_t pos = 0;
        while (pos < cmd.size()) {
            size_t end = cmd.find('\0', pos);
            if (end == std::string::npos) end = cmd.size();
            args.push_back(cmd.substr(pos, end - pos));
            pos = end + 1;
        }
        // For the arguments prog, -x and file the block becomes "prog", NUL, "-x file", NUL, NUL.
        std::string block = args.empty() ? std::string() : args[0];
        block.push_back('\0');
        for (size_t i = 1; i < args.size(); ++i) {
            if (i > 1) block.push_back(' ');
            block += args[i];
        }
        block.push_back('\0');
        block.push_back('\0');
        pib.pib_pchcmd = static_cast<PCHAR>(malloc(block.size()));
        memcpy(pib.pib_pchcmd, block.data(), block.size());
        std::string env;
        for (char **e = environ; e && *e; ++e) {
            env += *e;
            env.push_back('\0');
        }
        // Each string already has its NUL; this extra one ends the block.
        env.push_back('\0');
        pib.pib_pchenv = static_cast<PCHAR>(malloc(env.size()));
        memcpy(pib.pib_pchenv, env.data(), env.size());
        pib.pib_ultype = 3; // a windowed program
    });
    if (pptib) *pptib = &currentThreadBlock().tib;
    if (pppib) *pppib = &pib;
    return NO_ERROR;
}

APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn) {
    // The low byte selects the operation and the next byte carries the order code.
    ULONG op = ordercode & 0xff;
    std::lock_guard<std::mutex> lock(exitMutex);
    switch (op) {
        case EXLST_ADD:
            if (!pfn) return ERROR_INVALID_PARAMETER;
            std::call_once(atexitOnce, [] { atexit(atExit); });
            exitList.push_back({(ordercode >> 8) & 0xff, pfn});
            return NO_ERROR;
        case EXLST_REMOVE:
            for (auto it = exitList.begin(); it != exitList.end(); ++it) {
                // Only the first match goes, so a function added twice has to be removed twice.
                if (it->fn == pfn) {
                    exitList.erase(it);
                    return NO_ERROR;
                }
            }
            return ERROR_INVALID_FUNCTION;
        case EXLST_EXIT:
            return NO_ERROR;
        default:
            return ERROR_INVALID_DATA;
    }
}

// Hooks run in the order they were added. One added after they have run is stored but not called.
void HaloAtProcessEnd(void (*fn)(void)) {
    if (!fn) return;
    std::call_once(endHooksOnce, [] { atexit(runEndHooks); });
    std::lock_guard<std::mutex> lock(exitMutex);
    endHooks.push_back(fn);
}

} // extern "C"
