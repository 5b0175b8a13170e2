// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-save-full-precision" in the real host without a display: what
// it writes for each precision and sample format (read back with jxrlib
// alone and with JxrDecApp), its colour handling, arguments, store and
// failures, and which save handler the host picks.
#include <gegl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/decoded_file.h"
#include "fixtures/enc_app.h"
#include "fixtures/photo_pixels.h"
#include "fixtures/reference_decode.h"
#include "fixtures/sample_values.h"
#include "host/host_support.h"
#include "core/settings/full_precision_vals.h"

namespace {

// Exercises the full-precision save procedure from the pixel format it writes to its error
// messages. A typical case builds a deep image, saves it with an explicit list of settings,
// decodes the file with jxrlib and compares format, size and samples with babl's reading of the
// layer or with numbers worked out by hand. Tables of rows drive the parameterised suites, and
// their labels name both the cases and the files written. The settings list runs quality, alpha
// quality, two further fields with subsampling between them, and the sample format last, where 0
// follows the image. The store tests put their own block in place before saving.
constexpr char kLoadFullPrecision[] = "file-jxr-load-full-precision";

// RGBA rows with scRGB highlights and a negative sample in every pixel.
std::vector<float> hdr_pixels(int width, int height) {
    // The colour index shifts by one from pixel to pixel while alpha steps through 0.25, 0.5, 0.75
    // and 1. Pixel 0 is 12.5, 1.0, 0.5 with alpha 0.25; pixel 1 is 1.0, 0.5, -0.05 with alpha 0.5.
    // The expected samples in kDepths depend on this order.
    const float values[] = {12.5f, 1.0f, 0.5f, -0.05f};
    std::vector<float> v(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = (i % 4 == 3) ? 0.25f + 0.25f * static_cast<float>((i / 4) % 4)
                            : values[(i + i / 4) % 4];
    }
    return v;
}

// Reinterprets raw bytes as native floats, four at a time, and widens them to double, which loses
// nothing. The memcpy avoids reading a float through a pointer to bytes that may not be aligned
// for it.
std::vector<double> as_floats(const std::vector<guint8>& bytes) {
    std::vector<double> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        float f;
        std::memcpy(&f, bytes.data() + i * 4, 4);
        out[i] = f;
    }
    return out;
}

// JxrDecApp, jxrlib's own tool, decodes the file.
void expect_jxrdecapp_decodes(const std::string& path) {
    // The tool chooses its output format from the extension, hence the added .tif, which also
    // keeps the output beside the input under a name of its own.
    const std::string out = path + ".tif";
    std::string said;
    EXPECT_TRUE(run_command({JXR_DEC_APP, "-i", path, "-o", out}, &said))
        << "JxrDecApp failed on " << path << ":\n" << said;
    struct stat st;
    // A successful exit is not enough: the output must exist and hold bytes.
    EXPECT_TRUE(stat(out.c_str(), &st) == 0 && st.st_size > 0) << "JxrDecApp wrote nothing";
    unlink(out.c_str());
}

// Asks the host's procedure database at run time, so that the load-back cases can skip where the
// load procedure is not registered.
bool load_procedure_available() { return gimp_procedural_db_proc_exists(kLoadFullPrecision); }

// Owns one image in the host, filled from hdr_pixels, and deletes it when the scope ends, also
// when an ASSERT returns early from the test. Copying is disabled because two owners would delete
// the same image id.
struct HdrImage {
    gint32 image = -1;
    gint32 layer = -1;
    HdrImage(int width, int height, GimpPrecision precision = GIMP_PRECISION_FLOAT_LINEAR) {
        image = make_deep_image(GIMP_RGBA_IMAGE, precision, width, height,
                                hdr_pixels(width, height), &layer);
    }
    HdrImage(const HdrImage&) = delete;
    HdrImage& operator=(const HdrImage&) = delete;
    ~HdrImage() { gimp_image_delete(image); }
};

// ---------------------------------------------------------------------------

// One sample of the written file, as jxrlib reads it.
struct WrittenSample {
    // Flat position in the decoded samples, pixel times channels plus channel: with four channels,
    // 6 is the blue of pixel 1.
    size_t index;
    double value;
    const char* what;
};

// One explicit sample format, the pixel format the file must then have, and the samples checked by
// number. The same rows drive both the decode with jxrlib and the load back into the host.
struct DepthRow {
    const char* label;
    gint32 sample_format;
    const PKPixelFormatGUID* written;
    // How the file and the image are compared: the file's samples are
    // babl's of the image in this format; "RGBA float" within float's
    // precision, as jxrlib codes floats.
    const char* babl;
    std::vector<WrittenSample> samples;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const DepthRow& row, std::ostream* os) { *os << row.label; }

// Float rows need a tolerance, while the other rows are compared byte for byte.
bool is_float(const DepthRow& row) { return row.sample_format == 4; }

// The numbers follow from hdr_pixels. Alpha 0.25 of 65535 is 16383.75, which rounds to 16384. The
// half 0xAA66 has exponent 2^-5 and mantissa 1 + 614/1024, so it is about -0.049988, the nearest
// half to -0.05. The float row lists no samples, because the loop over them tests exact equality.
const DepthRow kDepths[] = {
    {"half", 3, &GUID_PKPixelFormat64bppRGBAHalf, "RGBA half",
     {{0, 12.5, "a highlight"}, {1, 1.0, "white"}, {2, 0.5, "half"},
      {6, half_to_float(0xAA66), "-0.05 as a half"}}},
    {"u16", 2, &GUID_PKPixelFormat64bppRGBA, "R'G'B'A u16",
     {{0, 65535, "12.5 saturates"}, {3, 16384, "alpha 0.25"}}},
    {"float", 4, &GUID_PKPixelFormat128bppRGBAFloat, "RGBA float", {}},
};

// Float samples from jxrlib keep 19 bits of mantissa (or more).
void expect_within_float_precision(const std::vector<double>& got,
                                   const std::vector<double>& want) {
    // A mismatch leaves this helper before the loop, which indexes both vectors by the size of
    // one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // The tolerance is relative to the wanted value: for 12.5 it is 12.5 / 524288, about
        // 0.000024. A wanted zero must come back as exactly zero.
        EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * std::ldexp(1.0, -19)) << "sample " << i;
    }
}

class SaveFullPrecisionRoundTrip : public ::testing::TestWithParam<DepthRow> {};

// At quality 100 the file holds the image's samples at the chosen depth:
// halves as babl makes them, 16-bit perceptual values, floats within the
// documented precision; JxrDecApp reads it too.
TEST_P(SaveFullPrecisionRoundTrip, FileHoldsTheImagesSamplesAtItsDepth) {
    const DepthRow& row = GetParam();
    // Neither side is a multiple of the 16-pixel macroblock, so the codec has to pad and crop, and
    // the unequal sides would show up a swapped width and height.
    const HdrImage img(13, 7);
    const std::string path = work_path(std::string("fp-") + row.label + ".jxr");
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, img.layer,
                                                 path, {100, 100, 0, 3, 0, row.sample_format});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    // The pixels are decoded in the file's own format, with no conversion that could hide a wrong
    // depth. The error code is asserted first because the checks below read the decoded data.
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    EXPECT_TRUE(IsEqualGUID(d.format, *row.written));
    EXPECT_EQ(d.width, 13);
    EXPECT_EQ(d.height, 7);
    const std::vector<double> samples = samples_of(d);
    if (is_float(row)) {
        // The image is linear float, so its source rows are the expected samples themselves and
        // need no conversion through babl.
        const std::vector<float> want = hdr_pixels(13, 7);
        expect_within_float_precision(samples, std::vector<double>(want.begin(), want.end()));
    } else {
        EXPECT_TRUE(d.pixels == read_pixels_as(img.layer, row.babl))
            << "the file's samples differ from babl's " << row.babl << " of the image";
    }
    // These constants do not come from babl, so they also catch a case where the file and the
    // layer read-back are wrong in the same way.
    for (const WrittenSample& sample : row.samples) {
        ASSERT_LT(sample.index, samples.size());
        EXPECT_EQ(samples[sample.index], sample.value) << sample.what;
    }
    expect_jxrdecapp_decodes(path);
}

// The label becomes part of the test name, so labels must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(EachDepth, SaveFullPrecisionRoundTrip, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.label); });

class SaveFullPrecisionLoadBack : public ::testing::TestWithParam<DepthRow> {};

// Saves an image, opens the file with the full-precision load and compares both layers through the
// same babl format. This tests the two procedures against each other, where the round trip above
// relies on jxrlib for reading.
TEST_P(SaveFullPrecisionLoadBack, OpensWithTheFullPrecisionLoadAsWritten) {
    if (!load_procedure_available()) GTEST_SKIP() << kLoadFullPrecision << " is not registered";
    const DepthRow& row = GetParam();
    const HdrImage img(13, 7);
    const std::string path = work_path(std::string("fp-load-") + row.label + ".jxr");
    const PdbCall save = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, img.layer,
                                                 path, {100, 100, 0, 3, 0, row.sample_format});
    ASSERT_EQ(save.status(), GIMP_PDB_SUCCESS) << save.message();
    // A load procedure takes the path twice, as the file name and as the name the user entered.
    const PdbCall load = call_procedure(
        kLoadFullPrecision,
        {int_arg(GIMP_RUN_NONINTERACTIVE), string_arg(path.c_str()), string_arg(path.c_str())});
    ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << load.message();
    const gint32 loaded = gimp_image_get_active_layer(load.image());
    if (is_float(row)) {
        // Both sides go through babl's float format, so the remaining difference is what the codec
        // loses in its mantissa.
        expect_within_float_precision(as_floats(read_pixels_as(loaded, row.babl)),
                                      as_floats(read_pixels_as(img.layer, row.babl)));
    } else {
        EXPECT_TRUE(read_pixels_as(loaded, row.babl) == read_pixels_as(img.layer, row.babl))
            << "the loaded image differs in " << row.babl;
    }
    // The loaded image belongs to this test and is separate from the one img deletes.
    gimp_image_delete(load.image());
}

INSTANTIATE_TEST_SUITE_P(EachDepth, SaveFullPrecisionLoadBack, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Which format "as the image" (and each explicit choice) writes.

struct FormatRow {
    // One image type and precision with a sample format setting, and the pixel format that must
    // come out.
    const char* label;
    GimpImageType type;
    GimpPrecision precision;
    gint32 sample_format;
    const PKPixelFormatGUID* written;
};

void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.label; }

// Rows with 0 show how the image decides: 32-bit integers are written as 16-bit, doubles as float,
// and grey with alpha as RGBA. Linear or gamma precision makes no difference to the format chosen.
// RGB float without alpha still takes 128 bits a pixel, the fourth sample being padding.
const FormatRow kFormats[] = {
    {"u8_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, 0, &GUID_PKPixelFormat24bppRGB},
    {"u8_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_U8_LINEAR, 0, &GUID_PKPixelFormat32bppRGBA},
    {"u8_grey", GIMP_GRAY_IMAGE, GIMP_PRECISION_U8_GAMMA, 0, &GUID_PKPixelFormat8bppGray},
    {"u8_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_U8_GAMMA, 0, &GUID_PKPixelFormat32bppRGBA},
    {"u16_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 0, &GUID_PKPixelFormat48bppRGB},
    {"u16_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_U16_LINEAR, 0, &GUID_PKPixelFormat64bppRGBA},
    {"u16_grey", GIMP_GRAY_IMAGE, GIMP_PRECISION_U16_GAMMA, 0, &GUID_PKPixelFormat16bppGray},
    {"u16_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_U16_GAMMA, 0,
     &GUID_PKPixelFormat64bppRGBA},
    {"u32_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_U32_LINEAR, 0, &GUID_PKPixelFormat48bppRGB},
    {"u32_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_U32_GAMMA, 0,
     &GUID_PKPixelFormat64bppRGBA},
    {"half_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0, &GUID_PKPixelFormat48bppRGBHalf},
    {"half_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_GAMMA, 0,
     &GUID_PKPixelFormat64bppRGBAHalf},
    {"half_grey", GIMP_GRAY_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0,
     &GUID_PKPixelFormat16bppGrayHalf},
    {"half_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0,
     &GUID_PKPixelFormat64bppRGBAHalf},
    {"float_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0,
     &GUID_PKPixelFormat128bppRGBFloat},
    {"float_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_GAMMA, 0,
     &GUID_PKPixelFormat128bppRGBAFloat},
    {"float_grey", GIMP_GRAY_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0,
     &GUID_PKPixelFormat32bppGrayFloat},
    {"float_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0,
     &GUID_PKPixelFormat128bppRGBAFloat},
    {"double_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_DOUBLE_LINEAR, 0,
     &GUID_PKPixelFormat128bppRGBFloat},
    {"double_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_DOUBLE_GAMMA, 0,
     &GUID_PKPixelFormat128bppRGBAFloat},
    {"double_grey", GIMP_GRAY_IMAGE, GIMP_PRECISION_DOUBLE_LINEAR, 0,
     &GUID_PKPixelFormat32bppGrayFloat},
    {"double_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_DOUBLE_GAMMA, 0,
     &GUID_PKPixelFormat128bppRGBAFloat},
    // Explicit choices override the image's depth.
    {"float_as_8bit", GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 1,
     &GUID_PKPixelFormat32bppRGBA},
    {"u8_as_16bit", GIMP_RGB_IMAGE, GIMP_PRECISION_U8_GAMMA, 2, &GUID_PKPixelFormat48bppRGB},
    {"u8_grey_as_half", GIMP_GRAY_IMAGE, GIMP_PRECISION_U8_GAMMA, 3,
     &GUID_PKPixelFormat16bppGrayHalf},
    {"u16_grey_alpha_as_float", GIMP_GRAYA_IMAGE, GIMP_PRECISION_U16_GAMMA, 4,
     &GUID_PKPixelFormat128bppRGBAFloat},
};

class SaveFullPrecisionFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(SaveFullPrecisionFormat, WritesTheFormatOfTheTable) {
    const FormatRow& row = GetParam();
    gint32 layer = -1;
    // The source rows are RGBA for each image type in the table, grey and opaque ones included.
    const gint32 image = make_deep_image(row.type, row.precision, 18, 11, hdr_pixels(18, 11),
                                         &layer);
    // With sample format 0 the image's precision decides the result, so an image built at another
    // depth would test a different row.
    ASSERT_EQ(gimp_image_get_precision(image), row.precision);
    const std::string path = work_path(std::string("fp-format-") + row.label + ".jxr");
    // Quality 90 is lossy, which does no harm here: the case looks at format and size and leaves
    // the sample values to the round trip.
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                                 {90, 100, 0, 3, 0, row.sample_format});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    EXPECT_TRUE(IsEqualGUID(d.format, *row.written)) << "another pixel format was written";
    EXPECT_EQ(d.width, 18);
    EXPECT_EQ(d.height, 11);
    expect_jxrdecapp_decodes(path);
    gimp_image_delete(image);
}

INSTANTIATE_TEST_SUITE_P(EachImage, SaveFullPrecisionFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.label); });

// The parameterised cases run as EachImage/SaveFullPrecisionFormat, so this plain test forms a
// suite of its own under the bare name.
TEST(SaveFullPrecisionFormat, IndexedImageIsWrittenAsRgbFromACopy) {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_INDEXED_IMAGE, 6, 4, {}, &layer);
    // Two palette entries of three bytes each. The decoded first pixel must show entry 0, which is
    // 10, 20, 30.
    const guchar map[] = {10, 20, 30, 200, 100, 50};
    gimp_image_set_colormap(image, map, 2);
    // Counted after the setup, so that an equal count after the save means no temporary image
    // stayed open in the host.
    const int before = image_count();
    const std::string path = work_path("fp-indexed.jxr");
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(image_count(), before);
    // The user's image must still be indexed, which it would not be if the conversion to RGB had
    // been done in place.
    EXPECT_EQ(gimp_image_base_type(image), GIMP_INDEXED);
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat24bppRGB));
    // Three different values in one pixel also prove the channel order, since a blue-first file
    // would start with 30.
    EXPECT_EQ(std::vector<U8>(d.pixels.begin(), d.pixels.begin() + 3),
              (std::vector<U8>{10, 20, 30}));
    gimp_image_delete(image);
}

// ---------------------------------------------------------------------------
// Colour: half and float files are linear sRGB; 8 and 16-bit ones keep the
// image's own space.

TEST(SaveFullPrecisionColour, ImageWithAProfileIsConvertedToLinearSrgbUnclipped) {
    // Neutral 12.5 and Adobe RGB's pure green, whose sRGB red and blue are negative.
    const std::vector<float> px = {12.5f, 12.5f, 12.5f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    gint32 layer = -1;
    // Created without pixel data, because the values are written further down, once the profile is
    // in place.
    const gint32 image = make_deep_image(GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 2, 1, {},
                                         &layer);
    GimpColorProfile* adobe = gimp_color_profile_new_rgb_adobe();
    // Attaching a profile leaves the numbers in the layer alone and changes what they mean: 0, 1,
    // 0 is now Adobe RGB's green primary.
    ASSERT_TRUE(gimp_image_set_color_profile(image, adobe));
    g_object_unref(adobe);
    {
        GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
        const GeglRectangle all = {0, 0, 2, 1};
        // Written as floats through GEGL, so that 12.5 reaches the layer without being clipped at
        // 1.
        gegl_buffer_set(buffer, &all, 0, babl_format("RGBA float"), px.data(),
                        GEGL_AUTO_ROWSTRIDE);
        // Releasing the buffer sends the changed tiles to the host. The save runs in the host's
        // view of the image and must come after it.
        g_object_unref(buffer);
    }
    const std::string path = work_path("fp-adobe.jxr");
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path,
                                                 {100, 100, 0, 3, 0, 4});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    const std::vector<double> s = samples_of(d);
    // Two RGBA pixels: indices 0 to 3 are the neutral one and 4 to 7 the green one.
    ASSERT_EQ(s.size(), 8u);
    // Adobe RGB and sRGB share the same white point, so a neutral keeps its value through the
    // conversion, even at 12.5.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(s[c], 12.5, 0.02) << "neutral channel " << c;
    // Adobe green lies outside the sRGB gamut. In linear sRGB its red is about -0.40 and its blue
    // about -0.04, and clipping would turn both into 0.
    EXPECT_LT(s[4], -0.3) << "red of Adobe green, clipped?";
    EXPECT_NEAR(s[5], 1.0, 0.03);
    EXPECT_LT(s[6], -0.02) << "blue of Adobe green, clipped?";
    // Alpha takes no part in the colour conversion and must come back exactly.
    EXPECT_EQ(s[7], 1.0);

    // 16 bits: the image's own values in its own space.
    const std::string own = work_path("fp-adobe-u16.jxr");
    // The same image saved again with sample format 2, so that the 16-bit and the float file come
    // from identical pixels.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, own,
                                      {100, 100, 0, 3, 0, 2})
                  .status(),
              GIMP_PDB_SUCCESS);
    const ReferenceImage u16 = decode_own_format(own);
    ASSERT_EQ(u16.err, WMP_errSuccess);
    EXPECT_TRUE(u16.pixels == read_pixels_as(layer, "R'G'B'A u16", true));
    const std::vector<double> g = samples_of(u16);
    // Index 4 is the red of the second pixel. Its 0, 1, 0 scales to 0, 65535, 0 in 16 bits.
    EXPECT_EQ(g[4], 0) << "16-bit files are not converted";
    EXPECT_EQ(g[5], 65535);
    gimp_image_delete(image);
}

// ---------------------------------------------------------------------------
// Arguments.

class SaveFullPrecisionArguments : public ::testing::TestWithParam<std::vector<gint32>> {};

// Each parameter is a whole settings list with one thing wrong. The image is valid and the folder
// exists for other tests' files, so the refusal can be put down to the settings.
TEST_P(SaveFullPrecisionArguments, OutOfRangeGivesCallingErrorAndWritesNothing) {
    const HdrImage img(4, 4);
    const std::string path = work_path("fp-out-of-range.jxr");
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, img.layer,
                                                 path, GetParam());
    EXPECT_EQ(call.status(), GIMP_PDB_CALLING_ERROR);
    // The status comes back alone, with no message string after it.
    EXPECT_EQ(call.count, 1);
    EXPECT_FALSE(file_exists(path));
}

// The values sit just outside their ranges where possible: 5 follows float's 4, 101 follows 100,
// and subsampling 4 follows 3. The last two lists have the wrong length: five leading arguments
// plus five or seven settings, where the procedure takes six.
INSTANTIATE_TEST_SUITE_P(EachField, SaveFullPrecisionArguments,
                         ::testing::Values(std::vector<gint32>{90, 100, 0, 3, 0, 5},
                                           std::vector<gint32>{90, 100, 0, 3, 0, -1},
                                           std::vector<gint32>{90, 100, 0, 3, 0, G_MAXINT32},
                                           std::vector<gint32>{101, 100, 0, 3, 0, 0},
                                           std::vector<gint32>{90, -1, 0, 3, 0, 0},
                                           std::vector<gint32>{90, 100, 4, 3, 0, 0},
                                           std::vector<gint32>{90, 100, 0, 4, 0, 0},
                                           std::vector<gint32>{90, 100, 0, 3, -1, 0},
                                           // ten or twelve arguments
                                           std::vector<gint32>{90, 100, 0, 3, 0},
                                           std::vector<gint32>{90, 100, 0, 3, 0, 0, 0}));

// ---------------------------------------------------------------------------
// Failures keep what was there.

void expect_untouched(const std::string& dir, const std::string& path) {
    // Compares the whole content, then counts the folder's entries. The caller must use a folder
    // that holds nothing but this one file, or the count of 1 would not hold.
    EXPECT_EQ(read_file(path), "the user's old file");
    GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
    ASSERT_NE(listing, nullptr);
    // GLib leaves out the entries for the folder itself and its parent, so an otherwise empty
    // folder counts exactly one.
    int entries = 0;
    while (g_dir_read_name(listing)) ++entries;
    g_dir_close(listing);
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

// A sample format and subsampling that, with the fixed settings of the test, make the encoder
// refuse.
struct FailureRow {
    const char* label;
    gint32 sample_format;
    gint32 subsampling;
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.label; }

// 4:2:0 with two-level overlap fails at 16 pixels wide. (Half and float
// colour at 4:2:0 or 4:2:2 is refused before: see the start cases.)
const FailureRow kFailures[] = {
    {"u16_420_narrow", 2, 1},
};

class SaveFullPrecisionFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(SaveFullPrecisionFailure, RefusedEncodingLeavesTheExistingFileAsItWas) {
    const FailureRow& row = GetParam();
    const HdrImage img(16, 16);
    // A folder for each row, so that files from other tests do not enter the entry count.
    const std::string dir = work_path(std::string("fp-keep-") + row.label);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/precious.jxr";
    {
        FILE* f = fopen(path.c_str(), "wb");
        fputs("the user's old file", f);
        // Closing flushes the text to disk before the save can touch the path.
        fclose(f);
    }
    const PdbCall refused = save_jxr_full_precision(
        GIMP_RUN_NONINTERACTIVE, img.image, img.layer, path,
        {30, 100, 3, row.subsampling, 0, row.sample_format});
    // An execution error, unlike the calling error for bad arguments: these settings are within
    // range and fail during encoding. In the message check that follows, rfind from position 0 can
    // match nowhere but at the start, so it is a prefix test.
    EXPECT_EQ(refused.status(), GIMP_PDB_EXECUTION_ERROR);
    // Not the file's fault: jxrlib's code, in the words every failed write starts with.
    EXPECT_EQ(refused.message().rfind("Could not write '" + path + "': the JPEG XR encoder", 0), 0u)
        << refused.message();
    expect_untouched(dir, path);
}

INSTANTIATE_TEST_SUITE_P(EachCase, SaveFullPrecisionFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveFullPrecisionFailure, MissingFolderIsAnErrorWithMessage) {
    const HdrImage img(4, 4);
    // The folder is deliberately not created, so opening the output fails with ENOENT.
    const std::string path = work_path("no-such-folder/out.jxr");
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, img.layer,
                                                 path);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    // The whole message is compared. The system's text comes from g_strerror, so the wording
    // follows the platform instead of being fixed here.
    EXPECT_EQ(call.message(), "Could not write '" + path + "': " + g_strerror(ENOENT));
}

// ---------------------------------------------------------------------------
// Quality: deep files take jxrlib's tables for their depth, as JxrEncApp
// does; 8-bit files stay what "file-jxr-save" writes.

// The photo-like picture as RGBA float rows, alpha a soft ramp.
std::vector<float> photo_rgba(int width, int height, bool highlights) {
    // Adds alpha to packed RGB triples. Alpha depends on the column alone and falls from 1.0 at
    // the left edge towards 0.5: at width 192 it is 0.75 in column 96 and about 0.503 in the last
    // one.
    const std::vector<float> rgb = photo_linear_rgb(width, height, highlights);
    std::vector<float> rgba;
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        rgba.insert(rgba.end(), rgb.begin() + i * 3, rgb.begin() + i * 3 + 3);
        rgba.push_back(1.0f - 0.5f * static_cast<float>(i % width) / width);
    }
    return rgba;
}

// Gives -1 when the file cannot be examined, which keeps a missing file apart from an empty one.
long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Of `decoded` against `source`, both in `format`'s layout or `decoded`
// without its pad, over every sample but a pad's; peak 1.0.
double psnr_of(const ReferenceImage& decoded, const ReferenceImage& source) {
    // The lookup fills in the samples per pixel from the format's GUID. For RGB float that is 3,
    // although 4 are stored.
    PKPixelInfo info{};
    info.pGUIDPixFmt = &source.format;
    PixelFormatLookup(&info, LOOKUP_FORWARD);
    const std::vector<double> got = samples_of(decoded), want = samples_of(source);
    const size_t pixels = static_cast<size_t>(source.width) * source.height;
    // Each side gets its own stride from its sample count, so a padded buffer can be compared with
    // one that has no padding. Both must have the same number of pixels.
    const size_t got_channels = got.size() / pixels, want_channels = want.size() / pixels;
    double sum = 0;
    for (size_t p = 0; p < pixels; ++p)
        for (size_t c = 0; c < info.uSamplePerPixel; ++c) {
            const double e = got[p * got_channels + c] - want[p * want_channels + c];
            sum += e * e;
        }
    // Identical samples would divide by zero, so they give infinity. Otherwise this is 10 log10(1
    // / mean squared error): a mean squared error of 0.0001 gives 40 dB.
    return sum == 0 ? INFINITY : 10 * std::log10(pixels * info.uSamplePerPixel / sum);
}

// An image type and precision, the format its file must have, and two flags: one picks a source
// picture with highlights, the other chooses between exact pixel equality and a PSNR comparison
// with JxrEncApp.
struct QualityRow {
    const char* label;
    GimpImageType type;
    GimpPrecision precision;
    gint32 sample_format;
    const PKPixelFormatGUID* written;
    bool highlights;        // values above 1 (not for integers)
    bool coded_as_enc_app;  // floats are coded otherwise
};

void PrintTo(const QualityRow& row, std::ostream* os) { *os << row.label; }

// Integer rows use the picture without highlights, which their range could not hold. Half rows are
// still compared exactly with JxrEncApp, while the float and double rows take the looser
// comparison.
const QualityRow kQualityRows[] = {
    {"u16_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_U16_GAMMA, 0, &GUID_PKPixelFormat48bppRGB, false,
     true},
    {"u8_grey_as_16bit", GIMP_GRAY_IMAGE, GIMP_PRECISION_U8_GAMMA, 2, &GUID_PKPixelFormat16bppGray,
     false, true},
    {"u32_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_U32_LINEAR, 0, &GUID_PKPixelFormat64bppRGBA, false,
     true},
    {"half_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0, &GUID_PKPixelFormat48bppRGBHalf,
     true, true},
    {"half_grey_alpha", GIMP_GRAYA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 0,
     &GUID_PKPixelFormat64bppRGBAHalf, true, true},
    {"float_rgb", GIMP_RGB_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 0,
     &GUID_PKPixelFormat128bppRGBFloat, true, false},
    {"double_rgba", GIMP_RGBA_IMAGE, GIMP_PRECISION_DOUBLE_LINEAR, 0,
     &GUID_PKPixelFormat128bppRGBAFloat, true, false},
};

class SaveFullPrecisionQuality : public ::testing::TestWithParam<QualityRow> {};

TEST_P(SaveFullPrecisionQuality, FiftyIsFarSmallerThanNinetyAndAboutJxrEncAppsFile) {
    const QualityRow& row = GetParam();
    // Both sides are multiples of 16, so the picture is made of whole macroblocks.
    const int w = 192, h = 128;
    gint32 layer = -1;
    const gint32 image =
        make_deep_image(row.type, row.precision, w, h, photo_rgba(w, h, row.highlights), &layer);
    const std::string base = work_path(std::string("fp-quality-") + row.label);
    // Alpha at the same quality, and once lossless beside JxrEncApp's -Q 1.
    const std::vector<std::vector<gint32>> settings = {{50, 50, 0, 3, 0, row.sample_format},
                                                       {90, 90, 0, 3, 0, row.sample_format},
                                                       {100, 100, 0, 3, 0, row.sample_format},
                                                       {50, 100, 0, 3, 0, row.sample_format}};
    std::vector<long> sizes;
    for (const std::vector<gint32>& s : settings) {
        // The size is pushed after the save, so the number in the file name equals the index in
        // settings and in sizes. The code below relies on that: file 2 is the lossless one, file 3
        // has quality 50 with lossless alpha.
        const std::string path = base + "-" + std::to_string(sizes.size()) + ".jxr";
        const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, path, s);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        sizes.push_back(size_of(path));
    }
    // The image can go now, since the rest works from the files written.
    gimp_image_delete(image);
    // The 8-bit table gave 16-bit files at 50 about 70 % of those at 90.
    EXPECT_LT(sizes[0] * 10, sizes[1] * 5) << sizes[0] << " bytes at 50, " << sizes[1] << " at 90";
    // Whole-number form of less than 30 percent: a lossless file of 100000 bytes allows less than
    // 30000 at quality 50.
    EXPECT_LT(sizes[0] * 10, sizes[2] * 3) << sizes[0] << " bytes at 50, " << sizes[2]
                                           << " lossless";

    // JxrEncApp at -q 0.5 on the samples the export wrote: those of its
    // lossless file (exact but for floats, which keep 18 mantissa bits).
    const ReferenceImage lossless = decode_own_format(base + "-2.jxr");
    ASSERT_EQ(lossless.err, WMP_errSuccess);
    // The decoded bytes go straight into the TIFF below, so their layout has to be the one the row
    // names.
    ASSERT_TRUE(IsEqualGUID(lossless.format, *row.written));
    const std::string tiff = base + ".tif", theirs_path = base + "-enc-app.jxr";
    ASSERT_TRUE(write_enc_app_tiff(tiff, lossless.format, w, h, lossless.pixels));
    std::string said;
    // Matches the fourth settings list: -q 0.5 stands beside quality 50, and -d 3 keeps full
    // chroma resolution like subsampling 3.
    ASSERT_TRUE(run_enc_app(JXR_ENC_APP, tiff, theirs_path, {"-q", "0.5", "-d", "3"}, &said))
        << said;
    // File 3 and not file 0, because its lossless alpha corresponds to the tool's own alpha
    // setting.
    const ReferenceImage ours = decode_own_format(base + "-3.jxr");
    const ReferenceImage theirs = decode_own_format(theirs_path);
    ASSERT_EQ(ours.err, WMP_errSuccess);
    ASSERT_EQ(theirs.err, WMP_errSuccess);
    const long their_size = size_of(theirs_path);
    if (row.coded_as_enc_app) {
        // The same coded pixels; the files differ by the metadata only.
        EXPECT_TRUE(ours.pixels == theirs.pixels) << "other pixels than JxrEncApp's";
        // Leaves 10 percent for the metadata: against a tool file of 20000 bytes, ours may differ
        // by 2000.
        EXPECT_NEAR(static_cast<double>(sizes[3]), static_cast<double>(their_size),
                    0.1 * static_cast<double>(their_size));
    } else {
        // Floats keep a larger exponent bias than jxrlib's default, which
        // costs some bytes at the same PSNR, and a lossless float alpha plane
        // keeps 18 mantissa bits to jxrlib's 13. The 8-bit table gave about
        // seven times JxrEncApp's size.
        EXPECT_NEAR(psnr_of(ours, lossless), psnr_of(theirs, lossless), 1.0);
        // With the next check this bounds our size between 0.8 and 2 times the tool's. A result
        // near seven times, as the 8-bit table gave, would fail.
        EXPECT_GT(sizes[3] * 10, their_size * 8) << sizes[3] << " bytes, JxrEncApp " << their_size;
        EXPECT_LT(sizes[3], their_size * 2) << sizes[3] << " bytes, JxrEncApp " << their_size;
    }
}

INSTANTIATE_TEST_SUITE_P(EachDepth, SaveFullPrecisionQuality, ::testing::ValuesIn(kQualityRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SaveFullPrecisionQuality, EightBitExportIsFileJxrSavesByteForByte) {
    const GimpImageType types[] = {GIMP_RGB_IMAGE, GIMP_RGBA_IMAGE, GIMP_GRAY_IMAGE};
    // Four quality pairs that between them go through the subsampling values 3, 1, 2 and 0.
    const std::vector<gint32> settings[] = {
        {50, 40, 0, 3, 0}, {75, 100, 1, 1, 1}, {20, 60, 3, 2, 0}, {90, 90, 0, 0, 0}};
    for (GimpImageType type : types) {
        gint32 layer = -1;
        const gint32 image =
            make_deep_image(type, GIMP_PRECISION_U8_GAMMA, 96, 64, photo_rgba(96, 64, false), &layer);
        for (const std::vector<gint32>& s : settings) {
            SCOPED_TRACE(testing::Message() << "type " << type << " quality " << s[0]
                                            << " subsampling " << s[3]);
            // Both names are reused on each pass. That works because the two files are written and
            // read again within the same pass.
            const std::string plain = work_path("fp-8bit-plain.jxr");
            const std::string full = work_path("fp-8bit-full.jxr");
            ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, plain, s).status(),
                      GIMP_PDB_SUCCESS);
            // The same five settings plus the sample format, so the two calls differ in nothing
            // else.
            std::vector<gint32> with_format = s;
            with_format.push_back(0);  // as the image: 8-bit
            ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, full,
                                              with_format)
                          .status(),
                      GIMP_PDB_SUCCESS);
            const std::string a = read_file(plain), b = read_file(full);
            // Two empty strings would be equal and pass the comparison, so the content is checked
            // first.
            EXPECT_FALSE(a.empty());
            EXPECT_TRUE(a == b) << a.size() << " bytes from file-jxr-save, " << b.size();
        }
        gimp_image_delete(image);
    }
}

// ---------------------------------------------------------------------------
// Layers, resolution.

TEST(SaveFullPrecisionExport, MultiLayerImageIsSavedMergedAndKeepsItsLayers) {
    const HdrImage img(8, 6, GIMP_PRECISION_HALF_LINEAR);
    // Different values across and down, so that swapped axes would be noticed at the end of the
    // test.
    gimp_image_set_resolution(img.image, 300.0, 150.0);
    const gint32 top = gimp_layer_new(img.image, "top", 8, 6, GIMP_RGBA_IMAGE, 100.0,
                                      GIMP_LAYER_MODE_NORMAL);
    gimp_image_insert_layer(img.image, top, 0, 0);  // fully transparent
    const int before = image_count();
    const std::string path = work_path("fp-merged.jxr");
    // The transparent top layer is passed as the drawable. A save of that layer alone would lose
    // the picture, so matching pixels prove that the layers were merged.
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, top, path,
                                                 {100, 100, 0, 3, 0, 0});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(image_count(), before);
    gint layers = 0;
    // The call hands over an array of layer ids that the caller must free. Just the count is
    // wanted, to show that the merge did not happen in the user's image.
    g_free(gimp_image_get_layers(img.image, &layers));
    EXPECT_EQ(layers, 2);
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat64bppRGBAHalf));
    // An exact comparison is possible because a transparent layer in normal mode leaves the one
    // below unchanged and the file is written at quality 100.
    EXPECT_TRUE(d.pixels == read_pixels_as(img.layer, "RGBA half"))
        << "the merged pixels differ from the bottom layer's";
    // A second decode through another helper, which reports the resolution.
    const DecodedFile as_8bit = decode_file(path);
    EXPECT_FLOAT_EQ(as_8bit.xres, 300.0f);
    EXPECT_FLOAT_EQ(as_8bit.yres, 150.0f);
}

// ---------------------------------------------------------------------------
// The store of the last values.

std::string save_fp_with(GimpRunMode mode, gint32 image, gint32 layer, const std::string& name,
                         std::vector<gint32> settings = {90, 100, 0, 3, 0, 0}) {
    // Saves under the given name and returns the file's bytes, so that callers can compare two
    // saves directly. A failed save is recorded without ending the test, so callers also check
    // that the result is not empty.
    const std::string path = work_path(name);
    const PdbCall call = save_jxr_full_precision(mode, image, layer, path, settings);
    EXPECT_EQ(call.status(), GIMP_PDB_SUCCESS) << name << ": " << call.message();
    return read_file(path);
}

// The block of the current version, as an accepted dialog stores it.
std::vector<guint8> current_block(const JxrFullPrecisionVals& vals) {
    return full_precision_store_block(vals);
}

// The bytes put into the store, and the settings a last-values save must then behave as if it had
// been given.
struct FpStoreRow {
    const char* label;
    std::vector<guint8> block;
    std::vector<gint32> expected;
};

void PrintTo(const FpStoreRow& row, std::ostream* os) { *os << row.label; }

// Works on its own copy: growing appends zero bytes and shrinking cuts the tail, which yields
// blocks of the wrong length with a valid beginning.
std::vector<guint8> resized(std::vector<guint8> b, size_t size) {
    b.resize(size, 0);
    return b;
}

// Expected for each block that is rejected. The final 0 makes the sample format follow the image.
const std::vector<gint32> kFpDefaults = {90, 100, 0, 3, 0, 0};

class SaveFullPrecisionLastValues : public ::testing::TestWithParam<FpStoreRow> {};

// Puts a block in the store, saves in last-values mode, then saves the same image with the
// expected settings given outright. Equal files show which settings were in effect, without
// decoding anything.
TEST_P(SaveFullPrecisionLastValues, UsesAValidStoredBlockAndIgnoresAnyOther) {
    const HdrImage img(40, 24);
    const auto& row = GetParam();
    store_block(kFullPrecisionStoreId, row.block);
    // Taken after the full-precision block is stored and compared at the end, to show that the two
    // procedures keep separate stores.
    const std::vector<guint8> plain_block = stored_settings_block();
    const std::string label = row.label;
    // The arguments differ from the expected settings of each row, so they act as decoys for a
    // save that must take its values from the store.
    const std::string last = save_fp_with(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer,
                                          "fp-last-" + label + ".jxr", {1, 2, 3, 3, 3, 1});
    const std::string direct = save_fp_with(GIMP_RUN_NONINTERACTIVE, img.image, img.layer,
                                            "fp-direct-" + label + ".jxr", row.expected);
    EXPECT_FALSE(last.empty());
    EXPECT_TRUE(last == direct) << "the last-values save did not use "
                                << ::testing::PrintToString(row.expected);
    // Saving with last values reads the store without rewriting it, and a rejected block also
    // stays as it was.
    EXPECT_EQ(stored_block(kFullPrecisionStoreId), row.block) << "a save wrote the store";
    EXPECT_EQ(stored_settings_block(), plain_block) << "the store of file-jxr-save changed";
}

// A valid block supplies its first five values, while its sample format is replaced by 0: stored
// 75, 40, 2, 3, 1 with format 3 is used as 75, 40, 2, 3, 1, 0. One bad property, a wrong length or
// a sample format of 7, discards the block as a whole, so even its usable qualities give way to
// the defaults.
INSTANTIATE_TEST_SUITE_P(
    EachBlock, SaveFullPrecisionLastValues,
    ::testing::Values(
        // Another image's sample format is not this one's: "As the image".
        FpStoreRow{"Valid", current_block({{75, 40, 2, 3, 1}, 3}), {75, 40, 2, 3, 1, 0}},
        FpStoreRow{"ValidFloat", current_block({{100, 100, 0, 3, 0}, 2}), {100, 100, 0, 3, 0, 0}},
        FpStoreRow{"TooLong",
                   resized(current_block({{75, 40, 2, 3, 1}, 3}),
                           current_block({{75, 40, 2, 3, 1}, 3}).size() + 8),
                   kFpDefaults},
        FpStoreRow{"TooShort", resized(current_block({{75, 40, 2, 3, 1}, 3}), 24), kFpDefaults},
        FpStoreRow{"PlainSaveLayout", std::vector<guint8>(20, 1), kFpDefaults},
        FpStoreRow{"SampleFormatOutOfRange", current_block({{75, 40, 2, 3, 1}, 7}), kFpDefaults}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Which handler the host picks.

TEST(SaveFullPrecisionHandler, HostSavesJxrNamesThroughTheEightBitProcedure) {
    const HdrImage img(6, 5);
    const std::string path = work_path("by-extension.jxr");
    // Goes through the host's generic save, which selects the handler from the file name, instead
    // of calling an export procedure directly.
    const PdbCall call = call_procedure(
        "gimp-file-save", {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(img.image),
                           drawable_arg(img.layer), string_arg(path.c_str()),
                           string_arg(path.c_str())});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    // The image is float, so an 8-bit RGBA file can tell the two handlers apart: the
    // full-precision one would have kept float.
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat32bppRGBA))
        << "the host did not pick file-jxr-save";
}

// .wdp and .hdp have no other export: the host asks no question and keeps the depth.
TEST(SaveFullPrecisionHandler, HostSavesWdpAndHdpNamesAtFullPrecision) {
    const HdrImage img(6, 5);
    // The upper-case name checks that the host matches extensions without regard to case.
    for (const char* extension : {".wdp", ".hdp", ".WDP"}) {
        const std::string path = work_path(std::string("by-extension") + extension);
        const PdbCall call = call_procedure(
            "gimp-file-save", {int_arg(GIMP_RUN_NONINTERACTIVE), image_arg(img.image),
                               drawable_arg(img.layer), string_arg(path.c_str()),
                               string_arg(path.c_str())});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << extension << ": " << call.message();
        // jxrlib's reference decode goes by the .jxr name.
        const std::string copy = path + ".jxr";
        // The length is passed explicitly because the data is binary; with -1 GLib would stop at
        // the first zero byte.
        ASSERT_TRUE(g_file_set_contents(copy.c_str(), read_file(path).data(),
                                        static_cast<gssize>(read_file(path).size()), nullptr));
        const ReferenceImage d = decode_own_format(copy);
        ASSERT_EQ(d.err, WMP_errSuccess) << extension;
        // The image's own depth, float RGBA, must come through, as it does with the sample format
        // left at 0.
        EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat128bppRGBAFloat))
            << extension << ": the host did not pick the full-precision export";
    }
}

}  // namespace
