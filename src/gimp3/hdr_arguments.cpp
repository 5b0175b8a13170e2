// SPDX-License-Identifier: GPL-3.0-or-later
// Adding the HDR arguments, reading them as tone map settings, and moving them to the dialog.
#include "gimp3/hdr_arguments.h"

#include <cstring>

namespace {

// Declares the HDR arguments of the load procedure and carries their values between three forms:
// the strings a script sets, the choices the dialog edits, and the HdrArguments struct. A script's
// values come through hdr_arguments_of, which can refuse them. A dialog run calls
// hdr_arguments_to_dialog first, hdr_dialog_values while the controls change, and
// hdr_dialog_to_arguments once answered. The numbers have no second copy: both readers take them
// from the same properties.
constexpr char kAskedArgument[] = "hdr-asked";

std::string text_of(GimpProcedureConfig* config, const char* name) {
    // g_object_get hands over a new copy of the string, which is freed here once it is in the
    // std::string; null becomes empty.
    gchar* value = nullptr;
    g_object_get(config, name, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// A string argument's value among `known` ("" is the first, the default).
template <typename Enum>
bool parse_argument(GimpProcedureConfig* config, const char* name,
                    bool (*parse)(const char*, Enum*), const char* known, Enum* out,
                    std::string* error) {
    const std::string text = text_of(config, name);
    // *out is left alone, so the default is what the caller's struct was built with: an empty
    // "hdr" keeps tone_map false.
    if (text.empty()) return true;
    if (parse(text.c_str(), out)) return true;
    *error = "unknown value '" + text + "' for '" + name + "' (" + known + ")";
    return false;
}

bool parse_hdr(const char* text, bool* tone_map) {
    // The match is exact, case included: "Tone-Map" is refused, and *tone_map is not written.
    if (std::strcmp(text, kHdrKeep) != 0 && std::strcmp(text, kHdrToneMap) != 0) return false;
    *tone_map = std::strcmp(text, kHdrToneMap) == 0;
    return true;
}

void read_numbers(GimpProcedureConfig* config, ToneMapSettings* s) {
    // GObject writes through these pointers by the property's type, so the int goes through a gint
    // of its own; exposure and peak are filled in place and must stay doubles.
    gint white = kSdrWhiteDefault;
    g_object_get(config, kSdrWhiteArgument, &white, kExposureArgument, &s->exposure,
                 kPeakArgument, &s->peak, nullptr);
    s->sdr_white = white;
}

}  // namespace

void add_hdr_arguments(GimpProcedure* procedure) {
    // A script that leaves this out keeps the HDR values, whereas the dialog's own choice below
    // starts at tone-mapping.
    gimp_procedure_add_string_argument(
        procedure, kHdrArgument, "HDR values",
        "What becomes of an HDR file (values above 1.0, or PQ): \"keep\" its values, or "
        "\"tone-map\" it to 8-bit sRGB for SDR screens",
        kHdrKeep, G_PARAM_READWRITE);
    gimp_procedure_add_int_argument(
        procedure, kSdrWhiteArgument, _(kSdrWhiteControl.label), _(kSdrWhiteControl.tooltip),
        kSdrWhiteMin, kSdrWhiteMax, kSdrWhiteDefault, G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(procedure, kExposureArgument, _(kExposureControl.label),
                                       _(kExposureControl.tooltip), kExposureMin, kExposureMax, 0.0, G_PARAM_READWRITE);
    gimp_procedure_add_string_argument(
        procedure, kToneCurveArgument, "Tone curve",
        "How the highlights are brought down to display white: \"bt2390\", \"hable\", "
        "\"reinhard\", \"aces\" or \"clip\"",
        tone_curve_name(ToneCurve::Bt2390), G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(
        procedure, kPeakArgument, _(kPeakControl.label), _(kPeakControl.tooltip),
        0.0, kPqPeakNits, 0.0, G_PARAM_READWRITE);
    gimp_procedure_add_string_argument(
        procedure, kGamutArgument, "Gamut",
        "Colours outside sRGB: \"clip\" them, or \"desaturate\" them towards their own grey",
        gamut_mode_name(GamutMode::Clip), G_PARAM_READWRITE);

    // Tone-mapping first: it is what the dialog offers first.
    GimpChoice* hdr = gimp_choice_new();
    // The ids carry the meaning, not the order: hdr_dialog_values takes 1 as tone-mapping.
    gimp_choice_add(hdr, kHdrToneMap, 1, _("Tone-map for SDR screens"), nullptr);
    gimp_choice_add(hdr, kHdrKeep, 0, _("Keep HDR values"), nullptr);
    gimp_procedure_add_choice_aux_argument(procedure, kHdrChoice, _("HDR values"), nullptr, hdr,
                                           kHdrToneMap, G_PARAM_READWRITE);
    // tone_map_choice numbers the entries by enum value, which is what allows hdr_dialog_values to
    // cast an id straight to ToneCurve.
    gimp_procedure_add_choice_aux_argument(
        procedure, kToneCurveChoice, _(kToneCurveControl.label), _(kToneCurveControl.tooltip),
        tone_map_choice<ToneCurve>(kToneCurveLabels, tone_curve_name), tone_curve_name(ToneCurve::Bt2390),
        G_PARAM_READWRITE);
    gimp_procedure_add_choice_aux_argument(
        procedure, kGamutChoice, _(kGamutControl.label), _(kGamutControl.tooltip),
        tone_map_choice<GamutMode>(kGamutLabels, gamut_mode_name), gamut_mode_name(GamutMode::Clip),
        G_PARAM_READWRITE);
    // Starts FALSE and is set by hdr_dialog_to_arguments, so it tells a "keep" the user chose from
    // one that is only the default.
    gimp_procedure_add_boolean_aux_argument(procedure, kAskedArgument, "HDR choice made",
                                            nullptr, FALSE, G_PARAM_READWRITE);
}

bool hdr_arguments_of(GimpProcedureConfig* config, HdrArguments* out, std::string* error) {
    HdrArguments a;
    // The first refusal ends the chain, so *error speaks of one argument; *out is written only
    // after all three have parsed.
    if (!parse_argument(config, kHdrArgument, parse_hdr, "keep or tone-map", &a.tone_map, error) ||
        !parse_argument(config, kToneCurveArgument, parse_tone_curve,
                        "bt2390, hable, reinhard, aces or clip", &a.settings.curve, error) ||
        !parse_argument(config, kGamutArgument, parse_gamut_mode, "clip or desaturate",
                        &a.settings.gamut, error))
        return false;
    read_numbers(config, &a.settings);
    a.settings = clamped_settings(a.settings);
    *out = a;
    return true;
}

HdrArguments hdr_dialog_values(GimpProcedureConfig* config) {
    HdrArguments a;
    a.tone_map = gimp_procedure_config_get_choice_id(config, kHdrChoice) == 1;
    a.settings.curve =
        static_cast<ToneCurve>(gimp_procedure_config_get_choice_id(config, kToneCurveChoice));
    a.settings.gamut =
        static_cast<GamutMode>(gimp_procedure_config_get_choice_id(config, kGamutChoice));
    read_numbers(config, &a.settings);
    a.settings = clamped_settings(a.settings);
    return a;
}

void hdr_arguments_to_dialog(GimpProcedureConfig* config, const HdrArguments& arguments) {
    gboolean asked = FALSE;
    g_object_get(config, kAskedArgument, &asked, nullptr);
    const bool tone_map = arguments.tone_map || !asked;
    // The nicks of the choices are the very words the string arguments use, so the names pass
    // across unchanged.
    g_object_set(config, kHdrChoice, tone_map ? kHdrToneMap : kHdrKeep, kToneCurveChoice,
                 tone_curve_name(arguments.settings.curve), kGamutChoice,
                 gamut_mode_name(arguments.settings.gamut), nullptr);
}

void hdr_dialog_to_arguments(GimpProcedureConfig* config) {
    const HdrArguments a = hdr_dialog_values(config);
    // Only the strings and the flag need writing: the dialog edits the numeric arguments directly,
    // and the clamped numbers in the struct are not stored back.
    g_object_set(config, kHdrArgument, a.tone_map ? kHdrToneMap : kHdrKeep, kToneCurveArgument,
                 tone_curve_name(a.settings.curve), kGamutArgument,
                 gamut_mode_name(a.settings.gamut), kAskedArgument, TRUE, nullptr);
}
