// What the OS layer calls in the layers above it: the frame's own routines, the layers' ones
// given in the step table, and for a layer that is not there a routine that says so.
#include "client.h"
#include "hvframe.h"

// Builds the table through which the OS layer reaches the layers above it. FillOsUpcalls copies
// the layers' entries, puts the frame's own routines over some of them, and gives the optional
// ones still empty a substitute. The frame's routines show message boxes, pass wakeups to the
// thread that serves the server window, and call the block and wakeup handlers of each screen.
static int ShowBox(unsigned style, const char *title, const char *text) {
    return hvShowMessageBox(style, title, text, 0, false);
}

// The first thread runs the handlers directly, since in HandOver it would wait for an answer that
// its own message loop has to give. From another thread the low 16 bits of result travel in mp1,
// and readMask can go as a bare pointer because HandOver blocks until the handlers have run.
static void HandOverWakeup(int result, void *readMask) {
    if (HaloIsFirstThread()) {
        RunWakeupHandlers(result, readMask);
        return;
    }
    HandOver(WM_HV_WAKEUP, reinterpret_cast<MPARAM>(static_cast<uintptr_t>(result & 0xFFFF)),
             readMask);
}

// Screens are called in index order, each with its own blockData; one without a handler is
// skipped.
static void ScreenBlockHandlers(void *timeout, void *readMask) {
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->BlockHandlerProc)
            screen->BlockHandlerProc(i, screen->blockData, timeout, readMask);
    }
}

static void ScreenWakeupHandlers(int result, void *readMask) {
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (screen->WakeupHandlerProc)
            screen->WakeupHandlerProc(i, screen->wakeupData, result, readMask);
    }
}

// Looks the hook up at each call instead of copying it, so a hook installed after FillOsUpcalls
// still takes effect.
static void AbortDDXHook() {
    if (shellHooks.AbortDDX)
        shellHooks.AbortDDX();
    else
        StepNotAvailable("AbortDDX");
}

static void LogSystemInfoHook() {
    if (shellHooks.LogSystemInfo)
        shellHooks.LogSystemInfo();
    else
        StepNotAvailable("LogSystemInfo");
}

void FillOsUpcalls() {
    const OsUpcallTable &layer = generationSteps.upcalls;
    // The copy has to come first: it overwrites the whole table and would wipe out the frame's
    // routines set below.
    osUpcalls = layer;
    osUpcalls.MessageBox = ShowBox;
    osUpcalls.RemoveExceptionHandler = RemoveExceptionHandler;
    osUpcalls.HandOverWakeup = HandOverWakeup;
    osUpcalls.ScreenBlockHandlers = ScreenBlockHandlers;
    osUpcalls.ScreenWakeupHandlers = ScreenWakeupHandlers;
    osUpcalls.AbortDDX = AbortDDXHook;
    osUpcalls.LogSystemInfo = LogSystemInfoHook;
    if (!osUpcalls.MarkClientForClose) osUpcalls.MarkClientForClose = MarkClientForClose;

    // The null result tells the caller that no client was made.
    if (!osUpcalls.CreateClient)
        osUpcalls.CreateClient = [](OsConnectionRec *) -> ClientPtr {
            StepNotAvailable("CreateClient");
            return nullptr;
        };
    if (!osUpcalls.CloseDownClient)
        osUpcalls.CloseDownClient = [](ClientPtr) { StepNotAvailable("CloseDownClient"); };
    // Answers 0, the same as when no window event is remembered.
    if (!osUpcalls.RememberedWindowEvents)
        osUpcalls.RememberedWindowEvents = []() {
            StepNotAvailable("RememberedWindowEvents");
            return 0;
        };
    if (!osUpcalls.StartXdmcp)
        osUpcalls.StartXdmcp = [](const char *) { StepNotAvailable("StartXdmcp"); };
    if (!osUpcalls.RestartXdmcp)
        osUpcalls.RestartXdmcp = []() { StepNotAvailable("RestartXdmcp"); };
    if (!osUpcalls.XdmcpAddConnectionAddress)
        osUpcalls.XdmcpAddConnectionAddress = [](const void *, int) {
            StepNotAvailable("XdmcpAddConnectionAddress");
        };
    if (!osUpcalls.XdmcpAddBroadcastAddress)
        osUpcalls.XdmcpAddBroadcastAddress = [](const void *, int) {
            StepNotAvailable("XdmcpAddBroadcastAddress");
        };
    if (!osUpcalls.XdmcpClientAdmitted)
        osUpcalls.XdmcpClientAdmitted = []() { StepNotAvailable("XdmcpClientAdmitted"); };
    if (!osUpcalls.XdmcpRegisterAuthorization)
        osUpcalls.XdmcpRegisterAuthorization = [](const char *, int) {
            StepNotAvailable("XdmcpRegisterAuthorization");
        };
}
