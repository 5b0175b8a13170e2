// SPDX-License-Identifier: GPL-3.0-or-later
// The curves' names and formulas, and the settings clamped to what they take.
#include "core/tonemap/tone_curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// The index is the enum's value in both directions, so these names must keep the order of
// ToneCurve and GamutMode. "reinhard" at index 2 parses to ToneCurve::Reinhard.
const char* const kCurveNames[] = {"bt2390", "hable", "reinhard", "aces", "clip"};
const char* const kGamutNames[] = {"clip", "desaturate"};

template <typename E, std::size_t N>
bool parse_name(const char* name, const char* const (&names)[N], E* out) {
    if (name == nullptr) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(name, names[i]) == 0) {
            *out = static_cast<E>(i);
            return true;
        }
    return false;
}

// ST 2084's constants.
constexpr double kM1 = 2610.0 / 16384.0;
constexpr double kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0;
constexpr double kC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kC3 = 2392.0 / 4096.0 * 32.0;

// Subtracting E / F makes hable(0) exactly 0. The result isn't scaled to white; tone_curve divides
// by hable(peak) for that.
double hable(double x) {
    constexpr double A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

double aces(double x) { return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14); }

// BT.2390's EETF from [0, peak * white] nits onto [0, white], black at 0,
// in the PQ domain; `m` and the result in units of `white`.
double bt2390(double m, double peak, double white) {
    const double source_peak = pq_inverse_eotf(peak * white);
    const double max_lum = pq_inverse_eotf(white) / source_peak;
    // Below the knee the signal passes unchanged. The knee is under 1 only while the peak lies
    // above white, which tone_curve ensures before calling; at peak 1 the division by 1 - knee
    // would be by zero.
    const double knee = 1.5 * max_lum - 0.5;
    double e = pq_inverse_eotf(m * white) / source_peak;
    if (e >= knee) {
        const double t = (e - knee) / (1.0 - knee);
        const double t2 = t * t, t3 = t2 * t;
        // A Hermite spline: at t = 0 it leaves the knee with slope 1, joining the unchanged part
        // smoothly, and at t = 1 it lands flat on max_lum, which decodes to white.
        e = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1.0 - knee) +
            (-2 * t3 + 3 * t2) * max_lum;
    }
    return pq_eotf(e * source_peak) / white;
}

}  // namespace

const char* tone_curve_name(ToneCurve curve) {
    // A negative enum value becomes a huge index here, so one comparison rejects both ends.
    const auto i = static_cast<std::size_t>(curve);
    return i < std::size(kCurveNames) ? kCurveNames[i] : nullptr;
}

const char* gamut_mode_name(GamutMode gamut) {
    const auto i = static_cast<std::size_t>(gamut);
    return i < std::size(kGamutNames) ? kGamutNames[i] : nullptr;
}

bool parse_tone_curve(const char* name, ToneCurve* out) {
    return parse_name(name, kCurveNames, out);
}
bool parse_gamut_mode(const char* name, GamutMode* out) {
    return parse_name(name, kGamutNames, out);
}

ToneMapSettings clamped_settings(const ToneMapSettings& s) {
    ToneMapSettings c = s;
    c.sdr_white = std::clamp(s.sdr_white, kSdrWhiteMin, kSdrWhiteMax);
    // std::clamp would pass NaN through, hence the separate test.
    c.exposure = std::isnan(s.exposure) ? 0.0 : std::clamp(s.exposure, kExposureMin, kExposureMax);
    if (!(s.peak > 0.0)) c.peak = 0.0;
    if (tone_curve_name(s.curve) == nullptr) c.curve = ToneCurve::Bt2390;
    if (gamut_mode_name(s.gamut) == nullptr) c.gamut = GamutMode::Clip;
    return c;
}

double tone_scale(const ToneMapSettings& s) {
    // With white at 240 and exposure 0 this is 80 / 240 = 1/3; one stop more gives 2/3.
    return std::exp2(s.exposure) * kScRgbWhiteNits / s.sdr_white;
}

double pq_eotf(double signal) {
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1.0 / kM2);
    // The max keeps a signal near 0 from raising a negative base to a fractional power, which is
    // NaN. At signal 1 both parts of the fraction are 0.1640625, giving 10000 nits.
    return kPqPeakNits * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1.0 / kM1);
}

double pq_inverse_eotf(double nits) {
    const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kM1);
    return std::pow((kC1 + kC2 * y) / (1.0 + kC3 * y), kM2);
}

double curve_peak(ToneCurve curve, double peak, double sdr_white) {
    // With white at 240 nits the limit is 10000 / 240, about 41.67. make_curve_map takes its
    // table's end from here too, so both must agree.
    return curve == ToneCurve::Bt2390 ? std::min(peak, kPqPeakNits / sdr_white) : peak;
}

double tone_curve(ToneCurve curve, double m, double peak, double sdr_white) {
    const double sdr = std::min(m, 1.0);
    // Negated so that a NaN peak also ends here.
    if (!(peak > 1.0)) return sdr;
    peak = curve_peak(curve, peak, sdr_white);
    const double x = std::min(m, peak);
    double t = x;
    switch (curve) {
        case ToneCurve::Bt2390: t = bt2390(x, peak, sdr_white); break;
        case ToneCurve::Hable: t = hable(x) / hable(peak); break;
        // The x / peak² term brings the peak to 1: for peak 4, 4 * 1.25 / 5 = 1.
        case ToneCurve::Reinhard: t = x * (1.0 + x / (peak * peak)) / (1.0 + x); break;
        case ToneCurve::Aces: t = aces(x) / aces(peak); break;
        // Values between 1 and the peak stay above 1; map_span's unit() cuts them.
        case ToneCurve::Clip: break;
    }
    // Fades into the plain clip as the peak nears 1, so there is no jump at the early return
    // above; peak 1.5 weighs both halves equally.
    if ((curve == ToneCurve::Hable || curve == ToneCurve::Aces) && peak < 2.0)
        t = (2.0 - peak) * sdr + (peak - 1.0) * t;
    return t;
}
