// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's factory, its decoder and one Copy of the whole image in the file's format.
#include "plain_decode.h"

// Reads a JPEG XR file's format and size first, since row length and buffer size derive from them,
// then decodes into the caller's struct. The first failing jxrlib code is returned at once,
// leaving the struct partly filled.
ERR plain_decode(const char* path, PlainPixels* out) {
    PKCodecFactory* raw = nullptr;
    ERR err = PKCreateCodecFactory(&raw, WMP_SDK_VERSION);
    if (Failed(err)) return err;
    const jxr::CodecFactoryPtr factory(raw);
    PKImageDecode* raw_decoder = nullptr;
    if (Failed(err = factory->CreateDecoderFromFile(path, &raw_decoder))) return err;
    const jxr::DecoderPtr decoder(raw_decoder);
    if (Failed(err = decoder->GetPixelFormat(decoder.get(), &out->format))) return err;
    if (Failed(err = decoder->GetSize(decoder.get(), &out->width, &out->height))) return err;
    PKPixelInfo info{};
    // The lookup key; the alpha flag and bit count used below come from the matching entry.
    info.pGUIDPixFmt = &out->format;
    if (Failed(err = PixelFormatLookup(&info, LOOKUP_FORWARD))) return err;
    // Alpha is decoded only when asked for.
    if (info.grBit & PK_pixfmtHasAlpha) decoder->WMP.wmiSCP.uAlphaMode = 2;
    // Width 100 at 64 bits per pixel gives 800 bytes.
    out->stride = static_cast<U32>(out->width) * (info.cbitUnit / 8);
    // Widened before multiplying: 80000 bytes by 60000 rows overflows 32 bits.
    if (Failed(err = jxr::alloc_aligned(static_cast<std::size_t>(out->stride) * out->height,
                                        &out->data)))
        return err;
    const PKRect all = {0, 0, out->width, out->height};
    return decoder->Copy(decoder.get(), &all, out->data.get(), out->stride);
}
