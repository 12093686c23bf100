// The X server program: every layer puts its routines into the frame's tables, then the frame
// runs the generations.
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "events.h"
#include "frame.h"
#include "hvframe.h"
#include "window.h"
#include "xdmcp.h"

// The control window, settings and options (the back end's shell).
void hvInstallShellHooks();

namespace {

// The ready list lies on the socket thread's stack. It stays valid during this call because that
// thread waits in HandOver until WM_SEM4 is answered.
void DispatchReady(int count) {
    DispatchReadyClients(readyClients, count);
}

int RememberedWindowEvents() {
    return hvRememberWindowEvent != 0;
}

CARD32 LastInputTime() {
    return lastDeviceEventTime.milliseconds;
}

void InstallXdmcp(OsUpcallTable &upcalls) {
    upcalls.StartXdmcp = StartXdmcp;
    upcalls.RestartXdmcp = RestartXdmcp;
    upcalls.XdmcpAddConnectionAddress = AddXdmcpConnectionAddress;
    upcalls.XdmcpAddBroadcastAddress = AddXdmcpBroadcastAddress;
    upcalls.XdmcpClientAdmitted = XdmcpConnectionAdmitted;
    upcalls.XdmcpRegisterAuthorization = AddXdmcpAuthorizationName;
    // This hook is a variable of its own, not an entry of the upcall table.
    xdmcpLastInput = LastInputTime;
}

// Fills the global tables through references. Where two installers set the same entry the later
// one wins, so the back end's steps can replace those set above them.
void InstallLayers() {
    GenerationStepTable &steps = generationSteps;
    steps.ResetWindowPrivateCount = ResetWindowPrivateCount;
    steps.NewWindowPrivateIndex = NewWindowPrivateIndex;
    steps.CreateRootWindow = CreateRootWindow;
    steps.FinishRootWindow = FinishRootWindow;
    InstallGraphicsObjectSteps(steps);
    InstallInputDeviceSteps(steps);
    InstallEventSteps(steps);
    steps.BuildSetupBlock = BuildSetupBlock;
    steps.FreeSetupBlock = FreeSetupBlock;
    steps.ShutDownAllClients = ShutDownAllClients;
    steps.hvDestroyScratchPixmaps = hvDestroyScratchPixmaps;
    steps.upcalls.CreateClient = CreateClient;
    steps.upcalls.CloseDownClient = CloseDownClient;
    steps.upcalls.MarkClientForClose = MarkClientForClose;
    steps.upcalls.RememberedWindowEvents = RememberedWindowEvents;
    InstallXdmcp(steps.upcalls);
#ifdef TIV_HAVE_BACK_END_STEPS
    InstallBackEndSteps(steps, shellHooks);
#endif
    // Set after the back end's steps, so this routine replaces a DispatchReadyClients they may
    // have put there.
    shellHooks.DispatchReadyClients = DispatchReady;
    hvInstallShellHooks();
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before ServerMain: FillOsUpcalls copies the upcall entries by value, so one set
    // after that copy would not reach osUpcalls.
    InstallLayers();
    return ServerMain(argc, argv);
}
