// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a drawable's pixels through GEGL in the format a file is written in.
#pragma once

#include <libgimp/gimp.h>

#include <cstddef>
#include <cstdint>

#include "core/encode/sample_format.h"
#include "shell/buffer_pixels.h"

// Reads the whole drawable into `pixels` (rows of `stride` bytes) in
// `format`'s babl format, as read_buffer_pixels does. start_gegl()
// (shell/gegl_start.h) must have run.
bool read_drawable_pixels(gint32 image, gint32 drawable, const ExportFormat& format,
                          std::uint8_t* pixels, std::size_t stride);
