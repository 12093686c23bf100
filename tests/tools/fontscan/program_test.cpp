// The fontscan program itself, on the platform: its files, its HaloView session and fonts.
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "fontlib.h"

extern char **environ;

using namespace fontscan_test;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started. An end by a signal is 128 plus its number,
    // so SIGSEGV, 11, gives 139.
    int status = -1;
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        etc = tmp.sub("etc");
        root = tmp.sub("root");
    }

    // Runs the program in directory cwd with args, in a sandbox of its own.
    Outcome run(const std::string &cwd, const std::vector<std::string> &args, bool withEtc = true,
                const std::vector<std::string> &extraEnv = {}) {
        std::string program = std::string(FONTSCAN_PROGRAM);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char **e = environ; *e; e++) {
            std::string v = *e;
            // The caller's own ETC and HALO_ settings are left out, so that the machine running
            // the test cannot change where the program looks.
            if (v.rfind("ETC=", 0) == 0 || v.rfind("HALO_", 0) == 0) continue;
            env.push_back(v);
        }
        env.push_back("HALO_ROOT=" + root);
        env.push_back("HALO_RUNTIME_DIR=" + root);
        env.push_back("HALO_BOX_AUTOANSWER=1");
        if (withEtc) env.push_back("ETC=" + etc);
        // A second ETC would leave it open which one counts, so a test that passes its own must
        // call with withEtc false.
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char *> cargv, cenv;
        // These point into the strings of argv and env, so neither vector may change before the
        // spawn.
        for (auto &a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto &e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        // Files rather than pipes, so that long output cannot block the program while waitpid
        // waits. Both lie in tmp, and a test that needs an empty current directory has to run in a
        // subfolder.
        std::string outPath = tmp.path() + "/out.txt", errPath = tmp.path() + "/err.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The actions run in the order they were added, so the output files are opened before the
        // directory changes.
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        Outcome r;
        pid_t pid;
        if (posix_spawn(&pid, program.c_str(), &fa, nullptr, cargv.data(), cenv.data()) == 0) {
            int st = 0;
            waitpid(pid, &st, 0);
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        posix_spawn_file_actions_destroy(&fa);
        readFile(outPath, r.out);
        readFile(errPath, r.err);
        return r;
    }

    std::string fontsDir(const std::string &dir) {
        std::string text;
        return readFile(dir + "/fonts.dir", text) ? text : "(none)";
    }

    TempDir tmp;
    std::string etc, root;
};

class ProgramOnPackage : public Program, public ::testing::WithParamInterface<const char *> {};

TEST_P(ProgramOnPackage, IndexesLikeTheScanOverTheHostFiles) {
    // The program, through the platform's enumeration and path mapping, writes what the
    // scan checked against the package's own index writes.
    fontlibInit();
    std::string dir = tmp.sub("fonts"), copy = tmp.sub("copy");
    const std::string installed = std::string("/usr/share/fonts/X11/") + GetParam();
    for (const auto &e : fs::directory_iterator(installed)) {
        std::string name = e.path().filename().string();
        // Names shorter than the 7 characters of .pcf.gz are dropped first, since size() - 7 is
        // unsigned and would wrap.
        if (name.size() < 7 || name.compare(name.size() - 7, 7, ".pcf.gz") != 0) continue;
        std::string plain = name.substr(0, name.size() - 3);
        ASSERT_TRUE(gunzipTo(e.path().string(), dir + "/" + plain));
        // A hard link gives both directories the same font bytes without a second copy, while each
        // still gets a fonts.dir of its own.
        fs::create_hard_link(dir + "/" + plain, copy + "/" + plain);
    }
    Outcome r = run(tmp.path(), {dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Capture err;
    ASSERT_TRUE(fontscanDirectory(hostFiles(), copy, err.file()));
    EXPECT_EQ(fontsDir(dir), fontsDir(copy));
    // Two missing indexes would also compare equal.
    EXPECT_NE(fontsDir(dir), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Packages, ProgramOnPackage, ::testing::Values("misc", "75dpi"));

TEST_F(Program, EdgeCases) {
    std::string a = tmp.sub("a"), empty = tmp.sub("empty"), upper = tmp.sub("upper");
    writeFile(a + "/x.bdf", bdfFont("-X-Y"));
    writeFile(upper + "/COURR10.BDF", bdfFont("-Adobe-Courier"));
    // On a case-sensitive disk this is a file other than fonts.dir, and the run must leave it
    // alone.
    writeFile(upper + "/FONTS.DIR", "old");
    writeFile(tmp.path() + "/here.bdf", bdfFont("-here"));

    Outcome none = run(tmp.path(), {});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(fontsDir(tmp.path()), "1\nhere.bdf -here\n");

    // A directory without fonts gets no index and is no failure, and a trailing slash is accepted.
    Outcome both = run(tmp.path(), {a, empty, upper + "/"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(fontsDir(a), "1\nx.bdf -x-y\n");
    EXPECT_EQ(fontsDir(empty), "(none)");
    EXPECT_EQ(fontsDir(upper), "1\nCOURR10.BDF -adobe-courier\n");
    std::string old;
    EXPECT_TRUE(readFile(upper + "/FONTS.DIR", old));
    EXPECT_EQ(old, "old");

    // Here -hv stands before a directory and the run fails, naming that directory. HvFontsIndex
    // gives the two in the other order and succeeds.
    Outcome bad = run(tmp.path(), {"-hv", a});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, FONTSCAN_PROGRAM + std::string(": failed to create HV fonts directory in ") +
                           a + "\n");

    Outcome missing = run(tmp.path(), {tmp.path() + "/nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(": failed to create directory in " + tmp.path() + "/nowhere\n"),
              std::string::npos);

    Outcome noEtc = run(tmp.path(), {"-hv"}, false);
    EXPECT_EQ(noEtc.status, 1);
}

TEST_F(Program, PlatformPaths) {
    // A HaloOS path on a mapped drive, in another case than on disk.
    std::string drive = tmp.sub("d"), fonts = tmp.sub("d/FONTS");
    writeFile(fonts + "/a.bdf", bdfFont("-a-b"));
    Outcome ok = run(tmp.path(), {"D:\\fonts"}, true, {"HALO_DRIVE_D=" + drive});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(fontsDir(fonts), "1\na.bdf -a-b\n");

    // The count promises one entry, but the line has just one word. The message must show the path
    // as it was given, not the host's.
    writeFile(fonts + "/fonts.scl", "1\nlonely\n");
    Outcome bad = run(tmp.path(), {"D:\\fonts\\"}, true, {"HALO_DRIVE_D=" + drive});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad format for D:\\fonts\\fonts.scl file\n"), std::string::npos)
        << bad.err;

    Outcome unmapped = run(tmp.path(), {"Q:\\fonts"});
    EXPECT_EQ(unmapped.status, 1);
}

TEST_F(Program, HvFontsIndexUnderAnEtcThatNamesNoFolderFails) {
    // An empty folder of its own, because run() puts out.txt and err.txt into tmp.path().
    std::string here = tmp.sub("here");
    // Q: is a drive with no mapping, and C:\NOPE is a folder that was never made.
    for (const char *etcValue : {"Q:\\ETC", "C:\\NOPE\\ETC"}) {
        SCOPED_TRACE(etcValue);
        Outcome r = run(here, {"-hv"}, false, {std::string("ETC=") + etcValue});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err,
                  FONTSCAN_PROGRAM + std::string(": failed to create HV fonts directory in .\n"));
        // Nothing lands in the current directory under the unmapped name, nor anything else.
        EXPECT_TRUE(fs::is_empty(here)) << fs::directory_iterator(here)->path();
    }
}

TEST_F(Program, HvFontsIndex) {
    std::string a = tmp.sub("a");
    writeFile(a + "/x.bdf", bdfFont("-x-y"));
    Outcome r = run(tmp.path(), {a, "-hv"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(fontsDir(a), "1\nx.bdf -x-y\n");
    std::string text;
    ASSERT_TRUE(readFile(etc + "/hvfonts.dir", text));
    std::vector<std::string> all = lines(text);
    EXPECT_FALSE(all.empty());
    // A line is face, colon, match number, three blanks and the font name. The match may be
    // negative, and a family holds no hyphen, as that would add a field. The fonts are the
    // platform's own, so the shape is checked and not the text.
    const std::regex line(R"([^:]+:-?\d+   -(adobe|orvhalo)-[^-]+-(medium|bold|demibold)-[rio]-)"
                          R"((normal|condensed|semicondensed)--\d+-\d+-\d+-\d+-[cp]-\d+-)"
                          R"(tivspecific-[01])");
    for (const auto &l : all) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        // lines() has taken off the line end, which counts towards the limit of 255.
        EXPECT_LE(l.size() + 1, 255u);
    }
}

} // namespace
