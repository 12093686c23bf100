// The display's side of the display-manager protocol driven by any run of datagrams from the
// manager it queried, of expired timers and of admitted connections: the server survives every
// one but the refusals that end it by design, and never asks the wait for more than its longest
// interval.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"
#include "os_env.h"
#include "osint.h"
#include "xdmcp.h"
#include "xdmcp_manager.h"
#include "xdmcpwire.h"

void ResetXdmcpOptions();

namespace {

CARD32 now = 1000000;
CARD32 Clock() {
    return now;
}
CARD32 lastInput = 0;
CARD32 LastInput() {
    return lastInput;
}

FixtureManager *manager;
std::string port;

// One wait: the block handlers' time-out, then either the datagrams that arrived or the clock
// moved to the deadline with nothing ready.
void Wait(bool expire) {
    CARD32 mask[2] = {0, 0};
    SelectTimeout *timeout = nullptr;
    RunBlockHandlers(&timeout, mask);
    long ms = timeout ? timeout->seconds * 1000 + timeout->microseconds / 1000 : -1;
    if (ms > 86400L * 1000 + 1) std::abort();
    int n = 0;
    if (expire) {
        if (ms > 0) now += static_cast<CARD32>(ms);
        mask[0] = mask[1] = 0;
    } else {
        SelectTimeout bound{1, 0};
        n = SelectDescriptors(MAXSOCKETS, mask, nullptr, nullptr, &bound);
        if (n <= 0) mask[0] = mask[1] = 0;
    }
    RunWakeupHandlers(n, mask);
    while (manager->Receive(0).opcode != -1) {
    }
}

// Unwilling, Decline, Failed and an Accept naming an authentication end the server on purpose.
bool EndsTheServer(const std::vector<uint8_t> &datagram) {
    xdmcpwire::Packet p;
    if (!xdmcpwire::DecodePacket(datagram.data(), static_cast<int>(datagram.size()), p))
        return false;
    return p.opcode == xdmcpwire::Unwilling || p.opcode == xdmcpwire::Decline ||
           p.opcode == xdmcpwire::Failed ||
           (p.opcode == xdmcpwire::Accept && !p.strings[0].empty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static OsSandbox sandbox;
    manager = new FixtureManager;
    port = std::to_string(manager->port());
    xdmcpClock = Clock;
    xdmcpLastInput = LastInput;
    osUpcalls.XdmcpRegisterAuthorization = AddXdmcpAuthorizationName;
    debugLevel = 0; // the state machine logs every give-up and dead session
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ClearBlockWakeupHandlers();
    ResetAuthProtocols();
    ResetXdmcpOptions();
    serverExceptionFlags = 0;
    std::vector<std::string> args{"-port", port, "-query", "127.0.0.1"};
    std::vector<char *> argv{args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    ProcessXdmcpOptions(4, argv.data(), 0);
    ProcessXdmcpOptions(4, argv.data(), 2);
    StartXdmcp("7");
    if (manager->Receive(1000).opcode == -1) std::abort(); // the Query
    // Records: a control byte (bit 0: a datagram follows, with its length byte; bit 1: a
    // connection is admitted first; bit 2: the user is idle), else the timer expires.
    size_t at = 0;
    for (int records = 0; at < size && records < 64; records++) {
        uint8_t control = data[at++];
        if (control & 2) XdmcpConnectionAdmitted();
        lastInput = control & 4 ? now - 1000000 : now;
        if (!(control & 1)) {
            Wait(true);
            continue;
        }
        size_t length = at < size ? data[at++] : 0;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        if (datagram.empty() || EndsTheServer(datagram)) continue;
        manager->SendRaw(datagram);
        Wait(false);
    }
    int state = XdmcpState();
    if (state < 0 || state > 14) std::abort();
    return 0;
}
