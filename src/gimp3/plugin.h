// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 3 plug-in: a GimpPlugIn whose procedures are made on request.
#pragma once

#include <libgimp/gimp.h>

#include "shell/registration.h"

inline constexpr char kLoadProcedure[] = "file-jxr-load";
inline constexpr char kLoadThumbnailProcedure[] = "file-jxr-load-thumb";
inline constexpr char kExportProcedure[] = "file-jxr-export";

// The plug-in's GType, for gimp_main.
GType jxr_plug_in_get_type();
