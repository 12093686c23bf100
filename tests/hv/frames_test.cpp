// X windows on the emulated desktop: the client rectangle and transforms of each window, the
// size hints, frames placed by cascading and kept on the screen, restacking, reparenting into
// another top-level window, painting at probed pels and repainting through fake windows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desk_client.h"

namespace {

// Attribute masks for creating windows, while the next line holds those for ConfigureWindow. The
// two sets number their bits separately: 0x2 is CWBackPixel here and CWY there. In both, the
// values follow in order of rising bits, so {5, 1} with CWBackPixel | CWOverrideRedirect means
// pixel 5 and override redirect 1.
constexpr Mask CWBackPixel = 0x2, CWOverrideRedirect = 0x200, CWSaveUnder = 0x400;
constexpr Mask CWX = 0x1, CWY = 0x2, CWSibling = 0x20, CWStackMode = 0x40;

using desk::Desk;

// Creates an InputOutput window of the server's own client without mapping it, and enters it in
// the resource table. The tests then destroy it through FreeResourceById with its id, not through
// the pointer.
WindowPtr Make(WindowPtr parent, int x, int y, int w, int h, int b = 0, Mask mask = 0,
               std::vector<XID> values = {}) {
    int error = 0;
    const XID id = FakeClientID(0);
    Desk &d = Desk::Get();
    WindowPtr win = CreateWindow(id, parent, x, y, unsigned(w), unsigned(h), unsigned(b),
                                 InputOutputClass, mask, values.empty() ? nullptr : values.data(),
                                 d.root->drawable.depth, clientTable[0],
                                 WindowVisual(d.root), &error);
    // An EXPECT rather than an ASSERT, since an ASSERT cannot return from a function that has a
    // result. After a failure the caller therefore receives null.
    EXPECT_NE(win, nullptr) << error;
    if (win) {
        EXPECT_TRUE(AddResource(id, RT_WINDOW, win));
    }
    return win;
}

// What the window manager does for another client's map of a managed top-level window.
void MapManaged(WindowPtr w) {
    // The order matters: the first call makes the frame and fills in info->hwnd, which the realize
    // call needs, and the X window is mapped last. A failing ASSERT leaves only this helper, so
    // the calling test runs on.
    int border = 0;
    ASSERT_TRUE(hvMaybeCreateHVWindow(w, &border));
    hvWindowInfo *info = hvWindowInfoPtr(w);
    ASSERT_NE(info->hwnd, 0u);
    ASSERT_TRUE(hvRealizeClientWindow(info->hwnd, info, 0));
    MapWindow(w, clientTable[0]);
}

hvWindowInfo *Info(WindowPtr w) {
    return hvWindowInfoPtr(w);
}

// The windows' frames in the desktop's stacking order, topmost first.
std::vector<WindowPtr> FrameOrder(std::vector<WindowPtr> windows) {
    // Walks the desktop's windows from the top down and keeps those that are frames of the given
    // windows. Other windows on the desktop are passed over and do not disturb the result.
    std::vector<WindowPtr> order;
    for (HWND h = WinQueryWindow(HWND_DESKTOP, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
        for (WindowPtr w : windows)
            if (hvWindowInfoPtr(w)->frame == h) order.push_back(w);
    return order;
}

TEST(WindowGeometry, ClientRectangleAndTransformsOfTopLevelsAndChildren) {
    Desk &d = Desk::Get();
    const int H = d.H();
    // The last row is there for the limits: y 20 plus a border of 20000 puts drawable.y at 20020,
    // so py is H - 40021, which lies below -32768 on a desktop of ordinary height.
    struct Row {
        int x, y, w, h, b;
    } rows[] = {{0, 0, 10, 10, 0}, {100, 50, 200, 80, 0}, {100, 50, 200, 80, 3},
                {-20, -30, 5, 5, 1}, {10, 20, 1, 1, 20000}};
    for (const Row &r : rows) {
        WindowPtr w = Make(d.root, r.x, r.y, r.w, r.h, r.b);
        hvWindowInfo *i = Info(w);
        // PS includes the border and is measured from the bottom of the screen, whereas drawable.x
        // and drawable.y mark the inside corner measured from the top. For y 50, height 80 and no
        // border, py is H - 130.
        const long px = long(w->drawable.x) - r.b, py = long(H) - r.b - w->drawable.y - r.h;
        const long pw = long(r.w) + 2L * r.b, ph = long(r.h) + 2L * r.b;
        // Values beyond 16 bits are held at the limits, never wrapped.
        EXPECT_EQ(i->PS.x, std::clamp<long>(px, INT16_MIN, INT16_MAX));
        EXPECT_EQ(i->PS.y, std::clamp<long>(py, INT16_MIN, INT16_MAX));
        EXPECT_EQ(i->PS.width, std::min<long>(pw, UINT16_MAX));
        EXPECT_EQ(i->PS.height, std::min<long>(ph, UINT16_MAX));
        // TX is added to a window's x to get a position in the client area. TY and AY turn the y
        // axis over: TY minus a y in the window, or AY minus a y on the root. With y 50, height 80
        // and no border, TY is 79 and AY 129, and both put the window's top row at 79.
        EXPECT_EQ(i->TX, w->drawable.x - i->PS.x);
        EXPECT_EQ(i->TY, H - i->PS.y - w->drawable.y - 1);
        EXPECT_EQ(i->AY, H - i->PS.y - 1);
        EXPECT_EQ(i->topLevelHV, 1u);
        EXPECT_EQ(i->hwnd, 0u) << "no frame before the first map";
        FreeResourceById(w->drawable.id, 0);
    }
    WindowPtr top = Make(d.root, 100, 50, 200, 80);
    MapManaged(top);
    // Descendants get no frame: they share the top-level window's handle, drawing context and PS,
    // and differ only in their transforms.
    WindowPtr child = Make(top, 30, 20, 10, 10, 2);
    WindowPtr grandchild = Make(child, 1, 1, 4, 4);
    for (WindowPtr w : {child, grandchild}) {
        EXPECT_EQ(Info(w)->hwnd, Info(top)->hwnd);
        EXPECT_EQ(Info(w)->hdc, Info(top)->hdc);
        EXPECT_EQ(Info(w)->PS.x, Info(top)->PS.x);
        EXPECT_EQ(Info(w)->PS.y, Info(top)->PS.y);
        EXPECT_EQ(Info(w)->TX, w->drawable.x - Info(top)->PS.x);
        EXPECT_EQ(Info(w)->TY, H - Info(top)->PS.y - w->drawable.y - 1);
        EXPECT_EQ(Info(w)->topLevelHV, 0u);
    }
    // Destroying a window destroys its subwindows too, so child and grandchild are not freed
    // separately.
    FreeResourceById(top->drawable.id, 0);
}

TEST(WindowGeometry, InputOnlyTopLevelsGetNoFrame) {
    Desk &d = Desk::Get();
    int error = 0;
    const XID id = FakeClientID(0);
    // Called directly because Make creates InputOutput windows with the root's depth; X requires
    // depth 0 and border 0 for an InputOnly window.
    WindowPtr w = CreateWindow(id, d.root, 10, 10, 50, 50, 0, InputOnlyClass, 0, nullptr, 0,
                               clientTable[0], WindowVisual(d.root), &error);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(AddResource(id, RT_WINDOW, w));
    int border;
    // Success here does not mean that a frame exists: the call returns true and leaves frame at 0.
    EXPECT_TRUE(hvMaybeCreateHVWindow(w, &border));
    EXPECT_EQ(Info(w)->frame, 0u);
    EXPECT_EQ(Info(w)->xCantPaint, 1u);
    FreeResourceById(id, 0);
}

// The words follow the WM_NORMAL_HINTS layout: flags first, minimum size in words 5 and 6, maximum
// in 7 and 8, base size in 15 and 16. The fields after format are what the normalised hints must
// hold.
struct HintsCase {
    const char *what;
    std::vector<CARD32> words; // the property's words
    int format;
    CARD32 flags, minW, minH, maxW, maxH, baseW, baseH;
};

// Flag 0x10 announces a minimum, 0x20 a maximum and 0x100 a base size. Minimum and base are filled
// in from one another, so 0x10 comes back as 0x110 and 0x30 as 0x130. A maximum of 10x70 against a
// minimum of 50x60 becomes 50x70, as each dimension is raised on its own.
TEST(WindowHints, NormalHintsAreNormalised) {
    Desk &d = Desk::Get();
    const HintsCase cases[] = {
        {"min 0 raised to 1", {0x10, 0, 0, 0, 0, 0, 0}, 32, 0x110, 1, 1, 0, 0, 1, 1},
        {"sizes above 16383 lowered", {0x30, 0, 0, 0, 0, 20, 20, 99999, 16384}, 32, 0x130, 20,
         20, 16383, 16383, 20, 20},
        {"base without min becomes min",
         {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 40}, 32, 0x110, 30, 40, 0, 0, 30,
         40},
        {"max below min raised", {0x30, 0, 0, 0, 0, 50, 60, 10, 70}, 32, 0x130, 50, 60, 50, 70,
         50, 60},
        {"short property copied as far as it goes", {0x10, 0, 0, 0, 0, 7}, 32, 0x110, 7, 1, 0,
         0, 7, 1},
        {"8-bit property ignored", {0x10, 0, 0, 0, 0, 7, 7}, 8, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const HintsCase &c : cases) {
        WindowPtr w = Make(d.root, 0, 0, 10, 10);
        // The length is counted in units of the format: seven words are 7 units at format 32 but
        // 28 at format 8.
        const int units = c.format == 32 ? int(c.words.size()) : int(c.words.size() * 4);
        // 40 and 41 are the predefined atoms WM_NORMAL_HINTS and WM_SIZE_HINTS, the property's
        // name and type.
        ASSERT_EQ(StoreWindowProperty(w, 40, 41, c.format, PropModeReplace, CARD32(units),
                                      c.words.data()),
                  Success);
        hvHintsRec *h = Info(w)->hints;
        // hvReadNormalHints writes into the record it is given, so the window must have one of its
        // own; writing to the default record would change the hints of other windows that use it.
        ASSERT_NE(h, hvDefaultHints);
        hvReadNormalHints(w, h);
        const CARD32 *s = h->sizeHints;
        EXPECT_EQ(s[hvSizeFlags], c.flags) << c.what;
        EXPECT_EQ(s[hvSizeMinW], c.minW) << c.what;
        EXPECT_EQ(s[hvSizeMinH], c.minH) << c.what;
        EXPECT_EQ(s[hvSizeMaxW], c.maxW) << c.what;
        EXPECT_EQ(s[hvSizeMaxH], c.maxH) << c.what;
        EXPECT_EQ(s[hvSizeBaseW], c.baseW) << c.what;
        EXPECT_EQ(s[hvSizeBaseH], c.baseH) << c.what;
        FreeResourceById(w->drawable.id, 0);
    }
}

TEST(Frames, CascadeStartsColumnsAndStartsOver) {
    Desk &d = Desk::Get();
    WinCascade = 1;
    // Sets the cascade back to its starting point, since earlier tests may have moved it on. The
    // loop below must start from the same numbers.
    hvCascadeState = {72, 72, 48};
    const int H = d.H(), W = d.W();
    std::vector<std::pair<int, int>> expected;
    int x = 72, col = 72, y = 48;
    // Works out the positions independently of the server. Each window goes 24 right and 24 down;
    // once y passes half the height a new column starts 24 further right, or at 72 again if x has
    // passed half the width. On a 640x480 desktop that gives columns at 72, 96 and 120 with nine
    // windows each, and the 28th starts over at 72.
    for (int i = 0; i < 40; i++) {
        expected.push_back({x, y});
        x += 24, y += 24;
        if (y > (H >> 1)) {
            if (x > (W >> 1)) x = col = 72;
            else col += 24, x = col;
            y = 48;
        }
    }
    std::vector<WindowPtr> made;
    for (size_t i = 0; i < expected.size(); i++) {
        // Asks for (5, 5) without a position hint, a place the cascade must override.
        WindowPtr w = Make(d.root, 5, 5, 60, 40);
        made.push_back(w);
        int border;
        ASSERT_TRUE(hvMaybeCreateHVWindow(w, &border));
        const hvRectRec &ps = Info(w)->PS;
        // The X position of the client area the frame was given.
        EXPECT_EQ(ps.x, expected[i].first) << i;
        // PS.y counts from the bottom of the screen, so this is the distance of the client area's
        // top edge from the top.
        EXPECT_EQ(H - ps.y - ps.height, expected[i].second) << i;
        SWP swp{};
        // The frame rectangle kept in PSframe must agree with where the desktop really put the
        // frame.
        ASSERT_TRUE(WinQueryWindowPos(Info(w)->frame, &swp));
        EXPECT_EQ(swp.x, Info(w)->PSframe.x);
        EXPECT_EQ(swp.y, Info(w)->PSframe.y);
    }
    // A user-given position and -nocascade are left where the client asked.
    WindowPtr placed = Make(d.root, 300, 200, 60, 40);
    // Flag 0x1 marks the position as given by the user, which exempts the window from cascading.
    const CARD32 hints[] = {0x1, 300, 200, 60, 40};
    StoreWindowProperty(placed, 40, 41, 32, PropModeReplace, 5, hints);
    int border;
    ASSERT_TRUE(hvMaybeCreateHVWindow(placed, &border));
    EXPECT_EQ(Info(placed)->PS.x, 300);
    WinCascade = 0;
    WindowPtr plain = Make(d.root, 310, 210, 60, 40);
    ASSERT_TRUE(hvMaybeCreateHVWindow(plain, &border));
    EXPECT_EQ(Info(plain)->PS.x, 310);
    EXPECT_EQ(H - Info(plain)->PS.y - 40, 210);
    // WinCascade is shared by the whole program, so it is switched back on for the tests that
    // follow.
    WinCascade = 1;
    for (WindowPtr w : made) FreeResourceById(w->drawable.id, 0);
}

TEST(Frames, FramesAreKeptOnTheScreen) {
    Desk &d = Desk::Get();
    const int H = d.H(), W = d.W();
    // The rows hang over the right, left and bottom edges or are larger than the screen. A frame
    // that is too wide is held at the left edge, and one that is too tall at the top.
    struct Row {
        int x, y, w, h;
        bool left, top; // frame at x 0, frame's top at the screen's top
    } rows[] = {{W - 20, 100, 100, 50, false, false}, {-50, 100, 100, 50, true, false},
                {10, 10, W + 200, 50, true, false},  {10, 10, 80, H + 300, false, true},
                {10, H - 10, 80, 50, false, false}};
    for (const Row &r : rows) {
        WindowPtr w = Make(d.root, r.x, r.y, r.w, r.h);
        // Only the flags word is stored. It keeps the cascade from moving the window, so the
        // position seen comes from the on-screen rule alone.
        const CARD32 hints[] = {0x1};
        StoreWindowProperty(w, 40, 41, 32, PropModeReplace, 1, hints);
        int border;
        ASSERT_TRUE(hvMaybeCreateHVWindow(w, &border));
        SWP swp{};
        ASSERT_TRUE(WinQueryWindowPos(Info(w)->frame, &swp));
        if (r.left) {
            EXPECT_EQ(swp.x, 0) << r.x;
        }
        EXPECT_GE(swp.x, 0);
        // A frame wider than the screen cannot meet this limit, so it is checked only where it can
        // hold; the same goes for the height below.
        if (swp.cx <= W) {
            EXPECT_LE(swp.x + swp.cx, W) << r.x;
        }
        if (r.top) {
            // Frame positions count from the bottom, so y + cy is the top edge and H the top of
            // the screen.
            EXPECT_EQ(swp.y + swp.cy, H) << r.y;
        }
        if (swp.cy <= H) {
            EXPECT_GE(swp.y, 0);
            EXPECT_LE(swp.y + swp.cy, H);
        }
        FreeResourceById(w->drawable.id, 0);
    }
}

TEST(Frames, RestackToTheBottomAndBelowASibling) {
    Desk &d = Desk::Get();
    WindowPtr a = Make(d.root, 10, 10, 50, 50);
    WindowPtr b = Make(d.root, 30, 30, 50, 50);
    WindowPtr c = Make(d.root, 50, 50, 50, 50);
    for (WindowPtr w : {a, b, c}) MapManaged(w);
    // Each newly mapped window goes on top, so the order is the reverse of mapping.
    ASSERT_EQ(FrameOrder({a, b, c}), (std::vector<WindowPtr>{c, b, a}));
    // Stack mode 1 is Below and 0 is Above; without a sibling they mean the bottom and the top of
    // the whole stack.
    XID below = 1;
    ASSERT_EQ(ConfigureWindow(c, CWStackMode, &below, clientTable[0]), Success);
    EXPECT_EQ(d.root->lastChild, c);
    EXPECT_EQ(FrameOrder({a, b, c}), (std::vector<WindowPtr>{b, a, c}));
    // The sibling comes before the stack mode because its mask bit is lower. The window a already
    // lies directly below b, so the request must leave the frames as they are.
    XID values[2] = {b->drawable.id, 1};
    ASSERT_EQ(ConfigureWindow(a, CWSibling | CWStackMode, values, clientTable[0]), Success);
    EXPECT_EQ(b->nextSib, a);
    EXPECT_EQ(FrameOrder({a, b, c}), (std::vector<WindowPtr>{b, a, c}));
    XID above = 0;
    ASSERT_EQ(ConfigureWindow(c, CWStackMode, &above, clientTable[0]), Success);
    EXPECT_EQ(FrameOrder({a, b, c}), (std::vector<WindowPtr>{c, b, a}));
    for (WindowPtr w : {a, b, c}) FreeResourceById(w->drawable.id, 0);
}

TEST(Frames, MovingATopLevelMovesItsFrame) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 50, 50);
    MapManaged(w);
    XID xy[2] = {200, 150};
    ASSERT_EQ(ConfigureWindow(w, CWX | CWY, xy, clientTable[0]), Success);
    SWP frame{};
    ASSERT_TRUE(WinQueryWindowPos(Info(w)->frame, &frame));
    // Starts as the frame's rectangle; with TRUE, WinCalcFrameRect turns it into the client
    // rectangle in place. Its yTop counts from the bottom, so H - yTop gives the X row of the
    // client's top edge.
    RECTL client{frame.x, frame.y, frame.x + frame.cx, frame.y + frame.cy};
    ASSERT_TRUE(WinCalcFrameRect(Info(w)->frame, &client, TRUE));
    EXPECT_EQ(client.xLeft, 200);
    EXPECT_EQ(d.H() - client.yTop, 150);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Frames, ReparentingIntoAnotherTopLevelLeavesItsFrameStanding) {
    Desk &d = Desk::Get();
    WindowPtr parent = Make(d.root, 100, 100, 200, 200);
    MapManaged(parent);
    const HWND parentFrame = Info(parent)->frame;
    // Override redirect windows get their frame from MapWindow itself, so MapManaged is not used
    // here.
    WindowPtr embedded = Make(d.root, 10, 10, 40, 40, 0, CWOverrideRedirect, {1});
    MapWindow(embedded, clientTable[0]);
    ASSERT_NE(Info(embedded)->frame, 0u);
    const HWND ownFrame = Info(embedded)->frame;
    ASSERT_EQ(ReparentWindow(embedded, parent, 20, 20, clientTable[0]), Success);
    EXPECT_FALSE(WinIsWindow(hvAnchorBlock, ownFrame)) << "its own frame went";
    EXPECT_EQ(Info(embedded)->topLevelHV, 0u);
    EXPECT_EQ(Info(embedded)->hwnd, Info(parent)->hwnd);
    EXPECT_EQ(Info(embedded)->hdc, Info(parent)->hdc);
    // The embedded window now shares the parent's handle, so mapping and unmapping it must not
    // show or hide the parent's frame.
    MapWindow(embedded, clientTable[0]);
    UnmapWindow(embedded, FALSE);
    EXPECT_TRUE(WinIsWindowVisible(parentFrame));
    // Destroying the embedded window must not destroy the shared handle either; the next checks
    // want the same frame, still visible.
    FreeResourceById(embedded->drawable.id, 0);
    EXPECT_TRUE(WinIsWindow(hvAnchorBlock, parentFrame));
    EXPECT_TRUE(WinIsWindowVisible(parentFrame));
    EXPECT_EQ(Info(parent)->frame, parentFrame);
    // Back to the root, it waits for its next map to get a frame of its own.
    WindowPtr back = Make(parent, 5, 5, 20, 20);
    // The way back to the root gives up the parent's handle and makes the window a top-level again
    // with a hints record of its own, but without a frame.
    ASSERT_EQ(ReparentWindow(back, d.root, 300, 300, clientTable[0]), Success);
    EXPECT_EQ(Info(back)->hwnd, 0u);
    EXPECT_EQ(Info(back)->topLevelHV, 1u);
    EXPECT_NE(Info(back)->hints, hvDefaultHints);
    FreeResourceById(back->drawable.id, 0);
    FreeResourceById(parent->drawable.id, 0);
}

TEST(Frames, WindowHintsAskingForIconicStartAreReadAtEachMap) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 50, 50);
    int border;
    ASSERT_TRUE(hvMaybeCreateHVWindow(w, &border));
    EXPECT_EQ(Info(w)->hints->startIconic, 0);
    // WM_HINTS words: flag 0x2 says the initial state is present, the input word is unused, and 3
    // is the iconic state.
    const CARD32 iconic[] = {0x2, 0, 3};
    StoreWindowProperty(w, 35, 35, 32, PropModeReplace, 3, iconic);
    // The frame exists already, yet this second call must read the property that was stored after
    // the first.
    ASSERT_TRUE(hvMaybeCreateHVWindow(w, &border));
    EXPECT_EQ(Info(w)->hints->wmHints[2], 3u);
    FreeResourceById(w->drawable.id, 0);
}

// Lets the client windows handle what HaloView sent them (their WM_PAINT above all).
void Pump() {
    // Takes messages for any window until the queue is empty and does not wait for more.
    QMSG q;
    while (WinPeekMsg(hvAnchorBlock, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hvAnchorBlock, &q);
}

uint8_t Pel(int x, int y) {
    return hvtest::ScreenPels(x, y, 1, 1)[0];
}

TEST(Painting, OverrideRedirectWindowAndChildArePaintedAtProbedPels) {
    Desk &d = Desk::Get();
    // Covers x 50 to 89 and y 60 to 89, so the probes at (50, 60) and (89, 89) are its first and
    // last pels. The child covers 60 to 69 by 70 to 79, which makes (70, 80) the first pel
    // diagonally past it.
    WindowPtr w = Make(d.root, 50, 60, 40, 30, 0, CWBackPixel | CWOverrideRedirect, {5, 1});
    WindowPtr child = Make(w, 10, 10, 10, 10, 0, CWBackPixel, {9});
    WindowPtr none = Make(w, 25, 5, 5, 5); // background None: never painted
    MapWindow(child, clientTable[0]);
    MapWindow(none, clientTable[0]);
    // Read before anything is mapped at that place: (76, 66) lies inside the window without a
    // background, where the old screen content must survive.
    const uint8_t under = Pel(76, 66);
    MapWindow(w, clientTable[0]);
    // The painting happens while messages are handled, so the probes have to wait for this.
    Pump();
    EXPECT_EQ(Pel(50, 60), 5);
    EXPECT_EQ(Pel(89, 89), 5);
    EXPECT_EQ(Pel(60, 70), 9);
    EXPECT_EQ(Pel(69, 79), 9);
    EXPECT_EQ(Pel(70, 80), 5);
    EXPECT_EQ(Pel(76, 66), under) << "a background of None is never painted";
    FreeResourceById(w->drawable.id, 0);
}

// A tiled background of a child paints through its top-level window with the tile's pels, the
// tile's origin at the child's corner (gv's page, Tk and Xaw pixmap backgrounds).
TEST(Painting, AChildsBackgroundPixmapIsTiledFromTheChildsCorner) {
    Desk &d = Desk::Get();
    ScreenPtr s = d.screen;
    PixmapPtr tile = s->CreatePixmapProc(s, 4, 4, s->rootDepth);
    // The tile is 7 all over except for the 2x2 corner drawn with 11 below, which makes its phase
    // visible in both directions.
    hvtest::FillPixmap(tile, 7);
    {
        hvtest::TestGC gc(tile->drawable.depth);
        gc->fgPixel = 11;
        gc.Validate(&tile->drawable);
        RectangleRec corner{0, 0, 2, 2};
        hvPolyFillRect(&tile->drawable, gc.get(), 1, &corner);
    }
    // The attribute names the pixmap by id, so the tile must be in the resource table before the
    // background is set.
    const XID tileId = FakeClientID(0);
    ASSERT_TRUE(AddResource(tileId, RT_PIXMAP, tile));
    WindowPtr w = Make(d.root, 300, 300, 40, 30, 0, CWBackPixel | CWOverrideRedirect, {5, 1});
    WindowPtr child = Make(w, 10, 5, 20, 20);
    XID background = tileId;
    ASSERT_EQ(ChangeWindowAttributes(child, 0x1 /* CWBackPixmap */, &background, clientTable[0]),
              Success);
    MapWindow(child, clientTable[0]);
    MapWindow(w, clientTable[0]);
    Pump();
    EXPECT_EQ(Pel(305, 305), 5);
    // The child's corner is at (310, 305). A tile laid from the parent's corner would show its pel
    // (2, 1) here, which is 7 and not 11. At (314, 309), one tile further in both directions, the
    // 11 must come again.
    EXPECT_EQ(Pel(310, 305), 11);
    EXPECT_EQ(Pel(311, 306), 11);
    EXPECT_EQ(Pel(312, 305), 7);
    EXPECT_EQ(Pel(310, 307), 7);
    EXPECT_EQ(Pel(314, 309), 11);
    EXPECT_EQ(Pel(329, 324), 7);
    FreeResourceById(w->drawable.id, 0);
    FreeResourceById(tileId, 0);
}

TEST(Painting, RefreshRepaintsAWindowOverdrawnByANativeWindow) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 200, 100, 60, 40, 0, CWBackPixel | CWOverrideRedirect, {6, 1});
    WindowPtr child = Make(w, 5, 5, 10, 10, 0, CWBackPixel, {3});
    MapWindow(child, clientTable[0]);
    MapWindow(w, clientTable[0]);
    Pump();
    ASSERT_EQ(Pel(220, 120), 6);
    // A native window paints over both.
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, 190, d.H() - 150,
                                  100, 60, 0, HWND_TOP, 7, nullptr, nullptr);
    HPS hps = WinGetPS(native);
    RECTL all{0, 0, 100, 60};
    WinFillRect(hps, &all, 12);
    WinReleasePS(hps);
    ASSERT_EQ(Pel(220, 120), 12);
    WinDestroyWindow(native);
    // Kept to show that hvRefresh really went through a fake window, as creating one uses up
    // serial numbers.
    const CARD32 serial = nextSerialNumber;
    hvRefresh(w);
    EXPECT_NE(nextSerialNumber, serial) << "the fake window took serial numbers";
    // No messages are pumped after the native window goes, so the colours must be back when
    // hvRefresh returns.
    EXPECT_EQ(Pel(220, 120), 6);
    EXPECT_EQ(Pel(207, 107), 3);
    EXPECT_EQ(hvFakeWindowFlag, 0);
    EXPECT_EQ(d.root->lastChild != nullptr, true);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Painting, FakeWindowsHaveNoFrameAndCannotBePainted) {
    Desk &d = Desk::Get();
    WindowPtr fake = hvCreateFakeWindow(d.screen, nullptr, 10, 10, 30, 30, TRUE, 0);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(Info(fake)->frame, 0u);
    EXPECT_EQ(Info(fake)->xCantPaint, 1u);
    EXPECT_TRUE(fake->overrideRedirect);
    // The flag must be down again once creation has finished, even while the fake window itself
    // still exists.
    EXPECT_EQ(hvFakeWindowFlag, 0);
    hvDestroyFakeWindow(fake);
}

} // namespace

namespace {

// Kept outside the test because processInput is a plain function pointer and cannot carry any
// state of its own.
std::vector<EventRec> pointerEvents;
void RecordPointer(EventRec *e, DeviceIntPtr, int count) {
    pointerEvents.insert(pointerEvents.end(), e, e + count);
}

// Packs a position as mouse messages carry it, x in the low 16 bits and y in the high 16: (5, 10)
// becomes 0x000A0005. The casts to 16 bits keep a negative x from spilling into y.
MPARAM Point(int x, int y) {
    return reinterpret_cast<MPARAM>(uintptr_t((CARD32(uint16_t(y)) << 16) | uint16_t(x)));
}

TEST(ClientWindow, MotionAndButtonsArriveInRootCoordinates) {
    Desk &d = Desk::Get();
    // Without cascading the window stays at (100, 200), on which the root coordinates below
    // depend.
    WinCascade = 0;
    WindowPtr w = Make(d.root, 100, 200, 80, 60);
    MapManaged(w);
    WinCascade = 1;
    InputDeviceRec pointer{};
    pointer.processInput = RecordPointer;
    hvPointerDevice = &pointer;
    const HWND client = Info(w)->hwnd;
    hvFocusFlag = 0;
    WinSendMsg(client, WM_MOUSEMOVE, Point(5, 10), nullptr);
    EXPECT_TRUE(pointerEvents.empty()) << "no motion without the focus";
    hvFocusFlag = 1;
    WinSendMsg(client, WM_MOUSEMOVE, Point(5, 10), nullptr);
    WinSendMsg(client, WM_BUTTON1DOWN, Point(6, 0), nullptr);
    WinSendMsg(client, WM_BUTTON1UP, Point(6, 0), nullptr);
    ASSERT_EQ(pointerEvents.size(), 3u);
    // Client y counts up from the bottom row, so AY turns it over: for y 10 in a window 60 high at
    // 200, the root y is 200 + 60 - 1 - 10 = 249.
    const int rootX = Info(w)->PS.x + 5, rootY = Info(w)->AY - 10;
    // Event types are 6 for motion, 4 for a button press and 5 for a release. Byte 1 holds the
    // button, and bytes 20 and 22 the root position.
    EXPECT_EQ(pointerEvents[0].bytes[0], 6);
    EXPECT_EQ(GetCard16(pointerEvents[0].bytes, 20), rootX);
    EXPECT_EQ(GetCard16(pointerEvents[0].bytes, 22), rootY);
    EXPECT_EQ(rootX, 105);
    EXPECT_EQ(rootY, 200 + 60 - 1 - 10);
    EXPECT_EQ(pointerEvents[1].bytes[0], 4);
    EXPECT_EQ(pointerEvents[1].bytes[1], 1);
    EXPECT_EQ(pointerEvents[2].bytes[0], 5);
    EXPECT_EQ(GetCard16(pointerEvents[2].bytes, 22), 200 + 60 - 1);
    // A client window whose X window is gone produces nothing.
    const XID id = w->drawable.id;
    pointerEvents.clear();
    FreeResourceById(id, 0);
    // The device record lives on this test's stack, so the global pointer must be cleared before
    // the test returns.
    hvPointerDevice = nullptr;
    hvFocusFlag = 0;
}

TEST(ClientWindow, MaximisingShowsTheMaximumSizeWithTheTitleBarAtTheTop) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 100, 100);
    // Flag 0x20 announces a maximum size, held in the last two words as 400x300.
    const CARD32 hints[] = {0x20, 0, 0, 0, 0, 0, 0, 400, 300};
    StoreWindowProperty(w, 40, 41, 32, PropModeReplace, 9, hints);
    MapManaged(w);
    SWP swp{};
    swp.fl = SWP_MAXIMIZE;
    // The client window answers by changing the SWP in place, which is why the fields are read
    // after the call.
    WinSendMsg(Info(w)->hwnd, WM_MINMAXFRAME, &swp, nullptr);
    const LONG sbw = hvDisplayInfo.sizeBorderWidth, sbh = hvDisplayInfo.sizeBorderHeight;
    EXPECT_EQ(swp.cx, 400 + 2 * sbw);
    EXPECT_EQ(swp.cy, 300 + 2 * sbh + hvDisplayInfo.titleBarHeight);
    // The side and top borders go just past the screen edges: x is one border width to the left,
    // and the frame's top lies one border height above the screen.
    EXPECT_EQ(swp.x, -sbw);
    EXPECT_EQ(swp.y + swp.cy - sbh, d.H()) << "the title bar touches the top edge";
    SWP restore{};
    restore.fl = SWP_RESTORE;
    WinSendMsg(Info(w)->hwnd, WM_MINMAXFRAME, &restore, nullptr);
    // Restoring must not force the maximum size, so the zero width passed in comes back untouched.
    EXPECT_EQ(restore.cx, 0);
    FreeResourceById(w->drawable.id, 0);
}

TEST(ClientWindow, ClosingAFrameOfTheServersOwnWindowClosesNoClient) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 50, 50);
    MapManaged(w);
    WinSendMsg(Info(w)->hwnd, WM_CLOSE, nullptr, nullptr);
    EXPECT_NE(clientTable[0], nullptr);
    EXPECT_TRUE(LookupResourceByType(w->drawable.id, RT_WINDOW));
    FreeResourceById(w->drawable.id, 0);
}

} // namespace

namespace {

TEST(Frames, HighlightingActivatesAFrameWithoutRaisingIt) {
    Desk &d = Desk::Get();
    WindowPtr low = Make(d.root, 10, 10, 50, 50);
    WindowPtr high = Make(d.root, 30, 30, 50, 50);
    MapManaged(low);
    MapManaged(high);
    ASSERT_EQ(FrameOrder({low, high}), (std::vector<WindowPtr>{high, low}));
    hvHighlightWindow(Info(low)->hwnd, TRUE);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), Info(low)->frame);
    EXPECT_EQ(FrameOrder({low, high}), (std::vector<WindowPtr>{high, low}));
    // The highlighting flag must not stay set, or it would outlast the call that needed it.
    EXPECT_EQ(hvHighlighting, 0);
    FreeResourceById(low->drawable.id, 0);
    FreeResourceById(high->drawable.id, 0);
}

TEST(Frames, DestroyingTheActiveFrameActivatesTheNextOne) {
    Desk &d = Desk::Get();
    WindowPtr low = Make(d.root, 10, 10, 50, 50);
    WindowPtr high = Make(d.root, 30, 30, 50, 50);
    MapManaged(low);
    MapManaged(high);
    // Makes the upper frame active explicitly, so the test does not depend on what mapping left
    // active.
    WinSetActiveWindow(HWND_DESKTOP, Info(high)->frame);
    const HWND lowFrame = Info(low)->frame;
    FreeResourceById(high->drawable.id, 0);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), lowFrame);
    FreeResourceById(low->drawable.id, 0);
}

} // namespace

namespace {

// Pairs of event type and key code, in the order they arrive.
std::vector<std::pair<int, int>> keyEvents;
void RecordKeys(EventRec *e, DeviceIntPtr, int count) {
    for (int i = 0; i < count; i++) keyEvents.push_back({e[i].bytes[0], e[i].bytes[1]});
}

TEST(ClientWindow, GainingTheFocusReleasesModifiersStillHeld) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 50, 50);
    MapManaged(w);
    // Memory from xalloc is not initialised, so the record is cleared before HaloKeybdProc sets it
    // up.
    auto *keyboard = static_cast<DeviceIntPtr>(xalloc(sizeof(InputDeviceRec)));
    *keyboard = InputDeviceRec{};
    ASSERT_EQ(HaloKeybdProc(keyboard, DEVICE_INIT), 0);
    keyboard->processInput = RecordKeys;
    // Marks key 52 as held in the bit array of keys: byte 52 >> 3 = 6, bit 52 & 7 = 4. It relies
    // on keyClass, which exists only after DEVICE_INIT.
    keyboard->keyClass->keysDown[52 >> 3] |= 1u << (52 & 7);
    hvFocusFlag = 0;
    // The second parameter tells gain from loss: 1 here for gaining the focus, null in the later
    // message for losing it.
    WinSendMsg(Info(w)->hwnd, WM_SETFOCUS, nullptr, reinterpret_cast<MPARAM>(uintptr_t(1)));
    EXPECT_EQ(hvFocusFlag, 1);
    EXPECT_EQ(hvPointerWindow, Info(w)->hwnd);
    // Exactly one event is wanted, type 3, a key release, for the key marked as held. Keys that
    // were not down must produce nothing.
    EXPECT_EQ(keyEvents, (std::vector<std::pair<int, int>>{{3, 52}}));
    WinSendMsg(Info(w)->hwnd, WM_SETFOCUS, nullptr, nullptr);
    EXPECT_EQ(hvFocusFlag, 0);
    CloseInputDevice(keyboard);
    hvKeyboardDevice = nullptr;
    FreeResourceById(w->drawable.id, 0);
}

} // namespace
