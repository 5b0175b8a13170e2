// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail procedure: a reduced decode, HDR tone-mapped, shrunk to the size asked.
#include "gimp3/thumbnail.h"

#include <glib/gi18n-lib.h>
#include "core/decode/decode.h"
#include "core/decode/thumbnail.h"
#include "gimp3/build_image.h"
#include "gimp3/decode_file.h"
#include "gimp3/hdr_pixels.h"
#include "gimp3/load_message.h"
#include "gimp3/load_metadata.h"
#include "gimp3/plugin.h"
#include "shell/image_layout.h"

namespace {

constexpr double kReducedDecodeOvershoot = 1.0625;

// Unlike the loader's helper of the same name, this one has no progress display to end.
GimpValueArray* failure(GimpProcedure* procedure, GError* error) {
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, error);
}

GimpValueArray* load_thumbnail(GimpProcedure* procedure, GFile* file, gint size) {
    const char* path = g_file_peek_path(file);
    if (path == nullptr) return failure(procedure, open_failure(file, error_of(ErrorCode::FileIO)));
    if (size < 1)
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CALLING_ERROR, nullptr);

    // No progress: previews are drawn while the user browses.
    DecodeOptions options;
    options.thumbnail_size = static_cast<std::uint32_t>(size);
    options.explain_failure = true;
    // HDR samples come as they are: an HDR file shows tone-mapped with the
    // defaults, as a person remembers it from the screen.
    options.depth = DecodeDepth::Full;
    options.thumbnail_keeps_hdr = true;
    DecodedImage decoded;
    if (GError* error = decode_for_image(file, path, options, &decoded))
        return failure(procedure, error);
    HdrFinding found;
    const bool found_out = find_hdr(decoded, GamutMode::Clip, &found);
    // jxrlib's reduced decodes overshoot a little at edges (1.7 % above 1.0
    // seen at 1/2 on a file that holds nothing above 0.95): only values
    // clearly above SDR white make a preview HDR.
    const bool hdr =
        found.pq || found.summary.max_nits > kScRgbWhiteNits * kReducedDecodeOvershoot;
    const bool eight_bit =
        found_out && (hdr ? tone_map_to_srgb8(&decoded, ToneMapSettings{}, &found.summary)
                          : narrow_to_srgb8(&decoded));
    const Error shrunk = eight_bit ? shrink_to_thumbnail(options.thumbnail_size, &decoded)
                                   : error_of(ErrorCode::OutOfMemory);
    if (shrunk.failed()) return failure(procedure, open_failure(file, shrunk));

    GError* error = nullptr;
    GimpImage* image = build_image(file, decoded, nullptr, &error);
    if (image == nullptr) return failure(procedure, error);
    // The comment costs a parse of the metadata, nothing more.
    attach_file_comment(image, decoded.metadata);

    GimpValueArray* values =
        gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
    GIMP_VALUES_SET_IMAGE(values, 1, image);
    GIMP_VALUES_SET_INT(values, 2, decoded.full_width);
    GIMP_VALUES_SET_INT(values, 3, decoded.full_height);
    GIMP_VALUES_SET_ENUM(values, 4, layer_types_for(decoded.layout).layer);
    GIMP_VALUES_SET_INT(values, 5, 1);
    return values;
}

GimpValueArray* run_thumbnail(GimpProcedure* procedure, GFile* file, gint size,
                              GimpProcedureConfig*, gpointer) {
    // libgimp is C: nothing may escape from here.
    try {
        return load_thumbnail(procedure, file, size);
    } catch (...) {
        return failure(procedure,
                       g_error_new(G_FILE_ERROR, G_FILE_ERROR_FAILED,
                                   _("An internal error occurred while opening '%s'."),
                                   gimp_file_get_utf8_name(file)));
    }
}

}  // namespace

GimpProcedure* create_thumbnail_procedure(GimpPlugIn* plug_in, const gchar* name) {
    GimpProcedure* procedure = gimp_thumbnail_procedure_new(
        plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN, run_thumbnail, nullptr, nullptr);
    gimp_procedure_set_documentation(
        procedure, "Loads a preview of a JPEG XR image",
        "Loads a small 8-bit version of a JPEG XR image file, decoded at a reduced resolution "
        "where the file allows it; HDR files tone-mapped with the defaults of "
        "\"file-jxr-load\".",
        name);
    gimp_procedure_set_attribution(procedure, kAuthor, kAuthor, kDate);
    return procedure;
}
