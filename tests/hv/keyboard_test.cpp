// Scan codes to keycodes to key symbols per keyboard type, the modifier map, and the key
// records through the core keyboard: lock toggles, -nolock, held locks and auto-repeat.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstring>
#include <vector>

#include <string>
#include "xio.h"

namespace {

// One expected chain from scan code to first symbol under a keyboard type, given by its letter.
struct ScanCase {
    int type;
    int scan;
    int keycode; // TranslateScanCode + 8
    KeySym sym;  // first symbol of the keycode, 0 for none
};

// Fetches a new map for the type currently set, so SetKeyboardType has to come first. Keycodes
// count from firstKeyCode: with 8 and four symbols per key, keycode 37 starts at entry 116.
KeySym FirstSym(int keycode) {
    KeySymbolMapRec map{};
    CARD8 mods[256] = {};
    HaloGetKbdMappings(&map, mods);
    if (keycode < map.firstKeyCode || keycode > map.lastKeyCode) return 0;
    return map.keySyms[(keycode - map.firstKeyCode) * map.symbolsPerKey];
}

// The same scan code can land on different keycodes: 43 is 37 on 'e' and 50 on 'f'. A keycode of 8
// means the translation gave 0, as for scan 500, and such a key has no symbol.
TEST(KeyboardTables, ScanCodeToKeycodeToSymbolPerType) {
    const ScanCase cases[] = {
        {'e', 43, 37, XK_backslash}, {'e', 16, 25, XK_q},     {'e', 58, 38, XK_Caps_Lock},
        {'e', 105, 84, XK_Delete},   {'e', 106, 8, 0},        {'e', 500, 8, 0},
        {'f', 43, 50, 0},            {'j', 56, 70, XK_Alt_R}, {'j', 148, 9, XK_grave},
        {'j', 151, 108, XK_KP_Multiply}, {'j', 152, 8, 0},   {'k', 148, 9, XK_grave},
        {'k', 125, 22, 0},           {'|', 94, 141, 0},       {'e', 1, 118, XK_Escape},
        // The right Ctrl key is a Control key to clients, not Execute.
        {'e', 91, 72, XK_Control_R}, {'j', 91, 72, XK_Control_R},
    };
    for (const ScanCase &c : cases) {
        ASSERT_EQ(SetKeyboardType(c.type), 0);
        const int keycode = TranslateScanCode(c.scan) + 8;
        EXPECT_EQ(keycode, c.keycode) << char(c.type) << " scan " << c.scan;
        EXPECT_EQ(FirstSym(keycode), c.sym) << char(c.type) << " scan " << c.scan;
    }
    // The type is global state, so the default goes back for the tests that follow.
    SetKeyboardType('e');
}

// In ASCII 'e' is 101 and 'f' is 102, so numbers and letters name the same types. After a refused
// type both hvKeyboardType and the translation table must be as before: scan 43 still gives 50.
TEST(KeyboardTables, ProfileCodesSelectTheSameTypesAndUnknownOnesChangeNothing) {
    ASSERT_EQ(SetKeyboardType(102), 0);
    EXPECT_EQ(hvKeyboardType, 'f');
    EXPECT_EQ(SetKeyboardType('x'), -1);
    EXPECT_EQ(SetKeyboardType(103), -1);
    EXPECT_EQ(hvKeyboardType, 'f');
    EXPECT_EQ(TranslateScanCode(43) + 8, 50);
    ASSERT_EQ(SetKeyboardType(101), 0);
    EXPECT_EQ(TranslateScanCode(43) + 8, 37);
}

// The masks are the X modifier bits: 0x01 Shift, 0x02 Lock, 0x04 Control, 0x08 Mod1, 0x80 Mod5.
// Keycode 38 is Lock on 'e' and '|' but no modifier on 'j' and 'k', and 68 loses Mod1 on 'j' while
// 70 keeps it.
TEST(KeyboardTables, ModifierMapFollowsTheTypesLockAndAltRules) {
    struct Row {
        int type;
        int keycode;
        CARD8 modifier;
    } rows[] = {{'e', 38, 0x02}, {'e', 52, 0x01}, {'e', 65, 0x01}, {'e', 66, 0x04},
                {'e', 72, 0x04}, {'e', 68, 0x08}, {'e', 70, 0x08}, {'e', 98, 0x80},
                {'e', 133, 0},   {'e', 25, 0},    {'j', 38, 0},    {'j', 68, 0},
                {'j', 70, 0x08}, {'k', 38, 0},    {'|', 38, 0x02}, {'|', 68, 0x08}};
    for (const Row &r : rows) {
        SetKeyboardType(r.type);
        KeySymbolMapRec map{};
        CARD8 mods[256] = {};
        HaloGetKbdMappings(&map, mods);
        EXPECT_EQ(mods[r.keycode], r.modifier) << char(r.type) << " keycode " << r.keycode;
        EXPECT_EQ(map.firstKeyCode, 8);
        EXPECT_EQ(map.lastKeyCode, 168);
        EXPECT_EQ(map.symbolsPerKey, 4);
    }
    SetKeyboardType('e');
}

// A keyboard device as the device layer makes it, whose input procedure records the events.
struct KeyboardFixture : ::testing::Test {
    DeviceIntPtr device = nullptr;
    // Static because Record is installed as a plain function pointer and has no fixture object to
    // write to. Type 2 is a key press and 3 a release.
    static std::vector<std::pair<int, int>> events; // (type, keycode)
    static void Record(EventRec *e, DeviceIntPtr, int count) {
        for (int i = 0; i < count; i++) events.push_back({e[i].bytes[0], e[i].bytes[1]});
    }
    void SetUp() override {
        events.clear();
        SetKeyboardType('e');
        // Raw storage, given its initial value by the assignment below and handed to
        // CloseInputDevice in TearDown.
        device = static_cast<DeviceIntPtr>(xalloc(sizeof(InputDeviceRec)));
        *device = InputDeviceRec{};
        ASSERT_EQ(HaloKeybdProc(device, DEVICE_INIT), 0);
        device->processInput = Record;
        KeyboardControlRec &controls = device->kbdFeedbacks->controls;
        // Auto-repeat needs the global switch and the key's own bit; both start on so that a test
        // can turn off one of them.
        controls.repeatAll = 1;
        memset(controls.repeatKeys, 0xFF, sizeof controls.repeatKeys);
        hvCapsLockEnabled = 1;
    }
    void TearDown() override {
        CloseInputDevice(device);
        // Keeps the global from pointing at a closed device once the test ends.
        hvKeyboardDevice = nullptr;
        hvCapsLockEnabled = 1;
    }
    // Feeds an input record directly, without the WM_CHAR handling that Char goes through.
    // Direction 1 is a press, 0 a release.
    void Key(int keycode, int direction) {
        XioEventRec r{};
        r.device = XIO_KEYBOARD;
        r.kind = XE_BUTTON;
        r.key = uint8_t(keycode);
        r.direction = uint8_t(direction);
        hvInputEvent(&r);
    }
    // A WM_CHAR for the scan code with the key flags.
    void Char(int scan, ULONG flags) {
        // In WM_CHAR the flags are in the low 16 bits of the first parameter and the scan code in
        // the top byte.
        MPARAM mp1 = reinterpret_cast<MPARAM>(uintptr_t(flags | KC_SCANCODE | (ULONG(scan) << 24)));
        ClientWindowProc(0, WM_CHAR, mp1, nullptr);
    }
};
std::vector<std::pair<int, int>> KeyboardFixture::events;

// To clients a lock key looks held while the lock is on: the first press sends a press, the second
// sends the release, and the physical releases send nothing.
TEST_F(KeyboardFixture, CapsLockTogglesOnPressesAndIgnoresReleases) {
    Key(38, 1);
    Key(38, 0);
    Key(38, 1);
    Key(38, 0);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 38}, {3, 38}}));
    EXPECT_EQ(hvCapsLockState, 0);
}

TEST_F(KeyboardFixture, NumLockTogglesItsOwnState) {
    Key(98, 1);
    EXPECT_EQ(hvMod5LockState, 1);
    EXPECT_EQ(hvCapsLockState, 0);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 98}}));
}

// With lock handling off, keycode 38 behaves like an ordinary key and its physical releases get
// through.
TEST_F(KeyboardFixture, NoLockPassesEveryPressAndRelease) {
    hvCapsLockEnabled = 0;
    Key(38, 1);
    Key(38, 0);
    Key(38, 1);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 38}, {3, 38}, {2, 38}}));
}

// KC_PREVDOWN marks a repeat of a key already down. Were repeats to toggle, holding the key would
// flip the lock back and forth.
TEST_F(KeyboardFixture, HeldCapsLockRepeatsDoNotToggleAgain) {
    Char(58, 0);
    Char(58, KC_PREVDOWN);
    Char(58, KC_PREVDOWN);
    Char(58, KC_KEYUP);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{2, 38}}));
    EXPECT_EQ(hvCapsLockState, 1);
}

// Scan 16 is keycode 25. The press and one repeat make two events, and the count must stay there
// with either switch off.
TEST_F(KeyboardFixture, RepeatsAreDroppedWhenAutoRepeatIsOffGloballyOrForTheKey) {
    Char(16, 0);
    Char(16, KC_PREVDOWN);
    ASSERT_EQ(events.size(), 2u);
    device->kbdFeedbacks->controls.repeatAll = 0;
    Char(16, KC_PREVDOWN);
    EXPECT_EQ(events.size(), 2u);
    device->kbdFeedbacks->controls.repeatAll = 1;
    // Keycode 25 is bit 1 of byte 3 in the repeat mask.
    device->kbdFeedbacks->controls.repeatKeys[25 >> 3] &= CARD8(~(1u << (25 & 7)));
    Char(16, KC_PREVDOWN);
    EXPECT_EQ(events.size(), 2u);
    // The release has to arrive even though repeats are off, or the key would stay down for
    // clients.
    Char(16, KC_KEYUP);
    EXPECT_EQ(events.back(), (std::pair<int, int>{3, 25}));
}

TEST_F(KeyboardFixture, CharWithoutScanCodeProducesNothing) {
    // The scan byte is filled in but KC_SCANCODE is not set, so the byte must be ignored.
    MPARAM mp1 = reinterpret_cast<MPARAM>(uintptr_t(KC_CHAR | (16u << 24)));
    ClientWindowProc(0, WM_CHAR, mp1, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardFixture, ReleaseSendsTheKeycodeOfThePressEvenAfterShiftWentUp) {
    // With type 'k', Shift+Hiragana arrives as keycode 38; its release must be 38 too.
    hvCapsLockEnabled = 0;
    SetKeyboardType('k');
    KeySym *syms = device->keyClass->keySymbols.keySyms;
    const int hiragana = TranslateScanCode(20) + 8; // 'y' on this table
    syms[(hiragana - device->keyClass->keySymbols.firstKeyCode) *
         device->keyClass->keySymbols.symbolsPerKey] = 0xFF25;
    device->keyClass->state = 0x01;
    Char(20, 0);
    // Shift goes up between press and release, so a release worked out from the current state
    // would miss the shifted keycode.
    device->keyClass->state = 0;
    Char(20, KC_KEYUP);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (std::pair<int, int>{2, 38}));
    EXPECT_EQ(events[1], (std::pair<int, int>{3, 38}));
    SetKeyboardType('e');
}

TEST_F(KeyboardFixture, KeysStillDownAreReleasedAndOthersAreNot) {
    // Keycode 52 is bit 4 of byte 6. Keycode 65 is not marked down, so releasing it must send
    // nothing.
    device->keyClass->keysDown[52 >> 3] |= 1u << (52 & 7);
    ProcessReleaseEvents(52);
    ProcessReleaseEvents(65);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{3, 52}}));
}

// The one record is reused with a field or two changed each time: an unknown kind, motion from the
// keyboard, then button records from two other devices.
TEST_F(KeyboardFixture, RecordsOfUnknownKindsOrSilentDevicesProduceNothing) {
    XioEventRec r{};
    r.kind = 18;
    r.device = XIO_KEYBOARD;
    hvInputEvent(&r);
    r.kind = XE_MMOTION;
    hvInputEvent(&r);
    r.kind = XE_BUTTON;
    r.device = XIO_AUX;
    hvInputEvent(&r);
    r.device = XIO_HVMSG;
    hvInputEvent(&r);
    EXPECT_TRUE(events.empty());
}

TEST_F(KeyboardFixture, DeviceSwitchesOnAndOffAndEveryKeyMayBeAModifier) {
    EXPECT_EQ(HaloKeybdProc(device, DEVICE_ON), 0);
    EXPECT_TRUE(device->on);
    EXPECT_EQ(HaloKeybdProc(device, DEVICE_OFF), 0);
    EXPECT_FALSE(device->on);
    EXPECT_TRUE(LegalModifier(9, device));
    EXPECT_FALSE(HaloSaveScreen(nullptr, 1));
}

} // namespace

namespace {

// Looks for a run of 255 letters and for none of 256, so the cut is pinned exactly whatever else
// the line holds.
TEST(OutputStartUp, InformationMessagesAreCutAt255AndSilencedByQuiet) {
    debugLevel = 1; // the log is stderr here
    const std::string longText(400, 'a');
    testing::internal::CaptureStderr();
    InfoMessageF("%s\n", longText.c_str());
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(std::string(255, 'a')), std::string::npos);
    EXPECT_EQ(out.find(std::string(256, 'a')), std::string::npos);
    hvQuietMessages = 1;
    testing::internal::CaptureStderr();
    InfoMessageF("X Window System protocol version %d\n", 11);
    out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("protocol version"), std::string::npos);
    // Global again, so messages are turned back on for later tests.
    hvQuietMessages = 0;
}

} // namespace
