// SPDX-License-Identifier: GPL-3.0-or-later
// A plain jxrlib encode of a file's own pixels in its own format, timed
// and with its peak memory: the baseline bench/host_bench.sh sets beside
// the host's export of the same pixels.
//   jxr_plain_encode FILE.jxr RUNS OUT.jxr
// Prints "plain-encode K SECONDS" per run and "plain-peak-kB N" (VmHWM of
// one encode, counted from after the pixels were decoded, so they are in).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/jxr/jxr_holders.h"
#include "core/encode/codec_params.h"
#include "core/encode/float_coding.h"
#include "plain_decode.h"

namespace {

// What encode_image does for jxrlib, without the temporary file.
ERR encode(const PlainPixels& px, const char* target) {
    PKFactory* raw_streams = nullptr;
    ERR err = PKCreateFactory(&raw_streams, PK_SDK_VERSION);
    if (Failed(err)) return err;
    const jxr::StreamFactoryPtr streams(raw_streams);
    PKCodecFactory* raw_codecs = nullptr;
    if (Failed(err = PKCreateCodecFactory(&raw_codecs, WMP_SDK_VERSION))) return err;
    const jxr::CodecFactoryPtr codecs(raw_codecs);
    WMPStream* stream = nullptr;
    if (Failed(err = streams->CreateStreamFromFilename(&stream, target, "wb"))) return err;
    PKImageEncode* raw_encoder = nullptr;
    if (Failed(err = codecs->CreateCodec(&IID_PKImageWmpEncode,
                                         reinterpret_cast<void**>(&raw_encoder))))
        return err;
    const jxr::EncoderPtr encoder(raw_encoder);
    CWMIStrCodecParam record;
    // The full-precision export's parameters: its float coding and tables.
    set_codec_params(&kDefaultSaveVals, px.width, px.height, px.format, 0, &record, nullptr,
                     &kFullPrecisionFloat, QualityTables::kByDepth);
    if (Failed(err = encoder->Initialize(encoder.get(), stream, &record, sizeof record))) return err;
    set_codec_params(&kDefaultSaveVals, px.width, px.height, px.format, 0, &record,
                     &encoder->WMP.wmiSCP_Alpha, &kFullPrecisionFloat, QualityTables::kByDepth);
    if (Failed(err = encoder->SetPixelFormat(encoder.get(), px.format))) return err;
    if (Failed(err = encoder->SetSize(encoder.get(), px.width, px.height))) return err;
    if (Failed(err = encoder->SetResolution(encoder.get(), 72, 72))) return err;
    return encoder->WritePixels(encoder.get(), static_cast<U32>(px.height), px.data.get(),
                                px.stride);
}

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE.jxr RUNS OUT.jxr\n", argv[0]);
        return 2;
    }
    PlainPixels px;
    if (Failed(plain_decode(argv[1], &px))) {
        std::fprintf(stderr, "cannot decode %s\n", argv[1]);
        return 1;
    }
    // The peak of the first encode alone: the decoder is gone, the pixels stay.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS");
    for (int k = 1; k <= std::atoi(argv[2]); ++k) {
        const double t0 = now();
        if (Failed(encode(px, argv[3]))) {
            std::fprintf(stderr, "the plain encode failed\n");
            return 1;
        }
        std::printf("plain-encode %d %.3f\n", k, now() - t0);
        if (k == 1) std::printf("plain-peak-kB %ld\nplain-start-kB %ld\n", status_kb("VmHWM"), before);
    }
    return 0;
}
