// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load-thumb": the Open dialog's preview, decoded at a reduced
// resolution where the file allows it.
#pragma once

#include <libgimp/gimp.h>

GimpProcedure* create_thumbnail_procedure(GimpPlugIn* plug_in, const gchar* name);
