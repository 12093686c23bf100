// Private parts of the display device shared with the graphics interface.
#pragma once

#include "surface.h"

#include <algorithm>

#ifdef HALO_HAVE_KERNEL_LOCK
#include "halo/doscalls.h"
#endif

namespace halo::gfx {

// The platform process lock for the length of a graphics call (recursive).
struct Lock {
#ifdef HALO_HAVE_KERNEL_LOCK
    Lock() {
        HaloLock();
    }
    ~Lock() {
        HaloUnlock();
    }
#else
    Lock() {}
#endif
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
};

// Changes whenever a window's place or visible region changes.
uint32_t windowSurfaceSerial();
// The serial of one window's surface as last set: unique across windows and changes, 0 for a
// window without one.
uint32_t windowSurfaceSerial(HWND hwnd);
// Changes whenever the display is set up again (a new framebuffer).
uint32_t displaySerial();

} // namespace halo::gfx
