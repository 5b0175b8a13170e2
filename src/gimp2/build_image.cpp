// SPDX-License-Identifier: GPL-3.0-or-later
// The new image for decoded pixels: its layer, colour map, pixels and the messages when it fails.
#include "gimp2/build_image.h"

#include <gegl.h>
#include <glib/gi18n-lib.h>

#include <string>

#include "shell/bilevel_colormap.h"

namespace {

// Black/white maps: with a zero flag a set bit (index 1) is white.
void set_bilevel_colormap(gint32 image, int black_white) {
    gimp_image_set_colormap(image, bilevel_colormap(black_white).bytes, 2);
}

// -1 when the host could create no such image or layer; nothing is left then.
gint32 new_image(const char* filename, const DecodedImage& decoded, gint32* layer) {
    const LayerTypes types = layer_types_for(decoded.layout);
    const gint32 image =
        needs_gegl(decoded.layout)
            ? gimp_image_new_with_precision(decoded.width, decoded.height, types.base,
                                            precision_for(decoded.layout))
            : gimp_image_new(decoded.width, decoded.height, types.base);
    if (image == -1) return -1;
    gimp_image_set_filename(image, filename);
    // A file may declare 0 x 0 (an encoder never told its resolution); the
    // host refuses such values with an error, so the image keeps its default.
    if (resolution_is_valid(decoded.xres) && resolution_is_valid(decoded.yres)) {
        gimp_image_set_resolution(image, decoded.xres, decoded.yres);
    }
    if (types.base == GIMP_INDEXED) set_bilevel_colormap(image, decoded.black_white);
    // 8-bit images get the mode "file-jxr-load" always gave; the others the
    // one GIMP gives new layers of their precision.
    const GimpLayerMode mode = needs_gegl(decoded.layout)
                                   ? gimp_image_get_default_new_layer_mode(image)
                                   : GIMP_LAYER_MODE_NORMAL_LEGACY;
    *layer = gimp_layer_new(image, "Background", decoded.width, decoded.height, types.layer, 100.0,
                            mode);
    if (*layer == -1) {
        gimp_image_delete(image);
        return -1;
    }
    return image;
}

}  // namespace

const gchar* message_for_code(ErrorCode code) {
    switch (code) {
        case ErrorCode::FileIO: return "Error opening file.";
        case ErrorCode::OutOfMemory: return "Out of memory.";
        default: return "An error occurred during image loading.";
    }
}

gchar* load_failure_text(const Error& error) {
    return g_strdup(error.cause.empty() ? message_for_code(error.code) : error.cause.c_str());
}

bool needs_gegl(const PixelLayout& layout) {
    return layout.sample != SampleType::U8 || layout.cmyk;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

gint32 build_image_8bit(const char* filename, const DecodedImage& decoded) {
    gint32 layer = -1;
    const gint32 image = new_image(filename, decoded, &layer);
    if (image == -1) return -1;
    // The pixels go in before the layer joins the image, as they always have.
    GimpDrawable* drawable = gimp_drawable_get(layer);
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, drawable, 0, 0, decoded.width, decoded.height, TRUE, FALSE);
    gimp_pixel_rgn_set_rect(&region, decoded.pixels.get(), 0, 0, decoded.width, decoded.height);
    gimp_drawable_update(layer, 0, 0, decoded.width, decoded.height);
    const gboolean added = gimp_image_insert_layer(image, layer, -1, 0);
    gimp_drawable_detach(drawable);
    if (!added) {
        gimp_image_delete(image);
        return -1;
    }
    return image;
}

#pragma GCC diagnostic pop

gint32 build_image_precise(const char* filename, const DecodedImage& decoded) {
    gint32 layer = -1;
    const gint32 image = new_image(filename, decoded, &layer);
    if (image == -1) return -1;
    GeglBuffer* buffer = nullptr;
    if (!gimp_image_insert_layer(image, layer, -1, 0) ||
        (buffer = gimp_drawable_get_buffer(layer)) == nullptr) {
        gimp_image_delete(image);
        return -1;
    }
    const GeglRectangle whole = {0, 0, decoded.width, decoded.height};
    gegl_buffer_set(buffer, &whole, 0, babl_format(babl_format_name(decoded.layout).c_str()),
                    decoded.pixels.get(), GEGL_AUTO_ROWSTRIDE);
    // Unreferencing flushes what is left to the host.
    g_object_unref(buffer);
    return image;
}
