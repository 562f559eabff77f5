// The positions a scan visits, at the lengths where one more fits, and the
// nearest position to a place.
#include "scan_grid.h"

#include <gtest/gtest.h>

namespace belvik {
namespace {

TEST(ScanGrid, OneMorePositionExactlyWhenItsWindowsFit)
{
    constexpr std::int32_t W = 32, H = 10;
    struct Case {
        std::int64_t npoints, count;
    };
    // p = W, W + H, ... while p + W <= npoints.
    for (const auto [npoints, count] : {Case{2 * W - 1, 0}, Case{2 * W, 1}, Case{2 * W + H - 1, 1}, Case{2 * W + H, 2},
                                        Case{0, 0}}) {
        const ScanGrid grid = ScanGrid::of(npoints, W, H);
        EXPECT_EQ(grid.count, count) << npoints;
        if (count > 0) EXPECT_LE(grid.position(count - 1) + W, npoints) << npoints;
    }
    EXPECT_EQ(ScanGrid::of(1000, 0, 10).count, 0);
    EXPECT_EQ(ScanGrid::of(1000, 10, 0).count, 0);
}

TEST(ScanGrid, NearestIndexStaysOnTheGrid)
{
    const ScanGrid grid = ScanGrid::of(32 + 32 * 10, 32, 32);  // positions 32, 64, ..., 320: 10 of them
    ASSERT_EQ(grid.count, 10);
    struct Case {
        double sample;
        std::int64_t index;
    };
    const Case cases[] = {
        {32, 0}, {47.9, 0}, {48, 1}, {64, 1}, {-1000, 0},
        {320, 9},          // the last position
        {330, 9},          // the right half of the last column is still the last position
        {1e9, 9},
    };
    for (const auto [sample, index] : cases) EXPECT_EQ(grid.nearest(sample), index) << sample;
    EXPECT_EQ(grid.nearestat(320.0 / 8000, 8000), 9);
    EXPECT_DOUBLE_EQ(grid.seconds(2.5, 8000), (32 + 2.5 * 32) / 8000);
    EXPECT_DOUBLE_EQ(grid.endseconds(8000), 352.0 / 8000);
}

}  // namespace
}  // namespace belvik
