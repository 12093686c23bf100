// The socket thread, its hand-overs to the HaloView thread through the server window, the
// message loop of a generation, and the life cycle of the HaloView side.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "client.h"
#include "hvframe.h"
#include "halo/helpmgr.h"
#include "halo/hvgpi.h"
#include "halo/hvshapi.h"
#include "halo/nls.h"

ShellHookTable shellHooks;
std::atomic<int> hvState{0};
HAB hvAnchorBlock;
HMQ hvMessageQueue;
HPS hpsScreen;
HWND hvDesktopWindow;
HMODULE hvResourceModule;
HWND hwndServer;
HWND hwndServerFrame;
HWND hwndHelpInstance;
HEV threadEventSem;
HEV instanceSem;
std::atomic<TID> socketThreadId{0};
int startedOnce = 0;
char statusText[64] = "Ready For Clients";
int hvDBCSEnabled = 0;
PFN hvIMEControlEntry = nullptr;
PFN hvIMEModeControlEntry = nullptr;
int romajiHookInstalled = 0;
int readyCount = 0;
int *readyClients = nullptr;

// While set, the HaloView side takes no more hand-overs: its loop has ended.
static std::atomic<bool> handOversRefused{false};

constexpr ULONG SocketThreadStack = 64000;
constexpr int PostAttempts = 200;
constexpr ULONG PostRetryMs = 10;

// ---------------------------------------------------------------------------------------------
// Hand-over

// A full queue is retried for a while (the HaloView thread empties it); false when the
// message could not be posted at all.
static bool PostToServer(ULONG msg, MPARAM mp1, MPARAM mp2) {
    for (int attempt = 0; attempt < PostAttempts; attempt++) {
        if (handOversRefused) return false;
        if (WinPostMsg(hwndServer, msg, mp1, mp2)) return true;
        DosSleep(PostRetryMs);
    }
    return false;
}

void PostSocketsAreUp() {
    WinPostMsg(hwndServer, WM_HV_SOCKETS_UP, nullptr, nullptr);
}

bool HandOver(ULONG msg, MPARAM mp1, MPARAM mp2) {
    ULONG count;
    DosResetEventSem(threadEventSem, &count);
    if (handOversRefused || !PostToServer(msg, mp1, mp2)) {
        if (!handOversRefused) {
            char text[96];
            snprintf(text, sizeof text, "could not hand message 0x%lX to the server window\n",
                     static_cast<unsigned long>(msg));
            // The box itself would need a hand-over: straight to the log and out.
            ErrorF("%s", text);
            fputs(text, stderr);
            AbortProcess();
        }
        return false;
    }
    APIRET rc;
    do {
        rc = DosWaitEventSem(threadEventSem, SEM_INDEFINITE_WAIT);
    } while (rc == ERROR_INTERRUPT);
    return !handOversRefused;
}

// The HaloView side has left its loop: every later hand-over is refused, and one that waits
// now is let go.
static void RefuseHandOvers() {
    handOversRefused = true;
    DosPostEventSem(threadEventSem);
}

static void AnswerHandOver() {
    DosPostEventSem(threadEventSem);
}

int hvShowMessageBox(ULONG style, const char *title, const char *text, USHORT id, bool alarm) {
    // Before the first generation nothing serves hand-overs yet: the box is shown right here.
    if (HaloIsFirstThread() || !hwndServer || !threadEventSem) {
        if (alarm) WinAlarm(HWND_DESKTOP, WA_WARNING);
        return static_cast<int>(WinMessageBox(HWND_DESKTOP, NULLHANDLE, text, title, id, style));
    }
    hvMessageBoxRequest request = {};
    request.alarm = alarm ? 1 : 0;
    request.parent = HWND_DESKTOP;
    request.owner = NULLHANDLE;
    request.text = text;
    request.title = title;
    request.id = id;
    request.style = static_cast<USHORT>(style);
    if (!HandOver(WM_HV_MESSAGE_BOX, &request)) {
        fprintf(stderr, "%s: %s\n", title, text);
        return MBID_OK;
    }
    return request.result;
}

int hvServerErrorBox(const char *format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    return hvShowMessageBox(MB_CRITICAL | MB_MOVEABLE | MB_OK, "TIV Server Error", text, 0, true);
}

Bool hvMessagePending() {
    QMSG msg;
    return WinPeekMsg(hvAnchorBlock, &msg, NULLHANDLE, 0, 0, PM_NOREMOVE) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// The server window

bool hvServerPrivateMessage(HWND, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result) {
    *result = nullptr;
    switch (msg) {
        case WM_HV_SOCKETS_UP:
            hvSocketsAreUp();
            return true;
        case WM_HV_CREATE_SCREENS:
            CallInitDisplayOutput();
            AnswerHandOver();
            return true;
        case WM_HV_START_UP:
            hvStartUp();
            InstallExceptionHandler();
            AnswerHandOver();
            return true;
        case WM_HV_MESSAGE_BOX: {
            auto *request = static_cast<hvMessageBoxRequest *>(mp1);
            if (request->alarm) WinAlarm(HWND_DESKTOP, WA_WARNING);
            request->result =
                static_cast<USHORT>(WinMessageBox(request->parent, request->owner, request->text,
                                                  request->title, request->id, request->style));
            AnswerHandOver();
            return true;
        }
        case WM_HV_WAKEUP: {
            // mp2: the ready mask of that select, which stays put while the socket thread waits.
            RunWakeupHandlers(static_cast<int>(reinterpret_cast<uintptr_t>(mp1) & 0xFFFF), mp2);
            AnswerHandOver();
            return true;
        }
        case WM_SEM4:
            if (shellHooks.DispatchReadyClients)
                shellHooks.DispatchReadyClients(readyCount);
            else
                StepNotAvailable("DispatchReadyClients");
            AnswerHandOver();
            return true;
        default:
            return false;
    }
}

MRESULT EXPENTRY hvServerWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    MRESULT result;
    if (hvServerPrivateMessage(hwnd, msg, mp1, mp2, &result)) return result;
    if (shellHooks.ServerWindowProc) return shellHooks.ServerWindowProc(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---------------------------------------------------------------------------------------------
// The generation's threads

void APIENTRY SocketThread(ULONG_PTR) {
    InitServerBeforeScreens();
    if (HandOver(WM_HV_CREATE_SCREENS, nullptr) && !serverExceptionFlags) {
        InitServerAfterScreens();
        if (HandOver(WM_HV_START_UP, nullptr) && !serverExceptionFlags) {
            int ready[MAXCLIENTS];
            readyClients = ready;
            for (;;) {
                int count = WaitForSomething(ready);
                if (count < 0 || serverExceptionFlags) break;
                readyCount = count;
                if (!HandOver(WM_SEM4, reinterpret_cast<MPARAM>(uintptr_t{64}))) break;
            }
            readyClients = nullptr;
        }
    }
    WinPostMsg(hwndServer, WM_QUIT, nullptr, nullptr);
}

// Ends the socket thread before anything it uses is torn down: its wait is cancelled, a
// hand-over it waits for is let go, and it is joined.
static void StopSocketThread() {
    TID tid = socketThreadId.exchange(0);
    if (!tid) return;
    if (!serverExceptionFlags) serverExceptionFlags.fetch_or(ServerTerminateRequested);
    RefuseHandOvers();
    CancelListenerWait();
    // The socket thread takes the process lock to look at the select sets.
    ULONG depth = HaloUnlockAll();
    APIRET rc;
    do {
        CancelListenerWait();
        rc = DosWaitThread(&tid, DCWW_WAIT);
    } while (rc == ERROR_INTERRUPT);
    HaloRelock(depth);
    // What it posted and nobody took is stale now: its farewell WM_QUIT would end the next
    // generation's loop, a box request points into its finished stack.
    QMSG msg;
    const ULONG staleMessages[] = {WM_QUIT,        WM_SEM4,           WM_HV_CREATE_SCREENS,
                                   WM_HV_START_UP, WM_HV_MESSAGE_BOX, WM_HV_WAKEUP};
    for (ULONG stale : staleMessages) {
        while (WinPeekMsg(hvAnchorBlock, &msg, hwndServer, stale, stale, PM_REMOVE)) {
        }
    }
}

void RunServerGeneration() {
    lowestFreeSlot = 1;
    connectedClients = 0;
    handOversRefused = false;

    if (threadEventSem) {
        DosPostEventSem(threadEventSem);
    } else if (DosCreateEventSem(nullptr, &threadEventSem, 0, TRUE) != NO_ERROR) {
        threadEventSem = NULLHANDLE;
        WinMessageBox(HWND_DESKTOP, hwndServer,
                      "TIV critical failure: unable to create thread event semaphore.",
                      "TIV Server", 779, MB_WARNING | MB_MOVEABLE | MB_OK);
        serverExceptionFlags.fetch_or(ServerTerminateRequested);
        return;
    }
    if (socketThreadId == 0) {
        TID tid = 0;
        if (DosCreateThread(&tid, SocketThread, 0, CREATE_READY, SocketThreadStack) != NO_ERROR) {
            WinMessageBox(HWND_DESKTOP, hwndServer,
                          "TIV critical failure: unable to create socket thread.", "TIV Server",
                          779, MB_WARNING | MB_MOVEABLE | MB_OK);
            serverExceptionFlags.fetch_or(ServerTerminateRequested);
            return;
        }
        socketThreadId = tid;
    }

    QMSG msg;
    for (;;) {
        if (!WinGetMsg(hvAnchorBlock, &msg, NULLHANDLE, 0, 0)) {
            if (msg.hwnd == NULLHANDLE || msg.hwnd == hwndServer || msg.hwnd == hwndServerFrame)
                break;
            // A quit for one of the X windows closes that window only.
            msg.msg = WM_CLOSE;
        }
        WinDispatchMsg(hvAnchorBlock, &msg);
    }

    switch (hvState) {
        case HV_INIT_SOCKETS:
            hvState = HV_SHUTTINGDOWN;
            serverExceptionFlags.fetch_or(ServerTerminateRequested);
            StopSocketThread();
            break;
        case HV_INIT_SERVER:
        case HV_READY:
        case HV_RESETTING:
            yieldRequested = 1;
            if (serverExceptionFlags & ServerResetRequested) {
                StopSocketThread();
                if (generationSteps.ShutDownAllClients)
                    generationSteps.ShutDownAllClients();
                else
                    StepNotAvailable("ShutDownAllClients");
                hvState = HV_RESETTING;
                WinInvalidateRect(hwndServer, nullptr, FALSE);
                serverExceptionFlags.fetch_and(static_cast<CARD8>(~ServerResetRequested));
            } else {
                serverExceptionFlags.fetch_or(ServerTerminateRequested);
                StopSocketThread();
            }
            break;
        default:
            serverExceptionFlags.fetch_or(ServerTerminateRequested);
            StopSocketThread();
            break;
    }
}
