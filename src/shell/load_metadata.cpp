// SPDX-License-Identifier: GPL-3.0-or-later
// Filling a GimpMetadata from a file's Exif, XMP and IPTC, and the comment and profile it gives.
#include "shell/load_metadata.h"

#include <utility>

#include "core/metadata/iptc_iim.h"
#include "shell/metadata_tags.h"

namespace {

constexpr char kUserCommentTag[] = "Exif.Photo.UserComment";
constexpr char kDescriptionTag[] = "Exif.Image.ImageDescription";

// The Exif and GPS tags of a TIFF blob, copied tag by tag: unlike
// gimp_metadata_set_from_exif, no 64 KiB limit.
void add_exif(GimpMetadata* metadata, const std::vector<std::uint8_t>& tiff) {
    if (Exiv2Ptr parsed = parse_buffer(tiff))
        copy_tags(parsed.get(), gexiv2_metadata_get_exif_tags, exiv2(metadata));
}

// exiv2 reads IPTC-IIM only inside an image format it knows.
void add_iptc(GimpMetadata* metadata, const std::vector<std::uint8_t>& iim) {
    if (Exiv2Ptr parsed = parse_buffer(jpeg_holding_iptc(iim)))
        copy_tags(parsed.get(), gexiv2_metadata_get_iptc_tags, exiv2(metadata));
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// exiv2 shows a UserComment's character code before its text ("charset=Ascii
// text"; UCS-2 is already decoded). As GIMP does, the code is dropped and a
// comment exiv2 cannot show as text is none.
std::string user_comment_text(const std::string& shown) {
    std::string s = shown;
    for (const char* code : {"Ascii ", "Jis ", "Unicode ", "Undefined "}) {
        const std::string prefix = std::string("charset=") + code;
        if (s.rfind(prefix, 0) == 0) s = s.substr(prefix.size());
    }
    return s == "binary comment" ? std::string() : s;
}

}  // namespace

ProfilePtr profile_for_image(const std::vector<std::uint8_t>& icc_profile, GimpImageBaseType base,
                             SampleCurve curve) {
    if (icc_profile.empty()) return nullptr;
    ProfilePtr profile(
        gimp_color_profile_new_from_icc_profile(icc_profile.data(), icc_profile.size(), nullptr));
    // An indexed image's map is RGB.
    const bool fits = profile && (base == GIMP_GRAY ? gimp_color_profile_is_gray(profile.get())
                                                    : gimp_color_profile_is_rgb(profile.get()));
    if (!fits) return nullptr;
    // Grey ones too: a curved grey profile on linear samples misreads them.
    ProfilePtr variant;
    if (curve == SampleCurve::Linear)
        variant.reset(gimp_color_profile_new_linear_from_color_profile(profile.get()));
    else if (curve == SampleCurve::Srgb)
        variant.reset(gimp_color_profile_new_srgb_trc_from_color_profile(profile.get()));
    if (variant) profile = std::move(variant);
    return profile;
}

bool has_file_metadata(const FileMetadata& d) {
    bool any_field = d.descriptive.rating_stars >= 0;
    for (const FieldTag& ft : kFieldTags) any_field = any_field || !(d.descriptive.*ft.field).empty();
    return !d.xmp.empty() || !d.exif.empty() || !d.iptc.empty() || any_field;
}

void fill_metadata(GimpMetadata* metadata, const FileMetadata& d) {
    const DescriptiveFields& f = d.descriptive;
    // XMP first: parsing it rewrites Exif tags.
    if (!d.xmp.empty())
        gimp_metadata_set_from_xmp(metadata, d.xmp.data(), static_cast<gint>(d.xmp.size()),
                                   nullptr);
    if (!d.exif.empty()) add_exif(metadata, d.exif);
    if (!d.iptc.empty()) add_iptc(metadata, d.iptc);
    for (const FieldTag& ft : kFieldTags) {
        const std::string& value = f.*ft.field;
        if (!value.empty() && !has_tag(metadata, ft.tag))
            set_tag(exiv2(metadata), ft.tag, valid_utf8(value).c_str());
    }
    if (f.rating_stars >= 0 && !has_tag(metadata, kRatingTag))
        gexiv2_metadata_try_set_tag_long(exiv2(metadata), kRatingTag, f.rating_stars, nullptr);
    // The pixels are already turned the way the file asks.
    if (has_tag(metadata, "Xmp.tiff.Orientation"))
        set_tag(exiv2(metadata), "Xmp.tiff.Orientation", "1");
}

std::string file_comment(GimpMetadata* m, const DescriptiveFields& f) {
    const std::string candidates[] = {
        user_comment_text(tag_text(m, kUserCommentTag)),
        f.image_description,
        tag_text(m, kDescriptionTag),
        tag_text(m, "Xmp.dc.description"),
    };
    for (const std::string& c : candidates)
        if (!blank(c)) return valid_utf8(c);
    return {};
}

ParasitePtr comment_parasite(const std::string& comment) {
    if (comment.empty()) return nullptr;
    return ParasitePtr(gimp_parasite_new(kCommentParasite, GIMP_PARASITE_PERSISTENT,
                                         static_cast<guint32>(comment.size() + 1),
                                         comment.c_str()));
}

MetadataPtr metadata_from_file(const FileMetadata& file) {
    if (!has_file_metadata(file)) return nullptr;
    MetadataPtr metadata(gimp_metadata_new());
    if (metadata) fill_metadata(metadata.get(), file);
    return metadata;
}

ParasitePtr file_comment_parasite(const FileMetadata& file) {
    const MetadataPtr metadata = metadata_from_file(file);
    return metadata ? comment_parasite(file_comment(metadata.get(), file.descriptive)) : nullptr;
}

ParasitePtr coded_settings_parasite(const CodedSettings& coded) {
    const std::string text = coded_settings_text(coded);
    return ParasitePtr(gimp_parasite_new(kCodedSettingsParasite, GIMP_PARASITE_PERSISTENT,
                                         static_cast<guint32>(text.size()), text.c_str()));
}
