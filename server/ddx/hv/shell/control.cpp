// The control window: the server window's status lines and menu commands, its position in
// the profile, the clipboard bridge's mode, the input hook of double-byte input methods and
// the about dialog.
#include "shell.h"

#include <cstdarg>
#include <cstdio>

#include "client.h"
#include "ddxhooks.h"
#include "halo/helpmgr.h"
#include "halo/hvgpi.h"
#include "halo/hvshapi.h"
#include "halo/nls.h"
#include "hvoptions.h"

// Messages for the server's window enter at ControlWindowProc, which passes painting, menu
// commands, closing, timers and help errors to helpers that share the status metrics, hvState and
// the trace and transfer flags. WM_CREATE and WM_SIZE fill the metrics that PaintStatus needs to
// place its lines. hvSetTransferMode puts the clipboard bridge into the mode held in Transfer, and
// the menu later switches that mode off and on. LoadStringTable has to run before the confirmation
// boxes can show their resource texts. One dialog procedure serves both the about box and the
// start-up logo, told apart by aboutOpen.
USHORT traceMarkCount = 0;
// Nonzero while one of the two notebook dialogs runs; CloseRequested ignores a close during that
// time.
int modalDialogOpen = 0;
// Nonzero only while the menu's about box is up. At zero AboutDlgProc takes itself for the logo
// and starts the closing timer.
int aboutOpen = 0;
// Used until ParseServerArguments chooses the dialog by screen width.
ULONG aboutDialogId = 5000;
// Heap copies owned by this table, null until LoadStringTable fills them. Entries 11 and 12 are
// the close and reset questions; 13 and 14 are the title formats for one client and for several.
char *stringTable[15];

// Implemented beside the colormap layer, which this file's headers cannot meet.
Bool InstallDefaultColormap();
// The back end's colour mode (xio.h, which this file's headers cannot meet either).
extern int hvUsingPaletteManager;

namespace {

// The font values here stand in until WM_CREATE reads the real ones, and stay if that query fails.
// Width and height are zero until the first WM_SIZE.
struct StatusMetrics {
    LONG emInc = 8;
    LONG maxDescender = 3;
    LONG maxBaselineExt = 16;
    LONG width = 0, height = 0;
} status;

// The start-up logo closes by itself after this long when the user profile names no time.
constexpr LONG DefaultLogoMs = 5000;
// Incremented before use, so the first logo timer gets id 1 and zero can mean that none is
// running.
USHORT logoTimerCounter = 0;
ULONG logoTimerId = 0;

// The X protocol fixes these atom numbers in advance, so they need no interning. The clipboard's
// atom is not among them and comes from hvClipboardAtom.
constexpr Atom XA_PRIMARY_ATOM = 1;
constexpr Atom XA_SECONDARY_ATOM = 2;
constexpr Atom XA_CUT_BUFFER0_ATOM = 9;

// Null until the window table exists; callers test the result before touching a property.
WindowPtr RootWindow() {
    return WindowTable ? WindowTable[0] : nullptr;
}

// The menu is not a child of the client window but its sibling under the frame, hence the step up
// to the parent.
HWND MenuOf(HWND window) {
    HWND frame = WinQueryWindow(window, QW_PARENT);
    return frame ? WinWindowFromID(frame, FID_MENU) : NULLHANDLE;
}

// The attribute has the compiler check the arguments against the format, as it does for printf.
void LogTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Returns before any formatting when tracing is off. Messages that must be logged regardless of
// tracing call ErrorF directly.
void LogTrace(const char *format, ...) {
    if (!traceEnabled) return;
    va_list args;
    va_start(args, format);
    VErrorF(format, args);
    va_end(args);
}

void DrawStatusLine(HPS hps, int line, const char *text) {
    POINTL at = {status.emInc, status.height + status.maxDescender - line * status.maxBaselineExt};
    GpiCharStringAt(hps, &at, static_cast<LONG>(strlen(text)), text);
}

// Choosing the text also updates ServerShuttingDown, so a repaint in the ready or shutting-down
// state changes that flag. Null, for a state not listed, leaves the first line blank.
const char *StateText() {
    switch (hvState.load()) {
        case HV_CHECKING_ARGS:
            return "Checking Arguments";
        case HV_INIT_SOCKETS:
            return "Initializing Sockets";
        case HV_INIT_SERVER:
            return "Initializing Server";
        case HV_READY:
            ServerShuttingDown = 0;
            return statusText;
        case HV_SHUTTINGDOWN:
            ServerShuttingDown = 1;
            return "Shutting Down Sockets";
        case HV_RESETTING:
            return "Resetting Server";
        default:
            return nullptr;
    }
}

// The whole window is filled white first, which removes longer text left from an earlier state.
// Once WinBeginPaint has succeeded, every path must reach WinEndPaint.
void PaintStatus(HWND hwnd) {
    RECTL update;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
    if (!hps) return;
    RECTL all = {0, 0, status.width, status.height};
    WinFillRect(hps, &all, CLR_WHITE);
    GpiSetColor(hps, CLR_BLACK);
    if (const char *text = StateText()) DrawStatusLine(hps, 1, text);
    char mark[40];
    if (traceEnabled)
        snprintf(mark, sizeof mark, "last mark: %u    ", traceMarkCount);
    else
        snprintf(mark, sizeof mark, "%17s", "");
    DrawStatusLine(hps, 2, mark);
    WinEndPaint(hps);
}

bool LogIsOpen() {
    return logOpen != 0;
}

// The Close and Reset confirmations: true on OK.
bool Confirm(bool closing) {
    // Held in a local so that the pointer handed to the box stays valid until the user answers. A
    // question text that was not loaded becomes an empty body.
    std::string title = ConfirmationTitle(closing, connectedClients);
    const char *text = stringTable[closing ? 11 : 12];
    ULONG answer = WinMessageBox(HWND_DESKTOP, hwndServerFrame, text ? text : "", title.c_str(), 0,
                                 MB_OKCANCEL | MB_QUERY | MB_MOVEABLE);
    return answer == MBID_OK;
}

// During socket and server initialisation a close only sounds the alarm. Otherwise it goes on only
// after OK, and Cancel leaves everything as it was.
void CloseRequested() {
    if (modalDialogOpen) return;
    if (hvState == HV_INIT_SOCKETS || hvState == HV_INIT_SERVER) {
        WinAlarm(HWND_DESKTOP, WA_NOTE);
        return;
    }
    LogTrace("WM_CLOSE (server)\n");
    if (!Confirm(true)) return;
    LogTrace("WM_QUIT (server) WinMessageBox okay, hvState %d\n", hvState.load());
    // The request is recorded before WM_QUIT is posted, so code that acts on the quit can already
    // see it. The atomic OR keeps the other flags in the word.
    serverExceptionFlags.fetch_or(ServerTerminateRequested);
    WinPostMsg(hwndServer, WM_QUIT, nullptr, nullptr);
}

// Cut buffers are switched by the cutBufferTransferOff count, where zero means on; the selection
// modes are switched by the state of slot 0. Mode 0 falls to the default and does nothing.
void ToggleTransfer() {
    switch (Transfer) {
        case 1:
            if (cutBufferTransferOff == 0) {
                cutBufferTransferOff = 1;
                SetMenuItemCheck(hwndServer, IDM_TRANSFER, false);
                LogTrace("\n!!!Cut and paste toggled off..CUT_BUFFER\n");
            } else {
                cutBufferTransferOff--;
                SetMenuItemCheck(hwndServer, IDM_TRANSFER, true);
                // Fetches what the cut buffer holds now, since text cut while the transfer was off
                // has not been passed on.
                if (WindowPtr root = RootWindow())
                    hvPropertyToClipboard(root, XA_CUT_BUFFER0_ATOM, 0, 1, 1);
                LogTrace("\n!!!Cut and paste toggled on..CUT_BUFFER\n");
            }
            break;
        case 2:
        case 3:
        case 4: {
            hvSelectionSlotRec &slot = hvSelectionSlot[0];
            // Only the states none and idle are switched. While the slot waits for an answer
            // neither branch runs, and the command has no effect until the slot is idle again.
            if (slot.state == TIV_SELECTION_NONE) {
                hvSetSelectionOwner(slot.selection, TRUE);
                slot.time = ServerMilliseconds();
                slot.state = TIV_SELECTION_IDLE;
                LogTrace("\n!!!Cut and paste toggled on..SELECTIONS\n");
                SetMenuItemCheck(hwndServer, IDM_TRANSFER, true);
            } else if (slot.state == TIV_SELECTION_IDLE) {
                hvSetSelectionOwner(slot.selection, FALSE);
                slot.time = ServerMilliseconds();
                slot.state = TIV_SELECTION_NONE;
                LogTrace("\n!!!Cut and paste toggled off..SELECTIONS\n");
                SetMenuItemCheck(hwndServer, IDM_TRANSFER, false);
            }
            break;
        }
        default:
            break;
    }
}

// The branches below work on the old value of traceEnabled, which flips only near the end. Both
// log lines go through ErrorF, so the one that reports switching off is written as well.
void ToggleTracing(HWND hwnd) {
    if (!LogIsOpen()) {
        // The item stays as it is, and cannot be chosen again.
        HWND menu = MenuOf(hwnd);
        if (menu && !WinIsMenuItemChecked(menu, IDM_TRACE))
            (void)WinCheckMenuItem(menu, IDM_TRACE, TRUE);
        if (menu) (void)WinEnableMenuItem(menu, IDM_TRACE, FALSE);
        return;
    }
    HPS hps = WinGetPS(hwnd);
    if (!traceEnabled) {
        SetMenuItemCheck(hwnd, IDM_TRACE, true);
        snprintf(statusText, sizeof statusText, "%s", "Ready, Tracing ON");
        // Switching on counts as a mark too, so user marks made afterwards continue from this
        // number.
        traceMarkCount++;
        ErrorF("\n>>>---> Tracing turned on!!!\n");
    } else {
        SetMenuItemCheck(hwnd, IDM_TRACE, false);
        snprintf(statusText, sizeof statusText, "%s", "Ready, Tracing OFF");
        ErrorF("\n>>>---> Tracing turned off!!!\n");
    }
    // Shows the new text at once without waiting for the repaint. A missing presentation space
    // only skips this early drawing.
    if (hps) {
        GpiSetColor(hps, CLR_BLACK);
        DrawStatusLine(hps, 1, statusText);
        WinReleasePS(hps);
    }
    traceEnabled = !traceEnabled;
    // Queued after the flag has changed, so that PaintStatus shows or blanks the mark line to
    // match.
    WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Several rows share one menu item, but those rows all carry the same type, so the first match is
// enough. If the type is refused, the old choice and its tick stay.
void ChooseKeyboard(HWND hwnd, USHORT item) {
    for (const KeyboardModelRec *row = keyboardModels; row->type; row++) {
        if (row->menuItem != item) continue;
        if (SetKeyboardType(row->type) != 0) return;
        Keyboard = row->type;
        static const USHORT items[] = {IDM_KEYBOARD101, IDM_KEYBOARD102, IDM_KEYBOARD106,
                                       IDM_KEYBOARDA01, IDM_KEYBOARD001};
        for (USHORT other : items) SetMenuItemCheck(hwnd, other, other == item);
        return;
    }
}

// The settings notebook's procedure, which the resource module brings.
PFNWP NotebookDlgProc() {
    // Looked up by name on each call; the ordinal 0 tells DosQueryProcAddr to use the name.
    PFN entry = nullptr;
    if (DosQueryProcAddr(hvResourceModule, 0, "TIVNOTEBOOKDLGPROC", &entry) != NO_ERROR)
        return nullptr;
    // The cast goes by way of void * because PFN and PFNWP are unrelated function types.
    return reinterpret_cast<PFNWP>(reinterpret_cast<void *>(entry));
}

// The get handlers run first so that the notebook opens on current values. The set handlers run
// only after OK, under the wait pointer.
void RunSettingsNotebook(HWND hwnd) {
    RunSettingGetHandlers();
    modalDialogOpen = 1;
    ULONG result = WinDlgBox(HWND_DESKTOP, hwnd, NotebookDlgProc(), hvResourceModule, IDD_NOTEBOOK,
                             profileSettings);
    modalDialogOpen = 0;
    if (hwndHelpInstance)
        WinSendMsg(hwndHelpInstance, HM_SET_ACTIVE_WINDOW, MPFROMLONG(hwndServerFrame),
                   MPFROMLONG(hwndServerFrame));
    // The live keyboard the notebook edited may go with the next reset.
    for (int i = 0; profileSettings[i].id != ProfileSettingEndId; i++)
        if (profileSettings[i].getRoutine == GetKeyAutoSetting)
            profileSettings[i].variable = nullptr;
    // The keyboard pointers are dropped above this test so that a cancelled notebook does not keep
    // them either.
    if (result != DID_OK) return;
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    RunSettingSetHandlers();
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

// Commands are swallowed until sockets and server are initialised. Ids not handled here go to the
// default window procedure with the message unchanged.
MRESULT MenuCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (hvState == HV_INIT_SOCKETS || hvState == HV_INIT_SERVER) return nullptr;
    USHORT id = SHORT1FROMMP(mp1);
    LogTrace("Server command %d \n", id);
    switch (id) {
        case IDM_REFRESH:
            hvRefreshMsg(0);
            break;
        case IDM_USERMARK:
            if (!LogIsOpen()) break;
            traceMarkCount++;
            ErrorF("\n>>>---> %u User mark in trace file!!!\n", traceMarkCount);
            // Flushed at once so that the mark is in the file when the user looks; the repaint
            // then shows its number.
            FlushLogFile();
            WinInvalidateRect(hwnd, nullptr, FALSE);
            break;
        case IDM_HEAPCHECK:
            ErrorF("_head_check() being called\n");
            FlushLogFile();
            break;
        case IDM_LOWER:
            hvRaiseOrLower(0, 0);
            break;
        case IDM_RAISE:
            hvRaiseOrLower(0, 1);
            break;
        case IDM_CLOSE:
            // Sent as WM_CLOSE rather than acted on here, so the menu gets the same checks and
            // confirmation as closing the window.
            WinSendMsg(hwndServer, WM_CLOSE, nullptr, nullptr);
            break;
        case IDM_INSTALLCMAP:
            // The screen is redrawn only if the colormap was really installed.
            if (InstallDefaultColormap()) hvRefreshMsg(0);
            break;
        case IDM_INITIAL_SETTINGS:
            modalDialogOpen = 1;
            WinDlgBox(HWND_DESKTOP, hwndServerFrame, NotebookDlgProc(), hvResourceModule,
                      IDD_INITIAL_SETTINGS, nullptr);
            modalDialogOpen = 0;
            if (hwndHelpInstance)
                WinSendMsg(hwndHelpInstance, HM_SET_ACTIVE_WINDOW, MPFROMLONG(hwndServerFrame),
                           MPFROMLONG(hwndServerFrame));
            break;
        case IDM_SETTINGS:
            RunSettingsNotebook(hwnd);
            break;
        case IDM_SAVEPOSITION:
            SaveControlWindowPosition();
            break;
        case IDM_KEYBOARD101:
        case IDM_KEYBOARD102:
        case IDM_KEYBOARD106:
        case IDM_KEYBOARDA01:
        case IDM_KEYBOARD001:
            ChooseKeyboard(hwnd, id);
            break;
        case IDM_CLICKFRAMETORAISE:
            Raise = !Raise;
            // Ticked when Raise is 0, the same inverse relation as in RaiseMode.
            SetMenuItemCheck(hwnd, IDM_CLICKFRAMETORAISE, !Raise);
            break;
        case IDM_EXPLICITFOCUS:
            Focus = !Focus;
            SetMenuItemCheck(hwnd, IDM_EXPLICITFOCUS, Focus);
            break;
        case IDM_TRANSFER:
            ToggleTransfer();
            break;
        case IDM_RESET:
            if (Confirm(false)) {
                // The reset is requested before the wait is cancelled, so that the request is
                // already in place when the waiting side wakes.
                RequestServerReset();
                CancelListenerWait();
            }
            break;
        case IDM_TRACE:
            ToggleTracing(hwnd);
            break;
        case IDM_FLUSH:
            if (!LogIsOpen()) break;
            flushLogWrites = !flushLogWrites;
            SetMenuItemCheck(hwnd, IDM_FLUSH, flushLogWrites);
            // Whichever way the switch went, output buffered so far is written out now.
            FlushLogFile();
            break;
        case IDM_HEAPCHK:
            if (!LogIsOpen()) break;
            if (heapCheckFlag) {
                SetMenuItemCheck(hwnd, IDM_HEAPCHK, false);
                ErrorF("\n>>>---> Heap checking turned off!!!\n");
            } else {
                SetMenuItemCheck(hwnd, IDM_HEAPCHK, true);
                ErrorF("\n>>>---> Heap checking turned on!!!\n");
            }
            FlushLogFile();
            heapCheckFlag = !heapCheckFlag;
            break;
        case IDM_WINDUMP:
            if (LogIsOpen()) DumpWindowHierarchy();
            break;
        case IDM_HELPCONTENTS:
            WinSendMsg(hwndHelpInstance, HM_HELP_CONTENTS, nullptr, nullptr);
            break;
        case IDM_ABOUT:
            // Set around the dialog so that it stays open until the user closes it, with no timer.
            aboutOpen = 1;
            WinDlgBox(HWND_DESKTOP, hwndServer, AboutDlgProc, hvResourceModule, aboutDialogId,
                      nullptr);
            aboutOpen = 0;
            break;
        case IDM_HELP:
            if (hwndHelpInstance) WinSendMsg(hwndHelpInstance, HM_DISPLAY_HELP, nullptr, nullptr);
            break;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    return nullptr;
}

// Slots waiting for text or a pixmap return to idle, which also lets the transfer command work
// again. Slots in other states are left alone.
void TransferTimeExpired(HWND hwnd, MPARAM mp1) {
    // Window timers repeat until stopped. Left running, this one would fire again while the
    // message box below waits.
    WinStopTimer(hvAnchorBlock, hwnd, SHORT1FROMMP(mp1));
    // The bridge goes back to idle before the box waits: an answer that comes later is stale.
    for (hvSelectionSlotRec &slot : hvSelectionSlot)
        if (slot.state == TIV_AWAITING_TEXT_SELECTION_NOTIFY ||
            slot.state == TIV_AWAITING_PIXMAP_SELECTION_NOTIFY)
            slot.state = TIV_SELECTION_IDLE;
    WinMessageBox(HWND_DESKTOP, hwndServerFrame, "Data transfer time expired !!",
                  "TIV Server Message", 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

// A missing index destroys the help instance, and other help errors only report. The handle is
// cleared afterwards so that later tests of hwndHelpInstance skip help instead of using a dead
// window.
void HelpError(MPARAM mp1) {
    if (hwndHelpInstance && LONGFROMMP(mp1) == HMERR_INDEX_NOT_FOUND) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Help Terminated Due to Error", "Help Error", 1,
                      MB_OK | MB_MOVEABLE);
        WinDestroyHelpInstance(hwndHelpInstance);
        hwndHelpInstance = NULLHANDLE;
        return;
    }
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Help Error Occurred", "Help Error", 1,
                  MB_OK | MB_MOVEABLE);
}

} // namespace

MRESULT EXPENTRY ControlWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_CREATE: {
            HDC hdc = WinOpenWindowDC(hwnd);
            SIZEL size = {0, 0};
            // The presentation space is tied to the window's device context so that the metrics
            // are those of the font the window draws with. If any step fails, creation still
            // succeeds with the defaults.
            HPS hps = hdc ? GpiCreatePS(hvAnchorBlock, hdc, &size, PU_PELS | GPIA_ASSOC) : 0;
            FONTMETRICS metrics;
            if (hps && GpiQueryFontMetrics(hps, sizeof metrics, &metrics)) {
                status.emInc = metrics.lEmInc;
                status.maxDescender = metrics.lMaxDescender;
                status.maxBaselineExt = metrics.lMaxBaselineExt;
            }
            return nullptr;
        }
        case WM_SIZE:
            // The second parameter packs the new width in its low half and the new height in its
            // high half.
            status.width = SHORT1FROMMP(mp2);
            status.height = SHORT2FROMMP(mp2);
            return nullptr;
        case WM_ERASEBACKGROUND:
            return MRFROMLONG(TRUE);
        case WM_REALIZEPALETTE:
            // With the palette manager the back end realises the palette itself.
            if (hvUsingPaletteManager) return nullptr;
            PaintStatus(hwnd);
            return nullptr;
        case WM_PAINT:
            PaintStatus(hwnd);
            return nullptr;
        case WM_COMMAND:
            return MenuCommand(hwnd, msg, mp1, mp2);
        case WM_TIMER:
            // Any timer that reaches this window is treated as a data transfer that took too long.
            TransferTimeExpired(hwnd, mp1);
            return nullptr;
        case WM_CLOSE:
            CloseRequested();
            return nullptr;
        case HM_ERROR:
            HelpError(mp1);
            return nullptr;
        case HM_QUERY_KEYS_HELP:
            return MRFROMLONG(695);
        case HM_EXT_HELP_UNDEFINED:
            WinSendMsg(hwndHelpInstance, HM_HELP_CONTENTS, nullptr, nullptr);
            return nullptr;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---------------------------------------------------------------------------------------------

std::string FormatWithCount(const char *format, int count, const char *fallback) {
    // The format is resource text, so it is checked before snprintf sees it: exactly one d, i or
    // u, with flags and a width but no precision or length. "%d clients" with 3 gives "3 clients",
    // while "%s", "%ld" and "%5.2d" give the fallback.
    if (!format) return fallback;
    int conversions = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        // A doubled percent sign prints one and takes no argument, so both characters are passed
        // over uncounted.
        if (p[1] == '%') {
            p++;
            continue;
        }
        p++;
        while (*p && strchr("-+ #0", *p)) p++;
        while (*p >= '0' && *p <= '9') p++;
        // The end of the string needs its own test, because strchr also finds the terminating zero
        // and would accept a format that ends in a bare percent sign.
        if (!*p || !strchr("diu", *p)) return fallback;
        conversions++;
    }
    // With none the count would not appear, and with two snprintf would read an argument that was
    // not passed.
    if (conversions != 1) return fallback;
    char text[80];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A result longer than 79 characters is cut to fit the buffer.
    if (snprintf(text, sizeof text, format, count) < 0) return fallback;
#pragma GCC diagnostic pop
    return text;
}

// With no clients the plain sentence is the title. One client uses entry 13 and five use entry 14,
// and either falls back to the plain sentence if its text is missing or malformed.
std::string ConfirmationTitle(bool closing, int clients) {
    const char *plain = closing ? "You have chosen to close the X server."
                                : "You have chosen to reset the X server.";
    if (clients == 0) return plain;
    return FormatWithCount(stringTable[clients == 1 ? 13 : 14], clients, plain);
}

// Enables the item as well as setting its tick, which undoes UncheckAndDisableMenuItem. A null
// window or a frame without a menu makes it a no-op.
void SetMenuItemCheck(HWND window, USHORT item, bool check) {
    HWND menu = window ? MenuOf(window) : NULLHANDLE;
    if (!menu) return;
    (void)WinEnableMenuItem(menu, item, TRUE);
    (void)WinCheckMenuItem(menu, item, check ? TRUE : FALSE);
}

// The counterpart of SetMenuItemCheck, used when transfer is turned off altogether and the user
// must not toggle it.
void UncheckAndDisableMenuItem(HWND window, USHORT item) {
    HWND menu = window ? MenuOf(window) : NULLHANDLE;
    if (!menu) return;
    (void)WinCheckMenuItem(menu, item, FALSE);
    (void)WinEnableMenuItem(menu, item, FALSE);
}

void hvAfterCommandLine() {
    // The state moves only from checking arguments, so a call in a later state does not set it
    // back. The repaint shows the new status text.
    if (hvState == HV_CHECKING_ARGS) {
        hvState = HV_INIT_SOCKETS;
        WinInvalidateRect(hwndServer, nullptr, FALSE);
    }
    // Whether the default colormap can be installed is known once the screen exists; its
    // initialisation enables the item.
    if (traceEnabled) return;
    // From here on, entries that only serve tracing are taken out of the first pull-down; with
    // tracing on, the function has already returned.
    HWND menu = MenuOf(hwndServer);
    if (!menu) return;
    MENUITEM bar;
    if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(0, FALSE), MPFROMP(&bar)) ||
        !bar.hwndSubMenu) {
        // The first pull-down is the first item of the bar.
        SHORT first = static_cast<SHORT>(
            LONGFROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), 0)));
        if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(first, FALSE), MPFROMP(&bar))) return;
    }
    HWND pulldown = bar.hwndSubMenu;
    if (!pulldown) return;
    SHORT count = static_cast<SHORT>(LONGFROMMR(WinSendMsg(pulldown, MM_QUERYITEMCOUNT, 0, 0)));
    // Counted downwards because a deletion moves the later items up one place. Going upwards,
    // removing position 2 would bring item 3 there and the loop would skip it.
    for (SHORT position = static_cast<SHORT>(count - 1); position >= 0; position--) {
        USHORT id = static_cast<USHORT>(
            LONGFROMMR(WinSendMsg(pulldown, MM_ITEMIDFROMPOSITION, MPFROMSHORT(position), 0)));
        if (id == IDM_USERMARK || id == IDM_HEAPCHECK || id == IDM_DEBUG_SPARE || id == IDM_WINDUMP)
            WinSendMsg(pulldown, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), 0);
    }
}

Bool LoadStringTable() {
    for (ULONG id = 0; id < 15; id++) {
        char buffer[256];
        // A result of zero, for a string that is missing or empty, counts as failure and ends the
        // load. Entries already replaced keep their new text.
        if (WinLoadString(hvAnchorBlock, hvResourceModule, id, sizeof buffer, buffer) <= 0) {
            hvReportRoutineError("LoadStringTable", "WinLoadString");
            return FALSE;
        }
        char *copy = strdup(buffer);
        if (!copy) return FALSE;
        // The old text is freed only once the new copy exists, so running out of memory leaves the
        // entry usable. On the first load this frees a null pointer, which does nothing.
        free(stringTable[id]);
        stringTable[id] = copy;
    }
    return TRUE;
}

// Opens the profile for this one write and closes it again, leaving the shared settingsProfile
// handle alone. Position and size are those of the frame, not of the client window inside it.
void SaveControlWindowPosition() {
    std::string path = SettingsProfilePath();
    HINI profile = path.empty() ? NULLHANDLE : PrfOpenProfile(hvAnchorBlock, path.c_str());
    if (!profile) {
        LogTrace("Error loading '%s' to save window settings\n", path.c_str());
        hvServerErrorBox("Unable to load TIV.INI.");
        return;
    }
    SWP place;
    WinQueryWindowPos(hwndServerFrame, &place);
    const struct {
        const char *key;
        LONG value;
    } values[] = {
        {"xposition", place.x}, {"yposition", place.y}, {"width", place.cx}, {"height", place.cy}};
    for (const auto &v : values) {
        // Numbers are stored as decimal text. Sixteen bytes hold any 32-bit value, which takes at
        // most 11 characters with its sign.
        char text[16];
        snprintf(text, sizeof text, "%ld", static_cast<long>(v.value));
        PrfWriteProfileString(profile, "ServerWindow", v.key, text);
    }
    PrfCloseProfile(profile);
}

// On success the handle stays open in settingsProfile for later use. On failure the user has
// already seen a box when false is returned.
bool OpenSettingsProfile() {
    std::string path = SettingsProfilePath();
    settingsProfile = path.empty() ? NULLHANDLE : PrfOpenProfile(hvAnchorBlock, path.c_str());
    if (settingsProfile) return true;
    hvServerErrorBox("Error opening %s file.", path.c_str());
    return false;
}

// Atoms 9 to 16 are the protocol's eight cut buffers, CUT_BUFFER0 to CUT_BUFFER7. Each is set to
// empty text on the root window, and without a root nothing happens.
void ClearCutBuffers() {
    WindowPtr root = RootWindow();
    if (!root) return;
    for (Atom atom = 9; atom <= 16; atom++) hvChangeTextProperty(root, atom, 0, nullptr, 0);
}

// Works in three stages: the cut buffers are emptied once per process, the selection tables are
// rebuilt once per generation, and then the current mode is applied. It can be called again after
// Transfer changes, since a selection held before is given up in modes 0 and 1.
void hvSetTransferMode() {
    static bool cutBuffersCleared = false;
    // Adding 0 makes decltype yield the plain arithmetic type, without any qualifier that the
    // variable's declaration carries.
    static decltype(generationNumber + 0) selectionsGeneration = 0;
    if (!cutBuffersCleared) {
        cutBuffersCleared = true;
        // Transfer counts as off while the buffers are emptied. Raising and lowering the count,
        // rather than storing 0 or 1, restores whatever it was before.
        cutBufferTransferOff++;
        ClearCutBuffers();
        cutBufferTransferOff--;
    }
    // Atoms and selections are made anew in every generation.
    if (selectionsGeneration != generationNumber) {
        selectionsGeneration = generationNumber;
        ResetSelectionTable();
        hvResetSelectionSlots();
        // Has to precede the switch below, which reads hvClipboardAtom for mode 4.
        hvInternClipboardAtom();
    }
    // Ticks and enables the item for all modes; mode 0 then reverses both.
    SetMenuItemCheck(hwndServer, IDM_TRANSFER, true);

    hvSelectionSlotRec &slot = hvSelectionSlot[0];
    // A zero selection means that none was chosen in this generation, so there is nothing to
    // release and the state is left alone.
    auto giveUpSelection = [&slot] {
        if (!slot.selection) return;
        hvSetSelectionOwner(slot.selection, FALSE);
        slot.state = TIV_SELECTION_NONE;
    };
    switch (Transfer) {
        case 0:
            UncheckAndDisableMenuItem(hwndServer, IDM_TRANSFER);
            giveUpSelection();
            // Raised only from zero, so repeated calls do not pile up a count that one later
            // switch-on could not clear.
            if (cutBufferTransferOff == 0) cutBufferTransferOff = 1;
            LogTrace("\n!!!CUT AND PASTE DISABLED !!!!!\n");
            return;
        case 1:
            cutBufferMode = 1;
            giveUpSelection();
            if (cutBufferTransferOff) cutBufferTransferOff--;
            if (WindowPtr root = RootWindow())
                hvPropertyToClipboard(root, XA_CUT_BUFFER0_ATOM, 0, 1, 1);
            LogTrace("!!!\nCUT BUFFERS ENABLED !!!!!\n");
            return;
        case 2:
        case 3:
        case 4: {
            static const char *const logs[] = {"!!!\nTIV OWNS PRIMARY SELECTION !!!!!\n",
                                               "!!!\nTIV OWNS SECONDARY SELECTION !!!!!\n",
                                               "!!!\nTIV OWNS CLIPBOARD SELECTION !!!!!\n"};
            // Built on each call because the clipboard atom can differ between generations.
            // Transfer 3 becomes index 1, the secondary selection, with the log line at the same
            // index.
            Atom atoms[] = {XA_PRIMARY_ATOM, XA_SECONDARY_ATOM, hvClipboardAtom};
            slot.selection = atoms[Transfer - 2];
            hvSetSelectionOwner(slot.selection, TRUE);
            LogTrace("%s", logs[Transfer - 2]);
            break;
        }
        default:
            break;
    }
    cutBufferMode = 0;
    // A selection mode turns cut buffers off, so that the two routes do not both feed the
    // clipboard.
    if (cutBufferTransferOff == 0) cutBufferTransferOff = 1;
    slot.time = ServerMilliseconds();
    slot.state = TIV_SELECTION_IDLE;
}

// Returns FALSE on every path, so the key always continues to its window; the hook only changes
// the input mode on the side. Without the mode control entry it does nothing.
BOOL EXPENTRY romajiHaltHook(HAB anchor, PQMSG message, ULONG) {
    if (!message || message->msg != WM_CHAR || !hvIMEModeControlEntry) return FALSE;
    USHORT flags = SHORT1FROMMP(message->mp1);
    USHORT virtualKey = SHORT2FROMMP(message->mp2);
    // The virtual key field counts only when KC_VIRTUALKEY is set, so the flag is tested first.
    if (!(flags & KC_VIRTUALKEY) || virtualKey != VK_DBE_ROMAN) return FALSE;
    // Only the key that switches romaji conversion is logged: the others may be passwords.
    LogTrace("***_hooked_WM_CHAR hwnd %p msg %u  m1 %#lx m2 %#lx\n",
             reinterpret_cast<void *>(uintptr_t{message->hwnd}),
             static_cast<unsigned>(message->msg),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(message->mp1)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(message->mp2)));
    auto modeControl =
        reinterpret_cast<PFNWINDBCSMODECONTROL>(reinterpret_cast<void *>(hvIMEModeControlEntry));
    // The mode is queried and set on the frame, while the message names the window inside it.
    HWND frame = WinQueryWindow(message->hwnd, QW_PARENT);
    ULONG mode = 0;
    if (modeControl(anchor, frame, DBE_MCTL_QUERY, DBE_MCTL_INPUTMODEREQUEST, &mode) != 0) {
        hvReportRoutineError("romajiHaltHook", "WinDBCSModeControl.DBE_MCTL_QUERY");
        hvMessageBoxF(0, "WinDBCSModeControl.DBE_MCTL_QUERY", "HWND == %p frameWindow == %p\n",
                      reinterpret_cast<void *>(uintptr_t{message->hwnd}),
                      reinterpret_cast<void *>(uintptr_t{frame}));
        return FALSE;
    }
    // Only a mode with romaji on is changed; if it is already off, no set call is made. A failed
    // set is reported, yet the key still goes through.
    if (mode & DBE_MCTL_ROMAN) {
        LogTrace("_romaji -- calling WinDBEModeControl( DBE_MCTL_NOROMAN )\n");
        ULONG noRoman = DBE_MCTL_NOROMAN;
        if (modeControl(anchor, frame, DBE_MCTL_SET, DBE_MCTL_INPUTMODEREQUEST, &noRoman) != 0) {
            hvReportRoutineError("romajiHaltHook", "WinDBCSModeControl.NOROMAN");
            hvMessageBoxF(0, "WinDBCSModeControl.NOROMAN", "HWND == %p frameWindow == %p\n",
                          reinterpret_cast<void *>(uintptr_t{message->hwnd}),
                          reinterpret_cast<void *>(uintptr_t{frame}));
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// About dialog and start-up logo.

MRESULT EXPENTRY AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            HWND sysMenu = WinWindowFromID(hwnd, FID_SYSMENU);
            if (sysMenu) {
                SHORT count =
                    static_cast<SHORT>(LONGFROMMR(WinSendMsg(sysMenu, MM_QUERYITEMCOUNT, 0, 0)));
                // Runs backwards for the same reason as in hvAfterCommandLine: deleting shifts the
                // items behind. Only move, close and the task list remain.
                for (SHORT position = static_cast<SHORT>(count - 1); position >= 0; position--) {
                    USHORT id = static_cast<USHORT>(LONGFROMMR(
                        WinSendMsg(sysMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(position), 0)));
                    if (id != SC_MOVE && id != SC_CLOSE && id != SC_TASKMANAGER)
                        WinSendMsg(sysMenu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), 0);
                }
            }
            SWP place;
            WinQueryWindowPos(hwnd, &place);
            // Centres the dialog: on a screen 1024 wide, a dialog of 400 starts at 312. The zero
            // sizes passed below are ignored because SWP_SIZE is not given.
            LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - place.cx) / 2;
            LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - place.cy) / 2;
            WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
            if (!aboutOpen) {
                // Read as a signed 16-bit number, so a missing entry stays -1 and 40000 turns into
                // -25536. Both, like zero, end up as the default of 5000.
                LONG ms = static_cast<SHORT>(
                    PrfQueryProfileInt(HINI_USERPROFILE, "HV_ControlPanel", "LogoDisplayTime", -1));
                if (ms <= 0) ms = DefaultLogoMs;
                logoTimerId = ++logoTimerCounter;
                WinStartTimer(hvAnchorBlock, hwnd, logoTimerId, static_cast<ULONG>(ms));
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_PAINT: {
            // The logo goes over what the dialog paints, so that no paint erases it.
            MRESULT result = WinDefDlgProc(hwnd, msg, mp1, mp2);
            HPOINTER logo = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_XLOGO);
            HPS hps = WinGetPS(hwnd);
            if (logo && hps) WinDrawPointer(hps, 10, 100, logo, DP_NORMAL);
            if (hps) WinReleasePS(hps);
            // The logo is loaded afresh for each paint, so it has to be released here or every
            // repaint would leak one.
            if (logo) WinDestroyPointer(logo);
            return result;
        }
        case WM_COMMAND:
            // OK and Cancel fall through to the closing code below; other commands keep the
            // default handling.
            if (SHORT1FROMMP(mp1) != DID_OK && SHORT1FROMMP(mp1) != DID_CANCEL)
                return WinDefDlgProc(hwnd, msg, mp1, mp2);
            [[fallthrough]];
        case WM_CLOSE:
            // The timer is stopped and its id cleared before the dialog goes, so the next opening
            // starts with none. In the about box the id is zero and there is nothing to stop.
            if (logoTimerId) WinStopTimer(hvAnchorBlock, hwnd, logoTimerId);
            logoTimerId = 0;
            WinDismissDlg(hwnd, 1);
            return nullptr;
        // The logo's time is up. It closes in the same way as by the user, so start-up continues
        // alike in both cases.
        case WM_TIMER:
            if (logoTimerId) WinStopTimer(hvAnchorBlock, hwnd, logoTimerId);
            logoTimerId = 0;
            WinDismissDlg(hwnd, 1);
            return nullptr;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Clearing aboutOpen is what makes the dialog start its timer. WinDlgBox runs its own message
// loop, so ParseServerArguments waits here until the logo has closed.
void ShowStartupLogo() {
    aboutOpen = 0;
    WinDlgBox(HWND_DESKTOP, hwndServer, AboutDlgProc, hvResourceModule, aboutDialogId, nullptr);
}
