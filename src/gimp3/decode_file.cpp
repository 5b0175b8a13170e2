// SPDX-License-Identifier: GPL-3.0-or-later
// The decode with GEGL starting beside it, then the preview's shrink and the CMYK conversion.
#include "shell/gegl_start.h"

#include "gimp3/decode_file.h"

#include "core/decode/thumbnail.h"
#include "gimp3/build_image.h"
#include "gimp3/load_message.h"
#include "shell/cmyk.h"

GError* decode_for_image(GFile* file, const char* path, DecodeOptions options,
                         DecodedImage* out) {
    GeglStart gegl;
    options.on_header = &GeglStart::on_header;
    options.data = &gegl;
    Error error = decode_jxr(path, options, out);
    gegl.wait();
    // Wide samples of a preview are shrunk once they are 8-bit.
    if (!error.failed() && options.thumbnail_size > 0 && out->layout.sample == SampleType::U8)
        error = shrink_to_thumbnail(options.thumbnail_size, out);
    if (!error.failed() && out->layout.cmyk) error = convert_cmyk_to_rgb(out);
    if (error.failed()) return open_failure(file, error);
    // Already running, unless the child failed to say so in time.
    start_gegl(kLoadTileCacheBytes);
    return nullptr;
}
