// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "core/tonemap/tone_curves.h"
#include "fixtures/hdr_filter_samples.h"
#include "host/display_answer.h"
#include "host/host_support.h"

namespace {

// Builds float images in a running GIMP from known HDR samples, runs the tone mapping procedure on
// them, and compares the result with the core's own mapping. The usual path is FilterImage, then
// read_linear for the samples as stored, run_filter, and a second read_linear set against mapped.
// Taking the expected values from what the image holds keeps the rounding of the first write out
// of the comparison. The last-values and dialog tests share one piece of state, the settings block
// kept under the filter's name, so each writes that block before it relies on it.
constexpr char kFilter[] = "plug-in-hdr-to-sdr";
constexpr char kTitle[] = "HDR to SDR";
constexpr int kWidth = 6;
constexpr int kHeight = 4;

// Ties a GIMP layer type to its number of samples per pixel. The two must agree, because the
// channel count picks the babl format by which the layer is written and read.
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
// Half floats just below 1 are 1/2048 apart, so rounding costs at most about 0.00024, well inside
// 1e-3. The gamma row gets twice the room because going back to linear light magnifies an error
// near white.
const Depth kHalfLinear{"half_linear", GIMP_PRECISION_HALF_LINEAR, 1e-3};
const Depth kHalfGamma{"half_gamma", GIMP_PRECISION_HALF_GAMMA, 2e-3};
const Depth kFloatLinear{"float_linear", GIMP_PRECISION_FLOAT_LINEAR, 1e-6};
// babl converts the curve of a float image read in linear light within about 1e-4.
const Depth kFloatGamma{"float_gamma", GIMP_PRECISION_FLOAT_GAMMA, 5e-4};
// The samples are read back as 32-bit floats even from a double image, so the tolerance is the one
// used for float and not a tighter one.
const Depth kDoubleLinear{"double_linear", GIMP_PRECISION_DOUBLE_LINEAR, 1e-6};

// The channel count is used as an index, so it must be 1 to 4: 2 gives "YA float", 4 gives "RGBA
// float". There is no range check.
const char* linear_format(int channels) {
    static const char* const kNames[4] = {"Y float", "YA float", "RGB float", "RGBA float"};
    return kNames[channels - 1];
}
// The samples as the image holds them (its own curve), as floats.
const char* own_curve_format(int channels, GimpPrecision precision) {
    static const char* const kGamma[4] = {"Y' float", "Y'A float", "R'G'B' float",
                                          "R'G'B'A float"};
    // Only the curve matters here, not the depth: half, float and double linear all take the
    // unprimed names, and other precisions fall through to the primed, gamma-encoded ones.
    const bool linear = precision == GIMP_PRECISION_HALF_LINEAR ||
                        precision == GIMP_PRECISION_FLOAT_LINEAR ||
                        precision == GIMP_PRECISION_DOUBLE_LINEAR;
    return linear ? linear_format(channels) : kGamma[channels - 1];
}

// Always sized for the small default image, 6 x 4. A test with another size has to supply its own
// samples, as the dialog test does with its ramp.
std::vector<float> hdr_values_of(int channels) {
    return hdr_filter_values(channels, kWidth * kHeight);
}

// The width and height must describe the samples passed in, not the image they came from. The
// selection test passes 4 x 4 for columns cut out of a 6 x 4 image.
std::vector<float> mapped(const std::vector<float>& before, int channels, const ToneMapSettings& s,
                          int width = kWidth, int height = kHeight) {
    return core_mapping(before, channels, width, height, s);
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Bytes left over after the last whole float are dropped by the division.
std::vector<float> floats_of(const std::vector<guint8>& bytes) {
    std::vector<float> f(bytes.size() / sizeof(float));
    std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
    return f;
}

// The layer's samples in linear light, in its own space.
std::vector<float> read_linear(gint32 layer, int channels) {
    return floats_of(read_pixels_as(layer, linear_format(channels), true));
}

// Owns one image with a single layer filled with the given linear-light samples. The values must
// hold width x height x channels floats without row padding, since the write reads them as tightly
// packed rows. Copying is disabled because the destructor deletes the image, and two owners would
// delete the same one twice.
struct FilterImage {
    gint32 image = -1;
    gint32 layer = -1;
    int channels = 0;
    FilterImage(const Layout& layout, GimpPrecision precision, const std::vector<float>& values,
                int width = kWidth, int height = kHeight)
        : channels(layout.channels) {
        // GEGL has to be running before the drawable's buffer is requested further down.
        start_gegl();
        // Alpha belongs to the layer type and not to the image's base type, so 3 and 4 channels
        // both make an RGB image, and 1 and 2 both make a grey one.
        const GimpImageBaseType base = channels >= 3 ? GIMP_RGB : GIMP_GRAY;
        image = gimp_image_new_with_precision(width, height, base, precision);
        layer = gimp_layer_new(image, "HDR", width, height, layout.type, 100.0,
                               GIMP_LAYER_MODE_NORMAL);
        gimp_image_insert_layer(image, layer, 0, 0);
        GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
        const GeglRectangle all = {0, 0, width, height};
        // The source format borrows the layer's own colour space, so babl converts the curve and
        // the depth but leaves the primaries alone. With a plain format, a layer in another space
        // would receive altered numbers.
        gegl_buffer_set(buffer, &all, 0,
                        babl_format_with_space(linear_format(channels),
                                               babl_format_get_space(gimp_drawable_get_format(layer))),
                        values.data(), GEGL_AUTO_ROWSTRIDE);
        // Dropping the reference is also what sends the written tiles to the host. A procedure
        // called before this would work on the old pixels.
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

// The order and types follow the procedure's arguments: run mode, image, drawable, then white,
// exposure, curve, peak and gamut. Both enums are sent as plain integers, which lets a test pass a
// value outside the enum, such as curve 5.
PdbCall run_filter(GimpRunMode mode, gint32 image, gint32 drawable, const ToneMapSettings& s) {
    return call_procedure(kFilter, {int_arg(mode), image_arg(image), drawable_arg(drawable),
                                    int_arg(s.sdr_white), float_arg(s.exposure),
                                    int_arg(static_cast<gint32>(s.curve)), float_arg(s.peak),
                                    int_arg(static_cast<gint32>(s.gamut))});
}

// ---- Every float precision and layout ---------------------------------------

struct MapRow {
    const char* label;
    Layout layout;
    Depth depth;
    ToneMapSettings settings;
};
// Without this, GoogleTest would print the row as raw bytes when a test fails.
void PrintTo(const MapRow& r, std::ostream* os) { *os << r.label; }

// The rows are chosen pairs and not the full product: each layout and each depth above appears at
// least once, together with varied curves and gamut modes. A label becomes part of a test name, so
// it must be unique and hold only letters, digits and underscores.
const MapRow kMapRows[] = {
    {"half_rgba_defaults", kRgba, kHalfLinear, ToneMapSettings{}},
    {"half_rgb_hable_desaturate", kRgb, kHalfLinear,
     tone_settings(ToneCurve::Hable, GamutMode::Desaturate, 160, 0.5)},
    {"half_gamma_rgba_reinhard", kRgba, kHalfGamma, tone_settings(ToneCurve::Reinhard, GamutMode::Clip)},
    {"half_gray_defaults", kGray, kHalfLinear, ToneMapSettings{}},
    {"float_rgba_aces_peak", kRgba, kFloatLinear,
     tone_settings(ToneCurve::Aces, GamutMode::Desaturate, 240, 0, 1000)},
    {"float_rgb_defaults", kRgb, kFloatLinear, ToneMapSettings{}},
    {"float_gamma_rgb_bt2390", kRgb, kFloatGamma, tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 300, -1)},
    {"float_graya_hable", kGraya, kFloatLinear, tone_settings(ToneCurve::Hable, GamutMode::Clip)},
    {"float_gamma_gray_clip", kGray, kFloatGamma, tone_settings(ToneCurve::Clip, GamutMode::Clip, 80)},
    {"double_rgba_defaults", kRgba, kDoubleLinear, ToneMapSettings{}},
    {"double_graya_reinhard", kGraya, kDoubleLinear, tone_settings(ToneCurve::Reinhard, GamutMode::Clip)},
};

class HdrFilterMaps : public ::testing::TestWithParam<MapRow> {};

// Maps one image and checks it twice: in linear light against the core's result, and in the
// image's own curve for samples outside 0 to 1.
TEST_P(HdrFilterMaps, AsTheCoreMapsTheSameValuesEveryValueWithinUnit) {
    const MapRow& row = GetParam();
    const FilterImage img(row.layout, row.depth.precision, hdr_values_of(row.layout.channels));
    const std::vector<float> before = read_linear(img.layer, img.channels);
    bool above_one = false;
    // Guards against a meaningless pass. Had the image clipped its samples to 1 on the way in,
    // little would be left to map, so at least one has to come back above 1.5.
    for (float v : before) above_one = above_one || v > 1.5f;
    ASSERT_TRUE(above_one) << "the image did not keep its HDR values";

    const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, row.settings);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();

    // Computed from the samples read before the call and not from the generated ones. A half image
    // has already rounded them, and the filter sees only the rounded values.
    const std::vector<float> want = mapped(before, img.channels, row.settings);
    EXPECT_EQ(first_difference(read_linear(img.layer, img.channels), want, row.depth.tolerance), "")
        << settings_text(row.settings);
    // Looks at the samples in the encoding the image stores, so a small overshoot is not blurred
    // by converting the curve first. The tolerance above would let a value such as 1.0005 pass in
    // a half image; this check is there for the range itself.
    EXPECT_EQ(first_outside_unit(floats_of(read_pixels_as(
                                     img.layer, own_curve_format(img.channels, row.depth.precision),
                                     true)),
                                 img.channels),
              "");
}

INSTANTIATE_TEST_SUITE_P(EachImage, HdrFilterMaps, ::testing::ValuesIn(kMapRows),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- The selection ------------------------------------------------------------

// The columns [from, from + count) of an image kWidth wide.
std::vector<float> columns(const std::vector<float>& samples, int channels, int from, int count) {
    std::vector<float> out;
    for (int y = 0; y < kHeight; ++y) {
        // The offset counts samples, not pixels. With 3 channels, from = 4 and y = 1 it is (1 * 6
        // + 4) * 3 = 30, and a count of 2 then copies 6 samples. The caller keeps from + count
        // within kWidth, or the copy would run into the next row.
        const auto row = samples.begin() + (static_cast<std::ptrdiff_t>(y) * kWidth + from) * channels;
        out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(count) * channels);
    }
    return out;
}

// Selects the left 4 of 6 columns. Their expected values come from those columns alone, treated as
// a 4 x 4 image, so a filter that let the brightness of the other two influence the curve would
// fail.
TEST(HdrFilterSelection, OnlyTheSelectedPartChangesMappedToItsOwnPeak) {
    const FilterImage img(kRgb, GIMP_PRECISION_FLOAT_LINEAR, hdr_values_of(3));
    const std::vector<float> before = read_linear(img.layer, 3);
    constexpr int kSelected = 4;
    ASSERT_TRUE(gimp_image_select_rectangle(img.image, GIMP_CHANNEL_OP_REPLACE, 0, 0, kSelected,
                                            kHeight));
    const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, ToneMapSettings{});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    const std::vector<float> after = read_linear(img.layer, 3);
    EXPECT_EQ(first_difference(columns(after, 3, 0, kSelected),
                               mapped(columns(before, 3, 0, kSelected), 3, ToneMapSettings{},
                                      kSelected, kHeight),
                               1e-6),
              "")
        << "the selected columns";
    // The tolerance is zero here: unselected pixels must come back exactly as they were, without
    // even a rounding from being read and written again.
    EXPECT_EQ(first_difference(columns(after, 3, kSelected, kWidth - kSelected),
                               columns(before, 3, kSelected, kWidth - kSelected), 0.0),
              "")
        << "a column outside the selection changed";
}

// ---- What it refuses --------------------------------------------------------

struct IntegerRow {
    // The label names the test, while the depth is the wording that the refusal message is checked
    // for.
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

// One image goes through all three run modes and its pixels are compared once at the end, so a
// change made in any of the runs shows up.
TEST_P(HdrFilterRefuses, IntegerImagesWithTheReasonAndLeavesThemAlone) {
    const IntegerRow& row = GetParam();
    const FilterImage img(kRgba, row.precision, hdr_values_of(4));
    const std::vector<guint8> before = read_pixels_as(img.layer, "RGBA float", true);
    // Interactive runs too refuse before any dialog: this session has no display.
    for (GimpRunMode mode : {GIMP_RUN_INTERACTIVE, GIMP_RUN_NONINTERACTIVE, GIMP_RUN_WITH_LAST_VALS}) {
        const PdbCall call = run_filter(mode, img.image, img.layer, ToneMapSettings{});
        EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << "run mode " << mode;
        EXPECT_EQ(integer_refusal_problem(call.message(), row.depth), "");
    }
    EXPECT_TRUE(read_pixels_as(img.layer, "RGBA float", true) == before) << "the pixels changed";
}

INSTANTIATE_TEST_SUITE_P(EachDepth, HdrFilterRefuses, ::testing::ValuesIn(kIntegerRows),
                         [](const auto& info) { return std::string(info.param.label); });

// Each row puts a single argument out of range and leaves the others valid, so the name in the
// message can only be that of the culprit. The white of 79 is one below the 80 that a mapping row
// above runs with successfully.
TEST(HdrFilterArguments, OutOfRangeValuesAreACallingErrorThatNamesThem) {
    const FilterImage img(kRgb, GIMP_PRECISION_FLOAT_LINEAR, hdr_values_of(3));
    const std::vector<guint8> before = read_pixels_as(img.layer, "RGB float", true);
    struct Bad {
        ToneMapSettings settings;
        const char* named;
    };
    const Bad bad[] = {
        {tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 79), "sdr-white"},
        {tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 481), "sdr-white"},
        {tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 240, 6.5), "exposure"},
        {tone_settings(static_cast<ToneCurve>(5), GamutMode::Clip), "tone-curve"},
        {tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 240, 0, -1), "peak"},
        {tone_settings(ToneCurve::Bt2390, static_cast<GamutMode>(2)), "gamut"},
    };
    for (const Bad& b : bad) {
        const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, b.settings);
        // A calling error, unlike the execution error that integer images get: here the arguments
        // are at fault and not the image.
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
    // The size is checked first because the copy below takes a full record; a shorter block would
    // be read past its end.
    if (block.size() != sizeof want)
        return ::testing::AssertionFailure() << block.size() << " bytes stored";
    ToneMapSettings s;
    std::memcpy(&s, block.data(), sizeof s);
    // Exact comparison of the floating-point fields is right here, as the values are stored and
    // copied without arithmetic.
    if (s.sdr_white != want.sdr_white || s.exposure != want.exposure || s.curve != want.curve ||
        s.peak != want.peak || s.gamut != want.gamut)
        return ::testing::AssertionFailure()
               << "stored " << settings_text(s) << ", want " << settings_text(want);
    return ::testing::AssertionSuccess();
}

// Runs twice with last values, first with a valid record stored and then with one of the wrong
// size. Each run passes arguments that differ from the settings it should use, so a filter that
// read its arguments would fail both times.
TEST(HdrFilterLastValues, UseTheStoredValuesAndTheDefaultsWhenNoneAreStored) {
    const ToneMapSettings stored = tone_settings(ToneCurve::Hable, GamutMode::Desaturate, 120, 1.0, 2000);
    const std::vector<float> values = hdr_values_of(4);
    store_block(kFilter, bytes_of(stored));
    {
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values);
        const std::vector<float> before = read_linear(img.layer, 4);
        // The arguments after the drawable are not read in this mode.
        const PdbCall call =
            run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, ToneMapSettings{});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_EQ(first_difference(read_linear(img.layer, 4), mapped(before, 4, stored),
                                   kHalfLinear.tolerance),
                  "")
            << "not mapped with " << settings_text(stored);
    }
    store_block(kFilter, {1, 2, 3});  // not a stored record: the defaults
    {
        // A fresh image is needed, since the first one is already mapped and no longer holds the
        // HDR samples.
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values);
        const std::vector<float> before = read_linear(img.layer, 4);
        const PdbCall call = run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, stored);
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_EQ(first_difference(read_linear(img.layer, 4), mapped(before, 4, ToneMapSettings{}),
                                   kHalfLinear.tolerance),
                  "")
            << "not mapped with the defaults";
    }
}

// ---- Undo -----------------------------------------------------------------------

// GIMP's undo has no procedure: the image is shown in a window of the full
// host and undone with Ctrl+Z, as a user would.
TEST(InterfaceHdrFilterUndo, OneUndoStepBringsTheHdrValuesBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, hdr_values_of(4));
    // The file name gives the image window a recognisable title; the same "hdr-undo" is handed to
    // the key press below.
    gimp_image_set_filename(img.image, work_path("hdr-undo.xcf").c_str());
    // Resets the host's count of unsaved changes to zero. The filter should raise it to 1 and one
    // undo bring it back to 0; a filter that left two steps would still be at 1, which the last
    // check catches.
    gimp_image_clean_all(img.image);
    const std::vector<float> before = read_linear(img.layer, 4);
    const gint32 display = gimp_display_new(img.image);
    gimp_displays_flush();

    const PdbCall call = run_filter(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, ToneMapSettings{});
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    // Proves that the pixels changed at all; otherwise the comparison after the undo would succeed
    // even if the key press did nothing.
    ASSERT_NE(first_difference(read_linear(img.layer, 4), before, 0.0), "") << "nothing was mapped";
    EXPECT_TRUE(gimp_image_is_dirty(img.image));

    std::string output;
    const bool pressed = press_undo_in_window("hdr-undo", &output);
    ASSERT_TRUE(pressed) << "Ctrl+Z could not be given to the image window: " << output;
    bool restored = false;
    // The host handles the key press in its own time, so the pixels are polled for up to 100 x 100
    // ms, about ten seconds, and the loop ends as soon as they match exactly.
    for (int i = 0; i < 100 && !restored; ++i) {
        restored = first_difference(read_linear(img.layer, 4), before, 0.0).empty();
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
    // Replaces whatever an earlier test left, for example the three-byte block of the last-values
    // test, so that the record found after the dialog can be told from older state.
    store_block(kFilter, bytes_of(ToneMapSettings{}));
    // Alt+S puts the focus into the SDR white spin button with its text
    // selected; Tab takes the typed value; Return presses OK.
    const ToneMapSettings typed = tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 120);
    {
        const FilterImage img(kRgba, GIMP_PRECISION_HALF_LINEAR, values, kRampWidth, kRampHeight);
        const std::vector<float> before = read_linear(img.layer, 4);
        // The helper has to be running before the filter is called, because that call does not
        // return until the dialog has been answered.
        DialogAnswer helper("hdr-filter", {"shot", "key=alt+w", "type=120", "key=Tab", "shot",
                                           "key=Return"},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = run_filter(GIMP_RUN_INTERACTIVE, img.image, img.layer, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
        // The call passed the default settings, so a match with the typed ones shows that the
        // dialog's values were used for the mapping.
        EXPECT_EQ(first_difference(read_linear(img.layer, 4),
                                   mapped(before, 4, typed, kRampWidth, kRampHeight),
                                   kHalfLinear.tolerance),
                  "")
            << "not mapped with " << settings_text(typed);
        EXPECT_TRUE(stored_as(typed)) << "the dialog's values were not stored";
    }
    {
        // Uses another precision than the dialog run and passes defaults again. The white of 120
        // can reach this run only through the stored record.
        const FilterImage img(kRgba, GIMP_PRECISION_FLOAT_LINEAR, values, kRampWidth, kRampHeight);
        const std::vector<float> before = read_linear(img.layer, 4);
        const PdbCall call = run_filter(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, ToneMapSettings{});
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
        EXPECT_EQ(first_difference(read_linear(img.layer, 4),
                                   mapped(before, 4, typed, kRampWidth, kRampHeight),
                                   kFloatLinear.tolerance),
                  "")
            << "last values did not use the dialog's";
    }
    // Escape cancels: nothing changes and nothing is stored.
    {
        const FilterImage img(kGray, GIMP_PRECISION_FLOAT_LINEAR, hdr_values_of(1));
        const std::vector<float> before = read_linear(img.layer, 1);
        DialogAnswer helper("hdr-filter-cancel", {"key=alt+w", "type=300", "key=Tab", "key=Escape"},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = run_filter(GIMP_RUN_INTERACTIVE, img.image, img.layer, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        EXPECT_EQ(call.status(), GIMP_PDB_CANCEL) << call.message() << "\n" << helper.report();
        EXPECT_EQ(first_difference(read_linear(img.layer, 1), before, 0.0), "")
            << "Cancel changed the pixels";
        // The stored white must still be 120 from the first block and not the 300 typed before
        // Escape.
        EXPECT_TRUE(stored_as(typed)) << "Cancel stored values";
    }
}

}  // namespace
