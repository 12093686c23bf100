/*
 * Stands in for what the window layer talks to, and checks the clip lists it produces against an
 * independent calculation. The wrapped delivery functions and the hv hooks append what they are
 * given to global vectors, and those that return an answer to a request take it from a constant or
 * a global int that a test may set. SetUp resets these globals, builds and maps a root on the
 * recording screen and then empties the records, so a test body starts with none. TearDown has to
 * reset dix while the screen is still registered, and only then looks for leftovers.
 * ExpectClipsMatchPainter works out the owner of each pixel from window geometry alone and
 * compares the regions with that.
 */
#include "window_fixture.h"

#include <pthread.h>

#include <map>
#include <set>

#include "ddxhooks.h"
#include "dix_double.h"
#include "mi.h"
#include "os_double.h"
#include "resource.h"

namespace wintest {

std::vector<SentEvent> delivered;
std::vector<SentEvent> firstSelector;
int firstSelectorAnswer = 2;
std::vector<HookCall> hookCalls;
int redirectMapAnswer = 0;
int redirectConfigureAnswer = 0;
int redirectSubwindowsAnswer = 0;

} // namespace wintest

using namespace wintest;

// Event delivery is intercepted at link time (--wrap), so the real event layer can sit beside.
// The names are the mangled ones of DeliverWindowEvent and DeliverToFirstSelector.
extern "C" int __wrap__Z18DeliverWindowEventP9WindowRecP8EventReciS0_(WindowRec *window,
                                                                       EventRec *events, int count,
                                                                       WindowRec *) {
    // One record per event, not per call, and each holds its own copy of the event, so the caller
    // may reuse its buffer.
    for (int i = 0; i < count; i++) delivered.push_back({window, events[i]});
    return 1;
}
extern "C" int __wrap__Z22DeliverToFirstSelectorP9WindowRecP8EventRecijP9ClientRec(
    WindowRec *window, EventRec *events, int count, Mask, ClientRec *) {
    for (int i = 0; i < count; i++) firstSelector.push_back({window, events[i]});
    return firstSelectorAnswer;
}

// The back end's hooks: dix tests never link the back end (its region hooks come with the
// recording screen).
void hvTransforms(WindowPtr w) {
    hookCalls.push_back({"hvTransforms", w});
}
void hvAdjustTopLevelWindow(WindowPtr w) {
    // The two globals are read during the call because ConfigureWindow clears lastConfigureMask
    // before it returns; a test could not read the mask afterwards.
    hookCalls.push_back({"hvAdjustTopLevelWindow", w, static_cast<long>(lastConfigureMask),
                         lastStackMode});
}
void hvChangeZOrder(WindowPtr w, WindowPtr next, WindowPtr first, Bool moved) {
    // The record keeps first as a number in a and drops next. The cast needs a long at least as
    // wide as a pointer.
    hookCalls.push_back({"hvChangeZOrder", w, reinterpret_cast<long>(first), moved});
    (void)next;
}
void hvCheckHVZOrder(WindowPtr w, Mask mask, int mode) {
    hookCalls.push_back({"hvCheckHVZOrder", w, static_cast<long>(mask), mode});
}
void hvReparentWindow(WindowPtr w, WindowPtr np, int, int, ClientPtr, Bool wasMapped, WindowPtr) {
    hookCalls.push_back({"hvReparentWindow", w, reinterpret_cast<long>(np), wasMapped});
}
int hvRedirectMapWindow(WindowPtr w, XID, ClientPtr) {
    hookCalls.push_back({"hvRedirectMapWindow", w});
    // With 0 the map goes ahead; with 1 the window layer treats the map as taken and leaves the
    // window unmapped.
    return redirectMapAnswer;
}
int hvRedirectConfigureWindow(WindowPtr w, Mask mask, XID *, ClientPtr) {
    hookCalls.push_back({"hvRedirectConfigureWindow", w, static_cast<long>(mask)});
    return redirectConfigureAnswer;
}
int hvRedirectMapSubwindows(WindowPtr w, XID, ClientPtr) {
    hookCalls.push_back({"hvRedirectMapSubwindows", w});
    return redirectSubwindowsAnswer;
}

namespace wintest {

// Tests may also call this by hand after TearDown to get a fresh tree. The answers must therefore
// be set back here, but nextId runs on, so window ids do not repeat within one test object.
void WindowFixture::SetUp() {
    dixtest::ResetDix();
    ostest::clearErrorLog();
    server = dixtest::MakeClient(0);
    client = dixtest::MakeClient(1);
    // The vectors are globals that outlive a fixture object; without this they could still hold
    // pointers to windows of an earlier test.
    ClearRecords();
    firstSelectorAnswer = 2;
    redirectMapAnswer = redirectConfigureAnswer = redirectSubwindowsAnswer = 0;
    screenSaverOn = 1;
    screenInfo.screenCount = 1;
    screenInfo.screens[0] = fake.ptr();
    fake->defColormap = 0x55;
    // The real clip code runs behind the recording screen, which gives ExpectClipsMatchPainter
    // actual regions to compare.
    fake.validateTree = miRecomputeClipTree;
    // Must precede CreateRootWindow: the new root is read back through this table, which lives in
    // the fixture object.
    WindowTable = roots;
    ASSERT_TRUE(CreateRootWindow(fake.ptr()));
    root = WindowTable[0];
    MapWindow(root, server);
    // Creating and mapping the root leaves records of its own, and tests count calls from zero.
    ClearRecords();
}

// ResetDix goes first, while WindowTable and screenInfo still point at live objects: destroying
// the root clears roots[0] through the table. The pixmap count comes last, so it catches pixmaps
// that no window gave back.
void WindowFixture::TearDown() {
    dixtest::ResetDix();
    EXPECT_EQ(roots[0], nullptr) << "the root goes with the server's resources";
    WindowTable = nullptr;
    screenInfo.screenCount = 0;
    screenInfo.screens[0] = nullptr;
    EXPECT_EQ(fake.LivePixmaps(), 0);
}

void WindowFixture::ClearRecords() {
    delivered.clear();
    firstSelector.clear();
    hookCalls.clear();
    fake.Clear();
}

// The id joins the owner's base with nextId, which all owners share and which advances even when
// creation fails. Tests that need other ids pick offsets well above it, such as 0x100. The error
// is written only if the caller passed a pointer.
WindowPtr WindowFixture::Make(WindowPtr parent, int x, int y, int w, int h, int bw, Mask mask,
                              std::vector<XID> values, int cls, int depth, CARD32 visual,
                              int *error, ClientPtr owner) {
    if (!owner) owner = client;
    XID id = owner->idBase | nextId++;
    int err = Success;
    // A 32-bit mask can call for at most 32 values, so with this padding a short or empty list is
    // not read past its end.
    values.resize(32);
    WindowPtr win = CreateWindow(id, parent, x, y, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), static_cast<unsigned>(bw),
                                 static_cast<unsigned>(cls), mask, values.data(), depth, owner,
                                 visual, &err);
    if (error) *error = err;
    if (win) {
        // Entering the window as a resource is what lets FreeResourceById and the reset in
        // TearDown destroy it. A failed creation enters nothing.
        EXPECT_TRUE(AddResource(id, RT_WINDOW, win));
    }
    return win;
}

WindowPtr WindowFixture::MakeMapped(WindowPtr parent, int x, int y, int w, int h, int bw) {
    WindowPtr win = Make(parent, x, y, w, h, bw);
    if (win) MapWindow(win, client);
    return win;
}

int WindowFixture::Configure(WindowPtr w, Mask mask, std::vector<XID> values) {
    // The seven defined configure bits need at most seven values, so a test may pass fewer than
    // its mask asks for.
    values.resize(8);
    return ConfigureWindow(w, mask, values.data(), client);
}

// The order is top to bottom, since firstChild is the topmost child.
std::vector<WindowPtr> WindowFixture::Children(WindowPtr w) const {
    std::vector<WindowPtr> out;
    for (WindowPtr c = w->firstChild; c; c = c->nextSib) out.push_back(c);
    return out;
}

std::vector<int> WindowFixture::DeliveredTypes() const {
    std::vector<int> out;
    for (const SentEvent &e : delivered) out.push_back(e.Type());
    return out;
}

namespace {

// Which window shows a pixel, and whether it is that window's border: the topmost viewable
// child whose outer rectangle holds it, descending while it lies inside.
struct Owner {
    WindowPtr window;
    bool border;
};

// drawable.x and y are the inside corner and the border lies around it. A window with x 12, width
// 50 and border 2 holds columns 10 to 63, of which 10, 11, 62 and 63 are border. Only rectangles
// are considered, so the result does not fit windows with a bounding shape.
Owner PixelOwner(WindowPtr root, int px, int py) {
    WindowPtr cur = root;
    for (;;) {
        WindowPtr hit = nullptr;
        bool border = false;
        for (WindowPtr c = cur->firstChild; c; c = c->nextSib) {
            if (!c->viewable) continue;
            int bw = c->bordWdt;
            int x = c->drawable.x, y = c->drawable.y;
            if (px < x - bw || py < y - bw || px >= x + c->drawable.width + bw ||
                py >= y + c->drawable.height + bw)
                continue;
            hit = c;
            border = px < x || py < y || px >= x + c->drawable.width || py >= y + c->drawable.height;
            // Siblings are linked from the top down, so the first hit hides the others.
            break;
        }
        if (!hit) return {cur, false};
        // The descent stops at a border, because children show only within their parent's inside.
        if (border) return {hit, true};
        cur = hit;
    }
}

// A window counts as part of its own subtree.
bool InSubtree(WindowPtr w, WindowPtr top) {
    for (; w; w = w->parent)
        if (w == top) return true;
    return false;
}

// Turns a region into one byte per pixel, row by row. Boxes are clamped to the screen before
// writing, and outside reports that some non-empty box reached beyond it.
std::vector<uint8_t> Raster(RegionPtr region, int width, int height, bool *outside) {
    std::vector<uint8_t> bits(static_cast<size_t>(width) * height, 0);
    *outside = false;
    if (REGION_NIL(region)) return bits;
    int n = REGION_NUM_RECTS(region);
    Box16Rec *boxes = REGION_RECTS(region);
    for (int i = 0; i < n; i++) {
        const Box16Rec &b = boxes[i];
        if (b.x1 >= b.x2 || b.y1 >= b.y2) continue;
        if (b.x1 < 0 || b.y1 < 0 || b.x2 > width || b.y2 > height) *outside = true;
        for (int y = std::max<int>(b.y1, 0); y < std::min<int>(b.y2, height); y++)
            for (int x = std::max<int>(b.x1, 0); x < std::min<int>(b.x2, width); x++)
                bits[static_cast<size_t>(y) * width + x] = 1;
    }
    return bits;
}

// Pre-order walk through the links alone, without recursion, so the depth of the tree costs no
// stack.
std::vector<WindowPtr> AllWindows(WindowPtr root) {
    std::vector<WindowPtr> out;
    WindowPtr w = root;
    for (;;) {
        out.push_back(w);
        if (w->firstChild) {
            w = w->firstChild;
            continue;
        }
        while (w != root && !w->nextSib) w = w->parent;
        // The climb ends at the root once no window below it has a sibling left. A childless root
        // gets here at once, and its own siblings are not followed.
        if (w == root) return out;
        w = w->nextSib;
    }
}

} // namespace

// The clip list must hold exactly the pixels the window itself shows inside its border; the border
// clip must hold those of its whole subtree, borders included. For an unviewable window both must
// be empty.
void WindowFixture::ExpectClipsMatchPainter(const std::string &where) {
    int W = fake->width, H = fake->height;
    std::vector<Owner> owner(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) owner[static_cast<size_t>(y) * W + x] = PixelOwner(root, x, y);
    for (WindowPtr w : AllWindows(root)) {
        EXPECT_EQ(w->valdata, nullptr) << where << ": a window keeps its mark";
        bool outside = false;
        std::vector<uint8_t> clip = Raster(&w->clipList, W, H, &outside);
        EXPECT_FALSE(outside) << where << ": clip list leaves the screen";
        std::vector<uint8_t> border = Raster(&w->borderClip, W, H, &outside);
        EXPECT_FALSE(outside) << where << ": border clip leaves the screen";
        // Wrong pixels are counted rather than reported singly, so a bad region gives one failure
        // per window.
        long clipWrong = 0, borderWrong = 0, visible = 0;
        for (size_t i = 0; i < owner.size(); i++) {
            bool wantClip = w->viewable && owner[i].window == w && !owner[i].border;
            bool wantBorder = w->viewable && InSubtree(owner[i].window, w);
            clipWrong += wantClip != (clip[i] != 0);
            borderWrong += wantBorder != (border[i] != 0);
        }
        EXPECT_EQ(clipWrong, 0) << where << ": clip list of window " << std::hex
                                << w->drawable.id;
        EXPECT_EQ(borderWrong, 0) << where << ": border clip of window " << std::hex
                                  << w->drawable.id;
        if (!w->viewable) {
            EXPECT_EQ(w->visibility, static_cast<unsigned>(VisibilityNotViewable)) << where;
            continue;
        }
        if (!w->parent) continue;
        // Visibility: how much of the border box the window's subtree shows.
        int bw = w->bordWdt;
        long x1 = w->drawable.x - bw, y1 = w->drawable.y - bw;
        long x2 = w->drawable.x + w->drawable.width + bw, y2 = w->drawable.y + w->drawable.height + bw;
        // The area includes parts beyond the screen, which are never counted as visible. A window
        // 10 wide at x -5 therefore comes out as partially obscured at best.
        long area = (x2 - x1) * (y2 - y1);
        for (long y = std::max(y1, 0L); y < std::min(y2, static_cast<long>(H)); y++)
            for (long x = std::max(x1, 0L); x < std::min(x2, static_cast<long>(W)); x++)
                visible += border[static_cast<size_t>(y) * W + x] != 0;
        unsigned want = visible == 0      ? VisibilityFullyObscured
                        : visible == area ? VisibilityUnobscured
                                          : VisibilityPartiallyObscured;
        EXPECT_EQ(w->visibility, want) << where << ": visibility of window " << std::hex
                                       << w->drawable.id;
    }
}

void RunOnSmallStack(const std::function<void()> &fn, size_t stackBytes) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    // A thread routine takes a single pointer, so the function travels as a heap copy that the
    // thread deletes when done.
    auto *arg = new std::function<void()>(fn);
    int rc = pthread_create(
        &thread, &attr,
        [](void *p) -> void * {
            auto *f = static_cast<std::function<void()> *>(p);
            (*f)();
            delete f;
            return nullptr;
        },
        arg);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(rc, 0);
    // Waiting here keeps whatever fn captured by reference alive until it has finished.
    pthread_join(thread, nullptr);
}

} // namespace wintest
