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
