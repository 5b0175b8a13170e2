// SPDX-License-Identifier: GPL-3.0-or-later
// The GimpPlugIn type and its table of procedures, each made when the host asks for it.
#include "gimp3/plugin.h"

#include <cstring>

#include "gimp3/export.h"
#include "gimp3/hdr_filter.h"
#include "gimp3/load.h"
#include "gimp3/thumbnail.h"
#include "shell/catalogs.h"

namespace {

struct JxrPlugIn {
    GimpPlugIn parent_instance;
};

struct JxrPlugInClass {
    GimpPlugInClass parent_class;
};

// Every procedure of the plug-in, in the order the host must learn them: a
// thumbnail procedure comes before the loader that names it.
struct ProcedureEntry {
    const char* name;
    GimpProcedure* (*create)(GimpPlugIn* plug_in, const gchar* name);
};

const ProcedureEntry kProcedures[] = {
    {kLoadThumbnailProcedure, create_thumbnail_procedure},
    {kLoadProcedure, create_load_procedure},
    {kExportProcedure, create_export_procedure},
    {kHdrFilterProcedure, create_hdr_filter_procedure},
};

GList* query_procedures(GimpPlugIn*) {
    GList* names = nullptr;
    for (const ProcedureEntry& entry : kProcedures)
        names = g_list_append(names, g_strdup(entry.name));
    return names;
}

GimpProcedure* create_procedure(GimpPlugIn* plug_in, const gchar* name) {
    for (const ProcedureEntry& entry : kProcedures) {
        if (std::strcmp(entry.name, name) == 0) return entry.create(plug_in, name);
    }
    return nullptr;
}

// libgimp's own scheme (the catalogs in locale/ beside the plug-in), under
// the plug-in's domain whatever its folder is called; a copy without its
// catalogs runs in English instead of warning on every start.
gboolean set_i18n(GimpPlugIn*, const gchar*, gchar** gettext_domain, gchar** catalog_dir) {
    if (!g_file_test(catalog_folder().c_str(), G_FILE_TEST_IS_DIR)) return FALSE;
    *gettext_domain = g_strdup(GETTEXT_PACKAGE);
    *catalog_dir = g_strdup(kCatalogFolder);
    return TRUE;
}

}  // namespace

G_DEFINE_TYPE(JxrPlugIn, jxr_plug_in, GIMP_TYPE_PLUG_IN)

static void jxr_plug_in_class_init(JxrPlugInClass* klass) {
    GimpPlugInClass* plug_in_class = GIMP_PLUG_IN_CLASS(klass);
    plug_in_class->query_procedures = query_procedures;
    plug_in_class->create_procedure = create_procedure;
    plug_in_class->set_i18n = set_i18n;
}

static void jxr_plug_in_init(JxrPlugIn*) {}
