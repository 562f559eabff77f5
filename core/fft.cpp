#include "fft.h"

#include <bit>
#include <stdexcept>
#include <utility>

#include "multiversion.h"

namespace belvik {

namespace {

void bitreverse(float* re, float* im, std::int32_t n)
{
    auto exchange = [&](const auto& swaps) {
        for (auto [i, j] : swaps) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    };
    if (n == FftSize)
        exchange(fftplan().swaps);
    else
        exchange(reversalswaps(n));
}

// Every butterfly of one stage with half-span h: a group of 2h points at a
// time, twiddle by twiddle. Butterflies of a stage touch disjoint pairs, so
// their order does not change a bit. The loops run over contiguous points so
// that they vectorise in double precision.
inline void butterfly(float* __restrict pr, float* __restrict pi, float* __restrict qr, float* __restrict qi,
                      double ur, double ui)
{
    const double xr = *qr, xi = *qi;
    const double tr = xr * ur - xi * ui;
    const double ti = xi * ur + xr * ui;
    const double ar = *pr, ai = *pi;
    *qr = static_cast<float>(ar - tr);
    *qi = static_cast<float>(ai - ti);
    *pr = static_cast<float>(ar + tr);
    *pi = static_cast<float>(ai + ti);
}

BELVIK_CLONES
void stage(float* __restrict re, float* __restrict im, std::int32_t n, std::int32_t h, const double* __restrict ur,
           const double* __restrict ui)
{
    for (std::int32_t base = 0; base < n; base += 2 * h)
        for (std::int32_t j = 0; j < h; ++j)
            butterfly(re + base + j, im + base + j, re + base + h + j, im + base + h + j, ur[j], ui[j]);
}

// Early stages have too few butterflies per group for the loop above to
// vectorise: with h fixed, the compiler vectorises across groups instead.
template <std::int32_t H>
BELVIK_CLONES void smallstage(float* __restrict re, float* __restrict im, std::int32_t n,
                                     const double* __restrict ur, const double* __restrict ui)
{
    for (std::int32_t base = 0; base < n; base += 2 * H) {
#pragma GCC unroll 8
        for (std::int32_t j = 0; j < H; ++j)
            butterfly(re + base + j, im + base + j, re + base + H + j, im + base + H + j, ur[j], ui[j]);
    }
}

}  // namespace

void fft(SpectralBuffer& buffer, std::int32_t n)
{
    if (n < 1 || n > FftSize || !std::has_single_bit(static_cast<std::uint32_t>(n)))
        throw std::invalid_argument("fft: the point count must be a power of two from 1 to 2048");
    float* re = buffer.re();
    float* im = buffer.im();
    bitreverse(re, im, n);
    const FftPlan& plan = fftplan();
    for (std::int32_t h = 1; h < n; h *= 2) {
        const double* ur = plan.twiddlere.data() + h;
        const double* ui = plan.twiddleim.data() + h;
        switch (h) {
        case 1: smallstage<1>(re, im, n, ur, ui); break;
        case 2: smallstage<2>(re, im, n, ur, ui); break;
        case 4: smallstage<4>(re, im, n, ur, ui); break;
        case 8: smallstage<8>(re, im, n, ur, ui); break;
        default: stage(re, im, n, h, ur, ui);
        }
    }
}

}  // namespace belvik
