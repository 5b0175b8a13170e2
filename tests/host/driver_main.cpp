// SPDX-License-Identifier: GPL-3.0-or-later
// A tests-only plug-in: the host starts it like any other, and its one
// procedure runs the GoogleTest cases linked into it, so that every case
// talks to the real host through the PDB. Each case's outcome goes into a
// file of its own under $JXR_TEST_RESULTS, which ctest reads case by case.
#include <gtest/gtest.h>
#include <gegl.h>
#include <libgimp/gimp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_support.h"

namespace {

constexpr char kDriverProcedure[] = "test-jxr-driver";

class ResultFiles : public ::testing::EmptyTestEventListener {
public:
    explicit ResultFiles(std::string dir) : dir_(std::move(dir)) {}

    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        if (part.failed()) {
            failures_ << (part.file_name() ? part.file_name() : "?") << ":" << part.line_number()
                      << ": " << part.message() << "\n";
        }
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult* r = info.result();
        std::string verdict = r->Failed() ? "FAIL" : (r->Skipped() ? "SKIP" : "PASS");
        std::ofstream out(dir_ + "/" + host_case_file_name(info.test_suite_name(), info.name()));
        out << verdict << "\n" << failures_.str();
        for (int i = 0; i < r->total_part_count(); ++i) {
            const auto& part = r->GetTestPartResult(i);
            if (part.skipped() && part.message()) out << "skipped: " << part.message() << "\n";
        }
        failures_.str("");
    }

private:
    std::string dir_;
    std::ostringstream failures_;
};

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
        std::vector<std::string> words = {"test-jxr-driver"};
        if (const char* filter = std::getenv("JXR_TEST_FILTER")) {
            words.push_back(std::string("--gtest_filter=") + filter);
        }
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        int argc = static_cast<int>(argv.size());
        ::testing::InitGoogleTest(&argc, argv.data());
        // The cases read and write high-precision pixels through GEGL.
        gegl_init(nullptr, nullptr);
        const char* results = std::getenv("JXR_TEST_RESULTS");
        if (results) {
            ::testing::UnitTest::GetInstance()->listeners().Append(new ResultFiles(results));
        }
        const int failed = RUN_ALL_TESTS();
        if (results) {
            std::ofstream(std::string(results) + "/DONE") << (failed ? "FAIL\n" : "PASS\n");
        }
    } catch (...) {
        values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
    }
}

const GimpPlugInInfo kDriverInfo = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char* argv[]) {
    // Outside the host (ctest's discovery), only list the cases.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    return gimp_main(&kDriverInfo, argc, argv);
}
