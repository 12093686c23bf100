// State shared by the files of the OS layer.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "client.h"
#include "os.h"
#include "osdep.h"

// A set of socket slots: bit n of word n / 32 is slot n.
struct SocketMask {
    CARD32 bits[2];
};
inline void MaskSet(SocketMask &m, int slot) {
    m.bits[slot >> 5] |= 1u << (slot & 31);
}
inline void MaskClear(SocketMask &m, int slot) {
    m.bits[slot >> 5] &= ~(1u << (slot & 31));
}
inline bool MaskHas(const SocketMask &m, int slot) {
    return (m.bits[slot >> 5] >> (slot & 31)) & 1u;
}
inline bool MaskEmpty(const SocketMask &m) {
    return (m.bits[0] | m.bits[1]) == 0;
}
inline SocketMask MaskAnd(const SocketMask &a, const SocketMask &b) {
    return {{a.bits[0] & b.bits[0], a.bits[1] & b.bits[1]}};
}
inline SocketMask MaskOr(const SocketMask &a, const SocketMask &b) {
    return {{a.bits[0] | b.bits[0], a.bits[1] | b.bits[1]}};
}
inline SocketMask MaskAndNot(const SocketMask &a, const SocketMask &b) {
    return {{a.bits[0] & ~b.bits[0], a.bits[1] & ~b.bits[1]}};
}
// The lowest slot of the mask, or -1; clears it from the mask.
inline int MaskTakeLowest(SocketMask &m) {
    for (int w = 0; w < 2; w++)
        if (m.bits[w]) {
            int slot = w * 32 + __builtin_ctz(m.bits[w]);
            m.bits[w] &= m.bits[w] - 1;
            return slot;
        }
    return -1;
}

// Descriptor layer.
// Its error numbers, beside the socket library's own (SOCE...).
constexpr int ErrBadSlot = 43;     // a slot that is out of range or free
constexpr int ErrBadArgument = 36; // an invalid length or count
constexpr int ErrWouldBlock = 38;  // the library's other "would block", besides SOCEWOULDBLOCK
constexpr int MaxSocketIo = 32767; // largest single receive or send
extern int socketTable[MAXSOCKETS];

// The socket sets. Changed on the HaloView thread (or on the socket thread inside the
// critical section), which holds the platform's process lock while it runs.
extern SocketMask WellKnownConnections;
extern SocketMask selectSockets;
extern SocketMask clientSockets;
extern SocketMask bufferedInput;
extern SocketMask lastReadyMask;
extern SocketMask savedSelectSockets;
extern SocketMask savedClientSockets;
extern SocketMask savedBufferedInput;
extern SocketMask suspendedWithInput;
extern SocketMask writeBlockedSockets;
extern SocketMask pendingOutputSockets;
extern SocketMask refusingSockets;  // refused connections waiting for their first byte
extern SocketMask staleSockets;     // slots dropped after a failed select
extern SocketMask badClientSockets; // client sockets the socket thread found failing
extern int anyWriteBlocked;
extern int grabbingClientIndex;
extern int socketToClient[MAXSOCKETS];
extern ClientPtr socketClients[MAXSOCKETS]; // the client record of each slot's connection
extern int listenSlot;
extern int descriptorLimit;
extern std::atomic<int> selectCancelSocket;

// Wakes the socket thread's select, when it is in one.
void CancelSocketSelect();
// The socket handle of the lowest slot of the mask; 0 when empty or free.
int LowestSocketOfMask(int count, const SocketMask &mask);
// Socket thread, after a select failed on a bad socket: tests each slot of the read set
// alone, drops stale slots and reports failing client sockets to the HaloView thread.
void CheckClientSockets(const SocketMask &readSet);
// Socket thread inside the critical section: the time-out a pending refusal allows (ms, or
// -1 for none), and whether refusals are ready to be finished.
long RefusalTimeoutMs();
bool RefusalsDue(const SocketMask &ready);
Bool FinishRefusals(ClientPtr client, pointer closure);
// The capital L is the routine's established name (its trace line carries it): kept on purpose.
void CLoseDownFileDescriptor(OsConnectionRec *oc);
void RefuseConnection(int slot);
int open_tcp_socket();

// Buffers (io.cpp).
void ReleaseConnectionBuffers(OsConnectionRec *oc);
int SendClientOutput(ClientPtr client, OsConnectionRec *oc, const void *extra, int extraLength);
// Bytes of output the connection holds; *copied (when given) is how many bytes its buffer has
// copied into write-blocked output since it was made.
long PendingOutputBytes(const OsConnectionRec *oc, long *copied);

// Block and wake-up handlers (blockwake.cpp).
extern int blockHandlerCount;

// Log (log.cpp).
bool HostPathOf(const char *haloPath, std::string *hostPath);

// Error number of the descriptor layer (the runtime's per-thread error variable).
void SetSocketError(int error);
int SocketError();

// Host access (access.cpp).
struct HostLookupResult {
    int addressType = 0;
    int length = 0;
    std::vector<std::string> addresses;
};
// Resolves one host name; runs on a lookup thread of its own. Tests may replace it.
typedef bool (*HostLookupProc)(const char *name, HostLookupResult *result);
extern HostLookupProc hostLookupProc;
extern std::atomic<int> nameServerBlocked;
bool LookupHostWithTimeout(const char *name, HostLookupResult *result);
// Frees the self list and the access list.
void FreeHostLists();

// The server error box ("TIV Server Error"), usable from any thread.
int OsServerErrorBox(const char *text);

// Colour database (oscolor.cpp): forgets the loaded database.
void FreeColorDatabase();
// Makes the database text of size bytes the loaded database. 0 on success; else the number of
// the first bad line, or -1 when the text names no colour; the loaded database is then unchanged.
int LoadColorText(const char *text, size_t size);

// Authorization (auth.cpp): removes stored data of a protocol; 1 removed, 0 none matched.
int RemoveAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                        const char *data);
