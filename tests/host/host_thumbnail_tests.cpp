// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load-thumb" in the real host: the preview of files of every
// kind against the full load box-filtered, the sizes it reports, its
// failures, and the host's own thumbnail store fed with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fixtures/fixture_writer.h"
#include "fixtures/psnr.h"
#include "fixtures/refused_files.h"
#include "fixtures/thumbnail_rows.h"
#include "host/host_support.h"
#include "core/decode/decode_failure.h"
#include "core/decode/downscale.h"
#include "core/decode/thumbnail.h"

namespace {

// The procedure takes no run mode, just the file and the wanted size for the longer side.
PdbCall load_thumbnail(const std::string& path, gint32 size) {
    return call_procedure("file-jxr-load-thumb", {string_arg(path.c_str()), int_arg(size)});
}

// Gives -1 unless the image has exactly one layer, so a caller that asserts on -1 checks the layer
// count too. The array belongs to the caller, so the id is copied out before it is freed.
gint32 only_layer(gint32 image) {
    gint n = 0;
    gint* layers = gimp_image_get_layers(image, &n);
    const gint32 layer = n == 1 ? layers[0] : -1;
    g_free(layers);
    return layer;
}

// The map holds three bytes per colour, so two colours give 6 bytes. An image without a map leaves
// `colours` at 0, which gives an empty vector.
std::vector<guchar> colormap_of(gint32 image) {
    gint colours = 0;
    guchar* map = gimp_image_get_colormap(image, &colours);
    std::vector<guchar> out(map, map + 3 * colours);
    g_free(map);
    return out;
}

class ThumbnailKind : public ::testing::TestWithParam<std::tuple<ThumbnailKindRow, gint32>> {};

// Through the host's PDB: the sizes and type the host gets, and the
// preview against the full load box-filtered to the same size.
TEST_P(ThumbnailKind, SizesTypeAndPixelsAsTheFullLoadShows) {
    const ThumbnailKindRow& row = std::get<0>(GetParam());
    const gint32 size = std::get<1>(GetParam());
    const std::string path = work_path(thumbnail_file_name(row, size));
    ASSERT_EQ(write_fixture(path, thumbnail_fixture(row)), WMP_errSuccess);

    const PdbCall full = row.full_precision_only ? load_jxr_full_precision(path) : load_jxr(path);
    ASSERT_EQ(full.status(), GIMP_PDB_SUCCESS) << full.message();
    const gint32 full_layer = only_layer(full.image());
    ASSERT_NE(full_layer, -1);
    const gint full_w = gimp_image_width(full.image()), full_h = gimp_image_height(full.image());

    const int before = image_count();
    const PdbCall thumb = load_thumbnail(path, size);
    ASSERT_EQ(thumb.status(), GIMP_PDB_SUCCESS) << thumb.message();
    ASSERT_EQ(thumb.count, 6);
    EXPECT_EQ(image_count(), before + 1);
    const gint32 image = thumb.image();
    EXPECT_EQ(thumb.values[2].data.d_int32, full_w);
    EXPECT_EQ(thumb.values[3].data.d_int32, full_h);
    EXPECT_EQ(thumb.values[4].data.d_int32, gimp_drawable_type(full_layer));
    EXPECT_EQ(thumb.values[5].data.d_int32, 1);
    // The smallest reduction jxrlib offers whose longer side still reaches the size.
    const U32 reduction = thumbnail_reduction(full_w, full_h, static_cast<U32>(size));
    EXPECT_EQ(preview_size_problem(row, size, reduction, full_w, full_h, gimp_image_width(image),
                                   gimp_image_height(image)),
              "");
    EXPECT_EQ(gimp_image_base_type(image), gimp_image_base_type(full.image()));
    EXPECT_EQ(gimp_image_get_precision(image), GIMP_PRECISION_U8_GAMMA);
    const gint32 layer = only_layer(image);
    ASSERT_NE(layer, -1);
    const bool indexed = gimp_image_base_type(image) == GIMP_INDEXED;
    if (indexed) {
        EXPECT_EQ(colormap_of(image), colormap_of(full.image()));
        EXPECT_EQ(colormap_of(image).size(), 6u);
    }

    // Both in the thumbnail's 8-bit layout.
    const std::vector<guint8> want =
        box_filtered(read_pixels(full_layer), full_w, full_h, reduction,
                     static_cast<U32>(gimp_drawable_bpp(full_layer)), indexed);
    ASSERT_FALSE(want.empty());
    const std::vector<guint8> got = read_pixels(layer);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GE(psnr(got, want, indexed), 25.0);

    gimp_image_delete(image);
    gimp_image_delete(full.image());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThumbnailKind,
                         ::testing::Combine(::testing::ValuesIn(thumbnail_kind_rows(false)),
                                            ::testing::ValuesIn(kThumbnailSizes)),
                         [](const auto& info) {
                             return thumbnail_case_name(std::get<0>(info.param),
                                                        std::get<1>(info.param));
                         });

// The table is filled before any test runs. Holding functions instead of paths puts off the
// writing, and the EXPECT checks inside, until the case itself runs.
struct FailureRow {
    const char* label;
    std::function<std::string()> make;  // writes the file, returns its path
    // What the preview says of the file; null: what "file-jxr-load" says.
    std::function<std::string(const std::string& path)> explained;
};

void PrintTo(const FailureRow& r, std::ostream* os) { *os << r.label; }

std::string good_fixture(const std::string& name) {
    const std::string path = work_path(name);
    EXPECT_EQ(write_fixture(path, good_preview_spec()), WMP_errSuccess);
    return path;
}

const FailureRow kFailures[] = {
    {"Missing", [] { return work_path("no-such-file.jxr"); }, nullptr},
    {"NotJpegXr",
     [] {
         const std::string path = work_path("text.jxr");
         EXPECT_TRUE(write_file_bytes(path, std::vector<U8>(100, 'x')));
         return path;
     },
     [](const std::string&) {
         return std::string("The file is not a JPEG XR image (it starts with the bytes 78 78 78 78).");
     }},
    {"CutShort",
     [] {
         const std::string path = good_fixture("cut.jxr");
         std::vector<U8> bytes;
         EXPECT_TRUE(read_file_bytes(path, &bytes));
         bytes.resize(bytes.size() / 2);
         EXPECT_TRUE(write_file_bytes(path, bytes));
         return path;
     },
     [](const std::string& path) {
         std::vector<U8> bytes;
         EXPECT_TRUE(read_file_bytes(path, &bytes));
         return cut_short_cause(bytes);
     }},
    {"OrientationOutOfRange",
     [] {
         const std::string path = good_fixture("orientation.jxr");
         std::vector<U8> bytes;
         EXPECT_TRUE(read_file_bytes(path, &bytes));
         const std::size_t at = container_value_offset(bytes, WMP_tagTransformation);
         EXPECT_NE(at, 0u);
         bytes[at] = 9;
         EXPECT_TRUE(write_file_bytes(path, bytes));
         return path;
     },
     [](const std::string&) {
         return std::string("The file's orientation is 9, which is none of JPEG XR's eight (0 to 7).");
     }},
    {"UnsupportedFormat",
     [] {
         FixtureSpec spec;
         spec.format = GUID_PKPixelFormat24bpp3Channels;
         const std::string path = work_path("channels.jxr");
         EXPECT_EQ(write_fixture(path, spec), WMP_errSuccess);
         return path;
     },
     nullptr},
};

class ThumbnailFailure : public ::testing::TestWithParam<FailureRow> {};

// A file the load refuses gives the failure status and no image (the host
// then falls back to a full load of its own), with a message that says what
// was found, as the full-precision load's does; "file-jxr-load" keeps its own.
TEST_P(ThumbnailFailure, FailsWithAMessageOfWhatWasFound) {
    const std::string path = GetParam().make();
    const PdbCall load = load_jxr(path);
    // Asserted, since rows without `explained` take this load's message as the expected one.
    ASSERT_EQ(load.status(), GIMP_PDB_EXECUTION_ERROR);
    const int before = image_count();
    const PdbCall thumb = load_thumbnail(path, 128);
    EXPECT_EQ(thumb.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_FALSE(thumb.message().empty());
    const std::string expected =
        GetParam().explained ? GetParam().explained(path) : load.message();
    EXPECT_EQ(thumb.message(), expected);
    if (GetParam().explained) {
        EXPECT_NE(load.message(), expected);
    }
    // Checked for every row, so where `explained` is null all three loads must give the same
    // message.
    EXPECT_EQ(load_jxr_full_precision(path).message(), expected);
    // Comes after the full-precision load, so it shows that neither that load nor the preview left
    // an image behind.
    EXPECT_EQ(image_count(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, ThumbnailFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// The file is a good one, so the size alone can cause the error. An unreadable file gives an
// execution error instead.
TEST(ThumbnailSize, BelowOneIsACallingError) {
    const std::string path = good_fixture("size.jxr");
    for (gint32 size : {0, -1, -256}) {
        const PdbCall thumb = load_thumbnail(path, size);
        EXPECT_EQ(thumb.status(), GIMP_PDB_CALLING_ERROR) << size;
    }
}

// The host's own store of previews: a preview made from the procedure's
// image is filed under the file, in the session's fresh cache, and read
// back by the host at its normal size.
TEST(ThumbnailStore, HostFilesAndReadsBackThePreview) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr) << "run_host.sh gives every session a fresh cache";
    const std::string path = good_fixture("store.jxr");
    const PdbCall thumb = load_thumbnail(path, 128);
    ASSERT_EQ(thumb.status(), GIMP_PDB_SUCCESS) << thumb.message();
    // The host scales the image it is handed and files the result under the path; it does not run
    // the loader again here.
    const PdbCall saved = call_procedure("gimp-file-save-thumbnail",
                                         {image_arg(thumb.image()), string_arg(path.c_str())});
    ASSERT_EQ(saved.status(), GIMP_PDB_SUCCESS) << saved.message();
    const PdbCall loaded = call_procedure("gimp-file-load-thumbnail", {string_arg(path.c_str())});
    ASSERT_EQ(loaded.status(), GIMP_PDB_SUCCESS) << loaded.message();
    ASSERT_GE(loaded.count, 5);
    // 300 x 200 decoded at 1/2 (150 x 100), stored at the normal size's fit.
    EXPECT_EQ(loaded.values[1].data.d_int32, 128);
    // 150 x 100 fitted to 128: 100 * 128 / 150 is 85.3, stored as 85.
    EXPECT_EQ(loaded.values[2].data.d_int32, 85);
    // The byte count of the RGB pixels, 32640, with no padding at the row ends.
    EXPECT_EQ(loaded.values[3].data.d_int32, 128 * 85 * 3);

    // The freedesktop thumbnail standard names a preview after the MD5 of the file's URI, in
    // hexadecimal, so the plain path would give another name. The "normal" folder is the one for
    // previews up to 128 x 128.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    const std::string png = std::string(cache) + "/thumbnails/normal/" + md5 + ".png";
    g_free(md5);
    g_free(uri);
    EXPECT_TRUE(file_exists(png)) << png;
    gimp_image_delete(thumb.image());
}

}  // namespace
