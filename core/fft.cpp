#include "fft.h"

#include <array>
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

void bitreverse(float* re, float* im, std::int32_t n)
{
    std::int32_t j = 1;
    for (std::int32_t i = 1; i < n; ++i) {
        if (i < j) {
            std::swap(re[i - 1], re[j - 1]);
            std::swap(im[i - 1], im[j - 1]);
        }
        std::int32_t k = n / 2;
        while (k < j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

// One stage: every butterfly of a group of 2h points, twiddle by twiddle.
// Butterflies of a stage touch disjoint pairs, so their order does not
// change a bit; the inner loop runs over contiguous points.
void stage(float* re, float* im, std::int32_t n, std::int32_t h, const double* ur, const double* ui)
{
    for (std::int32_t base = 0; base < n; base += 2 * h) {
        float* pr = re + base;
        float* pi = im + base;
        float* qr = pr + h;
        float* qi = pi + h;
        for (std::int32_t j = 0; j < h; ++j) {
            const double xr = qr[j], xi = qi[j];
            const double tr = xr * ur[j] - xi * ui[j];
            const double ti = xi * ur[j] + xr * ui[j];
            const double ar = pr[j], ai = pi[j];
            qr[j] = static_cast<float>(ar - tr);
            qi[j] = static_cast<float>(ai - ti);
            pr[j] = static_cast<float>(ar + tr);
            pi[j] = static_cast<float>(ai + ti);
        }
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
    const Twiddles& table = twiddles();
    for (std::int32_t h = 1; h < n; h *= 2) stage(re, im, n, h, table.re.data() + h, table.im.data() + h);
}

}  // namespace belvik
