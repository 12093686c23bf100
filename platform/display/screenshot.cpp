// PNG screenshots of the screen through the physical palette, the pointer drawn over it.
#include "display_internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace halo::gfx {

bool WriteScreenshot(const char *path, bool withPointer, std::string *error) {
    std::vector<uint32_t> rgb;
    int32_t w, h;
    {
        Lock lock;
        ComposeScreen(&rgb, withPointer);
        w = Display().width;
        h = Display().height;
    }
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = std::string("cannot create ") + tmp + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(size_t(w) * 3);
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < h; y++) {
            const uint32_t *src = rgb.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; x++) {
                row[3 * x] = uint8_t(src[x] >> 16);
                row[3 * x + 1] = uint8_t(src[x] >> 8);
                row[3 * x + 2] = uint8_t(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        if (error) *error = std::string("cannot write ") + path;
    }
    return ok;
}

} // namespace halo::gfx
