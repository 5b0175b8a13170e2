// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-export": JPEG XR export at any depth GIMP 3 hands over.
#pragma once

#include <libgimp/gimp.h>

GimpProcedure* create_export_procedure(GimpPlugIn* plug_in, const gchar* name);
