// PNG screenshots of the screen through the physical palette, the pointer drawn over it.
#include "display_internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace halo::gfx {

namespace {

// The PNG encoding on its own, so that nothing it changes after setjmp is read after a longjmp.
bool writePng(FILE *f, const std::vector<uint32_t> &rgb, int32_t w, int32_t h) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, so that a longjmp does not skip its construction and the return below
    // still frees it.
    std::vector<uint8_t> row(size_t(w) * 3);
    // libpng reports an error in the calls below by jumping back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; y++) {
        // Widened to size_t so that the offset of a late row does not overflow 32 bits. The vector
        // must hold at least w * h pels.
        const uint32_t *src = rgb.data() + size_t(y) * w;
        for (int32_t x = 0; x < w; x++) {
            // Unpacks red, green, blue from the high byte down: 0x123456 gives 0x12, 0x34, 0x56.
            row[3 * x] = uint8_t(src[x] >> 16);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeScreenshot(const char *path, bool withPointer, std::string *error) {
    std::vector<uint32_t> rgb;
    int32_t w, h;
    {
        // One hold of the lock covers pixels and size; it ends before the slow encoding and file
        // work.
        Lock lock;
        composeScreen(&rgb, withPointer);
        w = displayProfile().width;
        h = displayProfile().height;
    }
    // Written beside the target and renamed when complete, so a failure leaves an earlier
    // screenshot at path intact.
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = std::string("cannot create ") + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writePng(f, rgb, w, h);
    // Closing flushes buffered data, so a full disk may show only here. The file is closed even
    // when encoding failed.
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        if (error) *error = std::string("cannot write ") + path;
    }
    return ok;
}

} // namespace halo::gfx
