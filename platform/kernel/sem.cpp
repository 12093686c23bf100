// Event and mutex semaphores, the process lock and the critical section.
#include "internal.h"
#include "spin.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halo;

namespace {

using Clock = std::chrono::steady_clock;

// How many coming event waits are to report an interruption; each one uses up a count.
std::atomic<ULONG> interruptWaits{0};

bool takeInjectedInterrupt() {
    ULONG n = interruptWaits.load();
    while (n > 0) {
        // The exchange succeeds only if no other thread took a count meanwhile; otherwise n is
        // reloaded and tested again. A plain decrement could let two threads share the last count
        // and wrap below zero.
        if (interruptWaits.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

// One event, possibly reached through several handles. It stays posted until it is reset, so a
// single post releases all its waiters.
struct EventSem {
    std::mutex m;
    std::condition_variable cv;
    // Changed under m; read without it by a waiter that looks before it sleeps.
    std::atomic<bool> posted{false};
    // Posts since the last reset, including those that found the event already posted. Guarded by
    // m.
    ULONG postCount = 0;
    std::atomic<unsigned long long> posts{0}; // a waiter wakes for a post even if reset at once
    // Threads inside a local wait, spinning or asleep; closing is refused while there are some.
    // Guarded by m.
    int waiters = 0;
    int opens = 1;
    std::string name;    // normalised, empty for an unnamed one
    int lockFd = -1;     // the flock'ed file of a named one we own
    bool remote = false; // a named one owned by another process: wait only
};

// The tables are never destroyed: threads may still post and wait while the process runs its
// static destructors (and a destroyed condition variable would hang its waiters' exit).
std::mutex semTableMutex;
// semTableMutex guards this table and the three other semaphore tables below. Where a semaphore's
// own mutex is needed as well, the table mutex is taken first; the reverse order could deadlock.
std::map<HEV, std::shared_ptr<EventSem>> &eventSems = *new std::map<HEV, std::shared_ptr<EventSem>>;
std::map<std::string, std::shared_ptr<EventSem>> &namedEventSems =
    *new std::map<std::string, std::shared_ptr<EventSem>>;

// The returned reference keeps the semaphore alive after the table lock is dropped, even if its
// handle is closed meanwhile.
std::shared_ptr<EventSem> findEvent(HEV h) {
    std::lock_guard<std::mutex> lock(semTableMutex);
    auto it = eventSems.find(h);
    return it == eventSems.end() ? nullptr : it->second;
}

// "\SEM32\name" (either separator, any case) -> "sem32.name" as a file name; other names are
// refused. Characters that are not safe in a file name are written as %XX.
bool normaliseSemName(PCSZ name, std::string &out) {
    std::string s;
    for (const char *p = name; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        s.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    // The prefix is 7 characters long, so a size of 7 means that no name follows it.
    if (s.rfind("\\sem32\\", 0) != 0 || s.size() == 7) return false;
    out = "sem32";
    static const char hex[] = "0123456789abcdef";
    // Starts at the second backslash, which becomes the dot after "sem32". "/SEM32/My Queue" ends
    // as "sem32.my%20queue". A literal dot or percent sign is escaped too, so two different names
    // cannot meet in one file name.
    for (size_t i = 6; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\')
            out.push_back('.');
        else if (isalnum(c) || c == '_' || c == '-')
            out.push_back(static_cast<char>(c));
        else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return true;
}

bool semFilePath(const std::string &norm, std::string &path) {
    char dir[CCHMAXPATH * 4];
    if (HaloRuntimeDir(dir, sizeof dir) != NO_ERROR) return false;
    path = std::string(dir) + "/" + norm + ".sem";
    return true;
}

// Publishes the state as one character at the start of the file, where other processes poll for
// it. Does nothing for an event without a file.
void writeRemoteState(EventSem &s) {
    if (s.lockFd >= 0) {
        char c = s.posted ? '1' : '0';
        (void)!pwrite(s.lockFd, &c, 1, 0);
    }
}

// Other processes cannot signal the condition variable, so this polls the file every 5 ms. With a
// time-out of 0 it looks once and returns.
APIRET waitRemote(EventSem &s, ULONG timeout) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        char c = 0;
        // Read before the owner check, so an event left posted still counts as posted after its
        // owner has gone.
        if (pread(s.lockFd, &c, 1, 0) == 1 && c == '1') return NO_ERROR;
        // The owner holds an exclusive lock for as long as it has the file open, so getting a
        // shared one proves that no owner is left.
        if (flock(s.lockFd, LOCK_SH | LOCK_NB) == 0) {
            flock(s.lockFd, LOCK_UN); // the owner is gone
            return ERROR_SEM_OWNER_DIED;
        }
        if (timeout != SEM_INDEFINITE_WAIT && Clock::now() >= deadline) return ERROR_TIMEOUT;
        DosSleep(5);
    }
}

// Mutex semaphores.
struct MutexSem {
    // Guards owner and count. An owner of 0 means free; count is how many releases the owner still
    // owes.
    std::mutex m;
    std::condition_variable cv;
    TID owner = 0;
    ULONG count = 0;
    std::string name;
};
std::map<HMTX, std::shared_ptr<MutexSem>> &mutexSems =
    *new std::map<HMTX, std::shared_ptr<MutexSem>>;
// Maps to the handle and not the semaphore, so opening by name gives back the creator's handle.
// These names are known only within this process.
std::map<std::string, HMTX> &namedMutexSems = *new std::map<std::string, HMTX>;

std::shared_ptr<MutexSem> findMutex(HMTX h) {
    std::lock_guard<std::mutex> lock(semTableMutex);
    auto it = mutexSems.find(h);
    return it == mutexSems.end() ? nullptr : it->second;
}

// The process lock.
std::recursive_mutex processLock;
// How often this thread holds processLock. A recursive_mutex cannot be asked for that, so every
// lock and unlock has to go through the functions below.
thread_local ULONG lockDepth = 0;

} // namespace

extern "C" {

// A named event is backed by a locked file: the lock claims the name across processes and the
// first byte carries the state. An unnamed one lives only in the handle table.
APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
    if (!phev || (flAttr & ~ULONG(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
    auto sem = std::make_shared<EventSem>();
    sem->posted = fState != 0;
    if (pszName && *pszName) {
        std::string norm, path;
        if (!normaliseSemName(pszName, norm)) return ERROR_INVALID_NAME;
        std::lock_guard<std::mutex> lock(semTableMutex);
        if (namedEventSems.count(norm)) return ERROR_DUPLICATE_NAME;
        if (!semFilePath(norm, path)) return ERROR_PATH_NOT_FOUND;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return apiretFromErrno(errno);
        // A process that only looks whether the name exists holds a shared lock for a moment:
        // try again for a while before calling the name taken.
        int tries = 0;
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            // Up to 100 attempts with 1 ms between them; a lock still refused after that belongs
            // to a real owner.
            if ((err == EWOULDBLOCK || err == EINTR) && ++tries < 100) {
                DosSleep(1);
                continue;
            }
            close(fd);
            return err == EWOULDBLOCK ? ERROR_DUPLICATE_NAME : apiretFromErrno(err);
        }
        sem->name = norm;
        sem->lockFd = fd;
        // The file may still hold the state of an earlier owner, so the initial one is written
        // over it.
        writeRemoteState(*sem);
        namedEventSems[norm] = sem;
        HEV h = newHandle();
        eventSems[h] = sem;
        *phev = h;
        return NO_ERROR;
    }
    HEV h = newHandle();
    std::lock_guard<std::mutex> lock(semTableMutex);
    eventSems[h] = sem;
    *phev = h;
    return NO_ERROR;
}

APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev) {
    if (!phev) return ERROR_INVALID_PARAMETER;
    if (!pszName || !*pszName) {
        // Opening by handle: count one more user.
        auto s = findEvent(*phev);
        if (!s) return ERROR_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(s->m);
        ++s->opens;
        return NO_ERROR;
    }
    std::string norm, path;
    if (!normaliseSemName(pszName, norm)) return ERROR_INVALID_NAME;
    std::lock_guard<std::mutex> lock(semTableMutex);
    auto it = namedEventSems.find(norm);
    if (it != namedEventSems.end()) {
        // A second handle to the same object; each handle is closed on its own.
        HEV h = newHandle();
        eventSems[h] = it->second;
        *phev = h;
        return NO_ERROR;
    }
    if (!semFilePath(norm, path)) return ERROR_SEM_NOT_FOUND;
    // Without O_CREAT, so looking for a name does not create its file.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ERROR_SEM_NOT_FOUND;
    // Success means no process has the event open as its owner and the file is only a leftover.
    // The shared lock is held just until the close, which is what DosCreateEventSem retries for.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) { // nobody owns it
        close(fd);
        return ERROR_SEM_NOT_FOUND;
    }
    auto sem = std::make_shared<EventSem>();
    sem->name = norm;
    sem->lockFd = fd;
    sem->remote = true;
    HEV h = newHandle();
    eventSems[h] = sem;
    *phev = h;
    return NO_ERROR;
}

APIRET APIENTRY DosCloseEventSem(HEV hev) {
    // Declared outside the block so that it outlives slock: erasing the entry may drop the last
    // other reference, and the mutex must not be destroyed while it is locked.
    std::shared_ptr<EventSem> s;
    {
        std::lock_guard<std::mutex> lock(semTableMutex);
        auto it = eventSems.find(hev);
        if (it == eventSems.end()) return ERROR_INVALID_HANDLE;
        s = it->second;
        std::lock_guard<std::mutex> slock(s->m);
        if (s->waiters > 0) return ERROR_SEM_BUSY;
        if (--s->opens > 0) return NO_ERROR;
        eventSems.erase(it);
        bool lastHandle = true;
        // Opening by name adds handles to the same object, so the name and the file may go only
        // when no other handle refers to it.
        for (auto &e : eventSems)
            if (e.second == s) lastHandle = false;
        if (!lastHandle) return NO_ERROR;
        // Only the owning side was entered in the name table; a remote event has no entry to
        // remove.
        if (!s->name.empty() && !s->remote) namedEventSems.erase(s->name);
        if (s->lockFd >= 0) {
            // The file stays: removing it would let a late opener lock a stale inode.
            close(s->lockFd);
            s->lockFd = -1;
        }
    }
    return NO_ERROR;
}

APIRET APIENTRY DosPostEventSem(HEV hev) {
    auto s = findEvent(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    if (s->remote) return ERROR_ACCESS_DENIED;
    std::unique_lock<std::mutex> lock(s->m);
    // Counted before the check below, so repeated posts show up in the count: three posts in a row
    // give 3, though the last two report ERROR_ALREADY_POSTED. The count stops at 65535.
    if (s->postCount < 0xFFFF) ++s->postCount;
    if (s->posted) return ERROR_ALREADY_POSTED;
    s->posted = true;
    ++s->posts;
    writeRemoteState(*s);
    // Unlocked before notifying, so woken threads do not run straight into a mutex that is still
    // held.
    lock.unlock();
    s->cv.notify_all();
    return NO_ERROR;
}

APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt) {
    auto s = findEvent(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    if (s->remote) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> lock(s->m);
    // The count is handed out and cleared even when the event turns out to be reset already.
    if (pulPostCt) *pulPostCt = s->postCount;
    s->postCount = 0;
    if (!s->posted) return ERROR_ALREADY_RESET;
    s->posted = false;
    writeRemoteState(*s);
    return NO_ERROR;
}

APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout) {
    auto s = findEvent(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    // Comes before the state is looked at, so an injected interruption hits even a posted event.
    if (takeInjectedInterrupt()) return ERROR_INTERRUPT;
    if (s->remote) return waitRemote(*s, ulTimeout);
    std::unique_lock<std::mutex> lock(s->m);
    if (s->posted) return NO_ERROR;
    if (ulTimeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    // Counted before the lock is dropped for the spin, so a close during the spin already finds
    // the event busy.
    ++s->waiters;
    bool ok = true;
    // Taken under the lock and before any waiting. If a post and a reset both happen before this
    // thread runs, posted is false again but posts has moved from, say, 4 to 5, and the wait still
    // succeeds.
    const unsigned long long seen = s->posts;
    auto woken = [&] { return s->posted || s->posts != seen; };
    // A hand-over is answered within microseconds: look before sleeping, within the time-out.
    lock.unlock();
    auto limit = kSpinLimit;
    if (ulTimeout != SEM_INDEFINITE_WAIT)
        limit = std::min(limit, std::chrono::microseconds(std::chrono::milliseconds(ulTimeout)));
    spinUntil(woken, limit);
    lock.lock();
    // Both waits test the condition under the lock before sleeping, so a post that arrived during
    // or just after the spin is not missed.
    if (ulTimeout == SEM_INDEFINITE_WAIT)
        s->cv.wait(lock, woken);
    else
        ok = s->cv.wait_for(lock, std::chrono::milliseconds(ulTimeout), woken);
    --s->waiters;
    return ok ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt) {
    auto s = findEvent(hev);
    if (!s) return ERROR_INVALID_HANDLE;
    if (!pulPostCt) return ERROR_INVALID_PARAMETER;
    if (s->remote) {
        char c = 0;
        *pulPostCt = (pread(s->lockFd, &c, 1, 0) == 1 && c == '1') ? 1 : 0;
        return NO_ERROR;
    }
    std::lock_guard<std::mutex> lock(s->m);
    *pulPostCt = s->postCount;
    return NO_ERROR;
}

// Replaces what is left of an earlier count; 0 ends the injection.
void HaloFaultInterruptWaits(ULONG count) {
    interruptWaits = count;
}

// ---------------------------------------------------------------------------------------------

APIRET APIENTRY DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState) {
    if (!phmtx || (flAttr & ~ULONG(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
    auto m = std::make_shared<MutexSem>();
    // Set before the semaphore enters the table, while no other thread can reach it, so its mutex
    // is not needed.
    if (fState) {
        m->owner = HaloQueryThreadId();
        m->count = 1;
    }
    std::lock_guard<std::mutex> lock(semTableMutex);
    if (pszName && *pszName) {
        std::string norm;
        if (!normaliseSemName(pszName, norm)) return ERROR_INVALID_NAME;
        if (namedMutexSems.count(norm)) return ERROR_DUPLICATE_NAME;
        m->name = norm;
    }
    HMTX h = newHandle();
    mutexSems[h] = m;
    if (!m->name.empty()) namedMutexSems[m->name] = h;
    *phmtx = h;
    return NO_ERROR;
}

APIRET APIENTRY DosOpenMutexSem(PCSZ pszName, PHMTX phmtx) {
    if (!phmtx) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(semTableMutex);
    // Opening by handle only checks that the handle exists; mutex semaphores keep no count of
    // opens.
    if (!pszName || !*pszName) return mutexSems.count(*phmtx) ? NO_ERROR : ERROR_INVALID_HANDLE;
    std::string norm;
    if (!normaliseSemName(pszName, norm)) return ERROR_INVALID_NAME;
    auto it = namedMutexSems.find(norm);
    if (it == namedMutexSems.end()) return ERROR_SEM_NOT_FOUND;
    *phmtx = it->second;
    return NO_ERROR;
}

APIRET APIENTRY DosCloseMutexSem(HMTX hmtx) {
    std::lock_guard<std::mutex> lock(semTableMutex);
    auto it = mutexSems.find(hmtx);
    if (it == mutexSems.end()) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> mlock(it->second->m);
        // Refused while any thread owns it, the caller included.
        if (it->second->owner != 0) return ERROR_SEM_BUSY;
    }
    // mlock is released by now, which matters because erasing the entry may destroy the mutex it
    // held.
    if (!it->second->name.empty()) namedMutexSems.erase(it->second->name);
    mutexSems.erase(it);
    return NO_ERROR;
}

APIRET APIENTRY DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
    auto m = findMutex(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    TID self = HaloQueryThreadId();
    std::unique_lock<std::mutex> lock(m->m);
    // The owner may request again without blocking, but must release once for every request.
    if (m->owner == self) {
        ++m->count;
        return NO_ERROR;
    }
    auto free = [&] { return m->owner == 0; };
    if (ulTimeout == SEM_INDEFINITE_WAIT)
        m->cv.wait(lock, free);
    else if (!m->cv.wait_for(lock, std::chrono::milliseconds(ulTimeout), free))
        return ERROR_TIMEOUT;
    m->owner = self;
    m->count = 1;
    return NO_ERROR;
}

APIRET APIENTRY DosReleaseMutexSem(HMTX hmtx) {
    auto m = findMutex(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(m->m);
    if (m->owner != HaloQueryThreadId()) return ERROR_NOT_OWNER;
    if (--m->count == 0) {
        m->owner = 0;
        // One waiter is enough, since only one can become the new owner.
        m->cv.notify_one();
    }
    return NO_ERROR;
}

APIRET APIENTRY DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount) {
    auto m = findMutex(hmtx);
    if (!m) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(m->m);
    // Mutex semaphores do not leave the process, so any owner belongs to this one.
    if (ppid) *ppid = m->owner ? static_cast<PID>(getpid()) : 0;
    if (ptid) *ptid = m->owner;
    if (pulCount) *pulCount = m->count;
    return NO_ERROR;
}

// ---------------------------------------------------------------------------------------------

void HaloLock(void) {
    // The lock changes hands between the two server threads at every hand-over, held by the
    // other one for a few microseconds more: worth a look before sleeping on it.
    if (!spinUntil([] { return processLock.try_lock(); })) processLock.lock();
    ++lockDepth;
}

void HaloUnlock(void) {
    // Unlocking a mutex the thread does not hold is undefined, so a surplus call is ignored.
    if (lockDepth == 0) return;
    --lockDepth;
    processLock.unlock();
}

// Gives up every level this thread holds, so others can take the lock. The result is to be passed
// to HaloRelock: a depth of 3 needs three locks to restore.
ULONG HaloUnlockAll(void) {
    ULONG depth = lockDepth;
    while (lockDepth > 0) HaloUnlock();
    return depth;
}

void HaloRelock(ULONG depth) {
    for (ULONG i = 0; i < depth; ++i) HaloLock();
}

// Speaks for the calling thread only; another thread may hold the lock while this returns false.
BOOL HaloLockHeld(void) {
    return lockDepth > 0;
}

// Uses the same lock as HaloLock, so it keeps out threads that take that lock and does not stop
// others. Calls nest.
APIRET APIENTRY DosEnterCritSec(void) {
    HaloLock();
    return NO_ERROR;
}

APIRET APIENTRY DosExitCritSec(void) {
    // Checked here because HaloUnlock ignores a surplus call silently, while this caller is to be
    // told.
    if (lockDepth == 0) return ERROR_CRITSEC_UNDERFLOW;
    HaloUnlock();
    return NO_ERROR;
}

} // extern "C"
