// The settings notebook: one page per profile application, one entry field per setting.
// Nothing changes until OK: then the variables take the new values and TIV.INI is written.
// Cancel leaves both as they were.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "halo/hvshapi.h"
#include "profilesettings.h"
#include "tivres.h"

namespace {

// Fills a tabbed dialog from the caller's table of profile settings and, on OK, carries the
// entries back to the settings' variables and the profile. WM_INITDLG registers a NotebookState
// under the dialog's window and builds the pages, while FillPage records which table row stands
// behind each entry field. ApplyAndSave follows that record the other way, so filling must come
// first. OK, Cancel and closing all end in DropState. ownedStrings outlives the dialog, because a
// string stored through one may be replaced through the next.
struct Page {
    const char *application;
    const char *tab;
    const char *title;
};
const Page pages[] = {
    {"Notebook1", "~Keyboard", "Keyboard type (101, 102, 106, 107 or 124)"},
    {"Notebook2", "~Windows", "Raising and focus of X windows"},
    {"Notebook3", "~Network", "Host name lookups"},
    {"Notebook4", "~Cursor", "X cursors"},
    {"Notebook5", "C~olor", "Colours and visuals"},
    {"Notebook6", "~Fonts", "Fonts and the font path"},
    {"Notebook7", "C~lipboard", "Cut and paste with the desktop"},
    {"Notebook8", "~Server", "Server start-up and behaviour"},
};
constexpr int PageCount = sizeof pages / sizeof *pages;

// Strings this module allocated for string settings; only those are ever freed here.
std::set<const void *> ownedStrings;

// Belongs to one open dialog; the notebooks map holds it until DropState deletes it. The table
// stays the caller's and must outlive the dialog.
struct NotebookState {
    ProfileSettingRec *table = nullptr;
    HWND pageWindows[PageCount] = {};
    // The rows shown on each page, in the order of their entry fields.
    std::vector<int> rows[PageCount];
};

std::map<HWND, NotebookState *> notebooks;

NotebookState *StateOf(HWND dialog) {
    auto it = notebooks.find(dialog);
    return it == notebooks.end() ? nullptr : it->second;
}

void DropState(HWND dialog) {
    auto it = notebooks.find(dialog);
    if (it == notebooks.end()) return;
    delete it->second;
    notebooks.erase(it);
}

std::string ValueText(const ProfileSettingRec &row) {
    if (row.stringFlag) return ProfileSettingText(row);
    char text[16];
    snprintf(text, sizeof text, "%d", ProfileSettingInt(row));
    return text;
}

std::string EntryText(HWND page, ULONG id) {
    char text[1024];
    WinQueryDlgItemText(page, id, sizeof text, text);
    return text;
}

// The profile the server reads: ETC followed by "\TIV.INI".
std::string ProfilePath() {
    PCSZ etc = nullptr;
    // The empty result tells ApplyAndSave to set the variables without writing a file.
    if (DosScanEnv("ETC", &etc) != NO_ERROR || !etc || !*etc) return std::string();
    std::string dir = etc;
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    return dir + "\\TIV.INI";
}

// r walks the settings while shown counts those of this page. If rows 4 and 9 are the first
// matches, rows[index] becomes {4, 9} and they use entry fields 350 and 351. Matches beyond
// SettingsPageRows get no field, so OK leaves them alone.
void FillPage(NotebookState &state, int index, HWND page) {
    WinSetDlgItemText(page, IDC_PAGE_TITLE, pages[index].title);
    int shown = 0;
    for (int r = 0; r < ProfileSettingCount(state.table) && shown < SettingsPageRows; r++) {
        const ProfileSettingRec &row = state.table[r];
        if (strcmp(row.application, pages[index].application) != 0) continue;
        state.rows[index].push_back(r);
        WinSetDlgItemText(page, IDC_LABEL_FIRST + shown, row.key);
        // 1023 characters and the NUL just fill the 1024-byte buffer in EntryText; change both
        // together.
        WinSendDlgItemMsg(page, IDC_ENTRY_FIRST + shown, EM_SETTEXTLIMIT, MPFROMSHORT(1023),
                          nullptr);
        WinSetDlgItemText(page, IDC_ENTRY_FIRST + shown, ValueText(row).c_str());
        // A setting without a variable (the live auto-repeat without a keyboard) is shown
        // but cannot be edited.
        if (!row.variable) WinEnableControl(page, IDC_ENTRY_FIRST + shown, FALSE);
        shown++;
    }
    // The template holds all seven rows, so spare ones are hidden: with five shown, labels 335 and
    // 336 and entries 355 and 356.
    for (int i = shown; i < SettingsPageRows; i++) {
        WinShowWindow(WinWindowFromID(page, IDC_LABEL_FIRST + i), FALSE);
        WinShowWindow(WinWindowFromID(page, IDC_ENTRY_FIRST + i), FALSE);
    }
}

void BuildNotebook(HWND dialog, NotebookState &state) {
    HWND book = WinWindowFromID(dialog, IDC_NOTEBOOK);
    if (!book) return;
    HMODULE self = NULLHANDLE;
    DosQueryModuleHandle("TIVRES", &self);
    // Eight tabs side by side across the top.
    WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(56, 22), MPFROMSHORT(BKA_MAJORTAB));
    for (int i = 0; i < PageCount; i++) {
        ULONG page = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, nullptr,
                                           MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
        // A page that fails here or below keeps a null window, and ApplyAndSave passes over it;
        // the other pages still work.
        if (!page) continue;
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(page), MPFROMP(pages[i].tab));
        HWND window = WinLoadDlg(dialog, dialog, WinDefDlgProc, self, IDD_SETTINGS_PAGE, nullptr);
        if (!window) continue;
        state.pageWindows[i] = window;
        FillPage(state, i, window);
        WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page), MPFROMLONG(window));
    }
}

// An unchanged text keeps the old pointer, and a failed copy keeps the old value.
void StoreString(const ProfileSettingRec &row, const std::string &text) {
    auto **variable = static_cast<char **>(row.variable);
    if (*variable && text == *variable) return;
    char *copy = strdup(text.c_str());
    if (!copy) return;
    char *old = *variable;
    *variable = copy;
    ownedStrings.insert(copy);
    // The old string may be a literal or belong to other code. erase returns 1 only for a copy
    // made here, and only then is it freed.
    if (old && ownedStrings.erase(old)) free(old);
}

// OK: the entries become the settings and are saved.
void ApplyAndSave(NotebookState &state) {
    std::string path = ProfilePath();
    // Without a profile the loop still sets the variables; just the writes are skipped.
    HINI profile = path.empty() ? NULLHANDLE : PrfOpenProfile(NULLHANDLE, path.c_str());
    for (int p = 0; p < PageCount; p++) {
        HWND page = state.pageWindows[p];
        if (!page) continue;
        for (size_t shown = 0; shown < state.rows[p].size(); shown++) {
            const ProfileSettingRec &row = state.table[state.rows[p][shown]];
            if (!row.variable) continue;
            std::string text = EntryText(page, IDC_ENTRY_FIRST + static_cast<ULONG>(shown));
            if (row.stringFlag) {
                StoreString(row, text);
            } else {
                SetProfileSettingInt(row, static_cast<int>(strtol(text.c_str(), nullptr, 10)));
                // strtol stops at the first non-digit, so "12abc" gives 12 and an empty field 0.
                // Reading the variable back saves what the setting holds, not what was typed.
                text = ValueText(row);
            }
            if (profile) PrfWriteProfileString(profile, row.application, row.key, text.c_str());
        }
    }
    if (profile) PrfCloseProfile(profile);
}

} // namespace

extern "C" MRESULT EXPENTRY TIVNOTEBOOKDLGPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG: {
            auto *table = static_cast<ProfileSettingRec *>(mp2);
            if (table) {
                auto *state = new NotebookState;
                state->table = table;
                // Later messages find the state through this entry. A dialog opened without a
                // table has none: its notebook stays empty and OK merely closes it.
                notebooks[hwnd] = state;
                BuildNotebook(hwnd, *state);
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        }
        case WM_COMMAND: {
            USHORT id = SHORT1FROMMP(mp1);
            if (id == IDC_HELP) {
                if (HWND help = WinQueryHelpInstance(hwnd))
                    WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(710), MPFROMSHORT(HM_RESOURCEID));
                return nullptr;
            }
            if (id != DID_OK && id != DID_CANCEL) break;
            NotebookState *state = StateOf(hwnd);
            if (state && id == DID_OK) ApplyAndSave(*state);
            DropState(hwnd);
            WinDismissDlg(hwnd, id);
            return nullptr;
        }
        case WM_CLOSE:
            DropState(hwnd);
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        default:
            break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
