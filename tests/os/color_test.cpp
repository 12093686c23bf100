// The colour-name database: loading, comment lines, range checks and lookups.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os.h"
#include "os_env.h"
#include "osint.h"

// Checks how colour-name text becomes a database and how names are then found in it. Load puts the
// text into the sandbox and runs OsInit, which reads the file named by rgbPath; other tests hand
// text straight to LoadColorText. That function answers 0 when loaded, the number of the first bad
// line, or -1 when there is no colour at all. OsInit ends the process on such errors, so those
// tests run it in a child process. The database is process-wide and has to be freed between tests.
class ColorTest : public testing::Test {
protected:
    // The server is given a DOS path, while the tests write the same file through sandbox.xfiles.
    void SetUp() override { rgbPath = const_cast<char *>("C:\\xfiles\\rgb.txt"); }
    void TearDown() override { FreeColorDatabase(); }
    void Load(const std::string &text) {
        // Dropped first, so that the lookups after it can answer from the new text alone.
        FreeColorDatabase();
        sandbox.WriteFile(sandbox.xfiles + "/rgb.txt", text);
        OsInit();
    }
    // The name goes in by byte count and may contain a NUL. The three components are meaningful
    // only when this returns true.
    bool Lookup(const std::string &name, CARD16 rgb[3]) {
        return OsLookupColor(0, name.data(), static_cast<unsigned>(name.size()), &rgb[0], &rgb[1],
                             &rgb[2]) == 1;
    }
    OsSandbox sandbox;
};

TEST_F(ColorTest, LookupsIgnoreCaseButKeepInnerBlanks) {
    std::string longName(255, 'q');
    Load("! a comment line, as the system's file starts with\n"
         "255 250 250\t\tsnow\n"
         "\n"
         "  0   0 128\t\tnavy blue\n"
         "255 255 255\t\tWhite  \n"
         "1 2 3 " +
         longName + "\n");
    CARD16 rgb[3];
    ASSERT_TRUE(Lookup("SNOW", rgb));
    EXPECT_EQ(rgb[0], 65280);
    // The file's 250 becomes 250 * 256 = 64000.
    EXPECT_EQ(rgb[1], 64000);
    EXPECT_EQ(rgb[2], 64000);
    EXPECT_TRUE(Lookup("Navy Blue", rgb));
    EXPECT_EQ(rgb[2], 128 * 256);
    // The inner blank belongs to the name, whereas the blanks after "White" in the file were
    // dropped, as the next lookup shows.
    EXPECT_FALSE(Lookup("navyblue", rgb));
    ASSERT_TRUE(Lookup("white", rgb));
    EXPECT_EQ(rgb[0], 65280); // 255 * 256, as the file's values are scaled
    EXPECT_FALSE(Lookup("whit", rgb));
    EXPECT_FALSE(Lookup("", rgb));
    EXPECT_TRUE(Lookup(longName, rgb));
    // A longer name is another name, not its first 255 bytes.
    EXPECT_FALSE(Lookup(std::string(300, 'q'), rgb));
}

TEST_F(ColorTest, TheSystemDatabaseLoads) {
    // Uses the machine's own colour file where there is one, so the loader also meets real data;
    // without it the test is skipped, not failed.
    FILE *f = fopen("/etc/X11/rgb.txt", "r");
    if (!f) GTEST_SKIP() << "no /etc/X11/rgb.txt";
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    fclose(f);
    Load(text);
    CARD16 rgb[3];
    ASSERT_TRUE(Lookup("DarkSlateGray", rgb));
    EXPECT_EQ(rgb[0], 47 * 256);
    EXPECT_EQ(rgb[1], 79 * 256);
    EXPECT_EQ(rgb[2], 79 * 256);
    EXPECT_TRUE(Lookup("light goldenrod yellow", rgb));
}

TEST_F(ColorTest, BadLinesStopTheServerNamingTheLine) {
    using namespace std::string_literals;
    // The texts are std::string with the s suffix, because a plain literal would end at the first
    // embedded NUL and the bad byte would not reach the file.
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"1 2 3 red\n4 5 green\n", "Syntax error on line 2 color data base"},
        // A NUL is bad wherever it stands, and the lines after it keep their numbers.
        {"\0 1 2 3 red\n4 5 6 blue\n"s, "Syntax error on line 1 color data base"},
        {"1 2 3 red\n4 5 6 bl\0ue\n7 8 9 green\n"s, "Syntax error on line 2 color data base"},
        {"1 2 3 red\n! note\0\n"s, "Syntax error on line 2 color data base"},
        {"1 2 256 red\n", "Syntax error on line 1 color data base"},
        {"1 -2 3 red\n", "Syntax error on line 1 color data base"},
        {"1 2 3\n", "Syntax error on line 1 color data base"},
        {"! only a comment\n", "Couldn't open color database"},
        {"", "Couldn't open color database"},
    };
    for (const Case &c : cases) {
        sandbox.WriteFile(sandbox.xfiles + "/rgb.txt", c.text);
        // OsInit runs in a child process, so its exit does not end the test and no case inherits a
        // database from the one before.
        EXPECT_EXIT(OsInit(), testing::ExitedWithCode(1), c.message) << c.message;
    }
}

TEST_F(ColorTest, TextIsReadByByteCount) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"1 2 3 red\n4 5 6 blue"s, 0}, // no line end after the last line
        {"1 2 3 red\r\n\r\n4 5 6 blue\r\n"s, 0},
        {"1 2 3 red\n\0"s, 2},
        {"\0"s, 1},
        {"1 2 3 red\n4 5 6 bl\0ue\n7 8 9 green\n"s, 2},
        {"\n\n! nothing\n"s, -1},
    };
    CARD16 rgb[3];
    for (const Case &c : cases) {
        FreeColorDatabase();
        EXPECT_EQ(LoadColorText(c.text.data(), c.text.size()), c.result) << c.text;
        EXPECT_EQ(Lookup("red", rgb), c.result == 0) << c.text;
    }
    // A failed load leaves the loaded database as it was.
    std::string good = "4 5 6 blue\n";
    ASSERT_EQ(LoadColorText(good.data(), good.size()), 0);
    std::string bad = "1 2 3 green\n\0\n"s;
    EXPECT_EQ(LoadColorText(bad.data(), bad.size()), 2);
    EXPECT_TRUE(Lookup("blue", rgb));
    EXPECT_FALSE(Lookup("green", rgb));
    // Five bytes, the last one a NUL, are not the four-byte name blue; a lookup that stopped at
    // the NUL would find it.
    EXPECT_FALSE(Lookup("blue\0"s, rgb));
}

TEST_F(ColorTest, MissingDatabaseIsFatal) {
    // The message is matched as a regular expression, so the dots also stand for the path's
    // backslashes.
    EXPECT_EXIT(OsInit(), testing::ExitedWithCode(1),
                "Couldn't open color database 'C:.xfiles.rgb.txt'");
}

// A path naming something endless ends the start-up with the message instead of reading on.
TEST_F(ColorTest, OnlyAPlainFileOfBoundedSizeIsRead) {
    // This style runs the test anew in a fresh process for each child instead of continuing from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"device", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"sparse 1 GiB",
         [](const std::string &p) {
             int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             // Extends the empty file to 1 GiB without writing data, so the size alone, far above
             // the limit of 16777216 bytes, has to cause the refusal.
             ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
             close(fd);
         }},
    };
    for (const Case &c : cases) {
        std::string path = sandbox.xfiles + "/rgb.txt";
        // The earlier special file must go first: symlink and mkfifo fail on an existing path, and
        // opening the leftover pipe for writing would block.
        unlink(path.c_str());
        c.make(path);
        // The group with the line feed lets the match run across line ends, as two messages are
        // expected in this order.
        EXPECT_EXIT(OsInit(), testing::ExitedWithCode(1),
                    "is no plain file of at most 16777216 bytes(.|\n)*"
                    "Couldn't open color database")
            << c.what;
    }
}

TEST_F(ColorTest, LookupWithoutDatabaseFindsNothing) {
    CARD16 rgb[3];
    EXPECT_FALSE(Lookup("red", rgb));
}
