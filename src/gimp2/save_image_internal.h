// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of the save procedure that talk to the host on their own.
#pragma once

#include <libgimp/gimp.h>

#include <vector>

#include "gimp2/return_values.h"
#include "core/settings/save_vals.h"

// The exported copy that gimp_export_image may have made; deleted on every way out.
struct ExportedCopy {
    gint32 image = -1;
    ~ExportedCopy() { release(); }
    void release() {
        if (image != -1) gimp_image_delete(image);
        image = -1;
    }
};

// The first steps of every save procedure: the user interface for an
// interactive run (gimp_ui_init ends the process where there is no display,
// so the other modes stay headless), then gimp_export_image with
// `capabilities`, which may swap *image and *drawable for a copy that
// *copy then owns. False when the user cancelled: the status is set then.
bool begin_export(GimpRunMode run_mode, GimpExportCapabilities capabilities, gint32* image,
                  gint32* drawable, const ReturnValues& rv, ExportedCopy* copy);

struct ProgressShown {
    ~ProgressShown() { gimp_progress_end(); }
};

// An EncodeProgress report: moves the bar that gimp_progress_init started.
inline void show_encode_progress(double fraction, void*) noexcept { gimp_progress_update(fraction); }

// TRUE when the image's colour map is exactly black, white (polarity 0) or
// white, black (polarity 1); *polarity is only set then.
gboolean bilevel_colormap_polarity(gint32 image, int* polarity);

// The block stored under `id`, of any size; false when there is none.
bool read_store_block(const char* id, std::vector<guint8>* block);

// The five codec settings of a save procedure's arguments 5 to 9, unchecked.
JxrSaveVals codec_settings_from_args(const GimpParam* param);

// Reads the stored settings over *vals when a valid 20-byte block is stored.
bool read_stored_settings(JxrSaveVals* vals);
void store_settings(const JxrSaveVals& vals);
