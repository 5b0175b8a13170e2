// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in in a German and in a French host (each a session of its own,
// with a display): the export dialog and the messages of the translated
// procedures come in the host's language, while the texts scripts compare
// ("file-jxr-load", "file-jxr-save") stay as they are.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "fixtures/host_language.h"
#include "host/display_answer.h"
#include "host/host_support.h"
#include "core/settings/save_vals.h"

namespace {

// One language: the session's locale, and the keys a user of it presses in
// the export dialog of "file-jxr-save" (its own mnemonics, which the English
// dialog does not have): open Advanced Options, move to Tiling, Export.
struct Language {
    const char* locale;
    const char* open_advanced;
    const char* tiling;
    const char* export_button;
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.locale; }

class Translated : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override { ASSERT_TRUE(session_locale_is(GetParam().locale)); }
};

std::vector<guint8> pattern(size_t n) {
    std::vector<guint8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<guint8>((i * 37 + (i / 11) * 5) & 0xFF);
    return v;
}

std::vector<gint32> args_of(const JxrSaveVals& v) {
    return {v.quality, v.alpha_quality, v.overlap, v.subsampling, v.tiling};
}

TEST_P(Translated, ExportDialogAnswersToTheLanguagesKeys) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this session has no display";
    std::string title_format;
    ASSERT_TRUE(gimp_text("gimp20-libgimp", "Export Image as %s", &title_format))
        << "GIMP's own catalog has no " << GetParam().locale << " title for the dialog";
    const std::string title = printed(title_format, "JPEG XR");

    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 300, 300, pattern(300 * 300 * 3), &layer);
    clear_settings_block();
    JxrSaveVals tiled = kDefaultSaveVals;
    tiled.tiling = 1;
    const std::string reference = work_path(std::string("tiled-") + GetParam().locale + ".jxr");
    const std::string plain = work_path(std::string("plain-") + GetParam().locale + ".jxr");
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, reference, args_of(tiled)).status(),
              GIMP_PDB_SUCCESS);
    ASSERT_EQ(save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, plain, args_of(kDefaultSaveVals))
                  .status(),
              GIMP_PDB_SUCCESS);
    ASSERT_NE(read_file(reference), read_file(plain)) << "tiling leaves the file as it was";

    // Only the translated labels carry these mnemonics: with English ones the
    // keys reach nothing and the dialog stays open.
    const std::string answered = work_path(std::string("answered-") + GetParam().locale + ".jxr");
    {
        DialogAnswer helper(std::string("translated-") + GetParam().locale,
                            {"shot", GetParam().open_advanced, GetParam().tiling, "key=Down",
                             GetParam().export_button},
                            title.c_str());
        ASSERT_TRUE(helper.started()) << helper.start_error();
        const PdbCall call = save_jxr(GIMP_RUN_INTERACTIVE, image, layer, answered);
        EXPECT_TRUE(helper.finish()) << helper.report();
        ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message() << "\n" << helper.report();
        // Kept with the session's results, to be looked at.
        if (const char* results = std::getenv("JXR_TEST_RESULTS")) {
            const std::string kept = std::string(results) + "/translated-dialog-" +
                                     GetParam().locale + ".png";
            if (run_command({"cp", helper.shot(), kept}))
                std::cout << "the dialog's picture: " << kept << "\n";
        }
    }
    EXPECT_TRUE(read_file(answered) == read_file(reference))
        << "the dialog did not write the tiling chosen through its " << GetParam().locale
        << " labels";
    gimp_image_delete(image);
}

TEST_P(Translated, FailureMessageOfTheFullPrecisionExportIsInTheLanguage) {
    std::string format;
    ASSERT_TRUE(gimp_text("gimp20-std-plug-ins", "Could not write '%s': %s", &format))
        << "GIMP's own catalog has no " << GetParam().locale << " text to compare with";
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 8, 8, pattern(8 * 8 * 3), &layer);
    const std::string target = work_path("no-such-folder") + "/x.jxr";
    const PdbCall call = save_jxr_full_precision(GIMP_RUN_NONINTERACTIVE, image, layer, target);
    EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR);
    // GIMP's own words for a file it could not write, with the system's reason.
    EXPECT_EQ(call.message(), printed(format, target.c_str(), g_strerror(ENOENT)));
    gimp_image_delete(image);
}

// What scripts compare: the same in every language.
struct FixedText {
    const char* what;
    PdbCall (*call)();
    const char* message;
};

PdbCall load_missing() { return load_jxr(work_path("missing.jxr")); }

PdbCall save_grey_alpha() {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_GRAYA_IMAGE, 4, 4, {}, &layer);
    PdbCall call = save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("grey-alpha.jxr"));
    gimp_image_delete(image);
    return call;
}

PdbCall save_into_missing_folder() {
    gint32 layer = -1;
    const gint32 image = make_image(GIMP_RGB_IMAGE, 4, 4, pattern(4 * 4 * 3), &layer);
    PdbCall call =
        save_jxr(GIMP_RUN_NONINTERACTIVE, image, layer, work_path("no-such-folder") + "/y.jxr");
    gimp_image_delete(image);
    return call;
}

const FixedText kFixedTexts[] = {
    {"file-jxr-load of a missing file", load_missing, "Error opening file."},
    {"file-jxr-save of grey with alpha", save_grey_alpha,
     "Grayscale images with an alpha channel are not supported."},
    {"file-jxr-save into a missing folder", save_into_missing_folder, "An error occurred."},
};

TEST_P(Translated, FixedTextsOfTheFileProceduresStayAsTheyAre) {
    for (const FixedText& row : kFixedTexts) {
        const PdbCall call = row.call();
        EXPECT_EQ(call.status(), GIMP_PDB_EXECUTION_ERROR) << row.what;
        EXPECT_EQ(call.message(), row.message) << row.what;
    }

    // The notice of "file-jxr-load" for a file wider than 8 bits.
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat48bppRGB;
    spec.width = 6;
    spec.height = 4;
    const std::string wide = work_path(std::string("wide-") + GetParam().locale + ".jxr");
    ASSERT_GE(write_fixture(wide, spec), 0) << "could not write " << wide;
    const size_t before = host_output_now().size();
    const PdbCall load = load_jxr(wide);
    ASSERT_EQ(load.status(), GIMP_PDB_SUCCESS) << load.message();
    gimp_image_delete(load.image());
    const std::string told = host_output_now().substr(before);
    EXPECT_NE(told.find("Warning:\nThe image you are loading has a pixel format that is not "
                        "directly supported by GIMP. In order to load this image it needs to be "
                        "converted to a lower bit depth first. Information will be lost because "
                        "of this conversion."),
              std::string::npos)
        << "the host was told:\n" << told;
}

INSTANTIATE_TEST_SUITE_P(InGerman, Translated,
                         ::testing::Values(Language{"de_DE.UTF-8", "key=alt+w", "key=alt+k",
                                                    "key=alt+x"}));
INSTANTIATE_TEST_SUITE_P(InFrench, Translated,
                         ::testing::Values(Language{"fr_FR.UTF-8", "key=alt+o", "key=alt+m",
                                                    "key=alt+e"}));

}  // namespace
