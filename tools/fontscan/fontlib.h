// fontscan's view of the font library: read the X name of a bitmap font file.
#pragma once

#include <string>

// The bitmap renderers in their order of preference; the number is the renderer's rank.
enum FontRenderer { RendererPcf = 0, RendererSnf = 1, RendererBdf = 2, RendererCount = 3 };

// Suffix of each renderer as registered (lower case).
const char *fontRendererSuffix(int renderer);

// True when the library can read files of this renderer. The Debian build of libXfont2 has
// no SNF reader.
bool fontRendererReadable(int renderer);

// Hands the library our host callbacks; once per process, before any read.
bool fontlibInit();

enum FontNameResult {
    FontNameOk,
    FontNameUnreadable,   // cannot be opened or is not a valid font of its kind
    FontNameMissing,      // no FONT string property, or an empty one
    FontNameBadCharacter, // the FONT value holds control characters
};

// Reads the FONT property of the font file at hostPath with the given renderer; name gets it
// as the font holds it (not lower-cased).
FontNameResult fontlibReadName(const std::string &hostPath, int renderer, std::string &name);

// Latin-1 lower-casing, as the font library does it.
std::string fontlibLowered(const std::string &s);
