// InternAtom and GetAtomName.
#include "atom.h"
#include "client.h"
#include "dixpriv.h"
#include "os.h"
#include "requests.h"

// Translates between names and atoms in both directions. Each handler checks the request length
// first, then looks up the atom or name, and writes a 32-byte reply stamped with the client's
// sequence number. Errors return before any reply is written.
int ProcInternAtom(ClientPtr client) {
    const uint8_t *req = client->requestData;
    const unsigned units = GetCard16(req, 2);
    if (units < 2) return BadLength;
    const unsigned nameLength = GetCard16(req, 4);
    // Eight fixed bytes plus the name, rounded up to words: a 5-byte name gives (5 + 11) / 4 = 4
    // units.
    if (units != (nameLength + 11) / 4) return BadLength;
    const int onlyIfExists = req[1];
    if (onlyIfExists > 1) {
        client->badValue = static_cast<XID>(onlyIfExists);
        return BadValue;
    }
    Atom atom = FindOrMakeAtom(reinterpret_cast<const char *>(req + 8), nameLength, !onlyIfExists);
    if (atom == BAD_RESOURCE) return BadAlloc;
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 8, atom);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

// The fixed reply goes out first and the name's bytes follow it; an empty name sends the fixed
// part alone.
int ProcGetAtomName(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (GetCard16(req, 2) != 2) return BadLength;
    const Atom atom = GetCard32(req, 4);
    const char *name = AtomNameString(atom);
    if (!name) {
        client->badValue = atom;
        return BadAtom;
    }
    // By the stored length: a name may hold NUL bytes.
    const unsigned n = AtomNameLength(atom);
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Extra length in words, rounded up: 5 bytes give 2.
    PutCard32(reply, 4, (n + 3) / 4);
    PutCard16(reply, 8, static_cast<CARD16>(n));
    WriteReplyToClient(client, sizeof reply, reply);
    if (n) QueueClientOutput(client, static_cast<int>(n), name);
    return client->noClientException;
}
