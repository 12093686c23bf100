// Small fixtures for the fontscan tests: temporary directories, generated BDF fonts and a
// stand-in for the platform's file services over the host file system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fontdir.h"

namespace fontscan_test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "fontscan-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string sub(const std::string &name) const {
        fs::create_directories(path_ + "/" + name);
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const std::string &content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

inline bool readFile(const std::string &path, std::string &content) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    content = s.str();
    return true;
}

inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

// A one-glyph BDF font whose FONT line carries fontName.
inline std::string bdfFont(const std::string &fontName) {
    return "STARTFONT 2.1\n"
           "FONT " +
           fontName +
           "\n"
           "SIZE 10 75 75\n"
           "FONTBOUNDINGBOX 8 10 0 -2\n"
           "STARTPROPERTIES 2\n"
           "FONT_ASCENT 8\n"
           "FONT_DESCENT 2\n"
           "ENDPROPERTIES\n"
           "CHARS 1\n"
           "STARTCHAR A\n"
           "ENCODING 65\n"
           "SWIDTH 500 0\n"
           "DWIDTH 8 0\n"
           "BBX 8 10 0 -2\n"
           "BITMAP\n"
           "18\n24\n42\n42\n7E\n42\n42\n42\n00\n00\n"
           "ENDCHAR\n"
           "ENDFONT\n";
}

// The host file system in the place of the platform's: names in the platform's order
// (case-blind, then byte order), paths with either separator.
inline unsigned long listHostFiles(const std::string &dir, std::vector<std::string> &names) {
    std::error_code ec;
    std::string host = dir;
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::directory_iterator it(host, ec);
    if (ec) return 3;
    for (const auto &e : it)
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return 0;
}

inline std::string hostPathOf(const std::string &path) {
    std::string host = path;
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

inline bool isHostDirectory(const std::string &path) {
    return fs::is_directory(hostPathOf(path));
}

inline FontscanFiles hostFiles() {
    return {listHostFiles, hostPathOf, isHostDirectory};
}

} // namespace fontscan_test

#include <zlib.h>

namespace fontscan_test {

// Copies a gzip-compressed file uncompressed.
inline bool gunzipTo(const std::string &from, const std::string &to) {
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) out.write(buf, n);
    gzclose(in);
    return n == 0 && out.good();
}

// A real PCF font from the installed misc directory, and its FONT name.
inline const char *pcfSample = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz";
inline const char *pcfSampleName =
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

// The sample PCF font with its FONT property set to fontName (BDF lines cannot carry long
// names): the properties table gets the name at the end of its string pool, and every table is
// laid out again behind the table of contents in its old order.
inline std::string pcfFont(const std::string &fontName) {
    std::string tmp = (fs::temp_directory_path() / ("pcf-" + std::to_string(getpid()))).string();
    std::string pcf;
    bool ok = gunzipTo(pcfSample, tmp) && readFile(tmp, pcf);
    std::remove(tmp.c_str());
    if (!ok) return std::string();
    auto get = [](const std::string &b, size_t at, bool msb) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            uint32_t byte = static_cast<unsigned char>(b[at + (msb ? i : 3 - i)]);
            v = v << 8 | byte;
        }
        return v;
    };
    auto put = [](std::string &b, size_t at, uint32_t v, bool msb) {
        for (int i = 0; i < 4; i++) b[at + (msb ? 3 - i : i)] = static_cast<char>(v >> (8 * i));
    };
    uint32_t count = get(pcf, 4, false);
    struct Table {
        size_t toc;
        uint32_t type, offset;
        std::string bytes;
    };
    std::vector<Table> tables;
    for (uint32_t i = 0; i < count; i++) {
        size_t toc = 8 + 16 * i;
        uint32_t size = get(pcf, toc + 8, false), offset = get(pcf, toc + 12, false);
        tables.push_back({toc, get(pcf, toc, false), offset, pcf.substr(offset, size)});
    }
    for (Table &t : tables) {
        if (t.type != 1) continue; // the properties
        std::string &b = t.bytes;
        bool msb = (get(b, 0, false) & 4) != 0;
        uint32_t n = get(b, 4, msb);
        size_t pool = 8 + 9 * n + ((n & 3) ? 4 - (n & 3) : 0);
        uint32_t poolSize = get(b, pool, msb);
        for (uint32_t i = 0; i < n; i++) {
            size_t prop = 8 + 9 * i;
            if (std::string(b.c_str() + pool + 4 + get(b, prop, msb)) == "FONT")
                put(b, prop + 5, poolSize, msb);
        }
        b += fontName + '\0';
        put(b, pool, poolSize + static_cast<uint32_t>(fontName.size() + 1), msb);
    }
    std::sort(tables.begin(), tables.end(),
              [](const Table &a, const Table &b) { return a.offset < b.offset; });
    std::string out = pcf.substr(0, 8 + 16 * count);
    for (const Table &t : tables) {
        put(out, t.toc + 8, static_cast<uint32_t>(t.bytes.size()), false);
        put(out, t.toc + 12, static_cast<uint32_t>(out.size()), false);
        out += t.bytes;
        out.resize((out.size() + 3) & ~size_t(3), '\0');
    }
    return out;
}

// Collects what is written to a stream.
class Capture {
public:
    Capture() : file_(open_memstream(&buf_, &len_)) {}
    ~Capture() {
        if (file_) std::fclose(file_);
        std::free(buf_);
    }
    FILE *file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buf_, len_);
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0;
    FILE *file_;
};

} // namespace fontscan_test
