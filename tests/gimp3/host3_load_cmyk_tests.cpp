// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK files through "file-jxr-load" in the real GIMP 3 host: converted to
// sRGB at the file's depth against lcms2 on the same samples and profiles
// (babl's plain conversion without any profile), the file's own profile
// kept as the image's simulation profile, and the preferences' CMYK
// profile for files without one.
#include <gtest/gtest.h>

// libgimpconfig's colour-config header lacks C linkage.
#include "shell/libgimp_c.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "gimp3/host3_load_support.h"
#include "gimp3/host3_support.h"

namespace {

// A lookup-table profile whose intents differ, and a simple one.
constexpr char kFileProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr char kOtherProfile[] = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

struct CmykRow {
    const char* name;
    const PKPixelFormatGUID* format;
    bool wide;  // 16-bit samples
    bool alpha;
    GimpPrecision precision;
    GimpImageType type;
    const char* cmyk_babl;
    const char* rgb_babl;
};
void PrintTo(const CmykRow& r, std::ostream* os) { *os << r.name; }

const CmykRow kCmykRows[] = {
    {"32bppCMYK", &GUID_PKPixelFormat32bppCMYK, false, false, GIMP_PRECISION_U8_NON_LINEAR,
     GIMP_RGB_IMAGE, "CMYK u8", "R'G'B' u8"},
    {"40bppCMYKAlpha", &GUID_PKPixelFormat40bppCMYKAlpha, false, true,
     GIMP_PRECISION_U8_NON_LINEAR, GIMP_RGBA_IMAGE, "CMYKA u8", "R'G'B'A u8"},
    {"64bppCMYK", &GUID_PKPixelFormat64bppCMYK, true, false, GIMP_PRECISION_U16_NON_LINEAR,
     GIMP_RGB_IMAGE, "CMYK u16", "R'G'B' u16"},
    {"80bppCMYKAlpha", &GUID_PKPixelFormat80bppCMYKAlpha, true, true,
     GIMP_PRECISION_U16_NON_LINEAR, GIMP_RGBA_IMAGE, "CMYKA u16", "R'G'B'A u16"},
};

constexpr I32 kWidth = 13;
constexpr I32 kHeight = 3;

U32 channels_of(const CmykRow& row) { return row.alpha ? 5 : 4; }
U32 sample_max(const CmykRow& row) { return row.wide ? 65535 : 255; }

U32 sample_at(const CmykRow& row, const std::vector<U8>& bytes, std::size_t index) {
    return row.wide ? static_cast<U32>(bytes[2 * index] | bytes[2 * index + 1] << 8) : bytes[index];
}

// Ink amounts, 0 meaning none: plain inks and their extremes first, then a
// pattern; alpha (when there is one) runs through 0, partial and opaque.
std::vector<U8> cmyk_samples(const CmykRow& row) {
    const U32 m = sample_max(row);
    const U32 h = m / 2;
    const std::vector<std::vector<U32>> inks = {
        {0, 0, 0, 0}, {0, 0, 0, m}, {m, 0, 0, 0}, {0, m, 0, 0}, {0, 0, m, 0},
        {m, m, m, m}, {h, h, h, 0}, {0, 0, 0, h}, {h, 0, m, h / 2},
    };
    const std::size_t samples = static_cast<std::size_t>(kWidth) * kHeight * channels_of(row);
    const std::vector<U8> noise = pattern_bytes(samples * 2, 7);
    std::vector<U8> out;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t pixel = i / channels_of(row), channel = i % channels_of(row);
        U32 v = row.wide ? static_cast<U32>(noise[2 * i] | noise[2 * i + 1] << 8) : noise[2 * i];
        if (channel < 4 && pixel < inks.size()) v = inks[pixel][channel];
        if (channel == 4 && pixel < 3) v = pixel == 0 ? 0 : pixel == 1 ? m : h;
        out.push_back(static_cast<U8>(v & 0xFF));
        if (row.wide) out.push_back(static_cast<U8>(v >> 8));
    }
    return out;
}

std::vector<U8> icc_bytes(GimpColorProfile* profile) {
    gsize size = 0;
    const guint8* data = gimp_color_profile_get_icc_profile(profile, &size);
    return std::vector<U8>(data, data + size);
}

std::vector<U8> profile_file(const char* path) {
    std::vector<U8> bytes;
    read_file_bytes(path, &bytes);
    return bytes;
}

struct CmsProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CmsTransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using CmsProfile = std::unique_ptr<void, CmsProfileClose>;
using CmsTransform = std::unique_ptr<void, CmsTransformDelete>;

// What lcms2 makes of the samples, into GIMP's built-in sRGB with
// `intent` and black-point compensation, alpha copied through.
std::vector<U8> lcms_reference(const CmykRow& row, const std::vector<U8>& cmyk_icc,
                               const std::vector<U8>& samples, cmsUInt32Number intent) {
    GObjectPtr<GimpColorProfile> srgb_profile(gimp_color_profile_new_rgb_srgb());
    const std::vector<U8> srgb_icc = icc_bytes(srgb_profile.get());
    const CmsProfile cmyk(cmsOpenProfileFromMem(cmyk_icc.data(), static_cast<U32>(cmyk_icc.size())));
    const CmsProfile srgb(cmsOpenProfileFromMem(srgb_icc.data(), static_cast<U32>(srgb_icc.size())));
    if (!cmyk || !srgb) return {};
    // lcms2 names no 16-bit CMYK + alpha type; it is CMYK with one extra.
    const cmsUInt32Number in = row.wide ? (row.alpha ? TYPE_CMYK_16 | EXTRA_SH(1) : TYPE_CMYK_16)
                                        : (row.alpha ? TYPE_CMYKA_8 : TYPE_CMYK_8);
    const cmsUInt32Number out = row.wide ? (row.alpha ? TYPE_RGBA_16 : TYPE_RGB_16)
                                         : (row.alpha ? TYPE_RGBA_8 : TYPE_RGB_8);
    const CmsTransform transform(cmsCreateTransform(
        cmyk.get(), in, srgb.get(), out, intent,
        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA));
    if (!transform) return {};
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<U8> rgb(pixels * (row.alpha ? 4 : 3) * (row.wide ? 2 : 1));
    cmsDoTransform(transform.get(), samples.data(), rgb.data(), static_cast<U32>(pixels));
    return rgb;
}

// babl's plain conversion, for files and preferences without a profile.
std::vector<U8> babl_reference(const CmykRow& row, const std::vector<U8>& samples) {
    const Babl* to = babl_format(row.rgb_babl);
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<U8> rgb(pixels * babl_format_get_bytes_per_pixel(to));
    babl_process(babl_fish(babl_format(row.cmyk_babl), to), samples.data(), rgb.data(),
                 static_cast<long>(pixels));
    return rgb;
}

// The worst difference of the colour samples; alpha must be the file's own.
U32 worst_colour_difference(const CmykRow& row, const std::vector<U8>& got,
                            const std::vector<U8>& want, const std::vector<U8>& samples) {
    const U32 out_channels = row.alpha ? 4 : 3;
    U32 worst = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(kWidth) * kHeight; ++p) {
        for (U32 c = 0; c < 3; ++c) {
            const U32 a = sample_at(row, got, p * out_channels + c);
            const U32 b = sample_at(row, want, p * out_channels + c);
            worst = std::max(worst, std::max(a, b) - std::min(a, b));
        }
        if (row.alpha) {
            EXPECT_EQ(sample_at(row, got, p * 4 + 3), sample_at(row, samples, p * 5 + 4))
                << "alpha of pixel " << p;
        }
    }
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
    FixtureSpec spec;
    spec.format = *row.format;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.pixels = samples;
    spec.metadata.icc_profile = embedded;
    const std::string path = work_path(std::string("cmyk-") + row.name + ".jxr");
    EXPECT_GE(write_fixture(path, spec), 0);
    const PdbResult loaded = host_load(path);
    EXPECT_TRUE(loaded.ok()) << loaded.message;
    if (!loaded.ok()) return out;
    GimpImage* image = loaded.image();
    EXPECT_EQ(gimp_image_get_precision(image), row.precision);
    EXPECT_EQ(gimp_image_get_base_type(image), GIMP_RGB);
    EXPECT_EQ(image_profile_bytes(image), "") << "a CMYK profile is no image profile";
    GimpLayer* layer = only_layer(image);
    EXPECT_NE(layer, nullptr);
    if (layer == nullptr) return out;
    EXPECT_EQ(gimp_drawable_type(GIMP_DRAWABLE(layer)), row.type);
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

// babl transforms through lcms2 in floating point, while a direct 16-bit
// transform interpolates in lcms2's 16-bit fixed point: a rounding step in
// 8 bits, a few dozen units in 16 bits.
U32 lcms_tolerance(const CmykRow& row) { return row.wide ? 48 : 1; }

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

// jxrlib's samples are ink amounts (0: none), as babl's "CMYK": no ink is
// white, full black ink is black.
TEST_P(Load3Cmyk, WithoutAnyProfileBablsPlainConversionIsUsed) {
    const CmykRow& row = GetParam();
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = babl_reference(row, samples);
    const U32 n = row.alpha ? 4 : 3, m = sample_max(row);
    ASSERT_EQ(want.size(), kWidth * kHeight * n * (row.wide ? 2u : 1u));
    for (U32 c = 0; c < 3; ++c) {
        EXPECT_EQ(sample_at(row, want, c), m) << "no ink, channel " << c;
        EXPECT_EQ(sample_at(row, want, n + c), 0u) << "full black, channel " << c;
    }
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
