// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are no regular file through GIMP 3's loader and preview. The
// host refuses them as a load's file, and so does libgimp in the plug-in
// for a name that becomes one after the host's check (the session's
// launcher renames it just before the plug-in starts): either way the call
// comes back at once, at no more memory than the plug-in's start. The
// plug-in's own refusal behind them is the 2.10 suite's to show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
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

// The launcher's real binary (wrap_swap_names.sh) or the installed one.
std::vector<int> plugin_pids() { return processes_running(plugin_binaries(profile_dir())); }

std::string results_path(const std::string& name) {
    const char* results = std::getenv("JXR_TEST_RESULTS");
    return std::string(results ? results : ".") + "/" + name;
}

constexpr long kPeakLimitKb = 64 * 1024;
constexpr double kHangSeconds = 20;

class SpecialFiles3 : public ::testing::TestWithParam<Loader3> {};

TEST_P(SpecialFiles3, TheHostRefusesThemAsTheyAre) {
    const Loader3& loader = GetParam();
    for (const SpecialName& name : make_special_names(case_dir())) {
        const std::string what = std::string(loader.procedure) + " on " + name.label;
        std::unique_ptr<PdbResult> result;
        const BoundedCall bounded = run_bounded(
            [&] { result = std::make_unique<PdbResult>(run_loader(loader, name.path)); },
            kHangSeconds, name.path, plugin_pids);
        EXPECT_FALSE(bounded.released)
            << what << " hung until it was freed after " << kHangSeconds << " s";
        EXPECT_FALSE(result->ok()) << what;
    }
}

TEST_P(SpecialFiles3, ThoseThatTurnSpecialAfterTheHostsCheckAreRefusedAtOnce) {
    const Loader3& loader = GetParam();
    const std::string specials = case_dir() + "/specials";
    ASSERT_EQ(mkdir(specials.c_str(), 0755), 0);
    const std::vector<SpecialName> names = make_special_names(specials);
    ASSERT_EQ(names.size(), 5u) << "every kind can be made here";
    for (const SpecialName& name : names) {
        const std::string what = std::string(loader.procedure) + " on " + name.label;
        // A regular file for the host to check, replaced as the plug-in starts.
        const std::string path = case_dir() + "/" + name.label + ".jxr";
        ASSERT_TRUE(write_file(path, "II\xBC\x01"));
        std::ofstream(results_path("swap-names")) << name.path << " " << path << "\n";
        const int images = image_count();
        const std::size_t logged = peak_memory_log(results_path("peak-memory.log")).size();
        std::unique_ptr<PdbResult> result;
        const BoundedCall bounded = run_bounded(
            [&] { result = std::make_unique<PdbResult>(run_loader(loader, path)); },
            kHangSeconds, path, plugin_pids);
        EXPECT_FALSE(bounded.released)
            << what << " hung until it was freed after " << kHangSeconds << " s";
        EXPECT_FALSE(result->ok()) << what;
        struct stat st;
        EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            << what << ": the name was not swapped before the plug-in started";
        EXPECT_EQ(image_count(), images) << what << " left an image";
        const long peak = next_peak_kb(results_path("peak-memory.log"), logged);
        ASSERT_GT(peak, 0) << what << ": no peak recorded";
        EXPECT_LT(peak, kPeakLimitKb) << what << " peaked at " << peak << " kB";
    }
}

INSTANTIATE_TEST_SUITE_P(PeakMemory3, SpecialFiles3, ::testing::ValuesIn(kLoaders3),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
