// Shared inside the protocol core only.
#pragma once

#include "client.h"
#include "window.h"

// Points the client's drawable cache at the first screen's root window.
void ResetCachedDrawable(ClientPtr client);

// Writes a reply of `bytes` bytes: plain, or through the reply swapper of the request's
// major opcode for a byte-swapped client.
void WriteReplyToClient(ClientPtr client, int bytes, void *reply);
