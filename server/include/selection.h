// Selections: one entry per selection atom ever owned since the table was last reset.
#pragma once

#include "misc.h"

struct WindowRec;
struct ClientRec;

struct SelectionRec {
    Atom selection;
    TimeStampRec lastChange; // the last SetSelectionOwner that took effect
    XID ownerWindowId;       // 0 (None) when nobody owns it
    WindowRec *ownerWindow;
    ClientRec *ownerClient;
};

extern SelectionRec *selectionTable;
extern int selectionCount;

// Forgets every selection; the clipboard bridge does this when it is first set up.
void ResetSelectionTable();
// ClearWindowSelections (window.h) and ClearClientSelections (client.h) drop owners.

int ProcSetSelectionOwner(ClientRec *client);
int ProcGetSelectionOwner(ClientRec *client);
int ProcConvertSelection(ClientRec *client);
