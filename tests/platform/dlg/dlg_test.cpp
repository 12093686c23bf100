// Dialogs, controls, the notebook, menus, help, strings, pointers and NLS, driven as the
// programs drive them and through the control channel.
#include "win/fixture.h"

#include "halo/helpmgr.h"
#include "halo/nls.h"

#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

namespace {

// --- the program's own resources -------------------------------------------------------------

const HALODLGITEM kDlg300[] = {
    {"#1", 300, "Settings", 100, 100, 200, 120, 0, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
     nullptr},
    {"#5", 10, "Name:", 10, 90, 40, 10, WS_VISIBLE | SS_TEXT, 0, nullptr},
    {"#6", 154, "", 55, 90, 100, 12, WS_VISIBLE | WS_TABSTOP, 0, nullptr},
    {"#3", 22, "~Verbose", 10, 60, 80, 12, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, nullptr},
    {"#3", 1, "OK", 10, 10, 40, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, 0,
     nullptr},
    {"#3", 2, "Cancel", 60, 10, 40, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, nullptr},
    {"#3", 3, "Apply", 110, 10, 40, 16, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, 0,
     nullptr},
};
// The item count comes from the array, so a row added to kDlg300 is picked up here. The two
// templates further down carry a literal 2 and have to be changed by hand.
const HALODLGTEMPLATE kTmpl300{kDlg300, sizeof kDlg300 / sizeof kDlg300[0]};

// Unlike dialog 300, this template has WS_VISIBLE, so the dialog is on the screen once loaded and
// the notebook test can click on it without showing it first. BookProc finds the notebook control
// by its id, 800.
const HALODLGITEM kDlg301[] = {
    {"#1", 301, "Notebook", 20, 20, 300, 200, WS_VISIBLE,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, nullptr},
    {"#40", 800, "", 2, 2, 290, 170, WS_VISIBLE, 0, nullptr},
};
const HALODLGTEMPLATE kTmpl301{kDlg301, 2};

// The notebook's second page. It has neither frame flags nor WS_VISIBLE, because the notebook
// decides when a page window is shown.
const HALODLGITEM kDlg145[] = {
    {"#1", 145, "", 0, 0, 200, 100, 0, 0, nullptr},
    {"#3", 40, "Use ~DNS", 10, 60, 80, 12, WS_VISIBLE | BS_AUTOCHECKBOX, 0, nullptr},
};
const HALODLGTEMPLATE kTmpl145{kDlg145, 2};

// A 2 x 2 pointer: lower-left black, lower-right white, top row transparent.
const BYTE kAnd[] = {0x00, 0, 0, 0, 0xC0, 0, 0, 0};
const BYTE kXor[] = {0x40, 0, 0, 0, 0x00, 0, 0, 0};
const HALOPOINTERRES kPtr{2, 2, 0, 1, kAnd, kXor, nullptr};

// A menu whose pull-down is the menu itself: a table made wrongly.
extern const HALOMENU kLoopMenu;
// The item points at the menu and the menu at the item, so the menu is declared ahead with extern.
// Both hold only constant addresses, so the order of initialisation does not matter.
const HALOMENUITEM kLoopItems[] = {{50, "~Again", MIS_TEXT | MIS_SUBMENU, 0, &kLoopMenu}};
const HALOMENU kLoopMenu{kLoopItems, 1};

// Each row gives type, id, data and size. The string's size counts its terminating null: 16
// characters and one more make 17.
const HALORESOURCE kRes[] = {
    {RT_MENU, 9, &kLoopMenu, sizeof kLoopMenu},   {RT_DIALOG, 300, &kTmpl300, sizeof kTmpl300},
    {RT_DIALOG, 301, &kTmpl301, sizeof kTmpl301}, {RT_DIALOG, 145, &kTmpl145, sizeof kTmpl145},
    {RT_POINTER, 5102, &kPtr, sizeof kPtr},       {RT_STRING, 7, "Hello, resources", 17},
};
// SetUp installs this table as the program's module, and calls below that pass 0 as the module
// look up their resources in it.
const HALOMODULETABLE kProgram{"DLGTEST", nullptr, 0, kRes, sizeof kRes / sizeof kRes[0]};

// --- recording dialog procedures --------------------------------------------------------------

struct Seen {
    // Each message the recording procedures get, in order of arrival and noted before it is
    // handled. SettingsProc and BookProc both write here.
    std::vector<Msg> msgs;
    bool loadReturned = false;
    bool initBeforeReturn = false;
    // The mp2 of WM_INITDLG, which should be the pointer the caller gave when it made the dialog.
    void *initParam = nullptr;
    // The entry field's text, copied when the OK command arrives, since the field no longer exists
    // once WinDlgBox has returned.
    std::string textAtOk;
};
// Global because a window procedure has no other way to hand results to the test. SetUp replaces
// it with a fresh one, so nothing carries over between tests.
Seen gSeen;

// Records the message, does its extra work, then passes everything on to WinDefDlgProc. That last
// call has to stay: the default handling of WM_COMMAND is what dismisses the dialog with the
// button's id.
MRESULT EXPENTRY SettingsProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    gSeen.msgs.push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    if (msg == WM_INITDLG) {
        gSeen.initBeforeReturn = !gSeen.loadReturned;
        gSeen.initParam = mp2;
        // Set during WM_INITDLG so that the limit already holds when the first character is typed
        // or the test sets the text.
        WinSendDlgItemMsg(h, 154, EM_SETTEXTLIMIT, MPFROMSHORT(5), 0);
    }
    // Id 1 is the OK button. The text has to be read before the default procedure below ends the
    // dialog.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 1) {
        char b[64];
        WinQueryDlgItemText(h, 154, sizeof b, b);
        gSeen.textAtOk = b;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// The entry field's earlier procedure, as returned by WinSubclassWindow. NoSpaceProc calls through
// it without a check, so it must be set before the subclassed field gets a message.
PFNWP gOldEntry = nullptr;
int gSpacesRefused = 0;
// Swallows the space key by answering TRUE instead of calling the old procedure; all other
// messages go on to the entry field unchanged.
MRESULT EXPENTRY NoSpaceProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE) {
        // Both press and release are swallowed, but only the press is counted, so one typed space
        // adds one.
        if (!(SHORT1FROMMP(mp1) & KC_KEYUP)) ++gSpacesRefused;
        return MRFROMLONG(TRUE);
    }
    return gOldEntry(h, msg, mp1, mp2);
}

// Adds to the desktop fixture the program's resources, a path for loadable modules and a clean
// message record, along with helpers that read the transcript and talk to the control channel.
class Dlg : public Desktop {
protected:
    // The desktop comes up first; the resource table and the module path must be in place before a
    // test body loads dialogs, menus or strings.
    void SetUp() override {
        Desktop::SetUp();
        HaloSetProgramModule(&kProgram);
        // Lets DosLoadModule find the test modules, such as DLGFIX, by their bare name.
        setenv("HALO_MODULE_PATH", DLG_MODULE_DIR, 1);
        gSeen = Seen{};
    }
    // Undoes SetUp in reverse: the resource table is withdrawn while the desktop still exists.
    void TearDown() override {
        HaloSetProgramModule(nullptr);
        Desktop::TearDown();
    }
    // The lines of the transcript that start with a word.
    std::vector<std::string> Lines(const std::string &word) {
        std::vector<std::string> out;
        std::istringstream in(Transcript());
        // The space added to the word makes the match cover a whole word at the start of the line:
        // "help" takes "help panel=610" but not a line starting with "helper".
        for (std::string l; std::getline(in, l);)
            if (l.rfind(word + " ", 0) == 0) out.push_back(l);
        return out;
    }
    // Gives back copies, so a test may clear gSeen.msgs afterwards and still use the result.
    std::vector<Msg> SeenMsgs(ULONG msg) {
        std::vector<Msg> out;
        for (const Msg &m : gSeen.msgs)
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    // Polls `dlg list` from another thread until a dialog with this id is listed.
    static HWND WaitForDialog(ULONG id) {
        // The space after the id keeps 30 from matching 300. A dot does not match a line break, so
        // the visible state must stand on the same line as the id.
        std::regex re("dialog hwnd=(0x[0-9A-F]+) id=" + std::to_string(id) + " .*state=visible");
        // Up to 500 tries with 10 ms between them, so about five seconds at the least before it
        // gives up and returns 0.
        for (int i = 0; i < 500; ++i) {
            char reply[65536];
            HaloControlCommand("dlg list", reply, sizeof reply);
            std::cmatch m;
            if (std::regex_search(reply, m, re))
                return (HWND)strtoul(m[1].str().c_str(), nullptr, 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Sends one command from the calling thread and returns the whole reply. Driver threads use it
    // while the main thread is busy inside WinDlgBox.
    static std::string Ctl(const std::string &line) {
        char reply[65536];
        HaloControlCommand(line.c_str(), reply, sizeof reply);
        return reply;
    }
};

// --- dialogs ---------------------------------------------------------------------------------

TEST_F(Dlg, ModalDialogDrivenByTheControlChannel) {
    // The value is of no interest; the address is passed to WinDlgBox and must come back in
    // WM_INITDLG.
    int param = 42;
    // Atomic because the driver thread writes it. The strings below are plain, as the main thread
    // reads them only after the join.
    std::atomic<HWND> seen{0};
    std::string typed, pressed, disabledPress;
    // WinDlgBox does not return until the dialog is dismissed, so a second thread has to play the
    // user.
    std::thread driver([&] {
        HWND d = WaitForDialog(300);
        seen = d;
        if (!d) return;
        std::string hx = Hex(d);
        // Seven characters against a limit of five: a to e go in with one EN_CHANGE each, f and g
        // are refused with one EN_OVERFLOW each. The counts of 5 and 2 below come from this.
        typed = Ctl("dlg type " + hx + " 154 abcdefg");
        Ctl("dlg press " + hx + " 22");
        // Button 3 is disabled in the template, so the press must be answered with an error and
        // must not end the dialog.
        disabledPress = Ctl("dlg press " + hx + " 3");
        Ctl("wait-idle 5000");
        // OK comes last because it ends the dialog. The wait before it gives the typing time to
        // reach the field whose text is read on OK.
        pressed = Ctl("dlg press " + hx + " 1");
    });
    ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, &param);
    // Joined before any of the driver's strings are looked at; reading them sooner would be a data
    // race.
    driver.join();
    ASSERT_NE(seen.load(), 0u);
    EXPECT_EQ(r, 1u);
    EXPECT_TRUE(gSeen.initBeforeReturn);
    EXPECT_EQ(gSeen.initParam, &param);
    EXPECT_EQ(typed, "ok\n");
    EXPECT_EQ(pressed, "ok\n");
    EXPECT_NE(disabledPress.find("error"), std::string::npos);
    // The text limit of 5 holds; every refused character is an overflow.
    EXPECT_EQ(gSeen.textAtOk, "abcde");
    int changes = 0, overflows = 0, checks = 0;
    for (const Msg &m : SeenMsgs(WM_CONTROL)) {
        // WM_CONTROL packs two values into mp1: the control's id in the low 16 bits and the
        // notification code in the next 16.
        USHORT id = (USHORT)m.mp1, code = (USHORT)(m.mp1 >> 16);
        if (id == 154 && code == EN_CHANGE) ++changes;
        if (id == 154 && code == EN_OVERFLOW) ++overflows;
        if (id == 22 && code == BN_CLICKED) ++checks;
    }
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(overflows, 2);
    EXPECT_EQ(checks, 1);
    // WM_INITDLG comes first; the dismissed dialog is gone.
    ASSERT_FALSE(gSeen.msgs.empty());
    auto firstInit = std::find_if(gSeen.msgs.begin(), gSeen.msgs.end(),
                                  [](const Msg &m) { return m.msg == WM_INITDLG; });
    ASSERT_NE(firstInit, gSeen.msgs.end());
    EXPECT_FALSE(WinIsWindow(hab, seen.load()));
    auto lines = Lines("dialog");
    // One line for the load and one for the dismissal; pressing the disabled button must not have
    // added a dialog line.
    ASSERT_EQ(lines.size(), 2u) << Transcript();
    EXPECT_NE(lines[0].find("dialog load id=300"), std::string::npos);
    EXPECT_NE(lines[0].find("title=\"Settings\""), std::string::npos);
    EXPECT_NE(lines[1].find("dialog dismiss id=300"), std::string::npos);
    EXPECT_NE(lines[1].find("result=1"), std::string::npos);
}

// The same dialog as above, answered this time by a separate process with Cancel, so the result is
// 2 instead of 1.
TEST_F(Dlg, ModalDialogAnsweredThroughHaloctl) {
    // haloctl lies beside the test program and talks to the desktop's socket.
    char self[4096];
    // readlink does not end its result with a null, so the string is built from the returned
    // length. On failure a relative path is used.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe = n > 0 ? std::string(self, (size_t)n) : "./x";
    // Cuts the program's own name from its path and puts haloctl in its place. The socket path is
    // quoted because popen passes the line to a shell.
    std::string ctl = exe.substr(0, exe.rfind('/')) + "/haloctl -s '" + dir + "/control' ";
    // The socket opens with the process's first desktop (each test runs alone under ctest).
    if (access((dir + "/control").c_str(), F_OK) != 0) GTEST_SKIP() << "no control socket here";
    // Returns what the command printed, followed by "[exit N]" if it failed. An empty string
    // therefore means success without output, which is what the check on the press relies on.
    auto run = [&](const std::string &args) {
        std::string out;
        if (FILE *p = popen((ctl + args).c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p)) out += buf;
            if (int rc = pclose(p)) out += "[exit " + std::to_string(WEXITSTATUS(rc)) + "]";
        }
        return out;
    };
    std::string listed, pressed;
    std::thread driver([&] {
        std::regex re("dialog hwnd=(0x[0-9A-F]+) id=300 .*state=visible");
        std::smatch m;
        // Each try starts a new process, so this polls less often than WaitForDialog.
        for (int i = 0; i < 200; ++i) {
            listed = run("dlg list");
            if (std::regex_search(listed, m, re)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The match holds iterators into listed, which therefore must not change until the press
        // is built; the break sees to that. If nothing matched, the dialog is cancelled from
        // inside the process, so that WinDlgBox can return and the checks can report the failure.
        if (!m.empty())
            pressed = run("dlg press " + m[1].str() + " 2");
        else
            Ctl("dlg press " + std::to_string(WaitForDialog(300)) + " 2"); // end the dialog
    });
    ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    driver.join();
    EXPECT_EQ(r, 2u);
    EXPECT_NE(listed.find("control hwnd="), std::string::npos) << listed;
    EXPECT_NE(listed.find("id=154 class=entry"), std::string::npos) << listed;
    EXPECT_NE(listed.find("limit=5"), std::string::npos) << listed;
    EXPECT_EQ(pressed, "");
}

// Each case acts before the dialog's loop runs. Posted messages wait in the queue until
// WinProcessDlg takes them, while a dismissal made beforehand must still give its value, 77, once
// the loop is entered.
TEST_F(Dlg, DismissValueAndDefaultHandling) {
    struct Case {
        const char *what;
        std::function<void(HWND)> act;
        ULONG expect;
    } cases[] = {
        {"cancel button", [](HWND d) { WinPostMsg(d, WM_COMMAND, MPFROMLONG(2), 0); }, 2},
        {"close", [](HWND d) { WinPostMsg(d, WM_CLOSE, 0, 0); }, DID_CANCEL},
        {"own value", [](HWND d) { WinDismissDlg(d, 77); }, 77},
        {"enter presses the default button",
         [](HWND d) {
             // The key goes to the entry field, not to the dialog, so the case also covers the way
             // from the focused control to the button with BS_DEFAULT, whose id is 1.
             HWND e = WinWindowFromID(d, 154);
             WinSetFocus(HWND_DESKTOP, e);
             // In mp1 the low word holds the flags and the top byte the scan code. In mp2 the low
             // word holds the character, 13, and the high word the virtual key.
             WinPostMsg(e, WM_CHAR, MPFROMLONG(KC_VIRTUALKEY | KC_SCANCODE | (0x1Cu << 24)),
                        MPFROM2SHORT(13, VK_NEWLINE));
         },
         1},
    };
    for (const Case &c : cases) {
        HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
        ASSERT_NE(d, 0u) << c.what;
        EXPECT_FALSE(WinIsWindowVisible(d)) << c.what; // the template is not visible
        c.act(d);
        EXPECT_EQ(WinProcessDlg(d), c.expect) << c.what;
        // WinProcessDlg hides the dismissed dialog but leaves it in existence, so the caller has
        // to destroy it. WinDlgBox needs no such step.
        EXPECT_FALSE(WinIsWindowVisible(d)) << c.what;
        WinDestroyWindow(d);
    }
    // A missing template loads nothing.
    EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 999, nullptr), 0u);
    // The two calls report a missing template differently: loading gives a null handle, running
    // gives DID_ERROR.
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 999, nullptr), DID_ERROR);
}

// Destroys the window named by mp1.
MRESULT EXPENTRY DestroyerProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_USER) WinDestroyWindow((HWND)LONGFROMMP(mp1));
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// A quit taken inside a dialog ends it and goes back to the queue for the outer loop, even
// when the window it names has gone meanwhile.
TEST_F(Dlg, QuitForAWindowGoneInsideADialogStillReachesTheOuterLoop) {
    ASSERT_TRUE(WinRegisterClass(hab, "DlgDestroyer", DestroyerProc, 0, 0));
    // Two object windows of the same class: a is the one the quit will name, and k is the one told
    // to destroy it.
    HWND a = WinCreateWindow(HWND_OBJECT, "DlgDestroyer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                             nullptr, nullptr);
    HWND k = WinCreateWindow(HWND_OBJECT, "DlgDestroyer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                             nullptr, nullptr);
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    ASSERT_NE(d, 0u);
    // The order matters. The destruction is queued ahead of the quit, so a is already gone when
    // the dialog's loop reaches WM_QUIT, and the quit must not be dropped along with its window.
    WinPostMsg(k, WM_USER, MPFROMLONG(a), 0);
    WinPostMsg(a, WM_QUIT, MPFROMLONG(5), 0);
    EXPECT_EQ(WinProcessDlg(d), (ULONG)DID_ERROR);
    EXPECT_FALSE(WinIsWindow(0, a));
    QMSG m{};
    // The filter admits only WM_QUIT, so other messages left in the queue cannot be mistaken for
    // it.
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
    EXPECT_EQ(m.hwnd, a) << "it keeps its window";
    EXPECT_EQ(LONGFROMMP(m.mp1), 5u);
    WinDestroyWindow(d);
    WinDestroyWindow(k);
}

TEST_F(Dlg, DialogItemCalls) {
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    ASSERT_NE(d, 0u);
    EXPECT_TRUE(WinSetDlgItemText(d, 154, "abcdefgh")); // cut to the limit of 5
    char b[32];
    // The returned length leaves out the terminating null.
    EXPECT_EQ(WinQueryDlgItemText(d, 154, sizeof b, b), 5u);
    EXPECT_STREQ(b, "abcde");
    // The buffer size counts the null: three bytes hold two characters and the end.
    EXPECT_EQ(WinQueryDlgItemText(d, 154, 3, b), 2u);
    EXPECT_STREQ(b, "ab");
    EXPECT_EQ(WinQueryDlgItemTextLength(d, 154), 5);
    // Set on the window itself, the field keeps its limit too, and its owner hears of it.
    gSeen.msgs.clear();
    EXPECT_TRUE(WinSetWindowText(WinWindowFromID(d, 154), "0123456789"));
    EXPECT_EQ(WinQueryDlgItemText(d, 154, sizeof b, b), 5u);
    EXPECT_STREQ(b, "01234");
    // Setting ten characters at once gives a single EN_CHANGE, not one for each character, and no
    // EN_OVERFLOW for the five cut off. Typing behaves differently, as the first test shows.
    ASSERT_EQ(SeenMsgs(WM_CONTROL).size(), 1u);
    EXPECT_EQ(SeenMsgs(WM_CONTROL)[0].mp1, (uintptr_t)MPFROM2SHORT(154, EN_CHANGE));
    // The cast turns -12 into 65524. The last argument, TRUE, asks for a signed reading, so the
    // sign survives the way through the text and back.
    EXPECT_TRUE(WinSetDlgItemShort(d, 10, (USHORT)-12, TRUE));
    SHORT v = 0;
    EXPECT_TRUE(WinQueryDlgItemShort(d, 10, &v, TRUE));
    EXPECT_EQ(v, -12);
    // The whole text has to be a number; leading digits alone are not enough.
    WinSetDlgItemText(d, 10, "12x");
    EXPECT_FALSE(WinQueryDlgItemShort(d, 10, &v, TRUE));
    EXPECT_TRUE(WinIsControlEnabled(d, 1));
    EXPECT_TRUE(WinEnableControl(d, 1, FALSE));
    EXPECT_FALSE(WinIsControlEnabled(d, 1));
    EXPECT_FALSE(WinIsControlEnabled(d, 3));
    // The return value is the state before the call, here unchecked.
    EXPECT_EQ(WinCheckButton(d, 22, 1), 0);
    EXPECT_EQ(WinQueryButtonCheckstate(d, 22), 1);
    // An id that no item has makes the calls fail with FALSE or a length of 0.
    EXPECT_FALSE(WinSetDlgItemText(d, 4242, "x"));
    EXPECT_EQ(WinQueryDlgItemText(d, 4242, sizeof b, b), 0u);
    WinDestroyWindow(d);
}

TEST_F(Dlg, EntryFieldTypingGoesThroughTheSubclassChain) {
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    ASSERT_NE(d, 0u);
    HWND e = WinWindowFromID(d, 154);
    // Replaces the limit of 5 that SettingsProc set, so that a refused character can only be the
    // work of the subclass.
    WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(75), 0);
    // NoSpaceProc depends on this assignment, so no key is sent to the field until it is done.
    gOldEntry = WinSubclassWindow(e, NoSpaceProc);
    ASSERT_NE(gOldEntry, nullptr);
    gSpacesRefused = 0;
    std::string hx = Hex(d);
    // The rest of the line after the id is typed as it stands, space and backslash included. The
    // space is taken by NoSpaceProc, which leaves "ab\c" and a count of one.
    EXPECT_EQ(Control("dlg type " + hx + " 154 a b\\c"), "ok\n");
    Pump();
    char b[80];
    WinQueryDlgItemText(d, 154, sizeof b, b);
    EXPECT_STREQ(b, "ab\\c");
    EXPECT_EQ(gSpacesRefused, 1);
    // Nothing has set the focus so far; typing through the channel moves it to the field.
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), e);
    // Keys from the input path reach the focused field the same way.
    WinShowWindow(d, TRUE);
    // The command below names no window, so the dialog must be active and the field must have the
    // focus for the key to arrive there.
    WinSetActiveWindow(HWND_DESKTOP, d);
    WinSetFocus(HWND_DESKTOP, e);
    Control("type Z");
    Settle();
    WinQueryDlgItemText(d, 154, sizeof b, b);
    EXPECT_STREQ(b, "ab\\cZ");
    WinDestroyWindow(d);
}

TEST_F(Dlg, EntryFieldTakesOnlyCharactersOfOneByte) {
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    ASSERT_NE(d, 0u);
    HWND e = WinWindowFromID(d, 154);
    // A character code beyond one byte would be cut to its low byte: a line break here.
    for (USHORT ch : {(USHORT)0x10A, (USHORT)0x141, (USHORT)0xFF09}) {
        // The text is set anew for each code, so one wrongly accepted character cannot hide the
        // next. Cut to a byte, the three codes would be 0x0A, 0x41 and 0x09.
        WinSetDlgItemText(d, 154, "ab");
        WinSendMsg(e, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT(ch, 0));
        char b[16];
        WinQueryDlgItemText(d, 154, sizeof b, b);
        EXPECT_STREQ(b, "ab") << std::hex << ch;
    }
    // The largest code that fits is 0xFF, so 0xE9 is accepted and stored unchanged as one byte.
    WinSendMsg(e, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT(0xE9, 0));
    char b[16];
    WinQueryDlgItemText(d, 154, sizeof b, b);
    EXPECT_STREQ(b, "ab\xE9");
    WinDestroyWindow(d);
}

// --- notebook --------------------------------------------------------------------------------

struct Book {
    // Filled by BookProc while it handles WM_INITDLG. The page ids name pages inside the notebook,
    // while the page handles are the dialog windows shown on them.
    HWND dlg = 0, book = 0, page1 = 0, page2 = 0;
    ULONG id1 = 0, id2 = 0;
};
// Global because it is filled while WinLoadDlg is still running, before the test has the dialog's
// handle.
Book gBook;

// Records messages as SettingsProc does, and builds the notebook on WM_INITDLG: insert a page, set
// its tab text, load its dialog, attach that dialog to the page. The id returned by the insertion
// is needed for the later steps.
MRESULT EXPENTRY BookProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    gSeen.msgs.push_back(Msg{h, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == BKN_PAGESELECTED) {
        // Keep the notification's contents, which live only during the call.
        auto *p = (PPAGESELECTNOTIFY)mp2;
        // Replaces the pointer in the record just added by both page ids, the old one in the upper
        // 32 bits and the new one in the lower. This needs a uintptr_t of 64 bits; the test takes
        // the pair apart the same way.
        gSeen.msgs.back().mp2 = ((uintptr_t)p->ulPageIdCur << 32) | p->ulPageIdNew;
        return 0;
    }
    if (msg == WM_INITDLG) {
        HWND nb = WinWindowFromID(h, 800);
        gBook.book = nb;
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(nb, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(15),
                                          MPFROMLONG(BKA_BACKGROUNDPAGECOLORINDEX))));
        EXPECT_TRUE(LONGFROMMR(
            WinSendMsg(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(90, 25), MPFROMSHORT(BKA_MAJORTAB))));
        // 0x77 selects no kind of tab or button the control knows, so the message has to answer
        // FALSE.
        EXPECT_FALSE(
            LONGFROMMR(WinSendMsg(nb, BKM_SETDIMENSIONS, MPFROM2SHORT(9, 9), MPFROMSHORT(0x77))));
        HMODULE mod = 0;
        char fail[100];
        EXPECT_EQ(DosLoadModule(fail, sizeof fail, "DLGFIX", &mod), NO_ERROR);
        gBook.id1 = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, 0,
                                          MPFROM2SHORT(BKA_AUTOPAGESIZE | BKA_MAJOR, BKA_LAST)));
        WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(gBook.id1), MPFROMP("~Hostname"));
        // Loaded as a child of the book dialog; attaching it to its page makes the notebook its
        // parent, which the test checks. Its template comes from the module, that of the second
        // page from the program.
        gBook.page1 = WinLoadDlg(h, 0, WinDefDlgProc, mod, 144, nullptr);
        WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(gBook.id1), MPFROMLONG(gBook.page1));
        // BKA_LAST appends, so this page follows the first, and it does not become the top page.
        gBook.id2 = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, 0,
                                          MPFROM2SHORT(BKA_AUTOPAGESIZE | BKA_MAJOR, BKA_LAST)));
        WinSendMsg(nb, BKM_SETTABTEXT, MPFROMLONG(gBook.id2), MPFROMP("~Network"));
        gBook.page2 = WinLoadDlg(h, 0, WinDefDlgProc, 0, 145, nullptr);
        WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(gBook.id2), MPFROMLONG(gBook.page2));
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

TEST_F(Dlg, TwoPageNotebookDrivenByTheControlChannel) {
    // Clears what an earlier run may have left, since SetUp resets only gSeen. It must come before
    // the load, which fills the structure.
    gBook = Book{};
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, BookProc, 0, 301, nullptr);
    ASSERT_NE(d, 0u);
    Settle();
    HWND nb = gBook.book;
    ASSERT_NE(nb, 0u);
    ASSERT_NE(gBook.id1, 0u);
    ASSERT_NE(gBook.id2, 0u);
    EXPECT_NE(gBook.id1, gBook.id2);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGECOUNT, 0, 0)), 2u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_TOP, 0))), gBook.id1);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, MPFROMLONG(gBook.id1),
                                    MPFROM2SHORT(BKA_NEXT, 0))),
              gBook.id2);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(gBook.id2), 0)),
              gBook.page2);
    // Only the top page's window is shown, and inserting the second page leaves the first on top.
    EXPECT_TRUE(WinIsWindowVisible(gBook.page1));
    EXPECT_FALSE(WinIsWindowVisible(gBook.page2));
    EXPECT_EQ(WinQueryWindow(gBook.page1, QW_PARENT), nb);
    // Inserting next to an unknown page fails with 0.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, MPFROMLONG(0xDEAD),
                                    MPFROM2SHORT(BKA_MAJOR, BKA_NEXT))),
              0u);

    std::string hx = Hex(d);
    std::string list = Control("dlg list");
    EXPECT_NE(list.find("class=notebook"), std::string::npos) << list;
    EXPECT_NE(list.find("tab=\"~Network\""), std::string::npos) << list;
    EXPECT_EQ(Control("notebook " + hx + " turn " + std::to_string(gBook.id2)), "ok\n");
    EXPECT_NE(Control("notebook " + hx + " turn 12345").find("error"), std::string::npos);
    // Numbers beyond 32 bits name no window or page, rather than the one they wrap to.
    char wide[32];
    // Writes a 1 in front of the eight hex digits, which adds 2 to the power of 32. Cut to 32
    // bits, the number would be the valid handle again, so only a range check can refuse it.
    snprintf(wide, sizeof wide, "0x1%08X", (unsigned)d);
    for (std::string req :
         {std::string("notebook ") + wide + " list",
          "notebook " + hx + " turn " + std::to_string(gBook.id1 + (1ull << 32)),
          std::string("dlg focus ") + wide + " 800", std::string("menu ") + wide + " list"})
        EXPECT_EQ(Control(req).rfind("error", 0), 0u) << req;
    Settle();
    EXPECT_FALSE(WinIsWindowVisible(gBook.page1));
    EXPECT_TRUE(WinIsWindowVisible(gBook.page2));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_TOP, 0))), gBook.id2);
    // Back by the pointer: a click on the first tab.
    SWP swp;
    WinQueryWindowPos(nb, &swp);
    // The origin is the lower left corner, so ten below the full height is near the top edge,
    // inside the first tab, which was given a size of 90 by 25.
    POINTL pt{10, swp.cy - 10};
    // The click command takes desktop coordinates, while the point was worked out inside the
    // notebook.
    WinMapWindowPoints(nb, HWND_DESKTOP, &pt, 1);
    Control("click 1 " + std::to_string(pt.x) + " " + std::to_string(pt.y));
    Settle();
    EXPECT_TRUE(WinIsWindowVisible(gBook.page1));
    // One notification per change of the top page, with the old and the new page.
    std::vector<std::pair<ULONG, ULONG>> changes;
    for (const Msg &m : SeenMsgs(WM_CONTROL))
        if (SHORT2FROMMP((MPARAM)m.mp1) == BKN_PAGESELECTED && SHORT1FROMMP((MPARAM)m.mp1) == 800)
            changes.push_back({(ULONG)(m.mp2 >> 32), (ULONG)m.mp2});
    // The first pair comes from inserting the first page, when no page was on top, hence the 0.
    // The next comes from the turn command and the last from the click. The refused turns must add
    // none.
    std::vector<std::pair<ULONG, ULONG>> want = {
        {0, gBook.id1}, {gBook.id1, gBook.id2}, {gBook.id2, gBook.id1}};
    EXPECT_EQ(changes, want);
    auto lines = Lines("notebook");
    // One transcript line per change, in the same order, so index 1 is the change made by the turn
    // command.
    ASSERT_EQ(lines.size(), 3u) << Transcript();
    EXPECT_NE(
        lines[1].find("old=" + std::to_string(gBook.id1) + " new=" + std::to_string(gBook.id2)),
        std::string::npos);
    WinDestroyWindow(d);
}

// --- menus -----------------------------------------------------------------------------------

TEST_F(Dlg, FrameMenuFromAModuleAndItemsInsideSubmenus) {
    HMODULE mod = 0;
    char fail[100];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DLGFIX", &mod), NO_ERROR);
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER;
    HWND client = 0;
    // 256 is the id of the frame's resources, which are looked up in the module and not in the
    // program's own table.
    HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Rec", "Menus", 0, mod, 256, &client);
    ASSERT_NE(f, 0u);
    WinSetWindowPos(f, HWND_TOP, 100, 100, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
    HWND menu = WinWindowFromID(f, FID_MENU);
    ASSERT_NE(menu, 0u);
    ASSERT_NE(WinWindowFromID(f, FID_SYSMENU), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0)), 2u);
    EXPECT_EQ((USHORT)LONGFROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, 0, 0)), 257);
    // Check, enable and delete by id, deep in the pull-downs.
    EXPECT_TRUE(WinIsMenuItemChecked(menu, 278));
    // The bar's handle is enough: these calls search the pull-downs as well, so the caller need
    // not know which one holds the item.
    EXPECT_TRUE(WinCheckMenuItem(menu, 278, FALSE));
    EXPECT_FALSE(WinIsMenuItemChecked(menu, 278));
    EXPECT_TRUE(WinCheckMenuItem(menu, 280, TRUE));
    EXPECT_TRUE(WinIsMenuItemChecked(menu, 280));
    EXPECT_TRUE(WinEnableMenuItem(menu, 265, FALSE));
    EXPECT_FALSE(WinIsMenuItemEnabled(menu, 265));
    // A disabled item counts as not valid, although it still exists. An item that is missing gives
    // the same answer, as the deletion below shows.
    EXPECT_FALSE(WinIsMenuItemValid(menu, 265));
    // Without "include submenus" only the bar's own items are found.
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(278, FALSE),
                                       MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED))));
    MENUITEM mi{};
    // Filling the structure is the way to get the pull-down's own window, needed for counting its
    // items and clicking in it.
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(257, FALSE), MPFROMP(&mi))));
    HWND pull = mi.hwndSubMenu;
    ASSERT_NE(pull, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(pull, MM_QUERYITEMCOUNT, 0, 0)), 6u);
    // Deleting returns the number of items left in the menu that held the item: six before, five
    // after. A second try finds nothing and returns MIT_ERROR.
    EXPECT_EQ((SHORT)LONGFROMMR(WinDeleteMenuItem(menu, 260)), 5);
    EXPECT_FALSE(WinIsMenuItemValid(menu, 260));
    EXPECT_EQ((SHORT)LONGFROMMR(WinDeleteMenuItem(menu, 260)), MIT_ERROR);
    EXPECT_EQ((SHORT)LONGFROMMR(WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(280, FALSE), 0)),
              MIT_ERROR); // not on the bar itself
    // Chosen items arrive at the client as WM_COMMAND; disabled ones cannot be chosen.
    std::string hx = Hex(f);
    std::string listed = Control("menu " + hx + " list");
    EXPECT_NE(listed.find("id=280 checked"), std::string::npos) << listed;
    EXPECT_NE(listed.find("id=265 disabled"), std::string::npos) << listed;
    EXPECT_EQ(Control("menu " + hx + " pick 278"), "ok\n");
    EXPECT_NE(Control("menu " + hx + " pick 265").find("error"), std::string::npos);
    EXPECT_NE(Control("menu " + hx + " pick 260").find("error"), std::string::npos);
    Settle();
    // Exactly one command: the picks of the disabled and the deleted item were refused and must
    // not have reached the client.
    auto cmds = Of(client, WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ((USHORT)cmds[0].mp1, 278);
    EXPECT_EQ((USHORT)cmds[0].mp2, CMDSRC_MENU);
    // By the pointer: open the pull-down, then pick "Refresh".
    Log().clear();
    SWP swp;
    WinQueryWindowPos(menu, &swp);
    // Eight from the left edge and half way up lies within the first item, whose pull-down was
    // queried above.
    POINTL pt{8, swp.cy / 2};
    WinMapWindowPoints(menu, HWND_DESKTOP, &pt, 1);
    Control("click 1 " + std::to_string(pt.x) + " " + std::to_string(pt.y));
    Settle();
    ASSERT_TRUE(WinIsWindowVisible(pull));
    // Asked for only now that the pull-down is open, as its position and size are needed for the
    // next point.
    WinQueryWindowPos(pull, &swp);
    // Ten above the lower edge falls on the bottom item, id 259.
    POINTL p2{10, swp.cy - 10};
    WinMapWindowPoints(pull, HWND_DESKTOP, &p2, 1);
    Control("click 1 " + std::to_string(p2.x) + " " + std::to_string(p2.y));
    Settle();
    EXPECT_FALSE(WinIsWindowVisible(pull));
    cmds = Of(client, WM_COMMAND);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ((USHORT)cmds[0].mp1, 259);
    // One line for the item picked by command and one for the item clicked; opening the pull-down
    // writes none.
    EXPECT_EQ(Lines("menu").size(), 2u) << Transcript();
    WinDestroyWindow(f);
    // The pull-down is a window of its own and must go when the frame is destroyed.
    EXPECT_FALSE(WinIsWindow(hab, pull));
}

TEST_F(Dlg, MenusThatContainThemselvesAreRefused) {
    // From the resources: the nesting ends instead of going on until the stack runs out.
    ULONG fcf = FCF_TITLEBAR | FCF_MENU | FCF_SIZEBORDER;
    HWND client = 0;
    // Resource 9 is kLoopMenu, whose only item names the same menu as its pull-down.
    HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Rec", "Loop", 0, 0, 9, &client);
    ASSERT_NE(f, 0u);
    HWND menu = WinWindowFromID(f, FID_MENU);
    ASSERT_NE(menu, 0u);
    // The first lookup finds its item; the second asks for an id that no item has, so it visits
    // each level and must still come to an end.
    EXPECT_TRUE(WinIsMenuItemValid(menu, 50));
    EXPECT_FALSE(WinIsMenuItemValid(menu, 51));
    // At run time: a menu cannot become its own pull-down, nor that of one of its pull-downs.
    MENUITEM mi{};
    ASSERT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(50, FALSE), MPFROMP(&mi))));
    HWND pull = mi.hwndSubMenu;
    ASSERT_NE(pull, 0u);
    // Inserting into menu would make it its own pull-down directly. Inserting into pull would
    // close a longer ring, from menu to pull and back to menu.
    for (HWND into : {menu, pull}) {
        MENUITEM add{};
        add.iPosition = MIT_END;
        add.afStyle = MIS_TEXT | MIS_SUBMENU;
        add.id = 60;
        add.hwndSubMenu = menu;
        EXPECT_EQ((SHORT)LONGFROMMR(WinSendMsg(into, MM_INSERTITEM, MPFROMP(&add), MPFROMP("x"))),
                  MIT_ERROR);
    }
    MENUITEM notMenu{};
    notMenu.iPosition = MIT_END;
    notMenu.afStyle = MIS_TEXT | MIS_SUBMENU;
    notMenu.id = 61;
    // A real window, but not a menu, so it cannot serve as a pull-down either.
    notMenu.hwndSubMenu = client;
    EXPECT_EQ((SHORT)LONGFROMMR(WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&notMenu), MPFROMP("y"))),
              MIT_ERROR);
    // A refused insertion must leave no item behind, and the listing below must still finish.
    EXPECT_FALSE(WinIsMenuItemValid(menu, 60));
    std::string hx = Hex(f);
    EXPECT_NE(Control("menu " + hx + " list").find("id=50"), std::string::npos);
    WinDestroyWindow(f);
}

TEST_F(Dlg, SystemMenuItemsCanBeRemoved) {
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    HWND client = 0;
    HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "Rec", "Sys", 0, 0, 1, &client);
    ASSERT_NE(f, 0u);
    HWND sys = WinWindowFromID(f, FID_SYSMENU);
    ASSERT_NE(sys, 0u);
    // Keep Move, Close and the window list, as an about box does.
    for (USHORT id : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        EXPECT_NE((SHORT)LONGFROMMR(WinDeleteMenuItem(sys, id)), MIT_ERROR);
    for (USHORT id : {SC_MOVE, SC_CLOSE, SC_TASKMANAGER}) EXPECT_TRUE(WinIsMenuItemValid(sys, id));
    EXPECT_FALSE(WinIsMenuItemValid(sys, SC_SIZE));
    std::string hx = Hex(f);
    EXPECT_EQ(Control("menu " + hx + " pick " + std::to_string(SC_CLOSE)), "ok\n");
    Settle();
    // Close picked from the frame's system menu arrives at the client as WM_CLOSE, not as an
    // ordinary command.
    EXPECT_EQ(Of(client, WM_CLOSE).size(), 1u);
    WinDestroyWindow(f);
    // A dialog made with FCF_SYSMENU has one too; it takes no focus, and its Close cancels.
    HWND d = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SettingsProc, 0, 300, nullptr);
    ASSERT_NE(d, 0u);
    HWND dsys = WinWindowFromID(d, FID_SYSMENU);
    ASSERT_NE(dsys, 0u);
    for (USHORT id : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
        EXPECT_NE((SHORT)LONGFROMMR(WinDeleteMenuItem(dsys, id)), MIT_ERROR);
    WinShowWindow(d, TRUE);
    WinSetActiveWindow(HWND_DESKTOP, d);
    // Activating a dialog gives the focus to one of its windows, and the system menu must be
    // passed over in that choice.
    EXPECT_NE(WinQueryFocus(HWND_DESKTOP), dsys);
    hx = Hex(d);
    EXPECT_EQ(Control("menu " + hx + " pick " + std::to_string(SC_CLOSE)), "ok\n");
    // The pick was made before the loop started, so its message is waiting when WinProcessDlg
    // begins.
    EXPECT_EQ(WinProcessDlg(d), (ULONG)DID_CANCEL);
    WinDestroyWindow(d);
}

// --- help ------------------------------------------------------------------------------------

TEST_F(Dlg, HelpInstanceMissingAndPresent) {
    // Without the variable the help library cannot be found, so the first attempt has to fail
    // whatever the environment of the test run.
    unsetenv("HELP");
    HMODULE mod = 0;
    char fail[100];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DLGFIX", &mod), NO_ERROR);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    // The table is named by its id, packed into the pointer field, and looked up in the module
    // given on the next line.
    hi.phtHelpTable = HELPTABLEFROMID(1);
    hi.hmodHelpTableModule = mod;
    hi.pszHelpWindowTitle = (PSZ) "Help1 Help Window";
    hi.pszHelpLibraryName = (PSZ) "TIV.HLP";
    EXPECT_EQ(WinCreateHelpInstance(hab, &hi), 0u);
    // The reason for a failure comes back in the structure, which is why it is passed by address;
    // the second attempt must set it back to 0.
    EXPECT_NE(hi.ulReturnCode, 0u);
    // With the library on the help path the instance exists.
    std::string helpDir = dir + "/help";
    ASSERT_EQ(mkdir(helpDir.c_str(), 0700), 0);
    // The name on disk is in lower case while the library was asked for as TIV.HLP, so the search
    // must ignore case. An empty file is enough, as only its presence counts here.
    FILE *fp = fopen((helpDir + "/tiv.hlp").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    setenv("HELP", helpDir.c_str(), 1);
    HWND inst = WinCreateHelpInstance(hab, &hi);
    ASSERT_NE(inst, 0u);
    EXPECT_EQ(hi.ulReturnCode, 0u);
    HWND page = WinLoadDlg(HWND_DESKTOP, 0, WinDefDlgProc, mod, 144, nullptr);
    ASSERT_NE(page, 0u);
    EXPECT_TRUE(WinAssociateHelpInstance(inst, page));
    // Only the page was associated. The query starts from a field on it and has to work its way up
    // to the page.
    EXPECT_EQ(WinQueryHelpInstance(WinWindowFromID(page, 154)), inst);
    // WM_HELP with the focus on field 154 shows its panel from the subtable.
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(page, 154));
    // Sent, not posted, so the panel is chosen while the focus is still where the line above put
    // it.
    WinSendMsg(page, WM_HELP, 0, 0);
    // With the focus on no item of the subtable: the window's extended panel.
    WinSetFocus(HWND_DESKTOP, page);
    WinSendMsg(page, WM_HELP, 0, 0);
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(695), MPFROMSHORT(HM_RESOURCEID));
    WinSendMsg(inst, HM_HELP_CONTENTS, 0, 0);
    // This message answers 0 for success and an error code otherwise, the reverse of the calls
    // that return TRUE.
    EXPECT_NE(LONGFROMMR(WinSendMsg(inst, HM_SET_HELP_LIBRARY_NAME, MPFROMP("NOPE.HLP"), 0)), 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(inst, HM_SET_HELP_LIBRARY_NAME, MPFROMP("TIV.HLP"), 0)), 0u);
    EXPECT_TRUE(WinLoadHelpTable(inst, 1, mod));
    EXPECT_FALSE(WinLoadHelpTable(inst, 99, mod));
    auto lines = Lines("help");
    // Joined into one string because the checks ask only whether each line is there, not in which
    // order.
    std::string all;
    for (auto &l : lines) all += l + "\n";
    EXPECT_NE(all.find("help create failed missing=\"TIV.HLP\""), std::string::npos) << all;
    EXPECT_NE(all.find("help panel=610 by=item"), std::string::npos) << all;
    EXPECT_NE(all.find("help panel=695 by=request"), std::string::npos) << all;
    EXPECT_NE(all.find("help panel=600 by=extended"), std::string::npos) << all;
    EXPECT_NE(all.find("help contents title=\"Help1 Help Window\""), std::string::npos) << all;
    EXPECT_TRUE(WinDestroyHelpInstance(inst));
    // The handle is no longer valid after the first call, and the page's association has ended
    // with the instance.
    EXPECT_FALSE(WinDestroyHelpInstance(inst));
    EXPECT_EQ(WinQueryHelpInstance(page), 0u);
    WinDestroyWindow(page);
}

// --- strings, pointers, shell, national-language services ------------------------------------

TEST_F(Dlg, StringsFromTheProgramAndAModule) {
    HMODULE mod = 0;
    char fail[100];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DLGFIX", &mod), NO_ERROR);
    char b[256];
    EXPECT_EQ(WinLoadString(hab, mod, 0, sizeof b, b), 16);
    EXPECT_STREQ(b, "TIV Server 2.0.1");
    // Room for six bytes gives five characters and the terminating null, so the string is cut to
    // "Hello".
    EXPECT_EQ(WinLoadString(hab, 0, 7, 6, b), 5);
    EXPECT_STREQ(b, "Hello");
    // The buffer still holds "Hello" from the call before. A missing string must empty it as well
    // as return 0.
    EXPECT_EQ(WinLoadString(hab, mod, 14, sizeof b, b), 0);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(WinLoadString(hab, mod, 0, 0, b), 0);
}

TEST_F(Dlg, PointerFromResourcesDrawn) {
    HPOINTER p = WinLoadPointer(HWND_DESKTOP, 0, 5102);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 5103), 0u);
    POINTERINFO pi{};
    HPS hps = WinGetScreenPS(HWND_DESKTOP);
    // Paints a known background first, so that transparent pixels can be recognised by finding it
    // unchanged.
    RECTL all{0, 0, 8, 8};
    uint8_t gray = 100;
    halo::gfx::fillRect(hps, &all, gray);
    ASSERT_TRUE(WinDrawPointer(hps, 2, 2, p, DP_NORMAL));
    WinReleasePS(hps);
    const uint8_t *fb = halo::gfx::framebufferBase();
    int32_t stride = halo::gfx::framebufferStride();
    const uint32_t *pal = halo::gfx::physicalPalette();
    // The pointer was drawn at 2, 2 and rows count upward, so row 2 is its lower row and row 3 its
    // upper. Colours are looked up in the palette, while the background is compared by its index.
    EXPECT_EQ(pal[fb[2 * stride + 2]], 0x000000u);
    EXPECT_EQ(pal[fb[2 * stride + 3]], 0xFFFFFFu);
    EXPECT_EQ(fb[3 * stride + 2], gray); // transparent
    EXPECT_EQ(fb[3 * stride + 3], gray);
    EXPECT_FALSE(WinDrawPointer(hps, 0, 0, 0xDEADBEEF, 0));
    (void)pi;
    EXPECT_TRUE(WinDestroyPointer(p));
}

TEST_F(Dlg, ShellCommandIsWrittenNeverRun) {
    // The command would create this file if a shell ran it, so its absence afterwards shows that
    // nothing was executed.
    std::string marker = dir + "/ran";
    EXPECT_EQ(HaloShellCommand(("touch " + marker).c_str()), 0);
    EXPECT_EQ(HaloShellCommand("start view tiv.inf"), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    auto lines = Lines("shell");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "shell \"start view tiv.inf\"");
}

TEST_F(Dlg, NationalLanguageServices) {
    // Zero for the country asks for the default one, which the checks below expect to be country
    // 1.
    COUNTRYCODE cc{0, 0};
    COUNTRYINFO ci{};
    ULONG got = 0;
    ASSERT_EQ(DosQueryCtryInfo(sizeof ci, &cc, &ci, &got), NO_ERROR);
    EXPECT_EQ(got, sizeof ci);
    EXPECT_EQ(ci.country, 1u);
    EXPECT_STREQ(ci.szDecimal, ".");
    COUNTRYINFO small{};
    // A buffer too short is no error: the data is cut and the last argument tells how many bytes
    // were written, here 8.
    EXPECT_EQ(DosQueryCtryInfo(8, &cc, &small, &got), NO_ERROR);
    EXPECT_EQ(got, 8u);
    COUNTRYCODE other{49, 0};
    EXPECT_EQ(DosQueryCtryInfo(sizeof ci, &other, &ci, &got), (APIRET)ERROR_NLS_NO_COUNTRY_FILE);
    EXPECT_EQ(DosQueryCtryInfo(sizeof ci, nullptr, &ci, &got), (APIRET)ERROR_INVALID_PARAMETER);
    CHAR dbcs[12];
    ASSERT_EQ(DosQueryDBCSEnv(sizeof dbcs, &cc, dbcs), NO_ERROR);
    // A zero at the start means an empty list of lead-byte ranges, so no character takes two
    // bytes.
    EXPECT_EQ(dbcs[0], 0);
    // The input-method module is optional: found by name when present, its two entries by name.
    HMODULE mod = 0;
    char fail[100];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "HVNLSSSC", &mod), NO_ERROR);
    PFN ime = nullptr, mode = nullptr;
    // The ordinal 0 makes the lookup go by name.
    ASSERT_EQ(DosQueryProcAddr(mod, 0, "WINDBCSIMECONTROL", &ime), NO_ERROR);
    ASSERT_EQ(DosQueryProcAddr(mod, 0, "WINDBCSMODECONTROL", &mode), NO_ERROR);
    IMECTL ctl{8, 8, 0, 0};
    // The entry comes back as a general function pointer and must be cast to its real type before
    // the call. A return value of 0 means success.
    EXPECT_EQ(
        ((PFNWINDBCSIMECONTROL)(void *)ime)(hab, 0, DBE_IMCTL_SET, &ctl, DBE_IMCTL_NOTIMEMODE), 0u);
    EXPECT_EQ(ctl.fIMEMode, DBE_IMCTL_NOTIMEMODE);
    ULONG m = 0;
    // The query writes the current mode through its last argument; the return value only tells
    // whether it worked.
    EXPECT_EQ(((PFNWINDBCSMODECONTROL)(void *)mode)(hab, 0, DBE_MCTL_QUERY, 0, &m), 0u);
    EXPECT_TRUE(m & DBE_MCTL_ROMAN);
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, "NOIMEMOD", &mod), (APIRET)ERROR_FILE_NOT_FOUND);
}

} // namespace
