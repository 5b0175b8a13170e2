// SPDX-License-Identifier: GPL-3.0-or-later
// Clearing the HDR marks from a tone-mapped image's metadata and recording the file it came from.
#include "gimp3/tone_mapped_image.h"

#include <cstring>
#include <string>

#include "core/settings/export_choices.h"
#include "shell/gobject_ptr.h"
#include "shell/metadata_tags.h"

namespace {

// Searched for as a substring, so whatever scheme precedes it or path follows it in the namespace
// URI does not matter.
constexpr char kGameCaptureNamespace[] = "ns.microsoft.com/gamedvr";
constexpr const char* kColorSpaceTags[] = {"Exif.Photo.ColorSpace", "Xmp.exif.ColorSpace"};

// A tag whose namespace cannot be resolved gives a null URI and counts as not found, so
// drop_hdr_marks keeps it.
bool in_game_capture_namespace(const char* tag) {
    gchar* uri = gexiv2_metadata_try_get_xmp_namespace_for_tag(tag, nullptr);
    const bool found = uri != nullptr && std::strstr(uri, kGameCaptureNamespace) != nullptr;
    g_free(uri);
    return found;
}

}  // namespace

void drop_hdr_marks(GimpImage* image, GimpMetadata* metadata) {
    if (metadata == nullptr) return;
    // Fetched only to learn whether the image carries metadata; the edits below go to the caller's
    // object.
    MetadataPtr attached(gimp_image_get_metadata(image));
    if (!attached) return;
    GExiv2Metadata* m = exiv2(metadata);
    // A tag is rewritten only where it already exists; none is added.
    for (const char* tag : kColorSpaceTags)
        if (has_tag(metadata, tag)) set_tag(m, tag, "1");
    // The list is a separate copy of the tag names, so clearing tags during the walk does not
    // disturb it.
    if (gchar** tags = gexiv2_metadata_get_xmp_tags(m)) {
        for (gchar** t = tags; *t != nullptr; ++t)
            if (in_game_capture_namespace(*t)) gexiv2_metadata_try_clear_tag(m, *t, nullptr);
        g_strfreev(tags);
    }
    // Comes last, so that the image receives the metadata with the edits above already made.
    gimp_image_set_metadata(image, metadata);
}

void mark_tone_mapped(GimpImage* image, GFile* file) {
    gimp_image_detach_parasite(image, kCodedSettingsParasite);
    gchar* uri = g_file_get_uri(file);
    // Persistent: an XCF of the image still knows where its pixels came from.
    const ParasitePtr parasite(gimp_parasite_new(kToneMappedParasite, GIMP_PARASITE_PERSISTENT,
                                                 static_cast<guint32>(std::strlen(uri)), uri));
    // The parasite has its own copy of the URI, stored by strlen and therefore without the closing
    // NUL.
    g_free(uri);
    if (parasite) gimp_image_attach_parasite(image, parasite.get());
}

bool tone_mapped_from(GimpImage* image, GFile* file) {
    const ParasitePtr parasite(gimp_image_get_parasite(image, kToneMappedParasite));
    if (!parasite) return false;
    guint32 size = 0;
    const auto* data = static_cast<const char*>(gimp_parasite_get_data(parasite.get(), &size));
    // An empty record names no file, so it matches nothing.
    if (data == nullptr || size == 0) return false;
    const std::string uri(data, size);
    GFile* source = g_file_new_for_uri(uri.c_str());
    // Compares locations rather than contents, so the source need not exist any more.
    const bool same = g_file_equal(source, file) != FALSE;
    g_object_unref(source);
    return same;
}
