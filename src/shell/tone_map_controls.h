// SPDX-License-Identifier: GPL-3.0-or-later
// The tone map's five controls as the filter's arguments and dialogs name
// them, in both shells: argument names, labels and tooltips, and the
// labels of each choice in the core's enum order (an item's index is its
// number in GIMP 2.10's arguments, the core's name its GIMP 3 nick).
#pragma once

#include <cstddef>

#include <glib/gi18n-lib.h>
#include "core/tonemap/tone_curves.h"

struct ControlText {
    const char* name;     // the argument's name
    const char* label;    // the dialog's, with its mnemonic
    const char* tooltip;  // the argument's description and the control's tooltip
};

// The mnemonics keep clear of the buttons GIMP 3 puts in every procedure
// dialog (Help, Reset, Cancel, Open, Load Saved Settings, Save Settings).
inline constexpr ControlText kSdrWhiteControl = {
    "sdr-white", N_("SDR _white (nits)"),
    N_("The \"SDR content brightness\" the picture was shown at: this many nits become display "
       "white")};
inline constexpr ControlText kExposureControl = {
    "exposure", N_("_Exposure (stops)"), N_("Brightens (above 0) or darkens the picture before the tone curve")};
inline constexpr ControlText kToneCurveControl = {
    "tone-curve", N_("_Tone curve"), N_("How the highlights are brought down to display white")};
inline constexpr ControlText kPeakControl = {
    "peak", N_("_Peak (nits)"),
    N_("The brightness that becomes display white; 0: automatic, from the brightest pixels")};
inline constexpr ControlText kGamutControl = {
    "gamut", N_("_Gamut"), N_("Colours outside the image's primaries: clipped, or desaturated towards their own grey")};

inline constexpr const char* kToneCurveLabels[] = {N_("BT.2390 (keeps SDR content as it was)"),
                                                   N_("Hable (filmic)"), "Reinhard", "ACES", N_("Clip")};
inline constexpr const char* kGamutLabels[] = {N_("Clip"), N_("Desaturate")};
inline constexpr std::size_t kToneCurveCount = sizeof kToneCurveLabels / sizeof kToneCurveLabels[0];
inline constexpr std::size_t kGamutCount = sizeof kGamutLabels / sizeof kGamutLabels[0];
static_assert(kToneCurveCount == static_cast<std::size_t>(ToneCurve::Clip) + 1);
static_assert(kGamutCount == static_cast<std::size_t>(GamutMode::Desaturate) + 1);
