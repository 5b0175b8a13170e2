// SPDX-License-Identifier: GPL-3.0-or-later
// The 2.10 harness: PDB calls, the loads and saves, deep images and the session's folders.
#include "host/host_support.h"

#include <sys/stat.h>

#include <gegl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixtures/run_program.h"
#include "fixtures/special_files.h"

std::string work_dir() {
    const char* dir = std::getenv("JXR_TEST_WORKDIR");
    return dir ? dir : "/tmp";
}

std::string work_path(const std::string& name) { return work_dir() + "/" + name; }

// The whole log is read anew on each call, so the text holds everything since the log began.
// Without the variable the result is "", the same as for an empty log.
std::string host_output() {
    const char* log = std::getenv("JXR_TEST_HOST_LOG");
    return log ? read_file(log) : "";
}

// Sends a numbered message through the host and rereads the log until that message shows up. The
// counter makes each mark of this process new, so one left by an earlier call cannot end the wait:
// the third call looks for "host-output-mark-3".
std::string host_output_now() {
    static int count = 0;
    const std::string mark = "host-output-mark-" + std::to_string(++count);
    gimp_message(mark.c_str());
    std::string out;
    // At most 200 reads with 10 ms pauses, so about two seconds of waiting. If the mark never
    // arrives, the text of the last read is returned without it, and no error is raised.
    for (int i = 0; i < 200 && (out = host_output()).find(mark) == std::string::npos; ++i)
        g_usleep(10000);
    return out;
}

std::string profile_dir() {
    const char* dir = std::getenv("GIMP2_DIRECTORY");
    return dir ? dir : "";
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string fresh_folder(const std::string& name) {
    const std::string dir = work_path(name);
    // The result is not looked at: a folder that is already there stays, with its contents. Only
    // the last level is made, so the work folder itself must exist.
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A folder that cannot be opened gives an empty list, just as an empty folder does.
std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const gchar* n = g_dir_read_name(d)) names.push_back(n);
        g_dir_close(d);
    }
    return names;
}

// The source is emptied because both records would otherwise release the same array. A moved-from
// record then reads as one without values.
PdbCall::PdbCall(PdbCall&& other) noexcept : values(other.values), count(other.count) {
    other.values = nullptr;
    other.count = 0;
}

PdbCall::~PdbCall() {
    if (values) gimp_destroy_params(values, count);
}

// A record without a leading status value reports GIMP_PDB_PASS_THROUGH, so a comparison with
// success or with an execution error fails instead of reading past the array.
GimpPDBStatusType PdbCall::status() const {
    if (!values || count < 1 || values[0].type != GIMP_PDB_STATUS) return GIMP_PDB_PASS_THROUGH;
    return values[0].data.d_status;
}

// After a failed call the host puts the error text right behind the status, which is why element 1
// is read. A procedure whose first result is a string has it returned here as well.
std::string PdbCall::message() const {
    if (count < 2 || values[1].type != GIMP_PDB_STRING || !values[1].data.d_string) return "";
    return values[1].data.d_string;
}

gint32 PdbCall::image() const {
    if (count < 2 || values[1].type != GIMP_PDB_IMAGE) return -1;
    return values[1].data.d_image;
}

// `type` tells the reader which member of the `data` union is valid, so the two must be set as a
// pair. The other argument builders keep the same rule.
GimpParam int_arg(gint32 value) {
    GimpParam p;
    p.type = GIMP_PDB_INT32;
    p.data.d_int32 = value;
    return p;
}

// The parameter holds only the pointer, so the text must outlive the call it is passed to. The
// cast is there because the union's member is not const.
GimpParam string_arg(const char* value) {
    GimpParam p;
    p.type = GIMP_PDB_STRING;
    p.data.d_string = const_cast<gchar*>(value);
    return p;
}

GimpParam image_arg(gint32 image) {
    GimpParam p;
    p.type = GIMP_PDB_IMAGE;
    p.data.d_image = image;
    return p;
}

GimpParam drawable_arg(gint32 drawable) {
    GimpParam p;
    p.type = GIMP_PDB_DRAWABLE;
    p.data.d_drawable = drawable;
    return p;
}

// The record returned owns the result array and releases it in its destructor. Strings inside
// `args` stay the caller's.
PdbCall call_procedure(const char* name, std::vector<GimpParam> args) {
    PdbCall call;
    call.values = gimp_run_procedure2(name, &call.count, static_cast<gint>(args.size()),
                                      args.data());
    return call;
}

PdbCall load_jxr(const std::string& path, const std::string& raw_name) {
    // A named copy keeps the characters alive until the call returns, since string_arg stores just
    // a pointer.
    const std::string raw = raw_name.empty() ? path : raw_name;
    return call_procedure("file-jxr-load", {int_arg(GIMP_RUN_NONINTERACTIVE),
                                            string_arg(path.c_str()), string_arg(raw.c_str())});
}

PdbCall load_jxr_full_precision(const std::string& path) {
    return call_procedure("file-jxr-load-full-precision",
                          {int_arg(GIMP_RUN_NONINTERACTIVE), string_arg(path.c_str()),
                           string_arg(path.c_str())});
}

PdbCall host_file_load(const std::string& path) {
    return call_procedure("gimp-file-load", {int_arg(GIMP_RUN_NONINTERACTIVE),
                                             string_arg(path.c_str()), string_arg(path.c_str())});
}

PdbCall save_jxr(GimpRunMode mode, gint32 image, gint32 drawable, const std::string& path,
                 std::vector<gint32> settings) {
    std::vector<GimpParam> args = {int_arg(mode), image_arg(image), drawable_arg(drawable),
                                   string_arg(path.c_str()), string_arg(path.c_str())};
    // The settings follow the five fixed arguments in the order given, so the default five make
    // ten arguments in all.
    for (gint32 v : settings) args.push_back(int_arg(v));
    return call_procedure("file-jxr-save", args);
}

PdbCall save_jxr_full_precision(GimpRunMode mode, gint32 image, gint32 drawable,
                                const std::string& path, std::vector<gint32> settings) {
    std::vector<GimpParam> args = {int_arg(mode), image_arg(image), drawable_arg(drawable),
                                   string_arg(path.c_str()), string_arg(path.c_str())};
    // One argument per setting: six settings such as {100, 100, 0, 3, 0, 4} give eleven arguments,
    // with the sample format last.
    for (gint32 v : settings) args.push_back(int_arg(v));
    return call_procedure("file-jxr-save-full-precision", args);
}

gint32 make_deep_image(GimpImageType type, GimpPrecision precision, gint width, gint height,
                       const std::vector<float>& rgba, gint32* layer_out) {
    // The image's base type has to suit the layer's type, so it is derived from it: gray with or
    // without alpha gives GIMP_GRAY, the indexed pair GIMP_INDEXED, the rest GIMP_RGB.
    GimpImageBaseType base = GIMP_RGB;
    if (type == GIMP_GRAY_IMAGE || type == GIMP_GRAYA_IMAGE) base = GIMP_GRAY;
    if (type == GIMP_INDEXED_IMAGE || type == GIMP_INDEXEDA_IMAGE) base = GIMP_INDEXED;
    const gint32 image = gimp_image_new_with_precision(width, height, base, precision);
    const gint32 layer = gimp_layer_new(image, "Background", width, height, type, 100.0,
                                        GIMP_LAYER_MODE_NORMAL);
    gimp_image_insert_layer(image, layer, 0, 0);
    // Without samples the layer keeps the content it was created with. Otherwise `rgba` must hold
    // width * height * 4 floats whatever the layer's type: 256 x 256 needs 262,144.
    if (!rgba.empty()) {
        GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
        const GeglRectangle all = {0, 0, width, height};
        gegl_buffer_set(buffer, &all, 0, babl_format("RGBA float"), rgba.data(),
                        GEGL_AUTO_ROWSTRIDE);
        g_object_unref(buffer);
    }
    if (layer_out) *layer_out = layer;
    return image;
}

std::vector<guint8> read_pixels_as(gint32 drawable, const char* format, bool own_space) {
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    // With `own_space` the format takes the drawable's own colour space, so the values are not
    // converted between spaces. Without it babl converts to the format's default space, sRGB.
    const Babl* babl = own_space ? babl_format_with_space(
                                       format, babl_format_get_space(gimp_drawable_get_format(drawable)))
                                 : babl_format(format);
    const GeglRectangle all = {0, 0, gegl_buffer_get_width(buffer),
                               gegl_buffer_get_height(buffer)};
    // Widening the first factor makes the whole product size_t. For "RGBA float", 16 bytes per
    // pixel, a 256 x 256 drawable gives 1,048,576 bytes.
    std::vector<guint8> out(static_cast<size_t>(all.width) * all.height *
                            babl_format_get_bytes_per_pixel(babl));
    gegl_buffer_get(buffer, &all, 1.0, babl, out.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return out;
}

std::vector<long> peak_memory_log() {
    return peak_memory_log(std::string(std::getenv("JXR_TEST_RESULTS")) + "/peak-memory.log");
}

bool run_command(const std::vector<std::string>& argv, std::string* output) {
    return run_program(argv, output);
}

int image_count() {
    gint n = 0;
    // Only the count is wanted; the id array that comes with it is the caller's to free.
    g_free(gimp_image_list(&n));
    return n;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

gint32 make_image(GimpImageType type, gint width, gint height, const std::vector<guint8>& pixels,
                  gint32* layer_out) {
    GimpImageBaseType base = GIMP_RGB;
    if (type == GIMP_GRAY_IMAGE || type == GIMP_GRAYA_IMAGE) base = GIMP_GRAY;
    if (type == GIMP_INDEXED_IMAGE || type == GIMP_INDEXEDA_IMAGE) base = GIMP_INDEXED;
    const gint32 image = gimp_image_new(width, height, base);
    const gint32 layer = gimp_layer_new(image, "Background", width, height, type, 100.0,
                                        GIMP_NORMAL_MODE);
    gimp_image_insert_layer(image, layer, 0, 0);
    if (!pixels.empty()) {
        GimpDrawable* drawable = gimp_drawable_get(layer);
        GimpPixelRgn region;
        // The two flags are "dirty" and "shadow": TRUE marks the tiles as changed so that they are
        // written back, FALSE addresses the drawable itself and not its shadow tiles.
        gimp_pixel_rgn_init(&region, drawable, 0, 0, width, height, TRUE, FALSE);
        gimp_pixel_rgn_set_rect(&region, pixels.data(), 0, 0, width, height);
        // The order matters: the flush sends the changed tiles to the host, the update then tells
        // it which area changed, and the detach comes last because it ends the use of `drawable`.
        gimp_drawable_flush(drawable);
        gimp_drawable_update(layer, 0, 0, width, height);
        gimp_drawable_detach(drawable);
    }
    if (layer_out) *layer_out = layer;
    return image;
}

std::vector<guint8> read_pixels(gint32 drawable_id) {
    GimpDrawable* drawable = gimp_drawable_get(drawable_id);
    const gint width = drawable->width;
    const gint height = drawable->height;
    // Sized by the drawable's own bytes per pixel: 3 x 2 pixels of 8-bit RGBA give 24 bytes.
    std::vector<guint8> pixels(static_cast<size_t>(width) * height * drawable->bpp);
    GimpPixelRgn region;
    gimp_pixel_rgn_init(&region, drawable, 0, 0, width, height, FALSE, FALSE);
    gimp_pixel_rgn_get_rect(&region, pixels.data(), 0, 0, width, height);
    gimp_drawable_detach(drawable);
    return pixels;
}

#pragma GCC diagnostic pop

void store_settings_block(const std::vector<guint8>& bytes) {
    store_block("file-jxr-save", bytes);
}

std::vector<guint8> stored_settings_block() { return stored_block("file-jxr-save"); }

void store_block(const char* id, const std::vector<guint8>& bytes) {
    gimp_procedural_db_set_data(id, bytes.data(), static_cast<guint32>(bytes.size()));
}

std::vector<guint8> stored_block(const char* id) {
    GimpParam arg = string_arg(id);
    gint n = 0;
    GimpParam* values = gimp_run_procedure2("gimp-procedural-db-get-data", &n, 1, &arg);
    std::vector<guint8> out;
    // A successful answer has three values: status, byte count and the bytes. If nothing is stored
    // under the id the call fails, and the result stays empty.
    if (n >= 3 && values[0].data.d_status == GIMP_PDB_SUCCESS) {
        const gint32 size = values[1].data.d_int32;
        out.assign(values[2].data.d_int8array, values[2].data.d_int8array + size);
    }
    // Frees the returned array too, so the bytes must have been copied into `out` by now.
    gimp_destroy_params(values, n);
    return out;
}

void clear_settings_block() {
    // The host has no way to remove a block; an empty one reads as "nothing stored".
    store_settings_block({});
}

void start_gegl() {
    // A static local is initialised on the first call only, so later calls do nothing. gegl_init
    // returns nothing; the comma expression supplies the value to store.
    static const bool started = (gegl_init(nullptr, nullptr), true);
    (void)started;
}

std::vector<guint8> read_through_gegl(gint32 drawable, const char* format) {
    // Has to come before the babl_format lookup below.
    start_gegl();
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const Babl* babl = babl_format(format);
    const GeglRectangle whole = {0, 0, gimp_drawable_width(drawable),
                                 gimp_drawable_height(drawable)};
    std::vector<guint8> out(static_cast<std::size_t>(whole.width) * whole.height *
                            babl_format_get_bytes_per_pixel(babl));
    gegl_buffer_get(buffer, &whole, 1.0, babl, out.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return out;
}
