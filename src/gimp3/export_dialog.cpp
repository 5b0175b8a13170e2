/*
 * Builds the export dialog on top of the procedure's config, runs it and returns the user's
 * answer. Widgets that need a particular kind or sensitivity are requested first, then the labels
 * and the inner box are made, and the last fill places them all by name. The chosen values stay in
 * the config, so the caller gets back only a bool.
 */
#include "gimp3/export_dialog.h"

#include <gtk/gtk.h>
#include <libgimp/gimpui.h>

#include "core/settings/export_choices.h"

bool run_export_dialog(GimpProcedure* procedure, GimpProcedureConfig* config, GimpImage* image,
                       bool has_alpha, bool is_colour) {
    // Only here: gimp_ui_init ends the process where there is no display.
    gimp_ui_init("file-jxr");
    GtkWidget* dialog =
        gimp_export_procedure_dialog_new(GIMP_EXPORT_PROCEDURE(procedure), config, image);
    GimpProcedureDialog* pd = GIMP_PROCEDURE_DIALOG(dialog);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    // A widget is created once per argument, so asking for a scale entry here decides what the
    // later fill by name shows.
    gimp_procedure_dialog_get_widget(pd, "quality", GIMP_TYPE_SCALE_ENTRY);
    gimp_procedure_dialog_get_widget(pd, "alpha-quality", GIMP_TYPE_SCALE_ENTRY);
    // With a null config the sensitivity is fixed by the bool passed in, not bound to another
    // argument.
    gimp_procedure_dialog_set_sensitive(pd, "alpha-quality", has_alpha, nullptr, nullptr, FALSE);
    gimp_procedure_dialog_set_sensitive(pd, kSubsamplingChoices.name, is_colour, nullptr, nullptr,
                                        FALSE);

    GtkWidget* hint = gimp_procedure_dialog_get_label(
        pd, "lossless-hint", "A value of 100 guarantees lossless compression.", FALSE, FALSE);
    gtk_label_set_xalign(GTK_LABEL(hint), 0.0);

    gimp_procedure_dialog_get_label(pd, "advanced-title", "_Advanced Options", TRUE, TRUE);
    gimp_procedure_dialog_fill_box(pd, "advanced-box", kOverlapChoices.name,
                                   kSubsamplingChoices.name, kTilingChoices.name, nullptr);
    // The expander refers to its title and box by name, so both must exist before this call.
    gimp_procedure_dialog_fill_expander(pd, "advanced", "advanced-title", FALSE, "advanced-box");

    gimp_procedure_dialog_fill(pd, "quality", "alpha-quality", kSampleFormatChoices.name,
                               "lossless-hint", "advanced", nullptr);
    const bool accepted = gimp_procedure_dialog_run(pd) != FALSE;
    gtk_widget_destroy(dialog);
    return accepted;
}
