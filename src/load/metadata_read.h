// The colour profile and metadata a file holds, read with every size and
// offset checked against the file, and the container entries jxrlib's
// decoder must not see.
#pragma once

#include <string>
#include <vector>

#include "common/jxrlib.h"
#include "common/metadata_fields.h"

// Plain bytes and text, so the record can be carried across processes.
struct DecodedMetadata {
    std::vector<U8> icc_profile;
    std::vector<U8> xmp;
    std::vector<U8> exif;  // a little-endian TIFF blob: Exif and GPS directories under IFD0
    std::vector<U8> iptc;
    DescriptiveFields descriptive;
};

// Blocks larger than this are left out.
inline constexpr std::size_t kMaxMetadataBlock = 8u << 20;

// One entry of the container's directory and where it sits in the file.
struct ContainerEntry {
    U16 tag;
    U16 type;
    U32 count;
    U32 value;
    U32 at;
};

// Reads what `entries` declare from `stream` (left at an unknown place).
// A damaged or oversized block or field is left out; the rest is kept.
void read_metadata(WMPStream* stream, const std::vector<ContainerEntry>& entries,
                   DecodedMetadata* out);

// Whether jxrlib's decoder would assert, allocate without limit or recurse
// without end on this entry: such entries are hidden from it.
bool entry_harms_jxrlib(WMPStream* stream, const ContainerEntry& entry);
