// Requests of clients of the other byte order: each swapped handler converts its request in
// place, checking the length before it touches anything past the header, and then runs the
// plain handler of the opcode, so that request processing exists once.
#include <X11/Xproto.h>

#include <cstring>

#include "swap.h"

// Turns requests from clients of the other byte order into native ones and passes them to the
// plain handlers. Most opcodes are described by a RequestSwapEntry, giving a length rule, fixed
// fields and the kind of list that follows, and SwapRequest carries that description out.
// SendEvent and NoOperation have handlers of their own. Each request must be converted once, since
// a second swap would undo the first. InstallCoreSwappers must run before the dispatch tables are
// used; it fills them from the request table here and from the reply and event tables.
void SwapColorItemRecord(void *item) {
    SwapLongAt(item, 0);
    SwapShortAt(item, 4);
    SwapShortAt(item, 6);
    SwapShortAt(item, 8);
}

// The opcode is byte 0 of the request and is not affected by swapping. One swapped handler can
// therefore serve many opcodes and still reach the right plain handler.
static int CallPlainHandler(ClientPtr client) {
    return RequestVector[client->requestData[0]](client);
}

static int SwapRequest(ClientPtr client, const RequestSwapEntry &entry) {
    CARD8 *req = client->requestData;
    // The length must be native before it can be checked, so it is swapped first and stays swapped
    // even when BadLength is returned.
    SwapShortAt(req, 2);
    unsigned length = GetCard16(req, 2);
    // Lengths count 4-byte units, header included. The rule has to guarantee room for the entry's
    // fixed fields, because SwapFields below makes no bounds check: Exact 4 means 16 bytes, so a
    // 2-byte field at 14 just fits. LengthRule::None compares nothing and so suits entries without
    // fields.
    if ((entry.rule == LengthRule::Exact && length != entry.length) ||
        (entry.rule == LengthRule::AtLeast && length < entry.length))
        return BadLength;
    SwapFields(req, entry.fields);
    size_t bytes = 4 * static_cast<size_t>(length);
    // Whatever follows the fixed part is the list. A CreateWindow of length 10 has 40 bytes, less
    // the offset 32 leaves 8, so two 32-bit values are swapped. The test keeps the unsigned
    // subtraction from wrapping when the request ends before the offset.
    size_t listBytes = bytes > entry.listOffset ? bytes - entry.listOffset : 0;
    CARD8 *list = req + entry.listOffset;
    switch (entry.list) {
        case ListKind::None:
            break;
        case ListKind::Card32s:
            SwapCard32Array(list, static_cast<unsigned>(listBytes / 4));
            break;
        case ListKind::Card16s:
            SwapCard16Array(list, static_cast<unsigned>(listBytes / 2));
            break;
        // The format byte at 16 chooses the unit. Format 8 needs no swap, and other values leave
        // the data as it came, for the plain handler to deal with.
        case ListKind::Property:
            // By the request length, not by the item count the client claims.
            if (req[16] == 16)
                SwapCard16Array(list, static_cast<unsigned>(listBytes / 2));
            else if (req[16] == 32)
                SwapCard32Array(list, static_cast<unsigned>(listBytes / 4));
            break;
        case ListKind::ColorItems:
            // A colour item is 12 bytes: with length 5 there are 20 - 8 = 12 list bytes and one
            // item. A remainder shorter than an item is left unswapped.
            for (size_t off = 0; off + 12 <= listBytes; off += 12) SwapColorItemRecord(list + off);
            break;
        // Listed for completeness of the switch: the one entry of this kind belongs to SendEvent,
        // whose handler converts the event itself and does not come through here.
        case ListKind::Event:
            break;
    }
    // From here on the request is fully native, and the plain handler's result is returned
    // unchanged.
    return CallPlainHandler(client);
}

// Function and entry refer to each other, so the function is declared before the entry and defined
// after it. The opcode list starts empty and is filled in by WithOpcodes. At least one field is
// needed, since an array cannot be empty; entries without fields are therefore written by hand
// below.
#define REQUEST_SWAPPER(Name, Rule, Length, List, ListOffset, ...)                                 \
    static constexpr SwapField Name##Fields[] = {__VA_ARGS__};                                     \
    static int Name(ClientPtr client);                                                             \
    static const RequestSwapEntry Name##Entry = {                                                  \
        {}, Name, LengthRule::Rule, Length, Name##Fields, ListKind::List, ListOffset};             \
    static int Name(ClientPtr client) {                                                            \
        return SwapRequest(client, Name##Entry);                                                   \
    }

// Handlers without fields of their own.
static const RequestSwapEntry SwappedProcLengthOnlyEntry = {
    {}, nullptr, LengthRule::None, 0, {}, ListKind::None, 0};
// Converts just the length field and compares it with nothing, as these opcodes have no wide
// fields. One function covers all opcodes in OpLengthOnly.
static int SwappedProcLengthOnly(ClientPtr client) {
    return SwapRequest(client, SwappedProcLengthOnlyEntry);
}
static const RequestSwapEntry SwappedProcChangeKeyboardMappingEntry = {
    {}, nullptr, LengthRule::AtLeast, 2, {}, ListKind::Card32s, 8};
// Bytes 4 to 7 are single-byte values and padding, so there are no fixed fields, but the key
// symbols from byte 8 on are 32-bit values and have to be swapped as a list.
static int SwappedProcChangeKeyboardMapping(ClientPtr client) {
    return SwapRequest(client, SwappedProcChangeKeyboardMappingEntry);
}

// In each use the arguments are the length rule, the length in 4-byte units, the list kind and the
// list's byte offset, then the fixed fields. Where a list is swapped, the minimum length equals
// the offset: 8 units for a list at 32. Text and image data is marked None because its bytes are
// not reordered here.
REQUEST_SWAPPER(SwappedProcSingleId, AtLeast, 2, None, 0, F32(4))
REQUEST_SWAPPER(SwappedProcCreateWindow, AtLeast, 8, Card32s, 32, F32(4), F32(8), F16(12), F16(14),
                F16(16), F16(18), F16(20), F16(22), F32(24), F32(28))
REQUEST_SWAPPER(SwappedProcChangeWindowAttributes, AtLeast, 3, Card32s, 12, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcReparentWindow, Exact, 4, None, 0, F32(4), F32(8), F16(12), F16(14))
REQUEST_SWAPPER(SwappedProcConfigureWindow, AtLeast, 3, Card32s, 12, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcInternAtom, AtLeast, 2, None, 0, F16(4))
REQUEST_SWAPPER(SwappedProcChangeProperty, AtLeast, 6, Property, 24, F32(4), F32(8), F32(12),
                F32(20))
REQUEST_SWAPPER(SwappedProcDeleteProperty, Exact, 3, None, 0, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcGetProperty, Exact, 6, None, 0, F32(4), F32(8), F32(12), F32(16),
                F32(20))
REQUEST_SWAPPER(SwappedProcSetSelectionOwner, Exact, 4, None, 0, F32(4), F32(8), F32(12))
REQUEST_SWAPPER(SwappedProcConvertSelection, Exact, 6, None, 0, F32(4), F32(8), F32(12), F32(16),
                F32(20))
REQUEST_SWAPPER(SwappedProcGrabPointer, Exact, 6, None, 0, F32(4), F16(8), F32(12), F32(16),
                F32(20))
REQUEST_SWAPPER(SwappedProcGrabButton, Exact, 6, None, 0, F32(4), F16(8), F32(12), F32(16), F16(22))
REQUEST_SWAPPER(SwappedProcUngrabButton, Exact, 3, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcChangeActivePointerGrab, Exact, 4, None, 0, F32(4), F32(8), F16(12))
REQUEST_SWAPPER(SwappedProcGrabKeyboard, Exact, 4, None, 0, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcGrabKey, Exact, 4, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcUngrabKey, Exact, 3, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcGetMotionEvents, Exact, 4, None, 0, F32(4), F32(8), F32(12))
REQUEST_SWAPPER(SwappedProcTranslateCoords, Exact, 4, None, 0, F32(4), F32(8), F16(12), F16(14))
REQUEST_SWAPPER(SwappedProcWarpPointer, Exact, 6, None, 0, F32(4), F32(8), F16(12), F16(14),
                F16(16), F16(18), F16(20), F16(22))
REQUEST_SWAPPER(SwappedProcSetInputFocus, Exact, 3, None, 0, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcOpenFont, AtLeast, 3, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcListFonts, AtLeast, 2, None, 0, F16(4), F16(6))
REQUEST_SWAPPER(SwappedProcListFontsWithInfo, AtLeast, 2, None, 0, F16(4), F16(6))
REQUEST_SWAPPER(SwappedProcSetFontPath, AtLeast, 2, None, 0, F16(4))
REQUEST_SWAPPER(SwappedProcCreatePixmap, Exact, 4, None, 0, F32(4), F32(8), F16(12), F16(14))
REQUEST_SWAPPER(SwappedProcCreateGC, AtLeast, 4, Card32s, 16, F32(4), F32(8), F32(12))
REQUEST_SWAPPER(SwappedProcChangeGC, AtLeast, 3, Card32s, 12, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcCopyGC, Exact, 4, None, 0, F32(4), F32(8), F32(12))
REQUEST_SWAPPER(SwappedProcSetDashes, AtLeast, 3, None, 0, F32(4), F16(8), F16(10))
REQUEST_SWAPPER(SwappedProcSetClipRectangles, AtLeast, 3, Card16s, 12, F32(4), F16(8), F16(10))
REQUEST_SWAPPER(SwappedProcClearToBackground, Exact, 4, None, 0, F32(4), F16(8), F16(10), F16(12),
                F16(14))
REQUEST_SWAPPER(SwappedProcCopyArea, Exact, 7, None, 0, F32(4), F32(8), F32(12), F16(16), F16(18),
                F16(20), F16(22), F16(24), F16(26))
REQUEST_SWAPPER(SwappedProcCopyPlane, Exact, 8, None, 0, F32(4), F32(8), F32(12), F16(16), F16(18),
                F16(20), F16(22), F16(24), F16(26), F32(28))
REQUEST_SWAPPER(SwappedProcPolyDraw, AtLeast, 3, Card16s, 12, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcFillPoly, AtLeast, 4, Card16s, 16, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcPutImage, AtLeast, 6, None, 0, F32(4), F32(8), F16(12), F16(14), F16(16),
                F16(18))
REQUEST_SWAPPER(SwappedProcGetImage, Exact, 5, None, 0, F32(4), F16(8), F16(10), F16(12), F16(14),
                F32(16))
REQUEST_SWAPPER(SwappedProcPolyText, AtLeast, 4, None, 0, F32(4), F32(8), F16(12), F16(14))
REQUEST_SWAPPER(SwappedProcImageText, AtLeast, 4, None, 0, F32(4), F32(8), F16(12), F16(14))
REQUEST_SWAPPER(SwappedProcCreateColormap, Exact, 4, None, 0, F32(4), F32(8), F32(12))
REQUEST_SWAPPER(SwappedProcCopyColormapAndFree, Exact, 3, None, 0, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcAllocColor, Exact, 4, None, 0, F32(4), F16(8), F16(10), F16(12))
REQUEST_SWAPPER(SwappedProcAllocNamedColor, AtLeast, 3, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcAllocColorCells, Exact, 3, None, 0, F32(4), F16(8), F16(10))
REQUEST_SWAPPER(SwappedProcAllocColorPlanes, Exact, 4, None, 0, F32(4), F16(8), F16(10), F16(12),
                F16(14))
REQUEST_SWAPPER(SwappedProcFreeColors, AtLeast, 3, Card32s, 12, F32(4), F32(8))
REQUEST_SWAPPER(SwappedProcStoreColors, AtLeast, 2, ColorItems, 8, F32(4))
REQUEST_SWAPPER(SwappedProcStoreNamedColor, AtLeast, 4, None, 0, F32(4), F32(8), F16(12))
REQUEST_SWAPPER(SwappedProcQueryColors, AtLeast, 2, Card32s, 8, F32(4))
REQUEST_SWAPPER(SwappedProcLookupColor, AtLeast, 3, None, 0, F32(4), F16(8))
REQUEST_SWAPPER(SwappedProcCreateCursor, Exact, 8, None, 0, F32(4), F32(8), F32(12), F16(16),
                F16(18), F16(20), F16(22), F16(24), F16(26), F16(28), F16(30))
REQUEST_SWAPPER(SwappedProcCreateGlyphCursor, Exact, 8, None, 0, F32(4), F32(8), F32(12), F16(16),
                F16(18), F16(20), F16(22), F16(24), F16(26), F16(28), F16(30))
REQUEST_SWAPPER(SwappedProcRecolorCursor, Exact, 5, None, 0, F32(4), F16(8), F16(10), F16(12),
                F16(14), F16(16), F16(18))
REQUEST_SWAPPER(SwappedProcQueryBestSize, Exact, 3, None, 0, F32(4), F16(8), F16(10))
REQUEST_SWAPPER(SwappedProcQueryExtension, AtLeast, 2, None, 0, F16(4))
REQUEST_SWAPPER(SwappedProcChangeKeyboardControl, AtLeast, 2, Card32s, 8, F32(4))
REQUEST_SWAPPER(SwappedProcChangePointerControl, Exact, 3, None, 0, F16(4), F16(6), F16(8))
REQUEST_SWAPPER(SwappedProcSetScreenSaver, Exact, 3, None, 0, F16(4), F16(6))
REQUEST_SWAPPER(SwappedProcChangeHosts, AtLeast, 2, None, 0, F16(6))
REQUEST_SWAPPER(SwappedProcRotateProperties, AtLeast, 3, Card32s, 12, F32(4), F16(8), F16(10))

// The embedded event is converted by the event swapper of its type; a type without one is
// refused, since the plain handler would otherwise pass on bytes in the wrong order.
static constexpr SwapField SwappedProcSendEventFields[] = {F32(4), F32(8)};
// Describes the request for the table. The handler below does not pass it to SwapRequest, so its
// length 11 and offset 12 must be kept in step with the numbers written there.
static const RequestSwapEntry SwappedProcSendEventEntry = {
    {}, SwappedProcSendEvent, LengthRule::Exact, 11, SwappedProcSendEventFields, ListKind::Event,
    12};
int SwappedProcSendEvent(ClientPtr client) {
    CARD8 *req = client->requestData;
    SwapShortAt(req, 2);
    // 11 units are 44 bytes: 12 for the header and the two fields, 32 for the event. This makes
    // both 32-byte copies below stay inside the request.
    if (GetCard16(req, 2) != 11) return BadLength;
    SwapFields(req, SwappedProcSendEventFields);
    EventRec event, converted;
    // The swapper needs separate source and output, so the event is copied out of the request,
    // converted, and copied back over the same 32 bytes.
    std::memcpy(event.bytes, req + 12, 32);
    // Codes 0 and 1 are errors and replies, never events, in either byte order.
    EventSwapPtr proc = EventSwapTable[event.bytes[0] & 0x7F];
    if (event.bytes[0] < 2 || proc == nullptr || proc == static_cast<EventSwapPtr>(NotImplemented)) {
        // Set before returning so that the error can report the type byte exactly as the client
        // sent it, top bit included.
        client->badValue = event.bytes[0];
        return BadValue;
    }
    // The core event swappers clear their output themselves; doing it here as well means that no
    // leftover stack bytes reach the request, whichever function the table holds.
    std::memset(converted.bytes, 0, sizeof converted.bytes);
    // The lookup ignored the top bit of the type, but the swapper gets the whole byte: 0xA1
    // selects entry 33, client message, and is copied to the output as 0xA1.
    proc(&event, &converted);
    std::memcpy(req + 12, converted.bytes, 32);
    // Comes last, once header fields and event are both native; the plain handler then sees the
    // same layout as for a client of the server's own order.
    return CallPlainHandler(client);
}

// Any length from 1 succeeds without the plain handler; 0 is BadLength, as in the
// server's own byte order.
static const RequestSwapEntry SwappedProcNoOperationEntry = {
    {}, SwappedProcNoOperation, LengthRule::AtLeast, 1, {}, ListKind::None, 0};
int SwappedProcNoOperation(ClientPtr client) {
    CARD8 *req = client->requestData;
    // Swapping the length in place keeps the request consistent with the other handlers, even
    // though the rest of its contents is not looked at.
    SwapShortAt(req, 2);
    return GetCard16(req, 2) == 0 ? BadLength : client->noClientException;
}

// Opcode lists of the handlers.
static constexpr CARD8 OpLengthOnly[] = {36,  37,  43,  44,  52,  99,  101, 103, 104, 106,
                                         108, 110, 111, 112, 115, 116, 117, 118, 119};
// These requests have one 32-bit value at offset 4 as their only converted field. The shared rule
// is a minimum of two units, so longer requests in this group, such as QueryTextExtents (48), pass
// too.
static constexpr CARD8 OpSingleId[] = {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15, 17, 21, 23, 27,
                                       32, 35, 38, 46, 47, 48, 54, 60, 79, 81, 82, 83, 95, 113};
// Points, lines, segments, rectangles and arcs all consist of 16-bit values after two 32-bit ids,
// so one list of 16-bit units fits each of them. FillPoly is separate because its list starts at
// 16, not 12.
static constexpr CARD8 OpPolyDraw[] = {64, 65, 66, 67, 68, 70, 71};
// Both text forms share the 16-byte fixed part. The text items behind it are left as bytes.
static constexpr CARD8 OpPolyText[] = {74, 75};
static constexpr CARD8 OpImageText[] = {76, 77};
// Defines a one-opcode array whose name matches the handler's, as the Q macro below expects.
#define OP(Name, Code) static constexpr CARD8 Op##Name[] = {Code};
OP(CreateWindow, 1)
OP(ChangeWindowAttributes, 2)
OP(ReparentWindow, 7)
OP(ConfigureWindow, 12)
OP(InternAtom, 16)
OP(ChangeProperty, 18)
OP(DeleteProperty, 19)
OP(GetProperty, 20)
OP(SetSelectionOwner, 22)
OP(ConvertSelection, 24)
OP(SendEvent, 25)
OP(GrabPointer, 26)
OP(GrabButton, 28)
OP(UngrabButton, 29)
OP(ChangeActivePointerGrab, 30)
OP(GrabKeyboard, 31)
OP(GrabKey, 33)
OP(UngrabKey, 34)
OP(GetMotionEvents, 39)
OP(TranslateCoords, 40)
OP(WarpPointer, 41)
OP(SetInputFocus, 42)
OP(OpenFont, 45)
OP(ListFonts, 49)
OP(ListFontsWithInfo, 50)
OP(SetFontPath, 51)
OP(CreatePixmap, 53)
OP(CreateGC, 55)
OP(ChangeGC, 56)
OP(CopyGC, 57)
OP(SetDashes, 58)
OP(SetClipRectangles, 59)
OP(ClearToBackground, 61)
OP(CopyArea, 62)
OP(CopyPlane, 63)
OP(FillPoly, 69)
OP(PutImage, 72)
OP(GetImage, 73)
OP(CreateColormap, 78)
OP(CopyColormapAndFree, 80)
OP(AllocColor, 84)
OP(AllocNamedColor, 85)
OP(AllocColorCells, 86)
OP(AllocColorPlanes, 87)
OP(FreeColors, 88)
OP(StoreColors, 89)
OP(StoreNamedColor, 90)
OP(QueryColors, 91)
OP(LookupColor, 92)
OP(CreateCursor, 93)
OP(CreateGlyphCursor, 94)
OP(RecolorCursor, 96)
OP(QueryBestSize, 97)
OP(QueryExtension, 98)
OP(ChangeKeyboardMapping, 100)
OP(ChangeKeyboardControl, 102)
OP(ChangePointerControl, 105)
OP(SetScreenSaver, 107)
OP(ChangeHosts, 109)
OP(RotateProperties, 114)
OP(NoOperation, 127)
#undef OP

static RequestSwapEntry WithOpcodes(const RequestSwapEntry &entry, std::span<const CARD8> opcodes,
                                    RequestProc proc) {
    // Returns a completed copy and leaves the original alone. This supplies the function pointer
    // for entries declared with nullptr, which is why those may leave it out.
    RequestSwapEntry s = entry;
    s.opcodes = opcodes;
    s.proc = proc;
    return s;
}

// Relies on three names built from one: the entry, the opcode array and the handler. An opcode
// array that does not match by name fails to compile.
#define Q(Name) WithOpcodes(SwappedProc##Name##Entry, Op##Name, SwappedProc##Name)
// The rows come from function calls, so the array may be filled during start-up rather than at
// compile time. It must not be read from static initializers of other sources.
static const RequestSwapEntry requestEntries[] = {
    Q(LengthOnly),
    Q(SingleId),
    Q(CreateWindow),
    Q(ChangeWindowAttributes),
    Q(ReparentWindow),
    Q(ConfigureWindow),
    Q(InternAtom),
    Q(ChangeProperty),
    Q(DeleteProperty),
    Q(GetProperty),
    Q(SetSelectionOwner),
    Q(ConvertSelection),
    Q(SendEvent),
    Q(GrabPointer),
    Q(GrabButton),
    Q(UngrabButton),
    Q(ChangeActivePointerGrab),
    Q(GrabKeyboard),
    Q(GrabKey),
    Q(UngrabKey),
    Q(GetMotionEvents),
    Q(TranslateCoords),
    Q(WarpPointer),
    Q(SetInputFocus),
    Q(OpenFont),
    Q(ListFonts),
    Q(ListFontsWithInfo),
    Q(SetFontPath),
    Q(CreatePixmap),
    Q(CreateGC),
    Q(ChangeGC),
    Q(CopyGC),
    Q(SetDashes),
    Q(SetClipRectangles),
    Q(ClearToBackground),
    Q(CopyArea),
    Q(CopyPlane),
    Q(PolyDraw),
    Q(FillPoly),
    Q(PutImage),
    Q(GetImage),
    Q(PolyText),
    Q(ImageText),
    Q(CreateColormap),
    Q(CopyColormapAndFree),
    Q(AllocColor),
    Q(AllocNamedColor),
    Q(AllocColorCells),
    Q(AllocColorPlanes),
    Q(FreeColors),
    Q(StoreColors),
    Q(StoreNamedColor),
    Q(QueryColors),
    Q(LookupColor),
    Q(CreateCursor),
    Q(CreateGlyphCursor),
    Q(RecolorCursor),
    Q(QueryBestSize),
    Q(QueryExtension),
    Q(ChangeKeyboardMapping),
    Q(ChangeKeyboardControl),
    Q(ChangePointerControl),
    Q(SetScreenSaver),
    Q(ChangeHosts),
    Q(RotateProperties),
    Q(NoOperation),
};
#undef Q

// Gives access to the completed rows, opcodes and functions included, without copying them; the
// array lives as long as the program.
std::span<const RequestSwapEntry> RequestSwapEntries() {
    return requestEntries;
}

// Fills the dispatch tables from the three descriptions. Slots that no row names keep what they
// held, and a slot named by a row is overwritten, so anything meant to replace a core entry has to
// be installed afterwards. Running it again writes the same values.
void InstallCoreSwappers() {
    for (const RequestSwapEntry &s : requestEntries) {
        // The row's opcodes become indexes: the row for 74 and 75 stores one function in two
        // slots, and CallPlainHandler later tells them apart by the request's first byte.
        for (CARD8 op : s.opcodes) SwappedRequestVector[op] = s.proc;
    }
    for (const ReplySwapEntry &s : ReplySwapEntries()) {
        for (CARD8 op : s.opcodes) ReplySwapTable[op] = s.proc;
    }
    for (const EventSwapEntry &s : EventSwapEntries()) {
        // The upper bound is included, so a row from 7 to 8 fills two slots and a row from 11 to
        // 11 fills one.
        for (int t = s.firstType; t <= s.lastType; t++) EventSwapTable[t] = s.proc;
    }
}
