// Files: HaloOS path mapping, open/read/write, delete, move, attributes, enumeration, search
// paths and the injected faults.
#include "halo/doscalls.h"
#include "proc/child.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ScratchDir;

namespace {

// Writes with the host's own calls rather than the Dos ones, so that what a test sets up does not
// depend on the code it checks. An existing file is emptied first. A failed ASSERT leaves just
// this helper; the calling test carries on with the failure recorded.
void Touch(const std::string &path, const std::string &text = "x") {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Reads by the exact host spelling. A file that cannot be opened gives "<missing>", which tells it
// apart from an empty file, whose text is "".
std::string Slurp(const std::string &path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Each test gets a new pair of directories: root stands behind C: and behind paths without a
// drive, d behind D:. Tests act through the Dos calls with HaloOS paths and then look at the
// result through Slurp with host paths, so mapping and file contents are checked from both sides.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HALO_ROOT", root.path().c_str(), 1);
        setenv("HALO_DRIVE_D", d.path().c_str(), 1);
        // Values inherited from the shell that runs the tests could otherwise change which
        // directory C: means.
        unsetenv("HALO_DRIVE_C");
        unsetenv("HALO_BOOT_DRIVE");
        mkdir((root / "etc").c_str(), 0755);
        // One directory is all lower case and the other mixed, so \ETC and \TMP are found just
        // when case is ignored.
        mkdir((root / "Tmp").c_str(), 0755);
        Touch(root / "etc/tiv.ini", "[ServerWindow]\n");
        // Faults are set without naming a test or fixture, so they are cleared both here and in
        // TearDown to keep one test's faults out of the next.
        HaloFaultReset();
    }
    void TearDown() override {
        HaloFaultReset();
        unsetenv("HALO_ROOT");
        unsetenv("HALO_DRIVE_D");
    }
    // The zeroed buffer is a valid empty string if nothing is written to it. The text is returned
    // whatever the result code is, because a path can be mapped and still give an error; pass rc
    // to see that code.
    std::string Map(const char *p, APIRET *rc = nullptr) {
        char buf[4096] = {};
        APIRET r = HaloMapPath(p, buf, sizeof buf);
        if (rc) *rc = r;
        return buf;
    }
    ScratchDir root, d;
};

TEST_F(Files, PathMapping) {
    // Parts that exist come back in the host's spelling and new parts keep the caller's:
    // \TMP\new.txt becomes Tmp/new.txt. A ".." is worked out on the text, so NODIR in
    // C:\NODIR\..\ETC need not exist.
    struct Case {
        const char *halo;
        std::string host;
    } cases[] = {
        {"C:\\ETC\\TIV.INI", root / "etc/tiv.ini"},
        {"c:/etc/Tiv.Ini", root / "etc/tiv.ini"},
        {"\\ETC\\tiv.ini", root / "etc/tiv.ini"},
        {"\\TMP\\new.txt", root / "Tmp/new.txt"},
        {"C:\\", root.path()},
        {"C:\\..\\..\\etc", root / "etc"}, // never above the drive's root
        {"C:\\NODIR\\..\\ETC\\TIV.INI", root / "etc/tiv.ini"},
        {"\\NEW\\..\\..\\TMP\\.\\x", root / "Tmp/x"},
        {"D:\\Some\\File", d / "Some/File"},
        {"/usr/bin", "/usr/bin"}, // host paths pass through
    };
    for (const Case &c : cases) EXPECT_EQ(Map(c.halo), c.host) << c.halo;
    // A host directory (as ETC may hold) with a HaloOS tail.
    std::string etcTail = root / "etc" + "\\TIV.INI";
    // The / binds before the +, so the input is the host path of etc followed by \TIV.INI, with
    // both kinds of separator in one string.
    EXPECT_EQ(Map(etcTail.c_str()), root / "etc/tiv.ini");
    std::string hostNew = root / "Tmp" + "\\New\\f";
    EXPECT_EQ(Map(hostNew.c_str()), root / "Tmp/New/f");
    APIRET rc;
    // The fixture gives a directory to C: and D: but none to E:.
    Map("E:\\X", &rc);
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
    // The same path gave the right text in the table above. The code reports that the directory
    // Some does not exist, while the mapped text is filled in all the same.
    Map("D:\\Some\\File", &rc);
    EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
}

// Without HALO_ROOT a rooted path must fail outright. If it fell back to the host's root,
// \ETC\PASSWD would match the host's /etc/passwd when case is ignored, which is why DosOpen is
// tried as well as the mapping.
TEST_F(Files, NoRootMeansNoBootDriveRatherThanTheHostRoot) {
    unsetenv("HALO_ROOT");
    APIRET rc;
    Map("\\ETC", &rc);
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
    Map("C:\\ETC", &rc);
    EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
    HFILE h;
    ULONG action;
    EXPECT_EQ(DosOpen("\\ETC\\PASSWD", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, 0, nullptr),
              ERROR_INVALID_DRIVE);
}

TEST_F(Files, TivIniIsFoundAsLowerCaseFile) {
    std::string etc = std::string("C:\\ETC;") + "D:\\";
    setenv("TIV_TEST_ETC", etc.c_str(), 1);
    char found[CCHMAXPATH];
    ASSERT_EQ(DosSearchPath(SEARCH_ENVIRONMENT, "TIV_TEST_ETC", "TIV.INI",
                            reinterpret_cast<PBYTE>(found), sizeof found),
              NO_ERROR);
    // The answer is the directory from the list joined to the name as it was asked for, not the
    // host's spelling tiv.ini. DosQueryPathInfo with FIL_QUERYFULLNAME differs in this.
    EXPECT_STREQ(found, "C:\\ETC\\TIV.INI");
    EXPECT_EQ(DosSearchPath(SEARCH_ENVIRONMENT, "TIV_TEST_ETC", "NOPE.INI",
                            reinterpret_cast<PBYTE>(found), sizeof found),
              ERROR_FILE_NOT_FOUND);
    // An unset variable has its own error, so a caller can tell it from a list that was searched
    // without a match.
    EXPECT_EQ(DosSearchPath(SEARCH_ENVIRONMENT, "TIV_TEST_UNSET_VAR", "TIV.INI",
                            reinterpret_cast<PBYTE>(found), sizeof found),
              ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(DosSearchPath(SEARCH_PATH, "D:\\;\\ETC", "tiv.INI", reinterpret_cast<PBYTE>(found),
                            sizeof found),
              NO_ERROR);
    EXPECT_STREQ(found, "\\ETC\\tiv.INI");
    // The result needs 15 bytes, 14 characters and the zero, so 5 are too few.
    EXPECT_EQ(DosSearchPath(SEARCH_PATH, "C:\\ETC", "TIV.INI", reinterpret_cast<PBYTE>(found), 5),
              ERROR_BUFFER_OVERFLOW);

    HFILE h;
    ULONG action, got;
    ASSERT_EQ(DosOpen("C:\\ETC\\TIV.INI", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    EXPECT_EQ(action, ULONG(FILE_EXISTED));
    char buf[64] = {};
    // Reading one byte less than the buffer holds keeps its last zero, so the text stays
    // terminated for the comparison.
    EXPECT_EQ(DosRead(h, buf, sizeof buf - 1, &got), NO_ERROR);
    EXPECT_STREQ(buf, "[ServerWindow]\n");
    EXPECT_EQ(DosClose(h), NO_ERROR);
    // The first close gave the handle up, so the second must be refused.
    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

TEST_F(Files, OpenActionsAndErrors) {
    HFILE h;
    ULONG action, n;
    // These two flags together mean a new file or nothing, which the second open below relies on
    // to fail.
    const ULONG create = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
    const ULONG rw = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE;
    ASSERT_EQ(DosOpen("\\TMP\\A.TXT", &h, &action, 0, FILE_NORMAL, create, rw, nullptr), NO_ERROR);
    EXPECT_EQ(action, ULONG(FILE_CREATED));
    EXPECT_EQ(DosWrite(h, "hello world", 11, &n), NO_ERROR);
    EXPECT_EQ(n, 11u);
    ULONG pos;
    // Offset 6 is just past "hello ", so the read returns the 5 bytes of "world" although 16 were
    // asked for.
    EXPECT_EQ(DosSetFilePtr(h, 6, FILE_BEGIN, &pos), NO_ERROR);
    char buf[16] = {};
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_STREQ(buf, "world");
    FILESTATUS3 fs;
    EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, 11u);
    DosClose(h);
    // A new file takes the caller's capitals on the host. The opens of \tmp\a.txt below must reach
    // this same file, not make a second one.
    EXPECT_EQ(Slurp(root / "Tmp/A.TXT"), "hello world");

    EXPECT_EQ(DosOpen("\\tmp\\a.txt", &h, &action, 0, 0, create, rw, nullptr), ERROR_OPEN_FAILED);
    ASSERT_EQ(
        DosOpen("\\tmp\\a.txt", &h, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS, rw, nullptr),
        NO_ERROR);
    // The action tells a replaced file from a created one, and the host name stays A.TXT.
    EXPECT_EQ(action, ULONG(FILE_TRUNCATED));
    DosClose(h);
    EXPECT_EQ(Slurp(root / "Tmp/A.TXT"), "");

    EXPECT_EQ(DosOpen("\\TMP\\MISSING", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
              ERROR_FILE_NOT_FOUND);
    // A missing last name gives ERROR_FILE_NOT_FOUND, as above; a missing directory on the way
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(DosOpen("\\NODIR\\NEW", &h, &action, 0, 0, create, rw, nullptr),
              ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosOpen("\\TMP", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
              ERROR_ACCESS_DENIED);
}

// The host's rename silently replaces an existing target, so the contents of both files are
// checked after the refusal.
TEST_F(Files, MoveNeverReplaces) {
    Touch(root / "Tmp/old", "old");
    Touch(root / "Tmp/existing", "existing");
    EXPECT_EQ(DosMove("\\TMP\\OLD", "\\TMP\\EXISTING"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Slurp(root / "Tmp/old"), "old");
    EXPECT_EQ(Slurp(root / "Tmp/existing"), "existing");
    EXPECT_EQ(DosMove("\\TMP\\OLD", "\\TMP\\CONFIG.BK1"), NO_ERROR);
    EXPECT_EQ(Slurp(root / "Tmp/CONFIG.BK1"), "old");
    EXPECT_EQ(Slurp(root / "Tmp/old"), "<missing>");
    EXPECT_EQ(DosMove("\\TMP\\OLD", "\\TMP\\OTHER"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosMove("\\TMP\\CONFIG.BK1", "\\NODIR\\X"), ERROR_PATH_NOT_FOUND);
    // A change of case only is a rename of the same file.
    EXPECT_EQ(DosMove("\\TMP\\CONFIG.BK1", "\\TMP\\config.bk1"), NO_ERROR);
    // Slurp needs the exact spelling, so this shows that the host name did change. The target
    // matches the source when case is ignored, yet it must not count as an existing file the way
    // EXISTING did.
    EXPECT_EQ(Slurp(root / "Tmp/config.bk1"), "old");
}

// The host lets root write to and delete files whatever their permission bits say, so the refusals
// here cannot rest on the host alone.
TEST_F(Files, ReadOnlyIsHonouredEvenForRoot) {
    Touch(root / "Tmp/ro.txt", "keep");
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("\\TMP\\RO.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile & FILE_READONLY, 0u);
    // The status just queried is changed by one bit and written back, so the other fields go in as
    // they came out.
    fs.attrFile |= FILE_READONLY;
    ASSERT_EQ(DosSetPathInfo("\\TMP\\RO.TXT", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    ASSERT_EQ(DosQueryPathInfo("\\TMP\\RO.TXT", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_NE(fs.attrFile & FILE_READONLY, 0u);

    // Whoever runs this (root or not), the platform refuses.
    EXPECT_EQ(DosDelete("\\TMP\\RO.TXT"), ERROR_ACCESS_DENIED);
    HFILE h;
    ULONG action;
    EXPECT_EQ(DosOpen("\\TMP\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY, nullptr),
              ERROR_ACCESS_DENIED);
    // Read access is asked for, but replacing would empty the file, so the read-only attribute
    // must stop this open too.
    EXPECT_EQ(DosOpen("\\TMP\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Slurp(root / "Tmp/ro.txt"), "keep");
    ASSERT_EQ(DosOpen("\\TMP\\RO.TXT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);
    DosClose(h);

    fs.attrFile &= ~ULONG(FILE_READONLY);
    ASSERT_EQ(DosSetPathInfo("\\TMP\\RO.TXT", FIL_STANDARD, &fs, sizeof fs, 0), NO_ERROR);
    EXPECT_EQ(DosDelete("\\TMP\\RO.TXT"), NO_ERROR);
    EXPECT_EQ(DosDelete("\\TMP\\RO.TXT"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("\\NODIR\\RO.TXT"), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, PathInfoAndDirectories) {
    FILESTATUS3 fs;
    ASSERT_EQ(DosQueryPathInfo("\\ETC", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_NE(fs.attrFile & FILE_DIRECTORY, 0u);
    ASSERT_EQ(DosQueryPathInfo("\\ETC\\TIV.INI", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, 0u);
    // "[ServerWindow]" is 14 characters and the newline makes 15.
    EXPECT_EQ(fs.cbFile, 15u);
    EXPECT_EQ(DosQueryPathInfo("\\ETC\\NONE.INI", FIL_STANDARD, &fs, sizeof fs),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosQueryPathInfo("\\NONE\\NONE.INI", FIL_STANDARD, &fs, sizeof fs),
              ERROR_PATH_NOT_FOUND);
    // Four bytes cannot hold a FILESTATUS3, so the size passed in must be checked before anything
    // is filled in.
    EXPECT_EQ(DosQueryPathInfo("\\ETC", FIL_STANDARD, &fs, 4), ERROR_BUFFER_OVERFLOW);
    char full[CCHMAXPATH];
    ASSERT_EQ(DosQueryPathInfo("c:/etc/TIV.INI", FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR);
    // The full name gains a capital drive letter and backslashes, and existing parts take the
    // host's spelling.
    EXPECT_STREQ(full, "C:\\etc\\tiv.ini");

    EXPECT_EQ(DosCreateDir("\\TMP\\SUB", nullptr), NO_ERROR);
    EXPECT_EQ(DosCreateDir("\\TMP\\SUB", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCreateDir("\\NONE\\SUB", nullptr), ERROR_PATH_NOT_FOUND);
    Touch(root / "Tmp/SUB/f");
    // The directory still holds f. It can be removed below once that file is gone, and DosDelete
    // refuses a directory in either case.
    EXPECT_EQ(DosDeleteDir("\\TMP\\SUB"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("\\TMP\\SUB"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("\\TMP\\SUB\\F"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("\\TMP\\SUB"), NO_ERROR);
}

// Collects the names by asking for one entry per call. When nothing matches the list is empty, and
// the result of the first call, handed out through first, tells an empty match from a missing
// directory.
std::vector<std::string> FindAll(const char *mask, ULONG attr, APIRET *first = nullptr) {
    std::vector<std::string> names;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET rc = DosFindFirst(mask, &h, attr, &buf, sizeof buf, &count, FIL_STANDARD);
    if (first) *first = rc;
    while (rc == NO_ERROR) {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(buf.cchName, strlen(buf.achName));
        names.push_back(buf.achName);
        // DosFindNext takes the wanted number in count and returns the number found there, so it
        // is set again before each call.
        count = 1;
        rc = DosFindNext(h, &buf, sizeof buf, &count);
    }
    // A name in the list means the first call succeeded and h is an open search that must be
    // closed, and the loop should have ended for lack of files, not through another error.
    if (!names.empty()) {
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
        EXPECT_EQ(DosFindClose(h), NO_ERROR);
    }
    return names;
}

// The expected order ignores case, so C.bdf comes after b.PCF. The host lists a directory in no
// fixed order, so the names have to be sorted by the search itself.
TEST_F(Files, FindFollowsWildcardRulesInNameOrder) {
    mkdir((root / "fonts").c_str(), 0755);
    for (const char *n :
         {"b.PCF", "a.pcf", "C.bdf", "README", "x.pcf.gz", "CONFIG.BK1", "CONFIG.BK2"})
        Touch(root / (std::string("fonts/") + n));
    mkdir((root / "fonts/sub").c_str(), 0755);
    using V = std::vector<std::string>;
    // FILE_NORMAL leaves out directories, FILE_DIRECTORY adds them to the files, and
    // MUST_HAVE_DIRECTORY gives directories alone. *.* also matches README, which has no dot,
    // while *.PCF does not match x.pcf.gz. C*. matches nothing, as C.bdf and both CONFIG files
    // have an extension.
    struct Case {
        const char *mask;
        ULONG attr;
        V names;
    } cases[] = {
        {"\\FONTS\\*.*", FILE_NORMAL,
         V{"a.pcf", "b.PCF", "C.bdf", "CONFIG.BK1", "CONFIG.BK2", "README", "x.pcf.gz"}},
        {"\\FONTS\\*.*", FILE_DIRECTORY,
         V{"a.pcf", "b.PCF", "C.bdf", "CONFIG.BK1", "CONFIG.BK2", "README", "sub", "x.pcf.gz"}},
        {"\\FONTS\\*.*", MUST_HAVE_DIRECTORY, V{"sub"}},
        {"\\FONTS\\*.PCF", FILE_NORMAL, V{"a.pcf", "b.PCF"}},
        {"\\FONTS\\?.pcf", FILE_NORMAL, V{"a.pcf", "b.PCF"}},
        {"\\FONTS\\CONFIG.BK?", FILE_NORMAL, V{"CONFIG.BK1", "CONFIG.BK2"}},
        {"\\FONTS\\README.*", FILE_NORMAL, V{"README"}},
        {"\\FONTS\\readme", FILE_NORMAL, V{"README"}},
        {"\\FONTS\\*.", FILE_NORMAL, V{"README"}}, // no extension only
        {"\\FONTS\\C*.", FILE_NORMAL, V{}},
        {"\\FONTS\\*", FILE_NORMAL,
         V{"a.pcf", "b.PCF", "C.bdf", "CONFIG.BK1", "CONFIG.BK2", "README", "x.pcf.gz"}},
    };
    for (const Case &c : cases) EXPECT_EQ(FindAll(c.mask, c.attr), c.names) << c.mask;
    APIRET rc;
    EXPECT_TRUE(FindAll("\\FONTS\\*.snf", FILE_NORMAL, &rc).empty());
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    FindAll("\\NOSUCH\\*.*", FILE_NORMAL, &rc);
    EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, FindFillsSeveralEntriesPerCallAndReportsSmallBuffers) {
    for (const char *n : {"one", "two", "three"}) Touch(root / (std::string("Tmp/") + n));
    // The bytes are read through FILEFINDBUF3 pointers, so the buffer has to be aligned for that
    // type.
    alignas(8) char buf[4096];
    HDIR h = HDIR_CREATE;
    ULONG count = 10;
    ASSERT_EQ(DosFindFirst("\\TMP\\*", &h, FILE_NORMAL, buf, sizeof buf, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(count, 3u);
    std::vector<std::string> names;
    // oNextEntryOffset counts bytes from the start of the current entry, hence the step through
    // char *. Zero marks the last entry, so it is tested after the name has been taken.
    for (auto *f = reinterpret_cast<FILEFINDBUF3 *>(buf);;
         f = reinterpret_cast<FILEFINDBUF3 *>(reinterpret_cast<char *>(f) + f->oNextEntryOffset)) {
        names.push_back(f->achName);
        if (f->oNextEntryOffset == 0) break;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "three", "two"}));
    DosFindClose(h);
    h = HDIR_CREATE;
    count = 1;
    // Ten bytes cannot hold even one entry.
    EXPECT_EQ(DosFindFirst("\\TMP\\*", &h, FILE_NORMAL, buf, 10, &count, FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosFindNext(12345, buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
}

TEST_F(Files, InjectedFaults) {
    HFILE h;
    ULONG action, n;
    const ULONG create = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
    // The denial covers what lies below the directory: opening, deleting and moving tiv.ini all
    // fail, while \TMP\W can still be created. That handle serves the rest of the test.
    HaloFaultDenyPath("\\ETC");
    EXPECT_EQ(DosOpen("\\ETC\\TIV.INI", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, 0, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("\\ETC\\TIV.INI"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosMove("\\ETC\\TIV.INI", "\\TMP\\X"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(DosOpen("\\TMP\\W", &h, &action, 0, 0, create, OPEN_ACCESS_WRITEONLY, nullptr),
              NO_ERROR);
    HaloFaultDenyPath(nullptr);
    EXPECT_EQ(Slurp(root / "etc/tiv.ini"), "[ServerWindow]\n");

    // The count starts here and includes the failing write: the first two succeed, the third
    // fails, and so does the fourth, because the disk stays full.
    HaloFaultDiskFullAt(3);
    EXPECT_EQ(DosWrite(h, "aa", 2, &n), NO_ERROR);
    EXPECT_EQ(DosWrite(h, "bb", 2, &n), NO_ERROR);
    EXPECT_EQ(DosWrite(h, "cc", 2, &n), ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosWrite(h, "dd", 2, &n), ERROR_DISK_FULL);
    // The first number says which write fails first and the second how many fail: write 1
    // succeeds, 2 and 3 fail, 4 succeeds. Empty writes are counted too, and they leave the file as
    // it is.
    HaloFaultDiskFullFor(2, 2); // a disk that fills up and is cleared again
    EXPECT_EQ(DosWrite(h, "", 0, &n), NO_ERROR);
    EXPECT_EQ(DosWrite(h, "", 0, &n), ERROR_DISK_FULL);
    EXPECT_EQ(DosWrite(h, "", 0, &n), ERROR_DISK_FULL);
    EXPECT_EQ(DosWrite(h, "", 0, &n), NO_ERROR);
    HaloFaultDiskFullAt(0);
    HaloFaultShortWrites(3);
    // A short write still returns NO_ERROR; just the count, 3 of 6 bytes, shows that the rest must
    // be written again.
    EXPECT_EQ(DosWrite(h, "123456", 6, &n), NO_ERROR);
    EXPECT_EQ(n, 3u);
    HaloFaultReset();
    EXPECT_EQ(DosWrite(h, "456", 3, &n), NO_ERROR);
    DosClose(h);
    // "aa" and "bb", then "123" from the short write and "456" after it. The writes that failed
    // left no bytes behind.
    EXPECT_EQ(Slurp(root / "Tmp/W"), "aabb123456");
}

TEST_F(Files, StandardHandlesAreOpen) {
    ULONG n;
    // An empty write proves the handle is open without adding to the test's output.
    EXPECT_EQ(DosWrite(HF_STDOUT, "", 0, &n), NO_ERROR);
    EXPECT_EQ(DosWrite(999999, "x", 1, &n), ERROR_INVALID_HANDLE);
}

} // namespace
