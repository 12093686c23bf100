// Pixel round trips over the wire through the real back end: raw clients of both byte orders
// draw known patterns into pixmaps and windows with PutImage, PolyFillRectangle and text of the
// 7 x 13 fixed font, and GetImage in ZPixmap and XYPixmap must give back exactly those pels.
#include <random>

#include "wire_client.h"

namespace {

using namespace wire;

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
