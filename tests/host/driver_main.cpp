// SPDX-License-Identifier: GPL-3.0-or-later
// A tests-only plug-in: the host starts it like any other, and its one
// procedure runs the GoogleTest cases linked into it, so that every case
// talks to the real host through the PDB. Each case's outcome goes into a
// file of its own under $JXR_TEST_RESULTS, which ctest reads case by case.
#include <gtest/gtest.h>
#include <gegl.h>
#include <libgimp/gimp.h>

#include "fixtures/host_case_run.h"

namespace {

constexpr char kDriverProcedure[] = "test-jxr-driver";

void query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("Run mode")},
    };
    gimp_install_procedure(kDriverProcedure, "Runs the file-jxr host tests",
                           "Runs the GoogleTest cases of the file-jxr host suite.", "file-jxr tests",
                           "file-jxr tests", "2026", nullptr, nullptr, GIMP_PLUGIN,
                           G_N_ELEMENTS(args), 0, args, nullptr);
}

void run(const gchar*, gint, const GimpParam*, gint* nreturn_vals, GimpParam** return_vals) {
    static GimpParam values[1];
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    *nreturn_vals = 1;
    *return_vals = values;

    try {
        // The cases read and write high-precision pixels through GEGL.
        gegl_init(nullptr, nullptr);
        run_host_cases(kDriverProcedure);
    } catch (...) {
        values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
    }
}

const GimpPlugInInfo kDriverInfo = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char* argv[]) {
    // Outside the host (ctest's discovery), only list the cases.
    if (asked_to_list_cases(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    return gimp_main(&kDriverInfo, argc, argv);
}
