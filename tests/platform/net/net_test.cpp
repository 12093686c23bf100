// The socket library: streams and datagrams on loopback, select with cancel and close,
// options, per-thread error numbers, interfaces and host names.
#include "halo/wirelib.h"
#include "proc/child.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using testsupport::Child;
using testsupport::ScratchDir;

// Checks the socket calls against real loopback sockets, comparing return values, buffers and the
// error number each thread reads through sock_errno. Most stream tests build a Listener, dial its
// port with Connect and take the server end with accept, all on one thread. Tests that need a
// blocked call start a second thread, give it a short sleep to get there, then cancel or close
// from the main thread. The host name tests at the end work on lookups and on a hosts file that an
// environment variable points to.
TIV_REGISTER_LATE_EXIT()

namespace {

// The port comes in host order and is stored in network order. The default 0 asks bind to pick a
// free port, which getsockname must then read back.
sockaddr_in Loopback(uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Only a cast: the pointer is good as long as the address passed in, so callers hand it named
// locals.
const sockaddr *Sa(const sockaddr_in &a) {
    return reinterpret_cast<const sockaddr *>(&a);
}

// A listener on a free loopback port.
struct Listener {
    int s = -1;
    // Kept in host order, as Loopback expects it.
    uint16_t port = 0;
    // EXPECT is used because gtest's fatal ASSERT macros cannot be used in a constructor.
    Listener() {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback();
        EXPECT_EQ(bind(s, Sa(a), sizeof a), 0) << sock_errno();
        // The backlog lets a client's connect finish before accept is called, so one thread can
        // play both ends without blocking itself.
        EXPECT_EQ(listen(s, 128), 0);
        sockaddr_in got{};
        int len = sizeof got;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&got), &len), 0);
        port = ntohs(got.sin_port);
    }
    // Runs on an early return from a failed ASSERT too, so the port is not left in use.
    ~Listener() { soclose(s); }
};

// Returns a blocking, connected client socket that the caller must close.
int Connect(uint16_t port) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port);
    EXPECT_EQ(connect(c, Sa(a), sizeof a), 0) << sock_errno();
    return c;
}

TEST(Sockets, StreamRoundTripAndPeerName) {
    EXPECT_EQ(sock_init(), 0);
    Listener l;
    int c = Connect(l.port);
    sockaddr_in peer{};
    int len = sizeof peer;
    int a = accept(l.s, reinterpret_cast<sockaddr *>(&peer), &len);
    ASSERT_GT(a, 0);
    EXPECT_NE(a, c);
    // The length goes in as the buffer size and comes back as the bytes filled, 16 for an IPv4
    // address.
    EXPECT_EQ(len, 16);
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
    sockaddr_in p2{};
    len = sizeof p2;
    ASSERT_EQ(getpeername(a, reinterpret_cast<sockaddr *>(&p2), &len), 0);
    // Both ports are in network order, so they compare without conversion.
    EXPECT_EQ(p2.sin_port, peer.sin_port);

    EXPECT_EQ(send(c, "hello", 5, 0), 5);
    char buf[16] = {};
    EXPECT_EQ(recv(a, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");

    char p1[] = "ab", p3[] = "cde";
    so_iovec v[2] = {{p1, 2}, {p3, 3}};
    // The two pieces go out as one run of bytes: 2 from p1 and 3 from p3, without their
    // terminators, make 5.
    EXPECT_EQ(so_writev(a, v, 2), 5);
    // recv adds no terminator, so the zeroed buffer supplies the one the string comparison needs.
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(recv(c, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "abcde");

    soclose(c);
    EXPECT_EQ(recv(a, buf, sizeof buf, 0), 0); // end of stream
    soclose(a);
    // The handle is dead after soclose, so using it reports an error and not another end of
    // stream.
    EXPECT_EQ(recv(a, buf, sizeof buf, 0), -1);
    EXPECT_EQ(sock_errno(), SOCENOTSOCK);
}

TEST(Sockets, NonBlockingModeAndWouldBlock) {
    Listener l;
    int on = 1;
    ASSERT_EQ(ioctl(l.s, FIONBIO, reinterpret_cast<char *>(&on), sizeof on), 0);
    EXPECT_EQ(accept(l.s, nullptr, nullptr), -1);
    EXPECT_EQ(sock_errno(), SOCEWOULDBLOCK);
    int c = Connect(l.port);
    int a = -1;
    // A non-blocking accept may run before the connection is queued, so it retries for up to about
    // half a second.
    for (int i = 0; i < 100 && a < 0; ++i) {
        a = accept(l.s, nullptr, nullptr);
        if (a < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(a, 0);
    // Set on the accepted socket as well, so the test does not depend on it inheriting the
    // listener's mode.
    ASSERT_EQ(ioctl(a, FIONBIO, reinterpret_cast<char *>(&on), sizeof on), 0);
    char buf[8];
    EXPECT_EQ(recv(a, buf, sizeof buf, 0), -1);
    EXPECT_EQ(sock_errno(), SOCEWOULDBLOCK);
    send(c, "xyz", 3, 0);
    int avail = 0;
    // FIONREAD gives the bytes waiting without reading them; the loop allows for delivery taking a
    // moment.
    for (int i = 0; i < 100 && avail < 3; ++i) {
        ASSERT_EQ(ioctl(a, FIONREAD, reinterpret_cast<char *>(&avail), sizeof avail), 0);
        if (avail < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(avail, 3);
    soclose(a);
    soclose(c);
}

TEST(Sockets, SelectRewritesTheListAndTimesOut) {
    Listener l;
    int c = Connect(l.port);
    int a = accept(l.s, nullptr, nullptr);
    int list[3] = {a, c, l.s};
    auto t0 = std::chrono::steady_clock::now();
    // The three numbers after the list are the counts of read, write and exception handles, which
    // stand in the list in that order; the last argument is the time-out in milliseconds.
    EXPECT_EQ(select(list, 3, 0, 0, 50), 0);
    // The bound is 10 ms under the time-out, to allow for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    send(c, "x", 1, 0);
    int list2[4] = {a, c, c, a}; // reads: a, c; writes: c, a
    // a holds the byte sent by c, c has nothing to read, and both can be written: 1 + 2 = 3. The
    // slot that is not ready becomes -1 and the others keep their handles.
    EXPECT_EQ(select(list2, 2, 2, 0, 1000), 3);
    EXPECT_EQ(list2[0], a);
    EXPECT_EQ(list2[1], -1);
    EXPECT_EQ(list2[2], c);
    EXPECT_EQ(list2[3], a);
    // A huge time-out is a long wait, not an overflow; data makes it return at once.
    int list3[1] = {a};
    // The byte sent earlier was never read, so a is still readable.
    EXPECT_EQ(select(list3, 1, 0, 0, 0x7fffffffffffffffL), 1);
    int bad[1] = {999999};
    EXPECT_EQ(select(bad, 1, 0, 0, 0), -1);
    EXPECT_EQ(sock_errno(), SOCENOTSOCK);
    soclose(a);
    soclose(c);
}

TEST(Sockets, CancelJustBeforeSelectStillWakesIt) {
    Listener l;
    // Nobody is waiting yet, so the cancel has to be remembered until the next select on this
    // socket.
    ASSERT_EQ(so_cancel(l.s), 0);
    int list[1] = {l.s};
    auto t0 = std::chrono::steady_clock::now();
    // -1 means no time-out: if the cancel were lost, this call would hang.
    EXPECT_EQ(select(list, 1, 0, 0, -1), -1);
    EXPECT_EQ(sock_errno(), SOCEINTR);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The cancel was taken: the next select waits normally.
    list[0] = l.s;
    EXPECT_EQ(select(list, 1, 0, 0, 20), 0);
}

TEST(Sockets, CancelFromAnotherThreadWakesABlockedSelect) {
    Listener l;
    std::atomic<int> result{0}, err{0};
    std::thread t([&] {
        int list[1] = {l.s};
        result = select(list, 1, 0, 0, -1);
        // The error number belongs to the calling thread, so it must be fetched here and not after
        // the join.
        err = sock_errno();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(so_cancel(l.s), 0);
    t.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(err.load(), SOCEINTR);
    // A blocking accept is cancellable too.
    std::thread t2([&] {
        result = accept(l.s, nullptr, nullptr);
        err = sock_errno();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    so_cancel(l.s);
    t2.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(err.load(), SOCEINTR);
}

TEST(Sockets, ClosingASocketUnderSelectGivesNotASocket) {
    Listener l;
    int c = Connect(l.port);
    int a = accept(l.s, nullptr, nullptr);
    std::atomic<int> result{0}, err{0};
    std::thread t([&] {
        int list[2] = {a, l.s};
        result = select(list, 2, 0, 0, -1);
        err = sock_errno();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(soclose(a), 0);
    // While the select may still hold it, new sockets never get the closed handle.
    int fresh = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(fresh, a);
    t.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(err.load(), SOCENOTSOCK);
    // A second close of the same handle fails and does not hit the newer socket.
    EXPECT_EQ(soclose(a), -1);
    EXPECT_EQ(sock_errno(), SOCENOTSOCK);
    soclose(fresh);
    soclose(c);
}

TEST(Sockets, SocketsStillInUseAtTheEndOfTheProcessDoNotBreakIt) {
    Child c = Child::Start([](int) {
        // Static, so the captureless thread lambda can use it and it outlives this function's
        // frame.
        static int s = socket(AF_INET, SOCK_STREAM, 0);
        std::thread([] {
            testsupport::UntilLateExit();
            int list[1] = {s};
            select(list, 1, 0, 0, 0);
            so_cancel(s);
            soclose(s);
            soclose(socket(AF_INET, SOCK_DGRAM, 0));
            gethostbyname("localhost");
            psock_errno("late");
        }).detach();
        testsupport::ArmLateExit(1);
        exit(0);
        // Not reached, but it gives the lambda its int return type.
        return 0;
    });
    EXPECT_EQ(c.WaitFor(5000), 0);
}

TEST(Sockets, SixtyFourSocketsAtOnce) {
    Listener l;
    std::vector<int> clients, served;
    // Accepting right after each connect keeps clients[i] and served[i] the two ends of one
    // connection.
    for (int i = 0; i < 64; ++i) {
        clients.push_back(Connect(l.port));
        int a = accept(l.s, nullptr, nullptr);
        ASSERT_GT(a, 0) << i << " " << sock_errno();
        served.push_back(a);
    }
    for (int i = 0; i < 64; i += 2) ASSERT_EQ(send(clients[i], "z", 1, 0), 1);
    std::vector<int> list = served;
    int ready = 0;
    // select returns as soon as one socket is ready, so it is repeated until all 32 even ones are.
    // The list is refilled each time because select overwrites it.
    for (int tries = 0; tries < 50 && ready < 32; ++tries) {
        list = served;
        ready = select(list.data(), 64, 0, 0, 1000);
    }
    EXPECT_EQ(ready, 32);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(list[i], i % 2 == 0 ? served[i] : -1) << i;
    for (int s : clients) soclose(s);
    for (int s : served) soclose(s);
}

TEST(Sockets, OptionsReuseLingerBroadcast) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1, got = 0, len = sizeof got;
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_REUSEADDR, &got, &len), 0);
    // A set flag may read back as any non-zero value, so 1 is not required.
    EXPECT_NE(got, 0);
    linger lg{0, 0};
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    // Filled with other values first, so the 0 checked below can only come from getsockopt.
    lg = {1, 5};
    len = sizeof lg;
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    EXPECT_EQ(lg.l_onoff, 0);
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x7777, &one, sizeof one), -1);
    EXPECT_EQ(sock_errno(), SOCENOPROTOOPT);
    soclose(s);

    int u = socket(AF_INET, SOCK_DGRAM, 0);
    // Set by raw numbers and read back by name, which ties these values to SOL_SOCKET and
    // SO_BROADCAST.
    EXPECT_EQ(setsockopt(u, 0xffff, 0x20, &one, sizeof one), 0);
    got = 0;
    len = sizeof got;
    EXPECT_EQ(getsockopt(u, SOL_SOCKET, SO_BROADCAST, &got, &len), 0);
    EXPECT_NE(got, 0);
    soclose(u);
}

TEST(Sockets, AddressInUse) {
    Listener l;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(l.port);
    EXPECT_EQ(bind(s, Sa(a), sizeof a), -1);
    EXPECT_EQ(sock_errno(), SOCEADDRINUSE);
    soclose(s);
}

TEST(Sockets, DatagramsWithSenderAddress) {
    int r = socket(AF_INET, SOCK_DGRAM, 0), w = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback();
    ASSERT_EQ(bind(r, Sa(a), sizeof a), 0);
    int len = sizeof a;
    // Replaces port 0 in the address with the real one, so it can serve as the destination below.
    getsockname(r, reinterpret_cast<sockaddr *>(&a), &len);
    sockaddr_in wa = Loopback();
    // Binding the sender too makes its port known before the send, to compare with what recvfrom
    // reports.
    bind(w, Sa(wa), sizeof wa);
    len = sizeof wa;
    getsockname(w, reinterpret_cast<sockaddr *>(&wa), &len);
    ASSERT_EQ(sendto(w, "ping", 4, 0, Sa(a), sizeof a), 4);
    char buf[16] = {};
    sockaddr_in from{};
    len = sizeof from;
    ASSERT_EQ(recvfrom(r, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len), 4);
    EXPECT_STREQ(buf, "ping");
    EXPECT_EQ(len, 16);
    EXPECT_EQ(from.sin_port, wa.sin_port);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    soclose(r);
    soclose(w);
}

TEST(Sockets, ErrorNumberIsPerThread) {
    // Leaves an error on this thread; the other thread must not see it, nor clear it by its own
    // successful call.
    EXPECT_EQ(soclose(999999), -1);
    EXPECT_EQ(sock_errno(), SOCENOTSOCK);
    int other = -1;
    std::thread t([&] {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        other = sock_errno();
        soclose(s);
    });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(sock_errno(), SOCENOTSOCK);
    HaloFaultSockets(TRUE);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), -1);
    EXPECT_EQ(sock_errno(), SOCENOBUFS);
    // Switched off again so that later tests in this process can open sockets.
    HaloFaultSockets(FALSE);
}

TEST(Sockets, InterfaceQueries) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    char buf[2048];
    ifconf conf;
    conf.ifc_len = sizeof buf;
    conf.ifc_buf = buf;
    ASSERT_EQ(ioctl(s, SIOCGIFCONF, reinterpret_cast<char *>(&conf), sizeof conf), 0);
    // ifc_len goes in as the buffer size and comes back as the bytes used, in entries of 32 bytes
    // each.
    ASSERT_GT(conf.ifc_len, 0);
    EXPECT_EQ(conf.ifc_len % 32, 0);
    bool sawLoopback = false;
    for (int off = 0; off < conf.ifc_len; off += 32) {
        ifreq req;
        // Copied out because the char buffer gives no promise of alignment for an ifreq.
        memcpy(&req, buf + off, sizeof req);
        EXPECT_EQ(req.ifr_addr.sa_family, AF_INET);
        sockaddr_in in;
        memcpy(&in, &req.ifr_addr, sizeof in);
        ifreq q;
        // The query carries only the name, so the flags checked below come from the call.
        memset(&q, 0, sizeof q);
        memcpy(q.ifr_name, req.ifr_name, IFNAMSIZ);
        ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, reinterpret_cast<char *>(&q), sizeof q), 0);
        if (ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK) {
            sawLoopback = true;
            EXPECT_NE(q.ifr_flags & IFF_UP, 0);
            EXPECT_NE(q.ifr_flags & IFF_LOOPBACK, 0);
            // The loopback interface has no broadcast address, so asking for one must fail.
            EXPECT_EQ(ioctl(s, SIOCGIFBRDADDR, reinterpret_cast<char *>(&q), sizeof q), -1);
        } else if (q.ifr_flags & IFF_BROADCAST) {
            EXPECT_EQ(ioctl(s, SIOCGIFBRDADDR, reinterpret_cast<char *>(&q), sizeof q), 0);
            EXPECT_EQ(q.ifr_broadaddr.sa_family, AF_INET);
        }
    }
    EXPECT_TRUE(sawLoopback);
    // A buffer for one entry gets one entry.
    conf.ifc_len = 32;
    ASSERT_EQ(ioctl(s, SIOCGIFCONF, reinterpret_cast<char *>(&conf), sizeof conf), 0);
    EXPECT_EQ(conf.ifc_len, 32);
    ifreq none;
    memset(&none, 0, sizeof none);
    strcpy(none.ifr_name, "nosuch0");
    EXPECT_EQ(ioctl(s, SIOCGIFFLAGS, reinterpret_cast<char *>(&none), sizeof none), -1);
    soclose(s);
}

TEST(HostNames, LookupIsPerThread) {
    // A numeric address needs no name server, so the test works offline.
    hostent *mine = gethostbyname("127.0.0.1");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->h_length, 4);
    EXPECT_EQ(mine->h_addrtype, AF_INET);
    uint32_t addr;
    memcpy(&addr, mine->h_addr, 4);
    EXPECT_EQ(ntohl(addr), INADDR_LOOPBACK);
    hostent *theirs = nullptr;
    std::thread t([&] { theirs = gethostbyname("127.0.0.2"); });
    t.join();
    // Each thread has its own result, so the pointers differ even though the other thread has
    // ended.
    EXPECT_NE(theirs, mine);
    // The ended thread's answer is still readable.
    ASSERT_NE(theirs, nullptr);
    memcpy(&addr, theirs->h_addr, 4);
    EXPECT_EQ(ntohl(addr), 0x7f000002u);
    memcpy(&addr, mine->h_addr, 4);
    EXPECT_EQ(ntohl(addr), INADDR_LOOPBACK); // untouched by the other thread
    char name[256];
    EXPECT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_GT(strlen(name), 0u);
    // The bytes 0a 01 02 03 are 10, 1, 2 and 3; inet_addr returns them in network order.
    EXPECT_EQ(inet_addr("10.1.2.3"), htonl(0x0a010203));
    EXPECT_EQ(inet_addr("bogus"), INADDR_NONE);
    in_addr in{htonl(0xc0a80001)};
    EXPECT_STREQ(inet_ntoa(in), "192.168.0.1");
}

TEST(HostNames, HostsTableEntryByEntry) {
    ScratchDir dir;
    std::string path = dir / "hosts";
    {
        // The inner scope closes the stream, so the whole table is on disk before it is read.
        std::ofstream f(path);
        f << "# comment\n127.0.0.1 localhost loopback\n::1 ip6-localhost\n"
          << "10.0.0.5   Server.Example  server # trailing\n\n192.168.1.9 printer\n";
    }
    setenv("HALO_HOSTS_FILE", path.c_str(), 1);
    // Ends any walk already begun, so the next gethostent starts at the top of the new file.
    endhostent();
    std::vector<std::string> names;
    while (hostent *h = gethostent()) names.push_back(h->h_name);
    // The ::1 line, comments and the blank line give no entry, and the name keeps its case.
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "Server.Example", "printer"}));
    endhostent();
    hostent *h = gethostent();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "localhost");
    EXPECT_STREQ(h->h_aliases[0], "loopback");
    // The alias list ends with a null pointer.
    EXPECT_EQ(h->h_aliases[1], nullptr);
    endhostent();
    // Later tests in this process must not look for a file in the scratch directory.
    unsetenv("HALO_HOSTS_FILE");
}

} // namespace
