// The index of HaloView fonts, hvfonts.dir.
#pragma once

#include <cstdio>
#include <string>

// The fields of a HaloView font-metrics record that the index uses.
struct HvFontMetrics {
    std::string family;
    std::string face;
    int codePage;
    int avgCharWidth;
    int charSlope;
    int weightClass;
    int widthClass;
    int xDeviceRes;
    int yDeviceRes;
    int nominalPointSize; // tenths of a point
    unsigned typeFlags;   // 0x0001: fixed pitch
    unsigned defnFlags;   // 0x0001: outline font
    long match;
};

// Where the fonts come from: the program binds it to GpiQueryFonts on the desktop
// presentation space, tests to a list of their own.
struct HvFontSource {
    // As GpiQueryFonts for the public fonts: with *count 0 and no buffer, returns the number of
    // fonts; else fills at most *count records, sets *count to the number filled and returns the
    // number left over; -1 on error.
    long (*queryFonts)(void *ctx, long *count, HvFontMetrics *buffer);
    unsigned long (*lastError)(void *ctx);
    void *ctx;
};

// The X description of one font, filled afresh for every font.
struct hvXLFDEntry {
    std::string foundry;
    std::string family;
    std::string weight;
    std::string slant;
    std::string setWidth;
    int pixelSize;
    int pointSize;
    int xResolution;
    int yResolution;
    std::string spacing;
    int averageWidth;
    int encoding;
};

// Fills entry for font; false when the font is not listed (bitmap fonts at 72 or 48 dpi).
bool hvFontEntry(const HvFontMetrics &font, hvXLFDEntry &entry);

// The hvfonts.dir line of a font, at most 255 characters with its line end.
std::string hvFontLine(const HvFontMetrics &font, const hvXLFDEntry &entry);

// Queries the fonts and writes the index to hostPath. Messages go to out, without line ends.
// Returns false on failure.
bool writeHvFontsDir(const HvFontSource &source, const std::string &hostPath, FILE *out);
