// Raw clients of either byte order over the loopback, served by the real dispatcher with the
// HaloView screen and its root: requests built field by field, replies, errors and events read
// back whole.
#pragma once

#include "atom.h"
#include "desk_client.h"
#include "dispatch.h"
#include "font.h"
#include "loopback_core.h"
#include "raw_client.h"
#include "resource.h"

namespace wire {

using Bytes = std::vector<uint8_t>;
using loopback::WireOrder;

constexpr int kXYPixmap = 1, kZPixmap = 2;

// The dispatcher on the loopback with the HaloView screen and its root; made once.
struct Wire {
    ScreenPtr screen;
    WindowPtr root;
    std::string display;
    static Wire &Get() {
        static Wire *w = [] {
            auto *wire = new Wire;
            EXPECT_TRUE(loopback::Begin());
            wire->screen = hvtest::Backend::Get().screen;
            WindowTable = static_cast<WindowPtr *>(xalloc(MAXSCREENS * sizeof(WindowPtr)));
            std::memset(WindowTable, 0, MAXSCREENS * sizeof(WindowPtr));
            CreateScratchGCs(0);
            WinRegisterClass(hvAnchorBlock, "hvClientWindow", ClientWindowProc, 0, 36);
            InitAtomTable();
            InstallCoreRequests();
            FillRequestVectorDefaults();
            EXPECT_TRUE(CreateRootWindow(wire->screen));
            wire->root = WindowTable[0];
            wire->screen->CreateWindowProc(wire->root);
            MapWindow(wire->root, internalClient);
            // The font layer on the system's misc fonts.
            StartFontLayer();
            EXPECT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
            EXPECT_TRUE(BuildSetupBlock());
            loopback::Listen(wire->display);
            return wire;
        }();
        return *w;
    }
};

struct Req {
    WireOrder o;
    Bytes b;
    Req(WireOrder order, uint8_t major, uint8_t data = 0) : o(order), b(4, 0) {
        b[0] = major;
        b[1] = data;
    }
    Req &C8(unsigned v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Req &C16(unsigned v) {
        b.resize(b.size() + 2);
        o.Put16(b, b.size() - 2, v);
        return *this;
    }
    Req &C32(unsigned long v) {
        b.resize(b.size() + 4);
        o.Put32(b, b.size() - 4, v);
        return *this;
    }
    Req &Data(const Bytes &d) {
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    Bytes Done() {
        while (b.size() % 4) b.push_back(0);
        o.Put16(b, 2, unsigned(b.size() / 4));
        return b;
    }
};

struct Client {
    WireOrder o;
    std::unique_ptr<RawClient> raw;
    uint32_t idBase = 0, next = 1;
    unsigned sequence = 0;
    std::vector<Bytes> events; // events read while waiting for replies, in order

    explicit Client(bool msb) : o{msb} {
        raw = std::make_unique<RawClient>(6000 + std::stoi(Wire::Get().display));
        Bytes prefix(12, 0);
        prefix[0] = msb ? 'B' : 'l';
        o.Put16(prefix, 2, 11);
        raw->Send(prefix);
        Bytes head = loopback::Read(*raw, 8);
        EXPECT_TRUE(head.size() == 8 && head[0] == 1) << "set-up refused";
        if (head.size() != 8) return;
        Bytes body = loopback::Read(*raw, 4 * size_t(o.Get16(head, 6)));
        idBase = uint32_t(o.Get32(body, 4));
    }
    uint32_t NewId() { return idBase | next++; }
    void Send(const Bytes &request) {
        raw->Send(request);
        sequence++;
    }
    // The next reply, error or event, whole.
    Bytes Next() {
        Bytes r = loopback::Read(*raw, 32, 30000);
        if (r.size() == 32 && r[0] == 1) {
            Bytes more = loopback::Read(*raw, 4 * size_t(o.Get32(r, 4)), 30000);
            r.insert(r.end(), more.begin(), more.end());
        }
        return r;
    }
    // The reply to the last request sent; errors fail the test.
    Bytes Reply() {
        for (;;) {
            Bytes r = Next();
            if (r.size() < 32) {
                ADD_FAILURE() << "no reply";
                return {};
            }
            if (r[0] == 0) {
                ADD_FAILURE() << "error " << int(r[1]) << " for request " << int(r[10]);
                return {};
            }
            if (r[0] == 1 && o.Get16(r, 2) == (sequence & 0xFFFF)) return r;
            if (r[0] != 1) events.push_back(r);
        }
    }
    // Everything sent so far has been served without an error.
    void Sync() {
        Send(Req(o, 43).Done()); // GetInputFocus
        Reply();
    }

    uint32_t Pixmap(int depth, int w, int h) {
        uint32_t id = NewId();
        Send(Req(o, 53, uint8_t(depth)).C32(id).C32(Wire::Get().root->drawable.id).C16(w).C16(h).Done());
        return id;
    }
    uint32_t GC(uint32_t drawable, unsigned long fg) {
        uint32_t id = NewId();
        Send(Req(o, 55).C32(id).C32(drawable).C32(0x4).C32(fg).Done());
        return id;
    }
    // An override-redirect window on the root with background None (nothing repaints it).
    uint32_t Window(int x, int y, int w, int h) {
        uint32_t id = NewId();
        Send(Req(o, 1, uint8_t(Wire::Get().root->drawable.depth))
                 .C32(id).C32(Wire::Get().root->drawable.id)
                 .C16(unsigned(x)).C16(unsigned(y)).C16(w).C16(h).C16(0).C16(1).C32(0)
                 .C32(0x1 | 0x200).C32(0).C32(1)
                 .Done());
        Send(Req(o, 8).C32(id).Done()); // MapWindow
        return id;
    }
    // In bands of rows that keep each request within 64 KB (the server's request limit).
    void PutZ(uint32_t drawable, uint32_t gc, int depth, int x, int y, int w, int h,
              const Bytes &data) {
        const size_t row = data.size() / size_t(h);
        const int band = int(std::max<size_t>(1, 60000 / row));
        for (int done = 0; done < h; done += band) {
            const int n = std::min(band, h - done);
            Bytes part(data.begin() + std::ptrdiff_t(row * size_t(done)),
                       data.begin() + std::ptrdiff_t(row * size_t(done + n)));
            Send(Req(o, 72, kZPixmap).C32(drawable).C32(gc).C16(w).C16(n).C16(unsigned(x))
                     .C16(unsigned(y + done)).C8(0).C8(depth).C16(0).Data(part).Done());
        }
    }
    void FillRect(uint32_t drawable, uint32_t gc, int x, int y, int w, int h) {
        Send(Req(o, 70).C32(drawable).C32(gc).C16(unsigned(x)).C16(unsigned(y)).C16(w).C16(h)
                 .Done());
    }
    // The image data of a GetImage.
    Bytes GetImage(int format, uint32_t drawable, int x, int y, int w, int h,
                   unsigned long planeMask) {
        Send(Req(o, 73, uint8_t(format)).C32(drawable).C16(unsigned(x)).C16(unsigned(y)).C16(w)
                 .C16(h).C32(planeMask).Done());
        Bytes r = Reply();
        return r.size() < 32 ? Bytes{} : Bytes(r.begin() + 32, r.end());
    }
};

} // namespace wire
