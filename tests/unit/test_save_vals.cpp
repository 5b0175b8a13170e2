// SPDX-License-Identifier: GPL-3.0-or-later
// The save settings' defaults, ranges and stored block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/settings/save_vals.h"

namespace {

// Checks the validation of save settings and their loading from a stored block. One table drives
// both the range check and the load, so a record that the first refuses must be refused by the
// second too. The load tests start from kDefaultSaveVals and then compare the whole record, which
// shows that a refused block changes nothing.
struct RangeCase {
    JxrSaveVals vals;
    bool in_range;
};

// Values stand in field order: quality, alpha_quality, overlap, subsampling, tiling. Each refused
// row is the defaults with a single field pushed out of range, so a failure points at that field's
// check. The accepted rows hold both ends, 0 to 100 for the first two and 0 to 3 for the others.
const RangeCase kRangeCases[] = {
    {{90, 100, 0, 3, 0}, true},  // the defaults
    {{0, 0, 0, 0, 0}, true},
    {{100, 100, 3, 3, 3}, true},
    {{101, 100, 0, 3, 0}, false},
    {{-1, 100, 0, 3, 0}, false},
    {{90, 101, 0, 3, 0}, false},
    {{90, -1, 0, 3, 0}, false},
    {{90, 100, 4, 3, 0}, false},
    {{90, 100, -1, 3, 0}, false},
    {{90, 100, 0, 4, 0}, false},
    {{90, 100, 0, -1, 0}, false},
    {{90, 100, 0, 3, 4}, false},
    {{90, 100, 0, 3, -1}, false},
    {{INT32_MIN, 100, 0, 3, 0}, false},
    {{90, 100, 0, 3, INT32_MAX}, false},
};

}  // namespace

TEST(SaveVals, DefaultsAreInRange) {
    EXPECT_TRUE(save_vals_in_range(kDefaultSaveVals));
    EXPECT_EQ(kDefaultSaveVals.quality, 90);
    EXPECT_EQ(kDefaultSaveVals.alpha_quality, 100);
    EXPECT_EQ(kDefaultSaveVals.overlap, 0);
    EXPECT_EQ(kDefaultSaveVals.subsampling, 3);
    EXPECT_EQ(kDefaultSaveVals.tiling, 0);
}

TEST(SaveVals, RangeOfEveryField) {
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(testing::Message() << c.vals.quality << "," << c.vals.alpha_quality << ","
                                        << c.vals.overlap << "," << c.vals.subsampling << ","
                                        << c.vals.tiling);
        EXPECT_EQ(save_vals_in_range(c.vals), c.in_range);
    }
}

TEST(SaveVals, StoredBlockIsTakenOnlyWhenWholeAndInRange) {
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.vals.quality << " tiling "
                                        << c.vals.tiling);
        // Filled beforehand, because a refused load must leave these values as they are.
        JxrSaveVals vals = kDefaultSaveVals;
        EXPECT_EQ(save_vals_from_store(&c.vals, sizeof c.vals, &vals), c.in_range);
        const JxrSaveVals& expected = c.in_range ? c.vals : kDefaultSaveVals;
        EXPECT_EQ(std::memcmp(&vals, &expected, sizeof vals), 0);
    }
}

TEST(SaveVals, StoredBlockOfAnotherSizeLeavesTheRecord) {
    const JxrSaveVals stored{75, 50, 2, 1, 1};
    // The four spare bytes keep the largest size tried below, 24, inside the buffer when the
    // record takes 20.
    std::vector<unsigned char> block(sizeof stored + 4, 0);
    std::memcpy(block.data(), &stored, sizeof stored);
    // Sizes 19 and 21 miss a 20-byte record by one byte each way, so neither a shorter nor a
    // longer block passes.
    for (std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{19}, std::size_t{21},
                             std::size_t{24}}) {
        SCOPED_TRACE(size);
        JxrSaveVals vals = kDefaultSaveVals;
        EXPECT_FALSE(save_vals_from_store(block.data(), size, &vals));
        EXPECT_EQ(std::memcmp(&vals, &kDefaultSaveVals, sizeof vals), 0);
    }
    JxrSaveVals vals = kDefaultSaveVals;
    // The size is right here, so the refusal can only come from the null pointer.
    EXPECT_FALSE(save_vals_from_store(nullptr, sizeof stored, &vals));
    EXPECT_EQ(std::memcmp(&vals, &kDefaultSaveVals, sizeof vals), 0);
}

TEST(SaveVals, StoredBlockNeedNotBeAligned) {
    const JxrSaveVals stored{75, 50, 2, 1, 1};
    unsigned char block[sizeof stored + 1];
    // The record starts one byte into a plain byte array, so the load may not assume the alignment
    // of JxrSaveVals.
    std::memcpy(block + 1, &stored, sizeof stored);
    JxrSaveVals vals = kDefaultSaveVals;
    ASSERT_TRUE(save_vals_from_store(block + 1, sizeof stored, &vals));
    EXPECT_EQ(vals.quality, 75);
    EXPECT_EQ(vals.alpha_quality, 50);
    EXPECT_EQ(vals.overlap, 2);
    EXPECT_EQ(vals.subsampling, 1);
    EXPECT_EQ(vals.tiling, 1);
}
