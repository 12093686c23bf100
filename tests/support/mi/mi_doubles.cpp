// Doubles of the back end's region-handle hooks and the GC layer's ChangeGCValues /
// ValidateGCForDrawable; the allocator and log are the shared OS double's.

#include "mi/mi_doubles.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ddxhooks.h"
#include "gc.h"
#include "os_double.h"

namespace {
long freeCalls = 0;
long initCalls = 0;
} // namespace

void hvInitRegionHrgn(RegionPtr region) {
    initCalls++;
    region->HVpPS = nullptr;
    region->HVnext = nullptr;
    region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = 0;
    region->HVclipp = 0;
}

void hvFreeRegionHrgn(RegionPtr region) {
    freeCalls++;
    region->HVhrgn = 0;
    region->HVvalid = 0;
    region->HVclipp = 0;
}

int ChangeGCValues(GCPtr gc, Mask mask, ChangeGCVal *values, Bool) {
    gc->serial |= 0x80000000u;
    for (Mask bit = 1; mask; bit <<= 1) {
        if (!(mask & bit)) continue;
        mask &= ~bit;
        CARD32 v = values->val;
        values++;
        switch (bit) {
            case 0x1:
                gc->function = static_cast<uint8_t>(v);
                break;
            case 0x2:
                gc->planeMask = v;
                break;
            case 0x4:
                gc->fgPixel = v;
                break;
            case 0x8:
                gc->bgPixel = v;
                break;
            case 0x10:
                gc->lineWidth = static_cast<uint16_t>(v);
                break;
            case 0x20:
                gc->lineStyle = v;
                break;
            case 0x40:
                gc->capStyle = v;
                break;
            case 0x80:
                gc->joinStyle = v;
                break;
            case 0x100:
                gc->fillStyle = v;
                break;
            case 0x200:
                gc->fillRule = v;
                break;
            default:
                break;
        }
        gc->changedBits |= bit;
    }
    return 0;
}

void ValidateGCForDrawable(DrawablePtr drawable, GCPtr gc) {
    if (gc->funcs && gc->funcs->ValidateGCProc)
        gc->funcs->ValidateGCProc(gc, gc->changedBits, drawable);
    gc->changedBits = 0;
    gc->serial = drawable->serial;
}

namespace mitest {
long freeHrgnCalls() {
    return freeCalls;
}
long initHrgnCalls() {
    return initCalls;
}
} // namespace mitest
