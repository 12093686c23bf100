// Host access control: the server's own addresses, the host access list rebuilt from the host
// access file at every reset, the admission test for a peer, and the requests that read and
// change the list. Names from the file are resolved on a thread of their own under a time-out.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "halo/doscalls.h"
#include "halo/wirelib.h"
#include "osint.h"

// Works from two singly linked lists, the server's own addresses and the admitted hosts, which
// hold separate copies of each address. DefineSelf and AddSelfAddress fill the first; ResetHosts
// empties and refills the second, copying the own addresses in before it reads the file, so the
// own addresses must be known before a reset. HostNotAllowed judges a peer from the access list
// and the enable flags, while ClientMayChangeHosts judges a client from the own addresses and
// gates the requests that change the list or switch the control. The lookup thread touches neither
// list.
struct AccessHostRec {
    CARD16 family;
    CARD16 length;
    CARD8 *address; // just behind the record, in the same allocation
    AccessHostRec *next;
};

static AccessHostRec *selfAddresses = nullptr;
static AccessHostRec *accessHosts = nullptr;
// Zero admits every peer in HostNotAllowed. SetAccessControl changes it only until the next
// ResetHosts, which derives it again from accessControlDisabled.
static int hostAccessEnabled = 1;
int accessControlDisabled = 0;
// While set, local peers are admitted without a look at the list. ResetHosts clears it and
// EnableLocalAccess sets it again.
static int localAccessEnabled = 0;
// Once set, EnableLocalAccess does nothing, so a reset no longer admits the server's own addresses
// by itself. Only FreeHostLists clears it.
static int xdmcpAccessMode = 0;
// In seconds. Zero or less makes the lookup wait 0 ms, so a name server that has not answered at
// once counts as timed out.
int HostTimeout = 5;
// Set for good once a lookup timed out: from then on names come from the hosts table only.
std::atomic<int> nameServerBlocked{0};

// Copies the addresses out of the library's own storage, h_length raw bytes per string, so the
// result stays valid after the next library lookup.
static bool ResolveWithLibrary(const char *name, HostLookupResult *result) {
    hostent *h = gethostbyname(name);
    if (!h) return false;
    result->addressType = h->h_addrtype;
    result->length = h->h_length;
    for (char **a = h->h_addr_list; a && *a; a++) result->addresses.emplace_back(*a, h->h_length);
    return true;
}
// Called by LookupThread only; the search of the hosts table does not go through it.
HostLookupProc hostLookupProc = ResolveWithLibrary;

// Family of a socket address: 0 Internet, 256 local, -1 anything else.
static int AddressToHostFamily(const void *sockaddrBytes, int length, const CARD8 **address,
                               int *addressLength) {
    // A peer without an address counts as local, with a null address and length 0.
    if (length == 0 || !sockaddrBytes) {
        *address = nullptr;
        *addressLength = 0;
        return FamilyLocalHost;
    }
    auto *sa = static_cast<const sockaddr *>(sockaddrBytes);
    // The length test comes before sin_addr is used. The returned pointer leads into the caller's
    // buffer, so it lives no longer than that buffer.
    if (sa->sa_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        *address = reinterpret_cast<const CARD8 *>(
            &static_cast<const sockaddr_in *>(sockaddrBytes)->sin_addr);
        *addressLength = 4;
        return FamilyInternet;
    }
    if (sa->sa_family == AF_UNSPEC) {
        *address = nullptr;
        *addressLength = 0;
        return FamilyLocalHost;
    }
    // The output arguments are left unset here, so callers must test the family for -1 before they
    // use the address.
    return -1;
}

// A length of 0 skips memcmp, so the address may then be null.
static bool SameHost(const AccessHostRec *h, int family, const void *address, int length) {
    return h->family == family && h->length == length &&
           (length == 0 || memcmp(h->address, address, static_cast<size_t>(length)) == 0);
}

static bool OnList(const AccessHostRec *list, int family, const void *address, int length) {
    for (; list; list = list->next)
        if (SameHost(list, family, address, length)) return true;
    return false;
}

// Puts the record and its address bytes in one allocation, so a single xrelease frees both. An
// Internet host takes sizeof(AccessHostRec) + 4 bytes. The caller links the record in and owns it.
static AccessHostRec *NewHost(int family, const void *address, int length) {
    auto *h = static_cast<AccessHostRec *>(xalloc(sizeof(AccessHostRec) + length));
    if (!h) return nullptr;
    h->family = static_cast<CARD16>(family);
    h->length = static_cast<CARD16>(length);
    h->address = reinterpret_cast<CARD8 *>(h + 1);
    if (length) memcpy(h->address, address, static_cast<size_t>(length));
    h->next = nullptr;
    return h;
}

// Keeps the list free of duplicates. A failed allocation just leaves the address out.
static void AddToSelf(int family, const void *address, int length) {
    if (OnList(selfAddresses, family, address, length)) return;
    AccessHostRec *h = NewHost(family, address, length);
    if (!h) return;
    h->next = selfAddresses;
    selfAddresses = h;
}

void DefineSelf(int slot) {
    int handle = SocketHandleOfSlot(slot);
    char buffer[2048];
    ifconf ifc;
    // ifc_len goes in as the room in the buffer and comes back as the number of bytes filled, from
    // which the entry count is worked out.
    ifc.ifc_len = sizeof buffer;
    ifc.ifc_buf = buffer;
    if (handle < 0 || ioctl(handle, SIOCGIFCONF, reinterpret_cast<char *>(&ifc), sizeof ifc) < 0) {
        ReportSystemError("Getting interface configuration");
        return;
    }
    int entries = ifc.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < entries; i++) {
        ifreq *req = &ifc.ifc_req[i];
        const CARD8 *address;
        int length;
        int family = AddressToHostFamily(&req->ifr_addr, sizeof(sockaddr_in), &address, &length);
        // Only Internet addresses get past this line.
        if (family == -1 || family == FamilyLocalHost) continue;
        // An address already known is skipped here as a whole, so a repeated call does not
        // announce it to XDMCP a second time.
        if (OnList(selfAddresses, family, address, length)) continue;
        AddToSelf(family, address, length);
        static const CARD8 loopback[4] = {127, 0, 0, 1};
        // Loopback stays on the own list, which lets loopback clients count as local, but it is
        // not announced: it means nothing to another host.
        if (family != FamilyInternet || memcmp(address, loopback, 4) == 0) continue;
        if (osUpcalls.XdmcpAddConnectionAddress) osUpcalls.XdmcpAddConnectionAddress(address, 4);
        // Each query works on a copy, because the answer overwrites the address held in the same
        // union of the ifreq.
        ifreq flags = *req;
        if (ioctl(handle, SIOCGIFFLAGS, reinterpret_cast<char *>(&flags), sizeof flags) < 0)
            continue;
        // Both flags must be set: an interface that is down or cannot broadcast has no broadcast
        // address to announce.
        if ((flags.ifr_flags & (IFF_UP | IFF_BROADCAST)) != (IFF_UP | IFF_BROADCAST)) continue;
        ifreq broadcast = *req;
        if (ioctl(handle, SIOCGIFBRDADDR, reinterpret_cast<char *>(&broadcast), sizeof broadcast) <
            0)
            continue;
        if (osUpcalls.XdmcpAddBroadcastAddress)
            osUpcalls.XdmcpAddBroadcastAddress(&broadcast.ifr_broadaddr, sizeof(sockaddr_in));
    }
}

void AddSelfAddress(const void *sockaddrBytes, int length) {
    const CARD8 *address;
    int addressLength;
    int family = AddressToHostFamily(sockaddrBytes, length, &address, &addressLength);
    if (family == -1 || family == FamilyLocalHost) return;
    AddToSelf(family, address, addressLength);
}

// Returns 1 for a host already listed too; 0 means that memory ran out. New hosts go to the front,
// so ListAccessHosts reports the newest first.
int AddAccessHost(int family, const void *address, int length) {
    if (OnList(accessHosts, family, address, length)) return 1;
    AccessHostRec *h = NewHost(family, address, length);
    if (!h) return 0;
    h->next = accessHosts;
    accessHosts = h;
    return 1;
}

// The addresses are copied, so removing a host from the access list leaves the own list as it was.
void AddSelfAddressesToList() {
    for (AccessHostRec *h = selfAddresses; h; h = h->next)
        AddAccessHost(h->family, h->address, h->length);
}

void EnableLocalAccess() {
    if (xdmcpAccessMode) return;
    localAccessEnabled = 1;
    AddSelfAddressesToList();
}

// Takes nothing off the list by itself: entries and local access already granted last until
// ResetHosts clears them.
void SetXdmcpAccessMode() {
    xdmcpAccessMode = 1;
}

// ---------------------------------------------------------------------------------------------
// Name lookups under a time-out

// Shared by the waiting thread and the lookup thread, so that a lookup that answers after the
// time-out writes into storage that is still there; the last one out frees it.
struct PendingLookup {
    // One reference belongs to the waiting thread and one to the lookup thread.
    std::atomic<int> references{2};
    HEV done = NULLHANDLE;
    std::string name;
    // Written by the lookup thread before it posts the semaphore and read by the waiter only after
    // a successful wait, so it needs no lock of its own; the same holds for result.
    bool found = false;
    HostLookupResult result;
};

static void ReleaseLookup(PendingLookup *lookup) {
    // The atomic decrement lets exactly one of the two threads see 0, whichever order they finish
    // in.
    if (--lookup->references == 0) {
        DosCloseEventSem(lookup->done);
        delete lookup;
    }
}

static void APIENTRY LookupThread(ULONG_PTR parameter) {
    auto *lookup = reinterpret_cast<PendingLookup *>(parameter);
    lookup->found = hostLookupProc(lookup->name.c_str(), &lookup->result);
    // The post must come before the release: after the release the other thread may free the
    // record, semaphore included.
    DosPostEventSem(lookup->done);
    ReleaseLookup(lookup);
}

// Walks the table from its start and takes the first entry whose main name equals the given one
// exactly; alias names are not compared.
static bool LookupHostInTable(const char *name, HostLookupResult *result) {
    sethostent(0);
    bool found = false;
    while (hostent *h = gethostent()) {
        if (h->h_name && strcmp(h->h_name, name) == 0) {
            result->addressType = h->h_addrtype;
            result->length = h->h_length;
            for (char **a = h->h_addr_list; a && *a; a++)
                result->addresses.emplace_back(*a, h->h_length);
            found = true;
            break;
        }
    }
    endhostent();
    return found;
}

// Runs the lookup on a new thread and waits for it up to HostTimeout seconds. The first time-out
// sets nameServerBlocked, so one dead name server costs a single wait instead of one for each name
// in the file.
bool LookupHostWithTimeout(const char *name, HostLookupResult *result) {
    if (nameServerBlocked) return LookupHostInTable(name, result);
    auto *lookup = new PendingLookup;
    // The thread may outlive this call, so it needs its own copy: ResetHosts reuses its line
    // buffer for the next name.
    lookup->name = name;
    if (DosCreateEventSem(nullptr, &lookup->done, 0, FALSE) != NO_ERROR) {
        delete lookup;
        ServerFatalError("Error: unable to create event semaphore for gethostbyname()");
    }
    TID tid;
    if (DosCreateThread(&tid, LookupThread, reinterpret_cast<ULONG_PTR>(lookup), CREATE_READY,
                        64000) != NO_ERROR) {
        // No thread was started, so its reference will never be dropped; the record is taken apart
        // directly instead of through ReleaseLookup.
        DosCloseEventSem(lookup->done);
        delete lookup;
        ServerFatalError("Error: unable to create gethostbyname() thread.");
    }
    // The default of 5 gives 5000 ms.
    ULONG ms = HostTimeout > 0 ? static_cast<ULONG>(HostTimeout) * 1000 : 0;
    APIRET rc;
    // An interrupted wait starts again with the full time.
    do rc = DosWaitEventSem(lookup->done, ms);
    while (rc == ERROR_INTERRUPT);
    bool found = false;
    if (rc == NO_ERROR) {
        found = lookup->found;
        // Copied out before the release below, which may free the record.
        if (found) *result = lookup->result;
        ReleaseLookup(lookup);
        // The thread has answered and is ending: collect it, so that no finished lookup
        // threads pile up (and none is still winding down when the process ends).
        DosWaitThread(&tid, DCWW_WAIT);
        return found;
    }
    ReleaseLookup(lookup); // the hung thread frees it when it returns
    nameServerBlocked = 1;
    OsServerErrorBox("Unable to connect with the nameserver.  An attempt will be made to resolve "
                     "X0HOSTS entries from the HOSTS file.");
    return LookupHostInTable(name, result);
}

// ---------------------------------------------------------------------------------------------
// The access list

static void FreeAccessList() {
    while (AccessHostRec *h = accessHosts) {
        // The head moves on before the record is freed, as its next pointer is gone afterwards.
        accessHosts = h->next;
        xrelease(h);
    }
}

// Order matters: the flags and the list are cleared first, then EnableLocalAccess puts the own
// addresses back, then the file adds to them. If the file is missing, the list keeps just what
// EnableLocalAccess gave it, and access control stays as set above.
void ResetHosts(const char *displayText) {
    hostAccessEnabled = accessControlDisabled ? 0 : 1;
    localAccessEnabled = 0;
    FreeAccessList();
    EnableLocalAccess();

    const char *etc = getenv("ETC");
    int display = ParseDisplayNumber(displayText);
    std::string fileName;
    // With ETC set to /etc and display 0 the name is /etc/X0hosts. The parsed number is used, so
    // display text "00" leads to the same file.
    if (etc && display >= 0) fileName = std::string(etc) + "/X" + std::to_string(display) + "hosts";
    std::string hostPath;
    FILE *file = nullptr;
    if (!fileName.empty() && HostPathOf(fileName.c_str(), &hostPath)) {
        // Only a plain file, opened without blocking: a pipe or a device put there would hold
        // up or spin every reset.
        int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        // The test is made on the open descriptor, not the path, so it holds for the very file
        // that is read. On success the stream owns the descriptor, and fclose closes both.
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file = fdopen(fd, "r");
        if (!file && fd >= 0) close(fd);
    }
    if (!file) {
        ErrorF("Access() error opening XnHosts file '%s'\n", fileName.c_str());
        return;
    }
    ErrorF("Opened %s\n", fileName.c_str());
    // Room for the longest host name, its line feed and the terminator.
    constexpr int kLongestName = 255;
    // 255 characters, the line feed and the terminator make 257 bytes.
    char line[kLongestName + 2];
    while (fgets(line, sizeof line, file)) {
        // A line without a line feed is accepted only as the last one of the file and with at most
        // 255 characters.
        if (char *lf = strchr(line, '\n')) {
            *lf = '\0';
        } else if (!feof(file) || strlen(line) > kLongestName) {
            // No host name is this long: its pieces, looked up one by one, would admit hosts
            // the file does not name.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            ErrorF("Access() skipped a line of more than %d characters\n", kLongestName);
            continue;
        }
        if (!line[0]) continue;
        HostLookupResult result;
        // A name that cannot be resolved is passed over; the rest of the file still counts.
        if (!LookupHostWithTimeout(line, &result)) continue;
        if (result.addressType != AF_INET) continue;
        // A host with several addresses is admitted under each of them.
        for (const std::string &a : result.addresses)
            AddAccessHost(FamilyInternet, a.data(), static_cast<int>(a.size()));
    }
    fclose(file);
}

// Returns 0 to admit and 1 to refuse. With access control off even an unknown address family is
// admitted, as that test comes first.
int HostNotAllowed(const void *sockaddrBytes, int length) {
    if (!hostAccessEnabled) return 0;
    const CARD8 *address;
    int addressLength;
    int family = AddressToHostFamily(sockaddrBytes, length, &address, &addressLength);
    if (family == -1) return 1;
    if (family == FamilyLocalHost) {
        if (localAccessEnabled) return 0;
        // Without the blanket permission, a local peer is still admitted if one of the server's
        // own addresses is on the access list.
        for (AccessHostRec *self = selfAddresses; self; self = self->next)
            if (OnList(accessHosts, self->family, self->address, self->length)) return 0;
        return 1;
    }
    return OnList(accessHosts, family, address, addressLength) ? 0 : 1;
}

// A null client stands for the server itself and may change the list. For others the peer address
// must be local or one of the server's own; each step that fails along the way refuses.
Bool ClientMayChangeHosts(ClientPtr client) {
    if (!client) return TRUE;
    if (!client->connection) return FALSE;
    int handle = SocketHandleOfSlot(client->connection->socketSlot);
    if (handle < 0) return FALSE;
    sockaddr_in peer = {};
    int length = sizeof peer;
    if (getpeername(handle, reinterpret_cast<sockaddr *>(&peer), &length) < 0) return FALSE;
    const CARD8 *address;
    int addressLength;
    int family = AddressToHostFamily(&peer, length, &address, &addressLength);
    if (family == -1) return FALSE;
    if (family == FamilyLocalHost) return TRUE;
    return OnList(selfAddresses, family, address, addressLength);
}

// Families 0 to 2 are recognised, but only Internet with 4 bytes passes. Family 1 with length 4
// yields BadValue reporting the length 4, while family 7 yields BadValue reporting 7.
static int CheckHostArguments(ClientPtr client, int family, int length) {
    if (!ClientMayChangeHosts(client)) return BadAccess;
    if (family == 0 || family == 1 || family == 2) {
        if (length != 4 || family != FamilyInternet) {
            if (client) client->badValue = static_cast<XID>(length);
            return BadValue;
        }
        return Success;
    }
    if (client) client->badValue = static_cast<XID>(family);
    return BadValue;
}

// Inserting a host that is already listed is a success.
int InsertAccessHost(ClientPtr client, int family, int length, const void *address) {
    int rc = CheckHostArguments(client, family, length);
    if (rc != Success) return rc;
    return AddAccessHost(family, address, length) ? Success : BadAlloc;
}

// A host that is not on the list is no error either.
int DeleteAccessHost(ClientPtr client, int family, int length, const void *address) {
    int rc = CheckHostArguments(client, family, length);
    if (rc != Success) return rc;
    // Walking by the address of the link lets the head be removed like any other record.
    for (AccessHostRec **link = &accessHosts; *link; link = &(*link)->next) {
        if (SameHost(*link, family, address, length)) {
            AccessHostRec *h = *link;
            *link = h->next;
            xrelease(h);
            // The list holds no duplicates, so one match is enough.
            break;
        }
    }
    return Success;
}

// Measures first, then fills one buffer that passes to the caller. Each host takes a 4-byte
// header, with the family in byte 0 and the address length in bytes 2 and 3, then the address and
// its padding.
int ListAccessHosts(CARD8 **data, int *nHosts, int *length, Bool *enabled) {
    *enabled = hostAccessEnabled ? 1 : 0;
    *data = nullptr;
    *nHosts = 0;
    *length = 0;
    int bytes = 0;
    int count = 0;
    for (AccessHostRec *h = accessHosts; h; h = h->next) {
        bytes += 4 + h->length + PadLength(h->length);
        count++;
    }
    // An empty list is a success with null data, so nothing is allocated.
    if (count == 0) return Success;
    auto *out = static_cast<CARD8 *>(xalloc(static_cast<size_t>(bytes)));
    if (!out) return BadAlloc;
    // Clears the padding, so that old heap contents do not reach the reader of the reply.
    memset(out, 0, static_cast<size_t>(bytes));
    CARD8 *p = out;
    for (AccessHostRec *h = accessHosts; h; h = h->next) {
        p[0] = static_cast<CARD8>(h->family);
        p[1] = 0;
        PutCard16(p, 2, h->length);
        memcpy(p + 4, h->address, h->length);
        p += 4 + h->length + PadLength(h->length);
    }
    *data = out;
    *nHosts = count;
    *length = bytes;
    return Success;
}

int SetAccessControl(ClientPtr client, int mode) {
    if (!ClientMayChangeHosts(client)) return BadAccess;
    hostAccessEnabled = mode;
    return Success;
}

// Returns the lists and flags to their starting state, and lets the name server be tried again.
void FreeHostLists() {
    FreeAccessList();
    while (AccessHostRec *h = selfAddresses) {
        selfAddresses = h->next;
        xrelease(h);
    }
    hostAccessEnabled = 1;
    localAccessEnabled = 0;
    xdmcpAccessMode = 0;
    nameServerBlocked = 0;
}
