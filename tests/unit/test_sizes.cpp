// SPDX-License-Identifier: GPL-3.0-or-later
// The size arithmetic that refuses to wrap.
#include <gtest/gtest.h>

#include <limits>

#include "core/jxr/sizes.h"

// Checks that size products and sums return false instead of wrapping, and that a refused product
// leaves the output untouched.
TEST(Sizes, MultiplicationThatWrapsIsRefused) {
    std::size_t out = 7;
    // Half the maximum plus one, doubled, would wrap to exactly 0.
    EXPECT_FALSE(checked_mul(std::numeric_limits<std::size_t>::max() / 2 + 1, 2, &out));
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(checked_mul(6000, 4000 * 3, &out));
    EXPECT_EQ(out, 72000000u);
}

TEST(Sizes, AdditionThatWrapsIsRefused) {
    std::size_t out = 0;
    EXPECT_FALSE(checked_add(std::numeric_limits<std::size_t>::max(), 1, &out));
    EXPECT_TRUE(checked_add(1, 2, &out));
    EXPECT_EQ(out, 3u);
}
