// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load" in the real host, called directly and through the host's
// own "gimp-file-load", which picks the loader by extension, MIME and magic.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "fixtures/fixture_writer.h"
#include "fixtures/reference_decode.h"
#include "host/host_support.h"

namespace {

// Writes small JPEG XR files into the work folder, opens them in the running host, and checks the
// resulting image or the error. Most tests call the loader directly, while those on routing and
// odd widths go through the host's generic loader. Expected pixels come from the samples given to
// the writer or from jxrlib's own decoding. Failure tests compare the number of open images before
// and after the call, so tests that succeed delete what they load.
struct LayoutRow {
    const char* label;
    const PKPixelFormatGUID* file_format;
    GimpImageBaseType base;
    GimpImageType layer_type;
    gint bytes_per_pixel;
};

// The order matters: the polarity test takes the black and white row as kLayouts[3]. That row
// expects one byte per pixel although the file packs eight pixels into a byte.
const LayoutRow kLayouts[] = {
    {"RGB", &GUID_PKPixelFormat24bppRGB, GIMP_RGB, GIMP_RGB_IMAGE, 3},
    {"RGBA", &GUID_PKPixelFormat32bppRGBA, GIMP_RGB, GIMP_RGBA_IMAGE, 4},
    {"Grey", &GUID_PKPixelFormat8bppGray, GIMP_GRAY, GIMP_GRAY_IMAGE, 1},
    {"BlackWhite", &GUID_PKPixelFormatBlackWhite, GIMP_INDEXED, GIMP_INDEXED_IMAGE, 1},
};

// One byte per pixel, 0 or 1, from packed 1-bit rows.
std::vector<guint8> expand_bits(const std::vector<U8>& packed, int width, int height) {
    // Rows are padded to whole bytes: a width of 9 takes (9 + 7) / 8 = 2 bytes, with 7 unused bits
    // at the end.
    const int row = (width + 7) / 8;
    std::vector<guint8> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bit. For x = 8 the byte index is 1 and the
            // shift is 7, so the ninth pixel is the top bit of the second byte.
            out.push_back((packed[y * row + x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return out;
}

// Hands the samples back through the pointer in the file's own packing, which for black and white
// means packed bits. A failed write is reported with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string write_layout_fixture(const LayoutRow& row, const std::string& name, int width,
                                 int height, std::vector<U8>* pixels, int black_white = 0) {
    FixtureSpec spec;
    spec.format = *row.file_format;
    spec.width = width;
    spec.height = height;
    spec.pixels = fixture_pixels(spec.format, width, height);
    spec.black_white = black_white;
    *pixels = spec.pixels;
    const std::string path = work_path(name);
    EXPECT_GE(write_fixture(path, spec), 0) << "could not write " << path;
    return path;
}

class LoadLayout : public ::testing::TestWithParam<LayoutRow> {};

// Checks the whole result of a direct load, from the image's size to its single layer and exact
// pixels. The width of 9 is deliberately no multiple of 8, so the one-bit layout has padding bits
// that must not turn into pixels.
TEST_P(LoadLayout, NewImageHasOneBackgroundLayerWithExactPixels) {
    const LayoutRow& row = GetParam();
    std::vector<U8> written;
    const std::string path = write_layout_fixture(row, std::string("layout-") + row.label + ".jxr",
                                                  9, 5, &written);
    // Differs from the real path on purpose: the image's file name checked below has to come from
    // the path and not from this text.
    const std::string raw = "something the user typed.jxr";
    const PdbCall call = load_jxr(path, raw);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    ASSERT_EQ(call.count, 2);
    const gint32 image = call.image();
    ASSERT_NE(image, -1);

    EXPECT_EQ(gimp_image_base_type(image), row.base);
    EXPECT_EQ(gimp_image_width(image), 9);
    EXPECT_EQ(gimp_image_height(image), 5);
    gchar* filename = gimp_image_get_filename(image);
    EXPECT_STREQ(filename, path.c_str());
    g_free(filename);

    gint nlayers = 0;
    gint* layers = gimp_image_get_layers(image, &nlayers);
    ASSERT_EQ(nlayers, 1);
    const gint32 layer = layers[0];
    g_free(layers);
    gchar* name = gimp_item_get_name(layer);
    EXPECT_STREQ(name, "Background");
    g_free(name);
    // Starting from -1 makes sure that the zeros checked below were really delivered by the call.
    gint ox = -1, oy = -1;
    gimp_drawable_offsets(layer, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_DOUBLE_EQ(gimp_layer_get_opacity(layer), 100.0);
    EXPECT_EQ(gimp_layer_get_mode(layer), GIMP_LAYER_MODE_NORMAL_LEGACY);
    EXPECT_EQ(gimp_drawable_type(layer), row.layer_type);
    EXPECT_EQ(gimp_drawable_bpp(layer), row.bytes_per_pixel);

    // GIMP holds an indexed layer as one byte per pixel, so the packed bits are spread out before
    // comparing; the other layouts match the written bytes as they are.
    const std::vector<guint8> expected =
        row.base == GIMP_INDEXED ? expand_bits(written, 9, 5) : written;
    EXPECT_EQ(read_pixels(layer), expected);
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(EachLayout, LoadLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.label); });

// With flag 0, index 0 is black and index 1 white; with flag 1 the two colours trade places. The
// polarity therefore shows in the colour map alone.
TEST(LoadBlackWhite, ColourMapFollowsTheFilesPolarity) {
    for (int flag : {0, 1}) {
        std::vector<U8> written;
        const std::string path = write_layout_fixture(
            kLayouts[3], "bw-" + std::to_string(flag) + ".jxr", 9, 3, &written, flag);
        const PdbCall call = load_jxr(path);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        gint colours = 0;
        guchar* map = gimp_image_get_colormap(call.image(), &colours);
        ASSERT_EQ(colours, 2) << "flag " << flag;
        // Two colours of three bytes each make 6 bytes. They are copied out because the array
        // belongs to the caller and is freed on the next line.
        const std::vector<guchar> got(map, map + 6);
        g_free(map);
        const std::vector<guchar> want = flag ? std::vector<guchar>{255, 255, 255, 0, 0, 0}
                                              : std::vector<guchar>{0, 0, 0, 255, 255, 255};
        EXPECT_EQ(got, want) << "flag " << flag;
        // The indices stay what the file stores, whatever the polarity.
        gint32 layer = gimp_image_get_active_layer(call.image());
        EXPECT_EQ(read_pixels(layer), expand_bits(written, 9, 3)) << "flag " << flag;
        gimp_image_delete(call.image());
    }
}

// Rows of 16-bit samples are placed by jxrlib in units of two bytes: at odd
// widths every row after the first once came out shifted. Opened as a user
// opens them, against jxrlib's own conversion of each row.
TEST(LoadOddWidths, SixteenBitColourRowsMatchJxrlibsConversion) {
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat16bppRGB555, &GUID_PKPixelFormat16bppRGB565}) {
        // Both formats take two bytes per pixel. Width 22 is the even case beside the odd 1 and
        // 23, and eleven rows give a shift after the first row room to show.
        for (const int width : {1, 22, 23}) {
            FixtureSpec spec;
            spec.format = *format;
            spec.width = width;
            spec.height = 11;
            const std::string path = work_path("odd-" + std::to_string(width) + ".jxr");
            ASSERT_GE(write_fixture(path, spec), 0);
            // The reference is decoded in the file's 16-bit format first and then converted row by
            // row to 24-bit RGB, so it does not depend on the loader under test.
            const ReferenceImage converted =
                convert_rows(decode_own_format(path), GUID_PKPixelFormat24bppRGB);
            ASSERT_EQ(converted.err, 0);
            const PdbCall call = host_file_load(path);
            ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
            EXPECT_EQ(read_pixels(gimp_image_get_active_layer(call.image())), converted.pixels)
                << "width " << width << (format == &GUID_PKPixelFormat16bppRGB555 ? " 555" : " 565");
            gimp_image_delete(call.image());
        }
    }
}

TEST(LoadResolution, CarriedThroughUnchangedAndDefaultWhenNone) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    // The two directions differ so that a loader which swapped them would fail.
    spec.xres = 300.0f;
    spec.yres = 150.0f;
    const std::string declared = work_path("res-300x150.jxr");
    ASSERT_GE(write_fixture(declared, spec), 0);
    // No resolution tags at all: jxrlib reports its default, 96 x 96.
    const std::string undeclared = work_path("res-none.jxr");
    ASSERT_GE(write_fixture(undeclared, spec), 0);
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(undeclared, &bytes));
    // This file was written with the same 300 x 150 and then lost both tags. Reading 96 x 96 thus
    // shows that the default is used when the tags are absent.
    ASSERT_TRUE(remove_container_tag(&bytes, WMP_tagWidthResolution));
    ASSERT_TRUE(remove_container_tag(&bytes, WMP_tagHeightResolution));
    ASSERT_TRUE(write_file_bytes(undeclared, bytes));

    struct Row {
        std::string path;
        double x, y;
    };
    for (const Row& r : {Row{declared, 300.0, 150.0}, Row{undeclared, 96.0, 96.0}}) {
        const PdbCall call = load_jxr(r.path);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        gdouble x = 0, y = 0;
        gimp_image_get_resolution(call.image(), &x, &y);
        EXPECT_DOUBLE_EQ(x, r.x) << r.path;
        EXPECT_DOUBLE_EQ(y, r.y) << r.path;
        gimp_image_delete(call.image());
    }
}

// A file whose encoder was never given a resolution declares 0 x 0, which
// the host cannot take: the image keeps the host's own default.
TEST(LoadResolution, ZeroResolutionLeavesTheHostDefault) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.set_resolution = false;
    const std::string path = work_path("res-zero.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // Asks the host for its default through a throwaway image instead of assuming a number, since
    // the default can depend on the user's preferences.
    const gint32 reference = gimp_image_new(4, 3, GIMP_RGB);
    gdouble want_x = 0, want_y = 0;
    gimp_image_get_resolution(reference, &want_x, &want_y);
    gimp_image_delete(reference);

    const PdbCall call = load_jxr(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    gdouble x = 0, y = 0;
    gimp_image_get_resolution(call.image(), &x, &y);
    EXPECT_DOUBLE_EQ(x, want_x);
    EXPECT_DOUBLE_EQ(y, want_y);
    gimp_image_delete(call.image());
}

// The host's generic loader routes by extension, and by the magic bytes
// whatever the name.
class HostRouting : public ::testing::TestWithParam<const char*> {};

// Writes the same kind of JPEG XR content under each name. For "photo.jpg" or "no-extension" the
// name does not help, so the load can succeed only if the content decides.
TEST_P(HostRouting, GenericLoadReachesThePlugin) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    spec.width = 5;
    spec.height = 2;
    const std::string path = work_path(GetParam());
    ASSERT_GE(write_fixture(path, spec), 0);
    const int before = image_count();
    const PdbCall call = host_file_load(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << GetParam() << ": " << call.message();
    ASSERT_EQ(call.count, 2);
    const gint32 image = call.image();
    EXPECT_EQ(gimp_image_base_type(image), GIMP_GRAY);
    EXPECT_EQ(gimp_image_width(image), 5);
    // Exactly one more image: a loader that left a helper image open would be noticed here.
    EXPECT_EQ(image_count(), before + 1);
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(ByNameAndMagic, HostRouting,
                         ::testing::Values("route.jxr", "route.wdp", "route.hdp", "ROUTE.JXR",
                                           "Route.Wdp", "photo.jpg", "no-extension",
                                           "photo.png"),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "route.jxr" becomes "route_jxr". The cast to unsigned char is
                             // needed because isalnum is undefined for negative values.
                             std::string s = info.param;
                             for (char& c : s) {
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return s;
                         });

// Holds a function and not a path, so that a file is made when its test runs and not while the
// table is set up. A null message means that the wording is left open and only has to be
// non-empty.
struct FailureRow {
    const char* label;
    std::string (*make)();  // writes the file, returns its path
    const char* message;
};

std::string missing_file() { return work_path("does-not-exist.jxr"); }

std::string text_file() {
    const std::string path = work_path("text.jxr");
    std::ofstream(path) << "this is not an image\n";
    return path;
}

std::string empty_file() {
    const std::string path = work_path("empty.jxr");
    // Opening for output and closing at once leaves a file of zero bytes.
    std::ofstream(path).close();
    return path;
}

std::string valid_rgb(const std::string& name) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 32;
    spec.height = 32;
    const std::string path = work_path(name);
    write_fixture(path, spec);
    return path;
}

// Starts from a valid 32 x 32 image and keeps the first half of its bytes, so the file begins like
// a proper one and ends too early.
std::string truncated_file() {
    const std::string path = valid_rgb("truncated.jxr");
    std::vector<U8> bytes;
    read_file_bytes(path, &bytes);
    bytes.resize(bytes.size() / 2);
    write_file_bytes(path, bytes);
    return path;
}

// A fixture of the default size in `format`, written as `name` in the work folder.
std::string fixture_in(const PKPixelFormatGUID& format, const std::string& name) {
    FixtureSpec spec;
    spec.format = format;
    const std::string path = work_path(name);
    write_fixture(path, spec);
    return path;
}

std::string cmyk_file() { return fixture_in(GUID_PKPixelFormat32bppCMYK, "cmyk.jxr"); }
std::string rgb_pad_file() { return fixture_in(GUID_PKPixelFormat32bppRGB, "rgb-pad.jxr"); }

std::string folder_as_file() {
    const std::string path = work_path("a-folder.jxr");
    // The result is not checked; a folder that already exists from an earlier run serves just as
    // well.
    mkdir(path.c_str(), 0755);
    return path;
}

// Messages are compared in full, so a change of wording in the loader has to be repeated here. An
// unsupported format is reported by name where it has one, and otherwise by its identifier.
const FailureRow kFailures[] = {
    {"MissingFile", missing_file, "Error opening file."},
    {"NotJpegXr", text_file, "An error occurred during image loading."},
    {"EmptyFile", empty_file, "Error opening file."},
    {"Truncated", truncated_file, nullptr},
    {"Cmyk", cmyk_file, "Image has an unsupported pixel format (32bppCMYK)."},
    {"IdentifierWithoutName", rgb_pad_file,
     "Image has an unsupported pixel format (D98C6B95-3EFE-47D6-BB25EB1748AB0CF1)."},
    {"Folder", folder_as_file, nullptr},
};

class LoadFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(LoadFailure, ReportsItsMessageAndLeavesNoImage) {
    const FailureRow& row = GetParam();
    const std::string path = row.make();
    // Counted after the file is made and right before the load, so that a difference at the end
    // can come only from the load.
    const int before = image_count();
    const PdbCall call = load_jxr(path);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    // A failed call returns two values, the status and the message. This must hold before the
    // second is read on the next line, hence ASSERT.
    ASSERT_EQ(call.count, 2);
    EXPECT_EQ(call.values[1].type, GIMP_PDB_STRING);
    if (row.message) {
        EXPECT_EQ(call.message(), row.message);
    } else {
        EXPECT_FALSE(call.message().empty());
    }
    EXPECT_EQ(image_count(), before);
}

INSTANTIATE_TEST_SUITE_P(EachCause, LoadFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// A file of 6 x 2 marked as rotated by a quarter turn has to open as 2 x 6. The sides differ, so
// an ignored orientation cannot pass.
TEST(LoadOrientation, RotatedFileOpensTurned) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 6;
    spec.height = 2;
    spec.orientation = O_RCW;
    const std::string path = work_path("rotated.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbCall call = load_jxr(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(gimp_image_width(call.image()), 2);
    EXPECT_EQ(gimp_image_height(call.image()), 6);
    gimp_image_delete(call.image());
}

// Wider than any image GIMP creates: the host refuses the image, and each
// loader says so and leaves nothing behind.
TEST(LoadImageCreation, ImageTheHostRefusesEndsWithAMessageAndNoImage) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    // Only the width exceeds the host's limit. With a height of 1 and one byte per pixel the file
    // stays cheap to write, and the refusal comes from creating the image.
    spec.width = GIMP_MAX_IMAGE_SIZE + 16;
    spec.height = 1;
    spec.pixels.assign(static_cast<size_t>(spec.width), 0x80);
    const std::string path = work_path("wider-than-gimp.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const int before = image_count();

    const PdbCall narrow = load_jxr(path);
    EXPECT_EQ(narrow.status(), GIMP_PDB_EXECUTION_ERROR);
    // The ordinary loader gives its general message here, whereas the full-precision loader below
    // has to name both the width and the file.
    EXPECT_EQ(narrow.message(), "An error occurred during image loading.");
    EXPECT_EQ(image_count(), before);

    const PdbCall full = load_jxr_full_precision(path);
    EXPECT_EQ(full.status(), GIMP_PDB_EXECUTION_ERROR);
    EXPECT_NE(full.message().find(std::to_string(spec.width)), std::string::npos)
        << "the message does not give the size: " << full.message();
    EXPECT_NE(full.message().find("wider-than-gimp.jxr"), std::string::npos)
        << "the message does not name the file: " << full.message();
    // Counted again after the second loader, against the same starting number, so an image left by
    // either of them is found.
    EXPECT_EQ(image_count(), before);
}

}  // namespace

