// The hand-over between the socket thread and the HaloView thread: the sender resets the
// event semaphore, posts a message to the other thread's queue and waits on the semaphore;
// the HaloView thread takes the message (giving the platform lock away while it waits, as
// the message loop does) and posts the semaphore. Measured against a bare condition-variable
// ping-pong in the same run, separately and timed in turns; the ratios are printed at the end.
#include "halo/doscalls.h"
#ifdef HANDOVER_WITH_WINDOWS
#include "halo/hvwin.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The sending side's round trip through a HaloView thread that holds the platform lock
// except while it waits for its next message.
class HandOver {
public:
    HandOver() {
        DosCreateEventSem(nullptr, &sem_, 0, TRUE);
        haloView_ = std::thread([this] {
            HaloLock();
            for (;;) {
                int msg = q_.Get();
                if (msg == kQuit) break;
                DosPostEventSem(sem_);
            }
            HaloUnlockAll();
        });
    }
    ~HandOver() {
        q_.Post(kQuit);
        haloView_.join();
        DosCloseEventSem(sem_);
    }
    void Once() {
        ULONG count;
        DosResetEventSem(sem_, &count);
        q_.Post(kWork);
        while (DosWaitEventSem(sem_, SEM_INDEFINITE_WAIT) == ERROR_INTERRUPT) {
        }
    }

private:
    Queue q_;
    HEV sem_ = 0;
    std::thread haloView_;
};

// The baseline: a bare condition-variable ping-pong between two threads.
class PingPong {
public:
    PingPong() {
        other_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_);
            for (;;) {
                cv_.wait(lock, [&] { return turn_ == 1 || quit_; });
                if (quit_) break;
                turn_ = 0;
                cv_.notify_all();
            }
        });
    }
    ~PingPong() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        other_.join();
    }
    void Once() {
        std::unique_lock<std::mutex> lock(m_);
        turn_ = 1;
        cv_.notify_all();
        cv_.wait(lock, [&] { return turn_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int turn_ = 0; // 1: the other thread's turn, 0: ours
    bool quit_ = false;
    std::thread other_;
};

void BM_HandOver(benchmark::State &state) {
    HandOver h;
    for (auto _ : state) h.Once();
}
BENCHMARK(BM_HandOver)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State &state) {
    PingPong p;
    for (auto _ : state) p.Once();
}
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();

double g_interleavedRatio = 0;

// Both in turns, a batch of each per iteration: "ratio" is the median of the per-pair
// ratios, which a busy machine disturbs far less than two separate runs.
void BM_HandOverAgainstPingPong(benchmark::State &state) {
    HandOver h;
    PingPong p;
    constexpr int kBatch = 64;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; i++) h.Once();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; i++) p.Once();
        auto t2 = std::chrono::steady_clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        double b = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a / kBatch);
        if (b > 0) ratios.push_back(a / b);
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
        g_interleavedRatio = ratios[ratios.size() / 2];
    }
    state.counters["ratio"] = g_interleavedRatio;
}
BENCHMARK(BM_HandOverAgainstPingPong)->UseManualTime();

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
    if (g_interleavedRatio > 0)
        printf("hand-over / ping-pong, timed in turns (median of per-pair ratios): %.2f\n",
               g_interleavedRatio);
    if (w != reporter.times.end() && c != reporter.times.end() && c->second > 0)
        printf("hand-over through a window / condition-variable ping-pong: %.2f\n",
               w->second / c->second);
    benchmark::Shutdown();
    return 0;
}
