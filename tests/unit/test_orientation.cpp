// SPDX-License-Identifier: GPL-3.0-or-later
// Turning decoded pixels the way the file's orientation tag asks, checked
// against jxrlib's own flips and its own compressed-domain rotation.
#include <gtest/gtest.h>

#include <glib.h>

#include <limits>
#include <string>
#include <vector>

#include "core/jxr/jxr_holders.h"
#include "fixtures/decoded_file.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"
#include "core/decode/orientation.h"

namespace {

// A 3 x 2 image with pixels numbered 0 1 2 / 3 4 5, and for each orientation
// the stored pixel shown at each displayed position, row by row. Rotation is
// 90 degrees clockwise and comes before the flips.
struct Layout {
    ORIENTATION orientation;
    // The size as displayed, not as stored: the four O_RCW rows turn 3 x 2 into 2 x 3.
    I32 width;
    I32 height;
    std::vector<int> shown;
};

// Lets gtest name the orientation in a failure message, where it would otherwise dump the struct's
// bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << "orientation " << l.orientation; }

// O_RCW reads each stored column from the bottom up: 3 0, then 4 1, then 5 2. O_RCW_FLIPV then
// reverses the order of those rows, and O_RCW_FLIPH reverses each row to 0 3, 1 4, 2 5. The order
// matters: flipping the stored image vertically first and turning it afterwards would give 0 3, 1
// 4, 2 5, which is the O_RCW_FLIPH result.
const Layout kLayouts[] = {
    {O_NONE, 3, 2, {0, 1, 2, 3, 4, 5}},       {O_FLIPV, 3, 2, {3, 4, 5, 0, 1, 2}},
    {O_FLIPH, 3, 2, {2, 1, 0, 5, 4, 3}},      {O_FLIPVH, 3, 2, {5, 4, 3, 2, 1, 0}},
    {O_RCW, 2, 3, {3, 0, 4, 1, 5, 2}},        {O_RCW_FLIPV, 2, 3, {5, 2, 4, 1, 3, 0}},
    {O_RCW_FLIPH, 2, 3, {0, 3, 1, 4, 2, 5}},  {O_RCW_FLIPVH, 2, 3, {2, 5, 1, 4, 0, 3}},
};

// Builds the expected buffer from the table alone, so it shares no code with apply_orientation.
// Each index copies bpp bytes: with 3 bytes per pixel, index 4 takes bytes 12 to 14. Rows are
// taken as tightly packed.
std::vector<U8> arrange(const std::vector<U8>& stored, std::size_t bpp, const Layout& layout) {
    std::vector<U8> out;
    for (int index : layout.shown)
        out.insert(out.end(), stored.begin() + static_cast<std::ptrdiff_t>(index * bpp),
                   stored.begin() + static_cast<std::ptrdiff_t>((index + 1) * bpp));
    return out;
}

// apply_orientation takes the address of the pointer and may leave another buffer there.
// free_aligned releases whichever one the caller ends up with, so the input has to come from the
// matching allocator. The caller owns the result; a failed allocation gives nullptr.
U8* aligned_copy(const std::vector<U8>& bytes) {
    void* raw = nullptr;
    if (Failed(PKAllocAligned(&raw, bytes.size(), 128))) return nullptr;
    std::memcpy(raw, bytes.data(), bytes.size());
    return static_cast<U8*>(raw);
}

void free_aligned(U8* p) {
    // PKFreeAligned wants the address of a pointer, so it gets a local one; the caller's own
    // pointer keeps its old value and must not be used again.
    void* v = p;
    PKFreeAligned(&v);
}

class Orient : public ::testing::TestWithParam<Layout> {};

TEST_P(Orient, MovesWholePixelsToTheirShownPlace) {
    const Layout& layout = GetParam();
    for (std::size_t bpp : {1u, 3u, 4u}) {
        std::vector<U8> stored;
        // The value tells where a byte came from: pixel 4, channel 2 is 42. A misplaced pixel and
        // swapped channels both show up, and the largest value, 53, fits a byte.
        for (std::size_t i = 0; i < 6 * bpp; ++i) stored.push_back(static_cast<U8>(10 * (i / bpp) + i % bpp));
        U8* pixels = aligned_copy(stored);
        ASSERT_NE(pixels, nullptr);
        // The size goes in as stored and comes back as displayed, so it is set afresh for each
        // pixel size.
        I32 w = 3, h = 2;
        ASSERT_EQ(apply_orientation(layout.orientation, static_cast<U32>(bpp), &w, &h, &pixels),
                  WMP_errSuccess);
        EXPECT_EQ(w, layout.width);
        EXPECT_EQ(h, layout.height);
        EXPECT_EQ(std::vector<U8>(pixels, pixels + 6 * bpp), arrange(stored, bpp, layout))
            << "bytes per pixel " << bpp;
        free_aligned(pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Orient, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& i) {
                             // gtest wants distinct names of letters, digits and underscores; the
                             // orientation's number serves for that.
                             return "o" + std::to_string(i.param.orientation);
                         });

TEST(ApplyOrientation, NoneKeepsTheBuffer) {
    std::vector<U8> stored = {1, 2, 3, 4, 5, 6};
    U8* pixels = aligned_copy(stored);
    U8* before = pixels;
    I32 w = 3, h = 2;
    EXPECT_EQ(apply_orientation(O_NONE, 1, &w, &h, &pixels), WMP_errSuccess);
    // The same address, not just equal bytes: with nothing to turn, the buffer stays where it is.
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    free_aligned(pixels);
}

TEST(ApplyOrientation, RefusalsLeaveEverythingAsItWas) {
    std::vector<U8> stored = {1, 2, 3, 4, 5, 6};
    U8* pixels = aligned_copy(stored);
    U8* before = pixels;
    // The last two rows claim sizes far beyond the six bytes held here. With both sides at 2^31 -
    // 1, 16 bytes per pixel come to almost 2^66, more than a 64-bit size can hold, while 4 bytes
    // per pixel stay just below 2^64 and fail at the allocation instead.
    struct Row {
        ORIENTATION orientation;
        U32 bpp;
        I32 width, height;
        ERR expected;
    } rows[] = {
        {O_MAX, 1, 3, 2, WMP_errInvalidParameter},
        {static_cast<ORIENTATION>(-1), 1, 3, 2, WMP_errInvalidParameter},
        {O_RCW, 1, 0, 2, WMP_errInvalidParameter},
        // The size of the turned buffer does not fit: refused before any
        // pixel is read.
        {O_RCW, 16, std::numeric_limits<I32>::max(), std::numeric_limits<I32>::max(),
         WMP_errOutOfMemory},
        // Fits, but cannot be had.
        {O_FLIPV, 4, std::numeric_limits<I32>::max(), std::numeric_limits<I32>::max(),
         WMP_errOutOfMemory},
    };
    for (const Row& r : rows) {
        // Copies, so that the row still holds the original size to compare with after the call.
        I32 w = r.width, h = r.height;
        EXPECT_EQ(apply_orientation(r.orientation, r.bpp, &w, &h, &pixels), r.expected);
        EXPECT_EQ(pixels, before);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
    }
    EXPECT_EQ(std::vector<U8>(pixels, pixels + 6), stored);
    free_aligned(pixels);
}

// --- Through decode_image ---------------------------------------------------

struct TaggedCase {
    const char* name;
    const PKPixelFormatGUID* format;
    // Bytes per pixel after decoding, which can differ from the file's format: 48bppRGB stores six
    // and is delivered as three, and BlackWhite stores one bit and is delivered as a whole byte.
    std::size_t delivered_bpp;
};
void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.name; }

class TaggedFile : public ::testing::TestWithParam<TaggedCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        // Silences the bit-depth notice of the wide formats.
        g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    }
    // The log handler belongs to the whole process, so the default one is put back for the tests
    // that follow.
    void TearDown() override { g_log_set_default_handler(g_log_default_handler, nullptr); }
    ScratchDir dir;
};

TEST_P(TaggedFile, IsDeliveredTheWayItAsksToBeShown) {
    const TaggedCase& c = GetParam();
    FixtureSpec spec;
    spec.format = *c.format;
    spec.width = 3;
    spec.height = 2;
    spec.pixels = pattern_bytes(packed_row_bytes(*c.format, 3) * 2, 5);
    ASSERT_EQ(write_fixture(dir.file("plain.jxr"), spec), WMP_errSuccess);
    // The reference is the untagged file after decoding, not the pixels written. Any change of
    // format or rounding is then the same on both sides, and what is compared is the placement.
    DecodedFile stored = decode_file(dir.file("plain.jxr"));
    ASSERT_EQ(stored.err, ErrorCode::None);
    ASSERT_EQ(stored.pixels.size(), 6 * c.delivered_bpp);

    for (const Layout& layout : kLayouts) {
        spec.orientation = layout.orientation;
        std::string path = dir.file("o" + std::to_string(layout.orientation) + ".jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        DecodedFile d = decode_file(path);
        ASSERT_EQ(d.err, ErrorCode::None) << "orientation " << layout.orientation;
        EXPECT_EQ(d.width, layout.width);
        EXPECT_EQ(d.height, layout.height);
        EXPECT_EQ(d.pixels, arrange(stored.pixels, c.delivered_bpp, layout))
            << "orientation " << layout.orientation;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TaggedFile,
    ::testing::Values(TaggedCase{"RGB", &GUID_PKPixelFormat24bppRGB, 3},
                      TaggedCase{"RGBA", &GUID_PKPixelFormat32bppRGBA, 4},
                      TaggedCase{"Gray", &GUID_PKPixelFormat8bppGray, 1},
                      TaggedCase{"BlackWhite", &GUID_PKPixelFormatBlackWhite, 1},
                      TaggedCase{"RGB48", &GUID_PKPixelFormat48bppRGB, 3}),
    [](const ::testing::TestParamInfo<TaggedCase>& i) { return std::string(i.param.name); });

// jxrlib's decoder applies the flips itself; ours must agree with it.
std::vector<U8> jxrlib_flipped(const std::string& path, I32* w, I32* h) {
    // Returned empty as soon as a step fails, which the caller takes as the sign of failure.
    std::vector<U8> out;
    PKFactory* raw_factory = nullptr;
    PKCodecFactory* raw_codecs = nullptr;
    if (Failed(PKCreateFactory(&raw_factory, PK_SDK_VERSION))) return out;
    // Each raw pointer goes into its holder right after its creation succeeds, so a later early
    // return releases what exists, in reverse order: converter, decoder, codecs, factory.
    jxr::StreamFactoryPtr factory(raw_factory);
    if (Failed(PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION))) return out;
    jxr::CodecFactoryPtr codecs(raw_codecs);
    PKImageDecode* raw_decoder = nullptr;
    if (Failed(codecs->CreateDecoderFromFile(path.c_str(), &raw_decoder))) return out;
    jxr::DecoderPtr decoder(raw_decoder);
    PKFormatConverter* raw_converter = nullptr;
    if (Failed(codecs->CreateFormatConverter(&raw_converter))) return out;
    jxr::ConverterPtr converter(raw_converter);
    if (Failed(converter->Initialize(converter.get(), decoder.get(), nullptr,
                                     GUID_PKPixelFormat24bppRGB)) ||
        Failed(decoder->GetSize(decoder.get(), w, h)))
        return out;
    // Sized from what GetSize reported, with w * 3 bytes per row and no padding, so the result can
    // be compared directly with decode_file's pixels.
    std::vector<U8> buffer(static_cast<std::size_t>(*w) * *h * 3);
    PKRect rect = {0, 0, *w, *h};
    if (Failed(converter->Copy(converter.get(), &rect, buffer.data(), static_cast<U32>(*w * 3))))
        return out;
    return buffer;
}

// Each test writes its files into a folder of its own.
class OrientationAgainstJxrlib : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    ScratchDir dir;
};

TEST_F(OrientationAgainstJxrlib, FlipsMatchTheDecodersOwn) {
    for (ORIENTATION o : {O_FLIPV, O_FLIPH, O_FLIPVH}) {
        FixtureSpec spec;
        spec.format = GUID_PKPixelFormat24bppRGB;
        // Neither side fills a 16-pixel macroblock, so a flip about the coded block's edge instead
        // of the image's would put pixels in the wrong place.
        spec.width = 5;
        spec.height = 4;
        spec.orientation = o;
        std::string path = dir.file("flip.jxr");
        ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
        I32 w = 0, h = 0;
        std::vector<U8> reference = jxrlib_flipped(path, &w, &h);
        ASSERT_FALSE(reference.empty());
        DecodedFile d = decode_file(path);
        ASSERT_EQ(d.err, ErrorCode::None);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        // Both sides decode the same file, so the bytes must agree exactly; no tolerance is needed
        // here.
        EXPECT_EQ(d.pixels, reference) << "orientation " << o;
    }
}

// jxrlib's decoder cannot rotate, but its transcoder rotates the coded
// image itself; decoding that result unrotated must match our rotation of
// the tagged file, within the transcoder's rounding.
ERR transcode(const std::string& from, const std::string& to, ORIENTATION o, I32 w, I32 h) {
    PKFactory* raw_factory = nullptr;
    PKCodecFactory* raw_codecs = nullptr;
    ERR err = PKCreateFactory(&raw_factory, PK_SDK_VERSION);
    if (Failed(err)) return err;
    jxr::StreamFactoryPtr factory(raw_factory);
    err = PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION);
    if (Failed(err)) return err;
    jxr::CodecFactoryPtr codecs(raw_codecs);
    PKImageDecode* raw_decoder = nullptr;
    err = codecs->CreateDecoderFromFile(from.c_str(), &raw_decoder);
    if (Failed(err)) return err;
    jxr::DecoderPtr decoder(raw_decoder);

    WMPStream* raw_out = nullptr;
    err = factory->CreateStreamFromFilename(&raw_out, to.c_str(), "wb");
    // Held before the error is looked at, so a stream handed out along with a failure would still
    // be closed.
    jxr::StreamPtr out(raw_out);
    if (Failed(err)) return err;
    PKImageEncode* raw_encoder = nullptr;
    err = codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw_encoder));
    if (Failed(err)) return err;
    jxr::EncoderPtr encoder(raw_encoder);
    CWMIStrCodecParam params = {};
    params.uiDefaultQPIndex = 1;
    params.cfColorFormat = YUV_444;
    params.bdBitDepth = BD_LONG;
    params.olOverlap = OL_NONE;
    err = encoder->Initialize(encoder.get(), out.get(), &params, sizeof params);
    // Once the encoder has stored the stream, it closes it when it is released, so the holder has
    // to let go or the stream would be closed twice. This comes before the error check because
    // Initialize can fail after storing it; if nothing was stored, the holder keeps the stream.
    if (encoder->pStream != nullptr) out.release();
    if (Failed(err)) return err;
    err = encoder->SetPixelFormat(encoder.get(), GUID_PKPixelFormat24bppRGB);
    if (Failed(err)) return err;
    err = encoder->SetSize(encoder.get(), w, h);
    if (Failed(err)) return err;
    CWMTranscodingParam t = {};
    // The size before the turn: the caller passes 3 x 2 for the rotations too.
    t.cWidth = static_cast<std::size_t>(w);
    t.cHeight = static_cast<std::size_t>(h);
    t.bfBitstreamFormat = SPATIAL;
    t.sbSubband = SB_ALL;
    t.oOrientation = o;
    return encoder->Transcode(encoder.get(), decoder.get(), &t);
}

TEST_F(OrientationAgainstJxrlib, RotationsMatchTheTranscodersOwn) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat24bppRGB;
    spec.width = 3;
    spec.height = 2;
    // Far-apart values, so the transcoder's rounding cannot blur positions.
    for (int i = 0; i < 18; ++i) spec.pixels.push_back(static_cast<U8>(20 + 12 * i));
    ASSERT_EQ(write_fixture(dir.file("plain.jxr"), spec), WMP_errSuccess);
    // plain.jxr was written before spec.orientation is set below, so the transcoder starts from an
    // untagged image and the turn is applied once.
    for (ORIENTATION o : {O_RCW, O_RCW_FLIPV, O_RCW_FLIPH, O_RCW_FLIPVH}) {
        std::string turned = dir.file("turned.jxr");
        ASSERT_EQ(transcode(dir.file("plain.jxr"), turned, o, 3, 2), WMP_errSuccess);
        DecodedFile reference = decode_file(turned);
        ASSERT_EQ(reference.err, ErrorCode::None);

        spec.orientation = o;
        ASSERT_EQ(write_fixture(dir.file("tagged.jxr"), spec), WMP_errSuccess);
        DecodedFile d = decode_file(dir.file("tagged.jxr"));
        ASSERT_EQ(d.err, ErrorCode::None);
        EXPECT_EQ(d.width, reference.width);
        EXPECT_EQ(d.height, reference.height);
        ASSERT_EQ(d.pixels.size(), reference.pixels.size());
        // The source bytes run 20, 32, 44 up to 224. A tolerance of 3 lets rounding through, while
        // a byte from the wrong place is off by at least 12 before rounding.
        for (std::size_t i = 0; i < d.pixels.size(); ++i)
            EXPECT_NEAR(d.pixels[i], reference.pixels[i], 3) << "orientation " << o << " byte " << i;
    }
}

// The container's tag is what counts when it differs from the codestream's.
TEST_F(OrientationAgainstJxrlib, ContainerTagIsHonoured) {
    FixtureSpec spec;
    spec.format = GUID_PKPixelFormat8bppGray;
    spec.width = 3;
    spec.height = 2;
    spec.pixels = {0, 1, 2, 3, 4, 5};
    std::string path = dir.file("g.jxr");
    ASSERT_EQ(write_fixture(path, spec), WMP_errSuccess);
    std::vector<U8> file;
    ASSERT_TRUE(read_file_bytes(path, &file));
    // An offset of 0 stands for a tag that was not found; the file's header is there, so no value
    // can be.
    std::size_t at = container_value_offset(file, WMP_tagTransformation);
    ASSERT_NE(at, 0u);
    // The value is little-endian and fits in its first byte, so one byte is enough. The codestream
    // is not touched and keeps the orientation it was written with, which makes the two differ.
    file[at] = O_RCW_FLIPH;
    ASSERT_TRUE(write_file_bytes(path, file));
    DecodedFile d = decode_file(path);
    ASSERT_EQ(d.err, ErrorCode::None);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(d.pixels, (std::vector<U8>{0, 3, 1, 4, 2, 5}));
}

}  // namespace
