// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in under valgrind memcheck in the real host (see
// wrap_valgrind.sh): loads, saves and previews of every format and the main
// failure paths. Each case looks at the logs of its own requests, so the
// cases pass in any order; each suite is a session of its own (a host and
// a results folder), so that they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fixtures/metadata_damage.h"
#include "host/host_support.h"

namespace {

const PKPixelFormatGUID* const kFormats[] = {
    &GUID_PKPixelFormat24bppRGB,    &GUID_PKPixelFormat32bppRGBA, &GUID_PKPixelFormat8bppGray,
    &GUID_PKPixelFormatBlackWhite,  &GUID_PKPixelFormat48bppRGB,  &GUID_PKPixelFormat64bppRGBAHalf,
    &GUID_PKPixelFormat32bppCMYK,
};

std::vector<std::string> valgrind_logs() {
    std::vector<std::string> names;
    GDir* dir = g_dir_open(std::getenv("JXR_TEST_RESULTS"), 0, nullptr);
    if (dir == nullptr) return names;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "valgrind.")) names.push_back(name);
    }
    g_dir_close(dir);
    return names;
}

// Every log in `names` is empty (--quiet: a clean run writes nothing), and
// there are at least `least` of them, which shows that the plug-in ran
// under valgrind. The host waits for each plug-in process to end, leak
// report written, before it answers the call.
void expect_clean_logs(const std::vector<std::string>& names, std::size_t least) {
    const std::string results = std::getenv("JXR_TEST_RESULTS");
    for (const std::string& name : names) {
        const std::string log = read_file(results + "/" + name);
        EXPECT_TRUE(log.empty()) << name << ":\n" << log;
    }
    EXPECT_GE(names.size(), least) << "the plug-in did not run under valgrind";
}

// Each case's own requests leave logs of their own (one per process id):
// those that were not there when it started.
class ValgrindCase : public ::testing::Test {
protected:
    void SetUp() override { before_ = valgrind_logs(); }
    void TearDown() override {
        std::vector<std::string> added;
        for (const std::string& name : valgrind_logs()) {
            if (std::find(before_.begin(), before_.end(), name) == before_.end()) {
                added.push_back(name);
            }
        }
        expect_clean_logs(added, 1);
    }

private:
    std::vector<std::string> before_;
};
using ValgrindMemcheck = ValgrindCase;
using ValgrindMetadata = ValgrindCase;

// A file of 16 x 16 pixels cut to half its bytes.
std::string cut_file() {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 16;
    spec.height = 16;
    const std::string whole = work_path("vg-whole.jxr");
    std::vector<U8> bytes;
    if (write_fixture(whole, spec) < 0 || !read_file_bytes(whole, &bytes)) return "";
    bytes.resize(bytes.size() / 2);
    const std::string cut = work_path("vg-cut.jxr");
    return write_file_bytes(cut, bytes) ? cut : "";
}

// A few requests of its own, then every log of the session so far: run
// last, it looks at all of them.
void expect_session_clean() {
    const std::string path = work_path("vg-last.jxr");
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 9;
    spec.height = 4;
    ASSERT_GE(write_fixture(path, spec), 0);
    const PdbCall load = load_jxr(path);
    ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << load.message();
    const gint32 image = load.image();
    EXPECT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, gimp_image_get_active_layer(image),
                       path + ".out.jxr")
                  .status(),
              GIMP_PDB_SUCCESS);
    gimp_image_delete(image);
    expect_clean_logs(valgrind_logs(), 2);
}

TEST_F(ValgrindMemcheck, LoadAndSaveEachFormat) {
    int n = 0;
    for (const PKPixelFormatGUID* format : kFormats) {
        FixtureSpec spec;
        spec.format = *format;
        spec.width = 17;
        spec.height = 5;
        spec.orientation = (n % 2) ? O_RCW : O_NONE;
        const std::string path = work_path("vg-" + std::to_string(n++) + ".jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbCall load = load_jxr(path);
        if (load.status() != GIMP_PDB_SUCCESS) continue;  // CMYK is refused
        const gint32 image = load.image();
        const PdbCall save = save_jxr(GIMP_RUN_NONINTERACTIVE, image,
                                      gimp_image_get_active_layer(image), path + ".out.jxr",
                                      {90, 80, 0, 1, 1});
        EXPECT_EQ(save.status(), GIMP_PDB_SUCCESS) << save.message();
        gimp_image_delete(image);
    }
}

TEST_F(ValgrindMemcheck, FailurePaths) {
    load_jxr(work_path("missing.jxr"));
    const std::string text = work_path("text.jxr");
    std::ofstream(text) << "not an image";
    load_jxr(text);
    const std::string cut = cut_file();
    ASSERT_FALSE(cut.empty());
    load_jxr(cut);

    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 16, 16, {}, &layer);
    save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("no-folder/x.jxr"));
    save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("refused.jxr"), {30, 100, 0, 1, 0});
    save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("x.jxr"), {101, 100, 0, 1, 0});
    save_jxr(GIMP_RUN_WITH_LAST_VALS, image, layer, work_path("last.jxr"));
    gimp_image_delete(image);
    const gint32 grey_alpha = make_image(GIMP_GRAYA_IMAGE, 4, 4, {}, &layer);
    save_jxr(GIMP_RUN_NONINTERACTIVE, grey_alpha, layer, work_path("ga.jxr"));
    gimp_image_delete(grey_alpha);
}

// Previews of every format but CMYK (whose colour engine is the host's),
// reduced and turned, a preview of a file cut short, and a size of 0.
TEST_F(ValgrindMemcheck, PreviewOfEachFormat) {
    int n = 0;
    for (const PKPixelFormatGUID* format : kFormats) {
        if (IsEqualGUID(*format, GUID_PKPixelFormat32bppCMYK)) continue;
        FixtureSpec spec;
        spec.format = *format;
        spec.width = 40;
        spec.height = 24;
        spec.orientation = (n % 2) ? O_RCW_FLIPV : O_FLIPH;
        const std::string path = work_path("vg-preview-" + std::to_string(n++) + ".jxr");
        ASSERT_GE(write_fixture(path, spec), 0);
        const PdbCall thumb = call_procedure("file-jxr-load-thumb",
                                             {string_arg(path.c_str()), int_arg(8)});
        EXPECT_EQ(thumb.status(), GIMP_PDB_SUCCESS) << thumb.message();
        if (thumb.status() == GIMP_PDB_SUCCESS) gimp_image_delete(thumb.image());
    }
    const std::string cut = cut_file();
    ASSERT_FALSE(cut.empty());
    call_procedure("file-jxr-load-thumb", {string_arg(cut.c_str()), int_arg(128)});
    call_procedure("file-jxr-load-thumb", {string_arg(cut.c_str()), int_arg(0)});
}

// Pixels read through GEGL, a colour conversion, and a failure after the
// read; each request starts GEGL, which is slow under valgrind, so few.
TEST_F(ValgrindMemcheck, FullPrecisionSaves) {
    std::vector<float> px(13 * 7 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>(i % 9) * 1.75f - 1.0f;
    gint32 layer = -1;
    const gint32 image = make_deep_image(GIMP_RGBA_IMAGE, GIMP_PRECISION_HALF_LINEAR, 13, 7, px,
                                         &layer);
    EXPECT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer,
                                      work_path("vg-fp-half.jxr"), {100, 90, 0, 3, 1, 0})
                  .status(),
              GIMP_PDB_SUCCESS);
    GimpColorProfile* adobe = gimp_color_profile_new_rgb_adobe();
    gimp_image_set_color_profile(image, adobe);
    g_object_unref(adobe);
    EXPECT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer,
                                      work_path("vg-fp-adobe.jxr"), {90, 100, 0, 3, 0, 4})
                  .status(),
              GIMP_PDB_SUCCESS);
    save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("no-folder/x.jxr"));
    save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("x.jxr"),
                            {90, 100, 0, 3, 0, 9});
    gimp_image_delete(image);
}

TEST_F(ValgrindMemcheck, NoRequestHadAnErrorOrLeak) { expect_session_clean(); }

// Every damaged file of the unit tests' table, an oversized XMP block and
// a good photo, through both loaders; the good one through both saves.
TEST_F(ValgrindMetadata, DamagedAndGoodMetadataThroughBothLoaders) {
    const FixtureSpec spec = photo_spec(16, 8);
    const std::string good = work_path("vg-meta.jxr");
    ASSERT_EQ(write_fixture(good, spec), WMP_errSuccess);
    std::vector<std::string> files = {good};
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(good, &bytes));
    for (const DamageRow& row : metadata_damage_table()) {
        std::vector<U8> damaged = bytes;
        row.damage(&damaged);
        files.push_back(work_path(std::string("vg-damaged-") + row.name + ".jxr"));
        ASSERT_TRUE(write_file_bytes(files.back(), damaged));
    }
    FixtureSpec big = spec;
    big.metadata.xmp.assign(kMaxMetadataBlock + 16, ' ');
    files.push_back(work_path("vg-big-xmp.jxr"));
    ASSERT_EQ(write_fixture(files.back(), big), WMP_errSuccess);

    for (const std::string& file : files) {
        for (const bool full : {false, true}) {
            const PdbCall load = full ? load_jxr_full_precision(file) : load_jxr(file);
            ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << file << ": " << load.message();
            const gint32 image = load.image();
            if (file == good) {
                const gint32 layer = gimp_image_get_active_layer(image);
                EXPECT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, file + ".out.jxr").status(),
                          GIMP_PDB_SUCCESS);
                EXPECT_EQ(save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer,
                                                  file + ".fp.jxr")
                              .status(),
                          GIMP_PDB_SUCCESS);
            }
            gimp_image_delete(image);
        }
    }
}

TEST_F(ValgrindMetadata, NoRequestHadAnErrorOrLeak) { expect_session_clean(); }

}  // namespace
