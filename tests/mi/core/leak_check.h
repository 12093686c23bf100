// Fixture of the core tests: allocation failures are off and every block a test takes is
// given back by its end.
#pragma once

#include <gtest/gtest.h>

#include "mi/mi_doubles.h"

namespace mitest {

class LeakCheckedTest : public ::testing::Test {
protected:
    long liveAtStart = 0;
    void SetUp() override {
        resetAllocationStats();
        liveAtStart = liveBlocks();
    }
    void TearDown() override {
        resetAllocationStats();
        EXPECT_EQ(liveBlocks(), liveAtStart) << "blocks leaked";
    }
};

} // namespace mitest
