// The desktop as a whole: clipboard, errors, message boxes answered from outside, screenshots.
#include "fixture.h"

#include <png.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests for the desktop as a whole, which check API results against what the control channel, the
// transcript and the pixels say. Most pixel checks settle the desktop first, then read either a
// screenshot through ReadPng or the framebuffer directly, and compare with palette entries picked
// by Nearest or NearestIndex. Message box tests block in WinMessageBox, so a helper thread finds
// and answers the box, and the main thread joins it with the platform lock given up. Coordinates
// count from the bottom left, as the desktop does, while PNG rows start at the top.
struct Png {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // 0xRRGGBB, top row first
    // Turns a height from the bottom into a row from the top: in a picture 768 high, yUp 5 is row
    // 762. There is no range check, so x must be below w and yUp below h.
    uint32_t at(int x, int yUp) const { return px[(size_t)(h - 1 - yUp) * w + x]; }
};

// Reads the file as packed 8-bit RGB and fills *out only after the whole picture is decoded, so a
// failed read leaves *out as it was.
bool ReadPng(const std::string &path, Png *out) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it: three
    // bytes a pel here.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
    out->w = (int)img.width;
    out->h = (int)img.height;
    out->px.resize((size_t)out->w * out->h);
    for (size_t i = 0; i < out->px.size(); ++i)
        out->px[i] = (uint32_t)buf[3 * i] << 16 | (uint32_t)buf[3 * i + 1] << 8 | buf[3 * i + 2];
    return true;
}

// Finds the palette entry with the least squared distance in red, green and blue. A tie goes to
// the lower index, because only a strictly smaller distance replaces the best one.
uint8_t NearestIndex(uint32_t rgb) {
    const uint32_t *pal = halo::gfx::physicalPalette();
    int n = halo::gfx::depthMask() + 1;
    int best = 0;
    // -1 stands for "nothing compared yet", so entry 0 is accepted whatever its distance.
    long bd = -1;
    for (int i = 0; i < n; ++i) {
        long dr = (long)(pal[i] >> 16 & 0xFF) - (long)(rgb >> 16 & 0xFF);
        long dg = (long)(pal[i] >> 8 & 0xFF) - (long)(rgb >> 8 & 0xFF);
        long db = (long)(pal[i] & 0xFF) - (long)(rgb & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bd < 0 || d < bd) {
            bd = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

// The colour the screen shows for a wanted RGB value. Expected pels go through this, since the
// palette may lack the exact colour.
uint32_t Nearest(uint32_t rgb) {
    return halo::gfx::physicalPalette()[NearestIndex(rgb)];
}

// Copies a picture next to the test program for a person to look at.
void KeepForPerson(const std::string &from, const char *name) {
    char self[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // Keeping the picture is a convenience: neither a failure here nor one of the copy fails the
    // test.
    if (n <= 0) return;
    std::string exe(self, (size_t)n);
    std::string cmd = "cp '" + from + "' '" + exe.substr(0, exe.rfind('/')) + "/" + name + "'";
    if (system(cmd.c_str())) {
    }
}

// Adds a memory device context and presentation space, made on the first call of Bitmap and shared
// by later calls in the same test, and a way to run haloctl against this desktop.
class DesktopTest : public Desktop {
protected:
    HPS memPS = 0;
    HDC memDC = 0;
    void TearDown() override {
        // The presentation space is associated with the device context, so it goes first. Both
        // handles are still 0 when the test made no bitmap.
        if (memPS) GpiDestroyPS(memPS);
        if (memDC) DevCloseDC(memDC);
        Desktop::TearDown();
    }
    // Makes an uninitialised bitmap of one plane and 8 bits a pel. The caller owns it until it is
    // deleted or handed to the clipboard. A failure comes back as 0 with the reason in the
    // thread's last error, which the error test relies on.
    HBITMAP Bitmap(ULONG cx, ULONG cy) {
        if (!memDC) {
            memDC = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
            SIZEL s{0, 0};
            memPS = GpiCreatePS(hab, memDC, &s, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        }
        BITMAPINFOHEADER2 h{};
        h.cbFix = sizeof h;
        h.cx = cx;
        h.cy = cy;
        h.cPlanes = 1;
        h.cBitCount = 8;
        return GpiCreateBitmap(memPS, &h, 0, nullptr, nullptr);
    }
    // Runs haloctl through the shell and returns its standard output, with "[exit N]" added when
    // it fails. A quiet success is therefore the empty string. Standard error is not in the result
    // unless args redirect it.
    std::string Haloctl(const std::string &args) {
        // haloctl lies beside the test program.
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // With the fallback "./x", cutting at the last slash leaves ".", and the command becomes
        // "./haloctl".
        std::string exe = n > 0 ? std::string(self, (size_t)n) : "./x";
        std::string cmd =
            exe.substr(0, exe.rfind('/')) + "/haloctl -s '" + dir + "/control' " + args;
        std::string out;
        // The desktop answers while this queue thread gives the platform lock away.
        ULONG depth = HaloUnlockAll();
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            int rc = pclose(p);
            if (rc) out += "[exit " + std::to_string(WEXITSTATUS(rc)) + "]";
        }
        // The lock is taken back to the same depth before returning, so callers can go on with
        // window calls as before.
        HaloRelock(depth);
        return out;
    }
};

TEST_F(DesktopTest, ClipboardTextRoundTrip) {
    const char *text = "one\r\ntwo\r\n";
    // A heap copy of the text, so that it can be overwritten and freed below while the clipboard
    // still holds its data.
    char *mine = strdup(text);
    EXPECT_FALSE(WinSetClipbrdData(hab, (ULONG_PTR_T)mine, CF_TEXT, CFI_POINTER)) << "not open";
    ASSERT_TRUE(WinOpenClipbrd(hab));
    ASSERT_TRUE(WinEmptyClipbrd(hab));
    ASSERT_TRUE(WinSetClipbrdData(hab, (ULONG_PTR_T)mine, CF_TEXT, CFI_POINTER));
    ASSERT_TRUE(WinCloseClipbrd(hab));
    // The clipboard keeps its own reference: the caller's memory may go.
    memset(mine, 'x', strlen(mine));
    free(mine);
    ASSERT_TRUE(WinOpenClipbrd(hab));
    auto got = (const char *)WinQueryClipbrdData(hab, CF_TEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, text);
    ULONG info = 0;
    EXPECT_TRUE(WinQueryClipbrdFmtInfo(hab, CF_TEXT, &info));
    EXPECT_EQ(info, (ULONG)CFI_POINTER);
    // Only text was put in, so asking for another format gives 0.
    EXPECT_EQ(WinQueryClipbrdData(hab, CF_BITMAP), 0u);
    WinCloseClipbrd(hab);
    // The control channel sees and sets the same clipboard, with line ends converted.
    EXPECT_EQ(Control("clipboard get"), "\"one\\ntwo\\n\"\nok\n");
    // The request carries a backslash and an n, not a line feed. The channel decodes them and
    // stores the line end as CR LF, which the query below sees.
    EXPECT_EQ(Control("clipboard set a\\nb"), "ok\n");
    WinOpenClipbrd(hab);
    EXPECT_STREQ((const char *)WinQueryClipbrdData(hab, CF_TEXT), "a\r\nb");
    WinCloseClipbrd(hab);
}

TEST_F(DesktopTest, ClipboardBitmapOwnershipPasses) {
    HBITMAP a = Bitmap(4, 4), b = Bitmap(4, 4);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Counted once both bitmaps exist, so the replacement must bring the count to live - 1 and the
    // emptying to live - 2.
    int live = halo::gfx::liveBitmapCount();
    ASSERT_TRUE(WinOpenClipbrd(hab));
    WinEmptyClipbrd(hab);
    ASSERT_TRUE(WinSetClipbrdData(hab, a, CF_BITMAP, CFI_HANDLE));
    EXPECT_EQ(WinQueryClipbrdData(hab, CF_BITMAP), (ULONG_PTR_T)a);
    // Replacing the bitmap deletes the old one; emptying deletes the new one.
    ASSERT_TRUE(WinSetClipbrdData(hab, b, CF_BITMAP, CFI_HANDLE));
    EXPECT_EQ(halo::gfx::liveBitmapCount(), live - 1);
    // Deleting a again must fail, which shows that it was a, and not b, that the replacement
    // deleted.
    EXPECT_FALSE(GpiDeleteBitmap(a));
    ASSERT_TRUE(WinEmptyClipbrd(hab));
    EXPECT_EQ(halo::gfx::liveBitmapCount(), live - 2);
    EXPECT_EQ(WinQueryClipbrdData(hab, CF_BITMAP), 0u);
    WinCloseClipbrd(hab);
}

TEST_F(DesktopTest, ClipboardIsOneThreadAtATime) {
    ASSERT_TRUE(WinOpenClipbrd(hab));
    // 1 means the second thread is about to open the clipboard, 2 that it has it. The value must
    // stay 1 until the first thread closes the clipboard.
    std::atomic<int> stage{0};
    std::thread t([&] {
        HAB h2 = WinInitialize(0);
        stage = 1;
        EXPECT_TRUE(WinOpenClipbrd(h2)); // waits for the first thread
        stage = 2;
        WinCloseClipbrd(h2);
    });
    // Give the other thread time to find the clipboard busy.
    ULONG depth = HaloUnlockAll();
    while (stage < 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HaloRelock(depth);
    EXPECT_EQ(stage.load(), 1);
    WinCloseClipbrd(hab);
    // The lock is given up around the join, so that the second thread can get through its
    // remaining calls and end.
    depth = HaloUnlockAll();
    t.join();
    HaloRelock(depth);
    EXPECT_EQ(stage.load(), 2);
}

TEST_F(DesktopTest, ErrorsArePerThreadAndReadOnce) {
    // No window has this handle, so the call fails and leaves an error for this thread.
    EXPECT_FALSE(WinShowWindow(0x7777777, TRUE));
    PERRINFO e = WinGetErrorInfo(hab);
    ASSERT_NE(e, nullptr);
    // The error id carries a severity in its upper half; ERRORIDERROR keeps the lower 16 bits, the
    // code itself.
    EXPECT_EQ(ERRORIDERROR(e->idError), PMERR_INVALID_HWND);
    ULONG msgOff = 0;
    // Two steps lead to the text: offaoffszMsg is the offset of an array of offsets, and its first
    // entry is the offset of the message. Both count from the start of the block.
    memcpy(&msgOff, (char *)e + e->offaoffszMsg, sizeof msgOff);
    EXPECT_GT(strlen((char *)e + msgOff), 0u);
    EXPECT_TRUE(WinFreeErrorInfo(e));
    // WinGetErrorInfo has already taken the error, so nothing is left to read.
    EXPECT_EQ(WinGetLastError(hab), 0u);
    EXPECT_FALSE(WinShowWindow(0x7777777, TRUE));
    // This thread's second error is still unread here. The other thread must see none, and its
    // asking must not use up ours, which the next line reads.
    std::thread([&] { EXPECT_EQ(WinGetLastError(0), 0u) << "another thread has its own"; }).join();
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_INVALID_HWND);
    // Running out of bitmap handles is reported as 0x1012.
    halo::gfx::setBitmapLimit(halo::gfx::liveBitmapCount() + 1);
    // The limit is one above the live count, so this bitmap takes the last place and the next one
    // fails.
    HBITMAP ok = Bitmap(2, 2);
    EXPECT_NE(ok, 0u);
    EXPECT_EQ(Bitmap(2, 2), 0u);
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), 0x1012);
    // Lifted before the huge bitmap below, so that its failure comes from its size and not from
    // the count.
    halo::gfx::setBitmapLimit(0);
    GpiDeleteBitmap(ok);
    // And a bitmap that cannot be backed as 0x203E.
    EXPECT_EQ(Bitmap(30000, 30000), 0u);
    EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), 0x203E);
}

TEST_F(DesktopTest, BoxAnsweredThroughHaloctl) {
    // Written by the helper and read by the main thread only after the join, so they need no lock
    // of their own.
    std::string listed, answered, shotReply;
    std::thread helper([&] {
        // The box opens only once the main thread reaches WinMessageBox, so the helper polls: up
        // to 500 tries, 10 ms apart.
        for (int i = 0; i < 500 && listed.empty(); ++i) {
            std::string l = Haloctl("box list");
            if (l.find("hwnd=") != std::string::npos)
                listed = l;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Waits until the desktop is idle, so that the screenshot shows the box fully painted.
        Haloctl("wait-idle 5000");
        shotReply = Haloctl("screenshot " + dir + "/box.png");
        answered = Haloctl("box answer yes");
        // Never leave the box open, so that a failure cannot hang the test.
        if (!listed.size() && HaloAnswerMessageBox(MBID_CANCEL)) answered += "[fallback]";
    });
    // Blocks until the helper's answer arrives. Yes is the answer sent while No is the default, so
    // a result of MBID_YES cannot come from the default button.
    ULONG r = WinMessageBox(HWND_DESKTOP, 0, "Really?\nSecond line", "Question", 5,
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_MOVEABLE);
    ULONG depth = HaloUnlockAll();
    helper.join();
    HaloRelock(depth);
    EXPECT_EQ(r, (ULONG)MBID_YES);
    EXPECT_NE(listed.find("id=5"), std::string::npos) << listed;
    EXPECT_NE(listed.find("default=No"), std::string::npos) << listed;
    EXPECT_NE(listed.find("buttons=Yes,No"), std::string::npos) << listed;
    // Empty means that haloctl succeeded and the fallback answer was not used.
    EXPECT_EQ(answered, "");
    std::string t = Transcript();
    // The style is the sum of the flags passed: 0x4 + 0x10 + 0x100 + 0x4000 = 0x4114. The line
    // break in the text is written as a backslash and an n, which keeps the record on one line.
    EXPECT_NE(t.find("box id=5 style=0x4114 title=\"Question\" text=\"Really?\\nSecond line\" "
                     "answer=6 by=control"),
              std::string::npos)
        << t;
    // The box is drawn on the desktop, centred, with its title bar on top.
    EXPECT_EQ(shotReply, "");
    Png p;
    ASSERT_TRUE(ReadPng(dir + "/box.png", &p));
    const int W = halo::gfx::displayProfile().width, H = halo::gfx::displayProfile().height;
    EXPECT_EQ(p.at(W / 2, H / 2 - 5), Nearest(0xC0C0C0)) << "box face";
    EXPECT_EQ(p.at(5, 5), Nearest(0x008080)) << "desktop";
    KeepForPerson(dir + "/box.png", "platform-win-box.png");
    std::string again = Haloctl("box answer yes");
    EXPECT_NE(again.find("[exit 1]"), std::string::npos) << "no box is open any more: " << again;
}

TEST_F(DesktopTest, BoxAnswersByKeyboardPointerAndAutoAnswer) {
    // Each way of answering with the button it must give. Enter and the automatic answer take the
    // default button, the second one in both cases: Cancel and No. Escape gives Cancel, and the
    // click goes to the first button, Retry.
    struct Case {
        const char *how;
        ULONG style, want;
    } cases[] = {
        {"enter", MB_OKCANCEL | MB_DEFBUTTON2, MBID_CANCEL},
        {"escape", MB_YESNOCANCEL, MBID_CANCEL},
        {"click", MB_RETRYCANCEL, MBID_RETRY},
        {"auto", MB_YESNO | MB_DEFBUTTON2, MBID_NO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        std::string how = c.how;
        // Set before the box opens. This case starts no helper, so WinMessageBox must return by
        // itself.
        if (how == "auto") setenv("HALO_BOX_AUTOANSWER", "1", 1);
        std::thread helper;
        if (how != "auto")
            helper = std::thread([&, how] {
                std::string l;
                for (int i = 0; i < 500; ++i) {
                    l = Control("box list");
                    if (l.find("hwnd=") != std::string::npos) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (how == "enter") Control("key 28");
                if (how == "escape") Control("key 1");
                if (how == "click") {
                    // The first button: find the box's rectangle in the window list.
                    std::string w = Control("list");
                    size_t p = w.find("class=#32767");
                    // Searched from the box's class name onwards, so that the rectangle of a
                    // window listed earlier is not taken.
                    size_t r = w.find("rect=", p);
                    long x, y, cx, cy;
                    sscanf(w.c_str() + r, "rect=%ld,%ld,%ld,%ld", &x, &y, &cx, &cy);
                    // Two buttons of 72 with a gap of 10, centred, 10 above the bottom.
                    long bx = x + (cx - 154) / 2 + 36, by = y + 10 + 12;
                    // For a box at (100, 200) that is 300 wide, bx is 100 + 73 + 36 = 209, the
                    // middle of the first button, and by is 222.
                    Control("click 1 " + std::to_string(bx) + " " + std::to_string(by));
                }
            });
        ULONG r = WinMessageBox(HWND_DESKTOP, 0, "text", c.how, 1, c.style);
        if (helper.joinable()) {
            ULONG depth = HaloUnlockAll();
            helper.join();
            HaloRelock(depth);
        }
        EXPECT_EQ(r, c.want);
        // Cleared after each round, or a later box would answer itself.
        unsetenv("HALO_BOX_AUTOANSWER");
    }
    std::string t = Transcript();
    EXPECT_NE(t.find("by=keyboard"), std::string::npos);
    EXPECT_NE(t.find("by=pointer"), std::string::npos);
    EXPECT_NE(t.find("title=\"auto\" text=\"text\" answer=7 by=auto"), std::string::npos);
}

// A line longer than the screen is broken at blanks: the box grows downwards, not off the
// screen, and no word is lost.
TEST_F(DesktopTest, BoxBreaksLinesTooLongForTheScreen) {
    std::string text = "Short first line\n";
    // Ten words of six characters and fifty of seven, blanks included, make 410 characters on one
    // line before "last".
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    text += "last";
    std::string listed;
    std::thread helper([&] {
        for (int i = 0; i < 500; ++i) {
            listed = Control("list");
            if (listed.find("class=#32767") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Sent even when the box never showed up in the list.
        Control("box answer ok");
    });
    ULONG r = WinMessageBox(HWND_DESKTOP, 0, text.c_str(), "Long", 1, MB_OK);
    ULONG depth = HaloUnlockAll();
    helper.join();
    HaloRelock(depth);
    EXPECT_EQ(r, (ULONG)MBID_OK);
    size_t p = listed.find("class=#32767");
    ASSERT_NE(p, std::string::npos) << listed;
    long x, y, cx, cy;
    ASSERT_EQ(sscanf(listed.c_str() + listed.find("rect=", p), "rect=%ld,%ld,%ld,%ld", &x, &y,
                     &cx, &cy),
              4);
    const int W = halo::gfx::displayProfile().width;
    EXPECT_GE(x, 0);
    EXPECT_LE(x + cx, W);
    // Title, two gaps above and below the text, buttons: more than three lines of text left.
    const long tb = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    // With a title bar of 20, everything but the text takes 20 + 6 + 40 + 24 = 90 pels, so the box
    // must be more than 90 + 48 = 138 high.
    EXPECT_GT(cy - (tb + 6 + 4 * 10 + 24), 3 * 16) << listed;
}

// A client painted in one solid colour index (window word 0).
MRESULT EXPENTRY SolidProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(h, 0, &r);
        RECTL all;
        // The whole client is filled, not just the update rectangle in r.
        WinQueryWindowRect(h, &all);
        WinFillRect(hps, &all, (LONG)WinQueryWindowULong(h, 0));
        WinEndPaint(hps);
        return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

TEST_F(DesktopTest, TwoFrameScreenshotMatchesItsProbes) {
    // The 4 is the number of extra window bytes, room for the one ULONG in which SolidProc looks
    // for its colour.
    ASSERT_TRUE(WinRegisterClass(hab, "Solid", SolidProc, CS_SIZEREDRAW, 4));
    const int W = halo::gfx::displayProfile().width, H = halo::gfx::displayProfile().height;
    const LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER),
               tb = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const uint8_t red = NearestIndex(0xFF0000), green = NearestIndex(0x00FF00);
    HWND ca = 0, cb = 0;
    HWND a = Frame(kClientFrame, 100, 300, 400, 300, &ca, "Solid", "First frame");
    WinSetWindowULong(ca, 0, red);
    HWND b = Frame(kClientFrame, 300, 150, 400, 300, &cb, "Solid", "Second frame");
    // The colour is stored before Settle, so that it is there when the client is painted.
    WinSetWindowULong(cb, 0, green);
    WinSetActiveWindow(HWND_DESKTOP, b);
    Settle();
    std::string shot = dir + "/desktop.png";
    ASSERT_EQ(Control("wait-idle 5000"), "ok\n");
    ASSERT_EQ(Control("screenshot " + shot), "ok\n");
    Png p;
    ASSERT_TRUE(ReadPng(shot, &p));
    ASSERT_EQ(p.w, W);
    ASSERT_EQ(p.h, H);
    const uint32_t *pal = halo::gfx::physicalPalette();
    // The first frame spans (100, 300) to (500, 600) and the second (300, 150) to (700, 450). The
    // point (350, 400) lies in both and must show the second. The title probes sit at half the
    // bar's height below the top border: with a border of 4 and a bar of 20, the active one is at
    // 450 - 4 - 10 = 436.
    struct Probe {
        const char *what;
        int x, y;
        uint32_t want;
    } probes[] = {
        {"desktop", 5, 5, Nearest(0x008080)},
        {"desktop top right", W - 5, H - 5, Nearest(0x008080)},
        {"first client", 150, 400, pal[red]},
        {"second client", 600, 200, pal[green]},
        {"second covers first", 350, 400, pal[green]},
        {"active title", 560, 150 + 300 - sb - tb / 2, Nearest(0x000080)},
        {"inactive title", 400, 300 + 300 - sb - tb / 2, Nearest(0x808080)},
        {"sizing border", 100 + 1, 450, Nearest(0xC0C0C0)},
    };
    for (const Probe &pr : probes) EXPECT_EQ(p.at(pr.x, pr.y), pr.want) << pr.what;
    KeepForPerson(shot, "platform-win-two-frames.png");
    (void)a;
}

} // namespace

namespace {

TEST_F(DesktopTest, HaloctlReportsErrorsByExitStatus) {
    EXPECT_EQ(Haloctl("ping"), "");
    EXPECT_EQ(Haloctl("active"), "0x0\n");
    EXPECT_NE(Haloctl("frame 0x1 fly").find("[exit 1]"), std::string::npos);
    // The reply time-out is a whole number of seconds, within reason.
    EXPECT_EQ(Haloctl("-t 5 ping"), "");
    // Zero, a word, a negative number and two that are too large. The usage text is looked for
    // with standard error joined in, since Haloctl returns only standard output.
    for (const char *bad : {"-t 0", "-t abc", "-t -1", "-t 3000000", "-t 99999999999"})
        EXPECT_NE(Haloctl(std::string(bad) + " ping 2>&1").find("usage:"), std::string::npos)
            << bad;
    // Haloctl builds the socket path from dir, so pointing dir at a missing directory gives it no
    // desktop. The old value is put back for whatever uses dir afterwards.
    std::string saved = dir;
    dir += "/nowhere";
    EXPECT_NE(Haloctl("ping").find("[exit 2]"), std::string::npos) << "no desktop there";
    dir = saved;
}

} // namespace

namespace {

TEST_F(DesktopTest, MovingAFrameCarriesItsPixels) {
    ASSERT_TRUE(WinRegisterClass(hab, "Solid", SolidProc, CS_SIZEREDRAW, 4));
    const uint8_t blue = NearestIndex(0x0000FF);
    HWND ca = 0, cb = 0;
    HWND a = Frame(kClientFrame, 100, 100, 300, 200, &ca, "Solid", "Moving");
    WinSetWindowULong(ca, 0, blue);
    // A second frame covers the right part of the first.
    HWND b = Frame(kClientFrame, 350, 100, 200, 200, &cb, "Solid", "Cover");
    WinSetWindowULong(cb, 0, NearestIndex(0xFFFF00));
    Settle();
    // The frame moves 80 to the left and goes to the bottom. Without SWP_SIZE the two zeros are
    // not used as a size.
    ASSERT_TRUE(WinSetWindowPos(a, HWND_BOTTOM, 20, 100, 0, 0, SWP_MOVE | SWP_ZORDER));
    // What was shown moved along; only what came out from under the cover is to be painted.
    const LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    // The cover began at 350, which is 270 after the move, and the client now starts at 20 + sb.
    // With a border of 4 the part to paint starts at 270 - 24 = 246 in the client. Only this left
    // edge is compared.
    halo::gfx::Region want(halo::gfx::Rect{350 - 80 - (20 + sb), 0, 300 - 2 * sb, 200 - 2 * sb});
    halo::gfx::Region got = UpdateRegion(ca);
    EXPECT_FALSE(got.Empty());
    EXPECT_EQ(got.Bounds().x0, want.Bounds().x0);
    // Row 0 is the bottom row, so a desktop point (x, y) is at y * stride + x without turning it
    // over.
    const uint8_t *fb = halo::gfx::framebufferBase();
    int32_t stride = halo::gfx::framebufferStride();
    EXPECT_EQ(fb[(size_t)150 * stride + 60], blue) << "copied, not yet repainted";
    Settle();
    // Column 300 was at 380 before the move, under the cover, so there were no pels to copy and it
    // needs the paint that Settle brings.
    EXPECT_EQ(fb[(size_t)150 * stride + 300], blue) << "the uncovered part painted";
    (void)b;
}

} // namespace

namespace {

TEST_F(DesktopTest, DrawingIsClippedToTheVisibleRegion) {
    ASSERT_TRUE(WinRegisterClass(hab, "Solid", SolidProc, CS_SIZEREDRAW, 4));
    const uint8_t yellow = NearestIndex(0xFFFF00), blue = NearestIndex(0x0000FF);
    HWND ca = 0, cb = 0;
    Frame(kClientFrame, 100, 100, 300, 200, &ca, "Solid", "Under");
    WinSetWindowULong(ca, 0, NearestIndex(0xFF0000));
    Frame(kClientFrame, 250, 150, 300, 200, &cb, "Solid", "Over");
    WinSetWindowULong(cb, 0, yellow);
    Settle();
    HDC dc = WinOpenWindowDC(ca);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(WinOpenWindowDC(ca), dc) << "one device context per window";
    EXPECT_EQ(WinWindowFromDC(dc), ca);
    HPS ps = WinGetPS(ca);
    RECTL all;
    WinQueryWindowRect(ca, &all);
    // Fills the whole client from outside any paint message, including the part under the second
    // frame. Only clipping can keep that part yellow.
    ASSERT_TRUE(WinFillRect(ps, &all, blue));
    WinReleasePS(ps);
    const uint8_t *fb = halo::gfx::framebufferBase();
    int32_t stride = halo::gfx::framebufferStride();
    // The frames span (100, 100) to (400, 300) and (250, 150) to (550, 350). So (150, 150) is in
    // the first alone, (300, 250) is in both, and (102, 120) is on the first frame's left border.
    EXPECT_EQ(fb[(size_t)150 * stride + 150], blue) << "the visible part";
    EXPECT_EQ(fb[(size_t)250 * stride + 300], yellow) << "the covering frame stays";
    EXPECT_NE(fb[(size_t)120 * stride + 102], blue) << "the frame's border stays";
}

} // namespace

namespace {

TEST_F(DesktopTest, ALongTitleStaysBetweenTheFrameControls) {
    ASSERT_TRUE(WinRegisterClass(hab, "Solid", SolidProc, CS_SIZEREDRAW, 4));
    const LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER),
               tb = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG x = 100, y = 100, cx = 150, cy = 120;
    HWND c = 0;
    HWND f = Frame(kClientFrame, x, y, cx, cy, &c, "Solid", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    WinSetActiveWindow(HWND_DESKTOP, f);
    Settle();
    // The title bar's rows from the bottom, then the border above it, across the whole frame.
    auto titleBar = [&] {
        const uint8_t *fb = halo::gfx::framebufferBase();
        const int32_t stride = halo::gfx::framebufferStride();
        std::vector<std::vector<uint8_t>> rows;
        // Takes tb rows of title bar, then sb rows of border. The rows are copied, so the first
        // set survives the repaint that follows the change of title.
        for (LONG row = y + cy - sb - tb; row < y + cy; ++row)
            rows.emplace_back(fb + size_t(row) * stride + x, fb + size_t(row) * stride + x + cx);
        return rows;
    };
    const auto titled = titleBar();
    ASSERT_TRUE(WinSetWindowText(f, ""));
    Settle();
    const auto bare = titleBar();
    // The system menu on the left, minimise, maximise and close on the right, and the border
    // look the same with and without the text; between them the text is drawn.
    const LONG textFrom = sb + tb, textTo = cx - sb - 3 * tb;
    bool textSeen = false;
    for (size_t r = 0; r < titled.size(); ++r)
        for (LONG col = 0; col < cx; ++col) {
            // With a border of 4 and a bar of 20 the text may use columns 24 to 85 of the 150.
            // Rows from tb upwards are border, where nothing may change.
            bool inText = col >= textFrom && col < textTo && r < size_t(tb);
            if (inText)
                textSeen |= titled[r][col] != bare[r][col];
            else
                EXPECT_EQ(titled[r][col], bare[r][col]) << "column " << col << " row " << r;
        }
    // Without this the test would also pass if no title were drawn at all.
    EXPECT_TRUE(textSeen);
}

} // namespace

namespace halo::win {
// Declared outside the unnamed namespace, so that the call below reaches the platform's own
// function.
void startControl();
}

namespace {

TEST_F(DesktopTest, AControlSocketInUseIsNotTakenOver) {
    testing::internal::CaptureStderr();
    halo::win::startControl(); // as a second desktop on the same path would
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("in use by another desktop"), std::string::npos) << said;
    // The first desktop must still answer on its socket after the second start was turned down.
    EXPECT_EQ(Haloctl("ping"), "");
    struct stat st;
    ASSERT_EQ(stat((dir + "/control").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
