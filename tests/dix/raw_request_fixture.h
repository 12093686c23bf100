// Raw loopback clients of both byte orders against the real dispatcher, GC and window layers
// on a recording screen: the fixture of the core, drawing and SHAPE request tests.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "client.h"
#include "colormap.h"
#include "dispatch.h"
#include "events.h"
#include "extension.h"
#include "generation.h"
#include "loopback_core.h"
#include "mi.h"
#include "os.h"
#include "os_env.h"
#include "raw_client.h"
#include "resource.h"
#include "screen.h"
#include "screen/fake_screen.h"
#include "selection.h"
#include "window.h"


namespace rawreq {

using Bytes = std::vector<uint8_t>;

using Order = loopback::WireOrder;

// A request under construction: opcode, data byte, then 16- and 32-bit fields and bytes.
struct Req {
    Order o;
    Bytes b;
    Req(Order order, uint8_t major, uint8_t data = 0) : o(order), b(4, 0) {
        b[0] = major;
        b[1] = data;
    }
    Req &C8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Req &C16(unsigned v) {
        b.resize(b.size() + 2);
        o.Put16(b, b.size() - 2, v);
        return *this;
    }
    Req &C32(uint32_t v) {
        b.resize(b.size() + 4);
        o.Put32(b, b.size() - 4, v);
        return *this;
    }
    Req &Str(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Req &Pad() {
        while (b.size() % 4) b.push_back(0);
        return *this;
    }
    // The finished request; `units` overrides the length field.
    Bytes Done(int units = -1) {
        Pad();
        o.Put16(b, 2,
                units < 0 ? static_cast<unsigned>(b.size() / 4) : static_cast<unsigned>(units));
        return b;
    }
};

// One reply, error or event as the client reads it.
struct Response {
    Bytes b;
    int Type() const { return b.empty() ? -1 : b[0] & 0x7F; }
};

struct Client {
    Order o;
    std::unique_ptr<RawClient> raw;
    uint32_t idBase = 0;
    unsigned sequence = 0; // requests sent since set-up
    uint32_t Id(uint32_t n) const { return idBase | n; }
};

// What an error says.
struct Error {
    int code;
    uint32_t badValue;
    int major;
};

// One row of an error table: a request and the error it must get.
constexpr uint32_t AnyBadValue = ~0u;
struct ErrorCase {
    const char *what;
    Bytes request;
    int code;
    uint32_t badValue; // checked unless AnyBadValue
};

constexpr Atom XA_PRIMARY = 1;

class RawRequestTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loopback::Begin());
        InitAtomTable();
        InstallCoreRequests();
        FillRequestVectorDefaults();
        fake.InstallAsOnlyScreen();
        fake.validateTree = miRecomputeClipTree;
        // A real default colormap, so that clients may name it (toolkits do).
        ColormapPtr map = nullptr;
        const XID mapId = FakeClientID(0);
        ASSERT_EQ(CreateColormap(mapId, fake.ptr(), &fake->visuals[0], &map, 0, 0), Success);
        map->flags |= IsDefault;
        fake->defColormap = mapId;
        WindowTable = roots;
        ASSERT_TRUE(CreateRootWindow(fake.ptr()));
        root = WindowTable[0];
        MapWindow(root, internalClient);
        ASSERT_TRUE(BuildSetupBlock());
        // Rows of bitmaps and of 8-bit images padded to 32 bits.
        pixmapPadding[1] = {31, 5, 2};
        pixmapPadding[8] = {3, 2, 2};
        loopback::Listen(display);
    }

    void TearDown() override {
        clients.clear();
        loopback::End();
        ResetSelectionTable();
        FreeAtomTable();
        screenInfo.screenCount = 0;
        screenInfo.screens[0] = nullptr;
        EXPECT_EQ(fake.LivePixmaps(), 0);
    }

    bool PumpUntil(const std::function<bool()> &pred) { return loopback::PumpUntil(pred); }
    Bytes Read(Client &c, size_t n) { return loopback::Read(*c.raw, n); }
    Response Next(Client &c) {
        Response r{Read(c, 32)};
        if (r.b.size() == 32 && r.b[0] == 1) {
            Bytes more = Read(c, 4 * static_cast<size_t>(c.o.Get32(r.b, 4)));
            r.b.insert(r.b.end(), more.begin(), more.end());
        }
        return r;
    }

    Client &Connect(bool msb) {
        clients.push_back(std::make_unique<Client>());
        Client &c = *clients.back();
        c.o = {msb};
        c.raw = std::make_unique<RawClient>(ListenPort());
        EXPECT_TRUE(c.raw->connected());
        Bytes prefix(12, 0);
        prefix[0] = msb ? 'B' : 'l';
        c.o.Put16(prefix, 2, 11);
        c.raw->Send(prefix);
        Bytes header = Read(c, 8);
        EXPECT_EQ(header.size(), 8u);
        if (header.size() == 8 && header[0] == 1) {
            Bytes body = Read(c, 4 * static_cast<size_t>(c.o.Get16(header, 6)));
            c.idBase = static_cast<uint32_t>(c.o.Get32(body, 4));
        }
        return c;
    }
    ClientPtr RecordOf(const Client &c) const { return clientTable[c.idBase >> CLIENTOFFSET]; }

    // Sends requests; the client counts them.
    void Send(Client &c, const Bytes &request) {
        c.raw->Send(request);
        c.sequence++;
    }
    // Everything the server sent in answer to what was sent so far: a GetAtomName of PRIMARY
    // goes behind, and what comes before its reply is returned.
    std::vector<Response> Sync(Client &c) {
        Send(c, Req(c.o, 17).C32(XA_PRIMARY).Done());
        const unsigned marker = c.sequence & 0xFFFF;
        std::vector<Response> out;
        for (int i = 0; i < 1000; i++) {
            Response r = Next(c);
            if (r.b.size() < 32) {
                ADD_FAILURE() << "the server sent no more";
                break;
            }
            if (r.b[0] == 1 && c.o.Get16(r.b, 2) == marker) return out;
            out.push_back(r);
        }
        return out;
    }
    // The one answer to one request (a reply, or an error).
    Response Ask(Client &c, const Bytes &request) {
        Send(c, request);
        std::vector<Response> got = Sync(c);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? Response{} : got.back();
    }
    // The error one request gets; code -1 when none came.
    Error ErrorOf(Client &c, const Bytes &request) {
        Send(c, request);
        std::vector<Response> got = Sync(c);
        for (const Response &r : got) {
            if (r.b[0] == 0) {
                EXPECT_EQ(c.o.Get16(r.b, 2), (c.sequence - 1) & 0xFFFF) << "error's sequence";
                return {r.b[1], static_cast<uint32_t>(c.o.Get32(r.b, 4)), r.b[10]};
            }
        }
        return {-1, 0, 0};
    }
    // Each request of the table gets its error, naming the request's opcode.
    void ExpectErrors(Client &c, const std::vector<ErrorCase> &cases) {
        for (const ErrorCase &k : cases) {
            SCOPED_TRACE(k.what);
            Error e = ErrorOf(c, k.request);
            EXPECT_EQ(e.code, k.code);
            EXPECT_EQ(e.major, k.request[0]);
            if (k.badValue != AnyBadValue) {
                EXPECT_EQ(e.badValue, k.badValue);
            }
        }
    }
    // No error and no reply.
    void Quiet(Client &c, const Bytes &request) {
        Send(c, request);
        std::vector<Response> got = Sync(c);
        EXPECT_TRUE(got.empty()) << "request " << int(request[0]) << " got type "
                                 << (got.empty() ? 0 : got[0].Type());
    }

    // A program run against this server while serving it (loopback::RunProgram).
    std::string RunProgram(std::vector<std::string> args, int *status,
                           const std::function<bool()> &done = nullptr) {
        return loopback::RunProgram(std::move(args), status, done);
    }
    std::string DisplayName() const { return "127.0.0.1:" + display; }

    // Requests.
    Bytes CreateWindow(Client &c, uint32_t id, uint32_t parent, int x, int y, int w, int h,
                       int windowClass = 1, int border = 0, Mask mask = 0,
                       const std::vector<uint32_t> &values = {}) {
        Req r(c.o, 1, 0);
        r.C32(id).C32(parent).C16(static_cast<uint16_t>(x)).C16(static_cast<uint16_t>(y));
        r.C16(w).C16(h).C16(border).C16(windowClass).C32(0).C32(mask);
        for (uint32_t v : values) r.C32(v);
        return r.Done();
    }
    Bytes CreatePixmap(Client &c, uint32_t id, int depth, int w, int h) {
        return Req(c.o, 53, static_cast<uint8_t>(depth))
            .C32(id)
            .C32(root->drawable.id)
            .C16(w)
            .C16(h)
            .Done();
    }
    Bytes CreateGC(Client &c, uint32_t id, uint32_t drawable) {
        return Req(c.o, 55).C32(id).C32(drawable).C32(0).Done();
    }
    // A drawing request of drawable and GC followed by 16-bit values.
    Bytes Draw(Client &c, uint8_t major, uint8_t data, uint32_t drawable, uint32_t gc,
               const std::vector<int> &values) {
        Req r(c.o, major, data);
        r.C32(drawable).C32(gc);
        for (int v : values) r.C16(static_cast<uint16_t>(v));
        return r.Done();
    }
    Bytes GetImage(Client &c, int format, uint32_t drawable, int x, int y, int w, int h,
                   uint32_t planeMask) {
        return Req(c.o, 73, static_cast<uint8_t>(format))
            .C32(drawable)
            .C16(static_cast<uint16_t>(x))
            .C16(static_cast<uint16_t>(y))
            .C16(w)
            .C16(h)
            .C32(planeMask)
            .Done();
    }
    Bytes PutImageHead(Client &c, int format, uint32_t drawable, uint32_t gc, int w, int h,
                       int leftPad, int depth, size_t dataBytes) {
        Req r(c.o, 72, static_cast<uint8_t>(format));
        r.C32(drawable).C32(gc).C16(w).C16(h).C16(0).C16(0).C8(static_cast<uint8_t>(leftPad));
        r.C8(static_cast<uint8_t>(depth)).C16(0);
        r.b.resize(r.b.size() + dataBytes, 0x5A);
        return r.Done();
    }
    Bytes CreateCursor(Client &c, uint32_t id, uint32_t source, uint32_t mask, int hotX, int hotY) {
        return Req(c.o, 93)
            .C32(id)
            .C32(source)
            .C32(mask)
            .C16(0xFFFF)
            .C16(0)
            .C16(0)
            .C16(0)
            .C16(0)
            .C16(0xFFFF)
            .C16(hotX)
            .C16(hotY)
            .Done();
    }

    // The calls of one operation on one drawable.
    std::vector<screentest::Call> OpCalls(const std::string &op, uint32_t drawable) const {
        auto *d = static_cast<DrawableRec *>(LookupResourceByClass(drawable, RC_DRAWABLE));
        return fake.CallsOn(op, d);
    }

    screentest::FakeScreen fake{0, 640, 480, 8};
    WindowPtr roots[MAXSCREENS] = {};
    WindowPtr root = nullptr;
    OsSandbox sandbox;
    std::string display;
    std::vector<std::unique_ptr<Client>> clients;
};

// A client with a mapped 100 x 50 window, a depth-8 and a depth-1 pixmap, and a GC for each
// depth.
struct Scene {
    uint32_t window, pixmap8, pixmap1, gc8, gc1;
};

} // namespace rawreq
