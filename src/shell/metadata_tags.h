// SPDX-License-Identifier: GPL-3.0-or-later
// gexiv2 tag access that both directions of metadata share, for libgimp
// 2.10 and 3.0 alike.
#pragma once

#include "shell/gexiv2_compat.h"
#include <libgimp/gimp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/metadata/file_metadata.h"
#include "shell/gobject_ptr.h"

using Exiv2Ptr = GObjectPtr<GExiv2Metadata>;

inline GExiv2Metadata* exiv2(GimpMetadata* m) { return GEXIV2_METADATA(m); }

// gexiv2's calls that report through GError, which nothing here needs.
bool has_tag(GimpMetadata* m, const char* tag);
void set_tag(GExiv2Metadata* m, const char* tag, const char* value);

// Every tag that `list` (gexiv2_metadata_get_exif_tags, ...) names in
// `from`, copied into `to` value by value.
void copy_tags(GExiv2Metadata* from, gchar** (*list)(GExiv2Metadata*), GExiv2Metadata* to);

struct FieldTag {
    std::string DescriptiveFields::*field;
    const char* tag;
};

// jxrlib's descriptive fields and the tags they match.
extern const FieldTag kFieldTags[9];
inline constexpr char kRatingTag[] = "Xmp.xmp.Rating";

std::string valid_utf8(const std::string& s);

// What exiv2 makes of `bytes` (a TIFF blob, a JPEG), or null.
Exiv2Ptr parse_buffer(const std::vector<std::uint8_t>& bytes);

// A tag's value as exiv2 shows it; for XMP language alternatives, the
// first language's text. Empty when the tag is missing.
std::string tag_text(GimpMetadata* m, const char* tag);
