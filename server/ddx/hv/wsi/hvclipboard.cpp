// The clipboard and selection bridge. The HaloView clipboard holds one text and one bitmap;
// on the X side stands CUT_BUFFER0 of the bridge window (transfer mode 1) or one selection
// (modes 2 to 4) that the server owns on the clipboard's behalf. When an X client takes the
// selection, the bridge fetches it as STRING and then as PIXMAP, puts both on the clipboard and
// takes the selection back; while it owns the selection it answers conversions from the
// clipboard. Every X action is a request built here and run through the ordinary handler, so
// its events and notifications happen as for a client. The frames' titles follow WM_NAME and
// WM_ICON_NAME here too.
#include "wsi/hvclipboard.h"

#include <algorithm>
#include <cstring>

#include "atom.h"
#include "client.h"
#include "events.h"
#include "halo/hvshapi.h"
#include "hvframe.h"
#include "property.h"
#include "selection.h"

hvSelectionSlotRec hvSelectionSlot[4];
Atom hvClipboardAtom = 0;

namespace {

constexpr Atom XA_PRIMARY = 1, XA_BITMAP = 5, XA_CUT_BUFFER0 = 9, XA_PIXMAP = 20,
               XA_STRING = 31, XA_WM_ICON_NAME = 37, XA_WM_NAME = 39;
constexpr int PropertyNotifyType = 28, SelectionClearType = 29, SelectionRequestType = 30;
constexpr uint8_t X_SetSelectionOwner = 22, X_ConvertSelection = 24, X_SendEvent = 25,
                  X_ChangeProperty = 18;
// A request's length field counts 4-byte units in 16 bits.
constexpr size_t MaxRequestBytes = 65535u * 4;

// Atoms of this generation, interned on first use.
Atom tivPropertyAtom = 0, textAtom = 0;
// The transfer timer running on the server window, or 0.
ULONG transferTimerId = 0;
// The pixmap made for the latest picture request; the one before it is freed then.
XID pictureId = 0;

ClientPtr ServerClient() {
    return clientTable[0];
}

Atom Intern(Atom *cache, const char *name) {
    if (!*cache) {
        Atom a = FindOrMakeAtom(name, unsigned(std::strlen(name)), TRUE);
        *cache = a == BAD_RESOURCE ? 0 : a;
    }
    return *cache;
}

hvSelectionSlotRec *SlotOf(Atom selection) {
    if (!selection) return nullptr;
    for (hvSelectionSlotRec &slot : hvSelectionSlot)
        if (slot.selection == selection) return &slot;
    return nullptr;
}

const char *StateName(int state) {
    switch (state) {
        case TIV_SELECTION_IDLE: return "TIV_SELECTION_IDLE";
        case TIV_AWAITING_GET_SELECTION_OWNER: return "TIV_AWAITING_GET_SELECTION_OWNER";
        case TIV_AWAITING_TEXT_SELECTION_NOTIFY: return "TIV_AWAITING_TEXT_SELECTION_NOTIFY";
        case TIV_AWAITING_PIXMAP_SELECTION_NOTIFY: return "TIV_AWAITING_PIXMAP_SELECTION_NOTIFY";
        case TIV_PROCESSING_SELECTION_REQUEST: return "TIV_PROCESSING_SELECTION_REQUEST";
        default: return "(off)";
    }
}

void SetState(hvSelectionSlotRec *slot, int state) {
    if (traceEnabled)
        ErrorF("hvClipboard selection %u: %s -> %s\n", unsigned(slot->selection),
               StateName(slot->state), StateName(state));
    slot->state = state;
}

// The client on whose behalf a window's requests run: its creator, or the server.
ClientPtr OwnerOf(WindowPtr window) {
    const int index = CLIENT_ID(window->drawable.id);
    if (index < MAXCLIENTS && clientTable[index]) return clientTable[index];
    return ServerClient();
}

// A request record of `bytes` (a multiple of 4), zeroed, with its opcode and length.
struct BuiltRequest {
    uint8_t *data = nullptr;
    explicit BuiltRequest(size_t bytes, uint8_t major, uint8_t detail = 0) {
        data = static_cast<uint8_t *>(xalloc(long(bytes)));
        if (!data) return;
        std::memset(data, 0, bytes);
        data[0] = major;
        data[1] = detail;
        PutCard16(data, 2, CARD16(bytes / 4));
    }
    ~BuiltRequest() { xrelease(data); }
    BuiltRequest(const BuiltRequest &) = delete;
    BuiltRequest &operator=(const BuiltRequest &) = delete;

    // Hands the request to its handler as the client's current request.
    int Run(ClientPtr client, RequestProc proc) {
        if (!data) return BadAlloc;
        if (!client) return BadImplementation;
        uint8_t *saved = client->requestData;
        client->requestData = data;
        const int status = proc(client);
        client->requestData = saved;
        return status;
    }
};

void StopTransferTimer() {
    if (transferTimerId && hwndServer) WinStopTimer(hvAnchorBlock, hwndServer, transferTimerId);
    transferTimerId = 0;
}

void StartTransferTimer() {
    StopTransferTimer();
    if (!hwndServer) return;
    const ULONG ms = ULONG(std::max(TransferTimeout, 1)) * 1000;
    transferTimerId = WinStartTimer(hvAnchorBlock, hwndServer, 0, ms);
    if (!transferTimerId) hvReportRoutineError("hvClipboard", "WinStartTimer");
}

void EmptyClipboard() {
    if (!WinOpenClipbrd(hvAnchorBlock)) return;
    WinEmptyClipbrd(hvAnchorBlock);
    WinCloseClipbrd(hvAnchorBlock);
}

// Asks the owner for the selection as `target` into TIVPROPERTY on the bridge window.
void AskOwner(hvSelectionSlotRec *slot, Atom target, int nextState) {
    slot->time = ServerMilliseconds();
    WindowPtr bridge = hvBridgeWindow();
    Atom property = Intern(&tivPropertyAtom, "TIVPROPERTY");
    if (!bridge || !property) return;
    SetState(slot, nextState);
    StartTransferTimer();
    hvConvertSelection(bridge, slot->selection, target, property, slot->time);
}

// An X client took the selection from the bridge: wait for someone to ask who owns it.
void hvSelectionClear(WindowPtr newOwner, const EventRec *event) {
    hvSelectionSlotRec *slot = SlotOf(GetCard32(event->bytes, 12));
    if (!slot || slot->state != TIV_SELECTION_IDLE || !newOwner) return;
    slot->time = GetCard32(event->bytes, 4);
    // While the control window applies the cut-buffer mode the slot stays as it is.
    if (cutBufferMode) return;
    SetState(slot, newOwner == hvBridgeWindow() ? TIV_SELECTION_IDLE
                                                : TIV_AWAITING_GET_SELECTION_OWNER);
}

// The owner's answer to the bridge's own pending conversion. Anything else that claims to be
// one (another client's SendEvent, an answer after the time-out) is ignored.
void hvSelectionNotify(WindowPtr window, const EventRec *event) {
    WindowPtr bridge = hvBridgeWindow();
    if (!bridge || window != bridge) return;
    const CARD32 time = GetCard32(event->bytes, 4);
    const XID requestor = GetCard32(event->bytes, 8);
    const Atom selection = GetCard32(event->bytes, 12);
    const Atom target = GetCard32(event->bytes, 16);
    const Atom property = GetCard32(event->bytes, 20);
    hvSelectionSlotRec *slot = SlotOf(selection);
    if (!slot) return;
    Atom wanted;
    if (slot->state == TIV_AWAITING_TEXT_SELECTION_NOTIFY)
        wanted = XA_STRING;
    else if (slot->state == TIV_AWAITING_PIXMAP_SELECTION_NOTIFY)
        wanted = XA_PIXMAP;
    else
        return;
    if (requestor != bridge->drawable.id || target != wanted || time != slot->time ||
        (property != 0 && property != tivPropertyAtom)) {
        if (traceEnabled) ErrorF("hvSelectionNotify: not the pending conversion, ignored\n");
        return;
    }
    StopTransferTimer();
    // A refusal (property None) stores nothing for this format.
    if (property) hvPropertyToClipboard(bridge, property, 1, 1, 0);
    if (slot->state == TIV_AWAITING_TEXT_SELECTION_NOTIFY) {
        AskOwner(slot, XA_PIXMAP, TIV_AWAITING_PIXMAP_SELECTION_NOTIFY);
        return;
    }
    hvSetSelectionOwner(slot->selection, TRUE);
    SetState(slot, TIV_SELECTION_IDLE);
    slot->time = ServerMilliseconds();
}

// A pixmap for a picture request: the clipboard's bitmap at the display's depth.
XID PictureFromClipboard(HBITMAP bitmap) {
    HBITMAP copy = hvCopyBitmap(bitmap, TRUE);
    if (!copy) return 0;
    XID id = hvBitmapToPixmap(copy);
    if (!id) return 0;
    if (pictureId) FreeResourceById(pictureId, RT_NONE);
    pictureId = id;
    return id;
}

// Answers a conversion of a selection that the server owns for the clipboard.
int hvSelectionRequest(WindowPtr requestor, const EventRec *event) {
    CARD32 time = GetCard32(event->bytes, 4);
    const Atom selection = GetCard32(event->bytes, 16);
    const Atom target = GetCard32(event->bytes, 20);
    Atom property = GetCard32(event->bytes, 24);
    hvSelectionSlotRec *slot = SlotOf(selection);
    if (!slot || slot->state != TIV_SELECTION_IDLE || !requestor) return FALSE;
    const SelectionRec *entry = nullptr;
    for (int i = 0; i < selectionCount; i++)
        if (selectionTable[i].selection == selection) entry = &selectionTable[i];
    if (!entry || !entry->ownerClient || entry->ownerClient != ServerClient()) return FALSE;
    SetState(slot, TIV_PROCESSING_SELECTION_REQUEST);
    const CARD32 requestTime = time;
    auto answer = [&](Atom given) {
        hvSendSelectionNotify(requestor, selection, target, given, requestTime);
        SetState(slot, TIV_SELECTION_IDLE);
        return TRUE;
    };

    const bool text = target == XA_STRING || target == Intern(&textAtom, "TEXT");
    const bool picture = target == XA_PIXMAP || target == XA_BITMAP;
    // TARGETS and every other target are refused.
    if (!text && !picture) return answer(0);
    // CurrentTime, which command-line clients send, means now.
    if (time == 0) time = ServerMilliseconds();
    if (time < slot->time) {
        if (traceEnabled) ErrorF("hvSelectionRequest: timestamp matching failed\n");
        return answer(0);
    }
    if (!property) property = target;
    if (!WinOpenClipbrd(hvAnchorBlock)) return answer(0);
    const char *clipText = reinterpret_cast<const char *>(WinQueryClipbrdData(hvAnchorBlock, CF_TEXT));
    HBITMAP clipBitmap = HBITMAP(WinQueryClipbrdData(hvAnchorBlock, CF_BITMAP));
    Atom given = 0;
    if (text && clipText) {
        // A text longer than one request holds is refused rather than cut.
        const int length = int(std::min<size_t>(std::strlen(clipText), MaxRequestBytes + 1));
        if (hvChangeTextProperty(requestor, property, PropModeReplace, clipText, length) ==
            Success)
            given = property;
    } else if (picture && clipBitmap) {
        uint8_t id[4];
        PutCard32(id, 0, PictureFromClipboard(clipBitmap));
        if (GetCard32(id, 0) &&
            hvChangeProperty(requestor, property, target, 32, PropModeReplace, id, 1) == Success)
            given = property;
    }
    WinCloseClipbrd(hvAnchorBlock);
    return answer(given);
}

// WM_NAME and WM_ICON_NAME of a framed top-level window retitle its frame; CUT_BUFFER0 of the
// bridge window goes to the clipboard in cut-buffer mode.
void hvPropertyNotify(WindowPtr window, const EventRec *event) {
    if (!window || event->bytes[16] != PropertyNewValue) return;
    const Atom atom = GetCard32(event->bytes, 8);
    if (atom == XA_WM_NAME || atom == XA_WM_ICON_NAME) {
        hvWindowInfo *info = hvWindowInfoPtr(window);
        if (!info || !info->topLevelHV || !info->frame || !info->hwnd) return;
        // A withdrawn frame is hidden; it is titled again when it is shown.
        const ULONG state = WinQueryWindowULong(info->hwnd, hvWordStatus) & WMGR_STATE;
        if (state & (WMGR_NORMAL | WMGR_ICONIC)) hvSetTitles(window, FALSE);
        return;
    }
    if (atom == XA_CUT_BUFFER0 && cutBufferMode && cutBufferTransferOff == 0 &&
        window == hvBridgeWindow())
        hvPropertyToClipboard(window, XA_CUT_BUFFER0, 0, 1, 1);
}

// Copies src (w x h, bit count of its own) into dst through the back end's memory spaces.
bool BlitBitmap(HBITMAP dst, int dstBits, HBITMAP src, int srcBits, int width, int height) {
    HPS target = dstBits == 1 ? gfbMonoScratchPS : gfbColorScratchPS;
    HPS source = srcBits == 1 ? gfbMonoXferPS : gfbColorXferPS;
    HBITMAP oldTarget = GpiSetBitmap(target, dst);
    if (oldTarget == HBM_ERROR) {
        hvReportRoutineError("hvCopyBitmap", "GpiSetBitmap");
        return false;
    }
    HBITMAP oldSource = GpiSetBitmap(source, src);
    bool ok = oldSource != HBM_ERROR;
    if (!ok) {
        hvReportRoutineError("hvCopyBitmap", "GpiSetBitmap.source");
    } else {
        POINTL points[3] = {{0, 0}, {width, height}, {0, 0}};
        ok = GpiBitBlt(target, source, 3, points, ROP_SRCCOPY, BBO_IGNORE) != GPI_ERROR;
        if (!ok) hvReportRoutineError("hvCopyBitmap", "GpiBitBlt");
        GpiSetBitmap(source, oldSource);
    }
    GpiSetBitmap(target, oldTarget);
    return ok;
}

} // namespace

WindowPtr hvBridgeWindow() {
    if (hvRootWindow) return hvRootWindow;
    return WindowTable ? WindowTable[0] : nullptr;
}

int hvCountNewlines(const char *in, int length) {
    int n = 0;
    for (int i = 0; i < length; i++)
        if (in[i] == '\n') n++;
    return n;
}

int hvCopyToCRLF(char *out, int outSize, const char *in, int length) {
    if (outSize <= 0) return 0;
    int o = 0;
    for (int i = 0; i < length && o < outSize - 2; i++) {
        if (in[i] == '\n') out[o++] = '\r';
        out[o++] = in[i];
    }
    out[o++] = 0;
    return o;
}

int hvCopyDropCR(char *out, int outSize, const char *in, int length) {
    int o = 0;
    for (int i = 0; i < length && o < outSize; i++)
        if (in[i] != '\r') out[o++] = in[i];
    return o;
}

HBITMAP hvCopyBitmap(HBITMAP bitmap, Bool deep) {
    BITMAPINFOHEADER params{};
    params.cbFix = sizeof params;
    if (!bitmap || !GpiQueryBitmapParameters(bitmap, &params)) {
        hvReportRoutineError("hvCopyBitmap", "GpiQueryBitmapParameters");
        return 0;
    }
    const int srcBits = params.cBitCount;
    const int bits = srcBits == 1 && !deep ? 1 : int(hvDisplayInfo.bitmapBitCount);
    BITMAPINFOHEADER2 header;
    hvFillBitmapHeader(&header, params.cx, params.cy, bits);
    HPS space = bits == 1 ? gfbMonoScratchPS : gfbColorScratchPS;
    HBITMAP copy = GpiCreateBitmap(space, &header, 0, nullptr, nullptr);
    if (!copy || copy == HBM_ERROR) {
        hvReportRoutineError("hvCopyBitmap", "GpiCreateBitmap");
        return 0;
    }
    if (!BlitBitmap(copy, bits, bitmap, srcBits, params.cx, params.cy)) {
        GpiDeleteBitmap(copy);
        return 0;
    }
    return copy;
}

XID hvBitmapToPixmap(HBITMAP bitmap) {
    BITMAPINFOHEADER params{};
    params.cbFix = sizeof params;
    ScreenPtr screen = screenInfo.screens[0];
    if (!screen || !GpiQueryBitmapParameters(bitmap, &params)) {
        GpiDeleteBitmap(bitmap);
        return 0;
    }
    PixmapPtr pixmap = screen->CreatePixmapProc(screen, params.cx, params.cy, params.cBitCount);
    if (!pixmap) {
        GpiDeleteBitmap(bitmap);
        return 0;
    }
    hvPixmapInfo *info = hvPixmapInfoPtr(pixmap);
    hvFreeDrawablePS(&pixmap->drawable);
    GpiDeleteBitmap(info->hbm);
    info->hbm = bitmap;
    const XID id = FakeClientID(0);
    // A failed registration destroys the pixmap, and the bitmap with it.
    return AddResource(id, RT_PIXMAP, pixmap) ? id : 0;
}

int hvChangeProperty(WindowPtr window, Atom property, Atom type, int format, int mode,
                     const void *data, CARD32 count) {
    if (!window) return BadWindow;
    const size_t bytes = size_t(count) * size_t(format / 8);
    const size_t total = 24 + (bytes + 3) / 4 * 4;
    if (bytes > MaxRequestBytes || total > MaxRequestBytes) return BadLength;
    BuiltRequest req(total, X_ChangeProperty, uint8_t(mode));
    if (!req.data) return BadAlloc;
    PutCard32(req.data, 4, window->drawable.id);
    PutCard32(req.data, 8, property);
    PutCard32(req.data, 12, type);
    req.data[16] = uint8_t(format);
    PutCard32(req.data, 20, count);
    if (bytes) std::memcpy(req.data + 24, data, bytes);
    return req.Run(OwnerOf(window), ProcChangeProperty);
}

int hvChangeTextProperty(WindowPtr window, Atom property, int mode, const char *text,
                         int length) {
    if (!text || length <= 0)
        return hvChangeProperty(window, property, XA_STRING, 8, mode, nullptr, 0);
    if (size_t(length) > MaxRequestBytes) return BadLength;
    char *plain = static_cast<char *>(xalloc(length));
    if (!plain) return BadAlloc;
    const int n = hvCopyDropCR(plain, length, text, length);
    const int status = hvChangeProperty(window, property, XA_STRING, 8, mode, plain, CARD32(n));
    xrelease(plain);
    return status;
}

int hvConvertSelection(WindowPtr requestor, Atom selection, Atom target, Atom property,
                       CARD32 time) {
    BuiltRequest req(24, X_ConvertSelection);
    if (!req.data) return BadAlloc;
    PutCard32(req.data, 4, requestor->drawable.id);
    PutCard32(req.data, 8, selection);
    PutCard32(req.data, 12, target);
    PutCard32(req.data, 16, property);
    PutCard32(req.data, 20, time);
    return req.Run(OwnerOf(requestor), ProcConvertSelection);
}

int hvSendSelectionNotify(WindowPtr requestor, Atom selection, Atom target, Atom property,
                          CARD32 time) {
    BuiltRequest req(44, X_SendEvent, 0);
    if (!req.data) return BadAlloc;
    PutCard32(req.data, 4, requestor->drawable.id);
    PutCard32(req.data, 8, 0);
    uint8_t *event = req.data + 12;
    event[0] = SelectionNotify;
    PutCard32(event, 4, time);
    PutCard32(event, 8, requestor->drawable.id);
    PutCard32(event, 12, selection);
    PutCard32(event, 16, target);
    PutCard32(event, 20, property);
    return req.Run(ServerClient(), ProcSendEvent);
}

int hvSetSelectionOwner(Atom selection, Bool own) {
    WindowPtr bridge = hvBridgeWindow();
    if (own && !bridge) return BadWindow;
    BuiltRequest req(16, X_SetSelectionOwner);
    if (!req.data) return BadAlloc;
    PutCard32(req.data, 4, own ? bridge->drawable.id : 0);
    PutCard32(req.data, 8, selection);
    PutCard32(req.data, 12, ServerMilliseconds());
    const int status = req.Run(ServerClient(), ProcSetSelectionOwner);
    if (status == Success) {
        if (hvSelectionSlotRec *slot = SlotOf(selection)) {
            SetState(slot, TIV_SELECTION_IDLE);
            slot->time = ServerMilliseconds();
        }
    }
    return status;
}

void hvInternClipboardAtom() {
    Atom a = FindOrMakeAtom("CLIPBOARD", 9, TRUE);
    hvClipboardAtom = a == BAD_RESOURCE ? 0 : a;
}

void hvResetSelectionSlots() {
    for (hvSelectionSlotRec &slot : hvSelectionSlot) slot = hvSelectionSlotRec{0, 0, 0};
    // Atoms and resources are made anew with every generation.
    tivPropertyAtom = textAtom = 0;
    pictureId = 0;
    StopTransferTimer();
}

void hvPropertyToClipboard(WindowPtr window, Atom property, int deleteProperty, int open,
                           int empty) {
    if (!window) return;
    PropertyRec *p = hvWindowProperty(window, property);
    if (!p || !p->size || !p->data) return;
    ULONG format = 0, info = 0;
    ULONG_PTR_T data = 0;
    char *text = nullptr;
    if (p->type == XA_STRING && p->format == 8) {
        const int length = int(std::min<CARD32>(p->size, MaxPropertyBytes));
        const char *in = reinterpret_cast<const char *>(p->data);
        const int size = length + hvCountNewlines(in, length) + 8;
        text = static_cast<char *>(xalloc(size));
        if (!text) return;
        hvCopyToCRLF(text, size, in, length);
        data = ULONG_PTR_T(text);
        format = CF_TEXT;
        info = CFI_POINTER;
    } else if ((p->type == XA_PIXMAP || p->type == XA_BITMAP) && p->format == 32) {
        auto *pixmap = static_cast<PixmapPtr>(LookupResourceByType(GetCard32(p->data, 0), RT_PIXMAP));
        if (!pixmap) return;
        if (hvPixmapInfoPtr(pixmap)->pPS) hvFreeDrawablePS(&pixmap->drawable);
        HBITMAP copy = hvCopyBitmap(hvPixmapInfoPtr(pixmap)->hbm, FALSE);
        if (!copy) return;
        data = ULONG_PTR_T(copy);
        format = CF_BITMAP;
        info = CFI_HANDLE;
    }
    if (format) {
        bool stored = false;
        if (!open || WinOpenClipbrd(hvAnchorBlock)) {
            if (open && empty) WinEmptyClipbrd(hvAnchorBlock);
            stored = WinSetClipbrdData(hvAnchorBlock, data, format, info);
            if (!stored) hvReportRoutineError("hvPropertyToClipboard", "WinSetClipbrdData");
            if (open) WinCloseClipbrd(hvAnchorBlock);
        }
        // The clipboard keeps its own copy of a text and takes a bitmap over.
        if (!stored && format == CF_BITMAP) GpiDeleteBitmap(HBITMAP(data));
    }
    xrelease(text);
    if (deleteProperty) RemoveWindowProperty(window, property);
}

int hvSelectionEventHook(WindowPtr window, EventRec *event) {
    switch (event->bytes[0] & 0x7F) {
        case PropertyNotifyType: hvPropertyNotify(window, event); return FALSE;
        case SelectionClearType: hvSelectionClear(window, event); return FALSE;
        case SelectionRequestType: return hvSelectionRequest(window, event);
        case SelectionNotify: hvSelectionNotify(window, event); return FALSE;
        default: return FALSE;
    }
}

void hvSelectionOwnerQueried(Atom selection, XID owner) {
    hvSelectionSlotRec *slot = SlotOf(selection);
    if (!slot) return;
    // The X owner went away (its window or its connection) before anything was fetched: the
    // clipboard keeps what it holds and the bridge owns the selection for it again, or no
    // client could paste the desktop's text until the next reset.
    if (owner == 0 &&
        (slot->state == TIV_AWAITING_GET_SELECTION_OWNER || slot->state == TIV_SELECTION_IDLE)) {
        hvSetSelectionOwner(slot->selection, TRUE);
        SetState(slot, TIV_SELECTION_IDLE);
        slot->time = ServerMilliseconds();
        return;
    }
    if (slot->state != TIV_AWAITING_GET_SELECTION_OWNER) return;
    EmptyClipboard();
    AskOwner(slot, XA_STRING, TIV_AWAITING_TEXT_SELECTION_NOTIFY);
}

void hvClipboardToCutBuffer(WindowPtr window, Atom property) {
    // Only the bridge window's cut buffer mirrors the clipboard.
    WindowPtr bridge = hvBridgeWindow();
    if (property != XA_CUT_BUFFER0 || cutBufferTransferOff != 0 || !bridge || window != bridge)
        return;
    if (!WinOpenClipbrd(hvAnchorBlock)) return;
    if (const char *text =
            reinterpret_cast<const char *>(WinQueryClipbrdData(hvAnchorBlock, CF_TEXT))) {
        // The write must not come back to the clipboard: that would drop its bitmap.
        cutBufferTransferOff++;
        hvChangeTextProperty(bridge, XA_CUT_BUFFER0, PropModeReplace, text,
                             int(std::min<size_t>(std::strlen(text), MaxRequestBytes + 1)));
        cutBufferTransferOff--;
    }
    WinCloseClipbrd(hvAnchorBlock);
}

// ---------------------------------------------------------------------------------------------
// Frame titles and task-list entries from WM_NAME and WM_ICON_NAME: "X: " and the name, the
// icon name while the frame is minimised. COMPOUND_TEXT names are shown in the desktop's
// Shift-JIS code page.

namespace {

constexpr uint8_t ESC = 0x1B;

bool InJisRange(uint8_t c) {
    return c >= 0x21 && c <= 0x7E;
}

// "X: " and the property's text in `title` (hvMaxTitleLength + 1 bytes).
void TitleFromProperty(const PropertyRec *p, char *title) {
    std::strcpy(title, "X: ");
    char *text = title + 3;
    const int room = hvMaxTitleLength - 3;
    if (p->format != 8 || !p->data) return;
    const int length = int(std::min<CARD32>(p->size, CARD32(hvMaxTitleLength) * 4));
    if (p->type == XA_STRING) {
        const auto *end = static_cast<const uint8_t *>(std::memchr(p->data, 0, size_t(length)));
        const int n = std::min(room, end ? int(end - p->data) : length);
        std::memcpy(text, p->data, size_t(n));
        text[n] = 0;
        return;
    }
    const Atom compound = FindOrMakeAtom("COMPOUND_TEXT", 13, FALSE);
    if (compound && compound != BAD_RESOURCE && p->type == compound)
        hvCompoundTextToLocal(text, room + 1, p->data, length);
}

} // namespace

void hvJisToShiftJis(uint8_t *first, uint8_t *second) {
    const uint8_t c1 = *first, c2 = *second;
    if (c1 & 1)
        *second = uint8_t(c2 + (c2 < 0x60 ? 0x1F : 0x20));
    else
        *second = uint8_t(c2 + 0x7E);
    *first = uint8_t(((c1 + 1) >> 1) + (c1 < 0x5F ? 0x70 : 0xB0));
}

int hvCompoundTextToLocal(char *out, int outSize, const uint8_t *in, int length) {
    if (outSize <= 0) return 0;
    const int limit = outSize - 1;
    int mode = 0, o = 0, i = 0;
    auto escape = [&](const char *sequence) {
        const int n = int(std::strlen(sequence));
        return i + 1 + n <= length && std::memcmp(in + i + 1, sequence, size_t(n)) == 0;
    };
    while (i < length && o < limit && in[i] != 0) {
        const uint8_t c = in[i];
        if (c == ESC) {
            if (escape("(B")) mode = 0, i += 3;
            else if (escape("-A")) mode = 3, i += 3;
            else if (escape(")I")) mode = 1, i += 3;
            else if (escape("$)B")) mode = 2, i += 4;
            else mode = 4, i += 1; // unknown: every byte is shown as '?' until the next one
            continue;
        }
        if (mode == 4) {
            out[o++] = '?', i++;
            continue;
        }
        // JIS X 0208 pairs stand in the right half; ASCII stays single bytes.
        if (mode == 2 && c >= 0x80) {
            if (i + 1 >= length || in[i + 1] < 0x80) {
                out[o++] = '?', i++;
                continue;
            }
            if (o + 2 > limit) break;
            uint8_t a = c & 0x7F, b = in[i + 1] & 0x7F;
            if (InJisRange(a) && InJisRange(b)) hvJisToShiftJis(&a, &b);
            else a = b = '?';
            out[o++] = char(a), out[o++] = char(b), i += 2;
            continue;
        }
        out[o++] = char(c), i++;
    }
    out[o] = 0;
    return o;
}

void hvSetTitles(WindowPtr window, Bool preferIconName) {
    if (!window || window->overrideRedirect) return;
    hvWindowInfo *info = hvWindowInfoPtr(window);
    // Only a top-level window titles its frame: descendants share its client window.
    if (!info || !info->topLevelHV || !info->hwnd) return;
    HWND frame = hvFrameOf(info->hwnd);
    if (!frame) return;
    const ULONG state = WinQueryWindowULong(info->hwnd, hvWordStatus) & WMGR_STATE;
    const bool minimised = (state & ~WMGR_MAX) == WMGR_ICONIC;
    const PropertyRec *p = nullptr;
    if (preferIconName || minimised) p = hvWindowProperty(window, XA_WM_ICON_NAME);
    if (!p) p = hvWindowProperty(window, XA_WM_NAME);
    char title[hvMaxTitleLength + 1] = "X: Client";
    if (p) TitleFromProperty(p, title);
    if (traceEnabled) ErrorF("hvSetTitles %x \"%s\"\n", unsigned(window->drawable.id), title);
    if (!WinSetWindowText(frame, title)) hvReportRoutineError("hvSetTitles", "WinSetWindowText");

    ULONG pid = 0, tid = 0;
    WinQueryWindowProcess(frame, &pid, &tid);
    HSWITCH sw = WinQuerySwitchHandle(frame, pid);
    if (!sw) return;
    SWCNTRL entry{};
    if (WinQuerySwitchEntry(sw, &entry) != 0) return;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    const size_t n = std::min<size_t>(std::strlen(title), MAXNAMEL);
    std::memcpy(entry.szSwtitle, title, n);
    entry.szSwtitle[n] = 0;
    WinChangeSwitchEntry(sw, &entry);
}
