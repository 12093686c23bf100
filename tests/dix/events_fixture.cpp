/*
 * Drives the event code from both ends and collects what comes out. Motion, Button and Key build a
 * raw event and give it to a core device's processInput, while the grab helpers build a request
 * that Run passes to the client's handler for that opcode. Whatever either path writes to a client
 * piles up in that client's output buffer until Events parses and empties it or DropOutput
 * discards it. The input and request helpers need SetUp to have run first, since it fills the
 * handler table and starts the core devices.
 */
#include "events_fixture.h"

#include <cstring>

#include "cursor.h"
#include "dix_double.h"
#include "os.h"
#include "os_double.h"
#include "swap.h"

namespace evtest {


void EventFixture::SetUp() {
    WindowFixture::SetUp();
    other = dixtest::MakeClient(2);
    // Only the event layer's handlers: the others would bring the whole server along.
    const struct {
        int opcode;
        RequestProc proc;
    } handlers[] = {{25, ProcSendEvent},      {26, ProcGrabPointer},
                    {27, ProcUngrabPointer},  {28, ProcGrabButton},
                    {29, ProcUngrabButton},   {30, ProcChangeActivePointerGrab},
                    {31, ProcGrabKeyboard},   {32, ProcUngrabKeyboard},
                    {33, ProcGrabKey},        {34, ProcUngrabKey},
                    {35, ProcAllowEvents},    {38, ProcQueryPointer},
                    {41, ProcWarpPointer},    {42, ProcSetInputFocus},
                    {43, ProcGetInputFocus},  {96, ProcRecolorCursor}};
    for (const auto &h : handlers) RequestVector[h.opcode] = h.proc;
    InstallCoreSwappers();
    FillRequestVectorDefaults();
    OldBugs = 1;
    // A failed assertion returns from SetUp at once, so the two clearing calls below run only when
    // the devices started. They come last so that a test doesn't see what the setup itself
    // recorded or wrote.
    ASSERT_TRUE(coredevices::Start(root));
    ClearRecords();
    DropOutput();
}

// The devices are stopped only after the windows are torn down, so they still exist while that
// happens. OldBugs goes back to 1 in case a test changed it.
void EventFixture::TearDown() {
    coredevices::ReleaseCursor();
    WindowFixture::TearDown();
    coredevices::Stop();
    OldBugs = 1;
}

// Coordinates are stored as 16-bit two's complement, so -1 goes in as 0xffff and Got::S16 would
// read it back as -1. processInput is looked up on the device at each call, so a processor swapped
// in meanwhile gets the event.
void EventFixture::Motion(int x, int y) {
    EventRec ev{};
    ev.bytes[0] = MotionNotify;
    PutCard32(ev.bytes, 4, ServerMilliseconds());
    PutCard16(ev.bytes, 20, static_cast<CARD16>(x));
    PutCard16(ev.bytes, 22, static_cast<CARD16>(y));
    corePointer->processInput(&ev, corePointer, 1);
}

// Only type, button and time are filled in; the position fields stay zero.
void EventFixture::Button(int button, bool press) {
    EventRec ev{};
    ev.bytes[0] = press ? ButtonPress : ButtonRelease;
    ev.bytes[1] = static_cast<CARD8>(button);
    PutCard32(ev.bytes, 4, ServerMilliseconds());
    corePointer->processInput(&ev, corePointer, 1);
}

void EventFixture::Key(int key, bool press) {
    EventRec ev{};
    ev.bytes[0] = press ? KeyPress : KeyRelease;
    ev.bytes[1] = static_cast<CARD8>(key);
    PutCard32(ev.bytes, 4, ServerMilliseconds());
    coreKeyboard->processInput(&ev, coreKeyboard, 1);
}

// Reading is destructive: the buffer is emptied even when replies are skipped, so a second call
// returns only newer output. Errors, whose first byte is 0, are kept in either case.
std::vector<Got> EventFixture::Events(ClientPtr c, bool skipReplies) {
    std::vector<uint8_t> &out = dixtest::Output(c);
    std::vector<Got> got;
    size_t i = 0;
    while (i + 32 <= out.size()) {
        Got g;
        std::memcpy(g.ev.bytes, out.data() + i, 32);
        size_t size = 32;
        // A reply carries its extra length in 4-byte units at offset 4: with 3 there it takes 32 +
        // 12 = 44 bytes, and the next record starts 44 bytes on. Only the first 32 bytes of a
        // reply are kept in Got.
        if (out[i] == 1) size += 4 * static_cast<size_t>(GetCard32(out.data() + i, 4));
        if (!(skipReplies && out[i] == 1)) got.push_back(g);
        i += size;
    }
    out.clear();
    return got;
}

void EventFixture::DropOutput() {
    dixtest::ClearOutput();
}

WindowPtr EventFixture::Win(WindowPtr parent, int x, int y, int w, int h, Mask mask,
                            ClientPtr owner) {
    if (!owner) owner = client;
    WindowPtr win = Make(parent, x, y, w, h, 0, 0, {}, InputOutputClass, 0, 0, nullptr, owner);
    if (!win) return nullptr;
    if (mask) {
        // Selecting before mapping lets the owner receive events that the mapping itself causes. A
        // failed selection marks the test as failed but still maps and returns the window.
        EXPECT_EQ(SelectWindowEvents(win, owner, mask), Success);
    }
    MapWindow(win, owner);
    return win;
}

// The length field counts 4-byte units, not bytes: Request(26, 6) allocates 24 zeroed bytes and
// stores 6 at offset 2. Fields never set therefore go out as zero, and offsets given to B, W and L
// must stay inside this size.
EventFixture::Request::Request(int opcode, int units) : bytes(static_cast<size_t>(units) * 4, 0) {
    bytes[0] = static_cast<CARD8>(opcode);
    PutCard16(bytes.data(), 2, static_cast<CARD16>(units));
}
EventFixture::Request &EventFixture::Request::B(size_t off, CARD8 v) {
    bytes[off] = v;
    return *this;
}
EventFixture::Request &EventFixture::Request::W(size_t off, CARD16 v) {
    PutCard16(bytes.data(), off, v);
    return *this;
}
EventFixture::Request &EventFixture::Request::L(size_t off, CARD32 v) {
    PutCard32(bytes.data(), off, v);
    return *this;
}

// The request is taken by value so its bytes outlive the handler call; requestData is cleared
// afterwards because they are freed on return. The result is the handler's own return code, not a
// status carried in a reply.
int EventFixture::Run(ClientPtr c, Request r) {
    c->requestData = r.bytes.data();
    int result = c->requestVector[r.bytes[0]](c);
    c->requestData = nullptr;
    return result;
}

// Whether the grab was granted is told by the reply, so check LastReplyStatus as well as the
// return value. The cursor field at offset 16 is left zero, meaning None, as is confineTo when
// null; time 0 means CurrentTime.
int EventFixture::GrabPointer(ClientPtr c, WindowPtr w, int pointerMode, int keyboardMode,
                              Mask mask, WindowPtr confineTo, CARD32 time, int ownerEvents) {
    return Run(c, Request(26, 6)
                      .B(1, static_cast<CARD8>(ownerEvents))
                      .L(4, w->drawable.id)
                      .W(8, static_cast<CARD16>(mask))
                      .B(10, static_cast<CARD8>(pointerMode))
                      .B(11, static_cast<CARD8>(keyboardMode))
                      .L(12, confineTo ? confineTo->drawable.id : 0)
                      .L(20, time));
}

int EventFixture::GrabKeyboard(ClientPtr c, WindowPtr w, int pointerMode, int keyboardMode,
                               CARD32 time) {
    return Run(c, Request(31, 4)
                      .L(4, w->drawable.id)
                      .L(8, time)
                      .B(12, static_cast<CARD8>(pointerMode))
                      .B(13, static_cast<CARD8>(keyboardMode)));
}

int EventFixture::AllowEvents(ClientPtr c, int mode, CARD32 time) {
    return Run(c, Request(35, 2).B(1, static_cast<CARD8>(mode)).L(4, time));
}

int EventFixture::GrabButton(ClientPtr c, WindowPtr w, int button, unsigned modifiers,
                             int pointerMode, Mask mask) {
    return Run(c, Request(28, 6)
                      .L(4, w->drawable.id)
                      .W(8, static_cast<CARD16>(mask))
                      .B(10, static_cast<CARD8>(pointerMode))
                      .B(11, 1)
                      .B(20, static_cast<CARD8>(button))
                      .W(22, static_cast<CARD16>(modifiers)));
}

int EventFixture::UngrabButton(ClientPtr c, WindowPtr w, int button, unsigned modifiers) {
    return Run(c, Request(29, 3)
                      .B(1, static_cast<CARD8>(button))
                      .L(4, w->drawable.id)
                      .W(8, static_cast<CARD16>(modifiers)));
}

// Both modes, at offsets 11 and 12, are asynchronous, so the grab freezes neither device. The key
// sits at offset 10 here but at offset 1 in UngrabKey.
int EventFixture::GrabKey(ClientPtr c, WindowPtr w, int key, unsigned modifiers) {
    return Run(c, Request(33, 4)
                      .L(4, w->drawable.id)
                      .W(8, static_cast<CARD16>(modifiers))
                      .B(10, static_cast<CARD8>(key))
                      .B(11, 1)
                      .B(12, 1));
}

int EventFixture::UngrabKey(ClientPtr c, WindowPtr w, int key, unsigned modifiers) {
    return Run(c, Request(34, 3)
                      .B(1, static_cast<CARD8>(key))
                      .L(4, w->drawable.id)
                      .W(8, static_cast<CARD16>(modifiers)));
}

CursorRec *EventFixture::MakeCursor(int xhot, int yhot) {
    // Each bitmap row of 16 pixels, padded to 32 bits, takes 4 bytes, and 16 rows make 64. Setting
    // every mask bit makes the whole square opaque.
    auto *source = static_cast<unsigned char *>(xalloc(64));
    auto *mask = static_cast<unsigned char *>(xalloc(64));
    std::memset(source, 0xff, 64);
    std::memset(mask, 0xff, 64);
    CursorMetricRec metrics{16, 16, static_cast<int16_t>(xhot), static_cast<int16_t>(yhot)};
    return MakeCursorFromBits(source, mask, &metrics, 0, 0, 0, 0xffff, 0xffff, 0xffff);
}

// This drains the client's output, events included, so call Events first if they matter. -1 means
// no reply was found and can't be confused with a status byte, which is 0 to 255.
int EventFixture::LastReplyStatus(ClientPtr c) {
    std::vector<Got> all = Events(c, false);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->ev.bytes[0] == 1) return it->ev.bytes[1];
    return -1;
}

} // namespace evtest
