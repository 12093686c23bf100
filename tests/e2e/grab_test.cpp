// X pointer grabs against the desktop's pointer capture: while another program holds the
// capture a client's GrabPointer is refused with AlreadyGrabbed, and an X grab holds the
// capture for the grab window's frame until it ends.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/tiv_server.h"

// After the fixture: Xlib's macros would spoil other names.
#include <X11/Xlib.h>

namespace {

class PointerGrab : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
        display = XOpenDisplay(server.DisplayName().c_str());
        ASSERT_NE(display, nullptr) << server.Explain();
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    int Grab(Window window) {
        const int status = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        XSync(display, False);
        return status;
    }
    // The handle after "ok " in a control reply.
    static std::string Value(const std::string &reply) {
        std::smatch m;
        return std::regex_search(reply, m, std::regex("ok (0x[0-9A-Fa-f]+)")) ? m[1].str() : "";
    }

    e2e::TivServer server;
    Display *display = nullptr;
};

TEST_F(PointerGrab, RefusedWhileAnotherProgramHoldsTheCaptureAndHeldForTheGrabWindow) {
    const Window root = DefaultRootWindow(display);
    const std::string native = Value(server.Control("native create 20 20 80 60"));
    ASSERT_FALSE(native.empty());
    ASSERT_EQ(server.Control("native capture " + native), "ok\n");
    EXPECT_EQ(Grab(root), AlreadyGrabbed);
    ASSERT_EQ(server.Control("native release " + native), "ok\n");
    EXPECT_EQ(Grab(root), GrabSuccess);
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);

    // A mapped top-level window: its frame's client window holds the capture while grabbed.
    Window w = XCreateSimpleWindow(display, root, 10, 10, 100, 80, 0, 0, 0);
    XSelectInput(display, w, StructureNotifyMask);
    XMapWindow(display, w);
    XEvent e;
    do XNextEvent(display, &e);
    while (e.type != MapNotify);
    EXPECT_EQ(Grab(w), GrabSuccess);
    const std::string holder = Value(server.Control("capture"));
    EXPECT_TRUE(!holder.empty() && holder != "0x0") << server.Control("list");
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(e2e::WaitFor([&] { return Value(server.Control("capture")) == "0x0"; }, 20000))
        << server.Control("list");
}

} // namespace
