// SPDX-License-Identifier: GPL-3.0-or-later
// The export settings, each with its name, range, default and tooltip, as
// both shells' dialogs and arguments take them: the choices as GIMP 3's
// arguments name them, each nick's id the number GIMP 2.10's arguments take
// for it. The labels are each dialog's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/encode/sample_format.h"

struct ExportChoice {
    const char* nick;   // the argument's value in scripts
    int32_t id;         // the 2.10 argument's number
    const char* label;  // what both dialogs show for it
};

// The ids run from 0 to count - 1.
struct ExportChoiceList {
    const char* name;     // the argument's name
    const char* tooltip;  // what both dialogs show over it
    const ExportChoice* items;
    std::size_t count;
    int32_t default_id;
};

// The two quality settings (their tooltips follow the samples written:
// quality_texts).
struct ExportScale {
    const char* name;  // the argument's name
    int32_t min;
    int32_t max;  // lossless
    int32_t default_value;
};

extern const ExportScale kQualityScale;
extern const ExportScale kAlphaQualityScale;

// Whether `value` lies within the scale.
bool export_scale_has(const ExportScale& scale, int32_t value);

extern const ExportChoiceList kOverlapChoices;
extern const ExportChoiceList kSubsamplingChoices;
extern const ExportChoiceList kTilingChoices;
extern const ExportChoiceList kSampleFormatChoices;

// The nick of `id` in `list`, or null for an id it does not have.
const char* export_choice_nick(const ExportChoiceList& list, int32_t id);

// Whether `list` has `id`: the range of its setting.
bool export_choice_has(const ExportChoiceList& list, int32_t id);

// The settings a JPEG XR file was coded with, as the ids of the export's
// choices: what an export of an image opened from it starts from.
struct CodedSettings {
    int32_t sample_format = 0;  // 0 when its samples are none the export writes
    int32_t subsampling = 3;
    int32_t overlap = 0;
    int32_t tiling = 0;
};

// Each setting an id of its list.
bool coded_settings_in_range(const CodedSettings& settings);

// The name of the image parasite the loaders record them in.
inline constexpr char kCodedSettingsParasite[] = "jxr-settings";

// Their text, "sample-format=16-bit subsampling=444 overlap=one tiling=none",
// and back: false (and *settings as it was) for a text that does not name
// every setting with a nick of its list.
std::string coded_settings_text(const CodedSettings& settings);
bool coded_settings_from_text(const std::string& text, CodedSettings* settings);

// What the dialogs say quality 100 does for samples of `depth`: lossless
// for integer and half samples; floats keep the mantissa bits their coding
// keeps. `any` covers every depth at once (the procedures' own help).
struct QualityTexts {
    std::string hint;
    std::string quality_tooltip;
    std::string alpha_quality_tooltip;
};
QualityTexts quality_texts(SampleType depth);
QualityTexts quality_texts_for_any_depth();
