#include "scan_summary.h"

#include <algorithm>
#include <limits>

namespace belvik {

ScanSummary::ScanSummary(std::int64_t positions, std::int32_t columns)
    : changes_(static_cast<std::size_t>(positions), std::numeric_limits<float>::quiet_NaN()),
      columns_(static_cast<std::int32_t>(std::clamp<std::int64_t>(positions, 1, std::max(1, columns)))),
      maxima_(static_cast<std::size_t>(columns_) * Nbins, std::numeric_limits<float>::quiet_NaN())
{
}

std::int64_t ScanSummary::firstposition(std::int32_t c) const
{
    // Column c covers the positions i with i * columns / positions == c.
    const std::int64_t n = positions();
    return (std::int64_t{c} * n + columns_ - 1) / columns_;
}

void ScanSummary::row(const ScanRow& row)
{
    const std::int64_t i = received_++;
    if (row.change) changes_[i] = static_cast<float>(*row.change);
    float* column = maxima_.data() + static_cast<std::size_t>(i * columns_ / positions()) * Nbins;
    // A NaN ratio (no energy on either side) is passed over; so is NaN in the column.
    for (std::int32_t k = 0; k < Nbins; ++k) column[k] = row.ratios[k] > column[k] || column[k] != column[k] ? row.ratios[k] : column[k];
}

}  // namespace belvik
