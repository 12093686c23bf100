// The server's control window on the desktop, driven through the control channel: its Close
// and Reset confirmations, the cut-and-paste switch and the generations that a reset starts.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <regex>

#include "e2e/tiv_server.h"

namespace {

// The handle of the first desktop window of the list whose line matches the pattern.
std::string Handle(const std::string &list, const std::string &pattern) {
    std::smatch m;
    std::regex line("hwnd=(0x[0-9A-F]+) parent=0x1 [^\n]*" + pattern);
    if (std::regex_search(list, m, line)) return m[1];
    return "";
}

int Count(const std::string &text, const std::string &word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

class ControlWindow : public ::testing::Test {
protected:
    void Start(bool boxesByHand) {
        if (boxesByHand) server.AnswerBoxesByHand();
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
        frame = Handle(server.Control("list"), "title=\"TIV Server 2.0.1\"");
        ASSERT_FALSE(frame.empty()) << server.Control("list");
    }
    std::string Pick(int item) {
        return server.Control("menu " + frame + " pick " + std::to_string(item));
    }
    // Waits until the desktop shows this many visible X client windows.
    bool ClientWindows(int n) {
        return e2e::WaitFor([&] {
            std::string list = server.Control("list");
            return Count(list, "class=hvClientWindow") == n &&
                   Count(list, "class=hvClientWindow id=0x8008 title=\"\" rect=") == n;
        });
    }
    // The open message box's line, once one is open.
    std::string OpenBox() {
        std::string box;
        e2e::WaitFor([&] {
            box = server.Control("box list");
            return box.find("hwnd=") != std::string::npos;
        });
        return box;
    }
    e2e::ClientResult Xdpyinfo() {
        return server.Run({"xdpyinfo", "-display", server.DisplayName()});
    }

    e2e::TivServer server;
    std::string frame;
};

TEST_F(ControlWindow, CloseWithThreeClientsCountsThemAndCancelKeepsTheServer) {
    Start(true);
    const std::string greet = TIV_BINARY_DIR "/bin/greet";
    std::vector<pid_t> clients;
    for (int i = 0; i < 3; i++) clients.push_back(server.StartClient({greet}));
    ASSERT_TRUE(ClientWindows(3)) << server.Control("list");
    ASSERT_EQ(Pick(265), "ok\n");
    std::string box = OpenBox();
    EXPECT_NE(box.find("buttons=OK,Cancel title=\"3 X clients are connected.\""), std::string::npos)
        << box;
    EXPECT_NE(box.find("Select OK to close the server or Cancel"), std::string::npos) << box;
    ASSERT_EQ(server.Control("box answer cancel"), "ok\n");
    // The server goes on serving the clients it has and new ones.
    e2e::ClientResult info = Xdpyinfo();
    EXPECT_EQ(info.status, 0) << info.err << server.Explain();
    EXPECT_TRUE(server.Running());
    for (pid_t pid : clients) EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    for (pid_t pid : clients) server.Finish(pid);
}

TEST_F(ControlWindow, CloseConfirmedEndsTheServerWithStatusZero) {
    Start(false);
    pid_t greet = server.StartClient({TIV_BINARY_DIR "/bin/greet"});
    ASSERT_TRUE(ClientWindows(1)) << server.Control("list");
    // The reply comes before the server goes.
    EXPECT_EQ(Pick(265), "ok\n");
    EXPECT_EQ(server.WaitForExit(60000), 0) << server.Explain();
    std::string transcript = e2e::ReadFile(server.Path("transcript"));
    EXPECT_NE(transcript.find("title=\"1 X client is connected.\""), std::string::npos)
        << transcript;
    // Its client lost the connection: greet always ends with status 1.
    EXPECT_EQ(server.WaitClient(greet).status, 1);
}

TEST_F(ControlWindow, ResetEndsTheGenerationAndTheNextOneServesClients) {
    Start(false);
    const std::string greet = TIV_BINARY_DIR "/bin/greet";
    // xprop first: the server may not yet have read its connection's end when xprop exits,
    // and would count it in the box. greet's frame shows only after the server has served
    // greet's requests, which come after xprop's end.
    ASSERT_EQ(server
                  .Run({"xprop", "-display", server.DisplayName(), "-root", "-f", "TIV_GEN", "8s",
                        "-set", "TIV_GEN", "one"})
                  .status,
              0);
    pid_t first = server.StartClient({greet});
    ASSERT_TRUE(ClientWindows(1)) << server.Control("list");
    ASSERT_EQ(Pick(281), "ok\n");
    // The first generation's client is cut off and its frame goes.
    EXPECT_EQ(server.WaitClient(first).status, 1);
    ASSERT_TRUE(ClientWindows(0)) << server.Control("list");
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::ServerAccepts(6000 + server.display()); }))
        << server.Explain();
    EXPECT_TRUE(server.Running());
    std::string transcript = e2e::ReadFile(server.Path("transcript"));
    EXPECT_NE(transcript.find("title=\"1 X client is connected.\" text=\"Resetting"),
              std::string::npos)
        << transcript;

    // Generation 2: the root's properties are new, clients connect, map and are framed.
    e2e::ClientResult gone =
        server.Run({"xprop", "-display", server.DisplayName(), "-root", "TIV_GEN"});
    EXPECT_TRUE(std::regex_search(gone.out, std::regex("TIV_GEN:  (not found|no such atom)")))
        << gone.out << gone.err;
    e2e::ClientResult info = Xdpyinfo();
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("vendor string:    ORV Corporation"), std::string::npos);
    pid_t second = server.StartClient({greet});
    ASSERT_TRUE(ClientWindows(1)) << server.Control("list") << server.Explain();
    e2e::ClientResult tree =
        server.Run({"xwininfo", "-display", server.DisplayName(), "-name", "Hello, world"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(tree.out.find("Map State: IsViewable"), std::string::npos) << tree.out;
    server.Finish(second);
}

// The owner of PRIMARY as an X client sees it.
Window PrimaryOwner(const std::string &display) {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return static_cast<Window>(-1);
    Window owner = XGetSelectionOwner(d, XA_PRIMARY);
    XCloseDisplay(d);
    return owner;
}

TEST_F(ControlWindow, CutAndPasteGivesUpPrimaryAndTakesItAgain) {
    Start(false);
    const std::string d = server.DisplayName();
    // The bridge holds PRIMARY from the start, under the default transfer mode.
    Window bridge = PrimaryOwner(d);
    ASSERT_NE(bridge, static_cast<Window>(-1));
    EXPECT_NE(bridge, static_cast<Window>(None));
    std::string menu = server.Control("menu " + frame + " list");
    EXPECT_NE(menu.find("id=280 checked"), std::string::npos) << menu;

    ASSERT_EQ(Pick(280), "ok\n");
    EXPECT_TRUE(e2e::WaitFor([&] { return PrimaryOwner(d) == None; })) << PrimaryOwner(d);
    menu = server.Control("menu " + frame + " list");
    EXPECT_NE(menu.find("id=280 text=\"Cut and paste\""), std::string::npos) << menu;

    ASSERT_EQ(Pick(280), "ok\n");
    EXPECT_TRUE(e2e::WaitFor([&] { return PrimaryOwner(d) == bridge; })) << PrimaryOwner(d);
    menu = server.Control("menu " + frame + " list");
    EXPECT_NE(menu.find("id=280 checked"), std::string::npos) << menu;
}

} // namespace
