// What tests and tools call beside the emulated interface: virtual timer time, waiting for an
// idle desktop, raw input, answers to message boxes, the control channel, dialog actions and the
// live view. Programs of the product do not use these.
#pragma once

#include "halo/hvwin.h"

extern "C" {

// ---------------------------------------------------------------------------------------------
// Window services.
//
// Virtual time for the window timers: while on, timer time advances only through
// HaloWinAdvanceTime, or jumps to the next deadline when a thread would otherwise wait for it.
void HaloWinSetVirtualTime(BOOL fOn);
void HaloWinAdvanceTime(ULONG ms);
ULONG HaloWinTimerNow(void);
// Blocks until every queue is empty, every queue thread waits and nothing is left to paint.
BOOL HaloWinWaitIdle(ULONG msTimeout);
// Sets a per-thread error for the calling thread (used by the other platform services).
void HaloWinSetError(ERRORID id, PCSZ pszText);
// Queues raw desktop input as the control channel does (screen coordinates, y up).
void HaloInputPointerMove(LONG x, LONG y);
// Test extra: a pointer's image as the desktop holds it. Masks of width x height pels, rows
// from the bottom, each padded to 32 bits, the leftmost pel in the top bit; one colour index a
// pel, rows from the bottom (colour pointers only); the hot spot from the lower-left corner.
// FALSE for an unknown pointer or one larger than 64 x 64.
struct HALOPOINTERIMAGE {
    LONG width, height;
    LONG xHotspot, yHotspot;
    BOOL hasColor;
    BYTE andMask[64 * 8];
    BYTE xorMask[64 * 8];
    BYTE color[64 * 64];
};
BOOL HaloQueryPointerImage(HPOINTER hptr, HALOPOINTERIMAGE *image);
void HaloInputButton(ULONG button, BOOL down); // 1 left, 2 right, 3 middle
void HaloInputKey(ULONG scan, BOOL down);
void HaloInputChar(ULONG ch); // one typed character (down and up)
// Answers the topmost open message box with the given MBID_ value; FALSE when none is open.
BOOL HaloAnswerMessageBox(ULONG mbid);
// Runs one control-channel command line and returns its reply lines (for in-process tests).
// The reply is written into pszReply (cut to cbReply) and TRUE returned on an "ok" reply.
BOOL HaloControlCommand(PCSZ pszLine, PCHAR pszReply, ULONG cbReply);

// ---------------------------------------------------------------------------------------------
// Dialogs: the control-channel actions on the open dialogs and their controls (each runs on the
// window's own thread).
BOOL HaloDlgPress(HWND hwndDlg, ULONG idItem);
BOOL HaloMenuPick(HWND hwnd, ULONG idItem);           // a frame, its menu, or a menu
BOOL HaloNotebookTurn(HWND hwndBook, ULONG ulPageId); // a notebook, or a dialog holding one

// ---------------------------------------------------------------------------------------------
// The live view (HALO_VIEW starts it with the desktop): start one by its address
// ("vnc:[HOST:]PORT", port 0 = any free one), stop it, and ask its port (0 when none runs).
BOOL HaloViewStart(PCSZ pszAddress);
void HaloViewStop(void);
ULONG HaloViewPort(void);

} // extern "C"
