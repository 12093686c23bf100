// The live view with a real RFB client: the framebuffer it reads equals the screenshot, and
// its pointer and keys arrive as the desktop's input messages.
#include "win/fixture.h"

#include <rfb/rfbclient.h>
#include <X11/keysym.h>
#include <png.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

void NoLog(const char *, ...) {}

std::string gPassword;
int gCursorW = 0, gCursorH = 0, gCursors = 0;
unsigned char *gLastMask = nullptr;
void GotCursor(rfbClient *c, int, int, int w, int h, int) {
    // The client library replaces its cursor mask without freeing the old one.
    if (gLastMask && gLastMask != c->rcMask) free(gLastMask);
    gLastMask = c->rcMask;
    gCursorW = w;
    gCursorH = h;
    ++gCursors;
}
char *GivePassword(rfbClient *) {
    return strdup(gPassword.c_str());
}

class LiveView : public Desktop {
protected:
    rfbClient *cl = nullptr;
    ULONG port = 0;

    void SetUp() override {
        Desktop::SetUp();
        unsetenv("HALO_VIEW_PASSWORD_FILE");
        rfbClientLog = rfbClientErr = NoLog;
    }
    static void Drop(rfbClient *c) {
        // The client library leaves the framebuffer and the cursor shape to us.
        free(c->frameBuffer);
        c->frameBuffer = nullptr;
        free(c->rcSource);
        c->rcSource = nullptr;
        free(c->rcMask);
        c->rcMask = nullptr;
        gLastMask = nullptr;
        rfbClientCleanup(c);
    }
    void TearDown() override {
        if (cl) Drop(cl);
        HaloViewStop();
        Desktop::TearDown();
    }
    bool Start() {
        if (!HaloViewStart("vnc:127.0.0.1:0")) return false;
        port = HaloViewPort();
        return port != 0;
    }
    // The client of an active frame at (100, 100), holding the focus.
    HWND FocusedClient() {
        HWND client = 0;
        HWND f = Frame(FCF_TITLEBAR | FCF_SIZEBORDER, 100, 100, 400, 300, &client);
        WinSetActiveWindow(HWND_DESKTOP, f);
        WinSetFocus(HWND_DESKTOP, client);
        Settle();
        return client;
    }
    // Connects; false when the server refuses.
    bool Connect(const std::string &password = "") {
        gPassword = password;
        rfbClient *c = rfbGetClient(8, 3, 4);
        free(c->serverHost);
        c->serverHost = strdup("127.0.0.1");
        c->serverPort = (int)port;
        c->appData.useRemoteCursor = TRUE;
        // Lossless encodings, so that pels compare exactly.
        c->appData.encodingsString = "copyrect zrle hextile zlib raw";
        c->appData.enableJPEG = FALSE;
        c->GetPassword = GivePassword;
        c->GotCursorShape = GotCursor;
        ULONG depth = HaloUnlockAll();
        bool ok = rfbInitClient(c, nullptr, nullptr); // frees the client on failure
        HaloRelock(depth);
        cl = ok ? c : nullptr;
        return ok;
    }
    // Serves the client and our queue until done() holds or the time is up. The time is
    // generous: on a busy machine a full frame through the sanitizers takes seconds.
    bool Until(const std::function<bool()> &done, int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            if (done()) return true;
            ULONG depth = HaloUnlockAll();
            bool alive = true;
            if (cl) {
                // Messages already read into the client's buffer count as waiting too.
                int n = cl->buffered > 0 ? 1 : WaitForMessage(cl, 10000);
                if (n > 0) alive = HandleRFBServerMessage(cl);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            HaloRelock(depth);
            if (!alive) return false;
        }
        Pump();
        return done();
    }
    // The client's framebuffer against a screenshot taken now; the count of differing pels.
    long Differences(std::string *why) {
        std::string path = dir + "/shot.png";
        if (Control("screenshot " + path) != "ok\n") {
            *why = "no screenshot";
            return -1;
        }
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str())) {
            *why = "unreadable screenshot";
            return -1;
        }
        img.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
        if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
            *why = "unreadable screenshot";
            return -1;
        }
        if ((int)img.width != cl->width || (int)img.height != cl->height) {
            *why = "sizes differ";
            return -1;
        }
        const uint32_t *fb = (const uint32_t *)cl->frameBuffer;
        const rfbPixelFormat &f = cl->format;
        long diff = 0;
        for (size_t i = 0; i < (size_t)img.width * img.height; ++i) {
            uint32_t p = fb[i];
            uint32_t r = ((p >> f.redShift) & f.redMax) * 255 / f.redMax;
            uint32_t g = ((p >> f.greenShift) & f.greenMax) * 255 / f.greenMax;
            uint32_t b = ((p >> f.blueShift) & f.blueMax) * 255 / f.blueMax;
            if (r != px[3 * i] || g != px[3 * i + 1] || b != px[3 * i + 2]) {
                if (!diff) {
                    char b[128];
                    snprintf(b, sizeof b, "first difference at %zu,%zu: %06X against %02X%02X%02X",
                             i % img.width, i / img.width, (unsigned)p, px[3 * i], px[3 * i + 1],
                             px[3 * i + 2]);
                    *why = b;
                }
                ++diff;
            }
        }
        if (diff) *why += " (" + std::to_string(diff) + " pels)";
        return diff;
    }
};

TEST_F(LiveView, FramebufferEqualsTheScreenshotAndFollowsChanges) {
    ASSERT_TRUE(Start());
    HWND client = 0;
    HWND f = Frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER, 100, 200, 300, 200, &client);
    HaloInputPointerMove(200, 250); // over the client, which shows the arrow
    Settle();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(cl->width, 1024);
    EXPECT_EQ(cl->height, 768);
    std::string why;
    EXPECT_TRUE(Until([&] { return Differences(&why) == 0; })) << why;
    // The desktop's pointer comes as the cursor shape, not in the framebuffer.
    POINTERINFO pi{};
    WinQueryPointerInfo(WinQueryPointer(HWND_DESKTOP), &pi);
    EXPECT_TRUE(Until([&] { return gCursorW > 0; }));
    EXPECT_EQ(gCursorW, WinQuerySysValue(HWND_DESKTOP, SV_CXPOINTER));
    EXPECT_EQ(gCursorH, WinQuerySysValue(HWND_DESKTOP, SV_CYPOINTER));
    // Every change of the pointer sends the new shape.
    for (LONG sp : {SPTR_TEXT, SPTR_WAIT, SPTR_ARROW}) {
        int before = gCursors;
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, sp, FALSE));
        EXPECT_TRUE(Until([&] { return gCursors > before; })) << sp;
    }
    // A change reaches the viewer as an update of the changed area.
    HPS hps = WinGetPS(client);
    RECTL r{10, 10, 60, 40};
    WinFillRect(hps, &r, 2);
    WinReleasePS(hps);
    WinSetWindowPos(f, HWND_TOP, 400, 100, 0, 0, SWP_MOVE);
    Settle();
    EXPECT_TRUE(Until([&] { return Differences(&why) == 0; })) << why;
}

TEST_F(LiveView, PointerAndKeysArriveAsInputMessages) {
    ASSERT_TRUE(Start());
    HWND client = FocusedClient();
    ASSERT_TRUE(Connect());
    Log().clear();
    // The viewer's (150, 500) from the top is the desktop's (150, 767 - 500).
    SendPointerEvent(cl, 150, 500, 0);
    ASSERT_TRUE(Until([&] { return !Of(client, WM_MOUSEMOVE).empty(); }));
    POINTL pt{150, 767 - 500};
    WinMapWindowPoints(HWND_DESKTOP, client, &pt, 1);
    Msg mv = Of(client, WM_MOUSEMOVE).back();
    EXPECT_EQ((SHORT)(mv.mp1 & 0xFFFF), pt.x);
    EXPECT_EQ((SHORT)(mv.mp1 >> 16), pt.y);
    struct Btn {
        int mask;
        ULONG down, up;
    } buttons[] = {{1, WM_BUTTON1DOWN, WM_BUTTON1UP},
                   {4, WM_BUTTON2DOWN, WM_BUTTON2UP},
                   {2, WM_BUTTON3DOWN, WM_BUTTON3UP}};
    for (const Btn &b : buttons) {
        SendPointerEvent(cl, 150, 500, b.mask);
        SendPointerEvent(cl, 150, 500, 0);
        EXPECT_TRUE(Until([&] { return !Of(client, b.up).empty(); })) << b.mask;
        EXPECT_EQ(Of(client, b.down).size(), 1u) << b.mask;
    }
    // Keys: X key symbols become the scan codes of the keyboard tables.
    struct Key {
        uint32_t sym;
        ULONG scan;
        USHORT ch;
        USHORT vk;
    } keys[] = {
        {XK_a, 0x1E, 'a', 0},
        {XK_1, 0x02, '1', 0},
        {XK_Escape, 0x01, 0x1B, VK_ESC},
        {XK_F1, 0x3B, 0, VK_F1},
        {XK_F12, 0x58, 0, VK_F12},
        {XK_KP_7, 0x47, 0, 0},
        {XK_KP_Add, 0x4E, 0, 0},
        {XK_KP_Enter, 90, 13, VK_ENTER},
        {XK_Control_R, 91, 0, VK_CTRL},
        {XK_KP_Divide, 92, '/', 0},
        {XK_Home, 96, 0, VK_HOME},
        {XK_Up, 97, 0, VK_UP},
        {XK_Next, 103, 0, VK_PAGEDOWN},
        {XK_Delete, 105, 0x7F, VK_DELETE},
    };
    for (const Key &k : keys) {
        Log().clear();
        SendKeyEvent(cl, k.sym, TRUE);
        SendKeyEvent(cl, k.sym, FALSE);
        ASSERT_TRUE(Until([&] { return Of(client, WM_CHAR).size() >= 2; })) << std::hex << k.sym;
        auto chars = Of(client, WM_CHAR);
        Msg down = chars[0], up = chars[1];
        EXPECT_EQ(down.mp1 >> 24, k.scan) << std::hex << k.sym;
        EXPECT_TRUE(down.mp1 & KC_SCANCODE) << std::hex << k.sym;
        EXPECT_FALSE(down.mp1 & KC_KEYUP) << std::hex << k.sym;
        EXPECT_TRUE(up.mp1 & KC_KEYUP) << std::hex << k.sym;
        if (k.ch) {
            EXPECT_EQ((USHORT)down.mp2, k.ch) << std::hex << k.sym;
        }
        if (k.vk) {
            EXPECT_EQ((USHORT)(down.mp2 >> 16), k.vk) << std::hex << k.sym;
        }
    }
    // A shifted character: with the viewer's own Shift, and without it.
    for (bool viewerShift : {true, false}) {
        Log().clear();
        if (viewerShift) SendKeyEvent(cl, XK_Shift_L, TRUE);
        SendKeyEvent(cl, XK_A, TRUE);
        SendKeyEvent(cl, XK_A, FALSE);
        if (viewerShift) SendKeyEvent(cl, XK_Shift_L, FALSE);
        ASSERT_TRUE(Until([&] {
            for (const Msg &m : Of(client, WM_CHAR))
                if ((m.mp1 >> 24) == 0x1E && !(m.mp1 & KC_KEYUP)) return true;
            return false;
        }));
        for (const Msg &m : Of(client, WM_CHAR))
            if ((m.mp1 >> 24) == 0x1E && !(m.mp1 & KC_KEYUP)) {
                EXPECT_EQ((USHORT)m.mp2, 'A') << viewerShift;
                EXPECT_TRUE(m.mp1 & KC_SHIFT) << viewerShift;
            }
    }
}

TEST_F(LiveView, AViewerThatGoesAwayLeavesNoButtonOrKeyDown) {
    ASSERT_TRUE(Start());
    HWND client = FocusedClient();
    ASSERT_TRUE(Connect());
    Log().clear();
    SendPointerEvent(cl, 150, 500, 1);
    SendKeyEvent(cl, XK_Control_L, TRUE);
    ASSERT_TRUE(
        Until([&] { return !Of(client, WM_BUTTON1DOWN).empty() && !Of(client, WM_CHAR).empty(); }));
    // The connection drops mid-drag: the desktop hears the button and the key go up.
    Drop(cl);
    cl = nullptr;
    EXPECT_TRUE(Until([&] { return !Of(client, WM_BUTTON1UP).empty(); }));
    EXPECT_TRUE(Until([&] {
        for (const Msg &m : Of(client, WM_CHAR))
            if ((m.mp1 >> 24) == 0x1D && (m.mp1 & KC_KEYUP)) return true;
        return false;
    }));
    // The next viewer starts with nothing held: its press is a press (here a double click).
    ASSERT_TRUE(Connect());
    Log().clear();
    SendPointerEvent(cl, 150, 500, 1);
    EXPECT_TRUE(Until([&] {
        return !Of(client, WM_BUTTON1DOWN).empty() || !Of(client, WM_BUTTON1DBLCLK).empty();
    }));
    SendPointerEvent(cl, 150, 500, 0);
    EXPECT_TRUE(Until([&] { return !Of(client, WM_BUTTON1UP).empty(); }));
}

TEST_F(LiveView, PasswordFile) {
    std::string pf = dir + "/passwd";
    FILE *fp = fopen(pf.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fputs("s3cret\n", fp);
    fclose(fp);
    setenv("HALO_VIEW_PASSWORD_FILE", pf.c_str(), 1);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(Connect("wrong"));
    EXPECT_TRUE(Connect("s3cret"));
    // The password never reaches the transcript.
    EXPECT_EQ(Transcript().find("s3cret"), std::string::npos);
    if (cl) Drop(cl);
    cl = nullptr;
    HaloViewStop();
    // An empty or missing password file starts no view.
    setenv("HALO_VIEW_PASSWORD_FILE", (dir + "/none").c_str(), 1);
    EXPECT_FALSE(HaloViewStart("vnc:127.0.0.1:0"));
    unsetenv("HALO_VIEW_PASSWORD_FILE");
}

TEST_F(LiveView, SpecIsChecked) {
    for (const char *bad : {"vnc", "rfb:127.0.0.1:5900", "vnc:127.0.0.1:x", "vnc:127.0.0.1:70000",
                            "vnc:nohost.example:5900"})
        EXPECT_FALSE(HaloViewStart(bad)) << bad;
    EXPECT_EQ(HaloViewPort(), 0u);
    // Beyond loopback only with a password.
    EXPECT_FALSE(HaloViewStart("vnc:0.0.0.0:0"));
    // A bare port binds to loopback.
    ASSERT_TRUE(HaloViewStart("vnc:0"));
    EXPECT_NE(Transcript().find("view vnc 127.0.0.1:" + std::to_string(HaloViewPort())),
              std::string::npos);
    EXPECT_FALSE(HaloViewStart("vnc:0")); // one view at a time
}

} // namespace
