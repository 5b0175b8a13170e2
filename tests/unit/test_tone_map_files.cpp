// SPDX-License-Identifier: GPL-3.0-or-later
// HDR screenshots of our own making, decoded as the plug-in decodes them
// and tone-mapped; how PQ files are told from others.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "core/decode/format_names.h"
#include "core/tonemap/pq_input.h"
#include "core/tonemap/tone_map.h"
#include "fixtures/hdr_screenshots.h"
#include "fixtures/photo_pixels.h"
#include "fixtures/sample_values.h"
#include "fixtures/scratch_dir.h"

namespace {

// Writes small HDR JPEG XR fixtures to a scratch directory, decodes them in process at full depth,
// and checks what the tone mapper makes of them. write_and_decode carries each fixture through to
// a ToneSource; the tests then measure it with analyse_hdr, run tone_map, and compare the output
// with values worked out again from the fixture's own pixel functions and tone_curve. The
// PqDetection tests skip files and pixels and hand ICC, EXIF and description data straight to the
// detectors. A Decoded keeps the image beside the source made from it, because the source is used
// for as long as the pixels are.
struct Decoded {
    // Starts as a failure, so a Decoded whose fixture was never written cannot pass for a good
    // decode.
    ErrorCode err = ErrorCode::Failed;
    DecodedImage image;
    bool mappable = false;  // tone_source_of took it
    ToneSource source;
};

void decode_full(const std::string& path, Decoded* out) {
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    out->err = decode_jxr_in_process(path.c_str(), options, &out->image).code;
}

// A fatal ASSERT here returns from this helper only, and the calling test runs on. In that case
// mappable is still false, which is why callers assert it before they touch the source.
void write_and_decode(const ScratchDir& dir, const char* name, const FixtureSpec& spec,
                      Decoded* out) {
    ASSERT_EQ(write_fixture(dir / name, spec), WMP_errSuccess) << name;
    decode_full(dir / name, out);
    ASSERT_EQ(out->err, ErrorCode::None) << name;
    out->mappable = tone_source_of(out->image, &out->source);
}

// Turns a 10-bit code into a 0 to 1 signal before the PQ curve: 769 / 1023 is about 0.752, close
// to 1000 nits.
double pq_nits(unsigned code) { return reference_pq_nits(code / 1023.0); }

TEST(HdrFiles, HalfScreenshotKeepsItsUiBelowWhiteAndItsHighlightsAtWhite) {
    const ScratchDir dir;
    const I32 w = 64, h = 48;
    Decoded d;
    write_and_decode(dir, "screenshot.jxr", half_screenshot_spec(w, h), &d);
    ASSERT_TRUE(d.mappable);
    const ToneSource& src = d.source;
    EXPECT_EQ(src.sample, ToneInput::Half);
    EXPECT_EQ(src.channels, 4u);

    HdrSummary sum;
    ASSERT_TRUE(analyse_hdr(src, GamutMode::Clip, &sum));
    EXPECT_TRUE(sum.above_one);
    // scRGB puts 1.0 at 80 nits, so 960 nits is a sample of 12.0. Against a 240-nit SDR white that
    // is 960 / 240 = 4.0, the peak handed to tone_curve below.
    EXPECT_DOUBLE_EQ(sum.peak_nits, 960.0);  // the highlights cover more than 0.01 %
    EXPECT_DOUBLE_EQ(sum.max_nits, 960.0);
    EXPECT_DOUBLE_EQ(in_sdr_white(sum.peak_nits, 240), 4.0);

    // In place, as a load maps its decoded rows.
    ToneMapSettings st;  // 240 nits, bt2390, automatic peak
    // Source and target share one buffer and one stride, which fits because half goes in and half
    // comes out. The samples are overwritten, so analyse_hdr has to run before this and the
    // expected values must come from screenshot_pixel.
    ASSERT_TRUE(
        tone_map(src, ToneTarget{d.image.pixels.get(), src.stride, ToneOutput::Half}, st, &sum));
    const U16* px = reinterpret_cast<const U16*>(d.image.pixels.get());
    // Input 1.0 is SDR white itself. With a peak of 4.0 the curve lowers it to about 0.81, which
    // leaves the range above for highlights.
    const double ui = tone_curve(ToneCurve::Bt2390, 1.0, 4.0, 240);
    EXPECT_NEAR(ui, 0.81, 0.01);
    for (I32 y = 0; y < h; ++y)
        for (I32 x = 0; x < w; ++x) {
            float in[4];
            screenshot_pixel(x, y, w, h, in);
            // The curve is applied to the largest component and the others keep their ratio to it,
            // so hue does not shift. Dividing by 3.0 (240 / 80) turns scRGB into multiples of SDR
            // white: 12.0 becomes 4.0, exactly the peak. The division by m needs a positive
            // component in each pixel. Alpha is expected as 1.0, outside the curve.
            const float m = std::max({in[0], in[1], in[2]});
            const double t = tone_curve(ToneCurve::Bt2390, m / 3.0, 4.0, 240);
            for (int c = 0; c < 4; ++c) {
                const double want = c == 3 ? 1.0 : in[c] / m * t;
                ASSERT_NEAR(half_to_float(px[4 * (y * w + x) + c]), want, 1e-3)
                    << x << "," << y << " c " << c;
            }
        }
}

TEST(HdrFiles, FloatCaptureKeepsItsNegativeValuesForTheGamutStep) {
    const ScratchDir dir;
    const I32 w = 8, h = 10;
    Decoded d;
    write_and_decode(dir, "capture.jxr", wide_gamut_float_spec(w, h), &d);
    ASSERT_TRUE(d.mappable);
    const ToneSource& src = d.source;
    ASSERT_EQ(src.sample, ToneInput::Float);
    const float* px = reinterpret_cast<const float*>(d.image.pixels.get());
    for (I32 y = 0; y < h; ++y) {
        float want[4];
        wide_gamut_pixel(0, y, want);
        // Compares the first pixel of each row, bit for bit in value: a decode that clamped
        // negatives would leave the gamut step nothing to work on.
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(px[4 * y * w + c], want[c]) << "row " << y << " c " << c;
    }

    for (GamutMode g : {GamutMode::Clip, GamutMode::Desaturate}) {
        ToneMapSettings st;
        st.curve = ToneCurve::Reinhard;
        st.gamut = g;
        std::vector<float> out(static_cast<std::size_t>(w) * h * 4);
        // The target borrows the source's stride, since both hold four floats per pixel. The index
        // 4 * y * w relies on rows without padding, here 8 * 16 = 128 bytes.
        ASSERT_TRUE(tone_map(src, ToneTarget{out.data(), src.stride, ToneOutput::Float}, st));
        HdrSummary sum;
        ASSERT_TRUE(analyse_hdr(src, g, &sum));
        const double peak = tone_map_peak(st, sum);
        // 8 * 80 = 640 nits, and 640 / 240 = 8 / 3.
        EXPECT_DOUBLE_EQ(peak, 8.0 / 3.0);  // the highlight row: 8 in scRGB at 240 nits
        for (I32 y = 0; y < 5; ++y) {
            float in[4];
            wide_gamut_pixel(0, y, in);
            double rgb[3] = {in[0], in[1], in[2]};
            const double lowest = std::min({rgb[0], rgb[1], rgb[2]});
            if (g == GamutMode::Desaturate && lowest < 0) {
                const double lum = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
                // Pulls each component towards the luminance just far enough for the lowest to
                // land on 0, leaving luminance as it was. For (0.5, 1, -0.5), lum is 0.7854 and
                // the factor 0.7854 / 1.2854 = 0.611, giving about (0.611, 0.917, 0). With no
                // positive luminance there is nothing to scale towards, and the pixel turns black.
                for (double& v : rgb) v = lum > 0 ? lum + (v - lum) * lum / (lum - lowest) : 0.0;
            }
            // This is the whole gamut step for Clip; after Desaturate it only removes a rounding
            // remainder below 0.
            for (double& v : rgb) v = std::max(v, 0.0);
            const double m = std::max({rgb[0], rgb[1], rgb[2]});
            const double t = tone_curve(ToneCurve::Reinhard, m / 3.0, peak, 240);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[4 * y * w + c], m > 0 ? rgb[c] / m * t : 0.0, 2e-5)
                    << gamut_mode_name(g) << " row " << y << " c " << c;
        }
    }
}

TEST(HdrFiles, PqScreenshotCarriesItsThreeMarksAndMapsThroughItsNits) {
    const ScratchDir dir;
    const I32 w = 6, h = 5;
    Decoded d;
    write_and_decode(dir, "xbox.jxr", pq_screenshot_spec(w, h), &d);
    const FileMetadata& md = d.image.metadata;
    EXPECT_EQ(icc_description(md.icc_profile.data(), md.icc_profile.size()), "Rec2020 ST.2084");
    EXPECT_EQ(exif_color_space(md.exif), 2084);
    EXPECT_NE(
        std::string(md.xmp.begin(), md.xmp.end()).find("http://ns.microsoft.com/gamedvr/1.0/"),
        std::string::npos);
    EXPECT_TRUE(is_pq_image(d.image));

    ASSERT_TRUE(d.mappable);
    const ToneSource& src = d.source;
    ASSERT_EQ(src.sample, ToneInput::PqU16);
    HdrSummary sum;
    ASSERT_TRUE(analyse_hdr(src, GamutMode::Clip, &sum));
    EXPECT_TRUE(sum.above_one);
    // The 1000-nit row fills a fifth: it is the peak, and the green beyond
    // Rec. 709 is the brightest m (its green component is above 1000 nits' grey).
    EXPECT_NEAR(sum.peak_nits, pq_nits(769), pq_nits(769) * 0.003);
    // 1.1329 is the green-to-green factor of the Rec. 2020 to Rec. 709 matrix, so a pure green
    // gains that much in its largest component. The expected maximum is whichever is larger, this
    // or the grey row at code 769.
    const double green = pq_nits(700) * 1.1329;
    EXPECT_NEAR(sum.max_nits, std::max(green, pq_nits(769)), 1.0);

    ToneMapSettings st;
    st.sdr_white = 203;
    // A fixed peak keeps the expected curve independent of the measured one: 1000 / 203 is about
    // 4.93 times SDR white.
    st.peak = 1000;
    std::vector<float> out(static_cast<std::size_t>(w) * h * 3);
    ASSERT_TRUE(tone_map(
        src, ToneTarget{out.data(), static_cast<std::size_t>(w) * 12, ToneOutput::Float}, st));
    // Grey rows, whose three channels stay equal through the change of primaries. Code 594 is
    // about 203 nits, so it enters the curve at roughly 1.0.
    const unsigned rows[3] = {520, 594, 769};
    for (int y = 0; y < 3; ++y) {
        const double want =
            tone_curve(ToneCurve::Bt2390, pq_nits(rows[y]) / 203, 1000.0 / 203, 203);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[3 * y * w + c], want, 1e-5) << "row " << y;
    }
    // Rec. 2020 green: red and blue negative in Rec. 709, clipped to 0.
    EXPECT_EQ(out[3 * 3 * w], 0.0f);
    EXPECT_NEAR(out[3 * 3 * w + 1], tone_curve(ToneCurve::Bt2390, green / 203, 1000.0 / 203, 203),
                1e-3);
    EXPECT_EQ(out[3 * 3 * w + 2], 0.0f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * 4 * w + c], 0.0f) << "black";
}

TEST(HdrFiles, EveryLinearFormatIsReadAsItIsDelivered) {
    // Values within [0, 1] at 80 nits SDR white: the map gives them back.
    const struct {
        const PKPixelFormatGUID* format;
        // 16-bit fixed point fits a float exactly, but 32-bit fixed point has more bits than a
        // float's 24-bit significand, hence Double.
        ToneInput sample;
        // Channels as delivered, not as stored: 64bppRGBHalf and 128bppRGBFloat have a fourth,
        // unused channel in the file and still arrive with three.
        U32 channels;
    } cases[] = {
        {&GUID_PKPixelFormat48bppRGBHalf, ToneInput::Half, 3},
        {&GUID_PKPixelFormat64bppRGBHalf, ToneInput::Half, 3},
        {&GUID_PKPixelFormat64bppRGBAHalf, ToneInput::Half, 4},
        {&GUID_PKPixelFormat16bppGrayHalf, ToneInput::Half, 1},
        {&GUID_PKPixelFormat96bppRGBFloat, ToneInput::Float, 3},
        {&GUID_PKPixelFormat128bppRGBFloat, ToneInput::Float, 3},
        {&GUID_PKPixelFormat128bppRGBAFloat, ToneInput::Float, 4},
        {&GUID_PKPixelFormat32bppGrayFloat, ToneInput::Float, 1},
        {&GUID_PKPixelFormat48bppRGBFixedPoint, ToneInput::Float, 3},
        {&GUID_PKPixelFormat64bppRGBAFixedPoint, ToneInput::Float, 4},
        {&GUID_PKPixelFormat16bppGrayFixedPoint, ToneInput::Float, 1},
        {&GUID_PKPixelFormat128bppRGBAFixedPoint, ToneInput::Double, 4},
        {&GUID_PKPixelFormat32bppGrayFixedPoint, ToneInput::Double, 1},
        {&GUID_PKPixelFormat32bppRGBE, ToneInput::Float, 3},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        FixtureSpec spec;
        spec.format = *c.format;
        spec.width = 7;
        spec.height = 5;
        Decoded d;
        write_and_decode(dir, "linear.jxr", spec, &d);
        ASSERT_TRUE(d.mappable) << pixel_format_name(*c.format);
        EXPECT_EQ(d.source.sample, c.sample) << pixel_format_name(*c.format);
        // Fatal, because the size of out and the target stride below are both computed from this
        // count.
        ASSERT_EQ(d.source.channels, c.channels) << pixel_format_name(*c.format);
        const std::size_t n = 7 * 5 * c.channels;
        // -1 lies outside the fixture's range, so a sample that tone_map failed to write shows up
        // as a mismatch.
        std::vector<float> out(n, -1.0f);
        ToneMapSettings st;
        // Makes scRGB 1.0 equal to SDR white. At 240 nits a sample of 0.6 would enter the curve as
        // 0.2 instead.
        st.sdr_white = 80;
        ASSERT_TRUE(
            tone_map(d.source, ToneTarget{out.data(), 7 * 4 * c.channels, ToneOutput::Float}, st));
        const U8* in = d.image.pixels.get();
        for (std::size_t i = 0; i < n; ++i) {
            float v = 0;
            if (c.sample == ToneInput::Half) v = half_to_float(reinterpret_cast<const U16*>(in)[i]);
            if (c.sample == ToneInput::Float) v = reinterpret_cast<const float*>(in)[i];
            if (c.sample == ToneInput::Double)
                v = static_cast<float>(reinterpret_cast<const double*>(in)[i]);
            ASSERT_EQ(out[i], v) << pixel_format_name(*c.format) << " sample " << i;
        }
    }
}

TEST(HdrFiles, OnlyLinearAndPqSamplesAreToneMapped) {
    const ScratchDir dir;
    // 32bppRGB101010 is the telling case: it is the format PQ files use, and here only the missing
    // marks keep it from being mapped.
    for (const PKPixelFormatGUID* f : {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat48bppRGB,
                                       &GUID_PKPixelFormat32bppRGB101010}) {
        FixtureSpec spec;
        spec.format = *f;
        Decoded d;
        write_and_decode(dir, "plain.jxr", spec, &d);
        EXPECT_FALSE(d.mappable) << "a file without PQ marks keeps its values";
    }
    // The marks without the format do not make PQ either.
    FixtureSpec spec = half_screenshot_spec(4, 4);
    // Half pixels with a PQ file's complete metadata, so the sample format alone has to decide.
    spec.metadata = pq_screenshot_spec(1, 1).metadata;
    Decoded d;
    write_and_decode(dir, "half.jxr", spec, &d);
    EXPECT_FALSE(is_pq_image(d.image));
}

TEST(PqDetection, NeedsTheFormatAndEitherMark) {
    const std::vector<U8> pq = pq_icc_profile("Rec2020 ST.2084", false);
    const std::vector<U8> pq4 = pq_icc_profile("ITU-R BT.2100 PQ", true);
    const std::vector<U8> srgb = pq_icc_profile("sRGB IEC61966-2.1", false);
    const struct {
        const PKPixelFormatGUID* format;
        const std::vector<U8>* icc;
        // -1 stands for no ColorSpace value, the same result exif_color_space gives when it finds
        // none.
        int color_space;
        bool pq;
    } cases[] = {
        {&GUID_PKPixelFormat32bppRGB101010, &pq, -1, true},
        {&GUID_PKPixelFormat32bppRGB101010, &pq4, 1, true},
        {&GUID_PKPixelFormat32bppRGB101010, &srgb, 2084, true},
        {&GUID_PKPixelFormat32bppRGB101010, nullptr, 2084, true},
        {&GUID_PKPixelFormat32bppRGB101010, &srgb, 1, false},
        {&GUID_PKPixelFormat32bppRGB101010, nullptr, -1, false},
        {&GUID_PKPixelFormat48bppRGB, &pq, 2084, false},
        {&GUID_PKPixelFormat64bppRGBAHalf, &pq, 2084, false},
    };
    const std::vector<U8> none;
    for (const auto& c : cases)
        EXPECT_EQ(is_pq_file(*c.format, c.icc ? *c.icc : none, c.color_space), c.pq)
            << (c.icc ? icc_description(c.icc->data(), c.icc->size()) : "no profile")
            << ", ColorSpace " << c.color_space;
    EXPECT_EQ(exif_color_space(exif_with_color_space(2084)), 2084);
    EXPECT_EQ(exif_color_space(exif_with_color_space(1)), 1);
    // Only the byte order and magic number of a TIFF header, cut off before the directory offset.
    EXPECT_EQ(exif_color_space(std::vector<U8>{'I', 'I', 42, 0}), -1);
    EXPECT_EQ(exif_color_space(sample_exif_tiff()), -1);
}

TEST(PqDetection, ReadsBothDescriptionTypesAndNothingBeyondTheBytes) {
    for (bool v4 : {false, true}) {
        const std::vector<U8> p = pq_icc_profile("Rec2020 ST.2084", v4);
        EXPECT_EQ(icc_description(p.data(), p.size()), "Rec2020 ST.2084") << (v4 ? "mluc" : "desc");
        // Cut short anywhere: the whole text or none, from the bytes given only.
        for (std::size_t n = 0; n < p.size(); ++n) {
            // A separate vector of n bytes, not p with a shorter length, so that a read past the
            // cut cannot quietly find the rest of the text.
            const std::vector<U8> cut(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
            const std::string d = icc_description(cut.data(), cut.size());
            ASSERT_TRUE(d.empty() || d == "Rec2020 ST.2084") << n << " bytes: " << d;
        }
    }
    // A 'desc' entry pointing past the end, or a record count that wraps.
    std::vector<U8> p = pq_icc_profile("Rec2020 ST.2084", true);
    std::vector<U8> far = p;
    // The tag table's first entry starts at 132, after the 128-byte header and the 4-byte count,
    // and its big-endian offset sits at 136. Setting the top byte to 0x7F moves the tag about 2 GB
    // past the end.
    far[132 + 4] = 0x7F;
    EXPECT_EQ(icc_description(far.data(), far.size()), "");
    std::vector<U8> wrap = p;
    const std::size_t tag =
        static_cast<std::size_t>(p[136] << 24 | p[137] << 16 | p[138] << 8 | p[139]);
    // An 'mluc' tag holds its record count 8 bytes in. With 0xFFFFFFFF records of 12 bytes plus a
    // 16-byte head, a 32-bit sum wraps round to 4 and would seem to fit.
    for (int i = 0; i < 4; ++i) wrap[tag + 8 + i] = 0xFF;
    EXPECT_EQ(icc_description(wrap.data(), wrap.size()), "");
    EXPECT_EQ(icc_description(nullptr, 0), "");
    EXPECT_EQ(icc_description(adobe_rgb_profile().data(), adobe_rgb_profile().size()).find("2084"),
              std::string::npos);
}

// The names have to stand on their own, in either case: "PQR" fails for the letter after it and
// "12084" for the digit before, while "st2084" passes. BT.2100 by itself is not enough, since it
// covers HLG too.
TEST(PqDetection, DescriptionNamesPq) {
    const struct {
        const char* text;
        bool pq;
    } cases[] = {
        {"Rec2020 ST.2084", true},
        {"SMPTE ST 2084", true},
        {"ITU-R BT.2100 PQ", true},
        {"Rec.2020 PQ (HDR10)", true},
        {"pq", true},
        {"st2084", true},
        {"Opaque grey", false},
        {"12084 units", false},
        {"sRGB IEC61966-2.1", false},
        {"BT.2100 HLG", false},
        {"", false},
        {"PQR", false},
    };
    for (const auto& c : cases) EXPECT_EQ(description_names_pq(c.text), c.pq) << c.text;
}

}  // namespace
