// SPDX-License-Identifier: GPL-3.0-or-later
// A file's colour profile and metadata turned into what GIMP keeps with an
// image, for the loads of both shells (libgimp 2.10 and 3.0 alike).
#pragma once

#include <libgimp/gimp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/metadata/file_metadata.h"
#include "core/settings/export_choices.h"
#include "shell/gobject_ptr.h"

// What the delivered samples are, for the profile they need.
enum class SampleCurve {
    AsStored,  // as the file holds them: its profile as it is
    Linear,    // linear light: the profile's linear variant
    Srgb,      // linear data narrowed through the sRGB curve: the profile's sRGB-curve variant
};

// The file's profile in its variant for `curve`, when it fits an image of
// `base` (grey for a grey image, RGB for the others). Null without one, for
// a CMYK one (used for the conversion instead), for one GIMP cannot read
// and for one of another colour space: the host would refuse that one with
// an error of its own, and the image opens without it.
ProfilePtr profile_for_image(const std::vector<std::uint8_t>& icc_profile, GimpImageBaseType base,
                             SampleCurve curve);

// Whether the file holds any XMP, Exif, GPS, IPTC or descriptive field.
bool has_file_metadata(const FileMetadata& metadata);

// Adds the file's XMP, Exif, GPS, IPTC and descriptive fields to `metadata`
// (fields that a block already gave stay as the block has them). What
// exiv2 cannot take is left out.
void fill_metadata(GimpMetadata* metadata, const FileMetadata& file);

// A new GimpMetadata filled with the file's fields; null where the file
// holds none (or libgimp made no object).
MetadataPtr metadata_from_file(const FileMetadata& file);

// What GIMP's loaders take as the image's comment: the UserComment, else
// the ImageDescription (the file's own field before one that exiv2 made
// from XMP), else the XMP description. Blank ones count as none: "".
std::string file_comment(GimpMetadata* metadata, const DescriptiveFields& fields);

// The name of the parasite that holds an image's comment.
inline constexpr char kCommentParasite[] = "gimp-comment";

// `comment` as GIMP's loaders attach it: persistent, its text with the
// NUL. Null for an empty one, which no image gets.
ParasitePtr comment_parasite(const std::string& comment);

// The comment parasite of the file's comment alone, taken as file_comment
// takes it from the file's metadata; null where it has none.
ParasitePtr file_comment_parasite(const FileMetadata& file);

// The parasite that records how the file was coded (kCodedSettingsParasite):
// persistent, as GIMP's JPEG loader keeps "jpeg-settings".
ParasitePtr coded_settings_parasite(const CodedSettings& coded);
