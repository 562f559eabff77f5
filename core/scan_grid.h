// The cursor positions a scan visits: p = width, width + hop, ... while
// p + width fits in the recording; with their index and their time.
#pragma once

#include <cstdint>

namespace belvik {

struct ScanGrid {
    std::int32_t width = 0;
    std::int32_t hop = 0;
    std::int64_t count = 0;

    // The grid of a recording of npoints samples; no positions for a width or
    // hop below 1 or a recording shorter than two windows.
    static ScanGrid of(std::int64_t npoints, std::int32_t width, std::int32_t hop)
    {
        ScanGrid grid{width, hop, 0};
        if (width >= 1 && hop >= 1 && npoints >= 2 * std::int64_t{width})
            grid.count = (npoints - 2 * std::int64_t{width}) / hop + 1;
        return grid;
    }

    std::int64_t position(std::int64_t index) const { return width + index * std::int64_t{hop}; }
    // The time of a position, or of a place between two for a fractional index.
    double seconds(double index, std::int32_t rate) const
    {
        return rate > 0 ? (width + index * hop) / rate : 0;
    }
    // Where the grid ends: the position after its last.
    double endseconds(std::int32_t rate) const { return seconds(static_cast<double>(count), rate); }
    // The index whose position is nearest to a sample position, on the grid.
    std::int64_t nearest(double sample) const
    {
        if (count == 0) return 0;
        const double index = (sample - width) / hop + 0.5;
        if (!(index >= 0)) return 0;
        if (index >= static_cast<double>(count)) return count - 1;
        return static_cast<std::int64_t>(index);
    }
    std::int64_t nearestat(double seconds, std::int32_t rate) const { return nearest(seconds * rate); }
};

}  // namespace belvik
