// SPDX-License-Identifier: GPL-3.0-or-later
// The export's settings in its procedure config, and what a run starts from.
#pragma once

#include <libgimp/gimp.h>

#include <cstdint>

#include "core/settings/save_vals.h"

struct ExportSettings {
    JxrSaveVals codec;
    int32_t sample_format;
};

ExportSettings settings_of(GimpProcedureConfig* config);

// What an interactive or last-values run starts from. libgimp has put the
// image's own last values in `config` when it has them; else it holds the
// procedure's, which take what the file the image was opened from was coded
// with, or else the sample format "As the image": one image's choice never
// sets another's depth.
void start_from_image(GimpImage* image, GimpProcedureConfig* config);
