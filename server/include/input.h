// Input devices: one record per device with the classes of what it has (keys, buttons, axes,
// a focus) and the feedbacks of what it can be told (bell, click, LEDs, auto-repeat,
// acceleration). In this server there are two per generation, the core keyboard and pointer.
#pragma once

#include "events.h"
#include "grab.h"
#include "misc.h"

struct InputDeviceRec;
typedef InputDeviceRec *DeviceIntPtr;
struct WindowRec;
struct ClientRec;
struct ScreenRec;

// Device procedure codes; a procedure answers Success (0) to accept, anything else refuses.
constexpr int DEVICE_INIT = 0;
constexpr int DEVICE_ON = 1;
constexpr int DEVICE_OFF = 2;
constexpr int DEVICE_CLOSE = 3;

constexpr int MAX_DEVICES = 9;

typedef void (*ProcessInputProc)(EventRec *events, DeviceIntPtr device, int count);
typedef int (*DeviceProc)(DeviceIntPtr device, int code);
typedef void (*ActivateGrabProc)(DeviceIntPtr device, GrabRec *grab, TimeStampRec time,
                                 Bool fromPassive);
typedef void (*DeactivateGrabProc)(DeviceIntPtr device);

// One entry of a motion history, in screen coordinates.
struct TimeCoordRec {
    CARD32 time; // milliseconds
    INT16 x;
    INT16 y;
};
// Writes up to the history size entries between the two times; answers how many.
typedef int (*MotionHistoryProc)(DeviceIntPtr device, TimeCoordRec *buffer, CARD32 start,
                                 CARD32 stop, ScreenRec *screen);

// A key-symbol table: row k - firstKeyCode holds the symbols of key code k.
struct KeySymbolMapRec {
    KeySym *keySyms;
    KeyCode firstKeyCode;
    KeyCode lastKeyCode;
    int symbolsPerKey;
};

struct KeyboardClassRec {
    CARD8 keysDown[32];  // bit k % 8 of byte k / 8
    KeyCode *modifierKeys; // 8 rows of modifierRowLength key codes (Shift ... Mod5), 0-filled
    KeySymbolMapRec keySymbols;
    INT32 modifierDownCount[8];
    CARD8 keyModifiers[256]; // modifier bits of each key code
    CARD8 modifierRowLength;
    CARD16 state; // modifier state for events
};

struct ButtonsClassRec {
    CARD8 buttonCount;
    CARD8 downCount;
    CARD16 state;
    Mask dragMotionMask;
    CARD8 downBits[32];   // by physical button number
    CARD8 buttonMap[256]; // logical button of physical button b (1 ... buttonCount)
};

// Per axis; never filled by this server.
struct AxisInfoRec {
    INT32 resolution;
    INT32 minValue;
    INT32 maxValue;
};

// One allocation: the record, then axisCount AxisInfoRecs, then axisCount values.
struct AxisClassRec {
    MotionHistoryProc motionHistoryProc;
    INT32 historySize;
    WindowRec *hintWindow; // where a motion hint is outstanding, or null
    AxisInfoRec *axisInfo;
    CARD16 axisCount;
    INT32 *axisValues;
    CARD8 mode; // 0 relative
};

// The focus values besides real windows.
inline WindowRec *NoneWin() {
    return nullptr;
}
inline WindowRec *PointerRootWin() {
    return reinterpret_cast<WindowRec *>(1);
}
inline WindowRec *FollowKeyboardWin() {
    return reinterpret_cast<WindowRec *>(3);
}

struct FocusStateRec {
    WindowRec *window; // a window, NoneWin(), PointerRootWin() or FollowKeyboardWin()
    int revertTo;      // 0 None, 1 PointerRoot, 2 Parent
    TimeStampRec time;
    WindowRec **focusTrace;
    int traceCapacity;
    int traceDepth;
};

struct KeyboardControlRec {
    INT32 clickPercent;
    INT32 bellPercent;
    INT32 bellPitch;    // Hz
    INT32 bellDuration; // ms
    INT32 repeatAll;    // global auto-repeat
    CARD8 repeatKeys[32]; // bit k % 8 of byte k / 8
    CARD32 ledBits;       // LED n is bit n - 1
    CARD8 id;
};

struct PointerControlRec {
    INT32 accelNumerator;
    INT32 accelDenominator;
    INT32 accelThreshold;
    CARD8 id;
};

typedef void (*BellProc)(int percent, DeviceIntPtr device);
typedef void (*KbdCtrlProc)(DeviceIntPtr device, KeyboardControlRec *controls);
typedef void (*PtrCtrlProc)(DeviceIntPtr device, PointerControlRec *controls);

struct KbdFeedbackRec {
    BellProc ringBell;
    KbdCtrlProc applyControls;
    KeyboardControlRec controls;
    KbdFeedbackRec *next;
};

struct PtrFeedbackRec {
    PtrCtrlProc applyControls;
    PointerControlRec controls;
    PtrFeedbackRec *next;
};

struct InputDeviceRec {
    ProcessInputProc processInput;     // current event processor
    ProcessInputProc realProcessInput; // restored when the device thaws
    ProcessInputProc enqueueInput;     // the freeze queue
    Bool on;
    InputDeviceRec *next; // on devicesOn or devicesOff
    TimeStampRec lastGrabTime;
    Bool autoStart;
    DeviceProc deviceControl;
    Bool initialised;
    GrabRec *currentGrab; // points to grabCopy while grabbed
    Bool frozen;
    INT32 freezeState;
    GrabRec *freezeOther;
    EventRec *frozenEvents;
    INT32 frozenEventCount;
    CARD8 id;
    KeyCode grabKey;
    Bool grabIsPassive;
    GrabRec grabCopy;
    ActivateGrabProc activateGrab;
    DeactivateGrabProc deactivateGrab;
    KeyboardClassRec *keyClass;
    AxisClassRec *axisClass;
    ButtonsClassRec *buttonClass;
    FocusStateRec *focusClass;
    KbdFeedbackRec *kbdFeedbacks; // newest first
    PtrFeedbackRec *ptrFeedbacks;
};

// The devices of this generation. New and refused devices stay on devicesOff; the event
// layer's start of each generation empties both lists and clears the rest.
extern DeviceIntPtr devicesOn;
extern DeviceIntPtr devicesOff;
extern int deviceCount; // devices made in this generation; the next id
extern DeviceIntPtr coreKeyboard;
extern DeviceIntPtr corePointer;

// What a new feedback starts with and what -1 (and auto-repeat Default) select; the command
// line changes them before the devices are made.
extern KeyboardControlRec keyboardControlDefaults;
extern PointerControlRec pointerControlDefaults;

DeviceIntPtr NewInputDevice(DeviceProc deviceProc, Bool autoStart);
Bool SwitchDeviceOn(DeviceIntPtr device);
Bool SwitchDeviceOff(DeviceIntPtr device);
// Success, or BadImplementation when the core keyboard or pointer is not on.
int StartInputDevices();
void CloseInputDevice(DeviceIntPtr device);
void CloseAllInputDevices();
void SetCorePointer(DeviceIntPtr device);
void SetCoreKeyboard(DeviceIntPtr device);
DeviceIntPtr GetCorePointer();
DeviceIntPtr GetCoreKeyboard();

// The key-code range of the core keyboard and the motion history size of the core pointer,
// as the connection set-up block reports them.
void GetKeyCodeRange(KeyCode *minKeyCode, KeyCode *maxKeyCode);
CARD32 GetMotionBufferSize();

// Class constructors for the device procedures' init code. `map` is indexed from 1.
Bool InitPointerDeviceClasses(DeviceIntPtr device, const CARD8 *map, int buttonCount,
                              MotionHistoryProc motionProc, PtrCtrlProc controlProc,
                              int historySize);
Bool InitKeyboardDeviceClasses(DeviceIntPtr device, const KeySymbolMapRec *symbols,
                               const CARD8 *modifierMap, BellProc bellProc,
                               KbdCtrlProc controlProc);
Bool NewButtonsClass(DeviceIntPtr device, int buttonCount, const CARD8 *map);
Bool NewAxisClass(DeviceIntPtr device, int axisCount, MotionHistoryProc motionProc,
                  int historySize, int mode);
Bool NewFocusState(DeviceIntPtr device);
Bool NewKeyboardClass(DeviceIntPtr device, const KeySymbolMapRec *symbols,
                      const CARD8 *modifierMap);
Bool AddKbdFeedback(DeviceIntPtr device, BellProc bellProc, KbdCtrlProc controlProc);
Bool AddPtrFeedback(DeviceIntPtr device, PtrCtrlProc controlProc);

// Copies the source's rows into the destination table (whose range holds the source's),
// widening the whole table for good when the source is wider; false when memory runs out,
// the table left as it was.
Bool CopyKeySymbols(KeySymbolMapRec *destination, const KeySymbolMapRec *source);
// Rebuilds modifierKeys and modifierRowLength from keyModifiers.
Bool BuildModifierKeyMap(KeyboardClassRec *keys);

void ClearMotionHintForClient(DeviceIntPtr device, ClientRec *client);
int CountSetBits(CARD32 word);

// The event layer's processors and grab procedures that the devices carry.
void QueueFrozenInput(EventRec *events, DeviceIntPtr device, int count);
void ProcessKeyboardInput(EventRec *events, DeviceIntPtr keyboard, int count);
void ProcessPointerInput(EventRec *events, DeviceIntPtr pointer, int count);
void BeginPointerGrab(DeviceIntPtr pointer, GrabRec *grab, TimeStampRec time, Bool fromPassive);
void EndPointerGrab(DeviceIntPtr pointer);
void BeginKeyboardGrab(DeviceIntPtr keyboard, GrabRec *grab, TimeStampRec time,
                       Bool fromPassive);
void EndKeyboardGrab(DeviceIntPtr keyboard);

// Sends MappingNotify (request 0 modifier, 1 keyboard, 2 pointer) to every set-up client.
void BroadcastMappingNotify(int request, KeyCode firstKeyCode, int count);

// For SetPointerMapping: the first non-zero entry outside low ... high or repeated later in
// the map, or null.
const CARD8 *FindBadButtonMapEntry(const CARD8 *map, int length, int low, int high);
// For SetModifierMapping: every key of A that is down is bound to the same modifier in B.
Bool DownModifierKeysInMap(const KeyCode *a, int aRowLength, const KeyCode *b, int bRowLength,
                           const KeyboardClassRec *keys);

// The core requests on the devices' mappings and controls.
int ProcGetMotionEvents(ClientRec *client);
int ProcQueryKeymap(ClientRec *client);
int ProcChangeKeyboardMapping(ClientRec *client);
int ProcGetKeyboardMapping(ClientRec *client);
int ProcChangeKeyboardControl(ClientRec *client);
int ProcGetKeyboardControl(ClientRec *client);
int ProcBell(ClientRec *client);
int ProcChangePointerControl(ClientRec *client);
int ProcGetPointerControl(ClientRec *client);
int ProcSetPointerMapping(ClientRec *client);
int ProcGetPointerMapping(ClientRec *client);
int ProcSetModifierMapping(ClientRec *client);
int ProcGetModifierMapping(ClientRec *client);
