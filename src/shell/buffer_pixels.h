// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a GEGL buffer's pixels in the format a file is written in, for
// libgimp 2.10 and 3.0 alike (each shell finds the buffer, its space and
// its profile in its own API).
#pragma once

#include <gegl.h>
#include <libgimp/gimp.h>

#include <cstddef>
#include <cstdint>

#include "core/encode/sample_format.h"

// Tiles GEGL may keep of what is read: enough for one pass along the rows,
// never a second copy of the image.
inline constexpr uint64_t kReadTileCacheBytes = 64u << 20;

// Whether samples of `precision` are linear light.
bool is_linear_precision(GimpPrecision precision);

// Reads the whole buffer into `pixels` (rows of `stride` bytes) in
// `format`'s babl format. `space` is the image's babl space (null for grey);
// `linear` says whether the image's precision is linear. 8 and 16-bit
// formats keep the image's own space; for half and float ones, the pixels
// of an RGB image with `rgb_profile` (null for none or grey) are converted
// to linear sRGB, unclipped. GEGL must have started.
bool read_buffer_pixels(GeglBuffer* buffer, const Babl* space, bool linear,
                        GimpColorProfile* rgb_profile, const ExportFormat& format,
                        std::uint8_t* pixels, std::size_t stride);

// The same for rows [first_row, first_row + rows) only, into their place in
// `pixels` (which holds the whole image).
bool read_buffer_rows(GeglBuffer* buffer, const Babl* space, bool linear,
                      GimpColorProfile* rgb_profile, const ExportFormat& format,
                      std::uint8_t* pixels, std::size_t stride, gint first_row, gint rows);
