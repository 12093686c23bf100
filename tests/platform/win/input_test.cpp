// Input: pointer messages, double clicks, keyboard messages and accelerator translation.
#include "fixture.h"

namespace {

// Each test starts with a shown and active frame, a recording client and an empty log, so its
// counts hold only what its own input caused. Input is given in screen coordinates, Pump delivers
// it, and the test then reads the client's share of the log through Of.
class Input : public Desktop {
protected:
    HWND f = 0, c = 0;
    void SetUp() override {
        Desktop::SetUp();
        // The position (100, 100) comes back as a literal wherever a test works out screen
        // coordinates, so the two must change together.
        f = Frame(FCF_TITLEBAR | FCF_SIZEBORDER, 100, 100, 300, 200, &c);
        WinSetActiveWindow(HWND_DESKTOP, f);
        // The messages of creation, activation and first paint have to be delivered before the log
        // is cleared, or they would turn up among the test's own.
        Pump();
        Log().clear();
    }
    // The result is relative to the frame, the client's parent, so a screen position is the
    // frame's 100 plus this plus the offset within the client.
    SWP ClientPos() {
        SWP s;
        WinQueryWindowPos(c, &s);
        return s;
    }
};

TEST_F(Input, PointerMessagesAreWindowRelativeAndDoubleClicksFollowTheRule) {
    // With the clock in the test's hands, the two quick clicks fall inside the double-click time
    // however slow the machine is.
    HaloWinSetVirtualTime(TRUE);
    SWP cs = ClientPos();
    // If the client sat at (4, 4) in its frame, the pointer would go to (134, 124) and the
    // messages would still have to say (30, 20).
    LONG sx = 100 + cs.x + 30, sy = 100 + cs.y + 20;
    HaloInputPointerMove(sx, sy);
    // The second press arrives as a double click in place of a button-down, not in addition to it,
    // while its release stays an ordinary button-up.
    for (int i = 0; i < 2; ++i) {
        HaloInputButton(1, TRUE);
        HaloInputButton(1, FALSE);
    }
    HaloInputButton(2, TRUE);
    HaloInputButton(2, FALSE);
    HaloInputButton(3, TRUE);
    HaloInputButton(3, FALSE);
    Pump();
    std::vector<ULONG> got;
    for (const Msg &m : Of(c)) {
        // The range drops paint and other messages, whose mp1 is no pointer position and would
        // fail the checks below.
        if (m.msg < WM_MOUSEMOVE || m.msg > WM_BUTTON3DBLCLK) continue;
        got.push_back(m.msg);
        EXPECT_EQ(SHORT1FROMMP((MPARAM)m.mp1), 30);
        EXPECT_EQ(SHORT2FROMMP((MPARAM)m.mp1), 20);
    }
    EXPECT_EQ(got, (std::vector<ULONG>{WM_MOUSEMOVE, WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK,
                                       WM_BUTTON1UP, WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON3DOWN,
                                       WM_BUTTON3UP}));
    // A slow second click is no double click.
    Log().clear();
    // No time has passed since the double click above, yet this press must count as a plain one: a
    // finished double click does not pair with a third press. That is why two downs are expected
    // below.
    HaloInputButton(1, TRUE);
    HaloInputButton(1, FALSE);
    Pump();
    HaloWinAdvanceTime(2000);
    HaloInputButton(1, TRUE);
    Pump();
    EXPECT_EQ(Of(c, WM_BUTTON1DBLCLK).size(), 0u);
    EXPECT_EQ(Of(c, WM_BUTTON1DOWN).size(), 2u);
    HaloInputButton(1, FALSE);
    Pump();
}

TEST_F(Input, KeysArriveAsCharMessagesWithScanCodes) {
    // A case plays a whole key sequence but describes only its last message, so earlier keys such
    // as Shift merely set the stage. A key pressed twice without a release stands for auto-repeat
    // and must carry KC_PREVDOWN.
    struct Case {
        std::vector<std::pair<ULONG, bool>> keys; // scan, down
        USHORT flags;                             // of the last message
        ULONG ch, vk, scan;
    } cases[] = {
        {{{0x1E, true}}, KC_SCANCODE | KC_CHAR, 'a', 0, 0x1E},
        {{{0x1E, true}, {0x1E, false}}, KC_SCANCODE | KC_KEYUP, 'a', 0, 0x1E},
        {{{0x2A, true}, {0x1E, true}}, KC_SCANCODE | KC_CHAR | KC_SHIFT, 'A', 0, 0x1E},
        {{{0x1E, true}, {0x1E, true}}, KC_SCANCODE | KC_CHAR | KC_PREVDOWN, 'a', 0, 0x1E},
        {{{0x38, true}}, KC_SCANCODE | KC_VIRTUALKEY | KC_ALT, 0, VK_ALT, 0x38},
        {{{0x3B, true}}, KC_SCANCODE | KC_VIRTUALKEY, 0, VK_F1, 0x3B},
        {{{0x1C, true}}, KC_SCANCODE | KC_VIRTUALKEY | KC_CHAR, 13, VK_NEWLINE, 0x1C},
    };
    for (const Case &k : cases) {
        Log().clear();
        for (auto [s, d] : k.keys) HaloInputKey(s, d);
        Pump();
        auto chars = Of(c, WM_CHAR);
        // One message per key event is required, which also keeps back() below from reading an
        // empty vector.
        ASSERT_EQ(chars.size(), k.keys.size());
        const Msg &m = chars.back();
        ULONG mp1 = (ULONG)m.mp1, mp2 = (ULONG)m.mp2;
        // The low word of mp1 holds the flags, the next byte the repeat count and the top byte the
        // scan code; mp2 holds the character below the virtual key. Pressing "a" thus gives 0x1E01
        // as the high word of mp1 and 0x61 as mp2.
        EXPECT_EQ(mp1 & 0xFFFF, k.flags);
        EXPECT_EQ((mp1 >> 16) & 0xFF, 1u) << "repeat count";
        EXPECT_EQ(mp1 >> 24, k.scan);
        EXPECT_EQ(mp2 & 0xFFFF, k.ch);
        EXPECT_EQ(mp2 >> 16, k.vk);
        // Release whatever is still down.
        for (auto [s, d] : k.keys) HaloInputKey(s, false);
        // The releases must leave the queue here, because the next case clears the log first and
        // would otherwise count them as its own.
        Pump();
    }
}

ULONG gAccelSeen = 0;
PFNWP gOld = nullptr;
// The frame is handed a pointer to the queued message and may rewrite it in place; returning TRUE
// says that it did. Other messages, and keys except F1, go on to the previous procedure.
MRESULT EXPENTRY AccelFrame(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_TRANSLATEACCEL) {
        PQMSG q = (PQMSG)mp1;
        // The type is noted before the rewrite below replaces it.
        gAccelSeen = q->msg;
        Log().push_back(Msg{h, msg, (uintptr_t)q->msg, 0});
        if ((SHORT1FROMMP(q->mp1) & KC_VIRTUALKEY) && SHORT2FROMMP(q->mp2) == VK_F1) {
            q->msg = WM_COMMAND; // turned into a command
            q->mp1 = MPFROMLONG(99);
            return MRFROMLONG(TRUE);
        }
    }
    return gOld(h, msg, mp1, mp2);
}

TEST_F(Input, FrameTranslatesAcceleratorsFirst) {
    // AccelFrame forwards through gOld, so it has to be set before the frame gets its next
    // message.
    gOld = WinSubclassWindow(f, AccelFrame);
    HaloInputKey(0x1E, TRUE);
    HaloInputKey(0x3B, TRUE);
    QMSG m;
    // Nothing is dispatched in this test, so the translation must happen inside WinGetMsg: the
    // letter passes unchanged and F1 comes out already as a command.
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_CHAR);
    EXPECT_EQ(gAccelSeen, (ULONG)WM_CHAR);
    ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, (ULONG)WM_COMMAND);
    EXPECT_EQ(LONGFROMMP(m.mp1), 99u);
    HaloInputKey(0x1E, FALSE);
    HaloInputKey(0x3B, FALSE);
    Pump();
}

TEST_F(Input, TypedTextAndClicksThroughTheControlChannel) {
    // The text is everything after the one blank that follows `type`, blanks included.
    struct Case {
        const char *line, *typed;
    } cases[] = {{"type Hi!", "Hi!"}, {"type  ", " "}, {"type  two  blanks ", " two  blanks "}};
    for (const Case &k : cases) {
        Log().clear();
        EXPECT_EQ(Control(k.line), "ok\n");
        Pump();
        std::string typed;
        // Only presses that carry a character count; releases would double the text and bare
        // virtual keys would add junk.
        for (const Msg &m : Of(c, WM_CHAR))
            if ((m.mp1 & KC_CHAR) && !(m.mp1 & KC_KEYUP)) typed += (char)(m.mp2 & 0xFFFF);
        EXPECT_EQ(typed, k.typed) << k.line;
    }
    SWP cs = ClientPos();
    // The offsets 5 and 6 differ so that exchanged axes would be noticed.
    std::string cmd =
        "click 1 " + std::to_string(100 + cs.x + 5) + " " + std::to_string(100 + cs.y + 6);
    EXPECT_EQ(Control(cmd), "ok\n");
    Pump();
    auto downs = Of(c, WM_BUTTON1DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(SHORT1FROMMP((MPARAM)downs[0].mp1), 5);
    EXPECT_EQ(SHORT2FROMMP((MPARAM)downs[0].mp1), 6);
    EXPECT_EQ(Control("bogus"), "error unknown request bogus\n");
    // Finding the word at position 0 means the reply starts with it; the rest of the wording is
    // left open.
    EXPECT_EQ(Control("key 999").rfind("error", 0), 0u);
}

TEST_F(Input, SystemValuesAndPointers) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), halo::gfx::displayProfile().width);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), halo::gfx::displayProfile().height);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CMOUSEBUTTONS), 3);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT), 1);
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 0);
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CXPOINTER), 0);
    HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    ASSERT_NE(arrow, 0u);
    // Without a copy the same shared handle comes back and cannot be destroyed; asking for a copy
    // gives a separate one that the caller destroys.
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE), arrow);
    EXPECT_FALSE(WinDestroyPointer(arrow)) << "the system's own pointer stays";
    HPOINTER copy = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, TRUE);
    EXPECT_NE(copy, arrow);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, copy));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), copy);
    // The copy is still the current pointer at this moment, and destroying it must succeed all the
    // same.
    EXPECT_TRUE(WinDestroyPointer(copy));
    EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, copy));
    EXPECT_TRUE(WinSetPointerPos(HWND_DESKTOP, 10, 20));
    POINTL p;
    WinQueryPointerPos(HWND_DESKTOP, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
}

} // namespace

namespace {

class TwoButtons : public Desktop {
protected:
    void SetUp() override {
        // This comes before Desktop::SetUp so that WinInitialize already finds the two-button
        // setting.
        setenv("HALO_MOUSE_BUTTONS", "2", 1);
        Desktop::SetUp();
    }
};

TEST_F(TwoButtons, MiddleButtonNeverArrives) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CMOUSEBUTTONS), 2);
    HWND c = 0;
    Frame(FCF_TITLEBAR, 0, 0, 200, 200, &c);
    Pump();
    Log().clear();
    HaloInputPointerMove(50, 50);
    for (ULONG b : {1u, 2u, 3u}) {
        HaloInputButton(b, TRUE);
        HaloInputButton(b, FALSE);
    }
    Pump();
    // Exactly one press each for buttons 1 and 2 also shows that the third is dropped and not
    // passed off as another button.
    EXPECT_EQ(Of(c, WM_BUTTON1DOWN).size(), 1u);
    EXPECT_EQ(Of(c, WM_BUTTON2DOWN).size(), 1u);
    EXPECT_TRUE(Of(c, WM_BUTTON3DOWN).empty());
}

TEST_F(Input, SwappedButtonsExchangeLeftAndRight) {
    ASSERT_TRUE(WinSetSysValue(HWND_DESKTOP, SV_SWAPBUTTON, TRUE));
    SWP cs = ClientPos();
    HaloInputPointerMove(100 + cs.x + 10, 100 + cs.y + 10);
    HaloInputButton(1, TRUE);
    HaloInputButton(1, FALSE);
    Pump();
    EXPECT_TRUE(Of(c, WM_BUTTON1DOWN).empty());
    EXPECT_EQ(Of(c, WM_BUTTON2DOWN).size(), 1u);
    WinSetSysValue(HWND_DESKTOP, SV_SWAPBUTTON, FALSE);
}

TEST_F(Input, PointersCopyTheirBitmaps) {
    HDC dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    HPS ps = GpiCreatePS(hab, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    h.cx = 32;
    // A pointer bitmap stacks two masks of equal size, so 32 by 64 describes a pointer of 32 by
    // 32.
    h.cy = 64;
    h.cPlanes = 1;
    h.cBitCount = 1;
    HBITMAP bm = GpiCreateBitmap(ps, &h, 0, nullptr, nullptr);
    ASSERT_NE(bm, 0u);
    HPOINTER p = WinCreatePointer(HWND_DESKTOP, bm, TRUE, 3, 4);
    ASSERT_NE(p, 0u);
    POINTERINFO pi{};
    pi.fPointer = TRUE;
    pi.hbmPointer = bm;
    HPOINTER q = WinCreatePointerIndirect(HWND_DESKTOP, &pi);
    ASSERT_NE(q, 0u);
    // The pointers keep their own copies.
    ASSERT_TRUE(GpiDeleteBitmap(bm));
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, p));
    EXPECT_TRUE(WinQueryPointerInfo(p, &pi));
    EXPECT_EQ(pi.xHotspot, 3);
    EXPECT_EQ(pi.yHotspot, 4);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, q));
    // At this point q is the current pointer and p is not, so the two calls cover destroying an
    // idle pointer and one in use.
    EXPECT_TRUE(WinDestroyPointer(p));
    EXPECT_TRUE(WinDestroyPointer(q));
    EXPECT_EQ(WinCreatePointer(HWND_DESKTOP, bm, TRUE, 0, 0), 0u) << "a deleted bitmap";
    GpiDestroyPS(ps);
    DevCloseDC(dc);
}

} // namespace
