// Controls of the doubles that stand in for the OS layer, the GC layer and the back-end
// region hooks in tests of the rendering layer.
#pragma once

#include <string>

#include "region.h"

namespace mitest {

// Allocation accounting: blocks handed out by xalloc/xrealloc and not yet released.
long liveBlocks();
// Makes the allocation after `successes` more successful ones fail (non-fatal ones only;
// a fatal allocation never fails). -1 switches failures off.
void failAllocationAfter(long successes);
// Number of allocations that were made to fail so far.
long failedAllocations();
// Largest single request seen since the last reset, in bytes.
size_t largestRequest();
void resetAllocationStats();
// Bytes asked for in the blocks not yet released, and the most there were since the last
// resetPeakBytes.
size_t liveBytes();
size_t peakBytes();
void resetPeakBytes();

// Everything ErrorF wrote since the last clear.
const std::string &errorLog();
void clearErrorLog();

// Calls of the region-handle hooks.
long freeHrgnCalls();
long initHrgnCalls();

} // namespace mitest
