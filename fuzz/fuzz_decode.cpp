// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a file through decode_image, then the checks a caller
// relies on: the promised buffer size, one of the four layouts, bilevel
// samples of 0 or 1, reorienting and back, and nothing left allocated. The
// same bytes then go through the preview decoding, at a size taken from the
// input, with its box filter.
// POSIX headers first: jxrlib's annotation macros break them when they come later.
#include <sys/mman.h>
#include <unistd.h>

#include <glib.h>

#include <cstdlib>
#include <string>

#include "alloc_guard.h"
#include "core/jxr/sizes.h"
#include "core/decode/decode_testing.h"
#include "core/decode/orientation.h"
#include "core/decode/thumbnail.h"

#include "fuzz_check.h"

namespace {

int g_fd = -1;
std::string g_path;


// Messages (the bit-depth notice) are expected; anything louder from our
// code is a fault.
void log_handler(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::fprintf(stderr, "glib %s: %s\n", domain ? domain : "", text);
        fuzz_fail("glib warning or critical");
    }
}

// The file jxrlib opens by name: a memfd, reached again through /proc.
// decode_jxr of the input; a cause it gives must be a sentence shorter than
// 128 bytes, with no NUL inside.
Error decode_checked(const DecodeOptions& options, DecodedImage* image) {
    Error error = decode_jxr(g_path.c_str(), options, image);
    CHECK(error.cause.size() < 128 && error.cause.find('\0') == std::string::npos);
    CHECK(error.failed() || error.cause.empty());
    return error;
}

void write_input(const uint8_t* data, size_t size) {
    CHECK(ftruncate(g_fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(g_fd, data + done, size - done, static_cast<off_t>(done));
        CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
}

U32 target_bytes_per_pixel(const PKPixelFormatGUID& f) {
    if (IsEqualGUID(f, GUID_PKPixelFormat32bppRGBA)) return 4;
    if (IsEqualGUID(f, GUID_PKPixelFormat24bppRGB)) return 3;
    if (IsEqualGUID(f, GUID_PKPixelFormat8bppGray)) return 1;
    if (IsEqualGUID(f, GUID_PKPixelFormatBlackWhite)) return 1;
    return 0;
}

U8* copy_aligned(const U8* src, std::size_t size) {
    void* p = nullptr;
    CHECK(!Failed(PKAllocAligned(&p, size, 128)) && p != nullptr);
    std::memcpy(p, src, size);
    return static_cast<U8*>(p);
}

void free_aligned(U8* p) {
    void* v = p;
    PKFreeAligned(&v);
}

// Undoes each orientation: the flips and the two mirror-like turns are their
// own inverse, and a quarter turn clockwise is undone by three more.
constexpr ORIENTATION kInverse[O_MAX] = {O_NONE, O_FLIPV,      O_FLIPH,      O_FLIPVH,
                                         O_RCW_FLIPVH, O_RCW_FLIPV, O_RCW_FLIPH, O_RCW};

void check_orientation(ORIENTATION o, U32 bpp, I32 w, I32 h, const U8* pixels, std::size_t size) {
    U8* turned = copy_aligned(pixels, size);
    I32 tw = w, th = h;
    CHECK(apply_orientation(o, bpp, &tw, &th, &turned) == WMP_errSuccess);
    const bool swapped = (o & 4) != 0;
    CHECK(tw == (swapped ? h : w) && th == (swapped ? w : h));
    guard_check(turned);
    I32 bw = tw, bh = th;
    CHECK(apply_orientation(kInverse[o], bpp, &bw, &bh, &turned) == WMP_errSuccess);
    CHECK(bw == w && bh == h);
    guard_check(turned);
    CHECK(std::memcmp(turned, pixels, size) == 0);
    free_aligned(turned);
}

void check_bad_orientations(U32 bpp, I32 w, I32 h, U8* pixels) {
    // Only values the enum can hold (0..15): others are undefined in C++ already.
    const int bad[] = {O_MAX, 15};
    for (int b : bad) {
        I32 tw = w, th = h;
        U8* p = pixels;
        CHECK(apply_orientation(static_cast<ORIENTATION>(b), bpp, &tw, &th, &p) ==
              WMP_errInvalidParameter);
        CHECK(tw == w && th == h && p == pixels);
    }
}

// Reads every byte of an 8-bit preview (ASan reports a short buffer).
void touch(const DecodedImage& image) {
    std::size_t bytes = 0;
    CHECK(checked_mul(static_cast<std::size_t>(image.width) * pixel_bytes(image.layout),
                      static_cast<std::size_t>(image.height), &bytes));
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += image.pixels.get()[i];
    volatile unsigned sink = sum;
    (void)sink;
    if (image.layout.bilevel)
        for (std::size_t i = 0; i < bytes; ++i) CHECK(image.pixels.get()[i] <= 1);
}

void check_preview(U32 preview) {
    const std::size_t live = guard_live_blocks();
    {
        DecodeOptions options;
        options.thumbnail_size = preview;
        DecodedImage image;
        Error err = decode_checked(options, &image);
        if (err.failed()) {
            CHECK(image.pixels == nullptr);
        } else {
            CHECK(image.pixels != nullptr);
            CHECK(image.layout.sample == SampleType::U8 && !image.layout.linear);
            const I32 r = static_cast<I32>(image.reduction);
            CHECK(r >= 1 && r <= static_cast<I32>(kLargestReduction));
            CHECK(image.width == (image.full_width + r - 1) / r);
            CHECK(image.height == (image.full_height + r - 1) / r);
            guard_check(image.pixels.get());
            touch(image);
            err = shrink_to_thumbnail(preview, &image);
            if (!err.failed()) {
                const I32 want = static_cast<I32>(
                    thumbnail_reduction(image.full_width, image.full_height, preview));
                CHECK(image.width == (image.full_width + want - 1) / want);
                CHECK(image.height == (image.full_height + want - 1) / want);
                guard_check(image.pixels.get());
                touch(image);
            }
        }
    }
    CHECK(guard_live_blocks() == live);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fd = memfd_create("fuzz-jxr", 0);
    if (g_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    g_log_set_default_handler(log_handler, nullptr);
    return 0;
}

// The full-precision layouts: their own row conversions, widening in place.
void check_full_precision(std::size_t live) {
    DecodedImage image;
    DecodeOptions options;
    options.depth = DecodeDepth::Full;
    const Error err = decode_checked(options, &image);
    if (err.failed()) {
        CHECK(image.pixels == nullptr);
    } else {
        CHECK(image.pixels != nullptr);
        CHECK(image.width > 0 && image.height > 0);
        std::size_t row = 0, bytes = 0;
        CHECK(checked_mul(static_cast<std::size_t>(image.width), pixel_bytes(image.layout), &row));
        CHECK(checked_mul(row, static_cast<std::size_t>(image.height), &bytes));
        guard_check(image.pixels.get());
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i) sum += image.pixels.get()[i];
        volatile unsigned sink = sum;
        (void)sink;
        image.pixels.reset();
    }
    CHECK(guard_live_blocks() == live);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_input(data, size);
    const std::size_t live = guard_live_blocks();
    check_full_precision(live);

    I32 w = -7, h = -7;
    Float xres = 0, yres = 0;
    PKPixelFormatGUID format = {};
    int black_white = -7;
    U8* pixels = reinterpret_cast<U8*>(&w);  // must be overwritten with null or a buffer
    const Error err =
        decode_image(g_path.c_str(), &w, &h, &xres, &yres, &format, &black_white, &pixels);
    static const bool trace = std::getenv("JXR_FUZZ_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "decode_image: code %d, %d x %d\n", static_cast<int>(err.code), w, h);

    // A preview size from the input: 1 to 256, so every reduction is reached.
    const U32 preview = size > 0 ? 1u + data[size / 2] : 1u;
    if (err.failed()) {
        CHECK(pixels == nullptr);
        CHECK(err.cause.size() < 128 && err.cause.find('\0') == std::string::npos);
        CHECK(guard_live_blocks() == live);
        check_preview(preview);
        return 0;
    }

    CHECK(pixels != nullptr);
    CHECK(err.cause.empty());
    CHECK(w > 0 && h > 0);
    const U32 bpp = target_bytes_per_pixel(format);
    CHECK(bpp != 0);
    std::size_t row = 0, bytes = 0;
    CHECK(checked_mul(static_cast<std::size_t>(w), bpp, &row));
    CHECK(checked_mul(row, static_cast<std::size_t>(h), &bytes));
    guard_check(pixels);  // jxrlib wrote nothing past the buffer it was given

    // Every byte the caller will read (ASan reports a short buffer).
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
    if (IsEqualGUID(format, GUID_PKPixelFormatBlackWhite)) {
        for (std::size_t i = 0; i < bytes; ++i) CHECK(pixels[i] <= 1);
    }

    check_bad_orientations(bpp, w, h, pixels);
    if (bytes <= (std::size_t{64} << 10)) {
        for (int o = O_FLIPV; o < O_MAX; ++o)
            check_orientation(static_cast<ORIENTATION>(o), bpp, w, h, pixels, bytes);
    } else if (bytes <= (std::size_t{4} << 20)) {
        const int o = 1 + static_cast<int>(data[size - 1] % 7);
        check_orientation(static_cast<ORIENTATION>(o), bpp, w, h, pixels, bytes);
    }

    void* v = pixels;
    PKFreeAligned(&v);
    CHECK(guard_live_blocks() == live);
    check_preview(preview);
    return 0;
}
