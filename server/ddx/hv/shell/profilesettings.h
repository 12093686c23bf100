// One row of the profile settings table: where a setting lives in TIV.INI, the variable that
// holds it while the server runs, and the routines that refresh it from the live state or
// apply it. The server and the settings notebook in TIVRES both walk the table, so this
// header needs nothing but the C library.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct ProfileSettingRec;
// Called with the address of the row's variable field.
typedef void (*ProfileSettingProc)(void **variable);

struct ProfileSettingRec {
    const char *application; // "Notebook1" to "Notebook8"
    const char *key;
    int32_t id;           // ProfileSettingEndId ends the table
    int32_t notebookFlag; // shown by the notebook
    int32_t stringFlag;   // 1: the variable is a char *, 0: an int
    void *variable;       // NULL until a get routine points it somewhere
    ProfileSettingProc getRoutine;
    ProfileSettingProc setRoutine;
};

constexpr int32_t ProfileSettingEndId = 32;
constexpr int ProfileSettingMaxRows = 50;
// WinCascade is held in one byte.
constexpr int32_t ProfileSettingByteId = 9;

// Integer value of a row (0 for a row without a variable).
inline int ProfileSettingInt(const ProfileSettingRec &row) {
    if (!row.variable || row.stringFlag) return 0;
    if (row.id == ProfileSettingByteId) return *static_cast<unsigned char *>(row.variable);
    return *static_cast<int *>(row.variable);
}

inline void SetProfileSettingInt(const ProfileSettingRec &row, int value) {
    if (!row.variable || row.stringFlag) return;
    if (row.id == ProfileSettingByteId)
        *static_cast<unsigned char *>(row.variable) = static_cast<unsigned char>(value);
    else
        *static_cast<int *>(row.variable) = value;
}

// Text of a string row ("" when it has none).
inline const char *ProfileSettingText(const ProfileSettingRec &row) {
    if (!row.variable || !row.stringFlag) return "";
    const char *text = *static_cast<char **>(row.variable);
    return text ? text : "";
}

// The rows of a table up to its end row, at most ProfileSettingMaxRows.
inline int ProfileSettingCount(const ProfileSettingRec *table) {
    int n = 0;
    while (n < ProfileSettingMaxRows && table[n].id != ProfileSettingEndId) n++;
    return n;
}
