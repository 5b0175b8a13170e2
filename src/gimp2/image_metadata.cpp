// SPDX-License-Identifier: GPL-3.0-or-later
// The comment parasite, and the profile and metadata attached on load and gathered on export.
#include "gimp2/image_metadata.h"

#include <gexiv2/gexiv2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/gobject_ptr.h"
#include "shell/load_metadata.h"
#include "shell/metadata_tags.h"

namespace {

// Carries colour profiles, metadata and the comment between a GIMP image and FileMetadata. On load
// the profile is attached first, then the metadata object, and the comment is read from that same
// object. On export the output is reset and then filled from the image, as far as the choices ask
// for it.
void attach(gint32 image, const ParasitePtr& parasite) {
    if (parasite) gimp_image_attach_parasite(image, parasite.get());
}

// The image's comment: none without the parasite, "" for an empty one.
std::optional<std::string> image_comment(gint32 image) {
    // libgimp returns a copy of the parasite, which the caller has to free.
    ParasitePtr parasite(gimp_image_get_parasite(image, kCommentParasite));
    if (!parasite) return std::nullopt;
    const auto* data = static_cast<const char*>(gimp_parasite_data(parasite.get()));
    // A parasite is a block of bytes with a size and need not end in NUL, so the size bounds the
    // copy.
    std::string text = data ? std::string(data, gimp_parasite_data_size(parasite.get())) : "";
    // Cuts at the first NUL: the four bytes "abc\0" give "abc". Without one, find returns npos and
    // substr keeps the whole text.
    return valid_utf8(text.substr(0, text.find('\0')));
}

}  // namespace

void attach_profile_and_metadata(gint32 image, const FileMetadata& d, SampleCurve curve) {
    if (ProfilePtr profile = profile_for_image(d.icc_profile, gimp_image_base_type(image), curve))
        gimp_image_set_color_profile(image, profile.get());
    MetadataPtr metadata = metadata_from_file(d);
    // The comment is read from this object, so without it there is none to attach either.
    if (!metadata) return;
    gimp_image_set_metadata(image, metadata.get());
    attach(image, comment_parasite(file_comment(metadata.get(), d.descriptive)));
}

void attach_file_comment(gint32 image, const FileMetadata& d) {
    attach(image, file_comment_parasite(d));
}

void collect_export_metadata(gint32 image, const MetadataChoice& choice, gint width, gint height,
                             bool scrgb_samples, FileMetadata* out) {
    *out = FileMetadata{};
    if (choice.profile && !scrgb_samples) {
        // An image without a profile of its own gives null here.
        ProfilePtr profile(gimp_image_get_color_profile(image));
        gather_export_profile(profile.get(), out);
    }
    // Leaves before the image is asked for metadata, so its comment is not exported then either.
    if (!choice.exif && !choice.xmp && !choice.iptc) return;
    MetadataPtr metadata(gimp_image_get_metadata(image));
    gather_export_metadata(metadata.get(), image_comment(image), choice, width, height, out);
}
