// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR dialog of "file-jxr-load" in a real window of the display
// session, answered by host3_dialog_answer.sh: it comes up for HDR files
// only, its preview follows the controls, Cancel opens nothing, and the
// choice is remembered; and the question an interactive export over the
// HDR original asks first.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fixtures/hdr_screenshots.h"
#include "gimp3/host3_dialog_support.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"

namespace {

constexpr char kLoad[] = "file-jxr-load";
constexpr char kHdrTitle[] = "Open HDR Image";
constexpr char kReplaceTitle[] = "Replace HDR Original";
// GIMP's own buttons, by their mnemonics.
constexpr char kOk[] = "key=alt+o";
// The exposure's spin button, by its mnemonic, given 2 stops.
const std::vector<std::string> kExposureTwo = {"key=alt+e", "key=ctrl+a", "type=2", "key=Tab"};
// The radio buttons of the choice, below the preview of a 256 x 160 file
// (nothing in the dialog gives them the keyboard without moving a control).
constexpr char kKeepChoice[] = "click=40,271";
constexpr char kToneMapChoice[] = "click=40,248";

std::string hdr_file(const std::string& tag) {
    const std::string path = work_path(tag + ".jxr");
    EXPECT_GE(write_fixture(path, half_screenshot_spec(256, 160)), 0);
    return path;
}

// A picture of the dialog kept beside the session's results, to be looked at.
std::string kept_picture(const std::string& name) {
    const char* results = g_getenv("JXR_TEST_RESULTS");
    return (results ? std::string(results) + "/" : work_path("")) + "hdr-dialog-" + name + ".png";
}

PdbResult load_through_dialog(const std::string& path, const std::string& tag,
                              const std::vector<std::string>& steps,
                              const char* title = kHdrTitle) {
    Dialog3Answer helper(tag, steps, title);
    PdbResult result = load_file(kLoad, path, GIMP_RUN_INTERACTIVE);
    EXPECT_TRUE(helper.finish()) << helper.report();
    return result;
}

// The share of the pixels of the upper `fraction` of two pictures (the
// preview's part of the dialog) that differ; -1 when one cannot be read.
double changed_share(const std::string& a, const std::string& b, double fraction) {
    GdkPixbuf* pa = gdk_pixbuf_new_from_file(a.c_str(), nullptr);
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(b.c_str(), nullptr);
    double share = -1;
    if (pa && pb && gdk_pixbuf_get_width(pa) == gdk_pixbuf_get_width(pb) &&
        gdk_pixbuf_get_height(pa) == gdk_pixbuf_get_height(pb)) {
        const int w = gdk_pixbuf_get_width(pa);
        const int h = static_cast<int>(gdk_pixbuf_get_height(pa) * fraction);
        const int n = gdk_pixbuf_get_n_channels(pa);
        long differ = 0;
        for (int y = 0; y < h; ++y) {
            const guchar* ra = gdk_pixbuf_get_pixels(pa) + y * gdk_pixbuf_get_rowstride(pa);
            const guchar* rb = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb);
            for (int x = 0; x < w; ++x)
                if (std::memcmp(ra + x * n, rb + x * n, 3) != 0) ++differ;
        }
        share = static_cast<double>(differ) / (static_cast<double>(w) * h);
    }
    if (pa) g_object_unref(pa);
    if (pb) g_object_unref(pb);
    return share;
}

// An SDR file opens without a dialog; an HDR one asks, offering to tone-map.
TEST(DisplayHdrDialog, AppearsOnlyForHdrFiles) {
    forget_last_values(kLoad);
    FixtureSpec sdr;
    sdr.format = GUID_PKPixelFormat64bppRGBAHalf;
    sdr.width = 40;
    sdr.height = 30;  // every value within [0, 1]
    const std::string sdr_path = work_path("sdr.jxr");
    ASSERT_GE(write_fixture(sdr_path, sdr), 0);
    {
        Dialog3Answer watch("sdr", {"key=Escape"}, kHdrTitle, 5);
        const PdbResult plain = load_file(kLoad, sdr_path, GIMP_RUN_INTERACTIVE);
        EXPECT_FALSE(watch.finish()) << "a dialog came up for an SDR file: " << watch.report();
        ASSERT_TRUE(plain.ok()) << plain.message;
        EXPECT_EQ(gimp_image_get_precision(plain.image()), GIMP_PRECISION_HALF_LINEAR);
        gimp_image_delete(plain.image());
    }

    const std::string shot = kept_picture("first-open");
    const PdbResult mapped = load_through_dialog(hdr_file("hdr"), "hdr", {"shot=" + shot, kOk});
    ASSERT_TRUE(mapped.ok()) << mapped.message;
    EXPECT_EQ(gimp_image_get_precision(mapped.image()), GIMP_PRECISION_U8_NON_LINEAR)
        << "the dialog's first choice is not tone-mapping";
    EXPECT_TRUE(file_exists(shot));
    gimp_image_delete(mapped.image());
}

// The preview follows a control, and follows the choice; Cancel opens
// nothing and stores nothing.
TEST(DisplayHdrDialog, PreviewFollowsTheControlsAndCancelOpensNothing) {
    forget_last_values(kLoad);
    const std::string first = kept_picture("defaults"), brighter = kept_picture("exposure-2"),
                      kept = kept_picture("keep");
    std::vector<std::string> steps = {"shot=" + first};
    steps.insert(steps.end(), kExposureTwo.begin(), kExposureTwo.end());
    steps.insert(steps.end(), {"shot=" + brighter, kKeepChoice, "shot=" + kept, "key=Escape"});
    const int before = image_count();
    const PdbResult cancelled = load_through_dialog(hdr_file("cancel"), "cancel", steps);
    EXPECT_EQ(cancelled.status, GIMP_PDB_CANCEL) << cancelled.message;
    EXPECT_EQ(image_count(), before);
    EXPECT_EQ(stored_last_values(kLoad), nullptr) << "a cancelled dialog stored its values";

    const double by_exposure = changed_share(first, brighter, 0.45);
    EXPECT_GT(by_exposure, 0.05) << "the preview did not follow the exposure";
    const double by_choice = changed_share(brighter, kept, 0.45);
    EXPECT_GT(by_choice, 0.05) << "the preview did not follow the choice";
}

// What the dialog was left at is where it starts next time, and what a
// last-values run does.
TEST(DisplayHdrDialog, ChoiceIsRemembered) {
    forget_last_values(kLoad);
    const std::string path = hdr_file("remembered");
    const PdbResult kept =
        load_through_dialog(path, "keep", {"shot=" + kept_picture("before-keep"), kKeepChoice, kOk});
    ASSERT_TRUE(kept.ok()) << kept.message;
    EXPECT_EQ(gimp_image_get_precision(kept.image()), GIMP_PRECISION_HALF_LINEAR);
    ConfigPtr stored = stored_last_values(kLoad);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(config_text(stored.get(), "hdr"), "keep");

    // Opened again, the dialog stands at "Keep HDR values".
    const PdbResult again = load_through_dialog(path, "again", {kOk});
    ASSERT_TRUE(again.ok()) << again.message;
    EXPECT_EQ(gimp_image_get_precision(again.image()), GIMP_PRECISION_HALF_LINEAR);
    const PdbResult last = load_file(kLoad, path, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(last.ok()) << last.message;
    EXPECT_EQ(gimp_image_get_precision(last.image()), GIMP_PRECISION_HALF_LINEAR);

    std::vector<std::string> steps = {kToneMapChoice};
    steps.insert(steps.end(), kExposureTwo.begin(), kExposureTwo.end());
    steps.push_back(kOk);
    const PdbResult mapped = load_through_dialog(path, "map", steps);
    ASSERT_TRUE(mapped.ok()) << mapped.message;
    EXPECT_EQ(gimp_image_get_precision(mapped.image()), GIMP_PRECISION_U8_NON_LINEAR);
    stored = stored_last_values(kLoad);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(config_text(stored.get(), "hdr"), "tone-map");
    EXPECT_DOUBLE_EQ(std::stod(config_text(stored.get(), "exposure")), 2.0);
    const PdbResult last_mapped = load_file(kLoad, path, GIMP_RUN_WITH_LAST_VALS);
    ASSERT_TRUE(last_mapped.ok()) << last_mapped.message;
    EXPECT_EQ(gimp_image_get_precision(last_mapped.image()), GIMP_PRECISION_U8_NON_LINEAR);
    EXPECT_EQ(read_pixels(only_layer(last_mapped.image()), "R'G'B'A u8"),
              read_pixels(only_layer(mapped.image()), "R'G'B'A u8"));
    forget_last_values(kLoad);
    for (const PdbResult* r : {&kept, &again, &last, &mapped, &last_mapped})
        gimp_image_delete(r->image());
}

// An interactive export over the HDR original asks first: Cancel keeps
// the file, Replace writes it.
TEST(DisplayHdrDialog, ExportOverTheHdrOriginalAsksFirst) {
    const std::string path = hdr_file("original");
    const std::string before = read_file(path);
    const PdbResult mapped = load_file(kLoad, path, GIMP_RUN_NONINTERACTIVE, {{"hdr", "tone-map"}});
    ASSERT_TRUE(mapped.ok()) << mapped.message;
    const std::string shot = kept_picture("replace");
    {
        Dialog3Answer helper("replace-cancel", {"shot=" + shot, "key=Escape"}, kReplaceTitle);
        const PdbResult kept = export_image("file-jxr-export", mapped.image(), path, {},
                                            GIMP_RUN_INTERACTIVE);
        EXPECT_TRUE(helper.finish()) << helper.report();
        EXPECT_EQ(kept.status, GIMP_PDB_CANCEL) << kept.message;
        EXPECT_EQ(read_file(path), before);
    }
    {
        // Replace, then the export dialog's own Export.
        Dialog3Answer replace("replace", {"key=alt+r"}, kReplaceTitle);
        Dialog3Answer exported("replace-export", {"key=Return"});
        const PdbResult written = export_image("file-jxr-export", mapped.image(), path, {},
                                               GIMP_RUN_INTERACTIVE);
        EXPECT_TRUE(replace.finish()) << replace.report();
        EXPECT_TRUE(exported.finish()) << exported.report();
        EXPECT_TRUE(written.ok()) << written.message;
        EXPECT_NE(read_file(path), before);
    }
    gimp_image_delete(mapped.image());
}

}  // namespace
