// SPDX-License-Identifier: GPL-3.0-or-later
// Small RAII holders for jxrlib objects, so every path releases what it
// created in reverse order of creation.
#pragma once

#include <cstddef>
#include <limits>

#include "core/jxr/jxrlib.h"

namespace jxr {

struct CodecFactoryRelease {
    void operator()(PKCodecFactory* f) const { f->Release(&f); }
};
struct StreamFactoryRelease {
    void operator()(PKFactory* f) const { f->Release(&f); }
};
struct DecoderRelease {
    void operator()(PKImageDecode* d) const { d->Release(&d); }
};
struct ConverterRelease {
    void operator()(PKFormatConverter* c) const { c->Release(&c); }
};

// Releases an encoder, also one that never took a stream (its Initialize
// failed): jxrlib's Release closes the encoder's stream without checking
// that there is one. A null encoder is left alone.
void release_encoder(PKImageEncode* encoder);

struct EncoderRelease {
    void operator()(PKImageEncode* e) const { release_encoder(e); }
};

// A stream that nobody else has taken. jxrlib's file stream may come back
// with a null FILE* when fopen failed, and its Close would then call
// fclose(NULL): such a stream is only freed.
struct StreamClose {
    void operator()(WMPStream* s) const;
};

using CodecFactoryPtr = std::unique_ptr<PKCodecFactory, CodecFactoryRelease>;
using StreamFactoryPtr = std::unique_ptr<PKFactory, StreamFactoryRelease>;
using DecoderPtr = std::unique_ptr<PKImageDecode, DecoderRelease>;
using ConverterPtr = std::unique_ptr<PKFormatConverter, ConverterRelease>;
using EncoderPtr = std::unique_ptr<PKImageEncode, EncoderRelease>;
using StreamPtr = std::unique_ptr<WMPStream, StreamClose>;

// Pixel memory from PKAllocAligned (128-byte aligned, zero-filled).
struct AlignedFree {
    void operator()(U8* p) const {
        void* v = p;
        PKFreeAligned(&v);
    }
};
using AlignedBuffer = std::unique_ptr<U8, AlignedFree>;

// Delivered pixels: PKAllocAligned memory, or a shared mapping that a
// sandboxed decode filled (then `mapped_length` is its length).
struct PixelRelease {
    std::size_t mapped_length = 0;
    void operator()(U8* p) const;
};
using PixelBuffer = std::unique_ptr<U8, PixelRelease>;

inline PixelBuffer pixels_from(AlignedBuffer buffer) { return PixelBuffer(buffer.release()); }

// PKAllocAligned adds its alignment to the size unchecked, so a size near
// the top of size_t would wrap into a small block; no object may exceed
// PTRDIFF_MAX anyway. WMP_errOutOfMemory for those and for a failed
// allocation.
inline ERR alloc_aligned(std::size_t size, AlignedBuffer* out) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return WMP_errOutOfMemory;
    void* raw = nullptr;
    if (Failed(PKAllocAligned(&raw, size, 128)) || raw == nullptr) return WMP_errOutOfMemory;
    out->reset(static_cast<U8*>(raw));
    return WMP_errSuccess;
}

// The same as a buffer that is null when the memory cannot be had.
inline AlignedBuffer aligned_buffer(std::size_t size) {
    AlignedBuffer out;
    if (Failed(alloc_aligned(size, &out))) out.reset();
    return out;
}

// A buffer for `height` rows of `width` pixels of `pixel_bytes` each, as an
// export hands them to jxrlib, with the row length in *row. False when a
// size is not positive or does not fit (a row must fit jxrlib's 32-bit
// stride) and when the memory cannot be had.
bool alloc_pixel_rows(I32 width, I32 height, std::size_t pixel_bytes, std::size_t* row,
                      AlignedBuffer* out);

}  // namespace jxr
