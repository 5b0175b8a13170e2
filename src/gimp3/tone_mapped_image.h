// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a tone-mapped image differ from its HDR file beside the
// pixels: metadata that no longer claims HDR, and the record of where it
// came from, which keeps an export from replacing that file unasked.
#pragma once

#include <libgimp/gimp.h>

// The image parasite naming the file (its URI) an image was tone-mapped from.
inline constexpr char kToneMappedParasite[] = "jxr-tone-mapped";

// Exif ColorSpace (and its XMP copy) becomes 1, sRGB, and the XMP of
// Microsoft's game capture (ns.microsoft.com/gamedvr) goes, in `metadata`,
// which is then the image's; nothing when the image carries no metadata.
void drop_hdr_marks(GimpImage* image, GimpMetadata* metadata);

// Records that `image` was tone-mapped from `file`, and leaves out how the
// file was coded: its settings describe HDR samples the image does not hold.
void mark_tone_mapped(GimpImage* image, GFile* file);

// Whether `image` was tone-mapped from `file`.
bool tone_mapped_from(GimpImage* image, GFile* file);
