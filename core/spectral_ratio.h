// The ratio of the power spectrum after the cursor to the one before it.
#pragma once

#include <string_view>

#include "analysis_state.h"
#include "requests.h"

namespace belvik {

// Transforms the windows before and after the cursor (zero-padded to 2048
// points), stores the 1024 ratios in R2, draws the curve, sets FftDone and
// enables the exports. When the recording, the window or a bin does not allow
// it, tells the user why through the notice and changes nothing visible: no
// curve, FftDone false, R2 as it was. Returns whether the result is complete.
bool computefft(AnalysisState& state, WindowRequests& ui);

// The notice when a window would reach before the first or past the last sample.
inline constexpr std::string_view OutsideRecording = "The window reaches outside the recording";

// The frequency of a bin: bin * Fsamp / 2048 Hz, the quotient first, as it is exact.
double binfrequency(const AnalysisState& state, std::int32_t bin);

}  // namespace belvik
