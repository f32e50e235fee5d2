#include <gtest/gtest.h>

#include "progress/diff_progress.h"

TEST(ConsoleReporter, HasItsOwnRecord) {
    DADDiffProgress reporter;
    EXPECT_STREQ(reporter.GetRuntimeClass()->m_lpszClassName, "DADDiffProgress");
}
