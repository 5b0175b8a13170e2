// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as the settings block from the host's store, the encoder
// parameters made from it, bilevel packing at any size, the size arithmetic
// and the pixel-format lookups.
// POSIX headers first: jxrlib's annotation macros break them when they come later.
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <cstdlib>

#include "alloc_guard.h"
#include "core/jxr/sizes.h"
#include "core/decode/decode_testing.h"
#include "core/decode/format_names.h"
#include "core/encode/codec_params.h"
#include "core/settings/full_precision_vals.h"
#include "core/settings/save_vals.h"

#include "fuzz_check.h"

namespace {


// Bilevel buffers are really allocated up to this size; above it only the
// refusal of sizes that cannot be had is checked.
constexpr std::size_t kBufferCap = std::size_t{4} << 20;

const PKPixelFormatGUID* const kFormats[] = {
    &GUID_PKPixelFormat32bppRGBA,   &GUID_PKPixelFormat24bppRGB,
    &GUID_PKPixelFormat8bppGray,    &GUID_PKPixelFormatBlackWhite,
    &GUID_PKPixelFormat16bppGray,   &GUID_PKPixelFormat48bppRGB,
    &GUID_PKPixelFormat64bppRGBA,   &GUID_PKPixelFormat128bppRGBAFloat,
    &GUID_PKPixelFormat64bppRGBAHalf, &GUID_PKPixelFormat48bppRGBHalf,
    &GUID_PKPixelFormat16bppGrayHalf, &GUID_PKPixelFormat32bppGrayFloat,
    &GUID_PKPixelFormat128bppRGBFloat,
    &GUID_PKPixelFormat32bppCMYK,   &GUID_PKPixelFormat24bppBGR,
    &GUID_PKPixelFormatDontCare,
};

bool in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// What the store may hold, written out again from the field comments.
bool reference_in_range(const JxrSaveVals& v) {
    return in(v.quality, 0, 100) && in(v.alpha_quality, 0, 100) && in(v.overlap, 0, 3) &&
           in(v.subsampling, 0, 3) && in(v.tiling, 0, 3);
}

void fill(void* p, std::size_t n, U8 byte) { std::memset(p, byte, n); }

void check_tiles(U32 extent, U32 edge, U32 count_minus_1, const U32* tiles) {
    CHECK(count_minus_1 < MAX_TILES);
    const U32 count = count_minus_1 + 1;
    for (U32 i = 0; i < count; ++i) CHECK(tiles[i] == edge / 16);
    // Enough tiles to cover the image, unless there may be no more.
    CHECK(count == MAX_TILES || static_cast<uint64_t>(count) * edge >= extent);
    CHECK(count == 1 || static_cast<uint64_t>(count - 1) * edge < extent);
}

void check_codec_params(const JxrSaveVals& vals, FuzzedDataProvider* fdp) {
    const I32 width = fdp->ConsumeIntegral<I32>();
    const I32 height = fdp->ConsumeIntegral<I32>();
    const PKPixelFormatGUID& format =
        *kFormats[fdp->ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)];
    const int polarity = fdp->ConsumeBool() ? 1 : 0;
    const bool with_alpha_record = fdp->ConsumeBool();
    const bool with_float_coding = fdp->ConsumeBool();
    const QualityTables tables =
        fdp->ConsumeBool() ? QualityTables::kByDepth : QualityTables::kEightBit;

    auto record = std::make_unique<CWMIStrCodecParam>();
    auto alpha = std::make_unique<CWMIStrCodecParam>();
    auto alpha_before = std::make_unique<CWMIStrCodecParam>();
    fill(record.get(), sizeof *record, 0xCD);
    fill(alpha.get(), sizeof *alpha, 0x5A);
    *alpha_before = *alpha;

    const FloatCoding* coding = with_float_coding ? &kFullPrecisionFloat : nullptr;
    set_codec_params(&vals, width, height, format, polarity, record.get(),
                     with_alpha_record ? alpha.get() : nullptr, coding, tables);

    // Alpha and grey as jxrlib's own format table has them, for the formats
    // this target tries (all of which the save procedures may write or refuse).
    PKPixelInfo info{};
    info.pGUIDPixFmt = &format;
    // jxrlib's table lists DontCare as 8-bit grey; no file is written in it.
    const bool known = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) &&
                       !IsEqualGUID(format, GUID_PKPixelFormatDontCare);
    const bool rgba = known && (info.grBit & PK_pixfmtHasAlpha) != 0;
    const bool bw = IsEqualGUID(format, GUID_PKPixelFormatBlackWhite) != 0;
    const bool grey = known && info.cfColorFormat == Y_ONLY;
    // The float fields are a shift for integer formats: only floats get them.
    const bool floats = IsEqualGUID(format, GUID_PKPixelFormat128bppRGBAFloat) ||
                        IsEqualGUID(format, GUID_PKPixelFormat128bppRGBFloat) ||
                        IsEqualGUID(format, GUID_PKPixelFormat32bppGrayFloat);
    // jxrlib's tables for deep samples, where the settings let them apply
    // (4:4:4 colour, grey, and the alpha plane whatever the subsampling).
    const bool deep = tables == QualityTables::kByDepth && known &&
                      (info.bdBitDepth == BD_16 || info.bdBitDepth == BD_16F ||
                       info.bdBitDepth == BD_32F);
    const bool deep_colour = deep && (grey || vals.subsampling == 3);
    // Lossy float planes coded by jxrlib's float table take its 13-bit mantissa.
    const bool lossy = vals.quality != 100, alpha_lossy = vals.alpha_quality != 100;
    CHECK(record->nLenMantissaOrShift ==
          ((with_float_coding && floats) ? (deep_colour && lossy ? 13 : 18) : 0));
    // Every other format, and every format with the 8-bit table, gets the
    // records "file-jxr-save" has always had.
    if (!deep) {
        auto plain = std::make_unique<CWMIStrCodecParam>();
        auto plain_alpha = std::make_unique<CWMIStrCodecParam>();
        *plain_alpha = *alpha_before;
        set_codec_params(&vals, width, height, format, polarity, plain.get(),
                         with_alpha_record ? plain_alpha.get() : nullptr, coding,
                         QualityTables::kEightBit);
        CHECK(std::memcmp(plain.get(), record.get(), sizeof *plain) == 0);
        CHECK(std::memcmp(plain_alpha.get(), alpha.get(), sizeof *alpha) == 0);
    }
    CHECK(record->cfColorFormat == ((bw || grey) ? Y_ONLY : static_cast<COLORFORMAT>(vals.subsampling)));
    CHECK(record->olOverlap == OL_NONE || record->olOverlap == OL_ONE || record->olOverlap == OL_TWO);
    CHECK(record->uAlphaMode == (rgba ? 2 : 0));
    CHECK(record->bBlackWhite == polarity);
    CHECK(record->uiDefaultQPIndex >= 1);
    if (vals.quality == 100) CHECK(record->uiDefaultQPIndex == 1 && record->olOverlap == OL_NONE);

    if (vals.tiling == 0) {
        CHECK(record->cNumOfSliceMinus1H == 0 && record->cNumOfSliceMinus1V == 0);
    } else {
        const U32 edge = 256u << (vals.tiling - 1);
        check_tiles(static_cast<U32>(height), edge, record->cNumOfSliceMinus1H, record->uiTileY);
        check_tiles(static_cast<U32>(width), edge, record->cNumOfSliceMinus1V, record->uiTileX);
    }

    // Only the alpha plane's quantiser may change in the alpha record; with
    // a deep table or a lossless plane also its high-pass one (to none), and
    // a float's mantissa.
    if (with_alpha_record && rgba) {
        CHECK(alpha->uiDefaultQPIndex >= 1);
        if (vals.alpha_quality == 100) CHECK(alpha->uiDefaultQPIndex == 1);
        alpha->uiDefaultQPIndex = alpha_before->uiDefaultQPIndex;
        if (deep || vals.alpha_quality == 100) {
            CHECK(alpha->uiDefaultQPIndexYHP == 0);
            alpha->uiDefaultQPIndexYHP = alpha_before->uiDefaultQPIndexYHP;
        }
        if (with_float_coding && floats) {
            CHECK(alpha->nLenMantissaOrShift == (deep && alpha_lossy ? 13 : 18));
            alpha->nLenMantissaOrShift = alpha_before->nLenMantissaOrShift;
        }
    }
    CHECK(std::memcmp(alpha.get(), alpha_before.get(), sizeof *alpha) == 0);
}

void check_store(FuzzedDataProvider* fdp) {
    const std::size_t want = fdp->ConsumeIntegralInRange<std::size_t>(0, 48);
    const std::vector<U8> bytes = fdp->ConsumeBytes<U8>(want);
    const std::size_t n = bytes.size();
    // Exactly as long as the stored block, so any read past it is reported.
    std::unique_ptr<U8[]> block(new U8[n]);
    if (n != 0) std::memcpy(block.get(), bytes.data(), n);

    const JxrSaveVals sentinel{-11, -12, -13, -14, -15};
    JxrSaveVals vals = sentinel;
    const bool ok = save_vals_from_store(block.get(), n, &vals);
    bool expect = false;
    if (n == sizeof(JxrSaveVals)) {
        JxrSaveVals stored;
        std::memcpy(&stored, bytes.data(), sizeof stored);
        expect = reference_in_range(stored);
        CHECK(save_vals_in_range(stored) == expect);
    }
    CHECK(ok == expect);
    if (ok) {
        CHECK(std::memcmp(&vals, bytes.data(), sizeof vals) == 0);
        check_codec_params(vals, fdp);
    } else {
        CHECK(std::memcmp(&vals, &sentinel, sizeof vals) == 0);
    }
    CHECK(!save_vals_from_store(nullptr, n, &vals));

    // The full-precision store: version 1 of exactly 28 bytes or version 2 of
    // exactly 40, every field in range; version 1 leaves the flags alone.
    const JxrFullPrecisionVals fp_sentinel{sentinel, -16, 1, 0, 1};
    JxrFullPrecisionVals fp = fp_sentinel;
    const bool fp_ok = full_precision_vals_from_store(block.get(), n, &fp);
    bool fp_expect = false;
    int32_t version = 0;
    if (n >= sizeof version) std::memcpy(&version, bytes.data(), sizeof version);
    if (n == sizeof(FullPrecisionStoreV1) && version == 1) {
        FullPrecisionStoreV1 stored;
        std::memcpy(&stored, bytes.data(), sizeof stored);
        fp_expect = reference_in_range(stored.codec) && in(stored.sample_format, 0, 4);
        if (fp_expect)
            CHECK(std::memcmp(&stored.codec, &fp.codec, sizeof fp.codec) == 0 &&
                  stored.sample_format == fp.sample_format && fp.save_exif == 1 &&
                  fp.save_xmp == 0 && fp.save_profile == 1);
    } else if (n == sizeof(FullPrecisionStoreV2) && version == 2) {
        FullPrecisionStoreV2 stored;
        std::memcpy(&stored, bytes.data(), sizeof stored);
        fp_expect = reference_in_range(stored.codec) && in(stored.sample_format, 0, 4) &&
                    in(stored.save_exif, 0, 1) && in(stored.save_xmp, 0, 1) &&
                    in(stored.save_profile, 0, 1);
        if (fp_expect)
            CHECK(std::memcmp(&stored.codec, &fp.codec, sizeof fp.codec) == 0 &&
                  stored.sample_format == fp.sample_format &&
                  stored.save_exif == fp.save_exif && stored.save_xmp == fp.save_xmp &&
                  stored.save_profile == fp.save_profile);
    }
    CHECK(fp_ok == fp_expect);
    if (!fp_ok) CHECK(std::memcmp(&fp, &fp_sentinel, sizeof fp) == 0);
    CHECK(!save_vals_from_store(block.get(), n, nullptr));

    // Settings that are in range by construction, so the parameters see
    // every combination even when the raw block is rejected.
    JxrSaveVals made{fdp->ConsumeIntegralInRange<int32_t>(0, 100),
                     fdp->ConsumeIntegralInRange<int32_t>(0, 100),
                     fdp->ConsumeIntegralInRange<int32_t>(0, 3),
                     fdp->ConsumeIntegralInRange<int32_t>(0, 3),
                     fdp->ConsumeIntegralInRange<int32_t>(0, 3)};
    CHECK(save_vals_in_range(made));
    check_codec_params(made, fdp);
}

U32 pick_dimension(FuzzedDataProvider* fdp, int mode, U32 small_max) {
    static const U32 kEdges[] = {0,          1,          7,          8,          9,
                                 15,         16,         17,         255,        256,
                                 0x10000,    0x10001,    0x7FFFFFFF, 0x80000000, 0xFFFFFFF8,
                                 0xFFFFFFF9, 0xFFFFFFFE, 0xFFFFFFFF};
    switch (mode) {
        case 0:
            return fdp->ConsumeIntegralInRange<U32>(0, small_max);
        case 1:
            return kEdges[fdp->ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
        default:
            return fdp->ConsumeIntegral<U32>();
    }
}

void free_aligned(U8* p) {
    void* v = p;
    PKFreeAligned(&v);
}

void check_bilevel(FuzzedDataProvider* fdp) {
    const int mode = fdp->ConsumeIntegralInRange<int>(0, 2);
    const U32 width = pick_dimension(fdp, mode, 300);
    const U32 height = pick_dimension(fdp, mode, 40);
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::size_t count = 0, packed_size = 0;
    const bool count_fits = checked_mul(width, height, &count);
    const bool packed_fits = checked_mul(row_bytes, height, &packed_size);
    // Two 32-bit factors always fit 64 bits, but wide enough to matter for the cap.
    CHECK(count_fits && packed_fits);

    if (count > guard_alloc_limit()) {
        // Too large to have: refused before the packed rows are read (the
        // one byte given would be overrun otherwise).
        U8 one = 0;
        U8* out = reinterpret_cast<U8*>(&one);
        CHECK(unpack_bilevel(&one, width, height, &out) == WMP_errOutOfMemory);
        CHECK(out == nullptr);
        return;
    }
    // The row loops cost one step per row even when rows are empty.
    if (count > kBufferCap || height > kBufferCap) return;

    // pack_bilevel reads width * height bytes and writes the packed rows
    // over their start: a buffer of exactly that size.
    std::unique_ptr<U8[]> pixels(new U8[count]);
    const std::vector<U8> source = fdp->ConsumeRemainingBytes<U8>();
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = source.empty() ? static_cast<U8>(i * 7 % 3 == 0) : source[i % source.size()] & 1;
    const std::vector<U8> original(pixels.get(), pixels.get() + count);

    pack_bilevel(pixels.get(), width, height);
    for (U32 y = 0; y < height; ++y) {
        for (std::size_t b = 0; b < row_bytes; ++b) {
            U8 expected = 0;
            for (U32 bit = 0; bit < 8; ++bit) {
                const std::size_t x = b * 8 + bit;
                if (x < width && original[static_cast<std::size_t>(y) * width + x])
                    expected = static_cast<U8>(expected | (0x80u >> bit));
            }
            CHECK(pixels[static_cast<std::size_t>(y) * row_bytes + b] == expected);
        }
    }

    // unpack_bilevel reads exactly the packed rows.
    std::unique_ptr<U8[]> packed(new U8[packed_size]);
    if (packed_size != 0) std::memcpy(packed.get(), pixels.get(), packed_size);
    U8* unpacked = nullptr;
    CHECK(unpack_bilevel(packed.get(), width, height, &unpacked) == WMP_errSuccess);
    CHECK(unpacked != nullptr);
    guard_check(unpacked);
    CHECK(count == 0 || std::memcmp(unpacked, original.data(), count) == 0);
    free_aligned(unpacked);
}

template <typename T>
T pick_size(FuzzedDataProvider* fdp) {
    // Near the top or near a power of two, where wrapping starts, or anything.
    switch (fdp->ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return std::numeric_limits<T>::max() - fdp->ConsumeIntegralInRange<T>(0, 64);
        case 1:
            return (T{1} << fdp->ConsumeIntegralInRange<int>(0, 63)) + fdp->ConsumeIntegralInRange<T>(0, 3) - 1;
        default:
            return fdp->ConsumeIntegral<T>();
    }
}

void check_sizes(FuzzedDataProvider* fdp) {
    const std::size_t a = pick_size<std::size_t>(fdp);
    const std::size_t b = pick_size<std::size_t>(fdp);
    const unsigned __int128 top = std::numeric_limits<std::size_t>::max();
    const std::size_t untouched = 0x5eed;

    std::size_t r = untouched;
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    CHECK(checked_mul(a, b, &r) == (product <= top));
    CHECK(r == (product <= top ? static_cast<std::size_t>(product) : untouched));

    r = untouched;
    const unsigned __int128 total = static_cast<unsigned __int128>(a) + b;
    CHECK(checked_add(a, b, &r) == (total <= top));
    CHECK(r == (total <= top ? static_cast<std::size_t>(total) : untouched));
}

void check_format_lookups(FuzzedDataProvider* fdp) {
    PKPixelFormatGUID guid = {};
    if (fdp->ConsumeBool()) {
        guid = *kFormats[fdp->ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)];
        // Near a real identifier: only the last byte differs.
        if (fdp->ConsumeBool()) guid.Data4[7] = fdp->ConsumeIntegral<U8>();
    } else {
        const std::vector<U8> raw = fdp->ConsumeBytes<U8>(sizeof guid);
        if (!raw.empty()) std::memcpy(&guid, raw.data(), raw.size());
    }
    const PKPixelFormatGUID* const untouched = &GUID_PKPixelFormatDontCare;
    const PKPixelFormatGUID* target = untouched;
    if (Failed(choose_target_format(guid, &target))) {
        CHECK(target == untouched);
    } else {
        CHECK(target == &GUID_PKPixelFormat32bppRGBA || target == &GUID_PKPixelFormat24bppRGB ||
              target == &GUID_PKPixelFormat8bppGray || target == &GUID_PKPixelFormatBlackWhite);
    }
    const char* name = pixel_format_name(guid);
    if (name != nullptr) CHECK(std::strlen(name) < 64);
    char* message = unsupported_format_message(guid);
    CHECK(message != nullptr && std::memchr(message, '\0', 128) != nullptr);
    g_free(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The largest sizes two 32-bit factors give: refused, not wrapped.
    U8 one = 0;
    U8* out = &one;
    CHECK(unpack_bilevel(&one, 0xFFFFFFFFu, 0xFFFFFFFFu, &out) == WMP_errOutOfMemory);
    CHECK(out == nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::size_t live = guard_live_blocks();
    check_sizes(&fdp);
    check_format_lookups(&fdp);
    check_store(&fdp);
    check_bilevel(&fdp);
    CHECK(guard_live_blocks() == live);
    return 0;
}
