// A client's save set: windows of other clients that its close-down puts back and maps.
#include "client.h"
#include "os.h"
#include "window.h"

// Keeps each client's save set as an array in insertion order, one slot per window, grown on
// insert and closed up on delete. Inserting a window already there or deleting a missing one
// succeeds without a change. On BadAlloc the old array and count stay as they were.
int ChangeClientSaveSet(ClientPtr client, WindowPtr window, int mode) {
    int at = -1;
    for (int i = 0; i < client->saveSetCount; i++) {
        if (client->saveSet[i] == window) {
            at = i;
            break;
        }
    }
    if (mode == SetModeInsert) {
        if (at >= 0) return Success;
        auto **grown = static_cast<WindowPtr *>(xrealloc(
            client->saveSet, (static_cast<size_t>(client->saveSetCount) + 1) * sizeof(WindowPtr)));
        if (!grown) return BadAlloc;
        client->saveSet = grown;
        client->saveSet[client->saveSetCount++] = window;
        return Success;
    }
    if (mode == SetModeDelete) {
        if (at < 0) return Success;
        for (int i = at + 1; i < client->saveSetCount; i++)
            client->saveSet[i - 1] = client->saveSet[i];
        client->saveSetCount--;
        // An empty set keeps no array, so xrealloc is not asked for zero bytes here and the next
        // insert starts from null.
        if (client->saveSetCount == 0) {
            xrelease(client->saveSet);
            client->saveSet = nullptr;
        } else if (auto **shrunk = static_cast<WindowPtr *>(
                       xrealloc(client->saveSet,
                                static_cast<size_t>(client->saveSetCount) * sizeof(WindowPtr)))) {
            // When shrinking fails the larger array simply stays in use.
            client->saveSet = shrunk;
        }
    }
    return Success;
}

void RemoveWindowFromSaveSets(WindowPtr window) {
    for (int i = 0; i < clientSlotsInUse && i < MAXCLIENTS; i++) {
        ClientPtr c = clientTable[i];
        // Clients without the window are left unchanged, as deleting a missing entry does nothing.
        if (c && c->saveSetCount > 0) ChangeClientSaveSet(c, window, SetModeDelete);
    }
}
