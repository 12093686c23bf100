// The netpanel program on the platform: fixture page modules, driven through the control
// channel as a user would, with the files and the transcript checked afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "proc/control_client.h"
#include "test_files.h"

// Spawns the netpanel program inside a private temporary directory, steers it with text requests
// over a control socket, and compares the files, transcript and exit status it leaves with
// expected values. A test first installs modules and puts its files, then calls start(), gets the
// main window's handle from frame() and passes that handle to the helpers that read pages, type a
// name or close the window. The program works on its own time, so the helpers poll its dialog and
// box lists until the expected text shows. wait_exit() comes last and reaps the child; TearDown()
// kills a child that is still running.
extern char **environ;

namespace {

using Files = std::map<std::string, std::string>;

using netpanel_test::put;
using netpanel_test::ReadFile;

// Every file below dir, by relative path.
void walk(const std::string &dir, const std::string &rel, Files &out) {
    // A directory that cannot be opened adds nothing, so a missing dir gives an empty map and no
    // error.
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (stat(p.c_str(), &st) != 0) continue;
        // Keys use rel as a prefix: inside ETC rel is "ETC/", giving "ETC/ZOL.INI". Directories
        // get no key of their own, so an empty one leaves no trace in the map.
        if (S_ISDIR(st.st_mode))
            walk(p, rel + n + "/", out);
        else
            out[rel + n] = ReadFile(p);
    }
    closedir(d);
}

// A snapshot that compares with ==: a file added, removed or changed makes two trees differ. Tests
// take one before start() and one after wait_exit().
Files tree(const std::string &dir) {
    Files f;
    walk(dir, "", f);
    return f;
}

// Holds one temporary directory, at most one child process and the client that talks to it.
// GoogleTest builds a new object for each test, so no state passes from one test to the next.
class NetpanelProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/netpanel-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        root = base + "/drive";
        run = base + "/run";
        mods = base + "/modules";
        // Only the path is given here, since no program is running yet; start() hands the same
        // path to the program in HALO_CONTROL.
        control = std::make_unique<testsupport::ControlClient>(run + "/ctl");
        // mkdir makes one level at a time, so root must come before root/ETC and root/HELP.
        for (const std::string &d : {root, run, mods, root + "/ETC", root + "/HELP"})
            mkdir(d.c_str(), 0700);
        // The help library must be found, or the program says so in a box first.
        put(root + "/HELP/NETPANEL.HLP", "");
    }

    void TearDown() override {
        // The test on pid matters: kill with -1 would signal every process the user may signal.
        // Waiting after the kill makes sure the child no longer writes below base when the
        // directory is removed.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        control.reset();
        // With an error_code remove_all reports a failure instead of throwing, and the assertion
        // turns it into a test failure.
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    // Links the named fixtures into mods, the only directory start() puts in HALO_MODULE_PATH, so
    // each test chooses its own set of modules. Call it before start().
    void install(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            std::string from = std::string(NETPANEL_FIXTURE_DIR) + "/" + n + ".so";
            ASSERT_EQ(symlink(from.c_str(), (mods + "/" + n + ".so").c_str()), 0) << n;
        }
    }

    // Launches the program with a built environment. withEtc=false leaves ETC unset, autoAnswer
    // lets boxes be answered without a call to answer(), and etc is a path as the program sees it:
    // C:\ETC is root/ETC on the host. Returning says only that the process was spawned, not that
    // its window is up.
    void start(bool withEtc = true, bool autoAnswer = false, const std::string &etc = "C:\\ETC") {
        std::vector<std::string> env;
        for (char **e = environ; *e; e++) {
            std::string v = *e;
            // rfind(x, 0) == 0 tests for a prefix. Inherited settings are dropped so that they
            // neither compete with the ones added below nor supply an ETC to the test that runs
            // without one.
            if (v.rfind("ETC=", 0) == 0 || v.rfind("HALO_", 0) == 0 || v.rfind("HELP=", 0) == 0 ||
                v.rfind("VIO_ORVKOR=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("HALO_ROOT=" + root);
        env.push_back("HALO_RUNTIME_DIR=" + run);
        env.push_back("HALO_MODULE_PATH=" + mods);
        env.push_back("HALO_CONTROL=" + run + "/ctl");
        env.push_back("HALO_TRANSCRIPT=" + run + "/transcript");
        env.push_back("HALO_USER_INI=" + run + "/HALO.INI");
        env.push_back("HELP=C:\\HELP");
        if (withEtc) env.push_back("ETC=" + etc);
        if (autoAnswer) env.push_back("HALO_BOX_AUTOANSWER=1");
        std::string program = NETPANEL_PROGRAM;
        // cenv holds pointers into the strings of env, so env must be complete before this loop
        // and stay alive until posix_spawn returns.
        std::vector<char *> argv{program.data(), nullptr}, cenv;
        for (auto &e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string log = run + "/stderr";
        // The log goes to run, outside root, so that error output cannot upset a comparison of
        // tree(root).
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }

    // One request; the reply's lines, the last being "ok..." or "error...". The program may
    // still be starting: the first connection waits for its socket.
    std::string ctl(const std::string &line) { return control->Request(line, 20); }

    // Polls "dlg list" until the pattern shows; its first group.
    std::string wait_for(const std::string &pattern) {
        std::regex re(pattern);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string last;
        while (std::chrono::steady_clock::now() < until) {
            last = ctl("dlg list");
            std::smatch m;
            // With a group in the pattern the caller gets just that part, such as the handle after
            // hwnd=; without one it gets the whole match.
            if (std::regex_search(last, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // ASSERT_ macros need a void function, so a timeout is recorded as a non-fatal failure and
        // "" is returned. Callers check for the empty string before using the handle.
        ADD_FAILURE() << "never saw " << pattern << " in:\n" << last;
        return "";
    }

    // The desktop lists box texts quoted: backslashes, quotes and line ends escaped.
    static std::string quoted(const std::string &s) {
        // C:\SYSTEM.CFG becomes C:\\SYSTEM.CFG, and a line end becomes a backslash followed by n,
        // so callers can write the text as the user would see it.
        std::string o;
        for (char c : s) {
            if (c == '"' || c == '\\')
                o += std::string("\\") + c;
            else if (c == '\n')
                o += "\\n";
            else
                o += c;
        }
        return o;
    }

    // Waits until the box list contains the plain text, which may be just a part of the message.
    // Returns the whole list, or "" after 20 seconds with a failure recorded.
    std::string wait_box(const std::string &plain) {
        std::string fragment = quoted(plain);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string last;
        while (std::chrono::steady_clock::now() < until) {
            last = ctl("box list");
            if (last.find(fragment) != std::string::npos) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no box with " << fragment << ":\n" << last;
        return "";
    }

    // Returns the exit status, or 128 plus the signal number for a child that was killed, so
    // signal 9 gives 137. Polling with WNOHANG keeps a hung program from blocking the run: after
    // 20 seconds the result is -1 and pid is kept for TearDown().
    int wait_exit() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                // Once reaped, the process number can be given to another process, so it must not
                // be signalled later.
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Accepts id 10 or 100 to 109, and only in the visible state, so the handle is returned once
    // the window is shown.
    std::string frame() {
        return wait_for("dialog hwnd=(0x[0-9A-F]+) id=10[0-9]? parent=0x[0-9A-F]+ state=visible");
    }

    // The notebook's pages: tab text -> (page id, window).
    std::map<std::string, std::pair<std::string, std::string>> pages(const std::string &f) {
        // Reads the list once, without polling, so call it after frame(). Tabs with the same text
        // share one key and the later page replaces the earlier; size() therefore counts distinct
        // tab texts.
        std::map<std::string, std::pair<std::string, std::string>> out;
        std::string l = ctl("notebook " + f + " list");
        // [^\n]* keeps a match within one line, so a page's id and window are not paired with the
        // tab of another page.
        std::regex re("page id=([0-9]+) window=(0x[0-9A-F]+)[^\n]* tab=\"([^\"]*)\"");
        for (std::sregex_iterator it(l.begin(), l.end(), re), end; it != end; ++it)
            out[(*it)[3]] = {(*it)[1], (*it)[2]};
        return out;
    }

    // Turns to the host-name page and types the name into its emptied field.
    void type_hostname(const std::string &f, const std::string &name) {
        // Each request is followed by wait-idle so that the next one meets its finished effect. A
        // failed assertion leaves only this helper, and the calling test goes on.
        auto p = pages(f);
        ASSERT_TRUE(p.count("~Hostname")) << ctl("notebook " + f + " list");
        auto [id, page] = p["~Hostname"];
        ASSERT_EQ(ctl("notebook " + f + " turn " + id).rfind("ok", 0), 0u);
        ctl("wait-idle 5000");
        ASSERT_EQ(ctl("dlg press " + page + " 25").rfind("ok", 0), 0u); // Defaults
        ctl("wait-idle 5000");
        // An empty name stops after Defaults and leaves the field blank.
        if (!name.empty()) {
            ASSERT_EQ(ctl("dlg type " + page + " 154 " + name).rfind("ok", 0), 0u);
            ctl("wait-idle 5000");
        }
    }

    // Closes the frame and presses a button of the closing dialog.
    void close_with(const std::string &f, int button) {
        // The tests pass 28 for Save, 1 for Discard and 29 for Cancel. It returns right after the
        // press; a question that follows is left to answer().
        ASSERT_EQ(ctl("frame " + f + " close").rfind("ok", 0), 0u);
        std::string dlg = wait_for("dialog hwnd=(0x[0-9A-F]+) id=12544 [^\n]*state=visible");
        ASSERT_FALSE(dlg.empty());
        ASSERT_EQ(ctl("dlg press " + dlg + " " + std::to_string(button)).rfind("ok", 0), 0u);
    }

    // The request names a button but no box, so waiting for the fragment first is what ties the
    // answer to the intended question.
    void answer(const std::string &fragment, const char *button) {
        ASSERT_FALSE(wait_box(fragment).empty());
        ASSERT_EQ(ctl(std::string("box answer ") + button).rfind("ok", 0), 0u);
    }

    // Reads the file afresh on each call, so a call before wait_exit() gives only what has been
    // written so far.
    std::string transcript() { return ReadFile(run + "/transcript"); }

    // root is the program's drive C:. run and mods lie beside it, so the socket, transcript, INI
    // file and module links stay out of tree(root).
    std::string base, root, run, mods;
    // -1 while there is no child to reap: before start() and after a successful wait_exit().
    pid_t pid = -1;
    std::unique_ptr<testsupport::ControlClient> control;
};

// The host name stands in two statements and the lines end in CR LF, so the expected texts show
// both what was replaced and that the rest was kept byte for byte.
const std::string OLD = "REM boot\r\nSET HOSTNAME=alpha\r\nSET DISPLAY=alpha:0.0\r\n";

TEST_F(NetpanelProgram, HostnameSaveYesWritesTheFilesBehindABackup) {
    install({"QPGTIV"});
    put(root + "/SYSTEM.CFG", OLD);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    auto p = pages(f);
    // The module's single page plus the program's own ~Hostname page.
    EXPECT_EQ(p.size(), 2u);
    EXPECT_TRUE(p.count("X Server"));
    type_hostname(f, "beta");
    close_with(f, 28); // Save
    answer("Do you want these fields updated in the C:\\SYSTEM.CFG", "yes");
    EXPECT_EQ(wait_exit(), 0);
    // In DISPLAY only the host part changes, and :0.0 stays. The backup checked next must hold the
    // old text in full.
    EXPECT_EQ(ReadFile(root + "/SYSTEM.CFG"),
              "REM boot\r\nSET HOSTNAME=beta\r\nSET DISPLAY=beta:0.0\r\n");
    EXPECT_EQ(ReadFile(root + "/CONFIG.BK1"), OLD);
    EXPECT_NE(ReadFile(root + "/ETC/ZOL.INI").find("NODE=beta"), std::string::npos);
    std::string t = transcript();
    EXPECT_NE(t.find("title=\"Configuration Tool\""), std::string::npos) << t;
    // The page module heard it was left and shown.
    EXPECT_NE(t.find("page module=QPGTIV"), std::string::npos) << t;
    EXPECT_NE(t.find("msg=0x1014"), std::string::npos) << t;
}

// An empty name takes the whole SET HOSTNAME line out instead of leaving a statement with no
// value. The backup is still written.
TEST_F(NetpanelProgram, DefaultsThenSaveRemovesTheHostnameStatement) {
    install({"QPGNFS"});
    put(root + "/SYSTEM.CFG", OLD);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    type_hostname(f, ""); // Defaults empties the field
    close_with(f, 28);
    answer("Do you want these fields updated", "yes");
    EXPECT_EQ(wait_exit(), 0);
    // Without the X server's pages the DISPLAY statement stays as it was.
    EXPECT_EQ(ReadFile(root + "/SYSTEM.CFG"), "REM boot\r\nSET DISPLAY=alpha:0.0\r\n");
    EXPECT_EQ(ReadFile(root + "/CONFIG.BK1"), OLD);
}

TEST_F(NetpanelProgram, DiscardYesChangesNoFile) {
    install({"QPGTIV", "QPGNFS"});
    put(root + "/SYSTEM.CFG", OLD);
    // Taken before start(), so a file the program creates at startup would count as a change too.
    Files before = tree(root);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    type_hostname(f, "beta");
    close_with(f, 1); // Discard
    answer("Are you sure you want to end the TCP/IP Configuration Notebook Program", "yes");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(tree(root), before);
    // Discard told the modules' first pages.
    EXPECT_NE(transcript().find("msg=0x101E"), std::string::npos);
}

TEST_F(NetpanelProgram, DiscardNoReturnsToTheNotebook) {
    install({"QPGNFS"});
    put(root + "/SYSTEM.CFG", OLD);
    Files before = tree(root);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    close_with(f, 1);
    answer("Are you sure", "no");
    ctl("wait-idle 5000");
    // The blank after 100 keeps a longer id that begins with 100 from matching.
    EXPECT_NE(ctl("dlg list").find("id=100 "), std::string::npos);
    // Cancel in the closing dialog is back to the notebook as well; then Save with nothing
    // changed writes nothing.
    close_with(f, 29);
    // close_with() does not wait for the dialog to go. Without this pause the next call could find
    // the old closing dialog still listed and press a button in it.
    ctl("wait-idle 5000");
    // No answer() follows because an unchanged Save asks nothing. If a question did appear, the
    // program would wait for it and wait_exit() would return -1.
    close_with(f, 28);
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(tree(root), before);
}

TEST_F(NetpanelProgram, ReadOnlySystemCfgAnsweredNoIsLeftAsItWas) {
    install({"QPGTIV"});
    put(root + "/SYSTEM.CFG", OLD);
    chmod((root + "/SYSTEM.CFG").c_str(), 0444);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    type_hostname(f, "beta");
    close_with(f, 28);
    // Three boxes come in a fixed order: agree to the update, decline to write the read-only file,
    // then acknowledge that the changes were not saved.
    answer("Do you want these fields updated", "yes");
    answer("is either marked as read only", "no");
    answer("were not saved", "ok");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(ReadFile(root + "/SYSTEM.CFG"), OLD);
    // access gives -1 for a missing file: declining must leave neither a backup nor a ZOL.INI.
    EXPECT_EQ(access((root + "/CONFIG.BK1").c_str(), F_OK), -1);
    EXPECT_EQ(access((root + "/ETC/ZOL.INI").c_str(), F_OK), -1);
}

TEST_F(NetpanelProgram, CancelAtAFailedSaveReturnsToTheNotebook) {
    // No at the first question sends the lines to CONFIG.ADD below ETC, which is missing.
    install({"QPGTIV"});
    put(root + "/SYSTEM.CFG", OLD);
    Files before = tree(root);
    start(true, false, "C:\\NOPE");
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    type_hostname(f, "beta");
    close_with(f, 28);
    // Both boxes name the same path, so the character after it tells them apart: a closing bracket
    // in the question, a line end in the message that follows.
    answer("C:\\NOPE\\TMP\\CONFIG.ADD)", "no");
    answer("C:\\NOPE\\TMP\\CONFIG.ADD\n", "ok");
    answer("could not be created.", "cancel");
    ctl("wait-idle 5000");
    EXPECT_NE(ctl("dlg list").find("id=100 "), std::string::npos);
    // waitpid with WNOHANG gives 0 while the child runs. The cancelled save must not have ended
    // the program, and since nothing is reaped here wait_exit() can still collect the status.
    EXPECT_EQ(pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0, true);
    close_with(f, 1);
    answer("Are you sure", "yes");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(tree(root), before);
}

// Takes the text of the first entry field 154 in the list. The "<no field>" result keeps a missing
// field distinct from an empty one.
std::string field_text(const std::string &dlgList) {
    std::smatch m;
    std::regex re("id=154 class=entry [^\n]*text=\"([^\"]*)\"");
    return std::regex_search(dlgList, m, re) ? m[1].str() : "<no field>";
}

TEST_F(NetpanelProgram, BlanksAndTooManyCharactersAreRefusedAsTyped) {
    install({"QPGTIV"});
    put(root + "/SYSTEM.CFG", OLD);
    // autoAnswer is on because each refused character may raise a box, and the test checks their
    // texts in the transcript afterwards.
    start(true, true);
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    // Only the blank is refused; the letters typed after it still arrive, giving "beta".
    type_hostname(f, "be ta");
    EXPECT_EQ(field_text(ctl("dlg list")), "beta");
    auto [id, page] = pages(f)["~Hostname"];
    ASSERT_EQ(ctl("dlg type " + page + " 154 " + std::string(80, 'x')).rfind("ok", 0), 0u);
    ctl("wait-idle 5000");
    // The field stops at 75 characters: 4 from "beta" and 71 of the 80 x's, so the last 9 are
    // refused.
    std::string name = "beta" + std::string(71, 'x');
    EXPECT_EQ(field_text(ctl("dlg list")), name);
    close_with(f, 28); // Save, and the question answered Yes by default
    EXPECT_EQ(wait_exit(), 0);
    std::string t = transcript();
    EXPECT_NE(t.find("text=\"Spaces are not allowed in this field.\""), std::string::npos) << t;
    EXPECT_NE(t.find("text=\"Attempting to type too many characters in this field.\""),
              std::string::npos)
        << t;
    EXPECT_EQ(ReadFile(root + "/SYSTEM.CFG"),
              "REM boot\r\nSET HOSTNAME=" + name + "\r\nSET DISPLAY=" + name + ":0.0\r\n");
}

TEST_F(NetpanelProgram, UndoRestoresTheStoredNameAndHelpNamesTheFieldsPanel) {
    install({"QPGNFS"});
    put(root + "/SYSTEM.CFG", OLD);
    Files before = tree(root);
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    type_hostname(f, "gamma");
    auto [id, page] = pages(f)["~Hostname"];
    EXPECT_EQ(field_text(ctl("dlg list")), "gamma");
    ASSERT_EQ(ctl("dlg press " + page + " 26").rfind("ok", 0), 0u);
    answer("Do you really want to undo your changes?", "yes");
    ctl("wait-idle 5000");
    EXPECT_EQ(field_text(ctl("dlg list")), "alpha");
    // Undo is off again, so a second press asks nothing.
    EXPECT_EQ(ctl("dlg press " + page + " 26").rfind("error", 0), 0u);
    // Help names the panel of the field that has the focus.
    ASSERT_EQ(ctl("dlg focus " + page + " 154").rfind("ok", 0), 0u);
    ASSERT_EQ(ctl("dlg press " + page + " 14").rfind("ok", 0), 0u);
    ctl("wait-idle 5000");
    EXPECT_NE(transcript().find("help panel=610 by=item"), std::string::npos) << transcript();
    // Undo brought back the stored name, so Save finds nothing changed, asks no question and
    // leaves the tree as it was.
    close_with(f, 28);
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(tree(root), before);
}

TEST_F(NetpanelProgram, ApplicationPagesHearTheContractMessages) {
    install({"QPGAPP"});
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    // Window handles are collected while the program runs, because the transcript identifies pages
    // only by handle and is searched after the exit. The fixture builds its tabs from the module
    // name after the first three letters, so QPGAPP gives "APP 1" to "APP 5".
    auto p = pages(f);
    ASSERT_EQ(p.size(), 5u);
    // Turning from the first page to the second produces the two messages checked first below:
    // 0x1014 at APP 1 and 0x100A, with mp1=2, at APP 2.
    ASSERT_EQ(ctl("notebook " + f + " turn " + p["APP 2"].first).rfind("ok", 0), 0u);
    ctl("wait-idle 5000");
    close_with(f, 1);
    answer("Are you sure", "yes");
    EXPECT_EQ(wait_exit(), 0);
    std::string t = transcript();
    // Rebuilds the line that the fixture's pageProc prints, so a change to that format must be
    // made here as well.
    auto heard = [&](const std::string &page, const char *msg, int mp1) {
        std::string w = p[page].second;
        std::string line =
            "page module=QPGAPP hwnd=" + w + " msg=" + msg + " mp1=" + std::to_string(mp1);
        return t.find(line) != std::string::npos;
    };
    EXPECT_TRUE(heard("APP 1", "0x1014", 0)) << t;
    EXPECT_TRUE(heard("APP 2", "0x100A", 2)) << t;
    // Pages 1 to 4 each hear 0x102D with their own number as mp1; the fifth must not hear it.
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(heard("APP " + std::to_string(i), "0x102D", i)) << i << t;
    EXPECT_FALSE(heard("APP 5", "0x102D", 5));
    EXPECT_NE(t.find("hwnd=" + p["APP 1"].second + " msg=0x1028"), std::string::npos) << t;
    EXPECT_NE(t.find("hwnd=" + p["APP 5"].second + " msg=0x1028"), std::string::npos) << t;
    EXPECT_TRUE(heard("APP 1", "0x101E", 0)) << t;
}

// One case of the layout test: the modules to install and the exact set of tabs the notebook must
// then show.
struct Layout {
    const char *name;
    std::vector<const char *> modules;
    std::vector<std::string> tabs; // in any order
};

class NetpanelLayouts : public NetpanelProgram, public ::testing::WithParamInterface<Layout> {};

TEST_P(NetpanelLayouts, ShowsThePagesOfTheInstalledModules) {
    const Layout &l = GetParam();
    // install() takes an initializer_list, which a vector cannot be passed as, so the modules are
    // linked one by one.
    for (const char *m : l.modules) install({m});
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    auto p = pages(f);
    std::vector<std::string> tabs;
    // The map yields its keys in sorted order, so sorting the wanted tabs is enough to compare the
    // two lists. Order is by character: "X25 10" comes before "X25 2".
    for (auto &[tab, ids] : p) tabs.push_back(tab);
    std::vector<std::string> want = l.tabs;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tabs, want) << ctl("notebook " + f + " list");
    close_with(f, 1);
    answer("Are you sure", "yes");
    EXPECT_EQ(wait_exit(), 0);
}

// With no pages from modules the notebook is empty, without even ~Hostname. TEMP stands for the
// QPGNFS page that sets no tab text, and of the twelve pages QPGX25 offers only the first ten
// appear.
const Layout kLayouts[] = {
    {"none", {}, {}},
    {"nfs only", {"QPGNFS"}, {"NFS 1", "TEMP", "~Hostname"}},
    {"apps hide the host page",
     {"QPGAPP", "QPGTIV"},
     {"APP 1", "APP 2", "APP 3", "APP 4", "APP 5", "X Server"}},
    {"empty enumerator", {"QPGSTK"}, {}},
    {"ten pages per module",
     {"QPGX25"},
     {"X25 1", "X25 10", "X25 2", "X25 3", "X25 4", "X25 5", "X25 6", "X25 7", "X25 8", "X25 9"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NetpanelLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) {
                             // GoogleTest does not accept blanks in a test name, so "nfs only"
                             // becomes nfs_only. Two names that differ only in such characters
                             // would clash.
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return n;
                         });

// GoogleTest finds this through the namespace of Layout, so it must stay in the same one; failure
// messages then show the case name instead of raw bytes.
void PrintTo(const Layout &l, std::ostream *os) {
    *os << l.name;
}

TEST_F(NetpanelProgram, AModuleCannotSwapTheHelpLibraryList) {
    // QPGSTK points the list at its own text; QPGX25 then writes past the end of the list.
    install({"QPGSTK", "QPGX25"});
    start();
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    // QPGSTK adds no page and QPGX25 is held to ten. The pages must still load, and the program
    // end with 0, after both modules have misused the list.
    EXPECT_EQ(pages(f).size(), 10u);
    close_with(f, 1);
    answer("Are you sure", "yes");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(transcript().find("STK.HLP"), std::string::npos) << transcript();
}

TEST_F(NetpanelProgram, WithoutEtcItEndsWithStatusOne) {
    // The message box is answered automatically and the program then ends by itself, so there is
    // no frame to wait for or close.
    start(false, true);
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_NE(transcript().find("The ETC environment variable cannot be found."),
              std::string::npos);
}

TEST_F(NetpanelProgram, MissingHelpLibraryIsToldOnce) {
    // SetUp() creates this file for the other tests, so it has to go before start().
    unlink((root + "/HELP/NETPANEL.HLP").c_str());
    start(true, true);
    std::string f = frame();
    ASSERT_FALSE(f.empty());
    // Nothing was changed, so Save ends the program without a question.
    close_with(f, 28);
    EXPECT_EQ(wait_exit(), 0);
    std::string t = transcript();
    EXPECT_NE(t.find("Help is not available because the NETPANEL help file could not be found."),
              std::string::npos)
        << t;
}

} // namespace
