// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of "file-jxr-save-full-precision" and their stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/settings/save_vals.h"

struct JxrFullPrecisionVals {
    JxrSaveVals codec;      // the five settings of "file-jxr-save"
    int32_t sample_format;  // 0 as the image, 1 8-bit, 2 16-bit, 3 half, 4 float
    // 0 or 1: what the export writes besides the pixels. Version 1 blocks
    // leave them as they were (GIMP's export preferences).
    int32_t save_exif = 1;
    int32_t save_xmp = 1;
    int32_t save_profile = 1;
};

inline constexpr JxrFullPrecisionVals kDefaultFullPrecisionVals{kDefaultSaveVals, 0, 1, 1, 1};
inline constexpr char kFullPrecisionStoreId[] = "file-jxr-save-full-precision";

// The stored block starts with a version number; each version has one
// exact size, so a later build can add fields under a new number.
inline constexpr int32_t kFullPrecisionStoreVersion = 2;
struct FullPrecisionStoreV1 {
    int32_t version;  // 1
    JxrSaveVals codec;
    int32_t sample_format;
};
static_assert(sizeof(FullPrecisionStoreV1) == 28, "version 1 is 28 bytes");
struct FullPrecisionStoreV2 {
    int32_t version;  // 2
    JxrSaveVals codec;
    int32_t sample_format;
    int32_t save_exif;
    int32_t save_xmp;
    int32_t save_profile;
};
static_assert(sizeof(FullPrecisionStoreV2) == 40, "version 2 is 40 bytes");

bool full_precision_vals_in_range(const JxrFullPrecisionVals& vals);

// Takes a block read from the host's store: true (and *vals filled) only for
// a known version of exactly its size with every field in range.
bool full_precision_vals_from_store(const void* data, std::size_t size,
                                    JxrFullPrecisionVals* vals);

// The block this build stores (the current version).
std::vector<uint8_t> full_precision_store_block(const JxrFullPrecisionVals& vals);
