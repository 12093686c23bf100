// Authorization data and the admission decision for a new connection: valid data admits a
// client from any host, otherwise the host access list decides.
#include <cstring>

#include "halo/wirelib.h"
#include "osint.h"

// Keeps authorization data in a linked list behind a table of protocols, each a name with its set
// of functions. The public functions find the protocol by name and pass the data on;
// StoreAuthorization gives each piece of data a number, which a later check returns as proof of a
// match. AuthorizeConnection tries that check first and turns to HostNotAllowed only when it
// fails, then records the resulting number in the connection.
struct MagicCookieRec {
    MagicCookieRec *next;
    CARD16 length;
    // A separate allocation of raw bytes without a terminator; it must be freed before its record.
    char *data;
    XID id;
};

struct AuthProtocolRec {
    // Names are compared by length and bytes, so those from a client need no terminator.
    CARD16 nameLength;
    const char *name;
    int (*Add)(unsigned length, const char *data, XID id);
    XID (*Check)(unsigned length, const char *data);
    void (*Reset)();
    XID (*ToID)(unsigned length, const char *data);
    int (*FromID)(XID id, unsigned *length, char **data);
    int (*Remove)(unsigned length, const char *data);
};

static MagicCookieRec *magicCookies = nullptr;
// Raised before use, so stored data is numbered from 1, and 0 is left to mean admission through
// the host list.
static XID authIdCounter = 0;
constexpr XID NoAuthId = static_cast<XID>(-1);

// An empty cookie would admit anybody who names the protocol: none is ever stored or matched.
static int MagicCookieAdd(unsigned length, const char *data, XID id) {
    // The length is kept in 16 bits, so it is cut before the zero test: 65536 becomes 0 and is
    // refused.
    length &= 0xFFFF;
    if (length == 0) return 0;
    auto *node = static_cast<MagicCookieRec *>(xalloc(sizeof(MagicCookieRec)));
    char *copy = static_cast<char *>(xalloc(length));
    if (!node || !copy) {
        // Either allocation may have succeeded alone, so both are given back.
        xrelease(node);
        xrelease(copy);
        return 0;
    }
    memcpy(copy, data, length);
    *node = {magicCookies, static_cast<CARD16>(length), copy, id};
    // Added at the front: if the same data is stored twice, a check finds the newer number.
    magicCookies = node;
    return 1;
}

// Returns the link that leads to the record, not the record, so that MagicCookieRemove can unlink
// it without a second walk. The lengths are compared first, which keeps memcmp inside the stored
// bytes.
static MagicCookieRec **FindCookie(unsigned length, const char *data) {
    if (length == 0) return nullptr;
    for (MagicCookieRec **link = &magicCookies; *link; link = &(*link)->next)
        if ((*link)->length == length && memcmp((*link)->data, data, length) == 0) return link;
    return nullptr;
}

static XID MagicCookieCheck(unsigned length, const char *data) {
    MagicCookieRec **link = FindCookie(length, data);
    return link ? (*link)->id : NoAuthId;
}

static XID MagicCookieToID(unsigned length, const char *data) {
    return MagicCookieCheck(length, data);
}

// Lends out the stored bytes without copying; they are valid until that record is removed or the
// protocol is reset.
static int MagicCookieFromID(XID id, unsigned *length, char **data) {
    for (MagicCookieRec *node = magicCookies; node; node = node->next)
        if (node->id == id) {
            *length = node->length;
            *data = node->data;
            return 1;
        }
    return 0;
}

static int MagicCookieRemove(unsigned length, const char *data) {
    MagicCookieRec **link = FindCookie(length, data);
    if (!link) return 0;
    MagicCookieRec *node = *link;
    *link = node->next;
    xrelease(node->data);
    xrelease(node);
    return 1;
}

static void MagicCookieReset() {
    while (MagicCookieRec *node = magicCookies) {
        magicCookies = node->next;
        xrelease(node->data);
        xrelease(node);
    }
}

// 18 counts the characters of the name without its terminator.
static const AuthProtocolRec protocols[] = {
    {18, "MIT-MAGIC-COOKIE-1", MagicCookieAdd, MagicCookieCheck, MagicCookieReset, MagicCookieToID,
     MagicCookieFromID, MagicCookieRemove},
};

static const AuthProtocolRec *FindProtocol(unsigned nameLength, const char *name) {
    if (nameLength == 0) return nullptr;
    for (const AuthProtocolRec &p : protocols)
        if (p.nameLength == nameLength && memcmp(p.name, name, nameLength) == 0) return &p;
    return nullptr;
}

// Returns -1 both for an unknown protocol and for data that does not match, so the caller cannot
// tell the two apart.
int CheckClientAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                             const char *data) {
    const AuthProtocolRec *p = FindProtocol(nameLength, name);
    if (!p) return -1;
    XID id = p->Check(dataLength, data);
    return id == NoAuthId ? -1 : static_cast<int>(id);
}

int StoreAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                       const char *data) {
    const AuthProtocolRec *p = FindProtocol(nameLength, name);
    if (!p) return 0;
    // The number is used up even if the add fails, so numbers may have gaps but do not repeat
    // until the counter wraps.
    return p->Add(dataLength, data, ++authIdCounter);
}

int RemoveAuthorization(unsigned nameLength, const char *name, unsigned dataLength,
                        const char *data) {
    const AuthProtocolRec *p = FindProtocol(nameLength, name);
    return p ? p->Remove(dataLength, data) : 0;
}

void ResetAuthProtocols() {
    for (const AuthProtocolRec &p : protocols) p.Reset();
}

void RegisterAuthProtocolsWithXdmcp() {
    if (!osUpcalls.XdmcpRegisterAuthorization) return;
    for (const AuthProtocolRec &p : protocols)
        osUpcalls.XdmcpRegisterAuthorization(p.name, p.nameLength);
}

// Returns null on admission, otherwise the reason to send to the client.
const char *AuthorizeConnection(ClientPtr client, unsigned nameLength, const char *name,
                                unsigned dataLength, const char *data) {
    OsConnectionRec *oc = client->connection;
    int id = CheckClientAuthorization(nameLength, name, dataLength, data);
    // Reached only when the data did not match. Any failure to learn the peer's address leaves id
    // at -1, which refuses.
    if (id == -1 && oc) {
        int handle = SocketHandleOfSlot(oc->socketSlot);
        sockaddr_in peer = {};
        int length = sizeof peer;
        if (handle >= 0 && getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &length) == 0 &&
            HostNotAllowed(&peer, length) == 0)
            id = 0;
    }
    // A client without a connection record is refused even if its data was valid, as there is
    // nowhere to record the admission.
    if (id == -1 || !oc) return "Client is not authorized to connect to Server";
    oc->authorizationId = static_cast<CARD32>(id);
    // Establishnewconnections stored the time of the accept here; admission clears it.
    oc->connectTime = 0;
    if (osUpcalls.XdmcpClientAdmitted) osUpcalls.XdmcpClientAdmitted();
    return nullptr;
}
