// Controls of the OS-layer double: counted and failable allocations, the captured log, and
// fatal errors turned into exceptions.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ostest {

// ServerFatalError throws this, so a test sees what would have ended the server.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Blocks handed out by xalloc/xrealloc and not yet released.
long liveBlocks();
// Makes every allocation after `successes` more successful ones fail; -1 switches failures
// off. An allocation made under allocationFatal never fails.
void failAllocationAfter(long successes);
// Allocations made to fail so far.
long failedAllocations();
// Largest single request since the last resetAllocationStats, in bytes.
size_t largestRequest();
// Switches failures off and clears the failure count and the largest request.
void resetAllocationStats();
// Bytes asked for in the blocks not yet released, and the most there were since the last
// resetPeakBytes.
size_t liveBytes();
size_t peakBytes();
void resetPeakBytes();

// Everything ErrorF wrote since the last clear.
const std::string &errorLog();
void clearErrorLog();

// Times MarkCriticalOutput was called since the last clear.
long criticalOutputMarks();
void clearCriticalOutputMarks();

} // namespace ostest
