// SPDX-License-Identifier: GPL-3.0-or-later
// What the GIMP 3 host cases share: calling PDB procedures by name with
// named arguments, building images at every precision and type, reading
// their pixels back through GEGL, the values a procedure stores between
// runs, and the session's folders.
#pragma once

#include <gegl.h>
#include <libgimp/gimp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/case_files.h"

// ---- Folders and files ----------------------------------------------------

// A folder of the running case, empty when the case first asks for it
// ($JXR_TEST_WORKDIR/<Suite.Case>).
std::string case_dir();
// work_path(name) is case_dir() + "/" + name.
// The host's profile folder ($GIMP3_DIRECTORY).
std::string profile_dir();
// What the host printed on its standard error so far ($JXR_TEST_HOST_LOG).
std::string host_log();
// host_log() once the host has written out all it printed before this
// call: a message of the driver's own, sent now, has reached the log.
std::string host_log_now();

bool write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Runs `argv` and tells whether it ended with status 0.
bool run_command(const std::vector<std::string>& argv, std::string* output = nullptr);

// ---- Holders --------------------------------------------------------------

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using ConfigPtr = GObjectPtr<GimpProcedureConfig>;

// ---- PDB calls ------------------------------------------------------------

// One argument of a PDB call, by name. The value is converted to the
// argument's own type: a text to a GFile (a path), a choice, an enum (its
// nick) or a string; a number to an enum, an int or a double.
class PdbArg {
public:
    PdbArg(std::string name, int value);
    PdbArg(std::string name, double value);
    PdbArg(std::string name, bool value);
    PdbArg(std::string name, const char* value);
    PdbArg(std::string name, std::string value);
    PdbArg(std::string name, GimpImage* value);
    PdbArg(std::string name, GimpDrawable* value);
    PdbArg(std::string name, GimpLayer* value);
    // A drawables argument (a GimpCoreObjectArray): the image's selected ones.
    PdbArg(std::string name, std::vector<GimpDrawable*> value);

    const std::string& name() const { return name_; }
    // Sets the property of this name on `config` and reads it back: false
    // with the reason when there is no such argument, the value does not
    // fit, or the config did not take it (GIMP 3 refuses an unknown choice
    // with a warning only and keeps the default).
    bool apply(GObject* config, std::string* error) const;
    // The value as the call was given it, for messages.
    std::string text() const;

private:
    bool apply_objects(GObject* config, GParamSpec* pspec, std::string* error) const;
    enum class Kind { Integer, Real, Boolean, Text, Object, Objects };
    std::string name_;
    Kind kind_;
    gint64 integer_ = 0;
    double real_ = 0;
    std::string text_;
    GObject* object_ = nullptr;
    std::vector<GimpDrawable*> objects_;
};

// The outcome of one PDB call.
struct PdbResult {
    GimpPDBStatusType status = GIMP_PDB_CALLING_ERROR;
    // The failed call's message, or what kept the call from running.
    std::string message;

    bool ok() const { return status == GIMP_PDB_SUCCESS; }
    // A return value by its name (after the status), or null when the call
    // failed or the procedure has no such value.
    const GValue* value(const std::string& name) const;
    // The "image" return value, or null.
    GimpImage* image() const;
    int int_value(const std::string& name) const;
    // A return value as text (value_text).
    std::string text(const std::string& name) const;

    std::shared_ptr<GimpValueArray> values;
    std::vector<std::string> value_names;
};

bool procedure_exists(const std::string& name);

// Runs `procedure` with `args` (the others keep their defaults).
PdbResult call_procedure(const std::string& procedure, const std::vector<PdbArg>& args);

// A load procedure ("file-jxr-load", "file-png-load", ...) on `path`.
PdbResult load_file(const std::string& procedure, const std::string& path,
                    GimpRunMode mode = GIMP_RUN_NONINTERACTIVE,
                    const std::vector<PdbArg>& more = {});
// The host's "gimp-file-load", which picks the loader by extension, MIME and magic.
PdbResult host_load(const std::string& path, GimpRunMode mode = GIMP_RUN_NONINTERACTIVE);
// An export procedure on `image`, with its own arguments by name (a choice
// argument as its string).
PdbResult export_image(const std::string& procedure, GimpImage* image, const std::string& path,
                       const std::vector<PdbArg>& options = {},
                       GimpRunMode mode = GIMP_RUN_NONINTERACTIVE);

// ---- Values and stored settings -------------------------------------------

// A value as text: strings and choices as they are, enums by nick, booleans
// as "true"/"false", files as their path, numbers in decimal.
std::string value_text(const GValue* value);
// The property `name` of `config` as text ("" when it has none).
std::string config_text(GimpProcedureConfig* config, const std::string& name);

// The values `procedure` stored on its last successful interactive run
// (what interactive and last-values runs start from), or null when none
// are stored.
ConfigPtr stored_last_values(const std::string& procedure);
// The values `procedure` stored on `image` (the image's own last values), or null.
ConfigPtr image_last_values(GimpImage* image, const std::string& procedure);
// Stores `values` as the last values of `procedure`, as an interactive run
// does; false with the reason when one does not fit the procedure.
bool store_last_values(const std::string& procedure, const std::vector<PdbArg>& values,
                       std::string* error);
// Removes the stored last values of `procedure`.
void forget_last_values(const std::string& procedure);

// ---- Images ---------------------------------------------------------------

struct ImageKind {
    GimpImageBaseType base;
    GimpPrecision precision;
    bool alpha;
};

// "rgba-u16-linear", "gray-float-non-linear", "indexed-u8-non-linear", ...:
// for parameterised case names and messages.
std::string kind_name(const ImageKind& kind);
int channel_count(const ImageKind& kind);
GimpImageType layer_type(const ImageKind& kind);

// Every precision GIMP 3 has: u8, u16, u32, half, float, double, each
// linear, non-linear and perceptual.
const std::vector<GimpPrecision>& all_precisions();
// RGB and grey, with and without alpha, at every precision, and indexed
// (8-bit non-linear) with and without alpha.
std::vector<ImageKind> all_image_kinds();

// The babl format of `kind`'s channels as samples of `type` ("float",
// "u16", ...) in the curve of its precision: "R'G'B'A float" for non-linear
// RGBA, "Y u16" for linear grey, "R~G~B~ u8" for perceptual RGB. Indexed
// kinds give their colour map's (non-linear RGB).
std::string own_curve_format(const ImageKind& kind, const char* type);

// The largest step between neighbouring values in [0, 1] that samples of
// `precision` can hold (0 for double): what a value written into an image
// may be off by twice over when read back.
double sample_step(GimpPrecision precision);

struct TestImage {
    GimpImage* image = nullptr;
    GimpLayer* layer = nullptr;
};

// A new image of `kind` with one layer "Background", filled with `pixels`:
// rows without gaps in the babl format `format` ("R'G'B'A u16", "Y float",
// ...), converted by babl to the layer's own format. Indexed kinds are
// refused: see make_indexed_image.
TestImage make_image(const ImageKind& kind, int width, int height, const char* format,
                     const void* pixels);
// A new indexed image with the colour map `colormap` (R'G'B' u8 triplets)
// and one layer of colour indices, each followed by an alpha byte when `alpha`.
TestImage make_indexed_image(int width, int height, bool alpha, const std::vector<guint8>& colormap,
                             const std::vector<guint8>& indices);
// A new image of `kind` holding test_pattern() in own_curve_format(kind,
// "float"): any kind, indexed included (with a colour map of every grey
// level, each index its level).
TestImage make_pattern_image(const ImageKind& kind, int width, int height);
// Values in [0, 1] that differ between neighbouring pixels and between the
// channels of a pixel, with 0 and 1 among them: `channels` floats per
// pixel. For indexed images, the values are multiples of 1/255.
std::vector<float> test_pattern(int width, int height, int channels);

// Images open in the host.
int image_count();
std::vector<GimpLayer*> image_layers(GimpImage* image);

// The whole drawable in the babl format `format`, through GEGL, rows without
// gaps; with `own_space`, in the space of the drawable's own format (its
// image's profile) rather than sRGB's.
std::vector<guint8> read_pixels(GimpDrawable* drawable, const char* format, bool own_space = false);
inline std::vector<guint8> read_pixels(GimpLayer* layer, const char* format, bool own_space = false) {
    return read_pixels(GIMP_DRAWABLE(layer), format, own_space);
}
// The same as samples of type T (format's component type must be T).
template <class T>
std::vector<T> read_samples(GimpLayer* layer, const char* format, bool own_space = false) {
    const std::vector<guint8> bytes = read_pixels(layer, format, own_space);
    std::vector<T> samples(bytes.size() / sizeof(T));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

// The image's colour profile (its own, not the built-in default): ICC bytes,
// empty when the image has none.
std::string image_profile_bytes(GimpImage* image);
// The description of the profile the image's pixels are in (its own, or the
// built-in one of its precision).
std::string effective_profile_description(GimpImage* image);
// A metadata tag of the image ("Exif.Image.Make", "Xmp.dc.title", ...) as
// text; "" when the image has no metadata or not that tag.
std::string metadata_tag(GimpImage* image, const char* tag);
