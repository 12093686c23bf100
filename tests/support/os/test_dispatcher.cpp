/*
 * Plays the server's dispatch layer for OS-layer tests: it owns the client table, gives the OS
 * layer its client callbacks, and reads, logs and answers requests. Begin must come first and End
 * last. Between them a test either calls Pump on its own thread, or calls Start to split the work
 * over two threads. Then the socket thread waits for input and queues each result, while the
 * HaloView thread serves it under the process lock and posts a semaphore to let the socket thread
 * go on.
 */
#include "test_dispatcher.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halo/doscalls.h"
#include "os_env.h"
#include "osint.h"

// Indexed by ClientRec's index. Slot 0 is never given to a client here, so the loops over clients
// start at 1.
ClientPtr clientTable[MAXCLIENTS];

// Lets a test work out the reply it should get: seed 3 gives 3, 10, 17 and so on, modulo 256.
std::vector<uint8_t> PatternBytes(uint32_t count, uint8_t seed) {
    std::vector<uint8_t> v(count);
    for (uint32_t i = 0; i < count; i++) v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

TestDispatcher &TestDispatcher::Get() {
    static TestDispatcher d;
    return d;
}

static long pumpTimeoutMs = 50;
// Static because BoundWait stores its address in the caller's timeout pointer, which is used after
// the handler has returned.
static SelectTimeout pumpTimeout;

// Keeps a single-threaded wait from blocking for ever.
static void BoundWait(pointer, pointer timeout, pointer) {
    auto **t = static_cast<SelectTimeout **>(timeout);
    // No timeout counts as -1 and is replaced like one that is too long. With a limit of 50 ms, a
    // wait of 600000 ms becomes 50 and one of 20 ms is left alone.
    long ms = *t ? (*t)->seconds * 1000 + (*t)->microseconds / 1000 : -1;
    if (ms < 0 || ms > pumpTimeoutMs) {
        pumpTimeout = {pumpTimeoutMs / 1000, (pumpTimeoutMs % 1000) * 1000};
        *t = &pumpTimeout;
    }
}
static void NoWakeup(pointer, int, pointer) {}

void TestDispatcher::Begin(bool threaded) {
    threaded_ = threaded;
    refuseClients = false;
    swappedClients = false;
    handler = nullptr;
    logs.clear();
    logIndex_.clear();
    liveCount = 0;
    wakeupHandOvers = serveHandOvers = 0;
    // Only empties the slots and frees nothing, so clients of an earlier run must have gone
    // through End.
    for (ClientPtr &c : clientTable) c = nullptr;
    serverExceptionFlags = 0;
    yieldRequested = 0;
    osUpcalls = {};
    osUpcalls.CreateClient = CreateClient;
    osUpcalls.CloseDownClient = CloseDownClient;
    osUpcalls.MarkClientForClose = MarkClientForClose;
    // Without threads the upcall stays null, as there is no other thread to hand the wakeup to.
    if (threaded) osUpcalls.HandOverWakeup = HandOverWakeup;
    ClearBlockWakeupHandlers();
    // Only the single-threaded form needs the limit; the socket thread may block until there is
    // input or CancelListenerWait is called.
    if (!threaded) AddBlockWakeupHandlers(BoundWait, NoWakeup, nullptr);
    // Static because displayNumberText keeps a pointer into the string after Begin returns.
    static std::string display;
    display = std::to_string(FreeDisplayNumber());
    displayNumberText = display.c_str();
    CreateWellKnownSockets();
}

void TestDispatcher::End() {
    // The threads go first, so the rest of the teardown has the client table and queues to itself.
    if (threaded_) Stop();
    for (int i = 1; i < MAXCLIENTS; i++)
        if (clientTable[i]) CloseDownClient(clientTable[i]);
    // Work still queued (an accept that never ran) goes with the generation.
    RunWorkQueue();
    ResumeAllClients();
    CloseWellKnownConnections();
    FreeSpareBuffers();
    ClearBlockWakeupHandlers();
    ResetAuthProtocols();
    serverExceptionFlags = 0;
    yieldRequested = 0;
    osUpcalls = {};
}

// Gives -1 once the client has been closed. The log itself stays in logs, in order of creation,
// for the test to read.
int TestDispatcher::LogOf(ClientPtr client) const {
    auto it = logIndex_.find(client);
    return it == logIndex_.end() ? -1 : it->second;
}

std::vector<ClientPtr> TestDispatcher::LiveClients() const {
    std::vector<ClientPtr> v;
    for (int i = 1; i < MAXCLIENTS; i++)
        if (clientTable[i]) v.push_back(clientTable[i]);
    return v;
}

// Takes the lowest free slot, so slots are reused while logs are not. Returns null when clients
// are refused, the table is full or memory runs out.
ClientPtr TestDispatcher::CreateClient(OsConnectionRec *oc) {
    TestDispatcher &d = Get();
    if (d.refuseClients) return nullptr;
    int index = 1;
    while (index < MAXCLIENTS && clientTable[index]) index++;
    if (index == MAXCLIENTS) return nullptr;
    auto *client = static_cast<ClientPtr>(calloc(1, sizeof(ClientRec)));
    if (!client) return nullptr;
    client->index = index;
    // The index sits above the low CLIENTOFFSET bits, which gives clients in different slots
    // separate ID ranges.
    client->idBase = static_cast<XID>(index) << CLIENTOFFSET;
    client->connection = oc;
    client->byteSwapped = d.swappedClients;
    clientTable[index] = client;
    // The size before the append is the index of the new log.
    d.logIndex_[client] = static_cast<int>(d.logs.size());
    d.logs.emplace_back();
    d.liveCount++;
    return client;
}

void TestDispatcher::CloseDownClient(ClientPtr client) {
    TestDispatcher &d = Get();
    // If the closing client holds the grab, the others must be resumed here, as nobody would be
    // left to end it.
    if (grabbingClientIndex == client->index) ResumeAllClients();
    ForgetSleepingClient(client);
    CloseDownConnection(client);
    int log = d.LogOf(client);
    if (log >= 0) d.logs[log].closed = true;
    // The entry is keyed by address, and calloc may give the same address to a later client.
    d.logIndex_.erase(client);
    clientTable[client->index] = nullptr;
    d.liveCount--;
    free(client);
}

// Only sets a flag; Dispatch closes the client before its next read or after the current request.
// So a handler that causes this still has a valid client when it returns.
void TestDispatcher::MarkClientForClose(ClientPtr client) {
    client->noClientException = -1;
}

void TestDispatcher::Answer(ClientPtr client, const uint8_t *request, int length) {
    switch (request[0]) {
        case OpEcho:
            QueueClientOutput(client, length, request);
            break;
        case OpReplyBytes: {
            // A request too short to hold a count asks for 0 bytes. The request's data byte is the
            // seed of the pattern.
            uint32_t count = length >= 8 ? GetCard32(request, 4) : 0;
            std::vector<uint8_t> bytes = PatternBytes(count, request[1]);
            QueueClientOutput(client, static_cast<int>(count), bytes.data());
            break;
        }
        default:
            break;
    }
}

void TestDispatcher::Dispatch(const int *ready, int count) {
    RunWorkQueue();
    for (int i = 0; i < count; i++) {
        ClientPtr client = clientTable[ready[i]];
        // The queued work or an earlier client's turn may have closed this one since the wait
        // reported it.
        if (!client) continue;
        yieldRequested = 0;
        int inTurn = 0;
        for (;;) {
            if (client->noClientException) {
                CloseDownClient(client);
                break;
            }
            int length = ReadRequestFromClient(client);
            if (length < 0) {
                CloseDownClient(client);
                break;
            }
            if (length == 0) break;
            inTurn++;
            client->sequenceNumber++;
            int log = LogOf(client);
            if (log >= 0) {
                // Copied before the request is handled, so the log holds it as it was read.
                logs[log].requests.emplace_back(client->requestData, client->requestData + length);
                // Keeps the most requests served in one turn: turns of 3, 5 and 2 leave 5.
                if (inTurn > logs[log].yieldsAfter) logs[log].yieldsAfter = inTurn;
            }
            if (handler)
                handler(client, client->requestData, length);
            else
                Answer(client, client->requestData, length);
            if (client->noClientException) {
                CloseDownClient(client);
                break;
            }
            if (yieldRequested) break;
        }
    }
    // Output is flushed once after all the turns, not after each request.
    FlushPendingOutput();
}

int TestDispatcher::Pump(int timeoutMs) {
    pumpTimeoutMs = timeoutMs;
    int ready[MAXCLIENTS];
    int n = WaitForSomething(ready);
    if (n < 0) return n;
    Dispatch(ready, n);
    return n;
}

// The condition is tested before the time, so one that already holds succeeds without pumping. The
// last pump can run past the deadline.
bool TestDispatcher::PumpUntil(const std::function<bool()> &pred, int timeoutMs, int pumpMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump(pumpMs);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The two threads. The HaloView thread holds the platform's process lock except while it waits
// for a message, as the message loop does.

void TestDispatcher::HandOver(Message m) {
    ULONG posts;
    // Reset before the message is queued. The other way round, a fast answer could be wiped out
    // and the wait below would never end.
    DosResetEventSem(handOverSem_, &posts);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(m);
    }
    cv_.notify_all();
    // The HaloView thread ends on Quit without posting the semaphore.
    if (m.kind == Kind::Quit) return;
    while (DosWaitEventSem(handOverSem_, SEM_INDEFINITE_WAIT) == ERROR_INTERRUPT) {
    }
}

// Holds the caller until the wakeup handlers have run on the HaloView thread, so the mask need
// only stay valid for this call.
void TestDispatcher::HandOverWakeup(int result, void *mask) {
    Message m{Kind::Wakeup};
    m.result = result;
    m.mask = mask;
    Get().HandOver(m);
}

void TestDispatcher::SocketThreadBody() {
    int ready[MAXCLIENTS];
    for (;;) {
        int n = WaitForSomething(ready);
        if (n < 0 || serverExceptionFlags) {
            HandOver(Message{Kind::Quit});
            return;
        }
        Message m{Kind::Serve};
        m.result = n;
        // Points into this thread's stack. HandOver returns only after Dispatch is done with the
        // array, so the next wait may overwrite it.
        m.mask = ready;
        HandOver(m);
    }
}

void TestDispatcher::HaloViewThreadBody() {
    HaloLock();
    // Taking the lock and giving it up at once yields the depth that HaloRelock needs for the
    // first message.
    ULONG depth = HaloUnlockAll();
    for (;;) {
        Message m;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return !queue_.empty(); });
            m = queue_.front();
            queue_.pop_front();
        }
        // Taken only after the queue's mutex is released, so other threads can still queue
        // messages while this one waits for the process lock.
        HaloRelock(depth);
        bool answer = false;
        switch (m.kind) {
            case Kind::Wakeup:
                wakeupHandOvers++;
                RunWakeupHandlers(m.result, m.mask);
                answer = true;
                break;
            case Kind::Serve:
                serveHandOvers++;
                Dispatch(static_cast<int *>(m.mask), m.result);
                answer = true;
                break;
            case Kind::Call: {
                (*m.fn)();
                // The flag is set under the mutex that RunOnServer waits with. Once it is set the
                // caller may return, and fn and done, which belong to it, must not be touched
                // again.
                std::lock_guard<std::mutex> lock(mutex_);
                *m.done = true;
                callDone_.notify_all();
                break;
            }
            case Kind::Quit:
                // From here on RunOnServer calls its function directly, since no thread would take
                // the message.
                haloEnded_ = true;
                HaloUnlockAll();
                return;
        }
        // Back to waiting for a message: the lock goes first, as in the message loop, so the
        // socket thread finds it free when it is answered.
        depth = HaloUnlockAll();
        // A Call is answered through callDone_ instead, so it can't release a socket thread that
        // waits for its own message.
        if (answer) DosPostEventSem(handOverSem_);
    }
}

void TestDispatcher::Start() {
    // Created once and kept for later starts. It begins posted, which does no harm because
    // HandOver resets it before use.
    if (!handOverSem_) DosCreateEventSem(nullptr, &handOverSem_, 0, TRUE);
    haloEnded_ = false;
    haloThread_ = std::thread([this] { HaloViewThreadBody(); });
    socketThread_ = std::thread([this] { SocketThreadBody(); });
}

// Waits for a server that ends by itself. The socket thread is joined first, since it sends the
// Quit that ends the other.
void TestDispatcher::Join() {
    socketThread_.join();
    haloThread_.join();
    queue_.clear();
    threaded_ = false;
}

void TestDispatcher::Stop() {
    // Start never ran, or Join has already collected the threads.
    if (!socketThread_.joinable()) return;
    if (!haloEnded_)
        RunOnServer([] {
            // The flag comes before the cancel, so the socket thread finds it set when its wait
            // returns and sends Quit.
            serverExceptionFlags.fetch_or(ServerTerminateRequested);
            CancelListenerWait();
        });
    socketThread_.join();
    haloThread_.join();
    queue_.clear();
    threaded_ = false;
}

// Runs the function between messages on the HaloView thread and waits for it, so it sees no
// half-done dispatch. It must not be called from that thread while it is serving: the message
// would wait for the very thread that waits for it.
void TestDispatcher::RunOnServer(const std::function<void()> &fn) {
    if (!haloThread_.joinable() || haloEnded_) {
        fn();
        return;
    }
    bool done = false;
    Message m{Kind::Call};
    m.fn = &fn;
    m.done = &done;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(m);
    cv_.notify_all();
    // The wait gives up the mutex, which lets the HaloView thread take the message pushed above.
    callDone_.wait(lock, [&] { return done; });
}

// The condition runs on the server's side, so it may read the client table and logs. It is tried
// at least once, even with a timeout of 0.
bool TestDispatcher::WaitFor(const std::function<bool()> &pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool ok = false;
        RunOnServer([&] { ok = pred(); });
        if (ok) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
