// Save Txt and Copy: the table of the state's ratios, as they stand.
#pragma once

#include <optional>
#include <string>

#include "analysis_state.h"
#include "result_text.h"
#include "save_file.h"

namespace belvik {

inline std::string savetext(const AnalysisState& state) { return savetext(state.Fsamp, state.R2); }
inline std::string cliptext(const AnalysisState& state) { return cliptext(state.Fsamp, state.R2); }

// Writes savetext to fil through savefile, refusing to write over the
// recording `recording`.
Status savet(const AnalysisState& state, const std::string& fil, std::optional<FileIdentity> recording = {},
             const BlockWriter& writer = {});

}  // namespace belvik
