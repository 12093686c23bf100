// The server's entry and its generation loop: the process is prepared once, then each
// generation builds the device-independent state, the screens, root windows, devices and
// fonts, serves clients until a reset or terminate, and tears everything down again.
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "atom.h"
#include "client.h"
#include "extension.h"
#include "frame.h"
#include "resource.h"

// Carries one server generation through its device-independent phases and holds the state they
// share. BeginGeneration resets defaults, InitServerBeforeScreens builds what needs no display,
// CallInitDisplayOutput gives the display layer screenInfo to fill, and InitServerAfterScreens
// refuses to go on without a screen; TearDownGeneration undoes the result. Other layers are
// reached through nullable slots of generationSteps, so an absent layer is logged and skipped,
// while a failing result checked from a present one ends the server.
GenerationStepTable generationSteps;

// Stays 0 until the first BeginGeneration; the value 1 selects the once-per-process work in
// InitServerBeforeScreens.
int generationNumber = 0;
int saverTimeout = 600000;
int saverInterval = 600000;
int saverPreferBlanking = 1;
int saverAllowExposures = 1;
const int defaultScreenSaverTime = 600000;
const int defaultScreenSaverInterval = 600000;
const int defaultScreenSaverBlanking = 1;
const int defaultScreenSaverAllowExposures = 1;
std::atomic<int> ServerShuttingDown{0};

static int savedArgc;
static char **savedArgv;
static int inputPendingWords[2];
static CursorPtr rootCursor;

const char *defaultTextFontName = "fixed";
const char *defaultCursorFontName = "cursor";

void SetPixmapPadding(int depth, int bitsPerPixel, int pad);

// The insert reports true only for a new name, so a step skipped in every generation is still
// logged once per process. The lock lets several threads call this.
void StepNotAvailable(const char *name) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    if (told.insert(name).second) ErrorF("%s: not available\n", name);
}

// Runs a step of the table, or notes once that its layer is not there.
#define STEP(name, ...)                                                                            \
    (generationSteps.name ? generationSteps.name(__VA_ARGS__) : StepNotAvailable(#name))
// The same for a step whose result counts; a missing layer counts as success.
#define STEP_OK(name, ok, ...)                                                                     \
    (generationSteps.name ? generationSteps.name(__VA_ARGS__) : (StepNotAvailable(#name), (ok)))

// The saver settings return to the constants, so values changed during the last generation do not
// carry over.
void BeginGeneration() {
    generationNumber++;
    saverTimeout = defaultScreenSaverTime;
    saverInterval = defaultScreenSaverInterval;
    saverPreferBlanking = defaultScreenSaverBlanking;
    saverAllowExposures = defaultScreenSaverAllowExposures;
    ClearBlockWakeupHandlers();
    OsInit();
}

void TearDownGeneration() {
    ShutDownExtensions();
    FreeResourcesOfAllClients();
    STEP(CloseAllInputDevices);
    // Counting down keeps screenCount equal to the number of screens left: with two, disposing of
    // screen 1 leaves 1, then disposing of screen 0 leaves 0.
    for (int i = screenInfo.screenCount - 1; i >= 0; i--) {
        ScreenPtr screen = screenInfo.screens[i];
        STEP(FreeScratchGCs, i);
        STEP(DropDefaultStipple, i);
        // ScreenCloseProc still receives the screen, so it has to run before DisposeScreen.
        if (screen->ScreenCloseProc) screen->ScreenCloseProc(i, screen);
        DisposeScreen(screen);
        screenInfo.screens[i] = nullptr;
        screenInfo.screenCount = i;
    }
    xrelease(WindowTable);
    WindowTable = nullptr;
    STEP(StopFontLayer);
    rootCursor = nullptr;
}

void SaveArguments(int argc, char **argv) {
    // Only the pointer is kept and it is read again in each generation, so argv must outlive the
    // loop.
    savedArgc = argc;
    savedArgv = argv;
    inputPendingWords[0] = 0;
    inputPendingWords[1] = 1;
}

void InitServerBeforeScreens() {
    if (generationNumber == 1) {
        CreateWellKnownSockets();
        PostSocketsAreUp();
        // The core handlers first; every slot they leave empty then answers BadRequest.
        InstallCoreRequests();
        FillRequestVectorDefaults();
        for (int i = 1; i < MAXCLIENTS; i++) clientTable[i] = nullptr;
        // Allocated in the first generation and reused by later ones, which only rebuild its
        // resource table after the teardown has freed all clients' resources.
        internalClient = static_cast<ClientPtr>(xalloc(sizeof(ClientRec)));
        if (!internalClient) ServerFatalError("couldn't create server client");
        memset(internalClient, 0, sizeof *internalClient);
        internalClient->index = 0;
        internalClient->closeMode = CloseRetainPermanent;
    } else {
        ResetWellKnownSockets();
    }
    clientTable[0] = internalClient;
    clientSlotsInUse = 1;
    if (!InitClientResourceTable(internalClient))
        ServerFatalError("couldn't init server resources");
    STEP(SetInputPendingCheck, &inputPendingWords[0], &inputPendingWords[1]);

    screenInfo.arraySize = MAXSCREENS;
    screenInfo.screenCount = 0;
    // The screen count is not known yet, so there is room for the maximum; a null entry means that
    // no root window exists.
    WindowTable = static_cast<WindowPtr *>(xalloc(MAXSCREENS * sizeof(WindowPtr)));
    if (!WindowTable) ServerFatalError("couldn't create root window table");
    for (int i = 0; i < MAXSCREENS; i++) WindowTable[i] = nullptr;
    SetPixmapPadding(1, 1, 32);

    InitAtomTable();
    STEP(StartEventLayer);
    ResetScreenPrivateCount();
    STEP(ResetWindowPrivateCount);
    STEP(ResetGCPrivateCount);
    STEP(ResetFontPrivateIndex);
}

void CallInitDisplayOutput() {
    STEP(InitDisplayOutput, &screenInfo, savedArgc, savedArgv);
}

void InitServerAfterScreens() {
    if (screenInfo.screenCount == 0) ServerFatalError("no screens found");
    StartExtensions();
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!STEP_OK(CreateScratchGCs, TRUE, i)) ServerFatalError("failed to create scratch GCs");
        if (!STEP_OK(MakeDefaultStipple, TRUE, i))
            ServerFatalError("failed to create default stipple");
        if (!STEP_OK(CreateRootWindow, TRUE, screen))
            ServerFatalError("failed to create root window");
    }
    STEP(InitInput, savedArgc, savedArgv);
    // Zero means success here, unlike the steps in the loop above, so the fallback for a missing
    // layer is 0 too.
    if (STEP_OK(StartInputDevices, 0))
        ServerFatalError("Mouse or keyboard probably missing or unplugged!\n");
    STEP(StartFontLayer);
    if (defaultFontPath && STEP_OK(SetFontPathFromString, 0, defaultFontPath))
        ServerFatalError("Failed to set default font path '%s'\n", defaultFontPath);
    if (!STEP_OK(OpenDefaultFont, TRUE, defaultTextFontName))
        ServerFatalError("Could not open default text font '%s'\n", defaultTextFontName);
    // Written out because a null cursor is fatal when the layer is present but accepted when it is
    // absent.
    if (generationSteps.OpenRootCursor) {
        rootCursor = generationSteps.OpenRootCursor(defaultCursorFontName, 0);
        if (!rootCursor)
            ServerFatalError("could not open default cursor font '%s'", defaultCursorFontName);
    } else {
        StepNotAvailable("OpenRootCursor");
    }
    // Root windows are finished only after the default font and root cursor steps; entries without
    // a root are passed over.
    for (int i = 0; i < screenInfo.screenCount; i++)
        if (WindowTable[i]) STEP(FinishRootWindow, WindowTable[i]);
    STEP(StartSprite, WindowTable[0]);
    if (!STEP_OK(BuildSetupBlock, TRUE)) ServerFatalError("could not create connection block info");
}
