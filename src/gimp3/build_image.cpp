// SPDX-License-Identifier: GPL-3.0-or-later
// The new GIMP 3 image for decoded pixels: its layer, palette, pixels and the error when it fails.
#include "gimp3/build_image.h"

#include <gegl.h>

#include <glib/gi18n-lib.h>

#include "shell/bilevel_colormap.h"
#include "shell/image_layout.h"

namespace {

// Black/white maps: with a zero flag a set bit (index 1) is white.
void set_bilevel_colormap(GimpImage* image, int black_white) {
    BilevelColormap map = bilevel_colormap(black_white);
    gimp_palette_set_colormap(gimp_image_get_palette(image), babl_format("R'G'B' u8"), map.bytes,
                              sizeof map.bytes);
}

void set_creation_error(GFile* file, const DecodedImage& decoded, GError** error) {
    gchar* message = image_creation_failure(gimp_file_get_utf8_name(file), decoded);
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, message);
    g_free(message);
}

}  // namespace

GimpImage* build_image(GFile* file, const DecodedImage& decoded, GimpColorProfile* profile,
                       GError** error) {
    const LayerTypes types = layer_types_for(decoded.layout);
    GimpImage* image = gimp_image_new_with_precision(decoded.width, decoded.height, types.base,
                                                     precision_for(decoded.layout));
    if (image == nullptr) {
        set_creation_error(file, decoded, error);
        return nullptr;
    }
    // A file may declare 0 x 0 (an encoder never told its resolution); the
    // host refuses such values with an error, so the image keeps its default.
    if (resolution_is_valid(decoded.xres) && resolution_is_valid(decoded.yres))
        gimp_image_set_resolution(image, decoded.xres, decoded.yres);
    if (types.base == GIMP_INDEXED) set_bilevel_colormap(image, decoded.black_white);
    // Before the layer, whose format then carries the profile's space.
    if (profile != nullptr) gimp_image_set_color_profile(image, profile);
    GimpLayer* layer = gimp_layer_new(image, "Background", decoded.width, decoded.height,
                                      types.layer, 100.0,
                                      gimp_image_get_default_new_layer_mode(image));
    GeglBuffer* buffer = nullptr;
    if (layer == nullptr || !gimp_image_insert_layer(image, layer, nullptr, 0) ||
        (buffer = gimp_drawable_get_buffer(GIMP_DRAWABLE(layer))) == nullptr) {
        gimp_image_delete(image);
        set_creation_error(file, decoded, error);
        return nullptr;
    }
    // The layer's own space: a plain babl format would be converted from
    // sRGB into the image's profile. Indices go in as they are.
    const Babl* layer_format = gimp_drawable_get_format(GIMP_DRAWABLE(layer));
    const Babl* format =
        types.base == GIMP_INDEXED
            ? layer_format
            : babl_format_with_space(babl_format_name(decoded.layout).c_str(), layer_format);
    const GeglRectangle whole = {0, 0, decoded.width, decoded.height};
    gegl_buffer_set(buffer, &whole, 0, format, decoded.pixels.get(), GEGL_AUTO_ROWSTRIDE);
    // Unreferencing flushes what is left to the host.
    g_object_unref(buffer);
    return image;
}
