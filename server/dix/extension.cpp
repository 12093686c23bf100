// Extension registry: extensions get major opcodes from 128 and blocks of event and error
// codes; clients find them by name.
#include "extension.h"

#include <X11/Xproto.h>

#include <cstring>

#include "dixpriv.h"
#include "events.h"
#include "os.h"

// Keeps an array of registered extensions in which position fixes the major opcode, EXTENSION_BASE
// plus the index. Registration hooks the handlers into the request tables and hands out event and
// error codes from two running counters. Requests are then routed by opcode, while clients look up
// names and aliases through the query and list requests. Shutting down undoes the table entries
// and resets the counters, so the next generation numbers its extensions from the start, in order
// of registration.
ExtensionRec **extensions = nullptr;
int numExtensions = 0;
// Despite the name, the next free code, not the last one used; the same goes for lastError.
static int lastEvent = EXTENSION_EVENT_BASE;
static int lastError = EXTENSION_ERROR_BASE;

static char *CopyString(const char *s) {
    size_t n = std::strlen(s);
    auto *copy = static_cast<char *>(xalloc(n + 1));
    if (copy) std::memcpy(copy, s, n + 1);
    return copy;
}

// Hands out the next `count` codes of a block; no codes is the empty block 0 to 0.
static void HandOutCodes(int count, int *next, int *first, int *end) {
    // The end is exclusive: with *next at 70, a count of 2 gives first 70 and end 72, and the next
    // block starts at 72.
    if (count) {
        *first = *next;
        *end = *next + count;
        *next += count;
    } else {
        *first = *end = 0;
    }
}

// Everything that can fail comes before the counters and request tables are touched, so a null
// result leaves nothing registered and no codes used up.
ExtensionRec *RegisterExtension(const char *name, int numEvents, int numErrors,
                                RequestProc mainProc, RequestProc swappedMainProc,
                                ExtensionCloseProc closeDownProc,
                                ExtensionMinorProc minorOpcodeProc) {
    if (!mainProc || !swappedMainProc || !closeDownProc || !minorOpcodeProc || name == nullptr)
        return nullptr;
    // Event codes must stay below 128, as the top bit of the code byte marks sent events. With
    // lastEvent at 126, two more events fit and three do not.
    if (numEvents < 0 || numErrors < 0 || lastEvent + numEvents > 128 ||
        lastError + numErrors > 255 || numExtensions >= MAXEXTENSIONS)
        return nullptr;
    auto *ext = static_cast<ExtensionRec *>(xalloc(sizeof(ExtensionRec)));
    if (ext == nullptr) return nullptr;
    ext->name = CopyString(name);
    if (ext->name == nullptr) {
        xrelease(ext);
        return nullptr;
    }
    // The result goes into a separate variable, because on failure the old array is still the one
    // in use.
    auto **list = static_cast<ExtensionRec **>(
        xrealloc(extensions, (numExtensions + 1) * sizeof(ExtensionRec *)));
    if (list == nullptr) {
        xrelease(ext->name);
        xrelease(ext);
        return nullptr;
    }
    extensions = list;
    int i = numExtensions++;
    extensions[i] = ext;
    ext->index = i;
    ext->majorOpcode = EXTENSION_BASE + i;
    ext->closeDown = closeDownProc;
    ext->minorOpcode = minorOpcodeProc;
    ext->aliasCount = 0;
    ext->aliases = nullptr;
    RequestVector[ext->majorOpcode] = mainProc;
    SwappedRequestVector[ext->majorOpcode] = swappedMainProc;
    HandOutCodes(numEvents, &lastEvent, &ext->firstEvent, &ext->eventEnd);
    HandOutCodes(numErrors, &lastError, &ext->firstError, &ext->errorEnd);
    return ext;
}

Bool RegisterExtensionAlias(const char *alias, ExtensionRec *ext) {
    if (alias == nullptr || ext == nullptr) return FALSE;
    auto **list =
        static_cast<char **>(xrealloc(ext->aliases, (ext->aliasCount + 1) * sizeof(char *)));
    if (list == nullptr) return FALSE;
    ext->aliases = list;
    char *copy = CopyString(alias);
    // The array is then one place longer than needed, but aliasCount has not moved, so nothing
    // reads the unset place.
    if (copy == nullptr) return FALSE;
    ext->aliases[ext->aliasCount++] = copy;
    return TRUE;
}

CARD16 MinorOpcodeFromRequest(ClientPtr client) {
    return client->requestData[1];
}

CARD16 ExtensionMinorOpcode(ClientPtr client) {
    int major = client->requestData[0];
    // Core opcodes and extension opcodes nobody registered give 0, which also keeps the index
    // within the array.
    if (major < EXTENSION_BASE || major - EXTENSION_BASE >= numExtensions) return 0;
    return extensions[major - EXTENSION_BASE]->minorOpcode(client);
}

void ShutDownExtensions() {
    // Last registered goes first, so an extension closes while those registered before it are
    // still in place.
    for (int i = numExtensions - 1; i >= 0; i--) {
        ExtensionRec *ext = extensions[i];
        ext->closeDown(ext);
        // Lowered before the record is freed, so lookups bounded by numExtensions no longer reach
        // it.
        numExtensions--;
        // Its opcode and event codes must not reach the extension's freed state after a
        // reset that does not bring it back.
        RequestVector[ext->majorOpcode] = ProcBadRequest;
        SwappedRequestVector[ext->majorOpcode] = ProcBadRequest;
        ReplySwapTable[ext->majorOpcode] = NotImplemented;
        // An extension without events has the block 0 to 0, so the loop does not touch the core
        // codes.
        for (int e = ext->firstEvent; e < ext->eventEnd; e++) EventSwapTable[e] = NotImplemented;
        xrelease(ext->name);
        for (int a = 0; a < ext->aliasCount; a++) xrelease(ext->aliases[a]);
        xrelease(ext->aliases);
        xrelease(ext);
    }
    xrelease(extensions);
    extensions = nullptr;
    numExtensions = 0;
    lastEvent = EXTENSION_EVENT_BASE;
    lastError = EXTENSION_ERROR_BASE;
}

void StartExtensions() {
    if (shapeExtensionSetting) StartShapeExtension();
}

// The name in a request has a length but no terminator, so the lengths are compared first and then
// exactly that many bytes.
static bool NameIs(const char *stored, const CARD8 *name, unsigned n) {
    return std::strlen(stored) == n && std::memcmp(stored, name, n) == 0;
}

int ProcQueryExtension(ClientPtr client) {
    const CARD8 *req = client->requestData;
    unsigned length = GetCard16(req, 2);
    if (length < 2) return BadLength; // the name's length is not in the request
    unsigned n = GetCard16(req, 4);
    // The name is padded to 4-byte units after a 2-unit header: 5 characters take 2 units, so the
    // request needs at least 4.
    if (length < 2 + (n + 3) / 4) return BadLength;
    const CARD8 *name = req + 8;
    const ExtensionRec *found = nullptr;
    for (int i = 0; i < numExtensions && !found; i++) {
        const ExtensionRec *ext = extensions[i];
        if (NameIs(ext->name, name, n)) {
            found = ext;
            break;
        }
        for (int a = ext->aliasCount - 1; a >= 0; a--) {
            if (NameIs(ext->aliases[a], name, n)) {
                found = ext;
                break;
            }
        }
    }
    CARD8 reply[32] = {};
    reply[0] = X_Reply;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // An unknown name is not an error; the reply goes out with its present flag and codes at 0. A
    // first event of 0 for a known extension means it has no events.
    if (found) {
        reply[8] = 1;
        reply[9] = static_cast<CARD8>(found->majorOpcode);
        reply[10] = static_cast<CARD8>(found->firstEvent);
        reply[11] = static_cast<CARD8>(found->firstError);
    }
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}

int ProcListExtensions(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 1) return BadLength;
    // Two passes: the first adds up an upper bound for the allocation, with one length byte per
    // name, and the second writes the names.
    size_t total = 0;
    unsigned names = 0;
    for (int i = 0; i < numExtensions; i++) {
        const ExtensionRec *ext = extensions[i];
        total += 1 + std::strlen(ext->name);
        for (int a = 0; a < ext->aliasCount; a++) total += 1 + std::strlen(ext->aliases[a]);
        names += 1 + static_cast<unsigned>(ext->aliasCount);
    }
    CARD8 *list = nullptr;
    if (total) {
        list = static_cast<CARD8 *>(xalloc(total));
        if (list == nullptr) return BadAlloc;
        CARD8 *p = list;
        auto put = [&p](const char *s) {
            // Names longer than a counted string can say are cut, so the list stays parseable.
            size_t n = std::strlen(s);
            if (n > 255) n = 255;
            *p++ = static_cast<CARD8>(n);
            std::memcpy(p, s, n);
            p += n;
        };
        for (int i = 0; i < numExtensions; i++) {
            const ExtensionRec *ext = extensions[i];
            put(ext->name);
            for (int a = ext->aliasCount - 1; a >= 0; a--) put(ext->aliases[a]);
        }
        // Cut names make the list shorter than the bound: a name of 300 characters was counted as
        // 301 bytes but takes 256. The reply has to state what was really written.
        total = static_cast<size_t>(p - list);
    }
    CARD8 reply[32] = {};
    reply[0] = X_Reply;
    reply[1] = static_cast<CARD8>(names);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // The length is in 4-byte units, rounded up: a list of 10 bytes is announced as 3.
    PutCard32(reply, 4, static_cast<CARD32>((total + 3) / 4));
    WriteReplyToClient(client, 32, reply);
    if (total) QueueClientOutput(client, static_cast<int>(total), list);
    xrelease(list);
    return client->noClientException;
}
