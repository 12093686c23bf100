// The 32-byte X event record; errors travel in the same shape with type 0.
#pragma once

#include "misc.h"

struct EventRec {
    CARD8 bytes[32]; // wire layout, server byte order; read with GetCard16/GetCard32
};
static_assert(sizeof(EventRec) == 32);

// Bit 0x80 of the type byte marks an event produced by SendEvent.
constexpr CARD8 SEND_EVENT_BIT = 0x80;
inline int EventType(const EventRec &ev) {
    return ev.bytes[0] & 0x7F;
}
