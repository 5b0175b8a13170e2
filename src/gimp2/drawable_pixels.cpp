#include "gimp2/drawable_pixels.h"

#include <gegl.h>

#include <memory>
#include <vector>

#include "shell/gobject_ptr.h"

namespace {

// Rows converted per step on the way to linear sRGB.
constexpr std::size_t kScratchBytes = 4u << 20;

using BufferPtr = GObjectPtr<GeglBuffer>;

// The image's own profile when its pixels need converting to linear sRGB:
// RGB images with a profile that GEGL would not copy as it is.
GimpColorProfile* profile_to_convert(gint32 image, GimpColorProfile* linear) {
    if (gimp_image_base_type(image) != GIMP_RGB) return nullptr;
    ProfilePtr own(gimp_image_get_color_profile(image));
    if (!own || gimp_color_transform_can_gegl_copy(own.get(), linear)) return nullptr;
    return own.release();
}

bool is_linear(GimpPrecision precision) {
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

}  // namespace

bool read_drawable_pixels(gint32 image, gint32 drawable, const ExportFormat& format,
                          U8* pixels, std::size_t stride) {
    const BufferPtr buffer(gimp_drawable_get_buffer(drawable));
    if (!buffer) return false;
    const gint width = gegl_buffer_get_width(buffer.get());
    const gint height = gegl_buffer_get_height(buffer.get());
    // The image's own space, as GIMP encodes the drawable; grey has no primaries.
    const Babl* space = gimp_image_base_type(image) == GIMP_RGB
                            ? babl_format_get_space(gimp_drawable_get_format(drawable))
                            : nullptr;

    if (is_scrgb(format.depth)) {
        // The pixels as GIMP's own display transform takes them: linear or
        // not as the image's precision says, under the image's profile.
        const Babl* source = babl_format_with_space(
            is_linear(gimp_image_get_precision(image)) ? "RGBA float" : "R'G'B'A float", space);
        const Babl* linear = babl_format("RGBA float");
        const ProfilePtr linear_profile(gimp_color_profile_new_rgb_srgb_linear());
        const ProfilePtr own(profile_to_convert(image, linear_profile.get()));
        if (own) {
            const TransformPtr transform(gimp_color_transform_new(
                own.get(), source, linear_profile.get(), linear,
                GIMP_COLOR_RENDERING_INTENT_RELATIVE_COLORIMETRIC,
                GIMP_COLOR_TRANSFORM_FLAGS_NOOPTIMIZE));
            if (!transform) return false;
            const Babl* target = babl_format(format.babl_format);
            const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
            const gint rows = static_cast<gint>(
                std::max<std::size_t>(1, kScratchBytes / (row_floats * sizeof(float))));
            std::vector<float> scratch(row_floats * static_cast<std::size_t>(rows));
            const Babl* fish = babl_fish(linear, target);
            for (gint y = 0; y < height; y += rows) {
                const gint n = std::min(rows, height - y);
                const GeglRectangle band = {0, y, width, n};
                gegl_buffer_get(buffer.get(), &band, 1.0, source, scratch.data(),
                                static_cast<gint>(row_floats * sizeof(float)), GEGL_ABYSS_NONE);
                const gsize count = static_cast<gsize>(width) * static_cast<gsize>(n);
                gimp_color_transform_process_pixels(transform.get(), source, scratch.data(),
                                                    linear, scratch.data(), count);
                for (gint r = 0; r < n; ++r) {
                    babl_process(fish, scratch.data() + static_cast<std::size_t>(r) * row_floats,
                                 pixels + static_cast<std::size_t>(y + r) * stride, width);
                }
            }
            return true;
        }
    }

    const GeglRectangle whole = {0, 0, width, height};
    gegl_buffer_get(buffer.get(), &whole, 1.0, babl_format_with_space(format.babl_format, space),
                    pixels, static_cast<gint>(stride), GEGL_ABYSS_NONE);
    return true;
}
