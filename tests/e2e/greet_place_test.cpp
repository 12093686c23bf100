// Where the desktop puts greet's frame, cascaded or centred as greet asks, and what its client
// area shows: "Hello, world" in the fixed font, white on black, equal to a checked-in picture.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/desktop.h"

namespace {

const std::string kGreet = TIV_BINARY_DIR "/bin/greet";

class GreetPlace : public ::testing::Test {
protected:
    void Start(const std::vector<std::string> &args) {
        if (!server.Start(args)) {
            if (server.LayerMissing()) GTEST_SKIP() << "the back end's display output is not built";
            FAIL() << "tiv did not start\n" << server.Explain();
        }
    }
    // Starts greet and waits for its frame; its client area in X coordinates.
    e2e::Box Greet() {
        std::vector<e2e::ClientFrame> before = desktop.Frames();
        clients.push_back(server.StartClient({kGreet}));
        e2e::ClientFrame frame;
        EXPECT_TRUE(desktop.WaitForNewFrame(before, &frame)) << server.Control("list");
        return desktop.ToX(frame.client);
    }
    // Where the X window's inside corner is, as a client asks the server.
    std::pair<int, int> Corner() {
        e2e::ClientResult r =
            server.Run({"xwininfo", "-display", server.DisplayName(), "-name", "Hello, world"});
        std::smatch x, y;
        if (!std::regex_search(r.out, x, std::regex("Absolute upper-left X:\\s+(-?\\d+)")) ||
            !std::regex_search(r.out, y, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")))
            return {-9999, -9999};
        return {std::stoi(x[1]), std::stoi(y[1])};
    }
    void TearDown() override {
        for (pid_t pid : clients) server.Finish(pid);
    }

    e2e::TivServer server;
    e2e::Desktop desktop{server};
    std::vector<pid_t> clients;
};

// The pixels of the box as rows of characters: '#' white, '.' black, '?' anything else.
std::string Picture(const e2e::Screenshot &s, const e2e::Box &b) {
    std::string out;
    for (int y = b.y; y < b.y + b.height; y++) {
        for (int x = b.x; x < b.x + b.width; x++) {
            uint32_t p = s.At(x, y);
            out += p == 0xFFFFFF ? '#' : p == 0 ? '.' : '?';
        }
        out += '\n';
    }
    return out;
}

TEST_F(GreetPlace, CascadedFramesStartAt72By48AndTheClientAreaIsTheGoldenPicture) {
    Start({});
    e2e::Box first = Greet();
    EXPECT_EQ(first.x, 72);
    EXPECT_EQ(first.y, 48);
    // The fixed font's 12 characters and greet's border: the frame stands in for the border.
    EXPECT_EQ(first.width, 74);
    EXPECT_EQ(first.height, 15);
    EXPECT_EQ(Corner(), std::make_pair(72, 48));

    e2e::Screenshot golden;
    ASSERT_TRUE(golden.Load(TIV_SOURCE_DIR "/tests/e2e/greet_golden.png"));
    ASSERT_EQ(golden.width(), 74);
    ASSERT_EQ(golden.height(), 15);
    const e2e::Box whole{0, 0, 74, 15};
    e2e::Screenshot shot = desktop.WaitForShot(
        [&](const e2e::Screenshot &s) { return Picture(s, first) == Picture(golden, whole); });
    EXPECT_EQ(Picture(shot, first), Picture(golden, whole));
    for (int y = 0; y < 15; y++)
        for (int x = 0; x < 74; x++)
            ASSERT_EQ(shot.At(first.x + x, first.y + y), golden.At(x, y)) << x << "," << y;

    // The next frame cascades 24 pels right and down.
    e2e::Box second = Greet();
    EXPECT_EQ(second.x, 96);
    EXPECT_EQ(second.y, 72);
}

// Without cascading the frame keeps the position greet asked for: its window, border included,
// in the middle of the 1024 x 768 screen, so the inside corner lies one pel further in.
TEST_F(GreetPlace, WithoutCascadingTheWindowIsCentred) {
    Start({"-nocascade"});
    e2e::Box box = Greet();
    EXPECT_EQ(box.x, (1024 - 74) / 2 + 1);
    EXPECT_EQ(box.y, (768 - 15) / 2 + 1);
    EXPECT_EQ(Corner(), std::make_pair(box.x, box.y));
    e2e::Box again = Greet();
    EXPECT_EQ(again.x, box.x);
    EXPECT_EQ(again.y, box.y);
}

} // namespace
