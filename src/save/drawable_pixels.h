// Reading a drawable's pixels through GEGL in the format a file is written in.
#pragma once

#include <libgimp/gimp.h>

#include <cstddef>

#include "common/jxrlib.h"
#include "save/sample_format.h"

// Starts GEGL once per process (about 0.3 s): only the paths that read
// pixels through gimp_drawable_get_buffer call it.
void start_gegl();

// Reads the whole drawable into `pixels` (rows of `stride` bytes) in
// `format`'s babl format. 8 and 16-bit formats keep the image's own space;
// for half and float ones, an RGB image with a profile of its own is
// converted to linear sRGB, unclipped. start_gegl() must have run.
bool read_drawable_pixels(gint32 image, gint32 drawable, const ExportFormat& format,
                          U8* pixels, std::size_t stride);
