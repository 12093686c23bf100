// A core keyboard (key codes 8 to 255, Shift on 50, Control on 37) and a three-button pointer,
// started as the back end starts them, with the sprite on a root: the input of the event and
// protocol tests.
#pragma once

#include "window.h"

namespace coredevices {

constexpr int ShiftKey = 50;   // modifier bit 0 (Shift)
constexpr int ControlKey = 37; // modifier bit 2 (Control)

// The event layer's start of a generation, both devices and the sprite; false when a device
// did not start.
bool Start(WindowPtr root);
// Before the windows go: the sprite lets its cursor go.
void ReleaseCursor();
// After the windows went: the devices close and the sprite forgets its screen.
void Stop();

} // namespace coredevices
