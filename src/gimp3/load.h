// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load": every JPEG XR format at the file's own precision.
#pragma once

#include <libgimp/gimp.h>

GimpProcedure* create_load_procedure(GimpPlugIn* plug_in, const gchar* name);
