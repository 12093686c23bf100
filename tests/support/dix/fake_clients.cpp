/*
 * Builds client records straight into the server's global tables and tears that state down between
 * tests. MakeClient fills a slot and its resource row; ResetDix empties slots, rows, atoms,
 * resource types and dispatch vectors, so client pointers handed out earlier dangle afterwards.
 */
#include <cstring>

#include "atom.h"
#include "dix_double.h"
#include "os.h"
#include "extension.h"
#include "resource.h"

namespace dixtest {

ClientPtr MakeClient(int index) {
    auto *client = new ClientRec;
    std::memset(client, 0, sizeof *client);
    client->index = index;
    client->idBase = static_cast<XID>(index) << CLIENTOFFSET;
    client->closeMode = index == 0 ? CloseRetainPermanent : CloseDestroyAll;
    client->requestVector = RequestVector;
    clientTable[index] = client;
    if (index == 0) internalClient = client;
    // The count covers the highest index used: slot 3 makes it at least 4.
    if (index >= clientSlotsInUse) clientSlotsInUse = index + 1;
    if (!InitClientResourceTable(client)) {
        clientTable[index] = nullptr;
        delete client;
        return nullptr;
    }
    return client;
}

void ResetDix() {
    FailAllocationsAfter(-1);
    ShutDownExtensions();
    // Resources go while the records still exist, highest slot first, so slot 0 comes last.
    for (int i = MAXCLIENTS - 1; i >= 0; i--) {
        if (clientTable[i] && clientResources[i].bucketCount) FreeResourcesOfClient(clientTable[i]);
    }
    for (int i = 0; i < MAXCLIENTS; i++) {
        delete clientTable[i];
        clientTable[i] = nullptr;
        if (clientResources[i].bucketCount) {
            xrelease(clientResources[i].buckets);
            clientResources[i] = {};
        }
    }
    internalClient = nullptr;
    clientSlotsInUse = 1;
    lowestFreeSlot = 1;
    FreeAtomTable();
    xrelease(ResourceTypeTable);
    ResourceTypeTable = nullptr;
    lastResourceType = 0;
    for (int i = 0; i < 256; i++) {
        RequestVector[i] = nullptr;
        SwappedRequestVector[i] = nullptr;
        ReplySwapTable[i] = nullptr;
    }
    for (auto &slot : EventSwapTable) slot = nullptr;
    // Output is keyed by record address, which a later ClientRec may reuse and so inherit old
    // bytes.
    ClearOutput();
    ClearLog();
}

} // namespace dixtest
