// Opening a recording in the window: the header dump, the refusals, the
// samples, the waveform and a fresh analysis window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis_state.h"
#include "file_access.h"
#include "recording.h"
#include "requests.h"

namespace belvik {

// Loads the mono WAV file at fil into state: 8-, 16-, 24- or 32-bit PCM,
// 32- or 64-bit floating point, A-law or mu-law, in a RIFF, RF64 or BW64
// file. With channel N (from 1), channel N of a file with any number of
// channels instead. Returns true when the file was accepted; a refused file
// has been reported through a message box, a load the user stopped through
// the notice, and either leaves the program holding no recording.
bool loadwav(AnalysisState& state, WindowRequests& ui, const std::string& fil, std::uint16_t channel = 0);

// The same load from an already opened source, which it closes before any
// message is shown.
bool loadwav(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source, std::uint16_t channel = 0);

}  // namespace belvik
