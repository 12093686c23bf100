// The network edge: the socket descriptor layer (slots 0-63 over the socket library's
// handles), the TCP listener, accepting, refusing and closing connections, and the socket
// sets that the wait selects on, with their narrowing during a server grab.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "osint.h"

// Maps small slot numbers to socket handles and tracks the state of each slot in bit masks, one
// bit per slot. A listener's slot goes into WellKnownConnections and selectSockets;
// Establishnewconnections accepts from it and either enters the new slot in the client masks or
// hands it to RefuseConnection. A refusal waits in refusingSockets until the peer's first byte or
// a deadline, and FinishRefusals ends it. ForgetSlot clears a slot's state when its connection
// ends. Functions that change what the wait should watch call CancelSocketSelect, so that the
// select starts again with the new masks.
constexpr CARD32 RefuseWaitMs = 200; // how long a refused peer may take to send its first byte

// -1 marks a free slot.
int socketTable[MAXSOCKETS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
SocketMask WellKnownConnections;
// The slots to wait on: listeners, clients that may be served and refusals awaiting a first byte.
SocketMask selectSockets;
SocketMask clientSockets;
SocketMask bufferedInput;
SocketMask lastReadyMask;
// The three saved masks hold what ListenOnlyToClient set aside, until ResumeAllClients merges it
// back.
SocketMask savedSelectSockets;
SocketMask savedClientSockets;
SocketMask savedBufferedInput;
// Remembers, for a suspended client, that its slot was in the buffered mask, so ResumeClientInput
// can put it back.
SocketMask suspendedWithInput;
SocketMask writeBlockedSockets;
SocketMask pendingOutputSockets;
SocketMask refusingSockets;
// Slots already reported as stale, which keeps CheckClientSockets from logging them over and over.
// AllocSocketSlot clears the mark when the slot is used again.
SocketMask staleSockets;
SocketMask badClientSockets;
int anyWriteBlocked = 0;
// 0 means that no client holds the grab.
int grabbingClientIndex = 0;
int socketToClient[MAXSOCKETS];
ClientPtr socketClients[MAXSOCKETS];
int listenSlot = -1;
int descriptorLimit = MAXSOCKETS;
// 0 means that there is no select to cancel.
std::atomic<int> selectCancelSocket{0};

const char *displayNumberText = "0";
int partialNetworkOk = 0;

static int listenPort = 0;
// Meaningful only for slots in refusingSockets.
static CARD32 refuseDeadline[MAXSOCKETS];
// Set by RefusalsDue and cleared by FinishRefusals, so the work is asked for once at a time.
static bool refusalWorkQueued = false;
// Connections refused while every slot is in use: there is no slot to wait on, so each is
// answered when its time is up, by what its first byte says by then.
struct UnslottedRefusal {
    int handle;
    CARD32 deadline;
};
constexpr int MaxUnslottedRefusals = 8;
static UnslottedRefusal unslottedRefusals[MaxUnslottedRefusals];
static int unslottedRefusalCount = 0;
static bool badClientWorkQueued = false;

// The table is read by the socket thread's select while the HaloView thread frees slots;
// each entry is one word, read and written whole.
static int SlotHandle(int slot) {
    return __atomic_load_n(&socketTable[slot], __ATOMIC_ACQUIRE);
}
static void SetSlotHandle(int slot, int handle) {
    __atomic_store_n(&socketTable[slot], handle, __ATOMIC_RELEASE);
}

void SetSocketError(int error) {
    errno = error;
}
int SocketError() {
    return errno;
}

static bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAXSOCKETS && SlotHandle(slot) != -1;
}

// ---------------------------------------------------------------------------------------------
// Descriptor layer

int AllocSocketSlot(int handle) {
    SetSocketError(0);
    for (int slot = 0; slot < MAXSOCKETS; slot++) {
        if (SlotHandle(slot) == -1) {
            SetSlotHandle(slot, handle);
            MaskClear(staleSockets, slot);
            return slot;
        }
    }
    return -1;
}

void CloseSocketSlot(int slot) {
    SetSocketError(0);
    if (!ValidSlot(slot)) {
        SetSocketError(ErrBadSlot);
        return;
    }
    int handle = SlotHandle(slot);
    // The slot is freed before the handle is closed. The other way round, the select thread could
    // pick up a handle that is closed or already given to a new socket.
    SetSlotHandle(slot, -1);
    if (soclose(handle) < 0) SetSocketError(sock_errno());
}

// Makes calls blocked on the socket return, but leaves the slot and the socket open.
void CancelSocketSlot(int slot) {
    SetSocketError(0);
    if (!ValidSlot(slot)) {
        SetSocketError(ErrBadSlot);
        return;
    }
    if (so_cancel(SlotHandle(slot)) < 0) SetSocketError(sock_errno());
}

int SocketHandleOfSlot(int slot) {
    return ValidSlot(slot) ? SlotHandle(slot) : -1;
}

// Clears the error for a read or write of `size` bytes on a slot, or sets why it cannot be.
static bool SlotIoAllowed(int slot, int size) {
    SetSocketError(0);
    if (!ValidSlot(slot)) {
        SetSocketError(ErrBadSlot);
        return false;
    }
    if (size < 0) {
        SetSocketError(ErrBadArgument);
        return false;
    }
    return true;
}

int ReadSocketSlot(int slot, void *buffer, int size) {
    if (!SlotIoAllowed(slot, size)) return -1;
    // Reads at most MaxSocketIo bytes; a short read is normal and the caller asks again.
    if (size > MaxSocketIo - 1) size = MaxSocketIo;
    int n = recv(SlotHandle(slot), buffer, size, 0);
    // 0 bytes means that the peer closed its side; this is returned with no error set.
    SetSocketError(n < 0 ? sock_errno() : 0);
    return n;
}

static int LibraryError() {
    int error = sock_errno();
    // Lack of buffers passes with time, so it is reported as a call that would block and callers
    // need to know just one retry case.
    return error == SOCENOBUFS ? SOCEWOULDBLOCK : error;
}

// Sends in pieces of at most MaxSocketIo and stops at the first that fails. Bytes already sent win
// over the failure: the count is returned with the error at 0, and a lasting failure shows up in
// the next call.
int WriteSocketSlot(int slot, const void *data, int length) {
    if (!SlotIoAllowed(slot, length)) return -1;
    const char *p = static_cast<const char *>(data);
    int written = 0;
    int last = 0;
    while (written < length) {
        int piece = length - written > MaxSocketIo ? MaxSocketIo : length - written;
        last = send(SlotHandle(slot), p + written, piece, 0);
        if (last <= 0) break;
        written += last;
    }
    if (written > 0) return written;
    SetSocketError(last < 0 ? LibraryError() : 0);
    return last;
}

int WriteSocketSlotVector(int slot, const SocketIoVec *vector, int count) {
    SetSocketError(0);
    if (!ValidSlot(slot)) {
        SetSocketError(ErrBadSlot);
        return -1;
    }
    if (count <= 0) {
        SetSocketError(ErrBadArgument);
        return -1;
    }
    // All lengths are checked before anything is sent, so a bad entry cannot leave half a message
    // on the wire.
    for (int i = 0; i < count; i++)
        if (vector[i].length < 0) {
            SetSocketError(ErrBadArgument);
            return -1;
        }
    int handle = SlotHandle(slot);
    int total = 0;
    for (int i = 0; i < count; i++) {
        const char *p = static_cast<const char *>(vector[i].base);
        int done = 0;
        // Starts above 0 so that an entry of length 0, which sends nothing, is not taken for a
        // failed send.
        int last = 1;
        while (done < vector[i].length) {
            int piece =
                vector[i].length - done > MaxSocketIo ? MaxSocketIo : vector[i].length - done;
            last = send(handle, p + done, piece, 0);
            if (last <= 0) break;
            done += last;
        }
        total += done;
        if (last <= 0) {
            if (total == 0) {
                SetSocketError(last < 0 ? LibraryError() : 0);
                return last;
            }
            // Part of the data went out; the caller keeps the rest and learns why from errno.
            SetSocketError(last < 0 ? LibraryError() : 0);
            return total;
        }
    }
    return total;
}

// Turns the slot masks into what the library's select wants: one flat array of handles, those to
// read first, then write, then exception, with a count for each group. On success the masks are
// rewritten to the ready slots; on failure they stay as they were.
int SelectDescriptors(int count, CARD32 *readMask, CARD32 *writeMask, CARD32 *exceptMask,
                      const SelectTimeout *timeout) {
    SetSocketError(0);
    if (count < 0 || count > MAXSOCKETS) {
        SetSocketError(ErrBadSlot);
        return -1;
    }
    CARD32 *masks[3] = {readMask, writeMask, exceptMask};
    int handles[3 * MAXSOCKETS];
    int slots[3 * MAXSOCKETS];
    int per[3] = {0, 0, 0};
    int n = 0;
    for (int m = 0; m < 3; m++) {
        if (!masks[m]) continue;
        for (int slot = 0; slot < MAXSOCKETS; slot++) {
            // Slot 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
            if (!((masks[m][slot >> 5] >> (slot & 31)) & 1u)) continue;
            // A bit at or above count, or one for a free slot, fails the whole call;
            // CheckClientSockets is there to find out which slot it was.
            int handle = slot < count ? SlotHandle(slot) : -1;
            if (handle == -1) {
                SetSocketError(ErrBadSlot);
                return -1;
            }
            handles[n] = handle;
            slots[n] = slot;
            n++;
            per[m]++;
        }
    }
    // -1 waits without limit. One second and 500000 microseconds give 1500 ms; less than a
    // millisecond becomes 0, a mere poll.
    long ms = -1;
    if (timeout) ms = timeout->seconds * 1000 + timeout->microseconds / 1000;
    int result = select(handles, per[0], per[1], per[2], ms);
    SetSocketError(result < 0 ? sock_errno() : 0);
    if (result < 0) return -1;
    int k = 0;
    for (int m = 0; m < 3; m++) {
        if (!masks[m]) continue;
        masks[m][0] = masks[m][1] = 0;
        // The library overwrites handles that are not ready with -1. k runs on through the three
        // groups, while i counts within one.
        for (int i = 0; i < per[m]; i++, k++)
            if (handles[k] != -1) masks[m][slots[k] >> 5] |= 1u << (slots[k] & 31);
    }
    return result;
}

// Returns a library handle, not a slot, with 0 for none.
int LowestSocketOfMask(int count, const SocketMask &mask) {
    SocketMask m = mask;
    int slot = MaskTakeLowest(m);
    if (slot < 0 || slot >= count) return 0;
    int handle = SlotHandle(slot);
    return handle == -1 ? 0 : handle;
}

void CancelSocketSelect() {
    int handle = selectCancelSocket.load();
    if (handle != 0) so_cancel(handle);
}

// ---------------------------------------------------------------------------------------------
// The listener

int ParseDisplayNumber(const char *text) {
    if (!text) return -1;
    int n = 0;
    int digits = 0;
    for (const char *p = text; *p; p++) {
        // Five digits at most keep n at 99999 or less, so it cannot overflow.
        if (*p < '0' || *p > '9' || ++digits > 5) return -1;
        n = n * 10 + (*p - '0');
    }
    // The port must fit in 16 bits, which makes 59535 the highest display.
    if (digits == 0 || 6000 + n > 65535) return -1;
    return n;
}

int ListenPort() {
    return listenPort;
}

// Returns the slot of a listening, non-blocking socket, or -1 with everything it opened closed
// again. It sets listenSlot and listenPort but no masks; the callers do that.
int open_tcp_socket() {
    TRACE("Entering open_tcp_socket() .............\n");
    int display = ParseDisplayNumber(displayNumberText);
    if (display < 0) {
        ErrorF("open_tcp_socket: invalid display number '%s'\n", displayNumberText);
        return -1;
    }
    TRACE("display # %d\n", display);
    int port = 6000 + display;
    TRACE("tcpportReg %d\n", port);

    int handle = socket(AF_INET, SOCK_STREAM, 0);
    int slot = handle < 0 ? -1 : AllocSocketSlot(handle);
    if (handle < 0 || slot < 0) {
        int error = handle < 0 ? sock_errno() : SocketError();
        TRACE("socket() FAILED, halosockID %d request %d errno %d\n", handle, slot, error);
        // The table was full, so no slot owns the handle and it is closed directly.
        if (handle >= 0) soclose(handle);
        return -1;
    }
    TRACE("socket() SUCCEEDED, halosockID %d request %d\n", handle, slot);

    int on = 1;
    // A peer may be gone between the select and the accept; a blocking accept would then hold up
    // the calling thread.
    int rc = ioctl(handle, FIONBIO, reinterpret_cast<char *>(&on), sizeof on);
    if (rc < 0) {
        TRACE("ioctl: failed setting a socket non-blocking rc=%d. errno=%d.", rc, sock_errno());
        CloseSocketSlot(slot);
        return -1;
    }
    int reuse = 1;
    rc = setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    TRACE("note: setSockopt to reuseaddr rc %d errno %d\n", rc, rc < 0 ? sock_errno() : 0);

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    TRACE("Starting bind() socket %d attempt\n", slot);
    const int attempts = 5;
    // Five tries with a second between them: a port still held by a socket that is closing may
    // come free, and a lasting failure is given up after about four seconds.
    for (int attempt = 1;; attempt++) {
        if (bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) break;
        int error = sock_errno();
        TRACE("bind(%d) failed, errno %d\n", slot, error);
        if (error == SOCEADDRINUSE) {
            rc = setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            TRACE("note: setSockopt to reuseaddr rc %d errno %d\n", rc, rc < 0 ? sock_errno() : 0);
        }
        if (attempt == attempts) {
            TRACE("error: exhausted %d retries on bind()\n", attempts);
            CloseSocketSlot(slot);
            return -1;
        }
        DosSleep(1000);
    }

    TRACE("note: attempting to setsockopt SO_LINGER\n");
    linger noLinger = {0, 0};
    rc = setsockopt(handle, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    if (rc < 0) TRACE("note: error setsockopt(SO_LINGER) rc %d errno %d\n", rc, sock_errno());

    TRACE("Attempting listen() socket %d\n", slot);
    rc = listen(handle, 5);
    if (rc < 0) {
        TRACE("error: listen(%d,%d) rc %d errno=%d\n", slot, 5, rc, sock_errno());
        CloseSocketSlot(slot);
        return -1;
    }
    // Port 0 asks the library for a free one; keep the one it gave.
    sockaddr_in bound = {};
    int boundLength = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
        listenPort = ntohs(bound.sin_port);
    else
        listenPort = port;
    listenSlot = slot;
    TRACE("open_tcp_socket() returns %d\n", slot);
    return slot;
}

// Start-up in a fixed order: clear the state, open the listener, learn the own addresses through
// it, then read the access list.
void CreateWellKnownSockets() {
    TRACE("CreateWellKnownSockets: entered\n");
    sock_init();
    selectSockets = {};
    clientSockets = {};
    lastReadyMask = {};
    bufferedInput = {};
    refusingSockets = {};
    staleSockets = {};
    badClientSockets = {};
    for (int &c : socketToClient) c = 0;
    for (ClientPtr &c : socketClients) c = nullptr;
    descriptorLimit = MAXSOCKETS;
    WellKnownConnections = {};
    int slot = open_tcp_socket();
    if (slot >= 0) {
        MaskSet(WellKnownConnections, slot);
        TRACE("  WellKnownConnections x%lx\n",
              static_cast<unsigned long>(WellKnownConnections.bits[0]));
        TRACE("  DefineSelf(request %d) being called\n", slot);
        // Must run before ResetHosts, which copies the own addresses onto the access list.
        DefineSelf(slot);
    } else if (!partialNetworkOk) {
        ServerFatalError("Cannot establish tcp listening socket");
    }
    // partialNetworkOk excuses the failed TCP listener above, but not a server left with no
    // listener at all.
    if (MaskEmpty(WellKnownConnections)) ServerFatalError("Cannot establish any listening sockets");
    selectSockets = WellKnownConnections;
    TRACE(" calling ResetHosts(%s)\n", displayNumberText);
    ResetHosts(displayNumberText);
    TRACE("CreateWellKnownSockets  returns\n");
    if (osUpcalls.StartXdmcp) osUpcalls.StartXdmcp(displayNumberText);
}

// Replaces each listener with a fresh one, then drops the authorization data and rebuilds the
// access list. Client connections are left alone.
void ResetWellKnownSockets() {
    TRACE("entering ResetWellKnownSockets\n");
    // A copy, since the loop clears and sets bits in the real mask.
    SocketMask old = WellKnownConnections;
    for (int slot; (slot = MaskTakeLowest(old)) >= 0;) {
        MaskClear(WellKnownConnections, slot);
        MaskClear(selectSockets, slot);
        MaskClear(savedSelectSockets, slot);
        // Calls still blocked on the old listener are released before its handle goes away.
        CancelSocketSlot(slot);
        CloseSocketSlot(slot);
        if (listenSlot == slot) listenSlot = -1;
        TRACE("ResetWellKnownSockets soclose(%d)\n", slot);
        int fresh = open_tcp_socket();
        if (fresh >= 0) {
            MaskSet(WellKnownConnections, fresh);
            MaskSet(selectSockets, fresh);
            // During a grab the listener belongs in the set-aside mask as well as in the live one.
            if (grabbingClientIndex) MaskSet(savedSelectSockets, fresh);
        }
    }
    // A server that cannot listen any more serves nobody new: say so instead of running on.
    if (MaskEmpty(WellKnownConnections)) ServerFatalError("Cannot establish any listening sockets");
    FreeSpareBuffers();
    ResetAuthProtocols();
    ResetHosts(displayNumberText);
    if (osUpcalls.RestartXdmcp) osUpcalls.RestartXdmcp();
}

static void ForgetSlot(int slot);
static void FinishUnslottedRefusals(bool all);

void CloseWellKnownConnections() {
    SocketMask old = WellKnownConnections;
    for (int slot; (slot = MaskTakeLowest(old)) >= 0;) {
        MaskClear(selectSockets, slot);
        CloseSocketSlot(slot);
    }
    WellKnownConnections = {};
    listenSlot = -1;
    listenPort = 0;
    // Refusals still waiting for their first byte go with the listeners.
    SocketMask refusing = refusingSockets;
    for (int slot; (slot = MaskTakeLowest(refusing)) >= 0;) {
        ForgetSlot(slot);
        CloseSocketSlot(slot);
    }
    // Closes them at once, without reading or answering.
    FinishUnslottedRefusals(true);
    refusalWorkQueued = false;
    badClientWorkQueued = false;
}

void CancelListenerWait() {
    // The listener may have been replaced since; cancel only a live one, and the select itself.
    if (listenSlot >= 0 && MaskHas(WellKnownConnections, listenSlot) && ValidSlot(listenSlot))
        CancelSocketSlot(listenSlot);
    CancelSocketSelect();
}

// ---------------------------------------------------------------------------------------------
// Accepting, refusing and closing connections

static void ForgetSlot(int slot) {
    MaskClear(selectSockets, slot);
    MaskClear(clientSockets, slot);
    MaskClear(bufferedInput, slot);
    MaskClear(lastReadyMask, slot);
    MaskClear(savedSelectSockets, slot);
    MaskClear(savedClientSockets, slot);
    MaskClear(savedBufferedInput, slot);
    MaskClear(suspendedWithInput, slot);
    MaskClear(writeBlockedSockets, slot);
    // The flag stands for the whole mask, so it drops when the last blocked slot leaves.
    if (MaskEmpty(writeBlockedSockets)) anyWriteBlocked = 0;
    MaskClear(pendingOutputSockets, slot);
    MaskClear(refusingSockets, slot);
    MaskClear(badClientSockets, slot);
    socketToClient[slot] = 0;
    socketClients[slot] = nullptr;
}

// The closure is no pointer but the mask of ready listeners: its low 32 bits are slots 0 to 31,
// its high bits slots 32 to 63. Widening to 64 bits first keeps the shift defined where pointers
// have 32 bits. It returns TRUE throughout, so the work item is not run again.
Bool Establishnewconnections(ClientPtr, pointer closure) {
    SocketMask ready = {
        {static_cast<CARD32>(reinterpret_cast<uintptr_t>(closure)),
         static_cast<CARD32>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(closure)) >> 32)}};
    // A listener may have been replaced since this was queued, so only current ones are kept.
    ready = MaskAnd(ready, WellKnownConnections);
    if (MaskEmpty(ready)) return TRUE;
    CARD32 now = ServerMilliseconds();
    for (int listener; (listener = MaskTakeLowest(ready)) >= 0;) {
        int handle = SlotHandle(listener);
        if (handle == -1) continue;
        int newHandle = accept(handle, nullptr, nullptr);
        if (newHandle < 0) {
            int error = sock_errno();
            // A cancelled or empty accept is no reason to stall the HaloView thread.
            if (error != SOCEINTR && error != SOCEWOULDBLOCK) DosSleep(10);
            TRACE("accept: no connection on curconn %d\n", listener);
            TRACE("accept: halosockID %d errno %d newconn %d\n", handle, error, -1);
            continue;
        }
        int slot = AllocSocketSlot(newHandle);
        if (slot < 0) {
            int on = 1;
            // The socket is made non-blocking because the later recv must not wait. If that fails,
            // or 8 are already waiting, the peer is closed without an answer.
            if (unslottedRefusalCount < MaxUnslottedRefusals &&
                ioctl(newHandle, FIONBIO, reinterpret_cast<char *>(&on), sizeof on) == 0)
                unslottedRefusals[unslottedRefusalCount++] = {newHandle, now + RefuseWaitMs};
            else
                soclose(newHandle);
            DosSleep(10);
            TRACE("accept: no connection on curconn %d\n", listener);
            TRACE("accept: halosockID %d errno %d newconn %d\n", handle, SocketError(), slot);
            continue;
        }
        TRACE("Accept() -- halosockID %d newconn %d\n", newHandle, slot);
        int on = 1;
        int rc = ioctl(newHandle, FIONBIO, reinterpret_cast<char *>(&on), sizeof on);
        if (rc < 0)
            TRACE("error: ioctl(newconn %d,FIONBIO...) rc %d errno %d\n", slot, rc, sock_errno());
        int nodelay = 1;
        // Sends small packets at once instead of holding them back to be joined with later ones.
        setsockopt(newHandle, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);

        auto *oc = static_cast<OsConnectionRec *>(xalloc(sizeof(OsConnectionRec)));
        if (!oc) {
            RefuseConnection(slot);
            TRACE("xalloc error: !oc newconn %d\n", slot);
            continue;
        }
        // During a grab the newcomer goes into the set-aside masks, so it is not served until
        // ResumeAllClients. The live masks do not change then, so the select need not be
        // cancelled.
        if (grabbingClientIndex) {
            MaskSet(savedClientSockets, slot);
            MaskSet(savedSelectSockets, slot);
        } else {
            MaskSet(clientSockets, slot);
            MaskSet(selectSockets, slot);
            CancelSocketSelect();
        }
        oc->socketSlot = slot;
        oc->input = nullptr;
        oc->output = nullptr;
        oc->authorizationId = 0;
        oc->connectTime = now;
        oc->ioFailed = 0;
        ClientPtr client = nullptr;
        if (slot < descriptorLimit && osUpcalls.CreateClient) client = osUpcalls.CreateClient(oc);
        if (client) {
            socketToClient[slot] = client->index;
            socketClients[slot] = client;
            TRACE("Establishnewconnections new_client %p\n", static_cast<void *>(client));
            TRACE(" newconn %d index %d\n", slot, client->index);
        } else {
            // The refusal takes the socket over; only the record goes.
            ReleaseConnectionBuffers(oc);
            xrelease(oc);
            // RefuseConnection starts with ForgetSlot, which undoes the mask bits set above.
            RefuseConnection(slot);
        }
    }
    return TRUE;
}

// The set-up failure "Maximum number of clients reached" in the byte order that the
// client's first byte names.
static void RefusalReply(unsigned char order, unsigned char reply[44]) {
    static const char reason[] = "Maximum number of clients reached";
    static_assert(sizeof reason - 1 == 33);
    std::memset(reply, 0, 44);
    reply[1] = 33;
    // For 11, order 'l' stores the bytes 11, 0 and the other order 0, 11.
    auto put16 = [&](int off, unsigned v) {
        reply[off] = static_cast<unsigned char>(order == 'l' ? v : v >> 8);
        reply[off + 1] = static_cast<unsigned char>(order == 'l' ? v >> 8 : v);
    };
    put16(2, 11);
    put16(4, 0);
    // The length of what follows the header in units of 4 bytes: 9 * 4 = 36.
    put16(6, 9);
    std::memcpy(reply + 8, reason, 33);
}

// Answers a refused peer, or closes it without an answer; false while its first byte is
// still to come.
static bool TryFinishRefusal(int slot, bool expired) {
    CARD32 readable[2] = {0, 0};
    readable[slot >> 5] = 1u << (slot & 31);
    SelectTimeout poll = {0, 0};
    int ready = SelectDescriptors(MAXSOCKETS, readable, nullptr, nullptr, &poll);
    if (ready == 0 || (ready < 0 && SocketError() == SOCEINTR)) {
        // Time is up without a byte. The byte order is unknown, so the slot is closed below
        // without an answer.
        if (!expired) return false;
    } else if (ready > 0) {
        unsigned char order = 0;
        // A peer that has closed yields 0 bytes, and another first byte names no order; both are
        // closed unanswered.
        if (ReadSocketSlot(slot, &order, 1) == 1 && (order == 'l' || order == 'B')) {
            unsigned char reply[44];
            RefusalReply(order, reply);
            SocketIoVec vector[1] = {{reply, 44}};
            WriteSocketSlotVector(slot, vector, 1);
        }
    }
    ForgetSlot(slot);
    CloseSocketSlot(slot);
    return true;
}

void RefuseConnection(int slot) {
    ForgetSlot(slot);
    // Often the first byte is there already, and the refusal ends here without a wait.
    if (TryFinishRefusal(slot, false)) return;
    // Wait for the byte-order byte without holding up the HaloView thread.
    refuseDeadline[slot] = ServerMilliseconds() + RefuseWaitMs;
    MaskSet(refusingSockets, slot);
    MaskSet(selectSockets, slot);
    CancelSocketSelect();
}

// The time left until an unslotted refusal is due, or -1 when there is none.
static long UnslottedTimeoutMs(CARD32 now) {
    long best = -1;
    for (int i = 0; i < unslottedRefusalCount; i++) {
        // The signed difference stays right when the millisecond counter wraps: with now 50 before
        // the wrap and the deadline at 100 after it, 150 is left.
        int32_t left = static_cast<int32_t>(unslottedRefusals[i].deadline - now);
        if (left < 0) left = 0;
        if (best < 0 || left < best) best = left;
    }
    return best;
}

// Answers and closes the unslotted refusals whose time is up (all of them when `all`).
static void FinishUnslottedRefusals(bool all) {
    CARD32 now = ServerMilliseconds();
    int kept = 0;
    for (int i = 0; i < unslottedRefusalCount; i++) {
        UnslottedRefusal r = unslottedRefusals[i];
        if (!all && static_cast<int32_t>(now - r.deadline) < 0) {
            // Entries not yet due move down in the same array. kept never passes i, so nothing
            // unread is overwritten.
            unslottedRefusals[kept++] = r;
            continue;
        }
        unsigned char order = 0;
        if (!all && recv(r.handle, &order, 1, 0) == 1 && (order == 'l' || order == 'B')) {
            unsigned char reply[44];
            RefusalReply(order, reply);
            send(r.handle, reply, 44, 0);
        }
        soclose(r.handle);
    }
    unslottedRefusalCount = kept;
}

// How long the wait may last before a refusal falls due, or -1 when none is pending.
long RefusalTimeoutMs() {
    CARD32 now = ServerMilliseconds();
    long unslotted = UnslottedTimeoutMs(now);
    if (MaskEmpty(refusingSockets)) return unslotted;
    // Starts from the full 200 ms, or less if an unslotted refusal is due sooner, and the loop can
    // only shorten it. With 120 and -5 left the result is 0.
    long best = unslotted >= 0 && unslotted < RefuseWaitMs ? unslotted : RefuseWaitMs;
    SocketMask m = refusingSockets;
    for (int slot; (slot = MaskTakeLowest(m)) >= 0;) {
        int32_t left = static_cast<int32_t>(refuseDeadline[slot] - now);
        if (left < best) best = left < 0 ? 0 : left;
    }
    return best;
}

// Returns true once and sets refusalWorkQueued. Further calls return false until FinishRefusals
// has run, so a caller that queues the work on true does so only once. A refusal is due when its
// first byte has come or its time is up.
bool RefusalsDue(const SocketMask &ready) {
    if (refusalWorkQueued) return false;
    CARD32 now = ServerMilliseconds();
    if (unslottedRefusalCount > 0 && UnslottedTimeoutMs(now) == 0) return refusalWorkQueued = true;
    if (MaskEmpty(refusingSockets)) return false;
    if (!MaskEmpty(MaskAnd(ready, refusingSockets))) return refusalWorkQueued = true;
    SocketMask m = refusingSockets;
    for (int slot; (slot = MaskTakeLowest(m)) >= 0;)
        if (static_cast<int32_t>(now - refuseDeadline[slot]) >= 0) return refusalWorkQueued = true;
    return false;
}

Bool FinishRefusals(ClientPtr, pointer) {
    refusalWorkQueued = false;
    FinishUnslottedRefusals(false);
    CARD32 now = ServerMilliseconds();
    // A copy, as TryFinishRefusal takes finished slots out of the real mask.
    SocketMask m = refusingSockets;
    for (int slot; (slot = MaskTakeLowest(m)) >= 0;)
        TryFinishRefusal(slot, static_cast<int32_t>(now - refuseDeadline[slot]) >= 0);
    return TRUE;
}

void CLoseDownFileDescriptor(OsConnectionRec *oc) {
    TRACE("CLoseDownFileDescriptor oc %p\n", static_cast<void *>(oc));
    // Kept aside because the record is freed at the end.
    int slot = oc->socketSlot;
    CloseSocketSlot(slot);
    ReleaseConnectionBuffers(oc);
    if (slot >= 0 && slot < MAXSOCKETS) ForgetSlot(slot);
    xrelease(oc);
}

void CloseDownConnection(ClientPtr client) {
    TRACE("CloseDownConnection entered client %p\n", static_cast<void *>(client));
    OsConnectionRec *oc = client->connection;
    // A second call for the same client finds no connection and does nothing.
    if (!oc) return;
    // A last try to send what is still buffered, skipped when the connection has already failed.
    if (oc->output && !oc->ioFailed) SendClientOutput(client, oc, nullptr, 0);
    if (oc->socketSlot >= 0 && oc->socketSlot < MAXSOCKETS) {
        socketToClient[oc->socketSlot] = 0;
        socketClients[oc->socketSlot] = nullptr;
    }
    CLoseDownFileDescriptor(oc);
    client->connection = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sockets that fail a select

static Bool CloseBadClientsWork(ClientPtr, pointer) {
    CloseBadClients();
    return TRUE;
}

// Finds the slots that make a select fail by polling each one alone. An open client slot is handed
// to CloseBadClients through the work queue; any other is dropped from the masks or marked stale
// here.
void CheckClientSockets(const SocketMask &readSet) {
    bool reported = false;
    SocketMask m = readSet;
    for (int slot; (slot = MaskTakeLowest(m)) >= 0;) {
        bool live = MaskHas(selectSockets, slot) || MaskHas(savedSelectSockets, slot);
        bool client = MaskHas(clientSockets, slot) || MaskHas(savedClientSockets, slot);
        bool failed;
        if (!ValidSlot(slot)) {
            failed = true;
        } else {
            CARD32 one[2] = {0, 0};
            one[slot >> 5] = 1u << (slot & 31);
            SelectTimeout poll = {0, 0};
            // An interrupted poll says nothing about the socket, so it does not count as a
            // failure.
            failed = SelectDescriptors(MAXSOCKETS, one, nullptr, nullptr, &poll) < 0 &&
                     SocketError() != SOCEINTR;
        }
        if (!failed) continue;
        if (client && ValidSlot(slot)) {
            // Only the HaloView thread may close a client; it hears of the slot through the queue.
            MaskSet(badClientSockets, slot);
            MaskClear(selectSockets, slot);
            MaskClear(savedSelectSockets, slot);
            reported = true;
        } else if (live || !ValidSlot(slot)) {
            // A slot that was still being waited on is logged each time; one no longer live only
            // until it is marked stale.
            if (live || !MaskHas(staleSockets, slot))
                ErrorF("WaitForSomething: dropped stale socket slot %d\n", slot);
            MaskClear(selectSockets, slot);
            MaskClear(savedSelectSockets, slot);
            MaskClear(WellKnownConnections, slot);
            MaskClear(refusingSockets, slot);
            MaskSet(staleSockets, slot);
        } else {
            ErrorF("WaitForSomething: dropped stale socket slot %d\n", slot);
            MaskSet(staleSockets, slot);
        }
    }
    // One queued item is enough for all slots marked until it runs.
    if (reported && !badClientWorkQueued) {
        badClientWorkQueued = true;
        QueueWorkItem(CloseBadClientsWork, nullptr, nullptr);
    }
}

void CloseBadClients() {
    badClientWorkQueued = false;
    // Works from a copy and empties the mask first, so that slots reported while clients are being
    // closed are kept for the next round.
    SocketMask bad = badClientSockets;
    badClientSockets = {};
    for (int slot; (slot = MaskTakeLowest(bad)) >= 0;) {
        ClientPtr client = socketClients[slot];
        // The client may have been closed since it was reported; its entry is then null.
        if (client && osUpcalls.CloseDownClient) osUpcalls.CloseDownClient(client);
    }
}

// ---------------------------------------------------------------------------------------------
// Server grab and suspension of single clients

static int SlotOfClient(ClientPtr client) {
    return client && client->connection ? client->connection->socketSlot : -1;
}

// Returns the client's index, or 0 if a grab is already in force, since a second one would
// overwrite the saved masks.
int ListenOnlyToClient(ClientPtr client) {
    if (grabbingClientIndex) return 0;
    int slot = SlotOfClient(client);
    // The holder's buffered bit stays live and the others are set aside: with slots 3 and 5
    // buffered and the holder on 5, 3 is saved and 5 stays.
    savedBufferedInput = bufferedInput;
    SocketMask only = {};
    if (slot >= 0) {
        MaskClear(savedBufferedInput, slot);
        if (MaskHas(bufferedInput, slot)) MaskSet(only, slot);
    }
    bufferedInput = only;
    savedSelectSockets = selectSockets;
    savedClientSockets = clientSockets;
    // Only clients are taken out, so listeners and refusals are still served. From slots 0, 3 and
    // 5 with clients 3 and 5, slot 0 remains, and the holder's is added back below.
    selectSockets = MaskAndNot(selectSockets, clientSockets);
    clientSockets = {};
    if (slot >= 0) {
        MaskSet(selectSockets, slot);
        MaskSet(clientSockets, slot);
    }
    CancelSocketSelect();
    grabbingClientIndex = client->index;
    return grabbingClientIndex;
}

void ResumeAllClients() {
    if (!grabbingClientIndex) return;
    // Merged rather than restored, so slots added to the live masks during the grab survive. Slots
    // closed meanwhile do not return, because ForgetSlot cleared them in the saved masks too.
    selectSockets = MaskOr(selectSockets, savedSelectSockets);
    clientSockets = MaskOr(clientSockets, savedClientSockets);
    bufferedInput = MaskOr(bufferedInput, savedBufferedInput);
    savedSelectSockets = savedClientSockets = savedBufferedInput = {};
    CancelSocketSelect();
    grabbingClientIndex = 0;
}

// The masks a client's slot is kept in: the set-aside ones while another client holds the
// grab, the live ones otherwise.
namespace {
// References, so changes made through them reach the global masks themselves.
struct ClientMasks {
    bool setAside;
    SocketMask &buffered;
    SocketMask &select;
    SocketMask &clients;
};
} // namespace
static ClientMasks MasksOfClient(ClientPtr client) {
    // The holder's own slot is in the live masks, hence the comparison with the index.
    if (grabbingClientIndex && grabbingClientIndex != client->index)
        return {true, savedBufferedInput, savedSelectSockets, savedClientSockets};
    return {false, bufferedInput, selectSockets, clientSockets};
}

void SuspendClientInput(ClientPtr client) {
    int slot = SlotOfClient(client);
    if (slot < 0) {
        // Without a socket there is nothing to mask, but the client must still give way.
        yieldRequested = 1;
        return;
    }
    ClientMasks m = MasksOfClient(client);
    // Noted before the buffered bit is cleared, as ResumeClientInput has no other way to know.
    if (MaskHas(m.buffered, slot))
        MaskSet(suspendedWithInput, slot);
    else
        MaskClear(suspendedWithInput, slot);
    MaskClear(m.buffered, slot);
    MaskClear(m.select, slot);
    MaskClear(m.clients, slot);
    if (!m.setAside) MaskClear(lastReadyMask, slot);
    yieldRequested = 1;
}

// Undoes SuspendClientInput. The masks are chosen anew, because a grab may have begun or ended
// while the client was suspended.
void ResumeClientInput(ClientPtr client) {
    int slot = SlotOfClient(client);
    if (slot < 0) return;
    bool hadInput = MaskHas(suspendedWithInput, slot);
    MaskClear(suspendedWithInput, slot);
    ClientMasks m = MasksOfClient(client);
    MaskSet(m.clients, slot);
    MaskSet(m.select, slot);
    if (!m.setAside) MaskSet(lastReadyMask, slot);
    if (hadInput) MaskSet(m.buffered, slot);
    // A set-aside slot is not waited on now, so a select in progress needs no restart for it.
    if (!m.setAside) CancelSocketSelect();
}
