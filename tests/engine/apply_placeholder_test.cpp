#include <gtest/gtest.h>

#include "engine/calculator.h"

// Replaced by the real tests of this group.
TEST(EngineObject, ConstructsWithAConsoleReporter) {
    DADRorEdarCalculator engine;
    EXPECT_NE(engine.GetReporter(), nullptr);
    EXPECT_EQ(engine.GetFailureCount(), 0);
}
