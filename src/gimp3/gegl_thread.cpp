/*
 * Starts GEGL on a second thread at the first header callback; wait() joins it before GEGL is
 * needed.
 */
#include "gimp3/gegl_thread.h"

#include "gimp3/build_image.h"
#include "shell/gegl_start.h"

void GeglStart::on_header(const DecodedImage&, void* self) {
    auto* start = static_cast<GeglStart*>(self);
    // Assigning over a joinable std::thread would terminate the process, so a repeated header
    // changes nothing.
    if (start->thread.joinable()) return;
    prepare_gegl_environment();
    start->thread = std::thread([] { start_gegl(kLoadTileCacheBytes); });
}

void GeglStart::wait() {
    if (thread.joinable()) thread.join();
}
