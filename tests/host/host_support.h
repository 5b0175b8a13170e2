// SPDX-License-Identifier: GPL-3.0-or-later
// What the host test cases share: calling PDB procedures, building images
// in the host, reading their pixels back, and the session's folders.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "fixtures/case_files.h"

// A folder of this session for files the cases write ($JXR_TEST_WORKDIR).
std::string work_dir();
// work_path(name) is work_dir() + "/" + name.
// The host's profile folder ($GIMP2_DIRECTORY).
std::string profile_dir();

// The host's messages so far: its standard error, which run_host.sh keeps
// ($JXR_TEST_HOST_LOG).
std::string host_output();
// host_output() once the host has written out all it printed before this
// call: a message of the driver's own, sent now, has reached the log.
std::string host_output_now();
bool file_exists(const std::string& path);
// Replaces the file's content with `text`.
void write_text(const std::string& path, const std::string& text);
// work_path(name), made a folder if it is none yet.
std::string fresh_folder(const std::string& name);
// The names in folder `dir`, without "." and "..", in the order it lists them.
std::vector<std::string> folder_entries(const std::string& dir);

// The return values of one PDB call, released with the record.
struct PdbCall {
    GimpParam* values = nullptr;
    gint count = 0;

    PdbCall() = default;
    PdbCall(const PdbCall&) = delete;
    PdbCall& operator=(const PdbCall&) = delete;
    PdbCall(PdbCall&& other) noexcept;
    ~PdbCall();

    GimpPDBStatusType status() const;
    // Element 1's text, or "" when element 1 is not a string.
    std::string message() const;
    // Element 1's image, or -1.
    gint32 image() const;
};

GimpParam int_arg(gint32 value);
GimpParam string_arg(const char* value);
GimpParam image_arg(gint32 image);
GimpParam drawable_arg(gint32 drawable);

PdbCall call_procedure(const char* name, std::vector<GimpParam> args);

// "file-jxr-load" non-interactively.
PdbCall load_jxr(const std::string& path, const std::string& raw_name = "");
// "file-jxr-load-full-precision" non-interactively.
PdbCall load_jxr_full_precision(const std::string& path);
// The host's generic "gimp-file-load", which routes by extension, MIME and magic.
PdbCall host_file_load(const std::string& path);

// "file-jxr-save" with the five settings.
PdbCall save_jxr(GimpRunMode mode, gint32 image, gint32 drawable, const std::string& path,
                 std::vector<gint32> settings = {90, 100, 0, 3, 0});

int image_count();

// A new image of one layer of `type`, filled with `pixels` (rows without
// gaps, the layer's own bytes per pixel). Returns the image; *layer gets the layer.
gint32 make_image(GimpImageType type, gint width, gint height, const std::vector<guint8>& pixels,
                  gint32* layer = nullptr);

// The whole drawable's bytes, rows without gaps.
std::vector<guint8> read_pixels(gint32 drawable);
// Starts GEGL in the driver once; babl's formats need it.
void start_gegl();
// The whole drawable in babl format `format`, through GEGL, rows without gaps.
std::vector<guint8> read_through_gegl(gint32 drawable, const char* format);

// "file-jxr-save-full-precision" with the five settings and the sample format.
PdbCall save_jxr_full_precision(GimpRunMode mode, gint32 image, gint32 drawable,
                                const std::string& path,
                                std::vector<gint32> settings = {90, 100, 0, 3, 0, 0});

// A new image of `precision` with one layer of `type`; with `samples`
// (RGBA float rows, converted by babl to the layer's format), filled with them.
gint32 make_deep_image(GimpImageType type, GimpPrecision precision, gint width, gint height,
                       const std::vector<float>& rgba, gint32* layer = nullptr);

// The drawable's pixels through GEGL in the babl format `format`, in the
// image's own space when `own_space`.
std::vector<guint8> read_pixels_as(gint32 drawable, const char* format, bool own_space = false);

// Runs `argv` and tells whether it ended with status 0.
bool run_command(const std::vector<std::string>& argv, std::string* output = nullptr);

// The plug-in's peak resident memory (kB), one entry per plug-in process in
// the order they ended, from a session run with wrap_peak_memory.sh.
std::vector<long> peak_memory_log();

// Stores bytes under "file-jxr-save", or reads what is stored there.
void store_settings_block(const std::vector<guint8>& bytes);
std::vector<guint8> stored_settings_block();
void clear_settings_block();
// The same for any store identifier.
void store_block(const char* id, const std::vector<guint8>& bytes);
std::vector<guint8> stored_block(const char* id);
