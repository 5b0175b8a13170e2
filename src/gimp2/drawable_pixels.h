// Reading a drawable's pixels through GEGL in the format a file is written in.
#pragma once

#include <libgimp/gimp.h>

#include <cstddef>
#include <cstdint>

#include "core/jxr/jxrlib.h"
#include "core/encode/sample_format.h"

// Tiles GEGL may keep of what is read: enough for one pass along the rows,
// never a second copy of the image.
inline constexpr uint64_t kReadTileCacheBytes = 64u << 20;

// Reads the whole drawable into `pixels` (rows of `stride` bytes) in
// `format`'s babl format. 8 and 16-bit formats keep the image's own space;
// for half and float ones, an RGB image with a profile of its own is
// converted to linear sRGB, unclipped. start_gegl() (shell/gegl_start.h)
// must have run.
bool read_drawable_pixels(gint32 image, gint32 drawable, const ExportFormat& format,
                          U8* pixels, std::size_t stride);
