// SPDX-License-Identifier: GPL-3.0-or-later
#include "gimp2/save_image.h"

#include "gimp2/gimp_headers.h"

#include "core/jxr/jxr_holders.h"
#include "gimp2/image_metadata.h"
#include "gimp2/return_values.h"
#include "shell/gegl_start.h"
#include "core/encode/codec_params.h"
#include "gimp2/drawable_pixels.h"
#include "core/encode/encode.h"
#include "gimp2/save_dialog.h"
#include "gimp2/save_image_internal.h"

namespace {

constexpr gint kSaveArgCount = 10;

struct FormatChoice {
    const PKPixelFormatGUID* format;  // null when refused
    const gchar* refusal;
};

FormatChoice choose_save_format(gint32 image, gint32 drawable, int* polarity) {
    switch (gimp_drawable_type(drawable)) {
        case GIMP_RGB_IMAGE: return {&GUID_PKPixelFormat24bppRGB, nullptr};
        case GIMP_RGBA_IMAGE: return {&GUID_PKPixelFormat32bppRGBA, nullptr};
        case GIMP_GRAY_IMAGE: return {&GUID_PKPixelFormat8bppGray, nullptr};
        case GIMP_GRAYA_IMAGE:
            return {nullptr, "Grayscale images with an alpha channel are not supported."};
        case GIMP_INDEXED_IMAGE:
            if (bilevel_colormap_polarity(image, polarity)) {
                return {&GUID_PKPixelFormatBlackWhite, nullptr};
            }
            return {nullptr, "Indexed images are not supported except for black-white colormaps."};
        case GIMP_INDEXEDA_IMAGE:
            return {nullptr, "Indexed images with an alpha channel are not supported."};
        default: return {nullptr, "Image has an unsupported pixel format."};
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct DrawableDetach {
    void operator()(GimpDrawable* d) const { gimp_drawable_detach(d); }
};
#pragma GCC diagnostic pop
using DrawablePtr = std::unique_ptr<GimpDrawable, DrawableDetach>;

// Bytes per pixel of the buffer the encoder takes; black/white rows are
// packed only afterwards.
std::size_t bytes_per_pixel(const PKPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_PKPixelFormat24bppRGB)) return 3;
    if (IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA)) return 4;
    return 1;
}

// Reads the drawable in the 8-bit layout `format` is encoded from. Once a
// plug-in has asked the host about precision (as this procedure does in
// every run mode), the host hands its tiles over at the drawable's own
// depth, so pixel regions are only read where that depth is the written
// one: 8-bit non-linear images, indexed ones among them. Everything else
// goes through GEGL in exactly the written format.
bool read_pixels_as_written(gint32 image, gint32 drawable_id, const PKPixelFormatGUID& format,
                            U8* pixels, std::size_t stride) {
    const std::size_t bpp = bytes_per_pixel(format);
    if (gimp_image_get_precision(image) != GIMP_PRECISION_U8_GAMMA) {
        start_gegl(kReadTileCacheBytes);
        const bool colour = !IsEqualGUID(format, GUID_PKPixelFormat8bppGray);
        const bool alpha = IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA);
        return read_drawable_pixels(image, drawable_id,
                                    export_format(SampleType::U8, export_layout(colour, alpha)),
                                    pixels, stride);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const DrawablePtr drawable(gimp_drawable_get(drawable_id));
    if (!drawable || static_cast<std::size_t>(drawable->bpp) != bpp) return false;
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, drawable.get(), 0, 0, static_cast<gint>(drawable->width),
                        static_cast<gint>(drawable->height), FALSE, FALSE);
    gimp_pixel_rgn_get_rect(&region, pixels, 0, 0, static_cast<gint>(drawable->width),
                            static_cast<gint>(drawable->height));
#pragma GCC diagnostic pop
    return true;
}

constexpr char kNarrowingNotice[] =
    "This image has more than 8 bits per channel. \"JPEG XR image\" writes 8 bits per "
    "channel; to keep the full precision, use File > Export As and choose \"JPEG XR image "
    "(full precision)\" under \"Select File Type\".";

bool narrows_precision(gint32 image) {
    const GimpPrecision precision = gimp_image_get_precision(image);
    return precision != GIMP_PRECISION_U8_GAMMA && precision != GIMP_PRECISION_U8_LINEAR;
}

bool settings_from_args(gint nparams, const GimpParam* param, JxrSaveVals* vals) {
    if (nparams != kSaveArgCount) return false;
    const JxrSaveVals given = codec_settings_from_args(param);
    if (!save_vals_in_range(given)) return false;
    *vals = given;
    return true;
}

}  // namespace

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
    if (values && count >= 3 && values[0].data.d_status == GIMP_PDB_SUCCESS &&
        values[1].type == GIMP_PDB_INT32 && values[2].type == GIMP_PDB_INT8ARRAY &&
        values[1].data.d_int32 >= 0) {
        const guint8* bytes = values[2].data.d_int8array;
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
    if (exported == GIMP_EXPORT_EXPORT) copy->image = *image;
    return true;
}

gboolean bilevel_colormap_polarity(gint32 image, int* polarity) {
    static const guchar black_first[6] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    static const guchar white_first[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    gint colours = 0;
    guchar* map = gimp_image_get_colormap(image, &colours);
    gboolean bilevel = FALSE;
    if (map && colours == 2) {
        if (std::memcmp(map, black_first, 6) == 0) {
            *polarity = 0;
            bilevel = TRUE;
        } else if (std::memcmp(map, white_first, 6) == 0) {
            *polarity = 1;
            bilevel = TRUE;
        }
    }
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
    const PKPixelFormatGUID& format = *choice.format;

    switch (run_mode) {
        case GIMP_RUN_INTERACTIVE: {
            read_stored_settings(&vals);
            const gboolean has_alpha = IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA);
            const gboolean is_colour = has_alpha || IsEqualGUID(format, GUID_PKPixelFormat24bppRGB);
            // Export to and .jxr names reach this procedure: say so before
            // an HDR image loses its depth.
            if (!save_dialog(&vals, has_alpha, is_colour,
                             narrows_precision(image) ? kNarrowingNotice : nullptr)) {
                set_status(rv, GIMP_PDB_CANCEL);
                return;
            }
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

    gimp_progress_init_printf("Saving '%s'", gimp_filename_to_utf8(filename));
    const ProgressShown progress;

    const gint width = gimp_drawable_width(drawable_id);
    const gint height = gimp_drawable_height(drawable_id);
    const std::size_t bpp = bytes_per_pixel(format);

    gdouble xres = 72.0, yres = 72.0;
    if (!gimp_image_get_resolution(image, &xres, &yres)) xres = yres = 72.0;

    std::size_t row = 0;
    jxr::AlignedBuffer pixels;
    if (!jxr::alloc_pixel_rows(width, height, bpp, &row, &pixels)) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "Out of memory.");
        return;
    }
    if (!read_pixels_as_written(image, drawable_id, format, pixels.get(), row)) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "An error occurred.");
        return;
    }
    copy.release();
    // The original image holds the profile and metadata as the user sees them.
    FileMetadata metadata;
    collect_export_metadata(param[1].data.d_image, metadata_choice_from_preferences(), width,
                            height, false, &metadata);

    U32 stride = static_cast<U32>(row);
    if (IsEqualGUID(format, GUID_PKPixelFormatBlackWhite)) {
        pack_bilevel(pixels.get(), static_cast<U32>(width), static_cast<U32>(height));
        stride = (static_cast<U32>(width) + 7) / 8;
    }

    const EncodeProgress bar{show_encode_progress, nullptr};
    const ERR code = encode_image(filename, width, height, stride, static_cast<Float>(xres),
                                  static_cast<Float>(yres), format, polarity, pixels.get(), &vals, nullptr,
                                  &metadata, QualityTables::kEightBit, &bar);
    if (code < 0) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, "An error occurred.");
        return;
    }
    set_status(rv, GIMP_PDB_SUCCESS);
}
