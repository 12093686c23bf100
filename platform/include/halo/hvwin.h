// HaloView window services (module HVWIN): anchor blocks, message queues, windows, frames,
// painting, input, timers, pointers, system values, clipboard, errors and message boxes.
//
// Values the callers name are used as given; the others are ours and marked "chosen".
#pragma once

#include "halo/types.h"
#include "halo/hvgpi.h"

extern "C" {

typedef ULONG HACCEL;
typedef MRESULT(EXPENTRY *PFNWP)(HWND, ULONG, MPARAM, MPARAM);

// ---------------------------------------------------------------------------------------------
// Special window handles.
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// ---------------------------------------------------------------------------------------------
// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_SETWINDOWPARAMS 0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_HITTEST 0x000C
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_SEM1 0x0025
#define WM_SEM2 0x0026
#define WM_SEM3 0x0027
#define WM_SEM4 0x0028
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003B
#define WM_UPDATEFRAME 0x0042
#define WM_MINMAXFRAME 0x0046
#define WM_TRANSLATEACCEL 0x004B
#define WM_QUERYTRACKINFO 0x004C
#define WM_ERASEBACKGROUND 0x004F
#define WM_WINDOWPOSCHANGED 0x0055
#define WM_REALIZEPALETTE 0x0059
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007A
#define WM_QUERYCONVERTPOS 0x00B0
#define WM_USER 0x1000

// WM_SYSCOMMAND command values (chosen).
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008

// WM_CHAR key flags (low 16 bits of mp1).
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

// Virtual keys (bits 16-31 of mp2).
#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
#define VK_F1 0x20
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---------------------------------------------------------------------------------------------
// Window styles and class styles.
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL

#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_PUBLIC 0x00000010UL
#define CS_FRAME 0x00000020UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_CLIPSIBLINGS 0x10000000UL
#define CS_PARENTCLIP 0x08000000UL
#define CS_SAVEBITS 0x04000000UL
#define CS_SYNCPAINT 0x02000000UL

// Frame creation flags.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_SYSMODAL 0x00010000UL
#define FCF_SCREENALIGN 0x00020000UL
#define FCF_MOUSEALIGN 0x00040000UL
#define FCF_AUTOICON 0x40000000UL
#define FCF_DBE_APPSTAT 0x80000000UL

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008
#define FID_DBE_APPSTAT 0x8010
#define FID_DBE_KBDSTAT 0x8011
#define FID_DBE_PECIC 0x8012

// Public window classes (chosen names).
#define WC_FRAME ((PCSZ) "#1")
#define WC_HALONATIVE ((PCSZ) "HaloNative")

// ---------------------------------------------------------------------------------------------
// Window positions.
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_EXTSTATECHANGE 0x0200
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000
#define SWP_FOCUSACTIVATE 0x2000
#define SWP_FOCUSDEACTIVATE 0x4000

struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
};
typedef SWP *PSWP;

// WinQueryWindow codes.
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8

// Window words at negative offsets (chosen).
#define QWL_STYLE (-2)
#define QWS_ID (-1)

// Tracking (WM_QUERYTRACKINFO: mp1 = TF_ flags, mp2 = PTRACKINFO).
#define TF_LEFT 0x0001
#define TF_TOP 0x0002
#define TF_RIGHT 0x0004
#define TF_BOTTOM 0x0008
#define TF_MOVE 0x000F

struct TRACKINFO {
    LONG cxBorder;
    LONG cyBorder;
    LONG cxGrid;
    LONG cyGrid;
    LONG cxKeyboard;
    LONG cyKeyboard;
    RECTL rclTrack;
    RECTL rclBoundary;
    POINTL ptlMinTrackSize;
    POINTL ptlMaxTrackSize;
    ULONG fs;
};
typedef TRACKINFO *PTRACKINFO;

// ---------------------------------------------------------------------------------------------
// Message queues.
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
};
typedef QMSG *PQMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Hooks.
#define HK_INPUT 1 // chosen
#define HMQ_CURRENT ((HMQ)1)
typedef BOOL(EXPENTRY *PFNINPUTHOOK)(HAB, PQMSG, ULONG);

// ---------------------------------------------------------------------------------------------
// System values.
#define SV_SWAPBUTTON 0
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_ALARM 6
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CXBORDER 26
#define SV_CYBORDER 27
#define SV_CXDLGFRAME 28
#define SV_CYDLGFRAME 29
#define SV_CYTITLEBAR 30
#define SV_CXMINMAXBUTTON 33
#define SV_CYMINMAXBUTTON 34
#define SV_CYMENU 35
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 37
#define SV_CXICON 38
#define SV_CYICON 39
#define SV_CXPOINTER 40
#define SV_CYPOINTER 41
#define SV_CMOUSEBUTTONS 43
#define SV_MOUSEPRESENT 48
#define SV_KBDALTERED 91 // chosen
#define SV_CSYSVALUES 100

// System pointers.
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_ILLEGAL 18
#define SPTR_CPTR 22

struct POINTERINFO {
    ULONG fPointer;
    LONG xHotspot;
    LONG yHotspot;
    HBITMAP hbmPointer;
    HBITMAP hbmColor;
    HBITMAP hbmMiniPointer;
    HBITMAP hbmMiniColor;
};
typedef POINTERINFO *PPOINTERINFO;

// ---------------------------------------------------------------------------------------------
// Clipboard.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CFI_OWNERFREE 0x0001
#define CFI_OWNERDISPLAY 0x0002
#define CFI_HANDLE 0x0200
#define CFI_POINTER 0x0400

// ---------------------------------------------------------------------------------------------
// Message boxes.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_QUERY 0x0010
#define MB_ICONQUESTION 0x0010
#define MB_WARNING 0x0020
#define MB_ICONEXCLAMATION 0x0020
#define MB_INFORMATION 0x0030
#define MB_ICONASTERISK 0x0030
#define MB_ERROR 0x0040
#define MB_ICONHAND 0x0040
#define MB_CRITICAL 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// Alarms.
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

// ---------------------------------------------------------------------------------------------
// Errors: an id is severity << 16 | code.
#define SEVERITY_NOERROR 0x0000
#define SEVERITY_WARNING 0x0004
#define SEVERITY_ERROR 0x0008
#define SEVERITY_SEVERE 0x000C
#define SEVERITY_UNRECOVERABLE 0x0010
#define ERRORIDERROR(id) ((USHORT)(id))
#define ERRORIDSEV(id) ((USHORT)((id) >> 16))

#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_FLAG 0x1019        // chosen
#define PMERR_NOT_IN_A_PM_SESSION 0x1011 // chosen
#define PMERR_BITMAP_HANDLES_EXHAUSTED 0x1012
#define PMERR_QUEUE_FULL 0x1014             // chosen
#define PMERR_HEAP_OUT_OF_MEMORY 0x1013     // chosen
#define PMERR_CALL_FROM_WRONG_THREAD 0x1020 // chosen
#define PMERR_INVALID_HPTR 0x101B           // chosen
#define PMERR_INVALID_INTEGER_ATOM 0x1016   // chosen
#define PMERR_NO_MSG_QUEUE 0x1021           // chosen
#define PMERR_WINDOW_NOT_LOCKED 0x1022      // chosen
#define PMERR_CLIPBOARD_NOT_OPEN 0x1023     // chosen
#define PMERR_INVALID_SWITCH_HANDLE 0x1024  // chosen
#define PMERR_INSUFFICIENT_MEMORY 0x203E

struct ERRINFO {
    ULONG cbFixedErrInfo;
    ERRORID idError;
    ULONG cDetailLevel;
    ULONG offaoffszMsg; // offset of an array of message-text offsets
    ULONG offBinaryData;
};
typedef ERRINFO *PERRINFO;

// ---------------------------------------------------------------------------------------------
// Start-up and messages.
HAB APIENTRY WinInitialize(ULONG flOptions);
BOOL APIENTRY WinTerminate(HAB hab);
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
HMQ APIENTRY WinQueryWindowMsgQueue(HWND hwnd); // chosen helper
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                        ULONG msgFilterLast);
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                         ULONG msgFilterLast, ULONG fl);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG APIENTRY WinQueryQueueStatus(HWND hwndDesktop); // chosen: non-zero when anything waits
BOOL APIENTRY WinSetHook(HAB hab, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod);
BOOL APIENTRY WinReleaseHook(HAB hab, HMQ hmq, LONG iHook, PFN pfnHook, HMODULE hmod);
// Whether the caller is the process's first thread: HaloIsFirstThread (doscalls.h).

// ---------------------------------------------------------------------------------------------
// Windows.
BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               ULONG cbWindowData);
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                                 HMODULE hmod, ULONG idResources, PHWND phwndClient);
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                              LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                              ULONG id, PVOID pCtlData, PVOID pPresParams);
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow);
BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd);
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL APIENTRY WinIsWindowEnabled(HWND hwnd);
HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id);
HWND APIENTRY WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd);
HWND APIENTRY WinQueryDesktopWindow(HAB hab, HDC hdc);
HWND APIENTRY WinQueryActiveWindow(HWND hwndDesktop);
BOOL APIENTRY WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND APIENTRY WinQueryFocus(HWND hwndDesktop);
BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG APIENTRY WinQueryClassName(HWND hwnd, LONG cchMax, PCHAR pch);
HDC APIENTRY WinOpenWindowDC(HWND hwnd);
HWND APIENTRY WinWindowFromDC(HDC hdc);
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd);

// Window words: index = byte offset; slots are pointer-sized (offset / 4 selects the slot).
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
BOOL APIENTRY WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);

// Positions.
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                              ULONG fl);
BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL APIENTRY WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient);
BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);

// ---------------------------------------------------------------------------------------------
// Painting.
HPS APIENTRY WinGetPS(HWND hwnd);
HPS APIENTRY WinGetScreenPS(HWND hwndDesktop);
BOOL APIENTRY WinReleasePS(HPS hps);
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL APIENTRY WinEndPaint(HPS hps);
LONG APIENTRY WinQueryUpdateRegion(HWND hwnd, HRGN hrgn);
BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
BOOL APIENTRY WinValidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren);
BOOL APIENTRY WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinInvalidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren);
BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl);
LONG APIENTRY WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr);
BOOL APIENTRY WinUpdateWindow(HWND hwnd);

#define DBM_NORMAL 0x0000
#define DBM_INVERT 0x0001
#define DBM_HALFTONE 0x0002
#define DBM_STRETCH 0x0004
#define DBM_IMAGEATTRS 0x0008

// WinQueryUpdateRegion answers the RGN_ values of hvgpi.h.

// ---------------------------------------------------------------------------------------------
// Input.
BOOL APIENTRY WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND APIENTRY WinQueryCapture(HWND hwndDesktop);
ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);
BOOL APIENTRY WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER APIENTRY WinQueryPointer(HWND hwndDesktop);
BOOL APIENTRY WinSetPointerPos(HWND hwndDesktop, LONG x, LONG y);
BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
HPOINTER APIENTRY WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
HPOINTER APIENTRY WinCreatePointer(HWND hwndDesktop, HBITMAP hbmPointer, BOOL fPointer,
                                   LONG xHotspot, LONG yHotspot);
HPOINTER APIENTRY WinCreatePointerIndirect(HWND hwndDesktop, PPOINTERINFO pptri);
BOOL APIENTRY WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pptri);
BOOL APIENTRY WinDestroyPointer(HPOINTER hptr);
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL APIENTRY WinSetSysValue(HWND hwndDesktop, LONG iSysValue, LONG lValue);

// ---------------------------------------------------------------------------------------------
// Clipboard. Data are pointer-sized: a text pointer or a bitmap handle.
BOOL APIENTRY WinOpenClipbrd(HAB hab);
BOOL APIENTRY WinEmptyClipbrd(HAB hab);
BOOL APIENTRY WinSetClipbrdData(HAB hab, ULONG_PTR_T ulData, ULONG fmt, ULONG rgfFmtInfo);
ULONG_PTR_T APIENTRY WinQueryClipbrdData(HAB hab, ULONG fmt);
BOOL APIENTRY WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, PULONG prgfFmtInfo);
HWND APIENTRY WinQueryClipbrdOwner(HAB hab);
BOOL APIENTRY WinSetClipbrdOwner(HAB hab, HWND hwnd);
BOOL APIENTRY WinCloseClipbrd(HAB hab);

// ---------------------------------------------------------------------------------------------
// Errors, alarms, boxes.
ERRORID APIENTRY WinGetLastError(HAB hab);
PERRINFO APIENTRY WinGetErrorInfo(HAB hab);
BOOL APIENTRY WinFreeErrorInfo(PERRINFO perrinfo);
BOOL APIENTRY WinAlarm(HWND hwndDesktop, ULONG rgfType);
ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                             ULONG idWindow, ULONG flStyle);

} // extern "C"

// =============================================================================================
// Dialogs, controls, menus, resource strings and pointers (halo_dlg).
// =============================================================================================
extern "C" {

#ifndef MPFROMSHORT
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#endif
#ifndef MRFROMSHORT
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#endif

// Public control classes (chosen names).
#define WC_MENU ((PCSZ) "#4")
#define WC_BUTTON ((PCSZ) "#3")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_NOTEBOOK ((PCSZ) "#40")

// Dialog and control styles (chosen).
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL
#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_DEFAULT 0x0400
#define SS_TEXT 0x0001
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008
#define ES_READONLY 0x0040
#define BKS_BACKPAGESBR 0x0001
#define BKS_MAJORTABTOP 0x0040

// Dialog codes.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// WM_COMMAND sources (high 16 bits of mp2's low word, as the callers never read them: chosen).
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// Button messages and notifications.
#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1
#define BN_DBLCLICKED 2

// Entry-field messages and notifications (EM_SETTEXTLIMIT as the callers use it).
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_QUERYTEXTLIMIT 0x0144 // chosen
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_OVERFLOW 0x0020

// Notebook messages (0x0355, 0x0359, 0x035E, 0x0360, 0x0363, 0x0364 as the callers use them;
// the others chosen) and the page-selected notification.
#define BKM_INSERTPAGE 0x0355
#define BKM_DELETEPAGE 0x0356
#define BKM_QUERYPAGEID 0x0359
#define BKM_QUERYPAGECOUNT 0x035A
#define BKM_SETDIMENSIONS 0x035E
#define BKM_SETPAGEWINDOWHWND 0x0360
#define BKM_QUERYPAGEWINDOWHWND 0x0361
#define BKM_TURNTOPAGE 0x0362
#define BKM_SETTABTEXT 0x0363
#define BKM_SETNOTEBOOKCOLORS 0x0364
#define BKN_PAGESELECTED 130
// BKM_INSERTPAGE: mp1 = the page id to insert near (unused for BKA_FIRST/BKA_LAST),
// mp2 = MPFROM2SHORT(style, order). BKM_QUERYPAGEID: mp1 = page id, mp2 = MPFROM2SHORT(order, 0).
#define BKA_FIRST 0x0004
#define BKA_LAST 0x0002
#define BKA_NEXT 0x0008
#define BKA_PREV 0x0010
#define BKA_TOP 0x0020
#define BKA_MAJOR 0x0040
#define BKA_MINOR 0x0080
#define BKA_AUTOPAGESIZE 0x0100
#define BKA_STATUSTEXTON 0x0001
// BKM_SETDIMENSIONS: mp1 = MPFROM2SHORT(cx, cy), mp2 = MPFROMSHORT(which).
#define BKA_MAJORTAB 0x0001
#define BKA_MINORTAB 0x0002
#define BKA_PAGEBUTTON 0x0100
// BKM_SETNOTEBOOKCOLORS: mp1 = colour index, mp2 = MPFROMLONG(which).
#define BKA_BACKGROUNDPAGECOLORINDEX 0x0001
#define BKA_BACKGROUNDMAJORCOLORINDEX 0x0002
#define BKA_BACKGROUNDMINORCOLORINDEX 0x0003
#define BKA_FOREGROUNDMAJORCOLORINDEX 0x0004
struct PAGESELECTNOTIFY {
    HWND hwndBook;
    ULONG ulPageIdCur;
    ULONG ulPageIdNew;
};
typedef PAGESELECTNOTIFY *PPAGESELECTNOTIFY;

// Menus.
#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_REMOVEITEM 0x0188
#define MM_SELECTITEM 0x0189
#define MM_QUERYITEMTEXT 0x018B
#define MM_SETITEMTEXT 0x018E
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MM_ISITEMVALID 0x0193
#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_ERROR (-1)
#define MIS_TEXT 0x0001
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIS_SYSCOMMAND 0x0040
#define MIA_HILITED 0x8000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
// The system menu's items: SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE
// and the window list.
#define SC_TASKMANAGER 0x8011 // chosen

// MM_INSERTITEM: mp1 = PMENUITEM, mp2 = the text. MM_QUERYITEM / MM_SETITEMATTR / MM_DELETEITEM:
// mp1 = MPFROM2SHORT(id, include submenus). MM_SETITEMATTR: mp2 = MPFROM2SHORT(mask, data).
struct MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG_PTR_T hItem;
};
typedef MENUITEM *PMENUITEM;

// Resource records: the data of RT_MENU, RT_DIALOG and RT_POINTER resources in a module's
// table (HALORESOURCE in doscalls.h).
struct HALOMENUITEM {
    ULONG id;
    PCSZ pszText;
    ULONG afStyle;                  // MIS_ values
    ULONG afAttribute;              // MIA_ values
    const struct HALOMENU *pSubMenu; // for MIS_SUBMENU
};
struct HALOMENU {
    const HALOMENUITEM *items;
    ULONG cItems;
};
// Dialog templates: item 0 is the dialog's own frame (class WC_FRAME, its title, its frame
// creation flags in flCreateFlags), then the controls. Coordinates are dialog units from the
// lower-left corner of the dialog (x: a quarter, y: an eighth of the default character cell of
// 6 x 12 pels, so one unit is 1.5 pels: chosen); a control's rectangle is relative to the
// dialog, the frame's to its parent.
struct HALODLGITEM {
    PCSZ pszClass;
    ULONG id;
    PCSZ pszText;
    LONG x, y, cx, cy;
    ULONG flStyle;       // WS_, BS_, SS_, ES_ values
    ULONG flCreateFlags; // frames only: FCF_ values
    PCSZ pszFont;        // a presentation font such as "10.Helv" (recorded, drawn in the default)
};
struct HALODLGTEMPLATE {
    const HALODLGITEM *items;
    ULONG cItems;
};
// A pointer: AND and XOR masks (1 bit per pel, rows bottom-up, 4-byte padded), and for a
// colour pointer its colours (one palette index per pel, rows bottom-up, no padding).
struct HALOPOINTERRES {
    LONG cx, cy;
    LONG xHotspot, yHotspot;
    const BYTE *pbAnd;
    const BYTE *pbXor;
    const BYTE *pbColor; // NULL for a monochrome pointer
};

// Dialogs. Templates come from hmod's resources (NULLHANDLE: the program's own).
typedef MRESULT(EXPENTRY *PFNDLGPROC)(HWND, ULONG, MPARAM, MPARAM);
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams);
ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams);
ULONG APIENTRY WinProcessDlg(HWND hwndDlg);
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText);
LONG APIENTRY WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem);
BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned);
BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT *pResult, BOOL fSigned);
BOOL APIENTRY WinEnableControl(HWND hwndDlg, ULONG idItem, BOOL fEnable);
BOOL APIENTRY WinIsControlEnabled(HWND hwndDlg, ULONG idItem);
#define WinCheckButton(hwndDlg, id, usCheckState)                                                  \
    ((USHORT)(uintptr_t)WinSendDlgItemMsg(hwndDlg, id, BM_SETCHECK, MPFROMLONG(usCheckState), 0))
#define WinQueryButtonCheckstate(hwndDlg, id)                                                      \
    ((USHORT)(uintptr_t)WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, 0, 0))

// Menus: a frame made with FCF_MENU gets menu idResources of hmod as FID_MENU, one with
// FCF_SYSMENU a system menu FID_SYSMENU.
HWND APIENTRY WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
#define WinCheckMenuItem(hwndMenu, id, fcheck)                                                     \
    ((BOOL)(uintptr_t)WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),               \
                                 MPFROM2SHORT(MIA_CHECKED, (fcheck) ? MIA_CHECKED : 0)))
#define WinEnableMenuItem(hwndMenu, id, fEnable)                                                   \
    ((BOOL)(uintptr_t)WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),               \
                                 MPFROM2SHORT(MIA_DISABLED, (fEnable) ? 0 : MIA_DISABLED)))
#define WinIsMenuItemChecked(hwndMenu, id)                                                         \
    ((BOOL)((uintptr_t)WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),            \
                                  MPFROMLONG(MIA_CHECKED)) != 0))
#define WinIsMenuItemEnabled(hwndMenu, id)                                                         \
    ((BOOL)((uintptr_t)WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE),            \
                                  MPFROMLONG(MIA_DISABLED)) == 0))
#define WinIsMenuItemValid(hwndMenu, id)                                                           \
    ((BOOL)(uintptr_t)WinSendMsg(hwndMenu, MM_ISITEMVALID, MPFROM2SHORT(id, TRUE), 0))
#define WinDeleteMenuItem(hwndMenu, id)                                                            \
    ((SHORT)(uintptr_t)WinSendMsg(hwndMenu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), 0))

// Strings (RT_STRING) and pointers (RT_POINTER) from resources. WinLoadString copies at most
// cchMax - 1 characters and a NUL, and returns the characters copied (0 when absent).
LONG APIENTRY WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
HPOINTER APIENTRY WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
#define DP_NORMAL 0x0000
#define DP_HALFTONED 0x0001
#define DP_INVERTED 0x0002
#define DP_MINI 0x0004
// Draws the pointer with its lower-left corner at (x, y) of the space.
BOOL APIENTRY WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs);

// The platform's system(): writes "shell <command>" to the transcript and runs nothing.
LONG APIENTRY HaloShellCommand(PCSZ pszCommand);

} // extern "C"
