// A display manager for tests: a UDP socket on loopback that reads and writes the protocol's
// packets with the XDMCP library. Standard types only (the library's BOOL is not ours).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FixtureManager {
public:
    FixtureManager();
    ~FixtureManager();
    int port() const { return port_; }

    struct Received {
        int opcode = -1; // -1: nothing arrived in time
        int fromPort = 0;
        std::vector<uint8_t> body;
        // Request: display number, address count, authorization names; Manage and
        // KeepAlive: session id, display number, class.
        uint32_t sessionId = 0;
        uint16_t displayNumber = 0;
        std::vector<std::string> authorizationNames;
        std::string displayClass;
    };
    // Waits (bounded) for one datagram and reads it by opcode.
    Received Receive(int timeoutMs = 10000);

    // Replies to the port the last datagram came from.
    void SendWilling(bool badLength = false);
    void SendUnwilling();
    void SendAccept(uint32_t session, const std::string &authName, const std::string &authData,
                    const std::string &authenticationName = "");
    void SendDecline();
    void SendAlive(bool running, uint32_t session);
    void SendFailed(uint32_t session);
    void SendRefuse(uint32_t session);
    // A raw datagram.
    void SendRaw(const std::vector<uint8_t> &bytes);

    int lastPeerPort = 0;

private:
    int fd_ = -1;
    int port_ = 0;
};
