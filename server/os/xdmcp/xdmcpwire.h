// Packet bodies of the display-manager protocol, built and read by the XDMCP library in a
// source file of their own: its BOOL and the platform's differ, so this header carries only
// standard types.
#pragma once

#include <cstdint>
#include <vector>

namespace xdmcpwire {

using Bytes = std::vector<uint8_t>;

enum Opcode : uint16_t {
    BroadcastQuery = 1,
    Query = 2,
    IndirectQuery = 3,
    Willing = 5,
    Unwilling = 6,
    Request = 7,
    Accept = 8,
    Decline = 9,
    Manage = 10,
    Refuse = 11,
    Failed = 12,
    KeepAlive = 13,
    Alive = 14,
};

// A query of the given opcode with an empty list of authentication names.
Bytes EncodeQuery(uint16_t opcode);
Bytes EncodeRequest(uint16_t displayNumber, const std::vector<uint16_t> &connectionTypes,
                    const std::vector<Bytes> &connectionAddresses,
                    const std::vector<Bytes> &authorizationNames, const Bytes &displayId);
Bytes EncodeManage(uint32_t sessionId, uint16_t displayNumber, const Bytes &displayClass);
Bytes EncodeKeepAlive(uint16_t displayNumber, uint32_t sessionId);

// A datagram from a manager, read by opcode. The strings are, by opcode:
// Willing: authentication name, host name, status; Accept: authentication name and data,
// authorization name and data; Decline: status, authentication name and data; Failed: status.
struct Packet {
    uint16_t opcode = 0;
    uint32_t sessionId = 0;
    uint8_t sessionRunning = 0;
    Bytes strings[4];
};
// False for another version, an opcode the display does not read, a body that is short or
// whose length field does not match what it holds.
bool DecodePacket(const uint8_t *data, int length, Packet &packet);

} // namespace xdmcpwire
