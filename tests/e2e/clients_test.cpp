// Real X clients (x11-utils, x11-xserver-utils, greet) against the assembled tiv.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/desktop.h"
#include "e2e/tiv_server.h"

namespace {

// The id xwininfo printed for the window it looked at.
std::string WindowId(const std::string &info) {
    // Takes the first id that xwininfo printed, or an empty string when there is none. The match
    // object points into info, so m[1] has to become a string of its own before the function
    // returns.
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Window id: (0x[0-9a-f]+)"))) return m[1];
    return "";
}

// googletest builds a new fixture object for each test, so each one gets its own server. That is
// why a test may change root properties, the font path or the access list without restoring them.
class Clients : public ::testing::Test {
protected:
    // Either outcome here, the skip or the fatal failure, keeps the test body from running, so the
    // bodies can rely on a started server.
    void SetUp() override {
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    // Runs the client and expects it to end with status 0.
    std::string Ok(const std::vector<std::string> &argv) {
        e2e::ClientResult r = server.Run(argv);
        // An EXPECT, because the ASSERT macros only compile in functions that return void. After a
        // failed client the test therefore goes on with whatever output there was, and later
        // checks may fail as well.
        EXPECT_EQ(r.status, 0) << argv[0] << " failed:\n" << r.err << "\n" << server.Explain();
        return r.out;
    }

    // What xwininfo tells of greet's window once it is viewable; empty when it never is.
    std::string GreetWindow() {
        // The steady clock keeps the limit right even if the system time is changed. It is checked
        // between runs only, so one slow xwininfo can go past it.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // Calls server.Run directly instead of Ok: xwininfo fails as long as no window has
            // that name, and Ok would record each such attempt as a test failure.
            e2e::ClientResult r =
                server.Run({"xwininfo", "-display", server.DisplayName(), "-name", "Hello, world"});
            // Finding the window is not enough, since it can exist before it is mapped. Until both
            // conditions hold, the loop sleeps and asks again.
            if (r.status == 0 && r.out.find("Map State: IsViewable") != std::string::npos)
                return r.out;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    e2e::TivServer server;
};

TEST_F(Clients, XdpyinfoShowsTheVendorReleaseAndTheScreen) {
    std::string out = Ok({"xdpyinfo", "-display", server.DisplayName()});
    EXPECT_NE(out.find("vendor string:    ORV Corporation"), std::string::npos) << out;
    EXPECT_NE(out.find("vendor release number:    5000"), std::string::npos) << out;
    EXPECT_NE(out.find("version number:    11.0"), std::string::npos) << out;
    EXPECT_NE(out.find("number of screens:    1"), std::string::npos) << out;
    // The one extension, in the list of extensions.
    EXPECT_TRUE(std::regex_search(out, std::regex("number of extensions:\\s+1\n\\s+SHAPE\n")))
        << out;
    // Without a visual asked for, the display's own colours only.
    EXPECT_TRUE(std::regex_search(out, std::regex("number of visuals:\\s+1\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("class:\\s+StaticColor\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("depth of root window:\\s+8 planes"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("resolution:\\s+\\d+x\\d+ dots per inch")))
        << out;
    EXPECT_TRUE(
        std::regex_search(out, std::regex("preallocated pixels:\\s+black \\d+, white \\d+")))
        << out;
}

// The profile's visual order: PseudoColor first (the root visual, its colormap installed and
// realised as a colour table), then StaticColor.
TEST(ClientsWithProfile, XdpyinfoShowsThePseudoColorRootVisualAndTheStaticOne) {
    // A server of its own rather than the Clients fixture, because the profile must be in place
    // before Start and the fixture's SetUp has already started its server when a body runs.
    e2e::TivServer server;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before Start runs; a named stream could still hold the text in its buffer.
    std::ofstream(server.Path("etc/TIV.INI")) << "[Notebook5]\nColorVisual=PseudoStatic\n";
    if (!server.Start()) FAIL() << "tiv did not start\n" << server.Explain();
    e2e::ClientResult r = server.Run({"xdpyinfo", "-display", server.DisplayName()});
    ASSERT_EQ(r.status, 0) << r.err << server.Explain();
    // A reference to the result's own string, which must stay alive and unchanged while the
    // matches below are used, as they hold iterators into it.
    const std::string &out = r.out;
    EXPECT_TRUE(std::regex_search(out, std::regex("number of visuals:\\s+2\n"))) << out;
    std::smatch root;
    ASSERT_TRUE(std::regex_search(out, root, std::regex("default visual id:\\s+(0x[0-9a-f]+)")))
        << out;
    std::smatch first;
    // The search stops at the first visual block in the listing: group 1 is its id, group 2 its
    // class. Comparing group 1 with the default visual id shows that the root visual is also the
    // first one listed.
    ASSERT_TRUE(std::regex_search(
        out, first, std::regex("visual:\\s+visual id:\\s+(0x[0-9a-f]+)\\s+class:\\s+(\\w+)")))
        << out;
    EXPECT_EQ(first[1], root[1]) << out;
    EXPECT_EQ(first[2], "PseudoColor") << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("class:\\s+StaticColor\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("available colormap entries:\\s+256"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("depth of root window:\\s+8 planes"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("number of colormaps:\\s+minimum 1, maximum 1")))
        << out;
    // An error in the server's log fails the test even when the client's output looked right.
    EXPECT_EQ(server.Log().find("TIV Routine error"), std::string::npos) << server.Explain();
}

// Colours a client allocates in the PseudoColor default colormap reach the screen: as a
// realizable colour table (the low bits of each entry carry the pixel number) and, with -rlct
// toggled off, through the palette manager's palette.
class PseudoColorScreen : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PseudoColorScreen, AnAllocatedColourShowsOnTheScreen) {
    e2e::TivServer server;
    if (!server.Start(GetParam())) FAIL() << "tiv did not start\n" << server.Explain();
    e2e::Desktop desktop(server);
    // The list must be taken before xlogo starts, as it is what tells the client's frame from
    // those already on the desktop.
    std::vector<e2e::ClientFrame> before = desktop.Frames();
    pid_t logo = server.StartClient({"xlogo", "-display", server.DisplayName(), "-bg", "red", "-fg",
                                     "blue", "-geometry", "120x120"});
    e2e::ClientFrame frame;
    // Must be fatal: without a new frame, the box computed from it below would mean nothing.
    ASSERT_TRUE(desktop.WaitForNewFrame(before, &frame)) << server.Explain();
    const e2e::Box inside = desktop.ToX(frame.client);
    // Pixels are read as 0xRRGGBB. Blue may reach 0x0F because the low bits can carry the pixel
    // number: 0xFF0005 counts as red, 0xFF0010 does not.
    auto red = [](uint32_t p) {
        return (p >> 16) >= 0xF0 && ((p >> 8) & 0xFF) <= 3 && (p & 0xFF) <= 0x0F;
    };
    // Here the low bits lie in the blue byte itself, so its lower bound is 0xF0 instead of 0xFF.
    // The first test takes in everything above bit 15, so bits 24 to 31 must be zero too.
    auto blue = [](uint32_t p) {
        return (p >> 16) <= 3 && ((p >> 8) & 0xFF) <= 3 && (p & 0xFF) >= 0xF0;
    };
    // The window may be framed before it is painted, so the shot is awaited. For a 120 by 120 box,
    // red must cover more than 14400 / 4 = 3600 pixels, while the logo's strokes need just over 50
    // blue ones.
    e2e::Screenshot shot = desktop.WaitForShot([&](const e2e::Screenshot &s) {
        return s.Count(inside, red) > inside.width * inside.height / 4 &&
               s.Count(inside, blue) > 50;
    });
    // The same limits are checked again on the returned shot, so the verdict rests on that picture
    // and not on the wait having ended.
    EXPECT_GT(shot.Count(inside, red), inside.width * inside.height / 4) << server.Explain();
    EXPECT_GT(shot.Count(inside, blue), 50) << server.Explain();
    // The picture alone can't tell which path drew it, so the log must name it: one argument means
    // colour tables, two mean that -rlct switched to the palette manager.
    EXPECT_NE(server.Log().find(GetParam().size() == 1 ? "via Realizeable Color Table"
                                                       : "via Palette Manager Support"),
              std::string::npos)
        << server.Log();
    EXPECT_EQ(server.Log().find("TIV Routine error"), std::string::npos) << server.Explain();
    server.Finish(logo);
}

// The number of arguments also picks the test's name. Names must be unique within the suite, so a
// further row with one or two arguments needs this function changed too.
INSTANTIATE_TEST_SUITE_P(Modes, PseudoColorScreen,
                         ::testing::Values(std::vector<std::string>{"-pseudo"},
                                           std::vector<std::string>{"-pseudo", "-rlct"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &i) {
                             return i.param.size() == 1 ? std::string("ColourTables")
                                                        : std::string("PaletteManager");
                         });

TEST_F(Clients, XwininfoWalksTheRootTree) {
    // The pattern below accepts both "1 child" and "2 children", so the test doesn't depend on how
    // many windows the root has.
    std::string out = Ok({"xwininfo", "-display", server.DisplayName(), "-root", "-tree"});
    EXPECT_NE(out.find("(the root window)"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\d+ child(ren)?"))) << out;
}

TEST_F(Clients, XpropSetsGetsAndRemovesARootProperty) {
    std::string d = server.DisplayName();
    // The -f option gives the format, 8-bit string, which xprop needs because it has no built-in
    // format for a property of this name.
    Ok({"xprop", "-display", d, "-root", "-f", "TIV_E2E", "8s", "-set", "TIV_E2E", "hello there"});
    std::string got = Ok({"xprop", "-display", d, "-root", "TIV_E2E"});
    EXPECT_NE(got.find("TIV_E2E(STRING) = \"hello there\""), std::string::npos) << got;
    std::string all = Ok({"xprop", "-display", d, "-root"});
    EXPECT_NE(all.find("TIV_E2E"), std::string::npos) << all;
    Ok({"xprop", "-display", d, "-root", "-remove", "TIV_E2E"});
    std::string gone = Ok({"xprop", "-display", d, "-root", "TIV_E2E"});
    // Removing the property leaves its atom defined, so xprop says "not found" and not that there
    // is no such atom.
    EXPECT_NE(gone.find("TIV_E2E:  not found."), std::string::npos) << gone;
}

TEST_F(Clients, XlsatomsListsThePredefinedAtoms) {
    // The core protocol fixes atoms 1 to 68. The count shows that none is missing, and the three
    // names checked, at both ends and in between, show that the numbering has not shifted.
    std::string out = Ok({"xlsatoms", "-display", server.DisplayName(), "-range", "1-68"});
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        if (!line.empty()) count++;
    EXPECT_EQ(count, 68) << out;
    EXPECT_NE(out.find("1\tPRIMARY"), std::string::npos) << out;
    EXPECT_NE(out.find("39\tWM_NAME"), std::string::npos) << out;
    EXPECT_NE(out.find("68\tWM_TRANSIENT_FOR"), std::string::npos) << out;
}

TEST_F(Clients, XlsfontsFindsFixed) {
    std::string d = server.DisplayName();
    std::string out = Ok({"xlsfonts", "-display", d, "-fn", "fixed"});
    EXPECT_NE(out.find("fixed"), std::string::npos) << out;
    std::string ll = Ok({"xlsfonts", "-display", d, "-ll", "-fn", "fixed"});
    // The misc folder's fixed is the 6x13 character cell font.
    EXPECT_NE(ll.find("font type:\t\tCharacter Cell"), std::string::npos) << ll;
    // The columns are width, left bearing, right bearing, ascent and descent. Ascent 11 and
    // descent 2 add up to the cell's height of 13.
    EXPECT_TRUE(std::regex_search(ll, std::regex("max\\s+6\\s+0\\s+6\\s+11\\s+2"))) << ll;
    EXPECT_TRUE(std::regex_search(ll, std::regex("FAMILY_NAME\\s+Fixed"))) << ll;
}

TEST_F(Clients, GreetMapsItsWindowAndEndsWithStatusOneWhenItGoes) {
    pid_t greet = server.StartClient({TIV_BINARY_DIR "/bin/greet"});
    std::string d = server.DisplayName();
    // The window exists once xwininfo finds it by name; greet has no other signal.
    std::string info = GreetWindow();
    // Fatal, because the id for the later xwininfo and xkill calls is read from this text.
    ASSERT_FALSE(info.empty()) << server.Explain();
    // Framed by the desktop: the frame stands in for the X border.
    EXPECT_NE(info.find("Border width: 0"), std::string::npos) << info;
    // The fixed font is 6 pels wide and 13 high: 12 characters and the border.
    EXPECT_NE(info.find("Width: 74"), std::string::npos) << info;
    // Worked out, the width is 12 * 6 + 2 = 74 and the height 13 + 2 = 15. Another font or
    // greeting would change both numbers.
    EXPECT_NE(info.find("Height: 15"), std::string::npos) << info;
    // The attributes greet set: bit gravity centre, the default colormap, exposures only.
    e2e::ClientResult all = server.Run({"xwininfo", "-display", d, "-all", "-id", WindowId(info)});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("Bit Gravity State: CenterGravity"), std::string::npos) << all.out;
    // The space and bracket after the id keep a longer id such as 0x210 from matching.
    EXPECT_NE(all.out.find("Colormap: 0x21 ("), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("Someone wants these events:\n      Exposure"), std::string::npos)
        << all.out;
    // xkill has the server close the connection of the client that owns the window, so greet ends
    // through that loss and not through a signal from the test.
    e2e::ClientResult killed = server.Run({"xkill", "-display", d, "-id", WindowId(info)});
    EXPECT_EQ(killed.status, 0) << killed.err;
    e2e::ClientResult r = server.WaitClient(greet, 60000);
    EXPECT_EQ(r.status, 1) << r.err;
}

// greet's failures: each ends with status 1 after its message.
TEST_F(Clients, GreetReportsAnUnknownFontABadArgumentAndAMissingDisplay) {
    const std::string greet = TIV_BINARY_DIR "/bin/greet";
    e2e::ClientResult font = server.Run({greet, "-fn", "no-such-font"});
    EXPECT_EQ(font.status, 1);
    // The whole text is compared. The message begins with the path greet was started by, and names
    // the display although no -display was given, so it comes from the environment.
    EXPECT_EQ(font.err,
              greet + ": display " + server.DisplayName() + " doesn't know font no-such-font\n");
    e2e::ClientResult bad = server.Run({greet, "-bogus"});
    EXPECT_EQ(bad.status, 1);
    // Unlike the font message, this one is expected on standard output, and without a newline at
    // its end.
    EXPECT_EQ(bad.out, "bad command line argument -bogus");
    // In host:display.screen form this is screen 9 of display 0 on loopback. The option has to win
    // over DISPLAY, which names the test's server.
    e2e::ClientResult gone = server.Run({greet, "-display", "127.0.0.1:0.9"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find(": can't open 127.0.0.1:0.9"), std::string::npos) << gone.err;
}

// A missing option value is told at once: greet never ends by itself, so a message kept in
// its output buffer was lost when it was stopped.
TEST_F(Clients, GreetTellsOfAMissingFontAtOnce) {
    pid_t greet = server.StartClient({TIV_BINARY_DIR "/bin/greet", "-fn"});
    // Waiting for the window shows that greet has got past its arguments and gone on without the
    // font's name. Stopping it earlier could end it before it had written the message.
    ASSERT_FALSE(GreetWindow().empty()) << server.Explain();
    e2e::ClientResult r = server.Finish(greet);
    EXPECT_EQ(r.out, "missing argument to -fn\n");
}

// Settings clients change the server and read the change back: each row runs its commands,
// then the query, whose output must hold every expected text.
struct SettingCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // Run in order against one server, so later commands build on earlier ones. An empty list
    // makes the row check the state the server starts with.
    std::vector<std::vector<std::string>> commands;
    // Passed on as written: the SANDBOX/ prefix is replaced in commands only.
    std::vector<std::string> query;
    std::vector<std::string> expected;
};

// WithParamInterface adds only GetParam. TestWithParam would bring in a second testing::Test base
// beside the one from Clients.
class Settings : public Clients, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(Settings, TheQuerySeesTheChange) {
    const SettingCase &c = GetParam();
    // The clients find the server through DISPLAY; some (xhost) know no -display.
    for (std::vector<std::string> command : c.commands) {
        // The sandbox's path is known only once the server object exists, long after the table was
        // built, so rows write a prefix instead. "SANDBOX/xfiles/75dpi" loses its first 8
        // characters and becomes server.Path("xfiles/75dpi"). The loop works on a copy of the
        // command because the parameter is const.
        for (std::string &word : command)
            if (word.rfind("SANDBOX/", 0) == 0) word = server.Path(word.substr(8));
        Ok(command);
    }
    std::string out = Ok(c.query);
    for (const std::string &text : c.expected)
        EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
}

// Some expected texts prove more than they seem to. LED 3 is bit 2 of the mask, hence 00000004. In
// the first row only the timeout is set, so the cycle stays at 600. After fp- and fp+, the misc
// folder is followed directly by 100dpi, which shows that 75dpi has gone from between them. In the
// default row, the newline after 75dpi shows that the path ends there, so the folder added before
// has been dropped.
INSTANTIATE_TEST_SUITE_P(
    Clients, Settings,
    ::testing::Values(
        SettingCase{"bell_repeat_pointer_and_saver",
                    {{"xset", "b", "50", "400", "100"},
                     {"xset", "r", "off"},
                     {"xset", "m", "3/2", "4"},
                     {"xset", "s", "5"}},
                    {"xset", "q"},
                    {"auto repeat:  off",
                     "bell percent:  50    bell pitch:  400    bell duration:  100",
                     "acceleration:  3/2    threshold:  4", "timeout:  5    cycle:  600"}},
        SettingCase{"saver_activated_reset_and_back_to_default",
                    {{"xset", "s", "5"},
                     {"xset", "s", "activate"},
                     {"xset", "s", "reset"},
                     {"xset", "s", "default"}},
                    {"xset", "q"},
                    {"timeout:  600    cycle:  600"}},
        SettingCase{"led", {{"xset", "led", "3"}}, {"xset", "q"}, {"LED mask:  00000004"}},
        SettingCase{"font_path_minus_plus",
                    {{"xset", "fp-", "SANDBOX/xfiles/75dpi"},
                     {"xset", "fp+", "/usr/share/fonts/X11/100dpi"}},
                    {"xset", "q"},
                    {"xfiles/misc,/usr/share/fonts/X11/100dpi"}},
        SettingCase{"font_path_default_and_rehash",
                    {{"xset", "fp+", "/usr/share/fonts/X11/100dpi"},
                     {"xset", "fp", "default"},
                     {"xset", "fp", "rehash"}},
                    {"xset", "q"},
                    {"xfiles/misc,", "xfiles/75dpi\n"}},
        SettingCase{"host_access_off", {{"xhost", "+"}}, {"xhost"}, {"access control disabled"}},
        SettingCase{"host_access_on_again",
                    {{"xhost", "+"}, {"xhost", "-"}},
                    {"xhost"},
                    {"access control enabled", "INET:localhost"}},
        SettingCase{"keyboard_mapping_changed",
                    {{"xmodmap", "-e", "keycode 96 = F12"}},
                    {"xmodmap", "-pk"},
                    {"96    \t0xffc9 (F12)"}},
        SettingCase{"modifier_map",
                    {},
                    {"xmodmap", "-pm"},
                    {"shift       Shift_L", "lock        Caps_Lock"}},
        SettingCase{
            "pointer_map", {}, {"xmodmap", "-pp"}, {"There are 3 pointer buttons defined."}},
        SettingCase{"font_properties",
                    {},
                    {"xprop", "-font", "fixed"},
                    {"FAMILY_NAME = Fixed", "POINT_SIZE = 120"}}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

} // namespace
