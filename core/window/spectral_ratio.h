// The click on the spectrum view: the ratio at the cursor, stored, drawn and
// offered for export.
#pragma once

#include "analysis_state.h"
#include "ratio.h"
#include "requests.h"

namespace belvik {

// Computes the ratio at WinPos for WinWidth, stores the spectra in Xwin and
// Ywin and the 1024 ratios in R2, draws the curve, sets FftDone and enables
// the exports. When the recording, the window or a bin does not allow it,
// tells the user why through the notice and changes nothing visible: no
// curve, FftDone false, R2 as it was. Returns the result or the refusal.
Result<RatioResult> computefft(AnalysisState& state, WindowRequests& ui);

}  // namespace belvik
