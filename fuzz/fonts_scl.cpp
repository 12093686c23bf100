// fonts.scl: whatever the file holds, the fonts.dir made from it has one line per entry that
// splits back into the same file and font name, and the font library reads it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fontdir.h"
#include "xfont_adapter.h"

namespace {

std::string tempDir;
FILE *discard;

// Refuses control characters and DEL but lets bytes from 0x80 up pass; the unsigned type keeps
// those from comparing as negative.
bool Printable(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/fuzz-fonts-scl-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    tempDir = tmpl;
    std::atexit([] { std::filesystem::remove_all(tempDir); });
    discard = std::fopen("/dev/null", "w");
    return 0;
}

// Input that is refused or yields no entries ends early; otherwise the text is checked line by
// line against the table and then read by the font library from a real file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FontDirTable table;
    std::string content(reinterpret_cast<const char *>(data), size);
    if (!parseFontsScl(content, "fonts.scl", table, discard) || table.entries.empty()) return 0;
    std::string text = fontsDirText(table);

    // This index stays on the newline before the next entry. In "1\na.pcf x\n" it starts at 1, the
    // entry at 2, the blank is at 7 and the end at 9, so the name is 9 - 7 - 1 = 1 character long.
    size_t at = text.find('\n');
    if (text.substr(0, at) != std::to_string(table.entries.size())) std::abort();
    for (const FontDirEntry &e : table.entries) {
        size_t end = text.find('\n', ++at);
        size_t blank = text.find(' ', at);
        // The first blank splits the line, so a font name may contain blanks but a file name may
        // not.
        if (end == std::string::npos || blank >= end) std::abort();
        std::string file = text.substr(at, blank - at),
                    name = text.substr(blank + 1, end - blank - 1);
        if (file != e.fileName || name != e.fontName) std::abort();
        if (file.empty() || name.empty() || name[0] == ' ' || !Printable(file) ||
            !Printable(name) || file.size() > maxFontsDirName || name.size() > maxFontsDirName)
            std::abort();
        at = end;
    }
    // The last entry's newline must be the final character, so no extra lines follow.
    if (at + 1 != text.size()) std::abort();

    std::string path = tempDir + "/fonts.dir";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        std::abort();
    FontDirectoryPtr dir = nullptr;
    if (FontFileReadDirectory((tempDir + "/").c_str(), &dir) != Successful) std::abort();
    FontFileFreeDir(dir);
    return 0;
}
