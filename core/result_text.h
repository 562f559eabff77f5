// The ratio table as a text file (full precision) and as clipboard text
// (rounded by masks).
#pragma once

#include <string>

#include "analysis_state.h"
#include "save_file.h"

namespace belvik {

// The bytes of the text file: the header line "freq(Hz)<TAB>mod(R²)" and one
// row per bin, "²" as the single byte B2, every line ended by CR LF.
std::string savetext(const AnalysisState& state);

// Writes savetext to fil as savefile does, refusing to write over the
// recording `recording`.
Status savet(const AnalysisState& state, const std::string& fil, std::optional<FileIdentity> recording = {},
             const BlockWriter& writer = {});

// The clipboard text, in UTF-8.
std::string cliptext(const AnalysisState& state);

}  // namespace belvik
