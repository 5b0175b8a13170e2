// SPDX-License-Identifier: GPL-3.0-or-later
// The full-precision settings' ranges and their stored block.
#include "core/settings/full_precision_vals.h"

#include <cstring>

#include "core/settings/export_choices.h"

// Checks the full-precision settings and turns them into and out of a stored block whose leading
// number tells its layout. Reading takes version 1 or 2 and writing makes the current one. A block
// replaces the caller's settings only after passing the range check.
bool full_precision_vals_in_range(const JxrFullPrecisionVals& vals) {
    const auto flag = [](int32_t v) { return v == 0 || v == 1; };
    return save_vals_in_range(vals.codec) &&
           export_choice_has(kSampleFormatChoices, vals.sample_format) &&
           flag(vals.save_exif) && flag(vals.save_xmp) && flag(vals.save_profile);
}

bool full_precision_vals_from_store(const void* data, std::size_t size,
                                    JxrFullPrecisionVals* vals) {
    if (data == nullptr || vals == nullptr || size < sizeof(int32_t)) return false;
    int32_t version = 0;
    // The version comes first in both layouts, so it can be read before the layout is known.
    std::memcpy(&version, data, sizeof version);
    // Starts from the caller's values because version 1 has no save_exif, save_xmp or
    // save_profile. *vals must therefore be filled beforehand, and the range check below covers
    // those three as well.
    JxrFullPrecisionVals given = *vals;
    // Copied aside: the block may be unaligned.
    if (version == 1 && size == sizeof(FullPrecisionStoreV1)) {
        FullPrecisionStoreV1 stored;
        std::memcpy(&stored, data, sizeof stored);
        given.codec = stored.codec;
        given.sample_format = stored.sample_format;
    } else if (version == 2 && size == sizeof(FullPrecisionStoreV2)) {
        FullPrecisionStoreV2 stored;
        std::memcpy(&stored, data, sizeof stored);
        given = {stored.codec, stored.sample_format, stored.save_exif, stored.save_xmp,
                 stored.save_profile};
    } else {
        return false;
    }
    if (!full_precision_vals_in_range(given)) return false;
    *vals = given;
    return true;
}

std::vector<uint8_t> full_precision_store_block(const JxrFullPrecisionVals& vals) {
    const FullPrecisionStoreV2 stored{kFullPrecisionStoreVersion, vals.codec, vals.sample_format,
                                      vals.save_exif, vals.save_xmp, vals.save_profile};
    std::vector<uint8_t> block(sizeof stored);
    std::memcpy(block.data(), &stored, sizeof stored);
    return block;
}
