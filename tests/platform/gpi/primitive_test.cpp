// Lines, boxes, areas and arcs drawn the way the server's back end draws them, checked
// against the pel rules of the server's own thin lines, polygons and arcs, and against small
// golden images.
#include "gpi_fixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

using gpitest::Lit;
using gpitest::Mem;
using gpitest::XView;

TEST(Lines, HorizontalLeftwardAndEndPoints) {
    Mem m(16, 4);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.Polyline({{10, 1}, {3, 1}});
    for (int x = 0; x < 16; x++) EXPECT_EQ(v.At(x, 1), x >= 3 && x <= 10 ? 1 : 0) << x;
    // A two-point polyline whose points are equal draws that one pel.
    Mem n(4, 4);
    XView w{n};
    GpiSetColor(n.ps, 1);
    w.Polyline({{2, 2}, {2, 2}});
    EXPECT_EQ(n.Count(1), 1);
    EXPECT_EQ(w.At(2, 2), 1);
}

// Under XOR a pel drawn twice vanishes: joins and closing points are drawn exactly once.
TEST(Lines, ClosedPolylinesDrawEveryVertexOnce) {
    std::vector<std::vector<POINTL>> shapes = {
        {{2, 2}, {12, 2}, {7, 9}, {2, 2}},
        {{1, 1}, {14, 3}, {13, 12}, {3, 10}, {1, 1}},
        {{5, 1}, {9, 13}, {1, 8}, {14, 6}, {5, 1}}, // crossing segments share pels
    };
    for (size_t i = 0; i < shapes.size(); i++) {
        Mem over(16, 16), xr(16, 16);
        XView a{over}, b{xr};
        GpiSetColor(over.ps, 1);
        GpiSetColor(xr.ps, 1);
        GpiSetMix(xr.ps, FM_XOR);
        a.Polyline(shapes[i]);
        b.Polyline(shapes[i]);
        if (i < 2) {
            EXPECT_EQ(xr.Pels(), over.Pels()) << "shape " << i;
        } else {
            // Crossing segments cancel where they cross, as the server's own lines do.
            EXPECT_LT(xr.Count(1), over.Count(1));
        }
        for (const POINTL &p : shapes[i]) EXPECT_EQ(b.At(p.x, p.y), 1) << "vertex of shape " << i;
    }
}

TEST(Lines, SlopesFollowTheServersSteppingRules) {
    // x-major: an error of exactly 0 moves a rightward line to the next row at once.
    Mem r(8, 4), l(8, 4);
    XView a{r}, b{l};
    GpiSetColor(r.ps, 1);
    GpiSetColor(l.ps, 1);
    a.Polyline({{0, 0}, {4, 2}});
    b.Polyline({{4, 2}, {0, 0}});
    std::set<std::pair<int, int>> want{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ(Lit(r), want);
    EXPECT_EQ(Lit(l), want);
    Mem s(8, 4);
    XView c{s};
    GpiSetColor(s.ps, 1);
    c.Polyline({{0, 0}, {4, 1}});
    EXPECT_EQ(Lit(s), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
    // Y-major lines take one pel per row.
    Mem y(8, 8);
    XView d{y};
    GpiSetColor(y.ps, 1);
    d.Polyline({{1, 0}, {3, 6}});
    EXPECT_EQ(y.Count(1), 7);
}

TEST(Lines, InvisibleLineTypeMovesWithoutDrawing) {
    Mem m(8, 8);
    GpiSetColor(m.ps, 1);
    GpiSetLineType(m.ps, LINETYPE_INVISIBLE);
    POINTL a{0, 0}, b{5, 5};
    GpiMove(m.ps, &a);
    GpiPolyLine(m.ps, 1, &b);
    EXPECT_EQ(m.Count(1), 0);
    GpiSetLineType(m.ps, LINETYPE_DEFAULT);
    POINTL c{5, 0};
    GpiPolyLine(m.ps, 1, &c);
    EXPECT_EQ(m.Count(1), 6);
    EXPECT_EQ(m.At(5, 5), 1);
}

TEST(Boxes, OutlineCoversWidthPlusOneAndFillsAreExact) {
    Mem m(8, 8);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.Rectangle(0, 0, 1, 1);
    EXPECT_EQ(Lit(m), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    Mem f(8, 8);
    XView w{f};
    GpiSetColor(f.ps, 1);
    w.FillRect(0, 0, 1, 1);
    EXPECT_EQ(Lit(f), (std::set<std::pair<int, int>>{{0, 0}}));
    // A 6 x 4 outline: the border of a 7 x 5 rectangle.
    Mem g(10, 10);
    XView u{g};
    GpiSetColor(g.ps, 1);
    GpiSetMix(g.ps, FM_XOR);
    u.Rectangle(1, 2, 6, 4);
    EXPECT_EQ(g.Count(1), 2 * 7 + 2 * 3);
    // A box of width 0 under XOR: the server's five-point outline runs up and back down, so
    // only its two ends stay.
    Mem z(4, 10);
    XView t{z};
    GpiSetColor(z.ps, 1);
    GpiSetMix(z.ps, FM_XOR);
    t.Rectangle(1, 2, 0, 5);
    EXPECT_EQ(Lit(z), (std::set<std::pair<int, int>>{{1, 2}, {1, 7}}));
    // A filled box includes both corners.
    Mem b(8, 8);
    GpiSetColor(b.ps, 2);
    POINTL a{1, 1}, c{3, 4};
    GpiMove(b.ps, &a);
    GpiBox(b.ps, DRO_FILL, &c, 0, 0);
    EXPECT_EQ(b.Count(2), 3 * 4);
}

TEST(Areas, RectangleAndTheBoundaryRule) {
    Mem m(14, 14);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.FillPoly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false);
    auto lit = Lit(m);
    EXPECT_EQ(lit.size(), 100u);
    for (auto &p : lit) EXPECT_TRUE(p.first < 10 && p.second < 10);
    // Two triangles that share an edge cover the square exactly once (XOR keeps all).
    Mem t(14, 14);
    XView w{t};
    GpiSetColor(t.ps, 1);
    GpiSetMix(t.ps, FM_XOR);
    w.FillPoly({{0, 0}, {10, 0}, {0, 10}}, false);
    w.FillPoly({{10, 0}, {10, 10}, {0, 10}}, false);
    EXPECT_EQ(Lit(t), lit);
}

TEST(Areas, WindingFillsWhatEvenOddLeavesOpen) {
    std::vector<POINTL> star = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    Mem a(22, 22), b(22, 22);
    XView va{a}, vb{b};
    GpiSetColor(a.ps, 1);
    GpiSetColor(b.ps, 1);
    va.FillPoly(star, false);
    vb.FillPoly(star, true);
    EXPECT_EQ(va.At(10, 10), 0);
    EXPECT_EQ(vb.At(10, 10), 1);
    EXPECT_GT(b.Count(1), a.Count(1));
    // A polygon on one row, or of fewer than three points, draws nothing.
    Mem c(8, 8);
    XView vc{c};
    GpiSetColor(c.ps, 1);
    vc.FillPoly({{1, 3}, {5, 3}, {3, 3}}, false);
    EXPECT_EQ(c.Count(1), 0);
}

TEST(Areas, SteepEdgesStepAsTheServersFiller) {
    // The edge (0,0)-(7,3) lies at x = 0, 3, 5 on rows 0, 1, 2.
    Mem m(12, 6);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.FillPoly({{0, 0}, {10, 0}, {10, 3}, {7, 3}}, false);
    for (int row = 0; row < 3; row++) {
        int first = -1;
        for (int x = 0; x < 12; x++)
            if (v.At(x, row)) {
                first = x;
                break;
            }
        const int want[3] = {0, 3, 5};
        EXPECT_EQ(first, want[row]) << "row " << row;
    }
}

TEST(Arcs, FilledCircleRowsAsTheServerFillsThem) {
    Mem m(12, 12);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.FillArc(0, 0, 10, 10, 0, 23040, true);
    struct Row {
        int y, x0, x1;
    } rows[] = {{0, 5, 5}, {1, 2, 7}, {2, 1, 8}, {3, 1, 9}, {4, 1, 9},
                {5, 0, 9}, {6, 1, 9}, {7, 1, 9}, {8, 1, 8}, {9, 2, 7}};
    for (const Row &r : rows)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(v.At(x, r.y), x >= r.x0 && x <= r.x1 ? 1 : 0) << "row " << r.y << " x " << x;
    EXPECT_EQ(v.At(5, 10), 0);
    // angle2 -23040 fills the same.
    Mem n(12, 12);
    XView w{n};
    GpiSetColor(n.ps, 1);
    w.FillArc(0, 0, 10, 10, 0, -23040, true);
    EXPECT_EQ(n.Pels(), m.Pels());
}

TEST(Arcs, FullCircleIsSymmetricAndDirectionsAgree) {
    Mem m(24, 24);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.Arc(1, 1, 20, 20, 0, 23040);
    auto lit = Lit(m);
    ASSERT_FALSE(lit.empty());
    for (auto &p : lit) {
        EXPECT_TRUE(lit.count({2 * 11 - p.first, p.second})) << p.first << "," << p.second;
        EXPECT_TRUE(lit.count({p.first, 2 * 11 - p.second}));
    }
    // Odd sizes put the centre on a half pel, kept exact by the halving transform.
    Mem o(24, 24);
    XView w{o};
    GpiSetColor(o.ps, 1);
    w.Arc(1, 1, 11, 15, 0, 23040);
    auto odd = Lit(o);
    for (auto &p : odd) EXPECT_TRUE(odd.count({2 * 1 + 11 - p.first, p.second}));
    // 90 degrees counter-clockwise from 3 o'clock and 90 degrees clockwise from 12 o'clock
    // are the same quarter, in the upper-right quadrant only.
    Mem q1(24, 24), q2(24, 24);
    XView a{q1}, b{q2};
    GpiSetColor(q1.ps, 1);
    GpiSetColor(q2.ps, 1);
    a.Arc(1, 1, 20, 20, 0, 5760);
    b.Arc(1, 1, 20, 20, 5760, -5760);
    EXPECT_EQ(Lit(q1), Lit(q2));
    for (auto &p : Lit(q1))
        EXPECT_TRUE(p.first >= 11 && p.second <= 11) << p.first << "," << p.second;
    // The quarter is part of the full circle.
    for (auto &p : Lit(q1)) EXPECT_TRUE(lit.count(p));
}

TEST(Arcs, PieAndChordSlices) {
    Mem pie(24, 24), chord(24, 24), whole(24, 24);
    XView a{pie}, b{chord}, c{whole};
    for (Mem *m : {&pie, &chord, &whole}) GpiSetColor(m->ps, 1);
    a.FillArc(1, 1, 20, 20, 0, 5760, true);
    b.FillArc(1, 1, 20, 20, 0, 5760, false);
    c.FillArc(1, 1, 20, 20, 0, 23040, true);
    auto lp = Lit(pie), lc = Lit(chord), lw = Lit(whole);
    EXPECT_GT(lp.size(), lc.size());
    for (auto &p : lc) EXPECT_TRUE(lp.count(p));
    for (auto &p : lp) {
        EXPECT_TRUE(lw.count(p)) << p.first << "," << p.second << "\n"
                                 << pie.Picture() << whole.Picture();
        EXPECT_TRUE(p.first >= 10 && p.second <= 11) << p.first << "," << p.second;
    }
    // A wedge from 135 degrees to 90 degrees leaves part of the upper half empty.
    Mem wedge(24, 24);
    XView d{wedge};
    GpiSetColor(wedge.ps, 1);
    d.FillArc(1, 1, 20, 20, 8640, 20160, true);
    EXPECT_EQ(d.At(10, 3), 0);
    EXPECT_EQ(d.At(15, 15), 1);
}

// ------------------------------------------------------------------------------------------
// Golden images: small scenes a person has looked at once.
// ------------------------------------------------------------------------------------------
namespace {

const uint32_t kColours[8] = {0xFFFFFF, 0x000000, 0xCC2222, 0x2266CC,
                              0x22AA44, 0xDDAA00, 0x8833AA, 0x888888};

std::vector<uint32_t> Rgb(const Mem &m) {
    auto p = m.Pels();
    std::vector<uint32_t> out(size_t(m.w) * m.h);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            out[size_t(y) * m.w + x] = kColours[p[size_t(m.h - 1 - y) * m.w + x] & 7];
    return out;
}

bool WritePng(const std::string &path, const std::vector<uint32_t> &rgb, int w, int h, int scale) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w * scale), uint32_t(h * scale), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w * scale) * 3);
    for (int y = 0; y < h * scale; y++) {
        for (int x = 0; x < w * scale; x++) {
            uint32_t c = rgb[size_t(y / scale) * w + x / scale];
            row[3 * x] = uint8_t(c >> 16), row[3 * x + 1] = uint8_t(c >> 8),
                    row[3 * x + 2] = uint8_t(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool ReadPng(const std::string &path, std::vector<uint32_t> *rgb, int *w, int *h) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = int(png_get_image_width(png, info));
    *h = int(png_get_image_height(png, info));
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    rgb->assign(size_t(*w) * *h, 0);
    for (int y = 0; y < *h; y++) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < *w; x++)
            (*rgb)[size_t(y) * *w + x] =
                uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Compares with the golden image (drawn 4 times enlarged); TIV_UPDATE_GOLDEN=1 rewrites it.
void CheckGolden(const Mem &m, const char *name) {
    const int scale = 4;
    std::string path = std::string(GPI_GOLDEN_DIR) + "/" + name + ".png";
    auto rgb = Rgb(m);
    if (const char *u = std::getenv("TIV_UPDATE_GOLDEN"); u && *u == '1') {
        ASSERT_TRUE(WritePng(path, rgb, m.w, m.h, scale)) << path;
        return;
    }
    std::vector<uint32_t> gold;
    int gw, gh;
    ASSERT_TRUE(ReadPng(path, &gold, &gw, &gh)) << "missing golden image " << path;
    ASSERT_EQ(gw, m.w * scale);
    ASSERT_EQ(gh, m.h * scale);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            ASSERT_EQ(gold[size_t(y * scale) * gw + x * scale], rgb[size_t(y) * m.w + x])
                << name << " differs at " << x << "," << y;
}

} // namespace

TEST(Golden, Lines) {
    Mem m(48, 40);
    XView v{m};
    // A fan of lines through every octant, from the centre.
    int cx = 16, cy = 16;
    int ends[][2] = {{30, 16}, {30, 22}, {30, 30}, {22, 30}, {16, 30}, {10, 30}, {2, 30}, {2, 22},
                     {2, 16},  {2, 10},  {2, 2},   {10, 2},  {16, 2},  {22, 2},  {30, 2}, {30, 10}};
    int colour = 1;
    for (auto &e : ends) {
        GpiSetColor(m.ps, colour);
        colour = colour % 6 + 1;
        v.Polyline({{cx, cy}, {e[0], e[1]}});
    }
    // A closed polyline and rectangles under XOR.
    GpiSetMix(m.ps, FM_XOR);
    GpiSetColor(m.ps, 3);
    v.Polyline({{34, 2}, {46, 6}, {40, 16}, {34, 2}});
    GpiSetColor(m.ps, 4);
    v.Rectangle(34, 20, 12, 8);
    v.Rectangle(36, 22, 8, 15);
    CheckGolden(m, "lines");
}

TEST(Golden, Areas) {
    Mem m(48, 40);
    XView v{m};
    GpiSetColor(m.ps, 2);
    v.FillPoly({{12, 1}, {19, 22}, {1, 8}, {23, 8}, {5, 22}}, true);
    GpiSetColor(m.ps, 3);
    v.FillPoly({{36, 1}, {43, 22}, {25, 8}, {47, 8}, {29, 22}}, false);
    GpiSetColor(m.ps, 4);
    v.FillPoly({{2, 26}, {20, 26}, {20, 38}, {11, 31}, {2, 38}}, false);
    GpiSetColor(m.ps, 5);
    GpiSetMix(m.ps, FM_XOR);
    v.FillPoly({{24, 26}, {46, 38}, {24, 38}}, false);
    v.FillPoly({{24, 26}, {46, 26}, {46, 38}}, false);
    CheckGolden(m, "areas");
}

TEST(Golden, Arcs) {
    Mem m(64, 48);
    XView v{m};
    GpiSetColor(m.ps, 1);
    v.Arc(1, 1, 20, 20, 0, 23040);
    v.Arc(24, 1, 17, 11, 0, 23040);
    GpiSetColor(m.ps, 2);
    v.Arc(24, 13, 17, 9, 2880, 8640);
    v.Arc(44, 1, 18, 18, 5760, -8640);
    GpiSetColor(m.ps, 3);
    v.FillArc(1, 25, 20, 20, 1440, 7200, true);
    GpiSetColor(m.ps, 4);
    v.FillArc(24, 25, 17, 20, 3000, 12000, false);
    GpiSetColor(m.ps, 5);
    v.FillArc(44, 25, 19, 13, 0, 23040, true);
    GpiSetColor(m.ps, 6);
    v.FillArc(46, 27, 9, 9, 8640, 20160, true);
    CheckGolden(m, "arcs");
}

TEST(Arcs, DegenerateSizesAndHorizontalChords) {
    struct Case {
        LONG w, h;
        bool fill;
        int want; // pels lit, -1 for "some"
    } cases[] = {
        {1, 1, true, 0}, {1, 2, true, -1}, {0, 50, true, 0}, {0, 10, false, 11}, {0, 0, false, 0}};
    for (const Case &c : cases) {
        Mem m(60, 60);
        XView v{m};
        GpiSetColor(m.ps, 1);
        if (c.fill)
            v.FillArc(2, 2, c.w, c.h, 0, 23040, true);
        else
            v.Arc(2, 2, c.w, c.h, 0, 23040);
        if (c.want < 0)
            EXPECT_GT(m.Count(1), 0) << c.w << "x" << c.h;
        else
            EXPECT_EQ(m.Count(1), c.want) << c.w << "x" << c.h;
    }
    // A thin arc of width 0 covers its column from y to y + height.
    Mem col(8, 16);
    XView vc{col};
    GpiSetColor(col.ps, 1);
    vc.Arc(3, 2, 0, 10, 0, 23040);
    for (int y = 2; y <= 12; y++) EXPECT_EQ(vc.At(3, y), 1) << y;
    // The chord from 0 to 180 degrees fills only the rows above the centre row.
    Mem ch(12, 12);
    XView vh{ch};
    GpiSetColor(ch.ps, 1);
    vh.FillArc(0, 0, 10, 10, 0, 11520, false);
    for (auto &p : Lit(ch)) EXPECT_LT(p.second, 5) << p.first << "," << p.second;
    EXPECT_GT(ch.Count(1), 0);
}

// Far-away coordinates are refused rather than walked pel by pel.
TEST(Primitives, CoordinatesFarOutsideAreRefused) {
    Mem m(8, 8);
    GpiSetColor(m.ps, 1);
    POINTL far{1 << 30, 3};
    EXPECT_EQ(GpiPolyLine(m.ps, 1, &far), GPI_ERROR);
    EXPECT_EQ(halo::gfx::lastError(), ULONG(PMERR_INV_PARAMETER));
    EXPECT_FALSE(GpiMove(m.ps, &far));
    ARCPARAMS huge{1 << 30, 1 << 30, 0, 0};
    GpiSetArcParams(m.ps, &huge);
    EXPECT_EQ(GpiFullArc(m.ps, DRO_OUTLINE, 0x10000), GPI_ERROR);
    // Lines that cross the bitmap from well outside are drawn where they cross.
    POINTL a{-5000, 4}, b{5000, 4};
    GpiMove(m.ps, &a);
    EXPECT_EQ(GpiPolyLine(m.ps, 1, &b), GPI_OK);
    EXPECT_EQ(m.Count(1), 8);
}

// Brute force: with whole-pel vertices a pel (x, y) is filled when the point (x, y) lies inside
// under the half-open rule (edges cover rows from their upper vertex to one above the lower,
// spans run from the left edge's x up to the right edge's x), counting crossings at or left of
// x; even-odd takes an odd count, winding a non-zero sum of directions.
TEST(Areas, RandomPolygonsMatchABruteForceScan) {
    std::srand(5);
    for (int iter = 0; iter < 60; iter++) {
        int n = 3 + std::rand() % 5;
        std::vector<POINTL> pts;
        for (int i = 0; i < n; i++) pts.push_back({std::rand() % 30, std::rand() % 30});
        for (bool winding : {false, true}) {
            Mem m(32, 32);
            XView v{m};
            GpiSetColor(m.ps, 1);
            v.FillPoly(pts, winding);
            auto lit = Lit(m);
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 32; x++) {
                    int count = 0, sum = 0;
                    for (int i = 0; i < n; i++) {
                        POINTL a = pts[(i + n - 1) % n], b = pts[i];
                        if (a.y == b.y) continue;
                        int dir = a.y < b.y ? 1 : -1;
                        POINTL u = a.y < b.y ? a : b, l = a.y < b.y ? b : a;
                        if (y < u.y || y >= l.y) continue;
                        long long dy = l.y - u.y, dx = l.x - u.x;
                        if ((long long)(u.x - x) * dy + (long long)(y - u.y) * dx <= 0) {
                            count++;
                            sum += dir;
                        }
                    }
                    bool in = winding ? sum != 0 : (count & 1);
                    ASSERT_EQ(lit.count({x, y}), in ? 1u : 0u)
                        << "polygon " << iter << (winding ? " winding" : " even-odd") << " at " << x
                        << "," << y;
                }
        }
    }
}

// Closed form of the server's thin-line rule: at major step i the minor offset is the exact
// one rounded half up (lines running right) or half down (left or vertical); the end point is
// added by the two-point polyline.
TEST(Lines, RandomSegmentsMatchTheClosedForm) {
    std::srand(9);
    for (int iter = 0; iter < 400; iter++) {
        POINTL a{std::rand() % 30, std::rand() % 30}, b{std::rand() % 30, std::rand() % 30};
        Mem m(32, 32);
        XView v{m};
        GpiSetColor(m.ps, 1);
        v.Polyline({a, b});
        std::set<std::pair<int, int>> want;
        int dx = b.x - a.x, dy = b.y - a.y, adx = std::abs(dx), ady = std::abs(dy);
        int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        bool xmajor = adx > ady;
        int du = xmajor ? adx : ady, dv = xmajor ? ady : adx;
        for (int i = 0; i < du; i++) {
            long long num = 2LL * dv * i + du;
            int minor = int(sx > 0 ? num / (2 * du) : (num - 1) / (2 * du));
            if (xmajor)
                want.insert({a.x + i * sx, a.y + minor * sy});
            else
                want.insert({a.x + minor * sx, a.y + i * sy});
        }
        want.insert({b.x, b.y});
        ASSERT_EQ(Lit(m), want) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    }
}
