// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-export" ended midway through a 6000 x 4000 export: the plug-in
// killed while it writes, and Cancel beside the progress bar of the full
// GIMP's image window. The old file stays as it was and no file of ours is
// left. (The file-size limit is in host3_export_tests.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "gimp3/host3_support.h"
#include "host/display_answer.h"

namespace {

constexpr char kOldContents[] = "old contents that must survive";

// A busy RGB picture: lossless, it codes to about its own size.
TestImage busy_image(int width, int height) {
    std::vector<guint8> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<guint8>((i * 2654435761u) >> 13 ^ i / 7);
    return make_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, width, height, "R'G'B' u8",
                      pixels.data());
}

// A folder of the case holding target.jxr with the old contents.
std::string folder_with_old_target(const std::string& name) {
    const std::string folder = work_path(name);
    run_command({"mkdir", "-p", folder});
    write_file(folder + "/target.jxr", kOldContents);
    return folder;
}

// The target still holds the old contents, and nothing else is beside it.
void expect_old_file_alone(const std::string& folder) {
    const std::string now = read_file(folder + "/target.jxr");
    // The bytes themselves, a new image's tens of megabytes, would flood the report.
    EXPECT_TRUE(now == kOldContents) << "the old file was replaced: " << now.size() << " bytes now";
    EXPECT_EQ(entries(folder), std::set<std::string>{"target.jxr"});
}

std::string left_beside(const std::string& folder) {
    std::string out;
    for (const std::string& n : entries(folder))
        if (n != "target.jxr") out += " " + n;
    return out.empty() ? " nothing" : out;
}

TEST(ExportFaultsKilled, LargeExportKilledMidwayLeavesTheTargetAndNoFileOfOurs) {
    const std::string folder = folder_with_old_target("killed");
    const TestImage made = busy_image(6000, 4000);
    ASSERT_NE(made.image, nullptr);
    ExportInterrupt interrupt("kill", false, profile_dir() + "/plug-ins/file-jxr/file-jxr", folder);
    ASSERT_TRUE(interrupt.started()) << interrupt.start_error();
    const auto start = std::chrono::steady_clock::now();
    const PdbResult result =
        export_image("file-jxr-export", made.image, folder + "/target.jxr", {{"quality", 100}});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(interrupt.finish()) << interrupt.report();
    EXPECT_NE(result.status, GIMP_PDB_SUCCESS);
    expect_old_file_alone(folder);
    std::cout << "[ figure ] killed: status " << result.status << " '" << result.message
              << "', the call returned after " << took << " s; left:" << left_beside(folder)
              << "\n"
              << interrupt.report();
    gimp_image_delete(made.image);
}

// A plug-in called from another plug-in (this driver) shows its progress
// nowhere in GIMP 3, so the export is made as a user makes it, from the
// image's window, whose status bar then shows the bar and its Cancel.
TEST(InterfaceExportCancel, CancelBesideTheProgressBarLeavesTheTargetAndNoFileOfOurs) {
    const std::string folder = folder_with_old_target("cancelled");
    const TestImage made = busy_image(6000, 4000);
    ASSERT_NE(made.image, nullptr);
    GimpDisplay* display = gimp_display_new(made.image);
    ASSERT_NE(display, nullptr);
    const auto start = std::chrono::steady_clock::now();
    HelperScript user(JXR_HOST3_TOOLS_DIR "/host3_cancel_export.sh", "cancel",
                      {JXR_HOST_TOOLS_DIR, profile_dir() + "/plug-ins/file-jxr/file-jxr", folder,
                       "target.jxr"});
    ASSERT_TRUE(user.started()) << user.start_error();
    // The user's steps and the export take a few seconds each.
    EXPECT_TRUE(user.finish(120)) << user.report();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string shot = read_file(user.shot());
    EXPECT_FALSE(shot.empty()) << "no picture of the window";
    if (const char* results = std::getenv("JXR_TEST_RESULTS"))
        write_file(std::string(results) + "/cancelled-export3.png", shot);
    expect_old_file_alone(folder);
    std::cout << "[ figure ] cancelled from the window after " << took
              << " s; left:" << left_beside(folder) << "\n"
              << user.report();
    gimp_display_delete(display);
    gimp_image_delete(made.image);
}

}  // namespace
