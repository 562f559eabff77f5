// What a view of a scan keeps, in memory fixed by its number of columns
// whatever the length of the recording and the width: per column of
// positions the lowest and highest change, per column and bin the mean,
// lowest and highest of 10 log10 R2 over the positions it covers, and the
// largest changes.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "scan.h"

namespace belvik {

// How a column of the heat map stands for the positions it covers.
enum class HeatSummary {
    Mean,     // the mean of their dB values: what the sound does there on the whole
    Highest,  // the largest rise
    Lowest,   // the largest fall
    Extreme,  // the rise or the fall, whichever is larger
};

class ScanSummary : public ScanOutput {
public:
    // For a scan on `grid`, at most `columns` columns, keeping the `largest`
    // changes at least `spacing` samples apart.
    ScanSummary(const ScanGrid& grid, std::int32_t columns, std::size_t largest, std::int64_t spacing);

    void row(const ScanRow& row) override;
    void change(const ScanChange& change) override;

    const ScanGrid& grid() const { return grid_; }
    std::int64_t positions() const { return grid_.count; }
    // Rows received so far; fewer than positions() after a stop.
    std::int64_t received() const { return received_; }
    std::int32_t columns() const { return columns_; }
    // The first position of column c; firstposition(columns()) is positions().
    std::int64_t firstposition(std::int32_t c) const;
    std::int32_t columnof(std::int64_t index) const
    {
        return static_cast<std::int32_t>(index * columns_ / std::max<std::int64_t>(grid_.count, 1));
    }
    // The lowest and highest change over the column's positions; NaN where none has one.
    float changelow(std::int32_t c) const { return changelow_[c]; }
    float changehigh(std::int32_t c) const { return changehigh_[c]; }

    // 10 log10 R2 of the positions a column covers, in dB, each bounded to
    // +-Bound (a ratio of no energy before or after): per bin the sum, the
    // lowest, the highest and how many there are (a NaN ratio is none).
    static constexpr float Bound = 200;
    struct Cell {
        float sum = 0;
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        std::uint32_t count = 0;
    };
    const Cell& cell(std::int32_t c, std::int32_t k) const { return cells_[static_cast<std::size_t>(c) * Nbins + k]; }

    // The largest changes so far, highest first.
    std::vector<Change> largest() const { return largest_.largest(); }

private:
    ScanGrid grid_;
    std::int32_t columns_;
    std::vector<Cell> cells_;
    std::vector<float> changelow_, changehigh_;
    LargestChanges largest_;
    std::int64_t received_ = 0;
};

// Columns first .. last of a summary, merged in runs of equal size so that
// at most `pixels` remain, as a heat map and a change curve show them.
struct MergedColumns {
    std::int32_t count = 0;
    // Where each merged column stands: the middle of the positions it covers,
    // as a (fractional) index of the whole scan.
    std::vector<double> middles;
    // The lowest and highest change of each; NaN where none has one.
    std::vector<float> changelow, changehigh;
    // Per merged column, per bin, the summary in dB; NaN where no position has one.
    std::vector<float> values;
    float value(std::int32_t column, std::int32_t bin) const { return values[std::size_t(column) * Nbins + bin]; }
};

// `offset` is the index in the whole scan of the summary's first position.
MergedColumns mergecolumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                           std::int32_t pixels, HeatSummary how = HeatSummary::Mean);

}  // namespace belvik
