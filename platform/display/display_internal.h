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
uint32_t WindowSurfaceSerial();

} // namespace halo::gfx
