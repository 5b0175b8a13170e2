// SPDX-License-Identifier: GPL-3.0-or-later
// Tone mapping of HDR pixels (linear scRGB, or PQ code values) to linear
// values within [0, 1] for SDR screens, alpha unchanged: cleaning, scale,
// gamut, the peak, the curve on max(R, G, B) with the colour's ratios kept.
// Two passes over the pixels at most (the peak's histogram, the mapping),
// each in row bands on as many threads as the process may use (the caller's
// thread among them); no copy of the image is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/decode/decode.h"
#include "core/tonemap/tone_curves.h"

// The samples read.
enum class ToneInput {
    Half,    // linear scRGB half floats
    Float,   // linear scRGB floats
    Double,  // linear scRGB doubles (worked on as floats)
    PqU16,   // 10-bit PQ code values widened to 16 bits as the full-precision
             // decode delivers 32bppRGB101010: code = round(v * 1023 / 65535)
};

// The samples written: linear light within [0, 1] (U16: 0 to 65535).
enum class ToneOutput { Half, Float, Double, U16 };

// Pixels to read: `channels` samples a pixel (1 grey, 2 grey + alpha,
// 3 RGB, 4 RGBA; PqU16 colour only), rows `stride` bytes apart.
struct ToneSource {
    const void* pixels = nullptr;
    std::size_t stride = 0;
    U32 width = 0;
    U32 height = 0;
    ToneInput sample = ToneInput::Float;
    U32 channels = 4;
    // What +Inf becomes (-Inf its negative): the source format's largest
    // finite value, such as 65504 for an image that was half floats; 0 for
    // the sample type's own.
    double largest_finite = 0.0;
};

// Where the result goes: the source's size and channels, in `sample`.
// Either the very rows of the source (same pointer and stride, a sample of
// the same size: Half, Float, Double in place, PqU16 to U16) or memory that
// does not overlap them.
struct ToneTarget {
    void* pixels = nullptr;
    std::size_t stride = 0;
    ToneOutput sample = ToneOutput::Float;
};

// What a dialog tells about an image before it is mapped. m is the largest
// colour component of a pixel after cleaning and the gamut step, in nits
// (scRGB's 1.0 = 80 nits); only pixels whose alpha is above 0 count.
struct HdrSummary {
    GamutMode gamut = GamutMode::Clip;  // the gamut step m was taken after
    double peak_nits = 0.0;     // the automatic peak: 99.99th percentile (nearest rank) of m
    double max_nits = 0.0;      // the largest m
    bool above_one = false;     // some colour value (of any pixel) above 1.0, scRGB's SDR white
    std::uint64_t counted = 0;  // pixels with alpha above 0
};

// The automatic peak is read from a histogram of m with at least this many
// bins to a stop: the percentile lies within its bin, and the peak is that
// bin's upper edge, never above the largest m.
inline constexpr int kPeakBinsPerStop = 512;

// A source for a decoded image whose samples a tone map reads: half,
// float or double linear scRGB, or a PQ file's 16-bit codes (is_pq_image).
// False for any other image (8-bit, 16-bit without PQ, CMYK).
bool tone_source_of(const DecodedImage& image, ToneSource* out);

// Reads every pixel once for the summary; false when `source` is not a
// valid description or memory runs out.
bool analyse_hdr(const ToneSource& source, GamutMode gamut, HdrSummary* out);

// A summary's nits in units of SDR white at `sdr_white` nits: the "9.6" of
// "up to 9.6 × SDR white (2300 nits)".
double in_sdr_white(double nits, int sdr_white);

// The peak P the map works to, in units of SDR white, exposure included:
// s * settings.peak / 80 when a peak is set, else s times the summary's.
double tone_map_peak(const ToneMapSettings& settings, const HdrSummary& summary);

// Maps `source` into `target` with `settings` (clamped_settings applied).
// An automatic peak comes from `summary` when it is given and was taken
// with the same gamut mode, else from a histogram pass first. False, with
// nothing written, when a description is invalid or they overlap other
// than in place, or memory runs out.
bool tone_map(const ToneSource& source, const ToneTarget& target, const ToneMapSettings& settings,
              const HdrSummary* summary = nullptr);
