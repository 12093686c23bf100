// The dispatcher: serving ready clients one request at a time, the server's current time
// and the server grab.
#pragma once

#include "client.h"

// Serves the clients whose indices stand in ready[0..count-1], from the last entry down.
// Returns early, with the rest left for the next pass, as soon as a HaloView message waits.
void DispatchReadyClients(const int *ready, int count);

// The server's current time follows ServerMilliseconds and never moves backwards.
void RefreshCurrentTime();
// The same, but only while no device input is pending (input brings its own times).
void RefreshCurrentTimeIfIdle();
// Device input is pending while the two words differ.
void SetInputPendingCheck(int *head, int *tail);

// The server grab: while it is active only serverGrabClient is served.
extern Bool serverGrabActive;
extern ClientPtr serverGrabClient;

// The request name the trace shows for a major opcode; `initial` for a client still in
// connection set-up. Never null, whatever the opcode.
const char *RequestName(int major, Bool initial);

// Core request handlers that belong to the client life cycle and the grab.
int ProcGrabServer(ClientPtr client);
int ProcUngrabServer(ClientPtr client);
int ProcChangeCloseDownMode(ClientPtr client);
int ProcKillClient(ClientPtr client);
int ProcNoOperation(ClientPtr client);
