// SPDX-License-Identifier: GPL-3.0-or-later
// The filter's registration, its stored settings, its dialog with a preview, and its run.
#include "gimp2/hdr_filter.h"

#include "gimp2/gimp_headers.h"
#include <glib/gi18n-lib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gimp2/return_values.h"
#include "gimp2/save_image_internal.h"
#include "shell/gegl_start.h"
#include "shell/gobject_ptr.h"
#include "shell/hdr_filter_pixels.h"
#include "shell/registration.h"
#include "shell/tone_map_controls.h"

namespace {

// Tone maps the selected part of a floating-point drawable to SDR as a registered GIMP procedure.
// run_hdr_filter prepares the return values and hands over to filter, which takes its settings
// from the call's arguments or the stored block, refuses integer precisions, starts GEGL and finds
// the region to change. An interactive run reads that region once for the preview, and the
// dialog's controls write straight into the settings filter holds. The map goes from the
// drawable's buffer into its shadow buffer, which is merged only on success.
constexpr char kHdrFilterDate[] = "2027";

// The order is a contract: filter reads entries 0 to 2 and settings_from_args entries 3 to 7 by
// index, so a moved or inserted row needs the same change there.
const GimpParamDef kFilterArgs[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
     const_cast<gchar*>(
         "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    {GIMP_PDB_INT32, const_cast<gchar*>(kSdrWhiteControl.name),
     const_cast<gchar*>("SDR white in nits (80 to 480): the brightness the picture's SDR "
                        "content was shown at, which becomes display white")},
    {GIMP_PDB_FLOAT, const_cast<gchar*>(kExposureControl.name),
     const_cast<gchar*>("Exposure in stops (-6 to 6), applied before the tone curve")},
    {GIMP_PDB_INT32, const_cast<gchar*>(kToneCurveControl.name),
     const_cast<gchar*>("Tone curve { bt2390 (0), hable (1), reinhard (2), aces (3), clip (4) }")},
    {GIMP_PDB_FLOAT, const_cast<gchar*>(kPeakControl.name),
     const_cast<gchar*>("Peak in nits that becomes display white (0 to 10000; 0 = automatic, "
                        "from the brightest pixels)")},
    {GIMP_PDB_INT32, const_cast<gchar*>(kGamutControl.name),
     const_cast<gchar*>("Colours outside the primaries { clip (0), desaturate (1) }")},
};
constexpr gint kFilterArgCount = G_N_ELEMENTS(kFilterArgs);

// What was last used, as stored between runs.
bool read_stored(ToneMapSettings* settings) {
    // A block of another size cannot be this struct, so it is refused and *settings keeps the
    // values it came with; filter ignores the result and runs on those defaults.
    std::vector<guint8> block;
    if (!read_store_block(kHdrFilterProcedure, &block) || block.size() != sizeof *settings)
        return false;
    ToneMapSettings stored;
    // The block is plain bytes, so it is copied into a real object and not read through a cast
    // pointer. Clamping then brings stored values into range before use.
    std::memcpy(&stored, block.data(), sizeof stored);
    *settings = clamped_settings(stored);
    return true;
}

// Keeps the raw bytes of the struct under the procedure's name for the GIMP session, the form
// read_stored expects back.
void store(const ToneMapSettings& settings) {
    gimp_procedural_db_set_data(kHdrFilterProcedure, &settings, sizeof settings);
}

// The settings of a non-interactive call; false with the reason for a value
// out of its range.
bool settings_from_args(gint nparams, const GimpParam* param, ToneMapSettings* out,
                        std::string* error) {
    // Must come before the reads below: run_hdr_filter only guarantees three parameters, while
    // these go up to param[7].
    if (nparams != kFilterArgCount) {
        *error = "HDR to SDR takes " + std::to_string(kFilterArgCount) + " arguments, not " +
                 std::to_string(nparams);
        return false;
    }
    const gint32 white = param[3].data.d_int32;
    const double exposure = param[4].data.d_float;
    const gint32 curve = param[5].data.d_int32;
    const double peak = param[6].data.d_float;
    const gint32 gamut = param[7].data.d_int32;
    // One else-if chain, so the first bad value gives the message. The two floating-point tests
    // are negated ranges because NaN fails both comparisons: written as "below or above" they
    // would let it through.
    if (white < kSdrWhiteMin || white > kSdrWhiteMax)
        *error = _("sdr-white must be from 80 to 480 nits");
    else if (!(exposure >= kExposureMin && exposure <= kExposureMax))
        *error = _("exposure must be from -6 to 6 stops");
    else if (curve < 0 || curve >= static_cast<gint32>(kToneCurveCount))
        *error = _("tone-curve must be 0 (bt2390), 1 (hable), 2 (reinhard), 3 (aces) or 4 (clip)");
    else if (!(peak >= 0.0 && peak <= kPqPeakNits))
        *error = _("peak must be from 0 (automatic) to 10000 nits");
    else if (gamut < 0 || gamut >= static_cast<gint32>(kGamutCount))
        *error = _("gamut must be 0 (clip) or 1 (desaturate)");
    // The message doubles as the failure flag, so *error must be empty on entry. *out is written
    // only after this point and stays whole when a value is refused.
    if (!error->empty()) return false;
    out->sdr_white = white;
    out->exposure = exposure;
    out->curve = static_cast<ToneCurve>(curve);
    out->peak = peak;
    out->gamut = static_cast<GamutMode>(gamut);
    return true;
}

// ---- The dialog -------------------------------------------------------------

struct FilterDialog {
    gint32 drawable;
    const Babl* own_format;
    // Points at filter's own settings, not a copy: a change to a control is visible there at once,
    // even if the dialog is cancelled later.
    ToneMapSettings* settings;
    PreviewSource* source;
    GtkWidget* preview;
    // The adjustments behind the scales, not widgets; they hold the numbers controls_changed
    // reads.
    GtkObject* white;
    GtkObject* exposure;
    GtkObject* peak;
    GtkWidget* curve;
    GtkWidget* gamut;
};

void draw_preview(GimpPreview* preview, FilterDialog* d) {
    draw_mapped_preview(preview, d->source, *d->settings, d->own_format);
}

// Rereads all five controls whichever one changed, so they must all exist before it can run. The
// signals are connected swapped, which is why the dialog data is the first argument.
void controls_changed(FilterDialog* d) {
    ToneMapSettings& s = *d->settings;
    // The adjustment holds a double; rounding turns 202.6 into 203 where a plain cast would give
    // 202.
    s.sdr_white = static_cast<int>(std::lround(gtk_adjustment_get_value(GTK_ADJUSTMENT(d->white))));
    s.exposure = gtk_adjustment_get_value(GTK_ADJUSTMENT(d->exposure));
    s.peak = gtk_adjustment_get_value(GTK_ADJUSTMENT(d->peak));
    gint curve = 0, gamut = 0;
    gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(d->curve), &curve);
    gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(d->gamut), &gamut);
    s.curve = static_cast<ToneCurve>(curve);
    s.gamut = static_cast<GamutMode>(gamut);
    // Leads to the preview's "invalidated" signal, and so to draw_preview with the new settings.
    gimp_preview_invalidate(GIMP_PREVIEW(d->preview));
}

GtkObject* add_scale(GtkWidget* table, gint row, const ControlText& text, double value,
                     double low, double high, double step, double page, guint digits,
                     FilterDialog* d) {
    // TRUE keeps entries within low and high, so the two 0.0 limits after it, meant for
    // unconstrained entries, have no effect.
    GtkObject* adjustment =
        gimp_scale_entry_new(GTK_TABLE(table), 0, row, _(text.label), 200, 0, value, low, high,
                             step, page, digits, TRUE, 0.0, 0.0, _(text.tooltip), nullptr);
    g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(controls_changed), d);
    return adjustment;
}

template <std::size_t N>
GtkWidget* add_choice(GtkWidget* table, gint row, const ControlText& text,
                      const char* const (&labels)[N], int active, FilterDialog* d) {
    // The constructor takes the first label with value 0 and the loop adds the rest from 1. An
    // item's value is thus its index in labels, which controls_changed casts to the enum, so
    // labels must follow the enum's order.
    GtkWidget* combo = gimp_int_combo_box_new(_(labels[0]), 0, nullptr);
    for (std::size_t i = 1; i < N; ++i)
        gimp_int_combo_box_append(GIMP_INT_COMBO_BOX(combo), GIMP_INT_STORE_VALUE,
                                  static_cast<gint>(i), GIMP_INT_STORE_LABEL, _(labels[i]), -1);
    // Set before "changed" is connected: otherwise controls_changed would run while the controls
    // built later are still null.
    gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(combo), active);
    gimp_help_set_help_data(combo, _(text.tooltip), nullptr);
    gimp_table_attach_aligned(GTK_TABLE(table), 0, row, _(text.label), 0.0, 0.5, combo, 2, FALSE);
    g_signal_connect_swapped(combo, "changed", G_CALLBACK(controls_changed), d);
    return combo;
}

// Returns true only for OK. *settings may have changed in either case, so the caller must drop it
// on false.
bool run_dialog(gint32 drawable, ToneMapSettings* settings, PreviewSource* source) {
    gimp_ui_init("file-jxr", FALSE);
    GtkWidget* dialog = gimp_dialog_new(_(kHdrFilterTitle), kHdrFilterProcedure, nullptr,
                                        static_cast<GtkDialogFlags>(0), gimp_standard_help_func,
                                        kHdrFilterProcedure, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                        GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK,
                                            GTK_RESPONSE_CANCEL, -1);
    gimp_window_set_transient(GTK_WINDOW(dialog));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE,
                       0);

    // The signal handlers keep the address of this local, so it has to outlive the dialog's
    // widgets. The control pointers start null and are filled in below.
    FilterDialog d{drawable, gimp_drawable_get_format(drawable), settings, source, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr};
    d.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_box_pack_start(GTK_BOX(box), d.preview, TRUE, TRUE, 0);
    g_signal_connect(d.preview, "invalidated", G_CALLBACK(draw_preview), &d);

    // Five rows, one a setting; a scale entry fills three columns (label, slider, number) and a
    // combo box spans the last two.
    GtkWidget* table = gtk_table_new(5, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    const ToneMapSettings start = *settings;
    d.white = add_scale(table, 0, kSdrWhiteControl, start.sdr_white, kSdrWhiteMin, kSdrWhiteMax,
                        1, 10, 0, &d);
    d.exposure = add_scale(table, 1, kExposureControl, start.exposure, kExposureMin,
                           kExposureMax, 0.1, 1, 2, &d);
    d.curve = add_choice(table, 2, kToneCurveControl, kToneCurveLabels,
                         static_cast<int>(start.curve), &d);
    d.peak = add_scale(table, 3, kPeakControl, start.peak, 0, kPqPeakNits, 10, 100, 0, &d);
    d.gamut = add_choice(table, 4, kGamutControl, kGamutLabels, static_cast<int>(start.gamut), &d);

    gtk_widget_show_all(dialog);
    const bool accepted = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    // Destroyed while d still exists, so no handler is left with a pointer to it.
    gtk_widget_destroy(dialog);
    return accepted;
}

// ---- The run ----------------------------------------------------------------

// The drawable's part that the selection leaves to change; false when none.
bool changed_region(gint32 drawable, GeglRectangle* region) {
    gint x = 0, y = 0, w = 0, h = 0;
    // The rectangle is in the drawable's own coordinates; without a selection it is the whole
    // drawable.
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) return false;
    *region = {x, y, w, h};
    return w > 0 && h > 0;
}

// Copies to the heap because the std::string it comes from is gone by the time the return values
// are read.
const char* failure_text(const std::string& text) { return g_strdup(text.c_str()); }

void filter(gint nparams, const GimpParam* param, const ReturnValues& rv) {
    const GimpRunMode run_mode = static_cast<GimpRunMode>(param[0].data.d_int32);
    const gint32 image = param[1].data.d_image;
    const gint32 drawable = param[2].data.d_drawable;

    ToneMapSettings settings;
    std::string error;
    if (run_mode == GIMP_RUN_NONINTERACTIVE) {
        if (!settings_from_args(nparams, param, &settings, &error)) {
            set_error(rv, GIMP_PDB_CALLING_ERROR, failure_text(error));
            return;
        }
    } else {
        read_stored(&settings);
    }

    const GimpPrecision precision = gimp_image_get_precision(image);
    // Registration can limit image types but not precision, so integer images are turned away
    // here, before GEGL starts.
    if (!is_float_precision(precision)) {
        gchar* name = gimp_image_get_name(image);
        set_error(rv, GIMP_PDB_EXECUTION_ERROR,
                  failure_text(integer_image_message(name, precision)));
        g_free(name);
        return;
    }

    start_gegl(kFilterTileCacheBytes);
    GeglRectangle region{};
    // The status was set to success at the start, so an empty region ends as a successful run that
    // changes nothing.
    if (!changed_region(drawable, &region)) return;  // nothing selected: nothing to change
    const Babl* own_format = gimp_drawable_get_format(drawable);

    if (run_mode == GIMP_RUN_INTERACTIVE) {
        // These pixels serve the preview alone; they are freed at the end of this block, before
        // the full map needs memory.
        PreviewSource source;
        const GObjectPtr<GeglBuffer> buffer(gimp_drawable_get_buffer(drawable));
        if (!read_linear(buffer.get(), own_format, region, &source.whole)) {
            set_error(rv, GIMP_PDB_EXECUTION_ERROR,
                      _("HDR to SDR could not read the drawable's pixels."));
            return;
        }
        if (!run_dialog(drawable, &settings, &source)) {
            set_status(rv, GIMP_PDB_CANCEL);
            return;
        }
        settings = clamped_settings(settings);
        // Reached only after OK, so a cancelled dialog leaves the last stored settings as they
        // were.
        store(settings);
    }

    gimp_progress_init(_(kHdrFilterTitle));
    gimp_image_undo_group_start(image);
    bool mapped = false;
    {
        const GObjectPtr<GeglBuffer> source(gimp_drawable_get_buffer(drawable));
        // The result is written to the shadow, so the drawable's pixels stay untouched if mapping
        // fails midway.
        const GObjectPtr<GeglBuffer> shadow(gimp_drawable_get_shadow_buffer(drawable));
        mapped = tone_map_drawable(source.get(), shadow.get(), own_format, precision, region,
                                   settings, &error);
    }  // the shadow's tiles reach GIMP as it is released
    if (mapped) {
        // Blends the shadow in through the selection, with an undo step; a half-selected pixel
        // changes by half.
        gimp_drawable_merge_shadow(drawable, TRUE);
        gimp_drawable_update(drawable, region.x, region.y, region.width, region.height);
    }
    gimp_image_undo_group_end(image);
    gimp_progress_end();
    if (!mapped) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR,
                  g_strdup_printf(_("HDR to SDR could not map the drawable: %s."), error.c_str()));
        return;
    }
    // A non-interactive caller refreshes the displays itself when its work is done.
    if (run_mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
}

}  // namespace

void install_hdr_filter() {
    // The type list leaves out indexed images; the procedure has eight arguments and no return
    // values of its own.
    gimp_install_procedure(kHdrFilterProcedure, kHdrFilterBlurb, kHdrFilterHelp, kAuthor,
                           kAuthor, kHdrFilterDate, kHdrFilterMenuLabel, "RGB*, GRAY*", GIMP_PLUGIN,
                           kFilterArgCount, 0, kFilterArgs, nullptr);
    gimp_plugin_menu_register(kHdrFilterProcedure, kHdrFilterMenuPath);
}

void run_hdr_filter(gint nparams, const GimpParam* param, gint* nreturn_vals,
                    GimpParam** return_vals) {
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals, GIMP_PDB_SUCCESS);
    // filter reads the run mode, image and drawable before any other check of the count.
    if (nparams < 3) {
        set_status(rv, GIMP_PDB_CALLING_ERROR);
        return;
    }
    // Strings and pixel vectors can throw when memory runs out; caught here, that becomes an error
    // the caller can read.
    try {
        filter(nparams, param, rv);
    } catch (const std::bad_alloc&) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, _("HDR to SDR ran out of memory."));
    }
}
