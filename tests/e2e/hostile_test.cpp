// Hostile and broken clients against the assembled tiv: raw requests of both byte orders with
// random and boundary fields, clients that stop mid-request or never read, one byte per write,
// and every client slot taken; after each, an innocent client is still served.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/tiv_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A raw connection of one byte order.
class Conn {
public:
    Conn(int port, bool msb) : msb_(msb) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) Close();
    }
    ~Conn() { Close(); }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool open() const { return fd_ >= 0; }
    bool msb() const { return msb_; }

    void Put16(Bytes &b, size_t off, unsigned v) const {
        b[off + (msb_ ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
        b[off + (msb_ ? 1 : 0)] = static_cast<uint8_t>(v);
    }
    void Put32(Bytes &b, size_t off, uint32_t v) const {
        Put16(b, off + (msb_ ? 0 : 2), v >> 16);
        Put16(b, off + (msb_ ? 2 : 0), v & 0xFFFF);
    }
    unsigned Get16(const Bytes &b, size_t off) const {
        return msb_ ? (b[off] << 8) | b[off + 1] : b[off] | (b[off + 1] << 8);
    }
    uint32_t Get32(const Bytes &b, size_t off) const {
        return msb_ ? (Get16(b, off) << 16) | Get16(b, off + 2)
                    : Get16(b, off) | (Get16(b, off + 2) << 16);
    }

    // False when the server closed the connection.
    bool Send(const Bytes &b) {
        size_t at = 0;
        while (fd_ >= 0 && at < b.size()) {
            ssize_t n = send(fd_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closed_ = true;
                return false;
            }
            at += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // Exactly n bytes, or fewer when the server closes or the time runs out.
    Bytes Read(size_t n, int timeoutMs = 20000) {
        Bytes out;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fd_ >= 0 && out.size() < n) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            uint8_t buf[65536];
            ssize_t got = recv(fd_, buf, std::min(n - out.size(), sizeof buf), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // Reads what is there without waiting; false once the server has closed.
    bool Drain() {
        uint8_t buf[65536];
        for (;;) {
            ssize_t got = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (got > 0) continue;
            if (got == 0) closed_ = true;
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }
    bool closedByServer() const { return closed_; }

    // The set-up; true when accepted (idBase then holds the client's id base).
    bool Setup(bool oneByteAtATime = false) {
        Bytes prefix(12, 0);
        prefix[0] = msb_ ? 'B' : 'l';
        Put16(prefix, 2, 11);
        if (oneByteAtATime) {
            for (uint8_t byte : prefix)
                if (!Send({byte})) return false;
        } else if (!Send(prefix)) {
            return false;
        }
        Bytes head = Read(8);
        if (head.size() < 8) return false;
        Bytes body = Read(4 * static_cast<size_t>(Get16(head, 6)));
        if (head[0] != 1 || body.size() < 8) return false;
        idBase = Get32(body, 4);
        root = Get32(body, 32 + ((Get16(body, 16) + 3) & ~3u) + 8 * body[21]);
        sequence = 0;
        return true;
    }

    // A request with the length filled in.
    Bytes Request(uint8_t major, uint8_t data, Bytes body) const {
        while (body.size() % 4) body.push_back(0);
        Bytes r(4, 0);
        r[0] = major;
        r[1] = data;
        Put16(r, 2, static_cast<unsigned>(1 + body.size() / 4));
        r.insert(r.end(), body.begin(), body.end());
        return r;
    }
    // A round trip: GetInputFocus and its reply, anything before it read and dropped.
    bool RoundTrip(int timeoutMs = 20000) {
        if (!Send(Request(43, 0, {}))) return false;
        const unsigned want = ++sequence & 0xFFFF;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            Bytes r = Read(32, timeoutMs);
            if (r.size() < 32) return false;
            if (r[0] == 1) {
                Read(4 * static_cast<size_t>(Get32(r, 4)));
                if (Get16(r, 2) == want) return true;
            }
        }
        return false;
    }

    uint32_t idBase = 0, root = 0;
    unsigned sequence = 0;

private:
    int fd_ = -1;
    bool msb_;
    bool closed_ = false;
};

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    int Port() const { return 6000 + server.display(); }
    // A client that completed set-up.
    std::unique_ptr<Conn> Client(bool msb) {
        auto c = std::make_unique<Conn>(Port(), msb);
        EXPECT_TRUE(c->open() && c->Setup()) << server.Explain();
        return c;
    }
    // An innocent client is served, and the server still runs.
    void StillServes(const char *after) {
        ASSERT_TRUE(server.Running()) << "after " << after << "\n" << server.Explain();
        for (bool msb : {false, true}) {
            auto c = Client(msb);
            EXPECT_TRUE(c->RoundTrip()) << "after " << after << "\n" << server.Explain();
        }
    }

    e2e::TivServer server;
};

TEST_F(Hostile, OneBytePerWrite) {
    for (bool msb : {false, true}) {
        Conn c(Port(), msb);
        ASSERT_TRUE(c.Setup(true)) << server.Explain();
        Bytes name = {'H', 'O', 'S', 'T', 'I', 'L', 'E'};
        Bytes body(4, 0);
        c.Put16(body, 0, static_cast<unsigned>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
        Bytes intern = c.Request(16, 0, body);
        for (uint8_t byte : intern) ASSERT_TRUE(c.Send({byte}));
        c.sequence++;
        Bytes reply = c.Read(32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[0], 1);
        EXPECT_NE(c.Get32(reply, 8), 0u) << "the atom";
    }
    StillServes("one byte per write");
}

TEST_F(Hostile, ClientsKilledMidRequestAndMidReply) {
    for (bool msb : {false, true}) {
        {   // half of a ChangeProperty, then gone
            Conn c(Port(), msb);
            ASSERT_TRUE(c.Setup());
            Bytes body(20, 0);
            c.Put32(body, 0, c.root);
            c.Put32(body, 4, 39);
            c.Put32(body, 8, 31);
            body[12] = 8;
            c.Put32(body, 16, 4000);
            Bytes r = c.Request(18, 0, body);
            r.resize(r.size() + 4000);
            c.Put16(r, 2, static_cast<unsigned>(r.size() / 4));
            r.resize(r.size() / 2);
            ASSERT_TRUE(c.Send(r));
        }
        {   // a long reply asked for, and the client gone before reading it
            Conn c(Port(), msb);
            ASSERT_TRUE(c.Setup());
            Bytes body(4, 0);
            c.Put16(body, 0, 65535);
            c.Put16(body, 2, 1);
            body.push_back('*');
            ASSERT_TRUE(c.Send(c.Request(50, 0, body))); // ListFontsWithInfo "*"
            c.Read(100, 2000);
        }
        StillServes(msb ? "killed clients (msb)" : "killed clients (lsb)");
    }
}

TEST_F(Hostile, ClientThatNeverReadsIsClosedAndOthersAreServed) {
    Conn hog(Port(), false);
    ASSERT_TRUE(hog.Setup());
    // GetImage of the whole root, over and over, never read.
    Bytes body(16, 0);
    hog.Put32(body, 0, hog.root);
    hog.Put16(body, 8, 640);
    hog.Put16(body, 10, 480);
    hog.Put32(body, 12, 0xFFFFFFFF);
    Bytes getImage = hog.Request(73, 2, body);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool closed = false;
    int sent = 0;
    while (!closed && std::chrono::steady_clock::now() < end) {
        if (!hog.Send(getImage)) closed = true;
        sent++;
        if (sent % 50 == 0) {
            auto other = Client(true);
            ASSERT_TRUE(other->RoundTrip()) << "while a client does not read\n" << server.Explain();
        }
    }
    EXPECT_TRUE(closed) << "the server kept writing to a client that never reads (" << sent
                        << " requests)";
    StillServes("a client that never read");
}

TEST_F(Hostile, EverySlotTakenAndTheNextRefused) {
    std::vector<std::unique_ptr<Conn>> clients;
    for (int i = 0; i < 200; i++) {
        auto c = std::make_unique<Conn>(Port(), i % 2);
        if (!c->open() || !c->Setup()) break;
        clients.push_back(std::move(c));
    }
    // Slot 0 is the server's own; the server may hold a few more for itself.
    EXPECT_GE(clients.size(), 60u) << server.Explain();
    EXPECT_LT(clients.size(), 200u);
    Conn refused(Port(), false);
    EXPECT_FALSE(refused.open() && refused.Setup());
    for (auto &c : clients) EXPECT_TRUE(c->RoundTrip());
    // A freed slot is taken again once the server has seen its client go (a connection may
    // come before that is read, and be refused).
    clients.pop_back();
    clients.pop_back();
    EXPECT_TRUE(clients.front()->RoundTrip());
    bool accepted = false;
    for (int attempt = 0; attempt < 100 && !accepted; attempt++) {
        Conn again(Port(), attempt % 2);
        accepted = again.open() && again.Setup() && again.RoundTrip();
    }
    EXPECT_TRUE(accepted) << server.Explain();
    clients.clear();
    StillServes("every slot taken");
}

// Random requests with boundary fields, both byte orders, in batches; after each batch an
// innocent client with a window is served (requests any client may use to change or stop the
// others are left out).
TEST_F(Hostile, RawFuzzerClient) {
    const char *live = getenv("TIV_LIVE_FUZZ_SECONDS");
    const int seconds = live ? std::atoi(live) : 0;
    const int perOrder = live ? 1 << 30 : 3000;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t seed = getenv("TIV_FUZZ_SEED") ? std::atoi(getenv("TIV_FUZZ_SEED")) : 36;
    std::mt19937 rnd(seed);
    long total = 0, reconnects = 0;

    auto innocent = Client(true);
    ASSERT_TRUE(innocent->open());
    const uint32_t window = innocent->idBase | 1;
    {
        Bytes body(28, 0);
        innocent->Put32(body, 0, window);
        innocent->Put32(body, 4, innocent->root);
        innocent->Put16(body, 12, 10);
        innocent->Put16(body, 14, 10);
        innocent->Put16(body, 18, 1);
        ASSERT_TRUE(innocent->Send(innocent->Request(1, 0, body)));
        innocent->sequence++;
    }
    ASSERT_TRUE(innocent->RoundTrip());

    static const uint32_t kBoundary32[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                           0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    // Requests any client may use against another's resources, or that stop the others.
    auto leftOut = [](int op) {
        return op == 4 || op == 5 || op == 6 || op == 7 || op == 8 || op == 10 || op == 12 ||
               op == 13 || op == 18 || op == 19 || op == 25 || op == 36 || op == 109 ||
               op == 111 || op == 113 || op == 114 || op == 115 || op == 2 || op == 116 ||
               op == 118;
    };
    for (bool msb : {false, true}) {
        // A live run gives each byte order half the time.
        const auto stop = start + std::chrono::seconds(msb ? seconds : seconds / 2);
        auto fuzz = Client(msb);
        for (int n = 0; n < perOrder; n++) {
            if (live && std::chrono::steady_clock::now() > stop) break;
            if (!fuzz->open() || fuzz->closedByServer()) {
                fuzz = Client(msb);
                reconnects++;
            }
            int op = static_cast<int>(rnd() % 130);
            if (op >= 128) op = 128 + static_cast<int>(rnd() % 2); // the extensions' majors
            if (leftOut(op)) continue;
            const size_t units = rnd() % 4 == 0 ? rnd() % 64 : rnd() % 8;
            Bytes body(4 * (units ? units : 0), 0);
            for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<uint8_t>(rnd());
            for (size_t i = 0; i + 4 <= body.size(); i += 4) {
                switch (rnd() % 6) {
                case 0: fuzz->Put32(body, i, fuzz->idBase | (rnd() % 8)); break;
                case 1: fuzz->Put32(body, i, fuzz->root); break;
                case 2: fuzz->Put32(body, i, window); break;
                case 3: fuzz->Put32(body, i, kBoundary32[rnd() % std::size(kBoundary32)]); break;
                case 4: // coordinates at the 16-bit edges
                    fuzz->Put16(body, i, 0x8000 - rnd() % 3);
                    fuzz->Put16(body, i + 2, rnd() % 2 ? 0x7FFF : 0xFFFF);
                    break;
                default: break;
                }
            }
            Bytes r(4, 0);
            r[0] = static_cast<uint8_t>(op);
            r[1] = static_cast<uint8_t>(rnd() % 3 ? rnd() % 4 : rnd());
            // The length: its own, one off, or anything.
            unsigned length = static_cast<unsigned>(1 + units);
            switch (rnd() % 8) {
            case 0: length = length > 1 ? length - 1 : 0; break;
            case 1: length = length + 1; break;
            case 2: length = static_cast<unsigned>(rnd() % 3); break;
            default: break;
            }
            fuzz->Put16(r, 2, length & 0xFFFF);
            r.insert(r.end(), body.begin(), body.end());
            if (!fuzz->Send(r)) continue; // closed by the server: a new connection next
            fuzz->Drain();
            total++;
            if (n % 100 == 99) {
                ASSERT_TRUE(server.Running())
                    << "after " << total << " requests\n" << server.Explain();
                ASSERT_TRUE(innocent->RoundTrip())
                    << "the innocent client was not served after " << total << " requests\n"
                    << server.Explain();
            }
        }
    }
    ASSERT_TRUE(innocent->RoundTrip()) << server.Explain();
    std::printf("raw fuzzer client: %ld requests, %ld connections closed by the server, seed %u\n",
                total, reconnects, seed);
}

} // namespace
