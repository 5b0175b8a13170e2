// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load" in the real GIMP 3 host: every format at the file's own
// precision, read back through GEGL; routing by name and by content; the
// profile and metadata with the host's pass after the load (orientation,
// colour space, resolution, comment); damaged files; the sandbox's refusals.
#include <gtest/gtest.h>

#include "shell/gexiv2_compat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/decode/decode_failure.h"
#include "fixtures/comment_rows.h"
#include "fixtures/dying_files.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/load_format_rows.h"
#include "fixtures/process_status.h"
#include "fixtures/reference_decode.h"
#include "fixtures/refused_files.h"
#include "fixtures/sandbox_overrides.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"
#include "shell/image_layout.h"

namespace {

// ---- Every format at its own precision -------------------------------------

class Load3Format : public ::testing::TestWithParam<FormatRow> {};

// One body serves both suites below. The row gives the fixture's pixels as well as the babl format
// they are read back in, so the comparison is of raw bytes with no tolerance, and a load that went
// through a lower precision would show in the values.
TEST_P(Load3Format, KeepsEveryValueAtTheImagesOwnPrecision) {
    const FormatRow& row = GetParam();
    const std::string path = work_path(std::string("full-") + row.name + ".jxr");
    const std::vector<U8> expected = write_format_fixture(row, path);
    ASSERT_FALSE(expected.empty());

    // The procedure is called by its name, so this case does not depend on how the host picks a
    // loader for the file.
    const PdbResult loaded = load_file("file-jxr-load", path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    GimpImage* image = loaded.image();
    EXPECT_EQ(gimp_image_get_precision(image), precision_for(row.layout));
    EXPECT_EQ(gimp_image_get_base_type(image), row.layout.grey ? GIMP_GRAY : GIMP_RGB);
    GimpLayer* layer = only_layer(image);
    // The reads below need a layer, and a null here also covers an image that came with more than
    // one.
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(gimp_drawable_has_alpha(GIMP_DRAWABLE(layer)), row.layout.alpha);
    const std::vector<guint8> got = read_pixels(layer, row.babl);
    EXPECT_EQ(std::vector<U8>(got.begin(), got.end()), expected);
    gimp_image_delete(image);
}

// gtest accepts only letters, digits and underscores in a parameter's name and wants it unique
// within the suite, so a row's name has to keep to both.
const auto kFormatName = [](const auto& info) { return std::string("f") + info.param.name; };
INSTANTIATE_TEST_SUITE_P(Formats, Load3Format, ::testing::ValuesIn(precise_format_rows()),
                         kFormatName);
// 8-bit files as jxrlib's own converters give them in GIMP's 8-bit layouts.
INSTANTIATE_TEST_SUITE_P(EightBit, Load3Format, ::testing::ValuesIn(eight_bit_format_rows()),
                         kFormatName);

// Samples of an HDR screenshot: highlights far above 1.0 and a value below
// 0 survive, bit for bit as written.
TEST(Load3Values, HalfHighlightsAboveOneAndNegativeValuesAreKept) {
    // A half ends at 65504, so 60000 still fits, and it is exact because halves of that size lie
    // 32 apart (60000 / 32 = 1875). Of these values only -0.05 is rounded on its way to half.
    const float values[] = {12.5f, 1.0f, 0.5f, -0.05f, 60000.0f, 0.0f};
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    spec.width = 6;
    spec.height = 2;
    // Each value fills red, green and blue of one pixel with alpha 1, and both rows are alike: 6 x
    // 2 pixels of 4 samples make 48 floats.
    std::vector<float> samples;
    for (int y = 0; y < 2; ++y)
        for (float v : values)
            for (int c = 0; c < 4; ++c) samples.push_back(c == 3 ? 1.0f : v);
    const Babl* fish = babl_fish(babl_format("RGBA float"), babl_format("RGBA half"));
    // Two bytes for each half sample, 96 in all. babl counts pixels and not samples, hence the
    // division by 4 in the call below: 48 samples are 12 pixels.
    spec.pixels.resize(samples.size() * 2);
    babl_process(fish, samples.data(), spec.pixels.data(), static_cast<long>(samples.size() / 4));
    const std::string path = work_path("hdr-half.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);

    const PdbResult loaded = load_file("file-jxr-load", path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    GimpLayer* layer = only_layer(loaded.image());
    ASSERT_NE(layer, nullptr);
    const std::vector<guint8> half = read_pixels(layer, "RGBA half");
    // This compares the bits as written; the float read after it checks that GEGL also gives those
    // bits the intended meaning.
    EXPECT_EQ(std::vector<U8>(half.begin(), half.end()), spec.pixels);
    const std::vector<float> floats = read_samples<float>(layer, "RGBA float");
    ASSERT_EQ(floats.size(), samples.size());
    // Index 4 * i is the red sample of pixel i in the first row. The tolerance is relative because
    // a half is: it allows 60 at 60000 and 0.00005 at -0.05, and at 0 it demands exactly 0.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(floats[4 * i], values[i], std::fabs(values[i]) * 1e-3) << i;
    gimp_image_delete(loaded.image());
}

// Black/white files: two-colour indexed images whose map follows the
// file's polarity, each pixel's index its bit.
TEST(Load3Values, BlackWhiteOpensAsTwoColoursInTheFilesPolarity) {
    // Both polarities run over the same packed bits, so a loader that ignored the flag would fail
    // in one of the two rounds.
    for (int black_white : {0, 1}) {
        FixtureSpec spec;
        spec.format = GUID_PKPixelFormatBlackWhite;
        spec.width = 11;
        spec.height = 3;
        spec.black_white = black_white;
        const std::string path = work_path("bilevel-" + std::to_string(black_white) + ".jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        // Packed rows, the first pixel in the top bit; jxrlib's flag says
        // whether a set bit is black.
        const std::vector<U8> packed = fixture_pixels(spec.format, spec.width, spec.height);
        // Eleven pixels take (11 + 7) / 8 = 2 bytes, the last five bits being padding. A width
        // that is no multiple of 8 makes a reader that runs rows together go wrong from the second
        // row on.
        const std::size_t row_bytes = (spec.width + 7) / 8;
        std::vector<U8> grey;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                // Pixel 10, for example, is in byte 1 at shift 7 - 2 = 5. The shift binds tighter
                // than the mask, so the expression needs no further brackets.
                const bool set = packed[y * row_bytes + x / 8] >> (7 - x % 8) & 1;
                // With the flag at 1 a set bit gives 0 (black) and a clear one 255; with the flag
                // at 0 it is the other way round.
                grey.push_back(set == (black_white != 0) ? 0 : 255);
            }

        const PdbResult loaded = load_file("file-jxr-load", path);
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        EXPECT_EQ(gimp_image_get_base_type(loaded.image()), GIMP_INDEXED);
        GimpLayer* layer = only_layer(loaded.image());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(gimp_drawable_type(GIMP_DRAWABLE(layer)), GIMP_INDEXED_IMAGE);
        EXPECT_EQ(colormap_size(loaded.image()), 2) << black_white;
        // Reading an indexed layer as R'G'B' goes through its colour map, so the indices and the
        // map are checked together: if just one of them were inverted, the colours would come out
        // swapped.
        const std::vector<guint8> shown = read_pixels(layer, "R'G'B' u8");
        ASSERT_EQ(shown.size(), grey.size() * 3);
        bool both = false;
        for (std::size_t i = 0; i < grey.size(); ++i) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(shown[3 * i + c], grey[i]) << "pixel " << i << ", flag " << black_white;
            // Turns true at the first pixel that differs from pixel 0 and stays so. A fixture of
            // one colour could not show a wrong bit order or row stride.
            both = both || grey[i] != grey[0];
        }
        EXPECT_TRUE(both) << "the fixture holds one colour only";
        gimp_image_delete(loaded.image());
    }
}

// ---- Routing ----------------------------------------------------------------

TEST(Load3Routing, HostOpensJpegXrByEachExtensionAndByContent) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    // The first names carry an extension, once in capitals. "route-plain" has none and "route.dat"
    // one that does not stand for JPEG XR, so for those two the content has to decide.
    for (const char* name : {"route.jxr", "route.wdp", "route.hdp", "route.JXR", "route-plain",
                             "route.dat"}) {
        const std::string path = work_path(name);
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbResult loaded = host_load(path);
        ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.message;
        // Only this plug-in opens JPEG XR, at the file's precision.
        EXPECT_EQ(gimp_image_get_precision(loaded.image()), GIMP_PRECISION_HALF_LINEAR) << name;
        gimp_image_delete(loaded.image());
    }
}

// The load has no dialog: every run mode opens the same image.
TEST(Load3Routing, EveryRunModeOpensTheSameImage) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat64bppRGBAHalf;
    spec.width = 9;
    spec.height = 4;
    const std::string path = work_path("modes.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // The expected bytes are decoded from the fixture itself, once and before the loop, so each
    // mode is held to the file and not merely to the mode before it.
    const std::vector<U8> expected = expected_full_precision(decode_own_format(path));
    for (GimpRunMode mode : {GIMP_RUN_NONINTERACTIVE, GIMP_RUN_INTERACTIVE, GIMP_RUN_WITH_LAST_VALS}) {
        const PdbResult loaded = load_file("file-jxr-load", path, mode);
        ASSERT_TRUE(loaded.ok()) << mode << ": " << loaded.message;
        EXPECT_EQ(gimp_image_get_precision(loaded.image()), GIMP_PRECISION_HALF_LINEAR) << mode;
        const std::vector<guint8> got = read_pixels(only_layer(loaded.image()), "RGBA half");
        EXPECT_EQ(std::vector<U8>(got.begin(), got.end()), expected) << mode;
        gimp_image_delete(loaded.image());
    }
}

// ---- Profiles ---------------------------------------------------------------

// A made profile's header holds the second it was made in.
std::string without_creation_time(std::string icc) {
    // The ICC header keeps its creation date and time in the 12 bytes from 24 to 35, which are
    // zeroed here. Anything shorter than 36 bytes, such as the empty string of an image without a
    // profile, comes back unchanged, because replacing from an offset past its end would throw.
    if (icc.size() >= 36) icc.replace(24, 12, 12, '\0');
    return icc;
}

// Integer samples carry the profile's curve and keep its bytes as embedded. Half and float samples
// are linear, so their image is expected to hold the linear variant, which the test derives with
// the same libgimp that the host comes with.
TEST(Load3Profile, EmbeddedProfileIsTheImagesOwnInTheVariantOfItsSamples) {
    const std::vector<U8> adobe = adobe_rgb_profile();
    GObjectPtr<GimpColorProfile> parsed(
        gimp_color_profile_new_from_icc_profile(adobe.data(), adobe.size(), nullptr));
    ASSERT_NE(parsed, nullptr);
    GObjectPtr<GimpColorProfile> linear(
        gimp_color_profile_new_linear_from_color_profile(parsed.get()));
    ASSERT_NE(linear, nullptr);
    gsize linear_size = 0;
    // The pointer refers to memory of `linear`, which therefore has to live until the rows below
    // have copied the bytes into their strings.
    const guint8* linear_icc = gimp_color_profile_get_icc_profile(linear.get(), &linear_size);
    const struct {
        const PKPixelFormatGUID* format;
        std::string expected;
    } cases[] = {
        {&GUID_PKPixelFormat24bppRGB, std::string(adobe.begin(), adobe.end())},
        {&GUID_PKPixelFormat48bppRGB, std::string(adobe.begin(), adobe.end())},
        // Linear samples with the profile's curve would be read wrongly.
        {&GUID_PKPixelFormat64bppRGBAHalf,
         std::string(reinterpret_cast<const char*>(linear_icc), linear_size)},
        {&GUID_PKPixelFormat128bppRGBFloat,
         std::string(reinterpret_cast<const char*>(linear_icc), linear_size)},
    };
    for (const auto& c : cases) {
        FixtureSpec spec;
        spec.format = *c.format;
        spec.metadata.icc_profile = adobe;
        const std::string path = work_path("profiled.jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbResult loaded = host_load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        // The linear profile is made once here and once for the image, possibly in different
        // seconds, so the creation time is blanked on both sides; the rest must match byte for
        // byte.
        EXPECT_EQ(without_creation_time(image_profile_bytes(loaded.image())),
                  without_creation_time(c.expected))
            << gimp_image_get_precision(loaded.image());
        gimp_image_delete(loaded.image());
    }
}

// The host's pass after a load would give a file without a profile whose
// Exif names Adobe RGB that profile: scRGB samples are sRGB's primaries.
TEST(Load3Profile, ProfileLessFileGetsNoAdobeRgbFromItsExifColourSpace) {
    // The exposure time is a witness: it has no bearing on colour, so finding it after the load
    // shows that the block arrived and that the profile is not missing merely because the Exif was
    // lost.
    const std::vector<U8> exif =
        exif_tiff({{"Exif.Photo.ColorSpace", "2"}, {"Exif.Photo.ExposureTime", "1/60"}});
    ASSERT_FALSE(exif.empty());
    // The blob is one GIMP takes for Adobe RGB.
    ASSERT_EQ(colorspace_of_exif(exif), GIMP_METADATA_COLORSPACE_ADOBERGB);
    // One linear and one integer format, as the image has to stay without a profile in both cases.
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat64bppRGBAHalf, &GUID_PKPixelFormat24bppRGB}) {
        FixtureSpec spec;
        spec.format = *format;
        spec.metadata.exif = exif;
        const std::string path = work_path("exif-adobe.jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbResult loaded = host_load(path);
        ASSERT_TRUE(loaded.ok()) << loaded.message;
        EXPECT_EQ(image_profile_bytes(loaded.image()), "");
        EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Photo.ExposureTime"), "1/60")
            << "the Exif block did not arrive";
        gimp_image_delete(loaded.image());
    }
}

// A profile of another colour space than the image's, which the host would
// refuse with an error of its own ("Execution error for procedure
// 'gimp-image-set-color-profile'"): the image opens without it, and the host
// prints nothing about it.
TEST(Load3Profile, ProfileOfAnotherColourSpaceIsLeftOutWithoutAHostError) {
    // Takes over the caller's reference: the bytes are copied first because they belong to the
    // profile, which is then released. It must be handed a newly made profile that nobody else
    // goes on using.
    const auto icc = [](GimpColorProfile* p) {
        gsize n = 0;
        const guint8* d = gimp_color_profile_get_icc_profile(p, &n);
        std::vector<U8> bytes(d, d + n);
        g_object_unref(p);
        return bytes;
    };
    // A colour-space signature (header bytes 16 to 19) that names none:
    // lcms2 still reads the profile.
    const auto damaged = [](std::vector<U8> bytes) {
        // The vector came in by value, so the intact `rgb` and `grey` stay usable for the other
        // rows.
        std::copy_n("XYZW", 4, bytes.begin() + 16);
        return bytes;
    };
    const std::vector<U8> grey = icc(gimp_color_profile_new_d65_gray_srgb_trc());
    const std::vector<U8> rgb = adobe_rgb_profile();
    const struct {
        const char* what;
        const PKPixelFormatGUID* format;
        std::vector<U8> profile;
    } cases[] = {
        {"RGB with a grey profile", &GUID_PKPixelFormat24bppRGB, grey},
        {"16-bit RGB with a grey profile", &GUID_PKPixelFormat48bppRGB, grey},
        {"grey with an RGB profile", &GUID_PKPixelFormat8bppGray, rgb},
        {"grey half with an RGB profile", &GUID_PKPixelFormat16bppGrayHalf, rgb},
        {"black and white with a grey profile", &GUID_PKPixelFormatBlackWhite, grey},
        {"RGB with a damaged colour space", &GUID_PKPixelFormat24bppRGB, damaged(rgb)},
        {"grey with a damaged colour space", &GUID_PKPixelFormat8bppGray, damaged(grey)},
    };
    for (const auto& c : cases) {
        // Shows that libgimp can parse each profile, so a profile missing after the load was left
        // out for its colour space and not because it was unreadable.
        GObjectPtr<GimpColorProfile> readable(gimp_color_profile_new_from_icc_profile(
            c.profile.data(), c.profile.size(), nullptr));
        ASSERT_NE(readable, nullptr) << c.what;
        FixtureSpec spec;
        spec.format = *c.format;
        spec.metadata.icc_profile = c.profile;
        // The artist is a witness that leaving out the profile does not take the rest of the
        // metadata with it.
        spec.metadata.descriptive.artist = "Ada Lovelace";
        const std::string path = work_path("misfit.jxr");
        ASSERT_GE(write_fixture(path, spec), 0) << c.what;
        // The log keeps growing over the session, so its length is noted and only what is added
        // after this point is judged. The slice below is cut after the image is deleted, so
        // messages printed by then count too.
        const std::size_t before = host_log_now().size();
        const PdbResult loaded = host_load(path);
        ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.message;
        EXPECT_EQ(image_profile_bytes(loaded.image()), "") << c.what;
        EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Image.Artist"), "Ada Lovelace") << c.what;
        gimp_image_delete(loaded.image());
        const std::string printed = host_log_now().substr(before);
        EXPECT_EQ(printed.find("Execution error"), std::string::npos) << c.what << ": " << printed;
        // Without its first letter the word matches "Profile" as well as "profile".
        EXPECT_EQ(printed.find("rofile"), std::string::npos) << c.what << ": " << printed;
    }
}

// ---- Metadata ---------------------------------------------------------------

TEST(Load3Metadata, ExifGpsXmpIptcAndDescriptiveFieldsArriveThroughEveryRoute) {
    const FixtureSpec spec = photo_spec(16, 8);
    const std::string path = work_path("photo.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // The direct call shows what the plug-in attaches by itself; the second round adds the host's
    // own pass over the metadata, which must neither drop nor change any of these values.
    for (bool through_host : {false, true}) {
        const char* where = through_host ? "gimp-file-load" : "file-jxr-load";
        const PdbResult loaded = through_host ? host_load(path) : load_file("file-jxr-load", path);
        ASSERT_TRUE(loaded.ok()) << where << ": " << loaded.message;
        GimpImage* image = loaded.image();
        const std::vector<U8> adobe = adobe_rgb_profile();
        EXPECT_EQ(image_profile_bytes(image), std::string(adobe.begin(), adobe.end())) << where;
        EXPECT_EQ(metadata_tag(image, "Exif.Image.Artist"), "Ada Lovelace") << where;
        EXPECT_EQ(metadata_tag(image, "Exif.Image.Copyright"), "(c) 2026 Ada Lovelace") << where;
        EXPECT_EQ(metadata_tag(image, "Exif.Image.ImageDescription"), "Harbour at dusk") << where;
        // Three rationals for degrees, minutes and seconds: 35/1 40/1 0/1 is 35 degrees 40
        // minutes, and the reference tag beside it says north.
        EXPECT_EQ(metadata_tag(image, "Exif.GPSInfo.GPSLatitude"), "35/1 40/1 0/1") << where;
        EXPECT_EQ(metadata_tag(image, "Exif.GPSInfo.GPSLatitudeRef"), "N") << where;
        EXPECT_EQ(metadata_tag(image, "Exif.GPSInfo.GPSLongitude"), "139/1 45/1 0/1") << where;
        EXPECT_EQ(metadata_tag(image, "Exif.GPSInfo.GPSAltitude"), "40/1") << where;
        EXPECT_EQ(metadata_tag(image, "Xmp.xmp.Rating"), "4") << where;
        // The caption goes beyond the description by a dash and a character outside ASCII, so it
        // cannot have been filled in from the description, and its UTF-8 has to come through
        // whole.
        EXPECT_EQ(metadata_tag(image, "Iptc.Application2.Caption"), "Harbour at dusk \u2014 \u6e2f")
            << where;
        EXPECT_EQ(metadata_tag(image, "Iptc.Application2.Byline"), "Ada Lovelace") << where;
        EXPECT_EQ(comment_of(image), "Harbour at dusk") << where;
        gimp_image_delete(image);
    }
}

TEST(Load3Metadata, FileWithoutMetadataGivesAnImageWithoutAny) {
    FixtureSpec spec;
    const std::string path = work_path("bare.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    // Loading through the host lets its pass after the load run too, which must not add a tag, a
    // comment or a profile of its own.
    const PdbResult loaded = host_load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Image.Artist"), "");
    EXPECT_EQ(metadata_tag(loaded.image(), "Xmp.xmp.Rating"), "");
    EXPECT_EQ(comment_of(loaded.image()), "");
    EXPECT_EQ(image_profile_bytes(loaded.image()), "");
    gimp_image_delete(loaded.image());
}

// The file's orientation turns the pixels once, whatever its Exif and XMP
// say: the host's own turn by the metadata must not follow.
TEST(Load3Metadata, RotatedFileOpensTurnedExactlyOnce) {
    // The sides differ, so a quarter turn shows in the size as well as in the pixels.
    FixtureSpec upright;
    upright.format = GUID_PKPixelFormat24bppRGB;
    upright.width = 6;
    upright.height = 3;
    const std::string upright_path = work_path("upright.jxr");
    ASSERT_GE(write_fixture(upright_path, upright), 0);
    const PdbResult reference = host_load(upright_path);
    ASSERT_TRUE(reference.ok()) << reference.message;
    // GIMP's own quarter turn clockwise, as the file asks.
    ASSERT_TRUE(gimp_image_rotate(reference.image(), GIMP_ROTATE_DEGREES90));

    // The copy keeps the upright file's format and size. Orientation is then stated three times,
    // in the header, the XMP and the Exif, where 6 asks for a quarter turn clockwise; a loader
    // that followed more than one of them would turn too far.
    FixtureSpec turned = upright;
    turned.orientation = O_RCW;
    turned.metadata.xmp = xmp_packet("<tiff:Orientation>6</tiff:Orientation>",
                                     "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"");
    turned.metadata.exif = exif_tiff({{"Exif.Image.Orientation", "6"}});
    const std::string path = work_path("turned.jxr");
    ASSERT_GE(write_fixture(path, turned), 0);
    for (bool through_host : {false, true}) {
        const char* where = through_host ? "gimp-file-load" : "file-jxr-load";
        const PdbResult loaded = through_host ? host_load(path) : load_file("file-jxr-load", path);
        ASSERT_TRUE(loaded.ok()) << where << ": " << loaded.message;
        // 6 x 3 turned once is 3 x 6, and a second quarter turn would bring 6 x 3 back. A turn in
        // the wrong direction has the right size too, so the pixels are compared as well.
        EXPECT_EQ(gimp_image_get_width(loaded.image()), 3) << where;
        EXPECT_EQ(gimp_image_get_height(loaded.image()), 6) << where;
        EXPECT_EQ(read_pixels(only_layer(loaded.image()), "R'G'B' u8"),
                  read_pixels(only_layer(reference.image()), "R'G'B' u8"))
            << where;
        // What stays attached says the pixels are upright.
        for (const char* tag : {"Exif.Image.Orientation", "Xmp.tiff.Orientation"}) {
            // Orientation 1 is the upright one. It may read as the number or as exiv2's words for
            // it, "top, left", and a tag that is gone altogether says nothing wrong either.
            const std::string value = metadata_tag(loaded.image(), tag);
            EXPECT_TRUE(value == "" || value == "top, left" || value == "1")
                << where << ", " << tag << " = " << value;
        }
        gimp_image_delete(loaded.image());
    }
    // Released only now because both rounds compare their pixels with it.
    gimp_image_delete(reference.image());
}

// The header's resolution, not the Exif one the host would take.
TEST(Load3Metadata, ResolutionIsTheFilesOwn) {
    // The two values differ from each other and from the 72 in the XMP, so swapped axes and a
    // resolution taken from the metadata would both be noticed.
    FixtureSpec spec;
    spec.xres = 300;
    spec.yres = 150;
    // exiv2 takes XMP's resolution for Exif's, which the host would use.
    spec.metadata.xmp = xmp_packet(
        "<tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72/1</tiff:YResolution>"
        "<tiff:ResolutionUnit>2</tiff:ResolutionUnit>",
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"");
    const std::string path = work_path("resolution.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbResult loaded = host_load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    // The rival value has to be there, or the header's resolution would win without a contest and
    // the case would prove nothing.
    ASSERT_EQ(metadata_tag(loaded.image(), "Xmp.tiff.XResolution"), "72/1")
        << "the XMP did not arrive";
    gdouble x = 0, y = 0;
    ASSERT_TRUE(gimp_image_get_resolution(loaded.image(), &x, &y));
    EXPECT_NEAR(x, 300, 1e-3);
    EXPECT_NEAR(y, 150, 1e-3);
    gimp_image_delete(loaded.image());

    // A file that never told its resolution keeps GIMP's default.
    FixtureSpec none;
    none.set_resolution = false;
    const std::string bare = work_path("no-resolution.jxr");
    ASSERT_GE(write_fixture(bare, none), 0);
    const PdbResult plain = host_load(bare);
    ASSERT_TRUE(plain.ok()) << plain.message;
    // x and y still hold 300 and 150 from the first file, so the call itself must succeed before
    // they are looked at again.
    ASSERT_TRUE(gimp_image_get_resolution(plain.image(), &x, &y));
    // Only a lower bound is checked, so the case does not depend on which default resolution this
    // GIMP session uses.
    EXPECT_GT(x, 1);
    EXPECT_GT(y, 1);
    gimp_image_delete(plain.image());
}

// Keeps the rows marked `every_host`, in the table's order. The suite below makes one case of
// each.
std::vector<CommentRow> every_host_comments() {
    std::vector<CommentRow> rows;
    for (const CommentRow& row : kComments) {
        if (row.every_host) rows.push_back(row);
    }
    return rows;
}

// A null field in the row leaves that field out of the file. A null expectation stands for an
// empty text from comment_of(), which is what an image without the parasite gives.
class Load3Comment : public ::testing::TestWithParam<CommentRow> {};

TEST_P(Load3Comment, IsTheOneGimpTakesFromTheFilesFields) {
    const CommentRow& row = GetParam();
    FixtureSpec spec;
    if (row.user_comment) spec.metadata.exif = exif_tiff({{"Exif.Photo.UserComment", row.user_comment}});
    if (row.description) spec.metadata.descriptive.image_description = row.description;
    // The row's text is placed inside rdf:Alt as it stands, so it has to bring any list items and
    // language attributes it needs.
    if (row.xmp_description)
        spec.metadata.xmp = xmp_packet(std::string("<dc:description><rdf:Alt>") +
                                           row.xmp_description + "</rdf:Alt></dc:description>",
                                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
    const std::string path = work_path(std::string("comment-") + row.label + ".jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbResult loaded = host_load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(comment_of(loaded.image()), row.expected ? row.expected : "");
    gimp_image_delete(loaded.image());
}

// The label is used as gtest's name for the case and also in the file name, so it must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, Load3Comment, ::testing::ValuesIn(every_host_comments()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Damaged files ----------------------------------------------------------

// The shared refused files, and those that only GIMP 3's load is held to.
std::vector<RefusedFile> refused_files() {
    // The shared function has to run before `source` is read back below, since nothing else here
    // writes that file. The leading :: is needed because the plain name would find this function,
    // which takes no argument.
    const std::string source = work_path("refused-source.jxr");
    std::vector<RefusedFile> files = ::refused_files(source);
    EXPECT_FALSE(files.empty());
    std::vector<U8> three;
    EXPECT_TRUE(read_file_bytes(source, &three));
    // Only the pixel format is changed in a copy of the source file's bytes, so the format is the
    // one reason left for a refusal.
    EXPECT_TRUE(patch_pixel_format(&three, GUID_PKPixelFormat24bpp3Channels));
    files.push_back({"three-channels", three, "unsupported pixel format (24bpp3Channels)"});
    // Small files that claim huge images, refused before any buffer exists.
    files.push_back({"codestream-32768", claimed_size_file(32768, 32768, false),
                     "The file's header declares 800 x 600 pixels, but its coded image has "
                     "32,768 x 32,768 pixels."});
    // The cause is looked for as part of the message, so it can stop before the limit's own
    // wording, which this row leaves open.
    files.push_back({"claims-65536", claimed_size_file(65536, 65536, true),
                     "The file declares 65,536 x 65,536 pixels, more than its "});
    return files;
}

TEST(Load3Refusal, DamagedFilesEndWithTheirCauseAndTheFileAndNoImage) {
    for (const RefusedFile& f : refused_files()) {
        // JPEG XR's magic lets the host send the text file elsewhere: only
        // the .jxr name routes it here.
        const std::string name = "refused-" + f.name + ".jxr";
        const std::string path = work_path(name);
        ASSERT_TRUE(write_file_bytes(path, f.bytes)) << f.name;
        // The plug-in's message has to come through the host's generic load as well, with the same
        // status and the file's name.
        for (bool through_host : {false, true}) {
            // Counted anew for each request, so images that were already open do not matter; only
            // one that this request left behind would raise the number.
            const int before = image_count();
            const PdbResult result =
                through_host ? host_load(path) : load_file("file-jxr-load", path);
            const std::string where = f.name + (through_host ? ", gimp-file-load" : "");
            EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR) << where;
            EXPECT_NE(result.message.find(f.cause), std::string::npos) << where << ": " << result.message;
            EXPECT_NE(result.message.find(name), std::string::npos) << where << ": " << result.message;
            EXPECT_EQ(result.image(), nullptr) << where;
            EXPECT_EQ(image_count(), before) << where << " left an image";
        }
    }
}

TEST(Load3Refusal, EmptyFileIsRefusedWithItsCause) {
    const std::string path = work_path("empty.jxr");
    // An empty byte list makes a file of length zero that does exist, so the expected cause is the
    // emptiness and not a missing file.
    ASSERT_TRUE(write_file_bytes(path, {}));
    const int before = image_count();
    const PdbResult result = load_file("file-jxr-load", path);
    EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR);
    EXPECT_NE(result.message.find("The file is empty."), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("empty.jxr"), std::string::npos) << result.message;
    EXPECT_EQ(image_count(), before);
}

// Wider than any image GIMP creates: the host refuses the image.
TEST(Load3Refusal, ImageTheHostRefusesEndsWithAMessageAndNoImage) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    // Sixteen pixels past GIMP's largest side. With one row of one byte a pixel the buffer is only
    // as many bytes as the image is wide, so the width is the only extreme thing about the file.
    spec.width = GIMP_MAX_IMAGE_SIZE + 16;
    spec.height = 1;
    spec.pixels.assign(static_cast<size_t>(spec.width), 0x80);
    const std::string path = work_path("wider-than-gimp.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const int before = image_count();
    const PdbResult result = load_file("file-jxr-load", path);
    EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR);
    EXPECT_NE(result.message.find("wider-than-gimp.jxr"), std::string::npos) << result.message;
    // The width is expected as plain digits here, without the thousands separators that the
    // messages for claimed sizes above have.
    EXPECT_NE(result.message.find(std::to_string(spec.width)), std::string::npos) << result.message;
    EXPECT_EQ(image_count(), before);
}

// ---- The sandbox ------------------------------------------------------------

constexpr char kDied[] = "The JPEG XR decoder died of signal SIG";
// Shares no beginning with kDied, so a search for one text cannot be satisfied by the other: a
// kill by the filter stays distinct from a death on the file's data.
constexpr char kForbidden[] =
    "The JPEG XR decoder was stopped: it made a system call its sandbox does not allow.";

// The plug-in itself survives: the host reports no crash during these loads
// (a case before may have killed a plug-in on purpose).
void expect_refused(const std::string& path, const std::string& cause, const std::string& what) {
    const std::size_t log_before = host_log_now().size();
    // The same file is refused twice, first as a full load and then as a preview, and both must
    // name the same cause. Whatever makes the decoder fail, including a caller's sandbox settings,
    // therefore has to stay in force over both requests.
    for (bool preview : {false, true}) {
        const int before = image_count();
        const PdbResult result =
            preview ? call_procedure("file-jxr-load-thumb", {{"file", path}, {"thumb-size", 128}})
                    : host_load(path);
        const std::string where = what + (preview ? ", preview" : "");
        EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR) << where;
        EXPECT_NE(result.message.find(cause), std::string::npos) << where << ": " << result.message;
        EXPECT_EQ(image_count(), before) << where << " left an image";
    }
    // Read once after both requests, so a crash in either of them is found.
    const std::string printed = host_log_now().substr(log_before);
    EXPECT_EQ(printed.find("crashed"), std::string::npos) << what << ": " << printed;
    expect_no_plugin_process_left(what);
}

TEST(Load3Sandbox, FilesJxrlibDiesOnEndWithTheirMessage) {
    // Which files kill the decoder depends on the jxrlib installed, so they are searched for at
    // run time and not kept as fixtures.
    const std::vector<DyingFile> files = files_jxrlib_dies_on(4, case_dir());
    // Debian 13's jxrlib dies on fewer of them than Debian 12's.
    if (files.empty()) GTEST_SKIP() << "the mutation found no file this jxrlib dies on";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = work_path("dying-" + std::to_string(i) + ".jxr");
        ASSERT_TRUE(write_file_bytes(path, files[i].bytes));
        // kDied stops right after "SIG", so a death by whatever signal matches; the signal may
        // differ from file to file.
        expect_refused(path, kDied, files[i].what);
    }
}

// A 16 x 16 RGB file of the case's own: its path, or "" when it could not be written.
std::string small_file(const std::string& name) {
    FixtureSpec spec;
    spec.width = 16;
    spec.height = 16;
    const std::string path = work_path(name);
    return write_fixture(path, spec) >= 0 ? path : "";
}

// glibc looks up an assertion's text in its catalogue, which it opens,
// unless the locale is C: in the host's C.UTF-8 too, the decoder died of
// SIGABRT.
TEST(Load3Sandbox, AssertionInJxrlibEndsWithSigabrt) {
    const std::vector<DyingFile> files = files_jxrlib_asserts_on(1, case_dir());
    if (files.empty()) GTEST_SKIP() << "no flip in a header trips an assertion in this jxrlib";
    const std::string path = work_path("asserting.jxr");
    ASSERT_TRUE(write_file_bytes(path, files[0].bytes));
    // Here the signal is fixed: the joined text reads "The JPEG XR decoder died of signal SIGABRT
    // on the file's data."
    expect_refused(path, std::string(kDied) + "ABRT on the file's data.", files[0].what);
}

// Seen from outside while it spins confined: no capability is left to the
// child, even when the plug-in has every one (a host run as root).
TEST(Load3Sandbox, ChildHoldsNoCapability) {
    // Without that file the settings below could not reach the plug-in, so the case is skipped and
    // does not count as a failure.
    if (std::getenv("JXR_TEST_SANDBOX_FILE") == nullptr)
        GTEST_SKIP() << "the session gives the plug-in no sandbox settings file";
    const std::string path = small_file("sandbox-capabilities.jxr");
    ASSERT_FALSE(path.empty());
    // The child spins until its 1.5 seconds are up, which leaves time to read its status from
    // outside. The settings must be in place before the load starts, and the load is then expected
    // to end in an error.
    const SandboxOverrides hooks("child_tries=spin\nwall_seconds=1.5\n");
    PdbResult result;
    ProcessStatus parent;
    // The load runs inside the callback while the child is being watched, and `result` is filled
    // through the capture. The parent's status is used only to explain a failure.
    ProcessStatus child =
        confined_status_during(profile_dir() + "/plug-ins/file-jxr/file-jxr",
                               [&] { result = host_load(path); }, &parent);
    EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR) << result.message;
    ASSERT_FALSE(child.empty()) << "no confined child of the plug-in was seen";
    // The kernel prints each set as 16 hexadecimal digits, so sixteen zeros mean an empty set.
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(child[field], "0000000000000000") << field << "; the plug-in has " << parent[field];
    // With this flag set, running another program cannot give the child new privileges, and the
    // kernel passes the flag on to its descendants.
    EXPECT_EQ(child["NoNewPrivs"], "1");
    expect_no_plugin_process_left("capabilities");
}

// A file, a socket, a signal to another process or of another kind than
// abort()'s: the filter kills the child, and SIGSYS keeps its own message.
TEST(Load3Sandbox, ChildThatMakesACallItsFilterRefusesIsKilled) {
    if (std::getenv("JXR_TEST_SANDBOX_FILE") == nullptr)
        GTEST_SKIP() << "the session gives the plug-in no sandbox settings file";
    const std::string path = small_file("sandbox-trial.jxr");
    ASSERT_FALSE(path.empty());
    for (const char* trial :
         {"open", "socket", "tgkill_other_group", "tgkill_other_signal", "kill"}) {
        // The settings live for one round only, so each trial starts with its own and none are
        // left for the load after the loop.
        const SandboxOverrides hooks(std::string("child_tries=") + trial + "\n");
        expect_refused(path, kForbidden, trial);
    }
    // The same file must open once the settings are gone, which shows that the refusals came from
    // the trials and not from the file, and that a killed child does not spoil later loads.
    const PdbResult fine = host_load(path);
    ASSERT_TRUE(fine.ok()) << fine.message;
    gimp_image_delete(fine.image());
}

TEST(Load3Sandbox, TimeAndMemoryLimitsEndTheRequestWithTheirMessages) {
    if (std::getenv("JXR_TEST_SANDBOX_FILE") == nullptr)
        GTEST_SKIP() << "the session gives the plug-in no sandbox settings file";
    FixtureSpec spec;
    spec.width = 2000;
    spec.height = 2000;
    // 2000 x 2000 pixels of 3 bytes are 12,000,000 bytes, far more than the memory limit set
    // below. The cast comes first so that the product is computed as a size_t.
    spec.pixels = pattern_bytes(static_cast<std::size_t>(spec.width) * spec.height * 3, 3);
    const std::string big = work_path("sandbox-big.jxr");
    ASSERT_GE(write_fixture(big, spec), 0);
    {
        // The limit set here is the one that the message must quote. The spinning child never
        // finishes by itself, so both the load and the preview have to be ended by the clock.
        const SandboxOverrides hooks("child_tries=spin\nwall_seconds=0.3\n");
        expect_refused(big, "Decoding took longer than its limit of 0.3 seconds and was stopped.",
                       "spinning");
    }
    {
        // 1,048,576 bytes are less than a tenth of the image's pixels, so decoding cannot fit. The
        // braces end these settings before the last load.
        const SandboxOverrides hooks("memory_bytes=1048576\n");
        const PdbResult result = host_load(big);
        EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR);
        EXPECT_NE(result.message.find("Out of memory."), std::string::npos) << result.message;
    }
    // With neither limit in force the same large file opens, so the two errors above were due to
    // the settings.
    const PdbResult fine = host_load(big);
    ASSERT_TRUE(fine.ok()) << fine.message;
    gimp_image_delete(fine.image());
}

}  // namespace
