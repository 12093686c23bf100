// Request framing and reply output on real loopback sockets.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "halo/doscalls.h"
#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// What a correct framer makes of a byte stream: each request is its length field times four
// bytes, and a length field of 0 is handed out as the first four bytes.
static std::vector<std::vector<uint8_t>> ReferenceFrames(const std::vector<uint8_t> &stream,
                                                         bool swapped) {
    // The length field sits in bytes 2 and 3 of the header, high byte first for a swapped client.
    // Bytes 0x00 0x01 then mean one word, so a frame of 4 bytes. A header or body cut short at the
    // end of the stream yields no frame, just as a framer would still be waiting for the rest.
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        size_t words = swapped ? (stream[pos + 2] << 8) | stream[pos + 3]
                               : stream[pos + 2] | (stream[pos + 3] << 8);
        size_t length = words ? words * 4 : 4;
        if (pos + length > stream.size()) break;
        frames.emplace_back(stream.begin() + static_cast<long>(pos),
                            stream.begin() + static_cast<long>(pos + length));
        pos += length;
    }
    return frames;
}

// n empty silent requests back to back, numbered from 0 in their data byte.
static std::vector<uint8_t> SilentRequests(int n) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> r = MakeRequest(OpSilent, static_cast<uint8_t>(i), {});
        stream.insert(stream.end(), r.begin(), r.end());
    }
    return stream;
}

// Fixture around the one shared TestDispatcher, which Begin and End bracket for each test. Tests
// work in two ways: they pump the dispatcher and look at d.logs, whose entries follow the order of
// connecting, or they call ReadRequestFromClient, QueueClientOutput and the like themselves. In
// the second way WaitReadable has to come before a read that depends on bytes just sent, because
// arrival on a loopback socket is not immediate.
class IoTest : public testing::Test {
protected:
    void SetUp() override { d.Begin(); }
    void TearDown() override {
        d.End();
        // The cap is a global that several tests change, so it goes back to 16 MiB here for the
        // next one.
        maxClientOutputBytes = 16u << 20;
    }
    std::unique_ptr<RawClient> Connect(int receiveBuffer = 0) {
        // The log count is taken before the connection is made, so the wait below ends on this
        // client's entry and not on an older one. Once Connect returns, Newest and the d.logs
        // index of the client can be used. A small receiveBuffer makes the server's writes block
        // sooner.
        size_t before = d.logs.size();
        auto c = std::make_unique<RawClient>(d.port(), nullptr, receiveBuffer);
        EXPECT_TRUE(d.PumpUntil([&] { return d.logs.size() > before; }));
        return c;
    }
    // Picks the live client with the highest log number, which is the one connected last. The
    // result is null when no client is live, so call it right after Connect.
    ClientPtr Newest() {
        ClientPtr newest = nullptr;
        for (ClientPtr c : d.LiveClients())
            if (!newest || d.LogOf(c) > d.LogOf(newest)) newest = c;
        return newest;
    }
    // Waits until the client's socket has something to read (without reading it).
    bool WaitReadable(ClientPtr client) {
        int slot = client->connection->socketSlot;
        for (int i = 0; i < 200; i++) {
            // Mask and timeout are built afresh for each try, so nothing that an earlier call left
            // in them counts. Slot 37, for example, is bit 5 of word 1.
            CARD32 mask[2] = {0, 0};
            mask[slot >> 5] = 1u << (slot & 31);
            SelectTimeout t = {0, 20000};
            if (SelectDescriptors(MAXSOCKETS, mask, nullptr, nullptr, &t) > 0) return true;
        }
        return false;
    }
    // Reads and pumps in turn, since the server can write more blocked output only while it is
    // pumped and the client makes room. Each round asks just for the bytes still missing, so
    // nothing beyond n is taken from the socket. After a timeout the result is shorter than n,
    // which the caller's comparison then catches.
    std::vector<uint8_t> ReceiveWhilePumping(RawClient &c, size_t n, int timeoutMs = 5000) {
        std::vector<uint8_t> got;
        d.PumpUntil(
            [&] {
                std::vector<uint8_t> more = c.Receive(n - got.size(), 1);
                got.insert(got.end(), more.begin(), more.end());
                return got.size() >= n;
            },
            timeoutMs, 2);
        return got;
    }
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
};

TEST_F(IoTest, RandomRechunkingFramesLikeTheReference) {
    for (bool swapped : {false, true}) {
        d.swappedClients = swapped;
        auto c = Connect();
        // Fixed seeds give the same requests on each run, with a different set for each byte
        // order.
        std::mt19937 random(swapped ? 7 : 3);
        std::vector<uint8_t> stream;
        for (int i = 0; i < 300; i++) {
            int kind = static_cast<int>(random() % 10);
            if (kind == 0) {
                // Length field 0: handed out as four bytes.
                stream.insert(stream.end(), {OpSilent, static_cast<uint8_t>(i), 0, 0});
                continue;
            }
            // About one request in ten has a body of 40000 to 59999 bytes, which spans many
            // receives. The others stay below 64 bytes, so that several can share one receive.
            size_t bodyBytes = kind == 1 ? 40000 + random() % 20000 : random() % 64;
            std::vector<uint8_t> body(bodyBytes);
            for (auto &b : body) b = static_cast<uint8_t>(random());
            std::vector<uint8_t> r = MakeRequest(OpSilent, static_cast<uint8_t>(i), body, swapped);
            stream.insert(stream.end(), r.begin(), r.end());
        }
        size_t sent = 0;
        while (sent < stream.size()) {
            // About a quarter of the chunks are 1 to 3 bytes long, which splits even the four-byte
            // header. The rest are up to 9000 bytes and can end in the middle of a later request.
            size_t chunk = 1 + random() % (random() % 4 == 0 ? 3 : 9000);
            if (chunk > stream.size() - sent) chunk = stream.size() - sent;
            c->Send(stream.data() + sent, chunk);
            sent += chunk;
            // Pumping after only some of the chunks varies how much has piled up in the socket
            // when the server reads.
            if (random() % 3 == 0) d.Pump(1);
        }
        std::vector<std::vector<uint8_t>> expected = ReferenceFrames(stream, swapped);
        // The second pass has a log of its own, so the index is that of the newest entry and not
        // 0.
        int log = static_cast<int>(d.logs.size()) - 1;
        EXPECT_TRUE(d.PumpUntil([&] { return d.logs[log].requests.size() == expected.size(); }));
        EXPECT_TRUE(d.logs[log].requests == expected) << (swapped ? "swapped" : "native");
    }
}

TEST_F(IoTest, ASplitRequestIsHandedOutWhenComplete) {
    auto c = Connect();
    ClientPtr client = Newest();
    std::vector<uint8_t> r = MakeRequest(OpSilent, 0, std::vector<uint8_t>(12, 0x55));
    ASSERT_EQ(r.size(), 16u);
    // Three bytes are less than a header, so the length of the request cannot be known yet.
    c->Send(r.data(), 3);
    ASSERT_TRUE(WaitReadable(client));
    // The bit is set by hand to show that a read which finds no complete request clears it. If it
    // stayed set, the client would count as having input to serve although it must wait for the
    // socket.
    MaskSet(bufferedInput, client->connection->socketSlot);
    EXPECT_EQ(ReadRequestFromClient(client), 0);
    EXPECT_FALSE(MaskHas(bufferedInput, client->connection->socketSlot));
    c->Send(r.data() + 3, 13);
    ASSERT_TRUE(WaitReadable(client));
    // The return value is the whole request with its header: 4 + 12 = 16 bytes.
    ASSERT_EQ(ReadRequestFromClient(client), 16);
    EXPECT_EQ(std::vector<uint8_t>(client->requestData, client->requestData + 16), r);
}

TEST_F(IoTest, TwoRequestsInOneReceiveKeepTheTurn) {
    auto c = Connect();
    ClientPtr client = Newest();
    std::vector<uint8_t> a = MakeRequest(OpSilent, 1, {1, 2, 3, 4});
    std::vector<uint8_t> b = MakeRequest(OpSilent, 2, {});
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    c->Send(both);
    ASSERT_TRUE(WaitReadable(client));
    // Cleared first, so that the values checked below come from the two reads of this test.
    yieldRequested = 0;
    ASSERT_EQ(ReadRequestFromClient(client), 8);
    // The 4 bytes of the second request are already out of the socket, so a select alone would not
    // report them. The bufferedInput bit is what brings the client back.
    EXPECT_TRUE(MaskHas(bufferedInput, client->connection->socketSlot));
    EXPECT_EQ(yieldRequested, 0);
    // The second comes out of the buffer, and the wait returns at once with this client.
    int ready[MAXCLIENTS];
    EXPECT_EQ(WaitForSomething(ready), 1);
    EXPECT_EQ(ready[0], client->index);
    ASSERT_EQ(ReadRequestFromClient(client), 4);
    EXPECT_EQ(client->requestData[1], 2);
    // With the buffer used up, the client gives up its turn and its bit is cleared, so it is next
    // served when the socket has data.
    EXPECT_EQ(yieldRequested, 1);
    EXPECT_FALSE(MaskHas(bufferedInput, client->connection->socketSlot));
}

TEST_F(IoTest, LengthFieldsOfZeroAndTheOtherByteOrder) {
    struct Case {
        bool swapped;
        std::vector<uint8_t> request;
        int length;
    } cases[] = {
        {false, {OpSilent, 0, 0, 0}, 4},
        {true, {OpSilent, 0, 0x00, 0x01}, 4}, // 0x0100 read the other way round: one word
        {false, {OpSilent, 0, 0x02, 0x00, 9, 9, 9, 9}, 8},
    };
    for (const Case &c : cases) {
        // The byte order is set before Connect so that the new client comes up with it.
        d.swappedClients = c.swapped;
        auto raw = Connect();
        ClientPtr client = Newest();
        raw->Send(c.request);
        ASSERT_TRUE(WaitReadable(client));
        EXPECT_EQ(ReadRequestFromClient(client), c.length);
    }
}

TEST_F(IoTest, TheLargestRequestIsHandedOutWhole) {
    auto c = Connect();
    c->Send(MakeRequest(OpSilent, 0, std::vector<uint8_t>(8, 0))); // fine
    std::vector<uint8_t> huge = {OpSilent, 0, 0xFF, 0xFF};         // 262140 bytes: allowed
    c->Send(huge);
    // The length field 0xFFFF stands for 65535 words, or 262140 bytes. The header sent above is 4
    // of them, which leaves 262136 for the body.
    std::vector<uint8_t> body(262136, 0xAA);
    c->Send(body);
    EXPECT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() == 2; }));
    EXPECT_EQ(d.logs[0].requests[1].size(), 262140u);
    EXPECT_EQ(d.liveCount, 1);
}

TEST_F(IoTest, TheTenthRequestInARowYields) {
    auto c = Connect();
    // All 25 requests go out in one send, so the turn has to end by count while further requests
    // are still waiting.
    std::vector<uint8_t> stream = SilentRequests(25);
    c->Send(stream);
    EXPECT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() == 25; }));
    EXPECT_EQ(d.logs[0].yieldsAfter, 10);
}

TEST_F(IoTest, PushedBackBytesAreReadFirst) {
    auto c = Connect();
    ClientPtr client = Newest();
    // Request 2 is already in the socket before request 1 is pushed back, so reading in order of
    // arrival would hand them out the wrong way round.
    c->Send(MakeRequest(OpSilent, 2, {}));
    ASSERT_TRUE(WaitReadable(client));
    std::vector<uint8_t> first = MakeRequest(OpSilent, 1, {5, 6, 7, 8});
    ASSERT_TRUE(PushBackRequestBytes(client, first.data(), static_cast<int>(first.size())));
    // Pushed-back bytes have to set the bit as well, because no select would report them.
    EXPECT_TRUE(MaskHas(bufferedInput, client->connection->socketSlot));
    ASSERT_EQ(ReadRequestFromClient(client), 8);
    EXPECT_EQ(std::vector<uint8_t>(client->requestData, client->requestData + 8), first);
    ASSERT_EQ(ReadRequestFromClient(client), 4);
    EXPECT_EQ(client->requestData[1], 2);
}

TEST_F(IoTest, PaddingIsZeroedNotLeftOver) {
    auto a = Connect();
    ClientPtr first = Newest();
    std::vector<uint8_t> secret(8, 0xEE);
    QueueClientOutput(first, 8, secret.data());
    FlushPendingOutput(); // the buffer goes back to the spare list holding 0xEE
    EXPECT_EQ(a->Receive(8), secret);
    auto b = Connect();
    ClientPtr second = Newest();
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // The return value is the count passed in, not the padded one: 5 here, although 8 bytes go
    // out.
    EXPECT_EQ(QueueClientOutput(second, 5, five), 5);
    FlushPendingOutput();
    EXPECT_EQ(b->Receive(8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    // Likewise on the direct path of a reply too big for the buffer.
    std::vector<uint8_t> big(5001, 0x11);
    // 5001 bytes are padded to 5004, so bytes 5001 to 5003 are padding. No flush follows, because
    // a reply of this size is written by the call itself.
    EXPECT_EQ(QueueClientOutput(second, 5001, big.data()), 5001);
    std::vector<uint8_t> got = b->Receive(5004);
    ASSERT_EQ(got.size(), 5004u);
    EXPECT_EQ(got[5001], 0);
    EXPECT_EQ(got[5003], 0);
}

TEST_F(IoTest, OverflowOfOneClientLeavesOthersPending) {
    auto a = Connect();
    ClientPtr small = Newest();
    auto b = Connect();
    ClientPtr large = Newest();
    const uint8_t word[4] = {9, 8, 7, 6};
    QueueClientOutput(small, 4, word);
    std::vector<uint8_t> reply(10000, 0x42);
    // The large reply goes out while the four bytes for the other client are still pending.
    // Reading it before the flush shows that it did not wait for one, and the flush must then
    // still find the small client's output.
    QueueClientOutput(large, 10000, reply.data()); // written at once
    EXPECT_EQ(b->Receive(10000).size(), 10000u);
    FlushPendingOutput();
    EXPECT_EQ(a->Receive(4, 2000), std::vector<uint8_t>(word, word + 4));
}

TEST_F(IoTest, SlowReaderGetsEveryByte) {
    auto c = Connect(4096);
    constexpr uint32_t total = 1u << 20;
    std::vector<uint8_t> request = MakeRequest(OpReplyBytes, 5, {0, 0, 0, 0});
    // The first word of the body, at offset 4, tells OpReplyBytes how many bytes to send back. The
    // request's data byte, 5 here, selects the pattern that the reply is compared with.
    PutCard32(request.data(), 4, total);
    c->Send(request);
    std::vector<uint8_t> got;
    d.PumpUntil(
        [&] {
            std::vector<uint8_t> more = c->Receive(std::min<size_t>(3000, total - got.size()), 1);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() == total;
        },
        20000, 2);
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
    EXPECT_TRUE(got == PatternBytes(total, 5));
    EXPECT_EQ(d.liveCount, 1);
}

TEST_F(IoTest, WriteBlockedOutputIsFlushedLater) {
    auto c = Connect(4096);
    ClientPtr client = Newest();
    // 12 MiB also stays below the default cap of 16 MiB, so the client is kept while its output
    // waits.
    constexpr uint32_t total = 12u << 20; // more than the socket buffers hold
    std::vector<uint8_t> request = MakeRequest(OpReplyBytes, 9, {0, 0, 0, 0});
    PutCard32(request.data(), 4, total);
    c->Send(request);
    ASSERT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() == 1; }));
    // The client has read nothing so far, so the rest of the reply must be held by the server and
    // its slot marked for a later write.
    EXPECT_TRUE(MaskHas(writeBlockedSockets, client->connection->socketSlot));
    EXPECT_TRUE(anyWriteBlocked);
    std::vector<uint8_t> got = ReceiveWhilePumping(*c, total, 20000);
    EXPECT_TRUE(got == PatternBytes(total, 9));
    EXPECT_TRUE(d.PumpUntil([&] { return !anyWriteBlocked; }));
}

TEST_F(IoTest, AClientThatNeverReadsIsCutOffAtTheCap) {
    maxClientOutputBytes = 1u << 20;
    auto reader = Connect();
    auto c = Connect(4096);
    std::vector<uint8_t> request = MakeRequest(OpReplyBytes, 1, {0, 0, 0, 0});
    PutCard32(request.data(), 4, 256u << 10);
    // 64 requests for 256 KiB each ask for 16 MiB in all, far above the cap of 1 MiB, and none of
    // it is read. The reader connected first, so the client to be cut off is d.logs[1].
    for (int i = 0; i < 64; i++) c->Send(request);
    EXPECT_TRUE(d.PumpUntil([&] { return d.logs[1].closed; }, 10000));
    // The slot was kept until the close, and the other client is served as before.
    std::vector<uint8_t> echo = MakeRequest(OpEcho, 3, {1, 2, 3, 4});
    reader->Send(echo);
    EXPECT_EQ(ReceiveWhilePumping(*reader, echo.size()), echo);
}

// Output piling up for a client that does not read costs each blocked write only its own
// bytes: nothing queued earlier is copied again, however much is waiting. Once the client
// reads, every byte arrives in the order it was queued.
TEST_F(IoTest, WriteBlockedOutputIsCopiedOnlyOnce) {
    // The loop queues 2000 rows of 7680 bytes and 125 events of 32 bytes, 15364000 bytes in all.
    // The raised cap keeps the cut-off well out of the way. Both sizes are multiples of four, so
    // no padding gets in between.
    maxClientOutputBytes = 64u << 20;
    auto c = Connect(4096);
    ClientPtr client = Newest();
    std::vector<uint8_t> expected;
    long copiedBefore = 0;
    // Takes the copy counter as it stands before the loop, so that only the growth from here on is
    // measured.
    PendingOutputBytes(client->connection, &copiedBefore);
    long queued = 0;
    for (unsigned i = 0; i < 2000; i++) {
        // Image rows as a big reply hands them over, with an event now and then.
        std::vector<uint8_t> rows = PatternBytes(7680, static_cast<uint8_t>(i));
        ASSERT_EQ(QueueClientOutput(client, 7680, rows.data()), 7680);
        expected.insert(expected.end(), rows.begin(), rows.end());
        queued += 7680;
        if (i % 16 == 0) {
            std::vector<uint8_t> event(32, static_cast<uint8_t>(i));
            ASSERT_EQ(QueueClientOutput(client, 32, event.data()), 32);
            expected.insert(expected.end(), event.begin(), event.end());
            queued += 32;
        }
    }
    long copied = 0;
    long pending = PendingOutputBytes(client->connection, &copied);
    EXPECT_TRUE(anyWriteBlocked);
    EXPECT_GT(pending, 8l << 20); // most of it is still held by the server
    // Moving the backlog again on each write would soon push the counter far past the bytes
    // queued, since the backlog grows to more than 8 MiB.
    EXPECT_LE(copied - copiedBefore, queued);
    std::vector<uint8_t> got = ReceiveWhilePumping(*c, expected.size(), 30000);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(d.liveCount, 1);
}

// The cap is for output that piles up, not for one reply larger than it: a client that asks
// for a big image and reads it gets all of it, also when an event follows while it drains.
TEST_F(IoTest, OneReplyLargerThanTheCapReachesAClientThatReads) {
    maxClientOutputBytes = 1u << 20;
    auto c = Connect(4096);
    ClientPtr client = Newest();
    constexpr uint32_t total = 4u << 20;
    std::vector<uint8_t> request = MakeRequest(OpReplyBytes, 7, {0, 0, 0, 0});
    PutCard32(request.data(), 4, total);
    c->Send(request);
    ASSERT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() == 1; }));
    ASSERT_EQ(d.liveCount, 1);
    // 8000 is a multiple of four, so the event follows the reply without padding. It is queued
    // while the reply is still draining, and it must neither cut the client off nor overtake the
    // reply.
    std::vector<uint8_t> event(8000, 0x33);
    QueueClientOutput(client, static_cast<int>(event.size()), event.data());
    ASSERT_EQ(d.liveCount, 1);
    std::vector<uint8_t> expected = PatternBytes(total, 7);
    expected.insert(expected.end(), event.begin(), event.end());
    std::vector<uint8_t> got = ReceiveWhilePumping(*c, expected.size(), 20000);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(d.liveCount, 1);
}

TEST_F(IoTest, AFailedWriteKeepsTheSlotUntilTheClientCloses) {
    auto c = Connect();
    ClientPtr client = Newest();
    int slot = client->connection->socketSlot;
    int handle = SocketHandleOfSlot(slot);
    c.reset(); // the peer goes away; writes fail with a reset
    std::vector<uint8_t> reply(100000, 1);
    int result = 0;
    // The first writes after the peer has gone can still succeed, because the reset takes a moment
    // to come back. Hence up to 50 tries with a short sleep between them, ending at the first
    // failure.
    for (int i = 0; i < 50 && result >= 0; i++) {
        result = QueueClientOutput(client, static_cast<int>(reply.size()), reply.data());
        DosSleep(5);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(client->noClientException, -1);
    EXPECT_EQ(SocketHandleOfSlot(slot), handle); // no newcomer can inherit it yet
    // Only this close gives the slot up. Had the failed write freed it, a new connection could
    // take the same slot while the old client still referred to it.
    TestDispatcher::CloseDownClient(client);
    EXPECT_EQ(SocketHandleOfSlot(slot), -1);
}

TEST_F(IoTest, AFailedCommitDiscardsTheInputBuffer) {
    auto c = Connect();
    std::vector<uint8_t> r = MakeRequest(OpSilent, 0, std::vector<uint8_t>(20000, 3));
    // The fault is armed before the request is sent, so that it strikes while the server makes
    // room for the 20004 bytes. It is disarmed below before the next client connects, or that one
    // could fail too.
    HaloFaultCommit(1, TRUE);
    c->Send(r);
    EXPECT_TRUE(d.PumpUntil([&] { return d.logs[0].closed; }));
    HaloFaultCommit(0, FALSE);
    // A newcomer gets sound buffers (a reused freed reservation would fault here).
    auto next = Connect();
    next->Send(r);
    EXPECT_TRUE(d.PumpUntil([&] { return d.logs[1].requests.size() == 1; }));
    EXPECT_EQ(d.logs[1].requests[0], r);
}

TEST_F(IoTest, BufferedInputDoesNotStarveOtherClients) {
    auto busy = Connect();
    ClientPtr busyClient = Newest();
    auto other = Connect();
    ClientPtr otherClient = Newest();
    std::vector<uint8_t> stream = SilentRequests(30);
    busy->Send(stream);
    ASSERT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() >= 10; }));
    ASSERT_TRUE(MaskHas(bufferedInput, busyClient->connection->socketSlot));
    other->Send(MakeRequest(OpSilent, 99, {}));
    ASSERT_TRUE(WaitReadable(otherClient));
    int ready[MAXCLIENTS];
    int n = WaitForSomething(ready);
    std::vector<int> got(ready, ready + n);
    // The busy client still has complete requests in its buffer, yet the wait looks at the sockets
    // as well and reports both. Comparing whole vectors also checks the order, with the buffered
    // client first.
    EXPECT_EQ(got, (std::vector<int>{busyClient->index, otherClient->index}));
}

static int ioWakeups = 0;
// Does nothing, as handlers are added and removed in pairs and only the wake-up side is of
// interest here.
static void IgnoreBlock(pointer, pointer, pointer) {}
static void CountIoWakeup(pointer, int, pointer) {
    ioWakeups++;
}

// Serving buffered input is no select: the poll beside it runs the wake-up handlers only when
// it finds another socket ready.
TEST_F(IoTest, BufferedInputAloneRunsNoWakeupHandlers) {
    auto busy = Connect();
    ClientPtr busyClient = Newest();
    auto other = Connect();
    ClientPtr otherClient = Newest();
    AddBlockWakeupHandlers(IgnoreBlock, CountIoWakeup, nullptr);
    busy->Send(SilentRequests(30));
    ASSERT_TRUE(d.PumpUntil([&] { return d.logs[0].requests.size() >= 10; }));
    ASSERT_TRUE(MaskHas(bufferedInput, busyClient->connection->socketSlot));
    // The pumping above waits too and may have run the handler, so counting starts here.
    ioWakeups = 0;
    int ready[MAXCLIENTS];
    ASSERT_EQ(WaitForSomething(ready), 1);
    EXPECT_EQ(ready[0], busyClient->index);
    EXPECT_EQ(ioWakeups, 0);
    other->Send(MakeRequest(OpSilent, 99, {}));
    ASSERT_TRUE(WaitReadable(otherClient));
    ASSERT_EQ(WaitForSomething(ready), 2);
    EXPECT_EQ(ioWakeups, 1);
    // Taken out with the same three arguments it was added with, so that later tests do not run
    // it.
    DeleteBlockWakeupHandlers(IgnoreBlock, CountIoWakeup, nullptr);
}

TEST_F(IoTest, ARereadRequestComesOutAgain) {
    auto c = Connect();
    ClientPtr client = Newest();
    std::vector<uint8_t> r = MakeRequest(OpSilent, 4, {1, 2, 3, 4});
    c->Send(r);
    ASSERT_TRUE(WaitReadable(client));
    ASSERT_EQ(ReadRequestFromClient(client), 8);
    // Changed in place after the read. Getting 5 back below shows that the second read takes the
    // bytes from the input buffer, where the change was made.
    client->requestData[1] = 5; // the set-up rewrites the header, then reads it again
    RereadCurrentRequest(client);
    EXPECT_TRUE(MaskHas(bufferedInput, client->connection->socketSlot));
    EXPECT_EQ(yieldRequested, 1);
    ASSERT_EQ(ReadRequestFromClient(client), 8);
    EXPECT_EQ(client->requestData[1], 5);
}

TEST_F(IoTest, SuspensionKeepsBufferedInputForTheResume) {
    auto c = Connect();
    ClientPtr client = Newest();
    int slot = client->connection->socketSlot;
    std::vector<uint8_t> a = MakeRequest(OpSilent, 1, {}), b = MakeRequest(OpSilent, 2, {});
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    c->Send(both);
    ASSERT_TRUE(WaitReadable(client));
    ASSERT_EQ(ReadRequestFromClient(client), 4);
    ASSERT_TRUE(MaskHas(bufferedInput, slot));
    // Suspending clears the client from both sources of work, the buffered input and the select.
    // The second request stays in the buffer.
    SuspendClientInput(client);
    EXPECT_FALSE(MaskHas(bufferedInput, slot));
    EXPECT_FALSE(MaskHas(selectSockets, slot));
    ResumeClientInput(client);
    // Resuming has to find the request left in the buffer and set the bit again. Without it the
    // client would wait for new socket data, which may not come while it waits for an answer.
    EXPECT_TRUE(MaskHas(bufferedInput, slot));
    EXPECT_TRUE(MaskHas(clientSockets, slot));
    ASSERT_EQ(ReadRequestFromClient(client), 4);
    EXPECT_EQ(client->requestData[1], 2);
}
