// Several ratio tables side by side: the kept traces of the ratio plot as
// columns of one text file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ratio.h"

namespace belvik {

struct TraceColumn {
    std::string label;  // UTF-8; tabs and line ends become spaces
    std::int32_t rate = 0;
    std::span<const float, Nbins> ratios;
};

// One header line naming the traces, then one row per bin, every line ended
// by CR LF, the numbers as Save Txt writes them. Traces of one sampling rate
// share the frequency column ("freq(Hz)", then one ratio column per trace);
// traces of several rates each have their own ("freq(Hz) <label>" before
// the trace's ratio column).
std::string tracetable(std::span<const TraceColumn> traces);

}  // namespace belvik
