// SPDX-License-Identifier: GPL-3.0-or-later
// Both export procedures at every depth of image the host hands over: the
// dialog (accepted as it opens), last values and a script write the same
// file, and a lossless 8-bit file holds the image's own 8-bit pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/reference_decode.h"
#include "host/display_answer.h"
#include "host/host_support.h"
#include "core/settings/full_precision_vals.h"
#include "core/settings/save_vals.h"

namespace {

// One row is a procedure, an image type and a precision, and depth_rows builds the table of them.
// For each row the case makes an image, puts the same settings into the store that the arguments
// carry, and saves three times: as a script, through the dialog, and with last values. The
// script's file comes first and is the reference the other two must match byte for byte. For the
// plain procedure that file is also decoded and compared with the layer read as 8-bit, except for
// the indexed row.
enum class Procedure { kSave, kFullPrecision };

// The label becomes part of the test's name and of its file names, so it must be unique and hold
// only letters, digits and underscores.
struct DepthRow {
    std::string label;
    Procedure procedure;
    GimpImageType type;
    GimpPrecision precision;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row, where
// it would otherwise dump the struct's bytes.
void PrintTo(const DepthRow& row, std::ostream* os) { *os << row.label; }

struct PrecisionName {
    GimpPrecision precision;
    const char* name;
};

const PrecisionName kPrecisions[] = {
    {GIMP_PRECISION_U8_GAMMA, "u8"},         {GIMP_PRECISION_U8_LINEAR, "u8_linear"},
    {GIMP_PRECISION_U16_GAMMA, "u16"},       {GIMP_PRECISION_U32_LINEAR, "u32_linear"},
    {GIMP_PRECISION_HALF_LINEAR, "half"},    {GIMP_PRECISION_FLOAT_LINEAR, "float"},
    {GIMP_PRECISION_FLOAT_GAMMA, "float_gamma"}, {GIMP_PRECISION_DOUBLE_LINEAR, "double"},
};

struct TypeName {
    GimpImageType type;
    const char* name;
};

// Eight precisions times three types for the plain procedure and four for the full-precision one
// give 56 rows, and the indexed row makes 57. Grey with alpha is run through the full-precision
// procedure alone.
std::vector<DepthRow> depth_rows() {
    const TypeName save_types[] = {
        {GIMP_RGB_IMAGE, "rgb"}, {GIMP_RGBA_IMAGE, "rgba"}, {GIMP_GRAY_IMAGE, "grey"}};
    const TypeName full_types[] = {{GIMP_RGB_IMAGE, "rgb"},
                                   {GIMP_RGBA_IMAGE, "rgba"},
                                   {GIMP_GRAY_IMAGE, "grey"},
                                   {GIMP_GRAYA_IMAGE, "grey_alpha"}};
    std::vector<DepthRow> rows;
    for (const PrecisionName& p : kPrecisions) {
        for (const TypeName& t : save_types)
            rows.push_back({std::string("save_") + t.name + "_" + p.name, Procedure::kSave, t.type,
                            p.precision});
        for (const TypeName& t : full_types)
            rows.push_back({std::string("full_") + t.name + "_" + p.name,
                            Procedure::kFullPrecision, t.type, p.precision});
    }
    // The indexed row stands outside the loops because it is run at 8-bit gamma precision only.
    rows.push_back({"save_black_white", Procedure::kSave, GIMP_INDEXED_IMAGE,
                    GIMP_PRECISION_U8_GAMMA});
    return rows;
}

// Neither side is a multiple of JPEG XR's 16-pixel macroblock: 37 is 2 x 16 + 5 and 21 is 16 + 5,
// so the right and bottom edges hold partial blocks.
constexpr int kWidth = 37;
constexpr int kHeight = 21;

// Smooth ramps with values above 1 and below 0, which deep images keep and
// 8-bit ones clip; alpha varies too.
std::vector<float> ramp_samples() {
    // There are four floats per pixel whatever the type of image the samples end up in.
    std::vector<float> px(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
            // Red is the channel that leaves the 0 to 1 range: x = 0 gives -0.1 and x = 36 gives
            // 1.3.
            p[0] = static_cast<float>(x) / (kWidth - 1) * 1.4f - 0.1f;
            p[1] = static_cast<float>(y) / (kHeight - 1);
            p[2] = static_cast<float>((x * 7 + y * 3) % 17) / 16.0f;
            // Alpha runs from 0.25 to 1.0, so no pixel is fully transparent.
            p[3] = 0.25f + 0.75f * static_cast<float>((x + y) % 9) / 8.0f;
        }
    }
    return px;
}

struct RowImage {
    gint32 image = -1;
    gint32 layer = -1;
    // The indexed image gets runs of three equal indices. A row of 37 is one more than a multiple
    // of six, so the runs shift by a pixel from row to row. Index 0 is white and index 1 black in
    // the colormap.
    explicit RowImage(const DepthRow& row) {
        if (row.type == GIMP_INDEXED_IMAGE) {
            std::vector<guint8> bits(static_cast<size_t>(kWidth) * kHeight);
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<guint8>((i / 3) % 2);
            image = make_image(GIMP_INDEXED_IMAGE, kWidth, kHeight, bits, &layer);
            const guchar map[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
            gimp_image_set_colormap(image, map, 2);
        } else {
            image = make_deep_image(row.type, row.precision, kWidth, kHeight, ramp_samples(),
                                    &layer);
        }
    }
    // The destructor deletes the host's image, so a copy would delete the same image twice.
    RowImage(const RowImage&) = delete;
    RowImage& operator=(const RowImage&) = delete;
    ~RowImage() { gimp_image_delete(image); }
};

// Lossless, with a tile size and an overlap that are not the defaults.
const JxrSaveVals kSettings{100, 100, 1, 3, 1};

// The order is that of the procedures' arguments; the full-precision one takes a sixth value after
// these.
std::vector<gint32> save_args() {
    return {kSettings.quality, kSettings.alpha_quality, kSettings.overlap, kSettings.subsampling,
            kSettings.tiling};
}

PdbCall run_save(const DepthRow& row, GimpRunMode mode, const RowImage& img,
                 const std::string& path) {
    // The same values go in as arguments in every run mode and also lie in the store, so all three
    // files should agree whichever source a mode reads.
    if (row.procedure == Procedure::kSave) return save_jxr(mode, img.image, img.layer, path,
                                                           save_args());
    std::vector<gint32> args = save_args();
    args.push_back(0);  // as the image
    return save_jxr_full_precision(mode, img.image, img.layer, path, args);
}

// The 8-bit pixels a lossless file of "file-jxr-save" must hold.
const char* eight_bit_format(GimpImageType type) {
    // The primes in these babl names stand for gamma-encoded values, so for a linear image the
    // expected pixels are converted, not just rounded. Grey falls to the default.
    switch (type) {
        case GIMP_RGB_IMAGE: return "R'G'B' u8";
        case GIMP_RGBA_IMAGE: return "R'G'B'A u8";
        default: return "Y' u8";
    }
}

class DisplayEveryDepth : public ::testing::TestWithParam<DepthRow> {};

TEST_P(DisplayEveryDepth, DialogLastValuesAndScriptWriteTheSameFile) {
    const DepthRow& row = GetParam();
    const RowImage img(row);
    // A host that made the image at another depth would leave the row testing the wrong thing.
    ASSERT_EQ(gimp_image_get_precision(img.image), row.precision);
    if (row.procedure == Procedure::kSave) {
        // The block is the raw bytes of the struct, from its address to one past its end.
        store_settings_block(std::vector<guint8>(reinterpret_cast<const guint8*>(&kSettings),
                                                 reinterpret_cast<const guint8*>(&kSettings + 1)));
    } else {
        store_block(kFullPrecisionStoreId, full_precision_store_block({kSettings, 0}));
    }

    const std::string script = work_path("depth-" + row.label + "-script.jxr");
    const PdbCall scripted = run_save(row, GIMP_RUN_NONINTERACTIVE, img, script);
    ASSERT_EQ(scripted.status(), GIMP_PDB_SUCCESS) << scripted.message();

    const std::string dialog = work_path("depth-" + row.label + "-dialog.jxr");
    {
        // The helper has to be running before the save, which does not return until the dialog is
        // answered. Return accepts the values the dialog opened with.
        DialogAnswer helper("depth-" + row.label, {"key=Return"},
                            row.procedure == Procedure::kSave ? nullptr : kFullPrecisionTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = run_save(row, GIMP_RUN_INTERACTIVE, img, dialog);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    }
    const std::string last = work_path("depth-" + row.label + "-last.jxr");
    ASSERT_EQ(run_save(row, GIMP_RUN_WITH_LAST_VALS, img, last).status(), GIMP_PDB_SUCCESS);

    const std::string expected = read_file(script);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files; the
    // message names their paths instead.
    EXPECT_TRUE(read_file(dialog) == expected)
        << "the dialog's file differs from the script's (" << dialog << ", " << script << ")";
    EXPECT_TRUE(read_file(last) == expected)
        << "the last-values file differs from the script's (" << last << ", " << script << ")";

    // The script's own file holds the image's pixels, not a stretched row.
    if (row.procedure == Procedure::kSave && row.type != GIMP_INDEXED_IMAGE) {
        const ReferenceImage d = decode_own_format(script);
        ASSERT_EQ(d.err, WMP_errSuccess);
        EXPECT_TRUE(d.pixels == read_pixels_as(img.layer, eight_bit_format(row.type)))
            << "the lossless 8-bit file does not hold the image's 8-bit pixels";
    }
}

// The label serves as the test name's suffix, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(DisplayDepths, DisplayEveryDepth, ::testing::ValuesIn(depth_rows()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
