#include "spectral_ratio.h"

namespace belvik {

Result<RatioResult> computefft(AnalysisState& state, WindowRequests& ui)
{
    Result<RatioResult> result = ratio(heldsamples(state), state.WinPos, state.WinWidth, state.Fsamp);
    if (!result) {
        // A bin is found wanting only once the spectra are there, after the
        // view's scale is set.
        if (result.kind() == Refusal::NoEnergy || result.kind() == Refusal::NotFinite)
            ui.spectrumView().setScale(0, 1, Nbins, -1);
        ui.setNotice(result.reason());
        return result;
    }
    state.Xwin = result->before;
    state.Ywin = result->after;
    ui.spectrumView().setScale(0, 1, Nbins, -1);
    state.R2 = result->R2;

    PlotView& view = ui.spectrumView();
    constexpr std::optional<Rgb> foreground;
    for (std::int32_t k = 0; k + 1 < Nbins; ++k) view.segment(k, state.R2[k], k + 1, state.R2[k + 1], foreground);
    state.FftDone = True16;
    ui.setExportsEnabled(true);
    return result;
}

}  // namespace belvik
