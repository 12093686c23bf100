// Windows and frames: geometry, positions and their messages, activation, capture, exposure.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

class Windows : public Desktop {};

LONG SV(LONG i) {
    return WinQuerySysValue(HWND_DESKTOP, i);
}

TEST_F(Windows, FrameAndClientGeometry) {
    LONG sb = SV(SV_CXSIZEBORDER), tb = SV(SV_CYTITLEBAR), b1 = SV(SV_CXBORDER),
         dlg = SV(SV_CXDLGFRAME), menu = SV(SV_CYMENU);
    // side is the border expected at the left, right and bottom; top is what the upper edge takes,
    // with the title bar and menu added. Since y grows upwards, the client's y equals the bottom
    // border, and the title bar and menu only lower its height.
    struct Case {
        ULONG fcf;
        LONG side, top;
    } cases[] = {
        {0x1000, 0, 0}, // undecorated: identity
        {kClientFrame | FCF_DBE_APPSTAT, sb, sb + tb},
        {FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST, sb,
         sb + tb + menu},
        {FCF_TITLEBAR | FCF_DLGBORDER, dlg, dlg + tb},
        {FCF_BORDER, b1, b1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fcf);
        HWND client = 0;
        HWND f = Frame(c.fcf, 100, 50, 300, 200, &client);
        SWP fs, cs;
        ASSERT_TRUE(WinQueryWindowPos(f, &fs));
        ASSERT_TRUE(WinQueryWindowPos(client, &cs));
        EXPECT_EQ(cs.x, c.side);
        EXPECT_EQ(cs.y, c.side);
        EXPECT_EQ(cs.cx, 300 - 2 * c.side);
        EXPECT_EQ(cs.cy, 200 - c.side - c.top);
        // The client's rectangle in the coordinates of the frame's parent. With side 4 and top 24
        // it is (104, 54)-(396, 226), which must grow to (100, 50)-(400, 250) and shrink back
        // again.
        EXPECT_EQ(WinWindowFromID(f, FID_CLIENT), client);
        // Client to frame and back.
        RECTL r{100 + c.side, 50 + c.side, 400 - c.side, 250 - c.top};
        ASSERT_TRUE(WinCalcFrameRect(f, &r, FALSE));
        EXPECT_EQ(r.xLeft, 100);
        EXPECT_EQ(r.yBottom, 50);
        EXPECT_EQ(r.xRight, 400);
        EXPECT_EQ(r.yTop, 250);
        ASSERT_TRUE(WinCalcFrameRect(f, &r, TRUE));
        EXPECT_EQ(r.xLeft, 100 + c.side);
        EXPECT_EQ(r.yTop, 250 - c.top);
        if (c.side) {
            // A frame too small for any client: FALSE, and no error.
            RECTL tiny{0, 0, c.side, c.side};
            // WinGetLastError also resets the stored error, so this call throws away whatever
            // earlier calls left and the next one reports on WinCalcFrameRect alone.
            WinGetLastError(hab);
            EXPECT_FALSE(WinCalcFrameRect(f, &tiny, TRUE));
            EXPECT_EQ(WinGetLastError(hab), 0u);
        }
        WinDestroyWindow(f);
    }
}

TEST_F(Windows, StdWindowStartsHiddenWithZeroedWordsAndSwitchEntry) {
    HWND c = 0;
    ULONG fcf = kClientFrame | FCF_DBE_APPSTAT;
    HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Rec", "X Client", 0, 0, 367, &c);
    ASSERT_NE(f, 0u);
    EXPECT_FALSE(WinIsWindowVisible(f));
    EXPECT_EQ(WinQueryWindow(c, QW_PARENT), f);
    // The offsets 0 to 32 cover nine words of four bytes, which must read as zero although nothing
    // here has written them.
    for (LONG i = 0; i < 36; i += 4) EXPECT_EQ(WinQueryWindowULong(c, i), 0u);
    HSWITCH hsw = WinQuerySwitchHandle(f, 0);
    ASSERT_NE(hsw, 0u);
    SWCNTRL sw{};
    ASSERT_EQ(WinQuerySwitchEntry(hsw, &sw), 0u);
    EXPECT_EQ(sw.hwnd, f);
    EXPECT_STREQ(sw.szSwtitle, "X Client");
    ULONG pid = 0, tid = 0;
    ASSERT_TRUE(WinQueryWindowProcess(f, &pid, &tid));
    // Looking the entry up with the real process id must lead to the same handle as the lookup
    // with 0 above.
    EXPECT_EQ(WinQuerySwitchHandle(f, pid), hsw);
    sw.uchVisibility = SWL_INVISIBLE;
    sw.fbJump = SWL_NOTJUMPABLE;
    // A title of 60 characters must come back uncut from the query below; snprintf keeps the write
    // inside the field.
    snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", std::string(60, 'x').c_str());
    EXPECT_EQ(WinChangeSwitchEntry(hsw, &sw), 0u);
    SWCNTRL back{};
    WinQuerySwitchEntry(hsw, &back);
    EXPECT_EQ(std::string(back.szSwtitle), std::string(60, 'x'));
    EXPECT_EQ(back.uchVisibility, (ULONG)SWL_INVISIBLE);
    EXPECT_EQ(WinRemoveSwitchEntry(hsw), 0u);
    // The first removal used up the handle, so a second one has to report an error.
    EXPECT_NE(WinRemoveSwitchEntry(hsw), 0u);
    std::string t = Transcript();
    EXPECT_NE(t.find("switch add"), std::string::npos);
    EXPECT_NE(t.find("switch change"), std::string::npos);
    EXPECT_NE(t.find("switch remove"), std::string::npos);
}

// Frame subclass recording the records of WM_ADJUSTWINDOWPOS and the tracking query.
struct Rec {
    ULONG msg;
    // A copy made when the message arrives, because the sender's record may change afterwards. It
    // stays zeroed for WM_QUERYTRACKINFO, whose mp2 points to a TRACKINFO instead.
    SWP swp;
};
// Shared by Spy and ClientSpy, so that the order between messages to the frame and to its client
// can be checked. The tests clear it before each action they examine.
std::vector<Rec> gRecs;
// The procedure that Spy replaced and forwards to. It has to be set from WinSubclassWindow before
// the next message reaches Spy, and it serves one subclassed frame at a time.
PFNWP gPrev = nullptr;
// Maximum tracking width that Spy puts in the TRACKINFO; 0 leaves the frame's own limit alone.
LONG gMaxTrack = 0;
// The adjust record is copied before the frame's procedure runs, so it shows what was passed in
// and not what that procedure makes of it. The tracking limit goes the other way: the frame fills
// the TRACKINFO first and the width is replaced afterwards, since a value set earlier could be
// overwritten.
MRESULT EXPENTRY Spy(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_ADJUSTWINDOWPOS) gRecs.push_back(Rec{msg, *(PSWP)mp1});
    if (msg == WM_QUERYTRACKINFO) {
        gRecs.push_back(Rec{msg, SWP{}});
        MRESULT r = gPrev(h, msg, mp1, mp2);
        if (gMaxTrack) ((PTRACKINFO)mp2)->ptlMaxTrackSize.x = gMaxTrack;
        return r;
    }
    return gPrev(h, msg, mp1, mp2);
}
// Client recording WM_MINMAXFRAME in the same list.
MRESULT EXPENTRY ClientSpy(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_MINMAXFRAME) gRecs.push_back(Rec{msg, *(PSWP)mp1});
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Windows, SetWindowPosMessageSequences) {
    ASSERT_TRUE(WinRegisterClass(hab, "Spied", ClientSpy, 0, 0));
    LONG sb = SV(SV_CXSIZEBORDER), W = SV(SV_CXSCREEN), H = SV(SV_CYSCREEN);
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 300, 200, &c, "Spied");
    gPrev = WinSubclassWindow(f, Spy);
    // The steps run in order on one frame, so each starts from what the earlier ones left: the
    // move keeps 300 x 200, and the size keeps (150, 120). The last step restores a frame that is
    // already restored, so no WM_MINMAXFRAME is expected and the rectangle given in the call is
    // used.
    struct Step {
        const char *what;
        ULONG fl;
        LONG x, y, cx, cy;
        std::vector<ULONG> msgs; // WM_MINMAXFRAME and/or WM_ADJUSTWINDOWPOS
        ULONG wantFl;            // flags of the adjust record (subset)
        LONG wx, wy, wcx, wcy;   // its rectangle
    } steps[] = {
        {"move", SWP_MOVE, 150, 120, 0, 0, {WM_ADJUSTWINDOWPOS}, SWP_MOVE, 150, 120, 300, 200},
        {"size", SWP_SIZE, 0, 0, 320, 210, {WM_ADJUSTWINDOWPOS}, SWP_SIZE, 150, 120, 320, 210},
        {"maximize",
         SWP_MAXIMIZE,
         0,
         0,
         0,
         0,
         {WM_MINMAXFRAME, WM_ADJUSTWINDOWPOS},
         SWP_MAXIMIZE | SWP_SIZE | SWP_MOVE,
         -sb,
         -sb,
         W + 2 * sb,
         H + 2 * sb},
        {"minimize",
         SWP_MINIMIZE,
         0,
         0,
         0,
         0,
         {WM_MINMAXFRAME, WM_ADJUSTWINDOWPOS},
         SWP_MINIMIZE,
         -sb,
         -sb,
         W + 2 * sb,
         H + 2 * sb},
        // Back to the rectangle from before the first maximise, with the activation.
        {"restore",
         SWP_RESTORE,
         0,
         0,
         0,
         0,
         {WM_MINMAXFRAME, WM_ADJUSTWINDOWPOS},
         SWP_RESTORE | SWP_SIZE | SWP_MOVE | SWP_ACTIVATE,
         150,
         120,
         320,
         210},
        {"restore again",
         SWP_RESTORE | SWP_MOVE | SWP_SIZE,
         10,
         20,
         300,
         200,
         {WM_ADJUSTWINDOWPOS},
         SWP_RESTORE | SWP_MOVE | SWP_SIZE,
         10,
         20,
         300,
         200},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        gRecs.clear();
        ASSERT_TRUE(WinSetWindowPos(f, 0, s.x, s.y, s.cx, s.cy, s.fl));
        std::vector<ULONG> got;
        for (const Rec &r : gRecs) got.push_back(r.msg);
        EXPECT_EQ(got, s.msgs);
        // The adjust message ends the sequence in every step, so the last record is the one that
        // holds the rectangle.
        const SWP &a = gRecs.back().swp;
        EXPECT_EQ(a.fl & s.wantFl, s.wantFl);
        // SWP_ACTIVATE is compared in both directions, unlike the subset test above, so a move,
        // size or maximise that activates unasked fails. A minimise may carry the flag or not.
        if (!(s.wantFl & SWP_MINIMIZE)) {
            EXPECT_EQ(a.fl & SWP_ACTIVATE, s.wantFl & SWP_ACTIVATE);
        }
        if (s.fl & SWP_MINIMIZE) {
            EXPECT_EQ(a.fl & (SWP_SIZE | SWP_MOVE), 0u) << "a minimise carries no new rectangle";
        }
        // The record must hold a full rectangle even where the call gave only part of one. A
        // maximised frame has its sizing border outside the screen: with a border of 4 and a
        // screen 1024 wide, x is -4 and cx is 1032, which puts the right edge at 1028.
        EXPECT_EQ(a.x, s.wx);
        EXPECT_EQ(a.y, s.wy);
        EXPECT_EQ(a.cx, s.wcx);
        EXPECT_EQ(a.cy, s.wcy);
        EXPECT_EQ(a.hwnd, f);
        EXPECT_EQ(a.hwndInsertBehind, HWND_TOP) << "it stays on top";
    }
    SWP now;
    WinQueryWindowPos(f, &now);
    EXPECT_EQ(now.x, 10);
    EXPECT_EQ(now.cx, 300);
    Pump();
}

// Changes the size in the caller's record and returns 0, which lets the maximise go on with the
// altered values. The position is left as it came, and other messages, including a minimise or
// restore, get the default processing.
MRESULT EXPENTRY Rewriter(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_MINMAXFRAME && (((PSWP)mp1)->fl & SWP_MAXIMIZE)) {
        ((PSWP)mp1)->cx = 400;
        ((PSWP)mp1)->cy = 300;
        return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Windows, MinMaxFrameRecordIsAppliedAsRewritten) {
    ASSERT_TRUE(WinRegisterClass(hab, "Rewriter", Rewriter, 0, 0));
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 300, 200, &c, "Rewriter");
    ASSERT_TRUE(WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MAXIMIZE));
    SWP s;
    WinQueryWindowPos(f, &s);
    EXPECT_EQ(s.cx, 400);
    EXPECT_EQ(s.cy, 300);
    // The frame still counts as maximised although its size is not that of the screen.
    EXPECT_TRUE(s.fl & SWP_MAXIMIZE);
}

TEST_F(Windows, UserDragsAskForTrackingLimitsAndAreHonoured) {
    LONG sb = SV(SV_CXSIZEBORDER), tb = SV(SV_CYTITLEBAR);
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 300, 200, &c);
    gPrev = WinSubclassWindow(f, Spy);
    WinSetActiveWindow(HWND_DESKTOP, f);
    Pump();
    // Drag the title bar by (+40, -30).
    gRecs.clear();
    // A point 60 pels in from the left and halfway up the title bar. The frame's top is at y =
    // 300, so with a border of 4 and a title bar of 20 the press lands at y = 286.
    LONG tx = 100 + 60, ty = 100 + 200 - sb - tb / 2;
    HaloInputPointerMove(tx, ty);
    HaloInputButton(1, TRUE);
    HaloInputPointerMove(tx + 40, ty - 30);
    HaloInputButton(1, FALSE);
    Pump();
    // One drag gives one tracking query and one position change. The change carries SWP_MOVE
    // without SWP_SIZE, and the frame goes from (100, 100) to (140, 70).
    ASSERT_EQ(gRecs.size(), 2u);
    EXPECT_EQ(gRecs[0].msg, (ULONG)WM_QUERYTRACKINFO);
    EXPECT_EQ(gRecs[1].swp.fl & (SWP_MOVE | SWP_SIZE), (ULONG)SWP_MOVE);
    EXPECT_EQ(gRecs[1].swp.x, 140);
    EXPECT_EQ(gRecs[1].swp.y, 70);
    // Size by the right border, beyond the frame's maximum tracking width.
    gMaxTrack = 350;
    gRecs.clear();
    // The right edge is excluded, so the last column of the frame is 140 + 300 - 1 = 439, which
    // lies on the sizing border.
    LONG rx = 140 + 300 - 1, ry = 70 + 100;
    HaloInputPointerMove(rx, ry);
    HaloInputButton(1, TRUE);
    HaloInputPointerMove(rx + 200, ry);
    HaloInputButton(1, FALSE);
    Pump();
    ASSERT_EQ(gRecs.size(), 2u);
    EXPECT_EQ(gRecs[0].msg, (ULONG)WM_QUERYTRACKINFO);
    EXPECT_TRUE(gRecs[1].swp.fl & SWP_SIZE);
    // Pulling the border by 200 asks for a width of 500, which the limit cuts to 350. The left
    // edge does not move, since the right border was the one dragged.
    EXPECT_EQ(gRecs[1].swp.cx, 350);
    EXPECT_EQ(gRecs[1].swp.x, 140);
    // The control channel's move goes the same way.
    gRecs.clear();
    // The request names the client, yet the records come from Spy on the frame: the frame is what
    // moves.
    EXPECT_EQ(Control("frame " + Hex(c) + " move 10 20"), "ok\n");
    Pump();
    ASSERT_EQ(gRecs.size(), 2u);
    EXPECT_EQ(gRecs[1].swp.x, 10);
    EXPECT_EQ(gRecs[1].swp.y, 20);
    // The variable outlives this test, so a later user of Spy would otherwise inherit the limit.
    gMaxTrack = 0;
}

TEST_F(Windows, ActivationAndFocusOrder) {
    HWND ca = 0, cb = 0;
    HWND a = Frame(FCF_TITLEBAR, 0, 0, 100, 100, &ca);
    HWND b = Frame(FCF_TITLEBAR, 200, 0, 100, 100, &cb);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), 0u) << "showing never activates";
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, a));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ca);
    // Dropping what the first activation logged leaves only the change from a to b in the sequence
    // below.
    Log().clear();
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, b));
    std::vector<std::string> seq;
    for (const Msg &m : Log()) {
        if (m.msg != WM_ACTIVATE && m.msg != WM_SETFOCUS) continue;
        std::string s = m.hwnd == ca ? "a" : m.hwnd == cb ? "b" : "?";
        // The flag sits in a different parameter for each message: the low half of mp1 for
        // WM_ACTIVATE, and of mp2 for WM_SETFOCUS. Zero means that the state is being lost.
        s += m.msg == WM_ACTIVATE ? (SHORT1FROMMP((MPARAM)m.mp1) ? " activate" : " deactivate")
                                  : (SHORT1FROMMP((MPARAM)m.mp2) ? " focus" : " unfocus");
        seq.push_back(s);
    }
    // The old side is finished before the new one starts, and the focus is the inner step: it is
    // given up before the deactivation and handed over after the activation.
    EXPECT_EQ(seq,
              (std::vector<std::string>{"a unfocus", "a deactivate", "b activate", "b focus"}));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
    EXPECT_TRUE(WinSetActiveWindow(HWND_DESKTOP, 0)) << "0 is a no-op";
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
    // ACTIVATE alone keeps the stacking; with ZORDER it raises.
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), b);
    // This makes a active while b stays on top, so activation and stacking are shown to be
    // separate. The later call with HWND_TOP and SWP_ZORDER is what puts a above b.
    WinSetWindowPos(a, 0, 0, 0, 0, 0, SWP_ACTIVATE);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), b);
    WinSetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), b);
    WinSetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), a);
    EXPECT_EQ(WinQueryWindow(b, QW_PREV), a);
    EXPECT_EQ(WinQueryWindow(a, QW_NEXTTOP), b);
    // Hiding the next one makes QW_NEXTTOP skip it.
    WinShowWindow(b, FALSE);
    EXPECT_NE(WinQueryWindow(a, QW_NEXTTOP), b);
    // Destroying the active frame activates the next one.
    WinShowWindow(b, TRUE);
    WinDestroyWindow(a);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
    Pump();
}

// A client that closes its frame when it loses the focus (a transient window).
MRESULT EXPENTRY ClosesOnBlurProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Log().push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    // The destruction runs inside the WinSetActiveWindow call that is taking the focus away, and
    // it removes this client together with its frame. The message is logged first, while the
    // window still exists.
    if (msg == WM_SETFOCUS && !SHORT1FROMMP(mp2)) WinDestroyWindow(WinQueryWindow(h, QW_PARENT));
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Windows, AFrameThatGoesWhenItLosesTheFocusHandsOverCleanly) {
    ASSERT_TRUE(WinRegisterClass(hab, "ClosesOnBlur", ClosesOnBlurProc, 0, 0));
    HWND ca = 0, cb = 0;
    HWND b = Frame(FCF_TITLEBAR, 200, 0, 100, 100, &cb);
    HWND a = Frame(FCF_TITLEBAR, 0, 0, 100, 100, &ca, "ClosesOnBlur");
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, a));
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), ca);
    Log().clear();
    ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, b));
    EXPECT_FALSE(WinIsWindow(0, a));
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), b);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), cb);
    // Destroying an active frame activates the next one by itself, and here that is the same b the
    // outer call is activating. Counting catches a hand-over that tells b twice, which the final
    // state alone would not show.
    int activations = 0, focus = 0;
    for (const Msg &m : Of(cb)) {
        if (m.msg == WM_ACTIVATE && SHORT1FROMMP((MPARAM)m.mp1)) ++activations;
        if (m.msg == WM_SETFOCUS && SHORT1FROMMP((MPARAM)m.mp2)) ++focus;
    }
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(focus, 1);
    Pump();
}

TEST_F(Windows, CaptureIsSeenFromAnyWindowAndLostOnHideAndDestroy) {
    HWND ca = 0, cb = 0;
    HWND a = Frame(FCF_TITLEBAR, 0, 0, 100, 100, &ca);
    HWND b = Frame(FCF_TITLEBAR, 200, 0, 100, 100, &cb);
    ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, ca));
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), ca);
    // Pointer messages go to the capture window, in its coordinates.
    Log().clear();
    // The point lies over b, which spans x from 200 to 300, but the capture sends the message to
    // ca. As a starts at x = 0, the expected x stays 250, outside the client; the cast to SHORT
    // keeps the sign that such coordinates can have.
    HaloInputPointerMove(250, 50);
    Pump();
    auto mm = Of(ca, WM_MOUSEMOVE);
    ASSERT_FALSE(mm.empty());
    EXPECT_EQ((SHORT)SHORT1FROMMP((MPARAM)mm[0].mp1), 250);
    EXPECT_TRUE(Of(cb, WM_MOUSEMOVE).empty());
    WinShowWindow(a, FALSE);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    WinShowWindow(a, TRUE);
    ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, cb));
    WinDestroyWindow(b);
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    // The handle belongs to a window destroyed with its frame, so the capture is refused.
    EXPECT_FALSE(WinSetCapture(HWND_DESKTOP, cb));
}

TEST_F(Windows, UncoveringAFrameGivesExactlyTheUncoveredRegion) {
    LONG sb = SV(SV_CXSIZEBORDER), tb = SV(SV_CYTITLEBAR);
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 400, 300, &c);
    Settle();
    // The comparison at the end is for equality, so nothing may be pending before the cover
    // appears.
    ASSERT_TRUE(UpdateRegion(c).Empty());
    std::string r = Control("native create 150 150 100 80 0xFF0000 Cover");
    ASSERT_EQ(r.rfind("ok 0x", 0), 0u) << r;
    // The reply is "ok " followed by the handle in hexadecimal. Parsing starts at index 3, accepts
    // the 0x prefix in base 16 and stops at the line end.
    HWND native = (HWND)strtoul(r.c_str() + 3, nullptr, 16);
    Settle();
    EXPECT_TRUE(UpdateRegion(c).Empty()) << "covering adds nothing";
    std::string cmd = "native destroy " + r.substr(3);
    ASSERT_EQ(Control(cmd), "ok\n");
    // The update region must still be pending when it is compared. After Settle it was found empty
    // above, so this is a plain wait, and Pump follows the comparison.
    HaloWinWaitIdle(5000);
    EXPECT_FALSE(WinIsWindow(0, native));
    // The native frame covered (150,150)-(250,230) on the screen.
    halo::gfx::Region want(
        halo::gfx::Rect{150 - (100 + sb), 150 - (100 + sb), 250 - (100 + sb), 230 - (100 + sb)});
    // The expected region is in client coordinates, whose origin on the screen is (100 + sb, 100 +
    // sb). A border of 4 gives (46, 46)-(146, 126). Equality also rejects a region that is too
    // large.
    EXPECT_EQ(UpdateRegion(c), want);
    (void)tb;
    (void)f;
    Pump();
}

// A client that paints as the X server does: query the update region, validate exactly that.
TEST_F(Windows, AShrunkWindowsPendingUpdateCanBeValidatedAsQueried) {
    HWND c = 0;
    HWND f = Frame(FCF_TITLEBAR | FCF_SIZEBORDER, 50, 50, 300, 200, &c);
    Pump();
    // The whole client is marked while the frame is still 300 x 200, so the shrink to 120 x 80
    // leaves a pending update made for the larger size.
    WinInvalidateRect(c, nullptr, FALSE);
    ASSERT_TRUE(WinSetWindowPos(f, 0, 0, 0, 120, 80, SWP_SIZE));
    RECTL wr;
    WinQueryWindowRect(c, &wr);
    RECTL ur;
    ASSERT_TRUE(WinQueryUpdateRect(c, &ur));
    EXPECT_LE(ur.xRight, wr.xRight) << "the update region stays inside the window";
    EXPECT_LE(ur.yTop, wr.yTop);
    // An empty region serves as the destination that the query fills. The handle belongs to the
    // test, which destroys it after validating.
    HRGN r = halo::gfx::createRegionHandle(halo::gfx::Region());
    EXPECT_NE(WinQueryUpdateRegion(c, r), RGN_NULL);
    ASSERT_TRUE(WinValidateRegion(c, r, FALSE));
    halo::gfx::destroyRegionHandle(r);
    QMSG m;
    // WM_PAINT is reported for as long as a window has an update region, so looking for one
    // without removing it shows whether the validation covered everything.
    EXPECT_FALSE(WinPeekMsg(hab, &m, c, WM_PAINT, WM_PAINT, PM_NOREMOVE))
        << "nothing is left to paint";
    WinDestroyWindow(f);
}

TEST_F(Windows, InvalidatingTheDesktopReachesEveryWindow) {
    HWND ca = 0, cb = 0;
    HWND a = Frame(FCF_TITLEBAR, 0, 0, 100, 100, &ca);
    HWND b = Frame(FCF_TITLEBAR, 200, 0, 100, 100, &cb);
    Pump();
    ASSERT_TRUE(WinInvalidateRect(HWND_DESKTOP, nullptr, TRUE));
    QMSG m;
    std::set<HWND> painted;
    // Dispatching is what lets a window paint and clear its update region; without it the same
    // WM_PAINT would keep coming back and the loop would not end.
    while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
        if (m.msg == WM_PAINT) painted.insert(m.hwnd);
        WinDispatchMsg(hab, &m);
    }
    EXPECT_EQ(painted, (std::set<HWND>{a, b, ca, cb}));
}

} // namespace

namespace {

class Native : public Desktop {};

TEST_F(Native, CoversTakesActivationAndHoldsCapture) {
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 300, 200, &c);
    WinSetActiveWindow(HWND_DESKTOP, f);
    Log().clear();
    std::string r = Control("native create 150 150 200 100 0x0000FF Cover");
    ASSERT_EQ(r.rfind("ok 0x", 0), 0u) << r;
    HWND n = (HWND)strtoul(r.c_str() + 3, nullptr, 16);
    Settle();
    // It is on top and active; our frame was told it lost the activation.
    EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), n);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), n);
    auto acts = Of(c, WM_ACTIVATE);
    ASSERT_FALSE(acts.empty());
    // The last WM_ACTIVATE counts, and a zero low half of mp1 says that the client's frame was
    // deactivated.
    EXPECT_EQ(SHORT1FROMMP((MPARAM)acts.back().mp1), 0);
    // A press in it takes the capture until the release; the query sees it from here.
    Control("pointer move 250 180");
    Control("pointer down 1");
    Settle();
    HWND cap = WinQueryCapture(HWND_DESKTOP);
    EXPECT_NE(cap, 0u);
    // The capture is held by a child of the native frame, not by the frame itself, so the parent
    // is compared.
    EXPECT_EQ(WinQueryWindow(cap, QW_PARENT), n);
    Control("pointer up 1");
    Settle();
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    // Held on request, lost when its frame hides.
    EXPECT_EQ(Control("native capture " + r.substr(3)), "ok\n");
    // The request names the frame, but the capture must go to the same child window that took it
    // on the press.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), cap);
    std::string list = Control("list");
    EXPECT_NE(list.find("class=HaloNative"), std::string::npos) << list;
    EXPECT_NE(list.find("title=\"Cover\" rect=150,150,200,100 state=visible,active"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find(",capture"), std::string::npos) << list;
    EXPECT_EQ(Control("frame " + Hex(n) + " minimize"), "ok\n");
    Settle();
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), f) << "the next frame takes over";
    SWP s;
    WinQueryWindowPos(n, &s);
    EXPECT_TRUE(s.fl & SWP_MINIMIZE);
    EXPECT_EQ(Control("frame " + Hex(n) + " restore"), "ok\n");
    Settle();
    // The minimise must have kept the old rectangle, so the restore brings back x = 150 and a
    // width of 200.
    WinQueryWindowPos(n, &s);
    EXPECT_EQ(s.x, 150);
    EXPECT_EQ(s.cx, 200);
    EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), n) << "a restore activates";
    EXPECT_EQ(Control("native destroy " + r.substr(3)), "ok\n");
}

// Counts the calls that send on, and is not lowered on return, so it gives a total and not the
// current nesting.
int gDepth = 0;
MRESULT EXPENTRY Recursive(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) {
        ULONG n = LONGFROMMP(mp1);
        if (n == 0) return MRFROMLONG(1);
        ++gDepth;
        // The window sends to itself from inside its own message, counting n down to 0, and each
        // level adds 1 to the reply. Zero answers 1, so a start of 20 returns 21 after 20 nested
        // sends.
        return MRFROMLONG(LONGFROMMR(WinSendMsg(h, WM_USER, MPFROMLONG(n - 1), 0)) + 1);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(Native, SendIsReentrantAndAlarmsAreInTheTranscript) {
    ASSERT_TRUE(WinRegisterClass(hab, "Recursive", Recursive, 0, 0));
    HWND h = WinCreateWindow(HWND_OBJECT, "Recursive", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                             nullptr);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(h, WM_USER, MPFROMLONG(20), 0)), 21u);
    EXPECT_EQ(gDepth, 20);
    EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
    // 9 is not an alarm type that is accepted, so the call must return FALSE.
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, 9));
    EXPECT_NE(Transcript().find("alarm note"), std::string::npos);
}

// Requests on other threads (two at once, the first starting the native windows' thread)
// while this thread keeps changing the window tree.
TEST_F(Native, RequestsFromOtherThreadsWhileWindowsChange) {
    std::atomic<int> running{2};
    std::string made[2];
    std::vector<std::thread> ts;
    for (int i = 0; i < 2; ++i)
        ts.emplace_back([&, i] {
            // Each thread writes its own element, which is read here only after the join. The
            // windows are placed at x = 20 and x = 140 with a width of 100, so they do not
            // overlap.
            made[i] = Control("native create " + std::to_string(20 + 120 * i) + " 20 100 60");
            if (made[i].rfind("ok ", 0) == 0) Control("native capture " + made[i].substr(3));
            --running;
        });
    // The loop ends when both requests are done; the upper bound stops it if one takes too long.
    for (int n = 0; running > 0 && n < 200000; ++n) {
        HWND h = WinCreateWindow(HWND_OBJECT, "Rec", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                                 nullptr);
        WinDestroyWindow(h);
        // Giving up the lock for 20 microseconds in each round lets the other threads in. The
        // returned depth must go back to HaloRelock so that the nesting is as it was.
        ULONG depth = HaloUnlockAll();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        HaloRelock(depth);
    }
    // The lock stays released during the join: a request still waiting for it could not finish
    // while this thread held it and waited in turn.
    ULONG depth = HaloUnlockAll();
    for (auto &t : ts) t.join();
    HaloRelock(depth);
    for (const std::string &m : made) {
        ASSERT_EQ(m.rfind("ok 0x", 0), 0u) << m;
        // Takes the handle without the "ok " in front and the line end behind: "ok 0x12\n" has 8
        // characters, so 4 are taken from index 3, giving "0x12".
        EXPECT_EQ(Control("native destroy " + m.substr(3, m.size() - 4)), "ok\n");
    }
}

TEST_F(Native, ControlChannelRefusesBadRequests) {
    // Several numbers would look valid if cut to 32 bits: 4294967306 is 2^32 + 10 and would become
    // 10, and 0x100000002 would become 2. For the window at x = 2147483600, the width of 200 puts
    // the right edge at 2147483800, past the largest signed 32-bit value. The colour 0x1FF0000
    // needs more than 24 bits.
    struct Case {
        const char *line, *reply;
    } cases[] = {
        {"", "error empty request\n"},
        {"frame 0x1 move", "error usage: frame HWND move A B\n"},
        {"frame zz close", "error bad window handle\n"},
        {"frame 0x12345 close", "error no such window\n"},
        {"box answer yes", "error no open box\n"},
        {"box answer maybe",
         "error unknown answer maybe (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE, HELP, ENTER or "
         "a number)\n"},
        {"native destroy 0x12345", "error no such native window\n"},
        {"pointer fly", "error usage: pointer move X Y | down B | up B | query\n"},
        {"pointer move 4294967306 20", "error usage: pointer move X Y | down B | up B | query\n"},
        {"wait-idle -1", "error bad time-out\n"},
        {"frame 0x1 move 99999999999 0", "error usage: frame HWND move A B\n"},
        {"frame 0x1 size -5 10", "error usage: frame HWND size A B\n"},
        {"native create 2147483600 0 200 100",
         "error usage: native create X Y CX CY [0xRRGGBB [TITLE]]\n"},
        {"native create 0 0 -200 100", "error usage: native create X Y CX CY [0xRRGGBB [TITLE]]\n"},
        {"native create 0 0 200 100 0x1FF0000",
         "error usage: native create X Y CX CY [0xRRGGBB [TITLE]]\n"},
        {"native destroy 0x100000002", "error bad window handle\n"},
        {"ping", "ok\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(Control(c.line), c.reply) << c.line;
    // A handle beyond 32 bits names no window, not the one its low half would.
    HWND client = 0;
    HWND f = Frame(FCF_TITLEBAR, 10, 10, 100, 100, &client);
    char line[64];
    // Puts a 1 above the eight digits of the real handle, so the low 32 bits name an existing
    // frame. The frame must also be found not minimised below, in case the request were refused
    // but still carried out.
    snprintf(line, sizeof line, "frame 0x1%08X minimize", (unsigned)f);
    EXPECT_EQ(Control(line), "error bad window handle\n");
    Pump();
    SWP s;
    ASSERT_TRUE(WinQueryWindowPos(f, &s));
    EXPECT_FALSE(s.fl & SWP_MINIMIZE);
    // Coordinates are decimal, leading zeros and all.
    ASSERT_EQ(Control("pointer move 010 020"), "ok\n");
    Pump();
    EXPECT_EQ(Control("pointer query"), "ok 10 20\n");
    WinDestroyWindow(f);
}

} // namespace

namespace {

class UserActions : public Desktop {};

TEST_F(UserActions, FrameControlsAndSizingAMaximisedFrame) {
    LONG sb = SV(SV_CXSIZEBORDER), tb = SV(SV_CYTITLEBAR);
    HWND c = 0;
    HWND f = Frame(kClientFrame, 100, 100, 300, 200, &c);
    WinSetActiveWindow(HWND_DESKTOP, f);
    Pump();
    ASSERT_EQ(Control("frame " + Hex(f) + " maximize"), "ok\n");
    Pump();
    SWP s;
    WinQueryWindowPos(f, &s);
    ASSERT_TRUE(s.fl & SWP_MAXIMIZE);
    // The size request goes to a frame that is still maximised and must end that state as well as
    // set the new size.
    ASSERT_EQ(Control("frame " + Hex(f) + " size 500 400"), "ok\n");
    Pump();
    WinQueryWindowPos(f, &s);
    EXPECT_FALSE(s.fl & SWP_MAXIMIZE) << "sized by the user, no longer maximised";
    EXPECT_EQ(s.cx, 500);
    EXPECT_EQ(s.cy, 400);
    // The close button of the title bar posts WM_CLOSE to the client.
    Log().clear();
    // The middle of a square button as high as the title bar, in the upper right corner inside the
    // border. It is worked out from the position queried after the sizing: a right edge of 600
    // with a border of 4 and a title bar of 20 gives x = 586.
    LONG bx = s.x + s.cx - sb - tb / 2, by = s.y + s.cy - sb - tb / 2;
    Control("click 1 " + std::to_string(bx) + " " + std::to_string(by));
    Pump();
    // The log was cleared just before the click, so a press and release must produce a single
    // WM_CLOSE.
    EXPECT_EQ(Of(c, WM_CLOSE).size(), 1u);
    // The default processing of WM_CLOSE posts a WM_QUIT for the window (Pump passed it on).
    EXPECT_EQ(Of(c, WM_QUIT).size(), 1u);
}

} // namespace
