// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog of "file-jxr-export" in a real window of the display session:
// host3_dialog_answer.sh changes its settings from the keyboard and the
// mouse, and the file then shows what reached the encoder. The rows that do
// not apply to an image are checked in the dialog's own picture.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/jxr/jxr_holders.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/reference_decode.h"
#include "gimp3/host3_dialog_support.h"
#include "gimp3/host3_support.h"

namespace {

constexpr char kExport[] = "file-jxr-export";
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The buttons, from the window's left and bottom edges.
constexpr char kCancelButton[] = "click=392,-30";
constexpr char kExportButton[] = "click=484,-30";
constexpr char kResetButton[] = "click=300,-30";
// The second item of the popover the Reset button opens above itself.
constexpr char kFactoryDefaults[] = "click=302,-83";
// The combo boxes, from the top: their mnemonics are shared with GIMP's own
// buttons and check boxes, so a click opens each one's list instead.
constexpr char kSampleFormatCombo[] = "click=320,102";
// With "Advanced Options" open.
constexpr char kOverlapCombo[] = "click=343,176";
constexpr char kSubsamplingCombo[] = "click=343,212";
// Over the quality's slider, where its tooltip shows.
constexpr char kQualityLabelPoint[] = "hover=250,28";

// An interactive export of `image` answered by `steps`.
PdbResult export_through_dialog(GimpImage* image, const std::string& path, const std::string& tag,
                                const std::vector<std::string>& steps) {
    Dialog3Answer helper(tag, steps);
    PdbResult result = export_image(kExport, image, path, {}, GIMP_RUN_INTERACTIVE);
    const bool answered = helper.finish();
    EXPECT_TRUE(answered) << helper.report();
    return result;
}

TestImage rgb_pattern() { return make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, kWidth, kHeight); }

// What a file's header says about the settings it was coded with.
struct FileCoding {
    ERR err = 0;
    PKPixelFormatGUID format = {};
    COLORFORMAT colour = Y_ONLY;
    OVERLAP overlap = OL_NONE;
    bool lossless = false;  // its pixels are the image's own (8 or 16-bit RGB)
};

// The pixel format of a file, one of those the export writes, or null.
const PKPixelFormatGUID* file_format_of(const std::string& path) {
    const ReferenceImage decoded = decode_own_format(path);
    for (const PKPixelFormatGUID* g : {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat48bppRGB,
                                       &GUID_PKPixelFormat48bppRGBHalf,
                                       &GUID_PKPixelFormat128bppRGBFloat})
        if (decoded.err >= 0 && IsEqualGUID(decoded.format, *g)) return g;
    return nullptr;
}

FileCoding coded_settings(const std::string& path, GimpLayer* layer) {
    FileCoding s;
    PKFactory* raw_streams = nullptr;
    if (Failed(s.err = PKCreateFactory(&raw_streams, PK_SDK_VERSION))) return s;
    const jxr::StreamFactoryPtr streams(raw_streams);
    PKCodecFactory* raw_codecs = nullptr;
    if (Failed(s.err = PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION))) return s;
    const jxr::CodecFactoryPtr codecs(raw_codecs);
    WMPStream* raw_stream = nullptr;
    s.err = streams->CreateStreamFromFilename(&raw_stream, path.c_str(), "rb");
    jxr::StreamPtr stream(raw_stream);
    if (Failed(s.err)) return s;
    PKImageDecode* raw_decoder = nullptr;
    if (Failed(s.err = codecs->CreateCodec(&IID_PKImageWmpDecode,
                                           reinterpret_cast<void**>(&raw_decoder))))
        return s;
    const jxr::DecoderPtr decoder(raw_decoder);
    if (Failed(s.err = decoder->Initialize(decoder.get(), stream.get()))) return s;
    decoder->fStreamOwner = !0;
    stream.release();
    decoder->GetPixelFormat(decoder.get(), &s.format);
    s.colour = decoder->WMP.wmiSCP.cfColorFormat;
    s.overlap = decoder->WMP.wmiSCP.olOverlap;
    const ReferenceImage decoded = decode_own_format(path);
    const bool wide = IsEqualGUID(decoded.format, GUID_PKPixelFormat48bppRGB);
    s.lossless = decoded.err >= 0 &&
                 (wide || IsEqualGUID(decoded.format, GUID_PKPixelFormat24bppRGB)) &&
                 decoded.pixels == read_pixels(layer, wide ? "R'G'B' u16" : "R'G'B' u8");
    return s;
}

// ---- A setting changed in the window reaches the file ----------------------

struct ChangeRow {
    const char* label;
    std::vector<std::string> steps;
    bool lossless;
    const PKPixelFormatGUID* format;
    COLORFORMAT colour;
    bool overlap_none;
};

const ChangeRow kChangeRows[] = {
    // Untouched: quality 90, 8-bit as the image, 4:4:4, automatic overlap.
    {"untouched", {"key=Return"}, false, &GUID_PKPixelFormat24bppRGB, YUV_444, false},
    // Lossless coding has no overlap.
    {"quality-100", {"key=alt+q", "key=ctrl+a", "type=100", "key=Tab", kExportButton}, true,
     &GUID_PKPixelFormat24bppRGB, YUV_444, true},
    // "As the image", "8-bit", "16-bit integer".
    {"sample-format-16-bit", {kSampleFormatCombo, "key=Down", "key=Down", "key=Return", kExportButton}, false,
     &GUID_PKPixelFormat48bppRGB, YUV_444, false},
    // Advanced: overlap from "Auto" to "None", subsampling from 4:4:4 to 4:2:2.
    {"overlap-none-and-422",
     {"key=alt+a", kOverlapCombo, "key=Down", "key=Return", kSubsamplingCombo, "key=Up",
      "key=Return", kExportButton},
     false,
     &GUID_PKPixelFormat24bppRGB, YUV_422, true},
};

class DisplayExportDialogChange : public ::testing::TestWithParam<ChangeRow> {};

TEST_P(DisplayExportDialogChange, ReachesTheFile) {
    const ChangeRow& row = GetParam();
    forget_last_values(kExport);
    const TestImage made = rgb_pattern();
    const std::string path = work_path(std::string(row.label) + ".jxr");
    const PdbResult result = export_through_dialog(made.image, path, row.label, row.steps);
    ASSERT_TRUE(result.ok()) << result.message;
    const FileCoding s = coded_settings(path, made.layer);
    ASSERT_GE(s.err, 0) << path;
    EXPECT_EQ(s.lossless, row.lossless);
    EXPECT_TRUE(IsEqualGUID(s.format, *row.format));
    EXPECT_EQ(s.colour, row.colour);
    EXPECT_EQ(s.overlap == OL_NONE, row.overlap_none) << "overlap " << s.overlap;
}

INSTANTIATE_TEST_SUITE_P(DisplaySettings, DisplayExportDialogChange, ::testing::ValuesIn(kChangeRows),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// ---- Cancel -----------------------------------------------------------------

TEST(DisplayExportDialog, CancelLeavesAnExistingFileAsItWas) {
    const struct {
        const char* label;
        std::vector<std::string> steps;
    } kRows[] = {
        {"escape", {"key=alt+q", "key=ctrl+a", "type=100", "key=Tab", "key=Escape"}},
        {"cancel-button", {kSampleFormatCombo, "key=Down", "key=Return", kCancelButton}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.label);
        const TestImage made = rgb_pattern();
        const std::string path = work_path(std::string(row.label) + ".jxr");
        const std::string before = "an earlier file, not JPEG XR";
        ASSERT_TRUE(write_file(path, before));
        const PdbResult result = export_through_dialog(made.image, path, row.label, row.steps);
        EXPECT_EQ(result.status, GIMP_PDB_CANCEL) << result.message;
        EXPECT_EQ(read_file(path), before);
        const std::string fresh = work_path(std::string(row.label) + "-new.jxr");
        const PdbResult none = export_through_dialog(made.image, fresh, row.label, row.steps);
        EXPECT_EQ(none.status, GIMP_PDB_CANCEL);
        EXPECT_FALSE(file_exists(fresh));
    }
}

// ---- Stored values: last values and the factory defaults --------------------

TEST(DisplayExportDialog, LastValuesRunUsesWhatTheDialogChanged) {
    forget_last_values(kExport);
    const TestImage before = rgb_pattern();
    const std::string plain = work_path("before.jxr");
    ASSERT_TRUE(export_image(kExport, before.image, plain, {}, GIMP_RUN_WITH_LAST_VALS).ok());
    EXPECT_FALSE(coded_settings(plain, before.layer).lossless);

    const TestImage shown = rgb_pattern();
    ASSERT_TRUE(export_through_dialog(shown.image, work_path("dialog.jxr"), "dialog",
                                      {"key=alt+q", "key=ctrl+a", "type=100", "key=Tab",
                                       kSampleFormatCombo, "key=Down", "key=Down",
                                       "key=Return", kExportButton})
                    .ok());

    // File > Export to of the same image takes what its dialog chose; of
    // another image, all of it but the sample format, which is its own.
    const TestImage again = rgb_pattern();
    const struct {
        const char* label;
        const TestImage* image;
        const PKPixelFormatGUID* format;
    } kRuns[] = {{"same-image", &shown, &GUID_PKPixelFormat48bppRGB},
                 {"another-image", &again, &GUID_PKPixelFormat24bppRGB}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.label);
        const std::string path = work_path(std::string(run.label) + ".jxr");
        const PdbResult result =
            export_image(kExport, run.image->image, path, {}, GIMP_RUN_WITH_LAST_VALS);
        ASSERT_TRUE(result.ok()) << result.message;
        const FileCoding s = coded_settings(path, run.image->layer);
        EXPECT_TRUE(s.lossless);
        EXPECT_TRUE(IsEqualGUID(s.format, *run.format));
    }
}

TEST(DisplayExportDialog, OpensOnTheImagesOwnSampleFormat) {
    forget_last_values(kExport);
    const TestImage first = rgb_pattern();
    // "As the image", "8-bit", "16-bit integer", "Half float".
    ASSERT_TRUE(export_through_dialog(first.image, work_path("first.jxr"), "first",
                                      {kSampleFormatCombo, "key=Down", "key=Down", "key=Down",
                                       "key=Return", kExportButton})
                    .ok());
    ASSERT_EQ(file_format_of(work_path("first.jxr")), &GUID_PKPixelFormat48bppRGBHalf);
    // A file opened: its own format, whatever the last dialog chose.
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat48bppRGB;
    spec.width = kWidth;
    spec.height = kHeight;
    const std::string sixteen = work_path("sixteen.jxr");
    ASSERT_GE(write_fixture(sixteen, spec), 0);
    const PdbResult opened = host_load(sixteen);
    ASSERT_TRUE(opened.ok()) << opened.message;
    const TestImage second = rgb_pattern();
    const struct {
        const char* label;
        GimpImage* image;
        const PKPixelFormatGUID* format;
    } kRuns[] = {{"exported-before", first.image, &GUID_PKPixelFormat48bppRGBHalf},
                 {"opened-from-16-bit", opened.image(), &GUID_PKPixelFormat48bppRGB},
                 {"another-image", second.image, &GUID_PKPixelFormat24bppRGB}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(run.label);
        const std::string path = work_path(std::string(run.label) + ".jxr");
        ASSERT_TRUE(export_through_dialog(run.image, path, run.label, {kExportButton}).ok());
        EXPECT_EQ(file_format_of(path), run.format);
    }
    gimp_image_delete(opened.image());
}

// Half and float samples are coded 4:4:4 only: Up from 4:4:4 passes over
// 4:2:2 and 4:2:0 to Y-only, where 8-bit samples stop at 4:2:2 (see
// overlap-none-and-422). The screen's pictures show the open list and the
// quality's tooltip.
TEST(DisplayExportDialog, HalfAndFloatOfferNoSubsampledChroma) {
    for (const GimpPrecision precision : {GIMP_PRECISION_HALF_LINEAR, GIMP_PRECISION_FLOAT_LINEAR}) {
        const ImageKind kind{GIMP_RGB, precision, false};
        SCOPED_TRACE(kind_name(kind));
        forget_last_values(kExport);
        const TestImage made = make_pattern_image(kind, kWidth, kHeight);
        const char* results = g_getenv("JXR_TEST_RESULTS");
        const std::string shots = (results ? std::string(results) + "/" : work_path("")) +
                                  "dialog-" + kind_name(kind);
        const std::string path = work_path(kind_name(kind) + ".jxr");
        ASSERT_TRUE(export_through_dialog(made.image, path, kind_name(kind),
                                          {"key=alt+a", kSubsamplingCombo,
                                           "screen=" + shots + "-subsampling.png", "key=Up",
                                           "key=Return", kQualityLabelPoint,
                                           "screen=" + shots + "-tooltip.png", kExportButton})
                        .ok());
        const FileCoding s = coded_settings(path, made.layer);
        ASSERT_GE(s.err, 0) << path;
        EXPECT_EQ(s.colour, Y_ONLY);
        gimp_image_delete(made.image);
    }
}

TEST(DisplayExportDialog, ResetToFactoryDefaultsPutsTheDefaultsBack) {
    forget_last_values(kExport);
    const TestImage first = rgb_pattern();
    ASSERT_TRUE(export_through_dialog(first.image, work_path("changed.jxr"), "changed",
                                      {"key=alt+q", "key=ctrl+a", "type=100", "key=Tab",
                                       kSampleFormatCombo, "key=Down", "key=Down",
                                       "key=Return", kExportButton})
                    .ok());

    const struct {
        const char* label;
        std::vector<std::string> steps;
        bool lossless;
        const PKPixelFormatGUID* format;
    } kRows[] = {
        // The dialog opens with the image's own last values...
        {"kept", {kExportButton}, true, &GUID_PKPixelFormat48bppRGB},
        // ...and Reset takes it back to quality 90 and the image's own format.
        {"reset", {kResetButton, kFactoryDefaults, kExportButton}, false,
         &GUID_PKPixelFormat24bppRGB},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.label);
        const std::string path = work_path(std::string(row.label) + ".jxr");
        const PdbResult result = export_through_dialog(first.image, path, row.label, row.steps);
        ASSERT_TRUE(result.ok()) << result.message;
        const FileCoding s = coded_settings(path, first.layer);
        EXPECT_EQ(s.lossless, row.lossless);
        EXPECT_TRUE(IsEqualGUID(s.format, *row.format));
    }
}

// ---- The rows follow the image ----------------------------------------------

// Label areas of the dialog with "Advanced Options" open, in window pixels:
// x, y, width, height.
struct Area {
    const char* name;
    int x, y, width, height;
};
constexpr Area kQualityLabel = {"Quality", 10, 20, 60, 16};
constexpr Area kAlphaLabel = {"Alpha quality", 10, 57, 100, 16};
constexpr Area kSubsamplingLabel = {"Chroma subsampling", 10, 204, 140, 16};

// Whether the label in `area` of the picture is drawn in the text colour of
// a sensitive widget: insensitive text is a light grey, well above this.
bool drawn_dark(const std::string& shot, const Area& area) {
    const std::string raw = work_path("label.gray");
    const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                             std::to_string(area.x) + "+" + std::to_string(area.y);
    if (!run_command({"convert", shot, "-crop", crop, "+repage", "-depth", "8", "gray:" + raw}))
        return false;
    int dark = 0;
    for (const char c : read_file(raw))
        if (static_cast<unsigned char>(c) < 90) ++dark;
    return dark >= 10;
}

struct RowsCase {
    ImageKind kind;
    bool alpha_quality;
    bool subsampling;
};

class DisplayExportDialogRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(DisplayExportDialogRows, OfferOnlyWhatTheFileUses) {
    const RowsCase& c = GetParam();
    const TestImage made = make_pattern_image(c.kind, kWidth, kHeight);
    const std::string name = kind_name(c.kind);
    // Kept beside the session's results, to be looked at.
    const char* results = g_getenv("JXR_TEST_RESULTS");
    const std::string shot = (results ? std::string(results) + "/" : work_path("")) + "dialog-" +
                             name + ".png";
    const std::string path = work_path(name + ".jxr");
    const PdbResult result =
        export_through_dialog(made.image, path, name, {"key=alt+a", "shot=" + shot, "key=Escape"});
    EXPECT_EQ(result.status, GIMP_PDB_CANCEL);
    ASSERT_TRUE(file_exists(shot));
    ASSERT_TRUE(drawn_dark(shot, kQualityLabel)) << "no dialog rows where expected in " << shot;
    EXPECT_EQ(drawn_dark(shot, kAlphaLabel), c.alpha_quality) << shot;
    EXPECT_EQ(drawn_dark(shot, kSubsamplingLabel), c.subsampling) << shot;
}

// Grey with alpha is written as RGBA, whose colour planes subsampling codes.
const RowsCase kRowsCases[] = {
    {{GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, false, true},
    {{GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, true}, true, true},
    {{GIMP_GRAY, GIMP_PRECISION_U8_NON_LINEAR, false}, false, false},
    {{GIMP_GRAY, GIMP_PRECISION_U8_NON_LINEAR, true}, true, true},
    {{GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, false}, false, true},
    {{GIMP_INDEXED, GIMP_PRECISION_U8_NON_LINEAR, true}, true, true},
    {{GIMP_RGB, GIMP_PRECISION_U16_NON_LINEAR, false}, false, true},
    {{GIMP_RGB, GIMP_PRECISION_HALF_LINEAR, true}, true, true},
    {{GIMP_RGB, GIMP_PRECISION_FLOAT_LINEAR, false}, false, true},
    {{GIMP_GRAY, GIMP_PRECISION_U16_LINEAR, false}, false, false},
    {{GIMP_GRAY, GIMP_PRECISION_FLOAT_LINEAR, true}, true, true},
};

INSTANTIATE_TEST_SUITE_P(DisplayKinds, DisplayExportDialogRows, ::testing::ValuesIn(kRowsCases),
                         [](const auto& info) {
                             std::string name = kind_name(info.param.kind);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
