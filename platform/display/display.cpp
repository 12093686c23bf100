// The display device: profile, framebuffer of pixel indices, physical palette, the windows'
// places and visible regions, the pointer overlay, error reporting and change notification.
#include "display_internal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace halo::gfx {

namespace {

// The place of one window on the display. `visible` is in the window's own coordinates, since
// setWindowSurface cuts it to 0, 0, cx, cy before storing it.
struct WindowSurface {
    int32_t x, y, cx, cy;
    Region visible;
    uint32_t serial; // the window serial when it was last set
};

// Made once by the first init and refilled in place by later ones. init leaves `damage` and
// `damageCtx` alone, so a listener survives a display reset.
struct DisplayState {
    DisplayProfile profile;
    std::vector<uint8_t> fb;
    int32_t stride = 0;
    // Colours are 0xRRGGBB. Entries past the device's colour count mirror the lower ones, so all
    // 256 are always filled.
    uint32_t palette[256] = {};
    uint32_t defaults[256] = {};
    uint32_t paletteSerial = 1;
    std::map<HWND, WindowSurface> windows;
    uint32_t windowSerial = 1;
    uint32_t displaySerial = 0;
    PointerImage pointer;
    bool hasPointer = false, pointerShown = true;
    int32_t px = 0, py = 0;
    DamageListener damage = nullptr;
    void *damageCtx = nullptr;
};

DisplayState *g_state;
std::atomic<ErrorSink> g_sink{nullptr};
// Kept per thread, so one thread's failure is not reported to another.
thread_local ULONG t_errorId;
thread_local std::string t_errorText;

// Fills all 256 entries for a 4-bit or 8-bit device (n is 16 or 256). A gray device gets an even
// ramp: with 16 colours the step is 255 / 15 = 17, so index 1 is 0x111111.
void makeDefaultPalette(const DisplayProfile &p, uint32_t *pal) {
    static const uint32_t vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    int n = 1 << p.bits;
    for (int i = 0; i < 256; i++) pal[i] = 0;
    if (p.gray) {
        for (int i = 0; i < n; i++) {
            uint32_t g = uint32_t(i * 255 / (n - 1));
            pal[i] = g << 16 | g << 8 | g;
        }
    } else if (n == 16) {
        for (int i = 0; i < 16; i++) pal[i] = vga[i];
    } else {
        for (int i = 0; i < 16; i++) pal[i] = vga[i];
        // A 6x6x6 colour cube in indices 16 to 231, blue changing fastest. For i = 43, r, g and b
        // are all 1, so index 59 becomes 0x333333.
        for (int i = 0; i < 216; i++) {
            uint32_t r = i / 36, g = (i / 6) % 6, b = i % 6;
            pal[16 + i] = (r * 51) << 16 | (g * 51) << 8 | (b * 51);
        }
        // Grays between the cube and the final white: index 232 is level 8 and index 254 is level
        // 228.
        for (int i = 232; i < 255; i++) {
            uint32_t g = uint32_t(8 + (i - 232) * 10);
            pal[i] = g << 16 | g << 8 | g;
        }
        pal[255] = 0xFFFFFF;
    }
    // Indices beyond the device's colours repeat the first block, as the hardware would.
    for (int i = n; i < 256; i++) pal[i] = pal[i % n];
}

// Takes no Lock itself; resetDisplay holds it around the call. The serials go up rather than
// restart, so a value remembered from before the reset does not match afterwards.
void init(const DisplayProfile &p) {
    if (!g_state) g_state = new DisplayState;
    DisplayState &s = *g_state;
    s.profile = p;
    // Rows are padded to a multiple of four bytes: a width of 641 gives a stride of 644.
    s.stride = (p.width + 3) & ~3;
    s.fb.assign(size_t(s.stride) * p.height, 0);
    makeDefaultPalette(p, s.defaults);
    std::memcpy(s.palette, s.defaults, sizeof s.palette);
    s.paletteSerial++;
    s.windows.clear();
    s.windowSerial++;
    s.displaySerial++;
    s.hasPointer = false;
    s.pointerShown = true;
    s.px = p.width / 2;
    s.py = p.height / 2;
}

// Every accessor comes through here, so the first use of any of them sets up the display from the
// environment. An unset or empty HALO_DISPLAY quietly gives the default profile.
DisplayState &state() {
    if (!g_state) {
        DisplayProfile p;
        const char *env = std::getenv("HALO_DISPLAY");
        if (env && *env && !parseDisplayProfile(env, &p)) {
            p = DisplayProfile{};
            std::fprintf(stderr,
                         "halo: the display cannot show HALO_DISPLAY=%s (see platform/README.md): "
                         "using %dx%dx%d\n",
                         env, p.width, p.height, p.bits);
        }
        init(p);
    }
    return *g_state;
}

} // namespace

// Reads WIDTHxHEIGHTxBITS with optional flags, such as 640x480x8:gray,report24. `out` is written
// only on success. A report flag changes the reported depth alone; the real one stays at `bits`.
bool parseDisplayProfile(const char *text, DisplayProfile *out) {
    DisplayProfile p;
    const char *c = text;
    char *end;
    long w = std::strtol(c, &end, 10);
    if (end == c || *end != 'x') return false;
    c = end + 1;
    long h = std::strtol(c, &end, 10);
    if (end == c || *end != 'x') return false;
    c = end + 1;
    long b = std::strtol(c, &end, 10);
    if (end == c || (*end && *end != ':')) return false;
    if (w < 16 || h < 16 || w > 8192 || h > 8192 || (b != 4 && b != 8)) return false;
    p.width = int32_t(w), p.height = int32_t(h), p.bits = int32_t(b);
    if (*end == ':') {
        std::string flags(end + 1);
        size_t pos = 0;
        // The `<=` lets the empty piece after a final colon or comma be seen, and empty pieces are
        // accepted. The last step sets pos to size + 1, which ends the loop.
        while (pos <= flags.size()) {
            size_t comma = flags.find(',', pos);
            if (comma == std::string::npos) comma = flags.size();
            std::string f = flags.substr(pos, comma - pos);
            if (f == "nort")
                p.colorTables = false;
            else if (f == "nopal")
                p.paletteManager = false;
            else if (f == "noptr")
                p.colorPointers = false;
            else if (f == "gray")
                p.gray = true;
            else if (f == "report15" || f == "report16" || f == "report24" || f == "report32")
                p.reportedBits = int32_t(std::strtol(f.c_str() + 6, nullptr, 10));
            else if (!f.empty())
                return false;
            pos = comma + 1;
        }
    }
    *out = p;
    return true;
}

// The reference outlives the Lock and points into the one state object, so after resetDisplay it
// shows the new profile.
const DisplayProfile &displayProfile() {
    Lock lock;
    return state().profile;
}

void resetDisplay(const DisplayProfile &profile) {
    Lock lock;
    init(profile);
}

// Row 0 is the bottom of the screen. The pointer is good only until the next init, which may move
// the buffer.
uint8_t *framebufferBase() {
    return state().fb.data();
}
int32_t framebufferStride() {
    return state().stride;
}
uint8_t depthMask() {
    return uint8_t((1u << state().profile.bits) - 1);
}
const uint32_t *physicalPalette() {
    return state().palette;
}
const uint32_t *defaultPalette() {
    return state().defaults;
}
uint32_t paletteSerial() {
    return state().paletteSerial;
}

// Entries past the device's colours are dropped: on a 4-bit display, start 14 with count 4 sets
// only 14 and 15.
void setPhysicalPalette(uint32_t start, uint32_t count, const uint32_t *rgb) {
    Lock lock;
    DisplayState &s = state();
    uint32_t n = 1u << s.profile.bits;
    bool changed = false;
    for (uint32_t i = 0; i < count && start + i < n; i++) {
        uint32_t v = rgb[i] & 0xFFFFFF;
        if (s.palette[start + i] != v) s.palette[start + i] = v, changed = true;
    }
    // The mirrored entries must follow each change, or an index above the depth would keep an old
    // colour.
    for (uint32_t i = n; i < 256; i++) s.palette[i] = s.palette[i % n];
    if (changed) {
        s.paletteSerial++;
        // The framebuffer holds indices, so a new colour can alter pixels anywhere on the screen.
        noteDamage(Rect{0, 0, s.profile.width, s.profile.height});
    }
}

void restoreDefaultPalette() {
    DisplayState &s = state();
    setPhysicalPalette(0, 256, s.defaults);
}

void setWindowSurface(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy,
                      const Region &visible) {
    Lock lock;
    DisplayState &s = state();
    // Raised before it is stored, so the window's serial equals the global one at that moment and
    // 0 is left to mean an unknown window.
    s.windowSerial++;
    s.windows[hwnd] =
        WindowSurface{x, y, cx, cy, visible.Intersect(Rect{0, 0, cx, cy}), s.windowSerial};
}

void removeWindowSurface(HWND hwnd) {
    Lock lock;
    state().windows.erase(hwnd);
    state().windowSerial++;
}

// Any out pointer may be null. For an unknown window they are all left untouched.
bool queryWindowSurface(HWND hwnd, int32_t *x, int32_t *y, int32_t *cx, int32_t *cy,
                        Region *visible) {
    Lock lock;
    DisplayState &s = state();
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end()) return false;
    if (x) *x = it->second.x;
    if (y) *y = it->second.y;
    if (cx) *cx = it->second.cx;
    if (cy) *cy = it->second.cy;
    if (visible) *visible = it->second.visible;
    return true;
}

uint32_t windowSurfaceSerial() {
    return state().windowSerial;
}

uint32_t windowSurfaceSerial(HWND hwnd) {
    Lock lock;
    DisplayState &s = state();
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? 0 : it->second.serial;
}

uint32_t displaySerial() {
    return state().displaySerial;
}

void setErrorSink(ErrorSink sink) {
    g_sink.store(sink);
}

void reportError(ULONG errorId, const char *text) {
    // Loaded once, so a sink cleared by another thread between the test and the call cannot lead
    // to a null call. With a sink set, lastError learns nothing of the error.
    ErrorSink sink = g_sink.load();
    if (sink) {
        sink(errorId, text);
        return;
    }
    t_errorId = errorId;
    t_errorText = text ? text : "";
}

// Reading clears the calling thread's error, so a second call returns 0 and an empty text.
ULONG lastError(std::string *text) {
    ULONG id = t_errorId;
    if (text) *text = t_errorText;
    t_errorId = 0;
    t_errorText.clear();
    return id;
}

void setPointerShape(const PointerImage *image) {
    Lock lock;
    DisplayState &s = state();
    s.hasPointer = image != nullptr;
    if (image) s.pointer = *image;
    noteDamage(Rect{0, 0, s.profile.width, s.profile.height});
}

void setPointerPos(int32_t x, int32_t y) {
    Lock lock;
    DisplayState &s = state();
    // Kept on a real pixel: x = 700 on a 640-wide display becomes 639.
    s.px = std::clamp(x, 0, s.profile.width - 1);
    s.py = std::clamp(y, 0, s.profile.height - 1);
}

void queryPointerPos(int32_t *x, int32_t *y) {
    Lock lock;
    if (x) *x = state().px;
    if (y) *y = state().py;
}

void showPointer(bool show) {
    Lock lock;
    state().pointerShown = show;
}

void composeScreen(std::vector<uint32_t> *rgb, bool withPointer) {
    Lock lock;
    DisplayState &s = state();
    int32_t w = s.profile.width, h = s.profile.height;
    rgb->resize(size_t(w) * h);
    uint8_t mask = depthMask();
    for (int32_t row = 0; row < h; row++) {
        // The framebuffer runs bottom to top and the output top to bottom: with h = 480, output
        // row 0 comes from framebuffer row 479.
        const uint8_t *src = s.fb.data() + size_t(h - 1 - row) * s.stride;
        uint32_t *dst = rgb->data() + size_t(row) * w;
        for (int32_t x = 0; x < w; x++) dst[x] = s.palette[src[x] & mask];
    }
    if (!withPointer || !s.hasPointer || !s.pointerShown) return;
    const PointerImage &p = s.pointer;
    // Mask rows hold one bit per pixel, padded to 32 bits: a pointer 33 wide uses 8 bytes a row.
    int32_t mstride = ((p.width + 31) / 32) * 4;
    for (int32_t py = 0; py < p.height; py++) {
        // The shape's rows and its hot spot also count from the bottom: with s.py = 100 and hotY =
        // 5, row 0 lands on screen row 95.
        int32_t sy = s.py - p.hotY + py; // screen row, y up
        if (sy < 0 || sy >= h) continue;
        for (int32_t px = 0; px < p.width; px++) {
            int32_t sx = s.px - p.hotX + px;
            if (sx < 0 || sx >= w) continue;
            size_t byte = size_t(py) * mstride + px / 8;
            // Masks shorter than the stated size leave the remaining pixels as they were.
            if (byte >= p.andMask.size() || byte >= p.xorMask.size()) continue;
            int bit = 0x80 >> (px & 7);
            bool a = p.andMask[byte] & bit, x = p.xorMask[byte] & bit;
            uint32_t &d = (*rgb)[size_t(h - 1 - sy) * w + sx];
            // AND set keeps the screen pixel, or inverts it if XOR is set too. AND clear draws the
            // pointer's own colour, or without a colour image white or black by the XOR bit.
            if (a) {
                if (x) d ^= 0xFFFFFF;
            } else if (!p.color.empty()) {
                // Unlike the masks, colour rows have no padding.
                size_t ci = size_t(py) * p.width + px;
                if (ci < p.color.size()) d = s.palette[p.color[ci] & mask];
            } else {
                d = x ? 0xFFFFFF : 0x000000;
            }
        }
    }
}

void setDamageListener(DamageListener listener, void *ctx) {
    Lock lock;
    state().damage = listener;
    state().damageCtx = ctx;
}

// Takes no Lock. setPhysicalPalette and setPointerShape call it with theirs held, so the listener
// runs inside it. The listener gets only the part on the screen, and no call if nothing is left.
void noteDamage(const Rect &r) {
    DisplayState &s = state();
    if (!s.damage) return;
    Rect c = intersect(r, Rect{0, 0, s.profile.width, s.profile.height});
    if (!c.Empty()) s.damage(s.damageCtx, c);
}

} // namespace halo::gfx
