// SPDX-License-Identifier: GPL-3.0-or-later
// The tone map's readers, writers, histogram and curve map, run in row bands on worker threads.

// System headers first: jxrlib's annotation macros (__valid and friends)
// break <thread> when they come later.
#include <sched.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/tonemap/tone_map.h"
#include "core/tonemap/pq_input.h"
#include "core/decode/unaligned.h"

namespace {

// ---------------------------------------------------------------- samples

U32 bits_of(float v) {
    U32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

float float_of(U32 b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// A half's value; NaN as 0 and infinities as +-largest (cleaned on the way).
float clean_half(U16 h, float largest) {
    const U32 magnitude = h & 0x7FFFu;
    float v;
    if (magnitude >= 0x7C00u)
        v = magnitude == 0x7C00u ? largest : 0.0f;
    else
        v = float_of(magnitude << 13) * 0x1p112f;  // exact for normal and subnormal halves
    return (h & 0x8000u) != 0 ? -v : v;
}

template <typename T>
float clean_value(T v, float largest) {
    if (std::isnan(v)) return 0.0f;
    if (std::isinf(v)) return v > 0 ? largest : -largest;
    return static_cast<float>(std::max<T>(std::min<T>(v, FLT_MAX), -FLT_MAX));
}

// Any float to the nearest half (ties to even), beyond its range to infinity.
U16 half_of(float v) {
    const U32 b = bits_of(v);
    const U16 sign = static_cast<U16>((b >> 16) & 0x8000u);
    const U32 magnitude = b & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u) return static_cast<U16>(sign | 0x7E00u);
    if (magnitude >= 0x477FF000u) return static_cast<U16>(sign | 0x7C00u);  // rounds beyond 65504
    if (magnitude < 0x38800000u)  // below 2^-14: a subnormal half (or the smallest normal)
        return static_cast<U16>(sign |
                                static_cast<U16>(std::nearbyint(float_of(magnitude) * 0x1p24f)));
    return static_cast<U16>(sign |
                            ((magnitude - (112u << 23) + 0xFFFu + ((magnitude >> 13) & 1u)) >> 13));
}

// A value within [0, 1] as a half, without branches. Below 2^-14, adding
// 0.5 leaves v rounded to a multiple of 2^-24 (a subnormal half's step) in
// the sum's low bits.
U16 unit_half_of(float v) {
    const U32 b = bits_of(v);
    const U32 normal = (b - (112u << 23) + 0xFFFu + ((b >> 13) & 1u)) >> 13;
    const U32 subnormal = bits_of(v + 0.5f) - bits_of(0.5f);
    return static_cast<U16>(b < 0x38800000u ? subnormal : normal);
}

float half_value(U16 h) { return clean_half(h, INFINITY); }

std::size_t input_bytes(ToneInput s) {
    switch (s) {
        case ToneInput::Half:
        case ToneInput::PqU16: return 2;
        case ToneInput::Float: return 4;
        case ToneInput::Double: return 8;
    }
    return 0;
}

std::size_t output_bytes(ToneOutput s) {
    switch (s) {
        case ToneOutput::Half:
        case ToneOutput::U16: return 2;
        case ToneOutput::Float: return 4;
        case ToneOutput::Double: return 8;
    }
    return 0;
}

// ---------------------------------------------------------------- spans

// Pixels are worked on in spans of this many, one plane per channel.
constexpr U32 kSpan = 256;

struct Span {
    float r[kSpan];
    float g[kSpan];
    float b[kSpan];
    float a[kSpan];  // 1 without alpha
};

struct Reader {
    float largest;  // what +Inf becomes
};

// PQ codes 0..1023 as linear Rec. 2020 light in scRGB units.
const float* pq_code_table() {
    struct Table {
        float v[1024];
        Table() {
            for (int i = 0; i < 1024; ++i)
                v[i] = static_cast<float>(pq_eotf(i / 1023.0) / kScRgbWhiteNits);
        }
    };
    static const Table table;
    return table.v;
}

// Cleaned colour (grey copied into all three) and alpha of n pixels from x0.
template <ToneInput In, U32 Ch>
void read_span(const U8* row, U32 x0, U32 n, const Reader& rd, Span* s) {
    constexpr bool kAlpha = Ch == 2 || Ch == 4;
    constexpr std::size_t kUnit = In == ToneInput::Float ? 4 : In == ToneInput::Double ? 8 : 2;
    const U8* p = row + static_cast<std::size_t>(x0) * Ch * kUnit;
    const float* pq = nullptr;
    float m[3][3] = {};
    if constexpr (In == ToneInput::PqU16) {
        pq = pq_code_table();
        const double(&to709)[3][3] = rec2020_to_rec709();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(to709[r][c]);
    }
    for (U32 i = 0; i < n; ++i, p += Ch * kUnit) {
        float c[4];
        for (U32 k = 0; k < Ch; ++k) {
            const U8* q = p + k * kUnit;
            const bool is_alpha = kAlpha && k == Ch - 1;
            if constexpr (In == ToneInput::Half) {
                c[k] = is_alpha ? half_value(load_at<U16>(q))
                                : clean_half(load_at<U16>(q), rd.largest);
            } else if constexpr (In == ToneInput::Float) {
                c[k] = is_alpha ? load_at<float>(q) : clean_value(load_at<float>(q), rd.largest);
            } else if constexpr (In == ToneInput::Double) {
                c[k] = is_alpha ? static_cast<float>(load_at<double>(q))
                                : clean_value(load_at<double>(q), rd.largest);
            } else {
                const U32 v = load_at<U16>(q);
                c[k] = is_alpha ? v / 65535.0f : pq[(v * 1023 + 32767) / 65535];
            }
        }
        if constexpr (In == ToneInput::PqU16) {
            const float r = c[0], g = c[1], b = c[2];
            s->r[i] = m[0][0] * r + m[0][1] * g + m[0][2] * b;
            s->g[i] = m[1][0] * r + m[1][1] * g + m[1][2] * b;
            s->b[i] = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        } else if constexpr (Ch <= 2) {
            s->r[i] = s->g[i] = s->b[i] = c[0];
        } else {
            s->r[i] = c[0];
            s->g[i] = c[1];
            s->b[i] = c[2];
        }
        s->a[i] = kAlpha ? c[Ch - 1] : 1.0f;
    }
}

using ReadFn = void (*)(const U8*, U32, U32, const Reader&, Span*);

// One of four instances of a function by the pixel's channel count.
template <typename Fn>
Fn by_channels(U32 channels, Fn one, Fn two, Fn three, Fn four) {
    return channels == 1 ? one : channels == 2 ? two : channels == 3 ? three : four;
}

template <ToneInput In>
ReadFn reader_with(U32 channels) {
    return by_channels<ReadFn>(channels, read_span<In, 1>, read_span<In, 2>, read_span<In, 3>,
                               read_span<In, 4>);
}

ReadFn reader_for(ToneInput in, U32 channels) {
    switch (in) {
        case ToneInput::Half: return reader_with<ToneInput::Half>(channels);
        case ToneInput::Float: return reader_with<ToneInput::Float>(channels);
        case ToneInput::Double: return reader_with<ToneInput::Double>(channels);
        case ToneInput::PqU16:  // colour only
            return channels == 3 ? read_span<ToneInput::PqU16, 3> : read_span<ToneInput::PqU16, 4>;
    }
    return nullptr;
}

struct Writer {
    bool same_alpha;  // the alpha sample copied as it is (same type in and out)
    std::size_t in_unit;
};

template <ToneOutput Out>
void write_sample(U8* q, float v) {
    if constexpr (Out == ToneOutput::Half)
        store_at<U16>(q, unit_half_of(v));
    else if constexpr (Out == ToneOutput::Float)
        store_at<float>(q, v);
    else if constexpr (Out == ToneOutput::Double)
        store_at<double>(q, v);
    else
        store_at<U16>(q, static_cast<U16>(v * 65535.0f + 0.5f));
}

template <ToneOutput Out>
void write_alpha(U8* q, float a) {
    if constexpr (Out == ToneOutput::Half)
        store_at<U16>(q, half_of(a));
    else if constexpr (Out == ToneOutput::Float)
        store_at<float>(q, a);
    else if constexpr (Out == ToneOutput::Double)
        store_at<double>(q, a);
    else
        store_at<U16>(q, static_cast<U16>(std::min(std::max(a, 0.0f), 1.0f) * 65535.0f + 0.5f));
}

// The span's colour (already within [0, 1]) and its alpha, n pixels from x0.
template <ToneOutput Out, U32 Ch>
void write_span(const Span& s, const U8* in_row, U8* out_row, U32 x0, U32 n, const Writer& w) {
    constexpr bool kAlpha = Ch == 2 || Ch == 4;
    constexpr std::size_t kUnit = Out == ToneOutput::Float ? 4 : Out == ToneOutput::Double ? 8 : 2;
    U8* p = out_row + static_cast<std::size_t>(x0) * Ch * kUnit;
    const U8* a_in = in_row + (static_cast<std::size_t>(x0) * Ch + Ch - 1) * w.in_unit;
    for (U32 i = 0; i < n; ++i, p += Ch * kUnit, a_in += Ch * w.in_unit) {
        write_sample<Out>(p, s.r[i]);
        if constexpr (Ch >= 3) {
            write_sample<Out>(p + kUnit, s.g[i]);
            write_sample<Out>(p + 2 * kUnit, s.b[i]);
        }
        if constexpr (kAlpha) {
            U8* q = p + (Ch - 1) * kUnit;
            if (w.same_alpha)
                std::memmove(q, a_in, kUnit);
            else
                write_alpha<Out>(q, s.a[i]);
        }
    }
}

using WriteFn = void (*)(const Span&, const U8*, U8*, U32, U32, const Writer&);

template <ToneOutput Out>
WriteFn writer_with(U32 channels) {
    return by_channels<WriteFn>(channels, write_span<Out, 1>, write_span<Out, 2>,
                                write_span<Out, 3>, write_span<Out, 4>);
}

WriteFn writer_for(ToneOutput out, U32 channels) {
    switch (out) {
        case ToneOutput::Half: return writer_with<ToneOutput::Half>(channels);
        case ToneOutput::Float: return writer_with<ToneOutput::Float>(channels);
        case ToneOutput::Double: return writer_with<ToneOutput::Double>(channels);
        case ToneOutput::U16: return writer_with<ToneOutput::U16>(channels);
    }
    return nullptr;
}

// The gamut step, then m = max(R, G, B) of each pixel into m[].
void gamut_and_max(Span* s, U32 n, GamutMode gamut, float* m) {
    for (U32 i = 0; i < n; ++i) {
        float r = s->r[i], g = s->g[i], b = s->b[i];
        const float lowest = std::min(r, std::min(g, b));
        if (gamut == GamutMode::Desaturate && lowest < 0.0f) {
            // Towards the pixel's luminance until the lowest component is 0.
            const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            if (y > 0.0) {
                const double t = y / (y - lowest);
                r = static_cast<float>(y + (r - y) * t);
                g = static_cast<float>(y + (g - y) * t);
                b = static_cast<float>(y + (b - y) * t);
            } else {
                r = g = b = 0.0f;
            }
        }
        r = r > 0.0f ? r : 0.0f;
        g = g > 0.0f ? g : 0.0f;
        b = b > 0.0f ? b : 0.0f;
        s->r[i] = r;
        s->g[i] = g;
        s->b[i] = b;
        m[i] = std::max(r, std::max(g, b));
    }
}

// ---------------------------------------------------------------- bands

unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// Bands of rows: one a CPU, at most kMaxBands, none under about 64K pixels.
constexpr unsigned kMaxBands = 16;

unsigned band_count(const ToneSource& src) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(src.width) * src.height;
    std::uint64_t n = std::min<std::uint64_t>(usable_cpus(), kMaxBands);
    n = std::min<std::uint64_t>(n, std::max<std::uint64_t>(1, pixels >> 16));
    return static_cast<unsigned>(std::min<std::uint64_t>(n, std::max<U32>(src.height, 1)));
}

// Runs work(y0, y1, band) for each band, all but the last on threads of
// their own; a band whose thread cannot be had runs on this one.
template <typename F>
void for_each_band(U32 height, unsigned bands, const F& work) {
    std::thread threads[kMaxBands];  // not joinable: the band is still to run
    const auto first_row = [&](unsigned b) {
        return static_cast<U32>(static_cast<std::uint64_t>(height) * b / bands);
    };
    for (unsigned b = 0; b + 1 < bands; ++b) {
        try {
            threads[b] = std::thread(
                [&work, b, y0 = first_row(b), y1 = first_row(b + 1)] { work(y0, y1, b); });
        } catch (...) {
            // No thread for it: it runs on this one below.
        }
    }
    work(first_row(bands - 1), height, bands - 1);
    for (unsigned b = 0; b + 1 < bands; ++b)
        if (!threads[b].joinable()) work(first_row(b), first_row(b + 1), b);
    for (unsigned b = 0; b + 1 < bands; ++b)
        if (threads[b].joinable()) threads[b].join();
}

bool valid_source(const ToneSource& s) {
    if (s.pixels == nullptr || s.width == 0 || s.height == 0 || s.channels < 1 || s.channels > 4)
        return false;
    if (s.sample == ToneInput::PqU16 && s.channels < 3) return false;
    if (input_bytes(s.sample) == 0) return false;
    const std::uint64_t row =
        static_cast<std::uint64_t>(s.width) * s.channels * input_bytes(s.sample);
    return s.stride >= row;
}

Reader reader_of(const ToneSource& s) {
    double largest = s.largest_finite;
    if (!(largest > 0.0)) largest = s.sample == ToneInput::Half ? 65504.0 : FLT_MAX;
    return Reader{static_cast<float>(std::min<double>(largest, FLT_MAX))};
}

const U8* row_of(const void* pixels, std::size_t stride, U32 y) {
    return static_cast<const U8*>(pixels) + static_cast<std::size_t>(y) * stride;
}

// ---------------------------------------------------------------- the peak

// Histogram bins: a positive float's bits without its lowest 14, so 9
// mantissa bits (512 bins a stop).
constexpr int kBinShift = 14;
constexpr std::size_t kBins = std::size_t{1} << (32 - kBinShift - 1);
static_assert(1 << (23 - kBinShift) == kPeakBinsPerStop, "the bins the header promises");

struct BandTally {
    std::vector<std::uint64_t> bins;
    float max_m = 0.0f;
    U32 max_bin = 0;  // half floats: the largest m's bits
    bool above_one = false;
    std::uint64_t counted = 0;
};

void tally_band(const ToneSource& src, const Reader& rd, GamutMode gamut, U32 y0, U32 y1,
                BandTally* t) {
    const ReadFn read = reader_for(src.sample, src.channels);
    Span s;
    float m[kSpan];
    bool above = false;
    for (U32 y = y0; y < y1; ++y) {
        const U8* row = row_of(src.pixels, src.stride, y);
        for (U32 x0 = 0; x0 < src.width; x0 += kSpan) {
            const U32 n = std::min(kSpan, src.width - x0);
            read(row, x0, n, rd, &s);
            for (U32 i = 0; i < n; ++i) above |= s.r[i] > 1.0f || s.g[i] > 1.0f || s.b[i] > 1.0f;
            gamut_and_max(&s, n, gamut, m);
            for (U32 i = 0; i < n; ++i) {
                if (!(s.a[i] > 0.0f)) continue;
                ++t->bins[bits_of(m[i]) >> kBinShift];
                ++t->counted;
                t->max_m = std::max(t->max_m, m[i]);
            }
        }
    }
    t->above_one = above;
}

// Half floats with the clip step, the common screenshot, work on the
// samples' bits: those of a non-negative half order as its values do, so
// m is their maximum and its bits are its bin (1024 bins a stop).
constexpr std::size_t kHalfBins = 0x7C00;
static_assert(1 << 10 >= kPeakBinsPerStop, "the bins the header promises");

bool half_bits_path(const ToneSource& src, GamutMode gamut, const Reader& rd) {
    return src.sample == ToneInput::Half && gamut == GamutMode::Clip && rd.largest == 65504.0f;
}

// A colour sample's bits cleaned and clipped: NaN and negative to 0,
// infinity to 65504.
U32 clipped_half_bits(U32 h) {
    const U32 magnitude = h & 0x7FFFu;
    const U32 v = magnitude == 0x7C00u ? 0x7BFFu : magnitude > 0x7C00u ? 0u : magnitude;
    return (h & 0x8000u) != 0 ? 0u : v;
}

// The value of a finite non-negative half.
float half_bits_value(U32 b) { return float_of(b << 13) * 0x1p112f; }

// m's bits of each pixel; grey is its own maximum.
template <U32 Ch>
U32 max_half_bits(const U16* p) {
    const U32 r = clipped_half_bits(p[0]);
    if constexpr (Ch <= 2) {
        return r;
    } else {
        return std::max(r, std::max(clipped_half_bits(p[1]), clipped_half_bits(p[2])));
    }
}

template <U32 Ch>
void tally_half_band(const ToneSource& src, U32 y0, U32 y1, BandTally* t) {
    constexpr bool kAlpha = Ch == 2 || Ch == 4;
    std::uint64_t* bins = t->bins.data();
    U32 top = 0, counted = 0, above = 0;
    for (U32 y = y0; y < y1; ++y) {
        const U16* p = reinterpret_cast<const U16*>(row_of(src.pixels, src.stride, y));
        counted = 0;
        for (U32 x = 0; x < src.width; ++x, p += Ch) {
            const U32 m = max_half_bits<Ch>(p);
            above |= m > 0x3C00u;  // 1.0
            // Alpha above 0: neither 0, negative nor NaN.
            if (kAlpha && !(p[Ch - 1] != 0 && p[Ch - 1] <= 0x7C00u)) continue;
            ++bins[m];
            ++counted;
            top = std::max(top, m);
        }
        t->counted += counted;
    }
    t->max_bin = top;
    t->above_one = above != 0;
}

using HalfTallyFn = void (*)(const ToneSource&, U32, U32, BandTally*);

HalfTallyFn half_tally_for(U32 channels) {
    return by_channels<HalfTallyFn>(channels, tally_half_band<1>, tally_half_band<2>,
                                    tally_half_band<3>, tally_half_band<4>);
}

// The bin of the nearest-rank 99.99th percentile: the ceil(0.9999 n)-th
// smallest of the n counted.
std::size_t percentile_bin(const std::vector<BandTally>& tallies, std::uint64_t counted) {
    const std::uint64_t rank = (counted * 9999 + 9999) / 10000;
    const std::size_t bins = tallies.front().bins.size();
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < bins; ++bin) {
        for (const BandTally& t : tallies) seen += t.bins[bin];
        if (seen >= rank) return bin;
    }
    return bins - 1;
}

// ---------------------------------------------------------------- the map

// T(x) for x = s * m below the peak, at bin edges of a float's bits with
// kTableBits mantissa bits, interpolated linearly within a bin (where x is
// linear in the bits): monotone as T is, and exact where T is the identity.
constexpr int kTableBits = 6;
constexpr int kTableShift = 23 - kTableBits;
constexpr U32 kTableLow = 103u << 23;  // 2^-24: below it, T is taken as linear

struct CurveMap {
    float scale;       // s
    float m_peak;      // m at and above which T is T(P): P / s
    float t_peak;      // T(P)
    float low_factor;  // T(x) / m below the table: s T(2^-24) / 2^-24
    std::vector<float> t;
};

bool make_curve_map(const ToneMapSettings& st, double peak, CurveMap* cm) {
    const double s = tone_scale(st);
    // Below SDR white the identity when nothing lies above it.
    const double p = peak > 1.0 ? curve_peak(st.curve, peak, st.sdr_white) : 1.0;
    const auto curve = [&](double x) { return tone_curve(st.curve, x, peak, st.sdr_white); };
    cm->scale = static_cast<float>(s);
    cm->m_peak = static_cast<float>(p / s);
    cm->t_peak = static_cast<float>(curve(p));
    const double low = float_of(kTableLow);
    cm->low_factor = static_cast<float>(s * curve(low) / low);
    const U32 top = bits_of(static_cast<float>(std::min<double>(p, FLT_MAX)));
    const std::size_t entries = ((std::max(top, kTableLow) - kTableLow) >> kTableShift) + 2;
    try {
        cm->t.resize(entries);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const U32 bits = std::min<U32>(kTableLow + static_cast<U32>(i << kTableShift), 0x7F7FFFFFu);
        cm->t[i] = static_cast<float>(curve(float_of(bits)));
    }
    return true;
}

// T(s m) / m: what every component of a pixel whose maximum is m is
// multiplied by.
float curve_factor(const CurveMap& cm, float m) {
    if (m >= cm.m_peak) return cm.t_peak / m;
    if (!(m > 0.0f)) return 0.0f;
    const U32 x = bits_of(cm.scale * m);
    if (x < kTableLow) return cm.low_factor;
    // x rounded up to the peak stays inside the table.
    const U32 last = static_cast<U32>(cm.t.size() - 2);
    const U32 b = x - kTableLow;
    const U32 k = std::min(b >> kTableShift, last);
    const float w =
        static_cast<float>(b & ((1u << kTableShift) - 1)) * (1.0f / (1u << kTableShift));
    return (cm.t[k] + w * (cm.t[k + 1] - cm.t[k])) / m;
}

float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void map_span(Span* s, const float* m, U32 n, const CurveMap& cm) {
    for (U32 i = 0; i < n; ++i) {
        const float f = curve_factor(cm, m[i]);
        s->r[i] = unit(s->r[i] * f);
        s->g[i] = unit(s->g[i] * f);
        s->b[i] = unit(s->b[i] * f);
    }
}

// Half floats on their bits: the factor of every finite m at once.
bool half_factors(const CurveMap& cm, std::vector<float>* out) {
    try {
        out->resize(kHalfBins);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (U32 b = 0; b < kHalfBins; ++b) (*out)[b] = curve_factor(cm, half_bits_value(b));
    return true;
}

// Read, clip and map n pixels of half floats from x0 into the span.
template <U32 Ch>
void map_half_span(const U8* row, U32 x0, U32 n, const float* factor, Span* s) {
    constexpr bool kAlpha = Ch == 2 || Ch == 4;
    const U16* p = reinterpret_cast<const U16*>(row) + static_cast<std::size_t>(x0) * Ch;
    for (U32 i = 0; i < n; ++i, p += Ch) {
        const float f = factor[max_half_bits<Ch>(p)];
        s->r[i] = unit(half_bits_value(clipped_half_bits(p[0])) * f);
        if constexpr (Ch >= 3) {
            s->g[i] = unit(half_bits_value(clipped_half_bits(p[1])) * f);
            s->b[i] = unit(half_bits_value(clipped_half_bits(p[2])) * f);
        }
        s->a[i] = kAlpha ? half_value(p[Ch - 1]) : 1.0f;
    }
}

using HalfMapFn = void (*)(const U8*, U32, U32, const float*, Span*);

HalfMapFn half_map_for(U32 channels) {
    return by_channels<HalfMapFn>(channels, map_half_span<1>, map_half_span<2>, map_half_span<3>,
                                  map_half_span<4>);
}

bool in_place_ok(const ToneSource& src, const ToneTarget& dst) {
    if (dst.pixels == nullptr || output_bytes(dst.sample) == 0) return false;
    const std::uint64_t row =
        static_cast<std::uint64_t>(src.width) * src.channels * output_bytes(dst.sample);
    if (dst.stride < row) return false;
    const auto* in = static_cast<const U8*>(src.pixels);
    const auto* out = static_cast<const U8*>(dst.pixels);
    if (in == out)
        return dst.stride == src.stride && output_bytes(dst.sample) == input_bytes(src.sample);
    const std::size_t in_size =
        (src.height - 1) * src.stride + src.width * src.channels * input_bytes(src.sample);
    const std::size_t out_size = (src.height - 1) * dst.stride + row;
    return out + out_size <= in || in + in_size <= out;
}

bool same_alpha_type(ToneInput in, ToneOutput out) {
    return (in == ToneInput::Half && out == ToneOutput::Half) ||
           (in == ToneInput::Float && out == ToneOutput::Float) ||
           (in == ToneInput::Double && out == ToneOutput::Double) ||
           (in == ToneInput::PqU16 && out == ToneOutput::U16);
}

}  // namespace

bool tone_source_of(const DecodedImage& image, ToneSource* out) {
    const PixelLayout& l = image.layout;
    if (l.cmyk || l.bilevel || image.pixels.get() == nullptr || image.width <= 0 ||
        image.height <= 0)
        return false;
    ToneSource s;
    switch (l.sample) {
        case SampleType::Half: s.sample = ToneInput::Half; break;
        case SampleType::Float: s.sample = ToneInput::Float; break;
        case SampleType::Double: s.sample = ToneInput::Double; break;
        case SampleType::U16:
            if (!is_pq_image(image) || l.grey) return false;
            s.sample = ToneInput::PqU16;
            break;
        default: return false;
    }
    if (s.sample != ToneInput::PqU16 && !l.linear) return false;
    s.pixels = image.pixels.get();
    s.width = static_cast<U32>(image.width);
    s.height = static_cast<U32>(image.height);
    s.channels = l.channels;
    s.stride = static_cast<std::size_t>(s.width) * pixel_bytes(l);
    s.largest_finite = s.sample == ToneInput::Half ? 65504.0 : 0.0;
    *out = s;
    return true;
}

bool analyse_hdr(const ToneSource& source, GamutMode gamut, HdrSummary* out) {
    if (!valid_source(source)) return false;
    const Reader rd = reader_of(source);
    const bool on_bits = half_bits_path(source, gamut, rd);
    const unsigned bands = band_count(source);
    std::vector<BandTally> tallies;
    try {
        tallies.resize(bands);
        for (BandTally& t : tallies) t.bins.assign(on_bits ? kHalfBins : kBins, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const HalfTallyFn half_tally = half_tally_for(source.channels);
    for_each_band(source.height, bands, [&](U32 y0, U32 y1, unsigned b) {
        if (on_bits)
            half_tally(source, y0, y1, &tallies[b]);
        else
            tally_band(source, rd, gamut, y0, y1, &tallies[b]);
    });
    HdrSummary sum;
    sum.gamut = gamut;
    float max_m = 0.0f;
    for (const BandTally& t : tallies) {
        sum.counted += t.counted;
        sum.above_one |= t.above_one;
        max_m = std::max(max_m, on_bits ? half_bits_value(t.max_bin) : t.max_m);
    }
    if (sum.counted > 0) {
        // The percentile lies in its bin: at most its upper edge.
        const std::size_t bin = percentile_bin(tallies, sum.counted);
        const float upper = on_bits ? half_bits_value(static_cast<U32>(bin + 1))
                                    : float_of(static_cast<U32>((bin + 1) << kBinShift));
        sum.peak_nits = std::min(upper, max_m) * kScRgbWhiteNits;
        sum.max_nits = static_cast<double>(max_m) * kScRgbWhiteNits;
    }
    *out = sum;
    return true;
}

double in_sdr_white(double nits, int sdr_white) { return nits / sdr_white; }

double tone_map_peak(const ToneMapSettings& settings, const HdrSummary& summary) {
    const ToneMapSettings s = clamped_settings(settings);
    const double nits = s.peak > 0.0 ? s.peak : summary.peak_nits;
    return tone_scale(s) * nits / kScRgbWhiteNits;
}

bool tone_map(const ToneSource& source, const ToneTarget& target, const ToneMapSettings& settings,
              const HdrSummary* summary) {
    if (!valid_source(source) || !in_place_ok(source, target)) return false;
    const ToneMapSettings st = clamped_settings(settings);
    HdrSummary found;
    if (st.peak <= 0.0 && (summary == nullptr || summary->gamut != st.gamut)) {
        if (!analyse_hdr(source, st.gamut, &found)) return false;
        summary = &found;
    }
    CurveMap cm;
    if (!make_curve_map(st, tone_map_peak(st, summary != nullptr ? *summary : found), &cm))
        return false;
    const Reader rd = reader_of(source);
    const bool on_bits = half_bits_path(source, st.gamut, rd);
    std::vector<float> factors;
    if (on_bits && !half_factors(cm, &factors)) return false;
    const Writer wr{same_alpha_type(source.sample, target.sample), input_bytes(source.sample)};
    const ReadFn read = reader_for(source.sample, source.channels);
    const HalfMapFn half_map = half_map_for(source.channels);
    const WriteFn write = writer_for(target.sample, source.channels);
    for_each_band(source.height, band_count(source), [&](U32 y0, U32 y1, unsigned) {
        Span s;
        float m[kSpan];
        for (U32 y = y0; y < y1; ++y) {
            const U8* in = row_of(source.pixels, source.stride, y);
            U8* out = static_cast<U8*>(target.pixels) + static_cast<std::size_t>(y) * target.stride;
            for (U32 x0 = 0; x0 < source.width; x0 += kSpan) {
                const U32 n = std::min(kSpan, source.width - x0);
                if (on_bits) {
                    half_map(in, x0, n, factors.data(), &s);
                } else {
                    read(in, x0, n, rd, &s);
                    gamut_and_max(&s, n, st.gamut, m);
                    map_span(&s, m, n, cm);
                }
                write(s, in, out, x0, n, wr);
            }
        }
    });
    return true;
}
