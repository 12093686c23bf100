// The SHAPE extension: bounding and clip shapes of windows, kept as regions in the window's
// optional record, with ShapeNotify events for the clients that select them.
#include "shape.h"

#include <cstring>
#include <new>

#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "extension.h"
#include "os.h"
#include "pixmap.h"
#include "resource.h"
#include "screen.h"
#include "swap.h"
#include "window.h"

// StartShapeExtension fills these in. The opcode and event base stay 0 unless RegisterExtension
// succeeds.
int shapeMajorOpcode = 0;
int shapeEventBase = 0;
RESTYPE shapeSelectionType = 0;
RESTYPE shapeListType = 0;

namespace {

// These are the byte values that arrive in requests. The range checks compare only against the
// highest of each group, so the values must stay consecutive from 0.
constexpr int ShapeBounding = 0, ShapeClip = 1;
constexpr int ShapeSet = 0, ShapeUnion = 1, ShapeIntersect = 2, ShapeSubtract = 3,
              ShapeInvert = 4;

ScreenPtr ScreenOfWindow(WindowPtr window) {
    return window->drawable.screen;
}

// The default shapes as boxes: the window with its border, and its inside.
Box16Rec DefaultBox(WindowPtr window, int kind) {
    // Coordinates are relative to the window's inside corner. A 100 by 50 window with border 2
    // gives -2,-2 to 102,52 for bounding and 0,0 to 100,50 for clip.
    const int bw = kind == ShapeBounding ? window->bordWdt : 0;
    return {static_cast<int16_t>(-bw), static_cast<int16_t>(-bw),
            static_cast<int16_t>(window->drawable.width + bw),
            static_cast<int16_t>(window->drawable.height + bw)};
}

// The caller owns the new region and must check it for null.
RegionPtr DefaultRegion(WindowPtr window, int kind) {
    Box16Rec box = DefaultBox(window, kind);
    return ScreenOfWindow(window)->RegionCreateProc(&box, 1);
}

// Dereferences windOpt without a check, so the optional record must exist; the request handlers
// call EnsureOptional before any change that comes here.
RegionPtr *ShapeSlot(WindowPtr window, int kind) {
    return kind == ShapeBounding ? &window->windOpt->boundingRegion : &window->windOpt->clipRegion;
}

// Null means the window has its default shape for this kind. A non-null result still belongs to
// the window, so readers must not destroy it.
RegionPtr ShapeRegion(WindowPtr window, int kind) {
    if (!window->windOpt) return nullptr;
    return *ShapeSlot(window, kind);
}

// The shape's extents: its region's box, or the default box.
Box16Rec ShapeExtents(WindowPtr window, int kind) {
    RegionPtr region = ShapeRegion(window, kind);
    if (!region) return DefaultBox(window, kind);
    return *ScreenOfWindow(window)->RegionExtentsProc(region);
}

// A reply whose head is laid out in server order: for a client of the other byte order the
// sequence number and the listed fields are swapped before it goes out.
void SendReply(ClientPtr client, uint8_t *reply, std::initializer_list<SwapField> fields) {
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    if (client->byteSwapped) {
        // The sequence number and length sit at the same place in each reply, so they are swapped
        // here and callers list only their own fields.
        SwapShortAt(reply, 2);
        SwapLongAt(reply, 4);
        for (const SwapField &f : fields) SwapFieldAt(reply, 0, f);
    }
    // Only the 32-byte head goes out here; a reply with more data queues it afterwards.
    QueueClientOutput(client, 32, reply);
}

// The one-word head of a window's selection list.
struct ShapeListHead {
    // The indirection lets records be added and removed at the front without touching the resource
    // registered for the window.
    ShapeSelectionRec *first;
};

// The list is registered under the window's own id, with a type of its own. Null means no list has
// been made for this window.
ShapeListHead *SelectionList(WindowPtr window) {
    return static_cast<ShapeListHead *>(LookupResourceByType(window->drawable.id, shapeListType));
}

// Accepts a null head, so callers can pass SelectionList's result straight in.
// ProcShapeSelectInput keeps at most one record per client in a list.
ShapeSelectionRec *SelectionOf(ShapeListHead *head, ClientPtr client) {
    for (ShapeSelectionRec *r = head ? head->first : nullptr; r; r = r->next)
        if (r->client == client) return r;
    return nullptr;
}

void Unlink(ShapeListHead *head, ShapeSelectionRec *record) {
    // Following the address of each link lets the first record be removed like any other. A record
    // not in the list changes nothing, and the record itself is not freed.
    for (ShapeSelectionRec **link = &head->first; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

int ProcShapeQueryVersion(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 8, 1);
    PutCard16(reply, 10, 0);
    SendReply(client, reply, {F16(8), F16(10)});
    return client->noClientException;
}

// The window's optional record, which holds the shapes.
bool EnsureOptional(WindowPtr window) {
    return window->windOpt || AddWindowOptional(window);
}

// Turns the request's rectangles into a region and hands it to ApplyShapeOperation. The operation
// code is not checked here but there.
int ProcShapeRectangles(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) < 4) return BadLength;
    RefreshCurrentTime();
    const XID id = GetCard32(req, 8);
    WindowPtr window = LookupWindowById(id, client);
    if (!window) return BadWindow;
    const unsigned op = req[4], kind = req[5], ordering = req[6];
    if (kind > ShapeClip) return Fail(client, kind, BadValue);
    if (ordering > 3) return Fail(client, ordering, BadValue);
    // The fixed part is 16 bytes and each rectangle takes 8. A request of 8 units leaves 16 bytes,
    // so two rectangles; one of 7 units leaves 12 and is refused.
    const size_t bytes = 4 * static_cast<size_t>(RequestUnits(client)) - 16;
    if (bytes % 8 != 0) return BadLength;
    const int count = static_cast<int>(bytes / 8);
    auto *rects = reinterpret_cast<RectangleRec *>(client->requestData + 16);
    // A negative result means the rectangles cannot be taken in the ordering the client claimed.
    const int order = CheckRectangleOrder(count, rects, static_cast<int>(ordering));
    if (order < 0) return BadMatch;
    ScreenPtr screen = ScreenOfWindow(window);
    RegionPtr region = screen->RectsToRegionProc(count, rects, order);
    if (!region) return BadAlloc;
    if (!EnsureOptional(window)) {
        // The region is still owned here until ApplyShapeOperation takes it, so this exit must
        // destroy it.
        screen->RegionDestroyProc(region);
        return BadAlloc;
    }
    return ApplyShapeOperation(client, window, static_cast<int>(kind), region,
                               static_cast<int>(op), GetInt16(req, 12), GetInt16(req, 14));
}

int ProcShapeMask(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 5) return BadLength;
    RefreshCurrentTime();
    WindowPtr window = LookupWindowById(GetCard32(req, 8), client);
    if (!window) return BadWindow;
    const unsigned op = req[4], kind = req[5];
    if (kind > ShapeClip) return Fail(client, kind, BadValue);
    ScreenPtr screen = ScreenOfWindow(window);
    // A pixmap id of 0 leaves this null, which ApplyShapeOperation takes as a request to remove
    // the shape.
    RegionPtr region = nullptr;
    const XID pixmapId = GetCard32(req, 16);
    if (pixmapId != 0) {
        auto *pixmap = static_cast<PixmapPtr>(LookupResourceByType(pixmapId, RT_PIXMAP));
        if (!pixmap) return Fail(client, pixmapId, BadPixmap);
        // Only a one-bit pixmap on the window's own screen can be read as a mask.
        if (pixmap->drawable.depth != 1 || pixmap->drawable.screen != screen) return BadMatch;
        region = screen->BitmapToRegionProc(pixmap);
        if (!region) return BadAlloc;
    }
    if (!EnsureOptional(window)) {
        if (region) screen->RegionDestroyProc(region);
        return BadAlloc;
    }
    return ApplyShapeOperation(client, window, static_cast<int>(kind), region,
                               static_cast<int>(op), GetInt16(req, 12), GetInt16(req, 14));
}

int ProcShapeCombine(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 5) return BadLength;
    RefreshCurrentTime();
    WindowPtr window = LookupWindowById(GetCard32(req, 8), client);
    if (!window) return BadWindow;
    if (!EnsureOptional(window)) return BadAlloc;
    const unsigned op = req[4], kind = req[5], sourceKind = req[6];
    if (kind > ShapeClip) return Fail(client, kind, BadValue);
    WindowPtr source = LookupWindowById(GetCard32(req, 16), client);
    if (!source) return BadWindow;
    if (sourceKind > ShapeClip) return Fail(client, sourceKind, BadValue);
    ScreenPtr screen = ScreenOfWindow(window);
    if (ScreenOfWindow(source) != screen) return BadMatch;
    RegionPtr region;
    // The source's region is copied because ApplyShapeOperation moves and consumes what it is
    // given, and the source window must keep its shape. The source may even be the destination
    // window itself.
    if (RegionPtr from = ShapeRegion(source, static_cast<int>(sourceKind))) {
        region = screen->RegionCreateProc(nullptr, 0);
        if (region && !screen->RegionCopyProc(region, from)) {
            screen->RegionDestroyProc(region);
            region = nullptr;
        }
    } else {
        // An unshaped source counts as its default box, with the border included for the bounding
        // kind.
        region = DefaultRegion(source, static_cast<int>(sourceKind));
    }
    if (!region) return BadAlloc;
    return ApplyShapeOperation(client, window, static_cast<int>(kind), region,
                               static_cast<int>(op), GetInt16(req, 12), GetInt16(req, 14));
}

int ProcShapeOffset(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    RefreshCurrentTime();
    WindowPtr window = LookupWindowById(GetCard32(req, 8), client);
    if (!window) return BadWindow;
    // The kind is at byte 4 here, not byte 5, because this request carries no operation.
    const unsigned kind = req[4];
    if (kind > ShapeClip) return Fail(client, kind, BadValue);
    // A root keeps its shape and tells no one, as with every other shape operation.
    if (!window->parent) return client->noClientException;
    // An unshaped window has nothing to move, yet the notify below is still sent.
    if (RegionPtr region = ShapeRegion(window, static_cast<int>(kind))) {
        ScreenOfWindow(window)->RegionTranslateProc(region, GetInt16(req, 12), GetInt16(req, 14));
        ApplyWindowShape(window);
    }
    DeliverShapeNotify(window, static_cast<int>(kind));
    return client->noClientException;
}

// A box is stored by its corners but sent as position and size: -2,-2 to 102,52 goes out as -2,
// -2, 104, 54.
void PutBox(uint8_t *reply, size_t off, const Box16Rec &box) {
    PutCard16(reply, off, static_cast<CARD16>(box.x1));
    PutCard16(reply, off + 2, static_cast<CARD16>(box.y1));
    PutCard16(reply, off + 4, static_cast<CARD16>(box.x2 - box.x1));
    PutCard16(reply, off + 6, static_cast<CARD16>(box.y2 - box.y1));
}

int ProcShapeQueryExtents(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(client->requestData, 4), client);
    if (!window) return BadWindow;
    uint8_t reply[32] = {};
    reply[0] = 1;
    // These flags tell a window with its own shape from one with the default, since the extents
    // below are filled in for both.
    reply[8] = ShapeRegion(window, ShapeBounding) != nullptr;
    reply[9] = ShapeRegion(window, ShapeClip) != nullptr;
    PutBox(reply, 12, ShapeExtents(window, ShapeBounding));
    PutBox(reply, 20, ShapeExtents(window, ShapeClip));
    SendReply(client, reply,
              {F16(12), F16(14), F16(16), F16(18), F16(20), F16(22), F16(24), F16(26)});
    return client->noClientException;
}

// Each selection is reachable in two ways: through the window's list, and as a resource under an
// id made for the client. Whichever goes first must take the record out of the other, which the
// two free procedures below do.
int ProcShapeSelectInput(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    ShapeListHead *head = SelectionList(window);
    ShapeSelectionRec *mine = SelectionOf(head, client);
    switch (req[8]) {
    case 1: {
        // Selecting again is harmless and keeps a single record, so the client gets one event per
        // change.
        if (mine) return client->noClientException;
        auto *record = static_cast<ShapeSelectionRec *>(xalloc(sizeof(ShapeSelectionRec)));
        if (!record) return BadAlloc;
        *record = {nullptr, client, window, FakeClientID(client->index)};
        // A failed registration frees the record through its delete procedure.
        if (!AddResource(record->id, shapeSelectionType, record)) return BadAlloc;
        if (!head) {
            head = static_cast<ShapeListHead *>(xalloc(sizeof(ShapeListHead)));
            // Cleared before AddResource, because a failed registration runs
            // FreeShapeSelectionList, which walks the list from here.
            if (head) head->first = nullptr;
            if (!head || !AddResource(window->drawable.id, shapeListType, head)) {
                // The type argument keeps the record's delete procedure from running, so the
                // memory is released by hand on the next line. The same pair appears wherever a
                // record is dropped by id.
                FreeResourceById(record->id, shapeSelectionType);
                xrelease(record);
                return BadAlloc;
            }
        }
        record->next = head->first;
        head->first = record;
        return client->noClientException;
    }
    case 0:
        // A record found means the list exists, so head needs no check. The record leaves the list
        // before its memory goes.
        if (mine) {
            Unlink(head, mine);
            FreeResourceById(mine->id, shapeSelectionType);
            xrelease(mine);
        }
        return client->noClientException;
    default: return Fail(client, req[8], BadValue);
    }
}

int ProcShapeInputSelected(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(client->requestData, 4), client);
    if (!window) return BadWindow;
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = SelectionOf(SelectionList(window), client) != nullptr;
    SendReply(client, reply, {});
    return client->noClientException;
}

int ProcShapeGetRectangles(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    const unsigned kind = req[8];
    if (kind > ShapeClip) return Fail(client, kind, BadValue);
    RegionPtr region = ShapeRegion(window, static_cast<int>(kind));
    // An unshaped window is reported as a single rectangle, its default box.
    Box16Rec fallback = DefaultBox(window, static_cast<int>(kind));
    const int count = region ? REGION_NUM_RECTS(region) : 1;
    const Box16Rec *boxes = region ? REGION_RECTS(region) : &fallback;
    const size_t bytes = 8 * static_cast<size_t>(count);
    // An empty region gives zero bytes; asking for at least one keeps a null result meaning only
    // that memory ran out.
    auto *list = static_cast<uint8_t *>(xalloc(bytes ? bytes : 1));
    if (!list) return BadAlloc;
    for (int i = 0; i < count; i++) PutBox(list, 8 * static_cast<size_t>(i), boxes[i]);
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = 3; // YXBanded
    // The length counts 4-byte units beyond the head, and a rectangle takes two: three rectangles
    // give 6.
    PutCard32(reply, 4, static_cast<CARD32>(2 * count));
    PutCard32(reply, 8, static_cast<CARD32>(count));
    SendReply(client, reply, {F32(8)});
    // SendReply swaps only the head. The list is purely 16-bit values, four to a rectangle, so it
    // can be swapped as one array.
    if (client->byteSwapped) SwapCard16Array(list, static_cast<unsigned>(4 * count));
    if (bytes) QueueClientOutput(client, static_cast<int>(bytes), list);
    xrelease(list);
    return client->noClientException;
}

// Expects the request's fields in server byte order; requests from clients of the other order come
// through DispatchSwappedShapeRequest first.
int DispatchShapeRequest(ClientPtr client) {
    switch (client->requestData[1]) {
    case 0: return ProcShapeQueryVersion(client);
    case 1: return ProcShapeRectangles(client);
    case 2: return ProcShapeMask(client);
    case 3: return ProcShapeCombine(client);
    case 4: return ProcShapeOffset(client);
    case 5: return ProcShapeQueryExtents(client);
    case 6: return ProcShapeSelectInput(client);
    case 7: return ProcShapeInputSelected(client);
    case 8: return ProcShapeGetRectangles(client);
    default: return BadRequest;
    }
}

// Swapped requests: the length is swapped and checked first, then the multi-byte fields.
struct SwappedShape {
    // When false, units is a minimum instead of the exact length. Minor 0 passes with any length
    // here and is checked in its own handler.
    bool exact;
    unsigned units;
    std::initializer_list<SwapField> fields;
};

int DispatchSwappedShapeRequest(ClientPtr client) {
    uint8_t *req = client->requestData;
    const unsigned minor = req[1];
    // Also bounds the index into the table below.
    if (minor > 8) return BadRequest;
    static const SwappedShape table[9] = {
        {false, 0, {}},
        {false, 4, {F32(8), F16(12), F16(14)}},
        {true, 5, {F32(8), F16(12), F16(14), F32(16)}},
        {true, 5, {F32(8), F16(12), F16(14), F32(16)}},
        {true, 4, {F32(8), F16(12), F16(14)}},
        {true, 2, {F32(4)}},
        {true, 3, {F32(4)}},
        {true, 2, {F32(4)}},
        {true, 3, {F32(4)}},
    };
    const SwappedShape &entry = table[minor];
    SwapShortAt(req, 2);
    const unsigned units = RequestUnits(client);
    // The length must be known to cover the listed fields before any of them is swapped in place.
    if (entry.exact ? units != entry.units : units < entry.units) return BadLength;
    for (const SwapField &f : entry.fields) SwapFieldAt(req, 0, f);
    // The rectangles follow the fixed 16 bytes as 16-bit values: 8 units give (32 - 16) / 2 = 8
    // values, two rectangles. The minimum of 4 units checked above keeps the unsigned subtraction
    // from wrapping.
    if (minor == 1) SwapCard16Array(req + 16, (4 * units - 16) / 2);
    return DispatchShapeRequest(client);
}

void ShapeCloseDown(ExtensionRec *) {}

} // namespace

// Takes ownership of source: on each path it is either destroyed or stored as the window's shape,
// so callers must not touch it afterwards. The window's optional record must exist and kind must
// already be checked. Except on a root, a successful change is applied to the window first and
// then announced.
int ApplyShapeOperation(ClientPtr client, WindowPtr window, int kind, RegionPtr source, int op,
                        int dx, int dy) {
    ScreenPtr screen = ScreenOfWindow(window);
    if (source && (dx || dy)) screen->RegionTranslateProc(source, dx, dy);
    auto drop = [&] {
        if (source) screen->RegionDestroyProc(source);
    };
    // The shape of a root is left alone, and the client gets no error.
    if (!window->parent) {
        drop();
        return client->noClientException;
    }
    // The handlers pass the operation byte on unchecked, so this is where a bad one is refused.
    if (op > ShapeInvert || op < 0) {
        drop();
        return Fail(client, static_cast<XID>(op), BadValue);
    }
    RegionPtr *slot = ShapeSlot(window, kind);
    RegionPtr shape = *slot;
    // No source means back to the default shape, whichever valid operation was asked for.
    if (!source) {
        if (shape) screen->RegionDestroyProc(shape);
        *slot = nullptr;
    } else {
        // Set when the slot takes over source itself; otherwise source was only an operand and is
        // dropped after the switch.
        bool taken = false;
        switch (op) {
        case ShapeSet:
            if (shape) screen->RegionDestroyProc(shape);
            *slot = source;
            taken = true;
            break;
        case ShapeUnion:
            // An unshaped window stays unshaped under a union.
            if (shape) screen->RegionUnionProc(shape, shape, source);
            break;
        case ShapeIntersect:
            // Without an existing shape, source becomes the shape as it is, not cut to the default
            // box.
            if (shape) {
                screen->RegionIntersectProc(shape, shape, source);
            } else {
                *slot = source;
                taken = true;
            }
            break;
        case ShapeSubtract:
            // Subtracting needs something to subtract from, so the default region is made real
            // first. For a borderless 100 by 50 window, removing 0,0 to 50,50 leaves 50,0 to
            // 100,50.
            if (!shape) shape = *slot = DefaultRegion(window, kind);
            if (shape) screen->RegionSubtractProc(shape, shape, source);
            break;
        case ShapeInvert:
            if (shape) {
                // The operands are reversed compared with ShapeSubtract: what remains is the part
                // of source outside the old shape. An unshaped window ends up with an empty
                // region, which is not the same as a null one.
                screen->RegionSubtractProc(shape, source, shape);
            } else {
                *slot = screen->RegionCreateProc(nullptr, 0);
            }
            break;
        }
        if (!taken) drop();
    }
    ApplyWindowShape(window);
    DeliverShapeNotify(window, kind);
    return client->noClientException;
}

void DeliverShapeNotify(WindowPtr window, int kind) {
    ShapeListHead *head = SelectionList(window);
    if (!head) return;
    // Taken once after the change, so every selecting client is told the same extents.
    const Box16Rec extents = ShapeExtents(window, kind);
    const bool shaped = ShapeRegion(window, kind) != nullptr;
    for (ShapeSelectionRec *r = head->first; r; r = r->next) {
        ClientPtr client = r->client;
        // The server's own client and clients already going away get no event.
        if (client == clientTable[0] || client->gone) continue;
        EventRec event{};
        event.bytes[0] = static_cast<uint8_t>(shapeEventBase);
        event.bytes[1] = static_cast<uint8_t>(kind);
        // The sequence number is the receiver's own, so the event is built anew for each client.
        PutCard16(event.bytes, 2, static_cast<CARD16>(client->sequenceNumber));
        PutCard32(event.bytes, 4, window->drawable.id);
        PutBox(event.bytes, 8, extents);
        PutCard32(event.bytes, 16, serverTime.milliseconds);
        event.bytes[20] = shaped;
        SendEventsToClient(client, 1, &event);
    }
}

void SwapShapeNotifyEvent(const EventRec *from, EventRec *to) {
    static constexpr SwapField fields[] = {SEQ,     F32(4),  F16(8), F16(10),
                                           F16(12), F16(14), F32(16)};
    // Bytes not copied below go out as zero. The single-byte fields are copied by hand because
    // they need no swapping; the listed fields are copied and swapped together.
    std::memset(to->bytes, 0, sizeof to->bytes);
    to->bytes[0] = from->bytes[0];
    to->bytes[1] = from->bytes[1];
    to->bytes[20] = from->bytes[20];
    CopyAndSwapFields(to->bytes, from->bytes, 0, fields);
}

// Delete procedure of a single selection. The window's list may outlive the record, so the record
// is unlinked before it is freed; if the list is already gone there is nothing to unlink.
int FreeShapeSelection(pointer value, XID) {
    auto *record = static_cast<ShapeSelectionRec *>(value);
    if (ShapeListHead *head = SelectionList(record->window)) Unlink(head, record);
    xrelease(record);
    return Success;
}

// Delete procedure of a window's whole list. Each record's own resource is removed too, or its id
// would go on pointing at freed memory.
int FreeShapeSelectionList(pointer value, XID) {
    auto *head = static_cast<ShapeListHead *>(value);
    for (ShapeSelectionRec *r = head->first; r;) {
        // Read before the record is released, as r cannot be followed afterwards.
        ShapeSelectionRec *next = r->next;
        FreeResourceById(r->id, shapeSelectionType);
        xrelease(r);
        r = next;
    }
    xrelease(head);
    return Success;
}

void StartShapeExtension() {
    shapeSelectionType = RegisterResourceType(FreeShapeSelection);
    shapeListType = RegisterResourceType(FreeShapeSelectionList);
    // Without both resource types selections could not be stored or freed, so the extension is not
    // registered at all.
    if (!shapeSelectionType || !shapeListType) return;
    ExtensionRec *extension =
        RegisterExtension("SHAPE", 1, 0, DispatchShapeRequest, DispatchSwappedShapeRequest,
                          ShapeCloseDown, MinorOpcodeFromRequest);
    if (!extension) return;
    shapeMajorOpcode = extension->majorOpcode;
    shapeEventBase = extension->firstEvent;
    // The event number is known only once the extension is registered, so the swap routine is
    // installed last.
    EventSwapTable[shapeEventBase] = SwapShapeNotifyEvent;
}
