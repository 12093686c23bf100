// The font file check: Debian's fonts pass, and each kind of broken table of contents or table
// that could make the font library read outside the file or allocate without bound is refused.
#include <gtest/gtest.h>

#include <bzlib.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "fontcheck.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A directory missing from this list is skipped when the fonts are checked, so a machine with only
// some of the font packages still runs that test.
const char *const debianFontDirs[] = {"/usr/share/fonts/X11/misc", "/usr/share/fonts/X11/75dpi",
                                      "/usr/share/fonts/X11/100dpi"};
const char *const sampleFont = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz";

// Appends to out, so the caller passes an empty vector. The loop ends on 0 at the end of the data
// or on a negative value for a read error, and the last value of n tells the two apart.
bool Gunzip(const std::string &path, Bytes *out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
    gzclose(f);
    return n == 0;
}

Bytes Gzip(const Bytes &in) {
    z_stream z{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // wrapper. The output buffer is sized from deflateBound, so one Z_FINISH call can write the
    // whole stream.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Bzip2(const Bytes &in) {
    // bzip2 may enlarge data it cannot compress, by up to 1% plus 600 bytes, so 10000 bytes get a
    // buffer of 10800. The call takes size as the capacity and leaves the compressed length in it.
    unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 700);
    Bytes out(size);
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(out.data()), &size,
                             const_cast<char *>(reinterpret_cast<const char *>(in.data())),
                             static_cast<unsigned>(in.size()), 9, 0, 0);
    out.resize(size);
    return out;
}

// The top byte is cast before the shift because a byte promotes to int, and a value of 0x80 or
// more would run into the sign bit. The caller must make sure four bytes exist at the offset.
uint32_t Lsb32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void PutLsb32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// The sample font is written most significant byte first after each table's format word.
void PutMsb32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
void PutMsb16(Bytes &b, size_t at, uint16_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// Where the table of contents entry of the first table of this type is; 0 if none.
size_t TocEntry(const Bytes &b, uint32_t type) {
    // The table count is at byte 4 and the 16-byte entries start at byte 8, each holding type,
    // format, size and offset in that order. A real entry is therefore never at 0, which leaves 0
    // free to mean none.
    for (uint32_t i = 0; i < Lsb32(b, 4); i++)
        if (Lsb32(b, 8 + 16 * i) == type) return 8 + 16 * i;
    return 0;
}
// The type must be present: with no entry, the 0 from TocEntry would make this read the word at
// byte 12, which is the first entry's format.
size_t TableOffset(const Bytes &b, uint32_t type) {
    return Lsb32(b, TocEntry(b, type) + 12);
}

constexpr uint32_t properties = 1, metrics = 4, bitmaps = 8, inkMetrics = 16, encodings = 32,
                   swidths = 64, glyphNames = 128;

class FontCheck : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // a loaded font that passes the check before they damage it.
    void SetUp() override {
        if (!Gunzip(sampleFont, &font)) GTEST_SKIP() << "no " << sampleFont;
        ASSERT_TRUE(CheckPcfData(font.data(), font.size()));
        // The format word itself is least significant byte first, so its low byte is the table's
        // first. Bit 4 there marks big-endian contents, which the PutMsb helpers depend on.
        ASSERT_EQ(font[TableOffset(font, properties)] & 4, 4) << "sample is not MSB first";
    }
    Bytes font;
};

TEST_F(FontCheck, DebianFontsPass) {
    int checked = 0;
    for (const char *dir : debianFontDirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto &e : fs::directory_iterator(dir)) {
            std::string path = e.path().string();
            // The length test comes first because size() - 7 would wrap around for a shorter path.
            if (path.size() < 7 || path.compare(path.size() - 7, 7, ".pcf.gz") != 0) continue;
            EXPECT_TRUE(CheckFontFile(path.c_str())) << path;
            Bytes plain;
            ASSERT_TRUE(Gunzip(path, &plain)) << path;
            EXPECT_TRUE(CheckPcfData(plain.data(), plain.size())) << path;
            checked++;
        }
    }
    // Without this the test would pass having looked at no font at all.
    EXPECT_GT(checked, 0);
}

// One way to damage a good font: breakIt edits the copy in place and may also shorten it, and what
// names the case in a failure message.
struct BrokenCase {
    const char *what;
    std::function<void(Bytes &)> breakIt;
};

TEST_F(FontCheck, BrokenTablesAreRefused) {
    const BrokenCase cases[] = {
        {"cut after the properties table", [](Bytes &b) { b.resize(850); }},
        {"cut by one byte", [](Bytes &b) { b.pop_back(); }},
        {"no tables", [](Bytes &b) { PutLsb32(b, 4, 0); }},
        {"more tables than the file holds", [](Bytes &b) { PutLsb32(b, 4, 0x10000000); }},
        {"table at 2^31", [](Bytes &b) { PutLsb32(b, TocEntry(b, properties) + 12, 0x80000000u); }},
        {"table at the end",
         [](Bytes &b) { PutLsb32(b, TocEntry(b, swidths) + 12, static_cast<uint32_t>(b.size())); }},
        {"table whose end passes 2^31",
         [](Bytes &b) { PutLsb32(b, TocEntry(b, swidths) + 8, 0x7fffff00u); }},
        {"bitmaps cut short by the next table",
         [](Bytes &b) { PutLsb32(b, TocEntry(b, bitmaps) + 8, 64); }},
        {"format differs from the table of contents",
         [](Bytes &b) { PutLsb32(b, TocEntry(b, metrics) + 4, 0); }},
        {"two property tables", [](Bytes &b) { PutLsb32(b, TocEntry(b, glyphNames), properties); }},
        {"property count beyond the table",
         [](Bytes &b) { PutMsb32(b, TableOffset(b, properties) + 4, 0x01000000); }},
        {"property string table beyond the file",
         [](Bytes &b) {
             // After the format word and the count come n records of 9 bytes, padded to a multiple
             // of 4, then the size of the strings. Since 9 * n and n leave the same remainder by
             // 4, n alone gives the padding: for n = 21 the records take 189 bytes, 3 pad them to
             // 192, and the size is at + 200.
             size_t at = TableOffset(b, properties);
             uint32_t n = b[at + 7] | b[at + 6] << 8;
             size_t sizeAt = at + 8 + 9 * n + ((n & 3) ? 4 - (n & 3) : 0);
             PutMsb32(b, sizeAt, 0x7fffff00);
         }},
        {"property name outside the strings",
         [](Bytes &b) { PutMsb32(b, TableOffset(b, properties) + 8, 0x00ffffff); }},
        {"negative metrics count",
         [](Bytes &b) { PutMsb16(b, TableOffset(b, metrics) + 4, 0x8000); }},
        {"fewer ink boxes than metrics",
         [](Bytes &b) {
             // The count is rebuilt from both bytes before one is taken off, so a borrow carries
             // over: 0x0100 becomes 0x00ff.
             size_t at = TableOffset(b, inkMetrics) + 4;
             PutMsb16(b, at, static_cast<uint16_t>((b[at] << 8 | b[at + 1]) - 1));
         }},
        {"more bitmaps than metrics",
         [](Bytes &b) {
             // Only the low half of the 32-bit count is read, which is enough for a font of fewer
             // than 65536 glyphs.
             size_t at = TableOffset(b, bitmaps) + 4;
             PutMsb32(b, at, (b[at + 2] << 8 | b[at + 3]) + 1);
         }},
        {"glyph bitmap outside the data",
         [](Bytes &b) { PutMsb32(b, TableOffset(b, bitmaps) + 8 + 4, 0x00ffffff); }},
        {"encoding rows beyond a byte",
         [](Bytes &b) { PutMsb16(b, TableOffset(b, encodings) + 6, 0x100); }},
        {"encoding names a glyph that is not there",
         [](Bytes &b) {
             size_t at = TableOffset(b, encodings);
             // The glyph indices start 14 bytes into the table, two bytes each. With codes 0 to
             // 255 the last one is at at + 14 + 510. The value written is 0x7000 and not 0xffff,
             // which in a PCF file marks a code without a glyph.
             int first = b[at + 4] << 8 | b[at + 5], last = b[at + 6] << 8 | b[at + 7];
             // The last code of the only row: always within the table.
             PutMsb16(b, at + 14 + 2 * (last - first), 0x7000);
         }},
        {"glyph name outside the strings",
         [](Bytes &b) { PutMsb32(b, TableOffset(b, glyphNames) + 8, 0x7fffffff); }},
    };
    for (const BrokenCase &c : cases) {
        // Each case starts from a fresh copy, so damage does not add up and a refusal belongs to
        // that case alone.
        Bytes b = font;
        c.breakIt(b);
        EXPECT_FALSE(CheckPcfData(b.data(), b.size())) << c.what;
        // The same damage inside an intact gzip stream must be found after unpacking.
        Bytes gz = Gzip(b);
        EXPECT_FALSE(CheckFontData(gz.data(), gz.size())) << c.what << ", gzipped";
    }
}

// The smallest file that crashed the library: one table, far beyond the file.
TEST_F(FontCheck, TwentyFourBytes) {
    // Eight bytes of header and one 16-byte entry make exactly 24. The entry's format stays 0.
    Bytes b(24, 0);
    // The octal escape ends at the f, which is no octal digit; a hexadecimal one would take in the
    // f and c as well.
    std::memcpy(b.data(), "\1fcp", 4);
    PutLsb32(b, 4, 1);
    PutLsb32(b, 8, properties);
    PutLsb32(b, 16, 16);
    // This is 24, the end of the file, with the top bit set: as a signed 32-bit number it is
    // negative, so a signed comparison with the file size would let it through.
    PutLsb32(b, 20, 0x80000018u);
    EXPECT_FALSE(CheckPcfData(b.data(), b.size()));
    EXPECT_FALSE(CheckFontData(b.data(), b.size()));
}

TEST_F(FontCheck, Compression) {
    Bytes gz = Gzip(font), bz = Bzip2(font);
    EXPECT_TRUE(CheckFontData(gz.data(), gz.size()));
    EXPECT_TRUE(CheckFontData(bz.data(), bz.size()));
    // The first half keeps the header that identifies the compression, so the refusal has to come
    // from the stream ending early.
    Bytes cutGz(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    EXPECT_FALSE(CheckFontData(cutGz.data(), cutGz.size()));
    Bytes cutBz(bz.begin(), bz.begin() + static_cast<long>(bz.size() / 2));
    EXPECT_FALSE(CheckFontData(cutBz.data(), cutBz.size()));
    const unsigned char lzw[] = {0x1f, 0x9d, 0x90, 0x01, 0x66};
    EXPECT_FALSE(CheckFontData(lzw, sizeof lzw));
}

// Anything that is no PCF is the other readers' to judge (or refuse).
TEST_F(FontCheck, OtherContentIsLeftToTheLibrary) {
    const std::string bdf = "STARTFONT 2.1\nFONT x\nENDFONT\n";
    EXPECT_TRUE(CheckFontData(reinterpret_cast<const unsigned char *>(bdf.data()), bdf.size()));
    EXPECT_TRUE(CheckFontData(nullptr, 0));
    // The same text fails here because CheckPcfData demands a PCF, while CheckFontData lets other
    // formats through.
    EXPECT_FALSE(CheckPcfData(reinterpret_cast<const unsigned char *>(bdf.data()), bdf.size()));
}

TEST_F(FontCheck, Files) {
    // The process id keeps test processes running at the same time out of each other's directory.
    std::string dir =
        (fs::temp_directory_path() / ("fontcheck-" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    std::string good = dir + "/good.pcf.gz", cut = dir + "/cut.pcf", fifo = dir + "/fifo.pcf";
    Bytes gz = Gzip(font);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is checked.
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char *>(gz.data()), static_cast<std::streamsize>(gz.size()));
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char *>(font.data()), 850);
    // A plain open of a FIFO for reading waits for a writer, so a check that opened it that way
    // would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(CheckFontFile(good.c_str()));
    EXPECT_FALSE(CheckFontFile(cut.c_str()));
    EXPECT_FALSE(CheckFontFile(fifo.c_str())); // returns at once: nobody writes to it
    EXPECT_FALSE(CheckFontFile(dir.c_str()));
    EXPECT_FALSE(CheckFontFile((dir + "/missing.pcf").c_str()));
    fs::remove_all(dir);
}

} // namespace
