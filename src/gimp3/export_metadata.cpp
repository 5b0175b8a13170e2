#include "gimp3/export_metadata.h"

#include <optional>
#include <string>

#include "shell/export_metadata.h"
#include "shell/gobject_ptr.h"
#include "shell/metadata_tags.h"

namespace {

constexpr char kMimeType[] = "image/vnd.ms-photo";

bool image_has_comment(GimpImage* image) {
    GimpParasite* parasite = gimp_image_get_parasite(image, "gimp-comment");
    if (parasite == nullptr) return false;
    gimp_parasite_free(parasite);
    return true;
}

bool flag(GimpProcedureConfig* config, const char* name) {
    gboolean on = FALSE;
    g_object_get(config, name, &on, nullptr);
    return on != FALSE;
}

}  // namespace

void collect_export3_metadata(GimpImage* image, GimpProcedureConfig* config, gint width,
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
    // The comment of the dialog or the arguments; the preparation put the
    // image's own into the Exif tags, which a refused comment takes out.
    std::optional<std::string> comment;
    if (flag(config, "include-comment")) {
        gchar* text = nullptr;
        g_object_get(config, "gimp-comment", &text, nullptr);
        comment = valid_utf8(text ? text : "");
        g_free(text);
    } else if (image_has_comment(image)) {
        comment = std::string();
    }
    gather_export_metadata(metadata.get(), comment, choice, width, height, out);
}
