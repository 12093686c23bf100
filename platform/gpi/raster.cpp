// The raster engine: every blit, fill, span and pel of the graphics interface ends here.
// Rows of 8-bit pels are combined with a ROP3 eight pels at a time (one instantiation per
// ROP, so each row loop is straight-line word logic); the common ROPs have plain
// memset/memmove/expansion paths; 1-bit targets are unpacked to bytes, combined, packed back.
#include "gpi_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace halo::gpi {

namespace {

constexpr bool ropUsesP(unsigned r) {
    return ((r >> 4) & 0x0F) != (r & 0x0F);
}
constexpr bool ropUsesS(unsigned r) {
    return ((r >> 2) & 0x33) != (r & 0x33);
}

// Any unsigned scalar or vector of them: the ROPs are bitwise.
template <unsigned R, class T> inline T ropBits(T P, T S, T D) {
    // Plain forms of the ROPs the back end uses most (R is the ROP3 code, ROP_* where the
    // platform names it); the rest by their minterms.
    if constexpr (R == 0x66)
        return S ^ D;
    else if constexpr (R == 0x88)
        return S & D;
    else if constexpr (R == 0xEE)
        return S | D;
    else if constexpr (R == 0x33)
        return ~S;
    else if constexpr (R == 0x44)
        return S & ~D;
    else if constexpr (R == 0x22)
        return ~S & D;
    else if constexpr (R == 0x11)
        return ~(S | D);
    else if constexpr (R == 0x99)
        return ~(S ^ D);
    else if constexpr (R == 0x77)
        return ~(S & D);
    else if constexpr (R == 0xBB)
        return ~S | D;
    else if constexpr (R == 0xDD)
        return S | ~D;
    else if constexpr (R == 0x5A)
        return P ^ D;
    else if constexpr (R == 0xA0)
        return P & D;
    else if constexpr (R == 0xFA)
        return P | D;
    else if constexpr (R == 0x0F)
        return ~P;
    else if constexpr (R == 0x50)
        return P & ~D;
    else if constexpr (R == 0x0A)
        return ~P & D;
    else if constexpr (R == 0x05)
        return ~(P | D);
    else if constexpr (R == 0xA5)
        return ~(P ^ D);
    else if constexpr (R == 0x5F)
        return ~(P & D);
    else if constexpr (R == 0xAF)
        return ~P | D;
    else if constexpr (R == 0xF5)
        return P | ~D;
    else if constexpr (R == 0x55)
        return ~D;
    else if constexpr (R == 0xCA)
        return D ^ ((S ^ D) & P);
    else if constexpr (R == 0xE2)
        return D ^ ((P ^ D) & S);
    else if constexpr (R == 0xC0)
        return P & S;
    else {
        T r = P & ~P;
        if constexpr (R & 0x01) r |= ~P & ~S & ~D;
        if constexpr (R & 0x02) r |= ~P & ~S & D;
        if constexpr (R & 0x04) r |= ~P & S & ~D;
        if constexpr (R & 0x08) r |= ~P & S & D;
        if constexpr (R & 0x10) r |= P & ~S & ~D;
        if constexpr (R & 0x20) r |= P & ~S & D;
        if constexpr (R & 0x40) r |= P & S & ~D;
        if constexpr (R & 0x80) r |= P & S & D;
        return r;
    }
}

// Unaligned loads and stores of a word or a vector of them.
template <class T> inline T load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> inline void store(uint8_t *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// 16 bytes as one value, the width of the vector registers every x86-64 has.
typedef uint64_t V16 __attribute__((vector_size(16)));

// d = rop(p, s, d) over n bytes; p is a row or (prow null) the byte pc everywhere.
typedef void (*RowFn)(uint8_t *d, const uint8_t *s, const uint8_t *p, uint8_t pc, int32_t n);

template <unsigned R>
void ropRow(uint8_t *__restrict d, const uint8_t *__restrict s, const uint8_t *__restrict p,
            uint8_t pc, int32_t n) {
    int32_t i = 0;
    const uint64_t pw = 0x0101010101010101ull * pc;
    const V16 pv = V16{pw, pw};
    const bool rowP = p && ropUsesP(R);
    for (; i + 32 <= n; i += 32) {
        V16 S0 = ropUsesS(R) ? load<V16>(s + i) : pv, S1 = ropUsesS(R) ? load<V16>(s + i + 16) : pv;
        V16 P0 = rowP ? load<V16>(p + i) : pv, P1 = rowP ? load<V16>(p + i + 16) : pv;
        V16 D0 = load<V16>(d + i), D1 = load<V16>(d + i + 16);
        store(d + i, ropBits<R>(P0, S0, D0));
        store(d + i + 16, ropBits<R>(P1, S1, D1));
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t S = ropUsesS(R) ? load<uint64_t>(s + i) : 0;
        store(d + i, ropBits<R>(rowP ? load<uint64_t>(p + i) : pw, S, load<uint64_t>(d + i)));
    }
    for (; i < n; i++)
        d[i] = uint8_t(ropBits<R, unsigned>(rowP ? p[i] : pc, ropUsesS(R) ? s[i] : 0, d[i]));
}

template <size_t... I> constexpr std::array<RowFn, 256> makeTable(std::index_sequence<I...>) {
    return {{&ropRow<unsigned(I)>...}};
}
constexpr std::array<RowFn, 256> kRowFns = makeTable(std::make_index_sequence<256>{});

inline int bitAt(const Surface &s, int32_t x, int32_t y) {
    return (s.base[size_t(y) * s.stride + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Row buffers reused across calls (the engine runs under the platform lock).
struct Scratch {
    std::vector<uint8_t> s, p, d, snap;
    std::vector<uint8_t> pp; // one pattern period of rows
    std::vector<int32_t> xmap; // stretch: the source column of each target column from xmapFrom
    int32_t xmapFrom = 0;
};
Scratch &scratch() {
    static Scratch sc;
    return sc;
}

void grow(std::vector<uint8_t> &v, size_t n) {
    if (v.size() < n) v.resize(n + 64);
}

#if defined(__x86_64__)
// Thirty-two pels per step from four source bytes, where the processor has the 32-byte
// vectors that let the expansion keep up with a plain fill.
#define HALO_EXPAND32(w, to)                                                                      \
    do {                                                                                          \
        __m256i v_ = _mm256_shuffle_epi8(_mm256_set1_epi32(w), spread);                           \
        __m256i m_ = _mm256_cmpeq_epi8(_mm256_and_si256(v_, sel), sel);                           \
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to),                                      \
                            _mm256_xor_si256(vbg, _mm256_and_si256(m_, vdiff)));                  \
    } while (0)
__attribute__((target("avx2"))) void expandMono32(uint8_t *out, const uint8_t *sp, int32_t steps,
                                                  uint8_t fg, uint8_t bg) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i sel = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i vbg = _mm256_set1_epi8(char(bg)), vdiff = _mm256_set1_epi8(char(fg ^ bg));
    int32_t k = 0;
    for (; k + 2 <= steps; k += 2, sp += 8, out += 64) {
        uint64_t w;
        std::memcpy(&w, sp, 8);
        HALO_EXPAND32(int32_t(uint32_t(w)), out);
        HALO_EXPAND32(int32_t(uint32_t(w >> 32)), out + 32);
    }
    if (k < steps) {
        int32_t w;
        std::memcpy(&w, sp, 4);
        HALO_EXPAND32(w, out);
    }
}
#undef HALO_EXPAND32
#endif

// Expands n source bits starting at bit x of row into bytes fg/bg.
void expandMono(uint8_t *out, const uint8_t *row, int32_t x, int32_t n, uint8_t fg, uint8_t bg) {
    int32_t i = 0;
    while (i < n && ((x + i) & 7)) {
        int32_t xx = x + i;
        out[i++] = ((row[xx >> 3] >> (7 - (xx & 7))) & 1) ? fg : bg;
    }
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && i + 32 <= n) {
        expandMono32(out + i, row + ((x + i) >> 3), (n - i) >> 5, fg, bg);
        i += (n - i) & ~31;
    }
    // Thirty-two pels at a time: each source byte spread over eight lanes and tested bit by
    // bit, then bg where a bit is clear and fg where it is set.
    if (i + 32 <= n) {
        const __m128i sel = _mm_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80),
                                          0x40, 0x20, 0x10, 8, 4, 2, 1);
        const __m128i vbg = _mm_set1_epi8(char(bg)), vdiff = _mm_set1_epi8(char(fg ^ bg));
        const uint8_t *sp = row + ((x + i) >> 3);
        for (; i + 32 <= n; i += 32, sp += 4) {
            uint32_t w;
            std::memcpy(&w, sp, 4);
            __m128i v = _mm_cvtsi32_si128(int(w));
            v = _mm_unpacklo_epi8(v, v);
            v = _mm_unpacklo_epi16(v, v);
            __m128i lo = _mm_unpacklo_epi32(v, v), hi = _mm_unpackhi_epi32(v, v);
            lo = _mm_cmpeq_epi8(_mm_and_si128(lo, sel), sel);
            hi = _mm_cmpeq_epi8(_mm_and_si128(hi, sel), sel);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                             _mm_xor_si128(vbg, _mm_and_si128(lo, vdiff)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16),
                             _mm_xor_si128(vbg, _mm_and_si128(hi, vdiff)));
        }
    }
#endif
    if (i + 8 <= n) {
        // One 8-byte group per source byte, from a table kept for the last colour pair.
        static uint64_t tab[256];
        static int tabFg = -1, tabBg = -1;
        if (tabFg != fg || tabBg != bg) {
            for (int b = 0; b < 256; b++) {
                uint8_t g[8];
                for (int k = 0; k < 8; k++) g[k] = (b & (0x80 >> k)) ? fg : bg;
                std::memcpy(&tab[b], g, 8);
            }
            tabFg = fg, tabBg = bg;
        }
        const uint8_t *sp = row + ((x + i) >> 3);
        for (; i + 8 <= n; i += 8) std::memcpy(out + i, &tab[*sp++], 8);
    }
    for (; i < n; i++) {
        int32_t xx = x + i;
        out[i] = ((row[xx >> 3] >> (7 - (xx & 7))) & 1) ? fg : bg;
    }
}

// The pattern over [x0, x0+n) of row y, as bytes.
void patternRow(const Pattern &pat, bool monoTarget, int32_t x0, int32_t y, int32_t n,
                uint8_t *out) {
    const Surface &b = *pat.bits;
    int32_t pw = b.width, ph = b.height;
    int32_t py = (y - pat.refY) % ph;
    if (py < 0) py += ph;
    int32_t px = (x0 - pat.refX) % pw;
    if (px < 0) px += pw;
    auto pel = [&](int32_t i) -> uint8_t {
        if (b.bits == 1) {
            int bit = bitAt(b, i, py);
            return monoTarget ? (bit ? 0xFF : 0x00) : (bit ? pat.fg : pat.bg);
        }
        uint8_t raw = b.base[size_t(py) * b.stride + i];
        return monoTarget ? ((raw & 1) ? 0xFF : 0x00) : raw;
    };
    // A row shorter than the period (a glyph from a wide bitmap, say) reads only its own pels.
    if (n < pw) {
        for (int32_t i = 0, at = px; i < n; i++) {
            out[i] = pel(at);
            if (++at == pw) at = 0;
        }
        return;
    }
    uint8_t period[64];
    uint8_t *per = pw <= 64 ? period : nullptr;
    std::vector<uint8_t> big;
    if (!per) big.resize(pw), per = big.data();
    for (int32_t i = 0; i < pw; i++) per[i] = pel(i);
    // One period from the phase, then doubled: whole copies keep the phase.
    int32_t k = std::min(n, pw - px);
    std::memcpy(out, per + px, size_t(k));
    if (k < n) {
        int32_t m = std::min(n - k, px);
        std::memcpy(out + k, per, size_t(m));
        k += m;
    }
    while (k < n) {
        int32_t m = std::min(k, n - k);
        std::memcpy(out + k, out, size_t(m));
        k += m;
    }
}

uint8_t solidValue(const Pattern &pat, bool monoTarget) {
    if (!monoTarget) return pat.value;
    return (pat.value & 1) ? 0xFF : 0x00;
}

// The source row for target pels [x0, x0+n) of target row y, as bytes in the target's
// terms (fg/bg expanded for mono into deep; 0x00/0xFF for a 1-bit target).
const uint8_t *sourceRow(const Source &src, bool monoTarget, int32_t x0, int32_t y, int32_t n,
                         uint8_t *buf) {
    if (src.solid) {
        std::memset(buf, monoTarget ? ((src.value & 1) ? 0xFF : 0x00) : src.value, size_t(n));
        return buf;
    }
    const Surface &s = *src.surf;
    if (!src.stretch) {
        int32_t sx = x0 + src.dx, sy = y + src.dy;
        const uint8_t *row = s.base + size_t(sy) * s.stride;
        if (s.bits == 8) {
            if (!monoTarget) return row + sx;
            for (int32_t i = 0; i < n; i++) buf[i] = (row[sx + i] & 1) ? 0xFF : 0x00;
            return buf;
        }
        if (monoTarget)
            expandMono(buf, row, sx, n, 0xFF, 0x00);
        else
            expandMono(buf, row, sx, n, src.fg, src.bg);
        return buf;
    }
    // Stretch: nearest source pel by integer ratio; only enlargement is asked of us, but any
    // ratio maps every target pel into the source rectangle.
    const Rect &sr = src.srcRect, &dr = src.dstRect;
    int64_t sh = sr.y1 - sr.y0, th = dr.y1 - dr.y0;
    int32_t sy = sr.y0 + int32_t(int64_t(y - dr.y0) * sh / th);
    const uint8_t *row = s.base + size_t(sy) * s.stride;
    const std::vector<int32_t> &xm = scratch().xmap;
    const int32_t from = scratch().xmapFrom;
    for (int32_t i = 0; i < n; i++) {
        int32_t sx = xm[size_t(x0 - from + i)];
        uint8_t v;
        if (s.bits == 8) {
            v = monoTarget ? ((row[sx] & 1) ? 0xFF : 0x00) : row[sx];
        } else {
            int bit = (row[sx >> 3] >> (7 - (sx & 7))) & 1;
            v = monoTarget ? (bit ? 0xFF : 0x00) : (bit ? src.fg : src.bg);
        }
        buf[i] = v;
    }
    return buf;
}

// Long rows go in pieces: a library copy of a whole long row runs many times slower when
// target and source lie a few bytes past a multiple of 4 KiB apart. Overlap is kept safe by
// the order of the pieces.
void copyRow(uint8_t *d, const uint8_t *s, int32_t n) {
    constexpr int32_t kPiece = 1024;
    if (n <= kPiece) {
        std::memmove(d, s, size_t(n));
        return;
    }
    const uintptr_t dp = reinterpret_cast<uintptr_t>(d), sp = reinterpret_cast<uintptr_t>(s);
    if (dp <= sp || dp >= sp + uintptr_t(n)) {
        for (int32_t i = 0; i < n; i += kPiece)
            std::memmove(d + i, s + i, size_t(std::min(kPiece, n - i)));
    } else {
        for (int32_t i = n; i > 0; i -= kPiece) {
            int32_t k = std::min(kPiece, i);
            std::memmove(d + i - k, s + i - k, size_t(k));
        }
    }
}

// Copies n 1-bit pels from pel sx of src to pel dx of dst (most significant bit first),
// leaving dst's other pels alone. Reads only the source bytes that hold those pels; a target
// that overlaps its source further right is not handled here (a memmove runs backwards).
void copyBits(uint8_t *dst, int32_t dx, const uint8_t *src, int32_t sx, int32_t n) {
    if (n <= 0) return;
    const int32_t lo = sx >> 3, hi = (sx + n - 1) >> 3; // the source bytes that may be read
    // Eight pels from pel s of the source; pels outside the source's bytes read as 0.
    auto byteAt = [&](int32_t s) -> uint8_t {
        const int32_t b = s >> 3, sh = s & 7;
        const uint32_t v0 = b >= lo && b <= hi ? src[b] : 0;
        const uint32_t v1 = sh && b + 1 >= lo && b + 1 <= hi ? src[b + 1] : 0;
        return uint8_t(((v0 << 8 | v1) << sh) >> 8);
    };
    const int32_t first = dx >> 3, last = (dx + n - 1) >> 3;
    auto partial = [&](int32_t j) {
        const int32_t from = std::max(dx, 8 * j) - 8 * j, to = std::min(dx + n, 8 * j + 8) - 8 * j;
        const uint8_t m = uint8_t((0xFF >> from) & (0xFF << (8 - to)));
        dst[j] = uint8_t((dst[j] & ~m) | (byteAt(sx + 8 * j - dx) & m));
    };
    partial(first);
    if (last == first) return;
    int32_t j = first + 1;
    // Whole target bytes, eight at a time while nine source bytes can be read.
    int32_t s = sx + 8 * j - dx;
    const int32_t sh = s & 7;
    for (; j + 8 <= last && (s >> 3) + 8 <= hi; j += 8, s += 64) {
        const uint8_t *p = src + (s >> 3);
        uint64_t w = __builtin_bswap64(load<uint64_t>(p));
        if (sh) w = (w << sh) | (p[8] >> (8 - sh));
        store(dst + j, __builtin_bswap64(w));
    }
    for (; j < last; j++, s += 8) dst[j] = byteAt(s);
    partial(last);
}

// What a ROP does to target pels once its pattern and source pels are fixed: each bit of the
// result is 0, 1, the target's bit or its inverse, so d becomes (d & a) ^ b.
struct DestMap {
    uint8_t a, b;
};

uint8_t ropByte(unsigned rop, uint8_t p, uint8_t s, uint8_t d) {
    uint8_t r = 0;
    for (unsigned k = 0; k < 8; k++)
        if (rop & (1u << k))
            r |= uint8_t((k & 4 ? p : ~p) & (k & 2 ? s : ~s) & (k & 1 ? d : ~d));
    return r;
}

DestMap destMapOf(unsigned rop, uint8_t p, uint8_t s, uint8_t mask) {
    const uint8_t zero = ropByte(rop, p, s, 0x00), ones = ropByte(rop, p, s, 0xFF);
    return DestMap{uint8_t((zero ^ ones) & mask), uint8_t(zero & mask)};
}

// The eight byte masks (0xFF where the bit is set) of a byte of 1-bit pels, first pel first.
const uint64_t *byteMasks() {
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> t{};
        for (int v = 0; v < 256; v++) {
            uint8_t g[8];
            for (int k = 0; k < 8; k++) g[k] = (v & (0x80 >> k)) ? 0xFF : 0x00;
            std::memcpy(&t[size_t(v)], g, 8);
        }
        return t;
    }();
    return table.data();
}

// The two maps of a row, spread over a word: a pel takes on's map where its mask is set.
struct WordMaps {
    uint64_t a0, da, b0, db;
    WordMaps(DestMap on, DestMap off)
        : a0(0x0101010101010101ull * off.a), da(a0 ^ (0x0101010101010101ull * on.a)),
          b0(0x0101010101010101ull * off.b), db(b0 ^ (0x0101010101010101ull * on.b)) {}
    template <class T> T Apply(T d, T m, T a0v, T dav, T b0v, T dbv) const {
        return (d & (a0v ^ (m & dav))) ^ (b0v ^ (m & dbv));
    }
};

#if defined(__x86_64__)
// Thirty-two pels per step, their masks made from four bytes of bits as expandMono32 does.
__attribute__((target("avx2"))) void mapBits32(uint8_t *d, const uint8_t *sp, int32_t steps,
                                               const WordMaps &w) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i sel = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i a0 = _mm256_set1_epi64x(int64_t(w.a0)), da = _mm256_set1_epi64x(int64_t(w.da));
    const __m256i b0 = _mm256_set1_epi64x(int64_t(w.b0)), db = _mm256_set1_epi64x(int64_t(w.db));
    for (int32_t k = 0; k < steps; k++, sp += 4, d += 32) {
        int32_t bits;
        std::memcpy(&bits, sp, 4);
        __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(bits), spread);
        __m256i m = _mm256_cmpeq_epi8(_mm256_and_si256(v, sel), sel);
        __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
        __m256i a = _mm256_xor_si256(a0, _mm256_and_si256(m, da));
        __m256i b = _mm256_xor_si256(b0, _mm256_and_si256(m, db));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d),
                            _mm256_xor_si256(_mm256_and_si256(t, a), b));
    }
}
#endif

// d = (d & a) ^ b over n pels, with on's map where bit x + i of bits is set and off's where it
// is clear: a stipple, or a 1-bit image in two colours, in one pass over the target.
void mapRowByBits(uint8_t *d, const uint8_t *bits, int32_t x, int32_t n, DestMap on,
                  DestMap off) {
    if (n <= 0) return;
    const WordMaps w(on, off);
    const uint64_t *masks = byteMasks();
    // k pels from the masks of one byte, shifted to the first pel wanted; pel by pel, as a
    // word put together from fewer bytes would wait for the bytes to reach it.
    auto part = [&](int32_t i, int32_t k, uint64_t m) {
        for (int32_t j = 0; j < k; j++, m >>= 8)
            d[i + j] = uint8_t(w.Apply<uint64_t>(d[i + j], m & 0xFF, w.a0, w.da, w.b0, w.db));
    };
    int32_t i = 0;
    if (x & 7) {
        i = std::min(n, 8 - (x & 7));
        part(0, i, masks[bits[x >> 3]] >> (8 * (x & 7)));
    }
    const uint8_t *sp = bits + ((x + i) >> 3);
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && i + 32 <= n) {
        const int32_t steps = (n - i) >> 5;
        mapBits32(d + i, sp, steps, w);
        i += steps * 32;
        sp += steps * 4;
    }
#endif
    for (; i + 8 <= n; i += 8)
        store(d + i, w.Apply(load<uint64_t>(d + i), masks[*sp++], w.a0, w.da, w.b0, w.db));
    if (i < n) part(i, n - i, masks[*sp]);
}

// The same with a row of byte masks (a mono pattern row made with 0xFF and 0x00).
void mapRowByMasks(uint8_t *d, const uint8_t *m, int32_t n, DestMap on, DestMap off) {
    const WordMaps w(on, off);
    const V16 a0{w.a0, w.a0}, da{w.da, w.da}, b0{w.b0, w.b0}, db{w.db, w.db};
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
        store(d + i, w.Apply(load<V16>(d + i), load<V16>(m + i), a0, da, b0, db));
    for (; i + 8 <= n; i += 8)
        store(d + i, w.Apply(load<uint64_t>(d + i), load<uint64_t>(m + i), w.a0, w.da, w.b0, w.db));
    for (; i < n; i++) {
        const DestMap &t = m[i] ? on : off;
        d[i] = uint8_t((d[i] & t.a) ^ t.b);
    }
}

void blitRect(const Surface &dst, const Rect &r, const Source *src, const Pattern *pat,
              uint8_t rop) {
    Scratch &sc = scratch();
    int32_t n = r.x1 - r.x0;
    bool mono = dst.bits == 1;
    bool usesP = ropUsesP(rop) && pat, usesS = ropUsesS(rop) && src;
    bool solidP = !usesP || pat->kind == Pattern::Solid;
    uint8_t pc = usesP && solidP ? solidValue(*pat, mono) : 0;
    RowFn fn = kRowFns[rop];

    // Rows bottom-up, except when a source in the same surface lies below the target.
    bool same = src && !src->solid && src->surf->base == dst.base;
    bool topDown = same && !src->stretch && src->dy < 0;
    const int32_t h = r.y1 - r.y0;
    if (!mono && dst.mask == 0xFF) {
        // Plain copies, expansions and fills go straight into the target's rows.
        uint8_t *d0 = dst.base + size_t(r.y0) * dst.stride + r.x0;
        if (rop == ROP_SRCCOPY && usesS && !src->solid && !src->stretch) {
            const Surface &s = *src->surf;
            const uint8_t *s0 = s.base + size_t(r.y0 + src->dy) * s.stride;
            if (s.bits == 8) {
                s0 += r.x0 + src->dx;
                for (int32_t k = 0; k < h; k++) {
                    int32_t row = topDown ? h - 1 - k : k;
                    copyRow(d0 + ptrdiff_t(row) * dst.stride, s0 + ptrdiff_t(row) * s.stride, n);
                }
            } else {
                for (int32_t k = 0; k < h; k++)
                    expandMono(d0 + ptrdiff_t(k) * dst.stride, s0 + ptrdiff_t(k) * s.stride,
                               r.x0 + src->dx, n, src->fg, src->bg);
            }
            return;
        }
        if (rop == kRopDestination) return;
        if (rop == ROP_PATCOPY && !solidP) {
            // A pattern repeats every pattern height: later rows copy the row one period
            // below.
            const int32_t ph = pat->bits->height;
            for (int32_t k = 0; k < h; k++) {
                uint8_t *d = d0 + ptrdiff_t(k) * dst.stride;
                if (k < ph)
                    patternRow(*pat, false, r.x0, r.y0 + k, n, d);
                else
                    std::memcpy(d, d - ptrdiff_t(ph) * dst.stride, size_t(n));
            }
            return;
        }
        if (rop == ROP_ZERO || rop == ROP_ONE || (rop == ROP_PATCOPY && solidP)) {
            const uint8_t v = rop == ROP_PATCOPY ? pc : rop;
            for (int32_t k = 0; k < h; k++) std::memset(d0 + ptrdiff_t(k) * dst.stride, v, size_t(n));
            return;
        }
    }
    if (!mono) {
        // A 1-bit source under a solid pattern, or a 1-bit pattern over a solid source, leaves
        // one of two fixed results per pel: one pass over the target, no expanded rows.
        if (usesS && !src->solid && !src->stretch && src->surf->bits == 1 && solidP) {
            const DestMap on = destMapOf(rop, pc, src->fg, dst.mask);
            const DestMap off = destMapOf(rop, pc, src->bg, dst.mask);
            const Surface &s = *src->surf;
            for (int32_t y = r.y0; y < r.y1; y++)
                mapRowByBits(dst.base + size_t(y) * dst.stride + r.x0,
                             s.base + size_t(y + src->dy) * s.stride, r.x0 + src->dx, n, on, off);
            return;
        }
        if (usesP && pat->kind == Pattern::Mono && pat->bits->bits == 1 &&
            (!usesS || src->solid)) {
            const uint8_t sv = usesS ? src->value : 0;
            const DestMap on = destMapOf(rop, pat->fg, sv, dst.mask);
            const DestMap off = destMapOf(rop, pat->bg, sv, dst.mask);
            Pattern masks = *pat;
            masks.fg = 0xFF;
            masks.bg = 0x00;
            // Rows one pattern height apart take the same mask row: each is made once.
            const int32_t ph = pat->bits->height;
            const bool cache = h > ph && int64_t(ph) * n <= (1 << 20);
            grow(cache ? sc.pp : sc.p, cache ? size_t(ph) * size_t(n) : size_t(n));
            for (int32_t k = 0; k < h; k++) {
                const int32_t y = r.y0 + k;
                uint8_t *row = cache ? sc.pp.data() + size_t(k % ph) * size_t(n) : sc.p.data();
                if (!cache || k < ph) patternRow(masks, false, r.x0, y, n, row);
                mapRowByMasks(dst.base + size_t(y) * dst.stride + r.x0, row, n, on, off);
            }
            return;
        }
    }
    grow(sc.s, size_t(n));
    grow(sc.p, size_t(n));
    grow(sc.d, size_t(n));
    const bool cachePattern = usesP && !solidP && h > pat->bits->height &&
                              int64_t(pat->bits->height) * n <= (1 << 20);
    if (cachePattern) grow(sc.pp, size_t(pat->bits->height) * size_t(n));
    for (int32_t k = 0; k < h; k++) {
        int32_t y = topDown ? r.y1 - 1 - k : r.y0 + k;
        if (mono && rop == ROP_SRCCOPY && src && !src->solid && !src->stretch && src->surf->bits == 1 &&
            !(r.x0 & 7) && !((r.x0 + src->dx) & 7)) {
            // Byte-aligned 1-bit copies move whole bytes.
            uint8_t *d = dst.base + size_t(y) * dst.stride + (r.x0 >> 3);
            const uint8_t *sp =
                src->surf->base + size_t(y + src->dy) * src->surf->stride + ((r.x0 + src->dx) >> 3);
            int32_t whole = n >> 3, rest = n & 7;
            uint8_t last = rest ? sp[whole] : 0;
            std::memmove(d, sp, size_t(whole));
            if (rest) {
                uint8_t m = uint8_t(0xFF00 >> rest);
                d[whole] = uint8_t((d[whole] & ~m) | (last & m));
            }
            continue;
        }
        if (mono && rop == ROP_SRCCOPY && src && !src->solid && !src->stretch &&
            src->surf->bits == 1 && !(same && src->dy == 0 && src->dx < 0 && src->dx > -n)) {
            // Other 1-bit copies shift whole bytes into place (the tiler doubles its stipple
            // work area by offsets of the stipple's width).
            copyBits(dst.base + size_t(y) * dst.stride, r.x0,
                     src->surf->base + size_t(y + src->dy) * src->surf->stride, r.x0 + src->dx,
                     n);
            continue;
        }
        const uint8_t *srow = usesS ? sourceRow(*src, mono, r.x0, y, n, sc.s.data()) : nullptr;
        if (same && srow != sc.s.data() && rop != ROP_SRCCOPY) {
            std::memcpy(sc.s.data(), srow, size_t(n));
            srow = sc.s.data();
        }
        const uint8_t *prow = nullptr;
        if (usesP && !solidP) {
            // Rows one pattern height apart take the same pattern row: each is made once.
            const int32_t ph = pat->bits->height;
            if (cachePattern) {
                uint8_t *row = sc.pp.data() + size_t(k % ph) * size_t(n);
                if (k < ph) patternRow(*pat, mono, r.x0, y, n, row);
                prow = row;
            } else {
                patternRow(*pat, mono, r.x0, y, n, sc.p.data());
                prow = sc.p.data();
            }
        }
        if (!mono && dst.mask != 0xFF) {
            uint8_t *d = dst.base + size_t(y) * dst.stride + r.x0;
            if (rop == ROP_SRCCOPY)
                std::memmove(d, srow, size_t(n));
            else
                fn(d, srow, prow, pc, n);
            for (int32_t i = 0; i < n; i++) d[i] &= dst.mask;
        } else if (!mono) {
            uint8_t *d = dst.base + size_t(y) * dst.stride + r.x0;
            switch (rop) {
                case ROP_SRCCOPY:
                    std::memmove(d, srow, size_t(n));
                    continue;
                case ROP_PATCOPY:
                    if (prow)
                        std::memcpy(d, prow, size_t(n));
                    else
                        std::memset(d, pc, size_t(n));
                    continue;
                case ROP_ZERO:
                    std::memset(d, 0, size_t(n));
                    continue;
                case ROP_ONE:
                    std::memset(d, 0xFF, size_t(n));
                    continue;
                case kRopDestination:
                    continue;
                default:
                    fn(d, srow, prow, pc, n);
            }
        } else {
            uint8_t *row = dst.base + size_t(y) * dst.stride;
            uint8_t *d = sc.d.data();
            for (int32_t i = 0; i < n; i++) {
                int32_t x = r.x0 + i;
                d[i] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFF : 0x00;
            }
            fn(d, srow, prow, pc, n);
            for (int32_t i = 0; i < n; i++) {
                int32_t x = r.x0 + i;
                uint8_t m = uint8_t(0x80 >> (x & 7));
                if (d[i] & 1)
                    row[x >> 3] |= m;
                else
                    row[x >> 3] &= uint8_t(~m);
            }
        }
    }
}

} // namespace

int mixToRop(LONG mix) {
    // The mix as a function of the colour (the pattern) and the destination.
    auto make = [](auto f) {
        int rop = 0;
        for (int idx = 0; idx < 8; idx++) {
            int p = (idx >> 2) & 1, d = idx & 1;
            if (f(p, d) & 1) rop |= 1 << idx;
        }
        return rop;
    };
    switch (mix) {
        case FM_DEFAULT:
        case FM_OVERPAINT:
            return make([](int p, int) { return p; });
        case FM_OR:
            return make([](int p, int d) { return p | d; });
        case FM_XOR:
            return make([](int p, int d) { return p ^ d; });
        case FM_LEAVEALONE:
            return make([](int, int d) { return d; });
        case FM_AND:
            return make([](int p, int d) { return p & d; });
        case FM_SUBTRACT:
            return make([](int p, int d) { return ~p & d; });
        case FM_MASKSRCNOT:
            return make([](int p, int d) { return p & ~d; });
        case FM_ZERO:
            return make([](int, int) { return 0; });
        case FM_NOTMERGESRC:
            return make([](int p, int d) { return ~(p | d); });
        case FM_NOTXORSRC:
            return make([](int p, int d) { return ~(p ^ d); });
        case FM_INVERT:
            return make([](int, int d) { return ~d; });
        case FM_MERGESRCNOT:
            return make([](int p, int d) { return p | ~d; });
        case FM_NOTCOPYSRC:
            return make([](int p, int) { return ~p; });
        case FM_MERGENOTSRC:
            return make([](int p, int d) { return ~p | d; });
        case FM_NOTMASKSRC:
            return make([](int p, int d) { return ~(p & d); });
        case FM_ONE:
            return make([](int, int) { return 1; });
        default:
            return -1;
    }
}

void ClipList::Index() {
    bands.clear();
    for (uint32_t i = 0; i < rects.size(); i++)
        if (i == 0 || rects[i].y0 != rects[i - 1].y0 || rects[i].y1 != rects[i - 1].y1)
            bands.push_back(i);
    bands.push_back(uint32_t(rects.size()));
}

void rasterBlit(const Surface &dst, const Rect &target, const ClipList &clip, const Source *src,
                const Pattern *pat, uint8_t rop) {
    if (target.Empty()) return;
    Rect bounds{0, 0, dst.width, dst.height};
    Rect t = intersect(target, bounds);
    if (t.Empty()) return;
    Source local;
    Surface snapSurf;
    if (src && ropUsesS(rop) && src->solid) {
        local = *src;
        src = &local;
    } else if (src && ropUsesS(rop)) {
        local = *src;
        const Surface &s = *src->surf;
        if (!src->stretch) {
            // Only target pels whose source pel exists are drawn.
            t = intersect(t, Rect{-src->dx, -src->dy, s.width - src->dx, s.height - src->dy});
            if (t.Empty()) return;
        } else {
            Rect sr = intersect(src->srcRect, Rect{0, 0, s.width, s.height});
            if (sr != src->srcRect || src->dstRect.Empty()) return;
            t = intersect(t, src->dstRect);
            if (t.Empty()) return;
            // Columns only for the pels that can be drawn: the target may reach far beyond.
            std::vector<int32_t> &xm = scratch().xmap;
            int64_t sw = sr.x1 - sr.x0, tw = src->dstRect.x1 - src->dstRect.x0;
            int64_t first = t.x0 - src->dstRect.x0;
            xm.resize(size_t(t.x1 - t.x0));
            for (int64_t i = 0; i < t.x1 - t.x0; i++)
                xm[size_t(i)] = sr.x0 + int32_t((first + i) * sw / tw);
            scratch().xmapFrom = t.x0;
        }
        // A source in the target's own surface is read from a snapshot whenever the
        // rectangles may interfere (several clip rectangles, or stretching), so that every
        // source pel is read before it is written.
        if (s.base == dst.base && (clip.rects.size() > 1 || src->stretch)) {
            Rect need = src->stretch
                            ? src->srcRect
                            : Rect{t.x0 + src->dx, t.y0 + src->dy, t.x1 + src->dx, t.y1 + src->dy};
            snapSurf = s;
            std::vector<uint8_t> &snap = scratch().snap;
            snap.assign(s.base + size_t(need.y0) * s.stride, s.base + size_t(need.y1) * s.stride);
            snapSurf.base = snap.data();
            snapSurf.height = need.y1 - need.y0;
            local.surf = &snapSurf;
            local.dy -= need.y0;
            local.srcRect.y0 -= need.y0;
            local.srcRect.y1 -= need.y0;
        }
        src = &local;
    } else {
        src = nullptr;
    }
    const std::vector<Rect> &rects = clip.rects;
    if (rects.size() == 1) {
        Rect r = intersect(t, rects[0]);
        if (!r.Empty()) blitRect(dst, r, src, pat, rop);
        return;
    }
    // Only the bands the target's rows meet are looked at, and in each only the rectangles
    // its columns meet: a span costs what it draws, not the size of the region.
    const std::vector<uint32_t> &bands = clip.bands;
    if (bands.size() < 2) return;
    auto band = std::partition_point(bands.begin(), bands.end() - 1,
                                     [&](uint32_t b) { return rects[b].y1 <= t.y0; });
    for (; band + 1 < bands.end() && rects[*band].y0 < t.y1; ++band) {
        auto first = rects.begin() + *band, last = rects.begin() + band[1];
        auto c = std::partition_point(first, last, [&](const Rect &r) { return r.x1 <= t.x0; });
        for (; c != last && c->x0 < t.x1; ++c) {
            Rect r = intersect(t, *c);
            if (!r.Empty()) blitRect(dst, r, src, pat, rop);
        }
    }
}

} // namespace halo::gpi
