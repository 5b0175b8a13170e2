// The export settings that are choices, as GIMP 3's arguments name them:
// each nick's id is the number GIMP 2.10's arguments take for it, so both
// shells read the same settings.
#pragma once

#include <cstddef>
#include <cstdint>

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
