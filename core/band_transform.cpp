#include "band_transform.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "fft_plan.h"
#include "lane_log.h"
#include "multiversion.h"

namespace belvik {

namespace {

// The real transform of 2048 points is one complex transform of 1024 (even
// samples as real parts, odd as imaginary), radix 4 in five stages, and a
// last step that parts the two halves' spectra again.
constexpr std::int32_t Points = FftSize / 2;
// The stages after the first stay within a quarter of the points, which
// fits in the first-level cache with all lanes: each quarter goes through
// them all before the next.
constexpr std::int32_t Quarter = Points / 4;

}  // namespace

struct BandTransform::Tables {
    // Per radix-4 stage of quarter q (256, 64, 16, 4), for j < q: w^j, w^2j,
    // w^3j with w = exp(-2 pi i / 4q), as (re, im) pairs.
    std::vector<float> twiddles;
    std::int32_t stagefirst[4];
    // exp(-i pi k / 1024) for k = 0 .. 512: cos and sin.
    std::vector<float> cosines, sines;
    // The point where the transform leaves bin k of the complex transform.
    std::vector<std::int16_t> order;
    // The periodic Hann taper 0.5 - 0.5 cos(2 pi n / width).
    std::vector<float> taper;
    // Per band: its rounding-noise floor.
    std::vector<float> floors;
    std::vector<std::int32_t> edges;
    std::int32_t width = 0;
};

namespace {

#pragma GCC diagnostic ignored "-Wpsabi"
using Lane = float __attribute__((vector_size(BandLanes * sizeof(float))));
using LaneInts = std::int32_t __attribute__((vector_size(BandLanes * sizeof(std::int32_t))));

[[gnu::always_inline]] inline Lane loadlane(const float* p)
{
    Lane v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void storelane(float* p, Lane v) { std::memcpy(p, &v, sizeof v); }

// rows[k][m] becomes rows[m][k]: four rounds of zipping row k with row k + 8.
[[gnu::always_inline]] inline void transpose(Lane (&rows)[BandLanes])
{
    static_assert(BandLanes == 16);
    for (int round = 0; round < 4; ++round) {
        Lane next[BandLanes];
        for (int k = 0; k < 8; ++k) {
            next[2 * k] = __builtin_shufflevector(rows[k], rows[k + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                                  7, 23);
            next[2 * k + 1] = __builtin_shufflevector(rows[k], rows[k + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                      29, 14, 30, 15, 31);
        }
        for (int k = 0; k < BandLanes; ++k) rows[k] = next[k];
    }
}

template <class T>
[[gnu::always_inline]] inline Lane sixteen(const T* p)
{
    T __attribute__((vector_size(BandLanes * sizeof(T)))) raw;
    std::memcpy(&raw, p, sizeof raw);
    return __builtin_convertvector(raw, Lane);
}

// Zeros enough for a lane without a window.
template <class T>
const T* nowindow()
{
    alignas(64) static const T zeros[FftSize] = {};
    return zeros;
}

// Point n = sample 2n + i sample 2n + 1 of each lane's tapered window, for
// the points the window covers; the others up to `used` are zero.
template <class T>
[[gnu::always_inline]] inline void load(const T* samples, const std::int64_t* starts, std::int32_t count,
                                        const BandTransform::Tables& t, float* __restrict re, float* __restrict im,
                                        std::int32_t used)
{
    const T* windows[BandLanes];
    for (std::int32_t l = 0; l < BandLanes; ++l) windows[l] = l < count ? samples + starts[l] : nowindow<T>();
    const std::int32_t width = t.width;
    std::int32_t i = 0;
    for (; i + 32 <= width; i += 32)
        for (std::int32_t half = 0; half < 32; half += 16) {
            Lane rows[BandLanes];
            for (std::int32_t l = 0; l < BandLanes; ++l) rows[l] = sixteen(windows[l] + i + half);
            transpose(rows);
            for (std::int32_t m = 0; m < BandLanes; ++m) {
                const std::int32_t at = i + half + m;
                storelane((m % 2 ? im : re) + at / 2 * BandLanes, rows[m] * t.taper[at]);
            }
        }
    // The rest point by point, and zeros up to the points in use.
    std::memset(re + i / 2 * BandLanes, 0, (used - i / 2) * BandLanes * sizeof(float));
    std::memset(im + i / 2 * BandLanes, 0, (used - i / 2) * BandLanes * sizeof(float));
    for (; i < width; ++i) {
        float* row = (i % 2 ? im : re) + i / 2 * BandLanes;
        for (std::int32_t l = 0; l < count; ++l) row[l] = static_cast<float>(windows[l][i]) * t.taper[i];
    }
}

struct Complex {
    Lane re, im;
};

[[gnu::always_inline]] inline Complex at(const float* re, const float* im, std::int32_t n)
{
    return {loadlane(re + n * BandLanes), loadlane(im + n * BandLanes)};
}

[[gnu::always_inline]] inline void put(float* re, float* im, std::int32_t n, Complex v)
{
    storelane(re + n * BandLanes, v.re);
    storelane(im + n * BandLanes, v.im);
}

[[gnu::always_inline]] inline Complex times(Complex x, float wr, float wi)
{
    return {x.re * wr - x.im * wi, x.re * wi + x.im * wr};
}

// One radix-4 butterfly of decimation in frequency at points a, a + q,
// a + 2q, a + 3q; `zerohalf`: the last two are zero.
template <bool Twiddled, bool ZeroHalf>
[[gnu::always_inline]] inline void butterfly(float* __restrict re, float* __restrict im, std::int32_t a,
                                             std::int32_t q, const float* w)
{
    const Complex x0 = at(re, im, a), x1 = at(re, im, a + q);
    Complex t0, t1, t2, t3;
    if constexpr (ZeroHalf) {
        t0 = x0, t1 = x0, t2 = x1, t3 = x1;
    } else {
        const Complex x2 = at(re, im, a + 2 * q), x3 = at(re, im, a + 3 * q);
        t0 = {x0.re + x2.re, x0.im + x2.im};
        t1 = {x0.re - x2.re, x0.im - x2.im};
        t2 = {x1.re + x3.re, x1.im + x3.im};
        t3 = {x1.re - x3.re, x1.im - x3.im};
    }
    Complex y0{t0.re + t2.re, t0.im + t2.im};
    Complex y2{t0.re - t2.re, t0.im - t2.im};
    // t1 - i t3 and t1 + i t3
    Complex y1{t1.re + t3.im, t1.im - t3.re};
    Complex y3{t1.re - t3.im, t1.im + t3.re};
    if constexpr (Twiddled) {
        y1 = times(y1, w[0], w[1]);
        y2 = times(y2, w[2], w[3]);
        y3 = times(y3, w[4], w[5]);
    }
    put(re, im, a, y0);
    put(re, im, a + q, y1);
    put(re, im, a + 2 * q, y2);
    put(re, im, a + 3 * q, y3);
}

template <bool ZeroHalf>
[[gnu::always_inline]] inline void stage(float* __restrict re, float* __restrict im, std::int32_t first,
                                         std::int32_t span, std::int32_t q, const float* twiddles)
{
    for (std::int32_t base = first; base < first + span; base += 4 * q) {
        butterfly<false, ZeroHalf>(re, im, base, q, nullptr);
        for (std::int32_t j = 1; j < q; ++j) butterfly<true, ZeroHalf>(re, im, base + j, q, twiddles + 6 * j);
    }
}

template <class T>
[[gnu::always_inline]] inline void bandsof(const T* samples, const std::int64_t* starts, std::int32_t count,
                                           BandLevel* out, const BandTransform::Tables& t, float* __restrict re,
                                           float* __restrict im, float* __restrict sums)
{
    const std::int32_t filled = (t.width + 1) / 2;
    const bool zerohalf = filled <= Points / 2;
    load(samples, starts, count, t, re, im, zerohalf ? Points / 2 : Points);

    const float* w = t.twiddles.data();
    if (zerohalf)
        stage<true>(re, im, 0, Points, Quarter, w + t.stagefirst[0]);
    else
        stage<false>(re, im, 0, Points, Quarter, w + t.stagefirst[0]);
    for (std::int32_t first = 0; first < Points; first += Quarter) {
        for (std::int32_t s = 1, q = Quarter / 4; q > 1; ++s, q /= 4)
            stage<false>(re, im, first, Quarter, q, w + t.stagefirst[s]);
        for (std::int32_t a = first; a < first + Quarter; a += 4) butterfly<false, false>(re, im, a, 1, nullptr);
    }

    // Bins k and 1024 - k of each lane's real transform from bins k and
    // 1024 - k of the complex one, E = (Z[k] + conj Z[1024 - k]) / 2 of the
    // even samples, O = (Z[k] - conj Z[1024 - k]) / 2i of the odd ones, and
    // X[k] = E + exp(-i pi k / 1024) O; their powers times four, summed into
    // their bands as they come, the low bins upwards, the high ones downwards.
    const std::int16_t* order = t.order.data();
    const std::int32_t* edges = t.edges.data();
    const std::int32_t bands = static_cast<std::int32_t>(t.edges.size()) - 1;
    std::int32_t low = 0, high = bands - 1;
    Lane lowsum{}, highsum{};
    for (std::int32_t k = 1; k <= Points / 2; ++k) {
        const Complex zk = at(re, im, order[k]), zm = at(re, im, order[Points - k]);
        const Lane fr = zk.re + zm.re, fi = zk.im - zm.im;
        const Lane gr = zk.re - zm.re, gi = zk.im + zm.im;
        const float c = t.cosines[k], s = t.sines[k];
        const Lane p = gi * c - gr * s, q = gr * c + gi * s;
        const Lane ar = fr + p, ai = fi - q, br = fr - p, bi = fi + q;
        lowsum += ar * ar + ai * ai;
        if (k + 1 == edges[low + 1]) {
            storelane(sums + low++ * BandLanes, lowsum);
            lowsum = Lane{};
        }
        if (k == Points / 2) break;  // bin 512 once
        highsum += br * br + bi * bi;
        if (Points - k == edges[high]) {
            storelane(sums + high-- * BandLanes, highsum);
            highsum = Lane{};
        }
    }
    // A band across bin 512 has a part from each side.
    if (low == high) storelane(sums + low * BandLanes, lowsum + highsum);

    // Each band's power with its floor, and its level: ln in double from the
    // exponent and the mantissa's logarithm, in steps of 2^-32, rounded to
    // the nearest by the sum with 1.5 * 2^52 whose low bits it then is.
    using Doubles = double __attribute__((vector_size(8 * sizeof(double))));
    using Longs = std::int64_t __attribute__((vector_size(8 * sizeof(std::int64_t))));
    constexpr double Magic = 6755399441055744.0;
    const Doubles magic = Doubles{} + Magic;
    const auto top = static_cast<BandLevel>(BandLevelLimit * BandLevelsPerNeper);
    for (std::int32_t b = 0; b < bands; ++b) {
        const Lane total = loadlane(sums + b * BandLanes) * 0.25f + t.floors[b];
        LaneInts exponent;
        Lane ln;
        lanelog((LaneInts)total, exponent, ln);
        // Beyond any power, or NaN; below the normal floats.
        const LaneInts over = !(total < std::numeric_limits<float>::infinity());
        const LaneInts under = !(total >= std::numeric_limits<float>::min());
        alignas(64) BandLevel levels[BandLanes];
        for (int h = 0; h < BandLanes; h += 8) {
            const auto half = [h](auto v) {
                return h == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                              : __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
            };
            const Doubles v = __builtin_convertvector(half(exponent), Doubles) * std::numbers::ln2 +
                              __builtin_convertvector(half(ln), Doubles);
            const Doubles rounded = v * BandLevelsPerNeper + magic;
            Longs level = (Longs)rounded - (Longs)magic;
            const Longs o = __builtin_convertvector(half(over), Longs), u = __builtin_convertvector(half(under), Longs);
            level = (level & ~(o | u)) | (top & o) | (-top & u & ~o);
            std::memcpy(levels + h, &level, sizeof level);
        }
        for (std::int32_t l = 0; l < count; ++l) out[l * bands + b] = levels[l];
    }
}

BELVIK_CLONES
void shortbands(const std::int16_t* samples, const std::int64_t* starts, std::int32_t count, BandLevel* out,
                const BandTransform::Tables& t, float* re, float* im, float* sums)
{
    bandsof(samples, starts, count, out, t, re, im, sums);
}

BELVIK_CLONES
void floatbands(const float* samples, const std::int64_t* starts, std::int32_t count, BandLevel* out,
                const BandTransform::Tables& t, float* re, float* im, float* sums)
{
    bandsof(samples, starts, count, out, t, re, im, sums);
}

// The position of digit-reversed k in base 4 over five digits.
std::int16_t reversed(std::int32_t k)
{
    std::int32_t r = 0;
    for (std::int32_t d = 0; d < 5; ++d, k /= 4) r = r * 4 + k % 4;
    return static_cast<std::int16_t>(r);
}

}  // namespace

BandTransform::BandTransform(std::int32_t width, double step) : width_(width), edges_(changebands(width))
{
    auto tables = std::make_shared<Tables>();
    Tables& t = *tables;
    t.width = width;
    t.edges = edges_;
    const double pi = std::numbers::pi;
    std::int32_t s = 0;
    for (std::int32_t q = Quarter; q > 1; q /= 4, ++s) {
        t.stagefirst[s] = static_cast<std::int32_t>(t.twiddles.size());
        for (std::int32_t j = 0; j < q; ++j)
            for (std::int32_t m = 1; m <= 3; ++m) {
                const double angle = -2 * pi * m * j / (4.0 * q);
                t.twiddles.push_back(static_cast<float>(std::cos(angle)));
                t.twiddles.push_back(static_cast<float>(std::sin(angle)));
            }
    }
    for (std::int32_t k = 0; k <= Points / 2; ++k) {
        t.cosines.push_back(static_cast<float>(std::cos(pi * k / Points)));
        t.sines.push_back(static_cast<float>(std::sin(pi * k / Points)));
    }
    for (std::int32_t k = 0; k < Points; ++k) t.order.push_back(reversed(k));
    for (std::int32_t n = 0; n < width; ++n)
        t.taper.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2 * pi * n / width)));
    // Rounding noise of the step through the taper (sum of its squares 3W/8).
    const double floor = width * 0.375 * step * step / 12.0;
    for (std::size_t b = 0; b + 1 < edges_.size(); ++b)
        t.floors.push_back(static_cast<float>((edges_[b + 1] - edges_[b]) * floor));
    tables_ = std::move(tables);
}

void BandTransform::levels(const std::int16_t* samples, const std::int64_t* starts, std::int32_t count,
                           BandLevel* out, Work& work) const
{
    shortbands(samples, starts, count, out, *tables_, work.re.data(), work.im.data(), work.sums.data());
}

void BandTransform::levels(const float* samples, const std::int64_t* starts, std::int32_t count, BandLevel* out,
                           Work& work) const
{
    floatbands(samples, starts, count, out, *tables_, work.re.data(), work.im.data(), work.sums.data());
}

std::vector<BandLevel> BandTransform::levels(std::span<const std::int16_t> window) const
{
    std::vector<BandLevel> out(bandcount());
    const std::int64_t start = 0;
    levels(window.data(), &start, 1, out.data(), *work());
    return out;
}

std::vector<BandLevel> BandTransform::levels(std::span<const float> window) const
{
    std::vector<BandLevel> out(bandcount());
    const std::int64_t start = 0;
    levels(window.data(), &start, 1, out.data(), *work());
    return out;
}

}  // namespace belvik
