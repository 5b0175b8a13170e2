// SPDX-License-Identifier: GPL-3.0-or-later
// The tone map from HDR to SDR against its definitions: the curves, PQ,
// the Rec. 2020 matrix, and the whole pipeline on pixels made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/tonemap/pq_input.h"
#include "core/tonemap/tone_map.h"
#include "fixtures/hdr_filter_samples.h"
#include "fixtures/hdr_screenshots.h"
#include "fixtures/photo_pixels.h"
#include "fixtures/sample_values.h"

namespace {

// ---------------------------------------------------------------- references

double ref_pq_nits(double e) { return reference_pq_nits(e); }

// The inverse of ref_pq_nits: nits from 0 to 10000 become a signal up to 1. At 10000 nits y is 1,
// and numerator and denominator both come to 19.6875, so the signal is exactly 1. At 0 nits it is
// 0.8359375 raised to 78.84375, which is tiny but not 0.
double ref_pq_signal(double nits) {
    const double y = std::pow(nits / 10000.0, 0.1593017578125);
    return std::pow((0.8359375 + 18.8515625 * y) / (1.0 + 18.6875 * y), 78.84375);
}

// BT.2390's EETF: source [0, P * W] nits onto [0, W], black 0; Hermite
// spline written with its basis functions.
double ref_bt2390(double m, double peak, double white) {
    // The spline works on signals divided by that of the source peak, so e1 is 1 at m = P and
    // max_lum is where W lies on that scale. P must be above 1: at P = 1, max_lum and ks are both
    // 1 and the division by 1 - ks below has no value. ref_curve returns early for such peaks.
    const double lw = ref_pq_signal(peak * white);
    const double max_lum = ref_pq_signal(white) / lw;
    const double ks = 1.5 * max_lum - 0.5;
    const double e1 = ref_pq_signal(m * white) / lw;
    double e2 = e1;
    // Below the knee e2 stays e1, so the curve is the identity there. Above it t runs from 0 at
    // the knee to 1 at the source peak.
    if (e1 >= ks) {
        const double t = (e1 - ks) / (1.0 - ks);
        const double h00 = 2 * t * t * t - 3 * t * t + 1;
        const double h10 = t * t * t - 2 * t * t + t;
        const double h01 = -2 * t * t * t + 3 * t * t;
        // At t = 0 this is ks and at t = 1 it is max_lum. The h10 term gives slope 1 at the knee,
        // so the spline joins the identity without a corner. The fourth basis function is left out
        // because the slope at the peak is 0.
        e2 = h00 * ks + h10 * (1.0 - ks) + h01 * max_lum;
    }
    // Undoes the division by lw, goes back to nits, then to units of SDR white, so that the signal
    // max_lum comes out as 1.
    return ref_pq_nits(e2 * lw) / white;
}

// Not normalised: the caller divides by the value at the peak. Taking off E / F makes 0 map to 0,
// since the fraction at x = 0 is D * E / (D * F).
double ref_hable(double x) {
    const double A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
}

// Like ref_hable this is 0 at 0 and needs dividing by its value at the peak to reach 1 there.
double ref_aces(double x) { return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14); }

// T(m) as the definitions give it.
double ref_curve(ToneCurve c, double m, double peak, double white) {
    // With nothing above SDR white no curve is applied, only a limit at 1. The return also keeps P
    // = 1 away from ref_bt2390, which would divide by zero.
    if (peak <= 1.0) return std::min(m, 1.0);
    // PQ ends at 10000 nits, so BT.2390 cannot take a higher source peak. For W = 480 and P = 40
    // the product is 19200 nits, and P becomes 10000 / 480, about 20.83.
    if (c == ToneCurve::Bt2390) peak = std::min(peak, 10000.0 / white);
    // Input above the peak counts as the peak, which makes the curves flat from there on. For Clip
    // this x is already the result, so Clip can return values above 1, up to P.
    const double x = std::min(m, peak);
    double t = x;
    if (c == ToneCurve::Bt2390) t = ref_bt2390(x, peak, white);
    if (c == ToneCurve::Hable) t = ref_hable(x) / ref_hable(peak);
    // Extended Reinhard reaches 1 at the peak without a division by its value there: at x = P it
    // is P * (1 + 1 / P) / (1 + P) = 1.
    if (c == ToneCurve::Reinhard) t = x * (1 + x / (peak * peak)) / (1 + x);
    if (c == ToneCurve::Aces) t = ref_aces(x) / ref_aces(peak);
    // For peaks between 1 and 2 the two film curves are mixed with the identity, by weights that
    // sum to 1. P = 1.25 gives 0.75 of the identity and 0.25 of the curve, and at P = 2 the curve
    // stands alone.
    if ((c == ToneCurve::Hable || c == ToneCurve::Aces) && peak < 2.0)
        t = (2.0 - peak) * std::min(m, 1.0) + (peak - 1.0) * t;
    return t;
}

// sRGB's encoding, 0..1.
double srgb(double v) {
    // The clamp comes first so that a negative value never reaches pow, which would return NaN for
    // it.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The tests that loop over curves take them from here, so a curve added to this list also needs
// its definition in ref_curve; without one it would be checked as Clip.
const ToneCurve kCurves[] = {ToneCurve::Bt2390, ToneCurve::Hable, ToneCurve::Reinhard,
                             ToneCurve::Aces, ToneCurve::Clip};

std::string name_of(ToneCurve c) { return tone_curve_name(c); }

// ---------------------------------------------------------------- images

struct FloatImage {
    U32 width = 0;
    // One row and four channels are the defaults, so a single row of RGBA needs only its width and
    // its values.
    U32 height = 1;
    U32 channels = 4;
    std::vector<float> v;

    // The result points into v and owns nothing. It holds only while this image lives and v is not
    // grown or replaced.
    ToneSource source() const {
        ToneSource s;
        s.pixels = v.data();
        // Strides are in bytes: width times channels times the 4 bytes of a float.
        s.stride = static_cast<std::size_t>(width) * channels * 4;
        s.width = width;
        s.height = height;
        s.sample = ToneInput::Float;
        s.channels = channels;
        return s;
    }
};

// The number of values must be a multiple of 4, since the width is their count divided by 4,
// rounded down.
FloatImage one_row(const std::vector<float>& rgba) {
    FloatImage im;
    im.v = rgba;
    im.width = static_cast<U32>(rgba.size() / 4);
    return im;
}

// Maps into a fresh buffer with the layout of the input. The fill of -7 lies outside the 0 to 1
// range of mapped colours, so a sample that was never written shows up in the caller's comparison.
std::vector<float> mapped(const FloatImage& in, const ToneMapSettings& s) {
    std::vector<float> out(in.v.size(), -7.0f);
    ToneTarget t;
    t.pixels = out.data();
    t.stride = static_cast<std::size_t>(in.width) * in.channels * 4;
    t.sample = ToneOutput::Float;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one. After a refusal the caller gets the fill values.
    EXPECT_TRUE(tone_map(in.source(), t, s));
    return out;
}

// RGBA half floats.
ToneSource half_source(const std::vector<U16>& px, U32 width, U32 height) {
    // Like FloatImage::source this only points at the caller's vector. One RGBA pixel takes 8
    // bytes, four samples of 2 bytes. The channel count stays at the default of ToneSource, so the
    // data must be RGBA.
    ToneSource s;
    s.pixels = px.data();
    s.stride = static_cast<std::size_t>(width) * 8;
    s.width = width;
    s.height = height;
    s.sample = ToneInput::Half;
    return s;
}

// A peak setting in nits that gives P (units of SDR white) at `s`.
double nits_for_peak(double peak, const ToneMapSettings& s) { return peak * 80.0 / tone_scale(s); }

// ---------------------------------------------------------------- curves

TEST(ToneCurves, EachCurveAtChosenPointsFollowsItsDefinition) {
    // The grid reaches each branch of ref_curve that a peak above 1 can take: P = 1.25 and 1.5
    // fall in the blend, 40 * 480 nits exceeds PQ's range, and m = 100 lies above every peak.
    for (ToneCurve c : kCurves)
        for (double white : {80.0, 240.0, 480.0})
            for (double peak : {1.25, 1.5, 4.0, 9.6, 40.0})
                for (double m : {0.0, 0.001, 0.05, 0.5, 1.0, 1.7, 3.0, 9.0, 39.0, 100.0})
                    EXPECT_NEAR(tone_curve(c, m, peak, white), ref_curve(c, m, peak, white), 1e-9)
                        << name_of(c) << " m " << m << " P " << peak << " W " << white;
    // Values that need no reference: extended Reinhard at P = 4, m = 1 is
    // (1 + 1/16) / 2; clip is the identity below the peak.
    EXPECT_DOUBLE_EQ(tone_curve(ToneCurve::Reinhard, 1.0, 4.0, 240), 0.53125);
    EXPECT_DOUBLE_EQ(tone_curve(ToneCurve::Clip, 2.5, 4.0, 240), 2.5);
}

TEST(ToneCurves, Bt2390KeepsSdrContentBelowTheKneeAndPutsSdrWhiteBelowDisplayWhite) {
    // SDR white lands at about 0.71 W for P = 9.6 and 0.9 W for P = 2.
    EXPECT_NEAR(tone_curve(ToneCurve::Bt2390, 1.0, 9.6, 240), 0.71, 0.005);
    // A lower peak leaves less to compress, so SDR white keeps more of its brightness than at P =
    // 9.6.
    EXPECT_NEAR(tone_curve(ToneCurve::Bt2390, 1.0, 2.0, 240), 0.90, 0.005);
    // Below the knee, the identity.
    for (double m : {0.01, 0.1, 0.3})
        EXPECT_NEAR(tone_curve(ToneCurve::Bt2390, m, 9.6, 240), m, 1e-12) << m;
}

TEST(ToneCurves, AreMonotoneAndReachDisplayWhiteAtThePeak) {
    for (ToneCurve c : kCurves)
        for (double peak : {1.1, 1.6, 2.0, 4.0, 9.6, 60.0}) {
            const double white = 240;
            double last = -1;
            for (int i = 0; i <= 4000; ++i) {
                // Runs to 1.5 P, so the last third of the steps lies above the peak, where the
                // curve must not fall either.
                const double m = peak * 1.5 * i / 4000.0;
                const double t = tone_curve(c, m, peak, white);
                ASSERT_GE(t, last) << name_of(c) << " P " << peak << " m " << m;
                last = t;
            }
            // BT.2390 reaches white at the capped peak: for W = 240 that is 10000 / 240, about
            // 41.67, which matters for P = 60 only.
            const double top = c == ToneCurve::Bt2390 ? std::min(peak, 10000.0 / white) : peak;
            // Clip gives the peak itself here, not 1. Its values above 1 are cut later, when the
            // map writes the pixel.
            EXPECT_NEAR(tone_curve(c, top, peak, white), c == ToneCurve::Clip ? top : 1.0, 1e-9)
                << name_of(c) << " P " << peak;
            // Exact equality, since input above the top is replaced by the top before the curve is
            // worked out.
            EXPECT_EQ(tone_curve(c, top * 3, peak, white), tone_curve(c, top, peak, white));
        }
}

TEST(ToneCurves, NothingAboveSdrWhiteMakesEveryCurveTheIdentityUpToWhite) {
    // None of these peaks exceeds 1, so m = 3.0 must come out as 1 for all curves, Clip included.
    for (ToneCurve c : kCurves)
        for (double peak : {0.0, 0.4, 1.0})
            for (double m : {0.0, 0.2, 0.99, 1.0, 3.0})
                EXPECT_EQ(tone_curve(c, m, peak, 240), std::min(m, 1.0)) << name_of(c) << " " << m;
}

TEST(ToneCurves, HableAndAcesBlendWithTheIdentityBetweenOneAndTwo) {
    for (ToneCurve c : {ToneCurve::Hable, ToneCurve::Aces}) {
        // The curve without the blend, scaled to 1 at the peak. The blend is written out again
        // below, so it is checked apart from the one in ref_curve.
        const auto curve = [c](double x, double p) {
            return c == ToneCurve::Hable ? ref_hable(x) / ref_hable(p) : ref_aces(x) / ref_aces(p);
        };
        for (double peak : {1.25, 1.5, 1.75})
            for (double m : {0.3, 1.0, 1.2, 1.5, 2.0}) {
                // For P = 1.5 and m = 1.2 this is 0.5 * 1 + 0.5 * curve(1.2, 1.5). The identity
                // part stops at 1 and the curve part at P, so m = 2.0 gives 1 for each of these
                // peaks.
                const double want =
                    (2 - peak) * std::min(m, 1.0) + (peak - 1) * curve(std::min(m, peak), peak);
                EXPECT_NEAR(tone_curve(c, m, peak, 240), want, 1e-12)
                    << name_of(c) << " P " << peak;
            }
        // The look changes smoothly with P: no step at either end.
        for (double m : {0.2, 0.8, 1.0}) {
            // Just above P = 1 the curve has a weight of 1e-7, and just below P = 2 the identity
            // has, so a jump at either limit would exceed the tolerance.
            EXPECT_NEAR(tone_curve(c, m, 1.0 + 1e-7, 240), std::min(m, 1.0), 1e-6);
            EXPECT_NEAR(tone_curve(c, m, 2.0 - 1e-7, 240), tone_curve(c, m, 2.0, 240), 1e-6);
        }
    }
}

TEST(ToneSettings, NamesRoundTripAndValuesAreBroughtIntoRange) {
    for (ToneCurve c : kCurves) {
        // Starting from Clip makes a parse that returns true without writing its result show up
        // for the other curves.
        ToneCurve back = ToneCurve::Clip;
        ASSERT_TRUE(parse_tone_curve(tone_curve_name(c), &back));
        EXPECT_EQ(back, c);
    }
    GamutMode g = GamutMode::Clip;
    EXPECT_TRUE(parse_gamut_mode("desaturate", &g));
    EXPECT_EQ(g, GamutMode::Desaturate);
    ToneCurve c = ToneCurve::Aces;
    // An unknown name must return false and leave the caller's value as it was.
    EXPECT_FALSE(parse_tone_curve("filmic", &c));
    EXPECT_EQ(c, ToneCurve::Aces);
    EXPECT_STREQ(tone_curve_name(ToneCurve::Bt2390), "bt2390");

    ToneMapSettings wild;
    wild.sdr_white = 20;
    wild.exposure = NAN;
    wild.peak = -5;
    // 17 names no curve; settings holding such a value fall back to BT.2390.
    wild.curve = static_cast<ToneCurve>(17);
    // Each field is brought into range by itself: a white of 20 rises to 80, the lowest allowed, a
    // NaN exposure becomes 0, and a negative peak becomes 0, which stands for the automatic peak.
    const ToneMapSettings c1 = clamped_settings(wild);
    EXPECT_EQ(c1.sdr_white, 80);
    EXPECT_EQ(c1.exposure, 0.0);
    EXPECT_EQ(c1.peak, 0.0);
    EXPECT_EQ(c1.curve, ToneCurve::Bt2390);
    // The upper limits: a white of 480 nits and an exposure of 6 stops.
    wild.sdr_white = 1000;
    wild.exposure = 9;
    EXPECT_EQ(clamped_settings(wild).sdr_white, 480);
    EXPECT_EQ(clamped_settings(wild).exposure, 6.0);
    // s = 2^E * 80 / W.
    EXPECT_DOUBLE_EQ(tone_scale(tone_settings(ToneCurve::Clip, GamutMode::Clip, 240, 1.0)),
                     2.0 / 3.0);
}

// ---------------------------------------------------------------- PQ

TEST(Pq, EotfAtKnownCodeValues) {
    // The codes are rounded, so the tolerance is 0.05 nits. The round trip further down uses no
    // rounded code and is held to one part in 1e9.
    EXPECT_NEAR(pq_eotf(0.5081), 100.0, 0.05);
    EXPECT_NEAR(pq_eotf(0.58069), 203.0, 0.05);
    EXPECT_NEAR(pq_eotf(1.0), 10000.0, 1e-6);
    EXPECT_EQ(pq_eotf(0.0), 0.0);
    for (double nits : {0.01, 1.0, 80.0, 1000.0, 4000.0})
        EXPECT_NEAR(pq_eotf(pq_inverse_eotf(nits)), nits, nits * 1e-9) << nits;
}

TEST(Pq, Rec2020ToRec709MatrixMapsPrimariesAndKeepsWhite) {
    // A reference to the array keeps its 3 by 3 type, so nothing is copied and both indices work
    // as usual.
    const double(&m)[3][3] = rec2020_to_rec709();
    // Rec. 2020's primaries in Rec. 709 (the published four decimals).
    const double want[3][3] = {
        {1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], want[r][c], 6e-5) << r << "," << c;
    // Rows that sum to 1 send (1, 1, 1) to itself, so greys pass through the matrix unchanged.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(m[r][0] + m[r][1] + m[r][2], 1.0, 1e-12) << "white, row " << r;
    // Rec. 709 red as Rec. 2020 holds it comes back as pure red.
    const double red2020[3] = {0.6274, 0.0691, 0.0164};
    // The red is given to four decimals, and the matrix can enlarge that rounding to a little over
    // 1e-4, hence the tolerance of 2e-4.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(m[r][0] * red2020[0] + m[r][1] * red2020[1] + m[r][2] * red2020[2],
                    r == 0 ? 1.0 : 0.0, 2e-4);
}

TEST(Pq, CodeValuesBecomeScRgb) {
    // Equal 10-bit codes pass the matrix unchanged, so only the PQ curve and the scale of scRGB
    // are tested, where 1.0 is 80 nits.
    const unsigned grey[3] = {520, 520, 520};
    double out[3];
    pq_code_to_scrgb(grey, out);
    for (double v : out) EXPECT_NEAR(v, ref_pq_nits(520 / 1023.0) / 80.0, 1e-9);
    // Green alone picks out the middle column of the matrix. Red and blue come out negative and
    // must stay so here: limiting the gamut is a later step.
    const unsigned green[3] = {0, 700, 0};
    pq_code_to_scrgb(green, out);
    const double g = ref_pq_nits(700 / 1023.0) / 80.0;
    EXPECT_NEAR(out[0], -0.5876 * g, 1e-4 * g);
    EXPECT_NEAR(out[1], 1.1329 * g, 1e-4 * g);
    EXPECT_NEAR(out[2], -0.1006 * g, 1e-4 * g);
}

// ---------------------------------------------------------------- pipeline

// Each output component against rgb * T(s m) / (s m) * s, through the
// sRGB encoding, in units of 8-bit steps.
double worst_8bit_error(const FloatImage& in, const std::vector<float>& out,
                        const ToneMapSettings& st, double peak) {
    // The peak arrives as P, in units of SDR white, and is not read from the settings, so the
    // caller may pass settings whose own peak is 0.
    const double s = tone_scale(st);
    double worst = 0;
    for (std::size_t i = 0; i < in.v.size(); i += 4) {
        // The 0 in the list keeps the maximum from being negative. A pixel with no positive
        // component then gets the factor 0 and must be black.
        const double m = std::max({in.v[i], in.v[i + 1], in.v[i + 2], 0.0f});
        const double f = m > 0 ? ref_curve(st.curve, s * m, peak, st.sdr_white) / m : 0.0;
        for (int c = 0; c < 3; ++c) {
            // Negative components count as 0, which fits GamutMode::Clip only; Desaturate would
            // need another reference.
            const double want = std::clamp(std::max<double>(in.v[i + c], 0) * f, 0.0, 1.0);
            // Both values are encoded before they are compared, so an error in the shadows weighs
            // as much as it would in an 8-bit picture.
            worst = std::max(worst, 255 * std::abs(srgb(out[i + c]) - srgb(want)));
        }
    }
    return worst;
}

TEST(ToneMap, EveryCurveStaysWithinAQuarterOfAn8BitStepOfItsDefinitionAndInOrder) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> ratio(0.0f, 1.0f);
    for (ToneCurve c : kCurves)
        for (int white : {80, 240, 480})
            for (double exposure : {-2.0, 0.0, 1.5})
                for (double peak : {1.5, 2.5, 9.6, 60.0}) {
                    const ToneMapSettings st =
                        tone_settings(c, GamutMode::Clip, white, exposure, 0);
                    ToneMapSettings with_peak = st;
                    // For W = 240 and no exposure the scale is 1/3, so P = 9.6 is set as 9.6 * 80
                    // * 3 = 2304 nits.
                    with_peak.peak = nits_for_peak(peak, st);
                    // Maxima spread evenly over log2 from 1e-4 P to 1.5 P, in scRGB units.
                    const double top = peak / tone_scale(st);
                    std::vector<float> px;
                    for (int i = 0; i < 3000; ++i) {
                        // The exponent runs from -13.3 to 0.6, which is about 1e-4 to 1.5 times
                        // the peak, rising with i. The check of the order below needs that rise.
                        const float m =
                            static_cast<float>(top * std::pow(2.0, -13.3 + 13.9 * i / 2999.0));
                        // Red always holds the maximum, because the ratios do not exceed 1. Every
                        // third pixel is grey, so neighbouring greys lie 12 floats apart, the step
                        // of the loop below.
                        const float g = i % 3 == 0 ? m : m * ratio(rng),
                                    b = i % 3 == 0 ? m : m * ratio(rng);
                        px.insert(px.end(), {m, g, b, 1.0f});
                    }
                    const FloatImage in = one_row(px);
                    const std::vector<float> out = mapped(in, with_peak);
                    EXPECT_LT(worst_8bit_error(in, out, st, peak), 0.25)
                        << name_of(c) << " W " << white << " E " << exposure << " P " << peak;
                    // The grey pixels (every third), brighter and brighter, stay in order.
                    for (std::size_t i = 12; i < out.size(); i += 12)
                        ASSERT_GE(out[i], out[i - 12] - 1e-6f)
                            << name_of(c) << " W " << white << " E " << exposure << " P " << peak
                            << " pixel " << i / 4;
                }
}

TEST(ToneMap, KeepsEachColoursRatios) {
    std::vector<float> px;
    for (float k : {0.05f, 0.4f, 1.0f, 2.5f, 6.0f})
        for (const auto& rgb : {std::vector<float>{3, 1.5, 0.3}, {0.2, 1, 0.6}, {0.1, 0.1, 2}})
            px.insert(px.end(), {k * rgb[0], k * rgb[1], k * rgb[2], 1.0f});
    const FloatImage in = one_row(px);
    // Clip is left out: it cuts each component at 1 by itself, so with the scale of 0.5 used here
    // a bright (18, 9, 1.8) loses its ratios.
    for (ToneCurve c :
         {ToneCurve::Bt2390, ToneCurve::Hable, ToneCurve::Reinhard, ToneCurve::Aces}) {
        const std::vector<float> out = mapped(in, tone_settings(c, GamutMode::Clip, 160));
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const float in_max = std::max({px[i], px[i + 1], px[i + 2]});
            const float out_max = std::max({out[i], out[i + 1], out[i + 2]});
            // The ratios below divide by this value, so a black pixel has to stop the test first.
            ASSERT_GT(out_max, 0.0f);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out[i + k] / out_max, px[i + k] / in_max, 1e-6)
                    << name_of(c) << " pixel " << i / 4;
        }
    }
}

TEST(ToneMap, SdrWhiteAndThePeakLandWhereTheyMust) {
    // A peak of 1000 nits at W = 240: P = 1000 / 240; 1000 nits and more
    // become display white; SDR white (3.0 in scRGB) becomes T(1).
    const FloatImage in =
        one_row({12.5f, 12.5f, 12.5f, 1, 40, 40, 40, 1, 3, 3, 3, 1, 10, 10, 10, 1});
    for (ToneCurve c : kCurves) {
        // In nits the four pixels are 1000, 3200, 240 and 800, at 80 nits for each 1.0.
        const std::vector<float> out = mapped(in, tone_settings(c, GamutMode::Clip, 240, 0, 1000));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(out[k], 1.0f) << name_of(c) << " at the peak";
            EXPECT_EQ(out[4 + k], 1.0f) << name_of(c) << " above the peak";
            EXPECT_NEAR(out[8 + k], ref_curve(c, 1.0, 1000.0 / 240, 240), 1e-4)
                << name_of(c) << " SDR white";
            // The last pixel is 800 nits, 3.33 times SDR white. Clip cuts that to 1, while the
            // other curves must still keep it apart from the peak.
            if (c != ToneCurve::Clip) {
                EXPECT_LT(out[12 + k], 1.0f) << name_of(c) << " below the peak";
            }
        }
    }
}

TEST(ToneMap, GamutClipsOrDesaturatesNegativeComponents) {
    // W = 80 and nothing above 1: the curve is the identity, the gamut
    // step shows as it is.
    const std::vector<float> px = {0.8f,  -0.2f, 0.4f,  1,     0.3f,  0.6f,
                                   -0.1f, 1,     -0.5f, 0.05f, 0.05f, 1};
    const FloatImage in = one_row(px);
    const std::vector<float> clipped =
        mapped(in, tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 80, 0, 0));
    const std::vector<float> desat =
        mapped(in, tone_settings(ToneCurve::Bt2390, GamutMode::Desaturate, 80, 0, 0));
    // Alpha has to come through unchanged. The colours need no tolerance, since scale and curve
    // leave them as they are and only the negative ones become 0.
    for (std::size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(clipped[i], i % 4 == 3 ? px[i] : std::max(px[i], 0.0f)) << i;
    // Takes the first two pixels only. The third has a luminance of about -0.067 and so falls
    // under the rule for black below.
    for (std::size_t i = 0; i < 8; i += 4) {
        const double y = 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2];
        const double lowest = std::min({px[i], px[i + 1], px[i + 2]});
        // Moves the pixel towards the grey of its own luminance just far enough for its lowest
        // component to reach 0. For (0.8, -0.2, 0.4), y is 0.0559 and t is 0.0559 / 0.2559 =
        // 0.2185, which gives about (0.2185, 0, 0.1311).
        const double t = y / (y - lowest);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(desat[i + c], y + (px[i + c] - y) * t, 1e-6) << i;
        // The luminance weights sum to 1, so mixing with grey of the same luminance leaves it
        // unchanged.
        EXPECT_NEAR(0.2126 * desat[i] + 0.7152 * desat[i + 1] + 0.0722 * desat[i + 2], y, 1e-6);
        EXPECT_NEAR(std::min({desat[i], desat[i + 1], desat[i + 2]}), 0.0, 1e-7);
    }
    // Luminance at or below 0: black.
    EXPECT_EQ(desat[8], 0.0f);
    EXPECT_EQ(desat[9], 0.0f);
    EXPECT_EQ(desat[10], 0.0f);
}

// The nearest-rank 99.99th percentile by sorting.
double sorted_percentile(std::vector<double> v) {
    // Needs at least one value. Below 10000 values the rank equals the count, so the result is the
    // maximum; for 12345 values 12343.77 is rounded up to 12344, which leaves one value above it.
    std::sort(v.begin(), v.end());
    const std::size_t rank =
        static_cast<std::size_t>(std::ceil(0.9999 * static_cast<double>(v.size())));
    return v[rank - 1];
}

TEST(ToneMap, AutomaticPeakIsTheNearestRankPercentileOfPixelsWithAlpha) {
    std::mt19937 rng(7);
    std::lognormal_distribution<float> bright(0.0f, 1.5f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto& size :
         {std::pair<U32, U32>{1, 1}, {7, 3}, {100, 100}, {123, 457}, {640, 480}}) {
        FloatImage im;
        im.width = size.first;
        im.height = size.second;
        std::vector<double> counted;
        for (U32 i = 0; i < im.width * im.height; ++i) {
            const float m = bright(rng);
            const bool hidden = i % 11 == 5;  // alpha 0: brighter than anything, never counted
            // Visible pixels get an alpha of at least 0.1, so none can turn into 0 when it is
            // stored as a half float.
            const float a = hidden ? 0.0f : 0.1f + 0.9f * unit(rng);
            const float r = hidden ? 5000.0f : m;
            // Green holds the full value and the others a random part of it, so the maximum of a
            // visible pixel is exactly m, the value noted for the reference.
            im.v.insert(im.v.end(), {r * unit(rng), r, r * unit(rng), a});
            if (!hidden) counted.push_back(m);
        }
        HdrSummary sum;
        ASSERT_TRUE(analyse_hdr(im.source(), GamutMode::Clip, &sum));
        ASSERT_EQ(sum.counted, counted.size());
        if (counted.empty()) continue;
        const double want = sorted_percentile(counted);
        // Within the percentile's bin, never below it.
        EXPECT_GE(sum.peak_nits / 80, want * (1 - 1e-7)) << im.width << " x " << im.height;
        // A bin is 1/256 of a stop wide, so the reported peak may be about 0.27 percent above the
        // exact percentile.
        EXPECT_LE(sum.peak_nits / 80, want * std::exp2(1.0 / 256))
            << im.width << " x " << im.height;
        EXPECT_FLOAT_EQ(sum.max_nits / 80, *std::max_element(counted.begin(), counted.end()));
        bool above = false;
        // Skips the alpha samples but not the pixels whose alpha is 0, unlike the percentile and
        // the maximum.
        for (std::size_t i = 0; i < im.v.size(); ++i) above |= i % 4 != 3 && im.v[i] > 1.0f;
        EXPECT_EQ(sum.above_one, above) << "alpha 0 pixels count there";

        // The same pixels as half floats, with some negative components.
        std::vector<U16> half;
        std::vector<double> counted_half;
        for (std::size_t i = 0; i < im.v.size(); i += 4) {
            // Red is negated, so the maximum has to come from green or blue. The reference is
            // taken from the half values after rounding, because those are what the analysis
            // reads.
            const U16 px[4] = {float_to_half(-im.v[i]), float_to_half(im.v[i + 1]),
                               float_to_half(im.v[i + 2]), float_to_half(im.v[i + 3])};
            half.insert(half.end(), px, px + 4);
            if (im.v[i + 3] > 0)
                counted_half.push_back(std::max(half_to_float(px[1]), half_to_float(px[2])));
        }
        const ToneSource hs = half_source(half, im.width, im.height);
        ASSERT_TRUE(analyse_hdr(hs, GamutMode::Clip, &sum));
        ASSERT_EQ(sum.counted, counted_half.size());
        const double want_half = sorted_percentile(counted_half);
        EXPECT_GE(sum.peak_nits / 80, want_half) << "half " << im.width << " x " << im.height;
        EXPECT_LE(sum.peak_nits / 80, want_half * std::exp2(1.0 / 256))
            << "half " << im.width << " x " << im.height;
        EXPECT_EQ(sum.max_nits / 80, *std::max_element(counted_half.begin(), counted_half.end()));
    }
}

TEST(ToneMap, AlphaZeroPixelsDoNotSetThePeakAndAlphaIsKept) {
    // Grey at 2.0 everywhere but one pixel in twenty at 50 with alpha 0.
    FloatImage im;
    im.width = 200;
    for (U32 i = 0; i < im.width; ++i) {
        const bool hidden = i % 20 == 0;
        im.v.insert(im.v.end(), {hidden ? 50.0f : 2.0f, hidden ? 50.0f : 2.0f,
                                 hidden ? 50.0f : 2.0f, hidden ? 0.0f : 0.25f + i / 400.0f});
    }
    HdrSummary sum;
    ASSERT_TRUE(analyse_hdr(im.source(), GamutMode::Clip, &sum));
    // Every counted pixel has the same brightness, so percentile and maximum agree: 2.0 * 80 = 160
    // nits. The hidden 50 would have given 4000.
    EXPECT_DOUBLE_EQ(sum.peak_nits, 160.0);
    EXPECT_DOUBLE_EQ(sum.max_nits, 160.0);
    const std::vector<float> out =
        mapped(im, tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 80));
    // With W = 80 the scale is 1 and P is 2, so grey at 2.0 lands on white. Pixels with alpha 0
    // are left out of the peak but are still mapped.
    for (std::size_t i = 0; i < im.v.size(); i += 4) {
        EXPECT_EQ(out[i], 1.0f) << "the peak, and what lies above it, is white";
        EXPECT_EQ(out[i + 3], im.v[i + 3]) << "alpha of pixel " << i / 4;
    }
}

TEST(ToneMap, CleansNotANumberAndInfinity) {
    const FloatImage in = one_row({NAN, NAN, NAN, 1, INFINITY, INFINITY, INFINITY, 1, -INFINITY,
                                   0.5f, 0.5f, 1, 2, NAN, 1, 1});
    HdrSummary sum;
    ToneSource src = in.source();
    // Sets the value that positive infinity is replaced by, here the largest finite half float.
    src.largest_finite = 65504;
    ASSERT_TRUE(analyse_hdr(src, GamutMode::Clip, &sum));
    EXPECT_DOUBLE_EQ(sum.max_nits, 65504.0 * 80);
    for (ToneCurve c : kCurves) {
        std::vector<float> out(in.v.size());
        ToneTarget t{out.data(), in.v.size() / 4 * 16, ToneOutput::Float};
        // At 65504 * 80 nits the replaced infinity lies far above the set peak of 1000 nits, so it
        // must be white under each curve.
        ASSERT_TRUE(tone_map(src, t, tone_settings(c, GamutMode::Clip, 240, 0, 1000)));
        const std::vector<float> want_white = {1, 1, 1};
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), std::vector<float>(3, 0.0f))
            << name_of(c);
        EXPECT_EQ(std::vector<float>(out.begin() + 4, out.begin() + 7), want_white) << name_of(c);
        // Minus infinity becomes 0 as other negative values do, and the NaN in the last pixel
        // becomes 0 without spoiling the components next to it.
        EXPECT_EQ(out[8], 0.0f) << name_of(c);
        EXPECT_EQ(out[13], 0.0f) << name_of(c);
        for (float v : out) EXPECT_FALSE(std::isnan(v)) << name_of(c);
    }
    // Half: infinity becomes 65504, NaN 0.
    const std::vector<U16> half = {0x7C00, 0x7C00, 0x7C00, 0x3C00, 0x7E00, 0x7E01, 0xFC00, 0x3C00};
    const ToneSource hs = half_source(half, 2, 1);
    ASSERT_TRUE(analyse_hdr(hs, GamutMode::Clip, &sum));
    EXPECT_DOUBLE_EQ(sum.max_nits, 65504.0 * 80);
    std::vector<float> out(8);
    // Each target pixel takes 16 bytes as floats, so two of them need a stride of 32, twice that
    // of the half source.
    ASSERT_TRUE(tone_map(hs, ToneTarget{out.data(), 32, ToneOutput::Float}, ToneMapSettings{}));
    EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 1}));
}

TEST(ToneMap, SdrPicturePassesUnchangedAtEightyNitsWhite) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    FloatImage im;
    im.width = 300;
    im.height = 2;
    for (U32 i = 0; i < 600 * 4; ++i) im.v.push_back(unit(rng));
    std::vector<U16> half;
    for (float v : im.v) half.push_back(float_to_half(v));
    for (ToneCurve c : kCurves) {
        // At W = 80 without exposure the scale is 1, and no sample exceeds 1, so the peak does not
        // either. The map must then return the very same floats.
        EXPECT_EQ(mapped(im, tone_settings(c, GamutMode::Clip, 80)), im.v) << name_of(c);
        // In place on half floats: every bit stays.
        std::vector<U16> h = half;
        const ToneSource src = half_source(h, 300, 2);
        ASSERT_TRUE(
            tone_map(src, ToneTarget{h.data(), src.stride, ToneOutput::Half},
                     tone_settings(c, GamutMode::Clip, 80)));
        EXPECT_EQ(h, half) << name_of(c);
    }
}

TEST(ToneMap, GreyIsMappedAsItsOwnMaximum) {
    const std::vector<float> grey = {0.2f, 1.0f, 3.0f, 7.0f, 20.0f, -1.0f};
    // The same greys are stored as RGBA, as grey with alpha and as grey alone. The largest is 20
    // in all three, so the automatic peak is the same and the results can be compared exactly.
    std::vector<float> rgba, ga;
    for (float v : grey) {
        rgba.insert(rgba.end(), {v, v, v, 0.5f});
        ga.insert(ga.end(), {v, 0.5f});
    }
    const ToneMapSettings st = tone_settings(ToneCurve::Hable, GamutMode::Clip, 240);
    const std::vector<float> want = mapped(one_row(rgba), st);
    FloatImage g2;
    g2.v = ga;
    g2.width = static_cast<U32>(grey.size());
    g2.channels = 2;
    FloatImage g1;
    g1.v = grey;
    g1.width = static_cast<U32>(grey.size());
    g1.channels = 1;
    const std::vector<float> out2 = mapped(g2, st), out1 = mapped(g1, st);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        EXPECT_EQ(out2[2 * i], want[4 * i]) << i;
        EXPECT_EQ(out2[2 * i + 1], 0.5f);
        EXPECT_EQ(out1[i], want[4 * i]) << i;
    }
}

TEST(ToneMap, TargetsOfEveryTypeAgreeAndOverlapIsRefused) {
    std::vector<float> px;
    std::vector<U16> half;
    for (int i = 0; i < 500; ++i) {
        const float v[4] = {i * 0.03f, i * 0.011f, 0.5f, 1.0f - i / 1000.0f};
        for (float x : v) {
            px.push_back(x);
            half.push_back(float_to_half(x));
        }
    }
    const FloatImage in = one_row(px);
    const ToneMapSettings st;  // the defaults
    const std::vector<float> want = mapped(in, st);
    // Half in, half out, in place.
    std::vector<U16> h = half;
    const ToneSource hs = half_source(h, 500, 1);
    ASSERT_TRUE(tone_map(hs, ToneTarget{h.data(), hs.stride, ToneOutput::Half}, st));
    // 500 pixels of 4 samples. The strides below are in bytes: 4000 for 2-byte samples and 16000
    // for doubles.
    std::vector<U16> u16(2000);
    std::vector<double> d(2000);
    ASSERT_TRUE(tone_map(in.source(), ToneTarget{u16.data(), 4000, ToneOutput::U16}, st));
    ASSERT_TRUE(tone_map(in.source(), ToneTarget{d.data(), 16000, ToneOutput::Double}, st));
    for (std::size_t i = 0; i < want.size(); ++i) {
        // half's own rounding of the input moves the result by about as much
        EXPECT_NEAR(half_to_float(h[i]), want[i], 2e-3) << i;
        // Rounding to 16 bits costs at most half a step, and the extra tenth allows for float
        // arithmetic. Alpha is compared with the input because it is stored without any curve.
        EXPECT_NEAR(u16[i] / 65535.0, i % 4 == 3 ? px[i] : want[i], 0.6 / 65535) << i;
        EXPECT_EQ(d[i], want[i]) << i;
    }
    // A target that overlaps the source other than exactly: refused, untouched.
    std::vector<float> shifted = px;
    ToneSource src = in.source();
    src.pixels = shifted.data();
    // One pixel fewer than the buffer holds, so a target starting one pixel later would still end
    // inside it.
    src.width = 499;
    const std::vector<float> before = shifted;
    EXPECT_FALSE(tone_map(src, ToneTarget{shifted.data() + 4, src.stride, ToneOutput::Float}, st));
    // The same address and stride but samples of half the size, so source and target pixels do not
    // coincide. Only the same layout may be mapped in place.
    EXPECT_FALSE(tone_map(src, ToneTarget{shifted.data(), src.stride, ToneOutput::Half}, st));
    EXPECT_EQ(shifted, before);
}

TEST(ToneMap, HalfFloatsGiveWhatTheirFloatValuesGive) {
    // Every non-negative half bit pattern (subnormals, infinity and NaN
    // included), as RGBA half and as RGBA float with the same values.
    std::vector<U16> half;
    FloatImage im;
    // Green and blue take a half and a third of the bit pattern, which gives pixels whose
    // components differ widely in size. The step of 3 lands exactly on 0x7E00, a NaN, as 32256 is
    // 3 * 10752.
    for (U32 b = 0; b <= 0x7E00; b += 3) {
        const U16 px[4] = {static_cast<U16>(b), static_cast<U16>(b / 2), static_cast<U16>(b / 3),
                           0x3C00};
        half.insert(half.end(), px, px + 4);
        for (U16 h : px) im.v.push_back(half_to_float(h));
    }
    im.width = static_cast<U32>(half.size() / 4);
    ToneSource hs = half_source(half, im.width, 1);
    // Both sources name the same limit, so that the replacement for infinity cannot differ between
    // them.
    hs.largest_finite = 65504;
    ToneSource fs = im.source();
    fs.largest_finite = 65504;
    for (ToneCurve c : kCurves)
        for (double peak : {0.0, 50.0, 2000.0}) {
            const ToneMapSettings st = tone_settings(c, GamutMode::Clip, 200, 0.5, peak);
            std::vector<float> from_half(im.v.size()), from_float(im.v.size());
            ASSERT_TRUE(
                tone_map(hs, ToneTarget{from_half.data(), hs.stride * 2, ToneOutput::Float}, st));
            ASSERT_TRUE(
                tone_map(fs, ToneTarget{from_float.data(), fs.stride, ToneOutput::Float}, st));
            if (peak > 0) {
                // With a set peak the two must agree in every bit. This also rules out NaN in the
                // results, since a NaN is not equal to itself.
                ASSERT_EQ(from_half, from_float) << name_of(c) << " peak " << peak;
            } else {
                // Their automatic peaks lie in bins of their own, within 1/256 of a stop.
                for (std::size_t i = 0; i < from_half.size(); ++i)
                    ASSERT_NEAR(from_half[i], from_float[i], 0.003 * from_float[i] + 1e-7)
                        << name_of(c) << " " << i;
            }
        }
}

TEST(ToneMap, BandsOnThreadsGiveWhatEachRowGivesAlone) {
    // Big enough for several bands; each row mapped alone is one band.
    std::mt19937 rng(11);
    std::lognormal_distribution<float> v(0.0f, 1.2f);
    FloatImage im;
    im.width = 600;
    im.height = 500;
    for (U32 i = 0; i < im.width * im.height * 4; ++i) im.v.push_back(i % 4 == 3 ? 1.0f : v(rng));
    HdrSummary sum;
    ASSERT_TRUE(analyse_hdr(im.source(), GamutMode::Clip, &sum));
    ToneMapSettings st = tone_settings(ToneCurve::Reinhard, GamutMode::Clip, 200, 0.5);
    // The peak is fixed from the whole image. Left at 0, each single row would look for its own
    // peak and could be mapped differently.
    st.peak = sum.peak_nits;
    const std::vector<float> whole = mapped(im, st);
    for (U32 y = 0; y < im.height; y += 37) {
        FloatImage row;
        row.width = im.width;
        // Copies row y, which starts at y * width * 4 floats. The height of the new image stays at
        // its default of 1.
        row.v.assign(im.v.begin() + y * im.width * 4, im.v.begin() + (y + 1) * im.width * 4);
        const std::vector<float> alone = mapped(row, st);
        ASSERT_TRUE(std::equal(alone.begin(), alone.end(), whole.begin() + y * im.width * 4))
            << "row " << y;
    }
}

TEST(ToneMap, PqCodesAreMappedThroughTheirNits) {
    // 16-bit samples as the decode widens 10-bit codes.
    const unsigned codes[] = {0, 520, 594, 769, 1023};
    std::vector<U16> px;
    // Widens 10-bit codes to 16 bits, rounding to the nearest value: 520 becomes 33312 and 1023
    // becomes 65535. The three equal samples make a grey pixel.
    for (unsigned c : codes)
        for (int k = 0; k < 3; ++k) px.push_back(static_cast<U16>((c * 65535 + 511) / 1023));
    ToneSource src;
    src.pixels = px.data();
    src.width = 5;
    src.height = 1;
    // Five pixels of three 2-byte samples.
    src.stride = 30;
    src.channels = 3;
    src.sample = ToneInput::PqU16;
    HdrSummary sum;
    ASSERT_TRUE(analyse_hdr(src, GamutMode::Clip, &sum));
    // The highest code stands for 10000 nits, and with only five pixels the percentile is the
    // maximum as well.
    EXPECT_NEAR(sum.max_nits, 10000.0, 0.01);
    EXPECT_NEAR(sum.peak_nits, 10000.0, 0.01);
    const ToneMapSettings st = tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 203);
    // Maps in place, with the summary taken just before. From here on px holds the results, so the
    // references below start from the codes.
    ASSERT_TRUE(tone_map(src, ToneTarget{px.data(), 30, ToneOutput::U16}, st, &sum));
    for (int i = 0; i < 5; ++i) {
        const double nits = ref_pq_nits(codes[i] / 1023.0);
        const double want = ref_curve(ToneCurve::Bt2390, nits / 203, 10000.0 / 203, 203);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px[3 * i + k] / 65535.0, want, 2e-4) << "code " << codes[i];
    }
    ToneSource grey = src;
    grey.channels = 1;
    EXPECT_FALSE(analyse_hdr(grey, GamutMode::Clip, &sum)) << "PQ codes are colour";
}

TEST(ToneMap, SummaryGivesThePeakInSdrWhiteAndNits) {
    HdrSummary sum;
    sum.peak_nits = 2304;
    EXPECT_DOUBLE_EQ(in_sdr_white(sum.peak_nits, 240), 9.6);
    // The peak the map works to, exposure included; a set peak wins.
    const auto bt2390 = [](double exposure, double peak) {
        return tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 240, exposure, peak);
    };
    EXPECT_DOUBLE_EQ(tone_map_peak(bt2390(0, 0), sum), 9.6);
    // One stop of exposure doubles the scale and with it the peak, from 9.6 to 19.2.
    EXPECT_DOUBLE_EQ(tone_map_peak(bt2390(1.0, 0), sum), 19.2);
    // The set 480 nits replace the measured 2304: 480 / 240 = 2.
    EXPECT_DOUBLE_EQ(tone_map_peak(bt2390(0, 480), sum), 2.0);
    // Nothing above 1.0 said so.
    const FloatImage sdr = one_row({0.5f, 1.0f, 0.25f, 1});
    ASSERT_TRUE(analyse_hdr(sdr.source(), GamutMode::Clip, &sum));
    // The test is strict: a component of exactly 1.0 does not count as above.
    EXPECT_FALSE(sum.above_one);
    EXPECT_DOUBLE_EQ(sum.max_nits, 80.0);
}

}  // namespace
