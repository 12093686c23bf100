// The control window driven through the control channel, as a user would: the recorder
// server with the real shell and the resource module TIVRES.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "proc/control_client.h"
#include "sandbox.h"

namespace {

using mainsandbox::ReadFile;
using mainsandbox::Sandbox;

// Each test starts one recorder server in its own sandbox, steers it with text requests and judges
// it by the replies, the transcript, the log and the saved profile. Start comes first, because it
// fills pid_ and frame_, and the menu helpers build their requests from frame_. Pick and SetEntry
// wait for the server to be idle before they return or go on, so a later Item or ReadFile sees the
// finished state. TearDown ends a server that a test has left running.
class ControlWindow : public ::testing::Test {
protected:
    ControlWindow()
        : box_("", TIV_BINARY_DIR "/bin/main_shell_server", TIV_BINARY_DIR "/bin"),
          control_(box_.Path("ctl")) {}

    // The defaults keep the start-up logo away and serve one generation. The assertions inside
    // leave only this helper, not the calling test, so a test goes on after a failed start.
    void Start(const std::vector<std::string> &args = {"-nocopyright"},
               const std::string &script = "serve") {
        pid_ = box_.Start(
            script, {"HALO_CONTROL=" + box_.Path("ctl"), "HELP=" TIV_BINARY_DIR "/bin"}, args);
        ASSERT_TRUE(box_.WaitForRecord(pid_, "ready gen 1")) << box_.Explain();
        // The list is asked for only after the ready record. The handle found here goes into the
        // menu and frame requests, which would name no window if it were empty.
        frame_ = Handle(Ask("list"), "title=\"TIV Server 2.0.1\"");
        ASSERT_FALSE(frame_.empty()) << Ask("list");
    }

    void TearDown() override {
        // pid_ is compared with 0 first because kill with -1 addresses every process the caller
        // may signal, and -1 is its value before Start and after the close test. Signal 0 sends
        // nothing and only asks whether the process exists.
        if (pid_ > 0 && kill(pid_, 0) == 0) {
            kill(pid_, SIGKILL);
            Sandbox::Wait(pid_);
        }
    }

    // A reply that contains "error" fails the test but does not stop it, and the reply is still
    // returned. Polling that may be refused has to call control_.Request directly, as OpenNotebook
    // does.
    std::string Ask(const std::string &request) {
        std::string reply = control_.Request(request, 30);
        EXPECT_EQ(reply.find("error"), std::string::npos) << request << ": " << reply;
        return reply;
    }

    // The handle on the first line that holds the text.
    static std::string Handle(const std::string &lines, const std::string &text) {
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) == std::string::npos) continue;
            std::smatch m;
            // A line that holds the text but no handle is passed over and the search goes on. The
            // match points into line, so the handle is copied into the returned string before line
            // goes away.
            if (std::regex_search(line, m, std::regex("hwnd=(0x[0-9A-Fa-f]+)"))) return m[1];
        }
        return "";
    }

    // Chooses a menu item and waits until the server has handled it.
    void Pick(int id) {
        // Without the wait, a following Item could read the menu before the command has changed
        // it.
        Ask("menu " + frame_ + " pick " + std::to_string(id));
        Ask("wait-idle");
    }

    // The menu line of an item id.
    std::string Item(int id) {
        std::string menu = Ask("menu " + frame_ + " list");
        std::istringstream in(menu);
        // The spaces around the id make the match exact: 28 does not find the line with id=280. An
        // item that is not in the menu gives an empty string.
        for (std::string line; std::getline(in, line);)
            if (line.find(" id=" + std::to_string(id) + " ") != std::string::npos) return line;
        return "";
    }
    // The word needs a space on both sides, so "checked" is not found inside a longer word. On the
    // empty line of an absent item the answer is false for every word, so a false alone does not
    // prove that the item exists.
    static bool Has(const std::string &line, const std::string &word) {
        return line.find(" " + word + " ") != std::string::npos;
    }

    // Opens the notebook and gives back the dialog's handle.
    std::string OpenNotebook() {
        // Not sent through Pick: the dialog is polled for instead, in at most 500 rounds. The
        // handle comes back empty if it never appears, so callers assert on it.
        Ask("menu " + frame_ + " pick 269");
        std::string dialog;
        for (int i = 0; i < 500 && dialog.empty(); i++) {
            dialog = Handle(Ask("dlg list"), "id=300 ");
            // Goes past Ask, so a reply with "error" during the polling does not fail the test.
            if (dialog.empty()) control_.Request("wait-idle 200");
        }
        return dialog;
    }

    // Types a new value into the entry of a setting on one page of the notebook.
    void SetEntry(const std::string &dialog, int pageId, const std::string &key,
                  const std::string &value) {
        // The page is turned to before its window is looked up and its entry takes the focus.
        Ask("notebook " + dialog + " turn " + std::to_string(pageId));
        std::smatch m;
        std::string pages = Ask("notebook " + dialog + " list");
        ASSERT_TRUE(std::regex_search(
            pages, m, std::regex("page id=" + std::to_string(pageId) + " window=(0x[0-9A-Fa-f]+)")))
            << pages;
        // Copied now, because m is used again below for the label.
        std::string page = m[1];
        // The page's own lines in the dialog list: its label with the key, the entry beside it.
        std::string dialogs = Ask("dlg list");
        // Cuts out the lines from this page's dialog up to the next dialog, or to the end when it
        // is the last one, so that a label on another page cannot match.
        size_t at = dialogs.find("dialog hwnd=" + page);
        ASSERT_NE(at, std::string::npos) << dialogs;
        size_t next = dialogs.find("dialog hwnd=", at + 1);
        std::string block = dialogs.substr(at, next == std::string::npos ? next : next - at);
        ASSERT_TRUE(std::regex_search(
            block, m, std::regex("id=(3[34][0-9]) class=static[^\\n]*text=\"" + key + "\"")))
            << block;
        // An entry's id is its label's id plus 20: label 331 belongs to entry 351.
        std::string entry = std::to_string(std::stoi(m[1]) + 20);
        Ask("dlg focus " + page + " " + entry);
        Ask("wait-idle");
        // These presses stand between the focus and the typing because the check below accepts
        // only a text equal to value, with nothing of the old text left beside it.
        for (int i = 0; i < 6; i++) Ask("key 14");
        Ask("wait-idle");
        Ask("dlg type " + page + " " + entry + " " + value);
        Ask("wait-idle");
        // One search covers the id, the focus and the text together, so a value that landed in
        // another entry fails.
        ASSERT_NE(
            Ask("dlg list")
                .find("id=" + entry + " class=entry state=visible,focus text=\"" + value + "\""),
            std::string::npos)
            << Ask("dlg list");
    }

    int PageId(const std::string &dialog, const std::string &tab) {
        std::string pages = Ask("notebook " + dialog + " list");
        std::smatch m;
        // The pattern cannot cross a line end, so the id and the tab come from the same page. The
        // tab text becomes part of the expression, and its tilde stands for itself.
        if (!std::regex_search(pages, m, std::regex("page id=([0-9]+)[^\\n]*tab=\"" + tab + "\"")))
            return -1;
        return std::stoi(m[1]);
    }

    // Declared before control_, because members are built in this order and control_ takes its
    // path from box_.
    Sandbox box_;
    testsupport::ControlClient control_;
    pid_t pid_ = -1;
    std::string frame_;
};

TEST_F(ControlWindow, MenuStateAfterStartUp) {
    Start();
    EXPECT_TRUE(Has(Item(280), "checked")) << "Transfer 2 checks cut and paste";
    EXPECT_FALSE(Has(Item(280), "disabled"));
    EXPECT_TRUE(Has(Item(278), "checked")) << "keyboard 101";
    EXPECT_TRUE(Has(Item(276), "checked")) << "explicit focus";
    EXPECT_TRUE(Has(Item(267), "disabled")) << "until a screen with a dynamic visual enables it";
    for (int debugging : {260, 261, 262, 294})
        EXPECT_EQ(Item(debugging), "") << debugging << " stays only when tracing at start-up";
    EXPECT_EQ(box_.Transcript().find("TIV.HLP File Not Available"), std::string::npos);
}

TEST_F(ControlWindow, TracingKeepsItsDebuggingItemsAndTogglesFromTheMenu) {
    // With tracing on from the start, item 291 begins checked, so the first Pick clears it and the
    // second sets it again.
    Start({"-nocopyright", "-trace"});
    EXPECT_NE(Item(294), "");
    EXPECT_TRUE(Has(Item(291), "checked"));
    Pick(291);
    EXPECT_FALSE(Has(Item(291), "checked"));
    Pick(291);
    EXPECT_TRUE(Has(Item(291), "checked"));
    EXPECT_NE(box_.Log().find(">>>---> Tracing turned on!!!"), std::string::npos) << box_.Log();
}

TEST_F(ControlWindow, TraceItemSetsItsCheck) {
    Start();
    EXPECT_FALSE(Has(Item(291), "checked"));
    Pick(291);
    EXPECT_TRUE(Has(Item(291), "checked"));
    EXPECT_NE(box_.Log().find("Tracing turned on"), std::string::npos) << box_.Log();
}

TEST_F(ControlWindow, NotebookCancelChangesNothingAndOkSavesAndApplies) {
    Start();
    std::string dialog = OpenNotebook();
    ASSERT_FALSE(dialog.empty()) << Ask("dlg list");
    int clipboard = PageId(dialog, "C~lipboard");
    ASSERT_GT(clipboard, 0) << Ask("notebook " + dialog + " list");
    SetEntry(dialog, clipboard, "Transfer", "0");
    Ask("dlg press " + dialog + " 2"); // Cancel
    Ask("wait-idle");
    EXPECT_TRUE(Has(Item(280), "checked"));
    EXPECT_FALSE(Has(Item(280), "disabled"));
    EXPECT_EQ(ReadFile(box_.Path("etc/TIV.INI")).find("Transfer"), std::string::npos);

    // The first dialog has been dismissed, so its handle and page id are fetched anew.
    dialog = OpenNotebook();
    ASSERT_FALSE(dialog.empty());
    clipboard = PageId(dialog, "C~lipboard");
    SetEntry(dialog, clipboard, "Transfer", "0");
    Ask("dlg press " + dialog + " 1"); // OK
    Ask("wait-idle");
    EXPECT_TRUE(Has(Item(280), "disabled")) << "Transfer 0 turns the bridge off";
    EXPECT_FALSE(Has(Item(280), "checked"));
    std::string profile = ReadFile(box_.Path("etc/TIV.INI"));
    EXPECT_NE(profile.find("[Notebook7]"), std::string::npos) << profile;
    EXPECT_NE(profile.find("Transfer=0"), std::string::npos) << profile;
    // This setting was never typed, so OK has to write more than the changed entry.
    EXPECT_NE(profile.find("TransferTimeout=5"), std::string::npos) << profile;
}

TEST_F(ControlWindow, CloseAsksFirstAndEndsTheServer) {
    Start();
    Ask("frame " + frame_ + " close");
    // The server ends here, so its exit is awaited instead of asking for idle. No request answers
    // the question box.
    EXPECT_EQ(Sandbox::Wait(pid_), 0) << box_.Explain();
    // The process is already waited for, and TearDown must not signal its old number.
    pid_ = -1;
    std::string transcript = box_.Transcript();
    EXPECT_NE(transcript.find("title=\"You have chosen to close the X server.\""),
              std::string::npos)
        << transcript;
}

TEST_F(ControlWindow, SavedPositionIsUsedAtTheNextStart) {
    Start();
    Ask("frame " + frame_ + " move 100 80");
    // Pick returns after the server is idle, so the profile can be read straight away.
    Pick(270);
    std::string profile = ReadFile(box_.Path("etc/TIV.INI"));
    EXPECT_NE(profile.find("xposition=100"), std::string::npos) << profile;
    EXPECT_NE(profile.find("yposition=80"), std::string::npos) << profile;
}

TEST_F(ControlWindow, StartUpLogoClosesByItselfWithoutAProfileTime) {
    // The empty list drops the default -nocopyright. Nothing waits after Start, so the logo must
    // be both loaded and dismissed by then.
    Start({});
    std::string transcript = box_.Transcript();
    EXPECT_NE(transcript.find("dialog load id=5001"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("dialog dismiss id=5001"), std::string::npos) << transcript;
}

TEST_F(ControlWindow, NotebookHelpShowsItsPanel) {
    Start();
    std::string dialog = OpenNotebook();
    ASSERT_FALSE(dialog.empty());
    Ask("dlg press " + dialog + " 311");
    Ask("wait-idle");
    EXPECT_NE(box_.Transcript().find("help panel=710"), std::string::npos) << box_.Transcript();
    Ask("dlg press " + dialog + " 2");
}

TEST_F(ControlWindow, TheProfileIsListedAndNoneIsLeftBehind) {
    Start();
    std::string log = box_.Log();
    EXPECT_NE(log.find("------- tiv.ini settings:"), std::string::npos) << log;
    EXPECT_NE(log.find("TIV.INI DOES NOT EXIST !!!"), std::string::npos) << log;
    EXPECT_NE(log.find("------- end of settings"), std::string::npos) << log;
    struct stat st;
    EXPECT_NE(stat(box_.Path("etc/TIV.INI").c_str(), &st), 0) << "no empty TIV.INI is left";
}

TEST_F(ControlWindow, ResetAsksFirstAndTheNextGenerationHasTheBridgeAgain) {
    // The second "serve" gives the reset a generation to go on with.
    Start({"-nocopyright"}, "serve,serve");
    Pick(281);
    ASSERT_TRUE(box_.WaitForRecord(pid_, "ready gen 2")) << box_.Explain();
    EXPECT_NE(box_.Transcript().find("title=\"You have chosen to reset the X server.\""),
              std::string::npos)
        << box_.Transcript();
    Ask("wait-idle");
    // frame_ still holds the handle from Start, so this also needs the control window to keep its
    // handle across the reset.
    EXPECT_TRUE(Has(Item(280), "checked"));
}

TEST_F(ControlWindow, CloseIsIgnoredWhileTheNotebookIsOpen) {
    Start();
    std::string dialog = OpenNotebook();
    ASSERT_FALSE(dialog.empty());
    Ask("frame " + frame_ + " close");
    Ask("wait-idle");
    EXPECT_EQ(box_.Transcript().find("You have chosen to close"), std::string::npos);
    Ask("dlg press " + dialog + " 2");
    Ask("wait-idle");
    EXPECT_EQ(kill(pid_, 0), 0) << "the server runs on";
}

TEST_F(ControlWindow, IconifyMinimisesTheControlWindowAtStartUp) {
    Start({"-nocopyright", "-iconify"});
    Ask("wait-idle");
    std::string list = Ask("list");
    // Narrows the list to the control window's own line, so another minimized window cannot
    // satisfy the check.
    std::string line = list.substr(list.find("hwnd=" + frame_));
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(line.find("minimized"), std::string::npos) << line;
}

TEST_F(ControlWindow, CutAndPasteItemTogglesTheBridge) {
    Start();
    Pick(280);
    EXPECT_FALSE(Has(Item(280), "checked")) << "the selection is given up";
    Pick(280);
    EXPECT_TRUE(Has(Item(280), "checked")) << "and taken again";
}

} // namespace
