// The hand-over between the socket thread and the HaloView thread: the sender resets the
// event semaphore, posts a message to the other thread's queue and waits on the semaphore;
// the HaloView thread takes the message (giving the platform lock away while it waits, as
// the message loop does) and posts the semaphore. Measured against a bare condition-variable
// ping-pong in the same run; the ratio is printed at the end.
#include "halo/doscalls.h"
#ifdef HANDOVER_WITH_WINDOWS
#include "halo/hvwin.h"
#endif

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The smallest message queue: what posting to a window's queue and waiting for a message do.
struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> msgs;
    void Post(int msg) {
        {
            std::lock_guard<std::mutex> lock(m);
            msgs.push_back(msg);
        }
        cv.notify_one();
    }
    int Get() {
        ULONG depth = HaloUnlockAll();
        int msg;
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return !msgs.empty(); });
            msg = msgs.front();
            msgs.pop_front();
        }
        HaloRelock(depth);
        return msg;
    }
};

constexpr int kWork = 1, kQuit = 2;

void BM_HandOver(benchmark::State &state) {
    Queue q;
    HEV sem;
    DosCreateEventSem(nullptr, &sem, 0, TRUE);
    std::thread haloView([&] {
        HaloLock();
        for (;;) {
            int msg = q.Get();
            if (msg == kQuit) break;
            DosPostEventSem(sem);
        }
        HaloUnlockAll();
    });
    for (auto _ : state) {
        ULONG count;
        DosResetEventSem(sem, &count);
        q.Post(kWork);
        while (DosWaitEventSem(sem, SEM_INDEFINITE_WAIT) == ERROR_INTERRUPT) {
        }
    }
    q.Post(kQuit);
    haloView.join();
    DosCloseEventSem(sem);
}
BENCHMARK(BM_HandOver)->UseRealTime();

#ifdef HANDOVER_WITH_WINDOWS
// The same through the window services: a private message to a window on the HaloView
// thread, whose procedure posts the semaphore.
constexpr ULONG kHandOverMsg = 0x1151;
HEV windowSem;

MRESULT EXPENTRY HandOverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == kHandOverMsg) {
        DosPostEventSem(windowSem);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void BM_HandOverThroughWindow(benchmark::State &state) {
    DosCreateEventSem(nullptr, &windowSem, 0, TRUE);
    HEV ready;
    DosCreateEventSem(nullptr, &ready, 0, FALSE);
    HWND hwnd = 0;
    std::thread haloView([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 100);
        WinRegisterClass(hab, "HandOver", HandOverProc, 0, 0);
        hwnd =
            WinCreateWindow(HWND_OBJECT, "HandOver", "", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
        DosPostEventSem(ready);
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    DosWaitEventSem(ready, SEM_INDEFINITE_WAIT);
    if (!hwnd) state.SkipWithError("no window");
    for (auto _ : state) {
        ULONG count;
        DosResetEventSem(windowSem, &count);
        WinPostMsg(hwnd, kHandOverMsg, nullptr, nullptr);
        while (DosWaitEventSem(windowSem, SEM_INDEFINITE_WAIT) == ERROR_INTERRUPT) {
        }
    }
    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    haloView.join();
    DosCloseEventSem(ready);
    DosCloseEventSem(windowSem);
}
BENCHMARK(BM_HandOverThroughWindow)->UseRealTime();
#endif

void BM_ConditionVariablePingPong(benchmark::State &state) {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 1: the other thread's turn, 0: ours
    bool quit = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn == 1 || quit; });
            if (quit) break;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        quit = true;
    }
    cv.notify_all();
    other.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto h = reporter.times.find("BM_HandOver/real_time");
    auto c = reporter.times.find("BM_ConditionVariablePingPong/real_time");
    auto w = reporter.times.find("BM_HandOverThroughWindow/real_time");
    if (h != reporter.times.end() && c != reporter.times.end() && c->second > 0)
        printf("hand-over / condition-variable ping-pong: %.2f (aim: within 2)\n",
               h->second / c->second);
    if (w != reporter.times.end() && c != reporter.times.end() && c->second > 0)
        printf("hand-over through a window / condition-variable ping-pong: %.2f\n",
               w->second / c->second);
    benchmark::Shutdown();
    return 0;
}
