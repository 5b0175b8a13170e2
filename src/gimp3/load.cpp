// SPDX-License-Identifier: GPL-3.0-or-later
// The load procedure: its registration, the decode with progress, and the image it returns.
#include "gimp3/load.h"

#include <glib/gi18n-lib.h>
#include "core/decode/decode.h"
#include "gimp3/build_image.h"
#include "gimp3/decode_file.h"
#include "gimp3/hdr_arguments.h"
#include "gimp3/hdr_load.h"
#include "gimp3/load_message.h"
#include "gimp3/load_metadata.h"
#include "gimp3/plugin.h"
#include "gimp3/tone_mapped_image.h"
#include "shell/image_layout.h"
#include "shell/load_metadata.h"

namespace {

// The host's progress bar follows the decode.
void show_progress(double done, void*) noexcept { gimp_progress_update(done); }

// Takes over the error: the return values own it from here, so a caller must neither free it nor
// use it again.
GimpValueArray* failure(GimpProcedure* procedure, GError* error) {
    gimp_progress_end();
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, error);
}

// The steps share `decoded`, and each one reads it as the step before left it: decode, HDR choice,
// curve and profile, image, metadata, marks. An early return frees the pixels with it.
GimpValueArray* load(GimpProcedure* procedure, GimpRunMode run_mode, GFile* file,
                     GimpMetadata* metadata, GimpMetadataLoadFlags* flags,
                     GimpProcedureConfig* config) {
    // Null for a file with no local path, such as a remote URI. The string belongs to `file` and
    // must not be freed.
    const char* path = g_file_peek_path(file);
    if (path == nullptr) return failure(procedure, open_failure(file, error_of(ErrorCode::FileIO)));
    gimp_progress_init_printf(_("Opening '%s'"), gimp_file_get_utf8_name(file));

    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    options.on_progress = &show_progress;
    options.explain_failure = true;
    DecodedImage decoded;
    if (GError* error = decode_for_image(file, path, options, &decoded))
        return failure(procedure, error);
    // Set only when open_hdr returns Failed. The call has to come before the curve and profile are
    // worked out, since a tone map rewrites the pixels and the layout and clears the ICC profile.
    GError* hdr_error = nullptr;
    const HdrOpening hdr =
        open_hdr(procedure, run_mode, config, file, path, &decoded, &hdr_error);
    if (hdr == HdrOpening::Failed) return failure(procedure, hdr_error);
    if (hdr == HdrOpening::Cancelled) {
        gimp_progress_end();
        *flags = GIMP_METADATA_LOAD_NONE;
        // Closing the dialog is a choice and not a failure, so the status carries no error.
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);
    }

    // jxrlib narrows linear samples through the sRGB curve.
    const SampleCurve curve = decoded.layout.linear                 ? SampleCurve::Linear
                              : holds_linear_samples(decoded.source) ? SampleCurve::Srgb
                                                                     : SampleCurve::AsStored;
    // For example, a tone-mapped file whose source held linear samples arrives with layout.linear
    // false and an empty icc_profile, so its curve is Srgb. Kept with linear samples, the same
    // file gives Linear.
    const ProfilePtr profile = profile_for_image(decoded.metadata.icc_profile,
                                                 layer_types_for(decoded.layout).base, curve);
    GError* error = nullptr;
    // The image gets a borrowed profile, possibly null; `profile` still owns it and is tested
    // again below.
    GimpImage* image = build_image(file, decoded, profile.get(), &error);
    if (image == nullptr) return failure(procedure, error);
    if (!decoded.metadata.icc_profile.empty() && profile == nullptr) {
        // A CMYK file's own profile: the colours it was converted through,
        // kept for soft-proofing as GIMP's JPEG loader keeps it.
        ProfilePtr embedded(gimp_color_profile_new_from_icc_profile(
            decoded.metadata.icc_profile.data(), decoded.metadata.icc_profile.size(), nullptr));
        // Bytes that don't parse as a profile leave `embedded` null, and a profile of another kind
        // is passed over; the load succeeds either way.
        if (embedded && gimp_color_profile_is_cmyk(embedded.get()))
            gimp_image_set_simulation_profile(image, embedded.get());
    }
    // Has to run before drop_hdr_marks, which works on the same image and metadata object that
    // this call fills.
    attach_file_metadata(image, metadata, decoded.metadata, flags);
    // What an export of the image starts from; a tone-mapped image is no
    // longer what the file was.
    if (hdr != HdrOpening::ToneMapped)
        if (const ParasitePtr coded = coded_settings_parasite(decoded.coded))
            gimp_image_attach_parasite(image, coded.get());
    gimp_progress_end();
    if (hdr == HdrOpening::ToneMapped) {
        drop_hdr_marks(image, metadata);
        mark_tone_mapped(image, file);
    }

    // Value 0 is the status, so the image goes in at index 1.
    GimpValueArray* values =
        gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
    GIMP_VALUES_SET_IMAGE(values, 1, image);
    return values;
}

// The callback libgimp runs. Expected failures come back from load() as return values; the catch
// is for exceptions such as std::bad_alloc, which must not unwind through C frames.
GimpValueArray* run_load(GimpProcedure* procedure, GimpRunMode run_mode, GFile* file,
                         GimpMetadata* metadata, GimpMetadataLoadFlags* flags,
                         GimpProcedureConfig* config, gpointer) {
    // libgimp is C: nothing may escape from here.
    try {
        return load(procedure, run_mode, file, metadata, flags, config);
    } catch (...) {
        *flags = GIMP_METADATA_LOAD_NONE;
        // The exception's own text is dropped, and the user gets one general message with the
        // file's name.
        return gimp_procedure_new_return_values(
            procedure, GIMP_PDB_EXECUTION_ERROR,
            g_error_new(G_FILE_ERROR, G_FILE_ERROR_FAILED, _("An internal error occurred while opening '%s'."),
                        gimp_file_get_utf8_name(file)));
    }
}

}  // namespace

// Only describes the procedure; no file is touched until the host calls run_load. The two nulls
// are its user data and the function to free that, which is why run_load ignores its last
// parameter.
GimpProcedure* create_load_procedure(GimpPlugIn* plug_in, const gchar* name) {
    GimpProcedure* procedure = gimp_load_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                                       run_load, nullptr, nullptr);
    gimp_procedure_set_menu_label(procedure, _("JPEG XR image"));
    gimp_procedure_set_documentation(
        procedure, "Loads JPEG XR images",
        "Loads JPEG XR image files keeping every value they hold: 16-bit files as 16-bit "
        "images, half, float and fixed-point files as linear floating-point images with "
        "values above 1.0 and below 0 intact. HDR files (values above 1.0, or PQ) can open "
        "tone-mapped to 8-bit sRGB instead: an interactive run asks, and scripts ask with "
        "\"hdr\" set to \"tone-map\".",
        name);
    gimp_procedure_set_attribution(procedure, kAuthor, kAuthor, kDate);
    // No MIME type: with one, libgimp would read the file with exiv2 in this
    // process, outside the sandbox, before the load runs.
    gimp_file_procedure_set_extensions(GIMP_FILE_PROCEDURE(procedure), kExtensions);
    // With no MIME type given, the extensions and these magic bytes are what the host can match a
    // file by.
    gimp_file_procedure_set_magics(GIMP_FILE_PROCEDURE(procedure), kMagic);
    // Passes a name, not a procedure: it must stay the one the thumbnail entry in kProcedures is
    // registered under.
    gimp_load_procedure_set_thumbnail_loader(GIMP_LOAD_PROCEDURE(procedure),
                                             kLoadThumbnailProcedure);
    // Declares the arguments that the run's `config` then carries; open_hdr reads its choice and
    // settings from them.
    add_hdr_arguments(procedure);
    return procedure;
}
