// Text through the glyph bitmap of a 7 x 13 font and through the image road of a font with a
// huge glyph, into pixmaps of depth 1 and 8 and a window, read back pel for pel.
#include <random>

#include "font.h"
#include "hv_fixture.h"
#include "mi.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// A font of one glyph per code, images in rows of (w + 7) / 8 bytes, top row first.
struct TableFont {
    FontRec font{};
    // Each entry's bits points into the matching element of images, so neither the outer vector
    // nor its rows may be resized once the constructor has run.
    std::vector<CharInfoRec> glyphs;
    std::vector<std::vector<uint8_t>> images;

    TableFont(int lsb, int rsb, int ascent, int descent, int width, bool terminal,
              unsigned seed) {
        glyphs.resize(256);
        images.resize(256);
        // The generator's sequence is fixed by the standard, so a seed gives the same glyphs on
        // each run and a failure can be repeated.
        std::mt19937 rng(seed);
        // A 7 x 13 glyph has a stride of 1 byte. The 400 x 700 one has a stride of 50, or 35000
        // bytes an image.
        int w = rsb - lsb, h = ascent + descent, stride = (w + 7) / 8;
        for (int c = 0; c < 256; c++) {
            CharMetricsRec &m = glyphs[size_t(c)].metrics;
            m = {int16_t(lsb), int16_t(rsb), int16_t(width), int16_t(ascent), int16_t(descent),
                 0};
            images[size_t(c)].resize(size_t(stride) * size_t(h));
            // The padding bits are random too. At width 7 the lowest bit of each byte lies outside
            // the glyph, so a renderer that copied whole bytes would show stray ink.
            for (auto &b : images[size_t(c)]) b = uint8_t(rng());
            glyphs[size_t(c)].bits = reinterpret_cast<char *>(images[size_t(c)].data());
        }
        font.refcnt = 1;
        font.info.lastCol = 255;
        font.info.terminalFont = terminal;
        // All glyphs share one set of metrics, so the smallest and the largest bounds are equal.
        font.info.maxbounds = font.info.minbounds = glyphs[0].metrics;
        font.info.fontAscent = int16_t(ascent);
        font.info.fontDescent = int16_t(descent);
        font.maxPrivate = -1;
        hvRealizeFont(Backend::Get().screen, &font);
    }
    ~TableFont() {
        // Unrealizing comes first, while the array of font privates still exists.
        hvUnrealizeFont(Backend::Get().screen, &font);
        free(font.devPrivates);
    }
    // Whether pel (gx, gy) of code c's image is set.
    bool Ink(int c, int gx, int gy) const {
        const CharMetricsRec &m = glyphs[size_t(c)].metrics;
        int stride = (m.rightSideBearing - m.leftSideBearing + 7) / 8;
        // The leftmost pel is the top bit of its byte. With a stride of 50, pel (9, 2) is in byte
        // 2 * 50 + 1 = 101, at bit 6.
        return (images[size_t(c)][size_t(gy * stride + gx / 8)] >> (7 - gx % 8)) & 1;
    }
};

// The pels a string at (x, y) sets: ink for Poly, the background box too for Image.
std::vector<int> Expect(const TableFont &f, const std::string &s, int x, int y, int W, int H,
                        int background, int fg, int bg, bool image) {
    // Nothing is clipped in this function. Callers have to choose the position and the size so
    // that the background box and the ink both fit into W x H, or the writes go out of range.
    std::vector<int> want(size_t(W) * size_t(H), background);
    const CharMetricsRec &m0 = f.glyphs[0].metrics;
    if (image)
        for (int py = y - f.font.info.fontAscent; py < y + f.font.info.fontDescent; py++)
            for (int px = x; px < x + int(s.size()) * m0.characterWidth; px++)
                want[size_t(py * W + px)] = bg;
    // The background box is complete before the first glyph is laid down, so ink reaching into a
    // neighbour's cell is not wiped out.
    int pen = x;
    for (unsigned char c : s) {
        const CharMetricsRec &m = f.glyphs[c].metrics;
        // y is the baseline, and glyph row 0 lies ascent rows above it: with y = 20 and an ascent
        // of 11 the image starts in row 9.
        for (int gy = 0; gy < m.ascent + m.descent; gy++)
            for (int gx = 0; gx < m.rightSideBearing - m.leftSideBearing; gx++)
                if (f.Ink(c, gx, gy))
                    want[size_t((y - m.ascent + gy) * W + pen + m.leftSideBearing + gx)] = fg;
        pen += m.characterWidth;
    }
    return want;
}

// Stops after five wrong pels so that a wholly wrong picture does not flood the log. got must hold
// at least as many pels as want.
void Compare(const std::vector<uint8_t> &got, const std::vector<int> &want, int W) {
    int wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < 5; i++)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "pel (" << i % size_t(W) << ", " << i / size_t(W) << ") is "
                          << int(got[i]) << ", want " << want[i];
            wrong++;
        }
}

struct Case {
    const char *name;
    int depth;
    bool image;
};

void DrawIntoPixmap(TableFont &f, const Case &c, const std::string &s) {
    SCOPED_TRACE(c.name);
    const int W = 700, H = 40, x = 5, y = 20;
    // At depth 8 the three values differ, so untouched pels, ink and box can be told apart. At
    // depth 1 the box has the same value as the untouched background.
    const int background = c.depth == 1 ? 0 : 0x22, fg = c.depth == 1 ? 1 : 0x7A,
              bg = c.depth == 1 ? 0 : 0x13;
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, c.depth);
    hvtest::FillPixmap(pixmap, uint8_t(background));
    TestGC gc(c.depth);
    gc->fgPixel = CARD32(fg);
    gc->bgPixel = CARD32(bg);
    gc->font = &f.font;
    gc.Validate(&pixmap->drawable);
    // The glyph calls below receive only glyph records, not character codes. The codes have to be
    // handed over here first, for the same string and font.
    hvFontPrep(gc.get(), int(s.size()), s.data(), 8);
    std::vector<CharInfoPtr> glyphs;
    for (unsigned char ch : s) glyphs.push_back(&f.glyphs[ch]);
    if (c.image)
        gc->ops->ImageGlyphBlt(&pixmap->drawable, gc.get(), x, y, unsigned(s.size()),
                               glyphs.data(), nullptr);
    else
        gc->ops->PolyGlyphBlt(&pixmap->drawable, gc.get(), x, y, unsigned(s.size()),
                              glyphs.data(), nullptr);
    Compare(hvtest::PixmapPels(pixmap), Expect(f, s, x, y, W, H, background, fg, bg, c.image),
            W);
    hvDestroyPixmap(pixmap);
}

const Case kPixmapCases[] = {
    {"poly depth 8", 8, false},
    {"poly depth 1", 1, false},
    {"image depth 8", 8, true},
    {"image depth 1", 1, true},
};

TEST(GlyphBlt, SevenByThirteenFontIntoPixmaps) {
    TableFont f(0, 7, 11, 2, 7, false, 1);
    std::string s = "Hello, world! ABC abc 0123 \x41\x41 ~";
    for (const Case &c : kPixmapCases) DrawIntoPixmap(f, c, s);
    // The same font served all four cases, so its glyph bitmap was carried from one to the next.
    // The checks see the state after the last of them.
    hvFontPriv *priv = hvFontPrivPtr(&f.font);
    ASSERT_NE(priv, nullptr);
    ASSERT_NE(priv->glyphs, nullptr);
    EXPECT_EQ(priv->glyphs->cellWidth, 8);
    EXPECT_EQ(priv->glyphs->cellHeight, 16);
    // In cells of 8 x 16 this is the fifth column and the second row, counted from the bitmap's
    // origin.
    EXPECT_EQ(priv->glyphs->glyphX[0x41], 32);
    EXPECT_EQ(priv->glyphs->glyphY[0x41], 16);
    EXPECT_LT(priv->glyphs->glyphY['z'], 0); // never drawn
}

TEST(GlyphBlt, BothGlyphRenderersFillTheSameCells) {
    for (int drawBits : {0, 1}) {
        SCOPED_TRACE(drawBits ? "GpiDrawBits" : "transfer bitmap");
        // The switch is global, so it is set before the font exists and the whole glyph bitmap is
        // made under one setting. It goes back to 0 below, and since a wrong pel is not a fatal
        // failure, that line is still reached.
        hvNewGlyphPixmap = drawBits;
        // A font whose glyphs sit right of the origin and below the baseline, and one narrower
        // than its cell.
        TableFont f(1, 6, 9, 4, 7, false, 10 + unsigned(drawBits));
        std::string s = "The quick brown fox";
        for (const Case &c : kPixmapCases) DrawIntoPixmap(f, c, s);
        hvNewGlyphPixmap = 0;
    }
}

TEST(GlyphBlt, ShowMeGlyphsPutsTheGlyphBitmapAtTheScreensLowerLeft) {
    TableFont f(0, 7, 11, 2, 7, false, 12);
    hvShowMeGlyphs = 1;
    DrawIntoPixmap(f, kPixmapCases[0], "AZaz");
    hvShowMeGlyphs = 0;
    PixmapPtr glyphs = hvFontPrivPtr(&f.font)->glyphs->pixmap;
    const int W = glyphs->drawable.width, H = glyphs->drawable.height;
    std::vector<uint8_t> bits = hvtest::PixmapPels(glyphs);
    // The strip starts H rows above the bottom edge of the screen, at its left side.
    std::vector<uint8_t> shown = hvtest::ScreenPels(0, Backend::Get().screen->height - H, W, H);
    int one = -1, zero = -1, wrong = 0, set = 0;
    for (size_t i = 0; i < bits.size() && wrong < 5; i++) {
        // The screen pels for set and clear bits are not assumed. The first bit of each kind
        // teaches its value through this reference, and later bits of that kind have to match it.
        int &want = bits[i] ? one : zero;
        set += bits[i] != 0;
        if (want < 0) want = shown[i];
        if (shown[i] != want && wrong++ < 5)
            ADD_FAILURE() << "screen pel " << i % size_t(W) << ", " << i / size_t(W);
    }
    EXPECT_GT(set, 0);
    // Without this check a strip of a single colour would pass the loop.
    EXPECT_NE(one, zero);
}

// Text with a stippled or tiled fill: inside the ink, the fill's pel at the fill origin's
// phase; elsewhere the background stays. Depth 1 and 8, both -7302 settings.
TEST(GlyphBlt, PatternedFillsShowOnlyInsideTheInkAtTheFillOrigin) {
    TableFont f(0, 7, 11, 2, 7, false, 20);
    const std::string s = "Fill \x41 phase";
    std::mt19937 rng(21);
    struct Fill {
        const char *name;
        int style, w, h;
    };
    const Fill fills[] = {{"stipple 5x3", miFillStippled, 5, 3},
                          {"stipple 8x8", miFillStippled, 8, 8},
                          {"tile 8x8", miFillTiled, 8, 8},
                          {"tile 3x7", miFillTiled, 3, 7}};
    for (int fast : {0, 1})
        for (int depth : {8, 1})
            for (const Fill &fl : fills) {
                SCOPED_TRACE(std::string(fl.name) + " depth " + std::to_string(depth) +
                             (fast ? " -7302" : ""));
                // Both settings have to give the same picture, so the expected pels below do not
                // depend on it.
                hvFastShadedText = fast;
                const int W = 200, H = 30, x = 3, y = 18, background = depth == 1 ? 0 : 0x22;
                const int fg = depth == 1 ? 1 : 0x7A;
                PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, depth);
                hvtest::FillPixmap(pixmap, uint8_t(background));
                // The fill: a stipple of random bits, or a tile of random pels.
                const int fillDepth = fl.style == miFillStippled ? 1 : depth;
                PixmapPtr pattern = hvCreatePixmap(Backend::Get().screen, fl.w, fl.h, fillDepth);
                std::vector<int> pels(size_t(fl.w * fl.h));
                {
                    // The inner scope ends this GC before the pattern serves as a fill. The
                    // pattern is drawn pel by pel with spans of length one, and each new
                    // foreground needs a Validate before it is used.
                    TestGC pgc(fillDepth);
                    for (int py = 0; py < fl.h; py++)
                        for (int px = 0; px < fl.w; px++) {
                            int v = int(rng() & (fillDepth == 1 ? 1 : 0xFF));
                            pels[size_t(py * fl.w + px)] = v;
                            pgc->fgPixel = CARD32(v);
                            pgc.Validate(&pattern->drawable);
                            SpanPoint at{int16_t(px), int16_t(py)};
                            int one = 1;
                            pgc->ops->FillSpans(&pattern->drawable, pgc.get(), 1, &at, &one, 0);
                        }
                }
                TestGC gc(depth);
                gc->fgPixel = CARD32(fg);
                gc->font = &f.font;
                gc->fillStyle = fl.style;
                if (fl.style == miFillStippled)
                    gc->stipple = pattern;
                else
                    gc->tile.pixmap = pattern, gc->pixelTile = 0;
                // Neither part is a multiple of a pattern size used here, so a fill that ignored
                // the origin would come out shifted.
                gc->tileStippleOrigin = {4, -3};
                gc.Validate(&pixmap->drawable);
                hvFontPrep(gc.get(), int(s.size()), s.data(), 8);
                std::vector<CharInfoPtr> glyphs;
                for (unsigned char ch : s) glyphs.push_back(&f.glyphs[ch]);
                gc->ops->PolyGlyphBlt(&pixmap->drawable, gc.get(), x, y, unsigned(s.size()),
                                      glyphs.data(), nullptr);
                // Ink marked 1 by Expect; the fill's pel there.
                std::vector<int> want = Expect(f, s, x, y, W, H, 0, 1, 0, false);
                for (int py = 0; py < H; py++)
                    for (int px = 0; px < W; px++) {
                        int &v = want[size_t(py * W + px)];
                        if (!v) {
                            v = background;
                            continue;
                        }
                        // In C++ the remainder of a negative number is negative or zero, so the
                        // size is added and the remainder taken again. For px = 0 and width 5, -4
                        // % 5 is -4, which becomes column 1.
                        int fx = ((px - 4) % fl.w + fl.w) % fl.w, fy = ((py + 3) % fl.h + fl.h) % fl.h;
                        int p = pels[size_t(fy * fl.w + fx)];
                        // A clear stipple bit leaves the destination alone, even inside the ink. A
                        // tile gives its own pel for each ink pel, and the foreground plays no
                        // part.
                        v = fl.style == miFillStippled ? (p ? fg : background) : p;
                    }
                Compare(hvtest::PixmapPels(pixmap), want, W);
                // The GC lives until the end of the loop body, longer than the pattern, so its
                // pointers are cleared before the pattern is destroyed.
                gc->stipple = nullptr;
                gc->tile.pixmap = nullptr;
                hvDestroyPixmap(pattern);
                hvDestroyPixmap(pixmap);
            }
    hvFastShadedText = 0;
}

TEST(GlyphBlt, TerminalFontImageTextOfEveryColourPair) {
    // Every glyph fills its cell: no background box is drawn.
    TableFont f(0, 7, 11, 2, 7, true, 2);
    // The four pairs cover each combination of ink and cell at depth 1. With equal colours the
    // text has to vanish into a solid block.
    const int pairs[][2] = {{1, 0}, {0, 1}, {0, 0}, {1, 1}};
    for (const auto &p : pairs) {
        SCOPED_TRACE("fg " + std::to_string(p[0]) + " bg " + std::to_string(p[1]));
        const int W = 100, H = 20;
        PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, 1);
        hvtest::FillPixmap(pixmap, 0);
        TestGC gc(1);
        gc->fgPixel = CARD32(p[0]);
        gc->bgPixel = CARD32(p[1]);
        gc->font = &f.font;
        gc.Validate(&pixmap->drawable);
        std::string s = "Xy";
        hvFontPrep(gc.get(), 2, s.data(), 8);
        CharInfoPtr glyphs[2] = {&f.glyphs['X'], &f.glyphs['y']};
        gc->ops->ImageGlyphBlt(&pixmap->drawable, gc.get(), 1, 12, 2, glyphs, nullptr);
        // Markers 2 (ink) and 3 (cell) become the foreground and the background.
        std::vector<int> want = Expect(f, s, 1, 12, W, H, 0, 2, 3, true);
        // No pel of depth 1 can be 2 or 3, so the markers stay distinct from the untouched 0 even
        // when foreground and background are equal.
        for (int &v : want) v = v == 2 ? p[0] : v == 3 ? p[1] : v;
        Compare(hvtest::PixmapPels(pixmap), want, W);
        hvDestroyPixmap(pixmap);
    }
}

TEST(GlyphBlt, HugeGlyphThroughTheImageRoad) {
    // 400 x 700 pels: no glyph bitmap, and more rows than one scratch-buffer load at depth 1.
    TableFont f(-3, 397, 690, 10, 420, false, 3);
    // The left bearing of -3 puts the first ink in column 7. The second pen position is 430, so
    // its ink ends before column 827, and the rows run from 5 to 704. Both glyphs fit, as Expect
    // requires.
    const int W = 900, H = 720, x = 10, y = 695;
    for (int depth : {1, 8}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const int fg = depth == 1 ? 1 : 0x5C;
        PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, depth);
        hvtest::FillPixmap(pixmap, 0);
        TestGC gc(depth);
        gc->fgPixel = CARD32(fg);
        gc->font = &f.font;
        gc.Validate(&pixmap->drawable);
        std::string s = "ab";
        hvFontPrep(gc.get(), 2, s.data(), 8);
        CharInfoPtr glyphs[2] = {&f.glyphs['a'], &f.glyphs['b']};
        gc->ops->PolyGlyphBlt(&pixmap->drawable, gc.get(), x, y, 2, glyphs, nullptr);
        Compare(hvtest::PixmapPels(pixmap), Expect(f, s, x, y, W, H, 0, fg, 0, false), W);
        hvDestroyPixmap(pixmap);
    }
    // hvFontPrep was called as for any font, yet no glyph bitmap may have been made for this one.
    EXPECT_EQ(hvFontPrivPtr(&f.font)->glyphs, nullptr);
}

TEST(GlyphBlt, WindowTextThroughTheGlyphBitmap) {
    struct {
        const char *name;
        bool image, terminal;
    } cases[] = {{"poly", false, false}, {"image", true, false}, {"image, terminal", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool image = c.image;
        // A fresh font for each case, because the terminal flag has to be in place before the font
        // is realized.
        TableFont f(0, 7, 11, 2, 7, c.terminal, 4);
        const int W = 300, H = 30, x = 4, y = 15;
        TestWindow win(200, 300, W, H);
        TestGC clear(8);
        // Expect is given 0 as the background, so the window is first filled with that pel instead
        // of relying on what the screen held.
        clear->fgPixel = 0;
        clear.Validate(win.drawable());
        RectangleRec all{0, 0, W, H};
        hvPolyFillRect(win.drawable(), clear.get(), 1, &all);
        TestGC gc(8);
        gc->fgPixel = 0x41;
        gc->bgPixel = 0x12;
        gc->font = &f.font;
        gc.Validate(win.drawable());
        std::string s = "Window text";
        hvFontPrep(gc.get(), int(s.size()), s.data(), 8);
        std::vector<CharInfoPtr> glyphs;
        for (unsigned char ch : s) glyphs.push_back(&f.glyphs[ch]);
        if (image)
            gc->ops->ImageGlyphBlt(win.drawable(), gc.get(), x, y, unsigned(s.size()),
                                   glyphs.data(), nullptr);
        else
            gc->ops->PolyGlyphBlt(win.drawable(), gc.get(), x, y, unsigned(s.size()),
                                  glyphs.data(), nullptr);
        // Drawing uses window coordinates but the pels are read from the screen, so the window's
        // position is the corner of the area read.
        Compare(hvtest::ScreenPels(200, 300, W, H), Expect(f, s, x, y, W, H, 0, 0x41, 0x12, image),
                W);
    }
}

TEST(GlyphBlt, MissingCharactersFallBackInsteadOfGoingOutOfStep) {
    TableFont f(0, 7, 11, 2, 7, false, 5);
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 60, 20, 8);
    TestGC gc(8);
    gc->font = &f.font;
    gc.Validate(&pixmap->drawable);
    std::string s = "abc";
    hvFontPrep(gc.get(), 3, s.data(), 8);
    CharInfoPtr two[2] = {&f.glyphs['a'], &f.glyphs['c']};
    // Three codes were prepared but only two glyphs arrive, as when the font lacks the 'b'. Paired
    // by position, the glyph for 'c' would be taken for 'b', so the answer has to be 0, meaning
    // the glyph bitmap cannot be used.
    EXPECT_EQ(hvCheckFontPixmapGlyphs(&f.font, 2, two), 0);
    hvFontPrep(gc.get(), 3, s.data(), 16);
    CharInfoPtr three[3] = {&f.glyphs['a'], &f.glyphs['b'], &f.glyphs['c']};
    EXPECT_EQ(hvCheckFontPixmapGlyphs(&f.font, 3, three), 0);
    hvDestroyPixmap(pixmap);
}

} // namespace
