// SPDX-License-Identifier: GPL-3.0-or-later
// The comment parasite, and the file's metadata put into the object libgimp hands the load.
#include "gimp3/load_metadata.h"

#include <memory>
#include <string>

#include "shell/load_metadata.h"
#include "shell/metadata_tags.h"

namespace {

void attach(GimpImage* image, const ParasitePtr& parasite) {
    if (parasite) gimp_image_attach_parasite(image, parasite.get());
}

}  // namespace

void attach_file_metadata(GimpImage* image, GimpMetadata* received, const FileMetadata& file,
                          GimpMetadataLoadFlags* flags) {
    *flags = GIMP_METADATA_LOAD_NONE;
    if (!has_file_metadata(file)) return;
    gexiv2_metadata_clear(exiv2(received));
    fill_metadata(received, file);
    // The host turns an image by the Exif orientation it finds attached.
    if (has_tag(received, "Exif.Image.Orientation"))
        gexiv2_metadata_try_set_tag_long(exiv2(received), "Exif.Image.Orientation", 1, nullptr);
    gimp_image_set_metadata(image, received);
    attach(image, comment_parasite(file_comment(received, file.descriptive)));
}

void attach_file_comment(GimpImage* image, const FileMetadata& file) {
    attach(image, file_comment_parasite(file));
}
