// Pieces of the save procedure that talk to the host on their own.
#pragma once

#include <libgimp/gimp.h>

#include <vector>

#include "save/save_vals.h"

// The exported copy that gimp_export_image may have made; deleted on every way out.
struct ExportedCopy {
    gint32 image = -1;
    ~ExportedCopy() { release(); }
    void release() {
        if (image != -1) gimp_image_delete(image);
        image = -1;
    }
};

struct ProgressShown {
    ~ProgressShown() { gimp_progress_end(); }
};

// TRUE when the image's colour map is exactly black, white (polarity 0) or
// white, black (polarity 1); *polarity is only set then.
gboolean bilevel_colormap_polarity(gint32 image, int* polarity);

// The block stored under `id`, of any size; false when there is none.
bool read_store_block(const char* id, std::vector<guint8>* block);

// Reads the stored settings over *vals when a valid 20-byte block is stored.
bool read_stored_settings(JxrSaveVals* vals);
void store_settings(const JxrSaveVals& vals);
