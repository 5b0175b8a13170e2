// SPDX-License-Identifier: GPL-3.0-or-later
// Starting GEGL in the plug-in process, for the paths that move pixels
// through gimp_drawable_get_buffer.
#pragma once

#include <glib.h>

#include <cstdint>

struct DecodedImage;
struct PixelLayout;

// The tile cache GEGL may keep while a load moves the pixels: it would
// otherwise hold a second copy of every tile set, up to the host's own
// cache size.
inline constexpr uint64_t kLoadTileCacheBytes = static_cast<uint64_t>(16) << 20;

// The environment babl's and GEGL's start read. main() sets it before
// gimp_main; setting it is not thread-safe: a caller that starts GEGL in
// another thread calls this first, itself.
void prepare_gegl_environment();

// Starts GEGL once per process and bounds its tile cache to `cache_bytes`
// (tiles read or written pass through it; a bound keeps it from holding a
// second copy of the image). Not for use from several threads at once.
void start_gegl(uint64_t cache_bytes);

// GEGL starting in a thread of its own while a decode runs, with a tile
// cache of kLoadTileCacheBytes: the decode's DecodeOptions::on_header, with
// this as its data, starts it once the header says what comes. A sandboxed
// child is forked before any thread exists, and the header arrives only
// after that. `wanted` picks the layouts that need GEGL (null: all).
struct GeglStart {
    bool (*wanted)(const PixelLayout& layout) = nullptr;
    GThread* thread = nullptr;

    static void on_header(const DecodedImage& header, void* self);
    // Returns once GEGL is running, or at once when it never started.
    void wait();
    ~GeglStart();
};
