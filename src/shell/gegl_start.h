// SPDX-License-Identifier: GPL-3.0-or-later
// Starting GEGL in the plug-in process, for the paths that move pixels
// through gimp_drawable_get_buffer.
#pragma once

#include <cstdint>

// The environment babl's and GEGL's start read. main() sets it before
// gimp_main; setting it is not thread-safe: a caller that starts GEGL in
// another thread calls this first, itself.
void prepare_gegl_environment();

// Starts GEGL once per process and bounds its tile cache to `cache_bytes`
// (tiles read or written pass through it; a bound keeps it from holding a
// second copy of the image). Not for use from several threads at once.
void start_gegl(uint64_t cache_bytes);
