// Exposures on the desktop: what a native window uncovers reaches the X client as Expose
// events, and copies report what they could not read as GraphicsExpose or NoExpose.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client.h"
#include "events.h"
#include "halo/wirelib.h"
#include "hv_fixture.h"
#include "os/raw_client.h"
#include "osdep.h"
#include "osint.h"
#include "xio.h"

namespace {

constexpr Mask CWBackPixel = 0x2, CWOverrideRedirect = 0x200;
constexpr Mask ExposureMaskBit = 0x8000;

// The root window, and one X client whose output a raw socket reads back.
struct Desk {
    ScreenPtr screen;
    WindowPtr root;
    ClientPtr client;
    RawClient *peer;
    static Desk &Get() {
        static Desk *d = [] {
            auto *desk = new Desk;
            desk->screen = hvtest::Backend::Get().screen;
            if (!clientTable[0]) {
                static ClientRec server{};
                server.index = 0;
                clientTable[0] = &server;
            }
            WindowTable = static_cast<WindowPtr *>(xalloc(MAXSCREENS * sizeof(WindowPtr)));
            memset(WindowTable, 0, MAXSCREENS * sizeof(WindowPtr));
            CreateScratchGCs(0);
            WinRegisterClass(hvAnchorBlock, "hvClientWindow", ClientWindowProc, 0, 36);
            EXPECT_TRUE(CreateRootWindow(desk->screen));
            desk->root = WindowTable[0];
            desk->screen->CreateWindowProc(desk->root);
            MapWindow(desk->root, clientTable[0]);
            desk->Connect();
            return desk;
        }();
        return *d;
    }
    void Connect() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        int len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        peer = new RawClient(ntohs(a.sin_port));
        int handle = accept(listener, nullptr, nullptr);
        EXPECT_GE(handle, 0);
        soclose(listener);
        auto *oc = new OsConnectionRec{};
        oc->socketSlot = AllocSocketSlot(handle);
        client = new ClientRec;
        std::memset(static_cast<void *>(client), 0, sizeof *client);
        client->index = 1;
        client->idBase = XID(1) << CLIENTOFFSET;
        client->closeMode = CloseDestroyAll;
        client->connection = oc;
        clientTable[1] = client;
        if (clientSlotsInUse < 2) clientSlotsInUse = 2;
        EXPECT_TRUE(InitClientResourceTable(client));
    }
    // The events written to the client since the last call: the first, then as many as its
    // count field promises.
    std::vector<EventRec> Events() {
        SendClientOutput(client, client->connection, nullptr, 0);
        std::vector<EventRec> got;
        for (;;) {
            std::vector<uint8_t> bytes = peer->Receive(32);
            if (bytes.size() != 32) break;
            EventRec e;
            std::memcpy(e.bytes, bytes.data(), 32);
            got.push_back(e);
            const int type = e.bytes[0] & 0x7F;
            const size_t countAt = type == 12 ? 16 : type == 13 ? 18 : 0;
            if (!countAt || GetCard16(e.bytes, countAt) == 0) break;
        }
        return got;
    }
};

WindowPtr Make(WindowPtr parent, int x, int y, int w, int h, Mask mask, std::vector<XID> values) {
    Desk &d = Desk::Get();
    int error = 0;
    static XID next = 0x100;
    const XID id = d.client->idBase | next++;
    WindowPtr win = CreateWindow(id, parent, x, y, unsigned(w), unsigned(h), 0, InputOutputClass,
                                 mask, values.data(), d.root->drawable.depth, d.client,
                                 WindowVisual(d.root), &error);
    EXPECT_NE(win, nullptr) << error;
    if (win) {
        EXPECT_TRUE(AddResource(id, RT_WINDOW, win));
    }
    return win;
}

void Pump() {
    QMSG q;
    while (WinPeekMsg(hvAnchorBlock, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hvAnchorBlock, &q);
}

struct Box {
    int x, y, w, h;
    bool operator==(const Box &) const = default;
};

std::vector<Box> ExposeBoxes(const std::vector<EventRec> &events, XID window) {
    std::vector<Box> boxes;
    for (const EventRec &e : events) {
        EXPECT_EQ(e.bytes[0], 12);
        EXPECT_EQ(GetCard32(e.bytes, 4), window);
        boxes.push_back(Box{GetCard16(e.bytes, 8), GetCard16(e.bytes, 10),
                            GetCard16(e.bytes, 12), GetCard16(e.bytes, 14)});
    }
    return boxes;
}

TEST(Exposures, ANativeWindowUncoveringAnXWindowGivesExposeForThePartItCovered) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 200, 100, 60, 40, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    // A native window over the window's top-left corner, 30 x 20 pels of it.
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, 190,
                                  d.screen->height - 120, 40, 30, 0, HWND_TOP, 7, nullptr,
                                  nullptr);
    HPS hps = WinGetPS(native);
    RECTL all{0, 0, 40, 30};
    WinFillRect(hps, &all, 12);
    WinReleasePS(hps);
    ASSERT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 12);
    WinDestroyWindow(native);
    Pump();
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 0, 30, 20}}));
    EXPECT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 6) << "the background was repainted";
    // Nothing more is left to paint: a second round gives nothing.
    Pump();
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
    EXPECT_TRUE(d.peer->Receive(32, 200).empty());
    FreeResourceById(w->drawable.id, 0);
}

TEST(Exposures, ManyBoxesAreReportedAsTheirExtentsAndNoneWhileExposuresAreOff) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 100, 100, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    std::vector<Box16Rec> boxes;
    for (int i = 0; i < 30; ++i)
        boxes.push_back(Box16Rec{int16_t(10 + 3 * i), int16_t(20 + i), int16_t(11 + 3 * i),
                                 int16_t(21 + i)});
    RegionPtr many = d.screen->RegionCreateProc(nullptr, 1);
    for (Box16Rec &b : boxes) {
        RegionPtr one = d.screen->RegionCreateProc(&b, 1);
        d.screen->RegionUnionProc(many, many, one);
        d.screen->RegionDestroyProc(one);
    }
    ASSERT_EQ(REGION_NUM_RECTS(many), 30);
    hvWindowExposures(w, many, nullptr);
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 10, 88, 30}}));
    EXPECT_EQ(REGION_NUM_RECTS(many), 0) << "the region is used up";

    Box16Rec b{20, 20, 30, 30};
    d.screen->RegionResetProc(many, &b);
    hvAllowExposures = 0;
    hvWindowExposures(w, many, nullptr);
    hvAllowExposures = 1;
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
    EXPECT_TRUE(d.peer->Receive(32, 200).empty());
    d.screen->RegionDestroyProc(many);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Exposures, GraphicsExposeForEachBoxOrOneNoExpose) {
    Desk &d = Desk::Get();
    Box16Rec two[2] = {{0, 0, 5, 5}, {10, 10, 20, 15}};
    RegionPtr r = d.screen->RegionCreateProc(&two[0], 1);
    RegionPtr s = d.screen->RegionCreateProc(&two[1], 1);
    d.screen->RegionUnionProc(r, r, s);
    hvSendGraphicsExpose(d.client, r, 0x1234, 62, 0);
    std::vector<EventRec> got = d.Events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes[0], 13);
    EXPECT_EQ(GetCard32(got[0].bytes, 4), 0x1234u);
    EXPECT_EQ(GetCard16(got[0].bytes, 18), 1);
    EXPECT_EQ(got[0].bytes[20], 62);
    EXPECT_EQ(GetCard16(got[1].bytes, 8), 10);
    EXPECT_EQ(GetCard16(got[1].bytes, 12), 10);
    EXPECT_EQ(GetCard16(got[1].bytes, 14), 5);
    EXPECT_EQ(GetCard16(got[1].bytes, 18), 0);
    hvSendGraphicsExpose(d.client, nullptr, 0x1234, 63, 0);
    got = d.Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[0], 14);
    EXPECT_EQ(got[0].bytes[10], 63);
    d.screen->RegionDestroyProc(r);
    d.screen->RegionDestroyProc(s);
}

} // namespace
