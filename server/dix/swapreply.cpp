// Replies, reply tails and the set-up block for clients of the other byte order. Replies
// are swapped in the handler's own buffer; data that outlives the reply is swapped into
// copies.
#include <cstring>

#include "os.h"
#include "swap.h"

// Swaps what the server sends to clients of the other byte order, guided by lists of field offsets
// and sizes. Fixed replies share one routine that swaps the listed fields and queues the buffer,
// while font replies, number lists, records and host entries have walks of their own. The in-place
// routines leave the caller's data swapped, so it must not be read as native data afterwards. The
// set-up block is measured first, while its counts are still native, and then swapped into a new
// buffer along the recorded shape.
void SwapFields(void *buf, std::span<const SwapField> fields) {
    for (const SwapField &f : fields) SwapFieldAt(buf, 0, f);
}

// The same base and offset apply to both buffers, so a record keeps its position: base 68 with a
// field at offset 16 reads and writes byte 84. Bytes between the fields are not written, so the
// caller must clear or copy them. Events pass base 0, the set-up walk passes the start of each
// record.
void CopyAndSwapFields(CARD8 *out, const CARD8 *in, size_t base,
                       std::span<const SwapField> fields) {
    for (const SwapField &f : fields) {
        std::memcpy(out + base + f.offset, in + base + f.offset, f.size);
        SwapFieldAt(out, base, f);
    }
}

// Fields past the byte count are left alone: a short reply is never read beyond its end.
static void SwapReplyAndQueue(ClientPtr client, int bytes, void *reply,
                              std::span<const SwapField> fields) {
    for (const SwapField &f : fields) {
        // A field counts as present when its last byte is inside the reply. With 32 bytes, a
        // 4-byte field at 28 ends exactly at 32 and is swapped, while one at 32 is skipped.
        if (f.offset + f.size > bytes) continue;
        SwapFieldAt(reply, 0, f);
    }
    // Queues the full byte count, whatever fields were skipped, and must follow the swaps because
    // the buffer itself is what gets sent.
    QueueClientOutput(client, bytes, reply);
}

// The field array is named after the function so that the R macro can put the same list into the
// reply table; the table and the swapper cannot drift apart.
#define REPLY_SWAPPER(Name, ...)                                                                   \
    static constexpr SwapField Name##Fields[] = {SEQ, __VA_ARGS__};                                \
    void Name(ClientPtr client, int bytes, void *reply) {                                          \
        SwapReplyAndQueue(client, bytes, reply, Name##Fields);                                     \
    }

// Offsets count from the start of the reply, and gaps are single bytes or padding, such as bytes
// 14 and 15 here. F32(4) is the reply length in 4-byte units. Lists without it, such as
// GetGeometry, belong to replies that end at 32 bytes, where the length is zero and reads the same
// in both orders.
REPLY_SWAPPER(SwappedReplyGetWindowAttributes, F32(4), F32(8), F16(12), F32(16), F32(20), F32(28),
              F32(32), F32(36), F16(40))
REPLY_SWAPPER(SwappedReplyGetGeometry, F32(8), F16(12), F16(14), F16(16), F16(18), F16(20))
REPLY_SWAPPER(SwappedReplyQueryTree, F32(4), F32(8), F32(12), F16(16))
REPLY_SWAPPER(SwappedReplyInternAtom, F32(8))
REPLY_SWAPPER(SwappedReplyGetAtomName, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyGetProperty, F32(4), F32(8), F32(12), F32(16))
REPLY_SWAPPER(SwappedReplyListProperties, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyGetSelectionOwner, F32(8))
REPLY_SWAPPER(SwappedReplyQueryPointer, F32(8), F32(12), F16(16), F16(18), F16(20), F16(22),
              F16(24))
REPLY_SWAPPER(SwappedReplyGetMotionEvents, F32(4), F32(8))
REPLY_SWAPPER(SwappedReplyTranslateCoords, F32(8), F16(12), F16(14))
REPLY_SWAPPER(SwappedReplyGetInputFocus, F32(8))
REPLY_SWAPPER(SwappedReplyQueryKeymap, F32(4))
REPLY_SWAPPER(SwappedReplyQueryTextExtents, F16(8), F16(10), F16(12), F16(14), F32(16), F32(20),
              F32(24))
REPLY_SWAPPER(SwappedReplyListFonts, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyGetFontPath, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyGetImage, F32(4), F32(8))
REPLY_SWAPPER(SwappedReplyListInstalledColormaps, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyAllocColor, F16(8), F16(10), F16(12), F32(16))
REPLY_SWAPPER(SwappedReplyAllocNamedColor, F32(8), F16(12), F16(14), F16(16), F16(18), F16(20),
              F16(22))
REPLY_SWAPPER(SwappedReplyAllocColorCells, F32(4), F16(8), F16(10))
REPLY_SWAPPER(SwappedReplyAllocColorPlanes, F32(4), F16(8), F32(12), F32(16), F32(20))
REPLY_SWAPPER(SwappedReplyQueryColors, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyLookupColor, F16(8), F16(10), F16(12), F16(14), F16(16), F16(18))
REPLY_SWAPPER(SwappedReplyQueryBestSize, F16(8), F16(10))
REPLY_SWAPPER(SwappedReplyListExtensions, F32(4))
REPLY_SWAPPER(SwappedReplyGetKeyboardMapping, F32(4))
REPLY_SWAPPER(SwappedReplyGetKeyboardControl, F32(4), F32(8), F16(14), F16(16))
REPLY_SWAPPER(SwappedReplyGetPointerControl, F16(8), F16(10), F16(12))
REPLY_SWAPPER(SwappedReplyGetScreenSaver, F16(8), F16(10))
REPLY_SWAPPER(SwappedReplyListHosts, F32(4), F16(8))
REPLY_SWAPPER(SwappedReplyGetPointerMapping, F32(4))
REPLY_SWAPPER(SwappedReplyGetModifierMapping, F32(4))

static constexpr SwapField SequenceOnlyFields[] = {SEQ};
// Serves several opcodes whose replies hold, besides the sequence number, single bytes and a zero
// length, so nothing else depends on byte order.
void SwappedReplySequenceOnly(ClientPtr client, int bytes, void *reply) {
    SwapReplyAndQueue(client, bytes, reply, SequenceOnlyFields);
}

// The fixed part of a font reply, the minimum and maximum bounds included.
static constexpr SwapField FontHeaderFields[] = {
    SEQ,     F32(4),  F16(8),  F16(10), F16(12), F16(14), F16(16),
    F16(18), F16(24), F16(26), F16(28), F16(30), F16(32), F16(34),
    F16(40), F16(42), F16(44), F16(46), F16(52), F16(54), F32(56)};

// One glyph's metrics are six 16-bit values in 12 bytes; the caller has checked that all 12 are
// inside the reply.
static void SwapGlyphMetrics(CARD8 *p) {
    for (int i = 0; i < 12; i += 2) SwapShortAt(p, i);
}

// Property count and character count are read before they are swapped; the walk stays
// inside the byte count whatever they say.
void SwapFontReplyBody(void *reply, int bytes, Bool withCharInfos) {
    auto *r = static_cast<CARD8 *>(reply);
    // 60 is where the last header field ends (56 + 4). A shorter buffer is left unchanged, which
    // also keeps the two count reads below in bounds.
    if (bytes < 60) return;
    unsigned nProps = GetCard16(r, 46);
    CARD32 nInfos = GetCard32(r, 56);
    SwapFields(r, FontHeaderFields);
    size_t pos = 60;
    // A property is two 32-bit values. Two properties sit at 60 and 68, which leaves pos at 76 for
    // the glyph metrics. If the buffer ends inside this list, fewer than 8 bytes remain, so the
    // 12-byte loop below does not start at a wrong place.
    for (unsigned i = 0; i < nProps && pos + 8 <= static_cast<size_t>(bytes); i++, pos += 8) {
        SwapLongAt(r, pos);
        SwapLongAt(r, pos + 4);
    }
    // In a ListFontsWithInfo reply the properties are followed by the font name, which is plain
    // bytes, and the word at 56 is no glyph count. Going on would scramble the name.
    if (!withCharInfos) return;
    for (CARD32 i = 0; i < nInfos && pos + 12 <= static_cast<size_t>(bytes); i++, pos += 12)
        SwapGlyphMetrics(r + pos);
}

// The body walk needs native counts, so it runs on the reply exactly once; a second pass would
// read swapped counts.
void SwappedReplyQueryFont(ClientPtr client, int bytes, void *reply) {
    SwapFontReplyBody(reply, bytes, TRUE);
    QueueClientOutput(client, bytes, reply);
}

void SwappedReplyListFontsWithInfo(ClientPtr client, int bytes, void *reply) {
    SwapFontReplyBody(reply, bytes, FALSE);
    QueueClientOutput(client, bytes, reply);
}

// Each array is called Op plus the reply's name, which is how the R macro finds it. They are
// arrays so that a row can cover several opcodes, as OpSequenceOnly does.
static constexpr CARD8 OpGetWindowAttributes[] = {3}, OpGetGeometry[] = {14}, OpQueryTree[] = {15},
                       OpInternAtom[] = {16}, OpGetAtomName[] = {17}, OpGetProperty[] = {20},
                       OpListProperties[] = {21}, OpGetSelectionOwner[] = {23},
                       OpSequenceOnly[] = {26, 31, 98, 116, 118}, OpQueryPointer[] = {38},
                       OpGetMotionEvents[] = {39}, OpTranslateCoords[] = {40},
                       OpGetInputFocus[] = {43}, OpQueryKeymap[] = {44}, OpQueryFont[] = {47},
                       OpQueryTextExtents[] = {48}, OpListFonts[] = {49},
                       OpListFontsWithInfo[] = {50}, OpGetFontPath[] = {52}, OpGetImage[] = {73},
                       OpListInstalledColormaps[] = {83}, OpAllocColor[] = {84},
                       OpAllocNamedColor[] = {85}, OpAllocColorCells[] = {86},
                       OpAllocColorPlanes[] = {87}, OpQueryColors[] = {91}, OpLookupColor[] = {92},
                       OpQueryBestSize[] = {97}, OpListExtensions[] = {99},
                       OpGetKeyboardMapping[] = {101}, OpGetKeyboardControl[] = {103},
                       OpGetPointerControl[] = {106}, OpGetScreenSaver[] = {108},
                       OpListHosts[] = {110}, OpGetPointerMapping[] = {117},
                       OpGetModifierMapping[] = {119};

// Needs three matching names: the opcode array, the function and its field list. Rows whose field
// list has another name, the sequence-only and the two font rows, are written out in the table.
#define R(Name)                                                                                    \
    { Op##Name, SwappedReply##Name, SwappedReply##Name##Fields }
static const ReplySwapEntry replyEntries[] = {
    R(GetWindowAttributes),
    R(GetGeometry),
    R(QueryTree),
    R(InternAtom),
    R(GetAtomName),
    R(GetProperty),
    R(ListProperties),
    R(GetSelectionOwner),
    {OpSequenceOnly, SwappedReplySequenceOnly, SequenceOnlyFields},
    R(QueryPointer),
    R(GetMotionEvents),
    R(TranslateCoords),
    R(GetInputFocus),
    R(QueryKeymap),
    {OpQueryFont, SwappedReplyQueryFont, FontHeaderFields},
    R(QueryTextExtents),
    R(ListFonts),
    {OpListFontsWithInfo, SwappedReplyListFontsWithInfo, FontHeaderFields},
    R(GetFontPath),
    R(GetImage),
    R(ListInstalledColormaps),
    R(AllocColor),
    R(AllocNamedColor),
    R(AllocColorCells),
    R(AllocColorPlanes),
    R(QueryColors),
    R(LookupColor),
    R(QueryBestSize),
    R(ListExtensions),
    R(GetKeyboardMapping),
    R(GetKeyboardControl),
    R(GetPointerControl),
    R(GetScreenSaver),
    R(ListHosts),
    R(GetPointerMapping),
    R(GetModifierMapping),
};
#undef R

// Read by InstallCoreSwappers, which spreads each row over the opcodes it names; the span refers
// to static storage.
std::span<const ReplySwapEntry> ReplySwapEntries() {
    return replyEntries;
}

// ---------------------------------------------------------------------------------------------
// Reply tails.

void SwapCard32Array(void *list, unsigned count) {
    // Takes eight values per round and then the rest one by one: a count of 10 gives one block for
    // 0 to 7 and single swaps for 8 and 9. The result equals a plain loop, and a count of 0
    // touches nothing. The count is in values, not bytes.
    auto *p = static_cast<CARD8 *>(list);
    unsigned i = 0;
    for (; i + 8 <= count; i += 8) {
        for (unsigned k = 0; k < 8; k++) SwapLongAt(p, 4 * (i + k));
    }
    for (; i < count; i++) SwapLongAt(p, 4 * i);
}

void SwapCard16Array(void *list, unsigned count) {
    // Same scheme with blocks of sixteen: a count of 20 is one block and four single swaps. An odd
    // count is fine, as no pair is needed.
    auto *p = static_cast<CARD8 *>(list);
    unsigned i = 0;
    for (; i + 16 <= count; i += 16) {
        for (unsigned k = 0; k < 16; k++) SwapShortAt(p, 2 * (i + k));
    }
    for (; i < count; i++) SwapShortAt(p, 2 * i);
}

void SwappedReplyCard32s(ClientPtr client, int bytes, void *list) {
    if (bytes <= 0) return;
    // Drops a trailing partial value from both the swap and the output: 10 bytes become 8, two
    // values.
    bytes &= ~3;
    SwapCard32Array(list, static_cast<unsigned>(bytes) / 4);
    QueueClientOutput(client, bytes, list);
}

// Bounded scratch size of the copying writers; the output does not depend on it.
static constexpr int COPY_CHUNK = 4096;

// Swaps in a stack buffer so that the caller's list, which the server goes on using, keeps its
// native order. The unit is 4 or 2; any value other than 4 is handled as 2. 10000 bytes go out as
// pieces of 4096, 4096 and 1808.
static void SwapCopyInChunks(ClientPtr client, int bytes, const void *list, int unit) {
    if (bytes <= 0) return;
    // Cuts the count to whole units before the loop. As 4096 is a multiple of both 4 and 2, no
    // value is split between two pieces either.
    bytes -= bytes % unit;
    CARD8 chunk[COPY_CHUNK];
    const auto *src = static_cast<const CARD8 *>(list);
    while (bytes > 0) {
        int n = bytes < COPY_CHUNK ? bytes : COPY_CHUNK;
        std::memcpy(chunk, src, static_cast<size_t>(n));
        if (unit == 4)
            SwapCard32Array(chunk, static_cast<unsigned>(n) / 4);
        else
            SwapCard16Array(chunk, static_cast<unsigned>(n) / 2);
        // The chunk is refilled on the next round, so the queue call must have finished with it
        // when it returns.
        QueueClientOutput(client, n, chunk);
        src += n;
        bytes -= n;
    }
}

// Takes the list as non-const to match the other tail writers, but passes it on as const data and
// does not modify it.
void SwappedReplyCard32sCopy(ClientPtr client, int bytes, void *list) {
    SwapCopyInChunks(client, bytes, list, 4);
}

void SwappedReplyCard16sCopy(ClientPtr client, int bytes, void *list) {
    SwapCopyInChunks(client, bytes, list, 2);
}

// Swaps the fields of every whole record of `size` bytes in the list, then queues it all.
static void SwapRecordsAndQueue(ClientPtr client, int bytes, void *list, int size,
                                std::span<const SwapField> fields) {
    if (bytes <= 0) return;
    auto *p = static_cast<CARD8 *>(list);
    // A partial record at the end is not swapped but is still queued: 20 bytes with records of 8
    // swap at 0 and 8 and send the last 4 as they are.
    for (int off = 0; off + size <= bytes; off += size)
        for (const SwapField &f : fields) SwapFieldAt(p, static_cast<size_t>(off), f);
    QueueClientOutput(client, bytes, list);
}

// A 32-bit time and two 16-bit coordinates fill the 8-byte record.
static constexpr SwapField TimeCoordFields[] = {F32(0), F16(4), F16(6)};
// Three 16-bit colour values; bytes 6 and 7 of the 8-byte record are padding and are not swapped.
static constexpr SwapField RgbFields[] = {F16(0), F16(2), F16(4)};

void SwappedReplyTimeCoords(ClientPtr client, int bytes, void *list) {
    SwapRecordsAndQueue(client, bytes, list, 8, TimeCoordFields);
}

void SwappedReplyRgbList(ClientPtr client, int bytes, void *list) {
    SwapRecordsAndQueue(client, bytes, list, 8, RgbFields);
}

void SwappedReplyHostList(ClientPtr client, int bytes, void *list) {
    if (bytes <= 0) return;
    auto *p = static_cast<CARD8 *>(list);
    int off = 0;
    while (off + 4 <= bytes) {
        // Must be read before the swap on the next line, because the step to the following entry
        // is worked out from the native value.
        int len = GetCard16(p, off + 2);
        SwapShortAt(p, off + 2);
        // An entry is a 4-byte head plus the address padded to a multiple of 4: an address of 6
        // bytes takes 8, so the step is 12. A length that leads past the end just ends the loop.
        // The address itself is bytes and stays unswapped.
        off += 4 + ((len + 3) & ~3);
    }
    QueueClientOutput(client, bytes, list);
}

// ---------------------------------------------------------------------------------------------
// Connection set-up.

void SwapClientSetupPrefix(void *prefix) {
    // Byte 0 holds the client's byte-order mark and needs no swap. The four 16-bit values are the
    // protocol version and the lengths of the authorization name and data, so this has to run,
    // once, before those lengths are used.
    SwapShortAt(prefix, 2);
    SwapShortAt(prefix, 4);
    SwapShortAt(prefix, 6);
    SwapShortAt(prefix, 8);
}

void SwappedWriteSetupPrefix(ClientPtr client, const void *prefix) {
    CARD8 out[8];
    // Works on a copy, leaving the caller's prefix in native order. Bytes 0 and 1 go out
    // unchanged; the version numbers and the length at 6 are swapped.
    std::memcpy(out, prefix, 8);
    SwapShortAt(out, 2);
    SwapShortAt(out, 4);
    SwapShortAt(out, 6);
    QueueClientOutput(client, 8, out);
}

// Covers the wide fields of the 32-byte head. Bytes 20 to 27 are single-byte values copied
// separately, and 28 to 31 stay zero.
static constexpr SwapField SetupHeaderFields[] = {F32(0),  F32(4),  F32(8),
                                                  F32(12), F16(16), F16(18)};
// A screen record has 40 bytes; the last four, at 36 to 39, are single bytes that the walk copies
// on its own, the number of depths among them.
static constexpr SwapField SetupScreenFields[] = {F32(0),  F32(4),  F32(8),  F32(12),
                                                  F32(16), F16(20), F16(22), F16(24),
                                                  F16(26), F16(28), F16(30), F32(32)};
// Bytes 4 and 5 of the 24-byte visual are single values the walk copies, and bytes 20 to 23 are
// left zero.
static constexpr SwapField SetupVisualFields[] = {F32(0), F16(6), F32(8), F32(12), F32(16)};

// Copies the half-open range from `from` up to but not including `to`, at the same offsets in both
// buffers.
static void CopyBytes(CARD8 *out, const CARD8 *in, size_t from, size_t to) {
    std::memcpy(out + from, in + from, to - from);
}

// Records the variable counts of a native-order block so that the swapping walk need not read
// them. Returns FALSE if the block is shorter than its counts demand or exceeds the fixed array
// sizes; the shape may then be partly filled and must not be used.
Bool ReadSetupShape(const void *block, int bytes, SetupShape *shape) {
    const auto *in = static_cast<const CARD8 *>(block);
    size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    *shape = {};
    if (size < 32) return FALSE;
    shape->vendorLength = GetCard16(in, 16);
    shape->numFormats = in[21];
    shape->numScreens = in[20];
    // The counts index fixed arrays in the shape, so they are checked before anything is stored
    // there; depths get the same check below.
    if (shape->numScreens > SETUP_MAX_SCREENS) return FALSE;
    // Skips the head, the vendor string padded to a multiple of 4 and 8 bytes per format. A
    // 10-byte vendor with 3 formats gives 32 + 12 + 24 = 68 as the first screen's position.
    size_t pos = 32 + ((shape->vendorLength + 3u) & ~3u) + 8u * shape->numFormats;
    for (int s = 0; s < shape->numScreens; s++) {
        if (pos + 40 > size) return FALSE;
        int depths = in[pos + 39];
        if (depths > SETUP_MAX_DEPTHS) return FALSE;
        shape->numDepths[s] = depths;
        pos += 40;
        for (int d = 0; d < depths; d++) {
            if (pos + 8 > size) return FALSE;
            shape->numVisuals[s][d] = GetCard16(in, pos + 2);
            // Steps over the 8-byte depth head and 24 bytes per visual without a check here; the
            // next record's test or the final comparison catches an overrun.
            pos += 8 + 24u * shape->numVisuals[s][d];
        }
    }
    return pos <= size;
}

// The walk follows the shape, never the counts inside the block being swapped, so the
// same routine turns a swapped block back; every step stays inside the byte count.
Bool SwapSetupBlock(const void *block, int bytes, void *out, const SetupShape &shape) {
    const auto *in = static_cast<const CARD8 *>(block);
    auto *o = static_cast<CARD8 *>(out);
    size_t size = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    // Makes padding go out as zero and means that in and out must not overlap. On a FALSE return
    // the output is partly filled.
    std::memset(o, 0, size);
    if (size < 32) return FALSE;
    CopyAndSwapFields(o, in, 0, SetupHeaderFields);
    CopyBytes(o, in, 20, 28);
    size_t pos = 32;
    // The length in the shape is the unpadded one, so it is rounded up again here, exactly as
    // ReadSetupShape does; the two walks must agree on every step.
    size_t vendorPadded = (static_cast<size_t>(shape.vendorLength) + 3) & ~static_cast<size_t>(3);
    if (pos + vendorPadded > size) return FALSE;
    CopyBytes(o, in, pos, pos + vendorPadded);
    pos += vendorPadded;
    size_t formats = static_cast<size_t>(shape.numFormats);
    if (pos + 8 * formats > size) return FALSE;
    // The 8-byte format records hold single bytes and padding, so they are copied whole without a
    // swap.
    CopyBytes(o, in, pos, pos + 8 * formats);
    pos += 8 * formats;
    // The extra limits keep the indexes inside the shape's arrays even if a caller passes a shape
    // that ReadSetupShape did not fill.
    for (int s = 0; s < shape.numScreens && s < SETUP_MAX_SCREENS; s++) {
        if (pos + 40 > size) return FALSE;
        CopyAndSwapFields(o, in, pos, SetupScreenFields);
        CopyBytes(o, in, pos + 36, pos + 40);
        pos += 40;
        for (int d = 0; d < shape.numDepths[s] && d < SETUP_MAX_DEPTHS; d++) {
            if (pos + 8 > size) return FALSE;
            o[pos] = in[pos];
            // Copies the native visual count and swaps it in the output. Bytes 1 and 4 to 7 of the
            // depth head are padding and stay zero.
            std::memcpy(o + pos + 2, in + pos + 2, 2);
            SwapShortAt(o, pos + 2);
            pos += 8;
            for (int v = 0; v < shape.numVisuals[s][d]; v++) {
                if (pos + 24 > size) return FALSE;
                CopyAndSwapFields(o, in, pos, SetupVisualFields);
                o[pos + 4] = in[pos + 4];
                o[pos + 5] = in[pos + 5];
                pos += 24;
            }
        }
    }
    return TRUE;
}

void SwappedWriteSetupBlock(ClientPtr client, int bytes, const void *block) {
    if (bytes <= 0) return;
    auto *out = static_cast<CARD8 *>(xalloc(static_cast<size_t>(bytes)));
    // Without a buffer nothing can be sent, and the client cannot continue without its set-up
    // block, so the connection is marked for closing.
    if (out == nullptr) {
        MarkClientForClose(client);
        return;
    }
    SetupShape shape;
    // The order matters: the shape must be read in full before the swap uses it, and a FALSE from
    // the first call skips the second.
    if (!ReadSetupShape(block, bytes, &shape) || !SwapSetupBlock(block, bytes, out, shape)) {
        // Never send a half-swapped block: the client would misread every field after it.
        ErrorF("SwappedWriteSetupBlock: set-up block of %d bytes does not hold its screens\n",
               bytes);
        MarkClientForClose(client);
    } else {
        QueueClientOutput(client, bytes, out);
    }
    // Reached on both the success and the failure path. The buffer is freed right after queueing,
    // so the queue call must be done with it by then.
    xrelease(out);
}
