// Real X clients draw on the desktop: each maps a frame and its pixels show in screenshots;
// shaped clients let the desktop show around their shape; xwd's dump of the root equals the
// screenshot; the root's background and cursor as xsetroot sets them. One server serves every
// case of this program, one client at a time.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <regex>

#include "e2e/desktop_test.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

std::string Hex(uint32_t rgb) {
    char text[16];
    snprintf(text, sizeof text, "#%06x", rgb);
    return text;
}

class Drawing : public e2e::DesktopTest {
protected:
    // Starts a client and waits for its frame to show.
    ::testing::AssertionResult Open(const std::vector<std::string> &argv,
                                    e2e::ClientFrame *frame) {
        pid_t pid;
        return DesktopTest::Open(argv, &pid, frame);
    }
    e2e::ClientResult Run(std::vector<std::string> argv) {
        argv.insert(argv.begin() + 1, {"-display", server_->DisplayName()});
        return server_->Run(argv);
    }
    // The desktop's own colour, where no frame ever goes (the lower right corner).
    uint32_t DesktopColour(const e2e::Screenshot &s) { return s.At(s.width() - 1, s.height() - 1); }
};

// A client and what its window must show: at least these shares of black and white pels of
// its client area; for shaped windows the desktop at the area's corners and not at a point
// inside the shape (as shares of the area's width and height).
struct ShowCase {
    const char *name;
    std::vector<std::string> argv;
    double black, white;
    bool shaped = false;
    double insideX = 0, insideY = 0;
};

class Shows : public Drawing, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(Shows, TheClientMapsAFrameAndDraws) {
    const ShowCase &c = GetParam();
    std::vector<std::string> argv = c.argv;
    argv.insert(argv.begin() + 1, {"-display", server_->DisplayName()});
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open(argv, &frame));
    const e2e::Box area = desktop_.ToX(frame.client);
    const double pels = double(area.width) * area.height;
    // Clients draw on Expose, some after a round trip or two: wait for the picture to settle.
    e2e::Screenshot shot = desktop_.WaitForShot([&](const e2e::Screenshot &s) {
        return s.Count(area, kBlack) >= c.black * pels && s.Count(area, kWhite) >= c.white * pels;
    });
    EXPECT_GE(shot.Count(area, kBlack), c.black * pels) << area.width << "x" << area.height;
    EXPECT_GE(shot.Count(area, kWhite), c.white * pels) << area.width << "x" << area.height;
    if (c.shaped) {
        const uint32_t desk = DesktopColour(shot);
        for (auto [x, y] : {std::pair{area.x, area.y}, {area.x + area.width - 1, area.y},
                            {area.x, area.y + area.height - 1},
                            {area.x + area.width - 1, area.y + area.height - 1}})
            EXPECT_EQ(shot.At(x, y), desk) << "corner " << x << "," << y;
        EXPECT_NE(shot.At(area.x + int(c.insideX * area.width),
                          area.y + int(c.insideY * area.height)),
                  desk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drawing, Shows,
    ::testing::Values(ShowCase{"xlogo", {"xlogo"}, 0.10, 0.30},
                      ShowCase{"xclock", {"xclock"}, 0.005, 0.50},
                      // The echoed text (14 characters) and the cursor in black on white.
                      ShowCase{"xterm",
                               {"xterm", "-e", "sh", "-c", "echo tiv draws text; exec cat"},
                               0.001, 0.80},
                      ShowCase{"xfd", {"xfd", "-fn", "fixed"}, 0.05, 0.50},
                      // Two eyes side by side: the left one's centre is inside.
                      ShowCase{"xeyes", {"xeyes"}, 0.05, 0.10, true, 0.25, 0.5},
                      ShowCase{"oclock", {"oclock"}, 0.005, 0.0, true, 0.5, 0.5}),
    [](const ::testing::TestParamInfo<ShowCase> &info) { return std::string(info.param.name); });

// xeyes shapes its window with the SHAPE extension.
TEST_F(Drawing, XwininfoShowsTheShapeOfXeyes) {
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"xeyes", "-display", server_->DisplayName()}, &frame));
    e2e::ClientResult info = Run({"xwininfo", "-name", "xeyes"});
    ASSERT_EQ(info.status, 0) << info.err;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(info.out, id, std::regex("Window id: (0x[0-9a-f]+)")))
        << info.out;
    e2e::ClientResult shape = Run({"xwininfo", "-shape", "-id", id[1]});
    EXPECT_EQ(shape.status, 0) << shape.err;
    EXPECT_NE(shape.out.find("Window shape extents:"), std::string::npos) << shape.out;
}

// The 32-bit fields of an XWD header, in the file's (most significant first) order.
enum XwdField {
    kHeaderSize, kFileVersion, kPixmapFormat, kPixmapDepth, kPixmapWidth, kPixmapHeight,
    kXOffset, kByteOrder, kBitmapUnit, kBitmapBitOrder, kBitmapPad, kBitsPerPixel,
    kBytesPerLine, kVisualClass, kRedMask, kGreenMask, kBlueMask, kBitsPerRgb,
    kColormapEntries, kNColors, kWindowWidth, kWindowHeight, kFieldCount = 25
};

TEST_F(Drawing, XwdDumpsTheRootAsTheScreenShowsIt) {
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"xlogo", "-display", server_->DisplayName()}, &frame));
    ASSERT_TRUE(desktop_.Idle());
    const std::string path = server_->Path("root.xwd");
    e2e::ClientResult r = Run({"xwd", "-root", "-out", path});
    ASSERT_EQ(r.status, 0) << r.err;
    e2e::Screenshot shot = desktop_.Shot();
    ASSERT_FALSE(shot.empty());

    const std::string dump = e2e::ReadFile(path);
    ASSERT_GE(dump.size(), size_t(kFieldCount) * 4);
    auto field = [&](int i) {
        uint32_t v;
        memcpy(&v, dump.data() + 4 * i, 4);
        return ntohl(v);
    };
    EXPECT_EQ(field(kFileVersion), 7u);
    EXPECT_EQ(field(kPixmapFormat), 2u); // ZPixmap
    EXPECT_EQ(field(kPixmapDepth), 8u);
    EXPECT_EQ(field(kBitsPerPixel), 8u);
    ASSERT_EQ(field(kPixmapWidth), uint32_t(shot.width()));
    ASSERT_EQ(field(kPixmapHeight), uint32_t(shot.height()));
    EXPECT_EQ(field(kWindowWidth), uint32_t(shot.width()));
    EXPECT_EQ(field(kWindowHeight), uint32_t(shot.height()));
    const uint32_t header = field(kHeaderSize), colours = field(kNColors),
                   line = field(kBytesPerLine);
    ASSERT_GE(header, uint32_t(kFieldCount) * 4);
    ASSERT_LE(colours, 256u);
    ASSERT_GE(line, uint32_t(shot.width()));
    ASSERT_EQ(dump.size(), size_t(header) + 12 * colours + size_t(line) * shot.height());
    // The colour table: pixel, red, green, blue (16 bits each), flags, pad. X tells each
    // colour as the display resolves it, 6, 6 and 4 bits of red, green and blue.
    std::vector<uint32_t> rgb(256, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < colours; i++) {
        const auto *e = reinterpret_cast<const unsigned char *>(dump.data() + header + 12 * i);
        const uint32_t pixel = uint32_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3];
        if (pixel < 256) rgb[pixel] = uint32_t(e[4]) << 16 | uint32_t(e[6]) << 8 | e[8];
    }
    const auto *pels =
        reinterpret_cast<const unsigned char *>(dump.data() + header + 12 * colours);
    int differ = 0;
    std::string first;
    for (int y = 0; y < shot.height(); y++)
        for (int x = 0; x < shot.width(); x++)
            if (rgb[pels[size_t(y) * line + x]] != (shot.At(x, y) & 0xFCFCF0)) {
                if (differ++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": pel " +
                            std::to_string(pels[size_t(y) * line + x]) + " is " +
                            Hex(rgb[pels[size_t(y) * line + x]]) + ", the screen shows " +
                            Hex(shot.At(x, y));
            }
    EXPECT_EQ(differ, 0) << "first at " << first;
    // The dump shows the frame with the logo in it.
    const e2e::Box area = desktop_.ToX(frame.client);
    EXPECT_GT(shot.Count(area, kBlack), area.width * area.height / 10);
}

// The root window has no window of its own on the desktop: its background, whatever xsetroot
// makes it, leaves the desktop showing through.
TEST_F(Drawing, XsetrootSolidLeavesTheDesktopShowingThroughTheRoot) {
    e2e::Screenshot before = desktop_.Shot();
    ASSERT_FALSE(before.empty());
    e2e::ClientResult r = Run({"xsetroot", "-solid", "red"});
    EXPECT_EQ(r.status, 0) << r.err;
    e2e::Screenshot after = desktop_.Shot();
    const e2e::Box screen{0, 0, after.width(), after.height()};
    EXPECT_EQ(after.Count(screen, 0xFF0000), 0);
    EXPECT_TRUE(after == before);
}

// The root's cursor is the pointer over client windows that inherit it: xsetroot's watch
// changes the platform's pointer there, and the X cursor brings the first one back.
TEST_F(Drawing, XsetrootCursorChangesThePointerOverClientWindows) {
    e2e::ClientFrame frame;
    ASSERT_TRUE(Open({"xlogo", "-display", server_->DisplayName()}, &frame));
    // X cursors show over the client windows of the active frame.
    server_->Control("frame " + frame.Handle() + " activate");
    const e2e::Box area = desktop_.ToX(frame.client);
    const int px = area.x + area.width / 2, py = area.y + area.height / 2;
    // The pointer as the screen shows it over the window's centre after a move there.
    auto pointer = [&] {
        server_->Control("pointer move " + desktop_.DesktopPoint(px + 1, py + 1));
        server_->Control("pointer move " + desktop_.DesktopPoint(px, py));
        e2e::Screenshot with = desktop_.Shot(true), without = desktop_.Shot(false);
        std::vector<uint32_t> cell;
        for (int y = py - 40; y < py + 40; y++)
            for (int x = px - 40; x < px + 40; x++)
                cell.push_back(with.At(x, y) == without.At(x, y) ? 0xFFFFFFFFu : with.At(x, y));
        return cell;
    };
    const std::vector<uint32_t> first = pointer();
    ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](uint32_t p) { return p != 0xFFFFFFFFu; }))
        << "no pointer drawn";
    e2e::ClientResult watch = Run({"xsetroot", "-cursor_name", "watch"});
    EXPECT_EQ(watch.status, 0) << watch.err;
    std::vector<uint32_t> watching;
    EXPECT_TRUE(e2e::WaitFor([&] { return (watching = pointer()) != first; }));
    e2e::ClientResult back = Run({"xsetroot", "-cursor_name", "X_cursor"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(e2e::WaitFor([&] { return pointer() == first; }));
}

} // namespace
