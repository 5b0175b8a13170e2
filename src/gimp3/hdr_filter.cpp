// SPDX-License-Identifier: GPL-3.0-or-later
// The filter's procedure, its settings from the config, its dialog with a preview, and its run.
#include "gimp3/hdr_filter.h"

#include <gtk/gtk.h>
#include <libgimp/gimpui.h>

#include <glib/gi18n-lib.h>
#include <new>
#include <string>
#include <vector>

#include "gimp3/hdr_arguments.h"
#include "gimp3/plugin.h"
#include "shell/gegl_start.h"
#include "shell/gobject_ptr.h"
#include "shell/tone_map_controls.h"

namespace {

// Registers the HDR to SDR filter and runs it on the drawables the host passes. libgimp calls
// run_filter, which holds back C++ exceptions and hands over to filter; that refuses images that
// are not floating point, shows the dialog in an interactive run, and then maps each drawable
// through its shadow buffer inside one undo group. The dialog edits the config itself, so
// settings_of serves both the preview and the run, and the run must read it only after the dialog
// has closed.
GimpValueArray* failure(GimpProcedure* procedure, GimpPDBStatusType status,
                        const std::string& text) {
    // Not freed here: the return values take the error over.
    GError* error = g_error_new_literal(G_FILE_ERROR, 0, text.c_str());
    return gimp_procedure_new_return_values(procedure, status, error);
}

ToneMapSettings settings_of(GimpProcedureConfig* config) {
    ToneMapSettings s;
    // g_object_get writes a gint for an int property, so the white is read into one and then
    // assigned.
    gint white = kSdrWhiteDefault;
    g_object_get(config, kSdrWhiteControl.name, &white, kExposureControl.name, &s.exposure,
                 kPeakControl.name, &s.peak, nullptr);
    s.sdr_white = white;
    // The curve and gamut are true choice arguments here, and tone_map_choice gave each entry its
    // enum value as id, so the id casts straight back.
    s.curve = static_cast<ToneCurve>(
        gimp_procedure_config_get_choice_id(config, kToneCurveControl.name));
    s.gamut = static_cast<GamutMode>(gimp_procedure_config_get_choice_id(config, kGamutControl.name));
    return clamped_settings(s);
}

// The drawable's part that the selection leaves to change; false when none.
bool changed_region(GimpDrawable* drawable, GeglRectangle* region) {
    gint x = 0, y = 0, w = 0, h = 0;
    // The rectangle is in the drawable's own coordinates, and is the whole drawable when the image
    // has no selection.
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) return false;
    *region = {x, y, w, h};
    return w > 0 && h > 0;
}

// ---- The dialog -------------------------------------------------------------

struct FilterPreview {
    GimpProcedureConfig* config;
    // Babl formats live as long as the library, so nothing releases this one.
    const Babl* own_format;
    // Pixels read once before the dialog opens; each draw maps from them without going back to the
    // layer.
    PreviewSource* source;
    GtkWidget* preview;
};

// The settings are read from the config at every draw, so config_changed has no values to pass on.
void draw_preview(GimpPreview* preview, FilterPreview* p) {
    draw_mapped_preview(preview, p->source, settings_of(p->config), p->own_format);
}

void config_changed(GObject*, GParamSpec*, gpointer data) {
    // GimpPreview answers with its "invalidated" signal a little later, so a burst of slider moves
    // can end in a single draw_preview.
    gimp_preview_invalidate(GIMP_PREVIEW(static_cast<FilterPreview*>(data)->preview));
}

bool run_dialog(GimpProcedure* procedure, GimpProcedureConfig* config, GimpDrawable* drawable,
                PreviewSource* source) {
    // Only here: gimp_ui_init ends the process where there is no display.
    gimp_ui_init("file-jxr");
    GtkWidget* dialog = gimp_procedure_dialog_new(procedure, config, _(kHdrFilterTitle));
    GimpProcedureDialog* pd = GIMP_PROCEDURE_DIALOG(dialog);

    FilterPreview p{config, gimp_drawable_get_format(drawable), source, nullptr};
    p.preview = gimp_drawable_preview_new_from_drawable(drawable);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    // Packed ahead of the fill, which adds the controls to the same dialog; the reorder after it
    // fixes the final place.
    gtk_box_pack_start(GTK_BOX(content), p.preview, TRUE, TRUE, 0);
    gtk_widget_show(p.preview);
    g_signal_connect(p.preview, "invalidated", G_CALLBACK(draw_preview), &p);

    // Asked for before the fill, which then places these scale entries and not the default
    // widgets.
    for (const ControlText* scale : {&kSdrWhiteControl, &kExposureControl, &kPeakControl})
        gimp_procedure_dialog_get_widget(pd, scale->name, GIMP_TYPE_SCALE_ENTRY);
    gimp_procedure_dialog_fill(pd, kSdrWhiteControl.name, kExposureControl.name,
                               kToneCurveControl.name, kPeakControl.name, kGamutControl.name,
                               nullptr);
    // The preview above the controls, as GIMP's own filters show it.
    gtk_box_reorder_child(GTK_BOX(content), p.preview, 0);

    const gulong handler = g_signal_connect(config, "notify", G_CALLBACK(config_changed), &p);
    const bool accepted = gimp_procedure_dialog_run(pd) != FALSE;
    // The config lives on after the dialog, but p is a local of this function, so the handler must
    // not stay connected.
    g_signal_handler_disconnect(config, handler);
    gtk_widget_destroy(dialog);
    return accepted;
}

// ---- The run ----------------------------------------------------------------

GimpValueArray* filter(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                       GimpDrawable** drawables, GimpProcedureConfig* config) {
    const GimpPrecision precision = gimp_image_get_precision(image);
    // Checked before GEGL starts or a dialog opens, so an integer image costs nothing but the
    // message.
    if (!is_float_precision(precision)) {
        gchar* name = gimp_image_get_name(image);
        const std::string text =
            integer_image_message(name, precision) +
            " " + _("HDR JPEG XR files, PQ ones included, can be tone-mapped as they are opened.");
        // The message is already built, so the name can go.
        g_free(name);
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR, text);
    }
    // The array ends with a null pointer, so a null first entry means that no drawable was given.
    if (drawables == nullptr || drawables[0] == nullptr)
        return failure(procedure, GIMP_PDB_CALLING_ERROR, _("HDR to SDR needs a selected layer."));

    // Has to come before the first buffer is opened, in the preview or in the loop.
    start_gegl(kFilterTileCacheBytes);
    if (run_mode == GIMP_RUN_INTERACTIVE) {
        // The preview shows the first drawable alone; the settings chosen on it then apply to all
        // of them.
        GimpDrawable* shown = drawables[0];
        GeglRectangle region{};
        if (changed_region(shown, &region)) {
            PreviewSource source;
            const GObjectPtr<GeglBuffer> buffer(gimp_drawable_get_buffer(shown));
            if (!read_linear(buffer.get(), gimp_drawable_get_format(shown), region, &source.whole))
                return failure(procedure, GIMP_PDB_EXECUTION_ERROR,
                               _("HDR to SDR could not read the layer's pixels."));
            // Cancel leaves before the undo group opens, so the image and its history are
            // untouched.
            if (!run_dialog(procedure, config, shown, &source))
                return gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL, nullptr);
        }
    }
    const ToneMapSettings settings = settings_of(config);

    gimp_progress_init(_(kHdrFilterTitle));
    // The group makes one undo step of however many drawables are mapped. A drawable that fails
    // leaves the loop by break, not by return, so that the group is still closed.
    gimp_image_undo_group_start(image);
    std::string error;
    GimpDrawable* failed = nullptr;
    for (GimpDrawable** d = drawables; *d != nullptr && failed == nullptr; ++d) {
        GeglRectangle region{};
        // The other drawables still get their turn.
        if (!changed_region(*d, &region)) continue;  // nothing selected in it
        // Declared outside the block so that it can be tested once both buffers are released,
        // which must happen before the shadow is merged.
        bool mapped = false;
        {
            const GObjectPtr<GeglBuffer> source(gimp_drawable_get_buffer(*d));
            const GObjectPtr<GeglBuffer> shadow(gimp_drawable_get_shadow_buffer(*d));
            mapped = tone_map_drawable(source.get(), shadow.get(), gimp_drawable_get_format(*d),
                                       precision, region, settings, &error);
        }  // the shadow's tiles reach GIMP as it is released
        if (!mapped) {
            // Drawables merged before this one keep their new pixels; undoing the group takes them
            // all back.
            failed = *d;
            break;
        }
        // TRUE records an undo step. The merge goes through the selection, so pixels inside the
        // rectangle but outside the selection keep their values, and partly selected ones are
        // blended.
        gimp_drawable_merge_shadow(*d, TRUE);
        gimp_drawable_update(*d, region.x, region.y, region.width, region.height);
    }
    gimp_image_undo_group_end(image);
    gimp_progress_end();
    if (failed != nullptr) {
        gchar* name = gimp_item_get_name(GIMP_ITEM(failed));
        gchar* message = g_strdup_printf(_("HDR to SDR could not map '%s': %s."), name ? name : "",
                                         error.c_str());
        // Copied into a string first, because both C strings are freed before the text is used.
        const std::string text = message;
        g_free(message);
        g_free(name);
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR, text);
    }
    // A noninteractive caller is left to flush the displays itself, which spares a script a redraw
    // after each call.
    if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    return gimp_procedure_new_return_values(procedure, GIMP_PDB_SUCCESS, nullptr);
}

GimpValueArray* run_filter(GimpProcedure* procedure, GimpRunMode run_mode, GimpImage* image,
                           GimpDrawable** drawables, GimpProcedureConfig* config,
                           gpointer) noexcept {
    // libgimp is C: nothing may escape from here.
    try {
        return filter(procedure, run_mode, image, drawables, config);
    } catch (const std::bad_alloc&) {
        return failure(procedure, GIMP_PDB_EXECUTION_ERROR, _("HDR to SDR ran out of memory."));
    } catch (...) {
        // Nothing is known about what was thrown, so the host gets the bare status without a
        // message.
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_EXECUTION_ERROR, nullptr);
    }
}

}  // namespace

GimpProcedure* create_hdr_filter_procedure(GimpPlugIn* plug_in, const gchar* name) {
    GimpProcedure* procedure = gimp_image_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                                        run_filter, nullptr, nullptr);
    // Indexed images are left out here. The pattern cannot speak of precision, so filter makes
    // that check when it runs.
    gimp_procedure_set_image_types(procedure, "RGB*, GRAY*");
    // The two flags enable the menu entry for one selected drawable and for several; with none
    // selected it stays greyed out.
    gimp_procedure_set_sensitivity_mask(
        procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE | GIMP_PROCEDURE_SENSITIVE_DRAWABLES);
    gimp_procedure_set_menu_label(procedure, _(kHdrFilterMenuLabel));
    gimp_procedure_add_menu_path(procedure, kHdrFilterMenuPath);
    gimp_procedure_set_documentation(procedure, kHdrFilterBlurb, kHdrFilterHelp, name);
    gimp_procedure_set_attribution(procedure, kAuthor, kAuthor, kDate);

    gimp_procedure_add_int_argument(procedure, kSdrWhiteControl.name, _(kSdrWhiteControl.label),
                                    _(kSdrWhiteControl.tooltip), kSdrWhiteMin, kSdrWhiteMax,
                                    kSdrWhiteDefault, G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(procedure, kExposureControl.name, _(kExposureControl.label),
                                       _(kExposureControl.tooltip), kExposureMin, kExposureMax, 0.0,
                                       G_PARAM_READWRITE);
    // The default is given as a nick, so it must be one that tone_map_choice added; both come from
    // tone_curve_name.
    gimp_procedure_add_choice_argument(procedure, kToneCurveControl.name, _(kToneCurveControl.label),
                                       _(kToneCurveControl.tooltip),
                                       tone_map_choice<ToneCurve>(kToneCurveLabels, tone_curve_name),
                                       tone_curve_name(ToneCurve::Bt2390), G_PARAM_READWRITE);
    gimp_procedure_add_double_argument(procedure, kPeakControl.name, _(kPeakControl.label),
                                       _(kPeakControl.tooltip), 0.0, kPqPeakNits, 0.0,
                                       G_PARAM_READWRITE);
    gimp_procedure_add_choice_argument(procedure, kGamutControl.name, _(kGamutControl.label),
                                       _(kGamutControl.tooltip),
                                       tone_map_choice<GamutMode>(kGamutLabels, gamut_mode_name),
                                       gamut_mode_name(GamutMode::Clip), G_PARAM_READWRITE);
    return procedure;
}
