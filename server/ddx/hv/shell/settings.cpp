// The profile settings table and TIV.INI: applied once at start-up, listed to the log with
// the command line, handed to the settings notebook with its get and set routines.
#include <cerrno>
#include <climits>
#include <set>

#include "ddxhooks.h"
#include "extension.h"
#include "font.h"
#include "halo/hvshapi.h"
#include "hvoptions.h"
#include "input.h"
#include "shell.h"

// Valid only while ApplyProfileSettings works on the profile; it closes the handle and puts
// NULLHANDLE back before it returns.
HINI settingsProfile = NULLHANDLE;

// Highest PseudoColor reserve before the display is known: the server shows at most 8 bits.
static constexpr int MostPseudoReserves = 256 - 2;

// ApplySetting and the byte access go by id, not by position, so rows may be reordered but ids
// must stay unique and differ from the end id. stringFlag must match the real type behind the
// untyped pointer. The table is not const because a get routine may redirect a row's variable.
ProfileSettingRec profileSettings[] = {
    {"Notebook1", "Keyboard", 1, 1, 0, &Keyboard, nullptr, SetKeyboardSetting},
    {"Notebook2", "Raise", 2, 1, 0, &Raise, nullptr, nullptr},
    {"Notebook2", "Focus", 3, 1, 0, &Focus, nullptr, nullptr},
    {"Notebook3", "HostTimeout", 22, 0, 0, &HostTimeout, nullptr, nullptr},
    {"Notebook4", "CursorSelect", 4, 1, 0, &CursorSelect, GetCursorSelectSetting,
     SetCursorSelectSetting},
    {"Notebook4", "CursorSize", 5, 1, 0, &CursorSize, nullptr, nullptr},
    {"Notebook4", "CursorFontName", 12, 0, 1, &defaultCursorFontName, nullptr, nullptr},
    {"Notebook5", "rgbPath", 14, 0, 1, &rgbPath, nullptr, nullptr},
    {"Notebook5", "ColorVisual", 6, 0, 0, &ColorVisual, GetColorVisualSetting, nullptr},
    {"Notebook5", "pseudoReserves", 13, 0, 0, &pseudoReserves, nullptr, nullptr},
    {"Notebook6", "defaultFontPath", 16, 0, 1, &defaultFontPath, GetDefaultFontPathSetting,
     SetDefaultFontPathSetting},
    {"Notebook6", "LogFonts", 23, 1, 0, &LogFonts, nullptr, nullptr},
    {"Notebook6", "FontName", 15, 0, 1, &defaultTextFontName, nullptr, nullptr},
    {"Notebook7", "Transfer", 7, 1, 0, &Transfer, nullptr, SetTransferSetting},
    {"Notebook7", "TransferTimeout", 17, 1, 0, &TransferTimeout, nullptr, nullptr},
    {"Notebook8", "LogPath", 18, 0, 1, &logDirectory, nullptr, nullptr},
    {"Notebook8", "DisCopyright", 11, 0, 0, &DisCopyright, nullptr, nullptr},
    {"Notebook8", "Iconify", 8, 0, 0, &Iconify, nullptr, nullptr},
    {"Notebook8", "WinCascade", 9, 1, 0, &WinCascade, nullptr, nullptr},
    {"Notebook8", "OldBugs", 20, 1, 0, &OldBugs, nullptr, nullptr},
    {"Notebook8", "KeyAuto", 10, 1, 0, nullptr, GetKeyAutoSetting, nullptr},
    {"Notebook8", "Shape", 21, 0, 0, &shapeExtensionSetting, nullptr, nullptr},
    {nullptr, nullptr, ProfileSettingEndId, 0, 0, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------------------------
// Strings the settings hold. Copies made here are freed when replaced; values that came from
// elsewhere (the frame's literals, the OS layer's paths) are left to their owners.

static std::set<const void *> &OwnedStrings() {
    // Being local, the set is built on first use, so a setting can be stored before this file's
    // own globals are set up.
    static std::set<const void *> owned;
    return owned;
}

// Stores a private copy of text in *variable; null text is stored as an empty string, so the
// variable is never null afterwards.
void SetSettingString(const char **variable, const char *text) {
    // The copy is made before the old value is freed, so text may point into the string that is
    // being replaced.
    char *copy = strdup(text ? text : "");
    if (!copy) ServerFatalError("Out of memory");
    const char *old = *variable;
    *variable = copy;
    OwnedStrings().insert(copy);
    // erase returns 1 only for a pointer recorded here. A literal or a path owned elsewhere yields
    // 0 and is not freed.
    if (old && OwnedStrings().erase(old)) free(const_cast<char *>(old));
}

void SetSettingString(char **variable, const char *text) {
    SetSettingString(const_cast<const char **>(variable), text);
}

// The leading decimal number of text, as the C library reads it, kept inside int.
static int DecimalValue(const char *text) {
    errno = 0;
    // Text without a leading number gives 0 and "12abc" gives 12. A number too big for long comes
    // back as its limit, which the tests below then bring into the range of int.
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// The profile file.

std::string SettingsProfilePath() {
    // An unset or empty ETC gives an empty path, which the callers take to mean that there is no
    // profile.
    const char *etc = GetEnvTrimmed("ETC");
    if (!etc || !*etc) return std::string();
    return std::string(etc) + "\\TIV.INI";
}

// Whether the very file that is opened exists; the profile is never looked for anywhere else.
bool ProfileExists() {
    std::string path = SettingsProfilePath();
    if (path.empty()) return false;
    FILESTATUS3 info;
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR;
}

// Deletes the profile that opening it created, as long as nothing was written to it.
static void DeleteCreatedProfile() {
    std::string path = SettingsProfilePath();
    FILESTATUS3 info;
    if (path.empty() ||
        DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info) != NO_ERROR)
        return;
    // Only an empty file is removed, so a profile that received any data survives. The caller
    // closes the profile first.
    if (info.cbFile == 0) DosDelete(path.c_str());
}

// Replaces the words for cursor and visual order by their position in the list, since DecimalValue
// would read a word as 0. "XBW" becomes "3" and "PseudoStatic" becomes "4". A value that is
// already a digit matches no word and stays as it is.
void NormalizeProfileWords(HINI profile) {
    static const char *const cursorWords[] = {"HV", "XColor", "XReverseColor", "XBW", "XReverseBW"};
    static const char *const visualWords[] = {"Default", "Static", "Pseudo", "StaticPseudo",
                                              "PseudoStatic"};
    struct Normalized {
        const char *application, *key;
        const char *const *words;
    };
    static const Normalized settings[] = {{"Notebook4", "CursorSelect", cursorWords},
                                          {"Notebook5", "ColorVisual", visualWords}};
    for (const Normalized &s : settings) {
        char value[256];
        if (!PrfQueryProfileString(profile, s.application, s.key, nullptr, value, sizeof value))
            continue;
        // Both word lists must hold exactly five entries, and their order is the numbering that
        // CursorSelect and ColorVisual use.
        for (int i = 0; i < 5; i++) {
            if (strcmp(value, s.words[i]) != 0) continue;
            char digit[2] = {static_cast<char>('0' + i), '\0'};
            PrfWriteProfileString(profile, s.application, s.key, digit);
            break;
        }
    }
}

// Stores one profile value. Settings that need more than a plain store have their own case by row
// id; the rest go through the default branch as integers.
static void ApplySetting(ProfileSettingRec &row, const char *value) {
    switch (row.id) {
        case 1:
            Keyboard = DecimalValue(value);
            SetKeyboardType(Keyboard);
            break;
        case 4:
            CursorSelect = DecimalValue(value);
            // The set routine turns the number into the three cursor flags, which are what the
            // cursor options of the command line change too.
            SetCursorSelectSetting(&row.variable);
            break;
        case 6:
            ColorVisual = DecimalValue(value);
            // This row has no set routine, so the visual ranks are derived only here, while the
            // profile is being read.
            ApplyColorVisualSetting(ColorVisual);
            break;
        case 12:
        case 15:
            SetSettingString(static_cast<const char **>(row.variable), value);
            break;
        case 14:
            SetSettingString(&rgbPath, value);
            // The FromProfile flag records that the path was set by the profile; the font path and
            // the log directory below do the same.
            rgbPathFromProfile = 1;
            break;
        case 16:
            SetSettingString(&defaultFontPath, value);
            defaultFontPathFromProfile = 1;
            break;
        case 18:
            SetSettingString(&logDirectory, value);
            logDirectoryFromProfile = 1;
            break;
        case 13:
            // Passes 256 entries, so the stored reserve lies between 0 and 254 whatever the
            // profile holds.
            pseudoReserves = ClampPseudoReserves(DecimalValue(value), MostPseudoReserves + 2);
            break;
        default:
            // KeyAuto has no variable until the notebook's get routine points it at the live
            // keyboard; its saved value is not applied.
            if (row.variable && !row.stringFlag) SetProfileSettingInt(row, DecimalValue(value));
            break;
    }
}

// With listing non-zero the values are only logged; otherwise each one found is applied.
void ApplyProfileSettings(int argc, char **argv, int listing) {
    // The option suppresses applying but not listing, so the log still shows what the profile
    // contains.
    if (!listing)
        for (int i = 1; i < argc; i++)
            if (strcmp(argv[i], "-ignoresavedsettings") == 0) return;

    // Must be read before the profile is opened, because opening creates the file and it would
    // then seem to have existed all along.
    bool existed = ProfileExists();
    if (listing) {
        ErrorF("------- tiv.ini settings:\n");
        if (!existed) ErrorF("TIV.INI DOES NOT EXIST !!!\n");
    }
    if (SettingsProfilePath().empty() || !OpenSettingsProfile()) return;
    // Runs before the loop so that both the listing and ApplySetting see digits. This means a
    // listing can also rewrite words in the file.
    NormalizeProfileWords(settingsProfile);

    for (int i = 0; i < ProfileSettingMaxRows && profileSettings[i].id != ProfileSettingEndId;
         i++) {
        ProfileSettingRec &row = profileSettings[i];
        char value[1024];
        // A key that is absent returns 0, and its variable keeps the value it had.
        if (!PrfQueryProfileString(settingsProfile, row.application, row.key, nullptr, value,
                                   sizeof value))
            continue;
        if (listing)
            ErrorF("app: %s key: %s setting: %s\n", row.application, row.key, value);
        else
            ApplySetting(row, value);
    }
    if (listing) ErrorF("------- end of settings\n");
    PrfCloseProfile(settingsProfile);
    settingsProfile = NULLHANDLE;
    if (!existed) DeleteCreatedProfile();
}

// Brings the variables up to date with the live state. The routines get the address of the row's
// variable field, not of the value, so that KeyAuto can point its row at the keyboard's own
// control.
void RunSettingGetHandlers() {
    for (int i = 0; i < ProfileSettingMaxRows && profileSettings[i].id != ProfileSettingEndId; i++)
        if (profileSettings[i].getRoutine)
            profileSettings[i].getRoutine(&profileSettings[i].variable);
}

// Pushes the variables out to the running server. Rows without a set routine take effect just by
// being stored.
void RunSettingSetHandlers() {
    for (int i = 0; i < ProfileSettingMaxRows && profileSettings[i].id != ProfileSettingEndId; i++)
        if (profileSettings[i].setRoutine)
            profileSettings[i].setRoutine(&profileSettings[i].variable);
}

// ---------------------------------------------------------------------------------------------
// Visual order and cursor choice.

void ApplyColorVisualSetting(int value) {
    // Ranks continue from the counter. Starting at 0, value 3 gives static 1 and pseudo 2 and
    // leaves the counter at 2; value 4 gives the same ranks the other way round.
    int &counter = hvVisualRankCounter;
    switch (value) {
        case 1:
            hvStaticVisualRank = counter + 1;
            counter += 1;
            break;
        case 2:
            hvPseudoVisualRank = counter + 1;
            counter += 1;
            break;
        case 3:
            hvStaticVisualRank = counter + 1;
            hvPseudoVisualRank = counter + 2;
            counter += 2;
            break;
        case 4:
            hvPseudoVisualRank = counter + 1;
            hvStaticVisualRank = counter + 2;
            counter += 2;
            break;
        // Zero and unknown values leave the ranks and the counter alone, and no profile order is
        // left for the command line to replace.
        default:
            hvVisualOrderFromProfile = 0;
            return;
    }
    hvVisualOrderFromProfile = 1;
}

// Works ColorVisual out from the ranks. With static 1 and pseudo 2 the counter is 2 and equals the
// pseudo rank, so pseudo came last and the result is 3.
void GetColorVisualSetting(void **) {
    int counter = hvVisualRankCounter;
    if (counter == 0)
        ColorVisual = 0;
    else if (counter == 1)
        ColorVisual = hvStaticVisualRank == 1 ? 1 : 2;
    else
        ColorVisual = hvPseudoVisualRank == counter ? 3 : 4;
}

// The inverse of SetCursorSelectSetting. Without X cursors the colour and reverse flags do not
// matter and the result is 0.
void GetCursorSelectSetting(void **) {
    if (!hvUseXCursors)
        CursorSelect = 0;
    else if (hvColorCursors)
        CursorSelect = hvReverseCursors ? 2 : 1;
    else
        CursorSelect = hvReverseCursors ? 4 : 3;
}

void SetCursorSelectSetting(void **) {
    if (CursorSelect == 0) {
        hvUseXCursors = 0;
        return;
    }
    // A number outside 0 to 4 leaves the current cursor flags unchanged.
    if (CursorSelect < 1 || CursorSelect > 4) return;
    hvUseXCursors = 1;
    // Values 1 and 2 are the colour cursors, 2 and 4 the reversed ones: 4 gives colour 0 and
    // reverse 1.
    hvColorCursors = CursorSelect <= 2;
    hvReverseCursors = CursorSelect == 2 || CursorSelect == 4;
}

// ---------------------------------------------------------------------------------------------
// Live settings.

void GetKeyAutoSetting(void **variable) {
    DeviceIntPtr keyboard = coreKeyboard;
    *variable =
        keyboard && keyboard->kbdFeedbacks ? &keyboard->kbdFeedbacks->controls.repeatAll : nullptr;
}

void GetDefaultFontPathSetting(void **variable) {
    int count = 0, length = 0;
    const uint8_t *path = GetFontPath(&count, &length);
    std::string text;
    // Each path element is a length byte followed by that many characters. The bytes 3 abc 2 de
    // are read at offsets 0 and 4 and give "abc,de".
    for (int i = 0, at = 0; path && i < count && at < length; i++) {
        int n = path[at];
        // Stops at an element whose stated length runs past the end of the data, so nothing beyond
        // length is read.
        if (at + 1 + n > length) break;
        if (!text.empty()) text += ',';
        text.append(reinterpret_cast<const char *>(path + at + 1), static_cast<size_t>(n));
        at += 1 + n;
    }
    SetSettingString(static_cast<char **>(*variable), text.c_str());
}

void SetDefaultFontPathSetting(void **variable) {
    const char *text = *static_cast<char **>(*variable);
    // A result of 0 means the path was accepted. A null setting is passed on as an empty string.
    if (SetFontPathFromString(text ? text : "") == 0) return;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    WinMessageBox(HWND_DESKTOP, hwndServer,
                  "The new font path is not valid.\nTIV will retain the current font path.",
                  "TIV Configuration", 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

void SetKeyboardSetting(void **) {
    SetKeyboardType(Keyboard);
}

void SetTransferSetting(void **) {
    hvSetTransferMode();
}
