// The control channel as a test that drives a program meets it: a request whose action ends
// the program still gets its reply, the socket goes with the program, haloctl speaks plainly,
// and a desktop that nobody can answer says so.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "proc/child.h"
#include "proc/control_client.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EndingProgram : public ::testing::Test {
protected:
    testsupport::ScratchDir dir;
    pid_t pid = -1;
    testsupport::ControlClient control{dir / "ctl"};

    void TearDown() override {
        Disconnect();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string Socket() { return dir / "ctl"; }

    void Start(const std::vector<std::string> &args, bool control = true,
               const std::vector<std::string> &extraEnv = {}) {
        std::vector<std::string> env;
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "HALO_", 5) != 0) env.push_back(*e);
        env.push_back("HALO_RUNTIME_DIR=" + dir.path());
        env.push_back("HALO_TRANSCRIPT=" + (dir / "transcript"));
        env.push_back("HALO_USER_INI=" + (dir / "HALO.INI"));
        if (control) env.push_back("HALO_CONTROL=" + Socket());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::string program = ENDING_PROGRAM;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv, cenv;
        for (auto &a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto &e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string log = dir / "stderr";
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }

    void Disconnect() { control.Disconnect(); }

    std::string Ctl(const std::string &line) { return control.Request(line); }

    // Repeats a request until the pattern shows in its reply; the first group (or the match).
    std::string WaitFor(const std::string &request, const std::string &pattern) {
        std::regex re(pattern);
        auto until = Clock::now() + std::chrono::seconds(30);
        std::string last;
        while (Clock::now() < until) {
            last = Ctl(request);
            std::smatch m;
            if (std::regex_search(last, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "never saw " << pattern << " in:\n" << last;
        return "";
    }

    // Exit status, or -1 when it is still running after 30 s.
    int WaitExit() {
        auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Lines of a file once one of them holds the text (30 s at most).
    std::string WaitInFile(const std::string &path, const std::string &text) {
        auto until = Clock::now() + std::chrono::seconds(30);
        std::string s;
        while (Clock::now() < until) {
            s = Slurp(path);
            if (s.find(text) != std::string::npos) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "never saw " << text << " in " << path << ":\n" << s;
        return s;
    }
};

struct Ending {
    const char *name;
    std::vector<std::string> args;
    const char *ready;   // request polled until the program shows what the action takes
    const char *pattern; // in its reply; the first group is the HWND the action names
    const char *action;  // "%s" stands for that HWND
};

class EndingRequests : public EndingProgram, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingRequests, AreAnsweredBeforeTheProgramEnds) {
    const Ending &c = GetParam();
    // The reply once went missing about once in sixty tries on a busy machine.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Start(c.args);
        std::string h = WaitFor(c.ready, c.pattern);
        ASSERT_FALSE(h.empty());
        std::string action = c.action;
        if (size_t p = action.find("%s"); p != std::string::npos) action.replace(p, 2, h);
        EXPECT_EQ(Ctl(action), "ok\n") << action;
        Disconnect();
        ASSERT_EQ(WaitExit(), 0) << Slurp(dir / "stderr");
        // The socket went with the desktop, so that a later call hears there is none.
        EXPECT_NE(access(Socket().c_str(), F_OK), 0) << "the control socket was left behind";
    }
}

const Ending kEndings[] = {
    {"box_answer", {"box"}, "box list", "hwnd=(0x[0-9A-F]+)", "box answer ok"},
    {"box_key", {"box"}, "box list", "hwnd=(0x[0-9A-F]+)", "key 28"},
    {"box_answer_then_dosexit",
     {"box", "dosexit"},
     "box list",
     "hwnd=(0x[0-9A-F]+)",
     "box answer ok"},
    {"dlg_press", {"dialog"}, "dlg list", "dialog hwnd=(0x[0-9A-F]+) id=1 ", "dlg press %s 2"},
    {"frame_close",
     {"frame"},
     "list",
     "hwnd=(0x[0-9A-F]+) parent=0x[0-9A-F]+ depth=0 [^\n]*title=\"Ending\"",
     "frame %s close"},
    {"menu_pick",
     {"frame"},
     "list",
     "hwnd=(0x[0-9A-F]+) parent=0x[0-9A-F]+ depth=0 [^\n]*title=\"Ending\"",
     "menu %s pick 100"},
};

INSTANTIATE_TEST_SUITE_P(Requests, EndingRequests, ::testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.name); });

void PrintTo(const Ending &e, std::ostream *os) {
    *os << e.name;
}

TEST_F(EndingProgram, ABoxNobodyCanAnswerIsToldOnStderrAndInTheTranscript) {
    Start({"box"}, false);
    std::string err = WaitInFile(dir / "stderr", "nobody can see or drive this desktop");
    EXPECT_NE(err.find("HALO_CONTROL="), std::string::npos) << err;
    EXPECT_NE(err.find("HALO_VIEW="), std::string::npos) << err;
    WaitInFile(dir / "transcript", "box open id=1 style=0x0 title=\"Ending\" text=\"End now?\"");
}

TEST_F(EndingProgram, ABoxTheControlChannelCanAnswerWaitsQuietly) {
    Start({"box"});
    ASSERT_FALSE(WaitFor("box list", "hwnd=(0x[0-9A-F]+)").empty());
    EXPECT_EQ(Ctl("box answer ok"), "ok\n");
    Disconnect();
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(Slurp(dir / "stderr"), "");
    std::string t = Slurp(dir / "transcript");
    size_t open = t.find("box open id=1 ");
    size_t answered = t.find("box id=1 style=0x0 title=\"Ending\" text=\"End now?\" answer=1 "
                             "by=control");
    ASSERT_NE(open, std::string::npos) << t;
    ASSERT_NE(answered, std::string::npos) << t;
    EXPECT_LT(open, answered);
}

// What the desktop was told but could not do, or chose for itself, is said on stderr.
TEST_F(EndingProgram, StartUpChoicesAreToldOnStderr) {
    Start({"box"}, true, {"HALO_DISPLAY=1280x1024x24", "HALO_VIEW=vnc:0"});
    ASSERT_FALSE(WaitFor("box list", "hwnd=(0x[0-9A-F]+)").empty());
    EXPECT_EQ(Ctl("box answer ok"), "ok\n");
    Disconnect();
    ASSERT_EQ(WaitExit(), 0);
    std::string err = Slurp(dir / "stderr");
    EXPECT_NE(err.find("halo: the display cannot show HALO_DISPLAY=1280x1024x24"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("using 1024x768x8"), std::string::npos) << err;
    // The port the system chose, as the transcript has it.
    std::smatch m;
    std::string t = Slurp(dir / "transcript");
    ASSERT_TRUE(std::regex_search(t, m, std::regex("view vnc 127\\.0\\.0\\.1:([0-9]+)"))) << t;
    EXPECT_NE(m[1].str(), "0");
    EXPECT_NE(err.find("halo: live view on vnc 127.0.0.1:" + m[1].str() + "\n"), std::string::npos)
        << err;
}

// haloctl run as a newcomer would: from another directory, with a mistyped answer, after the
// desktop has gone.
TEST_F(EndingProgram, HaloctlSaysWhatHappened) {
    Start({"frame"});
    std::string h =
        WaitFor("list", "hwnd=(0x[0-9A-F]+) parent=0x[0-9A-F]+ depth=0 [^\n]*title=\"Ending\"");
    ASSERT_FALSE(h.empty());
    Disconnect();
    mkdir((dir / "here").c_str(), 0700);
    struct Case {
        std::string args;
        int status;
        const char *out, *err; // fragments of what it prints
    };
    auto haloctl = [&](const std::string &args, std::string *out, std::string *err) {
        std::string cmd = "cd '" + (dir / "here") + "' && " + TIV_BINARY_DIR + "/bin/haloctl -s '" +
                          Socket() + "' " + args + " >'" + (dir / "out") + "' 2>'" + (dir / "err") +
                          "'";
        int rc = system(cmd.c_str());
        *out = Slurp(dir / "out");
        *err = Slurp(dir / "err");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    const Case cases[] = {
        {"--help", 0, "notebook HWND turn PAGE", ""},
        {"box answer maybe", 1, "", "haloctl: unknown answer maybe"},
        {"box answer ok", 1, "", "haloctl: no open box"},
        {"screenshot shot.png", 0, "", ""},
        {"type ' '", 0, "", ""},
        {"frame " + h + " close", 0, "", ""},
    };
    for (const Case &c : cases) {
        std::string out, err;
        EXPECT_EQ(haloctl(c.args, &out, &err), c.status) << c.args << "\n" << out << err;
        EXPECT_NE(out.find(c.out), std::string::npos) << c.args << "\n" << out;
        if (*c.err)
            EXPECT_NE(err.find(c.err), std::string::npos) << c.args << "\n" << err;
        else
            EXPECT_EQ(err, "") << c.args;
    }
    // The relative path was taken in haloctl's directory.
    EXPECT_EQ(access((dir / "here/shot.png").c_str(), R_OK), 0);
    ASSERT_EQ(WaitExit(), 0);
    std::string out, err;
    EXPECT_EQ(haloctl("ping", &out, &err), 2);
    EXPECT_NE(err.find("no desktop listens on"), std::string::npos) << err;
}

} // namespace
