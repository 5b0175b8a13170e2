// SPDX-License-Identifier: GPL-3.0-or-later
// The layer types, precision and babl format a decoded layout maps to.
#include "shell/image_layout.h"

#include <glib/gi18n-lib.h>

// GIMP 3 names the sRGB-curve precisions "non-linear", 2.10 "gamma" (the
// same values).
#if GIMP_CHECK_VERSION(2, 99, 0)
#define JXR_CURVED(type) GIMP_PRECISION_##type##_NON_LINEAR
#else
// The sample type is pasted into the name: JXR_CURVED(U8) becomes GIMP_PRECISION_U8_GAMMA here.
#define JXR_CURVED(type) GIMP_PRECISION_##type##_GAMMA
#endif

LayerTypes layer_types_for(const PixelLayout& layout) {
    // Tested first, so a bilevel layout becomes indexed whatever its grey and alpha flags say.
    if (layout.bilevel) return {GIMP_INDEXED, GIMP_INDEXED_IMAGE};
    if (layout.grey) return {GIMP_GRAY, layout.alpha ? GIMP_GRAYA_IMAGE : GIMP_GRAY_IMAGE};
    return {GIMP_RGB, layout.alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE};
}

// The linear flag chosen here must agree with babl_format_name, which reads the same flag;
// otherwise samples would pass through a curve when written.
GimpPrecision precision_for(const PixelLayout& layout) {
    switch (layout.sample) {
        case SampleType::U8:
            return layout.linear ? GIMP_PRECISION_U8_LINEAR : JXR_CURVED(U8);
        case SampleType::U16:
            return layout.linear ? GIMP_PRECISION_U16_LINEAR : JXR_CURVED(U16);
        case SampleType::U32:
            return layout.linear ? GIMP_PRECISION_U32_LINEAR : JXR_CURVED(U32);
        case SampleType::Half:
            return layout.linear ? GIMP_PRECISION_HALF_LINEAR : JXR_CURVED(HALF);
        case SampleType::Float:
            return layout.linear ? GIMP_PRECISION_FLOAT_LINEAR : JXR_CURVED(FLOAT);
        case SampleType::Double:
            return layout.linear ? GIMP_PRECISION_DOUBLE_LINEAR : JXR_CURVED(DOUBLE);
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about an unhandled sample type.
    return JXR_CURVED(U8);
}

// Built from colour model, alpha and sample type: linear grey with alpha in half gives "YA half",
// curved RGB with alpha in 8 bits "R'G'B'A u8". The bilevel flag is not looked at.
std::string babl_format_name(const PixelLayout& layout) {
    std::string name = layout.grey ? (layout.linear ? "Y" : "Y'")
                                   : (layout.linear ? "RGB" : "R'G'B'");
    if (layout.alpha) name += "A";
    switch (layout.sample) {
        case SampleType::U8: return name + " u8";
        case SampleType::U16: return name + " u16";
        case SampleType::U32: return name + " u32";
        case SampleType::Half: return name + " half";
        case SampleType::Float: return name + " float";
        case SampleType::Double: return name + " double";
    }
    return name;
}

bool resolution_is_valid(float dpi) {
    // NaN fails both comparisons and is refused, as is zero, which lies below GIMP's minimum.
    return dpi >= GIMP_MIN_RESOLUTION && dpi <= GIMP_MAX_RESOLUTION;
}

gchar* image_creation_failure(const char* name, const DecodedImage& decoded) {
    // Translations must keep the order of the arguments: width, height, name.
    return g_strdup_printf(_("GIMP could not create an image of %d x %d pixels for '%s'."),
                           decoded.width, decoded.height, name);
}
