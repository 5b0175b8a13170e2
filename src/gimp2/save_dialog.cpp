// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs' widgets, how they follow each other, and reading the settings back from them.
#include "gimp2/save_dialog.h"

#include "gimp2/save_dialog_testing.h"

#include <string>
#include <glib/gi18n-lib.h>

#include "core/settings/export_choices.h"

namespace {

// Builds the export dialog, runs it and writes the controls back into the caller's settings. Two
// public functions front run_save_dialog, which leaves out the sample format, the check boxes or
// the warning where it gets null for them. The widgets are gathered in a JxrSaveWidgets on its
// stack, and the signal handlers get its address, so the dialog is destroyed before that function
// returns. A change of sample format updates the hint, the tooltips and the subsampling on offer.
SaveDialogHook dialog_hook = nullptr;
// Handed to the hook unchanged; the two are set together.
gpointer dialog_hook_data = nullptr;

// Shared by both quality scales and by the tooltips that follow the sample format.
constexpr char kQualityHelpId[] = "file-jxr-save-quality";

GtkWidget* new_vbox() { return gtk_box_new(GTK_ORIENTATION_VERTICAL, 12); }

GtkWidget* new_table(guint rows, guint columns, bool row_spacing) {
    GtkWidget* table = gtk_table_new(rows, columns, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    if (row_spacing) gtk_table_set_row_spacings(GTK_TABLE(table), 6);
    return table;
}

// Puts the child into one cell and shows it, so callers need no gtk_widget_show of their own. The
// cell fills its width but does not expand, and keeps its natural height.
void attach(GtkWidget* table, GtkWidget* child, guint left, guint top) {
    gtk_table_attach(GTK_TABLE(table), child, left, left + 1, top, top + 1, GTK_FILL,
                     static_cast<GtkAttachOptions>(0), 0, 0);
    gtk_widget_show(child);
}

// Fills three columns of the row, with label, slider and spin button, which is why the table has
// three. The returned adjustment is the handle for the rest: its value is the setting, and the
// GIMP_SCALE_ENTRY macros find the widgets from it.
GtkObject* add_quality_scale(GtkWidget* table, gint row, const gchar* text,
                             const ExportScale& scale, gint32 value, const gchar* tooltip) {
    return gimp_scale_entry_new(GTK_TABLE(table), 0, row, text, 125, 0, value, scale.min,
                                scale.max, 1.0, 10.0, 0, TRUE, 0.0, 0.0, tooltip,
                                kQualityHelpId);
}

// One row of a table: a mnemonic label and a combo box of the list's items.
void add_combo_row(GtkWidget* table, guint row, const gchar* text, const ExportChoiceList& list,
                   gint32 active, gboolean sensitive, GtkWidget** label_out,
                   GtkWidget** combo_out) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    // Label and combo box are greyed together, so a disabled row looks disabled as a whole.
    gtk_widget_set_sensitive(label, sensitive);
    attach(table, label, 0, row);

    GtkWidget* combo = gtk_combo_box_new_text();
    // The rows are added in list order and carry no id. The row number itself is stored as the
    // setting and used for the default, so the order of a list must match the ids of its items.
    for (std::size_t i = 0; i < list.count; ++i)
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), _(list.items[i].label));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    gtk_widget_set_tooltip_text(combo, _(list.tooltip));
    gtk_widget_set_sensitive(combo, sensitive);
    // Makes the label's mnemonic move the focus to the combo box, which a label cannot take
    // itself.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    attach(table, combo, 1, row);

    *label_out = label;
    *combo_out = combo;
}

// The depth the sample format combo box stands for.
SampleType chosen_depth(const JxrSaveWidgets& w) {
    // Holds for the plain dialog, which has no sample format combo box.
    SampleType depth = SampleType::U8;
    if (w.sample_format_combo)
        choose_sample_depth(gtk_combo_box_get_active(GTK_COMBO_BOX(w.sample_format_combo)),
                            w.component, &depth);
    return depth;
}

// The subsampling rows the chosen depth can be coded with are sensitive.
void subsampling_row_sensitivity(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model,
                                 GtkTreeIter* iter, gpointer data) {
    // GTK calls this for a row when it lays out or draws the list, so the result follows the
    // sample format chosen at that moment.
    const auto* w = static_cast<const JxrSaveWidgets*>(data);
    // The list is flat, so the first index of the path is the row number. The index array belongs
    // to the path, so the number is copied out before the path is freed.
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    const gint row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // A row can be used if coded_subsampling gives it back unchanged. Were row 1 coded as 3 at
    // this depth, 3 == 1 would be false and row 1 greyed.
    g_object_set(cell, "sensitive",
                 coded_subsampling(chosen_depth(*w), ExportLayout::kRgb, row) == row, nullptr);
}

// What the texts say and the subsampling offered, for the sample format chosen.
void follow_sample_format(JxrSaveWidgets* w) {
    // Needs the hint label, both scales and the subsampling combo box to exist, so run_save_dialog
    // calls it once they do.
    const SampleType depth = chosen_depth(*w);
    const QualityTexts texts = quality_texts(depth);
    gtk_label_set_text(GTK_LABEL(w->hint_label), texts.hint.c_str());
    // The tips are references into texts, which lives until the end of the function and so
    // outlasts the loop.
    const struct {
        GtkObject* adj;
        const std::string& tip;
    } scales[] = {{w->quality_adj, texts.quality_tooltip},
                  {w->alpha_quality_adj, texts.alpha_quality_tooltip}};
    for (const auto& s : scales) {
        // Slider and spin button are separate widgets, and each needs the tooltip set on it.
        gimp_help_set_help_data(GTK_WIDGET(GIMP_SCALE_ENTRY_SCALE(s.adj)), s.tip.c_str(), kQualityHelpId);
        gimp_help_set_help_data(GTK_WIDGET(GIMP_SCALE_ENTRY_SPINBUTTON(s.adj)), s.tip.c_str(),
                                kQualityHelpId);
    }
    // Grey is coded Y only whatever is asked: its row is not offered at all.
    if (!w->is_colour) return;
    GtkComboBox* subsampling = GTK_COMBO_BOX(w->subsampling_combo);
    const gint active = gtk_combo_box_get_active(subsampling);
    // Asks what the current row would really be coded as. If row 1 came back as 3, the combo box
    // would move to row 3, so that the dialog shows what will be written; a row that comes back
    // unchanged is left alone.
    const gint coded = coded_subsampling(depth, ExportLayout::kRgb, active);
    if (coded != active) gtk_combo_box_set_active(subsampling, coded);
}

// The signal is connected swapped, which puts the user data first and the combo box second.
void sample_format_changed(JxrSaveWidgets* w, GtkWidget*) { follow_sample_format(w); }

// Reads the live widgets, so it has to run before the dialog is destroyed. The values of greyed
// controls are read as well.
void read_back(const JxrSaveWidgets& w, JxrSaveVals* vals) {
    // Plain conversions: a scale at 89.9 is 89.
    vals->quality = static_cast<gint32>(gtk_adjustment_get_value(GTK_ADJUSTMENT(w.quality_adj)));
    vals->alpha_quality =
        static_cast<gint32>(gtk_adjustment_get_value(GTK_ADJUSTMENT(w.alpha_quality_adj)));
    vals->overlap = gtk_combo_box_get_active(GTK_COMBO_BOX(w.overlap_combo));
    vals->subsampling = gtk_combo_box_get_active(GTK_COMBO_BOX(w.subsampling_combo));
    vals->tiling = gtk_combo_box_get_active(GTK_COMBO_BOX(w.tiling_combo));
}

// Both export dialogs: the five settings, and the sample format when
// `sample_format` is given.
gboolean run_save_dialog(const gchar* format_name, JxrSaveVals* vals, int32_t* sample_format,
                         JxrFullPrecisionVals* metadata, const JxrFullPrecisionVals* defaults,
                         gboolean has_alpha, gboolean is_colour, const gchar* warning,
                         SampleType component);

// A number other than 0 ticks the box; is_checked gives back plain 1 or 0, so a stored 5 returns
// as 1.
GtkWidget* add_check(GtkWidget* box, const gchar* text, int32_t active) {
    GtkWidget* check = gtk_check_button_new_with_mnemonic(text);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active != 0);
    gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);
    gtk_widget_show(check);
    return check;
}

int32_t is_checked(GtkWidget* check) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

// "_Load Defaults": puts every control back to the default settings (the
// sample format and the check boxes to the dialog's defaults).
void load_defaults_clicked(JxrSaveWidgets* w, GtkWidget*) {
    // Slider and spin button both follow the adjustment, so setting it moves the two together.
    gtk_adjustment_set_value(GTK_ADJUSTMENT(w->quality_adj), kQualityScale.default_value);
    gtk_adjustment_set_value(GTK_ADJUSTMENT(w->alpha_quality_adj),
                             kAlphaQualityScale.default_value);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w->overlap_combo), kOverlapChoices.default_id);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w->subsampling_combo), kSubsamplingChoices.default_id);
    gtk_combo_box_set_active(GTK_COMBO_BOX(w->tiling_combo), kTilingChoices.default_id);
    // The plain dialog passes no defaults and has neither a sample format nor check boxes, so it
    // is done here.
    if (w->defaults == nullptr) return;
    const JxrFullPrecisionVals& d = *w->defaults;
    // Comes after the subsampling was reset: if the row changes, follow_sample_format runs and
    // moves a subsampling that the new depth cannot be coded with.
    if (w->sample_format_combo)
        gtk_combo_box_set_active(GTK_COMBO_BOX(w->sample_format_combo), d.sample_format);
    const struct {
        GtkWidget* check;
        int32_t on;
    } boxes[] = {{w->save_exif_check, d.save_exif},
                 {w->save_xmp_check, d.save_xmp},
                 {w->save_profile_check, d.save_profile}};
    // A check box that was not built is null and is passed over.
    for (const auto& b : boxes)
        if (b.check) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b.check), b.on != 0);
}

}  // namespace

// Stays in force for later dialogs until it is set again; a null hook turns it off.
void set_save_dialog_hook(SaveDialogHook hook, gpointer data) {
    dialog_hook = hook;
    dialog_hook_data = data;
}

// The three nulls leave out the sample format, the check boxes and their defaults.
gboolean save_dialog(JxrSaveVals* vals, gboolean has_alpha, gboolean is_colour,
                     const gchar* warning) {
    return run_save_dialog("JPEG XR", vals, nullptr, nullptr, nullptr, has_alpha, is_colour,
                           warning, SampleType::U8);
}

// The first three pointers lead into the same struct: the codec settings, the sample format and
// the check boxes are written back separately, each to its own fields.
gboolean full_precision_save_dialog(JxrFullPrecisionVals* vals,
                                    const JxrFullPrecisionVals& defaults, gboolean has_alpha,
                                    gboolean is_colour, SampleType component) {
    return run_save_dialog(_("JPEG XR (full precision)"), &vals->codec, &vals->sample_format, vals,
                           &defaults, has_alpha, is_colour, nullptr, component);
}

namespace {

gboolean run_save_dialog(const gchar* format_name, JxrSaveVals* vals, int32_t* sample_format,
                         JxrFullPrecisionVals* metadata, const JxrFullPrecisionVals* defaults,
                         gboolean has_alpha, gboolean is_colour, const gchar* warning,
                         SampleType component) {
    // Starts zeroed because a null widget means "not in this dialog", which chosen_depth and
    // load_defaults_clicked test for.
    JxrSaveWidgets w{};
    // These three have to be set before the first call of follow_sample_format, and they stay as
    // they are while the dialog is open.
    w.defaults = defaults;
    w.component = component;
    w.is_colour = is_colour;
    // "file-jxr-save" writes 8-bit samples: its texts are those.
    const QualityTexts texts = quality_texts(SampleType::U8);

    w.dialog = gimp_export_dialog_new(format_name, "file-jxr", nullptr);
    // A window that cannot be resized takes the size of its contents, so it grows and shrinks with
    // the expander.
    gtk_window_set_resizable(GTK_WINDOW(w.dialog), FALSE);

    w.main_box = new_vbox();
    gtk_container_set_border_width(GTK_CONTAINER(w.main_box), 12);
    gtk_box_pack_start(GTK_BOX(gimp_export_dialog_get_content_area(w.dialog)), w.main_box, TRUE,
                       TRUE, 0);
    gtk_widget_show(w.main_box);

    // The third row is there for the sample format; the three columns are those of a scale entry.
    w.scale_table = new_table(sample_format ? 3 : 2, 3, true);
    gtk_box_pack_start(GTK_BOX(w.main_box), w.scale_table, FALSE, FALSE, 0);
    gtk_widget_show(w.scale_table);

    w.quality_adj = add_quality_scale(w.scale_table, 0, _("_Quality:"), kQualityScale,
                                      vals->quality, texts.quality_tooltip.c_str());
    w.alpha_quality_adj = add_quality_scale(w.scale_table, 1, _("A_lpha quality:"),
                                            kAlphaQualityScale, vals->alpha_quality,
                                            texts.alpha_quality_tooltip.c_str());
    // Without alpha the scale is greyed but keeps the caller's value, which is read back
    // unchanged.
    gimp_scale_entry_set_sensitive(w.alpha_quality_adj, has_alpha);
    if (sample_format) {
        add_combo_row(w.scale_table, 2, _("_Sample format:"), kSampleFormatChoices, *sample_format,
                      TRUE, &w.sample_format_label, &w.sample_format_combo);
    }

    // Starts with the 8-bit text, which stays in the plain dialog; with a sample format,
    // follow_sample_format replaces it below.
    w.hint_label = gtk_label_new(texts.hint.c_str());
    gtk_misc_set_alignment(GTK_MISC(w.hint_label), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(w.main_box), w.hint_label, FALSE, FALSE, 0);
    gtk_widget_show(w.hint_label);

    // The same pointer decides below whether the check boxes are read back, so they are read only
    // where they were built.
    if (metadata) {
        // Alt+E stays with Export.
        w.save_exif_check = add_check(w.main_box, _("Save Exi_f data"), metadata->save_exif);
        w.save_xmp_check = add_check(w.main_box, _("Save _XMP data"), metadata->save_xmp);
        w.save_profile_check = add_check(w.main_box, _("Save color _profile"), metadata->save_profile);
    }

    // The tags are kept out of the translated text. The expander copies the string, so it can be
    // freed straight away.
    gchar* markup = g_strdup_printf("<b>%s</b>", _("_Advanced Options"));
    w.expander = gtk_expander_new_with_mnemonic(markup);
    gtk_expander_set_use_markup(GTK_EXPANDER(w.expander), TRUE);
    g_free(markup);
    gtk_box_pack_start(GTK_BOX(w.main_box), w.expander, FALSE, FALSE, 0);
    gtk_widget_show(w.expander);

    w.expander_box = new_vbox();
    gtk_container_add(GTK_CONTAINER(w.expander), w.expander_box);
    gtk_widget_show(w.expander_box);

    // GIMP treats this title specially: the frame shows no heading and just indents its contents
    // under the expander.
    w.frame = gimp_frame_new("<expander>");
    gtk_box_pack_start(GTK_BOX(w.expander_box), w.frame, FALSE, FALSE, 0);
    gtk_widget_show(w.frame);

    w.options_table = new_table(3, 2, true);
    gtk_container_add(GTK_CONTAINER(w.frame), w.options_table);
    gtk_widget_show(w.options_table);

    add_combo_row(w.options_table, 0, _("_Overlap:"), kOverlapChoices, vals->overlap, TRUE,
                  &w.overlap_label, &w.overlap_combo);
    // A grey image gets this row greyed, with the caller's subsampling kept and read back.
    add_combo_row(w.options_table, 1, _("Chroma _subsampling:"), kSubsamplingChoices,
                  vals->subsampling, is_colour, &w.subsampling_label, &w.subsampling_combo);
    add_combo_row(w.options_table, 2, _("_Tiling:"), kTilingChoices, vals->tiling, TRUE,
                  &w.tiling_label, &w.tiling_combo);
    if (sample_format) {
        // A text combo box has a single cell renderer, the one whose sensitivity is set per row.
        // The list is the caller's to free, the renderers in it are not.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(w.subsampling_combo));
        if (cells)
            gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(w.subsampling_combo),
                                               GTK_CELL_RENDERER(cells->data),
                                               subsampling_row_sensitivity, &w, nullptr);
        g_list_free(cells);
        // The combo box got its first row before a handler was connected, so the texts and the
        // subsampling are matched to that row by hand. This cannot move up beside the sample
        // format combo box, because it also touches the subsampling one, which is built later.
        follow_sample_format(&w);
        g_signal_connect_data(w.sample_format_combo, "changed", G_CALLBACK(sample_format_changed),
                              &w, nullptr, G_CONNECT_SWAPPED);
    }

    if (warning) {
        // Inside the dialog, where a separate message window could hide under it.
        w.warning_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(w.main_box), w.warning_box, FALSE, FALSE, 0);
        gtk_widget_show(w.warning_box);
        w.warning_icon = gtk_image_new_from_stock(GTK_STOCK_DIALOG_WARNING, GTK_ICON_SIZE_BUTTON);
        gtk_misc_set_alignment(GTK_MISC(w.warning_icon), 0.5, 0.0);
        gtk_box_pack_start(GTK_BOX(w.warning_box), w.warning_icon, FALSE, FALSE, 0);
        gtk_widget_show(w.warning_icon);
        w.warning_label = gtk_label_new(warning);
        // The window follows its contents, so a long warning on one line would stretch the whole
        // dialog.
        gtk_label_set_line_wrap(GTK_LABEL(w.warning_label), TRUE);
        gtk_misc_set_alignment(GTK_MISC(w.warning_label), 0.0, 0.5);
        gtk_box_pack_start(GTK_BOX(w.warning_box), w.warning_label, TRUE, TRUE, 0);
        gtk_widget_show(w.warning_label);
    }

    w.button_table = new_table(1, 3, false);
    gtk_box_pack_start(GTK_BOX(w.main_box), w.button_table, FALSE, FALSE, 0);
    gtk_widget_show(w.button_table);

    w.defaults_button = gtk_button_new_with_mnemonic(_("_Load Defaults"));
    attach(w.button_table, w.defaults_button, 0, 0);
    // Swapped, so the handler gets the widget struct as its first argument and the button as its
    // second.
    g_signal_connect_data(w.defaults_button, "clicked", G_CALLBACK(load_defaults_clicked), &w,
                          nullptr, G_CONNECT_SWAPPED);

    gtk_widget_show(w.dialog);
    // Called once the dialog is complete and shown, and before gimp_dialog_run blocks, so the hook
    // can reach the widgets while the dialog is still waiting for an answer.
    if (dialog_hook) dialog_hook(&w, dialog_hook_data);

    // Another response than OK, such as Cancel or closing the window, counts as not accepted.
    const gboolean accepted = gimp_dialog_run(GIMP_DIALOG(w.dialog)) == GTK_RESPONSE_OK;
    // The settings are written back whatever the answer was, so a caller has to go by the return
    // value to tell whether they were confirmed.
    read_back(w, vals);
    if (sample_format)
        *sample_format = gtk_combo_box_get_active(GTK_COMBO_BOX(w.sample_format_combo));
    if (metadata) {
        metadata->save_exif = is_checked(w.save_exif_check);
        metadata->save_xmp = is_checked(w.save_xmp_check);
        metadata->save_profile = is_checked(w.save_profile_check);
    }
    // Destroys the child widgets as well and leaves the pointers in w dangling, so it has to
    // follow the last read.
    gtk_widget_destroy(w.dialog);
    return accepted;
}

}  // namespace
