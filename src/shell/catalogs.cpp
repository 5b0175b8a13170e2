// SPDX-License-Identifier: GPL-3.0-or-later
// The translations' folder beside the running plug-in.
#include "shell/catalogs.h"

#include <libgimp/gimp.h>

std::string catalog_folder() {
    gchar* folder = g_path_get_dirname(gimp_get_progname());
    gchar* catalogs = g_build_filename(folder, kCatalogFolder, nullptr);
    std::string path = catalogs;
    g_free(catalogs);
    g_free(folder);
    return path;
}
