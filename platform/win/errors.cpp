// Per-thread errors, alarms and the small text helpers shared by the window services.
#include "win_internal.h"

#include <cstdlib>
#include <cstring>

namespace halo::win {

// Escapes text for one-line output, and fronts the error state kept elsewhere: HaloWinSetError
// stores an error, while the two query calls fetch it through takeError. A record from
// WinGetErrorInfo belongs to the caller until WinFreeErrorInfo releases it.
std::string quote(const std::string &s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += c;
        } else if (c == '\n') {
            o += "\\n";
        } else if (c == '\r') {
            o += "\\r";
        } else if ((unsigned char)c < 0x20) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", (unsigned char)c);
            o += b;
        } else {
            o += c;
        }
    }
    return o + "\"";
}

// The error state lives in window.cpp (setError, the graphics sink); these read it.
ERRORID takeError(std::string *text);

} // namespace halo::win

using namespace halo::win;

void HaloWinSetError(ERRORID id, PCSZ text) {
    // Only the low 16 bits are kept, so 0x51208 is stored as 0x1208.
    if (id > 0xFFFF) {
        setError((ULONG)(id & 0xFFFF), text);
    } else {
        setError((ULONG)id, text);
    }
}

ERRORID APIENTRY WinGetLastError(HAB) {
    return takeError(nullptr);
}

PERRINFO APIENTRY WinGetErrorInfo(HAB) {
    std::string text;
    ERRORID id = takeError(&text);
    if (!id) return nullptr;
    // The record, one offset to the message, the message.
    size_t off = sizeof(ERRINFO), msgOff = off + sizeof(ULONG);
    auto *p = (char *)calloc(1, msgOff + text.size() + 1);
    if (!p) return nullptr;
    auto *e = (ERRINFO *)p;
    e->cbFixedErrInfo = sizeof(ERRINFO);
    e->idError = id;
    e->cDetailLevel = 1;
    e->offaoffszMsg = (ULONG)off;
    e->offBinaryData = 0;
    ULONG mo = (ULONG)msgOff;
    memcpy(p + off, &mo, sizeof mo);
    memcpy(p + msgOff, text.c_str(), text.size() + 1);
    return e;
}

BOOL APIENTRY WinFreeErrorInfo(PERRINFO perrinfo) {
    if (!perrinfo) return FALSE;
    free(perrinfo);
    return TRUE;
}

BOOL APIENTRY WinAlarm(HWND, ULONG rgfType) {
    static const char *names[] = {"warning", "note", "error"};
    // Also guards the index into names.
    if (rgfType > WA_ERROR) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No such alarm.");
        return FALSE;
    }
    HaloTranscript("alarm %s", names[rgfType]);
    return TRUE;
}
