/*
 * Turns the host's public fonts into an index of X font names, one text line for each font that is
 * listed. writeHvFontsDir asks the source for the number of fonts and then for their records. Each
 * record goes through hvFontEntry, which translates the metrics or rejects the font, and then
 * through hvFontLine, which prints the result within the length limit. The text is gathered in
 * memory and written in one call at the end, so a failed query leaves the existing index alone.
 */
#include "hvfonts.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "fontdir.h"

namespace {

// A HaloView family name and the X family name that replaces it.
struct FamilyMapping {
    const char *hv;
    const char *x;
};

// Names are matched whole and with their case. A mapped name is returned without the '-'
// replacement in xFamily, so an X name added here must not contain '-'.
const FamilyMapping familyMap[] = {
    {"System VIO", "fixed"},
    {"Courier", "courier"},
    {"Helv", "helvetica"},
    {"Helvetica", "helvetica"},
    {"Roman", "times"},
    {"Swiss", "helvetica"},
    {"System Monospaced", "fixed"},
    {"System Proportional", "system proportional"},
    {"Times New Roman", "times new roman"},
    {"Tms Rmn", "times"},
};

// Counts the whole index line, including its line end.
constexpr size_t maxLine = 255;

// An unmapped family keeps its case and spelling apart from '-': "Foo-Bar" becomes "Foo Bar",
// while "Tms Rmn" is mapped to "times".
std::string xFamily(const std::string &hv) {
    for (const auto &m : familyMap)
        if (hv == m.hv) return m.x;
    std::string x = hv;
    // '-' separates the fields of an X font name.
    for (char &c : x)
        if (c == '-') c = ' ';
    return x;
}

// The family comes separately from the entry so that hvFontLine can print a shortened one. An
// outline font Helv with match -5 and code page 0 gives "Helv:-5
// -adobe-helvetica-medium-r-normal--0-0-0-0-p-0-tivspecific-1".
std::string formatLine(const HvFontMetrics &font, const hvXLFDEntry &e, const std::string &family) {
    // The first pass only measures. Its format and arguments must stay the same as those of the
    // second pass, or the buffer size will not fit the text.
    int n = std::snprintf(nullptr, 0, "%s:%ld   -%s-%s-%s-%s-%s--%d-%d-%d-%d-%s-%d-%s-%d\n",
                          font.face.c_str(), font.match, e.foundry.c_str(), family.c_str(),
                          e.weight.c_str(), e.slant.c_str(), e.setWidth.c_str(), e.pixelSize,
                          e.pointSize, e.xResolution, e.yResolution, e.spacing.c_str(),
                          e.averageWidth, "tivspecific", e.encoding);
    if (n < 0) return std::string();
    // One byte more for the terminating NUL, which the returned string leaves out.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), "%s:%ld   -%s-%s-%s-%s-%s--%d-%d-%d-%d-%s-%d-%s-%d\n",
                  font.face.c_str(), font.match, e.foundry.c_str(), family.c_str(),
                  e.weight.c_str(), e.slant.c_str(), e.setWidth.c_str(), e.pixelSize, e.pointSize,
                  e.xResolution, e.yResolution, e.spacing.c_str(), e.averageWidth, "tivspecific",
                  e.encoding);
    return std::string(buf.data(), static_cast<size_t>(n));
}

void printError(FILE *out, const char *text, const HvFontSource &source) {
    std::fprintf(out, "%s  WinGetLastError = 0x%lx", text, source.lastError(source.ctx));
}

} // namespace

// On true, every field of the entry has been set, so the caller can reuse one entry for many
// fonts. On false, the entry is partly changed and must not be printed.
bool hvFontEntry(const HvFontMetrics &font, hvXLFDEntry &e) {
    bool fixed = (font.typeFlags & 0x0001) != 0;
    e.spacing = fixed ? "c" : "p";
    if (font.defnFlags & 0x0001) {
        e.foundry = "adobe";
        e.slant = font.charSlope > 0 ? "i" : font.charSlope < 0 ? "o" : "r";
        // Zero sizes, resolutions and average width are how an X font name marks a scalable font.
        e.pixelSize = e.pointSize = e.xResolution = e.yResolution = e.averageWidth = 0;
        e.weight = font.weightClass == 6                            ? "demibold"
                   : font.weightClass >= 7 && font.weightClass <= 9 ? "bold"
                                                                    : "medium";
    } else {
        if (font.yDeviceRes == 72 || font.yDeviceRes == 48) return false;
        // The name carries the usual X resolutions 75 and 100 in place of 96 and 120. The pixel
        // size below still uses the device's real resolution.
        if (font.yDeviceRes == 96) {
            e.xResolution = e.yResolution = 75;
        } else if (font.yDeviceRes == 120) {
            e.xResolution = e.yResolution = 100;
        } else {
            // Any other resolution is the font's own.
            e.xResolution = font.xDeviceRes > 0 ? font.xDeviceRes : font.yDeviceRes;
            e.yResolution = font.yDeviceRes;
        }
        e.foundry = "orvhalo";
        e.pointSize = font.nominalPointSize;
        // X gives the average width in tenths of a pixel, so 7 pixels become 70.
        e.averageWidth = font.avgCharWidth * 10;
        // 720 is the number of tenths of a point in an inch. A 10 point font (100) at 96 dpi gives
        // 13.33, cut to 13; at 120 dpi it gives 16.67, cut to 16.
        e.pixelSize = static_cast<int>(font.nominalPointSize / 720.0 * font.yDeviceRes);
        e.weight = "medium";
        e.slant = "r";
    }
    e.family = xFamily(font.family);
    e.encoding = font.codePage == 0 ? 1 : 0;
    e.setWidth = font.widthClass == 4   ? "semicondensed"
                 : font.widthClass == 3 ? "condensed"
                                        : "normal";
    return true;
}

std::string hvFontLine(const HvFontMetrics &font, const hvXLFDEntry &entry) {
    std::string line = formatLine(font, entry, entry.family);
    if (line.size() <= maxLine) return line;
    // Too long: shorten the family, the one free-length part of the X name.
    size_t rest = line.size() - entry.family.size();
    // When the other parts alone exceed the limit, as with a very long face name, the font gets an
    // empty line and so drops out of the index. Otherwise the family takes what is left: with 235
    // characters of other text, 20 remain for it.
    if (rest > maxLine) return std::string();
    return formatLine(font, entry, entry.family.substr(0, maxLine - rest));
}

bool writeHvFontsDir(const HvFontSource &source, const std::string &hostPath, FILE *out) {
    hvXLFDEntry entry{};
    long count = 0;
    long rc = source.queryFonts(source.ctx, &count, nullptr);
    if (rc == -1) {
        printError(out, "1st GpiQueryFonts() ", source);
        return false;
    }
    // A count of zero also ends here, without a message and with the index file untouched.
    if (rc <= 0) return false;
    std::vector<HvFontMetrics> fonts;
    try {
        fonts.resize(static_cast<size_t>(rc));
    } catch (const std::bad_alloc &) {
        std::fprintf(out, "Could not malloc FONTMETRICS array !!");
        return false;
    } catch (const std::length_error &) {
        std::fprintf(out, "Could not malloc FONTMETRICS array !!");
        return false;
    }
    // On input, count is the capacity of the buffer; the query replaces it with the number of
    // records filled.
    count = rc;
    // Only -1 is a failure. A positive result means that more fonts exist than the buffer holds,
    // and those are left out.
    if (source.queryFonts(source.ctx, &count, fonts.data()) == -1) {
        printError(out, "2nd GpiQueryFonts() ", source);
        return false;
    }
    // Fonts may have gone between the two queries: list only the records filled.
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) < fonts.size()) fonts.resize(static_cast<size_t>(count));
    std::string text;
    for (const auto &font : fonts) {
        if (!hvFontEntry(font, entry)) continue;
        text += hvFontLine(font, entry);
    }
    // If every font was rejected, the text is empty and is still written.
    if (!writeFileReplacing(hostPath, text)) {
        std::fprintf(out, "Error: Could not open HV fonts.dir for writing.");
        return false;
    }
    return true;
}
