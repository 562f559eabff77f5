#include "scan_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace belvik {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();


TEST(ScanSummary, ColumnsKeepTheDecibelsOfThePositionsTheyCover)
{
    // 10 positions over 4 columns: positions 0-2, 3-4, 5-7, 8-9 (i * 4 / 10).
    const ScanGrid grid = ScanGrid::of(32 + 32 * 10, 32, 32);
    ASSERT_EQ(grid.count, 10);
    ScanSummary summary(grid, 4, 3, 32);
    ASSERT_EQ(summary.columns(), 4);
    const std::int64_t firsts[] = {0, 3, 5, 8, 10};
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(summary.firstposition(c), firsts[c]) << c;

    std::vector<float> ratios(Nbins, 1.0f);
    for (int i = 0; i < 10; ++i) {
        // Bin 0 is 10, 100, 1000, ... dB 10, 20, 30; bin 1 is NaN except at
        // position 4; bin 2 has no energy before (inf) at position 0.
        ratios[0] = std::pow(10.0f, float(i + 1));
        ratios[1] = i == 4 ? 0.01f : NaN;
        ratios[2] = i == 0 ? Inf : 1.0f;
        summary.row({grid.position(i), ratios});
        summary.change({grid.position(i), i == 6 ? std::nullopt : std::optional(double(i) / 2)});
    }
    EXPECT_EQ(summary.received(), 10);
    const ScanSummary::Cell& first = summary.cell(0, 0);  // 10, 20, 30 dB
    EXPECT_FLOAT_EQ(first.sum, 60);
    EXPECT_FLOAT_EQ(first.low, 10);
    EXPECT_FLOAT_EQ(first.high, 30);
    EXPECT_EQ(first.count, 3u);
    EXPECT_EQ(summary.cell(1, 1).count, 1u);  // the NaNs are none
    EXPECT_FLOAT_EQ(summary.cell(1, 1).sum, -20);
    EXPECT_EQ(summary.cell(0, 1).count, 0u);
    EXPECT_FLOAT_EQ(summary.cell(0, 2).high, ScanSummary::Bound);  // no energy before: bounded
    // The change per column: lowest and highest, position 6 without one.
    EXPECT_FLOAT_EQ(summary.changelow(2), 2.5f);
    EXPECT_FLOAT_EQ(summary.changehigh(2), 3.5f);
    EXPECT_FLOAT_EQ(summary.changehigh(3), 4.5f);
    // The largest, at least 32 samples apart: every position qualifies.
    EXPECT_EQ(summary.largest(), (std::vector<Change>{{grid.position(9), 4.5}, {grid.position(8), 4}, {grid.position(7), 3.5}}));
}

TEST(ScanSummary, NeverMoreColumnsThanPositions)
{
    EXPECT_EQ(ScanSummary(ScanGrid::of(32 + 32 * 3, 32, 32), 2048, 1, 32).columns(), 3);
    EXPECT_EQ(ScanSummary(ScanGrid::of(10, 32, 32), 2048, 1, 32).columns(), 1);
}

// The columns a heat map shows: over noise whose bins go 10 dB up and down
// from one position to the next, the mean shows no change where the highest
// shows +10 dB; a 12 dB drop shows in the mean and the lowest, and as the
// largest rise or fall.
TEST(MergedColumns, EachStandsAtTheMiddleOfItsPositionsAsChosen)
{
    const ScanGrid grid = ScanGrid::of(32 + 32 * 12, 32, 32);
    ScanSummary summary(grid, 12, 0, 32);
    std::vector<float> ratios(Nbins, 1.0f);
    for (int i = 0; i < 12; ++i) {
        ratios[0] = i % 2 ? 10.0f : 0.1f;                       // noise: +10, -10 dB
        ratios[1] = i >= 6 && i < 9 ? 0.0630957f : 1.0f;          // a 12 dB drop at 6 .. 8
        summary.row({grid.position(i), ratios});
        summary.change({grid.position(i), double(i % 5)});
    }
    // 12 columns merged into 4 pixels: runs of 3, each standing at its middle.
    const MergedColumns mean = mergecolumns(summary, 100, 0, 11, 4, HeatSummary::Mean);
    ASSERT_EQ(mean.count, 4);
    const double middles[] = {101, 104, 107, 110};
    const float low[] = {0, 0, 1, 0}, high[] = {2, 4, 3, 4};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(mean.middles[j], middles[j]) << j;
        EXPECT_EQ(mean.changelow[j], low[j]) << j;
        EXPECT_EQ(mean.changehigh[j], high[j]) << j;
    }
    EXPECT_NEAR(mean.value(0, 0), -10.0 / 3, 1e-4);  // -10, +10, -10
    EXPECT_NEAR(mean.value(2, 1), -12, 1e-3);
    EXPECT_NEAR(mean.value(1, 1), 0, 1e-6);
    const MergedColumns highest = mergecolumns(summary, 0, 0, 11, 4, HeatSummary::Highest);
    EXPECT_NEAR(highest.value(0, 0), 10, 1e-4);
    EXPECT_NEAR(highest.value(2, 1), -12, 1e-3);
    const MergedColumns lowest = mergecolumns(summary, 0, 0, 11, 4, HeatSummary::Lowest);
    EXPECT_NEAR(lowest.value(0, 0), -10, 1e-4);
    const MergedColumns extreme = mergecolumns(summary, 0, 0, 11, 4, HeatSummary::Extreme);
    EXPECT_NEAR(extreme.value(2, 1), -12, 1e-3);
    EXPECT_NEAR(extreme.value(1, 1), 0, 1e-6);
    // Fewer columns than pixels: an uneven last run too.
    const MergedColumns some = mergecolumns(summary, 0, 2, 6, 2);
    ASSERT_EQ(some.count, 2);
    EXPECT_EQ(some.middles[0], 3);    // columns 2-4
    EXPECT_EQ(some.middles[1], 5.5);  // columns 5-6
}

// Kept as they arrive, in bounded memory, the largest changes are those of
// all of them at once, whatever the spacing and the hop.
TEST(LargestChanges, KeptAsTheyArriveTheyAreThoseOfAllAtOnce)
{
    std::mt19937 random(11);
    for (const auto [count, spacing, hop] : {std::tuple{20u, 32, 32}, {5u, 100, 7}, {3u, 1000, 10}, {40u, 64, 64}}) {
        std::vector<Change> all;
        LargestChanges kept(count, spacing, hop);
        // Clusters of rising values, so that many lie close to a higher one.
        std::uniform_real_distribution<double> value(0, 10);
        for (int i = 0; i < 20000; ++i) {
            const Change c{32 + std::int64_t{i} * hop, value(random) + (i % 300) * 0.1};
            all.push_back(c);
            kept.add(c);
        }
        EXPECT_EQ(kept.largest(), largestchanges(all, count, spacing)) << count << " " << spacing << " " << hop;
    }
}

}  // namespace
}  // namespace belvik
