// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles and metadata between JPEG XR files and GIMP images
// (libgimp and gexiv2; the bytes themselves come from jxrcore).
#pragma once

#include <libgimp/gimp.h>

#include "core/metadata/metadata_read.h"
#include "core/metadata/metadata_write.h"
#include "shell/export_metadata.h"
#include "shell/load_metadata.h"

// Gives `image` the file's RGB or grey profile (its variant for `curve`;
// CMYK ones were used for the conversion and are not attached), its XMP,
// Exif, GPS, IPTC and descriptive fields as GimpMetadata, and its comment
// as the "gimp-comment" parasite. What GIMP cannot take is left out.
void attach_profile_and_metadata(gint32 image, const FileMetadata& metadata,
                                 SampleCurve curve);

// The comment alone, taken as attach_profile_and_metadata takes it: the
// UserComment, else the ImageDescription, else the XMP description.
void attach_file_comment(gint32 image, const FileMetadata& metadata);

// What an export of `image` as a `width` x `height` file writes: the
// image's own profile (none for the built-in one, none for scRGB samples,
// its sRGB-curve variant for integer samples of a linear profile) and its
// metadata with the stale tags brought up to date and, as GIMP's own
// exporters do, GIMP as the software, now as the modification time and the
// image's comment as the ImageDescription and UserComment.
void collect_export_metadata(gint32 image, const MetadataChoice& choice, gint width, gint height,
                             bool scrgb_samples, FileMetadata* out);
