// Internal interface of the live view.
#pragma once

#include "halo/types.h"

#include <cstdint>

namespace halo::view {

// The scan code of a key symbol (0 when no key of the tables gives it); *needsShift tells a
// character that only a shifted key types.
ULONG scanCodeOf(uint32_t keysym, bool *needsShift);

} // namespace halo::view
