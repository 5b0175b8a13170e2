// SPDX-License-Identifier: GPL-3.0-or-later
// The look at a file before jxrlib's decoder gets it: what the container
// declares, whether it is all there, and the fields that would make jxrlib
// assert, loop or write past its buffers.
#pragma once

#include <cstddef>
#include <vector>

#include "core/decode/decode_failure.h"
#include "core/jxr/jxrlib.h"
#include "core/metadata/metadata_read.h"

// What the container says before jxrlib's decoder reads it, and how much
// of it is there.
struct ContainerFacts {
    U32 directory_at = 0;
    bool directory_read = false;  // its count and every entry
    bool bad_orientation = false;
    U32 orientation = 0;
    bool has_format_entry = false;
    U32 format_at = 0;
    bool has_format = false;
    PKPixelFormatGUID format = {};
    // The size the container declares, when it has both entries (jxrlib's
    // decoder goes by the codestream's and only refuses a zero here).
    bool has_size = false;
    U32 width = 0, height = 0;
    // Where the coded image and planar alpha are said to be, as jxrlib takes them.
    U32 image_offset = 0, image_count = 0, alpha_offset = 0, alpha_count = 0;
    std::vector<ContainerEntry> entries;
    std::vector<U32> neutralise;  // entries jxrlib's decoder must not parse
};

// jxrlib reads containers of versions 0 and 1.
bool has_signature(const U8* bytes, std::size_t size);

// Two container fields make jxrlib's decoder misbehave while it opens the
// file: an orientation of 8 or more ends the process on an assert, and a
// pixel format missing from its table leaves a value it then tests unset.
// So both are looked at first, and so are the metadata entries it would
// choke on. Whatever this scan cannot read is left for the decoder to
// report. The stream is put back at its start.
ERR scan_container(WMPStream* stream, ContainerFacts* facts);

// Whether the coded image and alpha the container points at lie within the
// file's `size` bytes.
bool declared_data_present(const WmpDEMisc& misc, std::size_t size);

// What made a decode of the file's `size` bytes fail: the file's shape as
// far as the container scan shows it first, else what the failing step found.
DecodeFailure explain_failure(const U8* bytes, std::size_t size, const ContainerFacts& facts,
                              const DecodeFailure& step);

// The buffer is sized by the container's pixel format, but jxrlib decodes
// by the colour format and bit depth in the codestream's own header; a file
// where the two disagree would have it write rows of another size.
bool codestream_matches_container(const CWMImageInfo& coded, const PKPixelInfo& container);

// Whether the codestream's stored size (`width` x `height`, before the
// container's `orientation`) is the one the container declares: the same,
// or turned a quarter when the container's orientation or the codestream's
// own one turns it (jxrlib's transcoder turns the coded image, records the
// turn in the codestream and keeps the size it was given in the
// container). The codestream's size is what jxrlib decodes, after its
// window; a container without both entries declares nothing to compare.
bool coded_size_matches_container(WMPStream* stream, const ContainerFacts& facts, U32 width,
                                  U32 height, ORIENTATION orientation);

// jxrlib decodes a planar alpha channel by its own codestream header into
// the buffer sized for the image: a plane of another depth or size writes
// past it. It must be grey, of the image's depth, size and window.
bool alpha_plane_matches_image(WMPStream* stream, const WmpDEMisc& misc);
