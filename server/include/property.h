// Window properties: the named values a window carries, and the requests that change them.
#pragma once

#include "misc.h"

struct WindowRec;
struct ClientRec;

struct PropertyRec {
    PropertyRec *next; // the window's list runs from the newest to the oldest
    Atom name;
    Atom type;
    INT16 format;  // 8, 16 or 32 bits per unit
    CARD32 size;   // units of the value
    uint8_t *data; // size x format/8 bytes, server byte order; null when empty
};

// Change modes of ChangeProperty.
constexpr int PropModeReplace = 0;
constexpr int PropModePrepend = 1;
constexpr int PropModeAppend = 2;

// PropertyNotify states.
constexpr int PropertyNewValue = 0;
constexpr int PropertyDelete = 1;

// No property grows beyond this many bytes: Prepend and Append past it answer BadAlloc.
constexpr size_t MaxPropertyBytes = 64u << 20;

// Stores `units` units of `format` bits; Success, BadMatch or BadAlloc. Announces the change.
int StoreWindowProperty(WindowRec *window, Atom name, Atom type, int format, int mode, CARD32 units,
                        const void *value);
// Success also when the window has no such property.
int RemoveWindowProperty(WindowRec *window, Atom name);
// RemoveAllWindowProperties (window.h) empties a window being destroyed.

int ProcChangeProperty(ClientRec *client);
int ProcDeleteProperty(ClientRec *client);
int ProcGetProperty(ClientRec *client);
int ProcListProperties(ClientRec *client);
int ProcRotateProperties(ClientRec *client);
