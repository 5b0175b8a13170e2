// SPDX-License-Identifier: GPL-3.0-or-later
// The colour profile and metadata a file holds, read with every size and
// offset checked against the file, and the container entries jxrlib's
// decoder must not see.
#pragma once

#include <string>
#include <vector>

#include "core/jxr/jxrlib.h"
#include "core/metadata/file_metadata.h"

// The largest block or field a decode hands over, in bytes as it hands it
// over: text in UTF-8, the Exif and GPS directories as one TIFF blob.
inline constexpr std::size_t kMaxMetadataBlock = 8u << 20;

// The one rule for what a decode keeps of a block or field of
// `delivered_bytes`, in the sandbox's child and in process alike; the
// sandbox's parent accepts exactly what it keeps.
bool metadata_block_kept(std::size_t delivered_bytes);

// Leaves out every block and field that metadata_block_kept refuses.
void keep_metadata_within_limit(FileMetadata* metadata);

// Calls `f` with every block (std::vector<U8>) and text field (std::string)
// of `m`, always in this order: profile, XMP, Exif, IPTC, the descriptive texts.
template <typename Metadata, typename F>
void for_each_metadata_block(Metadata& m, F f) {
    f(m.icc_profile);
    f(m.xmp);
    f(m.exif);
    f(m.iptc);
    auto& d = m.descriptive;
    for (auto* text : {&d.caption, &d.image_description, &d.camera_make, &d.camera_model,
                       &d.software, &d.date_time, &d.artist, &d.copyright, &d.host_computer})
        f(*text);
}

// One entry of the container's directory and where it sits in the file.
struct ContainerEntry {
    U16 tag;
    U16 type;
    U32 count;
    U32 value;
    U32 at;
};

// Reads what `entries` declare from `stream` (left at an unknown place).
// A damaged block or field is left out, and so is one that
// keep_metadata_within_limit refuses; the rest is kept.
void read_metadata(WMPStream* stream, const std::vector<ContainerEntry>& entries,
                   FileMetadata* out);

// Whether jxrlib's decoder would assert, allocate without limit or recurse
// without end on this entry: such entries are hidden from it.
bool entry_harms_jxrlib(WMPStream* stream, const ContainerEntry& entry);
