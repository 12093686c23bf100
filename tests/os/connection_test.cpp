// Listening, accepting, refusing and closing connections on real loopback sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// Exercises the server's listener, slot table, refusals, grabs and socket failures with real
// loopback peers. Nothing runs in the background: the server side advances when a test pumps the
// dispatcher, so a test sends, pumps until a condition holds, then examines what arrived. Begin
// opens the session that End closes, and both work on one shared dispatcher. Echo requests serve
// as the proof that a client is still being served, since the same bytes must come back.
class ConnectionTest : public testing::Test {
protected:
    void SetUp() override { d.Begin(); }
    void TearDown() override { d.End(); }
    // Connects and pumps until the server has taken the connection in.
    std::unique_ptr<RawClient> Connect() {
        // Taken before the connect, so that one more log entry afterwards shows this connection
        // being accepted.
        size_t before = d.logs.size();
        auto c = std::make_unique<RawClient>(d.port());
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(d.PumpUntil([&] { return d.logs.size() > before; }));
        return c;
    }
    // Sends an echo request and gathers the reply over several pumps, asking just for the bytes
    // still missing, since TCP may deliver it in pieces. Returns false when the reply is
    // incomplete by the time the pump gives up, or differs.
    bool Echoes(RawClient &c) {
        std::vector<uint8_t> request = MakeRequest(OpEcho, 7, {1, 2, 3, 4});
        c.Send(request);
        std::vector<uint8_t> got;
        d.PumpUntil([&] {
            std::vector<uint8_t> more = c.Receive(request.size() - got.size(), 1);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() == request.size();
        });
        return got == request;
    }
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
};

TEST_F(ConnectionTest, ListensOnPort6000PlusTheDisplayNumber) {
    EXPECT_EQ(d.port(), 6000 + ParseDisplayNumber(displayNumberText));
    auto c = Connect();
    EXPECT_TRUE(Echoes(*c));
}

// The display number is added to 6000 and the sum must fit a port: 59535 gives 65535, the highest
// one, and 59536 is refused. Signs, blanks, trailing letters, empty text and null give -1.
TEST(DisplayNumber, OnlyOneToFiveDigitsThatFitAPort) {
    struct Case {
        const char *text;
        int number;
    } cases[] = {{"0", 0},      {"3", 3},       {"00", 0},    {"59535", 59535}, {"59536", -1},
                 {"70000", -1}, {"123456", -1}, {"../x", -1}, {"", -1},         {"3x", -1},
                 {"-1", -1},    {" 1", -1},     {nullptr, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(ParseDisplayNumber(c.text), c.number) << (c.text ? c.text : "(null)");
}

TEST(DisplayNumberDeath, AnInvalidDisplayGetsNoListener) {
    OsSandbox sandbox;
    // The block runs in the child process, so the bad display text set inside it does not reach
    // the other tests.
    EXPECT_EXIT(
        {
            displayNumberText = ":../x";
            CreateWellKnownSockets();
        },
        testing::ExitedWithCode(1), "Cannot establish tcp listening socket");
}

// The first byte a client sends tells its byte order, so the refusal has to wait for it. An
// unknown byte or silence leaves the order unknown, and the connection is closed without an
// answer.
TEST_F(ConnectionTest, RefusalAnswersInTheClientsByteOrder) {
    static const char reason[] = "Maximum number of clients reached";
    // 33 characters without the terminating NUL, padded with three zeros to 36, a multiple of
    // four.
    std::vector<uint8_t> tail(reason, reason + 33);
    tail.insert(tail.end(), {0, 0, 0});
    struct Case {
        const char *name;
        std::vector<uint8_t> sent; // empty: the client stays silent
        // Byte 0 says failure and byte 1 gives the reason's length, 33. The last field counts the
        // padded reason in four-byte units, 36 / 4 = 9, with its bytes in the client's order.
        std::vector<uint8_t> header;
    } cases[] = {
        {"l", {'l', 0, 11, 0}, {0, 33, 11, 0, 0, 0, 9, 0}},
        {"B", {'B', 0, 0, 11}, {0, 33, 0, 11, 0, 0, 0, 9}},
        {"other byte", {'x'}, {}},
        {"silence", {}, {}},
    };
    d.refuseClients = true;
    for (const Case &c : cases) {
        RawClient client(d.port());
        ASSERT_TRUE(client.connected());
        client.Send(c.sent);
        std::vector<uint8_t> expected = c.header;
        if (!expected.empty()) expected.insert(expected.end(), tail.begin(), tail.end());
        bool closed = false;
        std::vector<uint8_t> got;
        d.PumpUntil(
            [&] {
                std::vector<uint8_t> more = client.ReceiveUntilClosed(1, &closed);
                got.insert(got.end(), more.begin(), more.end());
                return closed;
            },
            3000);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(got, expected) << c.name;
    }
    // Refused peers must not be counted as clients.
    EXPECT_EQ(d.liveCount, 0);
}

TEST_F(ConnectionTest, ASilentRefusedPeerDoesNotHoldUpOthers) {
    auto served = Connect();
    d.refuseClients = true;
    RawClient silent(d.port());
    // Waits until the refusal is really pending; otherwise the echo below could finish before the
    // silent peer had been noticed.
    ASSERT_TRUE(d.PumpUntil([] { return !MaskEmpty(refusingSockets); }));
    // While the refusal waits for its first byte, the served client is answered.
    EXPECT_TRUE(Echoes(*served));
    // Still pending after the echo, which shows that the served client was answered during the
    // wait and not after it.
    EXPECT_FALSE(MaskEmpty(refusingSockets));
    // The silent peer is closed after a while even though it sent nothing, and its place in the
    // mask is given back.
    EXPECT_TRUE(d.PumpUntil([&] { return silent.WaitClosed(1); }, 3000));
    EXPECT_TRUE(MaskEmpty(refusingSockets));
}

TEST_F(ConnectionTest, AllSixtyFourSlotsInUse) {
    std::vector<std::unique_ptr<RawClient>> clients;
    // One of the 64 slots belongs to the listener, which leaves 63 for clients.
    for (int i = 0; i < MAXSOCKETS - 1; i++) clients.push_back(Connect());
    EXPECT_EQ(d.liveCount, 63);
    for (int slot = 0; slot < MAXSOCKETS; slot++) EXPECT_NE(SocketHandleOfSlot(slot), -1);
    // A 65th socket has no slot to wait on: it still gets the refusal in its byte order once
    // its first byte had time to come, then it is closed.
    RawClient extra(d.port());
    extra.Send({'l', 0, 11, 0});
    bool closed = false;
    std::vector<uint8_t> got;
    // The refusal and the close may come in different passes: keep every byte.
    d.PumpUntil([&] {
        std::vector<uint8_t> more = extra.ReceiveUntilClosed(1, &closed);
        got.insert(got.end(), more.begin(), more.end());
        return closed;
    });
    EXPECT_TRUE(closed);
    // An 8-byte header and the reason padded to 36 bytes make 44.
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8),
              (std::vector<uint8_t>{0, 33, 11, 0, 0, 0, 9, 0}));
    EXPECT_EQ(std::string(got.begin() + 8, got.begin() + 41), "Maximum number of clients reached");
    // Once one leaves, a newcomer gets its slot and is served.
    clients[10]->Close();
    ASSERT_TRUE(d.PumpUntil([&] { return d.liveCount == 62; }));
    auto late = Connect();
    EXPECT_TRUE(Echoes(*late));
    // The last of the original clients is still served, so freeing and reusing a slot in the
    // middle did not disturb it.
    EXPECT_TRUE(Echoes(*clients[62]));
}

// During a grab other clients keep their connections, but their requests and even their closing
// wait until ResumeAllClients.
TEST_F(ConnectionTest, ServerGrabServesOnlyTheGrabber) {
    auto a = Connect();
    // Fetched while a is the sole client, so the first live record is certainly its own.
    ClientPtr grabber = d.LiveClients()[0];
    auto b = Connect();
    auto closing = Connect();
    ASSERT_EQ(ListenOnlyToClient(grabber), grabber->index);
    // A granted grab returns the client's index, so 0 means that it was turned down.
    EXPECT_EQ(ListenOnlyToClient(grabber), 0); // one grab at a time
    auto late = Connect();                     // accepted during the grab
    b->Send(MakeRequest(OpEcho, 1, {}));
    late->Send(MakeRequest(OpEcho, 2, {}));
    closing->Close();
    EXPECT_TRUE(Echoes(*a));
    // A few more passes give the server the chance to answer the others wrongly before the silence
    // is checked.
    for (int i = 0; i < 5; i++) d.Pump(10);
    EXPECT_TRUE(b->Receive(4, 1).empty());
    EXPECT_TRUE(late->Receive(4, 1).empty());
    // The grabber, b, late and the closed client make four: the close has not been noticed yet.
    EXPECT_EQ(d.liveCount, 4);
    ResumeAllClients();
    std::vector<uint8_t> gotB, gotLate;
    // A reply already received is kept, because the two answers and the removal of the closed
    // client may come in different passes.
    EXPECT_TRUE(d.PumpUntil([&] {
        if (gotB.empty()) gotB = b->Receive(4, 1);
        if (gotLate.empty()) gotLate = late->Receive(4, 1);
        return gotB.size() == 4 && gotLate.size() == 4 && d.liveCount == 3;
    }));
    EXPECT_EQ(gotB, MakeRequest(OpEcho, 1, {}));
    EXPECT_EQ(gotLate, MakeRequest(OpEcho, 2, {}));
}

// The connection set-up pushes the first request of a new client back into its input; during
// a grab that must not make the newcomer ready before the grab ends.
TEST_F(ConnectionTest, InputPushedBackDuringAGrabWaitsForItsEnd) {
    auto a = Connect();
    ClientPtr grabber = d.LiveClients()[0];
    ASSERT_EQ(ListenOnlyToClient(grabber), grabber->index);
    auto late = Connect();
    ClientPtr newcomer = nullptr;
    // Two clients are live, so the one that is not the grabber is the newcomer.
    for (ClientPtr c : d.LiveClients())
        if (c != grabber) newcomer = c;
    ASSERT_NE(newcomer, nullptr);
    std::vector<uint8_t> first = MakeRequest(OpEcho, 4, {});
    ASSERT_TRUE(PushBackRequestBytes(newcomer, first.data(), static_cast<int>(first.size())));
    // A set bit here would tell the dispatcher that input is waiting, and the newcomer would be
    // served in the middle of the grab.
    EXPECT_FALSE(MaskHas(bufferedInput, newcomer->connection->socketSlot));
    for (int i = 0; i < 5; i++) d.Pump(10);
    // Nothing was sent over the wire, so a logged request could come only from the bytes pushed
    // back.
    EXPECT_TRUE(d.logs[static_cast<size_t>(d.LogOf(newcomer))].requests.empty());
    EXPECT_TRUE(late->Receive(4, 1).empty());
    EXPECT_TRUE(Echoes(*a));
    ResumeAllClients();
    std::vector<uint8_t> got;
    EXPECT_TRUE(d.PumpUntil([&] {
        if (got.empty()) got = late->Receive(4, 1);
        return got.size() == 4;
    }));
    EXPECT_EQ(got, first);
}

TEST_F(ConnectionTest, ResetReopensTheListenerInTheSelectSet) {
    auto before = Connect();
    int oldPort = d.port();
    ResetWellKnownSockets();
    EXPECT_EQ(d.port(), oldPort);
    EXPECT_TRUE(MaskHas(selectSockets, listenSlot));
    // The listening sockets must lie wholly within the select set. Both mask words are compared,
    // as 64 slots take two words of 32 bits.
    SocketMask listening = MaskAnd(selectSockets, WellKnownConnections);
    EXPECT_EQ(listening.bits[0], WellKnownConnections.bits[0]);
    EXPECT_EQ(listening.bits[1], WellKnownConnections.bits[1]);
    auto after = Connect();
    EXPECT_TRUE(Echoes(*after));
    // The reset replaces the listener but leaves established connections working.
    EXPECT_TRUE(Echoes(*before));
}

// Closing the socket while its slot stays occupied makes the next select fail. The dispatcher then
// has to find and drop that one client, while the other remains served.
TEST_F(ConnectionTest, AClientWhoseSocketDiesUnderTheSelectIsClosedByTheDispatcher) {
    auto a = Connect();
    auto b = Connect();
    ClientPtr victim = d.LiveClients()[0];
    // Close the library socket behind the descriptor layer's back.
    soclose(SocketHandleOfSlot(victim->connection->socketSlot));
    EXPECT_TRUE(d.PumpUntil([&] { return d.liveCount == 1; }));
    EXPECT_TRUE(Echoes(*b));
}

// The slot belongs to no client, so there is no client to close. It has to leave the select set,
// or each further select would fail on it.
TEST_F(ConnectionTest, AStaleNonClientSlotIsDroppedAndLogged) {
    auto a = Connect();
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    int slot = AllocSocketSlot(handle);
    ASSERT_GE(slot, 0);
    MaskSet(selectSockets, slot); // a font or XDMCP socket, say
    soclose(handle);              // closed without telling the descriptor layer
    for (int i = 0; i < 3; i++) d.Pump(10);
    EXPECT_FALSE(MaskHas(selectSockets, slot));
    EXPECT_TRUE(Echoes(*a)); // and the selects work again
    // Leaving the select set did not free the slot, so it is given back here.
    CloseSocketSlot(slot);
}

TEST(DescriptorLayer, BadSlotsAndCountsFailWithError43) {
    CARD32 mask[2] = {1, 0};
    // A timeout of zero makes the select return at once should it accept the arguments.
    SelectTimeout poll = {0, 0};
    // 65 exceeds the 64 slots, so the count itself is refused, whatever the mask holds.
    EXPECT_EQ(SelectDescriptors(65, mask, nullptr, nullptr, &poll), -1);
    EXPECT_EQ(SocketError(), 43);
    mask[0] = 1u << 20; // a free slot
    EXPECT_EQ(SelectDescriptors(64, mask, nullptr, nullptr, &poll), -1);
    EXPECT_EQ(SocketError(), 43);
    // Closing a free slot gives no result to test, so the error code is read instead.
    CloseSocketSlot(20);
    EXPECT_EQ(SocketError(), 43);
    char byte;
    EXPECT_EQ(ReadSocketSlot(70, &byte, 1), -1);
    EXPECT_EQ(SocketError(), 43);
    // A negative length and, further down, a count of zero vectors are refused with 36, which
    // tells bad arguments from the bad slots reported as 43.
    SocketIoVec none[1] = {{&byte, -1}};
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    int slot = AllocSocketSlot(handle);
    EXPECT_EQ(WriteSocketSlotVector(slot, none, 1), -1);
    EXPECT_EQ(SocketError(), 36);
    EXPECT_EQ(WriteSocketSlotVector(slot, none, 0), -1);
    EXPECT_EQ(SocketError(), 36);
    CloseSocketSlot(slot);
    // Once closed, the slot no longer leads to a handle.
    EXPECT_EQ(SocketHandleOfSlot(slot), -1);
}
