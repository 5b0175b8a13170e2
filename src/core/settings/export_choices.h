// SPDX-License-Identifier: GPL-3.0-or-later
// The export settings that are choices, as GIMP 3's arguments name them:
// each nick's id is the number GIMP 2.10's arguments take for it, so both
// shells read the same settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/encode/sample_format.h"

struct ExportChoice {
    const char* nick;   // the argument's value in scripts
    int32_t id;         // the 2.10 argument's number
    const char* label;  // what the dialog shows
};

struct ExportChoiceList {
    const char* name;     // the argument's name
    const char* nick;     // its label in the dialog
    const char* tooltip;
    const ExportChoice* items;
    std::size_t count;
    int32_t default_id;
};

extern const ExportChoiceList kOverlapChoices;
extern const ExportChoiceList kSubsamplingChoices;
extern const ExportChoiceList kTilingChoices;
extern const ExportChoiceList kSampleFormatChoices;

// The choice lists in the order the export takes its arguments.
extern const ExportChoiceList* const kExportChoiceLists[4];

// The nick of `id` in `list`, or null for an id it does not have.
const char* export_choice_nick(const ExportChoiceList& list, int32_t id);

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
QualityTexts quality_texts(SampleDepth depth);
QualityTexts quality_texts_for_any_depth();
