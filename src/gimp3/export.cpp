// SPDX-License-Identifier: GPL-3.0-or-later
// The export: its arguments, the settings and format chosen, and the encode of the rows read.
#include "gimp3/export.h"

#include <glib/gi18n-lib.h>

#include <gegl.h>

#include <string>

#include "core/encode/encode.h"
#include "core/encode/write_failure.h"
#include "core/jxr/jxr_holders.h"
#include "core/settings/export_choices.h"
#include "core/settings/full_precision_vals.h"
#include "gimp3/export_dialog.h"
#include "gimp3/export_failure.h"
#include "gimp3/export_format.h"
#include "gimp3/export_metadata.h"
#include "gimp3/export_pixels.h"
#include "gimp3/export_settings.h"
#include "gimp3/tone_mapped_export.h"
#include "shell/buffer_pixels.h"
#include "shell/export_request.h"
#include "shell/gegl_start.h"
#include "shell/gobject_ptr.h"
#include "shell/image_component.h"
#include "shell/registration.h"

namespace {


// Ends the progress display on each way out of export_image, exceptions included. It is created
// just after gimp_progress_init_printf, so returns before that point end nothing.
struct ProgressShown {
    ~ProgressShown() { gimp_progress_end(); }
};

// The export conversion's copy, deleted on every way out.
struct ExportedImage {
    // The image whose layer is read: the host's converted copy when is_copy is set, else the
    // user's own image, which must survive the export.
    GimpImage* image;
    bool is_copy;
    ~ExportedImage() {
        if (is_copy) gimp_image_delete(image);
    }
};

// Runs one export from the refusal check to the returned status. Two images are in play: `flat`
// gives the pixels, base type and precision, while `image` gives the starting settings, the dialog
// and the metadata. The format is settled before the buffers are made, because their layout
// depends on it.
GimpValueArray* export_image(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                             GFile* file, GimpExportOptions* options,
                             GimpProcedureConfig* config) {
    // A non-null result is already the finished return value. Nothing has been started or copied
    // yet, so there is nothing to undo.
    if (auto* r = refuse_tone_mapped_overwrite(procedure, run_mode, image, file)) return r;
    start_gegl(kReadTileCacheBytes);

    GimpImage* flat = image;
    // Points `flat` at a converted copy when the image goes beyond the capabilities registered in
    // create_export_procedure. Only GIMP_EXPORT_EXPORT means a copy was made; otherwise `flat` is
    // still `image`.
    const GimpExportReturn exported = gimp_export_options_get_image(options, &flat);
    const ExportedImage copy{flat, exported == GIMP_EXPORT_EXPORT};
    GList* layers = gimp_image_list_layers(flat);
    // The registered capabilities leave out layers, so the host merges several into one beforehand
    // and the first entry is the one to write.
    GimpDrawable* drawable = layers ? GIMP_DRAWABLE(layers->data) : nullptr;
    // Frees the list nodes only; the layer stays valid. A null list is accepted.
    g_list_free(layers);
    if (drawable == nullptr) return write_failure(procedure, file, _("the image has no layer"));

    const GimpImageBaseType base = gimp_image_get_base_type(flat);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    // Must come before the dialog and settings_of, which both read the config. A script's
    // arguments stand as given.
    if (run_mode != GIMP_RUN_NONINTERACTIVE) start_from_image(image, config);
    // Grey with alpha counts as colour here, so only plain grey loses the subsampling row.
    // Cancelling returns before anything is written, and `copy` still deletes the converted image.
    if (run_mode == GIMP_RUN_INTERACTIVE &&
        !run_export_dialog(procedure, config, image, alpha, base != GIMP_GRAY || alpha,
                           component_of(gimp_image_get_precision(flat))))
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);

    const gint width = gimp_drawable_get_width(drawable);
    const gint height = gimp_drawable_get_height(drawable);
    // Read only now, because the dialog stores the user's choices in the config.
    ExportSettings settings = settings_of(config);
    const WrittenFormat format = choose_format(flat, drawable, settings.sample_format);
    if (format.read != nullptr) {
        // A script is told before anything is written; last values that
        // another image's format could use take the subsampling this one can.
        const ExportLayout layout = format.read->layout;
        // Empty when this depth and layout can be coded with the subsampling asked for.
        // Black/white has no read format and skips the check.
        const std::string refusal =
            subsampling_refusal(format.depth, layout, settings.codec.subsampling);
        if (!refusal.empty() && run_mode == GIMP_RUN_NONINTERACTIVE)
            return write_failure(procedure, file, refusal + ".", GIMP_PDB_CALLING_ERROR);
        // Reached with a refusal only in the two modes a user started; a script has returned by
        // then.
        settings.codec.subsampling =
            coded_subsampling(format.depth, layout, settings.codec.subsampling);
    }

    gimp_progress_init_printf(_("Exporting '%s'"), gimp_file_get_utf8_name(file));
    const ProgressShown progress;
    jxr::AlignedBuffer pixels;
    // Keeps bare pointers to `filename` and `metadata` below, so both must stay alive and
    // unchanged until write_pixels returns.
    EncodeRequest request;
    if (!start_export_request(image, *format.written, width, height, &pixels,
                              &request))
        return write_failure(procedure, file, _("out of memory"));

    // The image as the user sees it holds the profile, the metadata and the comment.
    FileMetadata metadata;
    // With the scRGB flag set, the colour profile is left out even if the config asks for it.
    collect_export_metadata(image, config, width, height, is_scrgb(format.depth), &metadata);

    // Null for a file without a local path, which becomes the empty string tested below. The copy
    // into a std::string lets the C string be freed at once.
    gchar* path = g_file_get_path(file);
    const std::string filename = path ? path : "";
    g_free(path);
    if (filename.empty()) return write_failure(procedure, file, _("not a local file"));

    const GObjectPtr<GeglBuffer> buffer(gimp_drawable_get_buffer(drawable));
    if (!buffer) return write_failure(procedure, file, _("its pixels could not be read"));
    request.filename = filename.c_str();
    request.polarity = format.polarity;
    request.settings = settings.codec;
    code_by_depth(&request);
    request.metadata = &metadata;
    Error error;
    // False means the host stopped delivering rows, and that cause is reported whatever `error`
    // holds. When the rows all arrived, a failure of the encoder is found in `error` instead.
    if (!write_pixels(flat, drawable, buffer.get(), format, request, &error))
        return write_failure(procedure, file, _("its pixels could not be read"));
    if (error.failed())
        return export_failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                              encode_failure_text(gimp_file_get_utf8_name(file), error));
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}

// The callback libgimp runs for the procedure. Its metadata argument is ignored: the procedure is
// created with FALSE for it, and collect_export_metadata prepares its own.
GimpValueArray* run_export(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                           GFile* file, GimpExportOptions* options, GimpMetadata*,
                           GimpProcedureConfig* config, gpointer) noexcept {
    // libgimp is C: nothing may escape from here.
    try {
        return export_image(procedure, run_mode, image, file, options, config);
    } catch (const std::bad_alloc&) {
        return write_failure(procedure, file, _("out of memory"));
    } catch (...) {
        // An exception of another type brings no text that could be shown, so only the status goes
        // back.
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, nullptr);
    }
}

// Turns a settings table into the host's choice: the nick is what scripts pass, the id is what the
// code reads back, and the label is translated for display. The argument created with the choice
// takes it over.
GimpChoice* choice_of(const ExportChoiceList& list) {
    GimpChoice* choice = gimp_choice_new();
    for (std::size_t i = 0; i < list.count; ++i)
        gimp_choice_add(choice, list.items[i].nick, list.items[i].id, _(list.items[i].label),
                        nullptr);
    return choice;
}

}  // namespace

// Registers the export with its arguments. Their names come from the same tables that the dialog
// uses to find its rows, so a name changed there changes in both places.
GimpProcedure* create_export_procedure(GimpPlugIn* plug_in, const gchar* name) {
    GimpProcedure* procedure = gimp_export_procedure_new(
        plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN, FALSE, run_export, nullptr, nullptr);
    // Accepts each image type, since the host converts what the capabilities do not cover.
    gimp_procedure_set_image_types(procedure, "*");
    gimp_procedure_set_menu_label(procedure, _("JPEG XR image"));
    gimp_procedure_set_documentation(
        procedure, "Exports JPEG XR images",
        "Exports JPEG XR image files with 8-bit, 16-bit, half or float samples.", name);
    gimp_procedure_set_attribution(procedure, kAuthor, kAuthor, kDate);
    GimpFileProcedure* file_procedure = GIMP_FILE_PROCEDURE(procedure);
    gimp_file_procedure_set_format_name(file_procedure, "JPEG XR");
    gimp_file_procedure_set_mime_types(file_procedure, kMimeType);
    gimp_file_procedure_set_extensions(file_procedure, kExtensions);
    GimpExportProcedure* export_procedure = GIMP_EXPORT_PROCEDURE(procedure);
    // Indexed images other than black and white are read as RGB here.
    gimp_export_procedure_set_capabilities(
        export_procedure,
        static_cast<GimpExportCapabilities>(GIMP_EXPORT_CAN_HANDLE_RGB |
                                            GIMP_EXPORT_CAN_HANDLE_GRAY |
                                            GIMP_EXPORT_CAN_HANDLE_INDEXED |
                                            GIMP_EXPORT_CAN_HANDLE_ALPHA),
        nullptr, nullptr, nullptr);

    // No image is known at registration, so these tooltips have to suit any depth. The dialog
    // replaces them once a sample format is known.
    const QualityTexts texts = quality_texts_for_any_depth();
    const struct {
        const ExportScale& scale;
        const char* label;
        const std::string& tooltip;
    } scales[] = {{kQualityScale, _("_Quality"), texts.quality_tooltip},
                  {kAlphaQualityScale, _("Alpha q_uality"), texts.alpha_quality_tooltip}};
    // GObject copies these strings as no static-string flag is given, so `texts` may end with this
    // function.
    for (const auto& s : scales)
        gimp_procedure_add_int_argument(procedure, s.scale.name, s.label, s.tooltip.c_str(),
                                        s.scale.min, s.scale.max, s.scale.default_value,
                                        G_PARAM_READWRITE);
    // The table's labels are only marked with N_(), so they are translated here. The default is
    // given as a nick, looked up from the table's default id.
    for (const ChoiceArgument& argument : kChoiceArguments) {
        const ExportChoiceList& list = *argument.list;
        gimp_procedure_add_choice_argument(procedure, list.name, _(argument.label), _(list.tooltip),
                                           choice_of(list),
                                           export_choice_nick(list, list.default_id),
                                           G_PARAM_READWRITE);
    }

    // exiv2 cannot write JPEG XR: the plug-in writes these itself.
    gimp_export_procedure_set_support_exif(export_procedure, TRUE);
    // Besides declaring support, these calls give the config the "include-..." arguments that
    // collect_export_metadata reads by name.
    gimp_export_procedure_set_support_iptc(export_procedure, TRUE);
    gimp_export_procedure_set_support_xmp(export_procedure, TRUE);
    gimp_export_procedure_set_support_profile(export_procedure, TRUE);
    gimp_export_procedure_set_support_comment(export_procedure, TRUE);
    return procedure;
}
