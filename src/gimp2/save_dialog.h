// The export dialogs of "file-jxr-save" and "file-jxr-save-full-precision".
#pragma once

#include "gimp2/gimp_headers.h"

#include "core/settings/full_precision_vals.h"
#include "core/settings/save_vals.h"

// Handles of the dialog's widgets, filled while it is built; it owns nothing.
struct JxrSaveWidgets {
    GtkWidget* dialog;
    GtkWidget* main_box;
    GtkWidget* scale_table;
    GtkObject* quality_adj;
    GtkObject* alpha_quality_adj;
    GtkWidget* sample_format_label;  // null in the dialog of "file-jxr-save"
    GtkWidget* sample_format_combo;
    GtkWidget* save_exif_check;  // these three null in the dialog of "file-jxr-save"
    GtkWidget* save_xmp_check;
    GtkWidget* save_profile_check;
    GtkWidget* expander;
    GtkWidget* expander_box;
    GtkWidget* frame;
    GtkWidget* options_table;
    GtkWidget* overlap_label;
    GtkWidget* overlap_combo;
    GtkWidget* subsampling_label;
    GtkWidget* subsampling_combo;
    GtkWidget* tiling_label;
    GtkWidget* tiling_combo;
    GtkWidget* hint_label;
    GtkWidget* warning_box;  // these three null without a warning
    GtkWidget* warning_icon;
    GtkWidget* warning_label;
    GtkWidget* button_table;
    GtkWidget* defaults_button;
    const JxrFullPrecisionVals* defaults;  // what Load Defaults puts back; null in "file-jxr-save"
};

// Builds the dialog over `vals`, runs it modally, and writes the controls'
// values back into `vals`. TRUE when the user accepted (Export). A
// `warning`, when given, is shown with a warning icon above Load Defaults.
gboolean save_dialog(JxrSaveVals* vals, gboolean has_alpha, gboolean is_colour,
                     const gchar* warning = nullptr);

// The same dialog with a "Sample format" row under the alpha quality and
// the three metadata check boxes under the hint. `defaults` are what Load
// Defaults puts back: the caller gives GIMP's export preferences as the
// boxes' defaults, as GIMP's own export dialogs do.
gboolean full_precision_save_dialog(JxrFullPrecisionVals* vals,
                                    const JxrFullPrecisionVals& defaults, gboolean has_alpha,
                                    gboolean is_colour);

// "_Load Defaults": puts every control back to the default settings (the
// sample format and the check boxes to the dialog's defaults).
void load_defaults_clicked(JxrSaveWidgets* widgets, GtkWidget* button);

// Test hook: called with the built widgets right before the dialog runs.
using SaveDialogHook = void (*)(JxrSaveWidgets* widgets, gpointer data);
void set_save_dialog_hook(SaveDialogHook hook, gpointer data);
