// SPDX-License-Identifier: GPL-3.0-or-later
// Laying out the export dialog and keeping its rows in step with the chosen sample format.
#include "gimp3/export_dialog.h"

#include <gtk/gtk.h>
#include <libgimp/gimpui.h>

#include <glib/gi18n-lib.h>
#include <string>

#include "core/settings/export_choices.h"

namespace {

// The rows that follow the sample format chosen.
struct FormatRows {
    GimpProcedureConfig* config;
    SampleType component;
    bool is_colour;
    // Borrowed from the argument's param spec; the dialog does not own it.
    GimpChoice* subsampling;
    // The two scale entries and the hint label belong to the dialog and are gone once it is
    // destroyed.
    GtkWidget* quality;
    GtkWidget* alpha_quality;
    GtkWidget* hint;
};

// Leaves an entry selectable only if coded_subsampling gives back its own id, meaning that this
// depth can be coded with it unchanged. An entry mapped to a different id is greyed out.
void offer_subsampling(GimpChoice* choice, SampleType depth) {
    for (std::size_t i = 0; i < kSubsamplingChoices.count; ++i) {
        const ExportChoice& item = kSubsamplingChoices.items[i];
        gimp_choice_set_sensitive(
            choice, item.nick, coded_subsampling(depth, ExportLayout::kRgb, item.id) == item.id);
    }
}

// Brings the hint, tooltips and subsampling in line with the config's sample format. It runs once
// by direct call and then on each change of that property, so the object and param spec are
// unused. Setting the subsampling notifies under another name and does not call it again.
void follow_sample_format(GObject*, GParamSpec*, gpointer data) {
    const auto* rows = static_cast<const FormatRows*>(data);
    SampleType depth = SampleType::U8;
    choose_sample_depth(
        gimp_procedure_config_get_choice_id(rows->config, kSampleFormatChoices.name),
        rows->component, &depth);
    const QualityTexts texts = quality_texts(depth);
    // GTK keeps its own copies of the hint and tooltips, so `texts` may go when the call ends.
    gtk_label_set_text(GTK_LABEL(rows->hint), texts.hint.c_str());
    gimp_help_set_help_data(rows->quality, texts.quality_tooltip.c_str(), nullptr);
    gimp_help_set_help_data(rows->alpha_quality, texts.alpha_quality_tooltip.c_str(), nullptr);
    // Grey is coded Y only whatever is asked: its row is not offered at all.
    if (!rows->is_colour) return;
    const int32_t now =
        gimp_procedure_config_get_choice_id(rows->config, kSubsamplingChoices.name);
    const int32_t coded = coded_subsampling(depth, ExportLayout::kRgb, now);
    offer_subsampling(rows->subsampling, depth);
    // A value the new depth can keep is left alone. One that was replaced is not remembered, so
    // switching the format back does not restore it.
    if (coded != now)
        g_object_set(rows->config, kSubsamplingChoices.name,
                     export_choice_nick(kSubsamplingChoices, coded), nullptr);
}

}  // namespace

// Builds the dialog, lines up its rows once, then keeps them in step by signal while it runs. The
// user's changes land in `config`, where export_image reads them afterwards.
bool run_export_dialog(GimpProcedure* procedure, GimpProcedureConfig* config, GimpImage* image,
                       bool has_alpha, bool is_colour, SampleType component) {
    // Only here: gimp_ui_init ends the process where there is no display.
    gimp_ui_init("file-jxr");
    GtkWidget* dialog =
        gimp_export_procedure_dialog_new(GIMP_EXPORT_PROCEDURE(procedure), config, image);
    GimpProcedureDialog* pd = GIMP_PROCEDURE_DIALOG(dialog);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    // Lives on this stack frame and is the signal handler's data. The hint label starts empty and
    // gets its text from follow_sample_format.
    FormatRows rows{config, component, is_colour,
                    gimp_param_spec_choice_get_choice(g_object_class_find_property(
                        G_OBJECT_GET_CLASS(config), kSubsamplingChoices.name)),
                    gimp_procedure_dialog_get_widget(pd, kQualityScale.name,
                                                     GIMP_TYPE_SCALE_ENTRY),
                    gimp_procedure_dialog_get_widget(pd, kAlphaQualityScale.name,
                                                     GIMP_TYPE_SCALE_ENTRY),
                    gimp_procedure_dialog_get_label(pd, "lossless-hint", "", FALSE, FALSE)};
    gimp_procedure_dialog_set_sensitive(pd, kAlphaQualityScale.name, has_alpha, nullptr, nullptr,
                                        FALSE);
    gimp_procedure_dialog_set_sensitive(pd, kSubsamplingChoices.name, is_colour, nullptr, nullptr,
                                        FALSE);
    gtk_label_set_xalign(GTK_LABEL(rows.hint), 0.0);

    // Built from the inside out, because the expander finds its title and box by these ids, and
    // the final fill finds the expander by its own.
    gimp_procedure_dialog_get_label(pd, "advanced-title", _("_Advanced Options"), TRUE, TRUE);
    gimp_procedure_dialog_fill_box(pd, "advanced-box", kOverlapChoices.name,
                                   kSubsamplingChoices.name, kTilingChoices.name, nullptr);
    gimp_procedure_dialog_fill_expander(pd, "advanced", "advanced-title", FALSE, "advanced-box");

    gimp_procedure_dialog_fill(pd, kQualityScale.name, kAlphaQualityScale.name,
                               kSampleFormatChoices.name, "lossless-hint", "advanced", nullptr);
    // Needed before the dialog shows: no signal has fired yet, and the stored subsampling may not
    // suit this image's depth.
    follow_sample_format(nullptr, nullptr, &rows);
    const gulong handler =
        g_signal_connect(config, (std::string("notify::") + kSampleFormatChoices.name).c_str(),
                         G_CALLBACK(follow_sample_format), &rows);
    const bool accepted = gimp_procedure_dialog_run(pd) != FALSE;
    // The config outlives this call but `rows` does not, so a handler left connected would read a
    // dead stack frame.
    g_signal_handler_disconnect(config, handler);
    // The choice belongs to the procedure's argument, which outlives the dialog.
    offer_subsampling(rows.subsampling, SampleType::U8);
    gtk_widget_destroy(dialog);
    return accepted;
}
