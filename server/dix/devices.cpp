// Input device records: creation, start-up and closing of a generation's devices, the core
// keyboard and pointer, and the class and feedback constructors the device procedures call.
#include <bit>
#include <cstring>

#include "client.h"
#include "events.h"
#include "generation.h"
#include "input.h"
#include "os.h"
#include "resource.h"

// Keeps input devices on two linked lists, switched on and switched off, and moves them between
// the two. A new device starts on the off list; StartInputDevices initializes those waiting there
// and switches on the ones marked for it, and closing releases a record with the classes and
// feedbacks hung on it. The device's own control procedure is asked at each stage, and its answer
// decides whether starting goes ahead. The remaining code builds the class records and keeps the
// symbol table and modifier map in shape.
DeviceIntPtr devicesOn = nullptr;
DeviceIntPtr devicesOff = nullptr;
int deviceCount = 0;
DeviceIntPtr coreKeyboard = nullptr;
DeviceIntPtr corePointer = nullptr;

// Copied into each new feedback, so a change here reaches only feedbacks added afterwards.
KeyboardControlRec keyboardControlDefaults = {0, 50, 400, 100, 0, {}, 0, 0};
PointerControlRec pointerControlDefaults = {2, 1, 4, 0};


// What a device does with input before it is registered as a core device.
static void IgnoreInput(EventRec *, DeviceIntPtr, int) {}

// Returns null when the limit is reached or memory runs out. The record is zeroed, so it has no
// classes or feedbacks yet and counts as not initialized.
DeviceIntPtr NewInputDevice(DeviceProc deviceProc, Bool autoStart) {
    if (deviceCount >= MAX_DEVICES) return nullptr;
    auto *dev = static_cast<DeviceIntPtr>(xalloc(sizeof(InputDeviceRec)));
    if (!dev) return nullptr;
    std::memset(dev, 0, sizeof(*dev));
    // Taken only after the allocation succeeded, so a failed attempt uses up no id. The first
    // device gets 0, the next 1.
    dev->id = static_cast<CARD8>(deviceCount++);
    dev->processInput = IgnoreInput;
    dev->realProcessInput = IgnoreInput;
    dev->enqueueInput = QueueFrozenInput;
    dev->deviceControl = deviceProc;
    dev->autoStart = autoStart;
    dev->lastGrabTime = serverTime;
    dev->next = devicesOff;
    devicesOff = dev;
    return dev;
}

// Takes the device off the list; false when it is not there.
static bool Unlink(DeviceIntPtr *list, DeviceIntPtr device) {
    // p points at the link that leads to the current record, be it the list head or a next field,
    // so removing the first record needs no special case.
    for (DeviceIntPtr *p = list; *p; p = &(*p)->next) {
        if (*p == device) {
            *p = device->next;
            device->next = nullptr;
            return true;
        }
    }
    return false;
}

static bool OnList(DeviceIntPtr list, DeviceIntPtr device) {
    for (; list; list = list->next)
        if (list == device) return true;
    return false;
}

// Works only on an initialized device that is on the off list; one already on gives FALSE without
// its procedure being called.
Bool SwitchDeviceOn(DeviceIntPtr device) {
    if (!OnList(devicesOff, device) || !device->initialised) return FALSE;
    // Asked before any list changes, so a device that refuses stays on the off list and may be
    // tried again.
    if (device->deviceControl(device, DEVICE_ON) != Success) return FALSE;
    Unlink(&devicesOff, device);
    device->next = devicesOn;
    devicesOn = device;
    return TRUE;
}

Bool SwitchDeviceOff(DeviceIntPtr device) {
    if (!Unlink(&devicesOn, device)) return FALSE;
    // The answer is ignored: the device counts as off whatever its procedure reports. During this
    // call it is on neither list.
    device->deviceControl(device, DEVICE_OFF);
    device->next = devicesOff;
    devicesOff = device;
    return TRUE;
}

// Initializes all the waiting devices before switching any on. Success needs both core devices to
// have ended up on; otherwise the result is BadImplementation, though devices already switched on
// stay on.
int StartInputDevices() {
    for (DeviceIntPtr d = devicesOff; d; d = d->next)
        d->initialised = d->deviceControl(d, DEVICE_INIT) == Success;
    for (DeviceIntPtr d = devicesOff, next; d; d = next) {
        next = d->next; // switching on moves d to the other list
        if (d->initialised && d->autoStart) SwitchDeviceOn(d);
    }
    if (coreKeyboard && corePointer && OnList(devicesOn, coreKeyboard) &&
        OnList(devicesOn, corePointer))
        return Success;
    return BadImplementation;
}

// Frees the record but does not unlink it, so the caller must not follow the list through it
// afterwards.
void CloseInputDevice(DeviceIntPtr device) {
    // A device whose initialization failed is never told to close, yet classes it built before
    // failing are still released below.
    if (device->initialised) device->deviceControl(device, DEVICE_CLOSE);
    if (KeyboardClassRec *k = device->keyClass) {
        xrelease(k->keySymbols.keySyms);
        xrelease(k->modifierKeys);
        xrelease(k);
    }
    // One release is enough, because NewAxisClass keeps the axis arrays in the same block as the
    // record.
    xrelease(device->axisClass);
    xrelease(device->buttonClass);
    if (FocusStateRec *f = device->focusClass) {
        xrelease(f->focusTrace);
        xrelease(f);
    }
    for (KbdFeedbackRec *k = device->kbdFeedbacks, *next; k; k = next) {
        next = k->next;
        xrelease(k);
    }
    for (PtrFeedbackRec *p = device->ptrFeedbacks, *next; p; p = next) {
        next = p->next;
        xrelease(p);
    }
    // Events still queued by a freeze have nowhere to go once the device is gone.
    xrelease(device->frozenEvents);
    xrelease(device);
}

void CloseAllInputDevices() {
    for (DeviceIntPtr d = devicesOn, next; d; d = next) {
        // Read before closing, which frees d.
        next = d->next;
        CloseInputDevice(d);
    }
    for (DeviceIntPtr d = devicesOff, next; d; d = next) {
        next = d->next;
        CloseInputDevice(d);
    }
}

// Until this is called the device's input is dropped by IgnoreInput. Both input procedures are set
// to the same function, and the grab hooks go with them.
void SetCorePointer(DeviceIntPtr device) {
    corePointer = device;
    device->processInput = device->realProcessInput = ProcessPointerInput;
    device->activateGrab = BeginPointerGrab;
    device->deactivateGrab = EndPointerGrab;
}

void SetCoreKeyboard(DeviceIntPtr device) {
    coreKeyboard = device;
    device->processInput = device->realProcessInput = ProcessKeyboardInput;
    device->activateGrab = BeginKeyboardGrab;
    device->deactivateGrab = EndKeyboardGrab;
}

DeviceIntPtr GetCorePointer() {
    return corePointer;
}

DeviceIntPtr GetCoreKeyboard() {
    return coreKeyboard;
}

// Gives inclusive bounds, taken from the core keyboard's symbol table when it has one.
void GetKeyCodeRange(KeyCode *minKeyCode, KeyCode *maxKeyCode) {
    if (coreKeyboard && coreKeyboard->keyClass) {
        *minKeyCode = coreKeyboard->keyClass->keySymbols.firstKeyCode;
        *maxKeyCode = coreKeyboard->keyClass->keySymbols.lastKeyCode;
    } else {
        // No keyboard (yet): the protocol's whole range.
        *minKeyCode = 8;
        *maxKeyCode = 255;
    }
}

// Without a core pointer, or before its axes exist, the history size is 0.
CARD32 GetMotionBufferSize() {
    if (corePointer && corePointer->axisClass)
        return static_cast<CARD32>(corePointer->axisClass->historySize);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Classes and feedbacks.

Bool NewButtonsClass(DeviceIntPtr device, int buttonCount, const CARD8 *map) {
    if (buttonCount < 0 || buttonCount > 255) return FALSE;
    auto *b = static_cast<ButtonsClassRec *>(xalloc(sizeof(ButtonsClassRec)));
    if (!b) return FALSE;
    // Entries past buttonCount stay 0, so a stray button number maps to no button.
    std::memset(b, 0, sizeof(*b));
    b->buttonCount = static_cast<CARD8>(buttonCount);
    // Buttons count from 1, so map needs buttonCount + 1 entries and map[0] is not read.
    for (int i = 1; i <= buttonCount; i++) b->buttonMap[i] = map[i];
    device->buttonClass = b;
    return TRUE;
}

// Makes the axes' record with all details zeroed; filling in each axis is left to others.
Bool NewAxisClass(DeviceIntPtr device, int axisCount, MotionHistoryProc motionProc,
                  int historySize, int mode) {
    if (axisCount < 0 || axisCount > 0xFFFF) return FALSE;
    // One block holds the record, then axisCount info records, then axisCount values. With 2 axes,
    // axisValues starts right after the second AxisInfoRec.
    size_t bytes = sizeof(AxisClassRec) + axisCount * (sizeof(AxisInfoRec) + sizeof(INT32));
    auto *a = static_cast<AxisClassRec *>(xalloc(bytes));
    if (!a) return FALSE;
    std::memset(a, 0, bytes);
    a->motionHistoryProc = motionProc;
    a->historySize = historySize;
    a->axisCount = static_cast<CARD16>(axisCount);
    a->axisInfo = reinterpret_cast<AxisInfoRec *>(a + 1);
    a->axisValues = reinterpret_cast<INT32 *>(a->axisInfo + axisCount);
    a->mode = static_cast<CARD8>(mode);
    device->axisClass = a;
    return TRUE;
}

// Focus starts out following the pointer, stamped with the current server time; the trace stays
// null.
Bool NewFocusState(DeviceIntPtr device) {
    auto *f = static_cast<FocusStateRec *>(xalloc(sizeof(FocusStateRec)));
    if (!f) return FALSE;
    std::memset(f, 0, sizeof(*f));
    f->window = PointerRootWin();
    f->revertTo = 0;
    f->time = serverTime;
    device->focusClass = f;
    return TRUE;
}

// Copies symbols and modifiers, so the caller keeps its own tables. The class is attached to the
// device only once complete, and a failure leaves the device unchanged.
Bool NewKeyboardClass(DeviceIntPtr device, const KeySymbolMapRec *symbols,
                      const CARD8 *modifierMap) {
    if (symbols->lastKeyCode < symbols->firstKeyCode || symbols->symbolsPerKey < 0) return FALSE;
    auto *k = static_cast<KeyboardClassRec *>(xalloc(sizeof(KeyboardClassRec)));
    if (!k) return FALSE;
    std::memset(k, 0, sizeof(*k));
    k->keySymbols.firstKeyCode = symbols->firstKeyCode;
    k->keySymbols.lastKeyCode = symbols->lastKeyCode;
    // A width of 0 makes CopyKeySymbols take its widening branch, which allocates the table for
    // the full key range. If the source width is 0 as well, no table is made.
    k->keySymbols.symbolsPerKey = 0;
    if (modifierMap) std::memcpy(k->keyModifiers, modifierMap, sizeof(k->keyModifiers));
    // The symbols may already be in place when the modifier map fails, so both tables are released
    // along with the record.
    if (!CopyKeySymbols(&k->keySymbols, symbols) || !BuildModifierKeyMap(k)) {
        xrelease(k->keySymbols.keySyms);
        xrelease(k->modifierKeys);
        xrelease(k);
        return FALSE;
    }
    device->keyClass = k;
    return TRUE;
}

Bool AddKbdFeedback(DeviceIntPtr device, BellProc bellProc, KbdCtrlProc controlProc) {
    auto *f = static_cast<KbdFeedbackRec *>(xalloc(sizeof(KbdFeedbackRec)));
    if (!f) return FALSE;
    std::memset(f, 0, sizeof(*f));
    f->ringBell = bellProc;
    f->applyControls = controlProc;
    f->controls = keyboardControlDefaults;
    // New feedbacks go to the front, so the head carries the highest id so far and the new one
    // takes the next: 0, 1, 2 and so on.
    f->controls.id = device->kbdFeedbacks ? device->kbdFeedbacks->controls.id + 1 : 0;
    f->next = device->kbdFeedbacks;
    device->kbdFeedbacks = f;
    // Passes the starting values to the device at once, after the feedback is linked and therefore
    // findable on it.
    if (controlProc) controlProc(device, &f->controls);
    return TRUE;
}

Bool AddPtrFeedback(DeviceIntPtr device, PtrCtrlProc controlProc) {
    auto *f = static_cast<PtrFeedbackRec *>(xalloc(sizeof(PtrFeedbackRec)));
    if (!f) return FALSE;
    std::memset(f, 0, sizeof(*f));
    f->applyControls = controlProc;
    f->controls = pointerControlDefaults;
    f->controls.id = device->ptrFeedbacks ? device->ptrFeedbacks->controls.id + 1 : 0;
    f->next = device->ptrFeedbacks;
    device->ptrFeedbacks = f;
    if (controlProc) controlProc(device, &f->controls);
    return TRUE;
}

Bool InitPointerDeviceClasses(DeviceIntPtr device, const CARD8 *map, int buttonCount,
                              MotionHistoryProc motionProc, PtrCtrlProc controlProc,
                              int historySize) {
    // What was built before a failure stays on the device; closing releases it.
    return NewButtonsClass(device, buttonCount, map) &&
           NewAxisClass(device, 2, motionProc, historySize, 0) &&
           AddPtrFeedback(device, controlProc);
}

// Stops at the first constructor that fails, so later parts are not built. The symbols come first
// and the feedback, which may call into the device, last.
Bool InitKeyboardDeviceClasses(DeviceIntPtr device, const KeySymbolMapRec *symbols,
                               const CARD8 *modifierMap, BellProc bellProc,
                               KbdCtrlProc controlProc) {
    return NewKeyboardClass(device, symbols, modifierMap) && NewFocusState(device) &&
           AddKbdFeedback(device, bellProc, controlProc);
}

// ---------------------------------------------------------------------------------------------
// Key symbols and the modifier key map.

Bool CopyKeySymbols(KeySymbolMapRec *dst, const KeySymbolMapRec *src) {
    // Both ranges include their last key: 8 to 255 makes 248 rows.
    const int dstKeys = dst->lastKeyCode - dst->firstKeyCode + 1;
    const int srcKeys = src->lastKeyCode - src->firstKeyCode + 1;
    const int srcWidth = src->symbolsPerKey;
    // The source must lie wholly within the destination's key range; the range is never extended,
    // only the row width.
    if (srcKeys <= 0 || src->firstKeyCode < dst->firstKeyCode ||
        src->lastKeyCode > dst->lastKeyCode)
        return FALSE;
    // For a table starting at key 8 and a source starting at 38 this is 30; at 4 symbols per key,
    // key 38's row begins at index 120.
    const int rowBase = src->firstKeyCode - dst->firstKeyCode;
    // A narrower source keeps the table's width and clears the rest of each row it touches, so no
    // old symbols linger behind the new ones. Keys outside the source range are unaffected.
    if (srcWidth < dst->symbolsPerKey) {
        const int w = dst->symbolsPerKey;
        for (int k = 0; k < srcKeys; k++) {
            KeySym *row = dst->keySyms + static_cast<size_t>(rowBase + k) * w;
            std::memcpy(row, src->keySyms + static_cast<size_t>(k) * srcWidth,
                        srcWidth * sizeof(KeySym));
            std::memset(row + srcWidth, 0, (w - srcWidth) * sizeof(KeySym));
        }
        return TRUE;
    }
    // A wider source widens every row of the table, including keys it does not mention. Their old
    // symbols are moved to the new spacing and the added columns are 0.
    if (srcWidth > dst->symbolsPerKey) {
        const int oldWidth = dst->symbolsPerKey;
        size_t bytes = static_cast<size_t>(dstKeys) * srcWidth * sizeof(KeySym);
        auto *wide = static_cast<KeySym *>(xalloc(bytes));
        if (!wide) return FALSE;
        std::memset(wide, 0, bytes);
        for (int k = 0; k < dstKeys && oldWidth > 0; k++)
            std::memcpy(wide + static_cast<size_t>(k) * srcWidth,
                        dst->keySyms + static_cast<size_t>(k) * oldWidth,
                        oldWidth * sizeof(KeySym));
        // Done only after the copy, and not reached when allocation fails, so a failure leaves the
        // old table usable.
        xrelease(dst->keySyms);
        dst->keySyms = wide;
        dst->symbolsPerKey = srcWidth;
    }
    // By now both widths are equal, so the source rows fit as one contiguous block.
    if (srcWidth > 0)
        std::memcpy(dst->keySyms + static_cast<size_t>(rowBase) * srcWidth, src->keySyms,
                    static_cast<size_t>(srcKeys) * srcWidth * sizeof(KeySym));
    return TRUE;
}

// Turns the per-key modifier bits into eight rows of key codes, one per modifier, as long as the
// fullest row needs. With keys 50 and 62 on modifier 0 and key 37 on modifier 2, the length is 2,
// map[0] and map[1] hold 50 and 62, and map[4] holds 37; 0 marks an unused place.
Bool BuildModifierKeyMap(KeyboardClassRec *keys) {
    int counts[8] = {};
    // Key codes below 8 do not exist in the protocol, so their bits are ignored here and in the
    // filling loop; both must cover the same keys or a row could overflow.
    for (int k = 8; k < 256; k++)
        for (int m = 0; m < 8; m++)
            if (keys->keyModifiers[k] & (1 << m)) counts[m]++;
    int rowLength = 0;
    for (int c : counts) rowLength = c > rowLength ? c : rowLength;
    KeyCode *map = nullptr;
    if (rowLength) {
        map = static_cast<KeyCode *>(xalloc(8 * static_cast<size_t>(rowLength)));
        if (!map) return FALSE;
        std::memset(map, 0, 8 * static_cast<size_t>(rowLength));
        int filled[8] = {};
        for (int k = 8; k < 256; k++)
            for (int m = 0; m < 8; m++)
                if (keys->keyModifiers[k] & (1 << m))
                    map[m * rowLength + filled[m]++] = static_cast<KeyCode>(k);
    }
    // Replaced only once the new map is complete, so running out of memory keeps the old one. With
    // no modifiers set the map becomes null and the length 0.
    xrelease(keys->modifierKeys);
    keys->modifierKeys = map;
    keys->modifierRowLength = static_cast<CARD8>(rowLength);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Small services.

void ClearMotionHintForClient(DeviceIntPtr device, ClientRec *client) {
    // Forgets the window for which a motion hint was sent, so that motion can be reported again,
    // provided this client is the one using hints there.
    AxisClassRec *axes = device->axisClass;
    if (!axes || !axes->hintWindow) return;
    if (GrabRec *g = device->currentGrab) {
        if (CLIENT_ID(g->resource) != client->index) return; // another client's grab
        // During the client's own grab its grab mask decides; the mask it selected on the window
        // counts only if the grab has ownerEvents set.
        if ((g->eventMask & PointerMotionHintMask) ||
            (g->ownerEvents && (ClientEventMask(axes->hintWindow, client) & PointerMotionHintMask)))
            axes->hintWindow = nullptr;
        return;
    }
    // With no grab active, only the client's own selection on the window matters.
    if (ClientEventMask(axes->hintWindow, client) & PointerMotionHintMask)
        axes->hintWindow = nullptr;
}

int CountSetBits(CARD32 word) {
    return std::popcount(word);
}

// Start-up and closing are reached through this table, so it must be filled in before a
// generation's device steps run.
void InstallInputDeviceSteps(GenerationStepTable &steps) {
    steps.StartInputDevices = StartInputDevices;
    steps.CloseAllInputDevices = CloseAllInputDevices;
}
