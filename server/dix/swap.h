// Byte swapping for clients of the other byte order: the field tables, the routines that
// use them, and the set-up exchange.
#pragma once

#include <span>

#include "client.h"
#include "events.h"

// A 16- or 32-bit field at a byte offset of a reply, event or request.
struct SwapField {
    CARD8 offset;
    CARD8 size; // 2 or 4
};

// Field notation of the tables: F16(o) and F32(o), offsets from the first byte; SEQ is the
// sequence number of replies and events.
constexpr SwapField F16(CARD8 o) {
    return {o, 2};
}
constexpr SwapField F32(CARD8 o) {
    return {o, 4};
}
constexpr SwapField SEQ = {2, 2};

// Swaps one field in place, `base` bytes past its offset.
inline void SwapFieldAt(void *buf, size_t base, const SwapField &f) {
    if (f.size == 4)
        SwapLongAt(buf, base + f.offset);
    else
        SwapShortAt(buf, base + f.offset);
}

void SwapFields(void *buf, std::span<const SwapField> fields);
// Copies the fields from `in` to `out`, `base` bytes past their offsets, swapping them there.
void CopyAndSwapFields(CARD8 *out, const CARD8 *in, size_t base, std::span<const SwapField> fields);

// Replies: every routine swaps the sequence number and the listed fields, then queues.
struct ReplySwapEntry {
    std::span<const CARD8> opcodes;
    ReplySwapPtr proc;
    std::span<const SwapField> fields; // the sequence number 2/16 included
};
std::span<const ReplySwapEntry> ReplySwapEntries();

// Events: the output is zero but for the copied bytes and the swapped fields.
struct EventSwapEntry {
    CARD8 firstType;
    CARD8 lastType;
    EventSwapPtr proc;
    std::span<const CARD8> copied;
    std::span<const SwapField> fields;
};
std::span<const EventSwapEntry> EventSwapEntries();

// Requests: swap the length, check it, swap the fields and the list, run the plain handler.
enum class LengthRule : CARD8 { None, Exact, AtLeast };
enum class ListKind : CARD8 { None, Card32s, Card16s, Property, ColorItems, Event };
struct RequestSwapEntry {
    std::span<const CARD8> opcodes;
    RequestProc proc;
    LengthRule rule;
    CARD16 length;                     // units
    std::span<const SwapField> fields; // besides the length 2/16
    ListKind list;
    CARD8 listOffset;
};
std::span<const RequestSwapEntry> RequestSwapEntries();

// Installs the core swappers into ReplySwapTable, EventSwapTable and SwappedRequestVector.
void InstallCoreSwappers();

void SwapCard32Array(void *list, unsigned count);
void SwapCard16Array(void *list, unsigned count);
void SwapColorItemRecord(void *item);

// Reply swappers named by the table.
void SwappedReplySequenceOnly(ClientPtr client, int bytes, void *reply);
void SwappedReplyQueryFont(ClientPtr client, int bytes, void *reply);
void SwappedReplyListFontsWithInfo(ClientPtr client, int bytes, void *reply);
void SwapFontReplyBody(void *reply, int bytes, Bool withCharInfos);

// Tail writers for the lists that follow some replies.
void SwappedReplyCard32s(ClientPtr client, int bytes, void *list);
void SwappedReplyCard32sCopy(ClientPtr client, int bytes, void *list);
void SwappedReplyCard16sCopy(ClientPtr client, int bytes, void *list);
void SwappedReplyTimeCoords(ClientPtr client, int bytes, void *list);
void SwappedReplyRgbList(ClientPtr client, int bytes, void *list);
void SwappedReplyHostList(ClientPtr client, int bytes, void *list);

void SwappedEventClientMessage(const EventRec *from, EventRec *to);

// Set-up exchange.
void SwappedWriteSetupPrefix(ClientPtr client, const void *prefix);
void SwappedWriteSetupBlock(ClientPtr client, int bytes, const void *block);
void SwapClientSetupPrefix(void *prefix);
// What the set-up block holds: the counts it was built from.
constexpr int SETUP_MAX_SCREENS = 2;
constexpr int SETUP_MAX_DEPTHS = 8;
struct SetupShape {
    int vendorLength;
    int numFormats;
    int numScreens;
    int numDepths[SETUP_MAX_SCREENS];
    int numVisuals[SETUP_MAX_SCREENS][SETUP_MAX_DEPTHS];
};
// Reads the shape of a block in the server's byte order; false when it does not fit.
Bool ReadSetupShape(const void *block, int bytes, SetupShape *shape);
// Fills `out` (`bytes` long, zeroed first) with the block swapped; false when the block is
// shorter than the shape.
Bool SwapSetupBlock(const void *block, int bytes, void *out, const SetupShape &shape);

int SwappedProcSendEvent(ClientPtr client);
int SwappedProcNoOperation(ClientPtr client);
