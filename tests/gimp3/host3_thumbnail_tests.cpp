// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load-thumb" in the real GIMP 3 host: previews of files of
// every kind against the full load box-filtered, the values it returns and
// its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/decode/decode_failure.h"
#include "core/decode/downscale.h"
#include "core/decode/thumbnail.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/psnr.h"
#include "fixtures/refused_files.h"
#include "fixtures/thumbnail_rows.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"

namespace {

// Passes only these two arguments; call_procedure leaves the rest at their defaults. The path goes
// in as text and is converted to the argument's own type there.
PdbResult load_thumbnail(const std::string& path, int size) {
    return call_procedure("file-jxr-load-thumb", {{"file", path}, {"thumb-size", size}});
}

// The 8-bit layout a preview of `layer` comes in, as a babl format.
const char* eight_bit_format(GimpLayer* layer) {
    const bool alpha = gimp_drawable_has_alpha(GIMP_DRAWABLE(layer));
    // An indexed layer does not count as grey and would get an RGB format here, with alpha if it
    // has any; the test below picks the format for indexed previews itself.
    if (gimp_drawable_is_gray(GIMP_DRAWABLE(layer))) return alpha ? "Y'A u8" : "Y' u8";
    return alpha ? "R'G'B'A u8" : "R'G'B' u8";
}

class Thumbnail3Kind : public ::testing::TestWithParam<std::tuple<ThumbnailKindRow, int>> {};

// The values the host gets, and the preview against the full load
// box-filtered to the same size.
TEST_P(Thumbnail3Kind, SizesTypeAndPixelsAsTheFullLoadShows) {
    const ThumbnailKindRow& row = std::get<0>(GetParam());
    const int size = std::get<1>(GetParam());
    const std::string path = work_path(thumbnail_file_name(row, size));
    ASSERT_EQ(write_fixture(path, thumbnail_fixture(row)), WMP_errSuccess);

    const PdbResult full = load_file("file-jxr-load", path);
    ASSERT_TRUE(full.ok()) << full.message;
    GimpLayer* full_layer = only_layer(full.image());
    ASSERT_NE(full_layer, nullptr);
    const int full_w = gimp_image_get_width(full.image());
    const int full_h = gimp_image_get_height(full.image());

    const int before = image_count();
    const PdbResult thumb = load_thumbnail(path, size);
    ASSERT_TRUE(thumb.ok()) << thumb.message;
    EXPECT_EQ(image_count(), before + 1);
    GimpImage* image = thumb.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(thumb.int_value("image-width"), full_w);
    EXPECT_EQ(thumb.int_value("image-height"), full_h);
    EXPECT_EQ(thumb.int_value("image-type"), gimp_drawable_type(GIMP_DRAWABLE(full_layer)));
    EXPECT_EQ(thumb.int_value("num-layers"), 1);
    // The smallest reduction jxrlib offers whose longer side still reaches the size.
    const U32 reduction = thumbnail_reduction(full_w, full_h, static_cast<U32>(size));
    EXPECT_EQ(preview_size_problem(row, size, reduction, full_w, full_h,
                                   gimp_image_get_width(image), gimp_image_get_height(image)),
              "");
    EXPECT_EQ(gimp_image_get_base_type(image), gimp_image_get_base_type(full.image()));
    EXPECT_EQ(gimp_image_get_precision(image), GIMP_PRECISION_U8_NON_LINEAR);
    GimpLayer* layer = only_layer(image);
    ASSERT_NE(layer, nullptr);
    const bool indexed = gimp_image_get_base_type(image) == GIMP_INDEXED;
    if (indexed) {
        EXPECT_EQ(colormap_size(image), 2);
    }

    // Both in the preview's 8-bit layout (a black/white one by the colours
    // it shows), the full one narrowed by babl.
    const char* format = indexed ? "R'G'B' u8" : eight_bit_format(layer);
    const std::vector<guint8> full_pixels = read_pixels(full_layer, format);
    const std::vector<U8> want = box_filtered(
        std::vector<U8>(full_pixels.begin(), full_pixels.end()), full_w, full_h, reduction,
        static_cast<U32>(babl_format_get_bytes_per_pixel(babl_format(format))), false);
    ASSERT_FALSE(want.empty());
    const std::vector<guint8> got = read_pixels(layer, format);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GE(psnr(std::vector<U8>(got.begin(), got.end()), want, false), indexed ? 12.0 : 25.0);

    gimp_image_delete(image);
    gimp_image_delete(full.image());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Thumbnail3Kind,
                         ::testing::Combine(::testing::ValuesIn(thumbnail_kind_rows(true)),
                                            ::testing::ValuesIn(kThumbnailSizes)),
                         [](const auto& info) {
                             return thumbnail_case_name(std::get<0>(info.param),
                                                        std::get<1>(info.param));
                         });


std::string good_fixture(const std::string& name) {
    const std::string path = work_path(name);
    EXPECT_EQ(write_fixture(path, good_preview_spec()), WMP_errSuccess);
    return path;
}

// A file the preview refuses gives the failure status, no image (the host
// then falls back to a full load of its own) and the load's own message.
TEST(Thumbnail3Failure, RefusedFilesGiveTheLoadsMessageAndNoImage) {
    struct Case {
        std::string path;
        std::string cause;
    };
    std::vector<Case> cases;
    {
        const std::string path = work_path("text.jxr");
        EXPECT_TRUE(write_file_bytes(path, std::vector<U8>(100, 'x')));
        cases.push_back({path, "The file is not a JPEG XR image (it starts with the bytes 78 78 78 78)."});
    }
    {
        const std::string path = good_fixture("cut.jxr");
        std::vector<U8> bytes;
        ASSERT_TRUE(read_file_bytes(path, &bytes));
        bytes.resize(bytes.size() / 2);
        ASSERT_TRUE(write_file_bytes(path, bytes));
        cases.push_back({path, cut_short_cause(bytes)});
    }
    {
        const std::string path = good_fixture("orientation.jxr");
        std::vector<U8> bytes;
        ASSERT_TRUE(read_file_bytes(path, &bytes));
        const std::size_t at = container_value_offset(bytes, WMP_tagTransformation);
        ASSERT_NE(at, 0u);
        bytes[at] = 9;
        ASSERT_TRUE(write_file_bytes(path, bytes));
        cases.push_back({path, "The file's orientation is 9, which is none of JPEG XR's eight (0 to 7)."});
    }
    {
        const std::string path = work_path("claims-65536.jxr");
        ASSERT_TRUE(write_file_bytes(path, claimed_size_file(65536, 65536, true)));
        cases.push_back({path, "The file declares 65,536 x 65,536 pixels, more than its "});
    }
    for (const Case& c : cases) {
        const int before = image_count();
        const PdbResult thumb = load_thumbnail(c.path, 128);
        EXPECT_EQ(thumb.status, GIMP_PDB_EXECUTION_ERROR) << c.path;
        EXPECT_NE(thumb.message.find(c.cause), std::string::npos) << thumb.message;
        const PdbResult load = load_file("file-jxr-load", c.path);
        EXPECT_EQ(thumb.message, load.message);
        EXPECT_EQ(thumb.image(), nullptr);
        EXPECT_EQ(image_count(), before);
    }
}

// A flat 16384 x 16384 grey image in 393 KB is no claim beyond the file:
// its preview opens, with the full size.
TEST(Thumbnail3Size, FlatLargeImageInASmallFileOpens) {
    const std::string path = work_path("flat-16384.jxr");
    ASSERT_EQ(write_flat_fixture(path, 16384), WMP_errSuccess);
    const PdbResult thumb = load_thumbnail(path, 128);
    ASSERT_EQ(thumb.status, GIMP_PDB_SUCCESS) << thumb.message;
    ASSERT_NE(thumb.image(), nullptr);
    EXPECT_EQ(thumb.int_value("image-width"), 16384);
    EXPECT_EQ(thumb.int_value("image-height"), 16384);
    EXPECT_EQ(gimp_image_get_width(thumb.image()), 16384 / 16);
}

// The file itself is valid, so only the size can cause the refusal. The status is left open: ok()
// is false both when the procedure fails and when the argument is not accepted in the first place.
TEST(Thumbnail3Size, BelowOneIsRefused) {
    const std::string path = good_fixture("size.jxr");
    for (int size : {0, -1}) {
        const int before = image_count();
        const PdbResult thumb = load_thumbnail(path, size);
        EXPECT_FALSE(thumb.ok()) << size;
        EXPECT_EQ(image_count(), before) << size;
    }
}

}  // namespace
