// SPDX-License-Identifier: GPL-3.0-or-later
// Small files that claim huge images, through every loader of the real
// host: refused with their own words (fixed texts in "file-jxr-load") and
// within a small peak of the plug-in's memory, while a large flat image in
// a small file still opens. The plug-in runs under a recorder of each
// request's peak resident memory (wrap_peak_memory.sh); every refusal's
// peak, time and message also go to claimed-size-report.txt in the
// session's results.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "host/host_support.h"

namespace {

constexpr long kPeakLimitKb = 64 * 1024;

std::string results_file(const char* name) {
    return std::string(std::getenv("JXR_TEST_RESULTS")) + "/" + name;
}

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A request with the plug-in's peak: the recorder writes its line once the
// plug-in process has ended, which may be just after the host answered.
struct Measured {
    PdbCall call;
    long peak_kb = -1;
    double ms = 0;
};

Measured measured(const char* procedure, std::vector<GimpParam> args) {
    const std::size_t before = peak_memory_log().size();
    const double start = now_ms();
    Measured m{call_procedure(procedure, std::move(args))};
    m.ms = now_ms() - start;
    for (int wait = 0; wait < 200; ++wait) {
        const std::vector<long> kb = peak_memory_log();
        if (kb.size() > before) {
            m.peak_kb = kb.back();
            break;
        }
        usleep(25 * 1000);
    }
    return m;
}

struct Loader {
    const char* procedure;
    bool thumbnail;
};

const Loader kLoaders[] = {{"file-jxr-load", false},
                           {"file-jxr-load-full-precision", false},
                           {"file-jxr-load-thumb", true}};

Measured load_with(const Loader& loader, const std::string& path) {
    if (loader.thumbnail)
        return measured(loader.procedure, {string_arg(path.c_str()), int_arg(128)});
    return measured(loader.procedure, {int_arg(GIMP_RUN_NONINTERACTIVE), string_arg(path.c_str()),
                                       string_arg(path.c_str())});
}

struct Claim {
    const char* name;
    U32 side;
    bool container_too;
    const char* fixed_text;  // what "file-jxr-load" has always said for it
    const char* words;       // what the other loaders' message holds
};

TEST(ClaimedSize, RefusedByEveryLoaderWithinASmallPeak) {
    const Claim claims[] = {
        {"codestream-32768-in-800x600", 32768, false, "An error occurred during image loading.",
         "but its coded image has 32,768 x 32,768 pixels"},
        {"claims-65536", 65536, true, "Out of memory.", "declares 65,536 x 65,536 pixels, more than"},
    };
    std::ofstream report(results_file("claimed-size-report.txt"), std::ios::app);
    for (const Claim& c : claims) {
        const std::vector<U8> bytes = claimed_size_file(c.side, c.side, c.container_too);
        ASSERT_FALSE(bytes.empty()) << c.name;
        const std::string path = work_path(std::string(c.name) + ".jxr");
        ASSERT_TRUE(write_file_bytes(path, bytes));
        for (const Loader& loader : kLoaders) {
            const Measured m = load_with(loader, path);
            const std::string what = std::string(c.name) + " via " + loader.procedure;
            EXPECT_EQ(m.call.status(), GIMP_PDB_EXECUTION_ERROR) << what;
            if (loader.thumbnail || std::string(loader.procedure) != "file-jxr-load")
                EXPECT_NE(m.call.message().find(c.words), std::string::npos)
                    << what << ": " << m.call.message();
            else
                EXPECT_EQ(m.call.message(), c.fixed_text) << what;
            ASSERT_GT(m.peak_kb, 0) << what << ": no peak recorded";
            EXPECT_LT(m.peak_kb, kPeakLimitKb) << what;
            report << what << " (" << bytes.size() << " bytes): peak " << m.peak_kb << " kB, "
                   << static_cast<long>(m.ms) << " ms, \"" << m.call.message() << "\"\n";
        }
    }
}

// A flat 16384 x 16384 grey image takes 393 KB: it opens, as the preview
// and as the image.
TEST(ClaimedSize, FlatLargeImageInASmallFileOpens) {
    const std::string path = work_path("flat-16384.jxr");
    ASSERT_EQ(write_flat_fixture(path, 16384), WMP_errSuccess);
    std::ofstream report(results_file("claimed-size-report.txt"), std::ios::app);
    for (const Loader& loader : {kLoaders[2], kLoaders[0]}) {
        const Measured m = load_with(loader, path);
        ASSERT_EQ(m.call.status(), GIMP_PDB_SUCCESS) << loader.procedure << ": "
                                                     << m.call.message();
        const gint32 image = m.call.image();
        if (loader.thumbnail) {
            ASSERT_GE(m.call.count, 4);
            EXPECT_EQ(m.call.values[2].data.d_int32, 16384);
            EXPECT_EQ(m.call.values[3].data.d_int32, 16384);
        } else {
            EXPECT_EQ(gimp_image_width(image), 16384);
            EXPECT_EQ(gimp_image_height(image), 16384);
        }
        report << "flat 16384 x 16384 via " << loader.procedure << ": opened, peak " << m.peak_kb
               << " kB, " << static_cast<long>(m.ms) << " ms\n";
        gimp_image_delete(image);
    }
}

}  // namespace
