/*
 * Plays the manager's side of XDMCP for tests, on a UDP socket bound to a loopback port that the
 * system picks. Receiving waits for one datagram, notes the sender's port and reads the fields
 * according to the opcode. Each reply is assembled in a fixed buffer, header first, and sent to
 * the port last noted. A datagram must therefore have arrived, or lastPeerPort have been set by
 * hand, before a reply can reach anyone.
 */
#include "xdmcp_manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern "C" {
#include <X11/Xdmcp.h>
}

namespace {

// Builds one packet. The buffer points into data of the same object, so a copy would go on writing
// into the first one's bytes.
struct Out {
    BYTE data[1400];
    XdmcpBuffer buffer{data, sizeof data, 0, 0};
    void Header(int opcode, int length) {
        // The length counts the bytes after the header and is written before they exist, so
        // callers work it out in advance.
        XdmcpHeader h{XDM_PROTOCOL_VERSION, static_cast<CARD16>(opcode),
                      static_cast<CARD16>(length)};
        XdmcpWriteHeader(&buffer, &h);
    }
    void Str(const std::string &s) {
        ARRAY8 a{static_cast<CARD16>(s.size()),
                 reinterpret_cast<CARD8 *>(const_cast<char *>(s.data()))};
        XdmcpWriteARRAY8(&buffer, &a);
    }
    std::vector<uint8_t> Bytes() const { return {data, data + buffer.pointer}; }
};

std::string Text(const ARRAY8 &a) {
    // The array is counted and has no terminating zero, so the length must be passed.
    return std::string(reinterpret_cast<const char *>(a.data), a.length);
}

} // namespace

FixtureManager::FixtureManager() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero at bind, which makes the system choose a free one. getsockname then
    // tells which.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        throw std::runtime_error("fixture manager socket");
    port_ = ntohs(address.sin_port);
}

FixtureManager::~FixtureManager() {
    if (fd_ >= 0) close(fd_);
}

FixtureManager::Received FixtureManager::Receive(int timeoutMs) {
    Received r;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return r;
    BYTE data[1400];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n =
        recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    if (n <= 0) return r;
    // The count is the datagram's size, so the reads stop at its end and not at the end of the
    // array.
    XdmcpBuffer buffer{data, sizeof data, 0, static_cast<int>(n)};
    r.fromPort = lastPeerPort = ntohs(from.sin_port);
    r.body.assign(data, data + buffer.count);
    XdmcpHeader header;
    // On an unreadable header the opcode stays -1, but the body and the sender's port are already
    // filled in.
    if (!XdmcpReadHeader(&buffer, &header)) return r;
    r.opcode = header.opcode;
    switch (header.opcode) {
        case REQUEST: {
            ARRAY16 types;
            ARRAYofARRAY8 addresses, names;
            ARRAY8 authenName, authenData, id;
            // Each read moves the buffer on, so the fields must be read in wire order, including
            // those that nobody looks at.
            XdmcpReadCARD16(&buffer, &r.displayNumber);
            XdmcpReadARRAY16(&buffer, &types);
            XdmcpReadARRAYofARRAY8(&buffer, &addresses);
            XdmcpReadARRAY8(&buffer, &authenName);
            XdmcpReadARRAY8(&buffer, &authenData);
            XdmcpReadARRAYofARRAY8(&buffer, &names);
            XdmcpReadARRAY8(&buffer, &id);
            for (int i = 0; i < names.length; i++)
                r.authorizationNames.push_back(Text(names.data[i]));
            // The library allocated these arrays while reading. The names have been copied out by
            // now.
            XdmcpDisposeARRAY16(&types);
            XdmcpDisposeARRAYofARRAY8(&addresses);
            XdmcpDisposeARRAYofARRAY8(&names);
            XdmcpDisposeARRAY8(&authenName);
            XdmcpDisposeARRAY8(&authenData);
            XdmcpDisposeARRAY8(&id);
            break;
        }
        case MANAGE: {
            ARRAY8 cls;
            XdmcpReadCARD32(&buffer, &r.sessionId);
            XdmcpReadCARD16(&buffer, &r.displayNumber);
            XdmcpReadARRAY8(&buffer, &cls);
            r.displayClass = Text(cls);
            XdmcpDisposeARRAY8(&cls);
            break;
        }
        case KEEPALIVE:
            // The display number comes before the session id here, the reverse of Manage.
            XdmcpReadCARD16(&buffer, &r.displayNumber);
            XdmcpReadCARD32(&buffer, &r.sessionId);
            break;
        default:
            break;
    }
    return r;
}

void FixtureManager::SendRaw(const std::vector<uint8_t> &bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(lastPeerPort));
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void FixtureManager::SendWilling(bool badLength) {
    Out o;
    // Three strings with 2-byte counts make 6, and the texts add 0, 4 and 2, giving 12. A bad
    // length claims 13 while the body keeps its 12 bytes.
    o.Header(WILLING, 6 + 0 + 4 + 2 + (badLength ? 1 : 0));
    o.Str("");
    o.Str("host");
    o.Str("ok");
    SendRaw(o.Bytes());
}

void FixtureManager::SendUnwilling() {
    Out o;
    o.Header(UNWILLING, 4 + 4 + 4);
    o.Str("host");
    o.Str("busy");
    SendRaw(o.Bytes());
}

void FixtureManager::SendAccept(uint32_t session, const std::string &authName,
                                const std::string &authData,
                                const std::string &authenticationName) {
    Out o;
    // The fixed 12 are 4 for the session and 2 for each of four counts. An 18-letter name with 16
    // bytes of data gives 46.
    o.Header(ACCEPT, 12 + authenticationName.size() + authName.size() + authData.size());
    XdmcpWriteCARD32(&o.buffer, session);
    o.Str(authenticationName);
    o.Str("");
    o.Str(authName);
    o.Str(authData);
    SendRaw(o.Bytes());
}

void FixtureManager::SendDecline() {
    Out o;
    // Three counts of 2 bytes and the two letters of the first string: 8.
    o.Header(DECLINE, 6 + 2);
    o.Str("no");
    o.Str("");
    o.Str("");
    SendRaw(o.Bytes());
}

void FixtureManager::SendAlive(bool running, uint32_t session) {
    Out o;
    o.Header(ALIVE, 5);
    XdmcpWriteCARD8(&o.buffer, running ? 1 : 0);
    XdmcpWriteCARD32(&o.buffer, session);
    SendRaw(o.Bytes());
}

void FixtureManager::SendFailed(uint32_t session) {
    Out o;
    // Session 4, count 2 and text 4: 10.
    o.Header(FAILED, 6 + 4);
    XdmcpWriteCARD32(&o.buffer, session);
    o.Str("dead");
    SendRaw(o.Bytes());
}

void FixtureManager::SendRefuse(uint32_t session) {
    Out o;
    o.Header(REFUSE, 4);
    XdmcpWriteCARD32(&o.buffer, session);
    SendRaw(o.Bytes());
}
