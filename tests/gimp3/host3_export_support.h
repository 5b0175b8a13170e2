// SPDX-License-Identifier: GPL-3.0-or-later
// What the export cases share: an image with a profile and every kind of
// metadata, and what a written file holds read back with the core's decoder.
#pragma once

#include <string>

#include "core/decode/decode.h"
#include "gimp3/host3_support.h"

struct MetadataImage {
    TestImage made;
    std::string profile;  // the ICC bytes the image holds
};

// An image of `kind` with Adobe RGB as its profile, Exif (an orientation, a
// stale size, GPS), XMP (a title, an orientation), IPTC (a keyword) and the
// comment "export3 comment".
MetadataImage image_with_metadata(const ImageKind& kind, int width, int height);

// The profile and metadata of a written file, as the core's decoder reads them.
FileMetadata file_metadata(const std::string& path);

// A tag of the file's Exif blob as exiv2 shows it; "" when missing.
std::string exif_tag(const FileMetadata& m, const char* tag);

// The name of a file's pixel format ("48bppRGBHalf", ...), "another format"
// for one the exports do not write.
std::string guid_name(const PKPixelFormatGUID& g);
// The pixel format of the file at `path`, read with jxrlib's own decoder,
// or "undecodable (code)".
std::string file_format(const std::string& path);
// What the file was coded with, as the core's decoder reads its header.
CodedSettings file_coded_settings(const std::string& path);
// The bytes of the image's parasite `name` ("" without one).
std::string image_parasite_text(GimpImage* image, const char* name);
