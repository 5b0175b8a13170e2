// SPDX-License-Identifier: GPL-3.0-or-later
// Exports that cannot finish: a file-size limit on the plug-in, a plug-in
// killed while it writes, and the Cancel button of the host's progress
// window. Each must keep the old file and leave no file of ours behind; the
// limit must come back as a failure message, not as a crashed plug-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fixtures/file_size_limit.h"
#include "fixtures/scratch_dir.h"
#include "host/display_answer.h"
#include "host/host_support.h"

namespace {

constexpr char kOldContents[] = "old contents that must survive";

struct Procedure {
    const char* label;
    bool full_precision;
};

void PrintTo(const Procedure& p, std::ostream* os) { *os << p.label; }

const Procedure kProcedures[] = {
    {"save", false},
    {"full_precision", true},
};

// A folder of its own holding target.jxr with the old contents.
std::string existing_target(const std::string& folder) {
    const std::string dir = work_path(folder);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/target.jxr";
    std::ofstream(path, std::ios::binary) << kOldContents;
    return path;
}

// A busy RGB picture: lossless, it codes to about its own size.
gint32 busy_image(int width, int height, gint32* layer) {
    std::vector<guint8> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<guint8>((i * 2654435761u) >> 13 ^ i / 7);
    return make_image(GIMP_RGB_IMAGE, width, height, pixels, layer);
}

PdbCall export_with(const Procedure& p, gint32 image, gint32 layer, const std::string& path) {
    return p.full_precision
               ? save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                         {100, 100, 0, 3, 0, 0})
               : save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, {100, 100, 0, 3, 0});
}

// The files beside the target, with their sizes, for the figures.
std::string left_beside(const std::string& dir) {
    std::string out;
    for (const std::string& n : entries(dir)) {
        if (n == "target.jxr") continue;
        struct stat st {};
        lstat((dir + "/" + n).c_str(), &st);
        out += " " + n + " (" + std::to_string(st.st_size) + " bytes)";
    }
    return out.empty() ? " nothing" : out;
}

// What the host printed so far.
std::string host_log() {
    const char* log = std::getenv("JXR_TEST_HOST_LOG");
    return log ? read_file(log) : "";
}

std::string plugin_path() { return profile_dir() + "/plug-ins/file-jxr/file-jxr"; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class SaveFaultsFileSize : public ::testing::TestWithParam<Procedure> {};

TEST_P(SaveFaultsFileSize, LimitIsAFailureThatLeavesTheTargetAndNoTemporaryFile) {
    const Procedure& p = GetParam();
    const std::string path = existing_target(std::string("size-limit-") + p.label);
    gint32 layer = -1;
    const gint32 image = busy_image(256, 256, &layer);
    const std::string::size_type log_before = host_log().size();
    const auto start = std::chrono::steady_clock::now();
    const PdbCall call = [&] {
        const FileSizeLimit limit(getppid(), 16 * 1024);  // for the one export
        EXPECT_TRUE(limit.set);
        return export_with(p, image, layer, path);
    }();
    const double took = seconds_since(start);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    // The full-precision export names the cause; "file-jxr-save" keeps its fixed text.
    EXPECT_EQ(call.message(), p.full_precision
                                  ? "Could not write '" + path + "': " + std::strerror(EFBIG)
                                  : std::string("An error occurred."));
    EXPECT_EQ(host_log().find("crashed", log_before), std::string::npos)
        << host_log().substr(log_before);
    // The bytes themselves, a new image's tens of megabytes, would flood the report.
    EXPECT_TRUE(read_file(path) == kOldContents)
        << "the old file was replaced: " << read_file(path).size() << " bytes now";
    EXPECT_EQ(entries(work_path(std::string("size-limit-") + p.label)),
              std::set<std::string>{"target.jxr"});
    std::cout << "[ figure ] " << p.label << ": file-size limit: '" << call.message() << "' after "
              << took << " s; left:" << left_beside(work_path(std::string("size-limit-") + p.label))
              << "\n";
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(Procedures, SaveFaultsFileSize, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) { return std::string(info.param.label); });

// The plug-in ended midway through a 6000 x 4000 export, by SIGKILL or by
// the host's Cancel (which ends the plug-in the same way).
void expect_interrupted_export_leaves_nothing(const Procedure& p, bool cancel) {
    const std::string folder = std::string(cancel ? "cancelled-" : "killed-") + p.label;
    const std::string path = existing_target(folder);
    gint32 layer = -1;
    const gint32 image = busy_image(6000, 4000, &layer);
    ExportInterrupt interrupt(folder, cancel, plugin_path(), work_path(folder));
    ASSERT_TRUE(interrupt.started()) << interrupt.start_error();
    const auto start = std::chrono::steady_clock::now();
    const PdbCall call = export_with(p, image, layer, path);
    const double took = seconds_since(start);
    EXPECT_TRUE(interrupt.finish()) << interrupt.report();
    if (cancel) {
        // The picture of the window the click went to stays with the results.
        const std::string shot = read_file(interrupt.shot());
        EXPECT_FALSE(shot.empty()) << "no picture of the progress window";
        if (const char* results = std::getenv("JXR_TEST_RESULTS"))
            std::ofstream(std::string(results) + "/" + folder + ".png", std::ios::binary) << shot;
        EXPECT_EQ(call.status(), GIMP_PDB_CANCEL);
    }
    EXPECT_NE(call.status(), GIMP_PDB_SUCCESS);
    // The bytes themselves, a new image's tens of megabytes, would flood the report.
    EXPECT_TRUE(read_file(path) == kOldContents)
        << "the old file was replaced: " << read_file(path).size() << " bytes now";
    EXPECT_EQ(entries(work_path(folder)), std::set<std::string>{"target.jxr"});
    std::cout << "[ figure ] " << folder << ": status " << call.status() << " '" << call.message()
              << "', the call returned after " << took << " s; left:"
              << left_beside(work_path(folder)) << "\n"
              << interrupt.report();
    gimp_image_delete(image);
}

class SaveFaultsKilled : public ::testing::TestWithParam<Procedure> {};

TEST_P(SaveFaultsKilled, LargeExportKilledMidwayLeavesTheTargetAndNoFileOfOurs) {
    expect_interrupted_export_leaves_nothing(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Procedures, SaveFaultsKilled, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the host with its windows shows a progress window with a Cancel button.
class InterfaceExportCancel : public ::testing::TestWithParam<Procedure> {};

TEST_P(InterfaceExportCancel, CancelInTheProgressWindowLeavesTheTargetAndNoFileOfOurs) {
    expect_interrupted_export_leaves_nothing(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(InterfaceProcedures, InterfaceExportCancel, ::testing::ValuesIn(kProcedures),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
