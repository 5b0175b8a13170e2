#include "gimp3/hdr_load.h"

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

HdrOpening out_of_memory(GFile* file, GError** error) {
    *error = open_failure(file, WMP_errOutOfMemory, nullptr);
    return HdrOpening::Failed;
}

}  // namespace

HdrOpening open_hdr(GimpProcedure* procedure, GimpRunMode run_mode, GimpProcedureConfig* config,
                    GFile* file, const char* path, DecodedImage* decoded, GError** error) {
    const bool interactive = run_mode == GIMP_RUN_INTERACTIVE;
    // Keeping costs no look at the pixels.
    if (!interactive && !tone_map_chosen(config)) return HdrOpening::Keep;
    ToneMapSettings settings = tone_settings_of(config);
    HdrFinding found;
    if (!find_hdr(*decoded, interactive ? GamutMode::Clip : settings.gamut, &found))
        return out_of_memory(file, error);
    if (!found.hdr) return HdrOpening::Keep;
    HdrSummary summary = found.summary;
    if (interactive) {
        HdrFinding desaturated;
        if (!find_hdr(*decoded, GamutMode::Desaturate, &desaturated))
            return out_of_memory(file, error);
        // The dialog's first choice, until the user has made one.
        if (!hdr_choice_asked(config)) g_object_set(config, kHdrArgument, kHdrToneMap, nullptr);
        const DecodedImage preview = preview_decode(file, path);
        if (!run_hdr_dialog(procedure, config, found, desaturated, preview))
            return HdrOpening::Cancelled;
        set_hdr_choice_asked(config);
        if (!tone_map_chosen(config)) return HdrOpening::Keep;
        settings = tone_settings_of(config);
        summary = settings.gamut == GamutMode::Clip ? found.summary : desaturated.summary;
    }
    if (!tone_map_in_place(decoded, settings, &summary)) return out_of_memory(file, error);
    // The pixels are sRGB now: a PQ or scRGB profile would misname them.
    decoded->metadata.icc_profile.clear();
    return HdrOpening::ToneMapped;
}
