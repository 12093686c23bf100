/*
 * Gives tests a working core pointer and keyboard. Start registers two device procedures, which
 * build their classes on DEVICE_INIT and afterwards only track the on flag, and then places the
 * sprite on the root. ReleaseCursor has to run while the screen can still free a cursor, and Stop
 * clears the global device and sprite pointers last.
 */
#include "core_devices.h"

#include <vector>

#include "cursor.h"
#include "events.h"
#include "input.h"

namespace coredevices {

namespace {

// One symbol for each key code from 8 to 255: 255 - 8 + 1 = 248, all NoSymbol.
std::vector<KeySym> symbols(248, 0);

int PointerProc(DeviceIntPtr d, int code) {
    if (code == DEVICE_INIT) {
        static const CARD8 map[4] = {0, 1, 2, 3};
        return InitPointerDeviceClasses(d, map, 3, nullptr, nullptr, 0) ? Success : BadAlloc;
    }
    // DEVICE_OFF and DEVICE_CLOSE both leave the flag clear.
    d->on = code == DEVICE_ON;
    return Success;
}

int KeyboardProc(DeviceIntPtr d, int code) {
    if (code == DEVICE_INIT) {
        KeySymbolMapRec table{symbols.data(), 8, 255, 1};
        CARD8 modifiers[256] = {};
        modifiers[ShiftKey] = 0x1;
        modifiers[ControlKey] = 0x4;
        return InitKeyboardDeviceClasses(d, &table, modifiers, nullptr, nullptr) ? Success
                                                                                 : BadAlloc;
    }
    d->on = code == DEVICE_ON;
    return Success;
}

} // namespace

bool Start(WindowPtr root) {
    StartEventLayer();
    DeviceIntPtr pointer = NewInputDevice(PointerProc, TRUE);
    DeviceIntPtr keyboard = NewInputDevice(KeyboardProc, TRUE);
    SetCorePointer(pointer);
    SetCoreKeyboard(keyboard);
    if (StartInputDevices() != Success) return false;
    StartSprite(root);
    return true;
}

void ReleaseCursor() {
    if (sprite.current) FreeCursor(sprite.current, 0);
    // With the pointer cleared, a second call frees nothing.
    sprite.current = nullptr;
}

void Stop() {
    CloseAllInputDevices();
    devicesOn = devicesOff = nullptr;
    coreKeyboard = corePointer = nullptr;
    sprite.window = nullptr;
    sprite.device.screen = sprite.event.screen = nullptr;
    spriteTraceGood = 0;
}

} // namespace coredevices
