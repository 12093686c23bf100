// Pixel round trips over the wire through the real back end: raw clients of both byte orders
// draw known patterns into pixmaps and windows with PutImage, PolyFillRectangle and text of the
// 7 x 13 fixed font, and GetImage in ZPixmap and XYPixmap must give back exactly those pels.
#include <random>

#include "atom.h"
#include "desk_client.h"
#include "dispatch.h"
#include "font.h"
#include "loopback_core.h"
#include "raw_client.h"
#include "resource.h"

namespace {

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

int ZStride(int w, int depth) {
    return depth == 1 ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
}

// A w x h image of pels, kept as values; Z() lays it out as the wire wants.
struct Pattern {
    int w, h, depth;
    std::vector<uint8_t> pels;
    Pattern(int w_, int h_, int depth_, unsigned seed) : w(w_), h(h_), depth(depth_) {
        std::mt19937 rng(seed);
        pels.resize(size_t(w) * size_t(h));
        for (auto &p : pels) p = uint8_t(rng() & (depth == 1 ? 1 : 0xFF));
    }
    uint8_t &at(int x, int y) { return pels[size_t(y) * size_t(w) + size_t(x)]; }
    void Fill(int x, int y, int fw, int fh, uint8_t v) {
        for (int j = y; j < y + fh; j++)
            for (int i = x; i < x + fw; i++) at(i, j) = v;
    }
    Bytes Z() const {
        Bytes z(size_t(ZStride(w, depth)) * size_t(h), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t v = pels[size_t(y) * size_t(w) + size_t(x)];
                uint8_t *row = z.data() + size_t(y) * size_t(ZStride(w, depth));
                if (depth == 1)
                    row[x / 8] |= uint8_t(v << (7 - x % 8));
                else
                    row[x] = v;
            }
        return z;
    }
};

// The ZPixmap and every plane of the XYPixmap of (x, y, w, h) match the pattern's pels.
void ExpectImage(Client &c, uint32_t drawable, int x, int y, const Pattern &p) {
    Bytes z = c.GetImage(kZPixmap, drawable, x, y, p.w, p.h, 0xFFFFFFFF);
    ASSERT_EQ(z.size(), size_t(ZStride(p.w, p.depth)) * size_t(p.h));
    EXPECT_TRUE(z == p.Z()) << "ZPixmap differs";
    Bytes xy = c.GetImage(kXYPixmap, drawable, x, y, p.w, p.h, 0xFFFFFFFF);
    const size_t row = size_t(ZStride(p.w, 1)), plane = row * size_t(p.h);
    ASSERT_EQ(xy.size(), plane * size_t(p.depth));
    int wrong = 0;
    for (int d = 0; d < p.depth; d++) {
        const int bit = p.depth - 1 - d; // most significant plane first
        for (int py = 0; py < p.h && wrong < 5; py++)
            for (int px = 0; px < p.w && wrong < 5; px++) {
                int got = (xy[size_t(d) * plane + size_t(py) * row + size_t(px / 8)] >>
                           (7 - px % 8)) & 1;
                int want = (p.pels[size_t(py) * size_t(p.w) + size_t(px)] >> bit) & 1;
                if (got != want) {
                    ADD_FAILURE() << "XYPixmap plane " << bit << " pel (" << px << ", " << py
                                  << ")";
                    wrong++;
                }
            }
    }
}

class WireImage : public testing::TestWithParam<bool> {};

// PolyText8 and ImageText8 of the 7 x 13 fixed font into pixmaps of depth 8 and 1: the ink
// (and for image text the background box) in the GC's colours, read back by GetImage and
// matched against the font's own glyphs.
TEST_P(WireImage, TextOfASevenByThirteenFontReadsBackAsItsGlyphs) {
    Client c(GetParam());
    const uint32_t fid = c.NewId();
    const std::string name = "7x13";
    c.Send(Req(c.o, 45).C32(fid).C16(unsigned(name.size())).C16(0)
               .Data(Bytes(name.begin(), name.end())).Done());
    c.Sync();
    // The font resource type by its value: the platform's headers define RT_FONT as well.
    auto *font = static_cast<FontPtr>(LookupResourceByType(fid, RESTYPE(4)));
    ASSERT_NE(font, nullptr);
    std::string text = "Hello, 7x13 ~{|}";
    std::vector<CharInfoPtr> glyphs(text.size());
    unsigned long count = 0;
    font->get_glyphs(font, text.size(), reinterpret_cast<unsigned char *>(text.data()),
                     Linear8Bit, &count, glyphs.data());
    ASSERT_EQ(count, text.size());
    for (int depth : {8, 1})
        for (bool image : {false, true}) {
            SCOPED_TRACE(std::string(image ? "ImageText8" : "PolyText8") + " depth " +
                         std::to_string(depth));
            const int W = 200, H = 20, x = 4, y = 15;
            const unsigned long fg = depth == 1 ? 1 : 0x6B, bg = depth == 1 ? 0 : 0x19;
            const int background = depth == 1 ? 0 : 0x44;
            uint32_t pixmap = c.Pixmap(depth, W, H);
            uint32_t gc = c.GC(pixmap, unsigned(background));
            c.FillRect(pixmap, gc, 0, 0, W, H);
            // Foreground, background and font.
            c.Send(Req(c.o, 56).C32(gc).C32(0x4 | 0x8 | 0x4000).C32(fg).C32(bg).C32(fid).Done());
            if (image)
                c.Send(Req(c.o, 76, uint8_t(text.size())).C32(pixmap).C32(gc).C16(x).C16(y)
                           .Data(Bytes(text.begin(), text.end())).Done());
            else
                c.Send(Req(c.o, 74).C32(pixmap).C32(gc).C16(x).C16(y).C8(unsigned(text.size()))
                           .C8(0).Data(Bytes(text.begin(), text.end())).Done());
            c.Sync();
            Pattern want(W, H, depth, 0);
            want.Fill(0, 0, W, H, uint8_t(background));
            int pen = x;
            if (image) {
                int width = 0;
                for (CharInfoPtr g : glyphs) width += g->metrics.characterWidth;
                want.Fill(x, y - font->info.fontAscent, width,
                          font->info.fontAscent + font->info.fontDescent, uint8_t(bg));
            }
            for (CharInfoPtr g : glyphs) {
                const CharMetricsRec &m = g->metrics;
                const int gw = m.rightSideBearing - m.leftSideBearing, stride = (gw + 7) / 8;
                const auto *bits = reinterpret_cast<const uint8_t *>(g->bits);
                for (int gy = 0; gy < m.ascent + m.descent; gy++)
                    for (int gx = 0; gx < gw; gx++)
                        if ((bits[gy * stride + gx / 8] >> (7 - gx % 8)) & 1)
                            want.at(pen + m.leftSideBearing + gx, y - m.ascent + gy) = uint8_t(fg);
                pen += m.characterWidth;
            }
            ExpectImage(c, pixmap, 0, 0, want);
            c.Send(Req(c.o, 54).C32(pixmap).Done());
            c.Send(Req(c.o, 60).C32(gc).Done());
        }
    c.Send(Req(c.o, 46).C32(fid).Done()); // CloseFont
    c.Sync();
}

TEST_P(WireImage, PixmapsGiveBackWhatWasDrawnInBothFormats) {
    Client c(GetParam());
    struct Case {
        int depth, w, h;
    };
    // 4000 pels at 8 bits come back two lines a strip, 9000-byte lines one a strip.
    const Case cases[] = {{8, 4000, 16}, {8, 9000, 20}, {8, 37, 50}, {1, 4000, 30},
                          {1, 9000, 12}, {1, 77, 9}};
    unsigned seed = GetParam() ? 100 : 1;
    for (const Case &k : cases) {
        SCOPED_TRACE("depth " + std::to_string(k.depth) + " width " + std::to_string(k.w));
        uint32_t pixmap = c.Pixmap(k.depth, k.w + 3, k.h + 2);
        uint32_t gc = c.GC(pixmap, k.depth == 1 ? 1 : 0xC3);
        Pattern p(k.w, k.h, k.depth, seed++);
        c.PutZ(pixmap, gc, k.depth, 2, 1, k.w, k.h, p.Z());
        // A filled rectangle over part of it, in the GC's foreground.
        c.FillRect(pixmap, gc, 5, 3, std::min(k.w - 3, 300), std::min(k.h - 2, 5));
        p.Fill(3, 2, std::min(k.w - 3, 300), std::min(k.h - 2, 5), k.depth == 1 ? 1 : 0xC3);
        c.Sync();
        ExpectImage(c, pixmap, 2, 1, p);
        c.Send(Req(c.o, 54).C32(pixmap).Done()); // FreePixmap
        c.Send(Req(c.o, 60).C32(gc).Done());     // FreeGC
    }
    c.Sync();
}

TEST_P(WireImage, WindowsGiveBackWhatWasDrawn) {
    Client c(GetParam());
    const int x = GetParam() ? 300 : 100;
    uint32_t window = c.Window(x, 400, 640, 60);
    c.Sync();
    desk::Pump();
    uint32_t gc = c.GC(window, 0x2A);
    Pattern p(600, 50, 8, GetParam() ? 7 : 8);
    c.PutZ(window, gc, 8, 10, 5, 600, 50, p.Z());
    c.FillRect(window, gc, 20, 10, 100, 7);
    p.Fill(10, 5, 100, 7, 0x2A);
    c.Sync();
    ExpectImage(c, window, 10, 5, p);
    c.Send(Req(c.o, 4).C32(window).Done()); // DestroyWindow
    c.Sync();
    desk::Pump();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WireImage, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? std::string("msb") : std::string("lsb");
                         });

} // namespace
