// The OS layer's record of one connection and its buffers.
#pragma once

#include "misc.h"

struct InputBufferRec;
struct OutputBufferRec;

struct OsConnectionRec {
    int socketSlot;          // slot of the connection's socket
    InputBufferRec *input;   // request input buffer, none until the first read
    OutputBufferRec *output; // reply output buffer, none until the first write
    CARD32 authorizationId;  // set by AuthorizeConnection
    CARD32 connectTime;      // ms when accepted; 0 once admitted
    int ioFailed;            // a write failed: nothing more is sent, the client is closing
};
