// Server-wide settings a client may change: the screen saver and the host access list.
#include "client.h"
#include "dixpriv.h"
#include "generation.h"
#include "os.h"
#include "requests.h"
#include "swap.h"
#include "window.h"

namespace {

// Keeps the rejected value for the error report and yields the code to return, so a handler can
// refuse in one statement. A negative value is stored as its unsigned equivalent.
int BadValueOf(ClientRec *client, int value) {
    client->badValue = static_cast<XID>(value);
    return BadValue;
}

constexpr int SaverDefault = 2; // prefer-blanking or allow-exposures: the default

} // namespace

// All four values are checked before the first one is stored, so a refused request leaves the
// saver settings as they were.
int ProcSetScreenSaver(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    const int blanking = req[8], exposures = req[9];
    if (blanking > SaverDefault) return BadValueOf(client, blanking);
    if (exposures > SaverDefault) return BadValueOf(client, exposures);
    // The signed cast turns 0xFFFF into -1, which selects the server default further down;
    // anything lower is refused.
    const int timeout = static_cast<INT16>(GetCard16(req, 4));
    const int interval = static_cast<INT16>(GetCard16(req, 6));
    if (timeout < -1) return BadValueOf(client, timeout);
    if (interval < -1) return BadValueOf(client, interval);
    saverPreferBlanking = blanking == SaverDefault ? defaultScreenSaverBlanking : blanking;
    saverAllowExposures = exposures == SaverDefault ? defaultScreenSaverAllowExposures : exposures;
    // Times are held multiplied by 1000: a request for 600 stores 600000, while the default is
    // taken as it stands. The largest 16-bit value, 32767, gives 32767000 and still fits an int.
    saverTimeout = timeout < 0 ? defaultScreenSaverTime : timeout * 1000;
    saverInterval = interval < 0 ? defaultScreenSaverInterval : interval * 1000;
    return client->noClientException;
}

int ProcGetScreenSaver(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Undoes the factor applied by ProcSetScreenSaver, so 600000 goes out as 600. The division
    // drops any remainder a default may have.
    PutCard16(reply, 8, static_cast<CARD16>(saverTimeout / 1000));
    PutCard16(reply, 10, static_cast<CARD16>(saverInterval / 1000));
    reply[12] = static_cast<CARD8>(saverPreferBlanking);
    reply[13] = static_cast<CARD8>(saverAllowExposures);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcForceScreenSaver(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    const int mode = client->requestData[1];
    if (mode != ScreenSaverReset && mode != ScreenSaverActive) return BadValueOf(client, mode);
    SetScreenSaverState(mode);
    return client->noClientException;
}

int ProcChangeHosts(ClientPtr client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 2) return BadLength;
    const unsigned length = GetCard16(req, 6);
    // The address follows 8 fixed bytes and is padded to a whole word, hence (8 + length + 3) / 4.
    // A length of 4 needs 3 units, 5 needs 4 and 0 needs 2. The match also keeps the address bytes
    // handed on below inside the request.
    if (units != (length + 11) / 4) return BadLength;
    const int mode = req[1];
    if (mode != 0 && mode != 1) return BadValueOf(client, mode);
    const int family = req[4];
    int status = mode == 0 ? InsertAccessHost(client, family, static_cast<int>(length), req + 8)
                           : DeleteAccessHost(client, family, static_cast<int>(length), req + 8);
    return status != Success ? status : client->noClientException;
}

int ProcListHosts(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    CARD8 *data = nullptr;
    int hosts = 0, bytes = 0;
    Bool enabled = FALSE;
    if (int status = ListAccessHosts(&data, &hosts, &bytes, &enabled)) return status;
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = static_cast<CARD8>(enabled ? 1 : 0);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Counts the words that follow the 32 fixed bytes, so it has to agree with the list queued
    // below or the client loses its place in the stream.
    PutCard32(reply, 4, static_cast<CARD32>(bytes / 4));
    PutCard16(reply, 8, static_cast<CARD16>(hosts));
    WriteReplyToClient(client, sizeof reply, reply);
    if (hosts && data) {
        if (client->byteSwapped)
            SwappedReplyHostList(client, bytes, data);
        else
            QueueClientOutput(client, bytes, data);
    }
    xrelease(data);
    return client->noClientException;
}

int ProcChangeAccessControl(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    const int mode = client->requestData[1];
    if (mode != 0 && mode != 1) return BadValueOf(client, mode);
    int status = SetAccessControl(client, mode);
    return status != Success ? status : client->noClientException;
}
