// Kernel services: threads, semaphores, the process lock, memory, clock, system values,
// environment, exit lists and beeps.
#include "halo/doscalls.h"
#include "proc/child.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::Child;
using testsupport::ScratchDir;
using testsupport::WriteLine;

TIV_REGISTER_LATE_EXIT()

namespace {

// ---------------------------------------------------------------------------------------------
// Threads

struct ThreadProbe {
    // Posted last by the thread, so the other fields may be read once a wait on it has succeeded.
    HEV done = 0;
    TID tid = 0;
    size_t stack = 0;
    ULONG_PTR param = 0;
};

// Runs on the new thread and stores what that thread sees of itself in the caller's ThreadProbe,
// which must outlive it.
void APIENTRY ProbeThread(ULONG_PTR arg) {
    auto *p = reinterpret_cast<ThreadProbe *>(arg);
    PTIB tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);
    p->tid = tib->tib_ptib2->tib2_ultid;
    // The limit is the high end of the stack and tib_pstack the low end, so the difference is its
    // size in bytes.
    p->stack = static_cast<char *>(tib->tib_pstacklimit) - static_cast<char *>(tib->tib_pstack);
    p->param = arg;
    DosPostEventSem(p->done);
}

TEST(KernelThreads, FirstThreadIsOneAndNewThreadsGetABigStack) {
    EXPECT_EQ(HaloQueryThreadId(), 1u);
    EXPECT_TRUE(HaloIsFirstThread());
    ThreadProbe probe;
    ASSERT_EQ(DosCreateEventSem(nullptr, &probe.done, 0, FALSE), NO_ERROR);
    TID tid = 0;
    // Asks for a 64000-byte stack, yet the check below wants at least 1048576 bytes: the requested
    // size is not an upper bound.
    ASSERT_EQ(DosCreateThread(&tid, ProbeThread, reinterpret_cast<ULONG_PTR>(&probe), 0, 64000),
              NO_ERROR);
    ASSERT_EQ(DosWaitEventSem(probe.done, 10000), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(probe.tid, tid);
    EXPECT_GT(tid, 1u);
    EXPECT_GE(probe.stack, 1024u * 1024u);
    EXPECT_EQ(probe.param, reinterpret_cast<ULONG_PTR>(&probe));
    DosCloseEventSem(probe.done);
}

// A std::thread does not pass through DosCreateThread, so its id has to be given out some other
// way. It must be neither 0 nor the first thread's 1.
TEST(KernelThreads, ThreadsNotMadeByThePlatformGetTheirOwnIds) {
    TID other = 0;
    BOOL first = TRUE;
    std::thread t([&] {
        other = HaloQueryThreadId();
        first = HaloIsFirstThread();
    });
    t.join();
    EXPECT_NE(other, 1u);
    EXPECT_NE(other, 0u);
    EXPECT_FALSE(first);
}

void APIENTRY Nothing(ULONG_PTR) {}

TEST(KernelThreads, SuspendedThreadRunsOnlyAfterResume) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, Nothing, 0, CREATE_SUSPENDED, 0), NO_ERROR);
    // The wait takes the id through a pointer, so a copy is passed and tid stays as it is for the
    // resume.
    TID probe = tid;
    // The thread's body is empty, so it would end almost at once if it were not really suspended.
    EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(DosResumeThread(tid), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
}

void APIENTRY ReturnAtOnce(ULONG_PTR) {}

TEST(KernelThreads, AThreadCollectedByAWaitForAnyIsGoneForGood) {
    // A thread that ends at once may be collected by a wait for any thread before its
    // creator has finished creating it; no trace of it may be left behind.
    const int n = 1000;
    std::atomic<int> collected{0};
    // The reaper polls with id 0, meaning any thread, while the main thread is still creating.
    // This lets a collection fall between a thread's end and its creator's last step.
    std::thread reaper([&] {
        while (collected < n) {
            TID any = 0;
            APIRET rc = DosWaitThread(&any, DCWW_NOWAIT);
            // Other results mean that nothing could be collected at this moment, so the loop tries
            // again.
            if (rc == NO_ERROR) ++collected;
        }
    });
    for (int i = 0; i < n; ++i) {
        TID t;
        ASSERT_EQ(DosCreateThread(&t, ReturnAtOnce, 0, 0, 0), NO_ERROR);
    }
    // Waits at most 500 * 10 ms, about 5 seconds, so a lost thread fails the test and does not
    // hang it.
    for (int i = 0; i < 500 && collected < n; ++i) DosSleep(10);
    // The count is saved before the next line overwrites it to stop the reaper; read afterwards,
    // it would be at least n whatever had happened.
    int got = collected;
    collected = n; // let the reaper go
    reaper.join();
    EXPECT_EQ(got, n);
    TID any = 0;
    // With all threads collected, a wait for any has no candidate. A record left behind would give
    // a different result.
    EXPECT_EQ(DosWaitThread(&any, DCWW_NOWAIT), ERROR_INVALID_THREADID);
}

// ---------------------------------------------------------------------------------------------
// Event semaphores

TEST(KernelEventSem, ManualResetPostWakesEveryWaiter) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (DosWaitEventSem(hev, SEM_INDEFINITE_WAIT) == NO_ERROR) ++woken;
        });
    // Gives the threads time to reach their wait. The zero count then shows that the semaphore was
    // created unposted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken.load(), 0);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    for (auto &t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    // Stays posted until reset.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    // Both posts count, the one that succeeded and the one answered with ERROR_ALREADY_POSTED.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
    // After the reset an immediate wait reports a timeout, which is also how a caller can poll the
    // state.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
}

// The reset may come before the woken threads run again. Waiters that looked just at the posted
// state would find it cleared and wait on, so a post must release those already waiting.
TEST(KernelEventSem, APostResetAtOnceStillWakesEveryWaiter) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                // The limit of one second turns a missed wake-up into a low count and not a hang.
                if (DosWaitEventSem(hev, 1000) == NO_ERROR) ++woken;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
        EXPECT_EQ(DosResetEventSem(hev, nullptr), NO_ERROR);
        for (auto &t : waiters) t.join();
        EXPECT_EQ(woken.load(), 3) << round;
    }
    DosCloseEventSem(hev);
}

TEST(KernelEventSem, TimedWaitTimesOutAndInjectedInterruptLosesNothing) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DosWaitEventSem(hev, 30), ERROR_TIMEOUT);
    // The bound is 25 ms for a 30 ms wait, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));

    // Posted before the injection, so the following waits would succeed at once without it.
    DosPostEventSem(hev);
    // Makes the next two waits return ERROR_INTERRUPT. The third succeeds, which shows that an
    // interrupted wait does not use up the post.
    HaloFaultInterruptWaits(2);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
    // The post is still there for the retried wait.
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
    // Clears the injected faults so that they do not reach later tests in the same process.
    HaloFaultReset();
    DosCloseEventSem(hev);
}

TEST(KernelEventSem, CloseWhileWaitedOnIsBusy) {
    HEV hev;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    std::thread waiter([&] { DosWaitEventSem(hev, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // long enough to be waiting
    EXPECT_EQ(DosCloseEventSem(hev), ERROR_SEM_BUSY);
    DosPostEventSem(hev);
    // The waiter must have left its wait before the semaphore can be closed, so the join comes
    // first.
    waiter.join();
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

// Gives each test a runtime directory of its own through the environment, so that names from other
// tests or running programs do not collide. The variable is set before any child starts, so parent
// and child share the directory.
class NamedSem : public ::testing::Test {
protected:
    void SetUp() override { setenv("HALO_RUNTIME_DIR", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("HALO_RUNTIME_DIR"); }
    ScratchDir dir;
};

TEST_F(NamedSem, SecondProcessIsRefusedUntilTheOwnerIsKilled) {
    Child owner = Child::Start([](int fd) {
        HEV h;
        APIRET rc = DosCreateEventSem("\\SEM32\\tivwait", &h, DC_SEM_SHARED, FALSE);
        // The line carries the result and also tells the parent that the create call is done, so
        // its own attempt cannot come first.
        WriteLine(fd, std::to_string(rc));
        // The owner must stay alive to keep the name, and is ended by the parent's kill.
        for (;;) pause();
        return 0;
    });
    ASSERT_EQ(owner.ReadLine(), "0");
    HEV mine;
    // The name is written in capitals here: names that differ just in case are the same semaphore.
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\TIVWAIT", &mine, DC_SEM_SHARED, FALSE),
              ERROR_DUPLICATE_NAME);
    // SIGKILL leaves the owner no chance to clean up, so the name has to become free through the
    // death of the process alone.
    owner.Kill(SIGKILL);
    // Wait reports a death by signal as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(owner.Wait(), 128 + SIGKILL);
    ASSERT_EQ(DosCreateEventSem("\\SEM32\\tivwait", &mine, DC_SEM_SHARED, FALSE), NO_ERROR);
    // And within the process the name is taken now.
    HEV again;
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\tivwait", &again, DC_SEM_SHARED, FALSE),
              ERROR_DUPLICATE_NAME);
    // Closing the last handle frees the name without the process ending, as the next create shows.
    EXPECT_EQ(DosCloseEventSem(mine), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem("\\SEM32\\tivwait", &again, DC_SEM_SHARED, FALSE), NO_ERROR);
    DosCloseEventSem(again);
}

// The watcher opens and closes the name without pause while the parent creates and closes it 2000
// times. An open that held the name even for a moment could make a create fail, and one refusal
// fails the test.
TEST_F(NamedSem, AProgramWatchingForTheNameNeverMakesItLookTaken) {
    Child watcher = Child::Start([](int fd) {
        WriteLine(fd, "watching");
        for (;;) {
            HEV h;
            if (DosOpenEventSem("\\SEM32\\tivwait", &h) == NO_ERROR) DosCloseEventSem(h);
        }
        return 0;
    });
    // The watcher loops for ever. Killing it from a destructor covers the early return of a failed
    // ASSERT as well as the normal end.
    struct Stop {
        Child &c;
        ~Stop() {
            c.Kill(SIGKILL);
            c.Wait();
        }
    } stop{watcher};
    ASSERT_EQ(watcher.ReadLine(), "watching");
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        HEV h;
        APIRET rc = DosCreateEventSem("\\SEM32\\tivwait", &h, DC_SEM_SHARED, FALSE);
        if (rc == NO_ERROR)
            DosCloseEventSem(h);
        else
            ++refused;
    }
    EXPECT_EQ(refused, 0);
}

TEST_F(NamedSem, AnotherProcessCanWaitForThePost) {
    Child owner = Child::Start([](int fd) {
        HEV h;
        APIRET rc = DosCreateEventSem("\\SEM32\\ready", &h, DC_SEM_SHARED, FALSE);
        WriteLine(fd, std::to_string(rc));
        // The delay leaves time for the parent to open the semaphore and be refused its own post
        // before the owner posts.
        DosSleep(200);
        DosPostEventSem(h);
        // The owner stays alive after posting, so the semaphore does not vanish before the
        // parent's wait has seen the post.
        for (;;) pause();
        return 0;
    });
    ASSERT_EQ(owner.ReadLine(), "0");
    HEV o;
    ASSERT_EQ(DosOpenEventSem("\\SEM32\\READY", &o), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(o), ERROR_ACCESS_DENIED); // only the owner posts
    EXPECT_EQ(DosWaitEventSem(o, 10000), NO_ERROR);
    owner.Kill(SIGKILL);
    owner.Wait();
    DosCloseEventSem(o);
    HEV none;
    // With the owner dead, the name is reported exactly like one that was never created.
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\ready", &none), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\nosuch", &none), ERROR_SEM_NOT_FOUND);
    EXPECT_EQ(DosCreateEventSem("NOTASEM", &none, 0, FALSE), ERROR_INVALID_NAME);
}

// ---------------------------------------------------------------------------------------------
// Mutex semaphores and the process lock

TEST(KernelMutexSem, RecursiveForTheOwnerAndRefusedToOthers) {
    HMTX m;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
    // A second request by the owner returns at once and raises the count, where a plain lock would
    // block on itself.
    EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
    APIRET other = 0, release = 0;
    // The other thread can neither take the mutex within 20 ms nor release it. Its results go to
    // locals and are checked after the join.
    std::thread t([&] {
        other = DosRequestMutexSem(m, 20);
        release = DosReleaseMutexSem(m);
    });
    t.join();
    EXPECT_EQ(other, ERROR_TIMEOUT);
    EXPECT_EQ(release, ERROR_NOT_OWNER);
    TID owner;
    ULONG count;
    EXPECT_EQ(DosQueryMutexSem(m, nullptr, &owner, &count), NO_ERROR);
    // The test runs on the first thread, so the owner's id is 1.
    EXPECT_EQ(owner, 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(DosCloseMutexSem(m), ERROR_SEM_BUSY);
    // Each request needs its own release. The third release finds no owner, and then the close is
    // accepted.
    EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
    EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
}

// The critical section and HaloLock are the same lock: a thread calling HaloLock is held up by
// DosEnterCritSec.
TEST(KernelCritSec, ExcludesOtherThreadsUntilLeft) {
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR); // nests
    std::atomic<bool> entered{false};
    std::thread t([&] {
        HaloLock();
        entered = true;
        HaloUnlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One exit has taken the depth from 2 to 1, so the other thread must still be shut out.
    EXPECT_FALSE(entered.load());
    EXPECT_EQ(DosExitCritSec(), NO_ERROR);
    t.join();
    EXPECT_TRUE(entered.load());
    // An exit without a matching enter is reported and does not take the depth below zero.
    EXPECT_EQ(DosExitCritSec(), ERROR_CRITSEC_UNDERFLOW);
}

// HaloUnlockAll gives up all levels at once and returns how many there were; HaloRelock takes the
// lock back at that depth. The caller must keep the number, or its later unlocks will not balance.
TEST(KernelCritSec, UnlockAllGivesTheLockAwayAndRelockRestoresTheDepth) {
    HaloLock();
    HaloLock();
    HaloLock();
    ULONG depth = HaloUnlockAll();
    EXPECT_EQ(depth, 3u);
    EXPECT_FALSE(HaloLockHeld());
    BOOL took = FALSE;
    std::thread t([&] {
        DosEnterCritSec();
        took = TRUE;
        DosExitCritSec();
    });
    // The join would never return if one of the three levels were still held.
    t.join();
    EXPECT_TRUE(took);
    HaloRelock(depth);
    EXPECT_TRUE(HaloLockHeld());
    // Shows that the depth came back as 3, and leaves the lock free for the next test.
    EXPECT_EQ(HaloUnlockAll(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Memory

TEST(KernelMemory, ReserveCommitDecommit) {
    PVOID base = nullptr;
    // Without PAG_COMMIT this just reserves 262144 bytes, that is 64 pages of 4096, which may not
    // be touched yet.
    ASSERT_EQ(DosAllocMem(&base, 262144, PAG_READ | PAG_WRITE), NO_ERROR);
    // The size goes in as the most to look at and comes back as the length of the run with equal
    // attributes. It is set again before each query, because the previous answer has replaced it.
    ULONG cb = 0x10000000, flags = 0;
    ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
    EXPECT_EQ(cb, 262144u);
    EXPECT_EQ(flags & PAG_COMMIT, 0u);
    EXPECT_NE(flags & PAG_BASE, 0u);

    ASSERT_EQ(DosSetMem(base, 4096, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    auto *p = static_cast<unsigned char *>(base);
    p[0] = 1;
    p[4095] = 2;
    cb = 0x10000000;
    ASSERT_EQ(DosQueryMem(base, &cb, &flags), NO_ERROR);
    // The run now ends where the committed first page meets the reserved rest.
    EXPECT_EQ(cb, 4096u);
    EXPECT_NE(flags & PAG_COMMIT, 0u);
    EXPECT_NE(flags & PAG_WRITE, 0u);
    // From the middle of a page: the bytes from there on.
    cb = 0x10000000;
    ASSERT_EQ(DosQueryMem(p + 100, &cb, &flags), NO_ERROR);
    // 4096 - 100 = 3996 bytes are left in the committed page.
    EXPECT_EQ(cb, 3996u);
    cb = 0x10000000;
    ASSERT_EQ(DosQueryMem(p + 4096, &cb, &flags), NO_ERROR);
    // From the second page on, 262144 - 4096 = 258048 bytes are still just reserved.
    EXPECT_EQ(cb, 262144u - 4096u);
    EXPECT_EQ(flags & PAG_COMMIT, 0u);

    // Grow and shrink the committed part the way input buffers do.
    ASSERT_EQ(DosSetMem(p + 4096, 8192, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    // The last byte of the two pages added: 4096 + 8192 - 1 = 12287.
    p[12287] = 3;
    ASSERT_EQ(DosSetMem(p + 4096, 8192, PAG_DECOMMIT), NO_ERROR);
    ASSERT_EQ(DosSetMem(p + 4096, 8192, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    EXPECT_EQ(p[12287], 0); // decommitted pages come back zeroed
    EXPECT_EQ(p[4095], 2);  // the first page was untouched

    // This address is the first byte past the object, so the commit is refused.
    EXPECT_EQ(DosSetMem(p + 262144, 4096, PAG_COMMIT | PAG_DEFAULT), ERROR_INVALID_ADDRESS);
    // An object can be freed just by its base address; a pointer into it is refused and leaves it
    // allocated, as the next call shows.
    EXPECT_EQ(DosFreeMem(p + 4096), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosAllocMem(&base, 0, PAG_READ), ERROR_INVALID_PARAMETER);
}

TEST(KernelMemory, InjectedCommitRefusal) {
    PVOID base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 65536, PAG_READ | PAG_WRITE), NO_ERROR);
    auto *p = static_cast<char *>(base);
    // The second commit from here fails, once: the first passes, the second is refused, and the
    // same request repeated then succeeds.
    HaloFaultCommit(2, FALSE);
    EXPECT_EQ(DosSetMem(p, 4096, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    EXPECT_EQ(DosSetMem(p + 4096, 4096, PAG_COMMIT | PAG_DEFAULT), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(DosSetMem(p + 4096, 4096, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    // With TRUE the refusal stays from the first commit on, until HaloFaultReset. It also hits
    // DosAllocMem when that commits at once.
    HaloFaultCommit(1, TRUE);
    PVOID other = nullptr;
    EXPECT_EQ(DosAllocMem(&other, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(DosSetMem(p + 8192, 4096, PAG_COMMIT | PAG_DEFAULT), ERROR_NOT_ENOUGH_MEMORY);
    HaloFaultReset();
    EXPECT_EQ(DosSetMem(p + 8192, 4096, PAG_COMMIT | PAG_DEFAULT), NO_ERROR);
    DosFreeMem(base);
}

// ---------------------------------------------------------------------------------------------
// Clock and system values

ULONG fakeNow = 0;
// Stands in for the platform's millisecond counter, so that a test can choose the time by setting
// fakeNow.
ULONG FakeClock() {
    return fakeNow;
}

TEST(KernelClock, MillisecondCounterIsReplaceableAndWraps) {
    ULONG a = 0, b = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &a, sizeof a), NO_ERROR);
    DosSleep(20);
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &b, sizeof b), NO_ERROR);
    // The lower bound is under the 20 ms slept to allow for rounding; the upper one shows that the
    // counter does run in milliseconds.
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 5000u);

    // Sixteen ticks before the 32-bit counter overflows. Adding 0x20 gives 0x10, and the unsigned
    // difference of the two readings is still 0x20, so elapsed times must be taken by subtraction.
    fakeNow = 0xFFFFFFF0u;
    HaloSetClock(FakeClock);
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &a, sizeof a), NO_ERROR);
    fakeNow += 0x20; // wraps
    ASSERT_EQ(DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &b, sizeof b), NO_ERROR);
    EXPECT_EQ(a, 0xFFFFFFF0u);
    EXPECT_EQ(b, 0x10u);
    EXPECT_EQ(b - a, 0x20u);
    // A null pointer puts the built-in clock back; otherwise later tests would see a frozen time.
    HaloSetClock(nullptr);
    EXPECT_NE(HaloMsCount(), 0x10u);
}

TEST(KernelSysInfo, RangesBufferSizesAndBootDrive) {
    ULONG v[3] = {};
    EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, v, sizeof v), NO_ERROR);
    EXPECT_EQ(v[0], 20u);
    // Three values need 12 bytes, so a buffer of 8 is reported as too small.
    EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, v, 8),
              ERROR_BUFFER_OVERFLOW);
    // Indexes start at 1 and end at QSV_MAX, and the first may not be greater than the last; the
    // three calls break one rule each.
    EXPECT_EQ(DosQuerySysInfo(0, 1, v, sizeof v), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_MAX + 1, QSV_MAX + 1, v, sizeof v), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(5, 4, v, sizeof v), ERROR_INVALID_PARAMETER);
    // With the variable unset the boot drive is 3, that is C, counting from A = 1. A lower-case
    // "e" gives 5.
    unsetenv("HALO_BOOT_DRIVE");
    ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof v), NO_ERROR);
    EXPECT_EQ(v[0], 3u);
    setenv("HALO_BOOT_DRIVE", "e", 1);
    ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof v), NO_ERROR);
    EXPECT_EQ(v[0], 5u);
    unsetenv("HALO_BOOT_DRIVE");
    ULONG pages[6], bytes = 0;
    EXPECT_EQ(DosQueryCp(sizeof pages, pages, &bytes), NO_ERROR);
    // The length comes back in bytes with four to a code page, so at least one entry is expected.
    EXPECT_EQ(bytes % 4, 0u);
    EXPECT_GE(bytes / 4, 1u);
    COUNTRYCODE cc{0, 0};
    char dbcs[12];
    // Filled with ones first, so the zero found afterwards must have been written by the call. A
    // zero at the start means an empty list of lead-byte ranges.
    memset(dbcs, 1, sizeof dbcs);
    EXPECT_EQ(DosQueryDBCSEnv(sizeof dbcs, &cc, dbcs), NO_ERROR);
    EXPECT_EQ(dbcs[0], 0);
}

TEST(KernelEnvironment, ScanEnvAndInfoBlocks) {
    // The two trailing spaces check that the value is handed back untrimmed.
    setenv("TIV_TEST_VAR", "abc  ", 1);
    PCSZ v = nullptr;
    ASSERT_EQ(DosScanEnv("TIV_TEST_VAR", &v), NO_ERROR);
    EXPECT_STREQ(v, "abc  ");
    EXPECT_EQ(DosScanEnv("TIV_TEST_VAR_MISSING", &v), ERROR_ENVVAR_NOT_FOUND);
    PTIB tib;
    PPIB pib;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    EXPECT_EQ(tib->tib_ptib2->tib2_ultid, 1u);
    EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
    // This depends on the name of the test program: renaming the executable means changing the
    // string.
    EXPECT_NE(strstr(pib->pib_pchcmd, "platform_kernel_tests"), nullptr);
    // The address of a local variable lies on the running thread's stack, so it must fall between
    // the two limits in the block.
    char *stackVar = reinterpret_cast<char *>(&v);
    EXPECT_GT(stackVar, static_cast<char *>(tib->tib_pstack));
    EXPECT_LT(stackVar, static_cast<char *>(tib->tib_pstacklimit));
}

TEST(KernelPriority, RecordedInTheThreadBlock) {
    PTIB tib;
    DosGetInfoBlocks(&tib, nullptr);
    // The priority class sits above the low eight bits, so a stored 0x0200 would give class 2.
    EXPECT_EQ(tib->tib_ptib2->tib2_ulpri >> 8, ULONG(PRTYC_REGULAR));
    EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_FOREGROUNDSERVER, 0, 0), NO_ERROR);
    // Reads through the pointer fetched earlier: the change must appear in the same block without
    // asking for it again.
    EXPECT_EQ(tib->tib_ptib2->tib2_ulpri >> 8, ULONG(PRTYC_FOREGROUNDSERVER));
    EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, 9, 0, 0), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------------------------
// Exit lists and DosExit

int exitFd = -1;
// Reports its call and then tells the platform, with EXLST_EXIT, that this exit routine is
// finished.
void APIENTRY ExitLate(ULONG code) {
    WriteLine(exitFd, "late " + std::to_string(code));
    DosExitList(EXLST_EXIT, nullptr);
}
void APIENTRY ExitEarly(ULONG code) {
    WriteLine(exitFd, "early " + std::to_string(code));
}
void APIENTRY ExitRemoved(ULONG) {
    WriteLine(exitFd, "removed");
}

TEST(KernelExitList, RunsInOrderOnDosExitWithTheResult) {
    Child c = Child::Start([](int fd) {
        exitFd = fd;
        // The bits above the low byte give the order, and lower values run first: 0x0100 comes
        // before 0x9000 although it was added later.
        DosExitList(EXLST_ADD | 0x9000, ExitLate);
        DosExitList(EXLST_ADD | 0x0100, ExitEarly);
        // Added with order 0, this routine would run before the others, so a failed removal would
        // show up in the first line read.
        DosExitList(EXLST_ADD, ExitRemoved);
        DosExitList(EXLST_REMOVE, ExitRemoved);
        DosExit(EXIT_PROCESS, 7);
        return 0;
    });
    // The routine's argument is the reason for the end, 0 for a normal exit. The result 7 appears
    // just as the exit code of the process.
    EXPECT_EQ(c.ReadLine(), "early 0");
    EXPECT_EQ(c.ReadLine(), "late 0");
    EXPECT_EQ(c.ReadLine(), "");
    EXPECT_EQ(c.Wait(), 7);
}

TEST(KernelExitList, RunsOnANormalEndToo) {
    Child c = Child::Start([](int fd) {
        exitFd = fd;
        DosExitList(EXLST_ADD, ExitEarly);
        // Ends through the C library and not DosExit, so the exit list must also be tied to the
        // ordinary end of the process.
        exit(3);
        return 0;
    });
    EXPECT_EQ(c.ReadLine(), "early 0");
    EXPECT_EQ(c.Wait(), 3);
}

void APIENTRY ExitFromThread(ULONG_PTR) {
    DosExit(EXIT_THREAD, 0);
}

// Reaching the wait's result at all shows that the process outlived the thread's DosExit.
TEST(KernelExit, ExitThreadEndsOnlyThatThread) {
    TID tid;
    ASSERT_EQ(DosCreateThread(&tid, ExitFromThread, 0, 0, 0), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
}

// Holds one open object of each kind, made before the process begins to end and used by a thread
// that is still running then. It is global because the thread functions take no pointer to it.
struct LateWork {
    HEV sem = 0;
    TID other = 0;
    HFILE file = 0;
    // HDIR_CREATE asks DosFindFirst for a new handle, which then replaces this value.
    HDIR find = HDIR_CREATE;
    PVOID mem = nullptr;
};
LateWork lateWork;

// Calls one service after another once the process is ending. Results are ignored: the calls may
// fail, but they must not crash or block the exit.
void APIENTRY FinishAfterExit(ULONG_PTR) {
    testsupport::UntilLateExit();
    ULONG n, flags;
    DosQueryEventSem(lateWork.sem, &n);
    DosPostEventSem(lateWork.sem);
    HaloQueryThreadId();
    DosWrite(lateWork.file, "x", 1, &n);
    DosClose(lateWork.file);
    FILEFINDBUF3 buf;
    // The same variable serves as entry count here and as byte size for the memory query, so it is
    // set anew before each call.
    n = 1;
    DosFindNext(lateWork.find, &buf, sizeof buf, &n);
    DosFindClose(lateWork.find);
    n = PAG_SIZE;
    DosQueryMem(lateWork.mem, &n, &flags);
    DosFreeMem(lateWork.mem);
    HMODULE mod;
    DosQueryModuleHandle("NOSUCH", &mod);
}

// Covers the other situation, a thread blocked inside a platform wait while the process ends.
void APIENTRY WaitForTheOtherThread(ULONG_PTR) {
    testsupport::CountAsLateThread();
    TID t = lateWork.other;
    DosWaitThread(&t, DCWW_WAIT);
}

TEST(KernelExit, ThreadsStillRunningAtTheEndOfTheProcessDoNotBreakIt) {
    // Belongs to the parent, so the directory is still there while the child's late thread writes
    // to its file.
    ScratchDir dir;
    Child c = Child::Start([&](int) {
        DosCreateEventSem(nullptr, &lateWork.sem, 0, FALSE);
        ULONG action, count = 1;
        FILEFINDBUF3 buf;
        // Any failed setup step returns 1, so that the parent does not take a test that never ran
        // for a pass.
        if (DosOpen((dir / "f").c_str(), &lateWork.file, &action, 0, 0,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE,
                    nullptr) != NO_ERROR ||
            DosFindFirst((dir / "*").c_str(), &lateWork.find, FILE_NORMAL, &buf, sizeof buf, &count,
                         FIL_STANDARD) != NO_ERROR ||
            DosAllocMem(&lateWork.mem, PAG_SIZE, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
            return 1;
        TID t;
        if (DosCreateThread(&t, FinishAfterExit, 0, 0, 0) != NO_ERROR) return 1;
        // Must be stored before the second thread is created, because that thread reads it to
        // learn whom to wait for.
        lateWork.other = t;
        if (DosCreateThread(&t, WaitForTheOtherThread, 0, 0, 0) != NO_ERROR) return 1;
        testsupport::ArmLateExit(2);
        DosSleep(50); // the second one now waits for the first
        exit(0);
    });
    // The limit of 5 seconds turns a deadlock at exit into a failure.
    EXPECT_EQ(c.WaitFor(5000), 0);
}

// ---------------------------------------------------------------------------------------------
// Beeps and the transcript

TEST(KernelBeep, WrittenToTheTranscript) {
    ScratchDir dir;
    std::string path = dir / "transcript";
    // Beeps go to the file named by this variable, so the test can read them back as text.
    setenv("HALO_TRANSCRIPT", path.c_str(), 1);
    EXPECT_EQ(DosBeep(1000, 70), NO_ERROR);
    EXPECT_EQ(DosBeep(110, 110), NO_ERROR);
    // A frequency of 10 is refused and must leave no line, which is why the expected transcript
    // holds just two beeps.
    EXPECT_EQ(DosBeep(10, 70), ERROR_INVALID_FREQUENCY);
    unsetenv("HALO_TRANSCRIPT");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "beep 1000 70\nbeep 110 110\n");
}

} // namespace
