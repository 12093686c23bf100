// Failure reports of HaloView calls, and the message box that any thread may show.
#include <cstdarg>
#include <cstdio>

#include "xio.h"

namespace {

// Holds the longest report (the swap-file form) with both names, the error text and numbers;
// longer texts are cut. One per thread: start-up steps report from the socket thread.
thread_local char reportText[1024];

const char kReportHandles[] =
    "TIV Routine: %s\nHV Function: %s\n%#lx  %s\nTIV currently using %d bitmap handles...\n"
    "Probable Reason:  HV ran out of bitmap handles\nSelect YES to terminate server\n";
const char kReportSwapper[] =
    "TIV Routine: %s\nHV Function: %s\n%#lx  %s\nTIV currently using %d bitmap handles...\n"
    "Probable Reasons:  HV ran out of bitmap handles\n                   or SWAPPER.DAT can "
    "not grow\nSelect YES to terminate server\n";
const char kReportOther[] = "TIV Routine: %s\nHV Function: %s\n%#lx  %s\nSelect YES to terminate "
                            "server\n";

const char *FirstMessage(PERRINFO info) {
    if (!info->offaoffszMsg) return "";
    const char *base = reinterpret_cast<const char *>(info);
    ULONG off;
    __builtin_memcpy(&off, base + info->offaoffszMsg, sizeof off);
    return base + off;
}

bool OnHaloViewThread() {
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    if (DosGetInfoBlocks(&tib, &pib) || !tib) return true;
    return tib->tib_ordinal == 1;
}

// Set while a box is handed over, so that a hand-over routine that itself comes back here
// shows the box instead of handing it over again.
thread_local int handingOver;

ULONG ShowBox(HWND owner, const char *text, const char *title, unsigned style) {
    if (OnHaloViewThread()) return WinMessageBox(HWND_DESKTOP, owner, text, title, 0, style);
    if (handingOver || !osUpcalls.MessageBox) { // no way to the HaloView thread
        fprintf(stderr, "%s: %s\n", title, text);
        return MBID_OK;
    }
    handingOver = 1;
    int answer = osUpcalls.MessageBox(style, title, text);
    handingOver = 0;
    return ULONG(answer);
}

// The platform's last error, written to the log against the routine; null when there is none.
// The caller frees it.
PERRINFO LogError(const char *routine, const char *function) {
    PERRINFO info = WinGetErrorInfo(hvAnchorBlock);
    if (info)
        ErrorF("TIV Routine error: %s  Function: %s %#lx\n  Error: %s\n", routine, function,
               info->idError & 0xFFFF, FirstMessage(info));
    return info;
}

} // namespace

void hvLogRoutineError(const char *routine, const char *function) {
    if (PERRINFO info = LogError(routine, function)) WinFreeErrorInfo(info);
}

void hvReportRoutineError(const char *routine, const char *function) {
    PERRINFO info = LogError(routine, function);
    if (!info) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return;
    }
    unsigned long id = info->idError & 0xFFFF; // the code, without its severity
    const char *text = FirstMessage(info);
    if (id == PMERR_BITMAP_HANDLES_EXHAUSTED)
        snprintf(reportText, sizeof reportText, kReportHandles, routine, function, id, text,
                 hvLiveBitmapCount);
    else if (id == PMERR_INSUFFICIENT_MEMORY)
        snprintf(reportText, sizeof reportText, kReportSwapper, routine, function, id, text,
                 hvLiveBitmapCount);
    else
        snprintf(reportText, sizeof reportText, kReportOther, routine, function, id, text);
    FlushLogFile();
    // Before the control window exists a failure is only logged.
    if (hwndServerFrame) {
        ULONG answer = ShowBox(hwndServerFrame, reportText, "TIV Server Error",
                               MB_MOVEABLE | MB_ERROR | MB_YESNO);
        if (answer == MBID_YES) {
            WinFreeErrorInfo(info);
            RequestServerReset();
            AbortProcess();
        }
    }
    WinFreeErrorInfo(info);
}

int hvMessageBoxF(unsigned style, const char *title, const char *format, ...) {
    if (!(style & 0x70)) style |= MB_WARNING;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return int(ShowBox(0, text, title, style) & 0xFFFF);
}
