// SPDX-License-Identifier: GPL-3.0-or-later
// Registration and dispatch of the plug-in's PDB procedures.
#pragma once

#include <libgimp/gimp.h>

// Names the load and save procedures for the procedure database and declares the table and the two
// callbacks libgimp works with. query installs under these names and run matches against them, so
// a call finds its body.
inline constexpr char kLoadProcedure[] = "file-jxr-load";
inline constexpr char kLoadFullPrecisionProcedure[] = "file-jxr-load-full-precision";
inline constexpr char kLoadThumbnailProcedure[] = "file-jxr-load-thumb";
inline constexpr char kSaveProcedure[] = "file-jxr-save";
inline constexpr char kFullPrecisionSaveProcedure[] = "file-jxr-save-full-precision";

extern const GimpPlugInInfo PLUG_IN_INFO;

void query();
void run(const gchar* name, gint nparams, const GimpParam* param,
         gint* nreturn_vals, GimpParam** return_vals);
