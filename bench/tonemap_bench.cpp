// SPDX-License-Identifier: GPL-3.0-or-later
// The tone map of a big 64bppRGBAHalf screenshot beside a plain jxrlib
// decode of the same file, in the same rounds of one process; run it on
// two cores (`taskset -c 0,1`), as the goal is stated for them.
//
//   jxr_tonemap_bench [--size=WxH] [--rounds=N] [--float] [--source=FILE.jxr]
//                     [--keep=FILE.jxr]
//
// Each round decodes the file the plain way (timed), then tone-maps the
// decoded rows with the default settings (automatic peak, so both passes):
// first into a new float buffer, then in place, each timed with everything
// it does, allocation of the output included. --float makes the picture
// 128bppRGBAFloat, as NVIDIA's capture writes it, instead of Game Bar's
// 64bppRGBAHalf.
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "resident_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/encode/codec_params.h"
#include "core/encode/encode.h"
#include "core/encode/float_coding.h"
#include "core/settings/save_vals.h"
#include "core/tonemap/tone_map.h"
#include "fixtures/photo_pixels.h"
#include "plain_decode.h"

namespace {

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A screenshot-like picture in scRGB at 240 nits SDR white: a game scene
// (the fixtures' photo-like picture at three times its values, so its sun
// and glints reach about 24), and a window of white UI at 3.0 with lines
// of dark text over its right quarter; alpha 1, as the capture tools
// write it. RGBA rows of half floats, or of floats.
std::vector<U8> screenshot(I32 width, I32 height, bool floats) {
    const std::vector<float> scene = photo_linear_rgb(width, height, true);
    const std::size_t unit = floats ? 4 : 2;
    std::vector<U8> px(static_cast<std::size_t>(width) * height * 4 * unit);
    for (I32 y = 0; y < height; ++y)
        for (I32 x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const bool window = x >= width * 3 / 4 && y >= height / 8;
            const bool text = window && (y / 6) % 4 == 0 && (x / 5) % 7 != 0;
            for (int c = 0; c < 4; ++c) {
                const float v = c == 3   ? 1.0f
                                : window ? (text ? 0.2f : 3.0f)
                                         : 3.0f * scene[3 * i + c];
                const U16 h = float_to_half(v);
                std::memcpy(&px[(4 * i + c) * unit], floats ? static_cast<const void*>(&v) : &h,
                            unit);
            }
        }
    return px;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_row(const char* label, const std::vector<double>& v) {
    std::printf("%-44s %8.3f %8.3f  ", label, median(v), *std::min_element(v.begin(), v.end()));
    for (double x : v) std::printf(" %.3f", x);
    std::printf("\n");
}

bool starts_with(const char* s, const char* prefix, const char** rest) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    I32 width = 6000, height = 4000;
    int rounds = 5;
    bool floats = false;
    std::string source, keep;
    for (int i = 1; i < argc; ++i) {
        const char* v = nullptr;
        if (starts_with(argv[i], "--size=", &v) && std::sscanf(v, "%dx%d", &width, &height) == 2 &&
            width > 0 && height > 0)
            continue;
        if (starts_with(argv[i], "--rounds=", &v) && (rounds = std::atoi(v)) > 0) continue;
        if (std::strcmp(argv[i], "--float") == 0) {
            floats = true;
            continue;
        }
        if (starts_with(argv[i], "--source=", &v) && *v != '\0') {
            source = v;
            continue;
        }
        if (starts_with(argv[i], "--keep=", &v) && *v != '\0') {
            keep = v;
            continue;
        }
        std::fprintf(stderr,
                     "usage: %s [--size=WxH] [--rounds=N] [--float] [--source=FILE.jxr] "
                     "[--keep=FILE.jxr]\n",
                     argv[0]);
        return 2;
    }

    const PKPixelFormatGUID& format =
        floats ? GUID_PKPixelFormat128bppRGBAFloat : GUID_PKPixelFormat64bppRGBAHalf;
    const char* format_name = floats ? "128bppRGBAFloat" : "64bppRGBAHalf";
    std::string file = source;
    if (file.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        file = keep.empty() ? std::string(tmp != nullptr ? tmp : "/tmp") + "/jxr_tonemap_bench_" +
                                  std::to_string(getpid()) + ".jxr"
                            : keep;
        std::vector<U8> px = screenshot(width, height, floats);
        EncodeRequest request = encode_request(file.c_str(), format, width, height,
                                               static_cast<U32>(px.size() / height), px.data());
        request.settings.alpha_quality = request.settings.quality;
        code_by_depth(&request);
        const Error err = encode_image(request);
        if (err.failed()) {
            std::fprintf(stderr, "encoding %s failed: %s\n", file.c_str(), err.cause.c_str());
            return 1;
        }
    }

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::vector<double> decode_s, in_place_s, to_float_s;
    double peak_nits = 0;
    long growth_kb = -1;
    for (int r = 0; r < rounds; ++r) {
        PlainPixels px;
        double t0 = now();
        ERR err = plain_decode(file.c_str(), &px);
        decode_s.push_back(now() - t0);
        if (Failed(err) || !IsEqualGUID(px.format, format)) {
            std::fprintf(stderr, "%s: decoding failed (%ld) or not %s\n", file.c_str(),
                         static_cast<long>(err), format_name);
            return 1;
        }
        ToneSource src;
        src.pixels = px.data.get();
        src.stride = px.stride;
        src.width = static_cast<U32>(px.width);
        src.height = static_cast<U32>(px.height);
        src.sample = floats ? ToneInput::Float : ToneInput::Half;
        src.channels = 4;
        const ToneMapSettings settings;
        bool ok = true;
        {
            t0 = now();
            std::vector<float> out(static_cast<std::size_t>(px.width) * px.height * 4);
            ok &= tone_map(
                src,
                ToneTarget{out.data(), static_cast<std::size_t>(px.width) * 16, ToneOutput::Float},
                settings);
            to_float_s.push_back(now() - t0);
        }
        HdrSummary sum;
        ok &= analyse_hdr(src, settings.gamut, &sum);
        peak_nits = sum.peak_nits;
        const long before = reset_peak() ? status_kb("VmRSS") : -1;
        t0 = now();
        ok &= tone_map(
            src,
            ToneTarget{px.data.get(), px.stride, floats ? ToneOutput::Float : ToneOutput::Half},
            settings);
        in_place_s.push_back(now() - t0);
        if (before >= 0) growth_kb = std::max(growth_kb, status_kb("VmHWM") - before);
        if (!ok) {
            std::fprintf(stderr, "the tone map failed\n");
            return 1;
        }
    }
    if (source.empty() && keep.empty()) unlink(file.c_str());

    std::printf("%d x %d %s (%s), %d rounds, %d CPUs usable%s\n", width, height, format_name,
                source.empty() ? "made here, quality 90" : source.c_str(), rounds, CPU_COUNT(&cpus),
                CPU_COUNT(&cpus) == 2 ? "" : " (the goal is for 2: taskset -c 0,1)");
    std::printf("automatic peak %.0f nits (%.2f x SDR white at 240 nits)\n", peak_nits,
                in_sdr_white(peak_nits, 240));
    std::printf("%-44s %8s %8s   all runs\n", "", "median", "min");
    print_row("plain jxrlib decode, own format (s)", decode_s);
    print_row(floats ? "tone map in place, float (s)" : "tone map in place, half (s)", in_place_s);
    print_row("tone map into a new float buffer (s)", to_float_s);
    std::printf("%-44s %8.3f   (goal <= 0.15)\n", "tone map in place / plain decode",
                median(in_place_s) / median(decode_s));
    std::printf("%-44s %8.3f\n", "tone map to float / plain decode",
                median(to_float_s) / median(decode_s));
    std::printf("%-44s %8.1f   (one image buffer %.1f MB)\n",
                "tone map in place: resident growth (MB)", growth_kb / 1024.0,
                static_cast<double>(width) * height * (floats ? 16 : 8) / 1e6);
    return 0;
}
