// SPDX-License-Identifier: GPL-3.0-or-later
// What an export writes besides the pixels, gathered from GIMP's profile and
// metadata objects (libgimp 2.10 and 3.0 alike; the image itself is each
// shell's own).
#pragma once

#include <libgimp/gimp.h>

#include <optional>
#include <string>

#include "core/metadata/file_metadata.h"

// What an export writes.
struct MetadataChoice {
    bool exif = true;
    bool xmp = true;
    bool profile = true;
    bool iptc = true;
};

// GIMP's export preferences (gimprc's "export-metadata-exif",
// "export-metadata-xmp", "export-metadata-iptc", "export-color-profile").
MetadataChoice metadata_choice_from_preferences();

// The profile's ICC bytes into out->icc_profile: its sRGB-curve variant
// when it is linear (integer samples keep the image's curve); nothing for
// a null profile.
void gather_export_profile(GimpColorProfile* profile, FileMetadata* out);

// The blocks chosen from `metadata` (which this changes; null when the
// image has none) into `out`, the profile left alone: the stale tags
// brought up to date for a `width` x `height` file and, as GIMP's own
// exporters do, GIMP as the software, now as the modification time and the
// `comment` as the ImageDescription and UserComment. A comment replaces the
// file's description; none, or an empty one, leaves it as `metadata` holds it.
void gather_export_metadata(GimpMetadata* metadata, const std::optional<std::string>& comment,
                            const MetadataChoice& choice, gint width, gint height,
                            FileMetadata* out);
