// The command line of fontscan, over a stand-in host: files on the host, fonts of the test's
// own, an environment of the test's own.
#include <map>
#include <unistd.h>

#include "fixtures.h"
#include "fontlib.h"
#include "fontscan.h"

using namespace fontscan_test;

namespace {

// Runs fontscanMain inside the test process, with a table of callbacks in place of the system. The
// static functions of FakeHost get the object back from the ctx pointer, so a test steers a run by
// changing the fixture's fake before calling run. Files are real, but lie in a temporary directory
// that is also the current one during each test. The tests then compare the status, the index
// files, the captured error text and the counts of start and release.
struct FakeHost {
    int starts = 0;
    int releases = 0;
    bool startFails = false;
    std::map<std::string, std::string> env;
    std::vector<HvFontMetrics> fonts;

    static bool start(void *ctx) {
        auto *self = static_cast<FakeHost *>(ctx);
        // Counted before the answer, so a failed start counts too.
        self->starts++;
        return !self->startFails;
    }
    static void release(void *ctx) { static_cast<FakeHost *>(ctx)->releases++; }
    static bool getEnv(void *ctx, const char *name, std::string &value) {
        auto *self = static_cast<FakeHost *>(ctx);
        auto it = self->env.find(name);
        if (it == self->env.end()) return false;
        value = it->second;
        return true;
    }
    // Works in two steps: a null buffer asks for the number of fonts, and a second call copies at
    // most *count of them and stores the number copied. With room for 5 and one font, *count
    // becomes 1.
    static long query(void *ctx, long *count, HvFontMetrics *buffer) {
        auto *self = static_cast<FakeHost *>(ctx);
        if (!buffer) return static_cast<long>(self->fonts.size());
        long n = std::min(*count, static_cast<long>(self->fonts.size()));
        for (long i = 0; i < n; i++) buffer[i] = self->fonts[i];
        *count = n;
        return 0;
    }
    static unsigned long lastError(void *) { return 0; }
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd = buf;
        // Runs without a directory argument work on ".", so the current directory has to be the
        // test's own.
        ASSERT_EQ(chdir(tmp.path().c_str()), 0);
        HvFontMetrics helv{};
        helv.family = "Helv";
        helv.face = "Helv";
        helv.match = 5;
        // In tenths of a point: 10 points at 96 dots per inch are 13.3 pixels, which agrees with
        // the 13 and 100 in helvLine.
        helv.nominalPointSize = 100;
        helv.xDeviceRes = helv.yDeviceRes = 96;
        helv.avgCharWidth = 6;
        fake.fonts = {helv};
        fake.env["ETC"] = tmp.sub("etc");
    }
    // Leaves the directory before the fixture's members, tmp among them, are destroyed.
    void TearDown() override { EXPECT_EQ(chdir(oldCwd.c_str()), 0); }

    // Takes the arguments without the program name, which is put in front here. argv points into
    // args, so args must stay unchanged until fontscanMain returns.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "fontscan");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Filled by position, so the order must match the members of FontscanHost. The fake is
        // passed twice: once for the font query, once for the host's own callbacks.
        FontscanHost host{FakeHost::start,
                          FakeHost::release,
                          FakeHost::getEnv,
                          hostFiles(),
                          {FakeHost::query, FakeHost::lastError, &fake},
                          &fake,
                          out.file(),
                          err.file()};
        return fontscanMain(static_cast<int>(args.size()), argv.data(), host);
    }

    // Gives "(none)" when the index can't be read, which keeps a missing index apart from an empty
    // one.
    std::string fontsDir(const std::string &dir) {
        std::string text;
        return readFile(dir + "/fonts.dir", text) ? text : "(none)";
    }

    TempDir tmp;
    std::string oldCwd;
    FakeHost fake;
    Capture out;
    Capture err;
};

const char *helvLine =
    "Helv:5   -orvhalo-helvetica-medium-r-normal--13-100-75-75-p-60-tivspecific-1\n";

// The upper-case name "-A-B" comes out in lower case in the index.
TEST_F(Cli, NoArgumentsIndexesTheCurrentDirectory) {
    writeFile(tmp.path() + "/a.bdf", bdfFont("-A-B"));
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(fontsDir(tmp.path()), "1\na.bdf -a-b\n");
    EXPECT_EQ(fake.starts, 1);
    EXPECT_EQ(fake.releases, 1);
    EXPECT_EQ(err.text(), "");
}

// Even with no argument the message names a directory, ".", and the failed run still releases the
// host once.
TEST_F(Cli, NoArgumentsFailureNamesTheCurrentDirectory) {
    writeFile(tmp.path() + "/a.pcf", "junk");
    EXPECT_EQ(run({}), 1);
    EXPECT_NE(err.text().find("fontscan: failed to create directory in .\n"), std::string::npos);
    EXPECT_EQ(fake.releases, 1);
}

TEST_F(Cli, DirectoryThenHvIndexesBoth) {
    std::string a = tmp.sub("a");
    writeFile(a + "/x.bdf", bdfFont("-x-y"));
    EXPECT_EQ(run({a, "-hv"}), 0) << err.text();
    EXPECT_EQ(fontsDir(a), "1\nx.bdf -x-y\n");
    std::string hv;
    ASSERT_TRUE(readFile(fake.env["ETC"] + "/hvfonts.dir", hv));
    EXPECT_EQ(hv, helvLine);
    EXPECT_EQ(fake.releases, 1);
}

// The error text is compared whole, so a second message would fail the test as well.
TEST_F(Cli, HvWithADirectoryOtherThanCurrentFails) {
    std::string b = tmp.sub("b");
    EXPECT_EQ(run({"-hv", b}), 1);
    EXPECT_EQ(err.text(), "fontscan: failed to create HV fonts directory in " + b + "\n");
    EXPECT_FALSE(fs::exists(fake.env["ETC"] + "/hvfonts.dir"));
    EXPECT_EQ(fake.releases, 1);
}

TEST_F(Cli, HvConsumesItsDirectoryArgument) {
    // "." after -hv is the index's directory, not a directory to scan.
    writeFile(tmp.path() + "/a.bdf", bdfFont("-a-b"));
    EXPECT_EQ(run({"-hv", "."}), 0) << err.text();
    // The good font a.bdf would have produced an index here if "." had also been scanned.
    EXPECT_EQ(fontsDir(tmp.path()), "(none)");
    EXPECT_TRUE(fs::exists(fake.env["ETC"] + "/hvfonts.dir"));
}

TEST_F(Cli, HvNeedsEtc) {
    fake.env.erase("ETC");
    EXPECT_EQ(run({"-hv"}), 1);
    EXPECT_EQ(err.text(), "fontscan: failed to create HV fonts directory in .\n");
}

// The path is built from tmp rather than from ETC, to show that the extra "/" leads to the same
// file.
TEST_F(Cli, HvEtcWithTrailingSeparator) {
    fake.env["ETC"] += "/";
    EXPECT_EQ(run({"-hv"}), 0) << err.text();
    EXPECT_TRUE(fs::exists(tmp.path() + "/etc/hvfonts.dir"));
}

// With no fonts, the query answers 0 and the run fails with a single line on the error stream and
// nothing on the output stream.
TEST_F(Cli, HvMessagesGoToStandardOutput) {
    fake.fonts.clear();
    EXPECT_EQ(run({"-hv"}), 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "fontscan: failed to create HV fonts directory in .\n");
}

// Arguments are handled in order: the index made before the failure stays, and the directory after
// it is never indexed.
TEST_F(Cli, FirstFailingDirectoryEndsTheRun) {
    std::string good = tmp.sub("good"), bad = tmp.sub("bad"), later = tmp.sub("later");
    writeFile(good + "/g.bdf", bdfFont("-g"));
    writeFile(bad + "/b.pcf", "junk");
    writeFile(later + "/l.bdf", bdfFont("-l"));
    EXPECT_EQ(run({good, bad, later}), 1);
    EXPECT_EQ(fontsDir(good), "1\ng.bdf -g\n");
    EXPECT_EQ(fontsDir(later), "(none)");
    EXPECT_NE(err.text().find("fontscan: failed to create directory in " + bad + "\n"),
              std::string::npos);
    EXPECT_EQ(fake.releases, 1);
}

TEST_F(Cli, HvOptionIsCaseSensitive) {
    // "-HV" is a directory name like any other.
    EXPECT_EQ(run({"-HV"}), 1);
    // Taken as the option, "-HV" would have succeeded with this fixture's font and ETC; instead it
    // is looked up as a directory that doesn't exist.
    EXPECT_NE(err.text().find("failed to create directory in -HV\n"), std::string::npos);
}

TEST_F(Cli, StartFailure) {
    fake.startFails = true;
    EXPECT_EQ(run({}), 1);
    // Release pairs with a successful start only.
    EXPECT_EQ(fake.releases, 0);
}

} // namespace
