// The configuration core of netpanel: reading SYSTEM.CFG, the save behind numbered backups,
// CONFIG.ADD and the adapter profile, driven through scripted answers and injected faults.
#include "netpanel.h"

#include "halo/hvshapi.h"

#include <gtest/gtest.h>

// The fixture table leaves defaulted fields out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <dirent.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "test_files.h"

namespace {

// What the test does just before a box is answered (the user fixing the problem).
enum Action { NOTHING, CLEAR_FAULTS, MAKE_NOPE_TMP };

struct Box {
    std::string fragment; // some of the box's text; boxes come in this order
    ULONG answer;
    Action action = NOTHING;
};

struct Seen {
    std::string title, text;
    ULONG style, answer;
};

// State shared by the callbacks and the test. next is the index of the box due now, so it equals
// boxes.size() once the whole script has run. Mismatches go into problems instead of failing at
// once, and expect_script_done reports them after the save has returned.
struct Script {
    std::vector<Box> boxes;
    size_t next = 0;
    std::vector<Seen> seen;
    std::vector<std::string> problems;
    std::string root;
    int beeps = 0;
};

void clear_faults(const std::string &root);

// Stands in for the message box of the program. It takes the next scripted box, checks its text,
// does the box's action and returns its answer, all before the code under test goes on. A wrong
// text is noted but still answered, so one difference does not hide what follows.
ULONG scripted_box(void *ctx, HWND, PCSZ text, PCSZ title, ULONG style) {
    Script *s = (Script *)ctx;
    if (s->next >= s->boxes.size()) {
        s->problems.push_back(std::string("unscripted box: ") + title + ": " + text);
        s->seen.push_back({title, text, style, MBID_CANCEL});
        // An unscripted retry question could come back for ever, as its answer changes nothing.
        // The 51st box ends the test instead of letting it hang.
        if (s->seen.size() > 50) throw std::runtime_error("endless questions");
        // The low four bits of the style hold the set of buttons. Where there is a choice the
        // refusing answer is given, and a box with just OK gets OK.
        return (style & 0xF) == MB_YESNO ? MBID_NO : (style & 0xF) == MB_OK ? MBID_OK : MBID_CANCEL;
    }
    const Box &b = s->boxes[s->next++];
    if (std::string(text).find(b.fragment) == std::string::npos)
        s->problems.push_back("box " + std::to_string(s->next) + " expected \"" + b.fragment +
                              "\", got: " + text);
    // The repair comes before the answer is returned, so a retry after Yes finds the problem gone.
    if (b.action == CLEAR_FAULTS) clear_faults(s->root);
    if (b.action == MAKE_NOPE_TMP) {
        mkdir((s->root + "/NOPE").c_str(), 0755);
        mkdir((s->root + "/NOPE/TMP").c_str(), 0755);
    }
    s->seen.push_back({title, text, style, b.answer});
    return b.answer;
}

void scripted_beep(void *ctx, ULONG, ULONG) {
    ((Script *)ctx)->beeps++;
}

using netpanel_test::put;
using netpanel_test::ReadFile;

// Every plain file directly in dir, by name, with its content.
std::map<std::string, std::string> files_in(const std::string &dir) {
    // A directory that cannot be opened gives an empty map. Subdirectories are left out, so ETC,
    // with the profile and CONFIG.ADD below it, does not appear in the comparisons of the root.
    std::map<std::string, std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[e->d_name] = ReadFile(p);
    }
    closedir(d);
    return out;
}

// Takes back injected faults and the loss of write permission from READ_ONLY. It is used inside a
// box, after a save and in TearDown, so it has to work when no fault is set too.
void clear_faults(const std::string &root) {
    HaloFaultReset();
    HaloFaultDenyPath(nullptr);
    HaloFaultDiskFullAt(0);
    HaloFaultShortWrites(0);
    DIR *d = opendir(root.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) chmod((root + "/" + e->d_name).c_str(), 0755);
    closedir(d);
}

// Gives each test a drive C: of its own in a temporary directory, with ETC on it, and answers
// boxes from a script. A test puts files, loads the record, sets the script and any fault, saves,
// then compares files, profile and script.
class NetpanelCfg : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/netpanel-cfg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        mkdir((root + "/ETC").c_str(), 0755);
        // C: has to lead to root. A drive mapping or boot drive inherited from the caller could
        // send the save to other files.
        setenv("HALO_ROOT", root.c_str(), 1);
        unsetenv("HALO_DRIVE_C");
        unsetenv("HALO_BOOT_DRIVE");
        unsetenv("HALO_TRANSCRIPT");
        // These are globals of the code under test, so a value set by one test would otherwise
        // reach the next.
        chBootDrive = 'C';
        snprintf(etc_directory, sizeof etc_directory, "C:\\ETC");
        base_directory[0] = '\0';
        tiv_installed = FALSE;
        script.root = root;
        ui = {&script, scripted_box, scripted_beep};
        cfg_ui = &ui;
    }
    void TearDown() override {
        clear_faults(root);
        // ui is a member of the fixture and dies with it, so the pointer must not stay on it.
        cfg_ui = &cfg_default_ui;
        free_tcpip_data();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    // The record as the program makes it when its page is inserted.
    SERVICES_TYPE *load() {
        // SYSTEM.CFG is read here, so a test has to put the file before calling this. The pointer
        // belongs to tcp_data, and a test that loads again takes the new one.
        cfg_init_tcpip_data(0, "");
        return tcp_data->services;
    }

    std::string node() {
        std::string p = root + "/ETC/ZOL.INI";
        if (access(p.c_str(), F_OK) != 0) return "<none>";
        HINI h = PrfOpenProfile(0, p.c_str());
        char buf[100] = "";
        ULONG n = PrfQueryProfileString(h, "ZOL", "NODE", nullptr, buf, sizeof buf);
        PrfCloseProfile(h);
        return n ? buf : "<none>";
    }

    // Checks both directions: problems holds boxes that were not expected or had other text, and
    // next shows whether expected ones never came.
    void expect_script_done() {
        for (const std::string &p : script.problems) ADD_FAILURE() << p;
        EXPECT_EQ(script.next, script.boxes.size()) << "boxes left unshown";
    }

    std::string root;
    Script script;
    CFG_UI ui{};
};

// ---------------------------------------------------------------------------------------------
// Reading.

struct ReadCase {
    const char *name;
    const char *cfg;
    const char *hostname;
    const char *display;
};

// The host name ends at the first blank, so "alpha  beta" gives alpha and "= beta" gives nothing.
// Of two statements the first counts. DISPLAY is stored from its colon on, alpha:0.0 as :0.0,
// because the host part is written anew on saving. LF, CR LF and a lone CR each end a line.
const ReadCase kReadCases[] = {
    {"lower case and blanks", "rem x\r\nset  hostname=alpha  beta\r\n", "alpha", ""},
    {"blank after the equals sign", "SET HOSTNAME= beta\r\n", "", ""},
    {"display suffix", "SET DISPLAY=alpha:0.0\r\n", "", ":0.0"},
    {"display without a colon", "SET DISPLAY=alpha\r\n", "", ""},
    {"the first of two counts", "SET HOSTNAME=one\nSET HOSTNAME=two\n", "one", ""},
    {"no line end at the end", "SET HOSTNAME=last", "last", ""},
    {"tabs and leading blanks", "\t  SET\tHOSTNAME=tab\r\n", "tab", ""},
    {"CR line ends", "REM\rSET HOSTNAME=alpha\rSET DISPLAY=alpha:0.0\r", "alpha", ":0.0"},
};

class NetpanelRead : public NetpanelCfg, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(NetpanelRead, FillsTheRecord) {
    const ReadCase &c = GetParam();
    put(root + "/SYSTEM.CFG", c.cfg);
    SERVICES_TYPE *s = load();
    EXPECT_STREQ(s->hostname, c.hostname);
    EXPECT_STREQ(s->display, c.display);
    // Reading the name is no edit. A record marked as changed here would make a later save ask and
    // write without cause.
    EXPECT_FALSE(s->new_hostname);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetpanelRead, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) {
                             // A gtest name may hold letters, digits and underscores. "display
                             // suffix" becomes display_suffix, and two names that differ only in
                             // punctuation would clash.
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

TEST_F(NetpanelCfg, ReadsWholeLongLinesAndCutsTheHostName) {
    // A statement 2000 bytes into a line is not a statement of its own.
    put(root + "/SYSTEM.CFG", "REM " + std::string(2000, 'x') + "SET HOSTNAME=inside\r\n" +
                                  "SET HOSTNAME=" + std::string(100, 'h') + "\r\n");
    SERVICES_TYPE *s = load();
    // The first line has 2004 bytes before its SET, and a reader working in fixed pieces could
    // take the rest for a line of its own. The name read is therefore the h's of the second line,
    // cut from 100 to 75.
    EXPECT_EQ(std::string(s->hostname), std::string(75, 'h'));
}

TEST_F(NetpanelCfg, MissingOrUnreadableFileLeavesTheRecordEmpty) {
    SERVICES_TYPE *s = load();
    EXPECT_STREQ(s->hostname, "");
    put(root + "/SYSTEM.CFG", "SET HOSTNAME=alpha\r\n");
    // The fault takes the path as the program names it, not the host's. The file is there with a
    // name in it, so an empty record shows the failed read.
    HaloFaultDenyPath("C:\\SYSTEM.CFG");
    s = load();
    EXPECT_STREQ(s->hostname, "");
}

// ---------------------------------------------------------------------------------------------
// The host-name field's text.

TEST_F(NetpanelCfg, FieldTextWithBlanksIsRefused) {
    SERVICES_TYPE *s = load();
    struct {
        const char *text;
        BOOL ok;
        const char *stored;
    } cases[] = {
        {"  beta  ", TRUE, "beta"}, {"be ta", FALSE, ""}, {"beta\nSET PATH=x", FALSE, ""},
        {"be\tta", FALSE, ""},      {"\x7f", FALSE, ""},  {"", TRUE, ""},
    };
    for (auto &c : cases) {
        init_services(s);
        script.boxes.clear();
        script.next = 0;
        if (!c.ok) script.boxes.push_back({"Spaces are not allowed in this field.", MBID_OK});
        EXPECT_EQ(cfg_retain_hostname(0, s, c.text), c.ok) << c.text;
        EXPECT_STREQ(s->hostname, c.stored) << c.text;
        // Empty text is accepted, but the field was empty already, so nothing has changed and the
        // flag stays 0. "  beta  " is trimmed to beta and sets it. A refused text, such as "be
        // ta", leaves both name and flag alone.
        EXPECT_EQ(s->new_hostname, c.ok && *c.stored ? 1 : 0) << c.text;
        expect_script_done();
    }
    // Unchanged text is no change.
    strcpy(s->hostname, "same");
    s->new_hostname = FALSE;
    EXPECT_TRUE(cfg_retain_hostname(0, s, "same"));
    EXPECT_FALSE(s->new_hostname);
}

// ---------------------------------------------------------------------------------------------
// Saving: {SYSTEM.CFG, backups, fault, answers} -> {files after, boxes, result}.

enum FaultKind { NONE, DISK_FULL_FROM, DISK_FULL_ONCE, DENY, READ_ONLY, SHORT_WRITES };

struct Fault {
    FaultKind kind = NONE;
    ULONG n = 0;
    std::string path; // a name in the drive's root
};

using Files = std::map<std::string, std::string>;

// OLD and NEW differ just in the HOSTNAME line. The lines around it must come through a save byte
// for byte.
const std::string OLD = "REM boot\r\nSET HOSTNAME=alpha\r\nSET PATH=C:\\OS\r\n";
const std::string NEW = "REM boot\r\nSET HOSTNAME=beta\r\nSET PATH=C:\\OS\r\n";
// This is the first box of a save that has a change to store. Yes rewrites SYSTEM.CFG, and No
// leaves it and puts the lines into CONFIG.ADD.
const char YES_SAVE[] = "Do you want these fields updated in the C:\\SYSTEM.CFG";

// One save from start to finish. before is put on the drive, hostname is entered, fault is set
// after the record has been read, and boxes answers what the save asks. after must then match the
// plain files of the root, so a file missing from it must not exist.
struct SaveCase {
    const char *name;
    Files before;         // files in the drive's root
    const char *hostname; // typed on the page
    // With this on, SET DISPLAY is written along with SET HOSTNAME: alpha:0.0 becomes beta:0.0,
    // and a missing one is added as beta:0. With it off, DISPLAY lines stay as they are, even two
    // of them.
    bool tiv = false;
    Fault fault;
    std::vector<Box> boxes;
    // A save that succeeds, also into CONFIG.ADD, gives CFG_WRITE_OK. No to a failed write of the
    // new contents gives CFG_WRITE_NOT_SAVED after the NOT_SAVED box, and Cancel gives
    // CFG_WRITE_CANCELLED without that box.
    int result;
    Files after;
    std::string node = "beta"; // the adapter profile's NODE afterwards
    // Where CONFIG.ADD goes when the user declines: TMP below this directory, or below ETC when it
    // is empty. C:\NOPE gives C:\NOPE\TMP\CONFIG.ADD, which cannot be created while NOPE is
    // missing.
    const char *base = "";
};

// All nine backup names are in use, and each file's text holds its own number, so a test can see
// where every one of them ends up.
Files nine_backups() {
    Files f{{"SYSTEM.CFG", OLD}};
    for (char c = '1'; c <= '9'; ++c) f[std::string("CONFIG.BK") + c] = std::string("backup ") + c;
    return f;
}

// The result of a full rotation. The oldest backup is gone, each other one has moved down a
// number, and the old SYSTEM.CFG is BK9. So BK1 holds "backup 2" and BK8 holds "backup 9".
Files rotated() {
    Files f;
    for (char c = '1'; c <= '8'; ++c)
        f[std::string("CONFIG.BK") + c] = std::string("backup ") + (char)(c + 1);
    f["CONFIG.BK9"] = OLD;
    f["SYSTEM.CFG"] = NEW;
    return f;
}

Files with(Files f, const std::string &name, const std::string &content) {
    f[name] = content;
    return f;
}

const Box NOT_SAVED{"The Configure Services Data were not saved.", MBID_OK};
// Comes after No to a failing backup. The save then goes on and still replaces SYSTEM.CFG, unlike
// after No to a failing write, so the result is CFG_WRITE_OK.
const Box NO_BACKUP{"will be saved without retaining a backup copy", MBID_OK};
// Yes tries the write again, No gives up with the NOT_SAVED box and Cancel gives up without one.
// After either of the last two the old SYSTEM.CFG is untouched and no new backup is left.
const Box WRITE_ERROR_YES{"Error while writing file. No space is available.", MBID_YES};
const Box WRITE_ERROR_NO{"Error while writing file. No space is available.", MBID_NO};
const Box WRITE_ERROR_CANCEL{"Error while writing file. No space is available.", MBID_CANCEL};

// A new backup takes the number after the greatest in use: BK1 and BK3 give BK4, and the gap is
// not filled. BKX and BK10 do not count, as the number is one digit. At BK9 the oldest is deleted
// and the rest move down in turn, so a locked BK5 stops it with 2 to 4 moved and no BK4. A
// read-only file can still be moved, so it matters just as BK1, which has to be deleted. Added
// lines take the line end the file uses, or CR LF when there is no file.
const SaveCase kSaveCases[] = {
    {.name = "first save makes BK1",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "next backup after the greatest",
     .before = {{"SYSTEM.CFG", OLD}, {"CONFIG.BK1", "1"}, {"CONFIG.BK3", "3"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", "1"}, {"CONFIG.BK3", "3"}, {"CONFIG.BK4", OLD}}},
    {.name = "BKX and BK10 are not backups",
     .before =
         {{"SYSTEM.CFG", OLD}, {"CONFIG.BKX", "x"}, {"CONFIG.BK10", "10"}, {"CONFIG.BK2", "2"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW},
               {"CONFIG.BKX", "x"},
               {"CONFIG.BK10", "10"},
               {"CONFIG.BK2", "2"},
               {"CONFIG.BK3", OLD}}},
    {.name = "rotation at BK9",
     .before = nine_backups(),
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = rotated()},
    {.name = "read-only backup mid-rotation moves along",
     .before = nine_backups(),
     .hostname = "beta",
     .fault = {READ_ONLY, 0, "CONFIG.BK5"},
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = rotated()},
    {.name = "read-only oldest backup answered No keeps every backup",
     .before = nine_backups(),
     .hostname = "beta",
     .fault = {READ_ONLY, 0, "CONFIG.BK1"},
     .boxes = {{YES_SAVE, MBID_YES},
               {"The backup file:\n\n\"C:\\CONFIG.BK1\"\n\nis either marked as read only", MBID_NO},
               NO_BACKUP},
     .result = CFG_WRITE_OK,
     .after = with(nine_backups(), "SYSTEM.CFG", NEW)},
    {.name = "read-only oldest backup answered Yes after fixing it",
     .before = nine_backups(),
     .hostname = "beta",
     .fault = {READ_ONLY, 0, "CONFIG.BK1"},
     .boxes = {{YES_SAVE, MBID_YES},
               {"The backup file:\n\n\"C:\\CONFIG.BK1\"", MBID_YES, CLEAR_FAULTS}},
     .result = CFG_WRITE_OK,
     .after = rotated()},
    {.name = "locked backup mid-rotation stops the rotation there",
     .before = nine_backups(),
     .hostname = "beta",
     .fault = {DENY, 0, "CONFIG.BK5"},
     .boxes = {{YES_SAVE, MBID_YES}, {"\"C:\\CONFIG.BK5\"", MBID_NO}, NO_BACKUP},
     .result = CFG_WRITE_OK,
     // BK1 went as the oldest, 2-4 moved down, nothing after the failed step was touched.
     .after = {{"CONFIG.BK1", "backup 2"},
               {"CONFIG.BK2", "backup 3"},
               {"CONFIG.BK3", "backup 4"},
               {"CONFIG.BK5", "backup 5"},
               {"CONFIG.BK6", "backup 6"},
               {"CONFIG.BK7", "backup 7"},
               {"CONFIG.BK8", "backup 8"},
               {"CONFIG.BK9", "backup 9"},
               {"SYSTEM.CFG", NEW}}},
    {.name = "backup name held by another process, answered No",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DENY, 0, "CONFIG.BK1"},
     .boxes = {{YES_SAVE, MBID_YES},
               {"The backup file:\n\n\"C:\\CONFIG.BK1\"", MBID_NO},
               NO_BACKUP},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}}},
    {.name = "backup name held by another process, answered Yes once it is free",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DENY, 0, "CONFIG.BK1"},
     .boxes = {{YES_SAVE, MBID_YES}, {"\"C:\\CONFIG.BK1\"", MBID_YES, CLEAR_FAULTS}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "two hostname lines, extra one deleted",
     .before = {{"SYSTEM.CFG", "SET HOSTNAME=a\r\nREM\r\nset hostname=b\r\n"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES},
               {"WREN found a second SET HOSTNAME statement in the SYSTEM.CFG file.  This "
                "statement is:\n\nset hostname=b\n\n",
                MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\r\nREM\r\n"},
               {"CONFIG.BK1", "SET HOSTNAME=a\r\nREM\r\nset hostname=b\r\n"}}},
    {.name = "two hostname lines, extra one kept",
     .before = {{"SYSTEM.CFG", "SET HOSTNAME=a\r\nREM\r\nset hostname=b\r\n"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}, {"a second SET HOSTNAME statement", MBID_NO}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\r\nREM\r\nset hostname=b\r\n"},
               {"CONFIG.BK1", "SET HOSTNAME=a\r\nREM\r\nset hostname=b\r\n"}}},
    {.name = "display rewritten with the tiv pages",
     .before = {{"SYSTEM.CFG", "SET HOSTNAME=alpha\r\nSET DISPLAY=alpha:0.0\r\n"}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\r\nSET DISPLAY=beta:0.0\r\n"},
               {"CONFIG.BK1", "SET HOSTNAME=alpha\r\nSET DISPLAY=alpha:0.0\r\n"}}},
    {.name = "display added with the tiv pages",
     .before = {{"SYSTEM.CFG", "REM\r\n"}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM\r\nSET HOSTNAME=beta\r\nSET DISPLAY=beta:0\r\n"},
               {"CONFIG.BK1", "REM\r\n"}}},
    {.name = "second display statement asked about",
     .before = {{"SYSTEM.CFG", "SET DISPLAY=a:1\r\nSET DISPLAY=b:2\r\n"}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{YES_SAVE, MBID_YES}, {"a second SET DISPLAY statement", MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET DISPLAY=beta:1\r\nSET HOSTNAME=beta\r\n"},
               {"CONFIG.BK1", "SET DISPLAY=a:1\r\nSET DISPLAY=b:2\r\n"}}},
    {.name = "display untouched without the tiv pages",
     .before = {{"SYSTEM.CFG", "SET DISPLAY=alpha:0.0\r\nSET DISPLAY=x:1\r\n"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET DISPLAY=alpha:0.0\r\nSET DISPLAY=x:1\r\nSET HOSTNAME=beta\r\n"},
               {"CONFIG.BK1", "SET DISPLAY=alpha:0.0\r\nSET DISPLAY=x:1\r\n"}}},
    {.name = "empty host name removes the statement",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM boot\r\nSET PATH=C:\\OS\r\n"}, {"CONFIG.BK1", OLD}},
     .node = ""},
    {.name = "LF file keeps LF and mixed ends stay as they were",
     .before = {{"SYSTEM.CFG", "REM a\nREM b\r\nREM c\n"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM a\nREM b\r\nREM c\nSET HOSTNAME=beta\n"},
               {"CONFIG.BK1", "REM a\nREM b\r\nREM c\n"}}},
    {.name = "CRLF file gets CRLF lines",
     .before = {{"SYSTEM.CFG", "REM a\r\nSET  HOSTNAME=alpha \r\nREM\tc\r\n"}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM a\r\nSET HOSTNAME=beta\r\nREM\tc\r\nSET DISPLAY=beta:0\r\n"},
               {"CONFIG.BK1", "REM a\r\nSET  HOSTNAME=alpha \r\nREM\tc\r\n"}}},
    {.name = "no final line end",
     .before = {{"SYSTEM.CFG", "REM a\r\nSET FOO=1"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM a\r\nSET FOO=1\r\nSET HOSTNAME=beta\r\n"},
               {"CONFIG.BK1", "REM a\r\nSET FOO=1"}}},
    {.name = "CR-only file keeps every statement",
     .before = {{"SYSTEM.CFG",
                 "REM a\rSET HOSTNAME=alpha\rSET DISPLAY=alpha:0\rSET PATH=C:\\OS\r"}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM a\rSET HOSTNAME=beta\rSET DISPLAY=beta:0\rSET PATH=C:\\OS\r"},
               {"CONFIG.BK1",
                "REM a\rSET HOSTNAME=alpha\rSET DISPLAY=alpha:0\rSET PATH=C:\\OS\r"}}},
    {.name = "CR-only file gets CR lines",
     .before = {{"SYSTEM.CFG", "REM a\rREM b"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "REM a\rREM b\rSET HOSTNAME=beta\r"},
               {"CONFIG.BK1", "REM a\rREM b"}}},
    {.name = "lone CR inside a line ends the statement",
     .before = {{"SYSTEM.CFG", "SET HOSTNAME=alpha\rREM x\r\nSET PATH=1\r\n"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\rREM x\r\nSET PATH=1\r\n"},
               {"CONFIG.BK1", "SET HOSTNAME=alpha\rREM x\r\nSET PATH=1\r\n"}}},
    {.name = "control bytes of a second statement are shown escaped",
     .before = {{"SYSTEM.CFG", std::string("SET HOSTNAME=a\r\nset hostname=b\0c\x7f\r\n", 35)}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES},
               {"This statement is:\n\nset hostname=b\\x00c\\x7F\n\nThere should only be one "
                "HOSTNAME variable set in this file.  Do you want this extra SET HOSTNAME "
                "statement deleted for you?",
                MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\r\n"},
               {"CONFIG.BK1", std::string("SET HOSTNAME=a\r\nset hostname=b\0c\x7f\r\n", 35)}}},
    {.name = "no file at all",
     .before = {},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", "SET HOSTNAME=beta\r\n"}}},
    {.name = "stale new file from a crash is replaced",
     .before = {{"SYSTEM.CFG", OLD}, {"SYSTEM.CFG.new", "half"}},
     .hostname = "beta",
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "short writes still write everything",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {SHORT_WRITES, 3, ""},
     .boxes = {{YES_SAVE, MBID_YES}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "write failure answered Yes",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DISK_FULL_ONCE, 2, ""},
     .boxes = {{YES_SAVE, MBID_YES}, WRITE_ERROR_YES},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "write failure answered No",
     .before = {{"SYSTEM.CFG", OLD}, {"CONFIG.BK1", "1"}},
     .hostname = "beta",
     .fault = {DISK_FULL_ONCE, 2, ""},
     .boxes = {{YES_SAVE, MBID_YES}, WRITE_ERROR_NO, NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}, {"CONFIG.BK1", "1"}},
     .node = "<none>"},
    {.name = "write failure answered Cancel",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DISK_FULL_ONCE, 1, ""},
     .boxes = {{YES_SAVE, MBID_YES}, WRITE_ERROR_CANCEL},
     .result = CFG_WRITE_CANCELLED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>"},
    {.name = "disk full from the third write on",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DISK_FULL_FROM, 3, ""},
     .boxes = {{YES_SAVE, MBID_YES}, WRITE_ERROR_YES, WRITE_ERROR_YES, WRITE_ERROR_NO, NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>"},
    {.name = "disk full answered Yes once space is free",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DISK_FULL_FROM, 3, ""},
     .boxes = {{YES_SAVE, MBID_YES}, {"No space is available.", MBID_YES, CLEAR_FAULTS}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "new file cannot be created, answered No",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DENY, 0, "SYSTEM.CFG.new"},
     .boxes = {{YES_SAVE, MBID_YES},
               {"The setup file:\n\n\"C:\\SYSTEM.CFG.new\"\n\nis either marked as read only",
                MBID_NO},
               NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>"},
    {.name = "new file cannot be created, answered Yes after fixing it",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DENY, 0, "SYSTEM.CFG.new"},
     .boxes = {{YES_SAVE, MBID_YES}, {"\"C:\\SYSTEM.CFG.new\"", MBID_YES, CLEAR_FAULTS}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "read-only SYSTEM.CFG answered No",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {READ_ONLY, 0, "SYSTEM.CFG"},
     .boxes = {{YES_SAVE, MBID_YES},
               {"The setup file:\n\n\"C:\\SYSTEM.CFG\"\n\nis either marked as read only", MBID_NO},
               NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>"},
    {.name = "read-only SYSTEM.CFG answered Yes after fixing it",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {READ_ONLY, 0, "SYSTEM.CFG"},
     .boxes = {{YES_SAVE, MBID_YES}, {"\"C:\\SYSTEM.CFG\"", MBID_YES, CLEAR_FAULTS}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", NEW}, {"CONFIG.BK1", OLD}}},
    {.name = "locked SYSTEM.CFG is not rewritten",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .fault = {DENY, 0, "SYSTEM.CFG"},
     .boxes = {{YES_SAVE, MBID_YES}, {"\"C:\\SYSTEM.CFG\"", MBID_NO}, NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>"},
    {.name = "declined: CONFIG.ADD with both lines below ETC",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .tiv = true,
     .boxes = {{"saved for you in the file C:\\ETC\\TMP\\CONFIG.ADD)", MBID_NO},
               {"saved for you in the file\n\nC:\\ETC\\TMP\\CONFIG.ADD\n\n", MBID_OK}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", OLD}}},
    {.name = "declined: CONFIG.ADD below a missing base directory, Cancel",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .boxes = {{"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_NO},
               {"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_OK},
               {"could not be created.", MBID_CANCEL}},
     .result = CFG_WRITE_CANCELLED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>",
     .base = "C:\\NOPE"},
    {.name = "declined: CONFIG.ADD below a missing base directory, Yes once it exists",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .boxes = {{"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_NO},
               {"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_OK},
               {"could not be created.", MBID_YES, MAKE_NOPE_TMP}},
     .result = CFG_WRITE_OK,
     .after = {{"SYSTEM.CFG", OLD}},
     .base = "C:\\NOPE"},
    {.name = "declined: CONFIG.ADD below a missing base directory, No",
     .before = {{"SYSTEM.CFG", OLD}},
     .hostname = "beta",
     .boxes = {{"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_NO},
               {"C:\\NOPE\\TMP\\CONFIG.ADD", MBID_OK},
               {"could not be created.", MBID_NO},
               NOT_SAVED},
     .result = CFG_WRITE_NOT_SAVED,
     .after = {{"SYSTEM.CFG", OLD}},
     .node = "<none>",
     .base = "C:\\NOPE"},
};

// gtest finds this by the type of its argument. Without it a failing case would be printed as raw
// bytes, not by name.
void PrintTo(const SaveCase &c, std::ostream *os) {
    *os << c.name;
}

void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.name;
}

class NetpanelSave : public NetpanelCfg, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(NetpanelSave, LeavesTheFilesAsExpected) {
    const SaveCase &c = GetParam();
    for (auto &[name, content] : c.before) put(root + "/" + name, content);
    tiv_installed = c.tiv;
    SERVICES_TYPE *s = load();
    ASSERT_TRUE(cfg_retain_hostname(0, s, c.hostname));
    std::string halo = std::string("C:\\") + c.fault.path;
    switch (c.fault.kind) {
        case NONE:
            break;
        case DISK_FULL_FROM:
            // Writes from the n-th on fail until the fault is cleared, so a Yes meets the same
            // error again.
            HaloFaultDiskFullAt(c.fault.n);
            break;
        case DISK_FULL_ONCE:
            // One write fails, the n-th, and a retry after it gets through.
            HaloFaultDiskFullFor(c.fault.n, 1);
            break;
        case DENY:
            HaloFaultDenyPath(halo.c_str());
            break;
        case READ_ONLY:
            chmod((root + "/" + c.fault.path).c_str(), 0444);
            break;
        case SHORT_WRITES:
            HaloFaultShortWrites(c.fault.n);
            break;
    }
    script.boxes = c.boxes;
    int result = cfg_write_tcpip_data(0, c.base);
    // The faults have to go before the results are read, since node() opens the profile through
    // the platform's own calls.
    clear_faults(root);
    EXPECT_EQ(result, c.result);
    expect_script_done();
    Files after = files_in(root);
    // Comparing whole maps also catches leftovers, such as a SYSTEM.CFG.new that was not removed
    // after an error.
    EXPECT_EQ(after, c.after);
    for (auto &[name, content] : c.after)
        EXPECT_EQ(after[name], content) << name; // shows the bytes when they differ
    EXPECT_EQ(node(), c.node);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetpanelSave, ::testing::ValuesIn(kSaveCases),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

TEST_F(NetpanelCfg, ConfigAddInTheBaseDirectory) {
    // TCPIP exists but its TMP does not, so the save has to make that folder itself, which it
    // cannot do below the missing NOPE.
    mkdir((root + "/TCPIP").c_str(), 0755);
    put(root + "/SYSTEM.CFG", OLD);
    tiv_installed = TRUE;
    SERVICES_TYPE *s = load();
    ASSERT_TRUE(cfg_retain_hostname(0, s, "beta"));
    script.boxes = {{"C:\\TCPIP\\TMP\\CONFIG.ADD)", MBID_NO}, {"C:\\TCPIP\\TMP\\", MBID_OK}};
    EXPECT_EQ(cfg_write_tcpip_data(0, "C:\\TCPIP"), CFG_WRITE_OK);
    expect_script_done();
    EXPECT_EQ(ReadFile(root + "/TCPIP/TMP/CONFIG.ADD"), "SET HOSTNAME=beta\r\nSET DISPLAY=beta:0\r\n");
    EXPECT_EQ(ReadFile(root + "/SYSTEM.CFG"), OLD);
    EXPECT_EQ(node(), "beta");
}

TEST_F(NetpanelCfg, NothingChangedWritesNothing) {
    put(root + "/SYSTEM.CFG", OLD);
    load();
    // The script is empty, so a question here would be reported as unscripted and fail the test.
    EXPECT_EQ(cfg_write_tcpip_data(0, ""), CFG_WRITE_OK);
    expect_script_done();
    EXPECT_EQ(files_in(root), (Files{{"SYSTEM.CFG", OLD}}));
    EXPECT_EQ(node(), "<none>");
}

TEST_F(NetpanelCfg, EveryNthWriteFailingOnceStillSavesWhole) {
    // Whichever write hits the full disk, a retry gives the complete file.
    std::string big = "REM 1\r\nREM 2\r\nSET HOSTNAME=alpha\r\nREM 4\r\nREM 5\r\n";
    // The write that fails moves along from 1 to 6. Passes 1 to 5 hit a write and expect the error
    // box. The sixth write is never reached, so pass 6 shows a save in which the fault stays
    // unused.
    for (ULONG n = 1; n <= 6; ++n) {
        clear_faults(root);
        // CONFIG.BK1 of the last pass has to go, or the next backup would become BK2.
        for (auto &[name, content] : files_in(root)) unlink((root + "/" + name).c_str());
        put(root + "/SYSTEM.CFG", big);
        // The record still holds beta from the last pass. Loading again gives alpha from the file,
        // so that beta counts as a change.
        SERVICES_TYPE *s = load();
        ASSERT_TRUE(cfg_retain_hostname(0, s, "beta"));
        // next, seen and problems start afresh with the boxes. The callbacks hold the address of
        // script, which an assignment does not change.
        script = Script{};
        script.root = root;
        script.boxes = {{YES_SAVE, MBID_YES}};
        if (n <= 5) script.boxes.push_back(WRITE_ERROR_YES);
        // Set last, after put() and load(), so that the count starts with the writes of the save.
        HaloFaultDiskFullFor(n, 1);
        EXPECT_EQ(cfg_write_tcpip_data(0, ""), CFG_WRITE_OK) << n;
        expect_script_done();
        std::string want = "REM 1\r\nREM 2\r\nSET HOSTNAME=beta\r\nREM 4\r\nREM 5\r\n";
        EXPECT_EQ(files_in(root), (Files{{"SYSTEM.CFG", want}, {"CONFIG.BK1", big}})) << n;
    }
}

} // namespace
