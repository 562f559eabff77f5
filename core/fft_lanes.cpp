#include "fft_lanes.h"

#include "fft_twiddles.h"

namespace belvik {

namespace {

#if defined(__clang__) && __clang_major__ < 16
#define BELVIK_LANE_CLONES
#else
#define BELVIK_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

// One butterfly of `fft` in every lane: the same double-precision operations
// in the same order, each store rounded to single.
inline void butterflies(float* __restrict pr, float* __restrict pi, float* __restrict qr, float* __restrict qi,
                        double ur, double ui)
{
    for (std::int32_t l = 0; l < FftLanes; ++l) {
        const double xr = qr[l], xi = qi[l];
        const double tr = xr * ur - xi * ui;
        const double ti = xi * ur + xr * ui;
        const double ar = pr[l], ai = pi[l];
        qr[l] = static_cast<float>(ar - tr);
        qi[l] = static_cast<float>(ai - ti);
        pr[l] = static_cast<float>(ar + tr);
        pi[l] = static_cast<float>(ai + ti);
    }
}

BELVIK_LANE_CLONES
void stages(float* __restrict re, float* __restrict im, const double* __restrict ur, const double* __restrict ui)
{
    for (std::int32_t h = 1; h < FftSize; h *= 2)
        for (std::int32_t base = 0; base < FftSize; base += 2 * h)
            for (std::int32_t j = 0; j < h; ++j) {
                const std::int32_t p = (base + j) * FftLanes, q = p + h * FftLanes;
                butterflies(re + p, im + p, re + q, im + q, ur[h + j], ui[h + j]);
            }
}

BELVIK_LANE_CLONES
void powers(const float* __restrict re, const float* __restrict im, double* const out[FftLanes])
{
    for (std::int32_t k = 0; k < Nbins; ++k)
        for (std::int32_t l = 0; l < FftLanes; ++l) {
            const double r = re[k * FftLanes + l], i = im[k * FftLanes + l];
            out[l][k] = r * r + i * i;
        }
}

}  // namespace

const std::array<std::int16_t, FftSize>& reversedrows()
{
    static const auto rows = [] {
        std::array<std::int16_t, FftSize> r{};
        for (std::int32_t i = 0; i < FftSize; ++i) {
            std::int32_t v = 0;
            for (std::int32_t b = 1, m = FftSize / 2; b < FftSize; b *= 2, m /= 2)
                if (i & b) v |= m;
            r[i] = static_cast<std::int16_t>(v);
        }
        return r;
    }();
    return rows;
}

void fftlanes(LaneBuffer& buffer)
{
    const FftTwiddles twiddles = ffttwiddles();
    stages(buffer.re.data(), buffer.im.data(), twiddles.re, twiddles.im);
}

void lanepowers(const LaneBuffer& buffer, double* const out[FftLanes])
{
    powers(buffer.re.data(), buffer.im.data(), out);
}

}  // namespace belvik
