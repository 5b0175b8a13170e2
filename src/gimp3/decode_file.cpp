// SPDX-License-Identifier: GPL-3.0-or-later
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
    char* message = nullptr;
    ERR code = decode_jxr(path, options, out, &message);
    gegl.wait();
    // Wide samples of a preview are shrunk once they are 8-bit.
    if (code >= 0 && options.thumbnail_size > 0 && out->layout.sample == SampleType::U8)
        code = shrink_to_thumbnail(options.thumbnail_size, out);
    if (code >= 0 && out->layout.cmyk) code = convert_cmyk_to_rgb(out);
    if (code < 0) {
        GError* error = open_failure(file, code, message);
        g_free(message);
        return error;
    }
    g_free(message);
    // Already running, unless the child failed to say so in time.
    start_gegl(kLoadTileCacheBytes);
    return nullptr;
}
