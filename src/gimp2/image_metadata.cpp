#include "gimp2/image_metadata.h"

#include <gexiv2/gexiv2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/metadata/iptc_iim.h"
#include "shell/gobject_ptr.h"
#include "shell/metadata_tags.h"

namespace {

// Every tag that `list` names in `from`, copied into `to` value by value.
void copy_tags(GExiv2Metadata* from, gchar** (*list)(GExiv2Metadata*), GimpMetadata* to) {
    gchar** tags = list(from);
    for (gchar** t = tags; t && *t; ++t) {
        if (gexiv2_metadata_try_tag_supports_multiple_values(from, *t, nullptr)) {
            gchar** values = gexiv2_metadata_try_get_tag_multiple(from, *t, nullptr);
            if (values)
                gexiv2_metadata_try_set_tag_multiple(exiv2(to), *t,
                                                     const_cast<const gchar**>(values), nullptr);
            g_strfreev(values);
        } else {
            gchar* value = gexiv2_metadata_try_get_tag_string(from, *t, nullptr);
            if (value) set_tag(exiv2(to), *t, value);
            g_free(value);
        }
    }
    g_strfreev(tags);
}

// The Exif and GPS tags of a TIFF blob, copied tag by tag: unlike
// gimp_metadata_set_from_exif, no 64 KiB limit.
void add_exif(GimpMetadata* metadata, const std::vector<U8>& tiff) {
    if (Exiv2Ptr parsed = parse_buffer(tiff))
        copy_tags(parsed.get(), gexiv2_metadata_get_exif_tags, metadata);
}

// exiv2 reads IPTC-IIM only inside an image format it knows.
void add_iptc(GimpMetadata* metadata, const std::vector<U8>& iim) {
    if (Exiv2Ptr parsed = parse_buffer(jpeg_holding_iptc(iim)))
        copy_tags(parsed.get(), gexiv2_metadata_get_iptc_tags, metadata);
}

constexpr char kCommentParasite[] = "gimp-comment";
constexpr char kUserCommentTag[] = "Exif.Photo.UserComment";
constexpr char kDescriptionTag[] = "Exif.Image.ImageDescription";

struct ParasiteFree {
    void operator()(GimpParasite* p) const { gimp_parasite_free(p); }
};
using ParasitePtr = std::unique_ptr<GimpParasite, ParasiteFree>;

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

// What GIMP's loaders take as the image's comment: the UserComment, else
// the ImageDescription (the file's own field before one that exiv2 made
// from XMP), else the XMP description. Blank ones count as none.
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

// As GIMP's loaders attach it: persistent, its text with the NUL.
void attach_comment(gint32 image, const std::string& comment) {
    if (comment.empty()) return;
    ParasitePtr parasite(gimp_parasite_new(kCommentParasite, GIMP_PARASITE_PERSISTENT,
                                           static_cast<guint32>(comment.size() + 1),
                                           comment.c_str()));
    if (parasite) gimp_image_attach_parasite(image, parasite.get());
}

// The image's comment: none without the parasite, "" for an empty one.
std::optional<std::string> image_comment(gint32 image) {
    ParasitePtr parasite(gimp_image_get_parasite(image, kCommentParasite));
    if (!parasite) return std::nullopt;
    const auto* data = static_cast<const char*>(gimp_parasite_data(parasite.get()));
    std::string text = data ? std::string(data, gimp_parasite_data_size(parasite.get())) : "";
    return valid_utf8(text.substr(0, text.find('\0')));
}

MetadataPtr metadata_for(const FileMetadata& d) {
    const DescriptiveFields& f = d.descriptive;
    bool any_field = f.rating_stars >= 0;
    for (const FieldTag& ft : kFieldTags) any_field = any_field || !(f.*ft.field).empty();
    if (d.xmp.empty() && d.exif.empty() && d.iptc.empty() && !any_field) return nullptr;

    MetadataPtr metadata(gimp_metadata_new());
    if (!metadata) return nullptr;
    // XMP first: parsing it rewrites Exif tags.
    if (!d.xmp.empty())
        gimp_metadata_set_from_xmp(metadata.get(), d.xmp.data(), static_cast<gint>(d.xmp.size()),
                                   nullptr);
    if (!d.exif.empty()) add_exif(metadata.get(), d.exif);
    if (!d.iptc.empty()) add_iptc(metadata.get(), d.iptc);
    for (const FieldTag& ft : kFieldTags) {
        const std::string& value = f.*ft.field;
        if (!value.empty() && !has_tag(metadata.get(), ft.tag))
            set_tag(exiv2(metadata.get()), ft.tag, valid_utf8(value).c_str());
    }
    if (f.rating_stars >= 0 && !has_tag(metadata.get(), kRatingTag))
        gexiv2_metadata_try_set_tag_long(exiv2(metadata.get()), kRatingTag, f.rating_stars, nullptr);
    // The pixels are already turned the way the file asks.
    if (has_tag(metadata.get(), "Xmp.tiff.Orientation"))
        set_tag(exiv2(metadata.get()), "Xmp.tiff.Orientation", "1");
    return metadata;
}

}  // namespace

void attach_profile_and_metadata(gint32 image, const FileMetadata& d, SampleCurve curve) {
    if (!d.icc_profile.empty()) {
        ProfilePtr profile(gimp_color_profile_new_from_icc_profile(d.icc_profile.data(),
                                                                   d.icc_profile.size(), nullptr));
        if (profile && !gimp_color_profile_is_cmyk(profile.get())) {
            // Grey ones too: a curved grey profile on linear samples misreads them.
            ProfilePtr variant;
            if (curve == SampleCurve::Linear)
                variant.reset(gimp_color_profile_new_linear_from_color_profile(profile.get()));
            else if (curve == SampleCurve::Srgb)
                variant.reset(gimp_color_profile_new_srgb_trc_from_color_profile(profile.get()));
            if (variant) profile = std::move(variant);
            // The host refuses a profile of the wrong kind (grey on RGB): left out.
            gimp_image_set_color_profile(image, profile.get());
        }
    }
    MetadataPtr metadata = metadata_for(d);
    if (!metadata) return;
    gimp_image_set_metadata(image, metadata.get());
    attach_comment(image, file_comment(metadata.get(), d.descriptive));
}

void attach_file_comment(gint32 image, const FileMetadata& d) {
    if (MetadataPtr metadata = metadata_for(d))
        attach_comment(image, file_comment(metadata.get(), d.descriptive));
}

void collect_export_metadata(gint32 image, const MetadataChoice& choice, gint width, gint height,
                             bool scrgb_samples, FileMetadata* out) {
    *out = FileMetadata{};
    if (choice.profile && !scrgb_samples) {
        ProfilePtr profile(gimp_image_get_color_profile(image));
        gather_export_profile(profile.get(), out);
    }
    if (!choice.exif && !choice.xmp && !choice.iptc) return;
    MetadataPtr metadata(gimp_image_get_metadata(image));
    gather_export_metadata(metadata.get(), image_comment(image), choice, width, height, out);
}
