// SPDX-License-Identifier: GPL-3.0-or-later
// "file-jxr-load" on HDR screenshots in the real GIMP 3 host, without a
// display: the tone map its arguments ask for (every curve and gamut step,
// read back against the core's own mapping), what stays as it was, the
// metadata of a tone-mapped image, the stored choice, an export over the
// HDR original, and the Open dialog's previews.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/decode/downscale.h"
#include "core/decode/thumbnail.h"
#include "core/tonemap/tone_map.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/hdr_screenshots.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"

namespace {

constexpr char kLoad[] = "file-jxr-load";
constexpr int kWidth = 64;
constexpr int kHeight = 40;

enum class Fixture { Half, WideGamutFloat, Pq, GreyFloat };

FixtureSpec spec_of(Fixture f, int width = kWidth, int height = kHeight) {
    switch (f) {
        case Fixture::Half: return half_screenshot_spec(width, height);
        case Fixture::WideGamutFloat: return wide_gamut_float_spec(width, height);
        case Fixture::Pq: return pq_screenshot_spec(width, height);
        case Fixture::GreyFloat: {
            // A grey ramp from 0 to 6 across the picture.
            FixtureSpec spec;
            spec.format = GUID_PKPixelFormat32bppGrayFloat;
            spec.width = width;
            spec.height = height;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const float v = 6.0f * static_cast<float>(x) / static_cast<float>(width - 1);
                    const auto* b = reinterpret_cast<const U8*>(&v);
                    spec.pixels.insert(spec.pixels.end(), b, b + sizeof v);
                }
            return spec;
        }
    }
    return {};
}

const char* fixture_name(Fixture f) {
    switch (f) {
        case Fixture::Half: return "half";
        case Fixture::WideGamutFloat: return "float";
        case Fixture::Pq: return "pq";
        case Fixture::GreyFloat: return "grey";
    }
    return "?";
}

std::string written(Fixture f, const std::string& tag, int width = kWidth, int height = kHeight) {
    const std::string path = work_path(std::string(fixture_name(f)) + "-" + tag + ".jxr");
    EXPECT_GE(write_fixture(path, spec_of(f, width, height)), 0) << path;
    return path;
}

// sRGB's curve, to 8 bits.
int srgb8(double linear) {
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// What the core makes of the file's pixels with `settings` (decoded at
// `thumbnail_size` when non-zero), as 8-bit sRGB with `channels` samples a
// pixel; empty when it cannot.
std::vector<int> core_mapping(const std::string& path, const ToneMapSettings& settings,
                              U32 thumbnail_size, int* width, int* height, U32* channels) {
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    options.thumbnail_size = thumbnail_size;
    options.thumbnail_keeps_hdr = thumbnail_size > 0;
    DecodedImage decoded;
    ToneSource source;
    if (decode_jxr_in_process(path.c_str(), options, &decoded).failed() ||
        !tone_source_of(decoded, &source))
        return {};
    const std::size_t samples = std::size_t{source.width} * source.height * source.channels;
    std::vector<float> linear(samples);
    const ToneTarget target{linear.data(), std::size_t{source.width} * source.channels * 4,
                            ToneOutput::Float};
    if (!tone_map(source, target, settings)) return {};
    std::vector<int> out(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const bool alpha = decoded.layout.alpha && i % source.channels == source.channels - 1;
        out[i] = alpha ? static_cast<int>(std::lround(linear[i] * 255.0)) : srgb8(linear[i]);
    }
    *width = static_cast<int>(source.width);
    *height = static_cast<int>(source.height);
    *channels = source.channels;
    // What jxrlib decodes at full size comes to the preview's size afterwards.
    const U32 wanted = thumbnail_size > 0
                           ? thumbnail_reduction(decoded.full_width, decoded.full_height, thumbnail_size)
                           : 1;
    if (wanted > decoded.reduction) {
        jxr::AlignedBuffer bytes;
        if (Failed(jxr::alloc_aligned(samples, &bytes))) return {};
        for (std::size_t i = 0; i < samples; ++i) bytes.get()[i] = static_cast<U8>(out[i]);
        jxr::PixelBuffer shrunk = jxr::pixels_from(std::move(bytes));
        if (Failed(box_downscale(wanted / decoded.reduction, *channels, false, width, height, &shrunk)))
            return {};
        out.assign(shrunk.get(), shrunk.get() + std::size_t(*width) * *height * *channels);
    }
    return out;
}

const char* eight_bit_format(U32 channels) {
    static const char* const formats[] = {"Y' u8", "Y'A u8", "R'G'B' u8", "R'G'B'A u8"};
    return formats[channels - 1];
}

// The largest difference between the layer and `want`, with where it is.
struct Difference {
    int largest = 0;
    std::size_t at = 0;
};
Difference compare(const std::vector<guint8>& got, const std::vector<int>& want) {
    Difference d;
    if (got.size() != want.size()) return {1000, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int diff = std::abs(got[i] - want[i]);
        if (diff > d.largest) d = {diff, i};
    }
    return d;
}

PdbResult tone_mapped_load(const std::string& path, std::vector<PdbArg> args,
                           GimpRunMode mode = GIMP_RUN_NONINTERACTIVE) {
    args.insert(args.begin(), PdbArg("hdr", "tone-map"));
    return load_file(kLoad, path, mode, args);
}

// What a tone-mapped image is: 8-bit sRGB in GIMP's own profile, the file's
// alpha, and the record of the file it came from.
void expect_tone_mapped_image(GimpImage* image, bool alpha, const std::string& what,
                              GimpImageBaseType base = GIMP_RGB) {
    EXPECT_EQ(gimp_image_get_precision(image), GIMP_PRECISION_U8_NON_LINEAR) << what;
    EXPECT_EQ(gimp_image_get_base_type(image), base) << what;
    EXPECT_TRUE(image_profile_bytes(image).empty()) << what << ": the file's profile came along";
    GimpLayer* layer = only_layer(image);
    ASSERT_NE(layer, nullptr) << what;
    EXPECT_EQ(gimp_drawable_has_alpha(GIMP_DRAWABLE(layer)) != FALSE, alpha) << what;
    GimpParasite* record = gimp_image_get_parasite(image, "jxr-tone-mapped");
    EXPECT_NE(record, nullptr) << what << ": no record of the HDR file";
    if (record) gimp_parasite_free(record);
    GimpParasite* coded = gimp_image_get_parasite(image, "jxr-settings");
    EXPECT_EQ(coded, nullptr) << what << ": the HDR file's coding recorded";
    if (coded) gimp_parasite_free(coded);
}

// ---- Every curve and gamut step, against the core ---------------------------

struct MappingRow {
    Fixture fixture;
    const char* curve;
    const char* gamut;
    int sdr_white;
    double exposure;
    double peak;  // nits; 0 automatic
};
void PrintTo(const MappingRow& r, std::ostream* os) {
    *os << fixture_name(r.fixture) << " " << r.curve << " " << r.gamut;
}

const MappingRow kMappingRows[] = {
    {Fixture::Half, "bt2390", "clip", 240, 0.0, 0.0},
    {Fixture::Half, "hable", "clip", 240, 0.0, 0.0},
    {Fixture::Half, "reinhard", "clip", 240, 0.0, 0.0},
    {Fixture::Half, "aces", "clip", 240, 0.0, 0.0},
    {Fixture::Half, "clip", "clip", 240, 0.0, 0.0},
    {Fixture::Half, "bt2390", "clip", 160, 0.5, 2000.0},
    {Fixture::WideGamutFloat, "bt2390", "clip", 240, 0.0, 0.0},
    {Fixture::WideGamutFloat, "bt2390", "desaturate", 240, 0.0, 0.0},
    {Fixture::WideGamutFloat, "hable", "desaturate", 80, -1.0, 0.0},
    {Fixture::Pq, "bt2390", "clip", 240, 0.0, 0.0},
    {Fixture::Pq, "aces", "desaturate", 203, 0.0, 1000.0},
    {Fixture::GreyFloat, "hable", "clip", 240, 0.0, 0.0},
    {Fixture::GreyFloat, "reinhard", "desaturate", 120, 1.0, 0.0},
};

class Load3HdrMapping : public ::testing::TestWithParam<MappingRow> {};

TEST_P(Load3HdrMapping, PixelsAreTheCoresMappingInEightBitSrgb) {
    const MappingRow& row = GetParam();
    const std::string path = written(row.fixture, std::string(row.curve) + "-" + row.gamut + "-" +
                                                      std::to_string(row.sdr_white));
    const PdbResult loaded =
        tone_mapped_load(path, {{"tone-curve", row.curve}, {"gamut", row.gamut},
                                {"sdr-white", row.sdr_white}, {"exposure", row.exposure},
                                {"peak", row.peak}});
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const bool alpha = row.fixture != Fixture::Pq && row.fixture != Fixture::GreyFloat;
    expect_tone_mapped_image(loaded.image(), alpha, path,
                             row.fixture == Fixture::GreyFloat ? GIMP_GRAY : GIMP_RGB);

    ToneMapSettings settings;
    ASSERT_TRUE(parse_tone_curve(row.curve, &settings.curve));
    ASSERT_TRUE(parse_gamut_mode(row.gamut, &settings.gamut));
    settings.sdr_white = row.sdr_white;
    settings.exposure = row.exposure;
    settings.peak = row.peak;
    int w = 0, h = 0;
    U32 channels = 0;
    const std::vector<int> want = core_mapping(path, settings, 0, &w, &h, &channels);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(gimp_image_get_width(loaded.image()), w);
    EXPECT_EQ(gimp_image_get_height(loaded.image()), h);
    const std::vector<guint8> got =
        read_pixels(only_layer(loaded.image()), eight_bit_format(channels));
    const Difference d = compare(got, want);
    // One step for the rounding of the samples the map writes in place.
    EXPECT_LE(d.largest, 1) << "sample " << d.at << " (pixel " << d.at / channels << "): got "
                            << int(got[d.at]) << ", the core gives " << want[d.at];
    gimp_image_delete(loaded.image());
}

INSTANTIATE_TEST_SUITE_P(Curves, Load3HdrMapping, ::testing::ValuesIn(kMappingRows),
                         [](const auto& info) {
                             std::string n = std::string(fixture_name(info.param.fixture)) + "_" +
                                             info.param.curve + "_" + info.param.gamut + "_" +
                                             std::to_string(info.param.sdr_white);
                             return n;
                         });

// The screenshot as it looked: UI white near display white with bt2390,
// the highlights bright but not clipped to white (their hue kept), the
// desktop darker than the UI.
TEST(Load3Hdr, ScreenshotLooksAsOnTheScreen) {
    const std::string path = written(Fixture::Half, "look");
    const PdbResult loaded = tone_mapped_load(path, {});
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    const std::vector<guint8> px = read_pixels(only_layer(loaded.image()), "R'G'B'A u8");
    const auto at = [&](int x, int y, int c) { return int(px[(std::size_t(y) * kWidth + x) * 4 + c]); };
    const int ui_x = kWidth * 3 / 4, ui_y = kHeight / 2 + 1;  // white UI, not its blue text row
    for (int c = 0; c < 3; ++c) EXPECT_GE(at(ui_x, ui_y, c), 200) << "UI white, channel " << c;
    EXPECT_EQ(at(ui_x, ui_y, 0), at(ui_x, ui_y, 2)) << "UI white stays neutral";
    // The sky is 1 : 0.75 : 0.5 in linear light; its red lands on white.
    EXPECT_EQ(at(1, 1, 0), 255);
    EXPECT_LT(at(1, 1, 1), 240) << "the highlight is clipped to white";
    EXPECT_LT(at(1, 1, 2), at(1, 1, 1));
    EXPECT_GT(at(1, 1, 2), at(2, kHeight - 2, 2)) << "the highlight is no brighter than the desktop";
    EXPECT_LT(at(2, kHeight - 2, 0), at(ui_x, ui_y, 0)) << "the desktop is no darker than the UI";
    EXPECT_EQ(at(1, 1, 3), 255);
    gimp_image_delete(loaded.image());
}

// ---- What opens as it did -----------------------------------------------------

// The arguments' defaults keep the values; a file with nothing above 1.0
// that is not PQ is never mapped, whatever is asked.
TEST(Load3Hdr, DefaultsAndSdrFilesOpenAsBefore) {
    const std::string hdr = written(Fixture::Half, "defaults");
    // Without a display (gimp-console) an interactive run cannot ask.
    for (GimpRunMode mode : {GIMP_RUN_NONINTERACTIVE, GIMP_RUN_WITH_LAST_VALS, GIMP_RUN_INTERACTIVE}) {
        forget_last_values(kLoad);
        const PdbResult kept = load_file(kLoad, hdr, mode);
        ASSERT_TRUE(kept.ok()) << kept.message;
        EXPECT_EQ(gimp_image_get_precision(kept.image()), GIMP_PRECISION_HALF_LINEAR) << mode;
        const std::vector<float> v = read_samples<float>(only_layer(kept.image()), "RGBA float");
        EXPECT_FLOAT_EQ(*std::max_element(v.begin(), v.end()), kScreenshotHighlight) << mode;
        gimp_image_delete(kept.image());
    }

    // GIMP's own "gimp-file-load" hands every string argument over as "".
    const PdbResult by_host = host_load(hdr);
    ASSERT_TRUE(by_host.ok()) << by_host.message;
    EXPECT_EQ(gimp_image_get_precision(by_host.image()), GIMP_PRECISION_HALF_LINEAR);
    gimp_image_delete(by_host.image());

    FixtureSpec sdr;
    sdr.format = GUID_PKPixelFormat64bppRGBAHalf;
    sdr.width = 12;
    sdr.height = 5;  // fixture_pixels: every value within [0, 1]
    const std::string sdr_path = work_path("sdr-half.jxr");
    ASSERT_GE(write_fixture(sdr_path, sdr), 0);
    const PdbResult plain = load_file(kLoad, sdr_path);
    ASSERT_TRUE(plain.ok()) << plain.message;
    const PdbResult asked = tone_mapped_load(sdr_path, {{"tone-curve", "hable"}});
    ASSERT_TRUE(asked.ok()) << asked.message;
    EXPECT_EQ(gimp_image_get_precision(asked.image()), GIMP_PRECISION_HALF_LINEAR);
    EXPECT_EQ(read_pixels(only_layer(asked.image()), "RGBA half"),
              read_pixels(only_layer(plain.image()), "RGBA half"));
    GimpParasite* record = gimp_image_get_parasite(asked.image(), "jxr-tone-mapped");
    EXPECT_EQ(record, nullptr) << "an image that was not mapped is recorded as mapped";
    if (record) gimp_parasite_free(record);
    gimp_image_delete(plain.image());
    gimp_image_delete(asked.image());
}

// A name an argument does not know ends the load with a message naming it.
TEST(Load3Hdr, UnknownValuesAreRefusedWithTheirName) {
    const std::string path = written(Fixture::Half, "unknown");
    const int before = image_count();
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"hdr", "map"}, {"tone-curve", "filmic"}, {"gamut", "compress"}}) {
        const PdbResult refused = load_file(kLoad, path, GIMP_RUN_NONINTERACTIVE,
                                            {{"hdr", "tone-map"}, {name, value}});
        EXPECT_FALSE(refused.ok()) << name;
        EXPECT_NE(refused.message.find(std::string("'") + value + "' for '" + name + "'"),
                  std::string::npos)
            << refused.message;
    }
    EXPECT_EQ(image_count(), before);
}

// Kept, a PQ file is the 16-bit image with its profile it was; mapped, its
// metadata no longer claims HDR, and the rest of it stays.
TEST(Load3Hdr, PqMetadataNoLongerClaimsHdrOnceMapped) {
    FixtureSpec spec = pq_screenshot_spec(kWidth, kHeight);
    spec.camera_model = "Capture Box";
    const std::string path = work_path("pq-marks.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);

    const PdbResult kept = load_file(kLoad, path);
    ASSERT_TRUE(kept.ok()) << kept.message;
    EXPECT_EQ(gimp_image_get_precision(kept.image()), GIMP_PRECISION_U16_NON_LINEAR);
    EXPECT_NE(effective_profile_description(kept.image()).find("ST.2084"), std::string::npos);
    EXPECT_NE(metadata_tag(kept.image(), "Xmp.gamedvr.Title"), "");

    const PdbResult mapped = tone_mapped_load(path, {});
    ASSERT_TRUE(mapped.ok()) << mapped.message;
    expect_tone_mapped_image(mapped.image(), false, path);
    EXPECT_EQ(effective_profile_description(mapped.image()).find("2084"), std::string::npos)
        << effective_profile_description(mapped.image());
    EXPECT_EQ(metadata_tag(mapped.image(), "Exif.Photo.ColorSpace"), "1");
    EXPECT_EQ(metadata_tag(mapped.image(), "Xmp.gamedvr.Title"), "");
    EXPECT_EQ(metadata_tag(mapped.image(), "Exif.Image.Model"), "Capture Box");
    gimp_image_delete(kept.image());
    gimp_image_delete(mapped.image());
}

// A last-values run follows the stored choice, for HDR files only.
TEST(Load3Hdr, LastValuesRunFollowsTheStoredChoice) {
    const std::string hdr = written(Fixture::WideGamutFloat, "last");
    std::string error;
    ASSERT_TRUE(store_last_values(kLoad, {{"hdr", "tone-map"}, {"tone-curve", "reinhard"},
                                          {"gamut", "desaturate"}, {"sdr-white", 320}},
                                  &error))
        << error;
    const PdbResult mapped = load_file(kLoad, hdr, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(mapped.ok()) << mapped.message;
    expect_tone_mapped_image(mapped.image(), true, hdr);
    ToneMapSettings settings;
    settings.curve = ToneCurve::Reinhard;
    settings.gamut = GamutMode::Desaturate;
    settings.sdr_white = 320;
    int w = 0, h = 0;
    U32 channels = 0;
    const std::vector<int> want = core_mapping(hdr, settings, 0, &w, &h, &channels);
    const Difference d = compare(read_pixels(only_layer(mapped.image()), "R'G'B'A u8"), want);
    EXPECT_LE(d.largest, 1) << "at sample " << d.at;

    // The same stored choice leaves an SDR file alone.
    FixtureSpec sdr;
    sdr.format = GUID_PKPixelFormat128bppRGBAFloat;
    const std::string sdr_path = work_path("sdr-float.jxr");
    ASSERT_GE(write_fixture(sdr_path, sdr), 0);
    const PdbResult plain = load_file(kLoad, sdr_path, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(plain.ok()) << plain.message;
    EXPECT_EQ(gimp_image_get_precision(plain.image()), GIMP_PRECISION_FLOAT_LINEAR);

    ASSERT_TRUE(store_last_values(kLoad, {{"hdr", "keep"}}, &error)) << error;
    const PdbResult kept = load_file(kLoad, hdr, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(kept.ok()) << kept.message;
    EXPECT_EQ(gimp_image_get_precision(kept.image()), GIMP_PRECISION_FLOAT_LINEAR);
    forget_last_values(kLoad);
    for (GimpImage* i : {mapped.image(), plain.image(), kept.image()}) gimp_image_delete(i);
}

// ---- Overwrite -----------------------------------------------------------------

// File → Overwrite and Export to (last-values runs) refuse to put SDR pixels
// over the HDR original, saying why and offering another name; another
// name, or an image that kept its values, is written.
TEST(Load3Hdr, OverwriteOfTheHdrOriginalIsRefused) {
    const std::string path = written(Fixture::Half, "original");
    const std::string before = read_file(path);
    const PdbResult mapped = tone_mapped_load(path, {});
    ASSERT_TRUE(mapped.ok()) << mapped.message;

    const PdbResult over = export_image("file-jxr-export", mapped.image(), path, {},
                                        GIMP_RUN_WITH_LAST_VALS);
    EXPECT_EQ(over.status, GIMP_PDB_EXECUTION_ERROR);
    EXPECT_NE(over.message.find("tone-mapped"), std::string::npos) << over.message;
    EXPECT_NE(over.message.find("half-original-sdr.png"), std::string::npos) << over.message;
    EXPECT_EQ(read_file(path), before) << "the HDR original was changed";

    const std::string beside = work_path("beside.jxr");
    const PdbResult other = export_image("file-jxr-export", mapped.image(), beside, {},
                                         GIMP_RUN_WITH_LAST_VALS);
    EXPECT_TRUE(other.ok()) << other.message;
    EXPECT_TRUE(file_exists(beside));

    const PdbResult kept = load_file(kLoad, path);
    ASSERT_TRUE(kept.ok()) << kept.message;
    const PdbResult same = export_image("file-jxr-export", kept.image(), path, {},
                                        GIMP_RUN_WITH_LAST_VALS);
    EXPECT_TRUE(same.ok()) << "an image with its HDR values kept: " << same.message;
    gimp_image_delete(mapped.image());
    gimp_image_delete(kept.image());
}

// ---- The Open dialog's previews --------------------------------------------

// An HDR file's preview is tone-mapped with the defaults (the core's
// mapping of the reduced decode); previews keep their sizes.
TEST(Load3Hdr, PreviewsOfHdrFilesAreToneMapped) {
    for (Fixture f : {Fixture::Half, Fixture::WideGamutFloat, Fixture::Pq, Fixture::GreyFloat}) {
        const std::string path = written(f, "preview", 512, 320);
        const PdbResult thumb =
            call_procedure("file-jxr-load-thumb", {{"file", path}, {"thumb-size", 128}});
        ASSERT_TRUE(thumb.ok()) << fixture_name(f) << ": " << thumb.message;
        EXPECT_EQ(thumb.int_value("image-width"), 512);
        EXPECT_EQ(thumb.int_value("image-height"), 320);
        GimpImage* image = thumb.image();
        EXPECT_EQ(gimp_image_get_precision(image), GIMP_PRECISION_U8_NON_LINEAR);
        int w = 0, h = 0;
        U32 channels = 0;
        const std::vector<int> want = core_mapping(path, ToneMapSettings{}, 128, &w, &h, &channels);
        ASSERT_FALSE(want.empty()) << fixture_name(f);
        EXPECT_EQ(gimp_image_get_width(image), w) << fixture_name(f);
        EXPECT_EQ(gimp_image_get_height(image), h) << fixture_name(f);
        const std::vector<guint8> got = read_pixels(only_layer(image), eight_bit_format(channels));
        const Difference d = compare(got, want);
        EXPECT_LE(d.largest, 1) << fixture_name(f) << ": pixel " << d.at / channels % w << ", "
                                << d.at / channels / w << ", channel " << d.at % channels
                                << ": got " << int(got[d.at]) << ", the core gives " << want[d.at];
        gimp_image_delete(image);
    }
}

}  // namespace
