// Clip validation checked against a painter's algorithm over scenarios of maps, moves,
// resizes, restacks and unmaps, and the corner cases of serial numbers, deep trees and
// coordinates near the 16-bit limits.
#include "window_fixture.h"

#include "ddxhooks.h"
#include "mi.h"
#include "resource.h"

namespace {

using namespace wintest;

// Values passed to Configure follow the X protocol's order, lowest mask bit first, whatever order
// the masks are written in. CWBorderWidth | CWX | CWY therefore takes x, y, border width.
constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8, CWBorderWidth = 0x10,
               CWStackMode = 0x40;
constexpr XID Above = 0, Below = 1;

class ClipTest : public WindowFixture {};

struct Scenario {
    const char *name;
    std::function<void(ClipTest &)> run; // checks the clips after every step itself
};

// Three overlapping windows, with children, on the root.
struct Scene {
    WindowPtr a, b, c, a1, a2, b1;
};

// Positions are relative to the parent's inside and name the outer corner of the border. On the
// root, a covers x 10..84 and y 10..64, b covers x 50..116 and y 30..96, and c covers x 100..142,
// so b lies over a and c over b. b1 starts at -5, -5 and must be cut by b's inside.
Scene Build(ClipTest &t) {
    Scene s{};
    s.a = t.MakeMapped(t.root, 10, 10, 70, 50, 2);
    s.a1 = t.MakeMapped(s.a, 5, 5, 30, 20, 1);
    s.a2 = t.MakeMapped(s.a, 20, 15, 40, 30, 0);
    s.b = t.MakeMapped(t.root, 50, 30, 60, 60, 3);
    s.b1 = t.MakeMapped(s.b, -5, -5, 20, 20, 2);
    s.c = t.MakeMapped(t.root, 100, 5, 40, 100, 1);
    t.ExpectClipsMatchPainter("built");
    return s;
}

// Checking straight after the operation makes a mismatch name the step that caused it, before a
// later pass can recompute the clips and hide it.
void Step(ClipTest &t, const char *what, const std::function<void()> &op) {
    op();
    t.ExpectClipsMatchPainter(what);
}

const Scenario kScenarios[] = {
    {"map over a sibling and under it",
     [](ClipTest &t) {
         WindowPtr a = t.MakeMapped(t.root, 10, 10, 60, 40, 2);
         // The empty operation only compares the state that MakeMapped has just left.
         Step(t, "map a", [] {});
         WindowPtr b = t.Make(t.root, 40, 30, 50, 50, 3);
         Step(t, "map b above", [&] { MapWindow(b, t.client); });
         // With borders, a spans x 10..74, y 10..54 and b starts at 40, 30, so the corner from 40,
         // 30 to 74, 54 is hidden. Below, c spans 0..150 by 0..110 and leaves nothing of a.
         EXPECT_EQ(a->visibility, static_cast<unsigned>(VisibilityPartiallyObscured));
         WindowPtr c = t.Make(t.root, 0, 0, 150, 110, 0);
         Step(t, "map c on top of all", [&] { MapWindow(c, t.client); });
         EXPECT_EQ(a->visibility, static_cast<unsigned>(VisibilityFullyObscured));
     }},
    {"moves",
     [](ClipTest &t) {
         Scene s = Build(t);
         Step(t, "a over b", [&] { t.Configure(s.a, CWX | CWY, {60, 40}); });
         // A negative coordinate travels as the bits of an unsigned value. The cast is needed
         // because a braced list refuses the narrowing conversion.
         Step(t, "b off the left edge", [&] { t.Configure(s.b, CWX, {static_cast<XID>(-30)}); });
         Step(t, "c over empty desktop", [&] { t.Configure(s.c, CWY, {8}); });
         Step(t, "child inside a", [&] { t.Configure(s.a1, CWX | CWY, {30, 25}); });
         Step(t, "a half off the bottom", [&] { t.Configure(s.a, CWY, {100}); });
     }},
    {"resizes with gravity",
     [](ClipTest &t) {
         Scene s = Build(t);
         // In the attribute masks, 0x20 selects window gravity and 0x10 bit gravity. When a grows
         // from 70x50 to 100x80, SouthEast carries a2 by 30, 30, from 20, 15 to 50, 45.
         XID g = 9; // SouthEast
         ChangeWindowAttributes(s.a2, 0x20, &g, t.client);
         // Static keeps a1 at its place on the screen: when a moves from 10 to 20, a1's position
         // relative to a drops by 10.
         XID st = 10; // Static
         ChangeWindowAttributes(s.a1, 0x20, &st, t.client);
         // Bit gravity 1 is NorthWest, so a's contents are kept at the top left corner across a
         // resize instead of being discarded.
         XID bit = 1;
         ChangeWindowAttributes(s.a, 0x10, &bit, t.client);
         Step(t, "grow a", [&] { t.Configure(s.a, CWWidth | CWHeight, {100, 80}); });
         Step(t, "shrink a and move it", [&] {
             t.Configure(s.a, CWX | CWY | CWWidth | CWHeight, {20, 20, 40, 30});
         });
         // The outer corner stays at its place, so widening the border from 3 to 9 shifts b's
         // inside, and b1 with it, by 6 in both directions.
         Step(t, "resize b's border", [&] { t.Configure(s.b, CWBorderWidth, {9}); });
         Step(t, "resize c to a sliver", [&] { t.Configure(s.c, CWWidth, {1}); });
     }},
    {"unmapped children and parents",
     [](ClipTest &t) {
         Scene s = Build(t);
         Step(t, "unmap a2", [&] { UnmapWindow(s.a2, FALSE); });
         Step(t, "unmap b", [&] { UnmapWindow(s.b, FALSE); });
         // Nothing on the screen may change here; the new position must show up only when b is
         // mapped in the next step.
         Step(t, "move b while unmapped", [&] { t.Configure(s.b, CWX, {0}); });
         Step(t, "map b again", [&] { MapWindow(s.b, t.client); });
         // a2 is already unmapped at this point, so the call meets one mapped and one unmapped
         // child. The next step maps both.
         Step(t, "unmap a's children", [&] { UnmapSubwindows(s.a); });
         Step(t, "map a's children", [&] { MapSubwindows(s.a, t.client); });
         // Destroying b takes b1 along, so neither pointer in the scene may be used afterwards.
         Step(t, "destroy b", [&] { FreeResourceById(s.b->drawable.id, RT_NONE); });
     }},
    {"restacking",
     [](ClipTest &t) {
         Scene s = Build(t);
         Step(t, "a to the top", [&] { t.Configure(s.a, CWStackMode, {Above}); });
         Step(t, "a to the bottom", [&] { t.Configure(s.a, CWStackMode, {Below}); });
         // Direction 0 raises the lowest covered child and 1 lowers the highest covering one. a
         // lies at the bottom under b, so it rises to the top, and the next step sinks it again.
         Step(t, "raise lowest", [&] { CirculateWindow(t.root, 0, t.client); });
         Step(t, "lower highest", [&] { CirculateWindow(t.root, 1, t.client); });
         Step(t, "a1 below a2", [&] { t.Configure(s.a1, CWStackMode, {Below}); });
     }},
    {"serial numbers wrap",
     [](ClipTest &t) {
         // Three numbers are left before the counter restarts, fewer than the six windows of the
         // scene.
         nextSerialNumber = SerialNumberLimit - 3;
         Scene s = Build(t);
         Step(t, "move across the wrap", [&] { t.Configure(s.b, CWX, {5}); });
         for (WindowPtr w : {s.a, s.b, s.c, s.a1, s.a2, s.b1}) {
             EXPECT_NE(w->drawable.serial, 0u);
             EXPECT_LE(w->drawable.serial, SerialNumberLimit);
         }
         // Without the restart the counter would still stand near the limit. The bound is loose
         // because the number of serials a pass uses is not fixed here.
         EXPECT_LT(nextSerialNumber, 1000u) << "the counter restarted";
     }},
    {"borders near the coordinate limits",
     [](ClipTest &t) {
         // The outer right edge is -32760 + 32800 + 2 * 30 = 100 and the inside ends at 70, so
         // both the border and the inside reach the screen although the origin is close to -32768.
         WindowPtr far = t.MakeMapped(t.root, -32760, -32760, 32800, 32800, 30);
         Step(t, "huge window reaching in", [] {});
         WindowPtr wide = t.Make(t.root, 20, 20, 65535, 40, 100);
         Step(t, "map a window reaching past 32767", [&] { MapWindow(wide, t.client); });
         Step(t, "move it to the far right", [&] { t.Configure(wide, CWX, {32000}); });
         // Even from the lowest 16-bit position the outer right edge is -32768 + 65535 + 200 =
         // 32967, still past 32767, so both ends of the box are tested at once.
         Step(t, "and to the far left", [&] { t.Configure(wide, CWX, {static_cast<XID>(-32768)}); });
         // By plain arithmetic the inside would now begin at -32760 + 65535 = 32775, just beyond
         // the largest 16-bit coordinate.
         Step(t, "grow its border", [&] { t.Configure(far, CWBorderWidth, {65535}); });
     }},
};

TEST_F(ClipTest, ScenariosMatchThePainter) {
    for (const Scenario &s : kScenarios) {
        SCOPED_TRACE(s.name);
        // Each scenario on a fresh tree.
        TearDown();
        // The test framework has already called SetUp once and will call TearDown once at the end,
        // so tearing down first and setting up second keeps the calls paired. Window pointers of
        // an earlier scenario are dead from here on.
        SetUp();
        s.run(*this);
    }
}

TEST_F(ClipTest, MapOverASiblingSendsVisibilityOnlyWhenItChanges) {
    WindowPtr a = MakeMapped(root, 10, 10, 60, 40, 0);
    // Only a selects visibility events, so b's own change of state on mapping adds nothing to the
    // delivered list.
    a->eventMask = VisibilityChangeMask;
    WindowPtr b = Make(root, 40, 30, 50, 50, 0);
    delivered.clear();
    MapWindow(b, client);
    // This has to be fatal, since the next lines index the first event.
    ASSERT_EQ(DeliveredTypes(), std::vector<int>{VisibilityNotify});
    EXPECT_EQ(delivered[0].window, a);
    // Byte 8 of a VisibilityNotify event on the wire holds the state, after the type, sequence
    // number and window.
    EXPECT_EQ(delivered[0].ev.bytes[8], VisibilityPartiallyObscured);
    // Moving b within a's overlap keeps a partly obscured: nothing to tell.
    delivered.clear();
    Configure(b, CWX, {45});
    EXPECT_TRUE(DeliveredTypes().empty());
}

TEST_F(ClipTest, PlainMoveOnEmptyDesktopTranslatesAndExposesNothing) {
    WindowPtr a = MakeMapped(root, 10, 10, 30, 20, 2);
    WindowPtr child = MakeMapped(a, 2, 2, 10, 10, 1);
    // The box is copied by value because the move changes the region it points into.
    Box16Rec before = *miRegionBounds(&child->clipList);
    ClearRecords();
    Configure(a, CWX | CWY, {50, 60});
    ExpectClipsMatchPainter("moved");
    Box16Rec after = *miRegionBounds(&child->clipList);
    EXPECT_EQ(after.x1 - before.x1, 40);
    EXPECT_EQ(after.y1 - before.y1, 50);
    // A call with an empty region is allowed. The root is left out of the check, as the area a has
    // vacated is rightly exposed there.
    for (const auto &call : fake.Calls("WindowExposures")) {
        if (call.target == a || call.target == child) {
            EXPECT_TRUE(call.boxes.empty()) << "nothing of the moved windows is exposed";
        }
    }
    // One copy has to carry the whole subtree; a second would mean that the child was moved on its
    // own.
    EXPECT_EQ(fake.Calls("CopyWindow").size(), 1u);
}

TEST_F(ClipTest, AWindowUncoveredAfterBeingHiddenIsExposedWhole) {
    WindowPtr a = MakeMapped(root, 10, 10, 30, 20, 0);
    WindowPtr cover = MakeMapped(root, 0, 0, 100, 100, 0);
    EXPECT_EQ(a->visibility, static_cast<unsigned>(VisibilityFullyObscured));
    ClearRecords();
    UnmapWindow(cover, FALSE);
    auto calls = fake.CallsOn("WindowExposures", a);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].boxes.size(), 1u);
    // Exposed boxes are in screen coordinates: 10 + 30 = 40 and 10 + 20 = 30, the whole of a.
    Box16Rec b = calls[0].boxes[0];
    EXPECT_EQ(b.x1, 10);
    EXPECT_EQ(b.y1, 10);
    EXPECT_EQ(b.x2, 40);
    EXPECT_EQ(b.y2, 30);
}

TEST_F(ClipTest, AnUnmappedMarkedChildEndsEmptyAndUnmarked) {
    WindowPtr a = MakeMapped(root, 10, 10, 30, 20, 0);
    UnmapWindow(a, FALSE);
    // valdata is set only while a validation pass has the window marked. A leftover pointer would
    // make a later pass take it for marked.
    EXPECT_EQ(a->valdata, nullptr);
    EXPECT_TRUE(REGION_NIL(&a->clipList));
    EXPECT_TRUE(REGION_NIL(&a->borderClip));
}

TEST_F(ClipTest, ExposuresOfAWholeScreenPassRunWithoutTheExposureFlag) {
    std::vector<int> flags;
    // The flag is read while the hook runs, because its value after the pass says nothing about
    // the value during it.
    fake.windowExposures = [&](WindowPtr, RegionPtr, RegionPtr) { flags.push_back(hvAllowExposures); };
    WindowPtr top = MakeMapped(root, 10, 10, 30, 30, 2);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), 0) << "a pass that starts at the root";
    MakeMapped(top, 0, 0, 10, 10);
    // The list is not cleared before this map, so if the map made no exposure call at all, the 0
    // of the earlier pass would still be last and the check would fail.
    EXPECT_EQ(flags.back(), 1) << "a pass inside a top-level window";
    flags.clear();
    Configure(top, CWBorderWidth | CWX | CWY, {6, 6, 6});
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), 1) << "a border change runs as the back end's own";
    // Whatever a pass does to the flag, it must be back at 1 once the pass is over.
    EXPECT_EQ(hvAllowExposures, 1);
    // The hook refers to a local vector, so it has to go before the test returns and the fixture
    // tears the windows down.
    fake.windowExposures = nullptr;
}

TEST_F(ClipTest, TheSerialAfterTheLimitIsOne) {
    // The counter is advanced before it is handed out: from limit - 1 the first call gives the
    // limit itself, and the second restarts at 1, skipping 0.
    nextSerialNumber = SerialNumberLimit - 1;
    EXPECT_EQ(NewSerialNumber(), SerialNumberLimit);
    EXPECT_EQ(NewSerialNumber(), 1u);
}

TEST_F(ClipTest, ABorderBoxPastTheLimitIsCutAt32767) {
    // The outer right edge is 32000 + 1000 + 20 = 33020, which as a signed 16-bit number would
    // become -32516.
    WindowPtr w = Make(root, 32000, 10, 1000, 20, 10);
    MapWindow(w, client);
    // Off the screen: fully obscured, not an overflowed box that wraps round to the left.
    EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityFullyObscured));
    ExpectClipsMatchPainter("far right");
}

class DeepClipTest : public WindowFixture {
public:
    DeepClipTest() : WindowFixture(40, 30) {}
};

TEST_F(DeepClipTest, ATwoThousandDeepTreeNeedsNoRecursion) {
    // 256 KiB shared by 2000 levels is about 131 bytes a level, so a tree walk that used a larger
    // stack frame per window would overflow.
    constexpr int kDepth = 2000;
    std::vector<WindowPtr> chain;
    RunOnSmallStack(
        [&] {
            WindowPtr parent = root;
            for (int i = 0; i < kDepth; i++) {
                WindowPtr w = Make(parent, i == 0 ? 2 : 0, i == 0 ? 2 : 0, 30, 20, 0);
                // A failed creation just ends the lambda; the short chain is then caught by the
                // size check after it.
                if (!w) return;
                // Every window but the first is mapped while its top ancestor is not, so none
                // becomes viewable yet and the map of chain[0] has to handle all 2000 in one go.
                if (i > 0) MapWindow(w, client);
                chain.push_back(w);
                parent = w;
            }
            MapWindow(chain[0], client); // realizes and validates the whole chain
            Configure(chain[0], CWX | CWY, {5, 4});      // a plain move of the subtree
            Configure(chain[0], CWWidth, {20});           // a resize that recomputes it
            UnmapWindow(chain[0], FALSE);
            MapWindow(chain[0], client);
        },
        256 * 1024);
    ASSERT_EQ(chain.size(), static_cast<size_t>(kDepth));
    ExpectClipsMatchPainter("deep");
    // All windows below the first sit at 0, 0 and cover their parent, so the deepest shows within
    // the 20x20 that the resize has left of chain[0].
    EXPECT_FALSE(REGION_NIL(&chain.back()->clipList)) << "the deepest window shows";
    // Destruction must manage with the small stack too. It frees the whole chain, so the pointers
    // in the vector are dead afterwards.
    RunOnSmallStack([&] { FreeResourceById(chain[0]->drawable.id, RT_NONE); }, 256 * 1024);
    EXPECT_EQ(root->firstChild, nullptr);
}

} // namespace

namespace {

class RandomClipTest : public WindowFixture {
public:
    RandomClipTest() : WindowFixture(80, 60) {}
    void RunSeries(uint32_t seed);
};

// A fixed series of random maps, unmaps, configurations, restacks, reparents and gravity
// changes on a small tree; the clips must match the painter after every step.
TEST_F(RandomClipTest, ARandomSeriesOfChangesKeepsTheClipsRight) {
    for (uint32_t start : {12345u, 1u, 77u, 4242u}) {
        SCOPED_TRACE(start);
        TearDown();
        SetUp();
        RunSeries(start);
    }
}

void RandomClipTest::RunSeries(uint32_t start) {
    // Nothing is exposed outside what the window shows, nor border painted outside its border.
    long strayExposures = 0, strayBorders = 0;
    // The exposed region minus the clip list must be empty, which also requires the clip list to
    // be up to date when the hook runs. Each offending call counts once, however many boxes stray.
    fake.windowExposures = [&](WindowPtr w, RegionPtr region, RegionPtr) {
        RegionPtr stray = miCreateRegion(nullptr, 1);
        miSubtractRegion(stray, region, &w->clipList);
        strayExposures += miRegionHasBoxes(stray) ? 1 : 0;
        miDestroyRegion(stray);
    };
    // A painted border must stay within borderClip and off the window's inside, winSize. A call
    // that breaks both rules still counts once.
    fake.paintWindowBorder = [&](WindowPtr w, RegionPtr region, int) {
        RegionPtr outside = miCreateRegion(nullptr, 1);
        miSubtractRegion(outside, region, &w->borderClip);
        RegionPtr inside = miCreateRegion(nullptr, 1);
        miIntersectRegion(inside, region, &w->winSize);
        strayBorders += miRegionHasBoxes(outside) || miRegionHasBoxes(inside) ? 1 : 0;
        miDestroyRegion(outside);
        miDestroyRegion(inside);
    };
    uint32_t seed = start;
    // A linear congruential generator, so a seed repeats the same series. The low bits of such a
    // generator have short periods, hence the shift by 16. The result is 0..n-1 and n must be
    // positive.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    std::vector<WindowPtr> all;
    for (int i = 0; i < 12; i++) {
        // The first three windows go on the root, so the list is never empty when a later one
        // picks its parent among those made before it.
        WindowPtr parent = i < 3 ? root : all[next(static_cast<int>(all.size()))];
        WindowPtr w = Make(parent, next(60) - 10, next(45) - 10, 5 + next(40), 5 + next(30),
                           next(4));
        ASSERT_NE(w, nullptr);
        all.push_back(w);
    }
    for (WindowPtr w : all) MapWindow(w, client);
    ExpectClipsMatchPainter("built");
    // The series stops at the first mismatch, since later steps would only repeat it. HasFailure
    // covers the whole test, so a failed series also keeps the following ones from taking steps.
    for (int step = 0; step < 400 && !HasFailure(); step++) {
        WindowPtr w = all[next(static_cast<int>(all.size()))];
        // screenSaverOn is 0 while the saver is up, so a nonzero value asks for activation and 0
        // for a reset.
        if (next(30) == 0) // the saver comes and goes among the changes
            SetScreenSaverState(screenSaverOn ? ScreenSaverActive : ScreenSaverReset);
        int op = next(10);
        std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
        switch (op) {
            case 0:
                if (w->mapped)
                    UnmapWindow(w, FALSE);
                else
                    MapWindow(w, client);
                break;
            case 1:
                // A braced list is evaluated left to right, so x is drawn before y, giving -15..54
                // and -15..34.
                Configure(w, CWX | CWY,
                          {static_cast<XID>(next(70) - 15), static_cast<XID>(next(50) - 15)});
                break;
            case 2:
                // The added 1 keeps both sizes above zero, which the protocol rejects.
                Configure(w, CWWidth | CWHeight,
                          {static_cast<XID>(1 + next(50)), static_cast<XID>(1 + next(40))});
                break;
            case 3:
                Configure(w, CWX | CWY | CWWidth | CWHeight | CWBorderWidth,
                          {static_cast<XID>(next(60) - 10), static_cast<XID>(next(40) - 10),
                           static_cast<XID>(1 + next(40)), static_cast<XID>(1 + next(30)),
                           static_cast<XID>(next(5))});
                break;
            case 4:
                // The values 0..4 are the five stack modes, including the conditional ones and
                // Opposite, whose effect depends on which siblings overlap.
                Configure(w, CWStackMode, {static_cast<XID>(next(5))});
                break;
            case 5: {
                // Bit gravity comes first, as its mask bit is lower. A window gravity of 0 unmaps
                // the child when its parent is resized, so later steps can unmap windows
                // indirectly.
                XID g[2] = {static_cast<XID>(next(11)), static_cast<XID>(next(11))};
                ChangeWindowAttributes(w, 0x10 | 0x20, g, client);
                break;
            }
            case 6: {
                // The pick may be w itself or one of its descendants. Such a request is refused,
                // and the tree and clips must then be unchanged.
                WindowPtr np = next(3) == 0 ? root : all[next(static_cast<int>(all.size()))];
                ReparentWindow(w, np, next(50) - 10, next(40) - 10, client);
                break;
            }
            case 7:
                CirculateWindow(w->parent, next(2), client);
                break;
            case 8: // a resize and a restack at once
                Configure(w, CWWidth | CWHeight | CWStackMode,
                          {static_cast<XID>(1 + next(50)), static_cast<XID>(1 + next(40)),
                           static_cast<XID>(next(5))});
                break;
            default: // a move and a restack at once
                Configure(w, CWX | CWBorderWidth | CWStackMode,
                          {static_cast<XID>(next(70) - 15), static_cast<XID>(next(4)),
                           static_cast<XID>(next(5))});
                break;
        }
        ExpectClipsMatchPainter(what);
        // Restacks and maps on the root must not put a window above the saver.
        if (screenSaverOn == 0 && saverScreens[0].saverWindow) {
            EXPECT_EQ(root->firstChild, saverScreens[0].saverWindow) << what << ": saver on top";
        }
    }
    // The hooks are still in place, so the exposures caused by removing the saver are counted as
    // well.
    SetScreenSaverState(ScreenSaverReset);
    ExpectClipsMatchPainter("saver gone");
    EXPECT_EQ(strayExposures, 0);
    EXPECT_EQ(strayBorders, 0);
    // Both hooks refer to locals of this function and must be gone before it returns, because the
    // next series starts by tearing down the tree.
    fake.windowExposures = nullptr;
    fake.paintWindowBorder = nullptr;
}

} // namespace
