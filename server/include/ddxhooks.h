// Every routine and global of the HaloView back end that the device-independent layers and
// the server frame call by name. The back end defines them; everything else reaches the back
// end only through these, the screen procedures and the GC tables.
#pragma once

#include <cstddef>

#include "client.h"
#include "events.h"
#include "gc.h"
#include "region.h"
#include "screen.h"
#include "window.h"

struct InputDeviceRec;
struct ColormapRec;
typedef ColormapRec *ColormapPtr;

// ---------------------------------------------------------------------------------------------
// Screen creation, private areas and the life cycle.

// Fills the screen table's image fields and pixmap formats and adds the screen (HaloView
// thread, once per generation).
void InitDisplayOutput(ScreenInfoRec *info, int argc, char **argv);
// The screen-initialisation procedure the back end hands to AddScreen.
Bool hvScreenInit(int index, ScreenPtr screen, int argc, char **argv);
// Bytes of the back end's window private (hvWindowInfo) and GC private (hvGCPriv), for
// hvAllocatePrivates.
extern const size_t hvWindowInfoSize;
extern const size_t hvGCPrivSize;

// Makes the pointer and keyboard devices and registers them as the core devices.
void InitInput(int argc, char **argv);
// Every key may be a modifier.
Bool LegalModifier(unsigned keyCode, InputDeviceRec *device);
// 0, or -1 for an unknown keyboard type code.
int SetKeyboardType(int code);

struct GenerationStepTable;
struct ShellHookTable;
// Puts the back end's generation steps and window procedures into the frame's tables.
void InstallBackEndSteps(GenerationStepTable &steps, ShellHookTable &hooks);

// Normal end of the server, and the abort routine's restore of the display state.
void ddxGiveUp();
void AbortDDX();
// Back to the display's default colours (colormap none).
void hvRealizeNewColormap(ColormapPtr colormap);
// A freed cell of a dynamic map takes the display's default colour of its index again.
void hvRestoreDefaultColorCell(ColormapPtr colormap, Pixel pixel);
void hvDestroyScratchPixmaps();
// Puts back the screen presentation space's palette as it was before the server changed it.
void restoreRealizeHPSpalette();
// Logs the command line; the first call keeps it for hvLogSavedCommandLine.
void hvLogCommandLine(int argc, char **argv);
void hvLogSavedCommandLine();
void hvLogSystemInfo();

// Messages and failure reports; hvMessageBoxF may be called from any thread.
int hvMessageBoxF(unsigned style, const char *title, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void hvReportRoutineError(const char *routine, const char *function);
void InfoMessageF(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Turns a font path element as clients name it (a platform path such as XFILES\misc) into
// the host path the font library opens: fills `out` (size bytes) and returns the length, or
// -1 when the name cannot be mapped. The font layer defines it empty (backslashes then become
// slashes); the back end fills it with the platform's path mapping.
extern int (*hvMapFontPathElement)(const char *name, int length, char *out, int size);

// ---------------------------------------------------------------------------------------------
// Drawing and regions.

// Fills the whole drawable with the GC's background.
void hvClearDrawable(DrawablePtr drawable, GCPtr gc);
// The region of a copy's destination that clients must hear of as GraphicsExpose (source
// parts that could not be read), or null.
RegionPtr hvHandleCopyExposures(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy,
                                int width, int height, int dstx, int dsty, CARD32 plane);
// Records the string of a text operation in the GC's font before its glyphs are drawn; kind
// is 8 or 16.
void hvFontPrep(GCPtr gc, int count, const void *chars, int kind);
// Clear the cache fields of a new region, and discard a cached handle before the boxes change.
void hvInitRegionHrgn(RegionPtr region);
void hvFreeRegionHrgn(RegionPtr region);

// ---------------------------------------------------------------------------------------------
// Windows and the desktop.

// 0 only during an exposure pass over a whole screen outside the back end's own window set-up.
extern CARD8 hvAllowExposures;
// 1 while the back end creates and maps windows of its own.
extern int hvFakeWindowFlag;
// Non-zero while a redirected map or configure request waits for the dispatcher.
extern CARD16 hvRememberWindowEvent;

void hvTransforms(WindowPtr window);
void hvAdjustTopLevelWindow(WindowPtr window);
void hvChangeZOrder(WindowPtr window, WindowPtr newNextSib, WindowPtr firstChanged, Bool moved);
void hvCheckHVZOrder(WindowPtr window, Mask mask, int stackMode);
void hvReparentWindow(WindowPtr window, WindowPtr newParent, int x, int y, ClientPtr client,
                      Bool wasMapped, WindowPtr oldParent);
// 1 when the back end takes the request over (and performs it later), else 0.
int hvRedirectMapWindow(WindowPtr window, XID id, ClientPtr client);
int hvRedirectConfigureWindow(WindowPtr window, Mask mask, XID *values, ClientPtr client);
int hvRedirectMapSubwindows(WindowPtr child, XID id, ClientPtr client);
// Completes the remembered request and counts hvRememberWindowEvent down.
void hvDoRememberedEvent();
// True while a message waits in the HaloView thread's queue (it stays there); the dispatcher
// then returns to the message loop.
Bool hvMessagePending();
void hvSetWithdrawnState(WindowPtr window);

// ---------------------------------------------------------------------------------------------
// Focus and grabs.

void hvDoFocusEvents(WindowPtr from, WindowPtr to, WindowPtr effectiveTo, int mode);
Bool dixCannotGrabHVPointer();
void dixGrabHVPointer(WindowPtr grabWindow);
void dixUngrabHVPointer();
void dixGrabHVKeyboard(WindowPtr grabWindow);
void dixUngrabHVKeyboard();

// ---------------------------------------------------------------------------------------------
// Clipboard and selection bridge.

// Non-zero when the bridge answered a SelectionRequest itself (only ConvertSelection reads it).
int hvSelectionEventHook(WindowPtr window, EventRec *event);
void hvSelectionOwnerQueried(Atom selection, XID owner);
void hvClipboardToCutBuffer(WindowPtr window, Atom property);
// Puts a STRING or PIXMAP/BITMAP property on the clipboard, then deletes it when asked.
void hvPropertyToClipboard(WindowPtr window, Atom property, int deleteProperty, int open,
                           int empty);
int hvChangeTextProperty(WindowPtr window, Atom property, int mode, const char *text, int length);
int hvSetSelectionOwner(Atom selection, Bool own);
void hvInternClipboardAtom();
void hvResetSelectionSlots();

// The bridge's slots (the first is the one the control window switches) and its states.
constexpr int TIV_SELECTION_NONE = 0;
constexpr int TIV_SELECTION_IDLE = 1;
constexpr int TIV_AWAITING_TEXT_SELECTION_NOTIFY = 3;
constexpr int TIV_AWAITING_PIXMAP_SELECTION_NOTIFY = 4;
constexpr int TIV_SELECTION_TIMED_OUT = 5;
struct hvSelectionSlotRec {
    Atom selection; // 0: none
    int state;
    CARD32 time;
};
extern hvSelectionSlotRec hvSelectionSlot[4];
extern Atom hvClipboardAtom; // "CLIPBOARD", interned by hvInternClipboardAtom
// The protocol core's selections, emptied the first time the bridge starts.
void ResetSelectionTable();

// ---------------------------------------------------------------------------------------------
// The control window's commands on the X windows (a frame or client window, or 0 for all).

// Raises (1) or lowers (0) one top-level X window through its frame.
void hvRaiseOrLower(CARD32 frame, int raise);
// Repaints the window, or every X window.
void hvRefreshMsg(CARD32 window);
