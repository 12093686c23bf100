// Host access control and authorization on real loopback connections from 127.0.0.x.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "halo/doscalls.h"
#include "os_env.h"
#include "osint.h"
#include "raw_client.h"
#include "test_dispatcher.h"

// Checks host access control, stored cookies and the hosts-file loader over real loopback sockets,
// where the peer's 127.0.0.x address decides how it is treated. A test typically lets the
// dispatcher accept a client, then calls AuthorizeConnection directly on the client's record, so
// admission is judged apart from connection set-up. A null answer means admitted; a string is the
// reason for refusal. The host list, the cookies and the name-service settings are process-wide,
// so tests reset what could reach a later one. A hosts file takes effect when ResetHosts reads it,
// so it has to be written before that call.
static const char kCookieName[] = "MIT-MAGIC-COOKIE-1";
// Compared by content with EXPECT_STREQ, which also fails in an orderly way when the answer is
// null, that is, when a client was wrongly admitted.
static const char *const kRefused = "Client is not authorized to connect to Server";

class AccessTest : public testing::Test {
protected:
    void SetUp() override {
        accessControlDisabled = 0;
        d.Begin();
    }
    void TearDown() override {
        d.End();
        // The host list outlives the fixture object. Freed here, a host that one test inserted
        // cannot admit a client in the next.
        FreeHostLists();
        accessControlDisabled = 0;
    }
    // A client connected from the given loopback address, and its record.
    ClientPtr ConnectFrom(const char *address) {
        // The old log count does two jobs: a higher count shows that the server took the
        // connection, and the old count is the index of the new client's log. With two logs
        // present, the newcomer is the live client whose LogOf gives 2.
        size_t before = d.logs.size();
        // Kept in the fixture so that the socket stays open while the test uses the server's
        // record. Members are destroyed after TearDown, so d.End() still runs with these peers in
        // existence.
        clients.push_back(std::make_unique<RawClient>(d.port(), address));
        EXPECT_TRUE(clients.back()->connected()) << address;
        EXPECT_TRUE(d.PumpUntil([&] { return d.logs.size() > before; }));
        for (ClientPtr c : d.LiveClients())
            if (d.LogOf(c) == static_cast<int>(before)) return c;
        // Reached when no live client owns the expected log, for instance because the pump gave up
        // waiting.
        return nullptr;
    }
    // Name and data go in with explicit lengths, so an empty string arrives as length 0 with a
    // valid pointer. Returns null when the client is admitted, otherwise the reason.
    const char *Authorize(ClientPtr client, const std::string &name, const std::string &data) {
        return AuthorizeConnection(client, static_cast<unsigned>(name.size()), name.data(),
                                   static_cast<unsigned>(data.size()), data.data());
    }
    // For display "1" this writes X1hosts in the sandbox's etc directory. Writing alone changes
    // nothing in the host list.
    void WriteHostsFile(const std::string &text) {
        sandbox.WriteFile(sandbox.etc + "/X" + displayNumberText + "hosts", text);
    }
    OsSandbox sandbox;
    TestDispatcher &d = TestDispatcher::Get();
    std::vector<std::unique_ptr<RawClient>> clients;
};

// The same client is judged three times: before its address is listed, while it is listed, and
// after a reset. Its record stays the same, so the differing answers come from the host list
// alone.
TEST_F(AccessTest, AnotherHostIsRefusedUntilInserted) {
    ClientPtr local = ConnectFrom("127.0.0.1");
    ClientPtr other = ConnectFrom("127.0.0.2");
    EXPECT_EQ(Authorize(local, "", ""), nullptr); // one of the server's own addresses
    EXPECT_EQ(local->connection->connectTime, 0u);
    EXPECT_STREQ(Authorize(other, "", ""), kRefused);
    const CARD8 address[4] = {127, 0, 0, 2};
    // The null client means that no connection asks for the change, so the check on who may edit
    // the list does not get in the way.
    EXPECT_EQ(InsertAccessHost(nullptr, FamilyInternet, 4, address), Success);
    EXPECT_EQ(Authorize(other, "", ""), nullptr);
    // Admission by host leaves id 0; a nonzero id would say that a cookie had matched.
    EXPECT_EQ(other->connection->authorizationId, 0u);
    // The reset rebuilds the list without it.
    ResetHosts(displayNumberText);
    EXPECT_STREQ(Authorize(other, "", ""), kRefused);
}

TEST_F(AccessTest, AStoredCookieAdmitsFromAnyHostAndOnlyAnExactOne) {
    ClientPtr other = ConnectFrom("127.0.0.2");
    const std::string cookie = "0123456789abcdef";
    // 18 is the length of the protocol name and 16 that of the cookie, both without a terminating
    // NUL.
    ASSERT_EQ(StoreAuthorization(18, kCookieName, 16, cookie.data()), 1);
    int id = CheckClientAuthorization(18, kCookieName, 16, cookie.data());
    // Ids of stored cookies start at 1, because 0 marks admission without a cookie and -1 means
    // that nothing matched.
    EXPECT_GE(id, 1);
    struct Case {
        const char *what;
        std::string name, data;
        bool admitted;
    } cases[] = {
        {"the cookie", kCookieName, cookie, true},
        {"one byte different", kCookieName, "0123456789abcdeF", false},
        {"one byte shorter", kCookieName, cookie.substr(0, 15), false},
        {"empty data", kCookieName, "", false},
        {"another protocol name", "MIT-MAGIC-COOKIE-2", cookie, false},
        {"no protocol", "", cookie, false},
    };
    for (const Case &c : cases) {
        // A marker that no step here produces, so the id check below passes only if this very call
        // wrote the id.
        other->connection->authorizationId = 99;
        const char *reason = Authorize(other, c.name, c.data);
        EXPECT_EQ(reason == nullptr, c.admitted) << c.what;
        if (c.admitted) {
            EXPECT_EQ(other->connection->authorizationId, static_cast<CARD32>(id));
        }
    }
    // With host access off everybody gets in, with id 0 unless the cookie matched.
    accessControlDisabled = 1;
    ResetHosts(displayNumberText);
    EXPECT_EQ(Authorize(other, kCookieName, "wrong"), nullptr);
    EXPECT_EQ(other->connection->authorizationId, 0u);
    // Dropping the protocols' data forgets the cookie, which the next check shows, and keeps it
    // from admitting clients in later tests.
    ResetAuthProtocols();
    EXPECT_EQ(CheckClientAuthorization(18, kCookieName, 16, cookie.data()), -1);
}

// Were a cookie of length 0 stored, a client that merely names the protocol and sends no data
// would match it. The store therefore answers 0, and the lookup and the authorization both find
// nothing.
TEST_F(AccessTest, AnEmptyCookieIsNeverStored) {
    ClientPtr other = ConnectFrom("127.0.0.2");
    EXPECT_EQ(StoreAuthorization(18, kCookieName, 0, ""), 0);
    EXPECT_EQ(CheckClientAuthorization(18, kCookieName, 0, ""), -1);
    EXPECT_STREQ(Authorize(other, kCookieName, ""), kRefused);
}

// Runs without the fixture, so it empties the cookie store itself at both ends. Taking out the
// middle entry checks that its neighbours on both sides stay reachable.
TEST(Cookies, RemovingTheMiddleOfThreeKeepsTheOthers) {
    ResetAuthProtocols();
    const char *cookies[] = {"aaaa", "bbbb", "cccc"};
    for (const char *c : cookies) ASSERT_EQ(StoreAuthorization(18, kCookieName, 4, c), 1);
    EXPECT_EQ(RemoveAuthorization(18, kCookieName, 4, "bbbb"), 1);
    // The second removal finds nothing and answers 0, which also shows that the first one took the
    // entry out.
    EXPECT_EQ(RemoveAuthorization(18, kCookieName, 4, "bbbb"), 0);
    EXPECT_NE(CheckClientAuthorization(18, kCookieName, 4, "aaaa"), -1);
    EXPECT_EQ(CheckClientAuthorization(18, kCookieName, 4, "bbbb"), -1);
    EXPECT_NE(CheckClientAuthorization(18, kCookieName, 4, "cccc"), -1);
    // A protocol name the server does not know is turned down with 0 instead of being stored under
    // that name.
    EXPECT_EQ(StoreAuthorization(5, "OTHER", 4, "dddd"), 0);
    ResetAuthProtocols();
}

TEST_F(AccessTest, TheHostsFileAddsItsHosts) {
    // The line of 264 characters names no host, not its last nine as a host of their own.
    WriteHostsFile("127.0.0.3\nno-such-host.invalid\n127.0.0.5 \n" + std::string(255, 'x') +
                   "127.0.0.6\n127.0.0.7");
    // Capturing just around ResetHosts keeps messages from later connections out of the log
    // examined below.
    testing::internal::CaptureStderr();
    ResetHosts(displayNumberText);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string("Opened C:\\etc/X") + displayNumberText + "hosts\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Authorize(ConnectFrom("127.0.0.3"), "", ""), nullptr);
    // The control case: a loopback address missing from the file is still refused, so the
    // admissions here come from the file's lines.
    EXPECT_STREQ(Authorize(ConnectFrom("127.0.0.2"), "", ""), kRefused);
    // The trailing blank makes it another name, which does not resolve.
    EXPECT_STREQ(Authorize(ConnectFrom("127.0.0.5"), "", ""), kRefused);
    EXPECT_STREQ(Authorize(ConnectFrom("127.0.0.6"), "", ""), kRefused);
    EXPECT_NE(log.find("Access() skipped a line of more than 255 characters\n"), std::string::npos)
        << log;
    // The last line needs no line feed.
    EXPECT_EQ(Authorize(ConnectFrom("127.0.0.7"), "", ""), nullptr);
}

// Opening a pipe without a writer can block for good, and /dev/zero has no end. The loader has to
// turn both down with its open error, or ResetHosts would not return.
TEST_F(AccessTest, AHostsFileThatIsNoPlainFileIsNotRead) {
    std::string path = sandbox.etc + "/X" + displayNumberText + "hosts";
    for (const char *what : {"pipe", "device"}) {
        // mkfifo and symlink both fail when the path exists, so the second round must first remove
        // the pipe left by the first.
        unlink(path.c_str());
        if (std::string(what) == "pipe")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        testing::internal::CaptureStderr();
        ResetHosts(displayNumberText);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Access() error opening XnHosts file"), std::string::npos)
            << what << ": " << log;
    }
    unlink(path.c_str());
}

// A line as long as a host name can be is read; one character more and it is skipped, the
// line after it read all the same.
TEST_F(AccessTest, AHostsFileLineIsSkippedOnlyWhenLongerThanAHostName) {
    // Both sides of the 255-character limit are tried, with the line ended by a line feed and by
    // the end of the file, because a reader may detect the two endings in different places.
    struct Case {
        size_t length;
        bool last; // the file's last line, without a line feed
        bool skipped;
    } cases[] = {{255, false, false}, {255, true, false}, {256, false, true}, {256, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.last ? " last" : ""));
        // The first case lists 127.0.0.8. Clearing the list keeps that entry from hiding a lost
        // following line in the third case.
        FreeHostLists();
        WriteHostsFile(std::string(c.length, 'x') + (c.last ? "" : "\n127.0.0.8\n"));
        testing::internal::CaptureStderr();
        ResetHosts(displayNumberText);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("Access() skipped a line") != std::string::npos, c.skipped) << log;
        if (!c.last) {
            EXPECT_EQ(Authorize(ConnectFrom("127.0.0.8"), "", ""), nullptr);
        }
    }
}

// Atomic because the lookup runs on its own thread while the test thread reads the counters.
static std::atomic<int> slowStarted{0}, slowFinished{0};
// Sleeps 1.5 seconds, longer than the one-second HostTimeout the test sets, then delivers a
// well-formed answer, 127.0.0.4. A refusal of that address is thus due to the lateness and not to
// a bad answer.
static bool SlowLookup(const char *name, HostLookupResult *result) {
    slowStarted++;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    result->addressType = 2;
    result->length = 4;
    // The explicit length 4 is needed because the address contains NUL bytes; built from the bare
    // literal, the string would stop after its first byte.
    result->addresses.push_back(std::string("\x7f\x00\x00\x04", 4));
    (void)name;
    slowFinished++;
    return true;
}
static std::atomic<int> boxes{0};
// Replaces the message box, which would otherwise wait for a user. The comma operator counts the
// call first and then yields MBID_OK.
static int CountBox(unsigned, const char *, const char *) {
    return ++boxes, MBID_OK;
}

// The first name runs into the timeout, which shows one box and sets nameServerBlocked. The second
// name then starts no lookup, so the user is not kept waiting or asked once per name.
TEST_F(AccessTest, AHungNameServiceIsGivenUpOnceAndItsLateAnswerDropped) {
    WriteHostsFile("slow-one\nslow-two\n");
    HostTimeout = 1;
    hostLookupProc = SlowLookup;
    osUpcalls.MessageBox = CountBox;
    ResetHosts(displayNumberText);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(slowStarted, 1); // the second name went to the hosts table straight away
    EXPECT_EQ(nameServerBlocked, 1);
    // Join the lookup threads, the hung one included, once it has answered.
    for (TID any = 0; DosWaitThread(&any, DCWW_WAIT) == NO_ERROR; any = 0) {
    }
    // The lookup has finished by now, so the refusal below shows that its answer was dropped, not
    // merely that it had yet to come.
    EXPECT_EQ(slowFinished, 1);
    EXPECT_STREQ(Authorize(ConnectFrom("127.0.0.4"), "", ""), kRefused);
    EXPECT_EQ(nameServerBlocked, 1); // stays given up
    // The flag does not clear by itself, as the check above shows; left set, it would keep later
    // tests from using the name service. The longer timeout is put back for the same reason.
    nameServerBlocked = 0;
    HostTimeout = 5;
}

TEST_F(AccessTest, ChangeHostsArgumentsAndListing) {
    const CARD8 a[4] = {10, 0, 0, 1}, b[4] = {10, 0, 0, 2};
    ClientPtr local = ConnectFrom("127.0.0.1");
    // badValue names the argument at fault. Family 0 with length 6 reports the length 6, the
    // unknown family 3 reports 3, and family 1 with length 4 reports the length 4.
    struct Case {
        int family, length, error;
        XID badValue;
    } cases[] = {{0, 6, BadValue, 6}, {3, 4, BadValue, 3}, {1, 4, BadValue, 4}, {0, 4, Success, 0}};
    for (const Case &c : cases) {
        // Cleared so that a value left by the previous case cannot satisfy the check; the
        // successful case expects it to remain 0.
        local->badValue = 0;
        EXPECT_EQ(InsertAccessHost(local, c.family, c.length, a), c.error) << c.family;
        EXPECT_EQ(local->badValue, c.badValue);
    }
    EXPECT_EQ(InsertAccessHost(nullptr, 0, 4, b), Success);
    EXPECT_EQ(InsertAccessHost(nullptr, 0, 4, b), Success); // no duplicate
    CARD8 *data;
    int n, length;
    Bool enabled;
    ASSERT_EQ(ListAccessHosts(&data, &n, &length, &enabled), Success);
    // A lower bound, since the list may hold other hosts besides the two inserted here.
    ASSERT_GE(n, 2);
    EXPECT_EQ(enabled, 1);
    // An entry is the family in byte 0, the address length as 16 bits at offset 2, and the address
    // from offset 4, padded to a multiple of four.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(GetCard16(data, 2), 4);
    EXPECT_EQ(memcmp(data + 4, b, 4), 0); // newest first
    // Each of these entries takes 4 + 4 bytes, so the second address starts at 8 + 4 = 12. Had the
    // repeated insertion added a duplicate, b would stand here instead of a.
    EXPECT_EQ(memcmp(data + 12, a, 4), 0);
    // The list is a block handed over to the caller, who must release it, as after the second
    // listing below.
    xrelease(data);
    const CARD8 missing[4] = {10, 9, 9, 9};
    // Deleting a host that is not listed also counts as success.
    EXPECT_EQ(DeleteAccessHost(nullptr, 0, 4, missing), Success);
    EXPECT_EQ(DeleteAccessHost(nullptr, 0, 4, a), Success);
    ASSERT_EQ(ListAccessHosts(&data, &n, &length, &enabled), Success);
    // The step rounds the address length up to a multiple of four: length 4 advances by 8, length
    // 6 by 4 + 8 = 12. The offset is updated from the current entry before moving on.
    for (int i = 0, off = 0; i < n; i++, off += 4 + ((GetCard16(data, off + 2) + 3) & ~3))
        EXPECT_NE(memcmp(data + off + 4, a, 4), 0) << "deleted host still listed";
    xrelease(data);
    // A client on another host may not change the list, even with access control off.
    ClientPtr other = ConnectFrom("127.0.0.2");
    accessControlDisabled = 1;
    ResetHosts(displayNumberText);
    EXPECT_EQ(InsertAccessHost(other, 0, 4, a), BadAccess);
    EXPECT_EQ(SetAccessControl(other, 1), BadAccess);
    // The same request succeeds for the client on the server's own address, so the peer's address
    // decides and not the request.
    EXPECT_EQ(SetAccessControl(local, 1), Success);
}

// HostNotAllowed answers 0 for a permitted peer and 1 for a refused one. A null address of length
// 0 stands for a local connection.
TEST(HostNotAllowed, LocalConnectionsFollowTheLocalRule) {
    FreeHostLists();
    accessControlDisabled = 0;
    displayNumberText = "1";
    unsetenv("ETC");
    testing::internal::CaptureStderr();
    ResetHosts(displayNumberText);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(HostNotAllowed(nullptr, 0), 0); // local access is on without XDMCP
    unsigned char weird[16] = {7, 0};
    EXPECT_EQ(HostNotAllowed(weird, 16), 1); // neither Internet nor local
    FreeHostLists();
}
