// SPDX-License-Identifier: GPL-3.0-or-later
// The five save settings and their stored form.
#pragma once

#include <cstddef>
#include <cstdint>

struct JxrSaveVals {
    int32_t quality;        // 0..100, 100 = lossless
    int32_t alpha_quality;  // 0..100, 100 = lossless
    int32_t overlap;        // 0 auto, 1 none, 2 one level, 3 two level
    int32_t subsampling;    // 0 Y-only, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int32_t tiling;         // 0 none, 1 256, 2 512, 3 1024
};
static_assert(sizeof(JxrSaveVals) == 20, "the stored block is 20 bytes");

inline constexpr JxrSaveVals kDefaultSaveVals{90, 100, 0, 3, 0};
inline constexpr char kSaveValsStoreId[] = "file-jxr-save";

// Every field within its range.
bool save_vals_in_range(const JxrSaveVals& vals);

// Takes a block read from the host's store: true (and *vals filled) only when
// it is exactly 20 bytes and every field is in range; otherwise *vals stays.
bool save_vals_from_store(const void* data, std::size_t size, JxrSaveVals* vals);
