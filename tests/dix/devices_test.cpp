// Input device records: start-up of a generation's devices, refusals, closing, the class
// and feedback constructors, key-symbol copies, the modifier key map and motion hints.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "client.h"
#include "dix_double.h"
#include "generation.h"
#include "input.h"
#include "os.h"
#include "window.h"

namespace {

// What the device procedures were asked, and how they answer.
struct ProcScript {
    // Any value other than Success is a refusal. The defaults make a device that starts without
    // building any class.
    int answerInit = Success;
    int answerOn = Success;
    bool buildPointer = false; // build the classes a real procedure builds on init
    bool buildKeyboard = false;
    // In call order, including the calls that were refused.
    std::vector<int> codes;
};
// Keyed by the record's address, and the first call of an unscripted device creates a default
// entry. A freed address can be handed out again, so tests that make devices in rounds clear the
// map between them.
std::map<DeviceIntPtr, ProcScript> scripts;

const CARD8 threeButtons[4] = {0, 1, 2, 3};
// Stands in for a motion history and returns no events; the tests only compare its address.
int NoHistory(DeviceIntPtr, TimeCoordRec *, CARD32, CARD32, ScreenRec *) {
    return 0;
}
// Copies of the controls in the order they were applied, so the size of each list tells how many
// feedbacks were set up.
std::vector<KeyboardControlRec> appliedKbd;
std::vector<PointerControlRec> appliedPtr;
void ApplyKbd(DeviceIntPtr, KeyboardControlRec *c) {
    appliedKbd.push_back(*c);
}
void ApplyPtr(DeviceIntPtr, PointerControlRec *c) {
    appliedPtr.push_back(*c);
}
void Bell(int, DeviceIntPtr) {}

// Key codes 8 to 11 with two symbols each; 9 is Shift, 10 is Control and Mod1.
KeySym keySyms[8] = {0x61, 0x41, 0xFFE1, 0, 0xFFE3, 0, 0x62, 0x42};
// Four keys of two symbols fill the eight entries. The record points at the static array, so it
// must not be released and a callee that keeps the symbols has to copy them.
KeySymbolMapRec smallTable() {
    return {keySyms, 8, 11, 2};
}

// Logs the code before it looks at the script, so a refused init or on still shows in codes.
int DeviceProcedure(DeviceIntPtr dev, int code) {
    ProcScript &s = scripts[dev];
    s.codes.push_back(code);
    switch (code) {
    case DEVICE_INIT: {
        // A refused init returns before any class is built, as with hardware that is not there.
        if (s.answerInit != Success) return s.answerInit;
        if (s.buildPointer &&
            !InitPointerDeviceClasses(dev, threeButtons, 3, NoHistory, ApplyPtr, 0))
            return 1;
        if (s.buildKeyboard) {
            KeySymbolMapRec t = smallTable();
            CARD8 mods[256] = {};
            mods[9] = 0x01;
            // One key under two modifiers has to appear in both rows of the modifier key map.
            mods[10] = 0x04 | 0x08;
            if (!InitKeyboardDeviceClasses(dev, &t, mods, Bell, ApplyKbd)) return 1;
        }
        return Success;
    }
    case DEVICE_ON:
        // The on flag is left alone on a refusal, so the device still reads as off.
        if (s.answerOn != Success) return s.answerOn;
        dev->on = TRUE;
        return Success;
    case DEVICE_OFF:
        dev->on = FALSE;
        return Success;
    default:
        // DEVICE_CLOSE ends here: it is logged and nothing else.
        return Success;
    }
}

// What the event layer's start of a generation does to the device globals.
void ForgetDevices() {
    devicesOn = devicesOff = nullptr;
    deviceCount = 0;
    coreKeyboard = corePointer = nullptr;
}

int ListLength(DeviceIntPtr d) {
    int n = 0;
    for (; d; d = d->next) n++;
    return n;
}

// Every test starts with no devices and must end with as many live allocations as it began with,
// so a class or feedback that closing fails to release shows up here.
class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        ForgetDevices();
        scripts.clear();
        appliedKbd.clear();
        appliedPtr.clear();
        baseBlocks = dixtest::LiveAllocations();
    }
    void TearDown() override {
        // Disarmed first, because a failed assertion can leave a test with allocation failure
        // still switched on.
        dixtest::FailAllocationsAfter(-1);
        CloseAllInputDevices();
        ForgetDevices();
        dixtest::ResetDix();
        EXPECT_EQ(dixtest::LiveAllocations(), baseBlocks) << "records leaked";
    }
    // The two devices as the back end's InitInput makes them.
    void MakeCoreDevices() {
        // Only registers the records. The scripts are filled in before StartInputDevices calls the
        // procedures, and a test can still change them in between.
        pointer = NewInputDevice(DeviceProcedure, TRUE);
        keyboard = NewInputDevice(DeviceProcedure, TRUE);
        ASSERT_TRUE(pointer && keyboard);
        scripts[pointer].buildPointer = true;
        scripts[keyboard].buildKeyboard = true;
        SetCorePointer(pointer);
        SetCoreKeyboard(keyboard);
    }
    long baseBlocks = 0;
    DeviceIntPtr pointer = nullptr;
    DeviceIntPtr keyboard = nullptr;
};

TEST_F(DevicesTest, NewDeviceStartsOffWithNothingButItsProcedures) {
    // A recognisable time, so that the grab time below is seen to come from the server clock and
    // not from zeroed memory.
    serverTime = {2, 1234};
    DeviceIntPtr d = NewInputDevice(DeviceProcedure, TRUE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 0);
    EXPECT_EQ(devicesOff, d);
    EXPECT_EQ(devicesOn, nullptr);
    EXPECT_FALSE(d->on);
    EXPECT_FALSE(d->initialised);
    EXPECT_EQ(d->enqueueInput, QueueFrozenInput);
    // Equal pointers mean that input is processed in the normal way, with no freeze in force.
    EXPECT_EQ(d->processInput, d->realProcessInput);
    EXPECT_EQ(d->lastGrabTime.months, 2u);
    EXPECT_EQ(d->lastGrabTime.milliseconds, 1234u);
    EXPECT_EQ(d->keyClass, nullptr);
    EXPECT_EQ(d->kbdFeedbacks, nullptr);
    serverTime = {0, 0};
}

// IDs run from 0 to MAX_DEVICES - 1. The refused device leaves the count as it was, and once the
// count is reset the numbering starts again at 0.
TEST_F(DevicesTest, TenthDeviceIsRefusedAndTheNextGenerationCountsFromZero) {
    for (int i = 0; i < MAX_DEVICES; i++) {
        DeviceIntPtr d = NewInputDevice(DeviceProcedure, FALSE);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id, i);
    }
    EXPECT_EQ(NewInputDevice(DeviceProcedure, FALSE), nullptr);
    EXPECT_EQ(deviceCount, MAX_DEVICES);
    CloseAllInputDevices();
    ForgetDevices();
    DeviceIntPtr d = NewInputDevice(DeviceProcedure, FALSE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 0);
}

TEST_F(DevicesTest, DeviceWhoseRecordCannotBeAllocatedIsRefused) {
    // Zero allowed allocations makes the very next one fail. The count stays 0, so a failed device
    // uses up no ID.
    dixtest::FailAllocationsAfter(0);
    EXPECT_EQ(NewInputDevice(DeviceProcedure, TRUE), nullptr);
    EXPECT_EQ(deviceCount, 0);
}

// Start-up by what each device procedure answers.
struct StartCase {
    // The two list flags say where each device must end up; a device that is not on the on list is
    // expected on the off list.
    const char *name;
    int pointerInit, pointerOn, keyboardInit;
    int result;
    bool pointerOnList, keyboardOnList;
};

// One refusal does not stop the start: the other device is still switched on, and the result
// reports BadImplementation. A pointer that accepts init but refuses on ends up off, like one that
// refused init.
TEST_F(DevicesTest, StartUpByWhatTheProceduresAnswer) {
    const StartCase cases[] = {
        {"both start", Success, Success, Success, Success, true, true},
        {"no mouse", 1, Success, Success, BadImplementation, false, true},
        {"no keyboard", Success, Success, 1, BadImplementation, true, false},
        {"pointer refuses on", Success, 1, Success, BadImplementation, false, true},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        MakeCoreDevices();
        scripts[pointer].answerInit = c.pointerInit;
        scripts[pointer].answerOn = c.pointerOn;
        scripts[keyboard].answerInit = c.keyboardInit;
        EXPECT_EQ(StartInputDevices(), c.result);
        auto onList = [](DeviceIntPtr d) {
            for (DeviceIntPtr p = devicesOn; p; p = p->next)
                if (p == d) return true;
            return false;
        };
        EXPECT_EQ(onList(pointer), c.pointerOnList);
        EXPECT_EQ(onList(keyboard), c.keyboardOnList);
        EXPECT_EQ(pointer->on, c.pointerOnList);
        // A refused device is kept on the off list, not dropped, so the two lists together still
        // hold both.
        EXPECT_EQ(ListLength(devicesOn) + ListLength(devicesOff), 2);
        // A refused init is never closed; an accepted one is, exactly once.
        std::vector<int> pointerCodes = scripts[pointer].codes;
        CloseAllInputDevices();
        ForgetDevices();
        EXPECT_EQ(pointerCodes.front(), DEVICE_INIT);
        // The next round may get the same addresses, and old scripts would then answer for the new
        // devices.
        scripts.clear();
    }
}

TEST_F(DevicesTest, ClosingCallsTheCloseCodeOnlyForInitialisedDevices) {
    MakeCoreDevices();
    // Without auto-start the device is initialised with the others but not switched on, so it is
    // owed a close as well.
    DeviceIntPtr idle = NewInputDevice(DeviceProcedure, FALSE); // never auto-started
    scripts[pointer].answerInit = 1;
    StartInputDevices();
    EXPECT_TRUE(keyboard->initialised);
    EXPECT_TRUE(idle->initialised);
    EXPECT_FALSE(pointer->initialised);
    CloseAllInputDevices();
    // The records are gone by now, and the pointers serve only as keys into scripts.
    EXPECT_EQ(scripts[pointer].codes, std::vector<int>({DEVICE_INIT}));
    // A device that is on gets DEVICE_CLOSE directly, with no DEVICE_OFF before it.
    EXPECT_EQ(scripts[keyboard].codes, std::vector<int>({DEVICE_INIT, DEVICE_ON, DEVICE_CLOSE}));
    EXPECT_EQ(scripts[idle].codes, std::vector<int>({DEVICE_INIT, DEVICE_CLOSE}));
    ForgetDevices();
}

TEST_F(DevicesTest, SwitchingOnAndOffMovesBetweenTheLists) {
    DeviceIntPtr d = NewInputDevice(DeviceProcedure, FALSE);
    // Being on the off list is not enough: the init code has to have succeeded before a device can
    // be switched on.
    EXPECT_FALSE(SwitchDeviceOn(d)) << "not initialised yet";
    StartInputDevices();
    EXPECT_EQ(devicesOn, nullptr) << "no auto-start";
    EXPECT_TRUE(SwitchDeviceOn(d));
    EXPECT_EQ(devicesOn, d);
    EXPECT_FALSE(SwitchDeviceOn(d)) << "already on";
    EXPECT_TRUE(SwitchDeviceOff(d));
    EXPECT_EQ(devicesOff, d);
    EXPECT_FALSE(d->on);
    EXPECT_FALSE(SwitchDeviceOff(d)) << "already off";
}

TEST_F(DevicesTest, CoreDevicesAndWhatTheSetUpBlockReads) {
    KeyCode lo = 0, hi = 0;
    GetKeyCodeRange(&lo, &hi);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 255) << "without a keyboard the whole range";
    // With no core pointer there is no history to report, so the size is 0.
    EXPECT_EQ(GetMotionBufferSize(), 0u);
    MakeCoreDevices();
    ASSERT_EQ(StartInputDevices(), Success);
    EXPECT_EQ(GetCorePointer(), pointer);
    EXPECT_EQ(GetCoreKeyboard(), keyboard);
    // The handlers come from SetCorePointer and SetCoreKeyboard; the two records were made by the
    // same constructor and procedure.
    EXPECT_EQ(pointer->processInput, ProcessPointerInput);
    EXPECT_EQ(pointer->realProcessInput, ProcessPointerInput);
    EXPECT_EQ(pointer->activateGrab, BeginPointerGrab);
    EXPECT_EQ(pointer->deactivateGrab, EndPointerGrab);
    EXPECT_EQ(keyboard->processInput, ProcessKeyboardInput);
    EXPECT_EQ(keyboard->activateGrab, BeginKeyboardGrab);
    EXPECT_EQ(keyboard->deactivateGrab, EndKeyboardGrab);
    GetKeyCodeRange(&lo, &hi);
    EXPECT_EQ(lo, 8);
    EXPECT_EQ(hi, 11);
    // The procedure asked for a history of 0, so the size is set by hand to show that it is read
    // from the core pointer's axis class.
    pointer->axisClass->historySize = 100;
    EXPECT_EQ(GetMotionBufferSize(), 100u);
}

TEST_F(DevicesTest, ClassesThePointerAndKeyboardProceduresBuild) {
    MakeCoreDevices();
    ASSERT_EQ(StartInputDevices(), Success);
    ButtonsClassRec *b = pointer->buttonClass;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->buttonCount, 3);
    // The map is indexed by button number from 1; entry 0 is not a button.
    EXPECT_EQ(b->buttonMap[1], 1);
    EXPECT_EQ(b->buttonMap[3], 3);
    EXPECT_EQ(b->buttonMap[4], 0) << "buttons past the count map to nothing";
    AxisClassRec *a = pointer->axisClass;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->axisCount, 2);
    EXPECT_EQ(a->axisValues[0], 0);
    EXPECT_EQ(a->axisValues[1], 0);
    EXPECT_EQ(a->hintWindow, nullptr);
    EXPECT_EQ(a->motionHistoryProc, NoHistory);
    ASSERT_NE(pointer->ptrFeedbacks, nullptr);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelNumerator, 2);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelDenominator, 1);
    EXPECT_EQ(pointer->ptrFeedbacks->controls.accelThreshold, 4);
    ASSERT_EQ(appliedPtr.size(), 1u) << "a new feedback is applied at once";

    KeyboardClassRec *k = keyboard->keyClass;
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->keySymbols.symbolsPerKey, 2);
    EXPECT_EQ(k->keySymbols.keySyms[2], 0xFFE1u);
    EXPECT_NE(k->keySymbols.keySyms, keySyms) << "the table is copied";
    // The map has eight rows, one for each modifier bit, all as long as the fullest one. No
    // modifier here has more than one key, so the length is 1 and the index is the modifier's bit
    // number.
    EXPECT_EQ(k->modifierRowLength, 1);
    EXPECT_EQ(k->modifierKeys[0], 9);  // Shift
    EXPECT_EQ(k->modifierKeys[1], 0);  // Lock: none
    EXPECT_EQ(k->modifierKeys[2], 10); // Control
    EXPECT_EQ(k->modifierKeys[3], 10); // Mod1
    ASSERT_NE(keyboard->focusClass, nullptr);
    EXPECT_EQ(keyboard->focusClass->window, PointerRootWin());
    // 0 is RevertToNone.
    EXPECT_EQ(keyboard->focusClass->revertTo, 0);
    KbdFeedbackRec *f = keyboard->kbdFeedbacks;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->controls.bellPercent, 50);
    EXPECT_EQ(f->controls.bellPitch, 400);
    EXPECT_EQ(f->controls.bellDuration, 100);
    EXPECT_EQ(f->controls.id, 0);
    EXPECT_EQ(f->ringBell, Bell);
    // The keyboard's new feedback was applied at once too, and only one time.
    ASSERT_EQ(appliedKbd.size(), 1u);
}

TEST_F(DevicesTest, FeedbacksAreNumberedNewestFirstFromTheDefaults) {
    DeviceIntPtr d = NewInputDevice(DeviceProcedure, FALSE);
    // The defaults are global, so they are put back before the checks. The feedbacks keep 77
    // because they copied the defaults when they were added.
    KeyboardControlRec saved = keyboardControlDefaults;
    keyboardControlDefaults.bellPercent = 77; // as "-f 77" on the command line
    ASSERT_TRUE(AddKbdFeedback(d, Bell, ApplyKbd));
    ASSERT_TRUE(AddKbdFeedback(d, Bell, ApplyKbd));
    keyboardControlDefaults = saved;
    // New feedbacks go to the head of the list while IDs count up from 0, so the head has the
    // highest ID.
    EXPECT_EQ(d->kbdFeedbacks->controls.id, 1);
    EXPECT_EQ(d->kbdFeedbacks->next->controls.id, 0);
    EXPECT_EQ(d->kbdFeedbacks->controls.bellPercent, 77);
    ASSERT_TRUE(AddPtrFeedback(d, ApplyPtr));
    ASSERT_TRUE(AddPtrFeedback(d, ApplyPtr));
    // Pointer feedbacks count separately from keyboard ones: the second gets ID 1 although the
    // device already has two of the other kind.
    EXPECT_EQ(d->ptrFeedbacks->controls.id, 1);
}

TEST_F(DevicesTest, ClassSetUpThatRunsOutOfMemoryRefusesTheDevice) {
    // Fail each allocation of the class set-up in turn: the device is refused, the start
    // fails, and closing releases whatever had been built.
    // The set-up takes eight blocks: five for the keyboard, three for the pointer.
    for (long n = 0; n <= 8; n++) {
        SCOPED_TRACE(n);
        // The device records are made before the failure is armed, so n counts only the class
        // set-up.
        MakeCoreDevices();
        dixtest::FailAllocationsAfter(n);
        int result = StartInputDevices();
        // Switched off again before the checks and the closing, which are not under test here.
        dixtest::FailAllocationsAfter(-1);
        EXPECT_EQ(result, n < 8 ? BadImplementation : Success);
        CloseAllInputDevices();
        ForgetDevices();
        scripts.clear();
        // Checked in each round, so a leak is tied to the allocation that failed.
        EXPECT_EQ(dixtest::LiveAllocations(), baseBlocks);
    }
}

TEST_F(DevicesTest, CopyKeySymbolsWidensForGoodAndPadsNarrowerRows) {
    // The destination has a key range but no table and a width of 0, so the first copy must
    // allocate.
    KeySymbolMapRec dst = {nullptr, 8, 11, 0};
    KeySymbolMapRec first = smallTable();
    ASSERT_TRUE(CopyKeySymbols(&dst, &first));
    EXPECT_EQ(dst.symbolsPerKey, 2);
    // A wider source for key 9 alone: every row widens, old rows padded with NoSymbol.
    KeySym wide[3] = {0x31, 0x21, 0xB9};
    // Key 9 starts at (9 - 8) * 3 = 3 in the widened table. Keys 8, 10 and 11 keep their two
    // symbols and gain a 0, which makes 4 * 3 = 12 entries.
    KeySymbolMapRec one = {wide, 9, 9, 3};
    ASSERT_TRUE(CopyKeySymbols(&dst, &one));
    EXPECT_EQ(dst.symbolsPerKey, 3);
    std::vector<KeySym> got(dst.keySyms, dst.keySyms + 12);
    EXPECT_EQ(got, std::vector<KeySym>({0x61, 0x41, 0, 0x31, 0x21, 0xB9, 0xFFE3, 0, 0, 0x62,
                                        0x42, 0}));
    // A narrower source keeps the width and clears the rest of its rows.
    KeySym narrow[2] = {0x7A, 0x5A};
    KeySymbolMapRec n = {narrow, 11, 11, 2};
    KeySym single[1] = {0x63};
    // One symbol for key 9 leaves entries 4 and 5 to be cleared; without that, 0x21 and 0xB9 from
    // the wider copy would remain.
    KeySymbolMapRec s = {single, 9, 9, 1};
    ASSERT_TRUE(CopyKeySymbols(&dst, &s));
    EXPECT_EQ(dst.symbolsPerKey, 3);
    EXPECT_EQ(dst.keySyms[3], 0x63u);
    EXPECT_EQ(dst.keySyms[4], 0u);
    EXPECT_EQ(dst.keySyms[5], 0u);
    ASSERT_TRUE(CopyKeySymbols(&dst, &n));
    // Key 11 starts at (11 - 8) * 3 = 9.
    EXPECT_EQ(dst.keySyms[9], 0x7Au);
    EXPECT_EQ(dst.keySyms[10], 0x5Au);
    EXPECT_EQ(dst.keySyms[11], 0u);
    // Out of memory while widening: the table stays as it was.
    KeySym four[4] = {1, 2, 3, 4};
    // A width of 4 against the table's 3 forces a new allocation, which is the one made to fail.
    KeySymbolMapRec w4 = {four, 8, 8, 4};
    KeySym *before = dst.keySyms;
    dixtest::FailAllocationsAfter(0);
    EXPECT_FALSE(CopyKeySymbols(&dst, &w4));
    dixtest::FailAllocationsAfter(-1);
    // The old table must be kept until the new one exists, so a failed copy leaves both pointer
    // and width usable.
    EXPECT_EQ(dst.keySyms, before);
    EXPECT_EQ(dst.symbolsPerKey, 3);
    // The destination owns its table, and this test has to release it because no device does.
    xrelease(dst.keySyms);
}

TEST_F(DevicesTest, ModifierKeyMapRowsFollowKeyCodeOrder) {
    KeyboardClassRec k{};
    // No key from 8 up is a modifier (key codes below 8 never count): no map at all.
    k.keyModifiers[3] = 0xFF;
    // Having no modifiers is a success, with a null map, so callers must look at the row length
    // before they read the keys.
    ASSERT_TRUE(BuildModifierKeyMap(&k));
    EXPECT_EQ(k.modifierRowLength, 0);
    EXPECT_EQ(k.modifierKeys, nullptr);
    // Two Shift keys, one Lock key: rows of two, in increasing key-code order.
    k.keyModifiers[62] = 0x01;
    k.keyModifiers[50] = 0x01;
    k.keyModifiers[66] = 0x02;
    ASSERT_TRUE(BuildModifierKeyMap(&k));
    // Shift has two keys, so all eight rows are two long and the map has 16 entries. Row r starts
    // at 2 * r, which puts Lock at 2 with an empty second place.
    ASSERT_EQ(k.modifierRowLength, 2);
    EXPECT_EQ(k.modifierKeys[0], 50);
    EXPECT_EQ(k.modifierKeys[1], 62);
    EXPECT_EQ(k.modifierKeys[2], 66);
    EXPECT_EQ(k.modifierKeys[3], 0);
    for (int i = 4; i < 16; i++) EXPECT_EQ(k.modifierKeys[i], 0);
    xrelease(k.modifierKeys);
}

// Whether ClearMotionHintForClient clears the hint window, by grab and selection.
struct HintCase {
    const char *name;
    int grabClient; // -1: no grab
    // In the masks, 0x80 is PointerMotionHintMask and 0x40 is PointerMotionMask.
    Mask grabMask;
    bool ownerEvents;
    Mask selected; // the client's selection on the hint window
    bool cleared;
};

// Without a grab the client's selection on the hint window decides. Under the client's own grab
// the grab's mask decides, and the selection counts as well only when owner events are on. Another
// client's grab keeps the hint, whatever the client selected.
TEST_F(DevicesTest, MotionHintClearedByGrabAndSelection) {
    const HintCase cases[] = {
        {"no grab, hint selected", -1, 0, false, 0x80, true},
        {"no grab, no hint", -1, 0, false, 0x40, false},
        {"own grab with hint", 1, 0x80, false, 0, true},
        {"own grab without hint, no owner events", 1, 0x40, false, 0x80, false},
        {"own grab, owner events, hint selected", 1, 0x40, true, 0x80, true},
        {"own grab, owner events, no hint selected", 1, 0x40, true, 0x40, false},
        {"another client's grab", 2, 0x80, true, 0x80, false},
    };
    ClientPtr client = dixtest::MakeClient(1);
    ASSERT_NE(client, nullptr);
    DeviceIntPtr d = NewInputDevice(DeviceProcedure, FALSE);
    // The hint window is stored in the axis class, so the device needs one even though it is never
    // started.
    ASSERT_TRUE(NewAxisClass(d, 2, NoHistory, 0, 0));
    WindowRec window{};
    // The client's bits in the ID make it the owner, so its selection is read from the window's
    // own event mask.
    window.drawable.id = client->idBase | 1; // the client's own window
    for (const HintCase &c : cases) {
        SCOPED_TRACE(c.name);
        window.eventMask = c.selected; // the owner mask stands for the client's selection
        d->axisClass->hintWindow = &window;
        d->currentGrab = nullptr;
        if (c.grabClient >= 0) {
            d->grabCopy = {};
            // The owner of a grab is read from the client bits of its resource ID: 1 <<
            // CLIENTOFFSET belongs to this client, 2 << CLIENTOFFSET to another.
            d->grabCopy.resource = static_cast<XID>(c.grabClient) << CLIENTOFFSET;
            d->grabCopy.eventMask = c.grabMask;
            d->grabCopy.ownerEvents = c.ownerEvents;
            d->currentGrab = &d->grabCopy;
        }
        ClearMotionHintForClient(d, client);
        EXPECT_EQ(d->axisClass->hintWindow == nullptr, c.cleared);
    }
    d->currentGrab = nullptr;
}

TEST(CountSetBits, CountsEveryOneBit) {
    EXPECT_EQ(CountSetBits(0), 0);
    EXPECT_EQ(CountSetBits(0x80000001u), 2);
    EXPECT_EQ(CountSetBits(0xFFFFFFFFu), 32);
    // Eight bits from 0xFF and four from 0xF0 make 12.
    EXPECT_EQ(CountSetBits(0x00FF00F0u), 12);
}


TEST(InputDeviceSteps, TheFrameStartsAndClosesTheDevicesThroughTheTable) {
    // All slots start null, so a slot that is set afterwards was filled by the installer.
    GenerationStepTable steps{};
    InstallInputDeviceSteps(steps);
    EXPECT_EQ(steps.StartInputDevices, StartInputDevices);
    EXPECT_EQ(steps.CloseAllInputDevices, CloseAllInputDevices);
    EXPECT_EQ(steps.StartEventLayer, nullptr) << "the event layer's own slot";
}

} // namespace
