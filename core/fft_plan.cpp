/*
 * Builds the 2048-point plan once: each stage's twiddles by repeated complex multiplication, the
 * bit-reversal exchanges, and each input point's row after them, so both transforms share
 * identical values.
 */
#include "fft_plan.h"

#include <cmath>

namespace belvik {

std::vector<std::pair<std::int32_t, std::int32_t>> reversalswaps(std::int32_t n)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> swaps;
    std::int32_t j = 1;
    // j runs as a 1-based bit-reversed counter of i; recording only i < j lists each exchange
    // once, e.g. n = 8 gives (1, 4) first.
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

namespace {

FftPlan makeplan()
{
    FftPlan plan;
    const double pi = 4 * std::atan(1.0);
    for (std::int32_t h = 1; h < FftSize; h *= 2) {
        const double wr = std::cos(pi / h);
        const double wi = -std::sin(pi / h);
        double ur = 1, ui = 0;
        for (std::int32_t j = 0; j < h; ++j) {
            plan.twiddlere[h + j] = ur;
            plan.twiddleim[h + j] = ui;
            const double next = ur * wr - ui * wi;
            ui = ui * wr + ur * wi;
            ur = next;
        }
    }
    plan.swaps = reversalswaps(FftSize);
    for (std::int32_t i = 0; i < FftSize; ++i) plan.reversedrows[i] = static_cast<std::int16_t>(i);
    // The exchanges are disjoint pairs, so applying them to the identity gives each point's row.
    for (const auto& [i, j] : plan.swaps) std::swap(plan.reversedrows[i], plan.reversedrows[j]);
    return plan;
}

}  // namespace

const FftPlan& fftplan()
{
    static const FftPlan plan = makeplan();
    return plan;
}

}  // namespace belvik
