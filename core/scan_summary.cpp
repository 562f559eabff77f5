#include "scan_summary.h"

#include <algorithm>
#include <cmath>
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

MergedColumns mergecolumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                           std::int32_t pixels)
{
    MergedColumns merged;
    if (last < first || pixels < 1) return merged;
    const std::int32_t group = (last - first + 1 + pixels - 1) / pixels;
    merged.count = (last - first + 1 + group - 1) / group;
    merged.middles.resize(static_cast<std::size_t>(merged.count));
    merged.ratios.resize(static_cast<std::size_t>(merged.count) * Nbins);
    for (std::int32_t j = 0; j < merged.count; ++j) {
        const std::int32_t from = first + j * group, to = std::min(last + 1, from + group);
        const std::int64_t p0 = offset + summary.firstposition(from), p1 = offset + summary.firstposition(to) - 1;
        merged.middles[j] = (p0 + p1) / 2.0;
        float* out = merged.ratios.data() + std::size_t(j) * Nbins;
        for (std::int32_t k = 0; k < Nbins; ++k) {
            float m = summary.ratio(from, k);
            for (std::int32_t c = from + 1; c < to; ++c) m = summary.ratio(c, k) > m || std::isnan(m) ? summary.ratio(c, k) : m;
            out[k] = m;
        }
    }
    return merged;
}

}  // namespace belvik
