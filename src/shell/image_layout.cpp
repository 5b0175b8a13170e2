#include "shell/image_layout.h"

LayerTypes layer_types_for(const PixelLayout& layout) {
    if (layout.bilevel) return {GIMP_INDEXED, GIMP_INDEXED_IMAGE};
    if (layout.grey) return {GIMP_GRAY, layout.alpha ? GIMP_GRAYA_IMAGE : GIMP_GRAY_IMAGE};
    return {GIMP_RGB, layout.alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE};
}

std::string babl_format_name(const PixelLayout& layout) {
    std::string name = layout.grey ? (layout.linear ? "Y" : "Y'")
                                   : (layout.linear ? "RGB" : "R'G'B'");
    if (layout.alpha) name += "A";
    switch (layout.sample) {
        case SampleType::U8: return name + " u8";
        case SampleType::U16: return name + " u16";
        case SampleType::Half: return name + " half";
        case SampleType::Float: return name + " float";
        case SampleType::Double: return name + " double";
    }
    return name;
}

bool resolution_is_valid(Float dpi) {
    return dpi >= GIMP_MIN_RESOLUTION && dpi <= GIMP_MAX_RESOLUTION;
}
