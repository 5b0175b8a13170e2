// SPDX-License-Identifier: GPL-3.0-or-later
// The fewest bits jxrlib's encoder spends on a macroblock: flat images
// (every sample the same) of each family of pixel formats, at every coding
// choice that could make them smaller, encoded into memory. The decoder's
// plausible-size check (core/decode/plausible_size.h) rests on the smallest
// figure this prints.
//   jxr_flat_bits [FORMAT ...] [SIDE ...]   (default: every family, 2048)
// Prints one line per encode, "FORMAT qp Q overlap O order ORDER colour C
// value V: BYTES bytes, BITS bits per macroblock", then the smallest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/decode/pixel_formats.h"
#include "core/jxr/jxr_holders.h"

namespace {

struct Family {
    const char* name;
    const PKPixelFormatGUID* format;
    U32 bits;  // per pixel
};

const Family kFamilies[] = {
    {"BlackWhite", &GUID_PKPixelFormatBlackWhite, 1},
    {"8bppGray", &GUID_PKPixelFormat8bppGray, 8},
    {"16bppGray", &GUID_PKPixelFormat16bppGray, 16},
    {"16bppGrayHalf", &GUID_PKPixelFormat16bppGrayHalf, 16},
    {"32bppGrayFloat", &GUID_PKPixelFormat32bppGrayFloat, 32},
    {"16bppRGB565", &GUID_PKPixelFormat16bppRGB565, 16},
    {"24bppRGB", &GUID_PKPixelFormat24bppRGB, 24},
    {"32bppRGB101010", &GUID_PKPixelFormat32bppRGB101010, 32},
    {"32bppRGBE", &GUID_PKPixelFormat32bppRGBE, 32},
    {"32bppRGBA", &GUID_PKPixelFormat32bppRGBA, 32},
    {"48bppRGB", &GUID_PKPixelFormat48bppRGB, 48},
    {"64bppRGBAHalf", &GUID_PKPixelFormat64bppRGBAHalf, 64},
    {"128bppRGBFloat", &GUID_PKPixelFormat128bppRGBFloat, 128},
    {"32bppCMYK", &GUID_PKPixelFormat32bppCMYK, 32},
};

struct Coding {
    U8 qp;
    OVERLAP overlap;
    BITSTREAMFORMAT order;
    COLORFORMAT colour;
    U8 value;        // every byte of the pixels
    int alpha_mode;  // 0 without alpha, 1 interleaved, 2 planar
    SUBBAND bands;
};

// Every coding that could make a flat image of `info`'s format smaller:
// lossless and the coarsest quantiser, each overlap and order, JxrEncApp's
// own colour format (8-bit colour also subsampled and as grey), both alpha
// modes, and every set of subbands down to the DC band alone.
std::vector<Coding> codings_for(const PKPixelInfo& info) {
    std::vector<COLORFORMAT> colours = {
        info.cfColorFormat == CF_RGB || info.cfColorFormat == CF_RGBE ? YUV_444
                                                                      : info.cfColorFormat};
    if (info.cfColorFormat == CF_RGB && info.bdBitDepth == BD_8)
        colours = {Y_ONLY, YUV_420, YUV_422, YUV_444};
    const std::vector<int> alpha_modes =
        (info.grBit & PK_pixfmtHasAlpha) ? std::vector<int>{2, 1} : std::vector<int>{0};
    std::vector<Coding> codings;
    for (U8 qp : {U8{1}, U8{255}})
        for (OVERLAP overlap : {OL_NONE, OL_ONE, OL_TWO})
            for (BITSTREAMFORMAT order : {SPATIAL, FREQUENCY})
                for (COLORFORMAT colour : colours)
                    for (U8 value : {U8{0}, U8{0x55}})
                        for (int alpha_mode : alpha_modes)
                            for (SUBBAND bands :
                                 {SB_ALL, SB_NO_FLEXBITS, SB_NO_HIGHPASS, SB_DC_ONLY})
                                codings.push_back(
                                    {qp, overlap, order, colour, value, alpha_mode, bands});
    return codings;
}

// Bytes of one encode of a flat `side` x `side` image, or 0 when jxrlib
// refuses the combination.
std::size_t encoded_bytes(const char* path, const Family& f, I32 side, const Coding& c) {
    const std::size_t stride = (static_cast<std::size_t>(side) * f.bits + 7) / 8;
    jxr::AlignedBuffer pixels;
    if (Failed(jxr::alloc_aligned(stride * static_cast<std::size_t>(side), &pixels))) return 0;
    std::memset(pixels.get(), c.value, stride * static_cast<std::size_t>(side));

    PKFactory* raw_streams = nullptr;
    if (Failed(PKCreateFactory(&raw_streams, PK_SDK_VERSION))) return 0;
    const jxr::StreamFactoryPtr streams(raw_streams);
    PKCodecFactory* raw_codecs = nullptr;
    if (Failed(PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION))) return 0;
    const jxr::CodecFactoryPtr codecs(raw_codecs);
    WMPStream* stream = nullptr;
    if (Failed(streams->CreateStreamFromFilename(&stream, path, "wb"))) return 0;
    PKImageEncode* raw_encoder = nullptr;
    if (Failed(codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw_encoder)))) {
        stream->Close(&stream);
        return 0;
    }
    jxr::EncoderPtr encoder(raw_encoder);
    CWMIStrCodecParam p = {};
    p.uiDefaultQPIndex = c.qp;
    p.uiDefaultQPIndexAlpha = c.qp;
    p.cfColorFormat = c.colour;
    p.bdBitDepth = BD_LONG;
    p.olOverlap = c.overlap;
    p.bfBitstreamFormat = c.order;
    p.sbSubband = c.bands;
    p.uAlphaMode = static_cast<U8>(c.alpha_mode);
    if (Failed(encoder->Initialize(encoder.get(), stream, &p, sizeof p))) return 0;
    encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = c.qp;
    if (Failed(encoder->SetPixelFormat(encoder.get(), *f.format)) ||
        Failed(encoder->SetSize(encoder.get(), side, side)) ||
        Failed(encoder->SetResolution(encoder.get(), 96, 96)) ||
        Failed(encoder->WritePixels(encoder.get(), static_cast<U32>(side), pixels.get(),
                                    static_cast<U32>(stride))))
        return 0;
    encoder.reset();  // closes the file
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<I32> sides;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long side = std::strtol(argv[i], &end, 10);
        if (*end == '\0' && side > 0)
            sides.push_back(static_cast<I32>(side));
        else
            only.push_back(argv[i]);
    }
    if (sides.empty()) sides.push_back(2048);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/jxr-flat-bits-" +
                             std::to_string(getpid()) + ".jxr";
    double least = 1e9;
    std::string least_what;
    for (I32 side : sides) {
        const double macroblocks = static_cast<double>((side + 15) / 16) * ((side + 15) / 16);
        for (const Family& f : kFamilies) {
            if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end())
                continue;
            PKPixelInfo info;
            if (Failed(lookup_pixel_info(*f.format, &info))) continue;
            for (const Coding& c : codings_for(info)) {
                const std::size_t bytes = encoded_bytes(path.c_str(), f, side, c);
                if (bytes == 0) continue;  // a combination jxrlib refuses
                const double bits = static_cast<double>(bytes) * 8.0 / macroblocks;
                char what[200];
                std::snprintf(what, sizeof what,
                              "%d x %d %s qp %u overlap %d order %s colour %d value 0x%02X alpha "
                              "%d bands %d",
                              side, side, f.name, c.qp, c.overlap,
                              c.order == SPATIAL ? "spatial" : "frequency", c.colour, c.value,
                              c.alpha_mode, c.bands);
                std::printf("%s: %zu bytes, %.3f bits per macroblock\n", what, bytes, bits);
                std::fflush(stdout);
                if (bits < least) {
                    least = bits;
                    least_what = what;
                }
            }
        }
    }
    std::remove(path.c_str());
    std::printf("least: %.3f bits per macroblock (%s)\n", least, least_what.c_str());
    return 0;
}
