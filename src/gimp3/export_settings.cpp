// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the export's settings from its config, and starting them from the image.
#include "gimp3/export_settings.h"

#include <string>

#include "core/settings/export_choices.h"
#include "shell/gobject_ptr.h"

namespace {

// Reads an export's settings out of its procedure config, and fills that config beforehand from
// what the image carries. Both directions go through the choice lists: settings_of takes ids out,
// while start_from_image puts nicks in through set_choice, which leaves a property as it was when
// the list has no nick for the id.
void set_choice(GimpProcedureConfig* config, const ExportChoiceList& list, int32_t id) {
    if (const char* nick = export_choice_nick(list, id)) g_object_set(config, list.name, nick, nullptr);
}

}  // namespace

ExportSettings settings_of(GimpProcedureConfig* config) {
    ExportSettings s{};
    g_object_get(config, "quality", &s.codec.quality, "alpha-quality", &s.codec.alpha_quality,
                 nullptr);
    s.codec.overlap = gimp_procedure_config_get_choice_id(config, kOverlapChoices.name);
    s.codec.subsampling = gimp_procedure_config_get_choice_id(config, kSubsamplingChoices.name);
    s.codec.tiling = gimp_procedure_config_get_choice_id(config, kTilingChoices.name);
    s.sample_format = gimp_procedure_config_get_choice_id(config, kSampleFormatChoices.name);
    return s;
}

void start_from_image(GimpImage* image, GimpProcedureConfig* config) {
    // The name follows the config's GType name, and the parasite's presence alone ends the
    // function with the config untouched.
    const std::string own = std::string(G_OBJECT_TYPE_NAME(config)) + "-last";
    if (const ParasitePtr last{gimp_image_get_parasite(image, own.c_str())}) return;
    CodedSettings coded;
    if (const ParasitePtr parasite{gimp_image_get_parasite(image, kCodedSettingsParasite)}) {
        guint32 size = 0;
        const auto* data = static_cast<const char*>(gimp_parasite_get_data(parasite.get(), &size));
        // The size bounds the text, so no closing zero is needed; text that does not parse leaves
        // these three choices alone.
        if (data && coded_settings_from_text(std::string(data, size), &coded)) {
            set_choice(config, kSubsamplingChoices, coded.subsampling);
            set_choice(config, kOverlapChoices, coded.overlap);
            set_choice(config, kTilingChoices, coded.tiling);
        }
    }
    // Reached with or without a parasite: where none was found, this is the default-built value.
    set_choice(config, kSampleFormatChoices, coded.sample_format);
}
