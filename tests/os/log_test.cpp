// The log: where it goes, its rotation, line ends, the long-format warning, and fatal errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "os.h"
#include "os_env.h"

// Fixture that starts the log afresh in a sandbox and reads the file back. Each Open closes the
// current log and runs InitPathsAndLog with "tiv" as the program name plus any extra arguments,
// which also rotates the old log away. SetUp resets the global switches, because the tests change
// them. Log reads the file while it is still open for writing, so text must have reached it by the
// time ErrorF returns.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        debugLevel = 1;
        crlfMode = 1;
        traceEnabled = 0;
    }
    void TearDown() override { CloseLogFile(); }
    void Open(std::vector<const char *> extra = {}) {
        CloseLogFile();
        args = {"tiv"};
        args.insert(args.end(), extra.begin(), extra.end());
        InitPathsAndLog(static_cast<int>(args.size()), const_cast<char **>(args.data()));
    }
    std::string Log() { return sandbox.ReadFile(sandbox.etc + "/tiv.log"); }
    OsSandbox sandbox;
    std::vector<const char *> args;
};

TEST_F(LogTest, DerivesPathsAndKeepsThePreviousLog) {
    Open();
    EXPECT_STREQ(rgbPath, "C:\\xfiles\\rgb.txt");
    EXPECT_STREQ(defaultFontPath, "C:\\xfiles\\misc");
    ErrorF("first run\n");
    // Each Open moves the current log to tivback.log and starts an empty one. The backup holds
    // just one run: after the third Open it has the second run and the first is gone.
    Open();
    ErrorF("second run\n");
    EXPECT_EQ(sandbox.ReadFile(sandbox.etc + "/tivback.log"), "first run\r\n");
    Open();
    EXPECT_EQ(sandbox.ReadFile(sandbox.etc + "/tivback.log"), "second run\r\n");
    EXPECT_EQ(Log(), "");
    struct stat st;
    ASSERT_EQ(stat((sandbox.etc + "/tiv.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, LogPathAndTraceFileArguments) {
    std::string other = sandbox.root + "/logs";
    // C:\logs maps to this directory under the sandbox root. It must exist before Open, since a
    // bad -logpath is fatal.
    mkdir(other.c_str(), 0700);
    Open({"-logpath", "C:\\logs", "-hvtracefile", "mine.log"});
    ErrorF("here\n");
    EXPECT_EQ(sandbox.ReadFile(other + "/mine.log"), "here\r\n");
}

TEST_F(LogTest, ALogPathWithoutItsArgumentIsIgnored) {
    Open({"-logpath"});
    ErrorF("x\n");
    EXPECT_EQ(Log(), "x\r\n");
}

TEST_F(LogTest, MessagesOnlyWhileEnabled) {
    Open();
    messageLevel = 0;
    MessageF("quiet %d\n", 1);
    messageLevel = 1;
    MessageF("loud %d\n", 2);
    messageLevel = 0;
    // MessageF writes its line feed as it is even with crlfMode at 1, unlike ErrorF.
    EXPECT_EQ(Log(), "loud 2\n");
}

TEST_F(LogTest, FinalLineFeedBecomesCrLfInCrlfModeOnly) {
    struct Case {
        int crlf;
        const char *text, *logged;
    } cases[] = {
        {1, "end\n", "end\r\n"},
        {1, "mid\ndle", "mid\ndle"},
        {0, "end\n", "end\n"},
        {1, "", ""},
    };
    for (const Case &c : cases) {
        // A new log for each case, so that the file holds just the one text. Only a line feed at
        // the very end is converted, so the one within "mid\ndle" stays single.
        Open();
        crlfMode = c.crlf;
        ErrorF("%s", c.text);
        EXPECT_EQ(Log(), c.logged) << c.text;
    }
}

#pragma GCC diagnostic ignored "-Wformat-security"
TEST_F(LogTest, LongFormatsAreAnnouncedAndTextsCut) {
    Open();
    std::string hundred(100, 'a');
    ErrorF(hundred.c_str());
    EXPECT_EQ(Log(), hundred);
    Open();
    // 100 bytes is the longest format that passes without the warning, so 101 is the first to get
    // it. The text itself is still logged in full.
    std::string longer(101, 'b');
    ErrorF(longer.c_str());
    EXPECT_EQ(Log(), "ErrorF: format of following is 101 bytes long!\r\n" + longer);
    Open();
    std::string huge(5000, 'c');
    // The format is only three bytes long, so no warning appears. The text is cut to 1022 bytes,
    // which drops the final line feed, and so no line end is added.
    ErrorF("%s\n", huge.c_str());
    EXPECT_EQ(Log(), std::string(1022, 'c')); // cut before the conversion
}

TEST_F(LogTest, DebugLevelZeroWritesNothing) {
    Open();
    debugLevel = 0;
    ErrorF("hidden\n");
    debugLevel = 1;
    EXPECT_EQ(Log(), "");
}

TEST_F(LogTest, OpeningTheLogClearsTracing) {
    traceEnabled = 1;
    Open();
    EXPECT_EQ(traceEnabled, 0);
    EXPECT_EQ(logOpen, 1);
}

TEST_F(LogTest, ConcurrentWritersNeverShareABuffer) {
    Open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++)
                ErrorF("thread %d line %d %s\n", t, i, "xxxxxxxxxxxxxxxx");
        });
    for (auto &t : threads) t.join();
    std::string log = Log();
    size_t lines = 0;
    // Stepping by two skips the pair just found. Four threads with 200 lines each must give 800
    // line ends; the order of the threads is left open.
    for (size_t pos = 0; (pos = log.find("\r\n", pos)) != std::string::npos; pos += 2) lines++;
    EXPECT_EQ(lines, 800u);
    for (int t = 0; t < 4; t++)
        EXPECT_NE(log.find("thread " + std::to_string(t) + " line 199 xxxxxxxxxxxxxxxx\r\n"),
                  std::string::npos);
}

static std::string lastBoxTitle, lastBoxText;
static int boxAnswer = MBID_OK;
// Takes the place of the real message box: it keeps copies of the title and text and gives the
// answer set in boxAnswer.
static int RecordBox(unsigned, const char *title, const char *text) {
    lastBoxTitle = title;
    lastBoxText = text;
    return boxAnswer;
}

TEST_F(LogTest, BoxesLogTheirTextAndErrorBoxNoCarriesOn) {
    Open();
    osUpcalls.MessageBox = RecordBox;
    boxAnswer = MBID_NO;
    EXPECT_EQ(ErrorBox("disk %d%%", 5), MBID_NO);
    EXPECT_EQ(lastBoxTitle, "X Server Error");
    // The question about terminating is added for the box only; the log gets just the formatted
    // message. Neither message ends in a line feed, so they run together in the log.
    EXPECT_EQ(lastBoxText, "disk 5%\nSelect YES to terminate server:\n");
    boxAnswer = MBID_OK;
    EXPECT_EQ(InformationBox("note"), MBID_OK);
    EXPECT_EQ(lastBoxTitle, "X Server Information");
    EXPECT_EQ(Log(), "disk 5%note");
    osUpcalls.MessageBox = nullptr;
}

TEST_F(LogTest, FatalErrorLogsTheTextLiterallyAndExits) {
    Open();
    // The statement runs in a child process, so the hook set there does not reach later tests,
    // while the log it writes can be read here.
    EXPECT_EXIT(
        {
            osUpcalls.MessageBox = RecordBox;
            ServerFatalError("%s", "at 50%d");
        },
        testing::ExitedWithCode(1), "");
    // The "%d" comes from an argument and must not be formatted a second time. The leading line
    // feed stays bare, because only a final one is converted.
    EXPECT_EQ(Log(), "\nFatal server error. System aborting!\r\nat 50%d\r\n");
}

TEST_F(LogTest, ErrorBoxYesEndsTheServer) {
    Open();
    EXPECT_EXIT(
        {
            boxAnswer = MBID_YES;
            osUpcalls.MessageBox = RecordBox;
            ErrorBox("bad");
        },
        testing::ExitedWithCode(1), "");
}

TEST(LogStartDeath, MissingOrBadDirectoriesAreFatal) {
    OsSandbox sandbox;
    const char *argv[] = {"tiv", nullptr};
    // The checks run in the order XFILES, ETC, -logpath, and the first failure exits. Each step
    // therefore mends the previous setting before it breaks the next.
    unsetenv("XFILES");
    EXPECT_EXIT(InitPathsAndLog(1, const_cast<char **>(argv)), testing::ExitedWithCode(1),
                "Environment variable XFILES does not exist");
    setenv("XFILES", "C:\\nothere", 1);
    EXPECT_EXIT(InitPathsAndLog(1, const_cast<char **>(argv)), testing::ExitedWithCode(1),
                "XFILES does not contain a valid directory");
    setenv("XFILES", "C:\\xfiles   ", 1); // trailing blanks are not part of it
    setenv("ETC", "C:\\nothere", 1);
    // The expected text is a regular expression, so the dot after "C:" matches the backslash.
    EXPECT_EXIT(InitPathsAndLog(1, const_cast<char **>(argv)), testing::ExitedWithCode(1),
                "ETC does not contain a valid directory 'C:.nothere'");
    setenv("ETC", "C:\\etc", 1);
    const char *bad[] = {"tiv", "-logpath", "C:\\missing", nullptr};
    EXPECT_EXIT(InitPathsAndLog(3, const_cast<char **>(bad)), testing::ExitedWithCode(1),
                "The -logpath argument may be bad.");
}
