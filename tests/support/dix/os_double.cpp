/*
 * Replaces the allocator, log, fatal error and client output with in-memory versions that tests
 * can steer and inspect. The allocation calls share one failure countdown and one live count,
 * while log text and queued bytes pile up until cleared.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "dix_double.h"
#include "os.h"

namespace {
long failAfter = -1;
long live = 0;
std::string logText;
std::map<ClientPtr, std::vector<uint8_t>> output;

// With failAfter at 2, two checks pass and count it down to 0, where it stays, so later ones fail
// until it is set again.
bool AllocationFails() {
    if (failAfter < 0) return false;
    if (failAfter == 0) return true;
    failAfter--;
    return false;
}
} // namespace

namespace dixtest {
void FailAllocationsAfter(long n) {
    failAfter = n;
}
long LiveAllocations() {
    return live;
}
const std::string &Log() {
    return logText;
}
void ClearLog() {
    logText.clear();
}
std::vector<uint8_t> &Output(ClientPtr client) {
    return output[client];
}
void ClearOutput() {
    output.clear();
}
} // namespace dixtest

thread_local int allocationFatal = 0;

void *xalloc(size_t size) {
    if (size == 0 || size > PTRDIFF_MAX || AllocationFails()) return nullptr;
    void *p = std::malloc((size + 3) & ~static_cast<size_t>(3));
    if (p) live++;
    return p;
}

void *xrealloc(void *ptr, size_t size) {
    if (size == 0) {
        xrelease(ptr);
        return nullptr;
    }
    // On failure the old block stays allocated and counted; only a call with a null ptr adds to
    // live.
    if (size > PTRDIFF_MAX || AllocationFails()) return nullptr;
    void *p = std::realloc(ptr, (size + 3) & ~static_cast<size_t>(3));
    if (p && ptr == nullptr) live++;
    return p;
}

void xrelease(void *ptr) {
    if (ptr) {
        live--;
        std::free(ptr);
    }
}

void VErrorF(const char *format, va_list args) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, format, args);
    logText += buf;
}

void ErrorF(const char *format, ...) {
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void ServerFatalError(const char *format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    throw dixtest::Fatal(buf);
}

int QueueClientOutput(ClientPtr client, int length, const void *bytes) {
    if (length <= 0) return 0;
    auto &out = output[client];
    const auto *b = static_cast<const uint8_t *>(bytes);
    out.insert(out.end(), b, b + length);
    // Zero bytes pad to a multiple of 4: length 5 adds (4 - 1) & 3 = 3, length 8 adds none. The
    // returned length leaves the padding out.
    out.resize(out.size() + static_cast<size_t>((4 - (length & 3)) & 3), 0);
    return length;
}
