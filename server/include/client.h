// One connected X client, the client table and the request and swap vectors.
#pragma once

#include "misc.h"

struct OsConnectionRec;
struct DrawableRec;
struct GCRec;
struct WindowRec;
struct EventRec;
struct ClientRec;
typedef ClientRec *ClientPtr;

// A request handler: returns Success, an X error code, or the client's noClientException.
typedef int (*RequestProc)(ClientPtr client);
// Swaps a reply's fixed part in place and queues `bytes` bytes of it to the client.
typedef void (*ReplySwapPtr)(ClientPtr client, int bytes, void *reply);
// Fills the 32-byte `to` from `from`, in the other byte order; `from` stays as it is.
typedef void (*EventSwapPtr)(const EventRec *from, EventRec *to);

constexpr int MAXCLIENTS = 64;
constexpr int CLIENTOFFSET = 22;             // client index sits above the 22 id bits
constexpr XID RESOURCE_ID_MASK = 0x003FFFFF; // the ids a client may choose below its base
constexpr XID CLIENT_BITS_MASK = 0x7F << 22; // bits that name the client (7 of them)

// Close-down modes.
constexpr int CloseDestroyAll = 0;
constexpr int CloseRetainPermanent = 1;
constexpr int CloseRetainTemporary = 2;

struct ClientRec {
    int index;                   // slot 0-63 in clientTable
    XID idBase;                  // index << 22
    uint8_t *requestData;        // current request in the input buffer
    OsConnectionRec *connection; // owned connection record
    Bool byteSwapped;            // client speaks most significant byte first
    ReplySwapPtr replySwapProc;  // tail writer for a swapped client's list data
    XID badValue;                // value reported with the next protocol error
    CARD32 sequenceNumber;       // requests read since set-up
    int closeMode;               // CloseDestroyAll, CloseRetainPermanent, CloseRetainTemporary
    Bool gone;                   // connection closed, resources retained
    int noClientException;       // 0, or -1 once the client is to be closed
    DrawableRec *cachedDrawable; // last validated drawable and its id
    XID cachedDrawableId;
    GCRec *cachedGC; // last validated GC and its id
    XID cachedGCId;
    WindowRec **saveSet; // save set: window pointers and their count
    int saveSetCount;
    RequestProc *requestVector; // InitialRequestVector, RequestVector or SwappedRequestVector
};

// The client index of a resource id (bits 22-28). It can reach 127: check it against
// MAXCLIENTS before indexing the client table.
inline int CLIENT_ID(XID id) {
    return static_cast<int>((id >> CLIENTOFFSET) & 0x7F);
}

// Client table: slot 0 is the server's own client; an empty slot is nullptr.
extern ClientPtr clientTable[MAXCLIENTS];
extern ClientPtr internalClient;
extern int clientSlotsInUse; // one past the highest slot in use
extern int lowestFreeSlot;   // lowest slot that may be free
extern int connectedClients; // clients that completed set-up

// The vectors every request and every output of a swapped client goes through.
extern RequestProc InitialRequestVector[256];
extern RequestProc RequestVector[256];
extern RequestProc SwappedRequestVector[256];
extern ReplySwapPtr ReplySwapTable[256];
extern EventSwapPtr EventSwapTable[128];

int ProcBadRequest(ClientPtr client);
// Placeholders of swap slots that have no swapper. Reaching one is logged and the
// client is closed; the server keeps running.
void NotImplemented(ClientPtr client, int bytes, void *reply);
void NotImplemented(const EventRec *from, EventRec *to);
// Fills every empty request slot with ProcBadRequest and every empty swap slot with
// NotImplemented; run once before any extension registers.
void FillRequestVectorDefaults();
// Puts the set-up handlers and every core handler that exists into their vector slots; the
// generation start runs it just before FillRequestVectorDefaults.
void InstallCoreRequests();
void MarkClientForClose(ClientPtr client);

// The client life cycle. CreateClient gives a record for an accepted connection, or nullptr
// when no slot is free or memory runs out.
ClientPtr CreateClient(OsConnectionRec *connection);
int ProcInitialConnection(ClientPtr client);
int ProcEstablishConnection(ClientPtr client);
// Closes a client by its close-down mode; a gone client is destroyed with its resources.
void CloseDownClient(ClientPtr client);
// Destroys every client but the server's own, retained ones included (before a reset).
void CloseDownAllClients();
void ShutDownAllClients();
// KillClient 0: destroys the gone clients whose close-down mode was RetainTemporary.
void KillRetainedTemporaryClients();
// Sends one 32-byte error; a client still in connection set-up is marked for closing instead.
void WriteProtocolError(ClientPtr client, CARD8 major, CARD16 minor, XID badValue, CARD8 code);
// The connection set-up block of this generation, from the screen table and root windows.
Bool BuildSetupBlock();
void FreeSetupBlock();

// What closing a client asks of the other layers.
void ClearClientSelections(ClientPtr client);
void ReleaseClientGrabs(ClientPtr client);
void FontPathClientDied(ClientPtr client);

// Clears every client's drawable and GC cache entry that holds `id` (the drawable cache
// falls back to the first screen's root window).
void InvalidateClientCaches(XID id);
// The window or drawable of a request, tried in the client's cache first. The window
// lookup leaves `id` as the client's badValue; InputOnly windows are windows but not
// drawables.
WindowRec *LookupWindowById(XID id, ClientPtr client);
DrawableRec *LookupDrawableById(XID id, ClientPtr client);
// Puts the client's save set windows back; windows and their save sets come later.
void RestoreSaveSet(ClientPtr client);
// Save set editing: Insert adds the window once, Delete removes it; other modes do nothing.
constexpr int SetModeInsert = 0;
constexpr int SetModeDelete = 1;
int ChangeClientSaveSet(ClientPtr client, WindowRec *window, int mode);
// Takes a window being destroyed out of every client's save set.
void RemoveWindowFromSaveSets(WindowRec *window);
