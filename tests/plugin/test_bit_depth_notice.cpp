// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit loader's notice that a file loses bits: told once for a file
// whose samples are wider than the layer's, never for one that fits, for
// the full-precision loader or for a preview.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "core/decode/decode.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"
#include "gimp2/load_image.h"

namespace {

// The message is compared whole, so a change to the loader's wording or line breaks has to be made
// here as well.
const char kNotice[] =
    "Warning:\nThe image you are loading has a pixel format that is not directly supported by "
    "GIMP. In order to load this image it needs to be converted to a lower bit depth first. "
    "Information will be lost because of this conversion.";

struct Logged {
    std::vector<std::string> messages;  // level MESSAGE, no domain
    int others = 0;
};

// GLib passes the level as a bit mask that may carry extra flags, hence the test with & and not
// ==. The text is copied into a std::string because GLib's buffer need not outlive the call.
void record(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer data) {
    auto* logged = static_cast<Logged*>(data);
    if (domain == nullptr && (level & G_LOG_LEVEL_MESSAGE))
        logged->messages.push_back(text);
    else
        ++logged->others;
}

struct NoticeCase {
    const char* name;
    const PKPixelFormatGUID* format;
    DecodeDepth depth;
    U32 thumbnail_size;
    bool told;
};

class BitDepthNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(BitDepthNotice, IsToldExactlyWhenTheLayerNarrowsTheSamples) {
    const NoticeCase& c = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    FixtureSpec spec;
    spec.format = *c.format;
    spec.width = 6;
    spec.height = 4;
    const std::string path = dir.file("f.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);

    DecodeOptions options;
    options.depth = c.depth;
    options.thumbnail_size = c.thumbnail_size;
    // The decoder reports through this hook and log_lost_bit_depth turns the report into the GLib
    // message that record() catches.
    options.on_lost_bit_depth = &log_lost_bit_depth;
    Logged logged;
    // The default handler is global to the process and now points at a local variable, so nothing
    // may return from the test until it is put back.
    g_log_set_default_handler(record, &logged);
    DecodedImage image;
    const Error error = decode_jxr(path.c_str(), options, &image);
    // Restored before the first ASSERT after the decode: a failing ASSERT returns at once and
    // would leave GLib with a pointer to a dead Logged.
    g_log_set_default_handler(g_log_default_handler, nullptr);
    ASSERT_FALSE(error.failed()) << error.cause;
    // Anything logged with a domain or at another level counts here, so the notice cannot pass in
    // the wrong form.
    EXPECT_EQ(logged.others, 0);
    if (c.told) {
        ASSERT_EQ(logged.messages.size(), 1u);
        EXPECT_EQ(logged.messages[0], kNotice);
    } else {
        EXPECT_TRUE(logged.messages.empty());
    }
}

// rgb48_full and rgb48_preview each differ from rgb48_narrow in one setting, which shows that the
// setting alone silences the notice. RGB555 takes 16 bits a pixel but only 5 a sample, so it fits
// an 8-bit layer.
INSTANTIATE_TEST_SUITE_P(
    Loader, BitDepthNotice,
    ::testing::Values(
        NoticeCase{"rgb48_narrow", &GUID_PKPixelFormat48bppRGB, DecodeDepth::Narrow, 0, true},
        NoticeCase{"half_narrow", &GUID_PKPixelFormat64bppRGBAHalf, DecodeDepth::Narrow, 0, true},
        NoticeCase{"gray16_narrow", &GUID_PKPixelFormat16bppGray, DecodeDepth::Narrow, 0, true},
        NoticeCase{"rgb24_narrow", &GUID_PKPixelFormat24bppRGB, DecodeDepth::Narrow, 0, false},
        NoticeCase{"rgb555_narrow", &GUID_PKPixelFormat16bppRGB555, DecodeDepth::Narrow, 0, false},
        NoticeCase{"rgb48_full", &GUID_PKPixelFormat48bppRGB, DecodeDepth::Full, 0, false},
        NoticeCase{"rgb48_preview", &GUID_PKPixelFormat48bppRGB, DecodeDepth::Narrow, 4, false}),
    [](const ::testing::TestParamInfo<NoticeCase>& i) { return std::string(i.param.name); });

}  // namespace
