// Controls of the doubles that stand in for the OS layer, the GC layer and the back-end
// region hooks in tests of the rendering layer.
#pragma once

#include <string>
#include <vector>

#include "os_double.h"
#include "gc.h"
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

// Every ChangeGCValues call while journalGCChanges is set (off at start): the GC, the mask,
// the values-are-pointers flag and the values in mask order. The double applies pixmaps
// (tile, stipple) and fonts only in the pointer form.
struct GCChange {
    GCPtr gc;
    Mask mask;
    Bool pointers;
    std::vector<ChangeGCVal> values;
};
extern bool journalGCChanges;
std::vector<GCChange> &gcJournal();

// Calls of the region-handle hooks.
long freeHrgnCalls();
long initHrgnCalls();

} // namespace mitest
