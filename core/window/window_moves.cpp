/*
 * Applies a typed width, a typed cursor position, or both, through the same checks and refreshes
 * as the width spin and the position slider. setwidth and setposition refuse with a Failure before
 * touching the state or the controls, and only a real change runs the refresh. gotowindow checks
 * the whole target window first, then orders the two calls so that neither fails halfway.
 */
#include "window_moves.h"

#include <string>

#include "number_forms.h"
#include "window_rules.h"

namespace belvik {

namespace {

const Failure NoRecordingLoaded{"Load a mono .WAV file first", Refusal::NoRecording};

}  // namespace

Status setwidth(AnalysisState& state, WindowRequests& ui, std::int64_t width)
{
    // Npoints 0 is the state forgetrecording leaves, with the controls disabled, so nothing below
    // may touch them.
    if (state.Npoints == 0) return NoRecordingLoaded;
    if (Status fits = widthfits(width); !fits) return fits;
    // The rule checks each wider window at the cursor; the widest decides.
    if (width > state.WinWidth)
        if (Status fits = windowfits(state.Npoints, state.WinPos, width); !fits) return fits;
    // The spin is set even for an unchanged width; being set quietly, it raises no VScroll1_Change
    // of its own.
    ui.setWidthSpin(SpinBase - static_cast<std::int32_t>(width));
    if (width == state.WinWidth) return {};
    state.WinWidth = static_cast<std::int32_t>(width);
    updatewindow(state, ui);
    return {};
}

Status setposition(AnalysisState& state, WindowRequests& ui, std::int64_t position)
{
    if (state.Npoints == 0) return NoRecordingLoaded;
    if (position < 0 || position > state.Npoints)
        return Failure{"The cursor must be from 0 to " + std::to_string(state.Npoints) + ", not " +
                           std::to_string(position),
                       Refusal::OutsideRecording};
    // As the slider: a value it already has raises no change.
    if (position == state.WinPos) return {};
    const auto pos = static_cast<std::int32_t>(position);
    ui.setSlider(state.Npoints, roundhalfeven(static_cast<double>(state.Npoints) / TickDivisor), pos);
    Slider1_Change(state, ui, pos);
    return {};
}

Status gotowindow(AnalysisState& state, WindowRequests& ui, std::int64_t position, std::int64_t width)
{
    if (state.Npoints == 0) return NoRecordingLoaded;
    if (Status fits = windowfits(state.Npoints, position, width); !fits) return fits;
    // A narrower width, or one that already fits at the current cursor, cannot be refused by
    // setwidth, so it goes first; otherwise the cursor moves first to the position already
    // accepted above.
    const bool widthfirst = width <= state.WinWidth || windowfits(state.Npoints, state.WinPos, width);
    if (widthfirst) {
        if (Status s = setwidth(state, ui, width); !s) return s;
        return setposition(state, ui, position);
    }
    // Once the cursor is at position, setwidth repeats the window check that has already passed
    // above.
    if (Status s = setposition(state, ui, position); !s) return s;
    return setwidth(state, ui, width);
}

}  // namespace belvik
