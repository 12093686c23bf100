// The device options, the command line and the profile settings, in process. User errors end
// the process, so they run as death tests and leave their box in the transcript.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/hvoptions.h"
#include "input.h"
#include "proc/child.h"
#include "proc/host.h"
#include "shell/shell.h"
#include "extension.h"
#include "window.h"

namespace {

// Created at the first call and shared by the tests that follow, so a profile written by one test
// would reach the next if SetUp did not delete it.
testsupport::ScratchDir &Scratch() {
    static testsupport::ScratchDir dir;
    return dir;
}

using testsupport::ReadFile;

// An empty file counts as existing, which the tests of the deleted profile depend on.
bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The variables the cases look at, back at their start values.
void ResetOptions() {
    // A rank of 0 means that the visual kind was not asked for. The counter holds the last rank
    // given out. Variables that are missing from this function, such as WinCascade, Iconify and
    // HostTimeout, have to be put back by the test that changes them.
    hvVisualRankCounter = hvStaticVisualRank = hvPseudoVisualRank = 0;
    hvVisualOrderFromProfile = 0;
    pseudoReserves = 20;
    hvUseXCursors = 1, hvColorCursors = 1, hvReverseCursors = 0;
    CursorSize = 0;
    CursorSelect = 1;
    ColorVisual = 0;
    traceEnabled = 0;
    hvAutoRepeat = 1;
    keyboardControlDefaults.repeatAll = 0;
    hvZapDeskFlag = 0;
    crlfMode = 0;
    Keyboard = 101;
    DisCopyright = 0; // no logo in process
    Transfer = 2;
    OldBugs = 1;
    noSaveUnders = 0;
    initialBackingStore = 0;
    shapeExtensionSetting = 1;
    displayNumberText = "0";
}

class Options : public ::testing::Test {
protected:
    // Runs once before the first test. ETC names the directory in which Profile() lies, and the
    // transcript path is the one that Transcript() reads, so these must be changed together.
    static void SetUpTestSuite() {
        mkdir((Scratch() / "etc").c_str(), 0700);
        setenv("HALO_ROOT", Scratch().path().c_str(), 1);
        setenv("HALO_BOX_AUTOANSWER", "1", 1);
        setenv("HALO_TRANSCRIPT", (Scratch() / "transcript").c_str(), 1);
        setenv("ETC", (Scratch() / "etc").c_str(), 1);
    }
    // Clears what the previous test left both in memory and on disk.
    void SetUp() override {
        ResetOptions();
        unlink(Profile().c_str());
    }
    static std::string Profile() { return Scratch() / "etc/TIV.INI"; }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // Apply opens it. Earlier contents are replaced.
    static void WriteProfile(const std::string &text) { std::ofstream(Profile()) << text; }

    // Runs the arguments (after the program name) through the device table from index 1.
    static int Device(std::vector<std::string> args) {
        // The program name takes index 0, so the table starts at the first real argument. The
        // result counts only the arguments taken from there on.
        args.insert(args.begin(), "tiv");
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which must not grow or change after this
        // loop.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return ProcessDeviceOptions(static_cast<int>(args.size()), argv.data(), 1);
    }
    static void Parse(std::vector<std::string> args) {
        // Options such as -fn and the display number leave pointers to their text behind, which
        // the checks read after Parse has returned. When keep grows, its inner vectors are moved
        // and their strings stay where they are, so older pointers stay good as well.
        static std::vector<std::vector<std::string>> keep; // argv lives as long as the process
        args.insert(args.begin(), "tiv");
        keep.push_back(args);
        static std::vector<std::vector<char *>> argvs;
        argvs.emplace_back();
        for (auto &a : keep.back()) argvs.back().push_back(a.data());
        // Ends the array as for main, and is therefore left out of the count only because the
        // count comes from keep.
        argvs.back().push_back(nullptr);
        ParseServerArguments(static_cast<int>(keep.back().size()), argvs.back().data());
    }
    // The arguments matter here because -ignoresavedsettings on the command line decides whether
    // the profile is read at all.
    static void Apply(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "tiv");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ApplyProfileSettings(static_cast<int>(args.size()), argv.data(), 0);
    }
    static std::string Transcript() { return ReadFile(Scratch() / "transcript"); }
};

// consumed is the number of arguments taken before the first one that the table refuses. For
// "-pseudo x12" it is 1: the option is taken, the word is not a number and stays, and
// pseudoReserves keeps its 20.
struct DeviceCase {
    std::vector<std::string> args;
    int consumed;
    std::function<void()> check;
};

TEST_F(Options, DeviceTableConsumesRunsOfDeviceOptions) {
    // The rows cover values, limits and stops. 99999 reserves are held to 254, "-Trace" is refused
    // because case counts here, a second "-trace" switches tracing off again, and "-lc -lc -ac"
    // stops after two because -ac is not taken.
    const DeviceCase cases[] = {
        {{"-pseudo", "128"}, 2, [] { EXPECT_EQ(pseudoReserves, 128); }},
        {{"-pseudo", "-static"},
         2,
         [] {
             // The word after -pseudo is another option and not a number, so it is not used up as
             // the count. Ranks follow the order of the options.
             EXPECT_EQ(hvPseudoVisualRank, 1);
             EXPECT_EQ(hvStaticVisualRank, 2);
             EXPECT_EQ(pseudoReserves, 20);
         }},
        {{"-static", "-pseudo", "-static"},
         3,
         [] {
             // -static gets 1, -pseudo 2, and the second -static 3. Rank 1 is not given out again;
             // only the order of the ranks tells which kind comes first.
             EXPECT_EQ(hvPseudoVisualRank, 2);
             EXPECT_EQ(hvStaticVisualRank, 3) << "repeating a kind moves it behind the other";
         }},
        {{"-pseudo", "99999"}, 2, [] { EXPECT_EQ(pseudoReserves, 254); }},
        {{"-pseudo", "x12"}, 1, [] { EXPECT_EQ(pseudoReserves, 20); }},
        {{"-bp"}, 0, [] {}},
        {{"-bp", "red", "-wp", "blue"},
         4,
         [] {
             // Each of the two takes the next word as its value, which makes four. The bare -bp in
             // the row above has no value and is not taken at all.
             EXPECT_STREQ(hvBlackPixelName, "red");
             EXPECT_STREQ(hvWhitePixelName, "blue");
         }},
        {{"-Trace"}, 0, [] { EXPECT_EQ(traceEnabled, 0); }},
        {{"-trace"}, 1, [] { EXPECT_EQ(traceEnabled, 1); }},
        {{"-trace", "-trace"}, 2, [] { EXPECT_EQ(traceEnabled, 0); }},
        {{"-r"},
         1,
         [] {
             // repeatAll is already 0 from ResetOptions, so only hvAutoRepeat shows the effect of
             // -r. The plain r of the next row is what sets repeatAll.
             EXPECT_EQ(hvAutoRepeat, 0);
             EXPECT_EQ(keyboardControlDefaults.repeatAll, 0);
         }},
        {{"r"}, 1, [] { EXPECT_EQ(keyboardControlDefaults.repeatAll, 1); }},
        {{"-lc", "-lc", "-ac"}, 2, [] { EXPECT_EQ(CursorSize, 2); }},
        {{"-reversebwcursor"},
         1,
         [] {
             // The three cursor flags change together: X cursors stay on, colour goes off and
             // reversal comes on. The -hvcursor row has all three off.
             EXPECT_EQ(hvUseXCursors, 1);
             EXPECT_EQ(hvColorCursors, 0);
             EXPECT_EQ(hvReverseCursors, 1);
         }},
        {{"-hvcursor"}, 1, [] { EXPECT_EQ(hvUseXCursors + hvColorCursors + hvReverseCursors, 0); }},
        {{"-nocascade", "-iconify"},
         2,
         [] {
             EXPECT_EQ(WinCascade, 0);
             EXPECT_EQ(Iconify, 1);
         }},
        {{"-ignoresavedsettings", ":3"}, 1, [] {}},
        {{"-quiet"}, 1, [] { EXPECT_EQ(hvQuietMessages, 1); }},
        {{"-verbose"}, 1, [] { EXPECT_EQ(hvQuietMessages, 0); }},
    };
    for (const DeviceCase &c : cases) {
        // The rows change the same variables, so each one starts from the start values. The trace
        // text names the row in a failure.
        ResetOptions();
        std::string name;
        for (const auto &a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(Device(c.args), c.consumed);
        c.check();
    }
    // ResetOptions does not touch these two, and the row with -nocascade and -iconify has changed
    // them.
    WinCascade = 1;
    Iconify = 0;
}

TEST_F(Options, HelpLinesOfQuietAndVerboseNameTheRealDefault) {
    for (int i = 0; i < deviceOptionCount; i++) {
        std::string option = deviceOptions[i].option;
        // An option may have no help text, and a std::string must not be built from a null
        // pointer.
        std::string help = deviceOptions[i].help ? deviceOptions[i].help : "";
        if (option == "-quiet") {
            EXPECT_EQ(help.find("(default)"), std::string::npos);
        }
        if (option == "-verbose") {
            EXPECT_NE(help.find("(default)"), std::string::npos);
        }
    }
    // The entry just behind the counted ones has no name and ends the table, so the table can be
    // walked by count or up to the null.
    EXPECT_EQ(deviceOptions[deviceOptionCount].option, nullptr);
}

// There is no count of taken arguments here, because the parser goes through the whole line or
// ends the process.
struct ParseCase {
    std::vector<std::string> args;
    std::function<void()> check;
};

TEST_F(Options, ServerOptionsSetTheirVariables) {
    // The last display number wins, and -zapdesk flips its flag, so giving it twice yields 0.
    // After -I nothing more is examined: the unknown option raises no error and -crlf leaves
    // crlfMode at 0.
    const ParseCase cases[] = {
        {{":3"}, [] { EXPECT_STREQ(displayNumberText, "3"); }},
        {{":3", ":5"}, [] { EXPECT_STREQ(displayNumberText, "5"); }},
        {{"-ZAPDESK"}, [] { EXPECT_EQ(hvZapDeskFlag, 1) << "case-blind"; }},
        {{"-zapdesk", "-ZapDesk"}, [] { EXPECT_EQ(hvZapDeskFlag, 0); }},
        {{"-crlf"}, [] { EXPECT_EQ(crlfMode, 1); }},
        {{"-a", "7", "-f", "77"},
         [] {
             EXPECT_EQ(pointerControlDefaults.accelNumerator, 7);
             EXPECT_EQ(keyboardControlDefaults.bellPercent, 77);
         }},
        {{"-a", "lots"}, [] { EXPECT_EQ(pointerControlDefaults.accelNumerator, 0); }},
        // The protocol's ranges: a huge bell base overflowed the volume of every Bell.
        {{"-a", "99999999999", "-f", "99999999999"},
         [] {
             // Numbers too large for an int end at the upper limit, 32767 for the acceleration and
             // 100 for the bell. The next row shows that negative ones end at 0.
             EXPECT_EQ(pointerControlDefaults.accelNumerator, 32767);
             EXPECT_EQ(keyboardControlDefaults.bellPercent, 100);
         }},
        {{"-a", "-3", "-f", "-1"},
         [] {
             EXPECT_EQ(pointerControlDefaults.accelNumerator, 0);
             EXPECT_EQ(keyboardControlDefaults.bellPercent, 0);
         }},
        {{"-fn", "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", "-fc", "cursor2"},
         [] {
             // The font name begins with a dash and still counts as the value of -fn, since the
             // word after the option is taken whatever it looks like.
             EXPECT_STREQ(defaultTextFontName,
                          "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1");
             EXPECT_STREQ(defaultCursorFontName, "cursor2");
         }},
        {{"-bc", "-su", "-wm"},
         [] {
             // OldBugs starts at 1, so -bc is the switch that clears it. The next row shows that a
             // plain bc sets it again.
             EXPECT_EQ(OldBugs, 0);
             EXPECT_EQ(noSaveUnders, 1);
             EXPECT_EQ(initialBackingStore, 1);
         }},
        {{"-bc", "bc"}, [] { EXPECT_EQ(OldBugs, 1); }},
        {{"-x", "anything", "tty05", "-terminate"}, [] {}},
        {{"-I", "no-such-option", "-crlf"}, [] { EXPECT_EQ(crlfMode, 0); }},
        {{"-r"}, [] { EXPECT_EQ(keyboardControlDefaults.repeatAll, 0); }},
        {{"-clickframetoraise", "-implicitfocus"},
         [] {
             EXPECT_EQ(Raise, 0);
             EXPECT_EQ(Focus, 0);
         }},
        {{"-pseudo", "-clickclienttoraise", "-explicitfocus", "-static"},
         [] {
             // Device options may stand between server options. The parser lets the device table
             // take its part and then goes on with the rest of the line.
             EXPECT_EQ(Raise, 1);
             EXPECT_EQ(Focus, 1);
             EXPECT_EQ(hvPseudoVisualRank, 1);
             EXPECT_EQ(hvStaticVisualRank, 2);
         }},
    };
    for (const ParseCase &c : cases) {
        ResetOptions();
        std::string name;
        for (const auto &a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        Parse(c.args);
        c.check();
    }
    // These two are outside ResetOptions and would keep the values of the last rows that set them.
    pointerControlDefaults.accelNumerator = 2;
    keyboardControlDefaults.bellPercent = 50;
}

TEST_F(Options, EveryKeyRepeatsButTheFirstEightKeyCodes) {
    Parse({});
    // ResetOptions has set this to 0, so the 1 comes from the parser, even with no arguments.
    EXPECT_EQ(keyboardControlDefaults.repeatAll, 1);
    EXPECT_EQ(keyboardControlDefaults.repeatKeys[0], 0);
    // The map has one bit for each key code, 32 bytes for 256 codes. Byte 0 covers codes 0 to 7,
    // which stay without repeat.
    for (int i = 1; i < 32; i++) EXPECT_EQ(keyboardControlDefaults.repeatKeys[i], 0xFF) << i;
}

TEST_F(Options, EveryKeyboardModelSelectsItsType) {
    // The table ends at a row whose type is 0. Each model is tried as it is spelled in the table
    // and in lower case.
    for (const KeyboardModelRec *row = keyboardModels; row->type; row++) {
        for (std::string name : {std::string(row->name), [&] {
                                     std::string lower = row->name;
                                     for (char &ch : lower) ch = static_cast<char>(tolower(ch));
                                     return lower;
                                 }()}) {
            // No model has type 0, so a value left by the spelling before cannot pass for a match.
            Keyboard = 0;
            Parse({"-k", name});
            EXPECT_EQ(Keyboard, row->type) << name;
        }
    }
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string box;
};

TEST_F(Options, UserErrorsEndTheProcessWithTheirBox) {
    // The option -crlf must match in case, unlike -zapdesk, so "-CRLF" is illegal. A -bp without
    // its colour is refused by the device table and is then reported as an illegal argument, while
    // -a and -fn without a value get the message about a missing one.
    const ErrorCase cases[] = {
        {{"-a"}, "Missing command line argument following the '-a' option."},
        {{"-fn"}, "Missing command line argument following the '-fn' option."},
        {{"-CRLF"}, "Illegal command line argument '-CRLF'"},
        {{"no-such-option"}, "Illegal command line argument 'no-such-option'"},
        {{"-bp"}, "Illegal command line argument '-bp'"},
        {{":abc"}, "Illegal command line argument ':abc'"},
        {{":70000"}, "Illegal command line argument ':70000'"},
        {{"-k", "8348"}, "Invalid command line argument '8348' following option '-k'."},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.box);
        // The parser runs in a child process that must exit with 1. Variables changed there do not
        // reach this process, so the cases need no reset between them.
        EXPECT_EXIT(Parse(c.args), ::testing::ExitedWithCode(1), "");
        // The box was shown in the child, and the transcript file is how its text gets back here.
        std::string transcript = Transcript();
        EXPECT_NE(transcript.find("title=\"X Server User Error!\""), std::string::npos);
        EXPECT_NE(transcript.find(c.box), std::string::npos) << transcript;
    }
}

TEST_F(Options, HelpShowsTheOnlineBookWithoutRunningAnything) {
    // Help ends with the same exit code as a user error. The command for the book is looked for as
    // a record in the transcript.
    EXPECT_EXIT(Parse({"-help"}), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(Transcript().find("shell \"start view tiv.inf\""), std::string::npos) << Transcript();
}

// ---------------------------------------------------------------------------------------------
// TIV.INI

TEST_F(Options, ProfileWordsBecomeDigitsAndApply) {
    // Both settings are given as words. Applying them sets the variables and also rewrites the
    // file with the digits: XBW becomes 3 and PseudoStatic becomes 4, which ranks pseudo first and
    // static second.
    WriteProfile("[Notebook4]\nCursorSelect=XBW\n[Notebook5]\nColorVisual=PseudoStatic\n");
    Apply();
    EXPECT_EQ(CursorSelect, 3);
    EXPECT_EQ(hvUseXCursors, 1);
    EXPECT_EQ(hvColorCursors, 0);
    EXPECT_EQ(hvReverseCursors, 0);
    std::string profile = ReadFile(Profile());
    EXPECT_NE(profile.find("CursorSelect=3"), std::string::npos) << profile;
    EXPECT_NE(profile.find("ColorVisual=4"), std::string::npos) << profile;
    EXPECT_EQ(hvPseudoVisualRank, 1);
    EXPECT_EQ(hvStaticVisualRank, 2);
}

TEST_F(Options, CommandLineVisualsStartANewOrder) {
    WriteProfile("[Notebook5]\nColorVisual=4\npseudoReserves=40\n");
    Apply();
    EXPECT_EQ(pseudoReserves, 40);
    // The first visual on the command line drops what the profile had set up. Static gets rank 1,
    // pseudo falls back to 0, the counter restarts, and the 40 reserves from the profile return to
    // 20. The order of calls matters: the profile is applied before the options.
    EXPECT_EQ(Device({"-static"}), 1);
    EXPECT_EQ(hvStaticVisualRank, 1);
    EXPECT_EQ(hvPseudoVisualRank, 0);
    EXPECT_EQ(hvVisualRankCounter, 1);
    EXPECT_EQ(pseudoReserves, 20);

    // The same rule with a different profile value and the other kind on the command line: only
    // pseudo keeps a rank.
    ResetOptions();
    WriteProfile("[Notebook5]\nColorVisual=3\n");
    Apply();
    EXPECT_EQ(Device({"-pseudo"}), 1);
    EXPECT_EQ(hvPseudoVisualRank, 1);
    EXPECT_EQ(hvStaticVisualRank, 0);
}

TEST_F(Options, AProfileWithoutVariablesOrWithHugeValuesIsAppliedSafely) {
    // Each value goes beyond its variable in some way. 258 in one byte leaves 258 - 256 = 2, 99999
    // reserves stop at 254, and a timeout of twenty digits stops at INT_MAX.
    WriteProfile("[Notebook8]\nKeyAuto=0\nShape=0\nWinCascade=258\n[Notebook5]\n"
                 "pseudoReserves=99999\n[Notebook6]\nFontName=a-font-name-longer-than-seven\n"
                 "[Notebook3]\nHostTimeout=99999999999999999999\n");
    // ResetOptions does not know this variable, so its value is kept here and put back below.
    int hostTimeout = HostTimeout;
    Apply();
    EXPECT_EQ(shapeExtensionSetting, 0);
    EXPECT_EQ(WinCascade, 2) << "held in one byte";
    EXPECT_EQ(pseudoReserves, 254);
    EXPECT_STREQ(defaultTextFontName, "a-font-name-longer-than-seven");
    EXPECT_EQ(HostTimeout, INT_MAX);
    HostTimeout = hostTimeout;
    WinCascade = 1;
    SetSettingString(&defaultTextFontName, "fixed");

    WriteProfile("[Notebook5]\npseudoReserves=-5\n");
    Apply();
    // The lower end of the range: a negative count becomes 0.
    EXPECT_EQ(pseudoReserves, 0);
}

TEST_F(Options, IgnoreSavedSettingsReadsNothingAndCreatesNothing) {
    WriteProfile("[Notebook8]\nShape=0\n");
    // The file says Shape=0, so a setting that is still 1 shows that it was not read.
    Apply({"-ignoresavedsettings"});
    EXPECT_EQ(shapeExtensionSetting, 1);
    // With the file gone, the second call shows that the option also keeps the profile from being
    // created.
    unlink(Profile().c_str());
    Apply({"-ignoresavedsettings"});
    EXPECT_FALSE(Exists(Profile()));
}

TEST_F(Options, OnlyTheEmptyProfileThisRunCreatedIsDeleted) {
    // SetUp has removed the profile, so this call has to create the file itself.
    Apply();
    EXPECT_FALSE(Exists(Profile())) << "the empty file the open made is gone";

    // The same empty content as before, but the file was there first. What decides is who created
    // it, not its size.
    WriteProfile("");
    Apply();
    EXPECT_TRUE(Exists(Profile())) << "an existing profile survives, even an empty one";

    // ETC naming a list of directories: the profile opened is the one tested, never another.
    std::string other = Scratch() / "other";
    mkdir(other.c_str(), 0700);
    std::ofstream(other + "/tiv.ini") << "[Notebook8]\nShape=0\n";
    // The first directory still holds the empty profile from the step above. It must be the one
    // opened, so Shape=0 in the second directory has no effect and that file stays.
    std::string list = (Scratch() / "etc") + ";" + other;
    setenv("ETC", list.c_str(), 1);
    Apply();
    // Put back before the checks, because the other tests rely on the single directory from
    // SetUpTestSuite.
    setenv("ETC", (Scratch() / "etc").c_str(), 1);
    EXPECT_TRUE(Exists(other + "/tiv.ini"));
    EXPECT_EQ(shapeExtensionSetting, 1);
}

// ---------------------------------------------------------------------------------------------
// Confirmation titles: the resource strings hold one integer conversion or are not used.

TEST_F(Options, ConfirmationTitlesTakeExactlyOneInteger) {
    // title is the expected text for format and count. The word "fallback" stands where the format
    // must be turned down.
    struct Case {
        const char *format;
        int count;
        const char *title;
    } cases[] = {
        {"%d X clients are connected.", 3, "3 X clients are connected."},
        {"100%% sure, %5d clients", 12, "100% sure,    12 clients"},
        {"%u client", 1, "1 client"},
        {"%s clients", 3, "fallback"},
        {"%d and %d", 3, "fallback"},
        {"%n", 3, "fallback"},
        {"%*d", 3, "fallback"},
        {"no number", 3, "fallback"},
        {"%ld clients", 3, "fallback"},
        {nullptr, 3, "fallback"},
    };
    // The format is used with one int, so a string, a count written back, a width taken from the
    // arguments, a long or a second number would each ask for something that was not passed. A
    // width inside the format is allowed: %5d turns 12 into three blanks and 12. %% is no
    // conversion and does not count.
    for (const Case &c : cases)
        EXPECT_EQ(FormatWithCount(c.format, c.count, "fallback"), c.title)
            << (c.format ? c.format : "(null)");
    // The full text would have 201 characters, 200 letters and one digit. The title is cut to 79.
    std::string longTitle = FormatWithCount(std::string(200, 'x').append("%d").c_str(), 1, "f");
    EXPECT_EQ(longTitle.size(), 79u);
}

} // namespace
