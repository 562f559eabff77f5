// What every 2048-point transform of the program shares: its size, the
// twiddle factors of each stage and the bit-reversed order of its input.
// The transform of one buffer and the one of several in lockstep both take
// them from here, so that they give the same bits.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace belvik {

constexpr std::int32_t FftSize = 2048;
// The bins of a result: 0 .. FftSize / 2 - 1.
constexpr std::int32_t Nbins = FftSize / 2;

struct FftPlan {
    // u(j) = w^j with w = exp(-i pi / h), reached from one cosine and one sine
    // per stage by repeated complex multiplication in double precision: the
    // values the butterfly loop would form as it goes. The stage with
    // half-span h keeps its h values from index h.
    std::array<double, FftSize> twiddlere{};
    std::array<double, FftSize> twiddleim{};
    // The exchanges of the bit-reversal reordering, in the order the counting
    // loop finds them.
    std::vector<std::pair<std::int32_t, std::int32_t>> swaps;
    // The row that input point i occupies once the reordering is done.
    std::array<std::int16_t, FftSize> reversedrows{};
};

// The plan of the 2048-point transform, made once.
const FftPlan& fftplan();

// The exchanges of the reordering for a transform of n points.
std::vector<std::pair<std::int32_t, std::int32_t>> reversalswaps(std::int32_t n);

}  // namespace belvik
