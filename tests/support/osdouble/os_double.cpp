// Double of the OS layer's allocator, log and fatal error for unit tests.

#include "os_double.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"

// Per thread, so raising it in one thread leaves allocations in the others able to fail. While it
// is nonzero, shouldFail injects nothing and a real malloc failure ends in ServerFatalError
// instead of a null return.
thread_local int allocationFatal = 0;
std::atomic<int> traceEnabled{0};
int LogFonts = 0;
int logStrings = 0;

namespace {
long live = 0;
long failAfter = -1;
long failed = 0;
size_t largest = 0;
size_t liveBytesNow = 0;
size_t peak = 0;
std::string log;

// Each block carries the size it was asked for ahead of it, for the byte accounting.
constexpr size_t kHeader = 16;
// Leaves room for the header and up to 3 bytes of rounding, so rounded() cannot pass PTRDIFF_MAX.
constexpr size_t kMaxSize = static_cast<size_t>(PTRDIFF_MAX) - kHeader - 3;

// Counts failAfter down and stays at 0: after failAllocationAfter(2), two calls succeed, then each
// one fails until the value is set again. Calls under allocationFatal use up none of the
// successes.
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

// A request for 5 bytes takes 16 + 8 = 24, while the header still records 5.
size_t rounded(size_t size) {
    return kHeader + ((size + 3) & ~static_cast<size_t>(3));
}
} // namespace

void *xalloc(size_t size) {
    if (size == 0 || size > kMaxSize) return nullptr;
    // Noted before the injected failure, so a request that is made to fail still counts as the
    // largest.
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
    // As with realloc, a failure leaves the old block valid, counted and owned by the caller.
    if (shouldFail()) return nullptr;
    // Read before realloc, which may free the old block; handOut then overwrites the header with
    // the new size.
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
    // The size lives inside the block, so it has to be read before free.
    liveBytesNow -= sizeOf(ptr);
    free(baseOf(ptr));
    live--;
}

static long criticalMarks = 0;
void MarkCriticalOutput() {
    criticalMarks++;
}

void VErrorF(const char *format, va_list args) {
    char buf[4096];
    vsnprintf(buf, sizeof buf, format, args);
    log += buf;
}

void ErrorF(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    VErrorF(format, ap);
    va_end(ap);
}

void ServerFatalError(const char *format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    log += "\nFatal server error. System aborting!\n";
    log += buf;
    // The exception copies the text, so it outlives buf, which is cut at 4095 characters.
    throw ostest::Fatal(buf);
}

namespace ostest {
long criticalOutputMarks() {
    return criticalMarks;
}
void clearCriticalOutputMarks() {
    criticalMarks = 0;
}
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
// Live blocks and bytes are kept, since blocks from before the reset may still be released.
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
} // namespace ostest
