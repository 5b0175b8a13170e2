// SPDX-License-Identifier: GPL-3.0-or-later
// The export dialogs' widgets and a hook that hands them over once built:
// for the dialog's own code and for the tests that drive it in a real window.
// The plug-in itself never sets the hook.
#pragma once

#include "gimp2/save_dialog.h"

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
    SampleType component;              // what "As the image" means
    gboolean is_colour;                    // its chroma can be subsampled
};

// Test hook: called with the built widgets right before the dialog runs.
using SaveDialogHook = void (*)(JxrSaveWidgets* widgets, gpointer data);
void set_save_dialog_hook(SaveDialogHook hook, gpointer data);
