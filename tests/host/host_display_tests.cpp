// SPDX-License-Identifier: GPL-3.0-or-later
// Interactive saves in the real host with a display: a second process
// (answer_dialog.sh) answers the export dialog from the keyboard while the
// case waits in the save call, and the case checks the file and the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/reference_decode.h"
#include "fixtures/sample_values.h"
#include "host/display_answer.h"
#include "host/host_support.h"
#include "host/progress_record.h"
#include "core/settings/full_precision_vals.h"
#include "core/settings/save_vals.h"

namespace {

// Most cases follow one path: put known values into the plug-in's store, write a reference file
// with a non-interactive save, start DialogAnswer with its list of keys, then make the interactive
// call, which blocks until the dialog is answered. The helper must therefore start before the call
// and be finished after it. What follows is judged by comparing files byte for byte, reading the
// store back, and counting the host's images. The store lives on between cases, so cases that
// depend on its content fill it first. Later groups do the same for the full-precision procedure,
// the host's messages and the progress bar.
std::vector<guint8> bytes_of(const JxrSaveVals& v) {
    std::vector<guint8> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::string str(const JxrSaveVals& v) {
    return "{" + std::to_string(v.quality) + ", " + std::to_string(v.alpha_quality) + ", " +
           std::to_string(v.overlap) + ", " + std::to_string(v.subsampling) + ", " +
           std::to_string(v.tiling) + "}";
}

// Used only in failure messages. A block of the wrong size is reported by its size, such as "0
// bytes", since copying it into the struct would read past its end or leave part of it out.
std::string stored_as_text() {
    const std::vector<guint8> block = stored_settings_block();
    if (block.size() != sizeof(JxrSaveVals)) {
        return std::to_string(block.size()) + " bytes";
    }
    JxrSaveVals v;
    std::memcpy(&v, block.data(), sizeof v);
    return str(v);
}

// The procedure takes its arguments by position, in this order.
std::vector<gint32> args_of(const JxrSaveVals& v) {
    return {v.quality, v.alpha_quality, v.overlap, v.subsampling, v.tiling};
}

// Multiplying by 29 alone would repeat every 256 bytes; the second term adds 7 more after each 13
// bytes and breaks that period. For example, index 13 gives 377 + 7 = 384, which wraps to 128.
std::vector<guint8> pattern(size_t n) {
    std::vector<guint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<guint8>((i * 29 + (i / 13) * 7) & 0xFF);
    return v;
}

// The default serves the 8-bit grey images made here. Grey with alpha would also land there and
// get half the bytes it needs, so using that type calls for a case of its own.
int bytes_per_pixel(GimpImageType type) {
    switch (type) {
        case GIMP_RGB_IMAGE: return 3;
        case GIMP_RGBA_IMAGE: return 4;
        default: return 1;
    }
}

// Owns an image in the host for the length of a case. The destructor also runs when an ASSERT
// leaves the case early, so the image counts of later cases stay right; copying is off because two
// owners would delete one image twice.
struct TestImage {
    gint32 image = -1;
    gint32 layer = -1;
    TestImage(GimpImageType type, int width, int height) {
        image = make_image(type, width, height,
                           pattern(static_cast<size_t>(width) * height * bytes_per_pixel(type)),
                           &layer);
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
    ~TestImage() { gimp_image_delete(image); }
};

// A PNG's size from its header, or 0 x 0 when it is not a PNG.
std::pair<unsigned, unsigned> png_size(const std::string& data) {
    // A PNG opens with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte name,
    // so the width lies at byte 16 and the height at byte 20. Both need at least 24 bytes.
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    // Each byte goes through unsigned char first, because a plain char may be signed and a byte of
    // 0x80 or more would fill the upper bits with ones. The bytes 00 00 03 20 give 800.
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(data[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(data[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(data[at + 3]));
    };
    return {be32(16), be32(20)};
}

// ---------------------------------------------------------------------------

TEST(DisplayExport, TypedQualityIsWrittenStoredAndServesTheNextSaves) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    const TestImage img(GIMP_RGBA_IMAGE, 40, 30);
    // Advanced values away from the defaults, so that passing through shows.
    const JxrSaveVals before{60, 80, 2, 2, 1};
    // Only the quality differs from the values before, so the other four show whether the dialog
    // hands back what it was opened with.
    const JxrSaveVals typed{75, 80, 2, 2, 1};
    // The dialog is expected to open with these values, so they go in before any interactive call.
    store_settings_block(bytes_of(before));

    const std::string at_75 = work_path("typed-75-reference.jxr");
    const std::string at_60 = work_path("typed-60-reference.jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, at_75, args_of(typed))
                  .status(),
              GIMP_PDB_SUCCESS);
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, at_60, args_of(before))
                  .status(),
              GIMP_PDB_SUCCESS);
    // If both qualities gave the same file, the comparisons below could not tell the typed value
    // from the stored one.
    ASSERT_NE(read_file(at_75), read_file(at_60)) << "quality 60 and 75 give the same file";

    // Alt+Q puts the focus into the quality spin button with its text
    // selected; the typed value is taken on Tab; Alt+E presses Export.
    const std::string interactive = work_path("typed-interactive.jxr");
    {
        // The screenshot step comes first, ahead of the keys that change the dialog or close it.
        DialogAnswer helper("typed", {"shot", "key=alt+q", "type=75", "key=Tab", "key=alt+e"});
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, interactive);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();

        // Data that is not a PNG counts as 0 x 0, so a screenshot that failed shows up in these
        // limits too.
        const auto [width, height] = png_size(read_file(helper.shot()));
        EXPECT_GT(width, 200u) << "no screenshot of the dialog at " << helper.shot();
        EXPECT_GT(height, 100u);
    }
    EXPECT_TRUE(read_file(interactive) == read_file(at_75))
        << "the file was not written with " << str(typed);
    // The whole block is compared, so a change to any of the four untouched values fails as well.
    EXPECT_EQ(stored_settings_block(), bytes_of(typed)) << "stored: " << stored_as_text();

    const std::string last = work_path("typed-last-values.jxr");
    // Each argument differs from the stored {75, 80, 2, 2, 1}, so the file can match the reference
    // only if the arguments are ignored in favour of the store.
    const PdbCall with_last =
        save_jxr(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, last, {1, 2, 3, 3, 3});
    ASSERT_EQ(with_last.status(), GIMP_PDB_SUCCESS) << with_last.message();
    EXPECT_TRUE(read_file(last) == read_file(at_75)) << "last values did not use the stored ones";

    // Return at once: Export is the default, so nothing but what the dialog
    // opened with goes into the file.
    const std::string again = work_path("typed-again.jxr");
    {
        DialogAnswer helper("typed-again", {"key=Return"});
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, again);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    }
    EXPECT_TRUE(read_file(again) == read_file(at_75))
        << "the next dialog did not open with " << str(typed);
    // Accepting an unchanged dialog must leave the store as the first export wrote it.
    EXPECT_EQ(stored_settings_block(), bytes_of(typed)) << "stored: " << stored_as_text();
}

// ---------------------------------------------------------------------------

struct AcceptRow {
    // Goes into the test's name as well as its file names, so it must be unique and keep to
    // letters, digits and underscores.
    const char* label;
    GimpImageType type;
    // What the dialog opens with; the steps start from these values.
    JxrSaveVals stored;
    std::vector<std::string> steps;
    // Both the block expected in the store afterwards and the arguments of the reference save.
    JxrSaveVals want;
};

void PrintTo(const AcceptRow& row, std::ostream* os) { *os << row.label; }

// The steps move the stored quality to the wanted one. Three Left presses take 60 to 57. Page_Down
// raises the value by ten and Page_Up lowers it, so two down and one up go 60, 70, 80, 70. The
// Load Defaults row starts with all five values away from the defaults, so each must be reset.
const AcceptRow kAccepts[] = {
    // The scale has the focus when the dialog opens; Left takes one step.
    {"arrow_keys_on_the_scale", GIMP_RGB_IMAGE, {60, 100, 0, 3, 0},
     {"key=Left", "key=Left", "key=Left", "key=Return"}, {57, 100, 0, 3, 0}},
    {"page_up_down_on_the_scale", GIMP_RGB_IMAGE, {60, 100, 0, 3, 0},
     {"key=Page_Down", "key=Page_Down", "key=Page_Up", "key=Return"}, {70, 100, 0, 3, 0}},
    // Alt+L is shared by "A_lpha quality:" and "_Load Defaults"; while both
    // are sensitive, the first press goes to the alpha quality spin button.
    {"alpha_quality_by_its_mnemonic", GIMP_RGBA_IMAGE, {90, 100, 1, 3, 0},
     {"key=alt+l", "type=40", "key=Tab", "key=Return"}, {90, 40, 1, 3, 0}},
    // Alt+L is Load Defaults only while the alpha row is greyed out; the button
    // clicks after its short pressed-down look, hence the pause.
    {"load_defaults_then_export", GIMP_RGB_IMAGE, {12, 34, 3, 1, 2},
     {"key=alt+l", "sleep=0.5", "key=alt+e"}, {90, 100, 0, 3, 0}},
    // Greyed-out rows hand their values back untouched.
    {"grey_image_untouched", GIMP_GRAY_IMAGE, {50, 60, 1, 2, 3}, {"key=Return"},
     {50, 60, 1, 2, 3}},
};

class DisplayAccepted : public ::testing::TestWithParam<AcceptRow> {};

TEST_P(DisplayAccepted, WritesAndStoresWhatTheDialogShowedOnExport) {
    const AcceptRow& row = GetParam();
    const TestImage img(row.type, 36, 20);
    // This comes before the reference save, so the case relies on a non-interactive run leaving
    // the store alone. If that run stored its 57, three Left presses would end at 54.
    store_settings_block(bytes_of(row.stored));

    const std::string reference = work_path(std::string(row.label) + "-reference.jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, reference,
                       args_of(row.want))
                  .status(),
              GIMP_PDB_SUCCESS);

    const std::string path = work_path(std::string(row.label) + ".jxr");
    // The keys are handed over before the dialog exists, and the helper plays them while this
    // process waits inside the save call.
    DialogAnswer helper(row.label, row.steps);
    ASSERT_TRUE(helper.started()) << helper.start_error();
    const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, path);
    EXPECT_TRUE(helper.finish()) << helper.report();
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    // The store and the file are checked separately, since a dialog could write the right file and
    // still remember other values.
    EXPECT_EQ(stored_settings_block(), bytes_of(row.want))
        << "stored " << stored_as_text() << ", want " << str(row.want);
    EXPECT_TRUE(read_file(path) == read_file(reference))
        << "the file differs from a non-interactive save with " << str(row.want);
}

INSTANTIATE_TEST_SUITE_P(DisplayKeys, DisplayAccepted, ::testing::ValuesIn(kAccepts),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------

struct CancelRow {
    // Joined with a "-cancelled" suffix for the files, so that the path checked for absence is not
    // one that an accepted row writes.
    const char* label;
    std::vector<std::string> steps;
};

void PrintTo(const CancelRow& row, std::ostream* os) { *os << row.label; }

// The last two rows change the dialog's values before leaving it, so they also show that edits are
// dropped on a cancel.
const CancelRow kCancels[] = {
    {"escape", {"key=Escape"}},
    {"cancel_mnemonic", {"key=alt+c"}},
    {"changed_then_escape", {"key=alt+q", "type=5", "key=Tab", "key=Escape"}},
    {"load_defaults_then_cancel", {"key=alt+l", "sleep=0.5", "key=alt+c"}},
};

class DisplayCancelled : public ::testing::TestWithParam<CancelRow> {};

TEST_P(DisplayCancelled, WritesNothingAndKeepsTheStore) {
    const CancelRow& row = GetParam();
    const TestImage img(GIMP_RGB_IMAGE, 24, 24);
    // All five values differ from the defaults and the quality is not the typed 5, so a store
    // overwritten with either would be noticed.
    const JxrSaveVals stored{33, 44, 1, 0, 2};
    store_settings_block(bytes_of(stored));
    // Counted once the case's own image exists, so the number must be the same again after the
    // call.
    const int images = image_count();

    const std::string path = work_path(std::string(row.label) + "-cancelled.jxr");
    DialogAnswer helper(std::string(row.label) + "-cancelled", row.steps);
    ASSERT_TRUE(helper.started()) << helper.start_error();
    const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, path);
    EXPECT_TRUE(helper.finish()) << helper.report();
    EXPECT_EQ(call.status(), GIMP_PDB_CANCEL) << call.message() << "\n" << helper.report();
    // The status is the first return value, so a count of one means the cancel came back without
    // an error message beside it.
    EXPECT_EQ(call.count, 1);
    EXPECT_FALSE(file_exists(path)) << "a cancelled save wrote " << path;
    EXPECT_EQ(stored_settings_block(), bytes_of(stored))
        << "stored " << stored_as_text() << " after a cancel, had " << str(stored);
    // A cancel must also clean up any image the plug-in made for the export.
    EXPECT_EQ(image_count(), images);
}

INSTANTIATE_TEST_SUITE_P(DisplayKeys, DisplayCancelled, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------

int layer_count(gint32 image) {
    // The host returns a newly allocated array of layer ids. Only the count is wanted, so the
    // array is freed at once.
    gint n = 0;
    g_free(gimp_image_get_layers(image, &n));
    return n;
}

struct MultiLayerRow {
    const char* label;
    const char* key;
    // Also decides whether the file must exist: it is expected after success and must be missing
    // after a cancel.
    GimpPDBStatusType status;
};

void PrintTo(const MultiLayerRow& row, std::ostream* os) { *os << row.label; }

const MultiLayerRow kMultiLayer[] = {
    {"cancelled", "key=Escape", GIMP_PDB_CANCEL},
    {"exported", "key=Return", GIMP_PDB_SUCCESS},
};

class DisplayMultiLayer : public ::testing::TestWithParam<MultiLayerRow> {};

TEST_P(DisplayMultiLayer, LeavesNoMergedCopyAndKeepsTheLayers) {
    const MultiLayerRow& row = GetParam();
    const TestImage img(GIMP_RGB_IMAGE, 20, 16);
    // A half-opaque 10 x 8 layer over a 20 x 16 one, so the picture to export exists only once the
    // two are merged.
    const gint32 top = gimp_layer_new(img.image, "Top", 10, 8, GIMP_RGB_IMAGE, 50.0,
                                      GIMP_LAYER_MODE_NORMAL);
    // Parent 0 means the layer sits at the top level of the image, and position 0 puts it above
    // the first layer.
    ASSERT_TRUE(gimp_image_insert_layer(img.image, top, 0, 0));
    ASSERT_TRUE(gimp_drawable_fill(top, GIMP_FILL_WHITE));
    ASSERT_EQ(layer_count(img.image), 2);
    store_settings_block(bytes_of(kDefaultSaveVals));
    // The extra layer belongs to the case's own image and adds nothing to this count; a merged
    // copy left in the host would.
    const int images = image_count();

    const std::string path = work_path(std::string("multi-layer-") + row.label + ".jxr");
    DialogAnswer helper(std::string("multi-layer-") + row.label, {row.key});
    ASSERT_TRUE(helper.started()) << helper.start_error();
    const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, path);
    EXPECT_TRUE(helper.finish()) << helper.report();
    // An EXPECT, so the checks for leftovers below still run when the status is wrong.
    EXPECT_EQ(call.status(), row.status) << call.message() << "\n" << helper.report();
    EXPECT_EQ(image_count(), images) << "the merged copy was left behind";
    EXPECT_EQ(layer_count(img.image), 2) << "the user's image lost its layers";
    EXPECT_EQ(file_exists(path), row.status == GIMP_PDB_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(DisplayAnswers, DisplayMultiLayer, ::testing::ValuesIn(kMultiLayer),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// "file-jxr-save-full-precision" interactively.

std::vector<guint8> fp_block(const JxrSaveVals& codec, int32_t sample_format) {
    // Builds the expected block with the same function that fills the store, so both sides share
    // one layout.
    return full_precision_store_block({codec, sample_format});
}

// The samples are four floats per pixel, whatever type and precision the image has, and the host
// converts them. Ownership is as in TestImage.
struct HdrTestImage {
    gint32 image = -1;
    gint32 layer = -1;
    HdrTestImage(GimpImageType type, GimpPrecision precision, int width, int height) {
        std::vector<float> px(static_cast<size_t>(width) * height * 4);
        // Each fourth value is an opaque alpha. The others lie between -2.0 and 14.5: index 0
        // gives -2.0 and index 1 gives 7 x 0.75 - 2 = 3.25. Values outside 0 to 1 are what tell a
        // float file from a clipped one.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = (i % 4 == 3) ? 1.0f : static_cast<float>((i * 7) % 23) * 0.75f - 2.0f;
        image = make_deep_image(type, precision, width, height, px, &layer);
    }
    HdrTestImage(const HdrTestImage&) = delete;
    HdrTestImage& operator=(const HdrTestImage&) = delete;
    ~HdrTestImage() { gimp_image_delete(image); }
};

TEST(DisplayFullPrecision, ChosenSampleFormatIsWrittenStoredAndServesLastValues) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    const HdrTestImage img(GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 40, 30);
    const JxrSaveVals codec{75, 100, 0, 3, 0};
    // Sample format 0 means as the image, so the dialog opens there and the key steps count from
    // it.
    store_block(kFullPrecisionStoreId, fp_block(codec, 0));
    // Taken to show later that this export leaves the other procedure's store alone.
    const std::vector<guint8> plain_store = stored_settings_block();

    const std::string reference = work_path("fp-interactive-reference.jxr");
    // The sixth argument, 3, is half float, the choice that three Down presses reach from 0.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, img.image, img.layer, reference,
                                      {75, 100, 0, 3, 0, 3})
                  .status(),
              GIMP_PDB_SUCCESS);

    // Alt+S focuses the sample format (the collapsed subsampling row takes
    // no mnemonic); Down steps As the image -> 8-bit -> 16-bit -> Half float.
    const std::string path = work_path("fp-interactive.jxr");
    {
        DialogAnswer helper("fp-interactive",
                            {"shot", "key=alt+s", "key=Down", "key=Down", "key=Down", "key=alt+e"},
                            kFullPrecisionTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr_full_precision(GIMP_RUN_INTERACTIVE, img.image, img.layer,
                                                     path);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
        const auto [width, height] = png_size(read_file(helper.shot()));
        EXPECT_GT(width, 200u) << "no screenshot of the dialog at " << helper.shot();
        EXPECT_GT(height, 100u);
    }
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    // Comparing with the reference would not notice if both saves had picked the same wrong
    // format, so the pixel format is checked by itself.
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat64bppRGBAHalf)) << "not written as half";
    EXPECT_TRUE(read_file(path) == read_file(reference))
        << "the file differs from a non-interactive save at 75, half";
    // The five codec values stay as they were and only the sample format moves from 0 to 3.
    EXPECT_EQ(stored_block(kFullPrecisionStoreId), fp_block(codec, 3));
    EXPECT_EQ(stored_settings_block(), plain_store) << "the store of file-jxr-save changed";

    const std::string last = work_path("fp-interactive-last.jxr");
    // The arguments ask for quality 1 and 8-bit samples. A file equal to the reference shows that
    // neither was used.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, last,
                                      {1, 2, 3, 3, 3, 1})
                  .status(),
              GIMP_PDB_SUCCESS);
    EXPECT_TRUE(read_file(last) == read_file(reference)) << "last values did not use the dialog's";

    // Another image takes the stored values but its own depth, in a
    // last-values run and in the dialog.
    const HdrTestImage other(GIMP_RGBA_IMAGE, GIMP_PRECISION_FLOAT_LINEAR, 40, 30);
    const std::string other_last = work_path("fp-other-last.jxr");
    // The store still carries sample format 3 from the first image, yet this one is expected in
    // its own float. The stored number alone must therefore not decide; the choice holds for the
    // image it was made on.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, other.image, other.layer,
                                      other_last)
                  .status(),
              GIMP_PDB_SUCCESS);
    const std::string other_shown = work_path("fp-other-dialog.jxr");
    {
        // Exports at once, so the file shows which sample format the dialog opened with for this
        // image.
        DialogAnswer helper("fp-other", {"key=alt+e"}, kFullPrecisionTitle);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr_full_precision(GIMP_RUN_INTERACTIVE, other.image,
                                                     other.layer, other_shown);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    }
    // Half float would give the 64-bit format here; 128 bits are four channels of 32-bit float.
    for (const std::string& path : {other_last, other_shown}) {
        const ReferenceImage o = decode_own_format(path);
        ASSERT_EQ(o.err, WMP_errSuccess) << path;
        EXPECT_TRUE(IsEqualGUID(o.format, GUID_PKPixelFormat128bppRGBAFloat))
            << path << ": not the image's own float";
    }
    // The first image keeps its own.
    const std::string first_again = work_path("fp-interactive-again.jxr");
    // Two exports of the other image lie in between, one of them through the dialog, and the first
    // image's half float must outlast both.
    ASSERT_EQ(save_jxr_full_precision(GIMP_RUN_WITH_LAST_VALS, img.image, img.layer, first_again)
                  .status(),
              GIMP_PDB_SUCCESS);
    EXPECT_TRUE(read_file(first_again) == read_file(reference));
}

struct FpAnswerRow {
    const char* label;
    std::vector<std::string> steps;
    // Selects which checks follow: an untouched store and no file for a cancel, the defaults and a
    // half-float file for success.
    GimpPDBStatusType status;
};

void PrintTo(const FpAnswerRow& row, std::ostream* os) { *os << row.label; }

const FpAnswerRow kFpAnswers[] = {
    {"escape", {"key=alt+s", "key=Down", "key=Escape"}, GIMP_PDB_CANCEL},
    {"load_defaults_then_cancel", {"key=alt+l", "sleep=0.5", "key=alt+c"}, GIMP_PDB_CANCEL},
    // Alt+L goes to Load Defaults while the alpha row is greyed out (RGB).
    {"load_defaults_then_export", {"key=alt+l", "sleep=0.5", "key=alt+e"}, GIMP_PDB_SUCCESS},
};

class DisplayFullPrecisionAnswer : public ::testing::TestWithParam<FpAnswerRow> {};

TEST_P(DisplayFullPrecisionAnswer, CancelKeepsEverythingAndDefaultsAreAsTheImage) {
    const FpAnswerRow& row = GetParam();
    // RGB keeps the alpha row greyed out, which the Alt+L steps need. Half precision makes the
    // result of "as the image" recognisable in the file.
    const HdrTestImage img(GIMP_RGB_IMAGE, GIMP_PRECISION_HALF_LINEAR, 24, 20);
    // Neither the quality nor the sample format is a default, so Load Defaults has something to
    // reset and a cancel something to keep.
    const std::vector<guint8> stored = fp_block({33, 44, 1, 3, 2}, 4);
    store_block(kFullPrecisionStoreId, stored);
    const int images = image_count();

    const std::string path = work_path(std::string("fp-answer-") + row.label + ".jxr");
    DialogAnswer helper(std::string("fp-answer-") + row.label, row.steps, kFullPrecisionTitle);
    ASSERT_TRUE(helper.started()) << helper.start_error();
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_INTERACTIVE, img.image, img.layer, path);
    EXPECT_TRUE(helper.finish()) << helper.report();
    EXPECT_EQ(call.status(), row.status) << call.message() << "\n" << helper.report();
    EXPECT_EQ(image_count(), images);
    // The checks after this block read the exported file, which a cancelled run must not have
    // written.
    if (row.status == GIMP_PDB_CANCEL) {
        EXPECT_FALSE(file_exists(path)) << "a cancelled save wrote " << path;
        EXPECT_EQ(stored_block(kFullPrecisionStoreId), stored) << "a cancel changed the store";
        return;
    }
    // Load Defaults covers the codec values and the sample format alike, which goes from 4 back to
    // 0.
    EXPECT_EQ(stored_block(kFullPrecisionStoreId), fp_block(kDefaultSaveVals, 0));
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    // 48 bits are three channels of 16-bit half float, the image's own depth.
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat48bppRGBHalf)) << "as the image: half";
}

INSTANTIATE_TEST_SUITE_P(DisplayKeys, DisplayFullPrecisionAnswer, ::testing::ValuesIn(kFpAnswers),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// The notice of "file-jxr-save" for images of more than 8 bits sits in its
// dialog (the dialog's own cases check it there): no message window of the
// host's, which could hide under the dialog, in any run mode.

constexpr char kNoticeStart[] = "This image has more than 8 bits per channel.";

// The count covers the whole log, so it means something only as a difference between two calls.
// Without a log it returns 0, which would look like no notice at all.
size_t notices_so_far() {
    const char* log = std::getenv("JXR_TEST_HOST_LOG");
    if (!log) return 0;
    const std::string text = read_file(log);
    size_t n = 0;
    // Each search starts one character past the last hit, so a hit is counted once and the loop
    // moves on to the end of the text.
    for (size_t at = text.find(kNoticeStart); at != std::string::npos;
         at = text.find(kNoticeStart, at + 1))
        ++n;
    return n;
}

struct NoticeRow {
    const char* label;
    GimpPrecision precision;
    GimpRunMode mode;
};

void PrintTo(const NoticeRow& row, std::ostream* os) { *os << row.label; }

// The 8-bit row is the control, an image the notice does not apply to. The other rows are deeper
// images and between them cover all three run modes.
const NoticeRow kNotices[] = {
    {"u16_interactive", GIMP_PRECISION_U16_GAMMA, GIMP_RUN_INTERACTIVE},
    {"float_interactive", GIMP_PRECISION_FLOAT_LINEAR, GIMP_RUN_INTERACTIVE},
    {"u8_interactive", GIMP_PRECISION_U8_GAMMA, GIMP_RUN_INTERACTIVE},
    {"half_noninteractive", GIMP_PRECISION_HALF_LINEAR, GIMP_RUN_NONINTERACTIVE},
    {"double_last_values", GIMP_PRECISION_DOUBLE_LINEAR, GIMP_RUN_WITH_LAST_VALS},
};

class DisplayNotice : public ::testing::TestWithParam<NoticeRow> {};

TEST_P(DisplayNotice, OpensNoMessageWindowOfTheHost) {
    const NoticeRow& row = GetParam();
    // With the variable unset both counts would be 0 and the case would pass without having looked
    // at anything.
    ASSERT_NE(std::getenv("JXR_TEST_HOST_LOG"), nullptr) << "the host's messages are not logged";
    const HdrTestImage img(GIMP_RGB_IMAGE, row.precision, 20, 12);
    // Messages from earlier cases may already be in the log, so only the growth during this save
    // counts.
    const size_t before = notices_so_far();
    const std::string path = work_path(std::string("notice-") + row.label + ".jxr");
    if (row.mode == GIMP_RUN_INTERACTIVE) {
        DialogAnswer helper(std::string("notice-") + row.label, {"shot", "key=Return"});
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr(row.mode, img.image, img.layer, path);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    } else {
        // These modes open no dialog, so no helper is started; one would have nothing to answer.
        ASSERT_EQ(save_jxr(row.mode, img.image, img.layer, path).status(), GIMP_PDB_SUCCESS);
    }
    // The host writes messages while the call still runs; the pipe into the log may lag.
    g_usleep(300 * 1000);
    // A late message would slip past this comparison, which is why the wait above comes first.
    EXPECT_EQ(notices_so_far(), before) << "the notice went to the host as a message";
    const ReferenceImage d = decode_own_format(path);
    ASSERT_EQ(d.err, WMP_errSuccess);
    // Every row starts from an RGB image, so 24-bit RGB is right for all of them, whatever their
    // precision.
    EXPECT_TRUE(IsEqualGUID(d.format, GUID_PKPixelFormat24bppRGB)) << "file-jxr-save writes 8 bits";
}

INSTANTIATE_TEST_SUITE_P(DisplayCases, DisplayNotice, ::testing::ValuesIn(kNotices),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// The progress bar of an interactive export. The host passes a plug-in's
// progress on only when it has its interface: these run in the full GIMP.

struct InteractiveProgressRow {
    const char* label;
    // Selects the procedure to call and, with it, the dialog title given to the helper.
    bool full_precision;
    GimpImageType type;
    GimpPrecision precision;
};

void PrintTo(const InteractiveProgressRow& row, std::ostream* os) { *os << row.label; }

const InteractiveProgressRow kInteractiveProgress[] = {
    {"rgba", false, GIMP_RGBA_IMAGE, GIMP_PRECISION_U8_GAMMA},
    {"fp_half_rgba", true, GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_LINEAR},
    {"fp_u16_grey", true, GIMP_GRAY_IMAGE, GIMP_PRECISION_U16_GAMMA},
};

class InterfaceInteractiveProgress : public ::testing::TestWithParam<InteractiveProgressRow> {};

TEST_P(InterfaceInteractiveProgress, BarMovesAfterTheDialogAndEndsFull) {
    const InteractiveProgressRow& row = GetParam();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    // Tall enough for many bands of rows.
    const HdrTestImage img(row.type, row.precision, 48, 1200);
    // Names both the helper's run and the output file, and the prefix keeps them apart from those
    // of other cases.
    const std::string tag = std::string("progress-") + row.label;
    const std::string path = work_path(tag + ".jxr");
    // Set up before the dialog opens, so that the record covers the export from its start, and
    // kept in scope until the bar has been judged.
    ProgressRecord record;
    ASSERT_NE(record.callback, nullptr);
    {
        DialogAnswer helper(tag, {"key=alt+e"}, row.full_precision ? kFullPrecisionTitle : nullptr);
        ASSERT_TRUE(helper.started()) << helper.start_error();
        // Both procedures run with their default arguments, since an interactive run takes its
        // values from the dialog.
        const PdbCall call =
            row.full_precision
                ? save_jxr_full_precision(GIMP_RUN_INTERACTIVE, img.image, img.layer, path)
                : save_jxr(GIMP_RUN_INTERACTIVE, img.image, img.layer, path);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
    }
    // Judged only after the call has returned and the helper is gone, when no more progress of
    // this export can arrive.
    EXPECT_TRUE(bar_rose_to_the_end(record, 20));
    EXPECT_TRUE(file_exists(path));
}

INSTANTIATE_TEST_SUITE_P(InterfaceDialogs, InterfaceInteractiveProgress,
                         ::testing::ValuesIn(kInteractiveProgress),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
