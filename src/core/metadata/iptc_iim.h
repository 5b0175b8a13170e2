// SPDX-License-Identifier: GPL-3.0-or-later
// IPTC-IIM blocks as bytes: the datasets jxrlib stores, and the JPEG form
// exiv2 reads them from.
#pragma once

#include <cstddef>
#include <vector>

#include "core/jxr/jxrlib.h"

// One dataset: 0x1C, record, number, a 2-byte big-endian length, the data.
// Data longer than 32767 bytes needs IIM's extended form, which readers
// rarely take: such a value is left out (false).
bool append_iim_dataset(std::vector<U8>* out, U8 record, U8 dataset, const U8* data,
                        std::size_t size);

// A JPEG holding nothing but `iim` in Photoshop APP13 segments (resource
// 8BIM 0x0404; a block that is already Photoshop resources as it is),
// which exiv2 parses as it parses any JPEG's IPTC.
std::vector<U8> jpeg_holding_iptc(const std::vector<U8>& iim);

// gexiv2 hands the values of a repeated dataset back as one byte array
// with four 0x1C bytes between them.
std::vector<std::vector<U8>> split_raw_values(const U8* raw, std::size_t size);
