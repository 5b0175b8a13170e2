// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a drawable's buffer, space and profile in libgimp 2.10 for read_buffer_pixels.
#include "gimp2/drawable_pixels.h"

#include <gegl.h>

#include "shell/gobject_ptr.h"

bool read_drawable_pixels(gint32 image, gint32 drawable, const ExportFormat& format,
                          std::uint8_t* pixels, std::size_t stride) {
    const GObjectPtr<GeglBuffer> buffer(gimp_drawable_get_buffer(drawable));
    const bool rgb = gimp_image_base_type(image) == GIMP_RGB;
    // The image's own space, as GIMP encodes the drawable; grey has no primaries.
    const Babl* space = rgb ? babl_format_get_space(gimp_drawable_get_format(drawable)) : nullptr;
    const ProfilePtr profile(rgb ? gimp_image_get_color_profile(image) : nullptr);
    return read_buffer_pixels(buffer.get(), space,
                              is_linear_precision(gimp_image_get_precision(image)), profile.get(),
                              format, pixels, stride);
}
