// SPDX-License-Identifier: GPL-3.0-or-later
// Hundreds of requests in one host session: nothing accumulates in the
// host, and no request needs more memory than the first ones did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fixtures/fixture_writer.h"
#include "fixtures/special_files.h"
#include "host/host_support.h"

namespace {

constexpr int kRounds = 150;  // a load and a save each

TEST(ManyRequests, LoadsAndSavesInARowLeaveNothingBehind) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat32bppRGBA;
    spec.width = 64;
    spec.height = 48;
    const std::string source = work_path("many-source.jxr");
    ASSERT_GE(write_fixture(source, spec), 0);
    const int before = image_count();

    for (int round = 0; round < kRounds; ++round) {
        const PdbCall load = load_jxr(source);
        ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << "round " << round << ": " << load.message();
        const gint32 image = load.image();
        const gint32 layer = gimp_image_get_active_layer(image);
        const std::string out = work_path("many-" + std::to_string(round % 4) + ".jxr");
        const PdbCall save = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, out,
                                      {round % 101, 100, round % 4, 3, round % 4});
        ASSERT_EQ(save.status(), GIMP_PDB_SUCCESS) << "round " << round << ": " << save.message();
        gimp_image_delete(image);
        // A failing request now and then, too.
        const PdbCall missing = load_jxr(work_path("no-such-file.jxr"));
        ASSERT_EQ(missing.status(), GIMP_PDB_EXECUTION_ERROR);
    }
    EXPECT_EQ(image_count(), before);

    // One line per plug-in process, in the order the requests ran.
    const std::vector<long> kb = peak_memory_log();
    ASSERT_GE(kb.size(), static_cast<size_t>(3 * kRounds));
    const long first = *std::max_element(kb.begin(), kb.begin() + 30);
    const long last = *std::max_element(kb.end() - 30, kb.end());
    EXPECT_LE(last, first + first / 20)
        << "peak memory per request grew from " << first << " kB to " << last << " kB";
}

}  // namespace
