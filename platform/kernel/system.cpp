// System information, the millisecond clock, environment, national language, beeps, the
// transcript and the runtime directory.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace halo;

namespace halo {

// Answers the Dos calls for system values, environment, code pages and beeps with POSIX calls, and
// turns host errno values into APIRET codes. A system query checks its whole index range first,
// then fills the caller's array through one lookup. That lookup reads the same millisecond clock
// as direct callers, so a replacement clock shows up in both. Beeps become transcript lines,
// written only when an environment variable names a file. The runtime directory is created on
// demand, and its type and owner are checked before the path is handed out.
APIRET apiretFromErrno(int err) {
    switch (err) {
        case 0:
            return NO_ERROR;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EINTR:
            return ERROR_INTERRUPT;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        default:
            return ERROR_GEN_FAILURE;
    }
}

} // namespace halo

namespace {

// Null selects the host's monotonic clock. It is atomic because one thread may install a clock
// while others read the time.
std::atomic<PFNHALOCLOCK> replacementClock{nullptr};

ULONG bootDrive() {
    // Drives count from 1 for A, so a value starting with "c" or "C" gives 'C' - 'A' + 1 = 3. Only
    // the first character matters.
    const char *v = getenv("HALO_BOOT_DRIVE");
    if (v && isalpha(static_cast<unsigned char>(v[0])))
        return static_cast<ULONG>(toupper(static_cast<unsigned char>(v[0])) - 'A' + 1);
    return 3;
}

// Saturates instead of wrapping: 8 GiB is 0x200000000, whose low 32 bits are zero, so a plain cast
// would report no memory at all.
ULONG clamp32(unsigned long long v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : ULONG(v);
}

// The memory sizes ask the kernel (a system call each), so only the memory values read them:
// the millisecond counter is read on every request.
ULONG memoryBytes(int which) {
    // Both factors are widened first so that the product is formed in 64 bits: 2097152 pages of
    // 4096 bytes make 8 GiB, which then clamps to 0xFFFFFFFF.
    return clamp32(static_cast<unsigned long long>(sysconf(which)) *
                   static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)));
}

// Runs once per index of a query, so one range can mix constants with live values. An index
// without a case yields 0 and does not fail the query.
ULONG sysValue(ULONG index) {
    switch (index) {
        case QSV_MAX_PATH_LENGTH:
            return CCHMAXPATH;
        case QSV_MAX_TEXT_SESSIONS:
        case QSV_MAX_PM_SESSIONS:
            return 16;
        case QSV_MAX_VDM_SESSIONS:
            return 0;
        case QSV_BOOT_DRIVE:
            return bootDrive();
        case QSV_DYN_PRI_VARIATION:
            return 1;
        case QSV_MAX_WAIT:
            return 3;
        case QSV_MIN_SLICE:
            return 32;
        case QSV_MAX_SLICE:
            return 248;
        case QSV_PAGE_SIZE:
            return PAG_SIZE;
        case QSV_VERSION_MAJOR:
            return 20;
        case QSV_VERSION_MINOR:
            return 40;
        case QSV_VERSION_REVISION:
            return 0;
        case QSV_MS_COUNT:
            return HaloMsCount();
        case QSV_TIME_LOW:
            return static_cast<ULONG>(static_cast<unsigned long long>(time(nullptr)));
        case QSV_TIME_HIGH:
            return static_cast<ULONG>(static_cast<unsigned long long>(time(nullptr)) >> 32);
        case QSV_TOTPHYSMEM:
            return memoryBytes(_SC_PHYS_PAGES);
        case QSV_TOTRESMEM:
            return 0;
        case QSV_TOTAVAILMEM:
        case QSV_MAXPRMEM:
        case QSV_MAXSHMEM:
            return memoryBytes(_SC_AVPHYS_PAGES);
        case QSV_TIMER_INTERVAL:
            return 10; // tenths of a millisecond
        case QSV_MAX_COMP_LENGTH:
            return 255;
        case QSV_FOREGROUND_FS_SESSION:
            return 1;
        case QSV_FOREGROUND_PROCESS:
            return static_cast<ULONG>(getpid());
        default:
            return 0;
    }
}

ULONG errorMode = 0;

} // namespace

extern "C" {

ULONG HaloMsCount(void) {
    // The pointer is loaded once, so a concurrent HaloSetClock(nullptr) cannot clear it between
    // the test and the call.
    PFNHALOCLOCK c = replacementClock.load();
    if (c) return c();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5000 + 250 = 5250 ms. The sum is 64-bit, and only the final cast
    // wraps.
    unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull +
                            static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
    return static_cast<ULONG>(ms); // wraps every 49.7 days
}

// Passing null goes back to the host clock.
void HaloSetClock(PFNHALOCLOCK clock) {
    replacementClock = clock;
}

APIRET APIENTRY DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
    // Indexes start at 1. Rejecting iStart > iLast also keeps the subtraction on the next line
    // from underflowing.
    if (iStart == 0 || iStart > iLast || iLast > QSV_MAX || !pBuf) return ERROR_INVALID_PARAMETER;
    // Indexes 5 to 7 need room for 3 values. The test comes before the first write, so a failed
    // query leaves the buffer untouched.
    if (cbBuf < (iLast - iStart + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
    ULONG *out = static_cast<ULONG *>(pBuf);
    for (ULONG i = iStart; i <= iLast; ++i) *out++ = sysValue(i);
    return NO_ERROR;
}

APIRET APIENTRY DosScanEnv(PCSZ pszName, PCSZ *ppszValue) {
    if (!pszName || !ppszValue) return ERROR_INVALID_PARAMETER;
    // The caller receives a pointer into the environment, not a copy: it must not free it, and a
    // later change to the variable can invalidate it.
    const char *v = getenv(pszName);
    if (!v) return ERROR_ENVVAR_NOT_FOUND;
    *ppszValue = v;
    return NO_ERROR;
}

APIRET APIENTRY DosError(ULONG error) {
    if (error & ~ULONG(FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION)) return ERROR_INVALID_DATA;
    errorMode = error;
    return NO_ERROR;
}

APIRET APIENTRY DosSetMaxFH(ULONG cFH) {
    rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    // The limit is only ever raised; asking for fewer handles than are already allowed succeeds
    // and changes nothing.
    if (rl.rlim_cur >= cFH) return NO_ERROR;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < cFH) return ERROR_NOT_ENOUGH_MEMORY;
    rl.rlim_cur = cFH;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0 ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET APIENTRY DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP) {
    static const ULONG pages[] = {850, 850, 437}; // current, then the prepared ones
    if (!arCP || !pcCP || cb < sizeof(ULONG)) return ERROR_INVALID_PARAMETER;
    // A short list is still filled as far as it goes: with room for two entries the caller gets
    // 850 and 850, the byte count of two entries, and ERROR_CPLIST_TOO_SMALL.
    ULONG n = std::min<ULONG>(cb / sizeof(ULONG), 3);
    for (ULONG i = 0; i < n; ++i) arCP[i] = pages[i];
    *pcCP = n * sizeof(ULONG);
    return n < 3 ? ERROR_CPLIST_TOO_SMALL : NO_ERROR;
}

APIRET APIENTRY DosQueryDBCSEnv(ULONG cb, PCOUNTRYCODE pcc, PCHAR pBuf) {
    (void)pcc;
    if (!pBuf || cb < 2) return ERROR_INVALID_PARAMETER;
    // A pair of zero bytes ends the list of lead-byte ranges, so a zeroed buffer is an empty list;
    // this is why at least 2 bytes are required.
    memset(pBuf, 0, cb);
    return NO_ERROR;
}

APIRET APIENTRY DosBeep(ULONG frequency, ULONG duration) {
    if (frequency < 0x25 || frequency > 0x7FFF) return ERROR_INVALID_FREQUENCY;
    HaloTranscript("beep %u %u", frequency, duration);
    return NO_ERROR;
}

// Reports nothing to the caller: without a path, or when formatting or opening fails, the line is
// simply dropped.
void HaloTranscriptV(PCSZ format, va_list args) {
    const char *path = getenv("HALO_TRANSCRIPT");
    if (!path || !*path) return;
    char line[4096];
    int n = vsnprintf(line, sizeof line - 1, format, args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, which can exceed the buffer. At most 4094
    // characters were stored, so the newline lands at index 4094 at the latest.
    size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof line - 2);
    line[len++] = '\n';
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write on an O_APPEND file keeps lines whole between threads and processes.
    (void)!write(fd, line, len);
    close(fd);
}

void HaloTranscript(PCSZ format, ...) {
    va_list ap;
    va_start(ap, format);
    HaloTranscriptV(format, ap);
    va_end(ap);
}

APIRET HaloRuntimeDir(PSZ pszDir, ULONG cbDir) {
    std::string dir;
    const char *v = getenv("HALO_RUNTIME_DIR");
    if (v && *v) {
        dir = v;
    } else if ((v = getenv("XDG_RUNTIME_DIR")) && *v) {
        dir = std::string(v) + "/halo";
    } else {
        dir = "/tmp/halo-" + std::to_string(getuid());
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return apiretFromErrno(errno);
    struct stat st;
    // EEXIST is also what mkdir reports for a plain file of that name, so the type has to be
    // checked separately.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    // A shared fallback directory must be ours alone, or another user could take our names.
    if (st.st_uid != getuid()) return ERROR_ACCESS_DENIED;
    // The extra 1 is for the terminating NUL: "/tmp/halo-1000" has 14 characters and needs 15
    // bytes. The directory already exists by now, even when this fails.
    if (!pszDir || dir.size() + 1 > cbDir) return ERROR_BUFFER_OVERFLOW;
    memcpy(pszDir, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}

void HaloFaultReset(void) {
    HaloFaultCommit(0, FALSE);
    HaloFaultInterruptWaits(0);
    HaloFaultDenyPath(nullptr);
    HaloFaultDiskFullAt(0);
    HaloFaultShortWrites(0);
}

} // extern "C"
