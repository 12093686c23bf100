// The HaloView side of the server's life: start-up of the HaloView thread with its control
// window, the step after the listener exists, the end of each start-up, and the shut-down.
#include <cstdio>
#include <cstring>
#include <string>

#include "hvframe.h"
#include "halo/helpmgr.h"
#include "halo/hvgpi.h"
#include "halo/hvshapi.h"

// Runs the process from start-up to exit and owns the HaloView objects it depends on. After one
// initialization, ServerMain repeats begin, run, shut down and tear down until a terminate request
// is found. hvState orders the rest: hvInitialize does its work only from 0, hvSocketsAreUp moves
// HV_INIT_SOCKETS to HV_INIT_SERVER, hvStartUp reaches HV_READY, hvShutDown turns that into
// HV_SHUTTINGDOWN, and hvTerminate acts only in that last state. The anchor block, message queue,
// semaphore and windows made at the start serve every generation.
int ServerMain(int argc, char **argv) {
    SaveArguments(argc, argv);
    displayNumberText = "0";
    FillOsUpcalls();
    StartServerClock();
    // hvInitialize applies the profile settings, so the command line parsed afterwards can
    // override them.
    if (!hvInitialize(argc, argv)) return -1;
    if (shellHooks.ParseServerArguments)
        shellHooks.ParseServerArguments(argc, argv);
    else
        StepNotAvailable("ParseServerArguments");
    // A hook installed here takes over the step to HV_INIT_SOCKETS as well; hvSocketsAreUp
    // advances the state only from there.
    if (shellHooks.hvAfterCommandLine)
        shellHooks.hvAfterCommandLine();
    else
        hvState = HV_INIT_SOCKETS;

    for (;;) {
        BeginGeneration();
        RunServerGeneration();
        // Must precede TearDownGeneration: it realizes a null colormap while the generation's
        // resources and screens still exist.
        hvShutDown();
        RemoveExceptionHandler();
        TearDownGeneration();
        // Tested after the teardown, so a reset and a terminate both release the generation; they
        // differ only in what follows.
        if (serverExceptionFlags & ServerTerminateRequested) {
            if (generationSteps.ddxGiveUp)
                generationSteps.ddxGiveUp();
            else
                StepNotAvailable("ddxGiveUp");
            hvTerminate();
            return 0;
        }
        // Reached on a reset only; InitServerAfterScreens builds the next block.
        if (generationSteps.FreeSetupBlock)
            generationSteps.FreeSetupBlock();
        else
            StepNotAvailable("FreeSetupBlock");
    }
}

// Compared character for character with string 0 of TIVRES, so the two must be changed together.
static const char ServerVersion[] = "TIV Server 2.0.1";
static const char DefaultInputMethodModule[] = "HVNLSSSC";

// Ends the process during hvInitialize, taking down what exists of the HaloView side.
[[noreturn]] static void GiveUpInitialize(int code) {
    // Both handles are tested because start-up can fail before either exists. The queue goes
    // first, as it was created from the anchor block.
    if (hvMessageQueue) WinDestroyMsgQueue(hvMessageQueue);
    if (hvAnchorBlock) WinTerminate(hvAnchorBlock);
    DosExit(EXIT_PROCESS, static_cast<ULONG>(code));
    // Keeps the noreturn promise should DosExit come back.
    _Exit(code);
}

// Serves hooks without arguments or results; the others are tested where they are called.
static void CallOrNote(void (*hook)(), const char *name) {
    if (hook)
        hook();
    else
        StepNotAvailable(name);
}

// Each stage uses handles made by earlier ones, so the order is fixed. Failures that prevent
// start-up end the process instead of returning; trouble with the help file only costs the help.
Bool hvInitialize(int argc, char **argv) {
    // A later call finds the windows already made and only ties the help instance to the frame
    // again.
    if (hvState != 0) {
        if (hwndHelpInstance) WinAssociateHelpInstance(hwndHelpInstance, hwndServerFrame);
        return TRUE;
    }
    if (traceEnabled) ErrorF("hvInitialize() hvState %d\n", hvState.load());
    hvState = HV_CHECKING_ARGS;

    hvAnchorBlock = WinInitialize(0);
    if (!hvAnchorBlock) {
        // Goes to stderr because InitPathsAndLog has not run yet.
        fputs("hvInitialize WinInitialize returned NULL!\n", stderr);
        DosExit(EXIT_PROCESS, static_cast<ULONG>(-1));
    }
    hvMessageQueue = WinCreateMsgQueue(hvAnchorBlock, 100);
    if (!hvMessageQueue) {
        fputs("Unable to create HV message queue!", stderr);
        GiveUpInitialize(-1);
    }
    // The shared name doubles as the single-instance lock: a duplicate means that another server
    // holds it. It starts unposted, and hvStartUp posts it, so other programs can wait until the
    // server is ready.
    APIRET rc = DosCreateEventSem("\\SEM32\\tivwait", &instanceSem, DC_SEM_SHARED, FALSE);
    if (rc != NO_ERROR) {
        instanceSem = NULLHANDLE;
        if (rc == ERROR_DUPLICATE_NAME)
            hvServerErrorBox("TIV Server is already running!\n");
        else
            hvServerErrorBox("TIV Server create semaphore rc=%ld\n", static_cast<long>(rc));
        GiveUpInitialize(-1);
    }

    if (shellHooks.ApplyProfileSettings)
        shellHooks.ApplyProfileSettings(argc, argv, 0);
    else
        StepNotAvailable("ApplyProfileSettings");
    // Has to come before hvLogCommandLine, which needs the log.
    InitPathsAndLog(argc, argv);
    if (shellHooks.hvLogCommandLine)
        shellHooks.hvLogCommandLine(argc, argv);
    else
        StepNotAvailable("hvLogCommandLine");

    hvDesktopWindow = WinQueryDesktopWindow(hvAnchorBlock, NULLHANDLE);
    hpsScreen = WinGetScreenPS(hvDesktopWindow);
    LONG bits = 0;
    // Without a presentation space bits stays 0 and the check below passes; a depth of 8 is
    // accepted, 16 is refused.
    if (hpsScreen) DevQueryCaps(GpiQueryDevice(hpsScreen), CAPS_COLOR_BITCOUNT, 1, &bits);
    if (bits > 8) {
        hvServerErrorBox(
            "TIV does not support more than 8 bits per pixel\nThis display has %d bits per pixel\n",
            static_cast<int>(bits));
        GiveUpInitialize(-1);
    }

    LONG screenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG screenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG width = 200, height = 100;
    if (screenWidth > 1024) {
        width = 275;
        height = 100;
    } else if (screenWidth == 1024) {
        width = 225;
        height = 115;
    }
    // Default place, 3 units in from the far edges. A 1024 by 768 screen gives a 225 by 115 window
    // at x = 1024 - 225 - 3 = 796 and y = 768 - 115 - 3 = 650.
    LONG x = screenWidth - width - 3, y = screenHeight - height - 3;
    if (const char *etc = GetEnvTrimmed("ETC")) {
        std::string profile = std::string(etc) + "\\TIV.INI";
        FILESTATUS3 info;
        if (DosQueryPathInfo(profile.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
            if (HINI ini = PrfOpenProfile(hvAnchorBlock, profile.c_str())) {
                // Each value falls back on its own to the one computed above, so a profile may set
                // just some of them.
                x = PrfQueryProfileInt(ini, "ServerWindow", "xposition", x);
                y = PrfQueryProfileInt(ini, "ServerWindow", "yposition", y);
                width = PrfQueryProfileInt(ini, "ServerWindow", "width", width);
                height = PrfQueryProfileInt(ini, "ServerWindow", "height", height);
                PrfCloseProfile(ini);
            }
        }
    }

    // Receives the name of the module that failed to load, which can be one TIVRES depends on.
    char failing[CCHMAXPATH] = "";
    rc = DosLoadModule(failing, sizeof failing, "TIVRES", &hvResourceModule);
    if (rc != NO_ERROR) {
        if (rc == ERROR_FILE_NOT_FOUND)
            ErrorF("Error! TIVRES.DLL not found\n");
        else if (traceEnabled)
            ErrorF("Error loading TIVRES.DLL rc=(%d) LoadError '%s'\n", static_cast<int>(rc),
                   failing);
        hvServerErrorBox("Unable to load TIVRES.DLL");
        GiveUpInitialize(2);
    }
    if (traceEnabled)
        ErrorF("hab %p, hmq %p, hpsScreen %p\n", reinterpret_cast<void *>(uintptr_t{hvAnchorBlock}),
               reinterpret_cast<void *>(uintptr_t{hvMessageQueue}),
               reinterpret_cast<void *>(uintptr_t{hpsScreen}));

    WinRegisterClass(hvAnchorBlock, "hvServerWindow", hvServerWindowProc, CS_SIZEREDRAW, 0);
    // The hook is read once, at registration; filling the slot later does not change the class.
    WinRegisterClass(hvAnchorBlock, "hvClientWindow",
                     shellHooks.ClientWindowProc ? shellHooks.ClientWindowProc : WinDefWindowProc,
                     CS_SIZEREDRAW | CS_MOVENOTIFY, 36);

    if (shellHooks.LoadStringTable) {
        if (!shellHooks.LoadStringTable()) {
            hvServerErrorBox("Unable to load HV resources string table.");
            GiveUpInitialize(-1);
        }
    } else {
        StepNotAvailable("LoadStringTable");
    }
    // Starts empty, so if the string cannot be loaded the comparison fails and start-up stops. A
    // matching text later becomes the window title.
    char version[64] = "";
    WinLoadString(hvAnchorBlock, hvResourceModule, 0, sizeof version, version);
    if (strcmp(version, ServerVersion) != 0) {
        hvServerErrorBox("TIV.EXE '%s'\n and\nTIVRES.DLL '%s'\n are not the same version\n",
                         ServerVersion, version);
        GiveUpInitialize(-1);
    }
    ErrorF("version %s\n", version);

    HELPINIT help = {};
    help.cb = sizeof help;
    help.phtHelpTable = HELPTABLEFROMID(3000);
    help.hmodHelpTableModule = hvResourceModule;
    help.pszHelpWindowTitle = const_cast<PSZ>("Help1 Help Window");
    help.pszHelpLibraryName = const_cast<PSZ>("TIV.HLP");
    hwndHelpInstance = WinCreateHelpInstance(hvAnchorBlock, &help);
    // Neither help failure is fatal. An instance that reports an error is destroyed and its handle
    // cleared, so the association below and hvTerminate skip it.
    if (!hwndHelpInstance) {
        WinMessageBox(HWND_DESKTOP, NULLHANDLE, "TIV.HLP File Not Available", "Help Creation Error",
                      0, MB_OK | MB_ERROR | MB_MOVEABLE);
    } else if (help.ulReturnCode) {
        WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Help Terminated Due to Error",
                      "Help Creation Error", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        WinDestroyHelpInstance(hwndHelpInstance);
        hwndHelpInstance = NULLHANDLE;
    }

    // The menu, icon and accelerator flags draw on resource 256 of TIVRES, so that module must be
    // loaded first. The window is created hidden, then placed and shown in one call.
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                  FCF_TASKLIST | FCF_SHELLPOSITION | FCF_ICON | FCF_ACCELTABLE;
    hwndServerFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "hvServerWindow", version,
                                         WS_SYNCPAINT, hvResourceModule, 256, &hwndServer);
    if (!hwndServerFrame || !hwndServer) {
        hvServerErrorBox("Unable to create the server window.");
        GiveUpInitialize(-1);
    }
    // FCF_TASKLIST has entered it in the task list, visible and jumpable, under its title.
    WinSetWindowPos(hwndServerFrame, HWND_TOP, x, y, width, height,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    if (hwndHelpInstance) WinAssociateHelpInstance(hwndHelpInstance, hwndServerFrame);
    return TRUE;
}

// An unset or empty variable gives the default. "MYIME" is returned as it stands, while
// "MYIME.DLL" gives null because of the dot, which callers must tell apart from the default.
const char *InputMethodModuleName() {
    const char *name = GetEnvTrimmed("TIVIMEDLL");
    if (!name || !*name) return DefaultInputMethodModule;
    // A bare module name only: the loader would also take a path or a file name.
    return strpbrk(name, "\\/:.") ? nullptr : name;
}

// Advances the state, then looks for input-method support. Whatever goes wrong in that second half
// only leaves the support off or partly set up; the server carries on.
void hvSocketsAreUp() {
    if (traceEnabled)
        ErrorF("hvSocketsAreUp() hvState %d hwndServer %p hwndServerFrame %p\n", hvState.load(),
               reinterpret_cast<void *>(uintptr_t{hwndServer}),
               reinterpret_cast<void *>(uintptr_t{hwndServerFrame}));
    if (hvState == HV_INIT_SOCKETS) {
        hvState = HV_INIT_SERVER;
        WinInvalidateRect(hwndServer, nullptr, FALSE);
    } else if (hvState == HV_SHUTTINGDOWN) {
        // The listener was reported after shut-down began, so the process ends here instead of
        // continuing the start-up.
        hvServerErrorBox("hvSocketsAreUp sees HV_SHUTTINGDOWN!");
        RemoveExceptionHandler();
        DosExit(EXIT_PROCESS, 1);
    }

    // Cleared first, so that each early return below leaves no entry point set.
    hvIMEControlEntry = hvIMEModeControlEntry = nullptr;
    const char *module = InputMethodModuleName();
    if (!module) {
        ErrorF("tivNLS: TIVIMEDLL must name a module, not a path -- assuming *NON* DBCS/HV\n");
        return;
    }
    HMODULE handle = NULLHANDLE;
    char failing[CCHMAXPATH] = "";
    // A missing module is an ordinary system without this support and is merely traced; a module
    // lacking an entry point gets a message box.
    if (DosLoadModule(failing, sizeof failing, module, &handle) != NO_ERROR) {
        if (traceEnabled) ErrorF("tivNLS: %s.DLL not found -- assuming *NON* DBCS/HV\n", module);
        return;
    }
    PFN ime = nullptr, mode = nullptr;
    if (DosQueryProcAddr(handle, 0, "WINDBCSIMECONTROL", &ime) != NO_ERROR) {
        ime = nullptr;
        char text[256];
        snprintf(text, sizeof text,
                 "hvNLS ERROR: could not find %s() in %s.DLL\n... Cannot turn off Input Method "
                 "Edit (IME)\n",
                 "WinDBCSIMEControl", module);
        if (traceEnabled) ErrorF("%s", text);
        hvServerErrorBox("%s", text);
    } else if (traceEnabled) {
        ErrorF("tivNLS: assuming DBCS/HV -- linked to WinDBCSIMEControl()\n");
    }
    if (DosQueryProcAddr(handle, 0, "WINDBCSMODECONTROL", &mode) != NO_ERROR) {
        mode = nullptr;
        char text[256];
        snprintf(text, sizeof text,
                 "tivNLS ERROR: could not find %s() in %s.DLL\n... Cannot turn off Input Method "
                 "Edit (IME)\n",
                 "WinDBCSModeControl", module);
        if (traceEnabled) ErrorF("%s", text);
        hvServerErrorBox("%s", text);
    } else if (traceEnabled) {
        ErrorF("tivNLS: assuming DBCS/HV -- linked to WinDBCSModeControl()\n");
    }
    // The two entry points are used as a pair, so one alone counts as none. Testing only after
    // both lookups lets each missing one be reported.
    if (!ime || !mode) {
        hvIMEControlEntry = hvIMEModeControlEntry = nullptr;
        return;
    }
    hvIMEControlEntry = ime;
    hvIMEModeControlEntry = mode;
    // Set before the hook is tried, so it stays 1 even if the hook is absent or cannot be
    // installed; romajiHookInstalled records that separately.
    hvDBCSEnabled = 1;
    if (!shellHooks.romajiHaltHook) {
        StepNotAvailable("romajiHaltHook");
        return;
    }
    if (!WinSetHook(hvAnchorBlock, hvMessageQueue, HK_INPUT,
                    reinterpret_cast<PFN>(reinterpret_cast<void *>(shellHooks.romajiHaltHook)),
                    NULLHANDLE)) {
        ErrorF("WinSetHook failed for romajiHaltProc()\n");
    } else {
        romajiHookInstalled = 1;
        if (traceEnabled) ErrorF("tivNLS: successfully installation of romajiHaltProc()\n");
    }
}

static void SetServerPriority(const char *label) {
    ULONG major = 0;
    DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MAJOR, &major, sizeof major);
    // A failed query leaves major at 0, which also ends here with the priority untouched.
    if (major != 20) return;
    PTIB tib;
    PPIB pib;
    DosGetInfoBlocks(&tib, &pib);
    // Read before the change so the trace can show the old value: the class is in the bits above
    // the low byte, the level in the low byte, so 0x0203 prints as class 2, level 3.
    ULONG old = tib->tib_ptib2->tib2_ulpri;
    DosSetPriority(PRTYS_PROCESS, PRTYC_FOREGROUNDSERVER, 0, 0);
    if (traceEnabled)
        ErrorF("Priority %s  old class %u level %u  new class %u delta %u\n", label,
               static_cast<unsigned>(old >> 8), static_cast<unsigned>(old & 0xFF), 4u, 0u);
}

// Ends the first start-up and each reset. In any state but HV_INIT_SERVER or HV_RESETTING, only
// the status text changes.
void hvStartUp() {
    if (traceEnabled) ErrorF("hvStartUp() hvState %d\n", hvState.load());
    snprintf(statusText, sizeof statusText, "%s", "Ready For Clients");
    if (hvState != HV_INIT_SERVER && hvState != HV_RESETTING) return;
    hvState = HV_READY;
    // Programs waiting on the semaphore are released by the first start-up; a reset does not post
    // it again.
    if (!startedOnce) {
        startedOnce = 1;
        APIRET rc = DosPostEventSem(instanceSem);
        ErrorF("DosPostEventSem rc=%ld\n", static_cast<long>(rc));
        ServerShuttingDown = 0;
    }
    CallOrNote(shellHooks.hvSetTransferMode, "hvSetTransferMode");
    // Comes after the state and text have changed, so that the repaint shows the new ones.
    WinInvalidateRect(hwndServer, nullptr, FALSE);
    SetServerPriority("in hvStartUp");
    CallOrNote(shellHooks.hvStartUpHook, "hvStartUpHook");
}

void hvShutDown() {
    if (traceEnabled) ErrorF("hvShutDown() hvState %d\n", hvState.load());
    // A generation that never became ready has nothing to shut down here and keeps its state.
    if (hvState != HV_READY) return;
    if (generationSteps.hvRealizeNewColormap)
        generationSteps.hvRealizeNewColormap(nullptr);
    else
        StepNotAvailable("hvRealizeNewColormap");
    hvState = HV_SHUTTINGDOWN;
}

// Takes the HaloView side down in roughly the reverse order of hvInitialize: help, windows,
// semaphore, queue, anchor block. It relies on hvShutDown having set HV_SHUTTINGDOWN.
void hvTerminate() {
    if (traceEnabled) ErrorF("hvTerminate() hvState %d\n", hvState.load());
    if (hvState != HV_SHUTTINGDOWN) return;
    if (generationSteps.hvRealizeNewColormap)
        generationSteps.hvRealizeNewColormap(nullptr);
    else
        StepNotAvailable("hvRealizeNewColormap");
    CallOrNote(generationSteps.hvDestroyScratchPixmaps, "hvDestroyScratchPixmaps");
    if (hwndHelpInstance) {
        if (traceEnabled) ErrorF("Remove active Help Instance \n");
        WinDestroyHelpInstance(hwndHelpInstance);
        hwndHelpInstance = NULLHANDLE;
    }
    WinDestroyWindow(hwndServerFrame);
    // Destroying the frame also destroys its client window, so both handles are cleared together.
    hwndServerFrame = hwndServer = NULLHANDLE;
    // Closing the last handle frees the name, and a new server can then start.
    APIRET rc = DosCloseEventSem(instanceSem);
    ErrorF("DosCloseEventSem rc=%ld\n", static_cast<long>(rc));
    instanceSem = NULLHANDLE;
    // The queue must outlast the windows that use it and go before the anchor block it belongs to.
    WinDestroyMsgQueue(hvMessageQueue);
    hvMessageQueue = NULLHANDLE;
    WinTerminate(hvAnchorBlock);
    hvAnchorBlock = NULLHANDLE;
}
