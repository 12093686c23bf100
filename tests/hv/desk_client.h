// One X client on the emulated desktop, its output read back through a raw socket: the root
// window, windows the client owns, and the events it was sent.
#pragma once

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

namespace desk {

constexpr Mask CWBackPixel = 0x2, CWOverrideRedirect = 0x200;
constexpr Mask ExposureMaskBit = 0x8000;

// A native window painted in one colour, at an X rectangle of the screen.
inline HWND PaintedNative(int x, int y, int width, int height) {
    const int H = hvtest::Backend::Get().screen->height;
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, x,
                                  H - y - height, width, height, 0, HWND_TOP, 7, nullptr,
                                  nullptr);
    HPS hps = WinGetPS(native);
    RECTL all{0, 0, width, height};
    WinFillRect(hps, &all, 12);
    WinReleasePS(hps);
    return native;
}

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
    int H() const { return screen->height; }
    int W() const { return screen->width; }
    void Connect() {
        Peer first = NewClient();
        client = first.client;
        peer = first.peer;
    }
    // Another X client on its own connection, in the lowest free slot.
    struct Peer {
        ClientPtr client;
        RawClient *peer;
    };
    static Peer NewClient() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        int len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        Peer p{nullptr, new RawClient(ntohs(a.sin_port))};
        int handle = accept(listener, nullptr, nullptr);
        EXPECT_GE(handle, 0);
        soclose(listener);
        auto *oc = static_cast<OsConnectionRec *>(xalloc(sizeof(OsConnectionRec)));
        std::memset(oc, 0, sizeof *oc);
        oc->socketSlot = AllocSocketSlot(handle);
        int index = 1;
        while (clientTable[index]) ++index;
        // Closing a client frees its record as the protocol core allocates it.
        p.client = static_cast<ClientPtr>(xalloc(sizeof(ClientRec)));
        std::memset(static_cast<void *>(p.client), 0, sizeof *p.client);
        p.client->index = index;
        p.client->idBase = XID(index) << CLIENTOFFSET;
        p.client->closeMode = CloseDestroyAll;
        p.client->connection = oc;
        clientTable[index] = p.client;
        if (clientSlotsInUse <= index) clientSlotsInUse = index + 1;
        EXPECT_TRUE(InitClientResourceTable(p.client));
        return p;
    }
    // Drops whatever earlier tests left in the client's output.
    void Drain() {
        SendClientOutput(client, client->connection, nullptr, 0);
        peer->Receive(1 << 16, 100);
    }
    // The next n events written to the client (fewer when they do not come).
    std::vector<EventRec> Read(size_t n) {
        SendClientOutput(client, client->connection, nullptr, 0);
        std::vector<uint8_t> bytes = peer->Receive(32 * n);
        std::vector<EventRec> got(bytes.size() / 32);
        for (size_t i = 0; i < got.size(); ++i) std::memcpy(got[i].bytes, &bytes[32 * i], 32);
        return got;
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

// A window of `owner` (the desk's client when null).
inline WindowPtr Make(WindowPtr parent, int x, int y, int w, int h, Mask mask,
                      std::vector<XID> values, ClientPtr owner = nullptr) {
    Desk &d = Desk::Get();
    if (!owner) owner = d.client;
    int error = 0;
    static XID next = 0x100;
    const XID id = owner->idBase | next++;
    WindowPtr win = CreateWindow(id, parent, x, y, unsigned(w), unsigned(h), 0, InputOutputClass,
                                 mask, values.data(), d.root->drawable.depth, owner,
                                 WindowVisual(d.root), &error);
    EXPECT_NE(win, nullptr) << error;
    if (win) {
        EXPECT_TRUE(AddResource(id, RT_WINDOW, win));
    }
    return win;
}

inline void Pump() {
    QMSG q;
    while (WinPeekMsg(hvAnchorBlock, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hvAnchorBlock, &q);
}

struct Box {
    int x, y, w, h;
    bool operator==(const Box &) const = default;
};

inline std::vector<Box> ExposeBoxes(const std::vector<EventRec> &events, XID window) {
    std::vector<Box> boxes;
    for (const EventRec &e : events) {
        EXPECT_EQ(e.bytes[0], 12);
        EXPECT_EQ(GetCard32(e.bytes, 4), window);
        boxes.push_back(Box{GetCard16(e.bytes, 8), GetCard16(e.bytes, 10),
                            GetCard16(e.bytes, 12), GetCard16(e.bytes, 14)});
    }
    return boxes;
}

} // namespace desk
