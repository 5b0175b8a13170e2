// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a region in linear light, tone-mapping it and writing it back, and the preview.
#include "shell/hdr_filter_pixels.h"

// libgimpwidgets' gimp3migration.h (GIMP 2.10) declares its functions
// without C linkage: read inside extern "C", after the headers that guard
// their own C++ parts.
#include <gtk/gtk.h>
extern "C" {
#include <libgimp/gimpui.h>
}

#include <glib/gi18n-lib.h>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// GimpPrecision's values, alike in both GIMPs: the hundreds give the sample
// type (1 u8, 2 u16, 3 u32, 5 half, 6 float, 7 double), the rest the curve
// (0 linear, 50 non-linear, 75 perceptual).
int sample_kind(GimpPrecision precision) { return static_cast<int>(precision) / 100; }
// The precision value 650 splits into sample kind 6 (float) and curve 50 (non-linear).
int curve_kind(GimpPrecision precision) { return static_cast<int>(precision) % 100; }

// The space carries the drawable's primaries. Passing it on to every float format built here means
// a conversion changes the curve and sample type but not the colour space.
const Babl* space_of(const Babl* own_format) { return babl_format_get_space(own_format); }

// The float format of `channels` channels in the curve `curve_kind`.
const Babl* float_format(int channels, int curve, const Babl* space) {
    // Rows follow the curve (linear, non-linear, perceptual), columns the channel count less one.
    static const char* const kNames[3][4] = {
        {"Y float", "YA float", "RGB float", "RGBA float"},
        {"Y' float", "Y'A float", "R'G'B' float", "R'G'B'A float"},
        {"Y~ float", "Y~A float", "R~G~B~ float", "R~G~B~A float"},
    };
    // Any curve other than 0 and 50 takes the perceptual row.
    const int row = curve == 0 ? 0 : curve == 50 ? 1 : 2;
    // The channel count must be 1 to 4, as nothing checks the index here; read_linear refuses
    // other counts before it calls this.
    return babl_format_with_space(kNames[row][channels - 1], space);
}

// Two channels are grey and alpha, four are RGB and alpha; alpha comes last in both.
bool has_alpha(int channels) { return channels == 2 || channels == 4; }

}  // namespace

bool is_float_precision(GimpPrecision precision) {
    const int kind = sample_kind(precision);
    return kind == 5 || kind == 6 || kind == 7;
}

std::string integer_image_message(const char* image_name, GimpPrecision precision) {
    const int kind = sample_kind(precision);
    // Every kind but 1 and 2 is called 32-bit, so this message suits only precisions that
    // is_float_precision turns down.
    const char* depth = kind == 1 ? "8-bit" : kind == 2 ? "16-bit" : "32-bit";
    gchar* text = g_strdup_printf(
        _("'%s' is a %s integer image: nothing in it can lie above 1.0, so there is nothing to "
          "tone-map. HDR to SDR works on half, float and double images."),
        image_name ? image_name : "", depth);
    // The copy has to be made before g_free releases the formatted text.
    std::string message = text;
    g_free(text);
    return message;
}

// The result borrows the samples: it holds only as long as the vector is neither resized nor
// destroyed. The stride is in bytes, so a row of 100 RGBA pixels is 100 * 4 * 4 = 1600.
ToneSource tone_source(const LinearPixels& pixels) {
    ToneSource s;
    s.pixels = pixels.samples.data();
    s.stride = static_cast<std::size_t>(pixels.region.width) * pixels.channels * sizeof(float);
    s.width = static_cast<std::uint32_t>(pixels.region.width);
    s.height = static_cast<std::uint32_t>(pixels.region.height);
    s.sample = ToneInput::Float;
    s.channels = static_cast<std::uint32_t>(pixels.channels);
    return s;
}

bool read_linear(GeglBuffer* buffer, const Babl* own_format, const GeglRectangle& region,
                 LinearPixels* out) {
    // The channel count comes from the drawable's format, so grey stays grey and alpha is kept.
    // All checks run before *out is touched; a refused call leaves it as it was.
    const int channels = babl_format_get_n_components(own_format);
    if (buffer == nullptr || channels < 1 || channels > 4 || region.width <= 0 ||
        region.height <= 0)
        return false;
    out->channels = channels;
    out->region = region;
    // The cast comes first so that the whole product is computed as size_t, not int. A failed
    // allocation throws std::bad_alloc, which tone_map_drawable turns into an error text.
    out->samples.assign(static_cast<std::size_t>(region.width) * region.height * channels, 0.0f);
    // GEGL converts to linear float while copying. The automatic row stride packs rows without
    // padding, which tone_source's stride and crop's offsets rely on.
    gegl_buffer_get(buffer, &region, 1.0, float_format(channels, 0, space_of(own_format)),
                    out->samples.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    return true;
}

LinearPixels crop(const LinearPixels& whole, const GeglRectangle& part) {
    LinearPixels out;
    GeglRectangle inside{};
    // Without any overlap the result has no samples, zero channels and an empty region.
    if (!gegl_rectangle_intersect(&inside, &whole.region, &part)) return out;
    out.channels = whole.channels;
    // The region stays in the buffer's coordinates, not relative to the whole.
    out.region = inside;
    const std::size_t row = static_cast<std::size_t>(inside.width) * whole.channels;
    out.samples.resize(row * inside.height);
    for (gint y = 0; y < inside.height; ++y) {
        // Offsets count samples from the first one of the whole. With the whole at (10, 20), 100
        // wide and 3 channels, a part at (15, 22) starts at (2 * 100 + 5) * 3 = 615.
        const std::size_t from =
            (static_cast<std::size_t>(inside.y - whole.region.y + y) * whole.region.width +
             (inside.x - whole.region.x)) * whole.channels;
        std::memcpy(out.samples.data() + row * y, whole.samples.data() + from, row * sizeof(float));
    }
    return out;
}

bool map_linear(LinearPixels* pixels, const ToneMapSettings& settings, const HdrSummary* summary) {
    // Source and target share one block of samples and one stride, so the linear input is
    // overwritten by the result.
    const ToneSource source = tone_source(*pixels);
    ToneTarget target;
    target.pixels = pixels->samples.data();
    target.stride = source.stride;
    target.sample = ToneOutput::Float;
    return tone_map(source, target, settings, summary);
}

void write_mapped(GeglBuffer* target, const Babl* own_format, GimpPrecision precision,
                  LinearPixels* pixels) {
    const int channels = pixels->channels;
    const Babl* space = space_of(own_format);
    const Babl* linear = float_format(channels, 0, space);
    const Babl* written = float_format(channels, curve_kind(precision), space);
    // babl_process counts pixels, not samples, so the channels are left out of this product.
    const std::size_t count =
        static_cast<std::size_t>(pixels->region.width) * pixels->region.height;
    // babl hands out one pointer per format and space, so comparing pointers is enough. For a
    // linear precision they are equal and the samples are written as they came.
    if (written != linear) {
        // The curve's conversion may round a hair past 1.0 or below 0.
        babl_process(babl_fish(linear, written), pixels->samples.data(), pixels->samples.data(),
                     static_cast<long>(count));
        // Alpha is skipped by the clamp: for RGBA only the first three of each four samples are
        // limited.
        const int colours = has_alpha(channels) ? channels - 1 : channels;
        float* s = pixels->samples.data();
        for (std::size_t i = 0; i < count; ++i, s += channels)
            for (int c = 0; c < colours; ++c) s[c] = std::clamp(s[c], 0.0f, 1.0f);
    }
    // The buffer converts from these floats to its own sample type, so one path serves half, float
    // and double.
    gegl_buffer_set(target, &pixels->region, 0, written, pixels->samples.data(),
                    GEGL_AUTO_ROWSTRIDE);
}

std::vector<guint8> display_bytes(const LinearPixels& pixels, const Babl* own_format) {
    static const char* const kNames[4] = {"Y' u8", "Y'A u8", "R'G'B' u8", "R'G'B'A u8"};
    const Babl* space = space_of(own_format);
    const std::size_t count =
        static_cast<std::size_t>(pixels.region.width) * pixels.region.height;
    // One byte per sample, rows packed: a row takes width * channels bytes. The linear pixels are
    // left unchanged.
    std::vector<guint8> out(count * pixels.channels);
    babl_process(babl_fish(float_format(pixels.channels, 0, space),
                           babl_format_with_space(kNames[pixels.channels - 1], space)),
                 pixels.samples.data(), out.data(), static_cast<long>(count));
    return out;
}

bool tone_map_drawable(GeglBuffer* source, GeglBuffer* target, const Babl* own_format,
                       GimpPrecision precision, const GeglRectangle& region,
                       const ToneMapSettings& settings, std::string* error) {
    LinearPixels pixels;
    try {
        if (!read_linear(source, own_format, region, &pixels)) {
            *error = _("its pixels could not be read");
            return false;
        }
    } catch (const std::bad_alloc&) {
        *error = _("out of memory");
        return false;
    }
    // No summary is passed, since these pixels are the full region; the preview maps a crop and
    // has to pass one.
    if (!map_linear(&pixels, settings)) {
        *error = _("out of memory while mapping its pixels");
        return false;
    }
    // The target is first touched here, so every failure above leaves it unwritten.
    write_mapped(target, own_format, precision, &pixels);
    return true;
}

const HdrSummary* preview_summary(PreviewSource* source, GamutMode gamut) {
    // Slot 1 belongs to Desaturate, slot 0 to any other mode.
    const int i = gamut == GamutMode::Desaturate ? 1 : 0;
    if (!source->analysed[i]) {
        // A failed analysis leaves the flag unset, so the next call tries again. Once set, the
        // flag is not cleared here: putting other pixels into the source requires resetting both
        // flags.
        if (!analyse_hdr(tone_source(source->whole), gamut, &source->summaries[i])) return nullptr;
        source->analysed[i] = true;
    }
    // The pointer leads into the source and must not outlive it.
    return &source->summaries[i];
}

void draw_mapped_preview(GimpPreview* preview, PreviewSource* source,
                         const ToneMapSettings& settings, const Babl* own_format) {
    gint x = 0, y = 0, w = 0, h = 0;
    gimp_preview_get_position(preview, &x, &y);
    gimp_preview_get_size(preview, &w, &h);
    const GeglRectangle part = {x, y, w, h};
    // A copy is needed because map_linear overwrites its input, while the whole must stay linear
    // for the next redraw.
    LinearPixels shown = crop(source->whole, part);
    // A preview area reaching past the region that was read comes back smaller from crop. Nothing
    // is drawn then, as the row stride below assumes the full width w.
    if (shown.region.width != w || shown.region.height != h) return;
    const HdrSummary* summary = preview_summary(source, clamped_settings(settings).gamut);
    if (summary == nullptr || !map_linear(&shown, settings, summary)) return;
    const std::vector<guint8> bytes = display_bytes(shown, own_format);
    // The row stride is in bytes, which equals samples per row for 8-bit data.
    gimp_preview_draw_buffer(preview, bytes.data(), w * shown.channels);
}
