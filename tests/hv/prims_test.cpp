// The GPI drawing road against the machine-independent one, pel for pel, read back from
// pixmaps of depth 1 and 8 and from a window on the screen.
#include <functional>

#include "hv_fixture.h"
#include "miarc.h"
#include "miline.h"

namespace {

using hvtest::Backend;
using hvtest::Pels;
using hvtest::Reference;
using hvtest::TestGC;
using hvtest::TestWindow;

// Size of the reference and of every target in Agree, so the pel sets compare coordinate by
// coordinate.
constexpr int W = 120, H = 120;

struct Target {
    const char *name;
    int depth;
    bool window;
};
const Target kTargets[] = {{"pixmap depth 8", 8, false},
                           {"pixmap depth 1", 1, false},
                           {"window", 8, true}};

// Draws with `hv` into each target (foreground 1 on 0, copy) and with `mi` into the
// reference; the pels must be the same.
void Agree(const std::string &what, const std::function<void(DrawablePtr, GCPtr)> &hv,
           const std::function<void(DrawablePtr, GCPtr)> &mi,
           const std::function<void(GCPtr)> &setUp = nullptr) {
    // The reference is drawn once and serves all targets. setUp runs on its GC too, so both roads
    // draw with the same cap, fill rule or arc mode.
    Reference ref(W, H);
    if (setUp) setUp(&ref.gc);
    mi(&ref.pixmap.drawable, &ref.gc);
    Pels want = ref.pels();
    for (const Target &t : kTargets) {
        SCOPED_TRACE(what + " into " + t.name);
        std::unique_ptr<TestWindow> win;
        PixmapPtr pixmap = nullptr;
        DrawablePtr d;
        if (t.window) {
            win = std::make_unique<TestWindow>(300, 200, W, H);
            d = win->drawable();
        } else {
            pixmap = hvCreatePixmap(Backend::Get().screen, W, H, t.depth);
            d = &pixmap->drawable;
        }
        // Pels are compared by their difference from 0, so whatever the new pixmap or the screen
        // held before has to be wiped first. The GC is validated again after its foreground
        // changes, so that the fill uses 0.
        TestGC clear(t.depth);
        clear.Validate(d);
        RectangleRec all{0, 0, W, H};
        clear->fgPixel = 0;
        clear.Validate(d, 0x4);
        hvPolyFillRect(d, clear.get(), 1, &all);
        TestGC gc(t.depth);
        gc->fgPixel = 1;
        // setUp has to come before Validate, which prepares the GC for the drawable with the
        // attributes it has by then.
        if (setUp) setUp(gc.get());
        gc.Validate(d);
        hv(d, gc.get());
        std::vector<uint8_t> pels = t.window ? hvtest::ScreenPels(300, 200, W, H)
                                             : hvtest::PixmapPels(pixmap);
        Pels got = hvtest::Changed(pels, W, 0);
        EXPECT_EQ(got, want);
        // A failure names each wrong pel and its kind: missing ones were drawn by the reference
        // alone, extra ones by the tested road alone.
        if (got != want) {
            for (auto p : want)
                if (!got.count(p)) ADD_FAILURE() << "missing " << p.first << "," << p.second;
            for (auto p : got)
                if (!want.count(p)) ADD_FAILURE() << "extra " << p.first << "," << p.second;
        }
        if (pixmap) hvDestroyPixmap(pixmap);
    }
}

// A fixed start makes the random shapes repeatable. The tests share the sequence, so the shapes a
// test gets depend on which tests ran before it in the process.
uint32_t seed = 12345;
// A number from 0 to n - 1; n must be positive. The unsigned product wraps by design, and the low
// eight bits are dropped because they repeat after short periods in such a generator.
int R(int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
}

// Coordinates run from 5 to 114, inside the 120 x 120 targets. The braces fix the order of the two
// calls, x before y, so the list does not depend on the compiler.
std::vector<SpanPoint> RandomPoints(int n) {
    std::vector<SpanPoint> v;
    for (int i = 0; i < n; i++) v.push_back(SpanPoint{int16_t(5 + R(110)), int16_t(5 + R(110))});
    return v;
}

TEST(GpiRoad, Points) {
    auto pts = RandomPoints(40);
    // Taken as steps from the point before, these are (10,10), (15,10), (15,17), (12,19) and
    // (52,59).
    std::vector<SpanPoint> rel = {{10, 10}, {5, 0}, {0, 7}, {-3, 2}, {40, 40}};
    for (int mode : {0, 1}) {
        const std::vector<SpanPoint> &in = mode ? rel : pts;
        // Either road may rewrite the list it is given.
        Agree("points, mode " + std::to_string(mode),
              [&](DrawablePtr d, GCPtr g) {
                  std::vector<SpanPoint> copy = in;
                  hvPolyPoints(d, g, mode, int(copy.size()), copy.data());
              },
              [&](DrawablePtr d, GCPtr g) {
                  std::vector<SpanPoint> copy = in;
                  miPolyPoint(d, g, mode, int(copy.size()), copy.data());
              });
    }
}

// Lines have 2 to 9 random points. Cases 0, 6, 12 and 18 return to their start, where the last pel
// meets the first; cases 4, 9, 14 and 19 are given as relative steps.
TEST(GpiRoad, ThinPolylinesWithEveryCap) {
    for (int i = 0; i < 24; i++) {
        auto pts = RandomPoints(2 + R(8));
        if (i % 6 == 0) pts.push_back(pts[0]); // closed
        int mode = i % 5 == 4 ? 1 : 0;
        if (mode) {
            // Runs from the end so that pts[k - 1] is still absolute when it is subtracted: x
            // values 10, 30, 25 become 10, 20, -5. Going forwards would subtract steps already
            // converted.
            for (size_t k = pts.size() - 1; k > 0; k--)
                pts[k] = SpanPoint{int16_t(pts[k].x - pts[k - 1].x), int16_t(pts[k].y - pts[k - 1].y)};
        }
        for (unsigned cap : {unsigned(miCapButt), unsigned(miCapNotLast)}) {
            auto setUp = [&](GCPtr g) { g->capStyle = cap; };
            Agree("polyline " + std::to_string(i) + " cap " + std::to_string(cap),
                  [&](DrawablePtr d, GCPtr g) {
                      std::vector<SpanPoint> copy = pts;
                      hvPolylines(d, g, mode, int(copy.size()), copy.data());
                  },
                  [&](DrawablePtr d, GCPtr g) {
                      std::vector<SpanPoint> copy = pts;
                      miZeroPolylines(d, g, mode, int(copy.size()), copy.data());
                  },
                  setUp);
        }
    }
}

// The coordinates fit 16 bits, but not once an offset is added: 32700 + 300 is 33000, which 16
// bits would hold as -32536. The line would then run left instead of leaving at the right edge.
TEST(GpiRoad, LinesFarOutsideTheDrawableStayInThirtyTwoBits) {
    // Converted in 16 bits, x + TX of the far end would wrap to the left.
    std::vector<SpanPoint> pts = {{-50, 10}, {32700, 10}, {32700, 30}, {-50, 30}, {-50, 50},
                                  {32000, 60}};
    Agree("far polyline",
          [&](DrawablePtr d, GCPtr g) {
              std::vector<SpanPoint> copy = pts;
              hvPolylines(d, g, 0, int(copy.size()), copy.data());
          },
          [&](DrawablePtr d, GCPtr g) {
              std::vector<SpanPoint> copy = pts;
              miZeroPolylines(d, g, 0, int(copy.size()), copy.data());
          });
}

TEST(GpiRoad, Segments) {
    std::vector<SegmentRec> segs;
    for (int i = 0; i < 30; i++) {
        auto p = RandomPoints(2);
        segs.push_back(SegmentRec{p[0].x, p[0].y, p[1].x, p[1].y});
    }
    // Both ends are the same pel, so the cap style alone decides whether anything is drawn; the
    // two roads have to agree for both caps.
    segs.push_back(SegmentRec{50, 50, 50, 50});
    for (unsigned cap : {unsigned(miCapButt), unsigned(miCapNotLast)})
        Agree("segments cap " + std::to_string(cap),
              [&](DrawablePtr d, GCPtr g) { hvPolySegment(d, g, int(segs.size()), segs.data()); },
              [&](DrawablePtr d, GCPtr g) { miPolySegment(d, g, int(segs.size()), segs.data()); },
              [&](GCPtr g) { g->capStyle = cap; });
}

// Zero widths and heights are the edge cases: an outline without width or height is still a line
// or a point, while a fill without width covers nothing. The last entry of each list reaches past
// the drawable and has to be clipped.
TEST(GpiRoad, RectangleOutlinesAndFills) {
    std::vector<RectangleRec> rects = {{0, 0, 1, 1},  {2, 3, 10, 7}, {5, 50, 0, 9},
                                       {30, 5, 9, 0}, {60, 60, 0, 0}, {7, 20, 40, 60},
                                       {100, 100, 30, 30}};
    Agree("outlines",
          [&](DrawablePtr d, GCPtr g) { hvPolyRectangle(d, g, int(rects.size()), rects.data()); },
          [&](DrawablePtr d, GCPtr g) { miPolyRectangle(d, g, int(rects.size()), rects.data()); });
    std::vector<RectangleRec> fills = {{0, 0, 1, 1}, {3, 4, 10, 7}, {50, 50, 0, 5}, {110, 110, 40, 40}};
    // The reference fill goes through the GC's own ops table, unlike the outlines, which call the
    // mi routine directly.
    Agree("fills",
          [&](DrawablePtr d, GCPtr g) { hvPolyFillRect(d, g, int(fills.size()), fills.data()); },
          [&](DrawablePtr d, GCPtr g) { g->ops->PolyFillRect(d, g, int(fills.size()), fills.data()); });
}

TEST(GpiRoad, AOneByOneRectangleIsOnePelFilledAndFourOutlined) {
    Reference ref(W, H);
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, 8, 8, 8);
    hvtest::FillPixmap(p, 0);
    TestGC gc(8);
    gc->fgPixel = 6;
    gc.Validate(&p->drawable);
    RectangleRec r{0, 0, 1, 1};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &r);
    EXPECT_EQ(hvtest::Changed(hvtest::PixmapPels(p), 8, 0), (Pels{{0, 0}}));
    RectangleRec o{3, 3, 1, 1};
    hvPolyRectangle(&p->drawable, gc.get(), 1, &o);
    // An outline runs through both edges, so width 1 at x = 3 covers columns 3 and 4, and rows
    // likewise. Pel (0,0) is left from the fill before.
    EXPECT_EQ(hvtest::Changed(hvtest::PixmapPels(p), 8, 0), (Pels{{0, 0}, {3, 3}, {4, 3}, {3, 4}, {4, 4}}));
    hvDestroyPixmap(p);
}

// Polygons have 3 to 9 random vertices. From four on their edges can cross, and the two fill rules
// can differ where areas overlap. Each shape is drawn under both.
TEST(GpiRoad, PolygonsWithBothFillRules) {
    for (int i = 0; i < 20; i++) {
        auto pts = RandomPoints(3 + R(7));
        for (unsigned rule : {0u, 1u})
            Agree("polygon " + std::to_string(i) + " rule " + std::to_string(rule),
                  [&](DrawablePtr d, GCPtr g) {
                      std::vector<SpanPoint> copy = pts;
                      hvFillPoly(d, g, 0, 0, int(copy.size()), copy.data());
                  },
                  [&](DrawablePtr d, GCPtr g) {
                      std::vector<SpanPoint> copy = pts;
                      miFillPoly(d, g, 0, 0, int(copy.size()), copy.data());
                  },
                  [&](GCPtr g) { g->fillRule = rule; });
    }
}

ArcRec RandomArc() {
    // Width and height run from 0 to 89, so flat arcs occur too. With the origin at most 24, an
    // arc ends by 113 and stays inside the target.
    int w = R(90), h = R(90);
    int16_t a1 = int16_t(R(2 * 23040) - 23040), a2 = int16_t(R(2 * 23040) - 23040);
    // Angles are in 64ths of a degree, so 23040 is a full turn. A random extent would rarely hit
    // it exactly, so about one arc in five is made a whole ellipse, in either direction.
    if (R(5) == 0) a2 = int16_t(R(2) ? 23040 : -23040);
    return ArcRec{int16_t(5 + R(20)), int16_t(5 + R(20)), uint16_t(w), uint16_t(h), a1, a2};
}

TEST(GpiRoad, ThinArcs) {
    std::vector<ArcRec> arcs;
    for (int i = 0; i < 30; i++) arcs.push_back(RandomArc());
    arcs.push_back(ArcRec{10, 10, 60, 40, 5760, -5760}); // clockwise from 12 to 3 o'clock
    // Each arc is drawn on its own into a cleared target, so a failure names the arc and no other
    // arc can cover a wrong pel.
    for (size_t i = 0; i < arcs.size(); i++)
        Agree("arc " + std::to_string(i), [&](DrawablePtr d, GCPtr g) { hvZeroSolidPolyArc(d, g, 1, &arcs[i]); },
              [&](DrawablePtr d, GCPtr g) { miZeroWidthPolyArc(d, g, 1, &arcs[i]); });
}

// The two arc modes close the same curve differently, by a straight chord or through the centre,
// so each random arc is filled both ways.
TEST(GpiRoad, FilledArcsAsChordsAndSlices) {
    for (int i = 0; i < 24; i++) {
        ArcRec a = RandomArc();
        for (unsigned mode : {0u, 1u})
            Agree("filled arc " + std::to_string(i) + " mode " + std::to_string(mode),
                  [&](DrawablePtr d, GCPtr g) { hvPolyFillArc(d, g, 1, &a); },
                  [&](DrawablePtr d, GCPtr g) { miPolyFillArc(d, g, 1, &a); },
                  [&](GCPtr g) { g->arcMode = mode; });
    }
}

// The clear has to paint with bgPixel and leave the caller's foreground at 7. All 9 x 5 = 45 pels
// must change from 3 to 0x42.
TEST(GpiRoad, ClearingADrawableFillsItWithTheBackground) {
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, 9, 5, 8);
    hvtest::FillPixmap(p, 3);
    TestGC gc(8);
    gc->bgPixel = 0x42;
    gc->fgPixel = 7;
    gc.Validate(&p->drawable);
    hvClearDrawable(&p->drawable, gc.get());
    EXPECT_EQ(hvtest::PixmapPels(p), std::vector<uint8_t>(45, 0x42));
    EXPECT_EQ(gc->fgPixel, 7u);
    hvDestroyPixmap(p);
}

} // namespace

namespace {

// Every drawing step once, into an 8-bit pixmap; returns its pels.
std::vector<uint8_t> DrawEverything() {
    PixmapPtr p = hvCreatePixmap(Backend::Get().screen, 64, 64, 8);
    hvtest::FillPixmap(p, 0);
    TestGC gc(8);
    gc->fgPixel = 3;
    gc->dashCount = 0;
    gc.Validate(&p->drawable);
    DrawablePtr d = &p->drawable;
    // The last point repeats the first to close the polyline; the polygon below is given only five
    // points, since a fill closes itself.
    SpanPoint pts[] = {{1, 1}, {30, 5}, {12, 40}, {50, 50}, {3, 60}, {1, 1}};
    SegmentRec seg{2, 60, 60, 2};
    RectangleRec rect{5, 5, 20, 10};
    ArcRec arc{10, 10, 30, 20, 0, 11520};
    hvPolyPoints(d, gc.get(), 0, 6, pts);
    hvPolylines(d, gc.get(), 0, 6, pts);
    hvPolySegment(d, gc.get(), 1, &seg);
    hvPolyRectangle(d, gc.get(), 1, &rect);
    hvFillPoly(d, gc.get(), 0, 0, 5, pts);
    hvPolyFillRect(d, gc.get(), 1, &rect);
    hvZeroSolidPolyArc(d, gc.get(), 1, &arc);
    hvPolyFillArc(d, gc.get(), 1, &arc);
    // The clear wipes all earlier drawing, so the arc is filled once more to leave foreground pels
    // in the result.
    hvClearDrawable(d, gc.get());
    hvPolyFillArc(d, gc.get(), 1, &arc);
    std::vector<uint8_t> pels = hvtest::PixmapPels(p);
    hvDestroyPixmap(p);
    return pels;
}

TEST(GpiRoad, TracingWritesItsLinesAndChangesNoPel) {
    std::vector<uint8_t> quiet = DrawEverything();
    traceEnabled = 1;
    std::vector<uint8_t> traced = DrawEverything();
    // Switched off before the checks, so later tests run untraced.
    traceEnabled = 0;
    EXPECT_EQ(quiet, traced);
    // Two empty pictures would be equal too; some pels of the foreground 3 show that drawing took
    // place.
    EXPECT_NE(std::count(quiet.begin(), quiet.end(), 3), 0);
}

} // namespace
