#include "fontcheck.h"

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// No real font comes near this; a larger file (or a compressed one that inflates beyond it) is
// refused rather than read into memory.
constexpr size_t maxFontBytes = size_t{256} << 20;

// The library keeps file positions in an int.
constexpr int64_t maxPcfOffset = int64_t{1} << 31;

// More tables than any writer emits; there are nine kinds.
constexpr uint32_t maxPcfTables = 64;

constexpr uint32_t pcfProperties = 1u << 0;
constexpr uint32_t pcfAccelerators = 1u << 1;
constexpr uint32_t pcfMetrics = 1u << 2;
constexpr uint32_t pcfBitmaps = 1u << 3;
constexpr uint32_t pcfInkMetrics = 1u << 4;
constexpr uint32_t pcfEncodings = 1u << 5;
constexpr uint32_t pcfSwidths = 1u << 6;
constexpr uint32_t pcfGlyphNames = 1u << 7;
constexpr uint32_t pcfBdfAccelerators = 1u << 8;

constexpr uint32_t pcfFormatMask = 0xffffff00u;
constexpr uint32_t pcfCompressedMetrics = 0x100u;  // in metrics tables
constexpr uint32_t pcfAccelWithInkBounds = 0x100u; // in accelerator tables
constexpr uint32_t pcfByteMsbFirst = 1u << 2;
constexpr uint32_t pcfNoGlyph = 0xffff;

// A bounded reader over one table; every read past its end fails the whole table.
class TableReader {
public:
    TableReader(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t left() const { return ok_ ? size_ - pos_ : 0; }
    const unsigned char *here() const { return data_ + pos_; }
    void setMsbFirst(bool msb) { msb_ = msb; }

    bool skip(uint64_t n) {
        if (!ok_ || n > size_ - pos_) return ok_ = false;
        pos_ += static_cast<size_t>(n);
        return true;
    }
    uint32_t lsb32() {
        if (!skip(4)) return 0;
        const unsigned char *p = data_ + pos_ - 4;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint32_t u32() {
        if (!msb_) return lsb32();
        if (!skip(4)) return 0;
        const unsigned char *p = data_ + pos_ - 4;
        return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint16_t u16() {
        if (!skip(2)) return 0;
        const unsigned char *p = data_ + pos_ - 2;
        return static_cast<uint16_t>(msb_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint8_t u8() {
        if (!skip(1)) return 0;
        return data_[pos_ - 1];
    }

private:
    const unsigned char *data_;
    size_t size_;
    size_t pos_ = 0;
    bool msb_ = false;
    bool ok_ = true;
};

struct PcfTable {
    uint32_t type, format;
    size_t offset, size;
};

struct GlyphBox {
    int left, right, ascent, descent;
};

// Reads a table's format word, which must repeat the table of contents', and sets the byte order
// of everything after it.
bool StartTable(TableReader &r, const PcfTable &t) {
    uint32_t format = r.lsb32();
    if (!r.ok() || format != t.format) return false;
    r.setMsbFirst(format & pcfByteMsbFirst);
    return true;
}

// Offsets into a string table must name a NUL-terminated string inside it.
bool StringTableHolds(const unsigned char *strings, int64_t size, int64_t offset) {
    return offset >= 0 && offset < size && strings[size - 1] == '\0';
}

bool CheckProperties(TableReader &r) {
    int32_t count = r.i32();
    if (!r.ok() || count < 0 || static_cast<uint64_t>(count) * 9 > r.left()) return false;
    std::vector<int32_t> offsets;
    offsets.reserve(static_cast<size_t>(count) * 2);
    for (int32_t i = 0; i < count; i++) {
        offsets.push_back(r.i32());
        bool isString = r.u8() != 0;
        int32_t value = r.i32();
        if (isString) offsets.push_back(value);
    }
    if (count & 3) r.skip(4 - (count & 3));
    int32_t stringSize = r.i32();
    if (!r.ok() || stringSize < 0 || static_cast<uint64_t>(stringSize) > r.left()) return false;
    for (int32_t offset : offsets)
        if (!StringTableHolds(r.here(), stringSize, offset)) return false;
    return true;
}

bool CheckAccelerators(TableReader &r, uint32_t format) {
    // Seven flag bytes and a pad, three ints, two boxes of six shorts, two more with ink bounds.
    size_t size = 8 + 3 * 4 + 2 * 12;
    if ((format & pcfFormatMask) == pcfAccelWithInkBounds) size += 2 * 12;
    return r.skip(size);
}

bool ReadMetrics(TableReader &r, uint32_t format, std::vector<GlyphBox> *boxes) {
    bool compressed = (format & pcfFormatMask) == pcfCompressedMetrics;
    int64_t count = compressed ? r.i16() : r.i32();
    if (!r.ok() || count < 0 || static_cast<uint64_t>(count) * (compressed ? 5 : 12) > r.left())
        return false;
    if (!boxes) return true;
    boxes->resize(static_cast<size_t>(count));
    for (GlyphBox &b : *boxes) {
        if (compressed) {
            b.left = r.u8() - 0x80;
            b.right = r.u8() - 0x80;
            r.u8(); // width
            b.ascent = r.u8() - 0x80;
            b.descent = r.u8() - 0x80;
        } else {
            b.left = r.i16();
            b.right = r.i16();
            r.i16(); // width
            b.ascent = r.i16();
            b.descent = r.i16();
            r.u16(); // attributes
        }
        if (b.right < b.left || b.ascent + b.descent < 0) return false;
    }
    return r.ok();
}

// Each glyph's bitmap, of the size its metrics give at the file's glyph padding, must lie inside
// the table's bitmap data.
bool CheckBitmaps(TableReader &r, uint32_t format, const std::vector<GlyphBox> *boxes) {
    int32_t count = r.i32();
    if (!r.ok() || count < 0 || static_cast<uint64_t>(count) * 4 > r.left()) return false;
    if (boxes && static_cast<size_t>(count) != boxes->size()) return false;
    std::vector<uint32_t> offsets(static_cast<size_t>(count));
    for (uint32_t &o : offsets) o = r.u32();
    int32_t sizes[4];
    for (int32_t &s : sizes) s = r.i32();
    int32_t dataSize = sizes[format & 3];
    if (!r.ok() || dataSize < 0 || static_cast<uint64_t>(dataSize) > r.left()) return false;
    int64_t padBits = int64_t{8} << (format & 3);
    for (size_t i = 0; i < offsets.size(); i++) {
        int64_t bytes = 0;
        if (boxes) {
            const GlyphBox &b = (*boxes)[i];
            int64_t rowBytes = (b.right - b.left + padBits - 1) / padBits * (padBits / 8);
            bytes = rowBytes * (b.ascent + b.descent);
        }
        if (offsets[i] > static_cast<uint64_t>(dataSize) ||
            static_cast<int64_t>(offsets[i]) + bytes > dataSize)
            return false;
    }
    return true;
}

bool CheckEncodings(TableReader &r, int64_t glyphCount) {
    int minByte2 = r.i16(), maxByte2 = r.i16();
    int minByte1 = r.i16(), maxByte1 = r.i16();
    r.i16(); // default character
    if (!r.ok() || minByte2 < 0 || minByte2 > maxByte2 || maxByte2 > 0xff || minByte1 < 0 ||
        minByte1 > maxByte1 || maxByte1 > 0xff)
        return false;
    int64_t count = int64_t{maxByte2 - minByte2 + 1} * (maxByte1 - minByte1 + 1);
    if (static_cast<uint64_t>(count) * 2 > r.left()) return false;
    for (int64_t i = 0; i < count; i++) {
        uint16_t glyph = r.u16();
        if (glyph != pcfNoGlyph && glyphCount >= 0 && glyph >= glyphCount) return false;
    }
    return r.ok();
}

bool CheckCountedInts(TableReader &r) {
    int32_t count = r.i32();
    return r.ok() && count >= 0 && r.skip(static_cast<uint64_t>(count) * 4);
}

bool CheckGlyphNames(TableReader &r) {
    int32_t count = r.i32();
    if (!r.ok() || count < 0 || static_cast<uint64_t>(count) * 4 > r.left()) return false;
    std::vector<int32_t> offsets(static_cast<size_t>(count));
    for (int32_t &o : offsets) o = r.i32();
    int32_t stringSize = r.i32();
    if (!r.ok() || stringSize < 0 || static_cast<uint64_t>(stringSize) > r.left()) return false;
    for (int32_t offset : offsets)
        if (!StringTableHolds(r.here(), stringSize, offset)) return false;
    return true;
}

const PcfTable *FindTable(const std::vector<PcfTable> &tables, uint32_t type) {
    for (const PcfTable &t : tables)
        if (t.type == type) return &t;
    return nullptr;
}

TableReader ReaderOf(const unsigned char *data, const PcfTable &t) {
    return TableReader(data + t.offset, t.size);
}

bool InflateGzip(const unsigned char *data, size_t size, std::vector<unsigned char> *out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<unsigned char *>(data);
    z.avail_in = static_cast<uInt>(size); // callers keep size below maxFontBytes
    int rc = Z_OK;
    unsigned char chunk[65536];
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out->size() > maxFontBytes)
            rc = Z_MEM_ERROR;
        else if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            rc = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool InflateBzip2(const unsigned char *data, size_t size, std::vector<unsigned char> *out) {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
    b.next_in = const_cast<char *>(reinterpret_cast<const char *>(data));
    b.avail_in = static_cast<unsigned>(size);
    int rc = BZ_OK;
    char chunk[65536];
    while (rc == BZ_OK) {
        b.next_out = chunk;
        b.avail_out = sizeof chunk;
        rc = BZ2_bzDecompress(&b);
        if (rc != BZ_OK && rc != BZ_STREAM_END) break;
        out->insert(out->end(), chunk, chunk + (sizeof chunk - b.avail_out));
        if (out->size() > maxFontBytes)
            rc = BZ_MEM_ERROR;
        else if (rc == BZ_OK && b.avail_in == 0 && b.avail_out != 0)
            rc = BZ_DATA_ERROR;
    }
    BZ2_bzDecompressEnd(&b);
    return rc == BZ_STREAM_END;
}

bool StartsWith(const unsigned char *data, size_t size, const char *magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

} // namespace

bool CheckPcfData(const unsigned char *data, size_t size) {
    TableReader toc(data, size);
    if (!StartsWith(data, size, "\1fcp", 4)) return false;
    toc.skip(4);
    uint32_t count = toc.lsb32();
    if (!toc.ok() || count == 0 || count > maxPcfTables || uint64_t{count} * 16 > toc.left())
        return false;
    std::vector<PcfTable> tables;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t type = toc.lsb32(), format = toc.lsb32();
        uint32_t tableSize = toc.lsb32(), offset = toc.lsb32();
        // Writers state the size of the last table with room to spare beyond the file's end;
        // what counts is what the file holds.
        uint64_t end = uint64_t{offset} + tableSize;
        if (offset >= size || end >= maxPcfOffset) return false;
        if (type & seen) return false; // which of two the library would read is its own affair
        seen |= type;
        tables.push_back({type, format, offset, std::min<size_t>(tableSize, size - offset)});
    }

    // The glyph boxes, which the bitmaps and the encodings are checked against.
    std::vector<GlyphBox> boxes;
    const PcfTable *metrics = FindTable(tables, pcfMetrics);
    if (metrics) {
        TableReader r = ReaderOf(data, *metrics);
        if (!StartTable(r, *metrics) || !ReadMetrics(r, metrics->format, &boxes)) return false;
    }
    int64_t glyphCount = metrics ? static_cast<int64_t>(boxes.size()) : -1;

    for (const PcfTable &t : tables) {
        TableReader r = ReaderOf(data, t);
        bool ok = true;
        switch (t.type) {
            case pcfProperties:
                ok = StartTable(r, t) && CheckProperties(r);
                break;
            case pcfAccelerators:
            case pcfBdfAccelerators:
                ok = StartTable(r, t) && CheckAccelerators(r, t.format);
                break;
            case pcfMetrics: // read above
                break;
            case pcfInkMetrics: {
                // Ink boxes go glyph by glyph beside the metrics.
                std::vector<GlyphBox> ink;
                ok = StartTable(r, t) && ReadMetrics(r, t.format, &ink) &&
                     (glyphCount < 0 || static_cast<int64_t>(ink.size()) == glyphCount);
                break;
            }
            case pcfBitmaps:
                ok = StartTable(r, t) && CheckBitmaps(r, t.format, metrics ? &boxes : nullptr);
                break;
            case pcfEncodings:
                ok = StartTable(r, t) && CheckEncodings(r, glyphCount);
                break;
            case pcfSwidths:
                ok = StartTable(r, t) && CheckCountedInts(r);
                break;
            case pcfGlyphNames:
                ok = StartTable(r, t) && CheckGlyphNames(r);
                break;
            default: // the library passes over tables it does not know
                break;
        }
        if (!ok) return false;
    }
    return true;
}

bool CheckFontData(const unsigned char *data, size_t size) {
    if (size > maxFontBytes) return false;
    std::vector<unsigned char> plain;
    if (StartsWith(data, size, "\x1f\x8b", 2)) {
        if (!InflateGzip(data, size, &plain)) return false;
    } else if (StartsWith(data, size, "BZh", 3)) {
        if (!InflateBzip2(data, size, &plain)) return false;
    } else if (StartsWith(data, size, "\x1f\x9d", 2)) {
        return false; // LZW-compressed: nothing here can look inside it
    } else {
        if (!StartsWith(data, size, "\1fcp", 4)) return true;
        return CheckPcfData(data, size);
    }
    if (!StartsWith(plain.data(), plain.size(), "\1fcp", 4)) return true;
    return CheckPcfData(plain.data(), plain.size());
}

bool CheckFontFile(const char *hostPath) {
    // Only a plain file can be a font. Looked at before the open, which a writer waiting on a
    // pipe would see; and the open does not block, should the name change in between.
    struct stat st;
    if (stat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = open(hostPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > maxFontBytes) {
        close(fd);
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A file that shrank while read is checked as what it now holds.
    return CheckFontData(bytes.data(), got);
}
