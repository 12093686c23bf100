// Server settings that real clients change and read back, seen where they show: the screen
// saver's window on the desktop, the modifier map and the atoms of a font's properties.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/desktop.h"

namespace {

class SettingsShown : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.Start()) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    std::string Ok(std::vector<std::string> argv) {
        argv.insert(argv.begin() + 1, {"-display", server.DisplayName()});
        e2e::ClientResult r = server.Run(argv);
        EXPECT_EQ(r.status, 0) << argv[0] << " failed:\n" << r.err << "\n" << server.Explain();
        return r.out;
    }
    // The saver window's frame: 32 pels past the screen's top and left edges (the default
    // 1024 x 768 desktop), above every other window.
    bool SaverShown() {
        std::string list = server.Control("list");
        return std::regex_search(list, std::regex("parent=0x1 depth=0 z=0 class=[^\n]* "
                                                  "rect=-32,0,1056,800 state=visible"));
    }
    bool SaverGone() {
        return server.Control("list").find("rect=-32,0,1056,800") == std::string::npos;
    }

    e2e::TivServer server;
};

TEST_F(SettingsShown, TheSaverWindowCoversTheDesktopUntilReset) {
    EXPECT_TRUE(SaverGone());
    Ok({"xset", "s", "5"});
    Ok({"xset", "s", "activate"});
    EXPECT_TRUE(e2e::WaitFor([&] { return SaverShown(); })) << server.Control("list");
    // Black from edge to edge, the control window included.
    e2e::Desktop desktop(server);
    auto black = [](const e2e::Screenshot &s) {
        return !s.empty() && s.Count({0, 0, s.width(), s.height()}, 0u) == s.width() * s.height();
    };
    EXPECT_TRUE(black(desktop.WaitForShot(black)));
    // A client's tree never shows it.
    std::string tree = Ok({"xwininfo", "-root", "-tree"});
    EXPECT_EQ(tree.find("1056x800"), std::string::npos) << tree;
    // Activating again changes nothing; reset takes it away.
    Ok({"xset", "s", "activate"});
    EXPECT_TRUE(SaverShown());
    Ok({"xset", "s", "reset"});
    EXPECT_TRUE(e2e::WaitFor([&] { return SaverGone(); })) << server.Control("list");
    EXPECT_FALSE(black(desktop.WaitForShot([&](const e2e::Screenshot &s) { return !black(s); })));
    Ok({"xset", "s", "default"});
    std::string q = Ok({"xset", "q"});
    EXPECT_NE(q.find("prefer blanking:  yes    allow exposures:  yes"), std::string::npos) << q;
    EXPECT_NE(q.find("timeout:  600    cycle:  600"), std::string::npos) << q;
}

TEST_F(SettingsShown, BothControlKeysAreControlModifiers) {
    std::string out = Ok({"xmodmap", "-pm"});
    EXPECT_TRUE(std::regex_search(
        out, std::regex("control\\s+Control_L \\(0x42\\),\\s+Control_R \\(0x48\\)\n")))
        << out;
    std::string keys = Ok({"xmodmap", "-pk"});
    EXPECT_NE(keys.find("72    \t0xffe4 (Control_R)"), std::string::npos) << keys;
}

// xprop knows no format for FONTNAME_REGISTRY and shows its value as a number: the atom of
// the empty name, which the misc fonts give as their registry.
TEST_F(SettingsShown, AFontsRegistryIsTheAtomOfTheEmptyName) {
    std::string props = Ok({"xprop", "-font", "fixed"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(props, m, std::regex("FONTNAME_REGISTRY = (0x[0-9a-f]+)\n")))
        << props;
    std::string atoms = Ok({"xlsatoms", "-name", ""});
    EXPECT_EQ(atoms, std::to_string(std::stoul(m[1], nullptr, 16)) + "\t\n");
    std::string typed =
        Ok({"xprop", "-font", "fixed", "-f", "FONTNAME_REGISTRY", "32a", "FONTNAME_REGISTRY"});
    EXPECT_EQ(typed, "FONTNAME_REGISTRY = \n");
}

} // namespace
