// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK files through "file-jxr-load-full-precision" in the real host,
// against lcms2 applied to the same samples with the same profiles, and
// against babl's plain conversion when there is no profile at all.
#include <gtest/gtest.h>

#include <gegl.h>
#include <lcms2.h>

// libgimpconfig's colour-config header lacks C linkage (see src/load/cmyk.cpp).
extern "C" {
#include <libgimp/gimp.h>
}

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "host/host_support.h"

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
    {"32bppCMYK", &GUID_PKPixelFormat32bppCMYK, false, false, GIMP_PRECISION_U8_GAMMA,
     GIMP_RGB_IMAGE, "CMYK u8", "R'G'B' u8"},
    {"40bppCMYKAlpha", &GUID_PKPixelFormat40bppCMYKAlpha, false, true, GIMP_PRECISION_U8_GAMMA,
     GIMP_RGBA_IMAGE, "CMYKA u8", "R'G'B'A u8"},
    {"64bppCMYK", &GUID_PKPixelFormat64bppCMYK, true, false, GIMP_PRECISION_U16_GAMMA,
     GIMP_RGB_IMAGE, "CMYK u16", "R'G'B' u16"},
    {"80bppCMYKAlpha", &GUID_PKPixelFormat80bppCMYKAlpha, true, true, GIMP_PRECISION_U16_GAMMA,
     GIMP_RGBA_IMAGE, "CMYKA u16", "R'G'B'A u16"},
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

struct CmsProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CmsTransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using CmsProfile = std::unique_ptr<void, CmsProfileClose>;
using CmsTransform = std::unique_ptr<void, CmsTransformDelete>;

// What lcms2 makes of the samples, into GIMP's built-in sRGB, alpha copied
// through. The plug-in asks GIMP's colour engine for perceptual intent with
// black-point compensation, as GIMP's own JPEG loader does; GIMP 2.10 hands
// CMYK to babl, whose CMYK spaces apply relative colorimetric intent with
// black-point compensation whatever the intent asked. That is what the
// user gets from a CMYK JPEG too, so it is the reference here.
std::vector<U8> lcms_reference(const CmykRow& row, const std::vector<U8>& cmyk_icc,
                               const std::vector<U8>& samples) {
    GimpColorProfile* srgb_profile = gimp_color_profile_new_rgb_srgb();
    const std::vector<U8> srgb_icc = icc_bytes(srgb_profile);
    g_object_unref(srgb_profile);
    const CmsProfile cmyk(cmsOpenProfileFromMem(cmyk_icc.data(), static_cast<U32>(cmyk_icc.size())));
    const CmsProfile srgb(cmsOpenProfileFromMem(srgb_icc.data(), static_cast<U32>(srgb_icc.size())));
    if (!cmyk || !srgb) return {};
    // lcms2 names no 16-bit CMYK + alpha type; it is CMYK with one extra.
    const cmsUInt32Number in = row.wide ? (row.alpha ? TYPE_CMYK_16 | EXTRA_SH(1) : TYPE_CMYK_16)
                                        : (row.alpha ? TYPE_CMYKA_8 : TYPE_CMYK_8);
    const cmsUInt32Number out = row.wide ? (row.alpha ? TYPE_RGBA_16 : TYPE_RGB_16)
                                         : (row.alpha ? TYPE_RGBA_8 : TYPE_RGB_8);
    const CmsTransform transform(cmsCreateTransform(
        cmyk.get(), in, srgb.get(), out, INTENT_RELATIVE_COLORIMETRIC,
        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA));
    if (!transform) return {};
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<U8> rgb(pixels * (row.alpha ? 4 : 3) * (row.wide ? 2 : 1));
    cmsDoTransform(transform.get(), samples.data(), rgb.data(), static_cast<U32>(pixels));
    return rgb;
}

// babl's plain conversion, for files and preferences without a profile.
std::vector<U8> babl_reference(const CmykRow& row, const std::vector<U8>& samples) {
    start_gegl();
    const Babl* to = babl_format(row.rgb_babl);
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<U8> rgb(pixels * babl_format_get_bytes_per_pixel(to));
    babl_process(babl_fish(babl_format(row.cmyk_babl), to), samples.data(), rgb.data(),
                 static_cast<long>(pixels));
    return rgb;
}

// Loads a fixture of `row` (with `embedded` as its profile, if any) and
// compares it with `want`, sample by sample within `tolerance`; alpha must
// be the file's own, exactly.
void expect_cmyk_load(const CmykRow& row, const std::vector<U8>& embedded,
                      const std::vector<U8>& samples, const std::vector<U8>& want,
                      U32 tolerance) {
    ASSERT_FALSE(want.empty()) << "no reference";
    FixtureSpec spec;
    spec.format = *row.format;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.pixels = samples;
    spec.metadata.icc_profile = embedded;
    const std::string path = work_path(std::string("cmyk-") + row.name + ".jxr");
    ASSERT_GE(write_fixture(path, spec), 0);

    const PdbCall call = load_jxr_full_precision(path);
    ASSERT_EQ(call.status(), GIMP_PDB_SUCCESS) << call.message();
    EXPECT_EQ(gimp_image_get_precision(call.image()), row.precision);
    const gint32 layer = gimp_image_get_active_layer(call.image());
    EXPECT_EQ(gimp_drawable_type(layer), row.type);
    const std::vector<U8> got = read_through_gegl(layer, row.rgb_babl);
    ASSERT_EQ(got.size(), want.size());
    const U32 out_channels = row.alpha ? 4 : 3;
    for (std::size_t p = 0; p < static_cast<std::size_t>(kWidth) * kHeight; ++p) {
        for (U32 c = 0; c < 3; ++c) {
            const std::size_t i = p * out_channels + c;
            const U32 a = sample_at(row, got, i), b = sample_at(row, want, i);
            EXPECT_LE(std::max(a, b) - std::min(a, b), tolerance)
                << "pixel " << p << " channel " << c << ": got " << a << ", want " << b;
        }
        if (row.alpha) {
            EXPECT_EQ(sample_at(row, got, p * 4 + 3), sample_at(row, samples, p * 5 + 4))
                << "alpha of pixel " << p;
        }
    }
    gimp_image_delete(call.image());
}

// babl transforms through lcms2 in floating point, while a direct 16-bit
// transform interpolates in lcms2's 16-bit fixed point: a rounding step in
// 8 bits (none seen), a few dozen units in 16 bits (19 at most seen).
U32 lcms_tolerance(const CmykRow& row) { return row.wide ? 48 : 1; }

std::vector<U8> profile_file(const char* path) {
    std::vector<U8> bytes;
    read_file_bytes(path, &bytes);
    return bytes;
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

// jxrlib's samples are ink amounts (0: none), as babl's "CMYK": no ink is
// white, full black ink is black.
TEST_P(FullPrecisionCmyk, WithoutAnyProfileBablsPlainConversionIsUsed) {
    const CmykRow& row = GetParam();
    const std::vector<U8> samples = cmyk_samples(row);
    const std::vector<U8> want = babl_reference(row, samples);
    const U32 n = row.alpha ? 4 : 3, m = sample_max(row);
    ASSERT_EQ(want.size(), kWidth * kHeight * n * (row.wide ? 2u : 1u));
    for (U32 c = 0; c < 3; ++c) {
        EXPECT_EQ(sample_at(row, want, c), m) << "no ink, channel " << c;
        EXPECT_EQ(sample_at(row, want, n + c), 0u) << "full black, channel " << c;
    }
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
    ASSERT_NE(want, babl_reference(row, samples));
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
