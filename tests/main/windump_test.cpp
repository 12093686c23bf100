// The window-tree dump: prefixes of first, middle, last and only children, a deep tree that
// neither overflows the line nor recurses, and nothing while the log is closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "proc/child.h"
#include "window.h"

namespace {

// Every test builds its tree by hand with Make, hangs the root in roots[0], calls the dump and
// then reads tiv.log back as text.
class WindowDumpTest : public ::testing::Test {
protected:
    // Both variables are set before InitPathsAndLog runs, so the log goes to the scratch directory
    // where Lines looks for it.
    void SetUp() override {
        setenv("ETC", dir.path().c_str(), 1);
        setenv("XFILES", dir.path().c_str(), 1);
        char arg0[] = "tiv";
        char *argv[] = {arg0, nullptr};
        InitPathsAndLog(1, argv);
        WindowTable = roots;
    }
    // WindowTable is reset before the records go, so the global does not keep pointing into a
    // fixture that is about to be destroyed.
    void TearDown() override {
        CloseLogFile();
        WindowTable = nullptr;
        for (WindowRec *w : windows) delete w;
    }

    // Appends the new window as the last child, so sibling order is creation order. The fixture
    // owns the record through `windows`; tests must not delete it.
    WindowRec *Make(WindowRec *parent, int x = 0) {
        auto *w = new WindowRec{};
        windows.push_back(w);
        w->parent = parent;
        w->drawable.x = static_cast<int16_t>(x);
        w->drawable.width = 10;
        w->drawable.height = 20;
        w->viewable = 1;
        if (parent) {
            if (parent->lastChild) {
                parent->lastChild->nextSib = w;
                w->prevSib = parent->lastChild;
            } else {
                parent->firstChild = w;
            }
            parent->lastChild = w;
        }
        return w;
    }

    // The dump's window lines, without their line ends.
    std::vector<std::string> Lines() {
        std::ifstream in(dir / "tiv.log");
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> lines;
        std::string text = all.str();
        // A missing heading gives an empty list, which the size checks in the tests then catch.
        size_t at = text.find(">>> Window Hierarchy Dump");
        if (at == std::string::npos) return lines;
        for (size_t pos = text.find('\n', at); pos != std::string::npos;) {
            size_t end = text.find("\n\r", pos + 1);
            if (end == std::string::npos) break;
            std::string line = text.substr(pos + 1, end - pos - 1);
            if (!line.empty() && line[0] == '\n') line.erase(0, 1);
            lines.push_back(line);
            // Steps onto the '\r' of the "\n\r" pair, so the next line starts one further on. In
            // "\nA\n\rB\n\r" the first end is 2, pos becomes 3 and B is read from 4.
            pos = end + 1;
        }
        return lines;
    }

    testsupport::ScratchDir dir;
    WindowPtr roots[MAXSCREENS] = {};
    std::vector<WindowRec *> windows;
};

// With neither sign in the line, find_first_of gives npos and the whole line comes back.
std::string Prefix(const std::string &line) {
    size_t at = line.find_first_of("+-");
    return line.substr(0, at);
}

TEST_F(WindowDumpTest, ChildrenAreMarkedFirstAndLast) {
    WindowRec *root = Make(nullptr);
    roots[0] = root;
    // The dump goes depth first, so the expected lines are root, a, only, grandchild, b, c.
    WindowRec *a = Make(root), *b = Make(root), *c = Make(root);
    WindowRec *only = Make(a);
    WindowRec *grandchild = Make(only);
    (void)b;
    (void)c;
    (void)grandchild;
    DumpWindowHierarchy();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Prefix(lines[0]), "");
    char children[64];
    // The root's line names its first and last child; b can be reached through the sibling links
    // alone.
    snprintf(children, sizeof children, "-- %p %p", static_cast<void *>(a), static_cast<void *>(c));
    EXPECT_NE(lines[0].find(children), std::string::npos) << lines[0];
    EXPECT_EQ(Prefix(lines[1]), "...F. ");
    EXPECT_EQ(Prefix(lines[2]), ".........FL ");
    EXPECT_EQ(Prefix(lines[3]), "...............FL ");
    EXPECT_EQ(Prefix(lines[4]), "..... ");
    EXPECT_EQ(Prefix(lines[5]), "....L ");
    EXPECT_NE(lines[1].find(" x:0000 y:0000 w:0010 h:0020 "), std::string::npos) << lines[1];
}

TEST_F(WindowDumpTest, AFiftyDeepTreeKeepsEveryLineWhole) {
    WindowRec *w = Make(nullptr);
    roots[0] = w;
    for (int depth = 1; depth < 50; depth++) w = Make(w, depth);
    DumpWindowHierarchy();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 50u);
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_LT(lines[i].size(), 256u) << i;
        char x[16];
        snprintf(x, sizeof x, "x:%4.4d", static_cast<int>(i));
        EXPECT_NE(lines[i].find(x), std::string::npos) << i << ": " << lines[i];
    }
    EXPECT_EQ(Prefix(lines[1]), "...FL ");
}

TEST_F(WindowDumpTest, NothingIsWrittenWhileTheLogIsClosed) {
    // A root is in place, so an empty result comes from the closed log and not from an empty tree.
    roots[0] = Make(nullptr);
    CloseLogFile();
    DumpWindowHierarchy();
    std::ifstream in(dir / "tiv.log");
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().find("Window Hierarchy"), std::string::npos);
}

} // namespace
