// Analysis states and sample sequences for tests that need no file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis_state.h"

namespace belvik::testing {

// A state as an accepted load of these samples leaves it, before the first refresh.
inline AnalysisState loadedstate(const std::vector<std::int16_t>& samples, std::int32_t pos,
                                 std::int32_t width = StartWidth, std::int32_t rate = 44100)
{
    AnalysisState state;
    state.Samples.assign(samples.begin(), samples.end());
    state.Npoints = static_cast<std::int32_t>(samples.size());
    state.Fsamp = rate;
    state.WinPos = pos;
    state.WinWidth = width;
    return state;
}

// The samples of the recording, whichever array holds them, on the ±32768 scale.
inline std::vector<float> recordingvalues(const AnalysisState& state)
{
    std::vector<float> values(state.Samples.begin(), state.Samples.end());
    values.insert(values.end(), state.FloatSamples.begin(), state.FloatSamples.end());
    return values;
}

inline std::vector<std::int16_t> randomwalk(int n, std::uint32_t seed, int step = 500)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-step, step);
    std::vector<std::int16_t> s(n);
    int v = 0;
    for (auto& x : s) x = static_cast<std::int16_t>(v = std::clamp(v + d(random), -32768, 32767));
    return s;
}

}  // namespace belvik::testing
