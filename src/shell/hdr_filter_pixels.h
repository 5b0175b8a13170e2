// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel work of the "HDR to SDR" filter, for both shells: a drawable's
// region read in linear light in its own space, tone-mapped by the core and
// written back in the image's precision within [0, 1]. Each shell finds the
// buffers, the format and the region in its own API.
#pragma once

#include <gegl.h>
#include <libgimp/gimp.h>

#include <glib/gi18n-lib.h>
#include <string>
#include <vector>

#include "core/tonemap/tone_map.h"

inline constexpr char kHdrFilterProcedure[] = "plug-in-hdr-to-sdr";
inline constexpr char kHdrFilterMenuLabel[] = N_("HDR to SDR…");
inline constexpr char kHdrFilterMenuPath[] = "<Image>/Colors/Tone Mapping";
inline constexpr char kHdrFilterTitle[] = N_("HDR to SDR");
inline constexpr char kHdrFilterBlurb[] = N_("Tone-maps HDR values for SDR screens");
inline constexpr char kHdrFilterHelp[] =
    N_("Brings the values of a half, float or double image that lie above 1.0 (an HDR "
       "screenshot, an OpenEXR file) down to SDR white, as the screen showed them: SDR content "
       "drawn at the given brightness becomes white, highlights are rolled off by the tone curve, "
       "and every value ends within [0, 1]. Works on the selected layers; alpha is unchanged.");

// Tiles GEGL may keep while a drawable is read and its shadow written.
inline constexpr guint64 kFilterTileCacheBytes = 64u << 20;

// Whether samples of `precision` can lie above 1.0: half, float, double.
bool is_float_precision(GimpPrecision precision);

// Why an integer image is refused, naming the image and its depth.
std::string integer_image_message(const char* image_name, GimpPrecision precision);

// A drawable's region as the core reads it: linear light in the drawable's
// own space, as floats, 1 to 4 channels (grey, grey and alpha, RGB, RGBA).
struct LinearPixels {
    std::vector<float> samples;
    GeglRectangle region{};
    int channels = 0;
};

ToneSource tone_source(const LinearPixels& pixels);

// Reads `region` of `buffer`, whose pixels are in `own_format` (the
// drawable's format). GEGL must have started.
bool read_linear(GeglBuffer* buffer, const Babl* own_format, const GeglRectangle& region,
                 LinearPixels* out);

// The rows of `whole` that `part` (inside whole's region) covers.
LinearPixels crop(const LinearPixels& whole, const GeglRectangle& part);

// Maps `pixels` in place; an automatic peak comes from `summary` when given.
bool map_linear(LinearPixels* pixels, const ToneMapSettings& settings,
                const HdrSummary* summary = nullptr);

// Writes mapped `pixels` into their region of `target` (a drawable's shadow
// buffer) in the curve of `precision`, every colour value within [0, 1].
// The samples are converted in place.
void write_mapped(GeglBuffer* target, const Babl* own_format, GimpPrecision precision,
                  LinearPixels* pixels);

// Mapped `pixels` as 8-bit non-linear samples in the drawable's own space
// and channels, for a preview.
std::vector<guint8> display_bytes(const LinearPixels& pixels, const Babl* own_format);

// The whole filter on one drawable's `region`: read from `source`, mapped
// with `settings`, written into `target`. False with *error set when memory
// runs out or the pixels cannot be mapped.
bool tone_map_drawable(GeglBuffer* source, GeglBuffer* target, const Babl* own_format,
                       GimpPrecision precision, const GeglRectangle& region,
                       const ToneMapSettings& settings, std::string* error);

// What a dialog's preview maps from: the region read once, and its summary
// for each gamut mode, taken when first asked for.
struct PreviewSource {
    LinearPixels whole;
    HdrSummary summaries[2];
    bool analysed[2] = {false, false};
};

// The summary of `source` for `gamut`; null when it cannot be taken.
const HdrSummary* preview_summary(PreviewSource* source, GamutMode gamut);

// Draws the part of the drawable that `preview` (a GimpDrawablePreview of
// it) shows, mapped with `settings` (the whole region's peak).
typedef struct _GimpPreview GimpPreview;
void draw_mapped_preview(GimpPreview* preview, PreviewSource* source,
                         const ToneMapSettings& settings, const Babl* own_format);
