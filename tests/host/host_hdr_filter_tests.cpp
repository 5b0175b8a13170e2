// "plug-in-hdr-to-sdr" in the real GIMP 2.10: images of every float
// precision and channel layout built in the host from known HDR values,
// filtered, and read back through GEGL against the core's own mapping of
// the same values; one undo step; the refusal of integer images; the
// stored values of last-values runs; the dialog in a real window.
#include <gtest/gtest.h>

#include <gegl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/tonemap/tone_map.h"
#include "host/display_answer.h"
#include "host/host_support.h"

namespace {

constexpr char kFilter[] = "plug-in-hdr-to-sdr";
constexpr char kTitle[] = "HDR to SDR";
constexpr int kWidth = 6;
constexpr int kHeight = 4;

struct Layout {
    const char* name;
    GimpImageType type;
    int channels;
};
const Layout kRgb{"rgb", GIMP_RGB_IMAGE, 3};
const Layout kRgba{"rgba", GIMP_RGBA_IMAGE, 4};
const Layout kGray{"gray", GIMP_GRAY_IMAGE, 1};
const Layout kGraya{"graya", GIMP_GRAYA_IMAGE, 2};

struct Depth {
    const char* name;
    GimpPrecision precision;
    double tolerance;  // what writing a value in [0, 1] and reading it back may be off by
};
const Depth kHalfLinear{"half_linear", GIMP_PRECISION_HALF_LINEAR, 1e-3};
const Depth kHalfGamma{"half_gamma", GIMP_PRECISION_HALF_GAMMA, 2e-3};
const Depth kFloatLinear{"float_linear", GIMP_PRECISION_FLOAT_LINEAR, 1e-6};
// babl converts the curve of a float image read in linear light within about 1e-4.
const Depth kFloatGamma{"float_gamma", GIMP_PRECISION_FLOAT_GAMMA, 5e-4};
const Depth kDoubleLinear{"double_linear", GIMP_PRECISION_DOUBLE_LINEAR, 1e-6};

const char* linear_format(int channels) {
    static const char* const kNames[4] = {"Y float", "YA float", "RGB float", "RGBA float"};
    return kNames[channels - 1];
}
// The samples as the image holds them (its own curve), as floats.
const char* own_curve_format(int channels, GimpPrecision precision) {
    static const char* const kGamma[4] = {"Y' float", "Y'A float", "R'G'B' float",
                                          "R'G'B'A float"};
    const bool linear = precision == GIMP_PRECISION_HALF_LINEAR ||
                        precision == GIMP_PRECISION_FLOAT_LINEAR ||
                        precision == GIMP_PRECISION_DOUBLE_LINEAR;
    return linear ? linear_format(channels) : kGamma[channels - 1];
}

// A screenshot's values, scRGB: black, SDR content at 240 nits (UI white at
// 3.0, a mid grey), highlights at 12 and far above, colours outside
// Rec. 709 (negative components), in every channel order; alpha varies.
std::vector<float> hdr_values(int channels, int pixels = kWidth * kHeight) {
    static const float kRgb[][3] = {
        {0, 0, 0},       {3, 3, 3},       {1.2f, 1.2f, 1.2f}, {12, 12, 12},   {12, 3, 0.5f},
        {-0.2f, 1.5f, 0.8f}, {0.5f, -0.1f, 2.5f}, {40, 20, 5},  {0.05f, 0.1f, 0.2f}, {3, 0, 0},
        {600, 600, 600}, {0.9f, 0.7f, 0.3f},
    };
    constexpr int kColours = sizeof kRgb / sizeof kRgb[0];
    std::vector<float> v;
    for (int i = 0; i < pixels; ++i) {
        const float* c = kRgb[i % kColours];
        if (channels >= 3) v.insert(v.end(), c, c + 3);
        else v.push_back(c[(i / kColours) % 3]);
        if (channels == 2 || channels == 4) v.push_back(i == 5 ? 0.0f : 0.25f + 0.03f * (i % 25));
    }
    return v;
}

std::vector<float> floats_of(const std::vector<guint8>& bytes) {
    std::vector<float> f(bytes.size() / sizeof(float));
    std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
    return f;
}

// The layer's samples in linear light, in its own space.
std::vector<float> read_linear(gint32 layer, int channels) {
    return floats_of(read_pixels_as(layer, linear_format(channels), true));
}

// A picture for the dialog's preview: a ramp from black to 12 (UI white at
// 3.0 a quarter of the way) across, in bands of colour down.
std::vector<float> ramp_values(int width, int height) {
    static const float kTints[][3] = {{1, 1, 1}, {1, 0.4f, 0.1f}, {0.2f, 0.6f, 1}, {0.3f, 1, 0.3f}};
    std::vector<float> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float level = 12.0f * x / (width - 1);
            const float* tint = kTints[y * 4 / height];
            for (int c = 0; c < 3; ++c) v.push_back(level * tint[c]);
            v.push_back(1.0f);
        }
    return v;
}

struct FilterImage {
    gint32 image = -1;
    gint32 layer = -1;
    int channels = 0;
    FilterImage(const Layout& layout, GimpPrecision precision, const std::vector<float>& values,
                int width = kWidth, int height = kHeight)
        : channels(layout.channels) {
        start_gegl();
        const GimpImageBaseType base = channels >= 3 ? GIMP_RGB : GIMP_GRAY;
        image = gimp_image_new_with_precision(width, height, base, precision);
        layer = gimp_layer_new(image, "HDR", width, height, layout.type, 100.0,
                               GIMP_LAYER_MODE_NORMAL);
        gimp_image_insert_layer(image, layer, 0, 0);
        GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
        const GeglRectangle all = {0, 0, width, height};
        gegl_buffer_set(buffer, &all, 0,
                        babl_format_with_space(linear_format(channels),
                                               babl_format_get_space(gimp_drawable_get_format(layer))),
                        values.data(), GEGL_AUTO_ROWSTRIDE);
        g_object_unref(buffer);
    }
    FilterImage(const FilterImage&) = delete;
    FilterImage& operator=(const FilterImage&) = delete;
    ~FilterImage() { gimp_image_delete(image); }
};

GimpParam float_arg(double value) {
    GimpParam p;
    p.type = GIMP_PDB_FLOAT;
    p.data.d_float = value;
    return p;
}

PdbCall run_filter(GimpRunMode mode, gint32 image, gint32 drawable, const ToneMapSettings& s) {
    return call_procedure(kFilter, {int_arg(mode), image_arg(image), drawable_arg(drawable),
                                    int_arg(s.sdr_white), float_arg(s.exposure),
                                    int_arg(static_cast<gint32>(s.curve)), float_arg(s.peak),
                                    int_arg(static_cast<gint32>(s.gamut))});
}

// What the core makes of `input` (linear floats of `channels`).
std::vector<float> core_mapping(std::vector<float> input, int channels, const ToneMapSettings& s,
                                int width = kWidth, int height = kHeight) {
    ToneSource source;
    source.pixels = input.data();
    source.stride = static_cast<std::size_t>(width) * channels * sizeof(float);
    source.width = static_cast<U32>(width);
    source.height = static_cast<U32>(height);
    source.sample = ToneInput::Float;
    source.channels = static_cast<U32>(channels);
    ToneTarget target;
    target.pixels = input.data();
    target.stride = source.stride;
    target.sample = ToneOutput::Float;
    EXPECT_TRUE(tone_map(source, target, s)) << "the core refused the test's pixels";
    return input;
}

std::string settings_text(const ToneMapSettings& s) {
    return std::string("{") + std::to_string(s.sdr_white) + " nits, " + std::to_string(s.exposure) +
           " stops, " + tone_curve_name(s.curve) + ", peak " + std::to_string(s.peak) + ", " +
           gamut_mode_name(s.gamut) + "}";
}

// Each sample of `got` within `tolerance` of `want`; the first that is not.
::testing::AssertionResult samples_near(const std::vector<float>& got,
                                        const std::vector<float>& want, double tolerance) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << got.size() << " samples read back, " << want.size() << " expected";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!(std::fabs(got[i] - want[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << got[i] << ", want " << want[i] << " (within "
                   << tolerance << ")";
    }
    return ::testing::AssertionSuccess();
}

// Every colour sample as stored within [0, 1]; alpha left out.
::testing::AssertionResult colours_within_unit(const std::vector<float>& stored, int channels) {
    const bool alpha = channels == 2 || channels == 4;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (alpha && i % channels == static_cast<std::size_t>(channels - 1)) continue;
        if (!(stored[i] >= 0.0f && stored[i] <= 1.0f))
            return ::testing::AssertionFailure() << "stored sample " << i << " is " << stored[i];
    }
    return ::testing::AssertionSuccess();
}

// ---- Every float precision and layout ---------------------------------------

struct MapRow {
    const char* label;
    Layout layout;
    Depth depth;
    ToneMapSettings settings;
};
void PrintTo(const MapRow& r, std::ostream* os) { *os << r.label; }

ToneMapSettings with(ToneCurve curve, GamutMode gamut, int white = 240, double exposure = 0,
                     double peak = 0) {
    ToneMapSettings s;
    s.curve = curve;
    s.gamut = gamut;
    s.sdr_white = white;
    s.exposure = exposure;
    s.peak = peak;
    return s;
}

const MapRow kMapRows[] = {
    {"half_rgba_defaults", kRgba, kHalfLinear, ToneMapSettings{}},
    {"half_rgb_hable_desaturate", kRgb, kHalfLinear,
     with(ToneCurve::Hable, GamutMode::Desaturate, 160, 0.5)},
    {"half_gamma_rgba_reinhard", kRgba, kHalfGamma, with(ToneCurve::Reinhard, GamutMode::Clip)},
    {"half_gray_defaults", kGray, kHalfLinear, ToneMapSettings{}},
    {"float_rgba_aces_peak", kRgba, kFloatLinear,
     with(ToneCurve::Aces, GamutMode::Desaturate, 240, 0, 1000)},
    {"float_rgb_defaults", kRgb, kFloatLinear, ToneMapSettings{}},
    {"float_gamma_rgb_bt2390", kRgb, kFloatGamma, with(ToneCurve::Bt2390, GamutMode::Clip, 300, -1)},
    {"float_graya_hable", kGraya, kFloatLinear, with(ToneCurve::Hable, GamutMode::Clip)},
    {"float_gamma_gray_clip", kGray, kFloatGamma, with(ToneCurve::Clip, GamutMode::Clip, 80)},
    {"double_rgba_defaults", kRgba, kDoubleLinear, ToneMapSettings{}},
    {"double_graya_reinhard", kGraya, kDoubleLinear, with(ToneCurve::Reinhard, GamutMode::Clip)},
};

class HdrFilterMaps : public ::testing::TestWithParam<MapRow> {};

TEST_P(HdrFilterMaps, AsTheCoreMapsTheSameValuesEveryValueWithinUnit) {
    const MapRow& row = GetParam();
    const FilterImage img(row.layout, row.depth.precision, hdr_values(row.layout.channels));
    const std::vector<float> before = read_linear(img.layer, img.channels);
    bool above_one = false;
    for (float v : before) above_one = above_one || v > 1.5f;
    ASSERT_TRUE(above_one) << "the image did not keep its HDR values";

    const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, row.settings);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();

    const std::vector<float> want = core_mapping(before, img.channels, row.settings);
    EXPECT_TRUE(samples_near(read_linear(img.layer, img.channels), want, row.depth.tolerance))
        << settings_text(row.settings);
    EXPECT_TRUE(colours_within_unit(
        floats_of(read_pixels_as(img.layer, own_curve_format(img.channels, row.depth.precision),
                                 true)),
        img.channels));
}

INSTANTIATE_TEST_SUITE_P(EachImage, HdrFilterMaps, ::testing::ValuesIn(kMapRows),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- What it refuses --------------------------------------------------------

struct IntegerRow {
    const char* label;
    GimpPrecision precision;
    const char* depth;
};
void PrintTo(const IntegerRow& r, std::ostream* os) { *os << r.label; }
const IntegerRow kIntegerRows[] = {
    {"u8", GIMP_PRECISION_U8_GAMMA, "8-bit"},
    {"u16", GIMP_PRECISION_U16_LINEAR, "16-bit"},
    {"u32", GIMP_PRECISION_U32_GAMMA, "32-bit"},
};

class HdrFilterRefuses : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(HdrFilterRefuses, IntegerImagesWithTheReasonAndLeavesThemAlone) {
    const IntegerRow& row = GetParam();
    const FilterImage img(kRgba, row.precision, hdr_values(4));
    const std::vector<guint8> before = read_pixels_as(img.layer, "RGBA float", true);
    for (GimpRunMode mode : {GIMP_RUN_NONINTERACTIVE, GIMP_RUN_WITH_LAST_VALS}) {
        const PdbCall call = run_filter(mode, img.image, img.layer, ToneMapSettings{});
        EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << "run mode " << mode;
        EXPECT_NE(call.message().find("nothing in it can lie above 1.0"), std::string::npos)
            << call.message();
        EXPECT_NE(call.message().find(std::string(row.depth) + " integer"), std::string::npos)
            << call.message();
    }
    EXPECT_TRUE(read_pixels_as(img.layer, "RGBA float", true) == before) << "the pixels changed";
}

INSTANTIATE_TEST_SUITE_P(EachDepth, HdrFilterRefuses, ::testing::ValuesIn(kIntegerRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HdrFilterArguments, OutOfRangeValuesAreACallingErrorThatNamesThem) {
    const FilterImage img(kRgb, GIMP_PRECISION_FLOAT_LINEAR, hdr_values(3));
    const std::vector<guint8> before = read_pixels_as(img.layer, "RGB float", true);
    struct Bad {
        ToneMapSettings settings;
        const char* named;
    };
    const Bad bad[] = {
        {with(ToneCurve::Bt2390, GamutMode::Clip, 79), "sdr-white"},
        {with(ToneCurve::Bt2390, GamutMode::Clip, 481), "sdr-white"},
        {with(ToneCurve::Bt2390, GamutMode::Clip, 240, 6.5), "exposure"},
        {with(static_cast<ToneCurve>(5), GamutMode::Clip), "tone-curve"},
        {with(ToneCurve::Bt2390, GamutMode::Clip, 240, 0, -1), "peak"},
        {with(ToneCurve::Bt2390, static_cast<GamutMode>(2)), "gamut"},
    };
    for (const Bad& b : bad) {
        const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, b.settings);
        EXPECT_EQ(call.status(), GIMP_PDB_CALLING_ERROR) << b.named;
        EXPECT_NE(call.message().find(b.named), std::string::npos) << call.message();
    }
    EXPECT_TRUE(read_pixels_as(img.layer, "RGB float", true) == before) << "the pixels changed";
}

// ---- Last values --------------------------------------------------------------

std::vector<guint8> bytes_of(const ToneMapSettings& s) {
    std::vector<guint8> b(sizeof s);
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

// The settings stored under the filter's name, field by field (the record's
// padding is whatever it was).
::testing::AssertionResult stored_as(const ToneMapSettings& want) {
    const std::vector<guint8> block = stored_block(kFilter);
    if (block.size() != sizeof want)
        return ::testing::AssertionFailure() << block.size() << " bytes stored";
    ToneMapSettings s;
    std::memcpy(&s, block.data(), sizeof s);
    if (s.sdr_white != want.sdr_white || s.exposure != want.exposure || s.curve != want.curve ||
        s.peak != want.peak || s.gamut != want.gamut)
        return ::testing::AssertionFailure()
               << "stored " << settings_text(s) << ", want " << settings_text(want);
    return ::testing::AssertionSuccess();
}

TEST(HdrFilterLastValues, UseTheStoredValuesAndTheDefaultsWhenNoneAreStored) {
    const ToneMapSettings stored = with(ToneCurve::Hable, GamutMode::Desaturate, 120, 1.0, 2000);
    const std::vector<float> values = hdr_values(4);
    store_block(kFilter, bytes_of(stored));
    {
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values);
        const std::vector<float> before = read_linear(img.layer, 4);
        // The arguments after the drawable are not read in this mode.
        const PdbCall call =
            run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, ToneMapSettings{});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_TRUE(samples_near(read_linear(img.layer, 4), core_mapping(before, 4, stored),
                                 kHalfLinear.tolerance))
            << "not mapped with " << settings_text(stored);
    }
    store_block(kFilter, {1, 2, 3});  // not a stored record: the defaults
    {
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values);
        const std::vector<float> before = read_linear(img.layer, 4);
        const PdbCall call = run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, stored);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_TRUE(samples_near(read_linear(img.layer, 4),
                                 core_mapping(before, 4, ToneMapSettings{}), kHalfLinear.tolerance))
            << "not mapped with the defaults";
    }
}

// ---- Undo -----------------------------------------------------------------------

// GIMP's undo has no procedure: the image is shown in a window of the full
// host and undone with Ctrl+Z, as a user would.
TEST(InterfaceHdrFilterUndo, OneUndoStepBringsTheHdrValuesBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, hdr_values(4));
    gimp_image_set_filename(img.image, work_path("hdr-undo.xcf").c_str());
    gimp_image_clean_all(img.image);
    const std::vector<float> before = read_linear(img.layer, 4);
    const gint32 display = gimp_display_new(img.image);
    gimp_displays_flush();

    const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, ToneMapSettings{});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    ASSERT_FALSE(samples_near(read_linear(img.layer, 4), before, 0.0)) << "nothing was mapped";
    EXPECT_TRUE(gimp_image_is_dirty(img.image));

    std::string output;
    const bool pressed = run_command(
        {"sh", "-c",
         "w=$(timeout 30 xdotool search --sync --onlyvisible --name 'hdr-undo' | head -n 1) && "
         "timeout 10 xdotool windowfocus --sync \"$w\" && sleep 0.5 && "
         "timeout 10 xdotool key --clearmodifiers ctrl+z"},
        &output);
    ASSERT_TRUE(pressed) << "Ctrl+Z could not be given to the image window: " << output;
    bool restored = false;
    for (int i = 0; i < 100 && !restored; ++i) {
        restored = samples_near(read_linear(img.layer, 4), before, 0.0);
        if (!restored) g_usleep(100 * 1000);
    }
    EXPECT_TRUE(restored) << "one Ctrl+Z did not bring the HDR values back";
    // Clean again: the filter was a single step on the undo stack.
    EXPECT_FALSE(gimp_image_is_dirty(img.image)) << "more than the filter's step is left to undo";
    gimp_display_delete(display);
}

// ---- The dialog -----------------------------------------------------------------

TEST(DisplayHdrFilter, DialogValuesMapStoreAndServeTheNextRuns) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    constexpr int kRampWidth = 320, kRampHeight = 160;
    const std::vector<float> values = ramp_values(kRampWidth, kRampHeight);
    store_block(kFilter, bytes_of(ToneMapSettings{}));
    // Alt+S puts the focus into the SDR white spin button with its text
    // selected; Tab takes the typed value; Return presses OK.
    const ToneMapSettings typed = with(ToneCurve::Bt2390, GamutMode::Clip, 120);
    {
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values, kRampWidth, kRampHeight);
        const std::vector<float> before = read_linear(img.layer, 4);
        DialogAnswer helper("hdr-filter", {"shot", "key=alt+s", "type=120", "key=Tab", "shot",
                                           "key=Return"},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = run_filter(GIMP_RUN_INTERACTIVE, img.image, img.layer, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
        EXPECT_TRUE(samples_near(read_linear(img.layer, 4),
                                 core_mapping(before, 4, typed, kRampWidth, kRampHeight),
                                 kHalfLinear.tolerance))
            << "not mapped with " << settings_text(typed);
        EXPECT_TRUE(stored_as(typed)) << "the dialog's values were not stored";
    }
    {
        const FilterImage img(kRgba, GIMP_PRECISION_FLOAT_LINEAR, values);
        const std::vector<float> before = read_linear(img.layer, 4);
        const PdbCall call = run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, ToneMapSettings{});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_TRUE(samples_near(read_linear(img.layer, 4), core_mapping(before, 4, typed),
                                 kFloatLinear.tolerance))
            << "last values did not use the dialog's";
    }
    // Escape cancels: nothing changes and nothing is stored.
    {
        const FilterImage img(kGray, GIMP_PRECISION_FLOAT_LINEAR, hdr_values(1));
        const std::vector<float> before = read_linear(img.layer, 1);
        DialogAnswer helper("hdr-filter-cancel", {"key=alt+s", "type=300", "key=Tab", "key=Escape"},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = run_filter(GIMP_RUN_INTERACTIVE, img.image, img.layer, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        EXPECT_EQ(call.status(), GIMP_PDB_CANCEL) << call.message() << "\n" << helper.report();
        EXPECT_TRUE(samples_near(read_linear(img.layer, 1), before, 0.0)) << "Cancel changed the pixels";
        EXPECT_TRUE(stored_as(typed)) << "Cancel stored values";
    }
}

}  // namespace
