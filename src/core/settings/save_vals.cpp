// SPDX-License-Identifier: GPL-3.0-or-later
// The save settings' ranges and their stored block.
#include "core/settings/save_vals.h"

#include <cstring>

#include "core/settings/export_choices.h"

bool save_vals_in_range(const JxrSaveVals& vals) {
    return export_scale_has(kQualityScale, vals.quality) &&
           export_scale_has(kAlphaQualityScale, vals.alpha_quality) &&
           export_choice_has(kOverlapChoices, vals.overlap) &&
           export_choice_has(kSubsamplingChoices, vals.subsampling) &&
           export_choice_has(kTilingChoices, vals.tiling);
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
