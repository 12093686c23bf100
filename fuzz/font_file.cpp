// Font files: the check, then what fontscan and the server's font layer make the font library do
// with a file the check lets through (read its name; load it whole and touch every glyph).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fontcheck.h"
#include "fontlib.h"
#include "xfont_adapter.h"
#include <X11/X.h>

extern "C" {
FontPtr CreateFontRec(void);
void DestroyFontRec(FontPtr font);
int pcfReadFont(FontPtr font, FontFilePtr file, int bit, int byte, int glyph, int scan);
int bdfReadFont(FontPtr font, FontFilePtr file, int bit, int byte, int glyph, int scan);
}

namespace {

// Made once at start-up and shared by all inputs; the exit handler removes it.
std::string tempDir;

bool WriteWhole(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // The close comes first so that it happens even after a short write; it can also report a
    // failed flush of buffered data.
    return std::fclose(f) == 0 && ok;
}

// Loads the font as the server would and reads every glyph's bits.
void LoadWhole(const std::string &path, int renderer) {
    FontFilePtr file = FontFileOpen(path.c_str());
    if (!file) return;
    FontPtr font = CreateFontRec();
    if (!font) {
        FontFileClose(file);
        return;
    }
    auto read = renderer == RendererPcf ? pcfReadFont : bdfReadFont;
    // The glyph padding of 4 has to match the 4 given to BYTES_FOR_GLYPH below, or the sum would
    // cover the wrong number of bytes.
    int rc = read(font, file, MSBFirst, MSBFirst, 4, 1);
    FontFileClose(file);
    if (rc != Successful) {
        // A failed read leaves only the record to destroy; a loaded font is released through its
        // own unload_font.
        DestroyFontRec(font);
        return;
    }
    unsigned char chars[2 * 256];
    // The row goes into a single byte, so the loop stops at 255 even if the font claims a larger
    // lastRow.
    for (int row = font->info.firstRow; row <= font->info.lastRow && row < 256; row++) {
        for (int col = 0; col < 256; col++) {
            // Two bytes per character, row first: row 1, column 65 is stored as 1, 65.
            chars[2 * col] = static_cast<unsigned char>(row);
            chars[2 * col + 1] = static_cast<unsigned char>(col);
        }
        CharInfoPtr glyphs[256];
        unsigned long count = 0;
        font->get_glyphs(font, 256, chars, TwoD16Bit, &count, glyphs);
        // Volatile, so the compiler has to keep the reads of the glyph bits although the sum is
        // never used.
        volatile unsigned sum = 0;
        for (unsigned long i = 0; i < count && i < 256; i++) {
            const CharInfoRec *ci = glyphs[i];
            if (!ci || !ci->bits) continue;
            long bytes = BYTES_FOR_GLYPH(ci, 4);
            for (long b = 0; b < bytes; b++) sum = sum + static_cast<unsigned char>(ci->bits[b]);
        }
    }
    font->unload_font(font);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/fuzz-font-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    tempDir = tmpl;
    std::atexit([] { std::filesystem::remove_all(tempDir); });
    fontlibInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    bool accepted = CheckFontData(data, size);
    // The two bytes that begin a gzip file decide whether the name gets the .gz ending.
    bool gzipped = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    // Each input is tried under both font types, whatever it holds, so each reader also meets
    // files of the other kind.
    for (int renderer : {RendererPcf, RendererBdf}) {
        std::string path =
            tempDir + "/font" + fontRendererSuffix(renderer) + (gzipped ? ".gz" : "");
        if (!WriteWhole(path, data, size)) std::abort();
        // The file form must judge as the buffer form does.
        if (CheckFontFile(path.c_str()) != accepted) std::abort();
        std::string name;
        // Called for refused files too, and its result is ignored: here only a crash counts.
        fontlibReadName(path, renderer, name);
        if (accepted) LoadWhole(path, renderer);
        unlink(path.c_str());
    }
    return 0;
}
