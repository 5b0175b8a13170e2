// SPDX-License-Identifier: GPL-3.0-or-later
// libgimp's prepared and filtered metadata under the procedure's arguments, the description kept.
#include "gimp3/export_metadata.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/export_metadata.h"
#include "shell/gobject_ptr.h"
#include "shell/load_metadata.h"
#include "shell/metadata_tags.h"
#include "shell/registration.h"

namespace {

bool image_has_comment(GimpImage* image) {
    GimpParasite* parasite = gimp_image_get_parasite(image, kCommentParasite);
    if (parasite == nullptr) return false;
    gimp_parasite_free(parasite);
    return true;
}

// gimp_image_metadata_save_prepare writes the image's comment into these
// whether or not the comment is to be saved.
constexpr const char* kDescriptionTags[] = {"Exif.Image.ImageDescription",
                                            "Exif.Photo.UserComment"};

// The description tags of `prepared` put back as the image's own metadata
// holds them: with the comment off, the file's description stays and the
// comment stays out.
void restore_description(GimpImage* image, GimpMetadata* prepared) {
    if (prepared == nullptr) return;
    MetadataPtr own(gimp_image_get_metadata(image));
    for (const char* tag : kDescriptionTags) {
        gchar* value =
            own ? gexiv2_metadata_try_get_tag_string(exiv2(own.get()), tag, nullptr) : nullptr;
        if (value)
            set_tag(exiv2(prepared), tag, value);
        else
            gexiv2_metadata_try_clear_tag(exiv2(prepared), tag, nullptr);
        g_free(value);
    }
}

// The chosen blocks the image holds, copied by libgimp's filter for
// exporters that write their metadata themselves: into a fresh object with
// the XMP arrays and structures (xmpMM:History, ...) declared, which the
// image's metadata reaches a plug-in without and no XMP packet can be made
// without. The prepared metadata itself where the filter gives nothing.
MetadataPtr filtered_metadata(GimpImage* image, MetadataPtr prepared, const MetadataChoice& choice) {
    if (!prepared) return prepared;
    GExiv2Metadata* m = exiv2(prepared.get());
    int flags = 0;
    if (choice.exif && gexiv2_metadata_has_exif(m)) flags |= GIMP_METADATA_SAVE_EXIF;
    if (choice.xmp && gexiv2_metadata_has_xmp(m)) flags |= GIMP_METADATA_SAVE_XMP;
    if (choice.iptc && gexiv2_metadata_has_iptc(m)) flags |= GIMP_METADATA_SAVE_IPTC;
    if (flags == 0) return prepared;
    GError* error = nullptr;
    MetadataPtr filtered(gimp_image_metadata_save_filter(
        image, kMimeType, prepared.get(), static_cast<GimpMetadataSaveFlags>(flags), nullptr,
        &error));
    g_clear_error(&error);
    return filtered ? std::move(filtered) : std::move(prepared);
}

bool flag(GimpProcedureConfig* config, const char* name) {
    gboolean on = FALSE;
    g_object_get(config, name, &on, nullptr);
    return on != FALSE;
}

}  // namespace

void collect_export_metadata(GimpImage* image, GimpProcedureConfig* config, gint width,
                             gint height, bool scrgb_samples, FileMetadata* out) {
    *out = FileMetadata{};
    MetadataChoice choice;
    choice.exif = flag(config, "include-exif");
    choice.xmp = flag(config, "include-xmp");
    choice.iptc = flag(config, "include-iptc");
    choice.profile = flag(config, "include-color-profile");
    if (choice.profile && !scrgb_samples) {
        ProfilePtr profile(gimp_image_get_color_profile(image));
        gather_export_profile(profile.get(), out);
    }
    if (!choice.exif && !choice.xmp && !choice.iptc) return;

    // With export_metadata off, libgimp prepares nothing: as GIMP's own
    // exporters that write their metadata themselves, prepare it here.
    GimpMetadataSaveFlags suggested = GIMP_METADATA_SAVE_ALL;
    MetadataPtr metadata(gimp_image_metadata_save_prepare(image, kMimeType, &suggested));
    // The comment of the dialog or the arguments replaces the description;
    // an empty one, or the comment off, leaves it as GIMP's exporters do.
    std::optional<std::string> comment;
    if (flag(config, "include-comment")) {
        gchar* text = nullptr;
        g_object_get(config, "gimp-comment", &text, nullptr);
        comment = valid_utf8(text ? text : "");
        g_free(text);
    } else if (image_has_comment(image)) {
        restore_description(image, metadata.get());
    }
    const MetadataPtr written = filtered_metadata(image, std::move(metadata), choice);
    gather_export_metadata(written.get(), comment, choice, width, height, out);
}
