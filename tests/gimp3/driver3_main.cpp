// SPDX-License-Identifier: GPL-3.0-or-later
// A tests-only GIMP 3 plug-in: the host starts it like any other, and its
// one procedure runs the GoogleTest cases linked into it, so that every case
// talks to the real host through the PDB. Each case's outcome goes into a
// file of its own under $JXR_TEST_RESULTS, which ctest reads case by case.
#include <gtest/gtest.h>

#include <gegl.h>
#include <libgimp/gimp.h>

#include <cstring>

#include "fixtures/host_case_run.h"

namespace {

constexpr char kDriverProcedure[] = "test-jxr3-driver";

GimpValueArray* run_driver(GimpProcedure* procedure, GimpProcedureConfig*, gpointer) {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    try {
        // libgimp starts babl only; the cases read and write pixels through GEGL.
        gegl_init(nullptr, nullptr);
        run_host_cases(kDriverProcedure);
    } catch (...) {
        status = GIMP_PDB_EXECUTION_ERROR;
    }
    return gimp_procedure_new_return_values(procedure, status, nullptr);
}

}  // namespace

extern "C" {

struct TestDriver3 {
    GimpPlugIn parent_instance;
};

struct TestDriver3Class {
    GimpPlugInClass parent_class;
};

}  // extern "C"

G_DEFINE_TYPE(TestDriver3, test_driver3, GIMP_TYPE_PLUG_IN)

namespace {

GList* query_procedures(GimpPlugIn*) { return g_list_append(nullptr, g_strdup(kDriverProcedure)); }

GimpProcedure* create_procedure(GimpPlugIn* plug_in, const gchar* name) {
    if (std::strcmp(name, kDriverProcedure) != 0) return nullptr;
    GimpProcedure* procedure = gimp_procedure_new(plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                                  run_driver, nullptr, nullptr);
    gimp_procedure_set_documentation(procedure, "Runs the file-jxr GIMP 3 host tests",
                                     "Runs the GoogleTest cases of the file-jxr GIMP 3 host suite.",
                                     name);
    gimp_procedure_set_attribution(procedure, "file-jxr tests", "file-jxr tests", "2026");
    gimp_procedure_add_enum_argument(procedure, "run-mode", "Run mode", "The run mode",
                                     GIMP_TYPE_RUN_MODE, GIMP_RUN_NONINTERACTIVE,
                                     G_PARAM_READWRITE);
    return procedure;
}

// A tests-only plug-in has nothing to translate.
gboolean no_translations(GimpPlugIn*, const gchar*, gchar**, gchar**) { return FALSE; }

}  // namespace

static void test_driver3_class_init(TestDriver3Class* klass) {
    GimpPlugInClass* plug_in_class = GIMP_PLUG_IN_CLASS(klass);
    plug_in_class->query_procedures = query_procedures;
    plug_in_class->create_procedure = create_procedure;
    plug_in_class->set_i18n = no_translations;
}

static void test_driver3_init(TestDriver3*) {}

int main(int argc, char* argv[]) {
    // Outside the host (case discovery at build time), only list the cases.
    if (asked_to_list_cases(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    return gimp_main(test_driver3_get_type(), argc, argv);
}
