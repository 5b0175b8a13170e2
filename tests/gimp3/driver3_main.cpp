// SPDX-License-Identifier: GPL-3.0-or-later
// A tests-only GIMP 3 plug-in: the host starts it like any other, and its
// one procedure runs the GoogleTest cases linked into it, so that every case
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

#include "gimp3/host3_support.h"

namespace {

constexpr char kDriverProcedure[] = "test-jxr3-driver";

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
        const char* verdict = r->Failed() ? "FAIL" : (r->Skipped() ? "SKIP" : "PASS");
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

// Runs the cases that $JXR_TEST_FILTER selects; the verdicts go into the
// result files.
void run_cases() {
    std::vector<std::string> words = {kDriverProcedure};
    if (const char* filter = std::getenv("JXR_TEST_FILTER")) {
        words.push_back(std::string("--gtest_filter=") + filter);
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    int argc = static_cast<int>(argv.size());
    ::testing::InitGoogleTest(&argc, argv.data());
    // libgimp starts babl only; the cases read and write pixels through GEGL.
    gegl_init(nullptr, nullptr);
    const char* results = std::getenv("JXR_TEST_RESULTS");
    if (results) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new ResultFiles(results));
    }
    const int failed = RUN_ALL_TESTS();
    if (results) {
        std::ofstream(std::string(results) + "/DONE") << (failed ? "FAIL\n" : "PASS\n");
    }
}

GimpValueArray* run_driver(GimpProcedure* procedure, GimpProcedureConfig*, gpointer) {
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    try {
        run_cases();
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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    return gimp_main(test_driver3_get_type(), argc, argv);
}
