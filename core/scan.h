// The ratio of `computefft` at every cursor position of a recording, and a
// measure of how much the sound changes there, for finding where a long
// recording changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fft_lanes.h"
#include "result.h"
#include "scan_grid.h"

namespace belvik {

// How the scan measures the change at a position.
enum class Measure {
    // Band distances of Hann-tapered spectra over several spans, less their
    // running baseline: lands on real changes and stays quiet over steady sound.
    Bands,
    // The mean over bins 1 .. 1023 of |10 log10 R2| of the two windows, over
    // the bins where both spectra are non-zero: the measure of earlier
    // versions, kept so that their results can be reproduced.
    MeanAbs,
};
// The name of a measure on the command line and in the window, and back.
const char* measurename(Measure measure);
std::optional<Measure> measurenamed(std::string_view name);
// Samples the largest changes keep between them, as the measure's own reach.
std::int64_t changespacing(Measure measure, std::int32_t width, std::int32_t rate);

struct ScanSettings {
    std::int32_t width = 0;
    // Samples from one position to the next; 0 means the width.
    std::int32_t hop = 0;
    // Worker threads; 0 means one per processor core.
    unsigned threads = 0;
    // Which code transforms the windows; the same bits either way.
    LaneCode code = LaneCode::Fastest;
    Measure measure = Measure::Bands;
    // The recording's rate, for a measure whose spans are in seconds; the
    // bands measure needs it.
    std::int32_t rate = 0;
};

struct ScanRow {
    std::int64_t position;
    // The 1024 ratios, bit for bit those of `computefft` at (position, width);
    // a bin where the spectrum before is zero holds the quotient as the
    // division gives it (inf or nan). Empty unless the output wants ratios.
    std::span<const float> ratios;
};

// How much the sound changes at a position, in dB, by the scan's measure;
// none where the measure has no value there.
struct ScanChange {
    std::int64_t position;
    std::optional<double> change;
};

// Where the rows and the changes go. Every call comes from the thread that
// called scan(), in position order: each position's row, and its change once
// the measure knows it (with a measure that looks ahead, that many positions
// later: changereach()). A scan that finishes has given every position both;
// a scan that stops has given each row it gave its change, as the measure
// has it at the end of a recording.
class ScanOutput {
public:
    virtual ~ScanOutput() = default;
    virtual bool wantsRatios() const { return true; }
    virtual void row(const ScanRow& /*row*/) {}
    virtual void change(const ScanChange& /*change*/) {}
    // Asked between blocks of positions: true ends the scan early.
    virtual bool stopRequested() { return false; }
    virtual void progress(std::int64_t /*done*/, std::int64_t /*total*/) {}
};

// Positions either side of a position whose samples its change depends on:
// a scan of part of a recording that reaches this far beyond the part gives
// the changes of the whole scan there.
std::int64_t changereach(const ScanSettings& settings);

enum class ScanEnd { Finished, Stopped };

// Scans a recording: every position's row goes to the output, in order. The
// samples must stay unchanged until it returns. Fails, before any row, on a
// width outside 1 .. 2048, a negative hop, or the bands measure without a
// rate.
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

// The same for a scan's changes as they arrive, in memory that depends on
// the count, the spacing and the hop, never on the length: only the highest
// count * (2 * ceil(spacing / hop) + 1) are kept, as many as the choice above
// can ever look at before it has its `count`.
class LargestChanges {
public:
    LargestChanges(std::size_t count, std::int64_t spacing, std::int32_t hop);
    void add(const Change& change);
    std::vector<Change> largest() const;

private:
    std::size_t count_, keep_;
    std::int64_t spacing_;
    std::vector<Change> kept_;  // a heap whose top is the lowest kept
};

}  // namespace belvik
