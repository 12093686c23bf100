// Input through the desktop's control channel as real X clients see it: xev's events for
// pointer moves, clicks and keys and for the user moving, sizing, minimising, restoring and
// closing its frame; keys typed into xterm; a keyboard mapping change seen by another client.
// One server serves every case of this program, one client at a time.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/desktop_test.h"

namespace {

// xev's output as one line per event ("KeyPress event, serial 22, ... keycode 38 ...").
std::vector<std::string> Events(const std::string &out) {
    std::vector<std::string> events;
    std::istringstream lines(out);
    std::string line, event;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            if (!event.empty()) events.push_back(event);
            event.clear();
        } else {
            line.erase(0, line.find_first_not_of(' '));
            event += (event.empty() ? "" : " ") + line;
        }
    }
    if (!event.empty()) events.push_back(event);
    return events;
}

// Whether the events hold a match of each pattern, in this order (others may come between).
bool InOrder(const std::vector<std::string> &events, const std::vector<std::string> &patterns) {
    size_t next = 0;
    for (const std::string &e : events)
        if (next < patterns.size() && std::regex_search(e, std::regex(patterns[next]))) next++;
    return next == patterns.size();
}

std::string Joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    return all;
}

class Input : public e2e::DesktopTest {
protected:
    // Waits until xev has printed the patterns in order after the first `from` bytes.
    ::testing::AssertionResult Printed(pid_t xev, size_t from,
                                       const std::vector<std::string> &patterns) {
        if (e2e::WaitFor([&] { return InOrder(Events(Output(xev).substr(from)), patterns); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "expected in order:\n"
               << Joined(patterns) << "xev printed:\n"
               << Output(xev).substr(from);
    }
    // Starts xev, activates its frame and waits for the focus to arrive.
    ::testing::AssertionResult OpenXev(pid_t *xev, e2e::ClientFrame *frame) {
        ::testing::AssertionResult opened =
            Open({"xev", "-display", server_->DisplayName()}, xev, frame);
        if (!opened) return opened;
        size_t from = Output(*xev).size();
        Do("frame " + frame->Handle() + " activate");
        return Printed(*xev, from, {"^FocusIn event"});
    }

};

// Scripted input and the events xev must print for it, in order. In requests, AT(x,y) is that
// point of xev's window in the desktop's coordinates; in patterns, ROOT(x,y) is the same point
// in root coordinates. The points keep clear of xev's inner window at (10,10), 50 x 50.
struct InputCase {
    const char *name;
    std::vector<std::string> requests;
    std::vector<std::string> expected;
};

class Scripted : public Input, public ::testing::WithParamInterface<InputCase> {
protected:
    std::string Expand(std::string text, bool desktop, const e2e::Box &client) {
        static const std::regex point("(AT|ROOT)\\((\\d+),(\\d+)\\)");
        std::smatch m;
        while (std::regex_search(text, m, point)) {
            int x = client.x + std::stoi(m[2]), y = client.y + std::stoi(m[3]);
            std::string put = desktop ? desktop_.DesktopPoint(x, y)
                                      : std::to_string(x) + "," + std::to_string(y);
            text = m.prefix().str() + put + m.suffix().str();
        }
        return text;
    }
};

TEST_P(Scripted, XevPrintsTheEvents) {
    const InputCase &c = GetParam();
    pid_t xev;
    e2e::ClientFrame frame;
    ASSERT_TRUE(OpenXev(&xev, &frame));
    e2e::Box client = desktop_.ToX(frame.client);
    size_t from = Output(xev).size();
    for (const std::string &r : c.requests) Do(Expand(r, true, client));
    std::vector<std::string> expected;
    for (const std::string &p : c.expected) expected.push_back(Expand(p, false, client));
    EXPECT_TRUE(Printed(xev, from, expected));
}

// The PC scan codes: 30 a, 46 c, 28 Enter, 42 left Shift, 29 left Ctrl.
INSTANTIATE_TEST_SUITE_P(
    Input, Scripted,
    ::testing::Values(
        // A move into the window is told by EnterNotify; moves inside it by MotionNotify.
        InputCase{"pointer_moves",
                  {"pointer move AT(100,110)", "pointer move AT(101,115)",
                   "pointer move AT(120,90)"},
                  {"^(EnterNotify|MotionNotify) .* \\(100,110\\), root:\\(ROOT(100,110)\\)",
                   "^MotionNotify .* \\(101,115\\), root:\\(ROOT(101,115)\\), state 0x0,",
                   "^MotionNotify .* \\(120,90\\), root:\\(ROOT(120,90)\\), state 0x0,"}},
        InputCase{"left_click",
                  {"pointer move AT(100,105)", "click 1"},
                  {"^ButtonPress .* \\(100,105\\), root:\\(ROOT(100,105)\\), state 0x0, "
                   "button 1,",
                   "^ButtonRelease .* \\(100,105\\), .* state 0x100, button 1,"}},
        // The desktop's buttons 2 and 3 are X buttons 2 and 3 on a system that does not
        // report them crossed.
        InputCase{"button_2",
                  {"pointer move AT(100,105)", "click 2"},
                  {"^ButtonPress .* state 0x0, button 2,",
                   "^ButtonRelease .* state 0x200, button 2,"}},
        InputCase{"button_3",
                  {"pointer move AT(100,105)", "click 3"},
                  {"^ButtonPress .* state 0x0, button 3,",
                   "^ButtonRelease .* state 0x400, button 3,"}},
        InputCase{"drag_with_the_left_button",
                  {"pointer move AT(100,100)", "pointer down 1", "pointer move AT(140,150)",
                   "pointer up 1"},
                  {"^ButtonPress .* \\(100,100\\), .* button 1,",
                   "^MotionNotify .* \\(140,150\\), root:\\(ROOT(140,150)\\), state 0x100,",
                   "^ButtonRelease .* \\(140,150\\), .* state 0x100, button 1,"}},
        InputCase{"key",
                  {"pointer move AT(100,100)", "key 30"},
                  {"^KeyPress .* state 0x0, keycode \\d+ \\(keysym 0x61, a\\)",
                   "^KeyRelease .* state 0x0, keycode \\d+ \\(keysym 0x61, a\\)"}},
        InputCase{"shifted_key",
                  {"pointer move AT(100,100)", "key 42 down", "key 30", "key 42 up"},
                  {"^KeyPress .* state 0x0, keycode \\d+ \\(keysym 0xffe1, Shift_L\\)",
                   "^KeyPress .* state 0x1, keycode \\d+ \\(keysym 0x41, A\\)",
                   "^KeyRelease .* state 0x1, keycode \\d+ \\(keysym 0x41, A\\)",
                   "^KeyRelease .* state 0x1, keycode \\d+ \\(keysym 0xffe1, Shift_L\\)"}},
        InputCase{"control_key",
                  {"pointer move AT(100,100)", "key 29 down", "key 46", "key 29 up"},
                  {"^KeyPress .* keycode \\d+ \\(keysym 0xffe3, Control_L\\)",
                   "^KeyPress .* state 0x4, keycode \\d+ \\(keysym 0x63, c\\)",
                   "^KeyRelease .* state 0x4, keycode \\d+ \\(keysym 0xffe3, Control_L\\)"}},
        InputCase{"enter",
                  {"pointer move AT(100,100)", "key 28"},
                  {"^KeyPress .* \\(keysym 0xff0d, Return\\)",
                   "^KeyRelease .* \\(keysym 0xff0d, Return\\)"}},
        InputCase{"typed_text",
                  {"pointer move AT(100,100)", "type Hi!"},
                  {"^KeyPress .* \\(keysym 0x48, H\\)", "^KeyPress .* \\(keysym 0x69, i\\)",
                   "^KeyPress .* \\(keysym 0x21, exclam\\)"}}),
    [](const ::testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

// The user moves, sizes, minimises, restores, maximises and closes xev's frame; xev sees its
// window configured to the frame's new client area, unmapped, mapped and asked to close.
TEST_F(Input, FrameActionsReachTheClientAsConfigurationMappingAndClose) {
    pid_t xev;
    e2e::ClientFrame frame;
    ASSERT_TRUE(OpenXev(&xev, &frame));
    const std::string h = "frame " + frame.Handle();
    auto configured = [&](const char *what) {
        e2e::ClientFrame now;
        EXPECT_TRUE(desktop_.Find(frame.frame.hwnd, &now)) << what;
        e2e::Box b = desktop_.ToX(now.client);
        return "^ConfigureNotify .* \\(" + std::to_string(b.x) + "," + std::to_string(b.y) +
               "\\), width " + std::to_string(b.width) + ", height " + std::to_string(b.height) +
               ",";
    };

    size_t from = Output(xev).size();
    Do(h + " move 300 200");
    desktop_.Idle();
    EXPECT_TRUE(Printed(xev, from, {configured("move")})) << "move";

    from = Output(xev).size();
    Do(h + " size 260 250");
    desktop_.Idle();
    EXPECT_TRUE(Printed(xev, from, {configured("size"), "^Expose event"})) << "size";

    e2e::ClientFrame sized;
    ASSERT_TRUE(desktop_.Find(frame.frame.hwnd, &sized));
    from = Output(xev).size();
    Do(h + " minimize");
    EXPECT_TRUE(Printed(xev, from, {"^UnmapNotify event"})) << "minimise";
    e2e::ClientFrame now;
    ASSERT_TRUE(desktop_.Find(frame.frame.hwnd, &now));
    EXPECT_TRUE(now.frame.Has("minimized")) << now.frame.state;

    from = Output(xev).size();
    Do(h + " restore");
    EXPECT_TRUE(Printed(xev, from, {"^MapNotify event", "^Expose event"})) << "restore";
    // Back where it was, as large as it was.
    ASSERT_TRUE(desktop_.Find(frame.frame.hwnd, &now));
    EXPECT_FALSE(now.frame.Has("minimized")) << now.frame.state;
    EXPECT_EQ(desktop_.ToX(now.client).x, desktop_.ToX(sized.client).x);
    EXPECT_EQ(desktop_.ToX(now.client).y, desktop_.ToX(sized.client).y);
    EXPECT_EQ(now.client.cx, sized.client.cx);
    EXPECT_EQ(now.client.cy, sized.client.cy);

    // Maximised: configured to the frame's new client area; restored: back as it was.
    from = Output(xev).size();
    Do(h + " maximize");
    desktop_.Idle();
    EXPECT_TRUE(Printed(xev, from, {configured("maximize")})) << "maximise";
    ASSERT_TRUE(desktop_.Find(frame.frame.hwnd, &now));
    EXPECT_TRUE(now.frame.Has("maximized")) << now.frame.state;
    EXPECT_GT(now.client.cx, sized.client.cx);
    from = Output(xev).size();
    Do(h + " restore");
    desktop_.Idle();
    EXPECT_TRUE(Printed(xev, from, {configured("restore")})) << "restore from maximised";
    ASSERT_TRUE(desktop_.Find(frame.frame.hwnd, &now));
    EXPECT_EQ(now.client.cx, sized.client.cx);
    EXPECT_EQ(now.client.cy, sized.client.cy);

    from = Output(xev).size();
    Do(h + " close");
    EXPECT_TRUE(Printed(xev, from,
                        {"^ClientMessage event.* message_type 0x[0-9a-f]+ \\(WM_PROTOCOLS\\), "
                         "format 32, message 0x[0-9a-f]+ \\(WM_DELETE_WINDOW\\)"}));
    // xev leaves when asked to close its window, and its frame goes with it.
    e2e::ClientResult ended = server_->WaitClient(xev);
    clients_.clear();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(e2e::WaitFor([&] { return !desktop_.Find(frame.frame.hwnd, &now); }))
        << server_->Control("list");
}

// Keys typed through the control channel reach the program in xterm and show in its window.
TEST_F(Input, KeysTypedIntoXtermReachItsProgramAndShow) {
    const std::string typed = server_->Path("typed");
    pid_t xterm;
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"xterm", "-display", server_->DisplayName(), "-e", "sh", "-c",
                      "IFS= read -r line && printf '%s' \"$line\" > '" + typed + "' && cat"},
                     &xterm, &frame));
    Do("frame " + frame.Handle() + " activate");
    e2e::Box area = desktop_.ToX(frame.client);
    e2e::Screenshot blank = desktop_.Shot();
    uint32_t background = blank.At(area.x + area.width - 3, area.y + area.height - 3);
    int marked = area.width * area.height - blank.Count(area, background);

    Do("type echo tiv 42\\n");
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::ReadFile(typed) == "echo tiv 42"; }))
        << "typed: \"" << e2e::ReadFile(typed) << "\"\n"
        << server_->Explain();
    // The terminal echoes what was typed: ten characters of the fixed font mark its window.
    e2e::Screenshot shown = desktop_.WaitForShot([&](const e2e::Screenshot &s) {
        return area.width * area.height - s.Count(area, background) > marked + 60;
    });
    EXPECT_GT(area.width * area.height - shown.Count(area, background), marked + 60);
}

// A keyboard mapping changed by xmodmap reaches another client as MappingNotify.
TEST_F(Input, AKeyboardMappingChangeReachesAnotherClientAsMappingNotify) {
    pid_t xev;
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"xev", "-display", server_->DisplayName()}, &xev, &frame));
    size_t from = Output(xev).size();
    e2e::ClientResult r = server_->Run({"xmodmap", "-display", server_->DisplayName(), "-e",
                                        "keycode 96 = F12"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Printed(xev, from,
                        {"^MappingNotify event.* request MappingKeyboard, first_keycode 96, "
                         "count 1"}));
}

} // namespace
