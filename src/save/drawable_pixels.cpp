/*
 * Copies all pixels of a drawable into the caller's buffer, in the babl format chosen for the
 * file. For scRGB depths of an RGB image whose profile calls for it, bands of rows pass through a
 * float scratch buffer, a GIMP colour transform to linear sRGB and a babl conversion. Otherwise
 * GEGL converts the whole drawable in one call. GEGL has to be running before that, and the smart
 * pointers drop their GObject references on every return.
 */
#include "save/drawable_pixels.h"

#include <gegl.h>

#include <memory>
#include <vector>

namespace {

// Rows converted per step on the way to linear sRGB.
constexpr std::size_t kScratchBytes = 4u << 20;

// unique_ptr calls its deleter only for a non-null pointer, so g_object_unref never gets null from
// here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using BufferPtr = std::unique_ptr<GeglBuffer, ObjectUnref>;
using ProfilePtr = std::unique_ptr<GimpColorProfile, ObjectUnref>;
using TransformPtr = std::unique_ptr<GimpColorTransform, ObjectUnref>;

// The transform from the image's own profile to linear sRGB, or null when
// the pixels need none (grey images, no profile of its own, or one GEGL
// copies as it is).
GimpColorTransform* scrgb_transform(gint32 image, const Babl* source_format,
                                    const Babl* linear_format) {
    if (gimp_image_base_type(image) != GIMP_RGB) return nullptr;
    const ProfilePtr own(gimp_image_get_color_profile(image));
    if (!own) return nullptr;
    const ProfilePtr linear(gimp_color_profile_new_rgb_srgb_linear());
    if (gimp_color_transform_can_gegl_copy(own.get(), linear.get())) return nullptr;
    return gimp_color_transform_new(own.get(), source_format, linear.get(), linear_format,
                                    GIMP_COLOR_RENDERING_INTENT_RELATIVE_COLORIMETRIC,
                                    GIMP_COLOR_TRANSFORM_FLAGS_NOOPTIMIZE);
}

// Precisions not listed count as non-linear, which makes the caller ask for R'G'B'A samples
// instead of RGBA.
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
        const TransformPtr transform(scrgb_transform(image, source, linear));
        if (transform) {
            const Babl* target = babl_format(format.babl_format);
            const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
            // Four floats a pixel: a row of 4000 pixels takes 64000 bytes, and 4194304 / 64000
            // gives bands of 65 rows. A row larger than the scratch size still gets a band of one.
            const gint rows = static_cast<gint>(
                std::max<std::size_t>(1, kScratchBytes / (row_floats * sizeof(float))));
            std::vector<float> scratch(row_floats * static_cast<std::size_t>(rows));
            const Babl* fish = babl_fish(linear, target);
            for (gint y = 0; y < height; y += rows) {
                // The last band is cut to what is left: height 100 in bands of 65 gives 65, then
                // 35.
                const gint n = std::min(rows, height - y);
                const GeglRectangle band = {0, y, width, n};
                gegl_buffer_get(buffer.get(), &band, 1.0, source, scratch.data(),
                                static_cast<gint>(row_floats * sizeof(float)), GEGL_ABYSS_NONE);
                const gsize count = static_cast<gsize>(width) * static_cast<gsize>(n);
                // Works in place, which fits because source and linear are both four floats a
                // pixel.
                gimp_color_transform_process_pixels(transform.get(), source, scratch.data(),
                                                    linear, scratch.data(), count);
                for (gint r = 0; r < n; ++r) {
                    // One row at a time: scratch rows lie back to back, while the caller's rows
                    // start `stride` bytes apart.
                    babl_process(fish, scratch.data() + static_cast<std::size_t>(r) * row_floats,
                                 pixels + static_cast<std::size_t>(y + r) * stride, width);
                }
            }
            return true;
        }
    }

    // Reached for the other depths and whenever scrgb_transform gave null. GEGL writes straight
    // into the caller's rows, with the format tied to the image's own space.
    const GeglRectangle whole = {0, 0, width, height};
    gegl_buffer_get(buffer.get(), &whole, 1.0, babl_format_with_space(format.babl_format, space),
                    pixels, static_cast<gint>(stride), GEGL_ABYSS_NONE);
    return true;
}
