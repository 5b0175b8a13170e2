// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-export" inside GIMP 3.0.4: what each kind of image becomes, the
// samples and metadata that reach the file (read back with jxrlib and the
// core's decoder, not with the plug-in's loader), the run modes and the
// failures that must leave an existing file alone.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shell/gexiv2_compat.h"

#include "core/decode/decode.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/reference_decode.h"
#include "gimp3/host3_export_support.h"
#include "gimp3/host3_support.h"

namespace {

// Builds small images in the host, exports them through the PDB and compares the written file with
// what the host says the image contains. The expected samples come from the image's layer,
// converted by the host to the file's own layout, while the actual ones come from jxrlib or the
// core decoder, so neither side relies on the plug-in's loader. Later cases cover settings,
// metadata, stored last values and failures. The failure cases put a known file at the target and
// compare both its content and the folder listing afterwards, which also reveals leftover
// temporary files.
constexpr char kExport[] = "file-jxr-export";
// Neither side is a multiple of the 16-pixel macroblock of JPEG XR: 37 is 2 x 16 + 5 and 21 is 16
// + 5. The cases thus also cover partly filled blocks at the right and bottom edges.
constexpr int kWidth = 37;
constexpr int kHeight = 21;

// Gives the names in the order the system lists them, and an empty list when the folder cannot be
// opened. Callers expect a single name, so the order does not matter to them.
std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// ---- Sample formats: the file's format and its samples ----------------------

struct FormatRow {
    // Serves as both file name and case name, so it is written with underscores from the start.
    const char* label;
    ImageKind kind;
    const char* sample_format;  // the argument
    const char* file_format;    // what the file holds
    // A babl format name. The primes in R'G'B' and Y' mark non-linear values, which the integer
    // files hold; half and float files hold linear ones.
    const char* read_as;        // the image's pixels in the file's layout, for comparison
    int compared_channels;      // per pixel of read_as (a pad float is not compared)
    // Samples per pixel as stored, padding included. 128bppRGBFloat has 4 of them, of which 3 are
    // compared.
    int channels;
    // Stays 0 for the integer and half rows, whose samples are compared byte for byte.
    double tolerance;           // relative, for float samples
};

// The rows mix equal, wider and narrower targets, so both the plain copy and the conversions up
// and down are exercised.
const FormatRow kFormatRows[] = {
    {"u8_rgb_as_8bit", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, "8-bit", "24bppRGB",
     "R'G'B' u8", 3, 3, 0},
    {"u8_rgba_as_16bit", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, "16-bit", "64bppRGBA",
     "R'G'B'A u16", 4, 4, 0},
    {"u16_grey_as_16bit", {GIMP_GRAY, GIMP_PRECISION_U16_NON_LINEAR, false}, "16-bit",
     "16bppGray", "Y' u16", 1, 1, 0},
    {"u16_rgb_as_8bit", {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, "8-bit", "24bppRGB",
     "R'G'B' u8", 3, 3, 0},
    {"half_rgba_as_half", {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true}, "half", "64bppRGBAHalf",
     "RGBA half", 4, 4, 0},
    {"float_rgb_as_half", {GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, "half",
     "48bppRGBHalf", "RGB half", 3, 3, 0},
    {"half_grey_as_half", {GIMP_GRAY, GIMP_PRECISION_HALF_LINEAR, false}, "half",
     "16bppGrayHalf", "Y half", 1, 1, 0},
    {"float_rgb_as_float", {GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, "float",
     "128bppRGBFloat", "RGBA float", 3, 4, 1e-5},
    {"u8_rgba_as_float", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, "float",
     "128bppRGBAFloat", "RGBA float", 4, 4, 1e-5},
    {"double_grey_as_float", {GIMP_GRAY, GIMP_PRECISION_DOUBLE_LINEAR, false}, "float",
     "32bppGrayFloat", "Y float", 1, 1, 1e-5},
    // Grey with alpha: jxrlib has no such format.
    {"u16_grey_alpha_as_16bit", {GIMP_GRAY, GIMP_PRECISION_U16_NON_LINEAR, true}, "16-bit",
     "64bppRGBA", "R'G'B'A u16", 4, 4, 0},
    {"float_grey_alpha_as_half", {GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, true}, "half",
     "64bppRGBAHalf", "RGBA half", 4, 4, 0},
};

class ExportSampleFormat : public ::testing::TestWithParam<FormatRow> {};

// Used for the failure message only; the comparison itself works on the raw bits.
float half_to_float(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    // Exponent 0 marks zero and the subnormal numbers, which have no implied leading bit: the
    // mantissa counts steps of 2^-24. Otherwise the leading bit 0x400 is added, so 0x3C00, with
    // exponent 15 and mantissa 0, gives 1024 x 2^-10 = 1.
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

TEST_P(ExportSampleFormat, WritesTheImagesSamplesLosslesslyInThatFormat) {
    const FormatRow& row = GetParam();
    const TestImage made = make_pattern_image(row.kind, kWidth, kHeight);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(std::string(row.label) + ".jxr");
    // Quality 100 codes without loss, so what still differs was caused by the conversion of the
    // samples.
    const PdbResult result = export_image(kExport, made.image, path,
                                          {{"quality", 100}, {"sample-format", row.sample_format}});
    ASSERT_TRUE(result.ok()) << result.message;
    const ReferenceImage decoded = decode_own_format(path);
    ASSERT_GE(decoded.err, 0);
    EXPECT_EQ(guid_name(decoded.format), row.file_format);

    // The same conversion GIMP itself makes, in the image's own space for
    // integer files; scRGB for half and float (these images have no profile).
    const bool integer = std::strstr(row.read_as, "u8") || std::strstr(row.read_as, "u16");
    const std::vector<guint8> expected = read_pixels(made.layer, row.read_as, integer);
    // Fatal, because the loop below indexes both buffers with the same offsets.
    ASSERT_EQ(decoded.pixels.size(), expected.size());
    const std::size_t pixels = std::size_t(kWidth) * kHeight;
    // Bytes per sample, found from the buffer size. 37 x 21 is 777 pixels; as R'G'B' u16 they take
    // 4662 bytes, and 4662 / (777 x 3) = 2.
    const std::size_t sample = expected.size() / (pixels * row.channels);
    std::size_t wrong = 0;
    std::string first;
    for (std::size_t p = 0; p < pixels; ++p) {
        // Stops before a padding sample, while the offset below still steps over it because it
        // multiplies by the stored channel count.
        for (int c = 0; c < row.compared_channels; ++c) {
            const std::size_t at = (p * row.channels + c) * sample;
            bool same;
            if (sample == 4) {
                float a, b;
                // The buffers are plain bytes, so floats are copied out and not read through a
                // cast pointer.
                std::memcpy(&a, &decoded.pixels[at], 4);
                std::memcpy(&b, &expected[at], 4);
                // Relative above 1 and absolute below it: for an expected 4 the margin is 4e-5,
                // for 0.01 it is 1e-5, each plus 1e-7. A NaN on either side fails the comparison
                // and counts as wrong.
                same = std::fabs(a - b) <= row.tolerance * std::max(1.0f, std::fabs(b)) + 1e-7;
                if (!same && first.empty())
                    first = std::to_string(a) + " for " + std::to_string(b);
            } else {
                same = std::memcmp(&decoded.pixels[at], &expected[at], sample) == 0;
                // For half samples the message gives the raw bits and their decoded values, since
                // the bits alone say little to a reader.
                if (!same && first.empty() && sample == 2) {
                    uint16_t a, b;
                    std::memcpy(&a, &decoded.pixels[at], 2);
                    std::memcpy(&b, &expected[at], 2);
                    first = std::to_string(a) + " for " + std::to_string(b) +
                            (std::strstr(row.read_as, "half")
                                 ? " (" + std::to_string(half_to_float(a)) + " for " +
                                       std::to_string(half_to_float(b)) + ")"
                                 : "");
                }
            }
            if (!same) ++wrong;
        }
    }
    // Mismatches are counted and reported once with the first example, so a broken conversion does
    // not print hundreds of failures.
    EXPECT_EQ(wrong, 0u) << "first: " << first;
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportSampleFormat, ::testing::ValuesIn(kFormatRows),
                         [](const ::testing::TestParamInfo<FormatRow>& info) {
                             return std::string(info.param.label);
                         });

// ---- "auto": the format each kind of image gets ------------------------------

// What "auto" writes for an image of `kind` (not black and white).
std::string auto_format(const ImageKind& kind) {
    // Found in two steps: the precision gives a depth, then the channels pick the column of that
    // depth's row. A 16-bit grey image with alpha, for example, goes to row "16" and column rgba,
    // which is 64bppRGBA.
    std::string depth;
    switch (kind.precision) {
        case GIMP_PRECISION_U8_LINEAR:
        case GIMP_PRECISION_U8_NON_LINEAR:
        case GIMP_PRECISION_U8_PERCEPTUAL: depth = "8"; break;
        case GIMP_PRECISION_U16_LINEAR:
        case GIMP_PRECISION_U16_NON_LINEAR:
        case GIMP_PRECISION_U16_PERCEPTUAL:
        // 32-bit integers share the 16-bit row, the deepest integer format in the table.
        case GIMP_PRECISION_U32_LINEAR:
        case GIMP_PRECISION_U32_NON_LINEAR:
        case GIMP_PRECISION_U32_PERCEPTUAL: depth = "16"; break;
        case GIMP_PRECISION_HALF_LINEAR:
        case GIMP_PRECISION_HALF_NON_LINEAR:
        case GIMP_PRECISION_HALF_PERCEPTUAL: depth = "half"; break;
        // Takes the float and double precisions.
        default: depth = "float"; break;
    }
    // Grey counts as grey only without alpha; with it, the image takes the rgba column. Indexed
    // images are not grey and get a colour format.
    const bool grey = kind.base == GIMP_GRAY && !kind.alpha;
    const bool alpha = kind.alpha;
    const struct {
        const char* depth;
        const char* grey;
        const char* rgb;
        const char* rgba;
    } kTable[] = {
        {"8", "8bppGray", "24bppRGB", "32bppRGBA"},
        {"16", "16bppGray", "48bppRGB", "64bppRGBA"},
        {"half", "16bppGrayHalf", "48bppRGBHalf", "64bppRGBAHalf"},
        {"float", "32bppGrayFloat", "128bppRGBFloat", "128bppRGBAFloat"},
    };
    // depth is a std::string, so this compares the text and not two pointers.
    for (const auto& t : kTable)
        if (depth == t.depth) return grey ? t.grey : alpha ? t.rgba : t.rgb;
    // Each depth assigned above has a row, so this is reached only if the switch and the table
    // drift apart. The empty name then matches no format and the case fails.
    return "";
}

class ExportAuto : public ::testing::TestWithParam<ImageKind> {};

// Runs for every kind the support code lists, so the expected format is computed by auto_format
// and not written out in a table.
TEST_P(ExportAuto, PicksTheFormatOfTheImagesPrecision) {
    const ImageKind kind = GetParam();
    const TestImage made = make_pattern_image(kind, kWidth, kHeight);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(kind_name(kind) + ".jxr");
    const PdbResult result = export_image(kExport, made.image, path, {{"sample-format", "auto"}});
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(file_format(path), auto_format(kind));
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ExportAuto, ::testing::ValuesIn(all_image_kinds()),
                         [](const ::testing::TestParamInfo<ImageKind>& info) {
                             std::string name = kind_name(info.param);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// ---- Indexed images -----------------------------------------------------------

std::vector<guint8> index_pattern(int count, bool alpha) {
    std::vector<guint8> out;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The row number shifts the pattern from line to line, and the remainder keeps each index
        // inside the colour map. With 5 colours the first row starts 0, 2, 4, 1, 3, so all of them
        // are used.
        out.push_back(guint8((i * 7 + i / kWidth) % count));
        // Index and alpha alternate in the buffer. The alpha wraps at 256: pixel 20 gives 260,
        // stored as 4.
        if (alpha) out.push_back(guint8(i * 13));
    }
    return out;
}

struct BilevelRow {
    const char* label;
    // Three bytes for each entry, entry 0 first. The two rows hold the same colours in opposite
    // order, so the same indices show opposite pictures.
    std::vector<guint8> colormap;
};

class ExportBlackWhite : public ::testing::TestWithParam<BilevelRow> {};

TEST_P(ExportBlackWhite, AutoKeepsOneBitPerPixelWithEitherColourMapOrder) {
    const BilevelRow& row = GetParam();
    const std::vector<guint8> indices = index_pattern(2, false);
    const TestImage made = make_indexed_image(kWidth, kHeight, false, row.colormap, indices);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(std::string(row.label) + ".jxr");
    // sample-format is not named, so the procedure's default has to recognize the two-colour map.
    const PdbResult result = export_image(kExport, made.image, path, {{"quality", 100}});
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(file_format(path), "BlackWhite");
    // The decoder's 8-bit view: each pixel white exactly where its colour is.
    DecodedImage decoded;
    ASSERT_FALSE(decode_jxr(path.c_str(), DecodeOptions{}, &decoded).failed());
    ASSERT_EQ(decoded.width, kWidth);
    const std::size_t bytes = pixel_bytes(decoded.layout);
    std::size_t wrong = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The red byte is enough, since the entries are pure black or pure white.
        const bool white = row.colormap[indices[i] * 3] == 255;
        // The decoder hands over the stored bits and what a set bit means.
        const bool set = decoded.pixels.get()[i * bytes] != 0;
        // With black_white set, a set bit means black, so white is a clear bit; without it, white
        // is a set bit. Reading the bit without the flag would accept an inverted picture.
        if ((decoded.black_white ? !set : set) != white) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Maps, ExportBlackWhite,
                         ::testing::Values(BilevelRow{"black_first", {0, 0, 0, 255, 255, 255}},
                                           BilevelRow{"white_first", {255, 255, 255, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<BilevelRow>& info) {
                             return std::string(info.param.label);
                         });

struct IndexedRow {
    const char* label;
    // Its length also sets the range of the indices: kPalette has 15 bytes, which is 5 entries.
    std::vector<guint8> colormap;
    bool alpha;
    const char* sample_format;
    const char* file_format;
};

class ExportIndexed : public ::testing::TestWithParam<IndexedRow> {};

TEST_P(ExportIndexed, WritesTheColoursTheImageShows) {
    const IndexedRow& row = GetParam();
    const int colours = int(row.colormap.size() / 3);
    const TestImage made =
        make_indexed_image(kWidth, kHeight, row.alpha, row.colormap, index_pattern(colours, row.alpha));
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(std::string(row.label) + ".jxr");
    const PdbResult result =
        export_image(kExport, made.image, path, {{"quality", 100}, {"sample-format", row.sample_format}});
    ASSERT_TRUE(result.ok()) << result.message;
    const ReferenceImage decoded = decode_own_format(path);
    ASSERT_GE(decoded.err, 0);
    EXPECT_EQ(guid_name(decoded.format), row.file_format);
    // "auto" and "8-bit" both lead to 8-bit samples for an indexed image, so only an explicit
    // "16-bit" needs the wide layout.
    const bool wide = std::strcmp(row.sample_format, "16-bit") == 0;
    const char* as = row.alpha ? (wide ? "R'G'B'A u16" : "R'G'B'A u8")
                               : (wide ? "R'G'B' u16" : "R'G'B' u8");
    // Whole buffers are compared, which works because the quality is 100 and the layout requested
    // from the host has the same channels and depth as the file.
    EXPECT_EQ(decoded.pixels, read_pixels(made.layer, as));
    gimp_image_delete(made.image);
}

// More than black and white, so "auto" cannot fall back to one bit per pixel and has to write
// colour.
const std::vector<guint8> kPalette = {255, 0, 0, 0, 128, 255, 20, 200, 40, 250, 250, 0, 9, 9, 9};

INSTANTIATE_TEST_SUITE_P(
    Maps, ExportIndexed,
    ::testing::Values(IndexedRow{"colour", kPalette, false, "auto", "24bppRGB"},
                      IndexedRow{"colour_alpha", kPalette, true, "auto", "32bppRGBA"},
                      IndexedRow{"black_white_alpha", {0, 0, 0, 255, 255, 255}, true, "auto",
                                 "32bppRGBA"},
                      // An explicit format writes black and white as colour.
                      IndexedRow{"black_white_as_16bit", {0, 0, 0, 255, 255, 255}, false, "16-bit",
                                 "48bppRGB"},
                      IndexedRow{"black_white_as_8bit", {255, 255, 255, 0, 0, 0}, false, "8-bit",
                                 "24bppRGB"}),
    [](const ::testing::TestParamInfo<IndexedRow>& info) { return std::string(info.param.label); });

// ---- Settings reach the encoder -------------------------------------------------

TEST(ExportSettings, QualityAndAlphaQualityReachTheirPlanes) {
    const ImageKind kind{GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true};
    const TestImage made = make_pattern_image(kind, 96, 64);
    ASSERT_NE(made.layer, nullptr);
    // Read once, since the runs only export the layer and leave its pixels as they are.
    const std::vector<guint8> shown = read_pixels(made.layer, "R'G'B'A u16", true);
    const struct {
        const char* name;
        int quality;
        int alpha_quality;
        // False demands a visible loss, not merely permits one. A quality argument that never
        // reached its plane would leave that plane exact and fail the run.
        bool colour_exact;
        bool alpha_exact;
    } kRuns[] = {{"lossless", 100, 100, true, true},
                 {"lossy", 40, 100, false, true},
                 {"lossy_alpha", 100, 20, true, false}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.name);
        const std::string path = work_path(std::string(run.name) + ".jxr");
        const PdbResult result = export_image(
            kExport, made.image, path,
            {{"quality", run.quality}, {"alpha-quality", run.alpha_quality}});
        ASSERT_TRUE(result.ok()) << result.message;
        const ReferenceImage decoded = decode_own_format(path);
        ASSERT_EQ(decoded.pixels.size(), shown.size());
        bool colour_exact = true, alpha_exact = true;
        // Steps over 16-bit samples, two bytes each. Sample number i / 2 is alpha when its
        // remainder by 4 is 3, so the first alpha sample is at byte 6.
        for (std::size_t i = 0; i < shown.size(); i += 2) {
            const bool alpha = (i / 2) % 4 == 3;
            const bool same = decoded.pixels[i] == shown[i] && decoded.pixels[i + 1] == shown[i + 1];
            (alpha ? alpha_exact : colour_exact) &= same;
        }
        EXPECT_EQ(colour_exact, run.colour_exact);
        EXPECT_EQ(alpha_exact, run.alpha_exact);
    }
    gimp_image_delete(made.image);
}

TEST(ExportSettings, ChoicesAcceptEveryNickAndRefuseOthers) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 40, 40);
    ASSERT_NE(made.layer, nullptr);
    // One argument is varied at a time while the others keep their defaults, so a failure points
    // at a single value.
    const struct {
        const char* argument;
        std::vector<const char*> nicks;
    } kChoices[] = {
        {"overlap", {"auto", "none", "one", "two"}},
        {"subsampling", {"y-only", "420", "422", "444"}},
        {"tiling", {"none", "256", "512", "1024"}},
        {"sample-format", {"auto", "8-bit", "16-bit", "half", "float"}},
    };
    for (const auto& choice : kChoices) {
        for (const char* nick : choice.nicks) {
            const std::string path = work_path(std::string(choice.argument) + "-" + nick + ".jxr");
            const PdbResult result = export_image(kExport, made.image, path, {{choice.argument, nick}});
            EXPECT_TRUE(result.ok()) << choice.argument << "=" << nick << ": " << result.message;
            // rfind from position 0 returns 0 only when the text starts with the word, so anything
            // else means jxrlib could decode the file.
            EXPECT_NE(file_format(path).rfind("undecodable", 0), 0u) << choice.argument << "=" << nick;
        }
        // A value outside the list has to fail the call, not be replaced silently by a default.
        const PdbResult refused =
            export_image(kExport, made.image, work_path("refused.jxr"), {{choice.argument, "bogus"}});
        EXPECT_FALSE(refused.ok()) << choice.argument << " took an unknown value";
    }
    gimp_image_delete(made.image);
}

// ---- Metadata and the profile ------------------------------------------------------

bool holds(const std::vector<U8>& block, const char* text) {
    // Built from the whole range, so a NUL byte inside a binary block does not cut the search
    // short.
    return std::string(block.begin(), block.end()).find(text) != std::string::npos;
}

// The 16-bit image is exported at two integer depths, because integer files are the ones that keep
// the image's profile.
TEST(ExportMetadata, ProfileExifXmpIptcAndCommentReachTheFileUpdated) {
    for (const char* sample_format : {"8-bit", "16-bit"}) {
        SCOPED_TRACE(sample_format);
        const MetadataImage image = image_with_metadata({GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, kWidth, kHeight);
        ASSERT_FALSE(image.profile.empty());
        const std::string path = work_path(std::string("metadata-") + sample_format + ".jxr");
        const PdbResult result = export_image(
            kExport, image.made.image, path,
            {{"sample-format", sample_format}, {"include-exif", true}, {"include-xmp", true},
             {"include-iptc", true}, {"include-color-profile", true}, {"include-comment", true}});
        ASSERT_TRUE(result.ok()) << result.message;
        const FileMetadata m = file_metadata(path);
        EXPECT_EQ(std::string(m.icc_profile.begin(), m.icc_profile.end()), image.profile);
        // IFD0's text tags travel as the container's own fields.
        EXPECT_EQ(m.descriptive.camera_make, "export3 camera");
        // Only the beginning is fixed, so the check survives a change of the minor version.
        EXPECT_EQ(m.descriptive.software.rfind("GIMP 3", 0), 0u) << m.descriptive.software;
        // The time depends on when the test runs, so its presence is all that can be checked.
        EXPECT_FALSE(m.descriptive.date_time.empty());
        EXPECT_EQ(m.descriptive.image_description, "export3 comment");
        // The image was given 4000 here; the export must write the real width, 37.
        EXPECT_EQ(exif_tag(m, "Exif.Photo.PixelXDimension"), std::to_string(kWidth));
        EXPECT_EQ(exif_tag(m, "Exif.GPSInfo.GPSLatitudeRef"), "N");
        EXPECT_NE(exif_tag(m, "Exif.Photo.UserComment").find("export3 comment"), std::string::npos);
        EXPECT_TRUE(holds(m.xmp, "export3 title"));
        // XMP may write a simple property as an element or as an attribute, and both forms are
        // valid.
        EXPECT_TRUE(holds(m.xmp, "<tiff:Orientation>1</tiff:Orientation>") ||
                    holds(m.xmp, "tiff:Orientation=\"1\""))
            << "the pixels are exported as shown: " << std::string(m.xmp.begin(), m.xmp.end());
        EXPECT_TRUE(holds(m.xmp, "image/vnd.ms-photo"));
        EXPECT_TRUE(holds(m.iptc, "export3keyword"));
        EXPECT_EQ(m.descriptive.camera_make, "export3 camera");
        gimp_image_delete(image.made.image);
    }
}

TEST(ExportMetadata, StandardArgumentsTurnedOffLeaveEachOut) {
    // One image serves all the runs, so an export that stripped metadata from it would make the
    // following runs fail.
    const MetadataImage image = image_with_metadata({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, kWidth, kHeight);
    const struct {
        const char* off;
    } kRuns[] = {{"include-exif"}, {"include-xmp"}, {"include-iptc"}, {"include-color-profile"},
                 {"include-comment"}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.off);
        std::vector<PdbArg> args = {{"include-exif", true}, {"include-xmp", true},
                                    {"include-iptc", true}, {"include-color-profile", true},
                                    {"include-comment", true}};
        // Starts from everything on and swaps in a single false, so each run differs from full
        // metadata by one argument.
        for (PdbArg& a : args)
            if (a.name() == run.off) a = PdbArg(run.off, false);
        const std::string path = work_path(std::string("without-") + run.off + ".jxr");
        const PdbResult result = export_image(kExport, image.made.image, path, args);
        ASSERT_TRUE(result.ok()) << result.message;
        const FileMetadata m = file_metadata(path);
        const std::string off = run.off;
        // Comparing the two truth values checks both directions: the block that was turned off is
        // missing, and the other blocks are still there.
        EXPECT_EQ(m.exif.empty(), off == "include-exif");
        EXPECT_EQ(m.xmp.empty(), off == "include-xmp");
        EXPECT_EQ(m.iptc.empty(), off == "include-iptc");
        EXPECT_EQ(m.icc_profile.empty(), off == "include-color-profile");
        // The user comment lives in the Exif blob, so the run without Exif has nowhere to look for
        // it.
        if (off != "include-exif") {
            EXPECT_EQ(exif_tag(m, "Exif.Photo.UserComment").find("export3 comment") ==
                          std::string::npos,
                      off == "include-comment");
        }
    }
    gimp_image_delete(image.made.image);
}

TEST(ExportMetadata, HalfAndFloatFilesCarryNoProfile) {
    for (const char* sample_format : {"half", "float"}) {
        const MetadataImage image = image_with_metadata({GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, kWidth, kHeight);
        const std::string path = work_path(std::string("scrgb-") + sample_format + ".jxr");
        // The profile is requested and must still be left out: the samples have been converted to
        // linear sRGB, and the Adobe RGB profile would describe them wrongly.
        const PdbResult result = export_image(kExport, image.made.image, path,
                                              {{"sample-format", sample_format},
                                               {"include-exif", true},
                                               {"include-color-profile", true}});
        ASSERT_TRUE(result.ok()) << result.message;
        const FileMetadata m = file_metadata(path);
        EXPECT_TRUE(m.icc_profile.empty()) << sample_format;
        // Shows that the other metadata arrived, so the empty profile is not just the sign of a
        // file without any.
        EXPECT_EQ(m.descriptive.camera_make, "export3 camera") << sample_format;
        gimp_image_delete(image.made.image);
    }
}

TEST(ExportMetadata, HalfSamplesAreConvertedFromTheImagesProfileToLinearSrgb) {
    // Adobe RGB's pure green lies outside sRGB: as linear sRGB its red and
    // blue are below 0, which only a conversion (not a copy) gives.
    const ImageKind kind{GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false};
    std::vector<float> pixels(std::size_t(4) * 4 * 3, 0.0f);
    // The second of every three floats is green, so all 16 pixels are pure green.
    for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i + 1] = 1.0f;
    const TestImage made = make_image(kind, 4, 4, "RGB float", pixels.data());
    ASSERT_NE(made.layer, nullptr);
    GObjectPtr<GimpColorProfile> adobe(gimp_color_profile_new_rgb_adobe());
    // The samples are linear light, so the profile needs linear curves too; Adobe RGB's own has a
    // gamma curve. The primaries stay the same.
    GObjectPtr<GimpColorProfile> linear_adobe(
        gimp_color_profile_new_linear_from_color_profile(adobe.get()));
    ASSERT_TRUE(gimp_image_set_color_profile(made.image, linear_adobe.get()));
    const std::vector<float> shown = read_samples<float>(made.layer, "RGB float");
    // Checks the reference before the export. Adobe green is about -0.40 red and -0.04 blue in
    // linear sRGB, so the limits of -0.3 and -0.02 leave some room yet still catch values clipped
    // to 0.
    ASSERT_LT(shown[0], -0.3f) << "GIMP itself shows Adobe green outside sRGB";
    const std::string path = work_path("adobe-red.jxr");
    ASSERT_TRUE(export_image(kExport, made.image, path, {{"quality", 100}, {"sample-format", "float"}}).ok());
    const ReferenceImage decoded = decode_own_format(path);
    ASSERT_GE(decoded.err, 0);
    ASSERT_EQ(guid_name(decoded.format), "128bppRGBFloat");
    float rgb[3];
    // Takes the first three floats of the first pixel and leaves its padding float. The other
    // pixels have the same colour.
    std::memcpy(rgb, decoded.pixels.data(), sizeof rgb);
    EXPECT_LT(rgb[0], -0.3f) << "red of Adobe green, clipped?";
    EXPECT_LT(rgb[2], -0.02f) << "blue of Adobe green, clipped?";
    EXPECT_NEAR(rgb[0], shown[0], 1e-4) << "as GIMP shows it";
    gimp_image_delete(made.image);
}

// ---- Run modes ---------------------------------------------------------------------

// Another image's sample format is not this one's: it starts at "auto".
TEST(ExportRunModes, LastValuesRunUsesTheStoredSettingsAndTheImagesOwnDepth) {
    std::string error;
    // The stored "16-bit" is there to be ignored: an 8-bit image must still become 8-bit, and a
    // float image float. The stored overlap, in contrast, must be used.
    ASSERT_TRUE(store_last_values(kExport, {{"overlap", "two"}, {"sample-format", "16-bit"}}, &error))
        << error;
    for (const ImageKind& kind : all_image_kinds()) {
        if (kind.base == GIMP_INDEXED) continue;
        SCOPED_TRACE(kind_name(kind));
        const TestImage made = make_pattern_image(kind, 16, 16);
        const std::string path = work_path("last-" + kind_name(kind) + ".jxr");
        const PdbResult result = export_image(kExport, made.image, path, {}, GIMP_RUN_WITH_LAST_VALS);
        ASSERT_TRUE(result.ok()) << result.message;
        // The expectation is the one for "auto", computed from this image's own precision.
        EXPECT_EQ(file_format(path), auto_format(kind));
        EXPECT_EQ(file_coded_settings(path).overlap, 3) << "two-level, as stored";
        gimp_image_delete(made.image);
    }
    // Keeps the stored overlap and sample format from reaching later last-values runs.
    forget_last_values(kExport);
}

// ---- Failures keep the old file --------------------------------------------------------

const char kOldContents[] = "old contents that must survive";

// Each caller passes a folder name of its own, so the listing it checks afterwards holds nothing
// but its target and what the export left behind.
std::string existing_target(const std::string& folder) {
    const std::string dir = work_path(folder);
    run_command({"mkdir", "-p", dir});
    const std::string path = dir + "/target.jxr";
    write_file(path, kOldContents);
    return path;
}

TEST(ExportFaults, FileSizeLimitLeavesTheTargetAndNoTemporaryFile) {
    const std::string path = existing_target("size-limit");
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true}, 256, 256);
    // The lambda bounds the life of the limit: it is lifted when the export returns, before the
    // results are read and the image is deleted.
    const PdbResult result = [&] {
        // Placed on the parent process, not on the test itself. The image has 256 x 256 pixels of
        // 8 bytes, 524288 bytes or 32 times the limit, and quality 100 keeps the coded file large.
        const FileSizeLimit limit(getppid(), 16 * 1024);  // for the one export
        EXPECT_TRUE(limit.set);
        return export_image(kExport, made.image, path, {{"quality", 100}});
    }();
    EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR);
    // The whole message is compared, so the system's reason must come through and not a general
    // encoder error.
    EXPECT_EQ(result.message, "Could not write '" + path + "': " + std::strerror(EFBIG));
    EXPECT_EQ(read_file(path), kOldContents);
    // The full listing is compared: a partly written temporary file would appear as a second name.
    EXPECT_EQ(folder_entries(work_path("size-limit")), std::vector<std::string>{"target.jxr"});
    gimp_image_delete(made.image);
}

TEST(ExportFaults, MissingFolderAndFolderTargetAreRefused) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8, 8);
    const std::string nowhere = work_path("no-such-folder/x.jxr");
    const PdbResult missing = export_image(kExport, made.image, nowhere);
    EXPECT_EQ(missing.status, GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(missing.message, "Could not write '" + nowhere + "': " + std::strerror(ENOENT));

    // The folder carries the name of a picture, so its extension alone gives no reason to refuse
    // it.
    const std::string folder = work_path("holder/picture.jxr");
    run_command({"mkdir", "-p", folder});
    write_file(folder + "/inside", "kept");
    // The host itself refuses a folder as the file argument.
    const PdbResult onto_folder = export_image(kExport, made.image, folder);
    EXPECT_FALSE(onto_folder.ok());
    EXPECT_EQ(read_file(folder + "/inside"), "kept");
    // Still one entry: the folder was neither renamed nor joined by a temporary file.
    EXPECT_EQ(folder_entries(work_path("holder")), std::vector<std::string>{"picture.jxr"});
    gimp_image_delete(made.image);
}

TEST(ExportFaultsUnprivileged, FolderThatIsNotWritableLeavesTheTarget) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any folder; the unprivileged session runs this";
    const std::string path = existing_target("read-only");
    // Takes write permission from the folder, not from target.jxr, so the refusal comes from the
    // folder and shows that the export needs to create an entry there.
    run_command({"chmod", "0555", work_path("read-only")});
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8, 8);
    const PdbResult result = export_image(kExport, made.image, path);
    // Restored before the checks, so the folder is writable again for later runs whatever they
    // find.
    run_command({"chmod", "0755", work_path("read-only")});
    EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR);
    EXPECT_EQ(result.message, "Could not write '" + path + "': " + std::strerror(EACCES));
    EXPECT_EQ(read_file(path), kOldContents);
    EXPECT_EQ(folder_entries(work_path("read-only")), std::vector<std::string>{"target.jxr"});
    gimp_image_delete(made.image);
}

TEST(ExportRegistration, HandlesTheThreeExtensionsAndTheMimeType) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8, 8);
    for (const char* extension : {"jxr", "wdp", "hdp"}) {
        const std::string path = work_path(std::string("by-extension.") + extension);
        // Goes through the host's general save procedure, which has to find the exporter by the
        // file's extension; the other cases name the exporter themselves.
        const PdbResult saved = call_procedure(
            "gimp-file-save", {{"run-mode", int(GIMP_RUN_NONINTERACTIVE)}, {"image", made.image},
                               {"file", path}});
        ASSERT_TRUE(saved.ok()) << extension << ": " << saved.message;
        const std::string bytes = read_file(path);
        // These are the first three bytes of a JPEG XR file. They prove that this exporter was
        // chosen, since a call that merely succeeds could have written another format.
        EXPECT_EQ(bytes.substr(0, 3), std::string("II\xBC", 3)) << extension;
    }
    gimp_image_delete(made.image);
}

}  // namespace
