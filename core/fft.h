// In-place radix-2 decimation-in-time FFT of a two-plane spectral buffer.
#pragma once

#include <array>
#include <cstdint>

#include "fft_plan.h"

namespace belvik {

// 2048 complex points as two planes: all real parts, then all imaginary parts.
struct SpectralBuffer {
    std::array<float, 2 * FftSize> data{};

    float* re() { return data.data(); }
    float* im() { return data.data() + FftSize; }
    const float* re() const { return data.data(); }
    const float* im() const { return data.data() + FftSize; }
};

// Transforms rows 0 .. n-1 of buffer into their unnormalised forward DFT,
// X(k) = sum x(j) exp(-2 pi i j k / n), in natural order. Arithmetic is done
// in double precision and every store is rounded to single. Rows n .. 2047
// are left untouched. Throws std::invalid_argument unless n is a power of
// two from 1 to 2048.
void fft(SpectralBuffer& buffer, std::int32_t n);

}  // namespace belvik
