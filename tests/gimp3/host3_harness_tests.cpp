#include <gtest/gtest.h>

#include "gimp3/host3_support.h"

TEST(HarnessProbe, Runs) {
    EXPECT_TRUE(procedure_exists("file-png-export"));
}
