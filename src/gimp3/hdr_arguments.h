// The arguments of "file-jxr-load" that choose how an HDR file opens, and
// the tone map's settings they give.
#pragma once

#include <libgimp/gimp.h>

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

// Adds "hdr", "sdr-white", "exposure", "tone-curve", "peak" and "gamut",
// whose defaults keep the HDR values (and, once tone-mapping is asked for,
// the tone map's own defaults), and the stored-only "hdr-asked".
void add_hdr_arguments(GimpProcedure* procedure);

bool tone_map_chosen(GimpProcedureConfig* config);
ToneMapSettings tone_settings_of(GimpProcedureConfig* config);

// Whether the dialog has been answered once (stored with the last values):
// until then it offers to tone-map, whatever the arguments' default.
bool hdr_choice_asked(GimpProcedureConfig* config);
void set_hdr_choice_asked(GimpProcedureConfig* config);
