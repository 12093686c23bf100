// The OS layer's client sleep queue, block handlers, clock and default font path for unit tests
// of the layers above it: a sleeping client's resume runs when the test says so.
#pragma once

#include "client.h"

namespace ostest {

bool Sleeping(ClientPtr client);
// Runs the resume procedure of a sleeping client (as a signal followed by the work queue).
void RunResume(ClientPtr client);
int SignalsOf(ClientPtr client);
void ResetSleepers();

} // namespace ostest
