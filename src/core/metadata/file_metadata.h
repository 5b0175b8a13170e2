// SPDX-License-Identifier: GPL-3.0-or-later
// The colour profile and metadata of an image file, as plain bytes and
// text: what a decode reads and what an export writes, and what crosses
// from the sandbox's child to its parent.
#pragma once

#include <vector>

#include "core/jxr/jxrlib.h"
#include "core/metadata/metadata_fields.h"

struct FileMetadata {
    std::vector<U8> icc_profile;  // empty: none
    std::vector<U8> xmp;          // an XMP packet
    std::vector<U8> exif;         // a little-endian TIFF blob: Exif and GPS directories under IFD0
    std::vector<U8> iptc;         // IPTC-IIM datasets
    DescriptiveFields descriptive;
};
