// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog of "file-jxr-export", built from its arguments by GIMP 3's
// export procedure dialog.
#pragma once

#include <libgimp/gimp.h>
#include <glib/gi18n-lib.h>

#include "core/encode/sample_format.h"
#include "core/settings/export_choices.h"

// The choice arguments in the order the export takes them, with the labels
// GIMP 3's dialog shows: not 2.10's, whose mnemonics GIMP 3's own buttons
// take.
struct ChoiceArgument {
    const ExportChoiceList* list;
    const char* label;
};
inline constexpr ChoiceArgument kChoiceArguments[] = {
    {&kOverlapChoices, N_("O_verlap")},
    {&kSubsamplingChoices, N_("Chroma su_bsampling")},
    {&kTilingChoices, N_("_Tiling")},
    {&kSampleFormatChoices, N_("Sample _format")},
};

// Runs the dialog over `config`; true when the user chose Export. Alpha
// quality is offered only with `has_alpha`, subsampling only for colour and
// as far as the sample format chosen (for "As the image", the depth of an
// image of `component`) can be coded with it; the hint and the quality
// tooltips follow that format.
bool run_export_dialog(GimpProcedure* procedure, GimpProcedureConfig* config, GimpImage* image,
                       bool has_alpha, bool is_colour, SampleType component);
