// SPDX-License-Identifier: GPL-3.0-or-later
// File size and PSNR of the full-precision export's lossy coding beside
// jxrlib's own encoder application (JxrEncApp -q) on the same pixels, for
// 16-bit, half and float colour at 4:4:4.
//   jxr_quality_bench [--size=WxH] [--qualities=50,75,90] [--enc-app=PATH] [--keep=DIR]
// Prints one table row per format and quality: bytes and PSNR of ours, of
// JxrEncApp's and of the 8-bit table that the export used for every format
// before, and the size ratios.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/enc_app.h"
#include "fixtures/photo_pixels.h"
#include "fixtures/reference_decode.h"
#include "fixtures/sample_values.h"
#include "fixtures/scratch_dir.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"

namespace {

struct Options {
    I32 width = 768, height = 512;
    std::vector<int> qualities = {50, 75, 90};
    std::string enc_app = "/usr/bin/JxrEncApp";
    std::string keep;
};

struct Depth {
    const char* name;
    const PKPixelFormatGUID* format;
    const char* enc_app_format;  // JxrEncApp's -c, or null for the TIFF's own format
    U32 colour_channels;         // compared samples a pixel, before any pad
    U32 channels;
    float scale;                 // of the linear values (float only)
    double peak;                 // of the PSNR
};

// As the export writes RGB images of each depth; the last row is the float
// picture in other units (1.0 = 1000), as some HDR files hold absolute light.
const Depth kDepths[] = {
    {"16-bit 48bppRGB", &GUID_PKPixelFormat48bppRGB, "10", 3, 3, 1.0f, 65535.0},
    {"half 48bppRGBHalf", &GUID_PKPixelFormat48bppRGBHalf, "12", 3, 3, 1.0f, 1.0},
    {"float 128bppRGBFloat", &GUID_PKPixelFormat128bppRGBFloat, nullptr, 3, 4, 1.0f, 1.0},
    {"float, 1/1000 scale", &GUID_PKPixelFormat128bppRGBFloat, nullptr, 3, 4, 0.001f, 0.001},
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--size=")) {
            if (std::sscanf(v, "%dx%d", &o->width, &o->height) != 2 || o->width < 32 ||
                o->height < 32)
                return false;
        } else if (const char* v = value("--qualities=")) {
            o->qualities.clear();
            for (const char* p = v; *p != '\0';) {
                char* end = nullptr;
                const long q = std::strtol(p, &end, 10);
                if (end == p || q < 0 || q > 99) return false;
                o->qualities.push_back(static_cast<int>(q));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (const char* v = value("--enc-app=")) {
            o->enc_app = v;
        } else if (const char* v = value("--keep=")) {
            o->keep = v;
        } else {
            return false;
        }
    }
    return true;
}

long file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Over the colour samples of each pixel (a pad left out, also where only
// one of the two has one); NAN when the file does not decode.
double psnr_of(const std::string& path, const std::vector<double>& source, const Depth& d) {
    const ReferenceImage decoded = decode_own_format(path);
    if (Failed(decoded.err)) return NAN;
    const std::vector<double> got = samples_of(decoded);
    const std::size_t pixels = source.size() / d.channels;
    const std::size_t got_channels = got.size() / pixels;
    if (got_channels < d.colour_channels || got.size() != pixels * got_channels) return NAN;
    double sum = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        for (U32 c = 0; c < d.colour_channels; ++c) {
            const double e = got[p * got_channels + c] - source[p * d.channels + c];
            sum += e * e;
        }
    }
    if (sum == 0) return INFINITY;
    const double mean = sum / static_cast<double>(pixels * d.colour_channels);
    return 10.0 * std::log10(d.peak * d.peak / mean);
}

struct Coded {
    long bytes = -1;
    double psnr = NAN;
};

// The picture as both encoders get it, and its samples as numbers.
struct Source {
    std::vector<U8> pixels;
    std::vector<double> samples;
    std::string tiff;
};

Source make_source(const Options& o, const Depth& d, const std::string& tiff) {
    Source s;
    s.pixels = photo_pixels(*d.format, o.width, o.height);
    if (IsEqualGUID(*d.format, GUID_PKPixelFormat128bppRGBFloat)) {
        float* floats = reinterpret_cast<float*>(s.pixels.data());
        const std::size_t count = s.pixels.size() / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) floats[i] *= d.scale;
        // What the full-precision export does before it encodes.
        limit_float_samples(floats, count);
    }
    ReferenceImage image;
    image.format = *d.format;
    image.pixels = s.pixels;
    s.samples = samples_of(image);
    if (write_enc_app_tiff(tiff, *d.format, o.width, o.height, s.pixels)) s.tiff = tiff;
    return s;
}

Coded encode_ours(const std::string& path, const Options& o, const Depth& d, int quality,
                  QualityTables tables, const Source& source) {
    std::vector<U8> pixels = source.pixels;  // encode_image takes a non-const buffer
    EncodeRequest request = encode_request(
        path.c_str(), *d.format, o.width, o.height,
        static_cast<U32>(pixels.size() / static_cast<std::size_t>(o.height)), pixels.data());
    request.settings = JxrSaveVals{quality, 100, 0, 3, 0};
    request.float_coding = &kFullPrecisionFloat;
    request.tables = tables;
    const Error err = encode_image(request);
    if (err.failed()) return {};
    return {file_size(path), psnr_of(path, source.samples, d)};
}

Coded encode_theirs(const std::string& path, const Options& o, const Depth& d, int quality,
                    const Source& source) {
    if (source.tiff.empty()) return {};
    char q[16];
    std::snprintf(q, sizeof q, "%.2f", quality / 100.0);
    std::vector<std::string> arguments = {"-q", q, "-d", "3"};
    if (d.enc_app_format != nullptr) arguments.insert(arguments.end(), {"-c", d.enc_app_format});
    std::string said;
    if (!run_enc_app(o.enc_app, source.tiff, path, arguments, &said)) {
        std::fprintf(stderr, "%s failed:\n%s\n", o.enc_app.c_str(), said.c_str());
        return {};
    }
    return {file_size(path), psnr_of(path, source.samples, d)};
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: %s [--size=WxH] [--qualities=50,75,90] [--enc-app=PATH] "
                     "[--keep=DIR]\n",
                     argv[0]);
        return 2;
    }
    ScratchDir scratch;
    const std::string dir = o.keep.empty() ? scratch.path : o.keep;
    if (dir.empty()) return 1;

    std::printf("%d x %d photo-like picture, 4:4:4; PSNR in dB over the colour samples, peak "
                "65535 for 16-bit, 1.0 for half and float (0.001 at 1/1000 scale)\n",
                o.width, o.height);
    std::printf("%-21s %3s %9s %6s | %9s %6s | %6s | %9s %6s | %9s\n", "format", "q", "ours B",
                "dB", "EncApp B", "dB", "ratio", "8-bit B", "dB", "lossless");
    int failures = 0;
    for (std::size_t k = 0; k < std::size(kDepths); ++k) {
        const Depth& d = kDepths[k];
        const std::string name = dir + "/" + std::to_string(k);
        const Source source = make_source(o, d, name + "-source.tif");
        const Coded lossless =
            encode_ours(name + "-lossless.jxr", o, d, 100, QualityTables::kByDepth, source);
        for (int q : o.qualities) {
            const std::string base = name + "-q" + std::to_string(q);
            const Coded ours =
                encode_ours(base + "-ours.jxr", o, d, q, QualityTables::kByDepth, source);
            const Coded theirs = encode_theirs(base + "-enc-app.jxr", o, d, q, source);
            const Coded before =
                encode_ours(base + "-8bit-table.jxr", o, d, q, QualityTables::kEightBit, source);
            if (ours.bytes < 0 || theirs.bytes < 0 || before.bytes < 0) ++failures;
            std::printf("%-21s %3d %9ld %6.2f | %9ld %6.2f | %6.3f | %9ld %6.2f | %9ld\n", d.name,
                        q, ours.bytes, ours.psnr, theirs.bytes, theirs.psnr,
                        theirs.bytes > 0 ? double(ours.bytes) / double(theirs.bytes) : NAN,
                        before.bytes, before.psnr, lossless.bytes);
        }
    }
    return failures == 0 ? 0 : 1;
}
