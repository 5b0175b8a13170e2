// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a tone map from HDR to SDR and the curves it applies:
// PQ (SMPTE ST 2084), BT.2390's EETF, Hable's filmic curve, extended
// Reinhard, Narkowicz's ACES fit and a plain clip. Values are in units of
// SDR white (1.0 = SDR white once scaled), nits where the name says so.
#pragma once

enum class ToneCurve { Bt2390, Hable, Reinhard, Aces, Clip };
enum class GamutMode { Clip, Desaturate };

inline constexpr int kSdrWhiteMin = 80;
inline constexpr int kSdrWhiteMax = 480;
inline constexpr int kSdrWhiteDefault = 240;
inline constexpr double kExposureMin = -6.0;
inline constexpr double kExposureMax = 6.0;
// scRGB's 1.0, and the end of PQ's range.
inline constexpr double kScRgbWhiteNits = 80.0;
inline constexpr double kPqPeakNits = 10000.0;

// What the user chooses. The defaults are the dialog's and the scripts'.
struct ToneMapSettings {
    int sdr_white = kSdrWhiteDefault;  // nits at which the source drew SDR white
    double exposure = 0.0;             // stops
    ToneCurve curve = ToneCurve::Bt2390;
    double peak = 0.0;  // nits of the brightest value kept apart from white; 0: automatic
    GamutMode gamut = GamutMode::Clip;
};

// The names scripts give, in the enums' order: "bt2390", "hable",
// "reinhard", "aces", "clip"; "clip", "desaturate". Null for a value out
// of range; parsing returns false for an unknown name and leaves *out.
const char* tone_curve_name(ToneCurve curve);
const char* gamut_mode_name(GamutMode gamut);
bool parse_tone_curve(const char* name, ToneCurve* out);
bool parse_gamut_mode(const char* name, GamutMode* out);

// The settings brought into their ranges: SDR white to 80..480, exposure
// to -6..+6, a peak below 0 or not a number to automatic, enums out of
// range to their defaults.
ToneMapSettings clamped_settings(const ToneMapSettings& s);

// s = 2^E * 80 / W: what turns a scRGB value (1.0 = 80 nits) into units of
// SDR white, exposure included.
double tone_scale(const ToneMapSettings& s);

// SMPTE ST 2084: a signal in [0, 1] to nits in [0, 10000], and back.
double pq_eotf(double signal);
double pq_inverse_eotf(double nits);

// The peak a curve works to: bt2390's limited to PQ's 10000 nits at
// `sdr_white`, the others' as given.
double curve_peak(ToneCurve curve, double peak, double sdr_white);

// T(m) for the maximum component m >= 0 of a pixel, in units of SDR white,
// with `peak` P in the same units and SDR white at `sdr_white` nits:
// the curve on min(m, P); min(m, 1) when P <= 1; for hable and aces with P
// between 1 and 2 a blend of the two; bt2390's P limited to 10000 nits.
// T(P) is display white (1) for every curve but clip.
double tone_curve(ToneCurve curve, double m, double peak, double sdr_white);
