// Input devices: the core keyboard and pointer as the other layers see them.
#pragma once

#include "misc.h"

// The key-code range of the core keyboard and the motion history size of the core pointer,
// as the connection set-up block reports them.
void GetKeyCodeRange(KeyCode *minKeyCode, KeyCode *maxKeyCode);
CARD32 GetMotionBufferSize();
