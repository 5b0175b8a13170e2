// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the written pixel format from the image and the settings.
#include "gimp3/export_format.h"

#include "shell/bilevel_colormap.h"
#include "shell/image_component.h"

namespace {

// True when the image's colour map is exactly black, white (polarity 0) or
// white, black (polarity 1); *polarity is only set then.
bool bilevel_palette_polarity(GimpImage* image, int* polarity) {
    GimpPalette* palette = gimp_image_get_palette(image);
    if (palette == nullptr) return false;
    gint colours = 0;
    gsize size = 0;
    guint8* map = gimp_palette_get_colormap(palette, babl_format("R'G'B' u8"), &colours, &size);
    const bool bilevel =
        size == sizeof(BilevelColormap::bytes) && is_bilevel_colormap(map, colours, polarity);
    g_free(map);
    return bilevel;
}

}  // namespace

WrittenFormat choose_format(GimpImage* image, GimpDrawable* drawable, int32_t sample_format) {
    const GimpImageBaseType base = gimp_image_get_base_type(image);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    int polarity = 0;
    // "auto" keeps an image indexed to black and white as one bit per pixel;
    // an explicit format writes it as the colour image it shows.
    if (base == GIMP_INDEXED && !alpha && sample_format == 0 &&
        bilevel_palette_polarity(image, &polarity))
        return {&black_white_format(), nullptr, SampleType::U8, polarity};
    SampleType depth = SampleType::U8;
    choose_sample_depth(sample_format, component_of(gimp_image_get_precision(image)), &depth);
    const ExportFormat& f = export_format(depth, export_layout(base != GIMP_GRAY, alpha));
    return {&f, &f, depth, 0};
}
