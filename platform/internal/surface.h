// Internal interface between the graphics services (halo_gpi, halo_display) and the window
// services (platform/win). Link halo_gpi (it brings halo_display) and halo_internal.
//
// How the window services use it:
//  - The display: displayProfile() answers the profile of HALO_DISPLAY (size, bit count, flags),
//    made on first use. The framebuffer holds one byte per pel (a pixel index), row 0 the
//    bottom row; the physical palette maps indices to 0x00RRGGBB.
//  - Windows: for every window that can be drawn in, the window services push its place on
//    the screen and its visible region with SetWindowSurface (again whenever either changes)
//    and drop it with RemoveWindowSurface. The visible region is in window coordinates
//    (origin the window's lower-left pel, y up, right and top exclusive) and must already be
//    clipped to the window's own rectangle and by everything that covers it.
//  - Drawing in a window: WinOpenWindowDC = OpenWindowDC (one DC per window, kept by the
//    window services); WinGetPS = GetWindowPS (a cached micro PS on a DC of the window),
//    WinGetScreenPS = GetScreenPS (the whole screen, unclipped), WinReleasePS = ReleasePS.
//    Every PS on such a DC draws into the framebuffer at the window's place, clipped to the
//    window's visible region and to the PS's own clip region. A window that was removed draws
//    nothing.
//  - WinFillRect = FillRect, WinDrawBitmap = DrawBitmap; frames and boxes may draw text with
//    DrawText/TextWidth (the platform's font catalogue, the same one GpiQueryFonts lists).
//  - Regions: Region is a plain set of pels (y-x banded rectangles) for the window manager;
//    RegionFromHandle / SetHandleRegion / CreateRegionHandle move regions in and out of HRGN
//    handles (WinQueryUpdateRegion writes an update region into a caller's HRGN).
//  - Errors: every failing Gpi/Dev/Gre call reports its error id and text through the error
//    sink. The window services install theirs (WinGetLastError / WinGetErrorInfo state) with
//    SetErrorSink; until then errors go to a per-thread slot read by lastError().
//  - Pointer: SetPointerShape copies the pointer's image (from its bitmaps); SetPointerPos and
//    ShowPointer move and hide it. It is drawn over the screen only in screenshots and views.
//  - Screenshots: WriteScreenshot (PNG through the physical palette, pointer drawn over it).
//  - Change notification for live views: SetDamageListener is called with each changed screen
//    rectangle (coalescing is the listener's business).
// Locking: callers hold the platform process lock (every entry takes it too; it is recursive).
#pragma once

#include "halo/hvgpi.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace halo::gfx {

// ------------------------------------------------------------------------------------------
// Rectangles and regions. Coordinates as in the platform: y up, right and top exclusive.
// ------------------------------------------------------------------------------------------
struct Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // left, bottom (inclusive); right, top (exclusive)
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const Rect &o) const = default;
};
inline Rect intersect(const Rect &a, const Rect &b) {
    Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.Empty() ? Rect{} : r;
}

class Region {
public:
    Region() = default;
    explicit Region(const Rect &r);
    static Region FromRects(const std::vector<Rect> &rects); // union of possibly overlapping rects

    bool Empty() const { return rects_.empty(); }
    Rect Bounds() const;
    // Disjoint rectangles in bands from the bottom band up, left to right in a band.
    const std::vector<Rect> &Rects() const { return rects_; }
    bool Contains(int32_t x, int32_t y) const;
    // 1 outside, 2 partly inside, 3 wholly inside (the RVIS_ values).
    int Classify(const Rect &r) const;
    bool operator==(const Region &o) const { return rects_ == o.rects_; }

    Region &Offset(int32_t dx, int32_t dy);
    Region Union(const Region &o) const;
    Region Intersect(const Region &o) const;
    Region Subtract(const Region &o) const;
    Region Xor(const Region &o) const;
    Region Intersect(const Rect &r) const;

private:
    std::vector<Rect> rects_;
};

// ------------------------------------------------------------------------------------------
// The display device.
// ------------------------------------------------------------------------------------------
struct DisplayProfile {
    int32_t width = 1024, height = 768;
    int32_t bits = 8;           // 4 or 8
    // A deeper display (15, 16, 24 or 32 bits) as the device reports it; drawing still keeps 8
    // bits per pel. 0: the device reports `bits`.
    int32_t reportedBits = 0;
    bool colorTables = true;    // realizable logical colour tables
    bool paletteManager = true; // the palette manager
    bool colorPointers = true;  // colour pointers
    bool gray = false;          // a gray default palette
    int32_t dpi = 96;
};
// Parses "WIDTHxHEIGHTxBITS[:flag,flag...]" with flags nort (no realizable tables), nopal (no
// palette manager), noptr (no colour pointers), gray, report15/16/24/32 (the device reports that
// deeper bit count, reportedBits); false for anything else.
bool parseDisplayProfile(const char *text, DisplayProfile *out);
// The bit count the device reports.
inline int32_t reportedBits(const DisplayProfile &p) {
    return p.reportedBits ? p.reportedBits : p.bits;
}
// The profile in effect (HALO_DISPLAY, else the default), fixed at first use.
const DisplayProfile &displayProfile();
// Tests only: set the profile and reset the framebuffer, palette and pointer (no live handles
// may be in use).
void resetDisplay(const DisplayProfile &profile);

uint8_t *framebufferBase();        // row 0 = bottom row
int32_t framebufferStride();       // bytes per row
uint8_t depthMask();               // (1 << bits) - 1
const uint32_t *physicalPalette(); // 256 entries, 0x00RRGGBB
const uint32_t *defaultPalette();  // the palette at start (index 0 black, top index white)
void setPhysicalPalette(uint32_t start, uint32_t count, const uint32_t *rgb);
void restoreDefaultPalette();
uint32_t paletteSerial(); // changes whenever the physical palette changes

// ------------------------------------------------------------------------------------------
// Windows on the screen.
// ------------------------------------------------------------------------------------------
// x, y: the window's lower-left corner on the screen; visible: window coordinates.
void setWindowSurface(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy,
                      const Region &visible);
void removeWindowSurface(HWND hwnd);
bool queryWindowSurface(HWND hwnd, int32_t *x, int32_t *y, int32_t *cx, int32_t *cy,
                        Region *visible);

HDC openWindowDC(HWND hwnd); // a window device context (0 on failure)
// A micro PS in a window pushed with SetWindowSurface; for HWND 0 or 1 (the desktop) without
// a surface of its own, the whole screen.
HPS getWindowPS(HWND hwnd);
HPS getScreenPS();        // the whole screen, unclipped
BOOL releasePS(HPS hps);  // for PSs from GetWindowPS / GetScreenPS
HWND windowOfDC(HDC hdc); // 0 for memory and screen DCs
// WinRealizePalette: puts the palette selected in the space on the display (entry i at
// physical index i, explicit entries at their index); *changed = entries that changed.
// Returns PAL_ERROR-as-LONG (-1) on failure, else 0.
LONG realizePalette(HPS hps, ULONG *changed);

// Fills (right and top exclusive) with a colour index, overpaint, clipped as the PS draws.
BOOL fillRect(HPS hps, const RECTL *rect, LONG color);
// Copies the part [src) of a bitmap to dst (its lower-left), a 1-bit bitmap in the colours
// fg (1) and bg (0), or in the PS's image colours and mixes when useImageAttrs is set.
BOOL drawBitmap(HPS hps, HBITMAP hbm, const RECTL *src, const POINTL *dst, LONG fg, LONG bg,
                bool useImageAttrs);

// Text in the platform's own fonts (UTF-8); baseline at y. family: an index of the catalogue
// (0 = the default proportional face, 1 = the default fixed face).
BOOL drawText(HPS hps, int32_t x, int32_t y, const char *utf8, int family, int pointSize,
              LONG color);
int32_t textWidth(const char *utf8, int family, int pointSize);
int32_t textHeight(int family, int pointSize, int32_t *ascent, int32_t *descent);

// ------------------------------------------------------------------------------------------
// Bitmaps and regions as handles.
// ------------------------------------------------------------------------------------------
struct BitmapCopy {
    int32_t width = 0, height = 0, bits = 0; // bits 1, 4 or 8
    int32_t stride = 0;                      // bytes per row, 4-byte padded
    std::vector<uint8_t> rows;               // bottom-up, platform format
};
bool readBitmap(HBITMAP hbm, BitmapCopy *out);
HBITMAP createBitmapFrom(const BitmapCopy &bits); // a new bitmap (0 on failure)
int32_t liveBitmapCount();
// Tests: GpiCreateBitmap fails with PMERR_BITMAP_HANDLES_EXHAUSTED beyond this many live
// bitmaps (0 = no limit).
void setBitmapLimit(int32_t limit);

bool regionFromHandle(HRGN hrgn, Region *out);
bool setHandleRegion(HRGN hrgn, const Region &region);
HRGN createRegionHandle(const Region &region);
bool destroyRegionHandle(HRGN hrgn);

// ------------------------------------------------------------------------------------------
// Errors.
// ------------------------------------------------------------------------------------------
typedef void (*ErrorSink)(ULONG errorId, const char *text);
void setErrorSink(ErrorSink sink);
void reportError(ULONG errorId, const char *text);
ULONG lastError(std::string *text = nullptr); // the per-thread slot (without a sink), cleared

// ------------------------------------------------------------------------------------------
// Pointer overlay, screenshots, change notification.
// ------------------------------------------------------------------------------------------
// A monochrome pointer: and/xor masks of w x h (rows bottom-up, 1 bit per pel, padded to
// 4 bytes); a colour pointer adds its colour image (8-bit indices, w x h bottom-up, one byte
// per pel): where AND is 0, the pel shows the colour (colour pointers) or black/white (XOR).
struct PointerImage {
    int32_t width = 0, height = 0;
    int32_t hotX = 0, hotY = 0; // from the lower-left
    std::vector<uint8_t> andMask, xorMask;
    std::vector<uint8_t> color; // empty for a monochrome pointer
};
void setPointerShape(const PointerImage *image); // nullptr: no pointer
void setPointerPos(int32_t x, int32_t y);
void queryPointerPos(int32_t *x, int32_t *y);
void showPointer(bool show);

// The screen as 0x00RRGGBB, top row first (for views), the pointer drawn over it.
void composeScreen(std::vector<uint32_t> *rgb, bool withPointer);
bool writeScreenshot(const char *path, bool withPointer, std::string *error = nullptr);

typedef void (*DamageListener)(void *ctx, const Rect &screenRect);
void setDamageListener(DamageListener listener, void *ctx);
void noteDamage(const Rect &screenRect);

} // namespace halo::gfx
