// SPDX-License-Identifier: GPL-3.0-or-later
// Files that hold BT.2100 PQ (SMPTE ST 2084 on Rec. 2020 primaries), as the
// Xbox writes them: how to tell them, and their code values as scRGB.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/jxr/jxrlib.h"

// Exif's ColorSpace value that marks PQ (0x824).
inline constexpr int kExifColorSpacePq = 2084;

// The text of an ICC profile's 'desc' tag, of either type (a v2 textDescription's
// ASCII text, or every record of a v4 multiLocalizedUnicode joined by "\n",
// UTF-16 beyond ASCII as '?'); empty when the profile has none or is
// damaged. Every offset and length is checked against `size`.
std::string icc_description(const U8* profile, std::size_t size);

// Whether a profile description names PQ: "2084" standing alone as a number
// (ST 2084, SMPTE ST.2084, ...) or the word "PQ", in any case.
bool description_names_pq(const std::string& description);

// The Exif ColorSpace (tag 0xA001) of a little-endian TIFF blob (as
// FileMetadata::exif holds it), from its Exif directory or else its first
// one; -1 when there is none.
int exif_color_space(const std::vector<U8>& exif_tiff);

// A file is PQ when it is 32bppRGB101010 and its profile's description
// names PQ or its Exif ColorSpace is 2084.
bool is_pq_file(const PKPixelFormatGUID& format, const std::vector<U8>& icc_profile,
                int exif_color_space);

// The same for a decoded file, from its source format and metadata.
bool is_pq_image(const DecodedImage& image);

// Linear Rec. 2020 to linear Rec. 709 (ITU-R BT.2087's conversion, derived
// from both sets of primaries and D65): row-major, applied to column vectors.
const double (&rec2020_to_rec709())[3][3];

// scRGB (linear Rec. 709, 1.0 = 80 nits) of one 10-bit PQ code value
// triple (0..1023 each, full range).
void pq_code_to_scrgb(const unsigned code[3], double out[3]);
