// The dispatcher and the client life cycle with raw X clients over loopback, against the real
// OS layer and the protocol core's tables: connection set-up in both byte orders, errors,
// turns and grabs, close-down by close mode, and what a reset leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "events.h"
#include "extension.h"
#include "cursor.h"
#include "loopback_core.h"
#include "font.h"
#include "gc.h"
#include "os.h"
#include "os_env.h"
#include "raw_client.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "xlib_session.h"

// ---------------------------------------------------------------------------------------------
// The HaloView side, as the dispatcher asks it: a test says when a message waits and counts
// the remembered window requests completed.

static int messageWaitsAfter = -1; // answers true once this many more calls said false
// Gives one TRUE per arming and then disarms itself, so later passes run undisturbed. With
// messageWaitsAfter at 1, the first call lowers it to 0 and says FALSE, and the second says TRUE
// and puts back -1. A negative value means no message ever waits.
Bool hvMessagePending() {
    if (messageWaitsAfter < 0) return FALSE;
    if (messageWaitsAfter == 0) {
        messageWaitsAfter = -1;
        return TRUE;
    }
    messageWaitsAfter--;
    return FALSE;
}
// Count of window requests that still wait for completion: Redirected raises it and
// hvDoRememberedEvent lowers it.
CARD16 hvRememberWindowEvent = 0;
static int rememberedDone = 0;
// Counts each call, even one made with nothing remembered. The guard matters because the counter
// is unsigned: lowering it from 0 would wrap to 65535 and look like a long backlog.
void hvDoRememberedEvent() {
    rememberedDone++;
    if (hvRememberWindowEvent) hvRememberWindowEvent--;
}

namespace {

using Bytes = std::vector<uint8_t>;

// A client's byte order, and the requests the tests send in it.
struct Order : loopback::WireOrder {
    // The 12-byte connection prefix.
    Bytes Prefix(unsigned major = 11, unsigned minor = 0, unsigned nameLength = 0,
                 unsigned dataLength = 0) const {
        // The two lengths are announced here but the bytes themselves are not appended; a caller
        // that passes them sends the name and data afterwards, each padded to 4 bytes. Bytes 1, 10
        // and 11 are padding and stay zero.
        Bytes p(12, 0);
        p[0] = msb ? 'B' : 'l';
        Put16(p, 2, major);
        Put16(p, 4, minor);
        Put16(p, 6, nameLength);
        Put16(p, 8, dataLength);
        return p;
    }
    // A request of `units` 4-byte units (the length field says so), zero data.
    Bytes Request(uint8_t major, unsigned units, uint8_t data = 0) const {
        // Zero units still yields the four header bytes, so a test can put a request on the wire
        // whose length field says 0. At the other end, 0xFFFF units makes 262140 bytes.
        Bytes r(units ? 4 * static_cast<size_t>(units) : 4, 0);
        r[0] = major;
        r[1] = data;
        Put16(r, 2, units);
        return r;
    }
    // Two units: the header, then the resource id in the client's own byte order. Id 0 is the
    // protocol's special value for all clients retained as temporary.
    Bytes KillClient(unsigned long id) const {
        Bytes r = Request(113, 2);
        Put32(r, 4, id);
        return r;
    }
};

// Free opcodes the tests give handlers of their own: one records who was served, the other
// stands for a request that the window-system integration takes over and remembers.
constexpr uint8_t OpRecorded = 125;
constexpr uint8_t OpRedirected = 124;
// The client index sits above bit 22 of an id, so this small id falls to index 0, the server
// itself, and can't collide with an id made by a test client.
constexpr CARD32 RootId = 0x00000027;
// The two root masks share no bit, so the set-up reply shows whether both were merged: 0x00100000
// with 0x00400004 gives 0x00500004, and either one alone would differ.
constexpr Mask RootOwnerMask = 0x00100000;
constexpr Mask RootOtherMasks = 0x00400004;

// Requests served by the recording handler, by client index, in order.
std::vector<int> recorded;
std::vector<int> rememberedAtCall; // remembered requests completed before each recorded one
// Sends no reply, so tests watch the vectors instead of waiting for bytes. Both vectors grow
// together: entry i of each describes the same request.
int Recorder(ClientPtr client) {
    recorded.push_back(client->index);
    rememberedAtCall.push_back(rememberedDone);
    return client->noClientException;
}
// Only marks that something is to be completed; the dispatcher is expected to call
// hvDoRememberedEvent before it serves the client's next request.
int Redirected(ClientPtr client) {
    hvRememberWindowEvent++;
    return client->noClientException;
}
// A request that must wait: the client sleeps until its resume runs.
constexpr uint8_t OpSleeps = 123;
std::vector<Bool> resumedGone; // the client's gone flag at each resume
// Notes the gone flag before waking the client, so a test can tell an ordinary resume from one
// caused by the client's destruction. TRUE reports the wait as over; the once-only resume test
// depends on that.
Bool Resume(ClientPtr client, pointer) {
    resumedGone.push_back(client->gone);
    WakeSleepingClient(client);
    return TRUE;
}
// Returns at once after marking the client asleep. The server thread doesn't block, and other
// clients are served until Resume runs.
int Sleeps(ClientPtr client) {
    PutClientToSleep(client, Resume, nullptr);
    return client->noClientException;
}

// Resources of a test type whose deletion is counted by id.
std::vector<XID> deleted;
// Ignores the value and frees nothing, so tests may register any non-null pointer, such as
// &deleted, as the resource. The ids are kept in the order of deletion.
int DeleteTestResource(pointer, XID id) {
    deleted.push_back(id);
    return 0;
}

// One screen of depth 8 with two visuals and a depth-1 entry without visuals, and its root.
struct TestScreen {
    // The second visual's last three numbers are the bit offsets of its colour masks: 0xE0 starts
    // at bit 5, 0x1C at bit 2 and 0x03 at bit 0. The first visual has no masks, so its offsets are
    // zero too.
    VisualRec visuals[2] = {
        {0x21, 3, 6, 256, 8, 0, 0, 0, 0, 0, 0},
        {0x22, 4, 8, 256, 8, 0xE0, 0x1C, 0x03, 5, 2, 0},
    };
    // These ids must match the ids in visuals, because a depth refers to its visuals by id rather
    // than by pointer.
    CARD32 depth8Vids[2] = {0x21, 0x22};
    // Holds a pointer to another member of this object. A TestScreen must therefore stay where it
    // was built; a copy would still refer to the arrays of the first one.
    DepthRec depths[2] = {{1, 0, nullptr}, {8, 2, depth8Vids}};
    ScreenRec screen{};
    WindowOptionalRec rootOptional{};
    WindowRec root{};
    WindowPtr table[MAXSCREENS] = {};

    // Fills the record and points the server's globals at it, so it has to run before
    // BuildSetupBlock, and the object has to outlive the server's use of those globals.
    void Install() {
        screen.screenIndex = 0;
        screen.width = 1024;
        screen.height = 768;
        screen.mmWidth = 271;
        screen.mmHeight = 203;
        screen.numDepths = 2;
        screen.rootDepth = 8;
        screen.allowedDepths = depths;
        screen.rootVisual = 0x21;
        screen.defColormap = 0x20;
        screen.minInstalledCmaps = 1;
        screen.maxInstalledCmaps = 1;
        screen.backingStoreSupport = 0;
        // The set-up reply carries save-unders as a yes or no, so this 3 is expected on the wire
        // as 1.
        screen.saveUnderSupport = 3;
        screen.whitePixel = 15;
        screen.blackPixel = 0;
        screen.numVisuals = 2;
        screen.visuals = visuals;
        // The pixmap records the tests make are their own.
        screen.DestroyPixmapProc = [](PixmapPtr) -> Bool { return TRUE; };
        // A bare window record with just the fields the tests need. It has no device side and
        // never went through window creation, so it must not reach the ordinary window delete
        // procedure.
        root.drawable.type = DRAWABLE_WINDOW;
        root.drawable.id = RootId;
        root.drawable.screen = &screen;
        // The root's event interest is split over two places: the owner's mask here and the other
        // clients' masks in the optional record. The set-up reply must report the union.
        root.eventMask = RootOwnerMask;
        rootOptional.otherMasks = RootOtherMasks;
        root.windOpt = &rootOptional;
        table[0] = &root;
        WindowTable = table;
        // Cleared before it is filled, so formats or screens left by an earlier test can't leak
        // into this set-up block.
        screenInfo = {};
        screenInfo.imageByteOrder = 0;
        screenInfo.bitmapScanlineUnit = 32;
        screenInfo.bitmapScanlinePad = 32;
        screenInfo.bitmapBitOrder = 0;
        screenInfo.numPixmapFormats = 2;
        screenInfo.formats[0] = {1, 1, 32};
        screenInfo.formats[1] = {8, 8, 32};
        screenInfo.arraySize = MAXSCREENS;
        screenInfo.screenCount = 1;
        screenInfo.screens[0] = &screen;
    }
};

// A raw client of one byte order, with what the server told it at set-up.
struct Client {
    // Each client keeps its own order, because one test often runs an LSB-first and an MSB-first
    // client side by side and must decode each reply accordingly.
    Order order;
    std::unique_ptr<RawClient> raw;
    Bytes header; // the 8-byte set-up reply header
    Bytes body;
    // Bytes 4 to 7 of the set-up body hold the id base. It needs a completed set-up: after a bare
    // Open, or a refusal, body is empty and there is nothing to read.
    unsigned long idBase() const { return order.Get32(body, 4); }
    void Send(const Bytes &b) { raw->Send(b); }
};

// The server and the test share one thread: nothing is accepted, read or answered unless the test
// pumps. Every wait for a server effect therefore goes through a pumping helper, and a client
// action that could block, such as a very large send or an Xlib call, needs a thread of its own.
class DispatchTest : public testing::Test {
protected:
    // The recording globals outlive a test, so they are cleared first. After that the order
    // counts: request tables, then the tests' own handlers, then the screen, then the set-up block
    // made from it, and listening last, when a client can be served.
    void SetUp() override {
        recorded.clear();
        rememberedAtCall.clear();
        resumedGone.clear();
        deleted.clear();
        messageWaitsAfter = -1;
        hvRememberWindowEvent = 0;
        rememberedDone = 0;
        ASSERT_TRUE(loopback::Begin());
        testType = RegisterResourceType(DeleteTestResource);
        InstallCoreRequests();
        FillRequestVectorDefaults();
        // A client is served through one of two tables, chosen by its byte order, so the handlers
        // go into both. The same functions fit both because they read no multi-byte field. They
        // are installed after the defaults so that the defaults can't take their place.
        for (auto *v : {RequestVector, SwappedRequestVector}) {
            v[OpRecorded] = Recorder;
            v[OpRedirected] = Redirected;
            v[OpSleeps] = Sleeps;
        }
        screen.Install();
        // Depends on screenInfo and WindowTable, which Install has just set.
        ASSERT_TRUE(BuildSetupBlock());
        loopback::Listen(display);
    }

    // Client sockets are closed before the server side ends. The output limit goes back to
    // 16777216 bytes and tracing goes off here, since a failed ASSERT leaves a test before it
    // could restore them itself.
    void TearDown() override {
        clients.clear();
        loopback::End();
        maxClientOutputBytes = 16u << 20;
        traceEnabled = 0;
    }

    // One wait and one dispatch pass on this thread.
    int Pump() { return loopback::Pump(); }
    // Pumps until pred() holds (bounded); false on time-out.
    bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000) {
        return loopback::PumpUntil(pred, timeoutMs);
    }
    // Reads n bytes from the client while the server runs; fewer when it closes or time is up.
    Bytes Read(Client &c, size_t n, int timeoutMs = 10000) {
        return loopback::Read(*c.raw, n, timeoutMs);
    }
    // True when the server closes the client within the time; its bytes go to *bytes.
    bool ClosedByServer(Client &c, Bytes *bytes = nullptr, int timeoutMs = 10000) {
        // Each round of the pump polls the socket briefly and appends what came, so a farewell
        // that arrives in pieces still ends up whole in *bytes. On a time-out the result is false,
        // and *bytes holds whatever had arrived.
        bool closed = false;
        PumpUntil(
            [&] {
                Bytes more = c.raw->ReceiveUntilClosed(1, &closed);
                if (bytes) bytes->insert(bytes->end(), more.begin(), more.end());
                return closed;
            },
            timeoutMs);
        return closed;
    }
    // Serves the pass a few times without expecting anything; true when nothing came.
    bool StaysQuiet(Client &c, int passes = 10) {
        // Silence is shown for these passes only; an answer that came later would go unseen. It is
        // used where the server has the request, or part of it, and must be holding back.
        for (int i = 0; i < passes; i++) {
            Pump();
            if (!c.raw->Receive(1, 1).empty()) return false;
        }
        return true;
    }
    // A connected raw client; nothing sent yet. Waits until the server has its record.
    Client &Open(bool msb) {
        // Counted before connecting, because the wait below looks for a rise. If another client's
        // slot were freed during that wait, the count might not rise, so tests let departures
        // finish before they open a new client.
        int before = SlotsTaken();
        // Held by pointer so that the returned reference stays valid when later calls make the
        // vector grow.
        clients.push_back(std::make_unique<Client>());
        Client &c = *clients.back();
        c.order = {msb};
        c.raw = std::make_unique<RawClient>(ListenPort());
        EXPECT_TRUE(c.raw->connected());
        EXPECT_TRUE(PumpUntil([&] { return SlotsTaken() > before; }));
        return c;
    }
    // A client through a successful set-up.
    Client &Connect(bool msb) {
        // When set-up is refused the body stays empty, so callers that expect trouble look at the
        // header first. The length field counts 4-byte units: 42 for the test screen, hence 168
        // bytes of body.
        Client &c = Open(msb);
        c.Send(c.order.Prefix());
        c.header = Read(c, 8);
        EXPECT_EQ(c.header.size(), 8u);
        if (c.header.size() == 8 && c.header[0] == 1)
            c.body = Read(c, 4 * static_cast<size_t>(c.order.Get16(c.header, 6)));
        return c;
    }
    // Starts at 1 because slot 0 is the server's own. A retained client still counts here although
    // its connection is gone, so this number can be higher than connectedClients.
    int SlotsTaken() const {
        int n = 0;
        for (int i = 1; i < MAXCLIENTS; i++) n += clientTable[i] != nullptr;
        return n;
    }
    // The server's record of the client whose set-up reply carried this id base.
    static ClientPtr RecordOf(const Client &c) {
        // For example, base 0x00800000 gives index 2. The result is whoever holds the slot now:
        // null once the client is destroyed, or a newcomer's record if the slot was handed out
        // again.
        int index = static_cast<int>(c.idBase() >> CLIENTOFFSET);
        return index > 0 && index < MAXCLIENTS ? clientTable[index] : nullptr;
    }
    // What a 32-byte error says: code, sequence number, bad value, minor, major.
    struct Error {
        int code;
        unsigned sequence;
        unsigned long badValue;
        unsigned minor;
        int major;
    };
    // Reads up to byte 10, so the caller checks the size first. Byte 0 isn't looked at here: tests
    // compare it with 0 themselves where an error must be told from a reply.
    static Error ReadError(const Order &o, const Bytes &e) {
        return {e[1], o.Get16(e, 2), o.Get32(e, 4), o.Get16(e, 8), e[10]};
    }
    // QueryExtension for an unknown name: a 32-byte reply with the sequence number.
    static Bytes QueryExtension(const Order &o) {
        // Serves the tests as a ping: the answer is exactly 32 bytes long, and its sequence number
        // tells how many requests the server has counted for this client.
        Bytes r = o.Request(98, 2);
        return r;
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    OsSandbox sandbox;
    TestScreen screen;
    std::string display;
    RESTYPE testType = 0;
    std::vector<std::unique_ptr<Client>> clients;
};

// ---------------------------------------------------------------------------------------------
// Connection set-up

TEST_F(DispatchTest, SetupBlockFieldByFieldInBothByteOrders) {
    // Both clients stay connected through the loop, which is why the count at the end is 2. The
    // second round also shows that serving one byte order leaves the set-up block intact for the
    // other.
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const Order &o = c.order;
        ASSERT_EQ(c.header.size(), 8u);
        EXPECT_EQ(c.header[0], 1);
        EXPECT_EQ(o.Get16(c.header, 2), 11u);
        EXPECT_EQ(o.Get16(c.header, 4), 0u);
        // 48 fixed bytes, 2 formats, a screen of 40, depth 1 with no visual, depth 8 with two.
        const size_t size = 48 + 16 + 40 + 8 + 8 + 2 * 24;
        // The size is 168 bytes, so the field says 42. The 8-byte header is not part of the count.
        EXPECT_EQ(o.Get16(c.header, 6), size / 4);
        const Bytes &b = c.body;
        ASSERT_EQ(b.size(), size);
        EXPECT_EQ(o.Get32(b, 0), 5000u);
        ClientPtr record = RecordOf(c);
        ASSERT_NE(record, nullptr);
        // The first client has index 1 and so gets base 0x00400000.
        EXPECT_EQ(o.Get32(b, 4), static_cast<unsigned long>(record->index) << 22);
        // The id mask covers the low 22 bits. It shares no bit with any base, so a client makes
        // its ids by adding or or-ing freely within it.
        EXPECT_EQ(o.Get32(b, 8), 0x003FFFFFu);
        EXPECT_EQ(o.Get32(b, 12), 0u);
        // Vendor length: the 15 characters without padding. The string itself takes 16 bytes,
        // which is why the formats begin at 48.
        EXPECT_EQ(o.Get16(b, 16), 15u);
        // The longest request in 4-byte units: 16384 units are 65536 bytes.
        EXPECT_EQ(o.Get16(b, 18), 0x4000u);
        EXPECT_EQ(b[20], 1);
        EXPECT_EQ(b[21], 2);
        // Image byte order, bitmap bit order, scanline unit and scanline pad, as Install set them.
        EXPECT_EQ((Bytes{b[22], b[23], b[24], b[25]}), (Bytes{0, 0, 32, 32}));
        EXPECT_EQ(b[26], 8);
        EXPECT_EQ(b[27], 255);
        EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 48),
                  std::string("ORV Corporation\0", 16));
        EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 64),
                  (Bytes{1, 1, 32, 0, 0, 0, 0, 0, 8, 8, 32, 0, 0, 0, 0, 0}));
        // The screen begins after the 48 fixed bytes and two formats of 8 bytes each.
        size_t s = 64;
        EXPECT_EQ(o.Get32(b, s), RootId);
        EXPECT_EQ(o.Get32(b, s + 4), 0x20u);
        EXPECT_EQ(o.Get32(b, s + 8), 15u);
        EXPECT_EQ(o.Get32(b, s + 12), 0u);
        EXPECT_EQ(o.Get32(b, s + 16), RootOwnerMask | RootOtherMasks);
        EXPECT_EQ(o.Get16(b, s + 20), 1024u);
        EXPECT_EQ(o.Get16(b, s + 22), 768u);
        EXPECT_EQ(o.Get16(b, s + 24), 271u);
        EXPECT_EQ(o.Get16(b, s + 26), 203u);
        EXPECT_EQ(o.Get16(b, s + 28), 1u);
        EXPECT_EQ(o.Get16(b, s + 30), 1u);
        EXPECT_EQ(o.Get32(b, s + 32), 0x21u);
        // Backing store, save-unders, root depth and the number of depths. The 1 is the screen's
        // save-under value of 3 reduced to a flag.
        EXPECT_EQ((Bytes{b[s + 36], b[s + 37], b[s + 38], b[s + 39]}), (Bytes{0, 1, 8, 2}));
        // Depth 1 has no visuals, so it is just its 8-byte head at 104; depth 8 follows at 112 and
        // its visuals at 120. Two visuals of 24 bytes end at 168, the size of the body.
        size_t d = s + 40;
        EXPECT_EQ(b[d], 1);
        EXPECT_EQ(o.Get16(b, d + 2), 0u);
        EXPECT_EQ(b[d + 8], 8);
        EXPECT_EQ(o.Get16(b, d + 10), 2u);
        struct Visual {
            unsigned long id;
            int visualClass, bits;
            unsigned entries;
            unsigned long red, green, blue;
        } expected[] = {{0x21, 3, 6, 256, 0, 0, 0}, {0x22, 4, 8, 256, 0xE0, 0x1C, 0x03}};
        size_t v = d + 16;
        for (const Visual &e : expected) {
            EXPECT_EQ(o.Get32(b, v), e.id);
            EXPECT_EQ(b[v + 4], e.visualClass);
            EXPECT_EQ(b[v + 5], e.bits);
            EXPECT_EQ(o.Get16(b, v + 6), e.entries);
            EXPECT_EQ(o.Get32(b, v + 8), e.red);
            EXPECT_EQ(o.Get32(b, v + 12), e.green);
            EXPECT_EQ(o.Get32(b, v + 16), e.blue);
            EXPECT_EQ(o.Get32(b, v + 20), 0u);
            v += 24;
        }
        // This equality holds on an LSB-first host: there the 'B' client is the one whose requests
        // must be swapped.
        EXPECT_EQ(record->byteSwapped, msb);
        EXPECT_EQ(record->requestVector, msb ? SwappedRequestVector : RequestVector);
        // The first request after set-up has sequence number 1.
        c.Send(QueryExtension(o));
        Bytes reply = Read(c, 32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[0], 1);
        EXPECT_EQ(o.Get16(reply, 2), 1u);
    }
    EXPECT_EQ(connectedClients, 2);
}

// Slots are handed out from the lowest free one, starting at 1, since index 0 belongs to the
// server.
TEST_F(DispatchTest, EachClientGetsItsOwnIdBase) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    EXPECT_EQ(a.idBase(), 1ul << 22);
    EXPECT_EQ(b.idBase(), 2ul << 22);
}

TEST_F(DispatchTest, AByteOrderOtherThanLOrBIsClosedWithoutAReply) {
    Client &c = Open(false);
    Bytes prefix = c.order.Prefix();
    prefix[0] = 'x';
    c.Send(prefix);
    Bytes got;
    // Numbers in a refusal would need a byte order, and this client has named none, so the
    // connection just ends and its slot is released.
    EXPECT_TRUE(ClosedByServer(c, &got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(SlotsTaken(), 0);
    EXPECT_EQ(connectedClients, 0);
}

TEST_F(DispatchTest, AnotherProtocolVersionGetsTheMismatchReply) {
    // Both numbers have to match: 11.1 is refused just like 10.0 and 12.0. Each order appears with
    // a wrong minor and a wrong major number.
    struct Case {
        bool msb;
        unsigned major, minor;
    } cases[] = {{false, 11, 1}, {true, 11, 1}, {false, 10, 0}, {true, 12, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.major) + "." + std::to_string(k.minor) +
                     (k.msb ? " B" : " l"));
        Client &c = Open(k.msb);
        c.Send(c.order.Prefix(k.major, k.minor));
        Bytes got;
        EXPECT_TRUE(ClosedByServer(c, &got));
        // An 8-byte header and the 25-character reason padded to 28. Byte 1 gives the true length
        // of 25, while the length field gives the padded one, 7 units.
        ASSERT_EQ(got.size(), 36u);
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], 25);
        EXPECT_EQ(c.order.Get16(got, 2), 11u);
        EXPECT_EQ(c.order.Get16(got, 4), 0u);
        EXPECT_EQ(c.order.Get16(got, 6), 7u);
        // The explicit length of 28 keeps the three padding zeros in the comparison; a plain C
        // string would stop at the first of them.
        EXPECT_EQ(std::string(got.begin() + 8, got.end()),
                  std::string("Protocol version mismatch\0\0\0", 28));
    }
    EXPECT_EQ(SlotsTaken(), 0);
    EXPECT_EQ(connectedClients, 0);
}

TEST_F(DispatchTest, TheSetupRequestIsServedOnceAllOfItHasArrived) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Open(msb);
        const std::string name = "MIT-MAGIC-COOKIE-1";
        // Announces an 18-character name, padded to 20, and 16 bytes of data. The server therefore
        // has to wait for 36 bytes beyond the prefix, and the prefix alone must bring no answer.
        c.Send(c.order.Prefix(11, 0, static_cast<unsigned>(name.size()), 16));
        EXPECT_TRUE(StaysQuiet(c));
        Bytes rest(name.begin(), name.end());
        rest.resize(20 + 16, 0xAB); // the name padded to 4, then 16 bytes of data
        // The resize filled the name's padding with the data pattern as well; these two bytes are
        // put back to zero.
        rest[18] = rest[19] = 0;
        // The cut falls inside the name, so the server must keep a partial set-up request across
        // passes. The other 26 bytes complete it.
        c.Send(Bytes(rest.begin(), rest.begin() + 10));
        EXPECT_TRUE(StaysQuiet(c, 3));
        c.Send(Bytes(rest.begin() + 10, rest.end()));
        Bytes header = Read(c, 8);
        ASSERT_EQ(header.size(), 8u);
        EXPECT_EQ(header[0], 1); // host access admits it, whatever the cookie
        EXPECT_EQ(Read(c, 4 * static_cast<size_t>(c.order.Get16(header, 6))).size(),
                  4u * c.order.Get16(header, 6));
    }
}

TEST_F(DispatchTest, OversizedAuthorizationIsRefusedAndTheServerServesOn) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Open(msb);
        // Announces over 131000 bytes but only 4096 follow. The refusal therefore has to come from
        // the announced lengths: a server that waited for all of it would never answer.
        c.Send(c.order.Prefix(11, 0, 0xFFFF, 0xFFFF));
        c.Send(Bytes(4096, 0x55));
        Bytes got;
        EXPECT_TRUE(ClosedByServer(c, &got));
        const std::string reason = "Authorization data too long";
        // The reason has 27 characters, padded to 28, so the whole answer is 36 bytes and the
        // length field is 7.
        ASSERT_EQ(got.size(), 8 + ((reason.size() + 3) & ~size_t{3}));
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], reason.size());
        EXPECT_EQ(c.order.Get16(got, 6), (reason.size() + 3) / 4);
        EXPECT_EQ(std::string(got.begin() + 8, got.begin() + 8 + reason.size()), reason);
    }
    EXPECT_EQ(SlotsTaken(), 0);
    // A fresh client after two refusals shows that neither left the listener or the slot table in
    // a bad state.
    Client &after = Connect(false);
    EXPECT_EQ(after.header[0], 1);
}

TEST_F(DispatchTest, TheSixtyFourthClientIsRefused) {
    // Fills every slot from 1 to MAXCLIENTS - 1, with byte orders alternating.
    for (int i = 1; i < MAXCLIENTS; i++) {
        Client &c = Connect(i % 2 == 0);
        ASSERT_EQ(c.header.size(), 8u) << "client " << i;
    }
    EXPECT_EQ(connectedClients, MAXCLIENTS - 1);
    // No slot is left: the OS layer answers the newcomer in its own byte order.
    auto raw = std::make_unique<RawClient>(ListenPort());
    // Uses a raw client directly: Open would wait for another slot to be taken, which can't happen
    // here.
    ASSERT_TRUE(raw->connected());
    raw->Send(Order{true}.Prefix());
    Bytes got;
    bool closed = false;
    PumpUntil([&] {
        Bytes more = raw->ReceiveUntilClosed(1, &closed);
        got.insert(got.end(), more.begin(), more.end());
        return closed;
    });
    EXPECT_TRUE(closed);
    // An 8-byte header and the 33-character reason padded to 36; the text thus ends at offset 41.
    ASSERT_EQ(got.size(), 44u);
    EXPECT_EQ(std::string(got.begin() + 8, got.begin() + 41), "Maximum number of clients reached");
    // One leaves, and the next one finds its slot.
    int leaving = static_cast<int>(clients[10]->idBase() >> CLIENTOFFSET);
    clients[10]->raw->Close();
    // The slot is free only once the server has noticed the close. Connecting sooner could meet a
    // table that is still full.
    EXPECT_TRUE(PumpUntil([&] { return clientTable[leaving] == nullptr; }));
    Client &next = Connect(false);
    EXPECT_EQ(next.header[0], 1);
    EXPECT_EQ(next.idBase(), static_cast<unsigned long>(leaving) << 22);
}

TEST_F(DispatchTest, ARealXlibClientSeesTheServerTheSetupDescribes) {
    XlibSession session;
    std::atomic<bool> done{false};
    // Xlib blocks until its replies come, and the server runs on the test's thread, so the session
    // needs a thread of its own. The atomic flag tells the pump when to stop.
    std::thread client([&] {
        session = RunXlibSession("127.0.0.1:" + display);
        done = true;
    });
    bool finished = PumpUntil([&] { return done.load(); }, 30000);
    // Joined before the assertions for two reasons: session is written by that thread, and leaving
    // the test with a joinable thread would end the whole process.
    client.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(session.opened);
    EXPECT_EQ(session.vendor, "ORV Corporation");
    EXPECT_EQ(session.release, 5000);
    EXPECT_EQ(session.protocolMajor, 11);
    EXPECT_EQ(session.protocolMinor, 0);
    EXPECT_EQ(session.screens, 1);
    EXPECT_EQ(session.width, 1024);
    EXPECT_EQ(session.height, 768);
    EXPECT_EQ(session.widthMM, 271);
    EXPECT_EQ(session.heightMM, 203);
    EXPECT_EQ(session.defaultDepth, 8);
    EXPECT_EQ(session.root, RootId);
    EXPECT_EQ(session.defaultVisual, 0x21u);
    EXPECT_EQ(session.whitePixel, 15u);
    EXPECT_EQ(session.defaultColormap, 0x20u);
    EXPECT_EQ(session.minKeycode, 8);
    EXPECT_EQ(session.maxKeycode, 255);
    EXPECT_EQ(session.formatDepths, (std::vector<int>{1, 8}));
    EXPECT_FALSE(session.shapePresent);
    EXPECT_EQ(session.extensionCount, 0);
    EXPECT_EQ(session.errorCode, BadRequest);
    EXPECT_EQ(session.errorMajor, 120);
    EXPECT_TRUE(session.errorSerialMatches);
    // Its leaving frees its slot.
    EXPECT_TRUE(PumpUntil([&] { return SlotsTaken() == 0; }));
}

// ---------------------------------------------------------------------------------------------
// Requests and errors

TEST_F(DispatchTest, TooLongAndZeroLengthRequestsGetBadLengthAndKeepTheSequence) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const Order &o = c.order;
        // 0xFFFF units is more than the 65536 bytes a request may have.
        Bytes huge = o.Request(127, 0xFFFF);
        std::atomic<bool> sent{false};
        // The request is 262140 bytes long, more than the socket may take at once. Sending it from
        // the test's thread could block for good, because the server that must read it runs there
        // too.
        std::thread sender([&] {
            c.Send(huge);
            sent = true;
        });
        Bytes first = Read(c, 32);
        // Joined before the assertion below, which may leave the function.
        sender.join();
        ASSERT_EQ(first.size(), 32u);
        Error e = ReadError(o, first);
        EXPECT_EQ(first[0], 0);
        EXPECT_EQ(e.code, BadLength);
        EXPECT_EQ(e.sequence, 1u);
        EXPECT_EQ(e.major, 127);
        EXPECT_EQ(e.minor, 0u);
        // NoOperation of length 0, then one that is fine, then a reply.
        c.Send(o.Request(127, 0));
        c.Send(o.Request(127, 1));
        c.Send(QueryExtension(o));
        // The good NoOperation sends nothing, so these 64 bytes are the error for request 2
        // followed by the reply to request 4. A zero-length request must use up its 4 header
        // bytes; otherwise the stream would lose step and the count would not reach 4.
        Bytes next = Read(c, 64);
        ASSERT_EQ(next.size(), 64u);
        e = ReadError(o, Bytes(next.begin(), next.begin() + 32));
        EXPECT_EQ(e.code, BadLength);
        EXPECT_EQ(e.sequence, 2u);
        EXPECT_EQ(next[32], 1);
        EXPECT_EQ(o.Get16(next, 34), 4u);
    }
}

TEST_F(DispatchTest, ErrorsCarryTheirCodeOpcodeAndBadValue) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const Order &o = c.order;
        Bytes badMode = o.Request(112, 1, 3);    // ChangeCloseDownMode with mode 3
        // The id's owner would be index 3, and at most two clients are connected in this test.
        Bytes noSuch = o.KillClient(0x00C00001); // nothing has this id
        Bytes unknown = o.Request(200, 1);       // no extension has the opcode
        Bytes badGrab = o.Request(36, 2);        // GrabServer is one unit long
        struct Case {
            Bytes request;
            int code;
            unsigned long badValue;
        } cases[] = {{badMode, BadValue, 3},
                     {noSuch, BadValue, 0x00C00001},
                     {unknown, BadRequest, 0},
                     {badGrab, BadLength, 0}};
        // Failed requests count too, so each error must carry the next number.
        unsigned sequence = 0;
        for (const Case &k : cases) {
            c.Send(k.request);
            sequence++;
            Bytes got = Read(c, 32);
            ASSERT_EQ(got.size(), 32u);
            Error e = ReadError(o, got);
            EXPECT_EQ(got[0], 0);
            EXPECT_EQ(e.code, k.code) << "opcode " << int(k.request[0]);
            EXPECT_EQ(e.sequence, sequence);
            EXPECT_EQ(e.major, k.request[0]);
            // The bad-value field is compared only where the error code gives it a meaning.
            if (k.code == BadValue) {
                EXPECT_EQ(e.badValue, k.badValue);
            }
        }
    }
}

TEST_F(DispatchTest, AnErrorEndsTheTurn) {
    Client &c = Connect(false);
    const Order &o = c.order;
    Bytes stream;
    // unused
    for (const Bytes &r : {o.Request(OpRecorded, 1), o.Request(0, 1), o.Request(OpRecorded, 1)})
        stream.insert(stream.end(), r.begin(), r.end());
    c.Send(stream);
    ClientPtr record = RecordOf(c);
    int ready[MAXCLIENTS];
    ASSERT_TRUE(PumpUntil([&] { return !recorded.empty(); }));
    // The pump checks its condition after a pass, so exactly one entry here shows that the error
    // cut the turn short although the third request had been sent along with it.
    EXPECT_EQ(recorded.size(), 1u); // the request after the error waits for the next pass
    ASSERT_TRUE(PumpUntil([&] { return recorded.size() == 2; }));
    // All three requests are counted, the failed one included.
    EXPECT_EQ(record->sequenceNumber, 3u);
    (void)ready;
}

TEST_F(DispatchTest, TwoBusyClientsAreServedTenRequestsATurn) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    int ia = RecordOf(a)->index, ib = RecordOf(b)->index;
    // Nothing has been recorded by the set-ups, but the order is compared as a whole below, so the
    // list must start empty.
    recorded.clear();
    for (Client *c : {&a, &b}) {
        Bytes stream;
        for (int i = 0; i < 30; i++) {
            Bytes r = c->order.Request(OpRecorded, 1);
            stream.insert(stream.end(), r.begin(), r.end());
        }
        c->Send(stream);
    }
    // Wait, without serving, until both streams are readable, then serve pass after pass.
    int ready[MAXCLIENTS];
    int n = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WaitForSomething reports who is readable but serves no one. Looping until both are in one
    // list makes the first pass start with two busy clients, without which the turns could come
    // out in another order.
    while ((n = WaitForSomething(ready)) < 2 && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(n, 2);
    DispatchReadyClients(ready, n);
    ASSERT_TRUE(PumpUntil([&] { return recorded.size() == 60; }));
    // The ready list is served from its last entry down.
    std::vector<int> expected;
    // Client b took the higher slot and stands last in the ready list, so it goes first. Each has
    // 30 requests, which makes three rounds of ten for b and then ten for a.
    for (int turn = 0; turn < 3; turn++)
        for (int who : {ib, ia}) expected.insert(expected.end(), 10, who);
    EXPECT_EQ(recorded, expected);
}

TEST_F(DispatchTest, AWaitingHaloViewMessageEndsThePassAfterTheCurrentRequest) {
    Client &c = Connect(false);
    Bytes stream;
    for (int i = 0; i < 5; i++) {
        Bytes r = c.order.Request(OpRecorded, 1);
        stream.insert(stream.end(), r.begin(), r.end());
    }
    c.Send(stream);
    recorded.clear();
    int ready[MAXCLIENTS];
    int n = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((n = WaitForSomething(ready)) < 1 && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(n, 1);
    // The question is put after each request: the first answer is FALSE and the second TRUE, so
    // the pass ends with two of the five served.
    messageWaitsAfter = 1; // the first request is served, then a message waits
    DispatchReadyClients(ready, n);
    EXPECT_EQ(recorded.size(), 2u);
    // The flag disarmed itself, so the three requests left over are served in ordinary passes;
    // ending a pass early loses nothing.
    ASSERT_TRUE(PumpUntil([&] { return recorded.size() == 5; }));
}

// Passes that each end early for a message still come round to every client: the next pass
// begins below the client where the last one stopped, not at the top of the list again.
TEST_F(DispatchTest, PassesEndedByMessagesServeEveryClientInTurn) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    Client &c = Connect(false);
    const int ia = RecordOf(a)->index, ib = RecordOf(b)->index, ic = RecordOf(c)->index;
    for (Client *k : {&a, &b, &c}) {
        Bytes stream;
        for (int i = 0; i < 4; i++) {
            Bytes r = k->order.Request(OpRecorded, 1);
            stream.insert(stream.end(), r.begin(), r.end());
        }
        k->Send(stream);
    }
    recorded.clear();
    int ready[MAXCLIENTS];
    for (int pass = 0; pass < 4; pass++) {
        int n = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // All three must be listed again before each pass, including a client whose remaining
        // requests the server may already have read from the socket.
        while ((n = WaitForSomething(ready)) < 3 && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_EQ(n, 3);
        // The very first question is answered TRUE, so each pass serves a single request.
        messageWaitsAfter = 0; // a message waits after the pass's first request
        DispatchReadyClients(ready, n);
    }
    // If every pass began at the end of the list, this would be ic four times and the other two
    // would starve.
    EXPECT_EQ(recorded, (std::vector<int>{ic, ib, ia, ic}));
}

TEST_F(DispatchTest, ARememberedWindowRequestIsCompletedRightAfterItsRequest) {
    Client &c = Connect(false);
    Bytes stream = c.order.Request(OpRedirected, 1);
    Bytes next = c.order.Request(OpRecorded, 1);
    stream.insert(stream.end(), next.begin(), next.end());
    c.Send(stream);
    ASSERT_TRUE(PumpUntil([&] { return recorded.size() == 1; }));
    // The 1 shows that the remembered request was completed before the next request of the same
    // client ran, though both arrived together.
    EXPECT_EQ(rememberedAtCall, std::vector<int>{1});
    EXPECT_EQ(hvRememberWindowEvent, 0);
}

// ---------------------------------------------------------------------------------------------
// Bad clients cost only themselves

TEST_F(DispatchTest, ClientsThatDieStallOrNeverReadLeaveTheOthersServed) {
    Client &good = Connect(false);
    Client &killed = Connect(true);
    Client &stalled = Connect(false);
    Client &deaf = Connect(false);
    int killedIndex = RecordOf(killed)->index;
    int deafIndex = RecordOf(deaf)->index;
    // Replies of a few kilobytes each for the one that never reads.
    for (int i = 0; i < 8; i++) {
        // Eight names of 250 characters, each with a length byte, make 2008 bytes of names, so
        // with its 32-byte header one ListExtensions reply is 2040 bytes.
        std::string name = std::string(250, 'A' + i);
        ASSERT_NE(RegisterExtension(
                      name.c_str(), 0, 0, ProcBadRequest, ProcBadRequest, [](ExtensionRec *) {},
                      MinorOpcodeFromRequest),
                  nullptr);
    }
    // At 262144 bytes, about 129 such replies reach the limit, not counting what the sockets hold.
    // The 4000 asked for come to some 8 million bytes.
    maxClientOutputBytes = 256 * 1024;

    // Announces 400 bytes. Sending 20 gives the server a complete header but not a complete
    // request, so it must wait for the rest: in vain from the client that closes, and without
    // holding up the others from the one that stalls.
    Bytes half = killed.order.Request(OpRecorded, 100);
    killed.Send(Bytes(half.begin(), half.begin() + 20));
    killed.raw->Close();
    stalled.Send(Bytes(half.begin(), half.begin() + 20));
    std::atomic<bool> sent{false};
    // This send can block when the server stops reading from a client whose output piles up, so it
    // must not run on the thread that pumps.
    std::thread sender([&] {
        Bytes list = deaf.order.Request(99, 1);
        Bytes stream;
        for (int i = 0; i < 4000; i++) stream.insert(stream.end(), list.begin(), list.end());
        deaf.Send(stream);
        sent = true;
    });
    for (int round = 1; round <= 5; round++) {
        good.Send(QueryExtension(good.order));
        Bytes reply = Read(good, 32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(good.order.Get16(reply, 2), static_cast<unsigned>(round));
    }
    EXPECT_TRUE(PumpUntil([&] { return clientTable[killedIndex] == nullptr; }));
    // Waits for the sender as well as the freed slot: the server has to keep running until the
    // send returns, or the join below could hang.
    EXPECT_TRUE(PumpUntil([&] { return sent && clientTable[deafIndex] == nullptr; }));
    sender.join();
    good.Send(QueryExtension(good.order));
    EXPECT_EQ(Read(good, 32).size(), 32u);
    // Neither half request was ever served.
    EXPECT_TRUE(recorded.empty());
    // The good client and the stalled one remain. Being slow to finish a request is no reason to
    // be closed.
    EXPECT_EQ(connectedClients, 2);
}

TEST_F(DispatchTest, GarbageAfterSetupCostsOnlyItsSender) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &good = Connect(false);
        Client &noisy = Connect(msb);
        // A fixed pseudo-random stream: any opcode, any length, any data.
        Bytes garbage(64 * 1024);
        // A shift-and-xor generator with fixed seeds, so that a failure can be repeated. The state
        // must not start at zero, since it would then stay zero.
        uint32_t x = msb ? 0x9E3779B9u : 0x2545F491u;
        for (uint8_t &byte : garbage) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<uint8_t>(x >> 24);
        }
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            noisy.Send(garbage);
            sent = true;
        });
        // Pumps so that the server drains the socket and the sender can finish; only then can the
        // join return.
        PumpUntil([&] { return sent.load(); });
        sender.join();
        for (int i = 0; i < 5; i++) Pump();
        // Whatever it asked for (a grab, a close-down mode), its leaving ends it.
        noisy.raw->Close();
        good.Send(QueryExtension(good.order));
        Bytes reply = Read(good, 32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[0], 1);
        EXPECT_FALSE(serverGrabActive);
        good.raw->Close();
        // Looks at the gone flag instead of waiting for empty slots, because the noise may have
        // set a close-down mode that keeps its sender's record after the connection ends.
        ASSERT_TRUE(PumpUntil([&] {
            for (int i = 1; i < MAXCLIENTS; i++)
                if (clientTable[i] && !clientTable[i]->gone) return false;
            return true;
        }));
    }
}

// ---------------------------------------------------------------------------------------------
// The server grab

TEST_F(DispatchTest, AServerGrabHoldsTheOthersUntilUngrabOrExit) {
    for (bool byExit : {false, true}) {
        SCOPED_TRACE(byExit ? "holder exits" : "ungrab");
        Client &holder = Connect(false);
        Client &other = Connect(true);
        holder.Send(holder.order.Request(36, 1));
        // GrabServer has no reply, so the test watches the global. The other client asks only once
        // the grab is certain to be in force.
        ASSERT_TRUE(PumpUntil([&] { return serverGrabActive; }));
        other.Send(QueryExtension(other.order));
        EXPECT_TRUE(StaysQuiet(other));
        // The holder is served meanwhile.
        holder.Send(QueryExtension(holder.order));
        EXPECT_EQ(Read(holder, 32).size(), 32u);
        if (byExit)
            holder.raw->Close();
        else
            holder.Send(holder.order.Request(37, 1));
        Bytes reply = Read(other, 32);
        ASSERT_EQ(reply.size(), 32u);
        // The request made during the grab was held, not dropped: it is answered as number 1 when
        // the grab ends.
        EXPECT_EQ(other.order.Get16(reply, 2), 1u);
        EXPECT_FALSE(serverGrabActive);
        other.raw->Close();
        holder.raw->Close();
        // The next round starts with no client left over from this one.
        ASSERT_TRUE(PumpUntil([&] { return SlotsTaken() == 0; }));
    }
}

TEST_F(DispatchTest, UnderAGrabThePassEndsAtTheFirstOtherClient) {
    Client &holder = Connect(false);
    Client &other = Connect(false);
    int hi = RecordOf(holder)->index, oi = RecordOf(other)->index;
    holder.Send(holder.order.Request(36, 1));
    ASSERT_TRUE(PumpUntil([&] { return serverGrabActive; }));
    holder.Send(holder.order.Request(OpRecorded, 1));
    other.Send(other.order.Request(OpRecorded, 1));
    // Wait, without serving, until the holder's request is readable.
    int ready[MAXCLIENTS];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (WaitForSomething(ready) < 1 && std::chrono::steady_clock::now() < deadline) {
    }
    // Served from the last entry down: the other client comes first and ends the pass.
    int otherFirst[2] = {hi, oi};
    // The hand-made list puts the other client last, where serving starts. Meeting it ends the
    // pass, so even the holder's waiting request isn't reached.
    DispatchReadyClients(otherFirst, 2);
    EXPECT_TRUE(recorded.empty());
    int holderFirst[2] = {oi, hi};
    // With the holder last it is served first; the pass then stops at the other client, whose
    // request stays unserved.
    DispatchReadyClients(holderFirst, 2);
    EXPECT_EQ(recorded, std::vector<int>{hi});
}

// ---------------------------------------------------------------------------------------------
// Close-down modes, KillClient and reset

class CloseDownTest : public DispatchTest {
protected:
    // A client that has set its close-down mode and holds one resource.
    Client &Retaining(int mode, XID *resource) {
        // The temporary client is MSB first and the permanent one LSB first, so close-down is
        // exercised in both orders.
        Client &c = Connect(mode == CloseRetainTemporary);
        c.Send(c.order.Request(112, 1, static_cast<uint8_t>(mode)));
        ClientPtr record = RecordOf(c);
        // The mode change has no reply; the record is polled so that a later close can't overtake
        // it.
        EXPECT_TRUE(PumpUntil([&] { return record->closeMode == mode; }));
        *resource = record->idBase | 1;
        EXPECT_TRUE(AddResource(*resource, testType, &deleted));
        return c;
    }
    // Closes the client's connection and waits until the server has noticed.
    void Leave(Client &c) {
        // Fetched before the close, while the slot is sure to hold this client. The wait compares
        // the pointer first and reads the gone flag only if the record is still in the table, so a
        // destroyed record isn't touched.
        ClientPtr record = RecordOf(c);
        c.raw->Close();
        EXPECT_TRUE(PumpUntil([&] {
            int index = static_cast<int>(c.idBase() >> CLIENTOFFSET);
            return clientTable[index] != record || record->gone;
        }));
    }
};

TEST_F(CloseDownTest, ARetainedClientKeepsItsResourcesUntilKilledByOneOfThem) {
    XID resource = 0;
    Client &kept = Retaining(CloseRetainPermanent, &resource);
    ClientPtr record = RecordOf(kept);
    int index = record->index;
    Leave(kept);
    // Retention keeps the record and its slot while the connection is given up: the slot stays
    // filled, yet connectedClients falls to 0.
    EXPECT_EQ(clientTable[index], record);
    EXPECT_TRUE(record->gone);
    EXPECT_EQ(connectedClients, 0);
    EXPECT_TRUE(deleted.empty());
    // Its slot is not handed out again while it is retained.
    Client &killer = Connect(false);
    EXPECT_NE(RecordOf(killer)->index, index);
    // Any resource of the retained client names it as the target; the request carries no client
    // number.
    killer.Send(killer.order.KillClient(resource));
    ASSERT_TRUE(PumpUntil([&] { return clientTable[index] == nullptr; }));
    EXPECT_EQ(deleted, std::vector<XID>{resource});
    EXPECT_EQ(connectedClients, 1);
}

TEST_F(CloseDownTest, KillClientZeroDestroysOnlyRetainedTemporaryClients) {
    XID permanent = 0, temporary = 0;
    Client &p = Retaining(CloseRetainPermanent, &permanent);
    Client &t = Retaining(CloseRetainTemporary, &temporary);
    int pi = RecordOf(p)->index, ti = RecordOf(t)->index;
    Leave(p);
    Leave(t);
    Client &killer = Connect(false);
    killer.Send(killer.order.KillClient(0));
    ASSERT_TRUE(PumpUntil([&] { return clientTable[ti] == nullptr; }));
    // The permanent client was retained first and has the lower slot, so the zero id must pick its
    // victims by mode, not by position.
    EXPECT_NE(clientTable[pi], nullptr);
    EXPECT_EQ(deleted, std::vector<XID>{temporary});
    // KillClient 0 from a client that is itself connected leaves it alone.
    killer.Send(QueryExtension(killer.order));
    EXPECT_EQ(Read(killer, 32).size(), 32u);
}

TEST_F(CloseDownTest, AClientThatKillsItselfIsClosedWithItsRequestsUnserved) {
    Client &c = Connect(false);
    XID own = RecordOf(c)->idBase | 7;
    ASSERT_TRUE(AddResource(own, testType, &deleted));
    Bytes stream = c.order.KillClient(own);
    Bytes more = c.order.Request(OpRecorded, 1);
    stream.insert(stream.end(), more.begin(), more.end());
    // Sent as one stream, so the recorded request may already be in the server's buffer when its
    // client is killed. It must still not be served.
    c.Send(stream);
    EXPECT_TRUE(ClosedByServer(c));
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(deleted, std::vector<XID>{own});
    EXPECT_EQ(SlotsTaken(), 0);
}

TEST_F(CloseDownTest, AClientDestroyedAsleepIsResumedOnceThenFreed) {
    Client &sleeper = Connect(false);
    Client &killer = Connect(false);
    ClientPtr record = RecordOf(sleeper);
    int index = record->index;
    XID resource = record->idBase | 5;
    ASSERT_TRUE(AddResource(resource, testType, &deleted));
    sleeper.Send(sleeper.order.Request(OpSleeps, 1));
    ASSERT_TRUE(PumpUntil([&] { return IsClientSleeping(record); }));
    killer.Send(killer.order.KillClient(resource));
    // Both conditions are needed: the slot must be cleared and the pending resume must have run.
    ASSERT_TRUE(PumpUntil([&] { return clientTable[index] == nullptr && !resumedGone.empty(); }));
    // TRUE means the resume ran with the client already marked gone, so the record has to live
    // until then and may be freed only afterwards.
    EXPECT_EQ(resumedGone, std::vector<Bool>{TRUE});
    // Further passes would show a second resume, which would work on a freed record.
    for (int i = 0; i < 3; i++) Pump();
    EXPECT_EQ(resumedGone.size(), 1u);
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(CloseDownTest, KillClientRefusesIdsOfTheServerAndServerMadeIds) {
    Client &c = Connect(false);
    // Index 0 is the server, so this id belongs to no client that could be killed.
    XID serverOwned = FakeClientID(0);
    ASSERT_TRUE(AddResource(serverOwned, testType, &deleted));
    // This id lies in the client's own range but was made by the server. It must be refused, or
    // the client would here be closing itself.
    XID serverMade = FakeClientID(RecordOf(c)->index);
    ASSERT_TRUE(AddResource(serverMade, testType, &deleted));
    // The last id, 0x1FC00001, names index 127, past the last client slot; it has to be turned
    // down before it is used to look in the table.
    for (XID id : {serverOwned, serverMade, XID{0x7F << 22 | 1}}) {
        c.Send(c.order.KillClient(id));
        Bytes got = Read(c, 32);
        ASSERT_EQ(got.size(), 32u);
        EXPECT_EQ(got[1], BadValue);
        EXPECT_EQ(c.order.Get32(got, 4), id);
    }
    EXPECT_NE(RecordOf(c), nullptr);
}

TEST_F(CloseDownTest, AResetDestroysEveryClientRetainedOnesIncluded) {
    XID permanent = 0;
    Client &p = Retaining(CloseRetainPermanent, &permanent);
    Client &live = Connect(true);
    XID liveResource = RecordOf(live)->idBase | 3;
    ASSERT_TRUE(AddResource(liveResource, testType, &deleted));
    Leave(p);
    // Called directly, with no pass in between, so everything checked next must be finished when
    // it returns.
    ShutDownAllClients();
    EXPECT_EQ(SlotsTaken(), 0);
    // The one slot still in use is the server's own.
    EXPECT_EQ(clientSlotsInUse, 1);
    EXPECT_EQ(connectedClients, 0);
    // One resource of the retained client and one of the live one; a reset makes no difference
    // between them.
    EXPECT_EQ(deleted.size(), 2u);
    EXPECT_TRUE(live.raw->WaitClosed(5000));
    // The next generation hands out the first slot again, with a fresh resource row.
    lowestFreeSlot = 1;
    Client &next = Connect(false);
    EXPECT_EQ(next.idBase(), 1ul << 22);
    XID reused = RecordOf(next)->idBase | 1;
    // The retained client had slot 1 and its resource had this same number, 0x00400001. Finding it
    // here would mean the old resource row had survived into the new client.
    EXPECT_EQ(LookupResourceByClass(reused, RC_ANY), nullptr);
}

TEST_F(CloseDownTest, ClosingTheGrabbingClientEndsTheGrab) {
    Client &holder = Connect(false);
    holder.Send(holder.order.Request(36, 1));
    ASSERT_TRUE(PumpUntil([&] { return serverGrabActive; }));
    ClientPtr record = RecordOf(holder);
    // No pass runs between this call and the checks, so the grab has to be released within the
    // close-down itself. Otherwise the remaining clients would wait for a holder that no longer
    // exists.
    CloseDownClient(record);
    EXPECT_FALSE(serverGrabActive);
    EXPECT_EQ(serverGrabClient, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Caches, time and names

TEST_F(DispatchTest, FreeingACachedResourceDropsWhatWasValidatedWithIt) {
    Client &a = Connect(false);
    Client &b = Connect(false);
    ClientPtr ca = RecordOf(a), cb = RecordOf(b);
    XID pixmap = ca->idBase | 1, gc = ca->idBase | 2;
    DrawableRec drawable{};
    drawable.type = DRAWABLE_PIXMAP;
    drawable.screen = &screen.screen;
    ASSERT_TRUE(AddResource(pixmap, RT_PIXMAP, &drawable));
    // Not a GC: a cached type of its own that frees nothing.
    const RESTYPE notAGC = RegisterResourceType(NoOpProc) | RC_CACHED;
    ASSERT_TRUE(AddResource(gc, notAGC, &drawable));
    // Sets by hand what a drawing request would leave behind after validating its drawable and GC.
    auto cache = [&](ClientPtr c) {
        c->cachedDrawable = &drawable;
        c->cachedDrawableId = pixmap;
        // The pointer is compared with null but not followed, so a drawable can stand in for a GC.
        c->cachedGC = reinterpret_cast<GCRec *>(&drawable);
        c->cachedGCId = gc;
    };
    cache(ca);
    cache(cb);
    // Client b has cached a resource that client a owns, so the caches of all clients must be
    // searched, not just the owner's. The GC goes too, since it was validated against this
    // drawable; the drawable falls back to the root.
    FreeResourceById(pixmap, 0);
    for (ClientPtr c : {ca, cb}) {
        EXPECT_EQ(c->cachedDrawableId, RootId);
        EXPECT_EQ(c->cachedDrawable, &screen.root.drawable);
        EXPECT_EQ(c->cachedGC, nullptr);
        EXPECT_EQ(c->cachedGCId, 0u);
    }
    ASSERT_TRUE(AddResource(pixmap, RT_PIXMAP, &drawable));
    cache(ca);
    // The reverse case is narrower: losing the GC leaves the cached drawable as it was.
    FreeResourceById(gc, 0);
    EXPECT_EQ(ca->cachedDrawableId, pixmap);
    EXPECT_EQ(ca->cachedGCId, 0u);
    // The root itself going leaves no cache pointing at it.
    ASSERT_TRUE(AddResource(RootId, RT_WINDOW, &screen.root));
    ca->cachedDrawable = &screen.root.drawable;
    ca->cachedDrawableId = RootId;
    // The root here is a bare record: its entry goes without the window delete procedure.
    FreeResourceById(RootId, RT_WINDOW);
    // The usual fallback is the root, which is the very thing being freed, so null and id 0 are
    // what remains.
    EXPECT_EQ(ca->cachedDrawable, nullptr);
    EXPECT_EQ(ca->cachedDrawableId, 0u);
    // The pixmap record lives on this stack: its entry goes before the test ends.
    FreeResourceById(pixmap, 0);
}

TEST(ServerTime, MovesForwardAndCountsAWrapAsAMonth) {
    int head = 0, tail = 0;
    // Equal values mean no device input is waiting; the test makes them differ to fake some.
    SetInputPendingCheck(&head, &tail);
    // Sixteen milliseconds short of the 32-bit limit. The real clock reads lower, and a step
    // backwards is taken as a wrap, so months goes from 3 to 4.
    serverTime = {3, 0xFFFFFFF0u};
    RefreshCurrentTime(); // the clock is far below: it wrapped
    EXPECT_EQ(serverTime.months, 4u);
    EXPECT_LT(serverTime.milliseconds, 0xFFFFFFF0u);
    TimeStampRec before = serverTime;
    RefreshCurrentTime();
    EXPECT_GE(CompareTimes(serverTime, before), 0);
    // While device input is pending the idle refresh leaves the time to the input.
    tail = 1;
    serverTime = {1, 0};
    // Had it taken the clock now, the time could pass the stamp of the input still in the queue,
    // and the server's time would run ahead of its events.
    RefreshCurrentTimeIfIdle();
    EXPECT_EQ(serverTime.months, 1u);
    EXPECT_EQ(serverTime.milliseconds, 0u);
    tail = 0;
    RefreshCurrentTimeIfIdle();
    // The clock is above 0 this time, so it moved forward and no month is added.
    EXPECT_EQ(serverTime.months, 1u);
    EXPECT_GT(serverTime.milliseconds, 0u);
    // The server time is global; it goes back to zero for the tests that follow.
    serverTime = {0, 0};
}

TEST(RequestNames, EveryOpcodeHasOne) {
    // The initial flag chooses between two meanings of the same number: 1 is InitialConnection
    // during set-up and CreateWindow afterwards. Numbers from 128 up have no name here until an
    // extension is registered.
    struct Case {
        int major;
        Bool initial;
        const char *name;
    } cases[] = {{0, TRUE, "BadRequest"},
                 {1, TRUE, "InitialConnection"},
                 {2, TRUE, "EstablishConnection"},
                 {200, TRUE, "BadRequest"},
                 {1, FALSE, "CreateWindow"},
                 {61, FALSE, "ClearToBackground"},
                 {75, FALSE, "PolyText"},
                 {77, FALSE, "ImageText"},
                 {119, FALSE, "GetModifierMapping"},
                 {123, FALSE, "0!!!"},
                 {127, FALSE, "NoOperation"},
                 {128, FALSE, "Unknown"},
                 {255, FALSE, "Unknown"}};
    for (const Case &c : cases) EXPECT_STREQ(RequestName(c.major, c.initial), c.name) << c.major;
}

TEST_F(DispatchTest, TheRequestTraceNamesExtensionOpcodes) {
    ExtensionRec *ext = RegisterExtension(
        "TEST-EXT", 0, 0, ProcNoOperation, ProcNoOperation, [](ExtensionRec *) {},
        MinorOpcodeFromRequest);
    ASSERT_NE(ext, nullptr);
    EXPECT_STREQ(RequestName(ext->majorOpcode, FALSE), "TEST-EXT");
    Client &c = Connect(false);
    traceEnabled = 1;
    c.Send(c.order.Request(static_cast<uint8_t>(ext->majorOpcode), 1));
    c.Send(c.order.Request(250, 1));
    // The extension's request succeeds without a reply, so the first bytes to arrive are the error
    // for request 2. Opcode 250 has no extension, which takes the trace through a name lookup that
    // finds none.
    Bytes got = Read(c, 32);
    // Turned off before the assertions, so a failure doesn't leave tracing on.
    traceEnabled = 0;
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[1], BadRequest);
    EXPECT_EQ(c.order.Get16(got, 2), 2u);
}

// ---------------------------------------------------------------------------------------------
// Real font clients: xlsfonts lists through ListFonts and ListFontsWithInfo, xset sets the path.

// GCs for the Xlib clients' default GCs: a device that keeps no state.
void NoGCValidate(GCPtr, Mask, DrawablePtr) {}
void NoGCChange(GCPtr, Mask) {}
void NoGCCopy(GCPtr, Mask, GCPtr) {}
void NoGCDestroy(GCPtr) {}
int NoGCChangeClip(GCPtr, int, pointer, int) {
    return 0;
}
void NoGCDestroyClip(GCPtr) {}
void NoGCCopyClip(GCPtr, GCPtr) {}
// Filled by position, so the order must follow the fields of GCFuncTable.
GCFuncTable noGCFuncs = {NoGCValidate, NoGCChange,      NoGCCopy,    NoGCDestroy,
                         NoGCChangeClip, NoGCDestroyClip, NoGCCopyClip};
// The two operations a glyph cursor is drawn with, counted.
int glyphTexts = 0;
void NoFillRect(DrawablePtr, GCPtr, int, RectangleRec *) {}
int CountText16(DrawablePtr, GCPtr, int, int, int, unsigned short *) {
    glyphTexts++;
    return 0;
}
// Only these two operations are set and the rest stay null. A test that makes the server draw in
// another way has to add its operation here, or the call goes through a null pointer.
GCOpsTable glyphOps = [] {
    GCOpsTable ops{};
    ops.PolyFillRect = NoFillRect;
    ops.PolyText16 = CountText16;
    return ops;
}();
// All GCs share the same two tables, which works because the functions keep nothing per GC.
Bool CreateStatelessGC(GCPtr gc) {
    gc->funcs = &noGCFuncs;
    gc->ops = &glyphOps;
    return TRUE;
}
// Bitmaps for glyph cursors, and pointers for cursors, that hold nothing.
int realizedCursors = 0;
// Makes just the header, with no storage for bits. The caller owns the one reference and gives it
// back through DropBitmap, which frees the record at zero; null means the allocation failed.
PixmapPtr NewBitmap(ScreenPtr screen, int width, int height, int depth) {
    auto *pixmap = static_cast<PixmapPtr>(xalloc(sizeof(PixmapRec)));
    if (!pixmap) return nullptr;
    *pixmap = {};
    pixmap->drawable.type = DRAWABLE_PIXMAP;
    pixmap->drawable.depth = static_cast<uint8_t>(depth);
    pixmap->drawable.width = static_cast<uint16_t>(width);
    pixmap->drawable.height = static_cast<uint16_t>(height);
    pixmap->drawable.screen = screen;
    pixmap->refcnt = 1;
    return pixmap;
}
Bool DropBitmap(PixmapPtr pixmap) {
    if (--pixmap->refcnt == 0) xrelease(pixmap);
    return TRUE;
}
// Leaves the caller's buffer as it was: the glyph tests count drawing calls and don't look at
// bits.
void NoImage(DrawablePtr, int, int, int, int, int, CARD32, char *) {}
// Paired with UnrealizePointer: the counter returns to zero when every realized cursor has been
// released.
Bool RealizePointer(ScreenPtr, CursorPtr) {
    realizedCursors++;
    return TRUE;
}
Bool UnrealizePointer(ScreenPtr, CursorPtr) {
    realizedCursors--;
    return TRUE;
}
// xsetroot asks the default colormap for black and white: pixel 0 is black, any other white.
int BlackAndWhite(ClientPtr client) {
    const CARD8 *request = client->requestData;
    // The length includes two units of header, and each pixel takes one more. A request of 4 units
    // asks for 2 colours and gets 32 + 16 = 48 bytes, with 4 in the reply's length field.
    int n = GetCard16(request, 2) - 2;
    std::vector<uint8_t> reply(32 + 8 * static_cast<size_t>(n), 0);
    reply[0] = 1;
    PutCard16(reply.data(), 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply.data(), 4, static_cast<CARD32>(2 * n));
    PutCard16(reply.data(), 8, static_cast<CARD16>(n));
    for (int i = 0; i < n; i++) {
        CARD16 v = GetCard32(request, 8 + 4 * static_cast<size_t>(i)) ? 0xffff : 0;
        // Red, green and blue fill the first 6 bytes of each 8-byte entry; the last two are
        // padding and stay zero.
        for (int k = 0; k < 3; k++) PutCard16(reply.data(), 32 + 8 * static_cast<size_t>(i) + 2 * k, v);
    }
    QueueClientOutput(client, static_cast<int>(reply.size()), reply.data());
    return client->noClientException;
}
// The window request xsetroot ends with (ChangeWindowAttributes) is taken as done.
int AttributesTaken(ClientPtr client) {
    return client->noClientException;
}

// Xlib reads the root's resource database at start (the property does not exist) and syncs
// with GetInputFocus (the focus is None) at its end.
int NoSuchProperty(ClientPtr client) {
    // One reply serves two requests, since all zeros after the header mean "no such property" to
    // GetProperty and "focus is None" to GetInputFocus.
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    QueueClientOutput(client, sizeof reply, reply);
    return Success;
}

class FontClientsTest : public DispatchTest {
protected:
    void SetUp() override {
        // Comes first because it fills the request tables and installs the screen; the lines below
        // replace parts of both.
        DispatchTest::SetUp();
        ScreenPtr screen = screenInfo.screens[0];
        screen->CreateGCProc = CreateStatelessGC;
        screen->CreatePixmapProc = NewBitmap;
        // Replaces the base fixture's do-nothing hook: bitmaps from NewBitmap are allocated and
        // would leak without it.
        screen->DestroyPixmapProc = DropBitmap;
        screen->GetImageProc = NoImage;
        screen->RealizeCursorProc = RealizePointer;
        screen->UnrealizeCursorProc = UnrealizePointer;
        // Needs the GC and pixmap hooks above to be in place.
        ASSERT_TRUE(CreateScratchGCs(0));
        glyphTexts = realizedCursors = 0;
        RequestVector[20] = NoSuchProperty;
        RequestVector[43] = NoSuchProperty;
        RequestVector[2] = AttributesTaken;
        RequestVector[91] = BlackAndWhite;
        InitAtomTable();
        StartFontLayer();
        // Relies on the X11 bitmap fonts being installed on the machine. If the directory is
        // missing, the fixture fails here and the test body doesn't run.
        ASSERT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
    }
    void TearDown() override {
        // The server has to notice the departures while the fonts, atoms and screen hooks still
        // exist, because freeing a client's fonts and cursors uses them. Hence the clients go
        // first, then a pump, and the layers below them last.
        clients.clear();
        PumpUntil([&] { return SlotsTaken() == 0; });
        DispatchTest::TearDown();
        FreeScratchGCs(0);
        StopFontLayer();
        FreeAtomTable();
    }
    std::string Run(std::vector<std::string> args, int *status) {
        return loopback::RunProgram(std::move(args), status);
    }
    std::string Display() const { return "127.0.0.1:" + display; }
};

TEST_F(FontClientsTest, XlsfontsListsByAliasAndPattern) {
    int status = 0;
    std::string out = Run({"xlsfonts", "-display", Display(), "-fn", "fixed"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "fixed\n");
    // The question mark stands for one character, so sizes 10 to 19 match. Size 13 must be listed
    // and size 20 must not.
    out = Run({"xlsfonts", "-display", Display(), "-fn", "-misc-fixed-medium-r-normal--1?-*"},
              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("--20-"), std::string::npos);
    // The long listing reads each font's information; the alias lists as its font.
    out = Run({"xlsfonts", "-display", Display(), "-l", "-fn", "6x13"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("DIR  MIN  MAX EXIST DFLT PROP ASC DESC NAME"), std::string::npos) << out;
    // The alias 6x13 is shown under its font's full name. Its ascent of 11 and descent of 2 add up
    // to the 13 in that name.
    EXPECT_NE(out.find("11    2 -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"),
              std::string::npos)
        << out;
}

TEST_F(FontClientsTest, FontRequestsInBothByteOrders) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        Client &c = Connect(msb);
        const Order &o = c.order;
        unsigned long id = c.idBase() | 1;
        // Five units: 12 bytes up to the name, then its 5 characters padded to 8.
        Bytes open = o.Request(45, 5);
        o.Put32(open, 4, id);
        o.Put16(open, 8, 5);
        std::memcpy(&open[12], "fixed", 5);
        Bytes query = o.Request(47, 2);
        o.Put32(query, 4, id);
        c.Send(open);
        c.Send(query);
        // A successful OpenFont is silent, so the first bytes belong to QueryFont. Had the open
        // failed, an error would stand here and byte 0 would be 0.
        Bytes head = Read(c, 32);
        ASSERT_EQ(head.size(), 32u);
        ASSERT_EQ(head[0], 1);
        EXPECT_EQ(o.Get16(head, 2), 2u); // the second request's reply
        // The head gives the length of the rest in 4-byte units.
        Bytes rest = Read(c, 4 * o.Get32(head, 4));
        Bytes reply = head;
        reply.insert(reply.end(), rest.begin(), rest.end());
        ASSERT_GE(reply.size(), 60u);
        EXPECT_EQ(o.Get16(reply, 24 + 4), 6u);  // max-bounds width
        EXPECT_EQ(o.Get16(reply, 52), 11u);     // font ascent
        EXPECT_EQ(o.Get16(reply, 54), 2u);      // font descent
        unsigned nprops = o.Get16(reply, 46);
        unsigned long infos = o.Get32(reply, 56);
        EXPECT_GT(nprops, 0u);
        // Ties the two counts to the real length: 60 fixed bytes, 8 for each property and 12 for
        // each character's metrics. A count left in the wrong byte order would fail here.
        EXPECT_EQ(reply.size(), 60 + 8 * nprops + 12 * infos);

        // The name has exactly 8 characters, so the request is again five units, this time without
        // padding.
        Bytes missing = o.Request(45, 5);
        o.Put32(missing, 4, id + 1);
        o.Put16(missing, 8, 8);
        std::memcpy(&missing[12], "no-such!", 8);
        c.Send(missing);
        Bytes error = Read(c, 32);
        ASSERT_EQ(error.size(), 32u);
        EXPECT_EQ(error[0], 0);
        EXPECT_EQ(error[1], BadName);
        EXPECT_EQ(o.Get32(error, 4), id + 1);
        EXPECT_EQ(error[10], 45);
    }
}

TEST_F(FontClientsTest, XsetrootMakesACursorFromTheCursorFont) {
    int status = 0;
    std::string out = Run({"xsetroot", "-display", Display(), "-cursor_name", "left_ptr"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(glyphTexts, 2); // source and mask glyphs
    // Zero alone could also mean that no cursor was ever realized; the two glyph drawings above
    // show that one was made.
    EXPECT_EQ(realizedCursors, 0); // freed again when the client left
}

TEST_F(FontClientsTest, XsetSetsTheFontPath) {
    int status = 0;
    std::string out =
        Run({"xset", "-display", Display(), "fp=", "/usr/share/fonts/X11/75dpi"}, &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_EQ(fontPath.count, 1);
    EXPECT_STREQ(fontPath.elements[0]->pathName, "/usr/share/fonts/X11/75dpi");
    out = Run({"xset", "-display", Display(), "fp=", "/no/such/font/directory"}, &status);
    // xset names the element by the error's bad value.
    EXPECT_NE(out.find("bad font path element (#0)"), std::string::npos) << out;
    // A path with a bad element is refused as a whole and the earlier path stays in force.
    EXPECT_STREQ(fontPath.elements[0]->pathName, "/usr/share/fonts/X11/75dpi");
}

} // namespace
