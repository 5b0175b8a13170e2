// SPDX-License-Identifier: GPL-3.0-or-later
// Where the plug-in's translations are: locale/LANG/LC_MESSAGES/file-jxr.mo
// in the folder of the running plug-in, as the build, install.sh and the
// package lay them out for both GIMPs.
#pragma once

#include <string>

// The catalogs' folder name, relative to the plug-in's own folder.
inline constexpr char kCatalogFolder[] = "locale";

// Its full path beside the running plug-in (libgimp's gimp_get_progname).
std::string catalog_folder();
