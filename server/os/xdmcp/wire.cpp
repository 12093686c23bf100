// Marshalling through the XDMCP library; no platform header may come in here.
#include "xdmcpwire.h"

#include <cstdlib>

extern "C" {
#include <X11/Xdmcp.h>
}

namespace xdmcpwire {
namespace {

// The longest message the protocol allows; a manager reads no more.
constexpr unsigned MaxMessage = XDM_MAX_MSGLEN;

// Borrows the bytes without copying, so the result is valid only while the vector lives unchanged.
// The size is cut to 16 bits (65536 would become 0), which is why the writers check the size
// before they use the view.
ARRAY8 View(const Bytes &bytes) {
    return ARRAY8{static_cast<CARD16>(bytes.size()), const_cast<CARD8 *>(bytes.data())};
}

// The library grows a buffer too small for a header with realloc, so the buffer is the C
// library's and is sized for the longest message: a packet that would not fit is not built.
struct Writer {
    XdmcpBuffer buffer{static_cast<BYTE *>(std::malloc(MaxMessage)), MaxMessage, 0, 0};
    // Sticky: after the first failure every later write is skipped, so the encoders can chain
    // calls and test once in Done.
    bool ok = buffer.data != nullptr;

    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { std::free(buffer.data); }

    // Comes before all other writes. The length counts the payload alone; the 6 added in the check
    // are the header's version, opcode and length, two bytes each. An oversized length fails here,
    // before its cut-down 16-bit value is written.
    void Header(uint16_t opcode, size_t length) {
        XdmcpHeader header{XDM_PROTOCOL_VERSION, opcode, static_cast<CARD16>(length)};
        ok = ok && 6 + length <= MaxMessage && XdmcpWriteHeader(&buffer, &header);
    }
    void Card16(unsigned v) { ok = ok && XdmcpWriteCARD16(&buffer, v); }
    void Card32(unsigned v) { ok = ok && XdmcpWriteCARD32(&buffer, v); }
    void Array8(const Bytes &bytes) {
        ARRAY8 array = View(bytes);
        ok = ok && bytes.size() <= 0xFFFF && XdmcpWriteARRAY8(&buffer, &array);
    }
    void ArrayOfArray8(const std::vector<Bytes> &list) {
        std::vector<ARRAY8> items;
        // The count goes out as one byte, so 256 entries would be announced as 0.
        bool fits = list.size() <= 255;
        for (const Bytes &b : list) {
            fits = fits && b.size() <= 0xFFFF;
            items.push_back(View(b));
        }
        ARRAYofARRAY8 array{static_cast<CARD8>(items.size()), items.data()};
        ok = ok && fits && XdmcpWriteARRAYofARRAY8(&buffer, &array);
    }
    // An empty result means failure; it cannot be mistaken for a packet, since a built one has at
    // least the 6 header bytes.
    Bytes Done() const { return ok ? Bytes(buffer.data, buffer.data + buffer.pointer) : Bytes(); }
};

// Encoded size of a list: one count byte, then a two-byte length before each entry. Two 4-byte
// addresses take 1 + 6 + 6 = 13 bytes.
size_t ListLength(const std::vector<Bytes> &list) {
    size_t length = 1;
    for (const Bytes &b : list) length += 2 + b.size();
    return length;
}

struct Reader {
    // The last initializer is the number of valid bytes, which bounds the library's reads. The
    // const_cast is there for the library's struct; the data is only read.
    XdmcpBuffer buffer;
    bool ok = true;
    Reader(const uint8_t *data, int length) : buffer{const_cast<BYTE *>(data), length, 0, length} {}
    // The library allocates the array, so it is copied out and then disposed of here. A failed
    // read gives an empty value just as an empty field does; only ok tells them apart.
    Bytes Array8() {
        ARRAY8 array{0, nullptr};
        if (!ok || !XdmcpReadARRAY8(&buffer, &array)) {
            ok = false;
            return {};
        }
        Bytes bytes(array.data, array.data + array.length);
        XdmcpDisposeARRAY8(&array);
        return bytes;
    }
    uint32_t Card32() {
        CARD32 v = 0;
        ok = ok && XdmcpReadCARD32(&buffer, &v);
        return v;
    }
    uint8_t Card8() {
        CARD8 v = 0;
        ok = ok && XdmcpReadCARD8(&buffer, &v);
        return v;
    }
};

} // namespace

Bytes EncodeQuery(uint16_t opcode) {
    Writer w;
    // The payload is the single zero count byte of an empty list.
    w.Header(opcode, 1);
    w.ArrayOfArray8({});
    return w.Done();
}

Bytes EncodeRequest(uint16_t displayNumber, const std::vector<uint16_t> &connectionTypes,
                    const std::vector<Bytes> &connectionAddresses,
                    const std::vector<Bytes> &authorizationNames, const Bytes &displayId) {
    // Must add up exactly what is written below, in any order, because the header goes out first.
    // One connection type with one 4-byte address, no names and an empty display ID give 2 + 1 + 2
    // + 7 + 2 + 2 + 1 + 2 = 19.
    size_t length = 2 + 1 + 2 * connectionTypes.size() + ListLength(connectionAddresses) + 2 + 2 +
                    ListLength(authorizationNames) + 2 + displayId.size();
    Writer w;
    w.Header(Request, length);
    w.Card16(displayNumber);
    std::vector<CARD16> types(connectionTypes.begin(), connectionTypes.end());
    ARRAY16 typeArray{static_cast<CARD8>(types.size()), types.data()};
    w.ok = w.ok && types.size() <= 255 && XdmcpWriteARRAY16(&w.buffer, &typeArray);
    w.ArrayOfArray8(connectionAddresses);
    w.Array8({});
    w.Array8({});
    w.ArrayOfArray8(authorizationNames);
    w.Array8(displayId);
    return w.Done();
}

Bytes EncodeManage(uint32_t sessionId, uint16_t displayNumber, const Bytes &displayClass) {
    Writer w;
    // Session ID 4, display number 2 and the class's length prefix 2 make the 8.
    w.Header(Manage, 8 + displayClass.size());
    w.Card32(sessionId);
    w.Card16(displayNumber);
    w.Array8(displayClass);
    return w.Done();
}

Bytes EncodeKeepAlive(uint16_t displayNumber, uint32_t sessionId) {
    Writer w;
    // Here the display number precedes the session ID, the reverse of Manage.
    w.Header(KeepAlive, 6);
    w.Card16(displayNumber);
    w.Card32(sessionId);
    return w.Done();
}

// Fixed fields are read in the switch and strings in the loop after it, which follows their order
// on the wire. On false the packet may be partly filled and must not be used.
bool DecodePacket(const uint8_t *data, int length, Packet &packet) {
    Reader r(data, length);
    XdmcpHeader header;
    if (!XdmcpReadHeader(&r.buffer, &header) || header.version != XDM_PROTOCOL_VERSION)
        return false;
    packet = Packet{};
    packet.opcode = header.opcode;
    int strings = 0;
    unsigned fixed = 0;
    switch (header.opcode) {
        case Willing:
        case Decline:
            strings = 3;
            break;
        case Unwilling:
            strings = 2; // host name, status
            break;
        case Accept:
            packet.sessionId = r.Card32();
            strings = 4;
            fixed = 4;
            break;
        case Refuse:
            packet.sessionId = r.Card32();
            fixed = 4;
            break;
        case Failed:
            packet.sessionId = r.Card32();
            strings = 1;
            fixed = 4;
            break;
        case Alive:
            packet.sessionRunning = r.Card8();
            packet.sessionId = r.Card32();
            fixed = 5;
            break;
        default:
            return false;
    }
    // Rebuilds the payload length from what was read. An Accept with an 18-byte authorization
    // name, 16 bytes of data and two empty strings gives 4 + 2 + 2 + 20 + 18 = 46, and the header
    // must say the same.
    unsigned expected = fixed;
    for (int i = 0; i < strings; i++) {
        packet.strings[i] = r.Array8();
        expected += 2 + packet.strings[i].size();
    }
    return r.ok && header.length == expected;
}

} // namespace xdmcpwire
