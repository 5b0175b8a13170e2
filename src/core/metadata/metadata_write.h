// SPDX-License-Identifier: GPL-3.0-or-later
// Handing a colour profile and metadata to jxrlib's encoder.
#pragma once

#include <vector>

#include "core/jxr/jxrlib.h"
#include "core/metadata/file_metadata.h"

// The Exif and GPS directories of a TIFF blob, each alone at offset 0, as
// jxrlib's setters take them. The Interop pointer is dropped: jxrlib keeps
// its position in 16 bits and loses it once the Exif block sits beyond
// 64 KiB of the file. Empty vectors for what the blob lacks.
void exif_blocks(const std::vector<U8>& tiff, std::vector<U8>* exif, std::vector<U8>* gps);

// Gives everything in `m` to `encoder`. Must come after SetSize and before
// WritePixels: jxrlib's setters assert once the header is written. A block
// jxrlib refuses is left out; returns the first refusal's code, or success.
ERR set_encoder_metadata(PKImageEncode* encoder, const FileMetadata& m);

// The caption as jxrlib must be given it on Linux: it measures the UTF-16
// string with wcslen, in 4-byte units. UTF-16 units, a NUL, 0xFFFF fillers
// and two NULs make wcslen come out at the string's length, so that the
// string and its NUL are what it writes (set_encoder_metadata also puts
// this form in place of jxrlib's own, shorter copy).
std::vector<U16> caption_for_jxrlib(const std::string& utf8);
