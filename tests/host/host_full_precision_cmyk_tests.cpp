// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK files through "file-jxr-load-full-precision" in the real host,
// against lcms2 applied to the same samples with the same profiles, and
// against babl's plain conversion when there is no profile at all.
#include <gtest/gtest.h>

#include <gegl.h>

// libgimpconfig's colour-config header lacks C linkage (see src/load/cmyk.cpp).
extern "C" {
#include <libgimp/gimp.h>
}

#include <string>
#include <vector>

#include "fixtures/cmyk_rows.h"
#include "host/host_support.h"
#include "shell/image_layout.h"

namespace {

using namespace cmyk_rows;

std::vector<U8> icc_bytes(GimpColorProfile* profile) {
    gsize size = 0;
    const guint8* data = gimp_color_profile_get_icc_profile(profile, &size);
    return std::vector<U8>(data, data + size);
}

// What lcms2 makes of the samples, into GIMP's built-in sRGB. The plug-in
// asks GIMP's colour engine for perceptual intent with black-point
// compensation, as GIMP's own JPEG loader does; GIMP 2.10 hands CMYK to
// babl, whose CMYK spaces apply relative colorimetric intent with
// black-point compensation whatever the intent asked. That is what the
// user gets from a CMYK JPEG too, so it is the reference here.
std::vector<U8> lcms_reference(const CmykRow& row, const std::vector<U8>& cmyk_icc,
                               const std::vector<U8>& samples) {
    GimpColorProfile* srgb_profile = gimp_color_profile_new_rgb_srgb();
    const std::vector<U8> srgb_icc = icc_bytes(srgb_profile);
    g_object_unref(srgb_profile);
    return cmyk_rows::lcms_reference(row, cmyk_icc, srgb_icc, samples,
                                     INTENT_RELATIVE_COLORIMETRIC);
}

// babl started first.
std::vector<U8> plain_conversion(const CmykRow& row, const std::vector<U8>& samples) {
    start_gegl();
    return cmyk_rows::babl_reference(row, samples);
}

// Loads a fixture of `row` (with `embedded` as its profile, if any) and
// compares it with `want`, sample by sample within `tolerance`; alpha must
// be the file's own, exactly.
void expect_cmyk_load(const CmykRow& row, const std::vector<U8>& embedded,
                      const std::vector<U8>& samples, const std::vector<U8>& want,
                      U32 tolerance) {
    ASSERT_FALSE(want.empty()) << "no reference";
    const std::string path = work_path(std::string("cmyk-") + row.name + ".jxr");
    ASSERT_GE(write_fixture(path, cmyk_fixture(row, embedded, samples)), 0);

    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(gimp_image_get_precision(call.image()), precision_for(loaded_layout(row)));
    const gint32 layer = gimp_image_get_active_layer(call.image());
    EXPECT_EQ(gimp_drawable_type(layer), row.alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE);
    const std::vector<U8> got = read_through_gegl(layer, row.rgb_babl);
    ASSERT_EQ(got.size(), want.size());
    std::vector<std::size_t> alpha_wrong;
    EXPECT_LE(worst_colour_difference(row, got, want, samples, &alpha_wrong), tolerance);
    EXPECT_TRUE(alpha_wrong.empty()) << "alpha of pixel " << alpha_wrong[0] << " is not the file's";
    gimp_image_delete(call.image());
}

class FullPrecisionCmyk : public ::testing::TestWithParam<CmykRow> {};

TEST_P(FullPrecisionCmyk, EmbeddedProfileConvertsToSrgbAsLcmsDoes) {
    const CmykRow& row = GetParam();
    const std::vector<U8> profile = profile_file(kFileProfile);
    ASSERT_FALSE(profile.empty()) << kFileProfile << " is missing (package libgs-common)";
    const std::vector<U8> samples = cmyk_samples(row);
    expect_cmyk_load(row, profile, samples, lcms_reference(row, profile, samples),
                     lcms_tolerance(row));
}

TEST_P(FullPrecisionCmyk, WithoutAnyProfileBablsPlainConversionIsUsed) {
    const CmykRow& row = GetParam();
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = plain_conversion(row, samples);
    EXPECT_EQ(babl_reads_ink_amounts(row, want), "");
    expect_cmyk_load(row, {}, samples, want, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FullPrecisionCmyk, ::testing::ValuesIn(kCmykRows),
                         [](const auto& info) { return std::string("f") + info.param.name; });

// Run in a host whose preferences name kFileProfile as the CMYK profile
// (run_host.sh --cmyk-profile).
class CmykPreferencesProfile : public ::testing::TestWithParam<CmykRow> {
protected:
    std::vector<U8> preferences_profile() {
        GimpColorConfig* config = gimp_get_color_configuration();
        if (config == nullptr) return {};
        GimpColorProfile* profile = gimp_color_config_get_cmyk_color_profile(config, nullptr);
        g_object_unref(config);
        if (profile == nullptr) return {};
        std::vector<U8> bytes = icc_bytes(profile);
        g_object_unref(profile);
        return bytes;
    }
};

TEST_P(CmykPreferencesProfile, FileWithoutProfileGoesThroughThePreferencesOne) {
    const CmykRow& row = GetParam();
    const std::vector<U8> preferences = preferences_profile();
    ASSERT_FALSE(preferences.empty()) << "the session's gimprc sets no CMYK profile";
    ASSERT_EQ(preferences, profile_file(kFileProfile));
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = lcms_reference(row, preferences, samples);
    // Else the case could not tell the preferences' profile from babl's plain
    // conversion.
    ASSERT_NE(want, plain_conversion(row, samples));
    expect_cmyk_load(row, {}, samples, want, lcms_tolerance(row));
}

TEST_P(CmykPreferencesProfile, FilesOwnProfileComesFirst) {
    const CmykRow& row = GetParam();
    const std::vector<U8> preferences = preferences_profile();
    ASSERT_FALSE(preferences.empty()) << "the session's gimprc sets no CMYK profile";
    const std::vector<U8> own = profile_file(kOtherProfile);
    ASSERT_FALSE(own.empty()) << kOtherProfile << " is missing (package libgs-common)";
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = lcms_reference(row, own, samples);
    ASSERT_NE(want, lcms_reference(row, preferences, samples));
    expect_cmyk_load(row, own, samples, want, lcms_tolerance(row));
}

// The prefix is the session's: it picks the host with those preferences.
INSTANTIATE_TEST_SUITE_P(CmykPreferences, CmykPreferencesProfile, ::testing::ValuesIn(kCmykRows),
                         [](const auto& info) { return std::string("f") + info.param.name; });

}  // namespace
