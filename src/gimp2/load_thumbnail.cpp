// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail's decode at a reduced size, and the six values the host expects back.
#include "gimp2/load_thumbnail.h"

#include "shell/gegl_start.h"
#include "gimp2/image_metadata.h"
#include "gimp2/return_values.h"
#include "gimp2/build_image.h"
#include "shell/cmyk.h"
#include "core/decode/decode.h"
#include "core/decode/thumbnail.h"

namespace {

// Status, image, width, height, type, layer count.
constexpr gint kThumbnailValues = 6;

void set_int(const ReturnValues& rv, gint index, gint32 value) {
    rv.values[index].type = GIMP_PDB_INT32;
    rv.values[index].data.d_int32 = value;
}

}  // namespace

void load_thumbnail(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals) {
    const gchar* filename = param[0].data.d_string;
    const gint32 size = param[1].data.d_int32;
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR, kThumbnailValues);
    if (filename == nullptr || size < 1) {
        set_status(rv, GIMP_PDB_CALLING_ERROR);
        return;
    }

    // No progress and no GEGL: previews are drawn while the user browses.
    DecodeOptions options;
    options.thumbnail_size = static_cast<std::uint32_t>(size);
    options.explain_failure = true;
    DecodedImage decoded;
    Error error = decode_jxr(filename, options, &decoded);
    if (!error.failed()) error = shrink_to_thumbnail(options.thumbnail_size, &decoded);
    // CMYK needs the colour engine after all; converting the shrunk pixels
    // costs next to nothing beside GEGL's start.
    if (!error.failed() && decoded.layout.cmyk) {
        start_gegl(kLoadTileCacheBytes);
        error = convert_cmyk_to_rgb(&decoded);
    }
    if (error.failed()) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, load_failure_text(error));
        return;
    }

    const gint32 image = build_image_8bit(filename, decoded);
    if (image == -1) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, image_creation_failure(gimp_filename_to_utf8(filename), decoded));
        return;
    }
    // The comment costs a parse of the metadata, no GEGL.
    attach_file_comment(image, decoded.metadata);
    set_image(rv, image);
    set_int(rv, 2, decoded.full_width);
    set_int(rv, 3, decoded.full_height);
    set_int(rv, 4, layer_types_for(decoded.layout).layer);
    set_int(rv, 5, 1);
    *rv.count = kThumbnailValues;
}
