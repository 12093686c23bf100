// The core requests that read or change the core devices' mappings and controls, and
// MappingNotify after every mapping change.
#include <cstring>

#include "client.h"
#include "ddxhooks.h"
#include "dixpriv.h"
#include "events.h"
#include "input.h"
#include "os.h"
#include "swap.h"
#include "window.h"

// Serves client requests against the state held by coreKeyboard and corePointer: key symbols,
// modifier rows, button map, feedback controls, key state and motion history. The setters check
// the values they are given before they write to the device, so a rejected request leaves it as it
// was. The three mapping setters then call BroadcastMappingNotify, which tells the connected
// clients to refresh their copies. Getters send a fixed-size reply head first and any list after
// it, with a length field that has to agree with the bytes that follow. The returned status goes
// back to the dispatcher, which turns a failure into a protocol error carrying client->badValue.
constexpr int MappingNotify = 34;
constexpr int MappingSuccess = 0;
constexpr int MappingBusy = 1;
constexpr int MappingFailed = 2;

// Sends the variable part that follows a reply head. For a byte-swapped client the swapper is
// handed the list and does the sending; otherwise the bytes are queued unchanged. An empty list
// returns at once, so callers may pass a null pointer with a count of zero. The callers here
// release the list right after this returns.
void WriteReplyList(ClientPtr client, int bytes, void *list, ReplySwapPtr swapper) {
    if (bytes <= 0) return;
    if (client->byteSwapped) {
        client->replySwapProc = swapper;
        swapper(client, bytes, list);
    } else {
        QueueClientOutput(client, bytes, list);
    }
}

// Records the offending value and yields the status in one expression. The dispatcher copies
// badValue into the error event, so it has to be set before the handler returns.
static int BadValueOf(ClientPtr client, XID value) {
    client->badValue = value;
    return BadValue;
}

// Builds one event and sends it to the connected clients. The request codes used here are 0 for
// the modifier map, 1 for the keyboard map and 2 for the pointer map. The key range is filled in
// for code 1 alone and stays zero for the others.
void BroadcastMappingNotify(int request, KeyCode firstKeyCode, int count) {
    EventRec ev{};
    ev.bytes[0] = MappingNotify;
    ev.bytes[4] = static_cast<CARD8>(request);
    if (request == 1) {
        ev.bytes[5] = firstKeyCode;
        ev.bytes[6] = static_cast<CARD8>(count);
    }
    // Slot 0 is skipped, as the dispatcher also does when it looks up clients. Gone clients are
    // passed over, and so are those still in connection set-up, which cannot take events yet.
    for (int i = 1; i < clientSlotsInUse; i++) {
        ClientPtr c = clientTable[i];
        if (!c || c->gone || c->requestVector == InitialRequestVector) continue;
        // The sequence number belongs to the receiver, not to the client that made the change, so
        // it is rewritten in the shared event before each send. It is cut to its low 16 bits.
        PutCard16(ev.bytes, 2, static_cast<CARD16>(c->sequenceNumber));
        SendEventsToClient(c, 1, &ev);
    }
}

// ---------------------------------------------------------------------------------------------
// Modifier mapping.

static bool KeyDown(const KeyboardClassRec *keys, KeyCode k) {
    // One bit per key code: code 38 is byte 4 (38 >> 3), bit 6 (38 & 7).
    return keys->keysDown[k >> 3] & (1 << (k & 7));
}

// True when each key that is down and listed in map a also stands in the same modifier row of map
// b. Both maps hold eight rows, but the rows may differ in width, and the position within a row
// does not matter. The test runs one way, so the caller runs it twice with the maps exchanged to
// catch keys added as well as keys removed.
Bool DownModifierKeysInMap(const KeyCode *a, int aRow, const KeyCode *b, int bRow,
                           const KeyboardClassRec *keys) {
    for (int m = 0; m < 8; m++) {
        for (int i = 0; i < aRow; i++) {
            KeyCode k = a[m * aRow + i];
            // Zero marks an unused place in a row, not a key.
            if (!k || !KeyDown(keys, k)) continue;
            bool there = false;
            for (int j = 0; j < bRow && !there; j++) there = b[m * bRow + j] == k;
            if (!there) return FALSE;
        }
    }
    return TRUE;
}

// Replaces the whole modifier map. A request that is well formed but cannot be honoured is
// answered with a status in the reply, not with a protocol error: busy when a held key would gain
// or lose a modifier, failed when LegalModifier refuses a key.
int ProcSetModifierMapping(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int n = req[1];
    // One unit of header plus 8 * n key codes, which fill 2 * n four-byte units. With n = 2 that
    // is 16 codes and 5 units in total.
    if (RequestUnits(client) != 2 * n + 1) return BadLength;
    DeviceIntPtr kbd = coreKeyboard;
    if (!kbd || !kbd->keyClass) return BadImplementation;
    KeyboardClassRec *keys = kbd->keyClass;
    const KeyCode *codes = req + 4;
    // Runs from the end, so with several bad codes the last one in the request is reported.
    for (int i = 8 * n - 1; i >= 0; i--) {
        KeyCode k = codes[i];
        if (k && (k < keys->keySymbols.firstKeyCode || k > keys->keySymbols.lastKeyCode))
            return BadValueOf(client, k);
    }
    int status = MappingSuccess;
    // Exchanging the map while an affected key is held would leave its press and release under
    // different modifiers. Held keys that keep their row do not block the change.
    if (!DownModifierKeysInMap(keys->modifierKeys, keys->modifierRowLength, codes, n, keys) ||
        !DownModifierKeysInMap(codes, n, keys->modifierKeys, keys->modifierRowLength, keys)) {
        status = MappingBusy;
    } else {
        for (int i = 0; i < 8 * n; i++) {
            if (codes[i] && !LegalModifier(codes[i], kbd)) {
                status = MappingFailed;
                break;
            }
        }
    }
    if (status == MappingSuccess) {
        // The new map is allocated before the old one is released, so BadAlloc leaves the current
        // map whole. With n = 0 the map becomes null with a row length of zero, which the other
        // loops here treat as empty.
        KeyCode *map = nullptr;
        if (n) {
            map = static_cast<KeyCode *>(xalloc(8 * static_cast<size_t>(n)));
            if (!map) return BadAlloc;
            std::memcpy(map, codes, 8 * static_cast<size_t>(n));
        }
        xrelease(keys->modifierKeys);
        keys->modifierKeys = map;
        keys->modifierRowLength = static_cast<CARD8>(n);
        // keyModifiers is the same map turned round, from key code to modifier bits, and must be
        // rebuilt together with modifierKeys. The row number gives the bit: with n = 2, entry 5
        // lies in row 2 and sets 0x04. A key listed in several rows collects several bits. With n
        // = 0 the loop does not run, so i / n cannot divide by zero.
        std::memset(keys->keyModifiers, 0, sizeof(keys->keyModifiers));
        for (int i = 0; i < 8 * n; i++)
            if (codes[i]) keys->keyModifiers[codes[i]] |= static_cast<CARD8>(1 << (i / n));
        BroadcastMappingNotify(0, 0, 0);
    }
    CARD8 reply[32] = {};
    ReplyHead(reply, client, static_cast<CARD8>(status), 0);
    WriteReplyToClient(client, 32, reply);
    // A non-zero value here makes the dispatcher close the client instead of writing an error to
    // it.
    return client->noClientException;
}

int ProcGetModifierMapping(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    DeviceIntPtr kbd = coreKeyboard;
    if (!kbd || !kbd->keyClass) return BadImplementation;
    const KeyboardClassRec *keys = kbd->keyClass;
    const int n = keys->modifierRowLength;
    CARD8 reply[32] = {};
    // The row width travels in the head's data byte. The length counts four-byte units, so 8 * n
    // bytes of key codes are 2 * n units.
    ReplyHead(reply, client, static_cast<CARD8>(n), 2 * static_cast<CARD32>(n));
    WriteReplyToClient(client, 32, reply);
    // Key codes are single bytes, so this list needs no swapping and skips WriteReplyList.
    if (n) QueueClientOutput(client, 8 * n, keys->modifierKeys);
    return client->noClientException;
}

// ---------------------------------------------------------------------------------------------
// Keyboard mapping.

int ProcChangeKeyboardMapping(ClientPtr client) {
    // Replaces the symbols of a run of key codes, width symbols for each. The symbols are first
    // read into a temporary array, which is handed to CopyKeySymbols as a small source table
    // covering just that run.
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 2) return BadLength;
    const int count = req[1];
    const KeyCode first = req[4];
    const int width = req[5];
    if (units - 2 != count * width) return BadLength;
    DeviceIntPtr kbd = coreKeyboard;
    if (!kbd || !kbd->keyClass) return BadImplementation;
    KeySymbolMapRec *table = &kbd->keyClass->keySymbols;
    if (first < table->firstKeyCode || first > table->lastKeyCode) return BadValueOf(client, first);
    // The sum is computed as int, so it cannot wrap at 255 as a KeyCode would. With a last key
    // code of 255, first = 250 allows a count of 6 and refuses 7. This check also keeps the
    // KeyCode cast below from cutting anything off.
    if (first + count - 1 > table->lastKeyCode || width == 0) return BadValueOf(client, width);
    // No key codes: nothing to change, and nothing to tell.
    if (count == 0) return client->noClientException;
    const size_t symbols = static_cast<size_t>(count) * width;
    KeySym *syms = nullptr;
    if (symbols) {
        syms = static_cast<KeySym *>(xalloc(symbols * sizeof(KeySym)));
        if (!syms) return BadAlloc;
        for (size_t i = 0; i < symbols; i++) syms[i] = GetCard32(req, 8 + 4 * i);
    }
    KeySymbolMapRec source = {syms, first, static_cast<KeyCode>(first + count - 1), width};
    Bool ok = CopyKeySymbols(table, &source);
    xrelease(syms);
    if (!ok) return BadAlloc;
    // Sent after the table has been updated, so a client that reacts by asking for the mapping
    // gets the new symbols.
    BroadcastMappingNotify(1, first, count);
    return client->noClientException;
}

int ProcGetKeyboardMapping(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 2) return BadLength;
    DeviceIntPtr kbd = coreKeyboard;
    if (!kbd || !kbd->keyClass) return BadImplementation;
    const KeySymbolMapRec *table = &kbd->keyClass->keySymbols;
    const KeyCode first = req[4];
    const int count = req[5];
    if (first < table->firstKeyCode || first > table->lastKeyCode) return BadValueOf(client, first);
    // The run may end exactly at the last key code: first 250 with count 6 gives 256, equal to 255
    // + 1, and passes.
    if (first + count > table->lastKeyCode + 1) return BadValueOf(client, count);
    // The width is the table's own, not one chosen by the client, and goes back in the reply head
    // so that the client can split the list into rows.
    const int width = table->symbolsPerKey;
    const size_t symbols = static_cast<size_t>(count) * width;
    CARD8 reply[32] = {};
    ReplyHead(reply, client, static_cast<CARD8>(width), static_cast<CARD32>(symbols));
    CARD8 *list = nullptr;
    if (symbols) {
        list = static_cast<CARD8 *>(xalloc(symbols * 4));
        if (!list) return BadAlloc;
        // The table starts at firstKeyCode, not at code 0. With firstKeyCode 8, width 4 and first
        // 10, the row begins at symbol 8.
        const KeySym *row = table->keySyms + static_cast<size_t>(first - table->firstKeyCode) * width;
        for (size_t i = 0; i < symbols; i++) PutCard32(list, 4 * i, row[i]);
    }
    WriteReplyToClient(client, 32, reply);
    WriteReplyList(client, static_cast<int>(symbols * 4), list, SwappedReplyCard32sCopy);
    xrelease(list);
    return client->noClientException;
}

// ---------------------------------------------------------------------------------------------
// Pointer mapping.

// The first non-zero entry outside low ... high or repeated later in the map, or null.
const CARD8 *FindBadButtonMapEntry(const CARD8 *map, int length, int low, int high) {
    // The search for repeats looks forward only, so a repeated value is reported at its first
    // appearance. Zeros are skipped and may repeat freely, as they stand for disabled buttons.
    for (int i = 0; i < length; i++) {
        if (!map[i]) continue;
        if (map[i] < low || map[i] > high) return &map[i];
        for (int j = i + 1; j < length; j++)
            if (map[j] == map[i]) return &map[i];
    }
    return nullptr;
}

// Replaces the button map as a whole or not at all. The request must give one entry for each
// button of the device, and a button that is held down may keep its entry but not change it.
int ProcSetPointerMapping(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int n = req[1];
    const int units = RequestUnits(client);
    // One header unit plus n bytes rounded up to whole units: 5 buttons need 2 units of map, and
    // (5 + 7) / 4 gives 3.
    if (units < 1 || units != (n + 7) / 4) return BadLength;
    DeviceIntPtr ptr = corePointer;
    if (!ptr || !ptr->buttonClass) return BadImplementation;
    ButtonsClassRec *b = ptr->buttonClass;
    if (n != b->buttonCount) return BadValueOf(client, n);
    const CARD8 *map = req + 4;
    if (const CARD8 *bad = FindBadButtonMapEntry(map, n, 1, 255)) return BadValueOf(client, *bad);
    CARD8 reply[32] = {};
    // All buttons are tested before any is written, so a busy answer leaves the map untouched.
    // Physical buttons count from 1, while the request's entries count from 0.
    for (int i = 0; i < n; i++) {
        const int button = i + 1;
        if (map[i] != b->buttonMap[button] && (b->downBits[button >> 3] & (1 << (button & 7)))) {
            ReplyHead(reply, client, MappingBusy, 0);
            WriteReplyToClient(client, 32, reply);
            return Success;
        }
    }
    for (int i = 0; i < n; i++) b->buttonMap[i + 1] = map[i];
    BroadcastMappingNotify(2, 0, 0);
    ReplyHead(reply, client, MappingSuccess, 0);
    WriteReplyToClient(client, 32, reply);
    return Success;
}

int ProcGetPointerMapping(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    DeviceIntPtr ptr = corePointer;
    if (!ptr || !ptr->buttonClass) return BadImplementation;
    const ButtonsClassRec *b = ptr->buttonClass;
    const int n = b->buttonCount;
    CARD8 reply[32] = {};
    // The length is rounded up to whole units, so 5 buttons are announced as 2 units. The exact
    // count is in the head's data byte.
    ReplyHead(reply, client, static_cast<CARD8>(n), static_cast<CARD32>((n + 3) / 4));
    WriteReplyToClient(client, 32, reply);
    // Entry 0 of buttonMap is no button, so the list starts at entry 1.
    if (n) QueueClientOutput(client, n, &b->buttonMap[1]);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Keyboard control and the bell.

static KbdFeedbackRec *KeyboardFeedback() {
    return coreKeyboard ? coreKeyboard->kbdFeedbacks : nullptr;
}

// Applies a mask-driven list of values. The work is done on a copy of the controls, stored only
// when the whole list has been accepted, so an error halfway through changes nothing.
int ProcChangeKeyboardControl(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 2) return BadLength;
    const Mask mask = GetCard32(req, 4);
    // One value follows for each set mask bit, so the mask alone fixes the length. This also keeps
    // the reads in the loop inside the request.
    if (units != 2 + CountSetBits(mask)) return BadLength;
    KbdFeedbackRec *feedback = KeyboardFeedback();
    if (!feedback || !coreKeyboard->keyClass) return BadImplementation;
    const KeySymbolMapRec &table = coreKeyboard->keyClass->keySymbols;
    const KeyboardControlRec &defaults = keyboardControlDefaults;
    KeyboardControlRec ctrl = feedback->controls;
    int led = -1, key = -1;
    size_t at = 8;
    // Values lie in the order of their mask bits, lowest first. The loop therefore meets a LED or
    // key number before the mode that applies to it, and led and key stay -1 when no number was
    // given.
    for (int bit = 0; bit < 32; bit++) {
        const Mask m = Mask{1} << bit;
        if (!(mask & m)) continue;
        if (bit >= 8) return BadValueOf(client, mask);
        const CARD32 value = GetCard32(req, at);
        at += 4;
        switch (m) {
        case 0x01:
        case 0x02: {
            // Only the low byte counts, read as signed, so 0xFF means -1 and restores the default.
            const int t = static_cast<INT8>(value);
            INT32 &field = m == 0x01 ? ctrl.clickPercent : ctrl.bellPercent;
            if (t == -1)
                field = m == 0x01 ? defaults.clickPercent : defaults.bellPercent;
            else if (t >= 0 && t <= 100)
                field = t;
            else
                return BadValueOf(client, static_cast<XID>(t));
            break;
        }
        case 0x04:
        case 0x08: {
            const int t = static_cast<INT16>(value);
            INT32 &field = m == 0x04 ? ctrl.bellPitch : ctrl.bellDuration;
            if (t == -1)
                field = m == 0x04 ? defaults.bellPitch : defaults.bellDuration;
            else if (t >= 0)
                field = t;
            else
                return BadValueOf(client, static_cast<XID>(t));
            break;
        }
        case 0x10: {
            const int t = static_cast<CARD8>(value);
            if (t < 1 || t > 32) return BadValueOf(client, t);
            // A LED number without a LED mode has nothing to act on. The same rule ties a key
            // number to a repeat mode below.
            if (!(mask & 0x20)) return BadMatch;
            led = t;
            break;
        }
        case 0x20: {
            const int t = static_cast<CARD8>(value);
            // Without a LED number the mode covers all 32 LEDs. LED numbers count from 1, so LED 3
            // is bit 2, or 0x04.
            if (t == 0)
                ctrl.ledBits = led == -1 ? 0 : ctrl.ledBits & ~(CARD32{1} << (led - 1));
            else if (t == 1)
                ctrl.ledBits = led == -1 ? ~CARD32{0} : ctrl.ledBits | (CARD32{1} << (led - 1));
            else
                return BadValueOf(client, t);
            break;
        }
        case 0x40: {
            const int t = static_cast<CARD8>(value);
            if (t < table.firstKeyCode || t > table.lastKeyCode) return BadValueOf(client, t);
            if (!(mask & 0x80)) return BadMatch;
            key = t;
            break;
        }
        case 0x80: {
            const int t = static_cast<CARD8>(value);
            // With a key number the mode changes that key's bit alone; without one it changes the
            // global repeat switch and leaves the per-key bits as they are. Key 38 is bit 6 of
            // byte 4.
            const CARD8 bitOfKey = key < 0 ? 0 : static_cast<CARD8>(1 << (key & 7));
            CARD8 *byte = key < 0 ? nullptr : &ctrl.repeatKeys[key >> 3];
            if (t == 0) {
                if (byte)
                    *byte &= static_cast<CARD8>(~bitOfKey);
                else
                    ctrl.repeatAll = 0;
            } else if (t == 1) {
                if (byte)
                    *byte |= bitOfKey;
                else
                    ctrl.repeatAll = 1;
            } else if (t == 2) {
                // Takes this key's bit from the defaults and keeps the other seven in the byte.
                if (byte)
                    *byte = static_cast<CARD8>((*byte & ~bitOfKey) |
                                               (defaults.repeatKeys[key >> 3] & bitOfKey));
                else
                    ctrl.repeatAll = defaults.repeatAll;
            } else {
                return BadValueOf(client, t);
            }
            break;
        }
        }
    }
    feedback->controls = ctrl;
    // The hook gets the stored controls, not the local copy, so it must run after the assignment.
    if (feedback->applyControls) feedback->applyControls(coreKeyboard, &feedback->controls);
    return Success;
}

int ProcGetKeyboardControl(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    KbdFeedbackRec *feedback = KeyboardFeedback();
    if (!feedback) return BadImplementation;
    const KeyboardControlRec &c = feedback->controls;
    CARD8 reply[52] = {};
    // The reply is 52 bytes: the usual 32 plus 20 more, which is the 5 units given as length. The
    // 32 bytes of per-key repeat bits start at offset 20 and run to its end.
    ReplyHead(reply, client, static_cast<CARD8>(c.repeatAll ? 1 : 0), 5);
    PutCard32(reply, 8, c.ledBits);
    reply[12] = static_cast<CARD8>(c.clickPercent);
    reply[13] = static_cast<CARD8>(c.bellPercent);
    PutCard16(reply, 14, static_cast<CARD16>(c.bellPitch));
    PutCard16(reply, 16, static_cast<CARD16>(c.bellDuration));
    std::memcpy(reply + 20, c.repeatKeys, 32);
    WriteReplyToClient(client, 52, reply);
    return Success;
}

int ProcBell(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    const int percent = static_cast<INT8>(client->requestData[1]);
    if (percent < -100 || percent > 100) return BadValueOf(client, static_cast<XID>(percent));
    KbdFeedbackRec *feedback = KeyboardFeedback();
    if (!feedback) return BadImplementation;
    const int base = feedback->controls.bellPercent;
    // A positive percent moves the volume from the base towards 100, a negative one towards 0.
    // With a base of 50, a percent of 50 gives 50 - 25 + 50 = 75, and -50 gives 50 - 25 = 25. For
    // a base from 0 to 100 the result stays in that range.
    const int volume = percent >= 0 ? base - base * percent / 100 + percent
                                    : base + base * percent / 100;
    if (feedback->ringBell) feedback->ringBell(volume, coreKeyboard);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Pointer control.

int ProcChangePointerControl(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    const int numerator = static_cast<INT16>(GetCard16(req, 4));
    const int denominator = static_cast<INT16>(GetCard16(req, 6));
    const int threshold = static_cast<INT16>(GetCard16(req, 8));
    const int doAccel = req[10], doThreshold = req[11];
    if (doAccel > 1) return BadValueOf(client, doAccel);
    if (doThreshold > 1) return BadValueOf(client, doThreshold);
    PtrFeedbackRec *feedback = corePointer ? corePointer->ptrFeedbacks : nullptr;
    if (!feedback) return BadImplementation;
    PointerControlRec ctrl = feedback->controls;
    if (doAccel) {
        if (numerator == -1)
            ctrl.accelNumerator = pointerControlDefaults.accelNumerator;
        else if (numerator < 0)
            return BadValueOf(client, static_cast<XID>(numerator));
        else
            ctrl.accelNumerator = numerator;
        // Unlike the numerator, the denominator may not be zero, since the two form a fraction. -1
        // is tested first because it asks for the default.
        if (denominator == -1)
            ctrl.accelDenominator = pointerControlDefaults.accelDenominator;
        else if (denominator <= 0)
            return BadValueOf(client, static_cast<XID>(denominator));
        else
            ctrl.accelDenominator = denominator;
    }
    if (doThreshold) {
        if (threshold == -1)
            ctrl.accelThreshold = pointerControlDefaults.accelThreshold;
        else if (threshold < 0)
            return BadValueOf(client, static_cast<XID>(threshold));
        else
            ctrl.accelThreshold = threshold;
    }
    feedback->controls = ctrl;
    if (feedback->applyControls) feedback->applyControls(corePointer, &feedback->controls);
    return Success;
}

int ProcGetPointerControl(ClientPtr client) {
    if (RequestUnits(client) != 1) return BadLength;
    PtrFeedbackRec *feedback = corePointer ? corePointer->ptrFeedbacks : nullptr;
    if (!feedback) return BadImplementation;
    CARD8 reply[32] = {};
    ReplyHead(reply, client, 0, 0);
    PutCard16(reply, 8, static_cast<CARD16>(feedback->controls.accelNumerator));
    PutCard16(reply, 10, static_cast<CARD16>(feedback->controls.accelDenominator));
    PutCard16(reply, 12, static_cast<CARD16>(feedback->controls.accelThreshold));
    WriteReplyToClient(client, 32, reply);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Motion history and the keymap.

int ProcGetMotionEvents(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    DeviceIntPtr ptr = corePointer;
    AxisClassRec *axes = ptr ? ptr->axisClass : nullptr;
    // Asking for the history counts as the client's answer to a motion hint, so this happens even
    // if no events are returned.
    if (axes && axes->hintWindow) ClearMotionHintForClient(ptr, client);
    TimeStampRec start = ExpandClientTime(GetCard32(req, 8));
    TimeStampRec stop = ExpandClientTime(GetCard32(req, 12));
    CARD8 *list = nullptr;
    int kept = 0;
    if (axes && axes->historySize > 0 && axes->motionHistoryProc &&
        CompareTimes(start, stop) <= 0 && CompareTimes(start, serverTime) <= 0) {
        // A stop time in the future is taken to mean now.
        if (CompareTimes(stop, serverTime) > 0) stop = serverTime;
        const int size = axes->historySize;
        auto *buffer = static_cast<TimeCoordRec *>(xalloc(size * sizeof(TimeCoordRec)));
        list = static_cast<CARD8 *>(xalloc(size * 8));
        // Either allocation may have failed alone, so both pointers are released.
        if (!buffer || !list) {
            xrelease(buffer);
            xrelease(list);
            return BadAlloc;
        }
        int n = axes->motionHistoryProc(ptr, buffer, start.milliseconds, stop.milliseconds,
                                        window->drawable.screen);
        if (n > size) n = size;
        const int bw = window->bordWdt;
        const int wx = window->drawable.x, wy = window->drawable.y;
        for (int i = 0; i < n; i++) {
            const TimeCoordRec &e = buffer[i];
            // For a window at x = 100, width 50 and border 2, positions 98 to 151 are kept.
            // Relative to the window origin that is -2 to 51, so the coordinates sent can be
            // negative.
            if (e.x < wx - bw || e.x >= wx + window->drawable.width + bw || e.y < wy - bw ||
                e.y >= wy + window->drawable.height + bw)
                continue;
            // Kept events are packed without gaps, which is why the offset uses kept and not i. An
            // entry is 8 bytes: a 4-byte time and two 2-byte coordinates.
            PutCard32(list, 8 * kept, e.time);
            PutCard16(list, 8 * kept + 4, static_cast<CARD16>(e.x - wx));
            PutCard16(list, 8 * kept + 6, static_cast<CARD16>(e.y - wy));
            kept++;
        }
        xrelease(buffer);
    }
    CARD8 reply[32] = {};
    ReplyHead(reply, client, 0, 2 * static_cast<CARD32>(kept));
    PutCard32(reply, 8, static_cast<CARD32>(kept));
    WriteReplyToClient(client, 32, reply);
    WriteReplyList(client, 8 * kept, list, SwappedReplyTimeCoords);
    xrelease(list);
    return Success;
}

int ProcQueryKeymap(ClientPtr client) {
    CARD8 reply[40] = {};
    // The 32 bytes of key state start at offset 8, so the reply runs 8 bytes past the usual 32,
    // hence a length of 2 units. Without a keyboard the reply shows all keys up.
    ReplyHead(reply, client, 0, 2);
    if (coreKeyboard && coreKeyboard->keyClass)
        std::memcpy(reply + 8, coreKeyboard->keyClass->keysDown, 32);
    WriteReplyToClient(client, 40, reply);
    return Success;
}
