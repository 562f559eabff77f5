#include "waveform_overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "state_fixtures.h"

namespace belvik {
namespace {

using testing::randomwalk;

// Every stretch's range is the one a look at every sample gives: many random
// stretches, of every length from one sample to the whole, at the block edges too.
TEST(WaveformOverview, RangeOfAnyStretchAsEverySampleGives)
{
    for (int n : {1, 63, 64, 65, 1000, 100003}) {
        const std::vector<std::int16_t> walk = randomwalk(n, 5, 3000);
        const WaveformOverview overview{std::span<const std::int16_t>(walk)};
        std::mt19937 random(n);
        std::vector<std::pair<std::int64_t, std::int64_t>> stretches{{0, n}, {0, 1}, {n - 1, n}};
        for (std::int64_t edge : {63, 64, 65, 127, 128, 4095, 4096, 4097})
            if (edge < n) stretches.push_back({edge, n}), stretches.push_back({0, edge}), stretches.push_back({edge - 1, edge + 1});
        for (int k = 0; k < 2000; ++k) {
            std::int64_t a = random() % n, b = random() % (n + 1);
            if (a > b) std::swap(a, b);
            stretches.push_back({a, b});
        }
        for (auto [a, b] : stretches) {
            const SampleRange r = overview.range(a, b);
            if (a >= std::min<std::int64_t>(b, n)) {
                EXPECT_EQ(r.low, 0);
                EXPECT_EQ(r.high, 0);
                continue;
            }
            const auto [lo, hi] = std::minmax_element(walk.begin() + a, walk.begin() + std::min<std::int64_t>(b, n));
            ASSERT_EQ(r.low, *lo) << n << ": " << a << " .. " << b;
            ASSERT_EQ(r.high, *hi) << n << ": " << a << " .. " << b;
        }
    }
}

// Samples held as floats: exact at the ends of a stretch, within one step of
// the 16-bit scale inside it, never narrower than the samples; beyond full
// scale the levels stop at its edge.
TEST(WaveformOverview, FloatsWithinOneStepAndNeverNarrower)
{
    const int n = 50000;
    std::vector<float> samples(n);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
    for (float& v : samples) v = value(random);
    samples[30000] = 1e6f;  // beyond full scale
    const WaveformOverview overview{std::span<const float>(samples)};
    for (int k = 0; k < 2000; ++k) {
        std::int64_t a = random() % n, b = random() % n + 1;
        if (a >= b) std::swap(a, b);
        if (a == b) continue;
        const SampleRange r = overview.range(a, b);
        const auto [lo, hi] = std::minmax_element(samples.begin() + a, samples.begin() + b);
        EXPECT_LE(r.low, *lo);
        EXPECT_GT(r.low, *lo - 1);
        if (*hi > 32767) {
            EXPECT_GE(r.high, 32767);
        } else {
            EXPECT_GE(r.high, *hi);
            EXPECT_LT(r.high, *hi + 1);
        }
    }
    // The sample beyond full scale itself, at a stretch's end.
    EXPECT_EQ(overview.range(30000, 30001).high, 1e6f);
}

// The levels take about an eighth of a byte per sample.
TEST(WaveformOverview, SmallBesideTheSamples)
{
    const std::vector<std::int16_t> walk(1 << 20, 7);
    const WaveformOverview overview{std::span<const std::int16_t>(walk)};
    EXPECT_LE(overview.bytes(), walk.size() / 8 + 64);
    EXPECT_EQ(overview.range(0, 1 << 20).low, 7);
}

}  // namespace
}  // namespace belvik
