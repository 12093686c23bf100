// The wait for input and the hand-over between the socket thread and the HaloView thread,
// block and wake-up handlers, the work queue and sleeping clients.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// Runs the dispatcher with its own threads. The dispatcher is shared between cases, so TearDown
// must end what SetUp began. The sandbox is a member and so outlives that call.
class ThreadedTest : public testing::Test {
protected:
    void SetUp() override {
        d.Begin(true);
        d.Start();
    }
    void TearDown() override { d.End(); }
    std::unique_ptr<RawClient> Connect() {
        // The count is taken before the socket opens. Taken later, it could already include the
        // new client, and the wait for a larger number would run out.
        size_t before = 0;
        d.RunOnServer([&] { before = d.logs.size(); });
        auto c = std::make_unique<RawClient>(d.port());
        EXPECT_TRUE(d.WaitFor([&] { return d.logs.size() > before; }));
        return c;
    }
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
};

TEST_F(ThreadedTest, ManyClientsRoundTripThroughBothThreads) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; i++) clients.push_back(Connect());
    std::vector<std::thread> talkers;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; i++)
        talkers.emplace_back([&, i] {
            for (int n = 0; n < 100; n++) {
                // The request carries both the round and the client's index, so a late reply or
                // one meant for another client fails the comparison.
                std::vector<uint8_t> r =
                    MakeRequest(OpEcho, static_cast<uint8_t>(n), {static_cast<uint8_t>(i), 1, 2});
                clients[i]->Send(r);
                if (clients[i]->Receive(r.size()) == r) good++;
            }
        });
    for (auto &t : talkers) t.join();
    // Four clients with 100 rounds each.
    EXPECT_EQ(good, 400);
}

TEST_F(ThreadedTest, OutputQueuedOutsideADispatchWakesTheWait) {
    auto c = Connect();
    for (int i = 0; i < 50; i++) {
        const uint8_t word[4] = {static_cast<uint8_t>(i), 1, 2, 3};
        // The client has sent no request, so no dispatch is there to flush the output. The lambda
        // refers to the local word, which relies on RunOnServer returning only after it has run.
        d.RunOnServer([&] { QueueClientOutput(d.LiveClients()[0], 4, word); });
        EXPECT_EQ(c->Receive(4), std::vector<uint8_t>(word, word + 4)) << i;
    }
}

static std::atomic<int> workRuns{0};
static Bool CountWork(ClientPtr, pointer) {
    workRuns++;
    // TRUE takes the item off the queue. FALSE would have it called again and push the count past
    // the expected one.
    return TRUE;
}

TEST_F(ThreadedTest, WorkQueuedOnTheHaloViewThreadRunsPromptly) {
    workRuns = 0;
    for (int i = 1; i <= 20; i++) {
        // Items are queued one at a time, each waiting for the one before, so every item needs a
        // wake-up of its own. Queued together, one wake-up could hide the loss of the others.
        d.RunOnServer([] { QueueWorkItem(CountWork, nullptr, nullptr); });
        EXPECT_TRUE(d.WaitFor([&] { return workRuns == i; }, 2000)) << i;
    }
}

// Atomic because the handlers write these on other threads while the test reads them.
static std::atomic<std::thread::id> blockThread, wakeupThread;
static std::atomic<int> wakeups{0};
static void RecordBlock(pointer, pointer, pointer) {
    blockThread = std::this_thread::get_id();
}
static void RecordWakeup(pointer, int, pointer) {
    wakeupThread = std::this_thread::get_id();
    wakeups++;
}

TEST_F(ThreadedTest, BlockHandlersRunOnTheSocketThreadAndWakeupsOnTheHaloViewThread) {
    std::thread::id halo;
    d.RunOnServer([&] {
        // The thread's id is taken from inside, as the reference for the comparisons below.
        halo = std::this_thread::get_id();
        AddBlockWakeupHandlers(RecordBlock, RecordWakeup, nullptr);
    });
    auto c = Connect();
    std::vector<uint8_t> r = MakeRequest(OpEcho, 1, {});
    c->Send(r);
    EXPECT_EQ(c->Receive(r.size()), r);
    EXPECT_TRUE(d.WaitFor([] { return wakeups > 0; }));
    EXPECT_EQ(wakeupThread.load(), halo);
    EXPECT_NE(blockThread.load(), halo);
    EXPECT_NE(blockThread.load(), std::this_thread::get_id());
    d.RunOnServer([&] {
        EXPECT_GT(d.wakeupHandOvers, 0);
        DeleteBlockWakeupHandlers(RecordBlock, RecordWakeup, nullptr);
    });
}

TEST_F(ThreadedTest, AResetRequestedWhileWaitingEndsTheLoop) {
    auto c = Connect();
    d.RunOnServer([] {
        // The flags are set before the wait is cancelled, so the thread that wakes finds the
        // request already there.
        RequestServerReset();
        CancelListenerWait();
    });
    d.Join(); // the socket thread saw the request, handed over its quit and ended
    EXPECT_NE(serverExceptionFlags & ServerResetRequested, 0);
}

TEST_F(ThreadedTest, AClientWhoseSocketDiesUnderTheSelectIsClosedOnTheHaloViewThread) {
    auto a = Connect();
    auto b = Connect();
    d.RunOnServer([&] {
        ClientPtr victim = d.LiveClients()[0];
        // Only the handle is closed here. The client's record and its slot still look alive, so
        // the wait has to discover the dead socket and pass the closing on. The live count then
        // falls from 2 to 1, and the other client must still get its echo.
        soclose(SocketHandleOfSlot(victim->connection->socketSlot));
    });
    EXPECT_TRUE(d.WaitFor([&] { return d.liveCount == 1; }));
    std::vector<uint8_t> r = MakeRequest(OpEcho, 4, {});
    b->Send(r);
    EXPECT_EQ(b->Receive(r.size()), r);
}

// ---------------------------------------------------------------------------------------------
// Handlers and queues on one thread

static std::vector<std::string> calls;
static int deleteDuringRun = 0;
static void BlockA(pointer, pointer, pointer) {
    calls.push_back("block A");
    // The three arguments repeat those under which the self-deletion case registers the handler,
    // which is why that case gives A no wake-up handler.
    if (deleteDuringRun) DeleteBlockWakeupHandlers(BlockA, nullptr, nullptr);
}
static void BlockB(pointer, pointer, pointer) {
    calls.push_back("block B");
}
static void WakeA(pointer, int, pointer) {
    calls.push_back("wake A");
}
static void WakeB(pointer data, int, pointer) {
    calls.push_back("wake B");
    if (data) DeleteBlockWakeupHandlers(BlockA, WakeA, nullptr);
}

// The reversed order nests the pairs: what the last block handler set up is dealt with first on
// waking.
TEST(BlockWakeupHandlers, BlockInRegistrationOrderWakeupInReverse) {
    ClearBlockWakeupHandlers();
    calls.clear();
    AddBlockWakeupHandlers(BlockA, WakeA, nullptr);
    AddBlockWakeupHandlers(BlockB, WakeB, nullptr);
    CARD32 mask[2] = {0, 0};
    SelectTimeout *timeout = nullptr;
    RunBlockHandlers(&timeout, mask);
    RunWakeupHandlers(0, mask);
    EXPECT_EQ(calls, (std::vector<std::string>{"block A", "block B", "wake B", "wake A"}));
    ClearBlockWakeupHandlers();
}

TEST(BlockWakeupHandlers, AnEntryDeletedDuringARunIsNotCalledAgain) {
    CARD32 mask[2] = {0, 0};
    SelectTimeout *timeout = nullptr;
    // B's wake-up runs before A's and deletes A.
    ClearBlockWakeupHandlers();
    calls.clear();
    AddBlockWakeupHandlers(BlockA, WakeA, nullptr);
    // The pointer is never followed. Being non-null, it only tells WakeB to delete A's entry.
    AddBlockWakeupHandlers(BlockB, WakeB, reinterpret_cast<pointer>(1));
    RunWakeupHandlers(0, mask);
    RunWakeupHandlers(0, mask);
    RunBlockHandlers(&timeout, mask);
    // The first run loses A before its turn, the second has only B, and the block run shows that
    // the deletion took A's block handler as well.
    EXPECT_EQ(calls, (std::vector<std::string>{"wake B", "wake B", "block B"}));
    // A block handler that deletes itself: B after it still runs, the next run skips A.
    ClearBlockWakeupHandlers();
    calls.clear();
    deleteDuringRun = 1;
    AddBlockWakeupHandlers(BlockA, nullptr, nullptr);
    AddBlockWakeupHandlers(BlockB, WakeB, nullptr);
    RunBlockHandlers(&timeout, mask);
    RunBlockHandlers(&timeout, mask);
    deleteDuringRun = 0;
    // The first run gives A and then B, though A removed itself on the way. The second gives B
    // alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"block A", "block B", "block B"}));
    ClearBlockWakeupHandlers();
}

static int stubbornRuns = 0, onceRuns = 0, childRuns = 0;
static Bool Stubborn(ClientPtr, pointer) {
    // Returns FALSE on the first two calls and TRUE on the third, so the item lasts for three
    // runs.
    return ++stubbornRuns >= 3;
}
static Bool Child(ClientPtr, pointer) {
    childRuns++;
    return TRUE;
}
static Bool Parent(ClientPtr, pointer) {
    onceRuns++;
    // Adds to the queue while it is being walked, so the walk must cope with a tail that grows.
    QueueWorkItem(Child, nullptr, nullptr);
    return TRUE;
}

TEST(WorkQueue, FalseKeepsAnItemForTheNextRunOnly) {
    stubbornRuns = onceRuns = childRuns = 0;
    QueueWorkItem(Stubborn, nullptr, nullptr);
    QueueWorkItem(Parent, nullptr, nullptr);
    RunWorkQueue();
    EXPECT_EQ(stubbornRuns, 1); // once per run, no spinning
    EXPECT_EQ(onceRuns, 1);
    EXPECT_EQ(childRuns, 1); // queued during the walk: run in the same walk
    // Only Stubborn is left, with one of its three calls made. The next two runs finish it, and a
    // fourth must not call it again.
    EXPECT_TRUE(WorkQueuePending());
    RunWorkQueue();
    RunWorkQueue();
    EXPECT_EQ(stubbornRuns, 3);
    EXPECT_FALSE(WorkQueuePending());
    RunWorkQueue();
    EXPECT_EQ(stubbornRuns, 3);
}

// These records have no connection. The cases use their addresses to say whose item is whose.
static ClientRec fakeClients[3];
static int killerRuns = 0, victimRuns = 0;
static Bool Victim(ClientPtr, pointer) {
    victimRuns++;
    // FALSE keeps the item queued, so a deletion that failed would show as another call in the
    // next run.
    return FALSE;
}
static Bool Killer(ClientPtr, pointer) {
    killerRuns++;
    // This hits both of client 1's items: the one already called and kept, and the one the walk
    // has not reached.
    DeleteClientWorkItems(&fakeClients[1]); // the client goes while the queue runs
    return FALSE;
}

TEST(WorkQueue, AClientsItemsDeletedDuringARunAreNeverCalled) {
    killerRuns = victimRuns = 0;
    QueueWorkItem(Victim, &fakeClients[1], nullptr);
    QueueWorkItem(Killer, &fakeClients[2], nullptr);
    QueueWorkItem(Victim, &fakeClients[1], nullptr);
    RunWorkQueue();
    EXPECT_EQ(killerRuns, 1);
    EXPECT_EQ(victimRuns, 1); // the first ran before the deletion, the second never
    RunWorkQueue();
    EXPECT_EQ(victimRuns, 1);
    EXPECT_EQ(killerRuns, 2);
    // Killer never returns TRUE, so its item must be deleted here or it would stay queued for
    // later tests.
    DeleteClientWorkItems(&fakeClients[2]);
    EXPECT_FALSE(WorkQueuePending());
}

// ---------------------------------------------------------------------------------------------
// Sleeping clients, on real connections

class SleepTest : public testing::Test {
protected:
    // No server thread is started. The test pumps the loop itself and can therefore run the work
    // queue and look at clients directly.
    void SetUp() override { d.Begin(); }
    void TearDown() override { d.End(); }
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
};

static int resumes = 0;
static bool wakeInResume = false;
static Bool Resume(ClientPtr client, pointer closure) {
    resumes++;
    // The value is no real address. It only has to come back unchanged.
    EXPECT_EQ(closure, reinterpret_cast<pointer>(0x1234));
    // Without this call the client stays asleep after its resume and can be signalled again.
    if (wakeInResume) WakeSleepingClient(client);
    return TRUE;
}

TEST_F(SleepTest, ASleepingClientIsNotReadAndOneSignalQueuesOneResume) {
    resumes = 0;
    wakeInResume = false;
    RawClient c(d.port());
    ASSERT_TRUE(d.PumpUntil([&] { return d.liveCount == 1; }));
    ClientPtr client = d.LiveClients()[0];
    ASSERT_TRUE(PutClientToSleep(client, Resume, reinterpret_cast<pointer>(0x1234)));
    EXPECT_TRUE(IsClientSleeping(client));
    std::vector<uint8_t> r = MakeRequest(OpEcho, 1, {});
    c.Send(r);
    // Several rounds give the loop ample chance to read the request, so an empty log means that it
    // was left unread.
    for (int i = 0; i < 5; i++) d.Pump(5);
    EXPECT_TRUE(d.logs[0].requests.empty());
    EXPECT_TRUE(SignalSleepingClient(client));
    // A repeated signal still returns TRUE, which means that the client is asleep and not that
    // another resume was queued.
    EXPECT_TRUE(SignalSleepingClient(client));
    EXPECT_TRUE(SignalSleepingClient(client));
    RunWorkQueue();
    EXPECT_EQ(resumes, 1); // three signals before it ran: one resume
    // The first resume did not wake the client, so a new signal is accepted and queues a second
    // one.
    EXPECT_TRUE(SignalSleepingClient(client));
    wakeInResume = true;
    RunWorkQueue();
    EXPECT_EQ(resumes, 2);
    EXPECT_FALSE(IsClientSleeping(client));
    // Nothing has pumped the loop since the client woke, so no reply can have been sent yet.
    EXPECT_EQ(c.Receive(r.size(), 100).size(), 0u);
    std::vector<uint8_t> got;
    EXPECT_TRUE(d.PumpUntil([&] {
        // The reply may come in pieces, so only the missing part is asked for. The wait is kept to
        // 1 ms because the same thread has to pump the server.
        std::vector<uint8_t> more = c.Receive(r.size() - got.size(), 1);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() == r.size();
    }));
    EXPECT_EQ(got, r); // its input is read again once awake
}

TEST_F(SleepTest, SignallingAnAwakeClientQueuesNothing) {
    RawClient c(d.port());
    ASSERT_TRUE(d.PumpUntil([&] { return d.liveCount == 1; }));
    EXPECT_FALSE(SignalSleepingClient(d.LiveClients()[0]));
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(SleepTest, ASleepingClientClosedWhileItsResumeIsQueued) {
    resumes = 0;
    wakeInResume = false;
    RawClient c(d.port());
    ASSERT_TRUE(d.PumpUntil([&] { return d.liveCount == 1; }));
    ClientPtr client = d.LiveClients()[0];
    ASSERT_TRUE(PutClientToSleep(client, Resume, reinterpret_cast<pointer>(0x1234)));
    ASSERT_TRUE(SignalSleepingClient(client));
    // From here the pointer is dangling. The queued resume must go with the client, or the next
    // run would call Resume on a freed record.
    TestDispatcher::CloseDownClient(client); // frees the record
    RunWorkQueue();
    EXPECT_EQ(resumes, 0);
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(SleepTest, WakingAGoneClientFreesItsRecordWithoutResumingInput) {
    RawClient c(d.port());
    ASSERT_TRUE(d.PumpUntil([&] { return d.liveCount == 1; }));
    ClientPtr client = d.LiveClients()[0];
    int slot = client->connection->socketSlot;
    ASSERT_TRUE(PutClientToSleep(client, Resume, reinterpret_cast<pointer>(0x1234)));
    EXPECT_FALSE(MaskHas(selectSockets, slot));
    // Set by hand while the connection is still open. An ordinary wake-up would put the slot back
    // among the selected sockets, and for a gone client it must stay out. What is freed is the
    // sleep entry, as the client itself is still used below.
    client->gone = TRUE;
    WakeSleepingClient(client);
    EXPECT_FALSE(IsClientSleeping(client));
    EXPECT_FALSE(MaskHas(selectSockets, slot));
    client->gone = FALSE;
}
