// The client table and the vectors every request and every swapped output goes through.

#include "client.h"
#include "events.h"
#include "os.h"
#include "dixpriv.h"
#include "swap.h"

#include <cstring>

ClientPtr clientTable[MAXCLIENTS];
ClientPtr internalClient = nullptr;
int clientSlotsInUse = 1;
int lowestFreeSlot = 1;
int connectedClients = 0;

RequestProc InitialRequestVector[256];
RequestProc RequestVector[256];
RequestProc SwappedRequestVector[256];
ReplySwapPtr ReplySwapTable[256];
EventSwapPtr EventSwapTable[128];

int ProcBadRequest(ClientPtr) {
    return BadRequest;
}

// A reply without a swapper is a server fault that one client's request exposed: the
// client cannot be answered in its byte order, so it goes; everyone else is served on.
void NotImplemented(ClientPtr client, int, void *) {
    int major = client && client->requestData ? client->requestData[0] : -1;
    ErrorF("Not implemented: reply swapping of request %d, closing client %d\n", major,
           client ? client->index : -1);
    if (client) MarkClientForClose(client);
}

// The event writer checks the slot before calling it; reaching this anyway sends
// nothing meaningful, but keeps the server up.
void NotImplemented(const EventRec *from, EventRec *to) {
    ErrorF("Not implemented: event swapping of type %d\n", from ? from->bytes[0] & 0x7F : -1);
    if (to) std::memset(to->bytes, 0, sizeof to->bytes);
}

void FillRequestVectorDefaults() {
    InstallCoreSwappers();
    for (int op = 0; op < 256; op++) {
        if (InitialRequestVector[op] == nullptr) InitialRequestVector[op] = ProcBadRequest;
        if (RequestVector[op] == nullptr) {
            RequestVector[op] = ProcBadRequest;
            SwappedRequestVector[op] = ProcBadRequest;
            ReplySwapTable[op] = NotImplemented;
        } else {
            if (SwappedRequestVector[op] == nullptr) SwappedRequestVector[op] = ProcBadRequest;
            if (ReplySwapTable[op] == nullptr) ReplySwapTable[op] = NotImplemented;
        }
    }
    EventSwapTable[1] = NotImplemented;
    for (int t = 35; t < 128; t++) EventSwapTable[t] = NotImplemented;
}

void MarkClientForClose(ClientPtr client) {
    client->noClientException = -1;
}

// Here beside the vectors, so that layers which report errors from outside a request (the font
// layer's workers) need none of the client life cycle.
void WriteProtocolError(ClientPtr client, CARD8 major, CARD16 minor, XID badValue, CARD8 code) {
    // A client in connection set-up cannot read an error: it is closed instead.
    if (client->requestVector == InitialRequestVector) {
        MarkClientForClose(client);
        return;
    }
    EventRec error = {};
    error.bytes[0] = 0;
    error.bytes[1] = code;
    PutCard16(error.bytes, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(error.bytes, 4, badValue);
    PutCard16(error.bytes, 8, minor);
    error.bytes[10] = major;
    if (client->byteSwapped) {
        EventRec swapped = {};
        EventSwapTable[0](&error, &swapped);
        QueueClientOutput(client, sizeof swapped.bytes, swapped.bytes);
    } else {
        QueueClientOutput(client, sizeof error.bytes, error.bytes);
    }
}

void WriteReplyToClient(ClientPtr client, int bytes, void *reply) {
    if (client->byteSwapped && client->requestData)
        ReplySwapTable[client->requestData[0]](client, bytes, reply);
    else
        QueueClientOutput(client, bytes, reply);
}
