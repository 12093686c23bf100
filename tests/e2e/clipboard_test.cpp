// The clipboard bridge and frame titles against real X clients: xclip both ways against the
// desktop's clipboard, and xprop renaming a window's frame.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "e2e/tiv_server.h"

namespace {

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    // Asks the control channel until the reply holds `want` (bounded); the last reply.
    std::string WaitFor(const std::string &request, const std::string &want) {
        std::string reply;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            reply = server.Control(request);
            if (reply.find(want) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return reply;
    }

    e2e::TivServer server;
};

TEST_F(Clipboard, TextGivenToXclipReachesTheDesktopClipboard) {
    const std::string file = server.Path("in.txt");
    std::ofstream(file) << "from xclip\nsecond line";
    // xclip owns PRIMARY in the background until the bridge takes the selection back. The
    // bridge asks for STRING, which xclip types as its -target (UTF8_STRING by default).
    e2e::ClientResult r = server.Run(
        {"xclip", "-display", server.DisplayName(), "-target", "STRING", "-i", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // The bridge fetches the selection when a client next asks who owns it, as toolkits do
    // before they paste; it then takes PRIMARY back for the desktop.
    // xclip's background process may take PRIMARY only after its parent has ended: ask until
    // xclip is the owner (each question also lets the bridge fetch) or the clipboard has it.
    Display *display = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    bool seenXclip = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !seenXclip && std::chrono::steady_clock::now() < until;) {
        seenXclip = XGetSelectionOwner(display, XA_PRIMARY) != XRootWindow(display, 0) ||
                    server.Control("clipboard get").find("from xclip") != std::string::npos;
        if (!seenXclip) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seenXclip);
    std::string reply = WaitFor("clipboard get", "from xclip");
    EXPECT_NE(reply.find("\"from xclip\\nsecond line\""), std::string::npos)
        << reply << "\n" << server.Explain();
    Window owner = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end &&
           (owner = XGetSelectionOwner(display, XA_PRIMARY)) != XRootWindow(display, 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner, XRootWindow(display, 0));
    XCloseDisplay(display);
}

TEST_F(Clipboard, TextSetOnTheDesktopIsPrintedByXclip) {
    ASSERT_EQ(server.Control("clipboard set desktop text"), "ok\n");
    e2e::ClientResult r = server.Run({"xclip", "-display", server.DisplayName(), "-o"});
    EXPECT_EQ(r.status, 0) << r.err << server.Explain();
    EXPECT_EQ(r.out, "desktop text");
}

TEST_F(Clipboard, XpropRenamingAWindowRetitlesItsFrame) {
    pid_t greet = server.StartClient({TIV_BINARY_DIR "/bin/greet"});
    std::string list = WaitFor("list", "title=\"X: Hello, world\"");
    ASSERT_NE(list.find("title=\"X: Hello, world\""), std::string::npos)
        << list << server.Explain();
    e2e::ClientResult r = server.Run({"xprop", "-display", server.DisplayName(), "-name",
                                      "Hello, world", "-set", "WM_NAME", "Renamed by xprop"});
    ASSERT_EQ(r.status, 0) << r.err;
    list = WaitFor("list", "title=\"X: Renamed by xprop\"");
    EXPECT_NE(list.find("title=\"X: Renamed by xprop\""), std::string::npos) << list;
    server.Finish(greet);
}

} // namespace
