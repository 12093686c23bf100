// Controls of the doubles that stand in for the OS layer, the GC layer and the back-end
// region hooks in tests of the rendering layer.
#pragma once

#include <string>

#include "os_double.h"
#include "region.h"

namespace mitest {

// The OS double's allocation accounting and log (os_double.h), under the names the rendering
// tests use.
using ostest::clearErrorLog;
using ostest::errorLog;
using ostest::failAllocationAfter;
using ostest::failedAllocations;
using ostest::largestRequest;
using ostest::liveBlocks;
using ostest::liveBytes;
using ostest::peakBytes;
using ostest::resetAllocationStats;
using ostest::resetPeakBytes;

// Calls of the region-handle hooks.
long freeHrgnCalls();
long initHrgnCalls();

} // namespace mitest
