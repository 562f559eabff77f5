// The smallest and largest sample of every block of a recording at several
// scales (blocks of 64, 128, 256 ... samples), so that the range of any
// stretch, however long, takes a few dozen values instead of every sample:
// what a waveform view needs for each pixel column at any zoom.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "samples.h"

namespace belvik {

struct SampleRange {
    float low = 0, high = 0;
};

class WaveformOverview {
public:
    // Samples in a block of the finest level: 2^BaseShift.
    static constexpr int BaseShift = 6;

    WaveformOverview() = default;
    // Reads every sample once; keeps a view of them, which must outlive it.
    explicit WaveformOverview(SampleView samples);

    // The samples it was made from.
    const SampleView& samples() const { return samples_; }
    std::int64_t size() const { return static_cast<std::int64_t>(samplecount(samples_)); }

    // The lowest and highest sample in [first, last), clipped to the
    // recording; {0, 0} for no samples. Exact for 16-bit samples; samples held
    // as floats are exact at the ends of the stretch and within one step of
    // the 16-bit scale, rounded outwards, in between.
    SampleRange range(std::int64_t first, std::int64_t last) const;

    // The levels' size in bytes.
    std::size_t bytes() const;

private:
    SampleView samples_ = std::span<const std::int16_t>();
    // Level k holds one low and one high per block of 2^(BaseShift + k) samples.
    std::vector<std::vector<std::int16_t>> low_, high_;
};

}  // namespace belvik
