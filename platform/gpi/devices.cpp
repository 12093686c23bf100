// Device contexts and presentation spaces: opening, closing, association, capabilities.
#include "gpi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace halo::gpi;
using halo::gfx::Lock;
using halo::gfx::reportError;

extern "C" {

// Opens and closes device contexts, creates, associates and destroys presentation spaces, and
// answers capability queries from the display profile. A space points to its device, and a device
// points back to one of its spaces, so closing or reassociating has to clear the links on both
// sides. Every entry point takes the Lock and looks its handles up before it follows them.
HDC APIENTRY DevOpenDC(HAB, LONG lType, PCSZ, LONG, PDEVOPENDATA, HDC) {
    Lock lock;
    if (lType != OD_MEMORY && lType != OD_INFO && lType != OD_DIRECT && lType != OD_QUEUED)
        return fail<HDC>(PMERR_INV_PARAMETER, "unsupported device type", 0);
    // Only memory devices exist here; the others answer like the display and draw nothing.
    return newDC(DCKind::Memory, 0)->handle;
}

HMF APIENTRY DevCloseDC(HDC hdc) {
    Lock lock;
    DC *dc = findDC(hdc);
    if (!dc) return fail<HMF>(PMERR_INV_HDC, "invalid device-context handle", DEV_ERROR);
    // Several spaces may point to one device while dc->ps names just one of them, so all spaces
    // are searched. The links must go before erase() destroys the object.
    for (auto &kv : tables().spaces)
        if (kv.second->dc == dc) kv.second->dc = nullptr;
    tables().dcs.erase(hdc);
    return DEV_OK;
}

// The handle is only validated. The answers come from the display profile and are the same for
// every device context.
BOOL APIENTRY DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, PLONG alArray) {
    Lock lock;
    if (!findDC(hdc)) return fail<BOOL>(PMERR_INV_HDC, "invalid device-context handle", FALSE);
    if (lStart < 0 || lCount < 0 || (lCount && !alArray))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid capability range", FALSE);
    const halo::gfx::DisplayProfile &d = halo::gfx::displayProfile();
    // Converts dots per inch to pels per metre: 96 dpi gives 960000 / 254 = 3779.5, rounded to
    // 3780.
    LONG ppm = LONG(std::lround(d.dpi * 10000.0 / 254.0));
    // Capabilities not set below are reported as 0.
    LONG caps[CAPS_COUNT] = {};
    caps[CAPS_FAMILY] = 0;
    caps[CAPS_IO_CAPS] = 2;
    caps[CAPS_TECHNOLOGY] = 2; // raster display
    caps[CAPS_DRIVER_VERSION] = 0x0300;
    caps[CAPS_HEIGHT] = d.height;
    caps[CAPS_WIDTH] = d.width;
    caps[CAPS_HEIGHT_IN_CHARS] = d.height / 16;
    caps[CAPS_WIDTH_IN_CHARS] = d.width / 8;
    caps[CAPS_VERTICAL_RESOLUTION] = ppm;
    caps[CAPS_HORIZONTAL_RESOLUTION] = ppm;
    caps[CAPS_CHAR_HEIGHT] = 16;
    caps[CAPS_CHAR_WIDTH] = 8;
    caps[CAPS_SMALL_CHAR_HEIGHT] = 12;
    caps[CAPS_SMALL_CHAR_WIDTH] = 6;
    const int32_t bits = halo::gfx::reportedBits(d);
    // Capped because 1 shifted by 31 or more does not fit a positive 32-bit value; 24 bits give
    // 16777216.
    caps[CAPS_COLORS] = bits >= 31 ? 0x7FFFFFFF : LONG(1L << bits);
    caps[CAPS_COLOR_PLANES] = 1;
    caps[CAPS_COLOR_BITCOUNT] = bits;
    // The realize bit follows the same profile flag that GpiRealizeColorTable tests.
    caps[CAPS_COLOR_TABLE_SUPPORT] =
        CAPS_COLTABL_RGB_8 | CAPS_COLTABL_RGB_8_PLUS | (d.colorTables ? CAPS_COLTABL_REALIZE : 0);
    caps[CAPS_MOUSE_BUTTONS] = 3;
    caps[CAPS_FOREGROUND_MIX_SUPPORT] = 0x3FFF7;
    caps[CAPS_BACKGROUND_MIX_SUPPORT] = 0x3FFF7;
    caps[CAPS_WINDOW_BYTE_ALIGNMENT] = 1;
    caps[CAPS_BITMAP_FORMATS] = 4;
    caps[CAPS_RASTER_CAPS] = CAPS_RASTER_BITBLT | CAPS_RASTER_BITBLT_SCALING | CAPS_RASTER_SET_PEL;
    caps[CAPS_MARKER_HEIGHT] = 8;
    caps[CAPS_MARKER_WIDTH] = 8;
    caps[CAPS_GRAPHICS_SUBSET] = 3;
    caps[CAPS_GRAPHICS_VERSION] = 2;
    caps[CAPS_GRAPHICS_VECTOR_SUBSET] = 2;
    caps[CAPS_ADDITIONAL_GRAPHICS] = (d.colorPointers ? CAPS_COLOR_CURSOR_SUPPORT : 0) |
                                     (d.paletteManager ? CAPS_PALETTE_MANAGER : 0);
    caps[CAPS_PHYS_COLORS] = 1L << 24;
    caps[CAPS_COLOR_INDEX] = bits >= 31 ? 0x7FFFFFFF : LONG((1L << bits) - 1);
    caps[CAPS_GRAPHICS_CHAR_WIDTH] = 8;
    caps[CAPS_GRAPHICS_CHAR_HEIGHT] = 16;
    caps[CAPS_HORIZONTAL_FONT_RES] = d.dpi;
    caps[CAPS_VERTICAL_FONT_RES] = d.dpi;
    caps[CAPS_LINEWIDTH_THICK] = 1;
    for (LONG i = 0; i < lCount; i++) {
        // The 64-bit sum cannot overflow, and positions past the last capability are filled with
        // 0.
        int64_t at = int64_t(lStart) + i;
        alArray[i] = at < CAPS_COUNT ? caps[at] : 0;
    }
    return TRUE;
}

HPS APIENTRY GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions) {
    Lock lock;
    DC *dc = nullptr;
    if (hdc) {
        dc = findDC(hdc);
        if (!dc) return fail<HPS>(PMERR_INV_HDC, "invalid device-context handle", 0);
    }
    // A space may be created without a device, except when it is to be associated at once or is a
    // micro space.
    if ((flOptions & GPIA_ASSOC) && !dc)
        return fail<HPS>(PMERR_INV_HDC, "an associated space needs a device context", 0);
    if ((flOptions & GPIT_MICRO) && !dc)
        return fail<HPS>(PMERR_INV_HDC, "a micro space must be associated", 0);
    return newPS(dc, flOptions)->handle;
}

BOOL APIENTRY GpiDestroyPS(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    destroyPSObject(ps);
    return TRUE;
}

HDC APIENTRY GpiQueryDevice(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    // The error value differs from 0, which means that the space has no device.
    if (!ps) return HDC(0xFFFFFFFF);
    return ps->dc ? ps->dc->handle : 0;
}

BOOL APIENTRY GpiAssociate(HPS hps, HDC hdc) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (!hdc) {
        // The bitmap and the space point to each other, so both links are cut as the space leaves
        // its device.
        if (ps->bitmap) ps->bitmap->selectedIn = nullptr, ps->bitmap = nullptr;
        // The device may name another space here, and that link must stay.
        if (ps->dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
        ps->dc = nullptr;
        return TRUE;
    }
    // Looked up before any link changes, so a bad handle leaves the old association in place.
    DC *dc = findDC(hdc);
    if (!dc) return fail<BOOL>(PMERR_INV_HDC, "invalid device-context handle", FALSE);
    // The device left behind must not keep a link to a space that may be destroyed later.
    if (ps->dc && ps->dc != dc && ps->dc->ps == ps) ps->dc->ps = nullptr;
    ps->dc = dc;
    // The first space associated stays the one the device names. Later ones point to the device
    // without replacing it.
    if (!dc->ps) dc->ps = ps;
    return TRUE;
}

BOOL APIENTRY GpiResetPS(HPS hps, ULONG) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    defaultAttrs(ps);
    return TRUE;
}

BOOL APIENTRY GpiQueryDeviceBitmapFormats(HPS hps, LONG lCount, PLONG alArray) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    if (lCount < 0 || (lCount && !alArray))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid format array", FALSE);
    LONG bits = halo::gfx::reportedBits(halo::gfx::displayProfile());
    // Pairs of planes and bits per pel, with the display's own format first. A 24-bit display
    // lists 1/24, 1/1, 1/8 and 1/4.
    LONG formats[8] = {1, bits, 1, 1, 1, bits == 8 ? 4 : 8, 1, bits == 8 ? 8 : 4};
    // Elements past the four pairs are set to 0.
    for (LONG i = 0; i < lCount; i++) alArray[i] = i < 8 ? formats[i] : 0;
    return TRUE;
}

} // extern "C"
