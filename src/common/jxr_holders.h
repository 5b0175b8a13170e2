// Small RAII holders for jxrlib objects, so every path releases what it
// created in reverse order of creation.
#pragma once

#include "common/jxrlib.h"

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

// An encoder's Release closes its stream without looking: one that never
// took a stream (its Initialize failed early) is only freed.
struct EncoderRelease {
    void operator()(PKImageEncode* e) const;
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

}  // namespace jxr
