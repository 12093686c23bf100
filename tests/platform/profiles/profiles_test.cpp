// Profiles: values, absent and empty keys, deletion, listing, case-blind names, and writes
// shared between processes that survive a writer killed mid-write.
#include "halo/doscalls.h"
#include "halo/hvshapi.h"
#include "proc/child.h"

#include <array>
#include <csignal>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::Child;
using testsupport::ScratchDir;
using testsupport::WriteLine;

// Runs the profile calls on real files in a scratch directory that HALO_ROOT names, where
// C:\ETC\TIV.INI becomes etc/TIV.INI. A test opens a profile, writes and queries through the
// handle, and often looks at the file itself to check its text, mode or name. Other tests start
// child processes on the same file: to write for the parent to read, to write side by side, to be
// killed while writing, or to exit with a thread still busy. Those children report through their
// exit status, since a gtest failure in them would not reach the parent.
TIV_REGISTER_LATE_EXIT()

namespace {

// gtest builds a new fixture object for each test, so root is also made anew and no profile
// carries over.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HALO_ROOT", root.path().c_str(), 1);
        // Cleared so that settings from the outer environment cannot influence where profiles are
        // found.
        unsetenv("HALO_DRIVE_C");
        unsetenv("HALO_USER_INI");
        // Opening a profile creates a missing file but not a missing directory, so etc has to
        // exist first.
        mkdir((root / "etc").c_str(), 0755);
    }
    void TearDown() override { unsetenv("HALO_ROOT"); }

    // Returns the value, or a marker when the query gives 0. An empty value is not absent: its
    // length counts the terminator, so it is 1.
    std::string Get(HINI h, const char *app, const char *key, ULONG *len = nullptr) {
        char buf[1024];
        // Filled with a letter, so a missing terminator would show up as extra text.
        memset(buf, 'x', sizeof buf);
        ULONG n = PrfQueryProfileString(h, app, key, nullptr, buf, sizeof buf);
        if (len) *len = n;
        return n ? std::string(buf) : std::string("<absent>");
    }
    // A profile written by hand, at a host path below the root.
    void WriteFile(const char *name, const char *text) {
        // Does not truncate: a shorter text over a longer file would leave the old tail, so remove
        // an existing file first.
        int fd = open((root / name).c_str(), O_WRONLY | O_CREAT, 0644);
        size_t n = strlen(text);
        ASSERT_EQ(write(fd, text, n), static_cast<ssize_t>(n));
        close(fd);
    }
    ScratchDir root;
};

TEST_F(Profiles, OpenCreatesAMissingFile) {
    struct stat st;
    ASSERT_NE(stat((root / "etc/TIV.INI").c_str(), &st), 0);
    HINI h = PrfOpenProfile(0, "C:\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(stat((root / "etc/TIV.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(PrfCloseProfile(h));
    // The handle is gone after the first close, and closing it again reports failure.
    EXPECT_FALSE(PrfCloseProfile(h));
    EXPECT_EQ(PrfOpenProfile(0, "C:\\NODIR\\TIV.INI"), NULLHANDLE);
}

TEST_F(Profiles, ExistingLowerCaseFileIsOpenedForTheUpperCaseName) {
    ASSERT_NO_FATAL_FAILURE(WriteFile("etc/tiv.ini", "[ServerWindow]\nwidth=300\n"));
    HINI h = PrfOpenProfile(0, "C:\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    // The default 225 differs from the stored 300, so the result shows the lower-case file was
    // really read.
    EXPECT_EQ(PrfQueryProfileInt(h, "ServerWindow", "width", 225), 300);
    struct stat st;
    EXPECT_NE(stat((root / "etc/TIV.INI").c_str(), &st), 0); // no second file
    PrfCloseProfile(h);
}

TEST_F(Profiles, AbsentEmptyAndEscapedValues) {
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    ULONG len;
    EXPECT_EQ(Get(h, "Notebook6", "FontName", &len), "<absent>");
    EXPECT_EQ(len, 0u);
    ASSERT_TRUE(PrfWriteProfileString(h, "Notebook6", "FontName", ""));
    EXPECT_EQ(Get(h, "Notebook6", "FontName", &len), "");
    EXPECT_EQ(len, 1u);
    char buf[16];
    // The default is measured like a value: five letters and the terminator make 6.
    EXPECT_EQ(PrfQueryProfileString(h, "Notebook6", "Missing", "fixed", buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "fixed");

    // Each value holds something the file format could trip over: the separator, a header
    // look-alike, a trailing backslash, line ends, non-ASCII bytes and outer blanks. The
    // application and key names used below hold brackets and '=' for the same reason.
    const char *values[] = {"plain",        "a=b=c",       "[not an app]", "back\\slash\\",
                            "two\nlines\r", "caf\xc3\xa9", " padded "};
    for (const char *v : values) {
        ASSERT_TRUE(PrfWriteProfileString(h, "App [x]=", "key=[1]", v));
        EXPECT_EQ(Get(h, "App [x]=", "key=[1]", &len), v);
        EXPECT_EQ(len, strlen(v) + 1);
    }
    // A short buffer gets a terminated prefix.
    ASSERT_TRUE(PrfWriteProfileString(h, "A", "long", "abcdefghij"));
    // The return value is what was stored, three letters and a terminator, not the 11 bytes the
    // full value needs.
    EXPECT_EQ(PrfQueryProfileString(h, "A", "long", nullptr, buf, 4), 4u);
    EXPECT_STREQ(buf, "abc");
    PrfCloseProfile(h);
}

TEST_F(Profiles, IntegersDeletionAndListing) {
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    PrfWriteProfileString(h, "ServerWindow", "xposition", "-12");
    PrfWriteProfileString(h, "ServerWindow", "yposition", "40px");
    PrfWriteProfileString(h, "ServerWindow", "width", "wide");
    PrfWriteProfileString(h, "Notebook4", "CursorSelect", "XBW");
    EXPECT_EQ(PrfQueryProfileInt(h, "ServerWindow", "xposition", 7), -12);
    // Leading digits count, so "40px" gives 40, while "wide" has none and falls back to the
    // default, as does a key that is absent.
    EXPECT_EQ(PrfQueryProfileInt(h, "ServerWindow", "yposition", 7), 40);
    EXPECT_EQ(PrfQueryProfileInt(h, "ServerWindow", "width", 7), 7);
    EXPECT_EQ(PrfQueryProfileInt(h, "ServerWindow", "height", 7), 7);

    char list[256];
    ULONG n = PrfQueryProfileString(h, nullptr, nullptr, nullptr, list, sizeof list);
    // A null application lists the names, each with its terminator, then one more NUL: 13 + 10 + 1
    // = 24. The literal's length is given because std::string would otherwise stop at the first
    // NUL.
    EXPECT_EQ(std::string(list, n), std::string("ServerWindow\0Notebook4\0\0", 24));
    n = PrfQueryProfileString(h, "ServerWindow", nullptr, nullptr, list, sizeof list);
    EXPECT_EQ(std::string(list, n), std::string("xposition\0yposition\0width\0\0", 27));

    // A null value deletes the key; a null key, further down, deletes the whole application.
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", "width", nullptr));
    EXPECT_EQ(Get(h, "ServerWindow", "width"), "<absent>");
    EXPECT_EQ(Get(h, "ServerWindow", "xposition"), "-12");
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", nullptr, nullptr));
    EXPECT_EQ(Get(h, "ServerWindow", "xposition"), "<absent>");
    EXPECT_EQ(Get(h, "Notebook4", "CursorSelect"), "XBW");
    // Deleting the last key removes the application.
    ASSERT_TRUE(PrfWriteProfileString(h, "Notebook4", "CursorSelect", nullptr));
    n = PrfQueryProfileString(h, nullptr, nullptr, nullptr, list, sizeof list);
    // An empty list is just its closing NUL.
    EXPECT_EQ(n, 1u);
    EXPECT_FALSE(PrfWriteProfileString(h, nullptr, "k", "v"));
    PrfCloseProfile(h);
}

TEST_F(Profiles, ReadOnlyFileIsNotRewritten) {
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", "width", "300"));
    ASSERT_EQ(chmod((root / "etc/TIV.INI").c_str(), 0444), 0);
    // Whoever runs this (root or not), the platform refuses.
    EXPECT_FALSE(PrfWriteProfileString(h, "ServerWindow", "width", "400"));
    EXPECT_FALSE(PrfWriteProfileString(h, "ServerWindow", nullptr, nullptr));
    EXPECT_EQ(Get(h, "ServerWindow", "width"), "300");
    struct stat st;
    ASSERT_EQ(stat((root / "etc/TIV.INI").c_str(), &st), 0);
    // The mode is checked too, because a write that replaced the file could have lost it.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    PrfCloseProfile(h);
}

// Two sections with one name read as a single application. The height key stands in the second
// one, so a write that put a new value where reads do not look first would fail here, and so would
// a delete that left an older copy behind.
TEST_F(Profiles, AHandWrittenRepeatedApplicationReadsBackWhatWasWritten) {
    ASSERT_NO_FATAL_FAILURE(
        WriteFile("etc/TIV.INI",
                  "[ServerWindow]\nwidth=300\n\n[Other]\nk=v\n\n[ServerWindow]\nheight=200\n"));
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(Get(h, "ServerWindow", "width"), "300");
    EXPECT_EQ(Get(h, "ServerWindow", "height"), "200");
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", "width", "400"));
    EXPECT_EQ(Get(h, "ServerWindow", "width"), "400");
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", "height", "250"));
    EXPECT_EQ(Get(h, "ServerWindow", "height"), "250");
    ASSERT_TRUE(PrfWriteProfileString(h, "ServerWindow", "height", nullptr));
    EXPECT_EQ(Get(h, "ServerWindow", "height"), "<absent>");
    EXPECT_EQ(Get(h, "Other", "k"), "v");
    PrfCloseProfile(h);
}

// Any line end reads, and a write keeps every line it does not understand where it was.
TEST_F(Profiles, HandWrittenFilesLoseNothingOnAWrite) {
    // In the first case lone carriage returns end lines; the write turns them into newlines, adds
    // y=2 at the end of [b] and closes with a blank line. In the fourth, "loose=1" precedes any
    // header and belongs to no application, and "[unclosed" is no header, so m=n stays in [a].
    struct Case {
        const char *text;
        // A null value deletes: in the last case x is the only key of [b], so its header goes too.
        const char *app, *key, *value; // written
        // Application, key and expected value for each query made after the write.
        std::vector<std::array<const char *, 3>> reads;
        // The exact file content expected after the write.
        const char *after;
    } cases[] = {
        {"[a]\rk=v\r\r[b]\rx=1",
         "b",
         "y",
         "2",
         {{"a", "k", "v"}, {"b", "x", "1"}},
         "[a]\nk=v\n\n[b]\nx=1\ny=2\n\n"},
        {"[a]\r\nk=v\r\n", "a", "k", "w", {{"a", "k", "w"}}, "[a]\nk=w\n\n"},
        {"[a]\nk=v\rm=n\r\n", "a", "k", "w", {{"a", "m", "n"}}, "[a]\nk=w\nm=n\n\n"},
        {"; about this file\nloose=1\n[a]\nk=v\njunk line\n[unclosed\nm=n\n",
         "a",
         "z",
         "1",
         {{"a", "k", "v"}, {"a", "m", "n"}, {"a", "loose", "<absent>"}},
         "; about this file\nloose=1\n\n[a]\nk=v\njunk line\n[unclosed\nm=n\nz=1\n\n"},
        {"[a]\nonly a note\n[b]\nx=1\n",
         "b",
         "x",
         nullptr,
         {{"a", "only a note", "<absent>"}},
         "[a]\nonly a note\n\n"},
    };
    for (const Case &c : cases) {
        // WriteFile does not truncate, so the file of the previous case must go first.
        unlink((root / "etc/TIV.INI").c_str());
        ASSERT_NO_FATAL_FAILURE(WriteFile("etc/TIV.INI", c.text));
        HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
        ASSERT_NE(h, NULLHANDLE);
        ASSERT_TRUE(PrfWriteProfileString(h, c.app, c.key, c.value)) << c.text;
        for (const auto &r : c.reads) EXPECT_EQ(Get(h, r[0], r[1]), r[2]) << c.text;
        std::ifstream f(root / "etc/TIV.INI", std::ios::binary);
        // Stream buffer iterators skip no white space, so line ends are compared byte for byte.
        std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, c.after) << c.text;
        PrfCloseProfile(h);
    }
    // Not an application of its own: only lines without '=' are in [a].
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    char names[64];
    // Runs on the file the last case left. Listing applications gives 1, the closing NUL alone,
    // while listing the keys of [a], which has none, gives 0.
    EXPECT_EQ(PrfQueryProfileString(h, nullptr, nullptr, nullptr, names, sizeof names), 1u);
    EXPECT_EQ(PrfQueryProfileString(h, "a", nullptr, nullptr, names, sizeof names), 0u);
    PrfCloseProfile(h);
}

// The lists are separated by NULs, so an empty name would look like the end and a name with a NUL
// like two names. The file holds the characters \x00, an escape that stands for a NUL.
TEST_F(Profiles, EmptyNamesAndNamesHoldingANulAreNotListed) {
    ASSERT_NO_FATAL_FAILURE(
        WriteFile("etc/TIV.INI", "[a\\x00b]\nk=v\n[]\nk=v\n[c]\nx\\x00y=1\n=0\nz=2\n[d]\nw=3\n"));
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    char names[64];
    ULONG n = PrfQueryProfileString(h, nullptr, nullptr, nullptr, names, sizeof names);
    EXPECT_EQ(std::string(names, n), std::string("c\0d\0\0", 5));
    n = PrfQueryProfileString(h, "c", nullptr, nullptr, names, sizeof names);
    EXPECT_EQ(std::string(names, n), std::string("z\0\0", 3));
    ULONG size = 0;
    EXPECT_TRUE(PrfQueryProfileSize(h, nullptr, nullptr, &size));
    // The size query must leave out the same names as the listing: "c", "d" and the closing NUL
    // make 5.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Get(h, "", "k"), "v"); // still there when asked for by name
    EXPECT_EQ(Get(h, "c", ""), "0");
    PrfCloseProfile(h);
}

TEST_F(Profiles, BinaryDataAndTheUserProfile) {
    // This handle is used without an open or a close.
    HINI h = HINI_USERPROFILE;
    // Zero bytes, the separator, a bracket and a newline must all come back unchanged.
    const unsigned char data[] = {0, 1, 2, '=', '[', 0xff, '\n'};
    ASSERT_TRUE(PrfWriteProfileData(h, "PM_Colors", "Blob", data, sizeof data));
    ULONG size = 0;
    ASSERT_TRUE(PrfQueryProfileSize(h, "PM_Colors", "Blob", &size));
    // Binary data is counted exactly, with no terminator added.
    EXPECT_EQ(size, sizeof data);
    unsigned char back[16];
    // In: the buffer size. Out: the bytes copied.
    ULONG len = sizeof back;
    ASSERT_TRUE(PrfQueryProfileData(h, "PM_Colors", "Blob", back, &len));
    EXPECT_EQ(len, sizeof data);
    EXPECT_EQ(memcmp(back, data, sizeof data), 0);
    struct stat st;
    EXPECT_EQ(stat((root / "HALO.INI").c_str(), &st), 0);
    EXPECT_FALSE(PrfQueryProfileSize(h, "PM_Colors", "None", &size));
}

TEST_F(Profiles, WrittenByOneProcessReadsBackInAnother) {
    const std::string value = "line one\nwith = and [brackets] \\ and \x01";
    // The numbers 1 to 4 tell which step failed in the child.
    Child writer = Child::Start([&](int) {
        HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
        if (!h) return 1;
        if (!PrfWriteProfileString(h, "Notebook6", "defaultFontPath", value.c_str())) return 2;
        if (!PrfWriteProfileString(h, "Notebook8", "LogPath", "C:\\LOGS")) return 3;
        return PrfCloseProfile(h) ? 0 : 4;
    });
    ASSERT_EQ(writer.Wait(), 0);
    // Spelled in another case and with a drive, yet it must reach the file the child wrote.
    HINI h = PrfOpenProfile(0, "C:\\etc\\tiv.ini");
    ASSERT_NE(h, NULLHANDLE);
    EXPECT_EQ(Get(h, "Notebook6", "defaultFontPath"), value);
    EXPECT_EQ(Get(h, "Notebook8", "LogPath"), "C:\\LOGS");
    PrfCloseProfile(h);
}

TEST_F(Profiles, UsedByAThreadAtTheEndOfTheProcess) {
    Child c = Child::Start([](int) {
        // Static, so the detached thread can use the handle after this function's frame is gone.
        static HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
        if (!h) return 1;
        std::thread([] {
            testsupport::UntilLateExit();
            PrfWriteProfileString(h, "Late", "key", "value");
            char buf[16];
            PrfQueryProfileString(h, "Late", "key", nullptr, buf, sizeof buf);
            PrfCloseProfile(h);
        }).detach();
        testsupport::ArmLateExit(1);
        exit(0);
        return 0;
    });
    EXPECT_EQ(c.WaitFor(5000), 0);
}

TEST_F(Profiles, ConcurrentWritersInTwoProcessesLoseNothing) {
    auto body = [](const char *prefix) {
        // The returned lambda outlives this call, so it keeps its own copy of the prefix pointer.
        return [prefix](int) {
            HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
            for (int i = 0; i < 40; ++i) {
                std::string key = std::string(prefix) + std::to_string(i);
                // Keys differ between the two processes (a0 to a39, b0 to b39), so a write based
                // on stale content would show as a lost key.
                if (!PrfWriteProfileString(h, "Shared", key.c_str(), key.c_str())) return 1;
            }
            return 0;
        };
    };
    // Both start before either is waited for, so their writes can overlap.
    Child a = Child::Start(body("a")), b = Child::Start(body("b"));
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    for (const char *prefix : {"a", "b"}) {
        for (int i = 0; i < 40; ++i) {
            std::string key = std::string(prefix) + std::to_string(i);
            EXPECT_EQ(Get(h, "Shared", key.c_str()), key);
        }
    }
    PrfCloseProfile(h);
}

TEST_F(Profiles, SurvivesAWriterKilledMidWrite) {
    HINI h = PrfOpenProfile(0, "\\ETC\\TIV.INI");
    ASSERT_NE(h, NULLHANDLE);
    // Large values make each write take long enough for a kill to land inside it.
    const size_t big = 200000;
    // All four keys get a full-length value first, so the checks below hold even if a child dies
    // before finishing a write.
    for (int k = 0; k < 4; ++k)
        PrfWriteProfileString(h, "Big", ("k" + std::to_string(k)).c_str(),
                              std::string(big, 'A').c_str());
    for (int round = 0; round < 4; ++round) {
        Child writer = Child::Start([&](int fd) {
            HINI w = PrfOpenProfile(0, "\\ETC\\TIV.INI");
            WriteLine(fd, "go");
            for (int i = 0;; ++i) {
                // Each value is one repeated letter, so a mix of two writes would show.
                std::string v(big, static_cast<char>('A' + (i % 26)));
                PrfWriteProfileString(w, "Big", ("k" + std::to_string(i % 4)).c_str(), v.c_str());
            }
            return 0;
        });
        // The delay below starts only once the child has its profile open.
        ASSERT_EQ(writer.ReadLine(), "go");
        // The delays are 20, 37, 54 and 71 ms, so the kills fall at different points of the
        // writing.
        usleep(static_cast<useconds_t>(20000 + round * 17000));
        writer.Kill(SIGKILL);
        EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
        // Every value is whole: one letter, full length.
        for (int k = 0; k < 4; ++k) {
            // Static because some 200 KB is a lot for the stack; the extra 16 bytes leave room for
            // the terminator.
            static char buf[big + 16];
            // Uses the handle opened before the children started, so it must also see what other
            // processes wrote since.
            ULONG n = PrfQueryProfileString(h, "Big", ("k" + std::to_string(k)).c_str(), nullptr,
                                            buf, sizeof buf);
            ASSERT_EQ(n, big + 1) << "round " << round << " key " << k;
            EXPECT_EQ(std::string(buf, big), std::string(big, buf[0]));
        }
    }
    // The next write clears what the killed writers left and still works.
    EXPECT_TRUE(PrfWriteProfileString(h, "Big", "after", "ok"));
    EXPECT_EQ(Get(h, "Big", "after"), "ok");
    DIR *d = opendir((root / "etc").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // Names starting with a dot were skipped, so this shows that no other visible file is left
    // beside the profile.
    EXPECT_EQ(names, std::vector<std::string>{"TIV.INI"});
    PrfCloseProfile(h);
}

} // namespace
