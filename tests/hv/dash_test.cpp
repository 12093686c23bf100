// Thin dashed lines by pixel blits against the machine-independent dashed rule.
#include <algorithm>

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
    std::vector<uint8_t> dashes;
    Dashed(std::vector<uint8_t> list, int offset, int style, int cap) : dashes(std::move(list)) {
        pixmap = hvCreatePixmap(Backend::Get().screen, W, H, 8);
        hvtest::FillPixmap(pixmap, 0);
        gc->fgPixel = 1;
        gc->bgPixel = 2;
        gc->lineStyle = unsigned(style);
        gc->capStyle = unsigned(cap);
        gc->dashes = dashes.data();
        gc->dashCount = uint16_t(dashes.size());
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
        {0, 1, 1, "1100011000"}, // on-off, butt: pixels 0, 1, 5, 6
        {0, 1, 0, "1100011000"}, // not-last: pixel 9 not walked (it is off anyway)
        {0, 2, 1, "1122211222"}, // double dash: off dashes in the background
        {0, 2, 0, "1122211220"}, // not-last leaves the end pixel
        {3, 1, 1, "0011000110"}, // offset 3: in the off dash with 2 left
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

using Painted = std::map<std::pair<int, int>, int>; // pel -> pixel value

Painted Colours(const std::vector<uint8_t> &pels) {
    Painted out;
    for (size_t i = 0; i < pels.size(); i++)
        if (pels[i]) out[{int(i % W), int(i / W)}] = pels[i];
    return out;
}

// The machine-independent thin dashed rule for the same GC values; segments each start the
// dashes afresh, as PolySegment draws them one by one.
Painted MiDashed(const Dashed &t, std::vector<SpanPoint> pts, bool segments) {
    Reference ref(W, H);
    ref.gc.fgPixel = 1;
    ref.gc.bgPixel = 2;
    ref.gc.lineStyle = t.gc.gc.lineStyle;
    ref.gc.capStyle = t.gc.gc.capStyle;
    ref.gc.dashes = const_cast<uint8_t *>(t.dashes.data());
    ref.gc.dashCount = uint16_t(t.dashes.size());
    ref.gc.dashOffset = t.gc.gc.dashOffset;
    if (segments) {
        for (size_t i = 0; i + 1 < pts.size(); i += 2)
            miZeroDashedPolylines(&ref.pixmap.drawable, &ref.gc, 0, 2, &pts[i]);
    } else {
        miZeroDashedPolylines(&ref.pixmap.drawable, &ref.gc, 0, int(pts.size()), pts.data());
    }
    Painted out;
    for (const auto &[p, c] : ref.colour)
        if (p.first >= 0 && p.second >= 0 && p.first < W && p.second < H) out[p] = int(c);
    return out;
}

// The pixel walk paints exactly what the machine-independent thin dashed rule paints, pel
// for pel and colour for colour: lines in every direction (exact ties included), both dash
// styles, offsets, odd lists, every cap, segments and polylines.
TEST(DashedPixels, EqualToTheMachineIndependentThinDashedRule) {
    Backend::Get();
    const std::vector<std::vector<uint8_t>> lists = {{3, 2}, {1, 1}, {2, 1, 3}, {5, 1, 1, 4}};
    for (int i = 0; i < 80; i++) {
        SpanPoint a{int16_t(5 + R(90)), int16_t(5 + R(90))};
        SpanPoint b{int16_t(5 + R(90)), int16_t(5 + R(90))};
        if (i % 8 == 0) b.y = a.y; // horizontal
        if (i % 8 == 1) b.x = a.x; // vertical
        if (i % 8 == 2)
            b = {int16_t(a.x + (a.x < 50 ? 30 : -30)), int16_t(a.y < 50 ? a.y + 15 : a.y - 15)};
        int style = 1 + i % 2, cap = i % 4, offset = R(9);
        const std::vector<uint8_t> &list = lists[size_t(i) % lists.size()];
        SCOPED_TRACE("line " + std::to_string(i) + ": " + std::to_string(a.x) + "," +
                     std::to_string(a.y) + " to " + std::to_string(b.x) + "," +
                     std::to_string(b.y) + " style " + std::to_string(style) + " cap " +
                     std::to_string(cap));
        {
            Dashed t(list, offset, style, cap);
            SpanPoint pts[2] = {a, b};
            gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), 0, 2, pts);
            EXPECT_EQ(Colours(t.pels()), MiDashed(t, {a, b}, false));
        }
        {
            // Two segments restart the dashes; the second runs back along another row.
            Dashed t(list, offset, style, cap);
            SpanPoint c{int16_t(b.x), int16_t(b.y < 50 ? b.y + 3 : b.y - 3)};
            SpanPoint d{int16_t(a.x), int16_t(c.y + (a.y - b.y))};
            d.y = int16_t(std::clamp<int>(d.y, 0, H - 1));
            SegmentRec segs[2] = {{a.x, a.y, b.x, b.y}, {c.x, c.y, d.x, d.y}};
            gfbSegmentSDbitblt(&t.pixmap->drawable, t.gc.get(), 2, segs);
            // Where the two overlap, the later segment's colour stands in both.
            EXPECT_EQ(Colours(t.pels()), MiDashed(t, {a, b, c, d}, true));
        }
    }
    // Polylines: the dashes run on round the corners, closed or open.
    const std::vector<std::vector<SpanPoint>> paths = {
        {{10, 10}, {60, 10}, {60, 40}, {10, 40}, {10, 10}},
        {{80, 5}, {20, 30}, {30, 90}},
        {{5, 50}, {95, 55}, {90, 95}, {6, 60}},
    };
    for (size_t k = 0; k < paths.size(); k++)
        for (int style : {1, 2})
            for (int cap : {0, 1}) {
                SCOPED_TRACE("path " + std::to_string(k) + " style " + std::to_string(style) +
                             " cap " + std::to_string(cap));
                Dashed t({4, 3, 1, 3}, 2, style, cap);
                std::vector<SpanPoint> pts = paths[k];
                gfbLineSDbitblt(&t.pixmap->drawable, t.gc.get(), 0, int(pts.size()), pts.data());
                EXPECT_EQ(Colours(t.pels()), MiDashed(t, paths[k], false));
            }
}

} // namespace
