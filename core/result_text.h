// The ratio table as a text file (full precision) and as clipboard text
// (rounded by masks).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ratio.h"

namespace belvik {

// The bytes of the text file: the header line "freq(Hz)<TAB>mod(R²)" and one
// row per bin, "²" as the single byte B2, every line ended by CR LF.
std::string savetext(std::int32_t rate, std::span<const float, Nbins> ratios);
inline std::string savetext(const RatioResult& result) { return savetext(result.rate, result.R2); }

// The clipboard text, in UTF-8.
std::string cliptext(std::int32_t rate, std::span<const float, Nbins> ratios);
inline std::string cliptext(const RatioResult& result) { return cliptext(result.rate, result.R2); }

}  // namespace belvik
