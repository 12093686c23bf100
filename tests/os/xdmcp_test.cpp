// The display-manager client against a fixture manager on loopback, with a clock the test
// moves: the session's packets in order, the retransmission schedule, the keep-alive, and
// datagrams from hosts other than the one being talked to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os.h"
#include "os_env.h"
#include "xdmcp.h"
#include "xdmcp_manager.h"

void ResetXdmcpOptions();

namespace {

constexpr int kQuery = 2, kRequest = 7, kManage = 10, kKeepAlive = 13;

CARD32 fakeNow = 1000000;
CARD32 FakeClock() {
    return fakeNow;
}
CARD32 lastInput = 0;
CARD32 LastInput() {
    return lastInput;
}

class XdmcpTest : public testing::Test {
protected:
    void SetUp() override {
        xdmcpClock = FakeClock;
        xdmcpLastInput = LastInput;
        ResetXdmcpOptions();
        ClearBlockWakeupHandlers();
        ResetAuthProtocols();
        serverExceptionFlags = 0;
        osUpcalls.XdmcpRegisterAuthorization = AddXdmcpAuthorizationName;
    }
    void TearDown() override { ClearBlockWakeupHandlers(); }

    void Options(std::vector<std::string> args) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        for (int i = 0; i < static_cast<int>(argv.size());) {
            int used = ProcessXdmcpOptions(static_cast<int>(argv.size()), argv.data(), i);
            ASSERT_GT(used, 0) << args[i];
            i += used;
        }
    }
    void StartQuery() {
        Options({"-port", std::to_string(manager.port()), "-query", "127.0.0.1"});
        StartXdmcp("7");
    }
    // The time-out the block handlers ask of the wait, in milliseconds (-1: none).
    long WaitTimeout() {
        CARD32 mask[2] = {0, 0};
        SelectTimeout *timeout = nullptr;
        RunBlockHandlers(&timeout, mask);
        return timeout ? timeout->seconds * 1000 + timeout->microseconds / 1000 : -1;
    }
    // One wait for the XDMCP socket (bounded), then the wake-up handlers.
    void Deliver() {
        CARD32 mask[2] = {0, 0};
        SelectTimeout *timeout = nullptr;
        RunBlockHandlers(&timeout, mask);
        SelectTimeout bound{10, 0};
        int n = SelectDescriptors(MAXSOCKETS, mask, nullptr, nullptr, &bound);
        if (n <= 0) mask[0] = mask[1] = 0;
        RunWakeupHandlers(n, mask);
    }
    // The clock passes the armed deadline and the wait reports nothing.
    void Expire() {
        long ms = WaitTimeout();
        ASSERT_GE(ms, 0);
        fakeNow += static_cast<CARD32>(ms);
        CARD32 mask[2] = {0, 0};
        RunWakeupHandlers(0, mask);
    }
    void RunToSession(uint32_t session) {
        StartQuery();
        ASSERT_EQ(manager.Receive().opcode, kQuery);
        manager.SendWilling();
        Deliver();
        ASSERT_EQ(manager.Receive().opcode, kRequest);
        manager.SendAccept(session, "MIT-MAGIC-COOKIE-1", "0123456789abcdef");
        Deliver();
        ASSERT_EQ(manager.Receive().opcode, kManage);
        XdmcpConnectionAdmitted();
        ASSERT_EQ(XdmcpState(), 10);
    }

    OsSandbox sandbox;
    FixtureManager manager;
    FixtureManager forger;
};

TEST_F(XdmcpTest, SessionRunsFromQueryToKeepAlive) {
    Options({"-port", std::to_string(manager.port()), "-query", "127.0.0.1", "-class",
             "HaloView-desk"});
    StartXdmcp("7");
    EXPECT_EQ(manager.Receive().opcode, kQuery);
    manager.SendWilling();
    Deliver();
    FixtureManager::Received request = manager.Receive();
    ASSERT_EQ(request.opcode, kRequest);
    EXPECT_EQ(request.displayNumber, 7);
    EXPECT_EQ(request.authorizationNames, std::vector<std::string>{"MIT-MAGIC-COOKIE-1"});

    manager.SendAccept(0x1234, "MIT-MAGIC-COOKIE-1", "0123456789abcdef");
    Deliver();
    FixtureManager::Received manage = manager.Receive();
    ASSERT_EQ(manage.opcode, kManage);
    EXPECT_EQ(manage.sessionId, 0x1234u);
    EXPECT_EQ(manage.displayClass, "HaloView-desk");
    EXPECT_GE(CheckClientAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, "0123456789abcdef"), 0);

    XdmcpConnectionAdmitted();
    EXPECT_EQ(XdmcpState(), 10);
    lastInput = fakeNow;
    Expire();
    FixtureManager::Received keepAlive = manager.Receive();
    ASSERT_EQ(keepAlive.opcode, kKeepAlive);
    EXPECT_EQ(keepAlive.sessionId, 0x1234u);
    EXPECT_EQ(keepAlive.displayNumber, 7);
    manager.SendAlive(true, 0x1234);
    Deliver();
    EXPECT_EQ(XdmcpState(), 10);
    EXPECT_EQ(WaitTimeout(), 180L * 1000 + 1);
    EXPECT_EQ(serverExceptionFlags.load(), 0);
}

TEST_F(XdmcpTest, UnansweredQueryIsRetriedOnTheScheduleThenGivenUp) {
    StartQuery();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    std::vector<long> waits;
    for (int i = 0; i < 7; i++) {
        waits.push_back(WaitTimeout());
        Expire();
        if (i < 6) {
            EXPECT_EQ(manager.Receive().opcode, kQuery) << i;
        }
    }
    EXPECT_EQ(waits, (std::vector<long>{2001, 4001, 8001, 16001, 32001, 32001, 32001}));
    EXPECT_EQ(XdmcpState(), 12);
    EXPECT_EQ(WaitTimeout(), -1);
    EXPECT_EQ(manager.Receive(200).opcode, -1);
}

TEST_F(XdmcpTest, PortAppliesOnlyToAQueryThatFollowsIt) {
    FixtureManager other;
    Options({"-query", "127.0.0.1", "-port", std::to_string(other.port())});
    Options({"-port", std::to_string(manager.port()), "-query", "127.0.0.1", "-port",
             std::to_string(other.port())});
    StartXdmcp("7");
    EXPECT_EQ(manager.Receive().opcode, kQuery);
    EXPECT_EQ(other.Receive(200).opcode, -1);
}

TEST_F(XdmcpTest, WillingWithAWrongLengthIsIgnored) {
    StartQuery();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    manager.SendWilling(true);
    Deliver();
    EXPECT_EQ(XdmcpState(), 3);
    manager.SendWilling();
    Deliver();
    EXPECT_EQ(manager.Receive().opcode, kRequest);
}

TEST_F(XdmcpTest, AliveSayingTheSessionIsOverResetsTheServer) {
    RunToSession(77);
    Expire();
    ASSERT_EQ(manager.Receive().opcode, kKeepAlive);
    manager.SendAlive(false, 77);
    Deliver();
    EXPECT_TRUE(serverExceptionFlags.load() & ServerResetRequested);
    // The next session is asked for at once.
    EXPECT_EQ(manager.Receive().opcode, kQuery);
}

TEST_F(XdmcpTest, UnansweredKeepAliveDeclaresTheSessionDead) {
    RunToSession(5);
    Expire();
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(manager.Receive().opcode, kKeepAlive) << i;
        Expire();
    }
    EXPECT_TRUE(serverExceptionFlags.load() & ServerResetRequested);
}

TEST_F(XdmcpTest, IdleUserDoublesTheKeepAliveInterval) {
    RunToSession(9);
    unsigned before = XdmcpKeepaliveSeconds();
    lastInput = fakeNow - (before + 1) * 1000;
    Expire();
    ASSERT_EQ(manager.Receive().opcode, kKeepAlive);
    lastInput = fakeNow - (before + 1) * 1000;
    manager.SendAlive(true, 9);
    Deliver();
    EXPECT_EQ(XdmcpKeepaliveSeconds(), std::min(before * 2, 86400u));
}

TEST_F(XdmcpTest, AcceptWithoutCookieDataIsIgnored) {
    StartQuery();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    manager.SendWilling();
    Deliver();
    ASSERT_EQ(manager.Receive().opcode, kRequest);
    manager.SendAccept(3, "MIT-MAGIC-COOKIE-1", "");
    Deliver();
    EXPECT_EQ(XdmcpState(), 7);
    EXPECT_EQ(CheckClientAuthorization(18, "MIT-MAGIC-COOKIE-1", 0, ""), -1);
    EXPECT_EQ(manager.Receive(200).opcode, -1);
}

// Each forged datagram comes from a third address while the display waits for its manager;
// none may move the state, touch the timer or end the server.
TEST_F(XdmcpTest, PacketsFromAThirdAddressAreRejected) {
    StartQuery();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    forger.lastPeerPort = manager.lastPeerPort;
    forger.SendUnwilling();
    Deliver();
    forger.SendWilling();
    Deliver();
    EXPECT_EQ(XdmcpState(), 3);
    EXPECT_EQ(manager.Receive(200).opcode, -1);

    // A retry that a forged datagram must not reset.
    Expire();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    EXPECT_EQ(WaitTimeout(), 4001);
    forger.SendWilling(true);
    Deliver();
    EXPECT_EQ(WaitTimeout(), 4001);

    manager.SendWilling();
    Deliver();
    ASSERT_EQ(manager.Receive().opcode, kRequest);
    forger.SendDecline();
    Deliver();
    forger.SendAccept(66, "MIT-MAGIC-COOKIE-1", "forgedcookie0000");
    Deliver();
    EXPECT_EQ(XdmcpState(), 7);
    EXPECT_EQ(CheckClientAuthorization(18, "MIT-MAGIC-COOKIE-1", 16, "forgedcookie0000"), -1);

    manager.SendAccept(8, "MIT-MAGIC-COOKIE-1", "realcookie000000");
    Deliver();
    ASSERT_EQ(manager.Receive().opcode, kManage);
    forger.SendFailed(8);
    Deliver();
    forger.SendRefuse(8);
    Deliver();
    EXPECT_EQ(XdmcpState(), 8);
    XdmcpConnectionAdmitted();
    Expire();
    ASSERT_EQ(manager.Receive().opcode, kKeepAlive);
    forger.SendAlive(false, 8);
    Deliver();
    EXPECT_EQ(XdmcpState(), 14);
    EXPECT_EQ(serverExceptionFlags.load(), 0);
}

TEST_F(XdmcpTest, OptionsTakeTheirArguments) {
    std::vector<std::string> args{"-once", "-class", "c", "-displayID", "id", "-broadcast", "-x"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    int n = static_cast<int>(argv.size());
    EXPECT_EQ(ProcessXdmcpOptions(n, argv.data(), 0), 1);
    EXPECT_EQ(ProcessXdmcpOptions(n, argv.data(), 1), 2);
    EXPECT_EQ(ProcessXdmcpOptions(n, argv.data(), 3), 2);
    EXPECT_EQ(ProcessXdmcpOptions(n, argv.data(), 5), 1);
    EXPECT_EQ(ProcessXdmcpOptions(n, argv.data(), 6), 0);
}

} // namespace
