// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar during an export: both save procedures move it while
// jxrlib codes the rows, in the run modes without a dialog and at every
// depth they write (interactive runs: host_display_tests.cpp). The host
// passes a plug-in's progress on only when it has its interface, so these
// suites run in the full GIMP on a private X server.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/host_support.h"
#include "host/progress_record.h"

namespace {

// Tall enough for many bands of rows, small enough to be quick.
constexpr int kWidth = 48;
constexpr int kHeight = 1200;

struct ProgressRow {
    const char* label;
    bool full_precision;  // "file-jxr-save-full-precision", else "file-jxr-save"
    GimpImageType type;
    GimpPrecision precision;
    GimpRunMode mode;
};

void PrintTo(const ProgressRow& row, std::ostream* os) { *os << row.label; }

const ProgressRow kRows[] = {
    {"rgb", false, GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"rgba", false, GIMP_RGBA_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"grey", false, GIMP_GRAY_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"black_white", false, GIMP_INDEXED_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"rgba_last_values", false, GIMP_RGBA_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_WITH_LAST_VALS},
    {"half_rgb_narrowed", false, GIMP_RGB_IMAGE, GIMP_PRECISION_HALF_LINEAR,
     GIMP_RUN_NONINTERACTIVE},
    {"fp_u8_rgb", true, GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"fp_u16_rgba", true, GIMP_RGBA_IMAGE, GIMP_PRECISION_U16_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"fp_u32_grey", true, GIMP_GRAY_IMAGE, GIMP_PRECISION_U32_LINEAR, GIMP_RUN_NONINTERACTIVE},
    {"fp_half_rgba", true, GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_LINEAR, GIMP_RUN_NONINTERACTIVE},
    {"fp_float_grey", true, GIMP_GRAY_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, GIMP_RUN_NONINTERACTIVE},
    {"fp_double_grey_alpha", true, GIMP_GRAYA_IMAGE, GIMP_PRECISION_DOUBLE_LINEAR,
     GIMP_RUN_NONINTERACTIVE},
    {"fp_indexed", true, GIMP_INDEXED_IMAGE, GIMP_PRECISION_U8_GAMMA, GIMP_RUN_NONINTERACTIVE},
    {"fp_half_rgba_last_values", true, GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_LINEAR,
     GIMP_RUN_WITH_LAST_VALS},
};

// A busy picture with values above 1 and an alpha ramp, at `precision`;
// indexed ones get a black and white colour map.
gint32 progress_image(const ProgressRow& row, gint32* layer) {
    std::vector<float> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 4 == 3 ? static_cast<float>(i % 997) / 997.0f
                             : static_cast<float>((i * 7919) % 1021) / 340.0f;
    if (row.type == GIMP_INDEXED_IMAGE) {
        const gint32 image = make_image(GIMP_INDEXED_IMAGE, kWidth, kHeight, {}, layer);
        const guchar black_white[6] = {0, 0, 0, 255, 255, 255};
        gimp_image_set_colormap(image, black_white, 2);
        return image;
    }
    return make_deep_image(row.type, row.precision, kWidth, kHeight, rgba, layer);
}

class InterfaceSaveProgress : public ::testing::TestWithParam<ProgressRow> {};

TEST_P(InterfaceSaveProgress, BarMovesWhileTheRowsAreCodedAndEndsFull) {
    const ProgressRow& row = GetParam();
    gint32 layer = -1;
    const gint32 image = progress_image(row, &layer);
    const std::string path = work_path(std::string("progress-") + row.label + ".jxr");
    ProgressRecord record;
    ASSERT_NE(record.callback, nullptr);
    {
        const PdbCall call =
            row.full_precision
                ? save_jxr_full_precision(row.mode, image, layer, path, {90, 100, 0, 3, 0, 0})
                : save_jxr(row.mode, image, layer, path, {90, 100, 0, 3, 0});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    }
    EXPECT_TRUE(bar_rose_to_the_end(record, 20));
    EXPECT_TRUE(file_exists(path));
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(InterfaceDepths, InterfaceSaveProgress, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InterfaceSaveRefused, ProgressNeverFillsTheBar) {
    // 4:2:0 with two-level overlap (automatic at quality 30) cannot code 16
    // pixels across: jxrlib refuses in the first rows.
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGBA_IMAGE, 16, kHeight, {}, &layer);
    const std::string path = work_path("progress-refused.jxr");
    ProgressRecord record;
    {
        const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                      {30, 100, 0, 1, 0});
        EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    }
    for (double v : record.values) EXPECT_LT(v, 1.0);
    EXPECT_EQ(record.started, record.ended) << "the bar was left open";
    EXPECT_FALSE(file_exists(path));
    gimp_image_delete(image);
}

}  // namespace
