// The steps of a server generation that the frame runs in other layers. Each layer puts its
// routines into the table when it starts (the server's assembly fills the whole table before
// the first generation); frame tests fill it with recorders. A slot left empty logs
// "<step>: not available" and the generation goes on as if the step had succeeded.
#pragma once

#include "os.h"
#include "screen.h"
#include "window.h"

struct ColormapRec;
typedef ColormapRec *ColormapPtr;

struct GenerationStepTable {
    // Window layer: private indices, the root window of each screen.
    void (*ResetWindowPrivateCount)();
    int (*NewWindowPrivateIndex)();
    Bool (*CreateRootWindow)(ScreenPtr screen);
    void (*FinishRootWindow)(WindowPtr root);

    // GC layer: private indices, scratch GCs and the default stipple of each screen.
    void (*ResetGCPrivateCount)();
    int (*NewGCPrivateIndex)();
    Bool (*CreateScratchGCs)(int screenIndex);
    void (*FreeScratchGCs)(int screenIndex);
    Bool (*MakeDefaultStipple)(int screenIndex);
    void (*DropDefaultStipple)(int screenIndex);

    // Events and input devices.
    void (*StartEventLayer)();
    // Non-zero when the core keyboard or pointer could not be started.
    int (*StartInputDevices)();
    void (*CloseAllInputDevices)();

    // Font layer; the path text is not written to.
    void (*ResetFontPrivateIndex)();
    void (*StartFontLayer)();
    int (*SetFontPathFromString)(const char *path);
    Bool (*OpenDefaultFont)(const char *name);
    void (*StopFontLayer)();

    // Root cursor and the sprite.
    CursorPtr (*OpenRootCursor)(const char *fontName, unsigned glyph);
    void (*StartSprite)(WindowPtr root);

    // Dispatcher: the words whose difference says that device input waits.
    void (*SetInputPendingCheck)(int *head, int *tail);

    // Connection set-up block and clients.
    Bool (*BuildSetupBlock)();
    void (*FreeSetupBlock)();
    void (*ShutDownAllClients)();

    // Back end: screen creation, input devices, the display's colours, the normal end.
    void (*InitDisplayOutput)(ScreenInfoRec *info, int argc, char **argv);
    void (*InitInput)(int argc, char **argv);
    void (*hvRealizeNewColormap)(ColormapPtr colormap);
    void (*hvDestroyScratchPixmaps)();
    void (*ddxGiveUp)();

    // The layers' slots of osUpcalls (client records, XDMCP, remembered window requests);
    // the frame fills the rest itself.
    OsUpcallTable upcalls;
};
extern GenerationStepTable generationSteps;

// Fills the slots of the GC, font and cursor layers (scratch GCs, stipples, private counts, the
// font layer, the root cursor).
void InstallGraphicsObjectSteps(GenerationStepTable &steps);
// Fills the slots of the input device layer (start and close of a generation's devices).
void InstallInputDeviceSteps(GenerationStepTable &steps);
// Fills the slots of the event layer (its start, the sprite, the input-pending check).
void InstallEventSteps(GenerationStepTable &steps);

// ---------------------------------------------------------------------------------------------
// Kept by the frame, read by the other layers.

// The protocol's screen-saver values: live ones, reset from the defaults at every generation.
extern int saverTimeout; // milliseconds
extern int saverInterval;
extern int saverPreferBlanking;
extern int saverAllowExposures;
extern const int defaultScreenSaverTime; // 600000
extern const int defaultScreenSaverInterval;
extern const int defaultScreenSaverBlanking; // 1
extern const int defaultScreenSaverAllowExposures;

// 1 while the control window shows that the sockets are shutting down.
extern std::atomic<int> ServerShuttingDown;
