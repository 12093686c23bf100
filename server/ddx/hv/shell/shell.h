// The server's shell: the profile settings, the device options and the command line, the
// control window with its menu, and the about dialog. Everything here runs on the HaloView
// thread.
#pragma once

#include <string>

#include "hvframe.h"
#include "profilesettings.h"

// Puts the shell's routines into shellHooks and the server program's own resources (the X
// logo pointer) in place; the server's main calls it before ServerMain.
void hvInstallShellHooks();

// ---------------------------------------------------------------------------------------------
// Profile settings (TIV.INI).

extern ProfileSettingRec profileSettings[];
extern HINI settingsProfile;
// The path of TIV.INI: ETC followed by "\TIV.INI"; empty when ETC is not set.
std::string SettingsProfilePath();
// phase 0 applies the profile (before the log and the command line), 1 lists it to the log.
void ApplyProfileSettings(int argc, char **argv, int listing);
void RunSettingGetHandlers();
void RunSettingSetHandlers();
bool ProfileExists();
void NormalizeProfileWords(HINI profile);
void ApplyColorVisualSetting(int value);
// Keeps a copy of text in *variable; only copies made here are ever freed.
void SetSettingString(char **variable, const char *text);
void SetSettingString(const char **variable, const char *text);

void GetKeyAutoSetting(void **variable);
void GetCursorSelectSetting(void **variable);
void GetColorVisualSetting(void **variable);
void GetDefaultFontPathSetting(void **variable);
void SetKeyboardSetting(void **variable);
void SetTransferSetting(void **variable);
void SetDefaultFontPathSetting(void **variable);
void SetCursorSelectSetting(void **variable);

// ---------------------------------------------------------------------------------------------
// Device options and the command line.

typedef int (*DeviceOptionProc)(char **argv, int remaining);
struct DeviceOptionRec {
    const char *option; // compared exactly
    const char *help;   // NULL: not listed
    DeviceOptionProc handler;
};
extern const DeviceOptionRec deviceOptions[];
extern const int deviceOptionCount;

int ProcessDeviceOptions(int argc, char **argv, int index);
void ListDeviceOptions();
// The visual order asked for on the command line: the first option after a profile order
// starts a new one.
void RankPseudoColorVisual();
void RankStaticColorVisual();

struct KeyboardModelRec {
    const char *name; // compared case-blind
    int type;         // as the Keyboard setting holds it; 0 ends the table
    USHORT menuItem;
};
extern const KeyboardModelRec keyboardModels[];

void ParseServerArguments(int argc, char **argv);
// Ends the process with a user error box ("X Server User Error!").
[[noreturn]] void UserErrorExit(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Control window.

// The menu commands and keyboard items of the control window (TIVRES menu 256).
enum ControlMenuId : USHORT {
    IDM_REFRESH = 259,
    IDM_USERMARK = 260,
    IDM_HEAPCHECK = 261,
    IDM_DEBUG_SPARE = 262,
    IDM_LOWER = 263,
    IDM_RAISE = 264,
    IDM_CLOSE = 265,
    IDM_INSTALLCMAP = 267,
    IDM_INITIAL_SETTINGS = 268,
    IDM_SETTINGS = 269,
    IDM_SAVEPOSITION = 270,
    IDM_KEYBOARD102 = 271,
    IDM_KEYBOARD106 = 272,
    IDM_KEYBOARDA01 = 273,
    IDM_KEYBOARD001 = 274,
    IDM_CLICKFRAMETORAISE = 275,
    IDM_EXPLICITFOCUS = 276,
    IDM_KEYBOARD101 = 278,
    IDM_TRANSFER = 280,
    IDM_RESET = 281,
    IDM_TRACE = 291,
    IDM_FLUSH = 292,
    IDM_HEAPCHK = 293,
    IDM_WINDUMP = 294,
    IDM_HELPCONTENTS = 359,
    IDM_ABOUT = 615,
    IDM_HELP = 694,
};
constexpr ULONG IDD_NOTEBOOK = 300;
constexpr ULONG IDD_INITIAL_SETTINGS = 301;
constexpr ULONG IDP_XLOGO = 5102;

extern USHORT traceMarkCount;
extern int modalDialogOpen;
extern int aboutOpen;
extern ULONG aboutDialogId;
extern char *stringTable[15];

MRESULT EXPENTRY ControlWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY AboutDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void hvAfterCommandLine();
Bool LoadStringTable();
void SaveControlWindowPosition();
bool OpenSettingsProfile();
void hvSetTransferMode();
void ClearCutBuffers();
void SetMenuItemCheck(HWND window, USHORT item, bool check);
void UncheckAndDisableMenuItem(HWND window, USHORT item);
BOOL EXPENTRY romajiHaltHook(HAB anchor, PQMSG message, ULONG flags);
// Shows the about dialog as the start-up logo (from the command line's end).
void ShowStartupLogo();
// The title of the Close or Reset confirmation for the number of connected clients.
std::string ConfirmationTitle(bool closing, int clients);
// Formats a resource string that must hold exactly one integer conversion; the fallback when
// it does not.
std::string FormatWithCount(const char *format, int count, const char *fallback);
