// Test double of the OS layer and fake client records for the protocol core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client.h"
#include "os_double.h"

namespace dixtest {

// ServerFatalError throws this, so a test sees what would have ended the server.
using Fatal = ostest::Fatal;

// Allocation control: after `n` more successful allocations every xalloc/xrealloc fails
// (except under allocationFatal); a negative n never fails.
void FailAllocationsAfter(long n);
long LiveAllocations(); // blocks allocated and not yet released

// Everything ErrorF wrote since the last ClearLog.
const std::string &Log();
void ClearLog();

// Bytes QueueClientOutput queued for a client (padded as the output layer pads them).
std::vector<uint8_t> &Output(ClientPtr client);
void ClearOutput();

// A client record in slot `index` with its resource row; owned by the fixture.
ClientPtr MakeClient(int index);
// Frees every fake client, resource row, atom and extension, and empties the vectors.
void ResetDix();

} // namespace dixtest
