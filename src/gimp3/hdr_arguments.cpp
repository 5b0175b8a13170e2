#include "gimp3/hdr_arguments.h"

#include <cstring>

namespace {

constexpr char kAskedArgument[] = "hdr-asked";

struct Labelled {
    const char* nick;
    const char* label;
};

// In the enums' order, so that an item's index is its id.
constexpr Labelled kCurveLabels[] = {
    {"bt2390", "BT.2390 (keeps SDR content as it was)"},
    {"hable", "Hable (filmic)"},
    {"reinhard", "Reinhard"},
    {"aces", "ACES"},
    {"clip", "Clip"},
};
constexpr Labelled kGamutLabels[] = {
    {"clip", "Clip"},
    {"desaturate", "Desaturate"},
};

GimpChoice* choice_of(const Labelled* items, std::size_t count) {
    GimpChoice* choice = gimp_choice_new();
    for (std::size_t i = 0; i < count; ++i)
        gimp_choice_add(choice, items[i].nick, static_cast<gint>(i), items[i].label, nullptr);
    return choice;
}

}  // namespace

void add_hdr_arguments(GimpProcedure* procedure) {
    // Tone-mapping first: it is what the dialog offers first.
    GimpChoice* hdr = gimp_choice_new();
    gimp_choice_add(hdr, kHdrToneMap, 1, "Tone-map for SDR screens",
                    "An 8-bit sRGB image that looks as the picture did on the screen");
    gimp_choice_add(hdr, kHdrKeep, 0, "Keep HDR values",
                    "Every value the file holds, above 1.0 included");
    gimp_procedure_add_choice_argument(
        procedure, kHdrArgument, "HDR values",
        "What becomes of an HDR file (values above 1.0, or PQ): kept, or tone-mapped to 8-bit "
        "sRGB for SDR screens",
        hdr, kHdrKeep, G_PARAM_READWRITE);
    gimp_procedure_add_int_argument(
        procedure, kSdrWhiteArgument, "_SDR white (nits)",
        "The \"SDR content brightness\" the picture was shown at: this many nits become "
        "display white",
        kSdrWhiteMin, kSdrWhiteMax, kSdrWhiteDefault, G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(procedure, kExposureArgument, "_Exposure (stops)",
                                       "Brightens (above 0) or darkens the picture before the "
                                       "tone curve",
                                       kExposureMin, kExposureMax, 0.0, G_PARAM_READWRITE);
    static_assert(sizeof kCurveLabels / sizeof kCurveLabels[0] ==
                  static_cast<std::size_t>(ToneCurve::Clip) + 1);
    gimp_procedure_add_choice_argument(
        procedure, kToneCurveArgument, "Tone _curve",
        "How the highlights are brought down to display white",
        choice_of(kCurveLabels, sizeof kCurveLabels / sizeof kCurveLabels[0]),
        tone_curve_name(ToneCurve::Bt2390), G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(
        procedure, kPeakArgument, "_Peak (nits)",
        "The brightness that becomes display white; 0: automatic, from the brightest pixels",
        0.0, kPqPeakNits, 0.0, G_PARAM_READWRITE);
    gimp_procedure_add_choice_argument(
        procedure, kGamutArgument, "_Gamut",
        "Colours outside sRGB: clipped, or desaturated towards their own grey",
        choice_of(kGamutLabels, sizeof kGamutLabels / sizeof kGamutLabels[0]),
        gamut_mode_name(GamutMode::Clip), G_PARAM_READWRITE);
    gimp_procedure_add_boolean_aux_argument(procedure, kAskedArgument, "HDR choice made",
                                            nullptr, FALSE, G_PARAM_READWRITE);
}

bool tone_map_chosen(GimpProcedureConfig* config) {
    return gimp_procedure_config_get_choice_id(config, kHdrArgument) == 1;
}

ToneMapSettings tone_settings_of(GimpProcedureConfig* config) {
    ToneMapSettings s;
    gint white = kSdrWhiteDefault;
    g_object_get(config, kSdrWhiteArgument, &white, kExposureArgument, &s.exposure,
                 kPeakArgument, &s.peak, nullptr);
    s.sdr_white = white;
    s.curve = static_cast<ToneCurve>(gimp_procedure_config_get_choice_id(config, kToneCurveArgument));
    s.gamut = static_cast<GamutMode>(gimp_procedure_config_get_choice_id(config, kGamutArgument));
    return clamped_settings(s);
}

bool hdr_choice_asked(GimpProcedureConfig* config) {
    gboolean asked = FALSE;
    g_object_get(config, kAskedArgument, &asked, nullptr);
    return asked != FALSE;
}

void set_hdr_choice_asked(GimpProcedureConfig* config) {
    g_object_set(config, kAskedArgument, TRUE, nullptr);
}
