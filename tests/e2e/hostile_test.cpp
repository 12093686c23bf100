// Hostile and broken clients against the assembled tiv: raw requests of both byte orders with
// random and boundary fields, clients that stop mid-request or never read, one byte per write,
// and every client slot taken; after each, an innocent client is still served.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
    // A send that waits longer fails, as if the server had closed.
    void SendTimeout(int ms) {
        timeval t{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    }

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
        idMask = Get32(body, 8);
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

    // A request's reply (sequence number cleared), events before it dropped; empty on an error
    // (its code in *error) or when the time runs out.
    Bytes Ask(const Bytes &request, int *error = nullptr) {
        if (error) *error = -1;
        if (!Send(request)) return {};
        const unsigned want = ++sequence & 0xFFFF;
        for (;;) {
            Bytes r = Read(32);
            if (r.size() < 32) return {};
            if (r[0] > 1 || Get16(r, 2) != want) continue; // an event, or an older error
            if (r[0] == 0) {
                if (error) *error = r[1];
                return {};
            }
            Bytes rest = Read(4 * static_cast<size_t>(Get32(r, 4)));
            r.insert(r.end(), rest.begin(), rest.end());
            r[2] = r[3] = 0;
            return r;
        }
    }

    // The error a request without a reply caused (0 for none), found by a round trip after it;
    // -1 when the round trip went unanswered.
    int ErrorOf(const Bytes &request) {
        if (!Send(request) || !Send(Request(43, 0, {}))) return -1;
        const unsigned mine = ++sequence & 0xFFFF, trip = ++sequence & 0xFFFF;
        int error = 0;
        for (;;) {
            Bytes r = Read(32);
            if (r.size() < 32) return -1;
            if (r[0] == 0 && Get16(r, 2) == mine) error = r[1];
            if (r[0] == 1) {
                Read(4 * static_cast<size_t>(Get32(r, 4)));
                if (Get16(r, 2) == trip) return error;
            }
        }
    }

    uint32_t idBase = 0, idMask = 0, root = 0;
    unsigned sequence = 0;

private:
    int fd_ = -1;
    bool msb_;
    bool closed_ = false;
};

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        // A fault is then reported by the sanitizers with its stack, not caught by the server.
        if (!server.Start({"-noexceptionhandler"})) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    // The server closes cleanly from its menu: nothing the clients did left a sanitizer report
    // or a leak.
    void TearDown() override {
        if (!server.Running()) return;
        const std::string frame = ControlFrame();
        ASSERT_FALSE(frame.empty()) << server.Control("list");
        EXPECT_EQ(server.Control("menu " + frame + " pick 265"), "ok\n");
        const int status = server.WaitForExit(120000);
        const std::string errors = e2e::ReadFile(server.Path("stderr"));
        for (const char *report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        EXPECT_EQ(status, 0) << errors;
    }
    int Port() const { return 6000 + server.display(); }
    // Where the server's threads are now, when gdb is there to tell (a server that stopped
    // answering).
    std::string ServerStacks() {
        if (!server.Running() || access("/usr/bin/gdb", X_OK) != 0) return "";
        const std::string out = server.Path("stacks");
        const std::string command = "/usr/bin/gdb -p " + std::to_string(server.pid()) +
                                    " -batch -ex 'thread apply all bt 30' -ex 'p serverGrabActive' -ex 'p clientSlotsInUse'"
                                    " -ex 'p *clientTable@clientSlotsInUse' -ex 'p ignoredClients'"
                                    " -ex 'p selectSockets' >" + out + " 2>&1";
        if (std::system(command.c_str()) != 0) return "";
        return "the server's threads:\n" + e2e::ReadFile(out) + "\n";
    }
    // The server's control window's frame, whose menu resets and closes the server.
    std::string ControlFrame() {
        std::istringstream list(server.Control("list"));
        for (std::string line; std::getline(list, line);) {
            if (line.find("class=hvServerWindow") == std::string::npos) continue;
            size_t at = line.find("parent=");
            if (at != std::string::npos) return line.substr(at + 7, line.find(' ', at) - at - 7);
        }
        return "";
    }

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

// Pixmaps larger than the system holds: BadAlloc to the client, nothing else.
TEST_F(Hostile, PixmapsTooLargeAreBadAlloc) {
    struct Case {
        unsigned width, height;
        uint8_t depth;
    } const cases[] = {{32767, 32767, 8}, {65535, 65535, 1}, {65535, 1, 8}, {1, 65535, 1}};
    for (bool msb : {false, true}) {
        auto c = Client(msb);
        for (const Case &k : cases) {
            SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
            Bytes body(12, 0);
            c->Put32(body, 0, c->idBase | 1);
            c->Put32(body, 4, c->root);
            c->Put16(body, 8, k.width);
            c->Put16(body, 10, k.height);
            EXPECT_EQ(c->ErrorOf(c->Request(53, k.depth, body)), 11) << "BadAlloc\n"
                                                                    << server.Explain();
        }
    }
    StillServes("pixmaps too large");
}

// SHAPE's Mask reads a bitmap through the back end: the window takes the bitmap's set pixels.
TEST_F(Hostile, ShapeMaskOfABitmap) {
    for (bool msb : {false, true}) {
        auto c = Client(msb);
        Bytes q(4, 0);
        c->Put16(q, 0, 5);
        for (char ch : std::string("SHAPE")) q.push_back(static_cast<uint8_t>(ch));
        Bytes ext = c->Ask(c->Request(98, 0, q));
        ASSERT_EQ(ext.size(), 32u);
        ASSERT_EQ(ext[8], 1);
        const uint8_t shape = ext[9];
        const uint32_t window = c->idBase | 1, bitmap = c->idBase | 2, gc = c->idBase | 3;
        Bytes w(28, 0);
        c->Put32(w, 0, window);
        c->Put32(w, 4, c->root);
        c->Put16(w, 12, 32);
        c->Put16(w, 14, 16);
        c->Put16(w, 18, 1);
        Bytes pixmap(12, 0);
        c->Put32(pixmap, 0, bitmap);
        c->Put32(pixmap, 4, window);
        c->Put16(pixmap, 8, 32);
        c->Put16(pixmap, 10, 16);
        Bytes g(12, 0);
        c->Put32(g, 0, gc);
        c->Put32(g, 4, bitmap);
        // The bitmap: an 8 x 2 block at 8, 4 set (a whole byte, whatever the bit order),
        // everything else clear.
        Bytes image(20, 0);
        c->Put32(image, 0, bitmap);
        c->Put32(image, 4, gc);
        c->Put16(image, 8, 32);
        c->Put16(image, 10, 16);
        image[17] = 1; // depth
        Bytes rows(4 * 16, 0);
        for (int y = 4; y < 6; y++) rows[4 * y + 1] = 0xFF;
        image.insert(image.end(), rows.begin(), rows.end());
        Bytes mask(16, 0);
        mask[0] = 0; // Set
        mask[1] = 0; // Bounding
        c->Put32(mask, 4, window);
        c->Put16(mask, 8, 1);
        c->Put16(mask, 10, 2);
        c->Put32(mask, 12, bitmap);
        for (const Bytes &r : {c->Request(1, 0, w), c->Request(53, 1, pixmap), c->Request(55, 0, g),
                               c->Request(72, 2, image), c->Request(shape, 2, mask)}) {
            ASSERT_TRUE(c->Send(r));
            c->sequence++;
        }
        Bytes get(8, 0);
        c->Put32(get, 0, window);
        Bytes boxes = c->Ask(c->Request(shape, 8, get));
        ASSERT_EQ(boxes.size(), 40u) << "one rectangle\n" << server.Explain();
        EXPECT_EQ(c->Get32(boxes, 8), 1u);
        EXPECT_EQ(c->Get16(boxes, 32), 9u) << "x, moved by 1";
        EXPECT_EQ(c->Get16(boxes, 34), 6u) << "y, moved by 2";
        EXPECT_EQ(c->Get16(boxes, 36), 8u);
        EXPECT_EQ(c->Get16(boxes, 38), 2u);
    }
    StillServes("a bitmap shape");
}

// Resets while clients hold grabs, selections and retained resources.
class HostileReset : public Hostile {
protected:
    // A request of one client, with its body in that client's byte order.
    static Bytes Req(const Conn &c, uint8_t major, uint8_t data, std::initializer_list<uint32_t> words) {
        Bytes body(4 * words.size(), 0);
        size_t at = 0;
        for (uint32_t w : words) {
            c.Put32(body, at, w);
            at += 4;
        }
        return c.Request(major, data, body);
    }
    static Bytes CreateWindow(const Conn &c, uint32_t id) {
        Bytes body(28, 0);
        c.Put32(body, 0, id);
        c.Put32(body, 4, c.root);
        c.Put16(body, 12, 20);
        c.Put16(body, 14, 20);
        c.Put16(body, 18, 1);
        return c.Request(1, 0, body);
    }
    static Bytes Intern(const Conn &c, const std::string &name, bool onlyIfExists) {
        Bytes body(4, 0);
        c.Put16(body, 0, static_cast<unsigned>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
        return c.Request(16, onlyIfExists, body);
    }
    static uint32_t Atom(Conn &c, const std::string &name, bool onlyIfExists = false) {
        Bytes r = c.Ask(Intern(c, name, onlyIfExists));
        return r.size() >= 12 ? c.Get32(r, 8) : 0xFFFFFFFF;
    }
    // The window's existence as GetGeometry tells it.
    static bool Exists(Conn &c, uint32_t window) {
        int error = 0;
        bool answered = !c.Ask(Req(c, 14, 0, {window}), &error).empty();
        EXPECT_TRUE(answered || error == 9) << "GetGeometry: error " << error; // BadDrawable
        return answered;
    }
    static uint32_t Owner(Conn &c, uint32_t selection) {
        Bytes r = c.Ask(Req(c, 23, 0, {selection}));
        return r.size() >= 12 ? c.Get32(r, 8) : 0xFFFFFFFF;
    }
    // Waits until the server has seen `owner` go, which clears the selection it owned.
    static bool SeenGone(Conn &c, uint32_t selection) {
        for (int i = 0; i < 2000; i++) {
            if (Owner(c, selection) == 0) return true;
        }
        return false;
    }
    // A client that makes a window, owns a selection with it and ends with the close-down
    // mode; returns the window, once the server has seen the client go.
    uint32_t Retained(Conn &observer, bool msb, uint8_t mode, const std::string &selectionName) {
        const uint32_t selection = Atom(observer, selectionName);
        auto c = Client(msb);
        const uint32_t window = c->idBase | 1;
        EXPECT_TRUE(c->Send(CreateWindow(*c, window)));
        EXPECT_TRUE(c->Send(Req(*c, 22, 0, {window, selection, 0}))); // SetSelectionOwner
        EXPECT_TRUE(c->Send(c->Request(112, mode, {})));              // SetCloseDownMode
        c->sequence += 3;
        EXPECT_TRUE(c->RoundTrip());
        EXPECT_EQ(Owner(observer, selection), window);
        c.reset();
        EXPECT_TRUE(SeenGone(observer, selection)) << selectionName;
        return window;
    }
};

TEST_F(HostileReset, ControlChannelResetWhileClientsHoldGrabsSelectionsAndRetainedResources) {
    auto observer = Client(false);
    const uint32_t permanent = Retained(*observer, true, 1, "TIV_PERMANENT");
    const uint32_t temporary = Retained(*observer, false, 2, "TIV_TEMPORARY");
    EXPECT_TRUE(Exists(*observer, permanent)) << "RetainPermanent keeps the window";
    EXPECT_TRUE(Exists(*observer, temporary)) << "RetainTemporary keeps the window";
    const uint32_t named = Atom(*observer, "TIV_GENERATION_ONE");

    // Connected at the reset: one with every kind of grab, a selection, a property on the
    // root and the server grabbed; one retaining its resources temporarily.
    auto holder = Client(true);
    Conn &h = *holder;
    const uint32_t window = h.idBase | 1;
    ASSERT_TRUE(h.Send(CreateWindow(h, window)));
    ASSERT_TRUE(h.Send(Req(h, 22, 0, {window, 1, 0}))); // PRIMARY
    Bytes property(20, 0);
    h.Put32(property, 0, h.root);
    h.Put32(property, 4, named);
    h.Put32(property, 8, 31);
    property[12] = 8;
    h.Put32(property, 16, 3);
    for (char ch : std::string("one")) property.push_back(static_cast<uint8_t>(ch));
    ASSERT_TRUE(h.Send(h.Request(18, 0, property)));
    // GrabButton and GrabKey on its window: any button, any key, any modifiers.
    Bytes button(20, 0);
    h.Put32(button, 0, window);
    h.Put16(button, 4, 0x4);
    button[6] = 1;
    button[7] = 1;
    button[16] = 0;
    h.Put16(button, 18, 0x8000);
    ASSERT_TRUE(h.Send(h.Request(28, 1, button)));
    Bytes key(12, 0);
    h.Put32(key, 0, window);
    h.Put16(key, 4, 0x8000);
    key[6] = 0;
    key[7] = 1;
    key[8] = 1;
    ASSERT_TRUE(h.Send(h.Request(33, 1, key)));
    h.sequence += 5;
    Bytes pointer(20, 0);
    h.Put32(pointer, 0, h.root);
    h.Put16(pointer, 4, 0x4);
    pointer[6] = 1;
    pointer[7] = 1;
    Bytes grabbed = h.Ask(h.Request(26, 1, pointer));
    ASSERT_EQ(grabbed.size(), 32u);
    EXPECT_EQ(grabbed[1], 0) << "GrabPointer of the root: Success";
    Bytes keyboard(12, 0);
    h.Put32(keyboard, 0, h.root);
    keyboard[8] = 1;
    keyboard[9] = 1;
    grabbed = h.Ask(h.Request(31, 1, keyboard));
    ASSERT_EQ(grabbed.size(), 32u);
    EXPECT_EQ(grabbed[1], 0) << "GrabKeyboard of the root: Success";
    auto temporaryHolder = Client(false);
    ASSERT_TRUE(temporaryHolder->Send(CreateWindow(*temporaryHolder, temporaryHolder->idBase | 1)));
    ASSERT_TRUE(temporaryHolder->Send(temporaryHolder->Request(112, 2, {})));
    temporaryHolder->sequence += 2;
    ASSERT_TRUE(temporaryHolder->RoundTrip());
    observer.reset();
    ASSERT_TRUE(h.Send(h.Request(36, 0, {}))); // GrabServer
    h.sequence++;
    ASSERT_TRUE(h.RoundTrip());

    const std::string frame = ControlFrame();
    ASSERT_FALSE(frame.empty()) << server.Control("list");
    ASSERT_EQ(server.Control("menu " + frame + " pick 281"), "ok\n");

    // Every connection closes; the next generation answers.
    h.Read(1 << 20, 60000);
    EXPECT_TRUE(h.closedByServer()) << server.Explain();
    temporaryHolder->Read(1 << 20, 60000);
    EXPECT_TRUE(temporaryHolder->closedByServer());
    bool accepting = false;
    for (int i = 0; i < 3000 && !accepting && server.Running(); i++) {
        accepting = e2e::ServerAccepts(Port());
        if (!accepting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(accepting) << server.Explain();

    for (bool msb : {false, true}) {
        auto c = Client(msb);
        ASSERT_TRUE(c->open()) << server.Explain();
        SCOPED_TRACE(msb ? "msb" : "lsb");
        // Nothing of the last generation is left: windows (retained ones too), selections,
        // atoms, properties, grabs.
        for (uint32_t w : {permanent, temporary, window, temporaryHolder->idBase | 1})
            EXPECT_FALSE(Exists(*c, w)) << std::hex << w;
        // (the clipboard bridge may own it now, with a window of the server)
        EXPECT_NE(Owner(*c, 1), window) << "PRIMARY";
        EXPECT_EQ(Atom(*c, "TIV_GENERATION_ONE", true), 0u) << "atoms of the last generation";
        EXPECT_EQ(Atom(*c, "TIV_PERMANENT", true), 0u);
        // A new window takes the first id again; the pointer, keyboard and server are free.
        EXPECT_TRUE(c->Send(CreateWindow(*c, c->idBase | 1)));
        c->sequence++;
        EXPECT_TRUE(Exists(*c, c->idBase | 1));
        Bytes p(20, 0);
        c->Put32(p, 0, c->root);
        p[6] = p[7] = 1;
        Bytes r = c->Ask(c->Request(26, 0, p));
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(r[1], 0) << "GrabPointer: Success";
        Bytes k(12, 0);
        c->Put32(k, 0, c->root);
        k[8] = k[9] = 1;
        r = c->Ask(c->Request(31, 0, k));
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(r[1], 0) << "GrabKeyboard: Success";
        auto other = Client(!msb);
        EXPECT_TRUE(other->RoundTrip()) << "no server grab is left";
    }
    StillServes("a reset under load");
}

// The last client going does not reset this server: what RetainPermanent and RetainTemporary
// clients left stays until KillClient takes it.
TEST_F(HostileReset, LastClientGoingLeavesRetainedResourcesToKillClient) {
    uint32_t permanent, temporary, atom, last;
    {
        auto observer = Client(true);
        permanent = Retained(*observer, false, 1, "TIV_PERMANENT");
        temporary = Retained(*observer, true, 2, "TIV_TEMPORARY");
        atom = Atom(*observer, "TIV_STAYS");
        last = observer->idBase | 1;
        ASSERT_TRUE(observer->Send(CreateWindow(*observer, last)));
        observer->sequence++;
        ASSERT_TRUE(observer->RoundTrip());
    }
    // Once the last client's window is gone no client is connected; the next is served in
    // the same generation.
    bool seen = false;
    for (int attempt = 0; attempt < 200 && !seen; attempt++) {
        auto c = Client(attempt % 2);
        seen = !Exists(*c, last);
    }
    auto c = Client(false);
    EXPECT_TRUE(seen && Exists(*c, permanent) && Exists(*c, temporary))
        << "retained windows outlive the last client";
    EXPECT_EQ(Atom(*c, "TIV_STAYS", true), atom);
    // KillClient AllTemporary takes the temporary ones, a resource id the permanent ones.
    ASSERT_TRUE(c->Send(Req(*c, 113, 0, {0})));
    c->sequence++;
    EXPECT_FALSE(Exists(*c, temporary));
    EXPECT_TRUE(Exists(*c, permanent));
    ASSERT_TRUE(c->Send(Req(*c, 113, 0, {permanent})));
    c->sequence++;
    EXPECT_FALSE(Exists(*c, permanent));
    // Their slots are free again.
    auto again = Client(true);
    EXPECT_TRUE(again->Send(CreateWindow(*again, again->idBase | 1)));
    again->sequence++;
    EXPECT_TRUE(Exists(*again, again->idBase | 1));
    StillServes("retained resources killed");
}

// What a client made sees of itself, to be compared after others have done their worst: its
// windows' geometry and attributes and its properties, as replies (sequence numbers and the
// fields other clients may legitimately change cleared).
struct Snapshot {
    std::vector<Bytes> replies;
    bool operator==(const Snapshot &) const = default;
};

// The innocent client: a window with a child and two properties, which nothing the fuzzing
// client sends may change.
class Innocent {
public:
    explicit Innocent(std::unique_ptr<Conn> c) : c_(std::move(c)) {}
    Conn &conn() { return *c_; }
    uint32_t window() const { return c_->idBase | 1; }
    uint32_t child() const { return c_->idBase | 2; }

    bool Build() {
        Conn &c = *c_;
        Bytes w(36, 0);
        c.Put32(w, 0, window());
        c.Put32(w, 4, c.root);
        c.Put16(w, 8, 7);
        c.Put16(w, 10, 9);
        c.Put16(w, 12, 31);
        c.Put16(w, 14, 17);
        c.Put16(w, 16, 2);
        c.Put16(w, 18, 1);                 // InputOutput
        c.Put32(w, 24, 0x2 | 0x10 | 0x800); // background pixel, bit gravity, event mask
        c.Put32(w, 28, 0x123456);
        c.Put32(w, 32, 5);
        w.resize(40);
        c.Put32(w, 36, 0x400000 | 0x20000); // property and structure changes
        Bytes child(28, 0);
        c.Put32(child, 0, this->child());
        c.Put32(child, 4, window());
        c.Put16(child, 8, 3);
        c.Put16(child, 10, 4);
        c.Put16(child, 12, 5);
        c.Put16(child, 14, 6);
        c.Put16(child, 18, 1);
        Bytes name(20, 0), icon(20, 0);
        c.Put32(name, 0, window());
        c.Put32(name, 4, 39); // WM_NAME, STRING
        c.Put32(name, 8, 31);
        name[12] = 8;
        c.Put32(name, 16, 5);
        for (char ch : std::string("hello")) name.push_back(static_cast<uint8_t>(ch));
        c.Put32(icon, 0, this->child());
        c.Put32(icon, 4, 37); // WM_ICON_NAME, CARDINAL, three words
        c.Put32(icon, 8, 6);
        icon[12] = 32;
        c.Put32(icon, 16, 3);
        icon.resize(32);
        for (int i = 0; i < 3; i++) c.Put32(icon, 20 + 4 * i, 0xA0000000u + static_cast<uint32_t>(i));
        for (const Bytes &r : {c.Request(1, 0, w), c.Request(1, 0, child), c.Request(18, 0, name),
                               c.Request(18, 0, icon)}) {
            if (!c.Send(r)) return false;
            c.sequence++;
        }
        return c.RoundTrip() && Take(first_);
    }

    // The state as it is now; false when a query went unanswered.
    bool Take(Snapshot &out) {
        Conn &c = *c_;
        out.replies.clear();
        for (uint32_t id : {window(), child()}) {
            Bytes body(4, 0);
            c.Put32(body, 0, id);
            int error = 0;
            Bytes geometry = c.Ask(c.Request(14, 0, body), &error);
            if (geometry.empty()) return Failed("GetGeometry", id, error);
            Bytes attributes = c.Ask(c.Request(3, 0, body), &error);
            if (attributes.size() < 44) return Failed("GetWindowAttributes", id, error);
            // Another client may install a colormap or select events on the window.
            attributes[25] = 0;
            std::fill(attributes.begin() + 32, attributes.begin() + 36, 0);
            out.replies.push_back(geometry);
            out.replies.push_back(attributes);
            for (uint32_t atom : {39u, 37u}) {
                Bytes get(20, 0);
                c.Put32(get, 0, id);
                c.Put32(get, 4, atom);
                c.Put32(get, 12, 0);
                c.Put32(get, 16, 100);
                out.replies.push_back(c.Ask(c.Request(20, 0, get)));
            }
        }
        return true;
    }
    bool Unchanged(std::string *why) {
        Snapshot now;
        if (!Take(now)) {
            *why = failure_;
            return false;
        }
        if (now == first_) return true;
        static const char *what[] = {"geometry", "attributes", "WM_NAME", "WM_ICON_NAME"};
        auto hex = [](const Bytes &b) {
            std::string out;
            char two[4];
            for (uint8_t v : b) {
                std::snprintf(two, sizeof two, "%02x", v);
                out += two;
            }
            return out;
        };
        for (size_t i = 0; i < now.replies.size(); i++)
            if (now.replies[i] != first_.replies[i])
                *why = std::string(i < 4 ? "window" : "child") + " " + what[i % 4] +
                       " changed:\n  was " + hex(first_.replies[i]) + "\n  now " +
                       hex(now.replies[i]);
        return false;
    }

private:
    bool Failed(const char *request, uint32_t id, int error) {
        char text[160];
        if (c_->closedByServer())
            std::snprintf(text, sizeof text, "the innocent client was disconnected");
        else if (error < 0)
            std::snprintf(text, sizeof text, "the innocent client's %s of %#x went unanswered",
                          request, id);
        else
            std::snprintf(text, sizeof text, "the innocent client's %s of %#x got error %d",
                          request, id, error);
        failure_ = text;
        return false;
    }

    std::unique_ptr<Conn> c_;
    Snapshot first_;
    std::string failure_;
};

// Requests of random and boundary fields, core and SHAPE, for one connection.
class RequestGenerator {
public:
    RequestGenerator(std::mt19937 &rnd, int shapeMajor, uint32_t innocentBase, uint32_t idMask)
        : rnd_(rnd), shapeMajor_(shapeMajor), innocentBase_(innocentBase), idMask_(idMask) {}

    // Its own window, a child, a bitmap with random bits and a GC, which most requests name;
    // the window mapped when asked (a frame on the desktop).
    std::vector<Bytes> OwnResources(const Conn &c, bool mapped = true) {
        std::vector<Bytes> out;
        Bytes w(28, 0);
        c.Put32(w, 0, c.idBase | 1);
        c.Put32(w, 4, c.root);
        c.Put16(w, 8, 40);
        c.Put16(w, 10, 40);
        c.Put16(w, 12, 120);
        c.Put16(w, 14, 90);
        c.Put16(w, 18, 1);
        out.push_back(c.Request(1, 0, w));
        c.Put32(w, 0, c.idBase | 2);
        c.Put32(w, 4, c.idBase | 1);
        c.Put16(w, 8, 5);
        c.Put16(w, 10, 5);
        c.Put16(w, 12, 30);
        c.Put16(w, 14, 20);
        out.push_back(c.Request(1, 0, w));
        Bytes map(4, 0);
        c.Put32(map, 0, c.idBase | 1);
        out.push_back(c.Request(9, 0, map)); // MapSubwindows
        if (mapped) out.push_back(c.Request(8, 0, map));
        Bytes pixmap(12, 0);
        c.Put32(pixmap, 0, c.idBase | 3);
        c.Put32(pixmap, 4, c.idBase | 1);
        c.Put16(pixmap, 8, 32);
        c.Put16(pixmap, 10, 16);
        out.push_back(c.Request(53, 1, pixmap));
        Bytes gc(12, 0);
        c.Put32(gc, 0, c.idBase | 4);
        c.Put32(gc, 4, c.idBase | 3);
        out.push_back(c.Request(55, 0, gc));
        Bytes image(20, 0);
        c.Put32(image, 0, c.idBase | 3);
        c.Put32(image, 4, c.idBase | 4);
        c.Put16(image, 8, 32);
        c.Put16(image, 10, 16);
        image[17] = 1;
        for (int i = 0; i < 64; i++) image.push_back(static_cast<uint8_t>(rnd_()));
        out.push_back(c.Request(72, 2, image)); // PutImage ZPixmap
        return out;
    }

    Bytes Next(const Conn &c, uint32_t innocentWindow) {
        Bytes r = Generate(c, innocentWindow);
        if (recent_.size() == 300) recent_.erase(recent_.begin());
        recent_.push_back(r);
        return r;
    }
    // The last requests sent, oldest first, in hex, an empty line where a new connection began:
    // what to look at when the server failed.
    std::string Recent() const {
        std::string out;
        char hex[4];
        for (const Bytes &r : recent_) {
            for (size_t i = 0; i < r.size() && i < 96; i++) {
                std::snprintf(hex, sizeof hex, "%02x", r[i]);
                out += hex;
            }
            out += r.size() > 96 ? "...\n" : "\n";
        }
        return out;
    }
    void Reconnected() { recent_.push_back({}); } // an empty line in Recent()
    // The last request's length does not say its bytes: the connection must go after it.
    bool OutOfStep() const { return outOfStep_; }

    long shapeRequests = 0;
    // Connections that end retained keep their resources only until a KillClient of all
    // temporary ones, never for good: else in a long run they take every client slot.
    bool temporaryOnly = false;

private:
    Bytes Generate(const Conn &c, uint32_t innocentWindow) {
        if (rnd_() % 6 == 0) return Shape(c, innocentWindow);
        int op = static_cast<int>(rnd_() % 130);
        if (op >= 128) op = 128 + static_cast<int>(rnd_() % 2); // the extensions' majors
        while (LeftOut(op)) op = static_cast<int>(rnd_() % 128);
        const size_t units = rnd_() % 4 == 0 ? rnd_() % 64 : rnd_() % 8;
        Bytes body(4 * units, 0);
        for (auto &b : body) b = static_cast<uint8_t>(rnd_());
        for (size_t i = 0; i + 4 <= body.size(); i += 4) {
            switch (rnd_() % 6) {
            case 0: c.Put32(body, i, c.idBase | (rnd_() % 8)); break;
            case 1: c.Put32(body, i, c.root); break;
            case 2: c.Put32(body, i, innocentWindow); break;
            case 3: c.Put32(body, i, Boundary32()); break;
            case 4: // coordinates at the 16-bit edges
                c.Put16(body, i, Edge16());
                c.Put16(body, i + 2, Edge16());
                break;
            default: break;
            }
        }
        Guard(c, op, body, 0);
        uint8_t data = static_cast<uint8_t>(rnd_() % 3 ? rnd_() % 4 : rnd_());
        if (op == 112 && data == 1 && temporaryOnly) data = 2; // SetCloseDownMode
        return Frame(c, op, data, body);
    }

    // Requests that stop the other clients or lock new ones out.
    static bool LeftOut(int op) { return op == 36 || op == 109 || op == 111; }

    // Requests that may legitimately change or end another client's window, properties or
    // connection: their target never names the innocent client's (nor its windows by the
    // root's subwindows), which the check after each batch relies on.
    void Guard(const Conn &c, int op, Bytes &body, size_t target) const {
        static const int kChanging[] = {2,  4,  5,  6,  7,  8,  9,   10,  11,
                                        12, 13, 18, 19, 20, 25, 113, 114};
        if (body.size() < target + 4) return;
        if (op != shapeMajor_ && std::find(std::begin(kChanging), std::end(kChanging), op) ==
                                     std::end(kChanging))
            return;
        const uint32_t id = c.Get32(body, target);
        const bool innocents = (id & ~idMask_) == innocentBase_;
        const bool rootsChildren = id == c.root && (op == 5 || op == 9 || op == 11);
        if (innocents || rootsChildren) c.Put32(body, target, c.idBase | 1);
    }

    Bytes Frame(const Conn &c, int op, uint8_t data, Bytes body) {
        Bytes r(4, 0);
        r[0] = static_cast<uint8_t>(op);
        r[1] = data;
        // The length: its own, one off, or anything.
        unsigned length = static_cast<unsigned>(1 + body.size() / 4);
        switch (rnd_() % 8) {
        case 0: length = length > 1 ? length - 1 : 0; break;
        case 1: length = length + 1; break;
        case 2: length = static_cast<unsigned>(rnd_() % 3); break;
        default: break;
        }
        c.Put16(r, 2, length & 0xFFFF);
        // Mostly the bytes the length says (a zero length is read as one unit), so that the
        // handler sees a request too short or too long for its fields and the stream stays in
        // step; now and then not, and the server frames the rest differently. Such a request
        // is the connection's last: its words may then be read as requests of any kind, so it
        // names neither the innocent client nor the root (DestroySubwindows, GrabServer, ...
        // read from the middle of it would be aimed at no one else).
        outOfStep_ = rnd_() % 256 == 0;
        if (outOfStep_) {
            for (size_t i = 0; i + 4 <= body.size(); i += 4) {
                const uint32_t id = c.Get32(body, i);
                if ((id & ~idMask_) == innocentBase_ || id == c.root) c.Put32(body, i, c.idBase | 1);
            }
        } else {
            const size_t bytes = 4 * static_cast<size_t>(std::max(length, 1u)) - 4;
            while (body.size() < bytes) body.push_back(static_cast<uint8_t>(rnd_()));
            body.resize(bytes);
        }
        r.insert(r.end(), body.begin(), body.end());
        return r;
    }

    uint32_t Boundary32() {
        static const uint32_t kValues[] = {0,          1,          0x7FFF,     0x8000,
                                           0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                           0xFFFFFFFF, 0xFFFFFFFE, 0x1FFFFFFF, 0x20000000};
        return kValues[rnd_() % std::size(kValues)];
    }
    unsigned Edge16() {
        static const unsigned kValues[] = {0, 1, 2, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0xFFFE};
        return rnd_() % 3 ? kValues[rnd_() % std::size(kValues)] : rnd_() % 200;
    }
    // One past each valid range now and then.
    uint8_t Small(unsigned valid) { return static_cast<uint8_t>(rnd_() % 8 ? rnd_() % (valid + 1) : rnd_()); }
    uint32_t Window(const Conn &c, uint32_t innocentWindow) {
        switch (rnd_() % 8) {
        case 0: return c.root;
        case 1: return innocentWindow;
        case 2: return Boundary32();
        case 3: return c.idBase | 2;
        case 4: return c.idBase | 3; // the bitmap
        default: return c.idBase | 1;
        }
    }

    // A SHAPE request of the real layout with boundary fields.
    Bytes Shape(const Conn &c, uint32_t innocentWindow) {
        shapeRequests++;
        const uint8_t minor = Small(8);
        Bytes body;
        auto put32 = [&](uint32_t v) {
            body.resize(body.size() + 4);
            c.Put32(body, body.size() - 4, v);
        };
        auto put16x2 = [&](unsigned a, unsigned b) {
            body.resize(body.size() + 4);
            c.Put16(body, body.size() - 4, a);
            c.Put16(body, body.size() - 2, b);
        };
        auto bytes4 = [&](uint8_t a, uint8_t b, uint8_t d) {
            body.insert(body.end(), {a, b, d, static_cast<uint8_t>(rnd_() % 8 ? 0 : rnd_())});
        };
        switch (minor) {
        case 0: break; // QueryVersion
        case 1: { // Rectangles: op, kind, ordering, window, offset, rectangles
            bytes4(Small(4), Small(1), Small(3));
            put32(Window(c, innocentWindow));
            put16x2(Edge16(), Edge16());
            const int n = rnd_() % 4 == 0 ? static_cast<int>(rnd_() % 300) : static_cast<int>(rnd_() % 6);
            for (int i = 0; i < n; i++) {
                if (rnd_() % 2) {
                    put16x2(rnd_() % 100, rnd_() % 100);
                    put16x2(rnd_() % 50, rnd_() % 50);
                } else {
                    put16x2(Edge16(), Edge16());
                    put16x2(Edge16(), Edge16());
                }
            }
            break;
        }
        case 2: // Mask: op, kind, window, offset, bitmap
            bytes4(Small(4), Small(1), 0);
            put32(Window(c, innocentWindow));
            put16x2(Edge16(), Edge16());
            put32(rnd_() % 4 == 0 ? 0 : rnd_() % 4 ? c.idBase | 3 : Window(c, innocentWindow));
            break;
        case 3: // Combine: op, kind, source kind, window, offset, source window
            bytes4(Small(4), Small(1), Small(1));
            put32(Window(c, innocentWindow));
            put16x2(Edge16(), Edge16());
            put32(Window(c, innocentWindow));
            break;
        case 4: // Offset: kind, window, offset
            bytes4(Small(1), 0, 0);
            put32(Window(c, innocentWindow));
            put16x2(Edge16(), Edge16());
            break;
        case 5: case 7: // QueryExtents, InputSelected
            put32(Window(c, innocentWindow));
            break;
        case 6: case 8: // SelectInput, GetRectangles
            put32(Window(c, innocentWindow));
            bytes4(Small(1), 0, 0);
            break;
        default:
            for (size_t n = rnd_() % 6; n > 0; n--) put32(static_cast<uint32_t>(rnd_()));
            break;
        }
        // The changing minors name their window after the first word.
        if (minor >= 1 && minor <= 4) Guard(c, shapeMajor_, body, 4);
        return Frame(c, shapeMajor_, minor, body);
    }

    std::vector<Bytes> recent_;
    bool outOfStep_ = false;
    std::mt19937 &rnd_;
    int shapeMajor_;
    uint32_t innocentBase_, idMask_;
};

// SHAPE's major opcode, 0 when the server has no SHAPE.
int ShapeMajor(Conn &c) {
    Bytes body(4, 0);
    c.Put16(body, 0, 5);
    for (char ch : std::string("SHAPE")) body.push_back(static_cast<uint8_t>(ch));
    Bytes reply = c.Ask(c.Request(98, 0, body));
    return reply.size() == 32 && reply[8] == 1 ? reply[9] : 0;
}

// Random requests with boundary fields, core and SHAPE, both byte orders, in batches; after
// each batch an innocent client's windows and properties are as it made them and it is served
// (the requests that may change another client's data never name the innocent's).
TEST_F(Hostile, RawFuzzerClient) {
    const char *live = getenv("TIV_LIVE_FUZZ_SECONDS");
    const int seconds = live ? std::atoi(live) : 0;
    const int perOrder = live ? 1 << 30 : 3000;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t seed = getenv("TIV_FUZZ_SEED") ? std::atoi(getenv("TIV_FUZZ_SEED")) : 36;
    std::mt19937 rnd(seed);
    long total = 0, reconnects = 0, batches = 0;

    Innocent innocent(Client(true));
    ASSERT_TRUE(innocent.conn().open());
    ASSERT_TRUE(innocent.Build()) << server.Explain();
    const int shapeMajor = ShapeMajor(innocent.conn());
    ASSERT_GT(shapeMajor, 0) << "SHAPE is there";
    RequestGenerator generate(rnd, shapeMajor, innocent.conn().idBase, innocent.conn().idMask);

    for (bool msb : {false, true}) {
        // A live run gives each byte order half the time.
        const auto stop = start + std::chrono::seconds(msb ? seconds : seconds / 2);
        std::unique_ptr<Conn> fuzz;
        for (int n = 0; n < perOrder; n++) {
            if (live && std::chrono::steady_clock::now() > stop) break;
            // A new connection now and then: one whose framing went astray comes back in step,
            // and closing one with all it made is part of the test.
            if (!fuzz || !fuzz->open() || fuzz->closedByServer() || n % 500 == 0) {
                if (fuzz && fuzz->closedByServer()) reconnects++;
                fuzz.reset();
                fuzz = Client(msb);
                generate.Reconnected();
                for (const Bytes &r : generate.OwnResources(*fuzz)) fuzz->Send(r);
            }
            if (!fuzz->Send(generate.Next(*fuzz, innocent.window())))
                continue; // closed by the server: a new connection next
            fuzz->Drain();
            if (generate.OutOfStep()) fuzz->Close();
            total++;
            if (n % 100 == 99) {
                batches++;
                ASSERT_TRUE(server.Running())
                    << "after " << total << " requests\n" << server.Explain();
                std::string why;
                ASSERT_TRUE(innocent.Unchanged(&why))
                    << why << " after " << total << " requests (seed " << seed << ", "
                    << (msb ? "msb" : "lsb") << ")\nthe last requests of the connection:\n"
                    << generate.Recent() << ServerStacks() << server.Explain();
            }
        }
    }
    std::string why;
    ASSERT_TRUE(innocent.Unchanged(&why)) << why << "\n" << server.Explain();
    std::printf("raw fuzzer client: %ld requests (%ld SHAPE) in %ld batches, %ld connections "
                "closed by the server, seed %u\n",
                total, generate.shapeRequests, batches, reconnects, seed);
}

// Several hostile clients at once, each on a thread of its own: random requests of every
// opcode whose lengths say their bytes, connections dropped in the middle of a request or right
// after asking for a long reply. Beside them a client floods requests with long replies and
// never reads, and is closed by the server again and again. Throughout, a well-behaved client is
// answered and its windows and properties stay as it made them.
TEST_F(Hostile, ManyHostileClientsAtOnceAndOneThatFloods) {
    const char *live = getenv("TIV_LIVE_FUZZ_SECONDS");
    const auto stopAt = std::chrono::steady_clock::now() +
                        std::chrono::seconds(live ? std::atoi(live) : 0);
    const int perClient = live ? 1 << 30 : 300;
    const uint32_t seed = getenv("TIV_FUZZ_SEED") ? std::atoi(getenv("TIV_FUZZ_SEED")) : 37;
    constexpr int kHostile = 4;

    Innocent innocent(Client(false));
    ASSERT_TRUE(innocent.conn().open());
    ASSERT_TRUE(innocent.Build()) << server.Explain();
    const int shapeMajor = ShapeMajor(innocent.conn());
    ASSERT_GT(shapeMajor, 0) << "SHAPE is there";
    const uint32_t innocentBase = innocent.conn().idBase, idMask = innocent.conn().idMask;
    const uint32_t innocentWindow = innocent.window();
    const int port = Port();

    std::atomic<int> running{kHostile};
    std::atomic<long> sent{0}, dropped{0}, refused{0}, floodsClosed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kHostile; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 rnd(seed * 31 + static_cast<uint32_t>(t));
            RequestGenerator generate(rnd, shapeMajor, innocentBase, idMask);
            generate.temporaryOnly = true;
            std::unique_ptr<Conn> c;
            // Until the flood has been closed once, within a bound.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int n = 0; n < perClient || floodsClosed == 0; n++) {
                const auto now = std::chrono::steady_clock::now();
                if ((live && now > stopAt) || now > std::max(bound, stopAt)) break;
                if (!c || !c->open() || c->closedByServer()) {
                    c = std::make_unique<Conn>(port, rnd() % 2);
                    if (!c->open() || !c->Setup()) { // every slot taken, for a moment
                        refused++;
                        c.reset();
                        continue;
                    }
                    // Unmapped: the desktop's window manager is slow with many frames, and
                    // these connections come and go often.
                    for (const Bytes &r : generate.OwnResources(*c, false)) c->Send(r);
                }
                Bytes r = generate.Next(*c, innocentWindow);
                if (n % 200 == 199) { // what gone clients retained goes (KillClient AllTemporary)
                    Bytes all(4, 0);
                    c->Send(c->Request(113, 0, all));
                }
                switch (rnd() % 256) {
                case 0: // gone in the middle of the request
                    if (r.size() > 1) r.resize(1 + rnd() % (r.size() - 1));
                    c->Send(r);
                    c.reset();
                    dropped++;
                    continue;
                case 1: { // gone right after asking for every font's name
                    Bytes list(4, 0);
                    c->Put16(list, 0, 65535);
                    c->Put16(list, 2, 1);
                    list.push_back('*');
                    c->Send(c->Request(49, 0, list));
                    c.reset();
                    dropped++;
                    continue;
                }
                default: break;
                }
                c->Send(r);
                c->Drain();
                if (generate.OutOfStep()) c->Close();
                sent++;
            }
            running--;
        });
    }
    // The flood: a property of a megabyte read over and over, never a byte of it taken in.
    threads.emplace_back([&] {
        while (running > 0) {
            Conn hog(port, floodsClosed % 2 == 1);
            if (!hog.open() || !hog.Setup()) continue;
            Bytes w(28, 0);
            hog.Put32(w, 0, hog.idBase | 1);
            hog.Put32(w, 4, hog.root);
            hog.Put16(w, 12, 10);
            hog.Put16(w, 14, 10);
            hog.Put16(w, 18, 1);
            hog.Send(hog.Request(1, 0, w));
            for (int part = 0; part < 16; part++) { // in requests of at most 64 KiB
                Bytes p(20, 0);
                hog.Put32(p, 0, hog.idBase | 1);
                hog.Put32(p, 4, 39); // WM_NAME, STRING, appended
                hog.Put32(p, 8, 31);
                p[12] = 8;
                hog.Put32(p, 16, 65000);
                p.resize(p.size() + 65000, static_cast<uint8_t>('a' + part));
                hog.Send(hog.Request(18, 2, p));
            }
            Bytes get(20, 0);
            hog.Put32(get, 0, hog.idBase | 1);
            hog.Put32(get, 4, 39);
            hog.Put32(get, 16, 0xFFFFFFFF);
            const Bytes getProperty = hog.Request(20, 0, get);
            hog.SendTimeout(20000); // the hostile clients may end while it waits
            while (running > 0 && hog.Send(getProperty)) {
            }
            if (hog.closedByServer()) floodsClosed++;
        }
    });

    // The well-behaved client, served all along.
    long checks = 0;
    std::string failure;
    while (running > 0 && failure.empty()) {
        std::string why;
        if (!innocent.Unchanged(&why)) failure = why;
        checks++;
    }
    for (std::thread &t : threads) t.join();
    ASSERT_EQ(failure, "") << " after " << sent << " requests (seed " << seed << ")\n"
                           << ServerStacks() << server.Explain();
    std::string why;
    EXPECT_TRUE(innocent.Unchanged(&why)) << why << "\n" << server.Explain();
    EXPECT_GT(floodsClosed, 0) << "the server kept writing to a client that never reads";
    std::printf("hostile clients: %ld requests, %ld connections dropped mid-request, %ld refused "
                "for a moment, %ld floods closed, %ld checks of the innocent, seed %u\n",
                sent.load(), dropped.load(), refused.load(), floodsClosed.load(), checks, seed);
}

} // namespace
