// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's decode_image and encode_image beside the plainest jxrlib
// calls that do the same work on the same file, and the sandboxed decode
// beside the in-process one, timed with Google Benchmark and measured for
// peak resident memory, one fresh process per measurement.
//
//   jxr_bench [--size=WxH] [--deep-size=WxH|--deep-size=0] [--iterations=N]
//             [--repetitions=N] [--keep=DIR] [--source=FILE.jxr] [--no-memory]
//             [benchmark flags]

// System headers first: jxrlib's annotation macros break them when they come later.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "resident_memory.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "core/jxr/jxrlib.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/one_call_encode.h"
#include "core/decode/decode_testing.h"
#include "core/decode/thumbnail.h"
#include "core/sandbox/sandbox.h"
#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/io/replace_file.h"
#include "core/settings/save_vals.h"

#include <glib.h>

namespace {

// A size in pixels. Zero by zero stands for "none": it switches the 48bppRGB cases off, and a
// memory child falls back to it when the picture brings its own size.
struct Size {
    I32 width;
    I32 height;
};

// The settings main reads from the command line; a flag that is not given leaves its default here.
// The number of repetitions also sets how many pairs the banded and one-call encodes are timed in.
struct Options {
    Size size{6000, 4000};
    Size deep{3000, 2000};  // 48bppRGB; width 0 leaves it out
    int iterations = 1;
    // Runs of a case inside one repetition. At 1 a repetition's time is that of a single run, so
    // the median and minimum compare single runs; above 1 they compare averages.
    int repetitions = 9;
    bool memory = true;
    std::string keep;  // folder that receives the files instead of a temporary one
    std::string source;  // a 24bppRGB JPEG XR file whose pixels replace the made image
};

// ---------------------------------------------------------------- pixels

U32 hash(U32 x, U32 y, U32 c) {
    // The products wrap modulo 2^32, which is well defined for unsigned values. The result depends
    // on the arguments alone, so a memory child that builds the picture again in its own process
    // gets the same pixels as the parent.
    U32 h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    // A product's low bits depend only on the low bits of its factors. The shifts fold the high
    // bits down, which matters because the caller keeps just the lowest ten.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A smooth field (gradients and slow waves) with detail on top: sharp-edged
// blocks, fine stripes and a little noise, so the coder has real work.
// Value in 0..65535 for sample c of pixel (x, y).
struct Pattern {
    // Sines and cosines worked out once per column and once per row. The wave at a pixel is then
    // one product of two table entries instead of two trigonometric calls per sample.
    std::vector<float> wave_x[3];
    std::vector<float> wave_y;
    Size size;

    // Fills the tables for exactly this size. A wave repeats after 1500 columns or 1100 rows, and
    // the three channels are shifted by 2.1 radians from one another, so the waves vary the colour
    // as well as the brightness.
    explicit Pattern(Size s) : size(s) {
        for (int c = 0; c < 3; ++c) {
            wave_x[c].resize(static_cast<std::size_t>(s.width));
            for (I32 x = 0; x < s.width; ++x)
                wave_x[c][x] = std::sin(static_cast<float>(x) * 6.2831853f / 1500.0f + 2.1f * c);
        }
        wave_y.resize(static_cast<std::size_t>(s.height));
        for (I32 y = 0; y < s.height; ++y)
            wave_y[y] = std::cos(static_cast<float>(y) * 6.2831853f / 1100.0f);
    }

    // Needs x and y inside the size given to the constructor, as the tables are read without a
    // bounds check. It changes nothing in the object, so samples may be asked for in whatever
    // order suits the caller.
    U32 sample(I32 x, I32 y, int c) const {
        float v = 18000.0f + 20000.0f * static_cast<float>(x) / static_cast<float>(size.width) +
                  9000.0f * static_cast<float>(y) / static_cast<float>(size.height) +
                  14000.0f * wave_x[c][x] * wave_y[y];
        // Blocks are 128 pixels wide and high, and one diagonal in five is shifted. At x = 700, y
        // = 0 the block numbers are 5 and 0, their sum divides by 5, and the pixel is shifted:
        // green down by 9000, red and blue up by 7000.
        if (((x >> 7) + (y >> 7)) % 5 == 0) v += c == 1 ? -9000.0f : 7000.0f;
        // Stripes three pixels wide with gaps of three, in rows 512 to 1023 of every 1024. Columns
        // 3 to 5 are brightened and 6 to 8 are not. A 64 x 48 picture ends before the first
        // striped row.
        if (((x / 3) & 1) != 0 && (y & 512) != 0) v += 2500.0f;
        const U32 n = hash(static_cast<U32>(x), static_cast<U32>(y), static_cast<U32>(c));
        // The ten bits kept give 0 to 1023, so the noise runs from -512 to 511.
        v += static_cast<float>(n & 0x3FF) - 512.0f;
        // The clamp has work to do. Gradients and waves reach about 61000, and a block, a stripe
        // and noise can add 9511 more; at the other end about 4000 less 9000 less 512 is negative.
        // Converting a negative float to an unsigned type would be undefined, so the clamp comes
        // before the cast.
        return static_cast<U32>(std::clamp(v, 0.0f, 65535.0f));
    }
};

// Ends the process with status 2 when there is no memory, so callers use the result without a
// check. In a memory child that status makes measure_peak report the case as failed. The block has
// to go back through free_aligned.
void* aligned(std::size_t size) {
    void* raw = nullptr;
    if (Failed(PKAllocAligned(&raw, size, 128)) || raw == nullptr) {
        std::fprintf(stderr, "out of memory for %zu bytes\n", size);
        std::exit(2);
    }
    return raw;
}

// Accepts null, so that a holder that never received pixels can be destroyed. PKFreeAligned is
// given the address of the local copy, so the caller's own pointer keeps its old value.
void free_aligned(void* p) {
    if (p != nullptr) PKFreeAligned(&p);
}

// 24bppRGB, 48bppRGB or (hdr) 64bppRGBAHalf rows with no gap.
struct Image {
    Size size{};
    int bytes_per_sample = 1;
    bool hdr = false;
    U8* pixels = nullptr;

    // Bytes per row without padding. A row of 6000 pixels takes 18000 bytes as 24bppRGB, 36000 as
    // 48bppRGB and 48000 as 64bppRGBAHalf, which has four samples of two bytes.
    U32 stride() const {
        return static_cast<U32>(size.width) * (hdr ? 4u : 3u) * bytes_per_sample;
    }
    // The height is widened before the product, so the multiplication is done in size_t. For 6000
    // x 4000 in 24bppRGB it gives 72,000,000.
    std::size_t bytes() const { return static_cast<std::size_t>(size.height) * stride(); }
    const PKPixelFormatGUID& format() const {
        // Tested first because an HDR image has two bytes per sample as well and would otherwise
        // be taken for 48bppRGB.
        if (hdr) return GUID_PKPixelFormat64bppRGBAHalf;
        return bytes_per_sample == 1 ? GUID_PKPixelFormat24bppRGB : GUID_PKPixelFormat48bppRGB;
    }
    Image() = default;
    // A copy would hold the same pointer, and the two destructors would free one block twice.
    // Where pixels change hands, as in load_source, the pointer is moved by hand.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { free_aligned(pixels); }
};

// The encodes' big source images stay out of the sandbox's forks: the
// plug-in holds no such memory when it decodes, and a fork copies the page
// tables of every private page that is touched. Only blocks above glibc's
// largest mmap threshold (32 MiB): their pages are theirs alone until freed.
void keep_out_of_forks(U8* p, std::size_t n) {
    // The limit is 33,554,432 bytes. A 6000 x 4000 image in 24bppRGB, at 72,000,000 bytes, is
    // above it; the 9216 bytes of a tiny one are not.
    if (n <= (std::size_t{32} << 20)) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // madvise works on whole pages. The start is rounded up and the end down, so that a page the
    // block shares with other data stays visible to a forked child. With 4096-byte pages, a range
    // from 10000 to 50000 would shrink to 12288 to 49152.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    // A forked child has no mapping at these addresses and must not touch them. The result is not
    // looked at, since a refusal costs fork time but leaves the pixels as they are.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTFORK);
}

// Fills an empty Image with the pattern, at one or two bytes per sample. The pixel pointer is
// overwritten without being freed, so an Image that already has pixels must not be passed in.
void make_image(Size size, int bytes_per_sample, Image* image) {
    image->size = size;
    image->bytes_per_sample = bytes_per_sample;
    // The size and the sample width have to be set before this, because bytes() and stride() are
    // computed from them.
    image->pixels = static_cast<U8*>(aligned(image->bytes()));
    keep_out_of_forks(image->pixels, image->bytes());
    const Pattern pattern(size);
    for (I32 y = 0; y < size.height; ++y) {
        U8* row = image->pixels + static_cast<std::size_t>(y) * image->stride();
        for (I32 x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const U32 v = pattern.sample(x, y, c);
                // One byte per sample keeps the upper half of the 16-bit value: 40000 is 0x9C40
                // and becomes 0x9C, or 156. The 24-bit and 48-bit pictures of one size therefore
                // show the same scene.
                if (bytes_per_sample == 1) {
                    *row++ = static_cast<U8>(v >> 8);
                } else {
                    // The value fits, as sample() clamps it to 65535. memcpy stores it in the
                    // machine's own byte order.
                    const U16 s = static_cast<U16>(v);
                    std::memcpy(row, &s, 2);
                    row += 2;
                }
            }
    }
}

// Half-float bits of a value in [0, 65504), rounded to nearest.
U16 half_of(float v) {
    // The smallest normal half-float is 2^-14, about 6.1e-5. Flushing everything below 6.2e-5 to
    // zero keeps the new exponent at 1 or more, so the lines below need no case for subnormal
    // numbers.
    if (v < 6.2e-5f) return 0;
    U32 bits;
    std::memcpy(&bits, &v, 4);
    // Moves the exponent from a float's bias of 127 to a half's bias of 15. For values below 1 the
    // subtraction wraps round, and adding 15 wraps it back: 0.5 has exponent 126 and ends at 14.
    const U32 exponent = ((bits >> 23) & 0xFF) - 127 + 15;
    const U32 mantissa = bits & 0x7FFFFF;
    // Bit 12 is the first one dropped, so adding it rounds to nearest, with ties going up. The
    // addition follows the OR on purpose: a mantissa of all ones carries into the exponent,
    // turning 0x3FFF into 0x4000, which is exactly 2.0. For 1.0 the result is 0x3C00.
    return static_cast<U16>(((exponent << 10) | (mantissa >> 13)) + ((mantissa >> 12) & 1));
}

// The pattern as an HDR screenshot: linear light up to about 3, highlight
// blocks of about 14, alpha from 1 down to about 0.6 across the image.
void make_hdr_image(Size size, Image* image) {
    // Like make_image, this expects an empty Image. Both fields below must be set before the
    // allocation, as together they give a stride of eight bytes per pixel.
    image->size = size;
    image->bytes_per_sample = 2;
    image->hdr = true;
    image->pixels = static_cast<U8*>(aligned(image->bytes()));
    const Pattern pattern(size);
    for (I32 y = 0; y < size.height; ++y) {
        U8* row = image->pixels + static_cast<std::size_t>(y) * image->stride();
        for (I32 x = 0; x < size.width; ++x) {
            // Blocks of 256 pixels, one in seven along a row of blocks, with the pattern shifted
            // from row to row. In the top row columns 0 to 255 and 1792 to 2047 are highlights; in
            // the next row it is columns 1024 to 1279.
            const bool highlight = ((x >> 8) + 3 * (y >> 8)) % 7 == 0;
            float px[4];
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<float>(pattern.sample(x, y, c)) / 65535.0f * 3.0f *
                        (highlight ? 4.5f : 1.0f);
            // Alpha falls linearly from 1 in the first column to just above 0.6 in the last, so
            // the alpha plane is not constant and the coder has something to code there.
            px[3] = 1.0f - 0.4f * static_cast<float>(x) / static_cast<float>(size.width);
            for (float v : px) {
                // The colours stay at or below 13.5 and alpha at or below 1, well inside the range
                // half_of accepts.
                const U16 h = half_of(v);
                std::memcpy(row, &h, 2);
                row += 2;
            }
        }
    }
}

// ---------------------------------------------------------------- operations

struct Decoded {
    // The result of one decode. It owns the pixels, so a run's output is freed when the holder
    // goes out of scope, on the failure paths too.
    I32 width = 0;
    I32 height = 0;
    // Bytes from one row to the next, which may be more than the pixels of a row fill. Code that
    // walks the rows has to use this and not the width.
    U32 stride = 0;
    U8* pixels = nullptr;
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { free_aligned(pixels); }
};

ERR run_decode_image(const std::string& path, Decoded* out) {
    I32 w = 0, h = 0;
    Float xres = 0, yres = 0;
    PKPixelFormatGUID format;
    int black_white = 0;
    U8* pixels = nullptr;
    // The plug-in's own error type is reduced to jxrlib's general failure code, so that every
    // operation returns an ERR to run_case. On failure `out` is left as it was.
    if (decode_image(path.c_str(), &w, &h, &xres, &yres, &format, &black_white, &pixels).failed())
        return WMP_errFail;
    PKPixelInfo info{};
    info.pGUIDPixFmt = &format;
    PixelFormatLookup(&info, LOOKUP_FORWARD);
    out->width = w;
    out->height = h;
    // decode_image returns no stride. Its rows are taken to have no gap, so the stride follows
    // from the format's bits per pixel: 6000 pixels of 24 bits give 18000 bytes.
    out->stride = static_cast<U32>(w) * (info.cbitUnit / 8);
    out->pixels = pixels;
    return WMP_errSuccess;
}

// decode_jxr in this process or in its sandbox. Every page of the pixels is
// read afterwards, as the host reads them: a mapping counts only once touched.
ERR run_decode_jxr(const std::string& path, bool sandboxed) {
    DecodedImage image;
    if ((sandboxed ? decode_jxr_sandboxed : decode_jxr_in_process)(path.c_str(), DecodeOptions{},
                                                                  &image)
            .failed())
        return WMP_errFail;
    // The width is widened first, so the whole product is computed in size_t.
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height *
                          pixel_bytes(image.layout);
    unsigned sum = 0;
    // One byte out of every 4096 is enough to touch each page of 4 KiB. Without the use of `sum`
    // below, the compiler could drop the loop, and the mapped pages would go uncounted.
    for (std::size_t i = 0; i < n; i += 4096) sum += image.pixels.get()[i];
    benchmark::DoNotOptimize(sum);
    return WMP_errSuccess;
}

// The preview "file-jxr-load-thumb" decodes for the host's 256-pixel size:
// decode_jxr at a reduced size, then any box filter the host side adds.
constexpr U32 kThumbnailSize = 256;

ERR run_decode_thumbnail(const std::string& path) {
    DecodeOptions options;
    options.thumbnail_size = kThumbnailSize;
    DecodedImage image;
    Error error = decode_jxr(path.c_str(), options, &image);
    // The second step runs only on a successful decode, and its own failure fails the case as
    // well.
    if (!error.failed()) error = shrink_to_thumbnail(kThumbnailSize, &image);
    return error.failed() ? WMP_errFail : WMP_errSuccess;
}

// The least jxrlib needs to turn a file into pixels: the file's own format
// when `target` is null, else that one (then at the wider of the two strides,
// as the converter writes source rows first).
ERR run_plain_decode(const std::string& path, const PKPixelFormatGUID* target, Decoded* out) {
    // The pointers are declared and nulled before the first goto. C++ does not allow a jump past
    // an initialisation, and the clean-up at `done` tells by null what was never created.
    PKCodecFactory* codecs = nullptr;
    PKImageDecode* decoder = nullptr;
    PKFormatConverter* converter = nullptr;
    PKPixelFormatGUID source;
    PKPixelInfo source_info{}, target_info{};
    ERR err = PKCreateCodecFactory(&codecs, WMP_SDK_VERSION);
    if (Failed(err)) return err;
    if (Failed(err = codecs->CreateDecoderFromFile(path.c_str(), &decoder))) goto done;
    if (Failed(err = codecs->CreateFormatConverter(&converter))) goto done;
    if (Failed(err = decoder->GetPixelFormat(decoder, &source))) goto done;
    // With no target wanted, the converter is set up with the same format on both sides.
    if (target == nullptr) target = &source;
    source_info.pGUIDPixFmt = &source;
    PixelFormatLookup(&source_info, LOOKUP_FORWARD);
    // Alpha is decoded only when asked for.
    if (source_info.grBit & PK_pixfmtHasAlpha) decoder->WMP.wmiSCP.uAlphaMode = 2;
    if (Failed(err = converter->Initialize(converter, decoder, nullptr, *target))) goto done;
    if (Failed(err = decoder->GetSize(decoder, &out->width, &out->height))) goto done;
    target_info.pGUIDPixFmt = target;
    PixelFormatLookup(&target_info, LOOKUP_FORWARD);
    // For a 48bppRGB file of 3000 columns read as 24bppRGB the stride is 3000 x 6 = 18000 bytes,
    // although the finished rows fill just 9000. A buffer sized by the target alone would be too
    // small for the source rows.
    out->stride = static_cast<U32>(out->width) *
                  (std::max(source_info.cbitUnit, target_info.cbitUnit) / 8);
    out->pixels = static_cast<U8*>(aligned(static_cast<std::size_t>(out->height) * out->stride));
    {
        // The inner block ends the life of `rect` before the label, which is what lets the gotos
        // above jump over its initialisation.
        const PKRect rect = {0, 0, out->width, out->height};
        err = converter->Copy(converter, &rect, out->pixels, out->stride);
    }
done:
    // Released in reverse order of creation, on success and failure alike. Pixels already
    // allocated stay in `out`, whose destructor frees them.
    if (converter != nullptr) converter->Release(&converter);
    if (decoder != nullptr) decoder->Release(&decoder);
    codecs->Release(&codecs);
    return err;
}

constexpr Float kResolution = 300.0f;

// What a photo carries: Adobe RGB, XMP, Exif, GPS, IPTC and descriptive fields.
const FileMetadata& photo_metadata() {
    // Built on the first call and kept until the process ends. In a memory child that first call
    // falls in the warm-up run, so building the metadata is not counted as part of the operation.
    static const FileMetadata m = sample_metadata();
    return m;
}

// As the plug-in calls it: with a progress report for every band (here it
// only counts them).
void count_report(double, void* count) { ++*static_cast<long*>(count); }

// `image` written to `path` as the save procedure's defaults write it.
EncodeRequest request_for(const std::string& path, const Image& image) {
    EncodeRequest request = encode_request(path.c_str(), image.format(), image.size.width,
                                           image.size.height, image.stride(), image.pixels);
    // run_plain_encode sets the same resolution, so both encoders write the same value into the
    // file.
    request.xres = request.yres = kResolution;
    return request;
}

ERR run_encode_image(const std::string& path, const Image& image,
                     const FileMetadata* metadata = nullptr) {
    // The type must stay long, because count_report casts the pointer back to long. Both the
    // counter and the progress record are locals here and outlive the encode_image call that uses
    // them.
    long reports = 0;
    const EncodeProgress progress{count_report, &reports};
    EncodeRequest request = request_for(path, image);
    request.metadata = metadata;
    request.progress = &progress;
    const Error err = encode_image(request);
    benchmark::DoNotOptimize(reports);
    return err.failed() ? WMP_errFail : WMP_errSuccess;
}

// jxrlib's one-call WritePixels (the fixtures' reference encode) on
// encode_image's route: the same temporary file, sync and rename, so that
// only feeding the rows in bands differs.
ERR run_one_call_encode(const std::string& path, const Image& image) {
    PendingReplace pending;
    // From here on every path reaches abandon_replace, including the one after a successful
    // commit, so that call has to leave a committed file in place.
    if (!begin_replace(path.c_str(), &pending)) return WMP_errFileIO;
    ERR err = one_call_encode(request_for(pending.write_path, image));
    // The commit is tried only when the encode succeeded; a failed encode leaves whatever stood at
    // `path` before. A failed commit is reported as a file error.
    if (!Failed(err) && !commit_replace(&pending)) err = WMP_errFileIO;
    abandon_replace(&pending);
    return err;
}

// The same parameters written by jxrlib straight onto the target.
ERR run_plain_encode(const std::string& path, const Image& image) {
    PKFactory* streams = nullptr;
    PKCodecFactory* codecs = nullptr;
    WMPStream* stream = nullptr;
    PKImageEncode* encoder = nullptr;
    CWMIStrCodecParam record;
    const I32 w = image.size.width, h = image.size.height;
    ERR err = PKCreateFactory(&streams, PK_SDK_VERSION);
    if (Failed(err)) return err;
    if (Failed(err = PKCreateCodecFactory(&codecs, WMP_SDK_VERSION))) goto done;
    if (Failed(err = streams->CreateStreamFromFilename(&stream, path.c_str(), "wb"))) goto done;
    if (Failed(err = codecs->CreateCodec(&IID_PKImageWmpEncode,
                                         reinterpret_cast<void**>(&encoder))))
        goto done;
    // The parameters must be complete before Initialize, which reads them from this record. No
    // alpha record is passed yet, since that one lives inside the encoder.
    set_codec_params(&kDefaultSaveVals, w, h, image.format(), 0, &record, nullptr);
    // set_codec_params codes alpha for 32bppRGBA only; the alpha plane then
    // gets the image's quality.
    if (image.hdr) record.uAlphaMode = 2;
    if (Failed(err = encoder->Initialize(encoder, stream, &record, sizeof record))) goto done;
    stream = nullptr;  // the encoder's Release closes it
    // Called again to fill the encoder's own alpha parameters, now that it is initialised.
    // `record` is rewritten too, but Initialize has already been given it.
    set_codec_params(&kDefaultSaveVals, w, h, image.format(), 0, &record,
                     &encoder->WMP.wmiSCP_Alpha);
    if (Failed(err = encoder->SetPixelFormat(encoder, image.format()))) goto done;
    if (Failed(err = encoder->SetSize(encoder, w, h))) goto done;
    if (Failed(err = encoder->SetResolution(encoder, kResolution, kResolution))) goto done;
    // The whole picture goes to jxrlib in a single call, where encode_image feeds it in bands.
    err = encoder->WritePixels(encoder, static_cast<U32>(h), image.pixels, image.stride());
done:
    if (encoder != nullptr) encoder->Release(&encoder);
    if (stream != nullptr) stream->Close(&stream);
    if (codecs != nullptr) codecs->Release(&codecs);
    streams->Release(&streams);
    return err;
}

// The plain encode made as durable as encode_image's replace, which syncs
// its temporary file before the rename: shows what is left once that is paid.
ERR run_plain_encode_sync(const std::string& path, const Image& image) {
    const ERR err = run_plain_encode(path, image);
    if (Failed(err)) return err;
    // The encoder has closed its stream by now, so the file is opened again just for the sync.
    // fsync works on the file and not on the descriptor that wrote it, so it covers the data
    // written earlier.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return WMP_errFileIO;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced ? WMP_errSuccess : WMP_errFileIO;
}

// The pixels of a file that decode_image delivers as 24bppRGB.
ERR load_source(const std::string& path, Image* image) {
    // Holds the pixels until the format has been checked, so that the return for an unsupported
    // format frees them.
    Decoded decoded;
    I32 w = 0, h = 0;
    Float xres = 0, yres = 0;
    PKPixelFormatGUID format;
    int black_white = 0;
    if (decode_image(path.c_str(), &w, &h, &xres, &yres, &format, &black_white, &decoded.pixels)
            .failed())
        return WMP_errFail;
    if (!IsEqualGUID(format, GUID_PKPixelFormat24bppRGB)) return WMP_errUnsupportedFormat;
    image->size = Size{w, h};
    image->bytes_per_sample = 1;
    // Ownership moves to `image`, which must be empty. Clearing the old pointer on the next line
    // keeps the destructor of `decoded` from freeing pixels that are now in use elsewhere.
    image->pixels = decoded.pixels;
    decoded.pixels = nullptr;
    return WMP_errSuccess;
}

// ---------------------------------------------------------------- the cases

enum class Kind {
    DecodeImage,
    PlainDecode,
    // decode_image delivers the 48bppRGB file as 24bppRGB. This kind makes jxrlib do that
    // conversion as well, so that the two routes end with the same pixels.
    PlainDecodeTo24,
    EncodeImage,
    OneCallEncode,
    PlainEncode,
    PlainEncodeSync,
    DecodeThumbnail,
    InProcessJxr,
    SandboxedJxr,
};

// One measurement: what to run and on which picture. The flags select the file through Files::of
// and, for encodes, the source image.
struct Case {
    // Also the key under which the reporter stores the times and by which main finds a case, so it
    // has to be unique.
    const char* name;
    Kind kind;
    bool deep;              // on the 48bppRGB image
    bool tiny = false;      // on the 64 x 48 file: the sandbox's fixed cost
    bool metadata = false;  // a file with, or an export of, photo_metadata()
    bool hdr = false;       // on the 64bppRGBAHalf image (a planar alpha channel)
};

// The order matters. The summary reads entries 0 to 7 by position, for example 0 over 1 for
// decoding and 2 over 3 for encoding, and finds the later ones by name. New cases belong at the
// end, or those ratios compare the wrong things.
const Case kCases[] = {
    {"decode/decode_image/24bppRGB", Kind::DecodeImage, false},
    {"decode/plain/24bppRGB", Kind::PlainDecode, false},
    {"encode/encode_image/24bppRGB", Kind::EncodeImage, false},
    {"encode/plain/24bppRGB", Kind::PlainEncode, false},
    {"encode/plain_fsync/24bppRGB", Kind::PlainEncodeSync, false},
    {"decode/decode_image/48bppRGB", Kind::DecodeImage, true},
    {"decode/plain/48bppRGB", Kind::PlainDecode, true},
    {"decode/plain_to_24bppRGB/48bppRGB", Kind::PlainDecodeTo24, true},
    {"decode/decode_jxr_thumbnail_256/24bppRGB", Kind::DecodeThumbnail, false},
    {"decode/decode_jxr_in_process/24bppRGB", Kind::InProcessJxr, false},
    {"decode/decode_jxr_sandboxed/24bppRGB", Kind::SandboxedJxr, false},
    {"decode/decode_jxr_in_process/tiny", Kind::InProcessJxr, false, true},
    {"decode/decode_jxr_sandboxed/tiny", Kind::SandboxedJxr, false, true},
    {"decode/decode_image/24bppRGB+metadata", Kind::DecodeImage, false, false, true},
    {"encode/encode_image/24bppRGB+metadata", Kind::EncodeImage, false, false, true},
    {"encode/one_call/24bppRGB", Kind::OneCallEncode, false},
    {"encode/encode_image/64bppRGBAHalf", Kind::EncodeImage, false, false, false, true},
    {"encode/one_call/64bppRGBAHalf", Kind::OneCallEncode, false, false, false, true},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// Decides whether a case needs source pixels and whether its file is read or written. A new
// encoding kind has to be added here, or it would be pointed at the decoders' input file.
bool is_encode(Kind k) {
    return k == Kind::EncodeImage || k == Kind::OneCallEncode || k == Kind::PlainEncode ||
           k == Kind::PlainEncodeSync;
}

// The names of the files of one run, all directly inside `dir`. The parent and its memory children
// build them from the same folder, so they agree without passing names around. A name added here
// has to be added to remove_dir too.
struct Files {
    std::string dir;
    std::string source_image;  // empty: the made pattern
    std::string source(bool deep) const { return dir + (deep ? "/image48.jxr" : "/image24.jxr"); }
    std::string tiny(bool deep) const { return dir + (deep ? "/tiny48.jxr" : "/tiny24.jxr"); }
    std::string source_with_metadata() const { return dir + "/image24_metadata.jxr"; }
    // For encoding kinds. Each gets a file of its own, so no encode replaces another's output.
    std::string target(Kind kind) const {
        if (kind == Kind::EncodeImage) return dir + "/out_encode_image.jxr";
        if (kind == Kind::OneCallEncode) return dir + "/out_one_call.jxr";
        return dir + (kind == Kind::PlainEncodeSync ? "/out_plain_fsync.jxr" : "/out_plain.jxr");
    }
    // The file a case reads or writes.
    std::string of(const Case& c) const {
        // Checked before the other flags: the HDR cases are encodes too and would otherwise share
        // their output names with the 24bppRGB ones.
        if (c.hdr) return dir + (c.kind == Kind::OneCallEncode ? "/out_hdr_one_call.jxr"
                                                               : "/out_hdr_encode_image.jxr");
        if (is_encode(c.kind)) return c.metadata ? dir + "/out_metadata.jxr" : target(c.kind);
        if (c.tiny) return tiny(false);
        return c.metadata ? source_with_metadata() : source(c.deep);
    }
};

// One run of a case; `image` is the source for encodes.
ERR run_case(const Case& c, const std::string& file, const Image* image) {
    // The pixels are freed as this function returns, so the time of a decode includes giving its
    // memory back. Encodes and the kinds that use DecodedImage leave this empty.
    Decoded decoded;
    switch (c.kind) {
        case Kind::DecodeImage:
            return run_decode_image(file, &decoded);
        case Kind::PlainDecode:
            return run_plain_decode(file, nullptr, &decoded);
        case Kind::PlainDecodeTo24:
            return run_plain_decode(file, &GUID_PKPixelFormat24bppRGB, &decoded);
        case Kind::DecodeThumbnail:
            return run_decode_thumbnail(file);
        case Kind::EncodeImage:
            return run_encode_image(file, *image, c.metadata ? &photo_metadata() : nullptr);
        case Kind::OneCallEncode:
            return run_one_call_encode(file, *image);
        case Kind::PlainEncode:
            return run_plain_encode(file, *image);
        case Kind::PlainEncodeSync:
            return run_plain_encode_sync(file, *image);
        case Kind::InProcessJxr:
            return run_decode_jxr(file, false);
        case Kind::SandboxedJxr:
            return run_decode_jxr(file, true);
    }
    return WMP_errFail;
}


// ---------------------------------------------------------------- memory

// In a fresh process (so no heap left over from earlier work can hide
// allocations): warm up on a tiny file so code pages and one-time set-up are
// resident, build the source pixels for an encode, then measure the peak
// growth of the resident set over the operation alone.
int child_main(int case_index, const Files& files, Size size, int result_fd) {
    // The exit status names the stage that failed: 3 for the warm-up or loading the source, 4 for
    // resetting the peak, 5 for the operation itself and 6 for sending the result.
    const Case& c = kCases[case_index];
    // A picture loaded from a file brings its own size. The HDR picture is made even then, so it
    // keeps the size that was passed.
    if (!files.source_image.empty() && !c.hdr) size = Size{0, 0};
    const int bytes_per_sample = c.deep ? 2 : 1;
    Image tiny;
    if (c.hdr)
        make_hdr_image(Size{64, 48}, &tiny);
    else
        make_image(Size{64, 48}, bytes_per_sample, &tiny);
    // An encode warms up onto a name of its own, so it leaves the files of the real cases alone. A
    // decode reads the tiny file of the same bit depth, which takes it through the same conversion
    // as the large one.
    if (Failed(run_case(c, is_encode(c.kind) ? files.dir + "/tiny_out.jxr" : files.tiny(c.deep),
                        &tiny)))
        return 3;
    // Stays empty for decodes, which do not look at it.
    Image image;
    if (is_encode(c.kind)) {
        if (c.hdr) {
            make_hdr_image(size, &image);
        } else if (!c.deep && !files.source_image.empty()) {
            if (Failed(load_source(files.source_image, &image))) return 3;
        } else {
            make_image(size, bytes_per_sample, &image);
        }
    }
    // Hands freed heap memory back to the system. Left in place, it would count in `before`, and
    // the operation could reuse it without any growth showing.
    malloc_trim(0);
    // Comes after the source pixels are built and before the starting value is read. Otherwise the
    // high-water mark could still be that of the preparation.
    if (!reset_peak()) return 4;
    const long before = status_kb("VmRSS");
    const ERR err = run_case(c, files.of(c), &image);
    // The decoded pixels are already freed at this point, but a high-water mark does not go down,
    // so the peak still includes them.
    const long peak = status_kb("VmHWM");
    if (Failed(err)) return 5;
    // The sandbox's child, measured apart: its pages of pixels are the same
    // shared pages the parent holds.
    struct rusage children;
    // Covers children that have ended and been waited for, and gives the resident peak of the
    // largest one in kilobytes. The warm-up's sandbox child counts too, but its picture is tiny.
    // Without a child the value is 0.
    getrusage(RUSAGE_CHILDREN, &children);
    char text[96];
    const int len =
        std::snprintf(text, sizeof text, "%ld %ld %ld\n", before, peak, children.ru_maxrss);
    // One line of three numbers in kilobytes, in the order measure_peak scans them. It fits in a
    // pipe at once, so anything short of the full length is a failure.
    if (write(result_fd, text, static_cast<std::size_t>(len)) != len) return 6;
    return 0;
}

// Peak growth in bytes, or -1; *child_peak gets the largest child's peak
// resident set (the sandbox's decoding child), 0 for none.
long long measure_peak(int case_index, const Files& files, Size size, long long* child_peak) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // The fork alone would inherit this process's heap and resident pages. The exec below replaces
    // them, which gives the fresh process the measurement needs.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string index = std::to_string(case_index);
        const std::string w = std::to_string(size.width), h = std::to_string(size.height);
        const std::string fd = std::to_string(fds[1]);
        // Runs this same program again. With its name that makes eight arguments, the count main's
        // --child branch checks for, so both places have to change together. The pipe is opened
        // without close-on-exec, so the descriptor's number is still valid in the new program.
        execl("/proc/self/exe", "jxr_bench", "--child", index.c_str(), files.dir.c_str(),
              w.c_str(), h.c_str(), fd.c_str(), files.source_image.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when the exec failed. _exit skips the exit handlers and does not flush
        // output that the parent had buffered before the fork.
        _exit(127);
    }
    // The parent has to drop its copy of the writing end, or the read below would wait for ever
    // for the end of the data.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char text[96] = {};
    std::size_t got = 0;
    ssize_t n;
    // Reads until the child closes the pipe, as one read may return just part of the line. One
    // byte is held back, and the zeroed buffer keeps the text terminated for sscanf.
    while (got < sizeof text - 1 && (n = read(fds[0], text + got, sizeof text - 1 - got)) > 0)
        got += static_cast<std::size_t>(n);
    close(fds[0]);
    int status = 0;
    // A signal can interrupt the wait; it is then repeated, so the child is collected and its
    // status is real.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "memory child for %s failed (status %d)\n", kCases[case_index].name,
                     status);
        return -1;
    }
    long before = 0, peak = 0, children = 0;
    if (std::sscanf(text, "%ld %ld %ld", &before, &peak, &children) != 3) return -1;
    *child_peak = static_cast<long long>(children) * 1024;
    // Both figures are in kilobytes. A set that grows from 80000 to 150000 gives 70000 x 1024 =
    // 71,680,000 bytes.
    return (static_cast<long long>(peak) - before) * 1024;
}

// ---------------------------------------------------------------- timing

// Keeps the real time of each case for the summary: the median and the
// minimum over the repetitions (or the one run when not repeated).
// Whether a run failed: google-benchmark 1.8 (Debian 13) replaced
// error_occurred by skipped.
template <class R>
auto run_failed(const R& run, int) -> decltype(run.error_occurred, bool()) {
    return run.error_occurred;
}
// The fallback for a Run without error_occurred. Callers pass a literal 0, which matches int
// exactly, so the overload above wins whenever its return type is valid; otherwise it drops out
// silently and this one is left.
template <class R>
bool run_failed(const R& run, long) {
    // Compares with the zero value of the field's type, which stands for a run that was not
    // skipped, so the enumerator need not be named.
    return run.skipped != decltype(run.skipped)();
}

// Stands between Google Benchmark and the console: it records what the summary needs and passes
// the runs on to be printed as usual. It has to live until the summary has been printed.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the name given at registration. The full benchmark name would also carry suffixes
    // for iterations and repetitions and would not match kCases.
    std::map<std::string, double> median_ms;
    std::map<std::string, double> min_ms;
    // Used when there are no aggregates, as with a single repetition. With several it holds the
    // last one reported, and the maps above are asked first.
    std::map<std::string, double> single_ms;
    std::vector<std::string> failed;  // the cases a run of which failed

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            // Looks only at real runs, not at aggregates. Comparing with the last entry keeps
            // several failed repetitions in a row from listing a case more than once.
            if (run.run_type == Run::RT_Iteration && run_failed(run, 0) &&
                (failed.empty() || failed.back() != name))
                failed.push_back(name);
            // The library computes "median" itself for repeated runs, while "min" exists because
            // main registers min_of_runs under that name. The times are in milliseconds, the unit
            // main sets for each case.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_ms[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                min_ms[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !run_failed(run, 0))
                single_ms[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double median_of(const std::string& name) const { return find(median_ms, name); }
    double min_of(const std::string& name) const { return find(min_ms, name); }

private:
    // Gives -1 for a case without a time, such as one that was filtered out or failed. ratio_text
    // turns that into "n/a".
    double find(const std::map<std::string, double>& m, const std::string& name) const {
        auto it = m.find(name);
        if (it != m.end()) return it->second;
        it = single_ms.find(name);
        return it != single_ms.end() ? it->second : -1;
    }
};

// Ratios of two cases' times taken in pairs, back to back and in turns
// first, so that both halves of a pair meet the same load of the machine:
// the median and the extremes of the pairs' ratios, or -1 when a run failed.
struct PairedRatios {
    // Negative until a full set of pairs has succeeded; the summary prints "n/a" for that.
    double median = -1;
    double lowest = -1;
    double highest = -1;
};

// Counts the calling thread alone. Time spent waiting for the disk, in other threads or in a child
// process is left out.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall-clock seconds of one run, or this thread's CPU seconds when `cpu`.
double seconds_of(const Case& c, const std::string& file, const Image* image, bool cpu,
                  bool* failed) {
    // Both clocks are read whichever is wanted, so the two kinds of measurement go through the
    // same steps.
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    // The flag is set but not cleared here, so one flag can collect the failures of a whole
    // series.
    if (Failed(run_case(c, file, image))) *failed = true;
    if (cpu) return thread_cpu_seconds() - cpu_start;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PairedRatios paired_ratios(const Case& a, const Case& b, const Files& files, const Image* image,
                           int pairs, bool cpu) {
    std::vector<double> ratios;
    bool failed = false;
    for (int i = 0; i < pairs && !failed; ++i) {
        double ta = 0, tb = 0;
        // The order alternates: a b, b a, a b and so on. A cost that falls on whichever case runs
        // first, or second, is then spread over both sides of the ratio.
        if (i % 2 == 0) {
            ta = seconds_of(a, files.of(a), image, cpu, &failed);
            tb = seconds_of(b, files.of(b), image, cpu, &failed);
        } else {
            tb = seconds_of(b, files.of(b), image, cpu, &failed);
            ta = seconds_of(a, files.of(a), image, cpu, &failed);
        }
        // Above 1 means `a` was slower: 1.02 is two percent more time than `b`.
        ratios.push_back(ta / tb);
    }
    PairedRatios r;
    // One failed run discards the whole series, and the result keeps its -1 values.
    if (failed || ratios.empty()) return r;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    // Nine ratios give the fifth, ratios[4]; four give the mean of ratios[1] and ratios[2]. The
    // ratios have to be sorted first.
    r.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    r.lowest = ratios.front();
    r.highest = ratios.back();
    return r;
}

// Other work on the machine only ever adds time, so the fastest repetition
// is the steadiest figure beside the median.
double min_of_runs(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

bool parse_size(const char* text, Size* size) {
    // Accepts "6000x4000", or a plain "0" for no picture. A caller that needs a real size checks
    // the width afterwards, as main does for --size. On failure *size is unchanged.
    int w = 0, h = 0;
    if (std::strcmp(text, "0") == 0) {
        *size = Size{0, 0};
        return true;
    }
    if (std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    *size = Size{w, h};
    return true;
}

bool starts_with(const char* s, const char* prefix, const char** rest) {
    // On a match *rest points into `s` itself, just after the prefix, so it lives as long as the
    // argument does: "--size=60x40" gives "60x40". Without a match it is not touched.
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

// rmdir removes only an empty folder, so a file name missing from this list would leave the folder
// behind. Names that were not written in this run simply fail to be removed. main does not call
// this for a folder given with --keep.
void remove_dir(const std::string& dir) {
    for (const char* name : {"/image24.jxr", "/image48.jxr", "/tiny24.jxr", "/tiny48.jxr",
                             "/tiny_out.jxr", "/out_encode_image.jxr", "/out_plain.jxr",
                             "/image24_metadata.jxr", "/out_metadata.jxr",
                             "/out_plain_fsync.jxr", "/out_one_call.jxr",
                             "/out_hdr_encode_image.jxr", "/out_hdr_one_call.jxr"})
        std::remove((dir + name).c_str());
    rmdir(dir.c_str());
}

// Compares row by row, because the strides may differ. For the 48bppRGB file at 3000 columns the
// plain decode has rows 18000 bytes apart and decode_image 9000, and in both the first 9000 bytes
// are the pixels.
bool same_pixels(const Decoded& a, const Decoded& b, U32 row_bytes) {
    if (a.width != b.width || a.height != b.height) return false;
    for (I32 y = 0; y < a.height; ++y)
        if (std::memcmp(a.pixels + static_cast<std::size_t>(y) * a.stride,
                        b.pixels + static_cast<std::size_t>(y) * b.stride, row_bytes) != 0)
            return false;
    return true;
}

// Missing times arrive as -1, and a zero divisor is caught as well.
std::string ratio_text(double a, double b) {
    if (a <= 0 || b <= 0) return "n/a";
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", a / b);
    return t;
}

// Megabytes of a million bytes, so 72,000,000 is shown as 72.0.
double mb(long long bytes) { return static_cast<double>(bytes) / 1e6; }

// decode_image tells the user about lost bit depth on every 48bpp decode.
void drop_messages(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
    // Set before the branches below, so that it also holds in the memory children, which come
    // through main again.
    g_log_set_handler(nullptr, G_LOG_LEVEL_MESSAGE, drop_messages, nullptr);
    // Comes before any option parsing: a child gets its arguments from measure_peak by position.
    // The last one is an empty string when the picture is the made pattern.
    if (argc == 8 && std::strcmp(argv[1], "--child") == 0) {
        const Files files{argv[3], argv[7]};
        return child_main(std::atoi(argv[2]), files, Size{std::atoi(argv[4]), std::atoi(argv[5])},
                          std::atoi(argv[6]));
    }

    // One-shot modes for bench/host_bench.sh.
    {
        const char* file = nullptr;
        if (argc == 2 && starts_with(argv[1], "--plain-decode=", &file)) {
            const auto t0 = std::chrono::steady_clock::now();
            Decoded decoded;
            const ERR err = run_plain_decode(file, nullptr, &decoded);
            // Taken before the pixels are freed, so the time covers opening the file, decoding and
            // allocating, but not the release.
            const std::chrono::duration<double> secs = std::chrono::steady_clock::now() - t0;
            if (Failed(err)) {
                std::fprintf(stderr, "decoding %s failed: %ld\n", file, static_cast<long>(err));
                return 1;
            }
            // The number stands alone on standard output, with error messages kept to standard
            // error, so a script can read it directly.
            std::printf("%.4f\n", secs.count());
            return 0;
        }
        Size size{6000, 4000};
        const char* v = nullptr;
        // The size has to come first and the file second. Any other arrangement falls through to
        // the option loop.
        if (argc == 3 && starts_with(argv[1], "--size=", &v) && parse_size(v, &size) &&
            starts_with(argv[2], "--write-hdr=", &file)) {
            Image hdr;
            make_hdr_image(size, &hdr);
            const ERR err = run_plain_encode(file, hdr);
            if (Failed(err)) {
                std::fprintf(stderr, "encoding %s failed: %ld\n", file, static_cast<long>(err));
                return 1;
            }
            return 0;
        }
    }

    Options opt;
    std::vector<char*> rest{argv[0]};
    bool interleave_given = false;
    // An option whose value is rejected does not reach its `continue`. It falls through to the
    // check for Google Benchmark's own flags, fails that too, and ends in the usage message.
    for (int i = 1; i < argc; ++i) {
        const char* v = nullptr;
        if (starts_with(argv[i], "--size=", &v) && parse_size(v, &opt.size) && opt.size.width > 0)
            continue;
        if (starts_with(argv[i], "--deep-size=", &v) && parse_size(v, &opt.deep)) continue;
        if (starts_with(argv[i], "--iterations=", &v) && (opt.iterations = std::atoi(v)) > 0)
            continue;
        if (starts_with(argv[i], "--repetitions=", &v) && (opt.repetitions = std::atoi(v)) > 0)
            continue;
        if (starts_with(argv[i], "--keep=", &v) && *v != '\0') {
            opt.keep = v;
            continue;
        }
        if (starts_with(argv[i], "--source=", &v) && *v != '\0') {
            opt.source = v;
            continue;
        }
        if (std::strcmp(argv[i], "--no-memory") == 0) {
            opt.memory = false;
            continue;
        }
        // There is no `continue` here: the flag still has to be passed on to Google Benchmark
        // below. It is only noted, so that the default is not added on top of the user's choice.
        if (starts_with(argv[i], "--benchmark_enable_random_interleaving", &v))
            interleave_given = true;
        if (std::strncmp(argv[i], "--benchmark_", 12) != 0) {
            std::fprintf(stderr,
                         "usage: %s [--size=WxH] [--deep-size=WxH|0] [--iterations=N] "
                         "[--repetitions=N] [--keep=DIR] [--source=FILE.jxr] [--no-memory] "
                         "[--benchmark_...]\n",
                         argv[0]);
            return 1;
        }
        rest.push_back(argv[i]);
    }
    // Repetitions of the cases take turns, so a slow phase of the machine
    // falls on both sides of a ratio alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!interleave_given && opt.repetitions > 1) rest.push_back(interleave);
    // Counted before the null is added, as argv has a terminating null that argc leaves out.
    int bench_argc = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&bench_argc, rest.data());

    Files files;
    if (!opt.keep.empty()) {
        files.dir = opt.keep;
        // A folder that already exists is fine, and files of the same names in it are overwritten.
        if (mkdir(files.dir.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(files.dir.c_str());
            return 1;
        }
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                            "/jxr_bench.XXXXXX";
        // mkdtemp replaces the X's inside the string itself, so `templ` holds the real name
        // afterwards.
        if (mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        files.dir = templ;
    }
    const bool with_deep = opt.deep.width > 0;

    // The files every decode reads, written once by the plug-in's encoder.
    Image image, deep, hdr;
    if (opt.source.empty()) std::printf("Making a %dx%d 24bppRGB image\n", opt.size.width, opt.size.height);
    if (with_deep) std::printf("Making a %dx%d 48bppRGB image\n", opt.deep.width, opt.deep.height);
    std::printf("Files in %s\n", files.dir.c_str());
    std::fflush(stdout);
    if (!opt.source.empty()) {
        files.source_image = opt.source;
        if (Failed(load_source(opt.source, &image))) {
            std::fprintf(stderr, "%s: not a 24bppRGB JPEG XR file decode_image can read\n",
                         opt.source.c_str());
            return 1;
        }
        // From here on the loaded picture's size is the one in force, for the HDR image, the
        // memory children and the summary alike.
        opt.size = image.size;
        std::printf("Pixels of %s: %dx%d\n", opt.source.c_str(), opt.size.width,
                    opt.size.height);
    } else {
        make_image(opt.size, 1, &image);
    }
    if (with_deep) make_image(opt.deep, 2, &deep);
    std::printf("Making a %dx%d 64bppRGBAHalf image\n", opt.size.width, opt.size.height);
    std::fflush(stdout);
    make_hdr_image(opt.size, &hdr);
    {
        Image tiny24, tiny48;
        make_image(Size{64, 48}, 1, &tiny24);
        make_image(Size{64, 48}, 2, &tiny48);
        // Each step runs only if the ones before it succeeded, so `err` keeps the first failure.
        // These files have to exist before the comparison below, the timings and the memory
        // children.
        ERR err = run_encode_image(files.source(false), image);
        if (!Failed(err))
            err = run_encode_image(files.source_with_metadata(), image, &photo_metadata());
        if (!Failed(err)) err = run_encode_image(files.tiny(false), tiny24);
        if (!Failed(err)) err = run_encode_image(files.tiny(true), tiny48);
        if (!Failed(err) && with_deep) err = run_encode_image(files.source(true), deep);
        if (Failed(err)) {
            std::fprintf(stderr, "encode_image failed: %ld\n", static_cast<long>(err));
            return 1;
        }
    }

    // Both decoders must deliver the same pixels, or the times say nothing.
    {
        Decoded ours, plain;
        // Three bytes per pixel are compared in each row, whatever the stride.
        if (Failed(run_decode_image(files.source(false), &ours)) ||
            Failed(run_plain_decode(files.source(false), nullptr, &plain)) ||
            !same_pixels(ours, plain, static_cast<U32>(opt.size.width) * 3)) {
            std::fprintf(stderr, "decode_image and plain jxrlib disagree on 24bppRGB\n");
            return 1;
        }
    }
    if (with_deep) {
        Decoded ours, plain;
        // decode_image delivers 24bppRGB here, so the plain route is asked to convert to the same
        // format. Its own 48-bit pixels could not be compared byte for byte.
        if (Failed(run_decode_image(files.source(true), &ours)) ||
            Failed(run_plain_decode(files.source(true), &GUID_PKPixelFormat24bppRGB, &plain)) ||
            !same_pixels(ours, plain, static_cast<U32>(opt.deep.width) * 3)) {
            std::fprintf(stderr, "decode_image and plain jxrlib disagree on 48bppRGB\n");
            return 1;
        }
    }
    // For display only; -1 when the file cannot be opened.
    const long long source_size = [&] {
        FILE* f = std::fopen(files.source(false).c_str(), "rb");
        if (f == nullptr) return -1LL;
        std::fseek(f, 0, SEEK_END);
        const long long n = std::ftell(f);
        std::fclose(f);
        return n;
    }();
    std::printf("24bppRGB file: %lld bytes (quality %d)\n", source_size, kDefaultSaveVals.quality);

    for (const Case& c : kCases) {
        if (c.deep && !with_deep) continue;
        const Image* src = c.hdr ? &hdr : c.deep ? &deep : &image;
        const std::string file = files.of(c);
        // The lambda runs after this loop has ended. The file name and the pointer are therefore
        // captured by value, while `c` may be a reference because kCases lasts as long as the
        // program, and the images live until main returns.
        benchmark::RegisterBenchmark(c.name,
                                     [&c, src, file](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const ERR err = run_case(c, file, src);
                                             if (Failed(err)) {
                                                 // SkipWithError marks the run as failed but does not
                                                 // leave the loop, hence the break. The reporter
                                                 // picks the mark up, and the program then ends with
                                                 // status 1.
                                                 state.SkipWithError("jxrlib call failed");
                                                 break;
                                             }
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(opt.iterations)
            ->Repetitions(opt.repetitions)
            ->ComputeStatistics("min", min_of_runs);
    }
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Banded writing against jxrlib's one call, in pairs as well: on a busy
    // machine the spread between repetitions hides a difference of a few %.
    const auto case_named = [](const char* name) -> const Case& {
        // The names passed in have to match kCases exactly, as an unknown one yields the first
        // case.
        for (const Case& c : kCases)
            if (std::strcmp(c.name, name) == 0) return c;
        return kCases[0];
    };
    std::printf("Timing banded against one-call encodes in %d pairs each\n", opt.repetitions);
    std::fflush(stdout);
    PairedRatios paired_rgb[2], paired_hdr[2];  // wall clock, then CPU time
    // Each series runs two encodes per pair. With nine repetitions that is 18 encodes, and 72 over
    // the four series. They run whatever filter was given to Google Benchmark.
    for (int cpu = 0; cpu < 2; ++cpu) {
        paired_rgb[cpu] = paired_ratios(case_named("encode/encode_image/24bppRGB"),
                                        case_named("encode/one_call/24bppRGB"), files, &image,
                                        opt.repetitions, cpu != 0);
        paired_hdr[cpu] = paired_ratios(case_named("encode/encode_image/64bppRGBAHalf"),
                                        case_named("encode/one_call/64bppRGBAHalf"), files, &hdr,
                                        opt.repetitions, cpu != 0);
    }

    long long peaks[kCaseCount], child_peaks[kCaseCount];
    for (int i = 0; i < kCaseCount; ++i) {
        // -1 marks a figure that was not measured, and the summary leaves out the lines that would
        // need it. The tiny cases are skipped because they serve to time the sandbox's fixed cost.
        peaks[i] = child_peaks[i] = -1;
        if (!opt.memory || (kCases[i].deep && !with_deep) || kCases[i].tiny) continue;
        peaks[i] = measure_peak(i, files, kCases[i].deep ? opt.deep : opt.size, &child_peaks[i]);
    }

    // The alpha plane that banded writing holds in memory until the end.
    long long alpha_plane_bytes = -1;
    {
        std::vector<U8> file;
        // Reads the file that the HDR encodes left behind, so it has to come before the folder is
        // removed.
        if (read_file_bytes(files.dir + "/out_hdr_encode_image.jxr", &file)) {
            const std::size_t start = container_value_offset(file, WMP_tagAlphaOffset);
            const std::size_t end = container_value_offset(file, WMP_tagAlphaByteCount);
            auto u32 = [&](std::size_t at) {
                // Copied byte by byte, because the offset need not be a multiple of four.
                U32 v = 0;
                std::memcpy(&v, file.data() + at, 4);
                return static_cast<long long>(v);
            };
            // jxrlib records where the plane ends under its "byte count".
            if (start != 0 && end != 0) alpha_plane_bytes = u32(end) - u32(start);
        }
    }

    // The last use of the files: the summary below works from figures already in memory.
    if (opt.keep.empty()) remove_dir(files.dir);

    // ------------------------------------------------------------ summary
    auto med = [&](int i) { return reporter.median_of(kCases[i].name); };
    const auto index_of = [](const char* name) {
        // As with case_named, a name that is not in the table gives entry 0, so a renamed case has
        // to be renamed here as well.
        for (int i = 0; i < kCaseCount; ++i)
            if (std::strcmp(kCases[i].name, name) == 0) return i;
        return 0;
    };
    const int thumbnail = index_of("decode/decode_jxr_thumbnail_256/24bppRGB");
    const int decode_metadata = index_of("decode/decode_image/24bppRGB+metadata");
    const int encode_metadata = index_of("encode/encode_image/24bppRGB+metadata");
    auto low = [&](int i) { return reporter.min_of(kCases[i].name); };
    const long long buffer = static_cast<long long>(image.bytes());
    std::printf("\n== Summary: %dx%d 24bppRGB, quality %d, %d iteration(s) x %d repetition(s) ==\n",
                opt.size.width, opt.size.height, kDefaultSaveVals.quality, opt.iterations,
                opt.repetitions);
    std::printf("height x stride = %lld bytes\n\n", buffer);
    std::printf("%-42s %11s %9s %14s %9s\n", "operation", "median (ms)", "min (ms)",
                "peak (bytes)", "peak (MB)");
    // Times and peaks that are missing appear as -1 in this table.
    for (int i = 0; i < kCaseCount; ++i) {
        if (kCases[i].deep && !with_deep) continue;
        std::printf("%-42s %11.1f %9.1f %14lld %9.1f\n", kCases[i].name, med(i), low(i), peaks[i],
                    peaks[i] >= 0 ? mb(peaks[i]) : -1.0);
    }

    // The goal is printed beside the value for the reader. Nothing compares the two, so a missed
    // goal does not change the exit status.
    auto line = [](const char* what, const std::string& value, const char* goal) {
        std::printf("%-56s %10s %8s\n", what, value.c_str(), goal);
    };
    // The part may be negative when the first route needed less memory than the second. 3,600,000
    // of 72,000,000 bytes gives "5.00%".
    auto percent = [](long long part, long long whole) {
        char t[32];
        std::snprintf(t, sizeof t, "%.2f%%", 100.0 * static_cast<double>(part) / whole);
        return std::string(t);
    };
    std::printf("\n%-56s %10s %8s\n", "ratio", "value", "goal");
    line("time decode_image / plain, 24bppRGB (medians)", ratio_text(med(0), med(1)), "<= 1.05");
    line("time decode_image / plain, 24bppRGB (minimums)", ratio_text(low(0), low(1)), "<= 1.05");
    line("time encode_image / plain, 24bppRGB (medians)", ratio_text(med(2), med(3)), "<= 1.05");
    line("time encode_image / plain, 24bppRGB (minimums)", ratio_text(low(2), low(3)), "<= 1.05");
    line("time thumbnail 256 / decode_image, 24bppRGB (medians)", ratio_text(med(thumbnail), med(0)),
         "<= 0.05");
    line("time thumbnail 256 / decode_image, 24bppRGB (minimums)", ratio_text(low(thumbnail), low(0)),
         "<= 0.05");
    line("time encode_image / plain with fsync (medians)", ratio_text(med(2), med(4)), "info");
    line("time encode_image / plain with fsync (minimums)", ratio_text(low(2), low(4)), "info");
    if (peaks[0] >= 0 && peaks[1] >= 0)
        line("peak (decode_image - plain) / (height x stride)", percent(peaks[0] - peaks[1], buffer),
             "<= 10%");
    if (peaks[2] >= 0 && peaks[3] >= 0) {
        // The source pixels were resident before the measurement began, so this peak is already
        // what the encode needs on top of them.
        line("peak encode_image beyond its pixels / (height x stride)", percent(peaks[2], buffer),
             "<< 100%");
        line("peak (encode_image - plain) / (height x stride)", percent(peaks[2] - peaks[3], buffer),
             "~ 0%");
    }
    line("time decode_image with / without metadata (medians)", ratio_text(med(decode_metadata), med(0)),
         "~ 1");
    line("time decode_image with / without metadata (minimums)", ratio_text(low(decode_metadata), low(0)),
         "~ 1");
    line("time encode_image with / without metadata (medians)", ratio_text(med(encode_metadata), med(2)),
         "~ 1");
    line("time encode_image with / without metadata (minimums)", ratio_text(low(encode_metadata), low(2)),
         "~ 1");
    // Feeding jxrlib in bands, with a progress report per band, beside its
    // one-call WritePixels on the same route to the file.
    {
        const int banded = index_of("encode/encode_image/24bppRGB");
        const int one_call = index_of("encode/one_call/24bppRGB");
        const int banded_hdr = index_of("encode/encode_image/64bppRGBAHalf");
        const int one_call_hdr = index_of("encode/one_call/64bppRGBAHalf");
        // Eight bytes per pixel, so 192,000,000 for 6000 x 4000. The 24bppRGB buffer would make
        // the HDR percentages too large.
        const long long hdr_buffer = static_cast<long long>(hdr.bytes());
        line("time banded / one call, 24bppRGB (medians)", ratio_text(med(banded), med(one_call)),
             "<= 1.02");
        line("time banded / one call, 24bppRGB (minimums)", ratio_text(low(banded), low(one_call)),
             "<= 1.02");
        line("time banded / one call, 64bppRGBAHalf (medians)",
             ratio_text(med(banded_hdr), med(one_call_hdr)), "<= 1.02");
        line("time banded / one call, 64bppRGBAHalf (minimums)",
             ratio_text(low(banded_hdr), low(one_call_hdr)), "<= 1.02");
        // Prints two lines per series: the median against the goal, then the range the pairs
        // covered, which shows how far the median can be relied on.
        auto paired = [&](const char* what, const PairedRatios& r) {
            char t[64];
            std::snprintf(t, sizeof t, "%.3f", r.median);
            line(what, r.median > 0 ? t : "n/a", "<= 1.02");
            std::snprintf(t, sizeof t, "%.3f..%.3f", r.lowest, r.highest);
            line("  the pairs' ratios from .. to", r.median > 0 ? t : "n/a", "info");
        };
        paired("time banded / one call, 24bppRGB (median of pairs)", paired_rgb[0]);
        paired("time banded / one call, 64bppRGBAHalf (median of pairs)", paired_hdr[0]);
        paired("CPU time banded / one call, 24bppRGB (median of pairs)", paired_rgb[1]);
        paired("CPU time banded / one call, 64bppRGBAHalf (median of pairs)", paired_hdr[1]);
        auto megabytes = [](long long bytes) {
            char t[32];
            std::snprintf(t, sizeof t, "%.1f MB", mb(bytes));
            return std::string(t);
        };
        if (peaks[banded] >= 0 && peaks[one_call] >= 0) {
            line("peak banded - one call, 24bppRGB", megabytes(peaks[banded] - peaks[one_call]),
                 "~ 0");
            line("peak (banded - one call) / (height x stride), 24bppRGB",
                 percent(peaks[banded] - peaks[one_call], buffer), "~ 0%");
        }
        if (peaks[banded_hdr] >= 0 && peaks[one_call_hdr] >= 0) {
            line("peak banded - one call, 64bppRGBAHalf",
                 megabytes(peaks[banded_hdr] - peaks[one_call_hdr]), "info");
            line("peak (banded - one call) / (height x stride), 64bppRGBAHalf",
                 percent(peaks[banded_hdr] - peaks[one_call_hdr], hdr_buffer), "<< 100%");
        }
        if (alpha_plane_bytes >= 0)
            line("its alpha plane, held in memory until the end", megabytes(alpha_plane_bytes),
                 "info");
    }
    if (with_deep) {
        // The size of the 48-bit source, six bytes per pixel. At 3000 x 2000 that is 36,000,000
        // bytes, twice what decode_image's 24-bit result takes.
        const long long deep_buffer = static_cast<long long>(deep.bytes());
        line("time decode_image / plain, 48bppRGB own format (medians)", ratio_text(med(5), med(6)),
             "info");
        line("time decode_image / plain to 24bppRGB, 48bppRGB (medians)",
             ratio_text(med(5), med(7)), "info");
        if (peaks[5] >= 0 && peaks[6] >= 0)
            line("peak (decode_image - plain) / (h x stride), 48bppRGB",
                 percent(peaks[5] - peaks[6], deep_buffer), "info");
    }
    // The sandbox beside the in-process decode, side by side in this run.
    const int in_process = index_of("decode/decode_jxr_in_process/24bppRGB");
    const int sandboxed = index_of("decode/decode_jxr_sandboxed/24bppRGB");
    const int tiny_in_process = index_of("decode/decode_jxr_in_process/tiny");
    const int tiny_sandboxed = index_of("decode/decode_jxr_sandboxed/tiny");
    line("time sandboxed / in process, 24bppRGB (medians)", ratio_text(med(sandboxed), med(in_process)),
         "<= 1.03");
    line("time sandboxed / in process, 24bppRGB (minimums)",
         ratio_text(low(sandboxed), low(in_process)), "<= 1.03");
    auto ms = [](double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f ms", v);
        return std::string(t);
    };
    // A difference and not a ratio: on so small a file the decode itself takes little, and what
    // remains is the cost of starting and ending the sandbox.
    line("sandbox's fixed cost, 64 x 48 file (medians)",
         ms(med(tiny_sandboxed) - med(tiny_in_process)), "< 2 ms");
    line("sandbox's fixed cost, 64 x 48 file (minimums)",
         ms(low(tiny_sandboxed) - low(tiny_in_process)), "< 2 ms");
    if (peaks[in_process] >= 0 && peaks[sandboxed] >= 0) {
        line("peak (sandboxed parent - in process) / (height x stride)",
             percent(peaks[sandboxed] - peaks[in_process], buffer), "~ 0%");
        // The child's figure is its whole resident set, including the pages it shares with the
        // parent, while the other peaks are growth over a starting value.
        line("peak of the sandbox's child / (height x stride)",
             percent(child_peaks[sandboxed], buffer), "info");
        line("peak (child - in process) / (height x stride)",
             percent(child_peaks[sandboxed] - peaks[in_process], buffer), "info");
    }
    if (opt.memory)
        std::printf("\nPeak: growth of VmHWM over VmRSS across the operation alone, each in a fresh\n"
                    "process after a warm-up on a tiny file; an encode's source pixels are\n"
                    "resident before it starts, so its peak is what it needs beyond them.\n");
    benchmark::Shutdown();
    // A case that failed leaves its ratios n/a: say so, and fail.
    for (const std::string& name : reporter.failed)
        std::fprintf(stderr, "jxr_bench: %s failed\n", name.c_str());
    // Reflects the benchmark runs alone. A memory figure that could not be taken shows as -1 above
    // and leaves the status at 0.
    return reporter.failed.empty() ? 0 : 1;
}
