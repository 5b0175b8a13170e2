// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR dialog's widgets, its text on what was found, and the preview redrawn as controls change.
#include "gimp3/hdr_dialog.h"

#include <gegl.h>
#include <gtk/gtk.h>
#include <libgimp/gimpui.h>

#include <glib/gi18n-lib.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gimp3/hdr_arguments.h"
#include "shell/image_layout.h"

namespace {

// Nits to two significant figures from 100 up: the peak is an estimate.
long rounded_nits(double nits) {
    // For example 2347 takes step 100 and gives 2300, 487 takes step 10 and gives 490, and 95.4
    // takes step 1 and gives 95.
    const double step = nits >= 1000 ? 100 : nits >= 100 ? 10 : 1;
    return std::lround(nits / step) * static_cast<long>(step);
}

// The preview's pixels: the reduced decode shrunk to about kHdrPreviewSize
// once, then mapped afresh from these whenever a control changes.
struct Preview {
    GimpProcedureConfig* config;
    // Both findings are borrowed from the caller of run_hdr_dialog and must outlive the dialog.
    const HdrFinding* found;
    const HdrFinding* desaturated;
    // Null pixels mean there is no picture; area is then null too, and redraw stops after the
    // label.
    DecodedImage small;
    GtkWidget* area;
    GtkWidget* label;
};

// `preview` shrunk by GEGL (its box-filtered mipmaps) to fit kHdrPreviewSize.
bool shrink_preview(const DecodedImage& preview, DecodedImage* out) {
    if (preview.pixels.get() == nullptr || preview.width <= 0 || preview.height <= 0)
        return false;
    // The cap of 1.0 keeps small pictures at their size. 2048 × 1000 gives scale 0.25 and 512 ×
    // 250; 4096 × 5 gives 0.125, where the height would fall to 0 and is raised to 1.
    const double scale = std::min(1.0, static_cast<double>(kHdrPreviewSize) /
                                           std::max(preview.width, preview.height));
    const int w = std::max(1, static_cast<int>(preview.width * scale));
    const int h = std::max(1, static_cast<int>(preview.height * scale));
    const Babl* format = babl_format(babl_format_name(preview.layout).c_str());
    const GeglRectangle whole = {0, 0, preview.width, preview.height};
    // The buffer wraps the caller's pixels without copying them and without a function to free
    // them, so it has to be released before they are.
    GeglBuffer* buffer = gegl_buffer_linear_new_from_data(
        preview.pixels.get(), format, &whole, GEGL_AUTO_ROWSTRIDE, nullptr, nullptr);
    if (buffer == nullptr) return false;
    // Rows are packed with no padding; the copy and the row stride in redraw count on that.
    const std::size_t row = static_cast<std::size_t>(w) * pixel_bytes(preview.layout);
    jxr::AlignedBuffer pixels = jxr::aligned_buffer(row * static_cast<std::size_t>(h));
    if (!pixels) {
        g_object_unref(buffer);
        return false;
    }
    const GeglRectangle scaled = {0, 0, w, h};
    // GEGL takes the rectangle in coordinates already scaled, hence w × h and not the full size.
    // Clamping repeats the border pixels where sampling reaches past the edge.
    gegl_buffer_get(buffer, &scaled, scale, format, pixels.get(), static_cast<gint>(row),
                    GEGL_ABYSS_CLAMP);
    g_object_unref(buffer);
    out->width = w;
    out->height = h;
    out->source = preview.source;
    out->format = preview.format;
    out->layout = preview.layout;
    out->metadata = preview.metadata;
    out->pixels = jxr::pixels_from(std::move(pixels));
    return true;
}

// The mapping works on the image it is handed, so each redraw starts from a fresh copy of the
// small picture; mapping the last result again would pile one tone curve on another.
void redraw(Preview* p) {
    const HdrArguments shown_values = hdr_dialog_values(p->config);
    const ToneMapSettings& settings = shown_values.settings;
    // Done before the check for pixels, because the text depends on SDR white and must follow it
    // even without a picture.
    gtk_label_set_text(GTK_LABEL(p->label), hdr_found_text(*p->found, settings.sdr_white).c_str());
    const DecodedImage& small = p->small;
    if (small.pixels.get() == nullptr) return;
    DecodedImage shown;
    shown.width = small.width;
    shown.height = small.height;
    shown.source = small.source;
    shown.layout = small.layout;
    shown.metadata.icc_profile = small.metadata.icc_profile;
    shown.metadata.exif = small.metadata.exif;
    // The cast on the first factor makes the whole product a size_t, not an int.
    const std::size_t size =
        static_cast<std::size_t>(small.width) * small.height * pixel_bytes(small.layout);
    jxr::AlignedBuffer copy = jxr::aligned_buffer(size);
    if (!copy) return;
    std::memcpy(copy.get(), small.pixels.get(), size);
    shown.pixels = jxr::pixels_from(std::move(copy));
    // Kept values show as GIMP shows them, everything above 1.0 white.
    const HdrFinding& f = settings.gamut == GamutMode::Clip ? *p->found : *p->desaturated;
    // The summary comes from the whole file, measured with the gamut step now chosen, and not from
    // the shrunken pixels, so the preview works to the same peak as the load.
    const bool drawn = shown_values.tone_map
                           ? tone_map_to_srgb8(&shown, settings, &f.summary)
                           : narrow_to_srgb8(&shown);
    // The area keeps the last picture it was given.
    if (!drawn) return;
    // Layer type and stride are taken from shown after the mapping, since its layout need no
    // longer be that of small.
    gimp_preview_area_draw(GIMP_PREVIEW_AREA(p->area), 0, 0, shown.width, shown.height,
                           layer_types_for(shown.layout).layer, shown.pixels.get(),
                           shown.width * static_cast<gint>(pixel_bytes(shown.layout)));
}

void on_config_changed(GObject*, GParamSpec*, gpointer data) {
    redraw(static_cast<Preview*>(data));
}

// The first redraw runs before the dialog is laid out, when the area has no size to draw into;
// this one puts the picture there once it has.
void on_area_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
    redraw(static_cast<Preview*>(data));
}

}  // namespace

std::string hdr_found_text(const HdrFinding& found, int sdr_white) {
    const HdrSummary& s = found.summary;
    // snprintf cuts a translation that does not fit in 255 bytes and still ends it with a zero.
    char text[256];
    std::snprintf(text, sizeof text,
                  _("This image holds HDR values up to %.1f × SDR white (%ld nits); its "
                    "brightest is %.1f × (%ld nits)."),
                  in_sdr_white(s.peak_nits, sdr_white), rounded_nits(s.peak_nits),
                  in_sdr_white(s.max_nits, sdr_white), rounded_nits(s.max_nits));
    std::string out = text;
    if (found.pq) out += std::string(" ") + _("It is coded in PQ (SMPTE ST 2084) on Rec. 2020 primaries.");
    return out;
}

bool run_hdr_dialog(GimpProcedure* procedure, GimpProcedureConfig* config,
                    const HdrFinding& found, const HdrFinding& desaturated,
                    const DecodedImage& preview) {
    // Only here: gimp_ui_init ends the process where there is no display.
    gimp_ui_init("file-jxr");
    GtkWidget* dialog = gimp_procedure_dialog_new(procedure, config, kHdrDialogTitle);
    GimpProcedureDialog* pd = GIMP_PROCEDURE_DIALOG(dialog);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    // The signal handlers get the address of this local, so none may fire after the function
    // returns.
    Preview p{config, &found, &desaturated, DecodedImage{}, nullptr, nullptr};
    if (shrink_preview(preview, &p.small)) {
        p.area = gimp_preview_area_new();
        // The whole picture above the controls, as GIMP's filters show theirs.
        GtkWidget* frame = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
        gtk_widget_set_size_request(p.area, p.small.width, p.small.height);
        gtk_container_add(GTK_CONTAINER(frame), p.area);
        gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), frame,
                           FALSE, FALSE, 0);
        gtk_widget_show_all(frame);
        g_signal_connect(p.area, "size-allocate", G_CALLBACK(on_area_allocated), &p);
    }

    // Created empty: redraw fills in the text before the dialog runs.
    p.label = gimp_procedure_dialog_get_label(pd, "hdr-found", "", FALSE, FALSE);
    gtk_label_set_line_wrap(GTK_LABEL(p.label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(p.label), 60);
    gtk_label_set_xalign(GTK_LABEL(p.label), 0.0);
    // A widget's kind is settled the first time it is asked for, so these calls must come before
    // the fills, which would otherwise build the default kinds.
    gimp_procedure_dialog_get_widget(pd, kHdrChoice, GIMP_TYPE_INT_RADIO_FRAME);
    gimp_procedure_dialog_get_widget(pd, kSdrWhiteArgument, GIMP_TYPE_SCALE_ENTRY);
    gimp_procedure_dialog_get_widget(pd, kExposureArgument, GIMP_TYPE_SCALE_ENTRY);
    gimp_procedure_dialog_get_widget(pd, kPeakArgument, GIMP_TYPE_SCALE_ENTRY);
    gimp_procedure_dialog_fill_box(pd, "tone-controls", kSdrWhiteArgument, kExposureArgument,
                                   kToneCurveChoice, kPeakArgument, kGamutChoice, nullptr);
    // The controls apply to tone-mapping only (the box's own sensitivity
    // does not follow a property: each control's does).
    for (const char* control : {kSdrWhiteArgument, kExposureArgument, kToneCurveChoice,
                                kPeakArgument, kGamutChoice}) {
        // The array holds the one value of the HDR choice at which the control is active.
        // Appending copies the value, so the local one is unset.
        GimpValueArray* tone_map = gimp_value_array_new(1);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_STRING);
        g_value_set_string(&value, kHdrToneMap);
        gimp_value_array_append(tone_map, &value);
        g_value_unset(&value);
        // The null stands for the dialog's own config.
        gimp_procedure_dialog_set_sensitive_if_in(pd, control, nullptr, kHdrChoice, tone_map, TRUE);
    }
    gimp_procedure_dialog_fill(pd, "hdr-found", kHdrChoice, "tone-controls", nullptr);

    redraw(&p);
    const gulong handler = g_signal_connect(config, "notify", G_CALLBACK(on_config_changed), &p);
    const bool accepted = gimp_procedure_dialog_run(pd) != FALSE;
    // The config outlives this call and the preview does not, so the handler has to go; the area's
    // handler goes with the dialog.
    g_signal_handler_disconnect(config, handler);
    gtk_widget_destroy(dialog);
    return accepted;
}
