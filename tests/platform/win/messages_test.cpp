// Message queues: ordering, synthesis of paint and timer messages, modal loops, hooks, timers.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

class Messages : public Desktop {
protected:
    // Children of HWND_OBJECT are never shown and so get no paint or pointer input, which leaves
    // the log to what a test posts or sends. The log is cleared after creation, so calling this
    // again also wipes what earlier windows recorded.
    HWND Plain() {
        HWND h = WinCreateWindow(HWND_OBJECT, "Rec", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 7, nullptr,
                                 nullptr);
        EXPECT_NE(h, 0u);
        Log().clear();
        return h;
    }
};

TEST_F(Messages, PostedMessagesComeInOrderAndSentOnesAtOnce) {
    HWND a = Plain(), b = Plain();
    // The three posts alternate between windows that share one queue, so the order of posting must
    // hold across windows and not just within each.
    ASSERT_TRUE(WinPostMsg(a, WM_USER + 1, MPFROMLONG(1), 0));
    ASSERT_TRUE(WinPostMsg(b, WM_USER + 2, MPFROMLONG(2), 0));
    ASSERT_TRUE(WinPostMsg(a, WM_USER + 3, MPFROMLONG(3), 0));
    // A sent message runs before anything posted is looked at.
    WinSendMsg(b, WM_USER + 9, 0, 0);
    // Only the sent message is logged so far, because the posted ones wait until Pump dispatches
    // them. The full order is therefore 9, 1, 2, 3.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].msg, (ULONG)WM_USER + 9);
    Pump();
    std::vector<ULONG> order;
    for (const Msg &m : Log()) order.push_back(m.msg - WM_USER);
    EXPECT_EQ(order, (std::vector<ULONG>{9, 1, 2, 3}));
}

TEST_F(Messages, FilterPicksByWindowAndRange) {
    HWND a = Plain(), b = Plain();
    WinPostMsg(a, WM_USER + 1, 0, 0);
    WinPostMsg(b, WM_USER + 2, 0, 0);
    WinPostMsg(a, WM_USER + 5, 0, 0);
    QMSG m;
    // A filter takes the first match and leaves the rest in place. Asking for window b skips
    // message 1 and returns 2, the range 4 to 6 skips 1 again and returns 5, and the open filter
    // finally finds 1.
    ASSERT_TRUE(WinGetMsg(hab, &m, b, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_USER + 2);
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, WM_USER + 4, WM_USER + 6));
    EXPECT_EQ(m.msg, (ULONG)WM_USER + 5);
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_USER + 1);
}

TEST_F(Messages, FullQueueFailsVisibly) {
    WinDestroyMsgQueue(hmq);
    // It is stored in hmq so that TearDown destroys this queue and not the one already gone. With
    // room for three messages, the fourth post is the first to fail.
    hmq = WinCreateMsgQueue(hab, 3);
    ASSERT_TRUE(WinRegisterClass(hab, "Rec", RecordProc, 0, 0));
    HWND a = Plain();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(WinPostMsg(a, WM_USER, 0, 0));
    EXPECT_FALSE(WinPostMsg(a, WM_USER, 0, 0));
    // The error value also carries a severity in its high word, which ERRORIDERROR strips before
    // the comparison.
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_QUEUE_FULL);
    EXPECT_EQ(WinGetLastError(hab), 0u) << "reading the error clears it";
}

TEST_F(Messages, PostFromOtherThreadsIsSafeAndComplete) {
    HWND a = Plain();
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([a, t] {
            // mp1 names the sender and mp2 counts its messages. A post fails when the queue is
            // full, so it is repeated until it is accepted; skipping one would break the sequence
            // checked below.
            for (int i = 0; i < 20; ++i)
                while (!WinPostMsg(a, WM_USER, MPFROMLONG(t), MPFROMLONG(i)))
                    std::this_thread::yield();
        });
    int got = 0;
    // Starting at -1 makes 0 the first number expected from each sender. How the four senders mix
    // is left open.
    std::vector<int> last(4, -1);
    QMSG m;
    // The count is tested before the call, because WinGetMsg would block for good once all 80
    // messages have been taken.
    while (got < 80 && WinGetMsg(hab, &m, 0, 0, 0)) {
        if (m.msg != WM_USER) continue;
        int t = (int)LONGFROMMP(m.mp1), i = (int)LONGFROMMP(m.mp2);
        EXPECT_EQ(i, last[t] + 1) << "each sender's messages stay in order";
        last[t] = i;
        ++got;
    }
    for (auto &t : ts) t.join();
    EXPECT_EQ(got, 80);
}

// Two threads answering each other in turn, as the server's threads do at every hand-over: an
// answer that comes while the waiter looks, or as it goes to sleep, is never lost. The answers
// come after varying short delays so that they meet both.
TEST_F(Messages, AnswersBetweenTwoThreadsAreNeverLost) {
    HWND a = Plain();
    HEV answered;
    ASSERT_EQ(DosCreateEventSem(nullptr, &answered, 0, FALSE), NO_ERROR);
    constexpr int kRounds = 2000;
    std::atomic<int> lost{-1};
    // The asker posts question i and waits on the semaphore, and the main thread posts the
    // semaphore for each question it takes. Neither gets ahead of the other, so one lost wake-up
    // stalls both and shows up as a timeout.
    std::thread asker([&] {
        // The delay runs through 0, 37, 74, 111, 28 and so on. As 37 and 120 share no factor, each
        // value from 0 to 119 microseconds comes up within 120 rounds.
        for (int i = 0; i < kRounds; ++i) {
            // Some rounds post at once, others after a few microseconds of work.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::microseconds((i * 37) % 120);
            // Spinning keeps delays this short close to their length, where a sleep could
            // overshoot them widely.
            while (std::chrono::steady_clock::now() < until) {
            }
            while (!WinPostMsg(a, WM_USER, MPFROMLONG(i), 0)) std::this_thread::yield();
            if (DosWaitEventSem(answered, 30000) != NO_ERROR) {
                lost = i;
                break;
            }
            // An event semaphore stays posted until it is reset, so without this the next wait
            // would return at once. No answer can be wiped here, since the next one follows only
            // on the next question.
            DosResetEventSem(answered, nullptr);
        }
        // This is sent after a lost answer too, so that the main loop ends without waiting for its
        // timer.
        WinPostMsg(a, WM_USER + 1, 0, 0);
    });
    // The timer bounds this thread's own waits: a lost wake-up here ends the loop with it.
    EXPECT_NE(WinStartTimer(hab, a, 1, 60000), 0u);
    int got = 0;
    bool timedOut = false;
    QMSG m;
    while (WinGetMsg(hab, &m, 0, 0, 0) && m.msg != WM_USER + 1) {
        if (m.msg == WM_TIMER) {
            timedOut = true;
            break;
        }
        if (m.msg != WM_USER) continue;
        ++got;
        DosPostEventSem(answered);
    }
    WinStopTimer(hab, a, 1);
    if (timedOut) DosPostEventSem(answered); // let the asker finish
    asker.join();
    EXPECT_FALSE(timedOut) << "a question never reached this thread";
    EXPECT_EQ(lost.load(), -1) << "the answer to this round never came";
    EXPECT_EQ(got, kRounds);
    DosCloseEventSem(answered);
}

// A posted message carries the pointer position, which this thread changes meanwhile.
TEST_F(Messages, PostingWhileThePointerMovesIsSafe) {
    HWND a = Plain();
    std::thread poster([a] {
        // The 200 posts are more than the fixture's queue of 100 holds, so the poster depends on
        // the main thread emptying it and tries again when it is full.
        for (int i = 0; i < 200; ++i) {
            HaloInputPointerMove(i, i);
            while (!WinPostMsg(a, WM_USER, MPFROMLONG(i), 0)) std::this_thread::yield();
        }
    });
    int got = 0;
    QMSG m;
    // Pointer messages may come in between; they are taken out but not counted.
    while (got < 200 && WinGetMsg(hab, &m, 0, 0, 0))
        if (m.msg == WM_USER) ++got;
    poster.join();
    EXPECT_EQ(got, 200);
}

TEST_F(Messages, PaintAndTimerOnlyWhenNothingIsPosted) {
    HaloWinSetVirtualTime(TRUE);
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR, 10, 10, 200, 100, &c);
    Pump();
    // The timer is due at once, the client needs painting and a message is posted, all before the
    // first WinGetMsg. The order in which they come out is therefore purely their priority.
    WinStartTimer(hab, c, 5, 0);
    WinInvalidateRect(c, nullptr, FALSE);
    WinPostMsg(c, WM_USER, 0, 0);
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_USER);
    // Paint comes before the timer and repeats until the window is validated.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_PAINT);
    EXPECT_EQ(m.hwnd, c);
    // The first paint message was never dispatched, so nothing has validated the window and the
    // same request comes again.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_PAINT);
    WinValidateRect(c, nullptr, FALSE);
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_TIMER);
    EXPECT_EQ(SHORT1FROMMP(m.mp1), 5);
    WinStopTimer(hab, c, 5);
    WinDestroyWindow(f);
}

TEST_F(Messages, HiddenWindowsAreNotPainted) {
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR, 10, 10, 200, 100, &c);
    Pump();
    WinInvalidateRect(c, nullptr, FALSE);
    // Hiding the frame hides its client as well, so the pending paint must not be reported until
    // the frame is shown again.
    WinShowWindow(f, FALSE);
    QMSG m;
    EXPECT_FALSE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    WinShowWindow(f, TRUE);
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_PAINT);
    Pump();
}

TEST_F(Messages, PeekRemovesNothingAndSeesPaintTimerAndInput) {
    HaloWinSetVirtualTime(TRUE);
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR, 10, 10, 200, 100, &c);
    Pump();
    QMSG m;
    EXPECT_FALSE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    WinInvalidateRect(c, nullptr, FALSE);
    // The second round shows that the first peek left the paint request in place.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(m.msg, (ULONG)WM_PAINT);
    }
    WinValidateRect(c, nullptr, FALSE);
    WinStartTimer(hab, c, 9, 0);
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_TIMER);
    WinStopTimer(hab, c, 9);
    HaloInputPointerMove(50, 50);
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_MOUSEMOVE);
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_MOUSEMOVE) << "still there";
    WinDestroyWindow(f);
}

TEST_F(Messages, QuitKeepsItsWindowAndEndsTheLoop) {
    HWND a = Plain();
    WinPostMsg(a, WM_QUIT, MPFROMLONG(4), 0);
    QMSG m;
    // WinGetMsg returns FALSE for a quit but still fills in the message, so its window and
    // parameters can be read afterwards.
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_QUIT);
    EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(LONGFROMMP(m.mp1), 4u);
}

TEST_F(Messages, QuitInsideAModalBoxEndsItAndReachesTheOuterLoop) {
    HWND a = Plain(), b = Plain();
    WinPostMsg(a, WM_USER + 1, 0, 0);
    WinPostMsg(b, WM_QUIT, 0, 0);
    WinPostMsg(a, WM_USER + 2, 0, 0);
    // The box runs its own message loop: it dispatches message 1, meets the quit and returns
    // MBID_ERROR without an answer from anyone. Message 2 is still queued at that point.
    ULONG r = WinMessageBox(HWND_DESKTOP, 0, "text", "title", 3, MB_OK);
    EXPECT_EQ(r, (ULONG)MBID_ERROR);
    // The box dispatched what came before the quit, to every window.
    ASSERT_EQ(Of(a, WM_USER + 1).size(), 1u);
    EXPECT_TRUE(Of(a, WM_USER + 2).empty());
    QMSG m;
    // Message 2 now comes before the quit, although it was posted after it. The outer loop thus
    // handles what was waiting before it ends.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_USER + 2);
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.hwnd, b);
    EXPECT_NE(Transcript().find("by=quit"), std::string::npos);
}

// Destroys the window named by mp1.
MRESULT EXPENTRY DestroyerProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) WinDestroyWindow((HWND)LONGFROMMP(mp1));
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Messages, QuitForAWindowGoneInsideAModalBoxStillReachesTheOuterLoop) {
    ASSERT_TRUE(WinRegisterClass(hab, "Destroyer", DestroyerProc, 0, 0));
    HWND a = Plain();
    HWND d = WinCreateWindow(HWND_OBJECT, "Destroyer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                             nullptr);
    // The box dispatches this first, so window a is already destroyed when its quit is reached.
    // The quit must survive even though its window does not.
    WinPostMsg(d, WM_USER, MPFROMLONG(a), 0);
    WinPostMsg(a, WM_QUIT, MPFROMLONG(5), 0);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "text", "title", 4, MB_OK), (ULONG)MBID_ERROR);
    EXPECT_FALSE(WinIsWindow(0, a));
    QMSG m{};
    // Peeking with a range of just WM_QUIT makes a lost quit fail the test, where WinGetMsg would
    // block.
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
    EXPECT_EQ(m.hwnd, a) << "it keeps its window";
    EXPECT_EQ(LONGFROMMP(m.mp1), 5u);
    WinDestroyWindow(d);
}

// The window is destroyed in the middle of a call to its own procedure. The handle must be dead at
// once for queries and sends, yet the running call still has to finish and deliver its 42 to the
// sender.
MRESULT EXPENTRY SelfDestroyProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log().push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    if (msg == WM_USER) {
        EXPECT_TRUE(WinDestroyWindow(h));
        // The record is still there for this call, but the window is gone.
        EXPECT_FALSE(WinIsWindow(0, h));
        EXPECT_EQ(WinQueryWindowPtr(h, 0), nullptr);
        EXPECT_EQ(WinSendMsg(h, WM_USER + 1, 0, 0), nullptr);
        return MRFROMLONG(42);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Messages, ProcedureDestroysItsOwnWindow) {
    // The extra 8 bytes give the window room for a pointer at offset 0, so a null result from the
    // procedure's query comes from the window being gone and not from a bad offset.
    ASSERT_TRUE(WinRegisterClass(hab, "Self", SelfDestroyProc, 0, 8));
    HWND h = WinCreateWindow(HWND_DESKTOP, "Self", "", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 1,
                             nullptr, nullptr);
    HWND kid =
        WinCreateWindow(h, "Rec", "", WS_VISIBLE, 0, 0, 10, 10, 0, HWND_TOP, 2, nullptr, nullptr);
    // The timer and the mouse capture belong to the child, so the checks below show that
    // destroying the parent also clears what its descendants held.
    WinStartTimer(hab, kid, 3, 0);
    WinSetCapture(HWND_DESKTOP, kid);
    Log().clear();
    EXPECT_EQ(LONGFROMMR(WinSendMsg(h, WM_USER, 0, 0)), 42u);
    EXPECT_FALSE(WinIsWindow(0, h));
    EXPECT_FALSE(WinIsWindow(0, kid));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_FALSE(WinStopTimer(hab, kid, 3)) << "the child's timer went with it";
    // The parent heard of its end before its child.
    std::vector<HWND> destroyed;
    for (const Msg &m : Log())
        if (m.msg == WM_DESTROY) destroyed.push_back(m.hwnd);
    EXPECT_EQ(destroyed, (std::vector<HWND>{h, kid}));
    // The procedure logs before it does anything else, so an empty result proves that the send to
    // the dead window never reached it.
    EXPECT_TRUE(Of(h, WM_USER + 1).empty());
    Pump();
}

// A client that gives up at its first size and takes its frame with it.
MRESULT EXPENTRY GivesUpProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The low word of mp2 is the new width, so a size message with zero width is ignored.
    // Destroying the parent takes this window with it.
    if (msg == WM_SIZE && SHORT1FROMMP(mp2)) WinDestroyWindow(WinQueryWindow(h, QW_PARENT));
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Messages, AClientThatDestroysItsFrameWhileItIsMadeLeavesNoFrame) {
    ASSERT_TRUE(WinRegisterClass(hab, "GivesUp", GivesUpProc, 0, 0));
    // The shell position gives the frame a size during creation, so the client acts before
    // WinCreateStdWindow has returned. The call must then report 0 and not the handle of a dead
    // frame.
    ULONG fcf = FCF_TITLEBAR | FCF_SHELLPOSITION | FCF_TASKLIST;
    HWND c = 0;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "GivesUp", "Gone", 0, 0, 1, &c),
              0u);
    EXPECT_FALSE(WinIsWindow(0, c));
    // The topmost child of the desktop is 0 when no window is left on it.
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), 0u);
}

std::vector<std::string> gDestroyNotes;
PFNWP gOldFrame = nullptr;
// It looks the client up at the moment the frame is told of its end, before the previous procedure
// handles the message.
MRESULT EXPENTRY FrameSpy(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DESTROY) {
        HWND c = WinWindowFromID(h, FID_CLIENT);
        gDestroyNotes.push_back(c && WinIsWindow(0, c) ? "client valid" : "client gone");
    }
    return gOldFrame(h, msg, mp1, mp2);
}

TEST_F(Messages, FrameHearsOfItsEndWhileTheClientIsValid) {
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR | FCF_TASKLIST, 0, 0, 100, 100, &c);
    gOldFrame = WinSubclassWindow(f, FrameSpy);
    ASSERT_NE(gOldFrame, nullptr);
    // The result is compared but not stored: with FrameSpy in gOldFrame, the procedure would call
    // itself without end.
    EXPECT_EQ(WinSubclassWindow(f, FrameSpy), FrameSpy) << "returns the previous procedure";
    ASSERT_NE(WinQuerySwitchHandle(f, 0), 0u);
    ASSERT_TRUE(WinDestroyWindow(f));
    EXPECT_EQ(gDestroyNotes, (std::vector<std::string>{"client valid"}));
    EXPECT_EQ(WinQuerySwitchHandle(f, 0), 0u);
}

// A child that takes a sibling with it while its parent goes.
MRESULT EXPENTRY TakesSiblingProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log().push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    // Window word 0 holds the sibling's handle, and 0 there means that there is none to destroy.
    if (msg == WM_DESTROY)
        if (HWND sib = (HWND)WinQueryWindowULong(h, 0)) WinDestroyWindow(sib);
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Messages, WindowsDestroyedDuringAnotherDestructionLeaveNothingDangling) {
    ASSERT_TRUE(WinRegisterClass(hab, "TakesSibling", TakesSiblingProc, 0, 4));
    HWND p =
        WinCreateWindow(HWND_OBJECT, "Rec", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    HWND b = WinCreateWindow(p, "Rec", "", 0, 0, 0, 5, 5, 0, HWND_TOP, 2, nullptr, nullptr);
    // Created last and on top, a stands before b among the children and hears of its end first.
    HWND a =
        WinCreateWindow(p, "TakesSibling", "", 0, 0, 0, 5, 5, 0, HWND_TOP, 3, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    WinSetWindowULong(a, 0, b);
    // An owned window that outlives its owner.
    HWND owned =
        WinCreateWindow(HWND_OBJECT, "Rec", "", 0, 0, 0, 0, 0, a, HWND_TOP, 4, nullptr, nullptr);
    ASSERT_EQ(WinQueryWindow(owned, QW_OWNER), a);
    Log().clear();
    // The parent p is told first, then a, whose procedure destroys b before it returns. The
    // destruction of p must then cope with a child that has vanished from under it, and not tell b
    // a second time.
    ASSERT_TRUE(WinDestroyWindow(p));
    EXPECT_FALSE(WinIsWindow(0, a));
    EXPECT_FALSE(WinIsWindow(0, b));
    std::vector<HWND> destroyed;
    for (const Msg &m : Log())
        if (m.msg == WM_DESTROY) destroyed.push_back(m.hwnd);
    EXPECT_EQ(destroyed, (std::vector<HWND>{p, a, b})) << "each hears of its end once";
    // The owned window is no child of p and lives on, so its link to a has to be cleared or it
    // would keep a dead handle.
    EXPECT_EQ(WinQueryWindow(owned, QW_OWNER), 0u);
    EXPECT_EQ(WinQueryWindow(owned, QW_FRAMEOWNER), 0u);
    // Keys the owned window does not take would go to its owner, which is gone.
    EXPECT_EQ(WinSendMsg(owned, WM_CHAR, 0, 0), nullptr);
    WinDestroyWindow(owned);
}

TEST_F(Messages, TimerIdsAndVirtualTime) {
    HaloWinSetVirtualTime(TRUE);
    HWND a = Plain();
    ULONG t1 = WinStartTimer(hab, a, 0, 1000);
    ULONG t2 = WinStartTimer(hab, a, 0, 1000);
    EXPECT_NE(t1, 0u);
    EXPECT_NE(t2, 0u);
    EXPECT_NE(t1, t2) << "id 0 gives a fresh id each time";
    EXPECT_EQ(WinStartTimer(hab, a, 77, 300), 77u);
    WinStopTimer(hab, a, t2);
    // The timers are due 1000, 1000 and 300 after this moment, and the second has been stopped.
    // With nothing else to do, WinGetMsg moves the clock to the nearest deadline, so timer 77
    // comes first.
    ULONG start = HaloWinTimerNow();
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_TIMER);
    EXPECT_EQ(SHORT1FROMMP(m.mp1), 77);
    EXPECT_EQ(HaloWinTimerNow() - start, 300u) << "time jumped to the deadline";
    // Restarting resets the deadline.
    WinStartTimer(hab, a, 77, 5000);
    // Timer 77 now waits until 5300, so t1 is next. It fires at 1000 and not at 1300, because its
    // interval runs from its own start.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(SHORT1FROMMP(m.mp1), t1);
    EXPECT_EQ(HaloWinTimerNow() - start, 1000u);
    EXPECT_TRUE(WinStopTimer(hab, a, t1));
    EXPECT_TRUE(WinStopTimer(hab, a, 77));
    // Stopping a timer that no longer runs reports failure.
    EXPECT_FALSE(WinStopTimer(hab, a, 77));
    EXPECT_FALSE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(Messages, ZeroTimerFiresAtTheNextIdleTick) {
    HaloWinSetVirtualTime(TRUE);
    HWND a = Plain();
    WinStartTimer(hab, a, 1, 0);
    WinPostMsg(a, WM_USER, 0, 0);
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_USER);
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_TIMER);
    WinStopTimer(hab, a, 1);
}

// The log entry carries a marker as its message and the real type in mp1, so it cannot be mistaken
// for one from RecordProc. Returning FALSE lets the message pass on to the caller.
BOOL EXPENTRY Hook(HAB, PQMSG pq, ULONG) {
    Log().push_back(Msg{pq->hwnd, 0xF00D, (uintptr_t)pq->msg, 0});
    return FALSE;
}

TEST_F(Messages, InputHookSeesCharBeforeItIsReturned) {
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR, 0, 0, 100, 100, &c);
    WinSetActiveWindow(HWND_DESKTOP, f);
    Pump();
    ASSERT_TRUE(WinSetHook(hab, HMQ_CURRENT, HK_INPUT, (PFN)(void *)Hook, 0));
    Log().clear();
    HaloInputKey(0x1E, TRUE);
    QMSG m;
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_CHAR);
    // The key is fetched but never dispatched, so the single entry can only come from the hook.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].msg, 0xF00Du);
    EXPECT_EQ(Log()[0].mp1, (uintptr_t)WM_CHAR);
    EXPECT_TRUE(WinReleaseHook(hab, HMQ_CURRENT, HK_INPUT, (PFN)(void *)Hook, 0));
    WinDestroyWindow(f);
}

TEST_F(Messages, HandlesAreNeverReused) {
    // Windows and pointers go into one set, so a value must be new across both kinds. Each round
    // destroys its objects before the next begins, which is when a freed handle could come back.
    // Timer ids are checked only for not being 0.
    std::set<ULONG> seen;
    for (int i = 0; i < 50; ++i) {
        HWND h = WinCreateWindow(HWND_OBJECT, "Rec", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                                 nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second);
        HPOINTER p = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, TRUE);
        EXPECT_TRUE(seen.insert(p).second);
        ULONG t = WinStartTimer(hab, 0, 0, 100);
        EXPECT_NE(t, 0u);
        WinStopTimer(hab, 0, t);
        WinDestroyPointer(p);
        WinDestroyWindow(h);
        EXPECT_FALSE(WinIsWindow(0, h));
    }
}

TEST_F(Messages, WindowWordsArePointerSized) {
    HWND a = Plain();
    int x = 0;
    EXPECT_TRUE(WinSetWindowPtr(a, 0, &x));
    EXPECT_EQ(WinQueryWindowPtr(a, 0), &x);
    EXPECT_TRUE(WinSetWindowULong(a, 16, 0x12345678));
    // The mask selects bits 13 to 16 and leaves the others alone: 0x12345678 without them is
    // 0x12341678, and adding 0xE000 gives 0x1234F678.
    EXPECT_TRUE(WinSetWindowBits(a, 16, 0x0000E000, 0x0001E000));
    EXPECT_EQ(WinQueryWindowULong(a, 16), 0x1234F678u);
    EXPECT_EQ(WinQueryWindowPtr(a, 32), nullptr) << "zeroed at creation";
    // The class was registered with 36 extra bytes, so the last ULONG that fits starts at 32 and
    // offset 36 is the first one refused.
    EXPECT_FALSE(WinSetWindowULong(a, 36, 1)) << "beyond the registered size";
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_PARAMETER_OUT_OF_RANGE);
}

} // namespace
