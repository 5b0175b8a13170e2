// SPDX-License-Identifier: GPL-3.0-or-later
// The full-precision save: its settings from the arguments or the store, the pixels and the encode.
#include "gimp2/save_full_precision.h"

#include <glib/gi18n-lib.h>

#include "gimp2/gimp_headers.h"

#include "core/jxr/jxr_holders.h"
#include "shell/export_request.h"
#include "shell/gegl_start.h"
#include "shell/image_component.h"
#include "shell/gobject_ptr.h"
#include "gimp2/image_metadata.h"
#include "gimp2/return_values.h"
#include "gimp2/drawable_pixels.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"
#include "core/settings/full_precision_vals.h"
#include "core/encode/sample_format.h"
#include "core/encode/write_failure.h"
#include "core/settings/export_choices.h"
#include "gimp2/save_dialog.h"
#include "gimp2/save_image_internal.h"

namespace {

// The ten arguments of "file-jxr-save" and the sample format after them.
constexpr gint kFullPrecisionArgCount = 11;

// Fills a copy first, so `vals` changes only when both the count and the ranges are right.
bool settings_from_args(gint nparams, const GimpParam* param, JxrFullPrecisionVals* vals) {
    if (nparams != kFullPrecisionArgCount) return false;
    // The metadata choice has no argument: it stays the preferences'.
    JxrFullPrecisionVals given = *vals;
    given.codec = codec_settings_from_args(param);
    given.sample_format = param[10].data.d_int32;
    if (!full_precision_vals_in_range(given)) return false;
    *vals = given;
    return true;
}

// True only if a block is stored and can be decoded. With no block the second call is skipped and
// `vals` stays as it was.
bool read_stored_full_precision(JxrFullPrecisionVals* vals) {
    std::vector<guint8> block;
    return read_store_block(kFullPrecisionStoreId, &block) &&
           full_precision_vals_from_store(block.data(), block.size(), vals);
}

// GIMP keeps the block for the session, beyond this process, so that a later export can start from
// it.
void store_full_precision(const JxrFullPrecisionVals& vals) {
    const std::vector<uint8_t> block = full_precision_store_block(vals);
    gimp_procedural_db_set_data(kFullPrecisionStoreId, block.data(),
                                static_cast<guint32>(block.size()));
}

// The message goes to libgimp, which frees it.
void fail_with(const ReturnValues& rv, const std::string& text) {
    set_error(rv, GIMP_PDB_EXECUTION_ERROR, g_strdup(text.c_str()));
}

// An image's own last values, as libgimp 3 keeps them for every export
// ("<procedure>-last"), which libgimp 2.10 does not.
constexpr char kImageValsParasite[] = "file-jxr-save-full-precision-last";

bool read_image_full_precision(gint32 image, JxrFullPrecisionVals* vals) {
    const ParasitePtr parasite(gimp_image_get_parasite(image, kImageValsParasite));
    return parasite && full_precision_vals_from_store(gimp_parasite_data(parasite.get()),
                                                      gimp_parasite_data_size(parasite.get()),
                                                      vals);
}

void store_image_full_precision(gint32 image, const JxrFullPrecisionVals& vals) {
    const std::vector<uint8_t> block = full_precision_store_block(vals);
    const ParasitePtr parasite(gimp_parasite_new(kImageValsParasite, GIMP_PARASITE_PERSISTENT,
                                                 static_cast<guint32>(block.size()),
                                                 block.data()));
    if (parasite) gimp_image_attach_parasite(image, parasite.get());
}

// What an interactive or last-values run starts from: the image's own last
// values; else the stored ones with what the file the image was opened from
// was coded with; else the stored ones with the sample format "As the
// image", so that one image's choice never sets another's depth.
void start_from_image(gint32 image, JxrFullPrecisionVals* vals) {
    if (read_image_full_precision(image, vals)) return;
    read_stored_full_precision(vals);
    vals->sample_format = 0;
    const ParasitePtr parasite(gimp_image_get_parasite(image, kCodedSettingsParasite));
    CodedSettings coded;
    if (parasite &&
        coded_settings_from_text(
            std::string(static_cast<const char*>(gimp_parasite_data(parasite.get())),
                        gimp_parasite_data_size(parasite.get())),
            &coded)) {
        vals->sample_format = coded.sample_format;
        vals->codec.subsampling = coded.subsampling;
        vals->codec.overlap = coded.overlap;
        vals->codec.tiling = coded.tiling;
    }
}

}  // namespace

void save_full_precision(gint nparams, const GimpParam* param, gint* nreturn_vals,
                         GimpParam** return_vals) {
    JxrFullPrecisionVals vals = kDefaultFullPrecisionVals;
    // Until a stored block says otherwise, and always when called by a script.
    const MetadataChoice preferences = metadata_choice_from_preferences();
    vals.save_exif = preferences.exif;
    vals.save_xmp = preferences.xmp;
    vals.save_profile = preferences.profile;
    const auto run_mode = static_cast<GimpRunMode>(param[0].data.d_int32);
    const gint32 own_image = param[1].data.d_image;
    gint32 image = own_image;
    gint32 drawable = param[2].data.d_drawable;
    const gchar* filename = param[3].data.d_string;
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR);

    // Indexed images become RGB on the way; grey with alpha stays grey.
    ExportedCopy copy;
    if (!begin_export(run_mode,
                      static_cast<GimpExportCapabilities>(GIMP_EXPORT_CAN_HANDLE_RGB |
                                                          GIMP_EXPORT_CAN_HANDLE_GRAY |
                                                          GIMP_EXPORT_CAN_HANDLE_ALPHA),
                      &image, &drawable, rv, &copy))
        return;

    const GimpImageType type = gimp_drawable_type(drawable);
    const gchar* name = gimp_filename_to_utf8(filename);
    if (type != GIMP_RGB_IMAGE && type != GIMP_RGBA_IMAGE && type != GIMP_GRAY_IMAGE &&
        type != GIMP_GRAYA_IMAGE) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, _("Image has an unsupported pixel format."));
        return;
    }
    const bool colour = type == GIMP_RGB_IMAGE || type == GIMP_RGBA_IMAGE;
    const bool alpha = type == GIMP_RGBA_IMAGE || type == GIMP_GRAYA_IMAGE;
    const ExportLayout layout = export_layout(colour, alpha);

    const SampleType component = component_of(gimp_image_get_precision(image));
    switch (run_mode) {
        case GIMP_RUN_INTERACTIVE: {
            const JxrFullPrecisionVals defaults = vals;
            start_from_image(own_image, &vals);
            // Grey with alpha is written as RGBA: its chroma can be subsampled.
            if (!full_precision_save_dialog(&vals, defaults, alpha,
                                            layout != ExportLayout::kGrey, component)) {
                set_status(rv, GIMP_PDB_CANCEL);
                return;
            }
            store_full_precision(vals);
            store_image_full_precision(own_image, vals);
            break;
        }
        case GIMP_RUN_NONINTERACTIVE:
            if (!settings_from_args(nparams, param, &vals)) {
                set_status(rv, GIMP_PDB_CALLING_ERROR);
                return;
            }
            break;
        case GIMP_RUN_WITH_LAST_VALS: start_from_image(own_image, &vals); break;
        default: break;
    }

    SampleType depth = SampleType::U8;
    if (!choose_sample_depth(vals.sample_format, component, &depth)) {
        set_status(rv, GIMP_PDB_CALLING_ERROR);
        return;
    }
    const ExportFormat& format = export_format(depth, layout);
    // A script is told; stored values that another image's format could
    // use take the subsampling this one can.
    const std::string refusal = subsampling_refusal(depth, layout, vals.codec.subsampling);
    if (!refusal.empty() && run_mode == GIMP_RUN_NONINTERACTIVE) {
        set_error(rv, GIMP_PDB_CALLING_ERROR,
                  g_strdup(write_failure_text(name, refusal + ".").c_str()));
        return;
    }
    vals.codec.subsampling = coded_subsampling(depth, layout, vals.codec.subsampling);

    gimp_progress_init_printf(_("Saving '%s'"), name);
    const ProgressShown progress;

    const gint width = gimp_drawable_width(drawable);
    const gint height = gimp_drawable_height(drawable);
    jxr::AlignedBuffer pixels;
    EncodeRequest request;
    if (!start_export_request(image, format, width, height, &pixels, &request)) {
        fail_with(rv, write_failure_text(name, _("out of memory")));
        return;
    }
    const std::size_t row = request.stride;

    start_gegl(kReadTileCacheBytes);
    if (!read_drawable_pixels(image, drawable, format, pixels.get(), row)) {
        fail_with(rv, write_failure_text(name, _("its pixels could not be read")));
        return;
    }
    copy.release();
    if (depth == SampleType::Float)
        limit_float_samples(reinterpret_cast<float*>(pixels.get()),
                            row * static_cast<std::size_t>(height) / sizeof(float));

    MetadataChoice choice;
    choice.exif = vals.save_exif != 0;
    choice.xmp = vals.save_xmp != 0;
    choice.profile = vals.save_profile != 0;
    // The dialog has no IPTC box: the preference decides in every run mode.
    choice.iptc = preferences.iptc;
    FileMetadata metadata;
    // Half and float samples are scRGB: they carry no profile.
    collect_export_metadata(param[1].data.d_image, choice, width, height,
                            depth == SampleType::Half || depth == SampleType::Float, &metadata);
    request.filename = filename;
    request.settings = vals.codec;
    code_by_depth(&request);
    request.metadata = &metadata;
    const EncodeProgress bar{show_encode_progress, nullptr};
    request.progress = &bar;
    const Error error = encode_image(request);
    if (error.failed()) {
        fail_with(rv, encode_failure_text(name, error));
        return;
    }
    set_status(rv, GIMP_PDB_SUCCESS);
}
