// SPDX-License-Identifier: GPL-3.0-or-later
// The save settings' ranges and their stored block.
#include "core/settings/save_vals.h"

#include <cstring>

namespace {

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool save_vals_in_range(const JxrSaveVals& vals) {
    return within(vals.quality, 0, 100) && within(vals.alpha_quality, 0, 100) &&
           within(vals.overlap, 0, 3) && within(vals.subsampling, 0, 3) &&
           within(vals.tiling, 0, 3);
}

bool save_vals_from_store(const void* data, std::size_t size, JxrSaveVals* vals) {
    if (data == nullptr || vals == nullptr || size != sizeof(JxrSaveVals)) return false;
    // The block may be unaligned and may come from an older or foreign
    // build: copy it aside and only take it when every value makes sense.
    JxrSaveVals stored;
    std::memcpy(&stored, data, sizeof stored);
    if (!save_vals_in_range(stored)) return false;
    *vals = stored;
    return true;
}
