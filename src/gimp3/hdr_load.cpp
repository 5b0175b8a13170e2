// SPDX-License-Identifier: GPL-3.0-or-later
// Deciding how an HDR file opens: the dialog with its own reduced decode, or the stored choice.
#include "gimp3/hdr_load.h"

#include <string>

#include <glib/gi18n-lib.h>
#include "gimp3/decode_file.h"
#include "gimp3/hdr_arguments.h"
#include "gimp3/hdr_dialog.h"
#include "gimp3/hdr_pixels.h"
#include "gimp3/load_message.h"

namespace {

// The dialog's own reduced decode; none (null pixels) when it fails, which
// leaves the dialog without its preview but the load as it was.
DecodedImage preview_decode(GFile* file, const char* path) {
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    options.thumbnail_size = kHdrPreviewSize;
    options.thumbnail_keeps_hdr = true;
    DecodedImage preview;
    if (GError* error = decode_for_image(file, path, options, &preview)) {
        g_error_free(error);
        preview.pixels.reset();
    }
    return preview;
}

// gimp-console runs interactive requests too (files on its command line),
// often with no display a dialog could be shown on (gimp_ui_init would end
// the plug-in): they follow their arguments. The host names a display only
// when it has one itself; GTK also finds one in the environment.
bool can_ask() {
    const gchar* display = gimp_display_name();
    if (display != nullptr && *display != '\0') return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const gchar* value = g_getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

HdrOpening out_of_memory(GFile* file, GError** error) {
    *error = open_failure(file, error_of(ErrorCode::OutOfMemory));
    return HdrOpening::Failed;
}

}  // namespace

HdrOpening open_hdr(GimpProcedure* procedure, GimpRunMode run_mode, GimpProcedureConfig* config,
                    GFile* file, const char* path, DecodedImage* decoded, GError** error) {
    HdrArguments arguments;
    std::string wrong;
    if (!hdr_arguments_of(config, &arguments, &wrong)) {
        *error = g_error_new(G_FILE_ERROR, G_FILE_ERROR_INVAL, _("Could not open '%s': %s."),
                             gimp_file_get_utf8_name(file), wrong.c_str());
        return HdrOpening::Failed;
    }
    const bool interactive = run_mode == GIMP_RUN_INTERACTIVE && can_ask();
    // Keeping costs no look at the pixels.
    if (!interactive && !arguments.tone_map) return HdrOpening::Keep;
    ToneMapSettings settings = arguments.settings;
    HdrFinding found;
    if (!find_hdr(*decoded, interactive ? GamutMode::Clip : settings.gamut, &found))
        return out_of_memory(file, error);
    if (!found.hdr) return HdrOpening::Keep;
    HdrSummary summary = found.summary;
    if (interactive) {
        HdrFinding desaturated;
        if (!find_hdr(*decoded, GamutMode::Desaturate, &desaturated))
            return out_of_memory(file, error);
        hdr_arguments_to_dialog(config, arguments);
        const DecodedImage preview = preview_decode(file, path);
        if (!run_hdr_dialog(procedure, config, found, desaturated, preview))
            return HdrOpening::Cancelled;
        hdr_dialog_to_arguments(config);
        const HdrArguments chosen = hdr_dialog_values(config);
        if (!chosen.tone_map) return HdrOpening::Keep;
        settings = chosen.settings;
        summary = settings.gamut == GamutMode::Clip ? found.summary : desaturated.summary;
    }
    if (!tone_map_to_srgb8(decoded, settings, &summary)) return out_of_memory(file, error);
    // The pixels are sRGB now: a PQ or scRGB profile would misname them.
    decoded->metadata.icc_profile.clear();
    return HdrOpening::ToneMapped;
}
