// SPDX-License-Identifier: GPL-3.0-or-later
// The loads: GEGL started beside the decode, the image built, and the bit-depth notice.
#include "gimp2/load_image.h"

#include "shell/gegl_start.h"

#include <gegl.h>
#include <glib/gi18n-lib.h>

#include <string>

#include "core/jxr/jxr_holders.h"
#include "gimp2/image_metadata.h"
#include "gimp2/return_values.h"
#include "shell/cmyk.h"
#include "shell/load_metadata.h"
#include "gimp2/build_image.h"
#include "core/decode/decode.h"

namespace {

// Loads a file into a new GIMP image for the two load procedures, which differ in the DecodeDepth
// they pass to run_load. It decodes with callbacks for the header, the progress and the bit-depth
// notice, waits for GEGL, turns CMYK into RGB, lets one of two builders make the image, and then
// attaches the profile, metadata and coded settings. The result starts out as an execution error
// and becomes a success at the very end.
const char kBitDepthNotice[] =
    "Warning:\nThe image you are loading has a pixel format that is not directly supported by "
    "GIMP. In order to load this image it needs to be converted to a lower bit depth first. "
    "Information will be lost because of this conversion.";

// The host's progress bar follows the decode.
void show_progress(double done, void*) { gimp_progress_update(done); }

void run_load(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals,
              DecodeDepth depth) {
    // Element 0 is the run mode, so the file name is at index 1.
    const gchar* filename = param[1].data.d_string;
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR);
    // The UTF-8 form is for display; the decoder gets the name as it came.
    gimp_progress_init_printf(_("Loading '%s'"), gimp_filename_to_utf8(filename));

    // 8-bit layouts go in through pixel regions, with no GEGL.
    GeglStart gegl;
    // The same test picks the builder below, so the two decisions have to stay in step.
    gegl.wanted = &needs_gegl;
    DecodeOptions options;
    options.depth = depth;
    options.on_header = &GeglStart::on_header;
    options.on_lost_bit_depth = &log_lost_bit_depth;
    // GeglStart::on_header works on this local object. The progress and notice callbacks ignore
    // their pointer.
    options.data = &gegl;
    options.on_progress = &show_progress;
    // "file-jxr-load" keeps the messages it has always given.
    options.explain_failure = depth == DecodeDepth::Full;
    DecodedImage decoded;
    const Error error = decode_jxr(filename, options, &decoded);
    // Comes before the error test so that the failure path, too, leaves this frame, and the local
    // gegl with it, only after the wait.
    gegl.wait();
    if (error.failed()) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, load_failure_text(error));
        gimp_progress_end();
        return;
    }
    // Has to come before the builder and the curve are chosen, since both go by the layout of the
    // converted image.
    if (decoded.layout.cmyk) {
        const Error converted = convert_cmyk_to_rgb(&decoded);
        if (converted.failed()) {
            set_error(rv, GIMP_PDB_EXECUTION_ERROR, message_for_code(converted.code));
            gimp_progress_end();
            return;
        }
    }
    // Both builders report failure as -1.
    const gint32 image = needs_gegl(decoded.layout) ? build_image_precise(filename, decoded)
                                                    : build_image_8bit(filename, decoded);
    if (image == -1) {
        if (depth == DecodeDepth::Narrow)
            set_error(rv, GIMP_PDB_EXECUTION_ERROR, message_for_code(ErrorCode::Failed));
        else
            set_error(rv, GIMP_PDB_EXECUTION_ERROR, image_creation_failure(gimp_filename_to_utf8(filename), decoded));
        gimp_progress_end();
        return;
    }
    // jxrlib narrows linear samples through the sRGB curve.
    const SampleCurve curve = decoded.layout.linear         ? SampleCurve::Linear
                              : holds_linear_samples(decoded.source) ? SampleCurve::Srgb
                                                                     : SampleCurve::AsStored;
    // The curve goes by the layout first: a linear one gives Linear, a linear source in a layout
    // that is not linear gives Srgb, and the rest keep AsStored.
    attach_profile_and_metadata(image, decoded.metadata, curve);
    // What "file-jxr-save-full-precision" starts from.
    if (const ParasitePtr coded = coded_settings_parasite(decoded.coded))
        gimp_image_attach_parasite(image, coded.get());
    // Replaces the execution error set at the start, once the image has everything attached.
    set_image(rv, image);
    gimp_progress_end();
}

}  // namespace

// The notice goes through "%s" so that its text is not read as a format string.
void log_lost_bit_depth(void*) { g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", kBitDepthNotice); }

void load_image(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals) {
    run_load(param, nreturn_vals, return_vals, DecodeDepth::Narrow);
}

void load_image_full_precision(const GimpParam* param, gint* nreturn_vals,
                               GimpParam** return_vals) {
    run_load(param, nreturn_vals, return_vals, DecodeDepth::Full);
}
