// The ratio table as a text file (full precision) and as clipboard text
// (rounded by masks).
#pragma once

#include <string>

#include "analysis_state.h"
#include "file_access.h"

namespace belvik {

// The bytes of the text file: the header line "freq(Hz)<TAB>mod(R²)" and one
// row per bin, "²" as the single byte B2, every line ended by CR LF.
std::string savetext(const AnalysisState& state);

// Writes savetext to fil, replacing an existing file only once the new one
// is complete; on failure the old file is intact and the reason returned.
SaveResult savet(const AnalysisState& state, const std::string& fil, const BlockWriter& writer = {});

// The clipboard text, in UTF-8.
std::string cliptext(const AnalysisState& state);

}  // namespace belvik
