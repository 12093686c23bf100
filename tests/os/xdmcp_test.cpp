// The display-manager client against a fixture manager on loopback, with a clock the test
// moves: the session's packets in order, the retransmission schedule, the keep-alive, and
// datagrams from hosts other than the one being talked to.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

#include "halo/wirelib.h"
#include "os.h"
#include "osint.h"
#include "os_env.h"
#include "xdmcp.h"
#include "xdmcp_manager.h"

void ResetXdmcpOptions();
extern uint16_t xdmcpPort;

namespace {
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

namespace {

constexpr int kBroadcastQuery = 1, kQuery = 2, kIndirectQuery = 3, kRequest = 7, kManage = 10,
              kKeepAlive = 13;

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
    // Stage 0: the Query is out; 1: the Request; 2: the Manage (no asserts: death tests).
    void Advance(int stage, uint32_t session) {
        StartQuery();
        manager.Receive();
        if (stage < 1) return;
        manager.SendWilling();
        Deliver();
        manager.Receive();
        if (stage < 2) return;
        manager.SendAccept(session, "MIT-MAGIC-COOKIE-1", "0123456789abcdef");
        Deliver();
        manager.Receive();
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
    // 180 s unless an earlier case of this process doubled it.
    EXPECT_EQ(WaitTimeout(), XdmcpKeepaliveSeconds() * 1000L + 1);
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

// A long display ID goes out in a Request longer than the usual datagram (the library grew our
// buffer with realloc: a crash); one longer than the protocol's longest message is told in the
// log, not dropped in silence.
TEST_F(XdmcpTest, LongDisplayIdsAreSentOrReported) {
    for (size_t length : {2000, 9000}) {
        SCOPED_TRACE(length);
        ResetXdmcpOptions();
        ClearBlockWakeupHandlers();
        Options({"-displayID", std::string(length, 'i'), "-port", std::to_string(manager.port()),
                 "-query", "127.0.0.1"});
        StartXdmcp("7");
        ASSERT_EQ(manager.Receive().opcode, kQuery);
        testing::internal::CaptureStderr();
        manager.SendWilling();
        Deliver();
        std::string log = testing::internal::GetCapturedStderr();
        bool reported =
            log.find("XDMCP warning: packet too large for a datagram") != std::string::npos;
        EXPECT_EQ(reported, length > 8192) << log;
        EXPECT_EQ(manager.Receive(length > 8192 ? 200 : 10000).opcode,
                  length > 8192 ? -1 : kRequest);
    }
}

// A port that is no UDP port ends the server instead of sending to some other port.
TEST_F(XdmcpTest, PortMustBeAUdpPort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *port : {"0", "65536", "99999", "-1", "abc", "12x", ""}) {
        std::string text = port;
        std::vector<char *> argv{const_cast<char *>("-port"), text.data()};
        EXPECT_EXIT(ProcessXdmcpOptions(2, argv.data(), 0), testing::ExitedWithCode(1),
                    "Invalid command line argument '" + text + "' following option '-port'")
            << port;
    }
    for (const char *port : {"1", "65535"}) {
        std::string text = port;
        std::vector<char *> argv{const_cast<char *>("-port"), text.data()};
        EXPECT_EQ(ProcessXdmcpOptions(2, argv.data(), 0), 2);
        EXPECT_EQ(xdmcpPort, atoi(port));
    }
}

// Refusals of the chosen manager end the server with the reason and the manager's status.
TEST_F(XdmcpTest, RefusalsOfTheManagerEndTheServer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *what;
        int stage;
        std::function<void()> send;
        const char *message;
    } cases[] = {
        {"unwilling", 0, [&] { manager.SendUnwilling(); },
         "XDMCP fatal error: Manager unwilling busy"},
        {"decline", 1, [&] { manager.SendDecline(); }, "XDMCP fatal error: Session declined no"},
        {"authentication", 1,
         [&] { manager.SendAccept(4, "MIT-MAGIC-COOKIE-1", "0123456789abcdef", "XDM-AUTH"); },
         "XDMCP fatal error: Authentication Failure XDM-AUTH"},
        {"failed", 2, [&] { manager.SendFailed(4); }, "XDMCP fatal error: Session failed dead"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                Advance(c.stage, 4);
                c.send();
                Deliver();
            },
            testing::ExitedWithCode(1), c.message)
            << c.what;
    }
}

// Without a socket nothing can be heard: XDMCP says so and stays off, asking nothing of the
// wait. Each case runs in a process of its own, whose XDMCP has not opened its socket yet.
TEST_F(XdmcpTest, NoSocketTurnsXdmcpOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *what;
        std::function<void()> starve;
        const char *message;
    } cases[] = {
        {"no slot",
         [] {
             while (AllocSocketSlot(1000) >= 0) {
             }
         },
         "no socket slot for XDMCP"},
        {"no descriptor",
         [] {
             rlimit few{64, 64};
             setrlimit(RLIMIT_NOFILE, &few);
             while (open("/dev/null", O_RDONLY) >= 0) {
             }
         },
         "UDP socket creation failed"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                Options({"-port", std::to_string(manager.port()), "-query", "127.0.0.1"});
                c.starve();
                StartXdmcp("7");
                RestartXdmcp();
                bool quiet = manager.Receive(200).opcode == -1;
                _exit(XdmcpState() == 11 && WaitTimeout() == -1 && quiet ? 3 : 4);
            },
            testing::ExitedWithCode(3),
            std::string(c.message) + "(.|\n)*XDMCP is off: no UDP socket")
            << c.what;
    }
}

// Each way of asking: its packet to its target, and the Willing of the manager answering it
// leads to the Request. After a broadcast only a manager on the XDMCP port may answer, and an
// Unwilling does not end the search.
TEST_F(XdmcpTest, QueryBroadcastAndIndirectEachFindTheManager) {
    struct Case {
        const char *option;
        int opcode, waiting;
    } cases[] = {{"-query", kQuery, 3},
                 {"-broadcast", kBroadcastQuery, 4},
                 {"-indirect", kIndirectQuery, 5}};
    bool broadcastRegistered = false;
    for (const Case &c : cases) {
        ResetXdmcpOptions();
        std::vector<std::string> args{"-port", std::to_string(manager.port()), c.option};
        if (c.opcode != kBroadcastQuery) args.push_back("127.0.0.1");
        Options(args);
        if (c.opcode == kBroadcastQuery && !broadcastRegistered) {
            sockaddr_in target = Loopback(9); // the port becomes the XDMCP port
            AddXdmcpBroadcastAddress(&target, sizeof target);
            broadcastRegistered = true;
        }
        StartXdmcp("7");
        FixtureManager::Received query = manager.Receive();
        EXPECT_EQ(query.opcode, c.opcode) << c.option;
        EXPECT_EQ(XdmcpState(), c.waiting) << c.option;
        forger.lastPeerPort = manager.lastPeerPort;
        forger.SendWilling();
        Deliver();
        if (c.opcode == kBroadcastQuery) {
            manager.SendUnwilling();
            Deliver();
        }
        EXPECT_EQ(XdmcpState(), c.waiting) << c.option;
        manager.SendWilling();
        Deliver();
        EXPECT_EQ(manager.Receive().opcode, kRequest) << c.option;
        EXPECT_EQ(XdmcpState(), 7) << c.option;
    }
}

// The block handler shortens a longer time-out to the deadline and keeps a shorter one.
TEST_F(XdmcpTest, TheWaitEndsAtTheDeadlineOrEarlier) {
    StartQuery();
    ASSERT_EQ(manager.Receive().opcode, kQuery);
    struct Case {
        SelectTimeout given;
        long expected;
    } cases[] = {{{10, 0}, 2001}, {{0, 500000}, 500}, {{2, 1000}, 2001}, {{2, 0}, 2000}};
    for (const Case &c : cases) {
        SelectTimeout given = c.given;
        SelectTimeout *timeout = &given;
        CARD32 mask[2] = {0, 0};
        RunBlockHandlers(&timeout, mask);
        EXPECT_EQ(timeout->seconds * 1000 + timeout->microseconds / 1000, c.expected)
            << c.given.seconds << "." << c.given.microseconds;
        EXPECT_TRUE(mask[XdmcpSocketSlot() >> 5] >> (XdmcpSocketSlot() & 31) & 1);
    }
}

// While a client is connected, any wake-up with input postpones the keep-alive by the full
// interval; with no client the deadline stays.
TEST_F(XdmcpTest, ClientActivityPostponesTheKeepAlive) {
    RunToSession(21);
    lastInput = fakeNow;
    Expire();
    ASSERT_EQ(manager.Receive().opcode, kKeepAlive);
    manager.SendAlive(true, 21);
    Deliver();
    ASSERT_EQ(XdmcpState(), 10);
    const long interval = XdmcpKeepaliveSeconds() * 1000L;
    fakeNow += 100000;
    CARD32 input[2] = {0, 0};
    RunWakeupHandlers(1, input);
    EXPECT_EQ(WaitTimeout(), interval - 100000 + 1) << "no client connected";
    // The wake-up only asks whether any client is connected.
    MaskSet(clientSockets, MAXSOCKETS - 1);
    RunWakeupHandlers(1, input);
    EXPECT_EQ(WaitTimeout(), interval + 1);
    MaskClear(clientSockets, MAXSOCKETS - 1);
    EXPECT_EQ(manager.Receive(200).opcode, -1) << "no keep-alive yet";
}

// A manager that sends no cookie (or one of a kind the server does not keep) gets its own
// address and the server's admitted by the access list; with a cookie the list stays as it is.
TEST_F(XdmcpTest, AnAcceptWithoutACookieAdmitsTheManagersHost) {
    const sockaddr_in peer = Loopback(4000);
    struct Case {
        const char *name, *data;
        int refused;
    } cases[] = {{"MIT-MAGIC-COOKIE-1", "0123456789abcdef", 1},
                 {"", "", 0},
                 {"XDM-AUTHORIZATION-1", "0123456789abcdef", 0}};
    for (const Case &c : cases) {
        ResetXdmcpOptions();
        ResetAuthProtocols();
        StartQuery();
        ResetHosts("7");
        ASSERT_EQ(HostNotAllowed(&peer, sizeof peer), 1) << c.name;
        ASSERT_EQ(manager.Receive().opcode, kQuery);
        manager.SendWilling();
        Deliver();
        ASSERT_EQ(manager.Receive().opcode, kRequest);
        manager.SendAccept(12, c.name, c.data);
        Deliver();
        ASSERT_EQ(manager.Receive().opcode, kManage) << c.name;
        EXPECT_EQ(HostNotAllowed(&peer, sizeof peer), c.refused) << c.name;
    }
}

} // namespace
