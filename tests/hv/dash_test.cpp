// Thin dashed lines by pixel blits against the machine-independent dashed rule.
#include "hv_fixture.h"
#include "miline.h"


namespace {

using hvtest::Backend;
using hvtest::Pels;
using hvtest::Reference;
using hvtest::TestGC;

constexpr int W = 100, H = 100;

struct Dashed {
    PixmapPtr pixmap;
    TestGC gc{8};
    uint8_t dashes[3];
    Dashed(std::initializer_list<uint8_t> list, int offset, int style, int cap) {
        pixmap = hvCreatePixmap(Backend::Get().screen, W, H, 8);
        hvtest::FillPixmap(pixmap, 0);
        int n = 0;
        for (uint8_t v : list) dashes[n++] = v;
        gc->fgPixel = 1;
        gc->bgPixel = 2;
        gc->lineStyle = unsigned(style);
        gc->capStyle = unsigned(cap);
        gc->dashes = dashes;
        gc->dashCount = uint16_t(n);
        gc->dashOffset = uint16_t(offset);
        gc.Validate(&pixmap->drawable);
    }
    ~Dashed() { hvDestroyPixmap(pixmap); }
    std::vector<uint8_t> pels() { return hvtest::PixmapPels(pixmap); }
};

// Walks row 0 of the pixmap.
std::string Row0(const std::vector<uint8_t> &pels, int n) {
    std::string s;
    for (int x = 0; x < n; x++) s += char('0' + pels[size_t(x)]);
    return s;
}

TEST(DashedPixels, SegmentDashesFollowTheListOffsetAndCap) {
    Backend::Get();
    struct Case {
        int offset, style, cap;
        const char *row;
    };
    const Case cases[] = {
        {0, 1, 1, "1100011000"},  // on-off, butt: pixels 0, 1, 5, 6
        {0, 1, 0, "1100011000"},  // not-last: pixel 9 not walked (it is off anyway)
        {0, 2, 1, "1122211222"},  // double dash: off dashes in the background
        {0, 2, 0, "1122211220"},  // not-last leaves the end pixel
        {3, 1, 1, "0011000110"},  // offset 3: in the off dash with 2 left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        Dashed t({2, 3}, c.offset, c.style, c.cap);
        SegmentRec seg{0, 0, 9, 0};
        gfbSegmentSDbitblt(&t.pixmap->drawable, t.gc.get(), 1, &seg);
        EXPECT_EQ(Row0(t.pels(), 11), std::string(c.row) + "0");
    }
}

TEST(DashedPixels, SegmentsRestartTheDashAndPolylinesContinueIt) {
    Backend::Get();
    {
        Dashed t({2, 3}, 0, 1, 1);
        SegmentRec segs[2] = {{0, 0, 4, 0}, {5, 0, 9, 0}};
        gfbSegmentSDbitblt(&t.pixmap->drawable, t.gc.get(), 2, segs);
        EXPECT_EQ(Row0(t.pels(), 10), "1100011000");
    }
    {
        Dashed t({2, 3}, 0, 1, 1);
        SpanPoint pts[3] = {{0, 0}, {4, 0}, {9, 0}};
        gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), 0, 3, pts);
        EXPECT_EQ(Row0(t.pels(), 10), "1100011000");
    }
}

TEST(DashedPixels, PolylineLastPointRules) {
    Backend::Get();
    // A closed polyline does not draw its start twice (xor shows a second hit).
    {
        Dashed t({20}, 0, 1, 1);
        t.gc->function = 6;
        t.gc.Validate(&t.pixmap->drawable, 0x1);
        SpanPoint pts[4] = {{10, 10}, {15, 0}, {0, 5}, {-15, -5}}; // back to the start
        gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), miCoordModePrevious, 4, pts);
        EXPECT_EQ(t.pels()[size_t(10 * W + 10)], 1);
    }
    // Two coinciding points draw that point when the dash is on.
    {
        Dashed t({2, 3}, 0, 1, 1);
        SpanPoint pts[2] = {{7, 7}, {7, 7}};
        gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), 0, 2, pts);
        EXPECT_EQ(t.pels()[size_t(7 * W + 7)], 1);
    }
}

uint32_t seed = 777;
int R(int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
}

// An odd dash list is taken twice: its dashes go on alternating on and off.
TEST(DashedPixels, AnOddListAlternatesOnAndOff) {
    Backend::Get();
    Dashed t({2, 1, 3}, 0, 1, 1);
    SegmentRec seg{0, 0, 13, 0};
    gfbSegmentSDbitblt(&t.pixmap->drawable, t.gc.get(), 1, &seg);
    // on 2, off 1, on 3, off 2, on 1, off 3, on 2
    EXPECT_EQ(Row0(t.pels(), 15), "110111001000110");
}

// A double-dashed line walks the pixels of the solid thin line wherever the stepper meets no
// exact tie (odd major lengths).
TEST(DashedPixels, DoubleDashedLinesWalkTheThinLinePixels) {
    Backend::Get();
    for (int i = 0; i < 30; i++) {
        SpanPoint a{int16_t(5 + R(90)), int16_t(5 + R(90))}, b;
        do {
            b = SpanPoint{int16_t(5 + R(90)), int16_t(5 + R(90))};
        } while (std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) % 2 == 0);
        SCOPED_TRACE("line " + std::to_string(i));
        Reference ref(W, H);
        SpanPoint pts[2] = {a, b};
        miZeroPolylines(&ref.pixmap.drawable, &ref.gc, 0, 2, pts);
        Dashed t({3, 2}, R(5), 2, miCapButt);
        SpanPoint copy[2] = {a, b};
        gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), 0, 2, copy);
        EXPECT_EQ(hvtest::Changed(t.pels(), W, 0), ref.pels());
    }
}

} // namespace
