// SPDX-License-Identifier: GPL-3.0-or-later
// encode_image: round trips through jxrlib, failures that keep the old file, bands and progress.

// System headers before jxrlib's, whose annotation macros break them.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/jxr/jxr_holders.h"
#include "core/decode/format_names.h"
#include "fixtures/decoded_file.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/encode_request.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/one_call_encode.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/encode/write_failure.h"
#include "core/jxr/jxr_error.h"

namespace {

namespace fs = std::filesystem;

// ---- images made at test time ------------------------------------------

struct TestImage {
    // The format also decides how the other fields are read: black/white rows hold eight pixels to
    // a byte, the remaining formats built here hold one byte per sample.
    PKPixelFormatGUID format;
    I32 width;
    I32 height;
    // Bytes from one row to the next, with no padding beyond a whole byte. 37 RGB pixels give 111,
    // 37 black/white pixels give (37 + 7) / 8 = 5.
    U32 stride;
    std::vector<U8> pixels;  // rows as encode_image takes them (1-bit rows packed)
};

// The result doubles as bytes per pixel, which holds only for 8-bit samples. Any format not named
// here counts as 1, so black/white has to be branched off before the call, and deeper formats must
// not reach it.
U32 channels_of(const PKPixelFormatGUID& format) {
    if (IsEqualGUID(format, GUID_PKPixelFormat24bppRGB)) return 3;
    if (IsEqualGUID(format, GUID_PKPixelFormat32bppRGBA)) return 4;
    return 1;
}

bool is_black_white(const PKPixelFormatGUID& format) {
    return IsEqualGUID(format, GUID_PKPixelFormatBlackWhite) != 0;
}

// One byte (0 or 1) per pixel, before packing.
std::vector<U8> busy_bits(I32 width, I32 height) {
    // The cast comes first so that the product is formed in size_t and not in I32.
    std::vector<U8> bits(static_cast<std::size_t>(width) * height);
    // The x * y term keeps one row from being a mere shift of another. Pixel (1, 1) gives 3 + 5 +
    // 1 = 9, 9 % 7 = 2 and so a 1; pixel (2, 1) gives 13, 13 % 7 = 6 and so a 0.
    for (I32 y = 0; y < height; ++y)
        for (I32 x = 0; x < width; ++x) bits[y * width + x] = (x * 3 + y * 5 + x * y) % 7 < 3;
    return bits;
}

// Busy samples, so that every bit of every channel matters in a lossless check.
TestImage busy_image(const PKPixelFormatGUID& format, I32 width, I32 height) {
    // The stride stays 0 until the branch for the format fills it in.
    TestImage image{format, width, height, 0, {}};
    if (is_black_white(format)) {
        // Packing works in place: the packed rows end up at the front of the same buffer, and the
        // resize cuts off what is left of the unpacked bytes. For 37x23 that is 851 bytes
        // shrinking to 5 * 23 = 115.
        std::vector<U8> bits = busy_bits(width, height);
        pack_bilevel(bits.data(), width, height);
        image.stride = (width + 7) / 8;
        bits.resize(static_cast<std::size_t>(image.stride) * height);
        image.pixels = bits;
        return image;
    }
    const U32 channels = channels_of(format);
    image.stride = width * channels;
    image.pixels.resize(static_cast<std::size_t>(image.stride) * height);
    // The sum wraps at 256, which gives jumps between neighbours. At y = 1, c = 1, the pixel x = 2
    // gives 74 + 91 + 53 + 2 = 220, and x = 3 gives 111 + 91 + 53 + 3 = 258, stored as 2. The
    // factor for c keeps the channels apart, so swapped channels show up.
    for (I32 y = 0; y < height; ++y)
        for (I32 x = 0; x < width; ++x)
            for (U32 c = 0; c < channels; ++c)
                image.pixels[y * image.stride + x * channels + c] =
                    static_cast<U8>(x * 37 + y * 91 + c * 53 + (x * y) % 17);
    return image;
}

// Gentle gradients and waves, the kind of content lossy coding is meant for.
TestImage smooth_rgb(I32 width, I32 height) {
    // The width must be at least 2, because the second channel divides by width - 1.
    TestImage image{GUID_PKPixelFormat24bppRGB, width, height, static_cast<U32>(width * 3), {}};
    image.pixels.resize(static_cast<std::size_t>(image.stride) * height);
    for (I32 y = 0; y < height; ++y)
        for (I32 x = 0; x < width; ++x) {
            U8* p = &image.pixels[y * image.stride + x * 3];
            // The amplitudes keep every sample inside a byte, so nothing wraps into a hard edge:
            // the first channel runs within 127.5 ± 100, the third within 60 ± 40, and the second
            // climbs from 0 at the left edge to exactly 255 at x = width - 1.
            const double wave = std::sin(x / 9.0) * std::cos(y / 13.0);
            p[0] = static_cast<U8>(std::lround(127.5 + 100.0 * wave));
            p[1] = static_cast<U8>(x * 255 / (width - 1));
            p[2] = static_cast<U8>(std::lround(60.0 + 40.0 * std::cos((x + 2 * y) / 11.0)));
        }
    return image;
}

// Saves the image through encode_image with fixed resolutions, and hands back its error unchanged
// so that callers can check the code and the errno. The polarity matters for black/white images
// only; the others leave it at 0.
Error save(const std::string& path, const TestImage& image, const JxrSaveVals& vals,
           int polarity = 0) {
    std::vector<U8> pixels = image.pixels;  // encode_image takes a non-const buffer
    EncodeRequest request =
        request_for(path, image.format, image.width, image.height, image.stride, pixels.data(), vals);
    // The two resolutions differ so that exchanged axes are noticed when the file is read back.
    request.xres = 300.0f;
    request.yres = 150.0f;
    request.polarity = polarity;
    return encode_image(request);
}

// ---- reading back with jxrlib's decoder ------------------------------------

// The file as jxrlib's decoder itself reads it, without decode_image's
// conversions (fixtures/decoded_file.h has those), and the coding choices it
// records.
struct JxrlibDecoded {
    // Starts as a failure, so a result counts as good only once the calls have set it. Callers
    // check it before they look at the other fields.
    ERR err = WMP_errFail;
    I32 width = 0;
    I32 height = 0;
    PKPixelFormatGUID format{};
    Float xres = 0;
    Float yres = 0;
    // What the file records, as the decoder reports it after Initialize.
    Bool black_white = 0;
    OVERLAP overlap = OL_NONE;
    COLORFORMAT color_format = Y_ONLY;
    // Counts of tiles, not the "minus one" values that the codec parameters hold; an untiled image
    // has 1 and 1.
    U32 tile_columns = 0;
    U32 tile_rows = 0;
    std::vector<U32> tile_x;  // first macroblock column of each tile column
    // First macroblock row of each tile row. As with the columns the unit is 16 pixels, so tiles
    // 256 pixels high start at 0, 16, 32.
    std::vector<U32> tile_y;
    bool has_alpha = false;
    U32 alpha_bytes = 0;  // size of the separately coded alpha plane
    // Stays empty when the caller did not ask for pixels or when a step before the copy failed.
    std::vector<U8> pixels;
};

// Each step stores its result in out.err and returns early on failure, while the holders free what
// was made so far. They are declared in the order factories, stream, decoder, buffer, so they are
// released in the reverse order and the decoder goes before the factory that made it. Reading
// pixels works for the 8-bit and black/white formats; for deeper ones pass read_pixels = false.
JxrlibDecoded jxrlib_decode(const std::string& path, bool read_pixels = true) {
    JxrlibDecoded out;
    PKFactory* raw_stream_factory = nullptr;
    if (Failed(out.err = PKCreateFactory(&raw_stream_factory, PK_SDK_VERSION))) return out;
    const jxr::StreamFactoryPtr stream_factory(raw_stream_factory);
    PKCodecFactory* raw_codec_factory = nullptr;
    if (Failed(out.err = PKCreateCodecFactory(&raw_codec_factory, WMP_SDK_VERSION))) return out;
    const jxr::CodecFactoryPtr codec_factory(raw_codec_factory);

    WMPStream* raw_stream = nullptr;
    out.err = stream_factory->CreateStreamFromFilename(&raw_stream, path.c_str(), "rb");
    // The holder takes the pointer before the result is checked, so that a stream handed out by a
    // failing call would be released as well.
    jxr::StreamPtr stream(raw_stream);
    if (Failed(out.err)) return out;
    PKImageDecode* raw_decoder = nullptr;
    out.err = codec_factory->CreateCodec(&IID_PKImageWmpDecode,
                                         reinterpret_cast<void**>(&raw_decoder));
    if (Failed(out.err)) return out;
    const jxr::DecoderPtr decoder(raw_decoder);
    if (Failed(out.err = decoder->Initialize(decoder.get(), stream.get()))) return out;
    // From here the decoder closes the stream when it is released, so the holder has to let go of
    // it in the next statement; otherwise it would be closed twice. When Initialize fails, this
    // point is not reached and the holder still does the closing.
    decoder->fStreamOwner = !0;
    stream.release();

    decoder->GetSize(decoder.get(), &out.width, &out.height);
    decoder->GetPixelFormat(decoder.get(), &out.format);
    decoder->GetResolution(decoder.get(), &out.xres, &out.yres);
    const CWMIStrCodecParam& scp = decoder->WMP.wmiSCP;
    out.black_white = scp.bBlackWhite;
    out.overlap = scp.olOverlap;
    out.color_format = scp.cfColorFormat;
    // V counts the vertical cuts, hence columns, and H the horizontal ones, hence rows. A value of
    // 0 means one tile, and the + 1 also gives the number of valid entries in the position arrays
    // copied below.
    out.tile_columns = scp.cNumOfSliceMinus1V + 1;
    out.tile_rows = scp.cNumOfSliceMinus1H + 1;
    out.tile_x.assign(scp.uiTileX, scp.uiTileX + out.tile_columns);
    out.tile_y.assign(scp.uiTileY, scp.uiTileY + out.tile_rows);
    out.has_alpha = decoder->WMP.bHasAlpha != 0;
    out.alpha_bytes = decoder->WMP.wmiDEMisc.uAlphaByteCount;
    // Everything above comes from the headers, so a caller interested only in the coding choices
    // can stop here, whatever the pixel format.
    if (!read_pixels) return out;

    // Must match the layout busy_image makes, as the tests compare the two buffers byte for byte.
    const U32 stride = is_black_white(out.format) ? (out.width + 7) / 8
                                                  : out.width * channels_of(out.format);
    void* raw_pixels = nullptr;
    if (Failed(out.err = PKAllocAligned(&raw_pixels, static_cast<std::size_t>(stride) * out.height,
                                        128)))
        return out;
    const jxr::AlignedBuffer buffer(static_cast<U8*>(raw_pixels));
    // Alpha is decoded only when asked for.
    if (IsEqualGUID(out.format, GUID_PKPixelFormat32bppRGBA)) decoder->WMP.wmiSCP.uAlphaMode = 2;
    // The fields are x, y, width and height: the whole picture is fetched in one call.
    const PKRect rect{0, 0, out.width, out.height};
    if (Failed(out.err = decoder->Copy(decoder.get(), &rect, buffer.get(), stride))) return out;
    // The aligned buffer is freed on return, so the pixels are copied out first.
    out.pixels.assign(buffer.get(), buffer.get() + static_cast<std::size_t>(stride) * out.height);
    return out;
}

// ---- reading back with jxrlib's own command-line decoder -------------------

struct TiffFile {
    // Set last, after the strip has been found and checked; until then the other fields may be
    // partly filled in and mean nothing.
    bool ok = false;
    // The photometric value starts at 99 because 0 is a real one (WhiteIsZero): a file without
    // that tag must not pass for it.
    U32 width = 0, height = 0, samples = 0, bits = 0, photometric = 99;
    double xres = 0, yres = 0;
    std::string data;
};

// Just enough TIFF for what JxrDecApp writes: little-endian, one strip, no
// compression.
TiffFile read_tiff(const std::string& path) {
    const std::string b = read_bytes(path);
    // Reads beyond the end give 0 instead of touching memory outside the string. A truncated file
    // therefore runs through the parser and fails a later check.
    auto u16 = [&](std::size_t o) -> U32 {
        return o + 2 <= b.size() ? U32(U8(b[o])) | U32(U8(b[o + 1])) << 8 : 0;
    };
    // Two little-endian halves: bytes 2c 01 00 00 give 0x012c = 300.
    auto u32 = [&](std::size_t o) -> U32 { return u16(o) | u16(o + 2) << 16; };
    TiffFile t;
    // The explicit length 4 is needed because the signature contains a zero byte, at which a plain
    // C string would end.
    if (b.size() < 8 || b.compare(0, 4, std::string("II*\0", 4)) != 0) return t;
    const std::size_t ifd = u32(4);
    const U32 count = u16(ifd);
    U32 offset = 0, size = 0, strips = 0, compression = 0;
    for (U32 i = 0; i < count; ++i) {
        // The directory is a 2-byte count followed by entries of 12 bytes: tag (2), type (2),
        // count (4) and value or offset (4). Entry 0 starts at ifd + 2, entry 1 at ifd + 14.
        const std::size_t e = ifd + 2 + 12 * i;
        const U32 tag = u16(e), type = u16(e + 2), n = u32(e + 4);
        // Type 3 is a 16-bit SHORT, which fills only the first half of the 4-byte value field in a
        // little-endian file.
        const U32 value = type == 3 ? u16(e + 8) : u32(e + 8);
        // A rational does not fit into the entry, so the value is the offset of a numerator and a
        // denominator. A zero denominator gives 0.0 instead of a division by zero. It is called
        // only for the two resolution tags, since for other tags the value is no such offset.
        auto rational = [&] { return u32(value + 4) ? double(u32(value)) / u32(value + 4) : 0.0; };
        switch (tag) {
            case 256: t.width = value; break;
            case 257: t.height = value; break;
            // One sample has its depth in the entry itself. With three or four samples the list is
            // too long for the field, which then holds its offset; the first depth is taken for
            // all.
            case 258: t.bits = n == 1 ? value : u16(value); break;
            case 259: compression = value; break;
            case 262: t.photometric = value; break;
            // With a single strip the entry holds the data's offset directly; with more it would
            // point to a list. The count is kept so that the check after the loop can turn the
            // second case away.
            case 273: offset = value; strips = n; break;
            case 277: t.samples = value; break;
            case 279: size = value; break;
            case 282: t.xres = rational(); break;
            case 283: t.yres = rational(); break;
            default: break;
        }
    }
    // Tags that were absent are still 0 and fail here too. Compression 1 means none. The sum is
    // formed in size_t so that a large offset plus size cannot wrap around in 32 bits and slip
    // past the comparison.
    if (strips != 1 || compression != 1 || std::size_t(offset) + size > b.size()) return t;
    t.data = b.substr(offset, size);
    t.ok = true;
    return t;
}

// Returns what std::system does, which is 0 when the tool ran and exited with 0. The paths stand
// in single quotes, so spaces are fine but a path must not contain a single quote itself. The
// tool's output is thrown away.
int run_jxr_dec_app(const std::string& in, const std::string& out) {
    const std::string command = std::string(JXR_DEC_APP) + " -i '" + in + "' -o '" + out +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str());
}

std::string as_string(const std::vector<U8>& v) { return std::string(v.begin(), v.end()); }

// Both buffers must have the same size, as the loop runs over the first and indexes the second. A
// mean squared error of 1 gives 10 * log10(65025), about 48.1 dB.
double psnr(const std::vector<U8>& a, const std::vector<U8>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal buffers would divide by zero below. Infinity lets them pass any "at least this many
    // dB" check.
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// In order: quality, alpha quality, overlap, subsampling, tiling. Overlap 0 is the automatic
// choice, which comes out as none at quality 100; subsampling 3 is 4:4:4, and tiling 0 writes a
// single tile.
constexpr JxrSaveVals kLossless{100, 100, 0, 3, 0};

// One format to save, with the TIFF header values that JxrDecApp should write for it: samples per
// pixel, bits per sample and photometric interpretation.
struct FormatCase {
    const char* name;
    const PKPixelFormatGUID* format;
    // 1 says that a set bit is black. It is expected back as the file's black/white flag, so it
    // stays 0 for the formats where it has no meaning.
    int polarity;
    U32 tiff_samples;
    U32 tiff_bits;
    U32 tiff_photometric;
};

// The two black/white entries use the same bits and differ only in polarity. What must change in
// the TIFF is the photometric value, not the data.
const FormatCase kFormats[] = {
    {"rgb", &GUID_PKPixelFormat24bppRGB, 0, 3, 8, 2},
    {"rgba", &GUID_PKPixelFormat32bppRGBA, 0, 4, 8, 2},
    {"grey", &GUID_PKPixelFormat8bppGray, 0, 1, 8, 1},
    {"bilevel-set-is-white", &GUID_PKPixelFormatBlackWhite, 0, 1, 1, 1},  // BlackIsZero
    {"bilevel-set-is-black", &GUID_PKPixelFormatBlackWhite, 1, 1, 1, 0},  // WhiteIsZero
};

}  // namespace

// Checks each file twice, with the library's decoder in this process and with the separate
// command-line tool, so that an error in the decoding helper above cannot hide one in the file.
TEST(EncodeImage, LosslessRoundTripThroughJxrlibAndItsTool) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        // Neither side is a multiple of 16: 37 = 2 * 16 + 5 and 23 = 16 + 7, so the last
        // macroblock column and row are only partly covered by the picture.
        const TestImage image = busy_image(*c.format, 37, 23);
        const std::string path = dir / (std::string(c.name) + ".jxr");
        ASSERT_EQ(save(path, image, kLossless, c.polarity).code, ErrorCode::None);

        const JxrlibDecoded file = jxrlib_decode(path);
        ASSERT_EQ(file.err, WMP_errSuccess);
        EXPECT_TRUE(IsEqualGUID(file.format, *c.format));
        EXPECT_EQ(file.width, 37);
        EXPECT_EQ(file.height, 23);
        EXPECT_EQ(file.xres, 300.0f);
        EXPECT_EQ(file.yres, 150.0f);
        EXPECT_EQ(file.black_white, c.polarity);
        // kLossless asks for the automatic overlap, so this also pins down what automatic means at
        // quality 100.
        EXPECT_EQ(file.overlap, OL_NONE);
        EXPECT_TRUE(file.pixels == image.pixels) << "pixels differ after a lossless save";

        const std::string tiff_path = path + ".tif";
        ASSERT_EQ(run_jxr_dec_app(path, tiff_path), 0);
        const TiffFile tiff = read_tiff(tiff_path);
        ASSERT_TRUE(tiff.ok);
        EXPECT_EQ(tiff.width, 37u);
        EXPECT_EQ(tiff.height, 23u);
        EXPECT_EQ(tiff.samples, c.tiff_samples);
        EXPECT_EQ(tiff.bits, c.tiff_bits);
        EXPECT_EQ(tiff.photometric, c.tiff_photometric);
        EXPECT_DOUBLE_EQ(tiff.xres, 300.0);
        EXPECT_DOUBLE_EQ(tiff.yres, 150.0);
        // The strip is compared with the packed input as it was given, for both polarities: a set
        // bit must stay set, and only the photometric tag says which colour it is.
        EXPECT_TRUE(tiff.data == as_string(image.pixels)) << "JxrDecApp sees other pixels";
    }
}

// Each case gives the settings asked for and the values the file must hold. They differ where a
// setting does not apply: lossless drops the overlap asked for, and grey has no chroma to
// subsample.
TEST(EncodeImage, FileRecordsTheCodingChoices) {
    const struct {
        const char* name;
        const PKPixelFormatGUID* format;
        I32 width, height;
        // Overlap 0 is automatic, 1 none and 3 two levels; subsampling 1, 2 and 3 are 4:2:0, 4:2:2
        // and 4:4:4. Tiling 1 and 2 mean tiles of 256 and 512 pixels.
        JxrSaveVals vals;
        OVERLAP overlap;
        COLORFORMAT color_format;
        // In macroblocks, not pixels. An image 600 wide has 38 macroblock columns, so tiles of 256
        // pixels start at 0, 16 and 32 and tiles of 512 at 0 and 32; a height of 300 has 19 rows,
        // giving 0 and 16.
        std::vector<U32> tile_x, tile_y;
        bool alpha_plane;
    } cases[] = {
        {"tiles of 256", &GUID_PKPixelFormat24bppRGB, 600, 300, {90, 100, 0, 3, 1}, OL_ONE,
         YUV_444, {0, 16, 32}, {0, 16}, false},
        {"tiles of 512", &GUID_PKPixelFormat8bppGray, 600, 40, {90, 100, 0, 3, 2}, OL_ONE, Y_ONLY,
         {0, 32}, {0}, false},
        {"auto overlap two levels, 4:2:0", &GUID_PKPixelFormat24bppRGB, 48, 32,
         {30, 100, 0, 1, 0}, OL_TWO, YUV_420, {0}, {0}, false},
        {"no overlap, 4:2:2", &GUID_PKPixelFormat24bppRGB, 48, 32, {90, 100, 1, 2, 0}, OL_NONE,
         YUV_422, {0}, {0}, false},
        {"lossless ignores two levels", &GUID_PKPixelFormat24bppRGB, 48, 32, {100, 100, 3, 3, 0},
         OL_NONE, YUV_444, {0}, {0}, false},
        {"grey ignores subsampling", &GUID_PKPixelFormat8bppGray, 48, 32, {90, 100, 3, 1, 0},
         OL_TWO, Y_ONLY, {0}, {0}, false},
        {"alpha plane", &GUID_PKPixelFormat32bppRGBA, 48, 32, {90, 90, 0, 2, 0}, OL_ONE, YUV_422,
         {0}, {0}, true},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "coded.jxr";
        ASSERT_EQ(save(path, busy_image(*c.format, c.width, c.height), c.vals).code, ErrorCode::None);
        // The choices are all in the headers, so the pixels are not decoded.
        const JxrlibDecoded file = jxrlib_decode(path, false);
        ASSERT_EQ(file.err, WMP_errSuccess);
        EXPECT_EQ(file.overlap, c.overlap);
        EXPECT_EQ(file.color_format, c.color_format);
        EXPECT_EQ(file.tile_x, c.tile_x);
        EXPECT_EQ(file.tile_y, c.tile_y);
        EXPECT_EQ(file.has_alpha, c.alpha_plane);
        // The flag and the size must agree: an alpha plane that is announced has coded bytes, and
        // a file without one has none.
        EXPECT_EQ(file.alpha_bytes > 0, c.alpha_plane);
    }
}

// Saves the same picture twice with only the alpha quality changed, 100 against 20, so a
// difference between the files can come from that setting alone.
TEST(EncodeImage, AlphaPlaneHasItsOwnQuality) {
    ScratchDir dir;
    const TestImage image = busy_image(GUID_PKPixelFormat32bppRGBA, 64, 48);
    const std::string exact = dir / "exact-alpha.jxr";
    const std::string coarse = dir / "coarse-alpha.jxr";
    ASSERT_EQ(save(exact, image, {100, 100, 0, 3, 0}).code, ErrorCode::None);
    ASSERT_EQ(save(coarse, image, {100, 20, 0, 3, 0}).code, ErrorCode::None);
    const JxrlibDecoded a = jxrlib_decode(exact);
    const JxrlibDecoded b = jxrlib_decode(coarse);
    ASSERT_EQ(a.err, WMP_errSuccess);
    ASSERT_EQ(b.err, WMP_errSuccess);
    EXPECT_LT(b.alpha_bytes, a.alpha_bytes);

    std::size_t colour_differences = 0, alpha_differences = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Samples are stored as R, G, B, A, so index 3, 7, 11 and so on are alpha.
        const bool alpha = i % 4 == 3;
        EXPECT_EQ(a.pixels[i], image.pixels[i]);
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands in the right one.
        if (b.pixels[i] != image.pixels[i]) ++(alpha ? alpha_differences : colour_differences);
    }
    EXPECT_EQ(colour_differences, 0u) << "the colour stays lossless";
    EXPECT_GT(alpha_differences, 0u) << "the alpha plane is coded lossily";
}

// Uses the smooth picture because the busy one has jumps from pixel to pixel that lossy coding
// would render badly, and a bound on the quality would then say little.
TEST(EncodeImage, LossySaveIsSmallerAndClose) {
    ScratchDir dir;
    const TestImage image = smooth_rgb(64, 64);
    const std::string lossless = dir / "lossless.jxr";
    const std::string lossy = dir / "lossy.jxr";
    ASSERT_EQ(save(lossless, image, kLossless).code, ErrorCode::None);
    ASSERT_EQ(save(lossy, image, {90, 100, 0, 3, 0}).code, ErrorCode::None);
    const auto lossless_size = fs::file_size(lossless);
    const auto lossy_size = fs::file_size(lossy);
    // Asks for less than half the size and not merely for less, so that a save which is lossy in
    // name only does not pass.
    EXPECT_LT(lossy_size * 2, lossless_size);

    const JxrlibDecoded file = jxrlib_decode(lossy);
    ASSERT_EQ(file.err, WMP_errSuccess);
    // Has to stop the test on a mismatch, since psnr indexes the second buffer by the length of
    // the first.
    ASSERT_EQ(file.pixels.size(), image.pixels.size());
    const double measured = psnr(file.pixels, image.pixels);
    // Measured 48.4 dB (1127 bytes against 4906 lossless).
    EXPECT_GT(measured, 45.0);
    // Kept in the test report, so that a slow drift in quality or size can be seen while the
    // bounds still hold.
    RecordProperty("psnr_db", std::to_string(measured));
    RecordProperty("lossy_bytes", std::to_string(lossy_size));
    RecordProperty("lossless_bytes", std::to_string(lossless_size));
}

TEST(EncodeImage, MissingFolderCreatesNothing) {
    ScratchDir dir;
    const TestImage image = busy_image(GUID_PKPixelFormat24bppRGB, 8, 8);
    // The folder must not be made on the way: the error comes back and the scratch folder is still
    // empty.
    EXPECT_EQ(save(dir / "missing/photo.jxr", image, kDefaultSaveVals).code, ErrorCode::FileIO);
    EXPECT_TRUE(entries(dir.path).empty());
}

TEST(EncodeImage, DirectoryAsTargetCreatesNothing) {
    ScratchDir dir;
    fs::create_directory(dir / "photo.jxr");
    const TestImage image = busy_image(GUID_PKPixelFormat24bppRGB, 8, 8);
    EXPECT_EQ(save(dir / "photo.jxr", image, kDefaultSaveVals).code, ErrorCode::FileIO);
    // Both places where a leftover could lie are looked at: beside the directory and inside it.
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
    EXPECT_TRUE(entries(dir / "photo.jxr").empty());
}

TEST(EncodeImage, RefusedEncodingLeavesTheOldFile) {
    ScratchDir dir;
    const std::string path = dir / "photo.jxr";
    const std::string old_content = "an older picture, byte for byte";
    write_bytes(path, old_content);
    // At most 16 pixels wide, 4:2:0 and two-level overlap (automatic at 30).
    const TestImage narrow = busy_image(GUID_PKPixelFormat24bppRGB, 16, 16);
    // Quality 30 with automatic overlap picks two levels, and subsampling 1 is 4:2:0; at a width
    // of 16 the encoder turns that combination down. The file system works normally here, which is
    // why no errno may be reported.
    const Error err = save(path, narrow, {30, 100, 0, 1, 0});
    EXPECT_TRUE(err.failed());
    EXPECT_NE(err.code, ErrorCode::FileIO) << "the encoder refuses, not the file system";
    EXPECT_EQ(err.system_errno, 0);
    EXPECT_EQ(read_bytes(path), old_content);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});

    // Only the subsampling changes, from 1 to 3, so this shows that the refusal came from the
    // combination and not from the size or the path.
    ASSERT_EQ(save(path, narrow, {30, 100, 0, 3, 0}).code, ErrorCode::None) << "4:4:4 is fine";
    const JxrlibDecoded file = jxrlib_decode(path);
    ASSERT_EQ(file.err, WMP_errSuccess);
    EXPECT_EQ(file.width, 16);
    // Confirms that two-level overlap really was chosen at quality 30, without which the refusal
    // above would have had another reason.
    EXPECT_EQ(file.overlap, OL_TWO);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
}

TEST(EncodeImage, PermissionsOfReplacedAndNewFiles) {
    ScratchDir dir;
    const TestImage image = busy_image(GUID_PKPixelFormat8bppGray, 8, 8);
    const std::string kept = dir / "kept.jxr";
    write_bytes(kept, "old");
    // An unusual mode on purpose: others may read while the group may not, which no usual umask
    // produces for a new file.
    ASSERT_EQ(chmod(kept.c_str(), 0604), 0);
    {
        // Under this umask a newly made file would get 0600, so a mode of 0604 afterwards can only
        // have been carried over from the old file.
        const UmaskScope mask(077);
        ASSERT_EQ(save(kept, image, kLossless).code, ErrorCode::None);
    }
    EXPECT_EQ(mode_of(kept), 0604u);
    EXPECT_GE(jxrlib_decode(kept).err, 0);

    for (mode_t mask : {022u, 027u, 077u}) {
        SCOPED_TRACE(mask);
        // The number in the name is decimal: the mask 022 gives fresh-18.jxr. A name of its own
        // for each mask makes sure that no file is there to take a mode from.
        const std::string fresh = dir / ("fresh-" + std::to_string(mask) + ".jxr");
        const UmaskScope scope(mask);
        ASSERT_EQ(save(fresh, image, kLossless).code, ErrorCode::None);
        // A new file gets what a plain open would give it: 0666 less the umask, so 0644, 0640 and
        // 0600 for the three masks. A temporary file's private mode must not remain.
        EXPECT_EQ(mode_of(fresh), 0666u & ~mask);
    }
}

TEST(EncodeImage, SymbolicLinkStaysALink) {
    ScratchDir dir;
    fs::create_directory(dir / "store");
    write_bytes(dir / "store/real.jxr", "old");
    // The target is relative and so counts from the link's own folder, not from the process's
    // working directory. A save that resolves the link has to respect that.
    ASSERT_EQ(symlink("store/real.jxr", (dir / "link.jxr").c_str()), 0);
    ASSERT_EQ(save(dir / "link.jxr", busy_image(GUID_PKPixelFormat24bppRGB, 9, 9), kLossless).code, ErrorCode::None);
    EXPECT_TRUE(fs::is_symlink(dir / "link.jxr"));
    const JxrlibDecoded file = jxrlib_decode(dir / "store/real.jxr");
    ASSERT_EQ(file.err, WMP_errSuccess);
    EXPECT_EQ(file.width, 9);
    // Both folders are listed, because a temporary file could be left beside the link or beside
    // the real file.
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"link.jxr", "store"}));
    EXPECT_EQ(entries(dir / "store"), std::set<std::string>{"real.jxr"});
}

TEST(EncodeImage, FileTheUserMayNotWriteStays) {
    // Root may write to files whatever their mode, so the refusal tested here would not occur.
    if (geteuid() == 0) GTEST_SKIP() << "running as root: every file counts as writable";
    ScratchDir dir;
    const std::string path = dir / "locked.jxr";
    write_bytes(path, "locked");
    // Renaming over a file needs write permission on the folder and not on the file, so a
    // read-only mode alone would not stop a replacement. The save has to respect the file's own
    // mode.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(save(path, busy_image(GUID_PKPixelFormat24bppRGB, 8, 8), kLossless).code, ErrorCode::FileIO);
    EXPECT_EQ(read_bytes(path), "locked");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"locked.jxr"});
}

TEST(EncodeImage, NameThatIsNotUtf8IsUsedExactly) {
    ScratchDir dir;
    // In UTF-8 the byte c4 must be followed by a continuation byte, which r is not, and ff and fe
    // never occur. Any conversion to or from text on the way would change the name or fail.
    const std::string name = "\xc4rger \xff\xfe.jxr";
    ASSERT_EQ(save(dir / name, busy_image(GUID_PKPixelFormat8bppGray, 8, 8), kLossless).code, ErrorCode::None);
    EXPECT_EQ(entries(dir.path), std::set<std::string>{name});
    EXPECT_GE(jxrlib_decode(dir / name).err, 0);
}

TEST(EncodeImage, EncoderWithoutStreamIsReleasedSafely) {
    // An Initialize that fails leaves the stream with us and the encoder
    // without one; both must go without a crash, a double close or a leak.
    ScratchDir dir;
    PKFactory* raw_stream_factory = nullptr;
    ASSERT_GE(PKCreateFactory(&raw_stream_factory, PK_SDK_VERSION), 0);
    const jxr::StreamFactoryPtr stream_factory(raw_stream_factory);
    PKCodecFactory* raw_codec_factory = nullptr;
    ASSERT_GE(PKCreateCodecFactory(&raw_codec_factory, WMP_SDK_VERSION), 0);
    const jxr::CodecFactoryPtr codec_factory(raw_codec_factory);

    WMPStream* raw_stream = nullptr;
    ASSERT_GE(stream_factory->CreateStreamFromFilename(&raw_stream, (dir / "x.jxr").c_str(), "wb"),
              0);
    jxr::StreamPtr stream(raw_stream);
    PKImageEncode* encoder = nullptr;
    ASSERT_GE(codec_factory->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder)),
              0);
    EXPECT_EQ(encoder->pStream, nullptr);
    // make_unique zeroes the record. Its contents do not matter here, only the size passed with
    // it.
    auto record = std::make_unique<CWMIStrCodecParam>();
    // The size is one byte short of the structure, and that is enough to make Initialize fail
    // before it takes the stream.
    EXPECT_LT(encoder->Initialize(encoder, stream.get(), record.get(), sizeof *record - 1), 0);
    EXPECT_EQ(encoder->pStream, nullptr) << "a failed Initialize does not take the stream";
    // The encoder goes first, while the stream is still open, and must leave it alone because it
    // holds no pointer to it.
    jxr::release_encoder(encoder);
    stream.reset();  // still ours: closed exactly once

    // Null must be accepted, so that cleanup code can call this without asking whether an encoder
    // was ever made.
    jxr::release_encoder(nullptr);
}

// The same files as in the jxrlib round trip, but read through decode_file, whose result has
// conversions applied. The black/white images therefore come back as one byte per pixel and not as
// packed rows.
TEST(EncodeImage, LosslessRoundTripThroughDecodeImage) {
    ScratchDir dir;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        const TestImage image = busy_image(*c.format, 37, 23);
        const std::string path = dir / (std::string(c.name) + ".jxr");
        ASSERT_EQ(save(path, image, kLossless, c.polarity).code, ErrorCode::None);

        const DecodedFile file = decode_file(path);
        ASSERT_EQ(file.err, ErrorCode::None);
        EXPECT_FALSE(file.has_message);
        EXPECT_EQ(file.width, 37);
        EXPECT_EQ(file.height, 23);
        EXPECT_EQ(file.xres, 300.0f);
        EXPECT_EQ(file.yres, 150.0f);
        EXPECT_TRUE(IsEqualGUID(file.format, *c.format));
        // The polarity is reported beside the pixels and not worked into them: both black/white
        // cases expect the same 0 and 1 values.
        EXPECT_EQ(file.black_white, c.polarity);
        // One byte per pixel for black/white, as the layer takes it.
        const std::vector<U8> expected =
            is_black_white(*c.format) ? busy_bits(37, 23) : image.pixels;
        // Kept apart from the comparison, so that missing pixels are reported as such and not as
        // different ones.
        ASSERT_TRUE(file.has_pixels);
        EXPECT_TRUE(file.pixels == expected) << "decode_image delivers other pixels";
    }
}

namespace {

// ---- banded writing against jxrlib's one-call writer -------------------------

struct WrittenFormat {
    const char* name;
    const PKPixelFormatGUID* format;
    // Only the black/white format is listed with both values; the others leave it at 0.
    int polarity;
};

// Every format that one of the two save procedures writes.
const WrittenFormat kWrittenFormats[] = {
    {"24bppRGB", &GUID_PKPixelFormat24bppRGB, 0},
    {"32bppRGBA", &GUID_PKPixelFormat32bppRGBA, 0},
    {"8bppGray", &GUID_PKPixelFormat8bppGray, 0},
    {"BlackWhite", &GUID_PKPixelFormatBlackWhite, 0},
    {"BlackWhite, set is black", &GUID_PKPixelFormatBlackWhite, 1},
    {"16bppGray", &GUID_PKPixelFormat16bppGray, 0},
    {"48bppRGB", &GUID_PKPixelFormat48bppRGB, 0},
    {"64bppRGBA", &GUID_PKPixelFormat64bppRGBA, 0},
    {"16bppGrayHalf", &GUID_PKPixelFormat16bppGrayHalf, 0},
    {"48bppRGBHalf", &GUID_PKPixelFormat48bppRGBHalf, 0},
    {"64bppRGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, 0},
    {"32bppGrayFloat", &GUID_PKPixelFormat32bppGrayFloat, 0},
    {"128bppRGBFloat", &GUID_PKPixelFormat128bppRGBFloat, 0},
    {"128bppRGBAFloat", &GUID_PKPixelFormat128bppRGBAFloat, 0},
};

// GoogleTest finds this by argument type when it prints a parameter; without it the raw bytes of
// the structure would appear in the test's output.
void PrintTo(const WrittenFormat& f, std::ostream* out) { *out << f.name; }

struct WrittenSize {
    I32 width;
    I32 height;
    // Whether the sample metadata is written as well, which moves the image data to another place
    // in the file.
    bool metadata;
    int tiling;  // also written with this tiling (0: none)
};

std::vector<WrittenSize> written_sizes() {
    std::vector<WrittenSize> sizes;
    // One band, a last band of fewer than 16 rows, exact macroblock rows.
    for (I32 h = 1; h <= 17; ++h) {
        // Heights 1 to 17 cover a partly filled macroblock row, the exact 16, and one line more
        // than that. A width of 1 does the same across: fifteen of the sixteen columns are
        // padding.
        sizes.push_back({1, h, false, 0});
        sizes.push_back({37, h, true, 0});
    }
    // Two full macroblock rows, then two and a half: 40 = 2 * 16 + 8.
    sizes.push_back({37, 32, true, 0});
    sizes.push_back({37, 40, true, 0});
    // Tiles of 256 pixels across and down; tiles of 512 and 1024 down, in
    // bands of more than 16 rows.
    sizes.push_back({300, 530, true, 1});
    // Rows of 512 pixels: 1650 = 3 * 512 + 114, so there are four tile rows with a short last one.
    // The next size does the same for 1024: 2100 = 2 * 1024 + 52, three tile rows. The narrow
    // widths keep these tall images cheap.
    sizes.push_back({5, 1650, true, 2});
    sizes.push_back({19, 2100, false, 3});
    return sizes;
}

// Every subsampling, lossless, and two-level overlap at 4:2:0 (which jxrlib
// refuses up to 16 pixels wide, and for half and float samples).
std::vector<JxrSaveVals> written_settings(int tiling) {
    // Six settings for each tiling: four subsamplings at quality 90, then lossless, then quality
    // 30, where the automatic overlap has two levels.
    std::vector<JxrSaveVals> settings;
    for (int subsampling = 0; subsampling <= 3; ++subsampling)
        settings.push_back({90, 80, 0, subsampling, tiling});
    settings.push_back({100, 100, 0, 3, tiling});
    settings.push_back({30, 60, 0, 1, tiling});
    return settings;
}

// Made for failure messages, for example "24bppRGB 37x1 with metadata, settings {90, 80, 0, 0,
// 0}", with the settings in the order in which they are written in a JxrSaveVals initialiser.
std::string describe(const WrittenFormat& f, const WrittenSize& size, const JxrSaveVals& v) {
    return std::string(f.name) + " " + std::to_string(size.width) + "x" +
           std::to_string(size.height) + (size.metadata ? " with metadata" : "") + ", settings {" +
           std::to_string(v.quality) + ", " + std::to_string(v.alpha_quality) + ", " +
           std::to_string(v.overlap) + ", " + std::to_string(v.subsampling) + ", " +
           std::to_string(v.tiling) + "}";
}

// When one string is the start of the other, the index is the shorter one's length, and the two
// sizes in the message tell the rest.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "first difference at byte " + std::to_string(i) + " (" + std::to_string(a.size()) +
           " against " + std::to_string(b.size()) + " bytes)";
}

}  // namespace

class EncodeImageBands : public ::testing::TestWithParam<WrittenFormat> {};

// Runs every size and setting through encode_image and through the one-call writer with the same
// request, and compares whole files. A pair that the reference refuses counts too: then the banded
// writer must refuse it with the same code.
TEST_P(EncodeImageBands, FileIsByteForByteTheOneCallEncode) {
    const WrittenFormat& f = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const FileMetadata metadata = sample_metadata();
    const std::string banded_path = dir / "banded.jxr";
    const std::string reference_path = dir / "one-call.jxr";
    int compared = 0, refused = 0;
    for (const WrittenSize& size : written_sizes()) {
        const std::vector<U8> pixels = fixture_pixels(*f.format, size.width, size.height);
        const U32 stride = packed_row_bytes(*f.format, size.width);
        // A size with a tiling is written untiled first and then tiled, which makes 2 * 6 = 12
        // pairs; the other sizes make 6.
        std::vector<int> tilings{0};
        if (size.tiling != 0) tilings.push_back(size.tiling);
        for (int tiling : tilings) {
            for (const JxrSaveVals& vals : written_settings(tiling)) {
                const std::string what = describe(f, size, vals);
                // Files of the previous round must be gone: a stale one could match by chance, and
                // it would break the check that a refused save creates nothing.
                std::remove(banded_path.c_str());
                std::remove(reference_path.c_str());
                // Each writer gets a copy of its own, so that if one writes into its buffer the
                // other's input stays intact. The untouched original serves for the check at the
                // end.
                std::vector<U8> ours = pixels, theirs = pixels;
                const FileMetadata* with = size.metadata ? &metadata : nullptr;
                EncodeRequest request = request_for(banded_path, *f.format, size.width,
                                                    size.height, stride, ours.data(), vals);
                request.xres = 300.0f;
                request.yres = 150.0f;
                request.polarity = f.polarity;
                request.float_coding = &kFullPrecisionFloat;
                request.metadata = with;
                const ErrorCode banded = encode_image(request).code;
                // Only the file name and the pixel pointer are exchanged; all other fields stay as
                // encode_image got them, which is what makes the two files comparable.
                request.filename = reference_path.c_str();
                request.pixels = theirs.data();
                const ERR reference = one_call_encode(request);
                if (Failed(reference)) {
                    EXPECT_EQ(banded, error_code_of(reference))
                        << what << ": only the one-call encode refused";
                    EXPECT_FALSE(fs::exists(banded_path)) << what;
                    ++refused;
                    continue;
                }
                // The reference has succeeded at this point, so anything but success from the
                // banded writer stops the test before the files are read.
                ASSERT_EQ(banded, error_code_of(reference)) << what;
                const std::string got = read_bytes(banded_path);
                const std::string want = read_bytes(reference_path);
                ASSERT_FALSE(want.empty()) << what;
                EXPECT_TRUE(got == want) << what << ": " << first_difference(got, want);
                EXPECT_TRUE(ours == pixels) << what << ": the pixels were changed";
                ++compared;
            }
        }
    }
    // If every pair were refused, the loop would pass without having compared a single file.
    EXPECT_GT(compared, 0);
    RecordProperty("compared", compared);
    RecordProperty("refused_by_both", refused);
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenFormat, EncodeImageBands, ::testing::ValuesIn(kWrittenFormats),
                         [](const ::testing::TestParamInfo<WrittenFormat>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // everything else is dropped: "BlackWhite, set is black" becomes
                             // BlackWhitesetisblack. The names in the table must still differ
                             // after that.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

namespace {

// ---- progress ---------------------------------------------------------------

// Each fraction reported, and whether the target file existed at that moment.
struct ProgressLog {
    std::string target;
    std::vector<double> fractions;
    // Runs parallel to the fractions: entry i belongs to report i.
    std::vector<bool> target_there;
};

// The file is looked up inside the callback, because only then can the test tell whether it was in
// place at the moment of the report.
void record_progress(double fraction, void* user_data) {
    auto* log = static_cast<ProgressLog*>(user_data);
    log->fractions.push_back(fraction);
    log->target_there.push_back(access(log->target.c_str(), F_OK) == 0);
}

Error save_with_progress(const std::string& path, const TestImage& image,
                         const JxrSaveVals& vals, ProgressLog* log,
                         const PKPixelFormatGUID& format) {
    // Must be set before the encoding starts, as the callback reads it from the first report on.
    log->target = path;
    std::vector<U8> pixels = image.pixels;
    // Holds the log as a plain pointer. Both live until encode_image has returned, and the log is
    // the caller's.
    const EncodeProgress progress{record_progress, log};
    EncodeRequest request =
        request_for(path, format, image.width, image.height, image.stride, pixels.data(), vals);
    request.float_coding = &kFullPrecisionFloat;
    request.progress = &progress;
    return encode_image(request);
}

TestImage fixture_image(const PKPixelFormatGUID& format, I32 width, I32 height) {
    return TestImage{format, width, height, packed_row_bytes(format, width),
                     fixture_pixels(format, width, height)};
}

}  // namespace

// Checks three things on the list of reports: it rises strictly, it ends with exactly 1.0, and the
// target exists at that last report and at none before it.
TEST(EncodeImageProgress, RisesInSmallStepsAndReachesOneOnceTheFileIsInPlace) {
    const struct {
        const char* name;
        const PKPixelFormatGUID* format;
        I32 width, height;
        bool tall;  // many bands: the bar moves often and in small steps
    } cases[] = {
        {"24bppRGB, tall", &GUID_PKPixelFormat24bppRGB, 40, 1650, true},
        {"64bppRGBAHalf, planar alpha, tall", &GUID_PKPixelFormat64bppRGBAHalf, 40, 1650, true},
        {"BlackWhite, tall", &GUID_PKPixelFormatBlackWhite, 9, 3300, true},
        {"32bppRGBA, two bands", &GUID_PKPixelFormat32bppRGBA, 17, 17, false},
        {"8bppGray, one row", &GUID_PKPixelFormat8bppGray, 3, 1, false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".jxr");
        ProgressLog log;
        ASSERT_EQ(save_with_progress(path, fixture_image(*c.format, c.width, c.height),
                                     kLossless, &log, *c.format).code, ErrorCode::None);
        ASSERT_FALSE(log.fractions.empty());
        EXPECT_EQ(log.fractions.back(), 1.0);
        EXPECT_TRUE(log.target_there.back()) << "1.0 came before the file was in place";
        // Starting from 0 makes the first report count as a step too, so a first report of 0, or a
        // large jump at the start, is caught.
        double previous = 0.0, largest_step = 0.0;
        for (std::size_t i = 0; i < log.fractions.size(); ++i) {
            const double f = log.fractions[i];
            EXPECT_GT(f, previous) << "report " << i << " does not rise";
            EXPECT_LE(f, 1.0);
            // Every report but the last: still below 1 and with no file under the target name yet.
            if (i + 1 < log.fractions.size()) {
                EXPECT_LT(f, 1.0) << "report " << i << " of " << log.fractions.size();
                EXPECT_FALSE(log.target_there[i]) << "the file was in place at report " << i;
            }
            largest_step = std::max(largest_step, f - previous);
            previous = f;
        }
        // 1650 rows are 104 macroblock rows and 3300 are 207, so twenty reports and steps of at
        // most a twentieth leave plenty of room. The small images have one or two bands and cannot
        // meet such bounds.
        if (c.tall) {
            EXPECT_GE(log.fractions.size(), 20u);
            EXPECT_LE(largest_step, 0.05);
        }
        const JxrlibDecoded file = jxrlib_decode(path, false);
        EXPECT_EQ(file.err, WMP_errSuccess);
        EXPECT_EQ(file.height, c.height);
    }
}

TEST(EncodeImageProgress, FailedEncodingNeverReportsTheEnd) {
    ScratchDir dir;
    // At most 16 pixels wide, 4:2:0 and two-level overlap: refused in the
    // first band, with and without an alpha plane.
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat32bppRGBA}) {
        ProgressLog log;
        // 400 rows would give many reports if the encoding got going. An empty log shows that it
        // stopped before the first band was done.
        EXPECT_NE(save_with_progress(dir / "refused.jxr", busy_image(*format, 16, 400),
                                     {30, 100, 0, 1, 0}, &log, *format).code, ErrorCode::None);
        EXPECT_TRUE(log.fractions.empty());
    }
    ProgressLog log;
    // Here the file cannot be opened at all, so again nothing is reported.
    EXPECT_EQ(save_with_progress(dir / "missing/photo.jxr",
                                 busy_image(GUID_PKPixelFormat24bppRGB, 8, 400), kLossless, &log,
                                 GUID_PKPixelFormat24bppRGB).code, ErrorCode::FileIO);
    EXPECT_TRUE(log.fractions.empty());
    EXPECT_TRUE(entries(dir.path).empty());
}

TEST(EncodeImageProgress, FullDiskMidwayLeavesTheOldFileNoTemporaryFileAndNoEnd) {
    // The test needs a file system that really fills up, and mounting one is allowed to root only.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ScratchDir dir;
    const std::string disk = dir / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the scratch folder and therefore destroyed before it: the disk is unmounted
    // first, also when a check leaves the test early, and the folder can then be removed.
    const struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    // The planar alpha channel waits in memory while the image plane fills the disk.
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat64bppRGBAHalf}) {
        const std::string path = disk + "/photo.jxr";
        write_bytes(path, "an older picture");
        ProgressLog log;
        // The raw pixels are 64 * 2000 * 3 = 384000 bytes and, for the half format, 64 * 2000 * 8
        // = 1024000, against 65536 bytes of disk, which also holds the old picture.
        EXPECT_EQ(save_with_progress(path, fixture_image(*format, 64, 2000), kLossless, &log,
                                     *format).code, ErrorCode::FileIO);
        // At least one report proves that the disk ran full during the encoding, which is the case
        // meant here, and not when the file was opened.
        EXPECT_FALSE(log.fractions.empty()) << "the disk filled before the first band";
        for (double f : log.fractions) EXPECT_LT(f, 1.0);
        EXPECT_EQ(read_bytes(path), "an older picture");
        // The temporary file lies on the full disk too, so a leftover would show up here and would
        // take the room from the next format.
        EXPECT_EQ(entries(disk), std::set<std::string>{"photo.jxr"});
    }
}

namespace {

// ---- rows that arrive while the encoding runs --------------------------------

// Fills the image's rows from another thread, a few at a time, into a
// buffer that starts out zero, and tells the encoder when each is there;
// gives up after `give_up_after` rows (never when negative).
struct RowFeeder {
    RowFeeder(const std::vector<U8>* from, std::vector<U8>* into, U32 row_bytes, U32 rows)
        : source(from), target(into), stride(row_bytes), height(rows) {}
    // The feeder owns neither buffer: both must outlive its thread, and the target must already
    // have its full size.
    const std::vector<U8>* source;
    std::vector<U8>* target;
    U32 stride;
    U32 height;
    int give_up_after = -1;
    // Guards ready, gave_up and deepest_wait, which both threads use, and covers the copying of
    // rows. The other fields are set before the thread starts and only read after that.
    std::mutex mutex;
    std::condition_variable changed;
    U32 ready = 0;
    bool gave_up = false;
    U32 deepest_wait = 0;  // the largest row count asked for before it was there

    // Called by the encoder with the row count it needs, end_row being exclusive. It blocks until
    // that many rows are there and returns false only if the feeder gave up short of them; rows
    // that came before giving up still count as delivered. It is static because the supply takes a
    // plain function pointer and a data pointer.
    static bool wait(U32 end_row, void* self) {
        auto* f = static_cast<RowFeeder*>(self);
        std::unique_lock<std::mutex> lock(f->mutex);
        if (f->ready < end_row) f->deepest_wait = std::max(f->deepest_wait, end_row);
        // The condition is tested before sleeping, so a notification sent before this call is not
        // missed, and a spurious wake-up just goes back to waiting.
        f->changed.wait(lock, [&] { return f->ready >= end_row || f->gave_up; });
        return f->ready >= end_row;
    }
    void feed() {
        // Seven does not divide 16, so batches do not end where macroblock rows do and the encoder
        // often finds a band half filled. The last batch is cut to fit: 300 rows end with one of
        // 6.
        for (U32 y = 0; y < height; y += 7) {
            const U32 n = std::min<U32>(7, height - y);
            // Slept outside the lock, so that the encoder can run ahead and has to wait for rows.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard<std::mutex> lock(mutex);
            // Tested only at the start of a batch. With a limit of 100 the batches at 0, 7, up to
            // 98 are still copied, and the one at 105 gives up, leaving 105 rows ready.
            if (give_up_after >= 0 && y >= static_cast<U32>(give_up_after)) {
                gave_up = true;
                changed.notify_all();
                return;
            }
            // The rows are copied under the lock and before ready is raised. An encoder that sees
            // the new count is thereby certain to see the rows as well.
            std::memcpy(target->data() + std::size_t{y} * stride,
                        source->data() + std::size_t{y} * stride, std::size_t{n} * stride);
            ready = y + n;
            changed.notify_all();
        }
    }
};

}  // namespace

TEST(EncodeImageRowSupply, RowsArrivingDuringTheEncodeGiveTheSameFile) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat64bppRGBAHalf}) {
        const I32 width = 37, height = 203;
        const std::vector<U8> pixels = fixture_pixels(*format, width, height);
        const U32 stride = packed_row_bytes(*format, width);
        std::vector<U8> whole = pixels;
        const JxrSaveVals vals{80, 70, 1, 3, 0};
        const std::string whole_path = dir / "whole.jxr", fed_path = dir / "fed.jxr";
        // The first save has all rows from the start and no supply; it gives the reference for the
        // second.
        EncodeRequest request =
            request_for(whole_path, *format, width, height, stride, whole.data(), vals);
        request.float_coding = &kFullPrecisionFloat;
        ASSERT_EQ(encode_image(request).code, ErrorCode::None);

        // Starts out zero, so if the encoder read a row too early it would code zeros and the two
        // files would differ.
        std::vector<U8> arriving(pixels.size(), 0);
        RowFeeder feeder(&pixels, &arriving, stride, static_cast<U32>(height));
        const RowSupply supply{&RowFeeder::wait, &feeder};
        std::thread feeding([&] { feeder.feed(); });
        // The same request again, with only the name, the buffer and the supply changed, so a
        // difference can come from nothing else.
        request.filename = fed_path.c_str();
        request.pixels = arriving.data();
        request.supply = &supply;
        const Error err = encode_image(request);
        // Has to come before any ASSERT: those return from the test, and destroying a thread that
        // was not joined ends the whole program. After the join deepest_wait can be read without
        // the lock.
        feeding.join();
        ASSERT_EQ(err.code, ErrorCode::None) << err.cause;
        EXPECT_TRUE(read_bytes(dir / "fed.jxr") == read_bytes(dir / "whole.jxr"))
            << first_difference(read_bytes(dir / "fed.jxr"), read_bytes(dir / "whole.jxr"));
        // The encoder did wait for rows that were not there yet.
        EXPECT_GT(feeder.deepest_wait, 0u);
    }
}

TEST(EncodeImageRowSupply, SupplyThatGivesUpLeavesTheOldFileAndNoTemporary) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string target = dir / "photo.jxr";
    {
        // The block closes the stream, so the old content is in the file before the save begins.
        std::ofstream old(target, std::ios::binary);
        old << "the old file";
    }
    const PKPixelFormatGUID& format = GUID_PKPixelFormat24bppRGB;
    const I32 width = 40, height = 300;
    const std::vector<U8> pixels = fixture_pixels(format, width, height);
    const U32 stride = packed_row_bytes(format, width);
    std::vector<U8> arriving(pixels.size(), 0);
    RowFeeder feeder(&pixels, &arriving, stride, static_cast<U32>(height));
    // Set before the thread is started, as the feeder reads it without expecting it to change.
    feeder.give_up_after = 100;
    const RowSupply supply{&RowFeeder::wait, &feeder};
    std::thread feeding([&] { feeder.feed(); });
    const JxrSaveVals vals{90, 100, 0, 3, 0};
    EncodeRequest request =
        request_for(target, format, width, height, stride, arriving.data(), vals);
    request.supply = &supply;
    const Error err = encode_image(request);
    // The feeder stops by itself when it gives up and does not depend on the encoder, so this join
    // returns however the save ended.
    feeding.join();
    EXPECT_TRUE(err.failed());
    EXPECT_EQ(read_bytes(target), "the old file");
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"photo.jxr"});
}

// A file-size limit reached while the file is written comes back as the
// system's EFBIG, with the old file kept.
TEST(EncodeImage, FileSizeLimitIsTheSystemsError) {
    for (const PKPixelFormatGUID* format :
         {&GUID_PKPixelFormat24bppRGB, &GUID_PKPixelFormat32bppRGBA, &GUID_PKPixelFormat8bppGray}) {
        ScratchDir dir;
        const std::string path = dir / "limited.jxr";
        write_bytes(path, "old");
        const TestImage image = busy_image(*format, 256, 256);
        std::vector<U8> pixels = image.pixels;
        // Declared outside the block so that the error is still there for the checks, which run
        // once the limit's scope has ended.
        Error err;
        {
            // 16384 bytes against at least 256 * 256 = 65536 bytes of busy raw pixels, which do
            // not compress well enough to fit. The limit stays in force for the save alone.
            const FileSizeLimit limit(getpid(), 16 * 1024);
            // Without the limit the save would succeed and the failures below would mislead, so
            // the test stops here if it could not be set.
            ASSERT_TRUE(limit.set);
            EncodeRequest request = request_for(path, image.format, image.width, image.height,
                                                image.stride, pixels.data(), kLossless);
            request.tables = QualityTables::kByDepth;
            err = encode_image(request);
        }
        EXPECT_EQ(err.code, ErrorCode::FileIO) << pixel_format_name(*format);
        // The errno must survive the closing and removing of the unfinished file, since the
        // message below is built from it.
        EXPECT_EQ(err.system_errno, EFBIG)
            << pixel_format_name(*format) << ": " << std::strerror(err.system_errno);
        // The message's cause is the system's words for it.
        EXPECT_EQ(encode_failure_text("limited.jxr", err),
                  std::string("Could not write 'limited.jxr': ") + std::strerror(EFBIG));
        EXPECT_EQ(read_bytes(path), "old");
        EXPECT_EQ(entries(dir.path), std::set<std::string>{"limited.jxr"});
    }
}
