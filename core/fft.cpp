#include "fft.h"
#include "fft_twiddles.h"

#include <array>
#include <vector>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace belvik {

namespace {

// Twiddles of every stage, u(j) = w^j with w = exp(-i pi / h), reached from one
// cosine and one sine per stage by repeated complex multiplication in double
// precision: the same values, bit for bit, that the butterfly loop would
// form as it goes. Stage with half-span h keeps its h values from index h.
struct Twiddles {
    std::array<double, FftSize> re{};
    std::array<double, FftSize> im{};

    Twiddles()
    {
        const double pi = 4 * std::atan(1.0);
        for (std::int32_t h = 1; h < FftSize; h *= 2) {
            const double wr = std::cos(pi / h);
            const double wi = -std::sin(pi / h);
            double ur = 1, ui = 0;
            for (std::int32_t j = 0; j < h; ++j) {
                re[h + j] = ur;
                im[h + j] = ui;
                const double next = ur * wr - ui * wi;
                ui = ui * wr + ur * wi;
                ur = next;
            }
        }
    }
};

const Twiddles& twiddles()
{
    static const Twiddles table;
    return table;
}

// The exchanges of the bit-reversal reordering, found by the counting loop
// of the algorithm: rows i and j are swapped when i < j.
std::vector<std::pair<std::int32_t, std::int32_t>> reversalswaps(std::int32_t n)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> swaps;
    std::int32_t j = 1;
    for (std::int32_t i = 1; i < n; ++i) {
        if (i < j) swaps.emplace_back(i - 1, j - 1);
        std::int32_t k = n / 2;
        while (k < j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    return swaps;
}

void bitreverse(float* re, float* im, std::int32_t n)
{
    static const auto fullsize = reversalswaps(FftSize);
    auto exchange = [&](const auto& swaps) {
        for (auto [i, j] : swaps) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    };
    if (n == FftSize)
        exchange(fullsize);
    else
        exchange(reversalswaps(n));
}

// Every butterfly of one stage with half-span h: a group of 2h points at a
// time, twiddle by twiddle. Butterflies of a stage touch disjoint pairs, so
// their order does not change a bit. The loops run over contiguous points so
// that they vectorise in double precision; the clones use wider vectors where
// the processor has them, with the same IEEE operations and so the same bits.
// clang before 16 cannot clone function templates: there the transform is
// built once, with the same arithmetic.
#if defined(__clang__) && __clang_major__ < 16
#define BELVIK_VECTOR_CLONES
#else
#define BELVIK_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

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

BELVIK_VECTOR_CLONES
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
BELVIK_VECTOR_CLONES void smallstage(float* __restrict re, float* __restrict im, std::int32_t n,
                                     const double* __restrict ur, const double* __restrict ui)
{
    for (std::int32_t base = 0; base < n; base += 2 * H) {
#pragma GCC unroll 8
        for (std::int32_t j = 0; j < H; ++j)
            butterfly(re + base + j, im + base + j, re + base + H + j, im + base + H + j, ur[j], ui[j]);
    }
}

}  // namespace

FftTwiddles ffttwiddles()
{
    const Twiddles& table = twiddles();
    return {table.re.data(), table.im.data()};
}

void fft(SpectralBuffer& buffer, std::int32_t n)
{
    if (n < 1 || n > FftSize || !std::has_single_bit(static_cast<std::uint32_t>(n)))
        throw std::invalid_argument("fft: the point count must be a power of two from 1 to 2048");
    float* re = buffer.re();
    float* im = buffer.im();
    bitreverse(re, im, n);
    const Twiddles& table = twiddles();
    for (std::int32_t h = 1; h < n; h *= 2) {
        const double* ur = table.re.data() + h;
        const double* ui = table.im.data() + h;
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
