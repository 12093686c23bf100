// Core protocol semantics as real clients rely on them, seen by raw loopback clients of both
// byte orders through the real dispatcher, window and event layers, with a core keyboard and
// pointer whose input is injected as the back end hands it over: event delivery and
// propagation, exclusive selections, SendEvent, sequence numbers, grabs and AllowEvents, focus
// and crossing events, stacking, map and destroy order, exposures and the fields of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core_devices.h"
#include "cursor.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "raw_request_fixture.h"

// Tests inject input through the device's processInput and send requests from several clients,
// then compare the events that each client got. Do sends a request that must bring neither reply
// nor error and files the events it caused under that client; Events hands out the filed ones
// together with newly arrived ones and forgets them. Both end in a Sync, itself a request, which
// is why expected sequence numbers lie one or two below the client's counter. Expected orders are
// written as lists of type, event window and detail, which Summary extracts. Because Events
// empties the store, calls whose result is ignored serve to discard what the preparation caused.
Bool hvMessagePending() {
    return FALSE;
}

namespace {

using namespace rawreq;

// The bit values are those of the X protocol's event mask; they go into requests unchanged, so
// they cannot be renumbered.
constexpr Mask KeyPressM = 0x1, KeyReleaseM = 0x2, ButtonPressM = 0x4, ButtonReleaseM = 0x8,
               EnterM = 0x10, LeaveM = 0x20, MotionM = 0x40, ExposureM = 0x8000,
               StructureM = 0x20000, ResizeRedirectM = 0x40000, SubstructureM = 0x80000,
               SubstructureRedirectM = 0x100000, FocusM = 0x200000;

// The enumerators count up from 2, since 0 and 1 in a packet's first byte mean error and reply.
// Their order is the protocol's numbering, ending with ClientMessage at 33, so inserting or moving
// one would shift those after it.
enum EventCode {
    KeyPressE = 2, KeyReleaseE, ButtonPressE, ButtonReleaseE, MotionE, EnterE, LeaveE, FocusInE,
    FocusOutE, KeymapE, ExposeE, GraphicsExposeE, NoExposeE, VisibilityE, CreateE, DestroyE,
    UnmapE, MapE, MapRequestE, ReparentE, ConfigureE, ConfigureRequestE, GravityE, ResizeRequestE,
    CirculateE, CirculateRequestE, PropertyE, SelectionClearE, SelectionRequestE, SelectionE,
    ColormapE, ClientMessageE
};

// Detail codes of crossing and focus events: how the window that reports relates to the other end
// of the move. The virtual ones go to windows passed on the way.
constexpr int Ancestor = 0, Virtual = 1, Inferior = 2, Nonlinear = 3, NonlinearVirtual = 4,
              PointerDetail = 5;
// Mode codes of crossing and focus events. A focus event may also carry 3, WhileGrabbed, which the
// keyboard grab test compares as a plain number.
constexpr int Normal = 0, GrabMode = 1, UngrabMode = 2;

const int PlainKey = 38;

// One event as its client read it.
struct Ev {
    // The receiver's byte order is kept beside the bytes, so fields can still be decoded when
    // events of several clients are compared.
    Order o;
    Bytes b;
    // The top bit marks an event that came through SendEvent; it is cut off here so that sent and
    // genuine events compare by the same code.
    int Type() const { return b[0] & 0x7F; }
    bool Sent() const { return b[0] & 0x80; }
    int Detail() const { return b[1]; }
    unsigned Seq() const { return o.Get16(b, 2); }
    uint32_t U32(size_t off) const { return static_cast<uint32_t>(o.Get32(b, off)); }
    int S16(size_t off) const { return static_cast<int16_t>(o.Get16(b, off)); }
};

class ProtocolTest : public RawRequestTest {
protected:
    // OldBugs is a global, set here and again in TearDown, so each test begins with 1 whatever ran
    // before it.
    void SetUp() override {
        RawRequestTest::SetUp();
        OldBugs = 1;
        ASSERT_TRUE(coredevices::Start(root));
    }
    // pending uses client addresses as keys, so it is emptied before the clients are destroyed.
    // The devices are stopped after the base TearDown, which still runs with them in place.
    void TearDown() override {
        pending.clear();
        clients.clear();
        coredevices::ReleaseCursor();
        RawRequestTest::TearDown();
        coredevices::Stop();
        OldBugs = 1;
    }

    // Input as the back end hands it over.
    void Input(DeviceIntPtr device, int type, int detail, int x = 0, int y = 0) {
        // The record starts zeroed and gets what a device event carries: code, detail, time at
        // offset 4 and the root position at 20 and 22. It goes through the device's own
        // processInput pointer, so whichever handler the device has at that moment receives it,
        // also during a grab or a freeze.
        EventRec ev{};
        ev.bytes[0] = static_cast<CARD8>(type);
        ev.bytes[1] = static_cast<CARD8>(detail);
        PutCard32(ev.bytes, 4, ServerMilliseconds());
        PutCard16(ev.bytes, 20, static_cast<CARD16>(x));
        PutCard16(ev.bytes, 22, static_cast<CARD16>(y));
        device->processInput(&ev, device, 1);
    }
    // The coordinates are relative to the root window, not to the window a test is looking at.
    void Motion(int x, int y) { Input(corePointer, MotionE, 0, x, y); }
    // No position is passed with a button; the tests expect such events at the place of the last
    // Motion. Move the pointer before pressing.
    void Press(int button) { Input(corePointer, ButtonPressE, button); }
    void Release(int button) { Input(corePointer, ButtonReleaseE, button); }
    void Key(int key, bool press) { Input(coreKeyboard, press ? KeyPressE : KeyReleaseE, key); }

    // A request that must get no error and no reply; the events it brings are kept for the
    // next Events.
    void Do(Client &c, const Bytes &request) {
        // Sync returns what arrived up to its own answer, so when Do returns the server has
        // finished the request and no event it caused for this client is still on the way.
        Send(c, request);
        for (Response &r : Sync(c)) {
            // The first byte is 0 for an error, 1 for a reply and at least 2 for an event, also
            // with the sent bit set.
            EXPECT_GE(r.b[0], 2) << "request " << int(request[0]) << " got "
                                 << (r.b[0] ? "a reply" : "error ") << int(r.b[1]);
            if (r.b[0] >= 2) pending[&c].push_back({c.o, r.b});
        }
    }
    // The events a client has been sent so far (replies and errors fail the test).
    std::vector<Ev> Events(Client &c) {
        // The kept events come first because they arrived first; the order across several Do calls
        // is thus preserved. Erasing the entry makes a second call return new events only.
        std::vector<Ev> out = std::move(pending[&c]);
        pending.erase(&c);
        // The Sync also fetches events caused by other clients or by injected input, which no Do
        // of this client has collected.
        for (Response &r : Sync(c)) {
            EXPECT_GE(r.b[0], 2) << "unexpected reply or error " << int(r.b[1]);
            out.push_back({c.o, r.b});
        }
        return out;
    }
    // Events of one type only.
    std::vector<Ev> Only(Client &c, int type) {
        // Events takes everything, so those of other types are thrown away here and a later call
        // will not find them.
        std::vector<Ev> all = Events(c), out;
        for (Ev &e : all)
            if (e.Type() == type) out.push_back(e);
        return out;
    }

    // Requests.
    void Window(Client &c, uint32_t id, uint32_t parent, int x, int y, int w, int h,
                Mask events = 0, bool map = true, int border = 0) {
        // The event mask is sent as attribute 0x800 only when there is one to set. Events that
        // creating and mapping cause for this client stay in pending, so tests often drain them
        // before the step they look at.
        if (events)
            Do(c, CreateWindow(c, id, parent, x, y, w, h, 1, border, 0x800, {events}));
        else
            Do(c, CreateWindow(c, id, parent, x, y, w, h, 1, border));
        if (map) Do(c, Req(c.o, 8).C32(id).Done());
    }
    // ChangeWindowAttributes wants one 32-bit value per mask bit, lowest bit first. The tests use
    // 0x800 for the event mask and 0x1000 for the do-not-propagate mask.
    Bytes Attributes(Client &c, uint32_t id, Mask mask, const std::vector<uint32_t> &values) {
        Req r(c.o, 2);
        r.C32(id).C32(mask);
        for (uint32_t v : values) r.C32(v);
        return r.Done();
    }
    // The mask replaces what this client had selected on the window; it is not added to it. To
    // keep an earlier selection, name it again.
    Bytes SelectInput(Client &c, uint32_t id, Mask mask) { return Attributes(c, id, 0x800, {mask}); }
    // The 16-bit mask is followed by two bytes of padding. Its bits are x 0x1, y 0x2, width 0x4,
    // height 0x8, border 0x10, sibling 0x20 and stack mode 0x40, and the values follow in that
    // order.
    Bytes Configure(Client &c, uint32_t id, unsigned mask, const std::vector<uint32_t> &values) {
        Req r(c.o, 12);
        r.C32(id).C16(mask).C16(0);
        for (uint32_t v : values) r.C32(v);
        return r.Done();
    }
    // Covers the many requests that consist of a header and one id, such as MapWindow (8),
    // UnmapWindow (10) or GetGeometry (14); data fills the header's spare byte, for example the
    // direction of CirculateWindow.
    Bytes One(Client &c, uint8_t major, uint32_t id, uint8_t data = 0) {
        return Req(c.o, major, data).C32(id).Done();
    }
    // A SendEvent of a ClientMessage-sized body whose first byte is `code`.
    Bytes SendEvent(Client &c, uint32_t destination, bool propagate, Mask mask, int code,
                    uint32_t word4 = 0) {
        // The event part must come to 32 bytes: 4 for code, format and padding, 4 for word4 and 24
        // for six distinct words. The word at offset 8 is 0x01020304 and the one at 28 is six
        // times that, so a wrong swap or shift shows. Format 32 makes a ClientMessage's data
        // 32-bit words.
        Req r(c.o, 25, propagate);
        r.C32(destination).C32(mask).C8(static_cast<uint8_t>(code)).C8(32).C16(0).C32(word4);
        for (int i = 0; i < 6; i++) r.C32(0x01020304u * (i + 1));
        return r.Done();
    }
    Bytes GrabPointer(Client &c, uint32_t window, bool ownerEvents, Mask mask, int pointerMode,
                      int keyboardMode, uint32_t confineTo = 0, uint32_t time = 0) {
        // The modes are 0 for synchronous, which freezes the device, and 1 for asynchronous. A
        // time of 0 is CurrentTime and a confineTo of 0 sets no limit; the cursor field is fixed
        // at None.
        return Req(c.o, 26, ownerEvents)
            .C32(window)
            .C16(mask)
            .C8(static_cast<uint8_t>(pointerMode))
            .C8(static_cast<uint8_t>(keyboardMode))
            .C32(confineTo)
            .C32(0)
            .C32(time)
            .Done();
    }
    Bytes GrabButton(Client &c, uint32_t window, int button, unsigned modifiers, bool ownerEvents,
                     Mask mask, int pointerMode) {
        // Keyboard mode is fixed at asynchronous, with no confine-to window and no cursor. Tests
        // that need a confine-to window build the request themselves. Modifiers of 0x8000 mean
        // AnyModifier.
        return Req(c.o, 28, ownerEvents)
            .C32(window)
            .C16(mask)
            .C8(static_cast<uint8_t>(pointerMode))
            .C8(1)
            .C32(0)
            .C32(0)
            .C8(static_cast<uint8_t>(button))
            .C8(0)
            .C16(modifiers)
            .Done();
    }
    Bytes GrabKeyboard(Client &c, uint32_t window, bool ownerEvents, int pointerMode,
                       int keyboardMode) {
        return Req(c.o, 31, ownerEvents)
            .C32(window)
            .C32(0)
            .C8(static_cast<uint8_t>(pointerMode))
            .C8(static_cast<uint8_t>(keyboardMode))
            .C16(0)
            .Done();
    }
    // The tests use mode 0, AsyncPointer, and mode 2, ReplayPointer. The time is CurrentTime.
    Bytes AllowEvents(Client &c, int mode) { return Req(c.o, 35, static_cast<uint8_t>(mode)).C32(0).Done(); }
    // Window 1 stands for PointerRoot. revertTo says where the focus goes if its window stops
    // being viewable: 0 None, 1 PointerRoot, 2 Parent.
    Bytes SetFocus(Client &c, uint32_t window, int revertTo) {
        return Req(c.o, 42, static_cast<uint8_t>(revertTo)).C32(window).C32(0).Done();
    }
    // The grab status of a grab request's reply.
    int GrabStatus(Client &c, const Bytes &request) {
        // A refused grab is still a reply with a status, not an error, so errors fail the test
        // here. Crossing or focus events that the grab causes are kept for Events. Without a reply
        // the result is -1, which matches no status.
        Send(c, request);
        int status = -1;
        for (Response &r : Sync(c)) {
            if (r.b[0] == 1)
                status = r.b[1];
            else if (r.b[0] >= 2)
                pending[&c].push_back({c.o, r.b});
            else
                ADD_FAILURE() << "error " << int(r.b[1]);
        }
        return status;
    }
    // The children of a window, bottom first, as QueryTree gives them.
    std::vector<uint32_t> Children(Client &c, uint32_t id) {
        Response r = Ask(c, One(c, 15, id));
        std::vector<uint32_t> out;
        // Anything shorter than a reply's 32 bytes gives an empty list, so the count at offset 16
        // is not read from a packet that lacks it.
        if (r.b.size() < 32) return out;
        unsigned n = c.o.Get16(r.b, 16);
        for (unsigned i = 0; i < n; i++)
            out.push_back(static_cast<uint32_t>(c.o.Get32(r.b, 32 + 4 * i)));
        return out;
    }
    uint32_t Root() const { return root->drawable.id; }
    // Closes every client and waits until the server has let them go.
    void DropClients() {
        // Tests that loop over cases connect new clients in each round. Waiting for the count to
        // reach zero keeps windows of the last round from lying under the pointer in the next.
        pending.clear();
        clients.clear();
        EXPECT_TRUE(PumpUntil([&] { return connectedClients == 0; }));
    }

    // Events that Do and GrabStatus came across, by client, until Events takes them.
    std::map<Client *, std::vector<Ev>> pending;
};

// (type, event window, detail) of each event, for comparing orders.
struct Seen {
    int type;
    uint32_t window;
    int detail;
    // The defaulted comparison is what lets whole vectors of Seen be compared in one expectation.
    bool operator==(const Seen &) const = default;
};
// Lets GoogleTest print a mismatch readably; window ids appear in hex, where the client's part and
// the number given to Id can be told apart.
std::ostream &operator<<(std::ostream &os, const Seen &s) {
    return os << "{" << s.type << ", " << std::hex << s.window << std::dec << ", " << s.detail
              << "}";
}

// The event window sits at offset 4 in structure, focus and exposure events, at 12 in device
// and crossing events.
uint32_t EventWindow(const Ev &e) {
    // LeaveNotify, 8, is the last code of the device and crossing group, which carries the root at
    // 8, the event window at 12 and the child at 16. Later codes in these tests have the event
    // window at 4.
    return e.Type() <= LeaveE ? e.U32(12) : e.U32(4);
}
// Structure events have no detail, so their third field is expected to be 0 in the lists the tests
// compare with.
std::vector<Seen> Summary(const std::vector<Ev> &events) {
    std::vector<Seen> out;
    for (const Ev &e : events) out.push_back({e.Type(), EventWindow(e), e.Detail()});
    return out;
}

// ---------------------------------------------------------------------------------------------
// Delivery of device events

TEST_F(ProtocolTest, DeviceEventsGoUpToTheFirstSelectingAncestorUnlessStopped) {
    // The two clients use opposite byte orders, and the loop swaps them, so each round has an
    // event that arises from one client's window and is written in the other's order.
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &a = Connect(msb);
        Client &b = Connect(!msb);
        const uint32_t top = a.Id(1), mid = a.Id(2), leaf = a.Id(3);
        Window(a, top, Root(), 10, 10, 100, 100);
        Window(a, mid, top, 10, 10, 60, 60);
        // In root coordinates top starts at 10, mid at 20 and leaf at 25, so the pointer at 27,28
        // is 2,3 inside the leaf and 17,18 inside top.
        Window(a, leaf, mid, 5, 5, 20, 20);
        // Another client selects on a's window.
        Do(b, SelectInput(b, top, KeyPressM | ButtonPressM | ButtonReleaseM));
        Motion(27, 28);
        Events(a);
        Events(b);
        // b has selected KeyPress but not KeyRelease, so the pair must bring it exactly one event.
        Key(PlainKey, true);
        Key(PlainKey, false);
        std::vector<Ev> got = Events(b);
        ASSERT_EQ(got.size(), 1u);
        const Ev &k = got[0];
        EXPECT_EQ(k.Type(), KeyPressE);
        EXPECT_FALSE(k.Sent());
        EXPECT_EQ(k.Detail(), PlainKey);
        EXPECT_EQ(k.U32(8), Root());
        EXPECT_EQ(k.U32(12), top) << "event window";
        EXPECT_EQ(k.U32(16), mid) << "child: the child of the event window on the way down";
        EXPECT_EQ(k.S16(20), 27);
        EXPECT_EQ(k.S16(24), 17) << "event x relative to the event window";
        EXPECT_EQ(k.S16(26), 18);
        EXPECT_EQ(k.b[30], 1) << "same screen";
        // Fetching the events used one request, the Sync, after the event was written; the event
        // therefore carries the number before b's current one.
        EXPECT_EQ(k.Seq(), (b.sequence - 1) & 0xFFFF) << "the receiver's own sequence";
        EXPECT_TRUE(Events(a).empty());
        // A do-not-propagate of KeyPress on the middle window stops keys, not buttons.
        Do(a, Attributes(a, mid, 0x1000, {KeyPressM}));
        // The walk starts at the leaf, where nobody selected anything, and reaches mid, whose
        // do-not-propagate mask ends it for KeyPress before top. Buttons are not in that mask and
        // still reach b.
        Key(PlainKey, true);
        Key(PlainKey, false);
        Press(1);
        Release(1);
        got = Events(b);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].Type(), ButtonPressE);
        EXPECT_EQ(got[0].U32(16), mid);
        EXPECT_EQ(got[1].Type(), ButtonReleaseE) << "the automatic grab took the release";
        // A selection on the leaf itself takes the event there, child None.
        Do(a, SelectInput(a, leaf, KeyPressM));
        Key(PlainKey, true);
        Key(PlainKey, false);
        got = Events(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].U32(12), leaf);
        EXPECT_EQ(got[0].U32(16), 0u);
        EXPECT_EQ(got[0].S16(24), 2);
        // The walk ends at the first window with a selection, so b on top hears nothing although
        // it still selects KeyPress there.
        EXPECT_TRUE(Events(b).empty());
        DropClients();
    }
}

TEST_F(ProtocolTest, EveryClientSelectingAnEventGetsItButSomeSelectionsAreExclusive) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    Client &c = Connect(false);
    const uint32_t w = a.Id(1);
    Window(a, w, Root(), 0, 0, 50, 50);
    // Three clients of mixed byte orders select the same event on one window; KeyPress is not
    // exclusive, so none of these requests may fail.
    Do(b, SelectInput(b, w, KeyPressM));
    Do(c, SelectInput(c, w, KeyPressM));
    Do(a, SelectInput(a, w, KeyPressM));
    Motion(5, 5);
    Key(PlainKey, true);
    Key(PlainKey, false);
    for (Client *x : {&a, &b, &c}) {
        std::vector<Ev> got = Only(*x, KeyPressE);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Seq(), (x->sequence - 1) & 0xFFFF);
    }
    // One client at a time may hold each of these on a window; the owner is no exception.
    for (Mask exclusive : {ButtonPressM, SubstructureRedirectM, ResizeRedirectM}) {
        SCOPED_TRACE(exclusive);
        // b keeps KeyPress next to the exclusive bit, so the later steps can drop one without the
        // other.
        Do(b, SelectInput(b, w, KeyPressM | exclusive));
        for (Client *x : {&a, &c}) {
            // For a, the window's creator, and for c alike the request must fail while b holds the
            // bit.
            Error e = ErrorOf(*x, SelectInput(*x, w, exclusive));
            EXPECT_EQ(e.code, BadAccess);
            EXPECT_EQ(e.major, 2);
        }
        // Keeping it while changing the rest is fine; dropping it frees it for another.
        Do(b, SelectInput(b, w, exclusive));
        Do(b, SelectInput(b, w, KeyPressM));
        Do(c, SelectInput(c, w, exclusive));
        Do(c, SelectInput(c, w, KeyPressM));
    }
    // CreateWindow with an exclusive mask taken elsewhere cannot happen (a new window), but
    // the mask of a ChangeWindowAttributes that fails is not stored.
    Do(b, SelectInput(b, w, ButtonPressM));
    // KeyRelease alone would be allowed, but it is in the same mask as the refused ButtonPress.
    // The key release sent afterwards must not reach c, which shows that nothing of the mask was
    // taken over.
    EXPECT_EQ(ErrorOf(c, SelectInput(c, w, ButtonPressM | KeyReleaseM)).code, BadAccess);
    Key(PlainKey, true);
    Key(PlainKey, false);
    EXPECT_EQ(Only(c, KeyReleaseE).size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// SendEvent

TEST_F(ProtocolTest, SendEventFindsItsDestinationAndMarksTheEvent) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    Client &s = Connect(false);
    // top, mid and leaf are nested and the pointer is put into the leaf; apart lies elsewhere on
    // the root and serves as a focus window that does not hold the pointer.
    const uint32_t top = a.Id(1), mid = a.Id(2), leaf = a.Id(3), apart = a.Id(4);
    Window(a, top, Root(), 10, 10, 100, 100);
    Window(a, mid, top, 10, 10, 60, 60);
    Window(a, leaf, mid, 5, 5, 20, 20);
    Window(a, apart, Root(), 300, 300, 20, 20);
    Do(b, SelectInput(b, top, KeyPressM));
    Motion(27, 28); // in leaf
    Events(a);
    struct Case {
        const char *what;
        uint32_t destination;
        bool propagate;
        Mask mask;
        // The mask to set on mid before sending, which stands between the leaf and the window b
        // has selected on.
        uint32_t dontPropagateOnMid;
        const char *receiver; // "a", "b" or ""
    };
    // Destinations 0 and 1 are PointerWindow and InputFocus. With propagate and KeyPress an event
    // climbs from the leaf over mid to top, where b is, unless mid's mask holds it. With an empty
    // mask nobody's selection is asked: it goes to a, which created the leaf.
    const Case cases[] = {
        {"nobody selected on the leaf", leaf, false, KeyPressM, 0, ""},
        {"propagates to the selecting ancestor", leaf, true, KeyPressM, 0, "b"},
        {"do-not-propagate stops it", leaf, true, KeyPressM, KeyPressM, ""},
        {"another type in do-not-propagate", leaf, true, KeyPressM, ButtonPressM, "b"},
        {"an empty mask goes to the window's creator", leaf, false, 0, 0, "a"},
        {"an empty mask with propagate too", leaf, true, 0, 0, "a"},
        {"PointerWindow is the leaf", 0, true, KeyPressM, 0, "b"},
        {"InputFocus under PointerRoot is the pointer window", 1, true, KeyPressM, 0, "b"},
        {"a mask nobody selected", top, true, ButtonPressM, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Set anew for each case, also to 0, so a mask from the case before cannot leak into this
        // one.
        Do(a, Attributes(a, mid, 0x1000, {k.dontPropagateOnMid}));
        // The leaf goes into the event's window field whatever the destination is; the check at
        // offset 4 later proves that delivery did not change it.
        Do(s, SendEvent(s, k.destination, k.propagate, k.mask, ClientMessageE, leaf));
        std::vector<Ev> toA = Events(a), toB = Events(b), toS = Events(s);
        EXPECT_TRUE(toS.empty());
        const std::string who = k.receiver;
        EXPECT_EQ(toA.size(), who == "a" ? 1u : 0u);
        EXPECT_EQ(toB.size(), who == "b" ? 1u : 0u);
        for (auto *got : {&toA, &toB}) {
            if (got->empty()) continue;
            // a and b read in different byte orders, so the same words are checked once unswapped
            // and once swapped from what s sent.
            Client &r = got == &toA ? a : b;
            const Ev &e = got->front();
            EXPECT_TRUE(e.Sent());
            EXPECT_EQ(e.Type(), ClientMessageE);
            EXPECT_EQ(e.Seq(), (r.sequence - 1) & 0xFFFF) << "the receiver's sequence";
            // The rest comes as the sender wrote it, in the receiver's byte order.
            EXPECT_EQ(e.Detail(), 32);
            EXPECT_EQ(e.U32(4), leaf) << "the window field is not rewritten";
            EXPECT_EQ(e.U32(8), 0x01020304u);
            EXPECT_EQ(e.U32(28), 0x01020304u * 6);
        }
    }
    // The focus on a window that does not hold the pointer: that window, and the walk stops
    // at it.
    Do(a, Attributes(a, mid, 0x1000, {0}));
    // No one has selected KeyPress on apart, and although propagate is set the event must not
    // climb from there or start at the pointer's window instead.
    Do(a, SetFocus(a, apart, 1));
    Do(s, SendEvent(s, 1, true, KeyPressM, ClientMessageE));
    EXPECT_TRUE(Events(b).empty());
    // With a selection on the focus window itself the same request is delivered, so the silence
    // before came from the missing selection.
    Do(a, SelectInput(a, apart, KeyPressM));
    Do(s, SendEvent(s, 1, true, KeyPressM, ClientMessageE));
    EXPECT_EQ(Events(a).size(), 1u);
    // A focus above the pointer window: the walk from the leaf stops at the focus.
    Do(a, SelectInput(a, apart, 0));
    // The leaf under the pointer lies inside the focus window mid, so delivery starts at the leaf
    // and may climb to mid and no further. b selects on top, one level too high.
    Do(a, SetFocus(a, mid, 1));
    Do(s, SendEvent(s, 1, true, KeyPressM, ClientMessageE));
    EXPECT_TRUE(Events(b).empty()) << "top lies above the focus";
    // Codes that are no events, and a bad propagate flag.
    const std::vector<ErrorCase> errors = {
        {"code 0", SendEvent(s, top, false, 0, 0), BadValue, 0},
        {"code 1", SendEvent(s, top, false, 0, 1), BadValue, 1},
        {"code 35", SendEvent(s, top, false, 0, 35), BadValue, 35},
        {"code 63", SendEvent(s, top, false, 0, 63), BadValue, 63},
        {"missing window", SendEvent(s, s.Id(9), false, 0, ClientMessageE), BadWindow, s.Id(9)},
        {"short", Req(s.o, 25).C32(top).C32(0).Done(), BadLength, AnyBadValue},
    };
    ExpectErrors(s, errors);
    // A sent ButtonPress starts no grab.
    Do(a, SelectInput(a, leaf, ButtonPressM));
    Do(s, SendEvent(s, leaf, false, ButtonPressM, ButtonPressE));
    EXPECT_EQ(Only(a, ButtonPressE).size(), 1u);
    // A genuine press delivered to a client would start the automatic grab; a sent one only looks
    // like a press and must leave the device alone.
    EXPECT_EQ(corePointer->currentGrab, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Structure events and their sequence numbers

TEST_F(ProtocolTest, StructureEventsCarryTheSequenceOfEachReceiver) {
    Client &a = Connect(true);
    Client &b = Connect(false);
    const uint32_t parent = a.Id(1), w = a.Id(2);
    Window(a, parent, Root(), 0, 0, 100, 100, SubstructureM);
    // w starts unmapped, so that the MapWindow below is the one step that tells both clients
    // something.
    Window(a, w, parent, 0, 0, 10, 10, 0, false);
    Do(b, SelectInput(b, w, StructureM));
    // Five requests push b's counter away from a's, so that a sequence number taken from the wrong
    // client would be noticed.
    for (int i = 0; i < 5; i++) Do(b, Req(b.o, 127).Done());
    Events(a);
    Do(a, One(a, 8, w));
    std::vector<Ev> toA = Events(a), toB = Events(b);
    ASSERT_EQ(toA.size(), 1u);
    ASSERT_EQ(toB.size(), 1u);
    EXPECT_EQ(toA[0].Type(), MapE);
    EXPECT_EQ(toA[0].U32(4), parent);
    EXPECT_EQ(toA[0].U32(8), w);
    // After the MapWindow a sent two more requests, the Sync in Do and the one in Events, so the
    // map's number is two below the counter. For b, only the Sync of its Events came after.
    EXPECT_EQ(toA[0].Seq(), (a.sequence - 2) & 0xFFFF) << "the MapWindow's own number";
    EXPECT_EQ(toB[0].U32(4), w);
    EXPECT_EQ(toB[0].Seq(), (b.sequence - 1) & 0xFFFF) << "b's last request";
}

TEST_F(ProtocolTest, SequenceNumbersRunOnAcrossErrorsAndWrapAtSixteenBits) {
    Client &c = Connect(false);
    // 70000 requests: NoOperation, a BadWindow every thousandth, the sequence in each error.
    Bytes noop = Req(c.o, 127).Done();
    // MapWindow of an id that was not created: the error names the id, the opcode and the sequence
    // number, which makes it a marker at the end of each batch.
    Bytes bad = One(c, 8, c.Id(77));
    for (int round = 0; round < 70; round++) {
        Bytes batch;
        for (int i = 0; i < 999; i++) batch.insert(batch.end(), noop.begin(), noop.end());
        batch.insert(batch.end(), bad.begin(), bad.end());
        // The batch goes out as raw bytes and not through Send, so the counter has to be raised by
        // hand by its 999 + 1 requests.
        c.raw->Send(batch);
        c.sequence += 1000;
        // NoOperation answers nothing, so the next packet must be the error of the thousandth
        // request.
        Response e = Next(c);
        ASSERT_EQ(e.b.size(), 32u);
        ASSERT_EQ(e.b[0], 0);
        EXPECT_EQ(e.b[1], BadWindow);
        // The wire field has 16 bits. After 66 batches 66000 requests have passed, more than
        // 65536, so the last rounds compare numbers that have started again from 0.
        EXPECT_EQ(c.o.Get16(e.b, 2), c.sequence & 0xFFFF) << round;
        EXPECT_EQ(c.o.Get32(e.b, 4), c.Id(77));
        EXPECT_EQ(c.o.Get16(e.b, 8), 0u) << "minor opcode of a core request";
        EXPECT_EQ(e.b[10], 8) << "major opcode";
    }
    EXPECT_TRUE(Sync(c).empty());
}

// ---------------------------------------------------------------------------------------------
// Crossing events

TEST_F(ProtocolTest, CrossingEventsNameTheRelationOfTheTwoWindows) {
    Client &a = Connect(true);
    const uint32_t r = Root();
    // In root coordinates top covers 10 to 210, mid 20 to 120 and leaf 30 to 60, side starts at
    // 160 and far at 400. The points below are chosen to lie in exactly the window they are named
    // for.
    const uint32_t top = a.Id(1), mid = a.Id(2), leaf = a.Id(3), side = a.Id(4), far = a.Id(5);
    const Mask m = EnterM | LeaveM;
    // Selecting on the root as well makes its own crossings visible; without it the moves that
    // start or end in the root would look incomplete.
    Do(a, SelectInput(a, r, m));
    Window(a, top, r, 10, 10, 200, 200, m);
    Window(a, mid, top, 10, 10, 100, 100, m);
    Window(a, leaf, mid, 10, 10, 30, 30, m);
    Window(a, side, top, 150, 150, 20, 20, m);
    Window(a, far, r, 400, 400, 20, 20, m);
    struct Point {
        int x, y;
    };
    const Point inRoot{300, 10}, inTop{15, 15}, inLeaf{35, 35}, inSide{165, 165},
        inFar{405, 405};
    struct Case {
        const char *what;
        Point from, to;
        std::vector<Seen> want;
        // An EnterNotify of a window passed on the way names the child towards the pointer: from
        // the root into the leaf, top is entered first and names mid. The window where the pointer
        // ends up names none, given here as 0.
        uint32_t childOfFirstEnter; // the child field of the first EnterNotify
    };
    // LeaveNotifys come first, from the inside out, then EnterNotifys from the outside in. The
    // closest common ancestor of unrelated windows hears nothing: top in the move from leaf to
    // side, the root in the move from leaf to far.
    const std::vector<Case> cases = {
        {"into an inferior two levels down", inTop, inLeaf,
         {{LeaveE, top, Inferior}, {EnterE, mid, Virtual}, {EnterE, leaf, Ancestor}}, leaf},
        {"out to an ancestor", inLeaf, inTop,
         {{LeaveE, leaf, Ancestor}, {LeaveE, mid, Virtual}, {EnterE, top, Inferior}}, 0},
        {"across to a cousin", inLeaf, inSide,
         {{LeaveE, leaf, Nonlinear},
          {LeaveE, mid, NonlinearVirtual},
          {EnterE, side, Nonlinear}},
         0},
        {"from the root into a leaf", inRoot, inLeaf,
         {{LeaveE, r, Inferior},
          {EnterE, top, Virtual},
          {EnterE, mid, Virtual},
          {EnterE, leaf, Ancestor}},
         mid},
        {"between two top-level trees", inLeaf, inFar,
         {{LeaveE, leaf, Nonlinear},
          {LeaveE, mid, NonlinearVirtual},
          {LeaveE, top, NonlinearVirtual},
          {EnterE, far, Nonlinear}},
         0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The move to the starting point causes crossings too; they are drained so that only the
        // move under test is compared.
        Motion(k.from.x, k.from.y);
        Events(a);
        Motion(k.to.x, k.to.y);
        std::vector<Ev> got = Events(a);
        EXPECT_EQ(Summary(got), k.want);
        for (const Ev &e : got) {
            EXPECT_EQ(e.b[30], Normal) << "mode";
            // The last byte holds two flags: 0x2 for same screen and 0x1 for focus, which is set
            // when the window is the focus or lies within it.
            EXPECT_EQ(e.b[31] & 0x2, 0x2) << "same screen";
            EXPECT_EQ(e.b[31] & 0x1, 0x1) << "focus: PointerRoot holds every window";
            EXPECT_EQ(e.S16(20), k.to.x);
        }
        for (const Ev &e : got) {
            if (e.Type() != EnterE) continue;
            EXPECT_EQ(e.U32(16), k.childOfFirstEnter);
            // Just the first EnterNotify is checked, as the table records its child alone.
            break;
        }
        // The LeaveNotify on a window the pointer leaves for an inferior names no child; a
        // virtual one names the child on the path.
        for (const Ev &e : got)
            if (e.Type() == LeaveE && e.Detail() == NonlinearVirtual && e.U32(12) == mid) {
                EXPECT_EQ(e.U32(16), leaf);
            }
    }
    // Mapping a window under the pointer moves it there, and unmapping moves it back.
    Motion(inRoot.x, inRoot.y);
    Events(a);
    const uint32_t cover = a.Id(6);
    // cover spans x 290 to 320 and y 0 to 30, around the pointer at 300,10. No Motion follows, so
    // the crossings must come from the change of windows itself.
    Window(a, cover, r, 290, 0, 30, 30, m);
    EXPECT_EQ(Summary(Events(a)),
              (std::vector<Seen>{{LeaveE, r, Inferior}, {EnterE, cover, Ancestor}}));
    Do(a, One(a, 10, cover));
    EXPECT_EQ(Summary(Events(a)),
              (std::vector<Seen>{{LeaveE, cover, Ancestor}, {EnterE, r, Inferior}}));
}

// ---------------------------------------------------------------------------------------------
// Grabs

TEST_F(ProtocolTest, APassiveButtonGrabActivatesReportsToTheGrabberAndEndsOnRelease) {
    // Owner events may not change the outcome here: the window under the pointer belongs to app
    // and not to the grabber wm, so reports go to the grab window either way.
    for (bool ownerEvents : {false, true}) {
        SCOPED_TRACE(ownerEvents ? "owner events" : "no owner events");
        Client &app = Connect(false);
        Client &wm = Connect(true);
        const uint32_t frame = wm.Id(1), inner = app.Id(1);
        Window(wm, frame, Root(), 10, 10, 100, 100, EnterM | LeaveM);
        // app selects the same events on inner that the grab asks for, so it would receive them
        // all if the grab failed to take over.
        Window(app, inner, frame, 10, 10, 50, 50,
               ButtonPressM | ButtonReleaseM | MotionM | EnterM | LeaveM);
        Do(wm, GrabButton(wm, frame, 1, 0x8000, ownerEvents,
                             ButtonPressM | ButtonReleaseM | MotionM | EnterM | LeaveM, 1));
        // The frame starts at 10 and inner at 20, so 30,30 is inside both, with inner as the
        // pointer's window.
        Motion(30, 30);
        Events(app);
        Events(wm);
        Press(1);
        // The grab window is the frame: the pointer "moves" from inner to it, told to those
        // who selected crossings (the grab starts after them), then the press to the grabber.
        std::vector<Ev> toWm = Events(wm), toApp = Events(app);
        EXPECT_EQ(Summary(toApp), (std::vector<Seen>{{LeaveE, inner, Ancestor}}));
        if (!toApp.empty()) {
            EXPECT_EQ(toApp[0].b[30], GrabMode);
        }
        EXPECT_EQ(Summary(toWm), (std::vector<Seen>{{EnterE, frame, Inferior},
                                                    {ButtonPressE, frame, 1}}));
        if (!toWm.empty()) {
            EXPECT_EQ(toWm[0].b[30], GrabMode);
            EXPECT_EQ(toWm[1].U32(16), inner) << "child";
            // The event position is relative to the grab window: 30 minus the frame's 10.
            EXPECT_EQ(toWm[1].S16(24), 20);
        }
        Motion(31, 31);
        EXPECT_TRUE(Events(app).empty()) << "the grab takes everything";
        EXPECT_EQ(Summary(Events(wm)), (std::vector<Seen>{{MotionE, frame, 0}}));
        Release(1);
        toWm = Events(wm);
        toApp = Events(app);
        // The release is still reported under the grab and ends it; the crossing back to inner
        // follows with mode Ungrab. In the other direction, at activation, the crossings came
        // before the press.
        EXPECT_EQ(Summary(toWm), (std::vector<Seen>{{ButtonReleaseE, frame, 1},
                                                    {LeaveE, frame, Inferior}}));
        EXPECT_EQ(Summary(toApp), (std::vector<Seen>{{EnterE, inner, Ancestor}}));
        if (!toApp.empty()) { EXPECT_EQ(toApp[0].b[30], UngrabMode); }
        EXPECT_EQ(corePointer->currentGrab, nullptr);
        // After the release the application hears its own motion again.
        Motion(32, 32);
        // One pixel further, so that there is a real movement to report.
        EXPECT_EQ(Summary(Events(app)), (std::vector<Seen>{{MotionE, inner, 0}}));
        EXPECT_TRUE(Events(wm).empty());
        DropClients();
    }
}

TEST_F(ProtocolTest, OwnerEventsReportOnTheGrabbersOwnWindows) {
    struct Case {
        const char *what;
        bool ownerEvents;
        int x, y; // where the press happens
        // The expected window can only be named once the clients have their ids, so each case
        // picks it from the four candidates through a function without captures.
        uint32_t (*window)(uint32_t grab, uint32_t own, uint32_t ownQuiet, uint32_t foreign);
    };
    // own covers 50 to 90 and quiet 150 to 190 inside the grab window, foreign starts at 300 on
    // the root. The three positions thus lie in a selecting window, a silent one, and another
    // client's.
    const Case cases[] = {
        {"no owner events: the grab window", false, 60, 60,
         [](uint32_t g, uint32_t, uint32_t, uint32_t) { return g; }},
        {"owner events, own selecting window", true, 60, 60,
         [](uint32_t, uint32_t own, uint32_t, uint32_t) { return own; }},
        {"owner events, own window without selection: grab window", true, 160, 160,
         [](uint32_t g, uint32_t, uint32_t, uint32_t) { return g; }},
        {"owner events, another client's window: grab window", true, 305, 305,
         [](uint32_t g, uint32_t, uint32_t, uint32_t) { return g; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Client &g = Connect(true);
        Client &o = Connect(false);
        const uint32_t grabWin = g.Id(1), own = g.Id(2), quiet = g.Id(3), foreign = o.Id(1);
        Window(g, grabWin, Root(), 0, 0, 250, 250);
        Window(g, own, grabWin, 50, 50, 40, 40, ButtonPressM);
        Window(g, quiet, grabWin, 150, 150, 40, 40);
        Window(o, foreign, Root(), 300, 300, 40, 40, ButtonPressM);
        Motion(k.x, k.y);
        // The pointer is already in place, so the grab is the last thing to happen before the
        // press.
        EXPECT_EQ(GrabStatus(g, GrabPointer(g, grabWin, k.ownerEvents, ButtonPressM, 1, 1)),
                  GrabSuccess);
        Press(1);
        Release(1);
        std::vector<Ev> got = Only(g, ButtonPressE);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].U32(12), k.window(grabWin, own, quiet, foreign));
        // In the last case the press lands on a window where o selected ButtonPress, and the
        // active grab still has to keep it from o.
        EXPECT_TRUE(Only(o, ButtonPressE).empty());
        // UngrabPointer before the clients go, so the next case starts with a free pointer.
        Do(g, Req(g.o, 27).C32(0).Done());
        DropClients();
    }
}

TEST_F(ProtocolTest, ReplayPointerHandsTheClickToTheApplicationBelow) {
    Client &app = Connect(true);
    Client &wm = Connect(false);
    const uint32_t frame = wm.Id(1), inner = app.Id(1);
    Window(wm, frame, Root(), 10, 10, 100, 100);
    Window(app, inner, frame, 10, 10, 50, 50, ButtonPressM | ButtonReleaseM);
    // A window manager's click to focus: a synchronous grab on the frame.
    Do(wm, GrabButton(wm, frame, 1, 0x8000, false, ButtonPressM, 0));
    Motion(30, 30);
    // The press activates the grab and freezes the pointer. wm has now seen it, and the server
    // holds back later pointer events until wm decides with AllowEvents.
    Press(1);
    EXPECT_EQ(Only(wm, ButtonPressE).size(), 1u);
    EXPECT_TRUE(corePointer->frozen) << "a synchronous grab freezes the pointer";
    Release(1); // queued while frozen
    EXPECT_TRUE(Only(app, ButtonPressE).empty());
    Do(wm, AllowEvents(wm, 2)); // ReplayPointer
    std::vector<Ev> got = Events(app);
    // The replay handles the press again as if the frame's grab were not there, so it reaches
    // inner and starts app's automatic grab. The queued release then follows to app and ends that
    // grab, which is why no grab is left.
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{ButtonPressE, inner, 1},
                                               {ButtonReleaseE, inner, 1}}));
    EXPECT_TRUE(Only(wm, ButtonPressE).empty()) << "the replay skips the frame's grab";
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    EXPECT_FALSE(corePointer->frozen);
    // The next click is grabbed again; AsyncPointer lets the rest flow to the grabber.
    Press(1);
    // The passive grab itself survives a replay; only the one activation was given up.
    EXPECT_EQ(Only(wm, ButtonPressE).size(), 1u);
    Release(1);
    // AsyncPointer ends the freeze but not the grab, so the queued release goes to wm, and the
    // grab ends with it.
    Do(wm, AllowEvents(wm, 0)); // AsyncPointer
    EXPECT_EQ(Only(wm, ButtonReleaseE).size(), 1u) << "with OldBugs a button grab takes releases";
    EXPECT_TRUE(Events(app).empty());
    EXPECT_EQ(corePointer->currentGrab, nullptr);
}

TEST_F(ProtocolTest, AKeyboardGrabMovesTheFocusWithGrabAndUngrabModes) {
    Client &a = Connect(false);
    Client &g = Connect(true);
    const uint32_t focusWin = a.Id(1), grabWin = g.Id(1);
    Window(a, focusWin, Root(), 0, 0, 50, 50, FocusM | KeyPressM);
    Window(g, grabWin, Root(), 100, 0, 50, 50, FocusM | KeyPressM);
    // The pointer stays outside both windows, so the focus events depend on the focus alone and
    // none with detail Pointer is mixed in.
    Motion(300, 300); // in the root, outside both
    Do(a, SetFocus(a, focusWin, 2));
    Events(a);
    Events(g);
    EXPECT_EQ(GrabStatus(g, GrabKeyboard(g, grabWin, false, 1, 1)), GrabSuccess);
    std::vector<Ev> toA = Events(a), toG = Events(g);
    // The two windows are siblings under the root, which makes the move Nonlinear on both sides.
    // The root lies between them, but nobody has selected focus events there.
    EXPECT_EQ(Summary(toA), (std::vector<Seen>{{FocusOutE, focusWin, Nonlinear}}));
    EXPECT_EQ(Summary(toG), (std::vector<Seen>{{FocusInE, grabWin, Nonlinear}}));
    if (!toA.empty()) { EXPECT_EQ(toA[0].b[8], GrabMode); }
    if (!toG.empty()) { EXPECT_EQ(toG[0].b[8], GrabMode); }
    // Keys go to the grab; a focus change under the grab is WhileGrabbed.
    Key(PlainKey, true);
    Key(PlainKey, false);
    // g selected KeyPress and no KeyRelease on its window, yet gets both: an active keyboard grab
    // without owner events reports all key events to the grab window.
    EXPECT_EQ(Summary(Events(g)), (std::vector<Seen>{{KeyPressE, grabWin, PlainKey},
                                                     {KeyReleaseE, grabWin, PlainKey}}));
    EXPECT_TRUE(Events(a).empty());
    Do(g, Req(g.o, 32).C32(0).Done());
    toA = Events(a);
    toG = Events(g);
    EXPECT_EQ(Summary(toG), (std::vector<Seen>{{FocusOutE, grabWin, Nonlinear}}));
    EXPECT_EQ(Summary(toA), (std::vector<Seen>{{FocusInE, focusWin, Nonlinear}}));
    if (!toA.empty()) { EXPECT_EQ(toA[0].b[8], UngrabMode); }
    if (!toG.empty()) { EXPECT_EQ(toG[0].b[8], UngrabMode); }
    // A SetInputFocus while grabbed reports WhileGrabbed.
    EXPECT_EQ(GrabStatus(g, GrabKeyboard(g, grabWin, false, 1, 1)), GrabSuccess);
    Events(a);
    Do(a, SetFocus(a, 1, 0)); // PointerRoot
    // Starts out false, so a FocusOut that does not come at all fails the check as well as one
    // with another mode. 3 is WhileGrabbed.
    bool whileGrabbed = false;
    for (const Ev &e : Events(a))
        if (e.Type() == FocusOutE && e.U32(4) == focusWin) whileGrabbed = e.b[8] == 3;
    EXPECT_TRUE(whileGrabbed);
    // Another client's grab attempt while g holds it.
    EXPECT_EQ(GrabStatus(a, GrabKeyboard(a, focusWin, false, 1, 1)), AlreadyGrabbed);
}

// ---------------------------------------------------------------------------------------------
// Window operations

TEST_F(ProtocolTest, RedirectedRequestsReachTheRedirectorAndChangeNothing) {
    Client &app = Connect(false);
    Client &wm = Connect(true);
    const uint32_t parent = app.Id(1), w = app.Id(2), over = app.Id(3);
    Window(app, parent, Root(), 0, 0, 300, 300);
    Window(app, w, parent, 10, 10, 50, 50, StructureM, false);
    // Attribute 0x200 with value 1 is override-redirect, which exempts this window from the
    // redirection that follows.
    Do(app, CreateWindow(app, over, parent, 100, 100, 20, 20, 1, 0, 0x200, {1}));
    // Selected after the windows exist, so wm gets no CreateNotify that would have to be drained.
    Do(wm, SelectInput(wm, parent, SubstructureRedirectM | SubstructureM));
    Events(app);
    // MapWindow: a MapRequest, and the window stays unmapped.
    Do(app, One(app, 8, w));
    // A redirected request is not carried out, so app, which selected structure events on w, must
    // hear nothing of a map.
    std::vector<Ev> got = Events(wm);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), MapRequestE);
    EXPECT_EQ(got[0].U32(4), parent);
    EXPECT_EQ(got[0].U32(8), w);
    EXPECT_TRUE(Events(app).empty());
    // Override-redirect windows map at once.
    Do(app, One(app, 8, over));
    EXPECT_EQ(Summary(Events(wm)), (std::vector<Seen>{{MapE, parent, 0}}));
    // ConfigureWindow: a ConfigureRequest with the values asked and the stacking fields.
    Do(app, Configure(app, w, 0x1 | 0x4 | 0x40, {33, 77, 0})); // x, width, stack Above
    // Values are 33 for x, 77 for the width and 0 for stack mode Above. The mask 0x1 + 0x4 + 0x40
    // = 0x45 tells wm which fields were asked for, and the rest is filled in from the window as it
    // stands.
    got = Events(wm);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), ConfigureRequestE);
    EXPECT_EQ(got[0].Detail(), 0) << "stack mode";
    EXPECT_EQ(got[0].U32(8), w);
    EXPECT_EQ(got[0].S16(16), 33);
    EXPECT_EQ(got[0].S16(18), 10) << "unchanged fields carry the current value";
    EXPECT_EQ(got[0].o.Get16(got[0].b, 20), 77u);
    EXPECT_EQ(got[0].o.Get16(got[0].b, 26), 0x45u) << "value mask";
    // The redirector itself is obeyed.
    Do(wm, One(wm, 8, w));
    // The same kinds of request from the client that holds the redirect take effect directly, and
    // app now hears MapNotify and ConfigureNotify on its window.
    Do(wm, Configure(wm, w, 0x1, {33}));
    got = Events(app);
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{MapE, w, 0}, {ConfigureE, w, 0}}));
    // CirculateWindow: a CirculateRequest.
    Events(wm);
    Do(app, One(app, 13, parent, 0)); // on the root: nobody redirects it
    Do(app, One(app, 13, parent, 0));
    Do(app, Configure(app, over, 0x1, {0}));
    Events(wm);
    // After wm's move w covers 33 to 83 across and 10 to 60 down. Moving over to 20,20 with its
    // size of 20 makes the two overlap, with over on top. CirculateWindow needs such an overlap,
    // since it acts only on a child that another one covers.
    Do(app, Configure(app, over, 0x1 | 0x2, {20, 20})); // over now covers w
    Events(wm);
    Do(app, One(app, 13, parent, 0)); // RaiseLowest
    got = Events(wm);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), CirculateRequestE);
    EXPECT_EQ(got[0].U32(8), w);
    EXPECT_EQ(got[0].b[16], 0) << "place on top";
    // The order is unchanged: w is still at the bottom, because raising it was left to wm.
    EXPECT_EQ(Children(app, parent), (std::vector<uint32_t>{w, over}));
    // ResizeRedirect: the size is asked of the redirector, a move still happens.
    Do(wm, SelectInput(wm, parent, SubstructureM));
    // wm gave up the redirect on the parent just before; with that still in force the whole
    // ConfigureWindow would have become a ConfigureRequest and the resize redirect would not come
    // into play.
    Do(wm, SelectInput(wm, w, ResizeRedirectM));
    Do(app, Configure(app, w, 0x1 | 0x4 | 0x8, {5, 90, 91}));
    got = Only(wm, ResizeRequestE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].U32(4), w);
    EXPECT_EQ(got[0].o.Get16(got[0].b, 8), 90u);
    EXPECT_EQ(got[0].o.Get16(got[0].b, 10), 91u);
    Response geometry = Ask(app, One(app, 14, w));
    // Only the size was withheld. The new x of 5 is in place, while the width is still 50 and not
    // the 90 asked for.
    EXPECT_EQ(geometry.b.size() >= 32 ? app.o.Get16(geometry.b, 12) : 0, 5u);
    EXPECT_EQ(geometry.b.size() >= 32 ? app.o.Get16(geometry.b, 16) : 0, 50u);
}

TEST_F(ProtocolTest, MapUnmapAndDestroyReportInProtocolOrder) {
    Client &a = Connect(true);
    Client &watch = Connect(false);
    const uint32_t top = a.Id(1), kid = a.Id(2), grandkid = a.Id(3), kid2 = a.Id(4);
    Window(a, top, Root(), 0, 0, 100, 100, 0, false);
    Window(a, kid, top, 0, 0, 50, 50, 0, false);
    Window(a, grandkid, kid, 0, 0, 20, 20, 0, false);
    Window(a, kid2, top, 60, 60, 20, 20, 0, false);
    // unmapped windows are watched from the start, with both masks, so each change can be told
    // twice: on the window through its structure mask and on its parent through the substructure
    // mask.
    for (uint32_t w : {top, kid, grandkid, kid2})
        Do(watch, SelectInput(watch, w, StructureM | SubstructureM | ExposureM));
    // MapSubwindows under an unmapped parent, then MapWindow of the top: each map is told to
    // the window and to its parent.
    Do(a, One(a, 9, top));
    // MapSubwindows reaches the direct children only, so grandkid needs a request of its own.
    // Within top the children are mapped from the top of the stack down: kid2 before kid.
    Do(a, One(a, 9, kid));
    EXPECT_EQ(Summary(Events(watch)),
              (std::vector<Seen>{{MapE, kid2, 0}, {MapE, top, 0}, {MapE, kid, 0}, {MapE, top, 0},
                                 {MapE, grandkid, 0}, {MapE, kid, 0}}));
    Do(a, One(a, 8, top));
    // The inferiors were mapped before and merely become viewable, which is no MapNotify. The
    // root's copy is not seen, as watch selected nothing there.
    EXPECT_EQ(Summary(Events(watch)), (std::vector<Seen>{{MapE, top, 0}}));
    // UnmapWindow: UnmapNotify to the window and its parent, from-configure false.
    Do(a, One(a, 10, kid2));
    std::vector<Ev> got = Events(watch);
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{UnmapE, kid2, 0}, {UnmapE, top, 0}}));
    // Byte 12 of an UnmapNotify is from-configure, true when a parent's resize unmapped the window
    // through its gravity.
    for (const Ev &e : got) EXPECT_EQ(e.b[12], 0);
    Do(a, One(a, 10, kid2)); // unmapping an unmapped window says nothing
    EXPECT_TRUE(Events(watch).empty());
    // DestroyWindow of a mapped top: UnmapNotify first, then DestroyNotify of the inferiors
    // before each window itself, the window last.
    Do(a, One(a, 4, top));
    got = Events(watch);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].Type(), UnmapE);
    std::vector<uint32_t> destroyed;
    for (const Ev &e : got)
        if (e.Type() == DestroyE && e.U32(4) == e.U32(8)) destroyed.push_back(e.U32(8));
    // Keeping events whose event window equals the destroyed window drops the parents' copies, so
    // the list has one entry per window: four in all.
    ASSERT_EQ(destroyed.size(), 4u);
    // The position in the destruction order; a smaller one means earlier.
    auto at = [&](uint32_t w) {
        return std::find(destroyed.begin(), destroyed.end(), w) - destroyed.begin();
    };
    EXPECT_LT(at(grandkid), at(kid));
    EXPECT_LT(at(kid), at(top));
    EXPECT_LT(at(kid2), at(top));
    EXPECT_EQ(destroyed.back(), top);
    // The parent hears of a child's end before its own.
    auto first = [&](uint32_t event, uint32_t window) {
        // Finds the DestroyNotify about window that was reported on event. Here kid gets one about
        // grandkid before the one about itself.
        return std::find_if(got.begin(), got.end(), [&](const Ev &e) {
                   return e.Type() == DestroyE && e.U32(4) == event && e.U32(8) == window;
               }) - got.begin();
    };
    EXPECT_LT(first(kid, grandkid), first(kid, kid));
}

TEST_F(ProtocolTest, StackingWithASiblingAndItsErrors) {
    Client &c = Connect(false);
    const uint32_t p = c.Id(1), a = c.Id(2), b = c.Id(3), d = c.Id(4), other = c.Id(5);
    Window(c, p, Root(), 0, 0, 300, 300, SubstructureM);
    // A new window goes on top of its siblings, so creating d, b, a in this order gives the stack
    // d, b, a from the bottom up.
    Window(c, d, p, 200, 200, 20, 20);
    Window(c, b, p, 30, 30, 40, 40);
    Window(c, a, p, 10, 10, 40, 40);
    Window(c, other, Root(), 0, 0, 5, 5);
    ASSERT_EQ(Children(c, p), (std::vector<uint32_t>{d, b, a}));
    Events(c);
    // Above a sibling: ConfigureNotify names the new sibling below.
    Do(c, Configure(c, d, 0x20 | 0x40, {b, 0}));
    // Stack mode 0 is Above: d leaves the bottom and lands directly over b, still below a.
    EXPECT_EQ(Children(c, p), (std::vector<uint32_t>{b, d, a}));
    std::vector<Ev> got = Only(c, ConfigureE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].U32(8), d);
    EXPECT_EQ(got[0].U32(12), b) << "above-sibling";
    // To the bottom: above-sibling None.
    Do(c, Configure(c, d, 0x40, {1}));
    got = Only(c, ConfigureE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].U32(12), 0u);
    // Stack modes run from 0 to 4 and the mask bits up to 0x40, so 5 and 0x80 are the first values
    // outside. A sibling may only come together with a stack mode, and must be another child of
    // the same parent.
    const std::vector<ErrorCase> errors = {
        {"a sibling without a stack mode", Configure(c, a, 0x20, {b}), BadMatch, AnyBadValue},
        {"a window that is no sibling", Configure(c, a, 0x20 | 0x40, {other, 0}), BadMatch,
         AnyBadValue},
        {"itself as sibling", Configure(c, a, 0x20 | 0x40, {a, 0}), BadMatch, AnyBadValue},
        {"a missing sibling", Configure(c, a, 0x20 | 0x40, {c.Id(40), 0}), BadWindow, c.Id(40)},
        {"stack mode 5", Configure(c, a, 0x40, {5}), BadValue, 5},
        {"a bit beyond the mask", Configure(c, a, 0x80, {0}), BadValue, AnyBadValue},
    };
    ExpectErrors(c, errors);
    // Still the order from before the errors, so no refused request restacked anything.
    EXPECT_EQ(Children(c, p), (std::vector<uint32_t>{d, b, a}));
}

TEST_F(ProtocolTest, ReparentingTellsTheOldAndTheNewParentOnceEach) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &a = Connect(msb);
        Client &watch = Connect(!msb);
        const uint32_t p1 = a.Id(1), p2 = a.Id(2), w = a.Id(3);
        Window(a, p1, Root(), 0, 0, 100, 100);
        Window(a, p2, Root(), 200, 0, 100, 100);
        Window(a, w, p1, 10, 10, 20, 20);
        // watch selects on both parents and on the window itself, so one reparent shows all three
        // ReparentNotifys.
        Do(watch, SelectInput(watch, p1, SubstructureM));
        Do(watch, SelectInput(watch, p2, SubstructureM));
        Do(watch, SelectInput(watch, w, StructureM));
        // A mapped window: unmapped, moved, mapped again.
        Do(a, Req(a.o, 7).C32(w).C32(p2).C16(3).C16(4).Done());
        std::vector<Ev> got = Events(watch);
        EXPECT_EQ(Summary(got), (std::vector<Seen>{{UnmapE, w, 0},
                                                   {UnmapE, p1, 0},
                                                   {ReparentE, w, 0},
                                                   {ReparentE, p1, 0},
                                                   {ReparentE, p2, 0},
                                                   {MapE, w, 0},
                                                   {MapE, p2, 0}}));
        for (const Ev &e : got) {
            if (e.Type() != ReparentE) continue;
            // The three ReparentNotifys differ in their event window alone; window, new parent and
            // position must agree in all of them.
            EXPECT_EQ(e.U32(8), w);
            EXPECT_EQ(e.U32(12), p2) << "the new parent";
            EXPECT_EQ(e.S16(16), 3);
            EXPECT_EQ(e.S16(18), 4);
        }
        // Into the parent it has: the parent hears of it once.
        Do(a, Req(a.o, 7).C32(w).C32(p2).C16(5).C16(6).Done());
        // Old and new parent are the same here, so a copy for each would tell p2 twice.
        got = Only(watch, ReparentE);
        EXPECT_EQ(Summary(got), (std::vector<Seen>{{ReparentE, w, 0}, {ReparentE, p2, 0}}));
        Response g = Ask(a, One(a, 14, w));
        ASSERT_GE(g.b.size(), 32u);
        // The move within the same parent still takes effect: x is now the 5 of the second
        // request, no longer 3.
        EXPECT_EQ(a.o.Get16(g.b, 12), 5u);
        DropClients();
    }
}

TEST_F(ProtocolTest, SubwindowsUnmapBottomFirstAndCirculationIsTold) {
    Client &a = Connect(false);
    const uint32_t p = a.Id(1), low = a.Id(2), mid = a.Id(3), high = a.Id(4);
    // p selects substructure events on itself only, so its children's changes arrive with p as the
    // event window and the child in the field at offset 8.
    Window(a, p, Root(), 0, 0, 200, 200, SubstructureM);
    Window(a, low, p, 0, 0, 50, 50);
    // mid starts at 20,20 and covers part of low, which spans 0 to 50. high at 150 touches
    // neither, so circulation must pass it over although it is at the top.
    Window(a, mid, p, 20, 20, 50, 50);
    Window(a, high, p, 150, 150, 10, 10);
    Events(a);
    // LowerHighest: the highest child that covers another goes to the bottom.
    Do(a, One(a, 13, p, 1));
    std::vector<Ev> got = Events(a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), CirculateE);
    EXPECT_EQ(got[0].U32(4), p);
    // high covers nobody, so the highest window that hides part of another is mid.
    EXPECT_EQ(got[0].U32(8), mid);
    EXPECT_EQ(got[0].b[16], 1) << "PlaceOnBottom";
    EXPECT_EQ(Children(a, p), (std::vector<uint32_t>{mid, low, high}));
    // RaiseLowest: the lowest child that something covers goes to the top.
    Do(a, One(a, 13, p, 0));
    got = Events(a);
    ASSERT_EQ(got.size(), 1u);
    // mid now lies at the bottom beneath low, which covers it, so it is the one to be raised.
    EXPECT_EQ(got[0].U32(8), mid);
    EXPECT_EQ(got[0].b[16], 0) << "PlaceOnTop";
    EXPECT_EQ(Children(a, p), (std::vector<uint32_t>{low, high, mid}));
    // UnmapSubwindows goes bottom to top.
    Do(a, One(a, 11, p));
    EXPECT_EQ(Summary(Events(a)),
              (std::vector<Seen>{{UnmapE, p, 0}, {UnmapE, p, 0}, {UnmapE, p, 0}}));
    // (the window fields tell the order)
    Do(a, One(a, 9, p));
    Events(a);
    Do(a, One(a, 11, p));
    std::vector<uint32_t> order;
    // The summary above shows the parent three times and cannot tell the children apart; offset 8
    // names the child that was unmapped.
    for (const Ev &e : Events(a)) order.push_back(e.U32(8));
    EXPECT_EQ(order, (std::vector<uint32_t>{low, high, mid}));
    // DestroySubwindows likewise.
    Do(a, One(a, 5, p));
    // The filter leaves only the destructions, so other events would not disturb the comparison of
    // the order.
    order.clear();
    for (const Ev &e : Events(a))
        if (e.Type() == DestroyE) order.push_back(e.U32(8));
    EXPECT_EQ(order, (std::vector<uint32_t>{low, high, mid}));
}

TEST_F(ProtocolTest, UnknownRequestsAndTheFieldsOfErrors) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        // units is the request's length in words; data goes into the second byte, where an
        // extension would have its minor opcode.
        struct Case {
            uint8_t major, data;
            int units;
        };
        // Opcode 0, the unused core opcodes, and extension opcodes nobody registered.
        const Case cases[] = {{0, 0, 1}, {120, 0, 1}, {126, 3, 2}, {128, 5, 1}, {200, 7, 3},
                              {255, 9, 1}};
        for (const Case &k : cases) {
            SCOPED_TRACE(int(k.major));
            Req r(c.o, k.major, k.data);
            // The request is filled up to its stated length, so the length agrees with what is
            // sent and the opcode is the one thing wrong.
            for (int i = 1; i < k.units; i++) r.C32(0);
            Send(c, r.Done());
            std::vector<Response> got = Sync(c);
            // Exactly one packet may come back: the error. A second one would mean that the server
            // took the rest of the request for another.
            ASSERT_EQ(got.size(), 1u);
            const Bytes &e = got[0].b;
            EXPECT_EQ(e[0], 0);
            EXPECT_EQ(e[1], BadRequest);
            EXPECT_EQ(c.o.Get16(e, 2), (c.sequence - 1) & 0xFFFF);
            // Even where the data byte is 3, 5, 7 or 9 the error must report minor opcode 0.
            EXPECT_EQ(c.o.Get16(e, 8), 0u) << "no extension to say a minor opcode";
            EXPECT_EQ(e[10], k.major);
        }
        DropClients();
    }
}

TEST_F(ProtocolTest, GetPropertyDeletesOnlyWhatItReadToTheEnd) {
    Client &c = Connect(true);
    const uint32_t w = c.Id(1);
    // These are predefined atoms of the core protocol, so no InternAtom is needed first.
    const Atom name = 39, STRING = 31, INTEGER = 19;
    Window(c, w, Root(), 0, 0, 10, 10, 0x400000);
    // Mode 0 replaces the value; format 8 with a length of 5 stores the five bytes of hello.
    Req change(c.o, 18, 0);
    change.C32(w).C32(name).C32(STRING).C8(8).C8(0).C16(0).C32(5).Str("hello");
    Do(c, change.Done());
    EXPECT_EQ(Only(c, PropertyE).size(), 1u);
    // Offset and length count 4-byte units whatever the property's format is, so a length of 10
    // would return up to 40 bytes.
    auto get = [&](Atom type, uint32_t offset, uint32_t length, bool del) {
        return Ask(c, Req(c.o, 20, del).C32(w).C32(name).C32(type).C32(offset).C32(length).Done());
    };
    // A type that does not match reads nothing and deletes nothing.
    Response r = get(INTEGER, 0, 10, true);
    // With a wrong type the reply is just its 32-byte header, but it still names the real type at
    // 8 and the full size at 12, so that the client can ask again. The delete flag has no effect
    // then.
    ASSERT_EQ(r.b.size(), 32u);
    EXPECT_EQ(c.o.Get32(r.b, 8), STRING);
    EXPECT_EQ(c.o.Get32(r.b, 12), 5u) << "bytes after: the whole length";
    // Read from offset 1 (4 bytes) to the end with delete: "o", then the property is gone,
    // and its PropertyNotify comes before the reply.
    Send(c, Req(c.o, 20, 1).C32(w).C32(name).C32(0).C32(1).C32(10).Done());
    // Offset 1 skips hell and leaves a single byte. Nothing remains after it, which is the
    // condition for the delete to happen. Sync is used in place of Ask here because the event in
    // front of the reply matters too.
    std::vector<Response> got = Sync(c);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Type(), PropertyE);
    EXPECT_EQ(got[0].b[16], 1) << "Deleted";
    EXPECT_EQ(got[1].Type(), 1);
    EXPECT_EQ(c.o.Get32(got[1].b, 16), 1u);
    EXPECT_EQ(got[1].b[32], 'o');
    // Type 0 is AnyPropertyType, so a property that still existed would be found; the None at
    // offset 8 proves it is gone.
    r = get(0, 0, 10, false);
    EXPECT_EQ(c.o.Get32(r.b, 8), 0u) << "gone";
}

TEST_F(ProtocolTest, APassiveKeyGrabTakesTheKeyboardUntilTheKeyIsReleased) {
    Client &a = Connect(true);
    Client &g = Connect(false);
    const uint32_t focusWin = a.Id(1), grabWin = g.Id(1);
    Window(g, grabWin, Root(), 0, 0, 200, 200, FocusM | KeyPressM | KeyReleaseM);
    Window(a, focusWin, grabWin, 10, 10, 50, 50, FocusM | KeyPressM | KeyReleaseM);
    // The pointer is inside the focus window as well, so keys go there whether the focus or the
    // pointer decides.
    Motion(20, 20); // in the focus window
    Do(a, SetFocus(a, focusWin, 2));
    Events(a);
    Events(g);
    // A grab of the key with any modifiers on an ancestor of the focus.
    Do(g, Req(g.o, 33, 0).C32(grabWin).C16(0x8000).C8(PlainKey).C8(1).C8(1).C8(0).C16(0).Done());
    Key(coredevices::ShiftKey, true); // Shift down: AnyModifier still matches
    // The grab is on PlainKey only, so Shift's own press goes the normal way to the focus window.
    EXPECT_EQ(Summary(Events(a)), (std::vector<Seen>{{KeyPressE, focusWin, coredevices::ShiftKey}}));
    Key(PlainKey, true);
    std::vector<Ev> toA = Events(a), toG = Events(g);
    // focusWin lies inside grabWin, so the focus leaves it towards an ancestor and enters grabWin
    // from an inferior. Both focus events come before the press that set off the grab.
    EXPECT_EQ(Summary(toA), (std::vector<Seen>{{FocusOutE, focusWin, Ancestor}}));
    EXPECT_EQ(Summary(toG),
              (std::vector<Seen>{{FocusInE, grabWin, Inferior}, {KeyPressE, grabWin, PlainKey}}));
    if (!toA.empty()) {
        EXPECT_EQ(toA[0].b[8], GrabMode);
    }
    if (toG.size() == 2) {
        EXPECT_EQ(toG[1].U32(16), focusWin) << "child";
        // Bit 0 of the state is Shift, which was pressed before. The grab asked for AnyModifier
        // and matched in spite of it.
        EXPECT_EQ(toG[1].o.Get16(toG[1].b, 28), 1u) << "state: Shift";
    }
    // Other keys go to the grab too; the grabbed key's release ends it.
    Key(coredevices::ShiftKey, false);
    Key(PlainKey, false);
    toA = Events(a);
    toG = Events(g);
    // Releasing Shift does not end the grab, as it is not the grabbed key; PlainKey's release is
    // reported to g first and then gives the focus back.
    EXPECT_EQ(Summary(toG), (std::vector<Seen>{{KeyReleaseE, grabWin, coredevices::ShiftKey},
                                               {KeyReleaseE, grabWin, PlainKey},
                                               {FocusOutE, grabWin, Inferior}}));
    // The focus comes back to the window, the last thing it hears.
    ASSERT_FALSE(toA.empty());
    EXPECT_EQ(Summary({toA.back()}), (std::vector<Seen>{{FocusInE, focusWin, Ancestor}}));
    EXPECT_EQ(toA.back().b[8], UngrabMode);
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr);
    Key(PlainKey + 1, true);
    // With the grab over, a key that g never grabbed reaches the focus window again.
    EXPECT_EQ(Summary(Events(a)), (std::vector<Seen>{{KeyPressE, focusWin, PlainKey + 1}}));
}

TEST_F(ProtocolTest, GrabPointerStatusesAndMovingTheGrab) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    const uint32_t w1 = a.Id(1), w2 = a.Id(2), hidden = a.Id(3), bw = b.Id(1);
    Window(a, w1, Root(), 0, 0, 100, 100, EnterM | LeaveM);
    Window(a, w2, Root(), 200, 0, 100, 100, EnterM | LeaveM);
    Window(a, hidden, Root(), 0, 200, 10, 10, 0, false);
    Window(b, bw, Root(), 400, 0, 10, 10);
    Motion(50, 50);
    Events(a);
    // hidden is not mapped and so not viewable. Neither a grab on it nor one confined to it may
    // succeed, and both report this as a status.
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, hidden, false, 0, 1, 1)), GrabNotViewable);
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, w1, false, 0, 1, 1, hidden)), GrabNotViewable)
        << "confined to an unmapped window";
    // The server's clock is brought up to date first; ten minutes, 600000 ms, are then added,
    // which lies in the future however long the test has run.
    RefreshCurrentTime();
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, w1, false, 0, 1, 1, 0,
                                        serverTime.milliseconds + 600000)),
              GrabInvalidTime);
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, w1, false, EnterM | LeaveM, 1, 1)), GrabSuccess);
    // While a holds the pointer another client is refused, although b's window is viewable and its
    // time is valid.
    EXPECT_EQ(GrabStatus(b, GrabPointer(b, bw, false, 0, 1, 1)), AlreadyGrabbed);
    // A time before the grab's own is invalid for its holder too.
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, w1, false, 0, 1, 1, 0, 1)), GrabInvalidTime);
    Events(a);
    // The holder moves the grab: crossings from the old grab window to the new, mode Grab,
    // reported under the old grab (so without owner events only on its window).
    EXPECT_EQ(GrabStatus(a, GrabPointer(a, w2, false, EnterM | LeaveM, 1, 1)), GrabSuccess);
    std::vector<Ev> got = Events(a);
    // The old grab on w1 reports the leave. The matching enter on w2 is not told: without owner
    // events the old grab reports on w1 alone, although a selected crossings on w2.
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{LeaveE, w1, Nonlinear}}));
    for (const Ev &e : got) EXPECT_EQ(e.b[30], GrabMode);
    // UngrabPointer by another client, or with a time before the grab, does nothing.
    Do(b, Req(b.o, 27).C32(0).Done());
    // Time 1 lies before the moment the grab began, so the server must ignore this request from
    // the holder.
    Do(a, Req(a.o, 27).C32(1).Done());
    EXPECT_NE(corePointer->currentGrab, nullptr);
    Do(a, Req(a.o, 27).C32(0).Done());
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    got = Events(a);
    // The pointer has been at 50,50 in w1 all along, so ending the grab on w2 brings it back
    // there. No grab filters these any more, so a's own selections show both.
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{LeaveE, w2, Nonlinear}, {EnterE, w1, Nonlinear}}));
    for (const Ev &e : got) EXPECT_EQ(e.b[30], UngrabMode);
}

TEST_F(ProtocolTest, ButtonMotionMasksFollowTheButtonsHeld) {
    Client &a = Connect(true);
    const uint32_t w = a.Id(1);
    // ButtonMotion means any button; the numbered masks ask for one particular button. Motion with
    // no button held matches none of them.
    constexpr Mask Button1Motion = 0x100, Button2Motion = 0x200, ButtonMotion = 0x2000;
    Window(a, w, Root(), 0, 0, 300, 300);
    Motion(10, 10);
    struct Case {
        const char *what;
        Mask mask;
        int button; // held during the motion, 0 for none
        bool reported;
    };
    const Case cases[] = {
        {"PointerMotion, nothing held", MotionM, 0, true},
        {"Button1Motion, nothing held", Button1Motion, 0, false},
        {"Button1Motion, button 1 held", Button1Motion, 1, true},
        {"Button1Motion, button 2 held", Button1Motion, 2, false},
        {"Button2Motion, button 2 held", Button2Motion, 2, true},
        {"ButtonMotion, button 3 held", ButtonMotion, 3, true},
        {"ButtonMotion, nothing held", ButtonMotion, 0, false},
    };
    // x goes up by one per case, so each Motion is a real move and the window stays the same.
    int x = 10;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Replaces the mask of the case before. ButtonPress is not selected, so the presses below
        // start no automatic grab and the motion is judged by the selection alone.
        Do(a, SelectInput(a, w, k.mask));
        if (k.button) Press(k.button);
        Motion(++x, 10);
        if (k.button) Release(k.button);
        std::vector<Ev> got = Only(a, MotionE);
        ASSERT_EQ(got.size(), k.reported ? 1u : 0u);
        if (k.reported) {
            // The button bits of the state start at 0x100 for button 1, so 0x80 shifted left by
            // the button number gives them: 0x100, 0x200, 0x400.
            EXPECT_EQ(got[0].o.Get16(got[0].b, 28),
                      k.button ? static_cast<unsigned>(0x80 << k.button) : 0u) << "state";
            // A detail of 0 is a full motion event, as opposed to the hint that PointerMotionHint
            // would give.
            EXPECT_EQ(got[0].Detail(), 0) << "Normal";
        }
    }
}

TEST_F(ProtocolTest, AnIconifiedSaveSetWindowIsMappedWhenItsManagerLeaves) {
    Client &app = Connect(false);
    Client &wm = Connect(true);
    const uint32_t top = app.Id(1), frame = wm.Id(1);
    Window(app, top, Root(), 30, 40, 50, 50, StructureM);
    Window(wm, frame, Root(), 10, 10, 100, 100);
    // ChangeSaveSet with mode 0 inserts app's window into wm's save-set. Without it the window
    // would be destroyed with the frame it is about to be put into.
    Do(wm, One(wm, 6, top, 0));
    Do(wm, Req(wm.o, 7).C32(top).C32(frame).C16(5).C16(6).Done());
    // wm unmaps the window inside its frame, as when a window is iconified. It must not stay
    // hidden once wm is gone.
    Do(wm, One(wm, 10, top));
    Events(app);
    // The client's index in the table is the upper part of its resource ids. It is taken before
    // the connection closes.
    int slot = static_cast<int>(wm.idBase >> CLIENTOFFSET);
    wm.raw->Close();
    // The server runs on this thread, so it notices the closed connection only while it is being
    // pumped.
    ASSERT_TRUE(PumpUntil([&] { return clientTable[slot] == nullptr; }));
    // Reparented to the root where it stood on the screen, and mapped.
    std::vector<Ev> got = Events(app);
    EXPECT_EQ(Summary(got), (std::vector<Seen>{{ReparentE, top, 0}, {MapE, top, 0}}));
    if (!got.empty()) {
        EXPECT_EQ(got[0].U32(12), Root());
        // The frame stood at 10,10 and the window at 5,6 inside it, so on the root it belongs at
        // 15,16, not at its first place 30,40.
        EXPECT_EQ(got[0].S16(16), 15);
        EXPECT_EQ(got[0].S16(18), 16);
    }
}

TEST_F(ProtocolTest, RepeatedButtonGrabsReplaceWhatTheyCover) {
    Client &wm = Connect(false);
    Client &app = Connect(true);
    const uint32_t frame = wm.Id(1), inner = app.Id(1);
    Window(wm, frame, Root(), 0, 0, 100, 100);
    Window(app, inner, frame, 10, 10, 50, 50, ButtonPressM);
    // Counts the frame's passive grabs by walking the server's own list. A window without optional
    // data has no list and counts 0.
    auto grabs = [&] {
        auto *w = static_cast<WindowPtr>(LookupResourceByType(frame, RT_WINDOW));
        int n = 0;
        for (GrabRec *g = w->windOpt ? w->windOpt->passiveGrabList : nullptr; g; g = g->next) n++;
        return n;
    };
    // A window manager grabbing the same button again on every focus change.
    for (int i = 0; i < 50; i++) Do(wm, GrabButton(wm, frame, 1, 0x8000, false, ButtonPressM, 1));
    // Fifty equal grabs leave one, so the list does not grow with repetition.
    EXPECT_EQ(grabs(), 1);
    // Specific modifiers under AnyModifier are covered and go; the other way round both stay,
    // and the newer one wins for its own combination.
    Do(wm, GrabButton(wm, frame, 2, 0x1, false, ButtonPressM, 1));
    // The AnyModifier grab on button 2 takes in the earlier one for Shift, so only one remains for
    // this button: together with button 1's that makes two.
    Do(wm, GrabButton(wm, frame, 2, 0x8000, false, ButtonPressM, 1));
    EXPECT_EQ(grabs(), 2);
    Do(wm, GrabButton(wm, frame, 3, 0x8000, false, ButtonPressM, 1));
    // Here the wide grab exists first and the one for Shift is added; as it does not cover the
    // older one, button 3 accounts for two entries and the total is four.
    Do(wm, GrabButton(wm, frame, 3, 0x1, true, ButtonPressM | ButtonReleaseM, 1));
    EXPECT_EQ(grabs(), 4);
    // An ungrab of part of a grab, then the whole grab again: button 1 keeps one grab.
    Do(wm, Req(wm.o, 29, 1).C32(frame).C16(0x4).C16(0).Done());
    // The ungrab took Control out of button 1's grab. Grabbing with AnyModifier again must replace
    // that reduced grab, so the total stays at four.
    Do(wm, GrabButton(wm, frame, 1, 0x8000, false, ButtonPressM, 1));
    EXPECT_EQ(grabs(), 4);
    // The grab that stays still works, and UngrabButton takes it.
    Motion(20, 20);
    Press(1);
    Release(1);
    EXPECT_EQ(Only(wm, ButtonPressE).size(), 1u);
    EXPECT_TRUE(Only(app, ButtonPressE).empty());
    // Button 0 is AnyButton and 0x8000 AnyModifier, so this one request removes the grabs of all
    // three buttons. The next press then reaches app, which could not see it before.
    Do(wm, Req(wm.o, 29, 0).C32(frame).C16(0x8000).C16(0).Done());
    EXPECT_EQ(grabs(), 0);
    Press(1);
    Release(1);
    EXPECT_EQ(Only(app, ButtonPressE).size(), 1u);
}

TEST_F(ProtocolTest, EventsReachOtherClientsDuringAServerGrab) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    const uint32_t w = a.Id(1);
    Window(a, w, Root(), 0, 0, 10, 10, 0, false);
    // b selects before the server is grabbed, because its requests are not handled afterwards.
    Do(b, SelectInput(b, w, StructureM));
    Do(a, Req(a.o, 36).Done()); // GrabServer
    Do(a, One(a, 8, w));
    // b's own requests wait, but what happens to its windows is told at once.
    Response ev = Next(b);
    // The event is read with Next, as Events would send a Sync for b, and its answer cannot come
    // while a holds the server.
    ASSERT_EQ(ev.b.size(), 32u);
    EXPECT_EQ(ev.Type(), MapE);
    EXPECT_EQ(b.o.Get32(ev.b, 8), w);
    // This request has to wait for the UngrabServer. Events may be used for b again after that,
    // and shows that the held request was carried out without an error.
    Send(b, Req(b.o, 127).Done());
    Do(a, Req(a.o, 37).Done()); // UngrabServer
    EXPECT_TRUE(Events(b).empty());
}

TEST_F(ProtocolTest, TheAutomaticGrabTakesTheSelectionAndOwnerGrabButton) {
    // With this bit in the selection that receives the press, the automatic grab behaves as if it
    // had owner events on.
    constexpr Mask OwnerGrabButton = 0x1000000;
    struct Case {
        const char *what;
        Mask onFirst;                 // a's selection where the press happens
        bool releaseOnSecond;         // a selects ButtonRelease on the window it ends in
        // The expected events, built from ids known only after connecting.
        std::vector<Seen> (*want)(uint32_t first, uint32_t second);
    };
    // Without OwnerGrabButton the release belongs to the press window even though the pointer is
    // over second. With it, second gets the release only if a selected it there; otherwise it
    // falls back to the press window.
    const Case cases[] = {
        {"release to the press window", ButtonPressM | ButtonReleaseM, true,
         [](uint32_t f, uint32_t) {
             return std::vector<Seen>{{ButtonPressE, f, 1}, {ButtonReleaseE, f, 1}};
         }},
        {"OwnerGrabButton: to the client's window under the pointer",
         ButtonPressM | ButtonReleaseM | OwnerGrabButton, true,
         [](uint32_t f, uint32_t s) {
             return std::vector<Seen>{{ButtonPressE, f, 1}, {ButtonReleaseE, s, 1}};
         }},
        {"OwnerGrabButton without a selection there: the press window",
         ButtonPressM | ButtonReleaseM | OwnerGrabButton, false,
         [](uint32_t f, uint32_t) {
             return std::vector<Seen>{{ButtonPressE, f, 1}, {ButtonReleaseE, f, 1}};
         }},
        {"no release selected: no release", ButtonPressM, true,
         [](uint32_t f, uint32_t) { return std::vector<Seen>{{ButtonPressE, f, 1}}; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Client &a = Connect(true);
        Client &b = Connect(false);
        const uint32_t first = a.Id(1), second = a.Id(2), foreign = b.Id(1);
        Window(a, first, Root(), 0, 0, 50, 50, k.onFirst);
        Window(a, second, Root(), 100, 0, 50, 50, k.releaseOnSecond ? ButtonReleaseM : 0);
        Window(b, foreign, Root(), 200, 0, 50, 50, ButtonPressM | ButtonReleaseM);
        Motion(10, 10);
        Press(1);
        // first covers 0 to 50, second 100 to 150 and foreign 200 to 250, so these moves take the
        // pointer through all three and end over second.
        Motion(110, 10);
        Motion(210, 10); // over the other client's window: still a's grab
        Motion(110, 10);
        Release(1);
        EXPECT_EQ(Summary(Events(a)), k.want(first, second));
        // b selected ButtonRelease where the pointer passed, and gets nothing because the grab
        // belongs to a.
        EXPECT_TRUE(Events(b).empty());
        EXPECT_EQ(corePointer->currentGrab, nullptr);
        DropClients();
    }
}

TEST_F(ProtocolTest, KeyboardMappingChangesAreToldToEveryClient) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    for (int i = 0; i < 3; i++) Do(b, Req(b.o, 127).Done());
    // Sends count keys with width symbols each, and the symbols rise by one: 2 keys from code 40
    // starting at 0x61 give key 40 the symbol 0x61 and key 41 the symbol 0x62.
    auto change = [&](Client &c, int first, int count, int width, uint32_t sym) {
        Req r(c.o, 100, static_cast<uint8_t>(count));
        r.C8(static_cast<uint8_t>(first)).C8(static_cast<uint8_t>(width)).C16(0);
        for (int i = 0; i < count * width; i++) r.C32(sym + i);
        return r.Done();
    };
    Do(a, change(a, 40, 2, 1, 0x61));
    for (Client *c : {&a, &b}) {
        // Neither client selected anything for this: MappingNotify cannot be selected and goes to
        // all clients.
        std::vector<Ev> got = Events(*c);
        ASSERT_EQ(got.size(), 1u);
        // 34 is MappingNotify, one past the codes in EventCode. Bytes 4 to 6 hold what changed,
        // the first key code and the count.
        EXPECT_EQ(got[0].Type(), 34);
        EXPECT_EQ(got[0].b[4], 1) << "MappingKeyboard";
        EXPECT_EQ(got[0].b[5], 40);
        EXPECT_EQ(got[0].b[6], 2);
    }
    Response r = Ask(b, Req(b.o, 101).C8(41).C8(1).C16(0).Done());
    // 32 bytes of header plus one 4-byte symbol, since one key was asked for and the map has one
    // symbol per key.
    ASSERT_EQ(r.b.size(), 36u);
    EXPECT_EQ(b.o.Get32(r.b, 32), 0x62u);
    // No key codes at all changes nothing and is no error.
    Do(a, change(a, 40, 0, 1, 0));
    EXPECT_TRUE(Events(b).empty());
    // Key codes run from 8 to 255. 7 lies below; two keys from 255 or seven from 250 would need
    // code 256. The length row announces two symbols and brings one.
    const std::vector<ErrorCase> errors = {
        {"first below the range", change(a, 7, 1, 1, 0), BadValue, 7},
        {"past the last key code", change(a, 255, 2, 1, 0), BadValue, 1},
        {"no symbols per key", change(a, 40, 1, 0, 0), BadValue, 0},
        {"length", Req(a.o, 100, 2).C8(40).C8(1).C16(0).C32(1).Done(), BadLength, AnyBadValue},
        {"GetKeyboardMapping past the end", Req(a.o, 101).C8(250).C8(7).C16(0).Done(), BadValue,
         7},
    };
    ExpectErrors(a, errors);
}

TEST_F(ProtocolTest, EveryFixedLengthRequestChecksItsLength) {
    // Core requests and their length in 4-byte units: exact, or the least for those marked
    // (QueryKeymap, with no arguments, takes any length here).
    struct Length {
        uint8_t major;
        int units;
        // True when a list may follow the fixed part: a longer request is then valid in itself, so
        // only the short one is tried.
        bool atLeast;
    };
    // For example, MapWindow (8) is exactly 2 words, so 1 and 3 are sent; ChangeGC (56) has at
    // least 3, so only 2 is sent.
    const Length lengths[] = {
        {1, 8, true},   {2, 3, true},   {3, 2, false},  {4, 2, false},  {5, 2, false},
        {6, 2, false},  {7, 4, false},  {8, 2, false},  {9, 2, false},  {10, 2, false},
        {11, 2, false}, {12, 3, true},  {13, 2, false}, {14, 2, false}, {15, 2, false},
        {16, 2, true},  {17, 2, false}, {18, 6, true},  {19, 3, false}, {20, 6, false},
        {21, 2, false}, {22, 4, false}, {23, 2, false}, {24, 6, false}, {25, 11, false},
        {26, 6, false}, {27, 2, false}, {28, 6, false}, {29, 3, false}, {30, 4, false},
        {31, 4, false}, {32, 2, false}, {33, 4, false}, {34, 3, false}, {35, 2, false},
        {36, 1, false}, {37, 1, false}, {38, 2, false}, {39, 4, false}, {40, 4, false},
        {41, 6, false}, {42, 3, false}, {43, 1, false}, {44, 1, true}, {45, 3, true},
        {46, 2, false}, {47, 2, false}, {48, 2, true},  {49, 2, true},  {50, 2, true},
        {51, 2, true},  {52, 1, false}, {53, 4, false}, {54, 2, false}, {55, 4, true},
        {56, 3, true},  {57, 4, false}, {58, 3, true},  {59, 3, true},  {60, 2, false},
        {61, 4, false}, {62, 7, false}, {63, 8, false}, {64, 3, true},  {65, 3, true},
        {66, 3, true},  {67, 3, true},  {68, 3, true},  {69, 4, true},  {70, 3, true},
        {71, 3, true},  {72, 6, true},  {73, 5, false}, {74, 4, true},  {75, 4, true},
        {76, 4, true},  {77, 4, true},  {78, 4, false}, {79, 2, false}, {80, 3, false},
        {81, 2, false}, {82, 2, false}, {83, 2, false}, {84, 4, false}, {85, 3, true},
        {86, 3, false}, {87, 4, false}, {88, 3, true},  {89, 2, true},  {90, 4, true},
        {91, 2, true},  {92, 3, true},  {93, 8, false}, {94, 8, false}, {95, 2, false},
        {96, 5, false}, {97, 3, false}, {98, 2, true},  {99, 1, false}, {100, 2, true},
        {101, 2, false}, {102, 2, true}, {103, 1, false}, {104, 1, false}, {105, 3, false},
        {106, 1, false}, {107, 3, false}, {108, 1, false}, {109, 2, true}, {110, 1, false},
        {111, 1, false}, {112, 1, false}, {113, 2, false}, {114, 3, true}, {115, 1, false},
        {117, 1, false}, {119, 1, false},
    };
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        for (const Length &k : lengths) {
            std::vector<int> wrong;
            if (k.units > 1) wrong.push_back(k.units - 1);
            if (!k.atLeast) wrong.push_back(k.units + 1);
            for (int units : wrong) {
                SCOPED_TRACE(testing::Message() << "opcode " << int(k.major) << ", " << units
                                                << " units");
                Req r(c.o, k.major);
                // The body is zeros, so ids in it are invalid as well. BadLength is still
                // expected, which shows that the length is checked before the contents.
                r.b.resize(static_cast<size_t>(units) * 4, 0);
                Error e = ErrorOf(c, r.Done());
                EXPECT_EQ(e.code, BadLength);
                EXPECT_EQ(e.major, k.major);
            }
        }
        DropClients();
    }
}

TEST_F(ProtocolTest, ListsOfFixedSizeItemsMustFillTheRequest) {
    Client &c = Connect(true);
    // The screen's default colormap is used, so StoreColors names a map that exists and the length
    // alone is at fault.
    const uint32_t w = c.Id(1), gc = c.Id(2), map = fake->defColormap;
    Window(c, w, Root(), 0, 0, 50, 50);
    Do(c, CreateGC(c, gc, w));
    struct Case {
        const char *what;
        uint8_t major;
        std::vector<uint32_t> head; // the words after the first
        // Items are 2 words for segments and rectangles, and 3 for arcs and colour items. An extra
        // of 5 on an arc list is one whole arc and two thirds of the next, so the complete item
        // must not make the request pass.
        int extraUnits;             // of list data, not a whole number of items
    };
    const Case cases[] = {
        {"PolySegment, half a segment", 66, {w, gc}, 1},
        {"PolyRectangle, half a rectangle", 67, {w, gc}, 1},
        {"PolyArc, a third of an arc", 68, {w, gc}, 1},
        {"PolyArc, two thirds of an arc", 68, {w, gc}, 2},
        {"PolyFillRectangle, half a rectangle", 70, {w, gc}, 3},
        {"PolyFillArc, two thirds of an arc", 71, {w, gc}, 5},
        {"SetClipRectangles, half a rectangle", 59, {gc, 0}, 1},
        {"StoreColors, a third of an item", 89, {map}, 1},
        {"StoreColors, two thirds of an item", 89, {map}, 5},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Req r(c.o, k.major);
        for (uint32_t v : k.head) r.C32(v);
        // The filler is the same in both halves of the word, so the byte order does not change its
        // value.
        for (int i = 0; i < k.extraUnits; i++) r.C32(0x00010001);
        Error e = ErrorOf(c, r.Done());
        EXPECT_EQ(e.code, BadLength);
        EXPECT_EQ(e.major, k.major);
    }
}

TEST_F(ProtocolTest, ARetainedClientsSelectionsAndPassiveGrabsGoWithItsConnection) {
    Client &app = Connect(false);
    Client &wm = Connect(true);
    const uint32_t top = app.Id(1), frame = wm.Id(1);
    Window(app, top, Root(), 0, 0, 100, 100);
    // Exclusive selections are spread over wm's own window, the root and app's window, because the
    // cleanup has to reach all three.
    Window(wm, frame, Root(), 200, 0, 50, 50, ButtonPressM | SubstructureRedirectM);
    Do(wm, SelectInput(wm, Root(), SubstructureRedirectM));
    Do(wm, SelectInput(wm, top, ButtonPressM));
    // This grab is synchronous: if it outlived wm, the click below would freeze the pointer with
    // nobody there to release it.
    Do(wm, GrabButton(wm, top, 1, 0x8000, false, ButtonPressM, 0)); // synchronous
    Do(wm, Req(wm.o, 33, 0).C32(top).C16(0x8000).C8(PlainKey).C8(1).C8(1).C8(0).C16(0).Done());
    Do(wm, Req(wm.o, 112, 1).Done()); // RetainPermanent
    const int slot = static_cast<int>(wm.idBase >> CLIENTOFFSET);
    const int connected = connectedClients;
    wm.raw->Close();
    // Waits on the number of connections and not on the table slot, since a retained client keeps
    // its slot.
    ASSERT_TRUE(PumpUntil([&] { return connectedClients == connected - 1; }));
    ASSERT_NE(clientTable[slot], nullptr) << "retained";
    EXPECT_NE(LookupResourceByType(frame, RT_WINDOW), nullptr) << "its windows stay";
    // Its selections are gone: others may take the exclusive ones.
    Client &next = Connect(false);
    // Do fails on BadAccess, so these requests prove that the exclusive masks on the root, on top
    // and on frame are free again.
    Do(next, SelectInput(next, Root(), SubstructureRedirectM));
    Do(app, SelectInput(app, top, ButtonPressM | KeyPressM));
    Do(next, SelectInput(next, frame, ButtonPressM));
    // Its passive grabs are gone: the click and the key reach the application, nothing
    // freezes.
    Motion(10, 10);
    Press(1);
    Release(1);
    Key(PlainKey, true);
    Key(PlainKey, false);
    // app selected the presses but not the releases, which leaves two events.
    EXPECT_EQ(Summary(Events(app)),
              (std::vector<Seen>{{ButtonPressE, top, 1}, {KeyPressE, top, PlainKey}}));
    EXPECT_FALSE(corePointer->frozen);
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    EXPECT_EQ(coreKeyboard->currentGrab, nullptr);
}


TEST_F(ProtocolTest, GetWindowAttributesTellsEachClientItsOwnMask) {
    Client &a = Connect(false);
    Client &b = Connect(true);
    const uint32_t w = a.Id(1), child = a.Id(2);
    Window(a, w, Root(), 0, 0, 50, 50, KeyPressM | ExposureM);
    Window(a, child, w, 0, 0, 10, 10, 0, false);
    Do(b, SelectInput(b, w, ButtonPressM | StructureM));
    Do(a, Attributes(a, w, 0x1000, {KeyReleaseM}));
    // The reply is 44 bytes, 12 beyond the basic 32, and the event masks lie in that extra part.
    // The size is checked before they are read.
    auto attributes = [&](Client &c, uint32_t id) {
        Response r = Ask(c, One(c, 3, id));
        EXPECT_EQ(r.b.size(), 44u);
        return r;
    };
    Response ra = attributes(a, w), rb = attributes(b, w);
    ASSERT_EQ(ra.b.size(), 44u);
    ASSERT_EQ(rb.b.size(), 44u);
    // The first mask in the reply is the union over all clients, the same for whoever asks; the
    // second is the asker's alone.
    const uint32_t all = KeyPressM | ExposureM | ButtonPressM | StructureM;
    EXPECT_EQ(a.o.Get32(ra.b, 32), all) << "all event masks";
    EXPECT_EQ(b.o.Get32(rb.b, 32), all);
    EXPECT_EQ(a.o.Get32(ra.b, 36), KeyPressM | ExposureM) << "your event mask";
    EXPECT_EQ(b.o.Get32(rb.b, 36), ButtonPressM | StructureM);
    EXPECT_EQ(a.o.Get16(ra.b, 40), KeyReleaseM) << "do-not-propagate";
    // The map state is 0 Unmapped, 1 Unviewable or 2 Viewable.
    EXPECT_EQ(ra.b[26], 2) << "Viewable";
    Response rc = attributes(a, child);
    ASSERT_EQ(rc.b.size(), 44u);
    EXPECT_EQ(rc.b[26], 0) << "Unmapped";
    Do(a, One(a, 8, child));
    // The child is mapped and then its parent unmapped. The child keeps its mapped state but
    // cannot be seen, which is the difference between Unviewable and Unmapped.
    Do(a, One(a, 10, w));
    rc = attributes(a, child);
    EXPECT_EQ(rc.b[26], 1) << "Unviewable: mapped under an unmapped parent";
    // b's selection goes with b.
    const int slot = static_cast<int>(b.idBase >> CLIENTOFFSET);
    b.raw->Close();
    ASSERT_TRUE(PumpUntil([&] { return clientTable[slot] == nullptr; }));
    ra = attributes(a, w);
    // The asker stays and b has gone, so the union shrinks to a's own selection.
    EXPECT_EQ(a.o.Get32(ra.b, 32), KeyPressM | ExposureM);
}


TEST_F(ProtocolTest, AButtonGrabConfinedToAnUnviewableWindowDoesNotActivate) {
    Client &app = Connect(true);
    Client &wm = Connect(false);
    const uint32_t frame = wm.Id(1), box = wm.Id(2), inner = app.Id(1);
    Window(wm, frame, Root(), 0, 0, 100, 100);
    // box is created but left unmapped. It is a confine-to window that exists but is not viewable.
    Window(wm, box, Root(), 300, 300, 50, 50, 0, false);
    Window(app, inner, frame, 10, 10, 50, 50, ButtonPressM | ButtonReleaseM);
    // The request is built by hand because the GrabButton helper has no confine-to argument. The
    // window is accepted when the grab is set up; whether it is viewable is decided at the press.
    auto grabButton = [&](uint32_t confineTo) {
        return Req(wm.o, 28, 0)
            .C32(frame)
            .C16(ButtonPressM)
            .C8(1)
            .C8(1)
            .C32(confineTo)
            .C32(0)
            .C8(1)
            .C8(0)
            .C16(0x8000)
            .Done();
    };
    Do(wm, grabButton(box));
    Motion(20, 20);
    // The confine-to window is not viewable: the press goes on as if there were no grab.
    Press(1);
    Release(1);
    // Both events are app's through its automatic grab, which also ends with the release, so no
    // grab is left afterwards.
    EXPECT_EQ(Summary(Events(app)), (std::vector<Seen>{{ButtonPressE, inner, 1},
                                                        {ButtonReleaseE, inner, 1}}));
    EXPECT_TRUE(Events(wm).empty());
    EXPECT_EQ(corePointer->currentGrab, nullptr);
    // Once it is mapped, the grab takes the press.
    Do(wm, One(wm, 8, box));
    // The passive grab was not removed by the failed activation, and works on this press without
    // being set again.
    Press(1);
    EXPECT_EQ(Only(wm, ButtonPressE).size(), 1u);
    EXPECT_TRUE(Events(app).empty());
    ASSERT_NE(corePointer->currentGrab, nullptr);
    EXPECT_EQ(corePointer->currentGrab->confineTo->drawable.id, box);
    // Ends the active grab, so the pointer is free when the fixture is taken down.
    Release(1);
}

} // namespace
