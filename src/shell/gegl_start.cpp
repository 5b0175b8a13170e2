// SPDX-License-Identifier: GPL-3.0-or-later
// The environment GEGL starts in, and starting it once with the tile cache a caller asks for.
#include "shell/gegl_start.h"

#include <gegl.h>

#include "core/decode/decode.h"

namespace {

// A folder that holds no GEGL modules.
constexpr char kNoGeglModules[] = "/nonexistent/file-jxr/no-gegl-modules";

gpointer start_for_load(gpointer) {
    start_gegl(kLoadTileCacheBytes);
    return nullptr;
}

}  // namespace

void prepare_gegl_environment() {
    // Moving pixels needs babl's conversions and GEGL's buffers, none of
    // GEGL's operations: without the module scan and babl's fish cache
    // (whose loading builds every cached conversion, about 0.3 s and a
    // passing 350 MB), the start takes about 0.1 s. A caller's own settings
    // win.
    g_setenv("GEGL_PATH", kNoGeglModules, FALSE);
    g_setenv("BABL_INHIBIT_CACHE", "1", FALSE);
    // babl picks among conversions within its tolerance by how fast each
    // ran when it was timed in this process, so the same image could be
    // written with other rounding on the next export: only exact ones.
    g_setenv("BABL_TOLERANCE", "0", FALSE);
}

void start_gegl(uint64_t cache_bytes) {
    static bool started = false;
    if (!started) {
        prepare_gegl_environment();
        gegl_init(nullptr, nullptr);
        started = true;
    }
    g_object_set(gegl_config(), "tile-cache-size", static_cast<guint64>(cache_bytes), nullptr);
}

void GeglStart::on_header(const DecodedImage& header, void* self) {
    auto* start = static_cast<GeglStart*>(self);
    if (start->thread != nullptr || (start->wanted && !start->wanted(header.layout))) return;
    prepare_gegl_environment();
    start->thread = g_thread_new("gegl-start", start_for_load, nullptr);
}

void GeglStart::wait() {
    if (thread != nullptr) g_thread_join(thread);
    thread = nullptr;
}

GeglStart::~GeglStart() { wait(); }
