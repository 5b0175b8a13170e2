// SPDX-License-Identifier: GPL-3.0-or-later
// What the HDR choice of "file-jxr-load" does to decoded pixels: telling
// whether a file is HDR, the tone map to 8-bit sRGB, and narrowing wide
// samples to 8 bits for previews. Shared by the load, its dialog's preview
// and the Open dialog's previews.
#pragma once

#include "core/decode/decode.h"
#include "core/tonemap/tone_map.h"

struct HdrFinding {
    bool hdr = false;  // a value above 1.0, or PQ: the load asks how to open it
    bool pq = false;
    HdrSummary summary;  // filled when the samples can be tone-mapped
};

// Reads `image` once (its samples when they can be tone-mapped, with the
// gamut step `gamut`). False when memory runs out.
bool find_hdr(const DecodedImage& image, GamutMode gamut, HdrFinding* out);

// Tone-maps `image` in place with `settings` (the automatic peak from
// `summary` when it was taken with the same gamut step): linear Rec. 709
// light within [0, 1] in the samples it had (PQ's codes become linear
// 16-bit values). False, with the image as it was, when it cannot be
// tone-mapped or memory runs out.
bool tone_map_in_place(DecodedImage* image, const ToneMapSettings& settings,
                       const HdrSummary* summary);

// The layout a tone-mapped image is shown in: 8-bit sRGB, alpha kept.
PixelLayout srgb8_layout(const PixelLayout& layout);

// tone_map_in_place, then narrow_to_srgb8; false when either fails.
bool tone_map_to_srgb8(DecodedImage* image, const ToneMapSettings& settings,
                       const HdrSummary* summary);

// Wide samples to 8 bits in the sRGB curve, as babl converts them (linear
// ones through the curve, values beyond [0, 1] clipped), in place in the
// image's own buffer, on GEGL's threads; 8-bit images stay as they are.
// GEGL must be running. False when memory runs out.
bool narrow_to_srgb8(DecodedImage* image);
