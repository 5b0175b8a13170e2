// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian numbers read at any byte address, as the container and its
// TIFF-style directories store them.
#pragma once

#include <cstdint>

inline uint32_t le16(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
}

inline uint32_t le32(const uint8_t* b) { return le16(b) | le16(b + 2) << 16; }
