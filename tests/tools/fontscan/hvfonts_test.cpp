// The index of HaloView fonts, over a list of fonts of the test's own.
#include "fixtures.h"
#include "hvfonts.h"

using namespace fontscan_test;

namespace {

// Bit 0x0001 of defnFlags is what makes a font an outline here. No size or resolution is given,
// and the tests expect zeros in those fields of the line. Code page 850 is not 0, so the line ends
// in 0.
HvFontMetrics outline(const std::string &family, const std::string &face, long match) {
    HvFontMetrics m{};
    m.family = family;
    m.face = face;
    m.match = match;
    m.codePage = 850;
    m.weightClass = 5;
    m.widthClass = 5;
    m.defnFlags = 0x0001;
    return m;
}

// Point sizes are in tenths, so 100 is 10 points, and the expected pixel size is pointSize * res /
// 720 cut to a whole number: 100 * 96 / 720 gives 13. The code page stays 0, which the expected
// lines show as a final 1.
HvFontMetrics bitmap(const std::string &family, int pointSize, int res, long match) {
    HvFontMetrics m{};
    m.family = family;
    m.face = family;
    m.match = match;
    m.nominalPointSize = pointSize;
    m.xDeviceRes = m.yDeviceRes = res;
    m.avgCharWidth = 6;
    m.weightClass = 5;
    m.widthClass = 5;
    return m;
}

// A list of fonts answering like GpiQueryFonts; it can shrink between the two queries or fail.
struct FakeFonts {
    std::vector<HvFontMetrics> fonts;
    size_t shrinkTo = SIZE_MAX; // fonts left after the count was asked
    int failAt = 0;             // 1 or 2: that query fails
    int queries = 0;

    // A null buffer asks for the number of fonts. With a buffer, at most *count fonts are copied,
    // *count becomes the number copied and the result is how many did not fit.
    static long query(void *ctx, long *count, HvFontMetrics *buffer) {
        auto *self = static_cast<FakeFonts *>(ctx);
        self->queries++;
        if (self->failAt == self->queries) return -1;
        if (!buffer) {
            long n = static_cast<long>(self->fonts.size());
            // n was taken before the cut, so the caller is told of fonts that the second query no
            // longer has.
            if (self->shrinkTo < self->fonts.size()) self->fonts.resize(self->shrinkTo);
            return n;
        }
        long n = std::min(*count, static_cast<long>(self->fonts.size()));
        for (long i = 0; i < n; i++) buffer[i] = self->fonts[i];
        *count = n;
        return static_cast<long>(self->fonts.size()) - n;
    }
    static unsigned long lastError(void *) { return 0x1234; }
    // The source keeps a pointer to this object, which must outlive it and stay in place.
    HvFontSource source() { return {query, lastError, this}; }
};

std::string lineOf(const HvFontMetrics &m) {
    hvXLFDEntry e{};
    if (!hvFontEntry(m, e)) return "(none)";
    return hvFontLine(m, e);
}

TEST(HvFonts, LinesOfTheExampleFonts) {
    HvFontMetrics bold = outline("Helvetica", "Helvetica Bold", 17);
    bold.weightClass = 7;
    HvFontMetrics helv = bitmap("Helv", 100, 96, 5);
    HvFontMetrics at120 = bitmap("Courier", 120, 120, 6);
    at120.typeFlags = 0x0001;
    at120.codePage = 437;
    HvFontMetrics tms = bitmap("Tms Rmn", 80, 96, 7);
    HvFontMetrics italic = outline("Times New Roman", "Times New Roman Italic", 30);
    // A positive slope is expected as i and a negative one as o, with r for 0.
    italic.charSlope = 12;
    italic.widthClass = 4;
    HvFontMetrics oblique = outline("Courier", "Courier Oblique", 31);
    oblique.charSlope = -5;
    oblique.weightClass = 6;
    oblique.widthClass = 3;
    oblique.typeFlags = 0x0001;
    oblique.codePage = 0;
    // The hyphen separates the fields of the name, so the family is expected with a blank in its
    // place, while the face before the colon keeps it.
    HvFontMetrics odd = bitmap("My-Own Face", 100, 96, 8);
    struct Case {
        HvFontMetrics font;
        const char *line;
    } cases[] = {
        {bold, "Helvetica Bold:17   -adobe-helvetica-bold-r-normal--0-0-0-0-p-0-tivspecific-0\n"},
        {helv, "Helv:5   -orvhalo-helvetica-medium-r-normal--13-100-75-75-p-60-tivspecific-1\n"},
        {at120,
         "Courier:6   -orvhalo-courier-medium-r-normal--20-120-100-100-c-60-tivspecific-0\n"},
        {tms, "Tms Rmn:7   -orvhalo-times-medium-r-normal--10-80-75-75-p-60-tivspecific-1\n"},
        {italic, "Times New Roman Italic:30   "
                 "-adobe-times new roman-medium-i-semicondensed--0-0-0-0-p-0-tivspecific-0\n"},
        {oblique,
         "Courier Oblique:31   -adobe-courier-demibold-o-condensed--0-0-0-0-c-0-tivspecific-1\n"},
        {bitmap("Helv", 100, 72, 9), "(none)"},
        {bitmap("Helv", 100, 48, 10), "(none)"},
        {odd,
         "My-Own Face:8   -orvhalo-My Own Face-medium-r-normal--13-100-75-75-p-60-tivspecific-1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font.face);
        EXPECT_EQ(lineOf(c.font), c.line);
    }
}

TEST(HvFonts, ResolutionsAreEachFontsOwn) {
    // The entry is reused from font to font: an unusual resolution must not inherit the last.
    hvXLFDEntry e{};
    // 120 is written as 100 in the line, a mapped value which 144 in the second font must not pick
    // up.
    HvFontMetrics first = bitmap("Helv", 100, 120, 1);
    ASSERT_TRUE(hvFontEntry(first, e));
    HvFontMetrics second = bitmap("Helv", 100, 144, 2);
    ASSERT_TRUE(hvFontEntry(second, e));
    EXPECT_EQ(hvFontLine(second, e),
              "Helv:2   -orvhalo-helvetica-medium-r-normal--20-100-144-144-p-60-tivspecific-1\n");
    HvFontMetrics outlineAfter = outline("Helv", "Helv", 3);
    ASSERT_TRUE(hvFontEntry(outlineAfter, e));
    EXPECT_EQ(hvFontLine(outlineAfter, e),
              "Helv:3   -adobe-helvetica-medium-r-normal--0-0-0-0-p-0-tivspecific-0\n");
}

TEST(HvFonts, LinesAreBounded) {
    HvFontMetrics wide = bitmap(std::string(400, 'w'), 100, 96, 1);
    wide.face = "Wide";
    std::string line = lineOf(wide);
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.back(), '\n');
    // The tail is 50 characters long and has to survive whole. It starts at 205, after the 18
    // characters of "Wide:1   -orvhalo-" and the family, so 187 of the 400 letters remain.
    EXPECT_EQ(line.rfind("-medium-r-normal--13-100-75-75-p-60-tivspecific-1\n"), line.size() - 50);
}

class HvFontsFile : public ::testing::Test {
protected:
    std::string path() const { return tmp.path() + "/hvfonts.dir"; }
    bool run(FakeFonts &fonts) { return writeHvFontsDir(fonts.source(), path(), out.file()); }
    TempDir tmp;
    Capture out;
};

TEST_F(HvFontsFile, WritesOneLinePerListedFontInOrder) {
    FakeFonts fonts;
    // The font at 72 dpi has no line and is passed over without a message, and the others keep
    // their order.
    fonts.fonts = {outline("Helvetica", "Helvetica", 1), bitmap("Helv", 100, 72, 2),
                   bitmap("System VIO", 100, 96, 3)};
    ASSERT_TRUE(run(fonts));
    std::string text;
    ASSERT_TRUE(readFile(path(), text));
    EXPECT_EQ(text,
              "Helvetica:1   -adobe-helvetica-medium-r-normal--0-0-0-0-p-0-tivspecific-0\n"
              "System VIO:3   -orvhalo-fixed-medium-r-normal--13-100-75-75-p-60-tivspecific-1\n");
    EXPECT_EQ(out.text(), "");
}

TEST_F(HvFontsFile, UsesTheCountTheSecondQueryReturns) {
    FakeFonts fonts;
    fonts.fonts = {bitmap("Helv", 100, 96, 1), bitmap("Helv", 120, 96, 2),
                   bitmap("Helv", 140, 96, 3)};
    // The first query answers 3 and the second fills 1. A writer that trusted the first count
    // would go on to two entries that were never filled.
    fonts.shrinkTo = 1;
    ASSERT_TRUE(run(fonts));
    std::string text;
    ASSERT_TRUE(readFile(path(), text));
    EXPECT_EQ(lines(text).size(), 1u);
}

TEST_F(HvFontsFile, Failures) {
    struct Case {
        int failAt;
        size_t fonts;
        const char *message;
    } cases[] = {
        {1, 2, "1st GpiQueryFonts()   WinGetLastError = 0x1234"},
        {2, 2, "2nd GpiQueryFonts()   WinGetLastError = 0x1234"},
        {0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failAt);
        FakeFonts fonts;
        fonts.failAt = c.failAt;
        for (size_t i = 0; i < c.fonts; i++) fonts.fonts.push_back(bitmap("Helv", 100, 96, 1));
        Capture messages;
        EXPECT_FALSE(writeHvFontsDir(fonts.source(), path(), messages.file()));
        EXPECT_EQ(messages.text(), c.message);
        // path() is the same for all three cases, so a file left by one would also show in the
        // next. An empty list fails without a message.
        EXPECT_FALSE(fs::exists(path()));
    }
}

TEST_F(HvFontsFile, UnwritableFile) {
    // A directory of that name makes opening for writing fail, even for root, which a permission
    // bit would not.
    fs::create_directory(path());
    FakeFonts fonts;
    fonts.fonts = {bitmap("Helv", 100, 96, 1)};
    EXPECT_FALSE(run(fonts));
    EXPECT_EQ(out.text(), "Error: Could not open HV fonts.dir for writing.");
}

} // namespace
