#include "scan_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace belvik {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(ScanSummary, ColumnsKeepTheLargestRatioOfThePositionsTheyCover)
{
    // 10 positions over 4 columns: positions 0-2, 3-4, 5-7, 8-9 (i * 4 / 10).
    ScanSummary summary(10, 4);
    ASSERT_EQ(summary.columns(), 4);
    const std::int64_t firsts[] = {0, 3, 5, 8, 10};
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(summary.firstposition(c), firsts[c]) << c;

    std::vector<float> ratios(Nbins);
    for (int i = 0; i < 10; ++i) {
        // Bin 0 rises with the position, bin 1 falls; bin 2 is NaN except at position 4.
        ratios[0] = float(i);
        ratios[1] = float(10 - i);
        ratios[2] = i == 4 ? 7.0f : NaN;
        summary.row({100 + i, i == 6 ? std::nullopt : std::optional(double(i) / 2), ratios});
    }
    EXPECT_EQ(summary.received(), 10);
    const float bin0[] = {2, 4, 7, 9}, bin1[] = {10, 7, 5, 2};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(summary.ratio(c, 0), bin0[c]) << c;
        EXPECT_EQ(summary.ratio(c, 1), bin1[c]) << c;
    }
    EXPECT_EQ(summary.ratio(1, 2), 7.0f);
    EXPECT_TRUE(std::isnan(summary.ratio(0, 2)));
    EXPECT_EQ(summary.change(3), 1.5f);
    EXPECT_TRUE(std::isnan(summary.change(6)));
}

TEST(ScanSummary, NeverMoreColumnsThanPositions)
{
    EXPECT_EQ(ScanSummary(3, 2048).columns(), 3);
    EXPECT_EQ(ScanSummary(0, 2048).columns(), 1);
    ScanSummary stopped(5, 5);
    EXPECT_EQ(stopped.received(), 0);
    EXPECT_TRUE(std::isnan(stopped.change(4)));  // not reached
}

}  // namespace
}  // namespace belvik

namespace belvik {
namespace {

TEST(MergedColumns, EachStandsAtTheMiddleOfItsPositionsWithTheirLargestRatio)
{
    // 12 positions, 12 columns, merged into at most 4 pixels: runs of 3.
    ScanSummary summary(12, 12);
    std::vector<float> ratios(Nbins);
    for (int i = 0; i < 12; ++i) {
        ratios[0] = float(i % 5);
        ratios[1] = i == 4 ? NaN : float(i);
        summary.row({i, std::nullopt, ratios});
    }
    const MergedColumns merged = mergecolumns(summary, 100, 0, 11, 4);
    ASSERT_EQ(merged.count, 4);
    const double middles[] = {101, 104, 107, 110};  // offset 100 plus the middle of 0-2, 3-5, 6-8, 9-11
    const float bin0[] = {2, 4, 3, 4}, bin1[] = {2, 5, 8, 11};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(merged.middles[j], middles[j]) << j;
        EXPECT_EQ(merged.ratio(j, 0), bin0[j]) << j;
        EXPECT_EQ(merged.ratio(j, 1), bin1[j]) << j;
    }
    // Fewer columns than pixels: each stays a column of its own, an uneven last run too.
    const MergedColumns some = mergecolumns(summary, 0, 2, 6, 2);
    ASSERT_EQ(some.count, 2);
    EXPECT_EQ(some.middles[0], 3);  // columns 2-4
    EXPECT_EQ(some.middles[1], 5.5);  // columns 5-6
}

}  // namespace
}  // namespace belvik
