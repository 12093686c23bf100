// Memory objects: address space reserved without backing, committed page by page.
#include "internal.h"

#include <map>
#include <mutex>
#include <sys/mman.h>
#include <vector>

using namespace halo;

namespace {

// Hands out page-aligned memory objects and tracks, page by page, which parts are committed and
// with what access. An allocation reserves host address space without access; a commit then raises
// the protection of whole pages, and a decommit maps fresh inaccessible ones over them. The region
// table is keyed by base address, so an address inside an object is first matched to its region
// and then turned into a page index. One mutex covers the table and the fault counters, and page
// records change only after the host call has succeeded.
constexpr uintptr_t kPage = PAG_SIZE;

// Both vectors have one entry per page, and size is a whole number of pages. An uncommitted page
// keeps pageProt 0.
struct Region {
    size_t size;
    ULONG prot;                  // PAG_READ | PAG_WRITE | PAG_EXECUTE of the allocation
    std::vector<bool> committed; // per page
    std::vector<ULONG> pageProt; // per page, for committed ones
};

std::mutex memMutex;
std::map<uintptr_t, Region> &regions = *new std::map<uintptr_t, Region>; // outlives the statics

// Fault injection: the commit counter and when to fail.
ULONG commitCount = 0;
ULONG commitFailAt = 0;
bool commitFailRepeat = false;

// The caller holds memMutex. With commitFailAt 3, commits 1 and 2 pass and the third is refused;
// later ones pass again unless commitFailRepeat is set.
bool commitRefused() {
    if (commitFailAt == 0) return false;
    ++commitCount;
    if (commitCount == commitFailAt) return true;
    return commitFailRepeat && commitCount > commitFailAt;
}

// Write and execute each bring read access along, so PAG_WRITE alone gives a readable and writable
// page.
int hostProt(ULONG flag) {
    int p = PROT_NONE;
    if (flag & PAG_READ) p |= PROT_READ;
    if (flag & PAG_WRITE) p |= PROT_READ | PROT_WRITE;
    if (flag & PAG_EXECUTE) p |= PROT_READ | PROT_EXEC;
    return p;
}

// The region holding address a, or regions.end().
std::map<uintptr_t, Region>::iterator findRegion(uintptr_t a) {
    // upper_bound finds the first region starting beyond a, so only the one before it can hold a;
    // past its end, a lies in a gap.
    auto it = regions.upper_bound(a);
    if (it == regions.begin()) return regions.end();
    --it;
    if (a >= it->first + it->second.size) return regions.end();
    return it;
}

} // namespace

extern "C" {

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
    if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
    if ((flag & ~ULONG(fALLOC)) || !(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE)))
        return ERROR_INVALID_PARAMETER;
    size_t size = (static_cast<size_t>(cb) + kPage - 1) & ~(kPage - 1);
    std::lock_guard<std::mutex> lock(memMutex);
    // Refused before anything is mapped, so an injected failure leaves nothing to undo.
    if ((flag & PAG_COMMIT) && commitRefused()) return ERROR_NOT_ENOUGH_MEMORY;
    void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
    Region r{size, flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE),
             std::vector<bool>(size / kPage, false), std::vector<ULONG>(size / kPage, 0)};
    if (flag & PAG_COMMIT) {
        if (mprotect(p, size, hostProt(flag)) != 0) {
            munmap(p, size);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        r.committed.assign(size / kPage, true);
        r.pageProt.assign(size / kPage, r.prot);
    }
    regions.emplace(reinterpret_cast<uintptr_t>(p), std::move(r));
    *ppb = p;
    return NO_ERROR;
}

// Changes every page the range touches, and the range must lie within one region. Committing pages
// that are already committed keeps their contents and just sets the protection.
APIRET APIENTRY DosSetMem(PVOID pb, ULONG cb, ULONG flag) {
    if (cb == 0) return ERROR_INVALID_PARAMETER;
    bool commit = flag & PAG_COMMIT, decommit = flag & PAG_DECOMMIT, dflt = flag & PAG_DEFAULT;
    if (commit && decommit) return ERROR_INVALID_PARAMETER;
    ULONG prot = flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE);
    if (commit && !prot && !dflt) return ERROR_INVALID_PARAMETER;
    uintptr_t a = reinterpret_cast<uintptr_t>(pb);
    uintptr_t first = a & ~(kPage - 1);
    // The start goes down and the end up to a page edge. With 4096-byte pages, 200 bytes at base +
    // 4000 become base to base + 8192, two pages.
    uintptr_t end = (a + cb + kPage - 1) & ~(kPage - 1);
    std::lock_guard<std::mutex> lock(memMutex);
    auto it = findRegion(a);
    if (it == regions.end() || end > it->first + it->second.size) return ERROR_INVALID_ADDRESS;
    Region &r = it->second;
    size_t p0 = (first - it->first) / kPage, p1 = (end - it->first) / kPage;
    void *start = reinterpret_cast<void *>(first);
    size_t len = end - first;
    if (dflt && !prot) prot = r.prot;
    if (decommit) {
        // A fresh anonymous mapping gives the memory back and reads as zero later.
        if (mmap(start, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1,
                 0) == MAP_FAILED)
            return ERROR_NOT_ENOUGH_MEMORY;
        for (size_t i = p0; i < p1; ++i) r.committed[i] = false, r.pageProt[i] = 0;
        return NO_ERROR;
    }
    if (commit) {
        if (commitRefused()) return ERROR_NOT_ENOUGH_MEMORY;
        if (mprotect(start, len, hostProt(prot)) != 0) return ERROR_NOT_ENOUGH_MEMORY;
        for (size_t i = p0; i < p1; ++i) r.committed[i] = true, r.pageProt[i] = prot;
        return NO_ERROR;
    }
    // Protection change: only committed pages.
    for (size_t i = p0; i < p1; ++i)
        if (!r.committed[i]) return ERROR_ACCESS_DENIED;
    if (mprotect(start, len, hostProt(prot)) != 0) return ERROR_ACCESS_DENIED;
    for (size_t i = p0; i < p1; ++i) r.pageProt[i] = prot;
    return NO_ERROR;
}

// Takes only the base address of an object; an address further inside is refused.
APIRET APIENTRY DosFreeMem(PVOID pb) {
    std::lock_guard<std::mutex> lock(memMutex);
    auto it = regions.find(reinterpret_cast<uintptr_t>(pb));
    if (it == regions.end()) return ERROR_INVALID_ADDRESS;
    munmap(pb, it->second.size);
    regions.erase(it);
    return NO_ERROR;
}

APIRET APIENTRY DosQueryMem(PVOID pb, PULONG pcb, PULONG pFlag) {
    if (!pcb || !pFlag) return ERROR_INVALID_PARAMETER;
    uintptr_t a = reinterpret_cast<uintptr_t>(pb);
    std::lock_guard<std::mutex> lock(memMutex);
    auto it = findRegion(a);
    if (it == regions.end()) {
        *pFlag = PAG_FREE;
        return NO_ERROR;
    }
    Region &r = it->second;
    size_t page = (a - it->first) / kPage;
    bool state = r.committed[page];
    ULONG prot = state ? r.pageProt[page] : r.prot;
    size_t n = page;
    // Extends the run while state and protection stay the same. With 4096-byte pages and only
    // pages 0 and 1 alike, a query at base + 100 stops at n = 2 and gives 8192 - 100 = 8092 bytes,
    // cut to the caller's limit.
    while (n < r.committed.size() && r.committed[n] == state &&
           (state ? r.pageProt[n] : r.prot) == prot)
        ++n;
    uint64_t bytes = it->first + n * kPage - a;
    if (bytes > *pcb) bytes = *pcb;
    *pcb = static_cast<ULONG>(bytes);
    *pFlag = prot | (state ? PAG_COMMIT : 0) | ((a & ~(kPage - 1)) == it->first ? PAG_BASE : 0);
    return NO_ERROR;
}

// Restarts the count, so nth is relative to this call; 0 turns the injection off.
void HaloFaultCommit(ULONG nth, BOOL repeat) {
    std::lock_guard<std::mutex> lock(memMutex);
    commitCount = 0;
    commitFailAt = nth;
    commitFailRepeat = repeat != 0;
}

} // extern "C"
