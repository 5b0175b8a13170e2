// SPDX-License-Identifier: GPL-3.0-or-later
// "plug-in-hdr-to-sdr" in the real GIMP 3: images of every float precision
// and channel layout built in the host from known HDR values, filtered, and
// read back through GEGL against the core's own mapping of the same values;
// only the selected layers change; integer images are refused with the
// reason; last values; the dialog in a real window of the display session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/tonemap/tone_curves.h"
#include "fixtures/hdr_filter_samples.h"
#include "gimp3/host3_support.h"
#include "host/display_answer.h"

namespace {

// Drives the filter by its PDB name, the way a script would, on small images the tests build
// themselves. The core tests share one path: known linear float values go into a layer, the layer
// is read back as the input, run_filter calls the procedure, and a second read is compared with
// core_mapping of that input. Refusals, cancelled dialogs, unselected layers and undo are instead
// compared with the input at tolerance 0. Stored last values outlive a single call, so tests that
// depend on them set or clear them first.
constexpr char kFilter[] = "plug-in-hdr-to-sdr";
constexpr char kTitle[] = "HDR to SDR";
constexpr int kWidth = 6;
constexpr int kHeight = 4;
// Where the dialog has them, from the window's left and top (bottom) edges.
constexpr char kSdrWhiteEntry[] = "click=322,231";
// The negative y counts up from the bottom edge, so this is 30 above it. A change to the dialog's
// layout moves the target and needs new numbers here.
constexpr char kOkButton[] = "click=377,-30";

// Takes 1 to 4 channels and indexes with channels - 1, so 2 gives "YA float". Nothing checks the
// range; 0 or 5 would read outside the array.
const char* linear_format(int channels) {
    static const char* const kNames[4] = {"Y float", "YA float", "RGB float", "RGBA float"};
    return kNames[channels - 1];
}

// The layer's samples in linear light, in its own space.
std::vector<float> read_linear(GimpLayer* layer, int channels) {
    return read_samples<float>(layer, linear_format(channels), true);
}

// The values are handed over in linear light whatever precision the image has, so babl converts
// them to the image's encoding on the way in. Only a bare pointer is passed on: values must hold
// width * height * channels floats, 96 for an RGBA image of the default 6 by 4.
TestImage make_hdr_image(const ImageKind& kind, const std::vector<float>& values,
                         int width = kWidth, int height = kHeight) {
    return make_image(kind, width, height, linear_format(channel_count(kind)), values.data());
}

// Deletes the image at the end of the scope. An ASSERT_ macro returns from the test at once, so a
// delete call at the end of the body would be skipped on failure. Do not copy it: each copy would
// delete the same image.
struct ImageDeleted {
    GimpImage* image;
    ~ImageDeleted() {
        if (image) gimp_image_delete(image);
    }
};

// Passes all five settings on every call, the curve and the gamut mode by their names and not as
// enum numbers. Runs with last values also get these arguments, which lets a test pass defaults
// here and prove that the stored values win.
PdbResult run_filter(GimpRunMode mode, GimpImage* image, std::vector<GimpDrawable*> drawables,
                     const ToneMapSettings& s) {
    return call_procedure(kFilter, {{"run-mode", static_cast<int>(mode)},
                                    {"image", image},
                                    {"drawables", std::move(drawables)},
                                    {"sdr-white", s.sdr_white},
                                    {"exposure", s.exposure},
                                    {"tone-curve", tone_curve_name(s.curve)},
                                    {"peak", s.peak},
                                    {"gamut", gamut_mode_name(s.gamut)}});
}

PdbResult run_filter(GimpRunMode mode, const TestImage& img, const ToneMapSettings& s) {
    return run_filter(mode, img.image, {GIMP_DRAWABLE(img.layer)}, s);
}

// ---- Registration ---------------------------------------------------------

TEST(HdrFilter3Registration, UnderToneMappingForLayersOfRgbAndGreyImagesWithItsFiveArguments) {
    GimpProcedure* procedure = gimp_pdb_lookup_procedure(gimp_get_pdb(), kFilter);
    ASSERT_NE(procedure, nullptr) << "the host has no " << kFilter;
    EXPECT_STREQ(gimp_procedure_get_menu_label(procedure), "HDR to SDR…");
    std::vector<std::string> paths;
    // Collects every path, so the comparison below fails on an additional menu entry as well as on
    // a missing one.
    for (GList* p = gimp_procedure_get_menu_paths(procedure); p; p = p->next)
        paths.emplace_back(static_cast<const char*>(p->data));
    EXPECT_EQ(paths, std::vector<std::string>{"<Image>/Colors/Tone Mapping"});
    // The asterisks admit images with and without alpha. Indexed images are not in the list.
    EXPECT_STREQ(gimp_procedure_get_image_types(procedure), "RGB*, GRAY*");

    // Order matters in this comparison: run mode, image and drawables come first, as for any GIMP
    // image procedure, and the filter's own five follow.
    gint count = 0;
    GParamSpec** args = gimp_procedure_get_arguments(procedure, &count);
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) names.emplace_back(args[i]->name);
    EXPECT_EQ(names, (std::vector<std::string>{"run-mode", "image", "drawables", "sdr-white",
                                                "exposure", "tone-curve", "peak", "gamut"}));
    // A freshly created config holds each argument's default, so reading it back checks the
    // defaults without running the filter.
    const ConfigPtr config(gimp_procedure_create_config(procedure));
    EXPECT_EQ(config_text(config.get(), "sdr-white"), "240");
    // Both start at 1 because the expected default is 0: a property that g_object_get failed to
    // fill in would otherwise pass unnoticed.
    gdouble exposure = 1, peak = 1;
    g_object_get(config.get(), "exposure", &exposure, "peak", &peak, nullptr);
    EXPECT_EQ(exposure, 0.0);
    EXPECT_EQ(peak, 0.0);
    EXPECT_EQ(config_text(config.get(), "tone-curve"), "bt2390");
    EXPECT_EQ(config_text(config.get(), "gamut"), "clip");
    std::string error;
    for (const char* curve : {"bt2390", "hable", "reinhard", "aces", "clip"})
        EXPECT_TRUE(PdbArg("tone-curve", curve).apply(G_OBJECT(config.get()), &error)) << error;
    EXPECT_TRUE(PdbArg("gamut", "desaturate").apply(G_OBJECT(config.get()), &error)) << error;
    // Values just outside what is accepted: 79 and 481 must fail while the table below runs the
    // filter at 80. "filmic" is a well-formed string that is not one of the curve names tried
    // above.
    for (const PdbArg& bad : {PdbArg("sdr-white", 79), PdbArg("sdr-white", 481),
                              PdbArg("exposure", 6.5), PdbArg("exposure", -6.5),
                              PdbArg("peak", -1.0), PdbArg("tone-curve", "filmic")})
        EXPECT_FALSE(bad.apply(G_OBJECT(config.get()), &error)) << bad.name() << " took " << bad.text();
}

// ---- Every float precision and layout ---------------------------------------

struct MapRow {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* label;
    ImageKind kind;
    ToneMapSettings settings;
    double tolerance;  // what writing a value in [0, 1] and reading it back may be off by
};
// GoogleTest finds this by argument lookup and prints the label for a failing row; without it the
// message would show the raw bytes of the struct.
void PrintTo(const MapRow& r, std::ostream* os) { *os << r.label; }

// Each of the five curves and both gamut modes appear at least once. The tolerance follows the
// storage: half floats just below 1 are 2^-11, about 0.00049, apart, so rounding costs up to
// 0.00024 and 1e-3 leaves room. An image stored with a curve gets more, because undoing the curve
// near white enlarges the stored error.
const MapRow kMapRows[] = {
    {"half_rgba_defaults", {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true}, ToneMapSettings{}, 1e-3},
    {"half_rgb_hable_desaturate", {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, false},
     tone_settings(ToneCurve::Hable, GamutMode::Desaturate, 160, 0.5), 1e-3},
    {"half_nonlinear_rgba_reinhard", {GIMP_RGB, GIMP_PRECISION_HALF_NON_LINEAR, true},
     tone_settings(ToneCurve::Reinhard, GamutMode::Clip), 2e-3},
    {"half_gray_defaults", {GIMP_GRAY, GIMP_PRECISION_HALF_LINEAR, false}, ToneMapSettings{}, 1e-3},
    {"float_rgba_aces_peak", {GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, true},
     tone_settings(ToneCurve::Aces, GamutMode::Desaturate, 240, 0, 1000), 1e-6},
    {"float_rgb_defaults", {GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, ToneMapSettings{}, 1e-6},
    // babl converts the curve of a float image read in linear light within about 1e-4.
    {"float_nonlinear_rgb_bt2390", {GIMP_RGB, GIMP_PRECISION_FLOAT_NON_LINEAR, false},
     tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 300, -1), 5e-4},
    {"float_perceptual_rgba_hable", {GIMP_RGB, GIMP_PRECISION_FLOAT_PERCEPTUAL, true},
     tone_settings(ToneCurve::Hable, GamutMode::Clip), 5e-4},
    {"float_graya_hable", {GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, true},
     tone_settings(ToneCurve::Hable, GamutMode::Clip), 1e-6},
    {"float_nonlinear_gray_clip", {GIMP_GRAY, GIMP_PRECISION_FLOAT_NON_LINEAR, false},
     tone_settings(ToneCurve::Clip, GamutMode::Clip, 80), 5e-4},
    {"double_rgba_defaults", {GIMP_RGB, GIMP_PRECISION_DOUBLE_LINEAR, true}, ToneMapSettings{}, 1e-6},
    {"double_graya_reinhard", {GIMP_GRAY, GIMP_PRECISION_DOUBLE_LINEAR, true},
     tone_settings(ToneCurve::Reinhard, GamutMode::Clip), 1e-6},
};

class HdrFilter3Maps : public ::testing::TestWithParam<MapRow> {};

TEST_P(HdrFilter3Maps, AsTheCoreMapsTheSameValuesEveryValueWithinUnit) {
    const MapRow& row = GetParam();
    const int channels = channel_count(row.kind);
    const TestImage img = make_hdr_image(row.kind, hdr_filter_values(channels, kWidth * kHeight));
    ASSERT_NE(img.layer, nullptr);
    const ImageDeleted deleted{img.image};
    // The reference is computed from what the layer really holds, not from the values written.
    // Rounding or curve conversion during the write is therefore in both sides of the comparison
    // and is not charged to the filter.
    const std::vector<float> before = read_linear(img.layer, channels);
    bool above_one = false;
    // If the image had clamped its input to 1, the filter would have no highlights to map and the
    // test would prove little. The limit of 1.5 lies well clear of rounding around 1.
    for (float v : before) above_one = above_one || v > 1.5f;
    ASSERT_TRUE(above_one) << "the image did not keep its HDR values";

    const PdbResult result = run_filter(GIMP_RUN_NONINTERACTIVE, img, row.settings);
    ASSERT_TRUE(result.ok()) << result.message;

    // The helper returns a description of the first mismatch and an empty string if there is none,
    // so comparing with "" puts that description into the failure message.
    EXPECT_EQ(first_difference(read_linear(img.layer, channels),
                               core_mapping(before, channels, kWidth, kHeight, row.settings),
                               row.tolerance),
              "")
        << settings_text(row.settings);
    // The comparison above would let 1.0005 through for a half image with tolerance 1e-3. This
    // second check looks at the range itself, and reads the samples with the image's own curve
    // instead of in linear light.
    EXPECT_EQ(first_outside_unit(read_samples<float>(
                                     img.layer, own_curve_format(row.kind, "float").c_str(), true),
                                 channels),
              "");
}

// The generator turns the label into the suffix, which gives names such as
// EachImage/HdrFilter3Maps.AsTheCoreMapsTheSameValuesEveryValueWithinUnit/half_rgba_defaults for
// use with a test filter.
INSTANTIATE_TEST_SUITE_P(EachImage, HdrFilter3Maps, ::testing::ValuesIn(kMapRows),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Selected layers ----------------------------------------------------------

TEST(HdrFilter3Layers, OnlyTheSelectedLayersChange) {
    const ImageKind kind = {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true};
    const std::vector<float> values = hdr_filter_values(4, kWidth * kHeight);
    const TestImage img = make_hdr_image(kind, values);
    ASSERT_NE(img.layer, nullptr);
    const ImageDeleted deleted{img.image};
    GimpLayer* top = gimp_layer_new(img.image, "Top", kWidth, kHeight, GIMP_RGBA_IMAGE, 100.0,
                                    GIMP_LAYER_MODE_NORMAL);
    // Position 0 is the top of the stack, so the new layer lies above img.layer. It must be in the
    // image before it can be handed to the filter as one of its drawables.
    ASSERT_TRUE(gimp_image_insert_layer(img.image, top, nullptr, 0));
    {
        GeglBuffer* buffer = gimp_drawable_get_buffer(GIMP_DRAWABLE(top));
        const GeglRectangle all = {0, 0, kWidth, kHeight};
        gegl_buffer_set(buffer, &all, 0, babl_format("RGBA float"), values.data(),
                        GEGL_AUTO_ROWSTRIDE);
        // Dropping the last reference sends the written tiles back to the host. The filter runs in
        // the host's view of the layer, so this has to happen before the call.
        g_object_unref(buffer);
    }
    const std::vector<float> before = read_linear(img.layer, 4);
    // One reference serves both layers, since they have the same size and precision and were
    // filled from the same values.
    const std::vector<float> mapped = core_mapping(before, 4, kWidth, kHeight, ToneMapSettings{});

    const PdbResult one =
        run_filter(GIMP_RUN_NONINTERACTIVE, img.image, {GIMP_DRAWABLE(top)}, ToneMapSettings{});
    ASSERT_TRUE(one.ok()) << one.message;
    EXPECT_EQ(first_difference(read_linear(top, 4), mapped, 1e-3), "") << "the selected layer";
    // Tolerance 0: a layer left alone must be equal to the bit, while the mapped one may differ by
    // half float rounding.
    EXPECT_EQ(first_difference(read_linear(img.layer, 4), before, 0.0), "")
        << "the layer that was not selected changed";

    const PdbResult both = run_filter(GIMP_RUN_NONINTERACTIVE, img.image,
                                      {GIMP_DRAWABLE(top), GIMP_DRAWABLE(img.layer)},
                                      ToneMapSettings{});
    ASSERT_TRUE(both.ok()) << both.message;
    // Only the lower layer is compared. The top one has now been mapped twice, so the reference
    // for a single mapping no longer describes it, whereas the lower one was still untouched
    // before this run.
    EXPECT_EQ(first_difference(read_linear(img.layer, 4), mapped, 1e-3), "")
        << "the second of two selected layers";
}

// ---- What it refuses ------------------------------------------------------------

struct IntegerRow {
    const char* label;
    GimpPrecision precision;
    const char* depth;
};
void PrintTo(const IntegerRow& r, std::ostream* os) { *os << r.label; }
// Each depth comes with a different encoding (non-linear, linear, perceptual), so the refusal is
// not tied to one of them. The last field is the depth handed to the check of the message.
const IntegerRow kIntegerRows[] = {
    {"u8", GIMP_PRECISION_U8_NON_LINEAR, "8-bit"},
    {"u16", GIMP_PRECISION_U16_LINEAR, "16-bit"},
    {"u32", GIMP_PRECISION_U32_PERCEPTUAL, "32-bit"},
};

class HdrFilter3Refuses : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(HdrFilter3Refuses, IntegerImagesWithTheReasonAndLeavesThemAlone) {
    const IntegerRow& row = GetParam();
    const TestImage img =
        make_hdr_image({GIMP_RGB, row.precision, true}, hdr_filter_values(4, kWidth * kHeight));
    ASSERT_NE(img.layer, nullptr);
    const ImageDeleted deleted{img.image};
    // An integer image cannot hold the HDR values it was given, so the state to preserve is what
    // it kept, read back here.
    const std::vector<float> before = read_linear(img.layer, 4);
    // Interactive runs too refuse before any dialog: this session has no display.
    for (GimpRunMode mode : {GIMP_RUN_INTERACTIVE, GIMP_RUN_NONINTERACTIVE, GIMP_RUN_WITH_LAST_VALS}) {
        const PdbResult result = run_filter(mode, img, ToneMapSettings{});
        EXPECT_EQ(result.status, GIMP_PDB_EXECUTION_ERROR) << "run mode " << mode;
        EXPECT_EQ(integer_refusal_problem(result.message, row.depth), "");
    }
    // One comparison after the loop covers all three run modes, because they ran on the same
    // image.
    EXPECT_EQ(first_difference(read_linear(img.layer, 4), before, 0.0), "") << "the pixels changed";
}

INSTANTIATE_TEST_SUITE_P(EachDepth, HdrFilter3Refuses, ::testing::ValuesIn(kIntegerRows),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Last values ------------------------------------------------------------------

TEST(HdrFilter3LastValues, UseTheStoredValues) {
    // Every field differs from the registered defaults: 120 against 240, exposure 1 against 0,
    // peak 2000 against 0, and another curve and gamut mode. A single setting that was not taken
    // from the store can therefore show in the pixels.
    const ToneMapSettings stored =
        tone_settings(ToneCurve::Hable, GamutMode::Desaturate, 120, 1.0, 2000);
    std::string error;
    ASSERT_TRUE(store_last_values(kFilter,
                                  {{"sdr-white", stored.sdr_white},
                                   {"exposure", stored.exposure},
                                   {"tone-curve", tone_curve_name(stored.curve)},
                                   {"peak", stored.peak},
                                   {"gamut", gamut_mode_name(stored.gamut)}},
                                  &error))
        << error;
    const TestImage img = make_hdr_image({GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, true},
                                         hdr_filter_values(4, kWidth * kHeight));
    ASSERT_NE(img.layer, nullptr);
    const ImageDeleted deleted{img.image};
    const std::vector<float> before = read_linear(img.layer, 4);
    const PdbResult result = run_filter(GIMP_RUN_WITH_LAST_VALS, img, ToneMapSettings{});
    // Done before the result is asserted: a failed ASSERT_TRUE returns at once and would leave
    // these values stored for later tests in the same host.
    forget_last_values(kFilter);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(first_difference(read_linear(img.layer, 4),
                               core_mapping(before, 4, kWidth, kHeight, stored), 1e-6),
              "")
        << "not mapped with " << settings_text(stored);
}

// ---- Undo ---------------------------------------------------------------------------

// GIMP's undo has no procedure: the image is shown in a window of the full
// host and undone with Ctrl+Z, as a user would.
TEST(InterfaceHdrFilter3Undo, OneUndoStepBringsTheHdrValuesOfBothLayersBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    const std::vector<float> values = hdr_filter_values(4, kWidth * kHeight);
    const TestImage img = make_hdr_image({GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true}, values);
    ASSERT_NE(img.layer, nullptr);
    const ImageDeleted deleted{img.image};
    // The copy has the same pixels, so the one set of values read below is the reference for both
    // layers.
    GimpLayer* top = gimp_layer_copy(img.layer);
    ASSERT_TRUE(gimp_image_insert_layer(img.image, top, nullptr, 0));
    const GObjectPtr<GFile> file(g_file_new_for_path(work_path("hdr-undo.xcf").c_str()));
    // Only names the image, nothing is saved. The name contains the same "hdr-undo" that
    // press_undo_in_window is given below; change the two together.
    gimp_image_set_file(img.image, file.get());
    // Resets the dirty count after the layer and file changes. The filter then raises it by one
    // per undo step and Ctrl+Z lowers it by one: a single step ends at 0, two steps would end at 1
    // and leave the image dirty.
    gimp_image_clean_all(img.image);
    const std::vector<float> before = read_linear(img.layer, 4);
    GimpDisplay* display = gimp_display_new(img.image);
    ASSERT_NE(display, nullptr);
    gimp_displays_flush();

    const PdbResult result = run_filter(GIMP_RUN_NONINTERACTIVE, img.image,
                                        {GIMP_DRAWABLE(top), GIMP_DRAWABLE(img.layer)},
                                        ToneMapSettings{});
    ASSERT_TRUE(result.ok()) << result.message;
    // Both layers must have changed first. Otherwise the wait below would find the old values at
    // once and pass without any undo.
    ASSERT_NE(first_difference(read_linear(img.layer, 4), before, 0.0), "") << "nothing was mapped";
    ASSERT_NE(first_difference(read_linear(top, 4), before, 0.0), "") << "nothing was mapped";

    std::string output;
    const bool pressed = press_undo_in_window("hdr-undo", &output);
    ASSERT_TRUE(pressed) << "Ctrl+Z could not be given to the image window: " << output;
    bool restored = false;
    // The key press is handled by the host in its own time, so the pixels are polled: up to 100
    // rounds with 0.1 s of sleep, about 10 s plus the reads, ending as soon as both layers match
    // exactly.
    for (int i = 0; i < 100 && !restored; ++i) {
        restored = first_difference(read_linear(img.layer, 4), before, 0.0).empty() &&
                   first_difference(read_linear(top, 4), before, 0.0).empty();
        if (!restored) g_usleep(100 * 1000);
    }
    EXPECT_TRUE(restored) << "one Ctrl+Z did not bring the HDR values of both layers back";
    // Clean again: the filter was a single step on the undo stack.
    EXPECT_FALSE(gimp_image_is_dirty(img.image)) << "more than the filter's step is left to undo";
    gimp_display_delete(display);
}

// ---- The dialog -------------------------------------------------------------------

TEST(DisplayHdrFilter3, DialogValuesMapStoreAndServeTheNextRuns) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    // Clears what earlier runs stored, so that the dialog does not open with their settings and
    // the values found at the end come from this dialog.
    forget_last_values(kFilter);
    constexpr int kRampWidth = 320, kRampHeight = 160;
    const std::vector<float> values = ramp_values(kRampWidth, kRampHeight);
    const ImageKind kind = {GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true};
    // Only SDR white is typed, so 120 is the one setting that differs from the registered
    // defaults; curve and gamut mode are the default ones.
    const ToneMapSettings typed = tone_settings(ToneCurve::Bt2390, GamutMode::Clip, 120);
    {
        const TestImage img = make_hdr_image(kind, values, kRampWidth, kRampHeight);
        ASSERT_NE(img.layer, nullptr);
        const ImageDeleted deleted{img.image};
        const std::vector<float> before = read_linear(img.layer, 4);
        // The labels' mnemonics are shared with GIMP's own buttons: a click
        // puts the focus into the SDR white spin button, Tab takes the typed
        // value, and the picture then shows the preview that followed it.
        DialogAnswer helper("hdr-filter3", {kSdrWhiteEntry, "key=ctrl+a", "type=120", "key=Tab",
                                            "sleep=1", "shot", kOkButton},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        // An interactive call returns only after the dialog has closed, so the helper that answers
        // it has to be running already. Its result is collected afterwards with finish().
        const PdbResult result = run_filter(GIMP_RUN_INTERACTIVE, img, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_TRUE(result.ok()) << result.message << "\n" << helper.report();
        EXPECT_EQ(first_difference(read_linear(img.layer, 4),
                                   core_mapping(before, 4, kRampWidth, kRampHeight, typed), 1e-3),
                  "")
            << "not mapped with " << settings_text(typed) << "; screenshot " << helper.shot();
        const ConfigPtr last = stored_last_values(kFilter);
        ASSERT_NE(last, nullptr) << "the dialog's values were not stored";
        EXPECT_EQ(config_text(last.get(), "sdr-white"), "120");
    }
    {
        const TestImage img =
            make_hdr_image({GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, false},
                           hdr_filter_values(1, kWidth * kHeight));
        ASSERT_NE(img.layer, nullptr);
        const ImageDeleted deleted{img.image};
        const std::vector<float> before = read_linear(img.layer, 1);
        // The defaults passed here would map with SDR white 240. A match with the typed settings
        // shows that the dialog's 120 was used, and on a grey float image rather than the RGBA one
        // it was entered for.
        const PdbResult result = run_filter(GIMP_RUN_WITH_LAST_VALS, img, ToneMapSettings{});
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(first_difference(read_linear(img.layer, 1),
                                   core_mapping(before, 1, kWidth, kHeight, typed), 1e-6),
                  "")
            << "last values did not use the dialog's";
    }
    // Escape cancels: nothing changes.
    {
        const TestImage img = make_hdr_image(kind, values, kRampWidth, kRampHeight);
        ASSERT_NE(img.layer, nullptr);
        const ImageDeleted deleted{img.image};
        const std::vector<float> before = read_linear(img.layer, 4);
        // A new value is typed before Escape, so cancelling is tried after input and not just on
        // an untouched dialog.
        DialogAnswer helper("hdr-filter3-cancel", {"key=alt+w", "type=300", "key=Tab", "key=Escape"},
                            kTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbResult result = run_filter(GIMP_RUN_INTERACTIVE, img, ToneMapSettings{});
        EXPECT_TRUE(helper.finish()) << helper.report();
        // Cancelling has its own status, distinct from the execution error that a refused image
        // gives.
        EXPECT_EQ(result.status, GIMP_PDB_CANCEL) << result.message << "\n" << helper.report();
        // Exact comparison, so even a trace of a preview left in the layer would fail.
        EXPECT_EQ(first_difference(read_linear(img.layer, 4), before, 0.0), "")
            << "Cancel changed the pixels";
    }
}

}  // namespace
