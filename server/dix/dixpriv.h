// Shared inside the protocol core only.
#pragma once

#include "client.h"
#include "resource.h"
#include "window.h"

// The length of the request in hand, in 4-byte units.
inline CARD16 RequestUnits(const ClientRec *client) {
    return GetCard16(client->requestData, 2);
}
// Fails a request with `error`, naming `value` as what was wrong.
inline int Fail(ClientPtr client, XID value, int error) {
    client->badValue = value;
    return error;
}

// The first 8 bytes of a reply: its type, the byte of data it carries, the client's sequence
// number and the length of what follows the 32-byte reply, in 4-byte units.
inline void ReplyHead(CARD8 *reply, ClientPtr client, CARD8 data, CARD32 length) {
    reply[0] = 1;
    reply[1] = data;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 4, length);
}

// Points the client's drawable cache at the first screen's root window.
void ResetCachedDrawable(ClientPtr client);

// Writes a reply of `bytes` bytes: plain, or through the reply swapper of the request's
// major opcode for a byte-swapped client.
void WriteReplyToClient(ClientPtr client, int bytes, void *reply);

// The body of the requests that free one resource by id (FreeGC, CloseFont, FreeCursor): a
// 2-unit request whose id must name a resource of the type, else the error with the id.
int FreeRequestedResource(ClientPtr client, RESTYPE type, int error);
// Writes the list that follows a reply: for a byte-swapped client through `swapper`, which is
// kept as its replySwapProc, else as it is.
void WriteReplyList(ClientPtr client, int bytes, void *list, ReplySwapPtr swapper);
