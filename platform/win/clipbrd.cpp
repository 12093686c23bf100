// The clipboard: text (format 1) and bitmaps (format 2), one thread at a time.
//
// Text is copied into the clipboard's own storage when it is set, so the caller may free its
// shared memory afterwards; a bitmap handle passes to the clipboard, which deletes it when
// the clipboard is emptied or the format replaced.
#include "win_internal.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace halo::win {

namespace {
struct Entry {
    ULONG_PTR_T data = 0;
    ULONG info = 0;
    std::unique_ptr<std::string> text; // our copy for CF_TEXT; data points into it
};
struct Clip {
    ULONG openTid = 0;
    int depth = 0;
    HWND owner = 0;
    std::map<ULONG, Entry> fmts;
};
Clip &clipboardState() {
    static Clip *c = new Clip;
    return *c;
}

void freeEntry(ULONG fmt, Entry &e) {
    e.text.reset();
    if (fmt == CF_BITMAP && e.data) GpiDeleteBitmap((HBITMAP)e.data);
    e.data = 0;
}

bool isOpenHere() {
    return clipboardState().depth > 0 && clipboardState().openTid == HaloQueryThreadId();
}

// For the calls that need the clipboard open on this thread; sets the error when it is not.
bool openHereOrError() {
    if (isOpenHere()) return true;
    setError(PMERR_CLIPBOARD_NOT_OPEN, "The clipboard is not open.");
    return false;
}
} // namespace

void clipboardWindowGone(HWND h) {
    if (clipboardState().owner == h) clipboardState().owner = 0;
}

// For the control channel: the text now on the clipboard, and setting it.
std::string clipboardText() {
    Lock lk;
    auto it = clipboardState().fmts.find(CF_TEXT);
    if (it == clipboardState().fmts.end() || !it->second.text) return "";
    return *it->second.text;
}

bool clipboardSetText(const std::string &crlf) {
    Lock lk;
    Clip &c = clipboardState();
    if (c.depth > 0) return false;
    for (auto &[f, e] : c.fmts) freeEntry(f, e);
    c.fmts.clear();
    Entry &e = c.fmts[CF_TEXT];
    e.text = std::make_unique<std::string>(crlf);
    e.data = (ULONG_PTR_T)e.text->c_str();
    e.info = CFI_POINTER;
    c.owner = 0;
    return true;
}

} // namespace halo::win

using namespace halo::win;

BOOL APIENTRY WinOpenClipbrd(HAB) {
    ULONG tid = HaloQueryThreadId();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        {
            Lock lk;
            Clip &c = clipboardState();
            if (c.depth == 0 || c.openTid == tid) {
                c.openTid = tid;
                c.depth++;
                return TRUE;
            }
        }
        // Another thread has it open: wait for it, giving the platform lock away.
        if (std::chrono::steady_clock::now() > end) break;
        ULONG depth = HaloUnlockAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HaloRelock(depth);
    }
    setError(PMERR_CLIPBOARD_NOT_OPEN, "The clipboard is open in another thread.");
    return FALSE;
}

BOOL APIENTRY WinCloseClipbrd(HAB) {
    Lock lk;
    if (!openHereOrError()) return FALSE;
    if (--clipboardState().depth == 0) clipboardState().openTid = 0;
    return TRUE;
}

BOOL APIENTRY WinEmptyClipbrd(HAB) {
    Lock lk;
    if (!openHereOrError()) return FALSE;
    for (auto &[f, e] : clipboardState().fmts) freeEntry(f, e);
    clipboardState().fmts.clear();
    clipboardState().owner = 0;
    return TRUE;
}

BOOL APIENTRY WinSetClipbrdData(HAB, ULONG_PTR_T ulData, ULONG fmt, ULONG rgfFmtInfo) {
    Lock lk;
    if (!openHereOrError()) return FALSE;
    if (fmt == CF_TEXT && ulData && !(rgfFmtInfo & CFI_POINTER)) {
        setError(PMERR_INVALID_FLAG, "Text is passed as a pointer.");
        return FALSE;
    }
    if (fmt == CF_BITMAP && ulData && !(rgfFmtInfo & CFI_HANDLE)) {
        setError(PMERR_INVALID_FLAG, "A bitmap is passed as a handle.");
        return FALSE;
    }
    std::unique_ptr<std::string> text;
    if (fmt == CF_TEXT && ulData) text = std::make_unique<std::string>((const char *)ulData);
    Entry &e = clipboardState().fmts[fmt];
    // Setting the same bitmap again must not delete it.
    if (!(fmt == CF_BITMAP && e.data == ulData)) freeEntry(fmt, e);
    e.info = rgfFmtInfo;
    e.text = std::move(text);
    e.data = e.text ? (ULONG_PTR_T)e.text->c_str() : ulData;
    return TRUE;
}

ULONG_PTR_T APIENTRY WinQueryClipbrdData(HAB, ULONG fmt) {
    Lock lk;
    auto it = clipboardState().fmts.find(fmt);
    if (it == clipboardState().fmts.end()) return 0;
    return it->second.data;
}

BOOL APIENTRY WinQueryClipbrdFmtInfo(HAB, ULONG fmt, PULONG prgfFmtInfo) {
    Lock lk;
    auto it = clipboardState().fmts.find(fmt);
    if (it == clipboardState().fmts.end()) return FALSE;
    if (prgfFmtInfo) *prgfFmtInfo = it->second.info;
    return TRUE;
}

HWND APIENTRY WinQueryClipbrdOwner(HAB) {
    Lock lk;
    return wnd(clipboardState().owner) ? clipboardState().owner : 0;
}

BOOL APIENTRY WinSetClipbrdOwner(HAB, HWND hwnd) {
    Lock lk;
    if (hwnd && !wndErr(hwnd)) return FALSE;
    clipboardState().owner = hwnd;
    return TRUE;
}
