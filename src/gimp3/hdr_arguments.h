// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "shell/tone_map_controls.h"

// The names of the arguments, as scripts give them: the filter's own for
// the tone map's five.
inline constexpr char kHdrArgument[] = "hdr";
inline constexpr char kHdrKeep[] = "keep";
inline constexpr char kHdrToneMap[] = "tone-map";
inline constexpr const char* kSdrWhiteArgument = kSdrWhiteControl.name;
inline constexpr const char* kExposureArgument = kExposureControl.name;
inline constexpr const char* kToneCurveArgument = kToneCurveControl.name;
inline constexpr const char* kPeakArgument = kPeakControl.name;
inline constexpr const char* kGamutArgument = kGamutControl.name;
// The dialog's choices, one for each string argument.
inline constexpr char kHdrChoice[] = "hdr-choice";
inline constexpr char kToneCurveChoice[] = "tone-curve-choice";
inline constexpr char kGamutChoice[] = "gamut-choice";

// A choice of the core's names (`name`), in the enum's order, with `labels`.
template <typename Enum, std::size_t N>
GimpChoice* tone_map_choice(const char* const (&labels)[N], const char* (*name)(Enum)) {
    GimpChoice* choice = gimp_choice_new();
    for (std::size_t i = 0; i < N; ++i)
        gimp_choice_add(choice, name(static_cast<Enum>(i)), static_cast<gint>(i), _(labels[i]),
                        nullptr);
    return choice;
}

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
