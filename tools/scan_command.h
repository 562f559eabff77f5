// belvik-ratio --scan: the change measure at every cursor position of one or
// more recordings, and optionally every position's ratios as a numpy array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ratio.h"
#include "scan.h"

namespace belvik {

struct ScanCommand {
    std::int32_t width = StartWidth;
    std::int32_t hop = 0;  // 0: the width
    std::uint16_t channel = 0;  // 0: the recordings must be mono
    Measure measure = Measure::Bands;
    std::optional<std::size_t> top;
    std::optional<double> threshold;  // dB: only the changes over it
    std::string out = "-";  // a file, "-", or with several recordings a folder
    std::optional<std::string> bins;  // a .npy file, or with several recordings a folder
    unsigned jobs = 0;  // recordings at once; 0: one per processor core
    std::vector<std::string> files;
};

// The help text of the scan options.
extern const char* const ScanUsage;

// Runs the scan; messages go to standard error. Returns the exit status.
int runscan(const ScanCommand& command);

}  // namespace belvik
