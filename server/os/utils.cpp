// Allocation wrappers, the server clock, the two ways out of the serving loop, and small
// environment helpers.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "halo/doscalls.h"
#include "os.h"

thread_local int allocationFatal = 0;
std::atomic<CARD32> serverStartMs{0};
std::atomic<CARD32> lastServerMs{0};
std::atomic<CARD8> serverExceptionFlags{0};
std::atomic<CARD8> yieldRequested{0};

OsUpcallTable osUpcalls = {};

// Rounds up to a multiple of 4; false for sizes that would overflow or that came from a
// negative int.
static bool RoundedSize(size_t size, size_t *rounded) {
    if (size == 0 || size > static_cast<size_t>(PTRDIFF_MAX) - 3) return false;
    *rounded = (size + 3) & ~static_cast<size_t>(3);
    return true;
}

void *xalloc(size_t size) {
    size_t rounded;
    if (!RoundedSize(size, &rounded)) return nullptr;
    void *p = malloc(rounded);
    if (!p && allocationFatal) ServerFatalError("Out of memory");
    return p;
}

void *xrealloc(void *ptr, size_t size) {
    if (size == 0) {
        free(ptr);
        return nullptr;
    }
    size_t rounded;
    if (!RoundedSize(size, &rounded)) return nullptr;
    void *p = ptr ? realloc(ptr, rounded) : malloc(rounded);
    if (!p && allocationFatal) ServerFatalError("Out of memory");
    return p;
}

void xrelease(void *ptr) {
    if (ptr) free(ptr);
}

static CARD32 SystemMilliseconds() {
    ULONG ms = 0;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
    return ms;
}

// Never goes back: a reading behind the last value returned (a clock that ran ahead under load
// and snapped back, or two calls within one millisecond) gives the last value plus one.
// Compared modulo 2^32 so that the 49-day wrap is not taken for a step back.
CARD32 ServerMilliseconds() {
    CARD32 reading = SystemMilliseconds() - serverStartMs.load(std::memory_order_relaxed);
    CARD32 last = lastServerMs.load(std::memory_order_relaxed);
    for (;;) {
        CARD32 next = static_cast<int32_t>(reading - last) > 0 ? reading : last + 1;
        if (lastServerMs.compare_exchange_weak(last, next, std::memory_order_relaxed)) return next;
    }
}

void StartServerClock() {
    serverStartMs = 0;
    lastServerMs = 0;
    serverStartMs = SystemMilliseconds();
    lastServerMs = 0;
}

void RequestServerReset() {
    serverExceptionFlags.fetch_or(ServerResetRequested);
    yieldRequested = 1;
}

void AbortProcess() {
    if (osUpcalls.RemoveExceptionHandler) osUpcalls.RemoveExceptionHandler();
    if (osUpcalls.AbortDDX) osUpcalls.AbortDDX();
    FlushLogFile();
    fflush(stderr);
    DosExit(EXIT_PROCESS, 1);
    _Exit(1); // not reached
}

char *GetEnvTrimmed(const char *name) {
    char *value = getenv(name);
    if (!value) return nullptr;
    char *end = value;
    for (char *p = value; *p; p++)
        if (*p != ' ') end = p + 1;
    if (end != value) *end = '\0';
    return value;
}

bool IsDirectory(const char *path) {
    if (!path || !*path) return false;
    FILESTATUS3 info;
    if (DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return false;
    return (info.attrFile & FILE_DIRECTORY) != 0;
}
