// SPDX-License-Identifier: GPL-3.0-or-later
// What a load attaches to a GIMP 3 image beside the pixels: the file's
// metadata, in the object libgimp handed to the load, and its comment.
#pragma once

#include <libgimp/gimp.h>

#include "core/metadata/file_metadata.h"

// Fills `received` (the load's metadata object; libgimp read nothing into
// it) with what the sandboxed decode read, attaches it to `image` and the
// comment as "gimp-comment", and sets *flags to NONE: the pixels are
// already upright, the profile and resolution are the file's own and the
// comment follows the file's fields, so libgimp's pass after the load
// (which would turn the image again, take the Exif resolution and colour
// space, and pick the comment by other rules) is left out.
void attach_file_metadata(GimpImage* image, GimpMetadata* received, const FileMetadata& file,
                          GimpMetadataLoadFlags* flags);

// The comment alone, as attach_file_metadata takes it.
void attach_file_comment(GimpImage* image, const FileMetadata& file);
