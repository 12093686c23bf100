// Doubles of the OS layer's allocator and log, the back end's region-handle hooks and the
// GC layer's ChangeGCValues / ValidateGCForDrawable.

#include "mi/mi_doubles.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gc.h"
#include "os.h"

thread_local int allocationFatal = 0;
std::atomic<int> traceEnabled{0};

namespace {
long live = 0;
long failAfter = -1;
long failed = 0;
size_t largest = 0;
size_t liveBytesNow = 0;
size_t peak = 0;
std::string log;
long freeCalls = 0;
long initCalls = 0;

// Each block carries the size it was asked for ahead of it, for the byte accounting.
constexpr size_t kHeader = 16;
constexpr size_t kMaxSize = static_cast<size_t>(PTRDIFF_MAX) - kHeader - 3;

bool shouldFail() {
    if (allocationFatal || failAfter < 0) return false;
    if (failAfter == 0) {
        failed++;
        return true;
    }
    failAfter--;
    return false;
}

unsigned char *baseOf(void *ptr) {
    return static_cast<unsigned char *>(ptr) - kHeader;
}

size_t sizeOf(void *ptr) {
    size_t size;
    memcpy(&size, baseOf(ptr), sizeof size);
    return size;
}

// Records `size` in the block at `base`, counts it and hands out the user part.
void *handOut(unsigned char *base, size_t size, size_t old) {
    memcpy(base, &size, sizeof size);
    liveBytesNow = liveBytesNow - old + size;
    if (liveBytesNow > peak) peak = liveBytesNow;
    return base + kHeader;
}

size_t rounded(size_t size) {
    return kHeader + ((size + 3) & ~static_cast<size_t>(3));
}
} // namespace

void *xalloc(size_t size) {
    if (size == 0 || size > kMaxSize) return nullptr;
    if (size > largest) largest = size;
    if (shouldFail()) return nullptr;
    auto *base = static_cast<unsigned char *>(malloc(rounded(size)));
    if (!base) {
        if (allocationFatal) ServerFatalError("Out of memory");
        return nullptr;
    }
    live++;
    return handOut(base, size, 0);
}

void *xrealloc(void *ptr, size_t size) {
    if (size == 0) {
        xrelease(ptr);
        return nullptr;
    }
    if (size > kMaxSize) return nullptr;
    if (size > largest) largest = size;
    if (shouldFail()) return nullptr;
    size_t old = ptr ? sizeOf(ptr) : 0;
    auto *base = static_cast<unsigned char *>(ptr ? realloc(baseOf(ptr), rounded(size))
                                                  : malloc(rounded(size)));
    if (!base) {
        if (allocationFatal) ServerFatalError("Out of memory");
        return nullptr;
    }
    if (!ptr) live++;
    return handOut(base, size, old);
}

void xrelease(void *ptr) {
    if (!ptr) return;
    liveBytesNow -= sizeOf(ptr);
    free(baseOf(ptr));
    live--;
}

void ErrorF(const char *format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    log += buf;
}

void ServerFatalError(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    fputs("\nFatal server error. System aborting!\n", stderr);
    vfprintf(stderr, format, ap);
    va_end(ap);
    abort();
}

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
long liveBlocks() {
    return live;
}
void failAllocationAfter(long successes) {
    failAfter = successes;
}
long failedAllocations() {
    return failed;
}
size_t largestRequest() {
    return largest;
}
size_t liveBytes() {
    return liveBytesNow;
}
size_t peakBytes() {
    return peak;
}
void resetPeakBytes() {
    peak = liveBytesNow;
}
void resetAllocationStats() {
    failAfter = -1;
    failed = 0;
    largest = 0;
}
const std::string &errorLog() {
    return log;
}
void clearErrorLog() {
    log.clear();
}
long freeHrgnCalls() {
    return freeCalls;
}
long initHrgnCalls() {
    return initCalls;
}
} // namespace mitest
