// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a buffer in the file's format; scRGB through a transform to linear sRGB, band by band.
#include "shell/buffer_pixels.h"

#include <algorithm>
#include <vector>

#include "shell/gobject_ptr.h"

namespace {

// Rows converted per step on the way to linear sRGB.
constexpr std::size_t kScratchBytes = 4u << 20;

}  // namespace

bool is_linear_precision(GimpPrecision precision) {
    switch (precision) {
        case GIMP_PRECISION_U8_LINEAR:
        case GIMP_PRECISION_U16_LINEAR:
        case GIMP_PRECISION_U32_LINEAR:
        case GIMP_PRECISION_HALF_LINEAR:
        case GIMP_PRECISION_FLOAT_LINEAR:
        case GIMP_PRECISION_DOUBLE_LINEAR: return true;
        default: return false;
    }
}

bool read_buffer_pixels(GeglBuffer* buffer, const Babl* space, bool linear,
                        GimpColorProfile* rgb_profile, const ExportFormat& format,
                        std::uint8_t* pixels, std::size_t stride) {
    return buffer != nullptr && read_buffer_rows(buffer, space, linear, rgb_profile, format,
                                                 pixels, stride, 0, gegl_buffer_get_height(buffer));
}

bool read_buffer_rows(GeglBuffer* buffer, const Babl* space, bool linear,
                      GimpColorProfile* rgb_profile, const ExportFormat& format,
                      std::uint8_t* pixels, std::size_t stride, gint first_row, gint rows) {
    if (!buffer) return false;
    const gint width = gegl_buffer_get_width(buffer);
    const gint end_row = std::min(gegl_buffer_get_height(buffer), first_row + rows);

    if (is_scrgb(format.depth) && rgb_profile) {
        const ProfilePtr linear_profile(gimp_color_profile_new_rgb_srgb_linear());
        // Only linear sRGB itself needs no transform: GIMP 3 reports every
        // matrix profile as one GEGL may copy, yet its plug-ins' buffers are
        // read in the primaries they are asked for.
        if (!gimp_color_profile_is_equal(rgb_profile, linear_profile.get())) {
            // The pixels as GIMP's own display transform takes them: linear or
            // not as the image's precision says, under the image's profile.
            const Babl* source =
                babl_format_with_space(linear ? "RGBA float" : "R'G'B'A float", space);
            const Babl* target_linear = babl_format("RGBA float");
            const TransformPtr transform(gimp_color_transform_new(
                rgb_profile, source, linear_profile.get(), target_linear,
                GIMP_COLOR_RENDERING_INTENT_RELATIVE_COLORIMETRIC,
                GIMP_COLOR_TRANSFORM_FLAGS_NOOPTIMIZE));
            if (!transform) return false;
            const Babl* target = babl_format(format.babl_format);
            const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
            const gint step = static_cast<gint>(
                std::max<std::size_t>(1, kScratchBytes / (row_floats * sizeof(float))));
            std::vector<float> scratch(row_floats * static_cast<std::size_t>(step));
            const Babl* fish = babl_fish(target_linear, target);
            for (gint y = first_row; y < end_row; y += step) {
                const gint n = std::min(step, end_row - y);
                const GeglRectangle band = {0, y, width, n};
                gegl_buffer_get(buffer, &band, 1.0, source, scratch.data(),
                                static_cast<gint>(row_floats * sizeof(float)), GEGL_ABYSS_NONE);
                const gsize count = static_cast<gsize>(width) * static_cast<gsize>(n);
                gimp_color_transform_process_pixels(transform.get(), source, scratch.data(),
                                                    target_linear, scratch.data(), count);
                for (gint r = 0; r < n; ++r) {
                    babl_process(fish, scratch.data() + static_cast<std::size_t>(r) * row_floats,
                                 pixels + static_cast<std::size_t>(y + r) * stride, width);
                }
            }
            return true;
        }
    }

    if (end_row <= first_row) return true;
    const GeglRectangle band = {0, first_row, width, end_row - first_row};
    gegl_buffer_get(buffer, &band, 1.0, babl_format_with_space(format.babl_format, space),
                    pixels + static_cast<std::size_t>(first_row) * stride,
                    static_cast<gint>(stride), GEGL_ABYSS_NONE);
    return true;
}
