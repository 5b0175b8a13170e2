/*
 * Decodes a JPEG XR file and turns the pixels into a new GIMP image with a single layer. The entry
 * point takes the file name from the procedure's parameters, has decode_image fill local
 * variables, and then either reports an error or hands those values to build_image. The pixel
 * format that decode_image chose decides the image's base type, its layer type and whether it
 * needs a colour map. The decoded buffer stays owned by the entry point until it returns, after
 * the host has received the pixels.
 */
#include "load/load_image.h"

#include "common/jxr_holders.h"
#include "load/decode.h"
#include "host/return_values.h"

namespace {

// The two must agree: GIMP takes a layer only of a type that fits the image's base type.
struct LayerTypes {
    GimpImageBaseType base;
    GimpImageType layer;
};

LayerTypes layer_types_for(const PKPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA)) return {GIMP_RGB, GIMP_RGBA_IMAGE};
    if (IsEqualGUID(format, GUID_PKPixelFormat8bppGray)) return {GIMP_GRAY, GIMP_GRAY_IMAGE};
    if (IsEqualGUID(format, GUID_PKPixelFormatBlackWhite)) {
        return {GIMP_INDEXED, GIMP_INDEXED_IMAGE};
    }
    // What remains of the four layouts choose_target_format can pick is 24bppRGB.
    return {GIMP_RGB, GIMP_RGB_IMAGE};
}

// Used only when the decoder supplies no text of its own.
const gchar* message_for_code(ERR code) {
    switch (code) {
        case WMP_errFileIO: return "Error opening file.";
        case WMP_errOutOfMemory: return "Out of memory.";
        default: return "An error occurred during image loading.";
    }
}

// Black/white maps: with a zero flag a set bit (index 1) is white.
void set_bilevel_colormap(gint32 image, int black_white) {
    // Two RGB triples, one per index. The decoder unpacks bilevel pixels to one byte of 0 or 1,
    // which serves directly as the index.
    static const guchar black_first[6] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    static const guchar white_first[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    gimp_image_set_colormap(image, black_white ? white_first : black_first, 2);
}

// A NaN fails both comparisons and so counts as not valid.
bool resolution_is_valid(Float dpi) {
    return dpi >= GIMP_MIN_RESOLUTION && dpi <= GIMP_MAX_RESOLUTION;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The pixels must be rows of width times bytes per pixel with no padding, as decode_image delivers
// them, since gimp_pixel_rgn_set_rect takes no stride.
gint32 build_image(const char* filename, I32 width, I32 height, Float xres, Float yres,
                   const PKPixelFormatGUID& format, int black_white, const U8* pixels) {
    const LayerTypes types = layer_types_for(format);
    const gint32 image = gimp_image_new(width, height, types.base);
    gimp_image_set_filename(image, filename);
    // A file may declare 0 x 0 (an encoder never told its resolution); the
    // host refuses such values with an error, so the image keeps its default.
    if (resolution_is_valid(xres) && resolution_is_valid(yres)) {
        gimp_image_set_resolution(image, xres, yres);
    }
    if (types.base == GIMP_INDEXED) set_bilevel_colormap(image, black_white);

    const gint32 layer = gimp_layer_new(image, "Background", width, height, types.layer, 100.0,
                                        GIMP_NORMAL_MODE);
    GimpDrawable* drawable = gimp_drawable_get(layer);
    GimpPixelRgn region;
    // TRUE marks the region as written to, so its tiles go back to the host; FALSE sends them to
    // the drawable itself and not to its shadow tiles.
    gimp_pixel_rgn_init(&region, drawable, 0, 0, width, height, TRUE, FALSE);
    gimp_pixel_rgn_set_rect(&region, pixels, 0, 0, width, height);
    gimp_drawable_update(layer, 0, 0, width, height);
    gimp_image_add_layer(image, layer, 0);
    // Detaching also flushes tiles still held on this side, so it has to follow the last write.
    gimp_drawable_detach(drawable);
    return image;
}

#pragma GCC diagnostic pop

}  // namespace

void load_image(const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals) {
    const gchar* filename = param[1].data.d_string;
    const ReturnValues rv = start_return_values(nreturn_vals, return_vals,
                                                GIMP_PDB_EXECUTION_ERROR);
    gimp_progress_init_printf("Loading '%s'", gimp_filename_to_utf8(filename));

    I32 width = 0, height = 0;
    Float xres = 0, yres = 0;
    PKPixelFormatGUID format{};
    int black_white = 0;
    U8* raw_pixels = nullptr;
    char* message = nullptr;
    const ERR code = decode_image(filename, &width, &height, &xres, &yres, &format, &black_white,
                                  &raw_pixels, &message);
    // Takes ownership before the result is looked at, so each return below releases the buffer;
    // after a failed decode the pointer is null.
    const jxr::AlignedBuffer pixels(raw_pixels);
    if (code < 0) {
        set_error(rv, GIMP_PDB_EXECUTION_ERROR, message ? message : message_for_code(code));
        gimp_progress_end();
        return;
    }
    set_image(rv, build_image(filename, width, height, xres, yres, format, black_white,
                              pixels.get()));
    gimp_progress_end();
}
