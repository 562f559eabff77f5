// Setting the cursor and the width to values the user typed or picked,
// through the same rules as the slider and the width spin, so that the
// state, the slider and the spin stay in step.
#pragma once

#include <cstdint>

#include "analysis_state.h"
#include "requests.h"
#include "result.h"

namespace belvik {

// The width rule applied until the width is `width`, with one refresh: a
// narrower window always, a wider one only when it fits around the cursor
// and 2048 samples, as the rule widens. A refusal says why in the words of
// the window check and changes nothing. The spin is left one step from the
// new width, so that its next arrow widens or narrows from there.
Status setwidth(AnalysisState& state, WindowRequests& ui, std::int64_t width);

// The position rule with `position`, which must lie where the slider can go
// (0 to the number of samples); the slider shows it. The position the
// cursor has already changes nothing, as on the slider.
Status setposition(AnalysisState& state, WindowRequests& ui, std::int64_t position);

// Both, for a window that lies in the recording: the width first, at the
// cursor where it is; when the new width fits only at the new position, the
// cursor moves first. A refusal changes nothing.
Status gotowindow(AnalysisState& state, WindowRequests& ui, std::int64_t position, std::int64_t width);

}  // namespace belvik
