// What a view of a scan keeps: the change at every position, and the ratio
// reduced to a fixed number of columns over time, each column holding per bin
// the largest ratio of the positions it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "scan.h"

namespace belvik {

class ScanSummary : public ScanOutput {
public:
    // For a scan of `positions` rows, at most `columns` columns.
    ScanSummary(std::int64_t positions, std::int32_t columns);

    void row(const ScanRow& row) override;

    std::int64_t positions() const { return static_cast<std::int64_t>(changes_.size()); }
    // Rows received so far; fewer than positions() after a stop.
    std::int64_t received() const { return received_; }
    // The change at the i-th position; NaN where it has no value or was not reached.
    float change(std::int64_t i) const { return changes_[i]; }
    std::int32_t columns() const { return columns_; }
    // The first position of column c; firstposition(columns()) is positions().
    std::int64_t firstposition(std::int32_t c) const;
    // The largest ratio of bin k over the column's positions; NaN before any.
    float ratio(std::int32_t c, std::int32_t k) const { return maxima_[static_cast<std::size_t>(c) * Nbins + k]; }

private:
    std::vector<float> changes_;
    std::int32_t columns_;
    std::vector<float> maxima_;
    std::int64_t received_ = 0;
};

// Columns first .. last of a summary, merged in runs of equal size so that
// at most `pixels` remain, as a heat map shows them.
struct MergedColumns {
    std::int32_t count = 0;
    // Where each merged column stands: the middle of the positions it covers,
    // as a (fractional) index of the whole scan.
    std::vector<double> middles;
    // Per merged column, per bin, the largest ratio of its columns; NaN where
    // none has one.
    std::vector<float> ratios;
    float ratio(std::int32_t column, std::int32_t bin) const { return ratios[std::size_t(column) * Nbins + bin]; }
};

// `offset` is the index in the whole scan of the summary's first position.
MergedColumns mergecolumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                           std::int32_t pixels);

}  // namespace belvik
