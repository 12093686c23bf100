// Core requests as raw clients of both byte orders send them over loopback, against the real
// OS layer, dispatcher and window layer on a recording screen: properties, atoms, selections,
// save sets, host access, the screen saver, coordinates and the errors of every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "events.h"
#include "extension.h"
#include "generation.h"
#include "loopback_core.h"
#include "mi.h"
#include "os.h"
#include "os_env.h"
#include "property.h"
#include "raw_client.h"
#include "raw_request_fixture.h"
#include "resource.h"
#include "screen.h"
#include "screen/fake_screen.h"
#include "selection.h"
#include "window.h"

// ---------------------------------------------------------------------------------------------
// What the frame and the back end give the protocol core here.

Bool hvMessagePending() {
    // A fixed answer, so nothing in these tests depends on a window system message being queued.
    return FALSE;
}

namespace {

// Every event the window and property layers hand to DeliverWindowEvent.
struct Delivered {
    // The id is kept rather than the window pointer, so an entry can still be matched after its
    // window has been destroyed.
    XID window;
    EventRec ev;
    // The top bit of an event's first byte marks an event sent by SendEvent. It is masked off, so
    // 0x9C and 0x1C both give type 28.
    int Type() const { return ev.bytes[0] & 0x7F; }
};
// Filled by the link-time wrapper below and shared by the whole program. A test that checks events
// clears it just before the step it looks at, so that set-up traffic is not counted.
std::vector<Delivered> delivered;

// Calls of the clipboard bridge's hooks.
std::vector<std::string> bridgeCalls;
// What the selection hook returns for a SelectionRequest: 1 makes the bridge take the conversion,
// 0 makes it decline. The server's next step depends on this value.
int bridgeTakesRequests = 0;

} // namespace

// Event delivery is taken at link time (--wrap), so the real event layer can stand beside.
extern "C" int __wrap__Z18DeliverWindowEventP9WindowRecP8EventReciS0_(WindowRec *window,
                                                                      EventRec *events, int count,
                                                                      WindowRec *) {
    // The events are copied, so the caller may reuse its array. Returning count claims that all of
    // them were delivered, and the real function is not called. A PropertyNotify recorded here
    // therefore does not reach a client's socket. The function's name spells out the mangled
    // parameter list, so a change to the signature of DeliverWindowEvent needs a new name here and
    // in the link option.
    for (int i = 0; i < count; i++) delivered.push_back({window->drawable.id, events[i]});
    return count;
}
int hvSelectionEventHook(WindowPtr, EventRec *event) {
    // The first byte is logged unmasked: 29 is SelectionClear, 30 is SelectionRequest. The setting
    // applies to 30 alone, and other events get 0.
    bridgeCalls.push_back("event " + std::to_string(event->bytes[0]));
    return event->bytes[0] == 30 ? bridgeTakesRequests : 0;
}
void hvSelectionOwnerQueried(Atom selection, XID owner) {
    bridgeCalls.push_back("queried " + std::to_string(selection) + " " + std::to_string(owner));
}
void hvSetWithdrawnState(WindowPtr window) {
    bridgeCalls.push_back("withdrawn " + std::to_string(window->drawable.id));
}
void hvClipboardToCutBuffer(WindowPtr, Atom property) {
    bridgeCalls.push_back("cut buffer " + std::to_string(property));
}

namespace {

using namespace rawreq;

constexpr Mask PropertyChangeMask = 0x400000;
constexpr int PropertyNotifyType = 28;
// Predefined atoms have numbers fixed by the protocol, so the tests use them without interning.
// Expected bridge strings such as "cut buffer 9" and "queried 2" repeat these numbers as text.
constexpr Atom XA_STRING = 31, XA_INTEGER = 19, XA_ATOM = 4, XA_WM_NAME = 39, XA_SECONDARY = 2,
               XA_CUT_BUFFER0 = 9, XA_WINDOW = 33;

class RequestsTest : public RawRequestTest {
protected:
    void SetUp() override {
        // The recorders are globals that outlive a test, so they are emptied before the base
        // set-up starts the server. The event list is emptied once more at the end, to drop
        // whatever that set-up delivered.
        delivered.clear();
        bridgeCalls.clear();
        bridgeTakesRequests = 0;
        screenSaverOn = 1;
        RawRequestTest::SetUp();
        // Milliseconds, while the protocol counts seconds: 600000 reads back as 600. These lines
        // follow the base set-up so that they win over any values it leaves, and a test which
        // changed them does not affect the next.
        saverTimeout = saverInterval = 600000;
        saverPreferBlanking = saverAllowExposures = 1;
        delivered.clear();
    }

    // Requests.
    Bytes ChangeProperty(Client &c, uint32_t window, Atom property, Atom type, int format, int mode,
                         const std::vector<uint32_t> &units) {
        // The mode travels in the header's data byte. The count field holds units, not bytes:
        // {0x1234, 0xFFFE} with format 16 sends a count of 2 and four bytes of data. A format
        // other than 8, 16 or 32 would send a count with no data behind it.
        Req r(c.o, 18, static_cast<uint8_t>(mode));
        r.C32(window).C32(property).C32(type).C8(static_cast<uint8_t>(format)).C8(0).C8(0).C8(0);
        r.C32(static_cast<uint32_t>(units.size()));
        for (uint32_t u : units) {
            // Units are narrowed to the format's width and written in the client's own byte order,
            // so one list of numbers serves both kinds of client.
            if (format == 8) r.C8(static_cast<uint8_t>(u));
            if (format == 16) r.C16(u);
            if (format == 32) r.C32(u);
        }
        return r.Done();
    }
    Bytes GetProperty(Client &c, uint32_t window, Atom property, Atom type, uint32_t offset,
                      uint32_t length, bool del = false) {
        // The delete flag is the header's data byte and is 0 or 1 here. A test of a wrong flag has
        // to build its request by hand, as the error table does with 2. Type 0 matches a property
        // of any type.
        return Req(c.o, 20, del).C32(window).C32(property).C32(type).C32(offset).C32(length).Done();
    }
    Bytes InternAtom(Client &c, const std::string &name, bool onlyIfExists) {
        // The length comes from the string object and not from a terminator, so names with NUL
        // bytes inside are sent whole.
        return Req(c.o, 16, onlyIfExists)
            .C16(static_cast<unsigned>(name.size()))
            .C16(0)
            .Str(name)
            .Done();
    }
    Bytes SetSelectionOwner(Client &c, uint32_t owner, Atom selection, uint32_t time) {
        // Owner 0 means no owner. Time 0 is CurrentTime, which the server replaces with its own
        // clock; other times are compared with that clock and with the last change.
        return Req(c.o, 22).C32(owner).C32(selection).C32(time).Done();
    }
    Bytes ConvertSelection(Client &c, uint32_t requestor, Atom selection, Atom target,
                           Atom property, uint32_t time) {
        return Req(c.o, 24)
            .C32(requestor)
            .C32(selection)
            .C32(target)
            .C32(property)
            .C32(time)
            .Done();
    }
    Bytes Single(Client &c, uint8_t major, uint32_t id, uint8_t data = 0) {
        // Serves the requests whose body is a single id, such as DestroyWindow (4), MapWindow (8)
        // or GetAtomName (17). The data byte carries a mode or direction where the request has
        // one, as in ChangeSaveSet and CirculateWindow.
        return Req(c.o, major, data).C32(id).Done();
    }

    // What GetProperty answered: format, type, bytes-after, items and the values read back
    // in the client's order.
    struct Value {
        // Format is 0 for a property that does not exist and -1 when no proper reply came, so a
        // failed request cannot pass for a missing property.
        int format;
        Atom type;
        uint32_t after;
        uint32_t items;
        std::vector<uint32_t> units;
        // Memberwise equality lets a test compare a whole list of answers with a table in one
        // step.
        bool operator==(const Value &) const = default;
    };
    Value Get(Client &c, uint32_t window, Atom property, Atom type = 0, uint32_t offset = 0,
              uint32_t length = 1000, bool del = false) {
        // Sends the request and decodes the reply in the client's byte order, so the results of
        // both kinds of client can be compared directly.
        Response r = Ask(c, GetProperty(c, window, property, type, offset, length, del));
        Value v{};
        // A reply starts with 1 and has at least 32 bytes; an error starts with 0. Both checks
        // come before any field is read.
        if (r.b.size() < 32 || r.b[0] != 1) return {-1, 0, 0, 0, {}};
        v.format = r.b[1];
        v.type = c.o.Get32(r.b, 8);
        v.after = c.o.Get32(r.b, 12);
        v.items = c.o.Get32(r.b, 16);
        for (uint32_t i = 0; i < v.items; i++) {
            // Units are packed behind the 32-byte header without padding between them. With format
            // 16 the third unit starts at 32 + 2 * 2 = 36. A missing property has no items, so the
            // loop does not run for format 0.
            size_t at = 32 + i * static_cast<size_t>(v.format / 8);
            if (v.format == 8) v.units.push_back(r.b[at]);
            if (v.format == 16) v.units.push_back(c.o.Get16(r.b, at));
            if (v.format == 32) v.units.push_back(c.o.Get32(r.b, at));
        }
        return v;
    }
    // The property events delivered for a window: name and state.
    std::vector<std::pair<Atom, int>> PropertyEvents(uint32_t window) const {
        std::vector<std::pair<Atom, int>> out;
        // The wrapper sees events inside the server, before they are put into a client's byte
        // order. The atom at byte 8 is therefore read without the client's Order, whatever kind of
        // client caused the event. Byte 16 is the state: new value or deleted.
        for (const Delivered &d : delivered)
            if (d.Type() == PropertyNotifyType && d.window == window)
                out.push_back({GetCard32(d.ev.bytes, 8), d.ev.bytes[16]});
        return out;
    }
    WindowPtr WindowOf(uint32_t id) const {
        // The lookup yields null once the window is gone, which the tests use as proof of
        // destruction. A pointer obtained earlier must not be used after that.
        return static_cast<WindowPtr>(LookupResourceByType(id, RT_WINDOW));
    }

};

// ---------------------------------------------------------------------------------------------
// Properties

TEST_F(RequestsTest, PropertiesReadBackAlikeInBothByteOrders) {
    // Indexed by the byte order flag: 0 for the little-endian client, 1 for the big-endian one.
    // The two runs are compared with the same table after the loop.
    std::vector<Value> seen[2];
    std::vector<std::vector<std::pair<Atom, int>>> events[2];
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t w = c.Id(1);
        Quiet(c, CreateWindow(c, w, root->drawable.id, 0, 0, 10, 10));
        delivered.clear();
        auto &s = seen[msb];
        // Each format, read back whole.
        Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, {'a', 'b', 'c'}));
        Quiet(c,
              ChangeProperty(c, w, XA_INTEGER, XA_INTEGER, 16, PropModeReplace, {0x1234, 0xFFFE}));
        Quiet(c, ChangeProperty(c, w, XA_ATOM, XA_ATOM, 32, PropModeReplace, {0x01020304, 7}));
        s.push_back(Get(c, w, XA_WM_NAME));
        s.push_back(Get(c, w, XA_INTEGER));
        s.push_back(Get(c, w, XA_ATOM));
        // Append and prepend keep the units in order.
        Quiet(c, ChangeProperty(c, w, XA_INTEGER, XA_INTEGER, 16, PropModeAppend, {5}));
        // The new units go in front as a block and are not reversed. Starting from 0x1234, 0xFFFE,
        // the append adds 5 and this prepend adds 9, 8, which gives 9, 8, 0x1234, 0xFFFE, 5.
        Quiet(c, ChangeProperty(c, w, XA_INTEGER, XA_INTEGER, 16, PropModePrepend, {9, 8}));
        s.push_back(Get(c, w, XA_INTEGER));
        // Offsets count 4-byte units; the length cuts and bytes-after tells the rest.
        s.push_back(Get(c, w, XA_INTEGER, 0, 1, 1));
        // The value is ten bytes long. The read above skips 4 bytes and takes 4, leaving 2. This
        // one takes the first 4 and leaves 6.
        s.push_back(Get(c, w, XA_INTEGER, 0, 0, 1));
        // A type that does not match: the whole length as bytes-after, nothing read.
        s.push_back(Get(c, w, XA_INTEGER, XA_STRING));
        // A missing property: format 0, type None.
        s.push_back(Get(c, w, XA_CUT_BUFFER0));
        // Delete with a short read keeps it; a read to the end deletes it.
        s.push_back(Get(c, w, XA_ATOM, 0, 0, 1, true));
        // The value has eight bytes. The request above asked to delete but read four and left
        // four, so the property stayed. This one reads all eight with nothing left, so the reply
        // still carries the value and the property goes afterwards; the next read finds format 0.
        s.push_back(Get(c, w, XA_ATOM, 0, 0, 2, true));
        s.push_back(Get(c, w, XA_ATOM));
        events[msb].push_back(PropertyEvents(w));
        // Six events for eleven reads and five changes: plain reads announce nothing, and neither
        // does the delete request that stopped short. Append and prepend count as new values.
        EXPECT_EQ(PropertyEvents(w),
                  (std::vector<std::pair<Atom, int>>{{XA_WM_NAME, PropertyNewValue},
                                                     {XA_INTEGER, PropertyNewValue},
                                                     {XA_ATOM, PropertyNewValue},
                                                     {XA_INTEGER, PropertyNewValue},
                                                     {XA_INTEGER, PropertyNewValue},
                                                     {XA_ATOM, PropertyDelete}}));
    }
    // One row for each read above, in order. The rows hold for both clients because the units were
    // decoded in the order in which they were sent. In the row with the mismatched type, the
    // property's real type and format come back with all ten bytes still unread.
    const std::vector<Value> expected = {
        {8, XA_STRING, 0, 3, {'a', 'b', 'c'}},
        {16, XA_INTEGER, 0, 2, {0x1234, 0xFFFE}},
        {32, XA_ATOM, 0, 2, {0x01020304, 7}},
        {16, XA_INTEGER, 0, 5, {9, 8, 0x1234, 0xFFFE, 5}},
        {16, XA_INTEGER, 2, 2, {0x1234, 0xFFFE}},
        {16, XA_INTEGER, 6, 2, {9, 8}},
        {16, XA_INTEGER, 10, 0, {}},
        {0, 0, 0, 0, {}},
        {32, XA_ATOM, 4, 1, {0x01020304}},
        {32, XA_ATOM, 0, 2, {0x01020304, 7}},
        {0, 0, 0, 0, {}},
    };
    EXPECT_EQ(seen[0], expected);
    EXPECT_EQ(seen[1], expected);
    EXPECT_EQ(events[0], events[1]);
}

TEST_F(RequestsTest, PropertyEdgesOfChangeAndGet) {
    Client &c = Connect(false);
    const uint32_t w = c.Id(1);
    Quiet(c, CreateWindow(c, w, root->drawable.id, 0, 0, 10, 10));
    // Prepend to nothing makes the property; Append with another type or format is BadMatch
    // and changes nothing; Replace changes both.
    Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 8, PropModePrepend, {'x'}));
    // The property did not exist, so the prepend had no type or format to match and took those of
    // the request.
    EXPECT_EQ(Get(c, w, XA_WM_NAME), (Value{8, XA_STRING, 0, 1, {'x'}}));
    EXPECT_EQ(
        ErrorOf(c, ChangeProperty(c, w, XA_WM_NAME, XA_INTEGER, 8, PropModeAppend, {'y'})).code,
        BadMatch);
    // The type matches here and the format does not; in the case above it was the other way round.
    // Each mismatch alone is enough for the error.
    EXPECT_EQ(ErrorOf(c, ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 16, PropModeAppend, {1})).code,
              BadMatch);
    EXPECT_EQ(Get(c, w, XA_WM_NAME), (Value{8, XA_STRING, 0, 1, {'x'}}));
    Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_INTEGER, 32, PropModeReplace, {1, 2}));
    EXPECT_EQ(Get(c, w, XA_WM_NAME), (Value{32, XA_INTEGER, 0, 2, {1, 2}}));
    // Replace with nothing leaves an empty property that still exists.
    Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, {}));
    // Format 8 with no items is what tells an empty property from a missing one, which would
    // answer with format 0 and type None.
    EXPECT_EQ(Get(c, w, XA_WM_NAME), (Value{8, XA_STRING, 0, 0, {}}));
    // Eight bytes: offset 2 reads nothing, offset 3 is BadValue with 3.
    Quiet(c, ChangeProperty(c, w, XA_ATOM, XA_ATOM, 32, PropModeReplace, {1, 2}));
    // Offset 2 is byte 8, exactly the end of the value, which is allowed. Offset 3 is byte 12,
    // past the end, and the error names the offset in 4-byte units as it was sent.
    EXPECT_EQ(Get(c, w, XA_ATOM, 0, 2), (Value{32, XA_ATOM, 0, 0, {}}));
    Error e = ErrorOf(c, GetProperty(c, w, XA_ATOM, 0, 3, 1));
    EXPECT_EQ(e.code, BadValue);
    EXPECT_EQ(e.badValue, 3u);
    // A long-length of 2^30 and more reads the rest, without wrapping.
    EXPECT_EQ(Get(c, w, XA_ATOM, 0, 1, 0xFFFFFFFF), (Value{32, XA_ATOM, 0, 1, {2}}));
    // Newest first.
    Response list = Ask(c, Single(c, 21, w));
    // A 32-byte header and two atoms of 4 bytes. The size is asserted first because the lines
    // below read up to byte 40.
    ASSERT_EQ(list.b.size(), 40u);
    EXPECT_EQ(c.o.Get16(list.b, 8), 2u);
    EXPECT_EQ(c.o.Get32(list.b, 32), XA_ATOM);
    EXPECT_EQ(c.o.Get32(list.b, 36), XA_WM_NAME);
    // DeleteProperty of the last ones lets the window drop its optional record.
    Quiet(c, Req(c.o, 19).C32(w).C32(XA_ATOM).Done());
    Quiet(c, Req(c.o, 19).C32(w).C32(XA_WM_NAME).Done());
    // The name is already gone. Deleting a property that is not there is no error, and it must
    // also work on a window with no properties left.
    Quiet(c, Req(c.o, 19).C32(w).C32(XA_WM_NAME).Done());
    EXPECT_EQ(WindowOf(w)->windOpt, nullptr);
    // GetProperty asks the clipboard bridge first, even for a missing window.
    bridgeCalls.clear();
    EXPECT_EQ(ErrorOf(c, GetProperty(c, c.Id(99), XA_CUT_BUFFER0, 0, 0, 1)).code, BadWindow);
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"cut buffer 9"}));
}

TEST_F(RequestsTest, AppendAndPrependStopAtTheSizeCap) {
    Client &c = Connect(false);
    const uint32_t w = c.Id(1);
    Quiet(c, CreateWindow(c, w, root->drawable.id, 0, 0, 10, 10));
    // Eight units of 4 bytes make the 32 bytes that the sizes below are added to.
    Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_INTEGER, 32, PropModeReplace,
                            {1, 2, 3, 4, 5, 6, 7, 8}));
    // Sizes that pass the cap, or wrap 32 bits, are refused before the value is read.
    const uint32_t unit[1] = {0};
    WindowPtr window = WindowOf(w);
    // Together with the eight units already there this is one unit more than the cap allows: cap /
    // 4 - 7 + 8 = cap / 4 + 1.
    const CARD32 justOver = static_cast<CARD32>(MaxPropertyBytes / 4) - 7;
    for (int mode : {PropModeAppend, PropModePrepend}) {
        SCOPED_TRACE(mode);
        delivered.clear();
        EXPECT_EQ(StoreWindowProperty(window, XA_WM_NAME, XA_INTEGER, 32, mode, justOver, unit),
                  BadAlloc);
        // In 32 bits, 0xFFFFFFFF * 4 is 0xFFFFFFFC, and adding the old 32 bytes wraps round to 28.
        // A size check done in 32 bits would accept that.
        EXPECT_EQ(StoreWindowProperty(window, XA_WM_NAME, XA_INTEGER, 32, mode, 0xFFFFFFFFu, unit),
                  BadAlloc);
        // The size wraps here too, 0x80000000 * 2 being 2^32, but the property has format 32. The
        // mismatch of the formats is what gets reported, so that check comes before the one on
        // size.
        EXPECT_EQ(StoreWindowProperty(window, XA_WM_NAME, XA_INTEGER, 16, mode, 0x80000000u, unit),
                  BadMatch);
        EXPECT_TRUE(PropertyEvents(w).empty()) << "a failed store says nothing";
    }
    // Replace has no old value to add to, so the product itself has to be caught: 0x40000000 * 4
    // is 2^32, which is 0 in 32 bits and would look like an empty property.
    EXPECT_EQ(
        StoreWindowProperty(window, XA_STRING, XA_INTEGER, 32, PropModeReplace, 0x40000000u, unit),
        BadAlloc);
    EXPECT_EQ(Get(c, w, XA_WM_NAME).units, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Get(c, w, XA_STRING).format, 0) << "no property made";
}

TEST_F(RequestsTest, RotatePropertiesMovesNamesAndAnnouncesThem) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t w = c.Id(1);
        Quiet(c, CreateWindow(c, w, root->drawable.id, 0, 0, 10, 10));
        const Atom a = XA_PRIMARY, b = XA_SECONDARY, d = XA_STRING;
        // Each property holds its own name as its value, so after a rotation the value shows where
        // it came from.
        for (Atom name : {a, b, d})
            Quiet(c, ChangeProperty(c, w, name, XA_INTEGER, 32, PropModeReplace, {name}));
        auto rotate = [&](int delta, std::vector<Atom> atoms) {
            Req r(c.o, 114);
            // The delta is a signed 16-bit field: -1 goes out as 0xFFFF.
            r.C32(w).C16(static_cast<unsigned>(atoms.size())).C16(static_cast<uint16_t>(delta));
            for (Atom x : atoms) r.C32(x);
            return r.Done();
        };
        // A multiple of the count changes nothing and says nothing.
        delivered.clear();
        // Three names moved by three places end where they began. Without the early way out, three
        // events would announce changes that did not happen.
        Quiet(c, rotate(3, {a, b, d}));
        Quiet(c, rotate(0, {a, b, d}));
        EXPECT_TRUE(PropertyEvents(w).empty());
        // Delta 1: a's value under b, b's under c, c's under a; events name a, b, c.
        Quiet(c, rotate(1, {a, b, d}));
        EXPECT_EQ(Get(c, w, b).units, (std::vector<uint32_t>{a}));
        EXPECT_EQ(Get(c, w, d).units, (std::vector<uint32_t>{b}));
        EXPECT_EQ(Get(c, w, a).units, (std::vector<uint32_t>{d}));
        // State 0 is a new value. The events follow the order of the names in the request.
        EXPECT_EQ(PropertyEvents(w), (std::vector<std::pair<Atom, int>>{{a, 0}, {b, 0}, {d, 0}}));
        // Negative deltas come round; -1 undoes it.
        Quiet(c, rotate(-1, {a, b, d}));
        // With three names, -1 is the same as 2. Each value moves two places on, which is one
        // place back, so every name holds its own number again.
        EXPECT_EQ(Get(c, w, a).units, (std::vector<uint32_t>{a}));
        // Faults are found before anything moves.
        Error e = ErrorOf(c, rotate(1, {a, 5000}));
        // 5000 is not an atom, and the error carries the offending number. The first name in the
        // list is valid, so the whole list has to be checked before anything is changed.
        EXPECT_EQ(e.code, BadAtom);
        EXPECT_EQ(e.badValue, 5000u);
        // A name given twice is a mismatch, since one property cannot take two values.
        EXPECT_EQ(ErrorOf(c, rotate(1, {a, a})).code, BadMatch);
        // This atom is valid, but the window has no property of that name.
        EXPECT_EQ(ErrorOf(c, rotate(1, {a, XA_WM_NAME})).code, BadMatch);
        // The count says two names and the request holds one.
        EXPECT_EQ(ErrorOf(c, Req(c.o, 114).C32(w).C16(2).C16(1).C32(a).Done()).code, BadLength);
        EXPECT_EQ(Get(c, w, a).units, (std::vector<uint32_t>{a}));
    }
}

// ---------------------------------------------------------------------------------------------
// Atoms

TEST_F(RequestsTest, InternAtomAndGetAtomNameWithNulBytesAndOnlyIfExists) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        // The explicit length keeps the bytes after the first NUL, which the constructor for plain
        // literals would drop. Each pass has its own name, because an atom made in the first pass
        // would still exist in the second and the only-if-exists query would find it.
        const std::string name = msb ? std::string("A\0B", 3) : std::string("x\0\0yz", 5);
        Response none = Ask(c, InternAtom(c, name, true));
        ASSERT_EQ(none.b.size(), 32u);
        EXPECT_EQ(c.o.Get32(none.b, 8), 0u) << "only-if-exists makes nothing";
        Response made = Ask(c, InternAtom(c, name, false));
        const Atom atom = c.o.Get32(made.b, 8);
        // New atoms are numbered above the predefined ones.
        EXPECT_GT(atom, XA_LAST_PREDEFINED_ATOM);
        EXPECT_EQ(c.o.Get32(Ask(c, InternAtom(c, name, true)).b, 8), atom);
        // The name comes back whole, NUL bytes and all.
        Response back = Ask(c, Single(c, 17, atom));
        ASSERT_GE(back.b.size(), 32u + name.size());
        EXPECT_EQ(c.o.Get16(back.b, 8), name.size());
        // The reply's extra length is in 4-byte units, rounded up: five bytes need 2 units and
        // three bytes need 1.
        EXPECT_EQ(c.o.Get32(back.b, 4), (name.size() + 3) / 4);
        EXPECT_EQ(std::string(back.b.begin() + 32, back.b.begin() + 32 + name.size()), name);
        // A prefix is another atom.
        EXPECT_NE(c.o.Get32(Ask(c, InternAtom(c, name.substr(0, 1), false)).b, 8), atom);
        Response primary = Ask(c, Single(c, 17, XA_PRIMARY));
        EXPECT_EQ(std::string(primary.b.begin() + 32, primary.b.begin() + 39), "PRIMARY");
    }
}

// ---------------------------------------------------------------------------------------------
// Selections

TEST_F(RequestsTest, SelectionOwnersTimesAndEvents) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        // The selection table is not tied to a client, so it is emptied to let the second pass
        // start without an owner or a last-change time from the first.
        ResetSelectionTable();
        Client &a = Connect(msb);
        // The two clients have opposite byte orders, so an event caused by one of them has to be
        // written in the other's order.
        Client &b = Connect(!msb);
        const uint32_t wa = a.Id(1), wa2 = a.Id(2), wb = b.Id(1);
        Quiet(a, CreateWindow(a, wa, root->drawable.id, 0, 0, 10, 10));
        Quiet(a, CreateWindow(a, wa2, root->drawable.id, 0, 0, 10, 10));
        Quiet(b, CreateWindow(b, wb, root->drawable.id, 0, 0, 10, 10));
        // The server's clock is refreshed before it is read. The times below are built around this
        // value, and now itself must not be later than the server's time when the request arrives.
        RefreshCurrentTime();
        const uint32_t now = serverTime.milliseconds;
        // All bits set stands for a missing reply, so it cannot be mistaken for 0, which means no
        // owner.
        auto owner = [&](Client &c, Atom selection = XA_PRIMARY) {
            Response r = Ask(c, Single(c, 23, selection));
            return r.b.size() >= 32 ? c.o.Get32(r.b, 8) : 0xFFFFFFFFu;
        };
        EXPECT_EQ(owner(a), 0u);
        Quiet(a, SetSelectionOwner(a, wa, XA_PRIMARY, now));
        EXPECT_EQ(owner(b), wa);
        // A time later than the server's changes nothing; so does one before the last change.
        Quiet(b, SetSelectionOwner(b, wb, XA_PRIMARY, now + 600000));
        // The last change was stamped with now, so now - 1 is older and is ignored without an
        // error, as is the time ten minutes ahead.
        Quiet(b, SetSelectionOwner(b, wb, XA_PRIMARY, now - 1));
        EXPECT_EQ(owner(b), wa);
        // The same client with another window: no SelectionClear.
        Quiet(a, SetSelectionOwner(a, wa2, XA_PRIMARY, 0));
        EXPECT_EQ(owner(b), wa2);
        // Another client takes it: the old owner hears of it in its own byte order.
        Quiet(b, SetSelectionOwner(b, wb, XA_PRIMARY, 0));
        std::vector<Response> got = Sync(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Type(), 29);
        // The event names the window that lost the selection, which is the second one since the
        // change just above.
        EXPECT_EQ(a.o.Get32(got[0].b, 8), wa2);
        EXPECT_EQ(a.o.Get32(got[0].b, 12), XA_PRIMARY);
        // An event carries the number of the last request the server had handled for its receiver.
        // Sync has sent one more request since then, hence the 1 taken off. Just 16 bits fit into
        // the event.
        EXPECT_EQ(a.o.Get16(got[0].b, 2), (a.sequence - 1) & 0xFFFF);
        // A conversion reaches the owner as SelectionRequest.
        Quiet(a, ConvertSelection(a, wa, XA_PRIMARY, XA_STRING, XA_CUT_BUFFER0, 1234));
        got = Sync(b);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Type(), 30);
        // The time is handed on to the owner as the requestor gave it.
        EXPECT_EQ(b.o.Get32(got[0].b, 4), 1234u);
        // SelectionRequest holds the owner at byte 8 and the requestor at byte 12, then selection,
        // target and property from byte 16.
        EXPECT_EQ(b.o.Get32(got[0].b, 8), wb);
        EXPECT_EQ(b.o.Get32(got[0].b, 12), wa);
        EXPECT_EQ(b.o.Get32(got[0].b, 20), XA_STRING);
        EXPECT_EQ(b.o.Get32(got[0].b, 24), XA_CUT_BUFFER0);
        // Owner None clears the owner, and the old owner hears of it, itself included.
        Send(b, SetSelectionOwner(b, 0, XA_PRIMARY, 0));
        // Send is used in place of Quiet because the event comes back to the very client that made
        // the request, and Sync has to collect it.
        got = Sync(b);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Type(), 29);
        EXPECT_EQ(owner(a), 0u);
        // Without an owner the requestor gets SelectionNotify with property None.
        Send(a, ConvertSelection(a, wa, XA_PRIMARY, XA_STRING, XA_CUT_BUFFER0, 77));
        got = Sync(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Type(), 31);
        // SelectionNotify has no owner field, so its fields sit 4 bytes earlier than in
        // SelectionRequest: requestor at 8, target at 16, property at 20.
        EXPECT_EQ(a.o.Get32(got[0].b, 4), 77u);
        EXPECT_EQ(a.o.Get32(got[0].b, 8), wa);
        EXPECT_EQ(a.o.Get32(got[0].b, 16), XA_STRING);
        EXPECT_EQ(a.o.Get32(got[0].b, 20), 0u);
        // An owner whose window goes loses the selection.
        Quiet(a, SetSelectionOwner(a, wa, XA_SECONDARY, 0));
        Quiet(a, Single(a, 4, wa));
        EXPECT_EQ(owner(b, XA_SECONDARY), 0u);
        // Dropping the clients ends the connections, and the references a and b are dead from here
        // on. The next pass connects anew.
        clients.clear();
    }
}

TEST_F(RequestsTest, SetSelectionOwnerChecksWindowAndAtomBeforeTheTime) {
    Client &c = Connect(false);
    RefreshCurrentTime();
    // If the time were tested first, both requests below would be ignored in silence and no error
    // would come back.
    const uint32_t future = serverTime.milliseconds + 600000;
    // A bad request with a time in the future is still answered with its error.
    Error e = ErrorOf(c, SetSelectionOwner(c, c.Id(7), XA_PRIMARY, future));
    EXPECT_EQ(e.code, BadWindow);
    EXPECT_EQ(e.badValue, c.Id(7));
    // Owner 0 is valid and needs no window, so the atom is the one thing wrong here.
    e = ErrorOf(c, SetSelectionOwner(c, 0, 9999, future));
    EXPECT_EQ(e.code, BadAtom);
    EXPECT_EQ(e.badValue, 9999u);
    // GetSelectionOwner tells the bridge of the query after the reply, owner included.
    Quiet(c, CreateWindow(c, c.Id(1), root->drawable.id, 0, 0, 5, 5));
    Quiet(c, SetSelectionOwner(c, c.Id(1), XA_SECONDARY, 0));
    bridgeCalls.clear();
    Ask(c, Single(c, 23, XA_SECONDARY));
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"queried 2 " + std::to_string(c.Id(1))}));
    // A selection nobody ever owned is not reported to the bridge.
    bridgeCalls.clear();
    Ask(c, Single(c, 23, XA_STRING));
    EXPECT_TRUE(bridgeCalls.empty());
}

TEST_F(RequestsTest, ASelectionTheBridgeHoldsIsConvertedByTheBridge) {
    Client &c = Connect(true);
    const uint32_t w = c.Id(1);
    Quiet(c, CreateWindow(c, w, root->drawable.id, 0, 0, 5, 5));
    // The clipboard bridge owns selections as the server's own client.
    Quiet(c, SetSelectionOwner(c, w, XA_PRIMARY, 0));
    // The count is checked before the first entry is used. It also confirms that the selection set
    // above is the one about to be altered.
    ASSERT_EQ(selectionCount, 1);
    // Client, window id and window describe one owner and are changed together. A mix would send
    // the conversion to one party while the query reports another.
    selectionTable[0].ownerClient = internalClient;
    selectionTable[0].ownerWindowId = root->drawable.id;
    selectionTable[0].ownerWindow = root;
    bridgeCalls.clear();
    bridgeTakesRequests = 1;
    Quiet(c, ConvertSelection(c, w, XA_PRIMARY, XA_STRING, XA_CUT_BUFFER0, 5));
    // The hook returned 1, so the request counts as handled and the requestor gets no
    // SelectionNotify from the server itself.
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"event 30"}));
    // When the bridge cannot answer, the requestor hears that nothing came.
    bridgeTakesRequests = 0;
    Send(c, ConvertSelection(c, w, XA_PRIMARY, XA_STRING, XA_CUT_BUFFER0, 6));
    std::vector<Response> got = Sync(c);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Type(), 31);
    EXPECT_EQ(c.o.Get32(got[0].b, 20), 0u);
    // A new owner takes it from the bridge, which hears of the change; the server's own
    // client is sent nothing.
    bridgeCalls.clear();
    Quiet(c, SetSelectionOwner(c, w, XA_PRIMARY, 0));
    // Event 29 is SelectionClear. It goes through the hook, since the owner being replaced is the
    // server's own client and has no connection to write to.
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"event 29"}));
}

TEST_F(RequestsTest, WindowRequestsReachTheWindowLayer) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t top = c.Id(1), child = c.Id(2), input = c.Id(3);
        // Background pixel 5 and override-redirect, given at creation.
        Quiet(c, CreateWindow(c, top, root->drawable.id, 3, 4, 40, 30, 1, 0, 0x202, {5, 1}));
        Quiet(c, CreateWindow(c, child, top, 1, 1, 5, 5));
        // Written by hand as an InputOnly window: class 2, with depth 0 and border width 0, which
        // that class requires. The visual and the value mask are 0 as well.
        Req io(c.o, 1, 0);
        io.C32(input).C32(top).C16(0).C16(0).C16(4).C16(4).C16(0).C16(2).C32(0).C32(0);
        Quiet(c, io.Done());
        WindowPtr t = WindowOf(top);
        ASSERT_NE(t, nullptr);
        // The mask 0x202 has the bits 0x2 for the background pixel and 0x200 for
        // override-redirect. Values follow in ascending order of the bits, so the 5 is the pixel
        // and the 1 is the flag.
        EXPECT_EQ(t->backgnd.pixel, 5u);
        EXPECT_EQ(t->overrideRedirect, 1u);
        // Attributes: the reply in the client's order.
        Quiet(c, Req(c.o, 2).C32(top).C32(0x200).C32(0).Done());
        Response a = Ask(c, Single(c, 3, top));
        // The usual 32 bytes and three more 4-byte words, the fixed size of this reply.
        ASSERT_EQ(a.b.size(), 44u);
        EXPECT_EQ(a.b[27], 0) << "override-redirect off again";
        // Map, configure, geometry.
        Quiet(c, Single(c, 9, top));
        // Request 9 above mapped the children while their parent was still unmapped; this one maps
        // the parent itself. Both windows must end up mapped.
        Quiet(c, Single(c, 8, top));
        EXPECT_TRUE(t->mapped);
        EXPECT_TRUE(WindowOf(child)->mapped);
        // Mask 0x3 selects x and y, so two values follow. Width and height stay as they were.
        Quiet(c, Req(c.o, 12).C32(top).C16(0x3).C16(0).C32(20).C32(21).Done());
        Response g = Ask(c, Single(c, 14, top));
        EXPECT_EQ(c.o.Get16(g.b, 12), 20u);
        EXPECT_EQ(c.o.Get16(g.b, 14), 21u);
        // An InputOnly window has a geometry, and names a screen for a pixmap.
        Response gi = Ask(c, Single(c, 14, input));
        EXPECT_EQ(c.o.Get16(gi.b, 16), 4u);
        // The drawable in CreatePixmap just names the screen, so a window that cannot be drawn on
        // will do. The pixmap is freed at once to let its id be used again.
        Quiet(c, Req(c.o, 53, 8).C32(c.Id(9)).C32(input).C16(2).C16(2).Done());
        Quiet(c, Single(c, 54, c.Id(9)));
        // Unmapping a top-level window withdraws its frame first; a child's does not.
        bridgeCalls.clear();
        // The child goes first, while the frame's window is still mapped. If the hook were called
        // for it too, the list below would hold two entries.
        Quiet(c, Single(c, 10, child));
        Quiet(c, Single(c, 10, top));
        EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"withdrawn " + std::to_string(top)}));
        EXPECT_FALSE(t->mapped);
        // MapSubwindows brings the child back and UnmapSubwindows takes it away again, although
        // their parent is unmapped by now.
        Quiet(c, Single(c, 9, top));
        Quiet(c, Single(c, 11, top));
        EXPECT_FALSE(WindowOf(child)->mapped);
        // Circulate, reparent back and forth, destroy.
        Quiet(c, Single(c, 13, top, 0));
        // The child moves to the root before its old parent is destroyed. That is why it survives
        // below, while the InputOnly window, still inside, goes with the parent.
        Quiet(c, Req(c.o, 7).C32(child).C32(root->drawable.id).C16(9).C16(9).Done());
        EXPECT_EQ(WindowOf(child)->parent, root);
        Quiet(c, Single(c, 4, top));
        EXPECT_EQ(WindowOf(top), nullptr);
        EXPECT_EQ(WindowOf(input), nullptr);
        EXPECT_NE(WindowOf(child), nullptr);
        clients.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Save sets

TEST_F(RequestsTest, ASaveSetWindowComesBackWhenItsManagerLeaves) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &app = Connect(msb);
        Client &wm = Connect(!msb);
        const uint32_t top = app.Id(1), frame = wm.Id(1);
        Quiet(app, CreateWindow(app, top, root->drawable.id, 30, 40, 50, 50));
        Quiet(app, Single(app, 8, top));
        Quiet(wm, CreateWindow(wm, frame, root->drawable.id, 10, 10, 100, 100));
        Quiet(wm, Single(wm, 8, frame));
        // Own windows cannot go into a client's save set; modes other than 0 and 1 are wrong.
        EXPECT_EQ(ErrorOf(wm, Single(wm, 6, frame, 0)).code, BadMatch);
        // The mode is the data byte: 0 inserts, 1 deletes. The window belongs to another client
        // and would be accepted, so the mode alone is at fault.
        Error e = ErrorOf(wm, Single(wm, 6, top, 2));
        EXPECT_EQ(e.code, BadValue);
        EXPECT_EQ(e.badValue, 2u);
        // Inserting twice keeps one entry.
        Quiet(wm, Single(wm, 6, top, 0));
        Quiet(wm, Single(wm, 6, top, 0));
        // A second entry for the same window would make the server handle it twice when this
        // client leaves.
        EXPECT_EQ(RecordOf(wm)->saveSetCount, 1);
        Quiet(wm, Req(wm.o, 7).C32(top).C32(frame).C16(5).C16(6).Done());
        ASSERT_EQ(WindowOf(top)->parent, WindowOf(frame));
        // The manager goes: its frame with it, the application's window back on the root,
        // mapped, where it stood on the screen.
        int slot = static_cast<int>(wm.idBase >> CLIENTOFFSET);
        wm.raw->Close();
        // The server notices a closed connection when it next runs, so the loop is pumped until
        // the slot is empty. The window tree must not be examined before that.
        ASSERT_TRUE(PumpUntil([&] { return clientTable[slot] == nullptr; }));
        WindowPtr t = WindowOf(top);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->parent, root);
        EXPECT_TRUE(t->mapped);
        // The frame stood at (10, 10) and the window at (5, 6) inside it, which makes (15, 16) on
        // the screen. That position is kept, not the original (30, 40).
        EXPECT_EQ(t->drawable.x, 15);
        EXPECT_EQ(t->drawable.y, 16);
        EXPECT_EQ(WindowOf(frame), nullptr);
        clients.clear();
        // The application's connection has to be gone as well, so the next pass begins with no
        // clients and no windows left over.
        ASSERT_TRUE(PumpUntil([&] { return connectedClients == 0; }));
    }
}

TEST_F(RequestsTest, ADestroyedWindowLeavesEverySaveSet) {
    Client &app = Connect(false);
    Client &wm = Connect(true);
    Client &other = Connect(false);
    const uint32_t w1 = app.Id(1), w2 = app.Id(2);
    Quiet(app, CreateWindow(app, w1, root->drawable.id, 0, 0, 5, 5));
    Quiet(app, CreateWindow(app, w2, root->drawable.id, 0, 0, 5, 5));
    // Both clients list both windows, so removing the destroyed one from a single list would not
    // be enough.
    for (Client *c : {&wm, &other}) {
        Quiet(*c, Single(*c, 6, w1, 0));
        Quiet(*c, Single(*c, 6, w2, 0));
    }
    // The save sets hold window pointers. An entry left behind here would point to freed memory
    // when its client leaves.
    Quiet(app, Single(app, 4, w1));
    for (Client *c : {&wm, &other}) {
        ClientPtr r = RecordOf(*c);
        ASSERT_EQ(r->saveSetCount, 1);
        // The destroyed window had been entered first, so the remaining one has to move up to
        // index 0.
        EXPECT_EQ(r->saveSet[0], WindowOf(w2));
    }
    // Deleting what is not there succeeds; the last deletion frees the array.
    Quiet(wm, Single(wm, 6, w2, 1));
    // The array is already released at this point, so the repeated deletion has to cope with a
    // null array and a count of 0.
    Quiet(wm, Single(wm, 6, w2, 1));
    EXPECT_EQ(RecordOf(wm)->saveSet, nullptr);
    EXPECT_EQ(RecordOf(wm)->saveSetCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Server-wide settings

TEST_F(RequestsTest, ScreenSaverSettingsAndDefaults) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        // Timeout and interval are signed 16-bit fields; -1 is sent as 0xFFFF.
        auto set = [&](int timeout, int interval, int blanking, int exposures) {
            return Req(c.o, 107)
                .C16(static_cast<uint16_t>(timeout))
                .C16(static_cast<uint16_t>(interval))
                .C8(static_cast<uint8_t>(blanking))
                .C8(static_cast<uint8_t>(exposures))
                .Done();
        };
        auto get = [&] {
            Response r = Ask(c, Req(c.o, 108).Done());
            return std::vector<unsigned>{c.o.Get16(r.b, 8), c.o.Get16(r.b, 10), r.b[12], r.b[13]};
        };
        Quiet(c, set(5, 7, 0, 0));
        EXPECT_EQ(get(), (std::vector<unsigned>{5, 7, 0, 0}));
        // The setting is stored in milliseconds: 5 seconds become 5000. The reply turns it back
        // into seconds.
        EXPECT_EQ(saverTimeout, 5000);
        // -1 for a time and 2 for blanking or exposures ask for the defaults, which read back as
        // 600, 600, 1 and 1.
        Quiet(c, set(-1, -1, 2, 2));
        EXPECT_EQ(get(), (std::vector<unsigned>{600, 600, 1, 1}));
        Error e = ErrorOf(c, set(-2, 0, 0, 0));
        EXPECT_EQ(e.code, BadValue);
        // The field on the wire is 16 bits, 0xFFFE. The error reports the value with its sign
        // carried to 32 bits.
        EXPECT_EQ(e.badValue, 0xFFFFFFFEu);
        EXPECT_EQ(ErrorOf(c, set(0, 0, 3, 0)).badValue, 3u);
        EXPECT_EQ(ErrorOf(c, set(0, 0, 0, 3)).badValue, 3u);
        EXPECT_EQ(ErrorOf(c, set(0, -5, 0, 0)).badValue, 0xFFFFFFFBu);
        // The failed requests held valid fields next to the wrong one. None of those may have been
        // stored.
        EXPECT_EQ(get(), (std::vector<unsigned>{600, 600, 1, 1}));
        // Forcing the saver on and off again; mode 2 is wrong. While it is up, its window
        // is no child of the root that QueryTree shows.
        auto rootChildren = [&] {
            Response t = Ask(c, Single(c, 15, root->drawable.id));
            return c.o.Get16(t.b, 16);
        };
        const unsigned children = rootChildren();
        Quiet(c, Req(c.o, 115, 1).Done());
        // The variable counts the other way from what its name suggests: 0 while the saver is up,
        // 1 while it is down.
        EXPECT_EQ(screenSaverOn, 0);
        EXPECT_EQ(rootChildren(), children);
        Quiet(c, Req(c.o, 115, 0).Done());
        EXPECT_EQ(screenSaverOn, 1);
        EXPECT_EQ(ErrorOf(c, Req(c.o, 115, 2).Done()).badValue, 2u);
    }
}

TEST_F(RequestsTest, HostListChangesAndTheAccessControlSwitch) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        // Mode 0 inserts and 1 deletes. The address family is fixed at 0, which is IPv4, followed
        // by an unused byte and the length of the address in bytes.
        auto hosts = [&](int mode, std::vector<uint8_t> address) {
            Req r(c.o, 109, static_cast<uint8_t>(mode));
            r.C8(0).C8(0).C16(static_cast<unsigned>(address.size()));
            for (uint8_t x : address) r.C8(x);
            return r.Done();
        };
        struct Listing {
            int enabled;
            std::vector<std::vector<uint8_t>> addresses;
        };
        auto list = [&] {
            Response r = Ask(c, Req(c.o, 110).Done());
            Listing l{r.b[1], {}};
            size_t at = 32;
            // The loop stops at the announced count or where the reply ends, so a wrong count
            // fails the test and does not read past the buffer.
            for (unsigned i = 0; i < c.o.Get16(r.b, 8) && at + 4 <= r.b.size(); i++) {
                unsigned n = c.o.Get16(r.b, at + 2);
                l.addresses.emplace_back(r.b.begin() + at + 4, r.b.begin() + at + 4 + n);
                // Each entry has a 4-byte header and its address padded to 4 bytes: a 4-byte
                // address takes 8 bytes, a 6-byte one takes 12.
                at += 4 + ((n + 3) & ~3u);
            }
            return l;
        };
        // Searched by content, so the tests do not depend on the order in which the hosts are
        // listed.
        auto has = [](const Listing &l, const std::vector<uint8_t> &a) {
            return std::find(l.addresses.begin(), l.addresses.end(), a) != l.addresses.end();
        };
        // Later counts are relative to this one, because the number of addresses of the machine
        // running the test is not known.
        const size_t before = list().addresses.size(); // the server's own addresses
        const std::vector<uint8_t> one = {10, 1, 2, 3}, two = {10, 1, 2, 4};
        Quiet(c, hosts(0, one));
        Quiet(c, hosts(0, two));
        // Adding the same address again succeeds and must not make a second entry. Otherwise the
        // count below would be three higher, and one deletion would not remove the address.
        Quiet(c, hosts(0, two));
        Listing l = list();
        EXPECT_EQ(l.addresses.size(), before + 2);
        EXPECT_TRUE(has(l, one) && has(l, two));
        Quiet(c, hosts(1, one));
        l = list();
        EXPECT_EQ(l.addresses.size(), before + 1);
        EXPECT_FALSE(has(l, one));
        EXPECT_TRUE(has(l, two));
        Quiet(c, hosts(1, two));
        EXPECT_EQ(list().addresses.size(), before);
        Error e = ErrorOf(c, hosts(2, {10, 1, 2, 4}));
        EXPECT_EQ(e.code, BadValue);
        EXPECT_EQ(e.badValue, 2u);
        // The switch, both ways; ListHosts reports it.
        Quiet(c, Req(c.o, 111, 0).Done());
        EXPECT_EQ(list().enabled, 0);
        // The switch ends in the on position, so the state is known for the next pass.
        Quiet(c, Req(c.o, 111, 1).Done());
        EXPECT_EQ(list().enabled, 1);
        EXPECT_EQ(ErrorOf(c, Req(c.o, 111, 2).Done()).badValue, 2u);
    }
}

// ---------------------------------------------------------------------------------------------
// Windows and coordinates

TEST_F(RequestsTest, TranslateCoordsDoesNotWrapNearTheLimits) {
    Client &c = Connect(false);
    const uint32_t src = c.Id(1), far = c.Id(2), near = c.Id(3);
    Quiet(c, CreateWindow(c, src, root->drawable.id, 100, 0, 10, 10));
    // In 16 bits, 100 + 32767 would land inside this child at the other end of the range.
    Quiet(c, CreateWindow(c, far, root->drawable.id, -32768, 0, 200, 20));
    Quiet(c, CreateWindow(c, near, root->drawable.id, 20, 5, 30, 30));
    // TranslateCoords reports mapped children alone, so without this the child field would be 0
    // whatever the arithmetic did.
    for (uint32_t w : {src, far, near}) Quiet(c, Single(c, 8, w));
    auto translate = [&](int x, int y) {
        Response r = Ask(c, Req(c.o, 40)
                                .C32(src)
                                .C32(root->drawable.id)
                                .C16(static_cast<uint16_t>(x))
                                .C16(static_cast<uint16_t>(y))
                                .Done());
        // Same-screen flag, child, x and y. Positions are signed 16-bit fields and are widened
        // with their sign before they are compared.
        return std::vector<long>{r.b[1], static_cast<long>(c.o.Get32(r.b, 8)),
                                 static_cast<int16_t>(c.o.Get16(r.b, 12)),
                                 static_cast<int16_t>(c.o.Get16(r.b, 14))};
    };
    // 100 + 32767 is 32867, which wraps to -32669 in 16 bits. The far window covers -32768 to
    // -32569 and would be reported as the child. The position is not compared, as 32867 does not
    // fit the reply's field.
    EXPECT_EQ(translate(32767, 5)[1], 0);
    // 100 - 70 is 30 and y is 10, inside the near window, which covers 20 to 49 across and 5 to 34
    // down. The position is relative to the root and not to that child.
    EXPECT_EQ(translate(-70, 10), (std::vector<long>{1, static_cast<long>(near), 30, 10}));
    // x comes to 0, left of the near window and outside the others, so the root is hit with no
    // child.
    EXPECT_EQ(translate(-100, 1), (std::vector<long>{1, 0, 0, 1}));
}

TEST_F(RequestsTest, GeometryTreeAndTheRootThatStays) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t parent = c.Id(1), a = c.Id(2), b = c.Id(3);
        Quiet(c, CreateWindow(c, parent, root->drawable.id, 7, 8, 60, 50));
        Quiet(c, CreateWindow(c, a, parent, 1, 2, 3, 4));
        Quiet(c, CreateWindow(c, b, parent, 1, 2, 3, 4));
        Response g = Ask(c, Single(c, 14, parent));
        // The second byte of the reply is the depth.
        EXPECT_EQ(g.b[1], 8);
        EXPECT_EQ(c.o.Get32(g.b, 8), root->drawable.id);
        EXPECT_EQ((std::vector<unsigned>{c.o.Get16(g.b, 12), c.o.Get16(g.b, 14), c.o.Get16(g.b, 16),
                                         c.o.Get16(g.b, 18)}),
                  (std::vector<unsigned>{7, 8, 60, 50}));
        Response t = Ask(c, Single(c, 15, parent));
        EXPECT_EQ(c.o.Get32(t.b, 12), root->drawable.id);
        // The number of children is asserted before the list is read; the ids start at byte 32.
        // The window made last is on top and so comes last.
        ASSERT_EQ(c.o.Get16(t.b, 16), 2u);
        EXPECT_EQ(c.o.Get32(t.b, 32), a) << "bottom first";
        EXPECT_EQ(c.o.Get32(t.b, 36), b);
        // A pixmap's geometry: depth, size, no position.
        Quiet(c, Req(c.o, 53, 1).C32(c.Id(9)).C32(parent).C16(11).C16(12).Done());
        Response p = Ask(c, Single(c, 14, c.Id(9)));
        // The pixmap has depth 1 although the window that named its screen has depth 8.
        EXPECT_EQ(p.b[1], 1);
        EXPECT_EQ(c.o.Get16(p.b, 16), 11u);
        Quiet(c, Single(c, 54, c.Id(9)));
        // DestroyWindow of a root succeeds and changes nothing; DestroySubwindows empties.
        Quiet(c, Single(c, 4, root->drawable.id));
        EXPECT_EQ(WindowTable[0], root);
        Quiet(c, Single(c, 5, parent));
        EXPECT_EQ(WindowOf(a), nullptr);
        // The parent itself remains and must not keep a link to a destroyed child.
        EXPECT_EQ(WindowOf(parent)->firstChild, nullptr);
        clients.clear();
    }
}

TEST_F(RequestsTest, RequestsOnTheRootLeaveItStanding) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t r = root->drawable.id, w = c.Id(1);
        Quiet(c, CreateWindow(c, w, r, 0, 0, 5, 5));
        // The root has no parent to leave, and this would also put it inside its own child.
        EXPECT_EQ(ErrorOf(c, Req(c.o, 7).C32(r).C32(w).C32(0).Done()).code, BadMatch);
        Quiet(c, Single(c, 10, r));
        Quiet(c, Single(c, 11, r));
        Quiet(c, Single(c, 9, r));
        // Mask 0x43 selects x, y and stack mode, so three values follow. The request is accepted
        // without an error, and the checks at the end show that the root did not move.
        Quiet(c, Req(c.o, 12).C32(r).C16(0x43).C16(0).C32(5).C32(6).C32(1).Done());
        Quiet(c, Single(c, 13, r, 1));
        // The root belongs to the server and not to this client, so it is accepted where a window
        // of its own would give BadMatch. When the client closes, the clean-up has to deal with a
        // root in its save set.
        Quiet(c, Single(c, 6, r, 0));
        Quiet(c, Single(c, 4, r));
        int slot = static_cast<int>(c.idBase >> CLIENTOFFSET);
        c.raw->Close();
        ASSERT_TRUE(PumpUntil([&] { return clientTable[slot] == nullptr; }));
        // Checked after the client has gone, so the effects of the requests and of the clean-up at
        // closing are both covered. The root must still be mapped, at 0 and 640 wide.
        EXPECT_EQ(WindowTable[0], root);
        EXPECT_TRUE(root->mapped);
        EXPECT_EQ(root->drawable.x, 0);
        EXPECT_EQ(root->drawable.width, 640);
        clients.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Errors: each request's bad ids, values and lengths, in both byte orders.

TEST_F(RequestsTest, ErrorTable) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Client &other = Connect(!msb);
        // Two kinds of wrong id: missing lies in this client's own range but was not created,
        // while foreign lies in the other client's range and so cannot be chosen for a new
        // resource.
        const uint32_t w = c.Id(1), missing = c.Id(50), foreign = other.Id(1);
        const uint32_t rootId = root->drawable.id;
        Quiet(c, CreateWindow(c, w, rootId, 0, 0, 10, 10));
        // A known value that serves as a witness: it is read again after all the errors.
        Quiet(c, ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, {'a'}));
        const Order o = c.o;
        // For length and match errors the bad-value field is not compared, as it says nothing
        // useful there.
        const uint32_t any = AnyBadValue;
        // The requests are all built before the first is sent. Most have a single fault. Where
        // there are two, the expected error shows which check runs first: CirculateWindow gets a
        // wrong direction and a missing window and must report the direction. The size 0x50005
        // packs width 5 and height 5, and reads the same in both byte orders since its halves are
        // equal.
        std::vector<ErrorCase> cases = {
            {"CreateWindow short", Req(o, 1).C32(c.Id(2)).Done(), BadLength, any},
            {"CreateWindow foreign id", CreateWindow(c, foreign, rootId, 0, 0, 5, 5), BadIDChoice,
             foreign},
            {"CreateWindow parent", CreateWindow(c, c.Id(2), missing, 0, 0, 5, 5), BadWindow,
             missing},
            {"CreateWindow one value short",
             Req(o, 1)
                 .C32(c.Id(2))
                 .C32(rootId)
                 .C32(0)
                 .C32(0x50005)
                 .C32(1)
                 .C32(0)
                 .C32(0x3)
                 .C32(0)
                 .Done(),
             BadLength, any},
            {"CreateWindow width 0", CreateWindow(c, c.Id(2), rootId, 0, 0, 0, 5), BadValue, 0},
            {"ChangeWindowAttributes", Req(o, 2).C32(missing).C32(0).Done(), BadWindow, missing},
            {"ChangeWindowAttributes count", Req(o, 2).C32(w).C32(3).C32(0).Done(), BadLength, any},
            {"GetWindowAttributes", Single(c, 3, missing), BadWindow, missing},
            {"DestroyWindow length", Req(o, 4).C32(w).C32(0).Done(), BadLength, any},
            {"ChangeSaveSet", Single(c, 6, missing), BadWindow, missing},
            {"ReparentWindow parent", Req(o, 7).C32(w).C32(missing).C32(0).Done(), BadWindow,
             missing},
            {"ReparentWindow into itself", Req(o, 7).C32(w).C32(w).C32(0).Done(), BadMatch, any},
            {"MapWindow", Single(c, 8, missing), BadWindow, missing},
            {"UnmapWindow", Single(c, 10, missing), BadWindow, missing},
            {"ConfigureWindow count", Req(o, 12).C32(w).C16(3).C16(0).C32(1).Done(), BadLength,
             any},
            {"CirculateWindow direction first", Single(c, 13, missing, 2), BadValue, 2},
            {"GetGeometry", Single(c, 14, missing), BadDrawable, missing},
            {"QueryTree", Single(c, 15, missing), BadWindow, missing},
            {"InternAtom length", Req(o, 16).C16(9).C16(0).Str("ab").Done(), BadLength, any},
            {"InternAtom flag", Req(o, 16, 2).C16(1).C16(0).Str("a").Done(), BadValue, 2},
            {"GetAtomName 0", Single(c, 17, 0), BadAtom, 0},
            {"GetAtomName unknown", Single(c, 17, 4000), BadAtom, 4000},
            {"ChangeProperty mode", ChangeProperty(c, w, XA_WM_NAME, XA_STRING, 8, 3, {}), BadValue,
             3},
            {"ChangeProperty format",
             Req(o, 18).C32(w).C32(XA_WM_NAME).C32(XA_STRING).C8(7).C8(0).C8(0).C8(0).C32(0).Done(),
             BadValue, 7},
            // 2^30 units of 32 bits are 0 bytes in 32-bit arithmetic.
            {"ChangeProperty count beyond the data",
             Req(o, 18)
                 .C32(w)
                 .C32(XA_WM_NAME)
                 .C32(XA_STRING)
                 .C8(32)
                 .C8(0)
                 .C8(0)
                 .C8(0)
                 .C32(0x40000000)
                 .Done(),
             BadLength, any},
            {"ChangeProperty window", ChangeProperty(c, missing, XA_WM_NAME, XA_STRING, 8, 0, {}),
             BadWindow, missing},
            {"ChangeProperty property", ChangeProperty(c, w, 3000, XA_STRING, 8, 0, {}), BadAtom,
             3000},
            {"ChangeProperty type", ChangeProperty(c, w, XA_WM_NAME, 3001, 8, 0, {}), BadAtom,
             3001},
            {"DeleteProperty atom", Req(o, 19).C32(w).C32(0).Done(), BadAtom, 0},
            {"DeleteProperty window", Req(o, 19).C32(missing).C32(1).Done(), BadWindow, missing},
            {"GetProperty length", Req(o, 20).C32(w).C32(1).C32(0).C32(0).Done(), BadLength, any},
            {"GetProperty window", GetProperty(c, missing, XA_WM_NAME, 0, 0, 1), BadWindow,
             missing},
            {"GetProperty property", GetProperty(c, w, 3002, 0, 0, 1), BadAtom, 3002},
            {"GetProperty delete flag",
             Req(o, 20, 2).C32(w).C32(XA_WM_NAME).C32(0).C32(0).C32(1).Done(), BadValue, 2},
            {"GetProperty type", GetProperty(c, w, XA_WM_NAME, 3003, 0, 1), BadAtom, 3003},
            {"ListProperties", Single(c, 21, missing), BadWindow, missing},
            {"SetSelectionOwner length", Req(o, 22).C32(0).C32(1).Done(), BadLength, any},
            {"GetSelectionOwner", Single(c, 23, 0), BadAtom, 0},
            {"ConvertSelection requestor", ConvertSelection(c, missing, 1, 31, 0, 0), BadWindow,
             missing},
            {"ConvertSelection target", ConvertSelection(c, w, 1, 3004, 0, 0), BadAtom, 3004},
            {"ConvertSelection property", ConvertSelection(c, w, 1, 31, 3005, 0), BadAtom, 3005},
            {"TranslateCoords destination", Req(o, 40).C32(w).C32(missing).C32(0).Done(), BadWindow,
             missing},
            {"CreatePixmap depth", Req(o, 53, 7).C32(c.Id(3)).C32(w).C16(1).C16(1).Done(), BadValue,
             7},
            {"CreatePixmap size", Req(o, 53, 8).C32(c.Id(3)).C32(w).C16(0).C16(1).Done(), BadValue,
             0},
            {"CreatePixmap drawable", Req(o, 53, 8).C32(c.Id(3)).C32(missing).C16(1).C16(1).Done(),
             BadDrawable, missing},
            {"CreatePixmap id", Req(o, 53, 8).C32(foreign).C32(w).C16(1).C16(1).Done(), BadIDChoice,
             foreign},
            {"FreePixmap", Single(c, 54, w), BadPixmap, w},
            {"SetScreenSaver length", Req(o, 107).C32(0).Done(), BadLength, any},
            {"GetScreenSaver length", Req(o, 108).C32(0).Done(), BadLength, any},
            {"ChangeHosts length", Req(o, 109).C8(0).C8(0).C16(8).C32(0).Done(), BadLength, any},
            {"ChangeAccessControl", Req(o, 111, 5).Done(), BadValue, 5},
            {"RotateProperties window", Req(o, 114).C32(missing).C16(0).C16(0).Done(), BadWindow,
             missing},
            {"ForceScreenSaver", Req(o, 115, 9).Done(), BadValue, 9},
            {"NoOperation length 0", Req(o, 127).Done(0), BadLength, any},
        };
        ExpectErrors(c, cases);
        // The requests that took an error changed nothing.
        EXPECT_EQ(Get(c, w, XA_WM_NAME), (Value{8, XA_STRING, 0, 1, {'a'}}));
        // The refused CreatePixmap requests must not leave a pixmap behind on the screen.
        EXPECT_EQ(fake.LivePixmaps(), 0);
        clients.clear();
    }
}

} // namespace
