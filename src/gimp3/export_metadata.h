// SPDX-License-Identifier: GPL-3.0-or-later
// What "file-jxr-export" writes besides the pixels, from the image and the
// procedure's standard metadata arguments.
#pragma once

#include <libgimp/gimp.h>

#include "core/metadata/file_metadata.h"

// The image's profile (none for the built-in one, none for scRGB samples)
// and its metadata as gimp_image_metadata_save_prepare stamps it, filtered
// by the config's "include-exif", "include-xmp", "include-iptc",
// "include-color-profile" and "include-comment" (with "gimp-comment").
void collect_export_metadata(GimpImage* image, GimpProcedureConfig* config, gint width,
                             gint height, bool scrgb_samples, FileMetadata* out);
