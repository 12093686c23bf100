// HVSHAPI: the HaloView shell services. This part: profiles.
//
// A profile is a text file: "[application]" lines, each followed by its "key=value" lines.
// In names and values a backslash escapes itself, '=', '[', ']' and bytes outside printable
// ASCII are written as "\\", "\=", "\[", "\]" and "\xHH" (ours). Every write is a read-modify-write
// of the whole file under an exclusive flock of the profile's directory, written to a temporary
// file in the same directory and renamed over the profile, so a writer killed at any point
// leaves either the old or the new profile, never a torn one. Reads see the file as it is now,
// so a value written by another process is read back at once. Writes to a read-only profile
// file fail, even for root.
#pragma once

#include "halo/types.h"

extern "C" {

// The user profile: $HALO_USER_INI, else "HALO.INI" under $HALO_ROOT (ours).
#define HINI_PROFILE ((HINI)0)
#define HINI_USERPROFILE ((HINI)0xFFFFFFFF)
#define HINI_SYSTEMPROFILE ((HINI)0xFFFFFFFE)
#define HINI_USER HINI_USERPROFILE
#define HINI_SYSTEM HINI_SYSTEMPROFILE

// Opens (and creates, when missing, as an empty file) the profile at a HaloOS or host path.
// NULLHANDLE on failure (WinGetLastError-style detail is not kept).
HINI APIENTRY PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL APIENTRY PrfCloseProfile(HINI hini);

// Copies the value (or pszDefault when the key is absent) with its terminating NUL into
// pBuffer, cut to cchBufferMax - 1 characters, and returns the bytes copied including the
// NUL. An absent key without default gives 0 (and an empty buffer); an empty value gives 1.
// pszKey NULL: the keys of the application, each NUL-terminated, ended by an extra NUL;
// pszApp NULL: the applications in the same form.
ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault,
                                     PVOID pBuffer, ULONG cchBufferMax);
// The value's leading decimal number (sign allowed), or sDefault when the key is absent or
// does not start with a number.
LONG APIENTRY PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault);
// pszData NULL deletes the key; pszKey NULL deletes the whole application. An application
// left without keys disappears.
BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);

// Binary values; bytes outside printable ASCII are stored as "\xHH". A string counts
// without its NUL in PrfQueryProfileSize (ours).
BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen);
BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                  PULONG pulBufferLength);
BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData,
                                  ULONG cbDataLen);

// ---------------------------------------------------------------------------------------------
// Switch list (task list). Every change is written to the transcript.
// ---------------------------------------------------------------------------------------------
#define MAXNAMEL 60

#define SWL_INVISIBLE 0x01
#define SWL_GRAYED 0x02
#define SWL_VISIBLE 0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE 0x02

struct SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    HAPP hprog;
    ULONG idProcess;  // PID
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    CHAR szSwtitle[MAXNAMEL + 4];
    ULONG bProgType;
};
typedef SWCNTRL *PSWCNTRL;

HSWITCH APIENTRY WinAddSwitchEntry(PSWCNTRL pswctl);
ULONG APIENTRY WinRemoveSwitchEntry(HSWITCH hsw);                   // 0 on success
ULONG APIENTRY WinChangeSwitchEntry(HSWITCH hsw, PSWCNTRL pswctl);  // 0 on success
ULONG APIENTRY WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL pswctl);   // 0 on success
// The entry of a window (pid 0: any process); 0 when it has none.
HSWITCH APIENTRY WinQuerySwitchHandle(HWND hwnd, ULONG pid);
// The process and thread that made the window.
BOOL APIENTRY WinQueryWindowProcess(HWND hwnd, PULONG ppid, PULONG ptid);
// The entries in the order they were added.
ULONG APIENTRY WinQuerySwitchList(HAB hab, PSWCNTRL pswctl, ULONG cMax);

} // extern "C"
