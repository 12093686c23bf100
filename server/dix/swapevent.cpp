// Events and errors for clients of the other byte order: each routine fills a zeroed
// 32-byte output with the copied bytes and the swapped fields of its event type.
#include <cstring>

#include "swap.h"

// Rebuilds an event or error for the other byte order from two lists per type: single bytes taken
// over as they are, and wider fields that are copied and then swapped. The functions, most of them
// made by a macro, hand their lists to one shared routine, and the client message adds its data
// words afterwards. A byte named in neither list goes out as zero. The output is cleared before
// anything is copied, so source and output must be separate buffers. The table at the end ties
// type ranges to these functions, and InstallCoreSwappers copies it into EventSwapTable.
static void SwapEventWith(const EventRec *from, EventRec *to, std::span<const CARD8> copied,
                          std::span<const SwapField> fields) {
    std::memset(to->bytes, 0, sizeof to->bytes);
    for (CARD8 b : copied) to->bytes[b] = from->bytes[b];
    CopyAndSwapFields(to->bytes, from->bytes, 0, fields);
}

// SEQ heads each field list made here, so the sequence number is swapped without being named per
// type. With no further arguments, as for MappingNotify, the list is SEQ and a trailing comma,
// which an initializer allows. The two arrays keep the function's name as prefix because the E
// macro below builds the same names.
#define EVENT_SWAPPER(Name, CopiedBytes, ...)                                                      \
    static constexpr CARD8 Name##Copied[] = {CopiedBytes};                                         \
    static constexpr SwapField Name##Fields[] = {SEQ, __VA_ARGS__};                                \
    void Name(const EventRec *from, EventRec *to) {                                                \
        SwapEventWith(from, to, Name##Copied, Name##Fields);                                       \
    }

// Keeps a comma-separated list together as one macro argument; without it the second byte offset
// would be taken for the first field.
#define BYTES(...) __VA_ARGS__

// Byte 0 of an error is written as 0, so it is not among the copied bytes.
EVENT_SWAPPER(SwappedEventError, BYTES(1, 10), F32(4), F16(8))
EVENT_SWAPPER(SwappedEventKeyButtonMotion, BYTES(0, 1, 30), F32(4), F32(8), F32(12), F32(16),
              F16(20), F16(22), F16(24), F16(26), F16(28))
EVENT_SWAPPER(SwappedEventEnterLeave, BYTES(0, 1, 30, 31), F32(4), F32(8), F32(12), F32(16),
              F16(20), F16(22), F16(24), F16(26), F16(28))
EVENT_SWAPPER(SwappedEventFocus, BYTES(0, 1, 8), F32(4))
EVENT_SWAPPER(SwappedEventExpose, BYTES(0), F32(4), F16(8), F16(10), F16(12), F16(14), F16(16))
EVENT_SWAPPER(SwappedEventGraphicsExpose, BYTES(0, 20), F32(4), F16(8), F16(10), F16(12), F16(14),
              F16(16), F16(18))
EVENT_SWAPPER(SwappedEventNoExpose, BYTES(0, 10), F32(4), F16(8))
EVENT_SWAPPER(SwappedEventVisibilityNotify, BYTES(0, 8), F32(4))
EVENT_SWAPPER(SwappedEventCreateNotify, BYTES(0, 22), F32(4), F32(8), F16(12), F16(14), F16(16),
              F16(18), F16(20))
EVENT_SWAPPER(SwappedEventDestroyNotify, BYTES(0), F32(4), F32(8))
EVENT_SWAPPER(SwappedEventUnmapNotify, BYTES(0, 12), F32(4), F32(8))
EVENT_SWAPPER(SwappedEventMapNotify, BYTES(0, 12), F32(4), F32(8))
EVENT_SWAPPER(SwappedEventMapRequest, BYTES(0), F32(4), F32(8))
EVENT_SWAPPER(SwappedEventReparentNotify, BYTES(0, 20), F32(4), F32(8), F32(12), F16(16), F16(18))
EVENT_SWAPPER(SwappedEventConfigureNotify, BYTES(0, 26), F32(4), F32(8), F32(12), F16(16), F16(18),
              F16(20), F16(22), F16(24))
EVENT_SWAPPER(SwappedEventConfigureRequest, BYTES(0, 1), F32(4), F32(8), F32(12), F16(16), F16(18),
              F16(20), F16(22), F16(24), F16(26))
EVENT_SWAPPER(SwappedEventGravityNotify, BYTES(0), F32(4), F32(8), F16(12), F16(14))
EVENT_SWAPPER(SwappedEventResizeRequest, BYTES(0), F32(4), F16(8), F16(10))
EVENT_SWAPPER(SwappedEventCirculate, BYTES(0, 1, 16), F32(4), F32(8), F32(12))
EVENT_SWAPPER(SwappedEventPropertyNotify, BYTES(0, 16), F32(4), F32(8), F32(12))
EVENT_SWAPPER(SwappedEventSelectionClear, BYTES(0), F32(4), F32(8), F32(12))
EVENT_SWAPPER(SwappedEventSelectionRequest, BYTES(0), F32(4), F32(8), F32(12), F32(16), F32(20),
              F32(24))
EVENT_SWAPPER(SwappedEventSelectionNotify, BYTES(0), F32(4), F32(8), F32(12), F32(16), F32(20))
EVENT_SWAPPER(SwappedEventColormapNotify, BYTES(0, 12, 13), F32(4), F32(8))
EVENT_SWAPPER(SwappedEventMappingNotify, BYTES(0, 4, 5, 6))

static constexpr CARD8 KeymapCopied[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
void SwappedEventKeymapNotify(const EventRec *from, EventRec *to) {
    // All 32 bytes are single-byte data with no sequence number among them, so the field list is
    // empty and nothing is swapped.
    SwapEventWith(from, to, KeymapCopied, {});
}

// The data words follow the format byte; any other format leaves the data zero.
static constexpr CARD8 ClientMessageCopied[] = {0, 1};
static constexpr SwapField ClientMessageFields[] = {SEQ, F32(4), F32(8)};
void SwappedEventClientMessage(const EventRec *from, EventRec *to) {
    // Has to come before the data is copied: it clears all 32 bytes and would wipe bytes 12 to 31
    // again.
    SwapEventWith(from, to, ClientMessageCopied, ClientMessageFields);
    switch (from->bytes[1]) {
        case 8:
            std::memcpy(to->bytes + 12, from->bytes + 12, 20);
            break;
        case 16:
            std::memcpy(to->bytes + 12, from->bytes + 12, 20);
            // The 20 data bytes hold ten 16-bit words here and five 32-bit words in the next case;
            // the swap runs on the copy, so the source stays as it was.
            SwapCard16Array(to->bytes + 12, 10);
            break;
        case 32:
            std::memcpy(to->bytes + 12, from->bytes + 12, 20);
            SwapCard32Array(to->bytes + 12, 5);
            break;
        default:
            break;
    }
}

// Works for types whose function and arrays came from EVENT_SWAPPER. Keymap and client message
// arrays are named without the SwappedEvent prefix, so those two rows are written out.
#define E(First, Last, Name)                                                                       \
    { First, Last, SwappedEvent##Name, SwappedEvent##Name##Copied, SwappedEvent##Name##Fields }
// Both ends of a range are included: 2 to 6 gives five types one function, as their layouts agree.
// Type 1 has no row, since that code marks a reply.
static const EventSwapEntry eventEntries[] = {
    E(0, 0, Error),
    E(2, 6, KeyButtonMotion),
    E(7, 8, EnterLeave),
    E(9, 10, Focus),
    {11, 11, SwappedEventKeymapNotify, KeymapCopied, {}},
    E(12, 12, Expose),
    E(13, 13, GraphicsExpose),
    E(14, 14, NoExpose),
    E(15, 15, VisibilityNotify),
    E(16, 16, CreateNotify),
    E(17, 17, DestroyNotify),
    E(18, 18, UnmapNotify),
    E(19, 19, MapNotify),
    E(20, 20, MapRequest),
    E(21, 21, ReparentNotify),
    E(22, 22, ConfigureNotify),
    E(23, 23, ConfigureRequest),
    E(24, 24, GravityNotify),
    E(25, 25, ResizeRequest),
    E(26, 27, Circulate),
    E(28, 28, PropertyNotify),
    E(29, 29, SelectionClear),
    E(30, 30, SelectionRequest),
    E(31, 31, SelectionNotify),
    E(32, 32, ColormapNotify),
    {33, 33, SwappedEventClientMessage, ClientMessageCopied, ClientMessageFields},
    E(34, 34, MappingNotify),
};
#undef E

// The span refers to a static array and stays valid for the life of the program.
std::span<const EventSwapEntry> EventSwapEntries() {
    return eventEntries;
}
