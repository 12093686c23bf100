// Files: HaloOS path mapping, file handles, directory enumeration, search paths and the
// fault injection of the file layer.
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace halo;

namespace {

bool isSep(char c) {
    return c == '\\' || c == '/';
}

// Drive numbers start at 1 for A. The preset 3 gives 'A' + 3 - 1 = 'C' if the query leaves it
// unchanged.
ULONG bootLetter() {
    ULONG d = 3;
    DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &d, sizeof d);
    return 'A' + d - 1;
}

// The drive's own variable wins, and HALO_ROOT stands in for the boot drive only. A variable set
// to nothing counts as unset, and an empty result means there is no such drive. The environment is
// read at each call, so changes show at once.
std::string driveRoot(char letter) {
    letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
    std::string var = std::string("HALO_DRIVE_") + letter;
    const char *v = getenv(var.c_str());
    if (v && *v) return v;
    if (static_cast<ULONG>(letter) == bootLetter()) {
        v = getenv("HALO_ROOT");
        if (v && *v) return v;
    }
    return std::string();
}

// Both separators count, and runs of them or ones at either end yield no empty parts: "\\a//b\\"
// gives "a" and "b".
std::vector<std::string> splitComponents(const std::string &s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (isSep(c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// lstat does not follow links, so a dangling symbolic link still counts as existing, whereas isDir
// below judges the link's target.
bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool isDir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals name without regard to case (the smallest such name,
// so the choice is stable), or an empty string.
std::string findCaseBlind(const std::string &dir, const std::string &name) {
    DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return std::string();
    std::string best;
    while (dirent *e = readdir(d)) {
        // Comparing bytes among the matches picks README over Readme whatever order readdir
        // delivers them in.
        if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

// A directory already ending in a slash, such as the root "/", gets no second one.
std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Fault injection state. This and the tables below are never destroyed: threads may still use
// them while the process runs its static destructors.
std::mutex faultMutex;
// Host paths as mapPath returned them, never empty and without a trailing slash except for "/"
// itself. Guarded by faultMutex; the counters below are atomic and need no lock.
std::vector<std::string> &deniedPaths = *new std::vector<std::string>;
// DosWrite calls since the fault was last set. It advances only while diskFullAt is not 0.
std::atomic<ULONG> writeCount{0};
// Number of the first write to fail, counted from 1; 0 switches the fault off.
std::atomic<ULONG> diskFullAt{0};
std::atomic<ULONG> diskFullCount{0}; // 0: every write from diskFullAt on
// Most bytes one DosWrite may pass on; 0 means no limit.
std::atomic<ULONG> shortWriteMax{0};

struct OpenFile {
    int fd;
    std::string path;
};
std::mutex filesMutex;
// Owns the descriptors: DosOpen adds an entry once the file is ready and DosClose removes it
// before closing. The standard handles are not in here. Guarded by filesMutex.
std::map<HFILE, OpenFile> &openFiles = *new std::map<HFILE, OpenFile>;

// The standard handles equal the host's descriptors 0 to 2 and skip the table. For an unknown
// handle the result is -1, which callers turn into ERROR_INVALID_HANDLE.
int hostFd(HFILE h) {
    if (h <= HF_STDERR) return static_cast<int>(h);
    std::lock_guard<std::mutex> lock(filesMutex);
    auto it = openFiles.find(h);
    return it == openFiles.end() ? -1 : it->second.fd;
}

void fillDateTime(time_t t, FDATE &d, FTIME &tm) {
    struct tm lt;
    localtime_r(&t, &lt);
    // The year is held as an offset from 1980 in the range 0 to 127: for 2024, tm_year is 124 and
    // the result 44. Years outside the range are pinned to its ends.
    int year = std::clamp(lt.tm_year + 1900 - 1980, 0, 127);
    d.year = static_cast<USHORT>(year);
    d.month = static_cast<USHORT>(lt.tm_mon + 1);
    d.day = static_cast<USHORT>(lt.tm_mday);
    tm.hours = static_cast<USHORT>(lt.tm_hour);
    tm.minutes = static_cast<USHORT>(lt.tm_min);
    // Seconds are kept in steps of two, so 59 is stored as 29 and reads back as 58.
    tm.twosecs = static_cast<USHORT>(lt.tm_sec / 2);
}

// Only the directory, archived and read-only attributes are ever produced. Read-only depends on
// the owner's write bit alone, not on whether this process could write.
ULONG attributesOf(const struct stat &st) {
    ULONG a = S_ISDIR(st.st_mode) ? FILE_DIRECTORY : FILE_ARCHIVED;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_READONLY;
    return a;
}

bool readOnly(const struct stat &st) {
    return !(st.st_mode & S_IWUSR);
}

void fillStatus(const struct stat &st, FILESTATUS3 &fs) {
    memset(&fs, 0, sizeof fs);
    // The creation fields are filled from st_ctime, which on the host is the time of the last
    // inode change.
    fillDateTime(st.st_ctime, fs.fdateCreation, fs.ftimeCreation);
    fillDateTime(st.st_atime, fs.fdateLastAccess, fs.ftimeLastAccess);
    fillDateTime(st.st_mtime, fs.fdateLastWrite, fs.ftimeLastWrite);
    // Directories keep the zero sizes from the memset. File sizes are capped to fit 32 bits, so a
    // 5 GiB file reports 0xFFFFFFFF instead of wrapping to 1 GiB.
    if (!S_ISDIR(st.st_mode)) {
        fs.cbFile = static_cast<ULONG>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
        fs.cbFileAlloc = static_cast<ULONG>(std::min<off_t>(st.st_blocks * 512, 0xFFFFFFFF));
    }
    fs.attrFile = attributesOf(st);
}

// Error for a path that does not exist.
APIRET missing(const MappedPath &m) {
    // A missing last component is a missing file; a gap anywhere before it is a missing path.
    return m.parentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

// Mapping plus the deny list: the common start of every path call.
APIRET mapChecked(PCSZ path, MappedPath &m) {
    if (!path) return ERROR_INVALID_PARAMETER;
    APIRET rc = mapPath(path, m);
    if (rc != NO_ERROR) return rc;
    // Tested on the mapped path, so that a name typed in another case or with other separators
    // still meets the deny list.
    if (pathDenied(m.host)) return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// HaloOS wildcard match, case-blind: '*' any run, '?' one character or nothing at the end of
// the name or before a dot, and a trailing ".*" also matches a name without a dot.
bool match(const char *p, const char *n, bool nameHasDot) {
    for (;;) {
        if (*p == '\0') return *n == '\0';
        if (*p == '*') {
            while (*p == '*') ++p;
            // A pattern ending in '*' accepts whatever is left, without trying the tails one by
            // one.
            if (*p == '\0') return true;
            // Tries the rest of the pattern at each tail of the name, the empty one included. For
            // "*.c" on "a.b.c" the tail ".b.c" fails and ".c" matches.
            for (const char *s = n;; ++s) {
                if (match(p, s, nameHasDot)) return true;
                if (*s == '\0') return false;
            }
        }
        if (*p == '?') {
            if (*n == '\0' || *n == '.') {
                ++p; // '?' matches nothing here
                continue;
            }
            ++p, ++n;
            continue;
        }
        if (*p == '.' && *n == '\0') {
            // ".", ".*", ".?" ... at the end match a name without an extension (not the end of
            // one that a '*' has taken).
            const char *q = p + 1;
            while (*q == '*' || *q == '?') ++q;
            // "*.*" matches README this way. For "a.txt" the pattern "*." fails: its '*' can run
            // to the end of the name, but nameHasDot forbids the match there.
            return *q == '\0' && !nameHasDot;
        }
        // An ordinary pattern character differs from the terminator, so this also stops at the end
        // of the name before n can run past it.
        if (tolower(static_cast<unsigned char>(*p)) != tolower(static_cast<unsigned char>(*n)))
            return false;
        ++p, ++n;
    }
}

// The status is taken when the search starts, so DosFindNext reports sizes and dates as they were
// then.
struct FoundEntry {
    std::string name;
    struct stat st;
};

struct FindState {
    std::vector<FoundEntry> entries;
    // Index of the first entry not yet handed to the caller.
    size_t next = 0;
};
std::mutex findMutex;
// Guarded by findMutex, which DosFindNext holds while it copies because fillFind moves the
// position.
std::map<HDIR, FindState> &finds = *new std::map<HDIR, FindState>;

// Copies entries into the caller's buffer; returns the number copied (0 when the first
// does not fit).
ULONG fillFind(FindState &fs, PVOID buf, ULONG cb, ULONG want) {
    char *base = static_cast<char *>(buf);
    ULONG off = 0, count = 0;
    FILEFINDBUF3 *prev = nullptr;
    while (count < want && fs.next < fs.entries.size()) {
        const FoundEntry &e = fs.entries[fs.next];
        size_t nameLen = std::min<size_t>(e.name.size(), CCHMAXPATHCOMP - 1);
        // Entries have variable length: the fixed part, the name and its terminator.
        size_t need = offsetof(FILEFINDBUF3, achName) + nameLen + 1;
        // Rounded up to a multiple of 4 so that the next entry starts aligned: 37 becomes 40, 40
        // stays. The test below uses the unrounded size, since the last entry needs no padding.
        size_t aligned = (need + 3) & ~size_t(3);
        if (off + need > cb) break;
        auto *f = reinterpret_cast<FILEFINDBUF3 *>(base + off);
        // Clears only the bytes known to fit, as a whole FILEFINDBUF3 could reach past the buffer.
        // It also leaves the next-entry offset 0, which marks the last entry.
        memset(f, 0, need);
        FILESTATUS3 st;
        fillStatus(e.st, st);
        f->fdateCreation = st.fdateCreation;
        f->ftimeCreation = st.ftimeCreation;
        f->fdateLastAccess = st.fdateLastAccess;
        f->ftimeLastAccess = st.ftimeLastAccess;
        f->fdateLastWrite = st.fdateLastWrite;
        f->ftimeLastWrite = st.ftimeLastWrite;
        f->cbFile = st.cbFile;
        f->cbFileAlloc = st.cbFileAlloc;
        f->attrFile = st.attrFile;
        f->cchName = static_cast<UCHAR>(nameLen);
        memcpy(f->achName, e.name.data(), nameLen);
        f->achName[nameLen] = '\0';
        // The previous entry is linked forward only once another one has been placed behind it.
        if (prev)
            prev->oNextEntryOffset =
                static_cast<ULONG>(reinterpret_cast<char *>(f) - reinterpret_cast<char *>(prev));
        prev = f;
        off += static_cast<ULONG>(aligned);
        ++count;
        // Advances only for copied entries, so one that did not fit is the first of the next call.
        ++fs.next;
    }
    return count;
}

} // namespace

namespace halo {

// Chooses a host root from the form of the name, then walks the components below it, correcting
// their case from the directories. A name that is not there is still a success: out.host then
// tells where it would be, which is what the creating calls need.
APIRET mapPath(const char *p, MappedPath &out) {
    out = MappedPath();
    if (!p || !*p) return ERROR_PATH_NOT_FOUND;
    std::string s = p;
    if (s.size() >= CCHMAXPATH * 4) return ERROR_FILENAME_EXCED_RANGE;
    std::string root, rest;
    if (s.size() >= 2 && isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
        root = driveRoot(s[0]);
        if (root.empty()) return ERROR_INVALID_DRIVE;
        // No separator is required after the colon: "C:x" and "C:\\x" both start at the drive's
        // root.
        rest = s.substr(2);
    } else if (s[0] == '/') {
        // A host path: it resolves to itself where it exists, and a HaloOS tail added to it
        // (ETC + "\\TIV.INI") is found like any other.
        root = "/";
        rest = s;
    } else if (isSep(s[0])) {
        root = driveRoot(static_cast<char>(bootLetter()));
        if (root.empty()) return ERROR_INVALID_DRIVE;
        rest = s;
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return ERROR_PATH_NOT_FOUND;
        // A relative name hangs below the process's current directory, which then serves as the
        // root in the steps below.
        root = cwd;
        rest = s;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // A drive whose variable names something other than a directory is reported as a missing path,
    // not as an invalid drive.
    if (!isDir(root)) return ERROR_PATH_NOT_FOUND;
    // "." and ".." go first, by the names as written, so that a ".." after a missing
    // directory still leads back; ".." never climbs above the root.
    std::vector<std::string> comps;
    // For "a\\..\\B", "a" is pushed and popped again, leaving only "B", whether or not "a" exists.
    for (std::string &c : splitComponents(rest)) {
        if (c == ".") continue;
        if (c == "..") {
            if (!comps.empty()) comps.pop_back();
            continue;
        }
        comps.push_back(std::move(c));
    }
    std::vector<std::string> resolved; // below root
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string &c = comps[i];
        std::string dir = root;
        for (auto &r : resolved) dir = join(dir, r);
        std::string name = c;
        // The exact spelling wins; the directory is scanned only when it is absent. With "foo.ini"
        // on disk, a request for "Foo.INI" resolves to "foo.ini".
        if (!exists(join(dir, c))) {
            std::string found = findCaseBlind(dir, c);
            if (found.empty()) {
                // Missing from here on: keep the rest as written.
                if (i + 1 < comps.size()) out.parentMissing = true;
                // For "a\\b\\c" with only "a" present, the loop stops at i = 1, and as 2 < 3 the
                // parent is missing. With just "c" absent, i is 2 and 3 < 3 fails, so the path can
                // still be created.
                for (size_t j = i; j < comps.size(); ++j) resolved.push_back(comps[j]);
                out.host = root;
                for (auto &r : resolved) out.host = join(out.host, r);
                return NO_ERROR;
            }
            name = found;
        }
        resolved.push_back(name);
    }
    out.host = root;
    for (auto &r : resolved) out.host = join(out.host, r);
    // Set by lstat, so a link with no target counts as existing here, although calls that use stat
    // will not find it.
    out.exists = exists(out.host);
    return NO_ERROR;
}

bool pathDenied(const std::string &hostPath) {
    std::lock_guard<std::mutex> lock(faultMutex);
    for (const std::string &d : deniedPaths) {
        if (hostPath == d) return true;
        // Denying a directory denies what lies below it. The character after the prefix must be a
        // slash, so "/r/a" covers "/r/a/x" but not "/r/ab".
        if (hostPath.size() > d.size() && hostPath.compare(0, d.size(), d) == 0 &&
            (d.back() == '/' || hostPath[d.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace halo

extern "C" {

// The deny list is not consulted. With a missing parent the mapped path is written to the buffer
// even though an error is returned.
APIRET HaloMapPath(PCSZ pszHaloPath, PSZ pszHostPath, ULONG cbHostPath) {
    MappedPath m;
    APIRET rc = mapPath(pszHaloPath, m);
    if (rc != NO_ERROR) return rc;
    if (!pszHostPath || m.host.size() + 1 > cbHostPath) return ERROR_BUFFER_OVERFLOW;
    memcpy(pszHostPath, m.host.c_str(), m.host.size() + 1);
    return m.parentMissing ? ERROR_PATH_NOT_FOUND : NO_ERROR;
}

// Null empties the list. Otherwise the path is resolved now and kept in host form; one that cannot
// be mapped is ignored without notice.
void HaloFaultDenyPath(PCSZ pszPath) {
    if (!pszPath) {
        std::lock_guard<std::mutex> lock(faultMutex);
        deniedPaths.clear();
        return;
    }
    MappedPath m;
    if (mapPath(pszPath, m) != NO_ERROR) return;
    std::string h = m.host;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    std::lock_guard<std::mutex> lock(faultMutex);
    deniedPaths.push_back(h);
}

void HaloFaultDiskFullAt(ULONG nth) {
    HaloFaultDiskFullFor(nth, 0);
}

void HaloFaultDiskFullFor(ULONG nth, ULONG count) {
    writeCount = 0;
    diskFullCount = count;
    // Stored last because DosWrite reads it first: a write that sees the new value also sees the
    // counter reset and the new count.
    diskFullAt = nth;
}

void HaloFaultShortWrites(ULONG maxBytes) {
    shortWriteMax = maxBytes;
}

// Nothing is written to phf or pulAction unless the whole call succeeds.
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2) {
    (void)peaop2;
    if (!phf || !pulAction) return ERROR_INVALID_PARAMETER;
    // The low four bits say what to do with an existing file, the next four what to do with a
    // missing one.
    ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
    ULONG access = fsOpenMode & 0x7;
    if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || (ifNew != 0 && ifNew != 0x10) || access > 2)
        return ERROR_INVALID_PARAMETER;
    // With both set to fail, no call could ever open anything.
    if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS && ifNew == OPEN_ACTION_FAIL_IF_NEW)
        return ERROR_INVALID_PARAMETER;
    MappedPath m;
    APIRET rc = mapChecked(pszFileName, m);
    if (rc != NO_ERROR) return rc;
    int hostAccess = access == OPEN_ACCESS_READONLY    ? O_RDONLY
                     : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                       : O_RDWR;
    int fd;
    ULONG action;
    struct stat st;
    if (stat(m.host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
        if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
        bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
        // Read-only holds even for a process that the host would let write anyway.
        if (readOnly(st) && (access != OPEN_ACCESS_READONLY || replace)) return ERROR_ACCESS_DENIED;
        // Truncating through a read-only descriptor is unspecified on POSIX hosts, so replacing
        // asks for write access as well.
        if (replace && access == OPEN_ACCESS_READONLY) hostAccess = O_RDWR;
        fd = open(m.host.c_str(), hostAccess | O_CLOEXEC | (replace ? O_TRUNC : 0));
        if (fd < 0) return apiretFromErrno(errno);
        action = replace ? FILE_TRUNCATED : FILE_EXISTED;
    } else {
        if (m.parentMissing) return ERROR_PATH_NOT_FOUND;
        if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ERROR_FILE_NOT_FOUND;
        // The mode governs later opens only: the descriptor that creates a 0444 file can still
        // write to it.
        mode_t mode = (ulAttribute & FILE_READONLY) ? 0444 : 0666;
        // O_EXCL makes the call fail if the file has appeared since the stat above, so
        // FILE_CREATED is reported only for a file made here.
        fd = open(m.host.c_str(), hostAccess | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : apiretFromErrno(errno);
        action = FILE_CREATED;
    }
    // The initial size applies to new and replaced files; an existing file that is merely opened
    // keeps its length.
    if (cbFile > 0 && action != FILE_EXISTED && ftruncate(fd, cbFile) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        close(fd);
        return apiretFromErrno(err);
    }
    // Taken only after the last step that can fail, so an error path leaves no entry in the table.
    HFILE h = newHandle();
    {
        std::lock_guard<std::mutex> lock(filesMutex);
        openFiles[h] = OpenFile{fd, m.host};
    }
    *phf = h;
    *pulAction = action;
    return NO_ERROR;
}

APIRET APIENTRY DosClose(HFILE hFile) {
    if (hFile <= HF_STDERR) return NO_ERROR; // the standard streams stay open
    int fd;
    {
        std::lock_guard<std::mutex> lock(filesMutex);
        auto it = openFiles.find(hFile);
        if (it == openFiles.end()) return ERROR_INVALID_HANDLE;
        fd = it->second.fd;
        // Removed under the lock, closed outside it. Of two threads closing the same handle, one
        // gets the descriptor and the other ERROR_INVALID_HANDLE, so it is closed once.
        openFiles.erase(it);
    }
    close(fd);
    return NO_ERROR;
}

APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    int fd = hostFd(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    ssize_t n;
    do n = read(fd, pBuffer, cbRead);
    while (n < 0 && errno == EINTR);
    // The handle was found, so EBADF means a descriptor not opened for reading. End of file is a
    // success with a count of 0.
    if (n < 0) return errno == EBADF ? ERROR_ACCESS_DENIED : apiretFromErrno(errno);
    *pcbActual = static_cast<ULONG>(n);
    return NO_ERROR;
}

APIRET APIENTRY DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    int fd = hostFd(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    ULONG full = diskFullAt.load();
    if (full != 0) {
        ULONG n = ++writeCount, count = diskFullCount.load();
        // With nth 3 and count 2, writes 3 and 4 fail and write 5 passes, as 5 - 3 is not below 2.
        // Testing n >= full first keeps the unsigned difference from wrapping.
        if (n >= full && (count == 0 || n - full < count)) return ERROR_DISK_FULL;
    }
    ULONG want = cbWrite;
    ULONG limit = shortWriteMax.load();
    // A shortened write still returns NO_ERROR: with a limit of 100, asking for 250 reports 100,
    // and only the count tells the caller.
    if (limit != 0 && want > limit) want = limit;
    const char *p = static_cast<const char *>(pBuffer);
    ULONG done = 0;
    // The host may take less than asked, so the rest is sent again. On an error the caller still
    // learns how many bytes went out before it.
    while (done < want) {
        ssize_t n = write(fd, p + done, want - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *pcbActual = done;
            return errno == EBADF ? ERROR_ACCESS_DENIED : apiretFromErrno(errno);
        }
        done += static_cast<ULONG>(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
    int fd = hostFd(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : -1;
    if (method == FILE_END) whence = SEEK_END;
    // Still -1 here means that the method was none of the three known ones.
    if (whence < 0) return ERROR_INVALID_FUNCTION;
    off_t r = lseek(fd, ib, whence);
    // With the method already checked, EINVAL is what lseek gives for a position before the start
    // of the file.
    if (r < 0) return errno == EINVAL ? ERROR_NEGATIVE_SEEK : apiretFromErrno(errno);
    if (ibActual) *ibActual = static_cast<ULONG>(r);
    return NO_ERROR;
}

APIRET APIENTRY DosSetFileSize(HFILE hFile, ULONG cbSize) {
    int fd = hostFd(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    // Growing a file fills the new part with zeros, and the file pointer does not move.
    return ftruncate(fd, cbSize) == 0 ? NO_ERROR : apiretFromErrno(errno);
}

APIRET APIENTRY DosResetBuffer(HFILE hFile) {
    // This value stands for all files rather than for one handle, so it is tested before the table
    // lookup.
    if (hFile == 0xFFFF) {
        sync();
        return NO_ERROR;
    }
    int fd = hostFd(hFile);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    fsync(fd);
    return NO_ERROR;
}

APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
    int fd = hostFd(hf);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (!pInfo || cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    struct stat st;
    if (fstat(fd, &st) != 0) return apiretFromErrno(errno);
    fillStatus(st, *static_cast<FILESTATUS3 *>(pInfo));
    return NO_ERROR;
}

APIRET APIENTRY DosDelete(PCSZ pszFile) {
    MappedPath m;
    APIRET rc = mapChecked(pszFile, m);
    if (rc != NO_ERROR) return rc;
    struct stat st;
    // lstat looks at a symbolic link itself, which is also what unlink removes.
    if (lstat(m.host.c_str(), &st) != 0) return missing(m);
    // The host's unlink goes by the directory's permissions and would remove a read-only file, so
    // that rule is enforced here.
    if (S_ISDIR(st.st_mode) || readOnly(st)) return ERROR_ACCESS_DENIED;
    return unlink(m.host.c_str()) == 0 ? NO_ERROR : apiretFromErrno(errno);
}

// Renames without ever replacing another file. If the target exists, it must be the source itself,
// found under a different case.
APIRET APIENTRY DosMove(PCSZ pszOld, PCSZ pszNew) {
    MappedPath from, to;
    APIRET rc = mapChecked(pszOld, from);
    if (rc != NO_ERROR) return rc;
    rc = mapChecked(pszNew, to);
    if (rc != NO_ERROR) return rc;
    struct stat a, b;
    if (lstat(from.host.c_str(), &a) != 0) return missing(from);
    if (to.parentMissing) return ERROR_PATH_NOT_FOUND;
    std::string target = to.host;
    if (lstat(target.c_str(), &b) == 0) {
        // Only a change of case of the same file may "replace" itself.
        if (a.st_ino != b.st_ino || a.st_dev != b.st_dev) return ERROR_ACCESS_DENIED;
        size_t slash = target.find_last_of('/');
        const char *asked = pszNew + strlen(pszNew);
        while (asked > pszNew && !isSep(asked[-1]) && asked[-1] != ':') --asked;
        // Mapping turned the new name into the spelling on disk. Moving "readme" to "README" gives
        // "readme" for both, so the last component is taken again from pszNew as typed.
        target = target.substr(0, slash + 1) + asked;
        if (target == from.host) return NO_ERROR;
        return rename(from.host.c_str(), target.c_str()) == 0 ? NO_ERROR : apiretFromErrno(errno);
    }
    // Never replaces: the host refuses atomically if the target appears meanwhile.
    if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return NO_ERROR;
    // Directories are left out because they cannot be hard linked; for them the EINVAL is reported
    // as it is.
    if (errno == EINVAL && !S_ISDIR(a.st_mode)) {
        // A file system without the flag: a hard link cannot replace either.
        if (link(from.host.c_str(), target.c_str()) != 0) return apiretFromErrno(errno);
        // The old name goes only after the new one exists, so the file has a name at every moment.
        unlink(from.host.c_str());
        return NO_ERROR;
    }
    return errno == EEXIST ? ERROR_ACCESS_DENIED : apiretFromErrno(errno);
}

APIRET APIENTRY DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG option) {
    MappedPath from, to;
    APIRET rc = mapChecked(pszOld, from);
    if (rc != NO_ERROR) return rc;
    rc = mapChecked(pszNew, to);
    if (rc != NO_ERROR) return rc;
    struct stat st;
    if (stat(from.host.c_str(), &st) != 0) return missing(from);
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (to.parentMissing) return ERROR_PATH_NOT_FOUND;
    struct stat tst;
    // An existing target needs DCPY_EXISTING, and even then a read-only one is refused.
    if (stat(to.host.c_str(), &tst) == 0 && (!(option & DCPY_EXISTING) || readOnly(tst)))
        return ERROR_ACCESS_DENIED;
    int in = open(from.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return apiretFromErrno(errno);
    // A target created here takes the source's permission bits, less the umask; an existing one
    // keeps its own.
    int out = open(to.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        close(in);
        return apiretFromErrno(err);
    }
    char buf[65536];
    ssize_t n;
    rc = NO_ERROR;
    while ((n = read(in, buf, sizeof buf)) > 0) {
        // Writes straight to the host, so the injected write faults do not touch copies. A write
        // that fails or falls short ends the copy as a full disk.
        if (write(out, buf, static_cast<size_t>(n)) != n) {
            rc = ERROR_DISK_FULL;
            break;
        }
    }
    // After the break above n is positive, so this does not overwrite the disk-full result.
    if (n < 0) rc = apiretFromErrno(errno);
    close(in);
    close(out);
    return rc;
}

APIRET APIENTRY DosCreateDir(PCSZ pszDirName, PVOID peaop2) {
    (void)peaop2;
    MappedPath m;
    APIRET rc = mapChecked(pszDirName, m);
    if (rc != NO_ERROR) return rc;
    if (m.parentMissing) return ERROR_PATH_NOT_FOUND;
    // A plain file of that name blocks the directory as well.
    if (m.exists) return ERROR_ACCESS_DENIED;
    return mkdir(m.host.c_str(), 0777) == 0 ? NO_ERROR : apiretFromErrno(errno);
}

APIRET APIENTRY DosDeleteDir(PCSZ pszDir) {
    MappedPath m;
    APIRET rc = mapChecked(pszDir, m);
    if (rc != NO_ERROR) return rc;
    if (!m.exists) return missing(m);
    if (!isDir(m.host)) return ERROR_PATH_NOT_FOUND;
    // The host refuses to remove a directory that is not empty.
    return rmdir(m.host.c_str()) == 0 ? NO_ERROR : apiretFromErrno(errno);
}

APIRET APIENTRY DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                 ULONG cbInfoBuf) {
    if (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_QUERYFULLNAME) return ERROR_INVALID_LEVEL;
    if (pszPathName && (strchr(pszPathName, '*') || strchr(pszPathName, '?')))
        return ERROR_INVALID_NAME;
    MappedPath m;
    APIRET rc = mapChecked(pszPathName, m);
    if (rc != NO_ERROR) return rc;
    // Only the mapping is needed for this level, so the full name of something that does not exist
    // can be asked for too.
    if (ulInfoLevel == FIL_QUERYFULLNAME) {
        // The drive form when the path lies on a mapped drive, else the host path.
        std::string full = m.host;
        for (char l = 'A'; l <= 'Z'; ++l) {
            std::string root = driveRoot(l);
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            if (root.empty()) continue;
            // The slash test keeps a root "/srv/c" from claiming "/srv/cd". With C mapped there,
            // "/srv/c/etc/x" becomes "C:\\etc\\x"; if several drives contain the path, the first
            // letter wins.
            if (m.host == root || (m.host.compare(0, root.size(), root) == 0 &&
                                   m.host.size() > root.size() && m.host[root.size()] == '/')) {
                full = std::string(1, l) + ":" + m.host.substr(root.size());
                // The root itself would come out as a bare "C:", so it gets its separator.
                if (full.size() == 2) full += "\\";
                std::replace(full.begin(), full.end(), '/', '\\');
                break;
            }
        }
        if (!pInfoBuf || full.size() + 1 > cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
        memcpy(pInfoBuf, full.c_str(), full.size() + 1);
        return NO_ERROR;
    }
    if (!pInfoBuf || cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    struct stat st;
    if (stat(m.host.c_str(), &st) != 0) return missing(m);
    fillStatus(st, *static_cast<FILESTATUS3 *>(pInfoBuf));
    return NO_ERROR;
}

APIRET APIENTRY DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                               ULONG flOptions) {
    (void)flOptions;
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (!pInfoBuf || cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    MappedPath m;
    APIRET rc = mapChecked(pszPathName, m);
    if (rc != NO_ERROR) return rc;
    struct stat st;
    if (stat(m.host.c_str(), &st) != 0) return missing(m);
    // Drops the file type bits, which chmod does not take. Setting read-only turns 0644 into 0444;
    // clearing it gives back only the owner's write bit, so 0444 becomes 0644.
    mode_t mode = st.st_mode & 07777;
    if (static_cast<FILESTATUS3 *>(pInfoBuf)->attrFile & FILE_READONLY)
        mode &= ~mode_t(0222);
    else
        mode |= S_IWUSR;
    return chmod(m.host.c_str(), mode) == 0 ? NO_ERROR : apiretFromErrno(errno);
}

APIRET APIENTRY DosFindFirst(PCSZ pszFileMask, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf,
                             ULONG cbBuf, PULONG pcFileNames, ULONG ulInfoLevel) {
    if (!pszFileMask || !phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0)
        return ERROR_INVALID_PARAMETER;
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    std::string mask = pszFileMask;
    // Only the last component may hold wildcards. "C:*.txt" splits into "C:" and "*.txt", while a
    // mask without drive or separator searches the current directory.
    size_t cut = mask.find_last_of("\\/");
    std::string dir, pattern;
    if (cut == std::string::npos) {
        if (mask.size() >= 2 && mask[1] == ':') {
            dir = mask.substr(0, 2);
            pattern = mask.substr(2);
        } else {
            dir = ".";
            pattern = mask;
        }
    } else {
        // A separator in first place is itself the directory, so it is kept: "\\*.c" searches
        // "\\".
        dir = mask.substr(0, cut == 0 ? 1 : cut);
        if (dir.size() == 2 && dir[1] == ':') dir += "\\";
        pattern = mask.substr(cut + 1);
    }
    if (pattern.empty()) return ERROR_PATH_NOT_FOUND;
    MappedPath m;
    APIRET rc = mapChecked(dir.c_str(), m);
    if (rc != NO_ERROR) return rc;
    if (!isDir(m.host)) return ERROR_PATH_NOT_FOUND;
    DIR *d = opendir(m.host.c_str());
    if (!d) return apiretFromErrno(errno);
    // The low byte names attributes an entry may have, the next byte those it must have.
    ULONG may = flAttribute & 0xFF, must = (flAttribute >> 8) & 0xFF;
    FindState fs;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (!match(pattern.c_str(), e->d_name, strchr(e->d_name, '.') != nullptr)) continue;
        FoundEntry fe;
        fe.name = e->d_name;
        // An entry that has vanished since readdir, or a link without a target, is left out.
        if (stat(join(m.host, fe.name).c_str(), &fe.st) != 0) continue;
        ULONG a = attributesOf(fe.st);
        if ((a & must) != must) continue;
        // Hidden, system and directory entries appear only when asked for; read-only and archived
        // ones need no such permission.
        if (a & ~may & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY)) continue;
        fs.entries.push_back(std::move(fe));
    }
    closedir(d);
    // readdir promises no order. Names equal but for case are then ordered by their bytes, so the
    // result is the same each time.
    std::sort(fs.entries.begin(), fs.entries.end(), [](const FoundEntry &a, const FoundEntry &b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    // Taken only after the directory has been read, so a long scan does not hold up other
    // searches.
    std::lock_guard<std::mutex> lock(findMutex);
    HDIR h = *phdir;
    // A caller may pass a handle from an earlier search to use it again, but one that is not in
    // the table is refused, apart from the two special values.
    if (h != HDIR_CREATE && h != HDIR_SYSTEM && !finds.count(h)) return ERROR_INVALID_HANDLE;
    if (fs.entries.empty()) {
        *pcFileNames = 0;
        // A reused handle loses its old search when the new one finds nothing.
        if (h != HDIR_CREATE) finds.erase(h);
        return ERROR_NO_MORE_FILES;
    }
    // Filled before the table is changed: if not even one entry fits, no handle is made and a
    // search already under a reused handle stays as it was.
    ULONG n = fillFind(fs, pfindbuf, cbBuf, *pcFileNames);
    if (n == 0) return ERROR_BUFFER_OVERFLOW;
    if (h == HDIR_CREATE) h = newHandle();
    finds[h] = std::move(fs);
    *phdir = h;
    *pcFileNames = n;
    return NO_ERROR;
}

APIRET APIENTRY DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
    if (!pfindbuf || !pcFilenames || *pcFilenames == 0) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(findMutex);
    auto it = finds.find(hDir);
    if (it == finds.end()) return ERROR_INVALID_HANDLE;
    if (it->second.next >= it->second.entries.size()) {
        *pcFilenames = 0;
        return ERROR_NO_MORE_FILES;
    }
    ULONG n = fillFind(it->second, pfindbuf, cbfindbuf, *pcFilenames);
    // The position has not moved, so the caller can retry with a larger buffer and miss nothing.
    if (n == 0) return ERROR_BUFFER_OVERFLOW;
    *pcFilenames = n;
    return NO_ERROR;
}

APIRET APIENTRY DosFindClose(HDIR hDir) {
    std::lock_guard<std::mutex> lock(findMutex);
    return finds.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

// Depending on the flag, pszPathOrName is the directory list itself or the name of the environment
// variable holding it. The first directory in which the name exists wins.
APIRET APIENTRY DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf,
                              ULONG cbBuf) {
    if (!pszPathOrName || !pszFilename || !pBuf) return ERROR_INVALID_PARAMETER;
    std::string list;
    if (flag & SEARCH_ENVIRONMENT) {
        const char *v = getenv(pszPathOrName);
        if (!v) return ERROR_ENVVAR_NOT_FOUND;
        list = v;
    } else {
        list = pszPathOrName;
    }
    std::vector<std::string> dirs;
    if (flag & SEARCH_CUR_DIRECTORY) dirs.push_back(".");
    size_t pos = 0;
    // The bound includes the list's length so that the last element is handled too; pos then
    // passes the end. In "C:\\A; ;D:\\B" the middle element is stripped to nothing and skipped.
    while (pos <= list.size()) {
        size_t end = list.find(';', pos);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(pos, end - pos);
        while (!d.empty() && d.back() == ' ') d.pop_back();
        if (!d.empty()) dirs.push_back(d);
        pos = end + 1;
    }
    for (const std::string &d : dirs) {
        std::string candidate = d;
        // A bare drive such as "C:" gets no separator, since mapPath starts "C:name" at the
        // drive's root anyway.
        if (!isSep(candidate.back()) && !(candidate.size() == 2 && candidate[1] == ':'))
            candidate += "\\";
        candidate += pszFilename;
        MappedPath m;
        // An element on an unknown drive does not end the search. The deny list plays no part
        // here, as mapPath is called directly.
        if (mapPath(candidate.c_str(), m) != NO_ERROR || !m.exists) continue;
        // A hit in the current directory is returned as the caller's own name, without a leading
        // ".\\".
        if (d == ".") candidate = pszFilename;
        // A first hit that does not fit ends the search instead of giving way to a later, shorter
        // one.
        if (candidate.size() + 1 > cbBuf) return ERROR_BUFFER_OVERFLOW;
        memcpy(pBuf, candidate.c_str(), candidate.size() + 1);
        return NO_ERROR;
    }
    return ERROR_FILE_NOT_FOUND;
}

APIRET APIENTRY DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    if (!pdisknum || !plogical) return ERROR_INVALID_PARAMETER;
    *pdisknum = bootLetter() - 'A' + 1;
    ULONG map = 0;
    // Bit 0 stands for A, so with only C mapped the map is 4, while a boot drive C is disk number
    // 3. A drive counts once its root is configured, whether or not that directory exists.
    for (char l = 'A'; l <= 'Z'; ++l)
        if (!driveRoot(l).empty()) map |= 1u << (l - 'A');
    *plogical = map;
    return NO_ERROR;
}

APIRET APIENTRY DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    (void)disknum;
    if (!pcbBuf) return ERROR_INVALID_PARAMETER;
    // Every drive's current directory is its root.
    if (!pBuf || *pcbBuf < 1) {
        *pcbBuf = 1;
        return ERROR_BUFFER_OVERFLOW;
    }
    // The root is written as an empty string, so one byte is enough. The length in pcbBuf is left
    // unchanged on success.
    pBuf[0] = 0;
    return NO_ERROR;
}

} // extern "C"
