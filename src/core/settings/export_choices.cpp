// SPDX-License-Identifier: GPL-3.0-or-later
// The tables of choices, the coded settings as text, and the quality slider's texts.
#include "core/settings/export_choices.h"

#include <algorithm>

#include <glib/gi18n-lib.h>

#include "core/encode/float_coding.h"
#include "core/settings/full_precision_vals.h"

namespace {

// Holds the export's choices and quality scales as constant tables, and answers questions about
// ids and nicks by searching them. The coded settings go through two parallel lookups, kCodedLists
// for the list and coded_field for the struct's member, so checking, writing and reading them all
// run over the same four indexes. The quality texts are put together by texts_ending from a shared
// sentence and endings that depend on the sample type. Strings marked N_ are kept untranslated
// here, while the quality texts are translated as they are built.
const ExportChoice kOverlap[] = {
    {"auto", 0, N_("Auto")},
    {"none", 1, N_("None")},
    {"one", 2, N_("One level")},
    {"two", 3, N_("Two level")},
};
// These ids are also the values in the stored settings blocks: renumbering a choice would change
// what an old block means.
const ExportChoice kSubsampling[] = {
    {"y-only", 0, N_("Y-only")},
    {"420", 1, "4:2:0"},
    {"422", 2, "4:2:2"},
    {"444", 3, "4:4:4"},
};
const ExportChoice kTiling[] = {
    {"none", 0, N_("None")},
    {"256", 1, "256 x 256"},
    {"512", 2, "512 x 512"},
    {"1024", 3, "1024 x 1024"},
};
const ExportChoice kSampleFormat[] = {
    {"auto", 0, N_("As the image")},
    {"8-bit", 1, N_("8-bit")},
    {"16-bit", 2, N_("16-bit integer")},
    {"half", 3, N_("Half float")},
    {"float", 4, N_("Float")},
};

template <std::size_t N>
constexpr std::size_t count_of(const ExportChoice (&)[N]) {
    // The size comes from the array's type, so a list's count follows its table when an entry is
    // added.
    return N;
}

}  // namespace

const ExportScale kQualityScale = {"quality", 0, 100, kDefaultSaveVals.quality};
const ExportScale kAlphaQualityScale = {"alpha-quality", 0, 100, kDefaultSaveVals.alpha_quality};

bool export_scale_has(const ExportScale& scale, int32_t value) {
    return value >= scale.min && value <= scale.max;
}

const ExportChoiceList kOverlapChoices = {
    "overlap",
    N_("Higher levels reduce block artifacts but may introduce blurring and increase decoding "
       "time."),
    kOverlap, count_of(kOverlap), kDefaultSaveVals.overlap};
const ExportChoiceList kSubsamplingChoices = {
    "subsampling", N_("4:4:4 usually provides best size/quality tradeoff."),
    kSubsampling, count_of(kSubsampling), kDefaultSaveVals.subsampling};
const ExportChoiceList kTilingChoices = {
    "tiling",
    N_("Tiling optimizes the image for region decoding and is otherwise not needed."), kTiling,
    count_of(kTiling), kDefaultSaveVals.tiling};
const ExportChoiceList kSampleFormatChoices = {
    "sample-format",
    N_("Half and float files hold linear scRGB, values beyond 0 to 1 included; 8-bit and 16-bit "
       "files keep the image's own color space."),
    kSampleFormat, count_of(kSampleFormat), kDefaultFullPrecisionVals.sample_format};

const char* export_choice_nick(const ExportChoiceList& list, int32_t id) {
    for (std::size_t i = 0; i < list.count; ++i)
        if (list.items[i].id == id) return list.items[i].nick;
    return nullptr;
}

bool export_choice_has(const ExportChoiceList& list, int32_t id) {
    // Works because null is the lookup's only sign of an unknown id, so each table entry needs a
    // nick.
    return export_choice_nick(list, id) != nullptr;
}

namespace {

// The order must match the fields in coded_field, or a setting would be checked against another's
// list. It is also the order of the words in the text.
const ExportChoiceList* const kCodedLists[4] = {&kSampleFormatChoices, &kSubsamplingChoices,
                                                &kOverlapChoices, &kTilingChoices};

int32_t* coded_field(CodedSettings* s, std::size_t i) {
    int32_t* const fields[4] = {&s->sample_format, &s->subsampling, &s->overlap, &s->tiling};
    return fields[i];
}

}  // namespace

bool coded_settings_in_range(const CodedSettings& settings) {
    // coded_field hands out pointers to non-const members, so it needs a copy to point into.
    CodedSettings s = settings;
    for (std::size_t i = 0; i < 4; ++i)
        if (!export_choice_has(*kCodedLists[i], *coded_field(&s, i))) return false;
    return true;
}

std::string coded_settings_text(const CodedSettings& settings) {
    CodedSettings s = settings;
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const char* nick = export_choice_nick(*kCodedLists[i], *coded_field(&s, i));
        if (!text.empty()) text += ' ';
        // An id its list lacks is written as the list's default, so the text can still be read
        // back: an overlap of 9 becomes "overlap=auto".
        text += std::string(kCodedLists[i]->name) + "=" +
                (nick ? nick : export_choice_nick(*kCodedLists[i], kCodedLists[i]->default_id));
    }
    return text;
}

bool coded_settings_from_text(const std::string& text, CodedSettings* settings) {
    // Filled aside and copied out only when all four settings have been named.
    CodedSettings read;
    bool named[4] = {false, false, false, false};
    std::size_t at = 0;
    while (at < text.size()) {
        // For the last word find gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // Steps over the space; after the last word this lies past the end and stops the loop. Two
        // spaces in a row leave an empty word, which has no '=' and is refused.
        at = end + 1;
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) return false;
        const std::string name = word.substr(0, equals), nick = word.substr(equals + 1);
        bool known = false;
        for (std::size_t i = 0; i < 4 && !known; ++i) {
            const ExportChoiceList& list = *kCodedLists[i];
            if (name != list.name) continue;
            for (std::size_t k = 0; k < list.count && !known; ++k)
                if (nick == list.items[k].nick) {
                    *coded_field(&read, i) = list.items[k].id;
                    // A setting named twice is accepted, and the later nick holds.
                    named[i] = known = true;
                }
        }
        if (!known) return false;
    }
    // An empty text skips the loop and fails here.
    for (const bool n : named)
        if (!n) return false;
    *settings = read;
    return true;
}

namespace {

// A translated format filled in.
template <typename... Args>
std::string printed(const char* format, Args... args) {
    // The format is a translation, so its placeholders must agree with the arguments in type and
    // order. The result is GLib's memory, hence the copy and g_free.
    gchar* text = g_strdup_printf(format, args...);
    std::string out = text;
    g_free(text);
    return out;
}

// "18 of their 23 mantissa bits (a relative error of at most 2^-19)".
std::string float_bits_kept() {
    // The bound is half the step of the last bit kept: 18 bits leave steps of 2^-18, so the error
    // is at most 2^-19.
    const int bits = kFullPrecisionFloat.mantissa_bits;
    return printed(_("%d of their 23 mantissa bits (a relative error of at most 2^-%d)"), bits,
                   bits + 1);
}

QualityTexts texts_ending(const std::string& hint, const std::string& image_end,
                          const std::string& alpha_end) {
    const std::string better =
        std::string(" ") + _("The higher the value the better the quality.") + " ";
    return {hint, _("Image quality parameter.") + better + image_end,
            _("Alpha channel quality parameter.") + better + alpha_end};
}

}  // namespace

QualityTexts quality_texts(SampleType depth) {
    if (depth != SampleType::Float)
        return texts_ending(_("A value of 100 guarantees lossless compression."),
                            _("Choose 100 to compress the image losslessly."),
                            _("Choose 100 to compress the alpha channel losslessly."));
    // As short as the lossless hint, so that the dialog keeps its size.
    const std::string hint = printed(_("A value of 100 keeps %d of the 23 mantissa bits."),
                                     kFullPrecisionFloat.mantissa_bits);
    // The same sentence ends both tooltips, since it speaks of float samples in general.
    const std::string kept = printed(_("At 100, float samples keep %s."), float_bits_kept().c_str());
    return texts_ending(hint, kept, kept);
}

QualityTexts quality_texts_for_any_depth() {
    const std::string floats = float_bits_kept();
    return texts_ending("",
                        printed(_("Choose 100 to compress 8-bit, 16-bit and half-float samples "
                                  "losslessly; float samples then keep %s."),
                                floats.c_str()),
                        printed(_("Choose 100 to compress an alpha channel of 8-bit, 16-bit or "
                                  "half-float samples losslessly; float samples then keep %s."),
                                floats.c_str()));
}
