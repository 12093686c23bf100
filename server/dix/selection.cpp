// The selection table: who owns each selection atom. Owners go with their window or client.
#include "selection.h"

#include "client.h"
#include "os.h"
#include "window.h"

SelectionRec *selectionTable = nullptr;
int selectionCount = 0;

namespace {

void DropOwner(SelectionRec &s) {
    s.ownerWindowId = 0;
    s.ownerWindow = nullptr;
    s.ownerClient = nullptr;
}

} // namespace

void ResetSelectionTable() {
    xrelease(selectionTable);
    selectionTable = nullptr;
    selectionCount = 0;
}

void ClearWindowSelections(WindowPtr window) {
    for (int i = 0; i < selectionCount; i++)
        if (selectionTable[i].ownerWindow == window) DropOwner(selectionTable[i]);
}

void ClearClientSelections(ClientPtr client) {
    for (int i = 0; i < selectionCount; i++)
        if (selectionTable[i].ownerClient == client) DropOwner(selectionTable[i]);
}
