// The one record of the analysis in progress, owned by the main window.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "fft.h"
#include "ratio.h"
#include "samples.h"

namespace belvik {

constexpr std::int32_t TickDivisor = 20;
constexpr std::int32_t SpinBase = 32767;
constexpr std::int32_t SpinStart = 32735;

// 16-bit boolean: true is stored as -1, any non-zero value counts as true.
using Flag16 = std::int16_t;
constexpr Flag16 True16 = -1;
constexpr Flag16 False16 = 0;

struct AnalysisState {
    // Exactly one of the two holds the Npoints samples of the recording, on
    // the same scale: Samples those of 16-bit, 8-bit and G.711 files,
    // FloatSamples those of 24-bit, 32-bit and floating-point files.
    SampleArray Samples;
    FloatSampleArray FloatSamples;
    std::int16_t SampleIn = 0;
    SpectralBuffer Xwin;
    SpectralBuffer Ywin;
    std::int32_t FileLen = 0;
    std::int32_t FmtLen = 0;
    std::int16_t FormatTag = 0;
    std::int16_t Nchann = 0;
    std::int32_t Fsamp = 0;
    std::int16_t BytesxPoint = 0;
    std::int16_t BitsxWord = 0;
    std::int32_t Nbytes = 0;
    std::int32_t WinWidth = 0;
    std::int32_t Npoints = 0;
    std::int32_t WinPos = 0;
    std::int32_t OldWidth = 0;
    std::int32_t OldPos = 0;
    std::array<float, Nbins> R2{};
    Flag16 FftDone = False16;
};

// The Npoints samples of the loaded recording; an empty view without one.
inline SampleView heldsamples(const AnalysisState& state)
{
    const auto npoints = static_cast<std::size_t>(std::max(state.Npoints, 0));
    if (npoints > 0 && state.FloatSamples.size() == npoints) return std::span<const float>(state.FloatSamples);
    if (state.Samples.size() == npoints) return std::span<const std::int16_t>(state.Samples);
    return std::span<const std::int16_t>();
}

}  // namespace belvik
