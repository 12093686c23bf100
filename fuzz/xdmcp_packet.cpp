// Datagrams from display managers: the library-based reader must take exactly the packets that a
// plain reading of the protocol's layouts takes, with the same fields, and nothing outside the
// datagram.
#include <cstdint>
#include <cstdlib>

#include "xdmcpwire.h"

namespace {

using xdmcpwire::Bytes;

struct Plain {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    unsigned Card(int bytes) {
        if (!ok || size - at < static_cast<size_t>(bytes)) {
            ok = false;
            return 0;
        }
        unsigned v = 0;
        for (int i = 0; i < bytes; i++) v = v << 8 | data[at++];
        return v;
    }
    Bytes Array8() {
        size_t n = Card(2);
        if (!ok || size - at < n) {
            ok = false;
            return {};
        }
        Bytes b(data + at, data + at + n);
        at += n;
        return b;
    }
};

// What the packet holds by the protocol's layouts; false where it must be dropped.
bool ReadPlain(const uint8_t *data, size_t size, xdmcpwire::Packet &p) {
    Plain r{data, size};
    unsigned version = r.Card(2), opcode = r.Card(2), length = r.Card(2);
    if (!r.ok || version != 1) return false;
    p = xdmcpwire::Packet{};
    p.opcode = static_cast<uint16_t>(opcode);
    int strings;
    switch (opcode) {
        case xdmcpwire::Willing:
        case xdmcpwire::Decline:
            strings = 3;
            break;
        case xdmcpwire::Unwilling:
            strings = 2;
            break;
        case xdmcpwire::Accept:
            p.sessionId = r.Card(4);
            strings = 4;
            break;
        case xdmcpwire::Refuse:
            p.sessionId = r.Card(4);
            strings = 0;
            break;
        case xdmcpwire::Failed:
            p.sessionId = r.Card(4);
            strings = 1;
            break;
        case xdmcpwire::Alive:
            p.sessionRunning = static_cast<uint8_t>(r.Card(1));
            p.sessionId = r.Card(4);
            strings = 0;
            break;
        default:
            return false;
    }
    for (int i = 0; i < strings; i++) p.strings[i] = r.Array8();
    // The length field counts the body exactly; bytes after it are not read.
    return r.ok && length == r.at - 6;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // recvfrom fills at most this much.
    if (size > 1400) return 0;
    xdmcpwire::Packet got, want;
    bool taken = xdmcpwire::DecodePacket(data, static_cast<int>(size), got);
    if (taken != ReadPlain(data, size, want)) std::abort();
    if (!taken) return 0;
    if (got.opcode != want.opcode || got.sessionId != want.sessionId ||
        got.sessionRunning != want.sessionRunning)
        std::abort();
    for (int i = 0; i < 4; i++)
        if (got.strings[i] != want.strings[i]) std::abort();
    return 0;
}
