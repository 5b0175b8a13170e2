// The plug-in under valgrind memcheck in the real host (see
// wrap_valgrind.sh): loads, saves and previews of every format and the main
// failure paths, then a look at every request's log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fixtures/fixture_writer.h"
#include "host/host_support.h"

namespace {

const PKPixelFormatGUID* const kFormats[] = {
    &GUID_PKPixelFormat24bppRGB,    &GUID_PKPixelFormat32bppRGBA, &GUID_PKPixelFormat8bppGray,
    &GUID_PKPixelFormatBlackWhite,  &GUID_PKPixelFormat48bppRGB,  &GUID_PKPixelFormat64bppRGBAHalf,
    &GUID_PKPixelFormat32bppCMYK,
};

TEST(ValgrindMemcheck, LoadAndSaveEachFormat) {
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

TEST(ValgrindMemcheck, FailurePaths) {
    load_jxr(work_path("missing.jxr"));
    const std::string text = work_path("text.jxr");
    std::ofstream(text) << "not an image";
    load_jxr(text);
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 16;
    spec.height = 16;
    const std::string whole = work_path("vg-whole.jxr");
    ASSERT_GE(write_fixture(whole, spec), 0);
    std::vector<U8> bytes;
    ASSERT_TRUE(read_file_bytes(whole, &bytes));
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(write_file_bytes(work_path("vg-cut.jxr"), bytes));
    load_jxr(work_path("vg-cut.jxr"));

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
TEST(ValgrindMemcheck, PreviewOfEachFormat) {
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
    const std::string cut = work_path("vg-cut.jxr");
    ASSERT_TRUE(file_exists(cut));
    call_procedure("file-jxr-load-thumb", {string_arg(cut.c_str()), int_arg(128)});
    call_procedure("file-jxr-load-thumb", {string_arg(cut.c_str()), int_arg(0)});
}

// Runs last in this suite: every request so far left a log.
TEST(ValgrindMemcheck, NoRequestHadAnErrorOrLeak) {
    const std::string results = std::getenv("JXR_TEST_RESULTS");
    int logs = 0;
    GDir* dir = g_dir_open(results.c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr);
    while (const gchar* name = g_dir_read_name(dir)) {
        if (!g_str_has_prefix(name, "valgrind.")) continue;
        ++logs;
        const std::string log = read_file(results + "/" + name);
        // --quiet: a clean run leaves the log empty.
        EXPECT_TRUE(log.empty()) << name << ":\n" << log;
    }
    g_dir_close(dir);
    EXPECT_GE(logs, 20) << "the plug-in did not run under valgrind";
}

}  // namespace
