// The clipboard bridge against one X client: fetching a selection the client takes, answering
// the client's conversions from the clipboard, the transfer time-out, forged answers, the cut
// buffer, bitmaps both ways, and frame titles from WM_NAME and WM_ICON_NAME.
#include <string>

#include "atom.h"
#include "desk_client.h"
#include "halo/hvshapi.h"
#include "property.h"
#include "selection.h"
#include "shell/shell.h"
#include "wsi/hvclipboard.h"

namespace {

using namespace desk;

constexpr Atom PRIMARY = 1, SECONDARY = 2, BITMAP = 5, CUT_BUFFER0 = 9, PIXMAP = 20,
               STRING = 31, WM_ICON_NAME = 37, WM_NAME = 39;
constexpr int SelectionClearType = 29, SelectionRequestType = 30;

// The desk with its atoms, made once.
Desk &AtomDesk() {
    // The initialiser of a function-local static runs once, so later calls do not set up the atom
    // table again. It comes before the desk is asked for.
    static bool atoms = [] {
        InitAtomTable();
        return true;
    }();
    (void)atoms;
    return Desk::Get();
}

Atom AtomOf(const char *name) {
    // TRUE makes the atom if it does not exist yet, so a test may use a name before the server
    // has.
    return FindOrMakeAtom(name, unsigned(strlen(name)), TRUE);
}

// A request as a client sends it, run through its handler as that client.
struct Request {
    // The four bytes are the request header: opcode, detail and a 16-bit length that Run fills in
    // once the size is known.
    std::vector<uint8_t> bytes;
    Request(uint8_t major, uint8_t detail) : bytes{major, detail, 0, 0} {}
    Request &Word(CARD32 v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        PutCard32(bytes.data(), at, v);
        return *this;
    }
    Request &Data(const void *data, size_t n) {
        const size_t at = bytes.size();
        // Data is padded to whole 4-byte units, and resize zeroes the padding: 9 bytes take up 12.
        bytes.resize(at + (n + 3) / 4 * 4);
        memcpy(bytes.data() + at, data, n);
        return *this;
    }
    int Run(ClientPtr client, RequestProc proc) {
        // The length counts 4-byte units, header included, so GetOwner's 8 bytes give 2.
        PutCard16(bytes.data(), 2, CARD16(bytes.size() / 4));
        // The handler reads its arguments through the client's requestData. The old pointer must
        // be put back, because the bytes belong to this object, often a temporary that dies right
        // after the call.
        uint8_t *saved = client->requestData;
        client->requestData = bytes.data();
        const int status = proc(client);
        client->requestData = saved;
        return status;
    }
};

int SetOwner(ClientPtr c, XID window, Atom selection, CARD32 time) {
    return Request(22, 0).Word(window).Word(selection).Word(time).Run(c, ProcSetSelectionOwner);
}
int GetOwner(ClientPtr c, Atom selection) {
    return Request(23, 0).Word(selection).Run(c, ProcGetSelectionOwner);
}
int Convert(ClientPtr c, XID requestor, Atom selection, Atom target, Atom property, CARD32 time) {
    return Request(24, 0).Word(requestor).Word(selection).Word(target).Word(property).Word(time)
        .Run(c, ProcConvertSelection);
}
int ChangeProperty(ClientPtr c, XID window, Atom property, Atom type, int format,
                   const void *data, CARD32 count) {
    // The format is the first byte of its word.
    return Request(18, 0).Word(window).Word(property).Word(type).Word(CARD32(format))
        .Word(count).Data(data, count * CARD32(format / 8))
        .Run(c, ProcChangeProperty);
}
int SetText(ClientPtr c, XID window, Atom property, const std::string &text, Atom type = STRING) {
    return ChangeProperty(c, window, property, type, 8, text.data(), CARD32(text.size()));
}
int GetProperty(ClientPtr c, XID window, Atom property) {
    // The request keeps the property, takes it whatever its type, and reads from the start up to
    // 1000 four-byte units.
    return Request(20, 0).Word(window).Word(property).Word(0).Word(0).Word(1000)
        .Run(c, ProcGetProperty);
}
int SendNotify(ClientPtr c, XID destination, CARD32 time, XID requestor, Atom selection,
               Atom target, Atom property) {
    // A SelectionNotify laid out by hand. The property goes last, and 0 there means that the
    // conversion was refused.
    uint8_t event[32] = {};
    event[0] = SelectionNotify;
    PutCard32(event, 4, time);
    PutCard32(event, 8, requestor);
    PutCard32(event, 12, selection);
    PutCard32(event, 16, target);
    PutCard32(event, 20, property);
    // With an event mask of 0 the event goes to whoever created the destination window. For the
    // root that is the server itself, which is how an answer reaches the bridge.
    return Request(25, 0).Word(destination).Word(0).Data(event, 32).Run(c, ProcSendEvent);
}

std::string PropertyText(WindowPtr w, Atom property) {
    PropertyRec *p = hvWindowProperty(w, property);
    // A missing property and an empty one both read as "". Tests that must tell them apart look at
    // hvWindowProperty itself.
    if (!p || !p->data) return "";
    // The size counts items of the property's format, so it is scaled to bytes.
    return std::string(reinterpret_cast<const char *>(p->data), p->size * (p->format / 8));
}

std::string ClipboardText() {
    EXPECT_TRUE(WinOpenClipbrd(hvAnchorBlock));
    const char *t = reinterpret_cast<const char *>(WinQueryClipbrdData(hvAnchorBlock, CF_TEXT));
    // The text is copied while the clipboard is still open, as the pointer belongs to the
    // clipboard. No text and empty text both come back as "".
    std::string text = t ? t : "";
    WinCloseClipbrd(hvAnchorBlock);
    return text;
}
HBITMAP ClipboardBitmap() {
    // Unlike ClipboardText this does not open the clipboard. The caller opens it first and closes
    // it afterwards.
    return HBITMAP(WinQueryClipbrdData(hvAnchorBlock, CF_BITMAP));
}
void SetClipboard(const char *text, HBITMAP bitmap = 0) {
    ASSERT_TRUE(WinOpenClipbrd(hvAnchorBlock));
    // Emptying first drops the formats left from before, so SetClipboard(nullptr) leaves a
    // clipboard with nothing in it.
    WinEmptyClipbrd(hvAnchorBlock);
    if (text) WinSetClipbrdData(hvAnchorBlock, ULONG_PTR_T(text), CF_TEXT, CFI_POINTER);
    if (bitmap) WinSetClipbrdData(hvAnchorBlock, ULONG_PTR_T(bitmap), CF_BITMAP, CFI_HANDLE);
    WinCloseClipbrd(hvAnchorBlock);
}

// An 8-bit pixmap of the screen: value 5 with a 3 x 2 block of 9 at (2, 1).
PixmapPtr PatternPixmap(int width, int height) {
    ScreenPtr s = Desk::Get().screen;
    PixmapPtr p = s->CreatePixmapProc(s, width, height, s->rootDepth);
    hvtest::FillPixmap(p, 5);
    hvtest::TestGC gc(p->drawable.depth);
    gc->fgPixel = 9;
    gc.Validate(&p->drawable);
    // The block covers x 2 to 4 and y 1 to 2, so the pattern needs at least 5 x 3 pels to hold it
    // whole.
    RectangleRec block{2, 1, 3, 2};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &block);
    return p;
}

// A HaloView bitmap with the pattern, and the pattern's pels.
HBITMAP PatternBitmap(int width, int height, std::vector<uint8_t> *pels = nullptr) {
    PixmapPtr pattern = PatternPixmap(width, height);
    // The pels are read while the pattern still exists. The space the reading and drawing used is
    // then released before the bitmap is copied.
    if (pels) *pels = hvtest::PixmapPels(pattern);
    hvFreeDrawablePS(&pattern->drawable);
    HBITMAP bitmap = hvCopyBitmap(hvPixmapInfoPtr(pattern)->hbm, FALSE);
    EXPECT_NE(bitmap, 0u);
    // The copy stands on its own, so the pattern can go. The caller gets the handle, usually to
    // put it on the clipboard.
    Desk::Get().screen->DestroyPixmapProc(pattern);
    return bitmap;
}

class Bridge : public ::testing::Test {
protected:
    // The desk, the clipboard, Transfer and the selection slot outlive a single test, so SetUp
    // brings them to a known state instead of relying on what the last test left.
    Desk &d = AtomDesk();
    // The client's window, which acts as selection owner and as requestor. It stays null if SetUp
    // stops early, and TearDown checks for that.
    WindowPtr mine = nullptr;

    // The server window, on the desktop the fixture makes.
    static void MakeServerWindow() {
        // The window is made once and then shared by the later tests, which find hwndServer set.
        if (hwndServer) return;
        WinRegisterClass(hvAnchorBlock, "hvBridgeServer", ControlWindowProc, 0, 0);
        hwndServer = WinCreateWindow(HWND_OBJECT, "hvBridgeServer", "", 0, 0, 0, 0, 0,
                                     NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        // The transfer timer fires when a test says the time has come.
        HaloWinSetVirtualTime(TRUE);
    }
    void SetUp() override {
        MakeServerWindow();
        ASSERT_NE(hwndServer, 0u);
        // Mode 2 makes the bridge own PRIMARY. The mode is set before hvSetTransferMode, which
        // acts on it.
        Transfer = 2;
        hvSetTransferMode();
        SetClipboard(nullptr);
        mine = Make(d.root, 0, 0, 10, 10, CWBackPixel, {6});
        // Draining comes last, so that what the set-up made the server send is not taken for the
        // answer to a test's first request.
        Drain();
    }
    void TearDown() override {
        // Freeing the window also ends any selection ownership it holds, so the next test does not
        // meet an owner that no longer exists.
        if (mine) FreeResourceById(mine->drawable.id, RT_NONE);
        Drain();
    }
    void Drain() {
        // Output waits in the server's buffer until it is flushed. Reading the peer without this
        // step would miss it, and it would turn up in a later read.
        SendClientOutput(d.client, d.client->connection, nullptr, 0);
        d.peer->Receive(1 << 20, 50);
    }
    // What the client was sent: 32-byte events and replies (a reply's data is skipped).
    std::vector<EventRec> Sent() {
        SendClientOutput(d.client, d.client->connection, nullptr, 0);
        std::vector<EventRec> got;
        for (;;) {
            std::vector<uint8_t> bytes = d.peer->Receive(32, 100);
            // Fewer than 32 bytes means that nothing more is waiting.
            if (bytes.size() != 32) break;
            EventRec e;
            memcpy(e.bytes, bytes.data(), 32);
            got.push_back(e);
            // Type 1 is a reply, whose word at offset 4 counts the 4-byte units that follow its 32
            // bytes. They must be read off too, or the next event would start in the middle of
            // them: 7 bytes of property text come as 2 units, so 8 bytes are skipped.
            if (e.bytes[0] == 1 && GetCard32(e.bytes, 4)) d.peer->Receive(4 * GetCard32(e.bytes, 4));
        }
        return got;
    }
    static std::vector<EventRec> OfType(const std::vector<EventRec> &events, int type) {
        std::vector<EventRec> out;
        // An event passed on by SendEvent has the top bit of its type set. Masking with 0x7F lets
        // sent and server-made events count alike.
        for (const EventRec &e : events)
            if ((e.bytes[0] & 0x7F) == type) out.push_back(e);
        return out;
    }
    hvSelectionSlotRec &Slot() { return hvSelectionSlot[0]; }
    XID OwnerOf(Atom selection) {
        // The result is 0 both when the selection has no entry in the table and when its entry has
        // no owner.
        for (int i = 0; i < selectionCount; i++)
            if (selectionTable[i].selection == selection) return selectionTable[i].ownerWindowId;
        return 0;
    }
    // The client takes PRIMARY and someone asks who owns it: the bridge's request for STRING.
    EventRec StartFetch() {
        // Taking the selection does not start a transfer by itself. The bridge just notes it and
        // waits until somebody asks for the owner.
        EXPECT_EQ(SetOwner(d.client, mine->drawable.id, PRIMARY, 0), Success);
        EXPECT_EQ(Slot().state, TIV_AWAITING_GET_SELECTION_OWNER);
        EXPECT_EQ(GetOwner(d.client, PRIMARY), Success);
        // Sent uses up the output, so the reply to GetOwner is gone after this line and just the
        // request is handed on.
        std::vector<EventRec> requests = OfType(Sent(), SelectionRequestType);
        EXPECT_EQ(requests.size(), 1u);
        // The blank event lets a failed test go on to its next check without reading from an empty
        // vector.
        return requests.empty() ? EventRec{} : requests[0];
    }
    // The owner's answer to a SelectionRequest: the property on the requestor (unless refused),
    // then the SelectionNotify.
    void Answer(const EventRec &request, Atom type, int format, const void *data, CARD32 count,
                bool refuse = false) {
        // The two events have different layouts. A SelectionRequest has the owner at offset 8, so
        // its requestor is at 12 and its property at 24, while in a SelectionNotify these are at 8
        // and 20.
        const XID requestor = GetCard32(request.bytes, 12);
        const Atom property = GetCard32(request.bytes, 24);
        if (!refuse) {
            // The data has to be on the requestor before the notify goes out, since the bridge
            // reads the property when the notify arrives.
            ASSERT_EQ(ChangeProperty(d.client, requestor, property, type, format, data, count),
                      Success);
        }
        // The request's time, selection and target are echoed unchanged. The bridge compares them
        // with what it is waiting for and ignores an answer that differs.
        ASSERT_EQ(SendNotify(d.client, requestor, GetCard32(request.bytes, 4), requestor,
                             GetCard32(request.bytes, 16), GetCard32(request.bytes, 20),
                             refuse ? 0 : property),
                  Success);
    }
    // The client converts PRIMARY into its own window: the SelectionNotify's property.
    Atom ConvertToMine(Atom target, Atom property, CARD32 time) {
        EXPECT_EQ(Convert(d.client, mine->drawable.id, PRIMARY, target, property, time), Success);
        std::vector<EventRec> notes = OfType(Sent(), SelectionNotify);
        // One conversion gives exactly one notify, whether it was served or refused.
        EXPECT_EQ(notes.size(), 1u);
        // A value that is neither None nor an atom in use keeps "no answer at all" apart from a
        // refusal, which is 0.
        if (notes.empty()) return 0xFFFFFFFF;
        EXPECT_EQ(GetCard32(notes[0].bytes, 8), mine->drawable.id);
        EXPECT_EQ(GetCard32(notes[0].bytes, 16), target);
        // The requested property on success, or 0 when the bridge refused.
        return GetCard32(notes[0].bytes, 20);
    }
};

TEST_F(Bridge, ModesTwoToFourOwnTheirSelectionAndModeZeroGivesItUp) {
    struct Case {
        int mode;
        Atom selection;
    } cases[] = {{2, PRIMARY}, {3, SECONDARY}, {4, AtomOf("CLIPBOARD")}};
    // The cases run without a reset between them, so each one also switches from the mode before.
    for (const Case &c : cases) {
        Transfer = c.mode;
        hvSetTransferMode();
        EXPECT_EQ(Slot().selection, c.selection) << c.mode;
        EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE) << c.mode;
        EXPECT_EQ(OwnerOf(c.selection), d.root->drawable.id) << c.mode;
        EXPECT_NE(cutBufferTransferOff, 0) << "no cut-buffer copying in mode " << c.mode;
    }
    // The slot still names the selection of mode 4 after the switch to 0, which is how the next
    // line can check that CLIPBOARD has lost its owner.
    Transfer = 0;
    hvSetTransferMode();
    EXPECT_EQ(OwnerOf(Slot().selection), 0u);
    EXPECT_EQ(Slot().state, TIV_SELECTION_NONE);
}

TEST_F(Bridge, AClientsSelectionIsFetchedAsTextWithCRLFThenThePixmapThenTakenBack) {
    // Old text is put there first, so that an empty clipboard after the request proves it was
    // cleared.
    SetClipboard("old");
    EventRec request = StartFetch();
    EXPECT_EQ(ClipboardText(), "") << "the clipboard is emptied when the fetch begins";
    EXPECT_EQ(GetCard32(request.bytes, 8), mine->drawable.id);
    EXPECT_EQ(GetCard32(request.bytes, 12), d.root->drawable.id);
    EXPECT_EQ(GetCard32(request.bytes, 20), STRING);
    EXPECT_EQ(GetCard32(request.bytes, 24), AtomOf("TIVPROPERTY"));
    EXPECT_EQ(Slot().state, TIV_AWAITING_TEXT_SELECTION_NOTIFY);

    const std::string text = "ab\ncd\n\nef"; // 9 bytes, 3 line feeds
    Answer(request, STRING, 8, text.data(), CARD32(text.size()));
    // Each of the 3 line feeds gains a carriage return, so 9 bytes become 12. The empty line in
    // the middle gets its own pair.
    EXPECT_EQ(ClipboardText(), "ab\r\ncd\r\n\r\nef");
    EXPECT_EQ(ClipboardText().size(), text.size() + 3);
    EXPECT_EQ(hvWindowProperty(d.root, AtomOf("TIVPROPERTY")), nullptr) << "read and deleted";

    // The bridge asks for one target at a time: the request for the picture goes out after the
    // text has been dealt with.
    std::vector<EventRec> second = OfType(Sent(), SelectionRequestType);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(GetCard32(second[0].bytes, 20), PIXMAP);
    EXPECT_EQ(Slot().state, TIV_AWAITING_PIXMAP_SELECTION_NOTIFY);
    Answer(second[0], 0, 0, nullptr, 0, /*refuse=*/true);
    EXPECT_EQ(ClipboardText(), "ab\r\ncd\r\n\r\nef") << "a refused picture keeps the text";
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
    // Once both answers are in, the clipboard holds all there is to fetch, and the bridge makes
    // itself the owner again so that it can serve it.
    EXPECT_EQ(OwnerOf(PRIMARY), d.root->drawable.id);
    EXPECT_EQ(OfType(Sent(), SelectionClearType).size(), 1u) << "the client loses PRIMARY";
}

// A client takes PRIMARY and goes away before anybody asks for it (wish run for a moment):
// with nothing left to fetch, the next GetSelectionOwner finds the bridge owning PRIMARY for the
// clipboard again, whose text is kept and served. It stayed without an owner for good before.
TEST_F(Bridge, ASelectionLeftWithoutOwnerReturnsToTheClipboardWhenAsked) {
    // A window of its own owns the selection, so it can be freed while the client and the window
    // called mine live on to ask and paste.
    WindowPtr gone = Make(d.root, 20, 20, 10, 10, CWBackPixel, {6});
    ASSERT_EQ(SetOwner(d.client, gone->drawable.id, PRIMARY, 0), Success);
    ASSERT_EQ(Slot().state, TIV_AWAITING_GET_SELECTION_OWNER);
    FreeResourceById(gone->drawable.id, RT_NONE);
    ASSERT_EQ(OwnerOf(PRIMARY), 0u);
    // Set after the owner has gone: a fetch begun by mistake would empty this text, and the check
    // further down would see it.
    SetClipboard("copied on the desktop since");
    // The output is emptied so that the first item read below is the reply to GetOwner.
    Drain();

    ASSERT_EQ(GetOwner(d.client, PRIMARY), Success);
    std::vector<EventRec> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].bytes[0], 1);
    // The bridge must take PRIMARY back before the reply is written, or the client would be told
    // that there is no owner.
    EXPECT_EQ(GetCard32(sent[0].bytes, 8), d.root->drawable.id) << "the reply names the bridge";
    EXPECT_TRUE(OfType(sent, SelectionRequestType).empty()) << "nobody to fetch from";
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
    EXPECT_EQ(OwnerOf(PRIMARY), d.root->drawable.id);
    EXPECT_EQ(ClipboardText(), "copied on the desktop since");

    const Atom into = AtomOf("TIV_TEST_PASTE");
    // The current server time is at or after the moment the bridge took PRIMARY back, so the
    // conversion is not turned down as too old.
    EXPECT_EQ(ConvertToMine(STRING, into, CARD32(ServerMilliseconds())), into);
    EXPECT_EQ(PropertyText(mine, into), "copied on the desktop since");
}

// The same when the next client converts the selection without asking who owns it (xclip -o,
// Xt): the bridge takes it back and answers from the clipboard at once.
TEST_F(Bridge, AConversionOfASelectionLeftWithoutOwnerIsAnsweredFromTheClipboard) {
    WindowPtr gone = Make(d.root, 20, 20, 10, 10, CWBackPixel, {6});
    ASSERT_EQ(SetOwner(d.client, gone->drawable.id, PRIMARY, 0), Success);
    FreeResourceById(gone->drawable.id, RT_NONE);
    SetClipboard("desktop text");
    Drain();
    const Atom into = AtomOf("TIV_TEST_PASTE");
    // No GetOwner comes before this, so the conversion itself has to make the bridge take the
    // selection back.
    EXPECT_EQ(ConvertToMine(STRING, into, 0 /* CurrentTime */), into);
    EXPECT_EQ(PropertyText(mine, into), "desktop text");
    EXPECT_EQ(OwnerOf(PRIMARY), d.root->drawable.id);
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
}

TEST_F(Bridge, ConversionsFromTheClipboard) {
    SetClipboard("one\r\ntwo");
    const Atom P = AtomOf("MY_PROP");
    // The time at which the bridge became owner. The last case asks for one millisecond earlier
    // and must be refused.
    const CARD32 owned = Slot().time;
    struct Case {
        const char *what;
        Atom target, property;
        CARD32 time;
        Atom given; // 0 for None; 1 the requested property; 2 the target's name
    } cases[] = {
        {"STRING", STRING, P, ServerMilliseconds(), 1},
        {"TEXT", AtomOf("TEXT"), P, ServerMilliseconds(), 1},
        {"CurrentTime means now", STRING, P, 0, 1},
        {"property None", STRING, 0, ServerMilliseconds(), 2},
        {"TARGETS is refused", AtomOf("TARGETS"), P, ServerMilliseconds(), 0},
        {"an unknown target", AtomOf("UTF8_STRING"), P, ServerMilliseconds(), 0},
        {"older than the ownership", STRING, P, owned - 1, 0},
    };
    for (const Case &c : cases) {
        // What earlier cases wrote is removed, both under the given name and under the target's
        // name, so that a leftover cannot pass for this case's result.
        RemoveWindowProperty(mine, P);
        RemoveWindowProperty(mine, c.target);
        // With property None the data goes under the target's own name, as older clients expect: a
        // conversion to STRING lands in a property called STRING.
        const Atom want = c.given == 0 ? 0 : c.given == 1 ? c.property : c.target;
        EXPECT_EQ(ConvertToMine(c.target, c.property, c.time), want) << c.what;
        if (want) {
            // The carriage return is dropped on the way to X: "one\r\ntwo" arrives as "one\ntwo".
            // The type is STRING for the target TEXT as well.
            EXPECT_EQ(PropertyText(mine, want), "one\ntwo") << c.what;
            EXPECT_EQ(hvWindowProperty(mine, want)->type, STRING) << c.what;
        }
        EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE) << c.what;
    }
}

TEST_F(Bridge, AnEmptyClipboardOrATextPastOneRequestIsAnsweredWithNone) {
    // SetUp left the clipboard empty, so there is neither text nor a picture to give.
    EXPECT_EQ(ConvertToMine(STRING, STRING, 0), 0u);
    EXPECT_EQ(ConvertToMine(PIXMAP, PIXMAP, 0), 0u);
    // A request's 16-bit length counts 4-byte units, at most 65535 * 4 = 262140 bytes. 300000
    // bytes lie above that and the 200000 below it do not.
    std::string huge(300000, 'x');
    SetClipboard(huge.c_str());
    EXPECT_EQ(ConvertToMine(STRING, STRING, 0), 0u);
    // A refusal leaves no part of the text behind.
    EXPECT_EQ(hvWindowProperty(mine, STRING), nullptr);
    std::string fits(200000, 'y');
    SetClipboard(fits.c_str());
    EXPECT_EQ(ConvertToMine(STRING, STRING, 0), STRING);
    // The whole text must arrive, not a shortened one.
    EXPECT_EQ(PropertyText(mine, STRING).size(), fits.size());
}

TEST_F(Bridge, ABitmapTravelsFromAClientToTheClipboardAndBack) {
    // In 8 x 6 pels the block covers rows 1 and 2. Turned upside down it would cover rows 3 and 4,
    // so comparing the pels shows a flipped picture.
    PixmapPtr source = PatternPixmap(8, 6);
    // An id from the client's own range, as if the client had created the pixmap. From AddResource
    // on the resource table owns it, and it is freed through its id.
    const XID sourceId = d.client->idBase | 0x7001;
    ASSERT_TRUE(AddResource(sourceId, RT_PIXMAP, source));
    const std::vector<uint8_t> pels = hvtest::PixmapPels(source);

    EventRec request = StartFetch();
    // A refused text does not end the transfer: the bridge still asks for the picture.
    Answer(request, 0, 0, nullptr, 0, /*refuse=*/true);
    std::vector<EventRec> second = OfType(Sent(), SelectionRequestType);
    ASSERT_EQ(second.size(), 1u);
    // The property holds the pixmap's id, not its pels: one item of format 32.
    uint8_t id[4];
    PutCard32(id, 0, sourceId);
    Answer(second[0], PIXMAP, 32, id, 1);
    ASSERT_EQ(Slot().state, TIV_SELECTION_IDLE);
    ASSERT_TRUE(WinOpenClipbrd(hvAnchorBlock));
    EXPECT_NE(ClipboardBitmap(), 0u);
    // The text was refused, so the clipboard must offer the picture alone.
    EXPECT_EQ(WinQueryClipbrdData(hvAnchorBlock, CF_TEXT), 0u);
    WinCloseClipbrd(hvAnchorBlock);
    // The client's pixmap goes away before the way back is tried, so the pels compared below can
    // come just from the clipboard's copy.
    FreeResourceById(sourceId, RT_NONE);

    // Back to X: a pixmap of the server's that holds the same pels.
    ASSERT_EQ(ConvertToMine(PIXMAP, PIXMAP, 0), PIXMAP);
    PropertyRec *p = hvWindowProperty(mine, PIXMAP);
    ASSERT_TRUE(p && p->format == 32 && p->size == 1);
    EXPECT_EQ(p->type, PIXMAP);
    const XID first = GetCard32(p->data, 0);
    // Client 0 is the server, so the pixmap does not vanish when some client disconnects.
    EXPECT_EQ(CLIENT_ID(first), 0);
    auto *copy = static_cast<PixmapPtr>(LookupResourceByType(first, RT_PIXMAP));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->drawable.width, 8);
    EXPECT_EQ(copy->drawable.height, 6);
    EXPECT_EQ(hvtest::PixmapPels(copy), pels);

    // Only the latest picture's pixmap is kept.
    ASSERT_EQ(ConvertToMine(BITMAP, PIXMAP, 0), PIXMAP);
    // The target was BITMAP this time, still written to the property PIXMAP. The type follows the
    // target, and the conversion makes a new pixmap in place of the first.
    const XID next = GetCard32(hvWindowProperty(mine, PIXMAP)->data, 0);
    EXPECT_EQ(hvWindowProperty(mine, PIXMAP)->type, BITMAP);
    EXPECT_NE(next, first);
    // The earlier id must be gone. Otherwise each paste would leave one more pixmap in the server.
    EXPECT_EQ(LookupResourceByType(first, RT_PIXMAP), nullptr);
    ASSERT_NE(LookupResourceByType(next, RT_PIXMAP), nullptr);
}

TEST_F(Bridge, AHaloViewBitmapIsServedAsAPixmapOfTheScreensDepth) {
    std::vector<uint8_t> pels;
    HBITMAP bitmap = PatternBitmap(5, 4, &pels);
    ASSERT_NE(bitmap, 0u);
    SetClipboard("with a picture", bitmap);
    // No property is named, so the id is expected under the target's name, PIXMAP.
    ASSERT_EQ(ConvertToMine(PIXMAP, 0, 0), PIXMAP);
    auto *served = static_cast<PixmapPtr>(
        LookupResourceByType(GetCard32(hvWindowProperty(mine, PIXMAP)->data, 0), RT_PIXMAP));
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->drawable.depth, d.screen->rootDepth);
    EXPECT_EQ(hvtest::PixmapPels(served), pels);
    ASSERT_TRUE(WinOpenClipbrd(hvAnchorBlock));
    // Serving a picture copies it. The handle on the clipboard must stay the same one, for other
    // programs to use.
    EXPECT_EQ(ClipboardBitmap(), bitmap) << "the clipboard keeps its own bitmap";
    WinCloseClipbrd(hvAnchorBlock);
}

TEST_F(Bridge, AfterTheTimeOutTheBridgeIsIdleAndALateAnswerIsStale) {
    SetClipboard("before");
    EventRec request = StartFetch();
    ASSERT_EQ(Slot().state, TIV_AWAITING_TEXT_SELECTION_NOTIFY);
    // The clock is virtual and moves when told to. TransferTimeout is in seconds, so it is scaled
    // to milliseconds, and 100 more take it past the limit.
    HaloWinAdvanceTime(ULONG(TransferTimeout) * 1000 + 100);
    // The timer reaches the server window as a message, which has to be dispatched before the
    // state can change.
    Pump();
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
    const std::string late = "late";
    // The answer is right in all its fields. It is stale just because the bridge no longer waits
    // for it.
    Answer(request, STRING, 8, late.data(), CARD32(late.size()));
    // "before" went when the fetch began, and "late" must not take its place.
    EXPECT_EQ(ClipboardText(), "");
    EXPECT_TRUE(OfType(Sent(), SelectionRequestType).empty()) << "no request for the pixmap";
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
    // The bridge does not take PRIMARY back after a time-out, so the client stays its owner,
    // unlike after a finished transfer.
    EXPECT_EQ(OwnerOf(PRIMARY), mine->drawable.id);
}

TEST_F(Bridge, ASelectionNotifyThatIsNotThePendingAnswerIsIgnored) {
    EventRec request = StartFetch();
    // The time of the bridge's own request, which the genuine answer has to repeat.
    const CARD32 time = GetCard32(request.bytes, 4);
    const XID root = d.root->drawable.id;
    const Atom tiv = AtomOf("TIVPROPERTY");
    struct Case {
        const char *what;
        XID destination;
        CARD32 time;
        XID requestor;
        Atom selection, target, property;
    } cases[] = {
        {"another time", root, time + 1, root, PRIMARY, STRING, tiv},
        {"CurrentTime", root, 0, root, PRIMARY, STRING, tiv},
        {"the other target", root, time, root, PRIMARY, PIXMAP, tiv},
        {"another selection", root, time, root, SECONDARY, STRING, tiv},
        {"another requestor", root, time, mine->drawable.id, PRIMARY, STRING, tiv},
        {"another property", root, time, root, PRIMARY, STRING, STRING},
        {"sent to another window", mine->drawable.id, time, root, PRIMARY, STRING, tiv},
    };
    const std::string forged = "forged";
    // Each case departs from the right answer in one point, so a check that went missing in the
    // bridge shows up under that case's name.
    for (const Case &c : cases) {
        // The text is really put on the root under the property the notify names. If the bridge
        // accepted the notify, it would have something to copy, and the clipboard would show it.
        ASSERT_EQ(SetText(d.client, root, c.property, forged), Success);
        ASSERT_EQ(SendNotify(d.client, c.destination, c.time, c.requestor, c.selection, c.target,
                             c.property),
                  Success);
        EXPECT_EQ(Slot().state, TIV_AWAITING_TEXT_SELECTION_NOTIFY) << c.what;
        EXPECT_EQ(ClipboardText(), "") << c.what;
    }
    const std::string text = "genuine";
    // The forged answers must not have used up the pending request: the true one is still taken
    // and overwrites the forged text in the property.
    Answer(request, STRING, 8, text.data(), CARD32(text.size()));
    EXPECT_EQ(ClipboardText(), "genuine");
    EXPECT_EQ(Slot().state, TIV_AWAITING_PIXMAP_SELECTION_NOTIFY);
    // The picture is refused to bring the bridge back to idle before the fixture is torn down.
    Answer(OfType(Sent(), SelectionRequestType).at(0), 0, 0, nullptr, 0, true);
    EXPECT_EQ(Slot().state, TIV_SELECTION_IDLE);
}

TEST_F(Bridge, CutBufferModeMirrorsCutBufferZeroOfTheRootOnly) {
    Transfer = 1;
    hvSetTransferMode();
    ASSERT_EQ(cutBufferTransferOff, 0);
    EXPECT_EQ(OwnerOf(PRIMARY), 0u) << "mode 1 gives the selection up";
    const XID root = d.root->drawable.id;

    // A client's cut buffer goes to the clipboard.
    ASSERT_EQ(SetText(d.client, root, CUT_BUFFER0, "one\ntwo"), Success);
    // The copy happens as the property changes, with no request from the desktop side, and the
    // line feed becomes CR LF.
    EXPECT_EQ(ClipboardText(), "one\r\ntwo");
    // Another window's cut buffer is its own.
    ASSERT_EQ(SetText(d.client, mine->drawable.id, CUT_BUFFER0, "mine"), Success);
    EXPECT_EQ(ClipboardText(), "one\r\ntwo");

    // The bitmap serves as a marker. Setting the clipboard's text anew would empty the clipboard
    // first, and the bitmap would be lost with it.
    HBITMAP bitmap = PatternBitmap(4, 4);
    ASSERT_NE(bitmap, 0u);
    SetClipboard("new\r\ntext", bitmap);
    // Reading another window's cut buffer leaves the root's alone.
    ASSERT_EQ(GetProperty(d.client, mine->drawable.id, CUT_BUFFER0), Success);
    EXPECT_EQ(PropertyText(d.root, CUT_BUFFER0), "one\ntwo");
    EXPECT_EQ(PropertyText(mine, CUT_BUFFER0), "mine");
    // Reading the root's brings the clipboard's text, without its carriage returns, and the
    // write does not come back to empty the clipboard's bitmap.
    ASSERT_EQ(GetProperty(d.client, root, CUT_BUFFER0), Success);
    EXPECT_EQ(PropertyText(d.root, CUT_BUFFER0), "new\ntext");
    ASSERT_TRUE(WinOpenClipbrd(hvAnchorBlock));
    EXPECT_EQ(ClipboardBitmap(), bitmap);
    WinCloseClipbrd(hvAnchorBlock);

    // With cut and paste switched off nothing moves.
    cutBufferTransferOff++;
    // The property itself still changes. It is just not copied while the counter is above zero.
    ASSERT_EQ(SetText(d.client, root, CUT_BUFFER0, "off"), Success);
    EXPECT_EQ(ClipboardText(), "new\r\ntext");
    // The counter is lowered again to match the increment, since it is shared with the tests that
    // follow.
    cutBufferTransferOff--;
}

TEST(TextConversions, CRLFBothWays) {
    char out[32];
    const std::string in = "a\nb\n\nc";
    // The room needed is the text, one more byte for each newline, and some to spare: 6 + 3 + 8 =
    // 17.
    const int size = int(in.size()) + hvCountNewlines(in.data(), int(in.size())) + 8;
    ASSERT_LE(size, 32);
    // The count includes the closing zero: 6 characters and 3 added carriage returns make 9, and
    // the zero makes 10.
    EXPECT_EQ(hvCopyToCRLF(out, size, in.data(), int(in.size())), 10);
    EXPECT_STREQ(out, "a\r\nb\r\n\r\nc");
    // With room for 4 bytes, 3 characters and the zero fit, so the copy stops after the first CR
    // LF.
    EXPECT_EQ(hvCopyToCRLF(out, 4, in.data(), int(in.size())), 4) << "bounded by the size";
    EXPECT_STREQ(out, "a\r\n");
    // Here the count leaves out a closing zero: 5 bytes lose 2 carriage returns, also the one at
    // the end with no line feed after it, and 3 remain.
    EXPECT_EQ(hvCopyDropCR(out, 32, "x\r\ny\r", 5), 3);
    EXPECT_EQ(std::string(out, 3), "x\ny");
}

TEST(TextConversions, CompoundTextBecomesShiftJis) {
    struct Case {
        const char *what;
        std::string in, out;
        // The room in the output, closing zero included. A size of 4 therefore lets 3 of the 6
        // characters through. With 3, the "a" fits but the two-byte character would need 2 more
        // bytes beside the zero, and it is left out whole, not cut in half.
        int outSize;
    } cases[] = {
        {"JIS X 0208", "\x1b$)B\xb0\xa1", "\x88\x9f", 64},
        {"ASCII stays single in the JIS mode", "\x1b$)Bab\xb0\xa1" "c", "ab\x88\x9f" "c", 64},
        {"an odd trailing byte", "\x1b$)B\xb0\xa1\xb0", "\x88\x9f?", 64},
        {"a lone right-half byte before ASCII", "\x1b$)B\xb0z", "?z", 64},
        {"Latin-1", "\x1b-A\xe9t\xe9", "\xe9t\xe9", 64},
        {"katakana", "\x1b)I\xb1\xb2", "\xb1\xb2", 64},
        {"back to ASCII", "\x1b$)B\xb0\xa1\x1b(Bok", "\x88\x9fok", 64},
        {"an unknown escape shows '?' until a known one", "\x1b%Gxy\x1b(Bz", "????z", 64},
        {"bounded by the output", "abcdef", "abc", 4},
        {"a pair that does not fit", "\x1b$)Ba\xb0\xa1", "a", 3},
        {"stops at a zero byte", std::string("ab\0cd", 5), "ab", 64},
    };
    for (const Case &c : cases) {
        char out[64];
        // The input length is passed explicitly, as one case has a zero byte inside and the
        // conversion has to find that by itself.
        const int n = hvCompoundTextToLocal(out, c.outSize,
                                            reinterpret_cast<const uint8_t *>(c.in.data()),
                                            int(c.in.size()));
        // The result is the length without the closing zero, which must stand right behind the
        // text in all cases, the bounded ones too.
        EXPECT_EQ(std::string(out, size_t(n)), c.out) << c.what;
        EXPECT_EQ(out[n], 0) << c.what;
    }
}

// A framed top-level window of the client.
class Titles : public ::testing::Test {
protected:
    Desk &d = AtomDesk();
    WindowPtr top = nullptr;
    void SetUp() override {
        top = Make(d.root, 20, 30, 120, 80, CWBackPixel, {6});
        MapWindow(top, d.client);
        // The remembered work has to be carried out before the frame is looked for. The assertions
        // below stop a test that would otherwise read titles from a handle of 0.
        hvDoRememberedEvent();
        ASSERT_TRUE(top->mapped);
        ASSERT_NE(hvWindowInfoPtr(top)->frame, 0u);
    }
    void TearDown() override { FreeResourceById(top->drawable.id, RT_NONE); }
    HWND Frame() { return hvWindowInfoPtr(top)->frame; }
    std::string FrameTitle() {
        // The buffer is cleared, so a window without text reads as "".
        char text[512] = {};
        WinQueryWindowText(Frame(), sizeof text, text);
        return text;
    }
    std::string TaskTitle() {
        SWCNTRL entry{};
        HSWITCH sw = WinQuerySwitchHandle(Frame(), 0);
        EXPECT_NE(sw, 0u);
        EXPECT_EQ(WinQuerySwitchEntry(sw, &entry), 0u);
        // An entry can exist and still be hidden, so the title counts just when the list shows it.
        EXPECT_EQ(entry.uchVisibility, ULONG(SWL_VISIBLE));
        return entry.szSwtitle;
    }
    // A desktop action on the frame, through the platform's control channel.
    void Desktop(const char *action) {
        char line[96], reply[256];
        snprintf(line, sizeof line, "frame 0x%lX %s", static_cast<unsigned long>(Frame()), action);
        ASSERT_TRUE(HaloControlCommand(line, reply, sizeof reply)) << line << ": " << reply;
        // Messages caused by the action are dispatched here, so a test can read the new title
        // straight after the call.
        Pump();
    }
    // The frame's line of the platform's window list.
    std::string ListedTitle() {
        // The reply buffer is 64 KB and static, which keeps it off the stack. Each call overwrites
        // it.
        static char reply[1 << 16];
        EXPECT_TRUE(HaloControlCommand("list", reply, sizeof reply));
        char handle[32];
        // The space after the number is part of the search text, so that handle 0x12 does not
        // match a line for 0x123.
        snprintf(handle, sizeof handle, "hwnd=0x%lX ", static_cast<unsigned long>(Frame()));
        const std::string all = reply;
        const size_t line = all.find(handle);
        if (line == std::string::npos) return "(not listed)";
        // The 7 skipped characters are title=" itself, and the title runs to the next quotation
        // mark.
        const size_t at = all.find("title=\"", line), end = all.find('"', at + 7);
        return all.substr(at + 7, end - at - 7);
    }
    void SetState(ULONG state) {
        HWND client = hvWindowInfoPtr(top)->hwnd;
        // Just the state bits of the status word are replaced, the others stay. The frame is not
        // really minimised by this, unlike with Desktop, and its title changes when the next name
        // is set.
        WinSetWindowULong(client, hvWordStatus,
                          (WinQueryWindowULong(client, hvWordStatus) & ~WMGR_STATE) | state);
    }
};

TEST_F(Titles, WmNameTitlesTheFrameAndTheTaskList) {
    // The title a frame has before the client sets any name.
    EXPECT_EQ(FrameTitle(), "X: Client");
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "hello"), Success);
    EXPECT_EQ(FrameTitle(), "X: hello");
    EXPECT_EQ(TaskTitle(), "X: hello");
    const std::string eighty(80, 'n');
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, eighty), Success);
    EXPECT_EQ(FrameTitle(), "X: " + eighty);
    // The task list keeps 60 characters, prefix included, so 57 of the 80 letters remain. The
    // frame shows all 83.
    EXPECT_EQ(TaskTitle(), ("X: " + eighty).substr(0, 60));
    const std::string long_(2000, 'q');
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, long_), Success);
    // The limit for the frame's title counts the prefix as well.
    EXPECT_EQ(FrameTitle(), ("X: " + long_).substr(0, hvMaxTitleLength));
}

TEST_F(Titles, CompoundTextAndOtherTypes) {
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "\x1b$)B\xb0\xa1",
                      AtomOf("COMPOUND_TEXT")),
              Success);
    // The two bytes after the escape are one JIS X 0208 character, shown in its Shift-JIS form.
    EXPECT_EQ(FrameTitle(), "X: \x88\x9f");
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "utf", AtomOf("UTF8_STRING")),
              Success);
    // Text of a type that is not converted leaves the bare prefix. The title from the step before
    // must not stay.
    EXPECT_EQ(FrameTitle(), "X: ");
}

TEST_F(Titles, AChildsNameLeavesItsTopLevelsTitle) {
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "parent"), Success);
    WindowPtr child = Make(top, 5, 5, 20, 20, CWBackPixel, {6});
    MapWindow(child, d.client);
    ASSERT_EQ(SetText(d.client, child->drawable.id, WM_NAME, "child"), Success);
    EXPECT_EQ(FrameTitle(), "X: parent");
    // Calling the update directly on the child checks that the child is turned away there too, not
    // just when its property changes.
    hvSetTitles(child, TRUE);
    EXPECT_EQ(FrameTitle(), "X: parent");
}

TEST_F(Titles, AMinimisedFrameShowsTheIconName) {
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "name"), Success);
    SetState(WMGR_ICONIC);
    EXPECT_EQ(FrameTitle(), "X: name") << "no icon name yet";
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_ICON_NAME, "icon"), Success);
    EXPECT_EQ(FrameTitle(), "X: icon");
    EXPECT_EQ(TaskTitle(), "X: icon");
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "renamed"), Success);
    // While the frame is an icon, a new WM_NAME is stored but not shown.
    EXPECT_EQ(FrameTitle(), "X: icon");
    // Both state bits together: a frame minimised from its maximised state still counts as an
    // icon.
    SetState(WMGR_ICONIC | WMGR_MAX);
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_ICON_NAME, "icon2"), Success);
    EXPECT_EQ(FrameTitle(), "X: icon2");
    // Back to normal, the next WM_NAME shows again, although an icon name is still set.
    SetState(WMGR_NORMAL);
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "back"), Success);
    EXPECT_EQ(FrameTitle(), "X: back");
    hvSetTitles(top, TRUE);
    EXPECT_EQ(FrameTitle(), "X: icon2") << "the icon name when asked for";
}

TEST_F(Titles, TheDesktopsMinimiseAndRestoreSwitchBetweenIconNameAndName) {
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_NAME, "the name"), Success);
    ASSERT_EQ(SetText(d.client, top->drawable.id, WM_ICON_NAME, "the icon"), Success);
    EXPECT_EQ(ListedTitle(), "X: the name");
    // No property changes between the two listings, so the new title has to come from the frame's
    // own change of state.
    Desktop("minimize");
    EXPECT_EQ(ListedTitle(), "X: the icon");
    EXPECT_EQ(TaskTitle(), "X: the icon");
    Desktop("restore");
    // The name was kept while the icon name was showing, and it returns to the window list and the
    // task list alike.
    EXPECT_EQ(ListedTitle(), "X: the name");
    EXPECT_EQ(TaskTitle(), "X: the name");
}

} // namespace
