// The arguments of "file-jxr-load" that choose how an HDR file opens, and
// the tone map's settings they give.
//
// "hdr", "tone-curve" and "gamut" are plain strings, not choices: GIMP
// 3.0's "gimp-file-load" sets every string argument of a loader after the
// file to "" (which a choice refuses, failing the whole load), so "" means
// the default here. The dialog works on choices of its own, stored beside
// them (aux arguments, which "gimp-file-load" never sees).
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "core/tonemap/tone_curves.h"

// The names of the arguments, as scripts give them.
inline constexpr char kHdrArgument[] = "hdr";
inline constexpr char kHdrKeep[] = "keep";
inline constexpr char kHdrToneMap[] = "tone-map";
inline constexpr char kSdrWhiteArgument[] = "sdr-white";
inline constexpr char kExposureArgument[] = "exposure";
inline constexpr char kToneCurveArgument[] = "tone-curve";
inline constexpr char kPeakArgument[] = "peak";
inline constexpr char kGamutArgument[] = "gamut";
// The dialog's choices, one for each string argument.
inline constexpr char kHdrChoice[] = "hdr-choice";
inline constexpr char kToneCurveChoice[] = "tone-curve-choice";
inline constexpr char kGamutChoice[] = "gamut-choice";

// Adds "hdr", "sdr-white", "exposure", "tone-curve", "peak" and "gamut",
// whose defaults keep the HDR values (and, once tone-mapping is asked for,
// the tone map's own defaults), and the dialog's stored-only choices.
void add_hdr_arguments(GimpProcedure* procedure);

// What the arguments ask for.
struct HdrArguments {
    bool tone_map = false;
    ToneMapSettings settings;
};

// Reads the arguments of `config`; false, with the reason in *error, for a
// value the argument does not know.
bool hdr_arguments_of(GimpProcedureConfig* config, HdrArguments* out, std::string* error);

// The settings the dialog's controls show now.
HdrArguments hdr_dialog_values(GimpProcedureConfig* config);

// The arguments into the dialog's choices (tone-mapping chosen, whatever
// the arguments say, until the dialog has been answered once), and the
// dialog's choices back into the arguments once it is answered.
void hdr_arguments_to_dialog(GimpProcedureConfig* config, const HdrArguments& arguments);
void hdr_dialog_to_arguments(GimpProcedureConfig* config);
