// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK files through "file-jxr-load" in the real GIMP 3 host: converted to
// sRGB at the file's depth against lcms2 on the same samples and profiles
// (babl's plain conversion without any profile), the file's own profile
// kept as the image's simulation profile, and the preferences' CMYK
// profile for files without one.
#include <gtest/gtest.h>

// libgimpconfig's colour-config header lacks C linkage.
#include "shell/libgimp_c.h"

#include <string>
#include <vector>

#include "fixtures/cmyk_rows.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"
#include "shell/image_layout.h"

namespace {

using namespace cmyk_rows;

std::vector<U8> icc_bytes(GimpColorProfile* profile) {
    gsize size = 0;
    const guint8* data = gimp_color_profile_get_icc_profile(profile, &size);
    return std::vector<U8>(data, data + size);
}

// What lcms2 makes of the samples, into GIMP's built-in sRGB.
std::vector<U8> lcms_reference(const CmykRow& row, const std::vector<U8>& cmyk_icc,
                               const std::vector<U8>& samples, cmsUInt32Number intent) {
    GObjectPtr<GimpColorProfile> srgb_profile(gimp_color_profile_new_rgb_srgb());
    return cmyk_rows::lcms_reference(row, cmyk_icc, icc_bytes(srgb_profile.get()), samples,
                                     intent);
}

// The worst difference of the colour samples; alpha must be the file's own.
U32 worst_colour_difference(const CmykRow& row, const std::vector<U8>& got,
                            const std::vector<U8>& want, const std::vector<U8>& samples) {
    std::vector<std::size_t> alpha_wrong;
    const U32 worst = cmyk_rows::worst_colour_difference(row, got, want, samples, &alpha_wrong);
    EXPECT_TRUE(alpha_wrong.empty()) << "alpha of pixel " << alpha_wrong[0] << " is not the file's";
    return worst;
}

struct CmykLoad {
    std::vector<U8> pixels;          // in row.rgb_babl
    std::string simulation_profile;  // ICC bytes; empty: none
};

// Loads a fixture of `row` with `embedded` as its profile (if any).
CmykLoad load_cmyk(const CmykRow& row, const std::vector<U8>& embedded,
                   const std::vector<U8>& samples) {
    CmykLoad out;
    const std::string path = work_path(std::string("cmyk-") + row.name + ".jxr");
    EXPECT_GE(write_fixture(path, cmyk_fixture(row, embedded, samples)), 0);
    const PdbResult loaded = host_load(path);
    EXPECT_TRUE(loaded.ok()) << loaded.message;
    if (!loaded.ok()) return out;
    GimpImage* image = loaded.image();
    EXPECT_EQ(gimp_image_get_precision(image), precision_for(loaded_layout(row)));
    EXPECT_EQ(gimp_image_get_base_type(image), GIMP_RGB);
    EXPECT_EQ(image_profile_bytes(image), "") << "a CMYK profile is no image profile";
    GimpLayer* layer = only_layer(image);
    EXPECT_NE(layer, nullptr);
    if (layer == nullptr) return out;
    EXPECT_EQ(gimp_drawable_type(GIMP_DRAWABLE(layer)),
              row.alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE);
    const std::vector<guint8> pixels = read_pixels(layer, row.rgb_babl);
    out.pixels.assign(pixels.begin(), pixels.end());
    GObjectPtr<GimpColorProfile> simulation(gimp_image_get_simulation_profile(image));
    if (simulation) {
        const std::vector<U8> icc = icc_bytes(simulation.get());
        out.simulation_profile.assign(icc.begin(), icc.end());
    }
    gimp_image_delete(image);
    return out;
}

// Which intent GIMP 3's colour engine applies to CMYK: whichever lcms2
// reference lies closer (the two differ on this profile's table).
U32 closest_lcms_difference(const CmykRow& row, const std::vector<U8>& profile,
                            const std::vector<U8>& samples, const std::vector<U8>& got) {
    U32 best = UINT32_MAX;
    for (cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC}) {
        const std::vector<U8> want = lcms_reference(row, profile, samples, intent);
        if (want.size() != got.size()) continue;
        best = std::min(best, worst_colour_difference(row, got, want, samples));
    }
    return best;
}

class Load3Cmyk : public ::testing::TestWithParam<CmykRow> {};

TEST_P(Load3Cmyk, EmbeddedProfileConvertsToSrgbAndBecomesTheSimulationProfile) {
    const CmykRow& row = GetParam();
    const std::vector<U8> profile = profile_file(kFileProfile);
    ASSERT_FALSE(profile.empty()) << kFileProfile << " is missing (package libgs-common)";
    const std::vector<U8> samples = cmyk_samples(row);
    const CmykLoad loaded = load_cmyk(row, profile, samples);
    ASSERT_EQ(loaded.pixels.size(), babl_reference(row, samples).size());
    EXPECT_LE(closest_lcms_difference(row, profile, samples, loaded.pixels), lcms_tolerance(row));
    // Not the plain conversion: the profile was used.
    EXPECT_NE(loaded.pixels, babl_reference(row, samples));
    EXPECT_EQ(loaded.simulation_profile, std::string(profile.begin(), profile.end()));
}

TEST_P(Load3Cmyk, WithoutAnyProfileBablsPlainConversionIsUsed) {
    const CmykRow& row = GetParam();
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = babl_reference(row, samples);
    EXPECT_EQ(babl_reads_ink_amounts(row, want), "");
    GObjectPtr<GimpColorConfig> config(gimp_get_color_configuration());
    GObjectPtr<GimpColorProfile> preferred(
        config ? gimp_color_config_get_cmyk_color_profile(config.get(), nullptr) : nullptr);
    if (preferred) GTEST_SKIP() << "this session's preferences name a CMYK profile";
    const CmykLoad loaded = load_cmyk(row, {}, samples);
    ASSERT_EQ(loaded.pixels.size(), want.size());
    EXPECT_EQ(worst_colour_difference(row, loaded.pixels, want, samples), 0u);
    EXPECT_EQ(loaded.simulation_profile, "");
}

INSTANTIATE_TEST_SUITE_P(Formats, Load3Cmyk, ::testing::ValuesIn(kCmykRows),
                         [](const auto& info) { return std::string("f") + info.param.name; });

// Run in a host whose preferences name kFileProfile as the CMYK profile
// (the cmykprefs session); elsewhere they skip.
class Load3CmykPrefs : public ::testing::TestWithParam<CmykRow> {
protected:
    void SetUp() override {
        GObjectPtr<GimpColorConfig> config(gimp_get_color_configuration());
        GObjectPtr<GimpColorProfile> profile(
            config ? gimp_color_config_get_cmyk_color_profile(config.get(), nullptr) : nullptr);
        if (!profile) GTEST_SKIP() << "this session's preferences name no CMYK profile";
        preferences = icc_bytes(profile.get());
    }
    std::vector<U8> preferences;
};

TEST_P(Load3CmykPrefs, FileWithoutProfileGoesThroughThePreferencesOne) {
    const CmykRow& row = GetParam();
    ASSERT_EQ(preferences, profile_file(kFileProfile));
    const std::vector<U8> samples = cmyk_samples(row);
    const CmykLoad loaded = load_cmyk(row, {}, samples);
    ASSERT_EQ(loaded.pixels.size(), babl_reference(row, samples).size());
    EXPECT_NE(loaded.pixels, babl_reference(row, samples));
    EXPECT_LE(closest_lcms_difference(row, preferences, samples, loaded.pixels),
              lcms_tolerance(row));
    // Only the file's own profile says how it was printed.
    EXPECT_EQ(loaded.simulation_profile, "");
}

TEST_P(Load3CmykPrefs, FilesOwnProfileComesFirst) {
    const CmykRow& row = GetParam();
    const std::vector<U8> own = profile_file(kOtherProfile);
    ASSERT_FALSE(own.empty()) << kOtherProfile << " is missing (package libgs-common)";
    const std::vector<U8> samples = cmyk_samples(row);
    const CmykLoad loaded = load_cmyk(row, own, samples);
    EXPECT_LE(closest_lcms_difference(row, own, samples, loaded.pixels), lcms_tolerance(row));
    EXPECT_GT(closest_lcms_difference(row, preferences, samples, loaded.pixels),
              lcms_tolerance(row));
    EXPECT_EQ(loaded.simulation_profile, std::string(own.begin(), own.end()));
}

// The prefix is the session's.
INSTANTIATE_TEST_SUITE_P(Load3CmykPreferences, Load3CmykPrefs, ::testing::ValuesIn(kCmykRows),
                         [](const auto& info) { return std::string("f") + info.param.name; });

}  // namespace
