// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in in a German and in a French GIMP 3 (each a session of its own,
// with a display): the export dialog, its labels and a failure message come
// in the host's language, in GIMP's own words where GIMP has them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "fixtures/host_language.h"
#include "gimp3/host3_dialog_support.h"
#include "gimp3/host3_support.h"

namespace {

constexpr char kExport[] = "file-jxr-export";

struct Language {
    const char* locale;
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.locale; }

class Translated : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override { ASSERT_TRUE(session_locale_is(GetParam().locale)); }
};

// The label the export procedure gives its argument `name`: the dialog's label for it.
std::string argument_label(const char* name) {
    GimpProcedure* procedure = gimp_pdb_lookup_procedure(gimp_get_pdb(), kExport);
    if (!procedure) return "(no " + std::string(kExport) + ")";
    GParamSpec* spec = gimp_procedure_find_argument(procedure, name);
    return spec ? g_param_spec_get_nick(spec) : "(no argument " + std::string(name) + ")";
}

TEST_P(Translated, ExportDialogOpensInTheLanguage) {
    std::string title_format;
    ASSERT_TRUE(gimp_text("gimp30-libgimp", "Export Image as %s", &title_format))
        << "GIMP's own catalog has no " << GetParam().locale << " title for the dialog";
    std::string quality;
    ASSERT_TRUE(gimp_text("gimp30-std-plug-ins", "_Quality", &quality));
    // GIMP's own word for the setting it shares with its other exports.
    EXPECT_EQ(argument_label("quality"), quality);

    const TestImage made =
        make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 64, 48);
    const std::string path = work_path("translated.jxr");
    const char* results = std::getenv("JXR_TEST_RESULTS");
    const std::string shot = std::string(results ? results : "/tmp") + "/translated-dialog-" +
                             GetParam().locale + ".png";
    PdbResult result;
    {
        // Found by its title in the language; Return presses Export.
        Dialog3Answer helper(std::string("translated-") + GetParam().locale,
                             {"shot=" + shot, "key=Return"},
                             printed(title_format, "JPEG XR"));
        result = export_image(kExport, made.image, path, {}, GIMP_RUN_INTERACTIVE);
        EXPECT_TRUE(helper.finish()) << helper.report();
    }
    EXPECT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(file_exists(path));
    EXPECT_FALSE(read_file(shot).empty()) << "no picture of the dialog at " << shot;
    gimp_image_delete(made.image);
}

TEST_P(Translated, FailureMessageIsInTheLanguage) {
    std::string format;
    ASSERT_TRUE(gimp_text("gimp30-std-plug-ins", "Could not write '%s': %s", &format))
        << "GIMP's own catalog has no " << GetParam().locale << " text to compare with";
    const TestImage made =
        make_pattern_image({GIMP_RGB, GIMP_PRECISION_U8_NON_LINEAR, false}, 8, 8);
    const std::string nowhere = work_path("no-such-folder/x.jxr");
    const PdbResult missing = export_image(kExport, made.image, nowhere);
    EXPECT_EQ(missing.status, GIMP_PDB_EXECUTION_ERROR);
    // GIMP's own words for a file it could not write, with the system's reason.
    EXPECT_EQ(missing.message, printed(format, nowhere.c_str(), g_strerror(ENOENT)));
    gimp_image_delete(made.image);
}

INSTANTIATE_TEST_SUITE_P(InGerman, Translated, ::testing::Values(Language{"de_DE.UTF-8"}));
INSTANTIATE_TEST_SUITE_P(InFrench, Translated, ::testing::Values(Language{"fr_FR.UTF-8"}));

}  // namespace
