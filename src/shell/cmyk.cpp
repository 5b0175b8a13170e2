// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the CMYK profile and converting through a GIMP colour transform.
#include "shell/cmyk.h"

#include "shell/libgimp_c.h"

#include <memory>
#include <string>

#include "core/jxr/sizes.h"
#include "shell/gobject_ptr.h"

namespace {

// The file's own profile when it is a CMYK one, else the preferences'.
ProfilePtr cmyk_profile_for(const std::vector<std::uint8_t>& embedded) {
    if (!embedded.empty()) {
        ProfilePtr profile(gimp_color_profile_new_from_icc_profile(embedded.data(), embedded.size(),
                                                                   nullptr));
        // An embedded profile that fails to parse, or parses as RGB or grey, is passed over here
        // and the preferences are tried instead.
        if (profile && gimp_color_profile_is_cmyk(profile.get())) return profile;
    }
    GimpColorConfig* config = gimp_get_color_configuration();
    if (config == nullptr) return nullptr;
    ProfilePtr profile(gimp_color_config_get_cmyk_color_profile(config, nullptr));
    // The profile carries its own reference, so the configuration can be released before the
    // profile is checked.
    g_object_unref(config);
    if (profile && gimp_color_profile_is_cmyk(profile.get())) return profile;
    return nullptr;
}

}  // namespace

Error convert_cmyk_to_rgb(DecodedImage* image) {
    PixelLayout& layout = image->layout;
    // Every sample type other than U16 takes the 8-bit formats below.
    const bool wide = layout.sample == SampleType::U16;
    const std::string type = wide ? " u16" : " u8";
    const Babl* from = babl_format((std::string(layout.alpha ? "CMYKA" : "CMYK") + type).c_str());
    const Babl* to = babl_format((std::string(layout.alpha ? "R'G'B'A" : "R'G'B'") + type).c_str());

    // The new layout is built in a copy because `layout` refers to the image's own, which must
    // keep describing the CMYK pixels until they are replaced. With alpha, five channels become
    // four; without it, four become three.
    PixelLayout rgb = layout;
    rgb.cmyk = false;
    rgb.channels = layout.alpha ? 4 : 3;
    std::size_t pixels = 0, size = 0;
    // Both products are checked, so dimensions too large for size_t end as OutOfMemory instead of
    // wrapping round to a small buffer.
    if (!checked_mul(static_cast<std::size_t>(image->width), static_cast<std::size_t>(image->height),
                     &pixels) ||
        !checked_mul(pixels, pixel_bytes(rgb), &size))
        return error_of(ErrorCode::OutOfMemory);
    jxr::AlignedBuffer out = jxr::aligned_buffer(size);
    if (!out) return error_of(ErrorCode::OutOfMemory);

    const ProfilePtr cmyk = cmyk_profile_for(image->metadata.icc_profile);
    TransformPtr transform;
    if (cmyk) {
        const ProfilePtr srgb(gimp_color_profile_new_rgb_srgb());
        transform.reset(gimp_color_transform_new(
            cmyk.get(), from, srgb.get(), to, GIMP_COLOR_RENDERING_INTENT_PERCEPTUAL,
            static_cast<GimpColorTransformFlags>(GIMP_COLOR_TRANSFORM_FLAGS_NOOPTIMIZE |
                                                 GIMP_COLOR_TRANSFORM_FLAGS_BLACK_POINT_COMPENSATION)));
    }
    // The transform is null when no CMYK profile was found or when GIMP could not build one from
    // it; both cases take babl's conversion, which uses no profile.
    if (transform) {
        gimp_color_transform_process_pixels(transform.get(), from, image->pixels.get(), to,
                                            out.get(), pixels);
    } else {
        babl_process(babl_fish(from, to), image->pixels.get(), out.get(), static_cast<long>(pixels));
    }
    // Pixels and layout change together, after the last step that can fail, so an error return
    // leaves the image as it came.
    image->pixels = jxr::pixels_from(std::move(out));
    layout = rgb;
    return Error{};
}
