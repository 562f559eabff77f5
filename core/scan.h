// The ratio of `computefft` at every cursor position of a recording, and a
// measure of how much the spectrum changes there, for finding where a long
// recording changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fft_lanes.h"
#include "result.h"
#include "scan_grid.h"

namespace belvik {

struct ScanSettings {
    std::int32_t width = 0;
    // Samples from one position to the next; 0 means the width.
    std::int32_t hop = 0;
    // Worker threads; 0 means one per processor core.
    unsigned threads = 0;
    // Which code transforms the windows; the same bits either way.
    LaneCode code = LaneCode::Fastest;
};

struct ScanRow {
    std::int64_t position;
    // The mean over bins 1 .. 1023 of |10 log10 R2| in dB, over the bins where
    // both spectra are non-zero; none where no bin is.
    std::optional<double> change;
    // The 1024 ratios, bit for bit those of `computefft` at (position, width);
    // a bin where the spectrum before is zero holds the quotient as the
    // division gives it (inf or nan). Empty unless the output wants ratios.
    std::span<const float> ratios;
};

// Where the rows go. Every call comes from the thread that called scan(), with
// the rows in position order.
class ScanOutput {
public:
    virtual ~ScanOutput() = default;
    virtual bool wantsRatios() const { return true; }
    virtual void row(const ScanRow& row) = 0;
    // Asked between blocks of positions: true ends the scan early.
    virtual bool stopRequested() { return false; }
    virtual void progress(std::int64_t /*done*/, std::int64_t /*total*/) {}
};

enum class ScanEnd { Finished, Stopped };

// Scans a recording: every position's row goes to the output, in order. The
// samples must stay unchanged until it returns. Fails, before any row, on a
// width outside 1 .. 2048 or a negative hop.
Result<ScanEnd> scan(std::span<const std::int16_t> samples, const ScanSettings& settings, ScanOutput& output);
Result<ScanEnd> scan(std::span<const float> samples, const ScanSettings& settings, ScanOutput& output);

struct Change {
    std::int64_t position;
    double change;
    friend bool operator==(const Change&, const Change&) = default;
};

// The `count` positions of highest change, highest first (the earlier of two
// equal ones first), each at least `spacing` samples from every higher one.
std::vector<Change> largestchanges(std::span<const Change> changes, std::size_t count, std::int64_t spacing);

}  // namespace belvik
