// SPDX-License-Identifier: GPL-3.0-or-later
// The export dialogs of "file-jxr-save" and "file-jxr-save-full-precision".
#pragma once

#include "gimp2/gimp_headers.h"

#include "core/encode/sample_format.h"
#include "core/settings/full_precision_vals.h"
#include "core/settings/save_vals.h"

// Builds the dialog over `vals`, runs it modally, and writes the controls'
// values back into `vals`. TRUE when the user accepted (Export). A
// `warning`, when given, is shown with a warning icon above Load Defaults.
gboolean save_dialog(JxrSaveVals* vals, gboolean has_alpha, gboolean is_colour,
                     const gchar* warning = nullptr);

// The same dialog with a "Sample format" row under the alpha quality and
// the three metadata check boxes under the hint. `defaults` are what Load
// Defaults puts back: the caller gives GIMP's export preferences as the
// boxes' defaults, as GIMP's own export dialogs do. The hint, the quality
// tooltips and the subsampling offered follow the sample format chosen
// (for "As the image", the depth of an image of `component`).
gboolean full_precision_save_dialog(JxrFullPrecisionVals* vals,
                                    const JxrFullPrecisionVals& defaults, gboolean has_alpha,
                                    gboolean is_colour,
                                    SampleType component = SampleType::U8);
