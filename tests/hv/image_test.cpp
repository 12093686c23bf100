// PutImage of every format into pixmaps of depth 1 and 8 and into a window, through the strip
// road and the direct one, read back pel for pel against the image decoded here.
#include <random>

#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// The X protocol's format numbers; 3 serves below as an unknown one.
constexpr int kXYBitmap = 0, kXYPixmap = 1, kZPixmap = 2;

using PutImageFn = void (*)(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char *);

// Image data in the layout PutImage takes, with its own decoder, so the expected pels do not
// depend on the code under test.
struct Image {
    int format, depth, w, h, pad;
    std::vector<uint8_t> bytes;

    // The left pad takes up bits in the row before rounding to 32: 37 pels with pad 3 need 8
    // bytes, with pad 31 they need 12.
    int BitStride() const { return (w + pad + 31) / 32 * 4; }
    int Stride() const {
        if (format != kZPixmap) return BitStride();
        // ZPixmap rows carry no left pad. At depth 8 a row of 5 pels rounds up to 8 bytes.
        return depth == 1 ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    }
    // An XYPixmap holds one complete bitmap per plane, one after another: 37 x 5 at depth 8
    // without pad is 8 * 5 * 8 = 320 bytes.
    size_t Size() const {
        size_t plane = size_t(Stride()) * size_t(h);
        return format == kXYPixmap ? plane * size_t(depth) : plane;
    }
    // The leftmost pel is the high bit of its byte, so x 0 tests 0x80.
    static int Bit(const uint8_t *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
    // The value of pel (x, y): the bit for XYBitmap, the pel for the others.
    int Pel(int x, int y) const {
        if (format == kZPixmap) {
            const uint8_t *row = bytes.data() + size_t(y) * size_t(Stride());
            return depth == 1 ? Bit(row, x) : row[x];
        }
        size_t plane = size_t(Stride()) * size_t(h);
        int v = 0;
        int planes = format == kXYPixmap ? depth : 1;
        // Planes come most significant first: at depth 8 the bit from plane 0 is shifted up to bit
        // 7 by the seven that follow.
        for (int p = 0; p < planes; p++)
            v = v << 1 | Bit(bytes.data() + p * plane + size_t(y) * size_t(Stride()), x + pad);
        return v;
    }
};

// A fixed seed makes the same bytes on each run, so a failure can be repeated. The padding bits
// are random as well, so a road that draws them is likely to give a wrong pel. The fields are
// filled in before the resize because Size depends on them.
Image MakeImage(int format, int depth, int w, int h, int pad, unsigned seed) {
    Image img{format, depth, w, h, format == kZPixmap ? 0 : pad, {}};
    std::mt19937 rng(seed);
    img.bytes.resize(img.Size());
    for (auto &b : img.bytes) b = uint8_t(rng());
    return img;
}

struct Road {
    const char *name;
    PutImageFn put;
};
// Both roads share one signature, so the same checks run over the two of them.
const Road kRoads[] = {{"strip", gfbPutImage}, {"direct", gfbPutImage32}};

// Puts the image at (x, y) into a pixmap cleared to `background`, with foreground 0xA5 and
// background 0x3C for bitmaps; every pel must be the decoded one, the border untouched.
// A negative x clips the image's left part.
void RoundTrip(const Road &road, const Image &img, int x, int y, CARD32 planeMask = ~0u) {
    // Leaves 3 columns to the right and 2 rows below the image, besides the x columns and y rows
    // before it, where stray writes would show.
    const int W = img.w + x + 3, H = img.h + y + 2;
    // Not zero at depth 8, so a pel wrongly cleared differs from one left alone.
    const uint8_t background = img.depth == 1 ? 0 : 0x11;
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, W, H, img.depth);
    ASSERT_NE(pixmap, nullptr);
    hvtest::FillPixmap(pixmap, background);
    TestGC gc(img.depth);
    gc->fgPixel = img.depth == 1 ? 1 : 0xA5;
    gc->bgPixel = img.depth == 1 ? 0 : 0x3C;
    gc->planeMask = planeMask;
    gc.Validate(&pixmap->drawable);
    std::vector<uint8_t> bytes = img.bytes; // exact size: ASan sees any read past the end
    road.put(&pixmap->drawable, gc.get(), img.depth, x, y, img.w, img.h, img.pad, img.format,
             reinterpret_cast<char *>(bytes.data()));
    std::vector<uint8_t> pels = hvtest::PixmapPels(pixmap);
    const CARD32 depthMask = img.depth == 1 ? 1 : 0xFF, mask = planeMask & depthMask;
    // Stops after five wrong pels, so a broken road does not print thousands of lines.
    int wrong = 0;
    for (int py = 0; py < H && wrong < 5; py++)
        for (int px = 0; px < W && wrong < 5; px++) {
            int want = background;
            if (px >= x && px < x + img.w && py >= y && py < y + img.h) {
                int v = img.Pel(px - x, py - y);
                if (img.format == kXYBitmap) v = int(v ? gc->fgPixel : gc->bgPixel);
                // Planes outside the mask keep the background: value 0xA5 with mask 0x0F over 0x11
                // gives 0x05 | 0x10 = 0x15.
                want = int((CARD32(v) & mask) | (background & ~mask & depthMask));
            }
            int got = pels[size_t(py) * size_t(W) + size_t(px)];
            if (got != want) {
                ADD_FAILURE() << "pel (" << px << ", " << py << ") is " << got << ", want "
                              << want;
                wrong++;
            }
        }
    hvDestroyPixmap(pixmap);
}

// 84 images: two roads, two depths, three formats, seven widths. The seed moves on with each, so
// no two share their random sequence. The pad of 3 applies to the XY formats, as MakeImage sets it
// to 0 for ZPixmap.
TEST(PutImage, RoundTripsEveryWidthFormatAndDepth) {
    // 511, 512 and 513 straddle a power of two, and 1, 5 and 513 end their rows in a partly used
    // word at 1 bit per pel.
    const int widths[] = {1, 5, 511, 512, 513, 1000, 9000};
    const int formats[] = {kXYBitmap, kXYPixmap, kZPixmap};
    unsigned seed = 1;
    for (const Road &road : kRoads)
        for (int depth : {1, 8})
            for (int format : formats)
                for (int w : widths) {
                    // Tall enough for the narrow images to pass a transfer bitmap's size.
                    int h = w >= 1000 ? 9 : w >= 500 ? 70 : 300;
                    SCOPED_TRACE(std::string(road.name) + " depth " + std::to_string(depth) +
                                 " format " + std::to_string(format) + " width " +
                                 std::to_string(w));
                    RoundTrip(road, MakeImage(format, depth, w, h, 3, seed++), 2, 1);
                }
}

TEST(PutImage, DataLargerThanOneTransferLoad) {
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        // 1000 x 40 pels: 40 000 bytes, above both the 8-bit bitmap and the scratch buffer.
        RoundTrip(road, MakeImage(kZPixmap, 8, 1000, 40, 0, 7), 0, 0);
        // 1000-bit rows, 200 of them: 25 600 bytes, above the 1-bit bitmap.
        RoundTrip(road, MakeImage(kXYBitmap, 8, 1000, 200, 0, 8), 1, 1);
        // The same 25 600 bytes as the bitmap above, 128 per row, but through the ZPixmap format.
        RoundTrip(road, MakeImage(kZPixmap, 1, 1000, 200, 0, 9), 1, 1);
        // Rows wider than the scratch buffer (and than any pixmap: the left part is clipped).
        RoundTrip(road, MakeImage(kZPixmap, 8, 40000, 2, 0, 10), -10000, 0);
    }
}

// With 37 pels the row grows from two 32-bit words to three at pad 28, so both row lengths and
// every starting bit within a word are covered. ZPixmap is absent because it has no left pad.
TEST(PutImage, EveryLeftPad) {
    for (const Road &road : kRoads)
        for (int pad = 0; pad < 32; pad++) {
            SCOPED_TRACE(std::string(road.name) + " pad " + std::to_string(pad));
            RoundTrip(road, MakeImage(kXYBitmap, 8, 37, 5, pad, 100 + pad), 1, 2);
            RoundTrip(road, MakeImage(kXYBitmap, 1, 37, 5, pad, 200 + pad), 1, 2);
            RoundTrip(road, MakeImage(kXYPixmap, 8, 37, 5, pad, 300 + pad), 1, 2);
        }
}

// The three masks open the low four planes, the high four, and the two outermost. For the XYPixmap
// those last two are the first and the last plane in the data.
TEST(PutImage, PartialPlaneMaskChangesOnlyItsPlanes) {
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        RoundTrip(road, MakeImage(kZPixmap, 8, 70, 9, 0, 11), 3, 3, 0x0F);
        RoundTrip(road, MakeImage(kXYBitmap, 8, 70, 9, 4, 12), 3, 3, 0xF0);
        RoundTrip(road, MakeImage(kXYPixmap, 8, 70, 9, 4, 13), 3, 3, 0x81);
        // A depth-1 drawable with its only plane masked off is left alone.
        RoundTrip(road, MakeImage(kXYBitmap, 1, 70, 9, 0, 14), 3, 3, 0);
        RoundTrip(road, MakeImage(kZPixmap, 1, 70, 9, 0, 15), 3, 3, 0);
    }
}

// A depth-1 result depends on the foreground and background alone, and the table holds the four
// combinations. With equal colours the source bits must make no difference.
TEST(PutImage, DepthOneBitmapReducesByForegroundAndBackground) {
    struct Case {
        CARD32 fg, bg;
        int one, zero; // the pel a source 1 and a source 0 become
    };
    const Case cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (const Road &road : kRoads)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(road.name) + " fg " + std::to_string(c.fg) + " bg " +
                         std::to_string(c.bg));
            PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 16, 1, 1);
            hvtest::FillPixmap(pixmap, 0);
            TestGC gc(1);
            gc->fgPixel = c.fg;
            gc->bgPixel = c.bg;
            gc->planeMask = 1;
            gc.Validate(&pixmap->drawable);
            // Sets pels 0 to 3 and 12 to 15. The last two bytes are padding, since a 16-pel row
            // still takes 32 bits.
            uint8_t bits[4] = {0xF0, 0x0F, 0, 0};
            road.put(&pixmap->drawable, gc.get(), 1, 0, 0, 16, 1, 0, kXYBitmap,
                     reinterpret_cast<char *>(bits));
            std::vector<uint8_t> pels = hvtest::PixmapPels(pixmap);
            for (int x = 0; x < 16; x++) {
                bool set = x < 4 || (x >= 12);
                EXPECT_EQ(pels[size_t(x)], set ? c.one : c.zero) << "pel " << x;
            }
            hvDestroyPixmap(pixmap);
        }
}

// With plane mask 0 no plane may reach the pixmap, and the three GC fields must read the same
// afterwards. Their values differ from one another, so a swapped or leftover value would show.
TEST(PutImage, XYPixmapLeavesTheGCAsItWas) {
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 8, 2, 8);
    hvtest::FillPixmap(pixmap, 0x55);
    TestGC gc(8);
    gc->fgPixel = 7;
    gc->bgPixel = 9;
    gc->planeMask = 0;
    gc.Validate(&pixmap->drawable);
    // Four bytes per row, 2 rows, 8 planes, with the source bits set throughout so that a plane
    // drawn by mistake has something to draw.
    std::vector<uint8_t> bits(4 * 2 * 8, 0xFF);
    gfbPutImage(&pixmap->drawable, gc.get(), 8, 0, 0, 8, 2, 0, kXYPixmap,
                reinterpret_cast<char *>(bits.data()));
    EXPECT_EQ(gc->planeMask, 0u);
    EXPECT_EQ(gc->fgPixel, 7u);
    EXPECT_EQ(gc->bgPixel, 9u);
    for (uint8_t v : hvtest::PixmapPels(pixmap)) EXPECT_EQ(v, 0x55);
    hvDestroyPixmap(pixmap);
}

// Zero width, zero height and format 3 in turn. The buffer is large enough for a full 8 x 8 image,
// and the pels are checked after both roads have run.
TEST(PutImage, EmptyImagesAndUnknownFormatsDrawNothing) {
    PixmapPtr pixmap = hvCreatePixmap(Backend::Get().screen, 8, 8, 8);
    hvtest::FillPixmap(pixmap, 0x22);
    TestGC gc(8);
    gc.Validate(&pixmap->drawable);
    uint8_t bits[64] = {0xFF};
    for (const Road &road : kRoads) {
        road.put(&pixmap->drawable, gc.get(), 8, 0, 0, 0, 8, 0, kZPixmap,
                 reinterpret_cast<char *>(bits));
        road.put(&pixmap->drawable, gc.get(), 8, 0, 0, 8, 0, 0, kZPixmap,
                 reinterpret_cast<char *>(bits));
        road.put(&pixmap->drawable, gc.get(), 8, 0, 0, 8, 8, 0, 3,
                 reinterpret_cast<char *>(bits));
    }
    for (uint8_t v : hvtest::PixmapPels(pixmap)) EXPECT_EQ(v, 0x22);
    hvDestroyPixmap(pixmap);
}

TEST(PutImage, IntoAWindow) {
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        // A new window for each road, destroyed at the end of the pass.
        TestWindow win(300, 200, 600, 20);
        TestGC gc(8);
        gc.Validate(win.drawable());
        Image img = MakeImage(kZPixmap, 8, 530, 10, 0, 77);
        std::vector<uint8_t> bytes = img.bytes;
        // The position is relative to the window: (5, 4) in a window at (300, 200) is read back
        // from the screen at (305, 204).
        road.put(win.drawable(), gc.get(), 8, 5, 4, img.w, img.h, 0, kZPixmap,
                 reinterpret_cast<char *>(bytes.data()));
        std::vector<uint8_t> pels = hvtest::ScreenPels(305, 204, img.w, img.h);
        int wrong = 0;
        for (int y = 0; y < img.h; y++)
            for (int x = 0; x < img.w && wrong < 5; x++)
                if (pels[size_t(y * img.w + x)] != img.Pel(x, y)) {
                    ADD_FAILURE() << "pel (" << x << ", " << y << ")";
                    wrong++;
                }
    }
}

} // namespace
