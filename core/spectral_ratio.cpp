#include "spectral_ratio.h"

#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "fft.h"
#include "number_forms.h"

namespace belvik {

namespace {

bool refuse(WindowRequests& ui, const std::string& reason)
{
    ui.setNotice(reason);
    return false;
}

std::string bintext(const AnalysisState& state, std::int32_t bin)
{
    return fmtmask(binfrequency(state, bin), "###0.00 Hz");
}

// The window before the cursor into Xwin, the one after it into Ywin.
template <class T>
void copywindows(AnalysisState& state, std::span<const T> samples, std::int64_t pos, std::int64_t width)
{
    const T* before = samples.data() + (pos - width);
    const T* after = samples.data() + pos;
    for (std::int64_t i = 0; i < width; ++i) {
        state.Xwin.re()[i] = static_cast<float>(before[i]);
        state.Ywin.re()[i] = static_cast<float>(after[i]);
    }
}

}  // namespace

double binfrequency(const AnalysisState& state, std::int32_t bin) { return double(bin) / FftSize * state.Fsamp; }

bool computefft(AnalysisState& state, WindowRequests& ui)
{
    const std::int64_t pos = state.WinPos, width = state.WinWidth;
    const SampleView samples = heldsamples(state);
    if (samplecount(samples) == 0) return refuse(ui, "Load a mono .WAV file first");
    if (width < 1 || width > FftSize) return refuse(ui, "The window must be 1 to 2048 samples wide");
    if (pos - width < 0 || pos + width > state.Npoints) return refuse(ui, std::string(OutsideRecording));

    state.Xwin = SpectralBuffer{};
    state.Ywin = SpectralBuffer{};
    std::visit([&](auto held) { copywindows(state, held, pos, width); }, samples);
    fft(state.Xwin, FftSize);
    fft(state.Ywin, FftSize);
    ui.spectrumView().setScale(0, 1, Nbins, -1);

    // Into a local array first, so that a refused bin leaves R2 as it was.
    // All quotients are formed first (a loop that vectorises), then checked
    // in order: a zero bin gives an infinite or undefined quotient.
    std::array<float, Nbins> ratio;
    std::array<double, Nbins> denominator;
    for (std::int32_t k = 0; k < Nbins; ++k) {
        const double xr = state.Xwin.re()[k], xi = state.Xwin.im()[k];
        const double yr = state.Ywin.re()[k], yi = state.Ywin.im()[k];
        denominator[k] = xr * xr + xi * xi;
        ratio[k] = static_cast<float>((yr * yr + yi * yi) / denominator[k]);
    }
    for (std::int32_t k = 0; k < Nbins; ++k) {
        if (denominator[k] == 0)
            return refuse(ui, "The window before the cursor has no energy at " + bintext(state, k));
        if (std::isinf(ratio[k]))
            return refuse(ui, "The ratio at " + bintext(state, k) + " is too large to show");
    }
    state.R2 = ratio;

    PlotView& view = ui.spectrumView();
    constexpr std::optional<Rgb> foreground;
    for (std::int32_t k = 0; k + 1 < Nbins; ++k) view.segment(k, state.R2[k], k + 1, state.R2[k + 1], foreground);
    state.FftDone = True16;
    ui.setExportsEnabled(true);
    return true;
}

}  // namespace belvik
