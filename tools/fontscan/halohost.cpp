// fontscan's host: the platform's files, its HaloView session and the HaloView fonts.
#include "halohost.h"

#include <cstring>
#include <vector>

#include "halo/doscalls.h"
#include "halo/hvwin.h"

namespace {

HaloHostState *current = nullptr;

void releaseSession(HaloHostState &s) {
    if (s.handlerSet) {
        DosUnsetExceptionHandler(&s.registration);
        s.handlerSet = false;
    }
    if (s.hps) WinReleasePS(s.hps);
    if (s.hmq) WinDestroyMsgQueue(s.hmq);
    if (s.hab) WinTerminate(s.hab);
    s.hps = s.hmq = s.hab = 0;
}

// A crash still gives the session back; the exception goes on to the next handler.
ULONG APIENTRY onException(PEXCEPTIONREPORTRECORD, EXCEPTIONREGISTRATIONRECORD *, PCONTEXTRECORD,
                           PVOID) {
    if (current) {
        HaloHostState *s = current;
        current = nullptr;
        s->handlerSet = false; // the platform is running this handler; it stays registered
        releaseSession(*s);
    }
    return XCPT_CONTINUE_SEARCH;
}

bool start(void *ctx) {
    auto &s = *static_cast<HaloHostState *>(ctx);
    s.hab = WinInitialize(0);
    if (!s.hab) return false;
    s.hmq = WinCreateMsgQueue(s.hab, 0);
    s.hps = WinGetScreenPS(HWND_DESKTOP);
    s.registration.prev_structure = nullptr;
    s.registration.ExceptionHandler = onException;
    s.handlerSet = DosSetExceptionHandler(&s.registration) == NO_ERROR;
    current = &s;
    return true;
}

void release(void *ctx) {
    auto &s = *static_cast<HaloHostState *>(ctx);
    current = nullptr;
    releaseSession(s);
}

bool getEnv(void *, const char *name, std::string &value) {
    PCSZ v = nullptr;
    if (DosScanEnv(name, &v) != NO_ERROR || !v) return false;
    value = v;
    return true;
}

bool isDirectory(const std::string &path) {
    FILESTATUS3 st;
    std::memset(&st, 0, sizeof st);
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &st, sizeof st) == NO_ERROR &&
           (st.attrFile & FILE_DIRECTORY) != 0;
}

unsigned long listFiles(const std::string &dir, std::vector<std::string> &names) {
    std::string pattern = joinPath(dir, "*.*");
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 buf;
    ULONG count = 1;
    APIRET rc =
        DosFindFirst(pattern.c_str(), &hdir, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD);
    if (rc == ERROR_NO_MORE_FILES) {
        // Nothing to enumerate is an empty directory, as long as there is a directory.
        return isDirectory(dir) ? NO_ERROR : ERROR_PATH_NOT_FOUND;
    }
    if (rc != NO_ERROR) return rc;
    while (rc == NO_ERROR) {
        names.emplace_back(buf.achName, strnlen(buf.achName, sizeof buf.achName));
        count = 1;
        rc = DosFindNext(hdir, &buf, sizeof buf, &count);
    }
    DosFindClose(hdir);
    return rc == ERROR_NO_MORE_FILES ? NO_ERROR : rc;
}

// Empty when the path names no host file: used as written it would name a file in the
// current directory (C:\ETC\hvfonts.dir, say).
std::string hostPath(const std::string &path) {
    std::vector<char> buf(4096);
    while (true) {
        APIRET rc = HaloMapPath(path.c_str(), buf.data(), static_cast<ULONG>(buf.size()));
        if (rc == NO_ERROR) return buf.data();
        if (rc != ERROR_BUFFER_OVERFLOW || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 4);
    }
}

unsigned long lastError(void *ctx) {
    return static_cast<unsigned long>(WinGetLastError(static_cast<HaloHostState *>(ctx)->hab));
}

} // namespace

FontscanHost haloHost(HaloHostState &state) {
    return {start,
            release,
            getEnv,
            {listFiles, hostPath, isDirectory},
            {haloQueryFonts, lastError, &state},
            &state,
            stdout,
            stderr};
}
