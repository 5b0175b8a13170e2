// SPDX-License-Identifier: GPL-3.0-or-later
// The save: the format a drawable is written in, its settings, its pixels and the encode.
#include "gimp2/save_image.h"

#include "gimp2/gimp_headers.h"

#include <glib/gi18n-lib.h>

#include "core/jxr/jxr_holders.h"
#include "gimp2/image_metadata.h"
#include "gimp2/return_values.h"
#include "shell/gegl_start.h"
#include "core/encode/codec_params.h"
#include "gimp2/drawable_pixels.h"
#include "core/encode/encode.h"
#include "gimp2/save_dialog.h"
#include "gimp2/save_image_internal.h"
#include "shell/bilevel_colormap.h"
#include "shell/export_request.h"

namespace {

// Saves one drawable as a JPEG XR file with 8 bits per channel, or as packed black and white for a
// two-colour map. save_image first lets the host swap in a flattened or converted copy, then picks
// the written format, since a refused image must end before the dialog opens. The run mode decides
// whether the codec settings come from the dialog, the arguments or the stored block. Pixels are
// read from the possibly copied image, metadata from the one the caller named, and both go to the
// encoder in one request. The helpers after the unnamed namespace also serve the full-precision
// save.
constexpr gint kSaveArgCount = 10;

// Exactly one of the two pointers is set, so callers test format alone and may then show refusal.
struct FormatChoice {
    const ExportFormat* format;  // null when refused
    const gchar* refusal;
};

const ExportFormat* eight_bit(ExportLayout layout) {
    return &export_format(SampleType::U8, layout);
}

FormatChoice choose_save_format(gint32 image, gint32 drawable, int* polarity) {
    switch (gimp_drawable_type(drawable)) {
        case GIMP_RGB_IMAGE: return {eight_bit(ExportLayout::kRgb), nullptr};
        case GIMP_RGBA_IMAGE: return {eight_bit(ExportLayout::kRgba), nullptr};
        case GIMP_GRAY_IMAGE: return {eight_bit(ExportLayout::kGrey), nullptr};
        case GIMP_GRAYA_IMAGE:
            return {nullptr, "Grayscale images with an alpha channel are not supported."};
        case GIMP_INDEXED_IMAGE:
            // A colour map reaches this test because begin_export is told that indexed images can
            // be handled. Polarity is written here alone; for the other types the caller's 0
            // stands.
            if (bilevel_colormap_polarity(image, polarity)) {
                return {&black_white_format(), nullptr};
            }
            return {nullptr, "Indexed images are not supported except for black-white colormaps."};
        case GIMP_INDEXEDA_IMAGE:
            return {nullptr, "Indexed images with an alpha channel are not supported."};
        default: return {nullptr, "Image has an unsupported pixel format."};
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Frees the drawable's handle on each return of the reader, the one for mismatched bpp included.
struct DrawableDetach {
    void operator()(GimpDrawable* d) const { gimp_drawable_detach(d); }
};
#pragma GCC diagnostic pop
using DrawablePtr = std::unique_ptr<GimpDrawable, DrawableDetach>;

// Reads the drawable in the 8-bit layout `format` is encoded from. Once a
// plug-in has asked the host about precision (as this procedure does in
// every run mode), the host hands its tiles over at the drawable's own
// depth, so pixel regions are only read where that depth is the written
// one: 8-bit non-linear images, indexed ones among them. Everything else
// goes through GEGL in exactly the written format.
bool read_pixels_as_written(gint32 image, gint32 drawable_id, const ExportFormat& format,
                            std::uint8_t* pixels, std::size_t stride) {
    // Black/white rows are packed only afterwards.
    const std::size_t bpp = format.bytes_per_pixel;
    // 8-bit linear images take the GEGL way too: their sample size fits, but their values still
    // need converting to the written encoding.
    if (gimp_image_get_precision(image) != GIMP_PRECISION_U8_GAMMA) {
        start_gegl(kReadTileCacheBytes);
        return read_drawable_pixels(image, drawable_id, *eight_bit(format.layout), pixels,
                                    stride);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const DrawablePtr drawable(gimp_drawable_get(drawable_id));
    // The buffer was sized for the written format, so a drawable with wider pixels would overrun
    // it.
    if (!drawable || static_cast<std::size_t>(drawable->bpp) != bpp) return false;
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, drawable.get(), 0, 0, static_cast<gint>(drawable->width),
                        static_cast<gint>(drawable->height), FALSE, FALSE);
    // This call takes no stride: rows land width * bpp bytes apart, 300 for 100 RGB pixels, so the
    // request's stride has to be that same product.
    gimp_pixel_rgn_get_rect(&region, pixels, 0, 0, static_cast<gint>(drawable->width),
                            static_cast<gint>(drawable->height));
#pragma GCC diagnostic pop
    return true;
}

// N_ only marks the text for extraction; the lookup happens through _() where the dialog is
// opened, once the locale is known.
constexpr char kNarrowingNotice[] =
    N_("This image has more than 8 bits per channel. \"JPEG XR image\" writes 8 bits per "
       "channel; to keep the full precision, use File > Export As and choose \"JPEG XR image "
       "(full precision)\" under \"Select File Type\".");

// Linear 8-bit counts as not narrowed, although it is converted when read: the notice is about
// depth, so a 16-bit image gets it and an 8-bit one does not.
bool narrows_precision(gint32 image) {
    const GimpPrecision precision = gimp_image_get_precision(image);
    return precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR;
}

// The count is checked before the arguments are touched, because codec_settings_from_args reads up
// to param[9] unconditionally. On failure *vals is left as it was.
bool settings_from_args(gint nparams, const GimpParam* param, JxrSaveVals* vals) {
    if (nparams != kSaveArgCount) return false;
    const JxrSaveVals given = codec_settings_from_args(param);
    if (!save_vals_in_range(given)) return false;
    *vals = given;
    return true;
}

}  // namespace

// The values are filled in by position, so the order of arguments 5 to 9 must stay that of the
// fields of JxrSaveVals.
JxrSaveVals codec_settings_from_args(const GimpParam* param) {
    return {param[5].data.d_int32, param[6].data.d_int32, param[7].data.d_int32,
            param[8].data.d_int32, param[9].data.d_int32};
}

bool read_store_block(const char* id, std::vector<guint8>* block) {
    // Ask the host for size and bytes together, so that a block of any size
    // is only ever looked at through its real length.
    GimpParam arg;
    arg.type = GIMP_PDB_STRING;
    arg.data.d_string = const_cast<gchar*>(id);
    gint count = 0;
    GimpParam* values = gimp_run_procedure2("gimp-procedural-db-get-data", &count, 1, &arg);
    bool found = false;
    // A failed call may return nothing but its status, so the count is tested before the size in
    // values[1] and the bytes in values[2] are looked at.
    if (values && count >= 3 && values[0].data.d_status == GIMP_PDB_SUCCESS &&
        values[1].type == GIMP_PDB_INT32 && values[2].type == GIMP_PDB_INT8ARRAY &&
        values[1].data.d_int32 >= 0) {
        const guint8* bytes = values[2].data.d_int8array;
        // Copied because gimp_destroy_params below frees the array.
        block->assign(bytes, bytes + values[1].data.d_int32);
        found = true;
    }
    if (values) gimp_destroy_params(values, count);
    return found;
}

bool read_stored_settings(JxrSaveVals* vals) {
    std::vector<guint8> block;
    return read_store_block(kSaveValsStoreId, &block) &&
           save_vals_from_store(block.data(), block.size(), vals);
}

// The struct's raw bytes are the stored format: adding or reordering a field changes what
// read_stored_settings finds.
void store_settings(const JxrSaveVals& vals) {
    gimp_procedural_db_set_data(kSaveValsStoreId, &vals, sizeof vals);
}

bool begin_export(GimpRunMode run_mode, GimpExportCapabilities capabilities, gint32* image,
                  gint32* drawable, const ReturnValues& rv, ExportedCopy* copy) {
    if (run_mode == GIMP_RUN_INTERACTIVE) gimp_ui_init("file-jxr", FALSE);
    const GimpExportReturn exported =
        gimp_export_image(image, drawable, "JPEG XR", capabilities);
    if (exported == GIMP_EXPORT_CANCEL) {
        set_status(rv, GIMP_PDB_CANCEL);
        return false;
    }
    // Only this result means that a new image was made. Recording the image in any other case
    // would make ExportedCopy delete the user's own.
    if (exported == GIMP_EXPORT_EXPORT) copy->image = *image;
    return true;
}

gboolean bilevel_colormap_polarity(gint32 image, int* polarity) {
    gint colours = 0;
    guchar* map = gimp_image_get_colormap(image, &colours);
    const bool bilevel = is_bilevel_colormap(map, colours, polarity);
    g_free(map);
    return bilevel;
}

void save_image(gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
    JxrSaveVals vals = kDefaultSaveVals;
    const auto run_mode = static_cast<GimpRunMode>(param[0].data.d_int32);
    gint32 image = param[1].data.d_image;
    gint32 drawable_id = param[2].data.d_drawable;
    const gchar* filename = param[3].data.d_string;
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR);

    ExportedCopy copy;
    if (!begin_export(run_mode,
                      static_cast<GimpExportCapabilities>(
                          GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                          GIMP_EXPORT_CAN_HANDLE_INDEXED | GIMP_EXPORT_CAN_HANDLE_ALPHA),
                      &image, &drawable_id, rv, &copy))
        return;

    int polarity = 0;
    const FormatChoice choice = choose_save_format(image, drawable_id, &polarity);
    if (!choice.format) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, choice.refusal);
        return;
    }
    const ExportFormat& format = *choice.format;

    switch (run_mode) {
        case GIMP_RUN_INTERACTIVE: {
            // The result can be ignored: without a valid block the defaults set above remain.
            read_stored_settings(&vals);
            const gboolean has_alpha = format.layout == ExportLayout::kRgba;
            const gboolean is_colour = format.layout != ExportLayout::kGrey;
            // Export to and .jxr names reach this procedure: say so before
            // an HDR image loses its depth.
            if (!save_dialog(&vals, has_alpha, is_colour,
                             narrows_precision(image) ? _(kNarrowingNotice) : nullptr)) {
                set_status(rv, GIMP_PDB_CANCEL);
                return;
            }
            // Stored on acceptance, before encoding, so a cancelled dialog keeps the earlier
            // values and a failed encode keeps the new ones.
            store_settings(vals);
            break;
        }
        case GIMP_RUN_NONINTERACTIVE:
            if (!settings_from_args(nparams, param, &vals)) {
                set_status(rv, GIMP_PDB_CALLING_ERROR);
                return;
            }
            break;
        case GIMP_RUN_WITH_LAST_VALS: read_stored_settings(&vals); break;
        default: break;
    }

    gimp_progress_init_printf(_("Saving '%s'"), gimp_filename_to_utf8(filename));
    // Declared after the bar is started, so that each return from here on ends it and the earlier
    // ones do not.
    const ProgressShown progress;

    const gint width = gimp_drawable_width(drawable_id);
    const gint height = gimp_drawable_height(drawable_id);
    jxr::AlignedBuffer pixels;
    EncodeRequest request;
    if (!start_export_request(image, format, width, height, &pixels, &request)) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "Out of memory.");
        return;
    }
    if (!read_pixels_as_written(image, drawable_id, format, pixels.get(), request.stride)) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "An error occurred.");
        return;
    }
    // After this, image and drawable_id may name deleted items; width and height were taken
    // earlier for that reason.
    copy.release();
    // The original image holds the profile and metadata as the user sees them.
    FileMetadata metadata;
    collect_export_metadata(param[1].data.d_image, metadata_choice_from_preferences(), width,
                            height, false, &metadata);

    request.filename = filename;
    // Comparing addresses is enough, as choose_save_format took this very object's address.
    if (&format == &black_white_format()) {
        pack_bilevel(pixels.get(), static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height));
        // Eight pixels now share a byte and a partial byte counts whole: a width of 10 gives (10 +
        // 7) / 8 = 2 bytes per row.
        request.stride = (static_cast<std::uint32_t>(width) + 7) / 8;
    }
    request.polarity = polarity;
    request.settings = vals;
    request.metadata = &metadata;
    // The request keeps only pointers to bar and metadata, so both must live until encode_image
    // returns.
    const EncodeProgress bar{show_encode_progress, nullptr};
    request.progress = &bar;
    if (encode_image(request).failed()) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "An error occurred.");
        return;
    }
    set_status(rv, GIMP_PDB_SUCCESS);
}
