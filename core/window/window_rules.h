// Moving the cursor with the position slider, sizing the window with the
// width spin, and the refresh that follows every accepted change.
#pragma once

#include <cstdint>

#include "analysis_state.h"
#include "requests.h"

namespace belvik {

// Position rule: the slider's value becomes WinPos, then a refresh.
void Slider1_Change(AnalysisState& state, WindowRequests& ui, std::int32_t sliderValue);

// Width rule, on the spin's scroll value (0 .. 32767, growing downwards):
// one sample wider when the spin value passes the width last drawn and the
// wider window fits the recording and 2048 samples, else one sample narrower.
void VScroll1_Change(AnalysisState& state, WindowRequests& ui, std::int32_t scrollValue);

// Labels, boxes moved, spectrum view cleared, result no longer current.
void updatewindow(AnalysisState& state, WindowRequests& ui);

// The program without a recording, as at start, after a load that ended
// without one: no samples, no window, no result, the controls off.
void forgetrecording(AnalysisState& state, WindowRequests& ui);

}  // namespace belvik
