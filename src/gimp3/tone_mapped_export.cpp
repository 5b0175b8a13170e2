// SPDX-License-Identifier: GPL-3.0-or-later
// The question before replacing an HDR original, and the refusal when it cannot be asked.
#include "gimp3/tone_mapped_export.h"

#include <gtk/gtk.h>
#include <libgimp/gimpui.h>

#include <glib/gi18n-lib.h>
#include <string>

#include "gimp3/export_failure.h"
#include "gimp3/tone_mapped_image.h"

namespace {

// "shot.jxr" becomes "shot-sdr.png": a name beside the original that keeps it.
std::string other_name(GFile* file) {
    // The basename may come back null, in which case "image" stands in and the suggestion becomes
    // "image-sdr.png".
    gchar* base = g_file_get_basename(file);
    std::string name = base ? base : "image";
    g_free(base);
    // Only the last extension goes: "scan.v2.jxr" gives "scan.v2-sdr.png". A dot at position 0
    // starts a hidden name rather than an extension, so ".jxr" is kept whole and gives
    // ".jxr-sdr.png".
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + "-sdr.png";
}

bool user_replaces(GFile* file) {
    // GTK has to be initialised before the first widget is made, and this is reached only once a
    // question is really needed.
    gimp_ui_init("file-jxr");
    const char* name = gimp_file_get_utf8_name(file);
    GtkWidget* dialog = gimp_dialog_new(_("Replace HDR Original"), "file-jxr-replace-hdr", nullptr,
                                        GTK_DIALOG_MODAL, nullptr, nullptr, _("_Cancel"),
                                        GTK_RESPONSE_CANCEL, _("_Replace"), GTK_RESPONSE_OK,
                                        nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // The string from other_name is a temporary that lives until this whole call ends, so its
    // c_str() stays valid while the text is formatted.
    gchar* text = g_strdup_printf(
        _("This image was tone-mapped to SDR from '%s'. Exporting over that file replaces its "
          "HDR values with 8-bit SDR pixels for good.\n\nReplace it anyway? To keep the "
          "original, export under another name, such as '%s'."),
        name, other_name(file).c_str());
    GtkWidget* label = gtk_label_new(text);
    // The label holds its own copy of the text.
    g_free(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0);
    gtk_container_set_border_width(GTK_CONTAINER(label), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, TRUE,
                       TRUE, 0);
    // Running the dialog shows the dialog itself but not a widget packed into it, so the label is
    // shown by hand.
    gtk_widget_show(label);
    // Only the Replace button yields OK. Cancel, Escape and closing the window all give another
    // response and so count as keeping the file.
    const bool replace = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    return replace;
}

}  // namespace

GimpValueArray* refuse_tone_mapped_overwrite(GimpProcedure* procedure, GimpRunMode run_mode,
                                             GimpImage* image, GFile* file) {
    // The run mode is tested first, so a non-interactive call returns without the image's record
    // being looked up.
    if (run_mode == GIMP_RUN_NONINTERACTIVE || !tone_mapped_from(image, file)) return nullptr;
    // Null from here lets the export go on after Replace. The last-values mode falls through to
    // the error below, since it must not open a dialog.
    if (run_mode == GIMP_RUN_INTERACTIVE)
        return user_replaces(file) ? nullptr
                                   : gimp_procedure_new_return_values(procedure, GIMP_PDB_CANCEL,
                                                                      nullptr);
    gchar* cause = g_strdup_printf(
        _("this image was tone-mapped to SDR from that HDR file, and writing over it would "
          "replace its HDR values with 8-bit SDR pixels. Export it under another name, such as "
          "'%s'."),
        other_name(file).c_str());
    // Copied into a string so that the GLib buffer can be freed before the return.
    const std::string text = cause;
    g_free(cause);
    return write_failure(procedure, file, text);
}
