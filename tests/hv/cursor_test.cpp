// Cursors realised as pointers and shown, against the desktop's current pointer: masks, hot
// spot and colours for several sizes, enlarged and not, normal and reversed.
#include <random>

#include "cursor.h"
#include "hv_fixture.h"
#include "input.h"

namespace {

using hvtest::Backend;

// Builds cursors from seeded random bits, has them realised and shown, and compares the desktop's
// pointer image pel by pel with the image worked out here. TestCursor supplies the cursor; its
// records point into its own vectors and members, so it stays where it was built and outlives its
// realised pointer. Bit reads the X bitmaps, whose rows run from the top, and MaskBit the pointer
// masks, whose rows run from the bottom. Other tests check cursor limits, warps and resetting the
// pointer. They share the backend's globals and its once-per-generation first display and first
// warp, so the order of calls matters.
struct TestCursor {
    CursorBitsRec bits{};
    CursorRec cursor{};
    std::vector<uint8_t> source, mask;

    TestCursor(int w, int h, int xhot, int yhot, unsigned seed) {
        int stride = (w + 31) / 32 * 4;
        source.resize(size_t(stride * h));
        mask.resize(size_t(stride * h));
        std::mt19937 rng(seed);
        for (size_t i = 0; i < source.size(); i++) {
            mask[i] = uint8_t(rng());
            source[i] = uint8_t(rng() & mask[i]);
        }
        bits.source = source.data();
        bits.mask = mask.data();
        bits.width = uint16_t(w);
        bits.height = uint16_t(h);
        bits.xhot = int16_t(xhot);
        bits.yhot = int16_t(yhot);
        cursor.bits = &bits;
        cursor.foreRed = cursor.foreGreen = cursor.foreBlue = 0;
        cursor.backRed = cursor.backGreen = cursor.backBlue = 0xFFFF;
        cursor.refcnt = 1;
    }
    bool Bit(const std::vector<uint8_t> &v, int r, int c) const {
        int stride = (bits.width + 31) / 32 * 4;
        return (v[size_t(r * stride + c / 8)] >> (7 - c % 8)) & 1;
    }
};

// Rows are padded to 32 bits and the leftmost pel is the high bit of its byte: at width 40 a row
// takes 8 bytes, and column 10 is bit 5 of its second byte. The row is the stored one, so row 0 is
// the bottom of the picture.
bool MaskBit(const BYTE *m, int width, int row, int c) {
    int stride = (width + 31) / 32 * 4;
    return (m[row * stride + c / 8] >> (7 - c % 8)) & 1;
}

TEST(Cursors, PointerImagesForEverySizeEnlargementAndReverse) {
    ScreenPtr screen = Backend::Get().screen;
    const int sizes[][2] = {{16, 16}, {17, 16}, {10, 12}, {40, 40}};
    const int savedSize = CursorSize, savedReverse = hvReverseCursors;
    unsigned seed = 1;
    // The first display of a generation only records the pointer.
    TestCursor first(8, 8, 0, 0, 99);
    // Kept realised until the end of the test, so that the pointer recorded by this display stays
    // valid while the loop replaces it.
    ASSERT_TRUE(hvRealizeCursor(screen, &first.cursor));
    hvDisplayCursor(screen, &first.cursor);
    for (int cursorSize : {0, 1})
        for (int reverse : {0, 1})
            for (const auto &sz : sizes) {
                SCOPED_TRACE("size " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]) +
                             " CursorSize " + std::to_string(cursorSize) + " reverse " +
                             std::to_string(reverse));
                CursorSize = cursorSize;
                hvReverseCursors = reverse;
                // The hot spot lies off centre and differs in x and y, so a swapped or unflipped
                // coordinate shows: 16x16 gives (5, 4). A new seed each time keeps a stale image
                // from passing.
                TestCursor tc(sz[0], sz[1], sz[0] / 3, sz[1] / 4, seed++);
                ASSERT_TRUE(hvRealizeCursor(screen, &tc.cursor));
                ASSERT_TRUE(hvDisplayCursor(screen, &tc.cursor));
                HPOINTER shown = WinQueryPointer(HWND_DESKTOP);
                EXPECT_EQ(shown, tc.cursor.devPriv[0]);
                EXPECT_EQ(hvCurrentPointer, shown);
                HALOPOINTERIMAGE img;
                ASSERT_TRUE(HaloQueryPointerImage(shown, &img));
                const int cx = hvDisplayInfo.pointerWidth, cy = hvDisplayInfo.pointerHeight;
                ASSERT_EQ(img.width, cx);
                ASSERT_EQ(img.height, cy);
                // A cursor larger than the pointer is cut to its top left part. A smaller one
                // leaves the rest of the pointer transparent.
                const int w = std::min(sz[0], cx), h = std::min(sz[1], cy);
                // Enlarging needs both sides to fit in half the pointer. With a 32x32 pointer,
                // 16x16 is doubled but 17x16 is not, although its height would fit.
                const int scale = cursorSize && w <= cx / 2 && h <= cy / 2 ? 2 : 1;
                EXPECT_EQ(img.xHotspot, tc.bits.xhot * scale);
                // The hot spot is flipped to count from the bottom, and a doubled one takes the
                // upper of its two rows. For 16x16 with yhot 4 this is 11 at scale 1 and 11 * 2 +
                // 1 = 23 at scale 2.
                EXPECT_EQ(img.yHotspot, (h - 1 - tc.bits.yhot) * scale + scale - 1);
                int wrong = 0;
                // Stops at five wrong pels, so a wholly wrong image does not flood the log.
                for (int row = 0; row < cy && wrong < 5; row++)       // from the bottom
                    for (int col = 0; col < cx && wrong < 5; col++) {
                        // Maps a pointer pel back to the cursor bit it came from. With h 16 and
                        // scale 2, rows 0 and 1 give r 15, the cursor's last line, and row 31
                        // gives r 0.
                        int r = (h * scale - 1 - row) / scale, c = col / scale;
                        bool inside = row < h * scale && col < w * scale;
                        // Testing inside first keeps Bit from being asked for rows and columns
                        // beyond the bitmap, where r may be negative.
                        bool m = inside && tc.Bit(tc.mask, r, c);
                        bool s = inside && tc.Bit(tc.source, r, c);
                        // AND 1 with XOR 0 leaves the screen as it is, AND 0 with XOR 0 gives
                        // black, and AND 0 with XOR 1 gives white. The foreground is black, so
                        // source bits normally have XOR 0; reversing swaps the two colours inside
                        // the mask and leaves the outside transparent.
                        bool wantAnd = !m, wantXor = reverse ? (m && s) : (m && !s);
                        if (MaskBit(img.andMask, cx, row, col) != wantAnd ||
                            MaskBit(img.xorMask, cx, row, col) != wantXor) {
                            ADD_FAILURE() << "pel (" << col << ", " << row << " from the bottom)";
                            wrong++;
                        }
                    }
                hvUnrealizeCursor(screen, &tc.cursor);
            }
    CursorSize = savedSize;
    hvReverseCursors = savedReverse;
    hvUnrealizeCursor(screen, &first.cursor);
}

TEST(Cursors, LimitsKeepTheHotSpotOnTheScreen) {
    ScreenPtr screen = Backend::Get().screen;
    // The box reaches past all four edges of the screen, so each side of the result must be
    // clamped.
    Box16Rec box{-5, -7, 30000, 30000}, result{};
    hvCursorLimits(screen, nullptr, &box, &result);
    EXPECT_EQ(result.x1, 0);
    EXPECT_EQ(result.y1, 0);
    EXPECT_EQ(result.x2, screen->width);
    EXPECT_EQ(result.y2, screen->height);
}

// Filled through RecordMotion. The warp test checks absolute counts, so nothing may be recorded
// here before it runs.
std::vector<EventRec> motions;
void RecordMotion(EventRec *events, DeviceIntPtr, int count) {
    motions.insert(motions.end(), events, events + count);
}

TEST(Cursors, WarpsMoveTheSystemPointerAndMayFeedMotionToTheCorePointer) {
    ScreenPtr screen = Backend::Get().screen;
    InputDeviceRec device{};
    device.processInput = RecordMotion;
    DeviceIntPtr saved = corePointer;
    // The device lives on this stack frame, so the saved core pointer has to be put back before
    // the test returns.
    corePointer = &device;
    POINTL before{}, at{};
    WinQueryPointerPos(HWND_DESKTOP, &before);
    // The generation's first warp (the sprite's, at start-up) leaves the system pointer, but
    // its event still goes to the core pointer.
    hvSetCursorPosition(screen, 40, 30, TRUE);
    WinQueryPointerPos(HWND_DESKTOP, &at);
    EXPECT_TRUE(at.x == before.x && at.y == before.y);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0].bytes[0], MotionNotify);
    EXPECT_EQ(GetCard16(motions[0].bytes, 20), 40);
    EXPECT_EQ(GetCard16(motions[0].bytes, 22), 30);
    // Later ones move it (y up from the bottom) and make an event only when asked.
    hvSetCursorPosition(screen, 5, 0, FALSE);
    WinQueryPointerPos(HWND_DESKTOP, &at);
    EXPECT_EQ(at.x, 5);
    // X row 0 is the top of the screen, which is height - 1 when counted from the bottom.
    EXPECT_EQ(at.y, LONG(hvDisplayInfo.height) - 1);
    EXPECT_EQ(motions.size(), 1u);
    hvSetCursorPosition(screen, 100, 200, TRUE);
    ASSERT_EQ(motions.size(), 2u);
    EXPECT_EQ(GetCard16(motions[1].bytes, 20), 100);
    EXPECT_EQ(GetCard16(motions[1].bytes, 22), 200);
    WinQueryPointerPos(HWND_DESKTOP, &at);
    EXPECT_EQ(at.y, LONG(hvDisplayInfo.height) - 1 - 200);
    corePointer = saved;
}

TEST(Cursors, APointerMoveOverAClientWindowShowsTheCurrentCursor) {
    ScreenPtr screen = Backend::Get().screen;
    TestCursor tc(16, 16, 1, 1, 5);
    ASSERT_TRUE(hvRealizeCursor(screen, &tc.cursor));
    hvDisplayCursor(screen, &tc.cursor);
    // Shown twice because a generation's first display just records the pointer. When this test
    // runs alone, the second call is the one that sets it.
    hvDisplayCursor(screen, &tc.cursor);
    // The desktop shows its own pointer elsewhere; a move over a client window sets ours.
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    ASSERT_NE(WinQueryPointer(HWND_DESKTOP), hvCurrentPointer);
    hvSetCurrentPointer();
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), tc.cursor.devPriv[0]);
    // With no X cursor yet the desktop keeps its own pointer.
    HPOINTER saved = hvCurrentPointer;
    // With no current pointer the call must change nothing, so the desktop still shows the pointer
    // set a moment ago.
    hvCurrentPointer = 0;
    hvSetCurrentPointer();
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), tc.cursor.devPriv[0]);
    hvCurrentPointer = saved;
    hvUnrealizeCursor(screen, &tc.cursor);
}

} // namespace
