/*
 * Holds the export choices as constant tables. Each table of nicks, ids and labels is wrapped in a
 * list that adds its length, dialog texts and default id, and the last array puts the lists in
 * argument order. Defaults come from the same constants as the stored settings, so the two cannot
 * drift apart.
 */
#include "core/settings/export_choices.h"

#include "core/settings/full_precision_vals.h"

namespace {

// The ids must stay within what save_vals_in_range accepts, here 0 to 3; a setting with a higher
// id would be refused when read back from the store.
const ExportChoice kOverlap[] = {
    {"auto", 0, "Auto"},
    {"none", 1, "None"},
    {"one", 2, "One level"},
    {"two", 3, "Two level"},
};
const ExportChoice kSubsampling[] = {
    {"y-only", 0, "Y-only"},
    {"420", 1, "4:2:0"},
    {"422", 2, "4:2:2"},
    {"444", 3, "4:4:4"},
};
const ExportChoice kTiling[] = {
    {"none", 0, "None"},
    {"256", 1, "256 x 256"},
    {"512", 2, "512 x 512"},
    {"1024", 3, "1024 x 1024"},
};
// The highest id here has to match kLastSampleFormat, the upper bound of the range check.
const ExportChoice kSampleFormat[] = {
    {"auto", 0, "As the image"},
    {"8-bit", 1, "8-bit"},
    {"16-bit", 2, "16-bit integer"},
    {"half", 3, "Half float"},
    {"float", 4, "Float"},
};

// Takes the length from the array's type, so a new entry is counted by itself and a plain pointer
// does not compile.
template <std::size_t N>
constexpr std::size_t count_of(const ExportChoice (&)[N]) {
    return N;
}

}  // namespace

const ExportChoiceList kOverlapChoices = {
    "overlap", "O_verlap",
    "Higher levels reduce block artifacts but may introduce blurring and increase decoding "
    "time.",
    kOverlap, count_of(kOverlap), kDefaultSaveVals.overlap};
const ExportChoiceList kSubsamplingChoices = {
    "subsampling", "Chroma su_bsampling", "4:4:4 usually provides best size/quality tradeoff.",
    kSubsampling, count_of(kSubsampling), kDefaultSaveVals.subsampling};
const ExportChoiceList kTilingChoices = {
    "tiling", "_Tiling",
    "Tiling optimizes the image for region decoding and is otherwise not needed.", kTiling,
    count_of(kTiling), kDefaultSaveVals.tiling};
const ExportChoiceList kSampleFormatChoices = {
    "sample-format", "Sample _format",
    "Half and float files hold linear scRGB, values beyond 0 to 1 included; 8-bit and 16-bit "
    "files keep the image's own color space.",
    kSampleFormat, count_of(kSampleFormat), kDefaultFullPrecisionVals.sample_format};

const ExportChoiceList* const kExportChoiceLists[4] = {&kOverlapChoices, &kSubsamplingChoices,
                                                       &kTilingChoices, &kSampleFormatChoices};

// Compares ids rather than indexing, so table order is free: id 3 in kSubsamplingChoices gives
// "444", id 4 gives null.
const char* export_choice_nick(const ExportChoiceList& list, int32_t id) {
    for (std::size_t i = 0; i < list.count; ++i)
        if (list.items[i].id == id) return list.items[i].nick;
    return nullptr;
}
