// The HaloView side of the server frame: its state, the server window and its private
// messages, the hand-over between the socket thread and the HaloView thread, and the hooks
// into the control window, options and back-end window code.
#pragma once

#include <atomic>

#include "frame.h"
#include "halo/doscalls.h"
#include "halo/hvwin.h"

// hvState: where the server is in its life; the control window shows it.
constexpr int HV_CHECKING_ARGS = 1;
constexpr int HV_INIT_SOCKETS = 2;
constexpr int HV_INIT_SERVER = 3;
constexpr int HV_READY = 4;
constexpr int HV_SHUTTINGDOWN = 5;
constexpr int HV_RESETTING = 6;
extern std::atomic<int> hvState;

// Private messages of the server window.
constexpr ULONG WM_HV_SOCKETS_UP = 0x100A;
constexpr ULONG WM_HV_CREATE_SCREENS = 0x114E;
constexpr ULONG WM_HV_START_UP = 0x114F;
constexpr ULONG WM_HV_MESSAGE_BOX = 0x1150;
constexpr ULONG WM_HV_WAKEUP = 0x1151;

// HaloView state of the HaloView thread, made once by hvInitialize.
extern HAB hvAnchorBlock;
extern HMQ hvMessageQueue;
extern HPS hpsScreen; // the one screen presentation space; the back end uses it, no other
extern HWND hvDesktopWindow;
extern HMODULE hvResourceModule;
extern HWND hwndServer;      // client window of class "hvServerWindow"
extern HWND hwndServerFrame; // its frame: the control window
extern HWND hwndHelpInstance;
extern HEV threadEventSem; // every hand-over waits on it
extern HEV instanceSem;    // "\SEM32\tivwait": a server runs; posted once it is ready
extern std::atomic<TID> socketThreadId;
extern int startedOnce;
extern char statusText[64];
// Input-method support, found after the listener exists.
extern int hvDBCSEnabled;
extern PFN hvIMEControlEntry;
extern PFN hvIMEModeControlEntry;
extern int romajiHookInstalled;

// The result of the socket thread's last wait, read by the dispatcher.
extern int readyCount;
extern int *readyClients;

// A message box shown on the HaloView thread for another thread.
struct hvMessageBoxRequest {
    USHORT alarm; // non-zero: sound the warning alarm first
    HWND parent;
    HWND owner;
    const char *text;
    const char *title;
    USHORT id;
    USHORT style;
    USHORT result; // written by the HaloView thread
};

// What the frame calls in the control window, settings and options code and in the back end's
// window procedures. Empty slots log "<name>: not available" once and are skipped.
struct ShellHookTable {
    void (*ApplyProfileSettings)(int argc, char **argv, int phase);
    void (*ParseServerArguments)(int argc, char **argv);
    void (*hvAfterCommandLine)();
    Bool (*LoadStringTable)();
    // Every server-window message that is not a private one; empty: WinDefWindowProc.
    PFNWP ServerWindowProc;
    // Procedure of the class "hvClientWindow"; empty: WinDefWindowProc.
    PFNWP ClientWindowProc;
    PFNINPUTHOOK romajiHaltHook;
    void (*hvSetTransferMode)();
    void (*hvStartUpHook)();
    void (*hvLogCommandLine)(int argc, char **argv);
    void (*DispatchReadyClients)(int count);
    void (*AbortDDX)();
    void (*restoreRealizeHPSpalette)();
    void (*LogSystemInfo)();
};
extern ShellHookTable shellHooks;

void RunServerGeneration();
void APIENTRY SocketThread(ULONG_PTR);
// Socket thread: posts the message to the server window and waits until it has been handled.
// False when it could not be handed over (the HaloView side is gone or its queue stays full).
bool HandOver(ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr);
Bool hvMessagePending();
int hvServerErrorBox(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Any thread: shows a box on the HaloView thread and returns the button pressed.
int hvShowMessageBox(ULONG style, const char *title, const char *text, USHORT id, bool alarm);

Bool hvInitialize(int argc, char **argv);
void hvSocketsAreUp();
void hvStartUp();
void hvShutDown();
void hvTerminate();
// The module TIVIMEDLL names, or the default; null for a name that is not a bare module name.
const char *InputMethodModuleName();

// The handler InstallExceptionHandler registers on the HaloView thread. It ends the process for
// the faults it handles and passes every other exception on.
ULONG APIENTRY ServerExceptionHandler(PEXCEPTIONREPORTRECORD report,
                                      EXCEPTIONREGISTRATIONRECORD *registration,
                                      PCONTEXTRECORD context, PVOID dispatcherContext);

// The server window's procedure: the private messages here, everything else to the shell.
MRESULT EXPENTRY hvServerWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// True when msg is one of the private messages, which it then handles.
bool hvServerPrivateMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result);
