// Names that are no regular file through GIMP 3's loader and preview: each
// comes back at once, names the file and what it is, and costs the plug-in
// no more memory than its start (a FIFO the host itself refuses).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/special_files.h"
#include "gimp3/host3_support.h"

namespace {

struct Loader3 {
    const char* label;
    const char* procedure;
};

const Loader3 kLoaders3[] = {
    {"load", "file-jxr-load"},
    {"preview", "file-jxr-load-thumb"},
};

PdbResult run_loader(const Loader3& loader, const std::string& path) {
    if (std::string(loader.procedure) == "file-jxr-load-thumb")
        return call_procedure(loader.procedure, {{"file", path}, {"thumb-size", 128}});
    return load_file(loader.procedure, path);
}

// The launcher's real binary (wrap_peak_memory.sh) or the installed one.
std::vector<int> plugin_pids() {
    const std::string profile = profile_dir();
    const std::string top = profile.substr(0, profile.rfind('/'));
    return processes_running({profile + "/plug-ins/file-jxr/file-jxr", top + "/file-jxr.real"});
}

std::string peak_log() {
    const char* results = std::getenv("JXR_TEST_RESULTS");
    return std::string(results ? results : ".") + "/peak-memory.log";
}

constexpr long kPeakLimitKb = 64 * 1024;
constexpr double kHangSeconds = 20;

class SpecialFiles3 : public ::testing::TestWithParam<Loader3> {};

TEST_P(SpecialFiles3, AreRefusedAtOnceNamingTheFileAndItsKind) {
    const Loader3& loader = GetParam();
    const std::vector<SpecialName> names = make_special_names(case_dir());
    ASSERT_EQ(names.size(), 5u) << "every kind can be made here";
    for (const SpecialName& name : names) {
        const std::string what = std::string(loader.procedure) + " on " + name.label;
        const int images = image_count();
        const std::size_t logged = peak_memory_log(peak_log()).size();
        std::unique_ptr<PdbResult> result;
        const BoundedCall bounded = run_bounded(
            [&] { result = std::make_unique<PdbResult>(run_loader(loader, name.path)); },
            kHangSeconds, name.path, plugin_pids);
        EXPECT_FALSE(bounded.released)
            << what << " hung until it was freed after " << kHangSeconds << " s";
        // libgimp's file argument takes no FIFO for a load: the host refuses
        // the call before the plug-in starts.
        if (name.kind == "FIFO" && result->status == GIMP_PDB_CALLING_ERROR &&
            result->message.find("the host refuses") != std::string::npos)
            continue;
        EXPECT_EQ(result->status, GIMP_PDB_EXECUTION_ERROR) << what;
        EXPECT_EQ(result->message.rfind("Could not open '" + name.path + "': ", 0), 0u)
            << what << " said: " << result->message;
        EXPECT_NE(result->message.find(name.kind), std::string::npos)
            << what << " said: " << result->message;
        EXPECT_EQ(image_count(), images) << what << " left an image";
        const long peak = next_peak_kb(peak_log(), logged);
        ASSERT_GT(peak, 0) << what << ": no peak recorded in " << peak_log();
        EXPECT_LT(peak, kPeakLimitKb) << what << " peaked at " << peak << " kB";
    }
}

INSTANTIATE_TEST_SUITE_P(PeakMemory3, SpecialFiles3, ::testing::ValuesIn(kLoaders3),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
