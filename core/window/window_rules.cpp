#include "window_rules.h"

#include "number_forms.h"

namespace belvik {

namespace {

// The red box over the window before the cursor, the blue one over the window
// after it; drawn a second time in exclusive-or mode, they vanish.
void drawboxes(PlotView& view, std::int32_t pos, std::int32_t width)
{
    view.box(double(pos) - width, -32768, double(pos) - 1, 32768, Red);
    view.box(pos, -32768, double(pos) + width - 1, 32768, Blue);
}

}  // namespace

void Slider1_Change(AnalysisState& state, WindowRequests& ui, std::int32_t sliderValue)
{
    if (state.Npoints == 0) return;
    state.WinPos = sliderValue;
    updatewindow(state, ui);
}

void VScroll1_Change(AnalysisState& state, WindowRequests& ui, std::int32_t scrollValue)
{
    if (state.Npoints == 0) return;
    const auto spin = static_cast<std::int16_t>(SpinBase - scrollValue);
    if (spin > state.OldWidth) {
        const std::int64_t wider = std::int64_t{state.WinWidth} + 1;
        if (!windowfits(state.Npoints, state.WinPos, wider)) return;
        state.WinWidth = static_cast<std::int32_t>(wider);
    } else if (state.WinWidth > 0) {
        --state.WinWidth;
    }
    updatewindow(state, ui);
}

void updatewindow(AnalysisState& state, WindowRequests& ui)
{
    const std::string msec =
        state.Fsamp > 0 ? fmtmask(double(state.WinWidth) / state.Fsamp * 1000, " ###0.00 ms") : " -- ms";
    ui.setWidthLabels(fmtmask(state.WinWidth, " ###0 points"), msec);

    PlotView& view = ui.waveformView();
    view.setDrawMode(DrawMode::Xor);
    if (state.OldWidth > 0) drawboxes(view, state.OldPos, state.OldWidth);
    // A window of no width is not drawn, so that OldWidth 0 keeps meaning
    // "nothing to erase".
    if (state.WinWidth > 0) drawboxes(view, state.WinPos, state.WinWidth);
    view.setDrawMode(DrawMode::Copy);
    state.OldWidth = state.WinWidth;
    state.OldPos = state.WinPos;

    ui.spectrumView().clear();
    state.FftDone = False16;
    ui.setExportsEnabled(false);
    ui.setNotice("");
}

void forgetrecording(AnalysisState& state, WindowRequests& ui)
{
    SampleArray().swap(state.Samples);
    FloatSampleArray().swap(state.FloatSamples);
    state.Npoints = 0;
    state.WinPos = 0;
    state.WinWidth = 0;
    state.OldPos = 0;
    state.OldWidth = 0;
    state.FftDone = False16;
    ui.spectrumView().clear();
    ui.setWidthLabels("0", "0");
    ui.setExportsEnabled(false);
    ui.setWindowControlsEnabled(false);
    ui.setStatusText("");
    ui.setNotice("");
}

}  // namespace belvik
