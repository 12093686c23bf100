// The client life cycle: a record for each accepted connection, the connection set-up
// through the initial request vector, the set-up block of a generation, close-down by close
// mode, protocol errors, and the requests that end clients or change how they end.
#include "client.h"

#include <cstring>

#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "swap.h"
#include "window.h"

// Carries a client from accepted connection to freed record. CreateClient pushes four bytes ahead
// of the client's own, so set-up travels as two ordinary requests: ProcInitialConnection works out
// the full length and has the bytes read again, then ProcEstablishConnection authorizes, switches
// to the real request vector and sends the reply. That reply is built beforehand by
// BuildSetupBlock and only patched for each client. CloseDownClient is the one way out, and may
// run twice for a client that retains its resources. The slot table and its two bounds,
// lowestFreeSlot and clientSlotsInUse, must stay in step through all of this.
static const char VendorString[] = "ORV Corporation";
// Leaves out the terminating NUL. The 15 bytes are padded to the 16 that BuildSetupBlock reserves;
// a name over 16 bytes would run into the formats at offset 48.
constexpr int VendorLength = sizeof VendorString - 1;
constexpr CARD16 MaxRequestUnits = 0x4000; // 65536 bytes
// Sizes of the fixed part of each entry, without the list that follows it. All are multiples of 4,
// which keeps the reply length exact in 4-byte units.
constexpr int ScreenEntryBytes = 40;
constexpr int DepthEntryBytes = 8;
constexpr int VisualEntryBytes = 24;

static CARD8 *connectionBlock = nullptr; // the body of the success reply
static int connectionBlockSize = 0;
static CARD8 connectionPrefix[8];
// Where the first screen entry begins, kept so that WriteRootInputMasks can find it without
// counting formats again.
static int firstRootOffset = 0;

// ---------------------------------------------------------------------------------------------
// Creating clients

ClientPtr CreateClient(OsConnectionRec *connection) {
    // Only a slot that holds nothing, not even a gone client's record, is taken.
    int slot = lowestFreeSlot < 1 ? 1 : lowestFreeSlot;
    while (slot < MAXCLIENTS && clientTable[slot]) slot++;
    // A full table is remembered, so later calls fail without a scan until EmptySlot lowers the
    // bound.
    if (slot >= MAXCLIENTS) {
        lowestFreeSlot = MAXCLIENTS;
        return nullptr;
    }
    auto *client = static_cast<ClientPtr>(xalloc(sizeof(ClientRec)));
    if (client == nullptr) return nullptr;
    // Zero is a meaningful start here: not gone, not byte-swapped, no save set and no pending
    // exception.
    std::memset(client, 0, sizeof *client);
    client->index = slot;
    // The slot number sits in the high bits of every id the client makes, which is how
    // ProcKillClient gets from a resource to its owner.
    client->idBase = static_cast<XID>(slot) << CLIENTOFFSET;
    client->closeMode = CloseDestroyAll;
    ResetCachedDrawable(client);
    client->requestVector = InitialRequestVector;
    client->connection = connection;
    // The slot is filled before the remaining steps that can fail, so each failure path below has
    // to empty it before freeing the record.
    clientTable[slot] = client;
    if (!InitClientResourceTable(client)) {
        clientTable[slot] = nullptr;
        xrelease(client);
        return nullptr;
    }
    // With the 12-byte prefix the client sends first, this makes a 16-byte request for the
    // initial vector's slot 1.
    static const CARD8 initial[4] = {1, 0, 4, 0};
    if (!PushBackRequestBytes(client, initial, sizeof initial)) {
        // The resource table exists by now and has to go before the record does.
        FreeResourcesOfClient(client);
        clientTable[slot] = nullptr;
        xrelease(client);
        return nullptr;
    }
    // One past the highest slot in use, the limit for the loops over clients.
    if (slot >= clientSlotsInUse) clientSlotsInUse = slot + 1;
    lowestFreeSlot = slot + 1;
    while (lowestFreeSlot < MAXCLIENTS && clientTable[lowestFreeSlot]) lowestFreeSlot++;
    return client;
}

// ---------------------------------------------------------------------------------------------
// Connection set-up

// The failure reply: the header in the client's byte order, then the reason padded to 4.
static void WriteSetupFailure(ClientPtr client, const char *reason) {
    size_t length = std::strlen(reason);
    // The header holds the length in one byte. "Protocol version mismatch" has 25 characters,
    // giving (25 + 3) / 4 = 7 units, or 28 bytes after padding.
    if (length > 255) length = 255;
    CARD8 header[8] = {0, static_cast<CARD8>(length), 0, 0, 0, 0, 0, 0};
    PutCard16(header, 2, 11);
    PutCard16(header, 4, 0);
    PutCard16(header, 6, static_cast<CARD16>((length + 3) / 4));
    if (client->byteSwapped)
        SwappedWriteSetupPrefix(client, header);
    else
        QueueClientOutput(client, 8, header);
    QueueClientOutput(client, static_cast<int>(length), reason); // the output layer pads
}

// The client is not closed here. The -1 goes to the caller and also stays in the record, which
// other handlers return as their result.
static int RefuseSetup(ClientPtr client, const char *reason) {
    WriteSetupFailure(client, reason);
    client->noClientException = -1;
    return -1;
}

int ProcInitialConnection(ClientPtr client) {
    CARD8 *request = client->requestData;
    CARD8 *prefix = request + 4;
    // Without a known byte order no failure reply could be written in a form the client reads, so
    // it gets none.
    if (prefix[0] != 'l' && prefix[0] != 'B') {
        client->noClientException = -1;
        return -1;
    }
    // Swapped in place: the lengths below, and the version and lengths that
    // ProcEstablishConnection reads, are then in the server's order.
    if (prefix[0] == 'B') {
        client->byteSwapped = TRUE;
        SwapClientSetupPrefix(prefix);
    }
    unsigned nameLength = GetCard16(prefix, 6);
    unsigned dataLength = GetCard16(prefix, 8);
    // The 4 covers the pushed bytes and the 12-byte prefix. An 18-byte name with 16 bytes of data
    // gives 4 + 5 + 4 = 13 units, or 52 bytes. Two maximal lengths give 32772, which still fits 16
    // bits but is refused below.
    unsigned units = 4 + (nameLength + 3) / 4 + (dataLength + 3) / 4;
    // The whole set-up request must fit the largest request the server reads.
    if (units > MaxRequestUnits) return RefuseSetup(client, "Authorization data too long");
    // The pushed header is rewritten with a new opcode and the true length, so the reread delivers
    // the name and data as well and goes to the next set-up step.
    request[0] = 2;
    PutCard16(request, 2, static_cast<CARD16>(units));
    if (client->byteSwapped) SwapShortAt(request, 2); // read back in the client's byte order
    RereadCurrentRequest(client);
    return client->noClientException;
}

// The current input masks of each root window, written into the block before it is sent.
static void WriteRootInputMasks() {
    // Follows the layout BuildSetupBlock wrote. Depth lists vary in length, so the next screen can
    // only be found by stepping over every depth of this one.
    int offset = firstRootOffset;
    for (int s = 0; s < screenInfo.screenCount && offset + ScreenEntryBytes <= connectionBlockSize;
         s++) {
        WindowPtr root = WindowTable ? WindowTable[s] : nullptr;
        Mask masks = 0;
        // The window's own mask and the optional one are combined, so the client learns of all
        // selections on the root.
        if (root) masks = root->eventMask | (root->windOpt ? root->windOpt->otherMasks : 0);
        PutCard32(connectionBlock, offset + 16, masks);
        int depths = connectionBlock[offset + 39];
        offset += ScreenEntryBytes;
        // A depth with 2 visuals takes 8 + 2 * 24 = 56 bytes.
        for (int d = 0; d < depths && offset + DepthEntryBytes <= connectionBlockSize; d++)
            offset += DepthEntryBytes + VisualEntryBytes * GetCard16(connectionBlock, offset + 2);
    }
}

int ProcEstablishConnection(ClientPtr client) {
    const CARD8 *request = client->requestData;
    const CARD8 *prefix = request + 4;
    unsigned nameLength = GetCard16(prefix, 6);
    unsigned dataLength = GetCard16(prefix, 8);
    const char *name = reinterpret_cast<const char *>(request + 16);
    // The data starts after the padded name: a length of 18 rounds up to 20.
    const char *data = name + ((nameLength + 3) & ~3u);
    const char *reason = nullptr;
    if (GetCard16(prefix, 2) != 11 || GetCard16(prefix, 4) != 0)
        reason = "Protocol version mismatch";
    else
        reason = AuthorizeConnection(client, nameLength, name, dataLength, data);
    if (reason) return RefuseSetup(client, reason);
    // True before the first successful BuildSetupBlock, and after FreeSetupBlock.
    if (connectionBlock == nullptr) return RefuseSetup(client, "Server is not ready for clients");

    // Counting and leaving the initial vector belong together: CloseDownClient looks at the vector
    // to tell whether this client was counted.
    connectedClients++;
    client->requestVector = client->byteSwapped ? SwappedRequestVector : RequestVector;
    // The set-up steps went through as requests but must not count in the numbering the client
    // sees.
    client->sequenceNumber = 0;
    // One block serves all clients, so the id base is overwritten for each of them just before the
    // block is queued.
    PutCard32(connectionBlock, 4, client->idBase);
    PutCard32(connectionBlock, 8, RESOURCE_ID_MASK);
    WriteRootInputMasks();
    if (client->byteSwapped) {
        SwappedWriteSetupPrefix(client, connectionPrefix);
        SwappedWriteSetupBlock(client, connectionBlockSize, connectionBlock);
    } else {
        QueueClientOutput(client, sizeof connectionPrefix, connectionPrefix);
        QueueClientOutput(client, connectionBlockSize, connectionBlock);
    }
    return client->noClientException;
}

// ---------------------------------------------------------------------------------------------
// The set-up block

// Grows the block to `size` bytes, the new bytes zero.
static bool GrowBlock(CARD8 **block, int *size, int newSize) {
    auto *grown = static_cast<CARD8 *>(xrealloc(*block, static_cast<size_t>(newSize)));
    // The old block is still valid on failure and remains the caller's to free.
    if (grown == nullptr) return false;
    // Padding and unset fields are sent to clients, so they must not hold stray heap bytes.
    // PutScreenEntry and PutVisualEntry count on this for what they skip.
    std::memset(grown + *size, 0, static_cast<size_t>(newSize - *size));
    *block = grown;
    *size = newSize;
    return true;
}

static const VisualRec *FindVisual(const ScreenRec *screen, CARD32 vid) {
    for (int v = 0; v < screen->numVisuals; v++)
        if (screen->visuals[v].vid == vid) return &screen->visuals[v];
    return nullptr;
}

// Bytes 16 to 19 stay zero here; WriteRootInputMasks fills them for each connection. The depth
// count in byte 39 is what that walk reads back.
static void PutScreenEntry(CARD8 *e, const ScreenRec *screen, int index) {
    WindowPtr root = WindowTable ? WindowTable[index] : nullptr;
    PutCard32(e, 0, root ? root->drawable.id : 0);
    PutCard32(e, 4, screen->defColormap);
    PutCard32(e, 8, screen->whitePixel);
    PutCard32(e, 12, screen->blackPixel);
    PutCard16(e, 20, screen->width);
    PutCard16(e, 22, screen->height);
    PutCard16(e, 24, screen->mmWidth);
    PutCard16(e, 26, screen->mmHeight);
    PutCard16(e, 28, static_cast<CARD16>(screen->minInstalledCmaps));
    PutCard16(e, 30, static_cast<CARD16>(screen->maxInstalledCmaps));
    PutCard32(e, 32, screen->rootVisual);
    e[36] = screen->backingStoreSupport;
    e[37] = screen->saveUnderSupport ? 1 : 0;
    e[38] = screen->rootDepth;
    e[39] = static_cast<CARD8>(screen->numDepths);
}

static void PutVisualEntry(CARD8 *e, CARD32 vid, const VisualRec *visual) {
    PutCard32(e, 0, vid);
    // An unknown visual still takes its full entry, with just the id set, so that later offsets
    // hold.
    if (visual == nullptr) return;
    e[4] = static_cast<CARD8>(visual->class_);
    e[5] = static_cast<CARD8>(visual->bitsPerRGBValue);
    PutCard16(e, 6, static_cast<CARD16>(visual->ColormapEntries));
    PutCard32(e, 8, visual->redMask);
    PutCard32(e, 12, visual->greenMask);
    PutCard32(e, 16, visual->blueMask);
}

Bool BuildSetupBlock() {
    // The old block goes first, so after a failed build new clients are refused rather than told
    // of outdated screens.
    FreeSetupBlock();
    int formats = screenInfo.numPixmapFormats;
    int screens = screenInfo.screenCount;
    // Checked before the counts size the allocation and index the arrays.
    if (formats < 0 || formats > MAXFORMATS || screens < 0 || screens > MAXSCREENS) return FALSE;
    KeyCode minKey = 0, maxKey = 0;
    GetKeyCodeRange(&minKey, &maxKey);

    CARD8 *block = nullptr;
    int size = 0;
    // Fixed part, padded vendor name, formats, and the fixed part of every screen. Two formats and
    // one screen make 32 + 16 + 16 + 40 = 104 bytes; one depth with 2 visuals later adds 56, so
    // 160 bytes are sent as 40 units.
    if (!GrowBlock(&block, &size, 32 + 16 + 8 * formats + ScreenEntryBytes * screens)) return FALSE;
    PutCard32(block, 0, 5000);
    PutCard32(block, 8, RESOURCE_ID_MASK);
    PutCard32(block, 12, GetMotionBufferSize());
    PutCard16(block, 16, VendorLength);
    PutCard16(block, 18, MaxRequestUnits);
    block[20] = static_cast<CARD8>(screens);
    block[21] = static_cast<CARD8>(formats);
    block[22] = static_cast<CARD8>(screenInfo.imageByteOrder);
    block[23] = static_cast<CARD8>(screenInfo.bitmapBitOrder);
    block[24] = static_cast<CARD8>(screenInfo.bitmapScanlineUnit);
    block[25] = static_cast<CARD8>(screenInfo.bitmapScanlinePad);
    block[26] = minKey;
    block[27] = maxKey;
    std::memcpy(block + 32, VendorString, VendorLength);
    int offset = 48;
    for (int f = 0; f < formats; f++, offset += 8) {
        block[offset] = screenInfo.formats[f].depth;
        block[offset + 1] = screenInfo.formats[f].bitsPerPixel;
        block[offset + 2] = screenInfo.formats[f].scanlinePad;
    }
    firstRootOffset = offset;
    // Entries are written front to back while growth adds room at the end, so the space reserved
    // for screens not yet written simply moves along behind offset.
    for (int s = 0; s < screens; s++) {
        const ScreenRec *screen = screenInfo.screens[s];
        if (screen == nullptr || screen->numDepths < 0 || screen->numDepths > SETUP_MAX_DEPTHS) {
            xrelease(block);
            return FALSE;
        }
        PutScreenEntry(block + offset, screen, s);
        offset += ScreenEntryBytes;
        for (int d = 0; d < screen->numDepths; d++) {
            const DepthRec &depth = screen->allowedDepths[d];
            int vids = depth.numVids < 0 ? 0 : depth.numVids;
            // The screen entries after this one keep their place: they are appended later.
            if (!GrowBlock(&block, &size, size + DepthEntryBytes + VisualEntryBytes * vids)) {
                xrelease(block);
                return FALSE;
            }
            // The address is taken from block afresh, since GrowBlock may have moved it.
            block[offset] = depth.depth;
            PutCard16(block, offset + 2, static_cast<CARD16>(vids));
            offset += DepthEntryBytes;
            for (int v = 0; v < vids; v++, offset += VisualEntryBytes) {
                const VisualRec *visual = FindVisual(screen, depth.vids[v]);
                if (visual == nullptr)
                    ErrorF("BuildSetupBlock: screen %d has no visual 0x%lx of depth %d\n", s,
                           static_cast<unsigned long>(depth.vids[v]), depth.depth);
                PutVisualEntry(block + offset, depth.vids[v], visual);
            }
        }
    }
    // Published only when complete; until here every failure leaves connectionBlock null.
    connectionBlock = block;
    connectionBlockSize = size;
    connectionPrefix[0] = 1;
    connectionPrefix[1] = 0;
    PutCard16(connectionPrefix, 2, 11);
    PutCard16(connectionPrefix, 4, 0);
    PutCard16(connectionPrefix, 6, static_cast<CARD16>(size / 4));
    return TRUE;
}

void FreeSetupBlock() {
    xrelease(connectionBlock);
    connectionBlock = nullptr;
    connectionBlockSize = 0;
    firstRootOffset = 0;
}

// ---------------------------------------------------------------------------------------------
// Closing clients

static void EmptySlot(ClientPtr client) {
    // Reads the record, so it has to run before FreeClientRecord.
    int index = client->index;
    if (index < lowestFreeSlot) lowestFreeSlot = index;
    clientTable[index] = nullptr;
}

// A client destroyed while asleep: its resume procedure is signalled so that it runs once
// more and can let go of what it holds. This item, queued behind it, then frees the record.
static Bool FreeClientAfterResume(ClientPtr client, pointer) {
    ForgetSleepingClient(client);
    xrelease(client);
    return TRUE;
}

static void FreeClientRecord(ClientPtr client) {
    xrelease(client->saveSet);
    client->saveSet = nullptr;
    client->saveSetCount = 0;
    // The record outlives this call only if the client sleeps, was signalled and the work item was
    // queued. If any of these fails it is freed below, so callers must treat it as gone either
    // way.
    if (IsClientSleeping(client) && SignalSleepingClient(client) &&
        QueueWorkItem(FreeClientAfterResume, client, nullptr))
        return;
    ForgetSleepingClient(client);
    xrelease(client);
}

// The first call ends the connection and, under CloseDestroyAll, frees everything. A client with
// another close mode keeps its record and slot, marked gone, and a second call takes the else
// branch to free them.
void CloseDownClient(ClientPtr client) {
    TRACE("CloseDownclient client %p index %d\n", static_cast<void *>(client), client->index);
    if (!client->gone) {
        // Other clients are held up by the grab and would stay so once its owner is gone.
        if (serverGrabActive && serverGrabClient == client) {
            serverGrabActive = FALSE;
            serverGrabClient = nullptr;
            ResumeAllClients();
        }
        ClearClientSelections(client);
        ReleaseClientGrabs(client);
        FontPathClientDied(client);
        client->gone = TRUE;
        CloseDownConnection(client);
        if (client->closeMode == CloseDestroyAll) {
            FreeResourcesOfClient(client);
            // A client that never finished set-up was not counted. The retained case needs no such
            // test, because a record starts with CloseDestroyAll and only a request changes that.
            if (client->requestVector != InitialRequestVector) connectedClients--;
            EmptySlot(client);
            FreeClientRecord(client);
        } else {
            // The record and every resource stay until KillClient or the next reset; its
            // event selections and passive grabs end with the connection.
            DiscardClientEventState(client);
            connectedClients--;
        }
    } else {
        // The connection and the count were dealt with on the first call, so only resources, slot
        // and record remain.
        FreeResourcesOfClient(client);
        EmptySlot(client);
        FreeClientRecord(client);
    }
    while (clientSlotsInUse > 1 && clientTable[clientSlotsInUse - 1] == nullptr) clientSlotsInUse--;
}

// Every client goes, whatever its close-down mode: a reset keeps no retained resources, whose
// windows the next generation would not have.
void CloseDownAllClients() {
    // The limit is read afresh each time round, as CloseDownClient lowers it when the top slots
    // empty.
    for (int slot = 1; slot < clientSlotsInUse; slot++) {
        ClientPtr client = clientTable[slot];
        if (client == nullptr) continue;
        client->closeMode = CloseDestroyAll;
        CloseDownClient(client);
    }
}

void ShutDownAllClients() {
    CloseDownAllClients();
}

void KillRetainedTemporaryClients() {
    for (int slot = 1; slot < clientSlotsInUse; slot++) {
        ClientPtr client = clientTable[slot];
        // Clients with permanent retention are passed over, and so are temporary ones still
        // connected.
        if (client && client->gone && client->closeMode == CloseRetainTemporary)
            CloseDownClient(client);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

int ProcChangeCloseDownMode(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (GetCard16(request, 2) != 1) return BadLength;
    if (request[1] > CloseRetainTemporary) {
        client->badValue = request[1];
        return BadValue;
    }
    // Nothing happens until CloseDownClient reads the mode.
    client->closeMode = request[1];
    return client->noClientException;
}

int ProcKillClient(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (GetCard16(request, 2) != 2) return BadLength;
    XID id = GetCard32(request, 4);
    // The requester is not gone, so this form cannot end it.
    if (id == 0) {
        KillRetainedTemporaryClients();
        return client->noClientException;
    }
    int index = CLIENT_ID(id);
    ClientPtr victim = index < MAXCLIENTS ? clientTable[index] : nullptr;
    // Any existing resource of the client will do as its id. Slot 0, server-made ids and clients
    // still in set-up are refused. A retained client passes, and closing it takes the second-call
    // path.
    if (index == 0 || victim == nullptr || (id & SERVER_BIT) ||
        victim->requestVector == InitialRequestVector ||
        LookupResourceByClass(id, RC_ANY) == nullptr) {
        client->badValue = id;
        return BadValue;
    }
    TRACE("@@@ calling CloseDownClient in ProcKillClient\n");
    CloseDownClient(victim);
    // Compares pointers only, which holds even after the record is freed.
    if (victim == client) {
        // The requester's record may be gone already: end its turn without reading it.
        yieldRequested = 1;
        return Success;
    }
    return client->noClientException;
}

int ProcNoOperation(ClientPtr client) {
    // Any length but zero is accepted, and the contents are ignored.
    if (GetCard16(client->requestData, 2) == 0) return BadLength;
    return client->noClientException;
}
