/*
 * Folds a scan's rows and changes, as they arrive, into a fixed number of columns, and merges runs
 * of those columns for drawing. Each row is turned to decibels sixteen bins at a time and added to
 * the cells of the column its index falls in. Each change that has a value widens its column's
 * low-high range and is offered to the largest-changes list. mergecolumns reads only the public
 * accessors, so it works on whatever rows have arrived so far.
 */
#include "scan_summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lane_log.h"
#include "multiversion.h"

namespace belvik {

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 10 log10 of every ratio of a row, bounded, NaN kept: log2 without a call,
// sixteen at a time, from the exponent and a series for the mantissa folded
// into [0.75, 1.5], good to about 1e-7 (a few millionths of a dB). A view
// takes this for every bin of every position.
BELVIK_CLONES
void decibels(const float* __restrict ratios, float* __restrict out)
{
    constexpr std::int32_t Ways = 16;
    using Floats = float __attribute__((vector_size(Ways * sizeof(float))));
    using Ints = std::int32_t __attribute__((vector_size(Ways * sizeof(std::int32_t))));
    for (std::int32_t base = 0; base < Nbins; base += Ways) {
        Ints bits;
        std::memcpy(&bits, ratios + base, sizeof bits);
        Ints exponent;
        Floats ln;
        lanelog(bits, exponent, ln);
        // log2 of a ratio is its exponent plus the mantissa's natural log times 1/ln 2, and 10
        // log10 x is 3.0103 times log2 x: a ratio of 8 has exponent 3 and mantissa 1, giving 9.03
        // dB.
        Floats db = (__builtin_convertvector(exponent, Floats) + ln * 1.44269504f) * 3.01029996f;
        db = db > ScanSummary::Bound ? ScanSummary::Bound : db;
        db = db < -ScanSummary::Bound ? -ScanSummary::Bound : db;
        // NaN: all exponent bits and some mantissa bits set.
        const Ints nan = (bits & 0x7fffffff) > 0x7f800000;
        // Lanes whose input was NaN take its bits back, so row() can drop them with a
        // self-comparison.
        db = (Floats)(((Ints)db & ~nan) | (bits & nan));
        std::memcpy(out + base, &db, sizeof db);
    }
}

}  // namespace

// At least one column and at most one per position: 500 positions asked for 2000 columns get 500,
// and an empty grid gets one. Change ranges start as NaN, meaning none yet.
ScanSummary::ScanSummary(const ScanGrid& grid, std::int32_t columns, std::size_t largest, std::int64_t spacing)
    : grid_(grid), columns_(static_cast<std::int32_t>(std::clamp<std::int64_t>(grid.count, 1, std::max(1, columns)))),
      cells_(static_cast<std::size_t>(columns_) * Nbins), changelow_(static_cast<std::size_t>(columns_), NaN),
      changehigh_(static_cast<std::size_t>(columns_), NaN), largest_(largest, spacing, grid.hop)
{
}

// Rounds c * count / columns up: 10 positions in 4 columns start at 0, 3, 5 and 8, matching
// columnof, where index 2 gives 8 / 10 = 0 and index 3 gives 12 / 10 = 1.
std::int64_t ScanSummary::firstposition(std::int32_t c) const
{
    // Column c covers the positions i with i * columns / positions == c.
    return (std::int64_t{c} * grid_.count + columns_ - 1) / columns_;
}

void ScanSummary::row(const ScanRow& row)
{
    // The index advances before the empty check, so a row without ratios still uses up its
    // position and later rows keep their own columns.
    const std::int64_t i = received_++;
    if (row.ratios.empty()) return;
    Cell* column = cells_.data() + static_cast<std::size_t>(columnof(i)) * Nbins;
    alignas(64) float db[Nbins];
    decibels(row.ratios.data(), db);
    for (std::int32_t k = 0; k < Nbins; ++k) {
        // A NaN bin adds nothing, not even to the count.
        if (db[k] != db[k]) continue;
        Cell& cell = column[k];
        cell.sum += db[k];
        cell.low = std::min(cell.low, db[k]);
        cell.high = std::max(cell.high, db[k]);
        ++cell.count;
    }
}

void ScanSummary::change(const ScanChange& change)
{
    if (!change.change) return;
    const auto value = static_cast<float>(*change.change);
    // The grid index of the position: width 1024, hop 256 and position 1536 give index 2.
    const std::int32_t c = columnof((change.position - grid_.width) / grid_.hop);
    // Also true while the bound is still NaN, so the first value sets both bounds.
    if (!(changelow_[c] <= value)) changelow_[c] = value;
    if (!(changehigh_[c] >= value)) changehigh_[c] = value;
    largest_.add({change.position, *change.change});
}

MergedColumns mergecolumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                           std::int32_t pixels, HeatSummary how)
{
    MergedColumns merged;
    if (last < first || pixels < 1) return merged;
    // Run length rounded up so that at most pixels runs remain: columns 0 to 9 on 4 pixels give
    // runs of 3, so 4 merged columns, the last holding column 9 alone.
    const std::int32_t group = (last - first + 1 + pixels - 1) / pixels;
    merged.count = (last - first + 1 + group - 1) / group;
    merged.middles.resize(static_cast<std::size_t>(merged.count));
    merged.changelow.assign(static_cast<std::size_t>(merged.count), NaN);
    merged.changehigh.assign(static_cast<std::size_t>(merged.count), NaN);
    merged.values.resize(static_cast<std::size_t>(merged.count) * Nbins);
    for (std::int32_t j = 0; j < merged.count; ++j) {
        const std::int32_t from = first + j * group, to = std::min(last + 1, from + group);
        // The run's first and last position, the last being the next column's first less one,
        // shifted by offset into whole-scan indices.
        const std::int64_t p0 = offset + summary.firstposition(from), p1 = offset + summary.firstposition(to) - 1;
        merged.middles[j] = (p0 + p1) / 2.0;
        for (std::int32_t c = from; c < to; ++c) {
            if (!(merged.changelow[j] <= summary.changelow(c))) merged.changelow[j] = summary.changelow(c);
            if (!(merged.changehigh[j] >= summary.changehigh(c))) merged.changehigh[j] = summary.changehigh(c);
        }
        float* out = merged.values.data() + std::size_t(j) * Nbins;
        for (std::int32_t k = 0; k < Nbins; ++k) {
            ScanSummary::Cell all;
            double sum = 0;
            for (std::int32_t c = from; c < to; ++c) {
                const ScanSummary::Cell& cell = summary.cell(c, k);
                // Summed in double and divided once by the total count, so each cell weighs by how
                // many values it holds.
                sum += cell.sum;
                all.low = std::min(all.low, cell.low);
                all.high = std::max(all.high, cell.high);
                all.count += cell.count;
            }
            // With no value anywhere in the run, the bounds would still be the empty cell's
            // infinities, so NaN is written instead.
            if (all.count == 0) {
                out[k] = NaN;
                continue;
            }
            switch (how) {
            case HeatSummary::Mean: out[k] = static_cast<float>(sum / all.count); break;
            case HeatSummary::Highest: out[k] = all.high; break;
            case HeatSummary::Lowest: out[k] = all.low; break;
            // Low -12 and high 5 give -12; a tie goes to high.
            case HeatSummary::Extreme: out[k] = -all.low > all.high ? all.low : all.high; break;
            }
        }
    }
    return merged;
}

}  // namespace belvik
