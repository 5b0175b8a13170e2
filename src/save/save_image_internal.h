// Pieces of the save procedure that talk to the host on their own.
#pragma once

#include <libgimp/gimp.h>

#include "save/save_vals.h"

// TRUE when the image's colour map is exactly black, white (polarity 0) or
// white, black (polarity 1); *polarity is only set then.
gboolean bilevel_colormap_polarity(gint32 image, int* polarity);

// Reads the stored settings over *vals when a valid 20-byte block is stored.
bool read_stored_settings(JxrSaveVals* vals);
void store_settings(const JxrSaveVals& vals);
