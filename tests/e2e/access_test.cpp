// Who may connect: the host access list as xhost changes and lists it, and a cookie that the
// display manager handed over admitting the client that holds it (xauth) and nobody else.
#include <gtest/gtest.h>

#include <regex>

#include "os/xdmcp_manager.h"
#include "e2e/tiv_server.h"

namespace {

constexpr int kQuery = 2, kRequest = 7, kManage = 10;

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Access, ACookieFromTheDisplayManagerAdmitsItsHolderAndNobodyElse) {
    FixtureManager manager;
    e2e::TivServer server;
    if (!server.Start({"-port", std::to_string(manager.port()), "-query", "127.0.0.1"})) {
        if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
        FAIL() << "tiv did not start\n" << server.Explain();
    }
    // The manager answers each datagram; on a busy machine the display may send one again
    // before the answer arrives.
    const std::string cookie("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10",
                             16);
    FixtureManager::Received r = manager.Receive(60000);
    ASSERT_EQ(r.opcode, kQuery) << server.Explain();
    for (; r.opcode == kQuery; r = manager.Receive(60000)) manager.SendWilling();
    ASSERT_EQ(r.opcode, kRequest) << server.Explain();
    EXPECT_EQ(r.authorizationNames, std::vector<std::string>{"MIT-MAGIC-COOKIE-1"});
    for (; r.opcode == kRequest; r = manager.Receive(60000))
        manager.SendAccept(0x2468, "MIT-MAGIC-COOKIE-1", cookie);
    ASSERT_EQ(r.opcode, kManage) << server.Explain();

    // xauth files as clients read them: the manager's cookie, and one byte of it changed.
    std::string forged = cookie;
    forged[15] ^= 1;
    const std::string holder = server.Path("cookie"), forger = server.Path("forged");
    for (const auto &[file, bytes] : {std::pair{holder, cookie}, std::pair{forger, forged}}) {
        e2e::ClientResult add =
            server.Run({"xauth", "-f", file, "add", ":" + std::to_string(server.display()),
                        "MIT-MAGIC-COOKIE-1", Hex(bytes)});
        ASSERT_EQ(add.status, 0) << add.err;
    }
    // The access file admits loopback; once that entry goes, only the cookie admits.
    e2e::ClientResult remove = server.Run({"xhost", "-inet:127.0.0.1"});
    ASSERT_EQ(remove.status, 0) << remove.err;

    const std::string d = server.DisplayName();
    e2e::ClientResult admitted =
        server.Run({"env", "XAUTHORITY=" + holder, "xdpyinfo", "-display", d});
    EXPECT_EQ(admitted.status, 0) << admitted.err << server.Explain();
    EXPECT_NE(admitted.out.find("vendor string:    ORV Corporation"), std::string::npos);
    for (const std::vector<std::string> &refused :
         {std::vector<std::string>{"xdpyinfo", "-display", d},
          std::vector<std::string>{"env", "XAUTHORITY=" + forger, "xdpyinfo", "-display", d}}) {
        e2e::ClientResult r = server.Run(refused);
        EXPECT_NE(r.status, 0) << refused.back();
        EXPECT_NE(r.err.find("Client is not authorized to connect to Server"), std::string::npos)
            << r.err;
    }
    // The cookie holder may put loopback back; then everyone is admitted again.
    e2e::ClientResult back =
        server.Run({"env", "XAUTHORITY=" + holder, "xhost", "+inet:127.0.0.1"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(server.Run({"xdpyinfo", "-display", d}).status, 0);
}

// xhost's own round: a host added is listed first, removed it is gone, and the list survives
// access control being switched off and on.
TEST(Access, XhostAddsListsAndRemovesHosts) {
    e2e::TivServer server;
    if (!server.Start()) {
        if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
        FAIL() << "tiv did not start\n" << server.Explain();
    }
    auto xhost = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xhost");
        e2e::ClientResult r = server.Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    EXPECT_NE(xhost({"+inet:127.0.0.2"}).find("127.0.0.2 being added"), std::string::npos);
    std::string list = xhost({});
    EXPECT_TRUE(std::regex_search(
        list,
        std::regex(
            "^access control enabled, only authorized clients can connect\nINET:127.0.0.2\n")))
        << list;
    EXPECT_NE(list.find("INET:localhost\n"), std::string::npos) << list;
    EXPECT_NE(xhost({"+"}).find("access control disabled"), std::string::npos);
    list = xhost({});
    EXPECT_NE(
        list.find("access control disabled, clients can connect from any host\nINET:127.0.0.2"),
        std::string::npos)
        << list;
    xhost({"-"});
    EXPECT_NE(xhost({"-inet:127.0.0.2"}).find("127.0.0.2 being removed"), std::string::npos);
    list = xhost({});
    EXPECT_EQ(list.find("127.0.0.2"), std::string::npos) << list;
    EXPECT_NE(list.find("access control enabled"), std::string::npos) << list;
    EXPECT_NE(list.find("INET:localhost"), std::string::npos) << list;
}

} // namespace
