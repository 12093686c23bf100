// Expose, GraphicsExpose and NoExpose as a raw client sees them, through the dispatcher, the
// window layer and the HaloView back end on the emulated desktop. The expected exposures come
// from a pel model of the windows: each pel belongs to the topmost mapped InputOutput window
// (or native window) over it.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include "wire_client.h"

namespace {

using namespace wire;
using Pel = std::pair<int, int>;
using PelSet = std::set<Pel>;

// Window attribute and GC masks of the core protocol.
constexpr unsigned long kBackPixel = 0x2, kBitGravity = 0x10, kOverride = 0x200,
                        kEventMask = 0x800;
constexpr unsigned long kExposureMask = 0x8000;
constexpr int kForget = 0, kNorthWest = 1;

// Runs the desktop's queue dry; the number of messages handled.
int PumpDesk() {
    int n = 0;
    QMSG q;
    while (WinPeekMsg(hvAnchorBlock, &q, 0, 0, 0, PM_REMOVE)) {
        WinDispatchMsg(hvAnchorBlock, &q);
        ++n;
    }
    return n;
}

struct Expose {
    uint32_t window;
    int x, y, w, h, count;
};

// The byte order of the test's clients.
bool msbClients = false;

struct Tester : Client {
    Tester() : Client(msbClients) {}

    uint32_t Window(uint32_t parent, int x, int y, int w, int h, int cls, unsigned long bg,
                    bool override, int gravity = kForget) {
        uint32_t id = NewId();
        Req r(o, 1, cls == 2 ? 0 : uint8_t(Wire::Get().root->drawable.depth));
        r.C32(id).C32(parent).C16(unsigned(x)).C16(unsigned(y)).C16(w).C16(h).C16(0).C16(cls)
            .C32(0);
        if (cls == 2) {
            r.C32(kOverride | kEventMask).C32(override).C32(kExposureMask);
        } else {
            r.C32(kBackPixel | kBitGravity | kOverride | kEventMask).C32(bg).C32(gravity)
                .C32(override).C32(kExposureMask);
        }
        Send(r.Done());
        return id;
    }
    void Map(uint32_t w) { Send(Req(o, 8).C32(w).Done()); }
    void MapSubwindows(uint32_t w) { Send(Req(o, 9).C32(w).Done()); }
    void Unmap(uint32_t w) { Send(Req(o, 10).C32(w).Done()); }
    void Destroy(uint32_t w) { Send(Req(o, 4).C32(w).Done()); }
    // ConfigureWindow with values in mask order.
    void Configure(uint32_t w, unsigned mask, std::vector<unsigned long> values) {
        Req r(o, 12);
        r.C32(w).C16(mask).C16(0);
        for (unsigned long v : values) r.C32(v);
        Send(r.Done());
    }
    void ClearArea(uint32_t w, int x, int y, int width, int height, bool exposures) {
        Send(Req(o, 61, exposures).C32(w).C16(unsigned(x)).C16(unsigned(y)).C16(width)
                 .C16(height).Done());
    }
    uint32_t ExposuresGC(uint32_t drawable, bool on) {
        uint32_t id = NewId();
        Send(Req(o, 55).C32(id).C32(drawable).C32(0x10000).C32(on).Done());
        return id;
    }
    void CopyArea(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy, int w,
                  int h) {
        Send(Req(o, 62).C32(src).C32(dst).C32(gc).C16(unsigned(sx)).C16(unsigned(sy))
                 .C16(unsigned(dx)).C16(unsigned(dy)).C16(w).C16(h).Done());
    }
    void CopyPlane(uint32_t src, uint32_t dst, uint32_t gc, int sx, int sy, int dx, int dy,
                   int w, int h, unsigned long plane) {
        Send(Req(o, 63).C32(src).C32(dst).C32(gc).C16(unsigned(sx)).C16(unsigned(sy))
                 .C16(unsigned(dx)).C16(unsigned(dy)).C16(w).C16(h).C32(plane).Done());
    }
    // Serves the client and the desktop until neither has anything left to do; the events
    // that arrived meanwhile.
    std::vector<Bytes> Settle() {
        for (int round = 0; round < 50; ++round) {
            Sync();
            if (PumpDesk() == 0) break;
        }
        Sync();
        std::vector<Bytes> got = std::move(events);
        events.clear();
        return got;
    }
    std::vector<Expose> Exposes(const std::vector<Bytes> &got) {
        std::vector<Expose> out;
        for (const Bytes &e : got) {
            EXPECT_EQ(e[0] & 0x7F, 12) << "only Expose events expected";
            if ((e[0] & 0x7F) != 12) continue;
            out.push_back(Expose{uint32_t(o.Get32(e, 4)), int(o.Get16(e, 8)),
                                 int(o.Get16(e, 10)), int(o.Get16(e, 12)), int(o.Get16(e, 14)),
                                 int(o.Get16(e, 16))});
        }
        return out;
    }
};

// A window of the model: position relative to its parent, children bottom to top.
struct ModelWin {
    uint32_t id = 0;
    int parent = -1;
    int x = 0, y = 0, w = 0, h = 0;
    bool inputOnly = false, mapped = false;
    std::vector<int> children;
};

// The windows of a test and the native windows over them.
struct Model {
    std::vector<ModelWin> wins;              // 0 is the root
    std::vector<std::array<int, 4>> natives; // screen x, y, w, h, above everything
    Model() {
        ModelWin root;
        root.id = Wire::Get().root->drawable.id;
        root.w = Wire::Get().screen->width;
        root.h = Wire::Get().screen->height;
        root.mapped = true;
        wins.push_back(root);
    }
    int Add(uint32_t id, int parent, int x, int y, int w, int h, bool inputOnly = false) {
        ModelWin m;
        m.id = id;
        m.parent = parent;
        m.x = x, m.y = y, m.w = w, m.h = h;
        m.inputOnly = inputOnly;
        wins.push_back(m);
        const int i = int(wins.size()) - 1;
        wins[size_t(parent)].children.push_back(i);
        return i;
    }
    int Index(uint32_t id) const {
        for (size_t i = 0; i < wins.size(); ++i)
            if (wins[i].id == id) return int(i);
        return -1;
    }
    void Raise(int i, bool top) {
        auto &sibs = wins[size_t(wins[size_t(i)].parent)].children;
        sibs.erase(std::find(sibs.begin(), sibs.end(), i));
        if (top)
            sibs.push_back(i);
        else
            sibs.insert(sibs.begin(), i);
    }
    // The window shown at screen pel (x, y): 0 for the root, -1 for a native window.
    int Owner(int x, int y) const {
        for (const auto &n : natives)
            if (x >= n[0] && x < n[0] + n[2] && y >= n[1] && y < n[1] + n[3]) return -1;
        int at = 0, ox = 0, oy = 0;
        for (;;) {
            int next = -1;
            const ModelWin &p = wins[size_t(at)];
            for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
                const ModelWin &c = wins[size_t(*it)];
                if (!c.mapped || c.inputOnly) continue;
                if (x >= ox + c.x && x < ox + c.x + c.w && y >= oy + c.y && y < oy + c.y + c.h) {
                    next = *it;
                    break;
                }
            }
            if (next < 0) return at;
            ox += wins[size_t(next)].x;
            oy += wins[size_t(next)].y;
            at = next;
        }
    }
    std::pair<int, int> Origin(int i) const {
        int x = 0, y = 0;
        for (; i > 0; i = wins[size_t(i)].parent) x += wins[size_t(i)].x, y += wins[size_t(i)].y;
        return {x, y};
    }
    // The pels of window i that are shown, in its own coordinates, within a screen area.
    PelSet Shown(int i, int x0, int y0, int w, int h) const {
        PelSet out;
        auto [ox, oy] = Origin(i);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (Owner(x, y) == i) out.insert({x - ox, y - oy});
        return out;
    }
};

constexpr int kAreaX = 80, kAreaY = 80, kAreaW = 260, kAreaH = 200;

PelSet Shown(const Model &m, int i) { return m.Shown(i, kAreaX, kAreaY, kAreaW, kAreaH); }

// The pels each window's Expose events cover; checks that each window's events form one
// series counting down to 0, with no pel twice and every rectangle inside the window.
std::map<uint32_t, PelSet> Covered(const Model &m, const std::vector<Expose> &events) {
    std::map<uint32_t, PelSet> out;
    std::set<uint32_t> done;
    for (size_t i = 0; i < events.size(); ++i) {
        const Expose &e = events[i];
        SCOPED_TRACE("Expose of " + std::to_string(e.window) + " at " + std::to_string(e.x) +
                     "," + std::to_string(e.y) + " " + std::to_string(e.w) + "x" +
                     std::to_string(e.h) + " count " + std::to_string(e.count));
        EXPECT_FALSE(done.count(e.window)) << "a second series for one window";
        if (e.count == 0) done.insert(e.window);
        if (e.count > 0) {
            EXPECT_LT(i + 1, events.size()) << "the series stops short";
            if (i + 1 < events.size()) {
                EXPECT_EQ(events[i + 1].window, e.window) << "series interleaved";
                EXPECT_EQ(events[i + 1].count, e.count - 1) << "count does not fall by one";
            }
        }
        const int wi = m.Index(e.window);
        EXPECT_GE(wi, 0);
        if (wi < 0) continue;
        const ModelWin &w = m.wins[size_t(wi)];
        EXPECT_TRUE(e.w > 0 && e.h > 0 && e.x + e.w <= w.w && e.y + e.h <= w.h)
            << "rectangle outside the window";
        for (int y = e.y; y < e.y + e.h; ++y)
            for (int x = e.x; x < e.x + e.w; ++x)
                EXPECT_TRUE(out[e.window].insert({x, y}).second) << "pel exposed twice";
    }
    return out;
}

std::string Describe(const PelSet &s) {
    if (s.empty()) return "nothing";
    int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
    for (auto [x, y] : s) x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x),
                          y2 = std::max(y2, y);
    return std::to_string(s.size()) + " pels in (" + std::to_string(x1) + "," +
           std::to_string(y1) + ")-(" + std::to_string(x2) + "," + std::to_string(y2) + ")";
}

void ExpectExposed(const Model &m, const std::map<uint32_t, PelSet> &got, int i,
                   const PelSet &want) {
    auto it = got.find(m.wins[size_t(i)].id);
    const PelSet none;
    const PelSet &have = it == got.end() ? none : it->second;
    EXPECT_TRUE(have == want) << "window " << i << " exposed " << Describe(have) << ", wants "
                              << Describe(want);
}

// Every shown pel of window i holds its background.
void ExpectBackground(const Model &m, int i, int pixel) {
    auto [ox, oy] = m.Origin(i);
    int wrong = 0;
    for (auto [x, y] : Shown(m, i))
        if (hvtest::ScreenPels(ox + x, oy + y, 1, 1)[0] != pixel && wrong++ < 3)
            ADD_FAILURE() << "window " << i << " pel " << x << "," << y << " is "
                          << int(hvtest::ScreenPels(ox + x, oy + y, 1, 1)[0]);
}

PelSet Minus(const PelSet &a, const PelSet &b) {
    PelSet out;
    for (const Pel &p : a)
        if (!b.count(p)) out.insert(p);
    return out;
}

// A painted native window, known to the model.
HWND Native(Model &m, int x, int y, int width, int height) {
    m.natives.push_back({x, y, width, height});
    return desk::PaintedNative(x, y, width, height);
}

// A top-level of 160 x 120 at (100, 100) with four children: A (bit gravity NorthWest), B over
// A, C reaching out of the top-level, and an InputOnly D over all of it.
struct Scene {
    Tester c;
    Model m;
    int top, a, b, cc, d;
    Scene() {
        Wire::Get();
        uint32_t t = c.Window(Wire::Get().root->drawable.id, 100, 100, 160, 120, 1, 5, true,
                              kNorthWest);
        top = m.Add(t, 0, 100, 100, 160, 120);
        a = m.Add(c.Window(t, 10, 10, 60, 40, 1, 3, false, kNorthWest), top, 10, 10, 60, 40);
        b = m.Add(c.Window(t, 40, 30, 50, 50, 1, 4, false), top, 40, 30, 50, 50);
        cc = m.Add(c.Window(t, 120, 90, 80, 60, 1, 6, false), top, 120, 90, 80, 60);
        d = m.Add(c.Window(t, 0, 0, 160, 120, 2, 0, false), top, 0, 0, 160, 120, true);
    }
    void MapAll() {
        c.MapSubwindows(m.wins[size_t(top)].id);
        c.Map(m.wins[size_t(top)].id);
        for (int i : {top, a, b, cc, d}) m.wins[size_t(i)].mapped = true;
    }
    std::map<uint32_t, PelSet> Round() { return Covered(m, c.Exposes(c.Settle())); }
};

// Every case with clients of both byte orders.
class WireExpose : public testing::TestWithParam<bool> {
    void SetUp() override { msbClients = GetParam(); }
};

TEST_P(WireExpose, MappingATopLevelExposesEachWindowOnceWithWhatItShows) {
    Scene s;
    s.MapAll();
    auto got = s.Round();
    for (int i : {s.top, s.a, s.b, s.cc, s.d}) {
        SCOPED_TRACE("window " + std::to_string(i));
        ExpectExposed(s.m, got, i, Shown(s.m, i));
    }
    ExpectBackground(s.m, s.top, 5);
    ExpectBackground(s.m, s.a, 3);
    ExpectBackground(s.m, s.b, 4);
    ExpectBackground(s.m, s.cc, 6);
    // Nothing is painted or sent again once the desktop is idle: what the client drew stays.
    uint32_t gc = s.c.GC(s.m.wins[size_t(s.a)].id, 9);
    s.c.FillRect(s.m.wins[size_t(s.a)].id, gc, 0, 0, 60, 40);
    EXPECT_TRUE(s.c.Settle().empty());
    EXPECT_EQ(hvtest::ScreenPels(115, 115, 1, 1)[0], 9);
}

// Changes to the X windows of the scene: what each window gets is the part it shows now and did
// not show before.
TEST_P(WireExpose, ChangesOfChildrenExposeOnlyWhatTheyUncover) {
    struct Case {
        const char *what;
        std::function<void(Scene &)> change;
        bool forgetsB = false; // B is resized with ForgetGravity: all of it is exposed
    };
    const Case cases[] = {
        {"unmap B",
         [](Scene &s) {
             s.c.Unmap(s.m.wins[size_t(s.b)].id);
             s.m.wins[size_t(s.b)].mapped = false;
         }},
        {"move B right",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.b)].id, 0x1, {70});
             s.m.wins[size_t(s.b)].x = 70;
         }},
        {"raise A over B",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.a)].id, 0x40, {0});
             s.m.Raise(s.a, true);
         }},
        {"lower B under A",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.b)].id, 0x40, {1});
             s.m.Raise(s.b, false);
         }},
        {"resize A larger, NorthWest",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.a)].id, 0x4 | 0x8, {90, 60});
             s.m.wins[size_t(s.a)].w = 90;
             s.m.wins[size_t(s.a)].h = 60;
         }},
        {"resize B larger, Forget",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.b)].id, 0x4 | 0x8, {60, 55});
             s.m.wins[size_t(s.b)].w = 60;
             s.m.wins[size_t(s.b)].h = 55;
         },
         true},
        {"move C inside",
         [](Scene &s) {
             s.c.Configure(s.m.wins[size_t(s.cc)].id, 0x1 | 0x2, {100, 50});
             s.m.wins[size_t(s.cc)].x = 100;
             s.m.wins[size_t(s.cc)].y = 50;
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Scene s;
        s.MapAll();
        s.Round();
        std::map<int, PelSet> before;
        for (int i : {s.top, s.a, s.b, s.cc}) before[i] = Shown(s.m, i);
        k.change(s);
        auto got = s.Round();
        for (int i : {s.top, s.a, s.b, s.cc, s.d}) {
            SCOPED_TRACE("window " + std::to_string(i));
            const bool forgot = k.forgetsB && i == s.b;
            ExpectExposed(s.m, got, i,
                          forgot ? Shown(s.m, i) : Minus(Shown(s.m, i), before[i]));
        }
        ExpectBackground(s.m, s.top, 5);
        ExpectBackground(s.m, s.a, 3);
        s.c.Destroy(s.m.wins[size_t(s.top)].id);
        s.c.Settle();
    }
}

// A top-level uncovered or enlarged: X windows over it moved, unmapped or lowered, a native
// window closed, or the top-level itself made larger with each bit gravity.
TEST_P(WireExpose, ATopLevelGetsExposeOnlyForWhatIsNewlyShown) {
    struct Case {
        const char *what;
        int gravity;
    };
    const Case cases[] = {{"unmap the cover", kForget},
                          {"unmap a save-under cover", kForget},
                          {"move the cover", kForget},
                          {"lower the cover", kForget}, {"close a native window", kForget},
                          {"grow, NorthWest", kNorthWest}, {"grow, Forget", kForget}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string what = k.what;
        Tester c;
        Model m;
        const uint32_t root = Wire::Get().root->drawable.id;
        int t = m.Add(c.Window(root, 100, 100, 120, 90, 1, 5, true, k.gravity), 0, 100, 100, 120,
                      90);
        int cover = m.Add(c.Window(root, 180, 150, 100, 80, 1, 7, true), 0, 180, 150, 100, 80);
        c.Map(m.wins[size_t(t)].id);
        m.wins[size_t(t)].mapped = true;
        if (what != "close a native window" && what.rfind("grow", 0) != 0) {
            c.Map(m.wins[size_t(cover)].id);
            m.wins[size_t(cover)].mapped = true;
        }
        Covered(m, c.Exposes(c.Settle()));
        // The native window comes over the shown top-level.
        HWND native = 0;
        if (what == "close a native window") native = Native(m, 90, 120, 50, 40);
        Covered(m, c.Exposes(c.Settle()));
        const PelSet before = Shown(m, t);
        if (what == "unmap the cover" || what == "unmap a save-under cover") {
            // Save-unders and backing store asked for: the server keeps no pels for them, so
            // the exposures still come.
            if (what != "unmap the cover")
                c.Send(Req(c.o, 2).C32(m.wins[size_t(cover)].id).C32(0x40 | 0x400).C32(2).C32(1)
                           .Done());
            c.Unmap(m.wins[size_t(cover)].id);
            m.wins[size_t(cover)].mapped = false;
        } else if (what == "move the cover") {
            // Its left half drawn by the client: the move must carry those pels along.
            const uint32_t gc = c.GC(m.wins[size_t(cover)].id, 9);
            c.FillRect(m.wins[size_t(cover)].id, gc, 0, 0, 50, 80);
            c.Configure(m.wins[size_t(cover)].id, 0x1 | 0x2, {200, 170});
            m.wins[size_t(cover)].x = 200;
            m.wins[size_t(cover)].y = 170;
        } else if (what == "lower the cover") {
            c.Configure(m.wins[size_t(cover)].id, 0x40, {1});
            m.Raise(cover, false);
        } else if (what == "close a native window") {
            WinDestroyWindow(native);
            m.natives.clear();
        } else {
            c.Configure(m.wins[size_t(t)].id, 0x4 | 0x8, {150, 120});
            m.wins[size_t(t)].w = 150;
            m.wins[size_t(t)].h = 120;
        }
        auto got = Covered(m, c.Exposes(c.Settle()));
        const PelSet now = Shown(m, t);
        // A top-level's client window repaints whole on every size change: the server uses
        // Forget for top-levels whatever their bit gravity, as the protocol allows.
        ExpectExposed(m, got, t, what.rfind("grow", 0) == 0 ? now : Minus(now, before));
        // The cover loses ground or moves with its contents: nothing to expose.
        ExpectExposed(m, got, cover, PelSet{});
        ExpectBackground(m, t, 5);
        if (what == "move the cover") {
            EXPECT_EQ(hvtest::ScreenPels(200 + 49, 170 + 40, 1, 1)[0], 9);
            EXPECT_EQ(hvtest::ScreenPels(200 + 50, 170 + 40, 1, 1)[0], 7);
        }
        c.Destroy(m.wins[size_t(t)].id);
        c.Destroy(m.wins[size_t(cover)].id);
        c.Settle();
    }
}

// ClearArea with exposures on a window that a sibling partly covers: Expose only for the part
// of the rectangle that is shown, the background painted there.
TEST_P(WireExpose, ClearAreaExposesTheShownPartOfTheRectangle) {
    Scene s;
    s.MapAll();
    s.Round();
    uint32_t a = s.m.wins[size_t(s.a)].id;
    uint32_t gc = s.c.GC(a, 9);
    s.c.FillRect(a, gc, 0, 0, 60, 40);
    s.c.ClearArea(a, 20, 5, 0, 0, true); // to the right and bottom edges
    auto got = s.Round();
    PelSet want;
    for (const Pel &p : Shown(s.m, s.a))
        if (p.first >= 20 && p.second >= 5) want.insert(p);
    ExpectExposed(s.m, got, s.a, want);
    EXPECT_EQ(got.size(), 1u) << "only A is exposed";
    EXPECT_EQ(hvtest::ScreenPels(110 + 25, 110 + 8, 1, 1)[0], 3);
    EXPECT_EQ(hvtest::ScreenPels(110 + 5, 110 + 8, 1, 1)[0], 9) << "outside the rectangle";
    // Without exposures: painted, no event.
    s.c.FillRect(a, gc, 0, 0, 60, 40);
    s.c.ClearArea(a, 0, 0, 10, 10, false);
    EXPECT_TRUE(s.c.Settle().empty());
    EXPECT_EQ(hvtest::ScreenPels(115, 115, 1, 1)[0], 3);
}

struct Graphics {
    uint32_t drawable;
    int x, y, w, h, count, major;
};

// The GraphicsExpose events up to a NoExpose or the one of count 0; NoExpose gives a single
// entry of width 0.
std::vector<Graphics> GraphicsEvents(Tester &c, const std::vector<Bytes> &got) {
    std::vector<Graphics> out;
    for (const Bytes &e : got) {
        const int type = e[0] & 0x7F;
        if (type == 13) {
            EXPECT_EQ(c.o.Get16(e, 16), 0u) << "minor opcode";
            out.push_back(Graphics{uint32_t(c.o.Get32(e, 4)), int(c.o.Get16(e, 8)),
                                   int(c.o.Get16(e, 10)), int(c.o.Get16(e, 12)),
                                   int(c.o.Get16(e, 14)), int(c.o.Get16(e, 18)), e[20]});
        } else if (type == 14) {
            EXPECT_EQ(c.o.Get16(e, 8), 0u) << "minor opcode";
            out.push_back(Graphics{uint32_t(c.o.Get32(e, 4)), 0, 0, 0, 0, 0, e[10]});
        } else {
            ADD_FAILURE() << "event " << type;
        }
    }
    return out;
}

// CopyArea and CopyPlane with graphics exposures: what the source could not give is reported
// for the destination, in one series with the request's major opcode; a source wholly there
// gives one NoExpose; with exposures off nothing comes.
TEST_P(WireExpose, CopiesReportWhatTheirSourceLacks) {
    Scene s;
    s.MapAll();
    s.Round();
    const uint32_t top = s.m.wins[size_t(s.top)].id;
    const uint32_t pixmap = s.c.Pixmap(8, 50, 40);
    const uint32_t bitmap = s.c.Pixmap(1, 50, 40);
    const uint32_t on = s.c.ExposuresGC(top, true), off = s.c.ExposuresGC(top, false);
    struct Case {
        const char *what;
        bool plane, exposures;
        uint32_t src;
        int sx, sy, dx, dy, w, h;
        // The destination pels that must be reported, in its coordinates; empty: NoExpose.
        std::vector<std::array<int, 4>> exposed;
    };
    // B covers the top-level's (40, 30)-(90, 80), A (10, 10)-(70, 50), C from (120, 90) on.
    const std::vector<Case> cases = {
        {"window onto itself, source wholly shown", false, true, top, 100, 10, 100, 60, 20, 20,
         {}},
        {"window onto itself, A and B over the source", false, true, top, 0, 0, 100, 0, 50, 40,
         {{110, 10, 40, 30}}},
        {"window onto itself, C over the source and part of it outside", false, true, top, 100,
         90, 100, 40, 40, 40, {{120, 40, 20, 30}, {100, 70, 40, 10}}},
        {"exposures off", false, false, top, 0, 0, 100, 0, 50, 40, {}},
        {"pixmap inside", false, true, pixmap, 0, 0, 95, 5, 50, 40, {}},
        {"pixmap, source outside", false, true, pixmap, 30, -10, 95, 5, 30, 30,
         {{95, 5, 30, 10}, {115, 15, 10, 20}}},
        {"CopyPlane of a bitmap, source outside", true, true, bitmap, -5, 0, 95, 5, 20, 10,
         {{95, 5, 5, 10}}},
        {"CopyPlane of a bitmap, inside", true, true, bitmap, 5, 5, 95, 5, 20, 10, {}},
        {"CopyPlane of the window onto itself, A and B over the source", true, true, top, 0, 0,
         100, 0, 50, 40, {{110, 10, 40, 30}}},
        {"CopyPlane of the window onto itself, source wholly shown", true, true, top, 100, 10,
         100, 60, 20, 20, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t gc = k.exposures ? on : off;
        if (k.plane)
            s.c.CopyPlane(k.src, top, gc, k.sx, k.sy, k.dx, k.dy, k.w, k.h, 1);
        else
            s.c.CopyArea(k.src, top, gc, k.sx, k.sy, k.dx, k.dy, k.w, k.h);
        std::vector<Graphics> got = GraphicsEvents(s.c, s.c.Settle());
        if (!k.exposures) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        const int major = k.plane ? 63 : 62;
        if (k.exposed.empty()) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].w, 0) << "NoExpose";
            EXPECT_EQ(got[0].drawable, top);
            EXPECT_EQ(got[0].major, major);
            continue;
        }
        PelSet want, have;
        for (auto [x, y, w, h] : k.exposed)
            for (int j = y; j < y + h; ++j)
                for (int i = x; i < x + w; ++i) want.insert({i, j});
        // Only what the destination shows of the top-level itself is reported.
        want = [&] {
            PelSet shown = Shown(s.m, s.top), out;
            for (const Pel &p : want)
                if (shown.count(p)) out.insert(p);
            return out;
        }();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].drawable, top);
            EXPECT_EQ(got[i].major, major);
            EXPECT_GT(got[i].w, 0) << "GraphicsExpose, not NoExpose";
            EXPECT_EQ(got[i].count, int(got.size() - 1 - i));
            for (int j = got[i].y; j < got[i].y + got[i].h; ++j)
                for (int x = got[i].x; x < got[i].x + got[i].w; ++x)
                    EXPECT_TRUE(have.insert({x, j}).second) << "pel reported twice";
        }
        EXPECT_TRUE(have == want) << "reported " << Describe(have) << ", wants "
                                  << Describe(want);
    }
    // Into a pixmap: the events name the pixmap; with exposures off nothing comes.
    const uint32_t into = s.c.Pixmap(8, 60, 50);
    const uint32_t onP = s.c.ExposuresGC(into, true), offP = s.c.ExposuresGC(into, false);
    s.c.CopyArea(top, into, onP, 30, 20, 0, 0, 20, 20);
    std::vector<Graphics> got = GraphicsEvents(s.c, s.c.Settle());
    // A covers the source's (10, 10)-(70, 50) and B (40, 30)-(90, 80): (30, 20)-(50, 40) is all
    // hidden.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].drawable, into);
    EXPECT_EQ(got[0].major, 62);
    EXPECT_EQ(std::vector<int>({got[0].x, got[0].y, got[0].w, got[0].h, got[0].count}),
              std::vector<int>({0, 0, 20, 20, 0}));
    s.c.CopyArea(top, into, offP, 30, 20, 0, 0, 20, 20);
    EXPECT_TRUE(s.c.Settle().empty());
}

// The X window of an id, as the server holds it.
WindowPtr Lookup(uint32_t id) {
    return static_cast<WindowPtr>(LookupResourceByType(id, RT_WINDOW));
}

// A managed top-level in its frame, then the frame moved by the desktop so that part of it
// leaves the screen and comes back: each time one series, for what is newly shown.
TEST_P(WireExpose, AFramedTopLevelIsExposedWholeOnceAndThenForWhatComesBackOnScreen) {
    Tester c;
    const uint32_t root = Wire::Get().root->drawable.id;
    const uint32_t id = c.Window(root, 100, 100, 120, 90, 1, 5, false, kNorthWest);
    c.Map(id);
    std::vector<Expose> got = c.Exposes(c.Settle());
    Model m;
    const int t = m.Add(id, 0, 0, 0, 120, 90);
    PelSet all;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) all.insert({x, y});
    auto covered = Covered(m, got);
    ExpectExposed(m, covered, t, all);
    WindowPtr w = Lookup(id);
    ASSERT_NE(w, nullptr);
    const HWND frame = hvWindowInfoPtr(w)->frame;
    ASSERT_NE(frame, HWND(0));
    SWP at{};
    WinQueryWindowPos(frame, &at);
    const int W = Wire::Get().screen->width;
    // The frame moves so that its right 50 pels of client area are off the screen.
    const int sx = w->drawable.x, fx = at.x;
    const int shift = W - 70 - sx;
    WinSetWindowPos(frame, 0, fx + shift, at.y, 0, 0, SWP_MOVE);
    covered = Covered(m, c.Exposes(c.Settle()));
    ExpectExposed(m, covered, t, PelSet{});
    EXPECT_EQ(w->drawable.x, W - 70) << "the X window follows its frame";
    WinSetWindowPos(frame, 0, fx, at.y, 0, 0, SWP_MOVE);
    covered = Covered(m, c.Exposes(c.Settle()));
    PelSet back;
    for (const Pel &p : all)
        if (p.first >= 70) back.insert(p);
    ExpectExposed(m, covered, t, back);
    EXPECT_EQ(hvtest::ScreenPels(w->drawable.x + 100, w->drawable.y + 10, 1, 1)[0], 5);
}

// Copies from a window whose source the desktop hides: a native window over it, or the screen's
// edge. The hidden part is reported as GraphicsExpose with CopyArea's opcode.
TEST_P(WireExpose, CopiesReportWhatTheDesktopHidesOfTheirSource) {
    Tester c;
    Model m;
    const uint32_t root = Wire::Get().root->drawable.id;
    const int W = Wire::Get().screen->width;
    const uint32_t src = c.Window(root, W - 40, 300, 80, 50, 1, 5, true);
    const uint32_t dst = c.Window(root, 300, 300, 100, 60, 1, 6, true);
    c.Map(src);
    c.Map(dst);
    c.Settle();
    HWND native = Native(m, W - 40, 300, 10, 20);
    c.Settle();
    const uint32_t gc = c.ExposuresGC(dst, true);
    c.CopyArea(src, dst, gc, 0, 0, 10, 5, 80, 50);
    std::vector<Graphics> got = GraphicsEvents(c, c.Settle());
    PelSet want, have;
    // The native window hides (0, 0)-(10, 20) of the source, the screen edge x 40 and beyond.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (x >= 40 || (x < 10 && y < 20)) want.insert({x + 10, y + 5});
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].drawable, dst);
        EXPECT_EQ(got[i].major, 62);
        EXPECT_EQ(got[i].count, int(got.size() - 1 - i));
        for (int j = got[i].y; j < got[i].y + got[i].h; ++j)
            for (int x = got[i].x; x < got[i].x + got[i].w; ++x)
                EXPECT_TRUE(have.insert({x, j}).second) << "pel reported twice";
    }
    EXPECT_TRUE(have == want) << "reported " << Describe(have) << ", wants " << Describe(want);
    // The destination shows its background where nothing could be copied.
    EXPECT_EQ(hvtest::ScreenPels(300 + 15, 300 + 10, 1, 1)[0], 6);
    EXPECT_EQ(hvtest::ScreenPels(300 + 75, 300 + 10, 1, 1)[0], 6);
    EXPECT_EQ(hvtest::ScreenPels(300 + 35, 300 + 40, 1, 1)[0], 5);
    WinDestroyWindow(native);
}

// ClearArea's corner cases: a rectangle wholly outside, background None, and an InputOnly
// window (BadMatch).
TEST_P(WireExpose, ClearAreaOutsideOrOnAWindowWithoutBackground) {
    Tester c;
    const uint32_t root = Wire::Get().root->drawable.id;
    const uint32_t w = c.Window(root, 120, 120, 60, 40, 1, 5, true);
    c.Map(w);
    c.Settle();
    c.ClearArea(w, 70, 0, 10, 10, true);
    EXPECT_TRUE(c.Settle().empty()) << "a rectangle outside the window exposes nothing";
    // Background None: the client's pels stay, the Expose still comes.
    c.Send(Req(c.o, 2).C32(w).C32(0x1).C32(0).Done());
    const uint32_t gc = c.GC(w, 9);
    c.FillRect(w, gc, 0, 0, 60, 40);
    c.ClearArea(w, 5, 5, 10, 10, true);
    std::vector<Expose> got = c.Exposes(c.Settle());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 5);
    EXPECT_EQ(got[0].w, 10);
    EXPECT_EQ(got[0].count, 0);
    EXPECT_EQ(hvtest::ScreenPels(127, 127, 1, 1)[0], 9);
    const uint32_t input = c.Window(w, 0, 0, 10, 10, 2, 0, false);
    c.Map(input);
    c.Send(Req(c.o, 61, 1).C32(input).C16(0).C16(0).C16(0).C16(0).Done());
    Bytes e = c.Next();
    ASSERT_EQ(e.size(), 32u);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 8) << "BadMatch";
    EXPECT_EQ(e[10], 61);
}

// A child with a border: its Expose rectangles lie inside it, its border is painted, and its
// parent is not told about the border.
TEST_P(WireExpose, ABorderedChildIsExposedInsideItsBorder) {
    Tester c;
    const uint32_t root = Wire::Get().root->drawable.id;
    const uint32_t top = c.Window(root, 150, 150, 100, 80, 1, 5, true);
    const uint32_t child = c.NewId();
    c.Send(Req(c.o, 1, uint8_t(Wire::Get().root->drawable.depth))
               .C32(child).C32(top).C16(20).C16(10).C16(30).C16(20).C16(4).C16(1).C32(0)
               .C32(kBackPixel | 0x8 | kEventMask).C32(3).C32(11).C32(kExposureMask)
               .Done());
    c.MapSubwindows(top);
    c.Map(top);
    Model m;
    const int t = m.Add(top, 0, 150, 150, 100, 80);
    m.wins[size_t(t)].mapped = true;
    // The child's outer rectangle as the model sees it, the border included.
    const int k = m.Add(child, t, 20, 10, 38, 28);
    m.wins[size_t(k)].mapped = true;
    auto got = Covered(m, c.Exposes(c.Settle()));
    PelSet inside;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) inside.insert({x, y});
    ExpectExposed(m, got, k, inside);
    ExpectExposed(m, got, t, Shown(m, t));
    EXPECT_EQ(hvtest::ScreenPels(150 + 21, 150 + 11, 1, 1)[0], 11) << "border";
    EXPECT_EQ(hvtest::ScreenPels(150 + 30, 150 + 20, 1, 1)[0], 3) << "background";
}

// Another top-level over part of the scene goes away: each window of the scene, children
// included, is exposed for what it shows now and did not before, and painted there.
TEST_P(WireExpose, UnmappingATopLevelOverChildrenExposesEachOfThem) {
    Scene s;
    s.MapAll();
    s.Round();
    const uint32_t cover = s.c.Window(Wire::Get().root->drawable.id, 130, 120, 70, 90, 1, 7, true);
    const int k = s.m.Add(cover, 0, 130, 120, 70, 90);
    s.c.Map(cover);
    s.m.wins[size_t(k)].mapped = true;
    s.Round();
    std::map<int, PelSet> before;
    for (int i : {s.top, s.a, s.b, s.cc}) before[i] = Shown(s.m, i);
    s.c.Unmap(cover);
    s.m.wins[size_t(k)].mapped = false;
    auto got = s.Round();
    for (int i : {s.top, s.a, s.b, s.cc, s.d}) {
        SCOPED_TRACE("window " + std::to_string(i));
        ExpectExposed(s.m, got, i, Minus(Shown(s.m, i), before[i]));
    }
    ExpectBackground(s.m, s.top, 5);
    ExpectBackground(s.m, s.a, 3);
    ExpectBackground(s.m, s.b, 4);
}

// A source window that is not shown at all (never mapped, or a child unmapped inside a shown
// top-level) gives nothing: all of the rectangle is reported.
TEST_P(WireExpose, CopiesFromAnUnmappedWindowReportTheWholeRectangle) {
    Scene s;
    s.MapAll();
    s.Round();
    const uint32_t never = s.c.Window(Wire::Get().root->drawable.id, 500, 500, 40, 30, 1, 7, true);
    s.c.Unmap(s.m.wins[size_t(s.a)].id);
    const uint32_t into = s.c.Pixmap(8, 60, 50);
    const uint32_t gc = s.c.ExposuresGC(into, true);
    s.c.Settle();
    for (uint32_t src : {never, s.m.wins[size_t(s.a)].id}) {
        s.c.CopyArea(src, into, gc, 0, 0, 5, 6, 20, 10);
        std::vector<Graphics> got = GraphicsEvents(s.c, s.c.Settle());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].drawable, into);
        EXPECT_EQ(std::vector<int>({got[0].x, got[0].y, got[0].w, got[0].h, got[0].count}),
                  std::vector<int>({5, 6, 20, 10, 0}));
    }
}

// A framed top-level minimised and restored: nothing while it is minimised, one full series
// when it comes back.
TEST_P(WireExpose, AFrameRestoredFromMinimisedIsExposedWholeOnce) {
    Tester c;
    const uint32_t id = c.Window(Wire::Get().root->drawable.id, 100, 100, 120, 90, 1, 5, false);
    c.Map(id);
    c.Settle();
    WindowPtr w = Lookup(id);
    ASSERT_NE(w, nullptr);
    const HWND frame = hvWindowInfoPtr(w)->frame;
    Model m;
    const int t = m.Add(id, 0, 0, 0, 120, 90);
    auto whole = [&](int width, int height) {
        PelSet all;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) all.insert({x, y});
        return all;
    };
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    EXPECT_TRUE(c.Settle().empty());
    WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
    ExpectExposed(m, Covered(m, c.Exposes(c.Settle())), t, whole(120, 90));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WireExpose, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("msb") : std::string("lsb");
                         });

} // namespace
