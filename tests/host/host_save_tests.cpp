// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-save" in the real host, non-interactively and with the last
// values, in a session without any display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fixtures/decoded_file.h"
#include "host/host_support.h"
#include "core/settings/save_vals.h"

namespace {

// The bytes depend only on position and seed, so a decoded file can be compared with the same
// vector. With seed 3 the first is 33, the second 70, and the eighth is 259 + 33 + 1 = 293, cut to
// 37. The i / 7 term matters in long buffers: without it the values would repeat after 256 bytes,
// and a shift by that distance would go unnoticed.
std::vector<guint8> pattern(size_t n, unsigned seed) {
    std::vector<guint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<guint8>((i * 37 + seed * 11 + i / 7) & 0xFF);
    return v;
}

// Builds an indexed image whose pixels use only indices 0 and 1, so a map of two colours covers
// them. `map` holds three bytes per colour, and the new layer's id comes back through `layer`. The
// caller deletes the image.
gint32 indexed_image(const std::vector<guchar>& map, int width, int height, bool alpha,
                     gint32* layer) {
    std::vector<guint8> px(static_cast<size_t>(width) * height * (alpha ? 2 : 1));
    // With alpha, odd bytes are an opaque 255 and even bytes are the index, which alternates by
    // pixel: 0, 255, 1, 255. Without alpha each third pixel is 1: 1, 0, 0, 1, 0, 0.
    for (size_t i = 0; i < px.size(); ++i) px[i] = alpha ? (i % 2 ? 255 : (i / 2) % 2) : (i % 3 == 0);
    const gint32 image = make_image(alpha ? GIMP_INDEXEDA_IMAGE : GIMP_INDEXED_IMAGE, width,
                                    height, {}, layer);
    // The count is in colours, not bytes: 6 bytes give 2 colours, 9 bytes give 3.
    gimp_image_set_colormap(image, map.data(), static_cast<gint>(map.size() / 3));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GimpDrawable* d = gimp_drawable_get(*layer);
    GimpPixelRgn rgn;
    // TRUE marks the tiles as changed, so that the flush has something to send; FALSE writes to
    // the drawable itself rather than to its shadow copy.
    gimp_pixel_rgn_init(&rgn, d, 0, 0, width, height, TRUE, FALSE);
    gimp_pixel_rgn_set_rect(&rgn, px.data(), 0, 0, width, height);
    // Changed tiles live in this process until they are flushed to the host, so this has to come
    // before the detach, which frees the drawable.
    gimp_drawable_flush(d);
    gimp_drawable_detach(d);
#pragma GCC diagnostic pop
    return image;
}

// Index 0 is black here and white in the next map. The order matters, because the same indices
// then mean opposite pictures.
const std::vector<guchar> kBlackWhite = {0, 0, 0, 255, 255, 255};
const std::vector<guchar> kWhiteBlack = {255, 255, 255, 0, 0, 0};

// `bpp` is the bytes per pixel of `type` and sizes the test pattern, so the two have to agree.
// `loaded_as` is the pixel format the decoder must report for the saved file.
struct RoundTripRow {
    const char* label;
    GimpImageType type;
    int bpp;
    const PKPixelFormatGUID* loaded_as;
};

const RoundTripRow kRoundTrips[] = {
    {"RGB", GIMP_RGB_IMAGE, 3, &GUID_PKPixelFormat24bppRGB},
    {"RGBA", GIMP_RGBA_IMAGE, 4, &GUID_PKPixelFormat32bppRGBA},
    {"Grey", GIMP_GRAY_IMAGE, 1, &GUID_PKPixelFormat8bppGray},
};

class SaveRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

// Saves at 100 for both qualities and decodes the file outside the host, so an error in saving
// can't be cancelled out by a matching one in the plug-in's loading.
TEST_P(SaveRoundTrip, LosslessFileHoldsExactlyThePixels) {
    const RoundTripRow& row = GetParam();
    // Neither side is a multiple of 16, the size of a JPEG XR macroblock, so padding at the right
    // and bottom edges must not reach the decoded pixels. An RGB row compares 10 * 7 * 3 = 210
    // bytes.
    const int w = 10, h = 7;
    const auto px = pattern(static_cast<size_t>(w) * h * row.bpp, 3);
    gint32 layer = -1;
    const gint32 image = make_image(row.type, w, h, px, &layer);
    // The two resolutions differ so that swapped axes would fail the checks below.
    gimp_image_set_resolution(image, 300.0, 150.0);
    const std::string path = work_path(std::string("roundtrip-") + row.label + ".jxr");
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, {100, 100, 0, 3, 0});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    // Success returns the status alone; a refusal with a message returns two values.
    EXPECT_EQ(call.count, 1);
    const DecodedFile d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_TRUE(IsEqualGUID(d.format, *row.loaded_as));
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_FLOAT_EQ(d.xres, 300.0f);
    EXPECT_FLOAT_EQ(d.yres, 150.0f);
    EXPECT_EQ(d.pixels, px);
    gimp_image_delete(image);
}

// GoogleTest builds the test names from the labels, so they must be unique within the table and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(EachFormat, SaveRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.label); });

// Checks each map order twice: in the file as decoded directly, then in the image the plug-in
// loads from it.
TEST(SaveBlackWhite, BothColourMapOrdersComeBackInTheirOrder) {
    struct Row {
        const std::vector<guchar>* map;
        int polarity;
    };
    for (const Row& r : {Row{&kBlackWhite, 0}, Row{&kWhiteBlack, 1}}) {
        gint32 layer = -1;
        const gint32 image = indexed_image(*r.map, 10, 3, false, &layer);
        // The indices are read back from the layer before saving and serve as the reference for
        // both the decoded file and the loaded image.
        const auto indices = read_pixels(layer);
        const std::string path = work_path("bw-" + std::to_string(r.polarity) + ".jxr");
        const PdbCall save = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                      {100, 100, 0, 3, 0});
        ASSERT_EQ(save.status(), GIMP_PDB_SUCCESS) << save.message();
        const DecodedFile d = decode_file(path);
        ASSERT_EQ(d.err, ErrorCode::None);
        EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormatBlackWhite));
        // The map's order travels in this flag and the pixels stay as they were: with white first
        // the flag is set, yet the decoded values still equal the indices. Inverting the pixels as
        // well would swap the colours back.
        EXPECT_EQ(d.black_white != 0, r.polarity != 0);
        EXPECT_EQ(d.pixels, indices);

        const PdbCall load = load_jxr(path);
        ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << load.message();
        gint colours = 0;
        guchar* map = gimp_image_get_colormap(load.image(), &colours);
        // Two colours of three bytes each make the 6 bytes compared. The map is the caller's copy,
        // hence the g_free below.
        EXPECT_EQ(std::vector<guchar>(map, map + 6), *r.map);
        g_free(map);
        EXPECT_EQ(read_pixels(gimp_image_get_active_layer(load.image())), indices);
        gimp_image_delete(load.image());
        gimp_image_delete(image);
    }
}

// `make` is a function rather than an image id because images can only be made once the host
// session runs, while this table is set up before the tests start.
struct RefusalRow {
    const char* label;
    gint32 (*make)(gint32* layer);
    const char* message;
};

gint32 grey_alpha(gint32* layer) { return make_image(GIMP_GRAYA_IMAGE, 4, 4, {}, layer); }
gint32 indexed_colour(gint32* layer) {
    return indexed_image({0, 0, 0, 255, 255, 255, 255, 0, 0}, 4, 4, false, layer);
}
// A single channel is off by one, so the map must match black exactly; a test for "nearly black"
// would let it through and lose the colour. The next function does the same for white with 254.
gint32 indexed_near_black(gint32* layer) {
    return indexed_image({1, 0, 0, 255, 255, 255}, 4, 4, false, layer);
}
gint32 indexed_near_white(gint32* layer) {
    return indexed_image({0, 0, 0, 254, 254, 254}, 4, 4, false, layer);
}
// The map is a valid black and white one, so the alpha channel alone is the ground for refusal,
// and it has its own message.
gint32 indexed_alpha(gint32* layer) { return indexed_image(kBlackWhite, 4, 4, true, layer); }

const RefusalRow kRefusals[] = {
    {"GreyWithAlpha", grey_alpha, "Grayscale images with an alpha channel are not supported."},
    {"IndexedThreeColours", indexed_colour,
     "Indexed images are not supported except for black-white colormaps."},
    {"IndexedAlmostBlack", indexed_near_black,
     "Indexed images are not supported except for black-white colormaps."},
    {"IndexedAlmostWhite", indexed_near_white,
     "Indexed images are not supported except for black-white colormaps."},
    {"IndexedWithAlpha", indexed_alpha, "Indexed images with an alpha channel are not supported."},
};

class SaveRefusal : public ::testing::TestWithParam<RefusalRow> {};

// Refused before the settings are looked at: out-of-range values don't turn
// the refusal into a calling error.
TEST_P(SaveRefusal, ComesWithItsMessageBeforeTheArgumentChecks) {
    gint32 layer = -1;
    const gint32 image = GetParam().make(&layer);
    const std::string path = work_path(std::string("refused-") + GetParam().label + ".jxr");
    // The first list is valid and the second is out of range in all five fields. Both must give
    // the same execution error with the image type's message, so the type check has to run before
    // the range checks.
    for (auto settings : {std::vector<gint32>{90, 100, 0, 3, 0},
                          std::vector<gint32>{101, -1, 4, 4, 4}}) {
        const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, settings);
        EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
        // The second value is the message, so the count is asserted before the message is read.
        ASSERT_EQ(call.count, 2);
        EXPECT_EQ(call.message(), GetParam().message);
        EXPECT_FALSE(file_exists(path));
    }
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(EachType, SaveRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

// The parameter is the whole list of five settings, passed to the plug-in as it stands.
class SaveArguments : public ::testing::TestWithParam<std::vector<gint32>> {};

// An out-of-range setting is a calling error without a message, unlike a refused image type, which
// is an execution error with one. The image itself can be saved, so only the settings can cause
// the failure.
TEST_P(SaveArguments, OutOfRangeGivesCallingErrorAndWritesNothing) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 4, 4, pattern(48, 1), &layer);
    const std::string path = work_path("out-of-range.jxr");
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, GetParam());
    EXPECT_EQ(call.status(), GIMP_PDB_CALLING_ERROR);
    EXPECT_EQ(call.count, 1);
    EXPECT_FALSE(file_exists(path));
    gimp_image_delete(image);
}

// Each row spoils one field and leaves the others valid, so a missing check can't hide behind
// another. Together they go just past both ends of the ranges: 0 to 100 for the first two fields,
// 0 to 3 for the other three. The last row adds the lowest 32-bit value.
INSTANTIATE_TEST_SUITE_P(EachField, SaveArguments,
                         ::testing::Values(std::vector<gint32>{101, 100, 0, 3, 0},
                                           std::vector<gint32>{-1, 100, 0, 3, 0},
                                           std::vector<gint32>{90, 101, 0, 3, 0},
                                           std::vector<gint32>{90, -1, 0, 3, 0},
                                           std::vector<gint32>{90, 100, 4, 3, 0},
                                           std::vector<gint32>{90, 100, -1, 3, 0},
                                           std::vector<gint32>{90, 100, 0, -1, 0},
                                           std::vector<gint32>{90, 100, 0, 4, 0},
                                           std::vector<gint32>{90, 100, 0, 3, 4},
                                           std::vector<gint32>{90, 100, 0, 3, -1},
                                           std::vector<gint32>{G_MININT32, 100, 0, 3, 0}));

// The counterpart of the out-of-range rows: the lowest and the highest value of each field must
// pass, which catches a comparison that excludes its own limit.
TEST(SaveArgumentBounds, BothEndsOfEveryRangeAreAccepted) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 20, 20, pattern(1200, 1), &layer);
    for (auto settings : {std::vector<gint32>{0, 0, 0, 0, 0}, std::vector<gint32>{100, 100, 3, 3, 3}}) {
        const std::string path = work_path("bounds.jxr");
        const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, settings);
        EXPECT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_TRUE(file_exists(path));
        // Both passes use the same path; without this the second file_exists could be satisfied by
        // the first pass's file.
        unlink(path.c_str());
    }
    gimp_image_delete(image);
}

// GIMP 2.10 hands a short or long argument list to the plug-in as it is
// (the plug-in process does start for both), and the plug-in refuses it.
TEST(SaveArgumentCount, NineOrElevenArgumentsAreACallingError) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 4, 4, pattern(48, 1), &layer);
    const std::string path = work_path("count.jxr");
    // Five arguments precede the settings, so four settings make 9 arguments and six make 11. The
    // values themselves are in range, which leaves the count as the cause of the error.
    for (auto settings : {std::vector<gint32>{90, 100, 0, 3}, std::vector<gint32>{90, 100, 0, 3, 0, 0}}) {
        const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, settings);
        EXPECT_EQ(call.status(), GIMP_PDB_CALLING_ERROR) << settings.size() + 5 << " arguments";
        EXPECT_FALSE(file_exists(path));
    }
    gimp_image_delete(image);
}

// The folder is never created, so the settings and image are accepted and the failure comes from
// the output path. It is reported as an execution error with the general message.
TEST(SaveFailure, MissingFolderIsAnErrorWithMessage) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 4, 4, pattern(48, 1), &layer);
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer,
                                  work_path("no-such-folder/out.jxr"));
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    ASSERT_EQ(call.count, 2);
    EXPECT_EQ(call.message(), "An error occurred.");
    gimp_image_delete(image);
}

TEST(SaveFailure, RefusedEncodingLeavesTheExistingFileAsItWas) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 16, 16, pattern(16 * 16 * 3, 5), &layer);
    // A folder of its own, so that the count of entries below sees nothing from other tests.
    const std::string dir = work_path("keep");
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/precious.jxr";
    {
        FILE* f = fopen(path.c_str(), "wb");
        fputs("the user's old file", f);
        fclose(f);
    }
    // Each value is within its range, so the request gets past the argument checks and ends as an
    // execution error. The save further down differs only in the fourth value, 3 instead of 1, and
    // succeeds.
    const PdbCall refused = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, {30, 100, 0, 1, 0});
    EXPECT_EQ(refused.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(refused.message(), "An error occurred.");
    EXPECT_EQ(read_file(path), "the user's old file");
    // g_dir_read_name skips "." and "..", so one entry means the old file alone.
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
    int entries = 0;
    while (g_dir_read_name(listing)) ++entries;
    g_dir_close(listing);
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";

    // The same path must still be writable after the refusal, and a successful save does replace
    // the old content.
    const PdbCall written = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, path, {30, 100, 0, 3, 0});
    EXPECT_EQ(written.status(), GIMP_PDB_SUCCESS) << written.message();
    EXPECT_NE(read_file(path), "the user's old file");
    gimp_image_delete(image);
}

// The drawable passed is the empty top layer, yet the file must show the bottom layer's pixels,
// which proves that the layers were merged rather than the given one saved.
TEST(SaveExport, MultiLayerImageIsSavedFromAMergedCopyThatIsDeleted) {
    gint32 bottom = -1;
    const auto px = pattern(8 * 6 * 3, 9);
    const gint32 image = make_image(GIMP_RGB_IMAGE, 8, 6, px, &bottom);
    const gint32 top = gimp_layer_new(image, "top", 8, 6, GIMP_RGBA_IMAGE, 100.0,
                                      GIMP_LAYER_MODE_NORMAL_LEGACY);
    gimp_image_insert_layer(image, top, 0, 0);  // fully transparent
    // Counted after the test's own image exists, so an equal count after the save means the merged
    // copy is gone.
    const int before = image_count();
    const std::string path = work_path("merged.jxr");
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, top, path, {100, 100, 0, 3, 0});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(image_count(), before);
    gint nlayers = 0;
    // Only the count is wanted; the returned array belongs to the caller and is freed at once. Two
    // layers show that the merge did not touch the user's image.
    g_free(gimp_image_get_layers(image, &nlayers));
    EXPECT_EQ(nlayers, 2);
    // The merged copy keeps the top layer's alpha channel, fully opaque here.
    std::vector<U8> rgba;
    // Expected pixels: each RGB triple of the bottom layer gains an alpha of 255, so 48 pixels
    // grow from 144 to 192 bytes.
    for (size_t i = 0; i < px.size(); i += 3) {
        rgba.insert(rgba.end(), {px[i], px[i + 1], px[i + 2], 255});
    }
    const DecodedFile d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat32bppRGBA));
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.pixels, rgba);
    gimp_image_delete(image);
}

// The refusal has to clean up as a success does: the image count must be back where it was and
// both layers still in place.
TEST(SaveExport, MultiLayerGreyWithAlphaIsRefusedAndTheCopyDeleted) {
    gint32 bottom = -1;
    const gint32 image = make_image(GIMP_GRAYA_IMAGE, 4, 4, {}, &bottom);
    const gint32 top = gimp_layer_new(image, "top", 4, 4, GIMP_GRAYA_IMAGE, 100.0,
                                      GIMP_LAYER_MODE_NORMAL_LEGACY);
    gimp_image_insert_layer(image, top, 0, 0);
    const int before = image_count();
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, top, work_path("ga.jxr"));
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(call.message(), "Grayscale images with an alpha channel are not supported.");
    EXPECT_EQ(image_count(), before);
    gint nlayers = 0;
    g_free(gimp_image_get_layers(image, &nlayers));
    EXPECT_EQ(nlayers, 2);
    gimp_image_delete(image);
}

// Without a copy there is nothing to delete, so the plug-in must leave the image it was given
// alive.
TEST(SaveExport, SingleLayerImageIsUsedAsItIs) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 4, 4, pattern(48, 2), &layer);
    const int before = image_count();
    const PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("single.jxr"));
    EXPECT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(image_count(), before);
    EXPECT_TRUE(gimp_image_is_valid(image));
    gimp_image_delete(image);
}

// Files written with the same settings are byte-identical, which lets the
// store tests compare a last-values save with a non-interactive one.
std::string save_with(GimpRunMode mode, gint32 image, gint32 layer, const std::string& name,
                      std::vector<gint32> settings = {90, 100, 0, 3, 0}) {
    const std::string path = work_path(name);
    const PdbCall call = save_jxr(mode, image, layer, path, settings);
    // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros only work in functions returning
    // void. After a failed save the function therefore still goes on to read the path.
    EXPECT_EQ(call.status(), GIMP_PDB_SUCCESS) << name << ": " << call.message();
    return read_file(path);
}

// The raw bytes of the struct, in the layout declared by the settings header, are what the tests
// put in the host's store.
std::vector<guint8> block_of(const JxrSaveVals& v) {
    std::vector<guint8> bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

// `block` is what the store holds before the save. For an invalid block `expected` is the full set
// of defaults, 90, 100, 0, 3, 0.
struct StoreRow {
    const char* label;
    std::vector<guint8> block;
    std::vector<gint32> expected;  // the settings a last-values save must use
};

class SaveLastValues : public ::testing::TestWithParam<StoreRow> {};

// The settings a last-values save used can't be seen directly, so its file is compared with one
// saved non-interactively with the expected settings.
TEST_P(SaveLastValues, UsesAValidStoredBlockAndIgnoresAnyOther) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGBA_IMAGE, 40, 40, pattern(40 * 40 * 4, 4), &layer);
    // The store outlasts a single test in the session, so each row sets its own block first and
    // doesn't depend on the order of the tests.
    store_settings_block(GetParam().block);
    const std::string label = GetParam().label;
    const std::string last = save_with(GIMP_RUN_WITH_LAST_VALS, image, layer, "last-" + label + ".jxr");
    const std::string direct = save_with(GIMP_RUN_NONINTERACTIVE, image, layer,
                                         "direct-" + label + ".jxr", GetParam().expected);
    // Guards the comparison below, which two empty results would pass.
    EXPECT_FALSE(last.empty());
    EXPECT_TRUE(last == direct) << "the last-values save did not use "
                                << ::testing::PrintToString(GetParam().expected);
    // Holds for invalid blocks too: they are ignored, not repaired or overwritten with the
    // defaults.
    EXPECT_EQ(stored_settings_block(), GetParam().block) << "a last-values save wrote the store";
    gimp_image_delete(image);
}

// The front of the block stays valid and only the length is wrong, so a reader that skipped the
// size check would take 75, 40, 2, 1, 1 and fail the test.
std::vector<guint8> padded(const JxrSaveVals& v, size_t extra) {
    auto b = block_of(v);
    b.resize(b.size() + extra, 0);
    return b;
}

// One bad field discards the whole block: with a quality of 1000 the result is 90, 100, 0, 3, 0,
// not the stored values with the quality alone replaced by 90.
INSTANTIATE_TEST_SUITE_P(
    EachBlock, SaveLastValues,
    ::testing::Values(
        StoreRow{"Valid", block_of({75, 40, 2, 1, 1}), {75, 40, 2, 1, 1}},
        StoreRow{"TooShort", std::vector<guint8>(block_of({75, 40, 2, 1, 1}).begin(),
                                                 block_of({75, 40, 2, 1, 1}).begin() + 16),
                 {90, 100, 0, 3, 0}},
        StoreRow{"TooLong", padded({75, 40, 2, 1, 1}, 4), {90, 100, 0, 3, 0}},
        StoreRow{"QualityOutOfRange", block_of({1000, 40, 2, 1, 1}), {90, 100, 0, 3, 0}},
        StoreRow{"NegativeTiling", block_of({75, 40, 2, 1, -1}), {90, 100, 0, 3, 0}},
        StoreRow{"OverlapOutOfRange", block_of({75, 40, 9, 1, 1}), {90, 100, 0, 3, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

// The stored values differ from the ones passed to the save, so writing the call's settings to the
// store would change the block and show up in the comparison.
TEST(SaveNonInteractive, NeverTouchesTheStore) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 8, 8, pattern(192, 6), &layer);
    const auto block = block_of({61, 62, 1, 2, 3});
    store_settings_block(block);
    save_with(GIMP_RUN_NONINTERACTIVE, image, layer, "noninteractive.jxr", {50, 50, 1, 1, 1});
    EXPECT_EQ(stored_settings_block(), block);
    gimp_image_delete(image);
}

}  // namespace
