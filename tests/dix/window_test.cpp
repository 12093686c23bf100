// The window layer on the recording screen: creation checks, destruction order, gravity,
// stacking, configuration faults, redirection, the save set, attributes and the saver.
#include "window_fixture.h"

#include <algorithm>

#include "colormap.h"
#include "cursor.h"
#include "dix_double.h"
#include "os.h"
#include "gc.h"
#include "mi.h"
#include "resource.h"

namespace {

using namespace wintest;

// Values are packed in ascending order of these bits. For x, y, width and height together, {15,
// 15, 140, 100} means x 15, y 15, width 140 and height 100; a sibling id comes before the stack
// mode.
constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8, CWBorderWidth = 0x10,
               CWSibling = 0x20, CWStackMode = 0x40;

class WindowTest : public WindowFixture {};

// ---- Creation --------------------------------------------------------------------------

struct CreateCase {
    const char *name;
    int cls;
    int depth;
    CARD32 visual;
    int bw;
    // Attribute bits for the request; the loop below supplies values only for 0x8 and 0x2000.
    Mask mask;
    bool inputOnlyParent;
    int error;
};

constexpr CARD32 kDepth4Visual = 0x23;
constexpr XID kDepth4Colormap = 0x66;

// Each row goes through Make with the same client. Windows from successful rows stay, and since a
// new child goes on top, the last row's depth-4 window is the one examined after the loop.
TEST_F(WindowTest, CreateWindowChecksClassDepthVisualAndColormap) {
    fake.AddVisual(4, kDepth4Visual);
    // A colormap of the depth-4 visual, for the case that names one.
    VisualRec *visual4 = nullptr;
    for (int i = 0; i < fake->numVisuals; i++)
        if (fake->visuals[i].vid == kDepth4Visual) visual4 = &fake->visuals[i];
    // A local object entered in the resource table, so its entry has to be gone before the
    // function returns and TearDown resets the resources.
    ColormapRec cmap{};
    cmap.visual = visual4;
    cmap.id = kDepth4Colormap;
    cmap.screen = fake.ptr();
    ASSERT_TRUE(AddResource(kDepth4Colormap, RT_COLORMAP, &cmap));

    const CreateCase cases[] = {
        {"class 3", 3, 0, 0, 0, 0, false, BadValue},
        {"copy from parent", 0, 0, 0, 0, 0, false, Success},
        {"InputOutput under InputOnly", 1, 0, 0, 0, 0, true, BadMatch},
        {"InputOnly with a border", 2, 0, 0, 1, 0, false, BadMatch},
        {"InputOnly with a depth", 2, 8, 0, 0, 0, false, BadMatch},
        {"InputOnly plain", 2, 0, 0, 0, 0, false, Success},
        {"depth the screen lacks", 1, 5, 0, 0, 0x8, false, BadMatch},
        {"visual the screen lacks", 1, 8, 0x77, 0, 0x8, false, BadMatch},
        {"visual of another depth", 1, 8, kDepth4Visual, 0, 0x8 | 0x2000, false, BadMatch},
        {"depth 4 without a border attribute", 1, 4, kDepth4Visual, 0, 0x2000, false, BadMatch},
        {"depth 4 without a colormap", 1, 4, kDepth4Visual, 0, 0x8, false, BadMatch},
        {"depth 4 with border and colormap", 1, 4, kDepth4Visual, 0, 0x8 | 0x2000, false,
         Success},
    };
    WindowPtr inputOnly = Make(root, 0, 0, 10, 10, 0, 0, {}, InputOnlyClass);
    ASSERT_NE(inputOnly, nullptr);
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<XID> values;
        // The lower bit's value must come first: with both bits set the list is {0,
        // kDepth4Colormap}.
        if (c.mask & 0x8) values.push_back(0);
        if (c.mask & 0x2000) values.push_back(kDepth4Colormap);
        // Starts as a value no row expects, so a creation that reported nothing would fail the
        // comparison.
        int error = -1;
        client->badValue = 0;
        WindowPtr w = Make(c.inputOnlyParent ? inputOnly : root, 1, 1, 5, 5, c.bw, c.mask, values,
                           c.cls, c.depth, c.visual, &error);
        EXPECT_EQ(error, c.error);
        // A window must come back exactly when the error is Success, never together with an error.
        EXPECT_EQ(w != nullptr, c.error == Success);
        if (c.error == BadValue) {
            EXPECT_EQ(client->badValue, 3u);
        }
    }
    // The topmost child of the root, which is the window of the last row.
    WindowPtr four = root->firstChild;
    ASSERT_EQ(four->drawable.depth, 4);
    EXPECT_EQ(WindowVisual(four), kDepth4Visual);
    EXPECT_EQ(WindowColormap(four), kDepth4Colormap);
    FreeResourceById(kDepth4Colormap, RT_COLORMAP);
}

TEST_F(WindowTest, CreateNotifyCarriesTheRequestedGeometry) {
    root->eventMask |= SubstructureNotifyMask;
    WindowPtr w = Make(root, -5, 7, 30, 20, 4);
    ASSERT_EQ(DeliveredTypes(), std::vector<int>{CreateNotify});
    // The event carries the outer corner as requested, (-5, 7), whereas the drawable holds the
    // inside corner: -5 + 4 = -1 and 7 + 4 = 11.
    const SentEvent &e = delivered[0];
    EXPECT_EQ(e.window, root);
    EXPECT_EQ(e.U32(8), w->drawable.id);
    EXPECT_EQ(e.S16(12), -5);
    EXPECT_EQ(e.S16(14), 7);
    EXPECT_EQ(e.S16(20), 4);
    EXPECT_EQ(w->drawable.x, -1) << "inside corner = outer corner + border";
    EXPECT_EQ(w->drawable.y, 11);
}

// When the screen refuses the window, the layer must still call the screen's DestroyWindow once,
// return no window and leave nothing in the root's child list. The root selects substructure
// events, so a stray create or destroy report would be recorded.
TEST_F(WindowTest, AFailedDeviceCreateGivesBadAllocAndTellsNobody) {
    root->eventMask |= SubstructureNotifyMask;
    fake.createWindowResult = FALSE;
    int error = 0;
    EXPECT_EQ(Make(root, 0, 0, 10, 10, 0, 0, {}, InputOutputClass, 0, 0, &error), nullptr);
    EXPECT_EQ(error, BadAlloc);
    EXPECT_TRUE(delivered.empty()) << "no DestroyNotify for a window nobody heard of";
    EXPECT_EQ(fake.Count("DestroyWindow"), 1) << "the back end may clean up its part";
    EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(WindowTest, ANewWindowUnderTheSaverGoesDirectlyBelowIt) {
    WindowPtr a = Make(root, 0, 0, 10, 10);
    SetScreenSaverState(ScreenSaverActive);
    WindowPtr saver = saverScreens[0].saverWindow;
    ASSERT_NE(saver, nullptr);
    // Created last, so without the saver it would be the topmost child.
    WindowPtr b = Make(root, 0, 0, 10, 10);
    EXPECT_EQ(Children(root), (std::vector<WindowPtr>{saver, b, a}));
    // Mode 0 without a sibling raises as far as allowed, which here means over b but not over the
    // saver.
    Configure(a, CWStackMode, {0});
    EXPECT_EQ(Children(root), (std::vector<WindowPtr>{saver, a, b})) << "never above the saver";
    UnmapSubwindows(root);
    EXPECT_TRUE(saver->mapped) << "UnmapSubwindows leaves the saver";
    // Mode 1 would lower an ordinary window to the bottom.
    XID below = 1;
    ConfigureWindow(saver, CWStackMode, &below, client);
    EXPECT_EQ(root->firstChild, saver) << "the saver keeps its place";
    // A client may destroy the saver window; the screen is then simply uncovered.
    FreeResourceById(saver->drawable.id, RT_NONE);
    EXPECT_EQ(saverScreens[0].saverWindow, nullptr);
    EXPECT_EQ(ScreenSaverChild(root), nullptr);
    SetScreenSaverState(ScreenSaverReset);
    EXPECT_EQ(screenSaverOn, 1);
}

// ---- Destruction -----------------------------------------------------------------------

TEST_F(WindowTest, DestroyNotifyGoesDeepestFirstAndTheWindowLast) {
    WindowPtr a = MakeMapped(root, 0, 0, 50, 50);
    WindowPtr b = MakeMapped(a, 0, 0, 20, 20);
    WindowPtr c = MakeMapped(b, 0, 0, 5, 5);
    WindowPtr d = MakeMapped(a, 25, 25, 20, 20); // topmost child of a
    // Set only after all four exist and are mapped. Each window selects on itself, so each
    // destruction gives a report.
    for (WindowPtr w : {a, b, c, d}) w->eventMask = StructureNotifyMask;
    // Every window after all of its children; siblings from the top down.
    std::vector<XID> want = {d->drawable.id, c->drawable.id, b->drawable.id, a->drawable.id};
    // Read now because c is freed along with a; the expected order holds ids instead of pointers
    // for the same reason.
    XID cid = c->drawable.id;
    ClearRecords();
    FreeResourceById(a->drawable.id, RT_NONE);
    std::vector<XID> order;
    // Other events may be recorded during the destruction, so only DestroyNotify is collected.
    for (const SentEvent &e : delivered)
        if (e.Type() == DestroyNotify) order.push_back(e.U32(8));
    EXPECT_EQ(order, want);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(LookupResourceByType(cid, RT_WINDOW), nullptr);
}

// This order is the reverse of the sibling order when a whole subtree is destroyed: here the
// bottom child goes first.
TEST_F(WindowTest, DestroySubwindowsFreesEveryChildBottomFirst) {
    WindowPtr p = MakeMapped(root, 0, 0, 50, 50);
    WindowPtr low = MakeMapped(p, 0, 0, 10, 10);
    WindowPtr high = MakeMapped(p, 0, 0, 10, 10);
    low->eventMask = high->eventMask = StructureNotifyMask;
    ClearRecords();
    DestroySubwindows(p, client);
    std::vector<WindowPtr> destroyed;
    for (const SentEvent &e : delivered)
        if (e.Type() == DestroyNotify) destroyed.push_back(e.window);
    // The windows are gone by now. Their addresses are compared but never followed.
    EXPECT_EQ(destroyed, (std::vector<WindowPtr>{low, high}));
    EXPECT_EQ(p->firstChild, nullptr);
}

// ---- Gravity ----------------------------------------------------------------------------

TEST_F(WindowTest, ResizingMovesChildrenByTheirGravity) {
    // The parent has no border, so its inside starts at (10, 10) and later at (15, 15).
    WindowPtr p = MakeMapped(root, 10, 10, 100, 80);
    struct Child {
        int gravity;
        int dx, dy; // expected origin change
    };
    // Parent moves its inside by (5, 5) and grows by (40, 20).
    const Child kids[] = {{1, 0, 0},  {2, 20, 0}, {3, 40, 0},  {4, 0, 10},  {5, 20, 10},
                          {6, 40, 10}, {7, 0, 20}, {8, 20, 20}, {9, 40, 20}, {10, -5, -5}};
    std::vector<WindowPtr> children;
    for (const Child &k : kids) {
        // With an outer corner of 10 and a border of 1 the origin, which is the inside corner
        // relative to the parent, is 11.
        WindowPtr c = MakeMapped(p, 10, 10, 5, 5, 1);
        XID g = static_cast<XID>(k.gravity);
        ChangeWindowAttributes(c, 0x20, &g, client);
        children.push_back(c);
    }
    WindowPtr gone = MakeMapped(p, 10, 10, 5, 5);
    // Gravity 0 makes a child unmap when its parent is resized, so this one must vanish instead of
    // moving.
    XID unmap = 0;
    ChangeWindowAttributes(gone, 0x20, &unmap, client);
    gone->eventMask = StructureNotifyMask;
    ClearRecords();
    Configure(p, CWX | CWY | CWWidth | CWHeight, {15, 15, 140, 100});
    for (size_t i = 0; i < children.size(); i++) {
        SCOPED_TRACE(kids[i].gravity);
        WindowPtr c = children[i];
        EXPECT_EQ(c->origin.x, 11 + kids[i].dx);
        EXPECT_EQ(c->origin.y, 11 + kids[i].dy);
        auto it = std::find_if(delivered.begin(), delivered.end(), [&](const SentEvent &e) {
            return e.Type() == GravityNotify && e.window == c;
        });
        // A report is due only if the position within the parent changed. Only the child with
        // gravity 1 stays, although it moves on the screen with its parent.
        if (kids[i].dx || kids[i].dy) {
            ASSERT_NE(it, delivered.end());
            EXPECT_EQ(it->S16(12), 10 + kids[i].dx) << "outer position";
            EXPECT_EQ(it->S16(14), 10 + kids[i].dy);
        } else {
            EXPECT_EQ(it, delivered.end());
        }
    }
    // Before the change it stood at 10 + 11 = 21; afterwards the parent's 15 plus an origin of 6
    // gives 21 again.
    EXPECT_EQ(children.back()->drawable.x, 10 + 11) << "static keeps its screen place";
    EXPECT_FALSE(gone->mapped);
    auto unmapped = std::find_if(delivered.begin(), delivered.end(),
                                 [&](const SentEvent &e) { return e.Type() == UnmapNotify; });
    ASSERT_NE(unmapped, delivered.end());
    EXPECT_EQ(unmapped->window, gone);
    EXPECT_EQ(unmapped->ev.bytes[12], 1) << "from configure";
    ExpectClipsMatchPainter("after the gravity resize");
}

// Half of -3 is taken as -1, so 10 becomes 9; rounding down would give -2 and 8. Static gravity
// returns the third and fourth arguments, (3, 4), whatever the size change of 7 is.
TEST_F(WindowTest, GravityOffsetHalvesTowardZero) {
    int x, y;
    GravityOffset(10, 10, 0, 0, -3, -3, 2, &x, &y);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 10);
    GravityOffset(10, 10, 3, 4, 7, 7, StaticGravity, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

// ---- Stacking ----------------------------------------------------------------------------

struct StackCase {
    const char *name;
    int window;  // index into {a, b, c} (top to bottom)
    int sibling; // -1 none
    int mode;
    std::vector<int> order; // resulting order, top to bottom
};

TEST_F(WindowTest, StackModesGiveTheOrderTheProtocolAsks) {
    // Modes 0 to 4 are Above, Below, TopIf, BottomIf and Opposite. The conditional ones act only
    // on an actual overlap. With a over b, TopIf naming b leaves a alone because b does not cover
    // it, while Opposite naming b sends a to the bottom because a covers b, giving {1, 2, 0}.
    const StackCase cases[] = {
        {"Above, top stays", 0, -1, 0, {0, 1, 2}},
        {"Above raises", 2, -1, 0, {2, 0, 1}},
        {"Above a sibling", 2, 1, 0, {0, 2, 1}},
        {"Below lowers", 0, -1, 1, {1, 2, 0}},
        {"Below a sibling", 0, 1, 1, {1, 0, 2}},
        {"Below the one above", 1, 0, 1, {0, 1, 2}},
        {"TopIf with an overlapping sibling above", 1, -1, 2, {1, 0, 2}},
        {"TopIf with nothing above overlapping", 2, -1, 2, {0, 1, 2}},
        {"TopIf with a named sibling below", 0, 1, 2, {0, 1, 2}},
        {"BottomIf with an overlapping sibling below", 0, -1, 3, {1, 2, 0}},
        {"BottomIf with a named sibling above", 1, 0, 3, {0, 1, 2}},
        {"Opposite, overlap above", 1, -1, 4, {1, 0, 2}},
        {"Opposite, named sibling below", 0, 1, 4, {1, 2, 0}},
        {"Opposite, no overlap", 2, -1, 4, {0, 1, 2}},
    };
    for (const StackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the original stack, so the fixture is rebuilt by hand. The calls stay
        // paired: the framework's SetUp precedes the first TearDown, and its own TearDown follows
        // the last SetUp.
        TearDown();
        SetUp();
        // a and b overlap; c lies apart from both.
        WindowPtr cw = MakeMapped(root, 120, 90, 20, 20);
        // Squares from 30 to 70 and from 10 to 50 overlap between 30 and 50. Creation runs from
        // the bottom up, because each new child goes on top.
        WindowPtr bw = MakeMapped(root, 30, 30, 40, 40);
        WindowPtr aw = MakeMapped(root, 10, 10, 40, 40);
        WindowPtr ws[] = {aw, bw, cw};
        ASSERT_EQ(Children(root), (std::vector<WindowPtr>{aw, bw, cw}));
        std::vector<XID> values;
        Mask mask = CWStackMode;
        // The sibling bit is lower than the mode bit, so the sibling's id must be pushed first.
        if (c.sibling >= 0) {
            mask |= CWSibling;
            values.push_back(ws[c.sibling]->drawable.id);
        }
        values.push_back(static_cast<XID>(c.mode));
        EXPECT_EQ(Configure(ws[c.window], mask, values), Success);
        std::vector<WindowPtr> want;
        for (int i : c.order) want.push_back(ws[i]);
        EXPECT_EQ(Children(root), want);
        ExpectClipsMatchPainter(c.name);
        EXPECT_EQ(lastConfigureMask, 0u) << "cleared when ConfigureWindow returns";
    }
}

TEST_F(WindowTest, ConditionalModesRestackUnmappedWindowsWhileOldBugsIsOn) {
    WindowPtr low = MakeMapped(root, 0, 0, 20, 20);
    WindowPtr high = MakeMapped(root, 0, 0, 20, 20);
    // The two windows still overlap fully, but the lower one no longer shows, so only OldBugs
    // decides whether the overlap counts.
    UnmapWindow(low, FALSE);
    OldBugs = 1;
    Configure(low, CWStackMode, {2}); // TopIf
    EXPECT_EQ(root->firstChild, low);
    // Plain Below ignores overlap and mapping, which puts the window back at the bottom for the
    // second half.
    Configure(low, CWStackMode, {1});
    OldBugs = 0;
    Configure(low, CWStackMode, {2});
    EXPECT_EQ(root->firstChild, high) << "an unmapped window stays put without OldBugs";
    // OldBugs is a global, so it goes back to 1 before the test ends.
    OldBugs = 1;
}

TEST_F(WindowTest, CirculateWithNothingOccludedSendsNothing) {
    MakeMapped(root, 0, 0, 10, 10);
    MakeMapped(root, 50, 50, 10, 10);
    // With this mask the root is due a report of any circulation, so an empty record shows that
    // none took place. The call still succeeds.
    root->eventMask |= SubstructureNotifyMask;
    ClearRecords();
    EXPECT_EQ(CirculateWindow(root, 0, client), Success);
    EXPECT_TRUE(delivered.empty());
}

// The result is the topmost window whose place changed. From a, b, c, sending a to the bottom
// makes b the first one affected; raising a again makes that a itself. In both steps it equals the
// new first child.
TEST_F(WindowTest, MovingToTheBottomReportsTheOldNextSibling) {
    WindowPtr c = Make(root, 0, 0, 5, 5);
    WindowPtr b = Make(root, 0, 0, 5, 5);
    WindowPtr a = Make(root, 0, 0, 5, 5);
    EXPECT_EQ(MoveWindowInStack(a, nullptr), b);
    EXPECT_EQ(Children(root), (std::vector<WindowPtr>{b, c, a}));
    EXPECT_EQ(MoveWindowInStack(a, b), a) << "to the top";
}

// ---- ConfigureWindow -----------------------------------------------------------------------

TEST_F(WindowTest, ZeroAndWrappingSizesAreBadValues) {
    WindowPtr w = MakeMapped(root, 0, 0, 10, 10);
    // Preset to something else, so that the 0 seen below proves the rejected width was stored as
    // the bad value.
    client->badValue = 99;
    EXPECT_EQ(Configure(w, CWWidth, {0}), BadValue);
    EXPECT_EQ(client->badValue, 0u);
    EXPECT_EQ(Configure(w, CWHeight, {0x10000}), BadValue) << "the low 16 bits are 0";
    EXPECT_EQ(Configure(w, CWStackMode, {5}), BadValue);
    EXPECT_EQ(Configure(w, CWSibling, {root->drawable.id}), BadMatch) << "sibling without mode";
    // A bit beyond the seven known ones is refused, and the bit itself is reported.
    EXPECT_EQ(Configure(w, 0x80, {0}), BadValue);
    EXPECT_EQ(client->badValue, 0x80u);
    // None of the refused requests may have been applied in part.
    EXPECT_EQ(w->drawable.width, 10);
    // The low 16 bits of 0x1FFF5 are 0xFFF5, which is -11 signed, and those of 0x10014 are 0x14,
    // which is 20. Higher bits do not count as an error.
    EXPECT_EQ(Configure(w, CWX | CWWidth, {0x1FFF5, 0x10014}), Success);
    EXPECT_EQ(w->drawable.x, -11) << "x is the low 16 bits, signed";
    EXPECT_EQ(w->drawable.width, 20);
}

// The inside corner is outer corner plus border: 20 + 2 = 22 before and 17 + 5 = 22 after. Only
// the ring around the window changes, so there is nothing to copy.
TEST_F(WindowTest, BorderChangeWithOppositeMoveReborders) {
    WindowPtr w = MakeMapped(root, 20, 20, 30, 30, 2);
    int insideX = w->drawable.x, insideY = w->drawable.y;
    ClearRecords();
    EXPECT_EQ(Configure(w, CWX | CWY | CWBorderWidth, {17, 17, 5}), Success);
    EXPECT_EQ(w->bordWdt, 5);
    EXPECT_EQ(w->drawable.x, insideX);
    EXPECT_EQ(w->drawable.y, insideY);
    EXPECT_EQ(fake.Count("CopyWindow"), 0) << "nothing moves";
    EXPECT_EQ(fake.Count("ValidateTree"), 1) << "the new border is revalidated";
    ExpectClipsMatchPainter("reborder");
    // A border change that moves the inside is a move.
    ClearRecords();
    // The outer corner stays at 17, so the inside moves from 22 to 17 + 1 = 18, four to the left.
    EXPECT_EQ(Configure(w, CWBorderWidth, {1}), Success);
    EXPECT_EQ(w->drawable.x, insideX - 4);
    ExpectClipsMatchPainter("border change as a move");
}

// The requested x equals the present one, so ConfigureWindow ends early without an event. It must
// still call this one hook, since the frame order may be wrong even when the geometry is right.
TEST_F(WindowTest, NothingToDoStillChecksTheFrameOrder) {
    WindowPtr w = MakeMapped(root, 20, 20, 30, 30);
    w->eventMask = StructureNotifyMask;
    ClearRecords();
    EXPECT_EQ(Configure(w, CWX, {20}), Success);
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(hookCalls.size(), 1u);
    EXPECT_EQ(hookCalls[0].name, "hvCheckHVZOrder");
}

TEST_F(WindowTest, ResizeRequestGoesOnlyForWindowsBelowTopLevel) {
    WindowPtr top = MakeMapped(root, 0, 0, 50, 50);
    WindowPtr inner = MakeMapped(top, 0, 0, 20, 20);
    top->eventMask = inner->eventMask = ResizeRedirectMask;
    firstSelectorAnswer = 1;
    Configure(top, CWWidth, {60});
    EXPECT_TRUE(firstSelector.empty()) << "never for a top-level window";
    EXPECT_EQ(top->drawable.width, 60);
    // Below top level the request is handed over as an event and the window keeps its width.
    Configure(inner, CWWidth, {30});
    ASSERT_EQ(firstSelector.size(), 1u);
    EXPECT_EQ(firstSelector[0].Type(), ResizeRequest);
    EXPECT_EQ(inner->drawable.width, 20) << "the redirecting client decides";
}

TEST_F(WindowTest, TheServersOwnRedirectOnTheRootTakesNothing) {
    // The back end selects SubstructureRedirect on the root as the server's own client.
    // Even were the owner's selection to count as a delivery, a map or configure that the
    // back end did not take (another one pending) goes ahead instead of being lost.
    root->eventMask |= SubstructureRedirectMask;
    // Were the request offered to a selector at all, this answer would count as taken and the
    // window would stay unmapped.
    firstSelectorAnswer = 1;
    WindowPtr w = Make(root, 0, 0, 10, 10);
    MapWindow(w, client);
    EXPECT_TRUE(w->mapped) << "a map the back end did not take goes ahead";
    EXPECT_TRUE(firstSelector.empty());
    EXPECT_EQ(Configure(w, CWX, {5}), Success);
    EXPECT_EQ(w->drawable.x, 5);
    // A client that selected the redirect on the root gets the request.
    root->windOpt->otherMasks |= SubstructureRedirectMask;
    WindowPtr managed = Make(root, 0, 0, 10, 10);
    MapWindow(managed, client);
    EXPECT_FALSE(managed->mapped);
    ASSERT_EQ(firstSelector.size(), 1u);
    // Taken back so that the cases below do not run into this redirect.
    root->windOpt->otherMasks = 0;
    firstSelector.clear();
    // Another client's redirect does take it.
    WindowPtr inner = Make(w, 0, 0, 5, 5);
    // The same bit as on the root, but w belongs to an ordinary client, so the owner's own
    // selection is enough.
    w->eventMask = SubstructureRedirectMask;
    firstSelectorAnswer = 1;
    MapWindow(inner, client);
    EXPECT_FALSE(inner->mapped);
    ASSERT_EQ(firstSelector.size(), 1u);
    EXPECT_EQ(firstSelector[0].Type(), MapRequest);
    // The back end taking a top-level map also leaves it unmapped.
    redirectMapAnswer = 1;
    WindowPtr other = Make(root, 0, 0, 5, 5);
    MapWindow(other, client);
    EXPECT_FALSE(other->mapped);
}

TEST_F(WindowTest, OverrideRedirectWindowsAreNeverRedirected) {
    root->eventMask |= SubstructureRedirectMask;
    // If the hook were asked, this answer would keep the window unmapped. The last check shows
    // that it is not even called.
    redirectMapAnswer = 1;
    WindowPtr w = Make(root, 0, 0, 10, 10, 0, 0x200, {1});
    MapWindow(w, client);
    EXPECT_TRUE(w->mapped);
    EXPECT_TRUE(std::none_of(hookCalls.begin(), hookCalls.end(),
                             [](const HookCall &h) { return h.name == "hvRedirectMapWindow"; }));
}

// ---- Map, unmap, reparent ----------------------------------------------------------------

TEST_F(WindowTest, MappingUnderAnUnmappedParentRealizesLater) {
    WindowPtr p = Make(root, 0, 0, 50, 50);
    WindowPtr c = Make(p, 0, 0, 10, 10);
    c->eventMask = StructureNotifyMask;
    // MapNotify goes out at once, because it reports the mapped state; realizing has to wait until
    // the parent is realized.
    MapWindow(c, client);
    EXPECT_EQ(DeliveredTypes(), std::vector<int>{MapNotify});
    EXPECT_TRUE(c->mapped);
    EXPECT_FALSE(c->realized);
    // Mapping the parent realizes the child that was already mapped, without another request for
    // it.
    MapWindow(p, client);
    EXPECT_TRUE(c->realized);
    EXPECT_TRUE(c->viewable);
    ExpectClipsMatchPainter("both mapped");
}

// Such a window shows no pixels, so mapping it must not make the layer recompute clip lists.
TEST_F(WindowTest, InputOnlyWindowsAreRealizedButNeverViewable) {
    WindowPtr w = Make(root, 0, 0, 10, 10, 0, 0, {}, InputOnlyClass);
    ClearRecords();
    MapWindow(w, client);
    EXPECT_TRUE(w->realized);
    EXPECT_FALSE(w->viewable);
    EXPECT_EQ(fake.Count("ValidateTree"), 0);
}

TEST_F(WindowTest, ReparentingIntoAnOwnChildIsBadMatch) {
    WindowPtr a = MakeMapped(root, 0, 0, 50, 50);
    WindowPtr b = MakeMapped(a, 0, 0, 10, 10);
    // Refused before anything is touched: linking a below its own child would cut the pair off
    // from the root in a loop. The same goes for a window as its own parent.
    EXPECT_EQ(ReparentWindow(a, b, 0, 0, client), BadMatch);
    EXPECT_EQ(ReparentWindow(a, a, 0, 0, client), BadMatch);
    EXPECT_EQ(a->parent, root);
    EXPECT_TRUE(a->mapped);
}

TEST_F(WindowTest, ReparentKeepsInheritedAttributesAndTellsEveryone) {
    WindowPtr a = MakeMapped(root, 0, 0, 50, 50);
    WindowPtr b = MakeMapped(root, 60, 60, 40, 40);
    WindowPtr w = MakeMapped(a, 5, 5, 10, 10, 1);
    ClearRecords();
    EXPECT_EQ(ReparentWindow(w, b, 3, 4, client), Success);
    EXPECT_EQ(w->parent, b);
    // The parent's inside, the requested outer corner and the window's own border: 60 + 3 + 1 =
    // 64.
    EXPECT_EQ(w->drawable.x, 60 + 3 + 1);
    EXPECT_TRUE(w->mapped);
    // Values inherited from a are the same as those b would give, so nothing has to be kept
    // separately after the move.
    EXPECT_EQ(w->windOpt, nullptr) << "the optional part went again";
    // The test sets no event mask, so the layer hands ReparentNotify to the delivery function
    // without looking at the masks first.
    std::vector<int> types = DeliveredTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), ReparentNotify), types.end());
    ExpectClipsMatchPainter("reparented");
}

TEST_F(WindowTest, TheSaveSetPutsWindowsBackWhereTheyStood) {
    ClientPtr wm = dixtest::MakeClient(2);
    // A frame of the closing client on the root, and one inside another client's window.
    WindowPtr frame = Make(root, 20, 20, 60, 60, 2, 0, {}, InputOutputClass, 0, 0, nullptr, wm);
    MapWindow(frame, wm);
    WindowPtr holder = MakeMapped(root, 90, 10, 60, 60);
    WindowPtr innerFrame =
        Make(holder, 5, 5, 40, 40, 1, 0, {}, InputOutputClass, 0, 0, nullptr, wm);
    MapWindow(innerFrame, wm);
    // The window stands at 22 + 4 + 1 = 27, the frame's inside corner plus its own offset and
    // border. It belongs to client, not to wm.
    WindowPtr w = MakeMapped(frame, 4, 4, 10, 10, 1);
    WindowPtr v = MakeMapped(innerFrame, 3, 3, 10, 10);
    // Noted before the close, since the restore must reproduce these screen positions under a
    // different parent.
    int wx = w->drawable.x, wy = w->drawable.y, vx = v->drawable.x, vy = v->drawable.y;
    // Allocated with xalloc because the server takes the array over: closing the client leaves the
    // pointer null.
    wm->saveSet = static_cast<WindowRec **>(xalloc(2 * sizeof(WindowRec *)));
    wm->saveSet[0] = w;
    wm->saveSet[1] = v;
    wm->saveSetCount = 2;
    // Closing wm destroys both frames, and with them any child still inside. The saved windows
    // must be moved out first, or they would be destroyed too.
    FreeResourcesOfClient(wm);
    EXPECT_EQ(w->parent, root);
    EXPECT_EQ(v->parent, holder) << "the nearest ancestor that stays";
    EXPECT_EQ(w->drawable.x, wx);
    EXPECT_EQ(w->drawable.y, wy);
    EXPECT_EQ(v->drawable.x, vx);
    EXPECT_EQ(v->drawable.y, vy);
    EXPECT_TRUE(w->mapped && w->realized);
    EXPECT_TRUE(v->mapped && v->realized);
    EXPECT_EQ(wm->saveSet, nullptr);
    ExpectClipsMatchPainter("after the restore");
}

TEST_F(WindowTest, ADestroyedWindowLeavesEverySaveSet) {
    ClientPtr wm = dixtest::MakeClient(2);
    WindowPtr w = Make(root, 0, 0, 10, 10);
    wm->saveSet = static_cast<WindowRec **>(xalloc(sizeof(WindowRec *)));
    wm->saveSet[0] = w;
    wm->saveSetCount = 1;
    // If the entry stayed, closing wm later would try to restore a window that has been freed.
    FreeResourceById(w->drawable.id, RT_NONE);
    EXPECT_EQ(wm->saveSetCount, 0);
}

// ---- Attributes -------------------------------------------------------------------------

TEST_F(WindowTest, BackPixelWinsOverBackPixmapInOneRequest) {
    WindowPtr w = Make(root, 0, 0, 10, 10);
    PixmapPtr p = fake->CreatePixmapProc(fake.ptr(), 4, 4, 8);
    // An offset well above the ids that Make hands out, so the two cannot collide.
    XID pid = client->idBase | 0x100;
    ASSERT_TRUE(AddResource(pid, RT_PIXMAP, p));
    ClearRecords();
    // In bit order the pixmap of 0x1 comes first, then the pixel of 0x2. The pixel is handled
    // later and therefore wins.
    XID values[] = {pid, 0x1234};
    EXPECT_EQ(ChangeWindowAttributes(w, 0x1 | 0x2, values, client), Success);
    EXPECT_EQ(w->bckgrndSta, static_cast<unsigned>(BackgroundPixel));
    // A depth of 8 keeps the low byte: 0x1234 becomes 0x34.
    EXPECT_EQ(w->backgnd.pixel, 0x34u) << "masked to the display depth";
    auto calls = fake.Calls("ChangeWindowAttributes");
    ASSERT_EQ(calls.size(), 1u);
    // The device hears only about the pixel, not about the pixmap that was set and replaced within
    // the request.
    EXPECT_EQ(calls[0].args[0], 0x2);
    EXPECT_EQ(p->refcnt, 1) << "the pixmap reference went back";
    // The table entry goes first and the pixmap itself next, so that TearDown finds no live
    // pixmaps.
    FreeResourceById(pid, RT_PIXMAP);
    fake->DestroyPixmapProc(p);
}

// The low byte of 0x10B is 11, one past the highest gravity, 10, and that byte is what gets
// reported. 0x105 counts as 5.
TEST_F(WindowTest, AttributeValuesAreCheckedByTheirLowByte) {
    WindowPtr w = Make(root, 0, 0, 10, 10);
    XID bad = 0x10B, good = 0x105;
    EXPECT_EQ(ChangeWindowAttributes(w, 0x10, &bad, client), BadValue);
    EXPECT_EQ(client->badValue, 11u);
    EXPECT_EQ(ChangeWindowAttributes(w, 0x10, &good, client), Success);
    EXPECT_EQ(w->bitGravity, 5u);
    XID high = 0;
    // An unknown attribute bit is refused, and the bit is reported rather than its value.
    EXPECT_EQ(ChangeWindowAttributes(w, 0x8000, &high, client), BadValue);
    EXPECT_EQ(client->badValue, 0x8000u);
}

TEST_F(WindowTest, InputOnlyWindowsRefuseDrawingAttributes) {
    WindowPtr w = Make(root, 0, 0, 10, 10, 0, 0, {}, InputOnlyClass);
    XID values[] = {5, 1};
    // Window gravity and override-redirect have a meaning without any drawing, so this pair is
    // accepted.
    EXPECT_EQ(ChangeWindowAttributes(w, 0x20 | 0x200, values, client), Success);
    EXPECT_EQ(w->winGravity, 5u);
    XID pixel = 1;
    ClearRecords();
    EXPECT_EQ(ChangeWindowAttributes(w, 0x2, &pixel, client), BadMatch);
    EXPECT_EQ(fake.Count("ChangeWindowAttributes"), 0) << "refused before anything changed";
}

TEST_F(WindowTest, TheOptionalPartGoesWhenValuesReturnToTheInherited) {
    WindowPtr w = Make(root, 0, 0, 10, 10);
    EXPECT_EQ(w->windOpt, nullptr);
    // Any value other than all ones differs from the default and has to be stored in an optional
    // part.
    XID planes = 0xF;
    ChangeWindowAttributes(w, 0x80, &planes, client);
    ASSERT_NE(w->windOpt, nullptr);
    // All ones is what a window without an optional part reports, so the part carries nothing more
    // and is freed.
    planes = ~0u;
    ChangeWindowAttributes(w, 0x80, &planes, client);
    EXPECT_EQ(w->windOpt, nullptr);
    // A root keeps its part whatever happens.
    ChangeWindowAttributes(root, 0x80, &planes, client);
    EXPECT_NE(root->windOpt, nullptr);
}

// A value of 0 copies the parent's border. The root's border is a pixel, so the device must be
// told of bit 0x8, not of the 0x4 that was requested.
TEST_F(WindowTest, BorderPixmapCopyFromParentReportsAPixelBorder) {
    WindowPtr w = Make(root, 0, 0, 10, 10, 1);
    ClearRecords();
    XID copy = 0;
    EXPECT_EQ(ChangeWindowAttributes(w, 0x4, &copy, client), Success);
    auto calls = fake.Calls("ChangeWindowAttributes");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], 0x8);
}

// ---- Screen saver ------------------------------------------------------------------------

std::vector<int> randomValues;
size_t randomNext = 0;
// Deals out randomValues in turn and starts over at the end; an empty list gives 0. The position
// carries over between tests, so a test that counts on the order must set randomNext to 0.
int FixedRandom() {
    return randomValues.empty() ? 0 : randomValues[randomNext++ % randomValues.size()];
}

GCRec *scratchGC = nullptr;

} // namespace

// Scratch GCs of the recording screen, taken at link time.
extern "C" GCRec *__wrap__Z13TakeScratchGCjP9ScreenRec(unsigned depth, ScreenRec *screen) {
    auto *gc = new GCRec{};
    // Screen and depth are filled in first, because CreateGCProc receives nothing but the GC.
    gc->screen = screen;
    gc->depth = static_cast<uint8_t>(depth);
    screen->CreateGCProc(gc);
    scratchGC = gc;
    return gc;
}
extern "C" void __wrap__Z15ReturnScratchGCP5GCRec(GCRec *gc) {
    delete gc;
    scratchGC = nullptr;
}
// The dispatcher's clock: the saver refreshes the server time through it.
extern "C" void __wrap__Z24RefreshCurrentTimeIfIdlev() {}

// The foregrounds the saver sets on its scratch GC, before the GC layer applies them.
std::vector<CARD32> foregrounds;
// The linker's wrap option makes the original function reachable under this name, so the call is
// recorded and still carried out.
extern "C" int __real__Z14ChangeGCValuesP5GCRecjP11ChangeGCVali(GCRec *, Mask, ChangeGCVal *, Bool);
extern "C" int __wrap__Z14ChangeGCValuesP5GCRecjP11ChangeGCVali(GCRec *gc, Mask mask,
                                                                 ChangeGCVal *values, Bool ptrs) {
    // Values are packed in bit order, so the foreground is second if bit 0x1 is set and first
    // otherwise. The index holds only while bit 0x2 is not in the mask.
    if (mask & 0x4) foregrounds.push_back(values[mask & 0x1 ? 1 : 0].val);
    return __real__Z14ChangeGCValuesP5GCRecjP11ChangeGCVali(gc, mask, values, ptrs);
}

namespace {

TEST_F(WindowTest, ActivateAndResetMakeAndRemoveTheBlackSaverWindow) {
    SetScreenSaverState(ScreenSaverActive);
    // The flag is 0 while the saver is active and 1 after a reset, which is also the value SetUp
    // starts with.
    EXPECT_EQ(screenSaverOn, 0);
    WindowPtr saver = saverScreens[0].saverWindow;
    ASSERT_NE(saver, nullptr);
    EXPECT_EQ(saverScreens[0].saverKind, SaverKindBlack);
    EXPECT_EQ(root->firstChild, saver);
    EXPECT_TRUE(saver->viewable);
    EXPECT_EQ(saver->backgnd.pixel, fake->blackPixel);
    EXPECT_EQ(saver->drawable.x, -32);
    // The window starts 32 to the left of the screen, so a width of 160 + 32 = 192 reaches exactly
    // to the right edge.
    EXPECT_EQ(saver->drawable.width, fake->width + 32);
    EXPECT_EQ(LookupResourceByType(saverScreens[0].saverWindowId, RT_WINDOW), saver);
    ExpectClipsMatchPainter("saver up");
    // The count is kept because the first activation may already have called SaveScreen; only a
    // further call would show up below.
    int saves = fake.Count("SaveScreen");
    SetScreenSaverState(ScreenSaverActive);
    EXPECT_EQ(fake.Count("SaveScreen"), saves) << "a second activate changes nothing";
    SetScreenSaverState(ScreenSaverReset);
    EXPECT_EQ(screenSaverOn, 1);
    EXPECT_EQ(saverScreens[0].saverWindow, nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    // The id is still stored after the window is gone, which is what allows this lookup.
    EXPECT_EQ(LookupResourceByType(saverScreens[0].saverWindowId, RT_WINDOW), nullptr);
}

TEST_F(WindowTest, ADeviceThatBlanksNeedsNoWindow) {
    // The screen now answers that it blanked the display itself, so the saver has no reason to put
    // up a window.
    fake.saveScreenResult = TRUE;
    SetScreenSaverState(ScreenSaverActive);
    EXPECT_EQ(saverScreens[0].saverKind, SaverKindDevice);
    EXPECT_EQ(saverScreens[0].saverWindow, nullptr);
    // Drops the calls of the activation, leaving just the two that the reset makes, in this order.
    ClearRecords();
    SetScreenSaverState(ScreenSaverReset);
    auto calls = fake.Calls("SaveScreen");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[0], 2);
    EXPECT_EQ(calls[1].args[0], 1) << "unblanked";
}

// Covering the screen would cause exposures when the cover goes away. With these disallowed the
// saver still counts as active but shows nothing.
TEST_F(WindowTest, WithoutExposuresNothingCoversTheScreen) {
    saverAllowExposures = 0;
    SetScreenSaverState(ScreenSaverActive);
    EXPECT_EQ(screenSaverOn, 0);
    EXPECT_EQ(saverScreens[0].saverKind, SaverKindNone);
    EXPECT_EQ(saverScreens[0].saverWindow, nullptr);
    SetScreenSaverState(ScreenSaverReset);
    EXPECT_EQ(screenSaverOn, 1);
    // The saver settings are globals, so the tests here put back by hand what they change.
    saverAllowExposures = 1;
}

TEST_F(WindowTest, TheLogoLiesWhollyOnTheScreenWhereTheRandomSourceSays) {
    saverPreferBlanking = 0;
    // Drawn in this order: colour choice, size, x and y.
    randomValues = {50, 40, 100, 7};
    randomNext = 0;
    saverRandom = FixedRandom;
    SetScreenSaverState(ScreenSaverActive);
    ASSERT_EQ(saverScreens[0].saverKind, SaverKindLogo);
    auto polys = fake.Calls("FillPolygon");
    ASSERT_EQ(polys.size(), 5u);
    // s = (40 % 88 + 32) & ~1 = 72 at screen (100 % 88, 7 % 48) = (12, 7); the window is at
    // (-32, -32), so the square starts at (44, 39) in window coordinates.
    const int s = 72, x = 44, y = 39;
    EXPECT_EQ(polys[0].args, (std::vector<long>{2, 0, 4, x + s, y, x + s - 14, y, x, y + s, x + 14,
                                                y + s}));
    for (const auto &p : polys) {
        // The points start at index 3, after three leading arguments of which the last is the
        // number of points. From there x and y alternate.
        for (size_t i = 3; i < p.args.size(); i += 2) {
            EXPECT_GE(p.args[i], x);
            EXPECT_LE(p.args[i], x + s);
            EXPECT_GE(p.args[i + 1], y);
            EXPECT_LE(p.args[i + 1], y + s);
        }
    }
    SetScreenSaverState(ScreenSaverReset);
    saverRandom = rand;
    saverPreferBlanking = 1;
}

TEST_F(WindowTest, ALogoColourEqualToTheBackgroundSwitchesToTheOther) {
    // The default colormap of the root, its cells all black: white and black look the same.
    ColormapPtr cmap = nullptr;
    ASSERT_EQ(CreateColormap(fake->defColormap, fake.ptr(), &fake->visuals[0], &cmap, 0, 0),
              Success);
    saverPreferBlanking = 0;
    randomValues = {50, 40, 100, 7}; // 50: black is chosen
    randomNext = 0;
    saverRandom = FixedRandom;
    // The list is filled by the wrapped ChangeGCValues and may hold colours from an earlier test.
    foregrounds.clear();
    SetScreenSaverState(ScreenSaverActive);
    ASSERT_EQ(saverScreens[0].saverKind, SaverKindLogo);
    ASSERT_FALSE(foregrounds.empty());
    // The first colour set decides: black was drawn by the 50, but it matches the background in
    // this colormap.
    EXPECT_EQ(foregrounds.front(), fake->whitePixel) << "black would not show on the background";
    SetScreenSaverState(ScreenSaverReset);
    saverRandom = rand;
    saverPreferBlanking = 1;
    FreeResourceById(fake->defColormap, RT_NONE);
}

class TinyScreenTest : public WindowFixture {
public:
    // The smallest logo is 32 wide, more than either side here. The size formula would also take
    // its remainder by 20 - 32, a negative number.
    TinyScreenTest() : WindowFixture(30, 20) {}
};

TEST_F(TinyScreenTest, AScreenTooSmallForTheLogoStaysPlain) {
    saverPreferBlanking = 0;
    SetScreenSaverState(ScreenSaverActive);
    // The kind remains Logo and the cover window exists; only the drawing is left out.
    EXPECT_EQ(saverScreens[0].saverKind, SaverKindLogo);
    EXPECT_NE(saverScreens[0].saverWindow, nullptr);
    EXPECT_EQ(fake.Count("FillPolygon"), 0);
    SetScreenSaverState(ScreenSaverReset);
    saverPreferBlanking = 1;
}

} // namespace

namespace {

TEST_F(WindowTest, GetWindowAttributesReportsInheritedValuesAndTheMapState) {
    WindowPtr p = Make(root, 0, 0, 50, 50);
    WindowPtr w = Make(p, 0, 0, 10, 10);
    XID gravity = 7;
    // A value other than the default, so that byte 15 of the reply shows this window's own
    // setting.
    ChangeWindowAttributes(w, 0x20, &gravity, client);
    MapWindow(w, client);
    dixtest::ClearOutput();
    GetWindowAttributes(w, client);
    std::vector<uint8_t> &out = dixtest::Output(client);
    // A fixed part of 32 bytes and the 3 extra words announced at offset 4: 32 + 3 * 4 = 44.
    ASSERT_EQ(out.size(), 44u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(GetCard32(out.data(), 4), 3u);
    EXPECT_EQ(GetCard32(out.data(), 8), screentest::FakeScreen::rootVisualId);
    EXPECT_EQ(GetCard16(out.data(), 12), InputOutputClass);
    EXPECT_EQ(out[15], 7);
    EXPECT_EQ(GetCard32(out.data(), 16), ~0u) << "backing planes without an optional part";
    EXPECT_EQ(out[26], 1) << "mapped under an unmapped parent: unviewable";
    EXPECT_EQ(GetCard32(out.data(), 28), 0x55u) << "the root's colormap, inherited";
    // The window itself does not change. Its map state in the reply goes from 1 to 2 because its
    // parent is now mapped.
    MapWindow(p, client);
    dixtest::ClearOutput();
    GetWindowAttributes(w, client);
    EXPECT_EQ(dixtest::Output(client)[26], 2) << "viewable";
}

TEST_F(WindowTest, FinishRootWindowGivesTheRootItsTile) {
    ClearRecords();
    FinishRootWindow(root);
    EXPECT_EQ(root->bckgrndSta, static_cast<unsigned>(BackgroundPixmap));
    ASSERT_NE(root->backgnd.pixmap, nullptr);
    EXPECT_EQ(root->backgnd.pixmap->drawable.width, 4);
    EXPECT_EQ(root->backgnd.pixmap->drawable.depth, fake->rootDepth);
    auto puts = fake.Calls("PutImage");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].args, (std::vector<long>{1, 0, 0, 4, 4, 0, 0})) << "a 4 x 4 XYBitmap";
    auto changes = fake.Calls("ChangeWindowAttributes");
    ASSERT_EQ(changes.size(), 1u);
    // 0x4049 is 0x4000 | 0x40 | 0x8 | 0x1: all the root's initial attributes reach the device in
    // one call.
    EXPECT_EQ(changes[0].args[0], 0x4049);
    // None on a root brings the tile back rather than no background.
    XID none = 0;
    ChangeWindowAttributes(root, 0x1, &none, client);
    EXPECT_EQ(root->bckgrndSta, static_cast<unsigned>(BackgroundPixmap));
    // Exactly one pixmap may be alive, the new tile. TearDown then expects the root's destruction
    // to release that one too.
    EXPECT_EQ(fake.LivePixmaps(), 1) << "the old tile went";
}

TEST_F(WindowTest, AShapeWhollyInsideTheVisibleAreaIsUnobscured) {
    WindowPtr w = MakeMapped(root, 10, 10, 40, 40);
    MakeMapped(root, 35, 35, 30, 30); // covers w's bottom right corner
    EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityPartiallyObscured));
    // The shape is stored in the optional part, which this window lacks until now.
    ASSERT_TRUE(AddWindowOptional(w));
    // Shape coordinates count from the window's inside corner, so on the screen the box runs from
    // 10 to 30. The other window starts at 35 and no longer covers anything that counts.
    Box16Rec corner{0, 0, 20, 20};
    w->windOpt->boundingRegion = miCreateRegion(&corner, 1);
    // The result is checked directly, because the painter's calculation knows only rectangles.
    ApplyWindowShape(w);
    EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityUnobscured));
    Box16Rec clip = *miRegionBounds(&w->clipList);
    EXPECT_EQ(clip.x2, 30);
    EXPECT_EQ(clip.y2, 30);
}

TEST_F(WindowTest, AColormapChangeKeepsChildrenOnTheirOldColormap) {
    VisualRec *visual = &fake->visuals[0];
    // Local again, as is the second map below, so both entries are removed at the end of the test.
    ColormapRec cmap{};
    cmap.visual = visual;
    cmap.id = 0x77;
    cmap.screen = fake.ptr();
    ASSERT_TRUE(AddResource(cmap.id, RT_COLORMAP, &cmap));
    WindowPtr p = Make(root, 0, 0, 50, 50);
    WindowPtr c = Make(p, 0, 0, 10, 10);
    XID id = cmap.id;
    p->eventMask = 0x800000; // ColormapChange
    delivered.clear();
    EXPECT_EQ(ChangeWindowAttributes(p, 0x2000, &id, client), Success);
    EXPECT_EQ(WindowColormap(p), 0x77u);
    // The child had been inheriting from p. To keep its colours it must get an optional part with
    // the old id before the parent changes.
    EXPECT_EQ(WindowColormap(c), 0x55u) << "the child keeps the one it had";
    ASSERT_NE(c->windOpt, nullptr);
    // One event and no more: the child's effective colormap did not change, so nothing is reported
    // for it.
    ASSERT_EQ(DeliveredTypes(), std::vector<int>{ColormapNotify});
    EXPECT_EQ(ChangeWindowAttributes(p, 0x2000, &id, client), Success);
    // No resource has this id, so the lookup fails and the window keeps its colormap.
    id = 0x99;
    EXPECT_EQ(ChangeWindowAttributes(p, 0x2000, &id, client), BadColor);
    EXPECT_EQ(client->badValue, 0x99u);
    // Back to the root's colormap: neither optional part is needed any more.
    ColormapRec defaultMap = cmap;
    defaultMap.id = 0x55;
    ASSERT_TRUE(AddResource(0x55, RT_COLORMAP, &defaultMap));
    id = 0x55;
    EXPECT_EQ(ChangeWindowAttributes(p, 0x2000, &id, client), Success);
    EXPECT_EQ(p->windOpt, nullptr);
    // The child's stored id now equals what it would inherit, so its part is dropped although the
    // request named only the parent.
    EXPECT_EQ(c->windOpt, nullptr);
    FreeResourceById(cmap.id, RT_COLORMAP);
    FreeResourceById(0x55, RT_COLORMAP);
}

} // namespace

namespace {

// The int behind data is a budget that each visited window lowers by one; the walk stops at the
// window that brings it to 0. Children of an unmapped window are skipped, the window itself is
// counted.
int CountUntil(WindowPtr w, pointer data) {
    auto *left = static_cast<int *>(data);
    if (--*left == 0) return WT_STOPWALKING;
    return w->mapped ? WT_WALKCHILDREN : WT_DONTWALKCHILDREN;
}

TEST_F(WindowTest, WalksVisitInPreOrderSkipAndStop) {
    WindowPtr a = MakeMapped(root, 0, 0, 50, 50);
    Make(a, 0, 0, 5, 5); // under a: visited
    WindowPtr b = Make(root, 0, 0, 50, 50); // unmapped: its children are skipped
    Make(b, 0, 0, 5, 5);
    int budget = 100;
    EXPECT_EQ(WalkWindowTree(root, CountUntil, &budget), WT_NOMATCH);
    EXPECT_EQ(100 - budget, 4) << "root, b, a, a's child";
    // The root brings the budget to 1 and the next window to 0, which stops the walk there.
    budget = 2;
    EXPECT_EQ(WalkScreenWindows(fake.ptr(), CountUntil, &budget), WT_STOPWALKING);
    // Without a tree the callback does not run, so the used-up budget does not matter.
    EXPECT_EQ(WalkWindowTree(nullptr, CountUntil, &budget), WT_NOMATCH);
}

TEST_F(WindowTest, PointTestsAndTheRegionWithoutChildren) {
    // The inside runs from 12 to 62 and the border box from 10 to 64, so (10, 10) hits while (9,
    // 9) and (70, 70) miss.
    WindowPtr a = MakeMapped(root, 10, 10, 50, 50, 2);
    MakeMapped(a, 0, 0, 20, 20);
    EXPECT_TRUE(IsPointInBorderClip(a, 10, 10)) << "on the border";
    EXPECT_FALSE(IsPointInBorderClip(a, 9, 9));
    EXPECT_FALSE(IsPointInBorderClip(a, 70, 70));
    RegionPtr r = RegionNotClippedByChildren(a);
    Box16Rec box = *miRegionBounds(r);
    EXPECT_EQ(box.x1, 12) << "the inside, the child's area included";
    EXPECT_EQ(box.x2, 62);
    // The region was made for the caller, who has to destroy it.
    miDestroyRegion(r);
    UnmapWindow(a, FALSE);
    // The point lay inside before; an unmapped window has an empty border clip.
    EXPECT_FALSE(IsPointInBorderClip(a, 20, 20));
}

} // namespace

namespace {

TEST_F(WindowTest, BitGravityKeepsTheOldContentsAndExposesOnlyTheNewArea) {
    WindowPtr w = MakeMapped(root, 10, 10, 40, 30, 2);
    // Gravity 1 ties the contents to the upper left corner. That corner does not move in a pure
    // resize, so no copy is needed.
    XID northWest = 1;
    ChangeWindowAttributes(w, 0x10, &northWest, client);
    ClearRecords();
    Configure(w, CWWidth | CWHeight, {60, 40});
    EXPECT_EQ(fake.Count("CopyWindow"), 0) << "the contents stay where they are";
    auto exposed = fake.CallsOn("WindowExposures", w);
    ASSERT_EQ(exposed.size(), 1u);
    long area = 0;
    for (const Box16Rec &b : exposed[0].boxes) {
        // The old inside runs from 12 to 52 and from 12 to 42. No box starts left of or above 12,
        // so comparing the upper left corners is enough to detect an overlap.
        area += (b.x2 - b.x1) * (b.y2 - b.y1);
        EXPECT_FALSE(b.x1 < 52 && b.y1 < 42) << "nothing of the old inside";
    }
    // The new inside less the old one: 2400 - 1200 = 1200. Adding up works because the boxes of a
    // region do not overlap.
    EXPECT_EQ(area, 60 * 40 - 40 * 30);
}

TEST_F(WindowTest, ChildrenMovedByGravityKeepTheirContents) {
    WindowPtr p = MakeMapped(root, 10, 10, 40, 30, 2); // inside (12, 12)
    WindowPtr child = MakeMapped(p, 0, 0, 20, 15);
    XID southEast = 9;
    ChangeWindowAttributes(child, 0x20, &southEast, client);
    ClearRecords();
    // The inside moves right by 5 and grows by (20, 10): the child moves by (25, 10).
    Configure(p, CWX | CWWidth | CWHeight, {15, 60, 40});
    // The parent's inside is now at (17, 12), and the growth of (20, 10) goes wholly to the child:
    // 17 + 20 = 37 and 12 + 10 = 22.
    EXPECT_EQ(child->drawable.x, 37);
    EXPECT_EQ(child->drawable.y, 22);
    auto copies = fake.Calls("CopyWindow");
    ASSERT_EQ(copies.size(), 1u);
    // The origin passed is the parent's new inside less the child's move: 17 - 25 = -8 and 12 - 10
    // = 2.
    EXPECT_EQ(copies[0].args, (std::vector<long>{-8, 2})) << "copied from where it was";
    ASSERT_EQ(copies[0].boxes.size(), 1u);
    // The boxes are in the old position, the source of the copy, where the child ran from 12 to
    // 32.
    EXPECT_EQ(copies[0].boxes[0].x1, 12);
    EXPECT_EQ(copies[0].boxes[0].x2, 32) << "the child's whole old area";
    // Also satisfied if no exposure call was made for the child at all.
    for (const auto &call : fake.CallsOn("WindowExposures", child))
        EXPECT_TRUE(call.boxes.empty()) << "copied contents need no exposure";
    ExpectClipsMatchPainter("after the gravity copy");
}

} // namespace

namespace {

TEST_F(WindowTest, CirculateRaisesTheLowestOccludedChildOrAsksTheRedirector) {
    WindowPtr p = MakeMapped(root, 0, 0, 100, 100);
    WindowPtr low = MakeMapped(p, 0, 0, 30, 30);
    WindowPtr high = MakeMapped(p, 10, 10, 30, 30);
    p->eventMask = SubstructureNotifyMask;
    ClearRecords();
    // Direction 0 raises the lowest child that another one covers. The two overlap from 10 to 30,
    // so low goes to the top.
    EXPECT_EQ(CirculateWindow(p, 0, client), Success);
    EXPECT_EQ(Children(p), (std::vector<WindowPtr>{low, high}));
    ASSERT_EQ(DeliveredTypes().front(), CirculateNotify);
    EXPECT_EQ(delivered.front().window, low);
    EXPECT_EQ(delivered.front().ev.bytes[16], 0) << "placed on top";
    // With a redirecting client the request goes there and nothing moves.
    p->eventMask = SubstructureRedirectMask;
    firstSelectorAnswer = 1;
    ClearRecords();
    EXPECT_EQ(CirculateWindow(p, 1, client), Success);
    ASSERT_EQ(firstSelector.size(), 1u);
    EXPECT_EQ(firstSelector[0].Type(), CirculateRequest);
    EXPECT_EQ(firstSelector[0].ev.bytes[16], 1) << "to the bottom";
    // Success only means that the request was passed on; the order must be the one the first
    // circulation left.
    EXPECT_EQ(Children(p), (std::vector<WindowPtr>{low, high}));
    ExpectClipsMatchPainter("circulated");
}

TEST_F(WindowTest, MapSubwindowsSkipsWhatTheBackEndSuppresses) {
    root->eventMask |= SubstructureRedirectMask;
    WindowPtr a = Make(root, 0, 0, 10, 10);
    WindowPtr b = Make(root, 20, 20, 10, 10, 0, 0x200, {1}); // override-redirect
    // The hook's answer holds back ordinary children only. An override-redirect child is mapped
    // regardless.
    redirectSubwindowsAnswer = 1;
    MapSubwindows(root, client);
    EXPECT_FALSE(a->mapped);
    EXPECT_TRUE(b->mapped);
    // With the hook no longer holding it back, the same request maps the remaining child; the one
    // already mapped stays as it is.
    redirectSubwindowsAnswer = 0;
    MapSubwindows(root, client);
    EXPECT_TRUE(a->mapped) << "the server's own redirect does not hold it back";
    ExpectClipsMatchPainter("mapped");
    UnmapSubwindows(root);
    EXPECT_FALSE(a->mapped || b->mapped);
    ExpectClipsMatchPainter("unmapped");
}

} // namespace

namespace {

TEST_F(WindowTest, CursorsAreCountedPerWindowAndChildrenKeepWhatTheyInherited) {
    CursorRec rootCursor{}, arrow{};
    // The counts are set by hand on local objects. Starting at 100 keeps rootCursor far from zero,
    // where a release would try to free it.
    rootCursor.refcnt = 100;
    arrow.refcnt = 1; // held by its resource
    // Assigned directly, without raising the count, so the test also has to take it out again
    // itself.
    root->windOpt->cursor = &rootCursor;
    root->cursorIsNone = 0;
    XID arrowId = client->idBase | 0x200;
    ASSERT_TRUE(AddResource(arrowId, RT_CURSOR, &arrow));
    WindowPtr p = Make(root, 0, 0, 50, 50);
    WindowPtr c = Make(p, 0, 0, 10, 10);
    p->cursorIsNone = c->cursorIsNone = 0; // both show what their parent shows
    EXPECT_EQ(ChangeWindowAttributes(p, 0x4000, &arrowId, client), Success);
    EXPECT_EQ(WindowCursor(p), &arrow);
    EXPECT_EQ(arrow.refcnt, 2);
    // Changing p first gives the child an optional part with the cursor it was showing, which is
    // where the extra reference from 100 to 101 comes from.
    EXPECT_EQ(WindowCursor(c), &rootCursor) << "the child keeps the cursor it had";
    EXPECT_EQ(rootCursor.refcnt, 101) << "held by the child's optional part";
    // Nothing is entered under this id, so the lookup fails and p keeps the arrow.
    XID bad = client->idBase | 0x202;
    EXPECT_EQ(ChangeWindowAttributes(p, 0x4000, &bad, client), BadCursor);
    EXPECT_EQ(client->badValue, bad);
    // Back to the root's cursor: neither window needs its optional part any more.
    XID rootCursorId = client->idBase | 0x203;
    ASSERT_TRUE(AddResource(rootCursorId, RT_CURSOR, &rootCursor));
    // Both windows now hold what they would inherit anyway. Their parts are dropped, and the arrow
    // falls from 2 to 1 and rootCursor from 101 to 100.
    EXPECT_EQ(ChangeWindowAttributes(p, 0x4000, &rootCursorId, client), Success);
    EXPECT_EQ(arrow.refcnt, 1);
    EXPECT_EQ(p->windOpt, nullptr);
    EXPECT_EQ(c->windOpt, nullptr);
    EXPECT_EQ(rootCursor.refcnt, 100);
    // None: the window shows no cursor of its own.
    XID none = 0;
    EXPECT_EQ(ChangeWindowAttributes(p, 0x4000, &none, client), Success);
    EXPECT_TRUE(p->cursorIsNone);
    EXPECT_EQ(WindowCursor(p), nullptr);
    EXPECT_EQ(WindowCursor(c), &rootCursor) << "again kept by the child";
    // Destroys the child as well, whose kept reference to rootCursor must be given back.
    FreeResourceById(p->drawable.id, RT_NONE);
    EXPECT_EQ(rootCursor.refcnt, 100) << "destroyed windows give their cursors back";
    FreeResourceById(arrowId, RT_CURSOR);
    FreeResourceById(rootCursorId, RT_CURSOR);
    // Must happen before TearDown: the cursor is a local, and destroying the root would otherwise
    // release an object that no longer exists.
    root->windOpt->cursor = nullptr;
}

} // namespace
