// The state machine of the display's side of the display-manager protocol: queries, the
// Request for a session, Manage, keep-alive, and the retransmission timer. Every reply must
// come from the host it answers for; anything else is dropped without touching the timers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "osint.h"
#include "xdmcpint.h"
#include "xdmcpwire.h"

using xdmcpwire::Bytes;

// Runs the session from one state variable. A Start state means a packet is due: SendPacket sends
// it, moves to the matching Await state and arms the timer. From there HandlePacket advances on a
// valid reply, or Timeout steps back to the Start state to send again. The block handler feeds the
// socket and the deadline into the server's select, and the wake-up handler reads the socket or
// acts on an expired deadline. StartXdmcp comes first, as it builds the identification data and
// opens the socket that RestartXdmcp reuses.
CARD32 (*xdmcpClock)() = GetTimeInMillis;
// May stay null; the idle time then counts as 0 and the keep-alive interval does not grow.
CARD32 (*xdmcpLastInput)() = nullptr;

namespace {

// The first three values are stored as plain numbers in xdmcpStartState by the option parser, so
// they must not change. HandlePacket also relies on the order: states from StartConnection up,
// other than Off and GaveUp, have a chosen host.
enum State {
    StartQuery = 0,
    StartBroadcast = 1,
    StartIndirect = 2,
    AwaitQueryWilling = 3,
    AwaitBroadcastWilling = 4,
    AwaitIndirectWilling = 5,
    StartConnection = 6,
    AwaitRequestResponse = 7,
    AwaitManageResponse = 8,
    StartManage = 9,
    RunSession = 10,
    Off = XdmcpOff,
    GaveUp = 12,
    StartKeepAlive = 13,
    AwaitAlive = 14,
};

constexpr int MaxBroadcasts = 10;
// One day. In milliseconds that is 86,400,000, well below 2^31, so the signed deadline comparisons
// still hold at the longest interval.
constexpr CARD32 MaxKeepaliveSeconds = 86400;
constexpr int RecvBufferSize = 1400;

int state = Off;
// Slot and handle are set together: the slot indexes the select masks, the handle goes to the
// socket calls. Both are -1 without a socket.
int socketSlot = -1;
int socketHandle = -1;
sockaddr_in chosenHost;
CARD32 sessionId = 0;
// Timeouts since the last valid reply; sets both the next delay and the moment of giving up.
int retries = 0;
bool deadlineSet = false;
// Meaningful only while deadlineSet is true, since every 32-bit value, 0 included, is a possible
// clock reading.
CARD32 deadline = 0;
CARD32 keepaliveSeconds = 180;
uint16_t displayNumber = 0;
Bytes displayClass;
Bytes displayId;
sockaddr_in broadcasts[MaxBroadcasts];
int broadcastCount = 0;
std::vector<uint16_t> connectionTypes;
std::vector<Bytes> connectionAddresses;
// Set when a session was requested: the next registration starts the lists of a new
// generation.
bool addressesUsed = false;
std::vector<Bytes> authorizationNames;
bool handlersRegistered = false;
// Outlives BlockHandler because the caller's timeout pointer is left pointing at it until select
// has run.
SelectTimeout blockTimeout;

// Compares the fields one by one so that the structure's padding bytes play no part.
bool SameHost(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

void Warning(const char *text) {
    ErrorF("XDMCP warning: %s\n", text);
}

[[noreturn]] void Fatal(const char *text, const Bytes &status) {
    int n = static_cast<int>(status.size());
    // The precision bounds the read, as the status bytes carry no terminating zero.
    ServerFatalError("XDMCP fatal error: %s %*.*s\n", text, n, n,
                     reinterpret_cast<const char *>(status.data()));
}

void Arm(CARD32 milliseconds) {
    deadline = xdmcpClock() + milliseconds;
    deadlineSet = true;
}

// True only if sendto took the datagram. An empty packet is the encoders' sign of failure and is
// reported instead of sent.
bool SendTo(const Bytes &packet, const sockaddr_in &to) {
    if (socketHandle < 0) return false;
    if (packet.empty()) {
        // Only the texts of the command line can make a packet too long to build.
        Warning("packet too large for a datagram (-class or -displayID too long), not sent");
        return false;
    }
    return sendto(socketHandle, packet.data(), static_cast<int>(packet.size()), 0,
                  reinterpret_cast<const sockaddr *>(&to), sizeof to) >= 0;
}

// Most states move on even when sending fails, since the timer armed at the end brings the packet
// round again. A state outside the Start group sends nothing but still arms the timer.
void SendPacket() {
    switch (state) {
        case StartQuery:
            SendTo(xdmcpwire::EncodeQuery(xdmcpwire::Query), queryHostAddress);
            state = AwaitQueryWilling;
            break;
        case StartBroadcast:
            for (int i = 0; i < broadcastCount; i++)
                SendTo(xdmcpwire::EncodeQuery(xdmcpwire::BroadcastQuery), broadcasts[i]);
            state = AwaitBroadcastWilling;
            break;
        case StartIndirect:
            SendTo(xdmcpwire::EncodeQuery(xdmcpwire::IndirectQuery), queryHostAddress);
            state = AwaitIndirectWilling;
            break;
        case StartConnection:
            // A failed send stays in StartConnection; Timeout leaves that state alone and calls
            // SendPacket again, so the Request is retried all the same.
            if (SendTo(xdmcpwire::EncodeRequest(displayNumber, connectionTypes, connectionAddresses,
                                                authorizationNames, displayId),
                       chosenHost))
                state = AwaitRequestResponse;
            break;
        case StartManage:
            SendTo(xdmcpwire::EncodeManage(sessionId, displayNumber, displayClass), chosenHost);
            state = AwaitManageResponse;
            break;
        case StartKeepAlive:
            SendTo(xdmcpwire::EncodeKeepAlive(displayNumber, sessionId), chosenHost);
            state = AwaitAlive;
            break;
        default:
            break;
    }
    // The delay doubles from 2 seconds up to 32: retries 0 to 6 give 2, 4, 8, 16, 32, 32, 32. The
    // test for 31 keeps the shift within the width of the type.
    CARD32 seconds = retries > 31 ? 0 : std::min<CARD32>(2u << retries, 32);
    Arm(seconds * 1000);
}

// Asks for a server reset and at once begins looking for a new session in the configured mode. The
// retry count is cleared before SendPacket because the first delay is computed from it.
void DeclareSessionDead(const char *reason) {
    ErrorF("XDM: %s, declaring session dead\n", reason);
    state = xdmcpStartState;
    RequestServerReset();
    deadlineSet = false;
    retries = 0;
    SendPacket();
}

// Called when the deadline has passed in any state but RunSession.
void Timeout() {
    retries++;
    // Keep-alives get less patience: four packets waiting 2, 4, 8 and 16 seconds, so an
    // unresponsive manager is declared dead after about 30 seconds.
    if (state == AwaitAlive && retries > 3) {
        DeclareSessionDead("too many keepalive retransmissions");
        return;
    }
    // The first packet and six repeats are sent. With the seventh timeout, about 126 seconds after
    // the first packet, the search ends.
    if (retries < 7) {
        switch (state) {
            case AwaitQueryWilling:
                state = StartQuery;
                break;
            case AwaitBroadcastWilling:
                state = StartBroadcast;
                break;
            case AwaitIndirectWilling:
                state = StartIndirect;
                break;
            case AwaitRequestResponse:
                state = StartConnection;
                break;
            case AwaitManageResponse:
                state = StartManage;
                break;
            case AwaitAlive:
                state = StartKeepAlive;
                break;
            default:
                break;
        }
        SendPacket();
        return;
    }
    ErrorF("XDM: too many retransmissions\n");
    state = GaveUp;
    // With no deadline the block handler sets no timeout, and HandlePacket drops whatever arrives
    // in GaveUp, so nothing happens until XDMCP is started or restarted.
    deadlineSet = false;
    retries = 0;
}

bool AwaitingWilling() {
    return state == AwaitQueryWilling || state == AwaitBroadcastWilling ||
           state == AwaitIndirectWilling;
}

// A Willing or Unwilling answers our query: from the queried host, or after a broadcast from
// any manager on its port.
bool FromQueriedHost(const sockaddr_in &from) {
    // The manager's address is not known in advance here, so only the family and the port can be
    // checked.
    if (state == AwaitBroadcastWilling)
        return from.sin_family == AF_INET && from.sin_port == htons(xdmcpPort);
    return SameHost(from, queryHostAddress);
}

// Called once a reply has passed its checks and before the next packet is sent, so that packet
// starts again with the 2-second delay and a full set of retries.
void Accepted() {
    retries = 0;
}

// Each case checks state and sender first and returns without a change if they do not fit, so late
// or duplicate replies leave the running timer as it was.
void HandlePacket(const xdmcpwire::Packet &packet, const sockaddr_in &from) {
    const bool fromChosen =
        state >= StartConnection && state != Off && state != GaveUp && SameHost(from, chosenHost);
    switch (packet.opcode) {
        case xdmcpwire::Willing:
            if (!AwaitingWilling() || !FromQueriedHost(from)) return;
            Accepted();
            // Set before SendPacket, which addresses the Request to it; later replies are compared
            // with it too.
            chosenHost = from;
            state = StartConnection;
            SendPacket();
            return;
        case xdmcpwire::Unwilling:
            // After a broadcast another manager may still answer.
            if (!AwaitingWilling() || state == AwaitBroadcastWilling || !FromQueriedHost(from))
                return;
            // Fatal does not return, so control cannot run on into the next case.
            Fatal("Manager unwilling", packet.strings[1]);
        case xdmcpwire::Accept: {
            if (state != AwaitRequestResponse || !fromChosen) return;
            const Bytes &authenticationName = packet.strings[0];
            const Bytes &authorizationName = packet.strings[2];
            const Bytes &authorizationData = packet.strings[3];
            // The Request carried an empty authentication name, so a reply that names a scheme
            // cannot be followed.
            if (!authenticationName.empty()) Fatal("Authentication Failure", authenticationName);
            // Returning before Accepted keeps the retry count and the deadline, so the Request is
            // sent again when the timer runs out.
            if (!authorizationName.empty() && authorizationData.empty()) {
                Warning("Accept without authorization data ignored");
                return;
            }
            Accepted();
            AddSelfAddress(&chosenHost, sizeof chosenHost);
            // Without a cookie the manager's client is admitted by its address.
            if (authorizationName.empty() ||
                !StoreAuthorization(authorizationName.size(),
                                    reinterpret_cast<const char *>(authorizationName.data()),
                                    authorizationData.size(),
                                    reinterpret_cast<const char *>(authorizationData.data())))
                AddSelfAddressesToList();
            // Must precede SendPacket, which puts the ID into the Manage packet; Refuse, Failed
            // and Alive are matched against it as well.
            sessionId = packet.sessionId;
            state = StartManage;
            SendPacket();
            return;
        }
        case xdmcpwire::Decline:
            // The second string is the authentication name. As with Accept, none was offered, but
            // here a reply carrying one is dropped.
            if (state != AwaitRequestResponse || !fromChosen || !packet.strings[1].empty()) return;
            Fatal("Session declined", packet.strings[0]);
        case xdmcpwire::Refuse:
            // The session ID ties the refusal to the current Manage, so one left from an earlier
            // session is ignored. The same host is then asked for a new session, without another
            // query.
            if (state != AwaitManageResponse || !fromChosen || packet.sessionId != sessionId)
                return;
            Accepted();
            state = StartConnection;
            SendPacket();
            return;
        case xdmcpwire::Failed:
            if (state != AwaitManageResponse || !fromChosen || packet.sessionId != sessionId)
                return;
            Fatal("Session failed", packet.strings[0]);
        case xdmcpwire::Alive: {
            if (state != AwaitAlive || !fromChosen) return;
            Accepted();
            // The manager may report no session or a different one; either way ours is over.
            if (!packet.sessionRunning || packet.sessionId != sessionId) {
                DeclareSessionDead("Alive respose indicates session dead");
                return;
            }
            state = RunSession;
            CARD32 idleMs = xdmcpLastInput ? xdmcpClock() - xdmcpLastInput() : 0;
            // Doubles the interval when the user has been idle longer than it: after more than 180
            // seconds it becomes 360, and so on up to the cap. An idle server thus wakes less
            // often.
            if (idleMs / 1000 > keepaliveSeconds)
                keepaliveSeconds = std::min(keepaliveSeconds * 2, MaxKeepaliveSeconds);
            Arm(keepaliveSeconds * 1000);
            return;
        }
        default:
            return;
    }
}

// Reads one datagram. Errors, empty datagrams and packets that do not decode are dropped without
// touching the state.
void ReceivePacket() {
    uint8_t buffer[RecvBufferSize];
    sockaddr_in from{};
    int fromLength = sizeof from;
    int n = recvfrom(socketHandle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from),
                     &fromLength);
    if (n <= 0 || fromLength != static_cast<int>(sizeof from)) return;
    xdmcpwire::Packet packet;
    if (xdmcpwire::DecodePacket(buffer, n, packet)) HandlePacket(packet, from);
}

// Runs before select: adds the XDMCP socket to the read set and shortens the wait to the deadline,
// never lengthening it.
void BlockHandler(pointer, pointer timeoutArg, pointer readMask) {
    if (state == Off) return;
    auto *words = static_cast<CARD32 *>(readMask);
    // The mask is made of 32-bit words: slot 37 is bit 5 of word 1.
    if (socketSlot >= 0) words[socketSlot >> 5] |= 1u << (socketSlot & 31);
    if (!deadlineSet) return;
    auto **timeout = static_cast<SelectTimeout **>(timeoutArg);
    // The signed difference stays right when the clock wraps, as long as the deadline is less than
    // 2^31 ms away.
    int32_t left = static_cast<int32_t>(deadline - xdmcpClock());
    // One millisecond is added so that select does not return just short of the deadline and find
    // nothing to do. A passed deadline gives 0, a plain poll.
    long ms = left < 0 ? 0 : left + 1L;
    if (*timeout) {
        long current = (*timeout)->seconds * 1000 + (*timeout)->microseconds / 1000;
        if (current <= ms) return;
    }
    blockTimeout.seconds = ms / 1000;
    blockTimeout.microseconds = (ms % 1000) * 1000;
    *timeout = &blockTimeout;
}

// Ready sockets are handled first. The deadline is looked at only when select found none, so a
// reply already waiting is read before a retransmission is considered.
void WakeupHandler(pointer, int result, pointer readMask) {
    if (state == Off) return;
    auto *words = static_cast<CARD32 *>(readMask);
    if (result > 0) {
        if (socketSlot >= 0 && (words[socketSlot >> 5] >> (socketSlot & 31)) & 1u) {
            ReceivePacket();
            // Taken out of the mask so that handlers run after this one do not see the XDMCP
            // socket as ready.
            words[socketSlot >> 5] &= ~(1u << (socketSlot & 31));
        }
        // While a session runs with clients connected, any ready socket pushes the keep-alive
        // back; one is sent only after a quiet interval.
        if (!MaskEmpty(clientSockets) && state == RunSession) Arm(keepaliveSeconds * 1000);
        return;
    }
    if (deadlineSet && static_cast<int32_t>(xdmcpClock() - deadline) >= 0) {
        // In a running session the deadline means that a keep-alive is due, not that a reply is
        // missing, so no retry is counted.
        if (state == RunSession) {
            state = StartKeepAlive;
            SendPacket();
        } else {
            Timeout();
        }
    }
}

void RegisterHandlers() {
    // A failed registration leaves the flag false, so a later call tries again.
    if (!handlersRegistered)
        handlersRegistered = AddBlockWakeupHandlers(BlockHandler, WakeupHandler, nullptr);
}

bool OpenSocket() {
    int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) {
        Warning("UDP socket creation failed");
        return false;
    }
    int on = 1;
    // Only a warning, because -query and -indirect work without broadcasting.
    if (setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        Warning("UDP set broadcast socket-option failed");
    int slot = AllocSocketSlot(handle);
    if (slot < 0) {
        // The handle is not stored yet, so it must be closed here or it would be lost.
        soclose(handle);
        Warning("no socket slot for XDMCP");
        return false;
    }
    socketHandle = handle;
    socketSlot = slot;
    return true;
}

} // namespace

// The display text gives the display number; text that does not begin with a number counts as 0.
// Does nothing beyond setting the state when no XDMCP option was given.
void StartXdmcp(const char *displayText) {
    state = xdmcpStartState;
    if (state == Off) return;
    // Emptied before the protocols register, so that names from an earlier start are not sent
    // twice.
    authorizationNames.clear();
    RegisterAuthProtocolsWithXdmcp();
    // The conditional yields a temporary string in both cases; binding it to the reference keeps
    // it alive to the end of the function.
    const std::string &cls = xdmcpDisplayClass.empty() ? "MIT-unspecified" : xdmcpDisplayClass;
    displayClass.assign(cls.begin(), cls.end());
    displayId.assign(xdmcpDisplayId.begin(), xdmcpDisplayId.end());
    SetXdmcpAccessMode();
    // Forces a new registration, so handlers from an earlier start must be gone by now or both
    // sets would run.
    handlersRegistered = false;
    RegisterHandlers();
    retries = 0;
    deadlineSet = false;
    displayNumber = static_cast<uint16_t>(atoi(displayText));
    addressesUsed = true;
    if (socketSlot < 0 && !OpenSocket()) {
        // Without a socket nothing can be sent or heard: XDMCP is off for the process.
        ErrorF("XDMCP is off: no UDP socket\n");
        state = Off;
        return;
    }
    SendPacket();
}

// Begins the search again with the socket, class, display ID and names that StartXdmcp set up.
// Without a socket XDMCP stays off.
void RestartXdmcp() {
    state = socketSlot < 0 ? Off : xdmcpStartState;
    if (state == Off) return;
    handlersRegistered = false;
    RegisterHandlers();
    retries = 0;
    deadlineSet = false;
    addressesUsed = true;
    SendPacket();
}

void XdmcpConnectionAdmitted() {
    // Only an outstanding Manage turns into a session; connections in other states change nothing.
    // The deadline of the Manage stays armed until the wake-up handler moves it to the keep-alive
    // interval.
    if (state == AwaitManageResponse) state = RunSession;
}

void AddXdmcpConnectionAddress(const void *address, int length) {
    // The first address after a start clears both lists together, since entry i of one belongs to
    // entry i of the other.
    if (addressesUsed) {
        connectionTypes.clear();
        connectionAddresses.clear();
        addressesUsed = false;
    }
    // Only 4-byte IPv4 addresses are kept, and at most 255, because the packet counts them in one
    // byte.
    if (length != 4 || connectionTypes.size() >= 255) return;
    auto *bytes = static_cast<const uint8_t *>(address);
    connectionTypes.push_back(0);
    connectionAddresses.emplace_back(bytes, bytes + length);
}

void AddXdmcpBroadcastAddress(const void *address, int length) {
    if (broadcastCount >= MaxBroadcasts || length < static_cast<int>(sizeof(sockaddr_in))) return;
    sockaddr_in &entry = broadcasts[broadcastCount++];
    memcpy(&entry, address, sizeof entry);
    // Uses the port as it stands now, so -port has to be processed before the addresses are added.
    entry.sin_port = htons(xdmcpPort);
}

void AddXdmcpAuthorizationName(const char *name, int length) {
    // A 256th name would not fit the one-byte count and would make the whole Request fail to
    // build.
    if (length <= 0 || authorizationNames.size() >= 255) return;
    authorizationNames.emplace_back(name, name + length);
}

int XdmcpState() {
    return state;
}
// Is -1 until a socket has been opened.
int XdmcpSocketSlot() {
    return socketSlot;
}
unsigned XdmcpKeepaliveSeconds() {
    return keepaliveSeconds;
}
