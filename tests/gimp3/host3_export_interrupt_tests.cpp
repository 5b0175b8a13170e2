// "file-jxr-export" ended midway through a 6000 x 4000 export: the plug-in
// killed while it writes, and the Cancel button of the full GIMP's progress
// window. The old file stays as it was and no file of ours is left. (The
// file-size limit is in host3_export_tests.cpp.)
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

void expect_interrupted_export_leaves_nothing(bool cancel) {
    const std::string folder = work_path(cancel ? "cancelled" : "killed");
    run_command({"mkdir", "-p", folder});
    const std::string path = folder + "/target.jxr";
    write_file(path, kOldContents);
    const TestImage made = busy_image(6000, 4000);
    ASSERT_NE(made.image, nullptr);
    ExportInterrupt interrupt(cancel ? "cancel" : "kill", cancel,
                              profile_dir() + "/plug-ins/file-jxr/file-jxr", folder);
    ASSERT_TRUE(interrupt.started()) << interrupt.start_error();
    const auto start = std::chrono::steady_clock::now();
    const PdbResult result = export_image("file-jxr-export", made.image, path, {{"quality", 100}});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(interrupt.finish()) << interrupt.report();
    if (cancel) {
        const std::string shot = read_file(interrupt.shot());
        EXPECT_FALSE(shot.empty()) << "no picture of the progress window";
        if (const char* results = std::getenv("JXR_TEST_RESULTS"))
            write_file(std::string(results) + "/cancelled-export3.png", shot);
        EXPECT_EQ(result.status, GIMP_PDB_CANCEL);
    }
    EXPECT_NE(result.status, GIMP_PDB_SUCCESS);
    EXPECT_EQ(read_file(path), kOldContents);
    EXPECT_EQ(entries(folder), std::set<std::string>{"target.jxr"});
    std::cout << "[ figure ] " << (cancel ? "cancelled" : "killed") << ": status "
              << result.status << " '" << result.message << "', the call returned after " << took
              << " s; left:";
    for (const std::string& n : entries(folder))
        if (n != "target.jxr") std::cout << " " << n;
    std::cout << "\n" << interrupt.report();
    gimp_image_delete(made.image);
}

TEST(ExportFaultsKilled, LargeExportKilledMidwayLeavesTheTargetAndNoFileOfOurs) {
    expect_interrupted_export_leaves_nothing(false);
}

// Only the host with its windows shows a progress window with a Cancel button.
TEST(InterfaceExportCancel, CancelInTheProgressWindowLeavesTheTargetAndNoFileOfOurs) {
    expect_interrupted_export_leaves_nothing(true);
}

}  // namespace
