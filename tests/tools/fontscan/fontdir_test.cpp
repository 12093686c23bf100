// The directory scan, fonts.scl and fonts.dir, on small generated directories.
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fixtures.h"
#include "fontdir.h"
#include "fontlib.h"

using namespace fontscan_test;

namespace {

// Runs fontscanDirectory on small directories and compares its result, its messages and the
// fonts.dir it leaves behind. Tests fill a directory with put, scan it, then read the index back
// through fontsDir or readFile. A table covers the cases that differ only in their files and
// expected outcome; separate tests cover bucket order, path joining, replacement of the index and
// entries that are not plain files. For the pipes, PipeWatch runs a thread beside the scan and
// must be stopped before its verdict is read.
class FontDir : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so fontlibInit has to stand repeated calls within one
    // process.
    void SetUp() override { fontlibInit(); }

    // Content "bdf:NAME" makes a BDF font named NAME, "pcf" a copy of a real PCF font,
    // "pcf:NAME" that font named NAME; anything else is written as it stands.
    void put(const std::string &dir, const std::string &name, const std::string &content) {
        std::string path = dir + "/" + name;
        if (content.rfind("bdf:", 0) == 0) {
            writeFile(path, bdfFont(content.substr(4)));
        } else if (content.rfind("pcf:", 0) == 0) {
            // The prefix is cut off, so "pcf:-q" asks for the sample font renamed to "-q". The
            // bare word "pcf" has no colon and falls through to the next branch, which keeps the
            // sample's own name.
            writeFile(path, pcfFont(content.substr(4)));
        } else if (content == "pcf") {
            // A failed assertion here returns from put only; the calling test is marked failed but
            // carries on.
            ASSERT_TRUE(gunzipTo(pcfSample, path));
        } else {
            writeFile(path, content);
        }
    }

    // Messages of successive scans in one test pile up in err.
    bool scan(const std::string &dir) { return fontscanDirectory(hostFiles(), dir, err.file()); }

    // Gives the same "(none)" marker the case table uses, so a missing index can be compared like
    // any other text.
    std::string fontsDir(const std::string &dir) {
        std::string text;
        return readFile(dir + "/fonts.dir", text) ? text : "(none)";
    }

    TempDir tmp;
    Capture err;
};

// One directory and what scanning it must give. The result and the index are separate
// expectations: a directory without fonts succeeds and still writes no index.
struct DirCase {
    const char *title;
    std::vector<std::pair<std::string, std::string>> files;
    bool ok;
    std::string fontsDir; // "(none)": not written
    const char *message;  // expected in the messages; "" when there must be none
};

const std::string pcfLine = std::string("courr10.pcf ") + pcfSampleName + "\n";

// Names are tested on both sides of the limit: "-" plus 1022 letters makes 1023 characters and is
// kept, "-" plus 1023 makes 1024 and fails. The entry with a NUL passes its length, 14, because a
// string built from the bare literal would end at the NUL.
const DirCase dirCases[] = {
    {"pcf preferred to snf of the same base name",
     {{"courr10.snf", "not read"}, {"courr10.pcf", "pcf"}},
     true,
     "1\ncourr10.pcf -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n",
     ""},
    {"pcf preferred to bdf of the same base name",
     {{"courr10.bdf", "bdf:-x-other"}, {"courr10.pcf", "pcf"}},
     true,
     "1\ncourr10.pcf -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n",
     ""},
    {"upper-case file is listed as it is on disk",
     {{"COURR10.BDF", "bdf:-Adobe-Courier-Medium-R-Normal--10-100-75-75-M-60-ISO8859-1"}},
     true,
     "1\nCOURR10.BDF -adobe-courier-medium-r-normal--10-100-75-75-m-60-iso8859-1\n",
     ""},
    {"base names differing in case are different fonts",
     {{"x.pcf", "pcf"}, {"X.bdf", "bdf:-x-big"}},
     true,
     "2\nX.bdf -x-big\nx.pcf -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n",
     ""},
    {"names differing only in case are duplicates",
     {{"a.bdf", "bdf:-Misc-Fixed"}, {"b.bdf", "bdf:-misc-fixed"}},
     false,
     "(none)",
     "Duplicate font names -misc-fixed\n\ta.bdf b.bdf\n"},
    {"no font files", {{"readme.txt", "hello"}, {"fonts.alias", "a b\n"}}, true, "(none)", ""},
    {"empty directory", {}, true, "(none)", ""},
    {"an existing fonts.dir stays when nothing is found",
     {{"fonts.dir", "1\nold.pcf -old\n"}},
     true,
     "1\nold.pcf -old\n",
     ""},
    {"fonts.scl entries follow the scanned fonts as they stand",
     {{"a.bdf", "bdf:-A-B"}, {"fonts.scl", "2\nz.spd -Bitstream-Z\ny.pfa  -Adobe-Y-medium\n"}},
     true,
     "3\na.bdf -a-b\nz.spd -Bitstream-Z\ny.pfa -Adobe-Y-medium\n",
     ""},
    {"fonts.scl alone",
     {{"fonts.scl", "1\nz.spd -bitstream-z\n"}},
     true,
     "1\nz.spd -bitstream-z\n",
     ""},
    {"CRLF fonts.scl leaves no CR",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "1\r\nz.spd -bitstream-z\r\n\r\n"}},
     true,
     "2\na.bdf -a-b\nz.spd -bitstream-z\n",
     ""},
    {"fonts.scl without a count is ignored",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "many\nz.spd -bitstream-z\n"}},
     true,
     "1\na.bdf -a-b\n",
     ""},
    {"fonts.scl entry without a font name fails",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "2\nz.spd -bitstream-z\nlonely.spd\n"}},
     false,
     "(none)",
     "bad format for "},
    {"missing fonts.scl", {{"a.bdf", "bdf:-a-b"}}, true, "1\na.bdf -a-b\n", ""},
    {"unreadable font fails the directory",
     {{"a.bdf", "bdf:-a-b"}, {"broken.pcf", "this is no font"}},
     false,
     "(none)",
     "cannot read font file "},
    {"truncated bdf fails the directory",
     {{"cut.bdf", "STARTFONT 2.1\nFONT -a-b\nSIZE 10 75 75\n"}},
     false,
     "(none)",
     "cut.bdf\n"},
    {"control characters in a FONT name fail the directory",
     {{"ctl.bdf", "bdf:-a-b\x01-c"}},
     false,
     "(none)",
     "ctl.bdf holds control characters"},
    {"a file name fonts.dir cannot hold fails the directory",
     {{"my font.bdf", "bdf:-a-b"}},
     false,
     "(none)",
     "my font.bdf cannot be listed"},
    {"a FONT name longer than fonts.dir can hold fails the directory",
     {{"long.pcf", "pcf:-" + std::string(1023, 'q')}},
     false,
     "(none)",
     "long.pcf is too long for fonts.dir"},
    {"a FONT name of 1023 characters is kept",
     {{"long.pcf", "pcf:-" + std::string(1022, 'Q')}},
     true,
     "1\nlong.pcf -" + std::string(1022, 'q') + "\n",
     ""},
    {"fonts.scl names of 1023 characters are kept",
     {{"fonts.scl", "1\n" + std::string(1023, 'f') + " " + std::string(1023, 'n') + "\n"}},
     true,
     "1\n" + std::string(1023, 'f') + " " + std::string(1023, 'n') + "\n",
     ""},
    // The font library refuses a whole fonts.dir holding a name of 1024 characters.
    {"a fonts.scl font name of 1024 characters fails",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "1\nz.spd " + std::string(1024, 'n') + "\n"}},
     false,
     "(none)",
     "bad format for "},
    {"a fonts.scl file name of 1024 characters fails",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "1\n" + std::string(1024, 'f') + " -a-z\n"}},
     false,
     "(none)",
     "bad format for "},
    {"a carriage return inside a fonts.scl line fails",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", "1\nz.spd -a\r-z\n"}},
     false,
     "(none)",
     "bad format for "},
    {"a NUL in a fonts.scl font name fails",
     {{"a.bdf", "bdf:-a-b"}, {"fonts.scl", std::string("1\nz.spd -a\0-z\n", 14)}},
     false,
     "(none)",
     "bad format for "},
    {"long names are kept whole",
     {{std::string(200, 'n') + ".bdf", "bdf:-" + std::string(400, 'q')}},
     true,
     "1\n" + std::string(200, 'n') + ".bdf -" + std::string(400, 'q') + "\n",
     ""},
};

TEST_F(FontDir, EdgeCases) {
    for (const auto &c : dirCases) {
        SCOPED_TRACE(c.title);
        // A directory per case, so that no file or index carries over into the next one.
        TempDir dir;
        for (const auto &[name, content] : c.files) put(dir.path(), name, content);
        Capture messages;
        // Expectations rather than assertions let the remaining checks and cases run after a
        // mismatch.
        EXPECT_EQ(fontscanDirectory(hostFiles(), dir.path(), messages.file()), c.ok);
        std::string text = messages.text();
        // A message is matched in part, since some hold the path of the temporary directory, which
        // changes from run to run. An empty one demands complete silence.
        if (*c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        else
            EXPECT_EQ(text, "");
        std::string written;
        bool have = readFile(dir.path() + "/fonts.dir", written);
        if (c.fontsDir == "(none)") {
            EXPECT_FALSE(have) << written;
        } else {
            EXPECT_EQ(written, c.fontsDir);
        }
    }
}

TEST_F(FontDir, BucketThenFoundOrder) {
    // "0ac" and "a" share bucket 97, "b" is in 98, "aa" in 163.
    EXPECT_EQ(candidateBucket("a"), 97u);
    // Worked through: '0' is 48; 96 ^ 97 = 1 after the 'a'; 2 ^ 99 = 97 after the 'c', the same as
    // "a" alone.
    EXPECT_EQ(candidateBucket("0ac"), 97u);
    EXPECT_EQ(candidateBucket("b"), 98u);
    EXPECT_EQ(candidateBucket("aa"), 163u);
    for (const char *n : {"aa", "b", "a", "0ac"})
        put(tmp.path(), std::string(n) + ".bdf", std::string("bdf:-") + n);
    // The files were created in roughly the reverse order, so the expected index can't come from
    // creation order. Within bucket 97, "0ac.bdf" precedes "a.bdf" because the listing is sorted
    // and '0' sorts before 'a'.
    ASSERT_TRUE(scan(tmp.path()));
    EXPECT_EQ(fontsDir(tmp.path()), "4\n0ac.bdf -0ac\na.bdf -a\nb.bdf -b\naa.bdf -aa\n");
}

TEST_F(FontDir, HashIsSixteenBits) {
    // Past 16 characters the high bits fall off: only the last ones decide.
    std::string a = std::string(20, 'x') + "tail";
    std::string b = std::string(20, 'y') + "tail";
    uint32_t h = 0;
    for (unsigned char c : a) h = ((h << 1) ^ c) & 0xFFFF;
    EXPECT_EQ(candidateBucket(a), h & 0x3FF);
    // 'x' and 'y' differ in their lowest bit only. Four characters follow the repeated run, so its
    // last character is shifted by 4 and earlier ones by more; the buckets therefore differ in
    // bits 4 to 9, and the characters shifted furthest have no effect.
    EXPECT_NE(candidateBucket(a), candidateBucket(b));
}

TEST_F(FontDir, TrailingSeparatorJoinsOnce) {
    for (const char *sep : {"/", "\\"}) {
        SCOPED_TRACE(sep);
        TempDir dir;
        put(dir.path(), "a.bdf", "bdf:-a-b");
        // The line "bad" has no font name, which forces a message that shows the joined path. That
        // reveals whether a second separator was put in.
        put(dir.path(), "fonts.scl", "1\nbad\n");
        Capture messages;
        EXPECT_FALSE(fontscanDirectory(hostFiles(), dir.path() + sep, messages.file()));
        EXPECT_EQ(messages.text(), "bad format for " + dir.path() + sep + "fonts.scl file\n");
        // With the bad file gone, the same directory must scan, which also shows that the index
        // itself is written through the joined path.
        std::remove((dir.path() + "/fonts.scl").c_str());
        ASSERT_TRUE(fontscanDirectory(hostFiles(), dir.path() + sep, messages.file()));
        EXPECT_EQ(fontsDir(dir.path()), "1\na.bdf -a-b\n");
    }
    // A backslash is added to a path with backslashes and to one with no separator, a slash to a
    // path with slashes, and nothing where the path already ends in a separator.
    EXPECT_EQ(joinPath("C:\\FONTS", "fonts.dir"), "C:\\FONTS\\fonts.dir");
    EXPECT_EQ(joinPath("C:\\FONTS\\", "fonts.dir"), "C:\\FONTS\\fonts.dir");
    EXPECT_EQ(joinPath("/usr/fonts", "fonts.dir"), "/usr/fonts/fonts.dir");
    EXPECT_EQ(joinPath(".", "fonts.dir"), ".\\fonts.dir");
}

TEST_F(FontDir, ReplacesFontsDirWhole) {
    // One byte longer than the new index, 14 against 13, so writing over the old file without
    // shortening it would leave a stray byte that the comparison catches.
    put(tmp.path(), "fonts.dir", "9\nstale lines\n");
    // Sets the mode explicitly, as the umask could have altered the one the file was created with.
    chmod((tmp.path() + "/fonts.dir").c_str(), 0644);
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    ASSERT_TRUE(scan(tmp.path()));
    EXPECT_EQ(fontsDir(tmp.path()), "1\na.bdf -a-b\n");
    struct stat st;
    ASSERT_EQ(stat((tmp.path() + "/fonts.dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Nothing but the fixture and the index remains.
    std::vector<std::string> names;
    listHostFiles(tmp.path(), names);
    // A temporary file left beside the index would show up in this list.
    EXPECT_EQ(names, (std::vector<std::string>{"a.bdf", "fonts.dir"}));
}

// Needs a file system that tells names apart by case; otherwise both names would mean one file.
TEST_F(FontDir, WritesFontsDirInLowerCase) {
    // A FONTS.DIR beside it is not the index the font library reads; it stays as it is.
    put(tmp.path(), "FONTS.DIR", "old");
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    ASSERT_TRUE(scan(tmp.path()));
    EXPECT_EQ(fontsDir(tmp.path()), "1\na.bdf -a-b\n");
    std::string old;
    ASSERT_TRUE(readFile(tmp.path() + "/FONTS.DIR", old));
    EXPECT_EQ(old, "old");
}

TEST_F(FontDir, FailedWriteIsReported) {
    // A directory in the index's place cannot be replaced by a file.
    fs::create_directory(tmp.path() + "/fonts.dir");
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    EXPECT_FALSE(scan(tmp.path()));
    EXPECT_EQ(err.text(), "fontscan: can't create directory " + tmp.path() + "/fonts.dir\n");
    EXPECT_TRUE(fs::is_directory(tmp.path() + "/fonts.dir"));
    std::vector<std::string> names;
    listHostFiles(tmp.path(), names);
    // The listing holds regular files only, so the directory called fonts.dir is absent and any
    // leftover of the failed write would be seen.
    EXPECT_EQ(names, (std::vector<std::string>{"a.bdf"}));
}

TEST_F(FontDir, MissingDirectoryFails) {
    // listHostFiles returns 3 when the directory can't be opened, so the scan has to turn a
    // listing error into a failure with a message.
    EXPECT_FALSE(scan(tmp.path() + "/nowhere"));
    EXPECT_NE(err.text().find("nowhere"), std::string::npos);
}

TEST_F(FontDir, FirstFailingFileStopsTheScan) {
    // "b" comes after "a" in bucket order; the duplicate is reported once, for the pair.
    put(tmp.path(), "a.bdf", "bdf:-same");
    put(tmp.path(), "b.bdf", "bdf:-SAME");
    put(tmp.path(), "c.bdf", "bdf:-Same");
    EXPECT_FALSE(scan(tmp.path()));
    // The whole text is compared, so a second report for c.bdf, in bucket 99, would fail the test.
    // The name appears in its lowered form although the files spell it three ways.
    EXPECT_EQ(err.text(), "Duplicate font names -same\n\ta.bdf b.bdf\n");
}

// Keeps trying to open a pipe for writing without blocking: a reader blocked in open lets
// such a writer in, which frees it and tells us.
class PipeWatch {
public:
    explicit PipeWatch(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    // Joins the thread even if the test returns early from a failed assertion; destroying a
    // std::thread that is still joinable ends the program.
    ~PipeWatch() { stop(); }
    // Ends the watch; true when some reader was blocked in open.
    bool stop() {
        done_ = true;
        // The join comes before blocked_ is read, so an attempt still under way is counted. The
        // joinable test allows a second call, which the destructor makes after an explicit stop.
        if (thread_.joinable()) thread_.join();
        return blocked_;
    }

private:
    void run() {
        while (!done_) {
            // Without a reader this open fails at once instead of waiting, so a valid descriptor
            // means that something has the pipe open for reading.
            int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                blocked_ = true;
                close(fd);
            }
            // Retries about every millisecond, so a blocked reader is soon released and the test
            // can fail instead of hanging.
            usleep(1000);
        }
    }
    std::string path_;
    std::atomic<bool> done_{false}, blocked_{false};
    // Declared last because members are initialised in this order: the thread starts running at
    // once and uses the path and both flags.
    std::thread thread_;
};

TEST_F(FontDir, PipeNamedLikeAFontIsNotOpened) {
    // The platform lists every entry that is not a directory; opening a pipe for reading
    // would wait for a writer that never comes.
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    std::string pipe = tmp.path() + "/p.bdf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PipeWatch writer(pipe);
    FontscanFiles files = hostFiles();
    // Replaces the fixture's listing, which keeps regular files only and would hide the pipe from
    // the scan.
    files.listFiles = [](const std::string &dir, std::vector<std::string> &names) {
        for (const auto &e : fs::directory_iterator(dir))
            if (!e.is_directory()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // The suffix gives the lambda the return type of listHostFiles, unsigned long.
        return 0ul;
    };
    bool ok = fontscanDirectory(files, tmp.path(), err.file());
    EXPECT_FALSE(writer.stop());
    EXPECT_FALSE(ok);
    EXPECT_NE(err.text().find("cannot read font file " + pipe), std::string::npos) << err.text();
    // The good font a.bdf does not lead to a partial index: one unreadable font means none is
    // written.
    EXPECT_EQ(fontsDir(tmp.path()), "(none)");
}

TEST_F(FontDir, PipeNamedFontsSclIsNotOpened) {
    // Not a plain file: as good as unreadable, so the directory goes on without it.
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    std::string pipe = tmp.path() + "/fonts.scl";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PipeWatch writer(pipe);
    // The standard listing leaves the pipe out, so here the scan can only come upon it by the
    // fixed name fonts.scl.
    bool ok = scan(tmp.path());
    EXPECT_FALSE(writer.stop());
    EXPECT_TRUE(ok) << err.text();
    EXPECT_EQ(fontsDir(tmp.path()), "1\na.bdf -a-b\n");
}

TEST_F(FontDir, RunawayFontsSclFailsWithoutReadingItWhole) {
    put(tmp.path(), "a.bdf", "bdf:-a-b");
    std::string scl = tmp.path() + "/fonts.scl";
    // Sparse: a file of 4 GiB costs no disk, but read whole it would cost the memory.
    int fd = open(scl.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int; the size is
    // 4294967296 bytes.
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
    close(fd);
    EXPECT_FALSE(scan(tmp.path()));
    // Only the start of the message is matched, which leaves the limit itself open.
    EXPECT_NE(err.text().find(scl + " is larger than"), std::string::npos) << err.text();
    EXPECT_EQ(fontsDir(tmp.path()), "(none)");
}

TEST(FontLib, LowersLatin1) {
    // Letters above ASCII are single bytes here, and each moves up by 0x20 like the ASCII ones:
    // 0xC4 becomes 0xE4. The hyphen after each run also ends the hex escape, which would otherwise
    // take in following hex digits.
    EXPECT_EQ(fontlibLowered("-Adobe-\xC4\xD6\xDC-X"), "-adobe-\xE4\xF6\xFC-x");
    EXPECT_EQ(fontlibLowered(""), "");
}

} // namespace
