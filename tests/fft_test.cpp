/*
 * Checks fft against several references. It must match a plain radix-2 version bit for bit at
 * every power-of-two size up to FftSize. It must match a direct DFT in double within single
 * precision, and give the known spectra of simple signals. Real input must give a
 * conjugate-symmetric spectrum. Rows from n on must be left alone, and counts that are not powers
 * of two up to FftSize must be refused with std::invalid_argument. Each random buffer comes from
 * randombuffer with a fixed seed, so every case repeats exactly.
 */
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace belvik {
namespace {

// The transform exactly as first written: twiddles advanced by the
// recurrence inside the butterfly loops, groups visited twiddle by twiddle.
void straightforwardfft(SpectralBuffer& b, std::int32_t n)
{
    float* re = b.re();
    float* im = b.im();
    const double pi = 4 * std::atan(1.0);
    // m is log2 of n taken through floating logs; for n 1 it is 0, so neither the permutation nor
    // any stage runs and the buffer is left as it was.
    const auto m = static_cast<std::int32_t>(std::log(double(n)) / std::log(2.0));
    std::int32_t j = 1;
    // Bit-reversal permutation with j counted from 1: rows swap only when i < j, so each pair
    // swaps once. For n 8 the first swap, at i 2 and j 5, exchanges rows 1 and 4 (binary 001 and
    // 100).
    for (std::int32_t i = 1; i < n; ++i) {
        if (i < j) {
            std::swap(re[i - 1], re[j - 1]);
            std::swap(im[i - 1], im[j - 1]);
        }
        // Adds one to j in reversed binary: k walks down from n/2 clearing the set high bits, like
        // a carry moving the wrong way, then sets the first clear one.
        std::int32_t k = n / 2;
        while (k < j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (std::int32_t l = 1; l <= m; ++l) {
        // Stage l joins blocks of s = 2^l points whose halves lie h apart; the twiddle step exp(-i
        // pi/h) has the negative sign of a forward transform.
        const std::int32_t s = 1 << l, h = s / 2;
        const double wr = std::cos(pi / h), wi = -std::sin(pi / h);
        // The twiddle starts at 1 and is multiplied by w once per jj, so it carries the rounding
        // of every earlier step; the memcmp test needs fft to arrive at these same values.
        double ur = 1, ui = 0;
        for (std::int32_t jj = 1; jj <= h; ++jj) {
            for (std::int32_t p = jj - 1; p <= n - 1; p += s) {
                const std::int32_t q = p + h;
                // The products and sums are formed in double and rounded to float only when
                // stored, once per output of each butterfly.
                const double tr = double(re[q]) * ur - double(im[q]) * ui;
                const double ti = double(im[q]) * ur + double(re[q]) * ui;
                re[q] = static_cast<float>(double(re[p]) - tr);
                im[q] = static_cast<float>(double(im[p]) - ti);
                re[p] = static_cast<float>(double(re[p]) + tr);
                im[p] = static_cast<float>(double(im[p]) + ti);
            }
            // next holds the new real part so that the imaginary update below still uses the old
            // ur.
            const double next = ur * wr - ui * wi;
            ui = ui * wr + ur * wi;
            ur = next;
        }
    }
}

// Each call seeds its own mt19937, so equal seeds give equal buffers. With integers it draws from
// the 16-bit range, otherwise uniform floats in plus or minus 1e4; without imaginary the imaginary
// parts are 0.
SpectralBuffer randombuffer(std::uint32_t seed, bool integers, bool imaginary)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_real_distribution<float> real(-1e4f, 1e4f);
    SpectralBuffer b;
    for (auto i = 0; i < FftSize; ++i) {
        b.re()[i] = integers ? float(sample(random)) : real(random);
        b.im()[i] = imaginary ? (integers ? float(sample(random)) : real(random)) : 0.0f;
    }
    return b;
}

TEST(Fft, SameBitsAsTheStraightforwardVersionAtEverySize)
{
    for (std::int32_t n = 1; n <= FftSize; n *= 2) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            // Mixing n into the seed gives each size its own data; even seeds give integers and
            // seeds above 2 give complex input, so all four kinds occur at every size.
            SpectralBuffer fast = randombuffer(seed * 7919 + n, seed % 2 == 0, seed > 2);
            SpectralBuffer plain = fast;
            fft(fast, n);
            straightforwardfft(plain, n);
            // The whole buffer is compared, including the rows from n on that neither version
            // should touch.
            EXPECT_EQ(std::memcmp(fast.data.data(), plain.data.data(), sizeof fast.data), 0)
                << "n " << n << " seed " << seed;
        }
    }
}

TEST(Fft, MatchesTheExactDftWithinSinglePrecision)
{
    // The direct DFT costs FftSize squared complex products in double; the bound is relative to
    // the largest bin because the error in small bins comes from the large ones.
    SpectralBuffer b = randombuffer(42, true, false);
    std::vector<std::complex<double>> input(FftSize);
    for (int i = 0; i < FftSize; ++i) input[i] = {b.re()[i], b.im()[i]};
    fft(b, FftSize);
    std::vector<std::complex<double>> exact(FftSize);
    double largest = 0;
    for (int k = 0; k < FftSize; ++k) {
        std::complex<double> sum;
        for (int j = 0; j < FftSize; ++j) {
            // Reduce j*k first so that the angle stays exact.
            const double angle = -2 * M_PI * double((std::int64_t{j} * k) % FftSize) / FftSize;
            sum += input[j] * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        exact[k] = sum;
        largest = std::max(largest, std::abs(sum));
    }
    for (int k = 0; k < FftSize; ++k)
        ASSERT_LE(std::abs(std::complex<double>(b.re()[k], b.im()[k]) - exact[k]), 1e-6 * largest) << "bin " << k;
}

TEST(Fft, SyntheticSignalsGiveTheirKnownSpectra)
{
    // Zeros stay zero.
    SpectralBuffer zero;
    fft(zero, FftSize);
    for (float v : zero.data) ASSERT_EQ(v, 0.0f);

    // An impulse a at row 0 has the flat spectrum (a, 0), exactly.
    SpectralBuffer impulse;
    impulse.re()[0] = -1234;
    fft(impulse, FftSize);
    for (int k = 0; k < FftSize; ++k) ASSERT_TRUE(impulse.re()[k] == -1234 && impulse.im()[k] == 0) << k;

    // DC c puts N c at bin 0 and exact zeros everywhere else.
    SpectralBuffer dc;
    for (int i = 0; i < FftSize; ++i) dc.re()[i] = 3;
    fft(dc, FftSize);
    EXPECT_EQ(dc.re()[0], 3.0f * FftSize);
    for (int k = 1; k < FftSize; ++k) ASSERT_TRUE(dc.re()[k] == 0 && dc.im()[k] == 0) << k;
    EXPECT_EQ(dc.im()[0], 0.0f);

    // A one at row 1 gives exp(-2 pi i k / N): the negative exponent.
    SpectralBuffer shifted;
    shifted.re()[1] = 1;
    fft(shifted, FftSize);
    for (int k = 0; k < FftSize; ++k) {
        ASSERT_NEAR(shifted.re()[k], std::cos(2 * M_PI * k / FftSize), 1e-7) << k;
        ASSERT_NEAR(shifted.im()[k], -std::sin(2 * M_PI * k / FftSize), 1e-7) << k;
    }
    // With FftSize 2048, bin 1024 is half the rate, where exp(-i pi) is -1; bin 512 gives exp(-i
    // pi/2), which is -i.
    EXPECT_NEAR(shifted.re()[1024], -1, 1e-7);
    EXPECT_NEAR(shifted.im()[512], -1, 1e-7);

    // A sine on bin 5 puts all its energy into bins 5 and N - 5.
    SpectralBuffer sine;
    for (int i = 0; i < FftSize; ++i) sine.re()[i] = float(std::round(10000 * std::sin(2 * M_PI * 5 * i / FftSize)));
    fft(sine, FftSize);
    EXPECT_NEAR(sine.im()[5], -10000.0 * FftSize / 2, 20);  // N/2 times the amplitude, on the negative imaginary axis
    EXPECT_NEAR(sine.im()[FftSize - 5], 10000.0 * FftSize / 2, 20);
    // Rounding the sine to integers leaves a little energy in the neighbouring bin 6, kept below
    // 100.
    EXPECT_LT(std::hypot(sine.re()[6], sine.im()[6]), 100);
}

TEST(Fft, RealInputHasAConjugateSymmetricSpectrum)
{
    SpectralBuffer b = randombuffer(7, true, false);
    fft(b, FftSize);
    EXPECT_EQ(b.im()[0], 0.0f);
    EXPECT_EQ(b.im()[FftSize / 2], 0.0f);
    float largest = 0;
    for (int k = 0; k < FftSize; ++k) largest = std::max(largest, std::hypot(b.re()[k], b.im()[k]));
    for (int k = 1; k < FftSize / 2; ++k) {
        ASSERT_NEAR(b.re()[FftSize - k], b.re()[k], 1e-6 * largest) << k;
        ASSERT_NEAR(b.im()[FftSize - k], -b.im()[k], 1e-6 * largest) << k;
    }
}

TEST(Fft, SmallerCountsLeaveTheRowsBeyondUntouched)
{
    for (std::int32_t n : {1, 2, 64, 1024}) {
        // Complex random data with different seeds per count; the copy in before is what every row
        // from n on must still hold.
        SpectralBuffer b = randombuffer(n, false, true);
        const SpectralBuffer before = b;
        fft(b, n);
        for (int i = n; i < FftSize; ++i)
            ASSERT_TRUE(b.re()[i] == before.re()[i] && b.im()[i] == before.im()[i]) << "n " << n << " row " << i;
        // A one-point transform is the identity, so for n 1 even row 0 is unchanged.
        if (n == 1) {
            EXPECT_EQ(b.data, before.data);
        }
    }
}

TEST(Fft, CountThatIsNotAPowerOfTwoUpTo2048IsRefused)
{
    // Zero, negative counts, non-powers of two, 4096 (past FftSize) and the most negative int32
    // must all throw.
    for (std::int32_t n : {0, -1, -2048, 3, 1000, 2047, 4096, std::numeric_limits<std::int32_t>::min()}) {
        SpectralBuffer b;
        EXPECT_THROW(fft(b, n), std::invalid_argument) << n;
    }
}

}  // namespace
}  // namespace belvik
