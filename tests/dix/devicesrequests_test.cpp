// The mapping and control requests of the core devices, called as the dispatcher calls them,
// with every reply and event the clients receive.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client.h"
#include "dix_double.h"
#include "input.h"
#include "os.h"
#include "swap.h"
#include "window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The callbacks below are handed over as plain function pointers and cannot reach the fixture, so
// what they record lives at namespace scope. SetUp empties these vectors before each test, so a
// count or a last entry belongs to the running test alone.
std::vector<int> bells;
std::vector<KeyboardControlRec> kbdApplied;
std::vector<PointerControlRec> ptrApplied;
void RingBell(int percent, DeviceIntPtr) {
    bells.push_back(percent);
}
void ApplyKbd(DeviceIntPtr, KeyboardControlRec *c) {
    kbdApplied.push_back(*c);
}
void ApplyPtr(DeviceIntPtr, PointerControlRec *c) {
    ptrApplied.push_back(*c);
}
// Answers Success to whatever the server asks of the device, so creating, starting and closing a
// device work without hardware.
int Accept(DeviceIntPtr, int) {
    return Success;
}

// Thirteen key codes, 8 to 20. The range tests lean on both edges: 7 is one too low, and two keys
// starting at 20 run one past the end.
constexpr KeyCode FirstKey = 8, LastKey = 20;
constexpr KeyCode ShiftKey = 10, ControlKey = 11;

// A request of `units` 4-byte units, zero but for the header.
Bytes Request(uint8_t major, unsigned units, uint8_t data = 0) {
    Bytes r(4 * units, 0);
    r[0] = major;
    r[1] = data;
    // The length field counts 4-byte units with the header included and matches the buffer's real
    // size. A test that wants BadLength therefore picks a `units` that is wrong for the request,
    // not a length that disagrees with the buffer.
    PutCard16(r.data(), 2, static_cast<CARD16>(units));
    return r;
}

class DeviceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        devicesOn = devicesOff = nullptr;
        deviceCount = 0;
        bells.clear();
        kbdApplied.clear();
        ptrApplied.clear();
        // ASSERT is needed here rather than EXPECT: the lines that follow dereference the clients
        // and devices, so a failed step has to end the set-up.
        ASSERT_NE(dixtest::MakeClient(0), nullptr);
        client = dixtest::MakeClient(1);
        second = dixtest::MakeClient(2);
        ASSERT_TRUE(client && second);
        // The two clients get different sequence numbers so that an event stamped with the other
        // client's number shows up in the broadcast test.
        client->sequenceNumber = 7;
        second->sequenceNumber = 40;
        pointer = NewInputDevice(Accept, TRUE);
        keyboard = NewInputDevice(Accept, TRUE);
        // Button numbers start at 1, so entry 0 only fills the place before them. Three buttons
        // begin with the identity map, and the pointer mapping tests compare against it.
        const CARD8 map[4] = {0, 1, 2, 3};
        ASSERT_TRUE(InitPointerDeviceClasses(pointer, map, 3, nullptr, ApplyPtr, 0));
        // Two symbols per key, in rising order from 0x61: key k holds 0x61 + 2 * (k - 8) and the
        // value after it. Key 11, for example, holds 0x67 and 0x68.
        std::vector<KeySym> syms((LastKey - FirstKey + 1) * 2);
        for (size_t i = 0; i < syms.size(); i++) syms[i] = 0x61 + static_cast<KeySym>(i);
        KeySymbolMapRec table = {syms.data(), FirstKey, LastKey, 2};
        CARD8 mods[256] = {};
        // The values are modifier bits, and the bit number is also the modifier's row in a
        // modifier mapping request: 0x01 is row 0, 0x04 is row 2. The modifier test fills its
        // request by those rows.
        mods[ShiftKey] = 0x01;
        mods[ControlKey] = 0x04;
        ASSERT_TRUE(InitKeyboardDeviceClasses(keyboard, &table, mods, RingBell, ApplyKbd));
        SetCorePointer(pointer);
        SetCoreKeyboard(keyboard);
        ASSERT_EQ(StartInputDevices(), Success);
        // Anything the devices applied or the clients were sent during set-up is dropped, so the
        // tests can compare exact counts and sizes from zero.
        kbdApplied.clear();
        ptrApplied.clear();
        dixtest::ClearOutput();
    }
    void TearDown() override {
        // This call takes no argument and has to find the devices through the server's globals, so
        // it must run before those are set to null below.
        CloseAllInputDevices();
        devicesOn = devicesOff = nullptr;
        deviceCount = 0;
        coreKeyboard = corePointer = nullptr;
        dixtest::ResetDix();
    }
    // Enters the handler directly, with no dispatcher checks in front of it. The client keeps a
    // bare pointer into `req`, so the vector must outlive the call and must not be resized while
    // the handler runs. Without `who` the request comes from `client`.
    int Call(RequestProc proc, Bytes &req, ClientPtr who = nullptr) {
        if (!who) who = client;
        who->requestData = req.data();
        return proc(who);
    }
    // Takes the output and empties it, so each call returns only what was written since the last
    // one. Reading twice gives nothing the second time, and forgetting to read leaves old bytes in
    // front of the next reply.
    Bytes Out(ClientPtr who) {
        Bytes b = dixtest::Output(who);
        dixtest::Output(who).clear();
        return b;
    }
    // A reference to the live state of the first keyboard feedback, not a copy: tests use it both
    // to plant starting values and to see what a request changed.
    KeyboardControlRec &Kbd() { return keyboard->kbdFeedbacks->controls; }
    ClientPtr client = nullptr, second = nullptr;
    DeviceIntPtr pointer = nullptr, keyboard = nullptr;
};

// Everything after the header is zero, so several of these requests carry bad values too, such as
// key code 0, which is below the range. Getting BadLength shows that the length is judged first.
// It has to be: a one-unit request is only 4 bytes long, and reading its fixed fields would run
// past the buffer.
TEST_F(DeviceRequests, LengthRulesComeFirst) {
    struct Case {
        RequestProc proc;
        uint8_t major;
        unsigned units;
        uint8_t data;
    };
    const Case cases[] = {
        {ProcGetMotionEvents, 39, 3, 0},      {ProcChangeKeyboardMapping, 100, 1, 0},
        {ProcChangeKeyboardMapping, 100, 3, 1}, // 1 key x 0 symbols wants 2 units
        {ProcGetKeyboardMapping, 101, 3, 0},  {ProcChangeKeyboardControl, 102, 1, 0},
        {ProcChangeKeyboardControl, 102, 3, 0}, // mask 0 wants exactly 2
        {ProcGetKeyboardControl, 103, 2, 0},  {ProcBell, 104, 2, 0},
        {ProcChangePointerControl, 105, 2, 0}, {ProcGetPointerControl, 106, 2, 0},
        {ProcSetPointerMapping, 116, 1, 3},   {ProcGetPointerMapping, 117, 2, 0},
        {ProcSetModifierMapping, 118, 2, 1},  {ProcGetModifierMapping, 119, 2, 0},
    };
    // The less obvious lengths: three button entries need (3 + 7) / 4 = 2 units, so 1 is short;
    // one key for each of eight modifiers is 8 bytes, so 1 + 2 = 3 units are wanted and 2 is
    // short.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major);
        Bytes r = Request(c.major, c.units, c.data);
        EXPECT_EQ(Call(c.proc, r), BadLength);
    }
    // A handler reports an error through its return value alone; it must not have begun a reply by
    // then.
    EXPECT_TRUE(Out(client).empty());
}

TEST_F(DeviceRequests, KeyboardMappingChangeReachesEveryClient) {
    Bytes set = Request(100, 2 + 2 * 3, 2); // key codes 12 and 13, three symbols each
    set[4] = 12;
    set[5] = 3;
    // Symbols go key by key: key 12 takes 0x1000 to 0x1002 and key 13 takes 0x1003 to 0x1005.
    for (int i = 0; i < 6; i++) PutCard32(set.data(), 8 + 4 * i, 0x1000 + i);
    ASSERT_EQ(Call(ProcChangeKeyboardMapping, set), Success);
    // The client that made the change is told as well as the other one. The request has no reply,
    // so the 32 bytes are exactly one event, stamped with the receiver's own sequence number.
    for (ClientPtr who : {client, second}) {
        Bytes ev = Out(who);
        ASSERT_EQ(ev.size(), 32u);
        EXPECT_EQ(ev[0], 34);
        EXPECT_EQ(GetCard16(ev.data(), 2), who->sequenceNumber & 0xFFFF);
        EXPECT_EQ(ev[4], 1) << "keyboard";
        EXPECT_EQ(ev[5], 12);
        EXPECT_EQ(ev[6], 2);
    }
    EXPECT_TRUE(Out(internalClient).empty()) << "the server's own client gets none";
    // The whole table is three wide now; old rows padded with NoSymbol.
    Bytes get = Request(101, 2);
    // Keys 11 to 13 are one untouched key followed by the two changed ones, so a single reply
    // shows both the widened old row and the new rows.
    get[4] = 11;
    get[5] = 3;
    ASSERT_EQ(Call(ProcGetKeyboardMapping, get), Success);
    Bytes reply = Out(client);
    // Three keys of three symbols make nine 4-byte values after the 32-byte header. Byte 1 carries
    // the width of a row, which the client needs to split the list.
    ASSERT_EQ(reply.size(), 32u + 9 * 4);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(GetCard32(reply.data(), 4), 9u);
    std::vector<CARD32> syms;
    for (int i = 0; i < 9; i++) syms.push_back(GetCard32(reply.data(), 32 + 4 * i));
    // Key 11 had two symbols, 0x67 and 0x68; its third column is the 0 that the widening added.
    const KeySym k11 = 0x61 + 2 * (11 - FirstKey);
    EXPECT_EQ(syms, std::vector<CARD32>({k11, k11 + 1, 0, 0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                                         0x1005}));
}

// The error value depends on which check fails. A first key below 8 is reported itself. When the
// end of the run is too high, as with 20 + 2 - 1 = 21 or 19 + 3 - 1 = 21, the value is byte 5 of
// the request: the width for a change, the number of keys for a get.
TEST_F(DeviceRequests, KeyboardMappingRangeErrorsNameTheRightValue) {
    struct Case {
        const char *name;
        bool change;
        uint8_t first, countOrWidth, count;
        XID badValue;
    };
    const Case cases[] = {
        {"change below the range", true, 7, 1, 1, 7},
        {"change past the end names the width", true, 20, 2, 2, 2},
        {"change with no symbols per key", true, 12, 0, 1, 0},
        {"get below the range", false, 7, 1, 0, 7},
        {"get past the end names the count", false, 19, 3, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r;
        if (c.change) {
            // The length is made to fit the count and width, otherwise BadLength would come back
            // before the values are looked at. With width 0 that is just the 2 fixed units.
            r = Request(100, 2 + c.count * c.countOrWidth, c.count);
            r[4] = c.first;
            r[5] = c.countOrWidth;
            EXPECT_EQ(Call(ProcChangeKeyboardMapping, r), BadValue);
        } else {
            r = Request(101, 2);
            r[4] = c.first;
            // In a get request this byte is the number of keys, so the `count` column plays no
            // part here.
            r[5] = c.countOrWidth;
            EXPECT_EQ(Call(ProcGetKeyboardMapping, r), BadValue);
        }
        EXPECT_EQ(client->badValue, c.badValue);
    }
    EXPECT_TRUE(Out(second).empty()) << "no MappingNotify for a refused change";
}

TEST_F(DeviceRequests, PointerMappingIsBusyWhileAChangedButtonIsDown) {
    // Buttons 1 and 3 trade places and button 2 keeps its own number, which gives the test one
    // button that is not affected by the change.
    Bytes set = Request(116, 2, 3);
    set[4] = 3;
    set[5] = 2;
    set[6] = 1;
    pointer->buttonClass->downBits[0] = 1 << 3; // button 3 down
    // Busy is not a protocol error: the handler returns Success and the refusal travels in byte 1
    // of the reply. The map must stay whole, and no client hears of a change that did not happen.
    ASSERT_EQ(Call(ProcSetPointerMapping, set), Success);
    Bytes reply = Out(client);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[1], 1) << "MappingBusy";
    EXPECT_EQ(pointer->buttonClass->buttonMap[1], 1);
    EXPECT_TRUE(Out(second).empty());
    // Button 2 down but not remapped: the change goes through.
    pointer->buttonClass->downBits[0] = 1 << 2;
    ASSERT_EQ(Call(ProcSetPointerMapping, set), Success);
    EXPECT_EQ(Out(client)[1 + 32], 0) << "MappingNotify first, then the Success reply";
    Bytes ev = Out(second);
    ASSERT_EQ(ev.size(), 32u);
    EXPECT_EQ(ev[4], 2) << "pointer";
    EXPECT_EQ(pointer->buttonClass->buttonMap[1], 3);
    EXPECT_EQ(pointer->buttonClass->buttonMap[3], 1);
    Bytes get = Request(117, 1);
    ASSERT_EQ(Call(ProcGetPointerMapping, get), Success);
    reply = Out(client);
    // Three map bytes are padded to four, so the reply is 32 + 4 bytes and its length field says
    // 1. The padding byte is left out of the comparison below.
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(GetCard32(reply.data(), 4), 1u);
    EXPECT_EQ(Bytes(reply.begin() + 32, reply.begin() + 35), Bytes({3, 2, 1}));
}

TEST_F(DeviceRequests, PointerMapEntriesAreChecked) {
    struct Case {
        const char *name;
        Bytes map;
        int result;
        XID badValue;
    };
    // The first case reports the length that was sent, the second the value that occurs twice.
    // Zero is exempt from the check for repeats, so two buttons may both be 0.
    const Case cases[] = {
        {"length differs from the buttons", {1, 2}, BadValue, 2},
        {"a repeated entry", {2, 1, 2}, BadValue, 2},
        {"zeros may repeat", {0, 0, 1}, Success, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.map.size());
        // Adds the 4-byte header to n and rounds up: 2 entries and 3 entries both take 2 units.
        // The length is right in every case, so the map itself is what gets judged.
        Bytes r = Request(116, (n + 7) / 4, static_cast<uint8_t>(n));
        std::copy(c.map.begin(), c.map.end(), r.begin() + 4);
        // Cleared each time because the Success case expects 0, and the 2 left by the case before
        // it would otherwise still be there.
        client->badValue = 0;
        EXPECT_EQ(Call(ProcSetPointerMapping, r), c.result);
        EXPECT_EQ(client->badValue, c.badValue);
    }
}

TEST_F(DeviceRequests, ModifierMappingBusyThenSuccessAndReadBack) {
    // Shift moves from key 10 to key 12 while key 10 is down: Busy, nothing changes.
    Bytes set = Request(118, 1 + 2 * 1, 1);
    set[4 + 0] = 12;         // Shift
    set[4 + 2] = ControlKey; // Control
    // Keys are kept one bit each, eight to a byte: key 10 is bit 2 of byte 1. The bit is set
    // directly, with no key event, so only the mapping request is exercised.
    keyboard->keyClass->keysDown[ShiftKey >> 3] |= 1 << (ShiftKey & 7);
    // As with the pointer map, Busy comes as a successful request whose reply has 1 in byte 1, and
    // the old modifiers stay in force.
    ASSERT_EQ(Call(ProcSetModifierMapping, set), Success);
    EXPECT_EQ(Out(client)[1], 1);
    EXPECT_EQ(keyboard->keyClass->keyModifiers[ShiftKey], 0x01);
    keyboard->keyClass->keysDown[ShiftKey >> 3] = 0;
    ASSERT_EQ(Call(ProcSetModifierMapping, set), Success);
    Bytes out = Out(client);
    ASSERT_EQ(out.size(), 64u) << "MappingNotify, then the reply";
    EXPECT_EQ(out[0], 34);
    EXPECT_EQ(out[4], 0) << "modifier";
    EXPECT_EQ(out[32 + 1], 0);
    // The other client gets the event only; the reply goes to the requester.
    EXPECT_EQ(Out(second).size(), 32u);
    EXPECT_EQ(keyboard->keyClass->keyModifiers[12], 0x01);
    EXPECT_EQ(keyboard->keyClass->keyModifiers[ShiftKey], 0);
    Bytes get = Request(119, 1);
    ASSERT_EQ(Call(ProcGetModifierMapping, get), Success);
    Bytes reply = Out(client);
    // One key per modifier makes eight bytes after the header. The rows with no key read back as
    // 0.
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(reply[1], 1);
    EXPECT_EQ(Bytes(reply.begin() + 32, reply.end()), Bytes({12, 0, ControlKey, 0, 0, 0, 0, 0}));
    // A key code outside the keyboard's range; and no keys at all, which clears every modifier.
    Bytes bad = Request(118, 3, 1);
    // Code 30 is above LastKey. The other entries are 0, which means an empty place and is not
    // held against the range, so 30 is the value reported.
    bad[5] = 30;
    EXPECT_EQ(Call(ProcSetModifierMapping, bad), BadValue);
    EXPECT_EQ(client->badValue, 30u);
    Bytes none = Request(118, 1, 0);
    ASSERT_EQ(Call(ProcSetModifierMapping, none), Success);
    // Drops the event and the reply of the change, so that the next read starts at the reply to
    // the get request.
    Out(client);
    ASSERT_EQ(Call(ProcGetModifierMapping, get), Success);
    reply = Out(client);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(keyboard->keyClass->keyModifiers[12], 0);
}

// ChangeKeyboardControl: mask, values, and what the feedback holds afterwards.
struct ControlCase {
    const char *name;
    // Each set bit of the mask takes one 4-byte value, and `values` lists them from the lowest bit
    // up. Mask 0x12 with {60, 5} therefore means bell percent 60, then LED 5.
    Mask mask;
    std::vector<CARD32> values;
    int result;
};

TEST_F(DeviceRequests, KeyboardControlFieldsAndTheirErrors) {
    // Together with the 0 planted on the next line, this makes the default differ from the current
    // setting, so the "back to the default" case has a visible effect. It is a global, and the
    // test puts it back after the loop; the loop uses only EXPECT, so it cannot leave early.
    keyboardControlDefaults.repeatAll = 1; // as the command line leaves it
    Kbd().repeatAll = 0;
    const ControlCase cases[] = {
        {"bell percent", 0x02, {75}, Success},
        {"bell percent past 100", 0x02, {101}, BadValue},
        {"pitch and duration", 0x0C, {880, 250}, Success},
        {"negative duration", 0x08, {0xFFFE}, BadValue},
        {"LED 3 on", 0x30, {3, 1}, Success},
        {"LED without its mode", 0x12, {60, 5}, BadMatch},
        {"LED 33", 0x30, {33, 1}, BadValue},
        {"key 12 repeats", 0xC0, {12, 1}, Success},
        {"key without a mode", 0x40, {12}, BadMatch},
        {"key outside the range", 0xC0, {40, 1}, BadValue},
        {"global repeat back to the default", 0x80, {2}, Success},
        {"an unknown bit", 0x100, {0}, BadValue},
    };
    // The cases share one keyboard and run in order: each success builds on the ones before it,
    // and the checks after the loop read the sum of them all.
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A request may be valid in its first values and wrong in a later one. The snapshot shows
        // that such a request is dropped as a whole, not applied up to the bad value.
        KeyboardControlRec before = Kbd();
        size_t applied = kbdApplied.size();
        Bytes r = Request(102, 2 + static_cast<unsigned>(c.values.size()));
        PutCard32(r.data(), 4, c.mask);
        for (size_t i = 0; i < c.values.size(); i++)
            PutCard32(r.data(), 8 + 4 * i, c.values[i]);
        EXPECT_EQ(Call(ProcChangeKeyboardControl, r), c.result);
        if (c.result != Success) {
            EXPECT_EQ(std::memcmp(&before, &Kbd(), sizeof before), 0) << "nothing changes";
            EXPECT_EQ(kbdApplied.size(), applied);
        } else {
            EXPECT_EQ(kbdApplied.size(), applied + 1) << "the device is told";
        }
    }
    keyboardControlDefaults.repeatAll = 0;
    // Left by the last case, where the unknown bit itself is the value reported.
    EXPECT_EQ(client->badValue, 0x100u);
    EXPECT_EQ(Kbd().bellPercent, 75) << "the 60 of the BadMatch case never took";
    EXPECT_EQ(Kbd().bellPitch, 880);
    EXPECT_EQ(Kbd().bellDuration, 250);
    // LEDs are numbered from 1, so LED 3 is bit 2 and the mask reads 4, the same number the reply
    // carries at byte 8.
    EXPECT_EQ(Kbd().ledBits, 1u << 2);
    // Key 12 is bit 4 of byte 1, which is 0x10; key codes count from 0 here, unlike LEDs.
    EXPECT_EQ(Kbd().repeatKeys[12 >> 3], 1 << (12 & 7));
    EXPECT_EQ(Kbd().repeatAll, 1);
    Bytes get = Request(103, 1);
    ASSERT_EQ(Call(ProcGetKeyboardControl, get), Success);
    Bytes reply = Out(client);
    // The fixed part does not fit in 32 bytes: the 32-byte table of repeating keys starts at byte
    // 20 and ends at 52, so the length field counts 5 extra units.
    ASSERT_EQ(reply.size(), 52u);
    EXPECT_EQ(reply[1], 1) << "global auto-repeat";
    EXPECT_EQ(GetCard32(reply.data(), 4), 5u);
    EXPECT_EQ(GetCard32(reply.data(), 8), 4u);
    EXPECT_EQ(reply[12], 0);
    EXPECT_EQ(reply[13], 75);
    EXPECT_EQ(GetCard16(reply.data(), 14), 880);
    EXPECT_EQ(GetCard16(reply.data(), 16), 250);
    EXPECT_EQ(reply[20 + (12 >> 3)], 1 << (12 & 7));
}

TEST_F(DeviceRequests, KeyboardControlMinusOneTakesTheDefaults) {
    // The starting values differ from the defaults, so 50 and 400 below can only come from the
    // request.
    Kbd().bellPercent = 10;
    Kbd().bellPitch = 1000;
    Kbd().ledBits = 0xF0;
    Bytes r = Request(102, 2 + 3);
    PutCard32(r.data(), 4, 0x26); // bell percent, pitch, LED mode
    // Each value fills a 4-byte slot but is read at its field's own width: 0xFF is -1 for the
    // 8-bit percent, and the 16-bit pitch needs 0xFFFF.
    PutCard32(r.data(), 8, 0xFF); // -1 in the low byte
    PutCard32(r.data(), 12, 0xFFFF);
    PutCard32(r.data(), 16, 1); // no LED given: all on
    ASSERT_EQ(Call(ProcChangeKeyboardControl, r), Success);
    EXPECT_EQ(Kbd().bellPercent, 50);
    EXPECT_EQ(Kbd().bellPitch, 400);
    EXPECT_EQ(Kbd().ledBits, 0xFFFFFFFFu);
}

TEST_F(DeviceRequests, BellVolumeFromTheBasePercent) {
    struct Case {
        int percent;
        int result;
        int volume;
    };
    // The base percent is the default 50. A positive percent moves the volume up toward 100: 50 -
    // 50 * 50 / 100 + 50 = 75. A negative one scales it down toward 0: 50 - 50 * 50 / 100 = 25.
    // The ends give 100 and 0, and one step beyond either is refused.
    const Case cases[] = {{-50, Success, 25}, {50, Success, 75}, {0, Success, 50},
                          {100, Success, 100}, {-100, Success, 0}, {101, BadValue, 0},
                          {-101, BadValue, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        bells.clear();
        // The percent is a signed byte in the request header: -50 travels as 0xCE. Both 101 and
        // -101 still fit in that byte, so they reach the handler unaltered.
        Bytes r = Request(104, 1, static_cast<uint8_t>(static_cast<int8_t>(c.percent)));
        EXPECT_EQ(Call(ProcBell, r), c.result);
        if (c.result == Success) {
            EXPECT_EQ(bells, std::vector<int>({c.volume}));
        } else {
            EXPECT_TRUE(bells.empty());
            // The refused value is reported with its sign extended, so turning it back into an int
            // gives -101 and not 155.
            EXPECT_EQ(static_cast<int>(client->badValue), c.percent);
        }
    }
}

TEST_F(DeviceRequests, PointerControlChecksAndReadBack) {
    struct Case {
        const char *name;
        int num, den, thr, doAccel, doThr;
        int result;
        XID badValue;
    };
    // The two flags decide which values are looked at. The denominator 0 is an error only while
    // the acceleration flag is set; the third case also has a 0 there, but its flag is off and the
    // error is about the threshold. A threshold of -1 asks for the default, any lower value is
    // refused.
    const Case cases[] = {
        {"a zero denominator", 3, 0, 0, 1, 0, BadValue, 0},
        {"a bad flag", 3, 1, 0, 2, 0, BadValue, 2},
        {"a negative threshold", 0, 0, -5, 0, 1, BadValue, static_cast<XID>(-5)},
        {"acceleration 7/2 and threshold 9", 7, 2, 9, 1, 1, Success, 0},
        {"defaults for the threshold", 0, 0, -1, 0, 1, Success, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r = Request(105, 3);
        PutCard16(r.data(), 4, static_cast<CARD16>(c.num));
        PutCard16(r.data(), 6, static_cast<CARD16>(c.den));
        PutCard16(r.data(), 8, static_cast<CARD16>(c.thr));
        r[10] = static_cast<uint8_t>(c.doAccel);
        r[11] = static_cast<uint8_t>(c.doThr);
        client->badValue = 0;
        EXPECT_EQ(Call(ProcChangePointerControl, r), c.result);
        EXPECT_EQ(client->badValue, c.badValue);
    }
    // Only the two accepted requests reach the device.
    EXPECT_EQ(ptrApplied.size(), 2u);
    Bytes get = Request(106, 1);
    ASSERT_EQ(Call(ProcGetPointerControl, get), Success);
    Bytes reply = Out(client);
    ASSERT_EQ(reply.size(), 32u);
    // 7/2 is still there because the last case left the acceleration flag off, while its threshold
    // of -1 turned 9 into the default 4.
    EXPECT_EQ(GetCard16(reply.data(), 8), 7);
    EXPECT_EQ(GetCard16(reply.data(), 10), 2);
    EXPECT_EQ(GetCard16(reply.data(), 12), 4);
}

TEST_F(DeviceRequests, QueryKeymapCarriesTheKeysDown) {
    keyboard->keyClass->keysDown[1] = 0x04; // key 10
    Bytes r = Request(44, 1);
    ASSERT_EQ(Call(ProcQueryKeymap, r), Success);
    Bytes reply = Out(client);
    ASSERT_EQ(reply.size(), 40u);
    // The 32 bytes of key state start at byte 8, so the reply is 40 bytes, 2 units beyond the
    // basic 32. Byte 1 of the key state is therefore reply byte 9.
    EXPECT_EQ(GetCard32(reply.data(), 4), 2u);
    EXPECT_EQ(reply[9], 0x04);
}

TEST_F(DeviceRequests, MappingNotifySkipsClientsStillInSetUpAndGoneOnes) {
    ClientPtr setup = dixtest::MakeClient(3);
    ClientPtr gone = dixtest::MakeClient(4);
    // A client in set-up is known by its request vector, a departed one by its flag. Both still
    // have a place in the client table, so the broadcast has to pass over them itself.
    setup->requestVector = InitialRequestVector;
    gone->gone = TRUE;
    BroadcastMappingNotify(2, 0, 0);
    EXPECT_EQ(Out(client).size(), 32u);
    EXPECT_TRUE(Out(setup).empty());
    EXPECT_TRUE(Out(gone).empty());
}


// A history of three points; the window at (100, 50), 20 x 10 with a border of 2.
std::vector<CARD32> historyAsked;
// Stands in for a device's motion history: it notes the range it was asked for, fills the caller's
// buffer and returns the number of points. With the border the window covers x 98 to 121 and y 48
// to 61, so the middle point at x 122 misses by one.
int History(DeviceIntPtr, TimeCoordRec *buffer, CARD32 start, CARD32 stop, ScreenRec *) {
    historyAsked = {start, stop};
    buffer[0] = {1000, 98, 48};  // on the border's corner: kept
    buffer[1] = {1010, 122, 50}; // just past the right border: dropped
    buffer[2] = {1020, 110, 55};
    return 3;
}

TEST_F(DeviceRequests, MotionEventsInsideTheWindowRelativeToIt) {
    WindowRec window{};
    window.drawable.type = DRAWABLE_WINDOW;
    window.drawable.x = 100;
    window.drawable.y = 50;
    window.drawable.width = 20;
    window.drawable.height = 10;
    window.bordWdt = 2;
    // The window is offered through the client's one-entry lookup cache, so it can live on the
    // stack and needs no entry in the resource table.
    client->cachedDrawableId = 0x00400005;
    client->cachedDrawable = &window.drawable;
    // The current time is 5000 ms, well before the requested stop of 9000, so the stop has to be
    // cut.
    serverTime = {0, 5000};
    Bytes r = Request(39, 4);
    PutCard32(r.data(), 4, 0x00400005);
    PutCard32(r.data(), 8, 900);
    PutCard32(r.data(), 12, 9000);
    // This server's pointer keeps no history: always an empty list.
    ASSERT_EQ(Call(ProcGetMotionEvents, r), Success);
    Bytes reply = Out(client);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(GetCard32(reply.data(), 8), 0u);
    // Now the device has a history: the same request is sent again and must reach the callback.
    pointer->axisClass->historySize = 8;
    pointer->axisClass->motionHistoryProc = History;
    ASSERT_EQ(Call(ProcGetMotionEvents, r), Success);
    EXPECT_EQ(historyAsked, std::vector<CARD32>({900, 5000})) << "stop cut to the current time";
    reply = Out(client);
    // Two kept points of 8 bytes each: a 4-byte time, then x and y as signed 16-bit values.
    ASSERT_EQ(reply.size(), 32u + 16);
    EXPECT_EQ(GetCard32(reply.data(), 4), 4u);
    EXPECT_EQ(GetCard32(reply.data(), 8), 2u);
    EXPECT_EQ(GetCard32(reply.data(), 32), 1000u);
    // Coordinates are relative to the window's inside corner, so a point on the border comes out
    // negative: 98 - 100 and 48 - 50 are both -2.
    EXPECT_EQ(static_cast<INT16>(GetCard16(reply.data(), 36)), -2);
    EXPECT_EQ(static_cast<INT16>(GetCard16(reply.data(), 38)), -2);
    EXPECT_EQ(GetCard32(reply.data(), 40), 1020u);
    EXPECT_EQ(GetCard16(reply.data(), 44), 10);
    // Start after stop: empty, the history not asked.
    historyAsked.clear();
    PutCard32(r.data(), 8, 4000);
    PutCard32(r.data(), 12, 3000);
    ASSERT_EQ(Call(ProcGetMotionEvents, r), Success);
    EXPECT_TRUE(historyAsked.empty());
    EXPECT_EQ(GetCard32(Out(client).data(), 8), 0u);
    // One off the cached id, so the cache does not match and the lookup finds no window.
    PutCard32(r.data(), 4, 0x00400006);
    EXPECT_EQ(Call(ProcGetMotionEvents, r), BadWindow);
    EXPECT_EQ(client->badValue, 0x00400006u);
    // The cache points at a local variable, so it is cleared before that goes out of scope and
    // TearDown runs.
    client->cachedDrawable = nullptr;
    client->cachedDrawableId = 0;
    serverTime = {0, 0};
}


TEST_F(DeviceRequests, ClientOfTheOtherByteOrderGetsSwappedListsAndEvents) {
    InstallCoreSwappers();
    client->byteSwapped = TRUE;
    // Two different bytes, so the order in which they were written can be seen.
    client->sequenceNumber = 0x0102;
    Bytes get = Request(101, 2);
    get[4] = FirstKey;
    get[5] = 1;
    ASSERT_EQ(Call(ProcGetKeyboardMapping, get), Success);
    Bytes reply = Out(client);
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(reply[2], 0x01) << "sequence number most significant byte first";
    EXPECT_EQ(reply[3], 0x02);
    // The last byte of the 4-byte length holds the 2, which shows the length was swapped as well
    // as the symbols.
    EXPECT_EQ(reply[7], 2) << "length 2";
    EXPECT_EQ(Bytes(reply.begin() + 32, reply.end()), Bytes({0, 0, 0, 0x61, 0, 0, 0, 0x62}));
    BroadcastMappingNotify(1, 9, 3);
    Bytes ev = Out(client);
    ASSERT_EQ(ev.size(), 32u);
    EXPECT_EQ(ev[0], 34);
    EXPECT_EQ(ev[2], 0x01);
    EXPECT_EQ(ev[3], 0x02);
    // These are single bytes and keep their places; only the event's sequence number is swapped.
    EXPECT_EQ(Bytes(ev.begin() + 4, ev.begin() + 7), Bytes({1, 9, 3}));
    client->byteSwapped = FALSE;
}


// Requests of a client of the other byte order go through the swapped vector first.
void Put16BE(Bytes &b, size_t off, unsigned v) {
    // Bytes are placed one at a time by shifting, so the result does not depend on how the machine
    // stores numbers.
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
}
void Put32BE(Bytes &b, size_t off, CARD32 v) {
    Put16BE(b, off, v >> 16);
    Put16BE(b, off + 2, v & 0xFFFF);
}
Bytes RequestBE(uint8_t major, unsigned units, uint8_t data = 0) {
    Bytes r(4 * units, 0);
    r[0] = major;
    r[1] = data;
    Put16BE(r, 2, units);
    return r;
}

TEST_F(DeviceRequests, SwappedRequestsReachTheHandlersInTheServersOrder) {
    InstallCoreSwappers();
    // The swapped handlers turn the fields around and then go on through this table by request
    // number, so the three real handlers must be in place first.
    RequestVector[100] = ProcChangeKeyboardMapping;
    RequestVector[102] = ProcChangeKeyboardControl;
    RequestVector[105] = ProcChangePointerControl;
    client->byteSwapped = TRUE;
    // Enters by the swapped table, picked by the request's first byte, where Call would go
    // straight to the handler.
    auto callSwapped = [&](Bytes &r) {
        client->requestData = r.data();
        return SwappedRequestVector[r[0]](client);
    };
    Bytes map = RequestBE(100, 2 + 2, 1); // key 15, two symbols
    map[4] = 15;
    map[5] = 2;
    Put32BE(map, 8, 0x0000FF51);
    Put32BE(map, 12, 0x12345678);
    ASSERT_EQ(callSwapped(map), Success);
    // The request is two symbols wide, so the rows stay two wide and key 15 starts at 2 * 7 = 14.
    const KeySym *row = keyboard->keyClass->keySymbols.keySyms + 2 * (15 - FirstKey);
    EXPECT_EQ(row[0], 0xFF51u);
    EXPECT_EQ(row[1], 0x12345678u);
    Bytes ctrl = RequestBE(102, 2 + 3);
    // Three bits, so three values from the lowest bit up: percent 20, LED 5, LED mode on. LED 5 is
    // bit 4. A mask left unswapped would not have named these fields.
    Put32BE(ctrl, 4, 0x02 | 0x10 | 0x20);
    Put32BE(ctrl, 8, 20);
    Put32BE(ctrl, 12, 5);
    Put32BE(ctrl, 16, 1);
    ASSERT_EQ(callSwapped(ctrl), Success);
    EXPECT_EQ(Kbd().bellPercent, 20);
    EXPECT_EQ(Kbd().ledBits, 1u << 4);
    Bytes accel = RequestBE(105, 3);
    Put16BE(accel, 4, 5);
    Put16BE(accel, 6, 3);
    // This reads the same in either order, so the swap is proved by 5 and 3; the threshold shows
    // that -1 still means the default, 4.
    Put16BE(accel, 8, 0xFFFF); // -1
    accel[10] = 1;
    accel[11] = 1;
    ASSERT_EQ(callSwapped(accel), Success);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelNumerator, 5);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelDenominator, 3);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelThreshold, 4);
    client->byteSwapped = FALSE;
}

} // namespace
