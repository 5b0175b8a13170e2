// SPDX-License-Identifier: GPL-3.0-or-later
// The GIMP 3 harness itself, shown on GIMP's own PNG plug-in: named
// arguments reach the procedure (and those the host would quietly drop are
// refused), failures come back with their status and message, test images
// of every kind hold what they were given, stored last values are the ones
// a last-values run uses, and sessions run as the user they say. The JPEG XR
// case runs once "file-jxr-load" is registered.
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "gimp3/host3_support.h"
#include "host/display_answer.h"
#include "shell/gexiv2_compat.h"

namespace {

constexpr int kWidth = 17;
constexpr int kHeight = 15;

// Worst difference between two runs of samples, or infinity when their
// lengths differ.
double worst_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

// The first layer of `image`, or null.
GimpLayer* first_layer(GimpImage* image) {
    const std::vector<GimpLayer*> layers = image_layers(image);
    return layers.empty() ? nullptr : layers.front();
}

std::string status_name(GimpPDBStatusType status) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, GIMP_TYPE_PDB_STATUS_TYPE);
    g_value_set_enum(&v, status);
    const std::string text = value_text(&v);
    g_value_unset(&v);
    return text;
}

// ---- A PNG round trip at each depth ----------------------------------------

struct PngRow {
    const char* label;
    ImageKind kind;
    const char* png_format;     // the export's "format" choice
    ImageKind loaded;           // what file-png-load makes of the file
    int file_bits;              // per sample in the file
};

const PngRow kPngRows[] = {
    {"rgb_u8", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, "rgb8",
     {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8},
    {"rgba_u8", {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, "rgba8",
     {GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, 8},
    {"gray_u8", {GIMP_GRAY, GIMP_PRECISION_U8_NON_LINEAR, false}, "gray8",
     {GIMP_GRAY, GIMP_PRECISION_U8_NON_LINEAR, false}, 8},
    {"rgba_u16", {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true}, "rgba16",
     {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true}, 16},
    {"graya_u16", {GIMP_GRAY, GIMP_PRECISION_U16_NON_LINEAR, true}, "graya16",
     {GIMP_GRAY, GIMP_PRECISION_U16_NON_LINEAR, true}, 16},
    {"rgb_float", {GIMP_RGB, GIMP_PRECISION_FLOAT_NON_LINEAR, false}, "rgb16",
     {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, 16},
    // GIMP's PNG export writes linear light with the sRGB curve.
    {"rgba_float_linear", {GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, true}, "rgba16",
     {GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, true}, 16},
};

class PngRoundTrip : public ::testing::TestWithParam<PngRow> {};

TEST_P(PngRoundTrip, KeepsEverySampleAtTheFilesDepth) {
    const PngRow& row = GetParam();
    const int images_before = image_count();
    const TestImage made = make_pattern_image(row.kind, kWidth, kHeight);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(std::string(row.label) + ".png");

    const PdbResult exported = export_image("file-png-export", made.image, path,
                                            {{"format", row.png_format}, {"compression", 1}});
    ASSERT_TRUE(exported.ok()) << status_name(exported.status) << ": " << exported.message;
    ASSERT_TRUE(file_exists(path));

    const PdbResult loaded = load_file("file-png-load", path);
    ASSERT_TRUE(loaded.ok()) << status_name(loaded.status) << ": " << loaded.message;
    GimpImage* image = loaded.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gimp_image_get_base_type(image), row.loaded.base);
    EXPECT_EQ(gimp_image_get_precision(image), row.loaded.precision);
    EXPECT_EQ(gimp_image_get_width(image), kWidth);
    EXPECT_EQ(gimp_image_get_height(image), kHeight);
    GimpLayer* layer = first_layer(image);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(bool(gimp_drawable_has_alpha(GIMP_DRAWABLE(layer))), row.loaded.alpha);

    // Both read in the file's curve; the file keeps each sample to half a
    // step of its depth.
    const std::string format = own_curve_format(row.loaded, "float");
    const std::vector<float> written = read_samples<float>(made.layer, format.c_str());
    const std::vector<float> read = read_samples<float>(layer, format.c_str());
    const double step = 1.0 / ((1 << row.file_bits) - 1);
    EXPECT_LE(worst_difference(written, read), step / 2 + 1e-6) << format;

    gimp_image_delete(image);
    gimp_image_delete(made.image);
    EXPECT_EQ(image_count(), images_before);
}

INSTANTIATE_TEST_SUITE_P(Depths, PngRoundTrip, ::testing::ValuesIn(kPngRows),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Arguments the host would drop are refused before the call -------------

struct RefusedRow {
    const char* label;
    PdbArg argument;
    const char* named;  // the message names the argument
};

const RefusedRow kRefusedRows[] = {
    // GIMP 3 replaces an unknown choice by the default with a warning only.
    {"unknown_choice", {"format", "rgb12"}, "format"},
    {"out_of_range", {"compression", 12}, "compression"},
    {"text_for_a_number", {"compression", "nine"}, "compression"},
    {"number_for_a_flag", {"interlaced", 1.5}, "interlaced"},
    {"no_such_argument", {"quality", 90}, "quality"},
};

class RefusedArgument : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedArgument, StopsTheCallAndNamesTheArgument) {
    const RefusedRow& row = GetParam();
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 4, 4);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path("refused.png");
    const PdbResult result = export_image("file-png-export", made.image, path, {row.argument});
    EXPECT_EQ(result.status, GIMP_PDB_CALLING_ERROR) << result.message;
    EXPECT_NE(result.message.find(std::string("'") + row.named + "'"), std::string::npos)
        << result.message;
    EXPECT_FALSE(file_exists(path)) << "the export ran";
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusedArgument, ::testing::ValuesIn(kRefusedRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PdbArguments, ReachTheProcedureByName) {
    // Interlacing and the chosen format show in the file's header.
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, 8, 8);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path("named.png");
    const PdbResult result =
        export_image("file-png-export", made.image, path,
                     {{"format", "rgba16"}, {"interlaced", true}, {"compression", 0}});
    ASSERT_TRUE(result.ok()) << result.message;
    const std::string png = read_file(path);
    ASSERT_GE(png.size(), 29u);
    // IHDR: bit depth at 24, colour type at 25 (6 = RGBA), interlace at 28.
    EXPECT_EQ(png[24], 16);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 1);
    gimp_image_delete(made.image);
}

// ---- Failures come back with their status and message -----------------------

struct FailureRow {
    const char* label;
    const char* procedure;
    const char* file_name;
    const char* contents;  // null: the file does not exist
    GimpPDBStatusType status;
    const char* mentions;  // the message holds it
};

const FailureRow kFailureRows[] = {
    {"text_file_png_load", "file-png-load", "text.png", "not an image\n", GIMP_PDB_EXECUTION_ERROR,
     "text.png"},
    {"text_file_host_load", "gimp-file-load", "text.png", "not an image\n",
     GIMP_PDB_EXECUTION_ERROR, "text.png"},
    // GIMP 3 wants a load's file to exist: a missing one never reaches the
    // loader. The harness refuses it as the host does; the host's own
    // message names the argument, not the file.
    {"missing_file_png_load", "file-png-load", "missing.png", nullptr, GIMP_PDB_CALLING_ERROR,
     "missing.png"},
    {"missing_file_host_load", "gimp-file-load", "missing.png", nullptr, GIMP_PDB_CALLING_ERROR,
     "argument 'file'"},
};

class FailedLoad : public ::testing::TestWithParam<FailureRow> {};

TEST_P(FailedLoad, GivesAnErrorStatusAMessageAndNoImage) {
    const FailureRow& row = GetParam();
    const std::string path = work_path(row.file_name);
    if (row.contents) {
        ASSERT_TRUE(write_file(path, row.contents));
    }
    const int before = image_count();
    const PdbResult result = load_file(row.procedure, path);
    EXPECT_EQ(result.status, row.status) << status_name(result.status) << ": " << result.message;
    EXPECT_NE(result.message.find(row.mentions), std::string::npos) << result.message;
    EXPECT_EQ(result.image(), nullptr);
    EXPECT_EQ(image_count(), before);
}

INSTANTIATE_TEST_SUITE_P(Loads, FailedLoad, ::testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PdbCalls, UnknownProcedureIsACallingError) {
    const PdbResult result = call_procedure("file-no-such-load", {{"run-mode", GIMP_RUN_NONINTERACTIVE}});
    EXPECT_EQ(result.status, GIMP_PDB_CALLING_ERROR);
    EXPECT_NE(result.message.find("file-no-such-load"), std::string::npos) << result.message;
}

// ---- Test images of every kind -----------------------------------------------

class ImageKinds : public ::testing::TestWithParam<ImageKind> {};

TEST_P(ImageKinds, HoldTheirTypeAndPattern) {
    const ImageKind& kind = GetParam();
    const TestImage made = make_pattern_image(kind, kWidth, kHeight);
    ASSERT_NE(made.layer, nullptr);
    EXPECT_EQ(gimp_image_get_base_type(made.image), kind.base);
    EXPECT_EQ(gimp_image_get_precision(made.image), kind.precision);
    EXPECT_EQ(bool(gimp_drawable_has_alpha(GIMP_DRAWABLE(made.layer))), kind.alpha);
    EXPECT_EQ(gimp_drawable_get_width(GIMP_DRAWABLE(made.layer)), kWidth);
    EXPECT_EQ(image_layers(made.image).size(), 1u);

    const std::vector<float> pattern = test_pattern(kWidth, kHeight, channel_count(kind));
    const std::string format = own_curve_format(kind, "float");
    const std::vector<float> read = read_samples<float>(made.layer, format.c_str());
    if (kind.base == GIMP_INDEXED) {
        // Grey indices through a grey colour map come back as RGB greys.
        std::vector<float> expected;
        const int channels = channel_count(kind);
        for (size_t i = 0; i < pattern.size(); i += channels) {
            expected.insert(expected.end(), 3, pattern[i]);
            if (kind.alpha) expected.push_back(pattern[i + 1]);
        }
        EXPECT_LE(worst_difference(expected, read), 1e-6) << format;
    } else {
        EXPECT_LE(worst_difference(pattern, read), sample_step(kind.precision) / 2 + 1e-6) << format;
    }
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(Every, ImageKinds, ::testing::ValuesIn(all_image_kinds()),
                         [](const auto& info) {
                             std::string name = kind_name(info.param);
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// ---- Stored last values -----------------------------------------------------

TEST(StoredValues, AreWhatALastValuesRunUses) {
    // A last-values export with compression 0 stores the pattern nearly raw;
    // with 9 it is smaller. The file sizes tell which values the run took.
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 64, 64);
    ASSERT_NE(made.layer, nullptr);
    std::vector<size_t> sizes;
    for (int level : {0, 9}) {
        std::string error;
        ASSERT_TRUE(store_last_values("file-png-export", {{"compression", level}, {"format", "rgb8"}},
                                      &error))
            << error;
        ConfigPtr stored = stored_last_values("file-png-export");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(config_text(stored.get(), "compression"), std::to_string(level));
        EXPECT_EQ(config_text(stored.get(), "format"), "rgb8");
        const std::string path = work_path("last-" + std::to_string(level) + ".png");
        const PdbResult result =
            export_image("file-png-export", made.image, path, {}, GIMP_RUN_WITH_LAST_VALS);
        ASSERT_TRUE(result.ok()) << result.message;
        sizes.push_back(read_file(path).size());
    }
    EXPECT_GT(sizes[0], 64u * 64u * 3u) << "compression 0 stores every byte";
    EXPECT_LT(sizes[1], sizes[0] * 3 / 4) << "compression 9 was not used";
    forget_last_values("file-png-export");
    EXPECT_EQ(stored_last_values("file-png-export"), nullptr);
    gimp_image_delete(made.image);
}

// ---- Profiles and metadata --------------------------------------------------

TEST(ImageFacts, ProfileAndExifSurviveAPngRoundTrip) {
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, 8, 8);
    ASSERT_NE(made.layer, nullptr);
    EXPECT_EQ(image_profile_bytes(made.image), "") << "a new image has no profile of its own";
    GObjectPtr<GimpColorProfile> linear(gimp_color_profile_new_rgb_srgb_linear());
    ASSERT_TRUE(gimp_image_set_color_profile(made.image, linear.get()));
    GObjectPtr<GimpMetadata> metadata(gimp_metadata_new());
    GError* error = nullptr;
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_string(GEXIV2_METADATA(metadata.get()),
                                                   "Exif.Image.Make", "harness3", &error));
    ASSERT_TRUE(gimp_image_set_metadata(made.image, metadata.get()));
    const std::string profile = image_profile_bytes(made.image);
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(metadata_tag(made.image, "Exif.Image.Make"), "harness3");

    const std::string path = work_path("facts.png");
    const PdbResult exported = export_image(
        "file-png-export", made.image, path,
        {{"format", "rgb16"}, {"include-color-profile", true}, {"include-exif", true}});
    ASSERT_TRUE(exported.ok()) << exported.message;
    const PdbResult loaded = load_file("file-png-load", path);
    ASSERT_TRUE(loaded.ok()) << loaded.message;
    EXPECT_EQ(image_profile_bytes(loaded.image()), profile);
    EXPECT_EQ(effective_profile_description(loaded.image()),
              gimp_color_profile_get_description(linear.get()));
    EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Image.Make"), "harness3");
    EXPECT_EQ(metadata_tag(loaded.image(), "Exif.Image.Model"), "");
    gimp_image_delete(loaded.image());
    gimp_image_delete(made.image);
}

TEST(ImageFacts, OwnSpaceReadsGiveTheStoredValues) {
    // A profile assigned afterwards leaves the stored values as they are:
    // read in the image's own space they are the pattern, read as sRGB
    // they are converted from Adobe RGB's wider primaries.
    const ImageKind kind = {GIMP_RGB, GIMP_PRECISION_FLOAT_NON_LINEAR, false};
    const TestImage made = make_pattern_image(kind, 8, 8);
    ASSERT_NE(made.layer, nullptr);
    const std::vector<U8> icc = adobe_rgb_profile();
    ASSERT_FALSE(icc.empty());
    GError* error = nullptr;
    GObjectPtr<GimpColorProfile> adobe(
        gimp_color_profile_new_from_icc_profile(icc.data(), icc.size(), &error));
    ASSERT_NE(adobe, nullptr) << (error ? error->message : "");
    ASSERT_TRUE(gimp_image_set_color_profile(made.image, adobe.get()));
    EXPECT_EQ(image_profile_bytes(made.image), std::string(icc.begin(), icc.end()));

    const std::vector<float> pattern = test_pattern(8, 8, 3);
    const std::string format = own_curve_format(kind, "float");
    EXPECT_LE(worst_difference(read_samples<float>(made.layer, format.c_str(), true), pattern), 1e-6);
    EXPECT_GT(worst_difference(read_samples<float>(made.layer, format.c_str()), pattern), 0.05);
    gimp_image_delete(made.image);
}

// ---- The session itself -----------------------------------------------------

TEST(HarnessSession, CaseRunsAsTheSessionsUserInAFolderOfItsOwn) {
    const std::string dir = case_dir();
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_uid, geteuid());
    const std::string file = work_path("mine.txt");
    EXPECT_TRUE(write_file(file, "x"));
    EXPECT_EQ(case_dir(), dir) << "one folder per case";
    const char* session = std::getenv("JXR_TEST_SESSION");
    ASSERT_NE(session, nullptr);
    // The profile is the session's, and the host runs as its owner.
    ASSERT_EQ(stat(profile_dir().c_str(), &st), 0) << profile_dir();
    EXPECT_EQ(st.st_uid, geteuid());
    if (std::string(session) == "unprivileged") {
        EXPECT_NE(geteuid(), 0u) << "the unprivileged session runs as root";
    }
}

// ---- The JPEG XR loader, once there is one ----------------------------------

TEST(JxrLoader, HostLoadsAFileThroughIt) {
    if (!procedure_exists("file-jxr-load")) {
        GTEST_SKIP() << "file-jxr-load is not registered: this host has no JPEG XR plug-in";
    }
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 9;
    spec.height = 5;
    const std::string path = work_path("pixels.jxr");
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbResult loaded = host_load(path);
    ASSERT_TRUE(loaded.ok()) << status_name(loaded.status) << ": " << loaded.message;
    GimpLayer* layer = first_layer(loaded.image());
    ASSERT_NE(layer, nullptr);
    const std::vector<U8> expected = fixture_pixels(spec.format, spec.width, spec.height);
    EXPECT_EQ(read_pixels(layer, "R'G'B' u8"), std::vector<guint8>(expected.begin(), expected.end()));
    gimp_image_delete(loaded.image());
}

// ---- A window under Xvfb ----------------------------------------------------

struct DialogRow {
    const char* label;
    std::vector<std::string> steps;
    GimpPDBStatusType status;
    bool written;
};

const DialogRow kDialogRows[] = {
    {"export", {"shot", "key=Return"}, GIMP_PDB_SUCCESS, true},
    {"cancel", {"shot", "key=Escape"}, GIMP_PDB_CANCEL, false},
};

class DisplayHarness : public ::testing::TestWithParam<DialogRow> {};

// An interactive export opens its dialog in a real window, which a second
// process answers from the keyboard. The dialog starts from the stored last
// values; an export stores what it used, on the image and for the next run.
TEST_P(DisplayHarness, InteractiveExportOpensItsDialogAndTakesTheAnswer) {
    const DialogRow& row = GetParam();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the display session has no display";
    std::string error;
    ASSERT_TRUE(store_last_values("file-png-export", {{"compression", 3}, {"format", "rgb8"}}, &error))
        << error;
    const TestImage made = make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 32, 24);
    ASSERT_NE(made.layer, nullptr);
    const std::string path = work_path(std::string(row.label) + ".png");

    // The helper names its screenshot after the tag.
    DialogAnswer helper(std::string(row.label) + "-dialog", row.steps, "^Export Image as PNG$");
    ASSERT_TRUE(helper.started()) << helper.start_error();
    const PdbResult result =
        export_image("file-png-export", made.image, path, {}, GIMP_RUN_INTERACTIVE);
    EXPECT_TRUE(helper.finish()) << helper.report();
    EXPECT_EQ(result.status, row.status) << status_name(result.status) << ": " << result.message
                                         << "\n" << helper.report();
    EXPECT_GT(read_file(helper.shot()).size(), 1000u) << "no screenshot of the dialog";
    EXPECT_EQ(file_exists(path), row.written);

    ConfigPtr on_image = image_last_values(made.image, "file-png-export");
    if (row.written) {
        ASSERT_NE(on_image, nullptr) << "the export stored no values on the image";
        EXPECT_EQ(config_text(on_image.get(), "compression"), "3");
        EXPECT_EQ(config_text(on_image.get(), "format"), "rgb8");
        ConfigPtr stored = stored_last_values("file-png-export");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(config_text(stored.get(), "compression"), "3");
    } else {
        EXPECT_EQ(on_image, nullptr) << "a cancelled export stored values on the image";
    }
    forget_last_values("file-png-export");
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(DisplayDialogs, DisplayHarness, ::testing::ValuesIn(kDialogRows),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
